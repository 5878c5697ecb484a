// zvars: named-variable records, the registry, files and the SetVar message.
// See zvars.h for the invariants.
//
// Sections: CONVERSIONS, ONE VARIABLE, REGISTRY, BY NAME, FILES, SETVAR.
#include "zvars.h"

#include "zfiles.h"
#include "zmsg.h"

#include <assert.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <set>
#include <vector>

// =====================================================================
// CONVERSIONS
// =====================================================================

// The nearest integer, halves going upwards.
static double roundHalfUp( double v ) {
	// 2.5 gives 3, and -2.5 gives -2 (floor -3, difference 0.5).
	double f = floor( v );
	return v - f >= 0.5 ? f + 1 : f;
}

// An integral double into the range of an int or short variable: values
// outside it saturate, NaN becomes 0.
static int toIntType( int type, double v ) {
	double lo = type == ZVT_SHORT ? SHRT_MIN : INT_MIN;
	double hi = type == ZVT_SHORT ? SHRT_MAX : INT_MAX;
	// NaN is tested first because every comparison with it is false. Infinities and values past
	// the bounds saturate: 40000 in a short gives 32767.
	if ( v != v ) return 0;
	if ( v < lo ) v = lo;
	if ( v > hi ) v = hi;
	return (int)v;
}

// A double into float range: finite values beyond it saturate.
static float toFloat( double v ) {
	// Infinities pass through unchanged. Finite values beyond float range saturate: 1e39 gives
	// FLT_MAX.
	if ( v > FLT_MAX && v != HUGE_VAL ) return FLT_MAX;
	if ( v < -FLT_MAX && v != -HUGE_VAL ) return -FLT_MAX;
	return (float)v;
}

static double toFiniteDouble( double v ) {
	// Infinities become ±DBL_MAX; finite values pass unchanged.
	if ( v > DBL_MAX ) return DBL_MAX;
	if ( v < -DBL_MAX ) return -DBL_MAX;
	return v;
}

// This word names the type in the declaration lines written by zVarsSave.
static const char* typeWord( int type ) {
	switch ( type ) {
	case ZVT_INT:
		return "int";
	case ZVT_SHORT:
		return "short";
	case ZVT_FLOAT:
		return "float";
	case ZVT_DOUBLE:
		return "double";
	default:
		return "unknown";
	}
}

// v written like a value of the given type: "%d", "%4.2e" or "%4.2le".
static std::string valueText( int type, double v ) {
	char buf[64];
	switch ( type ) {
	case ZVT_INT:
	case ZVT_SHORT:
		// An int or short truncates toward zero before saturating: 3.9 gives "3" and -3.9 gives
		// "-3". A float is narrowed first, so the text shows what a float would hold.
		snprintf( buf, sizeof( buf ), "%d", toIntType( type, trunc( v ) ) );
		break;
	case ZVT_FLOAT:
		snprintf( buf, sizeof( buf ), "%4.2e", (double)toFloat( v ) );
		break;
	case ZVT_DOUBLE:
		snprintf( buf, sizeof( buf ), "%4.2le", v );
		break;
	default:
		buf[0] = 0;
	}
	return buf;
}

// =====================================================================
// ONE VARIABLE
// =====================================================================

double ZVarPtr::getDouble() {
	switch ( type ) {
	case ZVT_INT:
		return *(int*)ptr;
	case ZVT_SHORT:
		return *(short*)ptr;
	case ZVT_FLOAT:
		return *(float*)ptr;
	case ZVT_DOUBLE:
		return *(double*)ptr;
	default:
		// An unknown type reads as 0.
		return 0;
	}
}

// The result is 1 for the four known types. For any other type nothing is written and the result
// is 0. A double is stored as given.
int zVarsStore( int type, void* ptr, double v ) {
	switch ( type ) {
	case ZVT_INT:
		*(int*)ptr = toIntType( ZVT_INT, v );
		return 1;
	case ZVT_SHORT:
		*(short*)ptr = (short)toIntType( ZVT_SHORT, v );
		return 1;
	case ZVT_FLOAT:
		*(float*)ptr = toFloat( v );
		return 1;
	case ZVT_DOUBLE:
		*(double*)ptr = v;
		return 1;
	default:
		return 0;
	}
}

// Stores v (already rounded or truncated for int and short) as is.
static void storeRaw( ZVarPtr* z, double v ) {
	// No bounds are applied here, and the result is ignored.
	zVarsStore( z->type, z->ptr, v );
}

