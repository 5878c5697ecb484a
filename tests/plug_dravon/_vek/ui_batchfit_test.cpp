// The batch fit: the naming convention and the search for a trial's file
// in a temporary folder; the scripted chooser's answer starting the batch
// (an existing file, a name that does not conform, a folder holding quotes
// and ";"); the project reloaded at each trial (a file that cannot be read
// any more ends the batch and leaves the window's project); the imports and assignments
// queued for every master of a three-master project; a trial with a
// missing file ending the batch; the output's header and columns (fixed
// parameters left out, ratio-linked ones kept, errors scaled), appended
// from a later trial; an aborted fit; an output that cannot be opened or
// written; one trial fitted for real on the engine, its rates against the
// ones the data were made from; and two trials run frame by frame from the
// chooser through the real import, assignment and fit to the last row,
// the last trial's fit then still there to be accepted; three trials of two
// masters whose data have no sigma, each trial's "Sigma Unavailable"
// answered "Fit Anyway": every trial is fitted and written.
#include "ui_batchfit.h"

#include "_vek_project.h"
#include "vek_exp.h"
#include "filedialog_native.h"
#include "fitproject.h"
#include "queuedmessages.h"
#include "inertbuilders.h"
#include "ui_controlpanel.h"
#include "ui_modelfit.h"
#include "vek_threadpool.h"
#include "wholeexport.h"
#include "zhostglobals.h"
#include "ztmpstr.h"
#include "zuifixture.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

