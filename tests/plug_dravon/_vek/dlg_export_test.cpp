// The export dialog on the host's templates ("core/main.zui") and the
// plugin's export dialogs ("core/_vek/dlg_export.zui"), through real
// dispatch: the key schemes per export type and experiment; opening fills
// from the project, then the program's options, then the defaults, and
// reset takes the defaults alone; dialogs declaring only some options read
// and write only those; the computed defaults against their formulas; the
// proposed file name; the option file in "Text & cfg files"; a label
// holding quotes, ";type=QuitApp;" and a line feed restored unchanged and a
// path holding them handed over unchanged, with nothing else queued.
#include "figurecheck.h"
#include "queuedmessages.h"
#include "wholeexport.h"
#include "zuifixture.h"

#include "_vek.h"
#include "dlg_export.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "simsystem.h"
#include "vek_exportname.h"
#include "vek_globals.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "zconfig.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Reads the whole file in binary mode, so option files are compared byte for byte with no
// line-ending translation; a file that cannot be opened gives an empty string, which makes the
// comparisons fail instead of throwing.
std::string readFile( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The ten option names, in the order the written option files list them; SetUp clears each of them
// for the four export types, together with their "_default" and "_computed" variants.
const char* const kOptionKeys[] = { "fontserif",  "font_size", "linewidth", "line_brightness", "marker_size",
                                    "data_lines", "time_max",  "x_label",   "y_label",         "z_label" };

// Loads the host's main.zui and then the plugin's export dialogs into one widget tree, and gives
// each test a fresh temporary folder for the files it writes.
class ExportDialog : public ZUITree {
  public:
	// The host's "root" widget; the "vekZUI" panel is made under it before the plugin's dialog
	// file is executed.
	ZUI* root = nullptr;
	// A folder made by mkdtemp under the working directory; chosen export paths, option files and
	// the figure probe's output all go inside it.
	std::string dir;

	// Every global the tests read is reset before the .zui files run, so a value left in the
	// program's or the project's options by an earlier test cannot fill a dialog. Putting a null
	// value removes a key, as the later checks with has() rely on.
	void SetUp() override {
		ZUITree::SetUp();
		zMsgMutex = queueLockHook;
		kSystem.clear();
		experimentSelected = -1;
		projectOptions.clear();
		for ( const char* type : { "exportSim", "exportData2", "exportData3", "exportWavelen" } )
			for ( const char* o : kOptionKeys ) {
				options.putS( ( std::string( type ) + "_" + o ).c_str(), nullptr );
				options.putS( ( std::string( type ) + "_" + o + "_default" ).c_str(), nullptr );
				options.putS( ( std::string( type ) + "_" + o + "_computed" ).c_str(), nullptr );
			}
		// The host templates must be in place before the plugin's dialogs are loaded.
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/main.zui" ).c_str() ) );
		root = ZUI::zuiFindByName( "root" );
		ASSERT_TRUE( root );
		make<ZUI>( "vekZUI", root, "ZUIPanel" );
		ASSERT_EQ( 1,
		           ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/_vek/dlg_export.zui" ).c_str() ) );
		// mkdtemp rewrites the trailing "XXXXXX" in place, so the pattern is copied into a
		// writable, zero-terminated buffer; the created name is then read back from that buffer.
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/dialogXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		// Drops whatever loading the .zui files queued, so each test counts only the messages its
		// own steps queue.
		drain();
	}
	// The queue is drained while the mutex hook is still set, and kSystem is cleared before the
	// tree goes away.
	void TearDown() override {
		drain();
		kSystem.clear();
		experimentSelected = -1;
		projectOptions.clear();
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}
	// A dequeued message belongs to the caller, so each one is deleted here.
	static void drain() {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}
	// Dialog widgets are found as "dialog/option", e.g. "exportData2Dialog/linewidth". A null
	// result means that dialog does not declare the option; the shipped-options test counts
	// declarations this way.
	static ZUI* widget( const char* dialog, const char* option ) {
		return ZUI::zuiFindByName( ( std::string( dialog ) + "/" + option ).c_str() );
	}
	// Each value is set with putS rather than parsed from encoded message text, so quotes,
	// semicolons and line feeds in a value stay part of that value. zMsgDispatchNow runs the
	// handler at once, so its effects can be checked on return; the message is not deleted here.
	static void send( std::vector<std::pair<const char*, std::string>> keys ) {
		ZHashTable* m = new ZHashTable( 16 );
		for ( auto& k : keys )
			m->putS( k.first, k.second.c_str() );
		zMsgDispatchNow( m );
	}
	// The title, path key and suffix are fixed. The Open/Reset test shows them copied into the
	// export button's message, with an empty fileExt.
	static void openDialog( const char* dlg, const char* type, const char* handler = "Vek_ExportSim" ) {
		send( { { "type", "Vek_ExportDialog" },
		        { "dlgName", dlg },
		        { "expType", type },
		        { "exportHandler", handler },
		        { "dlgTitle", "Export Things" },
		        { "pathKey", "Vek_outputSimPath" },
		        { "fileSuf", "-sim" } } );
	}
	// Gives "" when the widget holds no text.
	static std::string text( ZUI* z ) { return kineticTableText( *z, "text", "" ); }
	// The export dialogs' defaults of the shipped options, into the program's options.
	static void loadShippedDefaults( ZHashTable& shipped ) {
		// Only the "_default" keys of the four types that options.cfg actually holds are copied
		// into options. Keys it lacks stay absent, because SetUp removed them.
		ASSERT_EQ( 1, zConfigLoadFile( VEK_CORE_DIR "/options.cfg", shipped ) );
		for ( const char* type : { "exportSim", "exportData2", "exportData3", "exportWavelen" } )
			for ( const char* o : kOptionKeys ) {
				std::string key = std::string( type ) + "_" + o + "_default";
				if ( shipped.has( key.c_str() ) )
					options.putS( key.c_str(), kineticTableText( shipped, key.c_str(), "" ).c_str() );
			}
	}
	// A = 1 titrated with B from 0.1 to 10 uM in 10 points (A + B = C, Kd
	// 0.5, C observed), in kSystem and selected.
	void selectTitration() {
		// The reaction gives rate 0 forward and rate 1 back; 5e3 / 1e4 sets the Kd of 0.5.
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A + B = C" ) );
		KineticExperiment* m = kSystem.newExperiment();
		m->properties.putI( "isEquilibrium", 1 );
		m->properties.putS( "name", "Experiment 1" );
		m->properties.putD( "eqStart", 0.1 );
		m->properties.putD( "eqEnd", 10.0 );
		m->properties.putI( "eqSteps", 10 );
		m->observableInstructions.add( strdup( "C" ) );
		m->properties.putI( "obs0-plot", 1 );
		// B is the series reagent, so member 1 is the titrating member read below.
		ASSERT_TRUE( kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( "B" ), 0, 0 ) );
		kSystem.allocParameterInfo( nullptr );
		// Every initial condition starts at zero, so only A = 1 in the titrating member is set
		// below.
		for ( int i = 0; i < kSystem.paramInfo.count; i++ )
			if ( kSystem.paramInfo.items[i].type == PI_INIT_COND ) kSystem.paramInfo.items[i].value = 0.0;
		kSystem.paramSetReactionRate( 0, 1e4 );
		kSystem.paramSetReactionRate( 1, 5e3 );
		int count = 0;
		// Index 1 is the series member; its three initial conditions are those of A, B and C,
		// indexed by reagent.
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 1, 0 ); // the titrating member
		ASSERT_TRUE( ic && count == 3 );
		ic[kSystem.reagentFindByName( "A" )].value = 1.0;
		{
			// compile runs while simulationLock is held.
			PMutexLock guard( kSystem.simulationLock );
			kSystem.compile();
		}
		experimentSelected = 0;
	}
	// A one-experiment system in kSystem with its data: n points of A.
	void selectExperimentWithData( int n ) {
		// A = B, rate 1 forward and rate 0 back (set below), with A starting at 1 and B at 0, over
		// 4 s.
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		KineticExperiment* e = kSystem.newExperiment();
		e->mixsteps[0].duration = 4.0;
		e->observableInstructions.add( strdup( "A" ) );
		e->properties.putI( "obs0-plot", 1 );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 );
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
		ASSERT_TRUE( ic && count == 2 );
		ic[kSystem.reagentFindByName( "A" )].value = 1.0;
		ic[kSystem.reagentFindByName( "B" )].value = 0.0;
		kSystem.paramSetReactionRate( 1, 0.0 );
		// A slot is reserved with null and then filled with the trace; ownsMeasured lets the
		// experiment own that trace.
		e->measured.add( nullptr );
		KineticTrace* t = new KineticTrace( 1, n + 1 );
		for ( int k = 0; k < n; k++ ) {
			// n points evenly spaced over 0 .. 4, alternating 0.01 below and above exp(-x), each
			// with sigma 0.01. n must be at least 2, or the step divides by zero.
			double x = 4.0 * k / ( n - 1 ), v = exp( -x ) + ( k % 2 ? 0.01 : -0.01 ), s = 0.01;
			t->add( x, &v, nullptr, &s );
		}
		e->measured.items[0] = t;
		e->ownsMeasured = 1;
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.compile();
		}
		experimentSelected = 0;
	}
};

