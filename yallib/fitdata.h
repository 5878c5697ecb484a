// fitdata: the fit records every experiment carries.
//
// fitDataContext says which observables of one experiment take part in a
// fit and where their data lie. It is a plain record: all zeroes is the
// empty context, and it is copied field by field. Invariant: each non-null
// evalTrace belongs to exactly one context, which deletes it; dataTrace
// entries are borrowed and never deleted. Copies must duplicate (or drop)
// the evaluation traces, never share them (copyValuesFrom).
//
// ParamInfo is one fitted parameter; FitData is one fit problem with its
// result (the experiment holds one by value). FitData's three parameter
// tables hold the same records; paramsByName owns them (clearParams deletes
// them). Order indexes run 0 .. count-1 in the order of adding; names are
// unique; a CT_RATIO record names a master in the same FitData and its ratio
// is never negative. With ownsSystems the two systems were made for this
// record and die with it; otherwise they are borrowed.
#ifndef FITDATA_H
#define FITDATA_H

#include "zhashtable.h"
#include "zmat.h"

#include <stdio.h>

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

// The view of one observable of a fit context, for the analytic fits (they
// fit exactly one observable).
struct FitData;
struct fitDataContextSingle {
	int nPoints;             // number of points to fit (given by the caller)
	int firstPoint;          // index of the first of them in the data trace
	double tStart, tEnd;     // the context's natural window
	FitData* fitData;        // the fit
	int observable;          // the observable's index
	KineticTrace* dataTrace; // its data (borrowed)
	int dataSignal;          // the data's row
	KineticTrace* evalTrace; // its fitted curve (the context's)
	double* jacobianCopy;    // buffer receiving every Jacobian (set by the solver bridge)
	int evaluateMode;        // 0 while fitting, 1 while drawing the curve

	// The view of the first fitted observable of ctx (one is required).
	fitDataContextSingle( fitDataContext& ctx, int nPoints, FitData* fd );
};

// ---------------------------------------------------------------- ParamInfo

#define PARAMNAME_MAXLEN 32 // bytes of a parameter name (31 characters and the terminator)

// Block versions of the two records.
enum {
	ParamInfo_Version = 20151105,        // written
	ParamInfo_VersionHalfErr = 20171024, // same layout; stored error is the single standard error
	ParamInfo_VersionShort = 20080407,   // 16-byte names
	FitData_Version = 20110523,          // written
	FitData_VersionNoProps = 20100208,   // no property table
	FitData_VersionNoHomog = 20100119,   // no homogenous flag, no property table
	FitData_VersionFlags = 20100108,     // normalization as two flags
	FitData_VersionOld = 20080407,       // one normalization flag
};

// How a parameter is constrained (ParamInfo::constraint).
enum constraintType {
	CT_NONE = 0,     // free, unbounded
	CT_POSITIVE = 1, // free, >= 0 (the solver sees the square root)
	CT_RATIO = 2,    // not fitted: ratio times the master's value
	CT_FIXED = 3,    // not fitted: stays at initialValue
	CT_NEGATIVE = 4, // free, <= 0 (the solver sees the root of the magnitude)
	CT_BOUNDED = 5,  // free within lowerBound and upperBound
};

// Fit function families (FitData::fitFuncType).
enum { FT_NONE = 0, FT_MODEL = 13 };

// One fitted parameter: a plain record, copied byte for byte.
struct ParamInfo {
	char name[PARAMNAME_MAXLEN]; // at most 31 characters
	double initialValue;         // start value of the next fit
	int type;       // 0 analytic, 1 rate, 2 observable constant, 3-6 coefficient, 7 initial conc.
	int constraint; // constraintType
	char ratioMaster[PARAMNAME_MAXLEN]; // CT_RATIO: name of the master
	double ratio;                       // CT_RATIO: this value over the master's (1.0 when unset)
	double lowerBound, upperBound;      // box bounds in solver space (written with the bound vectors)
	int fitIndex;                       // position in the solver vector; -1 outside it
	double bestFitValue;                // value after the last fit (trial value during a fit)
	double bestFitValueLast;            // bestFitValue before the last update from a solver vector
	double stdErr;                      // twice the standard error, scaled (see the vectors file)

