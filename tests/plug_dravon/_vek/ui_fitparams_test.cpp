// The output-factor table: the line counts the minimal interface sizes
// itself by (no constants, ordinary factors with and without boundaries,
// the minimal interface up, scale factors with and without the sub-panel's
// option), boundaries stored on first show, the "Apply To Data" threshold
// of scale and offset factors; the hold box and the boundary messages.
#include "ui_fitparams.h"

#include "controlpanelinput.h"
#include "fitproject.h"
#include "ui_modelfit.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct Tables : ZUITree {
	ZUI* panel = nullptr;
	ZUI* hiddenRoot = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		FitProject::reset();
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
		panel = ZUI::zuiFindByName( "obsConstDynamicTablePanel" );
		ASSERT_TRUE( panel );
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	}
	void TearDown() override {
		gUIPanel = nullptr;
		drain();
		FitProject::reset();
		ZUITree::TearDown();
	}
	// A series of n named "Experiment 1a" ... observed in expression.
	static void series( const char* expression, int members ) {
		FitProject::experiment( { expression } );
		{
			PMutexLock guard( kSystem.simulationLock );
			for ( int i = 1; i < members; i++ )
				kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		renameExperiments( kSystem );
		FitProject::table();
	}
	static int buttons( ZUI* z, const char* text ) {
		int n = 0;
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			n += c->isS( "text", text );
			n += buttons( c, text );
		}
		return n;
	}
	static int lineHidden() { return ZUI::zuiFindByName( "obsConstLine" )->getI( "hidden", 0 ); }
};

TEST_F( Tables, NoConstantsHideTheLine ) {
	series( "A", 1 );
	ZUI::zuiFindByName( "obsConstLine" )->putI( "hidden", 0 );
	EXPECT_EQ( 0, observableConstantsTableCreate( panel ) );
	EXPECT_EQ( 1, lineHidden() );
	EXPECT_EQ( nullptr, panel->headChild );
}

TEST_F( Tables, LineCountsOfOrdinaryFactors ) {
	series( "eps * A + base", 1 );
	kSystem.paramGetByName( "eps" )->value = 2.0;
	kSystem.paramGetByName( "base" )->value = 0.5;
	struct Case {
		const char* what;
		int boundaries, minimal, lines, toggles;
	} cases[] = {
	    { "plain", 0, 0, 1 + 2 + 3, 1 },
	    { "boundaries", 1, 0, 1 + 2 * 4 + 3, 1 },
	    { "minimal interface up", 1, 1, 1 + 2, 0 },
	};
	ZUI* root = make<ZUI>( "vekZUI" );
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		projectOptions.putI( "constantBoundariesDisplay", c.boundaries );
		root->putI( "hidden", c.minimal );
		gUIPanel = root;
		EXPECT_EQ( c.lines, observableConstantsTableCreate( panel ) );
		EXPECT_EQ( 0, lineHidden() );
		EXPECT_EQ( c.toggles, buttons( panel, "Constant Boundaries" ) );
	}
	// Boundaries stored when first shown: 1000 x the value and 0.
	EXPECT_EQ( 2000.0, globalFit.properties.getD( "epsU", -5 ) );
	EXPECT_EQ( 0.0, globalFit.properties.getD( "epsL", -5 ) );
	EXPECT_EQ( 500.0, globalFit.properties.getD( "baseU", -5 ) );
	// A stored -1 counts as missing; another stored value stays.
	globalFit.properties.putD( "epsU", -1 );
	globalFit.properties.putD( "baseU", 7 );
	root->putI( "hidden", 0 );
	observableConstantsTableCreate( panel );
	EXPECT_EQ( 2000.0, globalFit.properties.getD( "epsU", -5 ) );
	EXPECT_EQ( 7.0, globalFit.properties.getD( "baseU", -5 ) );
}

