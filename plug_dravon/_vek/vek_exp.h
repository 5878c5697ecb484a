// vek_exp: DravonSystem and DravonExperiment, the plugin's system and
// experiment classes, and the functions that name experiments.
//
// The plugin's experiments hold their measured data by reference: each
// mixing step keeps, per observable slot, a data reference (repository
// trace id, data start time, scale, offset), and the measured list is a set
// of copies rebuilt from those references (measuredCreateFromMixstepDataRefs)
// whenever a reference changes (measuredRefsDirty). The blocks of both
// classes load every version the plugin wrote; the older ones carried their
// measured data inside the experiments, which the loaders move into the
// data repository and turn into references.
//
// Invariants kept here:
// - After a rebuild the measured list has one entry per observable slot and
//   the experiment owns every trace in it (ownsMeasured 1). Only while an
//   old project loads does the list borrow repository traces (ownsMeasured 0).
// - A reference names a repository trace by id (or -1). References made
//   here name single-row traces only; one read from a file that names a
//   missing or multi-row trace is skipped by the rebuild with an error in
//   the trace log, once per experiment and id.
// - The rebuild holds the experiment's measuredLock; everything else here
//   runs on the main thread, loading and saving under the system's
//   simulationLock held by the caller.
//
// Sections of vek_exp.cpp: classes | data references | rebuilding and
// converting | naming. The blocks live in vek_exp_io.cpp; equilibrium,
// titration and pulse-chase simulation in vek_exp_titration.cpp; transformed
// observables, known spectra and extinction coefficients in
// vek_exp_spectra.cpp.
#ifndef VEK_EXP_H
#define VEK_EXP_H

#include "kineticbase.h"
#include "vek_data.h"

#include <string>

// Version words of the plugin's system and experiment blocks.
enum { DravonSystem_Version = 20091208 };
enum { DravonExperiment_Version = 20091208 };

// How near a time must lie to t to be taken as t itself, in t's own unit:
// 1e-9 of |t|, so that an experiment timed in nanoseconds takes the points
// it takes timed in seconds or in days (there is no floor in seconds: 0 at
// t = 0, where no rounding happens). Where the times were stored in single
// precision, at least 4 single-precision ulps of |t|: a step's end summed
// from four durations rounded to single precision and a data time rounded
// to it differ by at most 3 ulps. Either stays far below the spacing of
// the points such times can hold apart.
double timeMargin( double t, int singlePrecision );

// The property (int 1) that marks an experiment whose durations, or a data
// trace whose times, were read in single precision (a text project).
extern const char* const vekSinglePrecisionTimesKey;

// 1 when e or the data d (null: none) carry vekSinglePrecisionTimesKey.
int timesSinglePrecision( KineticExperiment& e, KineticTrace* d );

class DravonExperiment : public KineticExperiment {
  public:
	typedef KineticExperiment::Mixstep::MixstepDataRef MixstepDataRef;

	ZMat* knownSpectraCoefs; // coefficients of the species with known spectra (owned), or null

	explicit DravonExperiment( KineticSystem* system );
	// The experiment block (vek_exp_io.cpp): every version the plugin wrote.
	int loadBinary( FILE* file, int swap ) override;
	// Writes the block without measured traces, then rebuilds them from the
	// references. Returns 1, or 0 when a write failed.
	int saveBinary( FILE* file ) override;
	~DravonExperiment() override;

	// Equilibrium, titration and pulse-chase (vek_exp_titration.cpp). Both
	// simulations run on the worker that simulates, under the system's
	// simulationLock: a master simulates its own time course, a slave runs the
	// titration or the chase into its master's traceOC (under the master's
	// tracesLock) and ends both statuses at simulated unless one was made
	// dirty meanwhile.
	void simulateEquilibriumDravon( KineticVMCodeD* code, double* params ) override;
	void simulatePulseChaseDravon( KineticVMCodeD* code, double* params ) override;
	// Reads a titration profile file into titrationTrace (time and value
	// scaled to [0, 1]). 1, or 0 with the profile untouched when the path is
	// not a regular file that can be opened. The caller holds the system's
	// simulationLock when a simulation may run.
	int loadTitrationProfile( char* path ) override;
	// The profile's linear interpolation at (x - a) / (b - a), mapped back by
	// * (b - a) + a.
	double getTitrationProfileLERP( double a, double b, double x );

