// Tests of transformed observables and their amplitude coefficients: the
// coefficient names (the short form while every number is below 10, the
// separated form beyond), the expressions built from an amplitude
// collection (twice gives the same, unplotted amplitudes skipped, long
// expressions whole), the plotting switch, coefficients recovered by least
// squares from amplitudes made from known weights and written to the system
// and a fit, the system form's choice of experiments, and extinction
// coefficients added to and removed from an expression.
#include "_vek.h"
#include "simsystem.h"
#include "vek_svdcoef.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// The name is built in a 64-character stack buffer and turned into a string before that buffer
// goes out of scope.
std::string name( int id, int amplitude, int term ) {
	char buf[64];
	return svdCoefficientName( buf, sizeof buf, id, amplitude, term );
}

// While id, amplitude and term are each below 10 the name is "svd_" plus three digits, e.g. (0, 9,
// 9) gives "svd_099"; any one of them at 10 or more switches all three to underscore-separated
// form.
TEST( CoefficientNames, ShortWhileBelowTenElseSeparated ) {
	EXPECT_EQ( name( 4, 2, 3 ), "svd_423" );
	EXPECT_EQ( name( 0, 9, 9 ), "svd_099" );
	EXPECT_EQ( name( 12, 1, 1 ), "svd_12_1_1" );
	EXPECT_EQ( name( 3, 10, 1 ), "svd_3_10_1" );
	EXPECT_EQ( name( 3, 1, 11 ), "svd_3_1_11" );
}

// One experiment of the system A = B, B = C; projectData is emptied before and after each case, so
// the traces and collections one case adds are not in the store for the next.
struct Transformed : ::testing::Test {
	SimSystemT<DravonSystem> sim;
	DravonExperiment* e = nullptr;
	TraceCollection* amps = nullptr;

	void SetUp() override {
		projectData.clear();
		ASSERT_EQ( sim.build( "A = B\nB = C" ), 1 );
		e = static_cast<DravonExperiment*>( sim.s.experiments.items[0] );
	}
	void TearDown() override { projectData.clear(); }
	// Name j becomes observable j with its "obs<j>-plot" switch on; observableErrorResize runs
	// once, after all names are in.
	void observe( std::vector<const char*> names ) {
		for ( size_t j = 0; j < names.size(); j++ ) {
			// Each name is copied with strdup, so the caller's strings need not outlive the list.
			e->observableInstructions.add( strdup( names[j] ) );
			e->properties.putI( ZTmpStr( "obs%d-plot", (int)j ), 1 );
		}
		e->observableErrorResize();
	}
	// An amplitude collection of traces over times 0, 0.1, ..., 0.9 with the
	// given values per trace, each with "singularValue" s.
	void amplitudes( std::vector<std::vector<double>> values, double s, std::vector<int> plot = {} ) {
		ZTLVec<KineticTrace*> v;
		for ( size_t i = 0; i < values.size(); i++ ) {
			KineticTrace* kt = new KineticTrace( 1, 10 );
			for ( size_t k = 0; k < values[i].size(); k++ )
				kt->add( 0.1 * k, &values[i][k] );
			kt->properties.putD( "singularValue", s );
			// An empty plot list means every trace is plotted; otherwise it needs one entry per
			// trace.
			kt->properties.putI( "plot", plot.empty() ? 1 : plot[i] );
			v.add( kt );
		}
		amps = projectData.addAsCollection( v );
		// The spectra id 77 comes back in the first case as the experiment's "spectraSVD".
		amps->properties.putI( "idVt", 77 );
	}
	std::string expr( int slot ) { return e->observableInstructions.items[slot]; }
	// A one-row spectrum of the values at 400, 410, ... nm.
	static KineticTrace* line( std::vector<double> v ) {
		KineticTrace* kt = new KineticTrace( 1, 8 );
		for ( size_t i = 0; i < v.size(); i++ )
			kt->add( 400.0 + 10 * i, &v[i] );
		return kt;
	}
};

