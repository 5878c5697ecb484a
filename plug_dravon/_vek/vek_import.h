// vek_import: reading measured text files into the data repository.
//
// A file is read into lines; the last run of numeric lines is the block.
// Above it may stand a titles line, a sigma line (first field "sigma") and
// free header text. Each column is then named: an axis ("time", a name
// beginning with "wave" or "conc"), "sigma" (the per-point sigma of the
// signal column before it) or a signal; every signal column becomes one
// single-row KineticTrace of a new TraceCollection, optionally averaged in
// groups of N lines.
//
// Fields are separated as importDataRegex says (a comma with white space
// around it, a tab with blanks around it, or a run of blanks);
// splitImportFields splits exactly so, without the regular expression
// machinery, so that large files read quickly.
//
// Everything here is free of widgets; the column mapper dialog
// (dlg_import) drives it. Main thread: the finishing step edits projectData.
#ifndef VEK_IMPORT_H
#define VEK_IMPORT_H

#include <string>
#include <vector>

class ProjectData;
struct TraceCollection;
struct KineticTrace;

extern const char* importDataRegex;

enum { IMPORT_MAX_FIRST_LINE_FIELDS = 2000, IMPORT_MAX_COLUMNS = 200 };

// The lines of a file, line ends removed, trailing white space cut.
struct ImportLines {
	std::vector<std::string> lines;
	int count() const { return (int)lines.size(); }
};

// Splits bytes into lines: LF, CR and CRLF each end a line. A UTF-8
// byte-order mark at the start (spreadsheet programs write one) is skipped,
// so that it is never glued to the first title or number.
void splitImportText( const char* bytes, size_t len, ImportLines& out );
// The file's lines; null when it cannot be read, with the reason in
// *reasonOut when given: what is not a regular file (a folder, a FIFO, a
// device) is refused before a byte is read ("it is a folder, not a file"),
// else the system's error of opening it, or "reading it failed: " and the
// error of reading. A file holding a zero byte is no text file and is
// refused naming the line ("line 6 holds a zero byte, ..."). The caller
// deletes.
ImportLines* readDataFile( const char* path, std::string* reasonOut = nullptr );

// The line's fields after skipping its leading white space up to (not past)
// the first tab; returns their count (0 for an empty rest).
int splitImportFields( const std::string& line, std::vector<std::string>* fieldsOut );
// 1 for a plain decimal number (the numbers isNumericValue accepts, read
// without its regular expression), its value to *value.
int importNumericValue( const char* text, double* value );
// 1 for a number, -1 for "null"/"NaN" (any case) or empty when the matching
// flag is set, else 0.
int isValidNumericField( const char* text, int nullIsValid, int emptyIsValid );
// Field count when the line is a data line, else 0.
int isDataLine( const std::string& line, std::vector<std::string>* fieldsOut );
// 1 when every field reads as the number 0.
int zeroValues( const std::vector<std::string>& fields );
// Field count of the first non-blank line (0 when none).
int getFirstColumnCount( const ImportLines& lines );
// The start of the last run of data lines; -1 when there is no data line.
int guessFirstDataLineIndex( const ImportLines& lines );
// Walks the block from start: returns its data-line count; lastOut its last
// data line; countsOut per column the lines holding a number there (grown
// to the widest line); maxColsOut the widest field count.
int surveyDataLines( const ImportLines& lines, int start, int* lastOut, std::vector<int>* countsOut,
                     int* maxColsOut );
// The titles line above the block (exactly n fields): 1 and its fields, or
// 0 (lineOut -1).
int getDataColumnTitles( const ImportLines& lines, int start, int n, int* lineOut,
                         std::vector<std::string>& titlesOut );
// The sigma line above the block: 1 and its fields, or 0 (lineOut -1).
int getObservablesAvgSigma( const ImportLines& lines, int start, int n, int* lineOut,
                            std::vector<std::string>& sigmasOut );
// Every line above the block but the sigma and titles lines, each followed
// by a line feed; hasOut 0 when the block starts at line 0.
std::string getHeaderText( const ImportLines& lines, int start, int sigmaLine, int labelsLine, int* hasOut );
// 1 when every title but "sigma" and "time" is numeric and at least two are.
int guessImportDataType( const std::vector<std::string>& titles );

// Name kinds of the mapper.
int importNameIsAxis( const std::string& name );      // "time", "wave...", "conc..."
int importNameIsSigma( const std::string& name );     // "sigma"
int importNameIsWave( const std::string& name );      // "wave..."
int importNameIsConc( const std::string& name );      // "conc..."
int importTitleHasNoSigma( const std::string& name ); // axis or "sigma": no average-sigma editor
std::string importTrim( const std::string& text );    // leading and trailing white space cut
std::string importChompRight( const std::string& text );

// The survey of steps from reading to the mapper.
enum ImportRefusal {
	IMPORT_OK = 0,
	IMPORT_TOO_MANY_COLUMNS, // first line wider than 2000 fields
	IMPORT_NO_WAVE_TITLE,    // type 2 without a "wave" title
	IMPORT_UNSUPPORTED,      // 201 columns or more (types 0 and 2)
	IMPORT_NO_DATA,          // no data line (type 1: no matrix)
};
const char* importRefusalText( int refusal );

struct ImportSurvey {
	int firstDataLineIndex = -1;
	int lastDataLineIndex = -1;
	int dataLineCount = 0;
	int maxDataLineCols = 0;
	int sigmaLine = -1;
	int labelsLine = -1;
	std::vector<int> rowCountByCol;
	std::vector<std::string> titles;   // n titles
	std::vector<std::string> avgSigma; // n texts, "*" = none
	std::string headerText;
	int hasHeader = 0;
	int series = 0; // guessImportDataType
};
// Steps 2 to 5 for import type 0, 1 or 2 (type 1 may put "wave/t" in front
// of line 0). Returns an ImportRefusal.
int surveyImport( ImportLines& lines, int importType, ImportSurvey& out );