std::string readFile( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The lines of a file; the tab-separated cells of a line.
std::vector<std::string> linesOf( const std::string& path ) {
	std::istringstream in( readFile( path ) );
	std::vector<std::string> out;
	for ( std::string l; std::getline( in, l ); )
		out.push_back( l );
	return out;
}
std::vector<std::string> cellsOf( const std::string& line ) {
	std::istringstream in( line );
	std::vector<std::string> out;
	for ( std::string c; std::getline( in, c, '\t' ); )
		out.push_back( c );
	return out;
}

void touch( const std::string& path, const char* text = "0\t1\n1\t2\n" ) {
	FILE* f = fopen( path.c_str(), "w" );
	ASSERT_TRUE( f );
	fputs( text, f );
	fclose( f );
}

struct Batch : ZUITree {
	std::string dir; // absolute
	ControlPanelBuilders saved;
	std::vector<QueuedBox> boxes;
	std::vector<ZHashTable*> queued; // every other message, oldest first

	void SetUp() override {
		ZUITree::SetUp();
		makeRoot( 640, 480 );
		zMsgMutex = queueLockHook;
		FitProject::reset();
		saved = controlPanelBuilders;
		controlPanelBuilders = inertControlPanelBuilders();
		char cwd[4096];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		char tmpl[] = "batchXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		dir = std::string( cwd ) + "/" + tmpl;
		zFileDialogScriptClear();
		zFileDialogSetBackend( zFileDialogScripted );
		batchDataPath.clear();
		batchDataOutput.clear();
	}
	void TearDown() override {
		zFileDialogSetBackend( nullptr );
		zFileDialogScriptClear();
		clearQueued();
		controlPanelBuilders = saved;
		FitProject::reset();
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}
	void clearQueued() {
		for ( ZHashTable* m : queued )
			delete m;
		queued.clear();
		boxes.clear();
	}
	// Takes the queue out into boxes and queued.
	void pull() {
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) {
				boxes.push_back( b );
				delete m;
			} else {
				queued.push_back( m );
			}
		}
	}
	static void handle( ZHashTable* m ) {
		ZMsgHandler h = zMsgHandlerOf( m->getS( "type", "" ) );
		ASSERT_NE( nullptr, h ) << m->getS( "type", "" );
		h( m );
	}
	static void send( const std::string& text ) {
		ZHashTable m;
		m.putEncoded( text.c_str() );
		handle( &m );
	}
	// The queued messages of a type.
	std::vector<ZHashTable*> of( const char* type ) {
		std::vector<ZHashTable*> out;
		for ( ZHashTable* m : queued )
			if ( m->isS( "type", type ) ) out.push_back( m );
		return out;
	}
	// Three masters, the first with a series member after it: masters at 0, 2, 3.
	static void threeMasters() {
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		FitProject::experiment( { "A" } );
		FitProject::table();
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( "A" ), 0, 0 );
		}
		for ( int i = 0; i < 2; i++ )
			FitProject::experiment( { "A" } );
		FitProject::table();
		ASSERT_EQ( 0, kSystem.experiments.items[1]->isSeriesMaster() );
	}

	// ---- the whole batch, frame by frame

	// The panels of the road (the import dialog, the fit panel and its road)
	// and the repository's list, rebuilt with the project as the program does.
	void roadPanels() {
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/dlg_import.zui" ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
		make<ZUI>( "dataList", ZUI::zuiFindByName( "root" ), "ZUIList" );
		controlPanelBuilders.viewDataCreate = saved.viewDataCreate;
		controlPanelBuilders.viewDataRemove = saved.viewDataRemove;
	}
	// A = B from rates 1 and 1, a master of 4 s per start a0[e] of A (the
	// start concentrations held), saved as the project's file "ab.mec".
	void abProject( const std::vector<double>& a0 ) {
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		for ( size_t e = 0; e < a0.size(); e++ )
			FitProject::experiment( { "A" }, 4.0 );
		FitProject::table();
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		for ( size_t e = 0; e < a0.size(); e++ ) {
			int count = 0;
			KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, (int)e, 0 );
			for ( int i = 0; i < count; i++ ) {
				ic[i].value = i == 0 ? a0[e] : 0.0;
				ic[i].fitFlag = 0;
			}
		}
		experimentSelected = 0;
		std::string project = dir + "/ab.mec";
		ASSERT_EQ( 1, modelSave( project.c_str() ) );
		kSystem.properties.putS( "filename", project.c_str() );
	}
	// Trial t's file of master e: A of A = B from a0[e] at the rates truth[t],
	// 41 points over 4 s.
	void trialFiles( const std::vector<std::vector<double>>& truth, const std::vector<double>& a0 ) {
		for ( size_t t = 0; t < truth.size(); t++ )
			for ( size_t e = 0; e < a0.size(); e++ ) {
				FILE* f =
				    fopen( ( dir + ZTmpStr( "/%04d.%02d.txt", (int)t + 1, (int)e + 1 ).s ).c_str(), "w" );
				ASSERT_TRUE( f );
				fprintf( f, "time A\n" );
				for ( int i = 0; i <= 40; i++ )
					fprintf( f, "%g %.12g\n", 0.1 * i,
					         a0[e] * firstOrderA( truth[t][0], truth[t][1], 0.1 * i ) );
				fclose( f );
			}
	}
	// Runs frames until the batch reports its end, at most maxFrames: each
	// dispatches the queue and drops what else it queued, lets eachFrame act,
	// simulates the experiments and rebuilds their measured data as the
	// frame update does, and hands every message delivered to seen. 1 when
	// the batch reported its end.
	int frames( int maxFrames, std::function<void()> eachFrame = nullptr,
	            std::function<void( const std::string& )> seen = nullptr ) {
		int done = 0;
		for ( int frame = 0; frame < maxFrames && !done; frame++ ) {
			zMsgDispatch( 0 );
			for ( ZHashTable* m : queued )
				delete m;
			queued.clear();
			if ( eachFrame ) eachFrame();
			FitProject::simulate();
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				( (DravonExperiment*)kSystem.experiments.items[i] )
				    ->measuredCreateFromMixstepDataRefs( &projectData, 1 );
			for ( const std::string& d : delivered ) {
				if ( d.find( "msgTitle=Batch Fit" ) != std::string::npos ) done = 1;
				if ( seen ) seen( d );
			}
			delivered.clear();
		}
		return done;
	}
	// Row t + 1 of the batch's output against trial t's rates: as many cells
	// as the header names, the trial's number first, k+1 and k-1 within 1e-3
	// of truth. fitted: the rates found.
	static void checkRow( const std::vector<std::string>& rows, int t, const std::vector<double>& truth,
	                      int& fitted ) {
		std::vector<std::string> names = cellsOf( rows[0] ), cells = cellsOf( rows[(size_t)t + 1] );
		ASSERT_EQ( names.size(), cells.size() );
		EXPECT_EQ( ZTmpStr( "%04d", t + 1 ).s, cells[0] );
		fitted = 0;
		for ( size_t i = 3; i < names.size(); i += 2 ) {
			if ( names[i] == "k+1" || names[i] == "k-1" ) {
				fitted++;
				EXPECT_NEAR( truth[names[i] == "k+1" ? 0 : 1], atof( cells[i].c_str() ), 1e-3 ) << names[i];
			}
		}
	}
};

