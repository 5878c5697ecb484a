// vek_data: the data repository (ProjectData) and its trace collections.
//
// The repository owns every measured or imported trace of a project, each
// under an id, and groups them in named collections. Experiments never own
// repository traces: they refer to them by id from their mixing steps' data
// references and rebuild their own copies (vek_exp).
//
// Invariants kept here:
// - One counter, nextId, gives the ids of traces and collections alike; it
//   only grows and is saved with the repository, so an id is never given
//   twice within a project.
// - Every trace of the repository carries its "id"; every id listed by a
//   collection names a trace of the repository. Code that deletes traces
//   follows with updateCollectionsAfterTraceDelete, which restores it; the
//   loader drops ids that name no trace.
// - A trace may belong to any number of collections, or to none.
//
// Threads: the repository has no lock. It is edited on the main thread
// only, and never while a fit or ChiScape run is live (a "fit", "chiscape"
// or ChiScape sub-task pending or running, or gComputingChiScape set):
// projectDataEditable() says when it may be. Such a run reads the repository
// on its workers (the fit set-up, the spectral residual, the amplitude
// coefficients) without a lock, and every trace and collection it reaches
// stays as it is until the run ends. Every editing entry point (a project or
// repository load, a data import or deletion, clearProjectData) asks first
// and refuses, changing nothing, while a run is live; the loaders here do.
// A self-modelling run reads no repository (its input is copied when it is
// prepared) and does not stop edits. The main thread reads without a lock.
// Sections of vek_data.cpp: records | ids and look-ups | collections |
// import of old data. The blocks, the text export and the dump live in
// vek_data_io.cpp.
#ifndef VEK_DATA_H
#define VEK_DATA_H

#include "kineticbase.h"
#include "zhashtable.h"
#include "ztl.h"

#include <stdio.h>

#include <string>

// Version words of the repository block and of the collection block.
enum { ProjectData_Version = 20090628 };
enum { TraceCollection_Version = 20090628 };

// A named group of repository traces, by id.
struct TraceCollection {
	ZHashTable properties; // "id", "name", "plot", "dimensions", "vsWavelength", ...
	ZTLVec<int> traceIds;  // ids of the collection's traces, in order

	TraceCollection() : properties( 64 ) {}
	TraceCollection( const TraceCollection& ) = delete;
	TraceCollection& operator=( const TraceCollection& ) = delete;

	void clear(); // empties the table and the ids
	int saveBinary( FILE* file );
	// Reads a collection block into this collection (emptied first). Returns
	// 0 for another version or a damaged block, the collection then empty.
	int loadBinary( FILE* file, int swap );
};

class ProjectData {
  public:
	ZHashTable properties;                // saved with the block
	int nextId;                           // the next id to give (traces and collections)
	ZTLPVec<KineticTrace> traces;         // owned, in insertion order
	ZTLPVec<TraceCollection> collections; // owned, in insertion order

	ProjectData();
	~ProjectData();
	ProjectData( const ProjectData& ) = delete;
	ProjectData& operator=( const ProjectData& ) = delete;

	void clear(); // table, traces and collections; nextId 0

	// Records -----------------------------------------------------------------
	// Takes the trace, gives it "id" = nextId (and "plot" 1 when it has no
	// "plot"), appends it; returns the id.
	int add( KineticTrace* trace );
	// Takes the collection and gives it "id" = nextId.
	void add( TraceCollection* collection );
	void del( KineticTrace* trace );         // deletes it; collections untouched
	void delTrace( int id );                 // as del; nothing for an unknown id
	void del( TraceCollection* collection ); // its traces stay
	// Removes from every collection the ids that name no trace, then deletes
	// every collection left without ids (also one that was empty before).
	void updateCollectionsAfterTraceDelete();

	// Look-ups (null when nothing matches) ---------------------------------------
	KineticTrace* getTraceFromId( int id );
	TraceCollection* getTraceCollectionFromId( int id );
	TraceCollection* getTraceCollectionFromName( const char* name );
	// Appends the collection's traces in its order; an id naming no trace is
	// a programming error.
	void getTracesFromCollection( TraceCollection& collection, ZTLVec<KineticTrace*>& out );
	// Appends every collection holding the trace's id (each once); returns
	// out's count.
	int getCollectionsFromTrace( KineticTrace* trace, ZTLVec<TraceCollection*>& out );

	// Collections -------------------------------------------------------------------
	// A new collection of the vector's non-null traces, each added in order,
	// then the collection (so it takes the id after theirs).
	TraceCollection* addAsCollection( ZTLVec<KineticTrace*>& traces );
	// A new collection of single-row copies of the trace's rows (the trace
	// itself is not taken).
	TraceCollection* addAsCollection( KineticTrace* trace );
	// Replaces the collection's traces by those of the vector (see the .cpp).
	void updateCollectionFromVec( TraceCollection* collection, ZTLVec<KineticTrace*>& traces,
	                              int keepProperties, int deleteSources );
	// Groups the collection's traces by equal time axes into new collections
	// appended to out (not cleared; owned by out, not in the repository).
	// consecutive 1 compares with the latest group only. Returns out's count.
	int splitCollectionByTimeBasis( TraceCollection& collection, ZTLPVec<TraceCollection>& out,
	                                int consecutive );
	void getBoundsForCollection( TraceCollection& collection, double& tMin, double& tMax, double& vMin,
	                             double& vMax, int reset );

	// Files (vek_data_io.cpp) ---------------------------------------------------------
	// Writes the collection as a tab-separated table, whole (zfiles): 1, or
	// 0 for an unknown id or a file that cannot be written, with the reason
	// (the file under path as it was, no partial file left).
	int exportCollectionAsText( int collectionId, const char* path, std::string& reason );
	int exportCollectionAsText( int collectionId, const char* path );
	int saveBinary( FILE* file );
	// Replaces the repository by a block's contents. Returns 0 for a refused
	// header or while a run is live (the repository as it was), or for a
	// wrong version or a damaged block (the repository then empty).
	int loadBinary( FILE* file );
	void dump(); // the structure, to the trace log
};

// The tab-separated table of the collection export: an optional sigma line,
// the header line, then one line per row of values ("null" where missing
// is non-zero, else as exportNumberText writes it: ten significant digits,
// "NaN", "inf", "-inf"). Written whole: 0 with the reason when the file
// cannot be written (the file as it was).
int printTable( ZMat& values, ZMat& missing, ZTLPVec<char>& headers, ZTLPVec<char>* sigmaLine,
                const char* path, std::string& reason );

// Removes every binary record from a table that a file filled. Nothing the
// plugin writes stores one, and a binary value reads as a number only at
// exactly that number's width, so such a record could only stop a later
// reader. Returns how many went.
int dropBinaryRecords( ZHashTable& table );

// 1 when the repository may be edited: no fit or ChiScape run is live (see
// the top of this file). Main thread.
int projectDataEditable();

// Moves the measured traces that experiments of an old project own into the
// repository, one collection per series. Returns 1; 0, changing nothing,
// while a run is live.
int importDataFromSystem( KineticSystem* system, ProjectData* data );

#endif
