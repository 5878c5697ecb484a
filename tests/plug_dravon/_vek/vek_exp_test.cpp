// Tests of the plugin's experiments: data references (binding, scaling and
// translating with their undo, clearing, series slots, counts), measured
// traces rebuilt from them (every point at its time for one- and two-step
// experiments, data start times, mixing-step domains, equilibrium
// experiments, missing and multi-row traces, the end point at any time
// scale and with times read in single precision), the conversion of borrowed
// traces into references, and experiment names.
//
// Expected measured traces are worked out here from the data and the step
// layout, not from the code under test.
#include "_vek.h"
#include "simsystem.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

typedef DravonExperiment::MixstepDataRef Ref;

std::string text( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// A repository trace with points at the given times, value 2t + 1, sigma t / 10.
KineticTrace* ramp( std::vector<double> times, int withSigma = 1 ) {
	KineticTrace* t = new KineticTrace( 1, 8 );
	for ( double x : times ) {
		double v = 2.0 * x + 1.0, s = x / 10.0;
		t->add( x, &v, nullptr, withSigma ? &s : nullptr );
	}
	return t;
}

std::vector<double> halves( double from, double to ) { // from + 0.5, ..., to - 0.5
	std::vector<double> v;
	for ( double x = from + 0.5; x < to; x += 1.0 )
		v.push_back( x );
	return v;
}

struct Refs : ::testing::Test {
	SimSystemT<DravonSystem> m;
	ProjectData data;
	DravonExperiment* e = nullptr;

	// A system A = B with one experiment of two observables; steps as given.
	void make( std::vector<double> durations ) {
		ASSERT_EQ( 1, m.build( "A = B", 1 ) );
		e = exp( 0 );
		e->observableInstructions.add( strdup( "A" ) );
		e->observableInstructions.add( strdup( "B" ) );
		e->mixsteps[0].duration = durations[0];
		for ( size_t i = 1; i < durations.size(); i++ )
			e->newMixstep( nullptr, 1.0, durations[i] );
	}
	void SetUp() override { make( { 10.0, 5.0 } ); }
	DravonExperiment* exp( int i ) { return static_cast<DravonExperiment*>( m.s.experiments.items[i] ); }
	Ref* ref( int step, int obs, DravonExperiment* x = nullptr ) {
		x = x ? x : e;
		ZTLPVec<Ref>& refs = x->mixsteps[step].dataRefs;
		return obs < refs.count ? refs.items[obs] : nullptr;
	}
	KineticTrace* added( KineticTrace* t ) {
		data.add( t );
		return t;
	}
	KineticTrace* measured( int obs ) { return e->measured.items[obs]; }
};

// Each point of the measured trace equals the source point it came from,
// shifted to its place: (time, source time) pairs.
void expectPoints( KineticTrace* t, std::vector<std::pair<double, double>> want, double scale = 1.0,
                   double offset = 0.0 ) {
	ASSERT_NE( nullptr, t );
	ASSERT_EQ( (int)want.size(), t->cols );
	for ( size_t i = 0; i < want.size(); i++ ) {
		double src = want[i].second;
		EXPECT_DOUBLE_EQ( want[i].first, t->time[i] ) << i;
		EXPECT_DOUBLE_EQ( ( 2.0 * src + 1.0 ) * scale + offset, t->getColPtr( (int)i )[0] ) << i;
		if ( t->sigma ) {
			EXPECT_DOUBLE_EQ( src / 10.0 * scale, t->sigma[i] ) << i;
		}
	}
}

std::vector<std::pair<double, double>> shifted( std::vector<double> srcTimes, double by ) {
	std::vector<std::pair<double, double>> v;
	for ( double x : srcTimes )
		v.push_back( { x + by, x } );
	return v;
}

std::vector<std::pair<double, double>> operator+( std::vector<std::pair<double, double>> a,
                                                  std::vector<std::pair<double, double>> b ) {
	a.insert( a.end(), b.begin(), b.end() );
	return a;
}

} // namespace

// ---------------------------------------------------------------- the classes

TEST_F( Refs, TheSystemMakesPluginExperimentsThatOwnNothingYet ) {
	KineticExperiment* slave = m.s.addSeriesExperiment( 0, m.reagent( "A" ), 0, 0 );
	for ( KineticExperiment* x : { (KineticExperiment*)e, slave } ) {
		DravonExperiment* d = dynamic_cast<DravonExperiment*>( x );
		ASSERT_NE( nullptr, d );
		EXPECT_EQ( 0, d->ownsMeasured );
		EXPECT_EQ( nullptr, d->knownSpectraCoefs );
	}
	e->knownSpectraCoefs = new ZMat( 2, 2, zmatF64 ); // released with the experiment
}

// ---------------------------------------------------------------- binding

