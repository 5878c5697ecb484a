// kineticbase_util: small text and table helpers shared by the engine's files.
#include "kineticbase_util.h"

#include "zhashtable.h"

#include "zstr.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

std::string kineticFormat( const char* fmt, ... ) {
	va_list args;
	va_start( args, fmt );
	std::string out = zStrFormatV( fmt, args );
	va_end( args );
	return out;
}

std::string kineticTableText( ZHashTable& table, const char* key, const char* dflt ) {
	std::string out = dflt ? dflt : "";
	table.lock();
	ZHashRecord* r = table.lookup( key, -1, 1 );
	if ( r ) {
		const char* v = r->valBytes();
		switch ( r->type ) {
		case zhSTR:
			out = v;
			break;
		case zhS32:
			out = kineticFormat( "%d", *(const int*)v );
			break;
		case zhU32:
			out = kineticFormat( "%u", *(const unsigned*)v );
			break;
		case zhS64:
			out = kineticFormat( "%lld", *(const long long*)v );
			break;
		case zhFLT:
			out = kineticFormat( "%g", (double)*(const float*)v );
			break;
		case zhDBL:
			out = kineticFormat( "%g", *(const double*)v );
			break;
		default:
			break; // binary and pointer values have no text of their own
		}
	}
	table.unlock();
	return out;
}

void kineticCopyTable( ZHashTable& dst, ZHashTable& src ) {
	if ( &dst == &src ) return;
	// Read src under its lock into a private table, then fill dst under its
	// own: the two table locks are never held together.
	src.lock();
	ZHashTable snapshot( src );
	src.unlock();
	dst.clear();
	dst.copyFrom( snapshot );
}