void ZVarPtr::setWithinBounds() {
	// An unbounded variable is left as it is.
	if ( !bounded ) return;
	switch ( type ) {
	case ZVT_INT:
	case ZVT_SHORT: {
		// Bounds converted to the type by truncation.
		int lo = toIntType( type, trunc( min ) ), hi = toIntType( type, trunc( max ) );
		int v = (int)getDouble();
		storeRaw( this, std::max( lo, std::min( hi, v ) ) );
		break;
	}
	case ZVT_FLOAT: {
		float lo = toFloat( min ), hi = toFloat( max ), v = *(float*)ptr;
		*(float*)ptr = v < lo ? lo : v > hi ? hi : v;
		break;
	}
	case ZVT_DOUBLE: {
		double v = *(double*)ptr;
		*(double*)ptr = v < min ? min : v > max ? max : v;
		break;
	}
	default:
		break;
	}
}

void ZVarPtr::setFromDouble( double v ) {
	// Rounding comes first, then the bounds: an int set to 12.5 with bounds 0 to 10 stores 13,
	// then 10.
	storeRaw( this, type == ZVT_INT || type == ZVT_SHORT ? roundHalfUp( v ) : v );
	setWithinBounds();
}

void ZVarPtr::deltaFromDouble( double d ) {
	// For an int or short, only the delta is rounded: from 4, a delta of 0.5 gives 5, and a delta
	// of -0.5 rounds to 0 and leaves 4. A float sums in float, then saturates.
	if ( type == ZVT_INT || type == ZVT_SHORT )
		storeRaw( this, getDouble() + roundHalfUp( d ) );
	else if ( type == ZVT_FLOAT )
		*(float*)ptr = toFloat( (double)( *(float*)ptr + toFloat( d ) ) );
	else if ( type == ZVT_DOUBLE )
		*(double*)ptr += d;
	setWithinBounds();
}

// Int and short: 0 steps to -1 or 1 (stays 0 for direction 0), any other v
// to the nearest integer to v + s*e^v. Float and double: v + s*e^v/50. A
// step past the type's range saturates.
void ZVarPtr::exponentialIncrement( int direction ) {
	// A direction of 0 counts as upward, except for an int or short at 0. From int 2 upward: 2 +
	// e² ≈ 9.39, stored as 9. From float 0 upward: 0 + 1/50 = 0.02.
	double s = direction < 0 ? -1.0 : 1.0;
	switch ( type ) {
	case ZVT_INT:
	case ZVT_SHORT: {
		double v = getDouble();
		if ( v == 0 )
			storeRaw( this, direction < 0 ? -1 : direction > 0 ? 1 : 0 );
		else
			storeRaw( this, roundHalfUp( v + s * exp( v ) ) );
		break;
	}
	case ZVT_FLOAT: {
		float v = *(float*)ptr;
		*(float*)ptr = toFloat( (double)( v + (float)s * expf( v ) / 50.0f ) );
		break;
	}
	case ZVT_DOUBLE: {
		double v = *(double*)ptr;
		*(double*)ptr = toFiniteDouble( v + s * exp( v ) / 50.0 );
		break;
	}
	default:
		break;
	}
	setWithinBounds();
}

void ZVarPtr::resetDefault() {
	// The default is truncated for an int or short, and no bounds are applied.
	storeRaw( this, type == ZVT_INT || type == ZVT_SHORT ? trunc( defaultVal ) : defaultVal );
}

int ZVarPtr::getPtrSize() {
	switch ( type ) {
	case ZVT_INT:
		return 4;
	case ZVT_SHORT:
		return 2;
	case ZVT_FLOAT:
		return 4;
	case ZVT_DOUBLE:
		return 8;
	default:
		return 0;
	}
}

void ZVarPtr::updateCopy() {
	// This snapshot is the reference that copiesAreDifferent compares against byte for byte, so
	// even 0.0 and -0.0 count as different.
	if ( copy && ptr ) memcpy( copy, ptr, (size_t)getPtrSize() );
}

int ZVarPtr::copiesAreDifferent() {
	if ( !copy || !ptr ) return 0;
	return memcmp( copy, ptr, (size_t)getPtrSize() ) ? 1 : 0;
}

void ZVarPtr::makeTabLine( char* out ) {
	// The line holds name, type, bounded, min, max, declOrder and value, separated by tabs, ending
	// in CRLF. A null ptr leaves the value empty. out must hold the whole line.
	int n = sprintf( out, "%s\t%d\t%d\t%le\t%le\t%d\t", name, type, bounded, min, max, declOrder );
	if ( ptr ) {
		switch ( type ) {
		case ZVT_INT:
			n += sprintf( out + n, "%d", *(int*)ptr );
			break;
		case ZVT_SHORT:
			n += sprintf( out + n, "%d", *(short*)ptr );
			break;
		case ZVT_FLOAT:
			n += sprintf( out + n, "%e", (double)*(float*)ptr );
			break;
		case ZVT_DOUBLE:
			n += sprintf( out + n, "%le", *(double*)ptr );
			break;
		default:
			break;
		}
	}
	strcpy( out + n, "\r\n" );
}

