// _vek_projectfile: the binary project file ("mec"): its body writer and
// reader with every older layout it accepts.
//
// The file is the magic 0x69696969, a 32-byte version text, the
// compatibility header, the file version, the project options, then flagged
// blocks (named variables, repository, system, global fit, ChiScape, last
// model fit with its fitted-observable flags per experiment). Each block
// belongs to its own type; this file only strings them together.
//
// Outside bytes: every count read here is checked against the bytes the
// file still holds before anything is allocated for it, flags beyond the 32
// a fit context keeps are read and dropped, and any short read fails the
// load (the caller then clears what was read). Main thread only; the caller
// holds kSystem's simulationLock.
#ifndef VEK_SHELL_PROJECTFILE_H
#define VEK_SHELL_PROJECTFILE_H

#include <stdio.h>

class KineticSystem;

enum {
	ProjectFile_Magic = 0x69696969,
	Dravon_Version = 20141021, // the layout written
	ProjectFile_VersionTextBytes = 32,
};

// 1 for a file version the reader accepts.
int projectFileVersionKnown( int version );

// Reads the body after the magic into the project: 1 on success, 0 on
// failure (blocks read before the failure stay; the caller clears them).
int loadBinary( FILE* file );
// Writes the whole file but the trailer (magic included): 1, or 0 when a
// block writer failed (the bytes written so far stay in the stream).
int saveBinary( FILE* file );

// The text appended after the body: "\n// File saved by <banner>\n\n".
const char* projectFileTrailer();

// What loading asks of the outside world, replaceable by tests and fuzz
// targets: the complete simulation of the last model fit's system.
struct ProjectFileHooks {
	void ( *simulateFitSystem )( KineticSystem& system );
};
extern ProjectFileHooks projectFileHooks;
ProjectFileHooks defaultProjectFileHooks();

#endif
