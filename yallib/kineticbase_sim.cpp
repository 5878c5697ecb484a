// kineticbase_sim: the integration wrapper KineticIntegrator and the
// simulation of one experiment, mixing step by mixing step.
//
// KineticExperiment::simulate keeps these promises to its readers:
// - The experiment's traces (traceC, traceG, traceOC and each mixing step's
//   traceOC) are replaced only under the experiment's tracesLock, and the
//   status moves from simulating to simulated only afterwards, under the
//   system's statusLock; the two locks are never held together.
// - An integration that fails or throws ends that mixing step with one trace
//   line (the time reached and the reason): the points stored so far stand,
//   later steps start from the state reached, and the observables are
//   computed from what was stored. Nothing escapes as an
//   exception and every lock is released by a scope guard.
// - The run has a bounded cost: all its steps draw on one allowance of
//   trial steps (the system's simulationTrialBudget). Once it is spent, the
//   step under way ends as a failed one and the later steps are not
//   integrated.
// - A run that does not reach the experiment's end (a failed step, the
//   allowance spent, a duration that is not finite) marks the experiment
//   stopped short (simulationStoppedShortMark), with the time it reached,
//   before its status ends.
// - A mixing step whose interval would end before it starts (shorter than
//   its lead) is clamped to its start point; an experiment without
//   reagents or without a positive, finite total duration is not integrated:
//   its traces are emptied. Both are reported in the trace log, and the
//   status still ends at simulated.
// - Times in traceC are absolute and strictly ascending: each step runs
//   from its start to its end less its lead (KineticExperiment::mixstepLead,
//   a share of the step and never lost to the rounding of its end; the last
//   step has none), and the next starts at the sum of the durations before
//   it, computed as the split of the observables by step computes it, so a
//   step's first point never falls into the step before; where a step's
//   start would still meet a stored time, it starts one unit of rounding
//   after it.
// - The integration follows the scales of the experiment: its absolute
//   tolerance is a share of the start's largest concentration (no floor in
//   units of concentration) and its least step a share of the interval (no
//   floor in units of time), so the same experiment written in other units
//   of concentration or of time takes the same steps.
//
// Sections: integrator | sensitivity path | experiment simulation.
#include "kineticbase_sim.h"

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "kineticbase_vm.h"
#include "zintegrator.h"
#include "zmat.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <string.h>

// =====================================================================
// INTEGRATOR
// =====================================================================

static const double defaultTolerance = 1e-7;
// The least step of an interval, as a share of its length (2^-400): a
// course that needs a smaller step cannot be integrated. As a share it
// follows the unit of time; it lies below the fixed 2^-50 time units it
// replaces for every interval up to 2^350 (2e105), so no course that was
// integrated before is refused now, and a search for an acceptable step at
// the start of an interval (where the rounding of the time sets no bound)
// still ends after a few hundred trials.
static const double leastStepShare = 3.872591914849318e-121;

// 1 when some of the n values are below 0.
static int anyNegative( const double* v, int n ) {
	for ( int i = 0; i < n; i++ )
		if ( v[i] < 0.0 ) return 1;
	return 0;
}

KineticIntegrator::KineticIntegrator( int typeIn, KineticVMCodeD* vmdIn, double tol1In, double tol2In,
                                      KineticVMCodeH* vmhIn )
    : vmd( vmdIn ), vmh( vmhIn ), tol1( tol1In != 0.0 ? tol1In : defaultTolerance ),
      tol2( tol2In != 0.0 ? tol2In : defaultTolerance ), type( typeIn ), integrator( nullptr ),
      sensParam( -1 ), trialsLeft( vmdIn && vmdIn->system ? vmdIn->system->simulationTrialBudget
                                                          : KineticSystem::defaultSimulationTrialBudget ),
      held( nullptr ), nonNegative( 0 ), spent( 0 ) {}

KineticIntegrator::~KineticIntegrator() {
	delete integrator;
	traceG.clear();
}

int KineticIntegrator::reagentCount() {
	return vmd->reagentCount;
}

