// zmat: the typed dense matrix. See zmat.h for the layout and ownership rules.
//
// Sections: conversions | storage | access with conversion | growth |
// arithmetic | columns and diagonals | factorisation start | dump.
//
// Conversion rules (fetch and put alike): integers convert between unsigned
// and int by keeping the 32 bits; a floating value (or a complex value's real
// part) becomes an unsigned by truncation to a signed 64-bit integer whose low
// 32 bits are kept (NaN and values beyond that range give 0), an int by
// truncation (NaN and values outside the int range give INT_MIN), a float by
// rounding to nearest, a double exactly. A complex value drops its imaginary
// part for a real type; a real value becomes a complex one with imaginary 0.
#include "zmat.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------- conversions

static unsigned realToU( double v ) {
	// [-2^63, 2^63): the range of a signed 64-bit integer.
	if ( !( v >= -9223372036854775808.0 && v < 9223372036854775808.0 ) ) return 0u;
	// A value in range is truncated through int64 and then uint64, so a negative one keeps its
	// two's-complement low 32 bits: -1.0 becomes int64 -1, then all ones, then 4294967295, while
	// 3.7 becomes 3.
	return (unsigned)(uint64_t)(int64_t)v;
}

static int realToI( double v ) {
	// The open bounds admit every double whose truncation fits an int. -2147483648.9 passes and
	// truncates to INT_MIN, 2147483648.0 fails and also gives INT_MIN, and a NaN fails both
	// comparisons.
	if ( !( v > -2147483649.0 && v < 2147483648.0 ) ) return INT_MIN;
	return (int)v;
}

// One element read out of or about to be written into a matrix, in a form
// every conversion can start from.
struct ZMatValue {
	int isInt;    // 1: an integer held in bits; 0: a floating or complex value in re, im
	int isSigned; // for integers: the bits are a signed int
	// bits holds the raw 32 bits for both integer types, with re and im left at 0. For floating
	// and complex values bits is 0 and unused.
	uint32_t bits;
	double re, im;

	unsigned asU() const { return isInt ? bits : realToU( re ); }
	int asI() const { return isInt ? (int)bits : realToI( re ); }
	// isSigned decides how the bits widen: 0xFFFFFFFF gives -1.0 when read from an int matrix and
	// 4294967295.0 from an unsigned one.
	double asD() const { return isInt ? ( isSigned ? (double)(int)bits : (double)bits ) : re; }
	// The conversion goes through double, so an integer above 2^24 rounds to the nearest float.
	float asF() const { return (float)asD(); }
	// The imaginary part comes from im, which is 0 for integer and real values.
	FComplex asFC() const { return FComplex{ asF(), (float)im }; }
	DComplex asDC() const { return DComplex{ asD(), im }; }
};

static ZMatValue intValue( uint32_t bits, int isSigned ) {
	return ZMatValue{ 1, isSigned, bits, 0.0, 0.0 };
}
static ZMatValue realValue( double re, double im ) {
	return ZMatValue{ 0, 0, 0u, re, im };
}

// Nonzero exactly for the six type codes; isValidType and elemSizeOf both rest on this.
int zmatElemSize( int type ) {
	switch ( type ) {
	case zmatU32:
	case zmatS32:
	case zmatF32:
		return 4;
	case zmatF64:
	case zmatC32:
		return 8;
	case zmatC64:
		return 16;
	}
	return 0;
}

// The element size of a type that must be one of the six.
static int elemSizeOf( int type ) {
	int size = zmatElemSize( type );
	// Any other code is a broken invariant, and the size 0 is still returned when assertions are
	// off.
	if ( !size ) assert( 0 );
	return size;
}

static int isValidType( int type ) {
	return zmatElemSize( type ) != 0;
}

// Reallocates out unless it already has this shape and type.
static void zmatShape( ZMat& out, int rows, int cols, int type ) {
	// A matching out keeps its buffer, a borrowed one included, and the caller's result is written
	// straight into it.
	if ( out.rows != rows || out.cols != cols || out.type != type ) out.alloc( rows, cols, type );
}

// ---------------------------------------------------------------- storage

ZMat::ZMat() : rows( 0 ), cols( 0 ), type( 0 ), elemSize( 0 ), colStride( 0 ), flags( 0 ), data( nullptr ) {}