TEST_F( Transformed, ExpressionsFromTheAmplitudesAndTwiceTheSame ) {
	// With id 3 and every number below 10, the names take the short form svd_3<amplitude><term>.
	e->id = 3;
	observe( { "A", "B+C" } );
	amplitudes( { { 1, 2 }, { 3, 4 } }, 1.0 );
	int first = 0, last = 0;
	// Before any transformation the count is 0 and both bounds come back as -1.
	EXPECT_EQ( e->observablesTransformedCount( &first, &last ), 0 );
	EXPECT_EQ( first, -1 );
	EXPECT_EQ( last, -1 );
	// The second round must replace the two transformed observables, not append to them, so the
	// count stays at 4: two plain, two transformed.
	for ( int round = 0; round < 2; round++ ) {
		// The transformation prints to stdout; that text is captured and dropped.
		testing::internal::CaptureStdout();
		e->createTransformedObservables( *amps, projectData );
		testing::internal::GetCapturedStdout();
		ASSERT_EQ( e->observableInstructions.count, 4 );
		// Amplitude i gives the sum over plain observables j of "(obs_j)*svd_<id><i><j>", both
		// numbers counted from 1.
		EXPECT_EQ( expr( 2 ), "(A)*svd_311 + (B+C)*svd_312" );
		EXPECT_EQ( expr( 3 ), "(A)*svd_321 + (B+C)*svd_322" );
	}
	EXPECT_EQ( e->observablesTransformedCount( &first, &last ), 2 );
	EXPECT_EQ( first, 2 );
	EXPECT_EQ( last, 3 );
	EXPECT_EQ( e->properties.getI( "hasTransformedObservables" ), 1 );
	// The experiment records the amplitude collection's id, the collection's "idVt" as the spectra
	// and the amplitude count, 2, as the eigen count.
	EXPECT_EQ( e->properties.getI( "amplitudesSVD" ), amps->properties.getI( "id" ) );
	EXPECT_EQ( e->properties.getI( "spectraSVD" ), 77 );
	EXPECT_EQ( e->properties.getI( "eigenCountSVD" ), 2 );
	// Clearing removes slots 2 and 3 and the amplitude reference, leaving the two plain
	// observables.
	e->clearTransformedObservables();
	EXPECT_EQ( e->observableInstructions.count, 2 );
	EXPECT_FALSE( e->properties.has( "amplitudesSVD" ) );
}

TEST_F( Transformed, UnplottedAmplitudesAndKnownSpectraAreLeftOut ) {
	e->id = 1;
	observe( { "A", "B", "C" } );
	KineticTrace* known = new KineticTrace( 1, 2 );
	double one = 1.0;
	known->add( 400.0, &one );
	// B's key names a stored trace, so B gets no term in the expressions.
	e->properties.putI( "observableSpectraId1", projectData.add( known ) ); // B has a known spectrum
	// The second amplitude has plot 0, so only amplitudes 1 and 3 make observables: 3 plain plus 2
	// transformed gives 5.
	amplitudes( { { 1 }, { 2 }, { 3 } }, 1.0, { 1, 0, 1 } );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	ASSERT_EQ( e->observableInstructions.count, 5 );
	// Terms are numbered by position in the expression, not by slot, so C in slot 2 is term 2
	// (svd_112); the third amplitude becomes amplitude 2 (svd_121).
	EXPECT_EQ( expr( 3 ), "(A)*svd_111 + (C)*svd_112" );
	EXPECT_EQ( expr( 4 ), "(A)*svd_121 + (C)*svd_122" );
}

