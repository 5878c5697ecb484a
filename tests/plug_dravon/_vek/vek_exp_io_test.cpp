// Tests of the plugin's system and experiment blocks in all three versions:
// the current one (exact bytes, round trip with identical references, the
// other byte order, truncations), 20090701 (experiments borrowing
// repository traces by id) and the blocks without the plugin's header (the
// engine's blocks alone, experiments owning their measured data), which
// load with their data moved into the repository and references that
// rebuild the same measured traces. Bad versions and refused content fail
// with the system left empty.
//
// Older blocks are built here byte by byte from their layout (BlockBytes).
#include "_vek.h"
#include "fuzzseeds.h"
#include "kineticblocks.h"
#include "simsystem.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

typedef DravonExperiment::MixstepDataRef Ref;

BlockBytes& compat( BlockBytes& b ) {
	return b.i32( b.big ).i32( 20080627 ).i32( 8 ).i32( 4 );
}

// One step of an engine experiment block: id, duration, dilution.
BlockBytes& step( BlockBytes& b, int id, double duration ) {
	return b.i32( id ).f64( duration ).f64( 1.0 );
}

// A measured slot of an engine block: the point count and the trace.
BlockBytes& measuredSlot( BlockBytes& b, std::vector<double> times, std::vector<double> values,
                          std::vector<std::pair<std::string, std::string>> props = {} ) {
	b.i32( (int)times.size() );
	if ( times.empty() ) return b;
	b.i32( 20100919 ).i32( 1 ).i32( (int)times.size() ).i32( 0 ).i32( 0 );
	for ( double t : times )
		b.f64( t );
	for ( double v : values )
		b.f64( v );
	return b.table( props );
}

// An engine experiment block of version 20090629 (table first, owns word, no
// references): two steps of 10 and 5, observables "A" and "B", the
// measured section given by the caller after the owns word.
BlockBytes& engine20090629( BlockBytes& b, int id, int owns ) {
	b.i32( 20090629 ).table( { { "name", "E" + std::to_string( id ) } } );
	b.ints( { id, -1, 0, -1, -1, 2 } ).f64( 1e-10 ).ints( { 2, -1 } );
	step( b, 0, 10.0 );
	step( b, 1, 5.0 );
	b.i32( 2 ).text( "A" ).text( "B" );
	return b.i32( owns );
}

// An engine system block around experiment blocks already in bytes.
std::string engineSystem( int big, int version, int count, const std::string& experiments ) {
	BlockBytes b( big );
	compat( b ).i32( version ).table( { { "reactionText", "A = B" } } ).i32( count ).i32( count );
	b.raw( experiments );
	b.binaryTable( {} );
	return b.s;
}

std::string wrapped( int big, int version, const std::string& engine ) {
	BlockBytes b( big );
	compat( b ).i32( version );
	return b.s + engine;
}

struct Blocks : ::testing::Test {
	void SetUp() override { projectData.clear(); }
	void TearDown() override { projectData.clear(); }

	DravonExperiment* exp( DravonSystem& s, int i ) {
		return static_cast<DravonExperiment*>( s.experiments.items[i] );
	}
	int load( DravonSystem& s, const std::string& bytes ) {
		FILE* f = fileWith( bytes );
		int ok;
		{
			PMutexLock guard( s.simulationLock );
			ok = s.loadBinary( f );
		}
		fclose( f );
		return ok;
	}
	std::string saved( DravonSystem& s ) {
		FILE* f = tmpfile();
		{
			PMutexLock guard( s.simulationLock );
			EXPECT_EQ( 1, s.saveBinary( f ) );
		}
		std::string bytes = fileBytes( f );
		fclose( f );
		return bytes;
	}
	KineticTrace* repoTrace( std::vector<double> times, std::vector<double> values ) {
		KineticTrace* t = new KineticTrace( 1, 8 );
		for ( size_t i = 0; i < times.size(); i++ )
			t->add( times[i], &values[i] );
		projectData.add( t );
		return t;
	}
};

// A trace's points as (time, value) pairs.
std::vector<std::pair<double, double>> points( KineticTrace* t ) {
	std::vector<std::pair<double, double>> v;
	if ( !t ) return v;
	for ( int i = 0; i < t->cols; i++ )
		v.push_back( { t->time[i], t->getColPtr( i )[0] } );
	return v;
}