// Delegating to the default constructor first means alloc sees null data and zero flags, so it has
// nothing to free.
ZMat::ZMat( int r, int c, int t ) : ZMat() {
	alloc( r, c, t );
}

ZMat::ZMat( const ZMat& src ) : ZMat() {
	copy( src );
}

ZMat& ZMat::operator=( const ZMat& src ) {
	// Self-assignment is skipped because copy() clears this before reading src.
	if ( this != &src ) copy( src );
	return *this;
}

ZMat::~ZMat() {
	clear();
}

void ZMat::alloc( int r, int c, int t ) {
	// Flags are reset below, so a borrowed buffer is forgotten here and the new buffer is owned.
	if ( !( flags & zmatBorrowed ) && data ) free( data );
	data = nullptr;
	rows = r;
	cols = c;
	type = t;
	flags = 0;
	elemSize = elemSizeOf( t );
	colStride = rows * elemSize;
	// Even a matrix without elements gets a (zero-byte) buffer.
	int bytes = colStride * cols;
	// calloc zero-fills the buffer. A 0 x n matrix still gets one byte, so a typed matrix always
	// has non-null data.
	data = (char*)calloc( bytes > 0 ? (size_t)bytes : 1u, 1 );
}

void ZMat::clear() {
	if ( !( flags & zmatBorrowed ) && data ) free( data );
	rows = cols = type = elemSize = colStride = 0;
	flags = 0;
	data = nullptr;
}

void ZMat::zero() {
	// On an empty matrix rows and elemSize are 0, so nothing is written.
	if ( data ) memset( data, 0, (size_t)rows * elemSize * cols );
}

void ZMat::copy( const ZMat& src ) {
	if ( this == &src ) return;
	// Clearing first releases an owned buffer and drops the borrowed bit, so the copy is always
	// owned, even when this already had src's shape.
	clear();
	// An empty source leaves this empty, with every field 0.
	if ( src.type == 0 ) return;
	alloc( src.rows, src.cols, src.type );
	const size_t bytes = (size_t)rows * cols * elemSize;
	if ( bytes ) memcpy( data, src.data, bytes ); // an empty matrix may hold no buffer
}

int ZMat::binaryCompare( const ZMat& other ) const {
	if ( rows != other.rows || cols != other.cols || type != other.type ) return 0;
	size_t bytes = (size_t)rows * cols * elemSize;
	// Two matrices with no elements but the same shape and type compare equal without touching
	// data.
	return bytes == 0 || !memcmp( data, other.data, bytes );
}

void ZMat::copyTyped( const void* src, int r, int c, int t ) {
	// The same shape and type reuse the buffer, a borrowed one included.
	if ( rows != r || cols != c || type != t || !data ) alloc( r, c, t );
	// src must hold r * c elements of type t in column-major order; elemSize is already t's size,
	// whether or not alloc ran.
	memcpy( data, src, (size_t)r * c * elemSize );
}

void ZMat::copyU( const unsigned* src, int r, int c ) {
	copyTyped( src, r, c, zmatU32 );
}
void ZMat::copyI( const int* src, int r, int c ) {
	copyTyped( src, r, c, zmatS32 );
}
void ZMat::copyF( const float* src, int r, int c ) {
	copyTyped( src, r, c, zmatF32 );
}
void ZMat::copyD( const double* src, int r, int c ) {
	copyTyped( src, r, c, zmatF64 );
}
void ZMat::copyFC( const FComplex* src, int r, int c ) {
	copyTyped( src, r, c, zmatC32 );
}
void ZMat::copyDC( const DComplex* src, int r, int c ) {
	copyTyped( src, r, c, zmatC64 );
}

void ZMat::copyDataTyped( const void* src ) {
	// Shape and type stay as they are, and src must supply rows * cols elements in column-major
	// order.
	memcpy( data, src, (size_t)rows * cols * elemSize );
}

void ZMat::copyDataU( const unsigned* src ) {
	assert( type == zmatU32 );
	copyDataTyped( src );
}
void ZMat::copyDataI( const int* src ) {
	assert( type == zmatS32 );
	copyDataTyped( src );
}
void ZMat::copyDataF( const float* src ) {
	assert( type == zmatF32 );
	copyDataTyped( src );
}
void ZMat::copyDataD( const double* src ) {
	assert( type == zmatF64 );
	copyDataTyped( src );
}
void ZMat::copyDataFC( const FComplex* src ) {
	assert( type == zmatC32 );
	copyDataTyped( src );
}
void ZMat::copyDataDC( const DComplex* src ) {
	assert( type == zmatC64 );
	copyDataTyped( src );
}

