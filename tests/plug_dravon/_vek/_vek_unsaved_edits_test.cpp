// Unsaved changes, edit by edit, in the real control panel (the interface
// files with the real builders, every message through the real dispatch):
// every edit whose result the project file holds marks the project changed,
// so that New asks "Discard Unsaved Changes?" before it discards it; what
// only records the view does not. A check box reports its state when it is
// first drawn: after an Open every box of the panel reports, and nothing
// counts as an edit. Check boxes show what the program does for a setting
// the project does not hold ("Realtime simulation" after the Open of a text
// project, "Paths start together" of the free-energy dialog), and a setting
// the project holds comes back as it was saved.
#include "controlpanelinput.h"

#include "_vek.h"
#include "_vek_project.h"
#include "chiscapefixture.h"
#include "firstorder.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "vek_vars.h"
#include "view_expranges.h"
#include "zhostglobals.h"
#include "zui_button.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

std::vector<std::string> boxTitles;
void recordBox( ZHashTable* m ) {
	boxTitles.push_back( m->getS( "title", "" ) );
}

bool shownInTree( ZUI* z ) {
	for ( ; z; z = z->parent )
		if ( z->hidden ) return false;
	return true;
}

class UnsavedEdits : public ControlPanelInput {
  public:
	std::string dir;
	ZMsgHandler boxHandler = nullptr;
	int plotSwitches[3] = { 0, 0, 0 };

	void SetUp() override {
		ControlPanelInput::SetUp();
		if ( HasFatalFailure() ) return;
		char tmpl[] = "/tmp/vekeditsXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		dir = tmpl;
		boxHandler = zMsgHandlerOf( "zuiDialogOpen" );
		zMsgSetHandler( "zuiDialogOpen", recordBox );
		boxTitles.clear();
		gAutotest = 0;
		int* vars[3] = { &Vek_PlotBestModelFit, &Vek_PlotStdErrBoundsTraces, &Vek_PlotChiScapeBoundsTraces };
		for ( int i = 0; i < 3; i++ )
			plotSwitches[i] = *vars[i];
	}
	void TearDown() override {
		zMsgSetHandler( "zuiDialogOpen", boxHandler );
		now( "type=Vek_NewProject no_edit=1 confirmed=1" );
		drain();
		gChiScapeData.clear();
		resetChiScapeSettings();
		int* vars[3] = { &Vek_PlotBestModelFit, &Vek_PlotStdErrBoundsTraces, &Vek_PlotChiScapeBoundsTraces };
		for ( int i = 0; i < 3; i++ )
			*vars[i] = plotSwitches[i];
		kSystem.properties.putS( "filename", nullptr );
		options.putS( "Vek_lastMecLoaded", nullptr );
		EXPECT_EQ( 0, system( ( "rm -rf '" + dir + "'" ).c_str() ) );
		ControlPanelInput::TearDown();
	}

	// Every check box shown in the panel reports its state, as its first
	// drawing does, and the reports are handled.
	void firstDrawings() {
		for ( ZUI* z : ZUI::zuiRegisteredWidgets() )
			if ( z->isS( "class", "ZUICheck" ) && shownInTree( z ) )
				if ( ZUIButton* b = dynamic_cast<ZUIButton*>( z ) ) b->checkSendSelectedMsg();
		steps( 3 );
	}
	// Open of the project at path, the panel drawn.
	void openDrawn( const std::string& path ) {
		openProject( path, 6 );
		firstDrawings();
	}
	// New, as its button posts it: whether it asked before discarding the
	// project (the question is left unanswered: the project stays).
	bool newAsks() {
		boxTitles.clear();
		now( "type=Vek_NewProject no_edit=1" );
		steps( 3 );
		for ( const std::string& t : boxTitles )
			if ( t == "Discard Unsaved Changes?" ) return true;
		return false;
	}
	static KineticExperiment& experiment() { return *kSystem.experiments.items[0]; }
	// A message as its widget sends it, given as text, then the frames that
	// handle what it queues.
	void send( const std::string& text ) {
		zMsgQueue( "%s", text.c_str() );
		steps( 4 );
	}
	// The check box whose message on selecting it is msg, or null.
	static ZUIButton* checkSending( const char* msg ) {
		for ( ZUI* z : ZUI::zuiRegisteredWidgets() )
			if ( z->isS( "class", "ZUICheck" ) && z->isS( "sendMsgOnSelect", msg ) )
				return dynamic_cast<ZUIButton*>( z );
		return nullptr;
	}
	// A click on the check box: it flips, and the drawing after the click
	// reports it.
	void clickCheck( const char* msg ) {
		ZUIButton* b = checkSending( msg );
		ASSERT_TRUE( b ) << msg;
		b->setSelected( !b->getSelected( 1 ), 1 );
		b->checkSendSelectedMsg();
		steps( 4 );
	}
};

