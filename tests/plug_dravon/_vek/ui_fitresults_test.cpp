// The results panels against hand-made fits: the statistics rows with and
// without normalised data ("Mixed Sigma" hides Chi2/DoF, p-value and the
// threshold), the error multiplier, pKa rows, "ND" (also for an error
// whose variance is not held, as an older file's float cut at the largest
// float), the initial concentrations' headers; the status and the "Not
// Converged" row of a fit that stopped before converging; a real fit's
// panel after save and open; the analytic headings of a series, a member's
// not-converged line and a member's error without its variance; the
// fits at the standard-error bounds (one parameter: two unfitted copies;
// three: six refitted copies, each held at best +- error and never below 0;
// none for an error without its variance held).
#include "ui_fitresults.h"

#include "_vek_project.h"
#include "fitproject.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_fitsetup.h"
#include "zuifixture.h"
#include "ztmpstr.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct Results : ZUITree {
	void SetUp() override {
		ZUITree::SetUp();
		FitProject::reset();
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
	}
	void TearDown() override {
		drain();
		FitProject::reset();
		ZUITree::TearDown();
	}
	// The texts of a table's children, in order.
	static std::vector<std::string> texts( const char* table ) {
		std::vector<std::string> out;
		ZUI* t = ZUI::zuiFindByName( table );
		for ( ZUI* c = t ? t->headChild : nullptr; c; c = c->nextSibling )
			out.push_back( c->getS( "text", "" ) );
		return out;
	}
	static std::string colour( const char* table, int index ) {
		ZUI* c = ZUI::zuiFindByName( table )->headChild;
		for ( int i = 0; i < index && c; i++ )
			c = c->nextSibling;
		return c ? c->getS( "textColor", "" ) : "?";
	}
	// Two experiments observed in A, with the given sigmas (0: none), set up
	// as a global fit.
	static void twoExperiments( const char* mechanism, double sigma0, double sigma1 ) {
		ASSERT_TRUE( FitProject::mechanism( mechanism ) );
		KineticExperiment* e0 = FitProject::experiment( { "A" } );
		KineticExperiment* e1 = FitProject::experiment( { "A" } );
		FitProject::table();
		FitProject::flat( e0, 0, sigma0 );
		FitProject::flat( e1, 0, sigma1 );
		ZTLVec<normalizeType> list;
		ASSERT_EQ( 2, setupFitDataForModelFit( globalFit, fitSystem, 2, list ) );
	}
	static ParamInfo* param( const char* name, int type, int constraint, double best, double err ) {
		ParamInfo* p = globalFit.addParameter( name, best, type, constraint );
		p->bestFitValue = best;
		p->stdErr = err;
		return p;
	}
};

