// The experiment's "Endpoints" and "Export Sim" tool panels: endpoints of a
// simulated sequential mechanism against its closed form, the endpoint file
// of a single experiment, a five-member series and an equilibrium
// titration, an experiment not yet simulated, a file that cannot be
// written, the save panel's round trip, the panels opening and closing, the
// export panel's button with and without python, the axis labels by
// experiment index, and an export cancelled in the save panel.
#include "expcontent.h"
#include "filedialog_native.h"
#include "kineticbase_util.h"
#include "ui_endpoints.h"
#include "ui_expsections.h"
#include "vek_plotbridge.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "wholeexport.h"
#include "zhostglobals.h"

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

EXPCONTENT_TEST_GLOBALS()

namespace {

std::string readFile( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

struct Tools : ExpContent {
	ZUI* panel = nullptr;
	std::string dir;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
		char tmpl[] = "endpointsXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		dir = tmpl;
		projectOptions.clear();
		zFileDialogScriptClear();
		zFileDialogSetBackend( zFileDialogScripted );
		pythonInitialized = 1;
		pythonAvailable = 0;
	}
	void TearDown() override {
		zFileDialogSetBackend( nullptr );
		zFileDialogScriptClear();
		pythonInitialized = pythonAvailable = 0;
		pythonVersions.clear();
		projectOptions.clear();
		ExpContent::TearDown();
	}
	// Sets the last simulated point of experiment i to the values.
	static void endAt( int i, std::vector<double> values ) {
		KineticTrace& c = exp( i )->traceC;
		c.init( (int)values.size(), 2, 0, 0 );
		std::vector<double> zero( values.size(), 0.0 );
		c.add( 0.0, zero.data() );
		c.add( 1.0, values.data() );
	}
	std::string exportTo( const std::string& name ) {
		std::string path = dir + "/" + name;
		send( "type=Vek_ExportEndpoints filespec=" + path );
		return readFile( path );
	}
	// A series of `values` on reagent r in step 0 of experiment 0.
	void makeSeries( int r, std::vector<double> values ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( size_t j = 1; j < values.size(); j++ )
				kSystem.addSeriesExperiment( 0, r, 0, 0 );
		}
		renameExperiments( kSystem );
		compileAll();
		for ( size_t j = 0; j < values.size(); j++ )
			exp( (int)j )->getSeriesParameterInfo()->value = values[j];
	}
};

// A -> B -> C from A0 = 1 over T: A = e^(-k1 T), B = k1 / (k2 - k1) (e^(-k1 T) - e^(-k2 T)), C = 1 - A - B.
TEST_F( Tools, SimulatedEndpointsMatchTheClosedForm ) {
	build( "A = B\nB = C" );
	const double k1 = 1.3, k2 = 0.4, T = 2.0;
	kSystem.paramSetReactionRate( 0, k1 );
	kSystem.paramSetReactionRate( 1, 0 );
	kSystem.paramSetReactionRate( 2, k2 );
	kSystem.paramSetReactionRate( 3, 0 );
	conc( 0, 0, 0 )->value = 1.0;
	conc( 0, 0, 1 )->value = 0.0;
	conc( 0, 0, 2 )->value = 0.0;
	exp( 0 )->mixsteps[0].duration = T;
	compileAll();
	{
		PMutexLock lock( kSystem.simulationLock );
		kSystem.simulate( 1, 0 );
	}
	std::vector<double> v = experimentEndpoints( exp( 0 ) );
	ASSERT_EQ( 3u, v.size() );
	double a = ::exp( -k1 * T ), b = k1 / ( k2 - k1 ) * ( ::exp( -k1 * T ) - ::exp( -k2 * T ) );
	EXPECT_NEAR( a, v[0], 1e-5 );
	EXPECT_NEAR( b, v[1], 1e-5 );
	EXPECT_NEAR( 1 - a - b, v[2], 1e-5 );

	// The file: three lines, each a name, a tab and the value.
	std::string text = exportTo( "three.txt" );
	std::istringstream lines( text );
	std::vector<std::string> got;
	for ( std::string line; std::getline( lines, line ); )
		got.push_back( line );
	ASSERT_EQ( 3u, got.size() ) << text;
	const char* names[] = { "A", "B", "C" };
	for ( int r = 0; r < 3; r++ ) {
		size_t tab = got[(size_t)r].find( '\t' );
		ASSERT_NE( std::string::npos, tab );
		EXPECT_EQ( names[r], got[(size_t)r].substr( 0, tab ) );
		EXPECT_NEAR( v[(size_t)r], atof( got[(size_t)r].c_str() + tab + 1 ), 1e-5 );
	}
}

