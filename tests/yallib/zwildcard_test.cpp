// Folder walking by pattern, serial numbers, tab expansion and file tests,
// each in a fresh folder of the test's working folder.
#include "zwildcard.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// Fixture that gives each test its own folder in the working folder, named "wild_" plus the test's
// name, so no test sees another's files.
class ZWildcardTest : public ::testing::Test {
  protected:
	std::string dir;
	void SetUp() override {
		dir = std::string( "wild_" ) + ::testing::UnitTest::GetInstance()->current_test_info()->name();
		// Clears anything left by an earlier run first; otherwise the mkdir below would fail on an
		// existing folder and the assertion would stop the test.
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ( 0, system( cmd.c_str() ) );
		ASSERT_EQ( 0, mkdir( dir.c_str(), 0777 ) );
	}
	void touch( const std::string& name ) {
		FILE* f = fopen( ( dir + "/" + name ).c_str(), "w" );
		// An ASSERT inside a void helper ends only this call, not the test that called it.
		ASSERT_TRUE( f );
		fclose( f );
	}
	// Collects every name the wildcard reports, then sorts them because folder entries come in no
	// fixed order, so tests can compare against sorted lists.
	std::vector<std::string> walk( const std::string& pattern, bool full ) {
		std::vector<std::string> names;
		ZWildcard w( pattern.c_str() );
		while ( w.next() )
			names.push_back( full ? w.getFullName() : w.getName() );
		std::sort( names.begin(), names.end() );
		return names;
	}
};

TEST_F( ZWildcardTest, QuotedPatternWalksMatchingFiles ) {
	touch( "a.txt" );
	touch( "b.txt" );
	touch( "c.csv" );
	touch( ".hidden.txt" );
	std::vector<std::string> expect = { ".hidden.txt", "a.txt", "b.txt" };
	// The surrounding quotes are accepted, and a name starting with a dot still matches "*.txt".
	EXPECT_EQ( expect, walk( "'" + dir + "/*.txt'", false ) );
	std::vector<std::string> full = { dir + "/.hidden.txt", dir + "/a.txt", dir + "/b.txt" };
	EXPECT_EQ( full, walk( dir + "/*.txt", true ) );
	EXPECT_EQ( std::vector<std::string>{ "c.csv" }, walk( dir + "/?.csv", false ) );
	EXPECT_EQ( ( std::vector<std::string>{ "a.txt", "b.txt" } ), walk( dir + "/[ab]*.txt", false ) );
}

TEST_F( ZWildcardTest, StarAlsoMatchesTheDotEntries ) {
	touch( "x" );
	EXPECT_EQ( ( std::vector<std::string>{ ".", "..", "x" } ), walk( dir + "/*", false ) );
}

TEST_F( ZWildcardTest, PlainPathIsReportedOnceWhenItExists ) {
	touch( "plain.txt" );
	ZWildcard w( ( dir + "/plain.txt" ).c_str() );
	// A pattern without wildcards reports the path itself once when it exists, and nothing after
	// that.
	ASSERT_EQ( 1, w.next() );
	EXPECT_EQ( 2, w.state );
	EXPECT_STREQ( "plain.txt", w.getName() );
	EXPECT_EQ( dir + "/plain.txt", w.getFullName() );
	EXPECT_EQ( 0, w.next() );
	EXPECT_EQ( 0, w.next() );
	ZWildcard missing( ( dir + "/missing.txt" ).c_str() );
	EXPECT_EQ( 0, missing.next() );
}

TEST_F( ZWildcardTest, PatternWithoutFolderPartOrMissingFolderFindsNothing ) {
	touch( "a.txt" );
	// The folder is left before any expectation is checked, so later tests still resolve their
	// relative folder names from the original place.
	ASSERT_EQ( 0, chdir( dir.c_str() ) );
	ZWildcard w( "*.txt" );
	int found = w.next();
	ASSERT_EQ( 0, chdir( ".." ) );
	EXPECT_EQ( 0, found );
	EXPECT_TRUE( walk( dir + "/nowhere/*.txt", false ).empty() );
	EXPECT_TRUE( walk( dir + "/*.none", false ).empty() );
}

TEST_F( ZWildcardTest, WalkStaysEndedAfterItsEnd ) {
	touch( "one.txt" );
	ZWildcard w( ( dir + "/*.txt" ).c_str() );
	EXPECT_EQ( 1, w.next() );
	EXPECT_EQ( 0, w.next() );
	EXPECT_EQ( 0, w.next() );
}

