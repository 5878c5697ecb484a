// vek_data: the data repository's records, look-ups and collections, and the
// import of the measured data that old projects kept in their experiments.
//
// Sections: records | ids and look-ups | collections | import of old data.
#include "vek_data.h"

#include "vek_threadpool.h"
#include "wexutil.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <assert.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

// A text property read into a string (tables hand out buffers that the next
// conversion reuses).
static std::string textOf( ZHashTable& table, const char* key, const char* dflt ) {
	char buf[1024];
	int len = sizeof( buf );
	const char* s = table.getS( key, dflt, buf, &len );
	return s ? s : "";
}

// =====================================================================
// RECORDS
// =====================================================================

void TraceCollection::clear() {
	properties.clear();
	traceIds.clear();
}

ProjectData::ProjectData() : properties( 64 ), nextId( 0 ) {}

ProjectData::~ProjectData() {
	clear();
}

void ProjectData::clear() {
	properties.clear();
	traces.clear();
	collections.clear();
	nextId = 0;
}

int ProjectData::add( KineticTrace* trace ) {
	assert( trace );
	assert( nextId < INT_MAX );
	int id = nextId++;
	trace->properties.putI( "id", id );
	if ( !trace->properties.has( "plot" ) ) trace->properties.putI( "plot", 1 );
	traces.add( trace );
	return id;
}

void ProjectData::add( TraceCollection* collection ) {
	assert( collection );
	assert( nextId < INT_MAX );
	collection->properties.putI( "id", nextId++ );
	collections.add( collection );
}

void ProjectData::del( KineticTrace* trace ) {
	for ( int i = 0; i < traces.count; i++ ) {
		if ( traces.items[i] == trace ) {
			traces.del( i );
			return;
		}
	}
}

void ProjectData::delTrace( int id ) {
	KineticTrace* t = getTraceFromId( id );
	if ( t ) del( t );
}

void ProjectData::del( TraceCollection* collection ) {
	for ( int i = 0; i < collections.count; i++ ) {
		if ( collections.items[i] == collection ) {
			collections.del( i );
			return;
		}
	}
}

void ProjectData::updateCollectionsAfterTraceDelete() {
	for ( int c = 0; c < collections.count; ) {
		ZTLVec<int>& ids = collections.items[c]->traceIds;
		for ( int i = 0; i < ids.count; ) {
			if ( getTraceFromId( ids.items[i] ) )
				i++;
			else
				ids.del( i );
		}
		if ( ids.count == 0 )
			collections.del( c ); // the next collection moves into slot c
		else
			c++;
	}
}

int dropBinaryRecords( ZHashTable& table ) {
	std::vector<std::string> keys;
	table.lock();
	for ( int i = 0; i < table.size; i++ ) {
		int len = 0;
		char* key = table.getKey( i, &len, 1 );
		if ( key && table.getType( i, 1 ) == zhBIN ) keys.push_back( std::string( key, (size_t)len ) );
	}
	table.unlock();
	for ( const std::string& key : keys )
		table.bputB( key.data(), (int)key.size(), nullptr, 0 );
	return (int)keys.size();
}

// =====================================================================
// IDS AND LOOK-UPS
// =====================================================================

KineticTrace* ProjectData::getTraceFromId( int id ) {
	for ( int i = 0; i < traces.count; i++ )
		if ( traces.items[i]->properties.getI( "id", -1 ) == id ) return traces.items[i];
	return nullptr;
}

TraceCollection* ProjectData::getTraceCollectionFromId( int id ) {
	for ( int i = 0; i < collections.count; i++ )
		if ( collections.items[i]->properties.getI( "id", -1 ) == id ) return collections.items[i];
	return nullptr;
}

TraceCollection* ProjectData::getTraceCollectionFromName( const char* name ) {
	if ( !name ) return nullptr;
	for ( int i = 0; i < collections.count; i++ ) {
		ZHashTable& p = collections.items[i]->properties;
		if ( p.has( "name" ) && textOf( p, "name", "" ) == name ) return collections.items[i];
	}
	return nullptr;
}

void ProjectData::getTracesFromCollection( TraceCollection& collection, ZTLVec<KineticTrace*>& out ) {
	for ( int i = 0; i < collection.traceIds.count; i++ ) {
		KineticTrace* kt = getTraceFromId( collection.traceIds.items[i] );
		assert( kt );
		out.add( kt );
	}
}

int ProjectData::getCollectionsFromTrace( KineticTrace* trace, ZTLVec<TraceCollection*>& out ) {
	if ( !trace || !trace->properties.has( "id" ) ) return out.count;
	int id = trace->properties.getI( "id", -1 );
	for ( int c = 0; c < collections.count; c++ ) {
		ZTLVec<int>& ids = collections.items[c]->traceIds;
		for ( int i = 0; i < ids.count; i++ ) {
			if ( ids.items[i] == id ) {
				out.addUniq( collections.items[c] );
				break;
			}
		}
	}
	return out.count;
}

