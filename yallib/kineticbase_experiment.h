// kineticbase_experiment: KineticExperiment, one experiment of a mechanism.
//
// An experiment is an ordered list of at most MAX_MIX_STEPS mixing steps,
// the observable expressions that turn concentrations into signals, its
// simulated and measured traces, its fit records and a thread-safe property
// table. Its system owns it (KineticSystem::newExperiment creates it).
// Invariants kept here:
// - Only mixsteps[0 .. mixstepCount-1] are in use, 1 <= mixstepCount <= 12
//   for an experiment in use; step ids are unique and below nextMixstepId.
// - The observable count is the number of expressions, plus the system's
//   reagent count when equilibriumExperiment is set; every per-observable
//   list (traceOC rows, measured slots, dataRefs, observableError, the fit
//   context) is indexed in that range.
// - Measured traces are deleted by the experiment only when ownsMeasured is
//   set; every other trace list is owned.
// - simulationStatus, simulationStoppedShort, stoppedShortWhere and
//   stoppedShortWhy are read and written only under the system's statusLock;
//   traceOC and the simulated traces are replaced only under tracesLock.
//
// Sections of kineticbase_experiment.cpp: lifecycle | mixing steps | queries
// | copies | dump. The observable code lives in kineticbase_obs.cpp, the
// series in kineticbase_series.cpp.
#ifndef KINETICBASE_EXPERIMENT_H
#define KINETICBASE_EXPERIMENT_H

#include "fitdata.h"
#include "kineticbase_param.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "zhashtable.h"
#include "ztl.h"
#include "ztmpstr.h"

#include <stdio.h>

#include <string>

#define MAX_MIX_STEPS 12 // mixing steps an experiment can hold

// Version word of the experiment block the writer writes (the reader also
// takes 20081016, 20090310, 20090629, 20091208 and 20101112).
enum { KineticExperiment_Version = 20100504 };

class KineticSystem;
class KineticVMCodeD;
class KineticVMCodeOC;
class KineticVMCodeOD;
class KineticVMCodeOG;
class ZMat;

class KineticExperiment {
  public:
	// One mixing step.
	struct Mixstep {
		// A reference from a step and an observable to a repository trace.
		struct MixstepDataRef {
			int dataId;           // id of the trace in the data repository; -1 = none
			double dataStartTime; // time in the source trace that is placed at the start of the step
			double scale;         // factor applied to the source values
			double offset;        // value added to the scaled source values

			MixstepDataRef() : dataId( -1 ), dataStartTime( 0.0 ), scale( 1.0 ), offset( 0.0 ) {}
		};

		int id;                             // identity, stable when other steps are deleted
		double duration;                    // length of the step (time units)
		double dilution;                    // dilution factor applied when the step starts
		KineticTrace traceOC;               // the step's own observables, time from the step's start
		ZTLPVec<KineticTrace> traceOCExtra; // the step's extra observable traces
		ZTLPVec<MixstepDataRef> dataRefs;   // one slot per observable; null = no data

		Mixstep() : id( -1 ), duration( 1.0 ), dilution( 1.0 ) {}
		Mixstep( const Mixstep& ) = delete;
		Mixstep& operator=( const Mixstep& ) = delete;
		void clear();
		// Clears this step and takes src's id, duration, dilution, references,
		// trace and extra traces; src keeps its scalars and is left empty.
		void steal( Mixstep& src );
	};

