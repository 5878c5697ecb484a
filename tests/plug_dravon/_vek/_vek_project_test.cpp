// The project file and the project commands: a fit record saved before its
// first fit; an empty project byte by byte; a full project round trip; a
// covariance beyond the range of a float saved and opened, and the floats of
// older files opened as they were, an error built from a cut one shown and
// reported as no value, each file saved again as it was; the older layouts
// composed here and the
// refused ones; a missing experiment id, byte-swapped headers and the text
// fallback; truncation at every
// byte and the other refused files, which leave the open project, its name
// and its interface as they were; failed saves; the leftovers of killed
// saves removed by a later save; the save and overwrite
// flows through the scripted chooser with hostile names.
#include "_vek_project.h"

#include "_vek.h"
#include "_vek_projectfile.h"
#include "childprocess.h"
#include "chiscapefixture.h"
#include "filedialog_native.h"
#include "fuzzseeds.h"
#include "kineticbase_blockio.h"
#include "kineticblocks.h"
#include "kineticbase_trace.h"
#include "kineticbase_util.h"
#include "modelfit.h"
#include "projectstate.h"
#include "queuedmessages.h"
#include "testfiles.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_fitreport.h"
#include "ui_fitresults.h"
#include "vek_autotest.h"
#include "vek_chiscape_data.h"
#include "vek_exp.h"
#include "zfiles.h"
#include "vek_options.h"
#include "view_datalist.h"
#include "zhostglobals.h"
#include "zui_list.h"
#include "ztmpstr.h"
#include "zwildcard.h"
#include "zuifixture.h"

#include "inertbuilders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

ZUI_TEST_CLASSES()

namespace {

std::string blockOf( const std::function<int( FILE* )>& write ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, write( f ) );
	std::string s = fileBytes( f );
	fclose( f );
	return s;
}

// ---------------------------------------------------------------- the fit record fault

// A fit set up by the fit panel's set-up before any solver numbered its
// parameters: every parameter has fit index 0. Saved and loaded, every
// field comes back.
TEST( FitRecordBeforeTheFirstFit, LoadsBackFieldByField ) {
	resetFitSettings();
	ModelFit m;
	ASSERT_EQ( 1, m.build( "A = B", 1, 2.0 ) );
	m.observe( 0, "A" );
	m.table();
	m.value( "k+1" ).value = 1.5;
	m.sampled( 0, 0, 8, 2.0, []( double t ) { return exp( -t ); } );
	ASSERT_GT( m.prepare(), 0 );
	FitData& src = m.fd;
	ASSERT_GE( src.paramCountAll(), 2 );
	int zeros = 0;
	for ( int i = 0; i < src.paramCountAll(); i++ )
		zeros += src.paramByOrder( i )->fitIndex == 0;
	ASSERT_GE( zeros, 2 ) << "the set-up leaves the indexes unnumbered";

	std::string bytes = blockOf( [&]( FILE* f ) { return src.saveBinary( f ); } );
	FILE* f = fileWith( bytes );
	FitData back;
	ASSERT_EQ( 1, back.loadBinary( f, 0 ) );
	fclose( f );
	EXPECT_EQ( src.fitFuncType, back.fitFuncType );
	EXPECT_EQ( src.dataToFit, back.dataToFit );
	EXPECT_EQ( src.normalizeType, back.normalizeType );
	EXPECT_EQ( src.forceHomogenousNormalization, back.forceHomogenousNormalization );
	EXPECT_EQ( src.nDataPointsToFit, back.nDataPointsToFit );
	EXPECT_EQ( src.contextsReady, back.contextsReady );
	EXPECT_EQ( src.chi2, back.chi2 );
	EXPECT_EQ( src.degreesOfFreedom, back.degreesOfFreedom );
	EXPECT_EQ( src.sigma, back.sigma );
	EXPECT_EQ( src.covariance.rows, back.covariance.rows );
	EXPECT_EQ( src.properties.numRecords, back.properties.numRecords );
	ASSERT_EQ( src.paramCountAll(), back.paramCountAll() );
	for ( int i = 0; i < src.paramCountAll(); i++ ) {
		ParamInfo* a = src.paramByOrder( i );
		ParamInfo* b = back.paramByOrder( i );
		SCOPED_TRACE( a->name );
		EXPECT_STREQ( a->name, b->name );
		EXPECT_EQ( a->initialValue, b->initialValue );
		EXPECT_EQ( a->type, b->type );
		EXPECT_EQ( a->constraint, b->constraint );
		EXPECT_STREQ( a->ratioMaster, b->ratioMaster );
		EXPECT_EQ( a->ratio, b->ratio );
		EXPECT_EQ( a->fitIndex, b->fitIndex );
		EXPECT_EQ( a->bestFitValue, b->bestFitValue );
		EXPECT_EQ( a->stdErr, b->stdErr );
		EXPECT_EQ( b, back.paramByName( a->name ) );
	}
	EXPECT_EQ( bytes, blockOf( [&]( FILE* g ) { return back.saveBinary( g ); } ) );
}

// ---------------------------------------------------------------- fixture

std::vector<std::string> tmpFilesIn( const std::string& dir ) {
	std::vector<std::string> out;
	if ( DIR* d = opendir( dir.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			if ( strstr( e->d_name, ".tmp" ) ) out.push_back( e->d_name );
		closedir( d );
	}
	return out;
}

int failingWriter( FILE* f ) {
	fputs( "half a body", f );
	return 0;
}

void noSimulation( KineticSystem& ) {}

// The dialog the last box opened: its okMsg and cancelMsg.
struct OpenedBox {
	std::string title, ok, cancel;
	bool hasCancel;   // the box shows a Cancel button
	std::string text; // a message box's text
};
std::vector<OpenedBox> openedBoxes() {
	std::vector<OpenedBox> out;
	for ( ZHashTable* m : queuedOf( "zuiDialogOpen" ) ) {
		out.push_back( { m->getS( "title", "" ), m->getS( "okMsg", "" ), m->getS( "cancelMsg", "" ),
		                 m->has( "cancelMsg" ) != 0, m->getS( "initText", "" ) } );
		delete m;
	}
	return out;
}

// The reason a queued "File Save Error" box gives after the general text
// ("" when there is no such box; "<no reason>" when it gives none).
std::string saveErrorReason() {
	std::string reason;
	for ( ZHashTable* m : queuedOf( "Vek_MessageBox" ) ) {
		std::string text = m->getS( "msgText", "" ), head = std::string( saveErrorMsg ) + "\n\n";
		if ( m->isS( "msgTitle", "File Save Error" ) )
			reason = text.compare( 0, head.size(), head ) == 0 ? text.substr( head.size() ) : "<no reason>";
		delete m;
	}
	return reason;
}

class ProjectFile : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* filenameLabel = nullptr;
	std::string dir;

	void SetUp() override {
		ZUITree::SetUp();
		controlPanelBuilders = inertControlPanelBuilders();
		root = makeRoot( 800, 600 );
		filenameLabel = make<ZUI>( "modelFilename", root );
		char tmpl[] = "/tmp/vekprojXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		dir = std::string( tmpl ) + "/";
		resetFitSettings();
		clearAll();
	}
	void TearDown() override {
		clearAll();
		projectSaveHooks = defaultProjectSaveHooks();
		projectFileHooks = defaultProjectFileHooks();
		controlPanelBuilders = defaultControlPanelBuilders();
		zFileDialogScriptClear();
		zFileDialogSetBackend( nullptr );
		std::string cmd = "rm -rf '" + dir + "'";
		EXPECT_EQ( 0, system( cmd.c_str() ) );
		ZUITree::TearDown();
	}
	static void clearAll() {
		modelClear( 1 );
		lastModelFit.clear();
		gLastModelFitDirty = 0;
		projectOptions.clear();
		kSystem.properties.putS( "filename", nullptr );
		options.putS( "Vek_lastMecLoaded", nullptr );
		drain();
	}
	static void now( ZHashTable* m ) { zMsgDispatchNow( m ); }
	static void now( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// The command type for the file path, as the chooser's answer sends it.
	static void nowWithFile( const char* type, const std::string& path ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", type );
		m->putS( "filespec", path.c_str() );
		now( m );
	}
	// Dispatches every queued message of the types given (others dropped),
	// including those they queue, at most 50.
	static void run( const std::vector<std::string>& types ) {
		for ( int n = 0; n < 50; n++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) return;
			bool take = false;
			for ( auto& t : types )
				take = take || m->isS( "type", t.c_str() );
			if ( take )
				zMsgDispatchNow( m );
			else
				delete m;
		}
	}

	// A + B = C over `experiments` experiments, each observing A against a
	// repository trace of `points` points, with a global fit, a ChiScape
	// analysis and a last model fit of every experiment.
	static void buildFull( int experiments, int points, bool chiscape = true ) {
		setDefaultProjectOptions( 1, 0 );
		{
			PMutexLock guard( kSystem.simulationLock );
			ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A + B = C" ) );
			for ( int i = 0; i < experiments; i++ ) {
				KineticExperiment* e = kSystem.newExperiment();
				e->observableInstructions.add( strdup( "A" ) );
				e->mixsteps[0].duration = 2.0;
			}
			kSystem.allocParameterInfo( nullptr );
			kSystem.compile();
			for ( int i = 0; i < experiments; i++ ) {
				DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
				KineticTrace* t = new KineticTrace( 1, points );
				for ( int k = 0; k < points; k++ ) {
					double v = exp( -0.1 * k ) + i;
					t->add( 2.0 * k / ( points - 1 ), &v );
				}
				projectData.add( t );
				ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, 0, nullptr ) );
				e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
				e->fitContext.fitObservable[0] = 1;
			}
			renameExperiments( kSystem );
		}
		globalFit.clear();
		globalFit.fitFuncType = FT_MODEL;
		globalFit.addParameter( "k+1", 2.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 0;
		globalFit.addParameter( "k-1", 0.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 1;
		globalFit.chi2 = 1.25;
		if ( chiscape ) {
			chiscapeBase( gChiScapeData );
			chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
			chiscapeGrid( gChiScapeData, "k+1", "k-1", 3, 1, 3, 2, 4,
			              []( int r, int c ) { return 5.0 + r + c; } );
			gChiScapeData.boundariesComplete = 1;
			// As its own reader leaves it (the reader completes the sets'
			// properties), so that the project's round trip shows the file's.
			std::string block = blockOf( []( FILE* f ) { return gChiScapeData.saveBinary( f ); } );
			FILE* f = fileWith( block );
			gChiScapeData.clear();
			EXPECT_EQ( 1, gChiScapeData.loadBinary( f ) );
			fclose( f );
		}
		lastModelFit.clear();
		lastModelFit.copy( globalFit, nullptr, nullptr, false );
		lastModelFit.contextsReady = 1;
		DravonSystem* fs = new DravonSystem;
		fs->copy( kSystem, 1, 0 );
		lastModelFit.fitSystem = fs;
		lastModelFit.ownsSystems = true;
		fs->experiments.items[0]->fitContext.fitObservable[0] = 1;
		gLastModelFitDirty = 0;
	}

	// A = B with one experiment observing A against a repository trace of 11
	// points of exp(-t), fitted by the fit road (no worker pool: the fit runs
	// in the request) and shown: a model fit as a user saves it before
	// accepting it.
	void buildFitted() {
		setDefaultProjectOptions( 1, 0 );
		{
			PMutexLock guard( kSystem.simulationLock );
			ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
			KineticExperiment* e = kSystem.newExperiment();
			e->observableInstructions.add( strdup( "A" ) );
			e->properties.putI( "obs0-plot", 1 );
			e->mixsteps[0].duration = 2.0;
			kSystem.allocParameterInfo( nullptr );
			int count = 0;
			KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
			for ( int k = 0; k < count; k++ ) {
				ic[k].value = k == 0 ? 1.0 : 0.0;
				ic[k].fitFlag = 0;
			}
			kSystem.compile();
			ZTLVec<KineticTrace*> one;
			one.add( new KineticTrace( 1, 12 ) );
			for ( int k = 0; k <= 10; k++ ) {
				double v = exp( -0.2 * k );
				one.items[0]->add( 0.2 * k, &v );
			}
			projectData.addAsCollection( one );
			ASSERT_EQ(
			    1, static_cast<DravonExperiment*>( e )->mixstepDataRefsSet( one.items[0], 0, 0, nullptr ) );
			static_cast<DravonExperiment*>( e )->measuredCreateFromMixstepDataRefs( &projectData, 1 );
			renameExperiments( kSystem );
			kSystem.simulate( 1, -1 );
		}
		experimentSelected = 0;
		modelValid = 1;
		Vek_threadPool = 1;
		now( "type=Vek_PerformModelFit domain=2" );
		run( { "Vek_DataFitComplete", "Vek_UpdateFitResults" } );
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		ASSERT_TRUE( globalFit.properties.has( "fitTime" ) );
		ASSERT_EQ( 1, globalFit.contextsReady );
	}

	std::string saved( const char* name ) {
		std::string path = dir + name;
		EXPECT_EQ( 1, modelSave( path.c_str() ) );
		return testReadFile( path.c_str() );
	}
	std::string write( const char* name, const std::string& bytes ) {
		std::string path = dir + name;
		EXPECT_EQ( 1, testWriteFile( path.c_str(), bytes ) );
		return path;
	}
	static int projectEmpty() {
		return kSystem.reagentCount() == 0 && kSystem.experiments.count == 0 &&
		       projectData.traces.count == 0 && globalFit.paramCountAll() == 0 &&
		       !gChiScapeData.containsData() && lastModelFit.fitFuncType == FT_NONE && modelValid == 0;
	}
	static std::string fingerprint() {
		std::string s = projectFingerprint();
		EXPECT_FALSE( s.empty() );
		return s;
	}
	// Opens a project holding every part (repository, mechanism, global fit,
	// ChiScape, last model fit) from its saved file, as Open leaves it.
	std::string openFull( const char* name ) {
		projectFileHooks.simulateFitSystem = noSimulation;
		buildFull( 2, 5 );
		std::string path = dir + name;
		EXPECT_EQ( 1, modelSave( path.c_str() ) );
		clearAll();
		EXPECT_TRUE( modelLoad( path.c_str() ) );
		kSystem.properties.putS( "filename", path.c_str() );
		options.putS( "Vek_lastMecLoaded", path.c_str() );
		EXPECT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		EXPECT_TRUE( gChiScapeData.containsData() );
		drain();
		return path;
	}
};

