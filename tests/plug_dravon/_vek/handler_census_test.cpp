// The census of the program's message handlers: every message type the
// plugin queues from its sources or names in a ".zui" file below core/ has
// exactly one handler in the program, and no type anywhere is registered
// twice. This program links what the program links (host and plugin whole),
// so its handler table is the program's.
//
// A type is found by reading the sources as text: "type=NAME" inside a
// string literal or a ".zui" message (several messages split at ";"), a
// table given its type as `putS( "type", "NAME" )`, "type=%s" texts whose
// statement passes the names as literals, and the literals handed to a
// plugin function that puts its first parameter as the "type" of a table.
// Messages addressed to widgets (toZUI, toZUIGroup) are delivered by the
// widget tree, not by a type handler, and are not counted. New source and
// ".zui" files are read without any change here.
//
// The other way round, every handler the program registers (the toolkit's
// and the host's too) has a sender: its type is named in a ".zui" or
// configuration file below core/ or in the program's sources (host,
// libraries and plugin, messages to widgets included). The handlers kept
// without one are listed below, each with the reason.
#include "zmsg.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Types the plugin already names whose handlers belong to panels not built
// yet. Each is checked to be still named and still without a handler: the
// issue that adds the handler removes the type from this list.
const std::set<std::string> notYetHandled = {
    // ChiScape pair plots: their clicks are sent and deliberately not handled.
    "Vek_ChiScapeBoundsClick",
    "Vek_ChiScapeGridClick",
    // The escape key's cancel.
    "Vek_Escape",
};

// Handlers nothing in the program sends, each with the reason it stays
// without a widget. Each is checked to be still registered and still
// without a sender: the change that adds one removes it from this list.
const std::map<std::string, std::string> handledWithoutSender = {
    { "Vek_AutotestMultipleFitters",
      "a developer's comparison of the fitter configurations: it runs the whole automatic test once per "
      "entry of a fixed list, whose names all select the one Levenberg-Marquardt fitter, and packs the "
      "reports for upload; a user's fit is run with \"-t\" and \"-c=NAME\"" },
    { "Vek_AutotestRepeatChiscape",
      "a developer's soak of ChiScape: it runs the analysis again and again without end; a user's "
      "ChiScape runs from its panel, or once with \"-t\"" },
    { "Vek_ObsConstantEdited",
      "an observable constant's field sends Vek_ObsConstValueEdit, which marks for simulation every "
      "experiment that uses the constant (the only ones the edit changes); this one would mark the "
      "selected experiment only, whether it uses the constant or not" },
    { "Vek_RateVoltageCoefEdit",
      "registered with no effect: a rate's voltage coefficient is edited in the rate-dependency table, "
      "whose fields send Vek_RateCoefValueEdit" },
    { "Vek_chiscapeGridSampleComplete",
      "registered with no effect: a ChiScape run's grid ends with Vek_chiscapeGridComplete, which its "
      "task sends" },
    { "MouseSpoof",
      "a mouse moved and clicked by a message: for the remote-message sockets and scripted drivers, "
      "not for a widget" },
    { "ZUIBindKey",
      "the message form of the toolkit's key binding, for remote messages; the program binds its keys by "
      "the call and by the configuration's \"key_\" entries" },
    { "ZUIDumpAtMouse", "a developer's aid that shows the widget under the mouse; no user needs it" },
    { "Vek_ClearImportData2",
      "the import dialog frees the file's lines on every way out of it (Import, Cancel, a refusal's box), "
      "and a new file replaces them; a button that only frees them would leave the dialog open on a "
      "table of lines no longer held" },
};

bool identStart( char c ) {
	return isalpha( (unsigned char)c ) || c == '_';
}
bool identChar( char c ) {
	return isalnum( (unsigned char)c ) || c == '_';
}
bool isIdent( const std::string& s ) {
	if ( s.empty() || !identStart( s[0] ) ) return false;
	return std::all_of( s.begin(), s.end(), identChar );
}

// One message type found, and where.
struct Found {
	std::string type;
	std::string where; // "file:line"
};

// A string literal of a C++ source: its text (escapes kept as written) and
// where it starts and ends in the source.
struct Literal {
	std::string text;
	size_t begin, end;
	int statement; // index of the statement (text between ";" outside literals)
};