// The world of the table: A = B with one experiment observing A and a
// repository collection, a ChiScape result of k+1 and k-1 (the ranges are
// saved with it), every section of the panel open; saved to path.
void editWorld( UnsavedEdits& t, const std::string& path ) {
	t.world();
	for ( const ControlPanelSection& s : controlPanelSections )
		UnsavedEdits::now( std::string( "type=ZUISet key=selected val=1 toZUI=" ) + s.toggle );
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1.5, 5.5 }, { 2, 5 }, { 3, 6 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 2.5, 5.5 }, { 3, 5 }, { 4, 6 } } );
	gChiScapeData.boundariesComplete = 1;
	UnsavedEdits::now( "type=Vek_chiscapeInitialized" );
	UnsavedEdits::now( "type=Vek_viewChiScape display=0" );
	t.steps( 4 );
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
}

// One row per kind of edit: the edit by the message its widget sends (or the
// widget's own edit where the widget writes the value itself), what the
// project file then holds, and whether New asks. Before each row the project
// is opened again, its panel drawn: unchanged.
TEST_F( UnsavedEdits, EveryEditTheFileHoldsMakesNewAskAndViewChangesDoNot ) {
	const std::string path = dir + "/edits.mec";
	ASSERT_NO_FATAL_FAILURE( editWorld( *this, path ) );
	auto expProp = []( const char* key, double dflt ) { return experiment().properties.getD( key, dflt ); };
	auto projI = []( const char* key, int dflt ) { return projectOptions.getI( key, dflt ); };
	int bestFit = 0;
	struct Row {
		const char* what;
		std::function<void()> edit;
		std::function<bool()> took; // the edit reached what it changes
		bool asks;
	};
	std::vector<Row> rows = {
	    // ---- the experiment
	    { "a description typed, the editor left by a click outside",
	      [&] {
		      ZHashTable* m = new ZHashTable( 8 );
		      m->putEncoded( "type=Vek_ExperimentDescEdit fromZUI=Vek_ExperimentDesc0 fromClickOutside=1" );
		      m->putS( "text", "Stopped flow, 25 C" );
		      zMsgQueue( m );
		      steps( 4 );
	      },
	      [] { return kineticTableText( experiment().properties, "desc", "" ) == "Stopped flow, 25 C"; },
	      true },
	    { "left out of global fits", [&] { send( "type=Vek_ExcludeFromGlobalFits val=1" ); },
	      [&] { return expProp( "excludeFromGlobalFits", 0 ) == 1; }, true },
	    { "its global fit weight", [&] { send( "type=Vek_FitWeight val=2.5" ); },
	      [&] { return expProp( "fitWeight", 1 ) == 2.5; }, true },
	    { "its weighting profile switched on",
	      [&] { send( "type=Vek_FitWeightProfile val=1 panel=customWeightingProfileControls" ); },
	      [&] { return expProp( "customWeightingProfile", 0 ) == 1; }, true },
	    { "its weighting profile's b",
	      [&] { send( "type=Vek_FitWeightProfileEditComplete which=b val=0.5" ); },
	      [&] { return expProp( "customWeightingProfile_b", 0 ) == 0.5; }, true },
	    { "its integrator tolerance", [&] { send( "type=Vek_IntegratorErrorTolerance val=1e-5" ); },
	      [&] { return expProp( "integratorErrorTolerance", 0 ) == 1e-5; }, true },
	    { "an observable's colour",
	      [&] { send( "type=Vek_ObservableSetColor which=0 r=0.2 g=0.6 b=0.3 a=1" ); },
	      [&] { return expProp( "obs0-color", 0 ) != 0; }, true },
	    { "the y-axis label of its exported figure",
	      [&] {
		      ZHashTable* m = new ZHashTable( 8 );
		      m->putEncoded( "type=Vek_exportSimEPSAxis2Label ei=0" );
		      m->putS( "text", "Absorbance" );
		      zMsgQueue( m );
		      steps( 4 );
	      },
	      [] {
		      return kineticTableText( experiment().properties, "exportSimEPSAxis2Label", "" ) ==
		             "Absorbance";
	      },
	      true },
	    { "the window of its fit (shift-click on its plot)",
	      [&] {
		      send( (const char*)ZTmpStr( "type=Vek_DataPlotClicked left=1 shift=1 x=0.25 expId=%d",
		                                  experiment().id ) );
	      },
	      [&] { return expProp( "fitTimeBegin", -1 ) == 0.25; }, true },
	    // ---- its plot
	    { "Overlay all plots", [&] { send( "type=Vek_PlotCombined val=1" ); },
	      [&] { return expProp( "plotCombined", 0 ) == 1; }, true },
	    { "Autoscale off", [&] { send( "type=Vek_AutoScale val=0" ); },
	      [&] { return expProp( "autoScalePlot", 1 ) == 0; }, true },
	    { "Show sim steps", [&] { send( "type=Vek_PlotSimSteps val=1" ); },
	      [&] { return expProp( "plotSimSteps", 0 ) == 1; }, true },
	    { "Thick Lines", [&] { send( "type=Vek_ThickLines val=1" ); },
	      [&] { return expProp( "thickLines", 0 ) == 1; }, true },
	    { "Curve smoothing", [&] { send( "type=Vek_PlotSmoothing val=3" ); },
	      [&] { return expProp( "plotSmoothing", 0 ) == 3; }, true },
	    { "Log10 Timescale", [&] { send( "type=Vek_PlotLogX val=1" ); },
	      [&] { return expProp( "plotLogX", 0 ) == 1; }, true },
	    { "Log10 lower limit", [&] { send( "type=Vek_MinExpLogX val=-5" ); },
	      [&] { return expProp( "minLogscaleExponentX", -3 ) == -5; }, true },
	    { "Plot this experiment", [&] { send( "type=Vek_ExperimentPlotCheck selected=0 expNum=0" ); },
	      [&] { return expProp( "expPlot", 1 ) == 0; }, true },
	    { "Best model fit switched",
	      [&] {
		      bestFit = !Vek_PlotBestModelFit;
		      send( (const char*)ZTmpStr( "type=Vek_PlotBestModelFit val=%d", bestFit ) );
	      },
	      [&] { return Vek_PlotBestModelFit == bestFit; }, true },
	    { "the standard-error bound fits", [&] { send( "type=Vek_PlotStdErrBoundsFits val=1" ); },
	      [] { return Vek_PlotStdErrBoundsTraces == 1; }, true },
	    { "the ChiScape bound fits", [&] { send( "type=Vek_PlotChiscapeBoundingFits val=1" ); },
	      [] { return Vek_PlotChiScapeBoundsTraces == 1; }, true },
	    // ---- the repository
	    { "a repository plot's log scale",
	      [&] {
		      send( (const char*)ZTmpStr( "type=Vek_PlotDataLog plotLog=1 tcId=%d",
		                                  projectData.collections.items[0]->properties.getI( "id", -1 ) ) );
	      },
	      [] { return projectData.collections.items[0]->properties.getI( "logX", 0 ) == 1; }, true },
	    { "a repository collection's plot chosen by its box",
	      [&] { clickCheck( "type=Vek_PlotsLayout plotChoice=1" ); },
	      [] { return projectData.collections.items[0]->properties.getI( "plot", 0 ) == 1; }, true },
	    // ---- the mechanism
	    { "Realtime simulation off", [&] { send( "type=Vek_RealtimeSimulation val=0" ); },
	      [] { return realtimeSimulation() == 0; }, true },
	    { "a rate's upper bound", [&] { send( "type=Vek_RateBoundaryEdit name=k+1U val=500" ); },
	      [] { return globalFit.properties.getD( "k+1U", 0 ) == 500; }, true },
	    { "the reference temperature", [&] { send( "type=Vek_ReferenceTemperature val=310" ); },
	      [] { return kSystem.properties.getD( "referenceTemperature", 298 ) == 310; }, true },
	    { "Ea units kcal/mol", [&] { send( "type=Vek_EaUnitKCal val=1" ); },
	      [] { return kSystem.properties.getI( "ea_kcal", 0 ) == 1; }, true },
	    // ---- the fit options
	    { "Box constraints", [&] { send( "type=Vek_FitLevmarOption which=0 val=1" ); },
	      [] { return Vek_fitLevmarBox == 1; }, true },
	    { "Components per experiment", [&] { send( "type=Vek_FitSpectraComponentsPerExperiment val=1" ); },
	      [] { return globalFit.properties.getI( "fitSpectraComponentsPerExperiment", 0 ) == 1; }, true },
	    { "negative absorbance refused", [&] { send( "type=Vek_FitSpectraAllowNegativeAbsorbance val=0" ); },
	      [] { return globalFit.properties.getI( "fitSpectraAllowNegativeAbsorbance", 1 ) == 0; }, true },
	    { "the scale bounds", [&] { send( "type=Vek_ScaleOffsetBoundaryEdit name=scaleConstantU val=1.5" ); },
	      [] { return globalFit.properties.getD( "scaleConstantU", 0 ) == 1.5; }, true },
	    { "the concentration bounds' percentage",
	      [&] { send( "type=Vek_fitConcentrationBoundaryPercent val=10" ); },
	      [&] { return projectOptions.getD( "fitConcentrationBoundaryPercent", 5 ) == 10; }, true },
	    // ---- the ChiScape options: the fields as their editors complete them
	    { "ChiScape grid steps typed",
	      [&] {
		      zuiVarTyped( "chiscapeGridRes", "12" );
		      steps( 4 );
	      },
	      [] { return Vek_chiscapeGridSteps == 12; }, true },
	    { "ChiScape SSE threshold typed",
	      [&] {
		      zuiVarTyped( "chiscapeSSEThreshold", "0.5" );
		      steps( 4 );
	      },
	      [] { return Vek_chiscapeSSETolerance == 0.5; }, true },
	    { "ChiScape max. multiple typed",
	      [&] {
		      zuiVarTyped( "chiscapeMaxParamMult", "20" );
		      steps( 4 );
	      },
	      [] { return Vek_chiscapeSearchMultMax == 20; }, true },
	    { "ChiScape colour boundary typed",
	      [&] {
		      zuiVarTyped( "paramBoundsThreshold", "0.5" );
		      steps( 4 );
	      },
	      [&] { return projectOptions.getD( "chiscapeColorBoundary", 1.2 ) != 1.2; }, true },
	    { "ChiScape with the non-rate parameters", [&] { send( "type=Vek_chiscapeNonRateParams val=1" ); },
	      [&] { return projI( "includeNonRateParamsInChiscape", 0 ) == 1; }, true },
	    { "ChiScape's own parameter ranges used", [&] { send( "type=Vek_chiscapeUserBounds val=1" ); },
	      [] { return gChiScapeData.userBounds.getI( "enabled", 0 ) == 1; }, true },
	    // ---- the view only
	    { "a section closed", [&] { send( "type=ZUISet key=selected val=0 toZUI=toggleModelEditor" ); },
	      [&] { return find( "modelSectionBody" )->hidden; }, false },
	    { "Show mechanism off", [&] { send( "type=Vek_VisualizeModel val=0" ); },
	      [] { return kSystem.properties.getI( "visualizeModel", 1 ) == 0; }, false },
	    { "Rate bounds shown", [&] { send( "type=Vek_rateBoundariesDisplay val=1" ); },
	      [&] { return projI( "rateBoundariesDisplay", 0 ) == 1; }, false },
	    { "Plot single experiment", [&] { send( "type=Vek_PlotSingle plotSingleExp=1" ); },
	      [&] { return projI( "ExperimentEditorPlotSingle", 0 ) == 1; }, false },
	    { "the ChiScape view shown", [&] { send( "type=Vek_viewChiScape display=1" ); },
	      [] { return bDisplayChiscape == 1; }, false },
	    { "a kind of repository data hidden", [&] { send( "type=Vek_repoFilter datatype=0 show=0" ); },
	      [&] { return projI( "repoShowData2d", 1 ) == 0; }, false },
	    { "the Generate Data panel opened", [&] { send( "type=Vek_GenerateDataPanel show=1" ); },
	      [&] { return projI( "Vek_GenerateDataPanel", 0 ) == 1; }, false },
	    { "a simulation asked for again (ctrl+a)",
	      [&] {
		      experiment().simulationStatus = KSS_IDLE; // as a finished simulation leaves it
		      send( "type=Vek_ModelDirty exp=-1 resimulate=1" );
	      },
	      [] { return experiment().simulationStatus == KSS_DIRTY; }, false },
	    { "the plot's ranges a simulation's arrival sets",
	      [&] {
		      experiment().properties.putS( "plotScaleX", nullptr );
		      updateAutoScaleValues( 0, true, true, true );
		      steps( 4 );
	      },
	      [] { return experiment().properties.has( "plotScaleX" ); }, false },
	};
	for ( const Row& r : rows ) {
		SCOPED_TRACE( r.what );
		openDrawn( path );
		ASSERT_EQ( 1, kSystem.experiments.count );
		ASSERT_EQ( 0, projectChanged() ) << "a project just opened, its panel drawn, is unchanged";
		r.edit();
		EXPECT_TRUE( r.took() ) << "the edit reached what it changes";
		EXPECT_EQ( r.asks, newAsks() );
		EXPECT_EQ( r.asks ? 1 : 0, kSystem.experiments.count ) << "Cancel (no answer) keeps the project";
	}
}

