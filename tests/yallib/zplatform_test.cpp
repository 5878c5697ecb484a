// Platform services: the assertion report, the mutex, the clipboard, the
// processor count, the console's input test.
#include "pmutex.h"
#include "testfiles.h"
#include "zconsole.h"
#include "zplatform.h"

#include <gtest/gtest.h>

#include <assert.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The condition text and this function's signature reappear word for word in the report, so the
// checks below match them exactly.
static void failingAssertion() {
	int answer = 41;
	assert( answer == 42 );
}

TEST( AssertionReport, FailedAssertWritesReportAndExitsWithOne ) {
	// The failing assert runs in a child process, so the report file is the only output the parent
	// can read back; any old file is removed first so a stale report cannot pass the checks.
	unlink( "assert.txt" );
	// The pattern is matched against the child's standard error, so the first report line goes
	// there as well as into the file.
	EXPECT_EXIT( failingAssertion(), ::testing::ExitedWithCode( 1 ), "assert failed: 'answer == 42' at " );

	std::string report = testReadFile( "assert.txt" );
	ASSERT_FALSE( report.empty() );
	std::istringstream lines( report );
	std::string first, second, third;
	std::getline( lines, first );
	std::getline( lines, second );
	std::getline( lines, third );
	// A find result of 0 means the line starts with this text rather than merely containing it.
	EXPECT_EQ( 0u, first.find( "assert failed: 'answer == 42' at " ) );
	EXPECT_NE( std::string::npos, first.find( "zplatform_test.cpp:" ) );
	EXPECT_NE( std::string::npos, first.find( "func='void failingAssertion()'" ) );
	EXPECT_EQ( "stack trace:", second );
	// Frame lines depend on the platform and build, so the check is only that at least one line
	// follows the header.
	EXPECT_FALSE( third.empty() );
}

TEST( AssertionReport, ReplacesAnEarlierReport ) {
	// The old text is longer than the new first line, so if the report were written over it
	// without truncating, its tail would still be found below.
	FILE* f = fopen( "assert.txt", "w" );
	ASSERT_TRUE( f );
	fputs( "old report that is much longer than the new first line would ever be ......\n", f );
	fclose( f );
	// A null function name is printed as "(null)".
	zplatformWriteAssertReport( "x", "f.cpp", 7, nullptr );
	std::string report = testReadFile( "assert.txt" );
	EXPECT_EQ( 0u, report.find( "assert failed: 'x' at f.cpp:7 func='(null)'\nstack trace:\n" ) );
	EXPECT_EQ( std::string::npos, report.find( "old report" ) );
}

// Four threads each add 20000, so the total is 80000 only if no increment is lost; any unguarded
// increment could make it smaller.
TEST( PMutex, GuardsACounterAcrossThreads ) {
	PMutex m;
	long counter = 0;
	std::vector<std::thread> threads;
	for ( int t = 0; t < 4; t++ ) {
		threads.emplace_back( [&]() {
			for ( int i = 0; i < 20000; i++ ) {
				// The guard holds the lock for one increment, released at the end of each
				// iteration.
				PMutexLock guard( m );
				counter++;
			}
		} );
	}
	for ( auto& t : threads )
		t.join();
	EXPECT_EQ( 80000, counter );
}

TEST( Clipboard, CopiedTextReadsBack ) {
	char text[] = "abc";
	zplatformCopyToClipboard( text, 3 );
	char out[16384];
	// Filling with 'x' makes a missing terminator visible as trailing x's.
	memset( out, 'x', sizeof( out ) );
	zplatformGetTextFromClipboard( out, sizeof( out ) );
	EXPECT_STREQ( "abc", out );
}

// The backend records what the copy passed in, so the test can check the length it was given.
static int backendPutLength = -1;
static std::string backendText;
static void backendPut( const char* text, int length ) {
	backendPutLength = length;
	backendText.assign( text );
}
// Returning null is how this backend reports an empty clipboard.
static const char* backendGetNothing() {
	return nullptr;
}

TEST( Clipboard, BackendGetsTheTerminatorAndEmptyClipboardLeavesBufferAlone ) {
	zplatformSetClipboardBackend( backendPut, backendGetNothing );
	char text[] = "abc";
	zplatformCopyToClipboard( text, 3 );
	// The length 3 arrives as 4, so the terminator is counted in what the backend receives.
	EXPECT_EQ( 4, backendPutLength );
	EXPECT_EQ( "abc", backendText );

	char out[8] = "keep";
	zplatformGetTextFromClipboard( out, sizeof( out ) );
	EXPECT_STREQ( "keep", out );
	// A null backend restores the default for the tests that follow.
	zplatformSetClipboardBackend( nullptr, nullptr );
}

TEST( Clipboard, LongTextIsUnterminatedInAShortBuffer ) {
	// Setting the default here keeps this test from depending on a backend left by another test.
	zplatformSetClipboardBackend( nullptr, nullptr );
	char text[] = "abcdefgh";
	zplatformCopyToClipboard( text, 8 );
	char out[5] = { 'x', 'x', 'x', 'x', 'Z' };
	// With a size of 4 only "abcd" fits and no terminator is written; the 'Z' in out[4] shows
	// nothing went past the size.
	zplatformGetTextFromClipboard( out, 4 );
	EXPECT_EQ( 0, memcmp( out, "abcdZ", 5 ) );
}

TEST( Processors, CountIsPositiveAndAtMostOnline ) {
	int n = zplatformGetNumProcessors();
	EXPECT_GE( n, 1 );
	EXPECT_LE( n, (int)sysconf( _SC_NPROCESSORS_CONF ) );
	// This is a separate function from the one above, and it is checked to return exactly 1, as
	// the spawn call with null arguments is checked to return 0.
	EXPECT_EQ( 1, zPlatformGetNumberProcessors() );
	EXPECT_EQ( 0, zPlatformSpawnProcess( nullptr, nullptr ) );
}

TEST( Console, KbhitSeesWaitingInput ) {
	int fds[2];
	ASSERT_EQ( 0, pipe( fds ) );
	// The real standard input is saved so it can be restored after the pipe takes its place.
	int savedIn = dup( STDIN_FILENO );
	dup2( fds[0], STDIN_FILENO );
	// The pipe is empty, so kbhit must report nothing waiting, without blocking.
	EXPECT_EQ( 0, zconsoleKbhit() );
	ASSERT_EQ( 1, write( fds[1], "\xE9", 1 ) );
	EXPECT_EQ( 1, zconsoleKbhit() );
	// Byte 0xE9 is 233, which read as a signed 8-bit value is 233 - 256 = -23.
	EXPECT_EQ( -23, zconsoleGetch() ) << "read as a signed 8-bit value";
	dup2( savedIn, STDIN_FILENO );
	close( savedIn );
	close( fds[0] );
	close( fds[1] );
	EXPECT_EQ( 0, zconsoleExists );
	EXPECT_EQ( 0, zconsoleIsVisible() );
}
