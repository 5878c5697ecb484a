// Tests of the data repository's records and collections: the one id
// counter, deletions and the collection invariant, collection edits, the
// splitting of a multi-row trace, grouping by time axis and bounds, and the
// import of the measured data of an old project.
#include "_vek.h"
#include "testtraces.h"
#include "simsystem.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Builds a one-row trace whose values are all 1.0 at the given times (two points, at 0 and 1, by
// default) and gives it the name property, so tests can tell traces apart by name.
KineticTrace* named( const char* name, std::vector<double> times = { 0.0, 1.0 } ) {
	std::vector<double> values( times.size(), 1.0 );
	KineticTrace* t = oneRow( times, values );
	t->properties.putS( "name", name );
	return t;
}

std::string text( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// Copies a collection's id list into a vector so that a whole list can be checked in one
// comparison, order included.
std::vector<int> ids( TraceCollection& c ) {
	return std::vector<int>( c.traceIds.items, c.traceIds.items + c.traceIds.count );
}

// Gives -1 for a trace that carries no id property, as a loose trace does before it joins the
// repository.
int idOf( KineticTrace* t ) {
	return t->properties.getI( "id", -1 );
}

} // namespace

// ---------------------------------------------------------------- ids

TEST( Repository, TracesAndCollectionsShareOneCounter ) {
	// The numbers come from one counter in order of adding: trace a takes 0, the collection 1,
	// trace b 2, which leaves nextId at 3.
	ProjectData d;
	EXPECT_EQ( 0, d.add( named( "a" ) ) );
	TraceCollection* c = new TraceCollection;
	d.add( c );
	EXPECT_EQ( 1, c->properties.getI( "id", -1 ) );
	EXPECT_EQ( 2, d.add( named( "b" ) ) );
	EXPECT_EQ( 3, d.nextId );
	EXPECT_EQ( 0, idOf( d.getTraceFromId( 0 ) ) );
	EXPECT_EQ( nullptr, d.getTraceFromId( 1 ) ); // a collection's id names no trace
	EXPECT_EQ( c, d.getTraceCollectionFromId( 1 ) );
	EXPECT_EQ( nullptr, d.getTraceCollectionFromId( 0 ) );
}

// An existing plot flag of 0 survives the add, while a trace with no flag gets plot 1.
TEST( Repository, AddKeepsAPlotFlagAndSetsAMissingOne ) {
	ProjectData d;
	KineticTrace* hidden = named( "hidden" );
	hidden->properties.putI( "plot", 0 );
	d.add( hidden );
	KineticTrace* plain = named( "plain" );
	d.add( plain );
	EXPECT_EQ( 0, hidden->properties.getI( "plot", -1 ) );
	EXPECT_EQ( 1, plain->properties.getI( "plot", -1 ) );
}

// An id the trace already carries (40) is overwritten by the counter's next value, 0.
TEST( Repository, AddGivesANewIdOverAnOldOne ) {
	ProjectData d;
	KineticTrace* t = named( "a" );
	t->properties.putI( "id", 40 );
	EXPECT_EQ( 0, d.add( t ) );
	EXPECT_EQ( 0, idOf( t ) );
}

// After ids 0 and 1 are deleted the counter stays at 2, so trace c gets 2 and never reuses 0;
// deleting the unknown id 77 leaves the one trace in place.
TEST( Repository, IdsAreNeverGivenTwice ) {
	ProjectData d;
	d.add( named( "a" ) );
	d.add( named( "b" ) );
	d.delTrace( 1 );
	d.delTrace( 0 );
	EXPECT_EQ( 0, d.traces.count );
	EXPECT_EQ( 2, d.add( named( "c" ) ) );
	d.delTrace( 77 ); // unknown: nothing
	EXPECT_EQ( 1, d.traces.count );
}

// Unlike deletion, clear also empties the repository's own properties and sets the counter back to
// 0.
TEST( Repository, ClearEmptiesEverythingAndRestartsTheCounter ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	d.addAsCollection( v );
	d.properties.putI( "x", 1 );
	d.clear();
	EXPECT_EQ( 0, d.traces.count );
	EXPECT_EQ( 0, d.collections.count );
	EXPECT_EQ( 0, d.properties.numRecords );
	EXPECT_EQ( 0, d.nextId );
}

// ---------------------------------------------------------------- collections

