// Tests of the fit weighting and single-molecule options: the global weight
// stored when the field is built and edited, the custom weighting profile
// against its closed forms (decaying and rising) and copied to the series,
// the profile switch, the single-molecule rate table of a mechanism with
// three reversible steps, and the keys stored or removed by the checks.
#include "_vek_project.h"
#include "expcontent.h"
#include "ui_expsections.h"
#include "ui_expweighting.h"

#include <cmath>

EXPCONTENT_TEST_GLOBALS()

namespace {

struct Weighting : ExpContent {
	ZUI* panel = nullptr;
	int savedModelValid = 0;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
		savedModelValid = modelValid;
		modelValid = 1;
	}
	void TearDown() override {
		modelValid = savedModelValid;
		ExpContent::TearDown();
	}
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }
	// Simulated times of experiment e (one observable reading 0).
	static void times( int e, std::vector<double> ts ) {
		PMutexLock lock( exp( e )->tracesLock );
		KineticTrace& t = exp( e )->traceOC;
		t.clear();
		t.init( 1, (int)ts.size(), 0, 0 );
		for ( double x : ts ) {
			double v = 0;
			t.add( x, &v );
		}
	}
	static std::vector<double> profile( int e ) {
		PMutexLock lock( exp( e )->weightingLock );
		KineticTrace& p = exp( e )->weightingProfile;
		return std::vector<double>( p.data, p.data + p.cols );
	}
	static void members( int n ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( int j = 1; j < n; j++ )
				kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		renameExperiments( kSystem );
		compileAll();
	}
	// The checks of a panel, in order.
	static std::vector<ZUI*> checks( ZUI* p ) {
		std::vector<ZUI*> out;
		for ( ZUI* c = p->headChild; c; c = c->nextSibling )
			if ( c->isS( "class", "ZUICheck" ) ) out.push_back( c );
		return out;
	}
};

TEST_F( Weighting, ANewExperimentShowsAndStoresAGlobalWeightOfOne ) {
	build( "A = B" );
	EXPECT_FALSE( exp( 0 )->properties.has( "fitWeight" ) );
	expFitWeightFieldCreate( panel, 0 );
	EXPECT_EQ( 1.0, exp( 0 )->properties.getD( "fitWeight", 0 ) );
	ZUI* field = find( "fitWeight0" );
	ASSERT_NE( nullptr, field );
	EXPECT_EQ( 1.0, field->getD( "val" ) );
	EXPECT_TRUE( field->isS( "sendMsgOnEditComplete", "type=Vek_FitWeight" ) );
	struct Case {
		const char* msg;
		double weight; // stored afterwards
	} cases[] = {
	    { "type=Vek_FitWeight val=2.5", 2.5 },
	    { "type=Vek_FitWeight val=abc", 2.5 }, // not a number
	    { "type=Vek_FitWeight", 2.5 },         // no value
	    { "type=Vek_FitWeight val=0.01", 0.01 },
	};
	for ( const Case& c : cases ) {
		send( c.msg );
		EXPECT_EQ( c.weight, exp( 0 )->properties.getD( "fitWeight", 0 ) ) << c.msg;
	}
	experimentSelected = -1;
	send( "type=Vek_FitWeight val=7" );
	EXPECT_EQ( 0.01, exp( 0 )->properties.getD( "fitWeight", 0 ) );
}

