// Fuzz target: the ChiScape block (the analysis with its boundary sets,
// grids and plot list). The first byte chooses a seekable stream or a pipe
// (bit 0); the rest is the block. What loads is used as the panels and the
// report use it: queried, exported as text and written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "fuzzstream.h"
#include "vek_chiscape_data.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 262144 ) return 0;
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, !( data[0] & 1 ) );
	if ( !f ) return 0;
	std::unique_ptr<ChiScapeData> cs( new ChiScapeData );
	int ok = cs->loadBinary( f );
	fclose( f );
	if ( !ok ) return 0;

	cs->canResume();
	int loose = 0;
	cs->isWellConstrained( &loose );
	for ( int i = 0; i < cs->paramCountAll(); i++ ) {
		const char* name = cs->paramByOrder( i )->name;
		cs->getMinParamValueForChi2Threshold( name, cs->chi2 * 2, nullptr, true, false );
		cs->getMaxParamValueForChi2Threshold( name, cs->chi2 * 2, nullptr, true, true );
	}
	FitSet* within = cs->createFitSetForChi2Threshold( 1.5, 0 );
	within->clear( false );
	delete within;
	cs->saveText( "/dev/null" );
	char* out = nullptr;
	size_t len = 0;
	FILE* w = open_memstream( &out, &len );
	if ( w ) {
		cs->saveBinary( w );
		fclose( w );
	}
	free( out );
	return 0;
}