TEST( Repository, AddAsCollectionNumbersTracesFirstThenTheCollection ) {
	// The null entry is skipped and takes no id: a and b get 0 and 1, then the collection gets 2,
	// and only two traces are stored.
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	v.add( nullptr );
	v.add( named( "b" ) );
	TraceCollection* c = d.addAsCollection( v );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), ids( *c ) );
	EXPECT_EQ( 2, c->properties.getI( "id", -1 ) );
	EXPECT_EQ( 2, d.traces.count );
}

// With nothing to number, the collection itself takes id 0 and the counter moves on to 1.
TEST( Repository, AnEmptyVectorStillMakesACollectionAndTakesAnId ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	TraceCollection* c = d.addAsCollection( v );
	EXPECT_EQ( 0, c->traceIds.count );
	EXPECT_EQ( 0, c->properties.getI( "id", -1 ) );
	EXPECT_EQ( 1, d.nextId );
	EXPECT_EQ( 1, d.collections.count );
}

TEST( Repository, DeletedTracesLeaveTheirCollections ) {
	ProjectData d;
	ZTLVec<KineticTrace*> only, three;
	only.add( named( "x" ) );
	three.add( named( "a" ) );
	three.add( named( "b" ) );
	three.add( named( "c" ) );
	TraceCollection* first = d.addAsCollection( only );   // trace 0, collection 1
	TraceCollection* second = d.addAsCollection( three ); // traces 2, 3, 4, collection 5
	ZTLVec<KineticTrace*> none;
	d.addAsCollection( none ); // an empty collection, 6
	second->traceIds.add( 0 ); // trace 0 belongs to two collections

	// delTrace alone leaves stale ids in the collections; updateCollectionsAfterTraceDelete then
	// removes ids 0 and 3 and drops every collection that holds no ids, including collection 6,
	// which was empty from the start.
	d.delTrace( 0 );
	d.delTrace( 3 );
	d.updateCollectionsAfterTraceDelete();
	ASSERT_EQ( 1, d.collections.count ); // the emptied one and the empty one are gone
	EXPECT_EQ( second, d.collections.items[0] );
	EXPECT_EQ( ( std::vector<int>{ 2, 4 } ), ids( *second ) );
	EXPECT_EQ( nullptr, d.getTraceCollectionFromId( 1 ) );
	(void)first;
}

// The trace keeps its id 0 and stays in the repository after its collection is gone.
TEST( Repository, DeletingACollectionKeepsItsTraces ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	TraceCollection* c = d.addAsCollection( v );
	d.del( c );
	EXPECT_EQ( 0, d.collections.count );
	EXPECT_EQ( 1, d.traces.count );
}

// The name match is exact: a different case or a trailing space finds nothing.
TEST( Repository, LookUpsByName ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	TraceCollection* c = d.addAsCollection( v );
	c->properties.putS( "name", "Spectra" );
	EXPECT_EQ( c, d.getTraceCollectionFromName( "Spectra" ) );
	EXPECT_EQ( nullptr, d.getTraceCollectionFromName( "spectra" ) );
	EXPECT_EQ( nullptr, d.getTraceCollectionFromName( "Spectra " ) );
}

// Trace 0 is in c1 once and in c2 twice, but is listed once per collection; c3 does not hold it
// and is not listed.
TEST( Repository, CollectionsOfATraceAreListedOnceEach ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	TraceCollection* c1 = d.addAsCollection( v );
	ZTLVec<KineticTrace*> none;
	TraceCollection* c2 = d.addAsCollection( none );
	TraceCollection* c3 = d.addAsCollection( none );
	c2->traceIds.add( 0 );
	c2->traceIds.add( 0 );
	(void)c3;
	ZTLVec<TraceCollection*> out;
	EXPECT_EQ( 2, d.getCollectionsFromTrace( d.getTraceFromId( 0 ), out ) );
	EXPECT_EQ( c1, out.items[0] );
	EXPECT_EQ( c2, out.items[1] );

	KineticTrace loose;
	// The result is the count of out, which is not cleared between calls, so these calls still
	// return 2 while appending nothing.
	EXPECT_EQ( 2, d.getCollectionsFromTrace( &loose, out ) ); // no id: nothing appended
	EXPECT_EQ( 2, d.getCollectionsFromTrace( nullptr, out ) );
}