TEST_F( Results, StatisticsRowsFollowTheNormalisation ) {
	struct Case {
		const char* what;
		double sigma0, sigma1;
		std::vector<std::string> rows;
	} cases[] = {
	    { "all sigma",
	      0.1,
	      0.2,
	      { "Data Normalization", "Sigma", "Sigma w.r.t. fit", "0.5", "Chi2", "400", "Chi2/DoF", "4",
	        "p-value", "0.01", "Chi2 Threshold", "0.25", "Cycle EC Product(s)", "1 2" } },
	    { "mixed",
	      0.1,
	      0,
	      { "Data Normalization", "Mixed Sigma", "Sigma w.r.t. fit", "0.5", "Chi2", "400",
	        "Cycle EC Product(s)", "1 2" } },
	    { "none",
	      0,
	      0,
	      { "Data Normalization", "None", "Sigma w.r.t. fit", "0.5", "Chi2", "400", "Cycle EC Product(s)",
	        "1 2" } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FitProject::reset();
		twoExperiments( "A = B", c.sigma0, c.sigma1 );
		globalFit.chi2 = 400;
		globalFit.degreesOfFreedom = 100;
		globalFit.sigma = 0.5;
		globalFit.gammaQ = 0.01;
		globalFit.nDataPointsToFit = 102;
		globalFit.properties.putD( "BW_chi2mult", 4 );
		globalFit.properties.putS( "cycleEqProduct", "1 2" );
		param( "k+1", PI_REACTION_RATE, CT_POSITIVE, 2.0, 0.5 );
		updateModelFitResults( globalFit );
		EXPECT_EQ( c.rows, texts( "mFitResults0Table" ) );
		// m = sqrt(400 / 100) = 2 multiplies the error.
		EXPECT_EQ( ( std::vector<std::string>{ "k+1", "2", "1" } ), texts( "lmParamTable0m" ) );
		EXPECT_EQ( 0, ZUI::zuiFindByName( "g_fitResultPanel" )->getI( "hidden", 1 ) );
	}
}

TEST_F( Results, ParameterRowsPkaNdAndConcentrationHeaders ) {
	twoExperiments( "A = B\nC + pH = D", 0.1, 0.1 );
	globalFit.chi2 = 50;
	globalFit.degreesOfFreedom = 100; // m = 1
	globalFit.properties.putI( "errorsScaledBySigma", 1 );
	kSystem.paramSetReactionRate( 2, 1000.0 );               // k+2
	param( "k+1", PI_REACTION_RATE, CT_POSITIVE, 3.0, 0 );   // ND, dark red
	param( "k-1", PI_REACTION_RATE, CT_POSITIVE, 1.0, 5.0 ); // error above the value: dark red
	param( "k+2", PI_REACTION_RATE, CT_FIXED, 1000.0, 0 );   // fixed: not shown
	param( "k-2", PI_REACTION_RATE, CT_POSITIVE, 10.0,
	       2.302585092994046 );                             // pKa2 = log10(1000 * 1e6 / 10) = 8
	param( "ratioed", PI_REACTION_RATE, CT_RATIO, 1.0, 0 ); // ratio: not shown
	KineticExperiment* e0 = kSystem.experiments.items[0];
	KineticExperiment* e1 = kSystem.experiments.items[1];
	std::string ic0 =
	    std::string( "A" ) + "_e" + std::to_string( e0->id ) + "_m" + std::to_string( e0->mixsteps[0].id );
	std::string ic1 =
	    std::string( "A" ) + "_e" + std::to_string( e1->id ) + "_m" + std::to_string( e1->mixsteps[0].id );
	param( ic0.c_str(), PI_INIT_COND, CT_POSITIVE, 1.0, 0.1 );
	param( ic1.c_str(), PI_INIT_COND, CT_POSITIVE, 2.0, 0.1 );
	param( "A_e99_m0", PI_INIT_COND, CT_POSITIVE, 2.0, 0.1 );
	updateModelFitResults( globalFit );
	std::vector<std::string> rows = texts( "lmParamTable0m" );
	std::vector<std::string> expected = { "k+1", "3",     "ND",  "k-1", "1",   "5",     "pKa2", "8",
	                                      "0.1", "Exp 1", "",    "",    "  A", "1",     "0.1",  "Exp 2",
	                                      "",    "",      "  A", "2",   "0.1", "bogus", "2",    "0.1" };
	EXPECT_EQ( expected, rows );
	EXPECT_EQ( "darkRedText", colour( "lmParamTable0m", 2 ) );
	EXPECT_EQ( "darkRedText", colour( "lmParamTable0m", 5 ) );
	EXPECT_EQ( "", colour( "lmParamTable0m", 8 ) );
}

// An error whose variance the fit does not hold reads "ND" in dark red,
// whatever error was stored: one an older version built from the element
// it cut at the largest float (A + A = B at picomolar concentrations
// written in molar: 2 sqrt(FLT_MAX) sigma = 1.86e5 for 5.96e9), one whose
// variance is not finite, and the pKa made of such a rate's error. An older
// file's ordinary floats keep their errors, and so does the other
// parameter throughout.
TEST_F( Results, AnErrorWithoutAVarianceHeldReadsND ) {
	struct Case {
		const char* what;
		int type; // the covariance's element type
		double variance, stdErr;
		const char *shown, *pKaShown; // k+1's error and the pKa's (k-2's variance is k+1's)
	} cases[] = {
	    { "ordinary", zmatF64, 0.25, 0.5, "0.5", "0.1" },
	    { "an older file's float", zmatF32, 0.25, 0.5, "0.5", "0.1" },
	    { "an older file's float cut, its error built from it", zmatF32, FLT_MAX,
	      2 * sqrt( (double)FLT_MAX ) * 5.04e-15, "ND", "ND" },
	    { "a variance not finite", zmatF64, NAN, 0.5, "ND", "ND" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FitProject::reset();
		twoExperiments( "A = B\nC + pH = D", 0.1, 0.1 );
		globalFit.properties.putI( "errorsScaledBySigma", 1 ); // m = 1
		kSystem.paramSetReactionRate( 2, 1000.0 );             // k+2
		param( "k+1", PI_REACTION_RATE, CT_POSITIVE, 3.0, c.stdErr )->fitIndex = 0;
		param( "k-1", PI_REACTION_RATE, CT_POSITIVE, 1.0, 0.25 )->fitIndex = 1;
		// pKa2 = log10(1000 * 1e6 / 10) = 8, its error 0.1 when held.
		param( "k-2", PI_REACTION_RATE, CT_POSITIVE, 10.0, 2.302585092994046 )->fitIndex = 2;
		globalFit.covariance.alloc( 3, 3, c.type );
		for ( int k = 0; k < 3; k++ ) {
			const double v = k == 1 ? 0.015625 : c.variance;
			if ( c.type == zmatF32 )
				globalFit.covariance.putF( k, k, (float)v );
			else
				globalFit.covariance.putD( k, k, v );
		}
		updateModelFitResults( globalFit );
		EXPECT_EQ(
		    ( std::vector<std::string>{ "k+1", "3", c.shown, "k-1", "1", "0.25", "pKa2", "8", c.pKaShown } ),
		    texts( "lmParamTable0m" ) );
		const bool none = c.shown[0] == 'N';
		EXPECT_EQ( none ? "darkRedText" : "", colour( "lmParamTable0m", 2 ) );
		EXPECT_EQ( "", colour( "lmParamTable0m", 5 ) );
		EXPECT_EQ( none ? "darkRedText" : "", colour( "lmParamTable0m", 8 ) );
	}
}

TEST_F( Results, PkaOfAZeroValueShowsTheRawValue ) {
	twoExperiments( "C + pH = D", 0.1, 0.1 );
	globalFit.properties.putI( "errorsScaledBySigma", 1 );
	param( "k-1", PI_REACTION_RATE, CT_POSITIVE, 0.0, 0.7 );
	updateModelFitResults( globalFit );
	EXPECT_EQ( ( std::vector<std::string>{ "pKa1", "0", "0.7" } ), texts( "lmParamTable0m" ) );
}

TEST_F( Results, StatusAndTitle ) {
	twoExperiments( "A = B", 0.1, 0.1 );
	globalFit.nDataPointsToFit = 10;
	globalFit.degreesOfFreedom = 8;
	struct Case {
		int dirty, aborted, domain;
		const char* reason; // "fitStopReason", or none
		const char* status;
		const char* title;
		const char* stopped;             // the "Not Converged" row, or none
		const char* atFloor;             // "fitLogRateAtFloor", or none
		const char* atCeiling = nullptr; // "fitLogRateAtCeiling", or none
	} cases[] = {
	    { 1, 1, 1, nullptr, "Settings have changed since this fit was computed.",
	      " Last Fit Results: Single Experiment (N=10, DoF=8)", nullptr, nullptr },
	    { 0, 1, 2, nullptr, "Fit interrupted by user.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", nullptr, nullptr },
	    { 0, 0, 2, nullptr, "", " Last Fit Results: Multiple Experiments (N=10, DoF=8)", nullptr, nullptr },
	    { 0, 0, 2, "small |Dp|", "", " Last Fit Results: Multiple Experiments (N=10, DoF=8)", nullptr,
	      nullptr },
	    { 0, 0, 2, "max iterations", "Fit stopped at its iteration limit (500) before converging.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", "Iteration limit", nullptr },
	    { 0, 0, 2, "no err reduction. restart with > mu",
	      "Fit stopped before converging: no step reduced chi2 any further.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", "No reduction", nullptr },
	    { 0, 1, 2, "max iterations", "Fit interrupted by user.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", nullptr, nullptr },
	    { 0, 0, 2, "k+3 ended next to 1e-15 of its start, the least value a fit in log parameters gives",
	      "Fit stopped before converging: k+3 ended next to 1e-15 of its start, the least value a fit in log "
	      "parameters gives.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", "Rate near 0", "k+3" },
	    { 0, 0, 2, "k+2 ended next to 1e15, the largest value a fit in log parameters gives",
	      "Fit stopped before converging: k+2 ended next to 1e15, the largest value a fit in log parameters "
	      "gives.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", "Rate at 1e15", nullptr, "k+2" },
	    { 0, 0, 2, "k+3 ended next to 1e-15 of its start; k+2 ended next to 1e15",
	      "Fit stopped before converging: k+3 ended next to 1e-15 of its start; k+2 ended next to 1e15.",
	      " Last Fit Results: Multiple Experiments (N=10, DoF=8)", "Rates near 0 and at 1e15", "k+3", "k+2" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.reason ? c.reason : "no reason" );
		gLastModelFitDirty = c.dirty;
		gLastFitDomain = c.domain;
		globalFit.properties.putI( "aborted", c.aborted );
		globalFit.properties.putS( "fitStopReason", c.reason );
		globalFit.properties.putS( "fitStopStatus", c.reason ? "iter:500 fn:501 jac:501" : nullptr );
		globalFit.properties.putS( "fitLogRateAtFloor", c.atFloor );
		globalFit.properties.putS( "fitLogRateAtCeiling", c.atCeiling );
		updateModelFitResults( globalFit );
		EXPECT_STREQ( c.status, ZUI::zuiFindByName( "fitStatus" )->getS( "text", "?" ) );
		EXPECT_STREQ( c.title, ZUI::zuiFindByName( "g_fitResultTitle" )->getS( "text", "?" ) );
		std::vector<std::string> rows = texts( "mFitResults0Table" );
		ASSERT_GE( rows.size(), 2u );
		if ( c.stopped ) {
			EXPECT_EQ( "Not Converged", rows[0] );
			EXPECT_EQ( c.stopped, rows[1] );
			EXPECT_EQ( "darkRedText", colour( "mFitResults0Table", 1 ) );
		} else {
			EXPECT_EQ( "Data Normalization", rows[0] );
		}
	}
}

TEST_F( Results, CombinedNormalisationLabel ) {
	twoExperiments( "A = B", 0.1, 0 );
	int all = -1, none = -1;
	EXPECT_EQ( "Mixed Sigma", getCombinedFitNormalization( &globalFit, all, none ) );
	EXPECT_EQ( 0, all );
	EXPECT_EQ( 0, none );
	globalFit.forceHomogenousNormalization = 1;
	globalFit.normalizeType = NT_MaxData;
	EXPECT_EQ( "MaxData", getCombinedFitNormalization( &globalFit, all, none ) );
	EXPECT_EQ( 1, all );
	EXPECT_EQ( 0, none );
	FitData empty;
	EXPECT_EQ( "Mixed Sigma", getCombinedFitNormalization( &empty, all, none ) );
}

// A model fit of A = B to repository data without sigma ("None") and with
// a sigma at every point ("Sigma"), shown as the window shows a finished
// fit, then saved, the project emptied and the file opened again: the
// reopened fit's panel (the last model fit, as the opened project shows it)
// reads what the finished fit's read, the normalisation, the p-value and
// Chi2/DoF included.
TEST_F( Results, AReopenedFitReadsWhatItReadBeforeSaving ) {
	char folder[] = "reopenXXXXXX";
	ASSERT_TRUE( mkdtemp( folder ) );
	const std::string path = std::string( folder ) + "/fit.mec";
	struct Case {
		double sigma;
		const char* label;
		bool pValue; // the p-value row is shown
	} cases[] = { { 0.0, "None", false }, { 0.01, "Sigma", true } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.label );
		FitProject::reset();
		projectData.clear();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		DravonExperiment* e = static_cast<DravonExperiment*>( FitProject::experiment( { "A" }, 4.0 ) );
		FitProject::table();
		FitProject::startHeld( 0 );
		KineticTrace* t = new KineticTrace( 1, 41 );
		for ( int k = 0; k <= 40; k++ ) {
			const double time = 0.1 * k, v = exp( -1.5 * time ) + 0.01 * sin( 7 * time );
			t->add( time, &v, nullptr, c.sigma > 0 ? &c.sigma : nullptr );
		}
		projectData.add( t );
		ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 0, nullptr ) );
		e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		FitProject::simulate();

		// The fit as the fit panel prepares and runs it.
		ASSERT_EQ( 1, FitProject::prepareFit() );
		std::unique_ptr<DravonSystem> jac = FitProject::jacobian();
		ASSERT_GT( setupExpFitDataContexts( globalFit, 9999 ), 0 );
		testing::internal::CaptureStdout();
		fit( globalFit, 0, nullptr );
		ZHashTable* show = new ZHashTable();
		show->putS( "type", "Vek_UpdateFitResults" );
		zMsgDispatchNow( show );
		testing::internal::GetCapturedStdout();
		const std::vector<std::string> stats = texts( "mFitResults0Table" ),
		                               params = texts( "lmParamTable0m" );
		ASSERT_GE( stats.size(), 2u );
		EXPECT_EQ( c.label, stats[1] );
		EXPECT_EQ( c.pValue, std::find( stats.begin(), stats.end(), "p-value" ) != stats.end() );

		testing::internal::CaptureStdout();
		ASSERT_EQ( 1, modelSave( path.c_str() ) );
		globalFit.jacSystem = nullptr;
		jac.reset();
		modelClear( 1 );
		lastModelFit.clear();
		globalFit.clear();
		ASSERT_TRUE( modelLoad( path.c_str() ) );
		testing::internal::GetCapturedStdout();
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		updateModelFitResults( lastModelFit );
		EXPECT_EQ( stats, texts( "mFitResults0Table" ) );
		EXPECT_EQ( params, texts( "lmParamTable0m" ) );
		drain();
	}
	FitProject::reset();
	projectData.clear();
	EXPECT_EQ( 0, system( ( std::string( "rm -rf '" ) + folder + "'" ).c_str() ) );
}

