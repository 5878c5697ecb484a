// fitset: collections of fit records.
//
// A FitSet is a growable list of owned FitData records with a property table
// and a mutex of its own, sortable by chi-square ("Chi2") or by the best-fit
// value of a named parameter. Worker threads append under the set's mutex
// (addFit); readers that may run beside them take the mutex around their
// reads. No other operation locks: sorting and clearing belong to whoever
// holds the set exclusively.
//
// A GridSet is a square grid of fits over a pair of parameters: gridFits owns
// the fits (its property table is the grid's), spatialHash holds one element
// per fit at (parameter 1, parameter 2) and is owned and changed only by the
// thread that owns the grid (addFit changes it under the gridFits mutex, so
// readers holding that mutex see list and hash alike); two detail sets hold the fits along the lower
// edges. A shadow grid (createShadowGridWithBoundaryFeatures) points at fits
// owned elsewhere and is emptied with clear(false) before it dies.
//
// Both have binary blocks; their readers check every count against the
// bytes left and refuse a malformed block with 0, the set left empty.
#ifndef FITSET_H
#define FITSET_H

#include "fitdata.h"
#include "pmutex.h"
#include "zhash2d.h"
#include "zhashtable.h"

#include <stdio.h>

enum {
	FitSet_Version = 20080407,  // the FitSet block
	GridSet_Version = 20080617, // the GridSet block
};

#define FITSET_SORTKEY_SIZE 32 // bytes of FitSet::sortKey
#define GRIDSET_MAX_STEPS 1024 // cells per side a stored grid may claim

struct FitSet {
	ZHashTable properties;             // "name", "tolerance", "paramName1", ... (first member)
	FitData** ppFitData;               // the owned fits; arraySize slots
	int arraySize;                     // capacity: 16 after construction, doubled when full, 0 after clear
	int fitCount;                      // fits in use
	char sortKey[FITSET_SORTKEY_SIZE]; // "Chi2", a parameter name, or empty
	PMutex mutex;                      // guards appends

	FitSet();
	~FitSet();
	FitSet( const FitSet& ) = delete;
	FitSet& operator=( const FitSet& ) = delete;

	// Empties the table, destroys the fits when deleteFits, releases the array.
	void clear( bool deleteFits );
	// Appends and takes ownership; locks unless the caller holds the mutex.
	void addFit( FitData* fit, bool callerHoldsLock = false );
	// Appends a copy of source (sharing its systems) whose initial values are
	// its best-fit values; returns the copy.
	FitData* allocFit( FitData& source, bool callerHoldsLock = false );
	// Sorts ascending by "Chi2" or by a parameter of the first fit (which
	// must have it); on an empty set only stores the key.
	void sortByValue( const char* key );
	// The sort value of fit index of array (this set's when null).
	double getSortValue( int index, FitData** array = nullptr );
	double getMinValue();
	double getMaxValue();
	// The fit whose sort value is nearest; null without key or fits.
	FitData* getNearestByValue( double value );
	// Counts the fits into n bins between the first and the last sort value.
	void getHistogram( int* bins, int n );
	// Lists the fits in the trace log, sorted by key.
	void dump( const char* key );

	// The block; load returns 1, or 0 with the set emptied.
	int loadBinary( FILE* file, int swap );
	int saveBinary( FILE* file );
};

struct GridSet {
	FitSet gridFits;            // every fit of the grid; its table is the grid's
	ZHash2D spatialHash;        // one element per fit at (parameter 1, parameter 2)
	FitSet lowerBoundsDetailP1; // fits below the lower edge of parameter 1
	FitSet lowerBoundsDetailP2; // fits below the lower edge of parameter 2

	GridSet();
	~GridSet();
	GridSet( const GridSet& ) = delete;
	GridSet& operator=( const GridSet& ) = delete;

	// Empties gridFits (destroying its fits when deleteFits), the hash and
	// both detail sets (their fits always destroyed).
	void clear( bool deleteFits );
	// A new n x n hash over the ranges, holding every fit of gridFits when
	// both parameter names are set.
	void initSpatialHash( int n, float x0, float x1, float y0, float y1 );
	void clearSpatialHash();
	// Appends the fit and puts it in the cell of (x, y), both under the
	// mutex of gridFits.
	void addFit( FitData* fit, float x, float y );
	// The fit of the cell holding (x, y), the latest when several; or null.
	FitData* fitFromCoords( float x, float y );
	// The first fit of a cell, or null (also for a cell outside the grid).
	FitData* fitInCell( int row, int col );
	// Whether some neighbour cell of fit is empty; with newFitOut a new fit
	// (owned by the caller) proposed at that cell's centre.
	bool hasEmptyNeighbor( FitData* fit, FitData** newFitOut );
	bool isComplete( double chi2Limit );
	bool lowerBoundsDetailCriteria( double chi2Limit );
	// A grid of the same geometry keeping, per cell, the best fit of setA,
	// setB and this grid; its lists point at their fits.
	GridSet* createShadowGridWithBoundaryFeatures( FitSet* setA, FitSet* setB );

	// The block; load returns 1, or 0 with the grid emptied.
	int loadBinary( FILE* file, int swap );
	int saveBinary( FILE* file );
};

#endif
