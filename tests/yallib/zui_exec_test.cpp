// The ".zui" description language: objects and blocks, "+" and "*" keys,
// groups with their shared scratch object, variables, comments, multiline
// texts and every command; descriptions that break the structure are
// refused without an assertion and keep what was built.
#include "zuifixture.h"

#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

ZUI_TEST_CLASSES()

using ZUIExecute = ZUITree;

namespace {

// A temporary file holding text; removed with the object.
struct TempZui {
	std::string path;
	explicit TempZui( const std::string& text ) {
		// mkstemp replaces the six X's in place, so the template must be a writable array.
		char tmpl[] = "/tmp/zuiexecXXXXXX";
		int fd = mkstemp( tmpl );
		// A constructor cannot return a failure, so EXPECT records it and the test goes on.
		EXPECT_GE( fd, 0 );
		path = tmpl;
		EXPECT_EQ( (ssize_t)text.size(), write( fd, text.data(), text.size() ) );
		close( fd );
	}
	// The file is removed when the object leaves scope, even if a check failed.
	~TempZui() { unlink( path.c_str() ); }
};

// Drains the whole queue, one message text per line, deleting each table, so that later checks
// start from an empty queue.
std::string queuedTexts() {
	std::string all;
	while ( ZHashTable* m = zMsgDequeue() ) {
		all += zuiMsgText( m ) + "\n";
		delete m;
	}
	return all;
}

} // namespace

TEST_F( ZUIExecute, ObjectsBlocksAndProperties ) {
	// Zeroing the request first lets the later check show that this execution asked for a layout.
	ZUI::zuiLayoutRequest = 0;
	ZUI::zuiExecute(
	    ":root = ZUIRecorder\n{\n\tlayout = pack\n\t:ok = ZUIRecorder\n\t{\n\t\ttext = OK\n\t}\n}\n" );
	ZUI* root = ZUI::zuiFindByName( "root" );
	ZUI* ok = ZUI::zuiFindByName( "ok" );
	ASSERT_TRUE( root && ok );
	EXPECT_EQ( root, ok->parent );
	EXPECT_EQ( ok, root->headChild );
	EXPECT_EQ( nullptr, ok->nextSibling );
	EXPECT_STREQ( "OK", ok->getS( "text" ) );
	EXPECT_STREQ( "pack", root->getS( "layout" ) );
	EXPECT_EQ( nullptr, root->parent ) << "a widget made outside any block is a root";
	EXPECT_GT( ZUI::zuiLayoutRequest, 0 ) << "every execution ends with a layout request";

	// Bound keys go to the members; a colon line selects an existing widget.
	ZUI::zuiExecute( ":ok\n{\nx = 12\nhidden = 1\n'quoted key' = 'a value'\nv = a\\sb\\tc\\\\d\\qe\n}\n" );
	EXPECT_FLOAT_EQ( 12.f, ok->x );
	EXPECT_EQ( 1, ok->hidden );
	EXPECT_STREQ( "a value", ok->getS( "quoted key" ) );
	EXPECT_STREQ( "a b\tc\\d\\qe", ok->getS( "v" ) );

	// An empty name gets a generated one; the line ending in "{" opens it.
	ZUI::zuiExecute( ":root\n{\n: = ZUIRecorder {\nk = 1\n}\n}\n" );
	// The generated name is never null.
	ASSERT_NE( nullptr, ok->nextSibling );
	EXPECT_STREQ( "1", ok->nextSibling->getS( "k" ) );
	EXPECT_NE( nullptr, ok->nextSibling->name );
}

TEST_F( ZUIExecute, PropertyFormsTrimAndSplitAtTheLastEquals ) {
	// "a==b" splits at its last '=', giving key "a=" and value "b"; blanks around both are
	// trimmed, quotes removed, and "g=" stores an empty value.
	ZUI::zuiExecute( ":w = ZUIRecorder\n{\n  a==b  \n  \"c\" = \"d\"\n  e = f\tignored\n  g=\n}\n" );
	ZUI* w = ZUI::zuiFindByName( "w" );
	ASSERT_TRUE( w );
	EXPECT_STREQ( "b", w->getS( "a=" ) );
	EXPECT_STREQ( "d", w->getS( "c" ) );
	EXPECT_STREQ( "f", w->getS( "e" ) ) << "a value ends at a tab";
	EXPECT_STREQ( "", w->getS( "g", "none" ) );
}

