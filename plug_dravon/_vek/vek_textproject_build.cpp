// vek_textproject_build: the scratch records of the text project reader and
// the building of a system from them.
//
// Sections: records | building.
#include "vek_exp.h"
#include "vek_textproject.h"

#include "ztrace.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

// ---------------------------------------------------------------- records

void VekModel::clear() {
	// Empties every table of the mechanism so that the same model can be read again from a new
	// text.
	stepMatrix.clear();
	forwardRates.clear();
	reverseRates.clear();
	groups.clear( -1, 1 );
	species.clear( -1, 1 );
	properties.clear( -1, 1 );
}

VekExperiment::VekExperiment( VekModel& m )
    : model( &m ), mixstepCount( 0 ), mixstepDomain( -1 ), obsConstCount( 0 ), obsConstIndexByName( 64 ),
      observableCount( 0 ), seriesSpecies( -1 ), seriesMixstep( 0 ), properties( 64 ) {
	// The concentration table is made only when species are already known; a record opened before
	// the mechanism holds no rows, and the building step later reads such missing rows as 0.
	if ( m.speciesCount() > 0 ) initialConcentrations.alloc( m.speciesCount(), VEK_MAX_MIXSTEPS, zmatF32 );
	for ( int i = 0; i < VEK_MAX_MIXSTEPS; i++ )
		durations[i] = dilutions[i] = 0.0f;
	// Constants start at value 1 and unfitted, the same defaults addObsConstant gives to a new
	// one.
	for ( int i = 0; i < VEK_MAX_OBS_CONSTANTS; i++ ) {
		obsConstValues[i] = 1.0f;
		obsConstFit[i] = 0;
	}
	// A zero code marks a free slot: addRPNCode fills each expression from slot 0 onwards up to
	// the first zero, so every code it writes must be nonzero.
	memset( observableCode, 0, sizeof( observableCode ) );
	for ( auto& d : data )
		d = nullptr;
}

VekExperiment::~VekExperiment() {
	for ( auto& d : data ) {
		delete d;
		d = nullptr;
	}
}

// Names are not checked for duplicates here; addRPNCode looks a name up in obsConstIndexByName
// before adding it.
int VekExperiment::addObsConstant( const char* name ) {
	if ( obsConstCount >= VEK_MAX_OBS_CONSTANTS ) return -1;
	int c = obsConstCount++;
	obsConstNames[c] = name;
	obsConstValues[c] = 1.0f;
	obsConstFit[c] = 0;
	obsConstIndexByName.putI( name, c );
	return c;
}

// Codes are -1..-4 for the operators "+", "*", "-" and "/", s+1 for species s, and -5-c for
// constant c, so none of them is 0. For example, "-" gives -3, species 0 gives 1 and constant 0
// gives -5. An observable index out of range writes nothing and returns 0.
int VekExperiment::addRPNCode( VekModel& m, int observable, const char* token ) {
	if ( observable < 0 || observable >= VEK_MAX_OBSERVABLES ) return 0;
	int* code = observableCode[observable];
	int slot = 0;
	while ( slot < VEK_MAX_RPN_TOKENS && code[slot] != 0 )
		slot++;
	if ( slot >= VEK_MAX_RPN_TOKENS ) return -2;
	static const char ops[] = "+*-/";
	// Only a one-character token can be an operator; "+-" falls through to the species and
	// constant lookups.
	if ( token[0] && !token[1] && strchr( ops, token[0] ) ) {
		code[slot] = -1 - (int)( strchr( ops, token[0] ) - ops );
		return 1;
	}
	int s = m.speciesIndex( token );
	if ( s >= 0 ) {
		code[slot] = s + 1;
		return -1;
	}
	// A token that is neither a species nor begins with a letter, such as "3" or "(", writes no
	// code and returns 0.
	if ( !( ( token[0] >= 'A' && token[0] <= 'Z' ) || ( token[0] >= 'a' && token[0] <= 'z' ) ) ) return 0;
	int c = obsConstIndexByName.getI( token, -1 );
	if ( c < 0 ) c = addObsConstant( token );
	if ( c < 0 ) return -2;
	code[slot] = -5 - c;
	return -1;
}

