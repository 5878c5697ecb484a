// ui_expmsgvalues: the numbers of the experiment sections' messages, read
// whole. A key holds a number when it was put as one, or when its whole text
// (trailing blanks allowed) reads as one; anything else is refused, so that
// a stray or damaged message changes nothing.
#ifndef UI_EXPMSGVALUES_H
#define UI_EXPMSGVALUES_H

#include "zhashtable.h"

#include <math.h>
#include <stdlib.h>

#include <string>

// 1 and the value when the key holds a finite number.
inline int expMsgDouble( ZHashTable* msg, const char* key, double& out ) {
	if ( !msg || !msg->has( key ) ) return 0;
	int type = msg->getType( key );
	double v = 0;
	if ( type == zhDBL || type == zhFLT || type == zhS32 ) {
		v = msg->getD( key, 0.0 );
	} else {
		std::string text = msg->getS( key, "" );
		const char* s = text.c_str();
		char* end = nullptr;
		v = strtod( s, &end );
		if ( end == s ) return 0;
		while ( *end == ' ' )
			end++;
		if ( *end ) return 0;
	}
	if ( !isfinite( v ) ) return 0;
	out = v;
	return 1;
}

// 1 and the value when the key holds a whole number in the int range.
inline int expMsgInt( ZHashTable* msg, const char* key, int& out ) {
	double v = 0;
	if ( !expMsgDouble( msg, key, v ) || v != floor( v ) || fabs( v ) > 2147483647.0 ) return 0;
	out = (int)v;
	return 1;
}

#endif
