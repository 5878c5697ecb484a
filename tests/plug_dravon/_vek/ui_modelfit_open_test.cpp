// The fit panel across Save, New Project and Open, on the real interface
// and engine (controlpanelinput.h): A = B with data in the repository made
// from the closed form at k+1 = 1.5, k-1 = 0.5. A model fit saved before it
// was accepted opens with the title and the actions it had (Accept, Refine,
// Export, Discard); Refine goes on from the fit's own result, and Accept
// makes the model's rates the fit's (the rates the data were made from).
// The title keeps the domain the fit was asked for (a file that does not
// name it goes by its experiments, as older files do), and an accepted fit
// opens offering its export (Revert has nothing to go back to: the values
// the accept replaced are not in the file).
#include "ui_modelfit.h"

#include "_vek.h"
#include "_vek_project.h"
#include "controlpanelinput.h"
#include "fitproject.h"
#include "vek_exp.h"
#include "zwildcard.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

const double kTrue1 = 1.5, kTrue2 = 0.5;

// What the fit panel reads and offers: the results' title, then each action
// as "name:" with h (hidden) and d (disabled).
std::string panel() {
	std::string out = ZUI::zuiFindByName( "g_fitResultTitle" )->getS( "text", "" );
	if ( ZUI::zuiFindByName( "g_fitResultPanel" )->hidden ) out += " (hidden)";
	for ( const char* name : { "acceptFit", "refineFit", "exportFit", "discardFit", "revertFit" } ) {
		ZUI* b = ZUI::zuiFindByName( name );
		out += std::string( " " ) + name + ":" + ( b->getI( "hidden", 0 ) ? "h" : "" ) +
		       ( b->getI( "disabled", 0 ) ? "d" : "" );
	}
	return out;
}

class FitPanelOpen : public ControlPanelInput {
  public:
	const std::string path = "fit panel.mec";

	void SetUp() override {
		ControlPanelInput::SetUp();
		FitProject::reset();
		revertStackClear();
		gModelParamsDirty = 0;
	}
	void TearDown() override {
		remove( path.c_str() );
		ControlPanelInput::TearDown();
		revertStackClear();
		FitProject::reset();
	}

	// A = B from rates 2 and 1 with `experiments` experiments, the i-th
	// starting from A at i + 1 (held) and observing A against a repository
	// trace of 21 points of the closed form over 3 s; the interface built.
	void world( int experiments ) {
		mechanism( "A = B" );
		{
			PMutexLock guard( kSystem.simulationLock );
			for ( int i = 0; i < experiments; i++ ) {
				KineticExperiment* e = kSystem.newExperiment();
				e->observableInstructions.add( strdup( "A" ) );
				e->properties.putI( "obs0-plot", 1 );
				e->mixsteps[0].duration = 3.0;
			}
			kSystem.allocParameterInfo( nullptr );
			kSystem.paramSetReactionRate( 0, 2.0 );
			kSystem.paramSetReactionRate( 1, 1.0 );
			for ( int i = 0; i < experiments; i++ ) {
				int count = 0;
				KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, 0 );
				for ( int k = 0; k < count; k++ ) {
					ic[k].value = k == 0 ? i + 1.0 : 0.0;
					ic[k].fitFlag = 0;
				}
			}
			kSystem.compile();
			for ( int i = 0; i < experiments; i++ ) {
				KineticTrace* t = new KineticTrace( 1, 22 );
				for ( int k = 0; k <= 20; k++ ) {
					double v = firstOrderA( kTrue1, kTrue2, i + 1.0, 0.0, 0.15 * k );
					t->add( 0.15 * k, &v );
				}
				ZTLVec<KineticTrace*> one;
				one.add( t );
				projectData.addAsCollection( one );
				DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
				ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 0, nullptr ) );
				e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
			}
			kSystem.simulate( 1, -1 );
		}
		renameExperiments( kSystem );
		experimentSelected = 0;
		createModelUI();
		steps( 6 );
	}
	// A model fit of the domain, run to its results.
	void fit( int domain ) {
		now( "type=Vek_PerformModelFit alreadyWarnedUserAboutNormalization=1 domain=" +
		     std::to_string( domain ) );
		steps( 4 );
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		ASSERT_EQ( 0, modelFitOnWorker() );
	}
	// Save As, New Project, Open, as the commands run them.
	void saveNewOpen() {
		saveAs( path );
		ASSERT_TRUE( zWildcardFileExists( path.c_str() ) );
		newProject();
		ASSERT_EQ( 0, kSystem.experiments.count );
		ASSERT_EQ( FT_NONE, lastModelFit.fitFuncType );
		openProject( path, 6 );
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType ) << "the saved project is open";
	}
	static double rate( int r ) { return kSystem.paramGetReactionRate( r ); }
	static double best( const char* name ) { return lastModelFit.paramByName( name )->bestFitValue; }
};

