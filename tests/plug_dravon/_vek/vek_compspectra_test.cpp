// Tests of the component spectra: synthetic data C S with known S give S
// back (free), the non-negative solve is 0 where the free one goes negative,
// joint and per-experiment solutions (the joint one against the stacked
// system solved independently here), the joint check's messages, an
// assigned spectrum kept in its row, the residual layout and offsets, and
// the spectral residual through the model residual of a fit.
#include "_vek.h"
#include "modelfit.h"
#include "simsystem.h"
#include "testtraces.h"
#include "vek_compspectra.h"
#include "vek_fit.h"
#include "vek_fitfuncs.h"
#include "vek_threadpool.h"
#include "zmsg.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const int T = 7, W = 6;

double wavelength( int c ) {
	return 400.0 + 10.0 * c;
}

// Amplitudes of three species at time t: decay, intermediate and product,
// with a rate that differs between experiments.
Eigen::Vector3d species( double t, double k ) {
	return Eigen::Vector3d( exp( -k * t ), k * t * exp( -k * t ), 1 - exp( -k * t ) - k * t * exp( -k * t ) );
}

// A pattern added to the data, different at every element.
Eigen::MatrixXd residualPattern() {
	Eigen::MatrixXd E( T, W );
	for ( int r = 0; r < T; r++ )
		for ( int c = 0; c < W; c++ )
			E( r, c ) = 0.001 * ( r * W + c + 1 );
	return E;
}

Eigen::MatrixXd truth() {
	Eigen::MatrixXd S( 3, W );
	S << 1.0, 0.8, 0.5, 0.2, 0.1, 0.0, //
	    0.1, 0.4, 0.9, 0.6, 0.3, 0.2,  //
	    0.0, 0.1, 0.2, 0.5, 0.9, 1.0;
	return S;
}

struct Spectral : ::testing::Test {
	SimSystemT<DravonSystem> sim;

	void SetUp() override {
		projectData.clear();
		globalFit.properties.clear();
		globalFit.properties.putI( "fitSpectraTotal3D", 1 );
		ASSERT_EQ( sim.build( "A = B\nB = C", 3 ), 1 );
	}
	void TearDown() override {
		projectData.clear();
		globalFit.properties.clear();
	}
	DravonExperiment* exp( int i ) { return static_cast<DravonExperiment*>( sim.s.experiments.items[i] ); }

	Eigen::MatrixXd C( double k ) {
		Eigen::MatrixXd c( T, 3 );
		for ( int r = 0; r < T; r++ )
			c.row( r ) = species( 0.5 * r, k ).transpose();
		return c;
	}
	// Observables, simulated amplitudes (rate k) and spectral data D.
	void setUpExperiment( int i, std::vector<const char*> names, double k, const Eigen::MatrixXd& D,
	                      double wavelengthShift = 0.0 ) {
		DravonExperiment* e = exp( i );
		for ( size_t j = 0; j < names.size(); j++ ) {
			e->observableInstructions.add( strdup( names[j] ) );
			e->properties.putI( ZTmpStr( "obs%d-plot", (int)j ), 1 );
		}
		e->traceOC.init( (int)names.size(), T, 0, 0 );
		for ( int r = 0; r < T; r++ ) {
			Eigen::Vector3d a = species( 0.5 * r, k );
			double v[8] = {};
			for ( size_t j = 0; j < names.size(); j++ )
				v[j] = a( j % 3 );
			e->traceOC.add( 0.5 * r, v );
		}
		KineticTrace* sp = new KineticTrace;
		sp->init( T, W, 0, 1 );
		sp->cols = W;
		for ( int c = 0; c < W; c++ ) {
			sp->time[c] = wavelength( c ) + wavelengthShift;
			for ( int r = 0; r < T; r++ )
				sp->data[(size_t)c * T + r] = D( r, c );
		}
		for ( int r = 0; r < T; r++ )
			sp->rowCoords[r] = 0.5 * r;
		e->properties.putI( "spectralData", projectData.add( sp ) );
		e->properties.putI( "nDataPointsToFit", T * W );
	}
	// A repository spectrum over the given wavelengths.
	int addSpectrum( const std::vector<double>& w, const std::vector<double>& v ) {
		return projectData.add( oneRow( w, v ) );
	}
	// Row j of the truth as a repository spectrum over the data's wavelengths.
	int addTruthSpectrum( int j ) {
		std::vector<double> w, s;
		for ( int c = 0; c < W; c++ )
			w.push_back( wavelength( c ) ), s.push_back( truth()( j, c ) );
		return addSpectrum( w, s );
	}
	std::vector<KineticExperiment*> solve( int n, int joint, ZTLPVec<ZMat>& out, std::string& err ) {
		ZTLVec<KineticExperiment*> exps;
		std::vector<KineticExperiment*> v;
		for ( int i = 0; i < n; i++ )
			exps.add( sim.s.experiments.items[i] ), v.push_back( sim.s.experiments.items[i] );
		solveForComponentSpectra( exps, joint, out, err, nullptr, nullptr, 1 );
		return v;
	}
};