TEST_F( Tools, FileLayoutsBySeriesKind ) {
	struct Case {
		const char* name;
		int members;
		int equilibrium;
		const char* expected;
	};
	const Case cases[] = {
	    { "a five-member series has five blocks headed by the series reagent", 5, 0,
	      "\nSeries experiment, A = 1\nA\t10\nB\t0.5\n"
	      "\nSeries experiment, A = 2\nA\t11\nB\t1.5\n"
	      "\nSeries experiment, A = 4\nA\t12\nB\t2.5\n"
	      "\nSeries experiment, A = 8\nA\t13\nB\t3.5\n"
	      "\nSeries experiment, A = 16\nA\t14\nB\t4.5\n" },
	    { "an equilibrium titration lists its final point after the notice", 3, 1,
	      "Equilibrium titration, reagent endpoints are for the final titration.\n\nA\t12\nB\t2.5\n" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		build( "A = B" );
		std::vector<double> values = { 1, 2, 4, 8, 16 };
		values.resize( (size_t)c.members );
		makeSeries( 0, values );
		if ( c.equilibrium ) exp( 0 )->properties.putI( "isEquilibrium", 1 );
		for ( int j = 0; j < c.members; j++ )
			endAt( j, { 10.0 + j, 0.5 + j } );
		EXPECT_EQ( c.expected, exportTo( ZTmpStr( "series%d.txt", c.members ).s ) );
		EXPECT_TRUE( boxes.empty() );
	}
}

TEST_F( Tools, AnExperimentNotYetSimulatedShowsZeros ) {
	build( "A + B = C" );
	send( "type=Vek_EndpointPanel show=1" );
	ZUI* table = ZUI::zuiFindByName( "Vek_EndpointPanelTable0" );
	ASSERT_EQ( nullptr, table ) << "no panel was built yet";
	expEndpointPanelCreate( panel, 0 );
	send( "type=Vek_EndpointPanel show=1" );
	table = ZUI::zuiFindByName( "Vek_EndpointPanelTable0" );
	ASSERT_TRUE( table );
	std::vector<std::string> cells;
	for ( ZUI* c = table->headChild; c; c = c->nextSibling )
		cells.push_back( c->getS( "text", "" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "0", "B", "0", "C", "0" } ), cells );
	EXPECT_EQ( "A\t0\nB\t0\nC\t0\n", exportTo( "zeros.txt" ) );
}

TEST_F( Tools, ThePanelOpensClosesAndRefreshes ) {
	build( "A = B" );
	expEndpointPanelCreate( panel, 0 );
	ZUI* tool = ZUI::zuiFindByName( "Vek_EndpointPanel0" );
	ASSERT_TRUE( tool );
	EXPECT_EQ( 1, tool->getI( "hidden", 0 ) );
	send( "type=Vek_EndpointPanel show=1" );
	EXPECT_EQ( 0, tool->getI( "hidden", 1 ) );
	EXPECT_EQ( 1, projectOptions.getI( "Vek_EndpointPanel", 0 ) );
	ZUI* table = ZUI::zuiFindByName( "Vek_EndpointPanelTable0" );
	endAt( 0, { 0.25, 0.75 } );
	send( "type=Vek_UpdateEndpoints" );
	EXPECT_STREQ( "0.25", table->headChild->nextSibling->getS( "text", "" ) );
	EXPECT_STREQ( "0.75", table->headChild->nextSibling->nextSibling->nextSibling->getS( "text", "" ) );
	send( "type=Vek_EndpointPanel" );
	EXPECT_EQ( 1, tool->getI( "hidden", 0 ) );
	EXPECT_EQ( 0, projectOptions.getI( "Vek_EndpointPanel", 1 ) );
	// A table that is hidden is not refreshed.
	table->putI( "hidden", 1 );
	endAt( 0, { 5, 6 } );
	send( "type=Vek_UpdateEndpoints" );
	EXPECT_STREQ( "0.25", table->headChild->nextSibling->getS( "text", "" ) );
}

// The file holds every endpoint to ten significant digits: a small one is
// not 0, a large one not rounded to six digits.
TEST_F( Tools, EndpointsFarFromOneKeepNineDigits ) {
	build( "A = B" );
	endAt( 0, { 1.234567891e-9, -6.022140857e23 } );
	EXPECT_EQ( "A\t1.234567891e-09\nB\t-6.022140857e+23\n", exportTo( "far.txt" ) );
}