TEST_F( ZUIExecute, PlusKeysAreInheritedStarKeysStoredAsWritten ) {
	// A '+' key is stored both plain and with a leading '*'; a '*' key is stored only as written,
	// with the star.
	ZUI::zuiExecute( ":root = ZUIRecorder\n{\n+color = red\n*font = small\n:child = ZUIRecorder\n{\n"
	                 ":grandchild = ZUIRecorder\n}\n}\n" );
	ZUI* root = ZUI::zuiFindByName( "root" );
	ZUI* g = ZUI::zuiFindByName( "grandchild" );
	ASSERT_TRUE( root && g );
	EXPECT_STREQ( "red", root->getS( "color" ) );
	EXPECT_STREQ( "red", root->getS( "*color" ) );
	EXPECT_STREQ( "small", root->getS( "*font" ) );
	EXPECT_EQ( 0, root->ZHashTable::has( "font" ) );
	// The grandchild only sees the inherited keys after a frame has run.
	frame( 1.0 );
	EXPECT_STREQ( "red", g->getS( "color" ) );
	EXPECT_STREQ( "small", g->getS( "font" ) );
}

TEST_F( ZUIExecute, GroupsShareTheScratchObject ) {
	// big sets x, a bound key, which stays on the scratch object rather than reaching a.
	ZUI::zuiExecute( "@big =\n{\npanelColor = red\nx = 40\n}\n@small =\n{\nfont = tiny\n}\n"
	                 ":a = ZUIRecorder\n{\n@big\n}\n:b = ZUIRecorder\n{\n@small\n@undefined\n}\n" );
	ZUI* a = ZUI::zuiFindByName( "a" );
	ZUI* b = ZUI::zuiFindByName( "b" );
	ASSERT_TRUE( a && b );
	EXPECT_STREQ( "red", a->getS( "panelColor" ) );
	EXPECT_FLOAT_EQ( 0.f, a->x ) << "a bound key of a group stays with the scratch object";
	EXPECT_STREQ( "tiny", b->getS( "font" ) );
	EXPECT_STREQ( "red", b->getS( "panelColor" ) ) << "the scratch object is not emptied between groups";
	EXPECT_STREQ( "b", b->name ) << "the widget keeps its name";

	// A name given inside a group definition registers nothing: the scratch
	// object cannot be selected, deleted or made a parent.
	ZUI::zuiExecute(
	    "@named =\n{\nname = scratchName\n+name = other\n}\n:kid = ZUIRecorder\n{\nparent = scratchName\n}\n"
	    "!delete scratchName\n:scratchName\n:after = ZUIRecorder\n" );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "scratchName" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "kid" )->parent );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "after" ) ) << "selecting it stops the execution";

	// A group's "parent" is a record of the group; the scratch object stays out of the tree.
	ZUI::zuiExecute( "@moving =\n{\nparent = kid\n}\n:mover = ZUIRecorder\n{\n@moving\n}\n" );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "kid" )->headChild );
	EXPECT_STREQ( "kid", ZUI::zuiFindByName( "mover" )->getS( "parent" ) );

	// Groups live only within one execution.
	ZUI::zuiExecute( ":c = ZUIRecorder\n{\n@big\n}\n" );
	// big was defined in an earlier execution, so here it is unknown and adds nothing.
	EXPECT_EQ( 0, ZUI::zuiFindByName( "c" )->ZHashTable::has( "panelColor" ) );
}

TEST_F( ZUIExecute, Variables ) {
	ZHashTable args;
	args.putS( "name", "dlg1" );
	// loop's value holds "$loop" itself; the output shows it is put in once and never expanded
	// again.
	args.putS( "loop", "$loop$(loop)" );
	make( "dlg1" );
	// Unknown names, a lone "$" and an unclosed "$(" are all left as written.
	ZUI::zuiExecute( "!sendMsg type=A toZUI=$name\n!sendMsg type=B toZUI=$(name)\n"
	                 "!sendMsg type=C v=$unknown w=$(unknown) u=$loop z=$ y=$(\n",
	                 &args );
	std::string q = queuedTexts();
	EXPECT_NE( std::string::npos, q.find( "toZUI=dlg1 type=A" ) ) << q;
	EXPECT_NE( std::string::npos, q.find( "toZUI=dlg1 type=B" ) ) << q;
	EXPECT_NE( std::string::npos, q.find( "type=C u=$loop$(loop) v=$unknown w=$(unknown) y=$( z=$" ) ) << q;

	// this, parent and gparent name the open blocks' widgets, in any case.
	ZUI::zuiExecute( ":p = ZUIRecorder\n{\n:q = ZUIRecorder\n{\n:r = ZUIRecorder\n{\n"
	                 "me = $this\nup = $PARENT\ntop = $(gParent)\n}\n}\n}\n" );
	ZUI* r = ZUI::zuiFindByName( "r" );
	ASSERT_TRUE( r );
	EXPECT_STREQ( "r", r->getS( "me" ) );
	EXPECT_STREQ( "q", r->getS( "up" ) );
	EXPECT_STREQ( "p", r->getS( "top" ) );
}