TEST_F( Batch, TheNamingConvention ) {
	struct Case {
		const char* name;
		int ok, trial;
	} cases[] = {
	    { "0003.01.dat", 1, 3 }, { "1234.99.x.y.z", 1, 1234 },
	    { "0001.01.", 0, 0 },    { "001.01.dat", 0, 0 },
	    { "0001.1.dat", 0, 0 },  { "0001-01.dat", 0, 0 },
	    { "a001.01.dat", 0, 0 }, { "", 0, 0 },
	};
	for ( const Case& c : cases ) {
		int trial = -1;
		EXPECT_EQ( c.ok, batchFileNameTrial( c.name, &trial ) ) << c.name;
		if ( c.ok ) {
			EXPECT_EQ( c.trial, trial ) << c.name;
		}
	}
}

TEST_F( Batch, TheFileOfATrialAndExperiment ) {
	touch( dir + "/0001.01.b.txt" );
	touch( dir + "/0001.01.a.txt" );
	touch( dir + "/0001.02.dat" );
	touch( dir + "/0002.1.dat" );
	mkdir( ( dir + "/0003.01.folder" ).c_str(), 0755 );
	EXPECT_EQ( dir + "/0001.01.a.txt", batchFindDataFile( dir.c_str(), 1, 1 ) );
	EXPECT_EQ( dir + "/0001.02.dat", batchFindDataFile( dir.c_str(), 1, 2 ) );
	EXPECT_EQ( "", batchFindDataFile( dir.c_str(), 2, 1 ) );
	EXPECT_EQ( "", batchFindDataFile( dir.c_str(), 3, 1 ) ); // a folder is no data file
	EXPECT_EQ( "", batchFindDataFile( ( dir + "/none" ).c_str(), 1, 1 ) );
}

TEST_F( Batch, TheChooserStartsTheBatch ) {
	std::string odd = dir + "/it's \"odd\"; type=QuitApp";
	ASSERT_EQ( 0, mkdir( odd.c_str(), 0755 ) );
	touch( odd + "/0003.01.dat" );
	touch( dir + "/trial3.dat" );
	struct Case {
		const char* name;
		std::string chosen;
		int steps;
		const char* box;
	} cases[] = {
	    { "a file that does not exist", dir + "/0001.01.dat", 0, nullptr },
	    { "a name that does not conform", dir + "/trial3.dat", 0, "Batch Error" },
	    { "a first file of trial 3", odd + "/0003.01.dat", 1, nullptr },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		clearQueued();
		options.putS( "Vek_rawdataPath", ( dir + "/*.txt" ).c_str() );
		zFileDialogScriptPush( 1, { c.chosen }, 0 );
		send( "type=Vek_BatchFit" );
		ASSERT_FALSE( zFileDialogScriptRequests.empty() );
		EXPECT_EQ( 1, zFileDialogScriptRequests.back().isOpen );
		pull();
		ASSERT_EQ( 1u, of( "Vek_BatchFitBegin" ).size() );
		ZHashTable* answer = of( "Vek_BatchFitBegin" )[0];
		EXPECT_EQ( c.chosen, answer->getS( "filespec", "" ) );
		handle( answer );
		pull();
		std::vector<ZHashTable*> steps = of( "Vek_BatchProcess" );
		ASSERT_EQ( (size_t)c.steps, steps.size() );
		if ( c.steps ) {
			EXPECT_STREQ( "begin", steps[0]->getS( "phase", "" ) );
			EXPECT_EQ( 3, steps[0]->getI( "trial", 0 ) );
			EXPECT_EQ( odd, steps[0]->getS( "dataPath", "" ) );
		}
		if ( c.box ) {
			ASSERT_EQ( 1u, boxes.size() );
			EXPECT_EQ( c.box, boxes[0].title );
			EXPECT_EQ(
			    "The filename '" + c.chosen +
			        "' does not conform to the batch data naming convention.  Please consult the manual.",
			    boxes[0].text );
		} else {
			EXPECT_TRUE( boxes.empty() );
		}
		EXPECT_EQ( queued.size(), of( "Vek_BatchFitBegin" ).size() + steps.size() );
	}
	options.putS( "Vek_rawdataPath", nullptr );
}