TEST_F( Refs, BindingToAllStepsStartsEachAtItsStepsStart ) {
	KineticTrace* t = added( ramp( { 1.0 } ) );
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 1, -1, nullptr ) );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	for ( int m = 0; m < 2; m++ ) {
		ASSERT_EQ( 2, e->mixsteps[m].dataRefs.count );
		EXPECT_EQ( nullptr, ref( m, 0 ) );
		ASSERT_NE( nullptr, ref( m, 1 ) );
		EXPECT_EQ( 0, ref( m, 1 )->dataId );
		EXPECT_EQ( 1.0, ref( m, 1 )->scale );
		EXPECT_EQ( 0.0, ref( m, 1 )->offset );
	}
	EXPECT_EQ( 0.0, ref( 0, 1 )->dataStartTime );
	EXPECT_EQ( 10.0, ref( 1, 1 )->dataStartTime );
}

TEST_F( Refs, AStartTimeCountsOnlyWithAMixingStepDomain ) {
	KineticTrace* t = added( ramp( { 1.0 } ) );
	double start = 3.0;
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 1, &start ) );
	EXPECT_EQ( 10.0, ref( 1, 0 )->dataStartTime );
	EXPECT_EQ( 0, e->mixsteps[0].dataRefs.count ); // only step 1 was touched
	e->mixstepDomain = 1;
	ref( 1, 0 )->scale = 4.0;
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 1, &start ) );
	EXPECT_EQ( 3.0, ref( 1, 0 )->dataStartTime );
	EXPECT_EQ( 1.0, ref( 1, 0 )->scale ); // an existing reference is reset
}

TEST_F( Refs, BindingSizesTheSlotsToTheObservables ) {
	KineticTrace* t = added( ramp( { 1.0 } ) );
	e->mixsteps[0].dataRefs.setCount( 5 );
	e->mixsteps[0].dataRefs.items[4] = new Ref;
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 0, nullptr ) );
	EXPECT_EQ( 2, e->mixsteps[0].dataRefs.count );
}

TEST_F( Refs, AMultiRowTraceIsRefused ) {
	KineticTrace* t = new KineticTrace( 2, 4 );
	double v[2] = { 1.0, 2.0 };
	t->add( 0.0, v );
	added( t );
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, e->mixstepDataRefsSet( t, 0, -1, nullptr ) );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStdout().find( "ERROR" ) );
	EXPECT_EQ( 0, e->measuredRefsDirty );
	EXPECT_EQ( 0, e->mixstepDataRefsNonEmpty( -1 ) );
}

// ---------------------------------------------------------------- scale and offset

TEST_F( Refs, ScaleAndTranslateComposeAndUndo ) {
	KineticTrace* t = added( ramp( { 1.0 } ) );
	e->mixstepDataRefsSet( t, 0, -1, nullptr );
	e->mixstepDataRefsSet( t, 1, 0, nullptr );
	e->measuredRefsDirty = 0;

	e->mixstepDataRefsScale( 2.0, 0 );
	e->mixstepDataRefsScale( 3.0, 0 );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( 6.0, ref( 0, 0 )->scale );
	EXPECT_EQ( 6.0, ref( 1, 0 )->scale );
	EXPECT_EQ( 1.0, ref( 0, 1 )->scale ); // another observable
	e->mixstepDataRefsScale( 0.5, -1 );   // every observable
	EXPECT_EQ( 3.0, ref( 1, 0 )->scale );
	EXPECT_EQ( 0.5, ref( 0, 1 )->scale );

	e->mixstepDataRefsTranslate( 0.5, 1 );
	e->mixstepDataRefsTranslate( 0.25, 1 );
	EXPECT_EQ( 0.75, ref( 0, 1 )->offset );
	EXPECT_EQ( 0.0, ref( 0, 0 )->offset );

	struct Undo {
		const char* what;
		int scale;   // 1: unscale, 0: untranslate
		int obs;     // the observable, -1 for all
		int changes; // 1 when the undo has something to change
	} undos[] = {
	    { "unscale 0", 1, 0, 1 },     { "unscale 0 again", 1, 0, 0 }, { "unscale all", 1, -1, 1 },
	    { "untranslate 0", 0, 0, 0 }, { "untranslate 1", 0, 1, 1 },   { "untranslate all", 0, -1, 0 },
	};
	for ( const Undo& u : undos ) {
		e->measuredRefsDirty = 0;
		if ( u.scale )
			e->mixstepDataRefsUnscale( u.obs );
		else
			e->mixstepDataRefsUntranslate( u.obs );
		EXPECT_EQ( u.changes, e->measuredRefsDirty ) << u.what;
	}
	for ( int m = 0; m < 2; m++ ) {
		for ( int obs = 0; obs < 2; obs++ ) {
			if ( !ref( m, obs ) ) continue;
			EXPECT_EQ( 1.0, ref( m, obs )->scale );
			EXPECT_EQ( 0.0, ref( m, obs )->offset );
		}
	}
}