// The stepper's dydx is D at the point it reached: every driver leaves it
// so (and the stepper has just evaluated it there).
void KineticIntegrator::storePoint() {
	traceC.add( integrator->x, integrator->y, reachedD() );
}

// D at the point the stepper reached: its dydx, which the stepper has just
// evaluated there; from a state with a negative value (which the stepper
// evaluated as it stood), the rates the integration goes on with (compute_D).
const double* KineticIntegrator::reachedD() {
	int n = reagentCount();
	if ( !nonNegative || !anyNegative( integrator->y, n ) ) return integrator->dydx;
	workD.resize( (size_t)n );
	compute_D( integrator->x, integrator->y, workD.data() );
	return workD.data();
}

// 1 when the exact course cannot go negative: no start concentration is
// negative and no rate constant the rate code reads is (mass action then
// keeps every concentration at 0 or above). A trial step that leaves a
// concentration below -atol is then wrong beyond the tolerance, and the
// stepper rejects it; a negative constant (a runaway a user asked for) or a
// negative start may go negative truly, and is integrated as it stands. A
// start value between -atol and 0 is 0 within the tolerance (a later mixing
// step starts where the one before left its trace species, a rounding below
// 0): it does not make the course one that may go negative.
static int staysNonNegative( KineticVMCodeD* vmd, const double* C0, const double* P, double atol ) {
	int n = vmd->reagentCount;
	for ( int i = 0; i < n; i++ )
		if ( !( C0[i] >= -atol ) ) return 0;
	const int* code = vmd->code.items;
	int firstP = vmd->regP( 0 ), endP = vmd->regP( vmd->pCount );
	for ( int i = 0; i < n; i++ ) {
		const int* block = code + code[vmd->dTable + i];
		for ( int w = 1; w <= block[0]; w++ ) {
			int r = block[w];
			if ( r >= firstP && r < endP && !( P[r - firstP] >= 0.0 ) ) return 0;
		}
	}
	return 1;
}

void KineticIntegrator::prepareD( double* C0, double* P, double tEnd, double tStart ) {
	assert( vmd->isCompiled() );
	int n = reagentCount();
	held = nullptr;
	if ( tStart == 0.0 ) traceC.init( n, 1024, 0, 0 );
	vmd->regLoadP( P );

	workD.resize( (size_t)n );
	vmd->execute_D( C0, workD.data() );
	traceC.add( tStart, C0, workD.data() );

	// The absolute tolerance is tol1 times the size of the start, its largest
	// concentration, with no floor in units of concentration: the same
	// experiment written in any unit of concentration takes the same steps.
	// A start of zeros has no size and stays zero under mass action; it
	// takes the unit.
	double largest = 0.0;
	for ( int i = 0; i < n; i++ )
		largest = fmax( largest, fabs( C0[i] ) );
	double atol = tol1 * ( largest > 0.0 ? largest : 1.0 );

	delete integrator;
	integrator = nullptr;
	assert( type == typeRosenbrock || !"Unsupported integator type" );
	// The first trial is a thousandth of the interval, but at least a few units
	// of rounding of the start time, so that a short interval late in a long
	// run starts with a step that moves the time (never beyond the interval).
	double h1 = ( tEnd - tStart ) / 1000.0, movable = 8.0 * fabs( tStart ) * 2.220446049250313e-16;
	if ( h1 < movable ) h1 = movable < tEnd - tStart ? movable : tEnd - tStart;
	integrator = new ZIntegratorRosenbrockStifflyStable( n, C0, tStart, tEnd, atol, tol2, h1, 0,
	                                                     adapator_compute_D, adapator_compute_dD_dC, this );
	integrator->firstCall = 0; // the start point is stored already
	integrator->trialsLeft = &trialsLeft;
	integrator->leastStep = ( tEnd - tStart ) * leastStepShare;
	nonNegative = staysNonNegative( vmd, C0, P, atol );
	integrator->rejectNegative = nonNegative;
	workPositive.resize( (size_t)n );
}

void KineticIntegrator::noteStatus( int code ) {
	if ( code == zintegratorBudgetSpent ) spent = 1;
}

