// zfiles: files of the user read and written safely (see zfiles.h).
//
// Sections: reading | where a write goes | temporary files | whole writes.
#include "zfiles.h"

#include "ztrace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <vector>

WholeFileHooks wholeFileHooks = { nullptr };

// ============================================================================
// Reading
// ============================================================================

std::string notRegularFileKind( const struct stat& st ) {
	if ( S_ISREG( st.st_mode ) ) return "";
	if ( S_ISDIR( st.st_mode ) ) return "it is a folder, not a file";
	if ( S_ISFIFO( st.st_mode ) ) return "it is a FIFO (a named pipe), not a regular file";
	if ( S_ISCHR( st.st_mode ) || S_ISBLK( st.st_mode ) ) return "it is a device, not a regular file";
	if ( S_ISSOCK( st.st_mode ) ) return "it is a socket, not a regular file";
	return "it is not a regular file";
}

// Opening never waits (a FIFO without a writer, a device): what was opened
// is checked before a byte is read, and only a regular file is read.
FILE* openRegularFile( const char* path, std::string& reason ) {
	if ( !path ) {
		reason = strerror( ENOENT );
		return nullptr;
	}
	int fd = open( path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY );
	if ( fd < 0 ) {
		reason = strerror( errno );
		return nullptr;
	}
	struct stat st;
	if ( fstat( fd, &st ) != 0 )
		reason = strerror( errno );
	else
		reason = notRegularFileKind( st );
	int flags = reason.empty() ? fcntl( fd, F_GETFL ) : -1;
	if ( flags < 0 || fcntl( fd, F_SETFL, flags & ~O_NONBLOCK ) != 0 ) {
		if ( reason.empty() ) reason = strerror( errno );
		close( fd );
		return nullptr;
	}
	FILE* file = fdopen( fd, "rb" );
	if ( !file ) {
		reason = strerror( errno );
		close( fd );
	}
	return file;
}

// ============================================================================
// Where a write goes
// ============================================================================

// The folder part of a path with its separator ("" for a bare name).
static std::string folderOf( const std::string& path ) {
	size_t slash = path.rfind( '/' );
	return slash == std::string::npos ? std::string() : path.substr( 0, slash + 1 );
}

// The target of a symbolic link as the link holds it ("?" when unreadable).
static std::string linkText( const std::string& path ) {
	std::vector<char> buf( PATH_MAX + 1 );
	ssize_t n = readlink( path.c_str(), buf.data(), buf.size() - 1 );
	return n < 0 ? std::string( "?" ) : std::string( buf.data(), (size_t)n );
}

// Why the existing file target (described by st) may not be written by
// this process ("" when it may): as an editor refuses a read-only file.
static std::string notWritable( const std::string& target, const struct stat& st ) {
	if ( faccessat( AT_FDCWD, target.c_str(), W_OK, AT_EACCESS ) == 0 ) return "";
	int e = errno;
	std::string head = "'" + target + "' cannot be written: ";
	if ( e == EACCES || e == EPERM ) {
		if ( st.st_uid != geteuid() )
			return head + "it belongs to another user, who has not let you write it (" + strerror( e ) +
			       ").  Choose another name.";
		return head + "it is read-only (" + strerror( e ) +
		       ").  Make it writable first, or choose another name.";
	}
	return head + strerror( e ) + ".";
}

int wholeFileTarget( const std::string& path, WholeFileTarget& out, std::string& reason ) {
	out = WholeFileTarget();
	out.path = out.target = path;
	if ( path.empty() ) {
		reason = "No file name was given.";
		return 0;
	}
	struct stat st;
	if ( lstat( path.c_str(), &st ) != 0 ) return 1; // a new file
	if ( S_ISLNK( st.st_mode ) ) {
		char* real = realpath( path.c_str(), nullptr );
		if ( !real ) {
			int e = errno;
			if ( e == ENOENT )
				reason = "'" + path + "' is a symbolic link to '" + linkText( path ) +
				         "', which does not exist (or leads to nothing).";
			else if ( e == ELOOP )
				reason = "'" + path + "' is a symbolic link that leads round in a loop of links.";
			else
				reason = "The symbolic link '" + path + "' cannot be followed: " + strerror( e ) + ".";
			return 0;
		}
		out.target = real;
		free( real );
		if ( stat( out.target.c_str(), &st ) != 0 ) {
			reason = "'" + out.target + "' cannot be reached: " + strerror( errno ) + ".";
			return 0;
		}
	}
	std::string kind = notRegularFileKind( st );
	if ( !kind.empty() ) {
		reason = "'" + out.target + "' cannot be written: " + kind + ".";
		return 0;
	}
	reason = notWritable( out.target, st );
	if ( !reason.empty() ) return 0;
	out.exists = 1;
	out.otherNames = st.st_nlink > 1 ? (int)( st.st_nlink - 1 ) : 0;
	return 1;
}

