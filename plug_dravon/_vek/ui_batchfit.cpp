// ui_batchfit: the batch fit (see ui_batchfit.h).
//
// Sections: names and files; the output; the messages and the phases.
#include "ui_batchfit.h"

#include "_vek.h"
#include "_vek_project.h"
#include "fitdata.h"
#include "kineticbase_util.h"
#include "vek_msgbox.h"
#include "vek_textexport.h"
#include "wexutil.h"
#include "zfiles.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui_filelist.h"

#include <ctype.h>
#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

// The data folder of the running batch, set by phaseBegin and read by phaseFitComplete when it
// queues the next trial, so the folder travels only in the first message of each trial.
std::string batchDataPath;
std::string batchDataOutput;
// Set to the trial only once the project file has passed its format check, and cleared whenever
// the batch ends, fails or finishes a fit.
int batchTrialRunning = 0;

// ================================================================ names and files

int batchFileNameTrial( const char* name, int* trial ) {
	// A null name never matches the naming convention.
	if ( !name ) return 0;
	// Positions 0-3 and 5-6 must be digits and position 4 a dot. For example, "0012.03.csv"
	// passes. A shorter name fails at its terminating zero before anything past it is read.
	for ( int i = 0; i < 7; i++ ) {
		int wantDot = i == 4;
		if ( wantDot ? name[i] != '.' : !isdigit( (unsigned char)name[i] ) ) return 0;
	}
	if ( name[7] != '.' || !name[8] ) return 0;
	// Only the first four characters are converted, so "0012.03.csv" yields trial 12.
	if ( trial ) *trial = atoi( std::string( name, 4 ).c_str() );
	return 1;
}

std::string batchFindDataFile( const char* folder, int trial, int experiment ) {
	// These limits keep the numbers within the %04d and %02d widths, so the prefix always has the
	// convention's exact shape.
	if ( trial < 0 || trial > 9999 || experiment < 0 || experiment > 99 ) return "";
	std::string prefix = ZTmpStr( "%04d.%02d.", trial, experiment ).s;
	// A null or empty folder means the current directory.
	std::string dir = folder && *folder ? folder : ".";
	std::vector<std::string> found;
	if ( DIR* d = opendir( dir.c_str() ) ) {
		while ( dirent* ent = readdir( d ) ) {
			// This is a prefix test only. Trial 3 and experiment 1 give "0003.01.", which matches
			// "0003.01.csv" and "0003.01.x.dat" alike.
			if ( strncmp( ent->d_name, prefix.c_str(), prefix.size() ) ) continue;
			std::string path = dir + "/" + ent->d_name;
			struct stat st;
			// stat follows links, and only regular files are kept, so a directory whose name
			// matches is skipped.
			if ( stat( path.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) ) found.push_back( path );
		}
		closedir( d );
	}
	if ( found.empty() ) return "";
	// All candidates share the same folder, so the smallest full path is the file whose name sorts
	// first.
	return *std::min_element( found.begin(), found.end() );
}

// Examples: "/data/x.txt" gives "/data", "/x.txt" gives "/", and "x.txt" gives ".".
static std::string folderOf( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	if ( slash == std::string::npos ) return ".";
	return slash == 0 ? "/" : path.substr( 0, slash );
}

static std::string baseNameOf( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	return slash == std::string::npos ? path : path.substr( slash + 1 );
}

// Examples: "model.vek" gives "model", "a.b.c" gives "a.b", and ".hidden" stays whole because its
// only dot is at position 0.
static std::string stemOf( const std::string& path ) {
	std::string name = baseNameOf( path );
	size_t dot = name.find_last_of( '.' );
	return dot == std::string::npos || dot == 0 ? name : name.substr( 0, dot );
}

// ================================================================ the output

static int varied( ParamInfo* p ) {
	// The header and each row use this same test in the same parameter order, which keeps the
	// value and "err" columns lined up.
	return p && p->constraint != CT_FIXED;
}