// ---------------------------------------------------------------- keys

TEST_F( ExportDialog, KeySchemesPerTypeAndExperiment ) {
	// Index 2 of the option table is the line width, matching kOptionKeys[2].
	const ExportDialogOption& width = gExportDialogOptions[2];
	EXPECT_STREQ( "linewidth", width.name );
	struct Case {
		const char* type;
		int selected; // the selected experiment's id, or -1 for none
		const char* key;
	} cases[] = {
	    { "exportSim", 7, "exp7_exportSim_linewidth" },
	    { "exportSim", -1, "exportSim_linewidth" },
	    { "exportData2", 7, "exportData2_linewidth" },
	    { "exportWavelen", -1, "exportWavelen_linewidth" },
	};
	for ( const Case& c : cases ) {
		kSystem.clear();
		experimentSelected = -1;
		// The experiment's id, 7, is set apart from its index 0, so the key is shown to carry the
		// id rather than the selected index.
		if ( c.selected >= 0 ) {
			KineticExperiment* e = kSystem.newExperiment();
			e->id = c.selected;
			experimentSelected = 0;
		}
		// Only the simulation export with a selected experiment gets the "exp<id>_" prefix; the
		// default's name never carries it.
		EXPECT_EQ( c.key, getOptionName( width, c.type ) ) << c.type;
		EXPECT_EQ( std::string( c.type ) + "_linewidth_default", getDefaultOptionName( width, c.type ) );
	}
	// The table's kinds, in order.
	std::string kinds;
	for ( const ExportDialogOption& o : gExportDialogOptions )
		kinds += std::string( o.type, 2 ) + " ";
	EXPECT_EQ( "ir iv dv dv dv ir dv st st st ", kinds );
}

