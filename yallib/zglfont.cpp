// Texture fonts: rasterising a TrueType face into an atlas with metrics, the
// font table, and drawing, measuring and word-wrapping text.
//
// Sections: font record | file search | rasterising | table | drawing and
// measuring | word wrap
#include "zglfont.h"

#include "glfw2_adapter.h"
#include "zhashtable.h"
#include "ztrace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <GL/gl.h>
#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <memory>

// ---------------------------------------------------------------- font record

ZGLFont::ZGLFont() : tex( 0 ), lineH( 0 ), descent( 0 ), ascent( 0 ), texW( 0 ), texH( 0 ) {
	memset( texCoords, 0, sizeof texCoords );
	memset( offsets, 0, sizeof offsets );
	memset( widths, 0, sizeof widths );
	memset( advances, 0, sizeof advances );
}

int ZGLFont::upload() {
	if ( tex ) return 1;
	if ( !pendingAtlas.bits || !glfw2HasContext() ) return 0;
	assert( pendingAtlas.d == 2 );
	GLuint name = 0;
	glGenTextures( 1, &name );
	glBindTexture( GL_TEXTURE_2D, name );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
	glTexEnvi( GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE );
	glTexImage2D( GL_TEXTURE_2D, 0, 2, pendingAtlas.memW, pendingAtlas.memH, 0, GL_LUMINANCE_ALPHA,
	              GL_UNSIGNED_BYTE, pendingAtlas.bits );
	tex = name;
	pendingAtlas._clear();
	return 1;
}

void ZGLFont::getDim( int c, int& w, int& h, int& d ) {
	w = advances[c & 0xff];
	h = lineH;
	d = descent;
}

void ZGLFont::getDimF( int c, float& w, float& h, float& d ) {
	w = (float)advances[c & 0xff];
	h = (float)lineH;
	d = (float)descent;
}

void ZGLFont::getDim( const char* text, float& w, float& h, float& d, int len ) {
	int sum = 0;
	if ( text ) {
		for ( int i = 0; text[i] && ( len < 0 || i < len ); i++ )
			sum += advances[(unsigned char)text[i]];
	}
	w = (float)sum;
	h = (float)lineH;
	d = (float)descent;
}

void ZGLFont::print( int c, int x, int y, int inverted ) {
	c &= 0xff;
	float left = (float)( x - offsets[c][0] );
	float right = left + widths[c];
	float top = texCoords[c][1], bottom = texCoords[c][3];
	if ( inverted ) {
		float t = top;
		top = bottom;
		bottom = t;
	}
	glBegin( GL_QUADS );
	glTexCoord2f( texCoords[c][0], top );
	glVertex2f( left, (float)( y + ascent ) );
	glTexCoord2f( texCoords[c][0], bottom );
	glVertex2f( left, (float)( y - descent ) );
	glTexCoord2f( texCoords[c][2], bottom );
	glVertex2f( right, (float)( y - descent ) );
	glTexCoord2f( texCoords[c][2], top );
	glVertex2f( right, (float)( y + ascent ) );
	glEnd();
}

ZGLFontPrintObserver zglFontPrintObserver = nullptr;

void ZGLFont::print( const char* text, float x, float y, int len, int inverted ) {
	if ( !text || !upload() ) return;
	int ix = zglFontRoundToInt( x ), iy = zglFontRoundToInt( y );
	if ( zglFontPrintObserver ) {
		int n = 0, advance = 0;
		for ( ; text[n] && ( len == -1 || n < len ); n++ )
			advance += advances[(unsigned char)text[n]];
		if ( zglFontPrintObserver( text, n, (float)ix, (float)iy, (float)advance, (float)ascent,
		                           (float)descent ) )
			return;
	}
	glBindTexture( GL_TEXTURE_2D, tex );
	glEnable( GL_TEXTURE_2D );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	for ( int i = 0; text[i] && ( len == -1 || i < len ); i++ ) {
		unsigned char c = (unsigned char)text[i];
		print( c, ix, iy, inverted );
		ix += advances[c];
	}
	glDisable( GL_BLEND );
	glDisable( GL_TEXTURE_2D );
}

// ---------------------------------------------------------------- file search