double maxDiff( ZMat& m, const Eigen::MatrixXd& e ) {
	EXPECT_EQ( m.rows, e.rows() );
	EXPECT_EQ( m.cols, e.cols() );
	double d = 0;
	for ( int r = 0; r < m.rows && r < e.rows(); r++ )
		for ( int c = 0; c < m.cols && c < e.cols(); c++ )
			d = std::max( d, fabs( m.getD( r, c ) - e( r, c ) ) );
	return d;
}

TEST_F( Spectral, FreeSolveGivesTheSpectraBack ) {
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() );
	ZTLPVec<ZMat> out;
	std::string err;
	solve( 1, 1, out, err );
	ASSERT_EQ( out.count, 1 );
	EXPECT_LT( maxDiff( *out.items[0], truth() ), 1e-10 );
	EXPECT_EQ( err, "" );
}

TEST_F( Spectral, NonNegativeSolveIsZeroWhereTheFreeOneGoesNegative ) {
	Eigen::MatrixXd S = truth();
	S( 1, 2 ) = -0.3;
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * S );
	ZTLPVec<ZMat> freeOut, nnOut;
	std::string err;
	solve( 1, 1, freeOut, err );
	EXPECT_NEAR( freeOut.items[0]->getD( 1, 2 ), -0.3, 1e-10 );
	globalFit.properties.putI( "fitSpectraAllowNegativeAbsorbance", 0 );
	solve( 1, 1, nnOut, err );
	ZMat& N = *nnOut.items[0];
	EXPECT_EQ( N.getD( 1, 2 ), 0.0 );
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < W; c++ )
			EXPECT_GE( N.getD( r, c ), 0.0 );
	// Columns the free solve keeps non-negative are the same in both.
	for ( int r = 0; r < 3; r++ )
		EXPECT_NEAR( N.getD( r, 4 ), truth()( r, 4 ), 1e-10 );
}

TEST_F( Spectral, JointAndPerExperimentSolutions ) {
	Eigen::MatrixXd S2 = truth() * 1.5;
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() );
	setUpExperiment( 1, { "A", "B", "C" }, 2.0, C( 2.0 ) * S2 );
	ZTLPVec<ZMat> joint, each;
	std::string err;
	solve( 2, 1, joint, err );
	ASSERT_EQ( joint.count, 1 );
	// The stacked system solved here by Householder QR.
	Eigen::MatrixXd Cs( 2 * T, 3 ), Ds( 2 * T, W );
	Cs << C( 1.0 ), C( 2.0 );
	Ds << C( 1.0 ) * truth(), C( 2.0 ) * S2;
	EXPECT_LT( maxDiff( *joint.items[0], Cs.householderQr().solve( Ds ) ), 1e-10 );
	solve( 2, 0, each, err );
	ASSERT_EQ( each.count, 2 );
	EXPECT_LT( maxDiff( *each.items[0], truth() ), 1e-10 );
	EXPECT_LT( maxDiff( *each.items[1], S2 ), 1e-10 );
}

