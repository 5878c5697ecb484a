// vek_autotest: the automatic test driver.
//
// Started with "-t" (or by the two mode messages), the program runs a fixed
// sequence on the project it opened and writes its results to files: a
// ChiScape analysis when the project holds one, a global model fit, and a
// model fit of each master experiment in turn, each followed by its fit
// report. The driver is a small state machine advanced by "Vek_Autotest",
// which it queues to itself between steps and which the fit and ChiScape
// completions queue when their work ends. A fit that cannot be computed
// (or is refused before it starts) is named on the standard error with the
// reason; the run goes on without its report. Every report is written
// whole through a temporary file or not at all (zfiles.h); one that
// is not written is named with the reason as soon as its writer says so.
// At the end the program ends with a non-zero status when a report was not
// written (a report counts only on its writer's word in this run, never
// because a file of its name is there) or a fit failed; "-timeout" seconds
// after the program's start (the project's loading included) it ends at
// once with status 2 in any case, without waiting for work still running,
// and nothing is written after that line. After a ChiScape analysis the
// project is saved over the file it came from, then opened again.
//
// Every run that ends with a non-zero status says why on the standard
// error (and in the trace log), and every line it writes there is so. It
// ends at once, with status 1, for an option of the command line the
// program does not know or that is not written in its form (a value option
// without "=", a switch with one), a time limit that is not a positive
// number or a configuration the program does not know (all before anything
// is read), a start-up project that could not be read (one that
// is not a regular file is refused at once), a configuration without a
// solver, an output folder that is missing, not a folder or not writable,
// and a project that could not be saved after its ChiScape analysis.
//
// Options (the host options table, command-line keys with their dash):
// "-t" start, "-c" configuration ("gsl"; known are "gsl" and the names that
// begin with "levmar"), "-o" output folder ("."), "-skipcs" skip ChiScape,
// "-timeout" seconds; the driver writes "-o", "-zo" and "autosave". A
// relative "-o" (and the default) is taken from the folder the program was
// started in (hostCallerPath). Without "-f" the run opens the project used
// last, and says which on the standard error before it starts. Main thread
// only.
#ifndef VEK_AUTOTEST_H
#define VEK_AUTOTEST_H

#include "zcmdparse.h"

#include <string>
#include <vector>

class KineticSystem;

// The command-line options the program knows ("-t", "-f=FILE" ...), and
// their count.
extern const ZCmdOption autotestCommandLineOptions[];
extern const int autotestCommandLineOptionCount;

// The options of the program's command line (hostArguments) it does not
// take as written, for the window, which goes on without them: each is
// named on the standard error (and in the trace log), one a line, with
// the options the program knows. Returns how many were named.
int autotestNameUnknownOptions();

extern int gMultipleFitters;  // 1 while the fitter configurations of the list are run in turn
extern int gNextFitterToTest; // the list entry the next pass takes
extern int gSkipChiscape;     // 1: the ChiScape step is skipped
extern int gRepeatChiscape;   // 1: the ChiScape step is run again and again
extern const char* const gMultipleFittersList[]; // the configurations, then a null end mark

// Sets the fitter options of the configuration named by the "-c" option.
void setupTestConfiguration();
// The configuration description (build, configuration, fitter and its
// options); the text is kept until the next call.
const char* getTestConfigurationDesc();
// 1 when some experiment of system has a plotted observable with data.
int canFitToModel( KineticSystem& system );

// The multiple-fitters mode: a new unique folder below $TMPDIR (or /tmp)
// named after the project; its path goes to out and to the option "-zo".
// 0 (traced) when it cannot be made.
int createTmpFolderForMultipleFittersExport( std::string& out );
// The configuration's folder in folder, the project's folder below it (the
// option "-o"), and its "config.txt" and "testlist.txt". 0 when a folder or
// file cannot be made or written.
int createFolderAndConfigForFitterTest( const std::string& folder, const char* configuration );
// Packs the folder of "-zo" into "tests.tgz" with tar; the box
// "Tests written & zipped" when tar ends with status 0, else an error box.
// Returns tar's exit status (-1 when it could not run or "-zo" is not set).
int zipMulitpleFitterTests();

// The project's base name, and the same cleaned for a file or folder name:
// "/" and control characters become "_", leading dots too; "project" when
// nothing is left.
std::string autotestProjectBase();
std::string autotestCleanName( const std::string& name );

// The project file the start-up opens for the run ("" when none was named):
// the first step checks that it is the open project.
void autotestStartupProject( const std::string& path );

// The start of a run from the command line, before the start-up project is
// opened: the options of the command line (hostArguments), the time limit
// and the configuration are checked, the limit is armed (counted from the
// program's start, so that it counts the host's start and the project's
// loading too) and the start-up project named; without "-f" a line on the
// standard error says which project the run opens (project, the one used
// last; "" for none). 0 when the run is refused (an option the program does
// not know or not written in its form, a time limit that is not a positive
// number of seconds, a configuration the program does not know): one line
// on the standard error names the cause (for an option, with the options
// the run knows), the program ends with status 1 and the caller opens
// nothing.
int autotestBegin( const std::string& project );

// A save of the run's project failed (the save road calls it with the
// reason): while a run is going, it ends at once with status 1, saying so.
void autotestSaveFailed( const std::string& reason );
// A save of the run's project did more than replace its file (the save road
// says what, as a sentence): while a run is going, the line "Automatic test: "
// and the text goes to the standard error; the run goes on.
void autotestSaveNote( const std::string& text );

// The end of a fit the driver asked for (the fit road calls it): ok 1 goes
// on to the fit's report; ok 0, with the reason it could not be computed,
// writes which fit failed and why to the standard error and the trace log,
// skips its report and goes on, and the run ends with status 1. Nothing
// happens while the driver waits for no fit, nor after the run ended (a fit
// cut short by the time limit is not named).
void autotestFitEnded( int ok, const char* reason );

// The writer's word on a report of the run (the fit report road calls it
// for every report it writes; the driver for the ChiScape table): ok 1
// when the file at path holds the whole report, else 0 with the reason (a
// phrase). While a run goes, a report not written is named with the reason
// on the standard error at once and the run ends with status 1. Nothing
// happens out of a run or after it ended.
void autotestReportWritten( const std::string& path, int ok, const std::string& reason );

// The ChiScape run the driver asked for was refused before it started
// (reason: a sentence): like a fit that failed, it is named with the reason
// on the standard error, its table is not written, the run goes on to the
// global fit and ends with status 1. Nothing happens while the driver waits
// for no ChiScape run.
void autotestChiScapeRefused( const char* reason );

// What the state machine holds, for tests: state, action, master number,
// the report files it asked for so far, and the time limit armed.
struct AutotestState {
	int state, action, masterExp;
	std::vector<std::string> expected;
	double limitLeft; // seconds the time limit had left when armed; -1 when none is armed
};
AutotestState autotestState();
// Back to the start (state 0, nothing expected, the flags cleared, the time
// limit's watch stopped).
void autotestReset();
// The exit status the end of a normal run gives: 0 when no fit failed,
// the writer said of every expected report that it was written whole and
// at least one was expected, else 1 (a report nobody answered for is named
// on the standard error; "nothing was fitted" only when no fit was asked).
int autotestOutputsStatus();

#endif