int KineticIntegrator::stepD( double dt ) {
	int code = integrator->step( dt );
	noteStatus( code );
	if ( traceC.cols == 0 || integrator->x > traceC.time[traceC.cols - 1] ) storePoint();
	return code;
}

int KineticIntegrator::integrateD( double* C0, double* P, double tEnd, double tStart, double minStep,
                                   int* fixed ) {
	assert( vmd->isCompiled() );
	prepareD( C0, P, tEnd, tStart );
	int n = reagentCount();
	held = fixed;
	if ( held ) {
		double* startD = traceC.getDerivColPtr( traceC.cols - 1 );
		for ( int i = 0; i < n; i++ ) {
			if ( held[i] ) startD[i] = 0.0;
		}
	}
	if ( integrator->evolve() != zintegratorOK ) {
		noteStatus( integrator->status );
		return 1;
	}
	for ( int steps = 1;; steps++ ) {
		// D at the point reached, with a held reagent's entry 0.0 (compute_D);
		// a held reagent is then reset to its C0, which the next step's
		// derivative sees.
		const double* D = reachedD();
		double* y = integrator->y;
		if ( fixed ) {
			for ( int i = 0; i < n; i++ ) {
				if ( fixed[i] ) y[i] = C0[i];
			}
		}
		traceC.add( integrator->x, y, D );
		if ( minStep > 0.0 && minStep > integrator->h ) return 0;
		if ( steps >= integrator->maxSteps ) {
			integrator->status = zintegratorMaxSteps;
			return 1;
		}
		if ( integrator->evolve() != zintegratorOK ) {
			noteStatus( integrator->status );
			return 1;
		}
	}
}

void KineticIntegrator::getDilutedC( double dilution, double* C0, double* out ) {
	assert( integrator );
	int n = reagentCount();
	for ( int i = 0; i < n; i++ )
		out[i] = integrator->y[i] * dilution + C0[i];
}

// C, or, for a course that cannot go negative stepping from a state with a
// negative value, a copy of C with every negative value read as 0.0.
const double* KineticIntegrator::positivePart( const double* C ) {
	int n = reagentCount();
	if ( !nonNegative || !integrator || !anyNegative( integrator->y, n ) || !anyNegative( C, n ) ) return C;
	double* p = workPositive.data();
	for ( int k = 0; k < n; k++ )
		p[k] = C[k] < 0.0 ? 0.0 : C[k];
	return p;
}

int KineticIntegrator::compute_D( double, double* C, double* D ) {
	vmd->execute_D( positivePart( C ), D );
	if ( held ) {
		int n = reagentCount();
		for ( int i = 0; i < n; i++ ) {
			if ( held[i] ) D[i] = 0.0;
		}
	}
	return 0;
}

int KineticIntegrator::compute_dD_dC( double, double* C, double* J, double* dfdt ) {
	vmd->execute_dD_dC( positivePart( C ), J );
	int n = reagentCount();
	for ( int i = 0; i < n; i++ )
		dfdt[i] = 0.0;
	if ( held ) {
		for ( int i = 0; i < n; i++ ) {
			if ( !held[i] ) continue;
			for ( int j = 0; j < n; j++ )
				J[(size_t)j * n + i] = 0.0;
		}
	}
	return 0;
}

int KineticIntegrator::adapator_compute_D( double t, double* C, double* D, void* self ) {
	return ( (KineticIntegrator*)self )->compute_D( t, C, D );
}

int KineticIntegrator::adapator_compute_dD_dC( double t, double* C, double* J, double* dfdt, void* self ) {
	return ( (KineticIntegrator*)self )->compute_dD_dC( t, C, J, dfdt );
}

// =====================================================================
// SENSITIVITY PATH (dormant: nothing makes sensitivity code)
// =====================================================================

void KineticIntegrator::allocTraceG() {
	assert( vmh );
	traceG.clear();
	for ( int p = 0; p < vmh->pCount; p++ )
		traceG.add( new KineticTrace( reagentCount(), -1 ) );
}