// updateCollectionFromVec: old traces take over the new ones' points,
// surplus old traces leave, extra new traces join.
struct UpdateCase {
	const char* what;
	int oldCount;      // traces in the collection at entry
	int newCount;      // traces in the vector
	int lastNewHasId;  // the last new trace is already a repository trace
	int alsoElsewhere; // old trace 2 also belongs to another collection
	int wantIds;       // ids the collection holds afterwards
	int wantTraces;    // traces in the repository afterwards
};

class UpdateCollection : public ::testing::TestWithParam<UpdateCase> {};

// The old traces take ids 0 to oldCount-1 and the collection takes oldCount; with alsoElsewhere, a
// second, empty collection is given trace 2 so that this trace is still held after the update.
TEST_P( UpdateCollection, ReplacesGrowsOrShrinks ) {
	const UpdateCase& k = GetParam();
	ProjectData d;
	ZTLVec<KineticTrace*> old;
	for ( int i = 0; i < k.oldCount; i++ )
		old.add( named( ( "old" + std::to_string( i ) ).c_str() ) );
	TraceCollection* c = d.addAsCollection( old );
	if ( k.alsoElsewhere ) {
		ZTLVec<KineticTrace*> none;
		d.addAsCollection( none )->traceIds.add( 2 );
	}

	ZTLVec<KineticTrace*> fresh;
	KineticTrace* inRepo = nullptr;
	for ( int i = 0; i < k.newCount; i++ ) {
		// New trace i holds 10+i, 20+i, 30+i, so the value 20+i at point 1 shows which new trace's
		// points ended up in slot i of the collection.
		KineticTrace* t = oneRow( { 0.0, 1.0, 2.0 }, { 10.0 + i, 20.0 + i, 30.0 + i } );
		t->properties.putS( "name", ( "new" + std::to_string( i ) ).c_str() );
		// Only the last new trace is added to the repository before the update, so it already has
		// an id when the update sees it.
		if ( k.lastNewHasId && i == k.newCount - 1 ) {
			d.add( t );
			inRepo = t;
		}
		fresh.add( t );
	}
	d.updateCollectionFromVec( c, fresh, 1, 1 );

	EXPECT_EQ( k.wantIds, c->traceIds.count ) << k.what;
	EXPECT_EQ( k.wantTraces, d.traces.count ) << k.what;
	ZTLVec<KineticTrace*> now;
	d.getTracesFromCollection( *c, now );
	for ( int i = 0; i < now.count; i++ ) {
		KineticTrace* t = now.items[i];
		ASSERT_EQ( 3, t->cols ) << k.what;
		// Checks that slot i holds the points of new trace i, whether an old trace took them over
		// or the new trace joined itself.
		EXPECT_EQ( 20.0 + i, t->getColPtr( 1 )[0] ) << k.what;
		if ( i < k.oldCount ) {
			// Taken over: the old trace keeps its name and id.
			EXPECT_EQ( "old" + std::to_string( i ), text( t->properties, "name" ) ) << k.what;
			EXPECT_EQ( i, idOf( t ) ) << k.what;
			EXPECT_EQ( nullptr, fresh.items[i] ) << k.what; // deleted and nulled
		}
	}
	// A new trace that was already in the repository joins under the id it has, rather than a
	// fresh one.
	if ( inRepo && k.newCount > k.oldCount ) {
		EXPECT_EQ( idOf( inRepo ), c->traceIds.items[k.newCount - 1] );
	}
	// New traces that neither were taken over (nulled) nor ended up in the repository are still
	// owned by the test and are freed here.
	for ( int i = 0; i < fresh.count; i++ ) {
		if ( fresh.items[i] && !d.getTraceFromId( idOf( fresh.items[i] ) ) ) delete fresh.items[i];
	}
}

// In "shrinks: a trace held elsewhere stays", traces 0, 1, 2 give way to one new trace: trace 0
// takes its points, trace 1 is deleted, and trace 2 stays because the other collection holds it,
// which leaves 1 id and 2 traces.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCollection,
    ::testing::Values( UpdateCase{ "same length", 2, 2, 0, 0, 2, 2 },
                       UpdateCase{ "shrinks: surplus traces deleted", 3, 1, 0, 0, 1, 1 },
                       UpdateCase{ "shrinks: a trace held elsewhere stays", 3, 1, 0, 1, 1, 2 },
                       UpdateCase{ "grows: new traces join with new ids", 1, 3, 0, 0, 3, 3 },
                       UpdateCase{ "grows: a repository trace keeps its id", 1, 3, 1, 0, 3, 3 } ) );

