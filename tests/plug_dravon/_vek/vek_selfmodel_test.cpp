// Tests of self-modelling: the penalty terms (curve length, squares of the
// negatives, their weights, conditioning) against values worked out by hand
// on small matrices; the preparation from SVD collections and its refusals;
// a run on two-component data with non-negative truth; the completion
// message taken only for the live run; and the run on the worker pool, met
// on a latch.
#include "queuedmessages.h"
#include "latch.h"
#include "mixturespectra.h"

#include "_vek.h"
#include "vek_selfmodel.h"
#include "vek_spectra.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zmsg.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

ZMat mat( int rows, int cols, std::vector<double> rowMajor ) {
	ZMat m( rows, cols, zmatF64 );
	for ( int r = 0; r < rows; r++ )
		for ( int c = 0; c < cols; c++ )
			m.getD( r, c ) = rowMajor[(size_t)r * cols + c];
	return m;
}

// Empties the message queue; returns the types seen.
std::vector<std::string> drainMessages() {
	std::vector<std::string> types;
	while ( ZHashTable* m = zMsgDequeue() ) {
		types.push_back( m->getS( "type", "" ) );
		delete m;
	}
	return types;
}

// A record set up by hand: Vt, denoised data, wavelengths and data minimum.
struct Hand {
	SpectraInfo si;
	Hand( ZMat vt, ZMat denoised, std::vector<double> w, double dataMin ) {
		si.Vt = new ZMat( vt );
		si.spectraDenoised = new ZMat( denoised );
		si.wavelengths = new double[w.size()];
		for ( size_t i = 0; i < w.size(); i++ )
			si.wavelengths[i] = w[i];
		si.dataMin = dataMin;
	}
};

TEST( SelfModelPenalty, NegativesAndCurveLength ) {
	ZMat m = mat( 2, 2, { 1, -2, -3, 4 } );
	EXPECT_EQ( sseNegatives( m ), 13.0 );
	// Steps of 4 and 1 are 1.6 and 0.4 mean steps (of 2.5), 8 and 2 in the
	// length's measure (a mean step counts 5): lengths sqrt(3^2 + 8^2) and 2,
	// then 8 and 2; the same with the axis in other units or offset.
	ZMat s = mat( 2, 3, { 0, 3, 3, 1, 1, 1 } );
	const double expect = sqrt( 73.0 ) + 2 + 8 + 2;
	for ( double unit : { 1.0, 1e-9, 1e-3, 10.0, 1e7 } ) {
		const double o = 400 * unit;
		double w[3] = { 0, 4 * unit, 5 * unit }, shifted[3] = { o, o + 4 * unit, o + 5 * unit };
		EXPECT_NEAR( getSpectraLen( s, w ), expect, 1e-12 ) << unit;
		EXPECT_NEAR( getSpectraLen( s, shifted ), expect, 1e-9 ) << unit;
	}
	// A repeated wavelength counts the values' steps alone.
	double same[3] = { 500, 500, 500 };
	EXPECT_DOUBLE_EQ( getSpectraLen( s, same ), 3.0 );
	ZMat one = mat( 1, 1, { 7 } );
	double w[1] = { 400 };
	EXPECT_EQ( getSpectraLen( one, w ), 0.0 );
}