// The header of a file of the given version in the byte order of b: magic,
// version text, compatibility header, version, an empty options table and
// no named variables.
BlockBytes& header( BlockBytes& b, int version ) {
	b.i32( 0x69696969 );
	std::string text = "Tessaly Version 6.3.180116";
	text.resize( 32, '\0' );
	b.raw( text );
	b.ints( { b.big, 20080627, 8, 4 } ).i32( version ).table().i32( 0 );
	return b;
}

// ---------------------------------------------------------------- empty project

TEST_F( ProjectFile, EmptyProjectFieldByFieldAndTwoSavesAreIdentical ) {
	std::string a = saved( "a.mec" );
	std::string b = saved( "b.mec" );
	EXPECT_EQ( a, b );

	FILE* f = fileWith( a );
	KineticBlockReader in( f, 0 );
	int v = 0;
	ASSERT_TRUE( in.i32( v ) );
	EXPECT_EQ( 0x69696969, v );
	char text[32];
	ASSERT_EQ( 32u, fread( text, 1, 32, f ) );
	std::string version = getVersionString();
	ASSERT_FALSE( version.empty() );
	ASSERT_LE( version.size(), 31u );
	EXPECT_EQ( 0, memcmp( text, version.c_str(), version.size() ) );
	for ( size_t i = version.size(); i < 32; i++ )
		EXPECT_EQ( 0, text[i] ) << i;
	for ( int want : { 0, 20080627, 8, 4, 20141021 } ) {
		ASSERT_TRUE( in.i32( v ) );
		EXPECT_EQ( want, v );
	}
	ZHashTable opts( 64 );
	ASSERT_TRUE( in.table( opts ) );
	EXPECT_STREQ( getVersionString(), opts.getS( "version", "" ) );
	ASSERT_TRUE( in.i32( v ) );
	ASSERT_EQ( 1, v ) << "the program registers named variables";
	ZHashTable vars( 64 );
	ASSERT_TRUE( in.table( vars ) );
	EXPECT_TRUE( vars.has( "Vek_threadPool" ) );
	for ( int want : { 0, 0, 1 } ) { // repository, system, global fit flags
		ASSERT_TRUE( in.i32( v ) );
		EXPECT_EQ( want, v );
	}
	std::string fit = blockOf( [&]( FILE* g ) { return globalFit.saveBinary( g ); } );
	std::string got( fit.size(), '\0' );
	ASSERT_EQ( fit.size(), fread( &got[0], 1, fit.size(), f ) );
	EXPECT_EQ( fit, got );
	for ( int want : { 0, 0 } ) { // ChiScape, last model fit
		ASSERT_TRUE( in.i32( v ) );
		EXPECT_EQ( want, v );
	}
	long at = ftell( f );
	fclose( f );
	EXPECT_EQ( std::string( "\n// File saved by Vek " ) + version + ". \n\n", a.substr( (size_t)at ) );

	EXPECT_TRUE( modelLoad( ( dir + "a.mec" ).c_str() ) );
	EXPECT_EQ( 1, modelValid );
	EXPECT_EQ( 0, kSystem.reagentCount() );
}

// ---------------------------------------------------------------- full project

TEST_F( ProjectFile, FullProjectRoundTripsByteForByte ) {
	buildFull( 3, 12 );
	std::string first = saved( "full.mec" );
	ASSERT_TRUE( modelLoad( ( dir + "full.mec" ).c_str() ) );
	EXPECT_EQ( 3, kSystem.experiments.count );
	EXPECT_EQ( 3, projectData.traces.count );
	EXPECT_EQ( 2, globalFit.paramCountAll() );
	EXPECT_TRUE( gChiScapeData.containsData() );
	ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
	ASSERT_TRUE( lastModelFit.fitSystem );
	EXPECT_EQ( 3, lastModelFit.fitSystem->experiments.count );
	EXPECT_EQ( 1, lastModelFit.fitSystem->experiments.items[0]->fitContext.fitObservable[0] );
	EXPECT_EQ( 2, gLastFitDomain );
	ASSERT_EQ( 12, kSystem.experiments.items[2]->measured.items[0]->cols );
	EXPECT_EQ( 3.0, kSystem.experiments.items[2]->measured.items[0]->getColPtr( 0 )[0] );
	std::string second = saved( "again.mec" );
	EXPECT_EQ( first.size(), second.size() );
	size_t at = 0;
	while ( at < first.size() && at < second.size() && first[at] == second[at] )
		at++;
	EXPECT_EQ( first.size(), at ) << "the first difference";
}

// A project whose fits hold a covariance beyond the range of a float (rates
// fitted to a picomolar signal written in molar: 1e46, beside 1e-50) is
// saved and opened with every value as it was. A project written by an
// older version holds the covariance as floats, one element cut to the
// largest float: it opens with the values it had (the errors its
// parameters hold, the floats), the cut element as no value.
TEST_F( ProjectFile, CovarianceBeyondAFloatSurvivesSaveAndOpenAndOlderFloatsOpenAsTheyWere ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	const double held[2][2] = { { 1.25e46, -3e45 }, { -3e45, 2e-50 } };
	for ( int older : { 0, 1 } ) {
		SCOPED_TRACE( older ? "written by an older version" : "written now" );
		buildFull( 2, 5, false );
		for ( FitData* fd : { &globalFit, &lastModelFit } ) {
			fd->paramByName( "k+1" )->stdErr = 2.1e10;
			fd->paramByName( "k-1" )->stdErr = older ? 1.4e8 : 0.0104;
			fd->covariance.alloc( 2, 2, older ? zmatF32 : zmatF64 );
			for ( int r = 0; r < 2; r++ )
				for ( int c = 0; c < 2; c++ ) {
					if ( older )
						fd->covariance.putF( r, c, r == 0 && c == 0 ? FLT_MAX : (float)( 0.5 * ( r + c ) ) );
					else
						fd->covariance.putD( r, c, held[r][c] );
				}
		}
		const std::string first = saved( "cov.mec" );
		clearAll();
		ASSERT_TRUE( modelLoad( ( dir + "cov.mec" ).c_str() ) );
		for ( FitData* fd : { &globalFit, &lastModelFit } ) {
			ASSERT_EQ( 2, fd->covarianceSize() );
			EXPECT_EQ( older ? zmatF32 : zmatF64, fd->covariance.type );
			EXPECT_EQ( 2.1e10, fd->paramByName( "k+1" )->stdErr );
			EXPECT_EQ( older ? 1.4e8 : 0.0104, fd->paramByName( "k-1" )->stdErr );
			for ( int r = 0; r < 2; r++ )
				for ( int c = 0; c < 2; c++ ) {
					const double v = fd->covarianceAt( r, c );
					if ( !older )
						EXPECT_EQ( held[r][c], v ) << r << c;
					else if ( r == 0 && c == 0 )
						EXPECT_TRUE( std::isnan( v ) ) << "cut to the largest float: no value";
					else
						EXPECT_EQ( 0.5 * ( r + c ), v ) << r << c;
				}
		}
		EXPECT_EQ( first, saved( "again.mec" ) ) << "saved again as it was opened";
		clearAll();
	}
}

