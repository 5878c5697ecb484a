// The shipped figure scripts of the plugin's "python" folder, each run by
// the plotting bridge on files the program wrote: the ChiScape export's
// report and palette (plotChiscape in its three modes, through the
// export's own handler), the text export's data table with tabs and
// padded (plotData), a many-row trace's text file (plotData3D, as a map and
// against the coordinate), an imported spectrum exported by the repository
// (plotData3D: what its axes show, read by an inspecting interpreter), the
// repository's tables against wavelength and concentration, and the version
// probe (pythonTest). Each figure: exit status 0, an EPS header, a PNG that
// is not blank. Under a file-size limit between two files' sizes: a later
// figure of the ChiScape export refused leaves every figure older, and a
// PNG refused once its EPS was written leaves both older.
#include "chiscapefixture.h"
#include "figurecheck.h"
#include "queuedmessages.h"
#include "simsystem.h"
#include "tuningvars.h"
#include "wholeexport.h"

#include "_vek.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_chiscape_data.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_import3d.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "vek_vars.h"
#include "zbitmapdesc.h"
#include "zconfig.h"
#include "zgraphfile.h"
#include "zhostglobals.h"
#include "zmsg.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

std::string stem( const std::string& path ) {
	return path.substr( 0, path.find_last_of( '.' ) );
}

void expectFigure( const std::string& eps ) {
	EXPECT_TRUE( epsHeader( eps ) ) << eps;
	EXPECT_TRUE( pngNotBlank( stem( eps ) + ".png" ) ) << eps;
}

class Scripts : public ::testing::Test {
  public:
	std::string dir, oldPath;
	void SetUp() override {
		resetTuningVariables();
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/scriptsXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
		// The system interpreter, which holds the plotting library.
		const char* p = getenv( "PATH" );
		oldPath = p ? p : "";
		setenv( "PATH", ( "/usr/bin:" + oldPath ).c_str(), 1 );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 1;
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}
	void TearDown() override {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		setenv( "PATH", oldPath.c_str(), 1 );
		pythonInitialized = pythonAvailable = 0;
		gChiScapeData.clear();
		projectOptions.clear();
	}
};

// An analysis of two rates with bounds, a 5 x 5 grid and the normalised
// fits, as the ChiScape export writes it.
void chiscapeAnalysis() {
	projectOptions.clear();
	Vek_chiscapeSSETolerance = 1 / 1.5;
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 4, 5.8 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
	chiscapeGrid( gChiScapeData, "k+1", "k-1", 5, 1, 3, 2, 4,
	              []( int r, int c ) { return 5.0 + 0.5 * ( r - 2 ) * ( r - 2 ) + ( c - 2 ) * ( c - 2 ); } );
	gChiScapeData.boundariesComplete = gChiScapeData.gridComplete = 1;
	gChiScapeData.chi2min = 5, gChiScapeData.chi2max = 9;
	gChiScapeData.computeNormalizedBoundaryFitSet( 1.1 );
	projectOptions.putD( "chiscapeColorBoundary", 1.2 );
}

void exportChiScapeTo( const std::string& filespec ) {
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "Vek_exportChiScape" );
	m->putS( "filespec", filespec.c_str() );
	zMsgDispatchNow( m );
}

long fileSize( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0 ? (long)st.st_size : -1;
}

// The names of the temporary files below folder.
std::vector<std::string> temporariesBelow( const std::string& folder ) {
	std::vector<std::string> out;
	for ( const auto& f : wholeExportFiles( folder ) )
		if ( f.first.find( ".vek-save-" ) != std::string::npos ) out.push_back( f.first );
	return out;
}

TEST_F( Scripts, ChiScapeFiguresFromTheExportsReport ) {
	chiscapeAnalysis();
	exportChiScapeTo( dir + "/run.txt" );
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) ); // every figure made
	for ( const char* figure : { "/run.1d.eps", "/run.contourf.eps", "/run.normfwd.eps" } )
		expectFigure( dir + figure );
}

