// vek_textproject: the reader of the older text project format and the
// scratch records it fills.
//
// A text project is a sequence of blocks ("model", "experiment",
// "empirical_data", "ui_state", "chiScape_data"), each a keyword, "{" and a
// body up to the matching "}". The reader (parse) is a state machine with a
// stack of return states; it never writes into the system while it reads.
// It collects the mechanism in one VekModel and every experiment (with its
// concentration series and measured data) in VekExperiment records; only
// when the whole text has been accepted does
// initKineticSystemFromModelAndExperiments turn them into the system.
//
// Invariants kept here:
// - No content of a file ends the program: every limit of the records (one
//   reactions block, 4 mixing steps, 32 observables, tokens per expression,
//   observable constants and experiments per series) fails the file with
//   "Error on line %d: ..." in parseErrorStr, and parse returns 0 with the
//   system untouched.
// - Every value is read whole, from its own line: a number that is not a
//   decimal number from its first character to its last (blanks around it
//   aside), or whose value is not finite in single precision, fails the
//   file naming the line and the value ("0x10", "4,5", "nan", "1e999",
//   "2.5 mol", ""), and so does an integer beyond the range of its field.
//   Integers also take "0x" and hexadecimal digits (up to 32 bits, which
//   they keep), except in "kgroups". The values the format ignores
//   ("stepSize", "displayFlowLarge", "__dispzoom", rate lines beyond the
//   steps, ...) are read the same way. An entry's "=" and value never come
//   from the next line; an observable constant's line holds its value and
//   at most the word "fit"; a value line of a block may not hold the
//   block's "}". A data value beginning with "null" is a missing point.
// - The records are built fresh on every call and the system is changed
//   only after the records have been checked against a scratch system built
//   the same way (a mismatch between the records and the parameter table
//   the system makes of them rejects the project).
// - Project options read before an error stay in the caller's table (the
//   loader applies them whatever the result).
//
// Everything here runs on the main thread; the loader holds the system's
// simulationLock around parse.
#ifndef VEK_TEXTPROJECT_H
#define VEK_TEXTPROJECT_H

#include "kineticbase.h"
#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

#include <stdio.h>

#include <string>
#include <vector>

class ChiScapeData;

#define VEK_MAX_MIXSTEPS 4            // mixing steps per experiment record
#define VEK_MAX_OBSERVABLES 32        // observables per experiment
#define VEK_MAX_RPN_TOKENS 32         // tokens per observable expression
#define VEK_MAX_OBS_CONSTANTS 32      // observable constants per experiment
#define VEK_MAX_SERIES_EXPERIMENTS 32 // experiments (master included) per series

// The mechanism as read.
class VekModel {
  public:
	ZMat stepMatrix;       // int, one row per step, one column per species: -1 left, +1 right
	ZMat forwardRates;     // float, one per step ("kplus"; 0 when not given)
	ZMat reverseRates;     // float, one per step ("kminus")
	ZHashTable groups;     // int key (0, 1, 2, ... = forward 1, reverse 1, ...) -> group
	ZHashTable species;    // species name -> index in order of first appearance
	ZHashTable properties; // "reactionText" and the view keys of "ui_state"

	VekModel() : groups( 64 ), species( 64 ), properties( 64 ) {}
	VekModel( const VekModel& ) = delete;
	VekModel& operator=( const VekModel& ) = delete;
	void clear();
	int stepCount() { return stepMatrix.rows; }
	int speciesCount() { return species.numRecords; }
	int speciesIndex( const char* name ) { return species.getI( name, -1 ); }
};

// One data record: the points of one observable of one experiment.
struct VekDataRecord {
	std::string name; // "dsc" of the data group
	ZMat points;      // float, 2 rows (time, value) by n points
};

// One experiment as read (a series master owns its series records).
class VekExperiment {
  public:
	VekModel* model;
	ZMat initialConcentrations; // float, species count rows by VEK_MAX_MIXSTEPS columns
	int mixstepCount;
	float durations[VEK_MAX_MIXSTEPS];
	float dilutions[VEK_MAX_MIXSTEPS];
	int mixstepDomain; // -1: the whole experiment

	int obsConstCount;
	ZHashTable obsConstIndexByName; // name -> index
	std::string obsConstNames[VEK_MAX_OBS_CONSTANTS];
	float obsConstValues[VEK_MAX_OBS_CONSTANTS];
	int obsConstFit[VEK_MAX_OBS_CONSTANTS];

	int observableCount;
	int observableCode[VEK_MAX_OBSERVABLES][VEK_MAX_RPN_TOKENS]; // 0 marks a free slot

	ZTLPVec<VekExperiment> series; // owned series records
	int seriesSpecies;             // -1 without a series
	int seriesMixstep;

	VekDataRecord* data[VEK_MAX_OBSERVABLES]; // owned, one slot per observable
	ZHashTable properties;