TEST_F( Batch, EachTrialReloadsTheProject ) {
	// Without a project file the batch ends silently.
	send( "type=Vek_BatchProcess phase=begin trial=1 dataPath=" + dir );
	pull();
	EXPECT_TRUE( queued.empty() );
	EXPECT_TRUE( boxes.empty() );

	threeMasters();
	std::string project = dir + "/enzyme.v1.mec";
	ASSERT_EQ( 1, modelSave( project.c_str() ) );
	kSystem.properties.putS( "filename", project.c_str() );
	// An edit after the save is undone by the reload.
	kSystem.paramSetReactionRate( 0, 42 );
	clearQueued();
	ZHashTable m;
	m.putS( "type", "Vek_BatchProcess" );
	m.putS( "phase", "begin" );
	m.putI( "trial", 2 );
	m.putS( "dataPath", dir.c_str() );
	// Without data for the trial the batch ends, the project kept as it is.
	handle( &m );
	pull();
	EXPECT_EQ( 42, kSystem.paramGetReactionRate( 0 ) );
	EXPECT_TRUE( of( "Vek_BatchProcess" ).empty() );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Batch Fit Complete", boxes[0].title );
	EXPECT_EQ( dir + "/enzyme.v1.batchout.txt", batchDataOutput );
	EXPECT_EQ( 0, batchTrialRunning );
	clearQueued();
	touch( dir + "/0002.01.txt" );
	handle( &m );
	pull();
	EXPECT_EQ( 2, batchTrialRunning );
	EXPECT_NE( 42, kSystem.paramGetReactionRate( 0 ) );
	EXPECT_EQ( 4, kSystem.experiments.count );
	EXPECT_EQ( dir, batchDataPath );
	EXPECT_EQ( dir + "/enzyme.v1.batchout.txt", batchDataOutput );
	std::vector<ZHashTable*> steps = of( "Vek_BatchProcess" );
	ASSERT_EQ( 1u, steps.size() );
	EXPECT_STREQ( "importData", steps[0]->getS( "phase", "" ) );
	EXPECT_EQ( 2, steps[0]->getI( "trial", 0 ) );
	EXPECT_EQ( 1, steps[0]->getI( "exp", 0 ) );
	// A project file that cannot be read any more ends the batch with a box;
	// the project in the window stays.
	touch( project, "damaged" );
	kSystem.paramSetReactionRate( 0, 42 );
	clearQueued();
	handle( &m );
	pull();
	EXPECT_TRUE( of( "Vek_BatchProcess" ).empty() );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "File Error", boxes[0].title );
	EXPECT_EQ( 0, batchTrialRunning );
	EXPECT_EQ( 4, kSystem.experiments.count );
	EXPECT_EQ( 42, kSystem.paramGetReactionRate( 0 ) );
	// The project file gone: the batch ends silently.
	unlink( project.c_str() );
	clearQueued();
	handle( &m );
	pull();
	EXPECT_TRUE( of( "Vek_BatchProcess" ).empty() );
	EXPECT_TRUE( boxes.empty() );
}