// =====================================================================
// REGISTRY
// =====================================================================

static ZHashTable* zVarsHash = nullptr;        // name -> record
static ZHashTable* zVarsChangedHash = nullptr; // name -> value last seen by zVarsChanged
static int zVarsNextOrder = 0;                 // declOrder of the next registration

// Records the registry made itself (by name and address); it frees them when
// they leave it. A record handed in by its caller stays the caller's.
static std::set<ZVarPtr*>& ownedRecords() {
	// The set is made on first use and never deleted, so it can be reached in any order of static
	// construction or destruction.
	static std::set<ZVarPtr*>* owned = new std::set<ZVarPtr*>();
	return *owned;
}

static void releaseIfOwned( ZVarPtr* z ) {
	// erase returns 0 for a record the caller handed in, and that record is left alone. name and
	// copy came from strdup and calloc, so they are freed with free.
	if ( !z || !ownedRecords().erase( z ) ) return;
	free( z->name );
	free( z->copy );
	delete z;
}

// Every registration, including a repeat, takes the next declOrder. A record replaced under the
// same name is freed if the registry owns it; registering the same record again keeps it.
void zVarsAdd( ZVarPtr* record ) {
	if ( !zVarsHash ) zVarsHash = new ZHashTable( 64 );
	record->declOrder = zVarsNextOrder++;
	// The old record is read before putP overwrites the entry.
	ZVarPtr* replaced = (ZVarPtr*)zVarsHash->getp( record->name );
	zVarsHash->putP( record->name, record );
	if ( replaced != record ) releaseIfOwned( replaced );
}

static ZVarPtr* addVar( const char* name, int type, void* var, double current, double unbounded, double min,
                        double max ) {
	ZVarPtr* z = new ZVarPtr();
	z->name = strdup( name );
	z->type = type;
	z->ptr = var;
	z->copy = calloc( 1, (size_t)z->getPtrSize() );
	// The variable is bounded unless min and max are exactly the type's unbounded pair.
	z->bounded = !( min == -unbounded && max == unbounded );
	z->min = min;
	z->max = max;
	z->defaultVal = current;
	z->linAdjust = 1.0;
	z->expAdjust = 50.0;
	z->adjustMode = 0;
	ownedRecords().insert( z );
	zVarsAdd( z );
	// The record is registered before the value is set, so the value is rounded and clamped at
	// once. An int holding 15 with bounds 0 to 10 becomes 10, while defaultVal stays 15.
	z->setFromDouble( current );
	return z;
}

ZVarPtr* zVarsAdd( const char* name, int* var, double min, double max ) {
	return addVar( name, ZVT_INT, var, *var, ZVAR_INT_UNBOUNDED, min, max );
}

ZVarPtr* zVarsAdd( const char* name, short* var, double min, double max ) {
	return addVar( name, ZVT_SHORT, var, *var, ZVAR_SHORT_UNBOUNDED, min, max );
}

ZVarPtr* zVarsAdd( const char* name, float* var, double min, double max ) {
	return addVar( name, ZVT_FLOAT, var, *var, ZVAR_REAL_UNBOUNDED, min, max );
}

ZVarPtr* zVarsAdd( const char* name, double* var, double min, double max ) {
	return addVar( name, ZVT_DOUBLE, var, *var, ZVAR_REAL_UNBOUNDED, min, max );
}

ZVarPtr* zVarsLookup( const char* name ) {
	// The result is null when nothing is registered yet or the name is null.
	if ( !zVarsHash || !name ) return nullptr;
	return (ZVarPtr*)zVarsHash->getp( name, nullptr );
}

ZHashTable* zVarsGet() {
	return zVarsHash;
}

int zVarsCount() {
	return zVarsHash ? zVarsHash->numRecords : 0;
}

// cursor starts at -1 and moves past empty slots. At the end the result is 0 and record is left as
// it was.
int zVarsEnum( int& cursor, ZVarPtr*& record ) {
	if ( !zVarsHash ) return 0;
	for ( cursor++; cursor < zVarsHash->size; cursor++ ) {
		if ( zVarsHash->getKey( cursor ) ) {
			record = (ZVarPtr*)zVarsHash->getValp( cursor );
			return 1;
		}
	}
	return 0;
}

