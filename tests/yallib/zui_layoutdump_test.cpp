// The layout picture for outside watchers: boxes in window pixels from the
// top left, the part inside every ancestor, the flags, escaped texts, a
// number field's shown value, hidden subtrees left out, the drag line, the
// pointer line with the program's state, and the file written only when the
// picture changed, the texts file that keeps every text drawn.
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zui_layoutdump.h"
#include "zui_var.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

class ZUILayoutDumpTest : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		root = make<ZUI>( "root" );
		root->w = 640, root->h = 480;
	}
	// The dump's line of the widget name; empty when it is not listed.
	static std::string lineOf( const std::string& dump, const std::string& name ) {
		std::istringstream in( dump );
		for ( std::string line; std::getline( in, line ); ) {
			size_t t = line.find( '\t' );
			if ( t != std::string::npos && line.compare( t + 1, name.size() + 1, name + "\t" ) == 0 )
				return line;
		}
		return "";
	}
	static std::string readFile( const char* path ) {
		std::ifstream in( path );
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}
};

} // namespace

TEST_F( ZUILayoutDumpTest, ListsShownWidgetsWithBoxesFromTheTopLeftClippedByTheirAncestors ) {
	ZUI* panel = make<ZUI>( "panel", root );
	panel->x = 10, panel->y = 400, panel->w = 100, panel->h = 50; // top edge 480 - 450 = 30
	ZUI* label = make<ZUI>( "label", panel );
	label->x = 5, label->y = 5, label->w = 30, label->h = 10;
	label->putS( "text", "a\tb\nc\\" );
	label->putI( "selected", 1 );
	label->putI( "disabled", 1 );
	ZUI* beyond = make<ZUI>( "beyond", panel );
	beyond->x = 90, beyond->y = 40, beyond->w = 40, beyond->h = 40; // a corner inside the panel
	ZUI* outside = make<ZUI>( "outside", panel );
	outside->x = 0, outside->y = -100, outside->w = 20, outside->h = 20; // below the panel
	ZUI* hidden = make<ZUI>( "hidden", panel );
	hidden->hidden = 1;
	make<ZUI>( "underHidden", hidden );

	std::string dump = zuiLayoutDump();
	struct Case {
		const char* name;
		const char* line;
	} cases[] = {
	    { "root", "0\troot\tZUI\t0 0 640 480\t0 0 640 480\t-\t" },
	    { "panel", "1\tpanel\tZUI\t10 30 100 50\t10 30 100 50\t-\t" },
	    { "label", "2\tlabel\tZUI\t15 65 30 10\t15 65 30 10\tsd\ta\\tb\\nc\\\\" },
	    { "beyond", "2\tbeyond\tZUI\t100 0 40 40\t100 30 10 10\t-\t" },
	    { "outside", "2\toutside\tZUI\t10 160 20 20\t0 0 0 0\t-\t" },
	    { "hidden", "" },
	    { "underHidden", "" },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.line, lineOf( dump, c.name ) ) << c.name << "\n" << dump;
	EXPECT_EQ( 0u, dump.find( "0\troot\t" ) ) << "parents come before their children";
}

TEST_F( ZUILayoutDumpTest, ShowsANumberFieldsValueTheFocusAndARunningDrag ) {
	ZUIVar* field = (ZUIVar*)make<ZUI>( "field", root, "ZUIVar" );
	field->w = 80, field->h = 15;
	field->putS( "type", "double" );
	field->putD( "val", 2.5 );
	EXPECT_EQ(
	    std::string( field->getDoubleStr() ),
	    lineOf( zuiLayoutDump(), "field" ).substr( lineOf( zuiLayoutDump(), "field" ).rfind( '\t' ) + 1 ) );
	field->focus( 1 );
	EXPECT_NE( std::string::npos, lineOf( zuiLayoutDump(), "field" ).find( "\tf\t" ) );
	field->focus( 0 );

	ZUI* source = make<ZUI>( "source", root );
	ZUI::dragZuiSource = source;
	EXPECT_EQ( 0u, zuiLayoutDump().find( "#drag\tsource\t\n" ) );
	ZUI::dragZuiTarget = field;
	EXPECT_EQ( 0u, zuiLayoutDump().find( "#drag\tsource\tfield\n" ) );
	ZUI::dragZuiSource = nullptr;
	ZUI::dragZuiTarget = nullptr;
	EXPECT_EQ( std::string::npos, zuiLayoutDump().find( "#drag" ) );
}