TEST_F( Transformed, LargeNumbersUseTheSeparatedNamesWithoutLengthLimit ) {
	// Id 12 forces the separated names, and so does the eleventh term.
	e->id = 12;
	std::vector<std::string> texts;
	std::vector<const char*> names;
	// Each text is 25 characters, so eleven terms of "(...)*svd_12_1_j + " come to well over 255
	// characters in one expression.
	for ( int j = 0; j < 11; j++ )
		texts.push_back( "A + B + C + A*B + B*C + " + std::to_string( j ) );
	for ( auto& t : texts )
		names.push_back( t.c_str() );
	observe( names );
	amplitudes( { { 1 } }, 1.0 );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	std::string x = expr( 11 );
	EXPECT_GT( x.size(), 255u );
	EXPECT_EQ( x.find( "(A + B + C + A*B + B*C + 0)*svd_12_1_1 + " ), 0u );
	EXPECT_NE( x.find( "(A + B + C + A*B + B*C + 10)*svd_12_1_11" ), std::string::npos );
	// The names become parameters of the system.
	sim.s.allocParameterInfo( nullptr );
	EXPECT_NE( sim.s.paramGetByName( "svd_12_1_11" ), nullptr );
}

TEST_F( Transformed, PlottingSwitch ) {
	// Three plain observables and one amplitude: slot 2 is the plain C and slot 3 the transformed
	// observable.
	observe( { "A", "B", "C" } );
	amplitudes( { { 1 } }, 1.0 );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	// observe switched on only obs0 to obs2, so the transformed slot's own switch is set here.
	e->properties.putI( "obs3-plot", 1 );
	struct Case {
		int mode, slot, plotted;
	} cases[] = { { 1, 2, 0 }, { 1, 3, 1 }, { 0, 2, 1 }, { 0, 3, 0 }, { 2, 2, 1 }, { 2, 3, 1 }, { 7, 2, 0 } };
	for ( auto& c : cases ) {
		e->properties.putI( "plotTransformedObservables", c.mode );
		EXPECT_EQ( e->observablePlotted( c.slot ), c.plotted ) << c.mode << " " << c.slot;
	}
	e->properties.putI( "obs2-plot", 0 );
	EXPECT_EQ( e->observablePlotted( 2 ), 0 );
}

// Amplitudes made from known weights of two simulated observables; the
// measured amplitudes are the stored ones times the singular value 2.
TEST_F( Transformed, CoefficientsAreRecoveredAndWritten ) {
	observe( { "A", "B" } );
	// B[j][i] is the weight of observable i in amplitude j; a(t) and b(t) are A and B of a decay A
	// -> B at rate 2.
	const double B[2][2] = { { 0.7, -0.2 }, { 0.3, 1.1 } };
	std::vector<std::vector<double>> u( 2 );
	auto a = []( double t ) { return exp( -2 * t ); };
	auto b = []( double t ) { return 1 - exp( -2 * t ); };
	for ( int k = 0; k < 10; k++ ) {
		double t = 0.1 * k;
		for ( int j = 0; j < 2; j++ )
			u[j].push_back( ( B[j][0] * a( t ) + B[j][1] * b( t ) ) / 2.0 );
	}
	amplitudes( u, 2.0 );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	sim.s.allocParameterInfo( nullptr );
	ASSERT_EQ( e->measuredCreateFromMixstepDataRefs( &projectData, 1 ), 1 );
	// Columns 0 and 1 hold a(t) and b(t) exactly and the rest are zero; the eleven points from 0
	// to 1 cover the ten amplitude times.
	e->traceOC.init( 4, 16, 0, 0 );
	for ( int k = 0; k <= 10; k++ ) {
		double t = 0.1 * k, v[4] = { a( t ), b( t ), 0, 0 };
		e->traceOC.add( t, v );
	}
	ZMat coefs;
	// One row per amplitude and one column per term; since the amplitudes lie exactly in the span
	// of a and b, the weights come back to within 1e-9.
	solveAmplitudeCoefficients( e, coefs );
	ASSERT_EQ( coefs.rows, 2 );
	ASSERT_EQ( coefs.cols, 2 );
	for ( int j = 0; j < 2; j++ )
		for ( int i = 0; i < 2; i++ )
			EXPECT_NEAR( coefs.getD( j, i ), B[j][i], 1e-9 );

	FitData fd;
	// The fit holds only svd_<id>21, so the solved 0.3 goes to its best-fit value, while
	// svd_<id>12 goes to the system parameter.
	fd.addParameter( name( e->id, 2, 1 ).c_str(), 0.0, PI_OBS_CONST, CT_FIXED );
	EXPECT_EQ( updateSVDAmplitudeCoefficients( e, &fd ), 1 );
	EXPECT_NEAR( sim.s.paramGetByName( name( e->id, 1, 2 ).c_str() )->value, -0.2, 1e-9 );
	EXPECT_NEAR( fd.paramByName( name( e->id, 2, 1 ).c_str() )->bestFitValue, 0.3, 1e-9 );
	ZMat back( 2, 2, zmatF64 );
	ASSERT_EQ( getAmplitudeCoefficients( e, back ), 1 );
	EXPECT_NEAR( back.getD( 1, 1 ), 1.1, 1e-9 );
	// A matrix with a term the system has no name for writes nothing.
	ZMat wide( 2, 3, zmatF64 );
	EXPECT_EQ( setAmplitudeCoefficients( e, wide, nullptr ), 0 );
	EXPECT_NEAR( sim.s.paramGetByName( name( e->id, 1, 2 ).c_str() )->value, -0.2, 1e-9 );
}