TEST_F( Scripts, PlotDataReadsTheTextExportsTables ) {
	SimSystemT<DravonSystem> sim;
	ASSERT_EQ( 1, sim.build( "A = B" ) );
	KineticExperiment& e = sim.e( 0 );
	e.mixsteps[0].duration = 4.0;
	e.observableInstructions.add( strdup( "A" ) );
	e.observableInstructions.add( strdup( "B" ) );
	e.properties.putI( "obs0-plot", 1 );
	e.properties.putI( "obs1-plot", 1 );
	sim.rebuild();
	sim.rate( 0, 1.0 );
	sim.rate( 1, 0.2 );
	sim.ic( 0, 0, "A", 1.0 );
	sim.compile();
	e.ownsMeasured = 1;
	for ( int slot = 0; slot < 2; slot++ ) {
		KineticTrace* t = new KineticTrace( 1, 40 );
		for ( int k = 0; k < 30; k++ ) {
			double x = 0.1 * k, v = slot ? 1 - exp( -x ) : exp( -x ), s = 0.01;
			t->add( x, &v, nullptr, &s );
		}
		e.measured.add( t );
	}
	pythonAvailable = 0; // the tables only
	for ( int tabs : { 0, 1 } ) {
		Vek_simExportUseTabs = tabs;
		Vek_simExportDataSigma = tabs; // sigma columns in one of the two
		std::string base = dir + "/table" + std::to_string( tabs ) + ".txt";
		ASSERT_EQ( 1, exportDravonSimulation( &e, base.c_str(), "" ) );
		pythonAvailable = 1;
		for ( const char* marker : { ".", "-" } ) {
			std::string eps =
			    dir + "/data" + std::to_string( tabs ) + ( *marker == '.' ? "p" : "l" ) + ".eps";
			EXPECT_EQ( 0, plotData( ( dir + "/table" + std::to_string( tabs ) + ".data.txt" ).c_str(),
			                        eps.c_str(), "Time (s)", "Signal", 2, -99, marker, "none" ) );
			expectFigure( eps );
		}
		pythonAvailable = 0;
	}
}

// The figure scripts take an equilibrium table's titrant column ("Conc(B)",
// "pH") for the abscissa, as they take "Time", padded or with tabs.
TEST_F( Scripts, TheTitrantColumnIsTheAbscissa ) {
	// Six tables, read by one run of the interpreter.
	std::string files, want;
	for ( const char* axis : { "Conc(B)", "pH", "Time" } ) {
		for ( int tabs : { 0, 1 } ) {
			KineticTrace t( 1, 4 );
			for ( double x : { 0.1, 1.2, 2.3 } ) {
				double v = 10 * x;
				t.add( x, &v );
			}
			t.properties.putS( "exportAxisName", axis );
			TableBuilder table;
			table.useTabs = tabs;
			table.add( 0, 0, 0, &t );
			std::string path = dir + "/titration" + std::to_string( tabs ) + axis + ".txt";
			std::ofstream( path ) << table.headers() << table.dataRows( 0 );
			files += " '" + path + "'";
			want += std::string( axis ) + ( tabs ? " tabs" : " padded" ) +
			        ": S0 [0.1, 1.2, 2.3] [1.0, 12.0, 23.0]\n";
		}
	}
	std::string command = "python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); import vekfigure; "
	                      "[print(c.name, list(c.t), list(c.y)) for f in sys.argv[2:] for c in "
	                      "vekfigure.read_table(f)]' " VEK_CORE_DIR "/_vek/python" +
	                      files + " 2>&1";
	FILE* p = popen( command.c_str(), "r" );
	ASSERT_TRUE( p );
	std::string out;
	char buf[256];
	while ( fgets( buf, sizeof( buf ), p ) )
		out += buf;
	EXPECT_EQ( 0, pclose( p ) ) << out;
	// Each table's one column, labelled with its case.
	std::string labelled;
	size_t at = 0, line = 0;
	const char* cases[] = { "Conc(B) padded", "Conc(B) tabs", "pH padded",
	                        "pH tabs",        "Time padded",  "Time tabs" };
	for ( size_t nl; ( nl = out.find( '\n', at ) ) != std::string::npos; at = nl + 1, line++ )
		labelled += std::string( line < 6 ? cases[line] : "extra" ) + ": " + out.substr( at, nl + 1 - at );
	EXPECT_EQ( want, labelled );
}