TEST_F( ZUIExecute, Comments ) {
	ZUI::zuiExecute( ":w = ZUIRecorder\n{\n# a = 1\n  // b = 2\n/* c = 3\nd = 4\n:x = ZUIRecorder\n*/ e = 5\n"
	                 "f = 6\n}\n" );
	ZUI* w = ZUI::zuiFindByName( "w" );
	ASSERT_TRUE( w );
	for ( const char* k : { "a", "b", "c", "d", "e", "#", "//" } )
		EXPECT_EQ( 0, w->ZHashTable::has( k ) ) << k;
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "x" ) );
	EXPECT_STREQ( "6", w->getS( "f" ) );

	// Comment lines still open and close blocks; lines inside a block do not.
	ZUI::zuiExecute( ":v = ZUIRecorder\n# opens {\n/*\n}\n*/\nk = 1\n// closes }\n:u = ZUIRecorder\n" );
	EXPECT_STREQ( "1", ZUI::zuiFindByName( "v" )->getS( "k" ) );
	// The "}" on the "//" line closed v's block, so u is made at the top level.
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "u" )->parent );
}

TEST_F( ZUIExecute, Multiline ) {
	// Each multiline line is joined with one blank after it; the IgnoreWhitespace form also trims
	// each line.
	ZUI::zuiExecute( ":w = ZUIRecorder\n{\n!multiline text\none\ntwo\n!endmultiline\n"
	                 "!multilineIgnoreWhitespace trimmed\n   three  \n\tfour\\n\n!endmultiline\n"
	                 ":inner = ZUIRecorder\n{\n!multiline braces\nclosing }\n!endmultiline\nafter = 1\n}\n" );
	ZUI* w = ZUI::zuiFindByName( "w" );
	ASSERT_TRUE( w );
	// "one" and "two" each keep the blank added after them.
	EXPECT_STREQ( "one two ", w->getS( "text" ) );
	EXPECT_STREQ( "three four\n", w->getS( "trimmed" ) ) << "no blank after a line ending in a newline";
	EXPECT_STREQ( "closing } ", w->getS( "braces" ) );
	EXPECT_STREQ( "1", w->getS( "after" ) ) << "the line ending in a brace closed inner's block";
	// The brace line both closed inner's block and joined the text, so braces went to w.
	EXPECT_EQ( 0, ZUI::zuiFindByName( "inner" )->ZHashTable::has( "braces" ) );
}

TEST_F( ZUIExecute, SendCommands ) {
	// make gives a recorder named w for sendMsgToThis to address.
	ZUIRecorder* w = make( "w" );
	// sendMsg splits at ';' outside quotes; sendMsgToThis adds toZUI for the open block's widget;
	// command names match in any case; an unknown command is skipped.
	ZUI::zuiExecute( ":w\n{\n!sendMsg type=One; type=Two a='x;y'\n!sendMsgToThis type=Three\n"
	                 "!SENDMSGNOW type=Now\n!unknownCommand whatever\n}\n" );
	EXPECT_EQ( 1, deliveredWith( { "type=Now" } ) ) << "sendMsgNow is dispatched before the next line";
	std::string q = queuedTexts();
	EXPECT_NE( std::string::npos, q.find( "type=One\n" ) ) << q;
	EXPECT_NE( std::string::npos, q.find( "a=x;y type=Two\n" ) ) << q;
	EXPECT_NE( std::string::npos, q.find( "toZUI=w type=Three\n" ) ) << q;
	// The message sent now was handled at once and never stayed in the queue.
	EXPECT_EQ( std::string::npos, q.find( "Now" ) );
	(void)w;
}

