// Tests of the repository block, the collection block, the collection text
// export and the dump: exact bytes, round trips, blocks of the other byte
// order, damaged blocks (which fail and leave the repository empty), the
// ids after a load, and the exact text of exports.
//
// Expected blocks are built here byte by byte (BlockBytes), independently of
// the writers; a nested property table is the table facility's own bytes.
#include "_vek.h"
#include "testtraces.h"
#include "fuzzseeds.h"
#include "importedtrace.h"
#include "kineticblocks.h"
#include "zui.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string text( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// The file form of a property table, as the table facility writes it.
std::string tableBytes( ZHashTable& t ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, zHashTableSave( t, f ) );
	std::string s = fileBytes( f );
	fclose( f );
	return s;
}

std::string saved( ProjectData& d ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, d.saveBinary( f ) );
	std::string s = fileBytes( f );
	fclose( f );
	return s;
}

int loadBytes( ProjectData& d, const std::string& bytes ) {
	FILE* f = fileWith( bytes );
	int ok = d.loadBinary( f );
	fclose( f );
	return ok;
}

BlockBytes& compat( BlockBytes& b ) {
	return b.i32( b.big ).i32( 20080627 ).i32( 8 ).i32( 4 );
}

// A hand-made repository in either byte order: traces 0 (2 points) and 2
// (1 point, with sigma), collection 1 holding 2 and 0, nextId as given.
std::string handBlock( int big, int nextId = 3 ) {
	BlockBytes b( big );
	compat( b ).i32( 20090628 ).table().i32( nextId ).i32( 2 );
	b.i32( 20100919 ).ints( { 1, 2, 0, 0 } ).f64( 0.0 ).f64( 1.0 ).f64( 5.0 ).f64( 6.0 );
	b.table( { { "id", "0" } } );
	b.i32( 20100919 ).ints( { 1, 1, 1, 0 } ).f64( 0.5 ).f64( 7.0 ).f64( 0.25 );
	b.table( { { "id", "2" } } );
	b.i32( 1 ).i32( 20090628 ).table( { { "id", "1" } } ).i32( 2 ).i32( 2 ).i32( 0 );
	return b.s;
}

// The repository of handBlock, checked.
void expectHandRepository( ProjectData& d, int nextId = 3 ) {
	EXPECT_EQ( nextId, d.nextId );
	ASSERT_EQ( 2, d.traces.count );
	KineticTrace* a = d.getTraceFromId( 0 );
	KineticTrace* b = d.getTraceFromId( 2 );
	ASSERT_TRUE( a && b );
	ASSERT_EQ( 2, a->cols );
	EXPECT_EQ( 1.0, a->time[1] );
	EXPECT_EQ( 6.0, a->getColPtr( 1 )[0] );
	ASSERT_EQ( 1, b->cols );
	ASSERT_NE( nullptr, b->sigma );
	EXPECT_EQ( 0.25, b->sigma[0] );
	ASSERT_EQ( 1, d.collections.count );
	TraceCollection* c = d.getTraceCollectionFromId( 1 );
	ASSERT_NE( nullptr, c );
	ASSERT_EQ( 2, c->traceIds.count );
	EXPECT_EQ( 2, c->traceIds.items[0] );
	EXPECT_EQ( 0, c->traceIds.items[1] );
}

// A repository with something in it, to see that loads replace it.
void fill( ProjectData& d ) {
	d.add( oneRow( { 0.0 }, { 1.0 } ) );
	ZTLVec<KineticTrace*> none;
	d.addAsCollection( none );
}

} // namespace

// ---------------------------------------------------------------- writing

TEST( RepositoryBlock, SmallRepositoryWritesTheExactBlock ) {
	ProjectData d;
	d.properties.putS( "note", "n" );
	KineticTrace* t = oneRow( { 0.0, 2.0 }, { 1.5, -3.0 }, { 0.5, 0.25 } );
	ZTLVec<KineticTrace*> v;
	v.add( t );
	TraceCollection* c = d.addAsCollection( v );
	c->properties.putS( "name", "C" );

	BlockBytes want;
	compat( want ).i32( 20090628 ).raw( tableBytes( d.properties ) ).i32( 2 ).i32( 1 );
	want.i32( 20100919 )
	    .ints( { 1, 2, 1, 0 } )
	    .f64( 0.0 )
	    .f64( 2.0 )
	    .f64( 1.5 )
	    .f64( -3.0 )
	    .f64( 0.5 )
	    .f64( 0.25 );
	want.raw( tableBytes( t->properties ) );
	want.i32( 1 ).i32( 20090628 ).raw( tableBytes( c->properties ) ).i32( 1 ).i32( 0 );
	EXPECT_EQ( want.s, saved( d ) );
}

