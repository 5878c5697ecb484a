// Checks of a figure the plotting scripts made: the EPS file's header, and a
// PNG whose pixels are not all alike.
#ifndef VEK_TESTS_FIGURECHECK_H
#define VEK_TESTS_FIGURECHECK_H

#include "zbitmapdesc.h"
#include "zgraphfile.h"

#include <stddef.h>

#include <fstream>
#include <set>
#include <string>

// 1 when the file at path begins with an encapsulated PostScript header.
inline bool epsHeader( const std::string& path ) {
	static const std::string header = "%!PS-Adobe-3.0 EPSF-3.0";
	std::ifstream in( path, std::ios::binary );
	std::string first( header.size(), '\0' );
	return in.read( &first[0], (std::streamsize)first.size() ) && first == header;
}

// More than two colours, and more than one pixel in 200 unlike the corner's
// (the background).
inline bool pngNotBlank( const std::string& path ) {
	ZBitmapDesc bm;
	if ( !zGraphFileLoad( path.c_str(), &bm ) || !bm.bits || bm.w < 10 || bm.h < 10 || bm.d < 1 )
		return false;
	auto pixel = [&]( int x, int y ) {
		const unsigned char* p = bm.bits + ( (size_t)y * bm.memW + x ) * bm.d;
		unsigned v = 0;
		for ( int k = 0; k < bm.d && k < 3; k++ )
			v = v * 256 + p[k];
		return v;
	};
	unsigned corner = pixel( 0, 0 );
	std::set<unsigned> seen;
	long differing = 0;
	for ( int y = 0; y < bm.h; y++ )
		for ( int x = 0; x < bm.w; x++ ) {
			unsigned v = pixel( x, y );
			seen.insert( v );
			differing += v != corner;
		}
	return seen.size() > 2 && differing > (long)bm.w * bm.h / 200;
}

#endif