// ---------------------------------------------------------------- filling and reset

TEST_F( ExportDialog, OpeningTakesProjectThenOptionsThenDefaultsAndResetTakesDefaults ) {
	// Each option is placed at a different layer. The font size exists only as a default (shown as
	// 9). The line width has both a program value 2.5 and a default 1.25, and 2.5 wins. The x
	// label is "Seconds" in the project over "Time (s)" as the default.
	options.putS( "exportData2_font_size_default", "9" );
	options.putS( "exportData2_linewidth_default", "1.25" );
	options.putS( "exportData2_linewidth", "2.5" ); // the program's value
	options.putS( "exportData2_fontserif_default", "1" );
	options.putS( "exportData2_x_label_default", "Time (s)" );
	projectOptions.putS( "exportData2_x_label", "Seconds" ); // the project's value
	options.putS( "exportData2_y_label_default", "Signal" );
	options.putS( "exportData2_marker_size_default", "3" );
	options.putS( "exportData2_data_lines_default", "1" );
	openDialog( "exportData2Dialog", "exportData2" );
	ZUI* dlg = ZUI::zuiFindByName( "exportData2Dialog" );
	ASSERT_TRUE( dlg );
	EXPECT_EQ( 0, dlg->getI( "hidden", 1 ) );
	EXPECT_EQ( "Export Things", text( widget( "exportData2Dialog", "dialogTitle" ) ) );
	EXPECT_EQ( 9, widget( "exportData2Dialog", "font_size" )->getI( "val", 0 ) );
	EXPECT_DOUBLE_EQ( 2.5, widget( "exportData2Dialog", "linewidth" )->getD( "val", 0 ) );
	EXPECT_EQ( 1, getRadioValFromUI( widget( "exportData2Dialog", "fontserif" ) ) );
	EXPECT_EQ( 1, getRadioValFromUI( widget( "exportData2Dialog", "data_lines" ) ) );
	EXPECT_EQ( "Seconds", text( widget( "exportData2Dialog", "x_label" ) ) );
	EXPECT_EQ( "Signal", text( widget( "exportData2Dialog", "y_label" ) ) );
	// The buttons are wired for this dialog.
	EXPECT_EQ( std::string( "type=Vek_ExportChooseFile dlgName=exportData2Dialog expType=exportData2 "
	                        "exportHandler=Vek_ExportSim pathKey=Vek_outputSimPath fileSuf=-sim fileExt=" ),
	           widget( "exportData2Dialog", "exportButton" )->getS( "sendMsg", "" ) );
	EXPECT_EQ( std::string( "type=Vek_ExportDialogReset dlgName=exportData2Dialog expType=exportData2" ),
	           widget( "exportData2Dialog", "resetButton" )->getS( "sendMsg", "" ) );
	// Edits, then reset: the defaults, whatever the project holds.
	widget( "exportData2Dialog", "font_size" )->putI( "val", 30 );
	send( { { "type", "Vek_ExportDialogReset" },
	        { "dlgName", "exportData2Dialog" },
	        { "expType", "exportData2" } } );
	EXPECT_EQ( 9, widget( "exportData2Dialog", "font_size" )->getI( "val", 0 ) );
	EXPECT_DOUBLE_EQ( 1.25, widget( "exportData2Dialog", "linewidth" )->getD( "val", 0 ) );
	EXPECT_EQ( "Time (s)", text( widget( "exportData2Dialog", "x_label" ) ) );
	EXPECT_EQ( 0u, countOf( "ZUITextEditor_SetText" ) ); // labels never travel as message text
}