TEST( RepositoryBlock, EmptyRepositoryWritesTheExactBlock ) {
	ProjectData d;
	BlockBytes want;
	compat( want ).i32( 20090628 ).table().i32( 0 ).i32( 0 ).i32( 0 );
	EXPECT_EQ( want.s, saved( d ) );
}

TEST( RepositoryBlock, CollectionBlockStandsAlone ) {
	TraceCollection c;
	c.properties.putS( "name", "x" );
	c.traceIds.add( 4 );
	c.traceIds.add( -7 );
	FILE* f = tmpfile();
	ASSERT_EQ( 1, c.saveBinary( f ) );
	BlockBytes want;
	want.i32( 20090628 ).table( { { "name", "x" } } ).i32( 2 ).i32( 4 ).i32( -7 );
	EXPECT_EQ( want.s, fileBytes( f ) );
	rewind( f );
	TraceCollection back;
	back.traceIds.add( 99 );
	ASSERT_EQ( 1, back.loadBinary( f, 0 ) );
	fclose( f );
	ASSERT_EQ( 2, back.traceIds.count );
	EXPECT_EQ( -7, back.traceIds.items[1] );
	EXPECT_EQ( "x", text( back.properties, "name" ) );
}

// ---------------------------------------------------------------- reading

TEST( RepositoryBlock, RoundTripKeepsEverything ) {
	ProjectData d;
	KineticTrace src( 2, 4 );
	double v0[2] = { 1.0, 2.0 }, v1[2] = { 3.0, 4.0 };
	src.add( 0.0, v0 );
	src.add( 1.0, v1 );
	src.properties.putS( "name", "two" );
	d.addAsCollection( &src );
	d.add( oneRow( { 0.0 }, { 9.0 }, { 0.125 } ) );
	d.delTrace( 0 );
	d.updateCollectionsAfterTraceDelete();
	d.getTraceCollectionFromId( 2 )->properties.putI( "dimensions", 3 );
	std::string bytes = saved( d );

	ProjectData back;
	fill( back );
	ASSERT_EQ( 1, loadBytes( back, bytes ) );
	EXPECT_EQ( 4, back.nextId );
	ASSERT_EQ( 2, back.traces.count );
	EXPECT_EQ( nullptr, back.getTraceFromId( 0 ) );
	EXPECT_EQ( "two", text( back.getTraceFromId( 1 )->properties, "name" ) );
	EXPECT_EQ( 4.0, back.getTraceFromId( 1 )->getColPtr( 1 )[0] );
	EXPECT_EQ( 0.125, back.getTraceFromId( 3 )->sigma[0] );
	ASSERT_EQ( 1, back.collections.count );
	EXPECT_EQ( 3, back.collections.items[0]->properties.getI( "dimensions", 0 ) );
	EXPECT_EQ( bytes, saved( back ) );
}

TEST( RepositoryBlock, BothByteOrdersAreRead ) {
	for ( int big = 0; big < 2; big++ ) {
		ProjectData d;
		fill( d );
		ASSERT_EQ( 1, loadBytes( d, handBlock( big ) ) ) << "big " << big;
		expectHandRepository( d );
	}
}

TEST( RepositoryBlock, SavedNextIdIsRestoredExactly ) {
	ProjectData d;
	ASSERT_EQ( 1, loadBytes( d, handBlock( machineIsBigEndian(), 17 ) ) );
	expectHandRepository( d, 17 );
	EXPECT_EQ( 17, d.add( oneRow( { 0.0 }, { 1.0 } ) ) );
}

// A damaged file whose counter lags behind its ids must not give an id twice.
TEST( RepositoryBlock, ALaggingNextIdIsRaisedAboveEveryId ) {
	ProjectData d;
	ASSERT_EQ( 1, loadBytes( d, handBlock( machineIsBigEndian(), 1 ) ) );
	EXPECT_EQ( 3, d.nextId );
}

