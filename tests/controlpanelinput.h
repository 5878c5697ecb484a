// The plugin's real control panel driven by the input layer, for the roads a
// user takes with the mouse: the interface files with the real builders, a
// window of 1280 x 1000, the mechanism A = B with one experiment observing
// "A" and a repository collection of one trace; the wheel enters where the
// window library hands it over (glfw2DeliverScroll), buttons and motion
// where the input layer takes them (its button callback and its per-frame
// motion step), and every message runs through the real dispatch.
#ifndef VEK_TESTS_CONTROLPANELINPUT_H
#define VEK_TESTS_CONTROLPANELINPUT_H

#include "glfw2_adapter.h"
#include "modelpanel.h"
#include "repodecay.h"
#include "vek_globals.h"
#include "zglfwtools.h"
#include "zmousemsg_glfw.h"
#include "ztmpstr.h"

#include <string.h>

#include <string>

class ControlPanelInput : public ModelPanelTree {
  public:
	static constexpr int WINDOW_W = 1280, WINDOW_H = 1000;
	double clock = 10.0;

	void SetUp() override {
		ModelPanelTree::SetUp();
		if ( HasFatalFailure() ) return;
		controlPanelBuilders = defaultControlPanelBuilders();
		gPluginPanel = find( "pluginPanel" );
		ZUI* root = find( "root" );
		ASSERT_TRUE( root );
		ZUI::rootW = WINDOW_W, ZUI::rootH = WINDOW_H;
		root->w = WINDOW_W, root->h = WINDOW_H;
		ZUI::layoutRequest();
		glfw2SetMouseWheelCallback( zglfwMouseWheelHandler ); // as the host wires it
		zMouseMsgLState = zMouseMsgRState = zMouseMsgMState = 0;
		zMouseMsgCancelExclusiveDrag();
	}
	void TearDown() override {
		zMouseMsgCancelExclusiveDrag();
		zMouseMsgLState = zMouseMsgRState = zMouseMsgMState = 0;
		glfw2SetMouseWheelCallback( nullptr );
		clearModelUI();
		drain();
		projectData.clear();
		experimentSelected = -1;
		gPluginPanel = nullptr;
		ModelPanelTree::TearDown();
	}

	// The world of the road: A = B (rates 2 and 1), one experiment with A at
	// 1 observing "A", a collection of one trace; the interface built and
	// laid out.
	void world() {
		mechanism( "A = B" );
		{
			PMutexLock guard( kSystem.simulationLock );
			KineticExperiment* e = kSystem.newExperiment();
			e->observableInstructions.add( strdup( "A" ) );
			kSystem.allocParameterInfo( nullptr );
			kSystem.paramSetReactionRate( 0, 2.0 );
			kSystem.paramSetReactionRate( 1, 1.0 );
			kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
			kSystem.compile();
		}
		renameExperiments( kSystem );
		addDecayCollection();
		experimentSelected = 0;
		createModelUI();
		for ( int i = 0; i < 6; i++ )
			step();
	}

	// ---- the input layer

	// The window centre of z (origin lower left), and whether it lies inside
	// the window and is not clipped away by a scrolled ancestor.
	static bool centreOf( ZUI* z, int& x, int& y ) {
		if ( !z ) return false;
		float wx = 0, wy = 0;
		z->getWindowXY( wx, wy );
		x = (int)( wx + z->w / 2 ), y = (int)( wy + z->h / 2 );
		return x >= 0 && y >= 0 && x < WINDOW_W && y < WINDOW_H;
	}
	void step() { frame( clock += 0.05 ); }
	void steps( int n ) {
		for ( int i = 0; i < n; i++ )
			step();
	}

	// ---- the project commands, as their buttons post them

	// Save As to path, then three frames.
	void saveAs( const std::string& path ) {
		ZHashTable save( 8 );
		save.putS( "type", "Vek_Save" );
		save.putS( "filespec", path.c_str() );
		now( save );
		steps( 3 );
	}
	// New Project without the editor (answered OK should the open project
	// have unsaved changes), then three frames.
	void newProject() {
		now( "type=Vek_NewProject no_edit=1 confirmed=1" );
		steps( 3 );
	}
	// Open of path, then the frames that take it in, as a user who answers
	// OK should the open project have unsaved changes.
	void openProject( const std::string& path, int frames ) {
		ZHashTable open( 8 );
		open.putS( "type", "Vek_Open" );
		open.putS( "filespec", path.c_str() );
		open.putI( "confirmed", 1 );
		now( open );
		steps( frames );
	}
	// The pointer moves to x, y: the input layer's frame step reports it.
	void moveTo( int x, int y ) {
		zMouseMsgX = zMouseMsgRealX = x;
		zMouseMsgY = zMouseMsgRealY = y;
		zMouseMsgMoved = 1;
		zMouseMsgUpdate();
		step();
	}
	// A button (0 left, 1 right) pressed (1) or released (0) where the pointer is.
	void button( int which, int down ) {
		zMouseMsgButtonHandler( which, down );
		step();
	}
	// The pointer travels from where it is to x, y in n steps with the button held.
	void dragTo( int x, int y, int n = 8 ) {
		int x0 = zMouseMsgX, y0 = zMouseMsgY;
		for ( int i = 1; i <= n; i++ )
			moveTo( x0 + ( x - x0 ) * i / n, y0 + ( y - y0 ) * i / n );
	}
	// One notch of the wheel as the window library reports it: +1 forward, -1 backward.
	void wheel( double notches ) {
		glfw2DeliverScroll( notches );
		step();
	}
};

#endif
