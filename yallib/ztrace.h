// ztrace: the trace log and the user folder.
//
// trace writes a line prefixed with the local date and time ("[YYYYMMDD
// hh:mm:ss] ") to "trace.txt" in the user folder and to the standard output.
// Any thread may trace: traceMutex covers opening the log, formatting into
// the shared 2,048-byte buffer (longer output is cut to 2,047 characters)
// and writing. The trace lock is a leaf: nothing else is locked under it.
// Outside text is traced through "%s" or traceNoFormat, never as a format.
//
// The user folder is HOME followed by "/." and the current (else the
// startup) plugin's name; "." when the option ignoreUserLocal is set, HOME
// is unset or empty, or no plugin name is known. The user-folder functions
// return static buffers and are main-thread routines.
#ifndef ZTRACE_H
#define ZTRACE_H

#include "pmutex.h"

#include <stdio.h>

#define TRACE_BUFFERSIZE 2048 // formatting buffer of trace (2,047 characters and the terminator)

extern PMutex traceMutex; // lock of the trace log
extern FILE* traceFile;   // "trace.txt" in the user folder, opened by the first trace; null before

void trace( const char* fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
void traceNoFormat( const char* text ); // never opens the log

// The user folder's path (static 512-character buffer).
char* getUserLocalAppFolder();
// The path of a file in the user folder, which is created when missing
// (static 256-character buffer). With mustExist and no such file there: the
// bare name when it exists in the working folder, else null.
char* getUserLocalFilespec( const char* name, int mustExist );

#endif
