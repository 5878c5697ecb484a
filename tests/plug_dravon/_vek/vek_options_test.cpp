// Project options (defaults, apply and gather back) and the program options
// file under a temporary HOME: the user copy, the shipped fall-back, the
// version reset, start-up dash keys kept out, remembered folders, a save
// that a file-size limit refuses.
#include "vek_options.h"

#include "_vek.h"
#include "childprocess.h"
#include "fuzzseeds.h"
#include "testfiles.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "zconfig.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A fresh HOME and plugin name for every case; the shipped file in the
// working folder is removed before and after.
struct ProgramOptions : ::testing::Test {
	// Points `HOME` at a fresh `mkdtemp` folder so the user copy lands in
	// `home/.vek/vekrecent.opt`. It sets the plugin name to `vek`, removes the shipped
	// `vekrecent.opt` in the working folder and clears both global option tables, so no case sees
	// another's files or keys.
	std::string home, oldHome;
	void SetUp() override {
		const char* h = getenv( "HOME" );
		oldHome = h ? h : "";
		// `mkdtemp` rewrites the six trailing `X`s of this writable array in place.
		char tmpl[] = "/tmp/vekoptsXXXXXX";
		ASSERT_NE( nullptr, mkdtemp( tmpl ) );
		home = tmpl;
		setenv( "HOME", home.c_str(), 1 );
		snprintf( curPlugin, sizeof( curPlugin ), "vek" );
		unlink( "vekrecent.opt" );
		options.clear();
		mainOptions.clear();
	}
	// Restores the saved `HOME`; if none was set, it becomes an empty string.
	void TearDown() override {
		unlink( "vekrecent.opt" );
		std::string cmd = "rm -rf '" + home + "'";
		EXPECT_EQ( 0, system( cmd.c_str() ) );
		setenv( "HOME", oldHome.c_str(), 1 );
		options.clear();
		mainOptions.clear();
	}
	std::string userFile() { return home + "/.vek/vekrecent.opt"; }
	void writeFile( const std::string& path, const std::string& text ) {
		FILE* f = fopen( path.c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( text.c_str(), f );
		fclose( f );
	}
	// Returned by value; a load that does not return 1 fails the calling test without stopping it.
	ZHashTable readUserFile() {
		ZHashTable t( 64 );
		EXPECT_EQ( 1, zConfigLoadFile( userFile().c_str(), t ) );
		return t;
	}
};

// With (1, 0), only absent keys are filled: the stored boundary 3.0 and the `"0"` panel key stay,
// while `Vek_fitLevmarTol1` is set from 5 to 1e-8. (0, 0) adds no `uiSection_Project`, while (0,
// 1) adds it and also overwrites the boundary 3.0 with 1.2.
TEST( ProjectOptions, DefaultsKeepOrOverwrite ) {
	projectOptions.clear();
	projectOptions.putD( "chiscapeColorBoundary", 3.0 );
	projectOptions.putS( "uiSection_Model", "0" );
	Vek_fitLevmarTol1 = 5;
	setDefaultProjectOptions( 1, 0 );
	EXPECT_EQ( 3.0, projectOptions.getD( "chiscapeColorBoundary" ) );
	EXPECT_EQ( 1, projectOptions.getI( "continuousSim" ) );
	EXPECT_EQ( 0, projectOptions.getI( "uiSection_Model" ) );
	EXPECT_EQ( 1, projectOptions.getI( "uiSection_DataRepository" ) );
	EXPECT_EQ( 1e-8, Vek_fitLevmarTol1 );
	EXPECT_EQ( 1e-12, projectOptions.getD( "fitLevmarTol3" ) );
	projectOptions.clear();
	setDefaultProjectOptions( 0, 0 );
	EXPECT_FALSE( projectOptions.has( "uiSection_Project" ) );
	projectOptions.putD( "chiscapeColorBoundary", 3.0 );
	setDefaultProjectOptions( 0, 1 );
	EXPECT_EQ( 1.2, projectOptions.getD( "chiscapeColorBoundary" ) );
	EXPECT_EQ( 1, projectOptions.getI( "uiSection_Project" ) );
}

// An empty table gives first-start values for the keys it lacks, but a missing `fitNormalizeType`
// leaves `globalFit.normalizeType` at 4.
TEST( ProjectOptions, ApplyAbsentKeysAndSyncRoundTrip ) {
	ZHashTable t( 64 );
	Vek_chiscapeGridSteps = 4;
	Vek_fitWhichFitter = 0;
	globalFit.normalizeType = 4;
	applyProjectOptions( t );
	EXPECT_EQ( 10, Vek_chiscapeGridSteps ); // absent: 10 (0 steps would stop the ChiScape surfaces)
	EXPECT_DOUBLE_EQ( 1 / 1.5, Vek_chiscapeSSETolerance );
	EXPECT_EQ( 0, Vek_PlotBestModelFit );
	EXPECT_EQ( 1, Vek_fitWhichFitter );
	EXPECT_EQ( 4, globalFit.normalizeType ); // untouched without fitNormalizeType

	// The tolerance is stored as the reciprocal of the running value: `"2"` runs as 0.5, is
	// gathered back as 2.0, and the absent default runs as 1/1.5.
	t.putS( "chiscapeSSETolerance", "2" );
	t.putI( "chiscapeGridsteps", 7 );
	t.putI( "fitLevmarBox", 1 );
	t.putI( "fitNormalizeType", 2 );
	t.putI( "forceHomogenousNormalization", 1 );
	t.putD( "chiscapeMinParamMult", 0.01 );
	applyProjectOptions( t );
	EXPECT_EQ( 0.5, Vek_chiscapeSSETolerance );
	EXPECT_EQ( 7, Vek_chiscapeGridSteps );
	EXPECT_EQ( 1, Vek_fitLevmarBox );
	EXPECT_EQ( 2, globalFit.normalizeType );
	EXPECT_EQ( 1, globalFit.forceHomogenousNormalization );

	// Gathering fills the cleared table from the running settings, including the selected
	// experiment and the version text.
	projectOptions.clear();
	experimentSelected = 3;
	syncProjectOptionsToAppState();
	EXPECT_EQ( 2.0, projectOptions.getD( "chiscapeSSETolerance" ) );
	EXPECT_EQ( 7, projectOptions.getI( "chiscapeGridsteps" ) );
	EXPECT_EQ( 0.01, projectOptions.getD( "chiscapeMinParamMult" ) );
	EXPECT_EQ( 1, projectOptions.getI( "fitLevmarBox" ) );
	EXPECT_EQ( 3, projectOptions.getI( "experimentSelected" ) );
	EXPECT_STREQ( "Tessaly Version 6.3.180116", projectOptions.getS( "version" ) );
	// No toggle widgets exist here: every panel key reads 0.
	EXPECT_EQ( 0, projectOptions.getI( "uiSection_Project", 5 ) );
	EXPECT_EQ( 0, projectOptions.getI( "DataRepoPlotSingle", 5 ) );
	// Applying what was gathered gives the same running settings.
	Vek_chiscapeGridSteps = 99;
	applyProjectOptions( projectOptions );
	EXPECT_EQ( 7, Vek_chiscapeGridSteps );
	EXPECT_EQ( 0.5, Vek_chiscapeSSETolerance );
	// `experimentSelected` is global, so it is reset for later tests.
	experimentSelected = 0;
}

// The ChiScape settings a table gives: an absent key the value of a first
// start, a value a run would replace (grid steps below 2, a multiple or a
// tolerance that is not a positive number) that replacement, any other the
// value as stored; reset gives those of an empty table.
TEST( ProjectOptions, ChiScapeSettingsAreThoseARunUses ) {
	struct Case {
		const char* what;
		const char* steps; // stored texts, null: absent
		const char* multMax;
		const char* multMin;
		const char* tolerance;
		int wantSteps, wantMax;
		double wantMin, wantTolerance;
	} cases[] = {
	    { "absent", nullptr, nullptr, nullptr, nullptr, 10, 10, 0.001, 1 / 1.5 },
	    { "stored", "7", "3", "0.05", "2", 7, 3, 0.05, 0.5 },
	    { "zeros", "0", "0", "0", "0", 10, 10, 0.001, 1 / 1.5 },
	    { "negatives", "-5", "-5", "-5", "-5", 10, 10, 0.001, 1 / 1.5 },
	    { "one grid step", "1", "1", "1e-6", "1e6", 10, 1, 1e-6, 1e-6 },
	    { "not numbers", "abc", "abc", "nan", "inf", 10, 10, 0.001, 1 / 1.5 },
	};
	// In the "one grid step" row, 1 step is below 2 and becomes 10, a maximum of 1 and a minimum
	// of 1e-6 are kept, and a tolerance of 1e6 runs as its reciprocal 1e-6.
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZHashTable t( 16 );
		t.putS( "chiscapeGridsteps", c.steps );
		t.putS( "chiscapeMaxParamMult", c.multMax );
		t.putS( "chiscapeMinParamMult", c.multMin );
		t.putS( "chiscapeSSETolerance", c.tolerance );
		// The running values are set away from the defaults before each apply, so a default result
		// can only come from the table.
		Vek_chiscapeGridSteps = 4, Vek_chiscapeSearchMultMax = 2;
		Vek_chiscapeSearchMultMin = 0.5, Vek_chiscapeSSETolerance = 0.2;
		applyProjectOptions( t );
		EXPECT_EQ( c.wantSteps, Vek_chiscapeGridSteps );
		EXPECT_EQ( c.wantMax, Vek_chiscapeSearchMultMax );
		EXPECT_DOUBLE_EQ( c.wantMin, Vek_chiscapeSearchMultMin );
		EXPECT_DOUBLE_EQ( c.wantTolerance, Vek_chiscapeSSETolerance );
		// What a run uses is what the settings hold.
		EXPECT_EQ( Vek_chiscapeGridSteps, chiscapeGridSteps( true ) );
		EXPECT_EQ( Vek_chiscapeSearchMultMax, chiscapeSearchMultMax( true ) );
		EXPECT_EQ( Vek_chiscapeSearchMultMin, chiscapeSearchMultMin( true ) );
		EXPECT_EQ( Vek_chiscapeSSETolerance, chiscapeSSETolerance( Vek_chiscapeSSETolerance, true ) );
	}
	Vek_chiscapeGridSteps = 4, Vek_chiscapeSearchMultMax = 2;
	Vek_chiscapeSearchMultMin = 0.5, Vek_chiscapeSSETolerance = 0.2;
	// A reset gives the same four values as the "absent" row.
	resetChiScapeSettings();
	EXPECT_EQ( 10, Vek_chiscapeGridSteps );
	EXPECT_EQ( 10, Vek_chiscapeSearchMultMax );
	EXPECT_DOUBLE_EQ( 0.001, Vek_chiscapeSearchMultMin );
	EXPECT_DOUBLE_EQ( 1 / 1.5, Vek_chiscapeSSETolerance );
}