TEST_F( Batch, ImportsAndAssignmentsForEveryMaster ) {
	threeMasters();
	for ( int e = 1; e <= 3; e++ )
		touch( dir + ZTmpStr( "/0001.%02d.trial.txt", e ).s );
	touch( dir + "/0002.01.trial.txt" );
	batchDataOutput = dir + "/p.batchout.txt";
	struct Expect {
		int trial, exp;
		const char* file; // null: the batch ends here
		int index;        // the master's index in the project
		const char* next; // the next phase queued
	} expect[] = {
	    { 1, 1, "/0001.01.trial.txt", 0, "importData" },
	    { 1, 2, "/0001.02.trial.txt", 2, "importData" },
	    { 1, 3, "/0001.03.trial.txt", 3, "fitData" },
	    { 2, 1, "/0002.01.trial.txt", 0, "importData" },
	    { 2, 2, nullptr, 0, nullptr },
	};
	for ( const Expect& x : expect ) {
		SCOPED_TRACE( ZTmpStr( "trial %d exp %d", x.trial, x.exp ).s );
		clearQueued();
		send( std::string( ZTmpStr(
		          "type=Vek_BatchProcess phase=importData trial=%d exp=%d dataPath=", x.trial, x.exp ) ) +
		      dir );
		pull();
		if ( !x.file ) {
			EXPECT_TRUE( queued.empty() );
			ASSERT_EQ( 1u, boxes.size() );
			EXPECT_EQ( "Batch Fit Complete", boxes[0].title );
			EXPECT_EQ( "The fitting of 1 trials has completed.  Results have been written to '" + dir +
			               "/p.batchout.txt'.",
			           boxes[0].text );
			continue;
		}
		ASSERT_EQ( 4u, queued.size() );
		EXPECT_STREQ( "Vek_BeginImportData2", queued[0]->getS( "type", "" ) );
		EXPECT_EQ( dir + x.file, queued[0]->getS( "filespec", "" ) );
		EXPECT_EQ( 1, queued[0]->getI( "noImportUI", 0 ) );
		EXPECT_EQ( 0, queued[0]->getI( "importDataType", -1 ) );
		EXPECT_STREQ( "Vek_FinishImportData2", queued[1]->getS( "type", "" ) );
		EXPECT_EQ( 3, queued[1]->getI( "__countdown__", 0 ) );
		EXPECT_STREQ( "Vek_AssignData", queued[2]->getS( "type", "" ) );
		EXPECT_EQ( 1, queued[2]->getI( "assignSelected", 0 ) );
		EXPECT_EQ( x.index, queued[2]->getI( "experimentIndex", -1 ) );
		EXPECT_EQ( 0, queued[2]->getI( "observableIndex", -1 ) );
		EXPECT_EQ( 6, queued[2]->getI( "__countdown__", 0 ) );
		EXPECT_STREQ( "Vek_BatchProcess", queued[3]->getS( "type", "" ) );
		EXPECT_STREQ( x.next, queued[3]->getS( "phase", "" ) );
		EXPECT_EQ( 9, queued[3]->getI( "__countdown__", 0 ) );
		EXPECT_EQ( x.trial, queued[3]->getI( "trial", 0 ) );
		EXPECT_EQ( dir, queued[3]->getS( "dataPath", "" ) );
		if ( !strcmp( x.next, "importData" ) ) {
			EXPECT_EQ( x.exp + 1, queued[3]->getI( "exp", 0 ) );
		}
		// The fit step asks for a fit of every experiment that reports back to the batch.
		if ( !strcmp( x.next, "fitData" ) ) {
			ZHashTable* fit = queued[3];
			queued.erase( queued.begin() + 3 );
			clearQueued();
			handle( fit );
			delete fit;
			pull();
			ASSERT_EQ( 1u, queued.size() );
			EXPECT_STREQ( "Vek_PerformModelFit", queued[0]->getS( "type", "" ) );
			EXPECT_EQ( 2, queued[0]->getI( "domain", 0 ) );
			EXPECT_STREQ( "batchFit=1 trial=1", queued[0]->getS( "msgAppend", "" ) );
		}
	}
}

// globalFit as a finished fit: k1 free, k2 fixed, k3 tied to k1 by a ratio.
void finishedFit( double chi2, int dof ) {
	globalFit.clear();
	globalFit.fitFuncType = FT_MODEL;
	struct P {
		const char* name;
		int constraint;
		double value, error;
	} ps[] = { { "k1", CT_POSITIVE, 1.5, 0.2 }, { "k2", CT_FIXED, 7, 0 }, { "k3", CT_RATIO, 3, 0.4 } };
	for ( const P& p : ps ) {
		ParamInfo* q = globalFit.addParameter( p.name, p.value, 1, p.constraint );
		q->bestFitValue = p.value;
		q->stdErr = p.error;
	}
	globalFit.chi2 = chi2;
	globalFit.degreesOfFreedom = dof;
}