// The road: Fit All with one experiment, saved before Accept.
TEST_F( FitPanelOpen, AFitSavedBeforeItWasAcceptedOpensAsItWasThenRefinesAndAccepts ) {
	world( 1 );
	fit( 2 );
	const std::string before = panel();
	EXPECT_EQ( " Last Fit Results: Multiple Experiments (N=21, DoF=19) acceptFit: refineFit: exportFit: "
	           "discardFit: revertFit:hd",
	           before );
	const double fitted1 = best( "k+1" ), fitted2 = best( "k-1" );
	EXPECT_NEAR( kTrue1, fitted1, 1e-4 );
	EXPECT_NEAR( kTrue2, fitted2, 1e-4 );

	saveNewOpen();
	EXPECT_EQ( before, panel() );
	EXPECT_DOUBLE_EQ( 2.0, rate( 0 ) ) << "the model keeps the values it was saved with";
	EXPECT_DOUBLE_EQ( 1.0, rate( 1 ) );

	// Refine goes on from the fit's result, over the same data.
	now( "type=Vek_RefineFit" );
	steps( 5 );
	EXPECT_EQ( 1, gRefitCount );
	EXPECT_EQ( 2, gLastFitDomain );
	EXPECT_DOUBLE_EQ( fitted1, globalFit.paramByName( "k+1" )->initialValue );
	EXPECT_DOUBLE_EQ( fitted2, globalFit.paramByName( "k-1" )->initialValue );
	EXPECT_EQ( 21, lastModelFit.nDataPointsToFit );
	EXPECT_NEAR( kTrue1, best( "k+1" ), 1e-4 );
	EXPECT_NEAR( kTrue2, best( "k-1" ), 1e-4 );
	EXPECT_EQ( before, panel() );

	// Accept: the model's rates are the fit's; Revert brings back the values
	// the project was opened with.
	now( "type=Vek_CopyFitToModel" );
	steps( 3 );
	EXPECT_DOUBLE_EQ( best( "k+1" ), rate( 0 ) );
	EXPECT_DOUBLE_EQ( best( "k-1" ), rate( 1 ) );
	EXPECT_EQ( " Last Fit Results: Multiple Experiments (N=21, DoF=19) acceptFit:d refineFit:d exportFit: "
	           "discardFit:hd revertFit:",
	           panel() );
	now( "type=Vek_RevertParams" );
	steps( 3 );
	EXPECT_DOUBLE_EQ( 2.0, rate( 0 ) );
	EXPECT_DOUBLE_EQ( 1.0, rate( 1 ) );
}

// The title across Open for each domain, also from a file that does not
// name it; an accepted fit opens with its export offered and its rates in
// the model.
TEST_F( FitPanelOpen, TheTitleKeepsTheDomainAndAnAcceptedFitOffersItsExport ) {
	struct Case {
		const char* what;
		int experiments, domain, accept, dropDomain;
		const char* opened; // the panel after Open
	} cases[] = {
	    { "one experiment, all", 1, 2, 0, 0,
	      " Last Fit Results: Multiple Experiments (N=21, DoF=19) acceptFit: refineFit: exportFit: "
	      "discardFit: revertFit:hd" },
	    { "two experiments, the selected one, accepted", 2, 1, 1, 0,
	      " Last Fit Results: Single Experiment (N=21, DoF=19) acceptFit:d refineFit:d exportFit: "
	      "discardFit:hd revertFit:hd" },
	    { "two experiments, all, accepted", 2, 2, 1, 0,
	      " Last Fit Results: Multiple Experiments (N=42, DoF=40) acceptFit:d refineFit:d exportFit: "
	      "discardFit:hd revertFit:hd" },
	    // A file without the domain: one master, so "Single Experiment".
	    { "an older file, one experiment, all", 1, 2, 0, 1,
	      " Last Fit Results: Single Experiment (N=21, DoF=19) acceptFit: refineFit: exportFit: "
	      "discardFit: revertFit:hd" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		world( c.experiments );
		fit( c.domain );
		if ( c.accept ) {
			now( "type=Vek_CopyFitToModel" );
			steps( 3 );
		}
		const double fitted1 = best( "k+1" ), fitted2 = best( "k-1" );
		if ( c.dropDomain ) lastModelFit.properties.putS( "fitDomain", nullptr );
		saveNewOpen();
		EXPECT_EQ( c.opened, panel() );
		EXPECT_EQ( c.accept ? fitted1 : 2.0, rate( 0 ) );
		EXPECT_EQ( c.accept ? fitted2 : 1.0, rate( 1 ) );
		clearModelUI();
		drain();
		revertStackClear();
		FitProject::reset();
		projectData.clear();
	}
}

} // namespace
