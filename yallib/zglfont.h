// zglfont: texture fonts. A TrueType face rasterised once, at one point size,
// for a set of 8-bit codes, into one anti-aliased luminance-alpha atlas with
// per-code metrics, kept in a process-wide table under a name.
//
// Invariants this file keeps:
// - Metrics come from the face alone: a font is rasterised and measured when
//   it loads, with or without an OpenGL context, so text can be measured and
//   word-wrapped anywhere. The atlas goes to OpenGL as soon as a context is
//   current (at load, or at the font's first drawing).
// - The atlas is sized from the packing of its cells: nothing is written
//   outside it.
// - A file that is missing or not a usable face fails the load (a trace line
//   and 0); the table keeps what it had. Only the start-up font "controls"
//   is indispensable: its failure is a broken invariant.
// - Faces are sized at 96 dpi so that a point size keeps its pixel size;
//   codes 128..255 are U+0080..U+00FF; advances are hinted and truncated to
//   whole pixels; a fixed-pitch face gives every code the advance of "W";
//   coverage is stored in five alpha levels (0, 64, 128, 192, 255).
// - The name "verdana.ttf" (in any folder) stands for the interface font the
//   program ships, "DejaVuSans.ttf" in its core folder's "fonts" folder.
#ifndef ZGLFONT_H
#define ZGLFONT_H

#include "zbitmapdesc.h"

#include <string>
#include <vector>

struct ZGLFont {
	unsigned tex;             // OpenGL texture name of the atlas; 0 until uploaded
	float texCoords[256][4];  // per code: left u, top v, right u, bottom v of its cell
	int offsets[256][2];      // per code: −(left edge), −(bottom edge) of the glyph box, pixels
	int widths[256];          // per code: width of the drawn quad, pixels
	int lineH;                // height of every cell and quad: ascent + descent, pixels
	int advances[256];        // per code: pen movement after the code, pixels
	int descent;              // pixels below the baseline reached by the lowest glyph (>= 0)
	int ascent;               // pixels above the baseline reached by the highest glyph (>= 0)
	int texW, texH;           // atlas texture size (powers of two)
	ZBitmapDesc pendingAtlas; // the atlas while no OpenGL context has taken it

	ZGLFont();

	// Advance of c, lineH and descent.
	void getDim( int c, int& w, int& h, int& d );
	void getDimF( int c, float& w, float& h, float& d );
	// Sum of the advances of the first len characters (all when len < 0), lineH, descent.
	void getDim( const char* text, float& w, float& h, float& d, int len = -1 );

	// One glyph quad with the pen at (x, y); inverted flips the image.
	void print( int c, int x, int y, int inverted );
	// A string (len characters, -1 for all) from (x, y), blended in the current colour.
	void print( const char* text, float x, float y, int len = -1, int inverted = 0 );

	// Uploads the pending atlas when an OpenGL context is current; 1 when the
	// font has its texture.
	int upload();
};

// ---------------------------------------------------------------- loading

// Rasterises codes minChar..maxChar (plus code 1) of ttfFile at pointSize and
// stores the font under name, replacing an earlier font of that name. 1 on
// success; 0 (with a trace line, the table unchanged) when the file cannot
// be found or read as a face. maxChar − minChar must stay below 256.
int zglFontLoad( const char* name, const char* ttfFile, float pointSize, int minChar, int maxChar );
// The worker: rasterises the codes listed in chars (zero-terminated) into
// atlas (owned by the caller) and fills font. 1 on success, 0 on failure.
int zglFontLoadBitmap( const char* chars, const char* ttfFile, float pointSize, ZBitmapDesc* atlas,
                       ZGLFont* font );
ZGLFont* zglFontGet( const char* name );
// Changes with every change of the font names (a font loaded, or loaded
// again under its name): measures taken under the same number still hold.
unsigned int zglFontChanges();
// Replaces the list of ";"-separated path prefixes tried before a font file.
void zglFontSetTTFSearchPaths( const char* paths );
int zglFontFileExists( const char* path );
// The path that a font file name resolves to (alias, search path), or the
// empty string when no candidate exists.
std::string zglFontResolveFile( const char* ttfFile );

// ---------------------------------------------------------------- drawing and measuring

// When set, told of every line of text about to be drawn: the characters
// (len of them), the left end of the baseline in the current model-view
// coordinates, the advance width, and the pixels above and below the
// baseline. A non-zero return skips the drawing. For tests that read what
// the interface shows.
typedef int ( *ZGLFontPrintObserver )( const char* text, int len, float x, float y, float w, float ascent,
                                       float descent );
extern ZGLFontPrintObserver zglFontPrintObserver;

// Each takes a font name and a font pointer; a non-null pointer is used,
// otherwise the name is looked up; an unknown name does nothing.
void zglFontPrint( const char* text, float x, float y, const char* fontName, int liftByDescent = 0,
                   ZGLFont* font = nullptr, int len = -1 );
void zglFontPrintInverted( const char* text, float x, float y, const char* fontName, int liftByDescent = 0,
                           ZGLFont* font = nullptr, int len = -1 );
void zglFontGetDim( const char* text, float& w, float& h, float& d, const char* fontName,
                    ZGLFont* font = nullptr, int len = -1 );
void zglFontGetDimChar( int c, float& w, float& h, float& d, const char* fontName, ZGLFont* font = nullptr );
float zglFontGetLineH( const char* fontName, ZGLFont* font = nullptr );
// Draws text word-wrapped into lines of at most width pixels, the top of the
// first line box at y; height is not used.
void zglFontPrintWordWrap( const char* text, float x, float y, float width, float height,
                           const char* fontName, ZGLFont* font = nullptr );
// The lines zglFontPrintWordWrap draws: each (start, length) in text.
struct ZGLFontLine {
	int start; // index of the line's first character in text
	int len;   // characters drawn
};
std::vector<ZGLFontLine> zglFontWordWrapLines( const char* text, float width, ZGLFont* font );
// floor(v), plus 1 when the fraction is 0.5 or more.
int zglFontRoundToInt( float v );

#endif