// A closed-form fit of a series of three (A = B, a concentration series of
// A at 1, 2 and 4), each member with its own result and data with sigma.
struct Analytic : Results {
	DravonSystem s;
	FitData fit;
	void build( int seriesType ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
		s.newExperiment();
		s.addSeriesExperiment( 0, 0, 0, seriesType );
		s.addSeriesExperiment( 0, 0, 0, seriesType );
		for ( int i = 0; i < 3; i++ )
			s.experiments.items[i]->observableInstructions.add( strdup( "A" ) );
		s.allocParameterInfo( nullptr );
		const double values[] = { 1, 2, 4 };
		for ( int i = 0; i < 3; i++ ) {
			KineticExperiment* e = s.experiments.items[i];
			if ( KineticParameterInfo* p = e->getSeriesParameterInfo() ) p->value = values[i];
			FitProject::flat( e, 0, 0.1 )->properties.putS( "concentration", i == 1 ? "abc" : "2" );
			e->fitContext.fitObservable[0] = 1;
			FitData& m = e->fitData;
			m.nDataPointsToFit = 5;
			m.degreesOfFreedom = 4;
			m.chi2 = 8 + i;
			m.sigma = 0.25;
			ParamInfo* p = m.addParameter( "k1", 1.5 + i, 0, CT_POSITIVE );
			p->bestFitValue = 1.5 + i;
			p->stdErr = 0;
		}
		fit.fitSystem = &s;
		fit.fitFuncType = 2;
		fit.chi2 = 27;
		fit.gammaQ = 0.5;
	}
	void TearDown() override {
		fit.fitSystem = nullptr;
		s.clear();
		Results::TearDown();
	}
	static std::string heading( char kind, int k ) {
		std::string t = ZUI::zuiFindByName( ZTmpStr( "%cFitResults%d", kind, k ) )->getS( "text", "" );
		size_t second = t.find( '\n', t.find( '\n' ) + 1 );
		return t.substr( 0, second + 1 );
	}
};

