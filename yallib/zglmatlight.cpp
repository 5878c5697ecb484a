// zglmatlight: named lights and materials (see zglmatlight.h).
//
// Sections: tables, OpenGL, field descriptions, writing, reading.
#include "zglmatlight.h"

#include "zfiles.h"
#include "ztrace.h"

#include <GL/gl.h>

#include <errno.h>
#include <limits.h>
#include <cmath>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// ==== tables =================================================================

static ZHashTable lightTable( 64 );
static ZHashTable materialTable( 64 );
// These point at the two static tables; Fields<T>::table() and every lookup read through them.
ZHashTable* zglLightHash = &lightTable;
ZHashTable* zglMaterialHash = &materialTable;
int zglLightCount = 0;
ZGLMaterial zglDefaultMaterial;

// Entries created by loading, owned here.
static std::vector<std::unique_ptr<ZGLLight>> loadedLights;
// The tables hold raw pointers into these owners, so an entry released here must first have left
// its table.
static std::vector<std::unique_ptr<ZGLMaterial>> loadedMaterials;

void zglLightDeclare( const char* name, ZGLLight* light ) {
	// Only the pointer is stored; the caller keeps ownership, and the object must outlive its
	// entry or the next zglMatLightClear.
	zglLightHash->putP( name, light );
}

void zglMaterialDeclare( const char* name, ZGLMaterial* material ) {
	zglMaterialHash->putP( name, material );
}

ZGLLight* zglLightFetch( const char* name ) {
	return (ZGLLight*)zglLightHash->getp( name, nullptr );
}

ZGLMaterial* zglMaterialFetch( const char* name ) {
	return (ZGLMaterial*)zglMaterialHash->getp( name, nullptr );
}

void zglMatLightClear() {
	zglLightHash->clear();
	zglMaterialHash->clear();
	loadedLights.clear();
	loadedMaterials.clear();
}

// ==== OpenGL =================================================================

void ZGLLight::setLightNumber( int n ) {
	lightNumber = GL_LIGHT0 + n;
}

void ZGLLight::setGL() {
	if ( !active ) return;
	GLenum l = (GLenum)lightNumber;
	// A positional pos (w not 0) is always sent. Otherwise dir is sent when the cutoff is 180,
	// else pos. With the defaults (pos w 0, cutoff 180), dir goes to GL_POSITION. OpenGL
	// transforms the position by the model-view in force at this call.
	const float* position = pos[3] != 0.f ? pos : ( spotCutoff == 180.f ? dir : pos );
	glLightfv( l, GL_POSITION, position );
	glLightfv( l, GL_AMBIENT, ambient );
	glLightfv( l, GL_DIFFUSE, diffuse );
	glLightfv( l, GL_SPECULAR, specular );
	glLightf( l, GL_CONSTANT_ATTENUATION, constantAttenuation );
	glLightf( l, GL_LINEAR_ATTENUATION, linearAttenuation );
	glLightf( l, GL_QUADRATIC_ATTENUATION, quadraticAttenuation );
	glLightfv( l, GL_SPOT_DIRECTION, spotDir );
	glLightf( l, GL_SPOT_EXPONENT, spotExponent );
	glLightf( l, GL_SPOT_CUTOFF, spotCutoff );
}

ZGLLight* zglLightSetup( const char* name ) {
	ZGLLight* light = zglLightFetch( name );
	if ( light && light->active ) {
		// A ninth active light is still returned but gets no OpenGL light, so the return value
		// alone does not show whether it was set up.
		if ( zglLightCount >= ZGLMATLIGHT_MAX_LIGHTS ) {
			trace( "light %s not set up: %d lights are set up already\n", name, zglLightCount );
			return light;
		}
		glEnable( GL_LIGHTING );
		// Post-increment: the first light set up gets GL_LIGHT0 and leaves the count at 1.
		light->setLightNumber( zglLightCount++ );
		glEnable( (GLenum)light->lightNumber );
		light->setGL();
	}
	return light;
}

void zglLightReset() {
	zglLightCount = 0;
	// All eight are disabled whatever the count was, so lights enabled by other code are switched
	// off too.
	for ( int i = 0; i < ZGLMATLIGHT_MAX_LIGHTS; i++ )
		glDisable( GL_LIGHT0 + i );
}