TEST_F( Scripts, PlotData3DReadsAManyRowTrace ) {
	// Five signals (say wavelengths) over 40 times, written by the trace itself.
	KineticTrace t( 5, 41 );
	for ( int k = 0; k < 40; k++ ) {
		double x = 0.05 * k, v[5];
		for ( int r = 0; r < 5; r++ )
			v[r] = exp( -x * ( r + 1 ) ) * ( 1 + 0.2 * r );
		t.add( x, v );
	}
	std::string text = dir + "/spectra.txt";
	t.saveText( text.c_str(), -1, 0 );
	ASSERT_FALSE( readFile( text ).empty() );
	for ( int mode : { 0, 2 } ) {
		std::string eps = dir + "/spectra" + std::to_string( mode ) + ".eps";
		EXPECT_EQ( 0, plotData3D( text.c_str(), mode == 2 ? text.c_str() : "none", eps.c_str(), "xx", "yy",
		                          "zz", mode, mode == 2 ? -99 : -2, "none" ) );
		expectFigure( eps );
	}
}

// A spectrum as the import takes it, rows of wavelengths 350 .. 550 nm and
// columns of times 0 .. 4 s: A(t, w) = exp(-t / 2) exp(-((w - 450) / 60)^2)
// (1 + (w - 350) / 400), lopsided in the wavelength so that a turned or
// mirrored figure shows. The repository exports it ("Wavelen/t": rows of
// wavelengths, the header the times); the figures, read back by the
// inspecting interpreter with the option files the dialogs write from the
// shipped defaults: the colour map ("Export 3D Data") has the wavelengths
// across and the times up, each labelled as its dialog names it, and A in
// the cell of a known (time, wavelength); the view against wavelength
// ("Export vs Wavelen") draws one spectrum per time over the wavelengths.
double spectrumA( double t, double w ) {
	return exp( -t / 2 ) * exp( -( ( w - 450 ) / 60 ) * ( ( w - 450 ) / 60 ) ) * ( 1 + ( w - 350 ) / 400 );
}