void expectSameRefs( DravonExperiment* a, DravonExperiment* b ) {
	ASSERT_EQ( a->mixstepCount, b->mixstepCount );
	for ( int m = 0; m < a->mixstepCount; m++ ) {
		ZTLPVec<Ref>& ra = a->mixsteps[m].dataRefs;
		ZTLPVec<Ref>& rb = b->mixsteps[m].dataRefs;
		ASSERT_EQ( ra.count, rb.count ) << m;
		for ( int i = 0; i < ra.count; i++ ) {
			ASSERT_EQ( !ra.items[i], !rb.items[i] ) << m << " " << i;
			if ( !ra.items[i] ) continue;
			EXPECT_EQ( ra.items[i]->dataId, rb.items[i]->dataId );
			EXPECT_EQ( ra.items[i]->dataStartTime, rb.items[i]->dataStartTime );
			EXPECT_EQ( ra.items[i]->scale, rb.items[i]->scale );
			EXPECT_EQ( ra.items[i]->offset, rb.items[i]->offset );
		}
	}
}

// A current system: A = B, one experiment of two steps (10, 5) and two
// observables, data referenced with a scale, an offset and a domain start.
void makeCurrent( DravonSystem& s, ProjectData& data ) {
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	DravonExperiment* e = static_cast<DravonExperiment*>( s.newExperiment() );
	e->properties.putS( "name", "Experiment 1" );
	e->observableInstructions.add( strdup( "A" ) );
	e->observableInstructions.add( strdup( "B" ) );
	e->mixsteps[0].duration = 10.0;
	e->newMixstep( nullptr, 1.0, 5.0 );
	KineticTrace* a = new KineticTrace( 1, 8 );
	KineticTrace* b = new KineticTrace( 1, 8 );
	for ( double t : { 0.5, 3.0, 9.0, 10.5, 14.0 } ) {
		double v = t * t;
		a->add( t, &v );
		b->add( t - 0.25, &v );
	}
	data.add( a );
	data.add( b );
	e->mixstepDataRefsSet( a, 0, -1, nullptr );
	e->mixstepDataRefsSet( b, 1, 1, nullptr );
	e->mixstepDataRefsScale( 2.0, 0 );
	e->mixstepDataRefsTranslate( 0.5, 1 );
	s.allocParameterInfo( nullptr );
	e->measuredCreateFromMixstepDataRefs( &data, 1 );
}

} // namespace

// ---------------------------------------------------------------- current version

TEST_F( Blocks, ExperimentBlockIsTheEnginesBehindTheVersionWord ) {
	DravonSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	DravonExperiment* e = static_cast<DravonExperiment*>( s.newExperiment() );
	e->observableInstructions.add( strdup( "A" ) );
	KineticTrace* t = repoTrace( { 0.0, 0.5 }, { 1.0, 2.0 } );
	e->mixstepDataRefsSet( t, 0, -1, nullptr );
	e->mixstepDataRefsTranslate( 0.25, 0 );
	e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	ASSERT_NE( nullptr, e->measured.items[0] );

	FILE* f = tmpfile();
	ASSERT_EQ( 1, e->saveBinary( f ) );
	BlockBytes want;
	want.i32( 20091208 ).i32( 20100504 ).table();
	want.ints( { 0, -1, 0, -1, -1, 1 } ).f64( 1e-10 ).ints( { 1, -1 } );
	want.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 1 ).i32( 1 ).i32( 0 ).f64( 0.0 ).f64( 1.0 ).f64( 0.25 );
	want.i32( 1 ).text( "A" );
	want.i32( 1 ).i32( 0 ); // owns its measured traces, none written
	EXPECT_EQ( want.s, fileBytes( f ) );
	fclose( f );
	// Rebuilt after the write.
	ASSERT_EQ( 1, e->measured.count );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{ { 0.0, 1.25 }, { 0.5, 2.25 } } ),
	           points( e->measured.items[0] ) );
}

TEST_F( Blocks, SystemBlockWrapsTheEnginesBlock ) {
	DravonSystem s;
	makeCurrent( s, projectData );
	std::string bytes = saved( s );
	BlockBytes head;
	compat( head ).i32( 20091208 );
	compat( head ).i32( 20151029 );
	EXPECT_EQ( head.s, bytes.substr( 0, head.s.size() ) );
}