TEST_F( Tools, AFileThatCannotBeWrittenShowsTheBox ) {
	build( "A = B" );
	endAt( 0, { 1, 2 } );
	FF_USETABS = 1;
	send( "type=Vek_ExportEndpoints filespec=" + dir + "/missing/folder/e.txt" );
	pull();
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Failed Export", boxes[0].title );
	EXPECT_EQ( std::string( saveErrorMsg ) + "\n\nNo new file can be made in the folder '" + dir +
	               "/missing/folder/': No such file or directory.",
	           boxes[0].text );
	EXPECT_EQ( 0, FF_USETABS );
	// Without a selected experiment nothing is written and nothing reported.
	experimentSelected = -1;
	boxes.clear();
	EXPECT_EQ( 0, exportReagentEndpoints( ( dir + "/none.txt" ).c_str() ) );
	pull();
	EXPECT_TRUE( boxes.empty() );
	struct stat st;
	EXPECT_NE( 0, stat( ( dir + "/none.txt" ).c_str(), &st ) );
}

// Under a file-size limit of half of what it writes, over an older file
// and into an empty folder: written whole or refused with the box naming
// the cause, the older file kept byte for byte.
TEST_F( Tools, UnderAFileSizeLimitTheFileIsWholeOrRefused ) {
	build( "A = B\nB = C\nC = D" );
	endAt( 0, { 0.125, 0.25, 0.375, 0.25 } );
	checkWholeOrRefused( dir + "/limit", [&]( const std::string& folder ) {
		boxes.clear();
		send( "type=Vek_ExportEndpoints filespec=" + folder + "/ends.txt" );
		pull();
		std::string said;
		for ( const QueuedBox& b : boxes )
			said += b.title + ": " + b.text + "\n";
		return said;
	} );
}

TEST_F( Tools, TheSavePanelRoundTrip ) {
	build( "A = B" );
	endAt( 0, { 3, 4 } );
	// No name asks for one.
	send( "type=Vek_ExportEndpoints" );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ExportEndpointsAs" } ), pull() );
	// The save panel proposes the name and answers with the chosen path.
	std::string chosen = dir + "/it's; type=QuitApp; \"quoted\".txt";
	zFileDialogScriptPush( 1, { chosen }, 1 );
	send( "type=Vek_ExportEndpointsAs fileExt=txt" );
	ASSERT_EQ( 1u, zFileDialogScriptRequests.size() );
	EXPECT_EQ( 0, zFileDialogScriptRequests[0].isOpen );
	EXPECT_EQ( "export-end.txt", zFileDialogScriptRequests[0].fileName );
	ZHashTable* answer = zMsgDequeue();
	ASSERT_TRUE( answer );
	EXPECT_STREQ( "Vek_ExportEndpoints", answer->getS( "type", "" ) );
	EXPECT_EQ( chosen, answer->getS( "filespec", "" ) );
	zMsgHandlerOf( "Vek_ExportEndpoints" )( answer );
	delete answer;
	EXPECT_EQ( "A\t3\nB\t4\n", readFile( chosen ) );
	EXPECT_TRUE( pull().empty() );
}

// ---------------------------------------------------------------- the export panel

ZUI* findButton( ZUI* z ) {
	if ( !z ) return nullptr;
	if ( z->isS( "text", "Export" ) ) return z;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( ZUI* f = findButton( c ) ) return f;
	return nullptr;
}
ZUI* findPrefix( ZUI* z, const char* prefix ) {
	if ( !z ) return nullptr;
	if ( !strncmp( z->getS( "text", "" ), prefix, strlen( prefix ) ) ) return z;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( ZUI* f = findPrefix( c, prefix ) ) return f;
	return nullptr;
}
ZUI* findClass( ZUI* z, const char* cls ) {
	if ( !z ) return nullptr;
	if ( z->isS( "class", cls ) ) return z;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( ZUI* f = findClass( c, cls ) ) return f;
	return nullptr;
}