// No layer holds a line width (SetUp removed it), so opening leaves the 0.5 put into the widget
// beforehand. A font size of 99 is taken as a value, not as a marker for "unset".
TEST_F( ExportDialog, AMissingValueLeavesTheWidgetAndAStoredNinetyNineShowsAsItIs ) {
	options.putS( "exportData3_font_size_default", "99" );
	widget( "exportData3Dialog", "linewidth" )->putD( "val", 0.5 );
	openDialog( "exportData3Dialog", "exportData3" );
	EXPECT_EQ( 99, widget( "exportData3Dialog", "font_size" )->getI( "val", 0 ) );
	EXPECT_DOUBLE_EQ( 0.5, widget( "exportData3Dialog", "linewidth" )->getD( "val", 0 ) );
}

TEST_F( ExportDialog, TheShippedOptionsHoldADefaultForEveryDeclaredOption ) {
	ZHashTable shipped( 64 );
	ASSERT_EQ( 1, zConfigLoadFile( VEK_CORE_DIR "/options.cfg", shipped ) );
	struct Dialog {
		const char* name;
		const char* type;
		int options; // widgets it declares
	} dialogs[] = { { "exportDialog", "exportSim", 9 },
	                { "exportData2Dialog", "exportData2", 7 },
	                { "exportData3Dialog", "exportData3", 6 },
	                { "exportWavelenDialog", "exportWavelen", 6 } };
	for ( const Dialog& d : dialogs ) {
		int declared = 0;
		for ( const ExportDialogOption& o : gExportDialogOptions ) {
			// Options a dialog lacks are skipped, so only declared ones must have a shipped
			// default; the counts 9, 7, 6 and 6 catch a widget added or lost.
			if ( !widget( d.name, o.name ) ) continue;
			declared++;
			EXPECT_TRUE( shipped.has( getDefaultOptionName( o, d.type ).c_str() ) )
			    << d.type << " " << o.name;
		}
		EXPECT_EQ( d.options, declared ) << d.name;
		for ( const char* w : { "dialogTitle", "exportButton", "resetButton" } )
			EXPECT_TRUE( widget( d.name, w ) ) << d.name << " " << w;
	}
	EXPECT_EQ( "Time (s)", kineticTableText( shipped, "exportSim_x_label_default", "" ) );
}

// ---------------------------------------------------------------- computed defaults

TEST_F( ExportDialog, ComputedDefaultsFollowTheirFormulas ) {
	struct Marker {
		int count;
		double size;
	} markers[] = { { 0, 4 },    { 19, 4 },   { 20, 3 }, { 49, 3 },
	                { 50, 2.5 }, { 98, 2.5 }, { 99, 2 }, { 5000, 2 } };
	for ( const Marker& m : markers )
		EXPECT_DOUBLE_EQ( m.size, getMarkerSizeForDataCount( m.count ) ) << m.count;
	struct Width {
		double sigma, deltaY, width;
	} widths[] = {
	    { 0, 1, 0.75 },                          // no noise
	    { 0.01, 1, 0.01 * 152.40793201133144 },  // in range
	    { 0.01, 2, 0.005 * 152.40793201133144 }, // in range
	    { 1, 1, 2.0 },                           // clamped above
	    { 1e-4, 1, 0.25 },                       // clamped below
	    { 0.01, 0, 0.75 },                       // a flat experiment
	};
	for ( const Width& w : widths )
		EXPECT_NEAR( w.width, getLinewidthForSimExport( w.sigma, w.deltaY ), 1e-12 )
		    << w.sigma << " " << w.deltaY;
}

