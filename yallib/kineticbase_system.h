// kineticbase_system: KineticSystem, one mechanism with its experiments.
//
// A system owns its species names (`reagents`), its reaction table, its
// experiments, its parameter table, its property table and its compiled
// code. Invariants kept here:
// - A species' index in `reagents` is its reagent index everywhere; names
//   are unique and only ever appended (or replaced wholesale by reagentsSet).
// - Reactions come in pairs: reaction 2k is a step as typed, 2k + 1 its
//   reverse (reactants and products exchanged). Rate names rely on it.
// - Experiments refer to each other by `id`, never by position; every id is
//   below `nextExperimentId`. A slave stores its master's id; a slave whose
//   master is missing acts as its own master (getSeriesMaster).
// - Lock order: simulationLock, then statusLock or an experiment's trace
//   lock (never both at once); table locks are leaves. Every read and change
//   of an experiment's simulationStatus happens under statusLock.
//
// The parser and the reaction-table queries live in kineticbase_parse.cpp;
// lifecycle, experiments, series and the status protocol in
// kineticbase_system.cpp.
#ifndef KINETICBASE_SYSTEM_H
#define KINETICBASE_SYSTEM_H

#include "kineticbase_param.h"
#include "pmutex.h"
#include "zhashtable.h"
#include "ztl.h"

#include <stdio.h>

#include <string>

class KineticExperiment;
class KineticVMCodeD;
class KineticVMCodeH;
class ZMat;

// One elementary reaction: reagent indexes, -1 for a missing second
// reactant or product.
struct Reaction {
	int in0;     // first reactant
	int in1;     // second reactant, or -1
	int out0;    // first product
	int out1;    // second product, or -1
	int labeled; // -1 for a parsed reaction; for an unlabelled twin the index of its source
};

// Version word of the system block the writer writes (the reader also takes
// 20081016 and 20090225).
enum { KineticSystem_Version = 20151029 };

// Simulation status of an experiment (KineticExperiment::simulationStatus).
enum {
	KSS_IDLE = 0,       // nothing to do
	KSS_DIRTY = 1,      // an edit asked for a new simulation
	KSS_QUEUED = 2,     // handed to the background simulation
	KSS_SIMULATING = 3, // the simulation runs
	KSS_SIMULATED = 4,  // results ready to be taken
};

class KineticSystem {
  public:
	ZTLPVec<char> reagents;                 // species names (owned texts)
	ZTLVec<int>* fixedReagentFlags;         // 1 per reagent held fixed everywhere; only during simulate
	ZTLVec<Reaction> reactions;             // forward/reverse pairs
	int nextExperimentId;                   // id the next new experiment receives
	ZTLPVec<KineticExperiment> experiments; // owned, in list order
	ZHashTable properties;                  // thread-safe, 64 slots ("reactionText", ...)
	KineticVMCodeD* vmd;                    // compiled rate and Jacobian code, or null
	KineticVMCodeH* vmh;                    // compiled sensitivity code; never made, always null
	ZTLVec<KineticParameterInfo> paramInfo; // the parameter table
	PMutex simulationLock;                  // held by whoever simulates, loads, saves or restructures
	PMutex statusLock;                      // guards every experiment's simulationStatus
	long long simulationTrialBudget;        // trial steps one experiment's simulation may take in all

	// The work one experiment's simulation may do, counted in trial steps of
	// the stepper (accepted or rejected) over all its intervals: its mixing
	// steps, every titration point and every chase. Twenty intervals' worth
	// of the stepper's own step budget: an experiment of twelve mixing steps
	// may take every step its stepper allows in each, with room for rejected
	// trials besides; yet a bound on what a damaged project can cost (a few
	// seconds of a worker for a small mechanism, see kineticbase_sim_bench).
	static constexpr long long defaultSimulationTrialBudget = 2000000;

	// Lifecycle (kineticbase_system.cpp) -------------------------------------
	KineticSystem();
	// Virtual slots in order: newExperiment, loadBinary, saveBinary, destructor.
	virtual KineticExperiment* newExperiment();
	// The system block (kineticbase_system_io.cpp). loadBinary reads into a
	// cleared system; on 0 the system is as it was or empty, never partly
	// filled. saveBinary returns 0 when a write fails.
	virtual int loadBinary( FILE* file );
	virtual int saveBinary( FILE* file );
	virtual ~KineticSystem();
	KineticSystem( const KineticSystem& ) = delete;
	KineticSystem& operator=( const KineticSystem& ) = delete;

	// Empties everything (no lock taken: callers hold simulationLock when other
	// threads may use the system).
	void clear();
	// Becomes a deep copy of src's mechanism, properties and parameter table,
	// and with withExperiments of its experiments (ids kept); compiled code is
	// not copied.
	void copy( KineticSystem& src, int withExperiments, int withMeasured );
	void dump();