TEST_F( Batch, TheOutputsHeaderAndRows ) {
	batchDataPath = dir;
	batchDataOutput = dir + "/p.batchout.txt";
	// chi2 / DoF = 4: errors doubled.
	finishedFit( 8, 2 );
	totalSSE = 3.5;
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=1" );
	// A good fit (chi2 / DoF below 1) keeps its errors; a later trial appends.
	finishedFit( 0.5, 4 );
	totalSSE = 0.25;
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=2" );
	EXPECT_EQ( "trial\tchi2\tchi2fit\tk1\terr\tk3\terr\t\n"
	           "0001\t3.5\t8\t1.5\t0.4\t3\t0.8\t\n"
	           "0002\t0.25\t0.5\t1.5\t0.2\t3\t0.4\t\n",
	           readFile( batchDataOutput ) );
	pull();
	EXPECT_TRUE( boxes.empty() );
	std::vector<ZHashTable*> steps = of( "Vek_BatchProcess" );
	ASSERT_EQ( 2u, steps.size() );
	for ( int i = 0; i < 2; i++ ) {
		EXPECT_STREQ( "begin", steps[(size_t)i]->getS( "phase", "" ) );
		EXPECT_EQ( i + 2, steps[(size_t)i]->getI( "trial", 0 ) );
		EXPECT_EQ( dir, steps[(size_t)i]->getS( "dataPath", "" ) );
		EXPECT_EQ( 10, steps[(size_t)i]->getI( "__countdown__", 0 ) );
	}
	// A batch started at trial 3 appends to the file, without a header.
	clearQueued();
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=3" );
	std::string text = readFile( batchDataOutput );
	EXPECT_NE( std::string::npos, text.find( "\n0003\t0.25\t0.5\t" ) );
	EXPECT_EQ( 0u, text.find( "trial\t" ) );
	EXPECT_EQ( std::string::npos, text.find( "trial\t", 1 ) );
}

TEST_F( Batch, AnAbortedFitAndAnOutputThatFails ) {
	batchDataPath = dir;
	batchDataOutput = dir + "/p.batchout.txt";
	finishedFit( 1, 1 );
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=1" );
	const std::string kept = readFile( batchDataOutput );
	ASSERT_FALSE( kept.empty() );
	pull();
	clearQueued();
	send( "type=Vek_BatchProcess phase=fitComplete valid=0 trial=2" );
	pull();
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Batch Fit Aborted", boxes[0].title );
	EXPECT_EQ( "Either the current fit did not converge, or the process was stopped by the user.",
	           boxes[0].text );
	EXPECT_TRUE( of( "Vek_BatchProcess" ).empty() );
	EXPECT_EQ( kept, readFile( batchDataOutput ) );

	// An output that cannot be opened (read-only, or a folder for a user
	// whom permissions do not stop) or cannot be written stops the batch
	// with a box naming it; the rows written stay.
	std::string folderOutput = dir + "/a folder";
	mkdir( folderOutput.c_str(), 0755 );
	std::vector<std::string> outputs = { folderOutput, "/dev/full" };
	if ( geteuid() != 0 ) {
		chmod( batchDataOutput.c_str(), 0444 );
		outputs.insert( outputs.begin(), batchDataOutput );
	}
	for ( const std::string& out : outputs ) {
		SCOPED_TRACE( out );
		batchDataOutput = out;
		clearQueued();
		send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=2" );
		pull();
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Batch Fit Aborted", boxes[0].title );
		EXPECT_NE( std::string::npos, boxes[0].text.find( "'" + out + "'" ) ) << boxes[0].text;
		EXPECT_TRUE( of( "Vek_BatchProcess" ).empty() );
	}
	EXPECT_EQ( kept, readFile( dir + "/p.batchout.txt" ) );
}