static std::string zglFontSearchPath; // ";"-separated prefixes; empty when none is set

// File names that stand for another file: the interface font the program was
// designed with is not ours to ship; the font that ships takes its place.
static const struct {
	const char* name;
	const char* shipped;
} fontAliases[] = {
    { "verdana.ttf", "DejaVuSans.ttf" },
};

void zglFontSetTTFSearchPaths( const char* paths ) {
	zglFontSearchPath = paths ? paths : "";
}

int zglFontFileExists( const char* path ) {
	FILE* f = fopen( path, "rb" );
	if ( !f ) return 0;
	fclose( f );
	return 1;
}

// The names to try for one file: itself, then for an aliased name the shipped
// file beside it and in the "fonts" folder beside it.
static std::vector<std::string> fontCandidates( const std::string& file ) {
	std::vector<std::string> out{ file };
	size_t slash = file.find_last_of( '/' );
	std::string folder = slash == std::string::npos ? "" : file.substr( 0, slash + 1 );
	std::string base = slash == std::string::npos ? file : file.substr( slash + 1 );
	for ( auto& a : fontAliases ) {
		if ( strcasecmp( base.c_str(), a.name ) == 0 ) {
			out.push_back( folder + a.shipped );
			out.push_back( folder + "fonts/" + a.shipped );
		}
	}
	return out;
}

std::string zglFontResolveFile( const char* ttfFile ) {
	if ( !ttfFile || !*ttfFile ) return "";
	for ( auto& c : fontCandidates( ttfFile ) )
		if ( zglFontFileExists( c.c_str() ) ) return c;
	size_t start = 0;
	while ( start <= zglFontSearchPath.size() && !zglFontSearchPath.empty() ) {
		size_t end = zglFontSearchPath.find( ';', start );
		if ( end == std::string::npos ) end = zglFontSearchPath.size();
		std::string prefix = zglFontSearchPath.substr( start, end - start );
		for ( auto& c : fontCandidates( prefix + ttfFile ) )
			if ( zglFontFileExists( c.c_str() ) ) return c;
		start = end + 1;
	}
	return "";
}

// ---------------------------------------------------------------- rasterising

namespace {

// A glyph's outline box in whole pixels, rounded outwards.
struct PixelBox {
	int left, bottom, right, top;
};

int floorDiv64( FT_Pos v ) {
	return (int)( v >= 0 ? v / 64 : -( ( -v + 63 ) / 64 ) );
}

int ceilDiv64( FT_Pos v ) {
	return -floorDiv64( -v );
}

// Loads glyph index g scaled and hinted as an outline; 1 with its box.
int loadGlyph( FT_Face face, FT_UInt g, PixelBox& box ) {
	box = PixelBox{ 0, 0, 0, 0 };
	if ( FT_Load_Glyph( face, g, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP ) ) return 0;
	if ( face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ) return 0;
	FT_BBox cb;
	FT_Outline_Get_CBox( &face->glyph->outline, &cb );
	if ( face->glyph->outline.n_points == 0 ) return 1;
	box.left = floorDiv64( cb.xMin );
	box.bottom = floorDiv64( cb.yMin );
	box.right = ceilDiv64( cb.xMax );
	box.top = ceilDiv64( cb.yMax );
	return 1;
}

// One code's place in the atlas and its metrics, found before anything is drawn.
struct Cell {
	int code;     // the character code
	FT_UInt g;    // glyph index (0: the face's missing-glyph shape)
	int loaded;   // the glyph loaded (else its box is zeros and nothing is drawn)
	PixelBox box; // rounded outline box
	int x, y;     // cell's top-left pixel in the atlas
	int w;        // cell width, pixels
	int advance;  // hinted advance, whole pixels (truncated)
};

// Five-level coverage: the nearest of 0, 64, 128, 192, 255.
unsigned char fiveLevels( unsigned char c ) {
	static const unsigned char level[5] = { 0, 64, 128, 192, 255 };
	return level[( c * 4 + 127 ) / 255];
}

struct FaceGuard {
	FT_Library lib = nullptr;
	FT_Face face = nullptr;
	~FaceGuard() {
		if ( face ) FT_Done_Face( face );
		if ( lib ) FT_Done_FreeType( lib );
	}
};

} // namespace

