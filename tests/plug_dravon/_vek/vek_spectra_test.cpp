// Tests of composite spectra and the decomposition of spectra matrices.
//
// Decomposition cases are built as U diag(s) V^T from random orthogonal
// factors with chosen singular values, so the expected values, component
// counts and reconstructions are known before the code runs; both
// orientations (more times than wavelengths and fewer) are covered. Composite
// and difference spectra are checked against sums worked out by hand.
#include "_vek.h"
#include "mixturespectra.h"
#include "testtraces.h"
#include "vek_spectra.h"
#include "vek_vars.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Restores the spectra tuning variables after a case.
struct SpectraVars : ::testing::Test {
	int diffEnding = Vek_spectraDiffEnding, maxComponents = Vek_spectraMaxComponents;
	double cutoff = Vek_spectraSingularValCutoff;
	void TearDown() override {
		Vek_spectraDiffEnding = diffEnding;
		Vek_spectraMaxComponents = maxComponents;
		Vek_spectraSingularValCutoff = cutoff;
	}
};

Eigen::MatrixXd randomOrthonormal( int rows, int cols, unsigned seed ) {
	std::mt19937 gen( seed );
	std::normal_distribution<double> nd;
	Eigen::MatrixXd g( rows, cols );
	for ( int i = 0; i < rows; i++ )
		for ( int j = 0; j < cols; j++ )
			g( i, j ) = nd( gen );
	Eigen::HouseholderQR<Eigen::MatrixXd> qr( g );
	return qr.householderQ() * Eigen::MatrixXd::Identity( rows, cols );
}

// rows x cols matrix with the given singular values (padded with zeros).
ZMat withSingularValues( int rows, int cols, std::vector<double> s, unsigned seed ) {
	int m = std::min( rows, cols );
	s.resize( m, 0.0 );
	Eigen::MatrixXd U = randomOrthonormal( rows, m, seed ), V = randomOrthonormal( cols, m, seed + 1 );
	Eigen::MatrixXd A = U * Eigen::Map<Eigen::VectorXd>( s.data(), m ).asDiagonal() * V.transpose();
	ZMat z( rows, cols, zmatF64 );
	for ( int i = 0; i < rows; i++ )
		for ( int j = 0; j < cols; j++ )
			z.getD( i, j ) = A( i, j );
	return z;
}

std::vector<double> axis( int n, double from, double step ) {
	std::vector<double> v( n );
	for ( int i = 0; i < n; i++ )
		v[i] = from + i * step;
	return v;
}

double traceValue( KineticTrace* kt, int row, int entry ) {
	return kt->data[(size_t)entry * kt->rows + row];
}

struct Shape {
	int rows, cols;
};

class Decomposition : public SpectraVars, public ::testing::WithParamInterface<Shape> {};