void ZGLMaterial::setGL() {
	if ( !active ) return;
	GLenum s = (GLenum)side;
	glMaterialfv( s, GL_AMBIENT, ambient );
	glMaterialfv( s, GL_DIFFUSE, diffuse );
	glMaterialfv( s, GL_SPECULAR, specular );
	glMaterialfv( s, GL_EMISSION, emission );
	glMaterialf( s, GL_SHININESS, shininess );
}

void zglMaterialSetup( const char* name ) {
	ZGLMaterial* m = zglMaterialFetch( name );
	// Unknown and inactive names both fall back to the default material, so the properties of the
	// material applied before do not carry over.
	if ( m && m->active )
		m->setGL();
	else
		zglMaterialReset();
}

void zglMaterialReset() {
	// setGL skips inactive records, so active is forced on each time to make sure the defaults are
	// applied even if a caller cleared the flag.
	zglDefaultMaterial.active = 1;
	zglDefaultMaterial.setGL();
}

// ==== field descriptions =====================================================

namespace {

// The kinds decide both the checks of floatAllowed and intAllowed and whether a field is written
// and read as ints or floats. fkInt takes any int.
enum FieldKind {
	fkFloats, // count floats, any finite value
	fkRange,  // one float within [lo, hi]
	fkCutoff, // one float in [0, 90] or exactly 180
	fkInt,    // one int
	fkSide,   // one of GL_FRONT, GL_BACK, GL_FRONT_AND_BACK
};

struct Field {
	const char* keyword; // as written, with its colon
	FieldKind kind;
	int count;     // numbers on the line
	// Fields are read and written by casting the record address plus offset to float* or int*, so
	// count floats must lie one after another from offset.
	size_t offset; // of the first number in the record
	float lo, hi;  // range of fkRange
};

// Order here is the order of lines written for each entry. The bounds are used only by fkRange,
// and HUGE_VALF as upper bound admits any finite non-negative value.
const Field lightFields[] = {
    { "ambient:", fkFloats, 4, offsetof( ZGLLight, ambient ), 0, 0 },
    { "diffuse:", fkFloats, 4, offsetof( ZGLLight, diffuse ), 0, 0 },
    { "specular:", fkFloats, 4, offsetof( ZGLLight, specular ), 0, 0 },
    { "pos:", fkFloats, 4, offsetof( ZGLLight, pos ), 0, 0 },
    { "dir:", fkFloats, 4, offsetof( ZGLLight, dir ), 0, 0 },
    { "spotDir:", fkFloats, 3, offsetof( ZGLLight, spotDir ), 0, 0 },
    { "spotCutoff:", fkCutoff, 1, offsetof( ZGLLight, spotCutoff ), 0, 0 },
    { "spotExponent:", fkRange, 1, offsetof( ZGLLight, spotExponent ), 0, 128 },
    { "constantAttenuation:", fkRange, 1, offsetof( ZGLLight, constantAttenuation ), 0, HUGE_VALF },
    { "linearAttenuation:", fkRange, 1, offsetof( ZGLLight, linearAttenuation ), 0, HUGE_VALF },
    { "quadraticAttenuation:", fkRange, 1, offsetof( ZGLLight, quadraticAttenuation ), 0, HUGE_VALF },
    { "active:", fkInt, 1, offsetof( ZGLLight, active ), 0, 0 },
};

const Field materialFields[] = {
    { "ambient:", fkFloats, 4, offsetof( ZGLMaterial, ambient ), 0, 0 },
    { "diffuse:", fkFloats, 4, offsetof( ZGLMaterial, diffuse ), 0, 0 },
    { "specular:", fkFloats, 4, offsetof( ZGLMaterial, specular ), 0, 0 },
    { "emission:", fkFloats, 4, offsetof( ZGLMaterial, emission ), 0, 0 },
    { "shininess:", fkRange, 1, offsetof( ZGLMaterial, shininess ), 0, 128 },
    { "side:", fkSide, 1, offsetof( ZGLMaterial, side ), 0, 0 },
    { "active:", fkInt, 1, offsetof( ZGLMaterial, active ), 0, 0 },
};

// The traits let loadText, saveAll and recordAllowed share one body for lights and materials, each
// giving its field table, hash table, owners and word for traces.
template <class T> struct Fields;
template <> struct Fields<ZGLLight> {
	static const Field* begin() { return lightFields; }
	static const Field* end() { return lightFields + sizeof( lightFields ) / sizeof( lightFields[0] ); }
	static ZHashTable* table() { return zglLightHash; }
	static std::vector<std::unique_ptr<ZGLLight>>& loaded() { return loadedLights; }
	static const char* what() { return "light"; }
};
template <> struct Fields<ZGLMaterial> {
	static const Field* begin() { return materialFields; }
	static const Field* end() {
		return materialFields + sizeof( materialFields ) / sizeof( materialFields[0] );
	}
	static ZHashTable* table() { return zglMaterialHash; }
	static std::vector<std::unique_ptr<ZGLMaterial>>& loaded() { return loadedMaterials; }
	static const char* what() { return "material"; }
};

int floatAllowed( const Field& f, float v ) {
	// Infinity and NaN are refused for every float kind, so they are neither written nor loaded.
	if ( !std::isfinite( v ) ) return 0;
	if ( f.kind == fkRange ) return v >= f.lo && v <= f.hi;
	// For example 90 and 180 pass, while 90.5 and 179 fail.
	if ( f.kind == fkCutoff ) return ( v >= 0.f && v <= 90.f ) || v == 180.f;
	return 1;
}

int intAllowed( const Field& f, int v ) {
	// Only fkSide is limited; any other int, active included, passes.
	return f.kind != fkSide || v == GL_FRONT || v == GL_BACK || v == GL_FRONT_AND_BACK;
}

// 1 when every field of the record would be read back.
template <class T> int recordAllowed( const T& r ) {
	for ( const Field* f = Fields<T>::begin(); f != Fields<T>::end(); f++ ) {
		const char* base = (const char*)&r + f->offset;
		if ( f->kind == fkInt || f->kind == fkSide ) {
			if ( !intAllowed( *f, *(const int*)base ) ) return 0;
		} else {
			for ( int i = 0; i < f->count; i++ )
				if ( !floatAllowed( *f, ( (const float*)base )[i] ) ) return 0;
		}
	}
	return 1;
}

// A name a file can carry: 1 .. 31 printable characters without blanks.
int nameAllowed( const char* name ) {
	// Bytes above 127 pass the check below, because c is unsigned: only spaces, control characters
	// and DEL are refused.
	size_t n = strlen( name );
	if ( n == 0 || n > ZGLMATLIGHT_NAME_MAX ) return 0;
	for ( size_t i = 0; i < n; i++ ) {
		unsigned char c = (unsigned char)name[i];
		if ( c <= ' ' || c == 127 ) return 0;
	}
	return 1;
}

} // namespace

