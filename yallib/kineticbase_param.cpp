// kineticbase_param: the parameter table of a KineticSystem.
//
// The table is rebuilt from nothing by allocParameterInfo after every
// structural edit; every value, fit flag and group is carried over from a
// snapshot keyed by text (rates by the reaction's order-free unique text,
// initial concentrations and conditions by experiment and mixing-step ids),
// so no value depends on a record's position. A built table keeps:
// - rates first (record i is the rate of reaction i), then observable
//   constants (ordinary names, then series scale factors), then initial
//   concentrations by master, series member, mixing step and reagent, then
//   the condition records and coefficient pairs of the dependence in force;
// - qIndex and pIndex of every rate, observable constant and mixstep-0
//   initial concentration set to its rows in Q and P, -1 for all others.
//
// Sections: records | lookups | keys and snapshots | symbol extraction |
// rebuild.
#include "kineticbase_param.h"

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "zendian.h"
#include "zregexp.h"
#include "ztrace.h"

#include <algorithm>
#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

const int KineticSystem::rateDependCoefTypes[4] = { PI_VOLTAGE_COEF, PI_TEMPERATURE_COEF, PI_PRESSURE_COEF,
                                                    PI_SOLVENTCONC_COEF };
const int KineticSystem::rateDependInitCondTypes[4] = { PI_VOLTAGE, PI_TEMPERATURE, PI_PRESSURE,
                                                        PI_SOLVENTCONC };

// =====================================================================
// RECORDS
// =====================================================================

const char* KineticParameterInfo::paramTypeName( int type ) {
	switch ( type ) {
	case PI_REACTION_RATE:
		return "PI_REACTION_RATE";
	case PI_OBS_CONST:
		return "PI_OBS_CONST";
	case PI_INIT_COND:
		return "PI_INIT_COND";
	case PI_VOLTAGE:
		return "PI_VOLTAGE";
	case PI_VOLTAGE_COEF:
		return "PI_VOLTAGE_COEF";
	case PI_TEMPERATURE:
		return "PI_TEMPERATURE";
	case PI_TEMPERATURE_COEF:
		return "PI_TEMPERATURE_COEF";
	case PI_PRESSURE:
		return "PI_PRESSURE";
	case PI_PRESSURE_COEF:
		return "PI_PRESSURE_COEF";
	case PI_SOLVENTCONC:
		return "PI_SOLVENTCONC";
	case PI_SOLVENTCONC_COEF:
		return "PI_SOLVENTCONC_COEF";
	case PI_ALL:
		return "PI_ALL";
	default:
		return "Combined or Invalid paramType";
	}
}

char* KineticParameterInfo::suffixedFriendlyName( int masterOrdinal, int seriesPosition, int mixstepCount ) {
	if ( type != PI_INIT_COND ) return name;
	// A name of at most 63 characters and three ints always fit.
	static char buffer[KPI_NAME_SIZE + 64];
	if ( seriesPosition != 0 )
		snprintf( buffer, sizeof( buffer ), "%s-e%d.%d", name, masterOrdinal, seriesPosition );
	else
		snprintf( buffer, sizeof( buffer ), "%s-e%d", name, masterOrdinal );
	if ( mixstepCount >= 2 ) {
		size_t len = strlen( buffer );
		snprintf( buffer + len, sizeof( buffer ) - len, "m%d", mixstep + 1 );
	}
	return buffer;
}

void KineticParameterInfo::dump( KineticSystem* system ) {
	const char* kind = type == PI_REACTION_RATE ? "Reaction Rate"
	                   : type == PI_OBS_CONST   ? "Obs Const"
	                   : type == PI_INIT_COND   ? "Initial Cond"
	                                            : "BAD TYPE";
	trace( "KineticParamterInfo [%X] : %s, %s\n", (unsigned)(uintptr_t)this, name, kind );
	trace( "\tqIndex = %d pIndex = %d\n", qIndex, pIndex );
	std::string expName = "all";
	if ( experiment >= 0 ) {
		expName = "(null)";
		if ( system && experiment < system->experiments.count ) {
			expName =
			    kineticTableText( system->experiments.items[experiment]->properties, "name", "unnamed" );
		}
	}
	trace( "\texperiment: %d (%s)\n", experiment, expName.c_str() );
	trace( "\tmixstep: %d\n", mixstep );
	int hasReagent = system && reagent >= 0 && reagent < system->reagents.count;
	trace( "\tReagent: %d (%s)\n", reagent, hasReagent ? system->reagents.items[reagent] : "n/a" );
	int hasReaction = system && reaction >= 0 && reaction < system->reactions.count;
	trace( "\tReaction: %d (%s)\n", reaction, hasReaction ? system->reactionGetString( reaction ) : "n/a" );
	trace( "\tObsConst: %d \n", obsConst );
	trace( "\tGroup: %d\n", group );
	trace( "\tFitflag: %d\n", fitFlag );
	trace( "\tValue: %g\n", value );
}

