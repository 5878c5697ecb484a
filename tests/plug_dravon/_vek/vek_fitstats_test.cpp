// Post-fit statistics: the goodness of fit and the confidence multiplier
// against tabulated chi-square and F quantiles, sigma of unweighted and
// weighted data (and of too few points), a straight-line fit's standard
// errors against the textbook formulas (plain and weighted least squares),
// the errors of fitted traces in other units of time and signal (a
// closed-form fit and a model fit) against references worked out here, the
// ordering of exponential terms, the drawn curve with its mixing-step
// offset, the model's fresh simulation and the evaluation at the starting
// values.
#include "vek_fitstats.h"

#include "firstorder.h"
#include "kineticbase.h"
#include "modelfit.h"
#include "simsystem.h"
#include "vek_fit.h"
#include "vek_fitfuncs.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A fit over the experiments of a small system; attach() makes observable
// 0 of an experiment a fitted observable with its data (the experiment
// owns the data and the evaluation trace).
struct StatsFit {
	SimSystem sim;
	FitData fd;
	explicit StatsFit( int experiments = 1, int type = 1, int nt = NT_None ) {
		EXPECT_EQ( 1, sim.build( "A = B", experiments ) );
		fd.fitSystem = &sim.s;
		fd.fitFuncType = type;
		fd.forceHomogenousNormalization = 1;
		fd.normalizeType = nt;
	}
	KineticTrace* attach( int x, const std::vector<double>& times, const std::vector<double>& values,
	                      const std::vector<double>& sigmas = {} ) {
		KineticExperiment& e = sim.e( x );
		KineticTrace* d = new KineticTrace( 1, 8 );
		for ( size_t i = 0; i < times.size(); i++ )
			d->add( times[i], &values[i], nullptr, sigmas.empty() ? nullptr : &sigmas[i] );
		e.measured.add( d );
		fitDataContext& c = e.fitContext;
		c.nObservables = 1;
		c.fitObservable[0] = 1;
		c.dataTrace[0] = d;
		c.firstPoint[0] = 0;
		c.nPoints[0] = (int)times.size();
		c.tStart = 0;
		c.tEnd = times.empty() ? 0 : times.back();
		c.evalTrace[0] = new KineticTrace( 1, 16 );
		fd.nDataPointsToFit += (int)times.size();
		e.properties.putI( "nDataPointsToFit", (int)times.size() );
		return d;
	}
	fitDataContext& ctx( int x = 0 ) { return sim.e( x ).fitContext; }
	ParamInfo& param( const char* name ) {
		ParamInfo* p = fd.paramByName( name );
		EXPECT_NE( nullptr, p ) << name;
		return *p;
	}
};

// ---------------------------------------------------------------- statistics

struct StatCase {
	const char* what;
	int nu;
	double chi2;
	int nFitted;
	double gammaQ; // tabulated upper tail of chi-square
	double fQuant; // tabulated 95 % quantile of F(nFitted, nu)
	double gqTol;  // the tables' precision
	double fTol;
};

TEST( PostFitStatistics, AgainstTabulatedQuantiles ) {
	StatCase cases[] = {
	    { "nu 10, chi2 10", 10, 10.0, 2, 0.4404932851, 4.1028210151304005, 1e-10, 1e-12 },
	    { "chi2 0.95 quantile, nu 1", 1, 3.841458820694124, 1, 0.05, 161.4476, 1e-10, 1e-4 },
	    { "chi2 0.95 quantile, nu 5", 5, 11.070497693516351, 3, 0.05, 5.409451, 1e-10, 1e-6 },
	    { "chi2 0.95 quantile, nu 10", 10, 18.307038053275146, 1, 0.05, 4.964603, 1e-10, 1e-6 },
	    { "chi2 0.95 quantile, nu 20", 20, 31.410432844230918, 4, 0.05, 2.866081, 1e-10, 1e-6 },
	    { "chi2 0.99 quantile, nu 30", 30, 50.89218131151707, 5, 0.01, 2.533555, 1e-10, 1e-6 },
	    { "chi2 0", 3, 0.0, 3, 1.0, 9.276628, 1e-15, 1e-6 },
	};
	for ( auto& c : cases ) {
		FitData fd;
		fd.degreesOfFreedom = c.nu;
		fd.chi2 = c.chi2;
		fd.properties.putD( "NR_chi2mult", 3 );
		fd.properties.putD( "AIC", 3 );
		testing::internal::CaptureStdout();
		postFitStatistics( fd, c.nFitted );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NEAR( c.gammaQ, fd.gammaQ, c.gqTol ) << c.what;
		char line[96];
		snprintf( line, sizeof( line ), "gammaQ for the fit (NR3) is %g\n", fd.gammaQ );
		EXPECT_NE( std::string::npos, out.find( line ) ) << c.what << ": " << out;
		ASSERT_TRUE( fd.properties.has( "BW_chi2mult" ) ) << c.what;
		double F = ( fd.properties.getD( "BW_chi2mult" ) - 1 ) * c.nu / c.nFitted;
		EXPECT_NEAR( c.fQuant, F, c.fTol * c.fQuant ) << c.what;
		EXPECT_FALSE( fd.properties.has( "NR_chi2mult" ) ) << c.what;
		EXPECT_FALSE( fd.properties.has( "AIC" ) ) << c.what;
	}
	// nFitted 2, nu 10: the multiplier itself.
	FitData fd;
	fd.degreesOfFreedom = 10;
	fd.chi2 = 10;
	postFitStatistics( fd, 2 );
	EXPECT_NEAR( 1.8205642030260801, fd.properties.getD( "BW_chi2mult" ), 1e-12 );
}

