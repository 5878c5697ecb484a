// zui_exec: the interpreter of ".zui" interface descriptions.
//
// A description is executed line by line. Each line is one of: a command
// ("!word argument"), a comment ("#", "//", or a "/*" ... "*/" block), a
// group definition ("@name =") or use ("@name"), an object line
// (":name = Class" makes a widget, ":name" selects one), or a property line
// ("key = value", the key optionally in single quotes). A line ending in "{"
// opens a block on the current object; one ending in "}" closes the
// innermost block. "$name", "$(name)" are replaced by variables.
//
// The line forms are matched by hand; each matcher below states the pattern
// it recognises.
//
// A description is outside text: whatever it holds, the interpreter never
// reaches an assertion. Structural faults (too many open blocks, a "}" with
// no open block, selecting a widget that does not exist, a second widget of
// one name, an unknown class while errors are not trapped) are traced and
// end the execution of that text; what was built up to there stays.
// Properties, group uses and "sendMsgToThis" outside any block are traced
// and skipped.
#include "zui.h"

#include "zglfont.h"
#include "zmsg.h"
#include "zstr.h"
#include "ztrace.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const int kStackSize = 20;         // open blocks: at most kStackSize - 1
const int kGroupNameMax = 79;      // characters of a group name
const int kMultilineKeyMax = 255;  // characters of a multiline key
const int kMultilineMax = 16383;   // characters of a multiline text
const int kIncludeDepthMax = 32;   // files spliced in by "include"
const int kExecuteDepthMax = 32;   // nested "execute" commands (a file may name itself)
const int kMessageTextMax = 16000; // message texts queued by the commands

const int kFilesMax = 1024; // files read by one outermost execution

int executeDepth = 0; // executions running (main thread only)
int filesRead = 0;    // files read since the outermost execution began

bool isSpace( char c ) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isWord( char c ) {
	return isalnum( (unsigned char)c ) || c == '_';
}
const char* skipSpace( const char* p ) {
	while ( isSpace( *p ) )
		p++;
	return p;
}
// [^\n\r\t]*
std::string valueText( const char* p ) {
	const char* e = p;
	while ( *e && *e != '\n' && *e != '\r' && *e != '\t' )
		e++;
	return std::string( p, e );
}

std::string trimChars( const std::string& s, const char* chars ) {
	size_t b = s.find_first_not_of( chars );
	if ( b == std::string::npos ) return std::string();
	size_t e = s.find_last_not_of( chars );
	return s.substr( b, e - b + 1 );
}

// Backslash-backslash, -n, -s, -t become a backslash, newline, blank, tab;
// any other backslash stays as written.
std::string unescape( const std::string& s ) {
	std::string out;
	out.reserve( s.size() );
	for ( size_t i = 0; i < s.size(); i++ ) {
		char c = s[i];
		if ( c == '\\' && i + 1 < s.size() ) {
			char n = s[i + 1];
			char r = n == '\\' ? '\\' : n == 'n' ? '\n' : n == 's' ? ' ' : n == 't' ? '\t' : 0;
			if ( r ) {
				out += r;
				i++;
				continue;
			}
		}
		out += c;
	}
	return out;
}

bool endsWithBrace( const std::string& line, char brace ) {
	size_t e = line.find_last_not_of( " \t\n\r\v\f" );
	return e != std::string::npos && line[e] == brace;
}

// "^\s*!\s*(\S+)\s*([^\n\r\t]*)"
bool matchCommand( const char* line, std::string& word, std::string& arg ) {
	const char* p = skipSpace( line );
	if ( *p != '!' ) return false;
	p = skipSpace( p + 1 );
	const char* w = p;
	while ( *p && !isSpace( *p ) )
		p++;
	if ( p == w ) return false;
	word.assign( w, p );
	arg = valueText( skipSpace( p ) );
	return true;
}

bool startsWith( const char* line, const char* what ) {
	const char* p = skipSpace( line );
	return !strncmp( p, what, strlen( what ) );
}

// "^\s*@(\S+)\s*=" (definition) and "^\s*@(\S+)\s*$" (use). \S+ is greedy:
// the name of a definition runs to the last "=" that only blanks follow
// before the next non-blank... in practice to the "=" closing the name.
int matchGroup( const char* line, std::string& name ) {
	const char* p = skipSpace( line );
	if ( *p != '@' ) return 0;
	const char* s = ++p;
	while ( *p && !isSpace( *p ) )
		p++;
	const char* runEnd = p;
	if ( runEnd == s ) return 0;
	for ( const char* e = runEnd; e > s; e-- ) {
		const char* q = skipSpace( e );
		if ( *q == '=' ) {
			name.assign( s, e );
			return 1;
		}
	}
	if ( !*skipSpace( runEnd ) ) {
		name.assign( s, runEnd );
		return 2;
	}
	return 0;
}

