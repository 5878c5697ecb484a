// vek_exp_titration: equilibrium (titration) and pulse-chase simulation of
// the plugin's experiments, and the titration profile.
//
// Both kinds are series of a master, which holds the settings and receives
// the result curve in its traceOC, and a slave, whose last mixing step is
// the titration or chase step. The engine's driver calls the hooks for each
// queued experiment on the simulating worker, under the system's
// simulationLock; the master comes first in the list, so the slave reads
// the master's fresh time course.
//
// Invariants kept here:
// - Every change of an experiment's traceC, traceOC and extra traces is made
//   under that experiment's tracesLock; the master's traceOC (re-initialised,
//   appended to, values replaced) under the master's tracesLock. Never two
//   trace locks at once, never a trace lock and the status lock together.
// - A slave run ends both statuses at simulated under the system's
//   statusLock, unless the slave was made dirty meanwhile (then neither
//   changes) or the master was (it stays dirty or queued). A run that cannot
//   go on (counts that do not match, a titration step that is not the series
//   step, a missing master) says so in the trace log and ends the same way.
// - The temporary vectors and the integrator belong to one run, and the
//   integrator's allowance of trial steps bounds the whole run's cost: a
//   run that spends it stops at the point under way, which is left out,
//   says so in the trace log and leaves the slave marked stopped short
//   (with how many points were done). So does a run whose point's
//   integration ends before the end of its step: an equilibrium that was
//   not reached is no point of the curve.
//
// Sections: profile | common set-up | titration | pulse-chase.
#include "vek_exp.h"

#include "kineticbase_sim.h"
#include "kineticbase_util.h"
#include "kineticbase_vm.h"
#include "zintegrator.h"
#include "zmat.h"
#include "ztime.h"
#include "ztrace.h"

#include <algorithm>
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// =====================================================================
// PROFILE
// =====================================================================

int titrationProfileRead( FILE* file, KineticTrace& out ) {
	out.clear();
	std::vector<std::pair<double, double>> pairs;
	double t = 0.0, v = 0.0;
	while ( fscanf( file, "%lf %lf", &t, &v ) == 2 ) {
		if ( !isfinite( t ) || !isfinite( v ) ) break; // a pair that is no pair of numbers ends the profile
		if ( (int)pairs.size() >= TITRATION_PROFILE_MAX_PAIRS ) {
			trace( "titration profile: more than %d pairs; the rest is ignored\n",
			       TITRATION_PROFILE_MAX_PAIRS );
			break;
		}
		pairs.push_back( std::make_pair( t, v ) );
	}
	if ( pairs.empty() ) return 0;
	// Readers search the profile by time, so it is kept in time order.
	std::stable_sort( pairs.begin(), pairs.end(),
	                  []( const std::pair<double, double>& a, const std::pair<double, double>& b ) {
		                  return a.first < b.first;
	                  } );
	double t0 = pairs.front().first, t1 = pairs.back().first;
	double v0 = pairs[0].second, v1 = pairs[0].second;
	for ( const auto& p : pairs ) {
		v0 = std::min( v0, p.second );
		v1 = std::max( v1, p.second );
	}
	double tRange = t1 - t0, vRange = v1 - v0;
	if ( !( tRange > 0.0 ) || !( vRange > 0.0 ) || !isfinite( tRange ) || !isfinite( vRange ) ) {
		trace( "titration profile: the times or the values span no range; the profile is empty\n" );
		return 0;
	}
	out.init( 1, (int)pairs.size(), 0, 0 );
	for ( const auto& p : pairs ) {
		double value = ( p.second - v0 ) / vRange;
		out.add( ( p.first - t0 ) / tRange, &value );
	}
	out.properties.putS( "name", "TP" );
	return (int)pairs.size();
}