	ParamInfo();
	ParamInfo( const char* name, double value, int type, int constraint );
	void clear();
	void copy( const ParamInfo& other ) { *this = other; }
	bool usedByFit() const { return constraint != CT_RATIO && constraint != CT_FIXED; }
	void setRatioMaster( const ParamInfo& master );
	// The block; load returns 1, or 0 (record cleared) for a short block or an
	// unknown version; save returns 0 when a write fails.
	int loadBinary( FILE* file, int swap );
	int saveBinary( FILE* file );
};

// ---------------------------------------------------------------- FitData

struct FitData {
	int isFitting;                    // 1 while a fit runs on this record
	KineticSystem* fitSystem;         // system compared with data (or an analytic fit's scratch system)
	KineticSystem* jacSystem;         // second system, used for the Jacobian
	bool ownsSystems;                 // this record destroys both systems
	int fitFuncType;                  // FT_NONE, analytic families 1-12, FT_MODEL
	int dataToFit;                    // DT_SIMULATED or DT_EMPIRICAL
	int normalizeType;                // weighting when forceHomogenousNormalization is set
	int forceHomogenousNormalization; // non-zero: normalizeType applies to every trace
	ZHashTable paramsByName;          // name -> ParamInfo* (this record owns the records)
	ZHashTable paramsByOrder;         // int32 order index -> the same ParamInfo*
	ZHashTable paramsByFitIndex;      // int32 fitIndex -> the same ParamInfo* (free parameters)
	int nDataPointsToFit;             // number of residuals
	int contextsReady;                // 1 once the experiments' fit contexts are set up
	ZHashTable properties;            // settings and results by key
	double chi2;                      // final sum of squared weighted residuals
	int degreesOfFreedom;             // nDataPointsToFit minus the free parameters, plus the equality
	                                  // constraints that held them
	double gammaQ;                    // goodness-of-fit probability
	double sigma;                     // estimated standard deviation of the residuals
	ZMat covariance;                  // n x n zmatF64 by fit index, n free parameters (records of
	                                  // older files: zmatF32); read it through covarianceAt
	double* jacobianCopy;             // borrowed Jacobian buffer; never copied or saved
	int logRateParams;                // bounded rate constants are fitted as logarithms
	int residualsDataMinusModel;      // residuals are data minus model (else model minus data)
	int fnCallCount;                  // residual evaluations of the current run
	int jacCallCount;                 // Jacobian evaluations of the current run
	int refinementPass;               // 0, or the refinement pass of the current run: its Jacobian step
	                                  // is divided by 10 that many times more (not copied or saved)

	FitData();
	FitData( FitData& source ); // copy( source, null, null, false )
	FitData& operator=( const FitData& ) = delete;
	~FitData();

	void clear();
	// Becomes a copy of src's fit problem and results, working on the two
	// given systems (null for none); with ownSystems this record owns them.
	void copy( FitData& src, KineticSystem* fitSystem, KineticSystem* jacSystem, bool ownSystems );
	void setupKineticSystems( FitData* source, KineticSystem* fitSys, KineticSystem* jacSys,
	                          bool ownSystems );
	void clearFitSystem();

	// Parameters ---------------------------------------------------------------
	ParamInfo* addParameter( const char* name, double value, int type, int constraint );
	void clearParams();
	void copyParams( FitData& source );
	int paramCountAll() { return paramsByName.numRecords; }
	ParamInfo* paramByOrder( int i );
	ParamInfo* paramByName( const char* name );
	ParamInfo* paramByFitIndex( int i );
	int fitIndexByParamName( const char* name ); // -2 when no parameter has the name
	int paramCount( int type, int freeOnly, int countRatio );
	void swapParamDataPreservingNames( ParamInfo& a, ParamInfo& b );
	void copyBestFitValuesToInitialValues();
	void resetBestFitValueLast();
	void clearConstraintType( int c );
	void setupParamRatioConstraintsFromSystem( KineticSystem& system );
	void copyValuesToKineticSystem( KineticSystem& system, int useBestFit );
	void copyBestFitValuesToKineticSystem( KineticSystem& system ) { copyValuesToKineticSystem( system, 1 ); }
	void copyInitialValuesToKineticSystem( KineticSystem& system ) { copyValuesToKineticSystem( system, 0 ); }

