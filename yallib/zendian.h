// zendian: byte order of binary files and the compatibility header.
//
// Binary files are written in the writer's own byte order; every reader is
// ready for the other order. A reader learns from a header whether to swap
// and hands that flag to every freadEndian of the record. The compatibility
// header (four int32: byte-order flag, version, pointer size, enum size)
// opens the project file and its outer records.
#ifndef ZENDIAN_H
#define ZENDIAN_H

#include <stdio.h>

// Version word of the compatibility header.
enum { BinaryCompatData_Version = 20080627 };

// 1 when the machine stores integers most significant byte first, else 0.
int machineIsBigEndian();

// Reverses the order of n bytes in place; nothing for n below 2.
void byteSwap( void* bytes, int n );

// fread of count elements of size bytes; with swap set (and size above 1)
// the bytes of each element read are reversed in place. Returns fread's
// count of elements read; elements not read are left untouched.
size_t freadEndian( void* buffer, size_t size, size_t count, FILE* file, int swap );

// Writes the 16-byte compatibility header: machineIsBigEndian(),
// BinaryCompatData_Version, pointer size 8, enum size 4. Returns 1 when all
// of it was written, else 0.
int saveBinaryCompatData( FILE* file );

// Reads and checks the compatibility header. swap starts at 0 and becomes 1
// when the writer's byte order differs; pointerSize starts at 4 and takes the
// header's value. Returns 1 when the header is valid, else 0 (a stream that
// opens with the byte 0 and the int32 4 is not such a header: the stream is
// left five bytes further on).
int loadBinaryCompatData( FILE* file, int& swap, int& pointerSize );

#endif
