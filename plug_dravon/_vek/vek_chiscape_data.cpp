// vek_chiscape_data: the ChiScape analysis object, its small queries and the
// results derived from the boundary sets. See vek_chiscape_data.h.
//
// Sections: lifecycle | queries | pairs | derived results | scatter plots.
#include "vek_chiscape_data.h"

#include "ui_chiscape.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

ChiScapeData gChiScapeData;

double invertNormalize( double chi2, double chi2min, double chi2max ) {
	if ( runSettings().Vek_chiscapeNonlinearChi2Map ) return chi2 == 0 ? 1000000.0 : chi2min / chi2;
	return 1 - ( chi2 - chi2min ) / ( chi2max - chi2min );
}

bool chiscapeStopRequested() {
	return fitRequest.load( std::memory_order_relaxed ) != 0;
}

// Every live pointer value of a table, in slot order.
template <class T> static std::vector<T*> tableValues( ZHashTable& t ) {
	std::vector<T*> out;
	for ( int i = 0; i < t.size; i++ )
		if ( t.getKey( i ) ) out.push_back( (T*)t.getValp( i ) );
	return out;
}

// =====================================================================
// SETTINGS
// =====================================================================

int chiscapeGridSteps( bool quiet ) {
	if ( runSettings().Vek_chiscapeGridSteps >= 2 ) return runSettings().Vek_chiscapeGridSteps;
	if ( !quiet ) trace( "ChiScape: grid steps %d below 2, using 10\n", runSettings().Vek_chiscapeGridSteps );
	return 10;
}

double chiscapeSearchMultMax( bool quiet ) {
	if ( runSettings().Vek_chiscapeSearchMultMax > 0 ) return runSettings().Vek_chiscapeSearchMultMax;
	if ( !quiet )
		trace( "ChiScape: maximum search multiplier %d not positive, using 10\n",
		       runSettings().Vek_chiscapeSearchMultMax );
	return 10;
}

double chiscapeSearchMultMin( bool quiet ) {
	if ( runSettings().Vek_chiscapeSearchMultMin > 0 ) return runSettings().Vek_chiscapeSearchMultMin;
	if ( !quiet )
		trace( "ChiScape: minimum search multiplier %g not positive, using 0.001\n",
		       runSettings().Vek_chiscapeSearchMultMin );
	return 0.001;
}

double chiscapeSSETolerance( double tolerance, bool quiet ) {
	if ( tolerance > 0 && isfinite( tolerance ) ) return tolerance;
	if ( !quiet ) trace( "ChiScape: tolerance %g not usable, using 1/1.5\n", tolerance );
	return 1 / 1.5;
}

void chiscapeParamRange( const char* name, double b, int enabled, ZHashTable& bounds, double& lower,
                         double& upper ) {
	const double mMin = chiscapeSearchMultMin( true ), mMax = chiscapeSearchMultMax( true );
	double lo = mMin * b, hi = mMax * b;
	if ( b < 0 ) std::swap( lo, hi ); // mirrored: [10 b, 0.001 b]
	lower = lo, upper = hi;
	if ( enabled ) {
		char key[PARAMNAME_MAXLEN + 8];
		snprintf( key, sizeof( key ), "%s-MIN", name );
		lower = bounds.getD( key, lo );
		snprintf( key, sizeof( key ), "%s-MAX", name );
		upper = bounds.getD( key, hi );
	}
	// A range whose ends meet (at the size of the ends: a best value of 0,
	// or user bounds both at v) spans the range of a best value v, and at 0
	// the range up to 0.1.
	if ( !( fabs( upper - lower ) > 1e-12 * std::max( fabs( lower ), fabs( upper ) ) ) ) {
		double v = lower;
		if ( v != 0 ) {
			lower = mMin * v, upper = mMax * v;
			if ( v < 0 ) std::swap( lower, upper );
		} else {
			upper = 0.1;
		}
	}
	// A range searched from a value of 0 or more stays above 0: its lower end
	// is at least 1e-12 of the best value (for a best value of 0, 1e-11 of
	// the range's upper end: 1e-12 for the range up to 0.1).
	double floor = b > 0 ? 1e-12 * b : 1e-11 * upper;
	if ( b >= 0 && floor > 0 && !( lower >= floor ) ) lower = floor;
}

