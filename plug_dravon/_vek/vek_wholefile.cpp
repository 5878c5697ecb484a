// vek_wholefile: a file written whole or not at all (see vek_wholefile.h).
#include "vek_wholefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path with its slash ("" for a bare name).
std::string folderOf( const std::string& path ) {
	size_t slash = path.rfind( '/' );
	return slash == std::string::npos ? std::string() : path.substr( 0, slash + 1 );
}

// Where the file at path is written: the path itself, or the file its
// links lead to. exists and mode tell about a file that is there. 0 with
// the reason when the path leads to nothing a file can be written to.
int wholeTarget( const std::string& path, std::string& target, int& exists, mode_t& mode,
                 std::string& reason ) {
	target = path;
	exists = 0;
	struct stat st;
	if ( lstat( path.c_str(), &st ) != 0 ) {
		if ( errno == ENOENT ) return 1; // a new file; its folder is tried by the temporary file
		reason = strerror( errno );
		return 0;
	}
	if ( S_ISLNK( st.st_mode ) ) {
		char* real = realpath( path.c_str(), nullptr );
		if ( !real ) {
			reason =
			    std::string( "it is a symbolic link that cannot be followed (" ) + strerror( errno ) + ")";
			return 0;
		}
		target = real;
		free( real );
		if ( stat( target.c_str(), &st ) != 0 ) {
			reason = strerror( errno );
			return 0;
		}
	}
	if ( S_ISDIR( st.st_mode ) ) {
		reason = "it is a folder";
		return 0;
	}
	if ( !S_ISREG( st.st_mode ) ) {
		reason = "it is not a regular file";
		return 0;
	}
	exists = 1;
	mode = st.st_mode & 07777;
	return 1;
}

// A new temporary file in folder, opened for writing (its name in tmpPath);
// null with errno when none can be made.
FILE* openTemporary( const std::string& folder, std::string& tmpPath ) {
	static unsigned serial = 0;
	for ( int attempt = 0; attempt < 16; attempt++ ) {
		tmpPath = folder + ".vek-whole-" + std::to_string( (long)getpid() ) + "-" +
		          std::to_string( serial++ ) + ".tmp";
		int fd = open( tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
		if ( fd < 0 ) {
			if ( errno == EEXIST ) continue;
			return nullptr;
		}
		FILE* f = fdopen( fd, "wb" );
		if ( !f ) {
			int e = errno;
			close( fd );
			unlink( tmpPath.c_str() );
			errno = e;
		}
		return f;
	}
	errno = EEXIST;
	return nullptr;
}

} // namespace

int writeFileWhole( const std::string& path, const std::function<int( FILE* )>& write, std::string& reason ) {
	reason.clear();
	std::string target;
	int exists = 0;
	mode_t mode = 0;
	if ( path.empty() ) {
		reason = "no file was named";
		return 0;
	}
	if ( !wholeTarget( path, target, exists, mode, reason ) ) return 0;
	std::string tmpPath;
	FILE* f = openTemporary( folderOf( target ), tmpPath );
	if ( !f ) {
		reason = std::string( "no new file can be made in its folder: " ) + strerror( errno );
		return 0;
	}
	int err = 0;
	if ( exists && fchmod( fileno( f ), mode ) != 0 ) err = errno;
	if ( !err ) {
		errno = 0;
		int made = write( f );
		if ( fflush( f ) != 0 || ferror( f ) )
			err = errno ? errno : EIO;
		else if ( !made )
			reason = "its content could not be made";
	}
	if ( !err && reason.empty() && fsync( fileno( f ) ) != 0 && errno != EINVAL && errno != ENOTSUP )
		err = errno;
	if ( fclose( f ) != 0 && !err && reason.empty() ) err = errno;
	if ( !err && reason.empty() && rename( tmpPath.c_str(), target.c_str() ) != 0 )
		reason = std::string( "it cannot be replaced: " ) + strerror( errno );
	if ( err ) reason = strerror( err );
	if ( reason.empty() ) return 1;
	unlink( tmpPath.c_str() );
	return 0;
}

int writeFileWhole( const std::string& path, const std::string& text, std::string& reason ) {
	return writeFileWhole(
	    path, [&text]( FILE* f ) { return fwrite( text.data(), 1, text.size(), f ) == text.size() ? 1 : 0; },
	    reason );
}
