// Fuzz target: the stored forms of a matrix. The first byte chooses the form
// (binary from a file or from a pipe, whose length the reader cannot tell,
// or the CSV text from a file) and, for CSV, the type the matrix holds
// before (taken for a type word that names none). A loaded matrix is
// written and read back: the program must read its own files.
#include "fuzzstream.h"
#include "zmat.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

static std::string scratchPath( const char* what ) {
	return "matrix_file_fuzz_" + std::to_string( (long)getpid() ) + what;
}

static int writeAll( const std::string& path, const uint8_t* data, size_t size ) {
	FILE* f = fopen( path.c_str(), "wb" );
	if ( !f ) return 0;
	int ok = fwrite( data, 1, size, f ) == size;
	return fclose( f ) == 0 && ok;
}

static void binary( const uint8_t* data, size_t size, int pipe ) {
	FuzzStreamBytes bytes = { data, size, 0 };
	FILE* f = fuzzStreamOpen( bytes, !pipe );
	ZMat m;
	int ok = m.loadBin( f );
	fclose( f );
	if ( !ok ) return;

	char* saved = nullptr;
	size_t savedSize = 0;
	FILE* out = open_memstream( &saved, &savedSize );
	assert( out );
	assert( m.saveBin( out ) );
	fclose( out );
	FuzzStreamBytes back = { (const uint8_t*)saved, savedSize, 0 };
	FILE* in = fuzzStreamOpen( back, 1 );
	ZMat u;
	assert( u.loadBin( in ) && "a matrix reads back what it wrote" );
	fclose( in );
	free( saved );
	assert( u.rows == m.rows && u.cols == m.cols && u.type == m.type );
	size_t n = (size_t)m.rows * m.cols * m.elemSize;
	if ( n ) assert( !memcmp( u.data, m.data, n ) );
}

static void csv( const uint8_t* data, size_t size, int type ) {
	std::string path = scratchPath( ".csv" ), again = scratchPath( "-again.csv" );
	if ( !writeAll( path, data, size ) ) return;
	ZMat m;
	if ( type ) m.alloc( 1, 1, type );
	int ok = m.loadCSV( path.c_str() );
	remove( path.c_str() );
	if ( !ok ) return;
	assert( m.saveCSV( again.c_str() ) );
	ZMat u;
	int back = u.loadCSV( again.c_str() );
	remove( again.c_str() );
	assert( back && "a matrix reads back the CSV file it wrote" );
	assert( u.rows == m.rows && u.cols == m.cols && u.type == m.type );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 1 || size > 65536 ) return 0;
	int mode = data[0] % 3, k = ( data[0] / 3 ) % 7; // k: no type, or zmatU32 ... zmatC64
	if ( mode < 2 )
		binary( data + 1, size - 1, mode );
	else
		csv( data + 1, size - 1, k ? zmatU32 - 1 + k : 0 );
	return 0;
}