double chiscapeSearchStart( double b, double lower, double upper ) {
	if ( b != 0 ) return b;
	double end = fabs( upper ) >= fabs( lower ) ? upper : lower;
	return end != 0 && isfinite( end ) ? 1e-8 * end : 1e-9;
}

double chiscapeSpanOfOneValue( double v ) {
	return v + ( v != 0 ? 0.001 * fabs( v ) : 0.001 );
}

// =====================================================================
// LIFECYCLE
// =====================================================================

ChiScapeData::ChiScapeData()
    : userBounds( 64 ), runBounds( 64 ), boundarySets( 64 ), gridSets( 64 ), boundariesComplete( 0 ),
      gridComplete( 0 ), chi2min( 0 ), chi2max( 0 ), settingsChanged( 0 ) {}

ChiScapeData::ChiScapeData( FitData& ) : ChiScapeData() {
	assert( false && "false" );
}

ChiScapeData::~ChiScapeData() {
	clear();
}

void ChiScapeData::clear() {
	settingsChanged = 1;
	boundariesComplete = gridComplete = 0;
	FitData::clear();
	clearBoundaries();
	clearGrids();
	{
		PMutexLock guard( extremaLock );
		chi2min = chi2max = 0;
	}
	plotData.clear();
	// The views' surfaces are gChiScapeData's: an analysis of its own (a
	// trial load's) leaves them.
	if ( this == &gChiScapeData ) resetHeightFields();
}

void ChiScapeData::clearBoundaries() {
	{
		PMutexLock guard( boundaryLock );
		for ( FitSet* set : tableValues<FitSet>( boundarySets ) ) {
			{
				PMutexLock setGuard( set->mutex );
				set->clear( true );
			}
			delete set;
		}
		boundarySets.clear();
	}
	{
		PMutexLock guard( normalizedSet.mutex );
		normalizedSet.clear( true );
	}
	boundariesComplete = gridComplete = 0;
}

void ChiScapeData::clearGridsOf( const std::vector<std::string>& names ) {
	if ( names.empty() ) return;
	{
		PMutexLock guard( gridLock );
		std::vector<std::string> drop;
		for ( int i = 0; i < gridSets.size; i++ ) {
			const char* key = gridSets.getKey( i );
			if ( !key ) continue;
			GridSet* g = (GridSet*)gridSets.getValp( i );
			PMutexLock setGuard( g->gridFits.mutex );
			std::string a = g->gridFits.properties.getS( "paramName1", "" );
			std::string b = g->gridFits.properties.getS( "paramName2", "" );
			for ( const std::string& n : names )
				if ( n == a || n == b ) {
					drop.push_back( key );
					break;
				}
		}
		for ( const std::string& key : drop ) {
			delete (GridSet*)gridSets.getp( key.c_str() );
			gridSets.putS( key.c_str(), nullptr );
		}
	}
	gridComplete = 0;
}

void ChiScapeData::clearGrids() {
	{
		PMutexLock guard( gridLock );
		for ( GridSet* grid : tableValues<GridSet>( gridSets ) )
			delete grid;
		gridSets.clear();
	}
	gridComplete = 0;
}

// =====================================================================
// QUERIES
// =====================================================================

bool ChiScapeData::containsData() {
	PMutexLock guard( boundaryLock );
	return boundarySets.numRecords > 0;
}

bool ChiScapeData::scanned( ParamInfo* p, int includeNonRate ) {
	if ( !p || !p->usedByFit() ) return false;
	return includeNonRate || p->type == 1 || p->type == 3 || p->type == 4 || p->type == 5;
}