int zglFontLoadBitmap( const char* chars, const char* ttfFile, float pointSize, ZBitmapDesc* atlas,
                       ZGLFont* font ) {
	assert( font );
	assert( atlas );
	std::string path = zglFontResolveFile( ttfFile );
	if ( path.empty() ) {
		trace( "Font file '%s' not found\n", ttfFile ? ttfFile : "" );
		return 0;
	}
	if ( !( pointSize > 0 && pointSize <= 1000 ) ) {
		trace( "Font '%s': point size %g refused\n", path.c_str(), (double)pointSize );
		return 0;
	}
	FaceGuard ft;
	if ( FT_Init_FreeType( &ft.lib ) ) {
		trace( "Font '%s': the rasteriser did not start\n", path.c_str() );
		return 0;
	}
	if ( FT_New_Face( ft.lib, path.c_str(), 0, &ft.face ) ) {
		trace( "Font '%s' is not a readable face\n", path.c_str() );
		return 0;
	}
	FT_Face face = ft.face;
	if ( !FT_IS_SCALABLE( face ) || FT_Set_Char_Size( face, 0, (FT_F26Dot6)( pointSize * 64 ), 96, 96 ) ) {
		trace( "Font '%s' cannot be sized\n", path.c_str() );
		return 0;
	}
	int mapIndex = -1;
	for ( int i = 0; i < face->num_charmaps; i++ ) {
		FT_CharMap m = face->charmaps[i];
		if ( ( m->platform_id == 3 && m->encoding_id == 1 ) ||
		     ( m->platform_id == 0 && m->encoding_id == 0 ) ) {
			mapIndex = i;
			break;
		}
	}
	if ( mapIndex < 0 || FT_Set_Charmap( face, face->charmaps[mapIndex] ) ) {
		trace( "Font '%s' has no Unicode character map\n", path.c_str() );
		return 0;
	}
	FT_UInt glyphOf[256];
	for ( int c = 0; c < 256; c++ )
		glyphOf[c] = FT_Get_Char_Index( face, (FT_ULong)c );

	int fixedAdvance = -1;
	if ( FT_IS_FIXED_WIDTH( face ) ) {
		PixelBox b;
		if ( loadGlyph( face, glyphOf['W'], b ) ) fixedAdvance = (int)( face->glyph->advance.x >> 6 );
	}

	// Measure: the lowest and highest points of the set and the width of the atlas.
	int minY = 0, maxY = 0;
	int64_t total = 0;
	for ( const unsigned char* p = (const unsigned char*)chars; *p; p++ ) {
		PixelBox b;
		if ( !glyphOf[*p] || !loadGlyph( face, glyphOf[*p], b ) ) continue;
		if ( b.bottom < minY ) minY = b.bottom;
		if ( b.top > maxY ) maxY = b.top;
		total += b.right - b.left + 3;
	}
	int lineH = maxY - minY;
	int64_t atlasW = total;
	while ( atlasW > 512 )
		atlasW /= 2;

	// Pack: every cell's place, and so the atlas's true height.
	std::vector<Cell> cells;
	int penX = 0, rowTop = 0;
	for ( const unsigned char* p = (const unsigned char*)chars; *p; p++ ) {
		Cell c{};
		c.code = *p;
		c.g = glyphOf[*p];
		c.loaded = loadGlyph( face, c.g, c.box );
		c.advance = c.loaded ? (int)( face->glyph->advance.x >> 6 ) : 0;
		if ( c.code == ' ' )
			c.w = c.advance;
		else
			c.w = c.box.right - ( c.box.left < 0 ? c.box.left : 0 ) + 1;
		if ( c.w < 0 ) c.w = 0;
		if ( c.w > atlasW ) atlasW = c.w;
		if ( penX > 0 && penX + c.w > atlasW ) {
			penX = 0;
			rowTop += lineH;
		}
		c.x = penX;
		c.y = rowTop;
		cells.push_back( c );
		penX += c.w + 2;
	}
	int64_t atlasH = (int64_t)rowTop + lineH;
	if ( atlasW < 1 ) atlasW = 1;
	if ( atlasH < 1 ) atlasH = 1;
	if ( !zBitmapDescSizeOk( zBitmapDescNP2( atlasW ), zBitmapDescNP2( atlasH ), 2 ) ||
	     !zBitmapDescNP2( atlasW ) || !zBitmapDescNP2( atlasH ) ) {
		trace( "Font '%s': atlas of %lld x %lld pixels refused\n", path.c_str(), (long long)atlasW,
		       (long long)atlasH );
		return 0;
	}
	atlas->allocP2( (int)atlasW, (int)atlasH, 2 );
	assert( atlas->d == 2 );
	int texW = atlas->memW, texH = atlas->memH;

	// Render every cell into the atlas: luminance 255, coverage as alpha.
	std::vector<unsigned char> pix;
	for ( Cell& c : cells ) {
		int code = c.code;
		if ( c.w > 0 && lineH > 0 ) {
			pix.assign( (size_t)c.w * lineH, 0 );
			if ( c.loaded && loadGlyph( face, c.g, c.box ) ) {
				FT_Outline* o = &face->glyph->outline;
				FT_Outline_Translate( o, -(FT_Pos)c.box.left * 64, -(FT_Pos)minY * 64 );
				FT_Bitmap bm;
				FT_Bitmap_Init( &bm );
				bm.rows = (unsigned)lineH;
				bm.width = (unsigned)c.w;
				bm.pitch = c.w;
				bm.buffer = pix.data();
				bm.num_grays = 256;
				bm.pixel_mode = FT_PIXEL_MODE_GRAY;
				FT_Outline_Get_Bitmap( ft.lib, o, &bm );
			}
			for ( int r = 0; r < lineH; r++ ) {
				unsigned char* dst = atlas->row( c.y + r ) + (size_t)c.x * 2;
				const unsigned char* src = &pix[(size_t)r * c.w];
				for ( int k = 0; k < c.w; k++ ) {
					dst[2 * k] = 255;
					dst[2 * k + 1] = fiveLevels( src[k] );
				}
			}
		}
		font->texCoords[code][0] = (float)c.x / texW;
		font->texCoords[code][1] = (float)c.y / texH;
		font->texCoords[code][2] = (float)( c.x + c.w ) / texW;
		font->texCoords[code][3] = (float)( c.y + lineH ) / texH;
		font->offsets[code][0] = -c.box.left;
		font->offsets[code][1] = -c.box.bottom;
		int leftOverhang = c.box.left < 0 ? -c.box.left : 0;
		font->widths[code] = c.w + leftOverhang;
		font->advances[code] = fixedAdvance >= 0 ? fixedAdvance : c.advance + leftOverhang;
	}
	font->descent = -minY;
	font->lineH = lineH;
	font->ascent = lineH - font->descent;
	font->texW = texW;
	font->texH = texH;
	return 1;
}