TEST_P( Decomposition, GivesBackTheSingularValuesFactorsAndReconstruction ) {
	const Shape sh = GetParam();
	std::vector<double> s = { 9, 4, 2, 0.5, 0.02, 0.005, 0.001 };
	ZMat A = withSingularValues( sh.rows, sh.cols, s, 7 );
	std::vector<double> t = axis( sh.rows, 0.0, 0.1 ), w = axis( sh.cols, 400.0, 2.0 );
	Vek_spectraSingularValCutoff = 0.01;
	Vek_spectraMaxComponents = 20;
	KineticTrace *U = nullptr, *Vt = nullptr, *R = nullptr;
	ZMat* W = nullptr;
	::testing::internal::CaptureStdout();
	int k = decompSpectra( A, t.data(), w.data(), &U, &W, &Vt, &R );
	std::string out = ::testing::internal::GetCapturedStdout();
	// 9, 4, 2, 0.5 and 0.02 are above 0.01 times the matrix's largest
	// magnitude (0.68 to 1.7 for these shapes), 0.005 below.
	ASSERT_EQ( k, 5 );
	int m = std::min( sh.rows, sh.cols );
	ASSERT_EQ( W->rows, m );
	ASSERT_EQ( W->cols, 1 );
	for ( int i = 0; i < m; i++ )
		EXPECT_NEAR( W->getD( i, 0 ), i < (int)s.size() ? s[i] : 0.0, 1e-12 ) << i;
	// Six lines: the five kept and the first below the cut-off.
	EXPECT_EQ( std::count( out.begin(), out.end(), '\n' ), 6 );
	EXPECT_NE( out.find( "Singular Value 0 = 9\n" ), std::string::npos );
	EXPECT_NE( out.find( "Singular Value 5 = 0.005\n" ), std::string::npos );

	// Amplitudes over the times and basis spectra over the wavelengths,
	// orthonormal, and their product with the values gives A back.
	ASSERT_EQ( U->rows, 5 );
	ASSERT_EQ( U->cols, sh.rows );
	ASSERT_EQ( Vt->rows, 5 );
	ASSERT_EQ( Vt->cols, sh.cols );
	EXPECT_EQ( U->time[sh.rows - 1], t[sh.rows - 1] );
	EXPECT_EQ( Vt->time[sh.cols - 1], w[sh.cols - 1] );
	EXPECT_EQ( Vt->properties.getI( "vsWavelength" ), 1 );
	for ( int a = 0; a < 5; a++ )
		for ( int b = 0; b < 5; b++ ) {
			double du = 0, dv = 0;
			for ( int i = 0; i < sh.rows; i++ )
				du += traceValue( U, a, i ) * traceValue( U, b, i );
			for ( int j = 0; j < sh.cols; j++ )
				dv += traceValue( Vt, a, j ) * traceValue( Vt, b, j );
			EXPECT_NEAR( du, a == b, 1e-12 );
			EXPECT_NEAR( dv, a == b, 1e-12 );
		}
	double maxErrK = 0, maxErrAll = 0;
	for ( int i = 0; i < sh.rows; i++ )
		for ( int j = 0; j < sh.cols; j++ ) {
			double v = 0;
			for ( int c = 0; c < 5; c++ )
				v += traceValue( U, c, i ) * W->getD( c, 0 ) * traceValue( Vt, c, j );
			maxErrK = std::max( maxErrK, fabs( v - A.getD( i, j ) ) );
			maxErrAll = std::max( maxErrAll, fabs( traceValue( R, i, j ) - A.getD( i, j ) ) );
		}
	// The rank-5 part misses only the last two values (0.005 and 0.001).
	EXPECT_LT( maxErrK, 0.006 );
	EXPECT_LT( maxErrAll, 1e-12 );
	ASSERT_EQ( R->rows, sh.rows );
	ASSERT_EQ( R->cols, sh.cols );
	EXPECT_EQ( R->rowCoords[sh.rows - 1], t[sh.rows - 1] );
	EXPECT_EQ( R->time[0], w[0] );
	delete U;
	delete Vt;
	delete R;
	delete W;
}

INSTANTIATE_TEST_SUITE_P( BothOrientations, Decomposition,
                          ::testing::Values( Shape{ 60, 25 }, Shape{ 25, 60 }, Shape{ 300, 20 },
                                             Shape{ 20, 300 } ) );

TEST_F( SpectraVars, TransposeSwapsAmplitudesAndBasis ) {
	ZMat A = withSingularValues( 30, 12, { 3, 1 }, 11 ), At;
	zmatTranspose( A, At );
	std::vector<double> t = axis( 30, 0, 1 ), w = axis( 12, 500, 1 );
	KineticTrace *U1, *V1, *U2, *V2;
	ZMat *W1, *W2;
	::testing::internal::CaptureStdout();
	ASSERT_EQ( decompSpectra( A, t.data(), w.data(), &U1, &W1, &V1, nullptr ), 2 );
	ASSERT_EQ( decompSpectra( At, w.data(), t.data(), &U2, &W2, &V2, nullptr ), 2 );
	::testing::internal::GetCapturedStdout();
	for ( int c = 0; c < 2; c++ ) {
		// Same vectors up to a common sign.
		double sgnU = traceValue( U1, c, 0 ) * traceValue( V2, c, 0 ) > 0 ? 1 : -1;
		for ( int i = 0; i < 30; i++ )
			EXPECT_NEAR( traceValue( U1, c, i ), sgnU * traceValue( V2, c, i ), 1e-12 );
		double sgnV = traceValue( V1, c, 0 ) * traceValue( U2, c, 0 ) > 0 ? 1 : -1;
		for ( int j = 0; j < 12; j++ )
			EXPECT_NEAR( traceValue( V1, c, j ), sgnV * traceValue( U2, c, j ), 1e-12 );
	}
	delete U1, delete V1, delete U2, delete V2, delete W1, delete W2;
}