// A project an older version saved holds its covariance as floats and the
// errors it built from them. Where a variance went beyond the largest float
// (A + B = C fitted to a picomolar signal written in molar) it put the
// largest float and built k+1's error from it, 2 sqrt(FLT_MAX) sigma: that
// error is no value, "ND" on the panel and "n/a" for its StdErr and %Error
// in the report, while k-1 keeps its stored error. An ordinary older file
// shows every error it stored. Opened, shown, reported and saved, either
// file is byte for byte what it was.
TEST_F( ProjectFile, AnOlderFilesErrorBuiltFromACutVarianceIsNoValueAndTheFileStaysAsItWas ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
	const double sigma = 5.04e-15;
	struct Case {
		const char* what;
		float variance; // k+1's, as the older version stored it
		bool held;
	} cases[] = {
	    { "k+1's variance cut at the largest float", FLT_MAX, false },
	    { "an ordinary older file", 2.5e21f, true },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		buildFull( 2, 5, false );
		const float variances[2][2] = { { c.variance, -1e20f }, { -1e20f, 6.25e18f } };
		for ( FitData* fd : { &globalFit, &lastModelFit } ) {
			fd->sigma = sigma;
			fd->covariance.alloc( 2, 2, zmatF32 );
			for ( int r = 0; r < 2; r++ )
				for ( int k = 0; k < 2; k++ )
					fd->covariance.putF( r, k, variances[r][k] );
			// The older version's errors: 2 sqrt(variance) sigma, in double
			// from the floats.
			fd->paramByName( "k+1" )->stdErr = 2 * sqrt( (double)c.variance ) * sigma;
			fd->paramByName( "k-1" )->stdErr = 2 * sqrt( (double)variances[1][1] ) * sigma;
		}
		const std::string first = saved( "older.mec" );
		clearAll();
		ASSERT_TRUE( modelLoad( ( dir + "older.mec" ).c_str() ) );
		ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		const double m = fitErrorMultiplier( lastModelFit, lastModelFit.chi2, lastModelFit.degreesOfFreedom );
		const double forward = lastModelFit.paramByName( "k+1" )->stdErr * m,
		             reverse = lastModelFit.paramByName( "k-1" )->stdErr * m;
		EXPECT_EQ( 2 * sqrt( (double)c.variance ) * sigma, lastModelFit.paramByName( "k+1" )->stdErr );

		updateModelFitResults( lastModelFit );
		std::vector<std::string> panel;
		for ( ZUI* z = ZUI::zuiFindByName( "lmParamTable0m" )->headChild; z; z = z->nextSibling )
			panel.push_back( z->getS( "text", "" ) );
		ASSERT_EQ( 6u, panel.size() );
		EXPECT_EQ( c.held ? std::string( ZTmpStr( "%g", forward ) ) : "ND", panel[2] );
		EXPECT_EQ( std::string( ZTmpStr( "%g", reverse ) ), panel[5] );

		// Rate rows: "A", "+", "B", "=", "C", "k+1", value, StdErr, %Error,
		// Keq; "k-1", value, StdErr, %Error.
		const std::string report = modelFitReportText( lastModelFit );
		std::vector<std::string> rates[2];
		std::istringstream lines( report );
		for ( std::string line; std::getline( lines, line ); ) {
			std::istringstream in( line );
			std::vector<std::string> w;
			for ( std::string word; in >> word; )
				w.push_back( word );
			if ( w.size() > 5 && w[5] == "k+1" ) rates[0] = w;
			if ( w.size() == 4 && w[0] == "k-1" ) rates[1] = w;
		}
		ASSERT_EQ( 10u, rates[0].size() ) << report;
		ASSERT_EQ( 4u, rates[1].size() ) << report;
		if ( c.held ) {
			EXPECT_NEAR( forward, atof( rates[0][7].c_str() ), 5e-3 * forward );
		} else {
			EXPECT_EQ( "n/a", rates[0][7] );
			EXPECT_EQ( "n/a", rates[0][8] );
		}
		EXPECT_NEAR( reverse, atof( rates[1][2].c_str() ), 5e-3 * reverse );
		EXPECT_EQ( std::string::npos, report.find( "e+38" ) ) << report;

		EXPECT_EQ( first, saved( "again.mec" ) ) << "saved as it was opened";
		clearAll();
	}
}

// ---------------------------------------------------------------- older versions

const char* textProject = "model {\n reactions {\n  A = B\n }\n kplus {\n  2\n }\n kminus {\n  0.5\n }\n}\n"
                          "experiment {\n name = E\n duration = 3\n initial_concentrations {\n  A = 1\n }\n"
                          " observables {\n  S1 = A\n }\n}\n"
                          "empirical_data {\n exp = E\n obs = S1\n cnt = 4\n data {\n"
                          "  0, 1\n  1, 0.5\n  2, 0.25\n  3, 0.125\n }\n}\nend_text_segment\nnot read\n";

struct Blocks {
	std::string system, fit, repository;
};

// The blocks of a one-experiment project written by the program's writers.
Blocks writerBlocks() {
	Blocks b;
	b.system = blockOf( []( FILE* f ) { return kSystem.saveBinary( f ); } );
	b.repository = blockOf( []( FILE* f ) { return projectData.saveBinary( f ); } );
	b.fit = blockOf( []( FILE* f ) { return lastModelFit.saveBinary( f ); } );
	return b;
}

// A file of the version composed from the writers' blocks: repository,
// system, no ChiScape, a last model fit of experiment id with 40 flags (the
// first set), laid out as that version lays them out.
std::string oldFile( int v, const Blocks& blocks, int id ) {
	auto flags = [&]( BlockBytes& b, int m ) {
		b.i32( m );
		for ( int k = 0; k < m; k++ )
			b.i32( k == 0 );
	};
	BlockBytes b;
	header( b, v );
	if ( v >= 20090629 ) b.i32( 1 ).raw( blocks.repository ).i32( 1 );
	b.raw( blocks.system );
	if ( v == 20141021 ) b.i32( 0 );
	b.i32( 0 ); // ChiScape
	if ( v >= 20090128 ) {
		b.i32( 1 ).i32( 0 ).raw( blocks.fit );
		if ( v == 20090130 || v == 20090629 ) {
			b.i32( 1 );
			flags( b, 40 ); // flags beyond 32 are dropped
		} else if ( v >= 20110224 ) {
			b.i32( 1 ).i32( id );
			flags( b, 40 );
		}
	}
	return b.s;
}

const int oldVersions[] = { 20081016, 20090128, 20090130, 20090629, 20110224, 20141021 };

TEST_F( ProjectFile, OlderVersionsLoadAndOthersAreRefused ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	buildFull( 1, 6, false );
	int id = kSystem.experiments.items[0]->id;
	Blocks blocks = writerBlocks();
	struct Case {
		int version;
		int loads, hasLastFit;
	};
	Case cases[] = { { 20081016, 1, 0 }, { 20090128, 1, 1 }, { 20090130, 1, 1 }, { 20090629, 1, 1 },
	                 { 20110224, 1, 1 }, { 20141021, 1, 1 }, { 20090628, 0, 0 }, { 20141022, 0, 0 },
	                 { 20081015, 0, 0 }, { 0, 0, 0 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.version );
		std::string path = write( "old.mec", oldFile( c.version, blocks, id ) );
		std::string before = fingerprint();
		EXPECT_EQ( c.loads, modelLoad( path.c_str() ) );
		if ( c.loads ) {
			EXPECT_EQ( 3, kSystem.reagentCount() );
			EXPECT_EQ( 1, kSystem.experiments.count );
			EXPECT_EQ( c.version >= 20090629 ? 1 : 0, projectData.traces.count );
			EXPECT_EQ( c.hasLastFit ? FT_MODEL : FT_NONE, lastModelFit.fitFuncType );
			if ( c.hasLastFit && c.version != 20090128 ) {
				ASSERT_TRUE( lastModelFit.fitSystem );
				EXPECT_EQ( 1, lastModelFit.fitSystem->experiments.items[0]->fitContext.fitObservable[0] );
				EXPECT_EQ( 0, lastModelFit.fitSystem->experiments.items[0]->fitContext.fitObservable[1] );
			}
		} else {
			EXPECT_TRUE( before == fingerprint() ) << "a refused file changes nothing";
		}
	}
}

// Seeds of the project file fuzz target: files the writer saves, one file
// per older version, a text project.
TEST_F( ProjectFile, FuzzSeeds ) {
	std::vector<std::pair<std::string, std::string>> seeds;
	seeds.push_back( { "empty.mec", saved( "empty.mec" ) } );
	projectFileHooks.simulateFitSystem = noSimulation;
	buildFull( 2, 4 );
	seeds.push_back( { "full.mec", saved( "full.mec" ) } );
	clearAll();
	buildFull( 1, 4, false );
	Blocks blocks = writerBlocks();
	for ( int v : oldVersions )
		seeds.push_back(
		    { "v" + std::to_string( v ) + ".mec", oldFile( v, blocks, kSystem.experiments.items[0]->id ) } );
	seeds.push_back( { "text.txt", textProject } );
	// A model fit computed by the fit road, not accepted: Open sets it up again.
	clearAll();
	buildFitted();
	seeds.push_back( { "fitted.mec", saved( "fitted.mec" ) } );
	if ( fuzzWriteSeeds( "project_file", seeds ) ) return;
	for ( auto& s : fuzzCommittedSeeds( "project_file" ) ) {
		SCOPED_TRACE( s.first );
		EXPECT_TRUE( modelLoad( write( "seed", s.second ).c_str() ) );
	}
}

TEST_F( ProjectFile, MissingExperimentIdDropsTheLastFitOnly ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	buildFull( 1, 6, false );
	Blocks blocks = writerBlocks();
	BlockBytes b;
	header( b, 20141021 ).i32( 1 ).raw( blocks.repository ).i32( 1 ).raw( blocks.system );
	b.i32( 0 ).i32( 0 ).i32( 1 ).i32( 0 ).raw( blocks.fit ).i32( 1 ).i32( 4242 ).i32( 32 );
	for ( int k = 0; k < 32; k++ )
		b.i32( 1 );
	clearAll();
	EXPECT_TRUE( modelLoad( write( "missing.mec", b.s ).c_str() ) );
	EXPECT_EQ( 1, kSystem.experiments.count );
	EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType );
	EXPECT_EQ( nullptr, lastModelFit.fitSystem );
}

TEST_F( ProjectFile, ByteSwappedHeadersLoad ) {
	BlockBytes b( !machineIsBigEndian() );
	header( b, 20141021 ).ints( { 0, 0, 0, 0, 0 } );
	EXPECT_TRUE( modelLoad( write( "swapped.mec", b.s ).c_str() ) );
	EXPECT_EQ( 1, modelValid );
	// The same bytes in our own order are another (unknown) version.
	BlockBytes wrong;
	header( wrong, 20141021 );
	std::string s = wrong.s;
	byteSwap( &s[4 + 32 + 16], 4 );
	EXPECT_FALSE( modelLoad( write( "wrong.mec", s ).c_str() ) );
}

// ---------------------------------------------------------------- text projects

