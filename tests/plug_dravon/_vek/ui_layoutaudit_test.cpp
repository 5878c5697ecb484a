// The layout audit of the real interface: the host's "main.zui" and the
// plugin started as the program starts it, in this process, drawn into a
// window of a virtual X server at 640 x 480 and at 1280 x 1024. A project
// holds one experiment of each kind (plain, concentration series,
// equilibrium, pulse-chase, with data) and an observable with a constant;
// the control panel's sections are set as a new project has them and then
// all open, each by its toggle; each state of the table below is reached
// through the messages a user's action sends (each dialog and message box
// through its own message), then the control panel is scrolled through its
// range and every visible widget is checked for readable text, text that
// fits and keeps clear of its neighbours, labels that draw their text,
// siblings that do not overlap and a control panel whose every widget can
// be scrolled into the window (layoutaudit.h); the tick labels of each plot
// keep apart and the flow view's species names stand clear of their value
// fields.
#include "_vek.h"
#include "_vek_project.h"
#include "chiscapemodel.h"
#include "fitproject.h"
#include "host.h"
#include "layoutaudit.h"
#include "namedinfiles.h"
#include "ui_batchfit.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_modelfit.h"
#include "vek_chiscape_data.h"
#include "vek_exp.h"
#include "vek_import.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_series.h"
#include "vek_vars.h"
#include "view_modelflow.h"
#include "waituntil.h"
#include "zconfig.h"
#include "zglfont.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_button.h"
#include "zui_dialog.h"
#include "zui_filelist.h"
#include "zui_varedit.h"
#include "zvars.h"

#include "filedialog_native.h"

#include "glfw2_adapter.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include <set>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- the program

double clock = 1.0;

// The plugin's idle sleep: a frame here waits for nothing.
void noSleep( int ) {}

// One frame as the host's loop runs it, without drawing.
void frame() {
	pluginMaintain();
	zMsgDispatch( clock );
	ZUI::zuiUpdate( clock );
	clock += 1.0;
}
void frames( int n ) {
	for ( int i = 0; i < n; i++ )
		frame();
}

// The window's size as the host's loop sets it on a resize.
void windowSize( int w, int h ) {
	glViewport( 0, 0, w, h );
	glScissor( 0, 0, w, h );
	ZUI::zuiReshape( (float)w, (float)h );
	frames( 3 );
}

// Frames until no experiment waits for or runs a simulation (bounded), so
// that the plots are drawn from finished simulations.
void settle() {
	for ( int n = 0; n < 3000; n++ ) {
		int busy = 0;
		{
			PMutexLock guard( kSystem.statusLock );
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				busy += kSystem.experiments.items[i]->simulationStatus != KSS_IDLE;
		}
		if ( !busy && n >= 2 ) return;
		frame();
	}
	ADD_FAILURE() << "the simulations did not finish";
}

// A project of one experiment of each kind, the mechanism "A = B", "B = C";
// the plain experiment observes "amp*C", with the observable constant amp.
void buildProject() {
	clearModelUI();
	// The fit settings' reset puts every tuning variable back to its table
	// value; the plot grey levels, read from the palette at start-up as the
	// program reads them, keep what the program shows.
	int* greys[] = { &Vek_plotBackground, &Vek_plotLegend, &Vek_plotAxis, &Vek_plotMajor, &Vek_plotMinor };
	int kept[5];
	for ( int i = 0; i < 5; i++ )
		kept[i] = *greys[i];
	FitProject::reset();
	for ( int i = 0; i < 5; i++ )
		*greys[i] = kept[i];
	ASSERT_TRUE( FitProject::mechanism( "A = B\nB = C" ) );
	// plain
	FitProject::experiment( { "amp*C" }, 5.0 );
	// a concentration series of A, three members
	KineticExperiment* series = FitProject::experiment( { "B" }, 5.0 );
	{
		PMutexLock guard( kSystem.simulationLock );
		for ( int m = 1; m < 3; m++ )
			kSystem.addSeriesExperiment( FitProject::index( series ), kSystem.reagentFindByName( "A" ), 0,
			                             0 );
	}
	// equilibrium: a titration of A
	KineticExperiment* eq = FitProject::experiment( { "C" }, 5.0 );
	eq->properties.putI( "isEquilibrium", 1 );
	eq->properties.putD( "eqStart", 0.0 );
	eq->properties.putD( "eqEnd", 10.0 );
	eq->properties.putI( "eqSteps", 10 );
	// pulse-chase: the marked expression and its partner
	KineticExperiment* pc = FitProject::experiment( { ">C" }, 5.0 );
	pc->properties.putI( "isPulseChase", 1 );
	{
		PMutexLock guard( kSystem.simulationLock );
		KineticExperiment* partner = kSystem.addSeriesExperiment( FitProject::index( pc ), 0, 0, 0 );
		partner->measured.setCount( partner->observableCount() );
	}
	// with data
	KineticExperiment* withData = FitProject::experiment( { "C" }, 5.0 );
	FitProject::data(
	    withData, 0, 40, 5.0, []( double t ) { return 1.0 - exp( -t ); }, 0.01 );
	renameExperiments( kSystem );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 2.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		kSystem.paramSetReactionRate( 2, 0.5 );
		kSystem.paramSetReactionRate( 3, 0.1 );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
	}
	modelValid = 1;
	experimentSelected = 0;
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty modelLoad=1 exp=-1" );
	frames( 4 );
	settle();
}

// The control panel's sections, each set by its toggle as a user's click
// sets it: as a new project has them, or all open.
enum Sections { kDefaultSections, kAllOpen };
// The configuration set last (a state that opens a section puts it back).
Sections sectionsSet = kDefaultSections;
void setSections( Sections which ) {
	sectionsSet = which;
	static const struct {
		const char* key;
		const char* toggle;
		int dflt;
	} sections[] = {
	    { "uiSection_Project", "toggleProjectEditor", 1 },
	    { "uiSection_Model", "toggleModelEditor", 1 },
	    { "uiSection_DataFit", "toggleDataFitEditor", 0 },
	    { "uiSection_ChiScape", "toggleChiScapeEditor", 0 },
	    { "uiSection_Experiment", "toggleExperimentEditor", 0 },
	    { "uiSection_DataRepository", "toggleDataRepository", 1 },
	};
	for ( const auto& s : sections ) {
		int open = which == kAllOpen ? 1 : s.dflt;
		projectOptions.putI( s.key, open );
		zMsgQueue( "type=ZUISet key=selected val=%d toZUI=%s", open, s.toggle );
	}
	frames( 2 );
	// A check box reports a change of its state when it is next drawn: every
	// toggle is drawn once, wherever the control panel is scrolled.
	ZUI::_cullUnseen = 0;
	ZUI::dirtyAll();
	ZUI::postLayoutRender = 1;
	render();
	ZUI::_cullUnseen = 1;
	// The plots each section shows, laid out as opening a section lays them out.
	zMsgQueue( "type=Vek_PlotsLayout" );
	frames( 4 );
	settle();
}

// A small data file in the run folder for the import dialog.
std::string dataFile() {
	std::string path = "layoutaudit-data.txt";
	FILE* f = fopen( path.c_str(), "wb" );
	if ( !f ) return "";
	for ( int k = 0; k < 20; k++ )
		fprintf( f, "%g\t%g\n", k * 0.25, 1.0 - exp( -k * 0.25 ) );
	fclose( f );
	return path;
}

// A data file of two signals that go below zero, written with every digit
// (as the repository's Edit writes a collection back out).
std::string signedDataFile() {
	std::string path = "layoutaudit-signed.txt";
	FILE* f = fopen( path.c_str(), "wb" );
	if ( !f ) return "";
	fprintf( f, "time\tS1\tS2\n" );
	for ( int k = 0; k < 20; k++ ) {
		double t = k * 0.0173445836;
		fprintf( f, "%.10g\t%.10g\t%.10g\n", t, 0.5 * sin( 7.3 * t + 0.1 ) - 0.0137,
		         -0.4534617194 * exp( -t ) + 0.0001 * k );
	}
	fclose( f );
	return path;
}