TEST_F( SpectraVars, RankTwoKeepsTwoAndPrintsThree ) {
	ZMat A = withSingularValues( 10, 400, { 5, 0.3, 1e-14 }, 3 );
	std::vector<double> t = axis( 10, 0, 1 ), w = axis( 400, 300, 1 );
	ZMat* W = nullptr;
	::testing::internal::CaptureStdout();
	EXPECT_EQ( decompSpectra( A, t.data(), w.data(), nullptr, &W, nullptr, nullptr ), 2 );
	std::string out = ::testing::internal::GetCapturedStdout();
	EXPECT_EQ( std::count( out.begin(), out.end(), '\n' ), 3 );
	EXPECT_EQ( W->rows, 10 );
	delete W;
}

// The same spectra in any unit of signal keep the components the mixture
// holds, with the stored cut-off: absorbance changes of 1e-9 or 1e-5 as well
// as counts of 1e3 or 1e6; a weak third species (a fiftieth of the first, ten
// times the noise) counts at every scale, and the noise never does.
TEST_F( SpectraVars, TheCountKeptIsTheSameInAnyUnitOfSignal ) {
	struct Case {
		double scale, weak;
	};
	const Case cases[] = { { 1e-9, 0 }, { 1e-5, 0 },    { 1, 0 },    { 1e3, 0 },
	                       { 1e6, 0 },  { 1e-5, 0.02 }, { 1, 0.02 }, { 1e3, 0.02 } };
	Vek_spectraSingularValCutoff = 0.01;
	Vek_spectraMaxComponents = 5;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << "scale " << c.scale << " weak " << c.weak );
		MixtureSpectra m = mixtureSpectra( c.scale, c.weak );
		KineticTrace *U = nullptr, *Vt = nullptr;
		ZMat* W = nullptr;
		::testing::internal::CaptureStdout();
		int k = decompSpectra( m.data, m.times.data(), m.waves.data(), &U, &W, &Vt, nullptr );
		std::string out = ::testing::internal::GetCapturedStdout();
		EXPECT_EQ( k, m.species );
		// The kept values and the first below the cut-off are printed.
		EXPECT_EQ( std::count( out.begin(), out.end(), '\n' ), m.species + 1 );
		ASSERT_TRUE( U && Vt && W );
		EXPECT_EQ( U->rows, m.species );
		EXPECT_EQ( Vt->rows, m.species );
		EXPECT_EQ( W->rows, 26 ); // all of them, whatever was kept
		delete U;
		delete Vt;
		delete W;
	}
}