TEST( ProjectOptions, SetProjectOptionMessage ) {
	// The message text is parsed into a table whose `key` and `val` are stored in `projectOptions`
	// by the handler.
	ZHashTable* m = zHashTable( "type=Vek_SetProjectOption key=plotBestModelFit val=1" );
	zMsgDispatchNow( m ); // frees the message
	EXPECT_EQ( 1, projectOptions.getI( "plotBestModelFit" ) );
}

// `setMainOptions` takes the start-up table; dash keys present then, such as `-f`, stay out of the
// saved file, while `-late`, added afterwards, is saved. The saver also writes `Vek_Version`.
TEST_F( ProgramOptions, StartupDashKeysStayOutLaterOnesGoIn ) {
	options.putS( "-f", "project.mec" );
	options.putS( "Vek_modelPath", "/data/*.mec" );
	setMainOptions( options );
	options.putS( "-late", "1" );
	saveUserProgramOptions();
	ZHashTable saved = readUserFile();
	EXPECT_FALSE( saved.has( "-f" ) );
	EXPECT_TRUE( saved.has( "-late" ) );
	EXPECT_STREQ( "/data/*.mec", saved.getS( "Vek_modelPath" ) );
	EXPECT_STREQ( "Tessaly Version 6.3.180116", saved.getS( "Vek_Version" ) );
	EXPECT_TRUE( options.has( "-f" ) ); // the running table keeps it
}