// "Realtime simulation" after the Open of a text project: the box shows what
// the program does (a dragged value simulates as it changes, or only when
// the drag ends), whether or not the box was drawn before the project was
// saved again; a project that does not hold the setting simulates in real
// time, as a new one does. After Save As and Open the box and the program are
// as they were, and a setting changed then comes back as it was saved. The
// box's first drawing changes nothing.
TEST_F( UnsavedEdits, RealtimeSimulationShowsWhatTheProgramDoesAndComesBackAsSaved ) {
	struct Case {
		const char* what;
		const char* uiState; // the text project's ui_state block
		int realtime;
	} cases[] = {
	    { "a text project without the setting", "", 1 },
	    { "a text project holding 0", "ui_state {\n continuousSim = 0\n}\n", 0 },
	    { "a text project holding 1", "ui_state {\n continuousSim = 1\n}\n", 1 },
	};
	// The box, the setting and what a drag of a value does agree.
	auto expectRealtime = [&]( int realtime ) {
		EXPECT_EQ( realtime, find( "continuousSim" )->getI( "selected", -1 ) ) << "the box";
		EXPECT_EQ( realtime, realtimeSimulation() );
		now( "type=Vek_ExpValueTwiddled exp=0" );
		std::vector<std::string> q = handlerQueued();
		gTwiddling = 0;
		std::string dirty = realtime ? "exp=0 type=Vek_ModelDirty" : "exp=-2 type=Vek_ModelDirty";
		EXPECT_EQ( 1, (int)std::count( q.begin(), q.end(), dirty ) ) << "a dragged value";
		EXPECT_EQ( 0, projectChanged() );
	};
	for ( const Case& c : cases ) {
		for ( int drawn = 0; drawn < 2; drawn++ ) {
			SCOPED_TRACE( testing::Message() << c.what << ( drawn ? ", its box drawn" : "" ) );
			std::string text = firstOrderTextProject();
			text.insert( text.rfind( "end_text_segment" ), c.uiState );
			const std::string textPath = dir + "/realtime.txt", path = dir + "/realtime.mec";
			std::ofstream( textPath ) << text;
			openProject( textPath, 6 );
			if ( drawn ) firstDrawings();
			ASSERT_EQ( 2, kSystem.experiments.count );
			expectRealtime( c.realtime );

			saveAs( path );
			newProject();
			openProject( path, 6 );
			if ( drawn ) firstDrawings();
			ASSERT_EQ( 2, kSystem.experiments.count );
			expectRealtime( c.realtime );

			// The box changed, saved and opened: as it was saved.
			clickCheck( "type=Vek_RealtimeSimulation val=1" );
			EXPECT_EQ( 1, projectChanged() );
			saveAs( path );
			openProject( path, 6 );
			if ( drawn ) firstDrawings();
			expectRealtime( !c.realtime );
		}
	}
}

