// vek_chiscape_plot: the stored plots of a ChiScape analysis. See
// vek_chiscape_plot.h. (newScatterPlot reads the analysis and lives with it
// in vek_chiscape_data.cpp.)
#include "vek_chiscape_plot.h"

#include "kineticbase_blockio.h"
#include "zendian.h"
#include "ztime.h"
#include "ztrace.h"

#include <assert.h>
#include <limits.h>

// Bytes of the smallest plot block: version, an empty table (size and
// "1.0" header) and an empty matrix header.
enum { plotBlockMinBytes = 4 + 4 + 16 + 8 };

// The block is the version, the properties table, then the matrix, in the order loadBinary reads
// them; the chain stops at the first failed write and returns 0.
int PlotData::saveBinary( FILE* file ) {
	return kineticWriteI32( file, PlotData_Version ) && zHashTableSave( props, file ) && data.saveBin( file );
}

int PlotData::loadBinary( FILE* file, int swap ) {
	KineticBlockReader in( file, swap );
	int version = 0;
	// Both are emptied before reading so that a refused block never leaves the previous plot's
	// contents behind.
	props.clear();
	data.clear();
	if ( !in.i32( version ) || version != PlotData_Version ) {
		trace( "PlotData block refused: version %d\n", version );
		return 0;
	}
	if ( !in.table( props ) || !data.loadBin( file ) ) {
		trace( "PlotData block refused: damaged table or matrix\n" );
		props.clear();
		data.clear();
		return 0;
	}
	return 1;
}

ChiScapePlotData::ChiScapePlotData() : nextId( 0 ), props( 64 ), byId( 64 ) {}

ChiScapePlotData::~ChiScapePlotData() {
	clear();
}

void ChiScapePlotData::clear() {
	nextId = 0;
	props.clear();
	plots.clear();
	byId.clear();
}

PlotData* ChiScapePlotData::newPlotData( const char* name, PlotDataType type ) {
	assert( name && "name" );
	PlotData* p = new PlotData;
	int id = nextId;
	// The counter stops at INT_MAX rather than wrapping, so every id handed out is non-negative.
	if ( nextId < INT_MAX ) nextId++;
	p->props.putS( "name", name );
	p->props.putI( "type", type );
	p->props.putS( "created_at", zTimeGetLocalTimeString( 1 ) );
	p->props.putI( "id", id );
	plots.add( p );
	// byId is keyed by the raw bytes of the int id, so lookups must pass an int of the same size.
	byId.bputP( &id, sizeof( id ), p );
	return p;
}

PlotData* ChiScapePlotData::getPlotDataFromId( int id ) {
	return (PlotData*)byId.bgetp( &id, sizeof( id ) );
}

void ChiScapePlotData::delPlotData( PlotData* plot ) {
	if ( !plot ) return;
	int id = plot->props.getI( "id", -1 );
	// The id entry is dropped only while it still maps to this plot, so another plot holding the
	// same id keeps its lookup.
	if ( getPlotDataFromId( id ) == plot ) byId.bputP( &id, sizeof( id ), nullptr, 0, 1 );
	for ( int i = 0; i < plots.count; i++ ) {
		if ( plots.items[i] == plot ) {
			plots.del( i );
			return;
		}
	}
}

int ChiScapePlotData::saveBinary( FILE* file ) {
	// Layout: compatibility header, version, table, next id, plot count, then each plot block.
	int ok = saveBinaryCompatData( file ) && kineticWriteI32( file, ChiScapePlotData_Version ) &&
	         zHashTableSave( props, file ) && kineticWriteI32( file, nextId ) &&
	         kineticWriteI32( file, plots.count );
	for ( int i = 0; ok && i < plots.count; i++ )
		ok = plots.items[i]->saveBinary( file );
	return ok;
}

int ChiScapePlotData::loadBinary( FILE* file ) {
	int swap = 0, pointerSize = 4;
	clear();
	auto fail = [&]( const char* why ) {
		trace( "ChiScape plot list refused: %s\n", why );
		clear();
		return 0;
	};
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return fail( "no compatibility header" );
	KineticBlockReader in( file, swap );
	int version = 0, next = 0, count = 0;
	if ( !in.i32( version ) ) return fail( "short block" );
	if ( version != ChiScapePlotData_Version ) return fail( "unknown version" );
	// The count is checked against the bytes left, at plotBlockMinBytes per plot.
	if ( !in.table( props ) || !in.i32( next ) || !in.count( count, plotBlockMinBytes ) )
		return fail( "damaged header" );
	plots.setCount( count );
	int maxId = -1;
	for ( int i = 0; i < count; i++ ) {
		PlotData* p = new PlotData;
		// Each plot enters the list before it is read, so a failed read leaves it where fail()
		// clears the list.
		plots.set( i, p );
		if ( !p->loadBinary( file, swap ) ) return fail( "damaged plot" );
		int id = p->props.getI( "id", -1 );
		byId.bputP( &id, sizeof( id ), p );
		if ( id > maxId ) maxId = id;
	}
	// New plots never take an id a loaded one holds.
	long long after = (long long)maxId + 1;
	// The larger of the stored counter and one past the highest loaded id wins: next 5 with ids up
	// to 7 gives 8; next 10 gives 10. The sum is formed in long long so maxId INT_MAX clamps to
	// INT_MAX, and an empty list gives max(next, 0).
	nextId = next > after ? next : after > INT_MAX ? INT_MAX : (int)after;
	return 1;
}