void ZMat::copyDataRow( const ZMat& src, int srcRow, int dstRow ) {
	// Row counts may differ: each element goes through elemPtr, which checks srcRow against src
	// and dstRow against this.
	assert( type == src.type && cols == src.cols );
	for ( int c = 0; c < cols; c++ )
		memcpy( elemPtr( dstRow, c ), src.elemPtr( srcRow, c ), (size_t)elemSize );
}

void ZMat::flipOrder() {
	size_t bytes = (size_t)rows * cols * elemSize;
	if ( !bytes ) return;
	char* tmp = (char*)malloc( bytes );
	// Element (r, c) moves to index r * cols + c, so a 2x3 matrix stored as a00 a10 a01 a11 a02
	// a12 becomes a00 a01 a02 a10 a11 a12. rows, cols and colStride are left as they are, so
	// elemPtr no longer matches the buffer afterwards.
	for ( int r = 0; r < rows; r++ )
		for ( int c = 0; c < cols; c++ )
			memcpy( tmp + ( (size_t)r * cols + c ) * elemSize, elemPtr( r, c ), (size_t)elemSize );
	memcpy( data, tmp, bytes );
	free( tmp );
}

// ---------------------------------------------------------------- access with conversion

// Reads element (row, col) of a matrix of a valid type; a matrix of any other
// type is a broken invariant.
static ZMatValue readValue( const ZMat& m, int row, int col ) {
	switch ( m.type ) {
	case zmatU32:
		return intValue( *(const uint32_t*)m.elemPtr( row, col ), 0 );
	case zmatS32:
		// int elements are read as uint32 with isSigned set, so their bits pass unchanged to asI
		// and widen with their sign in asD.
		return intValue( *(const uint32_t*)m.elemPtr( row, col ), 1 );
	case zmatF32:
		return realValue( *(const float*)m.elemPtr( row, col ), 0.0 );
	case zmatF64:
		return realValue( *(const double*)m.elemPtr( row, col ), 0.0 );
	case zmatC32: {
		const FComplex* p = (const FComplex*)m.elemPtr( row, col );
		// A complex element keeps both parts. The real targets read only re, which drops the
		// imaginary part.
		return realValue( p->r, p->i );
	}
	case zmatC64: {
		const DComplex* p = (const DComplex*)m.elemPtr( row, col );
		return realValue( p->r, p->i );
	}
	}
	assert( 0 );
	return realValue( 0.0, 0.0 );
}

// Stores a value converted to the matrix type; nothing for an invalid type.
static void writeValue( ZMat& m, int row, int col, const ZMatValue& v ) {
	// The target type alone picks the conversion; the source kind travels in the ZMatValue.
	switch ( m.type ) {
	case zmatU32:
		m.getU( row, col ) = v.asU();
		break;
	case zmatS32:
		m.getI( row, col ) = v.asI();
		break;
	case zmatF32:
		m.getF( row, col ) = v.asF();
		break;
	case zmatF64:
		m.getD( row, col ) = v.asD();
		break;
	case zmatC32:
		m.getFC( row, col ) = v.asFC();
		break;
	case zmatC64:
		m.getDC( row, col ) = v.asDC();
		break;
	}
}

unsigned ZMat::fetchU( int row, int col ) const {
	return readValue( *this, row, col ).asU();
}
int ZMat::fetchI( int row, int col ) const {
	return readValue( *this, row, col ).asI();
}
float ZMat::fetchF( int row, int col ) const {
	return readValue( *this, row, col ).asF();
}
double ZMat::fetchD( int row, int col ) const {
	return readValue( *this, row, col ).asD();
}
FComplex ZMat::fetchFC( int row, int col ) const {
	return readValue( *this, row, col ).asFC();
}
DComplex ZMat::fetchDC( int row, int col ) const {
	return readValue( *this, row, col ).asDC();
}