TEST( RepositoryBlock, EveryTruncationFails ) {
	std::string full = handBlock( machineIsBigEndian() );
	for ( size_t n = 0; n < full.size(); n++ ) {
		ProjectData d;
		fill( d );
		EXPECT_EQ( 0, loadBytes( d, full.substr( 0, n ) ) ) << n;
		if ( n < 16 ) {
			EXPECT_EQ( 1, d.traces.count ) << n; // a refused header leaves it alone
		} else {
			EXPECT_EQ( 0, d.traces.count + d.collections.count + d.nextId ) << n;
		}
	}
}

// Damaged words at the offsets of handBlock (native order).
struct DamageCase {
	const char* what;
	size_t offset; // of the int32 replaced
	int32_t value;
};

class RepositoryDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P( RepositoryDamage, FailsAndLeavesTheRepositoryEmpty ) {
	const DamageCase& k = GetParam();
	std::string bytes = handBlock( machineIsBigEndian() );
	ASSERT_LT( k.offset + 4, bytes.size() );
	bytes.replace( k.offset, 4, (const char*)&k.value, 4 );
	ProjectData d;
	fill( d );
	EXPECT_EQ( 0, loadBytes( d, bytes ) ) << k.what;
	EXPECT_EQ( 0, d.traces.count + d.collections.count + d.nextId ) << k.what;
}

// Offsets: compat 16, version 4, empty table 20, nextId 4, trace count 4:
// the first trace block starts at 48 (rows at 52, points at 56) and takes
// 20 + 32 + 40 (a table of one short record) bytes; the second starts at
// 140 and takes 20 + 24 + 40; the collection count is at 224, the
// collection's version at 228, its table 232 to 271, its id count at 272.
INSTANTIATE_TEST_SUITE_P( Cases, RepositoryDamage,
                          ::testing::Values( DamageCase{ "wrong version", 16, 20090629 },
                                             DamageCase{ "negative nextId", 40, -3 },
                                             DamageCase{ "nextId leaving no room", 40, 0x7fffffff },
                                             DamageCase{ "absurd trace count", 44, 0x7fffffff },
                                             DamageCase{ "negative trace count", 44, -1 },
                                             DamageCase{ "absurd rows", 52, 0x40000000 },
                                             DamageCase{ "negative points", 56, -2 },
                                             DamageCase{ "wrong trace version", 48, 20100920 },
                                             DamageCase{ "absurd collection count", 224, 0x7fffffff },
                                             DamageCase{ "negative collection count", 224, -5 },
                                             DamageCase{ "wrong collection version", 228, 20090627 },
                                             DamageCase{ "absurd id count", 272, 0x20000000 },
                                             DamageCase{ "negative id count", 272, -1 } ) );

TEST( RepositoryBlock, DamageOffsetsPointWhereTheyShould ) {
	std::string bytes = handBlock( machineIsBigEndian() );
	auto word = [&]( size_t at ) {
		int32_t v;
		memcpy( &v, bytes.data() + at, 4 );
		return v;
	};
	EXPECT_EQ( 20090628, word( 16 ) );
	EXPECT_EQ( 3, word( 40 ) );
	EXPECT_EQ( 2, word( 44 ) );
	EXPECT_EQ( 20100919, word( 48 ) );
	EXPECT_EQ( 1, word( 52 ) );
	EXPECT_EQ( 2, word( 56 ) );
	EXPECT_EQ( 20100919, word( 140 ) );
	EXPECT_EQ( 1, word( 224 ) );
	EXPECT_EQ( 20090628, word( 228 ) );
	EXPECT_EQ( 2, word( 272 ) );
	EXPECT_EQ( bytes.size(), 284u );
}

TEST( RepositoryBlock, ARefusedHeaderLeavesTheRepositoryAlone ) {
	std::string bytes = handBlock( machineIsBigEndian() );
	int32_t bad = 20080628;
	bytes.replace( 4, 4, (const char*)&bad, 4 );
	ProjectData d;
	fill( d );
	EXPECT_EQ( 0, loadBytes( d, bytes ) );
	EXPECT_EQ( 1, d.traces.count );
	EXPECT_EQ( 1, d.collections.count );
}

