// Tests of the "Gen/Clear Data" panel: its widgets and the state of its
// buttons, opening it (the wavelength of the assigned data copied into its
// field) and closing it, generating concentration and spectral data through
// the handler, refusals, and the spectra folder (the chooser's start, a
// hostile folder name shown unchanged with nothing queued).
#include "expcontent.h"
#include "filedialog_native.h"
#include "kineticbase_util.h"
#include "ui_expsections.h"
#include "ui_exptitration.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_gendata.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// Tests the data-generation panel built by expGenDataPanelCreate and the Vek_ message handlers
// behind it, using the send and pull helpers of the ExpContent fixture. Each test builds a
// one-reaction model and rebuilds the panel from scratch. It then checks widget properties, the
// queued message types, projectOptions and projectData. The fixture resets the generator globals
// and the panel options before every test and routes file dialogs to a scripted backend, so a
// folder request is recorded instead of shown. projectData is shared by every test and is cleared
// in both SetUp and TearDown.
EXPCONTENT_TEST_GLOBALS()

namespace {

struct GenPanel : ExpContent {
	ZUI* panel = nullptr;
	std::string cwd;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
		projectData.clear();
		// Every option the panel reads is reset, so the hidden panel, the unchecked spectral boxes
		// and the "no folder chosen" text of the first test do not depend on earlier tests.
		for ( const char* k : { "spectraFolder", "Vek_GenerateDataPanel", "generateSpectralData",
		                        "generateSpectralDifference" } )
			projectOptions.putS( k, nullptr );
		// These are the defaults the refusal cases depart from one at a time; a zero wavelength
		// lets the opening test see the value copied in from the data.
		Vek_genDataN = 100;
		Vek_genDataSigma = 0.001f;
		Vek_genDataDeadTime = 0;
		Vek_genDataWavelength = 0;
		char buf[4096];
		// The working directory is the base for the absolute folder and file paths of the
		// spectra-folder test.
		ASSERT_NE( nullptr, getcwd( buf, sizeof buf ) );
		cwd = buf;
		zFileDialogSetBackend( zFileDialogScripted );
	}
	void TearDown() override {
		// The script is cleared before the backend is unset, so queued replies and recorded
		// requests do not reach the next test.
		zFileDialogScriptClear();
		zFileDialogSetBackend( nullptr );
		projectData.clear();
		ExpContent::TearDown();
	}
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }
	static DravonExperiment* dexp( int i ) { return static_cast<DravonExperiment*>( exp( i ) ); }
	// A -> B, observables A and B plotted, simulated.
	static void model() {
		build( "A = B" );
		{
			// The observable list is changed under simulationLock, the same lock held around
			// compile and simulate further down.
			PMutexLock lock( kSystem.simulationLock );
			exp( 0 )->observableInstructions.add( strdup( "A" ) );
			exp( 0 )->observableInstructions.add( strdup( "B" ) );
		}
		compileAll();
		for ( int k = 0; k < 2; k++ )
			exp( 0 )->properties.putI( ZTmpStr( "obs%d-plot", k ), 1 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		PMutexLock lock( kSystem.simulationLock );
		kSystem.compile();
		kSystem.simulate( 1, -1 );
	}
	void rebuild() {
		// The old widgets are freed before the panel is created again, so a name lookup such as
		// find( "Vek_GenDataPanel0" ) finds only the new ones; pull() then drops the messages
		// queued while building.
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		expGenDataPanelCreate( panel, 0 );
		pull();
	}
	// A button of the panel by its text.
	ZUI* button( const char* text ) {
		// Depth-first walk of the panel's subtree; it returns the first ZUIButton whose text
		// matches, or nullptr.
		std::vector<ZUI*> todo{ panel };
		while ( !todo.empty() ) {
			ZUI* z = todo.back();
			todo.pop_back();
			if ( z->isS( "class", "ZUIButton" ) && z->isS( "text", text ) ) return z;
			for ( ZUI* c = z->headChild; c; c = c->nextSibling )
				todo.push_back( c );
		}
		return nullptr;
	}
	// Binds a repository trace carrying the wavelength to observable k.
	static void assign( int k, double wavelength ) {
		// A one-point trace, value 0.5 at time 0.5; the wavelength property is set only when it is
		// nonzero, so assign( k, 0 ) gives data without a wavelength.
		KineticTrace* t = new KineticTrace( 1, 4 );
		double v = 0.5;
		t->add( 0.5, &v );
		if ( wavelength != 0 ) t->properties.putD( "wavelength", wavelength );
		projectData.add( t );
		// The trace is bound as a reference for observable k, and the experiment's measured traces
		// are then built from the references over projectData.
		dexp( 0 )->mixstepDataRefsSet( t, k, -1, nullptr );
		dexp( 0 )->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	}
};

