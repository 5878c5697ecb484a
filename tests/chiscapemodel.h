// Mechanism fits whose chi-square landscape is known in closed form, for the
// tests of the ChiScape searches: A = B with k+1 = 1 and k-1 = 0 held fixed
// and A0 = 1 (or another unit), so A(t) = A0 exp(-t), and an observable that is linear in its
// constants (a straight line or a quadratic polynomial in A). Least squares
// over linear parameters has an exactly quadratic profile: for a straight
// line y = x A + y0, chi2(x) = chi2min + (x - x^)^2 / var(x^) with
// var = [(X'X)^-1]_xx, X = [A, 1].
#ifndef TESTS_CHISCAPEMODEL_H
#define TESTS_CHISCAPEMODEL_H

#include "modelfit.h"
#include "vek_chiscape_data.h"
#include "vek_fit.h"
#include "zmsg.h"

#include <math.h>

#include <functional>
#include <vector>

// The noise added to sample k of every data set (deterministic).
inline double chiscapeNoise( int k ) {
	return 0.05 * sin( 1.7 * k + 0.3 );
}

struct ChiScapeModel {
	ModelFit m;
	std::vector<double> a, d; // A(t_k) and the data

	// observable: an expression in A and its constants; clean(A) the curve
	// the data follow before the noise; start: the constants' start values;
	// a0: A's start (A(t) = a0 exp(-t)), the unit of concentration.
	ChiScapeModel( const char* observable, std::function<double( double )> clean,
	               const std::vector<std::pair<const char*, double>>& start, int n = 41,
	               double duration = 4.0, double a0 = 1.0 ) {
		m.build( "A = B", 1, duration );
		m.observe( 0, observable );
		m.table();
		m.src.ic( 0, 0, "A", a0 );
		m.src.rate( 0, 1.0 );
		m.src.rate( 1, 0.0 );
		for ( auto& s : start )
			m.value( s.first ).value = s.second;
		for ( int k = 0; k < n; k++ ) {
			double t = duration * k / ( n - 1 );
			a.push_back( a0 * exp( -t ) );
			d.push_back( clean( a.back() ) + chiscapeNoise( k ) );
		}
		m.data( 0, 0, sampleTimes( n, duration ), d );
		m.prepare();
		m.fixKind( PI_REACTION_RATE );
		m.fixKind( PI_INIT_COND );
		m.constrainKind( PI_OBS_CONST, CT_NONE ); // free of sign, linear in the solver
	}
	static std::vector<double> sampleTimes( int n, double duration ) {
		std::vector<double> t;
		for ( int k = 0; k < n; k++ )
			t.push_back( duration * k / ( n - 1 ) );
		return t;
	}
	// Fits the model and makes the fit the analysis's best fit (scanning
	// every fitted parameter).
	void fitInto( ChiScapeData& cs ) {
		fit( m.fd, 0, nullptr );
		m.fd.properties.putI( "includeNonRateParams", 1 );
		cs.copy( m.fd, nullptr, nullptr, false );
		cs.settingsChanged = 0;
		cs.chi2min = cs.chi2max = cs.chi2;
	}
};

// Least squares of d on the columns of X (each a function of A): the
// minimum chi2 and (X'X)^-1 (column-major, n x n), for n = 2 or 3.
struct LinearLeastSquares {
	int n;
	std::vector<double> inv, coef;
	double chi2min;
	LinearLeastSquares( const std::vector<double>& a, const std::vector<double>& d,
	                    const std::vector<std::function<double( double )>>& cols )
	    : n( (int)cols.size() ), inv( (size_t)( n * n ) ), coef( (size_t)n ) {
		std::vector<double> m( (size_t)( n * n ), 0 ), rhs( (size_t)n, 0 );
		for ( size_t k = 0; k < a.size(); k++ )
			for ( int i = 0; i < n; i++ ) {
				rhs[(size_t)i] += cols[(size_t)i]( a[k] ) * d[k];
				for ( int j = 0; j < n; j++ )
					m[(size_t)( i + n * j )] += cols[(size_t)i]( a[k] ) * cols[(size_t)j]( a[k] );
			}
		// Gauss-Jordan on [m | I].
		std::vector<double> w = m;
		for ( int i = 0; i < n; i++ )
			for ( int j = 0; j < n; j++ )
				inv[(size_t)( i + n * j )] = i == j;
		for ( int c = 0; c < n; c++ ) {
			double p = w[(size_t)( c + n * c )];
			for ( int j = 0; j < n; j++ ) {
				w[(size_t)( c + n * j )] /= p;
				inv[(size_t)( c + n * j )] /= p;
			}
			for ( int r = 0; r < n; r++ ) {
				if ( r == c ) continue;
				double f = w[(size_t)( r + n * c )];
				for ( int j = 0; j < n; j++ ) {
					w[(size_t)( r + n * j )] -= f * w[(size_t)( c + n * j )];
					inv[(size_t)( r + n * j )] -= f * inv[(size_t)( c + n * j )];
				}
			}
		}
		for ( int i = 0; i < n; i++ ) {
			coef[(size_t)i] = 0;
			for ( int j = 0; j < n; j++ )
				coef[(size_t)i] += inv[(size_t)( i + n * j )] * rhs[(size_t)j];
		}
		chi2min = 0;
		for ( size_t k = 0; k < a.size(); k++ ) {
			double r = d[k];
			for ( int i = 0; i < n; i++ )
				r -= coef[(size_t)i] * cols[(size_t)i]( a[k] );
			chi2min += r * r;
		}
	}
	// The profile chi2 of coefficient i held at v.
	double profile( int i, double v ) const {
		double dv = v - coef[(size_t)i];
		return chi2min + dv * dv / inv[(size_t)( i + n * i )];
	}
};

// Removes every queued message.
inline void chiscapeDrainQueue() {
	while ( ZHashTable* msg = zMsgDequeue() )
		delete msg;
}

#endif
