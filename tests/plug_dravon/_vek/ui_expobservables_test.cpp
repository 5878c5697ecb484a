// Tests of the observables section and its handlers: adding, replacing and
// deleting expressions (spectrum ids renumbered), cleaning and the length
// limit, the pulse-chase partner and its conflict, plot checks with the
// chi-square labels, colours near the default, the options panel under
// its row, extinction-coefficient failures, edited constants, and the data
// flag behind the fit buttons (an opened text project's data count).
#include "_vek_project.h"
#include "expcontent.h"
#include "ui_expobservables.h"
#include "ui_expsections.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_widgetnames.h"
#include "wexutil.h"
#include "zrgbhsv.h"
#include "zvec.h"

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

EXPCONTENT_TEST_GLOBALS()

namespace {

struct Obs : ExpContent {
	ZUI* panel = nullptr;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
		build( "A + B = C" );
	}
	static void exprs( std::vector<const char*> list, int e = 0 ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( const char* x : list )
				exp( e )->observableInstructions.add( strdup( x ) );
		}
		compileAll();
	}
	static std::vector<std::string> texts( int e = 0 ) {
		std::vector<std::string> out;
		for ( int k = 0; k < exp( e )->observableInstructions.count; k++ )
			out.push_back( exp( e )->observableInstructions.items[k] );
		return out;
	}
	void edit( int which, const std::string& text ) {
		ZHashTable m;
		m.putS( "type", "Vek_ObservableExpressionChanged" );
		m.putI( "which", which );
		m.putS( "text", text.c_str() );
		zMsgHandlerOf( "Vek_ObservableExpressionChanged" )( &m );
		pull();
	}
	void section( int i ) {
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		expObservablesSectionCreate( panel, i );
		pull();
	}
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }
};

TEST_F( Obs, RowsAddReplaceAndDelete ) {
	exprs( { "A", "B" } );
	section( 0 );
	// Two observables and an empty row whose options button is disabled.
	ZUI* third = find( "Vek_ExperimentObservablesEdit02" );
	ASSERT_NE( nullptr, third );
	EXPECT_STREQ( "", third->getS( "text", "" ) );
	EXPECT_EQ( 1, find( "Exp0Obs2aFit" )->getI( "disabled" ) );
	EXPECT_EQ( 0, find( "Exp0Obs1aFit" )->getI( "disabled" ) );
	EXPECT_STREQ( "S2", find( "Vek_ExperimentObservablesCheck01" )->getS( "text", "" ) );
	EXPECT_STREQ( "Vek_ExperimentObservablesEdit00", third->getS( "tabToZUI", "" ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "obs0-plot", 0 ) );
	edit( 2, "C" );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "B", "C" } ), texts() );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	EXPECT_EQ( 1, rebuilds );
	edit( 1, "2*B" );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "2*B", "C" } ), texts() );
	// Deleting observable 2 of 4 moves the later spectrum ids down.
	edit( 3, "A+C" );
	exp( 0 )->properties.putI( "observableSpectraId1", 11 );
	exp( 0 )->properties.putI( "observableSpectraId2", 12 );
	exp( 0 )->properties.putI( "observableSpectraId3", 13 );
	edit( 1, "" );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "C", "A+C" } ), texts() );
	EXPECT_EQ( 12, exp( 0 )->properties.getI( "observableSpectraId1", -1 ) );
	EXPECT_EQ( 13, exp( 0 )->properties.getI( "observableSpectraId2", -1 ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "observableSpectraId3" ) );
	// An empty new row changes nothing; rows beyond it are ignored.
	rebuilds = 0;
	edit( 3, "  " );
	edit( 9, "A" );
	EXPECT_EQ( 3u, texts().size() );
	EXPECT_EQ( 0, rebuilds );
	EXPECT_TRUE( queued.empty() );
}

TEST_F( Obs, TextIsCleanedAndALongOneRefused ) {
	exprs( { "A" } );
	edit( 0, "  A\t+\x01"
	         "B\xc3\xa9+C \t " );
	EXPECT_EQ( "A + B  +C", texts()[0] ); // a tab, a control byte and two non-ASCII bytes become blanks
	std::string longest = "A" + std::string( 1021, ' ' ) + "B"; // 1,023 characters
	edit( 0, longest );
	EXPECT_EQ( longest, texts()[0] );
	boxes.clear();
	rebuilds = 0;
	edit( 0, longest + "+" ); // 1,024
	EXPECT_EQ( longest, texts()[0] );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Observable Too Long", boxes[0].title );
	EXPECT_EQ( 1, rebuilds ); // the editor shows the kept text again
	EXPECT_EQ( 0, queuedWith( "Vek_ModelDirty" ) );
}