TEST_F( ExportDialog, SixtyPointsGiveMarkerSizeTwoAndAHalf ) {
	// 60 points fall in the 50 .. 98 band, so the computed marker size is 2.5.
	selectExperimentWithData( 60 );
	double sigma = 0, deltaY = 0;
	int count = 0;
	getDataStatsForExportSimulation( sigma, deltaY, count );
	EXPECT_EQ( 60, count );
	EXPECT_DOUBLE_EQ( 0.01, sigma ); // the data's own sigma
	EXPECT_NEAR( 1 - exp( -4.0 ), deltaY, 1e-3 );
	setDefaultComputedValuesForExportSim();
	EXPECT_DOUBLE_EQ( 2.5, options.getD( "exportSim_marker_size_computed", 0 ) );
	EXPECT_NEAR( 0.01 / deltaY * 152.40793201133144, options.getD( "exportSim_linewidth_computed", 0 ),
	             1e-9 );
	EXPECT_FALSE( options.has( "exportSim_marker_size_default" ) ) << "never over the configured default";
	// Without a configured default, opening the simulation dialog shows them.
	openDialog( "exportDialog", "exportSim" );
	EXPECT_DOUBLE_EQ( 2.5, widget( "exportDialog", "marker_size" )->getD( "val", 0 ) );
}

// Every export dialog opens a fresh project with the line width and marker
// size the shipped options name, and its Reset goes back to them: the
// simulation export's figures computed from its data (1.5 and 4 for these
// ten points) stand in only where the options name none.
TEST_F( ExportDialog, EveryDialogOpensAndResetsToTheConfiguredLineWidthAndMarkerSize ) {
	ZHashTable shipped( 64 );
	// The shipped defaults are loaded before any data is selected; the simulation export computes
	// its own figures only when its dialog opens.
	loadShippedDefaults( shipped );
	selectExperimentWithData( 10 );
	struct Dialog {
		const char* name;
		const char* type;
		int markers; // declares a marker size
	} dialogs[] = { { "exportDialog", "exportSim", 1 },
	                { "exportData2Dialog", "exportData2", 1 },
	                { "exportData3Dialog", "exportData3", 0 },
	                { "exportWavelenDialog", "exportWavelen", 1 } };
	for ( const Dialog& d : dialogs ) {
		SCOPED_TRACE( d.name );
		// atof gives 0 for a missing key, so the assertion below fails for a type shipping no line
		// width. The marker size is read even where the dialog lacks one and is then compared only
		// where it is declared.
		double width =
		    atof( kineticTableText( shipped, ( std::string( d.type ) + "_linewidth_default" ).c_str(), "" )
		              .c_str() );
		double marker =
		    atof( kineticTableText( shipped, ( std::string( d.type ) + "_marker_size_default" ).c_str(), "" )
		              .c_str() );
		ASSERT_GT( width, 0 );
		openDialog( d.name, d.type );
		EXPECT_DOUBLE_EQ( width, widget( d.name, "linewidth" )->getD( "val", 0 ) );
		if ( d.markers ) {
			EXPECT_DOUBLE_EQ( marker, widget( d.name, "marker_size" )->getD( "val", 0 ) );
		}
		// 7 differs from every shipped value, so a Reset that did nothing would be seen.
		widget( d.name, "linewidth" )->putD( "val", 7 );
		if ( d.markers ) widget( d.name, "marker_size" )->putD( "val", 7 );
		send( { { "type", "Vek_ExportDialogReset" }, { "dlgName", d.name }, { "expType", d.type } } );
		EXPECT_DOUBLE_EQ( width, widget( d.name, "linewidth" )->getD( "val", 0 ) );
		if ( d.markers ) {
			EXPECT_DOUBLE_EQ( marker, widget( d.name, "marker_size" )->getD( "val", 0 ) );
		}
	}
	// The simulation export did compute its own figures, and they differ.
	EXPECT_DOUBLE_EQ( 1.5, options.getD( "exportSim_linewidth_computed", 0 ) );
	EXPECT_DOUBLE_EQ( 4, options.getD( "exportSim_marker_size_computed", 0 ) );
}