TEST( PostFitStatistics, NothingWithoutDegreesOfFreedomOrChiSquare ) {
	struct Case {
		const char* what;
		int nu;
		double chi2;
		int nFitted;
		bool gammaQ, mult;
	} cases[] = {
	    { "no degrees of freedom", 0, 5, 2, false, false },
	    { "negative degrees of freedom", -3, 5, 2, false, false },
	    { "negative chi2", 5, -1, 2, false, false },
	    { "chi2 not a number", 5, NAN, 2, false, false },
	    { "no fitted parameter", 5, 5, 0, true, false },
	};
	for ( auto& c : cases ) {
		FitData fd;
		fd.degreesOfFreedom = c.nu;
		fd.chi2 = c.chi2;
		fd.gammaQ = -7;
		fd.properties.putD( "BW_chi2mult", 9 );
		postFitStatistics( fd, c.nFitted );
		EXPECT_EQ( c.gammaQ, fd.gammaQ != -7 ) << c.what;
		EXPECT_EQ( c.mult, (bool)fd.properties.has( "BW_chi2mult" ) ) << c.what;
	}
}

// ---------------------------------------------------------------- sigma

TEST( PostFitSigma, UnweightedDataScaleTheErrors ) {
	// N = 11, chi2 = 40: sigma = sqrt(40 / 10) = 2. A fit with no fitted
	// observable counts as unweighted.
	StatsFit f;
	f.fd.nDataPointsToFit = 11;
	f.fd.chi2 = 40;
	EXPECT_EQ( 2.0, postFitComputeSigma( f.fd ) );
	EXPECT_EQ( 2.0, f.fd.sigma );
	EXPECT_EQ( 1, f.fd.properties.getI( "errorsScaledBySigma" ) );
	// One unweighted observable (no sigmas, None) is the same.
	StatsFit g;
	g.attach( 0, { 0, 1, 2, 3, 4 }, { 1, 2, 3, 4, 5 } );
	g.fd.chi2 = 16;
	EXPECT_EQ( 2.0, postFitComputeSigma( g.fd ) );
}

TEST( PostFitSigma, OnePointLeavesSigmaUnset ) {
	// N - 1 = 0: neither sigma nor the errors it would scale are computable;
	// nothing is infinite and no error is scaled.
	for ( int nt : { NT_None, NT_Sigma } ) {
		StatsFit f( 1, 1, nt );
		f.attach( 0, { 1 }, { 3 }, { 0.5 } );
		f.ctx().evalTrace[0]->add( 1, std::vector<double>{ 2.5 }.data() );
		f.fd.chi2 = 4;
		f.fd.sigma = 123;
		f.fd.properties.putI( "errorsScaledBySigma", 1 );
		testing::internal::CaptureStdout();
		double scale = postFitComputeSigma( f.fd );
		testing::internal::GetCapturedStdout();
		EXPECT_EQ( 0.0, f.fd.sigma ) << nt;
		EXPECT_TRUE( std::isfinite( scale ) ) << nt;
		EXPECT_EQ( nt == NT_None ? 0.0 : 1.0, scale ) << nt;
		EXPECT_FALSE( f.fd.properties.has( "errorsScaledBySigma" ) ) << nt;
	}
}

