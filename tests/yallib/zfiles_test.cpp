// A file written whole or not at all: a new file and a replaced one (its
// permission bits kept, a link followed and kept), the targets refused with
// the cause named (a folder, a FIFO, a missing folder, a link to nothing, a
// writer that fails), a write cut short by a file-size limit, and another
// user's file that this user may not write, wherever it lies.
// After every write no temporary file is left beside the target. The base
// library's own writers of the user's files go through it: under a limit
// they keep the older file and leave nothing in an empty folder.
#include "zfiles.h"

#include "childprocess.h"
#include "kineticbase_trace.h"
#include "zconfig.h"
#include "zglmatlight.h"
#include "zmat.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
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

void writeFile( const std::string& path, const std::string& text ) {
	std::ofstream( path ) << text;
}

mode_t modeOf( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0 ? st.st_mode & 07777 : (mode_t)-1;
}

// The names in folder that a write left behind (its temporary files).
std::vector<std::string> temporaries( const std::string& folder ) {
	std::vector<std::string> out;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			if ( strncmp( e->d_name, ".vek-save-", 10 ) == 0 ) out.push_back( e->d_name );
		closedir( d );
	}
	return out;
}

// A new folder below base (mode 0755), removed with the record.
struct Folder {
	std::string path;
	explicit Folder( const std::string& base = "." ) {
		std::string tmpl = base + "/wholeXXXXXX";
		std::vector<char> buf( tmpl.begin(), tmpl.end() );
		buf.push_back( 0 );
		if ( mkdtemp( buf.data() ) ) path = buf.data();
		chmod( path.c_str(), 0755 );
	}
	~Folder() {
		if ( !path.empty() ) system( ( "rm -rf '" + path + "'" ).c_str() );
	}
};

// Every name in folder but "." and "..".
std::vector<std::string> entries( const std::string& folder ) {
	std::vector<std::string> out;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			if ( strcmp( e->d_name, "." ) && strcmp( e->d_name, ".." ) ) out.push_back( e->d_name );
		closedir( d );
	}
	return out;
}

mode_t currentUmask() {
	mode_t m = umask( 022 );
	umask( m );
	return m;
}

} // namespace

TEST( WholeFile, WritesANewFileOrReplacesOneWholeKeepingItsModeAndItsLinks ) {
	Folder f;
	ASSERT_FALSE( f.path.empty() );
	std::string reason;

	// A new file: the whole text, the permissions of a new file.
	std::string fresh = f.path + "/new.out";
	ASSERT_EQ( 1, writeFileWhole( fresh, std::string( "one\ntwo\n" ), reason ) ) << reason;
	EXPECT_EQ( "one\ntwo\n", readAll( fresh ) );
	EXPECT_EQ( 0666 & ~currentUmask(), modeOf( fresh ) );
	EXPECT_EQ( "", reason );

	// A file that is there: replaced whole, its permission bits kept.
	std::string old = f.path + "/old.out";
	writeFile( old, std::string( 5000, 'x' ) );
	ASSERT_EQ( 0, chmod( old.c_str(), 0640 ) );
	ASSERT_EQ( 1, writeFileWhole( old, std::string( "short\n" ), reason ) ) << reason;
	EXPECT_EQ( "short\n", readAll( old ) );
	EXPECT_EQ( 0640u, modeOf( old ) );

	// A link: the file it leads to is written, the link stays a link.
	std::string link = f.path + "/link.out";
	ASSERT_EQ( 0, symlink( "old.out", link.c_str() ) );
	ASSERT_EQ( 1, writeFileWhole( link, std::string( "through\n" ), reason ) ) << reason;
	EXPECT_EQ( "through\n", readAll( old ) );
	struct stat st;
	ASSERT_EQ( 0, lstat( link.c_str(), &st ) );
	EXPECT_TRUE( S_ISLNK( st.st_mode ) );

	// The content made by a writer into the stream.
	ASSERT_EQ( 1, writeFileWhole(
	                  fresh, []( FILE* out ) { return fprintf( out, "%d %s\n", 42, "made" ) > 0 ? 1 : 0; },
	                  reason ) )
	    << reason;
	EXPECT_EQ( "42 made\n", readAll( fresh ) );
	EXPECT_TRUE( temporaries( f.path ).empty() );
}