// Passing the collection's own traces must not delete them or renumber them: ids 0 and 1 and the
// name "a" remain.
TEST( Repository, UpdateFromTheCollectionsOwnTracesChangesNothing ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	v.add( named( "b" ) );
	TraceCollection* c = d.addAsCollection( v );
	ZTLVec<KineticTrace*> same;
	d.getTracesFromCollection( *c, same );
	d.updateCollectionFromVec( c, same, 1, 1 );
	EXPECT_EQ( 2, d.traces.count );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), ids( *c ) );
	EXPECT_EQ( "a", text( d.getTraceFromId( 0 )->properties, "name" ) );
}

// With 0 as the third argument the new trace's name replaces the old one, while the trace is still
// found under id 0.
TEST( Repository, UpdateWithoutKeepingPropertiesKeepsTheId ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "a" ) );
	TraceCollection* c = d.addAsCollection( v );
	ZTLVec<KineticTrace*> fresh;
	fresh.add( named( "b" ) );
	d.updateCollectionFromVec( c, fresh, 0, 1 );
	KineticTrace* t = d.getTraceFromId( 0 );
	ASSERT_NE( nullptr, t );
	EXPECT_EQ( "b", text( t->properties, "name" ) );
}

// ---------------------------------------------------------------- splitting

TEST( Repository, AMultiRowTraceBecomesACollectionOfSingleRowTraces ) {
	// Each of the two rows becomes its own one-row trace (ids 0 and 1, collection 2) holding all
	// three points; the source's sigma is read at i*2+r, since the two rows of a point lie next to
	// each other.
	ProjectData d;
	KineticTrace src( 2, 4 );
	double v0[2] = { 1.0, 2.0 }, v1[2] = { 3.0, 4.0 }, v2[2] = { 5.0, 6.0 };
	double s0[2] = { 0.1, 0.2 }, s1[2] = { 0.3, 0.4 }, s2[2] = { 0.5, 0.6 };
	src.add( 0.0, v0, nullptr, s0 );
	src.add( 0.5, v1, nullptr, s1 );
	src.add( 2.0, v2, nullptr, s2 );
	src.properties.putS( "name", "Abs" );
	src.properties.putI( "id", 99 );

	TraceCollection* c = d.addAsCollection( &src );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), ids( *c ) );
	EXPECT_EQ( 2, c->properties.getI( "id", -1 ) );
	EXPECT_EQ( 99, src.properties.getI( "id", -1 ) ); // the source is not taken
	for ( int r = 0; r < 2; r++ ) {
		KineticTrace* t = d.getTraceFromId( r );
		ASSERT_NE( nullptr, t );
		EXPECT_EQ( 1, t->rows );
		ASSERT_EQ( 3, t->cols );
		ASSERT_NE( nullptr, t->sigma );
		EXPECT_EQ( nullptr, t->rowCoords );
		EXPECT_EQ( "Abs", text( t->properties, "name" ) );
		double times[3] = { 0.0, 0.5, 2.0 };
		for ( int i = 0; i < 3; i++ ) {
			EXPECT_EQ( times[i], t->time[i] );
			EXPECT_EQ( src.getColPtr( i )[r], t->getColPtr( i )[0] );
			EXPECT_EQ( src.sigma[i * 2 + r], t->sigma[i] );
		}
	}
}

// A sigma of 0 in the source comes out as the mean of its neighbours' (as
// the fit weighs it), in any unit S; a row of sigmas 0 alone gives 1 (no
// weighting, as the fit gives it).
TEST( Repository, SplittingTakesSigmasOfZeroFromTheirNeighbours ) {
	// Row 0 has sigmas 0.1S, 0, 0.5S: the zero becomes (0.1S+0.5S)/2 = 0.3S and 0.5S stays as it
	// is. Row 1 has only zeros, so each of its sigmas becomes 1.0, at any scale S.
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		ProjectData d;
		KineticTrace src( 2, 4 );
		const double s[3][2] = { { 0.1 * S, 0.0 }, { 0.0, 0.0 }, { 0.5 * S, 0.0 } };
		for ( int i = 0; i < 3; i++ ) {
			double v[2] = { S * i, S };
			src.add( i, v, nullptr, s[i] );
		}
		TraceCollection* c = d.addAsCollection( &src );
		KineticTrace* a = d.getTraceFromId( c->traceIds.items[0] );
		KineticTrace* b = d.getTraceFromId( c->traceIds.items[1] );
		EXPECT_NEAR( 0.3, a->sigma[1] / S, 1e-12 );
		EXPECT_NEAR( 0.5, a->sigma[2] / S, 1e-12 );
		for ( int i = 0; i < 3; i++ )
			EXPECT_EQ( 1.0, b->sigma[i] );
	}
}