// "^\s*:\s*([^ \t\r\n=]*)\s*=?\s*([^\s{}]+)?"
bool matchObject( const char* line, std::string& name, std::string& cls ) {
	const char* p = skipSpace( line );
	if ( *p != ':' ) return false;
	p = skipSpace( p + 1 );
	const char* n = p;
	while ( *p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '=' )
		p++;
	name.assign( n, p );
	p = skipSpace( p );
	if ( *p == '=' ) p = skipSpace( p + 1 );
	const char* c = p;
	while ( *p && !isSpace( *p ) && *p != '{' && *p != '}' )
		p++;
	cls.assign( c, p );
	return true;
}

// "^\s*'([\+\*]?[^']+)'\s*=\s*([^\n\r\t]*)"
bool matchQuotedProperty( const char* line, std::string& key, std::string& value ) {
	const char* p = skipSpace( line );
	if ( *p != '\'' ) return false;
	const char* k = ++p;
	while ( *p && *p != '\'' )
		p++;
	if ( *p != '\'' || p == k ) return false;
	key.assign( k, p );
	p = skipSpace( p + 1 );
	if ( *p != '=' ) return false;
	value = valueText( skipSpace( p + 1 ) );
	return true;
}

// "^\s*([\+\*]?\S+)\s*=\s*([^\n\r\t]*)": the key is the longest run of
// non-blanks that blanks and an "=" follow.
bool matchProperty( const char* line, std::string& key, std::string& value ) {
	const char* s = skipSpace( line );
	const char* runEnd = s;
	while ( *runEnd && !isSpace( *runEnd ) )
		runEnd++;
	for ( const char* e = runEnd; e > s; e-- ) {
		const char* q = skipSpace( e );
		if ( *q == '=' ) {
			key.assign( s, e );
			value = valueText( skipSpace( q + 1 ) );
			return true;
		}
	}
	return false;
}

// Splits a message text at ";" outside quotes (a backslash inside quotes
// protects the next character), as the host queue does.
std::vector<std::string> splitMessage( const std::string& text ) {
	std::vector<std::string> parts;
	std::string part;
	int single = 0, dbl = 0;
	for ( size_t i = 0; i < text.size(); i++ ) {
		char c = text[i];
		if ( ( single || dbl ) && c == '\\' && i + 1 < text.size() ) {
			part += c;
			part += text[++i];
			continue;
		}
		if ( c == '\'' )
			single = !single;
		else if ( c == '"' )
			dbl = !dbl;
		else if ( c == ';' && !single && !dbl ) {
			parts.push_back( part );
			part.clear();
			continue;
		}
		part += c;
	}
	parts.push_back( part );
	return parts;
}

std::vector<std::string> splitLines( const char* text ) {
	std::vector<std::string> lines;
	const char* p = text ? text : "";
	while ( *p ) {
		while ( *p == '\n' )
			p++;
		const char* e = strchr( p, '\n' );
		if ( !e ) e = p + strlen( p );
		if ( e > p ) lines.emplace_back( p, e );
		p = e;
	}
	return lines;
}

// A file that includes or executes itself more than once would multiply
// without end: the files one outermost execution reads are counted.
int readText( const char* path, std::string& text ) {
	if ( filesRead >= kFilesMax ) {
		trace( "ERROR: .zui: more than %d files read by one execution: '%.200s' is not\n", kFilesMax, path );
		return 0;
	}
	filesRead++;
	int ok = zStrReadWholeFile( path, text );
	// Text stops at a zero byte, as the lines of a text file do.
	text.resize( strlen( text.c_str() ) );
	return ok;
}

// The state of one execution.
struct ZUIExec {
	ZHashTable* args = nullptr;
	ZUI* stack[kStackSize] = {};
	int stackTop = 0; // open blocks
	ZUI* current = nullptr;
	ZHashTable groups; // group name -> owned ZHashTable*
	ZUI scratch;       // receives the records of a group being defined
	std::string groupName;
	bool comment = false;
	bool multiline = false;
	bool multilineTrim = false;
	std::string multilineKey;
	std::string multilineText;
	bool multilineCut = false;
	int includeDepth = 0;
	bool stopped = false; // a structural fault ended the execution

	~ZUIExec() {
		for ( int i = 0; i < groups.size; i++ )
			if ( groups.getKey( i ) ) delete (ZHashTable*)groups.getValp( i );
	}

