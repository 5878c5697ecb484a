// nr3_decomp: LU, SVD and QR decompositions. See nr3_decomp.h for the rules
// each keeps.
#include "nr3_decomp.h"

#include "eigen_svd.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdio.h>

// Flushing before the throw puts the message out even when the thrown int is caught far up the
// stack or ends the program.
void nrThrow( const char* msg, const char* file, int line ) {
	printf( "ERROR: %s\n     in file %s at line %d\n", msg, file, line );
	fflush( stdout );
	throw 1;
}

// ---------------------------------------------------------------- LU

// Pivot that replaces an exact zero, so a nearly singular system gives large
// values instead of an error.
static const double luTinyPivot = 1.0e-40;

// Only the leading n x n block is copied and factored: for a 3 x 5 matrix, n = 3 and the two
// right-hand columns are ignored.
LUdcmp::LUdcmp( const NRmatrix<double>& a )
    : n( std::min( a.nrows(), a.ncols() ) ), lu( n, n ), indx( (size_t)n, 0 ), d( 1.0 ) {
	for ( int i = 0; i < n; i++ )
		for ( int j = 0; j < n; j++ )
			lu[i][j] = a[i][j];

	// Implicit scaling: each row is measured against its largest magnitude.
	std::vector<double> rowScale( (size_t)n );
	for ( int i = 0; i < n; i++ ) {
		double big = 0.0;
		for ( int j = 0; j < n; j++ )
			big = std::max( big, std::fabs( lu[i][j] ) );
		// Only an all-zero row throws here; any other singular matrix still factors, and its zero
		// pivots are replaced below.
		if ( big == 0.0 ) NR_THROW( "Singular matrix in LUdcmp" );
		rowScale[i] = 1.0 / big;
	}

	// The pivot is the row with the largest magnitude relative to its own row's largest entry,
	// first row on a tie. With rows [1, 1000] and [2, 1], column 0 scores 1/1000 = 0.001 against
	// 2/2 = 1, so the second row pivots.
	for ( int k = 0; k < n; k++ ) {
		int pivotRow = k;
		double best = 0.0;
		for ( int i = k; i < n; i++ ) {
			double scaled = rowScale[i] * std::fabs( lu[i][k] );
			if ( scaled > best ) {
				best = scaled;
				pivotRow = i;
			}
		}
		if ( pivotRow != k ) {
			for ( int j = 0; j < n; j++ )
				std::swap( lu[pivotRow][j], lu[k][j] );
			d = -d;
			// Old row k now sits at pivotRow, so its scale moves there too; rowScale[k] is not
			// read again because later searches start below k.
			rowScale[pivotRow] = rowScale[k];
		}
		// Recording each swap lets solve replay the interchanges in the same order on the
		// right-hand side.
		indx[k] = pivotRow;
		// A column that is zero from row k down leaves pivotRow = k and a zero pivot; 1e-40 turns
		// the division into very large multipliers instead of infinities.
		if ( lu[k][k] == 0.0 ) lu[k][k] = luTinyPivot;
		const double pivot = lu[k][k];
		for ( int i = k + 1; i < n; i++ ) {
			// Each multiplier is stored where it eliminated an entry, so L fills the strict lower
			// triangle.
			double factor = ( lu[i][k] /= pivot );
			double* rowI = lu[i];
			const double* rowK = lu[k];
			for ( int j = k + 1; j < n; j++ )
				rowI[j] -= factor * rowK[j];
		}
	}
}

