// zendian: byte order and the compatibility header. See zendian.h.
#include "zendian.h"

#include <stdint.h>

int machineIsBigEndian() {
	const uint32_t one = 1;
	// Reads the lowest-addressed byte of the integer 1. A little-endian machine stores that byte
	// as 1, giving 0; a big-endian machine stores it as 0, giving 1.
	return *(const unsigned char*)&one == 0;
}

void byteSwap( void* bytes, int n ) {
	unsigned char* p = (unsigned char*)bytes;
	// i and j walk inward from both ends until they meet. For n of 4 this swaps bytes 0↔3 and 1↔2;
	// the middle byte of an odd n stays put, and n of 0 or 1 does nothing.
	for ( int i = 0, j = n - 1; i < j; i++, j-- ) {
		unsigned char t = p[i];
		p[i] = p[j];
		p[j] = t;
	}
}

size_t freadEndian( void* buffer, size_t size, size_t count, FILE* file, int swap ) {
	size_t read = fread( buffer, size, count, file );
	// Only the elements fread reported are swapped. Single bytes have no order to reverse.
	if ( swap && size > 1 ) {
		unsigned char* p = (unsigned char*)buffer;
		for ( size_t i = 0; i < read; i++ )
			byteSwap( p + i * size, (int)size );
	}
	return read;
}

long long freadBytesLeft( FILE* file ) {
	long long pos = ftello( file );
	// Measures by seeking to the end and back to the remembered position; -1 when any seek or tell
	// fails.
	if ( pos < 0 || fseeko( file, 0, SEEK_END ) != 0 ) return -1;
	long long end = ftello( file );
	if ( fseeko( file, pos, SEEK_SET ) != 0 ) return -1;
	return end - pos;
}

int saveBinaryCompatData( FILE* file ) {
	// The words go out in the writer's own byte order. The first word is the writer's big-endian
	// flag, which the reader turns into its swap decision.
	int32_t header[4] = { machineIsBigEndian(), BinaryCompatData_Version, 8, 4 };
	return fwrite( header, sizeof( header ), 1, file ) == 1;
}

int loadBinaryCompatData( FILE* file, int& swap, int& pointerSize ) {
	swap = 0;
	pointerSize = 4;

	// An older stream opens with the byte 0 and the int32 4: not this header.
	unsigned char first = 0;
	int32_t second = 0;
	if ( fread( &first, 1, 1, file ) != 1 || fread( &second, 4, 1, file ) != 1 ) return 0;
	if ( first == 0 && second == 4 ) return 0;
	// Steps back over the five probe bytes so the header is read from its first byte.
	if ( fseek( file, -5, SEEK_CUR ) != 0 ) return 0;

	// Every word must be read whole: a short read may leave part of a word.
	int32_t flag = 0, version = 0, ptrSize = 0, enumSize = 0;
	// The flag is only compared with zero, which needs no swap; any nonzero flag makes every later
	// word swapped.
	if ( freadEndian( &flag, 4, 1, file, 0 ) != 1 ) return 0;
	if ( flag != 0 ) swap = 1;
	if ( freadEndian( &version, 4, 1, file, swap ) != 1 ) return 0;
	if ( version != BinaryCompatData_Version ) return 0;
	if ( freadEndian( &ptrSize, 4, 1, file, swap ) != 1 || freadEndian( &enumSize, 4, 1, file, swap ) != 1 )
		return 0;
	pointerSize = ptrSize;
	if ( enumSize == 4 ) return 1;
	printf( "ERROR loading data: enumsize is not compatible with binary data!\n" );
	return 0;
}