// =====================================================================
// COLLECTIONS
// =====================================================================

TraceCollection* ProjectData::addAsCollection( ZTLVec<KineticTrace*>& vec ) {
	TraceCollection* c = new TraceCollection;
	for ( int i = 0; i < vec.count; i++ )
		if ( vec.items[i] ) c->traceIds.add( add( vec.items[i] ) );
	add( c );
	return c;
}

TraceCollection* ProjectData::addAsCollection( KineticTrace* src ) {
	assert( src );
	TraceCollection* c = new TraceCollection;
	for ( int r = 0; r < src->rows; r++ ) {
		KineticTrace* t = new KineticTrace;
		t->init( 1, src->cols, src->sigma ? 1 : 0, 0 );
		t->properties.copyFrom( src->properties );
		t->cols = src->cols;
		// The sigmas as getSigma gives them, in one pass.
		std::vector<double> sigmas( (size_t)src->cols );
		if ( src->sigma && src->cols > 0 ) src->getSigmasOfRow( r, 0, src->cols, sigmas.data(), 1.0 );
		for ( int i = 0; i < src->cols; i++ ) {
			double s = sigmas[(size_t)i];
			t->set( i, 0, src->time[i], src->getColPtr( i )[r], src->sigma ? &s : nullptr );
		}
		c->traceIds.add( add( t ) );
	}
	add( c );
	return c;
}

// 1 when some collection lists the id.
static int anyCollectionHolds( ProjectData& data, int id ) {
	for ( int c = 0; c < data.collections.count; c++ ) {
		ZTLVec<int>& ids = data.collections.items[c]->traceIds;
		for ( int i = 0; i < ids.count; i++ )
			if ( ids.items[i] == id ) return 1;
	}
	return 0;
}

// 1 when the repository owns this very trace object.
static int ownedBy( ProjectData* data, KineticTrace* t ) {
	for ( int i = 0; i < data->traces.count; i++ )
		if ( data->traces.items[i] == t ) return 1;
	return 0;
}

// The collection's traces at entry (old, n of them) take the contents of the
// vector's (new, m of them): the first min(n, m) old traces take over the new
// traces' arrays (with keepProperties keeping every property of their own;
// without, taking the new trace's properties but keeping their "id"); with
// deleteSources each new trace taken over is deleted and its slot nulled. A
// shorter vector drops the surplus ids, deleting the traces no collection
// holds any more; a longer one appends the new traces, added to the
// repository unless it already holds them. A null entry is skipped, and a
// trace that is already the old one, or a repository trace, is never deleted.
void ProjectData::updateCollectionFromVec( TraceCollection* collection, ZTLVec<KineticTrace*>& vec,
                                           int keepProperties, int deleteSources ) {
	assert( collection );
	ZTLVec<KineticTrace*> old;
	getTracesFromCollection( *collection, old );
	int n = old.count, m = vec.count;

	for ( int i = 0; i < n && i < m; i++ ) {
		KineticTrace *o = old.items[i], *t = vec.items[i];
		if ( !t || t == o ) continue;
		ZHashTable saved( 64 );
		saved.copyFrom( keepProperties ? o->properties : t->properties );
		int id = o->properties.getI( "id", -1 );
		o->stealOwnershipFrom( *t );
		o->properties.copyFrom( saved );
		o->properties.putI( "id", id );
		if ( deleteSources && !ownedBy( this, t ) ) {
			delete t;
			vec.items[i] = nullptr;
		}
	}

	if ( m < n ) {
		ZTLVec<int> dropped;
		for ( int i = m; i < n; i++ )
			dropped.add( collection->traceIds.items[i] );
		collection->traceIds.setCount( m );
		for ( int i = 0; i < dropped.count; i++ )
			if ( !anyCollectionHolds( *this, dropped.items[i] ) ) delTrace( dropped.items[i] );
	}

	for ( int i = n; i < m; i++ ) {
		KineticTrace* t = vec.items[i];
		if ( !t ) continue;
		int id = t->properties.getI( "id", -1 );
		if ( !t->properties.has( "id" ) || getTraceFromId( id ) != t ) id = add( t );
		collection->traceIds.add( id );
	}
}

