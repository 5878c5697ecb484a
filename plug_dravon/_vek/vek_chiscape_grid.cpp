// vek_chiscape_grid: the grid of refits over a pair of scanned parameters.
//
// The grid spans the two parameters' boundary ranges (cell centres at min,
// min + step, ..., max) and grows best-first from the best fit: each new
// refit fills the first empty cell next to the lowest-chi2 fit that still
// has one, and growth stops where every fit with an empty neighbour lies at
// or above 20 x best chi2. One computation works on one pair of systems of
// its own: every fit of the grid is pointed at it when the computation
// starts, and new fits share it.
#include "vek_chiscape_data.h"

#include "vek_exp.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

// The smallest and largest value of a parameter over a set, under its lock.
static bool setRange( FitSet* set, const char* name, double& lo, double& hi ) {
	PMutexLock guard( set->mutex );
	if ( !set->fitCount || !set->ppFitData[0]->paramByName( name ) ) return false;
	set->sortByValue( name );
	lo = set->getMinValue();
	hi = set->getMaxValue();
	return true;
}

// The fit of lowest chi2 below limit that has an empty neighbour, or null.
static FitData* bestCandidate( GridSet* grid, double limit ) {
	FitData* best = nullptr;
	PMutexLock guard( grid->gridFits.mutex );
	for ( int i = 0; i < grid->gridFits.fitCount; i++ ) {
		FitData* f = grid->gridFits.ppFitData[i];
		if ( !( f->chi2 < limit ) || ( best && !( f->chi2 < best->chi2 ) ) ) continue;
		if ( grid->hasEmptyNeighbor( f, nullptr ) ) best = f;
	}
	return best;
}

GridSet* ChiScapeData::computeGridFitSet( const char* name1, const char* name2, int steps, GridSet* grid ) {
	if ( steps < 2 ) steps = chiscapeGridSteps();
	FitSet *setA, *setB;
	{
		PMutexLock guard( boundaryLock );
		setA = (FitSet*)boundarySets.getp( name1 );
		setB = (FitSet*)boundarySets.getp( name2 );
	}
	double min1 = 0, max1 = 0, min2 = 0, max2 = 0, a2lo, a2hi, b1lo, b1hi;
	bool ok = setA && setB && setRange( setA, name1, min1, max1 ) && setRange( setA, name2, a2lo, a2hi ) &&
	          setRange( setB, name2, min2, max2 ) && setRange( setB, name1, b1lo, b1hi );
	if ( !ok ) {
		trace( "ChiScape grid %s x %s: no boundary sets to span\n", name1, name2 );
		return grid;
	}
	if ( runSettings().Vek_chiscapeUnionBounds ) {
		min1 = std::min( min1, b1lo ), max1 = std::max( max1, b1hi );
		min2 = std::min( min2, a2lo ), max2 = std::max( max2, a2hi );
	}
	printf( "   \n-----------------------\n Begin Grid for %s[%g,%g] vs %s[%g,%g]\n", name1, min1, max1,
	        name2, min2, max2 );
	// A boundary set spanning one value gives a range of 0.001 of that value.
	if ( max1 == min1 ) max1 = chiscapeSpanOfOneValue( min1 );
	if ( max2 == min2 ) max2 = chiscapeSpanOfOneValue( min2 );

	bool created = !grid;
	if ( created ) grid = new GridSet;
	double step1 = ( max1 - min1 ) / ( steps - 1 ), step2 = ( max2 - min2 ) / ( steps - 1 );
	{
		// A grid continued here is in the grid table: the main thread reads
		// its table and hash under this lock.
		PMutexLock guard( grid->gridFits.mutex );
		ZHashTable& props = grid->gridFits.properties;
		char text[2 * PARAMNAME_MAXLEN + 16];
		snprintf( text, sizeof( text ), "Grid: %s vs %s", name2, name1 );
		props.putS( "name", text );
		props.putS( "paramName1", name1 );
		props.putS( "paramName2", name2 );
		props.putI( "gridsteps", steps );
		props.putD( "stepp1", step1 );
		props.putD( "stepp2", step2 );
		props.putD( "minp1", min1 );
		props.putD( "minp2", min2 );
		props.putD( "maxp1", max1 );
		props.putD( "maxp2", max2 );
		grid->initSpatialHash( steps, (float)( min1 - step1 / 2 ), (float)( max1 + step1 / 2 ),
		                       (float)( min2 - step2 / 2 ), (float)( max2 + step2 / 2 ) );
	}
	if ( !grid->gridFits.fitCount ) {
		// The seed: the best fit with both parameters held at their values (its
		// systems come below).
		FitData* seed = new FitData( *this );
		ParamInfo* p1 = seed->paramByName( name1 );
		ParamInfo* p2 = seed->paramByName( name2 );
		p1->constraint = p2->constraint = CT_FIXED;
		p1->initialValue = p1->bestFitValue;
		p2->initialValue = p2->bestFitValue;
		grid->addFit( seed, (float)p1->bestFitValue, (float)p2->bestFitValue );
	}
	assert( grid->gridFits.fitCount && "g->fitCount" );

	FitData* start = bestCandidate( grid, 20 * chi2 );
	if ( start ) {
		// One pair of systems for this computation: the start fit owns it and
		// every other fit of the grid shares it.
		if ( fitSystem ) {
			start->setupKineticSystems( this, new DravonSystem, jacSystem ? new DravonSystem : nullptr,
			                            true );
			chiscapeOwnContexts( *start, *this );
			trace( "created threadLocalFitData for grid %s x %s\n", name1, name2 );
		}
		PMutexLock guard( grid->gridFits.mutex );
		for ( int i = 0; fitSystem && i < grid->gridFits.fitCount; i++ ) {
			FitData* f = grid->gridFits.ppFitData[i];
			if ( f != start ) f->setupKineticSystems( start, nullptr, nullptr, false );
		}
	}
	if ( start ) {
		if ( created ) {
			std::string key = std::string( name2 ) + " vs " + name1;
			PMutexLock guard( gridLock );
			delete (GridSet*)gridSets.getp( key.c_str() );
			gridSets.putP( key.c_str(), grid );
		}
		recurseGridSample( grid, start );
	} else if ( created ) {
		// Nothing to grow: the grid is not kept.
		delete grid;
		return nullptr;
	}
	return grid;
}