TEST_F( Refs, ScalingWithoutReferencesChangesNothing ) {
	e->mixstepDataRefsScale( 2.0, -1 );
	e->mixstepDataRefsTranslate( 1.0, -1 );
	EXPECT_EQ( 0, e->measuredRefsDirty );
}

// ---------------------------------------------------------------- clearing and counting

TEST_F( Refs, ClearingKeepsTheSlots ) {
	KineticTrace* t = added( ramp( { 1.0 } ) );
	e->mixstepDataRefsSet( t, 0, -1, nullptr );
	e->mixstepDataRefsSet( t, 1, -1, nullptr );
	e->measuredRefsDirty = 0;
	e->mixstepDataRefsClear( 1, 0 );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( nullptr, ref( 0, 1 ) );
	EXPECT_NE( nullptr, ref( 1, 1 ) );
	EXPECT_EQ( 2, e->mixsteps[0].dataRefs.count );
	EXPECT_EQ( 3, e->measuredRefsId( 0 ) );
	e->mixstepDataRefsClear( -1, 1 );
	EXPECT_EQ( 1, e->measuredRefsId( 0 ) );
	e->mixstepDataRefsClear( -1, -1 );
	EXPECT_EQ( 0, e->mixstepDataRefsNonEmpty( -1 ) );
	EXPECT_EQ( 2, e->mixsteps[1].dataRefs.count );
}

TEST_F( Refs, CountingAndRemovingReferencesById ) {
	KineticTrace* a = added( ramp( { 1.0 } ) );
	KineticTrace* b = added( ramp( { 1.0 } ) );
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	e->mixstepDataRefsSet( b, 1, 1, nullptr );
	EXPECT_EQ( 1, e->mixstepDataRefsNonEmpty( 0 ) );
	EXPECT_EQ( 1, e->mixstepDataRefsNonEmpty( 1 ) );
	EXPECT_EQ( 2, e->measuredRefsId( 0 ) );
	EXPECT_EQ( 1, e->measuredRefsId( 1 ) );

	DravonExperiment* other = static_cast<DravonExperiment*>( m.s.newExperiment() );
	other->observableInstructions.add( strdup( "A" ) );
	other->mixstepDataRefsSet( a, 0, -1, nullptr );
	other->measuredRefsDirty = e->measuredRefsDirty = 0;
	EXPECT_EQ( 3, m.s.measuredRefsId( 0, 0 ) );
	EXPECT_EQ( 0, other->measuredRefsDirty );
	EXPECT_EQ( 1, m.s.measuredRefsId( 1, 1 ) );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( 0, other->measuredRefsDirty );

	EXPECT_EQ( 2, e->measuredRemoveRefsById( 0 ) );
	EXPECT_EQ( 0, e->mixstepDataRefsNonEmpty( 0 ) );
	EXPECT_EQ( 1, e->mixstepDataRefsNonEmpty( 1 ) );
	EXPECT_EQ( 1, m.s.measuredRefsId( 0, 0 ) );
}

TEST_F( Refs, SpectraReferencesAreCountedPerSlot ) {
	e->properties.putI( "observableSpectraId0", 7 );
	e->properties.putI( "observableSpectraId1", 7 );
	e->properties.putI( "observableSpectraId2", 7 ); // no such slot
	DravonExperiment* other = static_cast<DravonExperiment*>( m.s.newExperiment() );
	other->observableInstructions.add( strdup( "A" ) );
	other->properties.putI( "observableSpectraId0", 8 );
	EXPECT_EQ( 2, m.s.spectraRefsId( 7 ) );
	EXPECT_EQ( 1, m.s.spectraRefsId( 8 ) );
	EXPECT_EQ( 0, m.s.spectraRefsId( 9 ) );
}

// ---------------------------------------------------------------- series slots

TEST_F( Refs, SeriesMembersGainAndLoseObservableSlots ) {
	KineticExperiment* slave = m.s.addSeriesExperiment( 0, m.reagent( "A" ), 0, 0 );
	DravonExperiment* s = static_cast<DravonExperiment*>( slave );
	KineticTrace* t = added( ramp( { 1.0 } ) );
	e->mixstepDataRefsSet( t, 0, -1, nullptr );
	s->mixstepDataRefsSet( t, 1, -1, nullptr );

	e->observableInstructions.add( strdup( "A+B" ) ); // a third observable
	e->mixstepDataRefsAddNewObsForSeries();
	for ( DravonExperiment* x : { e, s } ) {
		for ( int step = 0; step < 2; step++ )
			EXPECT_EQ( 3, x->mixsteps[step].dataRefs.count );
		EXPECT_EQ( 3, x->measured.count );
	}

	// s's own observables are two: its rebuilt list has two slots, the data
	// in slot 1.
	s->measuredCreateFromMixstepDataRefs( &data, 1 );
	e->measuredCreateFromMixstepDataRefs( &data, 1 ); // e's slot 0 trace goes with its slot
	ASSERT_NE( nullptr, e->measured.items[0] );
	ASSERT_EQ( 2, s->measured.count );
	KineticTrace* kept = s->measured.items[1];
	ASSERT_NE( nullptr, kept );
	e->measuredRefsDirty = s->measuredRefsDirty = 0;
	e->mixstepDataRefsDelObsForSeries( 0 );
	EXPECT_EQ( 2, e->mixsteps[0].dataRefs.count );
	EXPECT_EQ( nullptr, ref( 0, 0 ) ); // e's observable 0 went, the slots moved down
	ASSERT_NE( nullptr, ref( 0, 0, s ) );
	EXPECT_EQ( 0, ref( 0, 0, s )->dataId ); // s's observable 1 is now 0
	EXPECT_EQ( 1, s->measured.count );
	EXPECT_EQ( kept, s->measured.items[0] );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( 1, s->measuredRefsDirty );
}