TEST( RepositoryBlock, WrongVersionIsReported ) {
	std::string bytes = handBlock( machineIsBigEndian() );
	int32_t bad = 20090627;
	bytes.replace( 16, 4, (const char*)&bad, 4 );
	ProjectData d;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, loadBytes( d, bytes ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos,
	           out.find( "ERROR: Invalid ProjectData_Version encountered in ProjectData::loadBinary." ) );
}

// Ids that would break the repository's rules refuse the block.
TEST( RepositoryBlock, TracesWithoutOrWithSharedIdsAreRefused ) {
	for ( const char* second : { "0", "-1", "", "2147483647" } ) {
		BlockBytes b;
		compat( b ).i32( 20090628 ).table().i32( 3 ).i32( 2 );
		b.trace( { 0.0 }, { 1.0 } );
		b.s.resize( b.s.size() - 20 ); // the trace's empty table, replaced:
		b.table( { { "id", "0" } } );
		b.i32( 20100919 ).ints( { 1, 1, 0, 0 } ).f64( 0.0 ).f64( 1.0 );
		if ( *second )
			b.table( { { "id", second } } );
		else
			b.table();
		b.i32( 0 );
		ProjectData d;
		EXPECT_EQ( 0, loadBytes( d, b.s ) ) << second;
		EXPECT_EQ( 0, d.traces.count ) << second;
	}
}

TEST( RepositoryBlock, CollectionIdsNamingNoTraceAreDropped ) {
	BlockBytes b;
	compat( b ).i32( 20090628 ).table().i32( 9 ).i32( 1 );
	b.i32( 20100919 ).ints( { 1, 1, 0, 0 } ).f64( 0.0 ).f64( 1.0 ).table( { { "id", "4" } } );
	b.i32( 2 );
	b.i32( 20090628 ).table( { { "id", "5" } } ).ints( { 3, 8, 4, 6 } ); // 8 and 6 are missing
	b.i32( 20090628 ).table( { { "id", "7" } } ).ints( { 1, 8 } );       // nothing left
	ProjectData d;
	testing::internal::CaptureStdout();
	ASSERT_EQ( 1, loadBytes( d, b.s ) );
	testing::internal::GetCapturedStdout();
	ASSERT_EQ( 1, d.collections.count );
	ASSERT_EQ( 1, d.collections.items[0]->traceIds.count );
	EXPECT_EQ( 4, d.collections.items[0]->traceIds.items[0] );
	ZTLVec<KineticTrace*> list;
	d.getTracesFromCollection( *d.collections.items[0], list ); // no broken invariant
	EXPECT_EQ( 1, list.count );
	EXPECT_EQ( 9, d.nextId );
}

// A binary value reads as a number only at that number's width: binary
// records (which the writer never makes) are dropped when the block loads,
// so no later reader stops on them; a trace whose id goes with them is
// refused like one without id.
TEST( RepositoryBlock, BinaryPropertiesAreDropped ) {
	BlockBytes b;
	compat( b ).i32( 20090628 ).binaryTable( { { "note", "abc" } } ).i32( 2 ).i32( 1 );
	b.i32( 20100919 ).ints( { 1, 1, 0, 0 } ).f64( 0.0 ).f64( 1.0 ).table( { { "id", "0" } } );
	b.i32( 1 ).i32( 20090628 ).binaryTable( { { "dimensions", "abc" } } ).ints( { 1, 0 } );
	ProjectData d;
	testing::internal::CaptureStdout();
	ASSERT_EQ( 1, loadBytes( d, b.s ) );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStdout().find( "2 binary properties" ) );
	EXPECT_FALSE( d.properties.has( "note" ) );
	ASSERT_EQ( 1, d.collections.count );
	EXPECT_EQ( 0, d.collections.items[0]->properties.getI( "dimensions", 0 ) );

	BlockBytes n;
	compat( n ).i32( 20090628 ).table().i32( 2 ).i32( 1 );
	n.i32( 20100919 ).ints( { 1, 1, 0, 0 } ).f64( 0.0 ).f64( 1.0 ).binaryTable( { { "id", "abc" } } );
	n.i32( 0 );
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, loadBytes( d, n.s ) );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 0, d.traces.count );
}