void ChiScapeData::recurseGridSample( GridSet* grid, FitData* from ) {
	std::string pname1, pname2;
	{
		// Even a read moves the hash's cursor: the main thread may be reading
		// it under this lock.
		PMutexLock guard( grid->gridFits.mutex );
		pname1 = grid->gridFits.properties.getS( "paramName1", "" );
		pname2 = grid->gridFits.properties.getS( "paramName2", "" );
	}
	assert( !pname1.empty() && !pname2.empty() && "pname1 && pname2" );
	// Growth is a loop: each pass adds one fit next to the current start.
	while ( from ) {
		FitData* fd = nullptr;
		{
			PMutexLock guard( grid->gridFits.mutex );
			grid->hasEmptyNeighbor( from, &fd );
		}
		assert( fd && "fd" );
		ParamInfo* p1 = fd->paramByName( pname1.c_str() );
		ParamInfo* p2 = fd->paramByName( pname2.c_str() );
		p1->bestFitValue = p1->initialValue;
		p2->bestFitValue = p2->initialValue;
		int code = chiscapeRefit( *fd );
		if ( code == -1 || chiscapeStopRequested() ) {
			delete fd;
			return;
		}
		// Held fixed, the two parameters keep the cell's values.
		p1->bestFitValue = p1->initialValue;
		p2->bestFitValue = p2->initialValue;
		updateChi2Extremes( fd->chi2 );
		grid->addFit( fd, (float)p1->bestFitValue, (float)p2->bestFitValue );
		from = chiscapeStopRequested() ? nullptr : bestCandidate( grid, 20 * chi2 );
	}
}

void ChiScapeData::sampleLowerBoundDetail( GridSet* grid ) {
	assert( !runSettings().Vek_threadPool && "sampleLowerBoundDetail runs only without sub-tasks" );
	grid->lowerBoundsDetailP1.clear( true );
	grid->lowerBoundsDetailP2.clear( true );
	std::string n1 = grid->gridFits.properties.getS( "paramName1", "" );
	std::string n2 = grid->gridFits.properties.getS( "paramName2", "" );
	FitSet* s1 = boundaryFitSet( n1.c_str() );
	FitSet* s2 = boundaryFitSet( n2.c_str() );
	if ( s1 && s2 && s1->properties.getI( "unboundedLower", 0 ) &&
	     s2->properties.getI( "unboundedLower", 0 ) )
		return;
	if ( !grid->lowerBoundsDetailCriteria( 2 * chi2 ) ) return;
	int steps = grid->gridFits.properties.getI( "gridsteps", 0 );
	// A copy of `from` with one parameter 10 % below its value, refitted on
	// the base fit's systems and added to `to`.
	auto below = [&]( FitData* from, const std::string& name, FitSet& to ) {
		FitData* f = new FitData( *from );
		f->setupKineticSystems( this, nullptr, nullptr, false );
		f->copyBestFitValuesToInitialValues();
		ParamInfo* p = f->paramByName( name.c_str() );
		p->initialValue = 0.9 * p->bestFitValue;
		p->bestFitValue = p->initialValue;
		chiscapeRefit( *f );
		p->bestFitValue = p->initialValue;
		to.addFit( f );
		return f;
	};
	for ( int i = 0; i < steps && !chiscapeStopRequested(); i++ ) {
		FitData* cell = grid->fitInCell( i, 0 );
		if ( !cell ) continue;
		FitData* f = below( cell, n1, grid->lowerBoundsDetailP1 );
		if ( i == 0 && !chiscapeStopRequested() ) below( f, n2, grid->lowerBoundsDetailP1 );
	}
	for ( int j = 0; j < steps && !chiscapeStopRequested(); j++ ) {
		FitData* cell = grid->fitInCell( 0, j );
		if ( cell ) below( cell, n2, grid->lowerBoundsDetailP2 );
	}
}

void ChiScapeData::printGridCoords( const char* name1, const char* name2, int n ) {
	FitSet* s1 = boundaryFitSet( name1 );
	FitSet* s2 = boundaryFitSet( name2 );
	double min1 = 0, max1 = 0, min2 = 0, max2 = 0;
	if ( !s1 || !s2 || n < 2 || !setRange( s1, name1, min1, max1 ) || !setRange( s2, name2, min2, max2 ) )
		return;
	printf( "   \n-----------------------\n Grid details for %s[%g,%g] vs %s[%g,%g]:\n", name1, min1, max1,
	        name2, min2, max2 );
	double lo[2] = { min1, min2 }, hi[2] = { max1, max2 };
	for ( int axis = 0; axis < 2; axis++ ) {
		printf( axis ? "\n  y-axis bucket boundaries:\n  " : "  x-axis bucket boundaries:\n  " );
		double step = ( hi[axis] - lo[axis] ) / ( n - 1 );
		for ( int k = 0; k <= n; k++ ) {
			char v[32];
			snprintf( v, sizeof( v ), "%.4g", lo[axis] - step / 2 + k * step );
			printf( "%-7s", v );
		}
	}
	printf( "\n" );
}