// Axis groups from the column names.
struct ImportGroup {
	int axisCol = -1;
	std::vector<int> signalCols;
	std::vector<int> sigmaCols; // per signal column, -1 none
	std::vector<std::string> names;
};
struct ImportMapping {
	std::vector<ImportGroup> groups;
	int vsWavelength = 0;
	int vsConcentration = 0;
};
// 1 for a usable mapping; 0 when a signal stands before any axis or a
// "sigma" has no signal column before it in its group (then the mapping is
// refused); -1 when no axis was named (nothing to import).
int buildImportMapping( const std::vector<std::string>& names, ImportMapping& out );
// Errors of the name row (as the mapper counts them) and whether the import
// button is disabled (non-zero).
int validateImportNames( const std::vector<std::string>& names, int* errorsOut );

// The data lines an import left out, by the reason. Every line whose axis
// value (after the offset) is a finite number of 0 or more is used, however
// large; a line is left out when its axis field holds no finite number
// ("NaN", "null", empty, an infinity), when its axis value lies below 0, or
// (for that column alone) when its signal field holds no value. A line
// counts once, under the first of these reasons it meets.
struct ImportLeftOut {
	int noAxis = 0;       // no finite axis value
	int negativeAxis = 0; // an axis value below 0 after the offset
	int noValue = 0;      // a signal field without a value
	int total() const { return noAxis + negativeAxis + noValue; }
};
// What the import left out, as a sentence for the user: how many of the
// block's `rows` data lines and why, the axis named by `axisTitle` ("time",
// a name beginning with "wave" or "conc"); empty when nothing was left out.
std::string importLeftOutText( const ImportLeftOut& left, int rows, const std::string& axisTitle,
                               double offset );

// Sigmas of 0 or not a number: none stands for 1 in the signal's unit. In a
// sigma column that holds a usable sigma, each such sigma of a used line
// takes the mean of the nearest usable sigmas above and below it (the
// nearest one at an end); a sigma column without any usable sigma gives its
// signal column no per-point sigmas.
struct ImportSigmaGaps {
	int filled = 0;                        // data lines whose sigma was so taken (each once)
	std::vector<std::string> withoutSigma; // signal columns left without sigmas
};
// What was done, as sentences for the user (out of the block's `rows` data
// lines); empty when nothing was.
std::string importSigmaGapsText( const ImportSigmaGaps& gaps, int rows );

// One signal column into a single-row trace, averaging used lines in groups
// of avgN (a group's mean and sigma are finite wherever its values are);
// null when no line is used or a number of the used columns lies beyond a
// double ("1e999"; an "inf" field is the infinity it names). Reads the block
// lines from firstLine to lastLine, skipping blank ones. The lines left out
// are counted into *leftOut when given. Sigmas of 0 or not a number are
// taken as ImportSigmaGaps says.
KineticTrace* importDataToKineticTrace( const ImportLines& lines, int firstLine, int lastLine, int axisCol,
                                        int valueCol, int sigmaCol, double offset, int avgN,
                                        ImportLeftOut* leftOut = nullptr );

// Sigma outliers beyond 3 standard deviations: 1 when one was found; without
// checkOnly they are clipped.
int validatePerDataSigma( KineticTrace* trace, int checkOnly );
int validatePerDataSigma( ProjectData& data, TraceCollection* collection, int checkOnly );
// Running sums, normalised by the final sum when a value read is >= 1 (and
// that sum is not 0), then 1 - v with smh. Sums of finite values are
// computed without overflow; 0 when a kept (not normalised) sum lies beyond
// a double (the traces are then not to be kept), else 1.
int importPostProcessSMHandITC( ProjectData& data, TraceCollection* collection, int smh );

// The source text of an import.
std::string composeImportSource( const char* reimportSource, const char* filename, double timeOffset,
                                 double wavelength );

struct ImportFinishArgs {
	std::vector<std::string> names;    // per column
	std::vector<std::string> avgSigma; // per column, "*" none
	double timeOffset = 0;
	double wavelength = 0;
	int avgN = 1;
	int series = 0;
	int smh = 0;
	int itc = 0;
	int showDataPlot = 0;
	std::string reimportSource; // empty: none
	int hasReimportSource = 0;
	std::string filename;
	std::string headerText;
	int hasHeader = 0;
};
enum ImportFinishResult {
	IMPORT_FINISHED = 0,
	IMPORT_NOTHING = 1,     // no group: nothing imported
	IMPORT_BAD_MAPPING = 2, // refused mapping: "Invalid Format"
	IMPORT_BAD_DATA = 3,    // a column gave no trace, or values that a double cannot hold as the file
	                        // says: "Invalid Format", all removed
};
extern const char* importBadMappingText;
extern const char* importBadDataText;
// Adds the collection and its traces to data; collectionOut the new
// collection (null unless IMPORT_FINISHED). With IMPORT_FINISHED,
// *leftOutTextOut (when given) says which data lines were left out of one
// or more traces and why (importLeftOutText; empty when none was), and
// *sigmaTextOut (when given) which sigmas of 0 or not a number took their
// neighbours' or left a column without sigmas (importSigmaGapsText).
int importFinish( const ImportLines& lines, const ImportSurvey& survey, const ImportFinishArgs& args,
                  ProjectData& data, TraceCollection** collectionOut, std::string* leftOutTextOut = nullptr,
                  std::string* sigmaTextOut = nullptr );

#endif