// ---------------------------------------------------------------- rebuilding

// Data bound to observable 1 in both steps (durations 10 and 5), points at
// half units from 0.5 to 19.5: each step takes its own window.
struct RebuildCase {
	const char* what;
	int domain;       // mixstepDomain
	double startTime; // given start time, or -1 for none
	std::vector<std::pair<double, double>> want;
};

class Rebuild : public Refs, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P( Rebuild, EveryPointLandsAtItsTime ) {
	const RebuildCase& k = GetParam();
	KineticTrace* t = added( ramp( halves( 0.0, 20.0 ) ) );
	e->mixstepDomain = k.domain;
	double start = k.startTime;
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 1, -1, k.startTime < 0 ? nullptr : &start ) );
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	EXPECT_EQ( 0, e->measuredRefsDirty );
	EXPECT_EQ( 1, e->ownsMeasured );
	ASSERT_EQ( 2, e->measured.count );
	EXPECT_EQ( nullptr, measured( 0 ) );
	expectPoints( measured( 1 ), k.want );
}

INSTANTIATE_TEST_SUITE_P( Cases, Rebuild,
                          ::testing::Values( RebuildCase{ "no start time: each step its own range", -1, -1.0,
                                                          shifted( halves( 0.0, 15.0 ), 0.0 ) },
                                             RebuildCase{ "a start time without a domain is ignored", -1, 3.0,
                                                          shifted( halves( 0.0, 15.0 ), 0.0 ) },
                                             RebuildCase{ "start 0 with a domain: both steps from 0", 0, 0.0,
                                                          shifted( halves( 0.0, 10.0 ), 0.0 ) +
                                                              shifted( halves( 0.0, 5.0 ), 10.0 ) },
                                             RebuildCase{ "start 2 with a domain", 1, 2.0,
                                                          shifted( halves( 2.0, 12.0 ), -2.0 ) +
                                                              shifted( halves( 2.0, 7.0 ), 8.0 ) } ) );

TEST_F( Refs, OneStepExperimentTakesItsDurationScaledAndShifted ) {
	SimSystemT<DravonSystem> one;
	ASSERT_EQ( 1, one.build( "A = B", 1 ) );
	DravonExperiment* x = static_cast<DravonExperiment*>( &one.e( 0 ) );
	x->observableInstructions.add( strdup( "A" ) );
	x->mixsteps[0].duration = 4.0;
	KineticTrace* t = added( ramp( { 0.0, 1.0, 2.5, 3.9, 4.5, 7.0 } ) );
	x->mixstepDataRefsSet( t, 0, -1, nullptr );
	x->mixstepDataRefsScale( 2.0, 0 );
	x->mixstepDataRefsTranslate( -1.0, 0 );
	ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	expectPoints( x->measured.items[0], { { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.5, 2.5 }, { 3.9, 3.9 } }, 2.0,
	              -1.0 );
}

// A last step of no length (a text project without "duration" opens so)
// keeps every point of its data from its start on, through the conversion
// of owned traces into references (as a save does) and the rebuild.
TEST_F( Refs, ALastStepOfNoLengthKeepsTheRestOfItsData ) {
	struct Case {
		const char* what;
		std::vector<double> durations;
		std::vector<std::pair<double, double>> want;
	} cases[] = {
	    { "one step of no length", { 0.0 }, shifted( { 0.0, 1.0, 2.5, 4.0 }, 0.0 ) },
	    { "a last step of no length after one of 2", { 2.0, 0.0 }, shifted( { 0.0, 1.0, 2.5, 4.0 }, 0.0 ) },
	    { "a last step of 3 keeps its own window", { 3.0 }, shifted( { 0.0, 1.0, 2.5 }, 0.0 ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		SimSystemT<DravonSystem> one;
		ProjectData repo;
		ASSERT_EQ( 1, one.build( "A = B", 1 ) );
		DravonExperiment* x = static_cast<DravonExperiment*>( &one.e( 0 ) );
		x->observableInstructions.add( strdup( "A" ) );
		x->mixsteps[0].duration = c.durations[0];
		for ( size_t i = 1; i < c.durations.size(); i++ )
			x->newMixstep( nullptr, 1.0, c.durations[i] );
		KineticTrace* t = ramp( { 0.0, 1.0, 2.5, 4.0 } );
		repo.add( t );
		x->measured.add( t );
		x->ownsMeasured = 0;
		ASSERT_EQ( 1, x->measuredConvertToMixstepDataRefs( &repo ) );
		ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &repo, 1 ) );
		expectPoints( x->measured.items[0], c.want );
	}
}