TEST_F( Obs, APulseChaseMarkerMakesAndDissolvesThePartner ) {
	exprs( { "A" } );
	edit( 0, ">A" );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "isPulseChase", 0 ) );
	ASSERT_EQ( 2, kSystem.experiments.count );
	EXPECT_EQ( exp( 0 )->id, exp( 1 )->slaveToExperimentId );
	edit( 0, "A" );
	EXPECT_FALSE( exp( 0 )->properties.has( "isPulseChase" ) );
	EXPECT_EQ( 1, kSystem.experiments.count );
	// On a concentration series the marker is refused and dropped.
	{
		PMutexLock lock( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	}
	compileAll();
	boxes.clear();
	edit( 0, ">B" );
	EXPECT_EQ( "B", texts()[0] );
	EXPECT_FALSE( exp( 0 )->properties.has( "isPulseChase" ) );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Conflict", boxes[0].title );
	EXPECT_EQ( 2, kSystem.experiments.count );
}

TEST_F( Obs, APartnerBeyondTheExperimentLimitDiscardsTheEdit ) {
	exprs( { "A" } );
	{
		PMutexLock lock( kSystem.simulationLock );
		while ( kSystem.experiments.count < 256 )
			kSystem.newExperiment();
	}
	compileAll();
	edit( 0, ">A" );
	EXPECT_EQ( "A", texts()[0] );
	EXPECT_FALSE( exp( 0 )->properties.has( "isPulseChase" ) );
	EXPECT_EQ( 256, kSystem.experiments.count );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Too Many Experiments", boxes[0].title );
	EXPECT_EQ( 1, rebuilds );
}

TEST_F( Obs, PlotChecksAndTheirChiSquareLabels ) {
	exprs( { "A", "B" } );
	{
		PMutexLock lock( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	}
	compileAll();
	exp( 0 )->properties.putI( "obs1-plot", 1 );
	send( "type=Vek_ObservablePlotCheckChanged which=1 selected=0" );
	pull();
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "obs1-plot", 1 ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=hidden toZUI=Vek_ObsSSE010 val=1" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=hidden toZUI=Vek_ObsSSE011 val=1" ) );
	send( "type=Vek_ObservablePlotCheckChanged which=1 selected=0" ); // unchanged
	send( "type=Vek_ObservablePlotCheckChanged which=5 selected=1" ); // no such row
	EXPECT_TRUE( pull().empty() );
	exp( 0 )->properties.putI( "displayObservableSSE", 0 );
	send( "type=Vek_ObservablePlotCheckChanged which=1 selected=1" );
	pull();
	EXPECT_EQ( 0, queuedWith( "Vek_ObsSSE" ) );
	exp( 0 )->properties.putI( "expPlot", 0 ); // an experiment not plotted: nothing
	send( "type=Vek_ObservablePlotCheckChanged which=1 selected=0" );
	EXPECT_TRUE( pull().empty() );
}

TEST_F( Obs, AColourNearTheDefaultStoresZero ) {
	exprs( { "A", "B" } );
	section( 0 );
	FVec4 d;
	getPlotColorFVec4( 1, d, 1.0f, 0 );
	struct {
		double dr;
		int keepsZero;
	} rows[] = { { 0.005, 1 }, { 0.0, 1 }, { 0.05, 0 } };
	for ( auto& r : rows ) {
		double red = d.x > 0.5 ? d.x - r.dr : d.x + r.dr;
		send( std::string(
		    ZTmpStr( "type=Vek_ObservableSetColor which=1 r=%.9f g=%.9f b=%.9f a=1", red, d.y, d.z ) ) );
		int stored = exp( 0 )->properties.getI( "obs1-color", -1 );
		if ( r.keepsZero )
			EXPECT_EQ( 0, stored ) << r.dr;
		else
			EXPECT_NE( 0, stored ) << r.dr;
	}
	// Components are held to 0..1; one that is not a number is refused.
	send( "type=Vek_ObservableSetColor which=1 r=2 g=-1 b=0 a=1" );
	EXPECT_EQ( (int)0xff0000ff, exp( 0 )->properties.getI( "obs1-color", 0 ) );
	send( "type=Vek_ObservableSetColor which=1 r=nan g=0 b=0 a=1" );
	EXPECT_EQ( (int)0xff0000ff, exp( 0 )->properties.getI( "obs1-color", 0 ) );
	// The check keeps the trace's colour and writes its label in a form of it
	// that reads on the panel.
	ZUI* check = find( "Vek_ExperimentObservablesCheck01" );
	EXPECT_EQ( (int)0xff0000ff, check->getI( "traceColor" ) );
	EXPECT_EQ( (int)expTraceTextColour( 0xff0000ffu ), check->getI( "checkTextColor" ) );
	EXPECT_GE( zRGBAI_contrast( (unsigned)check->getI( "checkTextColor" ), 0xd8dce0ffu ), 4.5 );
}