// No component: a matrix of zeros, and a cut-off above every singular value
// relative to the data, at any scale.
TEST_F( SpectraVars, NothingKeptBelowTheCutOffOrFromZeros ) {
	ZMat zeros( 6, 4, zmatF64 );
	std::vector<double> t = axis( 6, 0, 1 ), w = axis( 4, 400, 10 );
	Vek_spectraSingularValCutoff = -1; // even a cut-off that takes everything
	ZMat* W = nullptr;
	::testing::internal::CaptureStdout();
	EXPECT_EQ( decompSpectra( zeros, t.data(), w.data(), nullptr, &W, nullptr, nullptr ), 0 );
	::testing::internal::GetCapturedStdout();
	delete W;
	// The largest singular value of the mixture is 8.2 times its largest
	// magnitude: a cut-off of 10 keeps nothing, one of 5 keeps the first.
	for ( double scale : { 1e-5, 1.0, 1e3 } ) {
		MixtureSpectra m = mixtureSpectra( scale );
		for ( double cut : { 10.0, 5.0 } ) {
			Vek_spectraSingularValCutoff = cut;
			::testing::internal::CaptureStdout();
			int k = decompSpectra( m.data, m.times.data(), m.waves.data(), nullptr, &W, nullptr, nullptr );
			::testing::internal::GetCapturedStdout();
			EXPECT_EQ( k, cut == 10.0 ? 0 : 1 ) << scale << " " << cut;
			delete W;
		}
	}
}

TEST_F( SpectraVars, MaximumComponentsLimitsTheCountAndTheLines ) {
	ZMat A = withSingularValues( 40, 30, { 5, 4, 3, 2 }, 5 );
	std::vector<double> t = axis( 40, 0, 1 ), w = axis( 30, 300, 1 );
	Vek_spectraMaxComponents = 1;
	KineticTrace* U = nullptr;
	ZMat* W = nullptr;
	::testing::internal::CaptureStdout();
	EXPECT_EQ( decompSpectra( A, t.data(), w.data(), &U, &W, nullptr, nullptr ), 1 );
	std::string out = ::testing::internal::GetCapturedStdout();
	EXPECT_EQ( out, "Singular Value 0 = 5\n" );
	EXPECT_EQ( U->rows, 1 );
	delete U;
	delete W;
}

TEST_F( SpectraVars, AMatrixThatCannotBeDecomposedGivesNothing ) {
	ZMat A( 3, 3, zmatF64 ), empty;
	A.getD( 1, 1 ) = NAN;
	double ax[3] = { 0, 1, 2 };
	ZMat* W = nullptr;
	EXPECT_EQ( decompSpectra( A, ax, ax, nullptr, &W, nullptr, nullptr ), -1 );
	EXPECT_EQ( decompSpectra( empty, ax, ax, nullptr, &W, nullptr, nullptr ), -1 );
	EXPECT_EQ( W, nullptr );
}

TEST_F( SpectraVars, CompositeIsAmplitudesTimesSpectra ) {
	// Two species, constant amplitudes 2 and 3 (linear in time for the second).
	KineticTrace amps( 2, 8 );
	double p0[2] = { 2, 0 }, p1[2] = { 2, 4 };
	amps.add( 0.0, p0 );
	amps.add( 2.0, p1 );
	KineticTrace* s1 = oneRow( { 400, 410, 420 }, { 1, 0, 0.5 } );
	KineticTrace* s2 = oneRow( { 400, 410, 420 }, { 0, 1, 1 } );
	ZTLVec<KineticTrace*> spectra;
	spectra.add( s1 );
	spectra.add( s2 );
	double times[3] = { 0.0, 1.0, 2.0 };
	ZMat* M = compositeSpectra( amps, spectra, 0, times, 3 );
	ASSERT_NE( M, nullptr );
	// Second amplitude at t = 1 is 2 (midway).
	double expect[3][3] = { { 2, 0, 1 }, { 2, 2, 3 }, { 2, 4, 5 } };
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_NEAR( M->getD( r, c ), expect[r][c], 1e-12 ) << r << "," << c;
	delete M;

	Vek_spectraDiffEnding = 1;
	M = compositeSpectra( amps, spectra, 1, times, 3 );
	double diffLast[3][3] = { { 0, -4, -4 }, { 0, -2, -2 }, { 0, 0, 0 } };
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_NEAR( M->getD( r, c ), diffLast[r][c], 1e-12 );
	delete M;
	Vek_spectraDiffEnding = 0;
	M = compositeSpectra( amps, spectra, 1, times, 3 );
	double diffFirst[3][3] = { { 0, 0, 0 }, { 0, 2, 2 }, { 0, 4, 4 } };
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_NEAR( M->getD( r, c ), diffFirst[r][c], 1e-12 );
	delete M;

	// Two amplitude rows and one spectrum: refused.
	spectra.setCount( 1 );
	EXPECT_EQ( compositeSpectra( amps, spectra, 0, times, 3 ), nullptr );
	delete s1;
	delete s2;
}