void batchWriteHeader( FILE* f, FitData& fit ) {
	fprintf( f, "trial\tchi2\tchi2fit\t" );
	for ( int i = 0; i < fit.paramCountAll(); i++ ) {
		ParamInfo* p = fit.paramByOrder( i );
		if ( varied( p ) ) fprintf( f, "%s\terr\t", p->name );
	}
	fprintf( f, "\n" );
}

void batchWriteRow( FILE* f, FitData& fit, int trial, double sse ) {
	// The errors are scaled by the square root of chi-square per degree of freedom, but never
	// below 1. For example, chi2 400 over 100 degrees gives 2 and doubles each error, while chi2
	// 50 over 100 gives about 0.71 and leaves the scale at 1. With no degrees of freedom the scale
	// is 1.
	double m = fit.degreesOfFreedom > 0 ? std::max( 1.0, sqrt( fit.chi2 / fit.degreesOfFreedom ) ) : 1.0;
	fprintf( f, "%04d\t", trial );
	// The sum of squares fills the "chi2" column and the fit's own chi-square fills "chi2fit",
	// matching the header order.
	fprintf( f, "%s\t%s\t", exportNumberText( sse ).c_str(), exportNumberText( fit.chi2 ).c_str() );
	for ( int i = 0; i < fit.paramCountAll(); i++ ) {
		ParamInfo* p = fit.paramByOrder( i );
		if ( varied( p ) )
			fprintf( f, "%s\t%s\t", exportNumberText( p->bestFitValue ).c_str(),
			         exportNumberText( p->stdErr * m ).c_str() );
	}
	fprintf( f, "\n" );
}

// ================================================================ the messages and the phases

// Queues a batch step as a table (the folder is a plain value).
static void queueStep( const char* phase, const std::string& dataPath, int trial, int exp, int countdown ) {
	// A new table is built for each step and handed to the message queue.
	ZHashTable* m = new ZHashTable();
	m->putS( "type", "Vek_BatchProcess" );
	m->putS( "phase", phase );
	m->putS( "dataPath", dataPath.c_str() );
	m->putI( "trial", trial );
	// The exp and countdown keys are written only when positive. The "importData" handler reads a
	// missing exp as 1.
	if ( exp > 0 ) m->putI( "exp", exp );
	if ( countdown > 0 ) m->putI( "__countdown__", countdown );
	zMsgQueue( m );
}

// "Vek_BatchFit": asks for the first trial's file.
static void handleVek_BatchFit( ZHashTable* ) {
	// The chosen file comes back as the "filespec" of a Vek_BatchFitBegin message.
	zuiChooseFile( "Pick 1st Data Trial", options.getS( "Vek_rawdataPath", "" ), 1, "type=Vek_BatchFitBegin",
	               nullptr );
}
static ZMsgRegister registerBatchFit( "Vek_BatchFit", handleVek_BatchFit );

// "Vek_BatchFitBegin" (filespec).
static void handleVek_BatchFitBegin( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	struct stat st;
	// A missing, unreadable or non-regular pick ends the request without a message.
	if ( filespec.empty() || stat( filespec.c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) ) return;
	int trial = 0;
	if ( !batchFileNameTrial( baseNameOf( filespec ).c_str(), &trial ) ) {
		std::string text =
		    "The filename '" + filespec +
		    "' does not conform to the batch data naming convention.  Please consult the manual.";
		vekQueueMessageBox( "Batch Error", text.c_str(), 0 );
		return;
	}
	// The picked file's folder becomes the data folder, and its trial number becomes the first
	// trial run.
	queueStep( "begin", folderOf( filespec ), trial, 0, 0 );
}
static ZMsgRegister registerBatchFitBegin( "Vek_BatchFitBegin", handleVek_BatchFitBegin );

