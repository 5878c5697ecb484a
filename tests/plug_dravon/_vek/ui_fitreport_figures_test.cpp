// The figures of an analytic fit report ("Vek_ExportFitResults"), drawn by
// the shipped scripts: a series of three closed-form fits (A = B from
// A = 1, 2, 3, sampled as a exp(-1.5 t) + 0.25) gives the report, the
// rate and amplitude figures against concentration and the analytic fit's
// figure. Under a file-size limit of half
// of the first figure's EPS, then of its PNG, over older files and into an
// empty folder: the report is written, no figure is put in place, with one
// box naming the figure and the cause, and nothing after the file refused
// is drawn.
#include "ui_fitreport.h"

#include "figurecheck.h"
#include "fitproject.h"
#include "modelfit.h"
#include "queuedmessages.h"
#include "vek_fit.h"
#include "wholeexport.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct ReportFigures : ZUITree {
	void SetUp() override {
		ZUITree::SetUp();
		FitProject::reset();
	}
	void TearDown() override {
		drain();
		globalFit.fitSystem = nullptr; // the case's own system
		FitProject::reset();
		ZUITree::TearDown();
	}
};

TEST_F( ReportFigures, UnderAFileSizeLimitTheFiguresAreWholeOrRefusedTogether ) {
	ModelFit f;
	ASSERT_EQ( 1, f.closedFormSeries(
	                  4.0, 2, []( int ) { return 41; },
	                  []( int i, double t ) { return ( i + 1 ) * exp( -1.5 * t ) + 0.25; },
	                  []( int i ) { return i + 1.0; } ) );
	globalFit.fitSystem = &f.src.s;
	globalFit.fitFuncType = 2;
	globalFit.dataToFit = DT_EMPIRICAL;
	fit( globalFit, 0, nullptr );

	ShippedFigureScripts scripts;
	char root[] = "reportfiguresXXXXXX";
	ASSERT_TRUE( mkdtemp( root ) );
	auto run = [&]( const std::string& folder ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_ExportFitResults" );
		m->putS( "filespec", ( folder + "/series.txt" ).c_str() );
		m->putI( "fitToModel", 0 );
		zMsgDispatchNow( m );
		// The report says when it was written: the clock's line is masked, so
		// that reports of two runs compare.
		std::string report = folder + "/Text & cfg files/series.txt";
		std::string text = testReadFile( report.c_str() );
		size_t at = text.find( "\nUTC Time: " );
		if ( at != std::string::npos ) {
			size_t end = text.find( '\n', at + 1 );
			text.replace( at, end - at, "\nUTC Time: (masked)" );
			testWriteFile( report.c_str(), text );
		}
		std::string said;
		int boxes = 0;
		while ( ZHashTable* q = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( q, b ) ) said += b.title + ": " + b.text + "\n", boxes++;
			delete q;
		}
		if ( boxes > 1 ) said += "FAULT: more than one box\n";
		return said;
	};
	// Without a limit: the report, its three figures and the fit's files.
	std::string plain = std::string( root ) + "/plain";
	ASSERT_EQ( 0, mkdir( plain.c_str(), 0755 ) );
	EXPECT_EQ( "", run( plain ) );
	std::map<std::string, std::string> files = wholeExportFiles( plain );
	for ( const char* name : { "series.rate.eps", "series.rate.png", "series.amp.eps", "series.amp.png",
	                           "series.eps", "series.png", "Text & cfg files/series.txt" } )
		EXPECT_TRUE( files.count( name ) ) << name << " is not among the files written:\n"
		                                   << [&] {
			                                      std::string names;
			                                      for ( const auto& f : files )
				                                      names += f.first + "\n";
			                                      return names;
		                                      }();
	EXPECT_TRUE( epsHeader( plain + "/series.rate.eps" ) );
	EXPECT_TRUE( pngNotBlank( plain + "/series.amp.png" ) );
	EXPECT_TRUE( pngNotBlank( plain + "/series.png" ) );

	int n = 0;
	for ( const char* cut : { "series.rate.eps", "series.rate.png" } ) {
		SCOPED_TRACE( cut );
		checkWholeOrRefused( std::string( root ) + "/limit" + std::to_string( n++ ), run, cut );
	}
	for ( int i = 0; i < 3; i++ )
		f.src.e( i ).fitData.fitSystem = nullptr;
}

} // namespace