void ZMat::putU( int row, int col, unsigned v ) {
	writeValue( *this, row, col, intValue( v, 0 ) );
}
void ZMat::putI( int row, int col, int v ) {
	// isSigned is set, so putI(-1) into an F64 matrix stores -1.0, while putU(4294967295) stores
	// 4294967295.0.
	writeValue( *this, row, col, intValue( (uint32_t)v, 1 ) );
}
void ZMat::putF( int row, int col, float v ) {
	writeValue( *this, row, col, realValue( v, 0.0 ) );
}
void ZMat::putD( int row, int col, double v ) {
	writeValue( *this, row, col, realValue( v, 0.0 ) );
}
void ZMat::putFC( int row, int col, FComplex v ) {
	writeValue( *this, row, col, realValue( v.r, v.i ) );
}
void ZMat::putDC( int row, int col, DComplex v ) {
	writeValue( *this, row, col, realValue( v.r, v.i ) );
}

// ---------------------------------------------------------------- growth

// Places the columns of a and b side by side (byRows 0) or a above b
// (byRows 1) in a new zero-filled buffer of b's type.
static void growInto( ZMat& m, const ZMat& add, int byRows ) {
	int size = elemSizeOf( add.type );
	// Stacking adds the row counts and takes the larger column count; side by side does the
	// opposite.
	int newRows = byRows ? m.rows + add.rows : ( m.rows > add.rows ? m.rows : add.rows );
	int newCols = byRows ? ( m.cols > add.cols ? m.cols : add.cols ) : m.cols + add.cols;
	int stride = newRows * size;
	int bytes = stride * newCols;
	char* buf = (char*)calloc( bytes > 0 ? (size_t)bytes : 1u, 1 );
	// m's columns land at the top of the new, possibly taller columns. For example, a 2x2 m beside
	// a 3x1 add gives a 3x3 matrix whose first two columns have a zero third row.
	for ( int c = 0; c < m.cols; c++ )
		memcpy( buf + c * stride, m.data + c * m.colStride, (size_t)m.colStride );
	for ( int c = 0; c < add.cols; c++ ) {
		// When stacking, column c of add starts at row m.rows of column c. Any column past
		// add.cols keeps zeros under m's part.
		char* dst = byRows ? buf + c * stride + m.rows * size : buf + ( m.cols + c ) * stride;
		memcpy( dst, add.data + c * add.colStride, (size_t)add.colStride );
	}
	// m's buffer is released only after both copies, so growing a matrix by itself reads both
	// sources before the buffer goes.
	if ( !( m.flags & zmatBorrowed ) && m.data ) free( m.data );
	m.data = buf;
	m.flags = 0;
	m.rows = newRows;
	m.cols = newCols;
	m.type = add.type;
	m.elemSize = size;
	m.colStride = stride;
}

void ZMat::growCol( const ZMat& rightMat ) {
	// An empty matrix accepts any type; the result takes rightMat's type.
	assert( type == 0 || type == rightMat.type );
	growInto( *this, rightMat, 0 );
}

void ZMat::growRow( const ZMat& botMat ) {
	assert( type == 0 || type == botMat.type );
	growInto( *this, botMat, 1 );
}

void ZMat::growCol( double value ) {
	// The new element is always F64, so this fits only an F64 matrix or an empty one, which
	// becomes 1x1.
	ZMat one( 1, 1, zmatF64 );
	one.getD( 0, 0 ) = value;
	growCol( one );
}

void ZMat::growRow( double value ) {
	ZMat one( 1, 1, zmatF64 );
	one.getD( 0, 0 ) = value;
	growRow( one );
}

// ---------------------------------------------------------------- arithmetic

static FComplex cmul( FComplex a, FComplex b ) {
	return FComplex{ a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r };
}
static DComplex cmul( DComplex a, DComplex b ) {
	return DComplex{ a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r };
}
template <class C> static C cdiv( C a, C b ) {
	auto den = b.r * b.r + b.i * b.i;
	// Multiplies by the conjugate of b and divides by |b|^2. For (1+2i)/(3+4i): den is 25, re is
	// (3+8)/25 = 0.44, im is (6-4)/25 = 0.08. A zero b gives IEEE infinities or NaN.
	return C{ ( a.r * b.r + a.i * b.i ) / den, ( a.i * b.r - a.r * b.i ) / den };
}
template <class C> static C cadd( C a, C b ) {
	return C{ a.r + b.r, a.i + b.i };
}
template <class C> static C csub( C a, C b ) {
	return C{ a.r - b.r, a.i - b.i };
}