// Data of 41 points from 0 to the experiment's end inclusive, and one more
// a millionth of the duration past it: every point to the end is taken, the
// one past it is not, and a step boundary holds its point once, whatever
// the time scale (the rebuild's own tolerance is lost to rounding past a
// few time units).
TEST_F( Refs, TheLastStepKeepsItsEndPointAtEveryTimeScale ) {
	for ( double duration : { 1e-6, 4.0, 100.0, 1e4, 1e6, 3e6 } ) {
		for ( int steps : { 1, 2 } ) {
			SCOPED_TRACE( std::to_string( duration ) + " in " + std::to_string( steps ) + " step(s)" );
			SimSystemT<DravonSystem> one;
			ProjectData repo;
			ASSERT_EQ( 1, one.build( "A = B", 1 ) );
			DravonExperiment* x = static_cast<DravonExperiment*>( &one.e( 0 ) );
			x->observableInstructions.add( strdup( "A" ) );
			x->mixsteps[0].duration = duration / steps;
			if ( steps == 2 ) x->newMixstep( nullptr, 1.0, duration / 2 );
			std::vector<double> times;
			for ( int k = 0; k <= 40; k++ )
				times.push_back( duration * k / 40 );
			std::vector<double> all = times;
			all.push_back( duration * ( 1 + 1e-6 ) );
			KineticTrace* t = ramp( all );
			repo.add( t );
			ASSERT_EQ( 1, x->mixstepDataRefsSet( t, 0, -1, nullptr ) );
			ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &repo, 1 ) );
			expectPoints( x->measured.items[0], shifted( times, 0.0 ) );
		}
	}
}

// Durations and data times read in single precision (a text project's)
// are rounded apart: float(0.1) + float(0.2) ends 7.5e-9 before float(0.3),
// and 1e5 + float(0.3) 0.003 after float(100000.3). Marked on the
// experiment or on its data, the rebuild keeps the point at the
// experiment's end (not one a millionth past it) and gives the point at a
// step's boundary to the next step (its scale shows whose it is).
TEST_F( Refs, TimesReadInSinglePrecisionKeepTheirEndAndBoundaryPoints ) {
	for ( int onExperiment : { 1, 0 } ) {
		SCOPED_TRACE( onExperiment ? "marked experiment" : "marked data" );
		auto make = [&]( SimSystemT<DravonSystem>& sys, ProjectData& repo, std::vector<float> durations,
		                 std::vector<float> times ) -> DravonExperiment* {
			EXPECT_EQ( 1, sys.build( "A = B", 1 ) );
			DravonExperiment* x = static_cast<DravonExperiment*>( &sys.e( 0 ) );
			x->observableInstructions.add( strdup( "A" ) );
			x->mixsteps[0].duration = durations[0];
			for ( size_t i = 1; i < durations.size(); i++ )
				x->newMixstep( nullptr, 1.0, durations[i] );
			KineticTrace* t = ramp( std::vector<double>( times.begin(), times.end() ) );
			repo.add( t );
			( onExperiment ? x->properties : t->properties ).putI( "singlePrecisionTimes", 1 );
			EXPECT_EQ( 1, x->mixstepDataRefsSet( t, 0, -1, nullptr ) );
			return x;
		};

		// Steps of 0.1 and 0.2: 41 points to float(0.3), one past it.
		SimSystemT<DravonSystem> one;
		ProjectData repo;
		std::vector<double> times;
		std::vector<float> stored;
		for ( int k = 0; k <= 40; k++ ) {
			stored.push_back( (float)( 0.0075 * k ) );
			times.push_back( stored.back() );
		}
		stored.push_back( (float)( 0.3 * ( 1 + 1e-6 ) ) );
		DravonExperiment* x = make( one, repo, { 0.1f, 0.2f }, stored );
		ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &repo, 1 ) );
		expectPoints( x->measured.items[0], shifted( times, 0.0 ) );

		// Steps of 1e5, 0.3 and 0.2, points at 1e5 + 0.1 k (k = 0 .. 6): the
		// second step (scale 2) takes k = 0 .. 2, the last (scale 3) 3 .. 5.
		SimSystemT<DravonSystem> two;
		ProjectData repo2;
		std::vector<float> late;
		for ( int k = 0; k <= 6; k++ )
			late.push_back( (float)( 1e5 + 0.1 * k ) );
		DravonExperiment* y = make( two, repo2, { 1e5f, 0.3f, 0.2f }, late );
		y->mixsteps[1].dataRefs.items[0]->scale = 2.0;
		y->mixsteps[2].dataRefs.items[0]->scale = 3.0;
		ASSERT_EQ( 1, y->measuredCreateFromMixstepDataRefs( &repo2, 1 ) );
		KineticTrace* m = y->measured.items[0];
		ASSERT_NE( nullptr, m );
		ASSERT_EQ( 6, m->cols );
		for ( int k = 0; k < 6; k++ ) {
			double scale = k < 3 ? 2.0 : 3.0;
			EXPECT_EQ( (double)late[k], m->time[k] ) << k;
			EXPECT_DOUBLE_EQ( ( 2.0 * late[k] + 1.0 ) * scale, m->getColPtr( k )[0] ) << k;
		}
	}
}