void SavedKineticParameterInfo::byteSwap() {
	::byteSwap( &value, (int)sizeof( value ) );
	::byteSwap( &group, (int)sizeof( group ) );
	::byteSwap( &fitFlag, (int)sizeof( fitFlag ) );
}

// =====================================================================
// LOOKUPS
// =====================================================================

KineticParameterInfo* KineticSystem::paramGet( int type, int* count, int experiment, int mixstep ) {
	KineticParameterInfo* first = nullptr;
	int n = 0;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type != type ) continue;
		if ( experiment != -1 && p.experiment != experiment ) continue;
		if ( mixstep != -1 && p.mixstep != mixstep ) continue;
		if ( !first ) first = &p;
		n++;
	}
	if ( count ) *count = n;
	return first;
}

double* KineticSystem::paramGetVector( int type, int* count, int experiment, int mixstep ) {
	int n = 0;
	KineticParameterInfo* first = paramGet( type, &n, experiment, mixstep );
	assert( first && n > 0 );
	double* values = new double[n];
	for ( int i = 0; i < n; i++ )
		values[i] = first[i].value;
	if ( count ) *count = n;
	return values;
}

KineticParameterInfo* KineticSystem::paramGetByName( const char* name ) {
	if ( !name ) return nullptr;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		if ( !strcmp( paramInfo.items[i].name, name ) ) return &paramInfo.items[i];
	}
	return nullptr;
}

double KineticSystem::paramGetReactionRate( int reaction ) {
	assert( reaction >= 0 && reaction < paramInfo.count );
	return paramInfo.items[reaction].value;
}

void KineticSystem::paramSetReactionRate( int reaction, double value ) {
	assert( reaction >= 0 && reaction < paramInfo.count );
	paramInfo.items[reaction].value = value;
}

// The initial concentration of a reagent at mixstep 0 (experiment -1: the
// first initial concentrations of the table).
static KineticParameterInfo& initialConcentration( KineticSystem& s, int experiment, int reagent ) {
	int n = 0;
	KineticParameterInfo* first = s.paramGet( PI_INIT_COND, &n, experiment, 0 );
	assert( first && reagent >= 0 && reagent < n );
	return first[reagent];
}

double KineticSystem::paramGetIC( int experiment, int reagent ) {
	return initialConcentration( *this, experiment, reagent ).value;
}

void KineticSystem::paramSetIC( int experiment, int reagent, double value ) {
	initialConcentration( *this, experiment, reagent ).value = value;
}

int KineticSystem::fittingParametersCount( int mask ) {
	int n = 0;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		if ( ( paramInfo.items[i].type & mask ) && paramInfo.items[i].fitFlag ) n++;
	}
	return n;
}

// Sets fitFlag in every record of a kind in mask (and of one experiment unless -1).
static void fitFlagsSet( KineticSystem& s, int mask, int experiment, int flag ) {
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& p = s.paramInfo.items[i];
		if ( ( p.type & mask ) && ( experiment == -1 || p.experiment == experiment ) ) p.fitFlag = flag;
	}
}

void KineticSystem::clrFitFlags( int mask, int experiment ) {
	fitFlagsSet( *this, mask, experiment, 0 );
}

void KineticSystem::setFitFlags( int mask, int experiment ) {
	fitFlagsSet( *this, mask, experiment, 1 );
}

KineticParameterInfo* KineticSystem::paramGetRateCoefs( int reaction, int coefType ) {
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type != coefType || p.mixstep != 0 || p.reaction != reaction ) continue;
		// The pair is this record and the next, which must be of the same kind.
		assert( i + 1 < paramInfo.count && paramInfo.items[i + 1].type == coefType );
		return &p;
	}
	return nullptr;
}

int KineticSystem::isDependent( DependType kind ) {
	return properties.getI( "rateDependType", -1 ) == (int)kind ? 1 : 0;
}