TEST_F( ZUILayoutDumpTest, WritesTheFileOnlyWhenThePictureChanged ) {
	const char* path = "layout.txt";
	unlink( path );
	unlink( "layout.txt.texts" );
	make<ZUI>( "one", root )->w = 5;
	EXPECT_EQ( 1, zuiLayoutDumpWrite( path ) );
	std::string first = readFile( path );
	EXPECT_EQ( zuiLayoutDump(), first );
	EXPECT_EQ( 0, zuiLayoutDumpWrite( path ) ) << "unchanged";
	make<ZUI>( "two", root );
	EXPECT_EQ( 1, zuiLayoutDumpWrite( path ) );
	EXPECT_NE( first, readFile( path ) );

	// The texts file gains the changed texts only, in order.
	std::string before = readFile( "layout.txt.texts" );
	ZUI::zuiFindByName( "one" )->putS( "text", "busy... 1 s" );
	EXPECT_EQ( 1, zuiLayoutDumpWrite( path ) );
	ZUI::zuiFindByName( "one" )->putS( "text", "" );
	ZUI::zuiFindByName( "two" )->putS( "text", "done" );
	EXPECT_EQ( 1, zuiLayoutDumpWrite( path ) );
	std::string after = readFile( "layout.txt.texts" );
	ASSERT_EQ( before, after.substr( 0, before.size() ) );
	EXPECT_EQ( "one\tbusy... 1 s\none\t\ntwo\tdone\n", after.substr( before.size() ) );
	EXPECT_EQ( 0, zuiLayoutDumpWrite( "no/such/folder/layout.txt" ) );
	EXPECT_EQ( 0, zuiLayoutDumpWrite( nullptr ) );
}

// The pointer line: where a press lands, in the boxes' pixels, and whether
// work already given will still change the picture.
TEST_F( ZUILayoutDumpTest, EndsWithThePointerAndWhetherWorkIsWaiting ) {
	ZUI* button = make<ZUI>( "button", root );
	button->x = 100, button->y = 400, button->w = 60, button->h = 20; // top edge 480 - 420 = 60
	zMouseMsgX = 130, zMouseMsgY = 410;                               // the button's middle, y up
	ZUI::zuiTime = 100;
	struct Case {
		const char* what;
		const char* queue; // a message waiting, or null
		int layout;        // a layout pass due
		const char* state;
	} cases[] = {
	    { "nothing waits", nullptr, 0, "settled" },
	    { "a layout pass is due", nullptr, 1, "busy" },
	    { "a message waits", "type=Anything", 0, "busy" },
	    { "a message counted down", "type=Anything __countdown__=2", 0, "busy" },
	    { "a message a timer holds", "type=Anything __timer__=1", 0, "settled" },
	    { "a message held till later", "type=Anything __time__=150", 0, "settled" },
	};
	for ( const Case& c : cases ) {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		if ( c.queue ) zMsgQueue( "%s", c.queue );
		ZUI::zuiLayoutRequest = c.layout;
		const std::string dump = zuiLayoutDump(), line = std::string( "#pointer\t130 70\t" ) + c.state + "\n";
		ASSERT_GE( dump.size(), line.size() ) << c.what;
		EXPECT_EQ( line, dump.substr( dump.size() - line.size() ) ) << c.what;
		EXPECT_EQ( line, zuiLayoutDumpInput() ) << c.what;
	}
	ZUI::zuiLayoutRequest = 0;
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	const std::string b = lineOf( zuiLayoutDump(), "button" );
	EXPECT_EQ( 0u, b.find( "1\tbutton\tZUI\t100 60 60 20\t" ) ) << "the pointer lies inside the box: " << b;
}

// A frame that draws nothing writes the picture only when its pointer line
// changed.
TEST_F( ZUILayoutDumpTest, AFrameWithoutDrawingWritesOnlyANewPointerLine ) {
	const char* path = "layout-input.txt";
	unlink( path );
	zMouseMsgX = 5, zMouseMsgY = 5;
	EXPECT_EQ( 1, zuiLayoutDumpWrite( path ) );
	EXPECT_EQ( 0, zuiLayoutDumpWriteInput( path ) ) << "nothing changed";
	zMouseMsgX = 6;
	EXPECT_EQ( 1, zuiLayoutDumpWriteInput( path ) ) << "the pointer was taken";
	EXPECT_EQ( zuiLayoutDump(), readFile( path ) );
	zMsgQueue( "type=Anything" );
	EXPECT_EQ( 1, zuiLayoutDumpWriteInput( path ) ) << "work came";
	delete zMsgDequeue();
	EXPECT_EQ( 1, zuiLayoutDumpWriteInput( path ) ) << "work went";
	EXPECT_NE( std::string::npos, readFile( path ).find( "\tsettled\n" ) );
	EXPECT_EQ( 0, zuiLayoutDumpWriteInput( path ) );
}