TEST_F( Refs, AnEquilibriumExperimentTakesTheWholeTrace ) {
	e->properties.putI( "isEquilibrium", 1 );
	KineticTrace* t = added( ramp( { 0.5, 1.0, 2.0, 4.0 } ) );
	e->mixstepDataRefsSet( t, 0, 0, nullptr );
	e->mixstepDataRefsSet( t, 1, 1, nullptr );
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	expectPoints( measured( 0 ), shifted( { 0.5, 1.0, 2.0, 4.0 }, 0.0 ) );
	expectPoints( measured( 1 ), shifted( { 0.5, 1.0, 2.0, 4.0 }, 10.0 ) ); // plus its step's start
}

TEST_F( Refs, AForcedRebuildTakesTheSourcesKeysAndSigma ) {
	KineticTrace* a = added( ramp( { 1.0, 11.0 } ) );
	a->properties.putS( "source", "file a" );
	a->properties.putD( "sigmaAvgExternal", 0.5 );
	a->properties.putD( "concentration", 2.0 );
	a->properties.putI( "sigmaNormalizeTypeForFit", 3 );
	KineticTrace* b = added( ramp( { 1.0, 11.0 }, 0 ) ); // no sigma, no source
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	e->mixstepDataRefsSet( a, 1, 0, nullptr );
	e->mixstepDataRefsSet( b, 1, 1, nullptr );
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	KineticTrace* m0 = measured( 0 );
	EXPECT_EQ( "file a, file a", text( m0->properties, "source" ) );
	EXPECT_EQ( 0.5, m0->properties.getD( "sigmaAvgExternal", 0.0 ) );
	EXPECT_EQ( 2.0, m0->properties.getD( "concentration", 0.0 ) );
	EXPECT_EQ( 3, m0->properties.getI( "sigmaNormalizeTypeForFit", 0 ) );
	EXPECT_NE( nullptr, m0->sigma );
	KineticTrace* m1 = measured( 1 );
	EXPECT_EQ( "file a, Unknown", text( m1->properties, "source" ) );
	EXPECT_EQ( nullptr, m1->sigma ); // one source without sigma drops it
	expectPoints( m1, { { 1.0, 1.0 }, { 11.0, 11.0 } } );
}

TEST_F( Refs, ARefreshKeepsTheTracesAndInsertsOverTheirRanges ) {
	KineticTrace* a = added( ramp( { 1.0, 11.0 } ) );
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	KineticTrace* before = measured( 0 );
	before->properties.putS( "mark", "kept" );
	e->mixstepDataRefsScale( 3.0, 0 );
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 0 ) );
	EXPECT_EQ( before, measured( 0 ) );
	EXPECT_EQ( "kept", text( measured( 0 )->properties, "mark" ) );
	expectPoints( measured( 0 ), { { 1.0, 1.0 }, { 11.0, 11.0 } }, 3.0 );
}

TEST_F( Refs, ABorrowedListIsReplacedNotWrittenInto ) {
	KineticTrace* a = added( ramp( { 1.0, 11.0 } ) );
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	e->measured.add( a ); // borrowed, as an old project's load leaves it
	e->measured.add( nullptr );
	e->ownsMeasured = 0;
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 0 ) );
	EXPECT_NE( a, measured( 0 ) );
	EXPECT_EQ( 2, a->cols );
	EXPECT_EQ( 1, e->ownsMeasured );
}

TEST_F( Refs, AReferenceToADeletedTraceLeavesTheExperimentUsable ) {
	KineticTrace* a = added( ramp( { 1.0, 11.0 } ) );
	KineticTrace* b = added( ramp( { 2.0, 12.0 } ) );
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	e->mixstepDataRefsSet( b, 1, -1, nullptr );
	data.delTrace( 0 );

	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	EXPECT_EQ( 0, e->measuredCreateFromMixstepDataRefs( &data, 1 ) ); // as the next frame would
	std::string out = testing::internal::GetCapturedStdout();
	const char* line = "ERROR: a trace with id 0 was not found in measuredCreateFromMixstepDataRefs()";
	size_t first = out.find( line );
	EXPECT_NE( std::string::npos, first );
	EXPECT_EQ( std::string::npos, out.find( line, first + 1 ) ); // once, not every frame
	EXPECT_EQ( 1, e->measuredRefsDirty );
	ASSERT_EQ( 2, e->measured.count );
	ASSERT_NE( nullptr, measured( 0 ) );
	EXPECT_EQ( 0, measured( 0 )->cols );
	expectPoints( measured( 1 ), { { 2.0, 2.0 }, { 12.0, 12.0 } } );

	EXPECT_EQ( 2, e->measuredRemoveRefsById( 0 ) );
	EXPECT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	EXPECT_EQ( 0, e->measuredRefsDirty );
	EXPECT_EQ( nullptr, measured( 0 ) );
}