TEST_F( Scripts, SpectraFiguresShowTheTimesAndWavelengthsOnTheAxesTheirLabelsName ) {
	std::vector<double> times, waves;
	for ( int i = 0; i <= 20; i++ )
		times.push_back( 0.2 * i );
	for ( int j = 0; j <= 10; j++ )
		waves.push_back( 350 + 20 * j );
	std::string text = "wave/t";
	for ( double t : times )
		text += " " + std::to_string( t );
	for ( double w : waves ) {
		text += "\n" + std::to_string( w );
		for ( double t : times ) {
			char v[40];
			snprintf( v, sizeof( v ), " %.17g", spectrumA( t, w ) );
			text += v;
		}
	}
	text += "\n";
	ImportLines lines;
	splitImportText( text.data(), text.size(), lines );
	ImportSurvey survey;
	ASSERT_EQ( IMPORT_OK, surveyImport( lines, 1, survey ) );
	Spectra3dImport in;
	in.titles = survey.titles;
	in.firstLine = survey.firstDataLineIndex;
	in.lastLine = survey.lastDataLineIndex;
	ProjectData data;
	int id = -1;
	ASSERT_EQ( 1, importSpectraMatrix( lines, in, data, &id ) );
	std::string exported = dir + "/spectra.txt";
	ASSERT_EQ( 1, data.exportCollectionAsText( id, exported.c_str() ) );
	ASSERT_EQ( 0u, readFile( exported ).rfind( "Wavelen/t", 0 ) );

	// The option files of the two dialogs, from the shipped defaults.
	ZHashTable shipped( 64 );
	ASSERT_EQ( 1, zConfigLoadFile( VEK_CORE_DIR "/options.cfg", shipped ) );
	auto label = [&]( const char* type, const char* option ) {
		return kineticTableText( shipped, ( std::string( type ) + "_" + option + "_default" ).c_str(), "" );
	};
	std::string cfg3 = dir + "/map.cfg", cfgW = dir + "/curves.cfg";
	std::ofstream( cfg3 ) << "x_label " << label( "exportData3", "x_label" ) << "\ny_label "
	                      << label( "exportData3", "y_label" ) << "\nz_label "
	                      << label( "exportData3", "z_label" ) << "\n";
	std::ofstream( cfgW ) << "x_label " << label( "exportWavelen", "x_label" ) << "\ny_label "
	                      << label( "exportWavelen", "y_label" ) << "\n";
	ASSERT_EQ( "Wavelength (nm)", label( "exportData3", "z_label" ) );
	ASSERT_EQ( "Time (s)", label( "exportData3", "x_label" ) );
	ASSERT_EQ( "Wavelength (nm)", label( "exportWavelen", "x_label" ) );

	pythonPath = figureProbeInterpreter( dir + "/probe" );
	std::string map = dir + "/map.eps", curves = dir + "/curves.eps";
	ASSERT_EQ( 0,
	           plotData3D( exported.c_str(), "none", map.c_str(), "xx", "yy", "zz", 0, -99, cfg3.c_str() ) );
	ASSERT_EQ(
	    0, plotData3D( exported.c_str(), "none", curves.c_str(), "xx", "yy", "zz", 2, -99, cfgW.c_str() ) );
	expectFigure( map );
	expectFigure( curves );

	// The colour map: its cells centred on the wavelengths across and the times up.
	FigureFacts m( dir + "/probe", 0 );
	EXPECT_EQ( "Wavelength (nm)", m.text( "0.xlabel" ) );
	EXPECT_EQ( "Time (s)", m.text( "0.ylabel" ) );
	EXPECT_EQ( label( "exportData3", "y_label" ), m.text( "1.ylabel" ) ) << "the colour bar";
	std::vector<double> xlim = m.numbers( "0.xlim" ), ylim = m.numbers( "0.ylim" );
	ASSERT_EQ( 2u, xlim.size() );
	ASSERT_EQ( 2u, ylim.size() );
	EXPECT_NEAR( 340, xlim[0], 1e-9 );
	EXPECT_NEAR( 560, xlim[1], 1e-9 );
	EXPECT_NEAR( -0.1, ylim[0], 1e-9 );
	EXPECT_NEAR( 4.1, ylim[1], 1e-9 );
	struct Point {
		double t, w;
	} points[] = { { 1.0, 430 }, { 0, 350 }, { 4.0, 550 }, { 2.6, 490 } };
	for ( const Point& p : points )
		EXPECT_NEAR( spectrumA( p.t, p.w ), m.meshAt( 0, p.w, p.t ), 1e-9 ) << p.t << " s, " << p.w << " nm";

	// The spectra: one curve per time, each over the wavelengths.
	FigureFacts c( dir + "/probe", 1 );
	EXPECT_EQ( "Wavelength (nm)", c.text( "0.xlabel" ) );
	EXPECT_EQ( label( "exportWavelen", "y_label" ), c.text( "0.ylabel" ) );
	ASSERT_EQ( "21", c.text( "0.lines" ) );
	for ( size_t i = 0; i < times.size(); i++ ) {
		std::string k = std::to_string( i );
		EXPECT_EQ( waves, c.numbers( "0.linex." + k ) ) << "time " << times[i];
		std::vector<double> y = c.numbers( "0.liney." + k );
		ASSERT_EQ( waves.size(), y.size() );
		for ( size_t j = 0; j < waves.size(); j++ )
			EXPECT_NEAR( spectrumA( times[i], waves[j] ), y[j], 1e-9 )
			    << times[i] << " s, " << waves[j] << " nm";
	}
}