// `displayOptimizeVerified` is global: while it is cleared, 0 is saved in place of 3, and it is
// set back for later tests.
TEST_F( ProgramOptions, DisplayOptimizeSavedOnlyWhileVerified ) {
	options.putI( "displayOptimize", 3 );
	saveUserProgramOptions();
	EXPECT_EQ( 3, readUserFile().getI( "displayOptimize" ) );
	displayOptimizeVerified = 0;
	saveUserProgramOptions();
	EXPECT_EQ( 0, readUserFile().getI( "displayOptimize" ) );
	displayOptimizeVerified = 1;
}

// The user copy is loaded over the running table (`kept` survives) because its `pluginPath_vek`
// names an existing folder, and the shipped file is not read.
TEST_F( ProgramOptions, UserCopyTrustedWhilePluginFolderExists ) {
	mkdir( ( home + "/.vek" ).c_str(), 0755 );
	writeFile( userFile(),
	           "pluginPath_vek = " + home + "\nVek_Version = \"Other Version 6.3.180116\"\nrecent = 1\n" );
	writeFile( "vekrecent.opt", "shipped = 1\n" );
	options.putS( "kept", "1" );
	loadUserProgramOptions();
	EXPECT_EQ( 1, options.getI( "recent" ) );
	EXPECT_EQ( 1, options.getI( "kept" ) );
	EXPECT_FALSE( options.has( "shipped" ) ); // same version despite the edition word
}