// The source has three rows and one point: three traces come out with values 1, 2 and 3 and no
// sigma array.
TEST( Repository, SplittingATraceWithoutSigmaMakesNone ) {
	ProjectData d;
	KineticTrace src( 3, 4 );
	double v[3] = { 1.0, 2.0, 3.0 };
	src.add( 1.0, v );
	TraceCollection* c = d.addAsCollection( &src );
	ASSERT_EQ( 3, c->traceIds.count );
	for ( int r = 0; r < 3; r++ ) {
		KineticTrace* t = d.getTraceFromId( c->traceIds.items[r] );
		EXPECT_EQ( nullptr, t->sigma );
		EXPECT_EQ( v[r], t->getColPtr( 0 )[0] );
	}
}

// ---------------------------------------------------------------- grouping

TEST( Repository, GroupingComparesWithTheLatestGroupOnly ) {
	// With 1, C is compared only with B's group, so it starts a new group even though it matches
	// A, and D then joins C; the count of 4 includes the group that was already in the output.
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( named( "A", { 0.0, 1.0, 2.0 } ) );
	v.add( named( "B", { 0.0, 1.5, 2.0 } ) );
	v.add( named( "C", { 0.0, 1.0, 2.0 } ) );
	v.add( named( "D", { 0.0, 1.0, 2.0 } ) );
	TraceCollection* c = d.addAsCollection( v );

	ZTLPVec<TraceCollection> groups;
	groups.add( new TraceCollection ); // the output is not cleared
	EXPECT_EQ( 4, d.splitCollectionByTimeBasis( *c, groups, 1 ) );
	EXPECT_EQ( ( std::vector<int>{ 0 } ), ids( *groups.items[1] ) );
	EXPECT_EQ( ( std::vector<int>{ 1 } ), ids( *groups.items[2] ) );
	EXPECT_EQ( ( std::vector<int>{ 2, 3 } ), ids( *groups.items[3] ) );
	EXPECT_FALSE( groups.items[1]->properties.has( "id" ) );
	EXPECT_EQ( 1, d.collections.count ); // the groups are not in the repository

	ZTLPVec<TraceCollection> any;
	// With 0, C and D find A's group, which gives two groups: {0, 2, 3} and {1}.
	EXPECT_EQ( 2, d.splitCollectionByTimeBasis( *c, any, 0 ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 2, 3 } ), ids( *any.items[0] ) );
	EXPECT_EQ( ( std::vector<int>{ 1 } ), ids( *any.items[1] ) );
}

// The time bounds come from all points (0.5 to 4) and the value bounds from all values (-1 to 7).
TEST( Repository, BoundsOfACollection ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( oneRow( { 1.0, 2.0 }, { -1.0, 3.0 } ) );
	v.add( oneRow( { 0.5, 4.0 }, { 2.0, 7.0 } ) );
	TraceCollection* c = d.addAsCollection( v );
	double tMin = 0, tMax = 0, vMin = 0, vMax = 0;
	d.getBoundsForCollection( *c, tMin, tMax, vMin, vMax, 1 );
	EXPECT_EQ( 0.5, tMin );
	EXPECT_EQ( 4.0, tMax );
	EXPECT_EQ( -1.0, vMin );
	EXPECT_EQ( 7.0, vMax );
	// Without reset the bounds accumulate.
	tMin = 0.75;
	vMax = 100.0;
	// With 0, the bounds are only widened: tMin 0.75 drops to 0.5, and vMax 100, already beyond 7,
	// stays.
	d.getBoundsForCollection( *c, tMin, tMax, vMin, vMax, 0 );
	EXPECT_EQ( 0.5, tMin );
	EXPECT_EQ( 100.0, vMax );
}

// ---------------------------------------------------------------- old data

