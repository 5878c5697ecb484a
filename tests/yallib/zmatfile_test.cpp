// Tests of the matrix files: the binary form byte for byte in both byte
// orders, the older form, the blob, the CSV text, and damaged input.
#include "testfiles.h"
#include "zendian.h"
#include "zmat.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Builds file bytes: int32 and element words in a chosen byte order.
struct Bytes {
	std::string s;
	int big; // 1: most significant byte first

	explicit Bytes( int bigEndian ) : big( bigEndian ) {}
	Bytes& raw( const void* p, size_t n, int swapUnit = 0 ) {
		std::string part( (const char*)p, n );
		if ( swapUnit > 1 && big != machineIsBigEndian() )
			for ( size_t i = 0; i + swapUnit <= n; i += swapUnit )
				byteSwap( &part[i], swapUnit );
		s += part;
		return *this;
	}
	Bytes& tag( const char* t ) { return raw( t, 8 ); }
	Bytes& i32( int32_t v ) { return raw( &v, 4, 4 ); }
	Bytes& ints( std::initializer_list<int32_t> vs ) {
		for ( int32_t v : vs )
			i32( v );
		return *this;
	}
	Bytes& f64( double v ) { return raw( &v, 8, 8 ); }
	Bytes& f32( float v ) { return raw( &v, 4, 4 ); }
};

std::string saved( ZMat& m ) {
	EXPECT_EQ( 1, m.saveBin( "m.bin" ) );
	return testReadFile( "m.bin" );
}

// Loads bytes as a file into m; returns the reader's result.
int loadBytes( ZMat& m, const std::string& bytes ) {
	EXPECT_EQ( 1, testWriteFile( "in.bin", bytes ) );
	return m.loadBin( "in.bin" );
}

ZMat matrix2x3() {
	ZMat m( 2, 3, zmatF64 );
	double v = 1.0;
	for ( int c = 0; c < 3; c++ )
		for ( int r = 0; r < 2; r++ )
			m.getD( r, c ) = v++;
	return m;
}

// A 3 x 2 matrix already held, to see that failed reads leave it alone.
ZMat heldMatrix() {
	ZMat m( 3, 2, zmatS32 );
	for ( int i = 0; i < 6; i++ )
		m.getI( i % 3, i / 3 ) = 10 + i;
	return m;
}

} // namespace

// ---------------------------------------------------------------- binary form

TEST( ZMatBinary, TwoByThreeDoublesSaveAsHeaderAndColumnMajorElements ) {
	ZMat m = matrix2x3();
	Bytes want( machineIsBigEndian() );
	want.tag( "ZMAT5.0" ).ints( { machineIsBigEndian(), 2, 3, zmatF64, 8, 16, 0 } );
	for ( double v = 1.0; v <= 6.0; v += 1.0 )
		want.f64( v );
	std::string got = saved( m );
	EXPECT_EQ( 84u, got.size() );
	EXPECT_EQ( want.s, got );

	ZMat back;
	ASSERT_EQ( 1, back.loadBin( "m.bin" ) );
	EXPECT_EQ( 1, back.binaryCompare( m ) );
	EXPECT_EQ( 16, back.colStride );
	EXPECT_EQ( 0u, back.flags );
}

TEST( ZMatBinary, EmptyMatrixSavesThirtySixBytesAndReadsBackEmpty ) {
	ZMat empty;
	std::string got = saved( empty );
	Bytes want( machineIsBigEndian() );
	want.tag( "ZMAT5.0" ).i32( machineIsBigEndian() ).i32( 0 ).i32( 0 ).i32( 0 ).i32( 0 ).i32( 0 ).i32( 0 );
	EXPECT_EQ( want.s, got );

	ZMat back = heldMatrix();
	ASSERT_EQ( 1, back.loadBin( "m.bin" ) );
	EXPECT_EQ( 0, back.rows );
	EXPECT_EQ( 0, back.cols );
	EXPECT_EQ( 0, back.type );
	EXPECT_EQ( nullptr, back.data );
}

