// Fuzz target: the fit-set and grid-set blocks. The first byte selects the
// block (bit 0: grid set) and the byte order (bit 1: swap), bit 2 chooses a
// seekable stream or a pipe; the rest is the block. What loads is used as
// ChiScape uses it: sorted, queried, walked for neighbours and written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fitset.h"
#include "fuzzstream.h"

static void useSet( FitSet& s ) {
	if ( !s.fitCount ) return;
	s.sortByValue( "Chi2" );
	s.getNearestByValue( 1.0 );
	int bins[10];
	s.getHistogram( bins, 10 );
	const char* name = s.properties.getS( "paramName1", nullptr );
	if ( name && s.ppFitData[0]->paramByName( name ) ) s.sortByValue( name );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 65536 ) return 0;
	int grid = data[0] & 1, swap = ( data[0] >> 1 ) & 1, seekable = !( ( data[0] >> 2 ) & 1 );
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, seekable );
	if ( !f ) return 0;
	FitSet set;
	GridSet g;
	int ok = grid ? g.loadBinary( f, swap ) : set.loadBinary( f, swap );
	fclose( f );
	if ( !ok ) return 0;
	if ( grid ) {
		useSet( g.lowerBoundsDetailP1 );
		g.isComplete( 1e300 );
		g.lowerBoundsDetailCriteria( 1e300 );
		if ( g.gridFits.properties.has( "paramName1" ) && g.gridFits.properties.has( "paramName2" ) ) {
			for ( int i = 0; i < g.gridFits.fitCount; i++ ) {
				FitData* proposed = nullptr;
				if ( g.hasEmptyNeighbor( g.gridFits.ppFitData[i], &proposed ) ) delete proposed;
			}
			GridSet* shadow = g.createShadowGridWithBoundaryFeatures( &g.lowerBoundsDetailP1, nullptr );
			shadow->clear( false );
			delete shadow;
		}
		g.fitFromCoords( 0, 0 );
		useSet( g.gridFits );
	} else {
		useSet( set );
	}
	char* out = nullptr;
	size_t len = 0;
	FILE* w = open_memstream( &out, &len );
	if ( w ) {
		if ( grid )
			g.saveBinary( w );
		else
			set.saveBinary( w );
		fclose( w );
	}
	free( out );
	return 0;
}