// The model pointer is shared, not duplicated. This record's own series and data are left alone
// unless withSeries or withData is set.
void VekExperiment::copy( VekExperiment& from, int withSeries, int withData, int withFit ) {
	(void)withFit; // the records carry no fit state
	model = from.model;
	initialConcentrations.copy( from.initialConcentrations );
	mixstepCount = from.mixstepCount;
	for ( int i = 0; i < VEK_MAX_MIXSTEPS; i++ ) {
		durations[i] = from.durations[i];
		dilutions[i] = from.dilutions[i];
	}
	mixstepDomain = from.mixstepDomain;
	obsConstCount = from.obsConstCount;
	// The table is cleared before the copy so that names from an earlier copy cannot stay behind.
	obsConstIndexByName.clear( -1, 1 );
	obsConstIndexByName.copyFrom( from.obsConstIndexByName );
	for ( int i = 0; i < VEK_MAX_OBS_CONSTANTS; i++ ) {
		obsConstNames[i] = from.obsConstNames[i];
		obsConstValues[i] = from.obsConstValues[i];
		obsConstFit[i] = from.obsConstFit[i];
	}
	observableCount = from.observableCount;
	memcpy( observableCode, from.observableCode, sizeof( observableCode ) );
	seriesSpecies = from.seriesSpecies;
	seriesMixstep = from.seriesMixstep;
	properties.clear( -1, 1 );
	properties.copyFrom( from.properties );
	if ( withSeries ) {
		clearSeriesExperiments();
		for ( int i = 0; i < from.series.count; i++ ) {
			VekExperiment* s = new VekExperiment( *from.model );
			s->copy( *from.series.items[i], 0, withData, withFit );
			series.add( s );
		}
	}
	if ( withData ) {
		for ( int o = 0; o < VEK_MAX_OBSERVABLES; o++ ) {
			delete data[o];
			data[o] = nullptr;
			if ( from.data[o] ) {
				data[o] = new VekDataRecord;
				data[o]->name = from.data[o]->name;
				data[o]->points.copy( from.data[o]->points );
			}
		}
	}
}

// The member is a snapshot of the master at this moment. Later changes to the master reach it only
// through updateSeriesExperimentsFromMaster.
VekExperiment* VekExperiment::addSeriesExperiment() {
	VekExperiment* s = new VekExperiment( *model );
	s->copy( *this, 0, 0, 0 );
	series.add( s );
	return s;
}

void VekExperiment::clearSeriesExperiments() {
	series.clear();
}

void VekExperiment::updateSeriesExperimentsFromMaster() {
	if ( seriesSpecies < 0 || series.count == 0 ) return;
	// seriesSpecies is known to be at least 0 here, so only the upper bounds and the mixing step
	// need checking.
	int inRange = seriesSpecies < initialConcentrations.rows && seriesMixstep >= 0 &&
	              seriesMixstep < initialConcentrations.cols;
	for ( int i = 0; i < series.count; i++ ) {
		VekExperiment* s = series.items[i];
		// The member's own value is read before copy overwrites it. With seriesSpecies 1 and
		// seriesMixstep 0, the member takes everything from the master except its own entry at
		// [1][0].
		float own = inRange ? s->initialConcentrations.getF( seriesSpecies, seriesMixstep ) : 0.0f;
		s->copy( *this, 0, 0, 0 );
		if ( inRange ) s->initialConcentrations.putF( seriesSpecies, seriesMixstep, own );
	}
}