TEST_F( Blocks, SaveThenLoadGivesIdenticalReferencesAndTraces ) {
	DravonSystem s;
	makeCurrent( s, projectData );
	std::string bytes = saved( s );
	DravonSystem back;
	ASSERT_EQ( 1, load( back, bytes ) );
	ASSERT_EQ( 1, back.experiments.count );
	DravonExperiment* a = exp( s, 0 );
	DravonExperiment* b = exp( back, 0 );
	expectSameRefs( a, b );
	EXPECT_EQ( 0, b->measured.count ); // rebuilt by whoever loaded the project
	ASSERT_EQ( 1, b->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	ASSERT_EQ( 2, b->measured.count );
	for ( int i = 0; i < 2; i++ )
		EXPECT_EQ( points( a->measured.items[i] ), points( b->measured.items[i] ) ) << i;
	EXPECT_EQ( bytes, saved( back ) );
}

TEST_F( Blocks, OtherByteOrderIsRead ) {
	int big = !machineIsBigEndian();
	BlockBytes e( big );
	e.i32( 20091208 ).i32( 20100504 ).table();
	e.ints( { 0, -1, 0, -1, -1, 2 } ).f64( 1e-10 ).ints( { 2, -1 } );
	step( e, 0, 10.0 ).i32( 1 ).i32( 1 ).i32( 3 ).f64( 0.0 ).f64( 2.0 ).f64( -1.0 );
	step( e, 1, 5.0 ).i32( 1 ).i32( 1 ).i32( 3 ).f64( 10.0 ).f64( 2.0 ).f64( -1.0 );
	e.i32( 1 ).text( "A" ).i32( 1 ).i32( 0 );
	DravonSystem s;
	ASSERT_EQ( 1, load( s, wrapped( big, 20091208, engineSystem( big, 20151029, 1, e.s ) ) ) );
	ASSERT_EQ( 1, s.experiments.count );
	Ref* r = exp( s, 0 )->mixsteps[1].dataRefs.items[0];
	ASSERT_NE( nullptr, r );
	EXPECT_EQ( 3, r->dataId );
	EXPECT_EQ( 10.0, r->dataStartTime );
	EXPECT_EQ( 2.0, r->scale );
	EXPECT_EQ( -1.0, r->offset );
}

TEST_F( Blocks, EveryTruncationFailsAndLeavesTheSystemEmpty ) {
	DravonSystem s;
	makeCurrent( s, projectData );
	std::string full = saved( s );
	for ( size_t n = 0; n < full.size(); n++ ) {
		DravonSystem back;
		EXPECT_EQ( 0, load( back, full.substr( 0, n ) ) ) << n;
		EXPECT_EQ( 0, back.experiments.count ) << n;
		EXPECT_EQ( 0, back.reagents.count ) << n;
	}
}

TEST_F( Blocks, BadVersionsAreRefused ) {
	struct {
		const char* what;
		int systemVersion;     // the plugin's system word
		int experimentVersion; // the plugin's experiment word
		const char* message;
	} cases[] = {
	    { "system", 20091209, 20091208, "Bad version read in DravonSystem::loadBinary!" },
	    { "experiment", 20091208, 20091209, "Bad version in DravonExperiment::loadBinary!" },
	    { "experiment word beyond the engine's", 20091208, 20100504,
	      "Bad version in DravonExperiment::loadBinary!" },
	};
	for ( auto& c : cases ) {
		BlockBytes e;
		e.i32( c.experimentVersion ).i32( 20100504 ).table();
		e.ints( { 0, -1, 0, -1, -1, 1 } ).f64( 1e-10 ).ints( { 1, -1 } );
		step( e, 0, 1.0 ).i32( 0 );
		e.i32( 0 ).i32( 1 ).i32( 0 );
		DravonSystem s;
		testing::internal::CaptureStdout();
		EXPECT_EQ( 0, load( s, wrapped( 0, c.systemVersion, engineSystem( 0, 20151029, 1, e.s ) ) ) )
		    << c.what;
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, out.find( c.message ) ) << c.what;
		EXPECT_EQ( 0, s.experiments.count ) << c.what;
	}
}

