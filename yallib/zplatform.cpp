// zplatform: assertion report, clipboard, processor count, empty process and
// profiler operations. See zplatform.h.
#include "zplatform.h"

#include <assert.h>
#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

// ---------------------------------------------------------------- assertion report

static void writeReportTo( FILE* f, const char* head, char** symbols, int frames ) {
	fputs( head, f );
	fputs( "stack trace:\n", f );
	if ( symbols && frames > 0 ) {
		for ( int i = 0; i < frames; i++ )
			fprintf( f, "%s\n", symbols[i] );
	} else {
		fputs( "  \n", f );
	}
}

void zplatformWriteAssertReport( const char* expression, const char* file, unsigned line,
                                 const char* function ) {
	char head[256];
	snprintf( head, sizeof( head ), "assert failed: '%s' at %s:%d func='%s'\n",
	          expression ? expression : "(null)", file ? file : "(null)", (int)line,
	          function ? function : "(null)" );

	// Skip our own frames: this function and the handler that called it.
	void* stack[130];
	int got = backtrace( stack, 130 );
	const int skip = 2;
	int frames = got > skip ? got - skip : 0;
	if ( frames > 128 ) frames = 128;
	char** symbols = frames > 0 ? backtrace_symbols( stack + skip, frames ) : nullptr;

	FILE* f = fopen( "assert.txt", "w" );
	if ( f ) {
		writeReportTo( f, head, symbols, frames );
		fclose( f );
	}
	writeReportTo( stderr, head, symbols, frames );
	fflush( stderr );
	free( symbols );
}

extern "C" void __assert_fail( const char* expression, const char* file, unsigned int line,
                               const char* function ) noexcept {
	zplatformWriteAssertReport( expression, file, line, function );
	fflush( nullptr );
#ifdef VEK_ASSERT_ABORTS
	// Fuzz builds: the fuzzer must see the failed assertion as a crash.
	abort();
#else
	// Other threads keep running until the process ends; static destructors
	// are not run, so none of them can trip over state left half-changed.
	_exit( 1 );
#endif
}

// ---------------------------------------------------------------- clipboard

static const int clipboardMax = 16382;
static ZPlatformClipboardPut clipboardPut = nullptr;
static ZPlatformClipboardGet clipboardGet = nullptr;
static std::string processClipboard;
static int processClipboardHasText = 0;

void zplatformSetClipboardBackend( ZPlatformClipboardPut put, ZPlatformClipboardGet get ) {
	clipboardPut = put;
	clipboardGet = get;
}

void zplatformCopyToClipboard( char* text, int length ) {
	if ( !text || length < 0 ) return;
	if ( clipboardPut ) {
		clipboardPut( text, length + 1 );
		return;
	}
	processClipboard.assign( text, (size_t)length );
	processClipboardHasText = 1;
}

void zplatformGetTextFromClipboard( char* out, int maxLength ) {
	static char buffer[clipboardMax + 2];
	const char* src = nullptr;
	if ( clipboardGet )
		src = clipboardGet();
	else if ( processClipboardHasText )
		src = processClipboard.c_str();
	if ( !src || !out || maxLength <= 0 ) return;

	size_t n = strnlen( src, clipboardMax );
	memcpy( buffer, src, n );
	buffer[n] = 0;
	// Terminated only when the text is shorter than the caller's buffer.
	strncpy( out, buffer, (size_t)maxLength );
}

// ---------------------------------------------------------------- processors

int zplatformGetNumProcessors() {
	FILE* f = fopen( "/proc/cpuinfo", "r" );
	std::set<std::pair<int, int>> cores;
	if ( f ) {
		char line[512];
		int physical = -1;
		while ( fgets( line, sizeof( line ), f ) ) {
			int v;
			if ( sscanf( line, "physical id : %d", &v ) == 1 )
				physical = v;
			else if ( sscanf( line, "core id : %d", &v ) == 1 )
				cores.insert( std::make_pair( physical, v ) );
		}
		fclose( f );
	}
	if ( !cores.empty() ) return (int)cores.size();
	long online = sysconf( _SC_NPROCESSORS_ONLN );
	return online > 0 ? (int)online : 1;
}

int zPlatformGetNumberProcessors() {
	return 1;
}
int zPlatformSpawnProcess( char*, char* ) {
	return 0;
}
int zPlatformIsProcessRunning( int ) {
	return 0;
}
int zPlatformKillProcess( int ) {
	return 0;
}
void zPlatformNoErrorBox() {}

// ---------------------------------------------------------------- profiler view

int zprofGLGUIVisible = 0;
void zprofGLGUIToggle() {}
void zprofGLGUIDumpRecurse( ZProf*, int, float&, ZProf*, int ) {}
void zprofGLGUIRender( int ) {}
