// zmatfile: the stored forms of a ZMat.
//
// Binary form "ZMAT5.0": the 8 tag bytes (the text and its zero byte), the
// writer's byte-order word (machineIsBigEndian of the writer), then rows,
// cols, type, elemSize, colStride and flags as int32 and the element bytes in
// column order, all in the writer's byte order; 36 header bytes, no trailer.
// The older "ZMAT4.0" form (read only) has a header-size word 32 in place of
// the byte-order word and an 8-byte stored address after the six fields; it is
// read in the machine's own order. The in-memory blob is a size word followed
// by the "ZMAT5.0" header and the elements. The CSV text is "rows,R",
// "cols,C", "type,NAME" and one line of comma-separated elements per row.
//
// Invariant kept here: a reader checks every header field against what the
// matrix and the input can hold before it allocates, reads into a matrix of
// its own, and only on complete success hands that matrix over; any failure
// returns 0 and leaves the caller's matrix as it was. Elements of the other
// byte order are reversed part by part (a complex element's real and
// imaginary parts each in place), so values and their order survive. A
// file is written whole or not at all (writeFileWhole): a write that fails
// leaves the file that was there as it was.
//
// Sections: helpers | binary form | blob | CSV text.
#include "zmat.h"
#include "zendian.h"
#include "zfiles.h"
#include "ztrace.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

const char* zmatTypeStrings[6] = { "uint", "int", "float", "double", "fcomplex", "dcomplex" };

// ---------------------------------------------------------------- helpers

static const char zmatTag5[8] = "ZMAT5.0"; // the text and its zero byte
static const char zmatTag4[8] = "ZMAT4.0";
enum { zmatTag4HeaderSize = 32 };

// Hands src's contents to dst (whose own buffer is released by the ownership
// rules) and leaves src empty.
static void zmatTake( ZMat& dst, ZMat& src ) {
	dst.clear();
	dst.rows = src.rows;
	dst.cols = src.cols;
	dst.type = src.type;
	dst.elemSize = src.elemSize;
	dst.colStride = src.colStride;
	dst.flags = src.flags;
	dst.data = src.data;
	src.data = nullptr;
	src.clear();
}

// Bytes of element data a header announces, or -1 when no matrix can take
// it: negative counts, a type outside the six while there are elements, a
// column stride or buffer of 2 GiB or more, or more bytes than the input
// still holds (left -1: unknown). A shape without elements may carry type 0.
// Each bound is checked before the product it guards is formed.
static long long zmatHeaderBytes( int rows, int cols, int type, long long left ) {
	if ( rows < 0 || cols < 0 ) return -1;
	int size = zmatElemSize( type );
	if ( !size && type != 0 ) return -1;
	if ( size && rows > INT_MAX / size ) return -1; // the column stride fits an int
	long long count = (long long)rows * cols;       // below 2^62: no overflow
	if ( count == 0 ) return 0;
	if ( !size || count > INT_MAX / size ) return -1;
	if ( left >= 0 && count * size > left ) return -1;
	return count * size;
}

// A matrix of the given shape and type without elements: no buffer.
static void zmatSetShapeOnly( ZMat& m, int rows, int cols, int type ) {
	m.clear();
	m.rows = rows;
	m.cols = cols;
	m.type = type;
	m.elemSize = zmatElemSize( type );
	m.colStride = rows * m.elemSize;
}

static int zmatIsComplex( int type ) {
	return type == zmatC32 || type == zmatC64;
}

// ---------------------------------------------------------------- binary form

int ZMat::saveBin( FILE* stream ) {
	int32_t head[7] = { machineIsBigEndian(), rows, cols, type, elemSize, colStride, (int32_t)flags };
	size_t bytes = (size_t)rows * cols * elemSize;
	int ok = fwrite( zmatTag5, 8, 1, stream ) == 1 && fwrite( head, 4, 7, stream ) == 7;
	if ( ok && bytes && data ) ok = fwrite( data, 1, bytes, stream ) == bytes;
	return ok;
}

int ZMat::saveBin( const char* path, std::string& reason ) {
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	return writeFileWhole(
	    path, [this]( FILE* f ) { return saveBin( f ); }, reason );
}

int ZMat::saveBin( const char* path ) {
	std::string reason;
	return saveBin( path, reason );
}