	ZUI* top( int below = 0 ) { return stackTop - 1 - below >= 0 ? stack[stackTop - 1 - below] : nullptr; }

	void fail( const char* what, const std::string& line ) {
		trace( "ERROR: .zui: %s in the line '%.200s'; the rest is not executed\n", what, line.c_str() );
		stopped = true;
	}

	// The value of variable name, or false when it has none.
	bool variable( const std::string& name, std::string& out ) {
		int which = -1;
		if ( !strcasecmp( name.c_str(), "this" ) )
			which = 0;
		else if ( !strcasecmp( name.c_str(), "parent" ) )
			which = 1;
		else if ( !strcasecmp( name.c_str(), "gparent" ) )
			which = 2;
		if ( which >= 0 ) {
			ZUI* z = top( which );
			if ( !z || !z->name ) return false;
			out = z->name;
			return true;
		}
		if ( !args || !args->has( name.c_str() ) ) return false;
		const char* v = args->getS( name.c_str(), "" );
		out = v ? v : "";
		return true;
	}

	// Replaces every "$(name)" and "$name" that has a value, left to right;
	// the replacement text is not examined again, so a value naming a
	// variable cannot make the line grow without end. A reference without
	// a value stays as written.
	std::string substitute( const std::string& line ) {
		if ( line.find( '$' ) == std::string::npos ) return line;
		std::string out;
		size_t i = 0;
		while ( i < line.size() ) {
			if ( line[i] != '$' ) {
				out += line[i++];
				continue;
			}
			size_t j = i + 1;
			bool paren = j < line.size() && line[j] == '(';
			if ( paren ) j++;
			size_t n = j;
			while ( n < line.size() && isWord( line[n] ) )
				n++;
			bool ok = n > j && ( !paren || ( n < line.size() && line[n] == ')' ) );
			std::string value;
			if ( ok && variable( line.substr( j, n - j ), value ) ) {
				out += value;
				i = paren ? n + 1 : n;
			} else
				out += line[i++];
		}
		return out;
	}

	void sendParts( const std::string& text, const char* toZUI, bool now ) {
		if ( text.size() > (size_t)kMessageTextMax ) {
			trace( "ERROR: .zui: a message text of %d characters is not sent\n", (int)text.size() );
			return;
		}
		std::vector<std::string> parts = splitMessage( text );
		for ( size_t i = 0; i < parts.size(); i++ ) {
			ZHashTable* msg = new ZHashTable( 64 );
			msg->putEncoded( parts[i].c_str() );
			if ( toZUI && i + 1 == parts.size() ) msg->putS( "toZUI", toZUI );
			if ( now )
				zMsgDispatchNow( msg );
			else
				zMsgQueue( msg );
		}
	}

	// Key "key", "val" and the like from "key=... val=..." argument texts.
	static std::string argValue( const std::string& arg, const char* key ) {
		ZHashTable t( 8 );
		t.putEncoded( arg.c_str() );
		const char* v = t.getS( key, "" );
		return v ? v : "";
	}