// ---------------------------------------------------------------- version 20090701

TEST_F( Blocks, Version20090701ExperimentsBorrowedTracesByIdAndGetReferences ) {
	KineticTrace* early = repoTrace( { 1.0, 4.0, 12.0 }, { 10.0, 40.0, 120.0 } ); // id 0: both steps
	KineticTrace* late = repoTrace( { 11.0, 13.0 }, { 5.0, 7.0 } );               // id 1: step 1
	late->properties.putD( "scale", 0.5 );
	auto before = points( early );

	BlockBytes e;
	e.i32( 20090701 );
	engine20090629( e, 0, 0 ).i32( 2 ).ints( { 0, 1 } );
	BlockBytes f;
	f.i32( 20090701 );
	engine20090629( f, 1, 0 ).i32( 2 ).ints( { -1, 42 } ); // none and an unknown id
	DravonSystem s;
	ASSERT_EQ( 1, load( s, wrapped( 0, 20090701, engineSystem( 0, 20090225, 2, e.s + f.s ) ) ) );
	ASSERT_EQ( 2, s.experiments.count );

	DravonExperiment* x = exp( s, 0 );
	EXPECT_EQ( 0, x->measured.count );
	EXPECT_EQ( 1, x->ownsMeasured );
	EXPECT_EQ( 1, x->measuredRefsDirty );
	Ref* r00 = x->mixsteps[0].dataRefs.items[0];
	Ref* r10 = x->mixsteps[1].dataRefs.items[0];
	Ref* r11 = x->mixsteps[1].dataRefs.items[1];
	ASSERT_TRUE( r00 && r10 && r11 );
	EXPECT_EQ( nullptr, x->mixsteps[0].dataRefs.items[1] );
	EXPECT_EQ( 0, r00->dataId );
	EXPECT_EQ( 0.0, r00->dataStartTime );
	EXPECT_EQ( 10.0, r10->dataStartTime );
	EXPECT_EQ( 1, r11->dataId );
	EXPECT_EQ( 0.5, r11->scale );
	EXPECT_EQ( 0, exp( s, 1 )->mixstepDataRefsNonEmpty( -1 ) );
	EXPECT_EQ( 2, projectData.traces.count );

	// The references rebuild what the experiment showed before.
	ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	EXPECT_EQ( before, points( x->measured.items[0] ) );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{ { 11.0, 5.0 }, { 13.0, 7.0 } } ),
	           points( x->measured.items[1] ) );
	EXPECT_EQ( 1, exp( s, 1 )->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
}

TEST_F( Blocks, Version20090701ExperimentOwningItsDataIsRefused ) {
	BlockBytes e;
	e.i32( 20090701 );
	engine20090629( e, 0, 1 ).i32( 1 );
	measuredSlot( e, { 1.0 }, { 2.0 } );
	e.i32( 0 );
	DravonSystem s;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 0, load( s, wrapped( 0, 20090701, engineSystem( 0, 20090225, 1, e.s ) ) ) );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStdout().find( "owns measured data" ) );
	EXPECT_EQ( 0, s.experiments.count );
	EXPECT_EQ( 0, s.reagents.count );
}

TEST_F( Blocks, Version20090701WithAnAbsurdIdCountIsRefused ) {
	for ( int n : { -1, 0x40000000 } ) {
		BlockBytes e;
		e.i32( 20090701 );
		engine20090629( e, 0, 0 ).i32( n ).i32( 0 );
		DravonSystem s;
		EXPECT_EQ( 0, load( s, wrapped( 0, 20090701, engineSystem( 0, 20090225, 1, e.s ) ) ) ) << n;
		EXPECT_EQ( 0, s.experiments.count );
	}
}

// ---------------------------------------------------------------- blocks without the plugin's header