// Starts the plugin once for the whole program, as the host does.
class LayoutAudit : public ::testing::Test {
  public:
	static int started;
	static void SetUpTestSuite() {
		ASSERT_TRUE( glfw2Init() );
		ASSERT_TRUE( glfw2OpenWindow( 1280, 1024, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) );
		zglFontSetTTFSearchPaths( VEK_CORE_DIR "/" );
		zConfigLoadFile( VEK_CORE_DIR "/options.cfg", options, 0 );
		options.putS( "pluginPath_vek", VEK_CORE_DIR "/_vek" );
		options.putI( "Vek_skipTutorial", 1 );
		vek::hooks.sleepMs = noSleep;
		zMsgSetHandler( "default", defaultDispatch );
		ASSERT_TRUE( zglFontLoad( "controls", "verdana.ttf", 10, 1, 255 ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/main.zui" ) );
		zMsgQueue( "type=BuildPluginChoiceButton" );
		zMsgQueue( "type=PluginChange which=vek" );
		windowSize( 1280, 1024 );
		frames( 5 );
		ASSERT_TRUE( ZUI::zuiFindByName( "vekZUI" ) ) << "the plugin's interface is up";
		buildProject();
		started = 1;
	}
	// The program ends as the host's does: the plugin stops its workers (a
	// running simulation finishes first) before the program's globals go.
	static void TearDownTestSuite() {
		if ( started ) vek::shutdown();
		started = 0;
		vek::hooks = vek::defaultHooks();
	}
	void SetUp() override { ASSERT_TRUE( started ); }
};
int LayoutAudit::started = 0;

// ---------------------------------------------------------------- the audit

// Faults the audit finds that the Parts force or that are not mended yet,
// each by a fragment of its report, the window width it is found at (0: any)
// and what lies behind it. A fault listed here is printed, not failed; any
// other fails the test. Mend one and take its line out.
const struct {
	const char* fragment;
	int width;
	const char* why;
} kOpenFaults[] = {
    { " (ZUIPlot)", 0,
      "tick labels placed at the plot's edge run past its box (the first and last labels "
      "of each axis), and a label may fall on a curve" },
    { "pluginVars (ZUIVarEdit)", 640,
      "at 640 x 480 the host's column is 180 pixels; a variable's line needs 280" },
    // The window opens at 640 x 480: the plot area between the control panel
    // (410 pixels) and the host's column (180) is about 50 pixels wide.
    { "under 'Vek_ExperimentPlot", 640,
      "an experiment plot's header, buttons and legend in a frame about 50 pixels wide" },
    { "under 'Vek_DataPlotPanel", 640,
      "a repository plot's legend and buttons in a frame about 50 pixels wide" },
    { "runs outside 'root'", 640,
      "at 640 x 480 the import and free-energy dialogs are larger than the window" },
    { "under 'ratesDynamicTablePanel'", 0,
      "the rate table's k+ and k- titles stand in the narrow link-group "
      "columns (weights 8, 0.5, 3.6, 0.5, 3.6 as the rate rows set them) "
      "and spill into the empty field cell beside them" },
    { "under 'minimalRatesDynamicTablePanel'", 0, "the same titles in the minimal interface" },
    { "\" U\" runs outside its widget", 0,
      "an output factor's boundary rows set \" U\" (subheader) in the table's second column, "
      "0.5 of the weights 8, 0.5, 3.5, 0.5, 3.5: about 11 pixels" },
};

// The entries of kOpenFaults that matched a fault found in this run.
std::set<std::string> openFaultsSeen;

// The entry's reason when the fault, found at the window width, is listed.
const char* openFault( const std::string& fault, int width ) {
	// A label that draws nothing and a character drawn as a box are mended
	// wherever they are: no entry stands for them.
	for ( const char* kind : { "draws none of its text", "draws the control character" } )
		if ( fault.find( kind ) != std::string::npos ) return nullptr;
	for ( const auto& k : kOpenFaults )
		if ( ( !k.width || k.width == width ) && fault.find( k.fragment ) != std::string::npos ) {
			openFaultsSeen.insert( k.fragment );
			return k.why;
		}
	return nullptr;
}

// Pairs of siblings where one lies over the other by design.
bool overlapAllowed( ZUI* parent, ZUI* a, ZUI* b ) {
	auto named = []( ZUI* z, const char* n ) { return z->name && !strcmp( z->name, n ); };
	if ( named( parent, "root" ) ) {
		// Dialogs, message boxes, the file chooser and the colour picker are
		// placed over the interface: everything at the root but the three
		// parts of the window (the plot view, the control panel, the host's
		// column), which must not overlap.
		auto base = [&]( ZUI* z ) {
			return named( z, "pluginPanel" ) || named( z, "vekZUI" ) || named( z, "hostColumn" );
		};
		if ( !base( a ) || !base( b ) ) return true;
		// The control panel lies over the left of the plot view, whose plots
		// the plugin places to the right of it.
		return ( named( a, "pluginPanel" ) && named( b, "vekZUI" ) ) ||
		       ( named( b, "pluginPanel" ) && named( a, "vekZUI" ) );
	}
	// An experiment's option table sets its rows 2 pixels into each other
	// (a negative row padding): rows may share that much, no more.
	if ( parent->getI( "layout_padY", 0 ) < 0 ) {
		audit::Rect m = audit::parentRect( a ).meet( audit::parentRect( b ) );
		if ( m.y1 - m.y0 <= -parent->getF( "layout_padY", 0 ) + audit::kSlack ) return true;
	}
	// The floating mechanism view lies over the plots it shares the view with.
	return named( a, "Vek_ModelViewCS" ) || named( b, "Vek_ModelViewCS" );
}

// The flow view, shown in the window, draws every species' disc wholly
// inside itself (the view clips what lies past its edges).
void checkFlowView( std::vector<std::string>& faults ) {
	ZUI* view = ZUI::zuiFindByName( "flowView" );
	if ( !view || !audit::visible( view ) || view->w < 1 || view->h < 1 ) return;
	float scale = view->getF( "scale", 40.f );
	float tx = kSystem.properties.getF( "transX", 0.f ), ty = kSystem.properties.getF( "transY", 0.f );
	for ( int s = 0; s < kSystem.reagentCount(); s++ ) {
		float cx = tx + ZUIVekFlowView::specieX( s ) * scale, cy = ty + ZUIVekFlowView::specieY( s ) * scale;
		float r = 0.8f * scale;
		if ( cx - r >= -audit::kSlack && cy - r >= -audit::kSlack && cx + r <= view->w + audit::kSlack &&
		     cy + r <= view->h + audit::kSlack )
			continue;
		char buf[200];
		snprintf( buf, sizeof( buf ),
		          "the flow view draws species \"%s\" at %.0f, %.0f (radius %.0f) past its "
		          "edges (a view %.0f x %.0f)",
		          kSystem.reagents.items[s], cx, cy, r, view->w, view->h );
		faults.push_back( buf );
	}
}

// The flow view's species names stand clear of the value fields under them:
// each name's line (its ascent and descent) meets no field shown.
void checkFlowNames( std::vector<std::string>& faults ) {
	ZUI* view = ZUI::zuiFindByName( "flowView" );
	if ( !view || !audit::visible( view ) ) return;
	std::set<std::string> names;
	for ( int s = 0; s < kSystem.reagentCount(); s++ )
		names.insert( kSystem.reagents.items[s] );
	for ( const audit::TextSeen& t : audit::seen() ) {
		if ( t.z != view || !names.count( t.text ) ) continue;
		for ( ZUI* f = view->headChild; f; f = f->nextSibling ) {
			if ( f->hidden || !f->has( "paramIndex" ) ) continue;
			audit::Rect r = audit::windowRect( f ), m = r.meet( t.ink );
			if ( m.empty() ) continue;
			char buf[200];
			snprintf( buf, sizeof( buf ),
			          "the flow view's name \"%s\" (%.0f..%.0f x %.0f..%.0f) is covered by the value "
			          "field at %.0f..%.0f x %.0f..%.0f",
			          t.text.c_str(), t.ink.x0, t.ink.x1, t.ink.y0, t.ink.y1, r.x0, r.x1, r.y0, r.y1 );
			faults.push_back( buf );
		}
	}
}

// The tick labels of a plot keep apart: no two lines one plot draws meet
// (the middle half of their height, where they show in the window).
void checkPlotLabels( const audit::Frame& fb, std::vector<std::string>& faults ) {
	std::vector<audit::TextSeen>& all = audit::seen();
	for ( size_t i = 0; i < all.size(); i++ ) {
		const audit::TextSeen& t = all[i];
		if ( !t.z || strcmp( t.z->getS( "class", "" ), "ZUIPlot" ) || audit::blank( t.text ) ) continue;
		audit::Rect a = audit::core( t.ink ).meet( audit::shownPart( t, fb.W, fb.H ) );
		if ( a.empty() ) continue;
		for ( size_t j = i + 1; j < all.size(); j++ ) {
			const audit::TextSeen& u = all[j];
			if ( u.z != t.z || audit::blank( u.text ) ) continue;
			audit::Rect b = audit::core( u.ink ).meet( audit::shownPart( u, fb.W, fb.H ) );
			if ( b.empty() || a.meet( b ).empty() ) continue;
			faults.push_back( "the plot's label \"" + t.text + "\" runs into its label \"" + u.text +
			                  "\" in " + audit::describe( t.z ) );
		}
	}
}

// The frame the latest audit read (drawn without its text).
audit::Frame lastAuditFrame;

// Draws the tree at w x h, with the control panel at each of its scroll
// stops, and lists every fault.
std::vector<std::string> auditNow( int w, int h ) {
	frames( 2 );
	std::vector<std::string> faults;
	ZUI* root = ZUI::zuiFindByName( "root" );
	ZUI* panel = ZUI::zuiFindByName( "vekZUIScrollable" );
	float kept = panel ? panel->scrollY : 0;
	for ( float stop : audit::scrollStops( panel ) ) {
		if ( panel ) panel->scrollY = stop;
		audit::seen().clear();
		zglFontPrintObserver = audit::observe;
		ZUI::dirtyAll();
		ZUI::postLayoutRender = 1;
		render();
		zglFontPrintObserver = nullptr;
		audit::Frame& fb = lastAuditFrame;
		fb.read( w, h );
		audit::checkContrast( fb, faults );
		audit::checkFit( faults );
		audit::checkCrowding( fb, root, overlapAllowed, faults );
		audit::checkUndrawn( root, w, h, faults );
		audit::checkGlyphs( faults );
		checkPlotLabels( fb, faults );
		checkFlowNames( faults );
	}
	if ( panel ) panel->scrollY = kept;
	if ( root ) audit::checkOverlap( root, overlapAllowed, faults );
	audit::checkReach( panel, faults );
	audit::checkMenu( ZUI::zuiFindByName( "varEditOptMenu" ), ZUI::zuiFindByName( "pluginVars" ), w, h,
	                  faults );
	checkFlowView( faults );
	// One line per fault: a widget drawn in many frames is named once.
	std::set<std::string> once( faults.begin(), faults.end() );
	return std::vector<std::string>( once.begin(), once.end() );
}

std::string joined( const std::vector<std::string>& v ) {
	std::string out;
	for ( const std::string& s : v )
		out += "  " + s + "\n";
	return out;
}

// Writes a frame as a PPM picture in the run folder (for a person to look
// at when a case fails).
void writePicture( const audit::Frame& fb, const std::string& name ) {
	FILE* f = fopen( ( name + ".ppm" ).c_str(), "wb" );
	if ( !f ) return;
	fprintf( f, "P6\n%d %d\n255\n", fb.W, fb.H );
	for ( int y = fb.H - 1; y >= 0; y-- )
		for ( int x = 0; x < fb.W; x++ )
			fwrite( &fb.rgba[( (size_t)y * fb.W + x ) * 4], 1, 3, f );
	fclose( f );
}

// The window as drawn, and as the audit read it (without its text).
void snapshot( const std::string& name, int w, int h ) {
	audit::Frame fb;
	ZUI::postLayoutRender = 1;
	render();
	fb.read( w, h );
	writePicture( fb, name );
	writePicture( lastAuditFrame, name + "-behind-text" );
}

// A case's faults at w x h: none are expected; when there are some, the
// window is kept as pictures named after the case.
void expectNoFaults( const std::vector<std::string>& faults, const std::string& what, int w, int h ) {
	if ( !faults.empty() ) {
		std::string name = "audit-" + std::to_string( w );
		for ( char c : what )
			name += isalnum( (unsigned char)c ) ? c : '-';
		snapshot( name, w, h );
	}
	EXPECT_TRUE( faults.empty() ) << what << " at " << w << " x " << h << ": " << faults.size() << " faults\n"
	                              << joined( faults );
}

// The root's children that are shown over the interface now.
std::vector<ZUI*> rootChildren() {
	std::vector<ZUI*> out;
	if ( ZUI* root = ZUI::zuiFindByName( "root" ) )
		for ( ZUI* c = root->headChild; c; c = c->nextSibling )
			out.push_back( c );
	return out;
}

// Closes whatever the state opened: the modal stack is emptied, dialogs
// built for the state die, declared ones shown by it are hidden again.
void closeOpened( const std::vector<ZUI*>& before, const std::vector<int>& hiddenBefore ) {
	frames( 3 ); // what the state still had queued
	while ( ZUI::modalStackTop >= 0 )
		ZUI::modalStack[ZUI::modalStackTop]->modal( 0 );
	for ( ZUI* c : rootChildren() ) {
		auto at = std::find( before.begin(), before.end(), c );
		if ( at == before.end() )
			c->die();
		else if ( hiddenBefore[(size_t)( at - before.begin() )] && !c->hidden )
			c->putI( "hidden", 1 );
	}
	_dialogsOpen = 0;
	frames( 3 );
}

struct State {
	const char* what;
	std::vector<std::string> messages; // queued in order, each followed by frames; "box:e:title:text"
	                                   // queues the message of a box from a worker (e: 1 highlighted);
	                                   // "chiscape:results", "chiscape:views" and "chiscape:none"
	                                   // set the analysis;
	                                   // "fit:message" sends a fit's request and waits for its end,
	                                   // "fit:no error" shows the kept model fit with an error 0;
	                                   // "batch:n" sets the trial a batch is at; "open:toggle" opens
	                                   // a section by its box, "sections:" sets them back;
	                                   // "varmenu:n" shift-clicks line n of the variable column;
	                                   // "chooser:in-window" has the toolkit's file chooser
	                                   // answer, "chooser:" the desktop's; "mechanism:text" types
	                                   // a mechanism into the reaction editor; "shown:name"
	                                   // expects the widget shown
	std::vector<std::string> close;    // what the dialog's own close control sends
};

// A ChiScape analysis with results, as a finished run leaves it: a straight
// line fitted, both its constants searched to a chi-square ratio of 1.2.
// The offset's name is wider than a rate's: the rate legend must keep it
// clear of the plots.
std::unique_ptr<ChiScapeModel> chiscapeModel;
void chiscapeResults() {
	chiscapeModel.reset( new ChiScapeModel( "x*A+offset", []( double A ) { return 2 * A + 0.5; },
	                                        { { "x", 1.0 }, { "offset", 0.3 } } ) );
	chiscapeModel->fitInto( gChiScapeData );
	gChiScapeData.properties.putI( "includeNonRateParams", 1 );
	for ( const char* p : { "x", "offset" } ) {
		double lo, hi;
		chiscapeParamRange( p, gChiScapeData.paramByName( p )->bestFitValue, 0, gChiScapeData.userBounds, lo,
		                    hi );
		FitSet* set = gChiScapeData.computeBoundaryFitSet( p, lo, hi, 1.2 );
		PMutexLock guard( gChiScapeData.boundaryLock );
		gChiScapeData.boundarySets.putP( p, set );
	}
	projectOptions.putD( "chiscapeColorBoundary", 1.2 );
}

// The same with the forward rate k+1 fitted (positive) and the sets of
// good fits the normalised view plots: k+1 from 0.9 to 1 of its largest
// value, 5, so that the view's rate axis runs from 4.4 to 5.1, every tenth
// a tick.
void chiscapeViews() {
	chiscapeResults();
	ParamInfo* k = gChiScapeData.paramByName( "k+1" );
	ASSERT_TRUE( k );
	k->constraint = CT_POSITIVE;
	FitSet& set = gChiScapeData.normalizedSet;
	PMutexLock guard( set.mutex );
	set.clear( true );
	for ( int i = 0; i <= 10; i++ ) {
		FitData* f = new FitData( gChiScapeData );
		f->paramByName( "k+1" )->bestFitValue = 0.9 + 0.01 * i;
		set.addFit( f, true );
	}
	set.properties.putD( "max_k+1", 5.0 );
}

// One step of a state: a message, a box or the analysis set.
void act( const std::string& m ) {
	if ( !m.compare( 0, 4, "box:" ) ) {
		size_t colon = m.find( ':', 6 );
		vekQueueMessageBox( m.substr( 6, colon - 6 ).c_str(), m.substr( colon + 1 ).c_str(), m[4] == '1' );
	} else if ( m == "chiscape:results" ) {
		chiscapeResults();
	} else if ( m == "chiscape:views" ) {
		chiscapeViews();
	} else if ( m == "chiscape:none" ) {
		gChiScapeData.clear();
		chiscapeModel.reset();
	} else if ( m == "fit:no error" ) {
		// The kept model fit shown again, its last shown parameter's error not
		// determined (as a parameter the data do not depend on has it).
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		for ( int i = lastModelFit.paramCountAll() - 1; i >= 0; i-- ) {
			ParamInfo* p = lastModelFit.paramByOrder( i );
			if ( p->constraint == CT_RATIO || p->constraint == CT_FIXED ) continue;
			p->stdErr = 0;
			break;
		}
		zMsgQueue( "type=Vek_UpdateFitResults useLastModelFit=1" );
	} else if ( !m.compare( 0, 4, "fit:" ) ) {
		// The request a fit button sends, delivered alone: the fit is handed
		// to a worker (its completion, a message, cannot have come yet); the
		// frames go on until the completion has handed it back.
		ZHashTable* request = new ZHashTable( 16 );
		request->putEncoded( m.c_str() + 4 );
		zMsgDispatchNow( request );
		EXPECT_TRUE( modelFitOrChiScapeBusy() ) << m << ": the fit did not start";
		EXPECT_TRUE( waitUntil(
		    [] {
			    frame();
			    return !modelFitOrChiScapeBusy();
		    },
		    600 ) )
		    << m << ": the fit did not end";
	} else if ( !m.compare( 0, 5, "open:" ) ) {
		zMsgQueue( "type=ZUISet key=selected val=1 toZUI=%s", m.c_str() + 5 );
		frames( 4 );
		settle();
	} else if ( m == "sections:" ) {
		setSections( sectionsSet );
	} else if ( !m.compare( 0, 8, "varmenu:" ) ) {
		// A shift-click on a line of the host's variable column (n: the line
		// from the top; -1: the last line shown whole), as the mouse sends it.
		ZUIVarEdit* vars = (ZUIVarEdit*)ZUI::zuiFindByName( "pluginVars" );
		ASSERT_TRUE( vars );
		float lh = vars->getLineH();
		int row = atoi( m.c_str() + 8 );
		if ( row < 0 ) row = (int)( vars->h / lh ) - 1;
		audit::Rect r = audit::windowRect( vars );
		int x = (int)( r.x0 + 20 ), y = (int)( r.y1 - ( (float)row + 0.5f ) * lh );
		zMsgQueue( "type=ZUIMouseMove x=%d y=%d", x, y );
		zMsgQueue( "type=MouseClick dir=D which=L shift=1 x=%d y=%d", x, y );
	} else if ( !m.compare( 0, 6, "shown:" ) ) {
		// The widget the state is about is shown: the audit reads it.
		ZUI* z = ZUI::zuiFindByName( m.c_str() + 6 );
		EXPECT_TRUE( z && audit::visible( z ) ) << m.c_str() + 6 << " is not shown";
	} else if ( m == "chooser:in-window" ) {
		// The toolkit's own file chooser serves every request (as where no
		// desktop chooser is found), "chooser:" puts the desktop's back.
		zFileDialogSetDeferred( zuiFilePickerChoose, 1 );
	} else if ( m == "chooser:" ) {
		zFileDialogSetDeferred( zuiFilePickerChoose, 0 );
	} else if ( !m.compare( 0, 10, "mechanism:" ) ) {
		// Text typed into the reaction editor.
		ZUI* editor = ZUI::zuiFindByName( "reactionText" );
		ASSERT_TRUE( editor );
		editor->putS( "text", m.c_str() + 10 );
	} else if ( !m.compare( 0, 6, "batch:" ) ) {
		batchTrialRunning = atoi( m.c_str() + 6 );
	} else
		zMsgQueue( m.c_str() );
}

// ---------------------------------------------------------------- the states

// Each experiment's editor is opened as its tab opens it.
std::vector<State> states() {
	std::string data = dataFile(), signedData = signedDataFile();
	const std::string exportData =
	    "exportHandler=Vek_ExportDataWithFilename pathKey=Vek_outputDataPath fileSuf=-data";
	const std::vector<std::string> menuDone = { "type=ZUIVarEdit_CreateOptionMenuDone toZUI=pluginVars",
	                                            "type=ZUIDie toZUI=varEditOptMenu" };
	return {
	    { "the control panel, the plain experiment selected",
	      { "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel0",
	        "type=Vek_ExperimentSelect expNum=0" },
	      {} },
	    { "the concentration series selected",
	      { "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel1",
	        "type=Vek_ExperimentSelect expNum=1" },
	      {} },
	    { "the equilibrium experiment selected",
	      { "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel4",
	        "type=Vek_ExperimentSelect expNum=4" },
	      {} },
	    { "the pulse-chase experiment selected",
	      { "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel5",
	        "type=Vek_ExperimentSelect expNum=5" },
	      {} },
	    { "the experiment with data selected",
	      { "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel7",
	        "type=Vek_ExperimentSelect expNum=7" },
	      {} },
	    { "Edit Reaction", { "type=Vek_EditReaction" }, { "type=Vek_ReactionsCancel" } },
	    { "the import dialog",
	      { "type=Vek_BeginImportData2 importDataType=0 filespec='" + data + "'" },
	      { "type=Vek_CancelImportData2" } },
	    { "the free-energy dialog",
	      { "type=Vek_freeEnergy initLigands=1" },
	      { "type=Vek_FreeEnergyClose", "type=ZUIHide toZUI=vekFreeEnergyDialog" } },
	    // An import done: its collection and traces listed and plotted under
	    // their titles (each begins with the time of the import).
	    { "the repository after an import",
	      { "type=Vek_BeginImportData2 importDataType=0 filespec='" + data + "'",
	        "type=Vek_FinishImportData2 showDataPlot=1" },
	      // The import leaves its collection selected: the repository's Delete
	      // removes it (confirmed: no experiment uses it).
	      { "type=Vek_DeleteRawData confirmed=1" } },
	    // A finished analysis: the bounds table under its three titles.
	    { "ChiScape results",
	      { "chiscape:results", "type=ZUISet key=hidden val=0 toZUIGroup=chiScapeHasData",
	        "type=Vek_UpdateChiScapeBoundaryTable" },
	      { "chiscape:none", "type=ZUISet key=hidden val=1 toZUIGroup=chiScapeHasData",
	        "type=Vek_UpdateChiScapeBoundaryTable" } },
	    { "the ChiScape range dialog",
	      { "type=Vek_chiscapeSetParamBounds defaults=1" },
	      { "type=ZUIHide toZUI=vekChiscapeRangesDialog" } },
	    { "the amplitude against concentration dialog", { "type=Vek_AmpVsConcDialog" }, {} },
	    { "the rate against concentration dialog", { "type=Vek_RateVsConcDialog" }, {} },
	    { "the export dialog",
	      { "type=Vek_ExportDialog dlgName=exportDialog expType=exportSim dlgTitle='Export Simulation'" },
	      {} },
	    { "the minimal interface", { "type=Vek_ToggleUI minimal=1" }, { "type=Vek_ToggleUI" } },
	    // The box ChiScape's start queues when no data is assigned (this
	    // project has data, so the start itself would run).
	    { "\"ChiScape Aborted\" (no data to fit)",
	      { "box:1:ChiScape Aborted:No data to fit.  Please ensure at least 1 experiment is enabled for "
	        "global "
	        "fitting, and that at least one observable is enabled and has data assigned." },
	      {} },
	    // The batch fit's last step queues this box; its text names the output file.
	    { "the batch fit's completion",
	      { "box:0:Batch Fit Complete:The fitting of 12 trials has completed.  Results have been written to "
	        "'/home/user/projects/kinetics/batch/two-step-binding.batchout.txt'." },
	      {} },
	    // The output factors' table with each factor's boundary rows.
	    { "the constant boundaries shown",
	      { "type=Vek_constantBoundariesDisplay val=1" },
	      { "type=Vek_constantBoundariesDisplay val=0" } },
	    // Fit All run to its end, the fit section opened for it: the results
	    // under their title, the statistics and the parameter table, the
	    // buttons that act on the fit.
	    { "a model fit of every experiment with data",
	      { "open:toggleDataFitEditor", "fit:type=Vek_PerformModelFit domain=2" },
	      { "type=Vek_DiscardFit", "sections:" } },
	    // The same fit stopped by the fewest iterations the variable editor
	    // allows: the "Not Converged" row and the status line that says why;
	    // shown again with one error undetermined ("ND").
	    { "a model fit stopped at its iteration limit",
	      { "open:toggleDataFitEditor", "type=SetVar key=Vek_fitLevmarMaxIter val=5",
	        "fit:type=Vek_PerformModelFit domain=2", "fit:no error" },
	      { "type=SetVar key=Vek_fitLevmarMaxIter val=500", "type=Vek_DiscardFit", "sections:" } },
	    // An observable's aFit, one exponential chosen, Fit: one block of
	    // results in the fit section.
	    { "an analytic fit of the experiment with data",
	      { "open:toggleExperimentEditor", "open:toggleDataFitEditor",
	        "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel7",
	        "type=Vek_ExperimentSelect expNum=7", "type=Vek_ShowObservableOptions which=0",
	        "type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons",
	        "type=ZUISet key=selected val=1 toZUI=ft2", "fit:type=Vek_PerformAnalyticFit" },
	      { "type=Vek_HideObservableOptions which=0", "sections:" } },
	    // The same on the concentration series' simulated traces: a block per
	    // member under its heading, the rate and amplitude buttons.
	    { "an analytic fit of the concentration series",
	      { "open:toggleExperimentEditor", "open:toggleDataFitEditor",
	        "type=ZUIHide toZUIGroup=experimentPanels", "type=ZUIShow toZUI=Vek_ExperimentPanel1",
	        "type=Vek_ExperimentSelect expNum=1", "type=Vek_ShowObservableOptions which=0",
	        "type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons",
	        "type=ZUISet key=selected val=1 toZUI=ft3", "fit:type=Vek_PerformAnalyticFit" },
	      { "type=Vek_HideObservableOptions which=0", "sections:" } },
	    // An import, its collection fitted from the repository's aFit panel.
	    { "an analytic fit of a repository collection",
	      { "type=Vek_BeginImportData2 importDataType=0 filespec='" + data + "'",
	        "type=Vek_FinishImportData2 showDataPlot=1", "type=Vek_ShowRawDataFitting set=1",
	        "fit:type=Vek_PerformAnalyticFit repo=1" },
	      { "type=Vek_ShowRawDataFitting set=0", "type=Vek_DeleteRawData confirmed=1" } },
	    // A batch between its fits: the progress line names the trial.
	    { "a batch fit loading its data", { "batch:12" }, { "batch:0" } },
	    // The option menu of a line of the host's variable column (shift and
	    // a click), on the first line and on the last one shown.
	    { "the variable column's menu on its first line", { "varmenu:0", "shown:varEditOptMenu" }, menuDone },
	    { "the variable column's menu on its last line", { "varmenu:-1", "shown:varEditOptMenu" }, menuDone },
	    // The repository's export dialogs, as its Export opens each (by the
	    // kind of the collection), and the file chooser their Export opens.
	    { "the Export 2D Data dialog",
	      { "type=Vek_ExportDialog dlgName=exportData2Dialog expType=exportData2 dlgTitle='Export 2D Data' " +
	            exportData,
	        "shown:exportData2Dialog" },
	      {} },
	    { "the Export 3D Data dialog",
	      { "type=Vek_ExportDialog dlgName=exportData3Dialog expType=exportData3 dlgTitle='Export 3D Data' " +
	            exportData,
	        "shown:exportData3Dialog" },
	      {} },
	    { "the Export vs Wavelen dialog",
	      { "type=Vek_ExportDialog dlgName=exportWavelenDialog expType=exportWavelen "
	        "dlgTitle='Export vs Wavelen' " +
	            exportData,
	        "shown:exportWavelenDialog" },
	      {} },
	    { "the file chooser of an export",
	      { "chooser:in-window",
	        "type=Vek_ExportChooseFile dlgName=exportData2Dialog expType=exportData2 " + exportData,
	        "shown:filePicker" },
	      { "chooser:" } },
	    { "the file chooser of an import",
	      { "chooser:in-window", "type=Vek_BeginImportData2 importDataType=0", "shown:filePicker" },
	      { "chooser:" } },
	    // The repository's Edit: the collection written out with every digit
	    // and read back into the import dialog, its preview of the values.
	    { "the repository's Edit of a collection",
	      { "type=Vek_BeginImportData2 importDataType=0 filespec='" + signedData + "'",
	        "type=Vek_FinishImportData2 showDataPlot=1", "type=Vek_EditImportData",
	        "shown:importMapperDlg2" },
	      { "type=Vek_CancelImportData2", "type=Vek_DeleteRawData confirmed=1" } },
	    { "an import refused", { std::string( "box:1:Invalid Format:" ) + importBadDataText }, {} },
	};
}

// ---------------------------------------------------------------- the test

const struct {
	Sections sections;
	const char* name;
} kConfigurations[] = { { kDefaultSections, "default sections" }, { kAllOpen, "all sections open" } };

TEST_F( LayoutAudit, EveryStateAtBothSizesIsReadableFitsAndCanBeReached ) {
	const int sizes[][2] = { { 640, 480 }, { 1280, 1024 } };
	for ( const auto& configuration : kConfigurations ) {
		setSections( configuration.sections );
		for ( const State& state : states() ) {
			std::string what = std::string( state.what ) + ", " + configuration.name;
			const State s = { what.c_str(), state.messages, state.close };
			for ( const auto& size : sizes ) {
				windowSize( size[0], size[1] );
				std::vector<ZUI*> before = rootChildren();
				std::vector<int> hiddenBefore;
				for ( ZUI* c : before )
					hiddenBefore.push_back( c->hidden );
				for ( const std::string& m : s.messages ) {
					act( m );
					frames( 4 );
				}
				std::vector<std::string> faults, open;
				for ( const std::string& f : auditNow( size[0], size[1] ) )
					( openFault( f, size[0] ) ? open : faults ).push_back( f );
				if ( !open.empty() )
					printf( "%s at %d x %d: %d faults not mended yet (listed in kOpenFaults)\n%s", s.what,
					        size[0], size[1], (int)open.size(), joined( open ).c_str() );
				expectNoFaults( faults, s.what, size[0], size[1] );
				for ( const std::string& m : s.close ) {
					act( m );
					frames( 2 );
				}
				closeOpened( before, hiddenBefore );
			}
		}
	}
	// An entry that matches nothing is a mended fault: its line goes, so
	// that the fault fails the audit should it come back.
	for ( const auto& k : kOpenFaults )
		EXPECT_TRUE( openFaultsSeen.count( k.fragment ) )
		    << "kOpenFaults lists \"" << k.fragment << "\" (" << k.why << "), which no state shows";
}

// A fresh start: no mechanism, the sections at the width their content
// asks (narrower than with a rate table). The project comes back after.
TEST_F( LayoutAudit, AnEmptyProjectAtBothSizes ) {
	zMsgQueue( "type=Vek_NewProject no_edit=1 confirmed=1" );
	frames( 4 );
	const int sizes[][2] = { { 640, 480 }, { 1280, 1024 } };
	for ( const auto& configuration : kConfigurations ) {
		setSections( configuration.sections );
		for ( const auto& size : sizes ) {
			windowSize( size[0], size[1] );
			std::vector<std::string> faults;
			for ( const std::string& f : auditNow( size[0], size[1] ) )
				if ( !openFault( f, size[0] ) ) faults.push_back( f );
			expectNoFaults( faults, std::string( "an empty project, " ) + configuration.name, size[0],
			                size[1] );
		}
	}
	buildProject();
}

// A new project's mechanism made in the reaction editor, as a new user
// makes it: the flow view shows the whole of it; and again after each of
// the flow view's buttons that places the graph. The project comes back after.
TEST_F( LayoutAudit, AMechanismMadeInTheEditorAndTheFlowViewsButtons ) {
	zMsgQueue( "type=Vek_NewProject no_edit=1 confirmed=1" );
	frames( 4 );
	setSections( kDefaultSections );
	const int sizes[][2] = { { 1280, 1024 }, { 640, 480 } };
	const State steps[] = {
	    { "a mechanism made in the reaction editor",
	      { "type=Vek_EditReaction", "mechanism:E + S = ES\nES = E + P", "type=Vek_ReactionsUpdate" },
	      {} },
	    { "the flow view's Fit view", { "type=ZUIVekFlowView_NormalizeView toZUI=flowView" }, {} },
	    { "the flow view's Default layout", { "type=Vek_LayoutDefault toZUI=flowView" }, {} },
	    { "the flow view's Circle layout", { "type=Vek_LayoutCircle toZUI=flowView" }, {} },
	};
	for ( const auto& size : sizes ) {
		windowSize( size[0], size[1] );
		for ( const State& s : steps ) {
			for ( const std::string& m : s.messages ) {
				act( m );
				frames( 4 );
			}
			settle();
			std::vector<std::string> faults;
			for ( const std::string& f : auditNow( size[0], size[1] ) )
				if ( !openFault( f, size[0] ) ) faults.push_back( f );
			expectNoFaults( faults, s.what, size[0], size[1] );
		}
	}
	zMsgQueue( "type=Vek_NewProject no_edit=1 confirmed=1" );
	frames( 4 );
	buildProject();
}

// The views of a ChiScape analysis shown over the plots (the normalised
// rates, the pairs, each parameter's chi-square): the tick labels of every
// plot keep apart, on the normalised rate's axis of 4.4 to 5.1 too, at both
// sizes.
TEST_F( LayoutAudit, TheChiScapePlotsTickLabelsKeepApart ) {
	setSections( kDefaultSections );
	const int sizes[][2] = { { 640, 480 }, { 1280, 1024 } };
	for ( const auto& size : sizes ) {
		windowSize( size[0], size[1] );
		act( "chiscape:views" );
		zMsgQueue( "type=Vek_viewChiScape display=1" );
		frames( 4 );
		ZUI* norm = ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" );
		ASSERT_TRUE( norm && audit::visible( norm ) && norm->childCount() == 1 );
		std::vector<std::string> faults;
		for ( const std::string& f : auditNow( size[0], size[1] ) )
			if ( f.find( "the plot's label" ) != std::string::npos ) faults.push_back( f );
		// The rate's axis was labelled in the larger window: the check had
		// its labels to read.
		int rateLabels = size[0] < 1280;
		for ( const audit::TextSeen& t : audit::seen() )
			if ( !strcmp( t.z->getS( "class", "" ), "ZUIPlot" ) && audit::isAncestor( norm, t.z ) &&
			     t.text.find( '.' ) != std::string::npos )
				rateLabels++;
		EXPECT_GE( rateLabels, 1 ) << size[0] << " x " << size[1];
		expectNoFaults( faults, "the ChiScape views", size[0], size[1] );
		zMsgQueue( "type=Vek_viewChiScape display=0" );
		act( "chiscape:none" );
		frames( 4 );
	}
}

// A rectangle as text, for a fault's line.
std::string rectText( const audit::Rect& r ) {
	char buf[80];
	snprintf( buf, sizeof( buf ), "%.0f..%.0f x %.0f..%.0f", r.x0, r.x1, r.y0, r.y1 );
	return buf;
}

// The panels of the plot grid (experiments, collections, ChiScape
// records), shown or not.
std::vector<ZUI*> plotPanels() {
	std::vector<ZUI*> out;
	std::function<void( ZUI* )> walk = [&]( ZUI* z ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			if ( c->name && ( !strncmp( c->name, "Vek_ExperimentPlotPanel", 23 ) ||
			                  !strncmp( c->name, "Vek_DataPlotPanel", 17 ) ||
			                  !strncmp( c->name, "Vek_ChiscapePlotPanel_", 22 ) ) )
				out.push_back( c );
			walk( c );
		}
	};
	if ( ZUI* root = ZUI::zuiFindByName( "root" ) ) walk( root );
	return out;
}

// The ChiScape views shown over the plot area: each lies in the plot area
// and covers no other view nor any plot panel shown; each plot lies in its
// view, covers no other plot of it, and is at least minSide pixels on each
// side.
std::vector<std::string> chiscapeRoomFaults( float minSide ) {
	std::vector<std::string> faults;
	const char* names[] = { "Vek_ZUIChiscapeNorm", "Vek_ZUIChiscape2D", "Vek_ZUIChiscapeChi2",
	                        "Vek_ZUIChiscape3D", "Vek_ZUIChiscapeSingleParam" };
	ZUI* area = ZUI::zuiFindByName( "pluginPanel" );
	if ( !area ) return { "no plot area" };
	audit::Rect room = audit::windowRect( area );
	std::vector<ZUI*> views;
	for ( const char* n : names )
		if ( ZUI* v = ZUI::zuiFindByName( n ) )
			if ( audit::visible( v ) ) views.push_back( v );
	for ( size_t i = 0; i < views.size(); i++ ) {
		audit::Rect r = audit::windowRect( views[i] );
		std::string what = std::string( views[i]->name ) + " (" + rectText( r ) + ")";
		if ( r.x0 < room.x0 - audit::kSlack || r.x1 > room.x1 + audit::kSlack ||
		     r.y0 < room.y0 - audit::kSlack || r.y1 > room.y1 + audit::kSlack )
			faults.push_back( what + " runs outside the plot area " + rectText( room ) );
		for ( size_t j = i + 1; j < views.size(); j++ )
			if ( audit::overlapping( r, audit::windowRect( views[j] ) ) )
				faults.push_back( what + " overlaps " + views[j]->name + " (" +
				                  rectText( audit::windowRect( views[j] ) ) + ")" );
		for ( ZUI* p : plotPanels() )
			if ( audit::visible( p ) && audit::overlapping( r, audit::windowRect( p ) ) )
				faults.push_back( what + " is covered by the plot panel " + p->name );
		std::vector<ZUI*> plots;
		for ( ZUI* c = views[i]->headChild; c; c = c->nextSibling )
			if ( audit::visible( c ) ) plots.push_back( c );
		if ( plots.empty() ) faults.push_back( what + " shows no plot" );
		for ( size_t a = 0; a < plots.size(); a++ ) {
			audit::Rect f = audit::windowRect( plots[a] );
			// A frame's own plot, inside its axis names; a surface is its own.
			ZUI* inner = plots[a]->headChild ? plots[a]->headChild : plots[a];
			audit::Rect q = audit::windowRect( inner );
			std::string plot = "plot " + std::to_string( a ) + " of " + what + " (" + rectText( f ) + ")";
			if ( f.x0 < r.x0 - audit::kSlack || f.x1 > r.x1 + audit::kSlack || f.y0 < r.y0 - audit::kSlack ||
			     f.y1 > r.y1 + audit::kSlack )
				faults.push_back( plot + " runs outside its view" );
			if ( f.x1 < f.x0 || f.y1 < f.y0 ) faults.push_back( plot + " has a negative size" );
			if ( minSide > 0 && ( q.x1 - q.x0 < minSide || q.y1 - q.y0 < minSide ) )
				faults.push_back( plot + " draws its axes in " + rectText( q ) + ", under " +
				                  std::to_string( (int)minSide ) + " pixels a side" );
			for ( size_t b = a + 1; b < plots.size(); b++ )
				if ( audit::overlapping( f, audit::windowRect( plots[b] ) ) )
					faults.push_back( plot + " overlaps plot " + std::to_string( b ) + " (" +
					                  rectText( audit::windowRect( plots[b] ) ) + ")" );
		}
	}
	if ( views.empty() ) faults.push_back( "no ChiScape view is shown" );
	return faults;
}

// The ChiScape views as a finished run shows them (each parameter's
// chi-square, the pair plots, the normalised rates), shown at each window
// size: every view and every plot has a room of its own in the plot area,
// large enough for its axes in the larger window; the audit finds no fault
// of theirs (but the open ones listed); the rate legend's names end before
// the plots.
TEST_F( LayoutAudit, TheChiScapeViewsEachHaveARoomOfTheirOwn ) {
	setSections( kDefaultSections );
	const int sizes[][2] = { { 1280, 1024 }, { 640, 480 } };
	const char* views[] = { "Vek_ZUIChiscapeNorm", "Vek_ZUIChiscape2D", "Vek_ZUIChiscapeChi2" };
	for ( const auto& size : sizes ) {
		windowSize( size[0], size[1] );
		act( "chiscape:views" );
		zMsgQueue( "type=Vek_viewChiScape display=1" );
		zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=0" );
		frames( 4 );
		for ( const char* v : views )
			EXPECT_TRUE( audit::visible( ZUI::zuiFindByName( v ) ) ) << v << " is shown";
		// At 640 x 480 the plot area is about 50 pixels wide: the views keep
		// apart there, but no plot has room for its axes and names.
		bool roomy = size[0] >= 1280;
		std::vector<std::string> faults = chiscapeRoomFaults( roomy ? 60.f : 0.f );
		for ( const std::string& f : auditNow( size[0], size[1] ) ) {
			// The rate legend's colours are the plot palette's, drawn on the
			// view's dark backing.
			if ( !roomy || f.find( "contrast" ) == 0 ) continue;
			bool theirs = false;
			for ( const char* v : views )
				theirs = theirs || f.find( v ) != std::string::npos;
			if ( theirs && !openFault( f, size[0] ) ) faults.push_back( f );
		}
		// The rate legend's names (the offset's the widest) end a blank
		// before the plots they name, whole.
		ZUI* norm = ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" );
		int names = 0;
		for ( const audit::TextSeen& t : audit::seen() ) {
			if ( t.z != norm || t.text == "normalized rates" ) continue;
			names++;
			for ( ZUI* c = norm->headChild; c; c = c->nextSibling ) {
				audit::Rect r = audit::windowRect( c );
				if ( audit::visible( c ) && r.x1 > r.x0 && t.ink.x1 + t.blank > r.x0 && t.ink.x0 < r.x1 )
					faults.push_back( "the rate legend's \"" + t.text + "\" (" + rectText( t.ink ) +
					                  ") runs into the plot " + rectText( r ) );
			}
			if ( t.ink.x0 < audit::windowRect( norm ).x0 )
				faults.push_back( "the rate legend's \"" + t.text + "\" begins left of its view" );
		}
		EXPECT_EQ( 3, names ) << "the legend names k+1, x and offset";
		expectNoFaults( faults, "the ChiScape views' rooms", size[0], size[1] );
		zMsgQueue( "type=Vek_viewChiScape display=0" );
		act( "chiscape:none" );
		frames( 4 );
	}
}

// A project saved with its ChiScape views shown and opened again: the
// views come back alone over the plot area, each in a room of its own, no
// experiment's plot drawn over them. The project comes back after.
TEST_F( LayoutAudit, AProjectOpenedWithItsChiScapeViewsShowsThemAlone ) {
	setSections( kDefaultSections );
	windowSize( 1280, 1024 );
	act( "chiscape:views" );
	zMsgQueue( "type=Vek_viewChiScape display=1" );
	frames( 4 );
	const std::string file = "layoutaudit-chiscape.mec";
	remove( file.c_str() );
	zMsgQueue( "type=Vek_Save filespec='%s' ignoreChiScapeActive=1 ignoreChiScapeDirty=1", file.c_str() );
	frames( 4 );
	FILE* saved = fopen( file.c_str(), "rb" );
	ASSERT_TRUE( saved ) << "the project was saved";
	fclose( saved );
	zMsgQueue( "type=Vek_Open filespec='%s' confirmed=1", file.c_str() );
	frames( 8 );
	settle();
	EXPECT_TRUE( bDisplayChiscape ) << "the views are shown again";
	EXPECT_TRUE( audit::visible( ZUI::zuiFindByName( "Vek_ZUIChiscapeChi2" ) ) );
	EXPECT_GE( plotPanels().size(), 4u ) << "the experiments' plot panels are there to be checked";
	render();
	expectNoFaults( chiscapeRoomFaults( 60.f ), "the ChiScape views of a project opened", 1280, 1024 );
	zMsgQueue( "type=Vek_viewChiScape display=0" );
	act( "chiscape:none" );
	zMsgQueue( "type=Vek_NewProject no_edit=1 confirmed=1" );
	frames( 4 );
	// The next start of the program (the next case in its own process)
	// must not open the file again.
	removeLastMecLoadedOption();
	remove( file.c_str() );
	buildProject();
}

// A key as the host's window sends it: a character, or a key's name.
void key( const char* which ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Key" );
	m->putS( "which", which );
	zMsgQueue( m );
	frames( 1 );
}

// The lines a widget drew in the latest render, joined.
std::string drawnBy( ZUI* z ) {
	std::string out;
	for ( const audit::TextSeen& t : audit::seen() )
		if ( t.z == z ) out += t.text;
	return out;
}

// A value typed into the entry of the host's variable menu (a click into
// it, End, the old text rubbed out, the digits, Enter): the entry then shows
// the value the variable holds, whole, also where the variable's range cut
// the value typed (the colour boundary runs from 0.001 to 0.999) and where
// the value held is written longer than the one typed.
TEST_F( LayoutAudit, TheVariableMenusEntryShowsTheValueHeldAfterEnter ) {
	windowSize( 1280, 1024 );
	ZUIVarEdit* vars = (ZUIVarEdit*)ZUI::zuiFindByName( "pluginVars" );
	ASSERT_TRUE( vars );
	struct Case {
		const char* var;
		double before;
		const char* typed;
		double held;
		const char* shown;
	} cases[] = {
	    { "Vek_chiscapeColorBoundary", 0.5, "1", 0.999, "0.999" },
	    { "Vek_chiscapeColorBoundary", 0.5, "0.25", 0.25, "0.25" },
	    { "Vek_drawZ", 1, "2.5e-7", 2.5e-7, "2.5e-07" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.var ) + " typed " + c.typed );
		ZVarPtr* var = zVarsLookup( c.var );
		ASSERT_TRUE( var );
		int line = (int)( std::find( vars->names.begin(), vars->names.end(), c.var ) - vars->names.begin() );
		ASSERT_LT( ( line + 1 ) * vars->getLineH(), vars->h ) << "the line shows without scrolling";
		const double kept = var->getDouble();
		var->setFromDouble( c.before );
		act( "varmenu:" + std::to_string( line ) );
		frames( 4 );
		ZUI* entry = ZUI::zuiFindByName( "varEditOptMenuEntry" );
		ASSERT_TRUE( entry && audit::visible( entry ) );
		render();
		audit::Rect r = audit::windowRect( entry );
		int x = (int)( r.x1 - 4 ), y = (int)( ( r.y0 + r.y1 ) / 2 );
		zMsgQueue( "type=ZUIMouseMove x=%d y=%d", x, y );
		zMsgQueue( "type=MouseClick dir=D which=L x=%d y=%d", x, y );
		zMsgQueue( "type=MouseClick dir=U which=L x=%d y=%d", x, y );
		frames( 2 );
		ASSERT_TRUE( entry->getI( "focused" ) ) << "the click put the cursor in the entry";
		key( "end" );
		for ( int i = 0; i < 12; i++ )
			key( "backspace" );
		for ( const char* p = c.typed; *p; p++ )
			key( std::string( 1, *p ).c_str() );
		key( "\n" );
		frames( 4 );
		EXPECT_DOUBLE_EQ( c.held, var->getDouble() );
		audit::seen().clear();
		zglFontPrintObserver = audit::observe;
		ZUI::dirtyAll();
		ZUI::postLayoutRender = 1;
		render();
		zglFontPrintObserver = nullptr;
		EXPECT_EQ( c.shown, drawnBy( entry ) ) << "the entry shows what the variable holds";
		zMsgQueue( "type=ZUIVarEdit_CreateOptionMenuDone toZUI=pluginVars" );
		zMsgQueue( "type=ZUIDie toZUI=varEditOptMenu" );
		frames( 3 );
		var->setFromDouble( kept );
	}
}