// A row that would pass a file-size limit: the batch stops with the box
// naming the cause, the rows of the trials before it stay byte for byte,
// and no temporary file is left; a first trial under the limit keeps an
// older output whole.
TEST_F( Batch, ARowCutByAFileSizeLimitLeavesTheRowsBeforeIt ) {
	batchDataPath = dir;
	batchDataOutput = dir + "/p.batchout.txt";
	finishedFit( 8, 2 );
	totalSSE = 3.5;
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=1" );
	send( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=2" );
	const std::string kept = readFile( batchDataOutput );
	ASSERT_EQ( 3, std::count( kept.begin(), kept.end(), '\n' ) ) << kept;
	pull();
	clearQueued();
	struct Case {
		const char* what;
		int trial;
		long limit;
	} cases[] = {
	    { "a third row", 3, (long)kept.size() + 4 },
	    { "a first trial over the older output", 1, 8 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		std::string said = wholeExportUnderLimit( c.limit, [&]() -> std::string {
			send( ZTmpStr( "type=Vek_BatchProcess phase=fitComplete valid=1 trial=%d", c.trial ).s );
			pull();
			std::string out;
			for ( const QueuedBox& b : boxes )
				out += b.title + ": " + b.text + "\n";
			if ( !of( "Vek_BatchProcess" ).empty() ) out += "the batch went on\n";
			return out;
		} );
		EXPECT_EQ( "Batch Fit Aborted: The batch output file '" + batchDataOutput +
		               "' could not be written; the batch has stopped.\n\n'" + batchDataOutput +
		               "' could not be written: File too large.  The file there is as it was.\n",
		           said );
		EXPECT_EQ( ( std::map<std::string, std::string>{ { "p.batchout.txt", kept } } ),
		           wholeExportFiles( dir ) );
	}
}

TEST_F( Batch, OneTrialFittedOnTheEngine ) {
	Vek_threadPool = 1;
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
	FitProject::table();
	kSystem.paramSetReactionRate( 0, 0.5 );
	kSystem.paramSetReactionRate( 1, 1.5 );
	int count = 0;
	KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
	for ( int i = 0; i < count; i++ ) {
		ic[i].value = i == 0 ? 1.0 : 0.0;
		ic[i].fitFlag = 0;
	}
	FitProject::data( e, 0, 41, 4.0, []( double t ) { return firstOrderA( 1.5, 0.5, t ); } );
	FitProject::simulate();
	experimentSelected = 0;
	batchDataPath = dir;
	batchDataOutput = dir + "/ab.batchout.txt";

	// The batch's steps and the fit road's messages run as the frames would
	// run them; the next trial's reload is where this case stops.
	send( "type=Vek_BatchProcess phase=fitData trial=1 dataPath=" + dir );
	static const char* const road[] = { "Vek_PerformModelFit", "Vek_DataFitComplete", "Vek_UpdateFitResults",
	                                    "Vek_FitAbortedByProgram", "Vek_BatchProcess" };
	ZHashTable* next = nullptr;
	for ( int guard = 0; guard < 100 && !next; guard++ ) {
		ZHashTable* m = zMsgDequeue();
		if ( !m ) break;
		bool mine = false;
		for ( const char* t : road )
			mine = mine || m->isS( "type", t );
		if ( m->isS( "type", "Vek_BatchProcess" ) && m->isS( "phase", "begin" ) )
			next = m;
		else if ( mine )
			zMsgDispatchNow( m );
		else
			queued.push_back( m );
	}
	ASSERT_TRUE( next ) << "the fit's completion reached the batch";
	EXPECT_EQ( 2, next->getI( "trial", 0 ) );
	delete next;
	std::istringstream lines( readFile( batchDataOutput ) );
	std::string header, row;
	std::getline( lines, header );
	std::getline( lines, row );
	EXPECT_EQ( 0u, header.find( "trial\tchi2\tchi2fit\t" ) );
	std::vector<std::string> names = cellsOf( header ), cells = cellsOf( row );
	ASSERT_EQ( names.size(), cells.size() ) << header << "\n" << row;
	EXPECT_EQ( "0001", cells[0] );
	std::map<std::string, double> value;
	for ( size_t i = 3; i + 1 < names.size(); i += 2 ) {
		EXPECT_EQ( "err", names[i + 1] );
		value[names[i]] = atof( cells[i].c_str() );
	}
	ASSERT_TRUE( value.count( "k+1" ) && value.count( "k-1" ) ) << header;
	EXPECT_NEAR( 1.5, value["k+1"], 1e-3 );
	EXPECT_NEAR( 0.5, value["k-1"], 1e-3 );
	EXPECT_LT( atof( cells[2].c_str() ), 1e-6 ); // the fit's chi-square of noise-free data
	pull();
	EXPECT_TRUE( boxes.empty() );
}

// The whole batch on two trial files, frame by frame: the chooser's answer,
// the reload, the import without its dialog, the assignment of the
// repository's selected collection, the fit and the rows, until the batch
// reports its end.
TEST_F( Batch, TwoTrialsFromTheChooserToTheLastRow ) {
	Vek_threadPool = 1;
	ASSERT_NO_FATAL_FAILURE( roadPanels() );
	ASSERT_NO_FATAL_FAILURE( abProject( { 1.0 } ) );
	const std::vector<std::vector<double>> truth = { { 1.5, 0.5 }, { 3.0, 1.0 } };
	ASSERT_NO_FATAL_FAILURE( trialFiles( truth, { 1.0 } ) );
	zFileDialogScriptPush( 1, { dir + "/0001.01.txt" }, 0 );
	send( "type=Vek_BatchFit" );
	int done = frames( 2000 );
	ASSERT_TRUE( done ) << "the batch reported its end within the frames";
	// The batch ends without reloading the project: the last trial's data
	// and fit stay in the window, the fit ready to be accepted.
	EXPECT_EQ( 0, batchTrialRunning );
	ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
	EXPECT_NEAR( truth[1][0], lastModelFit.paramByName( "k+1" )->bestFitValue, 1e-3 );
	EXPECT_NEAR( truth[1][1], lastModelFit.paramByName( "k-1" )->bestFitValue, 1e-3 );
	ASSERT_TRUE( kSystem.experiments.count > 0 && kSystem.experiments.items[0]->measured.count > 0 &&
	             kSystem.experiments.items[0]->measured.items[0] );
	send( "type=Vek_CopyFitToModel" );
	EXPECT_NEAR( truth[1][0], kSystem.paramGetReactionRate( 0 ), 1e-3 );
	EXPECT_NEAR( truth[1][1], kSystem.paramGetReactionRate( 1 ), 1e-3 );
	std::vector<std::string> rows = linesOf( dir + "/ab.batchout.txt" );
	ASSERT_EQ( 3u, rows.size() );
	for ( int t = 0; t < 2; t++ ) {
		int fitted = 0;
		ASSERT_NO_FATAL_FAILURE( checkRow( rows, t, truth[(size_t)t], fitted ) );
		EXPECT_EQ( 2, fitted ) << rows[0];
	}
}

// The boxes a batch opens, with their OK and Cancel messages.
struct OpenedBox {
	std::string title, ok, cancel;
};
std::vector<OpenedBox> openedBoxes;
void recordBox( ZHashTable* m ) {
	openedBoxes.push_back( { m->getS( "title", "" ), m->getS( "okMsg", "" ), m->getS( "cancelMsg", "" ) } );
}

// Normalised by sigma, data without sigma in two masters: every trial's fit
// asks first. "Fit Anyway" sends the request again with the batch's keys,
// so each trial's fit reaches the batch, which writes its row and goes on
// to the next trial until the files end.
TEST_F( Batch, ThreeTrialsEachAnsweredFitAnyway ) {
	Vek_threadPool = 1;
	ASSERT_NO_FATAL_FAILURE( roadPanels() );
	ZMsgHandler boxHandler = zMsgHandlerOf( "zuiDialogOpen" );
	zMsgSetHandler( "zuiDialogOpen", recordBox );
	openedBoxes.clear();
	globalFit.forceHomogenousNormalization = 0; // "Normalise by sigma" ticked
	const std::vector<double> a0 = { 1.0, 2.0 };
	ASSERT_NO_FATAL_FAILURE( abProject( a0 ) );
	const std::vector<std::vector<double>> truth = { { 1.5, 0.5 }, { 3.0, 1.0 }, { 0.8, 0.4 } };
	ASSERT_NO_FATAL_FAILURE( trialFiles( truth, a0 ) );
	zFileDialogScriptPush( 1, { dir + "/0001.01.txt" }, 0 );
	send( "type=Vek_BatchFit" );
	int answered = 0;
	int done = frames(
	    4000,
	    [&]() {
		    for ( const OpenedBox& b : openedBoxes ) {
			    if ( b.title != "Sigma Unavailable" ) continue;
			    EXPECT_NE( std::string::npos, b.cancel.find( "Vek_BatchProcess" ) )
			        << "estimating sigma instead ends the trial: " << b.cancel;
			    zMsgQueue( "%s", b.ok.c_str() ); // "Fit Anyway"
			    answered++;
		    }
		    openedBoxes.clear();
	    },
	    []( const std::string& d ) {
		    EXPECT_EQ( std::string::npos, d.find( "msgTitle=Batch Fit Aborted" ) ) << d;
	    } );
	zMsgSetHandler( "zuiDialogOpen", boxHandler );
	ASSERT_TRUE( done ) << "the batch reported its end within the frames";
	EXPECT_EQ( 3, answered ) << "one question per trial";
	EXPECT_EQ( 0, batchTrialRunning );
	std::vector<std::string> rows = linesOf( dir + "/ab.batchout.txt" );
	ASSERT_EQ( 4u, rows.size() ) << "the header and a row per trial";
	for ( int t = 0; t < 3; t++ ) {
		int fitted = 0;
		ASSERT_NO_FATAL_FAILURE( checkRow( rows, t, truth[(size_t)t], fitted ) );
	}
}

} // namespace