// A multi-row trace can reach a reference only from a file; the rebuild
// leaves it out.
TEST_F( Refs, AReferenceToAMultiRowTraceIsSkipped ) {
	KineticTrace* t = new KineticTrace( 2, 4 );
	double v[2] = { 1.0, 2.0 };
	t->add( 1.0, v );
	int id = data.add( t );
	e->mixsteps[0].dataRefs.setCount( 2 );
	e->mixsteps[0].dataRefs.items[0] = new Ref;
	e->mixsteps[0].dataRefs.items[0]->dataId = id;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStdout().find( "has 2 rows" ) );
	ASSERT_NE( nullptr, measured( 0 ) );
	EXPECT_EQ( 0, measured( 0 )->cols );
}

// ---------------------------------------------------------------- converting

TEST_F( Refs, BorrowedTracesBecomeReferencesPerStep ) {
	KineticTrace* whole = added( ramp( { 0.0, 5.0, 12.0 } ) ); // steps 0 and 1
	KineticTrace* late = added( ramp( { 11.0, 14.0 } ) );      // step 1 only
	late->properties.putD( "scale", 2.0 );
	e->measured.add( late );
	e->measured.add( whole );
	e->ownsMeasured = 0;
	ASSERT_EQ( 1, e->measuredConvertToMixstepDataRefs( &data ) );
	EXPECT_EQ( 0, e->measured.count );
	EXPECT_EQ( 1, e->ownsMeasured );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( nullptr, ref( 0, 0 ) );
	ASSERT_NE( nullptr, ref( 1, 0 ) );
	EXPECT_EQ( 1, ref( 1, 0 )->dataId );
	EXPECT_EQ( 10.0, ref( 1, 0 )->dataStartTime );
	EXPECT_EQ( 2.0, ref( 1, 0 )->scale );
	EXPECT_FALSE( late->properties.has( "scale" ) );
	EXPECT_EQ( 0.5 * 23.0, late->getColPtr( 0 )[0] ); // (2 * 11 + 1) / 2
	ASSERT_NE( nullptr, ref( 0, 1 ) );
	EXPECT_EQ( 0.0, ref( 0, 1 )->dataStartTime );
	EXPECT_EQ( 10.0, ref( 1, 1 )->dataStartTime );
	EXPECT_EQ( 1.0, ref( 1, 1 )->scale );
	EXPECT_EQ( 2, data.traces.count ); // nothing deleted

	// The references rebuild the data as they were.
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &data, 1 ) );
	EXPECT_EQ( 23.0, measured( 0 )->getColPtr( 0 )[0] );
	expectPoints( measured( 1 ), { { 0.0, 0.0 }, { 5.0, 5.0 }, { 12.0, 12.0 } } );
}

TEST_F( Refs, APendingScaleAppliesToEveryStep ) {
	KineticTrace* t = added( ramp( { 1.0, 11.0 } ) );
	t->properties.putD( "scale", 4.0 );
	e->measured.add( t );
	e->measured.add( t );
	e->ownsMeasured = 0;
	ASSERT_EQ( 1, e->measuredConvertToMixstepDataRefs( &data ) );
	for ( int step = 0; step < 2; step++ )
		for ( int obs = 0; obs < 2; obs++ )
			EXPECT_EQ( 4.0, ref( step, obs )->scale ) << step << obs;
	EXPECT_EQ( 3.0 / 4.0, t->getColPtr( 0 )[0] ); // divided once
}

TEST_F( Refs, ATraceWithoutIdIsNotConverted ) {
	KineticTrace loose;
	loose.init( 1, 4, 0, 0 );
	e->measured.add( &loose );
	e->ownsMeasured = 0;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, e->measuredConvertToMixstepDataRefs( &data ) );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 1, e->measured.count );
	EXPECT_EQ( 0, e->mixsteps[0].dataRefs.count );
	e->measured.clear();
}

// ---------------------------------------------------------------- names

TEST( ExperimentNames, SeriesSuffixes ) {
	struct {
		int n;
		const char* want;
	} cases[] = { { 0, "a" },   { 1, "b" },   { 25, "z" },  { 26, "aa" },
	              { 27, "bb" }, { 51, "zz" }, { 52, "aaa" } };
	for ( auto& c : cases )
		EXPECT_STREQ( c.want, getExperimentSeriesSuffix( c.n ) ) << c.n;
	EXPECT_EQ( 1000u / 26 + 1, strlen( getExperimentSeriesSuffix( 1000 ) ) );
}

