// Three-dimensional spectra import: reading the matrix in both orientations,
// the failures, the decomposition into the U and Vt collections (the same
// components in any unit of signal, none made where none is kept) and the
// lag-1 autocorrelation.
#include "vek_import3d.h"

#include "kineticbase_trace.h"
#include "mixturespectra.h"
#include "queuedmessages.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_vars.h"
#include "zmat.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

struct Matrix3d {
	ImportLines lines;
	ImportSurvey survey;
	Spectra3dImport in;
	int read( const std::string& text, int timeScale = 0 ) {
		lines = ImportLines();
		splitImportText( text.data(), text.size(), lines );
		if ( surveyImport( lines, 1, survey ) != IMPORT_OK ) return -1;
		in = Spectra3dImport();
		in.titles = survey.titles;
		in.firstLine = survey.firstDataLineIndex;
		in.lastLine = survey.lastDataLineIndex;
		in.timeScale = timeScale;
		in.filename = "m.txt";
		return 0;
	}
};

TEST( Spectra3d, BothOrientationsGiveOneMatrix ) {
	// Rows of wavelengths (no corner label), then rows of times.
	Matrix3d a, b;
	ASSERT_EQ( a.read( "\t0 1 2\n350 1 2 3\n360 4 5 6\n" ), 0 );
	ASSERT_EQ( b.read( "time/w 350 360\n0 1 4\n1 2 5\n2 3 6\n" ), 0 );
	ZMat ma, mb;
	std::vector<double> ta, wa, tb, wb;
	ASSERT_EQ( readSpectraMatrix( a.lines, a.in, ma, ta, wa ), 1 );
	ASSERT_EQ( readSpectraMatrix( b.lines, b.in, mb, tb, wb ), 1 );
	EXPECT_EQ( ta, ( std::vector<double>{ 0, 1, 2 } ) );
	EXPECT_EQ( wa, ( std::vector<double>{ 350, 360 } ) );
	EXPECT_EQ( ta, tb );
	EXPECT_EQ( wa, wb );
	ASSERT_EQ( ma.rows, 3 );
	ASSERT_EQ( ma.cols, 2 );
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 2; c++ ) {
			EXPECT_EQ( ma.getD( r, c ), mb.getD( r, c ) );
			EXPECT_EQ( ma.getD( r, c ), 1.0 + r + 3 * c );
		}
	// One spectra trace either way.
	for ( Matrix3d* m : { &a, &b } ) {
		ProjectData pd;
		int id = -1;
		ASSERT_EQ( importSpectraMatrix( m->lines, m->in, pd, &id ), 1 );
		TraceCollection* c = pd.getTraceCollectionFromId( id );
		ASSERT_NE( c, nullptr );
		ASSERT_EQ( c->traceIds.count, 1 );
		KineticTrace* t = pd.getTraceFromId( c->traceIds.items[0] );
		EXPECT_EQ( t->rows, 3 );
		EXPECT_EQ( t->cols, 2 );
		EXPECT_STREQ( t->properties.getS( "name", "" ), "A" );
		EXPECT_EQ( c->properties.getI( "dimensions", 0 ), 3 );
		EXPECT_STREQ( c->properties.getS( "source", "" ), "m.txt" );
	}
	projectOptions.clear();
}

