// Typed matrix: layout, conversions, storage, growth, arithmetic, column
// operations, the factorisation start and the text dump.
#include "zmat.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <string>

// Copies rows * cols doubles into a new F64 matrix, taking them column by column. For example,
// with 2 rows and 3 columns, {1,2,3,4,5,6} puts 1 and 2 in column 0 and 5 and 6 in column 2.
static ZMat makeD( int rows, int cols, const double* colMajor ) {
	ZMat m;
	m.copyD( colMajor, rows, cols );
	return m;
}

// ---------------------------------------------------------------- layout and allocation

TEST( ZMatLayout, EmptyMatrixHasAllFieldsZero ) {
	// A default matrix has type 0, which means no type. Growing and copying accept such a matrix,
	// while fetching from it asserts.
	ZMat m;
	EXPECT_EQ( 0, m.rows );
	EXPECT_EQ( 0, m.cols );
	EXPECT_EQ( 0, m.type );
	EXPECT_EQ( 0, m.elemSize );
	EXPECT_EQ( 0, m.colStride );
	EXPECT_EQ( 0u, m.flags );
	EXPECT_EQ( nullptr, m.data );
}

// colStride is rows * elemSize, so a 3-row F64 matrix has a stride of 24 and a 3-row C64 matrix
// has a stride of 48.
TEST( ZMatLayout, ElementSizesAndColumnStrideFollowTheType ) {
	struct Case {
		int type, elemSize;
	} cases[] = { { zmatU32, 4 }, { zmatS32, 4 }, { zmatF32, 4 },
	              { zmatF64, 8 }, { zmatC32, 8 }, { zmatC64, 16 } };
	for ( const Case& c : cases ) {
		ZMat m( 3, 2, c.type );
		EXPECT_EQ( c.elemSize, m.elemSize ) << c.type;
		EXPECT_EQ( 3 * c.elemSize, m.colStride ) << c.type;
		// Construction zeroes every byte of the buffer for every type.
		for ( int i = 0; i < 3 * 2 * c.elemSize; i++ )
			EXPECT_EQ( 0, m.data[i] );
		// Column-major: (1, 1) sits one column and one element from the start.
		EXPECT_EQ( m.data + m.colStride + m.elemSize, m.elemPtr( 1, 1 ) );
	}
}

// A matrix with zero rows has a stride of 0, yet the constructor still allocates a buffer for it.
TEST( ZMatLayout, MatrixWithoutRowsStillGetsABuffer ) {
	ZMat m( 0, 5, zmatF64 );
	EXPECT_EQ( 0, m.rows );
	EXPECT_EQ( 5, m.cols );
	EXPECT_EQ( 0, m.colStride );
	EXPECT_NE( nullptr, m.data );
}

// alloc always hands back a zeroed buffer, even when the shape and type are unchanged. copyI
// instead reuses a matching buffer and keeps its pointer, as the storage test below shows.
TEST( ZMatLayout, AllocAlwaysGivesANewZeroedBuffer ) {
	ZMat m( 2, 2, zmatF64 );
	m.getD( 1, 1 ) = 5.0;
	m.alloc( 2, 2, zmatF64 );
	EXPECT_EQ( 0.0, m.getD( 1, 1 ) );
}

// Types 0 and 107 are neither of the six element types, so the constructor reaches its assert(0).
// The failed assertion ends the process with exit code 1 rather than aborting it.
TEST( ZMatLayoutDeath, UnknownTypeIsABrokenInvariant ) {
	EXPECT_EXIT( ZMat( 2, 2, 0 ), ::testing::ExitedWithCode( 1 ), "assert failed: '0'" );
	EXPECT_EXIT( ZMat( 2, 2, 107 ), ::testing::ExitedWithCode( 1 ), "assert failed: '0'" );
}

// getD tests the row and column bounds in one assertion, so row 2 of a 2-row matrix fails there.
// fetchD tests the column on its own, so column -1 reports only that clause.
TEST( ZMatLayoutDeath, OutOfBoundsAccessIsABrokenInvariant ) {
	ZMat m( 2, 3, zmatF64 );
	EXPECT_EXIT( m.getD( 2, 0 ), ::testing::ExitedWithCode( 1 ),
	             "row >= 0 && row < rows && col >= 0 && col < cols" );
	EXPECT_EXIT( m.fetchD( 0, -1 ), ::testing::ExitedWithCode( 1 ), "col >= 0 && col < cols" );
}