TEST( RepositoryBlock, EmptyCollectionsSurviveASoundLoad ) {
	ProjectData d;
	ZTLVec<KineticTrace*> none;
	d.addAsCollection( none );
	ProjectData back;
	ASSERT_EQ( 1, loadBytes( back, saved( d ) ) );
	EXPECT_EQ( 1, back.collections.count );
}

// ---------------------------------------------------------------- export

namespace {

struct Export : ::testing::Test {
	ProjectData d;
	char dir[64] = "/tmp/vekexportXXXXXX";
	std::string path;
	void SetUp() override {
		ASSERT_NE( nullptr, mkdtemp( dir ) );
		path = std::string( dir ) + "/out.txt";
	}
	void TearDown() override {
		unlink( path.c_str() );
		rmdir( dir );
	}
	TraceCollection* collect( std::vector<KineticTrace*> traces ) {
		ZTLVec<KineticTrace*> v;
		for ( KineticTrace* t : traces )
			v.add( t );
		return d.addAsCollection( v );
	}
	std::string exported( TraceCollection* c ) {
		EXPECT_EQ( 1, d.exportCollectionAsText( c->properties.getI( "id", -1 ), path.c_str() ) );
		return testReadFile( path.c_str() );
	}
};

KineticTrace* namedRow( const char* name, std::vector<double> times, std::vector<double> values,
                        std::vector<double> sigmas = {} ) {
	KineticTrace* t = oneRow( times, values, sigmas );
	t->properties.putS( "name", name );
	return t;
}

} // namespace

TEST_F( Export, TwoSingleRowTracesWithAndWithoutSigma ) {
	KineticTrace* a = namedRow( "A", { 0.0, 1.5 }, { 2.0, 3.25 }, { 0.5, 0.75 } );
	a->properties.putD( "sigmaAvgExternal", 0.125 );
	KineticTrace* b = namedRow( "B", { 0.0, 1.5 }, { -1.0, 4.0 } );
	TraceCollection* c = collect( { a, b } );
	EXPECT_EQ( "Sigma\t0.125\t*\t*\t\n"
	           "Time\tA\tsigma\tB\t\n"
	           "0\t2\t0.5\t-1\t\n"
	           "1.5\t3.25\t0.75\t4\t\n",
	           exported( c ) );
}

TEST_F( Export, UnequalLengthsAndTimeAxesMakeGroupsAndNulls ) {
	KineticTrace* a = namedRow( "A", { 0.0, 1.0, 2.0 }, { 1.0, 2.0, 3.0 } );
	KineticTrace* b = namedRow( "B", { 0.0, 5.0 }, { 7.0, 8.0 } );
	KineticTrace* hidden = namedRow( "H", { 0.0, 5.0 }, { 0.0, 0.0 } );
	hidden->properties.putI( "plot", 0 );
	KineticTrace* u = oneRow( { 0.0, 5.0 }, { 9.0, 10.0 } ); // no name
	TraceCollection* c = collect( { a, b, hidden, u } );
	c->properties.putI( "vsConcentration", 1 );
	EXPECT_EQ( "Sigma\t*\t*\t*\t*\t\n"
	           "Conc\tA\tConc\tB\tUnknown\t\n"
	           "0\t1\t0\t7\t9\t\n"
	           "1\t2\t5\t8\t10\t\n"
	           "2\t3\tnull\tnull\tnull\t\n",
	           exported( c ) );
}

// An infinite sigma or value is written as "inf" and imports again as the
// same infinity, every line in the block.
TEST_F( Export, InfinitiesImportAgain ) {
	KineticTrace* a = namedRow( "A", { 0.0, 1.5, 3.0 }, { 2.0, -HUGE_VAL, 4.0 }, { HUGE_VAL, 0.5, 0.25 } );
	TraceCollection* c = collect( { a } );
	std::string text = exported( c );
	ProjectData back;
	KineticTrace* t = nullptr;
	ASSERT_TRUE( importOneTrace( text, back, t ) );
	ASSERT_TRUE( t && t->sigma );
	ASSERT_EQ( 3, t->cols ) << text;
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( a->time[i], t->time[i] );
		EXPECT_EQ( a->data[i], t->data[i] );
		EXPECT_EQ( a->sigma[i], t->sigma[i] );
	}
}