// The free-energy dialog's "Paths start together" shows how the profile is
// drawn: a project that does not hold the setting draws the paths from one
// start, and the box is ticked; its first drawing changes nothing. Unticked,
// saved and opened again, it comes back unticked.
TEST_F( UnsavedEdits, ThePathsBoxOfTheFreeEnergyDialogShowsHowTheProfileIsDrawn ) {
	const std::string path = dir + "/paths.mec";
	mechanism( "A = B\nB = C" );
	kSystem.properties.putS( "freeEnergyReactionText", "PATH:\nA = B\nPATH:\nB = C" );
	createModelUI();
	steps( 3 );
	ASSERT_FALSE( kSystem.properties.has( "freeEnergyPathOverlap" ) ) << "a project without the setting";
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	ZUI* box = nullptr;
	auto openDialog = [&] {
		openDrawn( path );
		send( "type=Vek_freeEnergy initLigands=1" );
		box = find( "freeEnergyPathOverlap" );
		ASSERT_TRUE( box && shownInTree( box ) ) << "two paths: the box shows";
		firstDrawings();
	};
	ASSERT_NO_FATAL_FAILURE( openDialog() );
	EXPECT_EQ( 1, box->getI( "selected", -1 ) );
	EXPECT_EQ( 1, kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) ) << "the profile draws it so";
	EXPECT_EQ( 0, projectChanged() );

	box->putI( "selected", 0 );
	firstDrawings(); // the drawing after the click reports it
	EXPECT_EQ( 0, kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) );
	EXPECT_EQ( 1, projectChanged() );
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	ASSERT_NO_FATAL_FAILURE( openDialog() );
	EXPECT_EQ( 0, box->getI( "selected", -1 ) );
	EXPECT_EQ( 0, kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) );
	EXPECT_EQ( 0, projectChanged() );
	now( "type=Vek_FreeEnergyClose" );
}

} // namespace