void KineticIntegrator::integrateH( int p, double* G0, double* P, double tEnd ) {
	assert( vmh );
	assert( vmh->isCompiled() );
	sensParam = p;
	int n = reagentCount();
	assert( traceC.rows == n && traceC.cols > 0 );
	traceC.polyFit();
	vmh->regLoadP( P );
	assert( type == typeRosenbrock || !"Unsupported integator type" );
	assert( p >= 0 && p < traceG.count );

	delete integrator;
	integrator = nullptr;
	integrator = new ZIntegratorRosenbrockStifflyStable( n, G0, 0.0, tEnd, 1e-6, 1e-6, 0.001, 0,
	                                                     adapator_compute_H, adapator_compute_dH_dG, this );
	integrator->trialsLeft = &trialsLeft;
	std::vector<double> H( (size_t)n );
	while ( integrator->evolve() == zintegratorOK ) {
		compute_H( integrator->x, integrator->y, H.data() );
		traceG.items[p]->add( integrator->x, integrator->y, H.data() );
	}
}

int KineticIntegrator::compute_H( double t, double* G, double* H ) {
	workC.resize( (size_t)reagentCount() );
	traceC.getColSLERP( t, workC.data() );
	vmh->execute_H( sensParam, workC.data(), G, H );
	return 0;
}

int KineticIntegrator::compute_dH_dG( double t, double* G, double* dHdG, double* dHdt ) {
	int n = reagentCount();
	workC.resize( (size_t)n );
	workD.resize( (size_t)n );
	traceC.getColSLERP( t, workC.data() );
	vmd->execute_D( workC.data(), workD.data() );
	vmh->execute_dH_dG( sensParam, workC.data(), workD.data(), G, dHdG, dHdt );
	return 0;
}

int KineticIntegrator::adapator_compute_H( double t, double* G, double* H, void* self ) {
	return ( (KineticIntegrator*)self )->compute_H( t, G, H );
}

int KineticIntegrator::adapator_compute_dH_dG( double t, double* G, double* dHdG, double* dHdt, void* self ) {
	return ( (KineticIntegrator*)self )->compute_dH_dG( t, G, dHdG, dHdt );
}

// =====================================================================
// EXPERIMENT SIMULATION
// =====================================================================

double KineticExperiment::simulationDuration() {
	double total = 0.0;
	for ( int m = 0; m < mixstepCount; m++ )
		total += mixsteps[m].duration;
	return total;
}

namespace {

// What one simulation of an experiment reads, gathered once.
struct SimulationRun {
	KineticExperiment& e;      // the experiment simulated
	KineticSystem& s;          // its system
	KineticIntegrator& ki;     // the integration wrapper
	int index;                 // the experiment's index in the system's list
	int n;                     // reagents
	int nP;                    // P registers of the rate code
	int samples;               // points per mixing step; < 1: every accepted step
	int singleMolecule;        // "singleMolecule": rates may be switched off
	int dependType;            // the system's "rateDependType"
	ZMat fixedMatrix;          // reagents x mixing steps, 1 where a reagent is held fixed
	int anyFixed;              // some reagent is held fixed in some mixing step
	std::vector<double> P;     // the run's P vector (nP entries)
	std::vector<double> C0;    // the step's own initial concentrations
	std::vector<double> start; // the step's start concentrations
	std::string why;           // why the first step that failed ended early, or ""