static int hasPrefix( const char* name, const char* prefix ) {
	// An empty prefix matches every name.
	return !strncmp( name, prefix, strlen( prefix ) );
}

// Every registered record, in slot order.
static std::vector<ZVarPtr*> allVars() {
	// The list is taken before any change, so removing records while walking it does not alter the
	// walk.
	std::vector<ZVarPtr*> out;
	int cursor = -1;
	ZVarPtr* z;
	while ( zVarsEnum( cursor, z ) )
		out.push_back( z );
	return out;
}

void zVarsDel( const char* prefix ) {
	for ( ZVarPtr* z : allVars() ) {
		if ( !hasPrefix( z->name, prefix ) ) continue;
		// The entry is removed before the release, because z->name is the key and the release
		// frees it.
		zVarsHash->putP( z->name, nullptr, 0, 1 );
		releaseIfOwned( z );
	}
}

// =====================================================================
// BY NAME
// =====================================================================

void zVarsSetFromDouble( const char* name, double v ) {
	// An unknown name is ignored.
	if ( ZVarPtr* z = zVarsLookup( name ) ) z->setFromDouble( v );
}

void zVarsSprintValOnly( char* out, const char* name ) {
	// The text is appended, so out must already hold a string.
	if ( ZVarPtr* z = zVarsLookup( name ) ) strcat( out, valueText( z->type, z->getDouble() ).c_str() );
}

int zVarsResetMatching( const char* prefix ) {
	int count = 0;
	for ( ZVarPtr* z : allVars() ) {
		if ( hasPrefix( z->name, prefix ) ) {
			z->resetDefault();
			count++;
		}
	}
	return count;
}

void zVarsBoundAll() {
	for ( ZVarPtr* z : allVars() )
		z->setWithinBounds();
}

ZVarPtr* zVarsFindMatch( const char* prefix, int n ) {
	std::vector<ZVarPtr*> found;
	for ( ZVarPtr* z : allVars() ) {
		if ( hasPrefix( z->name, prefix ) ) found.push_back( z );
	}
	// The matches are sorted by name and n wraps around: with three matches, n 4 picks index 1. A
	// negative n or no match gives null.
	if ( found.empty() || n < 0 ) return nullptr;
	std::sort( found.begin(), found.end(),
	           []( ZVarPtr* a, ZVarPtr* b ) { return strcmp( a->name, b->name ) < 0; } );
	return found[(size_t)n % found.size()];
}

// The names are separated by spaces; empty pieces from repeated spaces are skipped. A name seen
// for the first time counts as changed. Each value is kept as a double for the next call.
int zVarsChanged( const char* names ) {
	if ( !zVarsChangedHash ) zVarsChangedHash = new ZHashTable( 64 );
	int changed = 0;
	std::string list( names );
	size_t at = 0;
	while ( at < list.size() ) {
		size_t end = list.find( ' ', at );
		if ( end == std::string::npos ) end = list.size();
		std::string name = list.substr( at, end - at );
		at = end + 1;
		if ( name.empty() ) continue;
		ZVarPtr* varPtr = zVarsLookup( name.c_str() );
		assert( varPtr );
		double now = varPtr->getDouble();
		if ( !zVarsChangedHash->has( name.c_str() ) || zVarsChangedHash->getD( name.c_str() ) != now ) {
			zVarsChangedHash->putD( name.c_str(), now );
			changed = 1;
		}
	}
	return changed;
}

void zVarsChangedResetAll() {
	// After clearing, the next zVarsChanged reports every name it is given as changed.
	if ( zVarsChangedHash ) zVarsChangedHash->clear();
}

void zVarsSetAdjustLinMode( const char* name, double step ) {
	if ( ZVarPtr* z = zVarsLookup( name ) ) {
		z->adjustMode = 1;
		z->linAdjust = step;
	}
}

void zVarsSetAdjustExpMode( const char* name, double scale ) {
	if ( ZVarPtr* z = zVarsLookup( name ) ) {
		z->adjustMode = 0;
		z->expAdjust = scale;
	}
}

// =====================================================================
// FILES
// =====================================================================

