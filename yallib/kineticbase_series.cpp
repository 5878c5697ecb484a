// kineticbase_series: experiment series and master/slave links.
//
// A series is one master experiment (slaveToExperimentId -1) and the slaves
// that hold its id; the slaves repeat the master's mixing steps and
// observables while one condition ("seriesType": 0 the initial concentration
// of reagentIndexForSeries, 1 voltage, 2 temperature, 3 solvent
// concentration) varies in mixing step mixstepIndexForSeries. Invariants kept
// here:
// - Keeping a slave in step never touches its identity: id,
//   slaveToExperimentId, the two series fields, its "name", its traces and
//   its data references stay its own.
// - A member's series tag is its "name" after the first 11 characters; its
//   series constants are "scale_<tag>" and "offset_<tag>". Expressions are
//   rewritten as texts of any length; a form that does not fit leaves the
//   plain copy in place and switches the master's scaling and offset off.
// - The simulated traces of other experiments are read under their
//   tracesLock.
//
// Sections: series look-ups | series value | keeping slaves in step |
// expression functions.
#include "kineticbase_experiment.h"

#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "zregexp.h"
#include "ztrace.h"

#include <assert.h>
#include <string.h>
#include <string>
#include <vector>

// =====================================================================
// SERIES LOOK-UPS
// =====================================================================

KineticExperiment* KineticExperiment::getSeriesMaster() {
	if ( slaveToExperimentId < 0 || !system ) return this;
	KineticExperiment* master = system->getExperimentById( slaveToExperimentId );
	return master ? master : this; // a slave whose master is gone acts as its own
}

int KineticExperiment::isSeriesMaster() {
	return getSeriesMaster() == this;
}

// 1 when an equilibrium or pulse-chase experiment keeps its series to its
// master alone (allKinds 0).
static int seriesOfMasterOnly( KineticExperiment* e, int allKinds ) {
	return !allKinds &&
	       ( e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 ) );
}

int KineticExperiment::getSeries( ZTLVec<KineticExperiment*>& list, int allKinds ) {
	KineticExperiment* master = getSeriesMaster();
	list.setCount( 0 );
	list.add( master );
	if ( seriesOfMasterOnly( this, allKinds ) || !system ) return list.count;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( e != master && e->slaveToExperimentId == master->id ) list.add( e );
	}
	return list.count;
}

int KineticExperiment::seriesCount( int allKinds ) {
	KineticExperiment* master = getSeriesMaster();
	if ( seriesOfMasterOnly( this, allKinds ) || !system ) return 1;
	int count = 1;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( e != master && e->slaveToExperimentId == master->id ) count++;
	}
	return count;
}

int KineticExperiment::getMasterExperimentOrdinal( int* seriesOrdinal ) {
	KineticExperiment* master = getSeriesMaster();
	int index = master->getExperimentIndex();
	int ordinal = 0;
	for ( int i = 0; i <= index; i++ )
		ordinal += system->experiments.items[i]->isSeriesMaster() ? 1 : 0;
	if ( seriesOrdinal ) {
		*seriesOrdinal = 0;
		ZTLVec<KineticExperiment*> list;
		if ( getSeries( list, 0 ) >= 2 ) {
			for ( int i = 0; i < list.count; i++ ) {
				if ( list.items[i] == this ) *seriesOrdinal = i + 1;
			}
		}
	}
	return ordinal;
}

// =====================================================================
// SERIES VALUE
// =====================================================================

const char KineticExperiment::seriesTypeNames[4][32] = {
    "Concentration",
    "Voltage",
    "Temperature",
    "Solvent Concentration",
};

const char KineticExperiment::seriesTypeNamesAbbreviated[4][32] = { "Conc", "Volt", "Temp", "SConc" };