// A text project without "duration" opens with a step of no length, as
// such a file means; its points still show after a binary save.
TEST_F( ProjectFile, TextFallbackAndItsPointsSurviveABinarySave ) {
	std::string noDuration = textProject;
	noDuration.erase( noDuration.find( " duration = 3\n" ), strlen( " duration = 3\n" ) );
	struct Case {
		const char* what;
		std::string text;
		double duration;
	} cases[] = { { "duration 3", textProject, 3.0 }, { "no duration", noDuration, 0.0 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		std::string path = write( "old.txt", c.text );
		ASSERT_TRUE( modelLoad( path.c_str() ) );
		EXPECT_EQ( 1, projectData.traces.count ) << "the points are the repository's";
		EXPECT_EQ( 2, kSystem.reagentCount() );
		ASSERT_EQ( 1, kSystem.experiments.count );
		EXPECT_EQ( c.duration, kSystem.experiments.items[0]->mixsteps[0].duration );
		KineticTrace* t = kSystem.experiments.items[0]->measured.items[0];
		ASSERT_TRUE( t );
		EXPECT_EQ( 4, t->cols );
		EXPECT_STREQ( path.c_str(), options.getS( "chiscapeFile", "" ) );

		std::string saved = dir + "from text.mec";
		ASSERT_EQ( 1, modelSave( saved.c_str() ) );
		ASSERT_TRUE( modelLoad( saved.c_str() ) );
		ASSERT_EQ( 1, kSystem.experiments.count );
		EXPECT_EQ( c.duration, kSystem.experiments.items[0]->mixsteps[0].duration );
		t = kSystem.experiments.items[0]->measured.items[0];
		ASSERT_TRUE( t );
		ASSERT_EQ( 4, t->cols );
		double want[4] = { 1, 0.5, 0.25, 0.125 };
		for ( int k = 0; k < 4; k++ ) {
			EXPECT_DOUBLE_EQ( k, t->time[k] );
			EXPECT_DOUBLE_EQ( want[k], t->getColPtr( k )[0] );
		}
	}

	drain();
	std::string before = fingerprint();
	EXPECT_FALSE( modelLoad( write( "v2.txt", "// MecVersion2\nmodel {\n}\n" ).c_str() ) );
	std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_STREQ( "Oops...", boxes[0]->getS( "msgTitle", "" ) );
	for ( ZHashTable* m : boxes )
		delete m;
	EXPECT_FALSE( modelLoad( write( "junk.txt", "nothing { that parses\n" ).c_str() ) );
	EXPECT_TRUE( before == fingerprint() ) << "refused text files leave the open project";
}

// A series of two with data (one point missing in the member) and a single
// experiment with data.
const char* textProjectWithSeries =
    "model {\n reactions {\n  A = B\n }\n kplus {\n  2\n }\n kminus {\n  0.5\n }\n}\n"
    "experiment {\n name = 'Experiment 1'\n duration = 3\n initial_concentrations {\n  A = 1, 2\n }\n"
    " observables {\n  S1 = A\n }\n}\n"
    "experiment {\n name = 'Experiment 2'\n duration = 3\n initial_concentrations {\n  A = 4\n }\n"
    " observables {\n  S1 = A\n }\n}\n"
    "empirical_data {\n exp = 'Experiment 1'\n obs = S1\n cnt = 3\n dsc = 'first'\n data {\n"
    "  0, 1, 2\n  1, 0.5, null\n  2, 0.25, 0.5\n }\n}\n"
    "empirical_data {\n exp = 'Experiment 2'\n obs = S1\n cnt = 2\n data {\n  0, 4\n  1, 2\n }\n}\n";

// The repository list as its rows show it: a collection by its title, a
// trace by its name and its points.
std::vector<std::string> repositoryRows() {
	std::vector<std::string> rows;
	ZUIList* list = repoList();
	if ( !list ) return rows;
	for ( ListItem* i : list->items ) {
		if ( i->userValue == REPO_ROW_COLLECTION ) {
			rows.push_back( kineticTableText( ( (TraceCollection*)i->userItem )->properties, "optime", "" ) );
		} else if ( i->userValue == REPO_ROW_TRACE ) {
			KineticTrace* t = (KineticTrace*)i->userItem;
			std::string row = "  " + kineticTableText( t->properties, "name", "" ) + ":";
			for ( int k = 0; k < t->cols; k++ ) {
				char point[64];
				snprintf( point, sizeof( point ), " %g,%g", t->time[k], t->getColPtr( k )[0] );
				row += point;
			}
			rows.push_back( row );
		}
	}
	return rows;
}

// Open of a text project lists the data its experiments hold in the
// repository, as Open of the same project saved lists them: the same
// entries, once, and the experiments' measured traces drawn from them.
TEST_F( ProjectFile, OpenOfATextProjectListsItsDataInTheRepositoryAsASavedOneDoes ) {
	controlPanelBuilders.viewDataCreate = viewDataCreate;
	controlPanelBuilders.viewDataRemove = viewDataRemove;
	make<ZUI>( "dataList", root, "ZUIList" );
	struct ListCleared {
		~ListCleared() { viewDataRemove(); }
	} cleared;

	std::string text = write( "series.txt", textProjectWithSeries );
	nowWithFile( "Vek_Open", text );
	ASSERT_EQ( 1, modelValid );
	std::vector<std::string> fromText = repositoryRows();
	std::vector<std::string> want = {
	    "Experiment 1 (from v2)", "  1: 0,1 1,0.5 2,0.25", "  2: 0,2 2,0.5",
	    "Experiment 2 (from v2)", "  S3: 0,4 1,2",
	};
	EXPECT_EQ( want, fromText );
	EXPECT_EQ( 2, projectData.collections.count );
	EXPECT_EQ( 3, projectData.traces.count );
	// The experiments draw their points from those entries.
	ASSERT_EQ( 3, kSystem.experiments.count );
	int points[3] = { 3, 2, 2 };
	for ( int e = 0; e < 3; e++ ) {
		KineticExperiment* x = kSystem.experiments.items[e];
		ASSERT_EQ( 1, x->measured.count ) << e;
		ASSERT_TRUE( x->measured.items[0] ) << e;
		EXPECT_EQ( points[e], x->measured.items[0]->cols ) << e;
	}

	std::string saved = dir + "series.mec";
	ASSERT_EQ( 1, modelSave( saved.c_str() ) );
	EXPECT_EQ( 2, projectData.collections.count ) << "a save adds no entry";
	nowWithFile( "Vek_Open", saved );
	ASSERT_EQ( 1, modelValid );
	EXPECT_EQ( want, repositoryRows() );
	EXPECT_EQ( 2, projectData.collections.count );
	EXPECT_EQ( 3, projectData.traces.count );
}

// ---------------------------------------------------------------- truncation

// Every cut of a file is refused, and the project open before (another
// one, with every part) stays as it was.
TEST_F( ProjectFile, AFileCutAnywhereIsRefusedAndTheOpenProjectStays ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	buildFull( 2, 3 );
	std::string full = saved( "whole.mec" );
	size_t body = full.rfind( "\n// File saved by" );
	ASSERT_NE( std::string::npos, body );
	clearAll();
	openFull( "open.mec" );
	std::string before = fingerprint();
	for ( size_t cut = 0; cut < body; cut++ ) {
		SCOPED_TRACE( cut );
		// A new file each time (a file cut down in place is written back to
		// the disk at its closing).
		unlink( ( dir + "cut.mec" ).c_str() );
		std::string path = write( "cut.mec", full.substr( 0, cut ) );
		ASSERT_FALSE( modelLoad( path.c_str() ) );
		ASSERT_TRUE( before == fingerprint() );
		drain();
	}
	EXPECT_TRUE( modelLoad( write( "cut.mec", full.substr( 0, body ) ).c_str() ) );
	EXPECT_EQ( 2, kSystem.experiments.count );
}

int interfaceTeardowns = 0;
void countTeardown() {
	interfaceTeardowns++;
}

// Open of a file that is refused shows "File Error" and changes nothing:
// not the project, not its name, not its interface (which is not torn
// down: its teardown resets the fit).
TEST_F( ProjectFile, OpenOfARefusedFileShowsFileErrorAndChangesNothing ) {
	ControlPanelBuilders b = controlPanelBuilders;
	b.viewExperimentsRemove = countTeardown;
	controlPanelBuilders = b;
	std::string full = saved( "empty project.mec" );
	std::string path = openFull( "open.mec" );
	std::string whole = testReadFile( path.c_str() );
	std::string unreadableChiScape =
	    "model {\n reactions {\n A = B\n }\n}\nchiScape_data {\n dataOffset = 0x7fffffff\n}\n";
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "cut short", whole.substr( 0, whole.size() / 2 ) },
	    { "empty", "" },
	    { "no project", "\x89PNG\r\n\x1a\n not a project at all" },
	    { "a text project that fails after its ChiScape block",
	      unreadableChiScape + "nothing { that parses\n" },
	    { "the header of an unknown version", full.substr( 0, 4 + 32 + 16 ) + std::string( 4, '\x7f' ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		std::string refused = write( "refused.mec", c.bytes );
		std::string before = fingerprint();
		interfaceTeardowns = 0;
		nowWithFile( "Vek_Open", refused );
		EXPECT_TRUE( before == fingerprint() );
		EXPECT_EQ( 0, interfaceTeardowns );
		EXPECT_EQ( path, kineticTableText( kSystem.properties, "filename", "" ) );
		EXPECT_EQ( path, options.getS( "Vek_lastMecLoaded", "" ) );
		EXPECT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		EXPECT_EQ( 2, kSystem.experiments.count );
		std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_STREQ( "File Error", boxes[0]->getS( "msgTitle", "" ) );
		delete boxes[0];
		drain();
	}
	// A file that loads goes on as before: the interface is rebuilt.
	interfaceTeardowns = 0;
	nowWithFile( "Vek_Open", dir + "empty project.mec" );
	EXPECT_EQ( 1, interfaceTeardowns );
	EXPECT_EQ( 0, kSystem.experiments.count );
	EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType );
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
}

// Open of what is not a regular file (a FIFO nobody writes, a device, a
// folder) is refused at once, before a byte is read, and a text project
// with a malformed number is refused naming its line: each shows "File
// Error" saying why, and the open project, its name and its interface stay
// as they were.
TEST_F( ProjectFile, OpenSaysWhyAFileIsRefusedAndKeepsTheProject ) {
	ControlPanelBuilders b = controlPanelBuilders;
	b.viewExperimentsRemove = countTeardown;
	controlPanelBuilders = b;
	std::string path = openFull( "open.mec" );
	std::string fifo = dir + "pipe.mec", folder = dir + "folder.mec";
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0644 ) );
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	std::string nan = write( "nan.txt", "model {\n reactions {\n A = B\n }\n kplus {\n nan\n }\n}\n" );
	std::string cut = write( "cut.txt", "model {\n reactions {\n A = B\n }\n kplus {\n 2.\0 5\n }\n}\n"s );
	std::string empty = write( "empty.txt", "" ), blank = write( "blank.txt", "\n  \n\t\n// a comment\n\n" );
	std::string step =
	    write( "step.txt", "model {\n reactions {\n A = B\n }\n}\nexperiment {\n stepSize = 4abc\n}\n" );
	struct Case {
		std::string path;
		const char* text;
	} cases[] = {
	    { fifo,
	      "The file you have selected cannot be opened: it is a FIFO (a named pipe), not a regular file." },
	    { "/dev/zero", "The file you have selected cannot be opened: it is a device, not a regular file." },
	    { folder, "The file you have selected cannot be opened: it is a folder, not a file." },
	    { nan,
	      "The file you have selected does not appear to be in a supported format.\n\nError on line 6: the "
	      "value \"nan\" of a forward rate constant is not a finite number" },
	    { cut,
	      "The file you have selected does not appear to be in a supported format.\n\nError on line 6: a "
	      "zero byte in the text" },
	    { step,
	      "The file you have selected does not appear to be in a supported format.\n\nError on line 7: the "
	      "value \"4abc\" of stepSize is not a finite number" },
	    // Blank lines and comments hold no project, as an empty file holds none.
	    { empty, "The file you have selected does not appear to be in a supported format." },
	    { blank, "The file you have selected does not appear to be in a supported format." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.path );
		std::string before = fingerprint();
		interfaceTeardowns = 0;
		nowWithFile( "Vek_Open", c.path );
		EXPECT_TRUE( before == fingerprint() );
		EXPECT_EQ( 0, interfaceTeardowns );
		EXPECT_EQ( path, kineticTableText( kSystem.properties, "filename", "" ) );
		EXPECT_EQ( 2, kSystem.experiments.count );
		std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_STREQ( "File Error", boxes[0]->getS( "msgTitle", "" ) );
		EXPECT_STREQ( c.text, boxes[0]->getS( "msgText", "" ) );
		delete boxes[0];
		drain();
	}
}

// ---------------------------------------------------------------- saves through links