TEST( SelfModelPenalty, OneComponentTermsAndWeights ) {
	// Vt = (1, -1) over wavelengths 0 and 1 (one mean step, which counts 5),
	// transform 2: spectra (2, -2), length sqrt(4^2 + 5^2), N_S = 4; pinv = (0.25, -0.25)^T, so data rows (1,
	// -1) and (-2, 0) give concentrations 0.5 and -0.5: N_C = 0.25.
	struct Case {
		double dataMin, expect;
	} cases[] = {
	    { 0.0, sqrt( 41.0 ) + 1 * 0.25 + 50 * 4 },   // both weights at rest
	    { -0.04, sqrt( 41.0 ) + 1 * 0.25 + 50 * 4 }, // not yet below -0.05
	    { -0.3, sqrt( 41.0 ) + 1 * 0.25 },           // spectra may go negative
	    { -0.6, sqrt( 41.0 ) + 50 * 0.25 },          // concentrations weigh 50
	};
	for ( auto& c : cases ) {
		Hand h( mat( 1, 2, { 1, -1 } ), mat( 2, 2, { 1, -1, -2, 0 } ), { 0, 1 }, c.dataMin );
		h.si.dataSize = 1.0; // the weights as for data of size 1
		double x = 2.0;
		ZMat compSpectra, conc;
		EXPECT_NEAR( spectraSelfModelPenalty( h.si, &x, &compSpectra, &conc ), c.expect, 1e-12 ) << c.dataMin;
		EXPECT_DOUBLE_EQ( compSpectra.getD( 0, 1 ), -2.0 );
		EXPECT_DOUBLE_EQ( conc.getD( 1, 0 ), -0.5 );
	}
}

// The same record with the data in units 1e4 and 1e-4 times as large (data
// minimum and size with them): the concentrations follow the unit, the
// spectra and the penalty do not. The data minimum is judged against the
// data's size, N_C in units of it squared: at size 2 a minimum of -0.3 is
// below -0.05 x 2 but not below -0.5 x 2, and N_C = 0.25 counts 0.25 / 4.
TEST( SelfModelPenalty, TermsAndWeightsInAnyUnitOfSignal ) {
	struct Case {
		double dataMin, expect;
	} cases[] = {
	    { 0.0, sqrt( 41.0 ) + 1 * 0.25 / 4 + 50 * 4 },
	    { -0.3, sqrt( 41.0 ) + 1 * 0.25 / 4 },
	    { -1.2, sqrt( 41.0 ) + 50 * 0.25 / 4 },
	};
	for ( auto& c : cases ) {
		for ( double unit : { 1.0, 1e4, 1e-4 } ) {
			SCOPED_TRACE( unit );
			Hand h( mat( 1, 2, { 1, -1 } ), mat( 2, 2, { unit, -unit, -2 * unit, 0 } ), { 0, 1 },
			        c.dataMin * unit );
			h.si.dataSize = 2 * unit;
			double x = 2.0;
			ZMat compSpectra, conc;
			EXPECT_NEAR( spectraSelfModelPenalty( h.si, &x, &compSpectra, &conc ), c.expect, 1e-12 )
			    << c.dataMin;
			EXPECT_DOUBLE_EQ( compSpectra.getD( 0, 1 ), -2.0 );
			EXPECT_DOUBLE_EQ( conc.getD( 1, 0 ), -0.5 * unit );
		}
	}
}

TEST( SelfModelPenalty, ConditioningOfTwoComponents ) {
	// Vt = I, transform diag(2, 1): singular values 2 and 1 add 2^2 - 1 = 3;
	// lengths sqrt(2^2 + 5^2) and sqrt(1 + 5^2) (a mean step counts 5); data
	// I gives concentrations diag(0.5, 1).
	Hand h( mat( 2, 2, { 1, 0, 0, 1 } ), mat( 2, 2, { 1, 0, 0, 1 } ), { 0, 1 }, 0.0 );
	NR3MinimizerContext ctx( &h.si );
	MinVector x( 4 );
	x[0] = 2, x[1] = 0, x[2] = 0, x[3] = 1;
	EXPECT_NEAR( ctx( x ), sqrt( 29.0 ) + sqrt( 26.0 ) + 3.0, 1e-12 );
	EXPECT_NEAR( h.si.concentrations->getD( 0, 0 ), 0.5, 1e-15 );
	EXPECT_EQ( h.si.lastX->getD( 0, 0 ), 2.0 );
	// The gradient probes leave the record at x.
	MinVector g( 4 );
	double before = h.si.penalty;
	ctx.df( x, g );
	EXPECT_EQ( h.si.penalty, before );
	EXPECT_EQ( h.si.lastX->getD( 0, 0 ), 2.0 );
	EXPECT_GT( g[0], 0.0 ); // a larger first spectrum worsens the conditioning
	// A point that is not a number stops the search without touching the record.
	MinVector bad( 4 );
	bad[0] = NAN;
	EXPECT_EQ( ctx( bad ), 0.0 );
	EXPECT_EQ( h.si.penalty, before );
	ctx.df( bad, g );
	EXPECT_EQ( g[0], 0.0 );
	gAbortSelfModel = 0;
}