int ZMat::loadBin( FILE* stream ) {
	char tag[8];
	if ( fread( tag, 1, 8, stream ) != 8 ) return 0;

	int32_t head[6]; // rows, cols, type, elemSize, colStride, flags
	int swap = 0;
	if ( !memcmp( tag, zmatTag4, 8 ) ) {
		int32_t headerSize = 0;
		char address[8];
		if ( fread( &headerSize, 4, 1, stream ) != 1 || headerSize != zmatTag4HeaderSize ) return 0;
		if ( fread( head, 4, 6, stream ) != 6 || fread( address, 1, 8, stream ) != 8 ) return 0;
	} else if ( !memcmp( tag, zmatTag5, 8 ) ) {
		int32_t order = 0;
		if ( fread( &order, 4, 1, stream ) != 1 ) return 0;
		swap = ( order != 0 ) != machineIsBigEndian();
		if ( freadEndian( head, 4, 6, stream, swap ) != 6 ) return 0;
	} else {
		return 0;
	}

	// The stored elemSize, colStride and flags are not trusted: they follow
	// from the type, and a loaded buffer is always owned.
	int r = head[0], c = head[1], t = head[2];
	long long bytes = zmatHeaderBytes( r, c, t, freadBytesLeft( stream ) );
	if ( bytes < 0 ) return 0;
	if ( bytes == 0 ) {
		zmatSetShapeOnly( *this, r, c, t );
		return 1;
	}

	ZMat in( r, c, t );
	size_t part = zmatIsComplex( t ) ? (size_t)in.elemSize / 2 : (size_t)in.elemSize;
	size_t parts = (size_t)bytes / part;
	if ( freadEndian( in.data, part, parts, stream, swap ) != parts ) return 0;
	zmatTake( *this, in );
	return 1;
}

int ZMat::loadBin( const char* path ) {
	FILE* f = fopen( path, "rb" );
	if ( !f ) return 0;
	int ok = loadBin( f );
	fclose( f );
	return ok;
}

// ---------------------------------------------------------------- blob

int* ZMat::saveBin() {
	size_t bytes = (size_t)rows * elemSize * cols;
	char* blob = (char*)malloc( 40 + bytes );
	assert( blob );
	int32_t size = (int32_t)( 40 + bytes );
	int32_t head[7] = { machineIsBigEndian(), rows, cols, type, elemSize, colStride, (int32_t)flags };
	memcpy( blob, &size, 4 );
	memcpy( blob + 4, zmatTag5, 8 );
	memcpy( blob + 12, head, sizeof( head ) );
	if ( bytes ) memcpy( blob + 40, data, bytes );
	return (int*)blob;
}

void ZMat::loadBin( const int* blob ) {
	clear();
	const char* b = (const char*)blob;
	assert( !memcmp( b + 4, zmatTag5, 8 ) && "ZMAT5.0" );
	int32_t head[7];
	memcpy( head, b + 12, sizeof( head ) );
	int endian = head[0];
	assert( endian == machineIsBigEndian() );
	if ( head[3] == 0 ) return; // an empty matrix
	alloc( head[1], head[2], head[3] );
	memcpy( data, b + 40, (size_t)rows * elemSize * cols );
}

// ---------------------------------------------------------------- CSV text

// A real number as the CSV form writes it: "%f" (six decimals), or for a
// value that is not finite a word the reader takes back ("infinity",
// "-infinity", "nan"; a plain "inf" before the imaginary unit would read as
// the start of "infinity" and fail).
static void zmatWriteReal( FILE* f, double v ) {
	if ( isnan( v ) )
		fputs( "nan", f );
	else if ( isinf( v ) )
		fputs( v > 0 ? "infinity" : "-infinity", f );
	else
		fprintf( f, "%f", v );
}

int ZMat::saveCSV( const char* path ) {
	std::string reason;
	return saveCSV( path, reason );
}

int ZMat::saveCSV( const char* path, std::string& reason ) {
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	return writeFileWhole(
	    path, [this]( FILE* f ) { return saveCSV( f ); }, reason );
}

int ZMat::saveCSV( FILE* f ) {
	fprintf( f, "rows,%d\n", rows );
	fprintf( f, "cols,%d\n", cols );
	// An empty matrix has no type name: "none" reads back as an empty matrix.
	fprintf( f, "type,%s\n", zmatElemSize( type ) ? zmatTypeStrings[type - zmatU32] : "none" );
	// A shape without elements is its header alone: the reader takes it back
	// from the header, and no empty row is written (there may be billions).
	for ( int r = 0; cols > 0 && r < rows; r++ ) {
		for ( int c = 0; c < cols; c++ ) {
			const char* p = elemPtr( r, c );
			switch ( type ) {
			case zmatU32:
				fprintf( f, "%ud", *(const unsigned*)p );
				break;
			case zmatS32:
				fprintf( f, "%d", *(const int*)p );
				break;
			case zmatF32:
				zmatWriteReal( f, (double)*(const float*)p );
				break;
			case zmatF64:
				zmatWriteReal( f, *(const double*)p );
				break;
			case zmatC32:
				zmatWriteReal( f, (double)( (const FComplex*)p )->r );
				fputc( ',', f );
				zmatWriteReal( f, (double)( (const FComplex*)p )->i );
				fputc( 'i', f );
				break;
			case zmatC64:
				zmatWriteReal( f, ( (const DComplex*)p )->r );
				fputc( ',', f );
				zmatWriteReal( f, ( (const DComplex*)p )->i );
				fputc( 'i', f );
				break;
			default:
				assert( 0 );
			}
			if ( c < cols - 1 ) fputc( ',', f );
		}
		fputc( '\n', f );
	}
	return !ferror( f );
}