int ChiScapeData::paramsInChiScape() {
	int include = properties.getI( "includeNonRateParams", 0 ), n = 0;
	for ( int i = 0; i < paramCountAll(); i++ )
		if ( scanned( paramByOrder( i ), include ) ) n++;
	return n;
}

bool ChiScapeData::paramInChiScape( const char* name, int includeNonRate ) {
	return scanned( paramByName( name ), includeNonRate );
}

FitSet* ChiScapeData::boundaryFitSetHeld( const char* name ) {
	return (FitSet*)boundarySets.getp( name );
}

FitSet* ChiScapeData::boundaryFitSet( const char* name ) {
	PMutexLock guard( boundaryLock );
	return boundaryFitSetHeld( name );
}

bool ChiScapeData::hasBoundaryFitSet( const char* name ) {
	return boundaryFitSet( name ) != nullptr;
}

double ChiScapeData::boundarySetTolerance( const char* name, double dflt ) {
	PMutexLock guard( boundaryLock );
	FitSet* set = boundaryFitSetHeld( name );
	if ( !set ) return dflt;
	PMutexLock setGuard( set->mutex );
	return set->properties.getD( "tolerance", 0.0 );
}

GridSet* ChiScapeData::gridFitSetHeld( const char* a, const char* b ) {
	char key[2 * PARAMNAME_MAXLEN + 8];
	snprintf( key, sizeof( key ), "%s vs %s", a, b );
	GridSet* g = (GridSet*)gridSets.getp( key );
	if ( g ) return g;
	snprintf( key, sizeof( key ), "%s vs %s", b, a );
	return (GridSet*)gridSets.getp( key );
}

GridSet* ChiScapeData::gridFitSet( const char* a, const char* b ) {
	PMutexLock guard( gridLock );
	return gridFitSetHeld( a, b );
}

GridSet* ChiScapeData::gridToContinue( const char* a, const char* b, int steps, double limit,
                                       int* complete ) {
	*complete = 0;
	PMutexLock guard( gridLock );
	GridSet* grid = gridFitSetHeld( a, b );
	if ( !grid ) return nullptr;
	PMutexLock setGuard( grid->gridFits.mutex );
	if ( grid->gridFits.properties.getI( "gridsteps", 0 ) != steps ) grid->clear( true );
	if ( grid->isComplete( limit ) ) {
		*complete = 1;
		return nullptr;
	}
	return grid;
}

bool ChiScapeData::containsScatterPlots() {
	return plotData.plots.count > 0;
}

void ChiScapeData::updateChi2Extremes( double c ) {
	PMutexLock guard( extremaLock );
	if ( c < chi2min ) chi2min = c;
	if ( c > chi2max ) chi2max = c;
}

bool ChiScapeData::sortSetBy( FitSet* set, const char* name ) {
	if ( !set->fitCount ) return false;
	if ( strcmp( name, "Chi2" ) && !set->ppFitData[0]->paramByName( name ) ) return false;
	set->sortByValue( name );
	return true;
}

// =====================================================================
// PAIRS
// =====================================================================

std::vector<ParamInfo*> ChiScapeData::scannedByFitIndex() {
	int include = properties.getI( "includeNonRateParams", 0 );
	std::vector<ParamInfo*> list;
	for ( int i = 0; i < paramCountAll(); i++ )
		if ( scanned( paramByOrder( i ), include ) ) list.push_back( paramByOrder( i ) );
	// Stable by fit index: equal indexes (a record not yet set up) keep their order.
	std::stable_sort( list.begin(), list.end(),
	                  []( ParamInfo* a, ParamInfo* b ) { return a->fitIndex < b->fitIndex; } );
	return list;
}

int ChiScapeData::pairCount() {
	int n = paramsInChiScape();
	return n * ( n - 1 ) / 2;
}