// ============================================================================
// Temporary files
// ============================================================================

// The temporary files of a whole write are named ".vek-save-<pid>-<n>.tmp"
// (the writing process's id and a serial number, in decimal without
// leading zeros); those another program writes for it end in the extension
// of the file they become instead of ".tmp" (".eps", ".png": one to eight
// lower-case letters or digits). 1 and the pid when name is such a name.
static int temporaryPid( const char* name, long* pid ) {
	static const char prefix[] = ".vek-save-";
	if ( strncmp( name, prefix, sizeof( prefix ) - 1 ) ) return 0;
	const char* p = name + sizeof( prefix ) - 1;
	auto number = [&p]( long* out, int maxDigits ) {
		const char* start = p;
		long v = 0;
		while ( *p >= '0' && *p <= '9' && p - start < maxDigits )
			v = v * 10 + ( *p++ - '0' );
		if ( p == start || ( *start == '0' && p - start > 1 ) ) return 0;
		if ( out ) *out = v;
		return 1;
	};
	long id = 0;
	if ( !number( &id, 10 ) || *p++ != '-' || !number( nullptr, 10 ) || *p++ != '.' ) return 0;
	size_t extension = strspn( p, "abcdefghijklmnopqrstuvwxyz0123456789" );
	if ( extension < 1 || extension > 8 || p[extension] ) return 0;
	if ( id <= 1 || id > INT_MAX ) return 0;
	*pid = id;
	return 1;
}

// Removes from folder the temporary files that writers left when they were
// killed before their rename: those of the program's own name pattern whose
// process no longer exists. A file of a running process (this one
// included) stays, and so does anything that is not a regular file.
static void removeLeftoverTemporaries( const std::string& folder ) {
	DIR* dir = opendir( folder.empty() ? "." : folder.c_str() );
	if ( !dir ) return;
	while ( dirent* entry = readdir( dir ) ) {
		long pid = 0;
		if ( !temporaryPid( entry->d_name, &pid ) || pid == (long)getpid() ) continue;
		if ( kill( (pid_t)pid, 0 ) == 0 || errno != ESRCH ) continue;
		std::string path = folder + entry->d_name;
		struct stat st;
		if ( lstat( path.c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) ) continue;
		if ( unlink( path.c_str() ) == 0 )
			trace( "Removed %s, left by a save of process %ld, which has ended.\n", path.c_str(), pid );
	}
	closedir( dir );
}

static std::atomic<unsigned> temporarySerial( 0 );

// The name of temporary file n of this process in folder.
static std::string temporaryName( const std::string& folder, unsigned n, const char* extension ) {
	return folder + ".vek-save-" + std::to_string( (long)getpid() ) + "-" + std::to_string( n ) + extension;
}

