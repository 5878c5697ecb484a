// Conversions between RGB and HSV colours: single colours as floats, packed
// 32-bit colour words, and whole bitmaps.
//
// Float components lie in [0, 1]; hue is a fraction of the full circle
// (0 red, 1/3 green, 2/3 blue). A packed colour word holds red in bits 31–24,
// green in 23–16, blue in 15–8 and alpha in 7–0; packing multiplies a
// component by 255, truncates toward zero and keeps the low 8 bits (values
// outside [0, 1] are not clamped). Nothing here keeps state.
#ifndef ZRGBHSV_H
#define ZRGBHSV_H

struct ZBitmapDesc;

void zRGBF_to_HSVF( float r, float g, float b, float& h, float& s, float& v );
void zHSVF_to_RGBF( float h, float s, float v, float& r, float& g, float& b );
int zHSVAF_to_RGBAI( float h, float s, float v, float a );
int zRGBAF_to_RGBAI( float r, float g, float b, float a );
void zRGBAI_to_RGBAF( int color, float& r, float& g, float& b, float& a );

// Relative luminance of a packed colour (WCAG 2: each sRGB channel made
// linear, then 0.2126 R + 0.7152 G + 0.0722 B), 0 to 1; alpha is ignored.
double zRGBAI_luminance( unsigned rgba );
// The contrast ratio of two packed colours, (lighter + 0.05) / (darker +
// 0.05): 1 to 21.
double zRGBAI_contrast( unsigned a, unsigned b );
// The colour as drawn over the background with its alpha (opaque; each
// channel a c + (1 - a) b, rounded).
unsigned zRGBAI_over( unsigned rgba, unsigned background );
// A colour for text of the given colour on the background: the colour
// itself when it reaches the ratio there (drawn over the background with
// its alpha); otherwise the same hue brought
// toward black (on a light background, where black reads better than white)
// or toward white (on a dark one) just far enough to reach it, or as far as
// it goes.
// Alpha is kept.
unsigned zRGBAI_readableOn( unsigned rgba, unsigned background, double ratio );

// Every visible pixel of one bitmap converted into the other (first three
// bytes per pixel, each component stored as × 255 truncated; further bytes
// untouched). Both need at least three bytes per pixel and the same size.
void zRGB_to_HSV_Bitmap( ZBitmapDesc* rgb, ZBitmapDesc* hsv );
void zHSV_to_RGB_Bitmap( ZBitmapDesc* hsv, ZBitmapDesc* rgb );

#endif