TEST_F( ZUIExecute, PaletteAndParent ) {
	// Palette values may be hexadecimal or decimal; the second parent line would put a below its
	// own child b.
	ZUI::zuiExecute( "!palette key=zuiTestColour val=0x11223344\n!palette key=zuiTestDecimal val=255\n"
	                 ":a = ZUIRecorder\n:b = ZUIRecorder\n{\nparent = a\n}\n:a\n{\nparent = b\n}\n" );
	EXPECT_EQ( 0x11223344u, ZUI::colorPaletteLookup( "zuiTestColour" ) );
	EXPECT_EQ( 255u, ZUI::colorPaletteLookup( "zuiTestDecimal" ) );
	EXPECT_EQ( 0xff0000ffu, ZUI::colorPaletteLookup( "red" ) ) << "built-in colours stay";
	ZUI* a = ZUI::zuiFindByName( "a" );
	ZUI* b = ZUI::zuiFindByName( "b" );
	EXPECT_EQ( a, b->parent );
	EXPECT_EQ( nullptr, a->parent ) << "a widget never moves below its own descendant";
}

TEST_F( ZUIExecute, DeleteDestroysAtOnce ) {
	// delete destroys box and its child at once, so a new box can take the name in the same
	// execution.
	ZUI::zuiExecute(
	    ":box = ZUIRecorder\n{\n:inner = ZUIRecorder\n}\n!delete box\n:box = ZUIRecorder\n{\nnew = 1\n}\n" );
	ZUI* box = ZUI::zuiFindByName( "box" );
	ASSERT_TRUE( box );
	EXPECT_STREQ( "1", box->getS( "new" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "inner" ) );
	// Nothing is left waiting in the dead list.
	EXPECT_EQ( nullptr, ZUI::deadHead );

	// A widget whose block is open is refused; the block goes on.
	ZUI::zuiExecute( ":box\n{\n!delete box\nk = 2\n}\n" );
	// The refused delete leaves box registered, and the rest of its block still runs.
	EXPECT_EQ( box, ZUI::zuiFindByName( "box" ) );
	EXPECT_STREQ( "2", box->getS( "k" ) );
}

TEST_F( ZUIExecute, FilesIncludeExecuteAndEndfile ) {
	// endfile stops reading inner, so k3 is never set.
	TempZui inner( "k2 = inner\n@g =\n{\ngk = 1\n}\n!endfile\nk3 = never\n" );
	// other uses the group g and the argument v, to show what an execute shares.
	TempZui other( ":o = ZUIRecorder\n{\n@g\nv = $v\n}\n" );
	std::string outer = ":w = ZUIRecorder\n{\n!include " + inner.path +
	                    "\nk4 = after\n@g\n!include /nonexistent/x.zui\n}\n!execute " + other.path +
	                    "\n!endfile\n:never = ZUIRecorder\n";
	TempZui top( outer );
	ZHashTable args;
	args.putS( "v", "passed" );
	// The file returns 1 even though one of its includes names a missing file.
	EXPECT_EQ( 1, ZUI::zuiExecuteFile( top.path.c_str(), &args ) );
	ZUI* w = ZUI::zuiFindByName( "w" );
	ZUI* o = ZUI::zuiFindByName( "o" );
	ASSERT_TRUE( w && o );
	EXPECT_STREQ( "inner", w->getS( "k2" ) ) << "an include shares the open blocks";
	EXPECT_EQ( 0, w->ZHashTable::has( "k3" ) );
	EXPECT_STREQ( "after", w->getS( "k4" ) ) << "endfile returns to the including file";
	EXPECT_STREQ( "1", w->getS( "gk" ) ) << "an include shares the groups";
	EXPECT_EQ( 0, o->ZHashTable::has( "gk" ) ) << "an execute has groups of its own";
	EXPECT_STREQ( "passed", o->getS( "v" ) ) << "an execute has the same arguments";
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "never" ) );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "o" )->parent == w );

	// A missing top file returns 0.
	EXPECT_EQ( 0, ZUI::zuiExecuteFile( "/nonexistent/main.zui" ) );
}

