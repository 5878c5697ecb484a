// The set-up of a mechanism fit: which experiments are copied and which of
// their observables are fitted for each domain (the selected series, all
// experiments not excluded, anything else), a series of three, the
// whole-spectrum rule, observables beyond a fit's 32, the order of the
// normalisation list; holding and freeing series scale factors by the
// members' sums of squares (smallest, equal and not-a-number sums, a factor
// without a fit parameter, the box option); a fit read from a project file
// set up again on its experiments.
#include "vek_fitsetup.h"

#include "fitproject.h"
#include "vek_fitcontext.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace {

struct Setup : ::testing::Test {
	ZTLVec<normalizeType> list;
	void SetUp() override {
		FitProject::reset();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	}
	void TearDown() override { FitProject::reset(); }
	int run( int domain ) { return setupFitDataForModelFit( globalFit, fitSystem, domain, list ); }
	std::vector<int> copiedIds() {
		std::vector<int> ids;
		for ( int i = 0; i < fitSystem.experiments.count; i++ )
			ids.push_back( fitSystem.experiments.items[i]->id );
		return ids;
	}
};

TEST_F( Setup, DomainsChooseTheExperiments ) {
	KineticExperiment* fitted = FitProject::experiment( { "A" } );
	KineticExperiment* excluded = FitProject::experiment( { "A" } );
	KineticExperiment* empty = FitProject::experiment( { "A" } );
	KineticExperiment* unplotted = FitProject::experiment( { "A" } );
	FitProject::table();
	FitProject::flat( fitted, 0 );
	FitProject::flat( excluded, 0 );
	excluded->properties.putI( "excludeFromGlobalFits", 1 );
	FitProject::flat( unplotted, 0 );
	unplotted->properties.putI( "obs0-plot", 0 );
	(void)empty;

	struct Case {
		int domain, selected, fitted;
		std::vector<int> ids;
	} cases[] = {
	    { 2, -1, 1, { fitted->id } },
	    { 1, FitProject::index( excluded ), 1, { excluded->id } }, // the selected one, excluded or not
	    { 1, FitProject::index( empty ), 0, { empty->id } },       // copied, nothing fitted
	    { 1, -1, 0, {} },                                          // nothing selected
	    { 0, 0, 0, {} },
	    { 3, 0, 0, {} },
	};
	for ( const Case& c : cases ) {
		experimentSelected = c.selected;
		globalFit.contextsReady = 1;
		globalFit.addParameter( "stale", 1.0, 1, CT_POSITIVE );
		EXPECT_EQ( c.fitted, run( c.domain ) ) << "domain " << c.domain;
		EXPECT_EQ( c.ids, copiedIds() ) << "domain " << c.domain;
		EXPECT_EQ( c.fitted, list.count );
		EXPECT_EQ( &fitSystem, globalFit.fitSystem );
		EXPECT_FALSE( globalFit.ownsSystems );
		EXPECT_EQ( FT_MODEL, globalFit.fitFuncType );
		EXPECT_EQ( DT_EMPIRICAL, globalFit.dataToFit );
		EXPECT_EQ( 0, globalFit.contextsReady );
		EXPECT_EQ( 0, globalFit.paramCountAll() );
		// The mechanism and its parameters come along in every case.
		EXPECT_EQ( kSystem.reactionCount(), fitSystem.reactionCount() );
		EXPECT_EQ( kSystem.paramInfo.count, fitSystem.paramInfo.count );
	}
}

TEST_F( Setup, ASeriesOfThreeGivesThreeCopiesAndThreeObservables ) {
	KineticExperiment* master = FitProject::experiment( { "A" } );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	}
	FitProject::table();
	for ( int i = 0; i < 3; i++ )
		FitProject::flat( kSystem.experiments.items[i], 0 );
	std::vector<int> ids = { master->id, kSystem.experiments.items[1]->id, kSystem.experiments.items[2]->id };

	experimentSelected = 2; // a member selects its whole series, master first
	EXPECT_EQ( 3, run( 1 ) );
	EXPECT_EQ( ids, copiedIds() );
	EXPECT_EQ( 3, list.count );
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( 1, fitSystem.experiments.items[i]->fitContext.fitObservable[0] ) << i;
		EXPECT_EQ( 0, kSystem.experiments.items[i]->fitContext.fitObservable[0] )
		    << "the model's own stay off";
		// The copy keeps its measured data.
		ASSERT_GT( fitSystem.experiments.items[i]->measured.count, 0 );
		EXPECT_EQ( 5, fitSystem.experiments.items[i]->measured.items[0]->cols );
	}

	EXPECT_EQ( 3, run( 2 ) );
	EXPECT_EQ( ids, copiedIds() );
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( 1, fitSystem.experiments.items[i]->fitContext.fitObservable[0] ) << i;
}