	void command( const std::string& word, const std::string& arg, const std::string& line, bool& endFile ) {
		const char* w = word.c_str();
		if ( !strcasecmp( w, "delete" ) ) {
			ZUI* z = ZUI::zuiFindByName( arg.c_str() );
			if ( !z ) return;
			// A widget whose block is open cannot go: the blocks would point
			// at destroyed widgets.
			for ( int i = 0; i < stackTop; i++ )
				if ( stack[i] == z || stack[i]->isMyAncestor( z ) ) {
					trace( "ERROR: .zui: '%.200s' is not deleted inside its own block\n", arg.c_str() );
					return;
				}
			if ( current && ( current == z || current->isMyAncestor( z ) ) ) current = nullptr;
			z->die();
			ZUI::zuiGarbageCollect();
		} else if ( !strcasecmp( w, "endfile" ) ) {
			endFile = true;
		} else if ( !strcasecmp( w, "sendMsg" ) ) {
			sendParts( arg, nullptr, false );
		} else if ( !strcasecmp( w, "sendMsgToThis" ) ) {
			ZUI* z = top();
			if ( !z || !z->name ) {
				trace( "ERROR: .zui: sendMsgToThis outside a named widget's block: '%.200s'\n",
				       line.c_str() );
				return;
			}
			sendParts( arg, z->name, false );
		} else if ( !strcasecmp( w, "sendMsgNow" ) ) {
			sendParts( arg, nullptr, true );
		} else if ( !strcasecmp( w, "createfont" ) ) {
			std::string name = argValue( arg, "name" ), file = argValue( arg, "file" );
			float size = (float)atof( argValue( arg, "size" ).c_str() );
			if ( name.empty() || file.empty() || !( size > 0 && size < 1000 ) ) {
				trace( "ERROR: .zui: createfont needs a name, a file and a size: '%.200s'\n", line.c_str() );
				return;
			}
			zglFontLoad( name.c_str(), file.c_str(), size, 0, 127 );
		} else if ( !strcasecmp( w, "execute" ) ) {
			if ( executeDepth >= kExecuteDepthMax ) {
				trace( "ERROR: .zui: execute nested more than %d deep: '%.200s'\n", kExecuteDepthMax,
				       arg.c_str() );
				return;
			}
			ZUI::zuiExecuteFile( arg.c_str(), args );
		} else if ( !strcasecmp( w, "palette" ) ) {
			std::string key = argValue( arg, "key" ), val = argValue( arg, "val" );
			if ( key.empty() ) return;
			ZUI::colorPaletteLookup( nullptr ); // the built-in colours first
			ZUI::colorPaletteHash.putU( key.c_str(), (unsigned int)strtoul( val.c_str(), nullptr, 0 ) );
		} else if ( !strcasecmp( w, "multiline" ) || !strcasecmp( w, "multilineIgnoreWhitespace" ) ) {
			multiline = true;
			multilineTrim = !strcasecmp( w, "multilineIgnoreWhitespace" );
			multilineKey = arg.substr( 0, kMultilineKeyMax );
			multilineText.clear();
			multilineCut = false;
		} else if ( !strcasecmp( w, "include" ) ) {
			if ( includeDepth >= kIncludeDepthMax ) {
				trace( "ERROR: .zui: include nested more than %d deep: '%.200s'\n", kIncludeDepthMax,
				       arg.c_str() );
				return;
			}
			std::string text;
			if ( !readText( arg.c_str(), text ) ) return;
			std::vector<std::string> lines = splitLines( text.c_str() );
			includeDepth++;
			run( lines );
			includeDepth--;
		}
		// "endmultiline" outside a multiline text and unknown words do nothing.
	}

	void property( std::string key, std::string value, const std::string& line ) {
		ZUI* z = top();
		if ( !z ) {
			trace( "ERROR: .zui: a property outside any block: '%.200s'\n", line.c_str() );
			return;
		}
		value = unescape( value );
		key = trimChars( trimChars( key, " \t" ), "'\"" );
		value = trimChars( trimChars( value, " \t" ), "'\"" );
		if ( key.empty() ) return;
		// The scratch object never takes a name: registered, it could be
		// selected, deleted or made a parent while it lives only as long as
		// this execution.
		if ( z == &scratch && ( key == "name" || key == "+name" ) ) return;
		if ( key[0] == '+' ) {
			std::string plain = key.substr( 1 );
			if ( plain.empty() ) return;
			z->putS( plain.c_str(), value.c_str() );
			z->putS( ( "*" + plain ).c_str(), value.c_str() );
			return;
		}
		z->putS( key.c_str(), value.c_str() );
		if ( key == "parent" && z != &scratch ) {
			ZUI* p = ZUI::zuiFindByName( value.c_str() );
			// Never below itself or its own descendants: the tree would close a loop.
			if ( p && p != z && !p->isMyAncestor( z ) ) {
				z->detachFrom();
				z->attachTo( p );
			}
		}
	}

	void object( const std::string& name, const std::string& cls, const std::string& line ) {
		ZUI* z;
		if ( cls.empty() ) {
			z = ZUI::zuiFindByName( name.c_str() );
			if ( !z ) return fail( "no widget of this name", line );
		} else {
			// The registry itself: a name with a slash reads as a path elsewhere.
			if ( !name.empty() && ZUI::zuiByNameHash.getp( name.c_str() ) )
				return fail( "a widget of this name exists", line );
			bool known = ZUI::factoryTablePtrs && ZUI::factoryTablePtrs->getp( cls.c_str(), nullptr );
			if ( !known && !ZUI::zuiErrorTrapping ) return fail( "unknown widget class", line );
			z = ZUI::factory( name.empty() ? nullptr : name.c_str(), cls.c_str() );
			if ( top() && top() != &scratch ) z->attachTo( top() );
		}
		current = z;
	}

	void groupUse( const std::string& name, const std::string& line ) {
		ZUI* z = top();
		if ( !z ) {
			trace( "ERROR: .zui: a group used outside any block: '%.200s'\n", line.c_str() );
			return;
		}
		ZHashTable* g = (ZHashTable*)groups.getp( name.c_str(), nullptr );
		if ( !g ) return;
		for ( int i = 0; i < g->size; i++ ) {
			const char* k = g->getKey( i );
			if ( !k || !strcmp( k, "name" ) ) continue;
			const char* v = g->getValS( i );
			z->ZHashTable::putS( k, v ? v : "" );
		}
		z->stylesPending = 1;
	}