// The repository's tables of curves against wavelength ("Wavelen") and
// concentration ("Conc") give their first column for the abscissa, as a
// table against time does: each curve has its points.
TEST_F( Scripts, TheRepositorysWavelengthAndConcentrationColumnsAreTheAbscissa ) {
	std::string files, want;
	for ( const char* kind : { "vsWavelength", "vsConcentration", "time" } ) {
		ProjectData data;
		ZTLVec<KineticTrace*> traces;
		KineticTrace* t = new KineticTrace( 1, 4 );
		for ( double x : { 350.0, 400.0, 450.0 } ) {
			double v = x / 50;
			t->add( x, &v );
		}
		t->properties.putS( "name", "U1" );
		t->properties.putI( "plot", 1 );
		traces.add( t );
		TraceCollection* c = data.addAsCollection( traces );
		c->properties.putI( kind, 1 );
		std::string path = dir + "/" + kind + ".txt";
		ASSERT_EQ( 1, data.exportCollectionAsText( c->properties.getI( "id", -1 ), path.c_str() ) );
		files += " '" + path + "'";
		want += std::string( kind ) + ": U1 [350.0, 400.0, 450.0] [7.0, 8.0, 9.0]\n";
	}
	std::string command =
	    "/usr/bin/python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); import vekfigure; "
	    "[print(c.name, list(c.t), list(c.y)) for f in sys.argv[2:] for c in "
	    "vekfigure.read_table(f)]' " VEK_CORE_DIR "/_vek/python" +
	    files + " 2>&1";
	FILE* p = popen( command.c_str(), "r" );
	ASSERT_TRUE( p );
	std::string out;
	char buf[256];
	while ( fgets( buf, sizeof( buf ), p ) )
		out += buf;
	EXPECT_EQ( 0, pclose( p ) ) << out;
	std::string labelled;
	size_t at = 0, line = 0;
	const char* kinds[] = { "vsWavelength", "vsConcentration", "time" };
	for ( size_t nl; ( nl = out.find( '\n', at ) ) != std::string::npos; at = nl + 1, line++ )
		labelled += std::string( line < 3 ? kinds[line] : "extra" ) + ": " + out.substr( at, nl + 1 - at );
	EXPECT_EQ( want, labelled );
}

TEST_F( Scripts, TheVersionProbeNamesTheInterpreterAndTheLibrary ) {
	std::string probe = dir + "/python.txt";
	const char* argv[] = { "", probe.c_str() };
	EXPECT_EQ( 0, pythonRunScript( "pythonTest.py", 2, argv ) );
	std::string text = readFile( probe );
	EXPECT_EQ( 0u, text.rfind( "p-Python 3", 0 ) ) << text;
	EXPECT_NE( std::string::npos, text.find( "\nm-matplotlib " ) ) << text;
}

// The figures of an export go together: under a file-size limit above
// the 1-D figure's files and below the contour figure's, over older files,
// the 1-D figure is made and the contour figure refused; none of the three
// is put in place (the 1-D one keeps its older files too), no later figure
// is drawn, and one box names the contour figure and the cause.
TEST_F( Scripts, AFigureRefusedAfterAnotherWasMadeLeavesEveryFigureOlder ) {
#if defined( __SANITIZE_THREAD__ )
	GTEST_SKIP() << "a child is forked: not beside the thread checker's own thread";
#endif
	chiscapeAnalysis();
	std::string ref = dir + "/ref", older = dir + "/older";
	ASSERT_EQ( 0, mkdir( ref.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkdir( older.c_str(), 0755 ) );
	exportChiScapeTo( ref + "/run.txt" );
	ASSERT_EQ( 0u, countOf( "Vek_MessageBox" ) );
	const char* figures[] = { "run.1d.eps",       "run.1d.png",      "run.contourf.eps",
	                          "run.contourf.png", "run.normfwd.eps", "run.normfwd.png" };
	long limit = std::max( fileSize( ref + "/run.1d.eps" ), fileSize( ref + "/run.1d.png" ) ) + 1;
	for ( const char* text : { "Text & cfg files/run.txt", "Text & cfg files/run.palette.txt" } )
		ASSERT_LT( fileSize( ref + "/" + text ), limit ) << text;
	ASSERT_LT( limit, fileSize( ref + "/run.contourf.eps" ) ) << "the contour figure is the larger";
	for ( const char* f : figures )
		ASSERT_TRUE( testWriteFile( ( older + "/" + f ).c_str(), wholeExportOlder( f ) ) );
	std::string said = wholeExportUnderLimit( limit, [&] {
		exportChiScapeTo( older + "/run.txt" );
		std::string boxes;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) boxes += b.title + ": " + b.text + "\n";
			delete m;
		}
		return boxes;
	} );
	EXPECT_EQ( "Export ChiScape: The contour figure could not be made:\n" + older + "/run.contourf.eps\n\n'" +
	               older +
	               "/run.contourf.eps' could not be written: File too large.  The file there is as it was.\n",
	           said );
	for ( const char* f : figures )
		EXPECT_EQ( wholeExportOlder( f ), readFile( older + "/" + f ) ) << f;
	EXPECT_EQ( readFile( ref + "/Text & cfg files/run.txt" ),
	           readFile( older + "/Text & cfg files/run.txt" ) );
	EXPECT_EQ( std::vector<std::string>{}, temporariesBelow( older ) );
}

