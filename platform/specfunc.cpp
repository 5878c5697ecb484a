// Special functions (see the header): thin wrappers over Boost.Math with a
// policy that reports domain errors, poles and overflow as NaN or infinity
// instead of throwing, so that a fit's statistics never end a worker.
#include "specfunc.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>

namespace {

namespace bmp = boost::math::policies;
typedef bmp::policy<bmp::domain_error<bmp::errno_on_error>, bmp::pole_error<bmp::errno_on_error>,
                    bmp::overflow_error<bmp::errno_on_error>, bmp::evaluation_error<bmp::errno_on_error>,
                    bmp::promote_double<false>>
    Quiet;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool positive( double v ) {
	return v > 0.0 && std::isfinite( v );
}

} // namespace

double specLogGamma( double x ) {
	if ( !( x > 0.0 ) ) return kNaN;
	return boost::math::lgamma( x, Quiet() );
}

double specGammaQ( double a, double x ) {
	if ( !positive( a ) || !( x >= 0.0 ) ) return kNaN;
	return boost::math::gamma_q( a, x, Quiet() );
}

double specBetaI( double a, double b, double x ) {
	if ( !positive( a ) || !positive( b ) || !( x >= 0.0 && x <= 1.0 ) ) return kNaN;
	return boost::math::ibeta( a, b, x, Quiet() );
}

double specBetaIInv( double a, double b, double p ) {
	if ( !positive( a ) || !positive( b ) || !( p >= 0.0 && p <= 1.0 ) ) return kNaN;
	return boost::math::ibeta_inv( a, b, p, Quiet() );
}

double specFDistCdf( double d1, double d2, double f ) {
	if ( !positive( d1 ) || !positive( d2 ) || !( f >= 0.0 ) ) return kNaN;
	if ( std::isinf( f ) ) return 1.0;
	return specBetaI( 0.5 * d1, 0.5 * d2, d1 * f / ( d1 * f + d2 ) );
}

double specFDistQuantile( double d1, double d2, double p ) {
	if ( !positive( d1 ) || !positive( d2 ) || !( p >= 0.0 && p <= 1.0 ) ) return kNaN;
	// x = I^-1(p; d1/2, d2/2) and y = 1 - x, both to full precision.
	double y = 0.0;
	const double x = boost::math::ibeta_inv( 0.5 * d1, 0.5 * d2, p, &y, Quiet() );
	if ( y <= 0.0 ) return std::numeric_limits<double>::infinity();
	return d2 * x / ( d1 * y );
}

double specNormalPdf( double mu, double sig, double x ) {
	if ( !( sig > 0.0 ) ) throw SpecDomainError( "bad sig in Normaldist" );
	const double z = ( x - mu ) / sig;
	return 0.3989422804014327 / sig * std::exp( -0.5 * z * z );
}