struct JointCase {
	const char* why;
	std::vector<const char*> second;
	double shift;
	const char* message;
};

class JointCheck : public Spectral, public ::testing::WithParamInterface<JointCase> {};

TEST_P( JointCheck, RejectsWithItsReason ) {
	const JointCase& c = GetParam();
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() );
	Eigen::MatrixXd Ck( T, c.second.size() );
	for ( size_t j = 0; j < c.second.size(); j++ )
		Ck.col( j ) = C( 2.0 ).col( j % 3 );
	Eigen::MatrixXd Sk = Eigen::MatrixXd::Zero( c.second.size(), W );
	Sk.topRows( 3 ) = truth();
	setUpExperiment( 1, c.second, 2.0, Ck * Sk, c.shift );
	ZTLPVec<ZMat> out;
	std::string err;
	solve( 2, 1, out, err );
	EXPECT_EQ( err, c.message );
	EXPECT_EQ( out.count, 2 );
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, JointCheck,
    ::testing::Values( JointCase{ "one more observable",
                                  { "A", "B", "C", "A" },
                                  0.0,
                                  "All experiments must fit the same number of observables." },
                       JointCase{ "other observables",
                                  { "A", "B", "B" },
                                  0.0,
                                  "All experiments must fit the same observables, in the same order." },
                       JointCase{ "other wavelengths",
                                  { "A", "B", "C" },
                                  1.0,
                                  "The observed time-evolved spectra for each experiment must have the same "
                                  "wavelength domain." } ) );

TEST_F( Spectral, AssignedSpectraMustSitOnTheSameObservables ) {
	for ( int i = 0; i < 3; i++ )
		setUpExperiment( i, { "A", "B", "C" }, 1.0 + i, C( 1.0 + i ) * truth() );
	exp( 1 )->properties.putI( "observableSpectraId1", addTruthSpectrum( 1 ) );
	exp( 2 )->properties.putI( "observableSpectraId0", addTruthSpectrum( 0 ) );
	exp( 2 )->properties.putI( "observableSpectraId1", addTruthSpectrum( 1 ) );
	ZTLPVec<ZMat> out;
	std::string err;
	solve( 3, 1, out, err );
	EXPECT_EQ( err, "Which observables have assigned spectra should be consistent across experiments." );
	ASSERT_EQ( out.count, 3 );
	for ( int i = 0; i < 3; i++ )
		EXPECT_LT( maxDiff( *out.items[i], truth() ), 1e-10 ) << i;
}

TEST_F( Spectral, TheFirstExperimentsAssignedSpectraCountToo ) {
	// Only the second of two experiments has an assigned spectrum.
	for ( int i = 0; i < 2; i++ )
		setUpExperiment( i, { "A", "B", "C" }, 1.0 + i, C( 1.0 + i ) * truth() );
	exp( 1 )->properties.putI( "observableSpectraId1", addTruthSpectrum( 1 ) );
	ZTLPVec<ZMat> out;
	std::string err;
	solve( 2, 1, out, err );
	EXPECT_EQ( err, "Which observables have assigned spectra should be consistent across experiments." );
	ASSERT_EQ( out.count, 2 );
	for ( int i = 0; i < 2; i++ )
		EXPECT_LT( maxDiff( *out.items[i], truth() ), 1e-10 ) << i;
}