void ChiScapeData::getParamNamesByPairIndex( int k, char** a, char** b ) {
	*a = *b = nullptr;
	std::vector<ParamInfo*> list = scannedByFitIndex();
	int n = (int)list.size();
	if ( k < 0 || k >= n * ( n - 1 ) / 2 ) return;
	for ( int i = 0, index = 0; i < n; i++ )
		for ( int j = i + 1; j < n; j++, index++ )
			if ( index == k ) {
				*a = list[(size_t)i]->name;
				*b = list[(size_t)j]->name;
				return;
			}
}

int ChiScapeData::pairIndexOf( const char* a, const char* b ) {
	for ( int k = 0; k < pairCount(); k++ ) {
		char *p, *q;
		getParamNamesByPairIndex( k, &p, &q );
		if ( ( !strcmp( p, a ) && !strcmp( q, b ) ) || ( !strcmp( p, b ) && !strcmp( q, a ) ) ) return k;
	}
	return -1;
}

bool ChiScapeData::canResume() {
	if ( settingsChanged || paramsInChiScape() < 2 || !containsData() ) return false;
	// The sub-tasks run side by side and end in any order: every set and
	// every grid is looked at, not only the last pair's.
	std::vector<std::string> names;
	for ( ParamInfo* p : scannedByFitIndex() )
		names.push_back( p->name );
	for ( const std::string& n : names )
		if ( !hasBoundaryFitSet( n.c_str() ) ) return true;
	PMutexLock guard( gridLock );
	for ( size_t i = 0; i < names.size(); i++ )
		for ( size_t j = i + 1; j < names.size(); j++ ) {
			GridSet* g = gridFitSetHeld( names[i].c_str(), names[j].c_str() );
			if ( !g ) return true;
			PMutexLock setGuard( g->gridFits.mutex );
			if ( !g->isComplete( 20 * chi2 ) ) return true;
		}
	return false;
}

// =====================================================================
// DERIVED RESULTS
// =====================================================================

void ChiScapeData::computeNormalizedBoundaryFitSet( double tolerance, bool stoppable ) {
	auto stopped = [&]() { return stoppable && chiscapeStopRequested(); };
	// The fits are copied under the table lock (a set may be replaced
	// otherwise) and each set's own lock: the threshold queries of the main
	// thread sort the sets in place, also while a run ends its boundary
	// phase here.
	std::vector<FitData*> copies;
	{
		PMutexLock guard( boundaryLock );
		for ( int i = 0; i < paramCountAll() && !stopped(); i++ ) {
			FitSet* set = boundaryFitSetHeld( paramByOrder( i )->name );
			if ( !set ) continue;
			PMutexLock setGuard( set->mutex );
			for ( int k = 0; k < set->fitCount; k++ ) {
				FitData* f = set->ppFitData[k];
				if ( f->chi2 / chi2 < tolerance ) copies.push_back( new FitData( *f ) );
			}
		}
	}
	PMutexLock guard( normalizedSet.mutex );
	normalizedSet.clear( true );
	for ( FitData* f : copies )
		normalizedSet.addFit( f, true );
	if ( !normalizedSet.fitCount || stopped() ) return;
	for ( int i = 0; i < paramCountAll() && !stopped(); i++ ) {
		ParamInfo* p = paramByOrder( i );
		if ( !p->usedByFit() || !sortSetBy( &normalizedSet, p->name ) ) continue;
		double m = normalizedSet.getMaxValue();
		char key[PARAMNAME_MAXLEN + 8];
		snprintf( key, sizeof( key ), "max_%s", p->name );
		normalizedSet.properties.putD( key, m );
		if ( !( m > 0 ) ) continue;
		for ( int k = 0; k < normalizedSet.fitCount; k++ ) {
			ParamInfo* q = normalizedSet.ppFitData[k]->paramByName( p->name );
			if ( !q ) continue;
			q->bestFitValue /= m;
			q->initialValue /= m;
		}
	}
}