void LUdcmp::solve( const double* b, int nb, double* x, int nx ) const {
	if ( nb != n || nx != n ) NR_THROW( "LUdcmp::solve bad sizes" );
	// All later work happens in x, which is why b and x may be the same array.
	if ( x != b )
		for ( int i = 0; i < n; i++ )
			x[i] = b[i];
	// The row interchanges in the order they were made.
	for ( int k = 0; k < n; k++ )
		if ( indx[k] != k ) std::swap( x[k], x[indx[k]] );
	// L y = P b (unit diagonal).
	for ( int i = 1; i < n; i++ ) {
		// Row 0 of L has nothing left of its unit diagonal, so forward substitution starts at row
		// 1.
		double sum = x[i];
		const double* row = lu[i];
		for ( int j = 0; j < i; j++ )
			sum -= row[j] * x[j];
		x[i] = sum;
	}
	// U x = y.
	for ( int i = n - 1; i >= 0; i-- ) {
		double sum = x[i];
		const double* row = lu[i];
		for ( int j = i + 1; j < n; j++ )
			sum -= row[j] * x[j];
		x[i] = sum / row[i];
	}
}

// ---------------------------------------------------------------- SVD

SVD::SVD( const NRmatrix<double>& a )
    : m( a.nrows() ), n( a.ncols() ), u( m, n ), v( n, n ), w( (size_t)n, 0.0 ),
      eps( std::ldexp( 1.0, -52 ) ), tsh( 0.0 ) {
	const int k = std::min( m, n );
	for ( int j = 0; j < n; j++ )
		v[j][j] = 1.0;
	// An empty matrix keeps w all zero and v the identity.
	if ( k == 0 ) return;

	Eigen::MatrixXd A( m, n );
	for ( int i = 0; i < m; i++ )
		for ( int j = 0; j < n; j++ ) {
			if ( !std::isfinite( a[i][j] ) ) NR_THROW( "SVD: matrix holds a value that is not finite" );
			A( i, j ) = a[i][j];
		}
	// V is full (n x n) so v gets n columns even when m < n; U is thin, with min(m, n) columns.
	Eigen::BDCSVD<Eigen::MatrixXd> dec( A, Eigen::ComputeThinU | Eigen::ComputeFullV );
	if ( dec.info() != Eigen::Success ) NR_THROW( "SVD: no convergence" );

	// Descending order, columns of U and V following their values. Values
	// past min(m, n) are 0 with zero columns of U.
	const Eigen::VectorXd& sv = dec.singularValues();
	// Zero values pad w to n entries. For m = 2 and n = 3, w = {s0, s1, 0}, the third column of u
	// is zero, and the third column of v comes from the full V.
	std::vector<double> vals( (size_t)n, 0.0 );
	for ( int j = 0; j < k; j++ )
		vals[j] = sv( j );
	std::vector<int> order( (size_t)n );
	std::iota( order.begin(), order.end(), 0 );
	std::stable_sort( order.begin(), order.end(), [&]( int p, int q ) { return vals[p] > vals[q]; } );

	const Eigen::MatrixXd& U = dec.matrixU();
	const Eigen::MatrixXd& V = dec.matrixV();
	for ( int j = 0; j < n; j++ ) {
		int src = order[j];
		w[j] = vals[src];
		for ( int i = 0; i < m; i++ )
			u[i][j] = src < k ? U( i, src ) : 0.0;
		for ( int i = 0; i < n; i++ )
			v[i][j] = V( i, src );
	}
}

double SVD::defaultThreshold() const {
	if ( n == 0 ) return 0.0;
	// For m = 3, n = 2 and w0 = 4 this gives 0.5 * sqrt(6) * 4 * 2^-52.
	return 0.5 * std::sqrt( (double)m + n + 1.0 ) * w[0] * eps;
}

int SVD::rank() {
	tsh = defaultThreshold();
	int count = 0;
	for ( int j = 0; j < n; j++ )
		if ( w[j] > tsh ) count++;
	return count;
}