TEST_F( GenPanel, TheWidgetsAndTheStateOfTheButtons ) {
	model();
	rebuild();
	ZUI* p = find( "Vek_GenDataPanel0" );
	ASSERT_NE( nullptr, p );
	EXPECT_EQ( 1, p->getI( "hidden" ) );
	EXPECT_EQ( 2, p->getI( "panelFrame" ) );
	for ( const char* name :
	      { "SpectralData0", "SpectralDifference0", "SpectraFolder0", "Vek_GenSpectraPanel0" } )
		EXPECT_NE( nullptr, find( name ) ) << name;
	EXPECT_STREQ( "<no spectral-components folder chosen>", find( "SpectraFolder0" )->getS( "text", "" ) );
	EXPECT_EQ( 1, find( "Vek_GenSpectraPanel0" )->getI( "hidden" ) );
	EXPECT_STREQ( "type=ZUIShow toZUI=Vek_GenSpectraPanel0",
	              find( "SpectralData0" )->getS( "sendMsgOnSelect", "" ) );
	EXPECT_STREQ( "type=Vek_GenerateData", button( "Generate" )->getS( "sendMsg", "" ) );
	EXPECT_EQ( 1, button( "Clear Data" )->getI( "disabled" ) );
	EXPECT_EQ( 1, button( "Clear Spectra" )->getI( "disabled" ) );
	// With data and a spectrum the clearing buttons are offered; the panel
	// stays open across rebuilds while its tool button is pressed.
	assign( 0, 0 );
	exp( 0 )->properties.putI( "observableSpectraId1", 5 );
	projectOptions.putI( "Vek_GenerateDataPanel", 1 );
	projectOptions.putI( "generateSpectralData", 1 );
	projectOptions.putS( "spectraFolder", "/a/folder/of/spectral/component/definitions/for/the/test" );
	rebuild();
	EXPECT_EQ( 0, find( "Vek_GenDataPanel0" )->getI( "hidden" ) );
	EXPECT_EQ( 0, button( "Clear Data" )->getI( "disabled" ) );
	EXPECT_EQ( 0, button( "Clear Spectra" )->getI( "disabled" ) );
	EXPECT_EQ( 0, find( "Vek_GenSpectraPanel0" )->getI( "hidden" ) );
	EXPECT_EQ( 1, find( "SpectralData0" )->getI( "selected" ) );
	// The 56-character folder path is shown as an ellipsis and a tail that starts after a slash.
	EXPECT_STREQ( "...spectral/component/definitions/for/the/test",
	              find( "SpectraFolder0" )->getS( "text", "" ) );
}

TEST_F( GenPanel, OpeningTakesTheWavelengthOfTheAssignedData ) {
	model();
	assign( 0, 0 );
	assign( 1, 430 );
	rebuild();
	// Observable 0's data has no wavelength and observable 1's carries 430, so the field gets 430.
	send( "type=Vek_GenerateDataPanel show=1" );
	EXPECT_EQ( 430.f, Vek_genDataWavelength );
	EXPECT_EQ( 0, find( "Vek_GenDataPanel0" )->getI( "hidden" ) );
	EXPECT_EQ( 1, projectOptions.getI( "Vek_GenerateDataPanel", 0 ) );
	// The released button sends no show: closed.
	Vek_genDataWavelength = 0;
	// A message without show closes the panel and stores 0; the wavelength is not copied on
	// closing.
	send( "type=Vek_GenerateDataPanel" );
	EXPECT_EQ( 1, find( "Vek_GenDataPanel0" )->getI( "hidden" ) );
	EXPECT_EQ( 0, projectOptions.getI( "Vek_GenerateDataPanel", 1 ) );
	EXPECT_EQ( 0.f, Vek_genDataWavelength );
}