// The batch has ended after trial - 1: the window keeps the last trial's
// data and fit.
static void batchComplete( int trial ) {
	// The flag is cleared before the box is queued, so the fit panel's progress line stops naming
	// a trial.
	batchTrialRunning = 0;
	// trial - 1 is the last trial that was fitted: if no data exists for trial 6, the box reports
	// 5.
	std::string text = std::string( ZTmpStr( "The fitting of %d trials has completed.  Results have been "
	                                         "written to '",
	                                         trial - 1 ) ) +
	                   batchDataOutput + "'.";
	vekQueueMessageBox( "Batch Fit Complete", text.c_str(), 0 );
}

static void phaseBegin( const std::string& dataPath, int trial ) {
	trace( "batch trial %d\n", trial );
	// No trial is reported while the project is checked and reloaded.
	batchTrialRunning = 0;
	// The project is reloaded from the path held in kSystem's properties. If there is no saved
	// file, the batch stops without a message.
	std::string project = kineticTableText( kSystem.properties, "filename", "" );
	struct stat st;
	if ( project.empty() || stat( project.c_str(), &st ) != 0 ) return;
	batchDataPath = dataPath;
	// For example, folder "/d" and project "/p/model.vek" give "/d/model.batchout.txt".
	batchDataOutput = dataPath + "/" + stemOf( project ) + ".batchout.txt";
	// Without data for the trial the batch has ended: the project is not
	// reloaded, so the last trial's fit stays in the window to be accepted.
	if ( batchFindDataFile( dataPath.c_str(), trial, 1 ).empty() ) {
		batchComplete( trial );
		return;
	}
	// A project file that cannot be read any more ends the batch; the window
	// keeps what it holds.
	if ( !modelFileLoads( project.c_str() ) ) {
		vekQueueMessageBox( "File Error",
		                    "The file you have selected does not appear to be in a supported format." );
		return;
	}
	batchTrialRunning = trial;
	// The model UI is torn down before the load and rebuilt afterwards, whether or not the load
	// succeeds.
	clearModelUI();
	experimentSelected = -1;
	if ( !modelLoad( project.c_str(), 1 ) ) {
		batchTrialRunning = 0;
		createModelUI();
		vekQueueMessageBox( "File Error",
		                    "The file you have selected does not appear to be in a supported format." );
		return;
	}
	// The path is written back into the reloaded properties so the next trial's phaseBegin finds
	// the project file again.
	kSystem.properties.putS( "filename", project.c_str() );
	experimentSelected = projectOptions.getI( "experimentSelected", -1 );
	createModelUI();
	// The model is marked dirty, and the import of master experiment 1 is queued without a delay.
	zMsgQueue( "type=Vek_ModelDirty modelLoad=1 exp=-1" );
	queueStep( "importData", dataPath, trial, 1, 0 );
}

static void phaseImportData( const std::string& dataPath, int trial, int exp ) {
	// A missing file for any later experiment also ends the batch through batchComplete.
	std::string file = batchFindDataFile( dataPath.c_str(), trial, exp );
	if ( file.empty() ) {
		batchComplete( trial );
		return;
	}
	ZTLVec<KineticExperiment*> masters;
	// The position of a master experiment in this list, counted from 1, is the "ee" of its data
	// file name.
	kSystem.getMasterExperiments( masters, 0 );
	// A file numbered past the last master experiment ends the batch with only a trace line.
	if ( exp < 1 || exp > masters.count ) {
		trace( "Vek_BatchProcess: the project has no master experiment %d; the batch ends.\n", exp );
		batchTrialRunning = 0;
		return;
	}
	// Three messages follow, with countdowns 0, 3 and 6, so the import begins, is finished, and
	// its data are assigned in that order. The next step comes at 9, after all of them.
	ZHashTable* import = new ZHashTable();
	import->putS( "type", "Vek_BeginImportData2" );
	import->putS( "filespec", file.c_str() );
	import->putI( "noImportUI", 1 );
	import->putI( "importDataType", 0 );
	zMsgQueue( import );
	ZHashTable* finish = new ZHashTable();
	finish->putS( "type", "Vek_FinishImportData2" );
	finish->putI( "__countdown__", 3 );
	zMsgQueue( finish );
	ZHashTable* assign = new ZHashTable();
	assign->putS( "type", "Vek_AssignData" );
	assign->putI( "assignSelected", 1 );
	// The new data go to observable 0 of master experiment exp, found by its position exp - 1 in
	// the list.
	assign->putI( "experimentIndex", masters.items[exp - 1]->getExperimentIndex() );
	assign->putI( "observableIndex", 0 );
	assign->putI( "__countdown__", 6 );
	zMsgQueue( assign );
	// Experiments are chained one by one, and after the last master experiment the fit is
	// requested.
	if ( exp < masters.count )
		queueStep( "importData", dataPath, trial, exp + 1, 9 );
	else
		queueStep( "fitData", dataPath, trial, 0, 9 );
}