int DravonExperiment::loadTitrationProfile( char* path ) {
	if ( !path ) return 0;
	// Only a regular file is read: a FIFO or a device could block the load.
	// The check is made on the opened descriptor, so the file read is the one
	// checked.
	int fd = open( path, O_RDONLY | O_NONBLOCK | O_CLOEXEC );
	if ( fd < 0 ) {
		trace( "titration profile: cannot open %s\n", path );
		return 0;
	}
	struct stat st;
	if ( fstat( fd, &st ) != 0 || !S_ISREG( st.st_mode ) ) {
		trace( "titration profile: %s is not a regular file\n", path );
		close( fd );
		return 0;
	}
	FILE* file = fdopen( fd, "r" );
	if ( !file ) {
		close( fd );
		return 0;
	}
	KineticTrace profile;
	titrationProfileRead( file, profile );
	fclose( file );

	std::string name = kineticTableText( properties, "name", "Experiment " );
	std::string tail = name.size() > 11 ? name.substr( 11 ) : std::string();
	std::string when = zTimeGetLocalTimeString();
	while ( !when.empty() && ( when.back() == '\n' || when.back() == '\r' ) )
		when.pop_back();

	titrationTrace.stealOwnershipFrom( profile );
	titrationTrace.properties.putS( "name", "TP" );
	titrationTrace.properties.putS( "source", path );
	titrationTrace.properties.putS( "optime", ( "Exp" + tail + " " + when ).c_str() );
	return 1;
}

double DravonExperiment::getTitrationProfileLERP( double a, double b, double x ) {
	return titrationTrace.getElemLERP( ( x - a ) / ( b - a ), 0 ) * ( b - a ) + a;
}

// =====================================================================
// COMMON SET-UP
// =====================================================================

namespace {

// What one slave run reads, gathered once.
struct SlaveRun {
	DravonExperiment& e;      // the slave
	KineticSystem& s;         // its system
	DravonExperiment* master; // its master
	int reagents;             // species of the mechanism
	int n;                    // the slave's mixing steps; n - 1 is the titration or chase step
	double start, end;        // the step's interval (the master's)
	double dilution;          // the step's dilution (the master's)
	std::vector<double> K;    // the rate code's P registers: the rate constants, then zeros
	std::vector<double> IC;   // the slave's initial concentrations of step n - 1
	KineticIntegrator ki;     // the run's integrator

	SlaveRun( DravonExperiment& slave, KineticVMCodeD* code )
	    : e( slave ), s( *slave.system ), master( nullptr ), reagents( slave.reagentCount() ),
	      n( slave.mixstepCount ), start( 0.0 ), end( 0.0 ), dilution( 1.0 ),
	      ki( KineticIntegrator::typeRosenbrock, code, tolerance( slave ), tolerance( slave ), nullptr ) {}

