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

// Every visible pixel of one bitmap converted into the other (first three
// bytes per pixel, each component stored as × 255 truncated; further bytes
// untouched). Both need at least three bytes per pixel and the same size.
void zRGB_to_HSV_Bitmap( ZBitmapDesc* rgb, ZBitmapDesc* hsv );
void zHSV_to_RGB_Bitmap( ZBitmapDesc* hsv, ZBitmapDesc* rgb );

#endif