TEST_F( Tools, TheExportButtonFollowsPython ) {
	build( "A = B" );
	exp( 0 )->observableInstructions.add( strdup( "A" ) );
	struct Case {
		int python;
		const char* sendMsg;
		const char* version;
	};
	const Case cases[] = {
	    { 0, "type=Vek_ExportSimChooseFile", "" },
	    { 1,
	      "type=Vek_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Vek_ExportSim "
	      "dlgTitle='Export Simulation' pathKey=Vek_outputSimPath fileSuf=-sim",
	      "export ver p-3.11 m-3.6" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.python );
		pythonInitialized = 1;
		pythonAvailable = c.python;
		pythonVersions = "p-3.11 m-3.6";
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		expExportSimPanelCreate( panel, 0 );
		ZUI* tool = ZUI::zuiFindByName( "Vek_ExportSimPanel0" );
		ASSERT_TRUE( tool );
		ZUI* button = findButton( tool );
		ASSERT_TRUE( button );
		EXPECT_STREQ( c.sendMsg, button->getS( "sendMsg", "" ) );
		ZUI* version = findPrefix( tool, "export ver" );
		if ( *c.version ) {
			ASSERT_TRUE( version );
			EXPECT_STREQ( c.version, version->getS( "text", "" ) );
		} else {
			EXPECT_EQ( nullptr, version );
		}
		// The fields are bound to the export's settings.
		ZUI* steps = findClass( tool, "ZUIVar" );
		ASSERT_TRUE( steps );
		EXPECT_EQ( (void*)&Vek_simExportN, steps->getp( "valPtr", nullptr ) );
		EXPECT_EQ( 10, steps->getI( "rangeLow", 0 ) );
		EXPECT_EQ( 2000, steps->getI( "rangeHigh", 0 ) );
		ZUI* sigma = findClass( tool, "ZUICheck" );
		ASSERT_TRUE( sigma );
		EXPECT_EQ( (void*)&Vek_simExportDataSigma, sigma->getp( "selectedPtr", nullptr ) );
	}
	EXPECT_EQ( 200, Vek_simExportN );
}

TEST_F( Tools, AxisLabelsGoToTheNamedExperiment ) {
	build( "A = B", 2 );
	experimentSelected = 0;
	const std::string label = "k'; type=QuitApp; \"x\"\nsecond line";
	ZHashTable m;
	m.putS( "type", "Vek_exportSimEPSAxis2Label" );
	m.putI( "ei", 1 );
	m.putS( "text", label.c_str() );
	zMsgHandlerOf( "Vek_exportSimEPSAxis2Label" )( &m );
	send( "type=Vek_exportSimEPSAxis1Label ei=1 text='Time (ms)'" );
	EXPECT_EQ( label, kineticTableText( exp( 1 )->properties, "exportSimEPSAxis2Label", "" ) );
	EXPECT_EQ( "Time (ms)", kineticTableText( exp( 1 )->properties, "exportSimEPSAxis1Label", "" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "exportSimEPSAxis2Label" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "exportSimEPSAxis1Label" ) );
	// An index outside the project changes nothing.
	send( "type=Vek_exportSimEPSAxis2Label ei=7 text=x" );
	EXPECT_EQ( label, kineticTableText( exp( 1 )->properties, "exportSimEPSAxis2Label", "" ) );
	// The editors show the labels, or the defaults.
	exp( 0 )->observableInstructions.add( strdup( "A" ) );
	expExportSimPanelCreate( panel, 0 );
	expExportSimPanelCreate( panel, 1 );
	std::vector<std::string> shown;
	for ( int i : { 0, 1 } ) {
		ZUI* tool = ZUI::zuiFindByName( ZTmpStr( "Vek_ExportSimPanel%d", i ) );
		std::vector<ZUI*> stack{ tool };
		while ( !stack.empty() ) {
			ZUI* z = stack.back();
			stack.pop_back();
			if ( z->isS( "class", "ZUITextEditor" ) && z->has( "sendMsg" ) )
				shown.push_back( std::string( z->getS( "sendMsg", "" ) ) + "|" + z->getS( "text", "" ) );
			for ( ZUI* c = z->headChild; c; c = c->nextSibling )
				stack.push_back( c );
		}
	}
	std::sort( shown.begin(), shown.end() );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_exportSimEPSAxis1Label ei=0|Time (s)",
	                                       "type=Vek_exportSimEPSAxis1Label ei=1|Time (ms)",
	                                       "type=Vek_exportSimEPSAxis2Label ei=0|Concentration (uM)",
	                                       "type=Vek_exportSimEPSAxis2Label ei=1|" + label } ),
	           shown );
}