TEST_F( SpectraVars, SpectraMatrixBecomesATraceOverWavelengths ) {
	ZMat m( 2, 3, zmatF64 );
	for ( int r = 0; r < 2; r++ )
		for ( int c = 0; c < 3; c++ )
			m.getD( r, c ) = 10 * r + c;
	double t[2] = { 0.5, 1.5 }, w[3] = { 400, 450, 500 };
	KineticTrace* kt = zmatSpectraToKineticTrace( m, t, w );
	EXPECT_EQ( kt->rows, 2 );
	EXPECT_EQ( kt->cols, 3 );
	EXPECT_EQ( kt->time[2], 500 );
	EXPECT_EQ( traceValue( kt, 1, 2 ), 12 );
	EXPECT_EQ( kt->rowCoords[1], 1.5 );
	delete kt;
}

struct Synthetic : SpectraVars {
	ProjectData pd;
	DravonSystem sys;
	DravonExperiment* e = nullptr;
	void SetUp() override {
		e = static_cast<DravonExperiment*>( sys.newExperiment() );
		e->observableInstructions.add( strdup( "A" ) );
		double one = 1.0;
		e->traceOC.init( 1, 8, 0, 0 );
		e->traceOC.add( 0.0, &one );
		e->traceOC.add( 10.0, &one );
	}
};

TEST_F( Synthetic, OneConstantSpeciesRepeatsItsSpectrum ) {
	KineticTrace* known = oneRow( { 400, 420, 440, 460 }, { 0.1, 0.7, 0.3, 0.2 } );
	e->properties.putI( "observableSpectraId0", pd.add( known ) );
	std::string source;
	KineticTrace *comp = nullptr, *species = nullptr;
	ZMat* M = genCompositeSpectra( pd, *e, 0.0, 9.0, 4, 0.0, 0, source, &comp, &species );
	ASSERT_NE( M, nullptr );
	EXPECT_EQ( source, "User-Assigned Spectra" );
	ASSERT_EQ( M->rows, 4 );
	ASSERT_EQ( M->cols, 4 );
	for ( int r = 0; r < 4; r++ )
		for ( int c = 0; c < 4; c++ )
			EXPECT_NEAR( M->getD( r, c ), known->data[c], 1e-12 );
	EXPECT_EQ( comp->rowCoords[3], 9.0 );
	EXPECT_EQ( comp->time[1], 420.0 );
	EXPECT_EQ( species->rows, 1 );
	EXPECT_EQ( species->properties.getI( "vsWavelength" ), 1 );
	delete M;
	delete comp;
	delete species;
}

// Spectra sharing an uneven grid: each composite value is the spectrum's
// value at the grid's own wavelength, and the composite says so.
TEST_F( Synthetic, ASharedUnevenGridKeepsItsWavelengths ) {
	KineticTrace* known = oneRow( { 400, 410, 430, 460 }, { 0.1, 0.7, 0.3, 0.2 } );
	e->properties.putI( "observableSpectraId0", pd.add( known ) );
	std::string source;
	KineticTrace *comp = nullptr, *species = nullptr;
	ZMat* M = genCompositeSpectra( pd, *e, 0.0, 9.0, 2, 0.0, 0, source, &comp, &species );
	ASSERT_NE( M, nullptr );
	ASSERT_EQ( comp->cols, 4 );
	const double w[4] = { 400, 410, 430, 460 };
	for ( int c = 0; c < 4; c++ ) {
		EXPECT_EQ( comp->time[c], w[c] ) << c;
		EXPECT_EQ( species->time[c], w[c] ) << c;
		EXPECT_NEAR( traceValue( comp, 1, c ), known->data[c], 1e-12 ) << c;
	}
	delete M;
	delete comp;
	delete species;
}