void VekExperiment::dump() {
	printf( "\n\n%s (series %d): %lX  (numsteps=%d)\n", properties.getS( "name", "" ), series.count,
	        (unsigned long)(size_t)this, mixstepCount );
	for ( int o = 0; o < observableCount; o++ ) {
		char key[32];
		snprintf( key, sizeof( key ), "obs%d-expr", o );
		const char* rpn = properties.getS( key, "" );
		printf( "  RPN: %s\n  INF:  %s\n", rpn, rpn );
		VekDataRecord* d = data[o];
		if ( d && d->points.cols > 0 ) {
			// Scans the time row 0 and the value row 1 to print the range of each.
			float t0 = d->points.getF( 0, 0 ), t1 = t0, v0 = d->points.getF( 1, 0 ), v1 = v0;
			for ( int i = 0; i < d->points.cols; i++ ) {
				t0 = fminf( t0, d->points.getF( 0, i ) );
				t1 = fmaxf( t1, d->points.getF( 0, i ) );
				v0 = fminf( v0, d->points.getF( 1, i ) );
				v1 = fmaxf( v1, d->points.getF( 1, i ) );
			}
			printf( "  dat: %d steps, time[%g,%g] data[%g,%g]\n", d->points.cols, t0, t1, v0, v1 );
		} else {
			printf( "  dat: (no expRefData found)\n" );
		}
	}
}

// ---------------------------------------------------------------- building

KineticSystem* newScratchSystemLike( KineticSystem& like ) {
	// The scratch system takes the class of like, so the trial build goes through the same
	// overrides as the real one.
	if ( dynamic_cast<DravonSystem*>( &like ) ) return new DravonSystem();
	return new KineticSystem();
}

