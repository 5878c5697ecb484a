// vek_plotbridge: publication figures made by plotting scripts in an
// external python interpreter.
//
// The scripts lie in the folder "python" of the plugin's folder. A script
// runs as an argument vector {interpreter, script, arguments...} started
// with posix_spawn and waited for: no shell reads any of it, so quotes,
// blanks, "$(...)" and backquotes in file names and labels arrive as they
// stand, and no length limit applies. The interpreter is "<pythonPath>python"
// when the user's shell start-up files name a folder holding one, else
// "python3" found through PATH. A start-up file's path element counts only
// when it is an absolute folder holding a regular executable "python".
//
// Every figure call returns the script's exit status (0 when the figure
// was made); a caller shows one box per failed figure. Everything here runs
// on the main thread, and the interface waits while a script runs, except
// start-up's probe: it runs on a thread of its own (pythonInitializeBegin),
// and every reader of its answer below waits for it or takes it when done.
#ifndef VEK_PLOTBRIDGE_H
#define VEK_PLOTBRIDGE_H

#include <stddef.h>

#include <string>
#include <vector>

extern std::string pythonPath;     // folder of the interpreter with a trailing "/", or empty (PATH)
extern int pythonInitialized;      // 1 once pythonInitialize ran in this process
extern int pythonAvailable;        // 1 when the interpreter answered the probe with status 0
extern std::string pythonVersions; // the interpreter's and plotting library's version lines

// Once per process: finds the interpreter, probes it and reads the
// versions; 1 when it is available. Later calls only answer (a probe
// begun by pythonInitializeBegin is waited for).
int pythonInitialize();
// Start-up's form of pythonInitialize: the same search, probe and version
// lines, with their trace, on a thread of its own, so that start-up does not
// wait for the interpreter. Nothing happens when initialised or begun.
int pythonInitializeBegin();
// Takes the begun probe's answer into the globals above once its thread
// has finished: 1 when no probe is pending afterwards. With wait set it
// waits for the thread; without, it only looks (the frame update calls it).
int pythonProbeCollect( int wait );
// Waits for a begun probe; called by the plugin's shutdown.
void pythonShutdown();
// After initialisation the stored answer (waiting for a begun probe);
// before it, runs the probe
// ("--version", its output into "python.txt" in the user folder, or
// "/dev/null" without one): 1 when the interpreter exits with status 0.
int pythonIsAvailable();
// Runs script (a name in the plugin's "python" folder) with argv[1] ..
// argv[argc - 1] (argv[0] is not passed). Returns its exit status; -1
// (traced) when the bridge is not available, the plugin's folder is not
// known, the script is missing (it is then not run) or cannot start.
int pythonRunScript( const char* script, int argc, const char* const* argv );

// The figure scripts; "none" stands for a file that was not written. Each
// returns pythonRunScript's status.
int plotData( const char* dataFile, const char* epsFile, const char* xLabel, const char* yLabel, int style,
              double minLogExponent, const char* marker, const char* configFile );
int plotData3D( const char* dataFile, const char* referenceFile, const char* epsFile, const char* xAxisName,
                const char* yAxisName, const char* zAxisName, int viewMode, double minLogExponent,
                const char* configFile );
int plotExperiment( const char* simulationFile, const char* dataFile, const char* epsFile,
                    const char* axis1Label, const char* axis2Label, int style, double minLogExponent,
                    const char* boundsFile, const char* svdFile, const char* configFile );
int plotRateVsConc( const char* textFile, const char* epsFile, const char* seriesName, const char* yLabel,
                    const char* column, const char* flag );
int plotChiScape( const char* textFile, const char* epsFile, const char* mode, const char* palette );
int plotFreeEnergy( const char* textFile, const char* epsFile, const char* a, const char* b );

// ---------------------------------------------------------------- pieces

// Searches the start-up files ".bash_profile", ".profile" and ".bashrc" of
// the home folder (the user folder's parent), in this order; the last
// interpreter found wins and becomes pythonPath.
void initPythonPath();
// Runs "pythonTest.py" with the probe file and reads the version lines.
void readPythonVersions();
// Scans one start-up file's text: every line beginning "export PATH=",
// then an optional double quote (a closing one at the line's end goes with
// it), lists folders separated by ":". Returns 1 and the last usable folder
// (with a trailing "/") in folder, else 0 and folder unchanged. Lines are
// traced under fileName's name when it is given.
int pythonPathScanText( const char* text, size_t len, std::string& folder, const char* fileName = nullptr );
// 1 when element is an absolute folder holding a regular executable "python".
int pythonFolderUsable( const std::string& element );
// The interpreter: "<pythonPath>python", or "python3" without pythonPath.
std::string pythonInterpreter();
// Starts argv (argv[0] is the program: a path, or a name found through
// PATH) and waits. With outFile its standard output and error go there.
// The exit status; 128 + the signal for a killed one; -1 when it cannot start.
int pythonSpawn( const std::vector<std::string>& argv, const char* outFile );

#endif