TEST_F( Analytic, HeadingsOfTheMembers ) {
	ZUI* rd = make<ZUI>( "rd_fitResultsContainer_analytic", nullptr, "ZUIPanel" );
	(void)rd;
	struct Case {
		const char* what;
		int repo, seriesType, concSeries;
		std::vector<std::string> headings;
		const char* rateSwitch;
	} cases[] = {
	    { "experiment data",
	      0,
	      0,
	      0,
	      { "------------------------------------\nConcentration 1\n",
	        "------------------------------------\nConcentration 2\n",
	        "------------------------------------\nConcentration 4\n" },
	      "type=ZUIShow toZUI=ratevconc" },
	    { "repository, no concentration series, no concentrations",
	      1,
	      1,
	      0,
	      { "------------------------------------\nData Trace 1\n",
	        "------------------------------------\nData Trace 2\n",
	        "------------------------------------\nData Trace 3\n" },
	      "type=ZUIHide toZUI=rd_ratevconc" },
	    { "repository concentration series with a bad value",
	      1,
	      0,
	      1,
	      { "------------------------------------\nConcentration 1\n",
	        "------------------------------------\nInvalid Concentration 'abc'\n",
	        "------------------------------------\nConcentration 4\n" },
	      "type=ZUIHide toZUI=rd_ratevconc" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		s.clear();
		build( c.seriesType );
		s.experiments.items[0]->properties.putI( "concSeries", c.concSeries );
		drain();
		updateAnalyticFitResults( fit, c.repo );
		const char kind = c.repo ? 'r' : 'a';
		for ( int k = 0; k < 3; k++ )
			EXPECT_EQ( c.headings[k], heading( kind, k ) ) << k;
		std::string t = ZUI::zuiFindByName( ZTmpStr( "%cFitResults0", kind ) )->getS( "text", "" );
		EXPECT_NE( std::string::npos,
		           t.find( "N          = 5\nDoF       = 4\nChi2       = 8 Sigma\nChi2/DoF = 2\n"
		                   "p-Value   = 0.5\nSigma     = 0.25\n" ) );
		std::vector<std::string> params;
		for ( ZUI* z = ZUI::zuiFindByName( ZTmpStr( "lmParamTable1%c", kind ) )->headChild; z;
		      z = z->nextSibling )
			params.push_back( z->getS( "text", "" ) );
		EXPECT_EQ( ( std::vector<std::string>{ "k1", "2.5", "ND" } ), params );
		std::unique_ptr<ZHashTable> want( zHashTable( "%s", c.rateSwitch ) );
		int shown = 0;
		while ( ZHashTable* m = zMsgDequeue() ) {
			shown += zuiMsgText( m ) == zuiMsgText( want.get() );
			delete m;
		}
		EXPECT_EQ( 1, shown ) << c.rateSwitch;
	}
}

TEST_F( Analytic, OneMemberHasNoHeading ) {
	build( 0 );
	while ( s.experiments.count > 1 )
		s.experiments.del( s.experiments.count - 1 );
	fit.nDataPointsToFit = 5;
	updateAnalyticFitResults( fit, 0 );
	std::string t = ZUI::zuiFindByName( "aFitResults0" )->getS( "text", "" );
	EXPECT_EQ( "\nN          = 5\n", t.substr( 0, 16 ) );
	int hidden = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		hidden += m->isS( "type", "ZUIHide" ) &&
		          ( m->isS( "toZUI", "ratevconc" ) || m->isS( "toZUI", "ampvconc" ) );
		delete m;
	}
	EXPECT_EQ( 2, hidden );
}

