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
// Each figure (an EPS and the PNG beside it) is written whole or not at
// all: the script is handed the names of temporary files beside the two
// (".vek-save-<pid>-<n>.eps", the PNG's name beside it by the same stem),
// and they are synced and renamed over the figure's names only once the
// script made both. The figures of one export travel in a FigureSet and are
// put in place together once all were made; a figure that was not made
// leaves the older files byte for byte and no temporary file, and the set
// names the file and the cause as the script met it ("File too large"),
// from one line of its standard error (see figureScriptWords). The
// script's other error output passes on to the program's standard error.
// Every figure call returns the script's exit status (0 when the figure
// was made), -1 when it was not made for another reason; a caller shows one
// box for the export. Everything here runs
// on the main thread, and the interface waits while a script runs, except
// start-up's probe: it runs on a thread of its own (pythonInitializeBegin),
// and every reader of its answer below waits for it or takes it when done.
#ifndef VEK_PLOTBRIDGE_H
#define VEK_PLOTBRIDGE_H

#include "zfiles.h"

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

// The figures of one export. A figure call given the set draws its EPS
// and PNG into temporary files beside their names; commit puts every figure
// of the set in place once all were made. The first figure that is not made
// ends the set: its temporary files go, later calls draw nothing (-1), and
// reason() names the file and the cause. A set that is not committed
// removes its temporary files when it goes, leaving the older figures as
// they were.
class FigureSet {
  public:
	FigureSet() = default;
	FigureSet( const FigureSet& ) = delete;
	FigureSet& operator=( const FigureSet& ) = delete;
	~FigureSet();
	// 1 while every figure of the set was made.
	int ok() const { return why.empty(); }
	// Why the set failed: a sentence naming the file and the cause.
	const std::string& reason() const { return why; }
	// Puts every figure in place: 1, or 0 with reason() (the figures not
	// yet put in place then keep their older files).
	int commit();
	// Removes the temporary files of every figure not put in place.
	void abandon();

	// For the figure calls: a figure drawn, or the failure that ends the set.
	struct Figure {
		WholeFileTarget eps, png;
		std::string tmpEps, tmpPng;
	};
	void add( const Figure& f ) { figures.push_back( f ); }
	void fail( const std::string& reason );

  private:
	std::vector<Figure> figures;
	std::string why;
};

// What a figure script's error output (its last few KiB) says: the file
// it could not write ("eps" or "png"; empty when it said none) and the
// cause, from its last line "figure not written: <file>: <cause>", and its
// last line that is not blank. Each text is one line of printable
// characters (any other byte becomes '?'), at most figureWordsMax long.
struct FigureScriptWords {
	std::string file, cause, lastLine;
};
enum { figureWordsMax = 200 };
FigureScriptWords figureScriptWords( const std::string& errorOutput );

// The PNG beside the figure eps: its name with the extension ".png" in
// place of its own.
std::string figurePngPath( const std::string& eps );

// The figure scripts; "none" stands for a file that was not written. Each
// returns the script's status (-1: see above). Without a set the figure is
// put in place at once when it was made.
int plotData( const char* dataFile, const char* epsFile, const char* xLabel, const char* yLabel, int style,
              double minLogExponent, const char* marker, const char* configFile, FigureSet* set = nullptr );
int plotData3D( const char* dataFile, const char* referenceFile, const char* epsFile, const char* xAxisName,
                const char* yAxisName, const char* zAxisName, int viewMode, double minLogExponent,
                const char* configFile, FigureSet* set = nullptr );
int plotExperiment( const char* simulationFile, const char* dataFile, const char* epsFile,
                    const char* axis1Label, const char* axis2Label, int style, double minLogExponent,
                    const char* boundsFile, const char* svdFile, const char* configFile,
                    FigureSet* set = nullptr );
int plotRateVsConc( const char* textFile, const char* epsFile, const char* seriesName, const char* yLabel,
                    const char* column, const char* flag, FigureSet* set = nullptr );
int plotChiScape( const char* textFile, const char* epsFile, const char* mode, const char* palette,
                  FigureSet* set = nullptr );
int plotFreeEnergy( const char* textFile, const char* epsFile, const char* a, const char* b,
                    FigureSet* set = nullptr );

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
// PATH) and waits. With outFile its standard output and error go there;
// else with errorTail its standard error is read through a pipe, passed on
// to the program's own, and its last 4 KiB kept in errorTail.
// The exit status; 128 + the signal for a killed one; -1 when it cannot start.
int pythonSpawn( const std::vector<std::string>& argv, const char* outFile,
                 std::string* errorTail = nullptr );

#endif