TEST_F( Weighting, TheProfileFollowsItsClosedFormsDecayingAndRising ) {
	build( "A = B" );
	std::vector<double> ts = { 0, 0.5, 1, 2, 4 };
	const double b = 2, m = 0.1, tFirst = 0, tLast = 4;
	struct Case {
		int decay;
		double first, last; // the edge cases stated by hand
	} cases[] = {
	    { 1, 1.0, 0.1 + 0.9 * std::exp( -2.0 ) },
	    { 0, 0.1, 1.0 - 0.9 * std::exp( -2.0 ) },
	};
	for ( const Case& c : cases ) {
		build( "A = B" );
		members( 3 );
		times( 0, ts );
		send( "type=Vek_FitWeightProfileEdit which=b val=2" );
		send( "type=Vek_FitWeightProfileEdit which=minWeight val=0.1" );
		send( std::string( "type=Vek_FitWeightProfileEditComplete which=decay val=" ) +
		      std::to_string( c.decay ) );
		EXPECT_EQ( c.decay, (int)exp( 0 )->properties.getD( "customWeightingProfile_decay", -1 ) );
		std::vector<double> w = profile( 0 );
		ASSERT_EQ( ts.size(), w.size() ) << c.decay;
		EXPECT_NEAR( c.first, w.front(), 1e-12 ) << c.decay;
		EXPECT_NEAR( c.last, w.back(), 1e-12 ) << c.decay;
		for ( size_t k = 0; k < ts.size(); k++ ) {
			double u = ( ts[k] - tFirst ) / ( tLast - tFirst );
			double want = c.decay ? ( 1 - m ) * std::exp( -b * u ) + m : ( m - 1 ) * std::exp( -b * u ) + 1;
			EXPECT_NEAR( want, w[k], 1e-12 ) << c.decay << " point " << k;
		}
		// The completed edit gave every member the same profile.
		for ( int j = 1; j < 3; j++ )
			EXPECT_EQ( w, profile( j ) ) << c.decay << " member " << j;
	}
	// A value that is not a number stores nothing.
	send( "type=Vek_FitWeightProfileEdit which=b val=nan" );
	EXPECT_EQ( 2.0, exp( 0 )->properties.getD( "customWeightingProfile_b", 0 ) );
}

TEST_F( Weighting, TheProfileSwitchComputesOnceAndReachesTheSeries ) {
	build( "A = B" );
	members( 2 );
	times( 0, { 0, 1, 2 } );
	exp( 0 )->properties.putD( "customWeightingProfile_b", 3 );
	ZUI* controls = make<ZUI>( "profileControls", panel, "ZUIPanel" );
	controls->putI( "hidden", 1 );
	send( "type=Vek_FitWeightProfile val=1 panel=profileControls" );
	pull();
	EXPECT_EQ( 0, controls->getI( "hidden" ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "customWeightingProfile", 0 ) );
	EXPECT_EQ( 1, exp( 1 )->properties.getI( "customWeightingProfile", 0 ) );
	// No profile yet: it is computed with the stored rate and copied on.
	EXPECT_EQ( 1, queuedWith( "Vek_FitWeightProfileEdit val=3" ) );
	EXPECT_EQ( 1, queuedWith( "Vek_FitWeightProfileEditComplete" ) );
	EXPECT_TRUE( profile( 0 ).empty() );
	for ( const std::string& q : std::vector<std::string>( queued ) )
		if ( q.rfind( "Vek_FitWeightProfile", 0 ) == 0 ) send( "type=" + q );
	pull();
	ASSERT_EQ( 3u, profile( 0 ).size() );
	EXPECT_NEAR( std::exp( -3.0 ), profile( 0 ).back(), 1e-12 ); // decay 1, m 0
	EXPECT_EQ( profile( 0 ), profile( 1 ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "customWeightingProfile_" ) );
	// Switched on again with the profile there: nothing happens.
	send( "type=Vek_FitWeightProfile val=1 panel=profileControls" );
	EXPECT_TRUE( pull().empty() );
	// Off: the controls hide, the series follows, nothing is recomputed.
	send( "type=Vek_FitWeightProfile val=0 panel=profileControls" );
	pull();
	EXPECT_EQ( 1, controls->getI( "hidden" ) );
	EXPECT_EQ( 0, exp( 1 )->properties.getI( "customWeightingProfile", 1 ) );
	EXPECT_EQ( 0, queuedWith( "Vek_FitWeightProfileEdit" ) );
	// Without a selection nothing changes.
	experimentSelected = -1;
	send( "type=Vek_FitWeightProfile val=1 panel=profileControls" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "customWeightingProfile", 1 ) );
}

