// Fuzz target: the experiment block of project files. The first byte chooses
// the stream (a file or a pipe, whose length the reader cannot tell) and the
// byte order; the rest is the block, read into an experiment of a small
// system. A loaded experiment is written and read back (the second reading
// must succeed and write the same bytes), then its system is rebuilt,
// compiled and simulated briefly.
#include "fuzzsim.h"
#include "fuzzstream.h"
#include "kineticbase.h"

#include <assert.h>

static const char* fuzzMechanism = "A + B = C\nC = D";

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 1 || size > 16384 ) return 0;
	int pipe = data[0] & 1, swap = ( data[0] >> 1 ) & 1;
	KineticSystem s;
	assert( s.reactionsAddByFullText( fuzzMechanism ) == 1 );
	KineticExperiment* e = s.newExperiment();
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, !pipe );
	int ok = e->loadBinary( f, swap );
	fclose( f );
	if ( !ok ) return 0;

	std::string block = fuzzSavedExperiment( *e );
	{
		KineticSystem other;
		assert( other.reactionsAddByFullText( fuzzMechanism ) == 1 );
		KineticExperiment* x = other.newExperiment();
		FuzzStreamBytes back = { (const uint8_t*)block.data(), block.size(), 0 };
		FILE* in = fuzzStreamOpen( back, 1 );
		assert( x->loadBinary( in, 0 ) && "an experiment reads back what it wrote" );
		fclose( in );
		assert( fuzzSavedExperiment( *x ) == block );
	}

	// A series reagent beyond the mechanism is the system loader's refusal.
	if ( e->reagentIndexForSeries >= s.reagentCount() ) return 0;
	s.allocParameterInfo( nullptr );
	{
		PMutexLock guard( s.simulationLock );
		s.compile();
	}
	fuzzSimulateBriefly( s );
	return 0;
}