// B's key names a trace that was deleted: B is a term like any other, both
// where the coefficients are named and where they are solved, so they are
// solved and written.
TEST_F( Transformed, AKeyNamingNoTraceMakesAnOrdinaryTerm ) {
	observe( { "A", "B" } );
	// 999 names no stored trace, so B stays a term; with the experiment id left at 0 the names are
	// svd_011 and svd_012.
	e->properties.putI( "observableSpectraId1", 999 );
	const double B[2] = { 0.7, -0.2 };
	std::vector<std::vector<double>> u( 1 );
	for ( int k = 0; k < 10; k++ ) {
		double t = 0.1 * k;
		u[0].push_back( B[0] * exp( -2 * t ) + B[1] * ( 1 - exp( -2 * t ) ) );
	}
	amplitudes( u, 1.0 );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( expr( 2 ), "(A)*svd_011 + (B)*svd_012" );
	sim.s.allocParameterInfo( nullptr );
	ASSERT_EQ( e->measuredCreateFromMixstepDataRefs( &projectData, 1 ), 1 );
	e->traceOC.init( 3, 16, 0, 0 );
	for ( int k = 0; k <= 10; k++ ) {
		double t = 0.1 * k, v[3] = { exp( -2 * t ), 1 - exp( -2 * t ), 0 };
		e->traceOC.add( t, v );
	}
	// With no fit data the solved weights go to the system parameters alone.
	EXPECT_EQ( updateSVDAmplitudeCoefficients( e, nullptr ), 1 );
	ASSERT_NE( sim.s.paramGetByName( "svd_012" ), nullptr );
	EXPECT_NEAR( sim.s.paramGetByName( "svd_011" )->value, 0.7, 1e-9 );
	EXPECT_NEAR( sim.s.paramGetByName( "svd_012" )->value, -0.2, 1e-9 );
}