// ==== writing ================================================================

namespace {

// The entries named (in that order) as the file's text.
template <class T>
int writeAll( FILE* f, ZHashTable* table, const std::vector<std::string>& names, const char* path ) {
	// Names and values are checked before the limit, so skipped entries do not count toward the
	// 128 written.
	int written = 0;
	for ( const std::string& name : names ) {
		T* r = (T*)table->getp( name.c_str(), nullptr );
		if ( !r ) continue;
		if ( !nameAllowed( name.c_str() ) || !recordAllowed( *r ) ) {
			trace( "%s \"%.40s\" not saved: its name or values cannot be read back\n", Fields<T>::what(),
			       name.c_str() );
			continue;
		}
		if ( written == ZGLMATLIGHT_MAX_NAMES ) {
			trace( "only %d %ss saved to %s\n", ZGLMATLIGHT_MAX_NAMES, Fields<T>::what(), path );
			break;
		}
		written++;
		// The leading colon is what loadText takes as the start of a new entry.
		fprintf( f, ":%s\n", name.c_str() );
		for ( const Field* fd = Fields<T>::begin(); fd != Fields<T>::end(); fd++ ) {
			const char* base = (const char*)r + fd->offset;
			fputs( fd->keyword, f );
			if ( fd->kind == fkInt || fd->kind == fkSide )
				fprintf( f, " %d", *(const int*)base );
			else
				for ( int i = 0; i < fd->count; i++ )
					fprintf( f, " %f", ( (const float*)base )[i] );
			fputs( "\n", f );
		}
		fputs( "\n", f );
	}
	return !ferror( f );
}

template <class T> int saveAll( const char* path, std::string& reason ) {
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	ZHashTable* table = Fields<T>::table();
	int count = 0;
	// Keys come as new[] strings in a new[] array, and both are released here once copied.
	char** keys = table->getKeys( &count );
	std::vector<std::string> names;
	for ( int i = 0; i < count; i++ ) {
		names.push_back( keys[i] );
		delete[] keys[i];
	}
	delete[] keys;
	// The sort ignores case, and ties fall back to byte order, so the order is fixed. "b", "a",
	// "A" sort to "A", "a", "b", since 'A' (65) is below 'a' (97).
	std::sort( names.begin(), names.end(), []( const std::string& a, const std::string& b ) {
		int c = strcasecmp( a.c_str(), b.c_str() );
		return c != 0 ? c < 0 : a < b;
	} );
	return writeFileWhole(
	    path, [&]( FILE* f ) { return writeAll<T>( f, table, names, path ); }, reason );
}

} // namespace