TEST( PostFitSigma, WeightedAnalyticFitUsesTheRawResiduals ) {
	// Curve values 2, 2, 2 against data 1, 2, 4: raw residuals 1, 0, -2.
	StatsFit f( 1, 1, NT_Sigma );
	f.attach( 0, { 0, 1, 2 }, { 1, 2, 4 }, { 0.5, 0.5, 4 } );
	for ( int k = 0; k < 3; k++ ) {
		double v = 2;
		f.ctx().evalTrace[0]->add( k, &v );
	}
	f.fd.chi2 = 99;
	f.fd.properties.putI( "errorsScaledBySigma", 1 );
	testing::internal::CaptureStdout();
	EXPECT_EQ( 1.0, postFitComputeSigma( f.fd ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_DOUBLE_EQ( sqrt( 5.0 / 2 ), f.fd.sigma );
	EXPECT_FALSE( f.fd.properties.has( "errorsScaledBySigma" ) );
	EXPECT_NE( std::string::npos, out.find( "sigma: sse=5, ndata=3\n" ) ) << out;
}

TEST( PostFitSigma, WeightedModelFitReadsTheSimulationAndSpectralResiduals ) {
	// Experiment 0: model 10 + t at the data times, data off by 0.5, -1, 1, 0.
	// Experiment 1: a spectral experiment whose residuals are 1, 2, 2.
	StatsFit f( 2, FT_MODEL, NT_Sigma );
	KineticExperiment& e = f.sim.e( 0 );
	e.traceOC.init( 1, 16, 0, 0 );
	for ( int k = 0; k < 4; k++ ) {
		double v = 10 + k;
		e.traceOC.add( k, &v );
	}
	f.attach( 0, { 0, 1, 2, 3 }, { 10.5, 10, 13, 13 }, { 1, 1, 1, 1 } );
	double spectral[3] = { 1, 2, 2 };
	f.ctx( 1 ).spectralResiduals = spectral;
	f.sim.e( 1 ).properties.putI( "nDataPointsToFit", 3 );
	f.fd.nDataPointsToFit += 3;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 1.0, postFitComputeSigma( f.fd ) );
	testing::internal::GetCapturedStdout();
	EXPECT_NEAR( sqrt( ( 0.25 + 1 + 1 + 0 + 9 ) / 6 ), f.fd.sigma, 1e-12 );
	f.ctx( 1 ).spectralResiduals = nullptr;
}

// An equilibrium experiment accepted with no entries ("nDataPointsToFit"
// 0) while its context still holds the four points of a set-up that was
// refused halfway: sigma walks the entries the residual has, those of
// experiment 0 alone.
TEST( PostFitSigma, StaleContextCountsAreNotWalked ) {
	StatsFit f( 2, FT_MODEL, NT_Sigma );
	for ( int x = 0; x < 2; x++ ) {
		KineticExperiment& e = f.sim.e( x );
		e.traceOC.init( 1, 16, 0, 0 );
		for ( int k = 0; k < 4; k++ ) {
			double v = 10 + k;
			e.traceOC.add( k, &v );
		}
		f.attach( x, { 0, 1, 2, 3 }, { 10.5, 10, 13, 13 }, { 1, 1, 1, 1 } );
	}
	f.sim.e( 1 ).properties.putI( "isEquilibrium", 1 );
	f.sim.e( 1 ).properties.putI( "nDataPointsToFit", 0 );
	f.fd.nDataPointsToFit = 4;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 1.0, postFitComputeSigma( f.fd ) );
	testing::internal::GetCapturedStdout();
	EXPECT_NEAR( sqrt( ( 0.25 + 1 + 1 + 0 ) / 3 ), f.fd.sigma, 1e-12 );
}

// ---------------------------------------------------------------- straight line

// y = 1 + 2x with fixed deviations at x = 0 .. 9.
struct LineData {
	std::vector<double> x, y, sig;
	LineData() {
		const double dev[10] = { 0.3, -0.2, 0.1, -0.4, 0.25, 0.05, -0.15, 0.2, -0.1, -0.05 };
		for ( int i = 0; i < 10; i++ ) {
			x.push_back( i );
			y.push_back( 1 + 2 * i + dev[i] );
			sig.push_back( 0.5 + 0.1 * i );
		}
	}
};

// Builds the line fit's parameters at (b, C), its Jacobian at that point
// (the solver's layout) and its residuals; returns the solver vector.
static double* lineFitAt( StatsFit& f, double b, double C, std::vector<double>& J, std::vector<double>& e ) {
	f.fd.addParameter( "b", b, 1, CT_NONE );
	f.fd.addParameter( "C", C, 0, CT_NONE );
	double* p = nullptr;
	EXPECT_EQ( 2, f.fd.createParamVectorFromParams( p, 1 ) );
	int N = f.fd.nDataPointsToFit;
	fitDataContextSingle view( f.ctx(), N, &f.fd );
	J.assign( (size_t)N * 2, 0 );
	e.assign( (size_t)N, 0 );
	EXPECT_EQ( 0, combined_linear( p, &view, e.data(), J.data() ) );
	f.fd.jacobianCopy = J.data();
	f.fd.chi2 = sum_squares( e.data(), N );
	f.fd.degreesOfFreedom = N - 2;
	return p;
}

TEST( PostFitErrors, StraightLineMatchesTheTextbook ) {
	LineData L;
	const int N = 10;
	double xbar = 0, ybar = 0;
	for ( int i = 0; i < N; i++ )
		xbar += L.x[i] / N, ybar += L.y[i] / N;
	double Sxx = 0, Sxy = 0;
	for ( int i = 0; i < N; i++ ) {
		Sxx += ( L.x[i] - xbar ) * ( L.x[i] - xbar );
		Sxy += ( L.x[i] - xbar ) * ( L.y[i] - ybar );
	}
	double b = Sxy / Sxx, a = ybar - b * xbar, sse = 0;
	for ( int i = 0; i < N; i++ )
		sse += ( L.y[i] - a - b * L.x[i] ) * ( L.y[i] - a - b * L.x[i] );
	double s = sqrt( sse / ( N - 2 ) );
	double seB = s / sqrt( Sxx ), seA = s * sqrt( 1.0 / N + xbar * xbar / Sxx );

	StatsFit f;
	f.attach( 0, L.x, L.y );
	std::vector<double> J, e;
	double* p = lineFitAt( f, b, a, J, e );
	EXPECT_NEAR( sse, f.fd.chi2, 1e-12 );

	// With the textbook's s the errors (stored twice) are the textbook's.
	postFitGetBestFitValuesAndErrors( p, f.fd, s );
	EXPECT_NEAR( 2 * seB, f.param( "b" ).stdErr, 1e-6 * seB );
	EXPECT_NEAR( 2 * seA, f.param( "C" ).stdErr, 1e-6 * seA );
	EXPECT_EQ( b, f.param( "b" ).bestFitValue );
	EXPECT_EQ( a, f.param( "C" ).bestFitValue );
	// The covariance (before scaling): 1/Sxx, 1/N + xbar^2/Sxx, -xbar/Sxx.
	EXPECT_NEAR( 1 / Sxx, f.fd.covarianceAt( 0, 0 ), 1e-6 / Sxx );
	EXPECT_NEAR( 1.0 / N + xbar * xbar / Sxx, f.fd.covarianceAt( 1, 1 ), 1e-6 );
	EXPECT_NEAR( -xbar / Sxx, f.fd.covarianceAt( 0, 1 ), 1e-6 / Sxx );

	// The program's own path: sigma over N - 1, errors scaled by it.
	double scale = postFitComputeSigma( f.fd );
	EXPECT_DOUBLE_EQ( sqrt( sse / ( N - 1 ) ), scale );
	postFitGetBestFitValuesAndErrors( p, f.fd, scale );
	double ratio = sqrt( ( N - 2.0 ) / ( N - 1.0 ) );
	EXPECT_NEAR( 2 * seB * ratio, f.param( "b" ).stdErr, 1e-6 * seB );
	EXPECT_NEAR( 2 * seA * ratio, f.param( "C" ).stdErr, 1e-6 * seA );
	free( p );
}