	VekExperiment( VekModel& model );
	~VekExperiment();
	VekExperiment( const VekExperiment& ) = delete;
	VekExperiment& operator=( const VekExperiment& ) = delete;

	// Writes the code of one expression token into the first free slot of
	// the observable's code. 1 for an operator, -1 for an operand (a species
	// or a constant name beginning with a letter; a new constant gets value
	// 1 and fit flag 0), 0 for anything else. -2: a limit (32 tokens, 32
	// constants) was reached.
	int addRPNCode( VekModel& model, int observable, const char* token );
	// A new constant (value 1, not fitted); its index, or -1 at the limit.
	int addObsConstant( const char* name );
	// A new series record, a copy of this one as it stands; appended and returned.
	VekExperiment* addSeriesExperiment();
	void clearSeriesExperiments();
	// Becomes a copy of from (model, concentrations, steps, constants,
	// observables, series fields, properties). Series, data and fit state
	// are copied only on request; every caller here asks for none of them.
	void copy( VekExperiment& from, int withSeries, int withData, int withFit );
	// Each series record becomes a copy of this master again, keeping its
	// own initial concentration at (series species, series mixing step).
	void updateSeriesExperimentsFromMaster();
	// Diagnostic print to the standard output.
	void dump();
};

// The reader's states. The names are kept in parseStateNames (the two fit
// block states have none there).
enum ParseState {
	psSyntaxError,
	psDone,
	psRoot,
	psModelStart,
	psModel,
	psReactionsStartStandalone,
	psReactionsStart,
	psReactionsSetup,
	psReactionExpectingSymbol,
	psReactionExpectingOperator,
	psReactionDone,
	psKPlusStart,
	psKPlus,
	psKMinusStart,
	psKMinus,
	psKGroupsStart,
	psKGroups,
	psExperimentStart,
	psExperiment,
	psInitialConcentrationStart,
	psInitialConcentrationLines,
	psMixStepStart,
	psObservablesStart,
	psObservablesExpectingFirstSymbol,
	psObservablesExpectingEquals,
	psObservablesExpectingExpression,
	psObservableConstantsStart,
	psObservableConstantsLines,
	psEmpiricalDataStart,
	psEmpiricalData,
	psEmpiricalDataLines,
	psUIStateStart,
	psUIState,
	psUIStateExperiment,
	psChiScapeDataStart,
	psChiScapeData,
	psFitStart,
	psFit,
	psStateCount
};
extern const char* parseStateNames[psFitStart]; // the names of every state before the fit states

// The message of the last refused text: "Error on line %d: ...".
extern char parseErrorStr[1024];

// Reads a text project into the system: 1 when the text was accepted and
// the system built from it, 0 otherwise (the system untouched). startState
// is psRoot for a project; psReactionsStartStandalone reads the whole text
// as the body of a reactions block. A null text reads as empty. A
// "chiScape_data" block is read into chiScape (the first form:
// gChiScapeData).
int parse( const char* text, KineticSystem& system, ZHashTable& projectOptions, int startState );
int parse( const char* text, KineticSystem& system, ZHashTable& projectOptions, int startState,
           ChiScapeData& chiScape );

// Builds the system from the records (the system is cleared first). 1, or
// 0 when the system's own reading of the records disagrees with them (a
// mechanism it reads differently, a parameter table of other counts): the
// system is then left in whatever state the attempt reached, so callers
// try a scratch system first (parse does).
int initKineticSystemFromModelAndExperiments( KineticSystem& system, VekModel& model,
                                              ZTLVec<VekExperiment*>& experiments );

// A new empty system of the same class as like (the plugin's system or the
// engine's), for trying the records before the real system is touched.
KineticSystem* newScratchSystemLike( KineticSystem& like );

// Reads the text part of a text project from a file open for reading, from
// its first byte: the lines up to one that is exactly "end_text_segment"
// (a line ends at a line feed, a carriage return, or a carriage return and
// a line feed), joined with line feeds. 1 with the text; 0 when the file
// cannot be read, holds nothing but blanks and comments before that end
// (no project, as an empty file), or holds a zero byte in its text part
// (then "Error on line %d: a zero byte in the text" in parseErrorStr;
// otherwise parseErrorStr is empty).
int textProjectReadText( FILE* file, std::string& text );

// Reads the ChiScape block at a byte offset of a file into the ChiScape
// analysis (the first form: gChiScapeData). Only a regular file is opened,
// and the offset must lie inside it. 1 when the block was read; 0 otherwise
// (a refused block leaves the analysis empty; a file that cannot be read
// leaves it to the caller).
int textProjectLoadChiScapeAt( const char* path, long long offset );
int textProjectLoadChiScapeAt( const char* path, long long offset, ChiScapeData& into );

#endif
