// vek_nnls: the active-set non-negative least-squares solver (see the
// header for the method and the calling convention).
//
// Invariant of the main loop: the first nsetp entries of index are P; for
// them columns of Q A are upper triangular in rows 1..nsetp, and Q b holds the
// right-hand side in the same rotated frame, so the residual of any x
// supported on P that solves the triangle is the tail of Q b below row nsetp.
#include "vek_nnls.h"

#include <math.h>
#include <stdio.h>

double d_sign( double* a, double* b ) {
	double x = fabs( *a );
	return *b >= 0 ? x : -x;
}

double diff_( double* x, double* y ) {
	volatile double d = *x - *y;
	return d;
}

int g1_( double* a, double* b, double* cterm, double* sterm, double* sig ) {
	double one = 1.0;
	if ( fabs( *a ) > fabs( *b ) ) {
		double xr = *b / *a;
		double yr = sqrt( one + xr * xr );
		double inv = one / yr;
		*cterm = d_sign( &inv, a );
		*sterm = *cterm * xr;
		*sig = fabs( *a ) * yr;
	} else if ( *b != 0.0 ) {
		double xr = *a / *b;
		double yr = sqrt( one + xr * xr );
		double inv = one / yr;
		*sterm = d_sign( &inv, b );
		*cterm = *sterm * xr;
		*sig = fabs( *b ) * yr;
	} else {
		*sig = 0.0;
		*cterm = 0.0;
		*sterm = 1.0;
	}
	return 0;
}

int h12_( int* mode, int* lpivot, int* l1, int* m, double* u, int* iue, double* up, double* c, int* ice,
          int* icv, int* ncv ) {
	int p = *lpivot, first = *l1, last = *m;
	if ( p <= 0 || p >= first || first > last ) return 0;
	// Element i (1-based) of u.
	auto U = [&]( int i ) -> double& { return u[( i - 1 ) * *iue]; };
	double cl = fabs( U( p ) );
	if ( *mode == 1 ) {
		// Construct: v = u with its pivot replaced by up, so that
		// (I + v v^T / (up * u_p)) maps u onto (cl, 0, ..., 0).
		for ( int i = first; i <= last; i++ )
			cl = fmax( fabs( U( i ) ), cl );
		if ( cl <= 0.0 ) return 0;
		double inv = 1.0 / cl;
		double sm = ( U( p ) * inv ) * ( U( p ) * inv );
		for ( int i = first; i <= last; i++ )
			sm += ( U( i ) * inv ) * ( U( i ) * inv );
		cl *= sqrt( sm );
		if ( U( p ) > 0.0 ) cl = -cl;
		*up = U( p ) - cl;
		U( p ) = cl;
	} else if ( cl <= 0.0 ) {
		return 0;
	}
	if ( *ncv <= 0 ) return 0;
	double bb = *up * U( p );
	// bb is minus the squared norm of v over 2; 0 or positive means the
	// reflection is the identity.
	if ( bb >= 0.0 ) return 0;
	bb = 1.0 / bb;
	for ( int j = 1; j <= *ncv; j++ ) {
		double* cj = c + ( j - 1 ) * *icv;
		auto C = [&]( int i ) -> double& { return cj[( i - 1 ) * *ice]; };
		double sm = C( p ) * *up;
		for ( int i = first; i <= last; i++ )
			sm += C( i ) * U( i );
		if ( sm == 0.0 ) continue;
		sm *= bb;
		C( p ) += sm * *up;
		for ( int i = first; i <= last; i++ )
			C( i ) += sm * U( i );
	}
	return 0;
}