// Each member of a series says whether its own run stopped before it
// converged.
TEST_F( Analytic, AMemberStoppedAtItsLimitSaysSo ) {
	build( 0 );
	s.experiments.items[1]->fitData.properties.putS( "fitStopReason", "max iterations" );
	s.experiments.items[2]->fitData.properties.putS( "fitStopReason", "small gradient |J^T e|" );
	updateAnalyticFitResults( fit, 0 );
	const std::string note = "Not converged: stopped at the iteration limit\n";
	for ( int k = 0; k < 3; k++ ) {
		std::string t = ZUI::zuiFindByName( ZTmpStr( "aFitResults%d", k ) )->getS( "text", "" );
		EXPECT_EQ( k == 1, t.find( note ) != std::string::npos ) << k << "\n" << t;
	}
}

// Each member's error is judged by its own covariance: an older file's
// member whose variance was cut at the largest float reads "ND" whatever
// error was stored from it, while the member beside it, of ordinary floats,
// keeps its error, and the one without a covariance or an error reads "ND".
TEST_F( Analytic, AMembersErrorWithoutAVarianceHeldReadsND ) {
	build( 0 );
	const float variance[3] = { 0, FLT_MAX, 0.25f };
	const double stored[3] = { 0, 2 * sqrt( (double)FLT_MAX ) * 5.04e-15, 1.0 };
	for ( int k = 1; k < 3; k++ ) {
		FitData& m = s.experiments.items[k]->fitData;
		m.paramByName( "k1" )->stdErr = stored[k];
		m.paramByName( "k1" )->fitIndex = 0;
		m.covariance.alloc( 1, 1, zmatF32 );
		m.covariance.putF( 0, 0, variance[k] );
	}
	fit.properties.putI( "errorsScaledBySigma", 1 ); // m = 1
	updateAnalyticFitResults( fit, 0 );
	const char* shown[3] = { "ND", "ND", "1" };
	for ( int k = 0; k < 3; k++ )
		EXPECT_EQ( ( std::vector<std::string>{ "k1", ZTmpStr( "%g", 1.5 + k ).s, shown[k] } ),
		           texts( ZTmpStr( "lmParamTable%da", k ) ) )
		    << k;
}

