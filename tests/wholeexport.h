// An export under a file-size limit (the limit's signal ignored, so a write
// past it fails with EFBIG as on a full disk): it is written whole or
// refused with a box naming the cause. checkWholeOrRefused runs the export
// three times, each into a folder of its own under root:
//   1. "ref": without a limit, which gives every file it writes and its
//      content; the limit is then half of the file cut (the one named, by
//      default the largest);
//   2. "empty": under the limit into an empty folder: every file left is
//      one of the first run's, whole, the file cut is not there, no
//      temporary file is left, and a box says "File too large";
//   3. "older": under the limit over older files of every one of those
//      names: each file is its older content byte for byte or the first
//      run's whole, the file cut keeps its older content, no other file
//      and no temporary file, and a box says "File too large".
// In both runs under the limit the box names the file cut (for a figure,
// its EPS or the PNG beside it: the first of the two that the limit
// refuses), and the figures of the export (each an EPS and the PNG of its
// name) go together: all there or none, all older or all new.
// The limited runs are children of the test (childprocess.h), so the test
// must have no other thread then.
#ifndef WHOLEEXPORT_H
#define WHOLEEXPORT_H

#include "childprocess.h"
#include "testfiles.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// Every file under folder by its path from folder ("a/b.txt"), with its
// content; folders are walked, not listed.
inline void wholeExportFiles( const std::string& folder, const std::string& prefix,
                              std::map<std::string, std::string>& out ) {
	DIR* d = opendir( folder.c_str() );
	if ( !d ) return;
	while ( dirent* e = readdir( d ) ) {
		std::string name = e->d_name;
		if ( name == "." || name == ".." ) continue;
		std::string path = folder + "/" + name;
		struct stat st;
		if ( lstat( path.c_str(), &st ) != 0 ) continue;
		if ( S_ISDIR( st.st_mode ) )
			wholeExportFiles( path, prefix + name + "/", out );
		else
			out[prefix + name] = testReadFile( path.c_str() );
	}
	closedir( d );
}
inline std::map<std::string, std::string> wholeExportFiles( const std::string& folder ) {
	std::map<std::string, std::string> out;
	wholeExportFiles( folder, "", out );
	return out;
}

// The older content of the file of that name.
inline std::string wholeExportOlder( const std::string& name ) {
	return "the older file " + name + ", kept byte for byte\n";
}

// Runs the export under a file-size limit of limit bytes in a child: what
// run said (the boxes it showed), or "child: ..." when the child failed.
inline std::string wholeExportUnderLimit( long limit, const std::function<std::string()>& run ) {
	if ( !childThreadsSafe() ) return "child: the test has other threads, no child can be forked";
	ChildOutcome out = runInChild( [&]() -> std::string {
		signal( SIGXFSZ, SIG_IGN );
		struct rlimit r = { (rlim_t)limit, (rlim_t)limit };
		if ( setrlimit( RLIMIT_FSIZE, &r ) != 0 ) return "child: no size limit";
		return run();
	} );
	if ( out.exitStatus != 0 )
		return "child: ended with status " + std::to_string( out.exitStatus ) + ", signal " +
		       std::to_string( out.signal );
	return out.said;
}