TEST_F( Tables, ScaleFactorsSubPanelAndApplyThreshold ) {
	series( "A", 3 );
	ASSERT_EQ( 0, setSeriesScaling( kSystem.experiments.items[0], 1 ) );
	FitProject::table();
	// Three factor rows under one header: 4 lines; the sub-panel 4 + 5.
	EXPECT_EQ( 1 + 3, observableConstantsTableCreate( panel ) ) << "a missing option adds the check's 3 only";
	ZUI* sub = ZUI::zuiFindByName( "ocScale" );
	ASSERT_TRUE( sub );
	EXPECT_EQ( 9, sub->getI( "lineCount", 0 ) );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "ocScaleCheck" )->getI( "selected", 0 ) ) << "shown all the same";
	EXPECT_EQ( 0, buttons( panel, "Apply To Data" ) );
	projectOptions.putI( "ocScaleSelect", 1 );
	EXPECT_EQ( 1 + 3 + 9, observableConstantsTableCreate( panel ) );

	struct Case {
		double value;
		int button;
	} cases[] = { { 1.0, 0 }, { 1.0 + 1e-15, 1 }, { 0.9, 1 } };
	for ( const Case& c : cases ) {
		kSystem.paramGetByName( "scale_1b" )->value = c.value;
		int lines = observableConstantsTableCreate( panel );
		EXPECT_EQ( c.button, buttons( panel, "Apply To Data" ) ) << c.value;
		EXPECT_EQ( 1 + 3 + 9 + 2 * c.button, lines ) << c.value;
	}
}

TEST_F( Tables, OffsetFactorsApplyAwayFromTheirNeutralValue ) {
	series( "A", 2 );
	ASSERT_EQ( 0, setSeriesOffset( kSystem.experiments.items[0], 1 ) );
	FitProject::table();
	struct Case {
		double value;
		int button;
	} cases[] = { { 0.001, 0 }, { 0.0, 1 } };
	for ( const Case& c : cases ) {
		kSystem.paramGetByName( "offset_1a" )->value = c.value;
		kSystem.paramGetByName( "offset_1b" )->value = 0.001;
		observableConstantsTableCreate( panel );
		EXPECT_EQ( c.button, buttons( panel, "Apply To Data" ) ) << c.value;
	}
}

TEST_F( Tables, HoldBoxAndBoundaryMessages ) {
	series( "eps * A", 1 );
	KineticParameterInfo* eps = kSystem.paramGetByName( "eps" );
	auto send = []( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	};
	int count = 0;
	KineticParameterInfo* first = kSystem.paramGet( PI_OBS_CONST, &count, -1, -1 );
	int index = (int)( eps - first );
	send( ZTmpStr( "type=Vek_HoldOutputFactorFixedChanged index=%d fixed=1", index ) );
	EXPECT_EQ( 0, eps->fitFlag );
	send( ZTmpStr( "type=Vek_HoldOutputFactorFixedChanged index=%d fixed=0", index ) );
	EXPECT_EQ( 1, eps->fitFlag );
	send( "type=Vek_HoldOutputFactorFixedChanged index=99 fixed=1" ); // stale: a trace line, nothing else
	EXPECT_EQ( 1, eps->fitFlag );
	send( "type=Vek_ConstantBoundaryEdit name=epsU val=42" );
	send( "type=Vek_ScaleOffsetBoundaryEdit name=scaleConstantL val=0.5" );
	EXPECT_EQ( 42.0, globalFit.properties.getD( "epsU", 0 ) );
	EXPECT_EQ( 0.5, globalFit.properties.getD( "scaleConstantL", 0 ) );
}