TEST_F( Weighting, ThreeReversibleStepsGiveThreeLinesOfTwoChecks ) {
	build( "A = B\nB = C\nC = D" );
	ASSERT_EQ( 6, kSystem.reactionCount() );
	exp( 0 )->properties.putI( "singleMoleculeRate4", 1 );
	expSingleMoleculeSectionCreate( panel, 0 );
	ZUI* table = find( "singleMoleculeRates0" );
	ASSERT_NE( nullptr, table );
	std::vector<ZUI*> c = checks( table );
	ASSERT_EQ( 6u, c.size() );
	int texts = 0;
	for ( ZUI* z = table->headChild; z; z = z->nextSibling )
		texts += z->isS( "class", "ZUIText" );
	EXPECT_EQ( 3 + 3, texts ); // the header and one text per line
	for ( int r = 0; r < 6; r++ ) {
		EXPECT_EQ( r == 4, c[r]->getI( "selected" ) ) << r;
		EXPECT_EQ( "type=Vek_SingleMoleculeRate which=" + std::to_string( r ) + " val=1 exp=0",
		           std::string( c[r]->getS( "sendMsgOnSelect", "" ) ) );
	}
	// Off: the header and the table are hidden.
	EXPECT_EQ( 1, table->getI( "hidden" ) );
	EXPECT_EQ( 0, find( "singleMolecule0" )->getI( "selected" ) );

	// The reverse rate of step 2 is reaction 3.
	send( c[3]->getS( "sendMsgOnSelect", "" ) );
	pull();
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "singleMoleculeRate3", 0 ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	struct Case {
		const char* msg;
		int queued; // Vek_ModelDirty messages
	} cases[] = {
	    { "type=Vek_SingleMoleculeRate which=3 val=1 exp=0", 0 }, // unchanged
	    { "type=Vek_SingleMoleculeRate which=3 val=1 exp=4", 0 }, // no such experiment
	    { "type=Vek_SingleMoleculeRate which=3 val=1 exp=x", 0 },
	    { "type=Vek_SingleMoleculeRate which=6 val=1 exp=0", 0 }, // no such reaction
	    { "type=Vek_SingleMoleculeRate which=-1 val=1 exp=0", 0 },
	    { "type=Vek_SingleMoleculeRate which=3 val=0 exp=0", 1 },
	};
	for ( const Case& k : cases ) {
		send( k.msg );
		pull();
		EXPECT_EQ( k.queued, queuedWith( "Vek_ModelDirty" ) ) << k.msg;
	}
	// Cleared means removed, not 0.
	EXPECT_FALSE( exp( 0 )->properties.has( "singleMoleculeRate3" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "singleMoleculeRate6" ) );

	// No table for a negative index or an invalid model.
	EXPECT_EQ( 0, singleMoleculeRatesTableCreate( -1, table ) );
	EXPECT_EQ( nullptr, table->headChild );
	modelValid = 0;
	EXPECT_EQ( 0, singleMoleculeRatesTableCreate( 0, table ) );
	EXPECT_EQ( nullptr, table->headChild );
	modelValid = 1;
	EXPECT_EQ( 1, singleMoleculeRatesTableCreate( 0, table ) );
	EXPECT_EQ( 6u, checks( table ).size() );
}

TEST_F( Weighting, SingleMoleculeOnAndOffRemovesTheKey ) {
	build( "A = B" );
	struct Case {
		const char* msg;
		std::vector<std::string> queued;
		int has; // "singleMolecule" stored afterwards
	} cases[] = {
	    { "type=Vek_SingleMolecule val=1",
	      { "ZUIShow toZUIGroup=singleMolecule", "Vek_ModelDirty exp=0" },
	      1 },
	    { "type=Vek_SingleMolecule val=1", {}, 1 },  // unchanged
	    { "type=Vek_SingleMolecule val=on", {}, 1 }, // not a number
	    { "type=Vek_SingleMolecule val=0",
	      { "ZUIHide toZUIGroup=singleMolecule", "Vek_ModelDirty exp=0" },
	      0 },
	    { "type=Vek_SingleMolecule val=0", {}, 0 },
	};
	for ( const Case& c : cases ) {
		send( c.msg );
		EXPECT_EQ( c.queued, pull() ) << c.msg;
		EXPECT_EQ( c.has, exp( 0 )->properties.has( "singleMolecule" ) ? 1 : 0 ) << c.msg;
	}
	// The section shows the group when the key is set.
	exp( 0 )->properties.putI( "singleMolecule", 1 );
	expSingleMoleculeSectionCreate( panel, 0 );
	EXPECT_EQ( 1, find( "singleMolecule0" )->getI( "selected" ) );
	EXPECT_EQ( 0, find( "singleMoleculeRates0" )->getI( "hidden" ) );
}