// A new file at path (never one that is there) with the permissions, owner
// and group of where's target when it exists (the owner and group as far as
// this process may give them); -1 with errno when it cannot be made.
static int openTemporaryAt( const std::string& path, const WholeFileTarget& where ) {
	int fd = open( path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
	if ( fd < 0 ) return -1;
	struct stat st, made;
	if ( where.exists && stat( where.target.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) ) {
		if ( fstat( fd, &made ) == 0 && ( made.st_uid != st.st_uid || made.st_gid != st.st_gid ) &&
		     fchown( fd, st.st_uid, st.st_gid ) != 0 ) {
			// Only a privileged process gives a file away; the group, where
			// this user is in it, at least.
			if ( fchown( fd, (uid_t)-1, st.st_gid ) != 0 )
				trace( "The new %s keeps its own group: %s\n", path.c_str(), strerror( errno ) );
		}
		// A file system without modes (as some removable ones) keeps its own.
		if ( fchmod( fd, st.st_mode & 07777 ) != 0 )
			trace( "The new %s keeps its own mode: %s\n", path.c_str(), strerror( errno ) );
	}
	return fd;
}

// A new temporary file beside target (its name in tmpPath); -1 with errno
// when none can be made.
static int openTemporary( const WholeFileTarget& where, std::string& tmpPath ) {
	std::string folder = folderOf( where.target );
	for ( int attempt = 0; attempt < 16; attempt++ ) {
		tmpPath = temporaryName( folder, temporarySerial++, ".tmp" );
		int fd = openTemporaryAt( tmpPath, where );
		if ( fd >= 0 || errno != EEXIST ) return fd;
	}
	errno = EEXIST;
	return -1;
}

// Why no new file can be made in folder, from err.
static std::string noNewFile( const std::string& folder, int err ) {
	return "No new file can be made in the folder '" + ( folder.empty() ? "." : folder ) +
	       "': " + strerror( err ) + ".";
}

// ============================================================================
// Whole writes
// ============================================================================

static void step( const char* what, long long written ) {
	if ( wholeFileHooks.step ) wholeFileHooks.step( what, written );
}

// The stream's writer: every byte into the temporary file, the first
// failure's errno kept (later writes then fail at once).
static ssize_t streamWrite( void* cookie, const char* buf, size_t n ) {
	WholeFile* f = static_cast<WholeFile*>( cookie );
	size_t done = 0;
	while ( !f->error && done < n ) {
		ssize_t w = write( f->fd, buf + done, n - done );
		if ( w < 0 && errno == EINTR ) continue;
		if ( w <= 0 ) {
			f->error = w < 0 ? errno : EIO;
			break;
		}
		done += (size_t)w;
		f->written += w;
		step( "write", f->written );
	}
	return (ssize_t)done;
}

static int streamSeek( void* cookie, off64_t* at, int whence ) {
	WholeFile* f = static_cast<WholeFile*>( cookie );
	off_t to = lseek( f->fd, (off_t)*at, whence );
	if ( to < 0 ) return -1;
	*at = to;
	return 0;
}

static int streamClose( void* ) {
	return 0; // the file descriptor is the WholeFile's, closed after its sync
}

std::string wholeFileNotWritten( const WholeFileTarget& where, const std::string& cause ) {
	std::string text = "'" + where.target + "' could not be written: " + cause + ".";
	if ( where.exists ) text += "  The file there is as it was.";
	return text;
}

// Why writing into the temporary file failed, from err.
static std::string writeFailure( const WholeFile& f, int err ) {
	return wholeFileNotWritten( f.where, strerror( err ) );
}

int wholeFileBegin( WholeFile& f, const std::string& path, std::string& reason ) {
	f = WholeFile();
	if ( !wholeFileTarget( path, f.where, reason ) ) return 0;
	std::string folder = folderOf( f.where.target );
	removeLeftoverTemporaries( folder );
	f.fd = openTemporary( f.where, f.tmpPath );
	if ( f.fd < 0 ) {
		reason = noNewFile( folder, errno );
		return 0;
	}
	cookie_io_functions_t io = { nullptr, streamWrite, streamSeek, streamClose };
	f.stream = fopencookie( &f, "wb", io );
	if ( !f.stream ) {
		reason = std::string( "No file can be written: " ) + strerror( errno ) + ".";
		wholeFileAbandon( f );
		return 0;
	}
	setvbuf( f.stream, nullptr, _IOFBF, 1 << 16 );
	return 1;
}

void wholeFileAbandon( WholeFile& f ) {
	if ( f.stream ) fclose( f.stream );
	f.stream = nullptr;
	if ( f.fd >= 0 ) close( f.fd );
	f.fd = -1;
	if ( !f.tmpPath.empty() ) unlink( f.tmpPath.c_str() );
	f.tmpPath.clear();
}

// The error of syncing fd to its device, 0 when it was synced or the file
// system syncs nothing (a pipe, some special files).
static int syncFailure( int fd ) {
	return fsync( fd ) != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
}

int wholeFileCommit( WholeFile& f, std::string& reason ) {
	int err = 0;
	if ( fflush( f.stream ) != 0 || ferror( f.stream ) ) err = f.error ? f.error : EIO;
	fclose( f.stream );
	f.stream = nullptr;
	if ( !err ) err = syncFailure( f.fd );
	if ( !err ) step( "synced", f.written );
	if ( close( f.fd ) != 0 && !err ) err = errno;
	f.fd = -1;
	if ( err ) {
		reason = writeFailure( f, err );
		wholeFileAbandon( f );
		return 0;
	}
	step( "closed", f.written );
	if ( !wholeFilePlace( f.tmpPath, f.where, reason ) ) {
		wholeFileAbandon( f );
		return 0;
	}
	f.tmpPath.clear();
	step( "renamed", f.written );
	return 1;
}

int writeFileWhole( const std::string& path, const std::function<int( FILE* )>& write, std::string& reason ) {
	reason.clear();
	WholeFile f;
	if ( !wholeFileBegin( f, path, reason ) ) return 0;
	if ( !write( f.stream ) && !f.error ) {
		reason = "The content of '" + f.where.target + "' could not be made.";
		if ( f.where.exists ) reason += "  The file there is as it was.";
		wholeFileAbandon( f );
		return 0;
	}
	return wholeFileCommit( f, reason );
}

int writeFileWhole( const std::string& path, const std::string& text, std::string& reason ) {
	return writeFileWhole(
	    path, [&text]( FILE* f ) { return fwrite( text.data(), 1, text.size(), f ) == text.size() ? 1 : 0; },
	    reason );
}

int appendFileWhole( const std::string& path, const std::string& text, std::string& reason ) {
	std::string old;
	if ( FILE* f = openRegularFile( path.c_str(), reason ) ) {
		char buf[4096];
		size_t n;
		while ( ( n = fread( buf, 1, sizeof buf, f ) ) > 0 )
			old.append( buf, n );
		int bad = ferror( f );
		fclose( f );
		if ( bad ) {
			reason = "'" + path + "' could not be read: " + strerror( EIO ) + ".";
			return 0;
		}
	} else {
		struct stat st;
		if ( lstat( path.c_str(), &st ) == 0 || errno != ENOENT ) {
			reason = "'" + path + "' cannot be read: " + reason + ".";
			return 0;
		}
	}
	return writeFileWhole( path, old + text, reason );
}

// ============================================================================
// Whole writes by another program
// ============================================================================

int wholeFileTemporaries( const std::vector<WholeFileTarget>& targets,
                          const std::vector<std::string>& extensions, std::vector<std::string>& tmpPaths,
                          std::string& reason ) {
	tmpPaths.clear();
	if ( targets.empty() || targets.size() != extensions.size() ) {
		reason = "No file name was given.";
		return 0;
	}
	std::string folder = folderOf( targets[0].target );
	removeLeftoverTemporaries( folder );
	int err = EEXIST;
	for ( int attempt = 0; attempt < 16 && err == EEXIST; attempt++ ) {
		unsigned n = temporarySerial++;
		std::vector<std::string> made;
		for ( size_t i = 0; i < targets.size(); i++ ) {
			std::string path = temporaryName( folder, n, extensions[i].c_str() );
			int fd = openTemporaryAt( path, targets[i] );
			if ( fd < 0 ) {
				err = errno;
				break;
			}
			close( fd );
			made.push_back( path );
		}
		if ( made.size() == targets.size() ) {
			tmpPaths = made;
			return 1;
		}
		for ( const std::string& path : made )
			unlink( path.c_str() );
	}
	reason = noNewFile( folder, err );
	return 0;
}

int wholeFileSync( const std::string& tmpPath, const WholeFileTarget& where, std::string& reason ) {
	int fd = open( tmpPath.c_str(), O_RDONLY | O_CLOEXEC );
	int err = fd < 0 ? errno : 0;
	if ( !err ) err = syncFailure( fd );
	if ( fd >= 0 ) close( fd );
	if ( !err ) return 1;
	reason = wholeFileNotWritten( where, strerror( err ) );
	return 0;
}

int wholeFilePlace( const std::string& tmpPath, const WholeFileTarget& where, std::string& reason ) {
	if ( rename( tmpPath.c_str(), where.target.c_str() ) == 0 ) return 1;
	reason = "'" + where.target + "' cannot be replaced: " + strerror( errno ) + ".";
	return 0;
}