// The initial-concentration table is the experiments' shared concentration
// table with the hold-fixed column: a hold box for every species held at a
// non-zero value (checked when not fitted), a blank cell where the value is
// 0, one line per species and per header, and two for the boundary row.
TEST_F( Tables, InitialConcentrationsWithHoldColumn ) {
	series( "A", 1 );
	int count = 0;
	KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
	ASSERT_EQ( 2, count );
	ic[0].value = 1.5;
	ic[0].fitFlag = 0;
	ic[1].value = 0;
	ZUI* conc = ZUI::zuiFindByName( "initConcDynamicTablePanel" );
	ASSERT_TRUE( conc );
	EXPECT_EQ( 1 + 2 + 2, initialConcentrationsTableCreate( conc ) );
	std::vector<ZUI*> checks, fields;
	std::function<void( ZUI* )> walk = [&]( ZUI* z ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			if ( !strcmp( c->getS( "class", "" ), "ZUICheckMulti" ) ) checks.push_back( c );
			if ( !strcmp( c->getS( "class", "" ), "ZUIVarSeries" ) ) fields.push_back( c );
			walk( c );
		}
	};
	walk( conc );
	ASSERT_EQ( 1u, checks.size() );
	EXPECT_EQ( 1, checks[0]->getI( "selected", 0 ) );
	EXPECT_NE( nullptr, strstr( checks[0]->getS( "sendMsgOnSelect", "" ), "exp=0 ms=0 r=0" ) );
	ASSERT_EQ( 2u, fields.size() );
	EXPECT_EQ( &ic[0].value, fields[0]->getp( "valPtr" ) );

	ZUI* root = make<ZUI>( "vekZUI" );
	root->putI( "hidden", 1 ); // the minimal interface: no boundary row
	gUIPanel = root;
	EXPECT_EQ( 1 + 2, initialConcentrationsTableCreate( conc ) );
}

// ---------------------------------------------------------------- the whole interface

// The value fields of an output factor are built by the fit panel and again
// by every master's observables section: typed observables that make one,
// then new experiments, copies and rebuilds of the interface, leave every
// field standing and bound to the factor.
TEST_F( ControlPanelInput, AnOutputFactorShownInSeveralPanelsSurvivesEveryRebuild ) {
	struct Case {
		const char* what;
		std::vector<std::pair<int, const char*>> typed; // experiment, observable 0's text
		const char* factor;
	} cases[] = {
	    { "one experiment", { { 0, "amp*B" } }, "amp" },
	    { "two experiments sharing it", { { 1, "e1*B" }, { 0, "e1*A" } }, "e1" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		world();
		now( "type=Vek_NewExperiment" );
		step();
		for ( const auto& t : c.typed ) {
			now( "type=Vek_ExperimentSelect expNum=" + std::to_string( t.first ) );
			step();
			ZHashTable m( 8 );
			m.putS( "type", "Vek_ObservableExpressionChanged" );
			m.putI( "which", 0 );
			m.putS( "text", t.second );
			now( m );
			step();
		}
		KineticParameterInfo* factor = kSystem.paramGetByName( c.factor );
		ASSERT_TRUE( factor );
		for ( const char* rebuild : { "type=Vek_ExpViewRebuild", "type=Vek_NewExperiment",
		                              "type=Vek_CopyExperiment", "rebuild" } ) {
			SCOPED_TRACE( rebuild );
			if ( !strcmp( rebuild, "rebuild" ) ) {
				clearModelUI();
				createModelUI();
			} else {
				now( rebuild );
			}
			for ( int i = 0; i < 3; i++ )
				step();
			factor = kSystem.paramGetByName( c.factor );
			ASSERT_TRUE( factor );
			int fields = 0;
			std::vector<ZUI*> stack = { find( "root" ) };
			while ( !stack.empty() ) {
				ZUI* z = stack.back();
				stack.pop_back();
				fields += z->getp( "valPtr", nullptr ) == &factor->value;
				for ( ZUI* k = z->headChild; k; k = k->nextSibling )
					stack.push_back( k );
			}
			EXPECT_GE( fields, 2 ) << "the fit panel's and the observables section's";
		}
		clearModelUI();
		drain();
		projectData.clear();
	}
}

} // namespace
