// The trace log and the user folder. Tests that need a fresh trace log (the
// log opens once per run) run in a child process that starts the program
// afresh, so they pass whatever ran before them.
#include "ztrace.h"
#include "testfiles.h"

#include "zhostglobals.h"
#include "zwildcard.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Splits the text into lines. A trailing newline adds no empty last line.
static std::vector<std::string> lines( const std::string& text ) {
	std::vector<std::string> out;
	std::istringstream in( text );
	for ( std::string line; std::getline( in, line ); )
		out.push_back( line );
	return out;
}

// Gives an empty string when getcwd fails, for example for a path longer than the 1024-byte
// buffer.
static std::string cwd() {
	char buf[1024];
	return getcwd( buf, sizeof( buf ) ) ? buf : "";
}

// Every test starts with a HOME of its own inside the working folder and no
// plugin name; no test writes into the real home folder.
class UserFolder : public ::testing::Test {
  protected:
	std::string home;
	void SetUp() override {
		// The folder is named after the test and recreated empty, so files left from a previous
		// run cannot affect it.
		home = cwd() + "/home_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
		ASSERT_EQ( 0, system( ( "rm -rf '" + home + "' && mkdir -p '" + home + "'" ).c_str() ) );
		setenv( "HOME", home.c_str(), 1 );
		curPlugin[0] = 0;
		startupPlugin = nullptr;
		options.putI( "ignoreUserLocal", 0 );
	}
	// startupPlugin may point at a test's local array. Nulling it here keeps the next test from
	// seeing a pointer to a dead array.
	void TearDown() override {
		curPlugin[0] = 0;
		startupPlugin = nullptr;
	}
};

typedef UserFolder Trace;

// Children of these tests start the program anew: the log they look at has
// never been opened, whichever tests ran before in the parent.
class TraceDeathTest : public UserFolder {
  protected:
	void SetUp() override {
		GTEST_FLAG_SET( death_test_style, "threadsafe" );
		UserFolder::SetUp();
	}
};

// The folder is HOME followed by "/." and the plugin name. curPlugin is used in preference to
// startupPlugin.
TEST_F( UserFolder, IsAHiddenFolderNamedAfterThePlugin ) {
	char vek[] = "vek";
	startupPlugin = vek;
	EXPECT_EQ( home + "/.vek", std::string( getUserLocalAppFolder() ) );
	strcpy( curPlugin, "other" );
	EXPECT_EQ( home + "/.other", std::string( getUserLocalAppFolder() ) ) << "the current plugin comes first";
}

// The result is "." when no plugin name is known, when ignoreUserLocal is set, and when HOME is
// empty or unset. A filespec then joins "./" and the name.
TEST_F( UserFolder, IsTheWorkingFolderWithoutHomeOrPluginOrWhenIgnored ) {
	EXPECT_STREQ( ".", getUserLocalAppFolder() ) << "no plugin name known";
	strcpy( curPlugin, "vek" );
	options.putI( "ignoreUserLocal", 1 );
	EXPECT_STREQ( ".", getUserLocalAppFolder() );
	options.putI( "ignoreUserLocal", 0 );
	setenv( "HOME", "", 1 );
	EXPECT_STREQ( ".", getUserLocalAppFolder() );
	unsetenv( "HOME" );
	EXPECT_STREQ( ".", getUserLocalAppFolder() );
	EXPECT_STREQ( "./windowpos.txt", getUserLocalFilespec( "windowpos.txt", 0 ) );
}

// A HOME of 301 characters is cut to its first 255 before "/.vek" is added. The full filespec also
// ends at 255 characters.
TEST_F( UserFolder, LongHomeIsCutAt255Characters ) {
	std::string longHome = "/" + std::string( 300, 'h' );
	setenv( "HOME", longHome.c_str(), 1 );
	strcpy( curPlugin, "vek" );
	EXPECT_EQ( longHome.substr( 0, 255 ) + "/.vek", std::string( getUserLocalAppFolder() ) );
	char* path = getUserLocalFilespec( "windowpos.txt", 0 );
	ASSERT_NE( nullptr, path );
	EXPECT_EQ( 255u, strlen( path ) ) << "cut within its 256-byte buffer";
}