	// Compiles the rate code and every experiment's observable code.
	void compile();
	// Simulates the queued experiments, or all with force; the caller holds
	// simulationLock.
	void simulate( int force, int samples );

	int reagentCount() { return reagents.count; }
	int reactionCount() { return reactions.count; }

	// Experiments ---------------------------------------------------------------
	KineticExperiment* getExperimentById( int id );
	KineticExperiment* copyExperiment( KineticExperiment* src, int keepNewId, int withMeasured );
	void delExperiment( KineticExperiment* experiment ); // the whole series
	void delExperiment( int index );                     // the whole series
	void delSeriesExperiments( int index );
	KineticExperiment* addSeriesExperiment( int masterIndex, int reagent, int mixstep, int type );
	int getMasterExperiments( ZTLVec<KineticExperiment*>& list, int plottedOnly );
	void copyInitialConditions( KineticExperiment* from, KineticExperiment* to );

	// Reagents ------------------------------------------------------------------
	void reagentsSet( ZTLPVec<char>& names );
	int reagentsGetFixedFlag( ZTLVec<int>& flags );

	// Extra traces (simulations of other parameter sets shown beside an
	// experiment's own) -----------------------------------------------------------
	void stealTracesToExtra( KineticSystem& other );
	void clearExtraTraces();

	// Simulation status protocol: each call takes statusLock (except *Locked,
	// whose caller holds it) -----------------------------------------------------
	int simulationStatusGet( KineticExperiment* e );
	// An edit asks for a new simulation: status 1 whatever it was (null: every
	// experiment). An experiment made dirty while it simulates stays dirty.
	void simulationStatusMarkDirty( KineticExperiment* e );
	// The background request: every dirty experiment becomes queued; returns how many.
	int simulationStatusQueueDirty();
	// The driver: a queued experiment (any with force) becomes simulating;
	// returns 1 when it did. The caller holds statusLock (and reads Q under it).
	int simulationStatusBeginLocked( KineticExperiment* e, int force );
	// The end of a simulation: simulating becomes simulated, any other status stays.
	void simulationStatusEnd( KineticExperiment* e );
	// The plugin takes the results: simulated becomes idle; returns 1 when it did.
	int simulationStatusTake( KineticExperiment* e );
	// A simulation that ended before the experiment's end (an integration
	// failed, the trial budget ran out, an endless duration) says so, and
	// where it ended and why: `where` is a short text for a reader ("at t =
	// 2.5 of 10", "after 40 of 100 points"; null when not known), `why` the
	// cause ("the step size became negligible"; null when not known or said
	// by where). The mark stands until the experiment's next simulation
	// begins.
	void simulationStoppedShortMark( KineticExperiment* e, const char* where = nullptr,
	                                 const char* why = nullptr );
	int simulationStoppedShortGet( KineticExperiment* e );
	// The texts given with the mark; "" when none was, or the last simulation
	// reached its end.
	std::string simulationStoppedShortWhere( KineticExperiment* e );
	std::string simulationStoppedShortWhy( KineticExperiment* e );
	// e, a copy of from made here, holds from's simulated traces: it takes
	// their stopped-short mark too (read under from's system's lock, then
	// written under this one's).
	void takeStoppedShortMark( KineticExperiment* e, KineticExperiment* from );

	// Mechanism text parser (kineticbase_parse.cpp) -------------------------------
	// 1: a complete mechanism; 0: empty or unfinished; -1: syntax error.
	int reactionsAddByFullText( const char* text );
	// Why the last reactionsAddByFullText refused its text, for the user (a
	// step with the same species on both sides); "" when its result says all.
	static const char* reactionsParseError();
	// New expanded text (release with free), or null when no shorthand applies.
	char* preprocessReactions( const char* text );
	char* expandChainReaction( const char* text );
	char* expandRepeatedReaction( const char* text );
	int reactionsAddUnlabeled();
	static int isReservedWord( const char* text );
	static int isReservedWord( const char* text, int len );
	// Letters, digits and # $ . : ? ^ _ ~: the characters of species and constant names.
	static int isSymbolChar( char c );
	static int findValidSymbol( const char* text, const char*& start, const char*& end );
	static int findValidSymbol( char* text, char*& start, char*& end );
	int parseIsEmpty();

	// Building the reaction table directly; each returns the (forward) reaction's index.
	int reactionAddByNames( const char* in0, const char* in1, const char* out0, const char* out1 );
	int reactionAddByNamesTwoWay( const char* in0, const char* in1, const char* out0, const char* out1 );