// A `pluginPath_vek` naming a missing folder makes the user copy ignored and the shipped file
// loaded instead.
TEST_F( ProgramOptions, MovedInstallationFallsBackToShipped ) {
	mkdir( ( home + "/.vek" ).c_str(), 0755 );
	writeFile( userFile(), "pluginPath_vek = /no/such/folder\nrecent = 1\n" );
	writeFile( "vekrecent.opt", "shipped = 1\nVek_Version = \"Tessaly Version 6.3.180116\"\n" );
	loadUserProgramOptions();
	EXPECT_FALSE( options.has( "recent" ) );
	EXPECT_EQ( 1, options.getI( "shipped" ) );
}

// An older version number in the user copy drops both its keys and the running ones and loads the
// shipped file. With a `-t` key in the running table, the user copy is loaded anyway and the
// shipped file is left unread.
TEST_F( ProgramOptions, NewVersionResetsUnlessTesting ) {
	mkdir( ( home + "/.vek" ).c_str(), 0755 );
	std::string user =
	    "pluginPath_vek = " + home + "\nVek_Version = \"Tessaly Version 6.2.170101\"\nrecent = 1\n";
	writeFile( userFile(), user );
	writeFile( "vekrecent.opt", "shipped = 1\n" );
	options.putS( "before", "1" );
	loadUserProgramOptions();
	EXPECT_EQ( 1, options.getI( "shipped" ) );
	EXPECT_FALSE( options.has( "recent" ) );
	EXPECT_FALSE( options.has( "before" ) );

	options.clear();
	options.putS( "-t", "*novalue*" );
	loadUserProgramOptions();
	EXPECT_EQ( 1, options.getI( "recent" ) );
	EXPECT_FALSE( options.has( "shipped" ) );
}

// Without either file, the running table keeps exactly its one record.
TEST_F( ProgramOptions, NoFileAnywhereChangesNothing ) {
	options.putS( "a", "1" );
	loadUserProgramOptions();
	EXPECT_EQ( 1, options.getI( "a" ) );
	EXPECT_EQ( 1, options.numRecords );
}

// Removing the last project drops it from the running table and the saved file. Restoring puts it
// back in both and removes the `Vek_lastMecLoadedRemoved` key.
TEST_F( ProgramOptions, LastProjectGuardAndDefaultPaths ) {
	options.putS( "Vek_lastMecLoaded", "/p/a.mec" );
	removeLastMecLoadedOption();
	EXPECT_FALSE( options.has( "Vek_lastMecLoaded" ) );
	EXPECT_FALSE( readUserFile().has( "Vek_lastMecLoaded" ) );
	restoreLastMecLoadedOption();
	EXPECT_STREQ( "/p/a.mec", options.getS( "Vek_lastMecLoaded" ) );
	EXPECT_FALSE( options.has( "Vek_lastMecLoadedRemoved" ) );
	EXPECT_STREQ( "/p/a.mec", readUserFile().getS( "Vek_lastMecLoaded" ) );

	updateDefaultPaths( "/no/such/run1.txt", "Vek_rawdataPath", "txt", 1 );
	EXPECT_FALSE( options.has( "Vek_rawdataPath" ) );
	std::string data = home + "/run1.txt";
	writeFile( data, "0 1\n" );
	updateDefaultPaths( data.c_str(), "Vek_rawdataPath", "txt", 1 );
	EXPECT_EQ( home + "/*.txt", options.getS( "Vek_rawdataPath" ) );
	EXPECT_EQ( home + "/*.txt", readUserFile().getS( "Vek_rawdataPath" ) );

	removeUserProgramOptions();
	EXPECT_NE( 0, access( userFile().c_str(), F_OK ) );
}