// A byte-order mark before the corner label "time/w" once hid the label:
// rows of times were read as wavelengths. Skipped, both files give the
// matrix the file without it gives.
TEST( Spectra3d, AByteOrderMarkKeepsTheCornerLabel ) {
	for ( const char* text : { "time/w 350 360\n0 1 4\n1 2 5\n2 3 6\n", "0 1 2\n350 1 2 3\n360 4 5 6\n" } ) {
		SCOPED_TRACE( text );
		Matrix3d plain, marked;
		ASSERT_EQ( plain.read( text ), 0 );
		ASSERT_EQ( marked.read( std::string( "\xEF\xBB\xBF" ) + text ), 0 );
		EXPECT_EQ( plain.in.titles, marked.in.titles );
		ZMat mp, mm;
		std::vector<double> tp, wp, tm, wm;
		ASSERT_EQ( readSpectraMatrix( plain.lines, plain.in, mp, tp, wp ), 1 );
		ASSERT_EQ( readSpectraMatrix( marked.lines, marked.in, mm, tm, wm ), 1 );
		EXPECT_EQ( tp, ( std::vector<double>{ 0, 1, 2 } ) );
		EXPECT_EQ( wp, ( std::vector<double>{ 350, 360 } ) );
		EXPECT_EQ( tp, tm );
		EXPECT_EQ( wp, wm );
		ASSERT_EQ( mp.rows, mm.rows );
		ASSERT_EQ( mp.cols, mm.cols );
		for ( int r = 0; r < mp.rows; r++ )
			for ( int c = 0; c < mp.cols; c++ )
				EXPECT_EQ( 1.0 + r + 3 * c, mm.getD( r, c ) );
	}
}

TEST( Spectra3d, ReversedWavelengthsDecreasingTimesAndTimeScale ) {
	Matrix3d m;
	ASSERT_EQ( m.read( "time/w 360 350 340\n3 1 2 3\n2 4 5 6\n", 3 ), 0 );
	ZMat mat;
	std::vector<double> t, w;
	ASSERT_EQ( readSpectraMatrix( m.lines, m.in, mat, t, w ), 1 );
	EXPECT_EQ( w, ( std::vector<double>{ 340, 350, 360 } ) );
	ASSERT_EQ( t.size(), 2u );
	EXPECT_DOUBLE_EQ( t[0], 0.003 ); // file order kept, scaled by 10^-3
	EXPECT_DOUBLE_EQ( t[1], 0.002 );
	EXPECT_EQ( mat.getD( 0, 0 ), 3.0 );
	EXPECT_EQ( mat.getD( 0, 2 ), 1.0 );
	EXPECT_EQ( mat.getD( 1, 0 ), 6.0 );
}

TEST( Spectra3d, FailingMatricesAddNothing ) {
	const char* cases[] = {
	    "\t0\n350 1\n360 2\n",               // a single column
	    "\t0 0 1\n350 1 2 3\n360 4 5 6\n",   // equal column headers
	    "\t0 1 0.5\n350 1 2 3\n360 4 5 6\n", // headers not monotonic
	    "\t0 1\n350 1 2\n350 4 5\n",         // equal row headers
	    "\t0 1 2\n350 1 2 3\n360 4 5\n",     // a short row
	    "\t0 1\n350 1 null\n360 4 5\n",      // a cell that is not a number
	    "\t0 1\n350 1 2\n",                  // one row
	    "\t0 1\n350 1 2\n360 4 1e999\n",     // a cell beyond a double
	};
	for ( const char* text : cases ) {
		Matrix3d m;
		ASSERT_EQ( m.read( text ), 0 ) << text;
		ProjectData pd;
		int id = 7;
		EXPECT_EQ( importSpectraMatrix( m.lines, m.in, pd, &id ), 0 ) << text;
		EXPECT_EQ( id, -1 );
		EXPECT_EQ( pd.collections.count, 0 );
		EXPECT_EQ( pd.traces.count, 0 );
	}
}