// A PNG refused once its EPS was written (a limit between the two sizes),
// over older files and into an empty folder: neither file is put in place,
// the older two stay byte for byte, and the reason names the PNG and the
// cause as the script met it.
TEST_F( Scripts, APngRefusedAfterItsEpsLeavesBothOlderFiles ) {
#if defined( __SANITIZE_THREAD__ )
	GTEST_SKIP() << "a child is forked: not beside the thread checker's own thread";
#endif
	std::string text = dir + "/profile.txt";
	std::ofstream( text ) << "ReactionCoordinate\tkcal/mol\n0\t0\n1\t3.5\n2\t-1\n3\t2\n4\t-2.5\n\n"
	                         "Label\tx\ty\nA\t0\t0\nB\t2\t-1\nC\t4\t-2.5\n\n";
	std::string ref = dir + "/ref";
	ASSERT_EQ( 0, mkdir( ref.c_str(), 0755 ) );
	ASSERT_EQ(
	    0, plotFreeEnergy( text.c_str(), ( ref + "/fe.eps" ).c_str(), "Reaction Coordinate", "kcal/mol" ) );
	long eps = fileSize( ref + "/fe.eps" ), png = fileSize( ref + "/fe.png" );
	ASSERT_LT( eps + 1, png ) << "the PNG is the larger";
	for ( int withOlder : { 0, 1 } ) {
		SCOPED_TRACE( withOlder ? "over older files" : "into an empty folder" );
		std::string out = dir + ( withOlder ? "/older" : "/empty" );
		ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );
		for ( const char* f : { "fe.eps", "fe.png" } ) {
			if ( !withOlder ) break;
			ASSERT_TRUE( testWriteFile( ( out + "/" + f ).c_str(), wholeExportOlder( f ) ) );
		}
		std::string said = wholeExportUnderLimit( ( eps + png ) / 2, [&] {
			FigureSet set;
			int status = plotFreeEnergy( text.c_str(), ( out + "/fe.eps" ).c_str(), "Reaction Coordinate",
			                             "kcal/mol", &set );
			return std::to_string( status ) + " " + std::to_string( set.commit() ) + " " + set.reason();
		} );
		EXPECT_EQ( "1 0 '" + out + "/fe.png' could not be written: File too large." +
		               ( withOlder ? "  The file there is as it was." : "" ),
		           said );
		std::map<std::string, std::string> left = wholeExportFiles( out );
		if ( withOlder )
			EXPECT_EQ( ( std::map<std::string, std::string>{ { "fe.eps", wholeExportOlder( "fe.eps" ) },
			                                                 { "fe.png", wholeExportOlder( "fe.png" ) } } ),
			           left );
		else
			EXPECT_EQ( ( std::map<std::string, std::string>{} ), left );
	}
}

} // namespace
