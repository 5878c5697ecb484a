// Spectral fit results filed in the repository: spectra built from two
// known component spectra and closed-form amplitudes (A(t) = exp(-k t),
// B(t) = 1 - A(t), a rate per experiment) are solved back as postulated
// spectra, one set for both experiments or one per experiment, with the box
// when one set was asked for and the data do not share it; the
// reconstructed spectra equal the data; a second fit replaces what the
// first filed; an experiment whose spectral data are missing is left out.
// The overlays of a transformed observable: the pseudo-inverse of its
// coefficients times its amplitudes.
#include "ui_spectralresults.h"

#include "_vek.h"
#include "fitproject.h"
#include "queuedmessages.h"
#include "view_expdraw.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const int T = 21, W = 6;

double specA( int c ) {
	return exp( -0.5 * ( c - 1 ) * ( c - 1 ) );
}
double specB( int c ) {
	return 0.8 * exp( -0.3 * ( c - 4 ) * ( c - 4 ) );
}

struct SpectralResults : ZUITree {
	void SetUp() override {
		ZUITree::SetUp();
		FitProject::reset();
		projectData.clear();
		clearExperimentPlotOverlays();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	}
	void TearDown() override {
		drain();
		clearExperimentPlotOverlays();
		FitProject::reset();
		projectData.clear();
		ZUITree::TearDown();
	}
	// A master "Experiment <label>" observing A and B, whose simulated
	// observables are the closed forms of rate k at T times over [0, 4],
	// and whose spectral data are A S_A + B S_B over wavelengths from
	// `firstWavelength` (a negative spectralId leaves the data out and names
	// that id).
	static KineticExperiment* spectralExperiment( const char* label, double k, double firstWavelength,
	                                              int spectralId = 0 ) {
		KineticExperiment* e = FitProject::experiment( { "A", "B" }, 4.0 );
		e->properties.putS( "name", ZTmpStr( "Experiment %s", label ) );
		{
			PMutexLock guard( e->tracesLock );
			e->traceOC.init( 2, T, 0, 0 );
			for ( int r = 0; r < T; r++ ) {
				double t = 0.2 * r, v[2] = { exp( -k * t ), 1 - exp( -k * t ) };
				e->traceOC.add( t, v );
			}
		}
		if ( spectralId < 0 ) {
			e->properties.putI( "spectralData", spectralId );
			return e;
		}
		KineticTrace* sp = new KineticTrace;
		sp->init( T, W, 0, 1 );
		sp->cols = W;
		for ( int c = 0; c < W; c++ ) {
			sp->time[c] = firstWavelength + 10 * c;
			for ( int r = 0; r < T; r++ ) {
				double t = 0.2 * r;
				sp->data[(size_t)c * T + r] = exp( -k * t ) * specA( c ) + ( 1 - exp( -k * t ) ) * specB( c );
			}
		}
		for ( int r = 0; r < T; r++ )
			sp->rowCoords[r] = 0.2 * r;
		e->properties.putI( "spectralData", projectData.add( sp ) );
		return e;
	}
	static std::string prop( ZHashTable& t, const char* key ) {
		char buf[256];
		int len = (int)sizeof( buf );
		return t.getS( key, "", buf, &len );
	}
	// The collections whose source begins with the text.
	static std::vector<TraceCollection*> collections( const char* source ) {
		std::vector<TraceCollection*> out;
		for ( int i = 0; i < projectData.collections.count; i++ ) {
			TraceCollection* c = projectData.collections.items[i];
			if ( prop( c->properties, "source" ).rfind( source, 0 ) == 0 ) out.push_back( c );
		}
		return out;
	}
	// The collection holds the two true spectra.
	static void expectTrueSpectra( TraceCollection* c ) {
		ASSERT_EQ( 2, c->traceIds.count );
		for ( int j = 0; j < 2; j++ ) {
			KineticTrace* s = projectData.getTraceFromId( c->traceIds.items[j] );
			ASSERT_NE( nullptr, s );
			ASSERT_EQ( W, s->cols );
			for ( int w = 0; w < W; w++ )
				EXPECT_NEAR( j == 0 ? specA( w ) : specB( w ), s->data[(size_t)w * s->rows], 1e-9 )
				    << j << "," << w;
		}
	}
	// The reconstructed spectra of the experiment equal its data.
	static void expectReconstructed( KineticExperiment* e ) {
		TraceCollection* c =
		    projectData.getTraceCollectionFromId( e->properties.getI( "myReconstructedSpectraId", -1 ) );
		ASSERT_NE( nullptr, c );
		EXPECT_EQ( e->properties.getI( "spectralData", -2 ), c->properties.getI( "observedSpectraId", -1 ) );
		KineticTrace* r = projectData.getTraceFromId( c->traceIds.items[0] );
		KineticTrace* d = projectData.getTraceFromId( e->properties.getI( "spectralData", -1 ) );
		ASSERT_TRUE( r && d );
		double worst = 0;
		for ( int row = 0; row < T; row++ )
			for ( int w = 0; w < W; w++ ) {
				double got = 0;
				// The reconstruction's layout: one row per time over the wavelengths.
				if ( r->rows == T && r->cols == W )
					got = r->data[(size_t)w * T + row];
				else if ( r->rows == W && r->cols == T )
					got = r->data[(size_t)row * W + w];
				worst = fmax( worst, fabs( got - d->data[(size_t)w * T + row] ) );
			}
		EXPECT_LT( worst, 1e-9 );
	}
	static std::vector<std::string> boxes() {
		std::vector<std::string> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) out.push_back( b.title );
			delete m;
		}
		return out;
	}
};