// The time order is checked on the times as scaled: scaling that overflows
// large times or merges tiny ones refuses the matrix, in either orientation.
TEST( Spectra3d, TimesMustStayFiniteAndOrderedAfterScaling ) {
	struct Case {
		const char* text;
		int timeScale;
	} cases[] = {
	    { "wave/t 1e305 2e305\n350 1 2\n360 3 4\n", -6 },
	    { "time/w 350 360\n1e305 1 2\n2e305 3 4\n", -6 },
	    { "wave/t 1e-320 2e-320\n350 1 2\n360 3 4\n", 6 },
	    { "time/w 350 360\n3e-320 1 2\n2e-320 3 4\n", 6 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		Matrix3d m;
		ASSERT_EQ( m.read( c.text, 0 ), 0 );
		ZMat mat;
		std::vector<double> t, w;
		ASSERT_EQ( readSpectraMatrix( m.lines, m.in, mat, t, w ), 1 ); // unscaled they are sound
		ASSERT_EQ( m.read( c.text, c.timeScale ), 0 );
		EXPECT_EQ( readSpectraMatrix( m.lines, m.in, mat, t, w ), 0 );
		ProjectData pd;
		EXPECT_EQ( importSpectraMatrix( m.lines, m.in, pd, nullptr ), 0 );
		EXPECT_EQ( pd.traces.count, 0 );
	}
}

TEST( Spectra3d, RankTwoDecompositionRebuildsTheMatrix ) {
	// M = a b' + c d' over 12 times and 9 wavelengths.
	int nT = 12, nW = 9;
	std::string text = "time/w";
	for ( int w = 0; w < nW; w++ )
		text += " " + std::to_string( 400 + 10 * w );
	text += "\n";
	std::vector<std::vector<double>> M( nT, std::vector<double>( nW ) );
	for ( int t = 0; t < nT; t++ ) {
		text += std::to_string( 0.5 * t );
		for ( int w = 0; w < nW; w++ ) {
			double v = exp( -0.3 * t ) * sin( 0.4 * w + 0.3 ) + ( 1 - exp( -0.3 * t ) ) * cos( 0.25 * w );
			M[t][w] = v;
			char buf[64];
			snprintf( buf, sizeof( buf ), " %.17g", v );
			text += buf;
		}
		text += "\n";
	}
	Matrix3d m;
	ASSERT_EQ( m.read( text ), 0 );
	ProjectData pd;
	projectOptions.clear();
	int id = -1;
	ASSERT_EQ( importSpectraMatrix( m.lines, m.in, pd, &id ), 1 );
	TraceCollection* spectra = pd.getTraceCollectionFromId( id );
	ASSERT_NE( spectra, nullptr );
	TraceCollection* u = pd.getTraceCollectionFromId( spectra->properties.getI( "idU", -1 ) );
	TraceCollection* vt = pd.getTraceCollectionFromId( spectra->properties.getI( "idVt", -1 ) );
	ASSERT_TRUE( u && vt );
	// Cross-linked ids and options.
	int traceId = spectra->traceIds.items[0];
	EXPECT_EQ( u->properties.getI( "idVt", -1 ), vt->properties.getI( "id", -2 ) );
	EXPECT_EQ( vt->properties.getI( "idU", -1 ), u->properties.getI( "id", -2 ) );
	EXPECT_EQ( u->properties.getI( "vsWavelenId", -1 ), traceId );
	EXPECT_EQ( vt->properties.getI( "vsWavelenId", -1 ), traceId );
	EXPECT_EQ( projectOptions.getI( "spectralAmplitudesSVD", -1 ), u->properties.getI( "id", -2 ) );
	EXPECT_EQ( projectOptions.getI( "spectralBasisSVD", -1 ), vt->properties.getI( "id", -2 ) );
	EXPECT_EQ( projectOptions.getI( "vsWavelenId", -1 ), traceId );
	EXPECT_EQ( projectOptions.getI( "showRepoTraces", 0 ), 1 );
	ASSERT_EQ( u->traceIds.count, 2 );
	ASSERT_EQ( vt->traceIds.count, 2 );
	double rebuilt[12][9] = {};
	for ( int i = 0; i < 2; i++ ) {
		KineticTrace* ut = pd.getTraceFromId( u->traceIds.items[i] );
		KineticTrace* vtt = pd.getTraceFromId( vt->traceIds.items[i] );
		ASSERT_EQ( ut->cols, nT );
		ASSERT_EQ( vtt->cols, nW );
		double s = vtt->properties.getD( "singularValue", 0 );
		EXPECT_GT( s, 0 );
		EXPECT_DOUBLE_EQ( ut->properties.getD( "singularValue", 0 ), s );
		EXPECT_DOUBLE_EQ( u->properties.getD( i == 0 ? "S0" : "S1", 0 ), s );
		EXPECT_DOUBLE_EQ( vtt->properties.getD( "sigmaAvgExternal", 0 ), 1 / s );
		EXPECT_STREQ( ut->properties.getS( "name", "" ), i == 0 ? "U1" : "U2" );
		EXPECT_STREQ( vtt->properties.getS( "name", "" ), i == 0 ? "Vt1" : "Vt2" );
		EXPECT_EQ( std::string( ut->properties.getS( "source", "" ) ).rfind( "SV=", 0 ), 0u );
		for ( int t = 0; t < nT; t++ )
			for ( int w = 0; w < nW; w++ )
				rebuilt[t][w] += ut->data[t] * s * vtt->data[w];
	}
	for ( int t = 0; t < nT; t++ )
		for ( int w = 0; w < nW; w++ )
			EXPECT_NEAR( rebuilt[t][w], M[t][w], 1e-12 ) << t << "," << w;
	projectOptions.clear();
}

// The text of a spectra file of the matrix, a row per time.
std::string spectraText( MixtureSpectra& m ) {
	std::string text = "time/w";
	for ( double w : m.waves )
		text += " " + std::to_string( w );
	text += "\n";
	char buf[64];
	for ( int t = 0; t < m.data.rows; t++ ) {
		snprintf( buf, sizeof( buf ), "%.17g", m.times[(size_t)t] );
		text += buf;
		for ( int w = 0; w < m.data.cols; w++ ) {
			snprintf( buf, sizeof( buf ), " %.17g", m.data.getD( t, w ) );
			text += buf;
		}
		text += "\n";
	}
	return text;
}

// Sets the decomposition's tuning variables for a case and restores them.
struct CutOff {
	double savedCut = Vek_spectraSingularValCutoff;
	int savedMax = Vek_spectraMaxComponents;
	CutOff( double cut ) {
		Vek_spectraSingularValCutoff = cut;
		Vek_spectraMaxComponents = 5;
	}
	~CutOff() {
		Vek_spectraSingularValCutoff = savedCut;
		Vek_spectraMaxComponents = savedMax;
	}
};

// The message boxes queued, the queue emptied.
std::vector<QueuedBox> queuedBoxes() {
	std::vector<QueuedBox> boxes;
	for ( ZHashTable* m : queuedOf( "Vek_MessageBox" ) ) {
		QueuedBox b;
		readQueuedBox( m, b );
		boxes.push_back( b );
		delete m;
	}
	return boxes;
}

// Spectra of two species imported in any unit of signal (absorbance changes
// of 1e-5, absorbances, counts) give two amplitude and two basis traces with
// the stored cut-off, and no box.
TEST( Spectra3d, ImportedSpectraKeepTheirComponentsInAnyUnitOfSignal ) {
	CutOff cut( 0.01 );
	for ( double scale : { 1e-5, 1.0, 1e3 } ) {
		SCOPED_TRACE( scale );
		countOf( "" );
		MixtureSpectra mixture = mixtureSpectra( scale );
		Matrix3d m;
		ASSERT_EQ( m.read( spectraText( mixture ) ), 0 );
		ProjectData pd;
		projectOptions.clear();
		int id = -1;
		testing::internal::CaptureStdout();
		ASSERT_EQ( importSpectraMatrix( m.lines, m.in, pd, &id ), 1 );
		testing::internal::GetCapturedStdout();
		TraceCollection* spectra = pd.getTraceCollectionFromId( id );
		ASSERT_NE( spectra, nullptr );
		TraceCollection* u = pd.getTraceCollectionFromId( spectra->properties.getI( "idU", -1 ) );
		TraceCollection* vt = pd.getTraceCollectionFromId( spectra->properties.getI( "idVt", -1 ) );
		ASSERT_TRUE( u && vt );
		EXPECT_EQ( u->traceIds.count, 2 );
		EXPECT_EQ( vt->traceIds.count, 2 );
		EXPECT_TRUE( queuedBoxes().empty() );
	}
	projectOptions.clear();
}

// Where the decomposition keeps no component, no empty "SVD amplitudes" or
// "SVD spectra" collection is made, the options are left alone and a box
// says so: spectra of zeros, and a cut-off above the largest singular value
// relative to the data (the mixture's is 8.2 times its largest magnitude), at
// any scale. The spectra themselves are still imported.
TEST( Spectra3d, NoComponentKeptAddsNoCollectionAndSaysSo ) {
	struct Case {
		const char* what;
		double scale, cut;
	};
	const Case cases[] = {
	    { "zeros", 0.0, 0.01 },
	    { "cut-off 10 at 1e-5", 1e-5, 10 },
	    { "cut-off 10 at 1", 1.0, 10 },
	    { "cut-off 10 at 1e3", 1e3, 10 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		CutOff cut( c.cut );
		countOf( "" );
		MixtureSpectra m = mixtureSpectra( c.scale );
		ProjectData pd;
		ZHashTable options;
		int idU = 7, idVt = 7;
		testing::internal::CaptureStdout();
		EXPECT_EQ( decompSpectraToRepo( pd, options, m.data, m.times.data(), m.waves.data(), 5, &idU, &idVt ),
		           0 );
		testing::internal::GetCapturedStdout();
		EXPECT_EQ( idU, -1 );
		EXPECT_EQ( idVt, -1 );
		EXPECT_EQ( pd.collections.count, 0 );
		EXPECT_EQ( pd.traces.count, 0 );
		EXPECT_FALSE( options.has( "spectralAmplitudesSVD" ) );
		EXPECT_FALSE( options.has( "spectralBasisSVD" ) );
		std::vector<QueuedBox> boxes = queuedBoxes();
		ASSERT_EQ( boxes.size(), 1u );
		EXPECT_EQ( boxes[0].title, "No Spectral Components" );
		EXPECT_NE( boxes[0].text.find( "No SVD amplitudes or SVD spectra were made." ), std::string::npos );

		// The import road: the spectra's own collection, without SVD links.
		Matrix3d text;
		ASSERT_EQ( text.read( spectraText( m ) ), 0 );
		ProjectData imported;
		projectOptions.clear();
		int id = -1;
		testing::internal::CaptureStdout();
		ASSERT_EQ( importSpectraMatrix( text.lines, text.in, imported, &id ), 1 );
		testing::internal::GetCapturedStdout();
		EXPECT_EQ( imported.collections.count, 1 );
		ASSERT_NE( imported.getTraceCollectionFromId( id ), nullptr );
		EXPECT_FALSE( imported.getTraceCollectionFromId( id )->properties.has( "idU" ) );
		EXPECT_FALSE( projectOptions.has( "spectralAmplitudesSVD" ) );
		EXPECT_EQ( queuedBoxes().size(), 1u );
	}
	projectOptions.clear();
}

TEST( Spectra3d, LagOneAutocorrelationAgainstHandValues ) {
	double a[] = { 1, 2, 3 };
	EXPECT_DOUBLE_EQ( lag1_autocorrelation( a, 3 ), 0.0 );
	double b[] = { 1, -1, 1, -1 };
	EXPECT_DOUBLE_EQ( lag1_autocorrelation( b, 4 ), -1.0 );
	// 1, 2, 4: m = 7/3; products (2-m)(1-m) + (4-m)(2-m); divisor (2-m)^2 + (4-m)^2.
	double c[] = { 1, 2, 4 };
	double m = 7.0 / 3;
	EXPECT_DOUBLE_EQ( lag1_autocorrelation( c, 3 ), ( ( 2 - m ) * ( 1 - m ) + ( 4 - m ) * ( 2 - m ) ) /
	                                                    ( ( 2 - m ) * ( 2 - m ) + ( 4 - m ) * ( 4 - m ) ) );
	EXPECT_TRUE( std::isnan( lag1_autocorrelation( a, 1 ) ) );
}

} // namespace
