// zvars: named variables.
//
// A named variable binds a text name to one of the program's own int, short,
// float or double variables, with optional bounds and the value it had when
// registered. Configuration keys, "SetVar" messages and the variable editor
// set variables through their names; the host writes them all at exit.
//
// Invariants this file keeps:
// - Every record is created by registration and never freed; the registry
//   maps each name to its latest record (a second registration replaces the
//   entry, the old record stays allocated).
// - A bounded variable written through setFromDouble, deltaFromDouble,
//   exponentialIncrement or setWithinBounds ends inside its bounds; the
//   unbounded pairs (int +-2,147,483,646, short +-32,766, float and double
//   +-1e38) mark a variable as not bounded. An int or short never receives a
//   value outside its type's range: larger values saturate.
// - Registration runs in static initialisers; everything else on the main
//   thread (the registry is not locked).
#ifndef ZVARS_H
#define ZVARS_H

#include "zhashtable.h"

#include <stdio.h>

#include <string>

// Variable types.
enum {
	ZVT_INT = 1,
	ZVT_SHORT = 2,
	ZVT_FLOAT = 3,
	ZVT_DOUBLE = 4,
};

#define ZVAR_INT_UNBOUNDED 2147483646.0 // int variables: -this .. this means unbounded
#define ZVAR_SHORT_UNBOUNDED 32766.0    // short variables
#define ZVAR_REAL_UNBOUNDED 1e38        // float and double variables

#define ZVARS_NAME_MAX 80  // bytes of a name or number read by the loader, terminator included
#define ZVARS_LINE_MAX 256 // bytes of a line read by the loader, terminator included

struct ZVarPtr {
	char* name;        // the variable's name (owned copy); the registry's key
	int type;          // ZVT_INT, ZVT_SHORT, ZVT_FLOAT or ZVT_DOUBLE
	void* ptr;         // the program's variable (not owned)
	void* copy;        // owned buffer of the variable's width: last value noted by updateCopy
	int bounded;       // 1 when min and max are not the type's unbounded pair
	double min;        // lower bound
	double max;        // upper bound
	double defaultVal; // the variable's value at registration
	int declOrder;     // registration order: 0, 1, 2 ... over the run
	double linAdjust;  // step per pixel of the editor's linear dragging (1.0 at registration)
	double expAdjust;  // scale of the editor's exponential dragging (50.0 at registration)
	int adjustMode;    // 1 linear, 0 exponential (0 at registration)

	double getDouble(); // 0 for an unknown type
	// int and short: the nearest integer, halves upwards; then clamped when bounded.
	void setFromDouble( double v );
	void deltaFromDouble( double d );
	void setWithinBounds();
	// A step away from the value that grows with it (see zvars.cpp).
	void exponentialIncrement( int direction );
	void resetDefault(); // defaultVal (int and short by truncation), not clamped
	int getPtrSize();    // 4, 2, 4 or 8; 0 for an unknown type
	void updateCopy();
	int copiesAreDifferent();
	// "%s\t%d\t%d\t%le\t%le\t%d\t" of name, type, bounded, min, max, declOrder,
	// then the value and "\r\n"; out must hold the name and 160 characters.
	void makeTabLine( char* out );
};

// Registration. Bounds default to the type's unbounded pair.
ZVarPtr* zVarsAdd( const char* name, int* var, double min = -ZVAR_INT_UNBOUNDED,
                   double max = ZVAR_INT_UNBOUNDED );
ZVarPtr* zVarsAdd( const char* name, short* var, double min = -ZVAR_SHORT_UNBOUNDED,
                   double max = ZVAR_SHORT_UNBOUNDED );
ZVarPtr* zVarsAdd( const char* name, float* var, double min = -ZVAR_REAL_UNBOUNDED,
                   double max = ZVAR_REAL_UNBOUNDED );
ZVarPtr* zVarsAdd( const char* name, double* var, double min = -ZVAR_REAL_UNBOUNDED,
                   double max = ZVAR_REAL_UNBOUNDED );
void zVarsAdd( ZVarPtr* record );

// A static registrar, used by the declaration macros below.
struct ZVarRegister {
	template <class T> ZVarRegister( const char* name, T* var ) { zVarsAdd( name, var ); }
	template <class T> ZVarRegister( const char* name, T* var, double min, double max ) {
		zVarsAdd( name, var, min, max );
	}
};

// Declares a variable and registers it under its own name:
// ZVAR( int, Vek_steps, 10 ); ZVARB( float, Vek_tol, 0.1, 0, 1 );
#define ZVAR( type, name, val )                                                                              \
	type name = (type)( val );                                                                               \
	static ZVarRegister zvarRegister_##name( #name, &name )
#define ZVARB( type, name, val, lo, hi )                                                                     \
	type name = (type)( val );                                                                               \
	static ZVarRegister zvarRegister_##name( #name, &name, lo, hi )

ZVarPtr* zVarsLookup( const char* name ); // null when not registered
ZHashTable* zVarsGet();                   // the registry (null before any registration)
int zVarsCount();
// Iteration in slot order: cursor starts at -1; 1 per variable, 0 at the end.
int zVarsEnum( int& cursor, ZVarPtr*& record );
void zVarsDel( const char* prefix ); // unregisters every variable whose name begins with prefix

// Writes v into the variable of the type (ZVT_INT, ZVT_SHORT, ZVT_FLOAT,
// ZVT_DOUBLE) at ptr, saturated to the type's range (int and short cut
// toward zero); 0 for any other type, which writes nothing.
int zVarsStore( int type, void* ptr, double v );

// By name (unregistered names do nothing).
void zVarsSetFromDouble( const char* name, double v );
void zVarsSprintValOnly( char* out, const char* name ); // appends the plain-form value text
int zVarsResetMatching( const char* prefix );           // returns how many were reset
void zVarsBoundAll();
// The variables whose names begin with prefix sorted by name; the one at n
// modulo their number, or null when none matches.
ZVarPtr* zVarsFindMatch( const char* prefix, int n );
// Names separated by blanks, all registered: 1 when any value differs from
// the one remembered at the last call (a first look counts as a change).
int zVarsChanged( const char* names );
void zVarsChangedResetAll();
void zVarsSetAdjustLinMode( const char* name, double step );
void zVarsSetAdjustExpMode( const char* name, double scale );

// Files: the plain form ("name = value") or the declaration form ("ZVAR( int,
// name, 3 );", "ZVARB( ... );"), one line per variable in registration order.
// A file is written whole (writeFileWhole): 1 when it is there (or when no
// variable is registered, nothing then written), else 0 with the reason
// naming the cause, the file that was there kept as it was.
int zVarsSave( const char* path, int declForm, std::string& reason );
int zVarsSave( const char* path, int declForm );
void zVarsSave( FILE* file, int declForm );
// Reads plain-form lines; the second form stops after a line that begins with
// stopPrefix (when not null).
void zVarsLoad( const char* path );
void zVarsLoad( FILE* file, const char* stopPrefix );

// The "SetVar" message: key, then val / toggle / delta / scale, and reset.
void handleSetVar( ZHashTable* msg );

#endif
