// The automatic test's state machine driven by its own messages with fake
// completions: a fit request is answered by the next "Vek_Autotest" as the
// fit completion would, a report request by a file (or none), ChiScape by
// its completion; the report writer's word comes from the fake or from the
// real writer. Cases: one master, masters 0 and 2 fit-ready around one
// without plotted data and a series member, ChiScape present, skipped by
// "-skipcs", a missing report, a report not written whole (a stale one of
// an earlier run, a folder in its place, a file-size limit), nothing to
// fit; the configuration, its description and its refusal; the time limit
// (in a child, which it ends); the output folder relative to the caller's;
// the multiple-fitters mode with a stub tar on PATH (the archive made, and
// refused); the cleaning of names.
#include "vek_autotest.h"

#include "_vek_project.h"

#include "childprocess.h"
#include "chiscapefixture.h"
#include "fitproject.h"
#include "heldworkers.h"
#include "queuedmessages.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "ztime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readAll( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool exists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

std::string baseName( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	return slash == std::string::npos ? path : path.substr( slash + 1 );
}

// What one run of the machine did, in order.
struct Outcome {
	std::vector<std::string> steps;
	std::vector<std::string> reports; // full paths asked for
	std::vector<QueuedBox> boxes;
	int exitStatus = -1; // of "Vek_Shutdown"; -1 when none was queued
	int passes = 0;      // dispatches of "Vek_Autotest"
};

struct Autotest : ::testing::Test {
	std::string folder;

	void SetUp() override {
		FitProject::reset();
		gChiScapeData.clear();
		autotestReset();
		char tmpl[] = "autotestXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		char cwd[4096];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		folder = std::string( cwd ) + "/" + tmpl;
		options.putS( "-o", folder.c_str() );
		options.putS( "-f", ( folder + "/proj/enzyme.mec" ).c_str() );
		kSystem.properties.putS( "filename", ( folder + "/proj/enzyme.mec" ).c_str() );
		countOf( "" );
	}
	void TearDown() override {
		countOf( "" );
		for ( const char* key : { "-o", "-f", "-c", "-skipcs", "-timeout", "-zo", "autosave" } )
			options.putS( key, nullptr );
		hostArguments.clear();
		autotestReset();
		gChiScapeData.clear();
		FitProject::reset();
		system( ( "rm -rf '" + folder + "'" ).c_str() );
	}

	// A master; with data, its one observable is plotted and measured.
	static KineticExperiment* master( bool data ) {
		KineticExperiment* e = FitProject::experiment( { "A" } );
		if ( data ) FitProject::flat( e, 0 );
		return e;
	}
	static void mechanism() { ASSERT_TRUE( FitProject::mechanism( "A = B" ) ); }
	// A case of its own: the fixture set up again, then A = B with `masters`
	// masters holding data and its parameter table.
	void freshProject( int masters ) {
		TearDown();
		SetUp();
		mechanism();
		for ( int i = 0; i < masters; i++ )
			master( true );
		FitProject::table();
	}

	// Runs the machine from the message `start` until it shuts the program
	// down or goes idle (null: nothing is queued first); writeReports: the
	// fake export writes the file and says so, else it says it could not.
	// fitEnds: the ends of the fit requests in order, as the fit road
	// reports them (null: computed; a text: not computed, with that reason);
	// without them a request is answered by "Vek_Autotest". realChiScape: a
	// ChiScape request goes to the program's own handler; realReports: so
	// does a report request.
	static Outcome drive( const char* start, bool writeReports = true,
	                      const std::vector<const char*>* fitEnds = nullptr, bool realChiScape = false,
	                      bool realReports = false ) {
		Outcome run;
		size_t fits = 0;
		if ( start ) zMsgQueue( "%s", start );
		for ( int guard = 0; guard < 10000; guard++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) break;
			std::string type = m->getS( "type", "" );
			if ( type == "Vek_Autotest" || type == "Vek_AutotestMultipleFitters" ) {
				run.passes += type == "Vek_Autotest";
				zMsgDispatchNow( m );
				continue;
			}
			if ( type == "Vek_PerformModelFit" ) {
				run.steps.push_back( "fit " + std::to_string( m->getI( "domain", 0 ) ) );
				if ( fitEnds ) {
					const char* reason = fits < fitEnds->size() ? ( *fitEnds )[fits] : nullptr;
					autotestFitEnded( reason ? 0 : 1, reason ? reason : "" );
					autotestFitEnded( 1, "" ); // a second end of the same fit is not taken
				} else {
					zMsgQueue( "type=Vek_Autotest __countdown__=1" ); // the fit completion
				}
				fits++;
			} else if ( type == "Vek_ExperimentSelect" ) {
				run.steps.push_back( "select " + std::to_string( m->getI( "expNum", -1 ) ) );
			} else if ( type == "Vek_ExportFitResults" ) {
				std::string path = m->getS( "filespec", "" );
				EXPECT_EQ( 1, m->getI( "fitToModel", 0 ) );
				run.steps.push_back( "report " + baseName( path ) );
				run.reports.push_back( path );
				if ( realReports ) {
					zMsgDispatchNow( m );
					continue;
				}
				if ( writeReports ) std::ofstream( path ) << "report\n";
				autotestReportWritten( path, writeReports ? 1 : 0, writeReports ? "" : "The disk is full." );
			} else if ( type == "Vek_computeChiScapeBegin" && realChiScape ) {
				run.steps.push_back( "chiscape" );
				zMsgDispatchNow( m );
				continue;
			} else if ( type == "Vek_computeChiScapeBegin" ) {
				run.steps.push_back( "chiscape" );
				EXPECT_EQ( 1, m->getI( "restart", 0 ) );
				EXPECT_EQ( 1, options.getI( "autosave", 0 ) );
				zMsgQueue( "type=Vek_Autotest __countdown__=1" ); // the ChiScape completion
			} else if ( type == "Vek_Save" ) {
				run.steps.push_back( "save" );
			} else if ( type == "Vek_Open" ) {
				run.steps.push_back( "open " + baseName( m->getS( "filespec", "" ) ) );
			} else if ( type == "Vek_Shutdown" ) {
				run.exitStatus = m->getI( "exitStatus", 0 );
				delete m;
				break;
			} else if ( type == "Vek_MessageBox" ) {
				QueuedBox box;
				readQueuedBox( m, box );
				run.boxes.push_back( box );
			}
			delete m;
		}
		return run;
	}
};

using Steps = std::vector<std::string>;