static void phaseFitComplete( ZHashTable* msg, int trial ) {
	batchTrialRunning = 0;
	// An invalid result queues no further trial, so the batch stops at this trial.
	if ( !msg->getI( "valid", 0 ) ) {
		// A trial that ended without a fit says why; a fit that ended
		// without a result is one that did not converge or was stopped.
		std::string reason = msg->getS( "reason", "" );
		std::string text =
		    reason.empty()
		        ? std::string(
		              "Either the current fit did not converge, or the process was stopped by the user." )
		        : std::string( ZTmpStr( "The batch stopped at trial %d without a fit: ", trial ) ) + reason +
		              ".";
		vekQueueMessageBox( "Batch Fit Aborted", text.c_str(), 0 );
		return;
	}
	// A row is added by writing the file whole (the first trial starts it
	// anew): a failed write leaves the rows of the trials before it.
	char* rows = nullptr;
	size_t length = 0;
	// The header and row are first built in memory, so each trial's text reaches the file in a
	// single write or append.
	FILE* f = open_memstream( &rows, &length );
	if ( !f ) {
		vekQueueMessageBox( "Batch Fit Aborted", "The batch output row could not be made.", 1 );
		return;
	}
	// Only trial 1 writes the header and replaces any earlier output file; later trials append.
	if ( trial == 1 ) batchWriteHeader( f, globalFit );
	batchWriteRow( f, globalFit, trial, totalSSE );
	fclose( f );
	// The memstream's length is used to build the string, and a null buffer becomes an empty row.
	std::string row( rows ? rows : "", length );
	free( rows );
	std::string reason;
	int written = trial == 1 ? writeFileWhole( batchDataOutput, row, reason )
	                         : appendFileWhole( batchDataOutput, row, reason );
	if ( !written ) {
		std::string text = "The batch output file '" + batchDataOutput +
		                   "' could not be written; the batch has stopped.\n\n" + reason;
		vekQueueMessageBox( "Batch Fit Aborted", text.c_str(), 1 );
		return;
	}
	// The next trial begins after 10 frames and reads its folder from batchDataPath.
	queueStep( "begin", batchDataPath, trial + 1, 0, 10 );
}

// "Vek_BatchProcess" (phase, dataPath, trial, exp, valid, reason).
static void handleVek_BatchProcess( ZHashTable* msg ) {
	std::string phase = msg->getS( "phase", "" );
	std::string dataPath = msg->getS( "dataPath", "" );
	int trial = msg->getI( "trial", 0 );
	// Each phase is dispatched by its name, and an unknown or empty phase is ignored.
	if ( phase == "begin" )
		phaseBegin( dataPath, trial );
	else if ( phase == "importData" )
		phaseImportData( dataPath, trial, msg->getI( "exp", 1 ) );
	else if ( phase == "fitData" )
		zMsgQueue( "type=Vek_PerformModelFit domain=2 msgAppend='batchFit=1 trial=%d'", trial );
	else if ( phase == "fitComplete" )
		phaseFitComplete( msg, trial );
}
static ZMsgRegister registerBatchProcess( "Vek_BatchProcess", handleVek_BatchProcess );
