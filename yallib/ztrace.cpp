// ztrace: the trace log and the user folder.
// The trace path builds every text in its own buffers (the user-folder
// functions' static buffers are for the main thread), so tracing from any
// thread touches shared state only under traceMutex.
#include "ztrace.h"

#include "zfilespec.h"
#include "zhostglobals.h"
#include "zwildcard.h"

#include <assert.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

PMutex traceMutex __attribute__( ( init_priority( 101 ) ) );
FILE* traceFile = nullptr;
static int traceOpenTried = 0;             // the log is opened (or given up) once per run
static char traceBuffer[TRACE_BUFFERSIZE]; // formatting buffer, under traceMutex

static char userLocalAppFolder[512];
static char userLocalFilespec[256];

// ----------------------------------------------------------------------------
// User folder
// ----------------------------------------------------------------------------

static void userFolderInto( char* out, size_t outSize ) {
	const char* home = getenv( "HOME" );
	const char* plugin = curPlugin[0] ? curPlugin : startupPlugin;
	if ( options.getI( "ignoreUserLocal", 0 ) || !home || !home[0] || !plugin || !plugin[0] ) {
		snprintf( out, outSize, "." );
		return;
	}
	snprintf( out, outSize, "%.255s/.%s", home, plugin );
}

// The path of name in the user folder (created when missing) into out;
// returns 0 when mustExist finds the file neither there nor as the bare name.
static int userFilespecInto( const char* name, int mustExist, char* out, size_t outSize ) {
	char folder[512];
	userFolderInto( folder, sizeof( folder ) );
	if ( !zWildcardFileExists( folder ) ) mkdir( folder, 0777 );
	char joined[1024];
	snprintf( joined, sizeof( joined ), "%s/%s", folder, name ? name : "" );
	ZFileSpec normalised( joined, 1 );
	snprintf( out, outSize, "%s", normalised.path );
	if ( !mustExist || zWildcardFileExists( out ) ) return 1;
	if ( name && zWildcardFileExists( name ) ) {
		snprintf( out, outSize, "%s", name );
		return 1;
	}
	return 0;
}

char* getUserLocalAppFolder() {
	userFolderInto( userLocalAppFolder, sizeof( userLocalAppFolder ) );
	return userLocalAppFolder;
}

char* getUserLocalFilespec( const char* name, int mustExist ) {
	if ( !userFilespecInto( name, mustExist, userLocalFilespec, sizeof( userLocalFilespec ) ) )
		return nullptr;
	return userLocalFilespec;
}

// ----------------------------------------------------------------------------
// Trace log
// ----------------------------------------------------------------------------

// Writes the time prefix and the text to the log (when open) and to the
// standard output. The caller holds traceMutex.
static void traceWrite( const char* text ) {
	time_t now = time( nullptr );
	struct tm t;
	localtime_r( &now, &t );
	char stamp[64];
	snprintf( stamp, sizeof( stamp ), "%d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
	          t.tm_hour, t.tm_min, t.tm_sec );
	if ( traceFile ) {
		fprintf( traceFile, "[%s] %s", stamp, text );
		fflush( traceFile );
	}
	printf( "[%s] %s", stamp, text );
	fflush( stdout );
}

void trace( const char* fmt, ... ) {
	PMutexLock lock( traceMutex );
	if ( !traceFile && !traceOpenTried ) {
		traceOpenTried = 1;
		char path[256];
		userFilespecInto( "trace.txt", 0, path, sizeof( path ) );
		traceFile = fopen( path, "w" );
		if ( !traceFile ) printf( "failed to open trace.txt!\n" );
	}
	assert( fmt );
	va_list ap;
	va_start( ap, fmt );
	vsnprintf( traceBuffer, sizeof( traceBuffer ), fmt, ap );
	va_end( ap );
	traceWrite( traceBuffer );
}

void traceNoFormat( const char* text ) {
	PMutexLock lock( traceMutex );
	traceWrite( text ? text : "" );
}
