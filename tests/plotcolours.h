// Colours as a user sees them on the plots, for the drawing tests: the
// palette of the plugin's interface file run as the program runs it, and the
// measures a colour is judged by, written out from their definitions (not
// taken from the library): WCAG 2 relative luminance and contrast
// (wcagcontrast.h), and the CIE 1976 colour difference in L*a*b* (D65; about 2 is the least an eye
// tells apart).
#ifndef VEK_TESTS_PLOTCOLOURS_H
#define VEK_TESTS_PLOTCOLOURS_H

#include "glwindow.h"
#include "wcagcontrast.h"
#include "zui.h"

#include <math.h>

#include <fstream>
#include <string>
#include <vector>

namespace plotcolours {

inline double luminance( Pixel p ) {
	return wcagLuminance( p.r, p.g, p.b );
}

inline double contrast( Pixel a, Pixel b ) {
	return wcagContrast( luminance( a ), luminance( b ) );
}

inline double deltaE( Pixel a, Pixel b ) {
	auto lab = []( Pixel p, double out[3] ) {
		double r = wcagChannel( p.r ), g = wcagChannel( p.g ), b = wcagChannel( p.b );
		double xyz[3] = { ( 0.4124 * r + 0.3576 * g + 0.1805 * b ) / 0.95047,
		                  0.2126 * r + 0.7152 * g + 0.0722 * b,
		                  ( 0.0193 * r + 0.1192 * g + 0.9505 * b ) / 1.08883 };
		double f[3];
		for ( int k = 0; k < 3; k++ )
			f[k] = xyz[k] > 216.0 / 24389 ? cbrt( xyz[k] ) : ( 24389.0 / 27 * xyz[k] + 16 ) / 116;
		out[0] = 116 * f[1] - 16, out[1] = 500 * ( f[0] - f[1] ), out[2] = 200 * ( f[1] - f[2] );
	};
	double x[3], y[3];
	lab( a, x );
	lab( b, y );
	double d = 0;
	for ( int k = 0; k < 3; k++ )
		d += ( x[k] - y[k] ) * ( x[k] - y[k] );
	return sqrt( d );
}

// rgb at alpha (0..255) over a ground, as blending draws it.
inline Pixel over( const unsigned char* rgb, int alpha, Pixel ground ) {
	auto mix = [alpha]( int c, int g ) { return (int)lround( ( c * alpha + g * ( 255 - alpha ) ) / 255.0 ); };
	return { mix( rgb[0], ground.r ), mix( rgb[1], ground.g ), mix( rgb[2], ground.b ) };
}

// A packed 0xRRGGBBAA colour's red, green and blue.
inline Pixel unpacked( unsigned rgba ) {
	return { (int)( rgba >> 24 ), (int)( ( rgba >> 16 ) & 255 ), (int)( ( rgba >> 8 ) & 255 ) };
}

// Runs the palette lines of the plugin's interface file, as the program
// does at start; the destructor takes those names out of the palette again.
struct PluginPalette {
	std::vector<std::string> names;
	PluginPalette() {
		std::ifstream in( std::string( VEK_CORE_DIR ) + "/_vek/_vek.zui" );
		std::string line, lines;
		while ( std::getline( in, line ) ) {
			if ( line.compare( 0, 9, "!palette " ) != 0 ) continue;
			lines += line + "\n";
			size_t key = line.find( "key=" );
			if ( key != std::string::npos )
				names.push_back( line.substr( key + 4, line.find( ' ', key ) - key - 4 ) );
		}
		ZUI::zuiExecute( lines.c_str() );
	}
	~PluginPalette() {
		for ( const std::string& n : names )
			ZUI::colorPaletteHash.putS( n.c_str(), nullptr );
	}
	PluginPalette( const PluginPalette& ) = delete;
	PluginPalette& operator=( const PluginPalette& ) = delete;
};

} // namespace plotcolours

#endif