// =====================================================================
// KEYS AND SNAPSHOTS
// =====================================================================

// The words of the condition keys, by DependType.
static const char* conditionWords[4] = { "voltage", "temperature", "pressure", "concentration" };
// The suffixes of the coefficient keys, by DependType: zero point, coefficient.
static const char* coefSuffixes[4][2] = { { "Vo", "z" }, { "To", "Ea" }, { "P1", "P2" }, { "k0", "m" } };

static std::string conditionKey( const char* word, KineticExperiment* e, int mixstep ) {
	assert( mixstep >= 0 && mixstep < MAX_MIX_STEPS );
	return kineticFormat( "%s_e%d_m%d", word, e->id, e->mixsteps[mixstep].id );
}

static std::string initialConcentrationKey( const char* reagent, KineticExperiment* e, int mixstep ) {
	return conditionKey( reagent, e, mixstep );
}

static std::string coefKey( KineticSystem& s, int reaction, int dependType, int second ) {
	return kineticFormat( "%s_%s", s.reactionGetUniqueString( reaction ), coefSuffixes[dependType][second] );
}

// Calls visit( record, key ) for every record that a snapshot holds, in the
// order of the snapshot. Records whose indexes no longer fit the system
// (a table left from before an edit) have no key and are passed over.
template <class Visit> static void forEachSavedRecord( KineticSystem& s, Visit visit ) {
	ZTLVec<KineticParameterInfo>& t = s.paramInfo;
	for ( int i = 0; i < t.count; i++ ) {
		KineticParameterInfo& p = t.items[i];
		if ( p.type == PI_REACTION_RATE && p.reaction >= 0 && p.reaction < s.reactions.count ) {
			visit( p, std::string( s.reactionGetUniqueString( p.reaction ) ) );
		}
	}
	for ( int i = 0; i < t.count; i++ ) {
		KineticParameterInfo& p = t.items[i];
		if ( p.type == PI_OBS_CONST ) visit( p, std::string( p.name ) );
	}
	auto experimentOf = [&s]( KineticParameterInfo& p ) -> KineticExperiment* {
		if ( p.experiment < 0 || p.experiment >= s.experiments.count ) return nullptr;
		if ( p.mixstep < 0 || p.mixstep >= MAX_MIX_STEPS ) return nullptr;
		return s.experiments.items[p.experiment];
	};
	for ( int i = 0; i < t.count; i++ ) {
		KineticParameterInfo& p = t.items[i];
		KineticExperiment* e = experimentOf( p );
		if ( p.type == PI_INIT_COND && e && p.reagent >= 0 && p.reagent < s.reagents.count ) {
			visit( p, initialConcentrationKey( s.reagents.items[p.reagent], e, p.mixstep ) );
		}
	}
	int d = s.properties.getI( "rateDependType", -1 );
	if ( d < 0 || d > 3 ) return;
	int coefType = KineticSystem::rateDependCoefTypes[d];
	for ( int r = 0; r < s.reactions.count; r++ ) {
		KineticParameterInfo* pair = s.paramGetRateCoefs( r, coefType );
		if ( !pair ) continue;
		visit( pair[0], coefKey( s, r, d, 0 ) );
		visit( pair[1], coefKey( s, r, d, 1 ) );
	}
	for ( int k = 0; k < 4; k++ ) {
		for ( int i = 0; i < t.count; i++ ) {
			KineticParameterInfo& p = t.items[i];
			KineticExperiment* e = experimentOf( p );
			if ( p.type == KineticSystem::rateDependInitCondTypes[k] && e ) {
				visit( p, conditionKey( conditionWords[k], e, p.mixstep ) );
			}
		}
	}
}

void KineticSystem::saveParameterInfo( ZHashTable& table ) {
	table.clear();
	forEachSavedRecord( *this, [&table]( KineticParameterInfo& p, const std::string& key ) {
		SavedKineticParameterInfo saved = { p.value, p.group, p.fitFlag };
		table.putB( key.c_str(), &saved, (int)sizeof( saved ) );
	} );
}

// Reads the saved record of a key; 0 when the key is absent or its value is
// not a 16-byte record.
static int savedFind( ZHashTable& table, const std::string& key, SavedKineticParameterInfo& out ) {
	SavedKineticParameterInfo rec = {};
	int len = (int)sizeof( rec );
	if ( !table.bgetb( key.c_str(), -1, nullptr, nullptr, 0, &rec, &len ) ) return 0;
	if ( len != (int)sizeof( rec ) ) return 0;
	out = rec;
	return 1;
}