	SimulationRun( KineticExperiment& e_, KineticIntegrator& ki_, int samples_ )
	    : e( e_ ), s( *e_.system ), ki( ki_ ), index( e_.getExperimentIndex() ), n( e_.reagentCount() ),
	      nP( ki_.vmd->pCount ), samples( samples_ ),
	      singleMolecule( e_.properties.getI( "singleMolecule", 0 ) ),
	      dependType( s.properties.getI( "rateDependType", -1 ) ),
	      anyFixed( e_.getReagentFixedMatrix( fixedMatrix, s.fixedReagentFlags ) ), C0( (size_t)n, 0.0 ),
	      start( (size_t)n, 0.0 ) {}
};

// C0 of mixing step m: the values of its initial-concentration records.
void stepInitialConcentrations( SimulationRun& r, int m ) {
	int count = 0;
	KineticParameterInfo* ic = r.s.paramGet( PI_INIT_COND, &count, r.index, m );
	assert( ic && count == r.n && "paramInfo" );
	for ( int i = 0; i < r.n; i++ )
		r.C0[(size_t)i] = ic[i].value;
}

// The rate constants of mixing step m into the run's P vector: the table's
// rate records, then the dependence in force and the single-molecule switches.
void stepRates( SimulationRun& r, int m ) {
	int count = 0;
	KineticParameterInfo* rates = r.s.paramGet( PI_REACTION_RATE, &count, -1, 0 );
	int R = r.s.reactionCount();
	assert( rates && count >= R && "paramInfo" );
	for ( int k = 0; k < R; k++ )
		r.P[(size_t)k] = rates[k].value;
	switch ( r.dependType ) {
	case KineticSystem::DT_VOLTAGE:
		r.s.updateVoltageDependentRates( r.index, m, r.P.data() );
		break;
	case KineticSystem::DT_TEMPERATURE:
		r.s.updateTemperatureDependentRates( r.index, m, r.P.data() );
		break;
	case KineticSystem::DT_SOLVENTCONC:
		r.s.updateConcentrationDependentRates( r.index, m, r.P.data() );
		break;
	default:
		break;
	}
	if ( !r.singleMolecule ) return;
	for ( int k = 0; k < R; k++ ) {
		if ( r.e.properties.has( kineticFormat( "singleMoleculeRate%d", k ).c_str() ) ) r.P[(size_t)k] = 0.0;
	}
}

// The start concentrations of mixing step m: its C0 for the first step;
// later, the state reached diluted by the step's dilution plus its C0, with
// purged reagents starting from their C0 alone.
void stepStart( SimulationRun& r, int m ) {
	if ( m == 0 || !r.ki.integrator ) {
		r.start = r.C0;
		return;
	}
	r.ki.getDilutedC( r.e.mixsteps[m].dilution, r.C0.data(), r.start.data() );
	for ( int i = 0; i < r.n; i++ ) {
		const char* name = r.s.reagents.items[i];
		if ( r.e.properties.has( kineticFormat( "purgeReagentMix%d%s", m, name ).c_str() ) )
			r.start[(size_t)i] = r.C0[(size_t)i];
	}
}

} // namespace

const char* kineticIntegrationFailure( int status ) {
	switch ( status ) {
	case zintegratorUnderflow:
		return "the step size became negligible";
	case zintegratorMaxSteps:
		return "the step budget ran out";
	case zintegratorBudgetSpent:
		return "the simulation's budget of trial steps is spent";
	default:
		return "the integration failed";
	}
}

