// Unsaved changes: New, Open and quitting ask before they discard a project
// changed since it was made, opened or saved, and ask nothing otherwise (an
// unchanged project, the messages that follow a load, the automatic test).
// OK repeats the command confirmed; Cancel keeps the project whole. New and
// Open also clear the status line of the last project's fit.
//
// The messages run frame by frame as in the program (zMsgDispatch): the
// boxes are recorded where they open and answered by queuing their OK or
// Cancel message, as their buttons do.
#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "projectstate.h"
#include "ui_controlpanel.h"
#include "vek_globals.h"
#include "zhostglobals.h"
#include "zplugin.h"
#include "zuifixture.h"

#include "inertbuilders.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct Box {
	std::string title, text, ok, cancel;
};
std::vector<Box> boxes;
void recordBox( ZHashTable* m ) {
	boxes.push_back( { m->getS( "title", "" ), m->getS( "initText", "" ), m->getS( "okMsg", "" ),
	                   m->getS( "cancelMsg", "" ) } );
}

class Unsaved : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* fitStatus = nullptr;
	std::string dir, saved;
	ZMsgHandler boxHandler = nullptr;
	double clock = 1;

	void SetUp() override {
		ZUITree::SetUp();
		controlPanelBuilders = inertControlPanelBuilders();
		root = makeRoot( 800, 600 );
		make<ZUI>( "modelFilename", root );
		fitStatus = make<ZUI>( "fitStatus", root );
		char tmpl[] = "/tmp/vekunsavedXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		dir = tmpl;
		boxHandler = zMsgHandlerOf( "zuiDialogOpen" );
		zMsgSetHandler( "zuiDialogOpen", recordBox );
		boxes.clear();
		gAutotest = 0;
		// The project on disk: A = B with one experiment.
		modelClear( 1 );
		projectOptions.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
		saved = dir + "/saved.mec";
		ASSERT_EQ( 1, modelSave( saved.c_str() ) );
		modelClear( 1 );
		drain();
	}
	void TearDown() override {
		gAutotest = 0;
		zMsgSetHandler( "zuiDialogOpen", boxHandler );
		modelClear( 1 );
		projectOptions.clear();
		kSystem.properties.putS( "filename", nullptr );
		options.putS( "Vek_lastMecLoaded", nullptr );
		controlPanelBuilders = defaultControlPanelBuilders();
		EXPECT_EQ( 0, system( ( "rm -rf '" + dir + "'" ).c_str() ) );
		ZUITree::TearDown();
	}

	// A few frames: every message, also those held for a frame, is handled.
	void frames( int n = 4 ) {
		for ( int i = 0; i < n; i++ )
			frame( clock += 0.1 );
	}
	void send( const std::string& text ) {
		zMsgQueue( "%s", text.c_str() );
		frames();
	}
	void openSaved() {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_Open" );
		m->putS( "filespec", saved.c_str() );
		zMsgQueue( m );
		frames();
	}
	// The initial concentration of A in experiment 0, as typed in its field.
	KineticParameterInfo* initialA() {
		int count = 0;
		KineticParameterInfo* first = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
		return first && count > 0 ? first : nullptr;
	}
	void typeInitialA( double value ) {
		ASSERT_TRUE( initialA() );
		initialA()->value = value;
		send( "type=Vek_ExpValueEdited exp=0" );
	}
	int mayQuit() {
		ZPluginIntFn fn = (ZPluginIntFn)zPluginExport( "vek", "mayQuit" );
		return fn ? fn() : -1;
	}
};

// The three commands, each on a changed project: the box asks, Cancel keeps
// the project as it was (the typed value, the file's name), OK carries the
// command out; on the unchanged project each goes ahead at once.
TEST_F( Unsaved, NewOpenAndQuitAskOnlyWhenTheProjectChanged ) {
	struct Case {
		const char* what;
		std::function<void()> command;
		std::function<bool()> carriedOut;
	} cases[] = {
	    { "New", [&] { send( "type=Vek_NewProject no_edit=1" ); },
	      [&] { return kSystem.experiments.count == 0; } },
	    { "Open", [&] { openSaved(); },
	      [&] { return kSystem.experiments.count == 1 && initialA() && initialA()->value != 7.5; } },
	    { "quit",
	      [&] {
		      EXPECT_EQ( 0, mayQuit() );
		      frames();
	      },
	      [&] { return false; } }, // the host closes the window on OK (its own test)
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		modelClear( 1 ); // the last case's project, changed or not, goes
		openSaved();
		ASSERT_EQ( 1, kSystem.experiments.count );
		ASSERT_EQ( 0, projectChanged() ) << "a project just opened is unchanged";
		EXPECT_EQ( 1, mayQuit() ) << "an unchanged project quits without a question";
		EXPECT_TRUE( boxes.empty() );

		ASSERT_NO_FATAL_FAILURE( typeInitialA( 7.5 ) );
		ASSERT_EQ( 1, projectChanged() );
		std::string before = projectFingerprint();
		boxes.clear();
		c.command();
		ASSERT_EQ( 1u, boxes.size() ) << "the command asks first";
		EXPECT_EQ( "Discard Unsaved Changes?", boxes[0].title );
		EXPECT_NE( std::string::npos, boxes[0].text.find( "have not been saved" ) ) << boxes[0].text;
		EXPECT_EQ( before, projectFingerprint() ) << "nothing changes before the answer";

		// Cancel: the project stays whole, and asks again next time.
		if ( !boxes[0].cancel.empty() ) send( boxes[0].cancel );
		EXPECT_EQ( before, projectFingerprint() );
		EXPECT_DOUBLE_EQ( 7.5, initialA()->value );
		EXPECT_EQ( 1, projectChanged() );

		// OK: the confirmed command runs without another question.
		Box asked = boxes[0];
		boxes.clear();
		send( asked.ok );
		EXPECT_TRUE( boxes.empty() ) << boxes.size() << " " << ( boxes.empty() ? "" : boxes[0].title );
		if ( std::string( c.what ) != "quit" ) {
			EXPECT_TRUE( c.carriedOut() );
			EXPECT_EQ( 0, projectChanged() ) << "the new project is unchanged";
		} else {
			ZHashTable ok( 8 );
			ok.putEncoded( asked.ok.c_str() );
			EXPECT_TRUE( ok.isS( "type", "QuitApp" ) && ok.getI( "confirmed", 0 ) ) << asked.ok;
		}
		boxes.clear();
		if ( std::string( c.what ) == "quit" ) send( "type=Vek_QuitDeclined" );
	}
}