// The literals of a C++ source, comments and character literals skipped.
std::vector<Literal> literalsOf( const std::string& src ) {
	std::vector<Literal> out;
	int statement = 0;
	size_t i = 0, n = src.size();
	while ( i < n ) {
		char c = src[i];
		if ( c == '/' && i + 1 < n && src[i + 1] == '/' ) {
			while ( i < n && src[i] != '\n' )
				i++;
		} else if ( c == '/' && i + 1 < n && src[i + 1] == '*' ) {
			size_t close = src.find( "*/", i + 2 );
			i = close == std::string::npos ? n : close + 2;
		} else if ( c == '"' || c == '\'' ) {
			size_t begin = i++;
			std::string text;
			while ( i < n && src[i] != c ) {
				if ( src[i] == '\\' && i + 1 < n ) text += src[i++];
				text += src[i++];
			}
			i++;
			if ( c == '"' ) out.push_back( Literal{ text, begin, i, statement } );
		} else {
			if ( c == ';' ) statement++;
			i++;
		}
	}
	return out;
}

int lineAt( const std::string& src, size_t at ) {
	return 1 + (int)std::count( src.begin(), src.begin() + (long)std::min( at, src.size() ), '\n' );
}

// The messages of a message text (split at ";"), each as its type or "" and
// whether it is addressed to widgets. "%s" after "type=" gives the type "%s".
std::vector<std::pair<std::string, bool>> messagesOf( const std::string& text ) {
	std::vector<std::pair<std::string, bool>> out;
	std::stringstream parts( text );
	for ( std::string part; std::getline( parts, part, ';' ); ) {
		size_t at = part.find( "type=" );
		if ( at == std::string::npos || ( at > 0 && identChar( part[at - 1] ) ) ) continue;
		size_t b = at + 5, e = b;
		if ( part.compare( b, 2, "%s" ) == 0 )
			e = b + 2;
		else
			while ( e < part.size() && identChar( part[e] ) )
				e++;
		if ( e == b ) continue;
		bool toWidgets =
		    part.find( "toZUI=" ) != std::string::npos || part.find( "toZUIGroup=" ) != std::string::npos;
		out.push_back( { part.substr( b, e - b ), toWidgets } );
	}
	return out;
}

// The message types a C++ source queues or names; widgets: messages to
// widgets counted too.
std::vector<Found> typesInSource( const std::string& src, const std::string& file, bool widgets = false ) {
	std::vector<Found> out;
	std::vector<Literal> lits = literalsOf( src );
	auto add = [&]( const std::string& type, size_t at ) {
		out.push_back( Found{ type, file + ":" + std::to_string( lineAt( src, at ) ) } );
	};
	auto between = [&]( size_t a, size_t b ) { return src.substr( a, b - a ); };
	auto onlySpaceAndComma = [&]( size_t a, size_t b ) {
		std::string s = between( a, b );
		return std::count( s.begin(), s.end(), ',' ) == 1 && std::all_of( s.begin(), s.end(), []( char c ) {
			       return isspace( (unsigned char)c ) || c == ',';
		       } );
	};
	std::set<int> typeFromArguments; // statements whose text has "type=%s"
	for ( size_t k = 0; k < lits.size(); k++ ) {
		for ( auto& m : messagesOf( lits[k].text ) ) {
			if ( m.first == "%s" )
				typeFromArguments.insert( lits[k].statement );
			else if ( !m.second || widgets )
				add( m.first, lits[k].begin );
		}
		// putS( "type", "NAME" ); a value field's "type" (its C value type) is
		// a widget property, not a message.
		static const std::set<std::string> valueTypes = { "int", "short", "float", "double" };
		if ( lits[k].text == "type" && k + 1 < lits.size() && lits[k].begin >= 6 &&
		     src.compare( lits[k].begin - 6, 6, "putS( " ) == 0 &&
		     onlySpaceAndComma( lits[k].end, lits[k + 1].begin ) && isIdent( lits[k + 1].text ) &&
		     !valueTypes.count( lits[k + 1].text ) )
			add( lits[k + 1].text, lits[k + 1].begin );
	}
	for ( const Literal& l : lits )
		if ( typeFromArguments.count( l.statement ) && isIdent( l.text ) ) add( l.text, l.begin );
	return out;
}

// Plugin functions that put their first parameter as a table's "type":
// their names, read from `putS( "type", PARAM )` in a body whose function
// takes `const char* PARAM` first.
std::set<std::string> typeTakingFunctions( const std::string& src ) {
	std::set<std::string> out;
	for ( size_t at = src.find( "putS( \"type\", " ); at != std::string::npos;
	      at = src.find( "putS( \"type\", ", at + 1 ) ) {
		size_t b = at + strlen( "putS( \"type\", " ), e = b;
		while ( e < src.size() && identChar( src[e] ) )
			e++;
		std::string param = src.substr( b, e - b );
		if ( !isIdent( param ) ) continue;
		std::string signature = "( const char* " + param;
		size_t sig = src.rfind( signature, at );
		if ( sig == std::string::npos ) continue;
		size_t nameEnd = sig;
		while ( nameEnd > 0 && src[nameEnd - 1] == ' ' )
			nameEnd--;
		size_t nameBegin = nameEnd;
		while ( nameBegin > 0 && identChar( src[nameBegin - 1] ) )
			nameBegin--;
		if ( nameBegin < nameEnd ) out.insert( src.substr( nameBegin, nameEnd - nameBegin ) );
	}
	return out;
}