// B has a known spectrum, 0.5 V1 + 2 V2 in the basis: the rebuilt SVD
// amplitudes lose B's share, u_j - c_j B(t).
TEST_F( Transformed, KnownSpeciesShareIsTakenOutOfTheAmplitudes ) {
	observe( { "A", "B" } );
	ZTLVec<KineticTrace*> basis;
	// V1 = (1, 0, 1, 0) and V2 = (0, 1, 0, -1) at 400 to 430 nm; the known spectrum (0.5, 2, 0.5,
	// -2) is 0.5 V1 + 2 V2.
	basis.add( line( { 1, 0, 1, 0 } ) );
	basis.add( line( { 0, 1, 0, -1 } ) );
	TraceCollection* vt = projectData.addAsCollection( basis );
	e->properties.putI( "observableSpectraId1", projectData.add( line( { 0.5, 2, 0.5, -2 } ) ) );
	std::vector<std::vector<double>> u = { {}, {} };
	for ( int k = 0; k < 10; k++ )
		u[0].push_back( 1.0 + k ), u[1].push_back( 0.5 * k );
	amplitudes( u, 1.0 );
	// The amplitudes now point at this basis instead of the fixture's 77.
	amps->properties.putI( "idVt", vt->properties.getI( "id" ) );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( expr( 2 ).find( "(A)*svd_" ), 0u );
	EXPECT_EQ( expr( 2 ).find( "(B)" ), std::string::npos );
	e->traceOC.init( 4, 16, 0, 0 );
	for ( int k = 0; k <= 10; k++ ) {
		double t = 0.1 * k, v[4] = { 1 - t, 3 * t, 0, 0 };
		e->traceOC.add( t, v );
	}
	// Each coefficient is the dot product of the known spectrum with the basis spectrum over that
	// spectrum's squared norm: (0.5 + 0.5) / 2 = 0.5 on V1 and (2 + 2) / 2 = 2 on V2.
	ASSERT_EQ( e->solveKnownSpectraCoefficientsCp(), 1 );
	ASSERT_NE( e->knownSpectraCoefs, nullptr );
	EXPECT_NEAR( e->knownSpectraCoefs->getD( 0, 0 ), 0.5, 1e-12 );
	EXPECT_NEAR( e->knownSpectraCoefs->getD( 1, 0 ), 2.0, 1e-12 );
	ASSERT_EQ( e->measuredCreateFromMixstepDataRefs( &projectData, 1 ), 1 );
	ZTLVec<KineticTrace*> S;
	// At k = 2 (t = 0.2, so B = 0.6) the first amplitude is 3 - 0.5 * 0.6 = 2.7 and the second is
	// 1 - 2 * 0.6 = -0.2.
	ASSERT_EQ( e->getSVDAmplitudes( S ), 2 );
	for ( int k = 0; k < 10; k++ ) {
		double t = 0.1 * k, b = 3 * t;
		EXPECT_NEAR( S.items[0]->data[k], u[0][k] - 0.5 * b, 1e-9 ) << k;
		EXPECT_NEAR( S.items[1]->data[k], u[1][k] - 2.0 * b, 1e-9 ) << k;
	}
	// Without known spectra the matrix goes.
	e->properties.putS( "observableSpectraId1", nullptr );
	EXPECT_EQ( e->solveKnownSpectraCoefficientsCp(), 0 );
	EXPECT_EQ( e->knownSpectraCoefs, nullptr );
}