// Two non-negative components: a decaying and a rising concentration with
// two Gaussian bands; decomposed and stored as the import would.
struct TwoComponents : ::testing::Test {
	ProjectData pd;
	int vtId = -1, uId = -1;
	int savedMax = Vek_spectraMaxComponents;
	double savedCut = Vek_spectraSingularValCutoff;
	ZMat D;

	void SetUp() override {
		drainMessages();
		gSpectraSelfModelActive = 0;
		const int T = 40, W = 60;
		std::vector<double> t( T ), w( W );
		D.alloc( T, W, zmatF64 );
		for ( int i = 0; i < T; i++ )
			t[i] = 0.1 * i;
		for ( int j = 0; j < W; j++ )
			w[j] = 400 + 5 * j;
		for ( int i = 0; i < T; i++ )
			for ( int j = 0; j < W; j++ ) {
				double c1 = exp( -t[i] ), c2 = 1 - exp( -t[i] );
				double s1 = exp( -0.5 * pow( ( w[j] - 480 ) / 30, 2 ) ),
				       s2 = 0.6 * exp( -0.5 * pow( ( w[j] - 600 ) / 40, 2 ) );
				D.getD( i, j ) = c1 * s1 + c2 * s2;
			}
		Vek_spectraMaxComponents = 2;
		Vek_spectraSingularValCutoff = 1e-6;
		KineticTrace *U = nullptr, *Vt = nullptr;
		ZMat* S = nullptr;
		testing::internal::CaptureStdout();
		int k = decompSpectra( D, t.data(), w.data(), &U, &S, &Vt, nullptr );
		testing::internal::GetCapturedStdout();
		ASSERT_EQ( k, 2 );
		TraceCollection* uc = pd.addAsCollection( U );
		TraceCollection* vc = pd.addAsCollection( Vt );
		uId = uc->properties.getI( "id" );
		vtId = vc->properties.getI( "id" );
		vc->properties.putI( "spectralBasisSVD", 1 );
		vc->properties.putI( "idU", uId );
		for ( int i = 0; i < S->rows; i++ )
			vc->properties.putD( ZTmpStr( "S%d", i ), S->getD( i, 0 ) );
		delete U;
		delete Vt;
		delete S;
	}
	void TearDown() override {
		Vek_spectraMaxComponents = savedMax;
		Vek_spectraSingularValCutoff = savedCut;
		gSpectraSelfModelActive = 0;
		g_SpectraInfo.clear();
		drainMessages();
	}
	KineticTrace* vtTrace( int i ) {
		ZTLVec<KineticTrace*> v;
		pd.getTracesFromCollection( *pd.getTraceCollectionFromId( vtId ), v );
		return v.items[i];
	}
};

TEST_F( TwoComponents, PreparationRebuildsTheData ) {
	SpectraInfo* si = prepareSpectraForSelfModel( pd, vtId, uId );
	ASSERT_EQ( si, &g_SpectraInfo );
	ASSERT_EQ( si->Vt->rows, 2 );
	EXPECT_EQ( si->wavelengths[1], 405.0 );
	EXPECT_NEAR( si->times[1], 0.1, 1e-15 );
	double err = 0;
	for ( int i = 0; i < D.rows; i++ )
		for ( int j = 0; j < D.cols; j++ )
			err = std::max( err, fabs( si->spectraDenoised->getD( i, j ) - D.getD( i, j ) ) );
	EXPECT_LT( err, 1e-12 ); // the data have rank 2
	EXPECT_GE( si->dataMin, -1e-12 );
}