TEST( PostFitErrors, WeightedStraightLineMatchesTheTextbook ) {
	// Weighted least squares: S = sum 1/s^2, Sx, Sy, Sxx, Sxy likewise,
	// D = S Sxx - Sx^2; var(C) = Sxx / D, var(b) = S / D.
	LineData L;
	const int N = 10;
	double S = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
	for ( int i = 0; i < N; i++ ) {
		double w = 1 / ( L.sig[i] * L.sig[i] );
		S += w, Sx += w * L.x[i], Sy += w * L.y[i], Sxx += w * L.x[i] * L.x[i], Sxy += w * L.x[i] * L.y[i];
	}
	double D = S * Sxx - Sx * Sx;
	double a = ( Sxx * Sy - Sx * Sxy ) / D, b = ( S * Sxy - Sx * Sy ) / D;

	StatsFit f( 1, 1, NT_Sigma );
	f.attach( 0, L.x, L.y, L.sig );
	std::vector<double> J, e;
	double* p = lineFitAt( f, b, a, J, e );
	// Weighted data: the errors are not scaled, sigma is the raw spread.
	testing::internal::CaptureStdout();
	double scale = postFitComputeSigma( f.fd );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 1.0, scale );
	double raw = 0;
	for ( int i = 0; i < N; i++ )
		raw += ( a + b * L.x[i] - L.y[i] ) * ( a + b * L.x[i] - L.y[i] );
	EXPECT_NEAR( sqrt( raw / ( N - 1 ) ), f.fd.sigma, 1e-12 );
	postFitGetBestFitValuesAndErrors( p, f.fd, scale );
	EXPECT_NEAR( 2 * sqrt( S / D ), f.param( "b" ).stdErr, 1e-6 * sqrt( S / D ) );
	EXPECT_NEAR( 2 * sqrt( Sxx / D ), f.param( "C" ).stdErr, 1e-6 * sqrt( Sxx / D ) );
	free( p );
}

TEST( PostFitErrors, WithoutCovarianceTheErrorsAreNotComputable ) {
	StatsFit f;
	f.fd.addParameter( "b", 1, 1, CT_NONE );
	f.fd.addParameter( "C", 1, 0, CT_NONE );
	f.fd.paramByName( "b" )->stdErr = 5;
	double* p = nullptr;
	ASSERT_EQ( 2, f.fd.createParamVectorFromParams( p, 1 ) );
	p[0] = 3;
	p[1] = 4;
	postFitGetBestFitValuesAndErrors( p, f.fd, 1.0 );
	EXPECT_EQ( 3, f.param( "b" ).bestFitValue );
	EXPECT_EQ( 4, f.param( "C" ).bestFitValue );
	EXPECT_EQ( 0, f.param( "b" ).stdErr );
	free( p );
}

// ---------------------------------------------------------------- ordering

struct Term {
	const char* amp;
	const char* rate;
	double a, k;
};

static void addTerms( FitData& fd, const std::vector<Term>& terms ) {
	for ( auto& t : terms ) {
		fd.addParameter( t.amp, t.a, 0, CT_NONE )->stdErr = t.a / 10;
		fd.addParameter( t.rate, t.k, 1, CT_POSITIVE )->stdErr = t.k / 10;
	}
}