TEST_F( Obs, TheOptionsPanelSitsUnderItsRow ) {
	exprs( { "A", "B" } );
	ZUI* options = make<ZUI>( "observableOptionsPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
	options->putI( "hidden", 1 );
	send( "type=Vek_ShowObservableOptions which=1" );
	pull();
	EXPECT_EQ( 1, options->getI( "whichObservable", -1 ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=text toZUI=plotOptionsObsName val=S2" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=hidden toZUI=observableOptionsPanel val=0" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=selected toZUI=dt1 val=1" ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ExpViewRebuild" ) );
	options->putI( "hidden", 0 );
	section( 0 );
	EXPECT_EQ( panel, options->parent );
	// Right after row 1's spacer (and before its closing line).
	ZUI* before = options->prevSibling;
	ASSERT_NE( nullptr, before );
	EXPECT_EQ( 1, before->getI( "clipToBounds" ) );
	ZUI* button = find( "Exp0Obs1aFit" );
	EXPECT_STREQ( "Back", button->getS( "text", "" ) );
	EXPECT_STREQ( "type=Vek_HideObservableOptions which=1", button->getS( "sendMsg", "" ) );
	send( "type=Vek_HideObservableOptions which=1" );
	EXPECT_STREQ( "aFit", button->getS( "text", "" ) );
	EXPECT_EQ( 1, options->hidden );
}

TEST_F( Obs, ExtinctionCoefficientFailuresChangeNothing ) {
	exprs( { "A" } );
	send( "type=Vek_CreateExtCoefsForObs exp=0 obs=0" ); // no spectra: refused
	send( "type=Vek_RemoveExtCoefsFromObs exp=0 obs=0" );
	send( "type=Vek_CreateExtCoefsForObs exp=0 obs=4" ); // no such observable
	send( "type=Vek_CreateExtCoefsForObs exp=3 obs=0" );
	EXPECT_TRUE( pull().empty() );
	EXPECT_EQ( "A", texts()[0] );
	EXPECT_EQ( 0, rebuilds );
}

TEST_F( Obs, AnEditedConstantNamesTheExperimentsThatUseIt ) {
	build( "A + B = C", 3 );
	exprs( { "k1*A" }, 0 );
	exprs( { "k1*B" }, 1 );
	exprs( { "k2*C" }, 2 );
	int n = 0;
	KineticParameterInfo* c = kSystem.paramGet( PI_OBS_CONST, &n, -1, 0 );
	ASSERT_EQ( 2, n );
	int k1 = !strcmp( c[0].name, "k1" ) ? 0 : 1;
	send( std::string( ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=0", k1 ) ) );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ExpValueEdited exp=0", "Vek_ExpValueEdited exp=1" } ),
	           pull() );
	send( std::string( ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=1", 1 - k1 ) ) );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ExpValueTwiddled exp=2" } ), pull() );
	exprs( { "k2*A" }, 0 );
	exprs( { "k2*A" }, 1 );
	send( std::string( ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=0", 1 - k1 ) ) );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ExpValueEdited allExperiments=1" } ), pull() );
	send( "type=Vek_ObsConstValueEdit index=7" );
	EXPECT_TRUE( pull().empty() );
}

