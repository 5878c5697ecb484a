// The colour and font names that the program's code and interface files use
// as they stand, for the tests that check each one is defined (a colour that
// the palette lacks draws as transparent black; a font that was never loaded
// draws and measures nothing).
//
// In the code (plug_dravon/_vek, yallib, vorpcore): the values given to a
// colour key (one whose name holds "color" or "Color") or to a font key
// ("font", "*font", "buttonFont") by putS, a ternary's two names included
// but not the arguments of a call inside the value; the names that
// setColorS, colorPaletteLookup and colorPaletteHash's getters look up; the
// font that zglFontGet looks up and the last name given to zglFontPrint,
// zglFontGetDim and zglFontGetDimChar. In the ".zui" files (core, core/_vek):
// the values of colour and font keys. Values that are numbers are no names.
#ifndef VEK_TESTS_NAMEDINFILES_H
#define VEK_TESTS_NAMEDINFILES_H

#include <ctype.h>
#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace named {

struct Use {
	std::string name;  // the colour or font name
	std::string where; // file:line
};

inline std::vector<std::string> files( const std::string& dir, const std::string& ext ) {
	std::vector<std::string> out;
	if ( DIR* d = opendir( dir.c_str() ) ) {
		while ( dirent* e = readdir( d ) ) {
			std::string f = e->d_name;
			if ( f.size() > ext.size() && f.compare( f.size() - ext.size(), ext.size(), ext ) == 0 )
				out.push_back( dir + "/" + f );
		}
		closedir( d );
	}
	return out;
}

inline std::string readAll( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

inline bool identifier( const std::string& s ) {
	if ( s.empty() || !isalpha( (unsigned char)s[0] ) ) return false;
	for ( char c : s )
		if ( !isalnum( (unsigned char)c ) && c != '_' ) return false;
	return true;
}

inline bool colourKey( const std::string& key ) {
	return key.find( "color" ) != std::string::npos || key.find( "Color" ) != std::string::npos;
}
inline bool fontKey( const std::string& key ) {
	return key == "font" || key == "*font" || key == "buttonFont";
}

inline int lineAt( const std::string& text, size_t pos ) {
	int line = 1;
	for ( size_t i = 0; i < pos && i < text.size(); i++ )
		line += text[i] == '\n';
	return line;
}

// A string literal met in a call's arguments: its text, where it starts, and
// whether it is the first argument of a call inside them.
struct Literal {
	std::string text;
	size_t at;
	bool callArgument;
};

// The literals of the arguments of the call whose "(" is at open, up to the
// matching ")".
inline std::vector<Literal> arguments( const std::string& t, size_t open ) {
	std::vector<Literal> out;
	int depth = 0;
	char before = '(';
	for ( size_t i = open; i < t.size(); i++ ) {
		char c = t[i];
		if ( c == '"' ) {
			size_t j = i + 1;
			std::string s;
			for ( ; j < t.size() && t[j] != '"'; j++ ) {
				if ( t[j] == '\\' && j + 1 < t.size() ) j++;
				s += t[j];
			}
			out.push_back( { s, i, before == '(' && depth > 1 } );
			i = j;
			before = '"';
			continue;
		}
		if ( c == '\'' ) { // a character literal
			i += t[i + 1] == '\\' ? 3 : 2;
			before = '\'';
			continue;
		}
		if ( c == '(' ) depth++;
		if ( c == ')' && --depth == 0 ) break;
		if ( !isspace( (unsigned char)c ) ) before = c;
	}
	return out;
}

// Each call of a function whose name ends a match of `call` (the text up to
// its "("): the literals of its arguments.
template <typename F> void eachCall( const std::string& t, const std::string& call, F f ) {
	for ( size_t at = t.find( call ); at != std::string::npos; at = t.find( call, at + 1 ) ) {
		size_t open = at + call.size();
		while ( open < t.size() && isspace( (unsigned char)t[open] ) )
			open++;
		if ( open >= t.size() || t[open] != '(' ) continue;
		f( arguments( t, open ) );
	}
}

// key = value on a ".zui" line: the key without quotes and a leading "+",
// the value without quotes; false for other lines.
inline bool zuiProperty( const std::string& line, std::string& key, std::string& value ) {
	size_t eq = line.find( '=' );
	if ( eq == std::string::npos ) return false;
	auto trim = []( std::string s ) {
		size_t a = s.find_first_not_of( " \t'\"" ), b = s.find_last_not_of( " \t\r'\"" );
		return a == std::string::npos ? std::string() : s.substr( a, b - a + 1 );
	};
	key = trim( line.substr( 0, eq ) );
	value = trim( line.substr( eq + 1 ) );
	if ( !key.empty() && key[0] == '+' ) key = key.substr( 1 );
	if ( key.empty() || key[0] == '!' || key[0] == ':' || key[0] == '/' || key[0] == '#' ) return false;
	for ( char c : key )
		if ( isspace( (unsigned char)c ) ) return false;
	return true;
}

// kind: 'c' colours, 'f' fonts.
inline std::vector<Use> uses( const std::string& top, char kind ) {
	std::vector<Use> out;
	for ( const char* dir : { "plug_dravon/_vek", "yallib", "vorpcore" } )
		for ( const std::string& f : files( top + "/" + dir, ".cpp" ) ) {
			std::string t = readAll( f );
			std::string file = f.substr( top.size() + 1 );
			auto add = [&]( const Literal& l ) {
				if ( identifier( l.text ) )
					out.push_back( { l.text, file + ":" + std::to_string( lineAt( t, l.at ) ) } );
			};
			eachCall( t, "putS", [&]( const std::vector<Literal>& args ) {
				if ( args.empty() || args[0].callArgument ) return;
				if ( kind == 'c' ? !colourKey( args[0].text ) : !fontKey( args[0].text ) ) return;
				for ( size_t i = 1; i < args.size(); i++ )
					if ( !args[i].callArgument ) add( args[i] );
			} );
			auto first = [&]( const std::vector<Literal>& args ) {
				if ( !args.empty() && !args[0].callArgument ) add( args[0] );
			};
			auto last = [&]( const std::vector<Literal>& args ) {
				if ( !args.empty() && !args.back().callArgument ) add( args.back() );
			};
			if ( kind == 'c' ) {
				for ( const char* c : { "setColorS", "colorPaletteLookup", "colorPaletteHash.getU",
				                        "colorPaletteHash.getI" } )
					eachCall( t, c, first );
			} else {
				eachCall( t, "zglFontGet", first );
				for ( const char* c : { "zglFontPrint", "zglFontGetDim", "zglFontGetDimChar" } )
					eachCall( t, c, last );
			}
		}
	std::vector<std::string> zui = files( top + "/core", ".zui" );
	for ( const std::string& f : files( top + "/core/_vek", ".zui" ) )
		zui.push_back( f );
	for ( const std::string& f : zui ) {
		std::ifstream in( f );
		std::string line, key, value;
		for ( int n = 1; std::getline( in, line ); n++ ) {
			if ( !zuiProperty( line, key, value ) || !identifier( value ) ) continue;
			if ( kind == 'c' ? colourKey( key ) : fontKey( key ) )
				out.push_back( { value, f.substr( top.size() + 1 ) + ":" + std::to_string( n ) } );
		}
	}
	return out;
}

} // namespace named

#endif