bool ChiScapeData::isWellConstrained( int* looseCount ) {
	int loose = 0;
	std::vector<ParamInfo*> withSets;
	for ( int i = 0; i < paramCountAll(); i++ )
		if ( hasBoundaryFitSet( paramByOrder( i )->name ) ) withSets.push_back( paramByOrder( i ) );
	PMutexLock guard( normalizedSet.mutex );
	for ( ParamInfo* p : withSets ) {
		if ( !sortSetBy( &normalizedSet, p->name ) ) continue;
		if ( normalizedSet.getMinValue() < runSettings().Vek_chiscapeNormConstrainTest ) loose++;
	}
	if ( looseCount ) *looseCount = loose;
	return loose == 0;
}

// The keys under which a boundary set records, per side, the rejected
// attempt of its search with the largest chi2 (its value and chi2), and the
// one nearest the best-fit value among those at or above its limit.
static const char* rejectedKey( bool upper, bool chi2 ) {
	return upper ? ( chi2 ? "rejectedUpperChi2" : "rejectedUpper" )
	             : ( chi2 ? "rejectedLowerChi2" : "rejectedLower" );
}

static const char* nearRejectedKey( bool upper, bool chi2 ) {
	return upper ? ( chi2 ? "nearRejectedUpperChi2" : "nearRejectedUpper" )
	             : ( chi2 ? "nearRejectedLowerChi2" : "nearRejectedLower" );
}

void chiscapeRecordRejected( FitSet& set, bool upper, double value, double chi2 ) {
	if ( !isfinite( value ) || !isfinite( chi2 ) ) return;
	if ( set.properties.has( rejectedKey( upper, true ) ) &&
	     !( chi2 > set.properties.getD( rejectedKey( upper, true ), 0.0 ) ) )
		return;
	set.properties.putD( rejectedKey( upper, false ), value );
	set.properties.putD( rejectedKey( upper, true ), chi2 );
}

void chiscapeRecordNearRejected( FitSet& set, bool upper, double value, double chi2 ) {
	if ( !isfinite( value ) || !isfinite( chi2 ) ) return;
	// The search's values of a side all lie on its side of the best-fit
	// value: the nearest is the smallest above it, the largest below.
	if ( set.properties.has( nearRejectedKey( upper, false ) ) ) {
		double held = set.properties.getD( nearRejectedKey( upper, false ), 0.0 );
		if ( upper ? !( value < held ) : !( value > held ) ) return;
	}
	set.properties.putD( nearRejectedKey( upper, false ), value );
	set.properties.putD( nearRejectedKey( upper, true ), chi2 );
}

double chiscapeInterpolateCrossing( double x0, double c0, double x1, double c1, double threshold,
                                    double bestChi2 ) {
	double s0 = sqrt( std::max( c0 - bestChi2, 0.0 ) ), s1 = sqrt( std::max( c1 - bestChi2, 0.0 ) );
	double s = sqrt( std::max( threshold - bestChi2, 0.0 ) );
	if ( !( s1 > s0 ) || !( c0 <= threshold ) || !( c1 > threshold ) ) return x0;
	double t = ( s - s0 ) / ( s1 - s0 );
	if ( !( t > 0 ) ) return x0;
	double x = x0 + std::min( t, 1.0 ) * ( x1 - x0 );
	return isfinite( x ) ? x : x0;
}