// The fields are set by hand to match what the constructor would compute for a 2 x 2 F64 matrix: 8
// bytes per element and a 16-byte stride. The zmatBorrowed flag marks data as not owned by the
// matrix.
TEST( ZMatBorrowed, ABorrowedBufferIsForgottenNotFreed ) {
	double external[4] = { 1, 2, 3, 4 };
	{
		ZMat m;
		m.rows = m.cols = 2;
		m.type = zmatF64;
		m.elemSize = 8;
		m.colStride = 16;
		m.flags = zmatBorrowed;
		m.data = (char*)external;
		// The same shape and type reuse the borrowed buffer.
		double other[4] = { 5, 6, 7, 8 };
		// The shape and type match, so copyD writes straight into the stack array, and external[3]
		// becomes 8.
		m.copyD( other, 2, 2 );
		EXPECT_EQ( (char*)external, m.data );
		EXPECT_EQ( 8.0, external[3] );
		// A different shape releases it without freeing it.
		m.alloc( 3, 3, zmatF64 );
		// Moving to a new shape clears the flag, and the old pointer is dropped without being
		// freed.
		EXPECT_EQ( 0u, m.flags );
	}
	// The array outlives the matrix, and it keeps the values that copyD wrote into it.
	EXPECT_EQ( 5.0, external[0] ); // still ours, and ASan sees no bad free
}

// ---------------------------------------------------------------- conversions

TEST( ZMatConvert, FetchConvertsFromEveryStoredType ) {
	// These cases pin the narrowing rules. fetchI truncates toward zero and gives INT_MIN for NaN
	// and for values it cannot hold. fetchU keeps the low 32 bits of the truncated value, so -1.5
	// becomes -1 and then 4294967295, and 3.0e10 wraps modulo 2^32. NaN and 1e300 give 0.
	ZMat d( 1, 1, zmatF64 );
	struct Case {
		double stored;
		unsigned u;
		int i;
	} cases[] = {
	    { -1.5, 4294967295u, -1 },
	    { 3.0e10, (unsigned)( 30000000000LL & 0xffffffffLL ), INT_MIN },
	    { 4294967296.0, 0u, INT_MIN },
	    { NAN, 0u, INT_MIN },
	    { 1e300, 0u, INT_MIN },
	    { -2147483648.5, 2147483648u, INT_MIN },
	    { 7.9, 7u, 7 },
	};
	for ( const Case& c : cases ) {
		d.getD( 0, 0 ) = c.stored;
		EXPECT_EQ( c.u, d.fetchU( 0, 0 ) ) << c.stored;
		EXPECT_EQ( c.i, d.fetchI( 0, 0 ) ) << c.stored;
	}

	// The U32 bit pattern is read unchanged as S32. Widening to double is exact, but float has
	// only 24 mantissa bits, so 4294967295 rounds up to 2^32.
	ZMat u( 1, 1, zmatU32 );
	u.getU( 0, 0 ) = 4294967295u;
	EXPECT_EQ( -1, u.fetchI( 0, 0 ) ); // same bits
	EXPECT_EQ( 4294967295.0, u.fetchD( 0, 0 ) );
	EXPECT_EQ( 4294967296.0f, u.fetchF( 0, 0 ) );

	// -3 read as unsigned is 2^32 - 3. Widening a real value to complex sets the imaginary part to
	// 0.
	ZMat s( 1, 1, zmatS32 );
	s.getI( 0, 0 ) = -3;
	EXPECT_EQ( 4294967293u, s.fetchU( 0, 0 ) );
	EXPECT_EQ( -3.0, s.fetchD( 0, 0 ) );
	DComplex sdc = s.fetchDC( 0, 0 );
	EXPECT_EQ( -3.0, sdc.r );
	EXPECT_EQ( 0.0, sdc.i );

	// Reading a complex element as a real value keeps only the real part, and fetchI then
	// truncates 2.5 to 2. fetchFC narrows each part to float separately.
	ZMat c64( 1, 1, zmatC64 );
	c64.getDC( 0, 0 ) = DComplex{ 2.5, -1.0 };
	EXPECT_EQ( 2.5, c64.fetchD( 0, 0 ) );
	EXPECT_EQ( 2, c64.fetchI( 0, 0 ) );
	FComplex fc = c64.fetchFC( 0, 0 );
	EXPECT_EQ( 2.5f, fc.r );
	EXPECT_EQ( -1.0f, fc.i );

	d.getD( 0, 0 ) = 0.1;
	DComplex dc = d.fetchDC( 0, 0 );
	EXPECT_EQ( 0.1, dc.r );
	EXPECT_EQ( 0.0, dc.i );
	EXPECT_EQ( 0.1f, d.fetchF( 0, 0 ) );

	// Widening float to double is exact, so the real part equals (double)0.1f, which is not the
	// double 0.1.
	ZMat c32( 1, 1, zmatC32 );
	c32.getFC( 0, 0 ) = FComplex{ 0.1f, 2.0f };
	DComplex wide = c32.fetchDC( 0, 0 );
	EXPECT_EQ( (double)0.1f, wide.r );
	EXPECT_EQ( 2.0, wide.i );
}