// The program's worker pool with `workers` threads, for as long as it lives.
struct WorkerPool {
	explicit WorkerPool( int workers ) {
		g_pThreadPool = new ThreadPool;
		g_pThreadPool->alloc( workers );
	}
	~WorkerPool() {
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
	}
};

TEST_F( Autotest, RunsTheSequenceAndEndsWithTheStatusOfItsReports ) {
	struct Case {
		const char* what;
		std::vector<bool> masters; // fit-ready or not, in list order
		bool member;               // a series member after the first master
		bool chiscape, skip, writeReports;
		Steps steps;
		int exitStatus;
	} cases[] = {
	    { "one master: no global fit",
	      { true },
	      false,
	      false,
	      false,
	      true,
	      { "select 0", "fit 1", "report enzyme_1.out" },
	      0 },
	    { "masters 0 and 2 ready, master 1 without data; numbers count all masters",
	      { true, false, true },
	      true,
	      false,
	      false,
	      true,
	      { "fit 2", "report enzyme_global.out", "select 0", "fit 1", "report enzyme_1.out", "select 3",
	        "fit 1", "report enzyme_3.out" },
	      0 },
	    { "ChiScape data: the analysis, the project reopened, then the fits",
	      { true },
	      false,
	      true,
	      false,
	      true,
	      { "chiscape", "open enzyme.mec", "select 0", "fit 1", "report enzyme_1.out" },
	      0 },
	    { "-skipcs goes straight to the fits",
	      { true, true },
	      false,
	      true,
	      true,
	      true,
	      { "fit 2", "report enzyme_global.out", "select 0", "fit 1", "report enzyme_1.out", "select 1",
	        "fit 1", "report enzyme_2.out" },
	      0 },
	    { "a report missing: non-zero",
	      { true },
	      false,
	      false,
	      false,
	      false,
	      { "select 0", "fit 1", "report enzyme_1.out" },
	      1 },
	    { "nothing to fit: non-zero", { false, false }, false, false, false, true, {}, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		TearDown();
		SetUp();
		mechanism();
		for ( size_t i = 0; i < c.masters.size(); i++ ) {
			master( c.masters[i] );
			if ( i == 0 && c.member ) {
				KineticExperiment* m = master( true );
				m->slaveToExperimentId = kSystem.experiments.items[0]->id;
			}
		}
		FitProject::table();
		if ( c.chiscape ) {
			chiscapeBase( gChiScapeData );
			chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
		}
		if ( c.skip ) options.putS( "-skipcs", "*novalue*" );
		options.putS( "-c", "levmar_gsl" );
		Outcome run = drive( "type=Vek_Autotest __countdown__=1", c.writeReports );
		EXPECT_EQ( c.steps, run.steps );
		EXPECT_EQ( c.exitStatus, run.exitStatus );
		EXPECT_EQ( 1, gAutotest );
		EXPECT_EQ( -1, autotestState().limitLeft ) << "no time limit without -timeout";
		for ( const std::string& r : run.reports )
			EXPECT_EQ( folder + "/", r.substr( 0, folder.size() + 1 ) ) << "reports go to -o";
		if ( c.chiscape && !c.skip ) {
			std::string table = readAll( folder + "/enzyme_chiscape.out" );
			EXPECT_EQ(
			    0u, table.find( "Build       : TESSALY\nConfig      : levmar_gsl\nFitter      : Levmar.\n" ) )
			    << table;
			EXPECT_NE( std::string::npos, table.find( "PARAM-BOUNDARIES" ) ) << table;
			EXPECT_EQ( 2u, autotestState().expected.size() ) << "the table and one report";
		}
	}
}

// A fit that cannot be computed is named on the standard error with its
// reason; its report is skipped, the run goes on with the next fits and
// ends by itself with status 1.
TEST_F( Autotest, AFitThatCannotBeComputedIsNamedAndTheRunGoesOn ) {
	struct Case {
		const char* what;
		std::vector<const char*> ends; // per fit request
		Steps steps;
		std::vector<std::string> said;
		int exitStatus;
	} cases[] = {
	    { "the global fit",
	      { "the simulation of Experiment 1 stopped short at t = 0.0005 of 4: the step size became "
	        "negligible" },
	      { "fit 2", "select 0", "fit 1", "report enzyme_1.out", "select 1", "fit 1", "report enzyme_2.out" },
	      { "Automatic test: the global fit of '",
	        "/proj/enzyme.mec' was not computed: the simulation of Experiment 1 stopped short at t = 0.0005 "
	        "of 4: "
	        "the step size became negligible. Its report is not written.\n" },
	      1 },
	    { "the first experiment's fit",
	      { nullptr, "the solver failed" },
	      { "fit 2", "report enzyme_global.out", "select 0", "fit 1", "select 1", "fit 1",
	        "report enzyme_2.out" },
	      { "Automatic test: the fit of experiment 1 of '",
	        "/proj/enzyme.mec' was not computed: the solver failed." },
	      1 },
	    { "every fit",
	      { "a", "b", "c" },
	      { "fit 2", "select 0", "fit 1", "select 1", "fit 1" },
	      { "the global fit", "the fit of experiment 1", "the fit of experiment 2" },
	      1 },
	    { "none",
	      {},
	      { "fit 2", "report enzyme_global.out", "select 0", "fit 1", "report enzyme_1.out", "select 1",
	        "fit 1", "report enzyme_2.out" },
	      {},
	      0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		freshProject( 2 );
		options.putS( "-c", "levmar_gsl" );
		testing::internal::CaptureStderr();
		Outcome run = drive( "type=Vek_Autotest __countdown__=1", true, &c.ends );
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ( c.steps, run.steps );
		EXPECT_EQ( c.exitStatus, run.exitStatus ) << "the run ends by itself";
		for ( const std::string& said : c.said )
			EXPECT_NE( std::string::npos, err.find( said ) ) << said << "\n" << err;
		if ( c.said.empty() ) {
			EXPECT_EQ( "", err );
		}
		// Every line is so: fits were asked for, so "nothing was fitted" is not.
		EXPECT_EQ( std::string::npos, err.find( "nothing was fitted" ) ) << err;
		long failures = std::count_if( c.ends.begin(), c.ends.end(), []( const char* e ) { return e; } );
		EXPECT_EQ( failures, std::count( err.begin(), err.end(), '\n' ) ) << "one line per fit not computed\n"
		                                                                  << err;
	}
}

// A fit waits for the simulations before it (a fit set up from traces not
// yet simulated could not be computed): while an experiment is simulating
// the run asks for no fit, however often it looks; once the simulation is
// taken it asks, and ends as usual.
TEST_F( Autotest, AFitWaitsForTheSimulationsBeforeIt ) {
	freshProject( 1 );
	options.putS( "-c", "levmar_gsl" );
	auto setStatus = []( int status ) {
		PMutexLock guard( kSystem.statusLock );
		kSystem.experiments.items[0]->simulationStatus = status;
	};
	setStatus( KSS_SIMULATING );
	Outcome waiting = drive( "type=Vek_Autotest __countdown__=1" ); // ends at the drive's bound
	EXPECT_EQ( Steps{}, waiting.steps );
	EXPECT_EQ( -1, waiting.exitStatus );
	EXPECT_GT( waiting.passes, 100 ) << "it kept looking";
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	setStatus( KSS_IDLE );
	Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
	EXPECT_EQ( ( Steps{ "select 0", "fit 1", "report enzyme_1.out" } ), run.steps );
	EXPECT_EQ( 0, run.exitStatus );
}

// A ChiScape run tells its completion from its task, just before the task
// leaves the pool; a save or an open meanwhile is refused (the table was
// then written from the file as it stood, with status 0). The run saves and
// reopens the project only once the task is gone, however often it looks
// before; a save refused within a run ends it with status 1, saying why.
TEST_F( Autotest, TheSaveAndReopeningAfterChiScapeWaitForItsTaskToLeaveThePool ) {
	freshProject( 1 );
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
	std::string path = folder + "/enzyme.mec";
	std::ofstream( path ) << "the project as it was\n";
	kSystem.properties.putS( "filename", path.c_str() );
	options.putS( "-c", "levmar_gsl" );
	WorkerPool pool( 1 );
	HeldWorkers held;
	ASSERT_EQ( 1, g_pThreadPool->setTask( "chiscape", HeldWorkers::task, &held, nullptr, 0 ) );
	held.waitInside( 1 );
	Outcome waiting = drive( "type=Vek_Autotest __countdown__=1" ); // ends at the drive's bound
	EXPECT_EQ( Steps{ "chiscape" }, waiting.steps ) << "neither saved nor opened while the task is there";
	EXPECT_GT( waiting.passes, 100 ) << "it kept looking";
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	held.releaseAll();
	g_pThreadPool->free(); // joins the worker: the task has left the pool
	Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
	EXPECT_EQ( ( Steps{ "save", "open enzyme.mec", "select 0", "fit 1", "report enzyme_1.out" } ),
	           run.steps );
	EXPECT_EQ( 0, run.exitStatus );

	// The save itself, refused while a run is live.
	autotestReset();
	gAutotest = 1;
	gComputingChiScape = true;
	testing::internal::CaptureStderr();
	zMsgDispatchNow( zHashTable( "type=Vek_Save ignoreChiScapeActive=1 ignoreChiScapeDirty=1" ) );
	gComputingChiScape = false;
	std::string err = testing::internal::GetCapturedStderr();
	Outcome refused = drive( nullptr );
	EXPECT_EQ( 1, refused.exitStatus );
	ASSERT_EQ( 1u, refused.boxes.size() );
	EXPECT_EQ( "Save Not Possible", refused.boxes[0].title );
	EXPECT_EQ( 0u, err.find( "Automatic test: the project '" + path +
	                         "' could not be saved with its new ChiScape result: a fit or ChiScape "
	                         "computation was still running. The ChiScape table is not written.\n" ) )
	    << err;
	EXPECT_EQ( "the project as it was\n", readAll( path ) );
}

// A ChiScape run that its start refuses (a range of the user's that cannot
// be searched, too few workers, nothing to fit) is named on the standard
// error with the reason; its table is not written, the fits run, and the
// run ends with status 1.
TEST_F( Autotest, AChiScapeRunRefusedAtItsStartIsNamedAndTheFitsGoOn ) {
	struct Case {
		const char* what;
		int workers;
		double kMin, kMax; // k+1's range of the user's
		bool nothingToFit;
		const char* box;
		const char* reason;
	} cases[] = {
	    { "a range that is empty", 2, 0, 0, false, "ChiScape Refused", "The range of k+1, 0 to 0, is empty" },
	    { "a pool of one worker", 1, 0.5, 4, false, "ChiScape Refused",
	      "ChiScape runs on the worker pool and needs at least two workers; this program runs with fewer." },
	    { "nothing to fit", 2, 0.5, 4, true, "ChiScape Aborted",
	      "no experiment enabled for the global fit has an observable with data." },
	};
	int ( *setup )( FitData&, KineticSystem& ) = chiscapeFitSetup;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		freshProject( 1 );
		chiscapeBase( gChiScapeData );
		chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
		gChiScapeData.userBounds.putI( "enabled", 1 );
		gChiScapeData.userBounds.putD( "k+1-MIN", c.kMin );
		gChiScapeData.userBounds.putD( "k+1-MAX", c.kMax );
		if ( c.nothingToFit ) chiscapeFitSetup = []( FitData&, KineticSystem& ) { return 0; };
		options.putS( "-c", "levmar_gsl" );
		Outcome run;
		std::string err;
		{
			WorkerPool pool( c.workers );
			testing::internal::CaptureStderr();
			run = drive( "type=Vek_Autotest __countdown__=1", true, nullptr, true );
			err = testing::internal::GetCapturedStderr();
		}
		chiscapeFitSetup = setup;
		EXPECT_EQ( ( Steps{ "chiscape", "select 0", "fit 1", "report enzyme_1.out" } ), run.steps );
		EXPECT_EQ( 1, run.exitStatus );
		ASSERT_EQ( 1u, run.boxes.size() );
		EXPECT_EQ( c.box, run.boxes[0].title );
		EXPECT_EQ( 0u, err.find( "Automatic test: the ChiScape analysis of '" + folder +
		                         "/proj/enzyme.mec' was refused: " + c.reason ) )
		    << err;
		EXPECT_NE( std::string::npos, err.find( " Its table is not written.\n" ) ) << err;
		EXPECT_FALSE( exists( folder + "/enzyme_chiscape.out" ) );
		EXPECT_FALSE( gComputingChiScape );
	}
}

// A start-up project that could not be read ends the run at its first step
// with status 1 and a message on the standard error that names the file
// and says why; one that was opened runs.
TEST_F( Autotest, AStartupProjectThatCannotBeReadEndsTheRun ) {
	struct Case {
		const char* name; // in the test's folder, or an absolute path
		const char* why;
	} cases[] = {
	    { "missing.mec", "No such file or directory" },
	    { "empty.mec", "it is empty" },
	    { "a folder", "it is a folder" },
	    { "damaged.mec", "it is damaged or not a project file" },
	    // Neither is opened for reading (a FIFO without a writer would wait
	    // for one, a device would never end).
	    { "a fifo", "it is a FIFO (a named pipe), not a regular file" },
	    { "/dev/zero", "it is a device, not a regular file" },
	    { "nan.txt",
	      "it is damaged or not a project file: Error on line 8: the value \"nan\" of duration is not a "
	      "finite number" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		freshProject( 1 );
		std::string path = c.name[0] == '/' ? c.name : folder + "/" + c.name;
		if ( !strcmp( c.name, "empty.mec" ) ) std::ofstream( path ).close();
		if ( !strcmp( c.name, "a folder" ) ) {
			ASSERT_EQ( 0, mkdir( path.c_str(), 0755 ) );
		}
		if ( !strcmp( c.name, "a fifo" ) ) {
			ASSERT_EQ( 0, mkfifo( path.c_str(), 0644 ) );
		}
		if ( !strcmp( c.name, "damaged.mec" ) )
			std::ofstream( path ) << "iiii"
			                      << "cut short";
		if ( !strcmp( c.name, "nan.txt" ) )
			std::ofstream( path )
			    << "model {\n reactions {\n A = B\n }\n}\nexperiment {\n name = E\n duration = nan\n}\n";
		options.putS( "-c", "levmar_gsl" );
		// The start-up opens the file as the program does (a missing one is
		// not opened at all).
		ZHashTable* open = new ZHashTable( 8 );
		open->putS( "type", "Vek_Open" );
		open->putS( "filespec", path.c_str() );
		zMsgDispatchNow( open );
		countOf( "" );
		autotestStartupProject( path );
		testing::internal::CaptureStderr();
		Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ( Steps{}, run.steps );
		EXPECT_EQ( 1, run.exitStatus );
		EXPECT_NE( std::string::npos,
		           err.find( "Automatic test: the project file '" + path + "' could not be read: " + c.why ) )
		    << err;
	}
	// The project opened is the one named: the run goes on.
	freshProject( 1 );
	options.putS( "-c", "levmar_gsl" );
	modelValid = 1;
	autotestStartupProject( folder + "/proj/enzyme.mec" );
	Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
	EXPECT_EQ( ( Steps{ "select 0", "fit 1", "report enzyme_1.out" } ), run.steps );
	EXPECT_EQ( 0, run.exitStatus );
	modelValid = 0;
}

// A configuration whose fitter has no solver ends the run at once, before
// any work, with the reason on the standard error and a non-zero status
// (the fits would never complete and the run would wait for its time limit).
TEST_F( Autotest, AConfigurationWithoutASolverEndsTheRunAtOnce ) {
	struct Case {
		const char* config; // null: no "-c"
		const char* reason;
	} cases[] = {
	    { nullptr, "ERROR: GSL fitter unavailable in production builds. Fit not computed: the configuration "
	               "'gsl' selects no solver" },
	    { "gsl", "ERROR: GSL fitter unavailable in production builds." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.config ? c.config : "(default)" );
		freshProject( 2 );
		chiscapeBase( gChiScapeData );
		chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
		options.putS( "-c", c.config );
		testing::internal::CaptureStderr();
		Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ( Steps{}, run.steps ) << "no ChiScape, no fit";
		EXPECT_EQ( 1, run.exitStatus );
		EXPECT_EQ( 1, run.passes );
		EXPECT_NE( std::string::npos, err.find( c.reason ) ) << err;
	}
	// A name the program does not know selects nothing: the run ends the
	// same way, before any work, saying so.
	TearDown();
	SetUp();
	options.putS( "-c", "mystery" );
	Vek_fitWhichFitter = 1;
	testing::internal::CaptureStderr();
	Outcome run = drive( "type=Vek_Autotest" );
	EXPECT_EQ( 1, run.exitStatus );
	EXPECT_EQ( Steps{}, run.steps );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStderr().find(
	                                  "Automatic test: the configuration \"-c=mystery\" is not known" ) );
	resetTuningVariables();
}

TEST_F( Autotest, ConfigurationAndItsDescription ) {
	struct Case {
		const char* config; // null: no "-c"
		bool skip;
		int fitter, skipChiscape;
		std::string desc;
	} cases[] = {
	    { nullptr, false, 0, 0, "Build       : TESSALY\nConfig      : gsl\nFitter      : GSL.\n" },
	    { "gsl", true, 0, 1, "Build       : TESSALY\nConfig      : gsl\nFitter      : GSL.\n" },
	    { "levmar_nr3", false, 1, 0,
	      "Build       : TESSALY\nConfig      : levmar_nr3\nFitter      : Levmar.\nLevmar Box  : 1.\n"
	      "Levmar Ln   : 0.\nLevmar Cycle: 0.\nLevmar Linear: 0.\nfitLevmarInitialMu: 0.001.\n"
	      "fitLevmarTol1: 1e-08.\nfitLevmarTol2: 1e-08.\nfitLevmarTol3: 1e-12.\n" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.config ? c.config : "(default)" );
		options.putS( "-c", c.config );
		options.putS( "-skipcs", c.skip ? "*novalue*" : nullptr );
		Vek_fitWhichFitter = 7;
		Vek_fitLevmarMaxIter = 3;
		Vek_fitLevmarBox = 1;
		Vek_fitLevmarInitialMu = 1e-3;
		setupTestConfiguration();
		EXPECT_EQ( c.fitter, Vek_fitWhichFitter );
		EXPECT_EQ( 500, Vek_fitLevmarMaxIter );
		EXPECT_EQ( c.skipChiscape, gSkipChiscape );
		EXPECT_EQ( c.desc, getTestConfigurationDesc() );
	}
	// An unknown configuration leaves the fitter as it is: "Other".
	options.putS( "-c", "mystery" );
	Vek_fitWhichFitter = 7;
	setupTestConfiguration();
	EXPECT_EQ( 7, Vek_fitWhichFitter );
	EXPECT_NE( std::string::npos,
	           std::string( getTestConfigurationDesc() ).find( "Fitter      : Other.\n" ) );
	resetTuningVariables();
}

// Every run that ends with a non-zero status says why on the standard
// error: the failures that end a run at once or at its end, each with its
// status, its reason and the steps it took.
TEST_F( Autotest, EveryFailureEndsWithItsStatusAndItsReasonOnStandardError ) {
	struct Case {
		const char* what;
		std::function<void( Autotest& )> arrange; // after a project of one master with data
		bool writeReports;
		Steps steps;
		int status;
		std::function<std::string( Autotest& )> said;
	} cases[] = {
	    { "nothing to fit: a model without data",
	      []( Autotest& t ) {
		      t.freshProject( 0 );
		      master( false );
		      FitProject::table();
	      },
	      true,
	      {},
	      1,
	      []( Autotest& t ) {
		      return "Automatic test: nothing was fitted in '" + t.folder +
		             "/proj/enzyme.mec': no experiment has a plotted observable with measured data, so no "
		             "report was written.\n";
	      } },
	    { "the output folder is missing",
	      []( Autotest& t ) { options.putS( "-o", ( t.folder + "/missing" ).c_str() ); },
	      true,
	      {},
	      1,
	      []( Autotest& t ) {
		      return "Automatic test: the reports cannot go to the output folder '" + t.folder +
		             "/missing': it does not exist. Nothing was fitted.\n";
	      } },
	    { "the output folder is a file",
	      []( Autotest& t ) {
		      std::ofstream( t.folder + "/file" ) << "x";
		      options.putS( "-o", ( t.folder + "/file" ).c_str() );
	      },
	      true,
	      {},
	      1,
	      []( Autotest& t ) {
		      return "Automatic test: the reports cannot go to the output folder '" + t.folder +
		             "/file': it is not a folder. Nothing was fitted.\n";
	      } },
	    { "a report is not written",
	      []( Autotest& ) {},
	      false,
	      { "select 0", "fit 1", "report enzyme_1.out" },
	      1,
	      []( Autotest& t ) {
		      return "Automatic test: the report '" + t.folder +
		             "/enzyme_1.out' was not written.  The disk is full.\n";
	      } },
	    { "the configuration is not known",
	      []( Autotest& ) { options.putS( "-c", "bogus" ); },
	      true,
	      {},
	      1,
	      []( Autotest& ) {
		      return std::string(
		          "Automatic test: the configuration \"-c=bogus\" is not known: a name beginning "
		          "with \"levmar\" selects the Levenberg-Marquardt fitter. Nothing was "
		          "fitted.\n" );
	      } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		freshProject( 1 );
		c.arrange( *this );
		if ( !options.has( "-c" ) ) options.putS( "-c", "levmar_gsl" );
		testing::internal::CaptureStderr();
		Outcome run = drive( "type=Vek_Autotest __countdown__=1", c.writeReports );
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ( c.steps, run.steps );
		EXPECT_EQ( c.status, run.exitStatus );
		EXPECT_EQ( c.said( *this ), err );
	}
}

// The time limit is checked before the run reads anything: one that is not
// a positive number of seconds ends the program at once with status 1 and
// the reason; a valid one is armed first, before the project's loading.
TEST_F( Autotest, ATimeLimitThatIsNotAPositiveNumberRefusesTheRunBeforeAnything ) {
	struct Case {
		const char* value; // null: no "-timeout"
		int begins;
		double limit; // the limit armed, -1 for none
	} cases[] = {
	    { "nan", 0, -1 },        { "-5", 0, -1 },        { "0", 0, -1 },     { "abc", 0, -1 },
	    { "inf", 0, -1 },        { "*novalue*", 0, -1 }, { "5s", 0, -1 },    { "1e999", 0, -1 },
	    { "2500.5", 1, 2500.5 }, { " 600 ", 1, 600 },    { nullptr, 1, -1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.value ? c.value : "(none)" );
		freshProject( 1 );
		options.putS( "-timeout", c.value );
		testing::internal::CaptureStderr();
		EXPECT_EQ( c.begins, autotestBegin( folder + "/proj/enzyme.mec" ) );
		std::string err = testing::internal::GetCapturedStderr();
		// The limit armed, and what the start queued: nothing, or the end.
		EXPECT_DOUBLE_EQ( c.limit, autotestState().limitLeft )
		    << "no host: nothing has passed before the run";
		ZHashTable* first = zMsgDequeue();
		if ( !c.begins ) {
			ASSERT_NE( nullptr, first );
			EXPECT_STREQ( "Vek_Shutdown", first->getS( "type", "" ) );
			EXPECT_EQ( 1, first->getI( "exitStatus", 0 ) );
			EXPECT_EQ( std::string( "Automatic test: the time limit \"-timeout=" ) +
			               ( strcmp( c.value, "*novalue*" ) ? c.value : "" ) +
			               "\" is not a positive number of seconds. Nothing was run.\n",
			           err );
			// Nothing more is done: a later step of the run does nothing.
			Outcome run = drive( "type=Vek_Autotest" );
			EXPECT_EQ( Steps{}, run.steps );
			EXPECT_EQ( -1, run.exitStatus );
		} else {
			EXPECT_EQ( nullptr, first );
		}
		if ( c.begins ) {
			EXPECT_EQ( "", err );
		}
		delete first;
		countOf( "" );
	}
}

// A save of the project after its ChiScape analysis that fails ends the run
// at once with status 1, saying why (the table would otherwise be written
// from the file as it was before).
TEST_F( Autotest, ASaveThatFailsDuringTheRunEndsItSayingWhy ) {
	freshProject( 1 );
	options.putS( "-c", "levmar_gsl" );
	gAutotest = 1;
	std::string path = folder + "/no such folder/enzyme.mec";
	kSystem.properties.putS( "filename", path.c_str() );
	testing::internal::CaptureStderr();
	EXPECT_EQ( 0, modelSave( path.c_str() ) );
	std::string err = testing::internal::GetCapturedStderr();
	Outcome run = drive( nullptr );
	EXPECT_EQ( 1, run.exitStatus );
	ASSERT_EQ( 1u, run.boxes.size() );
	EXPECT_EQ( "File Save Error", run.boxes[0].title );
	EXPECT_EQ( 0u,
	           err.find( "Automatic test: the project '" + path +
	                     "' could not be saved with its new ChiScape result: No new file can be made in the "
	                     "folder '" +
	                     folder +
	                     "/no such folder/': No such file or directory. The ChiScape table is not "
	                     "written.\n" ) )
	    << err;
	// Out of a run a failed save only shows its box.
	autotestReset();
	testing::internal::CaptureStderr();
	EXPECT_EQ( 0, modelSave( path.c_str() ) );
	EXPECT_EQ( "", testing::internal::GetCapturedStderr() );
	EXPECT_EQ( -1, drive( nullptr ).exitStatus );
}

// The time limit is armed once, counted from the program's start: the time
// the host took before the run began is gone from it. When it passes, its
// watch ends the program with status 2 whatever the main thread is doing,
// even waiting for a worker that never leaves its task (as the plugin's
// shutdown, the plotting bridge's probe or a fit's set-up can make it
// wait), and the limit's line is the last one on the standard error.
TEST_F( Autotest, TheTimeLimitEndsTheProgramAtOnceWithStatus2AndItsLineIsTheLast ) {
	mechanism();
	master( true );
	FitProject::table();
	options.putS( "-timeout", "4500" );
	options.putS( "-c", "levmar_gsl" );
	// The fit never completes: the machine waits, the limit armed.
	zMsgQueue( "type=Vek_Autotest" );
	for ( int guard = 0; guard < 100; guard++ ) {
		ZHashTable* m = zMsgDequeue();
		if ( !m ) break;
		if ( m->isS( "type", "Vek_Autotest" ) ) {
			zMsgDispatchNow( m );
			continue;
		}
		delete m;
	}
	EXPECT_DOUBLE_EQ( 4500, autotestState().limitLeft ) << "no host: nothing has passed before the run";
	EXPECT_EQ( 1, autotestState().state );
	EXPECT_EQ( 3, autotestState().action ) << "waiting for the fit";

	// With the host's start behind it, the limit is what is left of it.
	struct Case {
		double before; // seconds since the host's start
		double most;   // the most the limit may have left
	} cases[] = { { 10, 4490 }, { 1000, 3500 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.before );
		autotestReset();
		hostStartTime = zTimeNow() - c.before;
		ASSERT_EQ( 1, autotestBegin( folder + "/proj/enzyme.mec" ) );
		hostStartTime = 0;
		double left = autotestState().limitLeft;
		autotestReset(); // its watch stopped
		EXPECT_LE( left, c.most );
		EXPECT_GT( left, c.most - 100 );
	}

	// The limit passes while the main thread waits for a worker that never
	// leaves its task (as the plugin's shutdown would wait): the program ends
	// all the same, with status 2, and the limit's line is the last one on
	// its standard error; a fit end that comes after it says nothing.
	std::string err;
	int status = runInChild(
	    [] {
		    // Should the limit wait for the main thread, nothing would end the
		    // child: the alarm does, and the case fails.
		    alarm( 120 );
		    options.putS( "-timeout", "0.05" );
		    if ( autotestBegin( "" ) != 1 ) return 90;
		    gAutotest = 1;
		    g_pThreadPool = new ThreadPool;
		    g_pThreadPool->alloc( 1 );
		    HeldWorkers held; // never let go
		    if ( g_pThreadPool->setTask( "fit", HeldWorkers::task, &held, nullptr, 0 ) != 1 ) return 91;
		    held.waitInside( 1 );
		    g_pThreadPool->free(); // waits for the worker, for ever
		    return 92;
	    },
	    err );
	EXPECT_EQ( 2, status ) << err;
	EXPECT_EQ(
	    "Automatic test: the time limit of 0.05 seconds has passed before the run ended; the program ends "
	    "with status 2.\n",
	    err );
}

// After the run ended (here by a save that failed), nothing more is written:
// a fit that ends late, a report's word and a ChiScape refusal say nothing.
TEST_F( Autotest, NothingIsWrittenAfterTheRunEnded ) {
	freshProject( 1 );
	options.putS( "-c", "levmar_gsl" );
	zMsgQueue( "type=Vek_Autotest" );
	for ( int guard = 0; guard < 100; guard++ ) {
		ZHashTable* m = zMsgDequeue();
		if ( !m ) break;
		if ( m->isS( "type", "Vek_Autotest" ) ) {
			zMsgDispatchNow( m );
			continue;
		}
		delete m;
	}
	ASSERT_EQ( 3, autotestState().action ) << "waiting for the fit";
	testing::internal::CaptureStderr();
	autotestSaveFailed( "The disk is gone." );
	autotestFitEnded( 0, "the fit was stopped" );
	autotestReportWritten( folder + "/enzyme_1.out", 0, "late" );
	autotestChiScapeRefused( "late" );
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ( "Automatic test: the project '" + folder +
	               "/proj/enzyme.mec' could not be saved with its new ChiScape result: The disk is gone. The "
	               "ChiScape table is not written.\n",
	           err );
	EXPECT_EQ( 1, drive( nullptr ).exitStatus );
}

// A report counts as written only on its writer's word that it holds the
// whole report: a report of an earlier run under its name proves nothing.
// One that is not written is named with the cause, and the run ends with
// status 1; a file of an earlier run stays as it was.
TEST_F( Autotest, AReportCountsOnlyWhenItsWriterWroteItWhole ) {
	struct Case {
		const char* what;
		bool folderInPlace; // a folder where the report goes
		bool realWriter;
		long sizeLimit;    // a file-size limit (bytes) for the run, 0 for none
		const char* cause; // '@' stands for the report's path
	} cases[] = {
	    { "a report of an earlier run is there, this run's is not written", false, false, 0,
	      "The disk is full." },
	    { "a folder where the report goes", true, true, 0,
	      "'@' cannot be written: it is a folder, not a file." },
	    { "a write cut short by a file-size limit", false, true, 200,
	      "'@' could not be written: File too large.  The file there is as it was." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		freshProject( 1 );
		options.putS( "-c", "levmar_gsl" );
		const std::string report = folder + "/enzyme_1.out";
		std::string cause = c.cause;
		if ( cause.find( '@' ) != std::string::npos ) cause.replace( cause.find( '@' ), 1, report );
		if ( c.folderInPlace ) {
			ASSERT_EQ( 0, mkdir( report.c_str(), 0755 ) );
		} else {
			std::ofstream( report ) << "an earlier run's report\n";
		}
		std::string err;
		int status = runInChild(
		    [&c] {
			    if ( c.sizeLimit ) {
				    signal( SIGXFSZ, SIG_IGN );
				    struct rlimit limit = { (rlim_t)c.sizeLimit, (rlim_t)c.sizeLimit };
				    if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return 90;
			    }
			    Outcome run =
			        drive( "type=Vek_Autotest __countdown__=1", false, nullptr, false, c.realWriter );
			    if ( run.steps != Steps{ "select 0", "fit 1", "report enzyme_1.out" } ) return 91;
			    return run.exitStatus;
		    },
		    err );
		EXPECT_EQ( 1, status ) << err;
		if ( c.sizeLimit ) {
			// The limit also refuses the program's options file, which the
			// guard around opening the project saves on the way (it is told
			// and kept whole; it may or may not be there before the run).
			const std::string options = "The program's options are not saved: './vekrecent.opt' could not be "
			                            "written: File too large.";
			ASSERT_EQ( 0u, err.find( options ) ) << err;
			err.erase( 0, err.find( '\n' ) + 1 );
		}
		EXPECT_EQ( "Automatic test: the report '" + report + "' was not written.  " + cause + "\n", err );
		if ( !c.folderInPlace ) {
			EXPECT_EQ( "an earlier run's report\n", readAll( report ) );
		}
	}
	// The real writer, unhindered: the report is there whole, status 0.
	freshProject( 1 );
	options.putS( "-c", "levmar_gsl" );
	Outcome run = drive( "type=Vek_Autotest __countdown__=1", false, nullptr, false, true );
	EXPECT_EQ( 0, run.exitStatus );
	EXPECT_EQ(
	    0u, readAll( folder + "/enzyme_1.out" ).find( std::string( 85, '-' ) + "\nFit results exported" ) );
}

// The configuration is checked before anything is read: a name the program
// does not know ends the run at once with status 1, saying so; "gsl" (the
// default, refused later for want of a solver) and the names beginning with
// "levmar" begin.
TEST_F( Autotest, AConfigurationTheProgramDoesNotKnowIsRefusedBeforeAnything ) {
	struct Case {
		const char* config; // null: no "-c"
		int begins;
	} cases[] = {
	    { "bogus", 0 },  { "", 0 },           { "Levmar_gsl", 0 }, { "gsl2", 0 },
	    { "levmar", 1 }, { "levmar_nr3", 1 }, { "gsl", 1 },        { nullptr, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.config ? c.config : "(none)" );
		freshProject( 1 );
		options.putS( "-c", c.config );
		testing::internal::CaptureStderr();
		EXPECT_EQ( c.begins, autotestBegin( folder + "/proj/enzyme.mec" ) );
		std::string err = testing::internal::GetCapturedStderr();
		ZHashTable* first = zMsgDequeue();
		if ( c.begins ) {
			EXPECT_EQ( nullptr, first );
			EXPECT_EQ( "", err );
		} else {
			ASSERT_NE( nullptr, first );
			EXPECT_STREQ( "Vek_Shutdown", first->getS( "type", "" ) );
			EXPECT_EQ( 1, first->getI( "exitStatus", 0 ) );
			EXPECT_EQ(
			    std::string( "Automatic test: the configuration \"-c=" ) + c.config +
			        "\" is not known: a name beginning with \"levmar\" selects the Levenberg-Marquardt "
			        "fitter. Nothing was run.\n",
			    err );
			EXPECT_EQ( -1, drive( "type=Vek_Autotest" ).exitStatus ) << "nothing more is done";
		}
		delete first;
		countOf( "" );
	}
}

// The command line is checked as written before anything else: an option
// the run does not know (a mistyped "-timeout" among them), a value option
// given without its "=" and a switch given a value end the program at once
// with status 1 and one line that names the first of them and the options
// the run knows; nothing is armed or opened. The options in their forms
// begin.
TEST_F( Autotest, AnOptionTheRunDoesNotTakeIsRefusedBeforeAnythingNamingIt ) {
	const std::string knows =
	    ". The run knows -t, -f=FILE, -o=FOLDER, -c=NAME, -skipcs, -timeout=S. Nothing was run.\n";
	struct Case {
		std::vector<std::string> args; // after the program's path
		std::string said;              // "" for a run that begins
	} cases[] = {
	    { { "-t", "-f=smoke.txt", "-o=out", "-c=levmar_gsl", "-skipcs", "-timeout=600" }, "" },
	    { { "-t", "-f=smoke.txt", "-o=out", "-c=levmar_gsl", "-skipcs", "-timout=0.01" },
	      "Automatic test: the option \"-timout\" is not known" + knows },
	    { { "-t", "-bogus", "-f=smoke.txt", "-x" },
	      "Automatic test: the option \"-bogus\" is not known" + knows },
	    { { "-t", "-f", "smoke.txt" },
	      "Automatic test: the option \"-f\" is written without its value: it takes -f=FILE" + knows },
	    { { "-t", "-skipcs=0", "-timeout=600" },
	      "Automatic test: the option \"-skipcs=0\" takes no value: it is written -skipcs" + knows },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.args[1] );
		freshProject( 1 );
		options.putS( "-c", "levmar_gsl" );
		options.putS( "-timeout", "600" );
		hostArguments = { "/opt/vek/vek" };
		hostArguments.insert( hostArguments.end(), c.args.begin(), c.args.end() );
		testing::internal::CaptureStderr();
		int begins = autotestBegin( folder + "/proj/enzyme.mec" );
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ( c.said, err );
		EXPECT_EQ( c.said.empty() ? 1 : 0, begins );
		ZHashTable* first = zMsgDequeue();
		if ( c.said.empty() ) {
			EXPECT_EQ( nullptr, first );
			EXPECT_DOUBLE_EQ( 600, autotestState().limitLeft );
		} else {
			ASSERT_NE( nullptr, first );
			EXPECT_STREQ( "Vek_Shutdown", first->getS( "type", "" ) );
			EXPECT_EQ( 1, first->getI( "exitStatus", 0 ) );
			EXPECT_DOUBLE_EQ( -1, autotestState().limitLeft ) << "refused before the limit is armed";
			EXPECT_EQ( -1, drive( "type=Vek_Autotest" ).exitStatus ) << "nothing more is done";
		}
		delete first;
		countOf( "" );
	}
}

// Without "-f" the run says which project it opens, the one used last (or
// none, a new project), before it starts; with "-f" it says nothing of it.
TEST_F( Autotest, WithoutAProjectNamedTheRunSaysWhichItOpens ) {
	struct Case {
		const char* f;       // "-f", null for none
		std::string project; // the project the start-up chose
		std::string said;
	} cases[] = {
	    { nullptr, "/home/u/last.mec",
	      "Automatic test: no -f=FILE was given: the run opens the project used last, "
	      "'/home/u/last.mec'.\n" },
	    { nullptr, "",
	      "Automatic test: no -f=FILE was given and no project was used last: the run opens a new, empty "
	      "project.\n" },
	    { "/home/u/given.mec", "/home/u/given.mec", "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.said );
		freshProject( 1 );
		options.putS( "-f", c.f );
		testing::internal::CaptureStderr();
		EXPECT_EQ( 1, autotestBegin( c.project ) );
		EXPECT_EQ( c.said, testing::internal::GetCapturedStderr() );
		EXPECT_EQ( nullptr, zMsgDequeue() );
	}
}

// In the window each option the program does not take is named on the
// standard error, one a line, and the program goes on (nothing is queued).
TEST_F( Autotest, TheWindowNamesEachOptionItDoesNotTakeAndGoesOn ) {
	const std::string knows = "; it is ignored. The program knows -t, -f=FILE, -o=FOLDER, -c=NAME, -skipcs, "
	                          "-timeout=S.\n";
	struct Case {
		std::vector<std::string> args;
		int named;
		std::string said;
	} cases[] = {
	    { { "/opt/vek/vek", "-f=a.mec", "project.txt" }, 0, "" },
	    { { "/opt/vek/vek", "-bogus", "-f", "a.mec" },
	      2,
	      "Vek: the option \"-bogus\" is not known" + knows +
	          "Vek: the option \"-f\" is written without its value: it takes -f=FILE" + knows },
	    { {}, 0, "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.named );
		hostArguments = c.args;
		testing::internal::CaptureStderr();
		EXPECT_EQ( c.named, autotestNameUnknownOptions() );
		EXPECT_EQ( c.said, testing::internal::GetCapturedStderr() );
		EXPECT_EQ( nullptr, zMsgDequeue() );
	}
}

// A relative output folder, and the default one, are the folder the
// program was started in (not the one it works in).
TEST_F( Autotest, ARelativeOutputFolderAndTheDefaultOneAreTheCallers ) {
	struct Case {
		const char* o; // null: no "-o"
		std::string below;
	} cases[] = { { "out", "/out" }, { "./out", "/out" }, { nullptr, "" }, { ".", "" } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.o ? c.o : "(none)" );
		freshProject( 1 );
		ASSERT_EQ( 0, mkdir( ( folder + "/out" ).c_str(), 0755 ) );
		options.putS( "-c", "levmar_gsl" );
		options.putS( "-o", c.o );
		hostCallerFolder = folder;
		Outcome run = drive( "type=Vek_Autotest __countdown__=1" );
		hostCallerFolder.clear();
		EXPECT_EQ( 0, run.exitStatus );
		EXPECT_EQ( std::vector<std::string>{ folder + c.below + "/enzyme_1.out" }, run.reports );
	}
}

TEST_F( Autotest, MultipleFittersRunEveryConfigurationAndPackTheArchive ) {
	// A stub tar on PATH records where and with what it ran.
	std::string bin = folder + "/bin", tmp = folder + "/tmp", record = folder + "/tar.txt";
	ASSERT_EQ( 0, mkdir( bin.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkdir( tmp.c_str(), 0755 ) );
	{
		std::ofstream stub( bin + "/tar" );
		stub << "#!/bin/sh\necho \"$PWD $*\" >> '" << record
		     << "'\n: > tests.tgz\nexit ${STUB_TAR_STATUS:-0}\n";
	}
	ASSERT_EQ( 0, chmod( ( bin + "/tar" ).c_str(), 0755 ) );
	std::string path = getenv( "PATH" ) ? getenv( "PATH" ) : "";
	setenv( "PATH", ( bin + ":" + path ).c_str(), 1 );
	setenv( "TMPDIR", tmp.c_str(), 1 );
	kSystem.properties.putS( "filename", ( folder + "/.my\001proj/..enzyme.mec" ).c_str() );

	struct Case {
		const char* tarStatus;
		const char* box;
	} cases[] = { { "0", "Tests written & zipped" }, { "2", "Tests Not Zipped" } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.tarStatus );
		setenv( "STUB_TAR_STATUS", c.tarStatus, 1 );
		unlink( record.c_str() );
		FitProject::reset();
		mechanism();
		master( true );
		FitProject::table();
		kSystem.properties.putS( "filename", ( folder + "/.my\001proj/..enzyme.mec" ).c_str() );
		Outcome run = drive( "type=Vek_AutotestMultipleFitters" );
		EXPECT_EQ( -1, run.exitStatus ) << "the program stays";
		EXPECT_EQ( 0, gAutotest );
		EXPECT_EQ( 0, gMultipleFitters );
		std::string zo = options.getS( "-zo", "" );
		ASSERT_EQ( tmp + "/__enzyme.", zo.substr( 0, tmp.size() + 10 ) ) << zo;
		EXPECT_EQ( tmp.size() + 16, zo.size() ) << "six random characters: " << zo;
		ASSERT_EQ( 4u, run.reports.size() );
		for ( int k = 0; k < 4; k++ ) {
			std::string config = gMultipleFittersList[k];
			std::string dir = zo + "/" + config;
			EXPECT_EQ( dir + "/_my_proj/..enzyme_1.out", run.reports[(size_t)k] );
			std::string cfg = readAll( dir + "/config.txt" );
			std::istringstream lines( cfg );
			std::string date, env, cfgLine, list;
			std::getline( lines, date );
			std::getline( lines, env );
			std::getline( lines, cfgLine );
			std::getline( lines, list );
			EXPECT_EQ( "date ", date.substr( 0, 5 ) );
			EXPECT_EQ( "env osx_", env.substr( 0, 8 ) );
			EXPECT_EQ( std::string::npos, env.find( '.' ) );
			EXPECT_EQ( "cfg " + config, cfgLine );
			EXPECT_EQ( "list testlist.txt", list );
			EXPECT_EQ( "_my_proj/..enzyme.mec\n", readAll( dir + "/testlist.txt" ) );
		}
		EXPECT_EQ( zo + " -pczf tests.tgz .\n", readAll( record ) ) << "tar ran once, in the folder";
		EXPECT_TRUE( exists( zo + "/tests.tgz" ) );
		ASSERT_EQ( 1u, run.boxes.size() );
		EXPECT_EQ( c.box, run.boxes[0].title );
		if ( std::string( c.tarStatus ) == "0" ) {
			EXPECT_EQ( "Upload the file\n\n" + zo + "/tests.tgz", run.boxes[0].text );
		}
		options.putS( "-zo", nullptr );
	}
	setenv( "PATH", path.c_str(), 1 );
	unsetenv( "TMPDIR" );
	unsetenv( "STUB_TAR_STATUS" );
}

TEST( AutotestNames, CleanedForFilesAndFolders ) {
	struct Case {
		const char* in;
		const char* out;
	} cases[] = {
	    { "enzyme", "enzyme" }, { "a/b", "a_b" },     { "..hidden", "__hidden" },
	    { "x\ty\n", "x_y_" },   { "", "project" },    { "mid.dot", "mid.dot" },
	    { "\x7f", "_" },        { "../..", "___.." },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.out, autotestCleanName( c.in ) ) << c.in;
}

} // namespace