KineticParameterInfo* KineticExperiment::getSeriesParameterInfo() {
	static const int conditionKinds[4] = { 0, PI_VOLTAGE, PI_TEMPERATURE, PI_SOLVENTCONC };
	int type = properties.getI( "seriesType", 0 );
	if ( type < 0 || type > 3 || !system ) return nullptr;
	if ( type == 0 && reagentIndexForSeries == -1 ) return nullptr;
	int e = getExperimentIndex(), count = 0;
	KineticParameterInfo* pi =
	    system->paramGet( type == 0 ? PI_INIT_COND : conditionKinds[type], &count, e, mixstepIndexForSeries );
	if ( pi && type == 0 ) {
		// The records of one step stand together in reagent order.
		int at = (int)( pi - system->paramInfo.items ) + reagentIndexForSeries;
		pi = reagentIndexForSeries >= 0 && at < system->paramInfo.count ? system->paramInfo.items + at
		                                                                : nullptr;
		if ( pi &&
		     ( pi->type != PI_INIT_COND || pi->experiment != e || pi->reagent != reagentIndexForSeries ||
		       ( mixstepIndexForSeries >= 0 && pi->mixstep != mixstepIndexForSeries ) ) ) {
			pi = nullptr;
		}
	}
	if ( !pi ) {
		// For example a voltage series after the rates stopped depending on
		// the voltage: the series has no value.
		trace( "getSeriesParameterInfo: experiment %d has no record for its series (type %d)\n", id, type );
	}
	return pi;
}

double KineticExperiment::getSeriesValue() {
	KineticParameterInfo* pi = getSeriesParameterInfo();
	return pi ? pi->value : -1.0;
}

double KineticExperiment::getSeriesConcentration() {
	return properties.getI( "seriesType", 0 ) == 0 ? getSeriesValue() : -1.0;
}

double KineticExperiment::getSeriesVoltage() {
	return properties.getI( "seriesType", 0 ) == 1 ? getSeriesValue() : -1.0;
}

double KineticExperiment::getSeriesTemperature() {
	return properties.getI( "seriesType", 0 ) == 2 ? getSeriesValue() : -1.0;
}

double KineticExperiment::getSeriesSolventConcentration() {
	return properties.getI( "seriesType", 0 ) == 3 ? getSeriesValue() : -1.0;
}

const char* KineticExperiment::getNameForSeriesType( int abbreviated ) {
	int type = properties.getI( "seriesType", 0 );
	if ( type < 0 || type > 3 ) return nullptr; // a stored type this version does not know
	return abbreviated ? seriesTypeNamesAbbreviated[type] : seriesTypeNames[type];
}

void KineticExperiment::getStatsForSeries( int& minSimulated, int& maxSimulated, int& minMeasured,
                                           int& maxMeasured ) {
	minSimulated = 100000;
	maxSimulated = 0;
	minMeasured = 100000;
	maxMeasured = 0;
	auto include = []( int n, int& lo, int& hi ) {
		if ( n < lo ) lo = n;
		if ( n > hi ) hi = n;
	};
	ZTLVec<KineticExperiment*> list;
	getSeries( list, 0 );
	for ( int i = 0; i < list.count; i++ ) {
		KineticExperiment* x = list.items[i];
		int points;
		{
			PMutexLock guard( x->tracesLock );
			points = x->traceC.rows ? x->traceC.cols : 0;
		}
		include( points, minSimulated, maxSimulated );
		for ( int k = 0; k < x->measured.count; k++ ) {
			KineticTrace* t = x->measured.items[k];
			include( t ? t->cols : 0, minMeasured, maxMeasured );
		}
	}
}

// =====================================================================
// KEEPING SLAVES IN STEP
// =====================================================================

void KineticExperiment::updateFromMaster( KineticExperiment& master ) {
	if ( &master == this ) return;
	copyMixstepLayout( master );

	int scaling = master.properties.getI( "fitSeriesWithScaling", 0 );
	int offset = master.properties.getI( "fitSeriesWithOffset", 0 );
	int copied = 0;
	if ( scaling || offset ) {
		copied = copyObservableInstructionsPreservingSeriesFactors( master.observableInstructions, scaling,
		                                                            offset );
		if ( !copied ) {
			master.properties.putI( "fitSeriesWithScaling", 0 );
			master.properties.putI( "fitSeriesWithOffset", 0 );
		}
	}
	if ( !copied ) {
		observableInstructions.clear();
		for ( int i = 0; i < master.observableInstructions.count; i++ ) {
			const char* text = master.observableInstructions.items[i];
			observableInstructions.add( text ? strdup( text ) : nullptr );
		}
	}

	int hasName = properties.has( "name" );
	std::string name = kineticTableText( properties, "name", "" );
	kineticCopyTable( properties, master.properties );
	properties.putS( "name", hasName ? name.c_str() : nullptr );

	compileOC();
}

void KineticExperiment::updateSeriesFromMaster() {
	ZTLVec<KineticExperiment*> list;
	getSeries( list, 1 );
	KineticExperiment* master = list.items[0];
	for ( int i = 1; i < list.count; i++ )
		list.items[i]->updateFromMaster( *master );
}

// =====================================================================
// EXPRESSION FUNCTIONS
// =====================================================================