void KineticSystem::loadParameterValues( ZHashTable& table ) {
	forEachSavedRecord( *this, [&table]( KineticParameterInfo& p, const std::string& key ) {
		SavedKineticParameterInfo saved;
		if ( savedFind( table, key, saved ) ) p.value = saved.value;
	} );
}

// =====================================================================
// SYMBOL EXTRACTION
// =====================================================================

int KineticSystem::observableConstSymbolExtract( const char* text, ZHashTable& experimentTable,
                                                 ZHashTable& systemTable ) {
	int ok = 1;
	const char *start, *end;
	// Each run of symbol characters that is not a reserved word, in order.
	for ( const char* p = text; findValidSymbol( p, start, end ); p = end + 1 ) {
		std::string run( start, (size_t)( end - start + 1 ) );
		if ( reagentFindByName( run.c_str() ) >= 0 ) continue;
		if ( run.size() >= KPI_NAME_SIZE ) {
			// A name the table cannot hold: leave it out, so the expression
			// fails to compile instead of matching a cut name.
			ok = 0;
			continue;
		}
		if ( !experimentTable.has( run.c_str() ) )
			experimentTable.putI( run.c_str(), experimentTable.numRecords );
		if ( !systemTable.has( run.c_str() ) ) systemTable.putI( run.c_str(), systemTable.numRecords );
	}
	return ok;
}

// =====================================================================
// REBUILD
// =====================================================================

// A record of the rebuild before its steps set fields.
static KineticParameterInfo newRecord( int type, const char* name ) {
	KineticParameterInfo p;
	memset( &p, 0, sizeof( p ) );
	p.type = type;
	p.experiment = p.reagent = p.reaction = p.obsConst = p.qIndex = p.pIndex = -1;
	p.fitFlag = 1;
	snprintf( p.name, sizeof( p.name ), "%s", name ); // reagent names longer than 63 are cut for display only
	return p;
}

// "scale_", digits and a lower-case letter anywhere in the name: a series scale factor.
static int isSeriesScaleName( const char* name ) {
	for ( const char* p = strstr( name, "scale_" ); p; p = strstr( p + 1, "scale_" ) ) {
		const char* q = p + 6;
		while ( *q >= '0' && *q <= '9' )
			q++;
		if ( q > p + 6 && *q >= 'a' && *q <= 'z' ) return 1;
	}
	return 0;
}

// Every series member, master by master: visit( member, master, position, memberIndex ).
template <class Visit> static void forEachSeriesMember( KineticSystem& s, Visit visit ) {
	ZTLVec<KineticExperiment*> series;
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* master = s.experiments.items[i];
		if ( !master->isSeriesMaster() ) continue;
		master->getSeries( series, 1 );
		for ( int k = 0; k < series.count; k++ ) {
			visit( series.items[k], master, k, series.items[k]->getExperimentIndex() );
		}
	}
}

// Steps 4 and 5: the observable constants, ordinary names first, then scale factors.
static void rebuildObservableConstants( KineticSystem& s, ZHashTable& saved ) {
	ZHashTable symbols( 64 );
	forEachSeriesMember( s, [&]( KineticExperiment* e, KineticExperiment*, int, int ) {
		e->observableConstants.clear();
		e->observableErrorResize();
		for ( int o = 0; o < e->observableInstructions.count; o++ ) {
			if ( !s.observableConstSymbolExtract( e->observableInstructions.items[o], e->observableConstants,
			                                      symbols ) ) {
				e->observableError.items[o] = 1;
			}
		}
	} );
	std::vector<std::pair<int, std::string>> names;
	for ( int i = 0; i < symbols.size; i++ ) {
		char* key = symbols.getKey( i );
		if ( key ) names.push_back( { symbols.getValI( i ), key } );
	}
	std::sort( names.begin(), names.end() );

	ZRegExp number( "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$" );
	int nR = s.reactions.count, k = 0;
	for ( int pass = 0; pass < 2; pass++ ) {
		for ( auto& entry : names ) {
			const char* name = entry.second.c_str();
			if ( isSeriesScaleName( name ) != pass ) continue;
			KineticParameterInfo p = newRecord( PI_OBS_CONST, name );
			p.obsConst = k;
			p.qIndex = p.pIndex = nR + k;
			k++;
			SavedKineticParameterInfo rec;
			int found = savedFind( saved, entry.second, rec );
			if ( number.test( name ) ) {
				p.value = strtod( name, nullptr );
				p.fitFlag = 0;
				p.group = found ? rec.group : 0;
			} else if ( found ) {
				p.value = rec.value;
				p.fitFlag = rec.fitFlag;
				p.group = rec.group;
			} else {
				p.value = strncmp( name, "offset_", 7 ) ? 1.0 : 0.001;
				p.group = 0;
			}
			s.paramInfo.add( p );
		}
	}
}

