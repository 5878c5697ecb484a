// File specifications: splitting paths, building them from parts, the
// rotating work buffers and the small path helpers.
#include "zfilespec.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

// One expected split of a path. Each folder component keeps its trailing slash and the root is its
// own "/" component; the file name excludes the last extension, and the extension excludes its
// dot.
struct SplitCase {
	const char* path;
	const char* drive;
	std::vector<std::string> dirs;
	const char* file;
	const char* ext;
	int absolute;
};

// The rows show that only the last dot splits the extension (".profile" gives an empty name), a
// "//host" prefix lands in the drive, and an empty path gives empty fields.
TEST( ZFileSpec, SplitsPathsIntoDriveFoldersFileAndExtension ) {
	SplitCase cases[] = {
	    { "/Users/x/data/run.1.txt", "", { "/", "Users/", "x/", "data/" }, "run.1", "txt", 1 },
	    { "C:\\data\\a.csv", "C:", { "/", "data/" }, "a", "csv", 1 },
	    { "notes", "", {}, "notes", "", 0 },
	    { "a/b/", "", { "a/", "b/" }, "", "", 0 },
	    { ".profile", "", {}, "", "profile", 0 },
	    { "../up/x.tar.gz", "", { "../", "up/" }, "x.tar", "gz", 0 },
	    { "//host/share/f.txt", "host", { "/", "share/" }, "f", "txt", 1 },
	    { "", "", {}, "", "", 0 },
	};
	for ( auto& c : cases ) {
		// With 1 backslashes become forward slashes, so "C:\data" splits like a slash path.
		ZFileSpec fs( c.path, 1 );
		SCOPED_TRACE( c.path );
		EXPECT_STREQ( c.drive, fs.getDrive() );
		// Asserted rather than expected so the loop below never asks for a component past the
		// expected list.
		ASSERT_EQ( (int)c.dirs.size(), fs.getNumDirs() );
		for ( size_t i = 0; i < c.dirs.size(); i++ )
			EXPECT_EQ( c.dirs[i], fs.getDir( (int)i ) );
		// Index 0 gives the name alone; index 1 adds the dot and extension.
		EXPECT_STREQ( c.file, fs.getFile( 0 ) );
		EXPECT_STREQ( c.ext, fs.getExt() );
		EXPECT_EQ( c.absolute, fs.isAbsolute() );
		EXPECT_EQ( !c.absolute, fs.isRelative() );
	}
}

TEST( ZFileSpec, JoinsFoldersAndFileWithExtension ) {
	ZFileSpec fs( "/Users/x/data/run.1.txt", 1 );
	EXPECT_STREQ( "/Users/x/data/", fs.getDir( -1 ) );
	// Components 0 through 2 inclusive are joined: "/" + "Users/" + "x/".
	EXPECT_STREQ( "/Users/x/", fs.getDirUpTo( 2 ) );
	EXPECT_STREQ( "run.1.txt", fs.getFile( 1 ) );
	// Indices outside the components give an empty string instead of failing.
	EXPECT_STREQ( "", fs.getDir( 64 ) );
	EXPECT_STREQ( "", fs.getDir( -2 ) );
	ZFileSpec noExt( "dir/README", 1 );
	// Without an extension no trailing dot is added.
	EXPECT_STREQ( "README", noExt.getFile( 1 ) );
}

TEST( ZFileSpec, WithoutConversionBackslashesStayInTheFields ) {
	// With 0 the text is kept as given, yet a backslash still ends a folder component.
	ZFileSpec fs( "a\\b/c.txt", 0 );
	EXPECT_STREQ( "a\\b/c.txt", fs.path );
	EXPECT_STREQ( "a\\", fs.getDir( 0 ) );
	EXPECT_STREQ( "b/", fs.getDir( 1 ) );
}

TEST( ZFileSpec, SettingItsOwnPathChangesNothing ) {
	ZFileSpec fs( "/a/b.txt", 1 );
	// The input aliases the spec's own path buffer, and the split must still come out the same.
	fs.set( fs.path, 1 );
	EXPECT_STREQ( "/a/b.txt", fs.path );
	EXPECT_STREQ( "b", fs.getFile( 0 ) );
}

// 100 folders "d/" plus a file: components 0 to 62 hold one "d/" each, and component 63 holds the
// remaining 37, which is 74 characters.
TEST( ZFileSpec, PathWithMoreThanSixtyFourFoldersKeepsTheRestInTheLastComponent ) {
	std::string path;
	for ( int i = 0; i < 100; i++ )
		path += "d/";
	path += "f.txt";
	ZFileSpec fs( path.c_str(), 1 );
	EXPECT_EQ( 64, fs.getNumDirs() );
	EXPECT_STREQ( "d/", fs.getDir( 62 ) );
	EXPECT_EQ( std::string( 2 * 37, 'd' ).size(), strlen( fs.getDir( 63 ) ) );
	EXPECT_EQ( path.substr( 0, 200 ), fs.getDir( -1 ) );
	EXPECT_STREQ( "f", fs.getFile( 0 ) );
}