TEST( SortRates, FastestRateFirstWithItsAmplitude ) {
	struct Case {
		const char* what;
		int type;
		std::vector<Term> in;
		std::vector<double> ratesOut, ampsOut;
		double slope; // burst: "b{n+1}", stays
	} cases[] = {
	    { "exp3",
	      4,
	      { { "A1", "b1", 10, 1 }, { "A2", "b2", 50, 5 }, { "A3", "b3", 30, 3 } },
	      { 5, 3, 1 },
	      { 50, 30, 10 },
	      0 },
	    { "exp2 in order", 3, { { "A1", "b1", 1, 9 }, { "A2", "b2", 2, 4 } }, { 9, 4 }, { 1, 2 }, 0 },
	    { "exp4",
	      5,
	      { { "A1", "b1", 1, 1 }, { "A2", "b2", 2, 2 }, { "A3", "b3", 3, 3 }, { "A4", "b4", 4, 4 } },
	      { 4, 3, 2, 1 },
	      { 4, 3, 2, 1 },
	      0 },
	    { "burst2", 7, { { "A1", "b1", 7, 1 }, { "A2", "b2", 8, 2 } }, { 2, 1 }, { 8, 7 }, 0.3 },
	    { "burst3",
	      8,
	      { { "A1", "b1", 7, 1 }, { "A2", "b2", 8, 2 }, { "A3", "b3", 9, 0.5 } },
	      { 2, 1, 0.5 },
	      { 8, 7, 9 },
	      -0.3 },
	};
	for ( auto& c : cases ) {
		FitData fd;
		fd.fitFuncType = c.type;
		addTerms( fd, c.in );
		int n = (int)c.in.size();
		bool burst = c.type >= 6;
		if ( burst ) fd.addParameter( ( "b" + std::to_string( n + 1 ) ).c_str(), c.slope, 1, CT_NONE );
		fd.addParameter( "C", 0.125, 0, CT_NONE );
		sortRates( fd );
		for ( int k = 0; k < n; k++ ) {
			ParamInfo* A = fd.paramByOrder( 2 * k );
			ParamInfo* r = fd.paramByOrder( 2 * k + 1 );
			EXPECT_EQ( "A" + std::to_string( k + 1 ), A->name ) << c.what;
			EXPECT_EQ( "b" + std::to_string( k + 1 ), r->name ) << c.what;
			EXPECT_EQ( c.ratesOut[k], r->bestFitValue ) << c.what << " term " << k;
			EXPECT_EQ( c.ampsOut[k], A->bestFitValue ) << c.what << " term " << k;
			EXPECT_EQ( c.ratesOut[k] / 10, r->stdErr ) << c.what; // the error moves with its value
			EXPECT_EQ( fd.paramByName( A->name ), A ) << c.what;
		}
		if ( burst ) {
			EXPECT_EQ( c.slope, fd.paramByOrder( 2 * n )->bestFitValue ) << c.what;
		}
		EXPECT_EQ( 0.125, fd.paramByName( "C" )->bestFitValue ) << c.what;
	}
}

TEST( SortRates, OtherFamiliesStayAsTheyAre ) {
	for ( int type : { 1, 2, 6, 9, 10, 13 } ) {
		FitData fd;
		fd.fitFuncType = type;
		addTerms( fd, { { "A1", "b1", 1, 1 }, { "A2", "b2", 2, 2 } } );
		sortRates( fd );
		EXPECT_EQ( 1, fd.paramByName( "b1" )->bestFitValue ) << type;
	}
}

// ---------------------------------------------------------------- evaluation

TEST( PostFitEvaluate, CurveShiftedToTheFittedMixingStep ) {
	// One exponential fitted in step 1 (starting at 5 s) over 0..10 s of
	// its own time: the 200 abscissae run from 5 to 15.
	StatsFit f( 1, 2 );
	f.sim.e().mixsteps[0].duration = 5;
	f.sim.addMixstep( 0, 1.0, 10 );
	f.sim.e().mixstepDomain = 1;
	f.attach( 0, { 5, 10, 15 }, { 1, 2, 3 } );
	f.ctx().tStart = 0;
	f.ctx().tEnd = 10;
	f.fd.addParameter( "A1", 2, 0, CT_NONE );
	f.fd.addParameter( "b1", 0.5, 1, CT_POSITIVE );
	f.fd.addParameter( "C", 1, 0, CT_NONE );
	fitDataContextSingle view( f.ctx(), 3, &f.fd );
	evaluateFitFunction( f.fd, &view );
	KineticTrace* ev = f.ctx().evalTrace[0];
	ASSERT_EQ( 200, ev->cols );
	EXPECT_EQ( 0, view.evaluateMode );
	for ( int k = 0; k < 200; k += 33 ) {
		double tau = k * 10.0 / 199;
		EXPECT_DOUBLE_EQ( 5 + tau, ev->time[k] ) << k;
		EXPECT_NEAR( 2 * exp( -0.5 * tau ) + 1, ev->data[k], 1e-7 ) << k;
	}
	// Without a mixing-step domain the curve starts at 0.
	f.sim.e().mixstepDomain = -1;
	evaluateFitFunction( f.fd, &view );
	EXPECT_EQ( 0.0, ev->time[0] );
	EXPECT_DOUBLE_EQ( 10.0, ev->time[199] );
}

TEST( PostFitEvaluate, AnalyticResultIsDrawnAndOrdered ) {
	StatsFit f( 1, 3 );
	f.attach( 0, { 0, 1, 2 }, { 1, 2, 3 } );
	addTerms( f.fd, { { "A1", "b1", 1, 0.5 }, { "A2", "b2", 3, 2 } } );
	f.fd.addParameter( "C", 0, 0, CT_NONE );
	fitDataContextSingle view( f.ctx(), 3, &f.fd );
	postFitEvaluate( f.fd, view );
	KineticTrace* ev = f.ctx().evalTrace[0];
	ASSERT_EQ( 200, ev->cols );
	EXPECT_NEAR( 4.0, ev->data[0], 1e-12 ); // 1 + 3 at 0 (drawn before the ordering)
	EXPECT_EQ( 2, f.param( "b1" ).bestFitValue );
	EXPECT_EQ( 3, f.param( "A1" ).bestFitValue );
}