void SVD::solve( const double* b, int nb, double* x, int nx, double thresh ) {
	if ( nb != m || nx != n ) NR_THROW( "SVD::solve bad sizes" );
	// A negative thresh selects the default; the threshold used stays in tsh and overwrites any
	// value left by rank.
	tsh = thresh >= 0.0 ? thresh : defaultThreshold();
	std::vector<double> s( (size_t)n, 0.0 );
	for ( int j = 0; j < n; j++ ) {
		// Values at or below the threshold contribute nothing, which gives the pseudo-inverse
		// solution.
		if ( !( w[j] > tsh ) ) continue;
		double sum = 0.0;
		for ( int i = 0; i < m; i++ )
			sum += u[i][j] * b[i];
		s[j] = sum / w[j];
	}
	for ( int r = 0; r < n; r++ ) {
		double sum = 0.0;
		for ( int j = 0; j < n; j++ )
			sum += v[r][j] * s[j];
		x[r] = sum;
	}
}

// ---------------------------------------------------------------- QR

QRdcmp::QRdcmp( const NRmatrix<double>& a )
    : n( std::min( a.nrows(), a.ncols() ) ), qt( n, n ), r( n, n ), sing( false ) {
	for ( int i = 0; i < n; i++ ) {
		qt[i][i] = 1.0;
		for ( int j = 0; j < n; j++ )
			r[i][j] = a[i][j];
	}
	std::vector<double> hv( (size_t)n );
	for ( int k = 0; k + 1 < n; k++ ) {
		// Reflect column k (rows k..n-1) onto a multiple of the unit vector.
		double scale = 0.0;
		for ( int i = k; i < n; i++ )
			scale = std::max( scale, std::fabs( r[i][k] ) );
		// A zero column marks R singular, but the remaining columns are still reduced.
		if ( scale == 0.0 ) {
			sing = true;
			continue;
		}
		double norm2 = 0.0;
		for ( int i = k; i < n; i++ ) {
			// Dividing by the column's largest magnitude keeps the squares from overflowing; the
			// scale cancels in 2 s / hv2.
			hv[i] = r[i][k] / scale;
			norm2 += hv[i] * hv[i];
		}
		// Giving alpha the sign opposite to hv[k] avoids cancellation when alpha is subtracted
		// from hv[k].
		double alpha = hv[k] >= 0.0 ? -std::sqrt( norm2 ) : std::sqrt( norm2 );
		hv[k] -= alpha;
		double hv2 = 0.0;
		for ( int i = k; i < n; i++ )
			hv2 += hv[i] * hv[i];
		// H = I - 2 hv hv^T / hv2, applied to R's remaining columns and to Q^T.
		for ( int j = k + 1; j < n; j++ ) {
			double s = 0.0;
			for ( int i = k; i < n; i++ )
				s += hv[i] * r[i][j];
			double f = 2.0 * s / hv2;
			for ( int i = k; i < n; i++ )
				r[i][j] -= f * hv[i];
		}
		for ( int j = 0; j < n; j++ ) {
			double s = 0.0;
			for ( int i = k; i < n; i++ )
				s += hv[i] * qt[i][j];
			double f = 2.0 * s / hv2;
			for ( int i = k; i < n; i++ )
				qt[i][j] -= f * hv[i];
		}
		// The reflected column becomes alpha * e_k; multiplying by scale restores the original
		// units.
		r[k][k] = alpha * scale;
		for ( int i = k + 1; i < n; i++ )
			r[i][k] = 0.0;
	}
	if ( n > 0 && r[n - 1][n - 1] == 0.0 ) sing = true;
}

void QRdcmp::solve( const double* b, double* x ) const {
	std::vector<double> y( (size_t)n, 0.0 );
	for ( int i = 0; i < n; i++ ) {
		double sum = 0.0;
		for ( int j = 0; j < n; j++ )
			sum += qt[i][j] * b[j];
		y[i] = sum;
	}
	for ( int i = 0; i < n; i++ )
		x[i] = y[i];
	if ( sing ) NR_THROW( "attempting solve in a singular QR" );
	for ( int i = n - 1; i >= 0; i-- ) {
		double sum = x[i];
		for ( int j = i + 1; j < n; j++ )
			sum -= r[i][j] * x[j];
		x[i] = sum / r[i][i];
	}
}
