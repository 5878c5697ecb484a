// Tests of the titration options and of clearing data: the profile controls
// shown and hidden with the path kept, the chooser reopening in the folder
// of the last profile, a profile filed in "Titration Profiles" once per load,
// a hostile profile path shown unchanged with nothing else queued, a file
// without a profile changing nothing, "Clear Data" by plotted step and
// plotted observable across a series, "Clear Spectra"; and a titration
// typed into its field, simulated and plotted, over a range and over 0 .. 0.
#include "expcontent.h"
#include "filedialog_native.h"
#include "glwindow.h"
#include "kineticbase_util.h"
#include "ui_expsections.h"
#include "ui_expconc.h"
#include "ui_exptitration.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_runsettings.h"
#include "vek_threadpool.h"
#include "view_expdraw.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

EXPCONTENT_TEST_GLOBALS()

namespace {

int resets = 0; // resetDatafit calls with all set

struct Titration : ExpContent {
	ZUI* panel = nullptr;
	std::string dir; // a folder of this case's files (absolute)
	void SetUp() override {
		ExpContent::SetUp();
		ControlPanelBuilders b = controlPanelBuilders;
		b.resetDatafit = []( int all ) { resets += all; };
		controlPanelBuilders = b;
		resets = 0;
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
		projectData.clear();
		for ( const char* k : { "titrationProfileFolder", "spectraFolder", "Vek_GenerateDataPanel" } )
			projectOptions.putS( k, nullptr );
		char cwd[4096];
		ASSERT_NE( nullptr, getcwd( cwd, sizeof cwd ) );
		dir = std::string( cwd ) + "/titration";
		mkdir( dir.c_str(), 0700 );
		zFileDialogSetBackend( zFileDialogScripted );
	}
	void TearDown() override {
		zFileDialogScriptClear();
		zFileDialogSetBackend( nullptr );
		projectData.clear();
		vek::hooks = vek::defaultHooks();
		ExpContent::TearDown();
	}
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }
	static void write( const std::string& path, const char* text ) {
		FILE* f = fopen( path.c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( text, f );
		fclose( f );
	}
	// Hands a profile path to the handler as a table value.
	static void setProfile( const std::string& path ) {
		ZHashTable m;
		m.putS( "type", "Vek_SetTitrationProfile" );
		m.putS( "filespec", path.c_str() );
		zMsgHandlerOf( "Vek_SetTitrationProfile" )( &m );
	}
	static TraceCollection* profiles() {
		return projectData.getTraceCollectionFromName( "Titration Profiles" );
	}
	static DravonExperiment* dexp( int i ) { return static_cast<DravonExperiment*>( exp( i ) ); }
	static void exprs( std::vector<const char*> list ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( const char* x : list )
				exp( 0 )->observableInstructions.add( strdup( x ) );
		}
		compileAll();
	}
};

