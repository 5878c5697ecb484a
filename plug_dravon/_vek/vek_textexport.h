// vek_textexport: the text export of simulations and fits.
//
// An export writes an experiment (with its series, or every plotted master
// when the experiment is plotted combined) as a family of column text files
// named from one base path: ".data.txt" (measured data), ".res.txt" and
// ".resu.txt" (weighted and unweighted residuals), ".txt" (the simulation at
// evenly spaced times), ".info.txt" (one line of description),
// ".csbounds.txt" (the fits within the ChiScape bounds) and ".svd.txt" (the
// fit of the SVD amplitudes); the figure is drawn by the plotting bridge.
// Everything works on a private copy of the mechanism, so the user's model is
// never touched, and runs on the main thread.
//
// A pulse-chase or equilibrium experiment is exported as its plot shows it:
// the export system holds the member that runs the chase or the titration,
// so the chase observables hold the chased values; an equilibrium
// experiment writes only the equilibria its titration computed, on the
// titrant's axis (the titration step's start taken off), in a column
// titled by titrationAxisTitle ("Conc(B)", "pH"), in every table.
//
// Every number is written as exportNumberText writes it (ten significant
// digits, "NaN", "inf", "-inf"), so that the text import and the plotting
// scripts read back what the program held; padded cells are
// exportCellWidth characters wide, enough for any such number and a blank.
//
// Every file is written whole (zfiles): a file that cannot be written
// raises the "Failed Export" box naming the cause and ends the export at
// that file, which keeps its former content; the files written before it
// stay, and the files of the family that the export leaves out are
// removed only once all of its files were written.
#ifndef VEK_TEXTEXPORT_H
#define VEK_TEXTEXPORT_H

#include <stdio.h>

#include <string>
#include <vector>

class KineticExperiment;
class KineticSystem;
class DravonSystem;
struct KineticTrace;
class ZHashTable;
class FigureSet;
struct WholeFile;
template <class T> struct ZTLVec;

// The simulation export of one experiment: its family of column text files
// named from chosenPath, with the option file cfgPath ("" for none) handed
// to the figure. 1 when every file was written; else 0 with one box, the
// export ended at the file refused (the figure written whole or not at all).
int exportDravonSimulation( KineticExperiment* experiment, const char* chosenPath, const char* cfgPath );
// The analytic-fit export: data and fitted-function files from basePath and
// their figure at epsPath. 1 when every file was written; else 0 with one
// box. Given figures, the figure joins that set (put in place by its
// owner's commit), else it is put in place at once.
int exportDravonAnalyticFit( KineticExperiment* experiment, const char* basePath, const char* epsPath,
                             FigureSet* figures = nullptr );

// The label of the abscissa an export of experiment plots: for an
// equilibrium titration the titrant's ("Conc(B) (uM)", or "pH" for a pH
// titration), else timeLabel.
std::string exportAbscissaLabel( KineticExperiment& experiment, const char* timeLabel );

// ---------------------------------------------------------------- pieces

// system becomes a compiled copy of experiment's mechanism holding the
// chosen masters' series (with their measured data when withData is set).
void initExportSystem( KineticExperiment* experiment, DravonSystem& system, int withData );

// A table's value as an export writes it: a number as exportNumberText
// writes it, a text as it stands; dflt when the key is missing.
std::string exportValueText( ZHashTable& table, const char* key, const char* dflt );

// The width of a padded cell: the longest number ("-1.234567891e-300")
// and a blank. A longer text (a long name) is followed by one blank.
const int exportCellWidth = 18;

// The columns of one table and how they print.
struct TableBuilder {
	struct Column {
		int masterOrdinal; // place of the master among the system's masters, from 1 (0 in a plain list)
		int seriesIndex;   // place in the series from 1, or 0
		int observable;    // observable number (place in a plain list)
		KineticTrace* trace;
		int newTime;      // 1: a time column precedes this one
		std::string axis; // the title of that column: "Time", or an equilibrium's titrant axis
	};
	std::vector<Column> columns;
	int withSigma = 0; // every column carries a sigma cell
	int useTabs = 0;   // cells end in a tab instead of being padded to exportCellWidth

	// A column; its axis is titled axis, or (null) the trace's "exportAxisName", else "Time".
	void add( int masterOrdinal, int seriesIndex, int observable, KineticTrace* trace,
	          const char* axis = nullptr );
	int rowCount() const;
	// The header lines that apply, each ending in a line feed.
	std::string headers() const;
	// One line per row.
	std::string dataRows( double timeShift ) const;
	std::string cell( const char* text ) const;
	std::string number( double v ) const;
};

// The measured traces of every master of system and their series as one
// table (headers when Vek_simExportHeader is set), times less timeShift.
// indicesOut gets the observable numbers of the columns joined by ","
// when some observable was left out, else "". Returns the column count;
// *ok (when given) becomes 0 when the file could not be written.
int printMeasured( KineticSystem& system, FILE* file, double timeShift, int withSigma,
                   std::string& indicesOut, int* ok = nullptr );
// A plain list of traces (observable number = place in the list).
int printTraces( ZTLVec<KineticTrace*>& traces, FILE* file, double timeShift, int* ok = nullptr );

// Replace the measured traces of the export system by what is printed.
void genMeasuredFromSimulation( KineticSystem& system );
void genMeasuredFromResiduals( KineticSystem& system, int weighted );
void genMeasuredFromSVDOverlay( KineticSystem& system, KineticExperiment* overlaySource );
void genMeasuredFromAnalyticFitEval( KineticSystem& system, KineticExperiment* fitted );
// New traces (the caller's) of the fits within the current ChiScape bounds.
int getTracesFromChiScapeBoundaryFits( DravonSystem& system, ZTLVec<KineticTrace*>& tracesOut );

// The experiment's "name" (default "(Unknown)"), a series member's without
// its series letter.
std::string simpleExperimentName( KineticExperiment* experiment );
// Begins the whole write (zfiles) of base path with extension: 1, or 0
// and the "Failed Export" box naming the cause (nothing made, the file
// there as it was).
int beginExportFile( WholeFile& file, const char* extension, const std::string& path, std::string& pathOut );
void printSimExportDescription( KineticExperiment* experiment, FILE* file );
// path with the extension of its file name (from the last ".") replaced.
std::string exportReplaceExtension( const std::string& path, const char* extension );

#endif