// Each put converts its argument to the matrix's element type. For U32, -1 and -1.0 both store the
// bit pattern 4294967295. For S32, putDC drops the imaginary part and truncates -7.9 to -7.
TEST( ZMatConvert, PutConvertsToEveryMatrixType ) {
	ZMat u( 1, 1, zmatU32 );
	u.putI( 0, 0, -1 );
	EXPECT_EQ( 4294967295u, u.getU( 0, 0 ) );
	u.putD( 0, 0, -1.0 );
	EXPECT_EQ( 4294967295u, u.getU( 0, 0 ) );

	ZMat s( 1, 1, zmatS32 );
	s.putU( 0, 0, 4294967295u );
	EXPECT_EQ( -1, s.getI( 0, 0 ) );
	s.putDC( 0, 0, DComplex{ -7.9, 3.0 } );
	EXPECT_EQ( -7, s.getI( 0, 0 ) );

	ZMat f( 1, 1, zmatF32 );
	f.putD( 0, 0, 0.1 );
	EXPECT_EQ( 0.1f, f.getF( 0, 0 ) );

	// putDC narrows each part to float. putI sets the real part and zeroes the imaginary part.
	ZMat c32( 1, 1, zmatC32 );
	c32.putDC( 0, 0, DComplex{ 0.1, 0.2 } );
	EXPECT_EQ( 0.1f, c32.getFC( 0, 0 ).r );
	EXPECT_EQ( 0.2f, c32.getFC( 0, 0 ).i );
	c32.putI( 0, 0, 4 );
	EXPECT_EQ( 4.0f, c32.getFC( 0, 0 ).r );
	EXPECT_EQ( 0.0f, c32.getFC( 0, 0 ).i );

	ZMat c64( 1, 1, zmatC64 );
	c64.putF( 0, 0, 0.5f );
	EXPECT_EQ( 0.5, c64.getDC( 0, 0 ).r );
	EXPECT_EQ( 0.0, c64.getDC( 0, 0 ).i );
}

// Putting into an untyped matrix is silently ignored, even at indices out of range. Nothing is
// allocated and no bounds assertion fires, unlike the fetch death test that follows.
TEST( ZMatConvert, PutIntoAnEmptyMatrixDoesNothing ) {
	ZMat m;
	m.putD( 0, 0, 1.0 );
	m.putI( 3, 3, 1 );
	EXPECT_EQ( 0, m.rows );
	EXPECT_EQ( nullptr, m.data );
}

TEST( ZMatConvertDeath, FetchFromAnEmptyMatrixIsABrokenInvariant ) {
	ZMat m;
	EXPECT_EXIT( m.fetchD( 0, 0 ), ::testing::ExitedWithCode( 1 ), "assert failed: '0'" );
}

// ---------------------------------------------------------------- storage

TEST( ZMatStorage, CopiesAreDeepAndEmptyCopiesStayEmpty ) {
	// Both the copy constructor and copy() take buffers of their own, so writing 99 into a leaves
	// b and c at 1.
	double v[6] = { 1, 2, 3, 4, 5, 6 };
	ZMat a = makeD( 2, 3, v );
	ZMat b( a );
	ZMat c;
	c.copy( a );
	a.getD( 0, 0 ) = 99.0;
	EXPECT_EQ( 1.0, b.getD( 0, 0 ) );
	EXPECT_EQ( 1.0, c.getD( 0, 0 ) );
	EXPECT_EQ( 6.0, c.getD( 1, 2 ) );

	ZMat empty;
	ZMat e1( empty );
	EXPECT_EQ( 0, e1.type );
	EXPECT_EQ( nullptr, e1.data );
	// Copying an empty matrix also empties the target: c drops its 2 x 3 buffer and its type.
	c.copy( empty );
	EXPECT_EQ( 0, c.rows );
	EXPECT_EQ( nullptr, c.data );

	// A typed matrix of no rows holds no buffer; copying it copies no bytes.
	ZMat noRows( 0, 4, zmatF64 );
	// The shape and type carry over even though there are no rows.
	c.copy( noRows );
	EXPECT_EQ( 0, c.rows );
	EXPECT_EQ( 4, c.cols );
	EXPECT_EQ( zmatF64, c.type );
}

TEST( ZMatStorage, BinaryCompareComparesBytes ) {
	double pz[1] = { 0.0 }, nz[1] = { -0.0 }, nan1[1] = { NAN };
	ZMat a = makeD( 1, 1, pz ), b = makeD( 1, 1, nz ), n1 = makeD( 1, 1, nan1 ), n2 = makeD( 1, 1, nan1 );
	EXPECT_EQ( 0, a.binaryCompare( b ) );
	EXPECT_EQ( 1, n1.binaryCompare( n2 ) );
	ZMat f( 1, 1, zmatF32 );
	ZMat d( 1, 1, zmatF64 );
	EXPECT_EQ( 0, f.binaryCompare( d ) );
	ZMat e1, e2;
	EXPECT_EQ( 1, e1.binaryCompare( e2 ) );
}