// The literals handed first to those functions.
std::vector<Found> typesPassedTo( const std::set<std::string>& functions, const std::string& src,
                                  const std::string& file ) {
	std::vector<Found> out;
	for ( const std::string& f : functions ) {
		std::string call = f + "( \"";
		for ( size_t at = src.find( call ); at != std::string::npos; at = src.find( call, at + 1 ) ) {
			if ( at > 0 && identChar( src[at - 1] ) ) continue;
			size_t b = at + call.size(), e = src.find( '"', b );
			std::string type = src.substr( b, e - b );
			if ( isIdent( type ) )
				out.push_back( Found{ type, file + ":" + std::to_string( lineAt( src, at ) ) } );
		}
	}
	return out;
}

// The message types a ".zui" (or configuration) file names: every
// "type=NAME" of a value, lines starting with "//" skipped; widgets:
// messages to widgets counted too.
std::vector<Found> typesInZui( const std::string& text, const std::string& file, bool widgets = false ) {
	std::vector<Found> out;
	std::stringstream lines( text );
	int line = 0;
	for ( std::string l; std::getline( lines, l ); ) {
		line++;
		size_t first = l.find_first_not_of( " \t" );
		if ( first == std::string::npos || l.compare( first, 2, "//" ) == 0 ) continue;
		size_t eq = l.find( '=' );
		if ( eq == std::string::npos ) continue;
		for ( auto& m : messagesOf( l.substr( eq + 1 ) ) )
			if ( ( !m.second || widgets ) && m.first != "%s" )
				out.push_back( Found{ m.first, file + ":" + std::to_string( line ) } );
	}
	return out;
}

