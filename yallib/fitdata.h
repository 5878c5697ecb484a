// fitdata: the fit records every experiment carries.
//
// fitDataContext says which observables of one experiment take part in a
// fit and where their data lie. It is a plain record: all zeroes is the
// empty context, and it is copied field by field. Invariant: each non-null
// evalTrace belongs to exactly one context, which deletes it; dataTrace
// entries are borrowed and never deleted. Copies must duplicate (or drop)
// the evaluation traces, never share them (copyValuesFrom).
//
// FitData is one fit problem with its result; the experiment holds one by
// value.
#ifndef FITDATA_H
#define FITDATA_H

#define FDC_FITOBSERVABLES_MAX 32 // observables a fit context can hold

class KineticExperiment;
class KineticSystem;
struct KineticTrace;

// Kinds of data to fit (FitData's dataToFit).
enum {
	DT_SIMULATED = 1, // the experiment's own simulated observables
	DT_EMPIRICAL = 2, // measured data
};

struct fitDataContext {
	int nObservables;                                // rows of the experiment's observable trace
	int fitObservable[FDC_FITOBSERVABLES_MAX];       // 1 when observable i takes part in the fit
	int fitObservable2[FDC_FITOBSERVABLES_MAX];      // second block of per-observable flags (reset only on
	                                                 // request)
	int nPoints[FDC_FITOBSERVABLES_MAX];             // data points of observable i inside the window
	int firstPoint[FDC_FITOBSERVABLES_MAX];          // index of the first of them in the data trace
	double tStart;                                   // start of the experiment's fit window (time units)
	double tEnd;                                     // end of the window (time units)
	double* spectralResiduals;                       // this experiment's spectral residuals (borrowed)
	KineticTrace* dataTrace[FDC_FITOBSERVABLES_MAX]; // data of observable i (borrowed), or null
	int dataSignal[FDC_FITOBSERVABLES_MAX];          // row of dataTrace[i] that holds the data
	KineticTrace* evalTrace[FDC_FITOBSERVABLES_MAX]; // fitted curve of observable i (owned), or null

	// Deletes every evaluation trace and nulls its slot.
	void clearEvalTraces();
	// This context takes src's values; its own evaluation traces are deleted
	// first and src's are duplicated, so no trace ever has two owners.
	void copyValuesFrom( const fitDataContext& src );
	// Fills the context for a fit of the experiment; returns the number of data
	// points of its fitted observables, 0 when it cannot be fitted.
	int setupFitForExperiment( int typeOfDataToFit, KineticExperiment* experiment );
};

struct FitData {
	FitData();
	~FitData();

	// Becomes a copy of src's fit problem and results, working on the two
	// given systems (null for none); with ownSystems this record owns them.
	void copy( FitData& src, KineticSystem* fitSystem, KineticSystem* jacSystem, bool ownSystems );
};

#endif
