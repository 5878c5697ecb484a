// Fuzz target: reaction paths typed by the user or read from a project. The
// input is a mechanism, a path text ("PATH:" blocks) and a target for every
// path ("EQPATH:"), separated by lines "%%". The record must keep one
// independent row per path, and the constraint rows must be finite and no
// more than the free parameters; the cycles of the mechanism likewise.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fitdata.h"
#include "kineticbase.h"
#include "vek_cycles.h"

namespace {

void check( PathConstraints& p ) {
	if ( p.paths.count != p.rateMatrix.rows || p.pathsText.count != p.paths.count ) __builtin_trap();
	if ( !matrixIsFullRank( p.rateMatrix ) ) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	// Cycle finding grows exponentially with the steps: small mechanisms only.
	if ( size > 4096 ) return 0;
	std::string in( (const char*)data, size ), part[3];
	size_t at = 0;
	for ( int i = 0; i < 3; i++ ) {
		size_t end = i < 2 ? in.find( "\n%%\n", at ) : std::string::npos;
		part[i] = in.substr( at, end == std::string::npos ? std::string::npos : end - at );
		if ( end == std::string::npos ) break;
		at = end + 4;
	}
	KineticSystem s;
	if ( s.reactionsAddByFullText( part[0].c_str() ) != 1 || s.reactions.count > 16 ) return 0;
	s.allocParameterInfo( nullptr );
	s.properties.putS( "pathConstraintsReactionText", part[1].c_str() );
	PathConstraints p;
	p.init( s, 1 );
	check( p );
	for ( int i = 0; i < p.pathsText.count; i++ )
		s.properties.putS( ( std::string( "EQPATH:" ) + p.pathsText.items[i] ).c_str(), part[2].c_str() );
	p.computePathsEqProduct( nullptr, 1 );
	// Every rate constant free, in order.
	FitData fit;
	for ( int j = 0; j < s.reactions.count; j++ )
		fit.addParameter( PathConstraints::rateName( j ), 1.0, PI_REACTION_RATE, CT_NONE )->fitIndex = j;
	double *A = nullptr, *b = nullptr;
	int k = p.createLinearEqualityConstraintSystem( &fit, A, b );
	if ( k > s.reactions.count ) __builtin_trap();
	for ( int i = 0; i < k; i++ ) {
		if ( !isfinite( b[i] ) ) __builtin_trap();
	}
	free( A );
	free( b );
	ThermodynamicCycles c;
	c.init( s );
	check( c );
	return 0;
}