// A hidden amplitude makes no observable: the second observable holds the
// third amplitude and takes the known species' share along the third basis
// spectrum. The known spectrum is 0.5 V1 + 2 V2 + 3 V3 (orthogonal basis).
TEST_F( Transformed, KnownShareFollowsTheObservablesOwnAmplitude ) {
	observe( { "A", "B" } );
	ZTLVec<KineticTrace*> basis;
	basis.add( line( { 1, 0, 1, 0 } ) );
	basis.add( line( { 0, 1, 0, -1 } ) );
	basis.add( line( { 1, 0, -1, 0 } ) );
	TraceCollection* vt = projectData.addAsCollection( basis );
	// (3.5, 2, -2.5, -2) = 0.5 V1 + 2 V2 + 3 V3, and the V3 coefficient is (3.5 + 2.5) / 2 = 3.
	e->properties.putI( "observableSpectraId1", projectData.add( line( { 3.5, 2, -2.5, -2 } ) ) );
	std::vector<std::vector<double>> u = { {}, {}, {} };
	for ( int k = 0; k < 10; k++ )
		u[0].push_back( 1.0 + k ), u[1].push_back( 0.5 * k ), u[2].push_back( 2.0 - 0.1 * k );
	amplitudes( u, 1.0, { 1, 0, 1 } );
	amps->properties.putI( "idVt", vt->properties.getI( "id" ) );
	testing::internal::CaptureStdout();
	e->createTransformedObservables( *amps, projectData );
	testing::internal::GetCapturedStdout();
	ASSERT_EQ( e->observablesTransformedCount( nullptr, nullptr ), 2 );
	e->traceOC.init( 4, 16, 0, 0 );
	for ( int k = 0; k <= 10; k++ ) {
		double t = 0.1 * k, v[4] = { 1 - t, 3 * t, 0, 0 };
		e->traceOC.add( t, v );
	}
	ASSERT_EQ( e->solveKnownSpectraCoefficientsCp(), 1 );
	// One row per transformed observable: row 1 follows the third amplitude, so it holds the share
	// along V3 (3), not along V2 (2).
	ASSERT_EQ( e->knownSpectraCoefs->rows, 2 );
	EXPECT_NEAR( e->knownSpectraCoefs->getD( 0, 0 ), 0.5, 1e-12 );
	EXPECT_NEAR( e->knownSpectraCoefs->getD( 1, 0 ), 3.0, 1e-12 );
	ASSERT_EQ( e->measuredCreateFromMixstepDataRefs( &projectData, 1 ), 1 );
	ZTLVec<KineticTrace*> S;
	ASSERT_EQ( e->getSVDAmplitudes( S ), 2 );
	for ( int k = 0; k < 10; k++ ) {
		double b = 3 * 0.1 * k;
		EXPECT_NEAR( S.items[0]->data[k], u[0][k] - 0.5 * b, 1e-9 ) << k;
		// At k = 1 the third amplitude 1.9 loses 3 * 0.3, which leaves 1.0.
		EXPECT_NEAR( S.items[1]->data[k], u[2][k] - 3.0 * b, 1e-9 ) << k;
	}
}

TEST_F( Transformed, KnownSpectrumReferencesGoByTraceId ) {
	observe( { "A", "B", "C" } );
	e->properties.putI( "observableSpectraId0", 8 );
	e->properties.putI( "observableSpectraId1", 9 );
	e->properties.putI( "observableSpectraId2", 8 );
	// Slots 0 and 2 name trace 8 and both references go, slot 1's 9 stays, and a second call finds
	// nothing to remove.
	EXPECT_EQ( e->observableSpectraRemoveRefsById( 8 ), 2 );
	EXPECT_FALSE( e->properties.has( "observableSpectraId0" ) );
	EXPECT_EQ( e->properties.getI( "observableSpectraId1" ), 9 );
	EXPECT_EQ( e->observableSpectraRemoveRefsById( 8 ), 0 );
}

TEST_F( Transformed, SystemFormSkipsSlavesAndPlainExperiments ) {
	observe( { "A" } );
	// No experiment has amplitudes: nothing is solved and nothing simulated
	// (the system is not even compiled).
	EXPECT_EQ( updateSVDAmplitudeCoefficients( &sim.s, nullptr ), 0 );
	// The experiment now has amplitudes but is a member of experiment 5's series, so it is skipped
	// and nothing is solved.
	e->properties.putI( "amplitudesSVD", 1 );
	e->slaveToExperimentId = 5;
	EXPECT_EQ( updateSVDAmplitudeCoefficients( &sim.s, nullptr ), 0 );
}

