// Conversions between RGB and HSV colours (see the header for the ranges and
// the packed word layout).
#include "zrgbhsv.h"

#include "zbitmapdesc.h"

#include <cassert>
#include <cmath>
#include <cstddef>

namespace {

// component × 255, truncated toward zero, low 8 bits kept; well defined for
// any float (not-a-number packs as 0)
unsigned packComponent( float c ) {
	float p = c * 255.0f;
	if ( std::isnan( p ) ) return 0;
	double m = std::fmod( std::trunc( (double)p ), 256.0 );
	if ( m < 0 ) m += 256.0;
	return (unsigned)m;
}

int packWord( float r, float g, float b, float a ) {
	unsigned word =
	    packComponent( r ) << 24 | packComponent( g ) << 16 | packComponent( b ) << 8 | packComponent( a );
	return (int)word;
}

} // namespace

void zRGBF_to_HSVF( float r, float g, float b, float& h, float& s, float& v ) {
	float mx = r > g ? r : g;
	if ( b > mx ) mx = b;
	float mn = r < g ? r : g;
	if ( b < mn ) mn = b;
	v = mx;
	if ( v == 0 ) {
		s = 0;
		h = 0;
		return;
	}
	float delta = v - mn;
	s = delta / v;
	if ( delta == 0 ) {
		s = 0;
		h = 0;
		return;
	}
	float x;
	if ( r == v )
		x = ( g - b ) / delta;
	else if ( g == v )
		x = 2 + ( b - r ) / delta;
	else
		x = 4 + ( r - g ) / delta;
	x *= 60;
	if ( x < 0 ) x += 360;
	h = x / 360;
}

void zHSVF_to_RGBF( float h, float s, float v, float& r, float& g, float& b ) {
	if ( s == 0 ) {
		r = g = b = v;
		return;
	}
	float y = h * 360.0f / 60.0f;
	float fi = std::floor( y );
	float f = y - fi;
	float p = ( 1 - s ) * v;
	float q = ( 1 - s * f ) * v;
	float t = ( 1 - s * ( 1 - f ) ) * v;
	int i = ( fi >= 0 && fi < 6 ) ? (int)fi : 5; // every other sector ends in the last case
	// (r, g, b) of each sector as indices into (v, p, q, t)
	static const int sectors[6][3] = { { 0, 3, 1 }, { 2, 0, 1 }, { 1, 0, 3 },
	                                   { 1, 2, 0 }, { 3, 1, 0 }, { 0, 1, 2 } };
	const float parts[4] = { v, p, q, t };
	r = parts[sectors[i][0]];
	g = parts[sectors[i][1]];
	b = parts[sectors[i][2]];
}

int zHSVAF_to_RGBAI( float h, float s, float v, float a ) {
	float r, g, b;
	zHSVF_to_RGBF( h, s, v, r, g, b );
	return packWord( r, g, b, a );
}

int zRGBAF_to_RGBAI( float r, float g, float b, float a ) {
	return packWord( r, g, b, a );
}

void zRGBAI_to_RGBAF( int color, float& r, float& g, float& b, float& a ) {
	unsigned word = (unsigned)color;
	r = (float)( ( word >> 24 ) & 0xff ) / 255.0f;
	g = (float)( ( word >> 16 ) & 0xff ) / 255.0f;
	b = (float)( ( word >> 8 ) & 0xff ) / 255.0f;
	a = (float)( word & 0xff ) / 255.0f;
}

namespace {

unsigned char* pixelAt( ZBitmapDesc* bm, int row, int col ) {
	return bm->bits + ( (size_t)row * bm->memW + col ) * bm->d;
}

// Applies a float colour conversion to every visible pixel of src into dst.
void convertBitmap( ZBitmapDesc* src, ZBitmapDesc* dst,
                    void ( *convert )( float, float, float, float&, float&, float& ) ) {
	for ( int i = 0; i < src->h; i++ ) {
		for ( int j = 0; j < src->w; j++ ) {
			const unsigned char* in = pixelAt( src, i, j );
			unsigned char* out = pixelAt( dst, i, j );
			float c[3];
			convert( in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f, c[0], c[1], c[2] );
			for ( int k = 0; k < 3; k++ )
				out[k] = (unsigned char)packComponent( c[k] );
		}
	}
}

} // namespace