TEST_F( Weighting, TheProfileControlsShowTheSelectedExperiment ) {
	build( "A = B", 2 );
	ZUI* ui = make<ZUI>( "customWeightingProfileUI", panel, "ZUIPanel" );
	ui->putI( "hidden", 1 );
	ZUI* check = make<ZUI>( "customWeightingProfileCheck", ui, "ZUICheck" );
	ZUI* controls = make<ZUI>( "customWeightingProfileControls", ui, "ZUIPanel" );
	ZUI* b = make<ZUI>( "customWeightingProfileB", controls, "ZUIVar" );
	ZUI* decay = make<ZUI>( "customWeightingProfileDecay", controls, "ZUICheck" );
	times( 1, { 0, 1 } );
	exp( 1 )->properties.putI( "customWeightingProfile", 1 );
	exp( 1 )->properties.putD( "customWeightingProfile_b", 0.5 );
	exp( 1 )->properties.putD( "customWeightingProfile_decay", 0 );
	customWeightingControlsSync( 1 );
	EXPECT_EQ( 0, ui->getI( "hidden" ) );
	EXPECT_EQ( 1, check->getI( "selected" ) );
	EXPECT_EQ( 0, controls->getI( "hidden" ) );
	EXPECT_EQ( 0.5, b->getD( "val" ) );
	EXPECT_EQ( 0, decay->getI( "selected" ) );
	EXPECT_EQ( 2u, profile( 1 ).size() ); // a switched-on profile that was missing is made
	customWeightingControlsSync( 0 );
	EXPECT_EQ( 0, check->getI( "selected" ) );
	EXPECT_EQ( 1, controls->getI( "hidden" ) );
	EXPECT_EQ( 1, decay->getI( "selected" ) );
	customWeightingControlsSync( 5 );
	EXPECT_EQ( 1, ui->getI( "hidden" ) );
}

TEST_F( Weighting, TheDeclaredProfileControlsDriveTheHandlers ) {
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_expweighting.zui" ) );
	build( "A = B" );
	times( 0, { 0, 1, 2 } );
	customWeightingControlsSync( 0 );
	ZUI* check = find( "customWeightingProfileCheck" );
	ZUI* controls = find( "customWeightingProfileControls" );
	ASSERT_TRUE( check && controls );
	EXPECT_EQ( 1, controls->getI( "hidden" ) );
	send( check->getS( "sendMsgOnSelect", "" ) );
	for ( const std::string& q : pull() )
		if ( q.rfind( "Vek_FitWeightProfile", 0 ) == 0 ) send( "type=" + q );
	EXPECT_EQ( 0, controls->getI( "hidden" ) );
	// A field's edit arrives with its value appended by the field.
	send( std::string( find( "customWeightingProfileB" )->getS( "sendMsgOnEditComplete", "" ) ) +
	      " val=1.5" );
	send( std::string( find( "customWeightingProfileMinWeight" )->getS( "sendMsgOnVarChanging", "" ) ) +
	      " val=0.2" );
	send( find( "customWeightingProfileDecay" )->getS( "sendMsgOnUnselect", "" ) );
	EXPECT_EQ( 1.5, exp( 0 )->properties.getD( "customWeightingProfile_b", 0 ) );
	EXPECT_EQ( 0.2, exp( 0 )->properties.getD( "customWeightingProfile_minWeight", 0 ) );
	EXPECT_EQ( 0, (int)exp( 0 )->properties.getD( "customWeightingProfile_decay", 1 ) );
	std::vector<double> w = profile( 0 );
	ASSERT_EQ( 3u, w.size() );
	EXPECT_NEAR( 0.2, w[0], 1e-12 ); // rising from the smallest weight
	EXPECT_NEAR( 1 - 0.8 * std::exp( -1.5 ), w[2], 1e-12 );
}

} // namespace