TEST( PostFitEvaluate, ModelIsSimulatedWithTheBestFitValues ) {
	// A = B with k+1 = 2, k-1 = 0.5 from A0 = 1: A(t) = (0.5 + 2 e^(-2.5 t)) / 2.5,
	// 0.2 at equilibrium.
	StatsFit f( 1, FT_MODEL );
	f.sim.rebuild();
	f.sim.ic( 0, 0, "A", 1.0 );
	f.sim.e().mixsteps[0].duration = 8;
	f.fd.addParameter( "k+1", 9, 1, CT_POSITIVE )->bestFitValue = 2;
	f.fd.addParameter( "k-1", 9, 1, CT_POSITIVE )->bestFitValue = 0.5;
	fitDataContext dummy;
	memset( (void*)&dummy, 0, sizeof( dummy ) );
	dummy.fitObservable[0] = 1;
	fitDataContextSingle view( dummy, 0, &f.fd );
	postFitEvaluate( f.fd, view );
	EXPECT_EQ( 2, f.sim.param( "k+1" )->value );
	EXPECT_EQ( 0.5, f.sim.param( "k-1" )->value );
	KineticTrace& c = f.sim.e().traceC;
	ASSERT_GT( c.cols, 2 );
	for ( int j = 0; j < c.cols; j += c.cols / 5 + 1 ) {
		double t = c.time[j];
		EXPECT_NEAR( ( 0.5 + 2 * exp( -2.5 * t ) ) / 2.5, f.sim.C( 0, j, "A" ), 1e-4 ) << t;
	}
	EXPECT_NEAR( 0.2, f.sim.C( 0, c.cols - 1, "A" ), 1e-4 );
	EXPECT_NEAR( 8.0, c.time[c.cols - 1], 1e-9 );
}

TEST( PostFitEvaluate, AtTheStartingValues ) {
	// Line b = 2, C = 1 against data 1, 4, 4 at 0, 1, 2: residuals 0, -1, 1.
	StatsFit f( 1, 1 );
	f.attach( 0, { 0, 1, 2 }, { 1, 4, 4 } );
	f.fd.addParameter( "b", 2, 1, CT_NONE )->bestFitValue = 100;
	f.fd.addParameter( "C", 1, 0, CT_NONE )->bestFitValue = 100;
	KineticTrace curve( 1, 4 );
	EXPECT_EQ( 2.0, evaluateFitFunctionAtInitialParamGuesses( f.fd, &curve ) );
	EXPECT_EQ( 2.0, f.fd.chi2 );
	ASSERT_EQ( 3, curve.cols );
	EXPECT_EQ( 5.0, curve.data[2] ); // the curve at the data points
	// Without a trace the context's own evaluation trace receives it.
	EXPECT_EQ( 2.0, evaluateFitFunctionAtInitialParamGuesses( f.fd, nullptr ) );
	EXPECT_EQ( 3, f.ctx().evalTrace[0]->cols );
	// An experiment without a fitted observable has nothing to evaluate.
	f.ctx().fitObservable[0] = 0;
	f.fd.chi2 = 7;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0.0, evaluateFitFunctionAtInitialParamGuesses( f.fd, nullptr ) );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 7.0, f.fd.chi2 );
}

TEST( PostFitEvaluate, SumOfSquares ) {
	double a[3] = { 3, 4, -12 };
	EXPECT_EQ( 169.0, sum_squares( a, 3 ) );
	EXPECT_EQ( 25.0, sum_squares( a, 2 ) );
	EXPECT_EQ( 0.0, sum_squares( a, 0 ) );
	EXPECT_EQ( 0.0, sum_squares( a, -1 ) );
	EXPECT_EQ( 0.0, sum_squares( nullptr, 0 ) );
}

// ---------------------------------------------------------------- errors in other units

// Pseudo-normal numbers of spread sd: Box-Muller over a fixed 64-bit linear
// congruential sequence, the same on every machine.
std::vector<double> pseudoNoise( int n, double sd ) {
	uint64_t s = 20240611;
	auto uniform = [&s] {
		s = s * 6364136223846793005ULL + 1442695040888963407ULL;
		return ( (double)( s >> 11 ) + 0.5 ) / 9007199254740992.0;
	};
	std::vector<double> out;
	for ( int k = 0; k < n; k++ ) {
		const double u = uniform(), v = uniform();
		out.push_back( sd * sqrt( -2 * log( u ) ) * cos( 2 * M_PI * v ) );
	}
	return out;
}

// (J'J)^-1 from the SVD of J with its columns scaled to unit length.
Eigen::MatrixXd referenceCovariance( const Eigen::MatrixXd& J ) {
	const Eigen::VectorXd inverseNorm = J.colwise().norm().transpose().cwiseInverse();
	const Eigen::MatrixXd S = J * inverseNorm.asDiagonal();
	Eigen::JacobiSVD<Eigen::MatrixXd> svd( S, Eigen::ComputeThinV );
	const Eigen::MatrixXd V = svd.matrixV() * svd.singularValues().cwiseInverse().asDiagonal();
	return inverseNorm.asDiagonal() * ( V * V.transpose() ) * inverseNorm.asDiagonal();
}