TEST_F( Spectral, AnAssignedSpectrumKeepsItsRow ) {
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() );
	// The assigned spectrum of B on a grid twice as fine, linear between the
	// data's wavelengths: read at them it is row 1 of the truth.
	std::vector<double> w, v;
	for ( int c = 0; c + 1 < W; c++ )
		for ( int h = 0; h < 2; h++ ) {
			w.push_back( wavelength( c ) + 5.0 * h );
			v.push_back( truth()( 1, c ) + 0.5 * h * ( truth()( 1, c + 1 ) - truth()( 1, c ) ) );
		}
	w.push_back( wavelength( W - 1 ) );
	v.push_back( truth()( 1, W - 1 ) );
	exp( 0 )->properties.putI( "observableSpectraId1", addSpectrum( w, v ) );
	ZTLPVec<ZMat> out;
	std::string err;
	solve( 1, 1, out, err );
	ASSERT_EQ( out.count, 1 );
	ASSERT_EQ( out.items[0]->rows, 3 );
	EXPECT_LT( maxDiff( *out.items[0], truth() ), 1e-9 );
}

TEST_F( Spectral, ResidualsAreDataMinusModelAtEachOffset ) {
	// Experiment 0 takes no part but owns the first 7 entries. Experiment 1
	// has every spectrum assigned, so the model is C S exactly and the
	// residuals are the added pattern E; its block is twice T W long.
	exp( 0 )->properties.putI( "nDataPointsToFit", 7 );
	const Eigen::MatrixXd E = residualPattern();
	setUpExperiment( 1, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() + E );
	exp( 1 )->properties.putI( "nDataPointsToFit", 2 * T * W );
	for ( int j = 0; j < 3; j++ )
		exp( 1 )->properties.putI( ZTmpStr( "observableSpectraId%d", j ), addTruthSpectrum( j ) );
	for ( int sign = 0; sign < 2; sign++ ) {
		std::vector<double> res( 7 + 2 * T * W, 42.0 );
		EXPECT_EQ( solveLinearSystemsForSpectra( &sim.s, res.data(), sign ), 1 );
		for ( int k = 0; k < 7; k++ )
			EXPECT_EQ( res[k], 42.0 );
		EXPECT_EQ( exp( 1 )->fitContext.spectralResiduals, res.data() + 7 );
		for ( int r = 0; r < T; r++ )
			for ( int c = 0; c < W; c++ )
				EXPECT_NEAR( res[7 + r * W + c], ( sign ? 1 : -1 ) * E( r, c ), 1e-12 );
		for ( int k = 7 + T * W; k < 7 + 2 * T * W; k++ )
			EXPECT_EQ( res[k], 0.0 );
	}
	// A block too small for the spectrum is left alone.
	exp( 1 )->properties.putI( "nDataPointsToFit", T * W - 1 );
	std::vector<double> res( 7 + T * W, 42.0 );
	solveLinearSystemsForSpectra( &sim.s, res.data(), 1 );
	EXPECT_EQ( res[7], 42.0 );
}

// The results are appended to what the caller's vector already holds; the
// residuals use the spectra solved in this call. Every spectrum is
// assigned, so the residuals are the added pattern E.
TEST_F( Spectral, ResidualsUseTheSpectraOfThisCall ) {
	const Eigen::MatrixXd E = residualPattern();
	for ( int i = 0; i < 2; i++ ) {
		setUpExperiment( i, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() + E );
		for ( int j = 0; j < 3; j++ )
			exp( i )->properties.putI( ZTmpStr( "observableSpectraId%d", j ), addTruthSpectrum( j ) );
	}
	ZTLVec<KineticExperiment*> exps;
	exps.add( exp( 0 ) );
	exps.add( exp( 1 ) );
	ZTLVec<int> offsets;
	offsets.add( 0 );
	offsets.add( T * W );
	ZTLPVec<ZMat> out;
	out.add( new ZMat( 3, W, zmatF64 ) ); // held from before
	std::string err;
	std::vector<double> res( 2 * T * W, 42.0 );
	ASSERT_EQ( solveForComponentSpectra( exps, 0, out, err, res.data(), &offsets, 1 ), 1 );
	ASSERT_EQ( out.count, 3 );
	for ( int i = 0; i < 2; i++ )
		for ( int r = 0; r < T; r++ )
			for ( int c = 0; c < W; c++ )
				EXPECT_NEAR( res[i * T * W + r * W + c], E( r, c ), 1e-12 ) << i << " " << r << " " << c;
}