	KineticSystem* system;           // the mechanism this experiment belongs to (not owned)
	int id;                          // identity within the system
	int slaveToExperimentId;         // id of the series master; -1 = a master
	int mixstepIndexForSeries;       // mixing step whose condition the series varies; -1 = none
	int reagentIndexForSeries;       // reagent a concentration series varies; -1 = none
	int nextMixstepId;               // id of the next step made by newMixstep
	double mixstepDilutionTime;      // share of every step but the last given to the dilution (mixstepLead)
	int mixstepCount;                // mixing steps in use
	int mixstepDomain;               // the one step the measured data cover; -1 = all
	int measuredRefsDirty;           // 1 when data references or durations changed
	Mixstep mixsteps[MAX_MIX_STEPS]; // the mixing steps
	int equilibriumExperiment;       // when set, one extra observable per reagent
	KineticTrace traceC;             // simulated concentrations, one row per reagent, absolute time
	ZTLPVec<KineticTrace> traceG;    // sensitivity traces
	int simulationStatus;            // KSS_IDLE .. KSS_SIMULATED; under the system's statusLock
	int simulationStoppedShort;      // 1: the last simulation ended before the end; under statusLock
	std::string stoppedShortWhere;   // where it ended ("at t = 2.5 of 10"), or ""; under statusLock
	std::string stoppedShortWhy;     // why ("the step size became negligible"), or ""; under statusLock
	ZTLPVec<char> observableInstructions; // the observable expressions
	ZTLVec<int> observableError;          // compile error count per observable (0 = valid)
	KineticTrace traceOC;                 // simulated observables, one row per observable, absolute time
	ZTLPVec<KineticTrace> traceOCExtra;   // further observable traces (extra simulations)
	ZTLPVec<KineticTrace> residualTraces; // weighted residual per observable
	KineticVMCodeOC* codeOC;              // compiled observable code (owned), or null
	KineticVMCodeOD* codeOD;              // compiled observable derivative code (owned), or null
	KineticVMCodeOG* codeOG;              // compiled observable gradient code (owned), or null
	ZTLVec<double> ssePerObservable;      // sum of squared residuals per observable
	ZTLVec<normalizeType> normalizeTypes; // weighting used per observable; -1 without data
	int ownsMeasured;                     // 1: measured traces belong to this experiment
	ZTLVec<KineticTrace*> measured;       // measured data per observable (slots may be null), absolute time
	KineticTrace titrationTrace;          // titration profile
	PMutex tracesLock;                    // guards traceOC and the simulated traces
	PMutex weightingLock;                 // guards weightingProfile
	PMutex measuredLock;                  // held while `measured` is rebuilt from the references
	fitDataContext fitContext;            // this experiment's view of the running fit
	FitData fitData;                      // per-experiment fit record
	KineticTrace weightingProfile;        // weight per time point
	ZHashTable observableConstants;       // names of the observable constants the expressions use
	ZHashTable properties;                // thread-safe settings ("name", "isEquilibrium", ...)
	ZTLPVec<KineticTrace> renderMeasured; // copy of `measured` for drawing
	KineticTrace renderTraceC;            // copy of traceC
	ZTLPVec<KineticTrace> renderTraceG;   // copies of traceG
	KineticTrace renderTraceOC;           // copy of traceOC

	// Lifecycle ---------------------------------------------------------------
	KineticExperiment( KineticSystem* system );
	// Virtual slots in order: the equilibrium hook, the pulse-chase hook,
	// loadTitrationProfile, loadBinary, saveBinary, the destructor.
	virtual void simulateEquilibriumDravon( KineticVMCodeD* vmd, double* P );
	virtual void simulatePulseChaseDravon( KineticVMCodeD* vmd, double* P );
	virtual int loadTitrationProfile( char* path );
	// The experiment block (kineticbase_experiment_io.cpp). The reader checks
	// the whole block before it changes anything: it returns 0 with the
	// experiment as it was for an unknown version or a damaged block.
	virtual int loadBinary( FILE* file, int byteSwap );
	virtual int saveBinary( FILE* file ); // always a complete block; 0 when a write fails
	virtual ~KineticExperiment();
	KineticExperiment( const KineticExperiment& ) = delete;
	KineticExperiment& operator=( const KineticExperiment& ) = delete;

	// Returns the experiment to its initial state; measured traces survive
	// when keepMeasured is set.
	void clear( int keepMeasured );
	// Deletes the measured traces (when owned) and empties the list.
	void measuredClear();

	// Queries of the system ---------------------------------------------------
	int reactionCount();
	int reagentCount();
	int getExperimentIndex(); // position in the system's list (fatal when absent)

	// Mixing steps --------------------------------------------------------------
	// Appends a step (initialConcentrations is not used). Returns 1, or 0 with
	// nothing changed when the experiment already holds MAX_MIX_STEPS steps.
	int newMixstep( double* initialConcentrations, double dilution, double duration );
	void delMixstep( int mixstep );
	void mixstepInfo( int mixstep, double& start, double& end, double& dilution );
	// The lead of a mixing step over [start, end] (every step but the last):
	// the interval at its end given to the dilution, which the simulation of
	// the step leaves out. It is the share mixstepDilutionTime of the step's
	// length (1e-10: 1e-10 s of a step of 1 s, 1e-19 s of one of 1 ns), so it
	// follows the unit of time, and at least four units of rounding of end,
	// so that the step's last point lies before the next step's first at any
	// time. A share that is not a number or below 0 leaves the rounding.
	double mixstepLead( double start, double end ) const;
	// The lead of step m as the durations place it; 0 for the last step.
	double mixstepLead( int mixstep );
	void mixstepSetDuration( int mixstep, double duration );
	void mixstepSetDilution( int mixstep, double dilution );
	int getReagentFixedMatrix( ZMat& out, ZTLVec<int>* skip );