// Twice the standard errors of a least-squares problem at its solution:
// Jacobian J, sum of squares chi2 over N points, the spread of the
// residuals over N - 1 as the program takes it for unweighted data.
Eigen::VectorXd referenceErrors( const Eigen::MatrixXd& J, double chi2 ) {
	const double sigma = sqrt( chi2 / ( J.rows() - 1 ) );
	return 2 * sigma * referenceCovariance( J ).diagonal().cwiseSqrt();
}

// The trace of the two exponentials, y = 0.6 e^(-5t) + 0.4 e^(-0.5t) + 0.1
// at 101 points over 10 s with a fixed pseudo-noise of spread 0.005, and its
// least-squares solution in these units (A1, b1, A2, b2, C) found here by
// Gauss-Newton steps from the truth (QR of the Jacobian).
struct TwoExpTrace {
	std::vector<double> t, y;
	Eigen::VectorXd best, errors;
	double chi2 = 0;

	TwoExpTrace() {
		const std::vector<double> noise = pseudoNoise( 101, 0.005 );
		for ( int k = 0; k < 101; k++ ) {
			t.push_back( 0.1 * k );
			y.push_back( 0.6 * exp( -5 * t[k] ) + 0.4 * exp( -0.5 * t[k] ) + 0.1 + noise[k] );
		}
		best.resize( 5 );
		best << 0.6, 5, 0.4, 0.5, 0.1;
		for ( int it = 0; it < 50; it++ ) {
			const Eigen::VectorXd step = jacobian( best ).colPivHouseholderQr().solve( residuals( best ) );
			best += step;
			if ( step.cwiseQuotient( best ).cwiseAbs().maxCoeff() < 1e-15 ) break;
		}
		chi2 = residuals( best ).squaredNorm();
		errors = referenceErrors( jacobian( best ), chi2 );
	}
	Eigen::VectorXd residuals( const Eigen::VectorXd& p ) const {
		Eigen::VectorXd r( t.size() );
		for ( size_t k = 0; k < t.size(); k++ )
			r[k] = y[k] - ( p[0] * exp( -p[1] * t[k] ) + p[2] * exp( -p[3] * t[k] ) + p[4] );
		return r;
	}
	Eigen::MatrixXd jacobian( const Eigen::VectorXd& p ) const {
		Eigen::MatrixXd J( t.size(), 5 );
		for ( size_t k = 0; k < t.size(); k++ ) {
			const double e1 = exp( -p[1] * t[k] ), e2 = exp( -p[3] * t[k] );
			J.row( k ) << e1, -p[0] * t[k] * e1, e2, -p[2] * t[k] * e2, 1;
		}
		return J;
	}
};

// The fit "2 exponentials" of the trace with times multiplied by timeUnit
// and signals by signalUnit, run by the fit driver.
struct TwoExpFitInUnits {
	ModelFit f;
	TwoExpFitInUnits( const TwoExpTrace& trace, double timeUnit, double signalUnit ) {
		EXPECT_EQ( 1, f.build( "A = B", 1, 10 * timeUnit ) );
		f.observe( 0, "A" );
		f.table();
		std::vector<double> times, values;
		for ( size_t k = 0; k < trace.t.size(); k++ ) {
			times.push_back( trace.t[k] * timeUnit );
			values.push_back( trace.y[k] * signalUnit );
		}
		f.data( 0, 0, times, values );
		f.src.compile();
		f.src.simulate( 1, -1 );
		f.fd.fitSystem = &f.src.s;
		f.fd.fitFuncType = 3;
		f.fd.dataToFit = DT_EMPIRICAL;
		testing::internal::CaptureStdout();
		fit( f.fd, 0, nullptr );
		testing::internal::GetCapturedStdout();
	}
	~TwoExpFitInUnits() { f.releaseSystems(); }
};

struct UnitRow {
	double time, signal;
};

// The values and the errors shown (twice the standard error) follow the
// units of time (1e-9 to 1e9) and signal (1e-9 to 1e3): a rate's is divided
// by the time unit, an amplitude's or the offset's multiplied by the signal
// unit, and in every unit they are those of the problem solved here in the
// unit 1 (the minimum by Gauss-Newton steps, the covariance from an SVD of
// the Jacobian with unit columns, scaled back). The covariance inverted in
// the parameters' own units lost a rate's direction beside the amplitudes'
// at microsecond times: b1's error read 1e-9 of its size.
TEST( PostFitErrors, TwoExponentialsGiveTheSameErrorsInEveryUnit ) {
	resetFitSettings();
	const TwoExpTrace trace;
	// The reference is the fit of the figures in kind.
	ASSERT_NEAR( 5.0, trace.best[1], 0.3 );
	ASSERT_NEAR( 0.5, trace.best[3], 0.03 );
	const UnitRow rows[] = {
	    { 1, 1 },    { 1e-9, 1 }, { 1e-6, 1 }, { 1e-3, 1 }, { 1e3, 1 },     { 1e6, 1 },     { 1e9, 1 },
	    { 1, 1e-9 }, { 1, 1e-7 }, { 1, 1e-4 }, { 1, 1e3 },  { 1e-6, 1e-4 }, { 1e-6, 1e-7 },
	};
	const char* names[] = { "A1", "b1", "A2", "b2", "C" };
	for ( const UnitRow& row : rows ) {
		SCOPED_TRACE( testing::Message() << "time x" << row.time << ", signal x" << row.signal );
		TwoExpFitInUnits u( trace, row.time, row.signal );
		FitData& fd = u.f.fd;
		ASSERT_GE( fd.properties.getI( "fitReturnValue", -1 ), 0 )
		    << fd.properties.getS( "fitStopReason", "" );
		for ( int i = 0; i < 5; i++ ) {
			// A rate back in the unit 1 is multiplied by the time unit.
			const double back = i == 1 || i == 3 ? row.time : 1 / row.signal;
			const ParamInfo& p = *fd.paramByName( names[i] );
			EXPECT_NEAR( trace.best[i], p.bestFitValue * back, 1e-5 * fabs( trace.best[i] ) ) << names[i];
			EXPECT_NEAR( trace.errors[i], p.stdErr * back, 1e-4 * trace.errors[i] ) << names[i];
		}
	}
}