// A = B observed in A, fitted for real, then its standard-error bound set.
struct Bounds : Results {
	void fitFirstOrder( int freeParams ) {
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
		FitProject::table();
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
		for ( int i = 0; i < count; i++ ) {
			ic[i].value = i == 0 ? 1.0 : 0.0;
			ic[i].fitFlag = freeParams == 3 && i == 0;
		}
		if ( freeParams == 1 ) kSystem.paramGetByName( "k-1" )->group = 1; // held
		FitProject::data( e, 0, 41, 4.0,
		                  []( double t ) { return 0.25 + 0.75 * exp( -2.0 * t ) + 0.01 * sin( 9 * t ); } );
		FitProject::simulate();
		ASSERT_EQ( 1, FitProject::prepareFit() );
		jacobian = FitProject::jacobian();
		fit( globalFit, 0, nullptr );
		ASSERT_EQ( freeParams, globalFit.paramCount( -1, 1, 0 ) );
	}
	std::unique_ptr<DravonSystem> jacobian;
	void TearDown() override {
		stdErrBoundFits.clear( true );
		globalFit.jacSystem = nullptr;
		globalFit.clear();
		jacobian.reset();
		Results::TearDown();
	}
};

TEST_F( Bounds, OneParameterGivesTwoUnfittedCopies ) {
	fitFirstOrder( 1 );
	ParamInfo* k = globalFit.paramByName( "k+1" );
	k->stdErr = 10 * k->bestFitValue; // the lower bound would go below 0
	updateStdErrBoundaries();
	ASSERT_EQ( 2, stdErrBoundFits.fitCount );
	const double expect[] = { 0.0, k->bestFitValue + k->stdErr };
	for ( int i = 0; i < 2; i++ ) {
		FitData* f = stdErrBoundFits.ppFitData[i];
		ParamInfo* q = f->paramByName( "k+1" );
		EXPECT_DOUBLE_EQ( expect[i], q->bestFitValue ) << i;
		EXPECT_DOUBLE_EQ( expect[i], q->initialValue ) << i;
		EXPECT_EQ( CT_FIXED, q->constraint );
		EXPECT_EQ( globalFit.chi2, f->chi2 ) << "not fitted again";
	}
	// A second call keeps the set.
	updateStdErrBoundaries();
	EXPECT_EQ( 2, stdErrBoundFits.fitCount );
}