// Values far from 1 read back through the text import to nine significant
// digits (they were written as 0.000000 once, a decay of 1e-9 a flat line):
// the times, values, sigmas and the sigma line alike. A NaN value is a
// missing point: its line is dropped, the rest read on.
TEST_F( Export, SmallAndLargeValuesImportAgainToNineDigits ) {
	std::vector<double> times = { 0.0, 1e-9, 1.234567891e-5, 0.5, 1.0, 2.0, 6.02e8 };
	std::vector<double> values = { 1e-9, 1.234567891e-300, 6.02e23, -2.5e-7, NAN, -1.234567891e-300, 7.5 };
	std::vector<double> sigmas = { 1e-12, 2.5e-10, 3.3e-7, 1.5, 1.0, 2.0, 1.25 };
	KineticTrace* a = namedRow( "A", times, values, sigmas );
	a->properties.putD( "sigmaAvgExternal", 1.234567891e-9 );
	TraceCollection* c = collect( { a } );
	std::string text = exported( c );
	EXPECT_EQ( std::string::npos, text.find( "0.000000" ) ) << text;
	ProjectData back;
	KineticTrace* t = nullptr;
	ASSERT_TRUE( importOneTrace( text, back, t ) );
	ASSERT_TRUE( t && t->sigma );
	ASSERT_EQ( 6, t->cols ) << text;
	auto close = []( double want, double have ) { return fabs( want - have ) <= 1e-9 * fabs( want ); };
	int k = 0;
	for ( size_t i = 0; i < times.size(); i++ ) {
		if ( std::isnan( values[i] ) ) continue;
		SCOPED_TRACE( i );
		EXPECT_TRUE( close( times[i], t->time[k] ) ) << t->time[k];
		EXPECT_TRUE( close( values[i], t->data[k] ) ) << t->data[k];
		EXPECT_TRUE( close( sigmas[i], t->sigma[k] ) ) << t->sigma[k];
		k++;
	}
	EXPECT_TRUE( close( 1.234567891e-9, t->properties.getD( "sigmaAvgExternal", 0 ) ) ) << text;
}

// A trace of several rows with sigma: its value columns, then one sigma
// column per row; the name and "sigma" headers stay one each.
TEST_F( Export, MultiRowTracesWithAndWithoutSigma ) {
	KineticTrace* m = new KineticTrace( 2, 4 );
	double v0[2] = { 1.0, 2.0 }, v1[2] = { 3.0, 4.0 }, s0[2] = { 0.1, 0.2 }, s1[2] = { 0.3, 0.4 };
	m->add( 0.0, v0, nullptr, s0 );
	m->add( 1.0, v1, nullptr, s1 );
	m->properties.putS( "name", "M" );
	KineticTrace* n = new KineticTrace( 2, 4 );
	n->add( 0.0, v1 );
	n->add( 1.0, v0 );
	n->properties.putS( "name", "N" );
	TraceCollection* c = collect( { m, n } );
	c->properties.putI( "vsWavelength", 1 );
	EXPECT_EQ( "Sigma\t*\t*\t*\t\n"
	           "Wavelen\tM\tsigma\tN\t\n"
	           "0\t1\t2\t0.1\t0.2\t3\t4\t\n"
	           "1\t3\t4\t0.3\t0.4\t1\t2\t\n",
	           exported( c ) );
}

TEST_F( Export, ThreeDimensionalSpectraWithResidualAndSingularValueScale ) {
	KineticTrace* obs = new KineticTrace( 2, 4 );
	double o0[2] = { 1.0, 1.0 }, o1[2] = { 0.5, 2.0 };
	obs->add( 0.0, o0 );
	obs->add( 1.0, o1 );
	int obsId = d.add( obs );
	KineticTrace* t = new KineticTrace;
	t->init( 2, 4, 0, 1 );
	t->rowCoords[0] = 400.0;
	t->rowCoords[1] = 512.5;
	double v0[2] = { 3.0, 5.0 }, v1[2] = { 2.5, 6.0 };
	t->add( 0.0, v0 );
	t->add( 1.0, v1 );
	t->properties.putD( "singularValue", 2.0 );
	TraceCollection* c = collect( { t } );
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "plotSingularValueScale", 1 );
	c->properties.putI( "displayResidual", 1 );
	c->properties.putI( "observedSpectraId", obsId );
	EXPECT_EQ( "Wavelen/t\t400\t512.5\t\n"
	           "0\t4\t8\t\n"
	           "1\t4\t8\t\n",
	           exported( c ) );
}