	// The block. load returns 1, or 0 with the record cleared for a short or
	// malformed block or an unknown version; save returns 0 when a write fails.
	int loadBinary( FILE* file, int swap );
	int saveBinary( FILE* file );

	// Solver vectors and covariance (fitdata_vectors.cpp) ------------------------
	// 1 when the solver works on the parameter as its logarithm: a bounded
	// rate constant while logRateParams is on.
	bool isLogRate( const ParamInfo& p ) const;
	// The least value a rate constant solved as ln k takes below any bound of
	// the user's: 1e-15 of its start value (1e-15 for a start of 0 or less),
	// so that the same fit in other units of time or concentration has the
	// same room below its start.
	static double logRateFloor( const ParamInfo& p );
	// The default bounds of a series offset factor (without "offsetConstantL"
	// and "offsetConstantU"): -0.1 and 0.1 of the size of the signal the fit
	// compares with (signalSize of its system), -0.1 and 0.1 when none is
	// known. An offset is in the signal's units: with a signal in counts of
	// 1e4 the bounds are about -1000 and 1000.
	static double offsetDefaultBound( KineticSystem* system );
	// The size of the signal of a system's measured data: the largest
	// magnitude of the finite values of its experiments' measured traces;
	// 0 when there are none (or no system).
	static double signalSize( KineticSystem* system );
	int createParamVectorFromParams( double*& out, int fromBestFit );
	int createParamBoundsVectors( double*& lowerOut, double*& upperOut );
	void updateParamsFromParamVector( const double* x );
	void computeRatioParamValues();
	// The covariance (JtJ)^+ in the parameters' own scale from the final
	// solver vector and Jacobian, judged and inverted with the Jacobian's
	// columns scaled to unit length (so it follows the parameters' units);
	// with equality rows (equalityCount x n, row-major, on the solver values)
	// that of the problem constrained by them. Held as doubles: with a small
	// signal it lies far beyond the range of a float.
	void computeCovarFromJacobian( const double* x, const double* jacobian, int solverLayout,
	                               const double* equalityRows = nullptr, int equalityCount = 0 );
	void updateParamErrorsFromCovar( double scale );
	// The order of the covariance when it is a square matrix of floats or
	// doubles, else 0.
	int covarianceSize() const;
	// Element (a, b) of the covariance (a and b inside covarianceSize()).
	// NaN for a value it does not hold: one that is not finite, or an
	// element of single precision at the largest float, where files of
	// older versions put any value beyond it.
	double covarianceAt( int a, int b ) const;
	// Whether the error p holds stands for a variance this record holds:
	// the one place that decides whether an error is shown and written as a
	// number ("ND" on the panel, "n/a" in the reports and no error bar
	// otherwise). Decided when read, so a record keeps what it was loaded
	// with. A ratio parameter's error is its master's. Not held:
	// - one whose variance element reads no value (covarianceAt), whatever
	//   error an older version stored from the element it cut;
	// - an error of 0 without a positive variance behind it (a parameter the
	//   data do not determine), and a fixed parameter's.
	// An exact fit's 0 beside a positive variance is held, and so is an
	// error other than 0 without a covariance element to judge it by.
	bool errorHeld( const ParamInfo& p );
	double* getDataToFit( double* vec );
	void print();
};

// Every record of the array but the master (the first when null) is tied to
// the master by its ratio.
void setupRatioConstraints( ParamInfo** records, int count, ParamInfo* master );
// 1 when some experiment of the system has measured data.
int jacSystemHasData( KineticSystem& system );
// Name of a normalize type ("Invalid" ... "MaxData").
const char* getNormalizeTypeString( int type );
// The distinct names of a list of types, blank-separated, in a static buffer.
const char* getNormalizeTypeString( const int* list, int count, int* countOut );

#endif