TEST( WholeFile, ATargetThatCannotTakeTheTextKeepsWhatItHeldAndTheReasonNamesTheCause ) {
	Folder f;
	ASSERT_FALSE( f.path.empty() );
	std::string report = f.path + "/report.out", folder = f.path + "/folder.out", fifo = f.path + "/pipe.out",
	            dangling = f.path + "/dangling.out";
	writeFile( report, "the report as it was\n" );
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	writeFile( folder + "/inside", "kept\n" );
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0644 ) );
	ASSERT_EQ( 0, symlink( "nowhere/at/all", dangling.c_str() ) );
	struct Case {
		std::string path;
		bool failingWriter;
		std::string reason;
	} cases[] = {
	    { folder, false, "'" + folder + "' cannot be written: it is a folder, not a file." },
	    { fifo, false, "'" + fifo + "' cannot be written: it is a FIFO (a named pipe), not a regular file." },
	    { f.path + "/missing/report.out", false,
	      "No new file can be made in the folder '" + f.path + "/missing/': No such file or directory." },
	    { dangling, false,
	      "'" + dangling +
	          "' is a symbolic link to 'nowhere/at/all', which does not exist (or leads to nothing)." },
	    { report, true, "The content of '" + report + "' could not be made.  The file there is as it was." },
	    { "", false, "No file name was given." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.path );
		std::string reason;
		int ok = c.failingWriter ? writeFileWhole(
		                               c.path,
		                               []( FILE* out ) {
			                               fputs( "half a rep", out );
			                               return 0;
		                               },
		                               reason )
		                         : writeFileWhole( c.path, std::string( "new text\n" ), reason );
		EXPECT_EQ( 0, ok );
		EXPECT_EQ( c.reason, reason );
	}
	EXPECT_EQ( "the report as it was\n", readAll( report ) );
	EXPECT_EQ( "kept\n", readAll( folder + "/inside" ) );
	struct stat st;
	ASSERT_EQ( 0, lstat( fifo.c_str(), &st ) );
	EXPECT_TRUE( S_ISFIFO( st.st_mode ) );
	EXPECT_TRUE( temporaries( f.path ).empty() );
}

// A file-size limit cuts a write short as a full disk does (the limit's
// signal ignored, the write fails with EFBIG): the target keeps its former
// content whole, the cause is named, and a text within the limit is still
// written.
TEST( WholeFile, AWriteCutShortByAFileSizeLimitLeavesTheFormerFileWhole ) {
	Folder f;
	ASSERT_FALSE( f.path.empty() );
	std::string report = f.path + "/report.out";
	writeFile( report, "the report of an earlier run\n" );
	std::string err;
	int status = runInChild(
	    [&report] {
		    signal( SIGXFSZ, SIG_IGN );
		    struct rlimit limit = { 1024, 1024 };
		    if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return 10;
		    std::string reason;
		    if ( writeFileWhole( report, std::string( 4096, 'r' ), reason ) ) return 11;
		    if ( reason !=
		         "'" + report + "' could not be written: File too large.  The file there is as it was." ) {
			    fprintf( stderr, "%s\n", reason.c_str() );
			    return 12;
		    }
		    if ( !writeFileWhole( report + ".small", std::string( 1000, 's' ), reason ) ) return 13;
		    return 0;
	    },
	    err );
	EXPECT_EQ( 0, status ) << err;
	EXPECT_EQ( "the report of an earlier run\n", readAll( report ) );
	EXPECT_EQ( std::string( 1000, 's' ), readAll( report + ".small" ) );
	EXPECT_TRUE( temporaries( f.path ).empty() );
}