	// Reaction-table queries. The texts returned live in per-thread buffers
	// sized to fit, valid until the next call of the same operation.
	int reagentFindByName( const char* name );
	int reagentIsUsedByReaction( int reagent, int reaction );
	// The sign of a reagent in a reaction: -1 when it is a reactant, else +1
	// when it is a product, else 0 (kineticbase_vmcompile.cpp).
	int getBalance( int reaction, int reagent );
	// qsort comparator of two text pointers (elements of type char*),
	// byte-wise as strcmp: the order of species texts in a unique text.
	static int qsort_cmp( const void* a, const void* b );
	int reactionGetReagents( int reaction, char** in0, char** in1, char** out0, char** out1 );
	int reactionGetFromReagents( const char* in0, const char* in1, const char* out0, const char* out1 );
	int reactionIspH( int reaction );
	char* reactionGetString( int reaction );
	static char* reactionGetRateName( int reaction );
	char* reactionGetUniqueString( int reaction );
	int updateGroupAndRateValueForUnlabeledPairings();

	// Rate dependence kinds (the property "rateDependType"; -1 for none).
	enum DependType {
		DT_VOLTAGE = 0,     // rates follow the voltage (mV) of each mixing step
		DT_TEMPERATURE = 1, // rates follow the temperature (K)
		DT_PRESSURE = 2,    // a kind without records or formula: rates never change
		DT_SOLVENTCONC = 3, // rates follow a solvent component's concentration
	};
	static const int rateDependCoefTypes[4];     // coefficient kind per DependType: 16, 64, 256, 1024
	static const int rateDependInitCondTypes[4]; // condition kind per DependType: 8, 32, 128, 512

	// Physical constants of the dependence formulas.
	static constexpr double gasConstantKJ = 0.0083144621;    // R, kJ/(mol K)
	static constexpr double gasConstantKCal = 0.00198720413; // R, kcal/(mol K) (temperature, with "ea_kcal")
	static constexpr double faradayKJPerMV = 0.0964853365;   // F, kJ/(mol mV)

	// Parameter table (kineticbase_param.cpp) -------------------------------------
	KineticParameterInfo* paramGet( int type, int* count, int experiment, int mixstep );
	double* paramGetVector( int type, int* count, int experiment, int mixstep );
	KineticParameterInfo* paramGetByName( const char* name );
	double paramGetReactionRate( int reaction );
	void paramSetReactionRate( int reaction, double value );
	double paramGetIC( int experiment, int reagent );
	void paramSetIC( int experiment, int reagent, double value );
	int fittingParametersCount( int mask );
	void clrFitFlags( int mask, int experiment );
	void setFitFlags( int mask, int experiment );
	KineticParameterInfo* paramGetRateCoefs( int reaction, int coefType );
	void allocParameterInfo( ZHashTable* saved );
	void saveParameterInfo( ZHashTable& table );
	void loadParameterValues( ZHashTable& table );
	// Adds the constant names of one observable expression to both tables.
	// Returns 1, or 0 when the text holds a symbol of KPI_NAME_SIZE or more
	// characters (not a reagent), which is left out: the expression cannot
	// compile.
	int observableConstSymbolExtract( const char* text, ZHashTable& experimentTable,
	                                  ZHashTable& systemTable );
	int isDependent( DependType kind ); // 1 when "rateDependType" equals kind

	// Parameter vectors Q and P (kineticbase_pq.cpp) -----------------------------
	int getPLength();
	void getQ( ZMat& Q );
	void getP( ZMat Q, int experiment, ZMat& P, int mixstep );
	void putQ( ZMat Q );
	void paramInitPQIndex();

	// Rate dependence (kineticbase_depend.cpp) -----------------------------------
	// The coefficient kind when rate `rate` depends on it (kind -1: the first
	// kind it has a pair of), else 0; with groupFlag, any rate of its link
	// group (2 and up) that depends will do.
	int isRateDependent( int rate, int coefType, int groupFlag );
	// isRateDependent of the first dependent rate of a group; its reaction
	// index goes to *rate. 0 when none is.
	int rateGroupIsDependent( int group, int coefType, int* rate );
	// Effective rates of one mixing step written into P[0 .. nR-1].
	void updateVoltageDependentRates( int experiment, int mixstep, double* P );
	void updateTemperatureDependentRates( int experiment, int mixstep, double* P );
	void updateConcentrationDependentRates( int experiment, int mixstep, double* P );
	// Re-express the stored rate constants at a new reference (old, new); the
	// caller stores the new reference in `properties`.
	void updateTemperatureDependentRatesAtRefTemp( double oldRef, double newRef );
	void updateVoltageDependentRatesAtRefTemp( double oldRef, double newRef );
	void updateConcentrationDependentRatesAtRefTemp( double oldRef, double newRef );
	void updateVoltageDependentRatesAtRefVolt( double oldRef, double newRef );
	void updateConcentrationDependentRatesAtRefConc( double oldRef, double newRef );

  private:
	void releaseCompiledCode(); // deletes vmd and vmh
	void delExperimentsById( int masterId );
};

#endif