int ProjectData::splitCollectionByTimeBasis( TraceCollection& collection, ZTLPVec<TraceCollection>& out,
                                             int consecutive ) {
	ZTLVec<KineticTrace*> list;
	getTracesFromCollection( collection, list );
	ZTLVec<KineticTrace*> bases; // the first trace of each group made here
	int first = out.count;
	for ( int i = 0; i < list.count; i++ ) {
		int group = -1;
		if ( consecutive ) {
			if ( bases.count && list.items[i]->sameTimeEntries( *bases.items[bases.count - 1] ) )
				group = bases.count - 1;
		} else {
			for ( int g = 0; g < bases.count && group < 0; g++ )
				if ( list.items[i]->sameTimeEntries( *bases.items[g] ) ) group = g;
		}
		if ( group < 0 ) {
			out.add( new TraceCollection );
			bases.add( list.items[i] );
			group = bases.count - 1;
		}
		out.items[first + group]->traceIds.add( collection.traceIds.items[i] );
	}
	return out.count;
}

void ProjectData::getBoundsForCollection( TraceCollection& collection, double& tMin, double& tMax,
                                          double& vMin, double& vMax, int reset ) {
	ZTLVec<KineticTrace*> list;
	getTracesFromCollection( collection, list );
	for ( int i = 0; i < list.count; i++ )
		list.items[i]->getBounds( tMin, tMax, vMin, vMax, reset && i == 0 );
}

// =====================================================================
// IMPORT OF OLD DATA
// =====================================================================

static int isIn( ZTLVec<KineticExperiment*>& list, KineticExperiment* e ) {
	for ( int i = 0; i < list.count; i++ )
		if ( list.items[i] == e ) return 1;
	return 0;
}

// One collection of the measured traces of a list of experiments (a series,
// or one experiment): each trace is added to the repository and named "S%d"
// with index + 1, or by its series concentration when the list holds a
// series; the experiments no longer own their measured traces.
// An experiment already in done is left out (two experiments may claim the
// same series in a damaged file), and so is a list the experiment borrows
// from the repository: a trace is never added twice.
static void importExperiments( ProjectData* data, int index, ZTLVec<KineticExperiment*>& list,
                               KineticExperiment* master, ZTLVec<KineticExperiment*>& done ) {
	int s = list.count;
	TraceCollection* c = new TraceCollection;
	c->properties.putI( "concSeries", s > 1 );
	c->properties.putS( "optime",
	                    ZTmpStr( "%s (from v2)", textOf( master->properties, "name", "" ).c_str() ) );
	for ( int k = 0; k < list.count; k++ ) {
		KineticExperiment* e = list.items[k];
		if ( isIn( done, e ) ) continue;
		done.add( e );
		if ( !e->ownsMeasured ) continue; // a borrowed list is the repository's already
		for ( int j = 0; j < e->measured.count; j++ ) {
			KineticTrace* t = e->measured.items[j];
			if ( !t || ownedBy( data, t ) ) continue;
			dropBinaryRecords( t->properties );
			data->add( t );
			if ( s > 1 ) {
				double conc = e->getSeriesConcentration();
				t->properties.putD( "concentration", conc );
				t->properties.putS( "name", formatFloat( conc, 3, 'g', -1, 1 ) );
			} else {
				t->properties.putS( "name", ZTmpStr( "S%d", index + 1 ) );
			}
			std::string desc = textOf( t->properties, "desc", "" );
			t->properties.putS( "source", desc.c_str() );
			c->properties.putS( "source", desc.c_str() );
			t->properties.putS( "optime", ZTmpStr( "V1/V2 Experiment Data, %d pts", t->cols ) );
			c->traceIds.add( t->properties.getI( "id", -1 ) );
		}
		e->ownsMeasured = 0; // the repository owns them now
	}
	if ( c->traceIds.count )
		data->add( c );
	else
		delete c;
}

// Series by series (a master and its members; an equilibrium or pulse-chase
// master alone). An experiment no series reached (a member of such a master,
// or a member whose master is missing) is then imported on its own, so no
// measured trace is left without an id.
int importDataFromSystem( KineticSystem* system, ProjectData* data ) {
	if ( !projectDataEditable() ) {
		trace( "importDataFromSystem: refused while a fit or ChiScape run is live.\n" );
		return 0;
	}
	ZTLVec<KineticExperiment*> done;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* master = system->experiments.items[i];
		if ( master->slaveToExperimentId != -1 ) continue;
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 0 );
		importExperiments( data, i, series, master, done );
	}
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( isIn( done, e ) ) continue;
		ZTLVec<KineticExperiment*> alone;
		alone.add( e );
		importExperiments( data, i, alone, e, done );
	}
	return 1;
}

int projectDataEditable() {
	if ( gComputingChiScape.load() ) return 0;
	ThreadPool* pool = g_pThreadPool;
	if ( !pool ) return 1; // without workers every run runs on the main thread
	for ( const char* task : { "fit", "chiscape", "computeBoundaryFitSet", "computeGridFitSet" } )
		if ( pool->taskCount( task, nullptr, nullptr ) ) return 0;
	return 1;
}
