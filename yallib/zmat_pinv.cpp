// zmat_pinv: the SVD pseudo-inverse (see the header for the threshold).
#include "zmat_pinv.h"

#include "zmat.h"
#include "zmat_nr3.h"

#include <float.h>
#include <math.h>

double zmatPseudoInverseViaSVD( ZMat& A, ZMat& P ) {
	int m = A.rows, n = A.cols;
	ZMat Ad;
	if ( A.type == zmatF64 ) {
		Ad.copy( A );
	} else {
		Ad.alloc( m, n, zmatF64 );
		for ( int i = 0; i < m; i++ )
			for ( int j = 0; j < n; j++ )
				Ad.putD( i, j, A.fetchD( i, j ) );
	}
	P.alloc( n, m, zmatF64 );
	ZMat U, W, Vt;
	if ( m <= 0 || n <= 0 || !zmatSVD_NR3( Ad, U, W, Vt ) ) return HUGE_VAL;
	double wMax = 0.0, wMin = 1e100;
	for ( int k = 0; k < n; k++ ) {
		double w = W.getD( k, 0 );
		if ( w > wMax ) wMax = w;
		if ( w < wMin ) wMin = w;
	}
	// Singular values at rounding level of the largest are zeros that the
	// arithmetic did not reach; inverting them would swamp the result.
	double thresh = 0.5 * sqrt( (double)( m + n + 1 ) ) * wMax * DBL_EPSILON;
	for ( int k = 0; k < n; k++ ) {
		double w = W.getD( k, 0 );
		if ( w <= thresh ) continue;
		double inv = 1.0 / w;
		for ( int i = 0; i < n; i++ ) {
			double vik = Vt.getD( k, i ) * inv;
			if ( vik == 0.0 ) continue;
			for ( int j = 0; j < m; j++ )
				P.getD( i, j ) += vik * U.getD( j, k );
		}
	}
	return wMax / wMin;
}