// Group n of the text last tested by re ("" when it took no part).
static std::string regexGroup( ZRegExp& re, const std::string& text, int n ) {
	int pos = re.getPos( n );
	return pos < 0 ? std::string() : text.substr( (size_t)pos, (size_t)re.getLen( n ) );
}

// Drops a trailing "+ offset_<tag>" term; 0 when there is none.
static int stripSeriesOffset( std::string& expr ) {
	ZRegExp re( "^(.*\\S)\\s*\\+\\s*offset_\\d+[a-z]+\\s*$" );
	if ( !re.test( expr.c_str() ) ) return 0;
	expr = regexGroup( re, expr, 1 );
	return 1;
}

// 1 when no ")" in text closes more than the "(" before it and every "("
// is closed.
static int parenthesesBalance( const std::string& text ) {
	int depth = 0;
	for ( char c : text ) {
		if ( c == '(' ) depth++;
		if ( c == ')' && --depth < 0 ) return 0;
	}
	return depth == 0;
}

// "scale_<tag>*(x)" with an optional offset term becomes x and that term; 0
// when expr has no such form (the parenthesis after the factor must close
// at the end: "scale_1b*(A) + (B)" is an edited expression, not a factor).
static int stripSeriesScale( std::string& expr ) {
	ZRegExp re( "^\\s*scale_\\d+[a-z]+\\s*\\*\\s*\\(\\s*(.+)\\s*\\)\\s*(\\+\\s*offset_\\d+[a-z]+)*\\s*$" );
	if ( !re.test( expr.c_str() ) ) return 0;
	std::string inner = regexGroup( re, expr, 1 );
	if ( !parenthesesBalance( inner ) ) return 0;
	expr = inner + regexGroup( re, expr, 2 );
	return 1;
}

static void addSeriesOffset( std::string& expr, const std::string& tag ) {
	expr += " + offset_" + tag;
}

// scale_<tag>*(expr); a trailing offset term moves behind it with the new tag.
static void addSeriesScale( std::string& expr, const std::string& tag ) {
	int hadOffset = stripSeriesOffset( expr );
	expr = "scale_" + tag + "*(" + expr + ")";
	if ( hadOffset ) expr += "+offset_" + tag;
}

int KineticExperiment::copyObservableInstructionsPreservingSeriesFactors( ZTLPVec<char>& src, int scaling,
                                                                          int offset ) {
	std::vector<std::string> texts; // src may be this experiment's own list
	for ( int i = 0; i < src.count; i++ )
		texts.push_back( src.items[i] ? src.items[i] : "" );
	observableInstructions.clear();
	std::string name = kineticTableText( properties, "name", "" );
	if ( name.size() < 13 ) return 0;
	std::string tag = name.substr( 11 );
	for ( std::string& text : texts ) {
		if ( scaling ) {
			if ( !stripSeriesScale( text ) ) return 0;
			if ( offset && !stripSeriesOffset( text ) ) return 0;
			addSeriesScale( text, tag );
			if ( offset ) addSeriesOffset( text, tag );
		} else if ( offset ) {
			if ( !stripSeriesOffset( text ) ) return 0;
			addSeriesOffset( text, tag );
		}
		observableInstructions.add( strdup( text.c_str() ) );
	}
	return 1;
}

// expr := text when it fits; 0 (expr unchanged) otherwise.
static int storeExpression( ZTmpStr& expr, const std::string& text ) {
	if ( text.size() >= sizeof( expr.s ) ) {
		trace( "Series expression of %d characters is too long to rewrite\n", (int)text.size() );
		return 0;
	}
	memcpy( expr.s, text.c_str(), text.size() + 1 );
	return 1;
}

int addSeriesOffsetToExpression( ZTmpStr& expr, const char* tag ) {
	std::string text = expr.s;
	addSeriesOffset( text, tag ? tag : "" );
	return storeExpression( expr, text );
}

int removeSeriesOffsetFromExpression( ZTmpStr& expr ) {
	std::string text = expr.s;
	return stripSeriesOffset( text ) && storeExpression( expr, text );
}

int addSeriesScaleToExpression( ZTmpStr& expr, const char* tag ) {
	std::string text = expr.s;
	addSeriesScale( text, tag ? tag : "" );
	return storeExpression( expr, text );
}

int removeSeriesScaleFromExpression( ZTmpStr& expr ) {
	std::string text = expr.s;
	return stripSeriesScale( text ) && storeExpression( expr, text );
}