TEST_F( TwoComponents, ARunEndsWithoutNegativePartsAndReproducesTheData ) {
	SpectraInfo* si = prepareSpectraForSelfModel( pd, vtId, uId );
	ASSERT_NE( si, nullptr );
	// The start (the basis spectra themselves) has negative parts.
	NR3MinimizerContext ctx( si );
	MinVector identity( 4 );
	identity[0] = identity[3] = 1.0;
	ctx( identity );
	EXPECT_GT( sseNegatives( *si->spectra ) + sseNegatives( *si->concentrations ), 1e-3 );
	spectraSelfModelNR3( si );
	ZMat& S = *si->spectra;
	ZMat& C = *si->concentrations;
	double sMax = 0, sMin = 0, cMax = 0, cMin = 0;
	for ( int r = 0; r < S.rows; r++ )
		for ( int c = 0; c < S.cols; c++ )
			sMax = std::max( sMax, S.getD( r, c ) ), sMin = std::min( sMin, S.getD( r, c ) );
	for ( int r = 0; r < C.rows; r++ )
		for ( int c = 0; c < C.cols; c++ )
			cMax = std::max( cMax, C.getD( r, c ) ), cMin = std::min( cMin, C.getD( r, c ) );
	EXPECT_GT( sMax, 0.0 );
	EXPECT_GT( cMax, 0.0 );
	EXPECT_GT( sMin, -0.01 * sMax );
	EXPECT_GT( cMin, -0.01 * cMax );
	// concentrations x spectra = the denoised data.
	double err = 0, top = 0;
	for ( int i = 0; i < D.rows; i++ )
		for ( int j = 0; j < D.cols; j++ ) {
			double v = 0;
			for ( int c = 0; c < S.rows; c++ )
				v += C.getD( i, c ) * S.getD( c, j );
			err = std::max( err, fabs( v - si->spectraDenoised->getD( i, j ) ) );
			top = std::max( top, fabs( D.getD( i, j ) ) );
		}
	EXPECT_LT( err, 1e-9 * top );
}

// The same two-component data in units 1e4 and 1e-4 times as large give the
// same postulated spectra and the concentrations times the unit: the run
// weighs the concentrations' negative parts and the data minimum at the
// size of the data.
TEST_F( TwoComponents, TheSameDataInOtherUnitsGiveTheSameSpectra ) {
	std::vector<double> spectra, conc;
	for ( double unit : { 1.0, 1e4, 1e-4 } ) {
		SCOPED_TRACE( unit );
		ZTLVec<KineticTrace*> us;
		pd.getTracesFromCollection( *pd.getTraceCollectionFromId( uId ), us );
		TraceCollection* vc = pd.getTraceCollectionFromId( vtId );
		// The singular values carry the unit (U and Vt have none).
		for ( int i = 0; i < 2; i++ )
			vc->properties.putD( ZTmpStr( "S%d", i ), vc->properties.getD( ZTmpStr( "S%d", i ), 0 ) * unit );
		SpectraInfo* si = prepareSpectraForSelfModel( pd, vtId, uId );
		ASSERT_NE( si, nullptr );
		EXPECT_NEAR( unit, si->dataSize, 1e-9 * unit ); // the first band's peak at t = 0
		spectraSelfModelNR3( si );
		ZMat& S = *si->spectra;
		ZMat& C = *si->concentrations;
		std::vector<double> s( (double*)S.data, (double*)S.data + S.rows * S.cols );
		std::vector<double> c( (double*)C.data, (double*)C.data + C.rows * C.cols );
		for ( double& v : c )
			v /= unit;
		if ( spectra.empty() ) {
			spectra = s, conc = c;
		} else {
			ASSERT_EQ( spectra.size(), s.size() );
			ASSERT_EQ( conc.size(), c.size() );
			for ( size_t i = 0; i < s.size(); i++ )
				EXPECT_NEAR( spectra[i], s[i], 1e-6 ) << i;
			for ( size_t i = 0; i < c.size(); i++ )
				EXPECT_NEAR( conc[i], c[i], 1e-6 * 10 ) << i;
		}
		for ( int i = 0; i < 2; i++ )
			vc->properties.putD( ZTmpStr( "S%d", i ), vc->properties.getD( ZTmpStr( "S%d", i ), 0 ) / unit );
		g_SpectraInfo.clear();
	}
}