namespace {

// Integrates mixing step m over [t0, t1]. A failed integration (no
// acceptable step, the step budget or the run's trial budget spent, or a
// throw from the linear solver) ends the step: the points stored so far
// stand, and one trace line gives the time reached and the reason. Returns
// 1 when the step reached its end.
int integrateStep( SimulationRun& r, int m, double t0, double t1 ) {
	std::vector<int> fixedColumn;
	if ( r.anyFixed ) {
		fixedColumn.resize( (size_t)r.n );
		for ( int i = 0; i < r.n; i++ )
			fixedColumn[(size_t)i] = r.fixedMatrix.getI( i, m );
	}
	int failed = 0;
	try {
		if ( r.samples >= 1 ) {
			r.ki.prepareD( r.start.data(), r.P.data(), t1, t0 );
			// Each point is aimed at its own time, t0 + k (t1 - t0) / (samples - 1),
			// so rounding does not pile up over the step and the last lands on t1.
			// An empty (clamped) interval keeps its start point alone; a failed
			// step ends the sampling (its point, as far as it got, is stored).
			for ( int k = 1; k < r.samples && t1 > t0; k++ ) {
				double target = k == r.samples - 1 ? t1 : t0 + ( t1 - t0 ) * k / ( r.samples - 1 );
				if ( r.ki.stepD( target - r.ki.integrator->x ) != zintegratorOK ) {
					failed = r.ki.integrator->status;
					break;
				}
			}
		} else {
			r.ki.integrateD( r.start.data(), r.P.data(), t1, t0, 0.0,
			                 r.anyFixed ? fixedColumn.data() : nullptr );
			failed = r.ki.integrator->status;
		}
	} catch ( ... ) {
		failed = -1;
	}
	if ( failed ) {
		trace( "simulate: experiment %d, mixing step %d ended at time %g before its end %g: %s; the points "
		       "so far stand\n",
		       r.e.id, m, r.ki.integrator ? r.ki.integrator->x : t0, t1,
		       kineticIntegrationFailure( failed ) );
		if ( r.why.empty() ) r.why = kineticIntegrationFailure( failed );
	}
	return !failed;
}

// Every integrated mixing step, in time order into ki.traceC. Returns 1
// when every step reached its end; once the run's trial budget is spent,
// the later steps are not integrated.
int integrateMixsteps( SimulationRun& r ) {
	KineticExperiment& e = r.e;
	int M = e.mixstepCount;
	int steps = M - ( e.properties.getI( "isEquilibrium", 0 ) ? 1 : 0 );
	double total = e.simulationDuration();
	double t0 = 0.0;
	int complete = 1;
	for ( int m = 0; m < steps; m++ ) {
		// A step without a positive duration runs to the experiment's end; one
		// whose duration is lost to rounding in the sum ends where it starts.
		const int timed = e.mixsteps[m].duration > 0.0;
		double end = t0 + e.mixsteps[m].duration;
		double t1 = timed ? end : total;
		const double lead = m < M - 1 ? e.mixstepLead( t0, t1 ) : 0.0;
		t1 -= lead;
		if ( t1 < t0 ) {
			trace(
			    "simulate: experiment %d, mixing step %d is shorter than its lead to the next; it keeps its "
			    "start point alone\n",
			    e.id, m );
			t1 = t0;
		}
		// A step before that kept its start point alone at the time this one
		// starts (its duration lost to rounding in the sum) would start this
		// step at a stored time: it starts one unit of rounding later instead,
		// so that the stored times still ascend.
		double from = t0;
		const KineticTrace& stored = r.ki.traceC;
		if ( m > 0 && stored.cols > 0 && !( from > stored.time[stored.cols - 1] ) ) {
			from = nextafter( stored.time[stored.cols - 1], INFINITY );
			if ( t1 < from ) t1 = from;
		}
		stepInitialConcentrations( r, m );
		stepRates( r, m );
		stepStart( r, m );
		if ( !integrateStep( r, m, from, t1 ) ) complete = 0;
		if ( r.ki.budgetSpent() ) {
			if ( m + 1 < steps )
				trace( "simulate: experiment %d stopped short: mixing steps %d to %d are not integrated\n",
				       e.id, m + 1, steps - 1 );
			break;
		}
		// The next step starts where this one ends as the durations add up
		// (the same sums that split the observables by step), its lead after
		// t1.
		t0 = timed ? end : t1 + lead;
	}
	return complete;
}

// The observables' P vectors, one per mixing step, stride apart: a copy of P whose
// condition registers (from step 1 on) hold that step's conditions.
std::vector<double> mixstepPVectors( KineticExperiment& e, double* P, int nP, int stride ) {
	KineticSystem& s = *e.system;
	int index = e.getExperimentIndex(), M = e.mixstepCount;
	std::vector<double> out( (size_t)stride * M );
	static const int conditionKinds[4] = { PI_VOLTAGE, PI_TEMPERATURE, PI_PRESSURE, PI_SOLVENTCONC };
	for ( int m = 0; m < M; m++ ) {
		double* v = out.data() + (size_t)stride * m;
		memcpy( v, P, sizeof( double ) * (size_t)stride );
		if ( m == 0 ) continue;
		for ( int k = 0; k < 4; k++ ) {
			KineticParameterInfo* c = s.paramGet( conditionKinds[k], nullptr, index, m );
			if ( c ) v[nP - 5 + k] = c->value;
		}
		v[nP - 1] = 1.0;
		int series = e.reagentIndexForSeries;
		if ( series >= 0 ) {
			int count = 0;
			KineticParameterInfo* ic = s.paramGet( PI_INIT_COND, &count, index, m );
			assert( ic && series < count && "paramInfo" );
			v[nP - 1] = ic[series].value;
		}
	}
	return out;
}

// A "[DERIV]" observable reads its time derivative.
void markDerivativeObservables( KineticExperiment& e ) {
	KineticTrace& oc = e.traceOC;
	for ( int i = 0; i < e.observableInstructions.count; i++ ) {
		const char* text = e.observableInstructions.items[i];
		if ( !text ) trace( "ERROR: observable instruction %d is NULL!\n", i );
		int derivative = text && !strncmp( text, "[DERIV]", 7 );
		if ( i >= oc.rows ) continue; // no observable trace was computed
		if ( derivative )
			oc.copyDerivsToData( i );
		else
			oc.properties.putS( kineticFormat( "row%d_derivative_only", i ).c_str(), nullptr );
	}
}

// Each mixing step's own observable trace, in time since its start.
void splitObservablesByMixstep( KineticExperiment& e ) {
	if ( e.mixstepCount == 1 ) {
		e.traceOC.polyFit();
		return;
	}
	double start = 0.0;
	for ( int m = 0; m < e.mixstepCount; m++ ) {
		double end = start + e.mixsteps[m].duration;
		double last = m == e.mixstepCount - 1 ? end + 1.0 : end; // the final point belongs to the last step
		e.mixsteps[m].traceOC.copyRange( e.traceOC, start, last );
		e.mixsteps[m].traceOC.polyFit();
		start = end;
	}
}

} // namespace