// Two species on grids of their own (0 to 30 and 10 to 40, in steps of 10,
// times a unit u: nm, Hz beyond 1e10; or an axis below 0): the composite runs
// over the range of both, at any unit, each species read on the common grid.
TEST_F( Synthetic, SpectraOnTheirOwnGridsSpanTheirRangeInAnyUnit ) {
	e->observableInstructions.add( strdup( "B" ) );
	const double ones[2] = { 1.0, 1.0 };
	e->traceOC.init( 2, 8, 0, 0 );
	e->traceOC.add( 0.0, ones );
	e->traceOC.add( 10.0, ones );
	for ( double u : { 1.0, 1e12, -1.0 } ) {
		SCOPED_TRACE( u );
		const double o = 400 * u; // the first wavelength
		// (u < 0: an axis running up from -500 to -100.)
		KineticTrace* a = u > 0 ? oneRow( { o, o + 10 * u, o + 20 * u, o + 30 * u }, { 1, 1, 1, 1 } )
		                        : oneRow( { -500, -490, -480, -470 }, { 1, 1, 1, 1 } );
		KineticTrace* b = u > 0 ? oneRow( { o + 10 * u, o + 20 * u, o + 30 * u, o + 40 * u }, { 2, 2, 2, 2 } )
		                        : oneRow( { -490, -480, -470, -100 }, { 2, 2, 2, 2 } );
		e->properties.putI( "observableSpectraId0", pd.add( a ) );
		e->properties.putI( "observableSpectraId1", pd.add( b ) );
		std::string source;
		KineticTrace* comp = nullptr;
		ZMat* M = genCompositeSpectra( pd, *e, 0.0, 9.0, 2, 0.0, 0, source, &comp, nullptr );
		ASSERT_NE( M, nullptr );
		ASSERT_EQ( 4, comp->cols );
		const double first = u < 0 ? -500 : o, last = u < 0 ? -100 : o + 40 * u;
		EXPECT_DOUBLE_EQ( first, comp->time[0] );
		EXPECT_NEAR( last, comp->time[3], 1e-12 * fabs( last ) );
		delete M;
		delete comp;
	}
}

TEST_F( Synthetic, TemplatesWhenNothingIsAssignedAndRefusals ) {
	std::string source;
	ZMat* M = genCompositeSpectra( pd, *e, 0.0, 1.0, 2, 0.0, 0, source, nullptr, nullptr );
	ASSERT_NE( M, nullptr );
	EXPECT_EQ( source, "Program Defaults" );
	EXPECT_EQ( M->cols, 351 );
	EXPECT_EQ( M->getD( 1, 50 ), 1.0 ); // the first template peaks at 400 nm
	delete M;
	source.clear();
	EXPECT_EQ( genCompositeSpectra( pd, *e, 0.0, 1.0, 1, 0.0, 0, source, nullptr, nullptr ), nullptr );
	// A single assigned wavelength.
	e->properties.putI( "observableSpectraId0", pd.add( oneRow( { 500 }, { 1 } ) ) );
	source.clear();
	EXPECT_EQ( genCompositeSpectra( pd, *e, 0.0, 1.0, 3, 0.0, 0, source, nullptr, nullptr ), nullptr );
}

TEST( PrintMat, WritesRowsOfTabbedValues ) {
	double v[4] = { 1, 2.5, -3, 4e-7 };
	char path[] = "/tmp/vek_printmat_XXXXXX";
	int fd = mkstemp( path );
	ASSERT_GE( fd, 0 );
	close( fd );
	ASSERT_EQ( printMat( path, v, 2, 2 ), 1 );
	FILE* f = fopen( path, "r" );
	char buf[128] = {};
	size_t n = fread( buf, 1, sizeof buf - 1, f );
	fclose( f );
	unlink( path );
	EXPECT_EQ( std::string( buf, n ), "1\t2.5\t\n-3\t4e-07\t\n" );
}

} // namespace