// The simulation export of a titration plots against the titrant: its
// dialog opens, and resets, with the titrant's label where the shipped
// default names time, and the figure shows that label over the titrant's
// values (0.1 .. 10 uM), as the inspecting interpreter reads it.
TEST_F( ExportDialog, ATitrationsFigureNamesTheTitrantOnItsXAxis ) {
	ZHashTable shipped( 64 );
	loadShippedDefaults( shipped );
	// The shipped x label names time, so "Conc(B) (uM)" below can only come from the titration.
	ASSERT_EQ( "Time (s)", kineticTableText( options, "exportSim_x_label_default", "" ) );
	selectTitration();
	openDialog( "exportDialog", "exportSim" );
	EXPECT_EQ( "Conc(B) (uM)", text( widget( "exportDialog", "x_label" ) ) );
	EXPECT_EQ( "Concentration (uM)", text( widget( "exportDialog", "y_label" ) ) );
	// Putting the shipped label back by hand and then resetting shows that Reset re-derives the
	// titrant's label for a titration rather than taking the shipped default.
	widget( "exportDialog", "x_label" )->putS( "text", "Time (s)" );
	send(
	    { { "type", "Vek_ExportDialogReset" }, { "dlgName", "exportDialog" }, { "expType", "exportSim" } } );
	EXPECT_EQ( "Conc(B) (uM)", text( widget( "exportDialog", "x_label" ) ) );
	drain();

	// The export, through the chosen file, with the figure read back.
	struct Python {
		// Captured in a member initializer, so PATH is saved before the constructor body changes
		// it; the destructor restores every global in turn.
		std::string oldPath = getenv( "PATH" ) ? getenv( "PATH" ) : "";
		char oldPlugin[PLUGIN_NAME_SIZE];
		Python( const std::string& probe ) {
			memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
			snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
			options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
			// /usr/bin is put first on the search path; pythonPath is set to the interpreter
			// returned by figureProbeInterpreter for the probe path, and Python is marked as set
			// up and available.
			setenv( "PATH", ( "/usr/bin:" + oldPath ).c_str(), 1 );
			pythonPath = figureProbeInterpreter( probe );
			pythonInitialized = pythonAvailable = 1;
		}
		~Python() {
			memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
			options.putS( "pluginPath__vek", nullptr );
			setenv( "PATH", oldPath.c_str(), 1 );
			pythonPath.clear();
			pythonInitialized = pythonAvailable = 0;
		}
	} python( dir + "/probe" );
	std::string chosen = dir + "/titration.txt";
	// Choosing the file queues the export instead of running it. The loop below runs only the
	// queued Vek_ExportSim and deletes everything else, such as the dialog's close.
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", chosen },
	        { "dlgName", "exportDialog" },
	        { "expType", "exportSim" },
	        { "exportHandler", "Vek_ExportSim" } } );
	int exported = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "Vek_ExportSim" ) ) {
			exported++;
			zMsgDispatchNow( m );
		} else
			delete m;
	}
	ASSERT_EQ( 1, exported );
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) ) << "the figure was made";
	FigureFacts figure( dir + "/probe", 0 );
	EXPECT_EQ( "Conc(B) (uM)", figure.text( "0.xlabel" ) );
	EXPECT_EQ( "Concentration (uM)", figure.text( "0.ylabel" ) );
	ASSERT_EQ( "1", figure.text( "0.lines" ) ) << "the simulation of C";
	std::vector<double> x = figure.numbers( "0.linex.0" ), y = figure.numbers( "0.liney.0" );
	ASSERT_EQ( 10u, x.size() );
	ASSERT_EQ( 10u, y.size() );
	for ( int i = 0; i < 10; i++ ) {
		// Ten steps from 0.1 to 10 are 9.9 / 9 = 1.1 apart: 0.1, 1.2, ..., 10.
		double b = 0.1 + 1.1 * i;
		EXPECT_NEAR( b, x[(size_t)i], 1e-9 );
		// C of A = 1 and B = b at equilibrium, Kd = 0.5: the smaller root of
		// C^2 - (1 + b + Kd) C + b = 0.
		double s = 1 + b + 0.5, c = 2 * b / ( s + sqrt( s * s - 4 * b ) );
		EXPECT_NEAR( c, y[(size_t)i], 1e-6 ) << "B " << b;
	}
}

// ---------------------------------------------------------------- the proposed name

TEST_F( ExportDialog, TheProposedName ) {
	struct Case {
		const char* stored;  // the remembered path under Vek_outputSimPath, or null
		const char* project; // kSystem's "filename", or null
		const char* key;
		const char* suffix;
		const char* ext;
		const char* expect;
	} cases[] = {
	    { "/data/run/*.txt", "/home/u/enzyme.vek", "Vek_outputSimPath", "-sim", "",
	      "/data/run/enzyme-sim.txt" },
	    { "/data/run/*.txt", "/home/u/enzyme.vek", "Vek_outputSimPath", "-end", "eps",
	      "/data/run/enzyme-end.eps" },
	    { nullptr, "/home/u/enzyme.vek", "Vek_outputSimPath", "-sim", nullptr, "./enzyme-sim.txt" },
	    { "/data/run/*.txt", nullptr, "", "-csp", "txt", "./export-csp.txt" },
	    { "/data/out/", "my.project.vek", "Vek_outputSimPath", "", "", "/data/out/my.project.txt" },
	};
	// The folder is the stored path's directory, with its wildcard file name dropped, or "./" when
	// no path is stored or the key is empty. The base is the project file name without its folder
	// and last extension (my.project.vek gives my.project), or "export" with no project. The
	// suffix follows, then the extension, or "txt" when it is empty or null.
	for ( const Case& c : cases ) {
		options.putS( "Vek_outputSimPath", c.stored );
		kSystem.properties.putS( "filename", c.project );
		EXPECT_EQ( c.expect, composeExportFilename( c.key, c.suffix, c.ext ) ) << c.expect;
	}
	// Removes the stored path so later tests start without one.
	options.putS( "Vek_outputSimPath", nullptr );
}

