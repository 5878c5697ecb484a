// vek_widgetnames: unique names for widgets indexed by several numbers.
#include "vek_widgetnames.h"

std::string vekIndexedName( const char* prefix, std::initializer_list<int> indices ) {
	bool joined = false;
	for ( int i : indices ) {
		if ( i < 0 || i > 9 ) joined = true;
	}
	std::string name = prefix ? prefix : "";
	bool first = true;
	for ( int i : indices ) {
		if ( joined && !first ) name += '_';
		name += std::to_string( i );
		first = false;
	}
	return name;
}