int nnls_( double* a, int* mda, int* m, int* n, double* b, double* x, double* rnorm, double* w, double* zz,
           int* index, int* mode ) {
	const double factor = 0.01;
	int M = *m, N = *n, lda = *mda;
	*mode = 1;
	if ( M <= 0 || N <= 0 || lda < M ) {
		*mode = 2;
		return 0;
	}
	// 1-based accessors.
	auto A = [&]( int i, int j ) -> double& { return a[( j - 1 ) * lda + ( i - 1 )]; };
	auto B = [&]( int i ) -> double& { return b[i - 1]; };
	auto X = [&]( int j ) -> double& { return x[j - 1]; };
	auto W = [&]( int j ) -> double& { return w[j - 1]; };
	auto Z = [&]( int i ) -> double& { return zz[i - 1]; };
	auto IDX = [&]( int k ) -> int& { return index[k - 1]; };

	int zero = 0, one = 1, two = 2;
	int iter = 0, itmax = 30 * N;
	for ( int j = 1; j <= N; j++ ) {
		X( j ) = 0.0;
		IDX( j ) = j;
	}
	int iz1 = 1, iz2 = N; // the zero set is index[iz1..iz2]
	int nsetp = 0;        // size of the positive set

	// Back substitution of the triangle of P into zz (the solution of the
	// k-th member of P ends in zz[k]).
	auto solveTriangle = [&]() {
		for ( int l = 1; l <= nsetp; l++ ) {
			int ip = nsetp + 1 - l;
			if ( l != 1 ) {
				for ( int ii = 1; ii <= ip; ii++ )
					Z( ii ) -= A( ii, IDX( ip + 1 ) ) * Z( ip + 1 );
			}
			Z( ip ) /= A( ip, IDX( ip ) );
		}
	};

	bool limitHit = false;
	while ( !limitHit ) {
		// Quit when the zero set is empty or P fills every row.
		if ( iz1 > iz2 || nsetp >= M ) break;
		// Dual vector over the zero set: only rows below P carry residual.
		for ( int iz = iz1; iz <= iz2; iz++ ) {
			int j = IDX( iz );
			double sm = 0.0;
			for ( int l = nsetp + 1; l <= M; l++ )
				sm += A( l, j ) * B( l );
			W( j ) = sm;
		}
		// Find a candidate with a positive dual component that gives a
		// significant new diagonal and a positive trial component.
		int izmax = 0, j = 0;
		double up = 0.0;
		for ( ;; ) {
			double wmax = 0.0;
			izmax = 0;
			for ( int iz = iz1; iz <= iz2; iz++ ) {
				int jj = IDX( iz );
				if ( W( jj ) > wmax ) {
					wmax = W( jj );
					izmax = iz;
				}
			}
			if ( wmax <= 0.0 ) break; // Kuhn-Tucker conditions hold
			j = IDX( izmax );
			double asave = A( nsetp + 1, j );
			int npp1 = nsetp + 1, np2 = nsetp + 2;
			h12_( &one, &npp1, &np2, m, &A( 1, j ), &one, &up, zz, &one, &one, &zero ); // construct only
			double unorm = 0.0;
			for ( int l = 1; l <= nsetp; l++ )
				unorm += A( l, j ) * A( l, j );
			unorm = sqrt( unorm );
			double grown = unorm + fabs( A( nsetp + 1, j ) ) * factor;
			if ( diff_( &grown, &unorm ) > 0.0 ) {
				for ( int l = 1; l <= M; l++ )
					Z( l ) = B( l );
				h12_( &two, &npp1, &np2, m, &A( 1, j ), &one, &up, zz, &one, &one, &one );
				double ztest = Z( nsetp + 1 ) / A( nsetp + 1, j );
				if ( ztest > 0.0 ) break; // accepted
			}
			// Rejected: undo the pivot change and never try it this round.
			A( nsetp + 1, j ) = asave;
			W( j ) = 0.0;
		}
		if ( izmax == 0 ) break;

		// Move j from the zero set into P, rotate b and the other zero-set
		// columns with the same reflection.
		for ( int l = 1; l <= M; l++ )
			B( l ) = Z( l );
		IDX( izmax ) = IDX( iz1 );
		IDX( iz1 ) = j;
		iz1++;
		nsetp++;
		if ( iz1 <= iz2 ) {
			for ( int jz = iz1; jz <= iz2; jz++ ) {
				int jj = IDX( jz );
				int np1 = nsetp + 1;
				h12_( &two, &nsetp, &np1, m, &A( 1, j ), &one, &up, &A( 1, jj ), &one, mda, &one );
			}
		}
		for ( int l = nsetp + 1; l <= M; l++ )
			A( l, j ) = 0.0;
		W( j ) = 0.0;
		solveTriangle();

		// Inner loop: keep the trial solution feasible.
		for ( ;; ) {
			iter++;
			if ( iter > itmax ) {
				*mode = 3;
				printf( "\n NNLS quitting on iteration count.\n" );
				fflush( stdout );
				limitHit = true;
				break;
			}
			// Step length towards zz that keeps P non-negative.
			double alpha = 2.0;
			int jjLimit = 0;
			for ( int ip = 1; ip <= nsetp; ip++ ) {
				int l = IDX( ip );
				if ( Z( ip ) <= 0.0 ) {
					double t = -X( l ) / ( Z( ip ) - X( l ) );
					if ( alpha > t ) {
						alpha = t;
						jjLimit = ip;
					}
				}
			}
			if ( alpha == 2.0 ) break; // every trial component positive: accept
			for ( int ip = 1; ip <= nsetp; ip++ ) {
				int l = IDX( ip );
				X( l ) += alpha * ( Z( ip ) - X( l ) );
			}
			// Move the limiting index, and any other that reached 0, back to
			// the zero set; Givens rotations restore the triangle.
			int jjPos = jjLimit;
			for ( ;; ) {
				int i = IDX( jjPos );
				X( i ) = 0.0;
				if ( jjPos != nsetp ) {
					for ( int jpos = jjPos + 1; jpos <= nsetp; jpos++ ) {
						int ii = IDX( jpos );
						IDX( jpos - 1 ) = ii;
						double cc, ss;
						g1_( &A( jpos - 1, ii ), &A( jpos, ii ), &cc, &ss, &A( jpos - 1, ii ) );
						A( jpos, ii ) = 0.0;
						for ( int l = 1; l <= N; l++ ) {
							if ( l == ii ) continue;
							double t = A( jpos - 1, l );
							A( jpos - 1, l ) = cc * t + ss * A( jpos, l );
							A( jpos, l ) = -ss * t + cc * A( jpos, l );
						}
						double t = B( jpos - 1 );
						B( jpos - 1 ) = cc * t + ss * B( jpos );
						B( jpos ) = -ss * t + cc * B( jpos );
					}
				}
				nsetp--;
				iz1--;
				IDX( iz1 ) = i;
				// Any further member of P that is not positive goes too.
				jjPos = 0;
				for ( int k = 1; k <= nsetp; k++ ) {
					if ( X( IDX( k ) ) <= 0.0 ) {
						jjPos = k;
						break;
					}
				}
				if ( !jjPos ) break;
			}
			for ( int l = 1; l <= M; l++ )
				Z( l ) = B( l );
			solveTriangle();
		}
		if ( limitHit ) break;
		for ( int ip = 1; ip <= nsetp; ip++ )
			X( IDX( ip ) ) = Z( ip );
	}

	// The residual norm is the tail of Q b below the triangle.
	double sm = 0.0;
	if ( nsetp < M ) {
		for ( int l = nsetp + 1; l <= M; l++ )
			sm += B( l ) * B( l );
	} else {
		for ( int j = 1; j <= N; j++ )
			W( j ) = 0.0;
	}
	*rnorm = sqrt( sm );
	return 0;
}

int nnls_c( double* a, int* mda, int* m, int* n, double* b, double* x, double* rnorm, double* w, double* zz,
            int* index, int* mode ) {
	nnls_( a, mda, m, n, b, x, rnorm, w, zz, index, mode );
	return 0;
}