std::string readFile( const fs::path& p ) {
	std::ifstream in( p, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Every type the plugin names, with the places that name it.
std::map<std::string, std::vector<std::string>> census() {
	std::map<std::string, std::vector<std::string>> named;
	auto note = [&]( const std::vector<Found>& found ) {
		for ( const Found& f : found )
			named[f.type].push_back( f.where );
	};
	std::vector<std::pair<std::string, std::string>> sources; // relative name, text
	fs::path plugin =
	    fs::path( VEK_CORE_DIR ) / ".." / "plug_dravon" / "_vek"; // core/ lies in the tree's root
	for ( const auto& entry : fs::directory_iterator( plugin ) ) {
		std::string ext = entry.path().extension().string();
		if ( ext == ".cpp" || ext == ".h" )
			sources.push_back(
			    { "plug_dravon/_vek/" + entry.path().filename().string(), readFile( entry.path() ) } );
	}
	std::set<std::string> helpers;
	for ( auto& s : sources ) {
		note( typesInSource( s.second, s.first ) );
		std::set<std::string> h = typeTakingFunctions( s.second );
		helpers.insert( h.begin(), h.end() );
	}
	for ( auto& s : sources )
		note( typesPassedTo( helpers, s.second, s.first ) );
	for ( const auto& entry : fs::recursive_directory_iterator( VEK_CORE_DIR ) ) {
		if ( entry.path().extension() != ".zui" ) continue;
		note( typesInZui( readFile( entry.path() ),
		                  "core/" + fs::relative( entry.path(), VEK_CORE_DIR ).string() ) );
	}
	return named;
}

// Every type the program sends: the plugin's census, and the types named
// by the host's, the libraries' and the plugins' sources (also through
// their functions that take a type) and by every ".zui" and configuration
// file below core/, messages to widgets included. A type composed as
// "type=NAME%s" is NAME followed by any word literal of the same source.
std::set<std::string> sent() {
	std::set<std::string> out;
	for ( auto& [type, where] : census() )
		out.insert( type );
	fs::path root = fs::path( VEK_CORE_DIR ) / "..";
	std::vector<std::pair<std::string, std::string>> sources;
	for ( const char* dir : { "vorpcore", "yallib", "platform", "plug_dravon" } )
		for ( const auto& entry : fs::recursive_directory_iterator( root / dir ) ) {
			std::string ext = entry.path().extension().string();
			if ( ext == ".cpp" || ext == ".h" )
				sources.push_back( { entry.path().string(), readFile( entry.path() ) } );
		}
	std::set<std::string> helpers;
	const std::regex composed( "type=([A-Za-z_][A-Za-z0-9_]*)%s" );
	for ( auto& [file, text] : sources ) {
		for ( const Found& f : typesInSource( text, file, true ) )
			out.insert( f.type );
		std::set<std::string> h = typeTakingFunctions( text );
		helpers.insert( h.begin(), h.end() );
		std::vector<Literal> words;
		for ( const Literal& l : literalsOf( text ) )
			if ( isIdent( l.text ) ) words.push_back( l );
		for ( std::sregex_iterator m( text.begin(), text.end(), composed ), end; m != end; ++m )
			for ( const Literal& w : words )
				out.insert( ( *m )[1].str() + w.text );
	}
	for ( auto& [file, text] : sources )
		for ( const Found& f : typesPassedTo( helpers, text, file ) )
			out.insert( f.type );
	for ( const auto& entry : fs::recursive_directory_iterator( VEK_CORE_DIR ) ) {
		std::string ext = entry.path().extension().string();
		if ( ext != ".zui" && ext != ".cfg" ) continue;
		for ( const Found& f : typesInZui( readFile( entry.path() ), entry.path().string(), true ) )
			out.insert( f.type );
	}
	return out;
}

// The types the program registers a handler for ("default", the handler of
// every other type, is none).
std::vector<std::string> registered() {
	std::vector<std::string> out;
	for ( int i = 0; zMsgDispatchInstructions && i < zMsgDispatchInstructions->size; i++ )
		if ( const char* type = zMsgDispatchInstructions->getKey( i ) )
			if ( strcmp( type, "default" ) ) out.push_back( type );
	return out;
}

std::string places( const std::vector<std::string>& where ) {
	std::string s;
	for ( const std::string& w : where )
		s += ( s.empty() ? "" : ", " ) + w;
	return s;
}

// ---------------------------------------------------------------- the reader

TEST( HandlerCensusReader, FindsTypesTheWaysThePluginNamesThem ) {
	struct Case {
		const char* source;
		std::vector<std::string> types; // in the order found
	} cases[] = {
	    { "zMsgQueue( \"type=Vek_A x=1\" );", { "Vek_A" } },
	    { "zMsgQueue( \"type=Vek_A; type=Vek_B display=0\" );", { "Vek_A", "Vek_B" } },
	    { "zMsgQueue( \"type=ZUISet toZUI=panel\" );", {} },
	    { "zMsgQueue( \"type=ZUISet toZUIGroup=g; type=Vek_C\" );", { "Vek_C" } },
	    { "msg->putS( \"type\", \"Vek_D\" );", { "Vek_D" } },
	    { "msg->putS( \"type\", name );", {} },
	    { "zMsgQueue( \"type=%s exp=%d\", on ? \"Vek_E\" : \"Vek_F\", 3 ); x( \"Vek_G\" );",
	      { "Vek_E", "Vek_F" } },
	    { "// zMsgQueue( \"type=Vek_H\" );\n/* \"type=Vek_I\" */ c = ';';", {} },
	    { "printf( \"subtype=Vek_J\" );", {} },
	    { "if ( msg->isS( \"type\", \"KeyDown\" ) ) {}", {} },
	    { "var->putS( \"type\", \"double\" );", {} },
	};
	for ( const Case& c : cases ) {
		std::vector<std::string> got;
		for ( const Found& f : typesInSource( c.source, "f" ) )
			got.push_back( f.type );
		EXPECT_EQ( c.types, got ) << c.source;
	}
}

TEST( HandlerCensusReader, FindsTypesPassedToATypeTakingFunction ) {
	std::string src = "void queueWithName( const char* type, const char* key ) {\n"
	                  "\tmsg->putS( \"type\", type );\n}\n"
	                  "void f() {\n\tqueueWithName( \"Vek_K\", \"param\" );\n\tother( \"Vek_L\" );\n}\n";
	std::set<std::string> helpers = typeTakingFunctions( src );
	EXPECT_EQ( std::set<std::string>{ "queueWithName" }, helpers );
	std::vector<Found> found = typesPassedTo( helpers, src, "f.cpp" );
	ASSERT_EQ( 1u, found.size() );
	EXPECT_EQ( "Vek_K", found[0].type );
	EXPECT_EQ( "f.cpp:5", found[0].where );
}

TEST( HandlerCensusReader, FindsTypesInZuiMessages ) {
	std::string zui = "// sendMsg = type=Vek_Commented\n"
	                  ":button = ZUIButton\n{\n"
	                  "\tsendMsg = type=Vek_Go which=1; type=ZUISet key=hidden val=1 toZUI=$this\n"
	                  "\tsendMsgOnChange = type=Vek_Changed\n}\n";
	std::vector<Found> found = typesInZui( zui, "core/x.zui" );
	ASSERT_EQ( 2u, found.size() );
	EXPECT_EQ( "Vek_Go", found[0].type );
	EXPECT_EQ( "core/x.zui:4", found[0].where );
	EXPECT_EQ( "Vek_Changed", found[1].type );
}

// ---------------------------------------------------------------- the census

TEST( HandlerCensus, EveryTypeThePluginNamesHasExactlyOneHandler ) {
	std::map<std::string, std::vector<std::string>> named = census();
	// The reader found the plugin's messages at all: a box and a fit result.
	ASSERT_TRUE( named.count( "Vek_MessageBox" ) );
	ASSERT_TRUE( named.count( "Vek_DataFitComplete" ) );
	for ( auto& [type, where] : named ) {
		if ( notYetHandled.count( type ) ) continue;
		// The toolkit's own messages ("ZUISet", "ZUIShow", "ZUILayout" ...) are
		// delivered along the widget tree, not by a type handler.
		if ( type.compare( 0, 3, "ZUI" ) == 0 && !zMsgHandlerOf( type.c_str() ) ) continue;
		EXPECT_TRUE( zMsgHandlerOf( type.c_str() ) != nullptr )
		    << "no handler for \"" << type << "\" (named at " << places( where ) << ")";
		EXPECT_LE( zMsgRegistrations( type.c_str() ), 1 )
		    << "\"" << type << "\" registered " << zMsgRegistrations( type.c_str() ) << " times";
	}
}

TEST( HandlerCensus, TypesNotYetHandledAreStillNamedAndStillWithoutHandler ) {
	std::map<std::string, std::vector<std::string>> named = census();
	for ( const std::string& type : notYetHandled ) {
		EXPECT_TRUE( named.count( type ) ) << "\"" << type << "\" is no longer named: drop it from the list";
		EXPECT_EQ( nullptr, zMsgHandlerOf( type.c_str() ) )
		    << "\"" << type << "\" has a handler now: drop it from the list";
	}
}

TEST( HandlerCensus, NoTypeOfTheProgramIsRegisteredTwice ) {
	ASSERT_TRUE( zMsgDispatchInstructions );
	int types = 0;
	for ( int i = 0; i < zMsgDispatchInstructions->size; i++ ) {
		const char* type = zMsgDispatchInstructions->getKey( i );
		if ( !type ) continue;
		types++;
		EXPECT_EQ( 1, zMsgRegistrations( type ) ) << "\"" << type << "\"";
	}
	// The toolkit's, the host's and the plugin's handlers are all there.
	for ( const char* type :
	      { "SetVar", "zuiDialogOpen", "QuitApp", "PluginChange", "Vek_SetProjectOption" } )
		EXPECT_TRUE( zMsgHandlerOf( type ) ) << type;
	EXPECT_GT( types, 20 );
}

TEST( HandlerCensus, EveryHandlerOfTheProgramHasASender ) {
	std::set<std::string> senders = sent();
	// The reader found senders of the host's and the toolkit's messages too,
	// and the composed ones.
	ASSERT_TRUE( senders.count( "QuitApp" ) );
	ASSERT_TRUE( senders.count( "PluginChange" ) );
	ASSERT_TRUE( senders.count( "zuiDialogOpen" ) );
	ASSERT_TRUE( senders.count( "Vek_InitialConcSeriesEditpH" ) );
	std::vector<std::string> types = registered();
	ASSERT_GT( types.size(), 20u );
	for ( const std::string& type : types ) {
		if ( handledWithoutSender.count( type ) ) continue;
		EXPECT_TRUE( senders.count( type ) ) << "nothing sends \"" << type << "\", which has a handler";
	}
}

TEST( HandlerCensus, HandlersKeptWithoutASenderAreStillHandledAndStillUnsent ) {
	std::set<std::string> senders = sent();
	for ( auto& [type, why] : handledWithoutSender ) {
		EXPECT_TRUE( zMsgHandlerOf( type.c_str() ) ) << "\"" << type << "\" has no handler now: drop it";
		EXPECT_FALSE( senders.count( type ) ) << "\"" << type << "\" has a sender now: drop it from the list";
		EXPECT_FALSE( why.empty() ) << type;
	}
}

} // namespace