// The first copyI matches the existing shape and type, so the buffer pointer stays the same. The
// later calls change the shape and then the type, and both are taken on.
TEST( ZMatStorage, CopyReusesAMatchingBufferAndReplacesOthers ) {
	int v[4] = { 1, 2, 3, 4 };
	ZMat m( 2, 2, zmatS32 );
	char* before = m.data;
	m.copyI( v, 2, 2 );
	EXPECT_EQ( before, m.data );
	EXPECT_EQ( 4, m.getI( 1, 1 ) );
	m.copyI( v, 4, 1 );
	EXPECT_EQ( 4, m.rows );
	EXPECT_EQ( 4, m.getI( 3, 0 ) );
	float fv[2] = { 1.5f, 2.5f };
	m.copyF( fv, 1, 2 );
	EXPECT_EQ( zmatF32, m.type );
	EXPECT_EQ( 2.5f, m.getF( 0, 1 ) );
}

// copyDataRow(src, srcRow, dstRow) copies row 1 of src, which holds 2, 4 and 6, into row 2 of dst.
// The other rows keep their zeros.
TEST( ZMatStorage, CopyDataRowCopiesOneRow ) {
	double s[6] = { 1, 2, 3, 4, 5, 6 }; // columns (1,2) (3,4) (5,6)
	ZMat src = makeD( 2, 3, s );
	ZMat dst( 3, 3, zmatF64 );
	dst.copyDataRow( src, 1, 2 );
	EXPECT_EQ( 2.0, dst.getD( 2, 0 ) );
	EXPECT_EQ( 4.0, dst.getD( 2, 1 ) );
	EXPECT_EQ( 6.0, dst.getD( 2, 2 ) );
	EXPECT_EQ( 0.0, dst.getD( 0, 0 ) );
}

// copyDataD requires an F64 matrix. copyDataRow requires the same type and column count in both
// matrices, and here the column counts are 1 and 2.
TEST( ZMatStorageDeath, CopyDataNeedsTheNamedType ) {
	ZMat m( 1, 1, zmatF32 );
	double v = 1.0;
	EXPECT_EXIT( m.copyDataD( &v ), ::testing::ExitedWithCode( 1 ), "type == zmatF64" );
	ZMat src( 1, 2, zmatF64 );
	EXPECT_EXIT( m.copyDataRow( src, 0, 0 ), ::testing::ExitedWithCode( 1 ),
	             "type == src.type && cols == src.cols" );
}

// flipOrder rewrites the buffer in place so that the elements run row by row. Before the call the
// memory holds {1,4,2,5,3,6}; after it the memory holds 1 to 6. The rows and cols fields are left
// unchanged.
TEST( ZMatStorage, FlipOrderRewritesTheBufferRowMajor ) {
	double v[6] = { 1, 4, 2, 5, 3, 6 }; // columns (1,4), (2,5), (3,6)
	ZMat m = makeD( 2, 3, v );
	m.flipOrder();
	const double* d = (const double*)m.data;
	for ( int i = 0; i < 6; i++ )
		EXPECT_EQ( i + 1.0, d[i] );
	EXPECT_EQ( 2, m.rows );
	EXPECT_EQ( 3, m.cols );
}

// ---------------------------------------------------------------- growth

TEST( ZMatGrowth, GrowColAndGrowRowPadWithZeros ) {
	// growCol on an untyped matrix takes on the right-hand matrix whole, with the same bytes,
	// shape and type.
	double v[6] = { 1, 2, 3, 4, 5, 6 };
	ZMat right = makeD( 3, 2, v );
	ZMat m;
	m.growCol( right );
	EXPECT_TRUE( m.binaryCompare( right ) );

	// Growing by a scalar adds a column whose row 0 holds the value and whose other rows are 0.
	m.growCol( 7.0 );
	ASSERT_EQ( 3, m.rows );
	ASSERT_EQ( 3, m.cols );
	EXPECT_EQ( 7.0, m.getD( 0, 2 ) );
	EXPECT_EQ( 0.0, m.getD( 1, 2 ) );
	EXPECT_EQ( 0.0, m.getD( 2, 2 ) );
	EXPECT_EQ( 6.0, m.getD( 2, 1 ) );

	ZMat e;
	e.growRow( 2.5 );
	ASSERT_EQ( 1, e.rows );
	ASSERT_EQ( 1, e.cols );
	EXPECT_EQ( 2.5, e.getD( 0, 0 ) );

	// The 1 x 2 bottom row is padded with 0 in column 2. The stride grows to the new row count of
	// 3 times 8 bytes.
	ZMat top = makeD( 2, 3, v );
	double b[2] = { 8, 9 };
	ZMat bottom = makeD( 1, 2, b );
	top.growRow( bottom );
	ASSERT_EQ( 3, top.rows );
	ASSERT_EQ( 3, top.cols );
	EXPECT_EQ( 8.0, top.getD( 2, 0 ) );
	EXPECT_EQ( 9.0, top.getD( 2, 1 ) );
	EXPECT_EQ( 0.0, top.getD( 2, 2 ) );
	EXPECT_EQ( 5.0, top.getD( 0, 2 ) );
	EXPECT_EQ( 3 * 8, top.colStride );
}