	static double tolerance( KineticExperiment& e ) {
		double tol = e.properties.getD( "integratorErrorTolerance", 1e-8 );
		return std::min( 1e-4, 1000.0 * tol );
	}
};

// Ends a slave run: under the status lock, a slave still simulating and its
// master become simulated; a dirty or queued master keeps its status.
void endSlaveRun( KineticExperiment& e, KineticExperiment* master ) {
	PMutexLock guard( e.system->statusLock );
	if ( e.simulationStatus != KSS_SIMULATING ) return;
	e.simulationStatus = KSS_SIMULATED;
	if ( master && master->simulationStatus != KSS_DIRTY && master->simulationStatus != KSS_QUEUED )
		master->simulationStatus = KSS_SIMULATED;
}

// 1 when point `done` of `total` did not reach the end of its step (its
// integration failed: `reached` 0) or the run's trial budget ran out during
// it: the run stops there (that point is not used), says so in the trace
// log and marks the slave stopped short.
int slaveRunStoppedShort( SlaveRun& r, int reached, const char* kind, int done, int total,
                          const char* what ) {
	const int spent = r.ki.budgetSpent();
	if ( reached && !spent ) return 0;
	if ( spent )
		trace(
		    "%s: experiment %d stopped short after %d of %d %s: the simulation's budget of %lld trial steps "
		    "is spent\n",
		    kind, r.e.id, done, total, what, r.s.simulationTrialBudget );
	else
		trace( "%s: experiment %d stopped short after %d of %d %s: the integration of the next one did not "
		       "reach the end of its step\n",
		       kind, r.e.id, done, total, what );
	const int status = spent ? zintegratorBudgetSpent : r.ki.integrator ? r.ki.integrator->status : -1;
	r.s.simulationStoppedShortMark( &r.e, kineticFormat( "after %d of %d %s", done, total, what ).c_str(),
	                                kineticIntegrationFailure( status ) );
	return 1;
}

// Values of a parameter kind as a vector (empty when the table has none).
std::vector<double> paramVector( KineticSystem& s, int type, int experiment, int mixstep ) {
	int count = 0;
	if ( !s.paramGet( type, &count, experiment, mixstep ) || count <= 0 ) return std::vector<double>();
	double* values = s.paramGetVector( type, &count, experiment, mixstep );
	std::vector<double> out( values, values + count );
	delete[] values;
	return out;
}

// The set-up shared by the titration and the chase. 1 when the run can go
// on; 0 after a trace line naming what is wrong.
int slaveRunSetUp( SlaveRun& r, const char* kind ) {
	KineticExperiment* m = r.s.getExperimentById( r.e.slaveToExperimentId );
	r.master = static_cast<DravonExperiment*>( m );
	if ( !r.master ) {
		trace( "%s: experiment %d has no master (id %d); nothing is simulated\n", kind, r.e.id,
		       r.e.slaveToExperimentId );
		return 0;
	}
	if ( r.n < 1 || r.n > r.master->mixstepCount ) {
		trace( "%s: experiment %d has %d mixing steps, its master %d; nothing is simulated\n", kind, r.e.id,
		       r.n, r.master->mixstepCount );
		return 0;
	}
	r.master->mixstepInfo( r.n - 1, r.start, r.end, r.dilution );

	KineticVMCodeD* code = r.ki.vmd;
	int R = r.s.reactionCount();
	r.K.assign( (size_t)std::max( code->pCount, R ), 0.0 );
	std::vector<double> rates = paramVector( r.s, PI_REACTION_RATE, -1, 0 );
	for ( int k = 0; k < R && k < (int)rates.size(); k++ )
		r.K[(size_t)k] = rates[(size_t)k];
	r.IC = paramVector( r.s, PI_INIT_COND, r.e.getExperimentIndex(), r.n - 1 );
	if ( r.reagents < 1 || (int)r.IC.size() != r.reagents || code->reagentCount != r.reagents ) {
		trace( "%s: experiment %d has %d initial concentrations for %d reagents; nothing is simulated\n",
		       kind, r.e.id, (int)r.IC.size(), r.reagents );
		return 0;
	}
	return 1;
}

// Integrates the titration or chase step from Y into the slave's traces:
// adaptively with the fixed reagents held, else as one step of the whole
// span; then traceC, the extra traces and traceOC are replaced under the
// slave's tracesLock. Returns 1 when the integration reached the step's end.
int integrateStepInto( SlaveRun& r, std::vector<double>& Y, int* fixed, double* params ) {
	r.ki.traceC.init( r.reagents, 0, 0, 0 );
	int reached = 0;
	try {
		if ( fixed ) {
			// It ends with 1 either way; the stepper's status says whether early.
			r.ki.integrateD( Y.data(), r.K.data(), r.end, r.start, 0.0, fixed );
			reached = r.ki.integrator->status == zintegratorOK;
		} else {
			r.ki.prepareD( Y.data(), r.K.data(), r.end, r.start );
			reached = r.ki.stepD( r.end - r.start ) == zintegratorOK;
		}
	} catch ( ... ) {
		trace( "simulate: experiment %d: the integration of the last mixing step failed; the points so far "
		       "stand\n",
		       r.e.id );
	}
	PMutexLock guard( r.e.tracesLock );
	r.e.traceC.stealOwnershipFrom( r.ki.traceC );
	r.e.traceG.clear();
	for ( int i = 0; i < r.ki.traceG.count; i++ ) {
		r.e.traceG.add( r.ki.traceG.items[i] );
		r.ki.traceG.items[i] = nullptr;
	}
	r.ki.traceG.clear();
	r.e.traceC.polyFit();
	r.e.computeOC( params );
	return reached;
}

} // namespace