// Every type written in each byte order reads back with the values intact;
// complex elements keep their real and imaginary parts in place.
TEST( ZMatBinary, EveryTypeReadsFromEitherByteOrder ) {
	for ( int big = 0; big <= 1; big++ ) {
		SCOPED_TRACE( big ? "big-endian file" : "little-endian file" );
		struct Case {
			int type, elemSize;
		} cases[] = { { zmatU32, 4 }, { zmatS32, 4 }, { zmatF32, 4 },
		              { zmatF64, 8 }, { zmatC32, 8 }, { zmatC64, 16 } };
		for ( const Case& c : cases ) {
			SCOPED_TRACE( c.type );
			Bytes b( big );
			b.tag( "ZMAT5.0" ).ints( { big, 2, 1, c.type, c.elemSize, 2 * c.elemSize, 0 } );
			for ( int e = 0; e < 2; e++ ) {
				double re = e ? -2.5 : 3.0, im = e ? 0.25 : -7.0;
				switch ( c.type ) {
				case zmatU32:
					b.i32( e ? -1 : 3 );
					break;
				case zmatS32:
					b.i32( e ? -2 : 3 );
					break;
				case zmatF32:
					b.f32( (float)re );
					break;
				case zmatF64:
					b.f64( re );
					break;
				case zmatC32:
					b.f32( (float)re ).f32( (float)im );
					break;
				case zmatC64:
					b.f64( re ).f64( im );
					break;
				}
			}
			ZMat m;
			ASSERT_EQ( 1, loadBytes( m, b.s ) );
			ASSERT_EQ( c.type, m.type );
			ASSERT_EQ( 2, m.rows );
			ASSERT_EQ( 1, m.cols );
			switch ( c.type ) {
			case zmatU32:
				EXPECT_EQ( 4294967295u, m.getU( 1, 0 ) );
				break;
			case zmatS32:
				EXPECT_EQ( -2, m.getI( 1, 0 ) );
				break;
			default:
				EXPECT_EQ( -2.5, m.fetchD( 1, 0 ) );
				EXPECT_EQ( 3.0, m.fetchD( 0, 0 ) );
			}
			if ( c.type == zmatC32 ) {
				EXPECT_EQ( -7.0f, m.getFC( 0, 0 ).i );
			}
			if ( c.type == zmatC64 ) {
				EXPECT_EQ( 0.25, m.getDC( 1, 0 ).i );
			}
		}
	}
}

TEST( ZMatBinary, TwoMatricesInOneStreamReadBackInOrder ) {
	ZMat a = matrix2x3(), b = heldMatrix();
	FILE* f = fopen( "two.bin", "w+b" );
	ASSERT_TRUE( f );
	ASSERT_EQ( 1, a.saveBin( f ) );
	ASSERT_EQ( 1, b.saveBin( f ) );
	fputc( 'X', f );
	rewind( f );
	ZMat ra, rb;
	EXPECT_EQ( 1, ra.loadBin( f ) );
	EXPECT_EQ( 1, rb.loadBin( f ) );
	EXPECT_EQ( 'X', fgetc( f ) ); // the reader stops right after the last element
	fclose( f );
	EXPECT_EQ( 1, ra.binaryCompare( a ) );
	EXPECT_EQ( 1, rb.binaryCompare( b ) );
}

TEST( ZMatBinary, OlderFormReadsItsFieldsAndIgnoresTheAddress ) {
	Bytes b( machineIsBigEndian() );
	b.tag( "ZMAT4.0" ).i32( 32 ).i32( 1 ).i32( 2 ).i32( zmatF64 ).i32( 8 ).i32( 8 ).i32( 1 );
	b.i32( 0x12345678 ).i32( 0x9abcdef0 ); // the writer's buffer address
	b.f64( 1.5 ).f64( -4.0 );
	ZMat m;
	ASSERT_EQ( 1, loadBytes( m, b.s ) );
	EXPECT_EQ( 1, m.rows );
	EXPECT_EQ( 2, m.cols );
	EXPECT_EQ( 1.5, m.getD( 0, 0 ) );
	EXPECT_EQ( -4.0, m.getD( 0, 1 ) );
	EXPECT_EQ( 0u, m.flags ); // a loaded buffer is owned whatever the file says

	std::string wrongSize = b.s;
	int32_t size31 = 31;
	wrongSize.replace( 8, 4, (const char*)&size31, 4 );
	ZMat held = heldMatrix(), copy = heldMatrix();
	EXPECT_EQ( 0, loadBytes( held, wrongSize ) );
	EXPECT_EQ( 1, held.binaryCompare( copy ) );
}