enum ZMatElemOp { opMul, opDiv, opAdd, opSub };

// Integer element operations wrap in 32 bits; division by zero and
// INT_MIN / -1 give 0.
static uint32_t uintOp( uint32_t a, uint32_t b, ZMatElemOp op ) {
	switch ( op ) {
	case opMul:
		// Unsigned arithmetic wraps by the language rules: 4294967295 + 1 gives 0.
		return a * b;
	case opDiv:
		return b ? a / b : 0u;
	case opAdd:
		return a + b;
	case opSub:
		return a - b;
	}
	return 0u;
}

static int32_t sintOp( int32_t a, int32_t b, ZMatElemOp op ) {
	// Both cases are checked before dividing, since INT_MIN / -1 has no int result and x / 0 is
	// undefined.
	if ( op == opDiv ) return ( b == 0 || ( a == INT_MIN && b == -1 ) ) ? 0 : a / b;
	// The other ops go through uint32, so overflow wraps in 32 bits. INT_MAX + 1 gives the bits of
	// INT_MIN.
	return (int32_t)uintOp( (uint32_t)a, (uint32_t)b, op );
}

template <class T> static T realOp( T a, T b, ZMatElemOp op ) {
	switch ( op ) {
	case opMul:
		return a * b;
	case opDiv:
		return a / b;
	case opAdd:
		return a + b;
	case opSub:
		return a - b;
	}
	return T();
}

template <class C> static C complexOp( C a, C b, ZMatElemOp op ) {
	switch ( op ) {
	case opMul:
		return cmul( a, b );
	case opDiv:
		return cdiv( a, b );
	case opAdd:
		return cadd( a, b );
	case opSub:
		return csub( a, b );
	}
	return C();
}

template <class T, class F> static void elemLoop( ZMat& lft, ZMat& rgt, ZMat& out, F f ) {
	const T* a = (const T*)lft.data;
	const T* b = (const T*)rgt.data;
	T* o = (T*)out.data;
	// A flat index works because colStride is rows * elemSize with no gaps. out may be lft or rgt,
	// because each o[i] is written only after a[i] and b[i] are read.
	int count = lft.rows * lft.cols;
	for ( int i = 0; i < count; i++ )
		o[i] = f( a[i], b[i] );
}

static void zmatElemOp( ZMat& lft, ZMat& rgt, ZMat& out, ZMatElemOp op ) {
	assert( lft.rows == rgt.rows );
	assert( lft.cols == rgt.cols );
	assert( lft.type == rgt.type );
	// zmatShape keeps an out of the right shape and type, including when out is one of the
	// operands.
	zmatShape( out, lft.rows, lft.cols, lft.type );
	switch ( lft.type ) {
	case zmatU32:
		elemLoop<uint32_t>( lft, rgt, out, [op]( uint32_t a, uint32_t b ) { return uintOp( a, b, op ); } );
		break;
	case zmatS32:
		elemLoop<int32_t>( lft, rgt, out, [op]( int32_t a, int32_t b ) { return sintOp( a, b, op ); } );
		break;
	case zmatF32:
		elemLoop<float>( lft, rgt, out, [op]( float a, float b ) { return realOp( a, b, op ); } );
		break;
	case zmatF64:
		elemLoop<double>( lft, rgt, out, [op]( double a, double b ) { return realOp( a, b, op ); } );
		break;
	case zmatC32:
		elemLoop<FComplex>( lft, rgt, out, [op]( FComplex a, FComplex b ) { return complexOp( a, b, op ); } );
		break;
	case zmatC64:
		elemLoop<DComplex>( lft, rgt, out, [op]( DComplex a, DComplex b ) { return complexOp( a, b, op ); } );
		break;
	}
}

void zmatElemMul( ZMat& lft, ZMat& rgt, ZMat& out ) {
	zmatElemOp( lft, rgt, out, opMul );
}
void zmatElemDiv( ZMat& lft, ZMat& rgt, ZMat& out ) {
	zmatElemOp( lft, rgt, out, opDiv );
}
void zmatAdd( ZMat& lft, ZMat& rgt, ZMat& out ) {
	zmatElemOp( lft, rgt, out, opAdd );
}
void zmatSub( ZMat& lft, ZMat& rgt, ZMat& out ) {
	zmatElemOp( lft, rgt, out, opSub );
}