ChiScapeCrossing chiscapeProfileCrossing( FitSet& set, const char* name, double threshold, bool upper,
                                          double bestChi2 ) {
	ChiScapeCrossing c{ nullptr, 0, 0, 0, 0, 0, 0 };
	auto further = [&]( double a, double b ) { return upper ? a > b : a < b; };
	// From the far end inwards: the first fit at or below the threshold, and
	// the last one above it met before (the next one out).
	FitData* next = nullptr;
	for ( int k = 0; k < set.fitCount; k++ ) {
		FitData* f = set.ppFitData[upper ? set.fitCount - 1 - k : k];
		ParamInfo* p = f->paramByName( name );
		if ( !p ) continue;
		if ( f->chi2 <= threshold ) {
			c.inner = f;
			c.innerValue = c.value = p->bestFitValue;
			c.innerChi2 = f->chi2;
			break;
		}
		if ( f->chi2 > threshold ) next = f;
	}
	if ( !c.inner ) return c;
	auto consider = [&]( double v, double chi2 ) {
		if ( !( chi2 > threshold ) || !isfinite( v ) || !further( v, c.innerValue ) ) return;
		if ( c.bracketed && !further( c.outerValue, v ) ) return; // one nearer is held
		c.bracketed = 1;
		c.outerValue = v;
		c.outerChi2 = chi2;
	};
	if ( next ) consider( next->paramByName( name )->bestFitValue, next->chi2 );
	for ( auto key : { rejectedKey, nearRejectedKey } )
		if ( set.properties.has( key( upper, true ) ) && set.properties.has( key( upper, false ) ) )
			consider( set.properties.getD( key( upper, false ), 0.0 ),
			          set.properties.getD( key( upper, true ), 0.0 ) );
	if ( c.bracketed )
		c.value = chiscapeInterpolateCrossing( c.innerValue, c.innerChi2, c.outerValue, c.outerChi2,
		                                       threshold, bestChi2 );
	return c;
}

// The bound of one side: the extreme value among the fits at or below the
// threshold in every boundary set (and grid), the first (wantMax: the last)
// qualifying fit of each set sorted by the parameter, carried out to the
// crossing of the parameter's own profile. Only the parameter's own boundary
// set holds its profile (every other parameter refitted with it held): the
// threshold is crossed beyond the bound when that set's farthest fit (the
// first in its sort order) lies beyond it above the threshold, or its search
// rejected a value beyond it whose chi2 lay above. A fit of another set or a
// grid above the threshold says nothing of the profile there (the
// parameters held with it are not at their best); one at or below it lies
// inside the profile's bound, and where it lies farther out than the
// interpolated crossing it is the bound.
ChiScapeBound ChiScapeData::paramBoundForChi2Threshold( const char* name, double threshold, bool wantMax,
                                                        bool includeGrids, bool alreadySorted ) {
	double best = wantMax ? -1e100 : 1e100;
	double beyond = wantMax ? -HUGE_VAL : HUGE_VAL; // the farthest value above the threshold
	FitData* bestFit = nullptr;
	ChiScapeCrossing profile{ nullptr, 0, 0, 0, 0, 0, 0 }; // on the parameter's own set
	auto further = [&]( double a, double b ) { return wantMax ? a > b : a < b; };
	auto scan = [&]( FitSet* set, bool own ) {
		PMutexLock guard( set->mutex );
		if ( own && set->properties.has( rejectedKey( wantMax, true ) ) &&
		     set->properties.getD( rejectedKey( wantMax, true ), 0.0 ) > threshold ) {
			double r = set->properties.getD( rejectedKey( wantMax, false ), 0.0 );
			if ( further( r, beyond ) ) beyond = r;
		}
		if ( !set->fitCount || !set->ppFitData[0]->paramByName( name ) ) return;
		if ( !alreadySorted ) set->sortByValue( name );
		if ( own ) profile = chiscapeProfileCrossing( *set, name, threshold, wantMax, chi2 );
		bool first = true;
		for ( int k = 0; k < set->fitCount; k++ ) {
			FitData* f = set->ppFitData[wantMax ? set->fitCount - 1 - k : k];
			ParamInfo* p = f->paramByName( name );
			if ( !p ) continue;
			if ( own && first && f->chi2 > threshold && further( p->bestFitValue, beyond ) )
				beyond = p->bestFitValue;
			first = false;
			if ( !( f->chi2 <= threshold ) ) continue;
			if ( further( p->bestFitValue, best ) ) {
				best = p->bestFitValue;
				bestFit = f;
			}
			break;
		}
	};
	{
		PMutexLock guard( boundaryLock );
		for ( int i = 0; i < boundarySets.size; i++ ) {
			const char* key = boundarySets.getKey( i );
			if ( key ) scan( (FitSet*)boundarySets.getValp( i ), !strcmp( key, name ) );
		}
	}
	if ( includeGrids && !gComputingChiScape.load() ) {
		PMutexLock guard( gridLock );
		for ( GridSet* g : tableValues<GridSet>( gridSets ) )
			scan( &g->gridFits, false );
	}
	double value = best;
	if ( profile.inner && further( profile.value, value ) ) value = profile.value;
	int crossed = bestFit && ( further( beyond, value ) ||
	                           ( profile.bracketed && further( profile.outerValue, value ) ) );
	return ChiScapeBound{ value, bestFit, crossed ? 1 : 0 };
}

