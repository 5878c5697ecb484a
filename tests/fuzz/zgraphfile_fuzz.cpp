// Fuzz target: image files through our loader. The first byte chooses the
// extension (so the format); the rest is the file, written to a temporary
// file and loaded into a buffer, described header-only, and loaded into a
// plain bitmap. The formats are those the library can describe before it
// decodes (our size limits then stand before its allocations); the others
// (dds, gif, iff, koa, mng, wbmp, xbm) allocate what their headers claim
// inside the library before any check of ours can run.
#include "zgraphfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	static const char* const exts[] = { "bmp", "pgm", "ppm", "pbm", "png", "tga", "cut", "tif",
	                                    "pcx", "jpg", "ico", "psd", "ras", "xpm", "hdr", "pcd" };
	if ( size < 1 ) return 0;
	std::string ext = exts[data[0] % ( sizeof exts / sizeof exts[0] )];
	char path[64];
	snprintf( path, sizeof path, "/tmp/zgraphfile_fuzz_XXXXXX.%s", ext.c_str() );
	int fd = mkstemps( path, (int)ext.size() + 1 );
	if ( fd < 0 ) return 0;
	size_t left = size - 1;
	const uint8_t* p = data + 1;
	while ( left > 0 ) {
		ssize_t n = write( fd, p, left );
		if ( n <= 0 ) break;
		p += n;
		left -= (size_t)n;
	}
	close( fd );

	// Described first; only small pictures are decoded, so that a run spends
	// its time on many files rather than on a few legal giants.
	ZBits head;
	if ( zGraphFileLoad( path, &head, 1 ) && head.memBytes() <= ( 1 << 22 ) ) {
		ZBits bits;
		if ( zGraphFileLoad( path, &bits ) && bits.data ) {
			// Touch every pixel byte the buffer claims to hold.
			volatile unsigned sum = 0;
			for ( int64_t i = 0; i < bits.memBytes(); i++ )
				sum += bits.data[i];
		}
		ZBitmapDesc bm;
		zGraphFileLoad( path, &bm );
	}
	unlink( path );
	return 0;
}