void zVarsSave( FILE* file, int declForm ) {
	// Variables are written in declaration order, not slot order. Bounds appear only in the ZVARB
	// form, written in the variable's type.
	std::vector<ZVarPtr*> vars = allVars();
	std::sort( vars.begin(), vars.end(),
	           []( ZVarPtr* a, ZVarPtr* b ) { return a->declOrder < b->declOrder; } );
	for ( ZVarPtr* z : vars ) {
		std::string value = valueText( z->type, z->getDouble() );
		if ( !declForm )
			fprintf( file, "%s = %s\n", z->name, value.c_str() );
		else if ( !z->bounded )
			fprintf( file, "ZVAR( %s, %s, %s );\n", typeWord( z->type ), z->name, value.c_str() );
		else
			fprintf( file, "ZVARB( %s, %s, %s, %s, %s );\n", typeWord( z->type ), z->name, value.c_str(),
			         valueText( z->type, z->min ).c_str(), valueText( z->type, z->max ).c_str() );
	}
}

int zVarsSave( const char* path, int declForm, std::string& reason ) {
	reason.clear();
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	// With a path and no variables, the result is 1 and the file is not touched.
	if ( !zVarsCount() ) return 1; // nothing to keep: the file stays as it is
	return writeFileWhole(
	    path,
	    [declForm]( FILE* f ) {
		    zVarsSave( f, declForm );
		    return 1;
	    },
	    reason );
}

int zVarsSave( const char* path, int declForm ) {
	std::string reason;
	return zVarsSave( path, declForm, reason );
}

// One plain-form line: "name = number" with the number ending before the
// line's end. Names and numbers longer than 79 characters skip the line.
static void loadLine( const char* line ) {
	// For "gain = 2.5\n" the name is "gain" and the number "2.5". The name stops at the first
	// space, tab or '='.
	char name[ZVARS_NAME_MAX], number[ZVARS_NAME_MAX];
	size_t n = strcspn( line, " \t=" );
	if ( n >= sizeof( name ) ) return;
	memcpy( name, line, n );
	name[n] = 0;
	const char* p = strchr( line + n, '=' );
	if ( !p ) return;
	for ( p++; *p == ' ' || *p == '\t'; p++ ) {
	}
	// The number may use only digits, '+', '-', '.' and 'e'. Something must follow it, so a last
	// line without its newline is skipped.
	size_t len = strspn( p, "0123456789+-.e" );
	if ( !p[len] || len >= sizeof( number ) ) return;
	memcpy( number, p, len );
	number[len] = 0;
	ZVarPtr* z = zVarsLookup( name );
	if ( !z ) return;
	double v = atof( number );
	// The value is clamped to min and max even when unbounded, since those then hold the unbounded
	// pair. An int or short is truncated: "3.7" stores 3.
	v = v < z->min ? z->min : v > z->max ? z->max : v;
	storeRaw( z, z->type == ZVT_INT || z->type == ZVT_SHORT ? trunc( v ) : v );
}

void zVarsLoad( FILE* file, const char* stopPrefix ) {
	char line[ZVARS_LINE_MAX];
	while ( fgets( line, sizeof( line ), file ) ) {
		size_t len = strlen( line );
		// A full buffer without a newline marks an overlong line.
		if ( len == sizeof( line ) - 1 && line[len - 1] != '\n' ) {
			// Longer than a line may be: skip the rest of it and the line.
			int c;
			while ( ( c = fgetc( file ) ) != EOF && c != '\n' ) {
			}
			continue;
		}
		// Reading stops after the first line that starts with stopPrefix, and that line is not
		// loaded.
		if ( stopPrefix && hasPrefix( line, stopPrefix ) ) break;
		loadLine( line );
	}
}

void zVarsLoad( const char* path ) {
	// A null path or a file that cannot be opened loads nothing.
	FILE* f = path ? fopen( path, "rt" ) : nullptr;
	if ( !f ) return;
	zVarsLoad( f, nullptr );
	fclose( f );
}

// =====================================================================
// SETVAR
// =====================================================================

void handleSetVar( ZHashTable* msg ) {
	ZVarPtr* z = zVarsLookup( msg->getS( "key", "" ) );
	if ( !z ) return;
	double v = z->getDouble();
	// Only the first of "val", "toggle", "delta" and "scale" present is used. Toggle sends a
	// non-zero value to 0 and 0 to 1.
	if ( msg->has( "val" ) )
		v = msg->getD( "val" );
	else if ( msg->has( "toggle" ) )
		v = v != 0 ? 0 : 1;
	else if ( msg->has( "delta" ) )
		v += msg->getD( "delta" );
	else if ( msg->has( "scale" ) )
		v *= msg->getD( "scale" );
	z->setFromDouble( v );
	// The reset comes after the set, so it wins: "reset=1" alone sets the current value, then the
	// default.
	if ( msg->getI( "reset", 0 ) ) z->resetDefault();
}

// The static object registers handleSetVar for "SetVar" messages.
static ZMsgRegister __SetVar( "SetVar", handleSetVar );