TEST_F( Setup, DomainOneReadsThePlotFlagsOfTheSeriesFirstMember ) {
	FitProject::experiment( { "A" } );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	}
	FitProject::table();
	for ( int i = 0; i < 2; i++ )
		FitProject::flat( kSystem.experiments.items[i], 0 );
	kSystem.experiments.items[0]->properties.putI( "obs0-plot", 0 );
	kSystem.experiments.items[1]->properties.putI( "obs0-plot", 1 );
	experimentSelected = 1;
	EXPECT_EQ( 0, run( 1 ) );
	EXPECT_EQ( 2, fitSystem.experiments.count );
}

TEST_F( Setup, AWholeSpectrumCountsOnceWithoutData ) {
	KineticExperiment* spectral = FitProject::experiment( { "A", "B", "A + B" } );
	spectral->properties.putI( "spectralData", 1 );
	FitProject::table();
	experimentSelected = 0;
	struct Case {
		int total3D, fitted;
	} cases[] = { { 0, 0 }, { 1, 1 } };
	for ( const Case& c : cases ) {
		globalFit.properties.putI( "fitSpectraTotal3D", c.total3D );
		EXPECT_EQ( c.fitted, run( 2 ) ) << c.total3D;
		EXPECT_EQ( c.fitted, fitSystem.experiments.count ) << "copied only when it takes part";
		EXPECT_EQ( c.fitted, run( 1 ) ) << c.total3D;
		ASSERT_EQ( 1, fitSystem.experiments.count );
		EXPECT_EQ( c.fitted, fitSystem.experiments.items[0]->fitContext.fitObservable[0] );
		EXPECT_EQ( 0, fitSystem.experiments.items[0]->fitContext.fitObservable[1] );
	}
}

TEST_F( Setup, ObservablesBeyondThirtyTwoAreNotFitted ) {
	std::vector<const char*> observables( 34, "A" );
	KineticExperiment* e = FitProject::experiment( observables );
	FitProject::table();
	FitProject::flat( e, 31 );
	FitProject::flat( e, 33 );
	EXPECT_EQ( 1, run( 2 ) );
	EXPECT_EQ( 1, fitSystem.experiments.items[0]->fitContext.fitObservable[31] );
}

TEST_F( Setup, TheNormalisationListFollowsTheOrderOfEnabling ) {
	KineticExperiment* bare = FitProject::experiment( { "A", "B" } );
	KineticExperiment* sigma = FitProject::experiment( { "A" } );
	FitProject::table();
	FitProject::flat( bare, 1 );
	FitProject::flat( sigma, 0, 0.01 );
	FitProject::flat( bare, 0, 0.02 );

	ASSERT_EQ( 3, run( 2 ) );
	std::vector<int> got( list.items, list.items + list.count );
	EXPECT_EQ( ( std::vector<int>{ NT_Sigma, NT_None, NT_Sigma } ), got );

	globalFit.forceHomogenousNormalization = 1;
	globalFit.normalizeType = NT_MaxData;
	ASSERT_EQ( 3, run( 2 ) );
	got.assign( list.items, list.items + list.count );
	EXPECT_EQ( ( std::vector<int>{ NT_MaxData, NT_MaxData, NT_MaxData } ), got );
}

TEST( SeriesScaleNames, Matching ) {
	struct Case {
		const char* name;
		int scale;
	} cases[] = { { "scale_1a", 1 },   { "scale_12b", 1 }, { "xscale_2c", 1 }, { "scale_1", 0 },
	              { "scale_a", 0 },    { "scale_1A", 0 },  { "offset_1a", 0 }, { "k", 0 },
	              { "scale_x_3d", 0 }, { "", 0 } };
	for ( const Case& c : cases )
		EXPECT_EQ( c.scale, isSeriesScaleFactorName( c.name ) ) << c.name;
	EXPECT_EQ( 0, isSeriesScaleFactorName( nullptr ) );
}

// A series of three named "Experiment 1a" .. "1c" with scale factors, and a
// copy of it with its own parameter table.
struct Scaling : Setup {
	DravonSystem copy;
	FitData fit;
	void SetUp() override {
		Setup::SetUp();
		FitProject::experiment( { "A" } );
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.addSeriesExperiment( 0, 0, 0, 0 );
			kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		renameExperiments( kSystem );
		FitProject::table();
		ASSERT_EQ( 0, setSeriesScaling( kSystem.experiments.items[0], 1 ) );
		FitProject::table();
		PMutexLock guard( copy.simulationLock );
		copy.copy( kSystem, 1, 0 );
	}
	void TearDown() override {
		{
			PMutexLock guard( copy.simulationLock );
			copy.clear();
		}
		Setup::TearDown();
	}
	KineticParameterInfo* constant( const char* name ) { return copy.paramGetByName( name ); }
	void sums( std::vector<double> s ) {
		for ( int i = 0; i < 3; i++ ) {
			KineticExperiment* e = copy.experiments.items[i];
			e->ssePerObservable.clear();
			e->ssePerObservable.add( s[i] );
		}
	}
	void params( std::vector<const char*> names ) {
		fit.clearParams();
		for ( const char* n : names )
			fit.addParameter( n, 1.0, PI_OBS_CONST, CT_FIXED );
	}
};