// A stale file of another user that this user cannot write is refused with
// the reason and stays as it was, whether or not its folder would let the
// user replace it (a folder open to all, one with the sticky bit as /tmp,
// one the user cannot write). The writer is an unprivileged user (a child that drops
// root's rights).
TEST( WholeFile, AnotherUsersFileThatTheUserMayNotWriteIsRefusedAndKept ) {
	if ( geteuid() != 0 )
		GTEST_SKIP() << "needs root, to leave a file of another user and then write as an unprivileged one";
	struct passwd* pw = getpwnam( "nobody" );
	uid_t uid = pw ? pw->pw_uid : 65534;
	gid_t gid = pw ? pw->pw_gid : 65534;
	Folder base( "/tmp" );
	ASSERT_FALSE( base.path.empty() );
	struct Case {
		const char* name;
		mode_t mode;
	} cases[] = {
	    { "open", 0777 },
	    { "sticky", 01777 },
	    { "closed", 0755 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		std::string folder = base.path + "/" + c.name, report = folder + "/report.out";
		ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
		ASSERT_EQ( 0, chmod( folder.c_str(), c.mode ) );
		writeFile( report, "root's stale report\n" );
		ASSERT_EQ( 0, chmod( report.c_str(), 0644 ) );
		std::string err;
		int status = runInChild(
		    [&] {
			    if ( !dropToUser( uid, gid ) ) return 20;
			    if ( access( report.c_str(), W_OK ) == 0 ) return 21; // the stale file must not be writable
			    std::string reason;
			    int ok = writeFileWhole( report, std::string( "nobody's report\n" ), reason );
			    fputs( reason.c_str(), stderr );
			    return ok;
		    },
		    err );
		EXPECT_EQ( 0, status );
		EXPECT_EQ( "'" + report +
		               "' cannot be written: it belongs to another user, who has not let you write it "
		               "(Permission denied).  Choose another name.",
		           err );
		EXPECT_EQ( "root's stale report\n", readAll( report ) );
		EXPECT_TRUE( temporaries( folder ).empty() );
	}
}

// ============================================================================
// The base library's writers
// ============================================================================

namespace {

// A writer of a file the user keeps: it writes the file at path, 1, or 0
// with the reason.
struct LibraryWriter {
	const char* name;
	std::function<int( const std::string& path, std::string& reason )> write;
};

// Each writer with something of its own to write (a few hundred bytes).
std::vector<LibraryWriter> libraryWriters() {
	static ZHashTable config( 16 );
	config.putS( "WholeFile_first", "a value" );
	config.putS( "WholeFile_second", "12.5" );
	config.putS( "WholeFile_third", "/some/folder/*.txt" );
	static int count = 12;
	static double rate = 3.25e4;
	static float share = 0.5f;
	zVarsAdd( "WholeFile_count", &count, 0, 100 );
	zVarsAdd( "WholeFile_rate", &rate );
	zVarsAdd( "WholeFile_share", &share );
	static ZMat matrix( 4, 4, zmatF64 );
	for ( int r = 0; r < 4; r++ )
		for ( int c = 0; c < 4; c++ )
			matrix.putD( r, c, r * 10.0 + c + 0.125 );
	static KineticTrace trace( 2, 0 );
	if ( trace.cols == 0 ) {
		for ( int i = 0; i < 8; i++ ) {
			double v[2] = { (double)i, 2.0 * i }, d[2] = { 1, 2 };
			trace.add( 0.5 * i, v, d );
		}
	}
	static ZGLLight light;
	light.diffuse[0] = 0.75f;
	zglLightDeclare( "WholeFile_key", &light );
	static ZGLMaterial material;
	material.shininess = 32.f;
	zglMaterialDeclare( "WholeFile_shiny", &material );
	return {
	    { "zConfigSaveFile",
	      []( const std::string& p, std::string& r ) { return zConfigSaveFile( p.c_str(), config, r ); } },
	    { "zVarsSave, plain",
	      []( const std::string& p, std::string& r ) { return zVarsSave( p.c_str(), 0, r ); } },
	    { "zVarsSave, declarations",
	      []( const std::string& p, std::string& r ) { return zVarsSave( p.c_str(), 1, r ); } },
	    { "ZMat::saveBin",
	      []( const std::string& p, std::string& r ) { return matrix.saveBin( p.c_str(), r ); } },
	    { "ZMat::saveCSV",
	      []( const std::string& p, std::string& r ) { return matrix.saveCSV( p.c_str(), r ); } },
	    { "KineticTrace::saveText",
	      []( const std::string& p, std::string& r ) { return trace.saveText( p.c_str(), -1, 0.0, r ); } },
	    { "zglLightSaveAll",
	      []( const std::string& p, std::string& r ) { return zglLightSaveAll( p.c_str(), r ); } },
	    { "zglMaterialSaveAll",
	      []( const std::string& p, std::string& r ) { return zglMaterialSaveAll( p.c_str(), r ); } },
	};
}

} // namespace

// Each writer under a file-size limit of half of what it writes: over an
// older file it fails with the cause named and the older file stays byte
// for byte; into an empty folder it fails and leaves the folder empty.
TEST( WholeFile, TheLibrarysWritersUnderAFileSizeLimitKeepTheOlderFileAndLeaveNothingNew ) {
	ASSERT_TRUE( childThreadsSafe() );
	const std::string olderText = "the older file, which the user keeps\n";
	for ( const LibraryWriter& w : libraryWriters() ) {
		SCOPED_TRACE( w.name );
		Folder f, empty;
		ASSERT_FALSE( f.path.empty() );
		ASSERT_FALSE( empty.path.empty() );
		std::string whole = f.path + "/whole.out", reason;
		ASSERT_EQ( 1, w.write( whole, reason ) ) << reason;
		std::string written = readAll( whole );
		ASSERT_GE( written.size(), 64u ) << "a limit of half of it cuts the file";
		std::string older = f.path + "/older.out", fresh = empty.path + "/new.out";
		writeFile( older, olderText );

		rlim_t half = (rlim_t)( written.size() / 2 );
		ChildOutcome out = runInChild( [&]() -> std::string {
			signal( SIGXFSZ, SIG_IGN );
			struct rlimit limit = { half, half };
			if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return "no limit";
			std::string said, r;
			said += std::to_string( w.write( older, r ) ) + " " + r + "\n";
			said += std::to_string( w.write( fresh, r ) ) + " " + r + "\n";
			return said;
		} );
		EXPECT_EQ( 0, out.exitStatus );
		EXPECT_EQ( "0 '" + older + "' could not be written: File too large.  The file there is as it was.\n" +
		               "0 '" + fresh + "' could not be written: File too large.\n",
		           out.said );
		EXPECT_EQ( olderText, readAll( older ) );
		EXPECT_EQ( std::vector<std::string>( { "older.out", "whole.out" } ), [&] {
			std::vector<std::string> names = entries( f.path );
			std::sort( names.begin(), names.end() );
			return names;
		}() );
		EXPECT_TRUE( entries( empty.path ).empty() );
	}
}