TEST_F( Transformed, ExtinctionCoefficientsAddedAndRemoved ) {
	observe( { "A", "B", "A + 2*B" } );
	// Known spectra of A and B: lines over 400 .. 600 nm.
	auto spectrum = []( double slope ) {
		KineticTrace* kt = new KineticTrace( 1, 8 );
		for ( int w = 400; w <= 600; w += 50 ) {
			// The values rise from 0 at 400 nm, so at 500 nm slope 0.01 gives 1 and slope 0.02
			// gives 2.
			double v = slope * ( w - 400 );
			kt->add( w, &v );
		}
		return projectData.add( kt );
	};
	e->properties.putI( "observableSpectraId0", spectrum( 0.01 ) );
	e->properties.putI( "observableSpectraId1", spectrum( 0.02 ) );
	e->measured.setCount( 3 );
	e->ownsMeasured = 1;
	e->measured.items[2] = new KineticTrace( 1, 4 );
	EXPECT_EQ( e->addExtinctionCoefsToObsExpr( 2, 0 ), 0 ); // no wavelength yet
	// The coefficients are read at the wavelength of the slot's measured trace.
	e->measured.items[2]->properties.putD( "wavelength", 500 );
	// With the last argument 1 the call only reports whether it could add the coefficients.
	EXPECT_EQ( e->addExtinctionCoefsToObsExpr( 2, 1 ), 1 );
	EXPECT_EQ( expr( 2 ), "A + 2*B" ); // a test changes nothing
	ASSERT_EQ( e->addExtinctionCoefsToObsExpr( 2, 0 ), 1 );
	// Each species gets its own "<species>_ec" factor, and that parameter is set to the species'
	// spectrum at 500 nm.
	EXPECT_EQ( expr( 2 ), "A*A_ec + 2*B*B_ec" );
	EXPECT_NEAR( sim.s.paramGetByName( "A_ec" )->value, 1.0, 1e-12 );
	EXPECT_NEAR( sim.s.paramGetByName( "B_ec" )->value, 2.0, 1e-12 );
	EXPECT_EQ( e->clearExtinctionCoefsFromObsExpr( 2, 1 ), 1 );
	EXPECT_EQ( expr( 2 ), "A*A_ec + 2*B*B_ec" );
	EXPECT_EQ( e->clearExtinctionCoefsFromObsExpr( 2, 0 ), 1 );
	EXPECT_EQ( expr( 2 ), "A + 2*B" );
	EXPECT_EQ( e->clearExtinctionCoefsFromObsExpr( 2, 0 ), 0 );
	// A species without a known spectrum leaves the expression alone.
	e->observableInstructions.set( 2, strdup( "A + C" ) );
	// C has no known spectrum, so the whole expression is left alone, A included.
	EXPECT_EQ( e->addExtinctionCoefsToObsExpr( 2, 0 ), 0 );
	EXPECT_EQ( expr( 2 ), "A + C" );
}

TEST_F( Transformed, ExtinctionCoefficientScaledToAReferenceConcentration ) {
	observe( { "A" } );
	KineticTrace* kt = new KineticTrace( 1, 4 );
	double v0 = 2.0, v1 = 4.0;
	kt->add( 400, &v0 );
	kt->add( 500, &v1 );
	kt->properties.putD( "referenceConcentration", 0.5 );
	e->properties.putI( "observableSpectraId0", projectData.add( kt ) );
	double ec = 0;
	int id = -1, fromTransformed = -1;
	ASSERT_EQ( sim.s.getExtinctionCoefficientForSpecies( "A", 500, 0.5, ec, &id, &fromTransformed ), 1 );
	EXPECT_EQ( ec, 4.0 ); // the reference concentration itself: unscaled
	EXPECT_EQ( id, e->id );
	EXPECT_EQ( fromTransformed, 0 );
	// The value scales as concentration over the reference concentration: 4 * 1.0 / 0.5 = 8.
	ASSERT_EQ( sim.s.getExtinctionCoefficientForSpecies( "A", 500, 1.0, ec, nullptr, nullptr ), 1 );
	EXPECT_EQ( ec, 8.0 );
	EXPECT_EQ( sim.s.getExtinctionCoefficientForSpecies( "B", 500, 0, ec, nullptr, nullptr ), 0 );
}

} // namespace
