// A read-only stream over the fuzzer's bytes, for the targets of loaders
// that read a FILE*. It either seeks (as a file does, so readers can tell the
// bytes left) or does not (as a pipe, where they cannot), so both of a
// reader's bounds are exercised.
#ifndef FUZZSTREAM_H
#define FUZZSTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

struct FuzzStreamBytes {
	const uint8_t* data;
	size_t size;
	size_t pos;
};

inline ssize_t fuzzStreamRead( void* cookie, char* buf, size_t n ) {
	FuzzStreamBytes* b = (FuzzStreamBytes*)cookie;
	size_t left = b->size - b->pos;
	if ( n > left ) n = left;
	memcpy( buf, b->data + b->pos, n );
	b->pos += n;
	return (ssize_t)n;
}

inline int fuzzStreamSeek( void* cookie, off64_t* offset, int whence ) {
	FuzzStreamBytes* b = (FuzzStreamBytes*)cookie;
	long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)b->pos : (long long)b->size;
	long long to = base + *offset;
	if ( to < 0 || to > (long long)b->size ) return -1;
	b->pos = (size_t)to;
	*offset = to;
	return 0;
}

inline int fuzzStreamClose( void* ) {
	return 0;
}

// Opens the bytes as a stream (seekable or not); close it with fclose
// before bytes goes out of scope.
inline FILE* fuzzStreamOpen( FuzzStreamBytes& bytes, int seekable ) {
	cookie_io_functions_t io = { fuzzStreamRead, nullptr, seekable ? fuzzStreamSeek : nullptr,
	                             fuzzStreamClose };
	return fopencookie( &bytes, "rb", io );
}

#endif