void zmatIdentity( ZMat& mat ) {
	assert( mat.rows == mat.cols );
	// Any other type is replaced by a fresh F64 buffer; the old contents are never converted.
	if ( mat.type != zmatF64 ) mat.alloc( mat.rows, mat.cols, zmatF64 );
	mat.zero();
	for ( int i = 0; i < mat.rows; i++ )
		mat.getD( i, i ) = 1.0;
}

double zmatDot( ZMat& lft, ZMat& rgt ) {
	assert( lft.rows == rgt.rows && lft.cols == rgt.cols );
	assert( lft.type == rgt.type );
	int count;
	// Only a 1 x n or n x 1 pair is a vector pair; any other shape asserts.
	if ( lft.rows == 1 )
		count = lft.cols;
	else if ( lft.cols == 1 )
		count = lft.rows;
	else {
		assert( 0 );
		return 0.0;
	}
	// Row and column vectors are both one flat run of elements.
	double sum = 0.0;
	for ( int i = 0; i < count; i++ ) {
		switch ( lft.type ) {
		case zmatU32:
			// The product wraps in 32 bits before widening: 65536 * 65536 contributes 0 to the
			// sum.
			sum += (double)( ( (uint32_t*)lft.data )[i] * ( (uint32_t*)rgt.data )[i] );
			break;
		case zmatS32:
			sum += (double)(int32_t)( (uint32_t)( (int32_t*)lft.data )[i] *
			                          (uint32_t)( (int32_t*)rgt.data )[i] );
			break;
		case zmatF32:
			// The product is formed in float and only then widened to double.
			sum += (double)( ( (float*)lft.data )[i] * ( (float*)rgt.data )[i] );
			break;
		case zmatF64:
			sum += ( (double*)lft.data )[i] * ( (double*)rgt.data )[i];
			break;
		case zmatC32:
		case zmatC64:
			assert( 0 );
			break;
		default:
			return 0.0;
		}
	}
	return sum;
}

// out(i, j) = sum over k of lft(i, k) rgt(k, j), accumulated in T.
template <class T, class Mul, class Add>
static void mulLoop( ZMat& lft, ZMat& rgt, ZMat& out, T zero, Mul mul, Add add ) {
	// out(i, j) is written while later columns of rgt and later rows of lft are still read. So out
	// must share no buffer with lft or rgt, or those reads would see results.
	for ( int j = 0; j < rgt.cols; j++ )
		for ( int i = 0; i < lft.rows; i++ ) {
			T sum = zero;
			for ( int k = 0; k < lft.cols; k++ )
				sum = add( sum, mul( *(T*)lft.elemPtr( i, k ), *(T*)rgt.elemPtr( k, j ) ) );
			*(T*)out.elemPtr( i, j ) = sum;
		}
}

void zmatMul( ZMat& lft, ZMat& rgt, ZMat& out ) {
	assert( lft.cols == rgt.rows && lft.type == rgt.type );
	zmatShape( out, lft.rows, rgt.cols, lft.type );
	auto umul = []( uint32_t a, uint32_t b ) { return a * b; };
	auto uadd = []( uint32_t a, uint32_t b ) { return a + b; };
	switch ( lft.type ) {
	case zmatU32:
	case zmatS32:
		// The signed type shares the unsigned loop, because two's-complement wrapping gives the
		// same bits. -2 * 3 is 0xFFFFFFFE * 3, which is 0xFFFFFFFA mod 2^32 and reads back as -6.
		mulLoop<uint32_t>( lft, rgt, out, 0u, umul, uadd );
		break;
	case zmatF32:
		mulLoop<float>(
		    lft, rgt, out, 0.0f, []( float a, float b ) { return a * b; },
		    []( float a, float b ) { return a + b; } );
		break;
	case zmatF64:
		mulLoop<double>(
		    lft, rgt, out, 0.0, []( double a, double b ) { return a * b; },
		    []( double a, double b ) { return a + b; } );
		break;
	case zmatC32:
		mulLoop<FComplex>(
		    lft, rgt, out, FComplex{ 0, 0 }, []( FComplex a, FComplex b ) { return cmul( a, b ); },
		    cadd<FComplex> );
		break;
	case zmatC64:
		mulLoop<DComplex>(
		    lft, rgt, out, DComplex{ 0, 0 }, []( DComplex a, DComplex b ) { return cmul( a, b ); },
		    cadd<DComplex> );
		break;
	}
}