// Growing requires matching types unless the matrix is still untyped, and the message quotes that
// condition.
TEST( ZMatGrowthDeath, GrowingNeedsTheSameType ) {
	ZMat m( 1, 1, zmatF32 );
	ZMat d( 1, 1, zmatF64 );
	EXPECT_EXIT( m.growCol( d ), ::testing::ExitedWithCode( 1 ), "type == 0 \\|\\| type == rightMat.type" );
	EXPECT_EXIT( m.growRow( d ), ::testing::ExitedWithCode( 1 ), "type == 0 \\|\\| type == botMat.type" );
}

// ---------------------------------------------------------------- arithmetic

TEST( ZMatArithmetic, DotOfVectors ) {
	// zmatDot takes two row vectors or two column vectors of the same shape: 1*4 + 2*5 + 3*6 = 32.
	// With S32 elements the products are formed in 32 bits, so 65536 * 65536 wraps to 0 and only 2
	// * 3 = 6 is left.
	double a[3] = { 1, 2, 3 }, b[3] = { 4, 5, 6 };
	ZMat ra = makeD( 1, 3, a ), rb = makeD( 1, 3, b );
	ZMat ca = makeD( 3, 1, a ), cb = makeD( 3, 1, b );
	EXPECT_EQ( 32.0, zmatDot( ra, rb ) );
	EXPECT_EQ( 32.0, zmatDot( ca, cb ) );
	double x[1] = { 3 }, y[1] = { -2 };
	ZMat sx = makeD( 1, 1, x ), sy = makeD( 1, 1, y );
	EXPECT_EQ( -6.0, zmatDot( sx, sy ) );
	int ia[2] = { 65536, 2 }, ib[2] = { 65536, 3 };
	ZMat ma, mb;
	ma.copyI( ia, 1, 2 );
	mb.copyI( ib, 1, 2 );
	EXPECT_EQ( 6.0, zmatDot( ma, mb ) ); // 2^32 wraps to 0
}

// Two 2 x 2 matrices are not vectors and reach assert(0). A row vector with a column vector fails
// the shape check, so the two forms are never mixed.
TEST( ZMatArithmeticDeath, DotOfMatricesIsABrokenInvariant ) {
	ZMat a( 2, 2, zmatF64 ), b( 2, 2, zmatF64 );
	EXPECT_EXIT( zmatDot( a, b ), ::testing::ExitedWithCode( 1 ), "assert failed: '0'" );
	ZMat c( 1, 2, zmatF64 ), d( 2, 1, zmatF64 );
	EXPECT_EXIT( zmatDot( c, d ), ::testing::ExitedWithCode( 1 ),
	             "lft.rows == rgt.rows && lft.cols == rgt.cols" );
}

TEST( ZMatArithmetic, MulOfEveryType ) {
	double a[6] = { 1, 4, 2, 5, 3, 6 };    // [[1 2 3] [4 5 6]]
	double b[6] = { 7, 9, 11, 8, 10, 12 }; // [[7 8] [9 10] [11 12]]
	// The product is sized A.rows by B.cols. For example, entry (0,0) = 1*7 + 2*9 + 3*11 = 58.
	ZMat A = makeD( 2, 3, a ), B = makeD( 3, 2, b ), C;
	zmatMul( A, B, C );
	ASSERT_EQ( 2, C.rows );
	ASSERT_EQ( 2, C.cols );
	EXPECT_EQ( 58.0, C.getD( 0, 0 ) );
	EXPECT_EQ( 64.0, C.getD( 0, 1 ) );
	EXPECT_EQ( 139.0, C.getD( 1, 0 ) );
	EXPECT_EQ( 154.0, C.getD( 1, 1 ) );

	// S32 products wrap, so INT_MAX * 2 gives -2. For C32, i * i gives -1 + 0i.
	int big[1] = { INT_MAX };
	int two[1] = { 2 };
	ZMat S, T, P;
	S.copyI( big, 1, 1 );
	T.copyI( two, 1, 1 );
	zmatMul( S, T, P );
	EXPECT_EQ( -2, P.getI( 0, 0 ) );

	FComplex i1[1] = { { 0.0f, 1.0f } };
	ZMat I1, I2, Q;
	I1.copyFC( i1, 1, 1 );
	I2.copyFC( i1, 1, 1 );
	zmatMul( I1, I2, Q );
	EXPECT_EQ( -1.0f, Q.getFC( 0, 0 ).r );
	EXPECT_EQ( 0.0f, Q.getFC( 0, 0 ).i );
}

