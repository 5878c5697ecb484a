// zglmatlight: named OpenGL fixed-function lights and materials, kept in two
// process-wide tables and stored in keyword text files, so a scene's
// lighting is declared once, saved, edited as text and loaded again.
//
// File format: for each entry a line ":<name>", then one line per field
// ("<keyword>: <numbers>", numbers written with "%f"), then an empty line.
// Light keywords: ambient, diffuse, specular, pos, dir (four numbers each),
// spotDir (three), spotCutoff, spotExponent, constantAttenuation,
// linearAttenuation, quadraticAttenuation (one each), active (an integer).
// Material keywords: ambient, diffuse, specular, emission (four each),
// shininess (one), side and active (integers).
//
// Invariants this file keeps:
// - A file is read whole and checked before anything changes: an unknown
//   keyword, a field before any name, a name of more than 31 characters, a
//   number that is not a finite decimal (or out of OpenGL's range), a missing
//   or extra number, a line of more than 255 characters or more than 128 names
//   fail the load with a trace line ("Error on line %d: ...") and leave both
//   tables as they were. Loading into an existing entry changes only the
//   fields the file names; a new name creates an entry with the defaults.
// - Every file the writers produce loads again: entries whose names cannot be
//   read back (longer than 31 characters, holding blanks or control
//   characters) or whose values are not finite are left out with a trace line.
// - The tables map names to pointers they do not own; entries created by
//   loading are owned by this file and live until zglMatLightClear or exit.
// - At most eight lights (OpenGL's 0 to 7) are set up between two resets.
// - Main thread only.
#ifndef ZGLMATLIGHT_H
#define ZGLMATLIGHT_H

#include "zhashtable.h"

#include <stddef.h>

#include <string>

#define ZGLMATLIGHT_NAME_MAX 31   // characters of a name in a file
#define ZGLMATLIGHT_MAX_NAMES 128 // names written to or read from one file
#define ZGLMATLIGHT_LINE_MAX 255  // characters of one line of a file
#define ZGLMATLIGHT_MAX_LIGHTS 8  // lights set up between two resets

struct ZGLLight {
	float ambient[4] = { 0, 0, 0, 1 };  // RGBA
	float diffuse[4] = { 0, 0, 0, 1 };  // RGBA
	float specular[4] = { 0, 0, 0, 1 }; // RGBA
	float pos[4] = { 0, 0, 1, 0 };      // position (w 0: a direction)
	float dir[4] = { 0, 0, 1, 0 };      // direction of a light at infinity
	float spotDir[3] = { 0, 0, -1 };    // spot direction
	float spotExponent = 0.f;           // 0 .. 128
	float spotCutoff = 180.f;           // degrees: 0 .. 90, or 180 for no spot
	float constantAttenuation = 1.f;
	float linearAttenuation = 0.f;
	float quadraticAttenuation = 0.f;
	int active = 0;          // set up and sent to OpenGL only when non-zero
	int lightNumber = 16384; // the OpenGL light (GL_LIGHT0 + n)

	void setLightNumber( int n ); // lightNumber = GL_LIGHT0 + n
	// When active: position (pos, or dir when pos has w 0 and the cutoff is
	// 180), colours, attenuations, spot direction, exponent and cutoff.
	void setGL();
};

struct ZGLMaterial {
	float ambient[4] = { 0.2f, 0.2f, 0.2f, 1 };
	float diffuse[4] = { 0.8f, 0.8f, 0.8f, 1 };
	float specular[4] = { 0, 0, 0, 1 };
	float emission[4] = { 0, 0, 0, 1 };
	float shininess = 0.f; // 0 .. 128
	int side = 1032;       // GL_FRONT, GL_BACK or GL_FRONT_AND_BACK (the default)
	int active = 0;        // applied only when non-zero

	// When active: the five properties for side.
	void setGL();
};

extern ZHashTable* zglLightHash;       // name -> ZGLLight* (not owned)
extern ZHashTable* zglMaterialHash;    // name -> ZGLMaterial* (not owned)
extern int zglLightCount;              // lights set up since the last reset
extern ZGLMaterial zglDefaultMaterial; // applied for unknown or inactive materials

void zglLightDeclare( const char* name, ZGLLight* light );
void zglMaterialDeclare( const char* name, ZGLMaterial* material );
ZGLLight* zglLightFetch( const char* name );
ZGLMaterial* zglMaterialFetch( const char* name );

// An existing, active light gets the next OpenGL light (lighting and that
// light enabled, parameters sent); beyond eight nothing is set up. Returns the
// light, or null for an unknown name.
ZGLLight* zglLightSetup( const char* name );
// zglLightCount = 0 and OpenGL's lights 0 to 7 disabled.
void zglLightReset();
// The named material when it exists and is active, else the default.
void zglMaterialSetup( const char* name );
// The default material, marked active, applied.
void zglMaterialReset();

// Write every entry, names sorted regardless of case, as the whole file
// (writeFileWhole); 1 on success, 0 when the file cannot be written, with
// the reason naming the cause and the file that was there kept as it was.
int zglLightSaveAll( const char* path, std::string& reason );
int zglMaterialSaveAll( const char* path, std::string& reason );
int zglLightSaveAll( const char* path );
int zglMaterialSaveAll( const char* path );
// Read a file into the table; 1 on success, 0 when it cannot be opened or is
// refused (nothing changed).
int zglLightLoad( const char* path );
int zglMaterialLoad( const char* path );
// The same from len bytes of text.
int zglLightLoadText( const char* text, size_t len );
int zglMaterialLoadText( const char* text, size_t len );

// Empties both tables and releases the entries loading created (tests and
// fuzzing start from nothing with it).
void zglMatLightClear();

#endif