TEST_F( SpectralResults, OneSetOrOnePerExperimentAndTheBoxWhenNoSetIsShared ) {
	struct Case {
		const char* what;
		int perExperiment;
		double secondWavelength; // 400: the same wavelengths as the first
		size_t postulated;
		int box;
	} cases[] = {
	    { "shared", 0, 400, 1, 0 },
	    { "per experiment", 1, 400, 2, 0 },
	    { "not shared", 0, 405, 2, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FitProject::reset();
		projectData.clear();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		KineticExperiment* e1 = spectralExperiment( "1", 1.0, 400 );
		KineticExperiment* e2 = spectralExperiment( "2", 2.5, c.secondWavelength );
		globalFit.properties.putI( "fitSpectraComponentsPerExperiment", c.perExperiment );
		updateSpectralFitResults( kSystem, 0 );
		std::vector<std::string> shown = boxes();
		EXPECT_EQ( (size_t)c.box, shown.size() );
		if ( c.box ) {
			EXPECT_EQ( "Inconsistent Linear System", shown[0] );
		}
		std::vector<TraceCollection*> p = collections( "Postulated Spectra" );
		ASSERT_EQ( c.postulated, p.size() );
		for ( TraceCollection* col : p )
			expectTrueSpectra( col );
		if ( c.postulated == 2 ) {
			EXPECT_EQ( "Postulated Spectra 1*", prop( p[0]->properties, "source" ) );
			EXPECT_EQ( "Postulated Spectra 2*", prop( p[1]->properties, "source" ) );
			EXPECT_EQ( 0u, prop( p[1]->properties, "optime" ).rfind( "Components2: ", 0 ) );
			EXPECT_EQ( p[0]->properties.getI( "id", -1 ),
			           e1->properties.getI( "myPostulatedSpectraId", -2 ) );
			EXPECT_EQ( p[1]->properties.getI( "id", -1 ),
			           e2->properties.getI( "myPostulatedSpectraId", -2 ) );
			EXPECT_EQ( -1, projectOptions.getI( "postulatedSpectraId", -1 ) ) << "no shared set was filed";
		} else {
			EXPECT_EQ( "Postulated Spectra*", prop( p[0]->properties, "source" ) );
			EXPECT_EQ( 0u, prop( p[0]->properties, "optime" ).rfind( "Components*: ", 0 ) );
		}
		expectReconstructed( e1 );
		expectReconstructed( e2 );
		EXPECT_EQ( 2u, collections( "Reconstructed Spectra" ).size() );
	}
}

TEST_F( SpectralResults, ASecondFitReplacesWhatTheFirstFiled ) {
	for ( int perExperiment : { 0, 1 } ) {
		SCOPED_TRACE( perExperiment );
		FitProject::reset();
		projectData.clear();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		KineticExperiment* e1 = spectralExperiment( "1", 1.0, 400 );
		KineticExperiment* e2 = spectralExperiment( "2", 2.5, 400 );
		globalFit.properties.putI( "fitSpectraComponentsPerExperiment", perExperiment );
		updateSpectralFitResults( kSystem, 1 );
		const int collectionsAfterFirst = projectData.collections.count;
		const int ids[] = { e1->properties.getI( "myReconstructedSpectraId", -1 ),
		                    e2->properties.getI( "myReconstructedSpectraId", -1 ) };
		updateSpectralFitResults( kSystem, 1 );
		EXPECT_EQ( collectionsAfterFirst, projectData.collections.count );
		EXPECT_EQ( ids[0], e1->properties.getI( "myReconstructedSpectraId", -1 ) );
		EXPECT_EQ( ids[1], e2->properties.getI( "myReconstructedSpectraId", -1 ) );
		for ( TraceCollection* col : collections( "Postulated Spectra" ) )
			expectTrueSpectra( col );
		EXPECT_LE( 1u, countOf( "Vek_UpdateProjectDataList" ) ) << "the list is rebuilt";
	}
}

TEST_F( SpectralResults, AnExperimentWithoutItsSpectralDataIsLeftOut ) {
	KineticExperiment* e1 = spectralExperiment( "1", 1.0, 400 );
	KineticExperiment* e2 = spectralExperiment( "2", 2.5, 400, -7 );
	updateSpectralFitResults( kSystem, 0 );
	EXPECT_TRUE( boxes().empty() );
	std::vector<TraceCollection*> p = collections( "Postulated Spectra" );
	ASSERT_EQ( 1u, p.size() );
	expectTrueSpectra( p[0] );
	expectReconstructed( e1 );
	EXPECT_EQ( -1, e2->properties.getI( "myReconstructedSpectraId", -1 ) );

	// Nothing spectral, nothing filed.
	projectData.clear();
	e1->properties.putS( "spectralData", nullptr );
	e2->properties.putS( "spectralData", nullptr );
	updateSpectralFitResults( kSystem, 0 );
	EXPECT_EQ( 0, projectData.collections.count );
	EXPECT_EQ( 0u, countOf( "Vek_UpdateProjectDataList" ) );
}

TEST_F( SpectralResults, TransformedOverlaysArePseudoInverseTimesAmplitudes ) {
	KineticExperiment* e = FitProject::experiment( { "A", "B", "svd_011*A + svd_012*B" }, 4.0 );
	ASSERT_EQ( 0, e->id );
	FitProject::table();
	kSystem.paramGetByName( "svd_011" )->value = 2.0;
	kSystem.paramGetByName( "svd_012" )->value = 3.0;
	FitProject::simulate();
	// The measured amplitude of the transformed slot: s(t) = 1 + t.
	FitProject::data( e, 2, 5, 4.0, []( double t ) { return 1 + t; } );
	setTransformedPlotOverlays( static_cast<DravonExperiment*>( e ) );
	PlotOverlay* o = getExperimentPlotOverlay( e->id );
	ASSERT_NE( nullptr, o );
	ASSERT_NE( nullptr, o->traces[0] );
	EXPECT_EQ( e->traceC.cols, o->traces[0]->cols ) << "a copy of the simulated concentrations";
	KineticTrace* amps = o->traces[1];
	ASSERT_NE( nullptr, amps );
	ASSERT_EQ( 2, amps->rows );
	ASSERT_EQ( 5, amps->cols );
	// pinv([2 3]) = [2 3]^T / 13.
	for ( int i = 0; i < 5; i++ ) {
		double t = i, s = 1 + t;
		EXPECT_NEAR( t, amps->time[i], 1e-12 );
		EXPECT_NEAR( 2 * s / 13, amps->data[(size_t)i * 2], 1e-9 ) << i;
		EXPECT_NEAR( 3 * s / 13, amps->data[(size_t)i * 2 + 1], 1e-9 ) << i;
	}

	// Members and experiments without transformed observables get none.
	clearExperimentPlotOverlays();
	e->slaveToExperimentId = 99;
	setTransformedPlotOverlays( static_cast<DravonExperiment*>( e ) );
	EXPECT_EQ( nullptr, getExperimentPlotOverlay( e->id ) );
}

} // namespace