void zRGB_to_HSV_Bitmap( ZBitmapDesc* rgb, ZBitmapDesc* hsv ) {
	assert( rgb->d >= 3 && hsv->d >= 3 && rgb->w == hsv->w && rgb->h == hsv->h );
	convertBitmap( rgb, hsv, zRGBF_to_HSVF );
}

void zHSV_to_RGB_Bitmap( ZBitmapDesc* hsv, ZBitmapDesc* rgb ) {
	assert( rgb->d >= 3 && hsv->d >= 3 && rgb->w == hsv->w && rgb->h == hsv->h );
	convertBitmap( hsv, rgb, zHSVF_to_RGBF );
}

// ---------------------------------------------------------------- contrast

static double linearChannel( unsigned c ) {
	double v = (double)( c & 0xffu ) / 255.0;
	return v <= 0.03928 ? v / 12.92 : std::pow( ( v + 0.055 ) / 1.055, 2.4 );
}

double zRGBAI_luminance( unsigned rgba ) {
	return 0.2126 * linearChannel( rgba >> 24 ) + 0.7152 * linearChannel( rgba >> 16 ) +
	       0.0722 * linearChannel( rgba >> 8 );
}

double zRGBAI_contrast( unsigned a, unsigned b ) {
	double la = zRGBAI_luminance( a ), lb = zRGBAI_luminance( b );
	return ( ( la > lb ? la : lb ) + 0.05 ) / ( ( la > lb ? lb : la ) + 0.05 );
}

// The colour moved a fraction t (0..1) of the way to black or to white.
static unsigned towards( unsigned rgba, int white, double t ) {
	unsigned out = rgba & 0xffu;
	for ( int shift = 24; shift >= 8; shift -= 8 ) {
		double c = (double)( ( rgba >> shift ) & 0xffu );
		double v = white ? c + ( 255.0 - c ) * t : c * ( 1.0 - t );
		out |= (unsigned)std::lround( v ) << shift;
	}
	return out;
}

unsigned zRGBAI_over( unsigned rgba, unsigned background ) {
	double a = (double)( rgba & 0xffu ) / 255.0;
	unsigned out = 0xffu;
	for ( int shift = 24; shift >= 8; shift -= 8 ) {
		double c = (double)( ( rgba >> shift ) & 0xffu ), b = (double)( ( background >> shift ) & 0xffu );
		out |= (unsigned)std::lround( a * c + ( 1 - a ) * b ) << shift;
	}
	return out;
}

static double contrastOver( unsigned rgba, unsigned background ) {
	return zRGBAI_contrast( zRGBAI_over( rgba, background ), background );
}

unsigned zRGBAI_readableOn( unsigned rgba, unsigned background, double ratio ) {
	if ( contrastOver( rgba, background ) >= ratio ) return rgba;
	// Black reads better than white on a background whose luminance is above
	// 0.179 (where the two ratios are equal), white below.
	int white = zRGBAI_luminance( background ) < 0.179;
	// The contrast grows with t: the least t that reaches the ratio, to a
	// 256th of the way.
	double lo = 0, hi = 1;
	if ( contrastOver( towards( rgba, white, 1 ), background ) < ratio ) return towards( rgba, white, 1 );
	for ( int i = 0; i < 8; i++ ) {
		double mid = ( lo + hi ) / 2;
		if ( contrastOver( towards( rgba, white, mid ), background ) >= ratio )
			hi = mid;
		else
			lo = mid;
	}
	return towards( rgba, white, hi );
}