TEST_F( Spectral, AnExperimentWithoutAbsorbingObservablesIsSkipped ) {
	setUpExperiment( 0, { "A", "B", "C" }, 1.0, C( 1.0 ) * truth() );
	for ( int j = 0; j < 3; j++ )
		exp( 0 )->properties.putI( ZTmpStr( "obs%d-plot", j ), 0 );
	std::vector<double> res( T * W, 42.0 );
	EXPECT_EQ( solveLinearSystemsForSpectra( &sim.s, res.data(), 1 ), 1 );
	EXPECT_EQ( res[0], 42.0 );
	KineticTrace* a = getAbsorbingObservableAmplitudes( exp( 0 ) );
	EXPECT_EQ( a->rows, 0 );
	delete a;
}

TEST( SpectraMatrices, NonNegativeSolveColumnByColumn ) {
	// Column 0: b against A's only direction gives 0. Column 1: identity rows
	// give the positive part. Column 2: a tall system whose free solution is
	// already non-negative gives that solution.
	ZMat A( 4, 2, zmatF64 ), B( 4, 3, zmatF64 ), X;
	double a[4][2] = { { 1, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } };
	for ( int r = 0; r < 4; r++ )
		for ( int c = 0; c < 2; c++ )
			A.getD( r, c ) = a[r][c];
	for ( int r = 0; r < 4; r++ ) {
		B.getD( r, 0 ) = -( a[r][0] + a[r][1] );      // -A (1, 1)
		B.getD( r, 1 ) = a[r][0] * 2 - a[r][1] * 3;   // A (2, -3)
		B.getD( r, 2 ) = a[r][0] * 0.5 + a[r][1] * 4; // A (0.5, 4)
	}
	nonNegativeLeastSquaresSolve( A, X, B );
	ASSERT_EQ( X.rows, 2 );
	ASSERT_EQ( X.cols, 3 );
	EXPECT_EQ( X.getD( 0, 0 ), 0.0 );
	EXPECT_EQ( X.getD( 1, 0 ), 0.0 );
	EXPECT_EQ( X.getD( 1, 1 ), 0.0 );
	// With x2 = 0 the best x1 is (A_1 . b) / |A_1|^2 with b = (2, -3, -1, 1)
	// and A_1 = (1, 0, 1, 2): (2 - 1 + 2) / 6 = 0.5.
	EXPECT_NEAR( X.getD( 0, 1 ), 0.5, 1e-12 );
	EXPECT_NEAR( X.getD( 0, 2 ), 0.5, 1e-12 );
	EXPECT_NEAR( X.getD( 1, 2 ), 4.0, 1e-12 );
}

TEST( SpectraMatrices, ZeroRowsAndStacking ) {
	ZMat m( 2, 2, zmatF64 );
	m.getD( 1, 1 ) = NAN;
	EXPECT_TRUE( zmatF64IsZeroRow( m, 0 ) );
	EXPECT_FALSE( zmatF64IsZeroRow( m, 1 ) );
	ZMat none( 1, 0, zmatF64 );
	EXPECT_TRUE( zmatF64IsZeroRow( none, 0 ) );
	ZTLVec<ZMat*> v;
	v.add( new ZMat( 1, 2, zmatF64 ) );
	v.add( new ZMat( 2, 3, zmatF64 ) );
	v.items[0]->getD( 0, 1 ) = 5;
	v.items[1]->getD( 1, 2 ) = 7;
	concatMatrices( v );
	ASSERT_EQ( v.count, 1 );
	EXPECT_EQ( v.items[0]->rows, 3 );
	EXPECT_EQ( v.items[0]->cols, 3 );
	EXPECT_EQ( v.items[0]->getD( 0, 1 ), 5 );
	EXPECT_EQ( v.items[0]->getD( 0, 2 ), 0 );
	EXPECT_EQ( v.items[0]->getD( 2, 2 ), 7 );
	delete v.items[0];
}