	// Measured data ----------------------------------------------------------
	// Rebuilds (force, or a list of the wrong length) or refreshes the measured
	// list from the references. Returns 1, or 0 when a reference named a trace
	// that is missing or has more than one row (the other references are
	// still taken in; measuredRefsDirty then stays set).
	int measuredCreateFromMixstepDataRefs( ProjectData* data, int force );
	// Turns the traces of the measured list (repository traces) into
	// references. Returns 1, or 0 with nothing changed when a trace has no id.
	int measuredConvertToMixstepDataRefs( ProjectData* data );

	// Data references (each change sets measuredRefsDirty) --------------------
	// Binds a repository trace to slot obsIndex in one step (mixstep >= 0) or
	// in all. Returns 1, or 0 with nothing changed for a trace of more than
	// one row. A trace without id is a programming error.
	int mixstepDataRefsSet( KineticTrace* data, int obsIndex, int mixstep, double* startTime );
	void mixstepDataRefsClear( int obsIndex, int mixstep );   // -1: every slot / every step
	void mixstepDataRefsScale( double factor, int obsIndex ); // obsIndex < 0: every slot
	void mixstepDataRefsUnscale( int obsIndex );
	void mixstepDataRefsTranslate( double delta, int obsIndex );
	void mixstepDataRefsUntranslate( int obsIndex );
	void mixstepDataRefsAddNewObsForSeries();
	void mixstepDataRefsDelObsForSeries( int obsIndex );
	int mixstepDataRefsNonEmpty( int obsIndex ); // obsIndex -1: any slot
	int measuredRefsId( int dataId );            // references naming the id
	int measuredRemoveRefsById( int dataId );    // deletes them; returns how many

	// Transformed observables, known spectra and extinction coefficients
	// (vek_exp_spectra.cpp). A transformed observable is an expression holding
	// "svd_": a weighted sum of the plotted plain observables fitted to one SVD
	// amplitude; they follow the plain slots. The repository read here is the
	// global projectData.
	int observablesTransformedCount( int* first, int* last );
	void createTransformedObservables( TraceCollection& amplitudes, ProjectData& data );
	void clearTransformedObservables();
	int getSVDAmplitudes( ZTLVec<KineticTrace*>& out );          // measured traces of the transformed slots
	int getSVDBasisSpectra( ZTLVec<KineticTrace*>& out );        // traces of the "spectraSVD" collection
	int getKnownObservableSpectra( ZTLVec<KineticTrace*>& out ); // per plain slot: its spectrum or null
	int solveKnownSpectraCoefficientsCp();
	void updateSVDAmplitudeData(); // the caller holds measuredLock; takes tracesLock for traceOC
	// The experiment's simulated observables split into one-row traces (new,
	// the caller's): for each slot i below spectra.count that is plotted and
	// whose spectra entry is non-null (withKnown 1) or null (withKnown 0).
	static int getObservableAmplitudesForSpectra( KineticExperiment* e, ZTLVec<KineticTrace*>& spectra,
	                                              ZTLVec<KineticTrace*>& out, int withKnown );
	// The matrices of a fit to the whole spectra (each new, or null when not
	// made); spectral is the repository's data trace (not owned).
	void getSpectraFittingData( ZTLPVec<char>** names, ZMat** unknownAmps, ZMat** knownAmps,
	                            ZMat** knownSpectra, ZMat** data, KineticTrace** spectral );
	int observablePlotted( int slot );
	int observableSpectraRemoveRefsById( int traceId );
	int addExtinctionCoefsToObsExpr( int slot, int testOnly );
	int clearExtinctionCoefsFromObsExpr( int slot, int testOnly );

  private:
	void forgetReportedIds(); // the missing ids this experiment reported
};

// The same queries for any experiment (a fit's system copy may hold plain
// experiments): the members above call these.
int expTransformedCount( KineticExperiment& e, int* first, int* last );
// New trace of the simulated observables of the given slots (a slot the
// simulation lacks reads 0), with their slopes and fitted for smooth reads;
// takes the experiment's tracesLock.
KineticTrace* expObservableRows( KineticExperiment& e, ZTLVec<int>& slots );
// n x slots matrix of the simulated observables at the times, read as the
// point residual reads them (a slot the simulation lacks reads 0); the
// caller holds the experiment's tracesLock.
ZMat* expSampleObservables( KineticExperiment& e, ZTLVec<int>& slots, const double* times, int n );
int expSVDAmplitudes( KineticExperiment& e, ZTLVec<KineticTrace*>& out );
int expKnownObservableSpectra( KineticExperiment& e, ZTLVec<KineticTrace*>& out );
void expSpectraFittingData( KineticExperiment& e, ZTLPVec<char>** names, ZMat** unknownAmps, ZMat** knownAmps,
                            ZMat** knownSpectra, ZMat** data, KineticTrace** spectral );