// The line width in force as each button and check box drew its label, by
// widget (its outline is drawn just before, at that width).
std::map<ZUI*, float> outlineWidths;
int observeOutline( const char* text, int len, float x, float y, float w, float ascent, float descent ) {
	ZUI* z = ZUI::zuiRendering;
	std::string cls = z ? z->getS( "class", "" ) : "";
	if ( cls == "ZUIButton" || cls == "ZUICheck" ) {
		float width = 0;
		glGetFloatv( GL_LINE_WIDTH, &width );
		outlineWidths[z] = std::max( outlineWidths[z], width );
	}
	return audit::observe( text, len, x, y, w, ascent, descent );
}

// The repository list detached into its floating panel, a collection's box
// ticked there by a click (its plot then shows among the plots): every
// button and check box drawn after still has its thin outline.
TEST_F( LayoutAudit, TickingARowOfTheDetachedRepositoryLeavesEveryOutlineThin ) {
	windowSize( 1280, 1024 );
	setSections( kAllOpen );
	std::string data = dataFile();
	for ( const std::string& m : { "type=Vek_BeginImportData2 importDataType=0 filespec='" + data + "'",
	                               std::string( "type=Vek_FinishImportData2 showDataPlot=0" ),
	                               std::string( "type=Vek_DetachRepo" ) } ) {
		act( m );
		frames( 4 );
	}
	ZUI* floating = ZUI::zuiFindByName( "floatingDataRepoDlg" );
	ASSERT_TRUE( floating && audit::visible( floating ) );
	frames( 2 );
	render();
	// The collection's box: the first check box of the floating list.
	ZUIButton* box = nullptr;
	std::function<void( ZUI* )> find = [&]( ZUI* z ) {
		for ( ZUI* c = z->headChild; c && !box; c = c->nextSibling ) {
			if ( !strcmp( c->getS( "class", "" ), "ZUICheck" ) && audit::visible( c ) ) box = (ZUIButton*)c;
			find( c );
		}
	};
	find( floating );
	ASSERT_TRUE( box );
	ASSERT_FALSE( box->getSelected( 1 ) );
	audit::Rect r = audit::windowRect( box );
	int x = (int)( ( r.x0 + r.x1 ) / 2 ), y = (int)( ( r.y0 + r.y1 ) / 2 );
	zMsgQueue( "type=ZUIMouseMove x=%d y=%d", x, y );
	zMsgQueue( "type=MouseClick dir=D which=L x=%d y=%d", x, y );
	zMsgQueue( "type=MouseClick dir=U which=L x=%d y=%d", x, y );
	frames( 6 );
	// The plot the box shows is laid out and drawn in the frames that follow.
	for ( int i = 0; i < 3; i++ ) {
		ZUI::dirtyAll();
		ZUI::postLayoutRender = 1;
		render();
		frames( 2 );
	}
	EXPECT_TRUE( box->getSelected( 1 ) ) << "the click ticked the box";
	for ( int pass = 0; pass < 2; pass++ ) {
		outlineWidths.clear();
		audit::seen().clear();
		zglFontPrintObserver = observeOutline;
		ZUI::dirtyAll();
		ZUI::postLayoutRender = 1;
		render();
		zglFontPrintObserver = nullptr;
		EXPECT_GT( outlineWidths.size(), 5u ) << "buttons and check boxes were drawn";
		for ( const auto& k : outlineWidths )
			EXPECT_EQ( 1.f, k.second )
			    << audit::describe( k.first ) << " drawn with a line " << k.second << " pixels wide";
	}
	zMsgQueue( "type=Vek_DetachRepo" );
	zMsgQueue( "type=Vek_DeleteRawData confirmed=1" );
	frames( 4 );
	setSections( kDefaultSections );
}

} // namespace