// Under a file-size limit of half of what it takes the options file is not
// written: the older one stays byte for byte (in an empty user folder
// nothing is left), the reason names the file and the cause, and a
// remembered folder, the side effect of an export, is still remembered for
// this run while the failure is written on standard error.
TEST_F( ProgramOptions, ASaveRefusedByAFileSizeLimitKeepsTheOlderFileAndTheRunGoesOn ) {
	// `runInChild` forks, which this test allows only from a process of one thread.
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	options.putS( "Vek_modelPath", "/data/models/*.mec" );
	options.putS( "Vek_outputSimPath", "/data/simulations/*.txt" );
	ASSERT_EQ( 1, saveUserProgramOptions() );
	size_t size = testReadFile( userFile().c_str() ).size();
	ASSERT_GE( size, 64u );
	// Half the size of a full save, so the write cannot finish within the limit.
	rlim_t half = (rlim_t)( size / 2 );
	std::string data = home + "/run1.txt";
	writeFile( data, "0 1\n" );
	const std::string olderText = "Vek_modelPath = /older/*.mec\n";
	// Two rounds: first with an older file in place, then with the user folder empty.
	for ( int older : { 1, 0 } ) {
		SCOPED_TRACE( older ? "over the older file" : "into an empty user folder" );
		unlink( userFile().c_str() );
		if ( older ) writeFile( userFile(), olderText );
		std::string err;
		int status = runInChild(
		    [&]() {
			    // With `SIGXFSZ` ignored, a write past the limit fails with an error instead of
			    // ending the child.
			    signal( SIGXFSZ, SIG_IGN );
			    struct rlimit limit = { half, half };
			    // Each failing step returns its own code from 10 to 13. 0 means the save was
			    // refused with a reason, `updateDefaultPaths` reported failure, and the folder was
			    // still set in memory.
			    if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return 10;
			    std::string reason;
			    if ( saveUserProgramOptions( reason ) ) return 11;
			    fprintf( stderr, "%s\n", reason.c_str() );
			    if ( updateDefaultPaths( data.c_str(), "Vek_rawdataPath", "txt", 1 ) ) return 12;
			    return options.getS( "Vek_rawdataPath", "" ) == home + "/*.txt" ? 0 : 13;
		    },
		    err );
		EXPECT_EQ( 0, status ) << err;
		// The first line of standard error is the reason the child printed; the second is what
		// `updateDefaultPaths` writes when its own save is refused.
		std::string reason = "'" + userFile() + "' could not be written: File too large." +
		                     ( older ? "  The file there is as it was." : "" );
		EXPECT_EQ( reason + "\nThe program's options are not saved: " + reason + "\n", err );
		if ( older )
			EXPECT_EQ( olderText, testReadFile( userFile().c_str() ) );
		else
			EXPECT_NE( 0, access( userFile().c_str(), F_OK ) );
		// Counts every entry other than `.`, `..`, the options file and `trace.txt`, so any other
		// file left by the refused save would be seen.
		int others = 0;
		if ( DIR* d = opendir( ( home + "/.vek" ).c_str() ) ) {
			while ( dirent* e = readdir( d ) )
				others += strcmp( e->d_name, "." ) && strcmp( e->d_name, ".." ) &&
				          strcmp( e->d_name, "vekrecent.opt" ) && strcmp( e->d_name, "trace.txt" );
			closedir( d );
		}
		EXPECT_EQ( 0, others ) << "nothing but the trace is left in the user folder";
	}
}

// Seeds of the program options fuzz target, written by the saver.
TEST_F( ProgramOptions, FuzzSeeds ) {
	// Two seeds from the saver: one holding a key with blanks, and one from an empty table, which
	// still holds `Vek_Version`.
	std::vector<std::pair<std::string, std::string>> seeds;
	options.putS( "pluginPath_vek", home.c_str() );
	options.putS( "Vek_modelPath", "/data/*.mec" );
	options.putS( "quoted key", "a value with blanks" );
	saveUserProgramOptions();
	seeds.push_back( { "saved.opt", testReadFile( userFile().c_str() ) } );
	options.clear();
	saveUserProgramOptions();
	seeds.push_back( { "minimal.opt", testReadFile( userFile().c_str() ) } );
	// A nonzero return means the seeds were written out, and the test stops there.
	if ( fuzzWriteSeeds( "program_options", seeds ) ) return;
	// Otherwise the committed seeds must equal these in number, and each must load and hold
	// `Vek_Version`.
	auto committed = fuzzCommittedSeeds( "program_options" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& s : committed ) {
		ZHashTable t( 64 );
		writeFile( home + "/seed.opt", s.second );
		EXPECT_EQ( 1, zConfigLoadFile( ( home + "/seed.opt" ).c_str(), t ) ) << s.first;
		EXPECT_TRUE( t.has( "Vek_Version" ) ) << s.first;
	}
}

} // namespace