TEST_F( Bounds, ThreeParametersGiveSixRefittedCopies ) {
	fitFirstOrder( 3 );
	updateStdErrBoundaries();
	ASSERT_EQ( 6, stdErrBoundFits.fitCount );
	for ( int i = 0; i < 6; i++ ) {
		FitData* f = stdErrBoundFits.ppFitData[i];
		EXPECT_GT( f->chi2, globalFit.chi2 ) << "fitted again, one parameter held off its best " << i;
		int held = 0;
		for ( int k = 0; k < f->paramCountAll(); k++ ) {
			ParamInfo* q = f->paramByOrder( k );
			ParamInfo* p = globalFit.paramByName( q->name );
			if ( q->constraint != CT_FIXED || p->constraint == CT_FIXED ) continue;
			held++;
			double bound =
			    i % 2 == 0 ? std::max( 0.0, p->bestFitValue - p->stdErr ) : p->bestFitValue + p->stdErr;
			EXPECT_DOUBLE_EQ( bound, q->bestFitValue ) << q->name;
		}
		EXPECT_EQ( 1, held ) << i;
		EXPECT_EQ( 2, f->paramCount( -1, 1, 0 ) ) << i;
	}
}

// A parameter whose error is no value has no bounds: with its variance
// held as an older file holds a cut one (floats, the element at the largest
// float), the only free parameter gives no copies, and one of three gives
// none of the six, the other two their four.
TEST_F( Bounds, AnErrorWithoutAVarianceHeldGivesNoBounds ) {
	struct Case {
		int freeParams;
		const char* cut;
		int copies;
	} cases[] = { { 1, "k+1", 0 }, { 3, "k-1", 4 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.cut );
		FitProject::reset();
		stdErrBoundFits.clear( true );
		fitFirstOrder( c.freeParams );
		const int n = globalFit.covarianceSize(), cut = globalFit.paramByName( c.cut )->fitIndex;
		ASSERT_EQ( c.freeParams, n );
		std::vector<double> held( (size_t)( n * n ) );
		for ( int i = 0; i < n * n; i++ )
			held[(size_t)i] = globalFit.covarianceAt( i / n, i % n );
		globalFit.covariance.alloc( n, n, zmatF32 );
		for ( int i = 0; i < n * n; i++ )
			globalFit.covariance.putF( i / n, i % n, (float)held[(size_t)i] );
		globalFit.covariance.putF( cut, cut, FLT_MAX );
		updateStdErrBoundaries();
		ASSERT_EQ( c.copies, stdErrBoundFits.fitCount );
		for ( int i = 0; i < c.copies; i++ )
			EXPECT_NE( CT_FIXED, stdErrBoundFits.ppFitData[i]->paramByName( c.cut )->constraint ) << i;
		globalFit.jacSystem = nullptr;
		globalFit.clear();
		jacobian.reset();
	}
}

} // namespace