void KineticExperiment::simulate( KineticVMCodeD* vmd, double* P, int samples ) {
	assert( system && vmd );
	KineticSystem& s = *system;
	double tolerance = properties.getD( "integratorErrorTolerance", 0.0 );
	KineticIntegrator ki( KineticIntegrator::typeRosenbrock, vmd, tolerance, tolerance, nullptr );
	SimulationRun run( *this, ki, samples );
	run.P.assign( P, P + run.nP );

	// An endless experiment cannot reach its end: it stops short at once.
	double duration = simulationDuration();
	int endless = run.n > 0 && duration > 0.0 && !isfinite( duration );
	int integrable = run.n > 0 && duration > 0.0 && !endless;
	int complete = 1;
	std::string where; // where a run that stopped short ended
	if ( integrable ) {
		complete = integrateMixsteps( run );
		const KineticTrace& reached = ki.traceC;
		if ( !complete )
			where = kineticFormat( "at t = %g of %g", reached.cols > 0 ? reached.time[reached.cols - 1] : 0.0,
			                       duration );
	} else {
		trace( "simulate: experiment %d has %s; it is not integrated\n", id,
		       run.n <= 0 ? "no reagents"
		       : endless  ? "a total duration that is not finite"
		                  : "no positive total duration" );
		complete = !endless;
		if ( endless ) where = "at once: its duration is not finite";
	}

	{
		PMutexLock guard( tracesLock );
		traceC.stealOwnershipFrom( ki.traceC );
		traceG.clear();
		for ( int i = 0; i < ki.traceG.count; i++ )
			traceG.add( ki.traceG.items[i] );
		for ( int i = 0; i < ki.traceG.count; i++ )
			ki.traceG.items[i] = nullptr;
		ki.traceG.clear();

		if ( !integrable ) {
			traceOC.clear();
			for ( int m = 0; m < MAX_MIX_STEPS; m++ )
				mixsteps[m].traceOC.clear();
		} else {
			traceC.polyFit();
			if ( mixstepCount == 1 )
				computeOC( P );
			else {
				int stride = s.getPLength();
				std::vector<double> vectors = mixstepPVectors( *this, P, run.nP, stride );
				computeOCMixsteps( vectors.data(), stride );
			}
			markDerivativeObservables( *this );
			if ( properties.getI( "Vek_fitUseSLERP", 1 ) ) splitObservablesByMixstep( *this );
		}
	}

	if ( !complete )
		s.simulationStoppedShortMark( this, where.c_str(), run.why.empty() ? nullptr : run.why.c_str() );
	s.simulationStatusEnd( this );
}