TEST_F( ZWildcardTest, AskingForANameBeforeAMatchIsABrokenInvariant ) {
	ZWildcard w( ( dir + "/*.txt" ).c_str() );
	// The call runs in a child process, which must exit with code 1 and print a message containing
	// "findFileData".
	EXPECT_EXIT( w.getName(), ::testing::ExitedWithCode( 1 ), "findFileData" );
}

TEST_F( ZWildcardTest, NextSerialNumberIsOneAboveTheHighest ) {
	std::string pattern = dir + "/run*.txt";
	// Only names matching the pattern count: with run0, run3 and run10 the highest is 10, so 11
	// comes next; other5.txt is ignored.
	EXPECT_EQ( 0, zWildcardNextSerialNumber( pattern.c_str() ) );
	touch( "run0.txt" );
	EXPECT_EQ( 1, zWildcardNextSerialNumber( pattern.c_str() ) );
	touch( "run3.txt" );
	touch( "run10.txt" );
	touch( "other5.txt" );
	EXPECT_EQ( 11, zWildcardNextSerialNumber( pattern.c_str() ) );
	EXPECT_EQ( 11, zWildcardNextSerialNumber( ( "'" + pattern + "'" ).c_str() ) );
	// A path with no wildcard yields 0 even though the file exists.
	EXPECT_EQ( 0, zWildcardNextSerialNumber( ( dir + "/run3.txt" ).c_str() ) ) << "no wildcard";
}

TEST_F( ZWildcardTest, TabExpandCompletesTheSharedBeginningIgnoringCase ) {
	touch( "alpha1.txt" );
	touch( "alPHA2.txt" );
	touch( "Alpha3.txt" ); // names are matched with case
	touch( "beta.txt" );
	char out[256];
	zWildcardTabExpand( ( dir + "/al" ).c_str(), out, sizeof( out ) );
	std::string got = out;
	// Either spelling is accepted because the walk order decides which matching name sets the
	// casing of the shared beginning.
	EXPECT_TRUE( got == dir + "/alpha" || got == dir + "/alPHA" ) << got;
	zWildcardTabExpand( ( dir + "/b" ).c_str(), out, sizeof( out ) );
	EXPECT_EQ( dir + "/beta.txt", std::string( out ) );
	zWildcardTabExpand( ( dir + "/zz" ).c_str(), out, sizeof( out ) );
	// With no match the output is the empty string.
	EXPECT_STREQ( "", out );
	char small[8];
	zWildcardTabExpand( ( dir + "/b" ).c_str(), small, sizeof( small ) );
	// An 8-byte buffer holds at most 7 characters plus the terminator, so the longer completion is
	// cut.
	EXPECT_EQ( 7u, strlen( small ) );
}

TEST_F( ZWildcardTest, FileTests ) {
	touch( "old.txt" );
	touch( "new.txt" );
	std::string oldName = dir + "/old.txt", newName = dir + "/new.txt", missing = dir + "/missing";
	// Sets both access and modification times of old.txt far in the past, making it older than
	// new.txt.
	struct timeval times[2] = { { 1000000, 0 }, { 1000000, 0 } };
	ASSERT_EQ( 0, utimes( oldName.c_str(), times ) );

	EXPECT_EQ( 1, zWildcardFileExists( oldName.c_str() ) );
	EXPECT_EQ( 1, zWildcardFileExists( dir.c_str() ) );
	EXPECT_EQ( 0, zWildcardFileExists( missing.c_str() ) );

	EXPECT_EQ( 1, zWildcardOutOfDate( newName.c_str(), oldName.c_str() ) );
	EXPECT_EQ( 0, zWildcardOutOfDate( oldName.c_str(), newName.c_str() ) );
	// As traced here, a missing second file gives 1 and a missing first file gives 0.
	EXPECT_EQ( 1, zWildcardOutOfDate( oldName.c_str(), missing.c_str() ) );
	EXPECT_EQ( 0, zWildcardOutOfDate( missing.c_str(), oldName.c_str() ) );

	EXPECT_NE( 0, zWildcardFileIsFolder( dir.c_str() ) );
	EXPECT_EQ( 0, zWildcardFileIsFolder( oldName.c_str() ) );
	EXPECT_EQ( 0, zWildcardFileIsFolder( missing.c_str() ) );

	// Only a last name part that starts with a dot after a slash counts; a bare ".profile" does
	// not.
	EXPECT_EQ( 1, zWildcardFileIsHidden( "a/.git" ) );
	EXPECT_EQ( 0, zWildcardFileIsHidden( "a/git" ) );
	EXPECT_EQ( 0, zWildcardFileIsHidden( ".profile" ) );
}