// 300 'a' plus "/x.txt" is cut to 255 'a' with no slash left, so the file takes them all. In the
// second path, 251 folder characters leave 4 of the 'c's, and the ".e" is cut away.
TEST( ZFileSpec, OverlongPathIsCutAt255Characters ) {
	std::string path( 300, 'a' );
	path += "/x.txt";
	ZFileSpec fs( path.c_str(), 1 );
	EXPECT_EQ( 255u, strlen( fs.path ) );
	EXPECT_EQ( 255u, strlen( fs.getFile( 0 ) ) );
	EXPECT_EQ( 0, fs.getNumDirs() );
	std::string longFolder = std::string( 250, 'b' ) + "/" + std::string( 250, 'c' ) + ".e";
	ZFileSpec cut( longFolder.c_str(), 1 );
	EXPECT_EQ( 255u, strlen( cut.path ) );
	EXPECT_EQ( 251u, strlen( cut.getDir( 0 ) ) );
	EXPECT_EQ( 4u, strlen( cut.getFile( 0 ) ) );
}

TEST( ZFileSpec, MakeAbsolutePrefixesTheWorkingFolder ) {
	char cwd[1024];
	ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
	ZFileSpec fs( "sub/../f.txt", 1 );
	// The working folder is prefixed and "sub/.." is resolved, giving cwd + "/f.txt".
	fs.makeAbsolute( 1 );
	EXPECT_EQ( std::string( cwd ) + "/f.txt", fs.path );
	EXPECT_TRUE( fs.isAbsolute() );
	// The working folder has no trailing slash, so its last name is read as the file part.
	ZFileSpec here;
	here.getCwd();
	std::string folders = here.getDir( -1 ); // getDir(-1) and getFile(1) share the work field
	EXPECT_EQ( std::string( cwd ), folders + here.getFile( 1 ) );
}

// A missing file reads as 0 for both values instead of failing. The sized file is written in the
// working folder.
TEST( ZFileSpec, MissingFileReadsAsZeroTimeAndSize ) {
	ZFileSpec fs( "no/such/file.txt", 1 );
	EXPECT_EQ( 0, fs.getTime() );
	EXPECT_EQ( 0, fs.getSize() );
	FILE* f = fopen( "sized.txt", "w" );
	ASSERT_TRUE( f );
	fputs( "12345", f );
	fclose( f );
	ZFileSpec sized( "sized.txt", 1 );
	EXPECT_EQ( 5, sized.getSize() );
	EXPECT_GT( sized.getTime(), 0 );
}

// Codes: -1 drive, -2 folder, -3 file, -4 extension, 0 ends the list. Folders may repeat, doubled
// or backslash separators come out as single slashes, and the extension gets exactly one dot.
TEST( zFileSpecMake, BuildsPathsFromParts ) {
	struct Case {
		const char* expect;
		char* got;
	} cases[] = {
	    { "./core/options.cfg", zFileSpecMake( -2, "core", -3, "options.cfg", 0 ) },
	    { "./trace.txt", zFileSpecMake( -3, "trace.txt", 0 ) },
	    { "/Users/x/file.txt", zFileSpecMake( -1, "", -2, "/Users/x/", -3, "file", -4, ".txt", 0 ) },
	    { "C:/data/a.csv", zFileSpecMake( -1, "C", -2, "data", -3, "a", -4, "csv", 0 ) },
	    { "C:/data/", zFileSpecMake( -1, "C:/", -2, "/data/", 0 ) },
	    { "/a/b/c/f.tar.gz",
	      zFileSpecMake( -2, "/a/", -2, "/b", -2, "c\\", -3, "/f/", -4, "tar.", -4, "gz", 0 ) },
	    { "a/b/f", zFileSpecMake( -2, "a/b", -3, "f", 0 ) },
	    { "a/f", zFileSpecMake( -3, "a/f", 0 ) },
	    { "/", zFileSpecMake( -2, "/", 0 ) },
	    { "", zFileSpecMake( 0 ) },
	};
	for ( auto& c : cases ) {
		ASSERT_NE( nullptr, c.got ) << c.expect;
		EXPECT_STREQ( c.expect, c.got );
	}
}

TEST( zFileSpecMake, EmptyPartsAddNothing ) {
	EXPECT_STREQ( "sub/f", zFileSpecMake( -1, "", -2, "", -2, "sub", -3, "f", -4, "", 0 ) );
	EXPECT_STREQ( "f", zFileSpecMake( -1, "", -3, "f", 0 ) );
}