// A save through a link keeps the link. A symbolic link (a relative or an
// absolute one, a link to a link) leads the save to the file it ends at,
// which then holds the new project, and either name opens the new work. A
// file of two names (a hard link) is replaced under the name saved only,
// after a box said so and its OK was pressed: that name opens the new work,
// the other the old. The file keeps its permissions, and no temporary file
// is left.
TEST_F( ProjectFile, ASaveThroughALinkWritesWhereItLeadsAndKeepsTheLink ) {
	std::string real = dir + "real/", links = dir + "links/";
	ASSERT_EQ( 0, mkdir( real.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkdir( links.c_str(), 0755 ) );
	std::string target = real + "p.mec";
	struct Case {
		const char* what;
		std::string name;                                          // what the project is opened and saved as
		std::vector<std::pair<std::string, std::string>> symlinks; // (link, what it holds), made in order
		bool hard;                                                 // name is a second name of target
	} cases[] = {
	    { "a plain file", target, {}, false },
	    { "a relative symbolic link", links + "rel.mec", { { links + "rel.mec", "../real/p.mec" } }, false },
	    { "an absolute symbolic link", links + "abs.mec", { { links + "abs.mec", target } }, false },
	    { "a link to a link",
	      links + "second.mec",
	      { { links + "first.mec", "../real/p.mec" }, { links + "second.mec", "first.mec" } },
	      false },
	    { "a hard link", links + "hard.mec", {}, true },
	};
	projectFileHooks.simulateFitSystem = noSimulation;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		clearAll();
		buildFull( 1, 5, false ); // the old work: one experiment
		ASSERT_EQ( 1, modelSave( target.c_str() ) );
		ASSERT_EQ( 0, chmod( target.c_str(), 0640 ) );
		for ( auto& l : c.symlinks )
			ASSERT_EQ( 0, symlink( l.second.c_str(), l.first.c_str() ) ) << l.first;
		if ( c.hard ) {
			ASSERT_EQ( 0, link( target.c_str(), c.name.c_str() ) );
		}
		struct stat was;
		ASSERT_EQ( 0, stat( target.c_str(), &was ) );

		clearAll();
		ASSERT_TRUE( modelLoad( c.name.c_str() ) );
		ASSERT_EQ( 1, kSystem.experiments.count );
		clearAll();
		buildFull( 3, 5, false ); // the new work: three experiments
		nowWithFile( "Vek_Save", c.name );
		if ( c.hard ) {
			std::vector<OpenedBox> asked = openedBoxes();
			ASSERT_EQ( 1u, asked.size() );
			EXPECT_EQ( "Save Under This Name Only?", asked[0].title );
			EXPECT_EQ( "", kineticTableText( kSystem.properties, "filename", "" ) ) << "not yet saved";
			now( asked[0].ok.c_str() );
		}
		EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
		EXPECT_EQ( c.name, kineticTableText( kSystem.properties, "filename", "" ) );

		for ( auto& l : c.symlinks ) {
			struct stat st;
			ASSERT_EQ( 0, lstat( l.first.c_str(), &st ) );
			EXPECT_TRUE( S_ISLNK( st.st_mode ) ) << l.first << " is still a link";
			char held[PATH_MAX] = "";
			ssize_t n = readlink( l.first.c_str(), held, sizeof( held ) - 1 );
			EXPECT_EQ( l.second, std::string( held, n > 0 ? (size_t)n : 0 ) );
		}
		struct stat now;
		ASSERT_EQ( 0, stat( c.name.c_str(), &now ) );
		EXPECT_TRUE( S_ISREG( now.st_mode ) );
		EXPECT_EQ( 0640u, now.st_mode & 07777 ) << "the file keeps its permissions";
		if ( c.hard ) {
			struct stat first;
			ASSERT_EQ( 0, lstat( target.c_str(), &first ) );
			EXPECT_EQ( was.st_ino, first.st_ino ) << "the other name keeps the old file";
			EXPECT_NE( first.st_ino, now.st_ino ) << "the name saved is a new file";
			EXPECT_EQ( 1u, first.st_nlink );
			EXPECT_EQ( 1u, now.st_nlink );
		}
		for ( const std::string& name : { target, c.name } ) {
			clearAll();
			ASSERT_TRUE( modelLoad( name.c_str() ) ) << name;
			int opensNew = !c.hard || name == c.name;
			EXPECT_EQ( opensNew ? 3 : 1, kSystem.experiments.count )
			    << name << ( opensNew ? " opens the new work" : " keeps the old work" );
		}
		EXPECT_TRUE( tmpFilesIn( real ).empty() );
		EXPECT_TRUE( tmpFilesIn( links ).empty() );
		EXPECT_EQ( 0, system( ( "rm -f '" + links + "'* '" + target + "'" ).c_str() ) );
	}
}

// A save through a link that leads nowhere a project can be written (to
// nothing, round a loop, to a folder or a FIFO, into a folder where no file
// can be made) fails with a box saying why, and loses nothing: the link,
// what it leads to, the project and its name stay as they were.
TEST_F( ProjectFile, ASaveThroughALinkThatLeadsNowhereWritableFailsAndLosesNothing ) {
	std::string links = dir + "links/", pipe = dir + "pipe";
	ASSERT_EQ( 0, mkdir( links.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkfifo( pipe.c_str(), 0644 ) );
	struct Case {
		const char* what;
		std::string link, holds; // the link and what it holds
		std::string said;        // the reason the box gives
	} cases[] = {
	    { "a dangling link", links + "gone.mec", "../gone.mec",
	      "'" + links +
	          "gone.mec' is a symbolic link to '../gone.mec', which does not exist (or leads to nothing)." },
	    { "a loop of links", links + "loop.mec", "loop.mec",
	      "'" + links + "loop.mec' is a symbolic link that leads round in a loop of links." },
	    { "a link to a folder", links + "folder.mec", "..",
	      "'" + dir.substr( 0, dir.size() - 1 ) + "' cannot be written: it is a folder, not a file." },
	    { "a link to a FIFO", links + "pipe.mec", pipe,
	      "'" + pipe + "' cannot be written: it is a FIFO (a named pipe), not a regular file." },
	    // No file can be made in /proc, whoever saves.
	    { "a link into a folder that cannot be written", links + "proc.mec", "/proc/version",
	      "No new file can be made in the folder '/proc/': " },
	};
	buildFull( 2, 5, false );
	kSystem.properties.putS( "filename", "/before.mec" );
	drain();
	std::string before = fingerprint();
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ASSERT_EQ( 0, symlink( c.holds.c_str(), c.link.c_str() ) );
		nowWithFile( "Vek_Save", c.link );
		std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_STREQ( "File Save Error", boxes[0]->getS( "msgTitle", "" ) );
		std::string text = boxes[0]->getS( "msgText", "" );
		delete boxes[0];
		EXPECT_EQ( std::string( saveErrorMsg ) + "\n\n" + c.said,
		           text.substr( 0, strlen( saveErrorMsg ) + 2 + c.said.size() ) );
		char held[PATH_MAX] = "";
		ssize_t n = readlink( c.link.c_str(), held, sizeof( held ) - 1 );
		EXPECT_EQ( c.holds, std::string( held, n > 0 ? (size_t)n : 0 ) ) << "the link stays";
		EXPECT_EQ( "/before.mec", kineticTableText( kSystem.properties, "filename", "" ) );
		EXPECT_TRUE( before == fingerprint() );
		EXPECT_TRUE( tmpFilesIn( links ).empty() );
		EXPECT_TRUE( tmpFilesIn( dir ).empty() );
		drain();
	}
	struct stat st;
	EXPECT_NE( 0, lstat( ( dir + "gone.mec" ).c_str(), &st ) ) << "nothing was made where the link leads";
	EXPECT_EQ( 0, lstat( pipe.c_str(), &st ) );
	EXPECT_TRUE( S_ISFIFO( st.st_mode ) );
}

// ---------------------------------------------------------------- failed saves

TEST_F( ProjectFile, AFailedSaveKeepsTheOldFileAndTheNames ) {
	buildFull( 1, 5, false );
	std::string path = dir + "keep.mec";
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	std::string old = testReadFile( path.c_str() );
	kSystem.properties.putS( "filename", "/before.mec" );
	options.putS( "Vek_lastMecLoaded", "/before.mec" );
	filenameLabel->putS( "text", "/before.mec" );
	drain();

	projectSaveHooks.writeBody = failingWriter;
	nowWithFile( "Vek_Save", path );
	EXPECT_EQ( old, testReadFile( path.c_str() ) );
	EXPECT_TRUE( tmpFilesIn( dir ).empty() );
	EXPECT_EQ( "/before.mec", kineticTableText( kSystem.properties, "filename", "" ) );
	EXPECT_STREQ( "/before.mec", options.getS( "Vek_lastMecLoaded", "" ) );
	EXPECT_STREQ( "/before.mec", filenameLabel->getS( "text", "" ) );
	std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_STREQ( "File Save Error", boxes[0]->getS( "msgTitle", "" ) );
	delete boxes[0];

	projectSaveHooks = defaultProjectSaveHooks();
	EXPECT_EQ( 0, modelSave( ( dir + "no/such/folder/x.mec" ).c_str() ) );
	EXPECT_EQ( 1u, countOf( "Vek_MessageBox" ) );
}

// A save removes from its folder the temporary files killed saves left:
// the program's own pattern (".tmp", or a figure's extension) with a
// process that no longer exists. A
// running process's files (this one's, its parent's) stay, so do other
// names, other folders and what is not a regular file.
TEST_F( ProjectFile, ASaveRemovesTheLeftoverTemporariesOfEndedProcesses ) {
	// No process has an id above the system's largest.
	long pidMax = atol( testReadFile( "/proc/sys/kernel/pid_max" ).c_str() );
	ASSERT_GT( pidMax, 1 );
	std::string dead = std::to_string( pidMax + 1 ), self = std::to_string( (long)getpid() ),
	            parent = std::to_string( (long)getppid() );
	std::string other = dir + "other/";
	ASSERT_EQ( 0, mkdir( other.c_str(), 0755 ) );
	struct Case {
		std::string name;
		int removed;
	} cases[] = {
	    { ".vek-save-" + dead + "-0.tmp", 1 },
	    { ".vek-save-" + dead + "-12.tmp", 1 },
	    { ".vek-save-" + dead + "-4.eps", 1 }, // a figure's, which a script was writing
	    { ".vek-save-" + dead + "-4.png", 1 },
	    { ".vek-save-" + self + "-8.eps", 0 },
	    { ".vek-save-" + dead + "-9.", 0 },
	    { ".vek-save-" + dead + "-9.extension", 0 },
	    { ".vek-save-" + dead + "-9.Eps", 0 },
	    { ".vek-save-" + self + "-7.tmp", 0 },
	    { ".vek-save-" + parent + "-0.tmp", 0 },
	    { ".vek-save-" + dead + "-3.tmp.bak", 0 },
	    { ".vek-save-" + dead + "-.tmp", 0 },
	    { ".vek-save-0" + dead + "-1.tmp", 0 },
	    { ".vek-save--" + dead + "-1.tmp", 0 },
	    { ".vek-save-" + dead + "-1.TMP", 0 },
	    { "vek-save-" + dead + "-1.tmp", 0 },
	    { ".vek-save-1-1.tmp", 0 },
	    { ".vek-save-" + dead + "0000000000-1.tmp", 0 },
	};
	for ( const Case& c : cases )
		ASSERT_EQ( 1, testWriteFile( ( dir + c.name ).c_str(), "half a project" ) ) << c.name;
	std::string otherFolder = other + ".vek-save-" + dead + "-0.tmp";
	ASSERT_EQ( 1, testWriteFile( otherFolder.c_str(), "half a project" ) );
	std::string asFolder = dir + ".vek-save-" + dead + "-5.tmp";
	ASSERT_EQ( 0, mkdir( asFolder.c_str(), 0755 ) );
	std::string asLink = dir + ".vek-save-" + dead + "-6.tmp";
	ASSERT_EQ( 0, symlink( otherFolder.c_str(), asLink.c_str() ) );

	buildFull( 1, 5, false );
	ASSERT_EQ( 1, modelSave( ( dir + "p.mec" ).c_str() ) );
	for ( const Case& c : cases )
		EXPECT_EQ( !c.removed, access( ( dir + c.name ).c_str(), F_OK ) == 0 ) << c.name;
	EXPECT_EQ( 0, access( otherFolder.c_str(), F_OK ) ) << "another folder is not touched";
	struct stat st;
	EXPECT_EQ( 0, lstat( asFolder.c_str(), &st ) );
	EXPECT_EQ( 0, lstat( asLink.c_str(), &st ) );
	EXPECT_TRUE( zWildcardFileExists( ( dir + "p.mec" ).c_str() ) );
}