// The data flag that switches the fit buttons on follows the data the
// experiment holds, whatever brought it: repository references, or the
// experiments' own traces of a project read from an older text file (which
// has no references until it is saved), on the master or on a series member.
TEST_F( Obs, TheDataFlagFollowsTheDataTheSeriesHolds ) {
	struct Case {
		const char* what;
		const char* holds; // "ref", "own", "own empty", "member", "spectral", "" (nothing)
		int flag;
	} cases[] = {
	    { "nothing", "", 0 },
	    { "a repository reference", "ref", 1 },
	    { "its own trace with points", "own", 1 },
	    { "its own trace without points", "own empty", 0 },
	    { "a series member's own trace", "member", 1 },
	    { "spectral data", "spectral", 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		build( "A + B = C" );
		exprs( { "A", "B" } );
		{
			PMutexLock lock( kSystem.simulationLock );
			kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		compileAll();
		std::string holds = c.holds;
		auto ownTrace = []( KineticExperiment* e, int points ) {
			PMutexLock lock( e->measuredLock );
			e->ownsMeasured = 1;
			e->measured.setCount( 2 );
			e->measured.items[0] = nullptr;
			KineticTrace* t = new KineticTrace( 1, 4 );
			for ( int k = 0; k < points; k++ ) {
				double v = 1.0 / ( k + 1 );
				t->add( k, &v );
			}
			e->measured.items[1] = t;
		};
		if ( holds == "ref" ) {
			KineticTrace* t = new KineticTrace( 1, 4 );
			double v = 1;
			t->add( 0, &v );
			projectData.add( t );
			ASSERT_EQ( 1,
			           static_cast<DravonExperiment*>( exp( 0 ) )->mixstepDataRefsSet( t, 1, 0, nullptr ) );
		} else if ( holds == "own" ) {
			ownTrace( exp( 0 ), 3 );
		} else if ( holds == "own empty" ) {
			ownTrace( exp( 0 ), 0 );
		} else if ( holds == "member" ) {
			ownTrace( exp( 1 ), 3 );
		} else if ( holds == "spectral" ) {
			exp( 0 )->properties.putI( "spectralData", 1 );
		}
		section( 0 );
		EXPECT_EQ( c.flag, exp( 0 )->properties.getI( "hasObservableData", -1 ) );
		{
			PMutexLock lock( kSystem.simulationLock );
			kSystem.clear();
		}
		projectData.clear();
	}
}

// An older text project with data for two experiments, opened: each
// experiment's flag is set (the fit buttons are on without a binary save).
TEST_F( Obs, AnOpenedTextProjectsExperimentsHaveData ) {
	char path[] = "/tmp/vekobsXXXXXX";
	int fd = mkstemp( path );
	ASSERT_GE( fd, 0 );
	close( fd );
	std::string text = "model {\n reactions {\n  A = B\n }\n kplus {\n  2\n }\n kminus {\n  0.5\n }\n}\n";
	for ( const char* name : { "E1", "E2" } )
		text += std::string( "experiment {\n name = " ) + name +
		        "\n duration = 3\n initial_concentrations {\n  A = 1\n }\n observables {\n  S1 = A\n }\n}\n"
		        "empirical_data {\n exp = " +
		        name + "\n obs = S1\n cnt = 3\n data {\n  0, 1\n  1, 0.5\n  2, 0.25\n }\n}\n";
	FILE* f = fopen( path, "w" );
	ASSERT_TRUE( f );
	fputs( ( text + "end_text_segment\n" ).c_str(), f );
	fclose( f );
	ASSERT_TRUE( modelLoad( path ) );
	unlink( path );
	ASSERT_EQ( 2, kSystem.experiments.count );
	for ( int i = 0; i < 2; i++ ) {
		section( i );
		EXPECT_EQ( 1, exp( i )->properties.getI( "hasObservableData", -1 ) ) << i;
	}
	modelClear( 1 );
}

// The first constant edit after a snapshot marks the parameters dirty and
// offers revert to that snapshot; later edits leave the panel alone.
TEST_F( Obs, AnEditedConstantOffersRevertOnce ) {
	exprs( { "k1*A" } );
	ZUI* revert = make<ZUI>( "revertFit", panel, "ZUIButton" );
	revert->putI( "hidden", 1 );
	revert->putI( "disabled", 1 );
	globalFit.fitFuncType = FT_MODEL;
	revertStackClear();
	revertToParamsStackPush();
	ASSERT_EQ( 0, gModelParamsDirty );
	send( "type=Vek_ObsConstValueEdit index=0" );
	EXPECT_EQ( 1, gModelParamsDirty );
	EXPECT_EQ( 0, revert->getI( "hidden" ) );
	EXPECT_EQ( 0, revert->getI( "disabled" ) );
	EXPECT_EQ( 1, revertToParamsStackCount() );
	revert->putI( "disabled", 1 );
	send( "type=Vek_ObsConstValueEdit index=0" );
	EXPECT_EQ( 1, revert->getI( "disabled" ) );
	// An index that names no constant marks nothing.
	revertToParamsStackPush();
	send( "type=Vek_ObsConstValueEdit index=5" );
	EXPECT_EQ( 0, gModelParamsDirty );
	revertStackClear();
	globalFit.fitFuncType = FT_NONE;
}

} // namespace