// =====================================================================
// TITRATION
// =====================================================================

namespace {

// The titrant values of a titration, from the master's keys.
struct TitrationGrid {
	int N;       // points; 0 = none
	double x0;   // first swept value
	double x1;   // last swept value
	double step; // signed spacing
	double hi;   // max(x0, x1): the sweep is clamped to it
	int exp;     // "eqStepsExp": the swept value is a log10

	// The grid of the master's keys; pH sweeps run backwards.
	TitrationGrid( ZHashTable& keys, int isPH, int experimentId )
	    : N( 0 ), x0( 0 ), x1( 0 ), step( 0 ), hi( 0 ) {
		int steps = keys.getI( "eqSteps", 0 );
		exp = keys.getI( "eqStepsExp", 0 );
		double a = keys.getD( "eqStart", 0.0 ), b = keys.getD( "eqEnd", 0.0 );
		double count = 0.0;
		if ( steps != 0 ) {
			count = steps > 1 ? steps : 2;
			if ( exp ) {
				a = log10( a );
				b = log10( b );
			}
			step = ( b - a ) / ( count - 1 );
		} else {
			step = keys.getD( "eqStep", 0.0 );
			if ( step == 0.0 || !isfinite( step ) ) return;
			count = ceil( ( b - a ) / step ) + 1;
		}
		if ( !isfinite( count ) || !isfinite( step ) || count <= 0 ) return;
		if ( count > 1e6 ) {
			trace( "titration: experiment %d asks for %.0f points (more than 1e6); none is computed\n",
			       experimentId, count );
			return;
		}
		N = (int)count;
		x0 = isPH ? b : a;
		x1 = isPH ? a : b;
		if ( isPH ) step = -step;
		hi = std::max( x0, x1 );
	}
};

} // namespace