// The postulated spectra of a run against the true ones: the worst cosine
// of the best pairing, and the largest share of a spectrum's area that lies
// below 0 (in %).
struct Recovery {
	double worstCosine, negativePercent;
};

Recovery recoveryOf( ZMat& S, const std::vector<std::vector<double>>& truth ) {
	const int k = S.rows, W = S.cols;
	auto cosine = [&]( int r, const std::vector<double>& t ) {
		double st = 0, ss = 0, tt = 0;
		for ( int c = 0; c < W; c++ )
			st += S.getD( r, c ) * t[(size_t)c], ss += S.getD( r, c ) * S.getD( r, c ),
			    tt += t[(size_t)c] * t[(size_t)c];
		return st / sqrt( ss * tt );
	};
	Recovery out{ 0, 0 };
	std::vector<int> order( (size_t)k );
	for ( int i = 0; i < k; i++ )
		order[(size_t)i] = i;
	do {
		double worst = 1;
		for ( int r = 0; r < k; r++ )
			worst = std::min( worst, cosine( r, truth[(size_t)order[(size_t)r]] ) );
		out.worstCosine = std::max( out.worstCosine, worst );
	} while ( std::next_permutation( order.begin(), order.end() ) );
	for ( int r = 0; r < k; r++ ) {
		double neg = 0, all = 0;
		for ( int c = 0; c < W; c++ )
			neg += std::max( 0.0, -S.getD( r, c ) ), all += fabs( S.getD( r, c ) );
		out.negativePercent = std::max( out.negativePercent, 100 * neg / all );
	}
	return out;
}

// Decomposes data (times x wavelengths) into two components stored as the
// import would, self-models them and compares with the true spectra.
Recovery selfModelTwo( ZMat& D, std::vector<double> t, std::vector<double> w,
                       const std::vector<std::vector<double>>& truth ) {
	ProjectData pd;
	const int savedMax = Vek_spectraMaxComponents;
	const double savedCut = Vek_spectraSingularValCutoff;
	Vek_spectraMaxComponents = 2;
	Vek_spectraSingularValCutoff = 1e-6;
	KineticTrace *U = nullptr, *Vt = nullptr;
	ZMat* S = nullptr;
	testing::internal::CaptureStdout();
	const int k = decompSpectra( D, t.data(), w.data(), &U, &S, &Vt, nullptr );
	Vek_spectraMaxComponents = savedMax;
	Vek_spectraSingularValCutoff = savedCut;
	Recovery r{ 0, 100 };
	if ( k == 2 ) {
		TraceCollection* uc = pd.addAsCollection( U );
		TraceCollection* vc = pd.addAsCollection( Vt );
		vc->properties.putI( "spectralBasisSVD", 1 );
		vc->properties.putI( "idU", uc->properties.getI( "id" ) );
		for ( int i = 0; i < S->rows; i++ )
			vc->properties.putD( ZTmpStr( "S%d", i ), S->getD( i, 0 ) );
		SpectraInfo* si =
		    prepareSpectraForSelfModel( pd, vc->properties.getI( "id" ), uc->properties.getI( "id" ) );
		if ( si ) {
			spectraSelfModelNR3( si );
			r = recoveryOf( *si->spectra, truth );
		}
		g_SpectraInfo.clear();
	}
	testing::internal::GetCapturedStdout();
	delete U;
	delete Vt;
	delete S;
	return r;
}

