// vek_options: the project options and the user's program options file.
//
// Two tables of settings are kept apart. projectOptions (the plugin shell's)
// travels with each project; its values take effect only through
// applyProjectOptions and are gathered back before a save by the two sync
// functions. The host's options table carries the user's remembered
// settings; they are written to "vekrecent.opt" in the user folder and
// merged back at start-up, with a fall-back to the copy shipped in the
// working folder and a reset when the program's version changes. The keys of
// the command line (they begin with "-") as they were at start-up, kept in
// mainOptions, never reach the saved file.
//
// Everything here runs on the main thread.
#ifndef VEK_OPTIONS_H
#define VEK_OPTIONS_H

#include "zhashtable.h"

#include <string>

extern ZHashTable mainOptions;      // options as they were at start-up (64 slots)
extern int displayOptimizeVerified; // 1 while displayOptimize may be saved as it stands

// Puts the default project options (see the source); with overwrite 0 keys
// already present are kept, the four solver settings are always reset.
void setDefaultProjectOptions( int withPanels, int overwrite );
// Sets the running fit and ChiScape settings from a project option table
// (a run already requested keeps its copy; globalFit's weighting is kept
// while a fit or ChiScape run is live). An absent ChiScape key gives the
// setting of a first start (grid steps 10, multiples 10 and 0.001, tolerance
// 1/1.5), and so does a value the run would replace by that one.
void applyProjectOptions( ZHashTable& table );
// The ChiScape settings of a project without options (a new or cleared one):
// those of a first start, as above.
void resetChiScapeSettings();
// Gathers the running settings, then the panel toggles, into projectOptions.
void syncProjectOptionsToAppState();
// Puts each panel toggle's "selected" under its project option key.
void syncProjectOptionsToUIState();
// "Realtime simulation" (the project option "continuousSim"): a dragged value
// simulates as it changes. A project that does not hold the setting (a text
// project without it, an older file) simulates in real time, as a new project
// does; the check box shows the same.
int realtimeSimulation();
// Default view keys of the current system's property table.
void modelViewInfoDefaults( const char* filename );
// "<edition> Version <a.b.c>" out of the program's banner text.
const char* getVersionString();
// mainOptions becomes a copy of table.
void setMainOptions( ZHashTable& table );
void loadUserProgramOptions();
// The program options (less the command line's "-" keys) written whole into
// the user folder's options file: 1, or 0 with the reason naming the file
// and the cause, the file there kept byte for byte. The second form writes
// a failure on standard error and in the trace.
int saveUserProgramOptions( std::string& reason );
int saveUserProgramOptions();
void removeUserProgramOptions();
// The guard around opening the last project at start-up.
void removeLastMecLoadedOption();
void restoreLastMecLoadedOption();
// Remembers the folder of a chosen file as "<folder>/*.<ext>" under key
// and, with save, saves the options: 0 only when that save failed (with the
// reason; the options file keeps what it held). It is a side effect of a
// choice or an export, which goes on regardless; the second form writes the
// failure on standard error and in the trace.
int updateDefaultPaths( const char* path, const char* key, const char* ext, int save, std::string& reason );
int updateDefaultPaths( const char* path, const char* key, const char* ext, int save );
// The value of Vek_fitLevmarBox a running ChiScape switched off for its run,
// or -1: while it is set the project options carry it, not the 0 in force.
extern int gChiscapeHeldLevmarBox;

#endif