TEST_F( ZUIExecute, SelfIncludingAndSelfExecutingFilesStop ) {
	char tmpl[] = "/tmp/zuiselfXXXXXX";
	int fd = mkstemp( tmpl );
	ASSERT_GE( fd, 0 );
	// Each level splices itself in twice: without a bound on the files read
	// this would never end.
	std::string text =
	    "!include " + std::string( tmpl ) + "\n!execute " + tmpl + "\n!palette key=zuiSelfCount val=1\n";
	// The file includes and executes itself; it must still end, with the palette entry set.
	ASSERT_EQ( (ssize_t)text.size(), write( fd, text.data(), text.size() ) );
	close( fd );
	EXPECT_EQ( 1, ZUI::zuiExecuteFile( tmpl ) );
	unlink( tmpl );
	EXPECT_EQ( 1u, ZUI::colorPaletteLookup( "zuiSelfCount" ) );
}

TEST_F( ZUIExecute, BrokenStructureIsRefusedAndKeepsWhatWasBuilt ) {
	struct Case {
		const char* text;    // a description
		const char* kept;    // a widget it made before the fault
		const char* missing; // a widget after the fault
	};
	// 25 nested open braces, a depth the interpreter refuses.
	std::string deep = ":d = ZUIRecorder\n";
	for ( int i = 0; i < 25; i++ )
		deep += "{\n";
	deep += ":deepAfter = ZUIRecorder\n";
	// In turn: a stray close brace, selecting an unknown name, a name made twice, an unknown
	// class, too many open blocks, an open brace with no widget, and a slashed name made twice.
	const Case cases[] = {
	    { "}\n:a = ZUIRecorder\n", nullptr, "a" },
	    { ":b = ZUIRecorder\n:nobody\n:b2 = ZUIRecorder\n", "b", "b2" },
	    { ":c = ZUIRecorder\n:c = ZUIRecorder\n:c2 = ZUIRecorder\n", "c", "c2" },
	    { ":e = ZUIRecorder\n:f = NoSuchClass\n:e2 = ZUIRecorder\n", "e", "e2" },
	    { deep.c_str(), "d", "deepAfter" },
	    { "{\n:g = ZUIRecorder\n", nullptr, "g" },
	    // A name holding a slash is registered as written (fuzz finding).
	    { ":r// = ZUIRecorder\n:r// = ZUIRecorder\n:r2 = ZUIRecorder\n", nullptr, "r2" },
	};
	for ( const Case& c : cases ) {
		// Each case starts from an empty registry, so names from earlier cases cannot clash.
		reset();
		ZUI::zuiExecute( c.text );
		if ( c.kept ) {
			EXPECT_NE( nullptr, ZUI::zuiFindByName( c.kept ) ) << c.text;
		}
		EXPECT_EQ( nullptr, ZUI::zuiFindByName( c.missing ) ) << c.text;
	}

	// Properties, group uses and sendMsgToThis outside a block are skipped.
	reset();
	// Outside any block these lines are skipped, yet execution goes on to make after and queues
	// nothing.
	ZUI::zuiExecute( "k = 1\n@g\n!sendMsgToThis type=X\n:after = ZUIRecorder\n" );
	EXPECT_NE( nullptr, ZUI::zuiFindByName( "after" ) );
	EXPECT_EQ( "", queuedTexts() );
}

TEST_F( ZUIExecute, UnknownClassWithErrorTrapping ) {
	// With the trap on, an unknown class still gives a widget that takes its block, and the error
	// text names the class.
	ZUI::zuiSetErrorTrap( 1 );
	ZUI::zuiExecute( ":f = NoSuchClass\n{\nk = 1\n}\n" );
	ZUI* f = ZUI::zuiFindByName( "f" );
	ASSERT_TRUE( f );
	EXPECT_STREQ( "1", f->getS( "k" ) );
	ASSERT_NE( nullptr, ZUI::zuiErrorMsg );
	EXPECT_NE( nullptr, strstr( ZUI::zuiErrorMsg, "NoSuchClass" ) );
	// The trap is turned off again so later tests see the usual handling.
	ZUI::zuiSetErrorTrap( 0 );
}

TEST_F( ZUIExecute, ExecuteFileMessageRunsTheInterpreter ) {
	TempZui f( ":fromMessage = ZUIRecorder\n" );
	// The path is quoted inside the message, and the file runs when the frame delivers it.
	zMsgQueue( "type=ZUIExecuteFile file='%s'", f.path.c_str() );
	frame( 1.0 );
	EXPECT_NE( nullptr, ZUI::zuiFindByName( "fromMessage" ) );
}