// The same two-component spectra with the wavelengths in nm, um, Angstrom
// and m: the postulated spectra are the same, as close to the true bands as
// in nanometres, with next to no area below 0.
TEST( SelfModelUnits, TheWavelengthUnitChangesNothing ) {
	struct Data {
		const char* what;
		ZMat D;
		std::vector<double> t, wNm;
		std::vector<std::vector<double>> truth;
	};
	std::vector<Data> sets;
	{
		MixtureSpectra m = mixtureSpectra( 1.0 );
		Data d{ "mixture, 10 nm steps, noise", m.data, m.times, m.waves, { {}, {} } };
		for ( double w : m.waves ) {
			d.truth[0].push_back( exp( -0.5 * pow( ( w - 480 ) / 30, 2 ) ) );
			d.truth[1].push_back( 0.7 * exp( -0.5 * pow( ( w - 600 ) / 40, 2 ) ) );
		}
		sets.push_back( d );
	}
	{
		const int T = 40, W = 60;
		Data d{ "two bands, 5 nm steps", ZMat( T, W, zmatF64 ), {}, {}, { {}, {} } };
		for ( int i = 0; i < T; i++ )
			d.t.push_back( 0.1 * i );
		for ( int j = 0; j < W; j++ ) {
			double w = 400 + 5 * j;
			d.wNm.push_back( w );
			d.truth[0].push_back( exp( -0.5 * pow( ( w - 480 ) / 30, 2 ) ) );
			d.truth[1].push_back( 0.6 * exp( -0.5 * pow( ( w - 600 ) / 40, 2 ) ) );
		}
		for ( int i = 0; i < T; i++ )
			for ( int j = 0; j < W; j++ )
				d.D.getD( i, j ) = exp( -d.t[i] ) * d.truth[0][j] + ( 1 - exp( -d.t[i] ) ) * d.truth[1][j];
		sets.push_back( d );
	}
	for ( Data& d : sets ) {
		SCOPED_TRACE( d.what );
		Recovery nm{ 0, 0 };
		for ( double unit : { 1.0, 1e-3, 10.0, 1e-9 } ) {
			SCOPED_TRACE( unit );
			std::vector<double> w = d.wNm;
			for ( double& v : w )
				v *= unit;
			Recovery r = selfModelTwo( d.D, d.t, w, d.truth );
			EXPECT_GT( r.worstCosine, 0.99995 );
			EXPECT_LT( r.negativePercent, 0.5 );
			if ( unit == 1.0 ) {
				nm = r;
				continue;
			}
			// The same answer to the minimiser's tolerance.
			EXPECT_NEAR( nm.worstCosine, r.worstCosine, 3e-5 );
			EXPECT_NEAR( nm.negativePercent, r.negativePercent, 0.05 );
		}
	}
}

TEST_F( TwoComponents, RefusalsComeWithAMessage ) {
	// No basis spectrum shown: k = 0.
	vtTrace( 0 )->properties.putI( "plot", 0 );
	EXPECT_EQ( prepareSpectraForSelfModel( pd, vtId, uId ), nullptr );
	EXPECT_EQ( drainMessages(), std::vector<std::string>{ "Vek_MessageBox" } );
	vtTrace( 0 )->properties.putI( "plot", 1 );
	// A missing collection.
	EXPECT_EQ( prepareSpectraForSelfModel( pd, vtId, 9999 ), nullptr );
	EXPECT_EQ( drainMessages(), std::vector<std::string>{ "Vek_MessageBox" } );
	// A run in progress keeps its record.
	ASSERT_NE( prepareSpectraForSelfModel( pd, vtId, uId ), nullptr );
	int serial = g_SpectraInfo.serial;
	gSpectraSelfModelActive = 1;
	EXPECT_EQ( prepareSpectraForSelfModel( pd, vtId, uId ), nullptr );
	EXPECT_EQ( drainMessages(), std::vector<std::string>{ "Vek_MessageBox" } );
	EXPECT_EQ( g_SpectraInfo.serial, serial );
	EXPECT_NE( g_SpectraInfo.Vt, nullptr );
	// Without a pool nothing starts, and the run is not left marked active.
	gSpectraSelfModelActive = 0;
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = nullptr;
	EXPECT_EQ( requestSpectraSelfModel( pd, vtId, uId ), 0 );
	EXPECT_EQ( gSpectraSelfModelActive, 0 );
	g_pThreadPool = saved;
}