// ---------------------------------------------------------------- saving

TEST_F( ExportDialog, ChoosingRunTxtWritesRunCfgInTheSubfolderAndStoresTheValues ) {
	// Id 4 makes the simulation export's keys "exp4_exportSim_...".
	KineticExperiment* e = kSystem.newExperiment();
	e->id = 4;
	experimentSelected = 0;
	options.putS( "exportSim_font_size_default", "12" );
	openDialog( "exportDialog", "exportSim" );
	drain();
	widget( "exportDialog", "font_size" )->putI( "val", 14 );
	widget( "exportDialog", "linewidth" )->putD( "val", 1.5 );
	widget( "exportDialog", "line_brightness" )->putD( "val", 0.25 );
	widget( "exportDialog", "marker_size" )->putD( "val", 3 );
	widget( "exportDialog", "time_max" )->putD( "val", 0 );
	setRadioUIToVal( widget( "exportDialog", "fontserif" ), 1 );
	setRadioUIToVal( widget( "exportDialog", "data_lines" ), 0 );
	widget( "exportDialog", "x_label" )->putS( "text", "Time (ms)" );
	widget( "exportDialog", "y_label" )->putS( "text", "A" );
	std::string chosen = dir + "/run.txt";
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", chosen },
	        { "dlgName", "exportDialog" },
	        { "expType", "exportSim" },
	        { "exportHandler", "Vek_ExportSim" } } );
	// The option file goes in a "Text & cfg files" folder beside the chosen file, with the same
	// base name and ".cfg". It holds one "name value" line per declared option in table order;
	// z_label is absent because this dialog does not declare it.
	std::string cfg = dir + "/Text & cfg files/run.cfg";
	EXPECT_EQ( cfg, exportOptionFilePath( chosen.c_str() ) );
	EXPECT_EQ( "fontserif 1\nfont_size 14\nlinewidth 1.5\nline_brightness 0.25\nmarker_size 3\ndata_lines 0\n"
	           "time_max 0\nx_label Time (ms)\ny_label A\n",
	           readFile( cfg ) );
	// Per experiment: in the project, never in the program's options.
	EXPECT_EQ( 14, projectOptions.getI( "exp4_exportSim_font_size", 0 ) );
	EXPECT_FALSE( options.has( "exp4_exportSim_font_size" ) );
	EXPECT_EQ( "Time (ms)", kineticTableText( projectOptions, "exp4_exportSim_x_label", "" ) );
}

TEST_F( ExportDialog, APartialDialogWritesOnlyItsOptionsAndTheProgramKeepsThem ) {
	openDialog( "exportData3Dialog", "exportData3" );
	drain();
	std::string chosen = dir + "/cube.dat";
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", chosen },
	        { "dlgName", "exportData3Dialog" },
	        { "expType", "exportData3" },
	        { "exportHandler", "Vek_ExportDataWithFilename" } } );
	// Each line's name is the text before its first space.
	std::string text = readFile( dir + "/Text & cfg files/cube.cfg" );
	std::vector<std::string> names;
	std::stringstream s( text );
	for ( std::string line; std::getline( s, line ); )
		names.push_back( line.substr( 0, line.find( ' ' ) ) );
	EXPECT_EQ( ( std::vector<std::string>{ "fontserif", "font_size", "linewidth", "x_label", "y_label",
	                                       "z_label" } ),
	           names );
	// Without an experiment prefix the value goes into both the program's and the project's
	// options, unlike the "exp4_" keys above.
	EXPECT_TRUE( options.has( "exportData3_linewidth" ) );
	EXPECT_TRUE( projectOptions.has( "exportData3_linewidth" ) );
}