TEST_F( Scaling, FixHoldsEveryScaleFactor ) {
	for ( const char* n : { "scale_1a", "scale_1b", "scale_1c" } ) {
		ASSERT_TRUE( constant( n ) ) << n;
		constant( n )->fitFlag = 1;
	}
	EXPECT_EQ( 3, fixSeriesScalingFactors( copy ) );
	for ( const char* n : { "scale_1a", "scale_1b", "scale_1c" } )
		EXPECT_EQ( 0, constant( n )->fitFlag ) << n;
}

TEST_F( Scaling, UnfixKeepsTheBestMembersFactorHeld ) {
	const double nan = NAN;
	struct Case {
		const char* what;
		std::vector<double> sums;
		int box;
		std::vector<const char*> params;
		std::vector<int> flags;       // a, b, c
		std::vector<int> constraints; // of the parameters a, b, c (-1 none)
	} cases[] = {
	    { "smallest second",
	      { 2, 1, 3 },
	      0,
	      { "scale_1a", "scale_1b", "scale_1c" },
	      { 1, 0, 1 },
	      { CT_POSITIVE, CT_FIXED, CT_POSITIVE } },
	    { "equal: the first wins",
	      { 1, 1, 2 },
	      0,
	      { "scale_1a", "scale_1b", "scale_1c" },
	      { 0, 1, 1 },
	      { CT_FIXED, CT_POSITIVE, CT_POSITIVE } },
	    { "not numbers: the first",
	      { nan, nan, nan },
	      0,
	      { "scale_1a", "scale_1b", "scale_1c" },
	      { 0, 1, 1 },
	      { CT_FIXED, CT_POSITIVE, CT_POSITIVE } },
	    { "box option",
	      { 3, 2, 1 },
	      1,
	      { "scale_1a", "scale_1b", "scale_1c" },
	      { 1, 1, 0 },
	      { CT_BOUNDED, CT_BOUNDED, CT_FIXED } },
	    { "no parameter for c",
	      { 2, 1, 3 },
	      0,
	      { "scale_1a", "scale_1b" },
	      { 1, 0, 0 },
	      { CT_POSITIVE, CT_FIXED, -1 } },
	};
	for ( const Case& c : cases ) {
		fixSeriesScalingFactors( copy );
		sums( c.sums );
		params( c.params );
		Vek_fitLevmarBox = c.box;
		Vek_fitWhichFitter = 1;
		unfixSeriesScalingFactorsBySSE( copy, fit );
		const char* names[] = { "scale_1a", "scale_1b", "scale_1c" };
		for ( int i = 0; i < 3; i++ ) {
			EXPECT_EQ( c.flags[i], constant( names[i] )->fitFlag ) << c.what << " " << names[i];
			ParamInfo* p = fit.paramByName( names[i] );
			EXPECT_EQ( c.constraints[i], p ? p->constraint : -1 ) << c.what << " " << names[i];
		}
	}
}

TEST( JacobianData, NeedsDataOnlyWithAmplitudes ) {
	DravonSystem s;
	EXPECT_EQ( 0, jacobianCalculationNeedsExperimentData( nullptr ) );
	s.newExperiment();
	s.newExperiment();
	EXPECT_EQ( 0, jacobianCalculationNeedsExperimentData( &s ) );
	s.experiments.items[1]->properties.putI( "amplitudesSVD", 1 );
	EXPECT_EQ( 1, jacobianCalculationNeedsExperimentData( &s ) );
}

// ---------------------------------------------------------------- a fit read from a file