// A save over a file of several names (hard links) asks first: the box
// says that the file is replaced under this name only and that its other
// names keep the project as it was. Nothing is written before OK (Cancel
// only closes the box, or goes back to the chooser from Save As); OK saves.
// The automatic test asks nothing: it saves so and says it on the
// standard error.
TEST_F( ProjectFile, ASaveOverAFileOfSeveralNamesSaysFirstThatItsOtherNamesKeepTheOldProject ) {
	projectFileHooks.simulateFitSystem = noSimulation;
	std::string name = dir + "p.mec", other = dir + "other.mec", third = dir + "third.mec";
	buildFull( 1, 5, false );
	ASSERT_EQ( 1, modelSave( name.c_str() ) );
	std::string old = testReadFile( name.c_str() );
	ASSERT_EQ( 0, link( name.c_str(), other.c_str() ) );
	ASSERT_EQ( 0, link( name.c_str(), third.c_str() ) );
	clearAll();
	buildFull( 3, 5, false );
	drain();
	std::string asked = "The file '" + name +
	                    "' has 2 other names (hard links to the same file).  Saving replaces the file under "
	                    "this name only: its other names keep the project as it was before this save.  Press "
	                    "OK to save.";
	OpenedBox last;
	for ( bool saveAs : { true, false } ) {
		SCOPED_TRACE( saveAs ? "Save As" : "Save" );
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_Save" );
		m->putS( "filespec", name.c_str() );
		if ( saveAs ) m->putI( "fromSaveAs", 1 );
		now( m );
		std::vector<OpenedBox> boxes = openedBoxes();
		ASSERT_EQ( 1u, boxes.size() ) << "one question, also where Save As finds the file there";
		EXPECT_EQ( "Save Under This Name Only?", boxes[0].title );
		EXPECT_EQ( asked, boxes[0].text );
		EXPECT_TRUE( boxes[0].hasCancel );
		EXPECT_EQ( saveAs ? "type=Vek_SaveAs" : "", boxes[0].cancel );
		EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
		EXPECT_TRUE( old == testReadFile( name.c_str() ) ) << "nothing is written before OK";
		EXPECT_EQ( "", kineticTableText( kSystem.properties, "filename", "" ) );
		last = boxes[0];
	}
	now( last.ok.c_str() );
	EXPECT_EQ( 0u, countOf( "zuiDialogOpen" ) ) << "OK saves without asking again";
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
	EXPECT_EQ( name, kineticTableText( kSystem.properties, "filename", "" ) );
	// The name saved holds the new work, the other names the old.
	auto holds = [&]( const char* what ) {
		std::string bytes = testReadFile( name.c_str() );
		EXPECT_TRUE( bytes != old ) << what;
		EXPECT_TRUE( testReadFile( other.c_str() ) == old ) << what;
		EXPECT_TRUE( testReadFile( third.c_str() ) == old ) << what;
		return bytes;
	};
	holds( "saved from the window" );

	// The automatic test's save (after its ChiScape run) of the same names.
	ASSERT_EQ( 0, unlink( name.c_str() ) );
	ASSERT_EQ( 0, link( other.c_str(), name.c_str() ) );
	drain();
	autotestReset();
	gAutotest = 1;
	testing::internal::CaptureStderr();
	now( "type=Vek_Save ignoreChiScapeActive=1 ignoreChiScapeDirty=1" );
	std::string err = testing::internal::GetCapturedStderr();
	autotestReset();
	EXPECT_EQ( 0u, countOf( "zuiDialogOpen" ) ) << "nothing asks";
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
	EXPECT_EQ( "Automatic test: the project '" + name +
	               "' had 2 other names (hard links to the same file); the save replaced it under this name "
	               "only, and its other names keep the project as it was.\n",
	           err );
	holds( "saved by the automatic test" );
	clearAll();
	ASSERT_TRUE( modelLoad( name.c_str() ) );
	EXPECT_EQ( 3, kSystem.experiments.count );
}

// A save killed at any point leaves every name of the project whole: the
// old project or the new one, never a mixture, under the name saved, under
// a symbolic link to it and under a second name (hard link) of the old
// file. A child process saves a project of over a MB and kills itself
// when the first N bytes have reached the disk (N across the whole file),
// and after each later step of the save.
TEST_F( ProjectFile, ASaveKilledAtAnyPointLeavesEveryNameTheOldOrTheNewProjectWhole ) {
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	projectFileHooks.simulateFitSystem = noSimulation;
	std::string name = dir + "p.mec", other = dir + "other.mec", sym = dir + "sym.mec",
	            fresh = dir + "fresh/";
	ASSERT_EQ( 0, mkdir( fresh.c_str(), 0755 ) );
	buildFull( 1, 5, false );
	ASSERT_EQ( 1, modelSave( ( fresh + "old.mec" ).c_str() ) );
	std::string old = testReadFile( ( fresh + "old.mec" ).c_str() );
	clearAll();
	buildFull( 2, 36000, false );
	ASSERT_EQ( 1, modelSave( ( fresh + "new.mec" ).c_str() ) );
	std::string fresher = testReadFile( ( fresh + "new.mec" ).c_str() );
	ASSERT_GT( fresher.size(), (size_t)1 << 20 ) << "a project of over a MB";
	long long size = (long long)fresher.size();

	struct Point {
		const char* step;
		long long bytes; // for "write": at least this many bytes have reached the file
	};
	std::vector<Point> points;
	for ( int k = 0; k < 5; k++ )
		points.push_back( { "write", 1 + size * k / 5 } );
	points.push_back( { "write", size } );
	for ( const char* later : { "synced", "closed", "renamed" } )
		points.push_back( { later, 0 } );
	static Point killAt;
	wholeFileHooks.step = []( const char* what, long long written ) {
		if ( !strcmp( what, killAt.step ) && written >= killAt.bytes ) raise( SIGKILL );
	};
	for ( const Point& p : points ) {
		SCOPED_TRACE( std::string( p.step ) + " " + std::to_string( p.bytes ) );
		// The names as they stand before the save: the old project.
		for ( const std::string& n : { name, other, sym } )
			unlink( n.c_str() );
		ASSERT_EQ( 1, testWriteFile( name.c_str(), old ) );
		ASSERT_EQ( 0, link( name.c_str(), other.c_str() ) );
		ASSERT_EQ( 0, symlink( "p.mec", sym.c_str() ) );
		killAt = p;
		ChildOutcome child = runInChild( [&]() { return std::to_string( modelSave( name.c_str() ) ); } );
		EXPECT_EQ( SIGKILL, child.signal ) << "killed at its point";
		bool renamed = !strcmp( p.step, "renamed" );
		std::string held = testReadFile( sym.c_str() );
		EXPECT_TRUE( held == ( renamed ? fresher : old ) )
		    << "the name saved and its link hold the " << ( renamed ? "new" : "old" ) << " project whole";
		struct stat byName, byLink;
		EXPECT_TRUE( stat( name.c_str(), &byName ) == 0 && stat( sym.c_str(), &byLink ) == 0 &&
		             byName.st_ino == byLink.st_ino );
		EXPECT_TRUE( testReadFile( other.c_str() ) == old ) << "the other name holds the old project whole";
		// The save was stopped where it was meant to be: what it left in
		// its temporary file is the start of the new project.
		std::vector<std::string> left = tmpFilesIn( dir );
		ASSERT_EQ( renamed ? 0u : 1u, left.size() );
		if ( !renamed ) {
			std::string part = testReadFile( ( dir + left[0] ).c_str() );
			EXPECT_GE( (long long)part.size(), p.bytes );
			EXPECT_TRUE( fresher.compare( 0, part.size(), part ) == 0 );
			ASSERT_EQ( 0, unlink( ( dir + left[0] ).c_str() ) );
		}
	}
	wholeFileHooks.step = nullptr;
	// The old project opens under its other name.
	clearAll();
	ASSERT_TRUE( modelLoad( other.c_str() ) );
	EXPECT_EQ( 1, kSystem.experiments.count );
}

