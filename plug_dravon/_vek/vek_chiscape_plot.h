// vek_chiscape_plot: the stored plots of a ChiScape analysis.
//
// A PlotData is a property table plus a matrix; the one kind made is the
// scatter plot of ChiScape fits (type 0): 4 rows (three parameters and
// chi2) by one column per fit. ChiScapePlotData keeps the plots in order of
// creation and by id; ids come from nextId and are never reused while the
// list lives, also across a save and load. byId never owns: every plot it
// points at is one of `plots`.
#ifndef VEK_CHISCAPE_PLOT_H
#define VEK_CHISCAPE_PLOT_H

#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

#include <stdio.h>

enum PlotDataType {
	PDT_SCATTER = 0, // ChiScape fits in three parameters and chi2
};

enum {
	PlotData_Version = 20120827,         // one plot's block
	ChiScapePlotData_Version = 20120827, // the list's block
};

struct PlotData {
	ZHashTable props; // "name", "type", "created_at", "id", "row0" .. "row3"
	ZMat data;        // the plot's numbers (scatter: zmatF64, 4 x fits)

	PlotData() : props( 64 ) {}
	// The block: version, table, matrix. load returns 0 for another version
	// or a damaged table or matrix (the plot left empty).
	int saveBinary( FILE* file );
	int loadBinary( FILE* file, int swap );
};

struct ChiScapePlotData {
	int nextId;              // the id of the next new plot
	ZHashTable props;        // saved with the list; no key set by the system
	ZTLPVec<PlotData> plots; // owned, in order of creation
	ZHashTable byId;         // int32 id (4-byte key) -> PlotData*, not owned

	ChiScapePlotData();
	~ChiScapePlotData();
	ChiScapePlotData( const ChiScapePlotData& ) = delete;
	ChiScapePlotData& operator=( const ChiScapePlotData& ) = delete;

	void clear();
	// A new plot with "name", "type", "created_at" and the next id.
	PlotData* newPlotData( const char* name, PlotDataType type );
	PlotData* getPlotDataFromId( int id );
	// Removes and deletes the plot (null: nothing).
	void delPlotData( PlotData* plot );
	// The scatter plot of the analysis's boundary fits with minChi2/Chi2
	// above threshold, in the three named parameters (names[0..2]).
	PlotData* newScatterPlot( double threshold, char** names );

	// The list's block (compatibility header first). load returns 1, or 0
	// with the list emptied.
	int saveBinary( FILE* file );
	int loadBinary( FILE* file );
};

#endif