TEST( ExperimentNames, MastersAreNumberedAndSeriesMembersLettered ) {
	SimSystemT<DravonSystem> m;
	ASSERT_EQ( 1, m.build( "A = B", 2 ) );
	m.s.addSeriesExperiment( 1, m.reagent( "A" ), 0, 0 );
	m.s.addSeriesExperiment( 1, m.reagent( "A" ), 0, 0 );
	m.s.newExperiment();
	renameExperiments( m.s );
	const char* want[] = { "Experiment 1", "Experiment 2a", "Experiment 2b", "Experiment 2c",
	                       "Experiment 3" };
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( want[i], text( m.e( i ).properties, "name" ) ) << i;
	EXPECT_EQ( 0, getIndexForNthMasterExperiment( m.s, 0 ) );
	EXPECT_EQ( 1, getIndexForNthMasterExperiment( m.s, 1 ) );
	EXPECT_EQ( 4, getIndexForNthMasterExperiment( m.s, 2 ) );
	EXPECT_EQ( -1, getIndexForNthMasterExperiment( m.s, 3 ) );
}

// A name shows without the letters the naming gave a series member, and
// whole otherwise: a name the user chose may end in any letter.
TEST( ExperimentNames, OnlyTheLettersTheNamingGaveAreDropped ) {
	SimSystemT<DravonSystem> m;
	ASSERT_EQ( 1, m.build( "A = B", 2 ) );
	// 0 alone; 1 the master of 2 and 3; 4 alone with a series step and no
	// member yet (the naming letters it too).
	m.s.addSeriesExperiment( 1, m.reagent( "A" ), 0, 0 );
	m.s.addSeriesExperiment( 1, m.reagent( "A" ), 0, 0 );
	m.s.newExperiment()->mixstepIndexForSeries = 0;
	struct {
		int exp;
		const char* name;
		const char* shown;
	} cases[] = {
	    { 0, "Osc", "Osc" },
	    { 0, "Run two", "Run two" },
	    { 0, "Zero", "Zero" },
	    { 0, "Experiment 1", "Experiment 1" },
	    { 0, "Experiment 1a", "Experiment 1a" }, // alone: no series, no letter
	    { 0, nullptr, "(Unknown)" },
	    { 1, "Experiment 2a", "Experiment 2" },
	    { 2, "Experiment 2b", "Experiment 2" },
	    { 3, "Experiment 2c", "Experiment 2" },
	    { 1, "Osc", "Osc" },
	    { 1, "Data", "Data" },     // ends in the master's letter, after no number
	    { 2, "Run 2c", "Run 2c" }, // another member's letter
	    { 3, "Trial 7c", "Trial 7" },
	    { 1, "a", "a" },
	    { 4, "Experiment 3a", "Experiment 3" },
	    { 4, "Experiment 3", "Experiment 3" },
	};
	for ( auto& c : cases ) {
		m.e( c.exp ).properties.putS( "name", c.name );
		EXPECT_EQ( c.shown, experimentNameWithoutSeriesSuffix( &m.e( c.exp ), "(Unknown)" ) )
		    << c.exp << " " << ( c.name ? c.name : "(none)" );
	}
}

// Past "z" the naming doubles the letter: the whole suffix goes.
TEST( ExperimentNames, EveryMemberOfALongSeriesShowsItsSeriesName ) {
	SimSystemT<DravonSystem> m;
	ASSERT_EQ( 1, m.build( "A = B", 2 ) );
	for ( int k = 0; k < 28; k++ )
		m.s.addSeriesExperiment( 0, m.reagent( "A" ), 0, 0 );
	renameExperiments( m.s );
	EXPECT_EQ( "Experiment 1cc", text( m.e( 29 ).properties, "name" ) );
	for ( int i = 0; i < m.s.experiments.count; i++ )
		EXPECT_EQ( i == 1 ? "Experiment 2" : "Experiment 1",
		           experimentNameWithoutSeriesSuffix( &m.e( i ), "" ) )
		    << text( m.e( i ).properties, "name" );
}

TEST( ExperimentNames, ObservableErrorsMakeTheExpressionsInvalid ) {
	SimSystemT<DravonSystem> m;
	ASSERT_EQ( 1, m.build( "A = B", 2 ) );
	m.e( 0 ).observableInstructions.add( strdup( "A" ) );
	m.e( 1 ).observableInstructions.add( strdup( "A+" ) );
	m.s.allocParameterInfo( nullptr );
	m.compile();
	EXPECT_FALSE( observableExprsValid( m.s ) );
	free( m.e( 1 ).observableInstructions.items[0] );
	m.e( 1 ).observableInstructions.items[0] = strdup( "B" );
	m.compile();
	EXPECT_TRUE( observableExprsValid( m.s ) );
}