TEST_F( Blocks, OldestSystemsMoveTheirDataIntoTheRepository ) {
	// Experiment 0 (version 20090629) owns data on both observables, one of
	// them with a pending scale; experiment 1 (version 20081016, table last)
	// owns data on observable 0.
	BlockBytes e0;
	engine20090629( e0, 0, 1 ).i32( 2 );
	measuredSlot( e0, { 1.0, 4.0, 11.0, 13.0 }, { 1.0, 2.0, 3.0, 4.0 }, { { "desc", "run 1" } } );
	measuredSlot( e0, { 12.0, 14.5 }, { 8.0, 6.0 }, { { "scale", "2" } } );

	BlockBytes e1;
	e1.ints( { 1, -1, 0, -1, -1, 5 } ).f64( 1e-10 ).ints( { 1, -1 } );
	step( e1, 0, 20.0 );
	e1.i32( 1 ).text( "A" );
	e1.i32( 1 );
	measuredSlot( e1, { 0.0, 19.0 }, { 0.5, 0.25 } );
	e1.table( { { "name", "Old" } } );
	BlockBytes e1v;
	e1v.i32( 20081016 ).raw( e1.s );

	DravonSystem s;
	ASSERT_EQ( 1, load( s, engineSystem( 0, 20081016, 2, e0.s + e1v.s ) ) );
	ASSERT_EQ( 2, s.experiments.count );
	ASSERT_EQ( 3, projectData.traces.count );
	ASSERT_EQ( 2, projectData.collections.count );
	EXPECT_EQ( "run 1", std::string( projectData.getTraceFromId( 0 )->properties.getS( "source", "" ) ) );
	EXPECT_EQ( "S1", std::string( projectData.getTraceFromId( 0 )->properties.getS( "name", "" ) ) );
	EXPECT_EQ( "S2", std::string( projectData.getTraceFromId( 3 )->properties.getS( "name", "" ) ) );

	DravonExperiment* x = exp( s, 0 );
	EXPECT_EQ( 0, x->measured.count );
	ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{
	               { 1.0, 1.0 }, { 4.0, 2.0 }, { 11.0, 3.0 }, { 13.0, 4.0 } } ),
	           points( x->measured.items[0] ) );
	// The pending scale went into the references; the data show as before.
	EXPECT_EQ( 2.0, x->mixsteps[1].dataRefs.items[1]->scale );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{ { 12.0, 8.0 }, { 14.5, 6.0 } } ),
	           points( x->measured.items[1] ) );

	DravonExperiment* y = exp( s, 1 );
	ASSERT_EQ( 1, y->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{ { 0.0, 0.5 }, { 19.0, 0.25 } } ),
	           points( y->measured.items[0] ) );

	// Saved again, the system is of the current version and loads the same.
	std::string bytes = saved( s );
	DravonSystem back;
	ASSERT_EQ( 1, load( back, bytes ) );
	expectSameRefs( x, exp( back, 0 ) );
	expectSameRefs( y, exp( back, 1 ) );
}

TEST_F( Blocks, AFailedOldSystemOwnsNothingItLeaves ) {
	BlockBytes e0;
	engine20090629( e0, 0, 1 ).i32( 1 );
	measuredSlot( e0, { 1.0 }, { 1.0 } );
	BlockBytes bad;
	bad.i32( 20090629 ).i32( 7 ); // a second experiment cut short
	DravonSystem s;
	EXPECT_EQ( 0, load( s, engineSystem( 0, 20090225, 2, e0.s + bad.s ) ) );
	EXPECT_EQ( 0, s.experiments.count );
	EXPECT_EQ( 0, projectData.traces.count );
}