// ---------------------------------------------------------------- table

ZHashTable* zglFontHash = nullptr;                     // font name -> ZGLFont* (not owned)
static std::vector<std::unique_ptr<ZGLFont>> allFonts; // owns every font ever loaded

int zglFontLoad( const char* name, const char* ttfFile, float pointSize, int minChar, int maxChar ) {
	assert( maxChar - minChar < 256 );
	if ( !name ) return 0;
	std::string chars( 1, '\1' );
	for ( int c = minChar > 1 ? minChar : 1; c <= maxChar && c <= 255; c++ )
		chars.push_back( (char)c );
	std::unique_ptr<ZGLFont> f( new ZGLFont );
	ZBitmapDesc atlas;
	if ( !zglFontLoadBitmap( chars.c_str(), ttfFile, pointSize, &atlas, f.get() ) ) {
		trace( "Font '%s' not loaded\n", name );
		// The interface cannot draw a word without its start-up font.
		int controlsLoaded = strcmp( name, "controls" ) != 0;
		assert( controlsLoaded );
		return 0;
	}
	// The record takes the atlas and uploads it when a context is current.
	f->pendingAtlas.init( atlas.w, atlas.h, atlas.d, atlas.bits );
	f->pendingAtlas.memW = atlas.memW;
	f->pendingAtlas.memH = atlas.memH;
	f->pendingAtlas.owned = 1;
	atlas.owned = 0;
	f->upload();
	if ( !zglFontHash ) zglFontHash = new ZHashTable( 64 );
	// A font loaded again under a name keeps its older record alive for anyone
	// who still holds its pointer; the name now leads to the new one.
	zglFontHash->putP( name, f.get() );
	allFonts.push_back( std::move( f ) );
	return 1;
}