TEST( ZMatArithmetic, ElementWiseOperations ) {
	// (1+2i)/(3+4i) = (1+2i)(3-4i)/25 = (11+2i)/25 = 0.44 + 0.08i. This is checked to within
	// 1e-15, since the division may round. The product (1+2i)(3+4i) = -5 + 10i is exact.
	DComplex l[1] = { { 1, 2 } }, r[1] = { { 3, 4 } };
	ZMat L, R, O;
	L.copyDC( l, 1, 1 );
	R.copyDC( r, 1, 1 );
	zmatElemDiv( L, R, O );
	EXPECT_NEAR( 0.44, O.getDC( 0, 0 ).r, 1e-15 );
	EXPECT_NEAR( 0.08, O.getDC( 0, 0 ).i, 1e-15 );
	zmatElemMul( L, R, O );
	EXPECT_EQ( -5.0, O.getDC( 0, 0 ).r );
	EXPECT_EQ( 10.0, O.getDC( 0, 0 ).i );

	double a[2] = { 1, 2 }, b[2] = { 10, 20 };
	ZMat A = makeD( 2, 1, a ), B = makeD( 2, 1, b );
	zmatAdd( A, B, A ); // out may be an operand
	EXPECT_EQ( 11.0, A.getD( 0, 0 ) );
	EXPECT_EQ( 22.0, A.getD( 1, 0 ) );
	zmatSub( A, B, A );
	EXPECT_EQ( 1.0, A.getD( 0, 0 ) );

	// Unsigned subtraction wraps, so 0 - 1 gives 4294967295.
	unsigned u[2] = { 0u, 1u }, one[2] = { 1u, 2u };
	ZMat U, V, W;
	U.copyU( u, 1, 2 );
	V.copyU( one, 1, 2 );
	zmatSub( U, V, W );
	EXPECT_EQ( 4294967295u, W.getU( 0, 0 ) );
}

TEST( ZMatArithmetic, IntegerDivisionByZeroGivesZero ) {
	// Integer division gives 0 for a zero denominator and also for INT_MIN / -1. Otherwise it
	// truncates toward zero, so -7 / 2 = -3.
	int num[4] = { 7, INT_MIN, -7, 9 };
	int den[4] = { 0, -1, 2, 3 };
	ZMat N, D, Q;
	N.copyI( num, 1, 4 );
	D.copyI( den, 1, 4 );
	zmatElemDiv( N, D, Q );
	EXPECT_EQ( 0, Q.getI( 0, 0 ) );
	EXPECT_EQ( 0, Q.getI( 0, 1 ) );
	EXPECT_EQ( -3, Q.getI( 0, 2 ) );
	EXPECT_EQ( 3, Q.getI( 0, 3 ) );

	unsigned un[2] = { 7u, 9u }, ud[2] = { 0u, 2u };
	ZMat UN, UD, UQ;
	UN.copyU( un, 1, 2 );
	UD.copyU( ud, 1, 2 );
	zmatElemDiv( UN, UD, UQ );
	EXPECT_EQ( 0u, UQ.getU( 0, 0 ) );
	EXPECT_EQ( 4u, UQ.getU( 0, 1 ) );
}

// zmatAdd checks rows, then cols, then type, each in its own assertion. zmatMul checks the inner
// dimension and the type together, and a 2 x 2 times a 3 x 2 fails because 2 != 3.
TEST( ZMatArithmeticDeath, ElementWiseOperandsMustAgree ) {
	ZMat a( 2, 2, zmatF64 ), b( 3, 2, zmatF64 ), c( 2, 3, zmatF64 ), d( 2, 2, zmatF32 ), o;
	EXPECT_EXIT( zmatAdd( a, b, o ), ::testing::ExitedWithCode( 1 ), "lft.rows == rgt.rows" );
	EXPECT_EXIT( zmatAdd( a, c, o ), ::testing::ExitedWithCode( 1 ), "lft.cols == rgt.cols" );
	EXPECT_EXIT( zmatAdd( a, d, o ), ::testing::ExitedWithCode( 1 ), "lft.type == rgt.type" );
	EXPECT_EXIT( zmatMul( a, b, o ), ::testing::ExitedWithCode( 1 ),
	             "lft.cols == rgt.rows && lft.type == rgt.type" );
}

