// Quasi-Newton minimisation: the BFGS method on the inverse Hessian (dfpmin)
// with a backtracking line search (lnsrch), both in their published form with
// their published constants.
//
// The function object T offers double operator()( const MinVector& x ) (the
// value) and void df( const MinVector& x, MinVector& g ) (the gradient, g sized
// like x). dfpmin calls df only at the point of the latest value evaluation that
// the line search accepted, so an object may cache what it computed there.
//
// Invariants: no state outside the call (re-entrant); failures are reported by
// throwing MinimizerError with the published texts "too many iterations in
// dfpmin" and "Roundoff problem in lnsrch.", after the line "ERROR: <text>" on
// stderr; a function value that is not a number shortens the line-search step
// like a value that is too large, so the search always ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

// Vector of doubles handed to the minimiser's function objects.
class MinVector {
  public:
	double* v; // the elements (size() of them); stays valid while the vector lives

	explicit MinVector( int n = 0 );
	MinVector( const MinVector& o );
	MinVector& operator=( const MinVector& o );
	int size() const { return nn; }
	double& operator[]( int i );
	const double& operator[]( int i ) const;

  private:
	int nn;                          // number of elements
	std::unique_ptr<double[]> store; // owns v
};

// Failure of the minimiser.
struct MinimizerError : std::runtime_error {
	explicit MinimizerError( const char* what ) : std::runtime_error( what ) {}
};

// Prints "ERROR: <text>" on stderr and throws MinimizerError( text ).
[[noreturn]] void minimizerFail( const char* text );

namespace qn {

const double kEps = 2.220446049250313e-16; // machine epsilon
const int kItMax = 200;                    // dfpmin: iteration limit
const double kTolX = 4.0 * kEps;           // dfpmin: convergence on the step
const double kStepMax = 100.0;             // dfpmin: largest step, times max(|x|, n)
const double kAlf = 1.0e-4;                // lnsrch: sufficient-decrease constant
const double kTolXSearch = kEps;           // lnsrch: smallest relative step

inline double dot( const MinVector& a, const MinVector& b ) {
	double s = 0.0;
	for ( int i = 0; i < a.size(); i++ )
		s += a[i] * b[i];
	return s;
}

} // namespace qn

// Backtracking line search from xold along p (Dennis and Schnabel): finds
// x = xold + lambda p with f(x) <= fold + alf lambda g.p, trying lambda = 1 and
// then the minimiser of a quadratic, later cubic, model of f along p, each new
// lambda kept between 0.1 and 0.5 of the previous one. p is first shortened to
// stpmax. check becomes true when lambda fell below the step tolerance; x and f
// are then xold and fold. Throws when p is not a descent direction.
template <class T>
void lnsrch( const MinVector& xold, const double fold, const MinVector& g, MinVector& p, MinVector& x,
             double& f, const double stpmax, bool& check, T& func ) {
	const int n = xold.size();
	check = false;
	const double len = std::sqrt( qn::dot( p, p ) );
	if ( len > stpmax )
		for ( int i = 0; i < n; i++ )
			p[i] *= stpmax / len;
	const double slope = qn::dot( g, p );
	if ( slope >= 0.0 ) minimizerFail( "Roundoff problem in lnsrch." );
	double rel = 0.0;
	for ( int i = 0; i < n; i++ )
		rel = std::max( rel, std::fabs( p[i] ) / std::max( std::fabs( xold[i] ), 1.0 ) );
	const double lamMin = qn::kTolXSearch / rel;
	double lam = 1.0, lamPrev = 0.0, fPrev = 0.0;
	bool quadratic = true; // no usable previous trial: fit a quadratic, not a cubic
	for ( ;; ) {
		for ( int i = 0; i < n; i++ )
			x[i] = xold[i] + lam * p[i];
		f = func( x );
		if ( lam < lamMin ) {
			for ( int i = 0; i < n; i++ )
				x[i] = xold[i];
			f = fold;
			check = true;
			return;
		}
		if ( f <= fold + qn::kAlf * lam * slope ) return;
		double next;
		if ( !std::isfinite( f ) ) {
			next = 0.1 * lam; // no model from a value that is not finite
			quadratic = true;
		} else if ( quadratic ) {
			// Minimiser of the quadratic through fold, slope and f(lam).
			next = -slope * lam * lam / ( 2.0 * ( f - fold - slope * lam ) );
			quadratic = false;
		} else {
			// Minimiser of the cubic through fold, slope, f(lam) and f(lamPrev).
			const double r1 = f - fold - lam * slope, r2 = fPrev - fold - lamPrev * slope;
			const double a = ( r1 / ( lam * lam ) - r2 / ( lamPrev * lamPrev ) ) / ( lam - lamPrev );
			const double b =
			    ( -lamPrev * r1 / ( lam * lam ) + lam * r2 / ( lamPrev * lamPrev ) ) / ( lam - lamPrev );
			if ( a == 0.0 ) {
				next = -slope / ( 2.0 * b );
			} else {
				const double disc = b * b - 3.0 * a * slope;
				if ( disc < 0.0 )
					next = 0.5 * lam;
				else if ( b <= 0.0 )
					next = ( -b + std::sqrt( disc ) ) / ( 3.0 * a );
				else
					next = -slope / ( b + std::sqrt( disc ) );
			}
			next = std::min( next, 0.5 * lam );
		}
		if ( std::isfinite( f ) ) lamPrev = lam, fPrev = f;
		lam = std::max( next, 0.1 * lam );
	}
}

