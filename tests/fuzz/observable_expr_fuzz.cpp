// Fuzz target: observable expressions typed by the user. Each line of the
// input is one observable of an experiment over a small fixed mechanism;
// the parameter table is rebuilt (the observable constants come from the
// expressions), the value, derivative and gradient code compiled, and the
// observables evaluated over a short concentration trace.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "kineticbase.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 2048 ) return 0;
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str();

	KineticSystem s;
	if ( s.reactionsAddByFullText( "A + B = C\nC = D" ) != 1 ) abort();
	KineticExperiment* e = s.newExperiment();
	size_t at = 0;
	for ( int k = 0; k < 4 && at <= text.size(); k++ ) {
		size_t end = text.find( '\n', at );
		if ( end == std::string::npos ) end = text.size();
		e->observableInstructions.add( strdup( text.substr( at, end - at ).c_str() ) );
		at = end + 1;
	}
	s.allocParameterInfo( nullptr );
	s.paramInitPQIndex();
	e->compileOC();
	e->compileOG();
	if ( e->observableError.count != e->observableInstructions.count ) abort();

	int nP = s.getPLength() - s.reagentCount();
	if ( nP < 5 ) abort();
	std::vector<double> P( (size_t)nP, 0.0 );
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& r = s.paramInfo.items[i];
		if ( r.pIndex >= 0 && r.pIndex < nP ) P[(size_t)r.pIndex] = r.value;
	}
	const double conditions[5] = { -80.0, 300.0, 1.0, 2.0, 1.5 };
	for ( int c = 0; c < 5; c++ )
		P[(size_t)( nP - 5 + c )] = conditions[c];

	int n = s.reagentCount();
	e->traceC.init( n, 0, 0, 0 );
	std::vector<double> c( (size_t)n, 0.0 ), d( (size_t)n, 0.0 );
	for ( int j = 0; j < 3; j++ ) {
		for ( int r = 0; r < n; r++ ) {
			c[(size_t)r] = 1.0 + r + 0.5 * j;
			d[(size_t)r] = r % 2 ? -0.5 : 0.5;
		}
		e->traceC.add( 2.5 * j, c.data(), d.data() );
	}
	e->computeOC( P.data() );
	return 0;
}
