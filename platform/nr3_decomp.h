// nr3_decomp: dense LU, SVD and QR decompositions over row-major matrices.
//
// Our own stand-in for the numerical-routines kit the linear solvers were
// written against. The solver wrappers (zmat_nr3) see only this interface:
// a row-major matrix type `NRmatrix` that either owns its doubles or views a
// caller's array, and three decomposition records built from such a matrix.
//
// Invariants kept here:
// - A decomposition copies the matrix it is built from; the viewed array is
//   never written.
// - Errors are reported the one way the kit reports them: the message, the
//   source file and line are printed to standard output as
//   "ERROR: %s\n     in file %s at line %d\n", then an `int` 1 is thrown.
// - LU: implicit row scaling (each row measured by its largest magnitude),
//   partial pivoting on the scaled magnitudes; a matrix is singular only
//   when a row is entirely zero; a zero pivot is replaced by 1e-40 and the
//   elimination goes on.
// - SVD: singular values in descending order, U and V permuted with them.
// - QR: Householder reflections; `sing` is set when a reflector column is
//   exactly zero or the last diagonal element of R is exactly zero.
#ifndef NR3_DECOMP_H
#define NR3_DECOMP_H

#include <stddef.h>

#include <vector>

// Prints the kit's error text and throws int 1.
[[noreturn]] void nrThrow( const char* msg, const char* file, int line );
#define NR_THROW( msg ) nrThrow( ( msg ), __FILE__, __LINE__ )

// Row-major matrix: a table of row pointers over rows x cols elements. An
// owning matrix holds its elements; a view points into a caller's array and
// owns only its row table.
template <class T> class NRmatrix {
	int nn;             // rows
	int mm;             // columns
	std::vector<T> own; // the elements when owned; empty for a view
	std::vector<T*> v;  // row pointers: v[i] is the start of row i

	void setRows( T* base ) {
		v.assign( (size_t)nn, nullptr );
		for ( int i = 0; i < nn; i++ )
			v[i] = base + (size_t)i * mm;
	}

  public:
	NRmatrix() : nn( 0 ), mm( 0 ) {}
	// Owning, zero-filled rows x cols matrix.
	NRmatrix( int rows, int cols ) : nn( rows ), mm( cols ), own( (size_t)rows * cols, T() ) {
		setRows( own.data() );
	}
	// View of a row-major array of rows x cols elements (not copied, not owned).
	NRmatrix( T* data, int rows, int cols ) : nn( rows ), mm( cols ) { setRows( data ); }
	// Deep copy: the result owns its elements, whatever the source was.
	NRmatrix( const NRmatrix& src ) : nn( src.nn ), mm( src.mm ), own( (size_t)src.nn * src.mm ) {
		setRows( own.data() );
		for ( int i = 0; i < nn; i++ )
			for ( int j = 0; j < mm; j++ )
				v[i][j] = src.v[i][j];
	}
	NRmatrix& operator=( const NRmatrix& src ) {
		if ( this != &src ) {
			NRmatrix tmp( src );
			nn = tmp.nn;
			mm = tmp.mm;
			own.swap( tmp.own );
			setRows( own.data() );
		}
		return *this;
	}

	// Makes this matrix a view of a row-major array (not copied, not owned).
	void setView( T* data, int rows, int cols ) {
		own.clear();
		nn = rows;
		mm = cols;
		setRows( data );
	}

	T* operator[]( int i ) { return v[i]; }
	const T* operator[]( int i ) const { return v[i]; }
	int nrows() const { return nn; }
	int ncols() const { return mm; }
};

// LU decomposition with implicit scaling and partial pivoting of the leading
// square block (n = the smaller dimension) of a matrix.
struct LUdcmp {
	int n;                 // order of the factored block
	NRmatrix<double> lu;   // L below the diagonal (unit diagonal implied), U on and above
	std::vector<int> indx; // row swapped with row k at elimination step k
	double d;              // +1 or -1: parity of the row interchanges

	explicit LUdcmp( const NRmatrix<double>& a ); // throws "Singular matrix in LUdcmp"
	// Solves A x = b; b and x may be the same array. Throws "LUdcmp::solve bad
	// sizes" when either length differs from n.
	void solve( const double* b, int nb, double* x, int nx ) const;
};

// Singular value decomposition A = U diag(w) V^T of an m x n matrix; U is
// m x n, w holds n values in descending order, V is n x n.
struct SVD {
	int m, n;              // rows and columns of A
	NRmatrix<double> u;    // m x n left singular vectors (zero columns past min(m, n))
	NRmatrix<double> v;    // n x n right singular vectors
	std::vector<double> w; // n singular values, descending
	double eps;            // machine epsilon, 2^-52
	double tsh;            // current threshold (set by rank / solve)

	explicit SVD( const NRmatrix<double>& a ); // throws on a matrix it cannot decompose
	double defaultThreshold() const;           // 0.5 sqrt(m + n + 1) w0 eps
	int rank();                                // values above the default threshold; stores it in tsh
	// x = V diag(1/w_j for w_j > threshold, else 0) U^T b. Throws "SVD::solve
	// bad sizes" when nb != m or nx != n.
	void solve( const double* b, int nb, double* x, int nx, double thresh = -1.0 );
};

// Householder QR decomposition of a square matrix, Q kept transposed.
struct QRdcmp {
	int n;               // order
	NRmatrix<double> qt; // Q transposed
	NRmatrix<double> r;  // upper triangular R (zeros below the diagonal)
	bool sing;           // R is singular

	explicit QRdcmp( const NRmatrix<double>& a );
	// x = Q^T b, then back substitution with R; throws "attempting solve in a
	// singular QR" (leaving Q^T b in x) when R is singular. b and x may alias.
	void solve( const double* b, double* x ) const;
};

#endif