// What marks the project changed and what does not: the edits the panels
// send, the data and results the project file keeps; not a simulation asked
// for again, not the messages that follow a load, not an edit within the
// automatic test's run that then quits. A save makes the project unchanged.
TEST_F( Unsaved, EditsMarkTheProjectResimulationAndLoadingDoNot ) {
	struct Case {
		const char* what;
		std::function<void()> act;
		int changed;
	} cases[] = {
	    { "an experiment value typed", [&] { send( "type=Vek_ExpValueEdited exp=0" ); }, 1 },
	    { "a mechanism value typed", [&] { send( "type=Vek_ModelValueEdited" ); }, 1 },
	    { "a fit option changed", [&] { send( "type=Vek_ModelDirty exp=-2" ); }, 1 },
	    { "the mechanism cleared", [&] { send( "type=Vek_ClearModel forceClear=1" ); }, 1 },
	    { "ChiScape data deleted", [&] { send( "type=Vek_deleteChiScape force=1" ); }, 1 },
	    { "ctrl+a: simulate again",
	      [&] {
		      ZHashTable key( 8 );
		      key.putEncoded( "type=KeyDown which=ctrl_a" );
		      vek::handleMsg( &key );
		      frames();
	      },
	      0 },
	    { "the messages of a load", [&] { send( "type=Vek_ModelDirty exp=-1 modelLoad=1" ); }, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		modelClear( 1 );
		openSaved();
		ASSERT_EQ( 0, projectChanged() );
		c.act();
		EXPECT_EQ( c.changed, projectChanged() );
		EXPECT_EQ( c.changed ? 0 : 1, mayQuit() );
		if ( c.changed ) send( "type=Vek_QuitDeclined" );
		boxes.clear();
	}

	// A save makes a changed project unchanged.
	modelClear( 1 );
	openSaved();
	ASSERT_NO_FATAL_FAILURE( typeInitialA( 2 ) );
	ASSERT_EQ( 1, projectChanged() );
	send( "type=Vek_Save" );
	EXPECT_EQ( 0, projectChanged() );
	EXPECT_TRUE( boxes.empty() );

	// The automatic test asks nothing: New and quitting go ahead.
	ASSERT_NO_FATAL_FAILURE( typeInitialA( 3 ) );
	ASSERT_EQ( 1, projectChanged() );
	gAutotest = 1;
	EXPECT_EQ( 1, mayQuit() );
	send( "type=Vek_NewProject no_edit=1" );
	EXPECT_EQ( 0, kSystem.experiments.count );
	EXPECT_TRUE( boxes.empty() );
}

// Start-up: the program's first project (a New, or the last file opened)
// is unchanged, and stays so through every message its start queues.
TEST_F( Unsaved, NothingIsAskedAtStartUp ) {
	for ( const char* first : { "type=Vek_NewProject no_edit=1", "open" } ) {
		SCOPED_TRACE( first );
		modelClear( 1 );
		if ( std::string( first ) == "open" )
			openSaved();
		else
			send( first );
		frames( 10 );
		EXPECT_EQ( 0, projectChanged() );
		EXPECT_EQ( 1, mayQuit() );
		EXPECT_TRUE( boxes.empty() );
	}
}

// The status of the last project's fit (a fit that was not computed) goes
// with New and with Open.
TEST_F( Unsaved, NewAndOpenClearTheFitStatus ) {
	const char* stale = "Fit not computed: the simulation of Osc stopped short at t = 2.5 of 10.";
	for ( const char* command : { "new", "open" } ) {
		SCOPED_TRACE( command );
		openSaved();
		fitStatus->putS( "text", stale );
		if ( std::string( command ) == "new" )
			send( "type=Vek_NewProject no_edit=1" );
		else
			openSaved();
		EXPECT_STREQ( "", fitStatus->getS( "text", "?" ) );
	}
}

} // namespace