	void closeBlock( const std::string& line ) {
		if ( !groupName.empty() ) {
			ZHashTable* copy = new ZHashTable( 64 );
			for ( int i = 0; i < scratch.size; i++ ) {
				const char* k = scratch.getKey( i );
				if ( !k ) continue;
				const char* v = scratch.getValS( i );
				copy->putS( k, v ? v : "" );
			}
			delete (ZHashTable*)groups.getp( groupName.c_str(), nullptr );
			groups.putP( groupName.c_str(), copy );
			groupName.clear();
		}
		if ( stackTop <= 0 ) return fail( "a closing brace with no open block", line );
		stack[--stackTop] = nullptr;
	}

	void openBlock( const std::string& line ) {
		if ( stackTop >= kStackSize - 1 ) return fail( "too many open blocks", line );
		if ( !current ) return fail( "a block with no object to open", line );
		stack[stackTop++] = current;
	}

	void multilineLine( const std::string& line ) {
		std::string word, arg;
		if ( matchCommand( line.c_str(), word, arg ) && !strcasecmp( word.c_str(), "endmultiline" ) ) {
			multiline = false;
			ZUI* z = top();
			if ( !z )
				trace( "ERROR: .zui: a multiline text outside any block is dropped\n" );
			else if ( !multilineKey.empty() )
				z->putS( multilineKey.c_str(), multilineText.c_str() );
			multilineText.clear();
			return;
		}
		std::string text = multilineTrim ? trimChars( line, " \t\r\n" ) : line;
		text = unescape( text );
		bool lineEnd = !text.empty() && ( text.back() == '\n' || text.back() == '\r' );
		if ( !lineEnd ) text += ' ';
		if ( multilineText.size() + text.size() > (size_t)kMultilineMax ) {
			if ( !multilineCut ) trace( "ERROR: .zui: multiline text '%.200s' cut\n", multilineKey.c_str() );
			multilineCut = true;
			text.resize( kMultilineMax - multilineText.size() );
		}
		multilineText += text;
	}

	void run( const std::vector<std::string>& lines ) {
		for ( const std::string& raw : lines ) {
			if ( stopped ) return;
			if ( comment ) {
				if ( startsWith( raw.c_str(), "*/" ) ) {
					comment = false;
					braces( raw );
				}
				continue;
			}
			std::string line = substitute( raw );
			if ( multiline ) {
				multilineLine( line );
				braces( line );
				continue;
			}
			const char* l = line.c_str();
			if ( startsWith( l, "/*" ) ) {
				comment = true;
				braces( line );
				continue;
			}
			if ( startsWith( l, "*/" ) || startsWith( l, "#" ) || startsWith( l, "//" ) ) {
				braces( line );
				continue;
			}
			std::string a, b;
			int g;
			if ( matchCommand( l, a, b ) ) {
				bool endFile = false;
				command( a, b, line, endFile );
				if ( endFile || stopped ) return;
			} else if ( ( g = matchGroup( l, a ) ) == 1 ) {
				groupName = a.substr( 0, kGroupNameMax );
				current = &scratch;
			} else if ( g == 2 ) {
				groupUse( a, line );
			} else if ( matchObject( l, a, b ) ) {
				object( a, b, line );
			} else if ( matchQuotedProperty( l, a, b ) || matchProperty( l, a, b ) ) {
				property( a, b, line );
			}
			braces( line );
		}
	}

	void braces( const std::string& line ) {
		if ( stopped ) return;
		if ( endsWithBrace( line, '{' ) )
			openBlock( line );
		else if ( endsWithBrace( line, '}' ) )
			closeBlock( line );
	}
};

} // namespace

void ZUI::zuiExecute( const char* text, ZHashTable* args ) {
	if ( executeDepth++ == 0 ) filesRead = 0;
	{
		ZUIExec exec;
		exec.args = args;
		exec.run( splitLines( text ) );
	}
	executeDepth--;
	layoutRequest();
}

int ZUI::zuiExecuteFile( const char* path, ZHashTable* args ) {
	std::string text;
	if ( executeDepth == 0 ) filesRead = 0;
	if ( !path || !readText( path, text ) ) {
		trace( "ERROR: failed to read .zui file '%s'\n", path ? path : "" );
		return 0;
	}
	zuiExecute( text.c_str(), args );
	return 1;
}

int zuiExecuteText( const char* text ) {
	ZUI::zuiExecute( text, nullptr );
	return 1;
}