// A titration plots against its titrant: the x-axis label's editor shows
// the titrant's label where no label was typed.
TEST_F( Tools, ATitrationsXAxisLabelNamesTheTitrant ) {
	struct Case {
		const char* mechanism;
		const char* titrant;
		const char* shown;
	} cases[] = { { "A + B = C", "B", "Conc(B) (uM)" }, { "A + pH = C", "pH", "pH" } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.mechanism );
		build( c.mechanism );
		exp( 0 )->observableInstructions.add( strdup( "C" ) );
		exp( 0 )->properties.putI( "isEquilibrium", 1 );
		{
			PMutexLock lock( kSystem.simulationLock );
			ASSERT_TRUE( kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( c.titrant ), 0, 0 ) );
		}
		compileAll();
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		expExportSimPanelCreate( panel, 0 );
		std::string shown = "(none)";
		std::vector<ZUI*> stack{ ZUI::zuiFindByName( "Vek_ExportSimPanel0" ) };
		while ( !stack.empty() ) {
			ZUI* z = stack.back();
			stack.pop_back();
			if ( z->isS( "class", "ZUITextEditor" ) &&
			     z->isS( "sendMsg", "type=Vek_exportSimEPSAxis1Label ei=0" ) )
				shown = z->getS( "text", "" );
			for ( ZUI* k = z->headChild; k; k = k->nextSibling )
				stack.push_back( k );
		}
		EXPECT_EQ( c.shown, shown );
	}
}

TEST_F( Tools, TheSimulationExportAndItsSavePanel ) {
	build( "A = B" );
	// A plotted observable: the export writes the chosen file itself.
	exp( 0 )->observableInstructions.add( strdup( "A" ) );
	exp( 0 )->properties.putI( "obs0-plot", 1 );
	compileAll();
	options.putS( "Vek_outputSimPath", "/unchanged/" );
	FF_USETABS = 1;
	// Cancelled in the save panel: nothing exported, no folder remembered.
	send( "type=Vek_ExportSim filespec=" );
	EXPECT_STREQ( "/unchanged/", options.getS( "Vek_outputSimPath", "" ) );
	EXPECT_EQ( 0, FF_USETABS );
	// The save panel proposes the name and answers "Vek_ExportSim"; the
	// chosen file's folder is remembered (here a file being replaced).
	fclose( fopen( ( dir + "/run.txt" ).c_str(), "w" ) );
	zFileDialogScriptPush( 1, { dir + "/run.txt" }, 1 );
	send( "type=Vek_ExportSimChooseFile" );
	ASSERT_EQ( 1u, zFileDialogScriptRequests.size() );
	EXPECT_EQ( 0, zFileDialogScriptRequests[0].isOpen );
	EXPECT_EQ( "export-sim.txt", zFileDialogScriptRequests[0].fileName );
	ZHashTable* answer = zMsgDequeue();
	ASSERT_TRUE( answer );
	EXPECT_STREQ( "Vek_ExportSim", answer->getS( "type", "" ) );
	FF_USETABS = 1;
	zMsgHandlerOf( "Vek_ExportSim" )( answer );
	delete answer;
	EXPECT_EQ( 0, FF_USETABS );
	std::string remembered = options.getS( "Vek_outputSimPath", "" );
	EXPECT_NE( std::string::npos, remembered.find( dir ) ) << remembered;
	options.putS( "Vek_outputSimPath", nullptr );
}

TEST_F( Tools, TheExportPanelOpensAndCloses ) {
	build( "A = B" );
	exp( 0 )->observableInstructions.add( strdup( "A" ) );
	expExportSimPanelCreate( panel, 0 );
	ZUI* tool = ZUI::zuiFindByName( "Vek_ExportSimPanel0" );
	EXPECT_EQ( 1, tool->getI( "hidden", 0 ) );
	send( "type=Vek_ExportSimPanel show=1" );
	EXPECT_EQ( 0, tool->getI( "hidden", 1 ) );
	EXPECT_EQ( 1, projectOptions.getI( "Vek_ExportSimPanel", 0 ) );
	// A rebuild keeps it open.
	panel->killChildren();
	ZUI::zuiGarbageCollect();
	expExportSimPanelCreate( panel, 0 );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "Vek_ExportSimPanel0" )->getI( "hidden", 1 ) );
	send( "type=Vek_ExportSimPanel" );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "Vek_ExportSimPanel0" )->getI( "hidden", 0 ) );
	EXPECT_EQ( 0, projectOptions.getI( "Vek_ExportSimPanel", 1 ) );
}

} // namespace