TEST_F( Titration, TheProfileControlsShowAndHideAndThePathStays ) {
	build( "A = B" );
	exp( 0 )->properties.putS( "titrationProfile", "/some/folder/with/a/rather/long/name/profile.txt" );
	expTitrationSectionCreate( panel, 0 );
	pull();
	ZUI* label = find( "TitrationProfile0" );
	ASSERT_NE( nullptr, label );
	EXPECT_STREQ( ".../a/rather/long/name/profile.txt", label->getS( "text", "" ) );
	EXPECT_EQ( 1, label->getI( "hidden" ) );
	EXPECT_EQ( 0, find( "incrementalTitration0" )->getI( "selected" ) );
	struct Case {
		const char* msg;
		std::vector<std::string> queued;
		int use; // "useTitrationProfile" afterwards
	} cases[] = {
	    { "type=Vek_TitrationProfile exp=0 val=1",
	      { "Vek_ModelDirty exp=0", "ZUIShow toZUIGroup=titrationProfile" },
	      1 },
	    { "type=Vek_TitrationProfile exp=0 val=1", {}, 1 }, // unchanged
	    { "type=Vek_TitrationProfile exp=3 val=0", {}, 1 }, // no such experiment
	    { "type=Vek_TitrationProfile exp=0 val=0",
	      { "Vek_ModelDirty exp=0", "ZUIHide toZUIGroup=titrationProfile" },
	      0 },
	};
	for ( const Case& c : cases ) {
		send( c.msg );
		EXPECT_EQ( c.queued, pull() ) << c.msg;
		EXPECT_EQ( c.use, exp( 0 )->properties.getI( "useTitrationProfile", -1 ) ) << c.msg;
	}
	EXPECT_EQ( "/some/folder/with/a/rather/long/name/profile.txt",
	           kineticTableText( exp( 0 )->properties, "titrationProfile", "" ) );
	// The group messages reach the button and the label.
	send( "type=Vek_TitrationProfile exp=0 val=1" );
	frame( 0 );
	EXPECT_EQ( 0, label->getI( "hidden" ) );
	send( "type=Vek_TitrationProfile exp=0 val=0" );
	frame( 0 );
	EXPECT_EQ( 1, label->getI( "hidden" ) );
	// Incremental titration.
	send( "type=Vek_IncrementalTitration exp=0 val=1" );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ModelDirty exp=0" } ), pull() );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "incrementalTitration", 0 ) );
	send( "type=Vek_IncrementalTitration exp=0 val=1" );
	EXPECT_TRUE( pull().empty() );
}

TEST_F( Titration, ProfilesAreFiledOncePerLoadAndTheChooserReturnsToTheirFolder ) {
	build( "A = B" );
	std::string path = dir + "/p1.txt";
	write( path, "0 0\n1 0.5\n2 1\n" );
	// First choice: the project has no folder yet.
	zFileDialogScriptPush( 1, { path }, 0 );
	send( "type=Vek_ChooseTitrationProfile" );
	ASSERT_EQ( 1u, zFileDialogScriptRequests.size() );
	EXPECT_EQ( 1, zFileDialogScriptRequests[0].isOpen );
	EXPECT_EQ( "./", zFileDialogScriptRequests[0].folder );
	EXPECT_EQ( "txt", zFileDialogScriptRequests[0].extension );
	int handled = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "Vek_SetTitrationProfile" ) ) {
			EXPECT_EQ( path, m->getS( "filespec", "" ) );
			zMsgHandlerOf( "Vek_SetTitrationProfile" )( m );
			handled++;
		}
		delete m;
	}
	ASSERT_EQ( 1, handled );
	EXPECT_EQ( dir, kineticTableText( projectOptions, "titrationProfileFolder", "" ) );
	EXPECT_EQ( path, kineticTableText( exp( 0 )->properties, "titrationProfile", "" ) );
	EXPECT_EQ( 3, exp( 0 )->titrationTrace.cols );
	ASSERT_NE( nullptr, profiles() );
	EXPECT_EQ( 1, profiles()->traceIds.count );
	EXPECT_STREQ( "Imported from external files.",
	              kineticTableText( profiles()->properties, "source", "" ).c_str() );
	// The second time the chooser opens in that folder; the same file is filed again.
	zFileDialogScriptPush( 0, {}, 0 );
	send( "type=Vek_ChooseTitrationProfile" );
	ASSERT_EQ( 2u, zFileDialogScriptRequests.size() );
	EXPECT_EQ( dir + "/", zFileDialogScriptRequests[1].folder );
	drain();
	setProfile( path );
	EXPECT_EQ( 2, profiles()->traceIds.count );
	EXPECT_EQ( 1, (int)projectData.collections.count );
	KineticTrace* filed = projectData.getTraceFromId( profiles()->traceIds.items[1] );
	ASSERT_NE( nullptr, filed );
	EXPECT_EQ( 3, filed->cols );
	EXPECT_DOUBLE_EQ( 0.5, filed->getColPtr( 1 )[0] );
}

