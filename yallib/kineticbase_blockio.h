// kineticbase_blockio: checked reads and plain writes of the engine's binary
// blocks (experiments and systems).
//
// A block is written in the writer's byte order; a reader gets the swap flag
// from the compatibility header of the enclosing record. Every read here is
// checked: a short read fails, and a count or length is accepted only when
// it is not negative and the items it announces fit in what the stream still
// holds (when the stream cannot tell, only in a generous fixed cap), so that
// a damaged block is refused before anything is allocated for it.
#ifndef KINETICBASE_BLOCKIO_H
#define KINETICBASE_BLOCKIO_H

#include "zendian.h"
#include "zhashtable.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

struct KineticBlockReader {
	FILE* file; // the stream, positioned inside the block
	int swap;   // 1 when the writer's byte order differs from ours

	// Items a count may announce on a stream that cannot tell its length.
	enum { unknownLengthCap = 1 << 24 };

	KineticBlockReader( FILE* f, int byteSwap ) : file( f ), swap( byteSwap ) {}

	int i32( int& v ) {
		int32_t x = 0;
		if ( freadEndian( &x, 4, 1, file, swap ) != 1 ) return 0;
		v = x;
		return 1;
	}

	int f64( double& v ) { return freadEndian( &v, 8, 1, file, swap ) == 1; }

	// 1 when n items of at least minBytes each can still be in the stream.
	int fits( long long n, long long minBytes ) {
		if ( n < 0 ) return 0;
		long long left = freadBytesLeft( file );
		if ( left < 0 ) return n <= unknownLengthCap;
		return n * minBytes <= left;
	}

	// A count of items of at least minBytes each.
	int count( int& n, int minBytes ) { return i32( n ) && fits( n, minBytes ); }

	// A text record: int32 L (the text's length plus its zero byte), then L
	// bytes holding a zero byte. The text ends at its first zero byte.
	int text( std::string& out ) {
		int len = 0;
		if ( !i32( len ) || len < 1 || !fits( len, 1 ) ) return 0;
		std::vector<char> bytes( (size_t)len );
		if ( fread( bytes.data(), 1, (size_t)len, file ) != (size_t)len ) return 0;
		if ( !memchr( bytes.data(), 0, (size_t)len ) ) return 0;
		out = bytes.data();
		return 1;
	}

	// A property table written by zHashTableSave (it carries its own byte order).
	int table( ZHashTable& t ) { return zHashTableLoad( file, t ); }
};

inline int kineticWriteI32( FILE* f, int v ) {
	int32_t x = v;
	return fwrite( &x, 4, 1, f ) == 1;
}

inline int kineticWriteF64( FILE* f, double v ) {
	return fwrite( &v, 8, 1, f ) == 1;
}

#endif