TEST( Repository, ImportOfOldDataMakesOneCollectionPerSeries ) {
	// Experiments 0 and 1 come from the build, and the series experiment 2 is added on 1; initial
	// values of A are set for 1 (2.5) and 2 (0.125), and these become the names of b and s.
	SimSystemT<DravonSystem> m;
	ASSERT_EQ( 1, m.build( "A = B", 2 ) );
	m.e( 0 ).properties.putS( "name", "First" );
	m.e( 1 ).properties.putS( "name", "Second" );
	KineticExperiment* slave = m.s.addSeriesExperiment( 1, m.reagent( "A" ), 0, 0 );
	ASSERT_NE( nullptr, slave );
	m.s.allocParameterInfo( nullptr );
	m.s.paramSetIC( 1, m.reagent( "A" ), 2.5 );
	m.s.paramSetIC( 2, m.reagent( "A" ), 0.125 );

	KineticTrace* a = oneRow( { 0.0, 1.0 }, { 1.0, 2.0 } );
	a->properties.putS( "desc", "file a" );
	KineticTrace* b = oneRow( { 0.0, 1.0, 2.0 }, { 1.0, 2.0, 3.0 } );
	KineticTrace* s = oneRow( { 0.0 }, { 1.0 } );
	s->properties.putS( "desc", "file s" );
	for ( int i = 0; i < 3; i++ )
		m.e( i ).ownsMeasured = 1;
	m.e( 0 ).measured.add( a );
	m.e( 0 ).measured.add( nullptr );
	m.e( 1 ).measured.add( b );
	m.e( 2 ).measured.add( s );

	ProjectData d;
	// The null entry in experiment 0 is skipped: a gets id 0 and its collection 1, then b and s
	// get 2 and 3 in the series collection.
	EXPECT_EQ( 1, importDataFromSystem( &m.s, &d ) );
	ASSERT_EQ( 3, d.traces.count );
	ASSERT_EQ( 2, d.collections.count );
	TraceCollection& c0 = *d.collections.items[0];
	TraceCollection& c1 = *d.collections.items[1];
	EXPECT_EQ( ( std::vector<int>{ 0 } ), ids( c0 ) );
	EXPECT_EQ( 1, c0.properties.getI( "id", -1 ) );
	EXPECT_EQ( 0, c0.properties.getI( "concSeries", -1 ) );
	EXPECT_EQ( "First (from v2)", text( c0.properties, "optime" ) );
	EXPECT_EQ( "file a", text( c0.properties, "source" ) );
	EXPECT_EQ( "S1", text( a->properties, "name" ) );
	EXPECT_EQ( "file a", text( a->properties, "source" ) );
	EXPECT_EQ( "V1/V2 Experiment Data, 2 pts", text( a->properties, "optime" ) );

	EXPECT_EQ( ( std::vector<int>{ 2, 3 } ), ids( c1 ) );
	EXPECT_EQ( 1, c1.properties.getI( "concSeries", -1 ) );
	EXPECT_EQ( "2.5", text( b->properties, "name" ) );
	EXPECT_EQ( 2.5, b->properties.getD( "concentration", 0.0 ) );
	EXPECT_EQ( "0.125", text( s->properties, "name" ) );
	EXPECT_EQ( "file s", text( c1.properties, "source" ) ); // the last trace's
	EXPECT_EQ( "V1/V2 Experiment Data, 3 pts", text( b->properties, "optime" ) );
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( 0, m.e( i ).ownsMeasured );
	m.e( 0 ).measured.clear(); // the repository owns them now
	m.e( 1 ).measured.clear();
	m.e( 2 ).measured.clear();
}

// A data reference from an experiment to trace t is set first, so the test can show that
// clearProjectData removes both the reference and the trace.
TEST( Repository, ClearProjectDataDropsEveryReference ) {
	ProjectData d;
	DravonSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	DravonExperiment* e = static_cast<DravonExperiment*>( s.newExperiment() );
	e->observableInstructions.add( strdup( "A" ) );
	KineticTrace* t = oneRow( { 0.0 }, { 1.0 } );
	d.add( t );
	ASSERT_EQ( 1, e->mixstepDataRefsSet( t, 0, -1, nullptr ) );
	clearProjectData( &s, &d );
	EXPECT_EQ( 0, e->mixstepDataRefsNonEmpty( -1 ) );
	EXPECT_EQ( 0, d.traces.count );
}