// The extreme value among the fits (the bound's fit), without the profile's
// interpolation.
static double fitValue( const ChiScapeBound& b, const char* name ) {
	ParamInfo* p = b.fit ? b.fit->paramByName( name ) : nullptr;
	return p ? p->bestFitValue : b.value;
}

double ChiScapeData::getMinParamValueForChi2Threshold( const char* name, double chi2Threshold, FitData** fit,
                                                       bool includeGrids, bool alreadySorted ) {
	ChiScapeBound b = paramBoundForChi2Threshold( name, chi2Threshold, false, includeGrids, alreadySorted );
	if ( fit ) *fit = b.fit;
	return fitValue( b, name );
}

double ChiScapeData::getMaxParamValueForChi2Threshold( const char* name, double chi2Threshold, FitData** fit,
                                                       bool includeGrids, bool alreadySorted ) {
	ChiScapeBound b = paramBoundForChi2Threshold( name, chi2Threshold, true, includeGrids, alreadySorted );
	if ( fit ) *fit = b.fit;
	return fitValue( b, name );
}

FitSet* ChiScapeData::createFitSetForChi2Threshold( double limit, int copyFits ) {
	FitSet* out = new FitSet;
	PMutexLock guard( boundaryLock );
	for ( int i = 0; i < paramCountAll(); i++ ) {
		FitSet* set = (FitSet*)boundarySets.getp( paramByOrder( i )->name );
		if ( !set ) continue;
		PMutexLock setGuard( set->mutex );
		for ( int k = 0; k < set->fitCount; k++ ) {
			FitData* f = set->ppFitData[k];
			if ( f->chi2 / chi2 < limit ) out->addFit( copyFits ? new FitData( *f ) : f );
		}
	}
	return out;
}

// =====================================================================
// SCATTER PLOTS
// =====================================================================

PlotData* ChiScapePlotData::newScatterPlot( double threshold, char** names ) {
	char title[256];
	snprintf( title, sizeof( title ), "Scatter: minChi2/Chi2>%.3lf for %s, %s, %s", threshold, names[0],
	          names[1], names[2] );
	PlotData* plot = newPlotData( title, PDT_SCATTER );
	plot->props.putS( "row0", names[0] );
	plot->props.putS( "row1", names[1] );
	plot->props.putS( "row2", names[2] );
	plot->props.putS( "row3", "chi2" );
	FitSet* fits = gChiScapeData.createFitSetForChi2Threshold( 1 / threshold, 0 );
	plot->data.alloc( 4, fits->fitCount, zmatF64 );
	for ( int i = 0; i < fits->fitCount; i++ ) {
		FitData* f = fits->ppFitData[i];
		for ( int r = 0; r < 3; r++ ) {
			ParamInfo* pi = f->paramByName( names[r] );
			assert( pi && "pi" );
			plot->data.putD( r, i, pi->bestFitValue );
		}
		plot->data.putD( 3, i, f->chi2 );
	}
	fits->clear( false );
	delete fits;
	return plot;
}