// run(folder) exports into folder and returns the text of the boxes it
// showed (their titles and texts); a text holding "FAULT: " names a fault
// that run saw itself (a figure drawn from a file not written).
inline void checkWholeOrRefused( const std::string& root,
                                 const std::function<std::string( const std::string& folder )>& run,
                                 const std::string& cut = "" ) {
#if defined( __SANITIZE_THREAD__ )
	// The thread checker keeps a thread of its own from the first thread a
	// case starts, so a later case cannot fork a child safely; the writes
	// under a limit start no thread and are checked in the other builds.
	GTEST_SKIP() << "a child is forked: not beside the thread checker's own thread";
#endif
	ASSERT_TRUE( childThreadsSafe() ) << "the test has other threads: no child can be forked";
	std::string ref = root + "/ref", empty = root + "/empty", older = root + "/older";
	for ( const std::string& f : { root, ref, empty, older } )
		ASSERT_EQ( 0, mkdir( f.c_str(), 0755 ) ) << f;

	// 1. Without a limit.
	std::string said = run( ref );
	std::map<std::string, std::string> whole = wholeExportFiles( ref );
	ASSERT_FALSE( whole.empty() ) << "the export wrote nothing; it said: " << said;
	std::string largest = cut;
	for ( const auto& f : whole )
		if ( cut.empty() && ( largest.empty() || f.second.size() > whole[largest].size() ) )
			largest = f.first;
	ASSERT_TRUE( whole.count( largest ) ) << largest << " was not written";
	long limit = (long)whole[largest].size() / 2;
	ASSERT_GT( limit, 0 ) << largest << " is too small to be cut";
	// The names a box may give for the file cut, and the figures written.
	std::vector<std::string> cutNames{ largest };
	std::vector<std::string> figures; // the stems of the EPS files with a PNG beside them
	for ( const auto& f : whole ) {
		std::string stem = f.first.substr( 0, f.first.size() - 4 );
		if ( f.first.size() > 4 && f.first.compare( f.first.size() - 4, 4, ".eps" ) == 0 &&
		     whole.count( stem + ".png" ) )
			figures.push_back( stem );
	}
	for ( const std::string& stem : figures )
		if ( largest == stem + ".eps" || largest == stem + ".png" )
			cutNames = { stem + ".eps", stem + ".png" };
	auto namesTheCut = [&]( const std::string& folder, const std::string& said ) {
		for ( const std::string& n : cutNames )
			if ( said.find( folder + "/" + n ) != std::string::npos ) return true;
		return false;
	};

	// 2. Into an empty folder.
	said = wholeExportUnderLimit( limit, [&] { return run( empty ); } );
	EXPECT_NE( std::string::npos, said.find( "File too large" ) ) << "into an empty folder: " << said;
	EXPECT_EQ( std::string::npos, said.find( "FAULT: " ) ) << "into an empty folder: " << said;
	for ( const auto& f : wholeExportFiles( empty ) ) {
		SCOPED_TRACE( "into an empty folder: " + f.first );
		ASSERT_TRUE( whole.count( f.first ) ) << "a file the export does not write (a temporary file?)";
		EXPECT_EQ( whole[f.first], f.second ) << "a partial file";
	}
	EXPECT_FALSE( wholeExportFiles( empty ).count( largest ) );
	EXPECT_TRUE( namesTheCut( empty, said ) )
	    << "into an empty folder, the box names " << largest << ": " << said;
	std::map<std::string, std::string> left = wholeExportFiles( empty );
	std::string there;
	for ( const std::string& stem : figures )
		for ( const char* ext : { ".eps", ".png" } )
			there += left.count( stem + ext ) ? "+" : "-";
	EXPECT_TRUE( there.find( '+' ) == std::string::npos || there.find( '-' ) == std::string::npos )
	    << "into an empty folder, some of the figures' files without the others: " << there;

	// 3. Over older files.
	for ( const auto& f : whole ) {
		std::string path = older + "/" + f.first;
		size_t slash = f.first.find( '/' );
		if ( slash != std::string::npos ) mkdir( ( older + "/" + f.first.substr( 0, slash ) ).c_str(), 0755 );
		ASSERT_TRUE( testWriteFile( path.c_str(), wholeExportOlder( f.first ) ) ) << path;
	}
	said = wholeExportUnderLimit( limit, [&] { return run( older ); } );
	EXPECT_NE( std::string::npos, said.find( "File too large" ) ) << "over older files: " << said;
	EXPECT_EQ( std::string::npos, said.find( "FAULT: " ) ) << "over older files: " << said;
	std::map<std::string, std::string> after = wholeExportFiles( older );
	EXPECT_EQ( whole.size(), after.size() ) << "a file was removed or left beside them";
	for ( const auto& f : after ) {
		SCOPED_TRACE( "over older files: " + f.first );
		ASSERT_TRUE( whole.count( f.first ) ) << "a file the export does not write (a temporary file?)";
		if ( f.second != wholeExportOlder( f.first ) ) {
			EXPECT_EQ( whole[f.first], f.second ) << "a partial file";
		}
	}
	EXPECT_EQ( wholeExportOlder( largest ), after[largest] );
	EXPECT_TRUE( namesTheCut( older, said ) )
	    << "over older files, the box names " << largest << ": " << said;
	std::string kept;
	for ( const std::string& stem : figures )
		for ( const char* ext : { ".eps", ".png" } )
			kept += after[stem + ext] == wholeExportOlder( stem + ext ) ? "o" : "n";
	EXPECT_TRUE( kept.find( 'o' ) == std::string::npos || kept.find( 'n' ) == std::string::npos )
	    << "over older files, the figures' files partly older, partly new: " << kept;
}

#endif