	// Simulation (kineticbase_sim.cpp) ------------------------------------------
	// Integrates the mixing steps with the system's rate code and this
	// experiment's parameter vector P (KineticSystem::getP, mixing step 0):
	// samples < 1 stores every accepted step, otherwise that many evenly
	// spaced points per step. Then computes the observables, replaces the
	// traces under tracesLock, and moves the status from simulating to
	// simulated. An integration that fails ends its step early, and one that
	// spends the system's simulationTrialBudget ends the run: either way the
	// points so far stand, a trace line says where and why, and the
	// experiment is marked stopped short (simulationStoppedShortGet) with
	// the time it reached (simulationStoppedShortWhere) and the cause
	// (simulationStoppedShortWhy).
	void simulate( KineticVMCodeD* vmd, double* P, int samples );
	// The sum of the durations of the steps in use.
	double simulationDuration();

	// Observables and other queries ---------------------------------------------
	int observableCount();
	// Sizes observableError to the observable count (new entries 0).
	void observableErrorResize();
	int observableInstructionsValid();
	int reagentsEmpty();
	int getObservableConstantsForExperiment( ZTLVec<KineticParameterInfo*>& out );
	double getTraceOCSLERP( double t, int obs, int useWholeTrace );
	double getTraceOCExtraSLERP( int extra, double t, int obs );

	// Copies --------------------------------------------------------------------
	// Becomes a deep copy of src; src's simulated traces are read under its
	// tracesLock and written here under this one's (never both at once).
	void copy( KineticExperiment& src, int copyMeasured, int copyFitData );
	// The render copies of the traces; takes tracesLock itself while it reads
	// the simulated traces, so its caller must not hold it.
	void copyRenderVariables();
	void dump();

	// Measured data, synthetic data, weighting and sums of squares
	// (kineticbase_measured.cpp) ------------------------------------------------
	int measuredHasAnyData();   // 1 when some slot holds a trace with points
	int measuredDataHasSigma(); // 0 when some trace with points has no sigma
	double measuredDuration();  // the largest measured time, at least 0.0
	// Replaces the measured data of a one-step experiment by samples of
	// traceOC with Gaussian noise of the given sigma (the int is not used).
	void measuredCreateFake( int unused, double sigma );
	// Writes synthetic data of every shown observable into traces (slot =
	// observable), pointsPerStep points per covered mixing step.
	void measuredCreateFakeForMixsteps( ZTLVec<KineticTrace*>& traces, int pointsPerStep, double sigma,
	                                    double deadTime, int logSpacing, double** times, int noiseType,
	                                    double noiseCycles, double noiseAmplitude );
	void measuredCreateFakeForMixsteps( int pointsPerStep, double sigma, double deadTime, int logSpacing,
	                                    double** times, int noiseType, double noiseCycles,
	                                    double noiseAmplitude );
	// weightingProfile over traceOC's times: amplitude * exp(-rate * x) +
	// baseline with x from 0 to 1 across the times.
	void setWeightingProfileExp1( double amplitude, double rate, double baseline );
	void resetFitContext( int alsoSecondFlags );
	void enableObservableFit( int obs, int wholeSeries );
	// Value range of observables firstObs .. lastObs over the series inside
	// the experiment's time window; 0, 0 when nothing lies there.
	void observablesGetMinMax( double& min, double& max, int includeMeasured, int shownOnly,
	                           int includeDerivatives, int firstObs, int lastObs );
	// Rebuilds residualTraces, normalizeTypes and ssePerObservable (under
	// tracesLock); scales, when given, receives one scale per observable.
	void computeSSEPerObservable( normalizeType type, ZTLVec<double>* scales );
	double getExpSSE();
	double getSeriesSSE();

