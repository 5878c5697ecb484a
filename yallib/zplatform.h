// zplatform: the thin layer over the operating system.
//
// The assertion handler (every assert of the program lands in our own
// __assert_fail, which writes "assert.txt", echoes it to stderr and exits
// with code 1), the clipboard, the processor count that sizes the worker
// pool, and the process and profiler operations that stay empty here.
#ifndef ZPLATFORM_H
#define ZPLATFORM_H

// Clipboard (UTF-8 text). Without a window the clipboard is private to the
// process; the window layer installs the system clipboard through
// zplatformSetClipboardBackend.
void zplatformCopyToClipboard( char* text, int length );
void zplatformGetTextFromClipboard( char* out, int maxLength );

// A clipboard backend: put copies length bytes (terminator included) to the
// system clipboard; get returns the clipboard's text or null when it holds none.
typedef void ( *ZPlatformClipboardPut )( const char* text, int length );
typedef const char* ( *ZPlatformClipboardGet )();
void zplatformSetClipboardBackend( ZPlatformClipboardPut put, ZPlatformClipboardGet get );

// Number of physical processor cores (distinct package/core pairs of
// /proc/cpuinfo); the number of online processors when that cannot be read.
int zplatformGetNumProcessors();

// Process operations: empty on this platform.
int zPlatformGetNumberProcessors();
int zPlatformSpawnProcess( char* cmd, char* args );
int zPlatformIsProcessRunning( int pid );
int zPlatformKillProcess( int pid );
void zPlatformNoErrorBox();

// Profiler view: empty on this platform.
struct ZProf;
extern int zprofGLGUIVisible;
void zprofGLGUIToggle();
void zprofGLGUIDumpRecurse( ZProf* prof, int depth, float& y, ZProf* parent, int flag );
void zprofGLGUIRender( int flag );

// Writes the assertion report (see __assert_fail) to path and to the given
// stream; exposed for the handler itself and for tests.
void zplatformWriteAssertReport( const char* expression, const char* file, unsigned line,
                                 const char* function );

#endif