// With a second argument of 0, the name is placed in the plugin folder, and that folder is
// created. With 1, the file must exist: the plugin folder's copy is preferred, then the bare name
// in the working folder, and otherwise null is returned.
TEST_F( UserFolder, FilespecCreatesTheFolderAndFallsBackToTheBareName ) {
	strcpy( curPlugin, "vek" );
	std::string folder = home + "/.vek";
	EXPECT_EQ( folder + "/windowpos.txt", std::string( getUserLocalFilespec( "windowpos.txt", 0 ) ) );
	EXPECT_NE( 0, zWildcardFileIsFolder( folder.c_str() ) );

	unlink( "windowpos.txt" );
	EXPECT_EQ( nullptr, getUserLocalFilespec( "windowpos.txt", 1 ) ) << "in neither folder";
	std::ofstream( "windowpos.txt" ) << "1\n";
	EXPECT_STREQ( "windowpos.txt", getUserLocalFilespec( "windowpos.txt", 1 ) ) << "the bare name";
	std::ofstream( folder + "/windowpos.txt" ) << "2\n";
	EXPECT_EQ( folder + "/windowpos.txt", std::string( getUserLocalFilespec( "windowpos.txt", 1 ) ) );
	unlink( "windowpos.txt" );
}

// With ignoreUserLocal set, the filespec is "./" followed by the name.
TEST_F( UserFolder, IgnoreUserLocalPutsFilesInTheWorkingFolder ) {
	strcpy( curPlugin, "vek" );
	options.putI( "ignoreUserLocal", 1 );
	EXPECT_STREQ( "./trace.txt", getUserLocalFilespec( "trace.txt", 0 ) );
	options.putI( "ignoreUserLocal", 0 );
}

// A trace line is "[YYYYMMDD hh:mm:ss] " and the text: gives the text, or
// false when the prefix is not of that form.
static bool traceText( const std::string& line, std::string& text ) {
	// Each 'd' marks a required digit, and every other character must match exactly. The prefix is
	// 20 characters long.
	const char* form = "[dddddddd dd:dd:dd] ";
	size_t n = strlen( form );
	if ( line.size() < n ) return false;
	for ( size_t i = 0; i < n; i++ ) {
		if ( form[i] == 'd' ? !isdigit( (unsigned char)line[i] ) : line[i] != form[i] ) return false;
	}
	text = line.substr( n );
	return true;
}

// The log is pre-filled with a line from an earlier run, yet only two lines are expected
// afterwards. Text given to traceNoFormat before any trace call opened the log is absent. trace
// prints a "%d" argument literally, and the later traceNoFormat text appears verbatim, "%"
// included.
TEST_F( TraceDeathTest, FirstTraceTruncatesTheLogAndPrefixesDateAndTime ) {
	strcpy( curPlugin, "vektrace" );
	std::string folder = home + "/.vektrace";
	mkdir( folder.c_str(), 0777 );
	std::ofstream( folder + "/trace.txt" ) << "left from an earlier run\n";
	EXPECT_EXIT(
	    {
		    traceNoFormat( "before the log is open\n" );
		    trace( "value=%d text=%s\n", 42, "%d" );
		    traceNoFormat( "100% literal %s\n" );
		    std::vector<std::string> got = lines( testReadFile( ( folder + "/trace.txt" ).c_str() ) );
		    std::string t0;
		    std::string t1;
		    bool ok = got.size() == 2 && traceText( got[0], t0 ) && traceText( got[1], t1 );
		    ok = ok && t0 == "value=42 text=%d" && t1 == "100% literal %s";
		    fprintf( stderr, ok ? "log ok\n" : "log wrong\n" );
		    exit( ok ? 0 : 2 );
	    },
	    ::testing::ExitedWithCode( 0 ), "log ok" );
}

// Both lines are expected on standard output, including the one traced before the log was opened.
TEST_F( TraceDeathTest, TraceAlsoWritesToTheStandardOutput ) {
	strcpy( curPlugin, "vekout" );
	EXPECT_EXIT(
	    {
		    if ( !freopen( "stdout_copy.txt", "w", stdout ) ) exit( 3 );
		    traceNoFormat( "early\n" );
		    trace( "%s\n", "late" );
		    fclose( stdout );
		    std::vector<std::string> got = lines( testReadFile( "stdout_copy.txt" ) );
		    std::string t0;
		    std::string t1;
		    bool ok = got.size() == 2 && traceText( got[0], t0 ) && traceText( got[1], t1 );
		    ok = ok && t0 == "early" && t1 == "late";
		    fprintf( stderr, ok ? "stdout ok\n" : "stdout wrong\n" );
		    exit( ok ? 0 : 2 );
	    },
	    ::testing::ExitedWithCode( 0 ), "stdout ok" );
}

