// The measures a colour's legibility is judged by in the tests, written out
// from their definitions (not taken from the library, whose own contrast
// they check): WCAG 2 relative luminance and contrast ratio of 8-bit sRGB
// colours.
#ifndef VEK_TESTS_WCAGCONTRAST_H
#define VEK_TESTS_WCAGCONTRAST_H

#include <math.h>

// An 8-bit sRGB channel (0..255) in linear light.
inline double wcagChannel( double c ) {
	c /= 255.0;
	return c <= 0.03928 ? c / 12.92 : pow( ( c + 0.055 ) / 1.055, 2.4 );
}

inline double wcagLuminance( double r, double g, double b ) {
	return 0.2126 * wcagChannel( r ) + 0.7152 * wcagChannel( g ) + 0.0722 * wcagChannel( b );
}

// The contrast ratio of two luminances, at least 1.
inline double wcagContrast( double la, double lb ) {
	return la > lb ? ( la + 0.05 ) / ( lb + 0.05 ) : ( lb + 0.05 ) / ( la + 0.05 );
}

#endif