void zmatTranspose( ZMat& mat, ZMat& out ) {
	// mat and out must be distinct matrices. If they are the same, a non-square shape reallocates
	// mat's buffer, and a square one overwrites elements before they are read.
	zmatShape( out, mat.cols, mat.rows, mat.type );
	for ( int r = 0; r < mat.rows; r++ )
		for ( int c = 0; c < mat.cols; c++ )
			memcpy( out.elemPtr( c, r ), mat.elemPtr( r, c ), (size_t)mat.elemSize );
}

void zmatScalarMul( ZMat& mat, double s, ZMat& out ) {
	zmatShape( out, mat.rows, mat.cols, mat.type );
	int count = mat.rows * mat.cols;
	for ( int i = 0; i < count; i++ ) {
		switch ( mat.type ) {
		case zmatU32:
			( (uint32_t*)out.data )[i] = realToU( (double)( (uint32_t*)mat.data )[i] * s );
			break;
		case zmatS32:
			( (int32_t*)out.data )[i] = realToI( (double)( (int32_t*)mat.data )[i] * s );
			break;
		case zmatF32:
			( (float*)out.data )[i] = (float)( (double)( (float*)mat.data )[i] * s );
			break;
		case zmatF64:
			( (double*)out.data )[i] = ( (double*)mat.data )[i] * s;
			break;
		case zmatC32: {
			FComplex v = ( (FComplex*)mat.data )[i];
			( (FComplex*)out.data )[i] = FComplex{ (float)( (double)v.r * s ), (float)( (double)v.i * s ) };
			break;
		}
		case zmatC64: {
			DComplex v = ( (DComplex*)mat.data )[i];
			( (DComplex*)out.data )[i] = DComplex{ v.r * s, v.i * s };
			break;
		}
		}
	}
}

void ZMat::normalizeColumnsSumOne() {
	// Complex types and a matrix without a valid type are broken invariants here.
	if ( type == zmatC32 || type == zmatC64 || !isValidType( type ) ) {
		assert( 0 );
		return;
	}
	for ( int c = 0; c < cols; c++ ) {
		double sum = 0.0;
		for ( int r = 0; r < rows; r++ )
			sum += fetchD( r, c );
		for ( int r = 0; r < rows; r++ )
			putD( r, c, fetchD( r, c ) / sum );
	}
}

// ---------------------------------------------------------------- columns and diagonals

void zmatGetCol( ZMat& mat, int col, ZMat& out ) {
	assert( col >= 0 && col < mat.cols );
	zmatShape( out, mat.rows, 1, mat.type );
	// A column is contiguous in the column-major buffer, so a single memcpy of colStride bytes
	// copies it.
	memcpy( out.data, mat.data + col * mat.colStride, (size_t)mat.colStride );
}

void zmatGetRow( ZMat& mat, int row, ZMat& out ) {
	assert( row >= 0 && row < mat.rows );
	zmatShape( out, 1, mat.cols, mat.type );
	// The elements of a row lie colStride bytes apart, so they are copied one at a time.
	for ( int c = 0; c < mat.cols; c++ )
		memcpy( out.elemPtr( 0, c ), mat.elemPtr( row, c ), (size_t)mat.elemSize );
}

void zmatVectorToDiagonalMatrix( ZMat& vec, ZMat& out ) {
	assert( vec.type == zmatF64 );
	// alloc zero-fills the buffer, which leaves every off-diagonal element 0. Only column 0 of vec
	// is read.
	out.alloc( vec.rows, vec.rows, zmatF64 );
	for ( int i = 0; i < vec.rows; i++ )
		out.getD( i, i ) = vec.getD( i, 0 );
}

void zmatDiagonalMatrixToVector( ZMat& mat, ZMat& out ) {
	assert( mat.type == zmatF64 );
	// The diagonal of a non-square matrix runs to the smaller dimension: 3x5 gives a 3x1 vector.
	int n = mat.rows < mat.cols ? mat.rows : mat.cols;
	out.alloc( n, 1, zmatF64 );
	for ( int i = 0; i < n; i++ )
		out.getD( i, 0 ) = mat.getD( i, i );
}