void DravonExperiment::simulateEquilibriumDravon( KineticVMCodeD* code, double* params ) {
	if ( slaveToExperimentId < 0 ) {
		// The master's own time course: every step but the titration step
		// (the engine leaves it out); a one-step master waits for its slave.
		if ( mixstepCount >= 2 ) simulate( code, params, -1 );
		return;
	}
	if ( observableCount() == 0 ) return;

	SlaveRun r( *this, code );
	if ( !slaveRunSetUp( r, "titration" ) ) {
		endSlaveRun( *this, r.master );
		return;
	}
	DravonExperiment& master = *r.master;
	int titrationMixstep = r.n - 1;
	int titrant = reagentIndexForSeries;

	// State at the start of the titration step: the master's last point.
	std::vector<double> M;
	if ( titrationMixstep > 0 ) {
		PMutexLock guard( master.tracesLock );
		if ( master.traceC.rows == r.reagents && master.traceC.cols > 0 ) {
			const double* last = master.traceC.getLastColPtr();
			M.assign( last, last + r.reagents );
		}
	}
	if ( titrationMixstep > 0 && M.empty() ) {
		trace(
		    "titration: experiment %d: the master's concentrations do not match the %d reagents; nothing is "
		    "simulated\n",
		    id, r.reagents );
		endSlaveRun( *this, &master );
		return;
	}
	if ( titrant < 0 || titrant >= r.reagents ) {
		trace( "titration: experiment %d has no titrant (reagent %d); nothing is simulated\n", id, titrant );
		endSlaveRun( *this, &master );
		return;
	}

	ZMat fixedMatrix;
	std::vector<int> fixedColumn;
	if ( getReagentFixedMatrix( fixedMatrix, system->fixedReagentFlags ) ) {
		fixedColumn.resize( (size_t)r.reagents );
		for ( int k = 0; k < r.reagents; k++ )
			fixedColumn[(size_t)k] = fixedMatrix.getI( k, titrationMixstep );
	}
	int* fixed = fixedColumn.empty() ? nullptr : fixedColumn.data();

	int isPH = !strcmp( system->reagents.items[titrant], "pH" );
	TitrationGrid grid( master.properties, isPH, id );
	double range = grid.x1 - grid.x0;
	int useProfile = master.titrationTrace.cols > 0 && master.properties.getI( "useTitrationProfile", 0 );
	if ( useProfile && !( range != 0.0 && isfinite( range ) ) ) {
		trace( "titration: experiment %d: the titrant range is empty; the profile is not applied\n", id );
		useProfile = 0;
	}
	int incremental = master.properties.getI( "incrementalTitration", 0 );
	int rows = observableCount();

	if ( grid.N > 0 && titrationMixstep != mixstepIndexForSeries ) {
		trace( "titration: experiment %d: the titration step %d is not the series step %d; nothing is "
		       "simulated\n",
		       id, titrationMixstep, mixstepIndexForSeries );
		endSlaveRun( *this, &master );
		return;
	}

	{
		PMutexLock guard( master.tracesLock );
		// A one-step titration owns the master's curve; after a time course
		// the points follow it (a curve of other rows starts afresh).
		if ( titrationMixstep == 0 || master.traceOC.rows != rows ) master.traceOC.init( rows, grid.N, 0, 0 );
	}

	std::vector<double> Y( (size_t)r.reagents );
	std::vector<double> point( (size_t)rows );
	double prev = 0.0;
	for ( int i = 0; i < grid.N; i++ ) {
		double x = std::min( grid.x0 + i * grid.step, grid.hi );
		if ( useProfile ) x = master.getTitrationProfileLERP( grid.x0, grid.x1, x );
		double value = grid.exp ? pow( 10.0, x ) : x;
		r.IC[(size_t)titrant] = value;

		if ( titrationMixstep == 0 )
			Y = r.IC;
		else if ( i == 0 || !incremental ) {
			for ( int k = 0; k < r.reagents; k++ )
				Y[(size_t)k] = M[(size_t)k] * r.dilution + r.IC[(size_t)k];
		} else {
			// The previous point's equilibrium with the increment added (this
			// thread alone writes this experiment's traces).
			const double* last = traceC.getLastColPtr();
			Y.assign( last, last + r.reagents );
			Y[(size_t)titrant] += value - prev;
		}

		const int reached = integrateStepInto( r, Y, fixed, params );
		if ( slaveRunStoppedShort( r, reached, "titration", i, grid.N, "points" ) ) break;

		double abscissa = isPH ? -log10( value / 1e6 ) : value;
		{
			PMutexLock guard( tracesLock );
			if ( traceOC.cols > 0 && traceOC.rows == rows ) {
				const double* last = traceOC.getLastColPtr();
				point.assign( last, last + rows );
			} else
				std::fill( point.begin(), point.end(), 0.0 );
		}
		{
			PMutexLock guard( master.tracesLock );
			master.traceOC.add( abscissa + r.start, point.data() );
		}
		prev = value;
	}
	endSlaveRun( *this, &master );
}

int titrationFirstColumn( KineticExperiment& master ) {
	if ( master.mixstepCount < 2 ) return 0;
	return std::min( master.traceC.cols, master.traceOC.cols );
}

std::string titrationAxisTitle( KineticExperiment& experiment ) {
	KineticExperiment* master = experiment.getSeriesMaster();
	if ( !master->properties.getI( "isEquilibrium", 0 ) || !master->system ) return "";
	// The titrant is the series reagent of the member that titrates.
	ZTLVec<KineticExperiment*> series;
	master->getSeries( series, 1 );
	KineticSystem& s = *master->system;
	for ( int i = 1; i < series.count; i++ ) {
		int titrant = series.items[i]->reagentIndexForSeries;
		if ( titrant < 0 || titrant >= s.reagents.count || !s.reagents.items[titrant] ) continue;
		std::string name = s.reagents.items[titrant];
		return name == "pH" ? name : "Conc(" + name + ")";
	}
	return "";
}

// =====================================================================
// PULSE-CHASE
// =====================================================================

// The chase observables of a pulse-chase master: its rows whose expression
// begins with '>'.
static std::vector<int> chaseObservables( KineticExperiment& master ) {
	std::vector<int> rows;
	for ( int b = 0; b < master.observableInstructions.count; b++ ) {
		const char* text = master.observableInstructions.items[b];
		if ( text && text[0] == '>' ) rows.push_back( b );
	}
	return rows;
}