// A save over a file the user may not write is refused, saying why, as an
// editor refuses it: a read-only project of the user's own (also one of
// two names), a project of another user that the user may not write, in a
// folder the user may write. The file, its mode and its owner stay. A file
// the user may write is saved and keeps its mode and owner. Run by an
// unprivileged user (a child process that drops to "nobody"): root may
// write any file.
TEST_F( ProjectFile, ASaveOverAFileTheUserMayNotWriteIsRefusedSayingWhy ) {
	if ( geteuid() != 0 ) GTEST_SKIP() << "skipped: only root can run a child as another user here";
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	const uid_t nobody = 65534;
	buildFull( 1, 5, false );
	std::string scratch = dir + "old.mec";
	ASSERT_EQ( 1, modelSave( scratch.c_str() ) );
	std::string old = testReadFile( scratch.c_str() );
	ASSERT_EQ( 0, unlink( scratch.c_str() ) );
	clearAll();
	buildFull( 2, 5, false );
	ASSERT_EQ( 0, chmod( dir.c_str(), 0777 ) );
	struct Case {
		const char* what;
		std::string name;
		mode_t mode;
		uid_t owner;
		std::string secondName; // "" for none
		std::string said;       // the reason the box gives; "" when it saves
	} cases[] = {
	    { "a read-only project of the user's own", dir + "own.mec", 0444, nobody, "",
	      "'" + dir +
	          "own.mec' cannot be written: it is read-only (Permission denied).  Make it writable "
	          "first, or choose another name." },
	    { "a read-only project of two names", dir + "linked.mec", 0444, nobody, dir + "linked2.mec",
	      "'" + dir +
	          "linked.mec' cannot be written: it is read-only (Permission denied).  Make it writable "
	          "first, or choose another name." },
	    { "another user's project", dir + "root.mec", 0644, 0, "",
	      "'" + dir +
	          "root.mec' cannot be written: it belongs to another user, who has not let you write it "
	          "(Permission denied).  Choose another name." },
	    { "a project the user may write", dir + "mine.mec", 0640, nobody, "", "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ASSERT_EQ( 1, testWriteFile( c.name.c_str(), old ) );
		ASSERT_EQ( 0, chown( c.name.c_str(), c.owner, c.owner ) );
		ASSERT_EQ( 0, chmod( c.name.c_str(), c.mode ) );
		if ( !c.secondName.empty() ) {
			ASSERT_EQ( 0, link( c.name.c_str(), c.secondName.c_str() ) );
		}
		drain();
		ChildOutcome child = runInChild( [&]() -> std::string {
			if ( !dropToUser( nobody, nobody ) ) return "could not become nobody";
			nowWithFile( "Vek_Save", c.name );
			return saveErrorReason();
		} );
		EXPECT_EQ( 0, child.exitStatus );
		EXPECT_EQ( c.said, child.said );
		struct stat st;
		ASSERT_EQ( 0, stat( c.name.c_str(), &st ) );
		EXPECT_EQ( c.mode, st.st_mode & 07777 ) << "the mode stays";
		EXPECT_EQ( c.owner, st.st_uid ) << "the owner stays";
		std::string held = testReadFile( c.name.c_str() );
		EXPECT_TRUE( c.said.empty() ? held != old : held == old );
		if ( c.said.empty() ) {
			clearAll();
			ASSERT_TRUE( modelLoad( c.name.c_str() ) );
			EXPECT_EQ( 2, kSystem.experiments.count ) << "the new work was saved";
		}
		if ( !c.secondName.empty() ) {
			EXPECT_TRUE( old == testReadFile( c.secondName.c_str() ) );
		}
		EXPECT_TRUE( tmpFilesIn( dir ).empty() );
	}
	// Root's own save over a file of another user that is writable keeps
	// that user its owner.
	std::string theirs = dir + "theirs.mec";
	ASSERT_EQ( 1, testWriteFile( theirs.c_str(), old ) );
	ASSERT_EQ( 0, chown( theirs.c_str(), nobody, nobody ) );
	ASSERT_EQ( 0, chmod( theirs.c_str(), 0664 ) );
	ASSERT_EQ( 1, modelSave( theirs.c_str() ) );
	struct stat st;
	ASSERT_EQ( 0, stat( theirs.c_str(), &st ) );
	EXPECT_EQ( nobody, st.st_uid );
	EXPECT_EQ( nobody, st.st_gid );
	EXPECT_EQ( 0664u, st.st_mode & 07777 );
}

// A save that fails names its cause, in the box and on the automatic test's
// standard error, and leaves the old file whole: a full file system (no
// space left on the device), one mounted read-only, a file beyond the size
// a process may write. Each runs in a child process; the file systems are
// small ones of its own (a private mount), and without the privilege to
// mount those cases are skipped, saying so.
TEST_F( ProjectFile, AFailedSaveNamesItsCauseAndKeepsTheOldFile ) {
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	projectFileHooks.simulateFitSystem = noSimulation;
	buildFull( 1, 5, false );
	std::string scratch = dir + "old.mec";
	ASSERT_EQ( 1, modelSave( scratch.c_str() ) );
	std::string old = testReadFile( scratch.c_str() );
	ASSERT_EQ( 0, unlink( scratch.c_str() ) );
	clearAll();
	buildFull( 2, 20000, false );
	kSystem.properties.putS( "filename", "/elsewhere.mec" );
	std::string mnt = dir + "mnt";
	ASSERT_EQ( 0, mkdir( mnt.c_str(), 0755 ) );
	enum How { FULL, READ_ONLY, SIZE_LIMIT };
	struct Case {
		const char* what;
		How how;
		std::string path;
		std::string said;
	} cases[] = {
	    { "a full file system", FULL, mnt + "/p.mec",
	      "'" + mnt +
	          "/p.mec' could not be written: No space left on device.  The file there is as it was." },
	    { "a read-only file system", READ_ONLY, mnt + "/p.mec",
	      "'" + mnt + "/p.mec' cannot be written: Read-only file system." },
	    { "a file size limit", SIZE_LIMIT, dir + "p.mec",
	      "'" + dir + "p.mec' could not be written: File too large.  The file there is as it was." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		drain();
		ChildOutcome child = runInChild( [&]() -> std::string {
			if ( c.how != SIZE_LIMIT ) {
				if ( unshare( CLONE_NEWNS ) != 0 ||
				     mount( nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr ) ||
				     mount( "vektest", mnt.c_str(), "tmpfs", 0, "size=256k" ) != 0 )
					return std::string( "skip: " ) + strerror( errno );
			}
			if ( !testWriteFile( c.path.c_str(), old ) ) return "the old file could not be written";
			if ( c.how == READ_ONLY &&
			     mount( nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr ) != 0 )
				return std::string( "skip: " ) + strerror( errno );
			if ( c.how == SIZE_LIMIT ) {
				signal( SIGXFSZ, SIG_IGN );
				struct rlimit limit = { 1 << 16, 1 << 16 };
				if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return "no size limit";
			}
			autotestReset();
			gAutotest = 1;
			testing::internal::CaptureStderr();
			nowWithFile( "Vek_Save", c.path );
			std::string err = testing::internal::GetCapturedStderr();
			std::string kept = testReadFile( c.path.c_str() ) == old ? "kept" : "changed";
			std::string folder = c.how == SIZE_LIMIT ? dir : mnt + "/";
			return saveErrorReason() + "|" + err + "|" + kept + "|" +
			       std::to_string( tmpFilesIn( folder ).size() );
		} );
		EXPECT_EQ( 0, child.exitStatus );
		if ( child.said.compare( 0, 6, "skip: " ) == 0 ) {
			printf( "[  SKIPPED ] %s: no private file system can be mounted here (%s)\n", c.what,
			        child.said.c_str() + 6 );
			continue;
		}
		EXPECT_EQ( c.said +
		               "|Automatic test: the project '/elsewhere.mec' could not be saved with its new "
		               "ChiScape result: " +
		               c.said + " The ChiScape table is not written.\n|kept|0",
		           child.said );
	}
}

TEST_F( ProjectFile, SaveIsRefusedWithABoxWhileAChiScapeRunIsLive ) {
	gComputingChiScape = true;
	now( "type=Vek_Save" );
	gComputingChiScape = false;
	std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_STREQ( "Save Not Possible", boxes[0]->getS( "msgTitle", "" ) );
	delete boxes[0];
}

// ---------------------------------------------------------------- commands and the chooser

TEST_F( ProjectFile, SaveAndOverwriteThroughTheChooserWithHostileNames ) {
	zFileDialogSetBackend( zFileDialogScripted );
	zFileDialogSetDeferred( nullptr, 0 );
	buildFull( 1, 5, false );
	const char* names[] = { "quote'd \"name\".mec", "back\\slash.mec", "x;type=QuitApp;.mec" };
	for ( const char* name : names ) {
		SCOPED_TRACE( name );
		std::string path = dir + name;
		drain();
		zFileDialogScriptPush( 1, { path }, 0 );
		now( "type=Vek_SaveAs" );
		run( { "Vek_Save" } );
		ASSERT_TRUE( zWildcardFileExists( path.c_str() ) );
		EXPECT_EQ( path, kineticTableText( kSystem.properties, "filename", "" ) );
		EXPECT_EQ( path, options.getS( "Vek_lastMecLoaded", "" ) );
		EXPECT_EQ( path, filenameLabel->getS( "text", "" ) );

		// The same name again: "Overwrite File?", whose OK names no file.
		time_t before = 0;
		testWriteFile( path.c_str(), "old" );
		zFileDialogScriptPush( 1, { path }, 0 );
		now( "type=Vek_SaveAs" );
		ZHashTable* save = nullptr;
		for ( ZHashTable* m : queuedOf( "Vek_Save" ) ) {
			if ( !save )
				save = m;
			else
				delete m;
		}
		ASSERT_TRUE( save );
		now( save );
		std::vector<OpenedBox> boxes = openedBoxes();
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Overwrite File?", boxes[0].title );
		EXPECT_EQ( std::string::npos, boxes[0].ok.find( name ) );
		EXPECT_EQ( "type=Vek_SaveAs", boxes[0].cancel );
		EXPECT_EQ( "old", testReadFile( path.c_str() ) ) << "nothing written before the answer";
		now( boxes[0].ok.c_str() );
		EXPECT_NE( "old", testReadFile( path.c_str() ) );
		(void)before;
		EXPECT_EQ( 0u, countOf( "QuitApp" ) );
	}
	EXPECT_TRUE( tmpFilesIn( dir ).empty() );
	// Without a name Save becomes Save As, which proposes "<folder>/<base>.mec".
	kSystem.properties.putS( "filename", nullptr );
	options.putS( "Vek_modelPath", ( dir + "*.mec" ).c_str() );
	drain();
	now( "type=Vek_Save" );
	EXPECT_EQ( 1u, countOf( "Vek_SaveAs" ) );
	zFileDialogScriptPush( 0, {}, 0 );
	now( "type=Vek_SaveAs" );
	ASSERT_FALSE( zFileDialogScriptRequests.empty() );
	EXPECT_EQ( 0, zFileDialogScriptRequests.back().isOpen );
	EXPECT_EQ( ".mec", zFileDialogScriptRequests.back().fileName );
}

TEST_F( ProjectFile, DirtyChiScapeBoxParksTheTarget ) {
	buildFull( 1, 5 );
	gChiScapeData.settingsChanged = 1;
	std::string path = dir + "x;type=QuitApp;'.mec";
	drain();
	nowWithFile( "Vek_Save", path );
	std::vector<OpenedBox> boxes = openedBoxes();
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Save Old ChiScape Computations?", boxes[0].title );
	EXPECT_EQ( std::string::npos, boxes[0].ok.find( "QuitApp" ) );
	EXPECT_FALSE( zWildcardFileExists( path.c_str() ) );
	now( boxes[0].ok.c_str() );
	EXPECT_TRUE( zWildcardFileExists( path.c_str() ) );
	EXPECT_EQ( path, kineticTableText( kSystem.properties, "filename", "" ) );
}

// The box says "choose Cancel to abort the save": it has a Cancel, which
// only closes it; nothing is written, and the next save asks again.
TEST_F( ProjectFile, OldChiScapeBoxOffersCancelWhichAbandonsTheSave ) {
	buildFull( 1, 5 );
	gChiScapeData.settingsChanged = 1;
	std::string path = dir + "old.mec";
	for ( int attempt = 0; attempt < 2; attempt++ ) {
		SCOPED_TRACE( attempt );
		nowWithFile( "Vek_Save", path );
		std::vector<OpenedBox> boxes = openedBoxes();
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Save Old ChiScape Computations?", boxes[0].title );
		EXPECT_TRUE( boxes[0].hasCancel );
		EXPECT_EQ( "", boxes[0].cancel ) << "Cancel closes the box and sends nothing";
		drain();
		EXPECT_FALSE( zWildcardFileExists( path.c_str() ) );
		EXPECT_TRUE( tmpFilesIn( dir ).empty() );
	}
}

// While a run is live New, Open (with or without a file) and Save each say
// in a box why they are refused, and leave the project and its view as they
// were.
TEST_F( ProjectFile, CommandsRefusedDuringARunSayWhyInABox ) {
	buildFull( 2, 5 );
	std::string other = dir + "other.mec";
	ASSERT_EQ( 1, modelSave( other.c_str() ) );
	zFileDialogSetBackend( zFileDialogScripted );
	zFileDialogSetDeferred( nullptr, 0 );
	size_t asked = zFileDialogScriptRequests.size();
	struct Case {
		const char* command;
		bool withFile;
		const char* title;
		const char* doing;
	} cases[] = {
	    { "Vek_NewProject", false, "New Project Not Possible", "before starting a new project." },
	    { "Vek_Open", false, "Open Not Possible", "before opening a project." },
	    { "Vek_Open", true, "Open Not Possible", "before opening a project." },
	    { "Vek_Save", true, "Save Not Possible", "before saving the project." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.command ) + ( c.withFile ? " with a file" : "" ) );
		drain();
		gComputingChiScape = true;
		bDisplayChiscape = 1;
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", c.command );
		m->putI( "no_edit", 1 );
		if ( c.withFile ) m->putS( "filespec", other.c_str() );
		now( m );
		gComputingChiScape = false;
		std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_STREQ( c.title, boxes[0]->getS( "msgTitle", "" ) );
		std::string text = boxes[0]->getS( "msgText", "" );
		EXPECT_NE( std::string::npos, text.find( "ChiScape computation is running" ) ) << text;
		EXPECT_NE( std::string::npos, text.find( c.doing ) ) << text;
		delete boxes[0];
		EXPECT_EQ( 2, kSystem.experiments.count );
		EXPECT_TRUE( gChiScapeData.containsData() );
		EXPECT_EQ( 1, bDisplayChiscape ) << "the view stays as it was";
		EXPECT_EQ( asked, zFileDialogScriptRequests.size() ) << "no chooser";
	}
	bDisplayChiscape = 0;
}

// A new or opened project starts with its own ChiScape ranges: none after
// New, none from a file without ChiScape data, the file's own otherwise. The
// range dialog, whose fields point into the ranges, closes with them.
TEST_F( ProjectFile, NewAndOpenStartWithTheProjectsOwnChiScapeRanges ) {
	buildFull( 1, 5 );
	ZHashTable& ub = gChiScapeData.userBounds;
	ub.putI( "enabled", 1 );
	ub.putD( "k+1-MIN", 1.5 );
	ub.putD( "k+1-MAX", 3 );
	std::string withRanges = dir + "ranges.mec";
	ASSERT_EQ( 1, modelSave( withRanges.c_str() ) );
	clearAll();
	buildFull( 1, 5, false );
	std::string plain = dir + "plain.mec";
	ASSERT_EQ( 1, modelSave( plain.c_str() ) );

	ZUI* dialog = make<ZUI>( "vekChiscapeRangesDialog", root );
	ZUI* table = make<ZUI>( "dialogTable", dialog );
	// Ranges of the project in hand (as typed in the dialog), then a command.
	auto typed = [&]() {
		ub.putI( "enabled", 1 );
		ub.putD( "k+1-MIN", 4 );
		ub.putD( "k+1-MAX", 6.5 );
		ub.putD( "k-1-MIN", 1.5 );
		ub.putD( "k-1-MAX", 2.6 );
		dialog->putI( "hidden", 0 );
		make<ZUI>( nullptr, table );
		make<ZUI>( nullptr, table );
	};
	struct Case {
		const char* what;
		std::function<void()> command;
		int enabled;               // "enabled" afterwards
		double kPlusMin, kPlusMax; // -1: absent
		int records;               // keys in the table
	} cases[] = {
	    { "New", [&] { now( "type=Vek_NewProject no_edit=1" ); }, 0, -1, -1, 0 },
	    { "Open without ChiScape data", [&] { nowWithFile( "Vek_Open", plain ); }, 0, -1, -1, 0 },
	    { "Open with its ranges", [&] { nowWithFile( "Vek_Open", withRanges ); }, 1, 1.5, 3, 3 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		typed();
		c.command();
		EXPECT_EQ( c.records, ub.numRecords );
		EXPECT_EQ( c.enabled, ub.getI( "enabled", 0 ) );
		EXPECT_EQ( c.kPlusMin, ub.getD( "k+1-MIN", -1 ) );
		EXPECT_EQ( c.kPlusMax, ub.getD( "k+1-MAX", -1 ) );
		EXPECT_FALSE( ub.has( "k-1-MIN" ) );
		EXPECT_EQ( 0, table->childCount() ) << "the dialog's fields are gone";
		EXPECT_EQ( 1, dialog->getI( "hidden", 0 ) );
		drain();
	}
}

// A project without ChiScape settings (a new one, a text project without a
// fit block) has those of a first start, whatever the previous project
// had; a project with them has its own, a value a run would replace giving
// that replacement.
TEST_F( ProjectFile, ChiScapeSettingsOfAProjectWithoutThemAreThoseOfAFirstStart ) {
	std::string plainText = write( "plain.txt", textProject );
	std::string withFit = textProject;
	withFit.replace( withFit.find( "model {\n" ), strlen( "model {\n" ),
	                 "model {\n fit {\n  chiscapeGridsteps = 6\n  chiscapeMaxParamMult = 4\n"
	                 "  chiscapeMinParamMult = 0.125\n  chiscapeSSETolerance = 2\n }\n" );
	std::string fitText = write( "with fit.txt", withFit );
	std::string zeros = withFit;
	for ( const char* v : { "= 6", "= 4", "= 0.125" } )
		zeros.replace( zeros.find( v ), strlen( v ), "= 0" );
	std::string zeroText = write( "zeros.txt", zeros );
	buildFull( 1, 5, false );
	Vek_chiscapeGridSteps = 7, Vek_chiscapeSearchMultMax = 3;
	Vek_chiscapeSearchMultMin = 0.25, Vek_chiscapeSSETolerance = 0.5;
	std::string binary = dir + "binary.mec";
	ASSERT_EQ( 1, modelSave( binary.c_str() ) );
	struct Case {
		const char* what;
		std::function<void()> command;
		int experiments; // the project opened
		int steps, multMax;
		double multMin, tolerance;
	} cases[] = {
	    { "New Project", [&] { now( "type=Vek_NewProject no_edit=1" ); }, 0, 10, 10, 0.001, 1 / 1.5 },
	    { "a text project without a fit block", [&] { nowWithFile( "Vek_Open", plainText ); }, 1, 10, 10,
	      0.001, 1 / 1.5 },
	    { "a text project with one", [&] { nowWithFile( "Vek_Open", fitText ); }, 1, 6, 4, 0.125, 0.5 },
	    { "a text project with zeros", [&] { nowWithFile( "Vek_Open", zeroText ); }, 1, 10, 10, 0.001, 0.5 },
	    { "a binary project", [&] { nowWithFile( "Vek_Open", binary ); }, 1, 7, 3, 0.25, 0.5 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		// The previous project's settings.
		Vek_chiscapeGridSteps = 4, Vek_chiscapeSearchMultMax = 2;
		Vek_chiscapeSearchMultMin = 0.5, Vek_chiscapeSSETolerance = 0.2;
		c.command();
		ASSERT_EQ( c.experiments, kSystem.experiments.count );
		EXPECT_EQ( c.steps, Vek_chiscapeGridSteps );
		EXPECT_EQ( c.multMax, Vek_chiscapeSearchMultMax );
		EXPECT_DOUBLE_EQ( c.multMin, Vek_chiscapeSearchMultMin );
		EXPECT_DOUBLE_EQ( c.tolerance, Vek_chiscapeSSETolerance );
		drain();
	}
}

// After Open the ChiScape table shows the opened project's result, also
// when the project holds no experiment, or nothing when it holds none.
TEST_F( ProjectFile, AfterOpenTheChiScapeTableShowsTheOpenedProjectsResult ) {
	ZUI* table = make<ZUI>( "chiscapeBoundariesTable", root );
	ZUI* status = make<ZUI>( "chiscapeStatus", root );
	ZUI* results = make<ZUI>( "chiscapeResults", root );
	// B: a ChiScape result and no mechanism, k-1 reaching 5 .. 7 at or below
	// the limit 6 (1.2 x 5); its upper bound is its profile's crossing
	// between 7 (5.5) and 9 (8), 7.57 (linear in sqrt(chi2 - 5)).
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 5, 5 }, { 7, 5.5 }, { 9, 8 } } );
	std::string resultOnly = dir + "result only.mec";
	ASSERT_EQ( 1, modelSave( resultOnly.c_str() ) );
	clearAll();
	std::string nothing = dir + "nothing.mec";
	ASSERT_EQ( 1, modelSave( nothing.c_str() ) );
	// A, open now: two experiments and a result whose k-1 spans 2 .. 3.
	buildFull( 2, 5 );
	now( "type=Vek_UpdateChiScapeBoundaryTable" );
	ASSERT_EQ( 12, table->childCount() );

	auto row = [&]( const char* name ) {
		std::vector<std::string> texts;
		for ( ZUI* t = table->headChild; t; t = t->nextSibling )
			texts.push_back( t->getS( "text", "" ) );
		for ( size_t i = 3; i + 2 < texts.size(); i += 3 )
			if ( texts[i] == name ) return texts[i + 1] + " .. " + texts[i + 2];
		return std::string( "none" );
	};
	EXPECT_EQ( "< 2 .. > 3", row( "k-1" ) ); // only the grid holds k-1: its profile was not scanned
	for ( const std::string& path : { resultOnly, nothing } ) {
		SCOPED_TRACE( path );
		nowWithFile( "Vek_Open", path );
		ASSERT_EQ( 1, modelValid );
		EXPECT_EQ( 0, kSystem.experiments.count );
		run( { "Vek_UpdateChiScapeBoundaryTable" } );
		if ( path == resultOnly ) {
			EXPECT_EQ( 12, table->childCount() );
			EXPECT_EQ( "< 5 .. 7.57", row( "k-1" ) );
		} else {
			EXPECT_EQ( 0, table->childCount() );
			EXPECT_STREQ( "", status->getS( "text", "?" ) );
			EXPECT_STREQ( "ChiScape Results", results->getS( "text", "?" ) );
		}
	}
}