// A = B observed as A from A0 = 1, k+1 = 1.5 and k-1 = 0.5, at 41 points
// over 4 s with a fixed pseudo-noise of spread 0.005, fitted for both rate
// constants and A0 with times multiplied by the unit. The errors in the fit
// statistics are those of the closed form A(t) = A0 (Aeq + (1 - Aeq)
// e^(-s t)), s = k+1 + k-1, Aeq = k-1 / s, whose Jacobian is worked out here
// at the fit's own values (taken back to the unit 1); a rate's error is
// divided by the unit, A0's stays. The model fit's Jacobian is one of
// central differences of simulations: the errors agree to 1e-3. Inverted in
// the parameters' own units, the covariance lost the rates' directions
// beside A0's at microsecond times.
struct FirstOrderTrace {
	std::vector<double> t, y;
	FirstOrderTrace() {
		const std::vector<double> noise = pseudoNoise( 41, 0.005 );
		for ( int k = 0; k < 41; k++ ) {
			t.push_back( 0.1 * k );
			y.push_back( firstOrderA( 1.5, 0.5, t[k] ) + noise[k] );
		}
	}
	// Sum of squares and Jacobian (by k+1, k-1, A0) at the values.
	double chi2( double k1, double k2, double a0 ) const {
		double sum = 0;
		for ( size_t k = 0; k < t.size(); k++ )
			sum += pow( y[k] - firstOrderA( k1, k2, a0, 0, t[k] ), 2 );
		return sum;
	}
	Eigen::MatrixXd jacobian( double k1, double k2, double a0 ) const {
		const double s = k1 + k2, aeq = k2 / s;
		Eigen::MatrixXd J( t.size(), 3 );
		for ( size_t k = 0; k < t.size(); k++ ) {
			const double e = exp( -s * t[k] ), decay = -( 1 - aeq ) * t[k] * e;
			J.row( k ) << a0 * ( -k2 / ( s * s ) * ( 1 - e ) + decay ),
			    a0 * ( k1 / ( s * s ) * ( 1 - e ) + decay ), aeq + ( 1 - aeq ) * e;
		}
		return J;
	}
};

TEST( PostFitErrors, ModelFitGivesTheSameErrorsInEveryUnitOfTime ) {
	const FirstOrderTrace trace;
	for ( double unit : { 1.0, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9 } ) {
		SCOPED_TRACE( testing::Message() << "time x" << unit );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B", 1, 4 * unit ) );
		f.observe( 0, "A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		std::vector<double> times;
		for ( double t : trace.t )
			times.push_back( t * unit );
		f.data( 0, 0, times, trace.y );
		f.src.rate( 0, 0.5 / unit );
		f.src.rate( 1, 1.5 / unit );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.param( "A_e0_m0" ).constraint = CT_POSITIVE;
		f.param( "A_e0_m0" ).initialValue = 0.8;
		testing::internal::CaptureStdout();
		fit( f.fd, 0, nullptr, 1 );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		ASSERT_EQ( 3, f.fd.paramCount( -1, 1, 0 ) );
		const ParamInfo &p1 = f.param( "k+1" ), &p2 = f.param( "k-1" ), &a0 = f.param( "A_e0_m0" );
		const double k1 = p1.bestFitValue * unit, k2 = p2.bestFitValue * unit;
		EXPECT_NEAR( 1.5, k1, 0.05 );
		EXPECT_NEAR( 0.5, k2, 0.05 );
		EXPECT_NEAR( 1.0, a0.bestFitValue, 0.01 );
		const Eigen::VectorXd errors = referenceErrors( trace.jacobian( k1, k2, a0.bestFitValue ),
		                                                trace.chi2( k1, k2, a0.bestFitValue ) );
		EXPECT_NEAR( errors[0], p1.stdErr * unit, 1e-3 * errors[0] );
		EXPECT_NEAR( errors[1], p2.stdErr * unit, 1e-3 * errors[1] );
		EXPECT_NEAR( errors[2], a0.stdErr, 1e-3 * errors[2] );
	}
	resetFitSettings();
}

} // namespace