// A file needs no folder after it, an extension needs a file before it, at most one file is
// allowed, and -7 is not a code.
TEST( zFileSpecMake, WrongOrderOrUnknownCodeGivesNull ) {
	EXPECT_EQ( nullptr, zFileSpecMake( -4, "txt", 0 ) );
	EXPECT_EQ( nullptr, zFileSpecMake( -3, "f", -2, "d", 0 ) );
	EXPECT_EQ( nullptr, zFileSpecMake( -3, "f", -3, "g", 0 ) );
	EXPECT_EQ( nullptr, zFileSpecMake( -2, "d", -1, "C", 0 ) );
	EXPECT_EQ( nullptr, zFileSpecMake( -2, "d", -4, "txt", 0 ) );
	EXPECT_EQ( nullptr, zFileSpecMake( -7, "x", 0 ) );
}

// Results come from a ring of 16 buffers. A returned pointer stays valid for the next 15 calls and
// is overwritten by the 16th.
TEST( zFileSpecMake, SixteenthNextCallReusesTheFirstBuffer ) {
	char* first = zFileSpecMake( -3, "first", 0 );
	std::vector<char*> later;
	for ( int i = 0; i < 15; i++ )
		later.push_back( zFileSpecMake( -3, "other", 0 ) );
	EXPECT_STREQ( "./first", first ) << "valid for the next 15 calls";
	char* seventeenth = zFileSpecMake( -3, "again", 0 );
	EXPECT_EQ( first, seventeenth );
	EXPECT_STREQ( "./again", first );
	for ( char* p : later )
		EXPECT_NE( first, p );
}

// 400 + 400 characters plus the extension are cut to the 255 characters a buffer holds.
TEST( zFileSpecMake, OverlongPartsAreCutWithinTheBuffer ) {
	std::string longName( 400, 'n' );
	char* made = zFileSpecMake( -2, longName.c_str(), -3, longName.c_str(), -4, "txt", 0 );
	ASSERT_NE( nullptr, made );
	EXPECT_EQ( 255u, strlen( made ) );
}

// The text after an in-place edit.
static std::string edited( void ( *fn )( char* ), const char* text ) {
	// The copy includes the terminator so the edit can write in place. c_str() then stops at the
	// new, earlier terminator.
	std::string copy( text, strlen( text ) + 1 );
	fn( &copy[0] );
	return copy.c_str();
}

// ".." only cancels a plain name before it, so leading "..", "/.." and "./.." stay. Percent signs
// without two following characters are kept.
TEST( PathHelpers, InPlaceEdits ) {
	struct Case {
		void ( *fn )( char* );
		const char* in;
		const char* out;
	} cases[] = {
	    { resolveDoubleDots, "a/b/../c", "a/c" },      { resolveDoubleDots, "a/b/../../c", "c" },
	    { resolveDoubleDots, "/a/../b", "/b" },        { resolveDoubleDots, "../x", "../x" },
	    { resolveDoubleDots, "/../x", "/../x" },       { resolveDoubleDots, "a/../../x", "../x" },
	    { resolveDoubleDots, "a/./../x", "a/./../x" }, { resolveDoubleDots, "a..b/../c", "c" },
	    { resolveDoubleDots, "a/b../c", "a/b../c" },   { stripTrailingSlashes, "/dir///", "/dir" },
	    { stripTrailingSlashes, "///", "/" },          { zFileSpecUnescapeHTTPURL, "a%20b", "a b" },
	    { zFileSpecUnescapeHTTPURL, "%41", "A" },      { zFileSpecUnescapeHTTPURL, "%4a%4A", "JJ" },
	    { zFileSpecUnescapeHTTPURL, "%z1!", "\x01!" }, { zFileSpecUnescapeHTTPURL, "50%", "50%" },
	    { zFileSpecUnescapeHTTPURL, "x%4", "x%4" },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.out, edited( c.fn, c.in ) ) << c.in;
}

TEST( PathHelpers, ConvertSlashes ) {
	char a[] = "a\\b/c";
	// The converted buffer is returned. A target of 0 means '/'.
	EXPECT_STREQ( "a:b:c", convertSlashes( a, ':' ) );
	char b[] = "a\\b/c";
	EXPECT_STREQ( "a/b/c", convertSlashes( b, 0 ) );
}

// The working folder is changed and then restored, because other tests use relative files. Failure
// is any nonzero result.
TEST( PathHelpers, ChdirReportsItsResult ) {
	char cwd[1024];
	ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
	EXPECT_NE( 0, zFileSpecChdir( "no/such/folder" ) );
	EXPECT_EQ( 0, zFileSpecChdir( ".." ) );
	EXPECT_EQ( 0, zFileSpecChdir( cwd ) );
}