// Damaged files: each fails and leaves the matrix held before as it was.
TEST( ZMatBinary, DamagedFilesFailAndLeaveTheMatrixAlone ) {
	ZMat m = matrix2x3();
	std::string good = saved( m );
	auto withWord = []( std::string s, int offset, int32_t v ) {
		return s.replace( (size_t)offset, 4, (const char*)&v, 4 );
	};
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "another tag", "ZMAT6.0" + std::string( 1, '\0' ) + good.substr( 8 ) },
	    { "tag without its zero byte", "ZMAT5.0X" + good.substr( 8 ) },
	    { "negative rows", withWord( good, 12, -2 ) },
	    { "negative cols", withWord( good, 16, -3 ) },
	    { "unknown type", withWord( good, 20, 999 ) },
	    { "more rows than the file holds", withWord( good, 12, 1000 ) },
	    { "absurd size", withWord( good, 16, 0x40000000 ) },
	    { "counts whose 32-bit product wraps to 0", withWord( withWord( good, 12, 65536 ), 16, 65536 ) },
	    { "an empty file", "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZMat held = heldMatrix(), copy = heldMatrix();
		EXPECT_EQ( 0, loadBytes( held, c.bytes ) );
		EXPECT_EQ( 1, held.binaryCompare( copy ) );
	}
	for ( size_t cut = 0; cut < good.size(); cut++ ) {
		SCOPED_TRACE( cut );
		ZMat held = heldMatrix(), copy = heldMatrix();
		EXPECT_EQ( 0, loadBytes( held, good.substr( 0, cut ) ) );
		EXPECT_EQ( 1, held.binaryCompare( copy ) );
	}
}