// The name of the coefficient of term `term` (from 1) in SVD amplitude
// `amplitude` (from 1) of experiment id: "svd_%d%d%d" while all three are
// below 10 (the form stored projects use), else "svd_%d_%d_%d". Returns out.
char* svdCoefficientName( char* out, int outSize, int id, int amplitude, int term );

class DravonSystem : public KineticSystem {
  public:
	DravonSystem() {}
	KineticExperiment* newExperiment() override;
	// The system block (vek_exp_io.cpp). loadBinary reads into a cleared
	// system (the caller holds simulationLock); on 0 the system is empty.
	// The measured data of older blocks move into the repository given
	// (loadBinary: projectData).
	int loadBinary( FILE* file ) override;
	int loadBinaryWithRepository( FILE* file, ProjectData& data );
	int saveBinary( FILE* file ) override;
	~DravonSystem() override {}

	// References to a repository trace over all experiments; with markDirty
	// each experiment holding one is marked for a rebuild.
	int measuredRefsId( int dataId, int markDirty );
	// (experiment, slot) pairs whose "observableSpectraId%d" is dataId.
	int spectraRefsId( int dataId );
	// A known spectrum of the species (an observable slot whose expression is
	// exactly its name, with "observableSpectraId%d") read at the wavelength,
	// scaled to refConc when that is not 0 (vek_exp_spectra.cpp). 1 when found.
	int getExtinctionCoefficientForSpecies( const char* species, double wavelength, double refConc,
	                                        double& ec, int* experimentId, int* fromTransformed );
};

// Reads a titration profile: pairs of time and value ("%lf %lf", white
// space and line ends between the numbers) until a pair cannot be read, at
// most TITRATION_PROFILE_MAX_PAIRS. The pairs are ordered by time and both
// axes scaled to [0, 1] into one row of out (cleared first; "name" "TP").
// Returns the number of pairs kept: 0 (an empty profile, which switches the
// profile off) when none was read or the times or values do not span a
// range.
#define TITRATION_PROFILE_MAX_PAIRS 1000000
int titrationProfileRead( FILE* file, KineticTrace& out );

// The computed points of an equilibrium master's curve: the columns of its
// traceOC from the returned index on, which its titration appended. That is
// every column when the titration is its first mixing step (the titration
// owns the curve), else the columns after its own time course (the columns
// of its traceC). The caller holds the master's tracesLock.
int titrationFirstColumn( KineticExperiment& master );
// The axis of an equilibrium experiment's curve as a column title: "pH" for
// a pH titration, else "Conc(" and the titrant's name and ")"; "" when the
// experiment is no equilibrium experiment or its titrant is unknown.
std::string titrationAxisTitle( KineticExperiment& experiment );

// The index of the n-th master experiment (from 0), or -1.
int getIndexForNthMasterExperiment( KineticSystem& system, int n );
// "a" .. "z", then "aa", "bb", .., "zz", "aaa", ...: valid until the next call.
char* getExperimentSeriesSuffix( int n );
// Names every experiment "Experiment %d", series members with their suffix.
void renameExperiments( KineticSystem& system );
// The experiment's "name" (dflt when it has none) without the series letters
// renameExperiments gave it: "Experiment 1a" of a series reads "Experiment 1".
// The letters go only when they are this member's own suffix after the
// number that naming puts; any other name (one the user chose: "Osc",
// "Run two") is returned whole.
std::string experimentNameWithoutSeriesSuffix( KineticExperiment* experiment, const char* dflt );
// false when an observable of some experiment failed to compile.
bool observableExprsValid( KineticSystem& system );
// measuredConvertToMixstepDataRefs on every experiment, with projectData.
// Returns 1, or 0 when one refused.
int convertMeasuredToRefsByMixstep( DravonSystem* system, ProjectData* data );
// Clears every data reference of every experiment, then the repository;
// nothing while a run is live (a trace line).
void clearProjectData( DravonSystem* system, ProjectData* data );

#endif