ZGLFont* zglFontGet( const char* name ) {
	if ( !name || !zglFontHash ) return nullptr;
	return (ZGLFont*)zglFontHash->getp( name );
}

unsigned int zglFontChanges() {
	// A font's measures never change once loaded: only the names can lead elsewhere.
	return zglFontHash ? zglFontHash->changes + 1 : 0;
}

// ---------------------------------------------------------------- drawing and measuring

static ZGLFont* pick( const char* name, ZGLFont* font ) {
	return font ? font : zglFontGet( name );
}

int zglFontRoundToInt( float v ) {
	float f = floorf( v );
	return (int)f + ( v - f >= 0.5f ? 1 : 0 );
}

void zglFontPrint( const char* text, float x, float y, const char* fontName, int liftByDescent, ZGLFont* font,
                   int len ) {
	ZGLFont* f = pick( fontName, font );
	if ( !f ) return;
	f->print( text, x, liftByDescent ? y + f->descent : y, len, 0 );
}

void zglFontPrintInverted( const char* text, float x, float y, const char* fontName, int liftByDescent,
                           ZGLFont* font, int len ) {
	ZGLFont* f = pick( fontName, font );
	if ( !f ) return;
	f->print( text, x, liftByDescent ? y + f->descent : y, len, 1 );
}

void zglFontGetDim( const char* text, float& w, float& h, float& d, const char* fontName, ZGLFont* font,
                    int len ) {
	ZGLFont* f = pick( fontName, font );
	if ( !f || !text ) {
		w = h = d = 0;
		return;
	}
	f->getDim( text, w, h, d, len );
}

void zglFontGetDimChar( int c, float& w, float& h, float& d, const char* fontName, ZGLFont* font ) {
	ZGLFont* f = pick( fontName, font );
	if ( f ) f->getDimF( c, w, h, d );
}

float zglFontGetLineH( const char* fontName, ZGLFont* font ) {
	ZGLFont* f = pick( fontName, font );
	return f ? (float)f->lineH : 0.0f;
}

// ---------------------------------------------------------------- word wrap

std::vector<ZGLFontLine> zglFontWordWrapLines( const char* text, float width, ZGLFont* font ) {
	std::vector<ZGLFontLine> lines;
	if ( !text || !font ) return lines;
	int lineStart = 0, space = -1;
	float running = (float)font->advances['W'];
	for ( int i = 0;; i++ ) {
		unsigned char c = (unsigned char)text[i];
		if ( c == '\n' || c == 0 ) {
			if ( c == '\n' || i > lineStart ) lines.push_back( { lineStart, i - lineStart } );
			if ( c == 0 ) break;
			lineStart = i + 1;
			running = 0;
			space = -1;
			continue;
		}
		running += font->advances[c];
		if ( running < width ) {
			if ( c == ' ' ) space = i;
			continue;
		}
		running = 0;
		if ( space >= 0 ) {
			lines.push_back( { lineStart, space - lineStart } );
			lineStart = space + 1;
			i = space; // scanning resumes just after the space
		} else {
			// The character that overflowed begins the next line (a space is
			// dropped); its advance counts there, once.
			lines.push_back( { lineStart, i - lineStart } );
			lineStart = c == ' ' ? i + 1 : i;
			if ( c != ' ' ) running = (float)font->advances[c];
		}
		space = -1;
	}
	return lines;
}

void zglFontPrintWordWrap( const char* text, float x, float y, float width, float, const char* fontName,
                           ZGLFont* font ) {
	ZGLFont* f = pick( fontName, font );
	if ( !f || !text ) return;
	std::string copy( text );
	float baseline = y - f->lineH + f->descent;
	for ( const ZGLFontLine& l : zglFontWordWrapLines( copy.c_str(), width, f ) ) {
		f->print( copy.c_str() + l.start, x, baseline, l.len, 0 );
		baseline -= f->lineH;
	}
}