// Headers whose shape no matrix can hold, minimised from what the fuzzer
// found: each is refused before any product of its fields can overflow.
TEST( ZMatBinary, ShapesBeyondAnIntAreRefusedBeforeTheirProducts ) {
	Bytes b( machineIsBigEndian() );
	auto header = [&]( int rows, int cols, int type ) {
		Bytes h( machineIsBigEndian() );
		h.tag( "ZMAT5.0" ).ints( { machineIsBigEndian(), rows, cols, type, 0, 0, 0 } );
		return h.s;
	};
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    // rows * cols * 16 passes 2^63 (the old check overflowed into a small value).
	    { "element bytes beyond 64 bits", header( 0x7fffffff, 0x7fffffff, zmatC64 ) },
	    { "element bytes of exactly 2^64", header( 1 << 30, 1 << 30, zmatC64 ) },
	    // No elements, but a column stride rows * 16 that wraps an int.
	    { "no columns and a stride beyond an int", header( 0x7fffffff, 0, zmatC64 ) },
	    { "no columns and a stride of 2^31", header( 1 << 27, 0, zmatC64 ) },
	    { "no columns, a stride of 2^31 bytes of int", header( 1 << 29, 0, zmatS32 ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZMat held = heldMatrix(), copy = heldMatrix();
		EXPECT_EQ( 0, loadBytes( held, c.bytes ) );
		EXPECT_EQ( 1, held.binaryCompare( copy ) );
	}

	// The largest stride an int holds reads as an empty shape.
	ZMat m;
	ASSERT_EQ( 1, loadBytes( m, header( 0x7fffffff / 16, 0, zmatC64 ) ) );
	EXPECT_EQ( 0x7fffffff / 16, m.rows );
	EXPECT_EQ( 0, m.cols );
	EXPECT_EQ( ( 0x7fffffff / 16 ) * 16, m.colStride );
}

TEST( ZMatBinary, OtherTagConsumesEightBytes ) {
	FILE* f = fopen( "tag.bin", "w+b" );
	ASSERT_TRUE( f );
	fputs( "NOTAMATRIXFILE", f );
	rewind( f );
	ZMat m;
	EXPECT_EQ( 0, m.loadBin( f ) );
	EXPECT_EQ( 8L, ftell( f ) );
	fclose( f );
}

TEST( ZMatBinary, UnopenableFilesFail ) {
	ZMat m = matrix2x3(), copy = matrix2x3();
	EXPECT_EQ( 0, m.saveBin( "no/such/folder/m.bin" ) );
	EXPECT_EQ( 0, m.loadBin( "no/such/file.bin" ) );
	EXPECT_EQ( 0, m.saveCSV( "no/such/folder/m.csv" ) );
	EXPECT_EQ( 0, m.loadCSV( "no/such/file.csv" ) );
	EXPECT_EQ( 1, m.binaryCompare( copy ) );
}

// ---------------------------------------------------------------- blob

TEST( ZMatBlob, OneIntBlobIsFortyFourBytesAndRoundTrips ) {
	ZMat m( 1, 1, zmatS32 );
	m.getI( 0, 0 ) = -9;
	int* blob = m.saveBin();
	EXPECT_EQ( 44, blob[0] );
	EXPECT_EQ( 0, memcmp( (char*)blob + 4, "ZMAT5.0", 8 ) );
	ZMat back = matrix2x3();
	back.loadBin( (const int*)blob );
	free( blob );
	EXPECT_EQ( 1, back.binaryCompare( m ) );

	ZMat empty;
	blob = empty.saveBin();
	EXPECT_EQ( 40, blob[0] );
	back.loadBin( (const int*)blob );
	free( blob );
	EXPECT_EQ( 0, back.type );
	EXPECT_EQ( nullptr, back.data );
}

// ---------------------------------------------------------------- CSV text

TEST( ZMatCSV, TwoByTwoDoublesWriteFiveLines ) {
	ZMat m( 2, 2, zmatF64 );
	m.getD( 0, 0 ) = 1;
	m.getD( 0, 1 ) = 2;
	m.getD( 1, 0 ) = 3;
	m.getD( 1, 1 ) = 4;
	ASSERT_EQ( 1, m.saveCSV( "m.csv" ) );
	EXPECT_EQ( "rows,2\ncols,2\ntype,double\n1.000000,2.000000\n3.000000,4.000000\n",
	           testReadFile( "m.csv" ) );
	ZMat back;
	ASSERT_EQ( 1, back.loadCSV( "m.csv" ) );
	EXPECT_EQ( 1, back.binaryCompare( m ) );
}

// One element of each type: the text written and the value read back.
TEST( ZMatCSV, EachTypeWritesItsFormatAndReadsBack ) {
	struct Case {
		int type;
		const char* text;
	} cases[] = {
	    { zmatU32, "rows,1\ncols,2\ntype,uint\n12d,0d\n" },
	    { zmatS32, "rows,1\ncols,2\ntype,int\n-7,0\n" },
	    { zmatF32, "rows,1\ncols,2\ntype,float\n0.500000,0.000000\n" },
	    { zmatF64, "rows,1\ncols,2\ntype,double\n0.500000,0.000000\n" },
	    { zmatC32, "rows,1\ncols,2\ntype,fcomplex\n1.500000,-2.000000i,0.000000,0.000000i\n" },
	    { zmatC64, "rows,1\ncols,2\ntype,dcomplex\n1.500000,-2.000000i,0.000000,0.000000i\n" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.type );
		ZMat m( 1, 2, c.type );
		switch ( c.type ) {
		case zmatU32:
			m.getU( 0, 0 ) = 12;
			break;
		case zmatS32:
			m.getI( 0, 0 ) = -7;
			break;
		case zmatF32:
			m.getF( 0, 0 ) = 0.5f;
			break;
		case zmatF64:
			m.getD( 0, 0 ) = 0.5;
			break;
		case zmatC32:
			m.getFC( 0, 0 ) = FComplex{ 1.5f, -2.0f };
			break;
		case zmatC64:
			m.getDC( 0, 0 ) = DComplex{ 1.5, -2.0 };
			break;
		}
		ASSERT_EQ( 1, m.saveCSV( "e.csv" ) );
		EXPECT_EQ( c.text, testReadFile( "e.csv" ) );
		ZMat back;
		ASSERT_EQ( 1, back.loadCSV( "e.csv" ) );
		EXPECT_EQ( 1, back.binaryCompare( m ) );
	}
}

TEST( ZMatCSV, ReadingIsLenientWhereTheWriterIsNot ) {
	// The d after an unsigned value is optional; white space before numbers
	// and between lines is skipped; numbers may carry exponents.
	ASSERT_EQ( 1, testWriteFile( "u.csv", "rows,2\ncols,2\ntype,uint\n12,13d\n\n  14d,15\n" ) );
	ZMat u;
	ASSERT_EQ( 1, u.loadCSV( "u.csv" ) );
	EXPECT_EQ( 12u, u.getU( 0, 0 ) );
	EXPECT_EQ( 15u, u.getU( 1, 1 ) );

	ASSERT_EQ( 1, testWriteFile( "d.csv", "rows,1\ncols,2\ntype,double\n1e-3, -2.5E2\n" ) );
	ZMat d;
	ASSERT_EQ( 1, d.loadCSV( "d.csv" ) );
	EXPECT_EQ( 1e-3, d.getD( 0, 0 ) );
	EXPECT_EQ( -250.0, d.getD( 0, 1 ) );
}

TEST( ZMatCSV, TinyValuesAreWrittenAsZero ) {
	ZMat m( 1, 1, zmatF64 );
	m.getD( 0, 0 ) = 1e-9;
	ASSERT_EQ( 1, m.saveCSV( "t.csv" ) );
	EXPECT_EQ( "rows,1\ncols,1\ntype,double\n0.000000\n", testReadFile( "t.csv" ) );
	ZMat back;
	ASSERT_EQ( 1, back.loadCSV( "t.csv" ) );
	EXPECT_EQ( 0.0, back.getD( 0, 0 ) );
}

TEST( ZMatCSV, UnknownTypeWordKeepsTheMatrixType ) {
	ASSERT_EQ( 1, testWriteFile( "q.csv", "rows,1\ncols,2\ntype,quad\n0.25,4\n" ) );
	ZMat m( 5, 5, zmatF32 );
	ASSERT_EQ( 1, m.loadCSV( "q.csv" ) );
	EXPECT_EQ( zmatF32, m.type );
	EXPECT_EQ( 1, m.rows );
	EXPECT_EQ( 0.25f, m.getF( 0, 0 ) );
	EXPECT_EQ( 4.0f, m.getF( 0, 1 ) );

	ZMat untyped, before;
	EXPECT_EQ( 0, untyped.loadCSV( "q.csv" ) ); // no type to fall back on
	EXPECT_EQ( 1, untyped.binaryCompare( before ) );
}

TEST( ZMatCSV, EmptyMatrixRoundTrips ) {
	ZMat empty;
	ASSERT_EQ( 1, empty.saveCSV( "empty.csv" ) );
	EXPECT_EQ( "rows,0\ncols,0\ntype,none\n", testReadFile( "empty.csv" ) );
	ZMat back;
	ASSERT_EQ( 1, back.loadCSV( "empty.csv" ) );
	EXPECT_EQ( 0, back.type );
	EXPECT_EQ( 0, back.rows );
}

TEST( ZMatCSV, MalformedTextFailsAndLeavesTheMatrixAlone ) {
	struct Case {
		const char* what;
		const char* text;
	} cases[] = {
	    { "no rows line", "cols,1\ntype,int\n1\n" },
	    { "no type line", "rows,1\ncols,1\n" },
	    { "negative rows", "rows,-1\ncols,1\ntype,int\n1\n" },
	    { "more elements than the file holds", "rows,100000\ncols,100000\ntype,double\n1\n" },
	    { "a word for a number", "rows,1\ncols,2\ntype,int\n1,x\n" },
	    { "a missing separator", "rows,1\ncols,2\ntype,int\n1 2\n" },
	    { "too few rows", "rows,3\ncols,1\ntype,double\n1\n2\n" },
	    { "a complex element without its imaginary part", "rows,1\ncols,1\ntype,dcomplex\n1.0\n" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ASSERT_EQ( 1, testWriteFile( "bad.csv", c.text ) );
		ZMat held = heldMatrix(), copy = heldMatrix();
		EXPECT_EQ( 0, held.loadCSV( "bad.csv" ) );
		EXPECT_EQ( 1, held.binaryCompare( copy ) );
	}
}

// Shapes without elements, minimised from what the fuzzer found: each is
// refused or read at once, without walking its (empty) rows.
TEST( ZMatCSV, ShapesWithoutElementsReadAtOnceOrAreRefused ) {
	struct Case {
		const char* what;
		const char* text;
		int ok, rows;
	} cases[] = {
	    // 2^31 - 1 rows of 16 bytes: no column stride an int holds.
	    { "a stride beyond an int", "rows,2147483647\ncols,0\ntype,dcomplex\n", 0, 0 },
	    { "a stride of 2^31", "rows,536870912\ncols,0\ntype,int\n", 0, 0 },
	    // Many rows of nothing: read as a shape, the rows not walked.
	    { "2^28 - 1 empty rows", "rows,268435455\ncols,0\ntype,double\n", 1, 268435455 },
	    { "many empty rows of the type held", "rows,268435455\ncols,0\ntype,none\n", 1, 268435455 },
	    { "too many empty rows of the type held", "rows,2147483647\ncols,0\ntype,none\n", 0, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ASSERT_EQ( 1, testWriteFile( "shape.csv", c.text ) );
		ZMat held = heldMatrix(), copy = heldMatrix();
		EXPECT_EQ( c.ok, held.loadCSV( "shape.csv" ) );
		if ( c.ok ) {
			EXPECT_EQ( c.rows, held.rows );
			EXPECT_EQ( 0, held.cols );
		} else
			EXPECT_EQ( 1, held.binaryCompare( copy ) );
	}
}

// A shape without elements is written as its header alone, however many rows
// it has, and reads back as the same shape.
TEST( ZMatCSV, ShapesWithoutElementsAreWrittenAsTheirHeader ) {
	ZMat m;
	ASSERT_EQ( 1, testWriteFile( "shape.csv", "rows,268435455\ncols,0\ntype,double\n" ) );
	ASSERT_EQ( 1, m.loadCSV( "shape.csv" ) );
	ASSERT_EQ( 1, m.saveCSV( "again.csv" ) );
	EXPECT_EQ( "rows,268435455\ncols,0\ntype,double\n", testReadFile( "again.csv" ) );
	ZMat back;
	ASSERT_EQ( 1, back.loadCSV( "again.csv" ) );
	EXPECT_EQ( 268435455, back.rows );
	EXPECT_EQ( 0, back.cols );
	EXPECT_EQ( zmatF64, back.type );
}

// Values beyond the finite (a complex element overflowed to infinity) are
// written in words the reader takes back: the program reads its own file.
TEST( ZMatCSV, ValuesThatAreNotFiniteReadBack ) {
	const double inf = HUGE_VAL;
	ZMat z( 1, 3, zmatC64 );
	z.getDC( 0, 0 ) = DComplex{ 1e308 * 10.0, -inf };
	z.getDC( 0, 1 ) = DComplex{ 2.0, inf };
	z.getDC( 0, 2 ) = DComplex{ NAN, 0.5 };
	ASSERT_EQ( 1, z.saveCSV( "inf.csv" ) );
	EXPECT_EQ( "rows,1\ncols,3\ntype,dcomplex\ninfinity,-infinityi,2.000000,infinityi,nan,0.500000i\n",
	           testReadFile( "inf.csv" ) );
	ZMat back;
	ASSERT_EQ( 1, back.loadCSV( "inf.csv" ) );
	EXPECT_EQ( inf, back.getDC( 0, 0 ).r );
	EXPECT_EQ( -inf, back.getDC( 0, 0 ).i );
	EXPECT_EQ( inf, back.getDC( 0, 1 ).i );
	EXPECT_TRUE( isnan( back.getDC( 0, 2 ).r ) );
	EXPECT_EQ( 0.5, back.getDC( 0, 2 ).i );

	struct Case {
		int type;
		double value;
	} cases[] = { { zmatF32, -inf }, { zmatF64, inf }, { zmatC32, inf }, { zmatF64, NAN } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.type );
		ZMat m( 1, 1, c.type );
		if ( c.type == zmatF32 ) m.getF( 0, 0 ) = (float)c.value;
		if ( c.type == zmatF64 ) m.getD( 0, 0 ) = c.value;
		if ( c.type == zmatC32 ) m.getFC( 0, 0 ) = FComplex{ (float)c.value, (float)c.value };
		ASSERT_EQ( 1, m.saveCSV( "one.csv" ) );
		ZMat r;
		ASSERT_EQ( 1, r.loadCSV( "one.csv" ) );
		EXPECT_EQ( 1, r.binaryCompare( m ) || isnan( c.value ) );
	}
}
