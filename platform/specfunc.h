// Special functions for the fit statistics and the spectra: the regularised
// incomplete gamma and beta functions, the F distribution, log-gamma and the
// normal density.
//
// Invariant: every function is pure (no state, safe on any thread) and answers
// an argument outside its domain with NaN, except specNormalPdf, which refuses
// a width that is not positive with SpecDomainError("bad sig in Normaldist").
#pragma once

#include <stdexcept>

// Thrown by specNormalPdf for a standard deviation that is not positive.
struct SpecDomainError : std::domain_error {
	explicit SpecDomainError( const char* what ) : std::domain_error( what ) {}
};

// ln Gamma(x) for x > 0.
double specLogGamma( double x );

// Regularised upper incomplete gamma function Q(a, x) = Gamma(a, x) / Gamma(a),
// a > 0, x >= 0: the probability that a chi-square variable with 2a degrees of
// freedom exceeds 2x.
double specGammaQ( double a, double x );

// Regularised incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1.
double specBetaI( double a, double b, double x );

// Inverse of I_x(a, b) in x: the x with I_x(a, b) = p, 0 <= p <= 1.
double specBetaIInv( double a, double b, double p );

// Cumulative F distribution with d1 and d2 degrees of freedom at f >= 0.
double specFDistCdf( double d1, double d2, double f );

// Quantile of the F distribution: the f with specFDistCdf(d1, d2, f) = p.
double specFDistQuantile( double d1, double d2, double p );

// Normal probability density with mean mu and standard deviation sig at x.
double specNormalPdf( double mu, double sig, double x );