static int refuse( const char* fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
static int refuse( const char* fmt, ... ) {
	char msg[768];
	va_list args;
	va_start( args, fmt );
	vsnprintf( msg, sizeof( msg ), fmt, args );
	va_end( args );
	snprintf( parseErrorStr, sizeof( parseErrorStr ), "Error on line %d: %s", 0, msg );
	return 0;
}

// The records the system's own reading of the reaction text must agree
// with, and what the engine cannot hold, checked before anything is built.
static int recordsFit( KineticSystem& system, VekModel& model, ZTLVec<VekExperiment*>& experiments ) {
	// The system counts the forward and reverse directions as separate reactions. With 3 steps it
	// must report 6 reactions.
	if ( system.reagentCount() != model.speciesCount() || system.reactionCount() != 2 * model.stepCount() )
		return refuse( "the mechanism reads as %d species and %d steps, not %d and %d", system.reagentCount(),
		               system.reactionCount() / 2, model.speciesCount(), model.stepCount() );
	for ( int i = 0; i < system.reagentCount(); i++ ) {
		// Initial concentrations are indexed by the model's species index but written per system
		// reagent, so the two orders must be identical.
		if ( model.speciesIndex( system.reagents.items[i] ) != i )
			return refuse( "species %s is numbered differently by the mechanism", system.reagents.items[i] );
	}
	for ( int k = 0; k < experiments.count; k++ ) {
		VekExperiment* e = experiments.items[k];
		// A record without mixing steps counts as one step; a domain of -1 means the whole
		// experiment.
		int steps = e->mixstepCount > 0 ? e->mixstepCount : 1;
		if ( e->mixstepDomain < -1 || e->mixstepDomain >= steps )
			return refuse( "mixing-step domain %d outside the %d mixing steps of experiment '%s'",
			               e->mixstepDomain, steps, e->properties.getS( "name", "" ) );
		if ( e->series.count > 0 && ( e->seriesSpecies < 0 || e->seriesMixstep >= steps ) )
			return refuse( "the series of experiment '%s' has no mixing step",
			               e->properties.getS( "name", "" ) );
	}
	return 1;
}

// The measured trace of one data record: one value per time point, its
// times marked as read in single precision.
static KineticTrace* traceFromRecord( VekDataRecord& r ) {
	// Row 0 of the record holds the times and row 1 the values; each column becomes one point of a
	// single-value trace.
	int n = r.points.cols;
	KineticTrace* t = new KineticTrace( 1, n );
	t->properties.putS( "desc", r.name.c_str() );
	t->properties.putI( vekSinglePrecisionTimesKey, 1 );
	for ( int i = 0; i < n; i++ ) {
		double v = r.points.getF( 1, i );
		t->add( (double)r.points.getF( 0, i ), &v, nullptr, nullptr );
	}
	return t;
}

int initKineticSystemFromModelAndExperiments( KineticSystem& system, VekModel& model,
                                              ZTLVec<VekExperiment*>& experiments ) {
	// The model's properties (the reaction text and the ui_state keys) become the system's
	// properties.
	system.clear();
	system.properties.copyFrom( model.properties );
	ZHashTable recordOf( 64 ), constValue( 64 ), constFit( 64 );

	const char* reactions = model.properties.getS( "reactionText", "" );
	// An empty reaction text is not read at all; recordsFit then accepts the project only if the
	// model has no species and no steps.
	if ( reactions[0] && system.reactionsAddByFullText( reactions ) != 1 )
		return refuse( "the mechanism does not read as a complete mechanism" );
	if ( !recordsFit( system, model, experiments ) ) return 0;

	for ( int k = 0; k < experiments.count; k++ ) {
		VekExperiment* e = experiments.items[k];
		for ( int c = 0; c < e->obsConstCount; c++ ) {
			const char* name = e->obsConstNames[c].c_str();
			// A constant shared by name takes the value from the last experiment that lists it,
			// and it is fitted if any experiment marks it fitted.
			constValue.putD( name, (double)e->obsConstValues[c] );
			constFit.putI( name, constFit.getI( name, 0 ) | e->obsConstFit[c] );
		}
		int masterIndex = -1;
		// Pass 0 builds the master; passes 1..count build its series members, which attach to the
		// master through masterIndex.
		for ( int s = 0; s <= e->series.count; s++ ) {
			VekExperiment* r = s == 0 ? e : e->series.items[s - 1];
			// For the master this refreshes the members from it before they are built; a member
			// has no series of its own, so for a member it returns at once.
			r->updateSeriesExperimentsFromMaster();
			KineticExperiment* built;
			if ( s == 0 ) {
				built = system.newExperiment();
				masterIndex = system.experiments.count - 1;
				if ( r->mixstepCount > 0 ) {
					// The new experiment's default mixing step is replaced by the record's own
					// steps.
					built->delMixstep( 0 );
					for ( int m = 0; m < r->mixstepCount; m++ )
						built->newMixstep( nullptr, (double)r->dilutions[m], (double)r->durations[m] );
				}
				built->mixstepDomain = r->mixstepDomain;
			} else {
				built = system.addSeriesExperiment( masterIndex, e->seriesSpecies, e->seriesMixstep, 0 );
			}
			// Maps the built experiment's pointer to its record, so the initial-condition pass
			// below can find the record after compile.
			recordOf.bputP( &built, sizeof( built ), r, 0, 0 );

			built->measuredClear();
			built->ownsMeasured = 1;
			// One null slot per observable keeps the trace indexes aligned with the observables;
			// slots without data stay null.
			for ( int o = 0; o < r->observableCount; o++ )
				built->measured.add( nullptr );
			for ( int o = 0; o < r->observableCount; o++ ) {
				char key[32];
				snprintf( key, sizeof( key ), "obs%d-expr", o );
				// Only the master gets the expression text as observable instructions.
				if ( s == 0 ) {
					const char* expr = r->properties.getS( key, "" );
					built->observableInstructions.add( strdup( expr ) );
				}
				if ( r->data[o] ) built->measured.items[o] = traceFromRecord( *r->data[o] );
			}
			if ( s == 0 ) {
				// The record's properties without its expressions (the records
				// stay as they are: parse builds from them twice).
				built->properties.copyFrom( r->properties );
				for ( int o = 0; o < r->observableCount; o++ ) {
					char key[32];
					snprintf( key, sizeof( key ), "obs%d-expr", o );
					// The expression keys copied with the properties are overwritten with null, so
					// the expressions live only in observableInstructions.
					built->properties.putS( key, nullptr );
				}
			}
			// Its durations were read in single precision: the ends of its
			// steps and its data times are matched within that precision.
			built->properties.putI( vekSinglePrecisionTimesKey, 1 );
		}
	}

	// Parameter info must be allocated and the system compiled before paramGet can return any rate
	// or initial-condition entries.
	system.allocParameterInfo( nullptr );
	system.compile();

	// Rate constants: forward and reverse of each step in turn.
	int n = 0;
	KineticParameterInfo* p = system.paramGet( PI_REACTION_RATE, &n, -1, -1 );
	if ( n != 2 * model.stepCount() )
		return refuse( "%d rate constants for %d reaction steps", n, model.stepCount() );
	for ( int i = 0; i < n; i++ ) {
		// Even entries are forward rates and odd entries reverse rates of step i/2; i=5 is the
		// reverse rate of step 2. The group is looked up by the same index, and only group 1 is
		// left unfitted.
		ZMat& rates = i % 2 == 0 ? model.forwardRates : model.reverseRates;
		p[i].value = (double)rates.getF( i / 2, 0 );
		p[i].group = model.groups.bgetI( &i, sizeof( i ), 0 );
		p[i].fitFlag = p[i].group != 1;
	}

	// Initial conditions of every experiment and mixing step.
	for ( int k = 0; k < system.experiments.count; k++ ) {
		KineticExperiment* built = system.experiments.items[k];
		VekExperiment* r = (VekExperiment*)recordOf.bgetp( &built, sizeof( built ), nullptr );
		// Experiments that no record built are skipped.
		if ( !r ) continue;
		int master = built->isSeriesMaster();
		// A record without mixing steps kept the new experiment's one step,
		// whose concentrations the record holds as 0.
		int steps = r->mixstepCount > 0 ? r->mixstepCount : 1;
		for ( int m = 0; m < steps; m++ ) {
			int count = 0;
			KineticParameterInfo* ic = system.paramGet( PI_INIT_COND, &count, k, m );
			// One record per reagent (a series member's record is the master's
			// with its own series value), or for a series member at most one:
			// its own series value.
			int perReagent = count == system.reagentCount();
			if ( !perReagent && ( master || count > 1 ) )
				return refuse( "%d initial conditions in mixing step %d of experiment %d", count, m + 1,
				               k + 1 );
			for ( int j = 0; j < count; j++ ) {
				// For each reagent, row j and column m are used; otherwise the member's single
				// entry comes from its series cell. With seriesSpecies 2 and seriesMixstep 1,
				// ic[0] is read from [2][1].
				int row = perReagent ? j : r->seriesSpecies, col = perReagent ? m : r->seriesMixstep;
				if ( col < 0 || col >= VEK_MAX_MIXSTEPS )
					return refuse( "no mixing step for the series of experiment %d", k + 1 );
				// A record opened before the mechanism was read holds no rows: 0.
				int held = row >= 0 && row < r->initialConcentrations.rows;
				ic[j].value = held ? (double)r->initialConcentrations.getF( row, col ) : 0.0;
			}
		}
	}

	// Observable constants, shared by name between experiments.
	for ( int i = 0; i < system.paramInfo.count; i++ ) {
		KineticParameterInfo& c = system.paramInfo.items[i];
		if ( c.type != PI_OBS_CONST ) continue;
		// A constant that no record names gets value 1 and is fitted.
		c.value = constValue.getD( c.name, 1.0 );
		c.fitFlag = constFit.getI( c.name, 1 );
	}
	return 1;
}