// Integer elements are scaled and truncated toward zero: 7 * 0.5 = 3.5 becomes 3, and -3.5 becomes
// -3. Complex elements have both parts scaled.
TEST( ZMatArithmetic, ScalarMulTruncatesIntegers ) {
	int v[2] = { 7, -7 };
	ZMat m;
	m.copyI( v, 2, 1 );
	zmatScalarMul( m, 0.5, m );
	EXPECT_EQ( 3, m.getI( 0, 0 ) );
	EXPECT_EQ( -3, m.getI( 1, 0 ) );
	FComplex c[1] = { { 1.0f, -2.0f } };
	ZMat C, O;
	C.copyFC( c, 1, 1 );
	zmatScalarMul( C, 3.0, O );
	EXPECT_EQ( 3.0f, O.getFC( 0, 0 ).r );
	EXPECT_EQ( -6.0f, O.getFC( 0, 0 ).i );
}

// Each column is divided by its own sum, so column 0 with a sum of 4 gives 0.25 and 0.75. A column
// that sums to 0 is divided anyway, giving 0/0 = NaN. For S32 the division is integer division, so
// 1/4 and 3/4 both become 0.
TEST( ZMatArithmetic, NormalizeColumnsSumOne ) {
	double v[4] = { 1, 3, 0, 0 };
	ZMat m = makeD( 2, 2, v );
	m.normalizeColumnsSumOne();
	EXPECT_EQ( 0.25, m.getD( 0, 0 ) );
	EXPECT_EQ( 0.75, m.getD( 1, 0 ) );
	EXPECT_TRUE( isnan( m.getD( 0, 1 ) ) ); // 0 / 0
	int iv[2] = { 1, 3 };
	ZMat im;
	im.copyI( iv, 2, 1 );
	im.normalizeColumnsSumOne();
	EXPECT_EQ( 0, im.getI( 0, 0 ) );
	EXPECT_EQ( 0, im.getI( 1, 0 ) );
}

// Only the real types are handled, and a complex matrix reaches assert(0).
TEST( ZMatArithmeticDeath, NormalizeRejectsComplex ) {
	ZMat c( 1, 1, zmatC64 );
	EXPECT_EXIT( c.normalizeColumnsSumOne(), ::testing::ExitedWithCode( 1 ), "assert failed: '0'" );
}

// ---------------------------------------------------------------- columns and diagonals