int countCollections( ProjectData& pd, const char* name ) {
	int n = 0;
	for ( int i = 0; i < pd.collections.count; i++ )
		if ( !strcmp( pd.collections.items[i]->properties.getS( "name", "" ), name ) ) n++;
	return n;
}

void dispatch( const char* text ) {
	ZHashTable* m = zMsgQueue( "%s", text );
	(void)m;
	while ( ZHashTable* q = zMsgDequeue() )
		zMsgDispatchNow( q );
}

TEST_F( TwoComponents, ForgedCompletionNumbersAreIgnored ) {
	projectData.clear();
	SpectraInfo* si = prepareSpectraForSelfModel( pd, vtId, uId );
	ASSERT_NE( si, nullptr );
	spectraSelfModelNR3( si );
	gSpectraSelfModelActive = 1;
	long addr = (long)si;
	int serial = si->serial;
	// The run travels as a pointer record; the numbers of the run written as
	// text name nothing.
	auto complete = []( void* info, int serial, int withSerial ) {
		ZHashTable* m = new ZHashTable;
		m->putS( "type", "Vek_SpectraSelfModelComplete" );
		m->putP( "spectraInfo", info );
		if ( withSerial ) m->putI( "serial", serial );
		zMsgDispatchNow( m );
	};
	complete( (char*)si + 8, serial, 1 );
	complete( si, serial + 1, 1 );
	complete( si, 0, 0 );
	dispatch( ZTmpStr( "type=Vek_SpectraSelfModelComplete spectraInfo=%ld serial=%d", addr, serial ) );
	EXPECT_EQ( projectData.collections.count, 0 );
	EXPECT_EQ( gSpectraSelfModelActive, 1 );
	complete( si, serial, 1 );
	EXPECT_EQ( countCollections( projectData, "Postulated Spectra" ), 1 );
	EXPECT_EQ( countCollections( projectData, "Postulated Concentrations" ), 1 );
	EXPECT_EQ( gSpectraSelfModelActive, 0 );
	// Spectra over the wavelengths, concentrations over the times.
	TraceCollection* compSpectra = projectData.getTraceCollectionFromName( "Postulated Spectra" );
	TraceCollection* conc = projectData.getTraceCollectionFromName( "Postulated Concentrations" );
	ASSERT_EQ( compSpectra->traceIds.count, 2 );
	ASSERT_EQ( conc->traceIds.count, 2 );
	KineticTrace* s0 = projectData.getTraceFromId( compSpectra->traceIds.items[0] );
	KineticTrace* c1 = projectData.getTraceFromId( conc->traceIds.items[1] );
	EXPECT_EQ( s0->cols, 60 );
	EXPECT_EQ( s0->time[1], 405.0 );
	EXPECT_EQ( s0->data[7], si->spectra->getD( 0, 7 ) );
	EXPECT_EQ( c1->cols, 40 );
	EXPECT_EQ( c1->data[5], si->concentrations->getD( 5, 1 ) );
	// The same message again names no live run.
	complete( si, serial, 1 );
	EXPECT_EQ( projectData.collections.count, 2 );
	projectData.clear();
}

void countDownTask( void* arg ) {
	static_cast<Latch*>( arg )->countDown();
}
void noDelete( void* ) {}