// The type named by a CSV type word, or 0.
static int zmatTypeFromName( const char* name ) {
	for ( int i = 0; i < 6; i++ )
		if ( !strcmp( name, zmatTypeStrings[i] ) ) return zmatU32 + i;
	return 0;
}

// Scans element (r, c) of the matrix's type; 1 when the number(s) were read.
static int zmatScanElem( FILE* f, ZMat& m, int r, int c ) {
	switch ( m.type ) {
	case zmatU32: {
		unsigned v; // the letter d after the value is matched when present
		if ( fscanf( f, "%ud", &v ) != 1 ) return 0;
		m.putU( r, c, v );
		return 1;
	}
	case zmatS32: {
		int v;
		if ( fscanf( f, "%d", &v ) != 1 ) return 0;
		m.putI( r, c, v );
		return 1;
	}
	case zmatF32: {
		float v;
		if ( fscanf( f, "%f", &v ) != 1 ) return 0;
		m.putF( r, c, v );
		return 1;
	}
	case zmatF64: {
		double v;
		if ( fscanf( f, "%lf", &v ) != 1 ) return 0;
		m.putD( r, c, v );
		return 1;
	}
	case zmatC32: {
		FComplex v;
		if ( fscanf( f, "%f,%fi", &v.r, &v.i ) != 2 ) return 0;
		m.putFC( r, c, v );
		return 1;
	}
	case zmatC64: {
		DComplex v;
		if ( fscanf( f, "%lf,%lfi", &v.r, &v.i ) != 2 ) return 0;
		m.putDC( r, c, v );
		return 1;
	}
	}
	return 0;
}

// Reads the CSV form from f into out. A type word that names no type keeps
// the type `keepType` (the matrix's own); without one only a shape without
// elements can be read. Returns 0 with a reason in why.
static int zmatReadCSV( FILE* f, ZMat& out, int keepType, const char** why ) {
	long long left = freadBytesLeft( f );
	int r = 0, c = 0;
	char word[256];
	if ( fscanf( f, "rows,%d\n", &r ) != 1 || fscanf( f, "cols,%d\n", &c ) != 1 ) {
		*why = "the rows and cols lines are missing";
		return 0;
	}
	if ( fscanf( f, "type,%255s\n", word ) != 1 ) {
		*why = "the type line is missing";
		return 0;
	}
	int t = zmatTypeFromName( word );
	if ( !t ) t = keepType;
	// Every element takes at least one character of the file.
	long long count = (long long)r * c;
	if ( zmatHeaderBytes( r, c, t, -1 ) < 0 || ( left >= 0 && count > left ) ) {
		*why = "the size or type cannot be held";
		return 0;
	}
	// A shape without elements has nothing more to read (the writer's empty
	// row lines are not walked: there may be 2^31 of them).
	if ( !t || count == 0 ) {
		zmatSetShapeOnly( out, r, c, t );
		return 1;
	}
	out.alloc( r, c, t );
	for ( int i = 0; i < r; i++ ) {
		for ( int j = 0; j < c; j++ ) {
			if ( !zmatScanElem( f, out, i, j ) || ( j < c - 1 && fgetc( f ) != ',' ) ) {
				*why = "an element cannot be read";
				return 0;
			}
		}
		(void)fscanf( f, "\n" ); // any run of white space
	}
	return 1;
}

int ZMat::loadCSV( const char* path ) {
	FILE* f = fopen( path, "rt" );
	if ( !f ) return 0;
	ZMat in;
	const char* why = "";
	int ok = zmatReadCSV( f, in, zmatElemSize( type ) ? type : 0, &why );
	fclose( f );
	if ( !ok ) {
		trace( "Cannot read the matrix file '%s': %s\n", path, why );
		return 0;
	}
	zmatTake( *this, in );
	return 1;
}