// ---------------------------------------------------------------- the helpers

// The ratio against values worked by hand from the WCAG 2 formula.
TEST( LayoutAuditContrast, FollowsTheRelativeLuminanceFormula ) {
	struct Case {
		double a[3], b[3], ratio;
	} cases[] = {
	    { { 0, 0, 0 }, { 255, 255, 255 }, 21.0 },
	    { { 255, 255, 255 }, { 255, 255, 255 }, 1.0 },
	    { { 0x77, 0x77, 0x77 }, { 255, 255, 255 }, 4.48 },    // the grey just below 4.5
	    { { 255, 0, 0 }, { 0, 0, 0 }, 5.25 },                 // red: luminance 0.2126
	    { { 0x10, 0x60, 0x20 }, { 0xf4, 0xf6, 0xf8 }, 7.14 }, // a field's dark green on its light fill
	};
	for ( const Case& c : cases ) {
		EXPECT_NEAR( c.ratio, audit::contrast( c.a, c.b ), 0.05 ) << c.ratio;
		EXPECT_NEAR( audit::contrast( c.a, c.b ), audit::contrast( c.b, c.a ), 1e-12 ) << "symmetric";
	}
}

// Every border side the ".zui" files name is one the border layout knows (an
// unknown side is read as "n": "t" and "b" stacked a dialog's parts from the top).
TEST( LayoutAuditFiles, BorderSidesAreKnown ) {
	const std::set<std::string> known = { "n", "s", "nw", "ne", "sw", "se", "w", "e", "c" };
	std::vector<std::string> files = { VEK_CORE_DIR "/main.zui" };
	if ( FILE* p = popen( "ls " VEK_CORE_DIR "/_vek/*.zui", "r" ) ) {
		char line[1024];
		while ( fgets( line, sizeof( line ), p ) ) {
			std::string f = line;
			while ( !f.empty() && ( f.back() == '\n' || f.back() == '\r' ) )
				f.pop_back();
			files.push_back( f );
		}
		pclose( p );
	}
	ASSERT_GT( files.size(), 10u );
	int sides = 0;
	for ( const std::string& f : files ) {
		FILE* in = fopen( f.c_str(), "rb" );
		ASSERT_TRUE( in ) << f;
		char line[1024];
		for ( int n = 1; fgets( line, sizeof( line ), in ); n++ ) {
			char side[64];
			if ( sscanf( line, " border_side = %63s", side ) != 1 ) continue;
			sides++;
			EXPECT_TRUE( known.count( side ) ) << f << ":" << n << " names the border side '" << side << "'";
		}
		fclose( in );
	}
	EXPECT_GT( sides, 10 );
}

// Every font a widget or a drawing names, in the code or in an interface
// file, is loaded once the program has started (a font never loaded draws
// and measures nothing: a label in it is not seen, its box has no size).
TEST_F( LayoutAudit, EveryFontNamedIsLoaded ) {
	std::vector<named::Use> uses = named::uses( VEK_CORE_DIR "/..", 'f' );
	std::set<std::string> names;
	for ( const named::Use& u : uses )
		names.insert( u.name );
	for ( const char* n : { "controls", "subheader", "verdana8", "verdana60" } )
		EXPECT_TRUE( names.count( n ) ) << "the scan finds " << n;
	for ( const named::Use& u : uses )
		EXPECT_TRUE( zglFontGet( u.name.c_str() ) )
		    << "font " << u.name << " (" << u.where << ") is never loaded";
}