// A model fit of two experiments of A = B, set up as the fit panel sets one
// up, then taken down as a project file leaves it (the fit record without
// its system, and the kept system holding the fitted experiments simulated,
// without data): the restored system holds the same experiments with the
// model's data and the kept fitted observables, and the fit the same points
// and parameters. What is not a model fit this program writes, an
// experiment the model lacks and data the model no longer holds are
// refused.
TEST_F( Setup, AFitReadFromAFileWorksAgainOnItsExperiments ) {
	for ( int i = 0; i < 2; i++ ) {
		KineticExperiment* e = FitProject::experiment( { "A" }, 2.0 );
		e->properties.putI( "obs0-plot", 1 );
	}
	FitProject::table();
	for ( int i = 0; i < 2; i++ ) {
		ZTLVec<KineticTrace*> one;
		one.add( new KineticTrace( 1, 12 ) );
		for ( int k = 0; k <= 10; k++ ) {
			double v = exp( -0.3 * k ) + i;
			one.items[0]->add( 0.2 * k, &v );
		}
		projectData.addAsCollection( one );
		DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
		ASSERT_EQ( 1, e->mixstepDataRefsSet( one.items[0], 0, 0, nullptr ) );
		e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	}
	FitProject::simulate();
	ASSERT_EQ( 2, FitProject::prepareFit() );
	ASSERT_GT( setupExpFitDataContexts( globalFit, 9999 ), 0 );
	const int points = globalFit.nDataPointsToFit;
	ASSERT_EQ( 22, points );
	std::vector<std::string> names;
	for ( int i = 0; i < globalFit.paramCountAll(); i++ )
		names.push_back( globalFit.paramByOrder( i )->name );

	ASSERT_EQ( 2, fitSystem.experiments.count );
	std::vector<std::vector<int>> flags;
	for ( int i = 0; i < 2; i++ ) {
		const int* f = fitSystem.experiments.items[i]->fitContext.fitObservable;
		flags.emplace_back( f, f + FDC_FITOBSERVABLES_MAX );
	}

	// What a file leaves: the kept system (the fitted experiments, simulated,
	// their flags, no data).
	auto keep = [&]( DravonSystem& kept ) {
		kept.copy( kSystem, 0, 0 );
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment* e = kept.copyExperiment( kSystem.experiments.items[i], 0, 0 );
			for ( int k = 0; k < FDC_FITOBSERVABLES_MAX; k++ )
				e->fitContext.fitObservable[k] = flags[(size_t)i][(size_t)k];
		}
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		kept.allocParameterInfo( &saved );
		kept.compile();
		kept.simulate( 1, -1 );
	};
	struct Case {
		const char* what;
		int dataToFit, fitType, missingId, dataGone, restored;
	} cases[] = {
	    { "as saved", DT_EMPIRICAL, FT_MODEL, 0, 0, 1 },
	    { "a fit of simulated data", DT_SIMULATED, FT_MODEL, 0, 0, 0 },
	    { "not a model fit", DT_EMPIRICAL, 2, 0, 0, 0 },
	    { "an experiment the model lacks", DT_EMPIRICAL, FT_MODEL, 1, 0, 0 },
	    { "the model's data gone", DT_EMPIRICAL, FT_MODEL, 0, 1, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		DravonSystem kept;
		keep( kept );
		if ( c.missingId ) kept.experiments.items[1]->id = 99;
		// The model's second experiment refers to no trace any more.
		int& ref = kSystem.experiments.items[1]->mixsteps[0].dataRefs.items[0]->dataId;
		const int id = ref;
		if ( c.dataGone ) ref = -1;
		globalFit.fitSystem = nullptr;
		globalFit.contextsReady = 0;
		globalFit.nDataPointsToFit = 0;
		globalFit.dataToFit = c.dataToFit;
		globalFit.fitFuncType = c.fitType;
		{
			PMutexLock guard( fitSystem.simulationLock );
			fitSystem.clear();
		}
		EXPECT_EQ( c.restored, restoreModelFitSystem( globalFit, fitSystem, kept ) );
		ref = id;
		if ( !c.restored ) {
			EXPECT_EQ( nullptr, globalFit.fitSystem );
			EXPECT_EQ( 0, globalFit.contextsReady );
			continue;
		}
		EXPECT_EQ( &fitSystem, globalFit.fitSystem );
		EXPECT_EQ( 1, globalFit.contextsReady );
		EXPECT_EQ( points, globalFit.nDataPointsToFit );
		ASSERT_EQ( 2, copiedIds().size() );
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment* e = fitSystem.experiments.items[i];
			KineticExperiment* model = kSystem.experiments.items[i];
			EXPECT_EQ( model->id, e->id );
			EXPECT_EQ( 1, e->fitContext.fitObservable[0] );
			ASSERT_TRUE( e->measured.count > 0 && e->measured.items[0] );
			KineticTrace* data = e->measured.items[0];
			ASSERT_EQ( 11, data->cols );
			EXPECT_DOUBLE_EQ( exp( -0.3 * 10 ) + i, data->getColPtr( 10 )[0] );
		}
		ASSERT_EQ( (int)names.size(), globalFit.paramCountAll() );
		for ( int i = 0; i < globalFit.paramCountAll(); i++ )
			EXPECT_EQ( names[(size_t)i], globalFit.paramByOrder( i )->name );
	}
	projectData.clear();
}

} // namespace
