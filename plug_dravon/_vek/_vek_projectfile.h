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
// holds the simulationLock of the system it reads into.
//
// The reader fills the objects it is given (ProjectParts): the program's
// own (projectGlobals), or fresh ones of a trial load, which checks that a
// file loads whole before anything open is cleared. A trial changes nothing
// of the program: it applies no options, sets up no plot overlays and
// simulates nothing.
#ifndef VEK_SHELL_PROJECTFILE_H
#define VEK_SHELL_PROJECTFILE_H

#include <stdio.h>

class ChiScapeData;
class DravonSystem;
class KineticSystem;
class ProjectData;
class ZHashTable;
struct FitData;

enum {
	ProjectFile_Magic = 0x69696969,
	Dravon_Version = 20141021, // the layout written
	ProjectFile_VersionTextBytes = 32,
};

// 1 for a file version the reader accepts.
int projectFileVersionKnown( int version );

// What a load fills.
struct ProjectParts {
	ZHashTable* options;    // the project options
	ProjectData* data;      // the data repository
	DravonSystem* system;   // the mechanism with its experiments
	FitData* fit;           // the global fit
	ChiScapeData* chiScape; // the ChiScape analysis
	FitData* lastFit;       // the last model fit (its systems are its own)
	int* lastFitDirty;      // read with the last model fit
	int* lastFitDomain;     // 1 or 2, set when the last model fit is set up
	int live;               // 1: the program's own objects (options applied, overlays, simulation)
};
// The program's own objects: projectOptions, projectData, kSystem,
// globalFit, gChiScapeData, lastModelFit, gLastModelFitDirty and
// gLastFitDomain.
ProjectParts projectGlobals();

// Reads the body after the magic into the parts: 1 on success, 0 on failure
// (blocks read before the failure stay; the caller clears them). The
// one-argument form reads into the program's own objects.
int loadBinary( FILE* file, ProjectParts& into );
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