int zglLightSaveAll( const char* path, std::string& reason ) {
	return saveAll<ZGLLight>( path, reason );
}

int zglMaterialSaveAll( const char* path, std::string& reason ) {
	return saveAll<ZGLMaterial>( path, reason );
}

int zglLightSaveAll( const char* path ) {
	std::string reason;
	return zglLightSaveAll( path, reason );
}

int zglMaterialSaveAll( const char* path ) {
	std::string reason;
	return zglMaterialSaveAll( path, reason );
}

// ==== reading ================================================================

namespace {

int parseFloat( const std::string& tok, float& out ) {
	const char* s = tok.c_str();
	char* end = nullptr;
	// errno is not checked afterwards. An overflow gives infinity, which floatAllowed then
	// refuses.
	errno = 0;
	float v = strtof( s, &end );
	// The whole token must be a number: "1.5x" fails, as does a token with no number at all.
	if ( end == s || *end != 0 ) return 0;
	out = v;
	return 1;
}

int parseInt( const std::string& tok, int& out ) {
	const char* s = tok.c_str();
	char* end = nullptr;
	errno = 0;
	long v = strtol( s, &end, 10 );
	// long may be wider than int, so values outside int are refused here rather than cut short by
	// the cast.
	if ( end == s || *end != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX ) return 0;
	out = (int)v;
	return 1;
}

template <class T> struct Pending {
	std::string name;
	T value;
};

template <class T> int loadText( const char* text, size_t len, const char* source ) {
	std::vector<Pending<T>> pending;
	// An index is kept, not a pointer, because push_back on pending can move its elements.
	int current = -1; // index into pending of the selected entry
	int lineNo = 0;
	size_t pos = 0;
	auto fail = [&]( const char* why ) {
		trace( "%s: Error on line %d: %s\n", source, lineNo, why );
		return 0;
	};
	while ( pos < len ) {
		lineNo++;
		size_t end = pos;
		while ( end < len && text[end] != '\n' )
			end++;
		// The newline is not counted, but a trailing '\r' is.
		if ( end - pos > ZGLMATLIGHT_LINE_MAX ) return fail( "the line is longer than 255 characters" );
		std::vector<std::string> tokens;
		std::string tok;
		for ( size_t i = pos; i <= end; i++ ) {
			// The position just past the line is read as a blank so that the last token is pushed
			// too.
			char c = i < end ? text[i] : ' ';
			if ( c == ' ' || c == '\t' || c == '\r' ) {
				// Runs of blanks produce no empty tokens, so each token is non-empty and
				// tokens[0][0] below is always a real character.
				if ( !tok.empty() ) tokens.push_back( tok );
				tok.clear();
			} else if ( (unsigned char)c < ' ' || c == 127 )
				return fail( "a control character" );
			else
				tok += c;
		}
		pos = end + 1;
		if ( tokens.empty() ) continue;

		if ( tokens[0][0] == ':' ) {
			std::string name = tokens[0].substr( 1 );
			if ( tokens.size() != 1 || !nameAllowed( name.c_str() ) )
				return fail( "a name must be 1 to 31 characters without blanks" );
			current = -1;
			// A name met again in the same text selects its earlier pending entry, and later lines
			// override its fields.
			for ( size_t i = 0; i < pending.size(); i++ )
				if ( pending[i].name == name ) current = (int)i;
			if ( current < 0 ) {
				if ( pending.size() == ZGLMATLIGHT_MAX_NAMES ) return fail( "more than 128 names" );
				Pending<T> p;
				p.name = name;
				// Starting from a copy of the existing entry leaves fields the text does not name
				// unchanged; new names start from the struct defaults.
				T* existing = (T*)Fields<T>::table()->getp( name.c_str(), nullptr );
				if ( existing ) p.value = *existing;
				pending.push_back( p );
				current = (int)pending.size() - 1;
			}
			continue;
		}

		const Field* field = nullptr;
		for ( const Field* f = Fields<T>::begin(); f != Fields<T>::end(); f++ )
			if ( !strcasecmp( f->keyword, tokens[0].c_str() ) ) field = f;
		if ( !field ) return fail( "an unknown keyword" );
		// The keyword is checked first, so an unknown keyword before any name is reported as
		// unknown.
		if ( current < 0 ) return fail( "a field before any name" );
		// For example "ambient: 1 2 3" gives four tokens where five are needed, and is refused.
		if ( (int)tokens.size() != 1 + field->count ) return fail( "the wrong number of values" );
		// Values go into the pending copy only; the tables stay untouched until every line has
		// passed.
		char* base = (char*)&pending[current].value + field->offset;
		for ( int i = 0; i < field->count; i++ ) {
			if ( field->kind == fkInt || field->kind == fkSide ) {
				int v;
				if ( !parseInt( tokens[1 + i], v ) || !intAllowed( *field, v ) )
					return fail( "a bad integer" );
				*(int*)base = v;
			} else {
				float v;
				if ( !parseFloat( tokens[1 + i], v ) || !floatAllowed( *field, v ) )
					return fail( "a bad number" );
				( (float*)base )[i] = v;
			}
		}
	}

	// Everything checked: now the tables change.
	ZHashTable* table = Fields<T>::table();
	// Nothing can fail past this point, so a load changes all or nothing. Existing records are
	// overwritten in place, so pointers held elsewhere see the new values.
	for ( Pending<T>& p : pending ) {
		T* existing = (T*)table->getp( p.name.c_str(), nullptr );
		if ( existing )
			*existing = p.value;
		else {
			Fields<T>::loaded().emplace_back( new T( p.value ) );
			table->putP( p.name.c_str(), Fields<T>::loaded().back().get() );
		}
	}
	return 1;
}

// A light entry is 14 lines of at most 256 bytes, 3584 bytes; 128 of them come to 458752, below
// 1048576.
const size_t kMaxFileBytes = 1 << 20; // larger than any file of 128 entries

template <class T> int loadFile( const char* path ) {
	FILE* f = fopen( path, "rt" );
	if ( !f ) return 0;
	std::string text;
	char buf[4096];
	size_t n;
	while ( ( n = fread( buf, 1, sizeof( buf ), f ) ) > 0 ) {
		text.append( buf, n );
		// The size is checked after each block, so reading stops within one buffer of passing the
		// limit.
		if ( text.size() > kMaxFileBytes ) {
			fclose( f );
			trace( "%s: larger than any %s file\n", path, Fields<T>::what() );
			return 0;
		}
	}
	int readError = ferror( f );
	fclose( f );
	// A read error returns 0 without a trace line, and the tables are left unchanged.
	if ( readError ) return 0;
	return loadText<T>( text.data(), text.size(), path );
}

} // namespace

int zglLightLoad( const char* path ) {
	return loadFile<ZGLLight>( path );
}

int zglMaterialLoad( const char* path ) {
	return loadFile<ZGLMaterial>( path );
}

int zglLightLoadText( const char* text, size_t len ) {
	// The source string stands for the file name in the trace lines of loadText.
	return loadText<ZGLLight>( text, len, "lights" );
}

int zglMaterialLoadText( const char* text, size_t len ) {
	return loadText<ZGLMaterial>( text, len, "materials" );
}