// Through the model residual: A = B with both rates 0 and A0 = 1 keeps the
// one absorbing observable cc*A constant, so the solved spectrum is the mean
// data spectrum over cc and the residuals are each spectrum's deviation from
// the mean, data minus model, whatever cc is.
TEST( SpectralModelResidual, FillsTheSpectralBlock ) {
	resetFitSettings();
	projectData.clear();
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	ModelFit f;
	ASSERT_EQ( f.build( "A = B", 1 ), 1 );
	f.observe( 0, "cc*A" );
	f.table();
	f.value( "k+1" ).value = 0;
	f.value( "k-1" ).value = 0;
	f.value( "cc" ).value = 2;
	f.src.ic( 0, 0, "A", 1.0 );
	KineticExperiment& e = f.src.e( 0 );
	e.properties.putI( "obs0-plot", 1 );
	const int nt = 4, nw = 3;
	double D[nt][nw] = { { 1, 2, 3 }, { 2, 2, 4 }, { 3, 2, 5 }, { 2, 2, 0 } };
	KineticTrace* sp = new KineticTrace;
	sp->init( nt, nw, 0, 1 );
	sp->cols = nw;
	for ( int c = 0; c < nw; c++ ) {
		sp->time[c] = 500 + c;
		for ( int r = 0; r < nt; r++ )
			sp->data[(size_t)c * nt + r] = D[r][c];
	}
	for ( int r = 0; r < nt; r++ )
		sp->rowCoords[r] = 0.25 * r;
	e.properties.putI( "spectralData", projectData.add( sp ) );
	e.fitContext.fitObservable[0] = 1;
	f.fd.addParameter( "cc", 2, PI_OBS_CONST, CT_NONE );
	ASSERT_EQ( f.prepare(), 1 );
	ASSERT_EQ( f.fd.nDataPointsToFit, nt * nw );
	double* x = nullptr;
	ASSERT_EQ( f.fd.createParamVectorFromParams( x, 0 ), 1 );
	f.fd.residualsDataMinusModel = 1; // as the solver bridge sets it
	std::vector<double> res( nt * nw, NAN );
	EXPECT_EQ( func_model_piecewise( x, &f.fd, res.data() ), 0 );
	::free( x );
	double mean[nw] = { 2, 2, 3 };
	for ( int r = 0; r < nt; r++ )
		for ( int c = 0; c < nw; c++ )
			EXPECT_NEAR( res[r * nw + c], D[r][c] - mean[c], 1e-9 ) << r << "," << c;
	projectData.clear();
	resetFitSettings();
}

// A whole-spectrum fit: A = B from A0 = 1 with k-1 = 0.5 held, spectra of A
// and B solved inside every residual, data from the closed form
// A(t) = Ae + (1 - Ae) exp(-(k1 + k2) t). The fit started at k+1 = 0.5 finds
// the true 1.5, and the spectra solved at the end are the true ones.
double specA( int c ) {
	return exp( -0.5 * ( c - 2 ) * ( c - 2 ) );
}

double specB( int c ) {
	return 0.8 * exp( -0.3 * ( c - 5 ) * ( c - 5 ) );
}

// The whole-spectrum fit above, ready to run: its spectra in projectData.
void wholeSpectrumFit( ModelFit& f, double k1, double k2 ) {
	const int nt = 21, nw = 8;
	ASSERT_EQ( f.build( "A = B", 1, 4.0 ), 1 );
	f.observe( 0, "A" );
	f.observe( 0, "B" );
	f.table();
	f.src.ic( 0, 0, "A", 1.0 );
	f.src.rate( 0, 0.5 );
	f.src.rate( 1, k2 );
	KineticExperiment& e = f.src.e( 0 );
	e.properties.putI( "obs0-plot", 1 );
	e.properties.putI( "obs1-plot", 1 );
	KineticTrace* sp = new KineticTrace;
	sp->init( nt, nw, 0, 1 );
	sp->cols = nw;
	for ( int r = 0; r < nt; r++ )
		sp->rowCoords[r] = 0.2 * r;
	for ( int c = 0; c < nw; c++ ) {
		sp->time[c] = 450 + 10 * c;
		for ( int r = 0; r < nt; r++ ) {
			double t = 0.2 * r, ae = k2 / ( k1 + k2 ), a = ae + ( 1 - ae ) * exp( -( k1 + k2 ) * t );
			sp->data[(size_t)c * nt + r] = a * specA( c ) + ( 1 - a ) * specB( c );
		}
	}
	e.properties.putI( "spectralData", projectData.add( sp ) );
	e.fitContext.fitObservable[0] = 1;
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	f.param( "k-1" ).constraint = CT_FIXED;
}