TEST( ZMatColumns, TransposeGetColAndGetRow ) {
	// zmatGetCol returns a rows x 1 matrix, and zmatGetRow returns a 1 x cols matrix.
	double v[6] = { 1, 4, 2, 5, 3, 6 }; // [[1 2 3] [4 5 6]]
	ZMat m = makeD( 2, 3, v ), t, col, row;
	zmatTranspose( m, t );
	ASSERT_EQ( 3, t.rows );
	ASSERT_EQ( 2, t.cols );
	for ( int r = 0; r < 2; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_EQ( m.getD( r, c ), t.getD( c, r ) );
	zmatGetCol( m, 2, col );
	ASSERT_EQ( 2, col.rows );
	ASSERT_EQ( 1, col.cols );
	EXPECT_EQ( 3.0, col.getD( 0, 0 ) );
	EXPECT_EQ( 6.0, col.getD( 1, 0 ) );
	zmatGetRow( m, 1, row );
	ASSERT_EQ( 1, row.rows );
	ASSERT_EQ( 3, row.cols );
	EXPECT_EQ( 4.0, row.getD( 0, 0 ) );
	EXPECT_EQ( 6.0, row.getD( 0, 2 ) );
}

TEST( ZMatColumns, DiagonalConversionsAndIdentity ) {
	double v[6] = { 1, 4, 2, 5, 3, 6 };
	ZMat m = makeD( 2, 3, v ), diag, square;
	// The diagonal of a 2 x 3 matrix has min(2,3) = 2 entries, (0,0) = 1 and (1,1) = 5, and they
	// come back as a column vector. Turning that vector back gives a 2 x 2 matrix with zeros off
	// the diagonal.
	zmatDiagonalMatrixToVector( m, diag );
	ASSERT_EQ( 2, diag.rows );
	ASSERT_EQ( 1, diag.cols );
	EXPECT_EQ( 1.0, diag.getD( 0, 0 ) );
	EXPECT_EQ( 5.0, diag.getD( 1, 0 ) );
	zmatVectorToDiagonalMatrix( diag, square );
	ASSERT_EQ( 2, square.rows );
	EXPECT_EQ( 5.0, square.getD( 1, 1 ) );
	EXPECT_EQ( 0.0, square.getD( 0, 1 ) );

	ZMat id( 3, 3, zmatF64 );
	id.getD( 0, 1 ) = 9.0;
	// zmatIdentity overwrites every entry, including the 9 set beforehand.
	zmatIdentity( id );
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_EQ( r == c ? 1.0 : 0.0, id.getD( r, c ) );
}

TEST( ZMatColumns, SortByRow0AndReverse ) {
	double v[6] = { 3, 30, 1, 10, 2, 20 };
	ZMat m = makeD( 2, 3, v );
	// Columns are sorted in ascending order by their row-0 value, and each whole column moves, so
	// row 1 follows row 0. Reversing a single column changes nothing.
	zmatSortColsByRow0Value( m );
	for ( int c = 0; c < 3; c++ ) {
		EXPECT_EQ( c + 1.0, m.getD( 0, c ) );
		EXPECT_EQ( 10.0 * ( c + 1 ), m.getD( 1, c ) ); // whole columns moved
	}
	zmatReverseCols( m );
	EXPECT_EQ( 3.0, m.getD( 0, 0 ) );
	EXPECT_EQ( 2.0, m.getD( 0, 1 ) );
	EXPECT_EQ( 10.0, m.getD( 1, 2 ) );
	double one[2] = { 5, 6 };
	ZMat single = makeD( 2, 1, one ), copy( single );
	zmatReverseCols( single );
	EXPECT_TRUE( single.binaryCompare( copy ) );
}

// ---------------------------------------------------------------- factorisation start

TEST( ZMatFactor, StartShapesAndNormalises ) {
	ZMat input( 4, 5, zmatF32 ), arch, coef, err;
	input.getF( 2, 3 ) = 1.0f;
	// The input must be F32, and 1e-9 is added to each of its elements in place. With k = 2 and a
	// 4 x 5 input, arch becomes 4 x 2, coef becomes 2 x 5 and err becomes 4 x 5. Each column of
	// arch sums to 1, and row 0 of coef lies in [0, 1).
	zmatNonNegativeFactorStart( input, arch, coef, err, 2 );
	EXPECT_EQ( 1e-9f, input.getF( 0, 0 ) );
	EXPECT_EQ( 1.0f + 1e-9f, input.getF( 2, 3 ) );
	ASSERT_EQ( 4, arch.rows );
	ASSERT_EQ( 2, arch.cols );
	ASSERT_EQ( 2, coef.rows );
	ASSERT_EQ( 5, coef.cols );
	ASSERT_EQ( 4, err.rows );
	ASSERT_EQ( 5, err.cols );
	for ( int c = 0; c < 2; c++ ) {
		double sum = 0;
		for ( int r = 0; r < 4; r++ )
			sum += arch.getF( r, c );
		EXPECT_NEAR( 1.0, sum, 1e-6 );
	}
	for ( int c = 0; c < 5; c++ ) {
		EXPECT_GE( coef.getF( 0, c ), 0.0f );
		EXPECT_LT( coef.getF( 0, c ), 1.0f );
	}
}

// Iterate asserts unconditionally, even on empty matrices. Start rejects an F64 input by its type
// check.
TEST( ZMatFactorDeath, IterateHasNoUpdateRule ) {
	ZMat a, b, c, d;
	EXPECT_EXIT( zmatNonNegativeFactorIterate( a, b, c, d ), ::testing::ExitedWithCode( 1 ),
	             "assert failed: '0'" );
	ZMat f64( 1, 1, zmatF64 );
	EXPECT_EXIT( zmatNonNegativeFactorStart( f64, a, b, c, 1 ), ::testing::ExitedWithCode( 1 ),
	             "inputMat.type == zmatF32" );
}

// ---------------------------------------------------------------- dump

TEST( ZMatDump, PrintsEveryRow ) {
	// dump prints one line per row in a fixed 10-character sign-and-exponent form. Given the
	// column-major input, row 0 is 1 and 0.5. 1234 prints as +1.23e+03.
	double v[4] = { 1, -2, 0.5, 1234 };
	ZMat m = makeD( 2, 2, v );
	testing::internal::CaptureStdout();
	m.dump();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( "+1.00e+00 +5.00e-01 \n-2.00e+00 +1.23e+03 \n", out );
}

// Each value takes 10 characters, so 600 of them plus the newline make 6001. The output comes out
// whole even though the guard counts only 6 characters per element.
TEST( ZMatDump, DumpNeverWritesPastItsBuffer ) {
	// 600 values pass the element-count check but need 6,000 characters.
	ZMat m( 1, 600, zmatF64 );
	for ( int c = 0; c < 600; c++ )
		m.getD( 0, c ) = c;
	testing::internal::CaptureStdout();
	m.dump();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 600u * 10u + 1u, out.size() );
	EXPECT_EQ( "+0.00e+00 +1.00e+00 ", out.substr( 0, 20 ) );
	EXPECT_EQ( "+5.99e+02 \n", out.substr( out.size() - 11 ) );
}

TEST( ZMatDumpDeath, TooManyElementsIsABrokenInvariant ) {
	// 1 * 700 * 6 fails the element-count guard, while the 600-element case above passes it.
	ZMat m( 1, 700, zmatF64 );
	EXPECT_EXIT( m.dump(), ::testing::ExitedWithCode( 1 ), "rows \\* cols \\* 6 < ZMAT_DUMP_BUFLEN" );
}