void DravonExperiment::simulatePulseChaseDravon( KineticVMCodeD* code, double* params ) {
	if ( slaveToExperimentId < 0 ) {
		simulate( code, params, -1 );
		// The slave replaces the chase observables point by point, so their
		// derivatives and pieces no longer hold: they read linearly until
		// the slave has chased every pulse time and fitted them anew. The
		// time course and the other observables keep theirs.
		PMutexLock guard( tracesLock );
		for ( int b : chaseObservables( *this ) )
			if ( b < traceOC.rows ) traceOC.unfitRow( b );
		return;
	}
	if ( observableCount() == 0 ) return;

	SlaveRun r( *this, code );
	if ( !slaveRunSetUp( r, "pulse-chase" ) ) {
		endSlaveRun( *this, r.master );
		return;
	}
	DravonExperiment& master = *r.master;

	// The master's time course, read once (only this worker writes it).
	int points = 0, masterRows = 0;
	std::vector<double> times, concentrations;
	{
		PMutexLock guard( master.tracesLock );
		masterRows = master.traceOC.rows;
		if ( master.traceC.rows == r.reagents ) points = std::min( master.traceC.cols, master.traceOC.cols );
		for ( int j = 0; j < points && master.traceC.time[j] < r.start; j++ ) {
			times.push_back( master.traceC.time[j] );
			const double* c = master.traceC.getColPtr( j );
			concentrations.insert( concentrations.end(), c, c + r.reagents );
		}
	}

	std::vector<int> chased;
	for ( int b : chaseObservables( master ) )
		if ( b < masterRows ) chased.push_back( b );

	std::vector<double> Y( (size_t)r.reagents ), last;
	int pulses = (int)times.size(), stopped = 0;
	for ( int j = 0; j < pulses && masterRows > 0; j++ ) {
		for ( int k = 0; k < r.reagents; k++ )
			Y[(size_t)k] = concentrations[(size_t)j * r.reagents + k] * r.dilution + r.IC[(size_t)k];
		const int reached = integrateStepInto( r, Y, nullptr, params );
		if ( ( stopped = slaveRunStoppedShort( r, reached, "pulse-chase", j, pulses, "chases" ) ) ) break;
		{
			PMutexLock guard( tracesLock );
			last.clear();
			if ( traceOC.cols > 0 )
				last.assign( traceOC.getLastColPtr(), traceOC.getLastColPtr() + traceOC.rows );
		}
		PMutexLock guard( master.tracesLock );
		for ( int b : chased ) {
			if ( b < (int)last.size() && j < master.traceOC.cols )
				master.traceOC.set( j, b, last[(size_t)b] );
		}
	}
	// After the chase begins the chase observables stay at the last chase
	// (of a run that got there).
	if ( pulses > 0 && !last.empty() && !stopped ) {
		PMutexLock guard( master.tracesLock );
		for ( int j = pulses; j < master.traceOC.cols; j++ ) {
			for ( int b : chased ) {
				if ( b < (int)last.size() ) master.traceOC.set( j, b, last[(size_t)b] );
			}
		}
	}
	// A run that chased every pulse time gives the chase observables slopes
	// from their chased values (flat after the last) and fits the master's
	// observables anew, all its steps together as they are read, so that
	// they read smoothly between the points; one stopped short leaves them
	// linear.
	if ( !stopped && master.properties.getI( "Vek_fitUseSLERP", 1 ) ) {
		PMutexLock guard( master.tracesLock );
		KineticTrace& oc = master.traceOC;
		if ( oc.derivs && oc.rows == masterRows && pulses <= oc.cols ) {
			if ( pulses > 0 && !last.empty() ) {
				for ( int b : chased ) {
					oc.derivsFromValues( b, 0, pulses );
					for ( int j = pulses; j < oc.cols; j++ )
						oc.getDerivColPtr( j )[b] = 0.0;
				}
			}
			oc.polyFit();
		}
	}
	endSlaveRun( *this, &master );
}