TEST( SpectralFit, RecoversTheRateFromWholeSpectra ) {
	resetFitSettings();
	projectData.clear();
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	const double k1 = 1.5, k2 = 0.5;
	const int nw = 8;
	ModelFit f;
	wholeSpectrumFit( f, k1, k2 );
	fit( f.fd, 0, nullptr );
	EXPECT_NEAR( f.param( "k+1" ).bestFitValue, k1, 1e-5 );

	// The spectra of the fitted model, solved once more.
	f.fd.copyBestFitValuesToKineticSystem( *f.fd.fitSystem );
	{
		PMutexLock guard( f.fd.fitSystem->simulationLock );
		f.fd.fitSystem->simulate( 1, -1 );
	}
	ZTLVec<KineticExperiment*> exps;
	exps.add( f.fd.fitSystem->experiments.items[0] );
	ZTLPVec<ZMat> spectra;
	std::string err;
	ASSERT_EQ( solveForComponentSpectra( exps, 1, spectra, err, nullptr, nullptr, 1 ), 1 );
	ASSERT_EQ( spectra.items[0]->rows, 2 );
	for ( int c = 0; c < nw; c++ ) {
		EXPECT_NEAR( spectra.items[0]->getD( 0, c ), specA( c ), 1e-3 );
		EXPECT_NEAR( spectra.items[0]->getD( 1, c ), specB( c ), 1e-3 );
	}
	projectData.clear();
	resetFitSettings();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The repository waits for a live fit: the whole-spectrum fit reads its
// spectra from projectData on a worker at every evaluation. While it works
// (held in its first simulation, past its wait) a repository load, a clear
// and an import of old data are refused and change nothing, and the fit
// ends with the true rate; afterwards the load goes through.
TEST( SpectralFit, RepositoryEditsWaitForALiveFit ) {
	resetFitSettings();
	projectData.clear();
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	ModelFit f;
	wholeSpectrumFit( f, 1.5, 0.5 );
	ASSERT_EQ( 1, projectData.traces.count );
	KineticTrace* spectra = projectData.traces.items[0];
	ProjectData other; // what a project load would bring in
	other.add( new KineticTrace( 1, 2 ) );
	other.add( new KineticTrace( 1, 2 ) );
	FILE* block = tmpfile();
	ASSERT_TRUE( block );
	ASSERT_EQ( 1, other.saveBinary( block ) );

	ThreadPool pool;
	pool.alloc( 2 );
	g_pThreadPool = &pool;
	fitRequest = 0;
	EXPECT_EQ( 1, projectDataEditable() );
	{
		PMutexLock hold( f.fd.fitSystem->simulationLock );
		TP_REQUEST_fit( &f.fd, "which=spectra" );
		EXPECT_EQ( 0, projectDataEditable() ) << "a requested fit counts";
		while ( fitRequest ) // cleared once the fit runs alone, then it meets the held lock
			std::this_thread::yield();
		rewind( block );
		EXPECT_EQ( 0, projectData.loadBinary( block ) );
		clearProjectData( &kSystem, &projectData );
		EXPECT_EQ( 0, importDataFromSystem( &kSystem, &projectData ) );
		ASSERT_EQ( 1, projectData.traces.count );
		EXPECT_EQ( spectra, projectData.traces.items[0] );
	}
	while ( pool.taskCount( "fit", nullptr, nullptr ) )
		std::this_thread::yield();
	EXPECT_NEAR( f.param( "k+1" ).bestFitValue, 1.5, 1e-5 );
	EXPECT_EQ( 1, projectDataEditable() );
	rewind( block );
	EXPECT_EQ( 1, projectData.loadBinary( block ) );
	EXPECT_EQ( 2, projectData.traces.count );

	g_pThreadPool = nullptr;
	pool.free();
	fclose( block );
	projectData.clear();
	resetFitSettings();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The Jacobian of a whole-spectrum fit is the derivative of the residuals
// the spectral part writes: with a sigma other than 1 (here the largest data
// value) and a weight, its spectral rows must match central differences of
// those residuals, which carry neither.
TEST( SpectralFit, JacobianRowsMatchTheSpectralResiduals ) {
	resetFitSettings();
	projectData.clear();
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	Vek_fitFiniteDiffScale = 0.01f;
	const int nt = 11, nw = 5;
	ModelFit f;
	ASSERT_EQ( f.build( "A = B", 1, 2.0 ), 1 );
	f.observe( 0, "A" );
	f.observe( 0, "B" );
	f.table();
	f.src.ic( 0, 0, "A", 1.0 );
	f.src.rate( 0, 0.7 );
	f.src.rate( 1, 0.5 );
	KineticExperiment& e = f.src.e( 0 );
	e.properties.putI( "obs0-plot", 1 );
	e.properties.putI( "obs1-plot", 1 );
	KineticTrace* sp = new KineticTrace;
	sp->init( nt, nw, 0, 1 );
	sp->cols = nw;
	for ( int r = 0; r < nt; r++ )
		sp->rowCoords[r] = 0.2 * r;
	for ( int c = 0; c < nw; c++ ) {
		sp->time[c] = 450 + 10 * c;
		for ( int r = 0; r < nt; r++ )
			sp->data[(size_t)c * nt + r] =
			    3.0 + exp( -0.9 * 0.2 * r ) * ( 1 + c ) + 0.1 * ( ( r * 7 + c ) % 3 );
	}
	e.properties.putI( "spectralData", projectData.add( sp ) );
	e.fitContext.fitObservable[0] = 1;
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	f.param( "k-1" ).constraint = CT_FIXED;
	f.fd.forceHomogenousNormalization = 1;
	f.fd.normalizeType = NT_MaxData;
	f.fd.residualsDataMinusModel = 1;
	const int N = f.fd.nDataPointsToFit;
	ASSERT_EQ( N, nt * nw );
	double* x = nullptr;
	ASSERT_EQ( f.fd.createParamVectorFromParams( x, 0 ), 1 );
	ASSERT_EQ( f.fd.paramCount( -1, 1, 0 ), 1 );
	std::vector<double> e0( N ), J( N ), ep( N ), em( N );
	ASSERT_EQ( func_model_piecewise( x, &f.fd, e0.data() ), 0 );
	ASSERT_EQ( jac_model_piecewise( x, &f.fd, J.data() ), 0 );
	const double q = x[0], d = 1e-5 * fabs( q );
	x[0] = q + d;
	ASSERT_EQ( func_model_piecewise( x, &f.fd, ep.data() ), 0 );
	x[0] = q - d;
	ASSERT_EQ( func_model_piecewise( x, &f.fd, em.data() ), 0 );
	x[0] = q;
	::free( x );
	double largest = 0;
	for ( int k = 0; k < N; k++ )
		largest = std::max( largest, fabs( ep[k] - em[k] ) / ( 2 * d ) );
	ASSERT_GT( largest, 1e-3 );
	for ( int k = 0; k < N; k++ )
		EXPECT_NEAR( J[k], -( ep[k] - em[k] ) / ( 2 * d ), 0.03 * largest ) << k;
	projectData.clear();
	resetFitSettings();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

} // namespace