// Step 6: initial concentrations; a new slave starts from its master's values.
static void rebuildInitialConcentrations( KineticSystem& s, ZHashTable& saved ) {
	forEachSeriesMember( s, [&]( KineticExperiment* e, KineticExperiment* master, int position, int index ) {
		for ( int m = 0; m < master->mixstepCount; m++ ) {
			for ( int r = 0; r < s.reagents.count; r++ ) {
				const char* reagent = s.reagents.items[r];
				KineticParameterInfo p = newRecord( PI_INIT_COND, reagent );
				p.experiment = index;
				p.reagent = r;
				p.mixstep = m;
				SavedKineticParameterInfo rec;
				int found = savedFind( saved, initialConcentrationKey( reagent, e, m ), rec );
				if ( !found && position != 0 )
					found = savedFind( saved, initialConcentrationKey( reagent, master, m ), rec );
				int isPH = !strcmp( reagent, "pH" );
				if ( !found && isPH )
					e->properties.putI( kineticFormat( "fixedReagentMix%d%s", m, "pH" ).c_str(), 1 );
				if ( found ) {
					p.value = rec.value;
					p.group = rec.group;
					p.fitFlag = rec.fitFlag;
				} else {
					// Concentrations are micromolar: a new pH reagent starts at
					// 0.1, pH 7 (10^(6 - pH)).
					p.value = m == 0 && r < 2 ? ( isPH ? 0.1 : 1.0 ) : 0.0;
					p.group = 0;
					p.fitFlag = 0;
				}
				s.paramInfo.add( p );
			}
		}
	} );
}

// One condition record per series member and mixing step (steps 8 to 10);
// a slave without a saved value takes its master's.
static void rebuildConditions( KineticSystem& s, ZHashTable& saved, int dependType, double dflt0,
                               double dfltLater ) {
	int type = KineticSystem::rateDependInitCondTypes[dependType];
	const char* word = conditionWords[dependType];
	forEachSeriesMember( s, [&]( KineticExperiment* e, KineticExperiment* master, int position, int index ) {
		for ( int m = 0; m < master->mixstepCount; m++ ) {
			std::string key = conditionKey( word, e, m );
			KineticParameterInfo p = newRecord( type, key.c_str() );
			p.experiment = index;
			p.mixstep = m;
			SavedKineticParameterInfo rec;
			int found = savedFind( saved, key, rec );
			if ( !found && position != 0 ) {
				found = savedFind( saved, kineticFormat( "%s_e%d_m%d", word, master->id, e->mixsteps[m].id ),
				                   rec );
			}
			p.value = found ? rec.value : m == 0 ? dflt0 : dfltLater;
			p.fitFlag = found ? rec.fitFlag : 1;
			s.paramInfo.add( p );
		}
	} );
}

// The factor by which the rate at the reference exceeds the zero point, from
// a pair's coefficient (steps 8, 9 and 11).
static double zeroPointFactor( KineticSystem& s, int dependType, int reaction, double coef, double Vref,
                               double Tref, double Cref ) {
	const double R = KineticSystem::gasConstantKJ;
	switch ( dependType ) {
	case KineticSystem::DT_VOLTAGE: {
		double sigma = reaction % 2 ? -1.0 : 1.0;
		return exp( sigma * coef * KineticSystem::faradayKJPerMV * Vref / ( R * Tref ) );
	}
	case KineticSystem::DT_TEMPERATURE: {
		double Rt = s.properties.getI( "ea_kcal", 0 ) ? KineticSystem::gasConstantKCal : R;
		return exp( -coef / ( Rt * Tref ) );
	}
	default:
		return exp( coef * Cref / ( R * Tref ) );
	}
}