TEST_F( Export, UnknownIdsAndUnwritablePathsFail ) {
	TraceCollection* c = collect( { namedRow( "A", { 0.0 }, { 1.0 } ) } );
	EXPECT_EQ( 0, d.exportCollectionAsText( 12345, path.c_str() ) );
	EXPECT_EQ( 0, d.exportCollectionAsText( c->properties.getI( "id", -1 ), "/nonexistent-dir/x/y.txt" ) );
	EXPECT_EQ( "", testReadFile( path.c_str() ) );
}

// ---------------------------------------------------------------- dump

TEST( RepositoryDump, ListsCollectionsTracesAndPanelState ) {
	ProjectData d;
	ZTLVec<KineticTrace*> v;
	v.add( oneRow( { 0.0 }, { 1.0 } ) );
	v.add( oneRow( { 0.0 }, { 1.0 } ) );
	TraceCollection* c = d.addAsCollection( v ); // id 2
	ZTLVec<KineticTrace*> none;
	d.addAsCollection( none ); // id 3, no panel
	c->properties.putI( "plot", 1 );
	ZUI panel;
	panel.registerAs( "Vek_DataPlotPanel2" );
	panel.putI( "hidden", 1 );

	testing::internal::CaptureStdout();
	d.dump();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( "dump, 2 collections, 2 traces.\n" ) );
	EXPECT_NE( std::string::npos, out.find( "(id=2, plot=1, plothidden=1), 2 traces:\n" ) );
	EXPECT_NE( std::string::npos, out.find( "(id=3, plot=0, plothidden=?), 0 traces:\n" ) );
	EXPECT_NE( std::string::npos, out.find( "  id=1\n" ) );
	EXPECT_NE( std::string::npos, out.find( " id=0,  in collections: 2 \n" ) );
	EXPECT_EQ( &panel, ZUI::zuiFindByName( "Vek_DataPlotPanel2" ) );
}

// ---------------------------------------------------------------- fuzz seeds

// Seeds of the repository block target, written by the repository's writer:
// an empty repository, one with multi-row and sigma traces in collections,
// and one whose counter ran ahead after deletions.
TEST( RepositoryBlock, FuzzSeedsLoad ) {
	std::vector<std::pair<std::string, std::string>> seeds;
	ProjectData empty;
	seeds.push_back( { "empty.bin", saved( empty ) } );

	ProjectData d;
	d.properties.putS( "note", "seed" );
	KineticTrace src( 2, 4 );
	double v0[2] = { 1.0, 2.0 }, v1[2] = { 3.0, 4.0 }, s0[2] = { 0.1, 0.2 }, s1[2] = { 0.3, 0.4 };
	src.add( 0.0, v0, nullptr, s0 );
	src.add( 1.0, v1, nullptr, s1 );
	src.properties.putS( "name", "Abs" );
	d.addAsCollection( &src )->properties.putS( "name", "split" );
	KineticTrace* spectra = new KineticTrace;
	spectra->init( 2, 4, 1, 1 );
	spectra->rowCoords[0] = 400.0;
	spectra->rowCoords[1] = 500.0;
	spectra->add( 0.5, v0, nullptr, s0 );
	spectra->properties.putD( "sigmaAvgExternal", 0.01 );
	ZTLVec<KineticTrace*> v;
	v.add( spectra );
	v.add( oneRow( { 0.0, 2.0, 4.0 }, { 1.0, 0.5, 0.25 } ) );
	TraceCollection* c = d.addAsCollection( v );
	c->properties.putI( "dimensions", 3 );
	c->traceIds.add( 0 );
	seeds.push_back( { "collections.bin", saved( d ) } );

	d.delTrace( 1 );
	d.updateCollectionsAfterTraceDelete();
	d.nextId = 40;
	seeds.push_back( { "deleted.bin", saved( d ) } );

	if ( fuzzWriteSeeds( "repository_block", seeds ) ) return;
	auto committed = fuzzCommittedSeeds( "repository_block" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& s : committed ) {
		ProjectData back;
		EXPECT_EQ( 1, loadBytes( back, s.second ) ) << s.first;
	}
}