TEST_F( ExportDialog, UserTextIsHandedOverUnchangedAndNothingElseIsQueued ) {
	const std::string label = "it's \"A\" ;type=QuitApp; and\nmore";
	projectOptions.putS( "exportData2_x_label", label.c_str() );
	openDialog( "exportData2Dialog", "exportData2" );
	EXPECT_EQ( label, text( widget( "exportData2Dialog", "x_label" ) ) );
	EXPECT_EQ( 0u, countOf( "QuitApp" ) );
	// The folder and file names hold quotes and message-like text; they must reach the export
	// message as one unchanged "filespec".
	std::string folder = dir + "/a 'b' \"c\" ;type=QuitApp;";
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	std::string chosen = folder + "/x;type=QuitApp;.txt";
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", chosen },
	        { "dlgName", "exportData2Dialog" },
	        { "expType", "exportData2" },
	        { "exportHandler", "Vek_ExportDataWithFilename" } } );
	std::vector<ZHashTable*> queued;
	while ( ZHashTable* m = zMsgDequeue() )
		queued.push_back( m );
	// Exactly two messages come out: the export carrying the path and its option file, then the
	// dialog's close.
	ASSERT_EQ( 2u, queued.size() );
	EXPECT_EQ( "Vek_ExportDataWithFilename", std::string( queued[0]->getS( "type", "" ) ) );
	EXPECT_EQ( chosen, std::string( queued[0]->getS( "filespec", "" ) ) );
	std::string cfg = folder + "/Text & cfg files/x;type=QuitApp;.cfg";
	EXPECT_EQ( cfg, std::string( queued[0]->getS( "plotcfg", "" ) ) );
	EXPECT_EQ( "zuiDialogClose", std::string( queued[1]->getS( "type", "" ) ) );
	EXPECT_EQ( "exportData2Dialog", std::string( queued[1]->getS( "dialogName", "" ) ) );
	for ( ZHashTable* m : queued )
		delete m;
	// The label is stored whole; its line feed is a blank in the option file.
	EXPECT_EQ( label, kineticTableText( projectOptions, "exportData2_x_label", "" ) );
	EXPECT_NE( std::string::npos, readFile( cfg ).find( "x_label it's \"A\" ;type=QuitApp; and more\n" ) );
}

// Under a file-size limit of half of the option file, over an older one
// and into an empty folder: written whole or refused with the box naming
// the cause, the older file kept byte for byte, and no export is started
// without its option file.
TEST_F( ExportDialog, UnderAFileSizeLimitTheOptionFileIsWholeOrRefused ) {
	openDialog( "exportData2Dialog", "exportData2" );
	drain();
	widget( "exportData2Dialog", "x_label" )->putS( "text", "Wavelength of the second derivative (nm)" );
	// The lambda reports what the user was told. Two outcomes are flagged as faults: an export
	// started while a box reported a problem, or nothing exported and nothing said. An empty
	// report means the export started quietly.
	checkWholeOrRefused( dir + "/limit", [&]( const std::string& folder ) {
		send( { { "type", "Vek_ExportFileWasChosen" },
		        { "filespec", folder + "/run.txt" },
		        { "dlgName", "exportData2Dialog" },
		        { "expType", "exportData2" },
		        { "exportHandler", "Vek_ExportDataWithFilename" } } );
		std::string said;
		int exported = 0;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) said += b.title + ": " + b.text + "\n";
			exported += m->isS( "type", "Vek_ExportDataWithFilename" );
			delete m;
		}
		if ( exported && !said.empty() ) said += "FAULT: the export was started without its option file\n";
		if ( !exported && said.empty() ) said += "FAULT: nothing was exported and nothing said\n";
		return said;
	} );
}

TEST_F( ExportDialog, AnUnknownHandlerStartsNothing ) {
	// The handler name comes from the message, so an arbitrary type is given to check that it is
	// never queued.
	openDialog( "exportData2Dialog", "exportData2", "QuitApp" );
	drain();
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", dir + "/x.txt" },
	        { "dlgName", "exportData2Dialog" },
	        { "expType", "exportData2" },
	        { "exportHandler", "QuitApp" } } );
	std::vector<ZHashTable*> queued;
	while ( ZHashTable* m = zMsgDequeue() )
		queued.push_back( m );
	// Only the close is queued; the unknown handler's message is not.
	ASSERT_EQ( 1u, queued.size() );
	EXPECT_EQ( "zuiDialogClose", std::string( queued[0]->getS( "type", "" ) ) );
	for ( ZHashTable* m : queued )
		delete m;
	EXPECT_TRUE( exportHandlerKnown( "Vek_ExportSim" ) );
	// The match is on the whole name: a name that merely starts with a known handler is refused.
	EXPECT_FALSE( exportHandlerKnown( "Vek_ExportSim2" ) );
}

TEST_F( ExportDialog, AnEmptyChoiceDoesNothing ) {
	send( { { "type", "Vek_ExportFileWasChosen" },
	        { "filespec", "" },
	        { "dlgName", "exportDialog" },
	        { "expType", "exportSim" },
	        { "exportHandler", "Vek_ExportSim" } } );
	// An empty filespec queues nothing, not even the dialog's close.
	EXPECT_EQ( nullptr, zMsgDequeue() );
}

} // namespace