TEST_F( ProjectFile, OpenAndNewProject ) {
	buildFull( 2, 5, false );
	std::string path = dir + "open;type=QuitApp;.mec";
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	clearAll();
	projectOptions.putI( "experimentSelected", 1 );
	nowWithFile( "Vek_Open", path );
	EXPECT_EQ( 1, modelValid );
	EXPECT_EQ( 2, kSystem.experiments.count );
	EXPECT_EQ( path, kineticTableText( kSystem.properties, "filename", "" ) );
	EXPECT_EQ( path, options.getS( "Vek_lastMecLoaded", "" ) );
	std::vector<ZHashTable*> eq = queuedOf( "Vek_UpdateEQPathsForSystem" );
	ASSERT_EQ( 1u, eq.size() );
	delete eq[0];

	now( "type=Vek_NewProject no_edit=1" );
	EXPECT_EQ( 0, kSystem.experiments.count );
	EXPECT_EQ( 0, projectData.traces.count );
	EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType );
	EXPECT_EQ( 0u, countOf( "Vek_EditReaction" ) );
	now( "type=Vek_NewProject" );
	EXPECT_EQ( 1u, countOf( "Vek_EditReaction" ) );

	// A name of no file is ignored; without a name the chooser opens.
	zFileDialogSetBackend( zFileDialogScripted );
	zFileDialogSetDeferred( nullptr, 0 );
	buildFull( 1, 5, false );
	nowWithFile( "Vek_Open", dir + "none.mec" );
	EXPECT_EQ( 1, kSystem.experiments.count );
	size_t asked = zFileDialogScriptRequests.size();
	zFileDialogScriptPush( 0, {}, 0 );
	now( "type=Vek_Open" );
	EXPECT_EQ( asked + 1, zFileDialogScriptRequests.size() );
	EXPECT_EQ( 1, zFileDialogScriptRequests.back().isOpen );
}

} // namespace

namespace {

TEST_F( ProjectFile, ClearModelAsksThenKeepsTheRepositoryAndTheName ) {
	buildFull( 2, 5, false );
	kSystem.properties.putS( "filename", "/kept.mec" );
	drain();
	now( "type=Vek_ClearModel" );
	std::vector<OpenedBox> boxes = openedBoxes();
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Clear Model and Experiments?", boxes[0].title );
	EXPECT_EQ( 2, kSystem.experiments.count ) << "nothing cleared before the answer";
	now( boxes[0].ok.c_str() );
	EXPECT_EQ( 0, kSystem.experiments.count );
	EXPECT_EQ( 0, kSystem.reagentCount() );
	EXPECT_EQ( 2, projectData.traces.count );
	EXPECT_EQ( "/kept.mec", kineticTableText( kSystem.properties, "filename", "" ) );
}

} // namespace