// BFGS minimisation of funcd from p: on return p is the minimiser, fret the
// value there and iter the number of iterations. Ends when the step is below
// 4 eps relative or when max |g_i| max(|p_i|, 1) / max(f, 1) < gtol; throws
// after 200 iterations.
template <class T> void dfpmin( MinVector& p, const double gtol, int& iter, double& fret, T& funcd ) {
	const int n = p.size();
	MinVector g( n ), y( n ), hy( n ), pnew( n ), s( n );
	std::vector<double> H( (size_t)n * n, 0.0 ); // inverse Hessian estimate, row-major
	for ( int i = 0; i < n; i++ )
		H[(size_t)i * n + i] = 1.0;
	double fp = funcd( p );
	funcd.df( p, g );
	for ( int i = 0; i < n; i++ )
		s[i] = -g[i];
	const double stpmax = qn::kStepMax * std::max( std::sqrt( qn::dot( p, p ) ), (double)n );
	for ( int its = 0; its < qn::kItMax; its++ ) {
		iter = its;
		bool check;
		lnsrch( p, fp, g, s, pnew, fret, stpmax, check, funcd );
		fp = fret;
		double stepTest = 0.0;
		for ( int i = 0; i < n; i++ ) {
			s[i] = pnew[i] - p[i];
			p[i] = pnew[i];
			stepTest = std::max( stepTest, std::fabs( s[i] ) / std::max( std::fabs( p[i] ), 1.0 ) );
		}
		if ( stepTest < qn::kTolX ) return;
		y = g;
		funcd.df( p, g );
		double gradTest = 0.0;
		const double den = std::max( fret, 1.0 );
		for ( int i = 0; i < n; i++ )
			gradTest = std::max( gradTest, std::fabs( g[i] ) * std::max( std::fabs( p[i] ), 1.0 ) / den );
		if ( gradTest < gtol ) return;
		for ( int i = 0; i < n; i++ )
			y[i] = g[i] - y[i];
		for ( int i = 0; i < n; i++ ) {
			hy[i] = 0.0;
			for ( int j = 0; j < n; j++ )
				hy[i] += H[(size_t)i * n + j] * y[j];
		}
		// BFGS update of the inverse Hessian, skipped when s.y is not safely positive:
		// H += ((s.y + y.Hy) / (s.y)^2) s s' - (Hy s' + s (Hy)') / s.y
		const double sy = qn::dot( s, y ), yHy = qn::dot( y, hy );
		if ( sy > std::sqrt( qn::kEps * qn::dot( y, y ) * qn::dot( s, s ) ) ) {
			const double c = ( sy + yHy ) / ( sy * sy );
			for ( int i = 0; i < n; i++ )
				for ( int j = i; j < n; j++ ) {
					const double d = c * s[i] * s[j] - ( hy[i] * s[j] + s[i] * hy[j] ) / sy;
					H[(size_t)i * n + j] += d;
					if ( j != i ) H[(size_t)j * n + i] += d;
				}
		}
		for ( int i = 0; i < n; i++ ) {
			s[i] = 0.0;
			for ( int j = 0; j < n; j++ )
				s[i] -= H[(size_t)i * n + j] * g[j];
		}
	}
	minimizerFail( "too many iterations in dfpmin" );
}