TEST_F( Titration, AHostileProfilePathIsShownUnchangedAndQueuesNothingElse ) {
	build( "A = B" );
	expTitrationSectionCreate( panel, 0 );
	pull();
	std::string path = dir + "/q'\"\\;type=QuitApp;.txt";
	write( path, "0 1\n5 3\n" );
	setProfile( path );
	EXPECT_EQ( path, kineticTableText( exp( 0 )->properties, "titrationProfile", "" ) );
	std::string tail = "..." + path.substr( path.size() - 31 );
	EXPECT_EQ( tail, find( "TitrationProfile0" )->getS( "text", "" ) );
	EXPECT_NE( std::string::npos, tail.find( "q'\"\\;type=QuitApp;.txt" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ModelDirty exp=0", "Vek_UpdateProjectDataList" } ), pull() );
	EXPECT_EQ( 0, queuedWith( "QuitApp" ) );
	KineticTrace* filed = projectData.getTraceFromId( profiles()->traceIds.items[0] );
	EXPECT_EQ( path, kineticTableText( filed->properties, "source", "" ) );
}

TEST_F( Titration, AFileWithoutAProfileOrNoFileChangesNothing ) {
	build( "A = B" );
	std::string good = dir + "/good.txt", bad = dir + "/bad.txt";
	write( good, "0 0\n1 1\n" );
	write( bad, "no numbers here\n" );
	setProfile( good );
	pull();
	ASSERT_EQ( 1, profiles()->traceIds.count );
	struct Case {
		std::string path;
	} cases[] = { { bad }, { dir + "/missing.txt" }, { "" }, { dir } };
	for ( const Case& c : cases ) {
		setProfile( c.path );
		EXPECT_TRUE( pull().empty() ) << c.path;
		EXPECT_EQ( 2, exp( 0 )->titrationTrace.cols ) << c.path;
		EXPECT_EQ( good, kineticTableText( exp( 0 )->properties, "titrationProfile", "" ) ) << c.path;
		EXPECT_EQ( 1, profiles()->traceIds.count ) << c.path;
	}
	// Without a selection nothing is loaded.
	experimentSelected = -1;
	setProfile( good );
	EXPECT_EQ( 1, profiles()->traceIds.count );
}

// ---------------------------------------------------------------- a titration typed and plotted

namespace {

// The vertices the experiment plot sends for the simulated line of each
// observable of experiment 0 (as data coordinates), captured in OpenGL's
// feedback mode with the drawing hook marking each batch.
struct PlottedLines {
	std::vector<std::string> layers;
	std::vector<int> members, observables;
	std::vector<std::vector<std::pair<double, double>>> vertices;
};
PlottedLines* plotted = nullptr;

void markBatch( const ExpDrawBatch& b ) {
	plotted->layers.push_back( b.layer );
	plotted->members.push_back( b.expIndex );
	plotted->observables.push_back( b.observable );
	plotted->vertices.emplace_back();
	glPassThrough( (GLfloat)( plotted->layers.size() - 1 ) );
}

// The master's simulated line of observable 0 of experiment 0 as plotted (a
// titration's curve), in a data
// frame of x -1 .. 2 and y -1 .. 2 over 2048 x 2048.
std::vector<std::pair<double, double>> plottedSimLine() {
	const int VP = 2048;
	PlottedLines lines;
	plotted = &lines;
	EXPECT_TRUE( testGLWindow( VP, VP ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( -1, 2, -1, 2, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	expDrawBatchHook = markBatch;
	std::vector<GLfloat> buf( 1 << 20 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	viewExperimentPlotCallback( 0 );
	GLint n = glRenderMode( GL_RENDER );
	expDrawBatchHook = nullptr;
	plotted = nullptr;
	EXPECT_GE( n, 0 ) << "feedback buffer overflow";
	auto data = []( GLfloat w ) { return -1.0 + 3.0 * w / VP; };
	int current = -1;
	for ( int i = 0; i < n; ) {
		int token = (int)buf[i++];
		if ( token == GL_PASS_THROUGH_TOKEN ) {
			current = (int)buf[i++];
		} else if ( token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN ) {
			for ( int k = 0; k < 2; k++ )
				if ( current >= 0 )
					lines.vertices[current].emplace_back( data( buf[i + 2 * k] ),
					                                      data( buf[i + 2 * k + 1] ) );
			i += 4;
		} else if ( token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
		            token == GL_COPY_PIXEL_TOKEN ) {
			i += 2;
		} else if ( token == GL_POLYGON_TOKEN ) {
			i += 2 * (int)buf[i] + 1;
		} else {
			ADD_FAILURE() << "feedback token " << token;
			break;
		}
	}
	std::vector<std::pair<double, double>> out;
	for ( size_t b = 0; b < lines.layers.size(); b++ )
		if ( lines.layers[b] == "sim" && lines.members[b] == 0 && lines.observables[b] == 0 )
			out.insert( out.end(), lines.vertices[b].begin(), lines.vertices[b].end() );
	return out;
}

// As the pool's task "simulate" does, at once on this thread.
int simulateNow( DravonSystem* s ) {
	s->simulationStatusQueueDirty();
	SimulateTaskArgs args{ s, runSettingsNow() };
	TP_EXECUTE_simulate( &args );
	return 1;
}

// C after time T of A + B -> C at rate constant k from A0 and B0 (the
// closed form of the second-order reaction).
double formed( double A0, double B0, double k, double T ) {
	if ( fabs( A0 - B0 ) < 1e-12 ) return A0 * A0 * k * T / ( 1 + A0 * k * T );
	double x = exp( -( A0 - B0 ) * k * T );
	return A0 * B0 * ( 1 - x ) / ( A0 - B0 * x );
}

ZUI* typedField = nullptr;

} // namespace

// A + B -> C (k = 2, A at 1, 1 s) observing C, the titrant B typed into its
// concentration field key by key: "@0 - 1, 5", then "@0 - 0, 5". Each time
// the frames simulate the series and the plot draws the simulated curve:
// the titration's five points, C from the closed form at B = 0, 0.25 ...
// 1, then five points at B = 0 where nothing forms. (A titration over 0 .. 0
// was taken for an experiment without reagents and never simulated, and
// the plot kept the curve before it, also after the time was changed.)
TEST_F( Titration, ATitrationTypedOverZeroToZeroPlotsWhatIsSimulated ) {
	build( "A + B = C" );
	exprs( { "C" } );
	exp( 0 )->properties.putI( "obs0-plot", 1 );
	exp( 0 )->mixsteps[0].duration = 1.0;
	int rates = 0;
	KineticParameterInfo* k = kSystem.paramGet( PI_REACTION_RATE, &rates, -1, 0 );
	ASSERT_TRUE( k && rates == 2 );
	k[0].value = 2.0, k[1].value = 0.0;
	conc( 0, 0, 0 )->value = 1.0;
	conc( 0, 0, 1 )->value = 1.0;
	vek::hooks.requestSimulate = simulateNow;
	vek::hooks.sleepMs = []( int ) {};
	ControlPanelBuilders b = controlPanelBuilders;
	// The edit rebuilds the parameter table the fields point into: they go
	// with the panel, as the real rebuild removes them.
	b.viewExperimentsRemove = [] {
		if ( typedField ) typedField->parent->killChildren();
		ZUI::zuiGarbageCollect();
		typedField = nullptr;
	};
	controlPanelBuilders = b;
	double clock = 0;
	auto typeIntoB = [&]( const char* text ) {
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		std::vector<ZUI*> fields;
		mixstepConcentrationsPanelPopulate( panel, 0, 0, &fields, 0 );
		ASSERT_EQ( 3u, fields.size() );
		typedField = fields[1];
		typedField->w = 80, typedField->h = 16;
		click( typedField );
		for ( int f = 0; f < 3; f++ )
			frame( clock += 0.1 );
		ZUI* editor = typedField->headChild;
		ASSERT_TRUE( editor && !editor->hidden );
		editor->putS( "text", "" );
		for ( const char* c = text;; c++ ) {
			char key[2] = { *c ? *c : '\n', 0 };
			ZHashTable* m = new ZHashTable;
			m->putS( "type", "Key" );
			m->putS( "which", key );
			zMsgQueue( m );
			frame( clock += 0.1 );
			if ( !*c ) break;
		}
		// The handlers, then two frame updates: the simulation is requested
		// (and run), then taken back.
		for ( int f = 0; f < 4; f++ )
			frame( clock += 0.1 );
		vek::update();
		vek::update();
		ASSERT_EQ( KSS_IDLE, kSystem.simulationStatusGet( exp( 0 ) ) ) << text;
	};
	struct Case {
		const char* typed;
		double end; // the titrant's last value
	} cases[] = { { "@0 - 1, 5", 1.0 }, { "@0 - 0, 5", 0.0 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.typed );
		typeIntoB( c.typed );
		ASSERT_EQ( 2, kSystem.experiments.count ) << "the master and the titrating member";
		EXPECT_EQ( c.end, exp( 0 )->properties.getD( "eqEnd", -1 ) );
		KineticTrace& oc = exp( 0 )->traceOC;
		ASSERT_EQ( 5, oc.cols );
		for ( int j = 0; j < 5; j++ ) {
			double B0 = c.end * j / 4;
			EXPECT_NEAR( B0, oc.time[j], 1e-12 );
			EXPECT_NEAR( formed( 1.0, B0, 2.0, 1.0 ), oc.data[j], 1e-4 ) << "B " << B0;
		}
		// The plotted line: through the points, in order (a strip sends
		// each inner point twice, as the end of one segment and the start
		// of the next).
		std::vector<std::pair<double, double>> line = plottedSimLine();
		ASSERT_FALSE( line.empty() );
		for ( const auto& v : line ) {
			bool onAPoint = false;
			for ( int j = 0; j < 5 && !onAPoint; j++ )
				onAPoint = fabs( v.first - oc.time[j] ) < 2e-3 && fabs( v.second - oc.data[j] ) < 2e-3;
			EXPECT_TRUE( onAPoint ) << "(" << v.first << ", " << v.second << ") is no simulated point";
		}
		EXPECT_NEAR( oc.time[4], line.back().first, 2e-3 );
		EXPECT_NEAR( oc.data[4], line.back().second, 2e-3 );
	}
}

TEST_F( Titration, ClearDataTakesThePlottedObservablesInThePlottedStepOfTheSeries ) {
	// r(e, m, k): experiment e holds a reference in step m for observable k.
	auto r = []( int e, int m, int k ) {
		ZTLPVec<DravonExperiment::MixstepDataRef>& refs = exp( e )->mixsteps[m].dataRefs;
		return k < refs.count && refs.items[k] ? 1 : 0;
	};
	struct Case {
		int domain;               // the plotted step, -1 all
		int step0Obs0, step1Obs0; // references of observable 0 left, per step
	} cases[] = { { -1, 0, 0 }, { 1, 1, 0 }, { 0, 0, 1 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.domain );
		projectData.clear();
		build( "A = B" );
		{
			PMutexLock lock( kSystem.simulationLock );
			exp( 0 )->newMixstep( nullptr, 0.5, 2.0 );
		}
		exprs( { "A", "B" } );
		{
			PMutexLock lock( kSystem.simulationLock );
			kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		compileAll();
		ASSERT_EQ( 2, kSystem.experiments.count );
		for ( int e = 0; e < 2; e++ ) {
			exp( e )->mixstepDomain = c.domain;
			for ( int k = 0; k < 2; k++ ) {
				KineticTrace* t = new KineticTrace( 1, 4 );
				double v = 1;
				t->add( 0.5, &v );
				projectData.add( t );
				dexp( e )->mixstepDataRefsSet( t, k, -1, nullptr );
			}
			exp( e )->properties.putI( "hasObservableData", 1 );
		}
		exp( 0 )->properties.putI( "obs0-plot", 1 );
		projectOptions.putI( "Vek_GenerateDataPanel", 1 );
		send( "type=Vek_ClearData" );
		EXPECT_EQ( ( std::vector<std::string>{ "Vek_ExpViewRebuild", "Vek_ModelDirty exp=0" } ), pull() );
		for ( int e = 0; e < 2; e++ ) {
			EXPECT_EQ( c.step0Obs0, r( e, 0, 0 ) ) << e;
			EXPECT_EQ( c.step1Obs0, r( e, 1, 0 ) ) << e;
			EXPECT_EQ( 1, r( e, 0, 1 ) ) << e; // an observable not plotted keeps its data
			EXPECT_EQ( 1, r( e, 1, 1 ) ) << e;
		}
		EXPECT_FALSE( exp( 0 )->properties.has( "hasObservableData" ) );
		EXPECT_EQ( 0, projectOptions.getI( "Vek_GenerateDataPanel", 1 ) );
		EXPECT_EQ( 4, projectData.traces.count ); // the repository keeps the traces
	}
	EXPECT_EQ( 3, resets );
	// Every master at once, all steps plotted.
	exp( 0 )->mixstepDomain = exp( 1 )->mixstepDomain = -1;
	clearDataForExperiment( -1 );
	EXPECT_EQ( 0, r( 0, 1, 0 ) );
	EXPECT_EQ( 0, r( 1, 1, 0 ) );
	EXPECT_FALSE( exp( 1 )->properties.has( "hasObservableData" ) );
	// Nothing without a selection.
	experimentSelected = -1;
	send( "type=Vek_ClearData" );
	EXPECT_TRUE( pull().empty() );
}

TEST_F( Titration, ClearDataRemovesTransformedObservablesAndRecompiles ) {
	build( "A = B" );
	exprs( { "A", "A*svd_111" } );
	ASSERT_EQ( 2, exp( 0 )->observableCount() );
	ASSERT_NE( nullptr, kSystem.paramGetByName( "svd_111" ) );
	exp( 0 )->properties.putI( "hasTransformedObservables", 1 );
	exp( 0 )->properties.putI( "obs0-plot", 1 );
	send( "type=Vek_ClearData" );
	pull();
	EXPECT_EQ( 1, exp( 0 )->observableCount() );
	EXPECT_FALSE( exp( 0 )->properties.has( "hasTransformedObservables" ) );
	// The parameter table was rebuilt without the coefficient.
	EXPECT_EQ( nullptr, kSystem.paramGetByName( "svd_111" ) );
	EXPECT_EQ( 1, exp( 0 )->observableError.count );
	EXPECT_EQ( 0, exp( 0 )->observableError.items[0] );
}

TEST_F( Titration, ClearSpectraRemovesTheAssignmentsAndLeavesTheSpeciesSpectraView ) {
	build( "A = B" );
	exprs( { "A", "B" } );
	projectOptions.putS( "spectraFolder", "/somewhere" );
	for ( int k = 0; k < 2; k++ )
		exp( 0 )->properties.putI( ZTmpStr( "observableSpectraId%d", k ), 10 + k );
	exp( 0 )->properties.putI( "plotTransformedObservables", 3 );
	exp( 0 )->properties.putI( "hasObservableSpectra", 1 );
	send( "type=Vek_ClearSpectra" );
	EXPECT_EQ( ( std::vector<std::string>{ "ZUISet key=text toZUI=SpectraFolder0 "
	                                       "val=Choose Folder for Gaussian Definitions",
	                                       "Vek_ExpViewRebuild" } ),
	           pull() );
	EXPECT_FALSE( projectOptions.has( "spectraFolder" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "observableSpectraId0" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "observableSpectraId1" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "hasObservableSpectra" ) );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "plotTransformedObservables", 3 ) );
}

TEST( PathTail, KeepsTheEndOfAnyLength ) {
	struct Case {
		std::string text;
		int n;
		std::string tail;
	} cases[] = {
	    { "abcdefghijklm", 10, "abcdefghijklm" },           // at most n + 3: whole
	    { "abcdefghijklmnopqrst", 10, "...hijklmnopqrst" }, // the last n + 3 after the dots
	    { "", 28, "" },
	    { std::string( 5000, 'x' ) + "end", 2, "...xxend" }, // longer than any buffer
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.tail, expPathTail( c.text, c.n ) ) << c.text.size();
}

} // namespace