// Of the 3000 characters, 2047 are kept after the 20-character prefix, for 2067 bytes in all with
// no newline. Standard output goes to /dev/null so that the echo stays out of the test output.
TEST_F( TraceDeathTest, LongTextIsCutTo2047Characters ) {
	strcpy( curPlugin, "veklong" );
	std::string folder = home + "/.veklong";
	std::string text( 3000, 'L' );
	EXPECT_EXIT(
	    {
		    if ( !freopen( "/dev/null", "w", stdout ) ) exit( 3 );
		    trace( "%s", text.c_str() );
		    std::string log = testReadFile( ( folder + "/trace.txt" ).c_str() );
		    std::string t;
		    bool ok = traceText( log, t ) && t == std::string( 2047, 'L' ) && log.size() == 20 + 2047;
		    fprintf( stderr, ok ? "cut ok\n" : "cut wrong\n" );
		    exit( ok ? 0 : 2 );
	    },
	    ::testing::ExitedWithCode( 0 ), "cut ok" );
}

// A HOME under /proc cannot be created, so the log cannot be opened. The notice is expected once
// on standard output, followed by both lines with their prefixes.
TEST_F( TraceDeathTest, LogThatCannotBeOpenedIsReportedOnceAndTracingGoesOn ) {
	setenv( "HOME", "/proc/no/such/home", 1 );
	strcpy( curPlugin, "vek" );
	EXPECT_EXIT(
	    {
		    if ( !freopen( "stdout_fail.txt", "w", stdout ) ) exit( 3 );
		    trace( "one\n" );
		    trace( "two\n" );
		    fclose( stdout );
		    std::vector<std::string> got = lines( testReadFile( "stdout_fail.txt" ) );
		    std::string t1;
		    std::string t2;
		    bool ok = got.size() == 3 && got[0] == "failed to open trace.txt!";
		    ok = ok && traceText( got[1], t1 ) && traceText( got[2], t2 ) && t1 == "one" && t2 == "two";
		    fprintf( stderr, ok ? "notice ok\n" : "notice wrong\n" );
		    exit( ok ? 0 : 2 );
	    },
	    ::testing::ExitedWithCode( 0 ), "notice ok" );
}

// A null format fails the assertion on 'fmt', and the process exits with code 1.
TEST_F( TraceDeathTest, NullFormatIsABrokenInvariant ) {
	const char* volatile fmt = nullptr;
	EXPECT_EXIT(
	    {
		    if ( !freopen( "/dev/null", "w", stdout ) ) exit( 3 );
		    trace( fmt );
	    },
	    ::testing::ExitedWithCode( 1 ), "assert failed: 'fmt'" );
}

// Tracing from several threads gives whole lines only.
TEST_F( Trace, LinesFromSeveralThreadsStayWhole ) {
	strcpy( curPlugin, "vekthreads" );
	// 8 threads each write 200 lines, each ending in 50 copies of that thread's letter.
	const int threads = 8, perThread = 200;
	::testing::internal::CaptureStdout();
	std::vector<std::thread> workers;
	for ( int t = 0; t < threads; t++ ) {
		workers.emplace_back( [t]() {
			for ( int i = 0; i < perThread; i++ )
				trace( "thread %d line %d %s\n", t, i, std::string( 50, 'a' + t ).c_str() );
		} );
	}
	for ( auto& w : workers )
		w.join();
	std::string out = ::testing::internal::GetCapturedStdout();

	// next[t] holds the line number expected next from thread t. Threads may interleave, but each
	// thread's own lines must arrive in order.
	std::vector<int> next( threads, 0 );
	int count = 0;
	for ( const std::string& line : lines( out ) ) {
		std::string text;
		ASSERT_TRUE( traceText( line, text ) ) << line;
		int t = -1, i = -1, used = 0;
		char fill[64] = "";
		// %n records how many characters were consumed. If that equals the text length, nothing
		// from another line was mixed into this one. The 50-character fill fits the %63s field.
		ASSERT_EQ( 3, sscanf( text.c_str(), "thread %d line %d %63s%n", &t, &i, fill, &used ) ) << line;
		ASSERT_TRUE( t >= 0 && t < threads ) << line;
		EXPECT_EQ( (size_t)used, text.size() ) << line;
		EXPECT_EQ( next[t]++, i ) << "each thread's lines in order";
		EXPECT_EQ( std::string( 50, 'a' + t ), fill );
		count++;
	}
	EXPECT_EQ( threads * perThread, count );
	// A non-null traceFile means the log was opened in this process.
	ASSERT_NE( nullptr, traceFile );
}