TEST_F( TwoComponents, RunsOnTheWorkerPool ) {
	projectData.clear();
	zMsgMutex = queueLockHook;
	ThreadPool pool;
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	ASSERT_EQ( requestSpectraSelfModel( pd, vtId, uId ), 1 );
	// A second request while the run is active is refused.
	EXPECT_EQ( requestSpectraSelfModel( pd, vtId, uId ), 0 );
	// One worker takes tasks in order: the latch task runs after the run.
	Latch done( 1 );
	ASSERT_EQ( pool.setTask( "latch", countDownTask, &done, noDelete, 0 ), 1 );
	done.wait();
	// What the run queued, handled in order; what the handlers queue in turn
	// (the box's own dialog messages) is not the run's.
	std::vector<ZHashTable*> queued;
	while ( ZHashTable* q = zMsgDequeue() )
		queued.push_back( q );
	std::vector<std::string> types;
	for ( ZHashTable* q : queued ) {
		types.push_back( q->getS( "type", "" ) );
		zMsgDispatchNow( q );
	}
	while ( ZHashTable* q = zMsgDequeue() )
		delete q;
	EXPECT_EQ( types, ( std::vector<std::string>{ "Vek_MessageBox", "Vek_SpectraSelfModelComplete" } ) );
	EXPECT_EQ( gSpectraSelfModelActive, 0 );
	EXPECT_EQ( countCollections( projectData, "Postulated Spectra" ), 1 );
	pool.free();
	zMsgMutex = nullptr;
	g_pThreadPool = saved;
	projectData.clear();
}

// A task that holds its worker until released: a live fit, as far as the
// repository's rule can tell.
struct HeldTask {
	Latch started{ 1 }, release{ 1 };
};
void holdTask( void* arg ) {
	HeldTask* h = static_cast<HeldTask*>( arg );
	h->started.countDown();
	h->release.wait();
}

TEST_F( TwoComponents, CompletionWaitsWhileAFitReadsTheRepository ) {
	projectData.clear();
	SpectraInfo* si = prepareSpectraForSelfModel( pd, vtId, uId );
	ASSERT_NE( si, nullptr );
	spectraSelfModelNR3( si );
	gSpectraSelfModelActive = 1;
	zMsgMutex = queueLockHook;
	ThreadPool pool;
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	HeldTask fit;
	ZHashTable* waiting = nullptr;
	if ( pool.setTask( "fit", holdTask, &fit, noDelete, 0 ) ) {
		fit.started.wait();
		ZHashTable* m = new ZHashTable;
		m->putS( "type", "Vek_SpectraSelfModelComplete" );
		m->putP( "spectraInfo", si );
		m->putI( "serial", si->serial );
		zMsgDispatchNow( m );
		// Nothing reaches the repository while the fit runs; the run stays
		// active and its completion waits in the queue.
		EXPECT_EQ( projectData.collections.count, 0 );
		EXPECT_EQ( gSpectraSelfModelActive, 1 );
		waiting = zMsgDequeue();
		EXPECT_EQ( nullptr, zMsgDequeue() );
		// The fit ends (one worker: the next task starts after it is gone).
		fit.release.countDown();
		Latch after( 1 );
		if ( pool.setTask( "latch", countDownTask, &after, noDelete, 0 ) ) after.wait();
	} else {
		ADD_FAILURE() << "the pool refused the held task";
	}
	EXPECT_NE( waiting, nullptr ) << "the completion did not wait";
	if ( waiting ) {
		EXPECT_TRUE( waiting->isS( "type", "Vek_SpectraSelfModelComplete" ) );
		EXPECT_GT( waiting->getI( "__countdown__", 0 ), 0 );
		zMsgDispatchNow( waiting );
		EXPECT_EQ( countCollections( projectData, "Postulated Spectra" ), 1 );
		EXPECT_EQ( countCollections( projectData, "Postulated Concentrations" ), 1 );
		EXPECT_EQ( gSpectraSelfModelActive, 0 );
	}
	pool.free();
	zMsgMutex = nullptr;
	g_pThreadPool = saved;
	projectData.clear();
}

} // namespace