// One coefficient pair per reaction (steps 8, 9 and 11); the zero point is
// derived from the rate at the reference.
static void rebuildCoefPairs( KineticSystem& s, ZHashTable& saved, int dependType, double Vref, double Tref,
                              double Cref ) {
	int type = KineticSystem::rateDependCoefTypes[dependType];
	for ( int i = 0; i < s.reactions.count; i++ ) {
		std::string rateName = KineticSystem::reactionGetRateName( i );
		std::string names[2];
		switch ( dependType ) {
		case KineticSystem::DT_VOLTAGE:
			names[0] = rateName + "_Vo";
			names[1] = "z" + rateName.substr( 1 );
			break;
		case KineticSystem::DT_TEMPERATURE:
			names[0] = rateName + "_To";
			names[1] = "Ea" + rateName.substr( 1 );
			break;
		default:
			names[0] = rateName + "_k0";
			names[1] = "m" + rateName.substr( 1 );
			break;
		}
		for ( int second = 0; second < 2; second++ ) {
			KineticParameterInfo p = newRecord( type, names[second].c_str() );
			p.reaction = i;
			SavedKineticParameterInfo rec;
			if ( savedFind( saved, coefKey( s, i, dependType, second ), rec ) ) {
				p.value = rec.value;
				p.fitFlag = rec.fitFlag;
				p.group = rec.group;
			} else
				p.value = second ? 0.0 : 1.0;
			s.paramInfo.add( p );
		}
		KineticParameterInfo* pair = &s.paramInfo.items[s.paramInfo.count - 2];
		pair[0].value =
		    s.paramInfo.items[i].value / zeroPointFactor( s, dependType, i, pair[1].value, Vref, Tref, Cref );
	}
}

void KineticSystem::allocParameterInfo( ZHashTable* saved ) {
	ZHashTable current( 64 );
	if ( !saved ) {
		saveParameterInfo( current );
		saved = &current;
	}
	paramInfo.clear();

	// Rates.
	int stride = properties.getI( "preprocessedLinkedReactionStride", 1 );
	int links = properties.getI( "preprocessedLinkedReactionCount", 0 );
	for ( int i = 0; i < reactions.count; i++ ) {
		KineticParameterInfo p = newRecord( PI_REACTION_RATE, reactionGetRateName( i ) );
		p.reaction = i;
		SavedKineticParameterInfo rec;
		if ( savedFind( *saved, reactionGetUniqueString( i ), rec ) ) {
			p.value = rec.value;
			p.group = rec.group;
			p.fitFlag = rec.fitFlag;
		} else {
			int pH = reactionIspH( i ) != 0, forward = i % 2 == 0;
			p.value = pH ? ( forward ? 10000.0 : 1000.0 ) : ( forward ? 10.0 : 1.0 );
			p.group = pH && forward ? 1 : 0;
			// The period and count may come from a file: computed in 64 bits,
			// so no value of either overflows.
			if ( stride > 0 && (long long)i < (long long)links * stride * 2 )
				p.group = (int)( i % ( 2LL * stride ) ) + 2;
		}
		paramInfo.add( p );
	}
	updateGroupAndRateValueForUnlabeledPairings();

	rebuildObservableConstants( *this, *saved );
	rebuildInitialConcentrations( *this, *saved );

	double Vref = properties.getD( "referenceVoltage", -100.0 );
	double Tref = properties.getD( "referenceTemperature", 298.0 );
	double Cref = properties.getD( "referenceConcentration", 0.0 );
	int d = properties.getI( "rateDependType", -1 );
	if ( d == DT_VOLTAGE ) {
		rebuildConditions( *this, *saved, DT_VOLTAGE, -100.0, 100.0 );
		rebuildCoefPairs( *this, *saved, DT_VOLTAGE, Vref, Tref, Cref );
	}
	if ( d == DT_SOLVENTCONC ) {
		rebuildConditions( *this, *saved, DT_SOLVENTCONC, 0.0, 0.0 );
		rebuildCoefPairs( *this, *saved, DT_SOLVENTCONC, Vref, Tref, Cref );
	}
	if ( d == DT_VOLTAGE || d == DT_TEMPERATURE || d == DT_SOLVENTCONC ) {
		rebuildConditions( *this, *saved, DT_TEMPERATURE, 298.0, 298.0 );
	}
	if ( d == DT_TEMPERATURE ) rebuildCoefPairs( *this, *saved, DT_TEMPERATURE, Vref, Tref, Cref );

	paramInitPQIndex();
}