	// Observable code (kineticbase_obs.cpp) ---------------------------------------
	// Sizes observableError, then replaces codeOC and codeOD by new code
	// compiled from observableInstructions (each observable's errors go to
	// observableError: 0 = compiled). Returns the derivative compile's OR of
	// error counts. The caller holds the system's simulationLock.
	int compileOC();
	// Replaces codeOG by new gradient code; returns its OR of error counts.
	int compileOG();
	// traceOC := one point per point of traceC: each observable's value and
	// time derivative with the nP registers of P (an observable that failed
	// to compile reads 0.0 for both). Nothing happens for an equilibrium
	// experiment or one without observables. The caller holds tracesLock.
	void computeOC( const double* P );
	// The same with one P vector per mixing step, stride doubles apart; a
	// point exactly at the end of a step uses that step's vector.
	void computeOCMixsteps( const double* P, int stride );

	// Series (kineticbase_series.cpp) ----------------------------------------------
	// Names of the series types ("seriesType" 0 .. 3), full and abbreviated.
	static const char seriesTypeNames[4][32];
	static const char seriesTypeNamesAbbreviated[4][32];

	// The master of this experiment's series: the experiment whose id is
	// slaveToExperimentId, or this one for a master or a slave whose master
	// is missing. isSeriesMaster: 1 when that is this experiment.
	KineticExperiment* getSeriesMaster();
	int isSeriesMaster();
	// The master, then every slave in the system's order; with allKinds 0 an
	// equilibrium or pulse-chase experiment lists its master alone.
	int getSeries( ZTLVec<KineticExperiment*>& list, int allKinds );
	int seriesCount( int allKinds );
	// The master's position among the system's masters, from 1; seriesOrdinal
	// (when given) gets this experiment's position in its series from 1, or 0
	// when it is alone.
	int getMasterExperimentOrdinal( int* seriesOrdinal );

	// The parameter record that holds this experiment's series value (the
	// series reagent's initial concentration, or the voltage, temperature or
	// solvent concentration of the series step), or null when there is none.
	KineticParameterInfo* getSeriesParameterInfo();
	double getSeriesValue(); // -1.0 when there is none
	// The series value when "seriesType" is 0, 1, 2 or 3 respectively, else -1.0.
	double getSeriesConcentration();
	double getSeriesVoltage();
	double getSeriesTemperature();
	double getSeriesSolventConcentration();
	// The name of the series type, or null for a type outside 0 .. 3.
	const char* getNameForSeriesType( int abbreviated );
	// Smallest and largest point counts of the members' simulated
	// concentrations and measured traces (100000 and 0 when there are none).
	void getStatsForSeries( int& minSimulated, int& maxSimulated, int& minMeasured, int& maxMeasured );

	// This slave takes the master's mixing steps, observables and properties
	// (keeping its own identity, series fields, name and traces), then
	// compiles its observables.
	void updateFromMaster( KineticExperiment& master );
	// updateFromMaster on every slave of this experiment's series.
	void updateSeriesFromMaster();
	// The mixing-step layout of src: step count, dilution time, domain, each
	// step's id, duration and dilution, and the equilibrium flag (what a
	// slave shares with its master).
	void copyMixstepLayout( const KineticExperiment& src );
	// observableInstructions := src with the series scale and offset constants
	// renamed to this experiment's tag; 0 when the name carries no tag or an
	// expression lacks the expected form (the texts made so far stay).
	int copyObservableInstructionsPreservingSeriesFactors( ZTLPVec<char>& src, int scaling, int offset );

  private:
	void releaseCompiledCode();                         // deletes codeOC, codeOD and codeOG
	void copySimulatedTraces( KineticExperiment& src ); // traceC, traceOC and the steps' traceOC
	int stepAt( double t, double& start ); // the step holding absolute time t (the last when beyond)
};

// Series constants in observable expressions. The tag is a series member's
// number and letters ("1a"); the constants are "scale_<tag>" and
// "offset_<tag>". Each returns 1 when expr changed, else 0 with expr as it
// was (also when the result would not fit a ZTmpStr).
int addSeriesOffsetToExpression( ZTmpStr& expr, const char* tag ); // expr + offset_tag
int removeSeriesOffsetFromExpression( ZTmpStr& expr );             // drops a trailing "+ offset_<tag>"
int addSeriesScaleToExpression( ZTmpStr& expr, const char* tag );  // scale_tag*(expr), offset kept last
int removeSeriesScaleFromExpression( ZTmpStr& expr );              // scale_<tag>*(x) + offset -> x + offset

#endif