// Binary properties from a file are dropped before anything reads them as
// numbers: an old measured trace's pending "scale" and an experiment's
// "isEquilibrium" of a width no number has.
TEST_F( Blocks, BinaryPropertiesOfOldDataAreDropped ) {
	BlockBytes e0;
	e0.i32( 20090629 ).binaryTable( { { "isEquilibrium", "abc" } } );
	e0.ints( { 0, -1, 0, -1, -1, 2 } ).f64( 1e-10 ).ints( { 2, -1 } );
	step( e0, 0, 10.0 );
	step( e0, 1, 5.0 );
	e0.i32( 2 ).text( "A" ).text( "B" ).i32( 1 ).i32( 1 );
	e0.i32( 2 ).i32( 20100919 ).ints( { 1, 2, 0, 0 } ).f64( 1.0 ).f64( 11.0 ).f64( 3.0 ).f64( 4.0 );
	e0.binaryTable( { { "scale", "abc" } } );
	DravonSystem s;
	testing::internal::CaptureStdout();
	ASSERT_EQ( 1, load( s, engineSystem( 0, 20090225, 1, e0.s ) ) );
	testing::internal::GetCapturedStdout();
	DravonExperiment* x = exp( s, 0 );
	EXPECT_FALSE( x->properties.has( "isEquilibrium" ) );
	ASSERT_NE( nullptr, x->mixsteps[1].dataRefs.items[0] );
	EXPECT_EQ( 1.0, x->mixsteps[1].dataRefs.items[0]->scale );
	ASSERT_EQ( 1, x->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	EXPECT_EQ( ( std::vector<std::pair<double, double>>{ { 1.0, 3.0 }, { 11.0, 4.0 } } ),
	           points( x->measured.items[0] ) );
}

// An old system whose experiment already borrows a repository trace: the
// import leaves it to the repository (never added twice).
TEST_F( Blocks, AnOldSystemWithABorrowingExperimentAddsNoTraceTwice ) {
	repoTrace( { 1.0, 11.0 }, { 2.0, 3.0 } );
	BlockBytes e;
	e.i32( 20090701 );
	engine20090629( e, 0, 0 ).i32( 1 ).ints( { 0 } );
	DravonSystem s;
	ASSERT_EQ( 1, load( s, engineSystem( 0, 20090225, 1, e.s ) ) );
	EXPECT_EQ( 1, projectData.traces.count );
	EXPECT_EQ( 0, projectData.collections.count );
	EXPECT_EQ( 2, exp( s, 0 )->measuredRefsId( 0 ) );
}

// ---------------------------------------------------------------- fuzz seeds

// Seeds of the plugin system block target: a repository block followed by a
// system block, as a project file holds them. The current version comes from
// the writers; the older ones are built from their layout.
TEST_F( Blocks, FuzzSeedsLoad ) {
	std::vector<std::pair<std::string, std::string>> seeds;
	auto repository = []( ProjectData& d ) {
		FILE* f = tmpfile();
		EXPECT_EQ( 1, d.saveBinary( f ) );
		std::string s = fileBytes( f );
		fclose( f );
		return s;
	};
	{
		DravonSystem s;
		makeCurrent( s, projectData );
		KineticExperiment* slave = s.addSeriesExperiment( 0, s.reagentFindByName( "A" ), 0, 0 );
		slave->properties.putI( "isEquilibrium", 1 );
		seeds.push_back( { "current.bin", repository( projectData ) + saved( s ) } );
	}
	projectData.clear();
	repoTrace( { 1.0, 4.0, 12.0 }, { 10.0, 40.0, 120.0 } );
	repoTrace( { 11.0, 13.0 }, { 5.0, 7.0 } )->properties.putD( "scale", 0.5 );
	{
		BlockBytes e;
		e.i32( 20090701 );
		engine20090629( e, 0, 0 ).i32( 2 ).ints( { 0, 1 } );
		seeds.push_back(
		    { "v20090701.bin",
		      repository( projectData ) + wrapped( 0, 20090701, engineSystem( 0, 20090225, 1, e.s ) ) } );
	}
	{
		ProjectData none;
		BlockBytes e0;
		engine20090629( e0, 0, 1 ).i32( 2 );
		measuredSlot( e0, { 1.0, 4.0, 11.0, 13.0 }, { 1.0, 2.0, 3.0, 4.0 }, { { "desc", "run 1" } } );
		measuredSlot( e0, { 12.0, 14.5 }, { 8.0, 6.0 }, { { "scale", "2" } } );
		seeds.push_back( { "v20090225.bin", repository( none ) + engineSystem( 0, 20090225, 1, e0.s ) } );
	}

	if ( fuzzWriteSeeds( "plugin_system_block", seeds ) ) return;
	auto committed = fuzzCommittedSeeds( "plugin_system_block" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& s : committed ) {
		projectData.clear();
		FILE* f = fileWith( s.second );
		EXPECT_EQ( 1, projectData.loadBinary( f ) ) << s.first;
		DravonSystem back;
		{
			PMutexLock guard( back.simulationLock );
			EXPECT_EQ( 1, back.loadBinary( f ) ) << s.first;
		}
		fclose( f );
	}
}