// -1, 0 or 1 by the sign of a - b; 0 for equal values and NaN.
static int zmatRow0Compare( const void* a, const void* b ) {
	// qsort hands over the start of each column, and the first double there is row 0. A NaN
	// compares equal to everything.
	double d = *(const double*)a - *(const double*)b;
	return d < 0.0 ? -1 : ( d > 0.0 ? 1 : 0 );
}

void zmatSortColsByRow0Value( ZMat& mat ) {
	assert( mat.type == zmatF64 );
	if ( mat.rows < 1 || mat.cols < 2 ) return;
	// The element size passed is colStride, so qsort moves whole columns. qsort is not stable, so
	// the relative order of columns with equal row-0 values is not fixed.
	qsort( mat.data, (size_t)mat.cols, (size_t)mat.colStride, zmatRow0Compare );
}

void zmatReverseCols( ZMat& mat ) {
	if ( mat.cols < 2 || mat.colStride == 0 ) return;
	char* tmp = (char*)malloc( (size_t)mat.colStride );
	// Columns i and cols-1-i are swapped, and the middle of an odd count stays put: with 5
	// columns, 0 swaps with 4 and 1 with 3.
	for ( int i = 0; i < mat.cols / 2; i++ ) {
		char* a = mat.data + i * mat.colStride;
		char* b = mat.data + ( mat.cols - 1 - i ) * mat.colStride;
		memcpy( tmp, a, (size_t)mat.colStride );
		memcpy( a, b, (size_t)mat.colStride );
		memcpy( b, tmp, (size_t)mat.colStride );
	}
	free( tmp );
}

// ---------------------------------------------------------------- factorisation start

void zmatNonNegativeFactorStart( ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat, int k ) {
	assert( inputMat.type == zmatF32 );
	int rows = inputMat.rows, cols = inputMat.cols;
	archtypeMat.alloc( rows, k, zmatF32 );
	coefMat.alloc( k, cols, zmatF32 );
	errorMat.alloc( rows, cols, zmatF32 );
	float* in = (float*)inputMat.data;
	for ( int i = 0; i < rows * cols; i++ )
		in[i] += 1e-9f;
	for ( int i = 0; i < k; i++ ) {
		for ( int r = 0; r < rows; r++ )
			archtypeMat.getF( r, i ) = (float)( rand() % 32000 ) / 32000.0f;
		for ( int c = 0; c < cols; c++ )
			coefMat.getF( i, c ) = (float)( rand() % 32000 ) / 32000.0f;
	}
	// Only archtypeMat's columns are scaled to sum to one. coefMat keeps its raw values, and
	// errorMat stays all zero.
	archtypeMat.normalizeColumnsSumOne();
}

void zmatNonNegativeFactorIterate( ZMat&, ZMat&, ZMat&, ZMat& ) {
	// The iteration has no update rule, so every call is a broken invariant.
	assert( 0 );
}

// ---------------------------------------------------------------- dump

void ZMat::dump() {
	assert( rows * cols * 6 < ZMAT_DUMP_BUFLEN && "increase buf size for zmat dump()" );
	// Each value takes 10 or more characters, so the text is printed whenever
	// the next piece would not fit: the buffer is never overrun and the
	// output is the same as one long text.
	char buf[ZMAT_DUMP_BUFLEN];
	memset( buf, 0, sizeof( buf ) );
	int len = 0;
	auto append = [&]( const char* piece, int pieceLen ) {
		// When the piece and its terminator would not fit, the text so far is printed and the
		// buffer restarts.
		if ( len + pieceLen >= ZMAT_DUMP_BUFLEN ) {
			printf( "%s", buf );
			len = 0;
			buf[0] = 0;
		}
		// The +1 copies the terminator, so buf is always a complete string for printf.
		memcpy( buf + len, piece, (size_t)pieceLen + 1 );
		len += pieceLen;
	};
	for ( int r = 0; r < rows; r++ ) {
		for ( int c = 0; c < cols; c++ ) {
			char piece[64];
			int n = snprintf( piece, sizeof( piece ), "%+3.2le ", fetchD( r, c ) );
			// snprintf returns the length it wanted to write, so n is capped at 63 to match the
			// truncated piece.
			append( piece, n < (int)sizeof( piece ) ? n : (int)sizeof( piece ) - 1 );
		}
		append( "\n", 1 );
	}
	// This prints whatever the last flush left in the buffer.
	printf( "%s", buf );
}
