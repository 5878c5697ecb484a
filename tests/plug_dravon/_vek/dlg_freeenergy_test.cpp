// The free-energy profile: the Eyring relation against hand-computed values
// (a rate equal to the prefactor gives 0, a bimolecular step at its ligand's
// concentration, the kcal to kJ factor, 37 read as 310.15), zero rates and
// ligands without a concentration, the profile of one reaction (vertices,
// labels, tails), paths that overlap or follow one another, the path text
// the editor hands over (a stale one refused with its reason shown and the
// editor left open), the temperature field, the export read back (before
// any drawing), a failed export, the figure, and the plot drawn in a hidden
// window with balanced stacks.
#include "dlg_freeenergy.h"

#include "_vek.h"
#include "dlg_reactions.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "modelpanel.h"
#include "vek_plotbridge.h"
#include "zbitmapdesc.h"
#include "zgraphfile.h"
#include "queuedmessages.h"
#include "wholeexport.h"
#include "figurecheck.h"
#include "zhostglobals.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const double kPrefactor300 = 1.3807e-23 * 300 / 6.62607015e-34; // k_B T / h at 300 K

TEST( Eyring, ClosedForms ) {
	struct Case {
		const char* what;
		double k, c, T;
		double kcal; // hand-computed: 1.986 T ln(f / (k c)) / 1000
	} cases[] = {
	    { "a rate equal to the prefactor", kPrefactor300, 1, 300, 0.0 },
	    { "a rate of 1/s", 1, 1, 300, 17.554530385837452 },
	    { "bimolecular: 1e6 /M/s at 1 mM", 1e6, 1e-3, 300, 13.438889790619895 },
	    { "a zero rate counts as 1e-4", 0, 1, 300, 23.04205117946086 },
	    { "a zero concentration counts as 1e-4", 1, 0, 300, 23.04205117946086 },
	    { "10/s at 310.15 K", 10, 1, 310.15, 16.750658307908086 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		double kcal = eyringFreeEnergy( c.k, c.c, c.T, 0 );
		EXPECT_NEAR( c.kcal, kcal, 1e-9 );
		EXPECT_NEAR( 4.184 * c.kcal, eyringFreeEnergy( c.k, c.c, c.T, 1 ), 1e-9 ) << "8.309424 / 1.986";
	}
	EXPECT_EQ( 310.15, freeEnergyKelvin( 37 ) );
	EXPECT_EQ( 310.15, freeEnergyKelvin( 310.15 ) );
	EXPECT_EQ( 300.0, freeEnergyKelvin( 300 ) );
}

class FreeEnergyDialog : public ModelPanelTree {
  public:
	void SetUp() override {
		ModelPanelTree::SetUp();
		freeEnergyRelease();
		experimentSelected = -1;
	}
	void TearDown() override {
		freeEnergyRelease();
		ModelPanelTree::TearDown();
	}
	static void rates( std::vector<double> k ) {
		for ( size_t i = 0; i < k.size(); i++ )
			rate( (int)i ).value = k[i];
	}
	static double fe( double k, double c = 1 ) {
		return eyringFreeEnergy( k, c, freeEnergyKelvin( kSystem.properties.getD( "feTemp", 300 ) ),
		                         kSystem.properties.getI( "feJoules", 0 ) );
	}
	static std::string readFile( const std::string& path ) {
		std::ifstream f( path );
		std::stringstream s;
		s << f.rdbuf();
		return s.str();
	}
	static std::vector<std::string> boxTitles( const std::vector<ZHashTable*>& q ) {
		std::vector<std::string> out;
		for ( ZHashTable* m : q )
			if ( m->isS( "type", "Vek_MessageBox" ) ) out.push_back( m->getS( "msgTitle", "" ) );
		return out;
	}
	static void release( std::vector<ZHashTable*>& q ) {
		for ( ZHashTable* m : q )
			delete m;
		q.clear();
	}
	// Exports the profile into folder; returns what each box said ("title:
	// text" lines), and a fault line when more than one box came.
	std::string exportProfileSaying( const std::string& folder ) {
		ZHashTable m( 8 );
		m.putS( "type", "Vek_ExportFreeEnergy" );
		m.putS( "filespec", ( folder + "/profile.txt" ).c_str() );
		now( m );
		std::string said;
		std::vector<ZHashTable*> q = queuedTables();
		for ( ZHashTable* t : q ) {
			QueuedBox b;
			if ( readQueuedBox( t, b ) ) said += b.title + ": " + b.text + "\n";
		}
		if ( boxTitles( q ).size() > 1 ) said += "FAULT: more than one box\n";
		release( q );
		return said;
	}
};

TEST_F( FreeEnergyDialog, EnergiesFromRatesLigandsTemperatureAndUnits ) {
	mechanism( "A + L = B\nB = C" );
	rates( { 1e6, 10, 0, 3 } );
	kSystem.properties.putD( "feLigand-L", 1e-3 );
	computeFreeEnergies( 1 );
	ASSERT_EQ( 4, freeEnergies.count );
	EXPECT_NEAR( 13.438889790619895, freeEnergies.items[0], 1e-9 ) << "pseudo-first-order at 1 mM";
	EXPECT_NEAR( fe( 10 ), freeEnergies.items[1], 1e-12 ) << "the reverse step has no second reactant";
	EXPECT_NEAR( fe( 1e-4 ), freeEnergies.items[2], 1e-12 ) << "a zero rate counts as 1e-4";
	ASSERT_EQ( 1u, ligandNames.size() );
	EXPECT_EQ( "L", ligandNames[0] );

	std::vector<double> at300( freeEnergies.items, freeEnergies.items + 4 );
	kSystem.properties.putD( "feTemp", 37 );
	computeFreeEnergies( 0 );
	std::vector<double> at37( freeEnergies.items, freeEnergies.items + 4 );
	kSystem.properties.putD( "feTemp", 310.15 );
	computeFreeEnergies( 0 );
	for ( int i = 0; i < 4; i++ ) {
		EXPECT_EQ( at37[i], freeEnergies.items[i] ) << "37 is taken as 310.15";
		EXPECT_NE( at300[i], freeEnergies.items[i] );
	}
	kSystem.properties.putI( "feJoules", 1 );
	computeFreeEnergies( 0 );
	for ( int i = 0; i < 4; i++ )
		EXPECT_NEAR( 4.184 * at37[i], freeEnergies.items[i], 1e-9 );
}

TEST_F( FreeEnergyDialog, ALigandWithoutAConcentrationStaysFinite ) {
	mechanism( "A + L = B" );
	rates( { 0, 5 } );
	struct Case {
		const char* what;
		int init;
	} cases[] = { { "opening: no property, no experiment", 1 }, { "refreshing: never met", 0 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		freeEnergyRelease();
		computeFreeEnergies( c.init );
		ASSERT_EQ( 2, freeEnergies.count );
		EXPECT_TRUE( std::isfinite( freeEnergies.items[0] ) );
		EXPECT_NEAR( fe( 1e-4, 1e-4 ), freeEnergies.items[0], 1e-12 ) << "rate and concentration as 1e-4";
	}
}

TEST_F( FreeEnergyDialog, OneReactionDrawsTwoHalvesAndTwoTails ) {
	mechanism( "A = B" );
	rates( { 1, 10 } );
	FreeEnergyProfile p;
	computeFreeEnergyProfile( p );
	ASSERT_EQ( 1u, p.paths.size() );
	const FreeEnergyPath& path = p.paths[0];
	EXPECT_EQ( 4u, path.pieces.size() );
	EXPECT_EQ( 44u, path.vertices.size() ) << "11 per half and per tail";
	ASSERT_EQ( 3u, path.labels.size() );
	double top = fe( 1 ), end = fe( 1 ) - fe( 10 );
	struct Want {
		const char* name;
		int start, barrier;
		double x, y;
	} want[] = { { "A", 1, 0, 1, 0 }, { "", 0, 1, 1.5, top }, { "B", 0, 0, 2, end } };
	for ( int i = 0; i < 3; i++ ) {
		SCOPED_TRACE( i );
		EXPECT_STREQ( want[i].name, path.labels[i].name );
		EXPECT_EQ( want[i].start, path.labels[i].isStart );
		EXPECT_EQ( want[i].barrier, path.labels[i].isBarrier );
		EXPECT_FLOAT_EQ( (float)want[i].x, path.labels[i].x );
		EXPECT_FLOAT_EQ( (float)want[i].y, path.labels[i].y );
	}
	// The halves: flat at both ends; the barrier's top at x + 0.5.
	const std::vector<FEPoint>& rise = path.pieces[0];
	EXPECT_FLOAT_EQ( 1.f, rise.front().x );
	EXPECT_FLOAT_EQ( 1.5f, rise.back().x );
	EXPECT_FLOAT_EQ( (float)top, rise.back().y );
	EXPECT_FLOAT_EQ( 1.25f, rise[5].x ) << "the fraction 0.5";
	EXPECT_NEAR( top / 2, rise[5].y, 1e-5 ) << "the Hermite cubic with flat ends passes the midpoint";
	// The tails: a quarter unit before the first label and after the last.
	EXPECT_FLOAT_EQ( 0.75f, path.pieces[2].front().x );
	EXPECT_FLOAT_EQ( (float)( top / 2 ), path.pieces[2].front().y );
	EXPECT_FLOAT_EQ( 2.25f, path.pieces[3].back().x );
	EXPECT_FLOAT_EQ( (float)( ( end + top ) / 2 ), path.pieces[3].back().y );
	EXPECT_EQ( 3.0, p.xmax );
	EXPECT_NEAR( top, p.ymax, 1e-12 );
	EXPECT_NEAR( std::min( 0.0, end ), p.ymin, 1e-12 );
}

TEST_F( FreeEnergyDialog, PathsOverlapOrFollowOneAnother ) {
	mechanism( "A = B\nB = C" );
	rates( { 1, 10, 2, 20 } );
	ASSERT_EQ( 1, updateFreeEnergyGraphFromText( "PATH:\nA = B\nPATH:\nB = C" ) );
	ASSERT_EQ( 2, freeEnergyGraphs.count );
	std::vector<std::string> q = handlerQueued();
	EXPECT_EQ( 1, (int)std::count( q.begin(), q.end(), "toZUI=freeEnergyPathOverlap type=ZUIShow" ) );
	struct Case {
		int overlap;
		float secondStart;
	} cases[] = { { 1, 1.f }, { 0, 3.f } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.overlap );
		kSystem.properties.putI( "freeEnergyPathOverlap", c.overlap );
		FreeEnergyProfile p;
		computeFreeEnergyProfile( p );
		ASSERT_EQ( 2u, p.paths.size() );
		ASSERT_FALSE( p.paths[1].labels.empty() );
		EXPECT_FLOAT_EQ( 1.f, p.paths[0].labels[0].x );
		EXPECT_FLOAT_EQ( c.secondStart, p.paths[1].labels[0].x );
		EXPECT_STREQ( "B", p.paths[1].labels[0].name );
		EXPECT_FLOAT_EQ( 0.f, p.paths[1].labels[0].y ) << "every path starts at energy 0";
	}
}

TEST_F( FreeEnergyDialog, TheEditorsPathTextIsCheckedAgainOnUpdate ) {
	mechanism( "A = B\nB = C" );
	struct Case {
		const char* what;
		const char* text;
		bool taken;
		int paths;
		const char* firstState;
	} cases[] = {
	    { "a reaction the mechanism lacks", "PATH:\nC = D", false, 0, nullptr },
	    { "a syntax error", "PATH:\nA + + B = C", false, 0, nullptr },
	    { "one path typed backwards", "PATH:\nB = A", true, 1, "B" },
	    { "two paths", "PATH:\nA = B\nPATH:\nB = C", true, 2, "A" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFreeEnergyGraphs();
		now( "type=Vek_SetFreeEnergyReactions" );
		ZHashTable set( 8 );
		set.putS( "type", "ZUITextEditor_SetText" );
		set.putS( "text", c.text );
		find( "reactionText" )->handleMsg( &set );
		drain();
		now( "type=Vek_FreeEnergyReactionsUpdate" );
		ZUI* dialog = find( "editReactionDlg" );
		bool open = false;
		for ( int i = 0; i <= ZUI::modalStackTop; i++ )
			open = open || ZUI::modalStack[i] == dialog;
		EXPECT_EQ( !c.taken, open ) << "a refused text keeps the editor open";
		EXPECT_EQ( c.paths, freeEnergyGraphs.count );
		std::string status = find( "reactionParseErrorText" )->getS( "text", "" );
		if ( !c.taken ) {
			EXPECT_NE( std::string::npos, status.find( "Error" ) ) << status;
			EXPECT_STREQ( "yellow", find( "reactionParseErrorText" )->getS( "textColor", "" ) );
		} else {
			EXPECT_EQ( c.text, kineticTableText( kSystem.properties, "freeEnergyReactionText", "" ) );
			VekPropertyGraph* g = freeEnergyGraphs.items[0];
			EXPECT_STREQ( c.firstState, g->toS( g->nodes.items[0] ) );
		}
		drain();
	}
	reactionEditorClose();
}

TEST_F( FreeEnergyDialog, OpeningShowsTheDialogWithItsLigandFields ) {
	mechanism( "A + L = B\nB + M = C" );
	now( "type=Vek_freeEnergy initLigands=1" );
	ZUI* dialog = find( "vekFreeEnergyDialog" );
	EXPECT_EQ( 0, dialog->hidden );
	EXPECT_STREQ( "Free Energy Profile  (kcal/mol)",
	              find( "vekFreeEnergyDialog/dialogTitle" )->getS( "text" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "L", "M" } ), ligandNames );
	EXPECT_EQ( 485 + 17 * 2, dialog->getI( "layoutManual_h", 0 ) );
	ZUI* table = find( "vekFreeEnergyDialog/ligandConcentrations" );
	EXPECT_EQ( 6, childCount( table ) ) << "two headers, then a name and a field per ligand";
	ZUI* field = table->headChild->nextSibling->nextSibling->nextSibling;
	EXPECT_EQ( (void*)&ligandConcStore[0], field->getp( "valPtr" ) );
	EXPECT_DOUBLE_EQ( 1e-4, kSystem.properties.getD( "feLigand-L", 0 ) ) << "stored with the project";
	EXPECT_EQ( (void*)freeEnergyPlotCallback,
	           find( "vekFreeEnergyDialog/dialogPlot" )->getp( "unrangedCallback" ) );
	for ( int i = 1; i <= 3; i++ )
		EXPECT_EQ( 1, find( kineticFormat( "vekFreeEnergyDialog/rvc%d", i ) )->hidden );
}

// A ligand concentration typed into its field is taken at any size: the
// same bimolecular step (10 per micromolar per second at 1 micromolar) in
// micromolar, in molar (1e7 per molar per second at 1e-6 molar) and in
// picomolar (1e-5 at 1e6) has the one free energy of 10 per second. A
// concentration of 0 counts as 1e-4, as the stored one does.
TEST_F( FreeEnergyDialog, ALigandConcentrationIsTypedInAnyUnit ) {
	struct Case {
		double k;
		const char* typed;
		double stored, pseudoFirstOrder;
	} cases[] = {
	    { 10, "1", 1, 10 },
	    { 1e7, "1e-6", 1e-6, 10 },
	    { 1e-5, "1e6", 1e6, 10 },
	    { 10, "0", 0, 10 * 1e-4 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.typed );
		freeEnergyRelease();
		mechanism( "A + L = B" );
		rates( { c.k, 5 } );
		now( "type=Vek_freeEnergy initLigands=1" );
		ZUI* table = find( "vekFreeEnergyDialog/ligandConcentrations" );
		ASSERT_EQ( 4, childCount( table ) );
		ZUI* field = table->headChild->nextSibling->nextSibling->nextSibling;
		ASSERT_TRUE( field->name );
		zuiVarTyped( field->name, c.typed );
		now( "type=Vek_freeEnergy" );
		EXPECT_EQ( c.stored, kSystem.properties.getD( "feLigand-L", -1 ) );
		EXPECT_NEAR( fe( c.pseudoFirstOrder ), freeEnergies.items[0], 1e-9 );
		drain();
	}
}

TEST_F( FreeEnergyDialog, TheTemperatureMustBeAboveZero ) {
	kSystem.properties.putD( "feTemp", 300 );
	struct Case {
		const char* msg;
		double kept;
		int refused;
	} cases[] = {
	    { "type=Vek_freeEnergyTemp val=0", 300, 1 },
	    { "type=Vek_freeEnergyTemp val=-20", 300, 1 },
	    { "type=Vek_freeEnergyTemp val=nan", 300, 1 },
	    { "type=Vek_freeEnergyTemp val=310", 310, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.msg );
		now( c.msg );
		EXPECT_EQ( c.kept, kSystem.properties.getD( "feTemp", 0 ) );
		std::vector<ZHashTable*> q = queuedTables();
		EXPECT_EQ( c.refused, (int)boxTitles( q ).size() );
		int refresh = 0;
		for ( ZHashTable* m : q )
			refresh += m->isS( "type", "Vek_freeEnergy" );
		EXPECT_EQ( !c.refused, refresh );
		release( q );
	}
}

TEST_F( FreeEnergyDialog, ExportBeforeAnyDrawingWritesTheWholeProfileNamed ) {
	mechanism( "A = B" );
	rates( { 1, 10 } );
	mkdir( "fe-export", 0755 );
	// The figure scripts of this source tree, run by the interpreter on PATH
	// when it answers.
	char oldPlugin[sizeof( curPlugin )];
	memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
	snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
	options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek/" );
	pythonPath.clear();
	pythonInitialized = 0;
	int python = pythonIsAvailable();
	pythonInitialized = 1;
	pythonAvailable = python;
	ZHashTable m( 8 );
	m.putS( "type", "Vek_ExportFreeEnergy" );
	m.putS( "filespec", "fe-export/profile.txt" );
	now( m );
	options.putS( "pluginPath__vek", nullptr );
	memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
	pythonInitialized = pythonAvailable = 0;
	std::string textPath = python ? "fe-export/Text & cfg files/profile.txt" : "fe-export/profile.txt";
	std::vector<ZHashTable*> q = queuedTables();
	EXPECT_TRUE( boxTitles( q ).empty() );
	release( q );

	std::istringstream in( readFile( textPath ) );
	std::string line;
	ASSERT_TRUE( std::getline( in, line ) );
	EXPECT_EQ( "ReactionCoordinate\tkcal/mol", line );
	std::vector<double> xs;
	while ( std::getline( in, line ) && !line.empty() ) {
		double x, y;
		ASSERT_EQ( 2, sscanf( line.c_str(), "%lf\t%lf", &x, &y ) ) << line;
		xs.push_back( x );
	}
	EXPECT_EQ( 44u, xs.size() );
	EXPECT_TRUE( std::is_sorted( xs.begin(), xs.end() ) );
	EXPECT_EQ( 0.75, xs.front() );
	EXPECT_EQ( 2.25, xs.back() );
	std::vector<std::string> labels;
	ASSERT_TRUE( std::getline( in, line ) );
	EXPECT_EQ( "Label\tx\ty", line );
	while ( std::getline( in, line ) && !line.empty() )
		labels.push_back( line );
	ASSERT_EQ( 2u, labels.size() );
	EXPECT_EQ( "A\t1\t0", labels[0] );
	// The end state's energy reads back as exactly the float the profile holds.
	ASSERT_EQ( 0u, labels[1].find( "B\t2\t" ) ) << labels[1];
	EXPECT_EQ( (float)( fe( 1 ) - fe( 10 ) ), strtof( labels[1].c_str() + 4, nullptr ) ) << labels[1];
	EXPECT_FALSE( std::getline( in, line ) ) << "one path, nothing after it";

	if ( python ) {
		// The figure: an EPS file and a PNG beside it that is not blank.
		std::string eps = readFile( "fe-export/profile.eps" );
		EXPECT_EQ( 0u, eps.find( "%!PS-Adobe" ) );
		ZBitmapDesc png;
		ASSERT_TRUE( zGraphFileLoad( "fe-export/profile.png", &png ) );
		ASSERT_GT( png.w * png.h, 0 );
		int first = png.bits[0], differing = 0;
		for ( int i = 0; i < png.memW * png.h * png.d; i += png.d )
			differing += png.bits[i] != first;
		EXPECT_GT( differing, 100 ) << "lines and text on the background";
	}
}

TEST_F( FreeEnergyDialog, AnExportThatCannotBeWrittenSaysSo ) {
	mechanism( "A = B" );
	ZHashTable m( 8 );
	m.putS( "type", "Vek_ExportFreeEnergy" );
	m.putS( "filespec", "no-such-folder/deeper/profile.txt" );
	now( m );
	std::vector<ZHashTable*> q = queuedTables();
	EXPECT_EQ( ( std::vector<std::string>{ "Failed Export" } ), boxTitles( q ) );
	release( q );
}

// Under a file-size limit of half of the profile, over an older file and
// into an empty folder: written whole or refused with the box naming the
// cause, the older file kept byte for byte.
TEST_F( FreeEnergyDialog, UnderAFileSizeLimitTheProfileIsWholeOrRefused ) {
	mechanism( "A = B" );
	rates( { 1, 10 } );
	pythonInitialized = 1;
	pythonAvailable = 0;
	char root[] = "fe-limitXXXXXX";
	ASSERT_TRUE( mkdtemp( root ) );
	checkWholeOrRefused( std::string( root ) + "/limit",
	                     [&]( const std::string& folder ) { return exportProfileSaying( folder ); } );
	pythonInitialized = 0;
}

// The same with the shipped script drawing the figure, under a file-size
// limit of half of its EPS, then of its PNG: the profile is written, the
// figure put in place whole or not at all, its two files together, with
// one box naming the figure and the cause.
TEST_F( FreeEnergyDialog, UnderAFileSizeLimitTheFigureIsWholeOrRefused ) {
	mechanism( "A = B\nB = C" );
	rates( { 1, 10, 2, 0.5 } );
	ShippedFigureScripts scripts;
	char root[] = "fe-figuresXXXXXX";
	ASSERT_TRUE( mkdtemp( root ) );
	int n = 0;
	for ( const char* cut : { "profile.eps", "profile.png" } ) {
		SCOPED_TRACE( cut );
		checkWholeOrRefused(
		    std::string( root ) + "/limit" + std::to_string( n++ ),
		    [&]( const std::string& folder ) { return exportProfileSaying( folder ); }, cut );
	}
}

TEST_F( FreeEnergyDialog, ThePlotDrawsWithoutGLErrorAndBalancedStacks ) {
	mechanism( "A + L = B\nB = C\nC = A" );
	now( "type=Vek_freeEnergy initLigands=1" );
	drain();
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 5, -40, 40, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	while ( glGetError() != GL_NO_ERROR ) {
	}
	GLint a0, m0, p0, a1, m1, p1;
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &a0 );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &m0 );
	glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &p0 );
	freeEnergyPlotCallback( 0 );
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &a1 );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &m1 );
	glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &p1 );
	EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
	EXPECT_EQ( a0, a1 );
	EXPECT_EQ( m0, m1 );
	EXPECT_EQ( p0, p1 );
	ASSERT_EQ( 1u, freeEnergyLastDraw.paths.size() );
	EXPECT_EQ( 3u * 2 + 1, freeEnergyLastDraw.paths[0].labels.size() ) << "a cycle of three: each step once";
	ZUI* plot = find( "vekFreeEnergyDialog/dialogPlot" );
	EXPECT_FLOAT_EQ( (float)freeEnergyLastDraw.xmax, plot->getF( "x1" ) );
}

} // namespace