TEST_F( GenPanel, GenerateFilesConcentrationOrSpectralData ) {
	model();
	rebuild();
	Vek_genDataN = 10;
	Vek_genDataWavelength = 500;
	send( "type=Vek_GenerateData" );
	// A successful generation queues exactly these three messages, in this order.
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_UpdateProjectDataList", "Vek_ExpValueEdited",
	                                       "Vek_ExpViewRebuild" } ),
	           pull() );
	ASSERT_EQ( 1, projectData.collections.count );
	TraceCollection* c = projectData.collections.items[0];
	// One trace for each of the two observables, A and B.
	EXPECT_EQ( 2, c->traceIds.count );
	EXPECT_EQ( "N 10, Sigma 0.001, Deadtime 0, W500", kineticTableText( c->properties, "source", "" ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "hasObservableData", 0 ) );

	// The spectral check selected: spectral data, the difference flag stored.
	find( "SpectralData0" )->putI( "selected", 1 );
	find( "SpectralDifference0" )->putI( "selected", 1 );
	send( "type=Vek_GenerateData" );
	pull();
	EXPECT_EQ( 1, projectOptions.getI( "generateSpectralDifference", 0 ) );
	int species = 0, dims3 = 0;
	// Exactly one collection, counted over all of them, should hold species spectra, and exactly
	// one should be three-dimensional.
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		species += projectData.collections.items[i]->properties.getI( "speciesSpectra", 0 );
		dims3 += projectData.collections.items[i]->properties.getI( "dimensions", 0 ) == 3;
	}
	EXPECT_EQ( 1, species );
	EXPECT_EQ( 1, dims3 );
}

TEST_F( GenPanel, GenerateIsRefusedWithoutASelectionOrWithSettingsOutOfRange ) {
	model();
	rebuild();
	// The cases are: no experiment selected (-1), N of 5, a negative sigma and a negative dead
	// time; each must queue nothing and add no trace.
	struct Case {
		int selected, n;
		float sigma, deadTime;
	} cases[] = {
	    { -1, 100, 0.001f, 0 },
	    { 0, 5, 0.001f, 0 },
	    { 0, 100, -1.f, 0 },
	    { 0, 100, 0.001f, -0.5f },
	};
	for ( const Case& c : cases ) {
		experimentSelected = c.selected;
		Vek_genDataN = c.n;
		Vek_genDataSigma = c.sigma;
		Vek_genDataDeadTime = c.deadTime;
		send( "type=Vek_GenerateData" );
		EXPECT_TRUE( pull().empty() ) << c.n;
		EXPECT_EQ( 0, projectData.traces.count ) << c.n;
	}
}

TEST_F( GenPanel, TheSpectraFolderIsShownUnchangedAndQueuesNothing ) {
	model();
	rebuild();
	// The chooser starts at "." without a folder.
	zFileDialogScriptPush( 0, {}, 0 );
	send( "type=Vek_SpectraFolder" );
	ASSERT_EQ( 1u, zFileDialogScriptRequests.size() );
	EXPECT_EQ( 1, zFileDialogScriptRequests[0].chooseFolder );
	pull();
	// The folder name holds quotes, a backslash, semicolons and text shaped like a message field;
	// it must be stored and shown exactly as written.
	std::string folder = cwd + "/q'\"\\;type=QuitApp;";
	mkdir( folder.c_str(), 0700 );
	ZHashTable m;
	m.putS( "type", "Vek_SetSpectraFolder" );
	m.putS( "filespec", folder.c_str() );
	// The handler is called directly with a hash table, so the filespec goes in unchanged rather
	// than through parsed message text.
	zMsgHandlerOf( "Vek_SetSpectraFolder" )( &m );
	EXPECT_TRUE( pull().empty() );
	EXPECT_EQ( folder, kineticTableText( projectOptions, "spectraFolder", "" ) );
	EXPECT_EQ( expPathTail( folder, 40 ), find( "SpectraFolder0" )->getS( "text", "" ) );
	// A file in the folder stands for the folder; a missing path changes nothing.
	std::string file = folder + "/S1.gauss";
	FILE* f = fopen( file.c_str(), "w" );
	ASSERT_NE( nullptr, f );
	fclose( f );
	// A file inside the folder stores the folder itself; the missing path below leaves the stored
	// value as it was.
	m.putS( "filespec", file.c_str() );
	zMsgHandlerOf( "Vek_SetSpectraFolder" )( &m );
	EXPECT_EQ( folder, kineticTableText( projectOptions, "spectraFolder", "" ) );
	m.putS( "filespec", ( cwd + "/missing" ).c_str() );
	zMsgHandlerOf( "Vek_SetSpectraFolder" )( &m );
	EXPECT_EQ( folder, kineticTableText( projectOptions, "spectraFolder", "" ) );
	// The chooser now starts in that folder.
	zFileDialogScriptPush( 0, {}, 0 );
	send( "type=Vek_SpectraFolder" );
	ASSERT_EQ( 2u, zFileDialogScriptRequests.size() );
	// The second request starts in the stored folder, given with a trailing slash.
	EXPECT_EQ( folder + "/", zFileDialogScriptRequests[1].folder );
	EXPECT_TRUE( pull().empty() );
}

} // namespace
