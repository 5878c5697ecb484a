// Tests of the experiment block: the exact bytes of a fresh experiment,
// round trips, blocks of the other byte order and of every older version,
// and damaged blocks, which must fail and leave the experiment alone.
//
// Expected blocks are built here byte by byte (BlockBytes), independently of
// the writer, in either byte order.
#include "kineticbase.h"
#include "testtraces.h"
#include "kineticblocks.h"
#include "zendian.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::string saved( KineticExperiment& e ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, e.saveBinary( f ) );
	std::string s = fileBytes( f );
	fclose( f );
	return s;
}

int loadBytes( KineticExperiment& e, const std::string& bytes, int swap = 0, long* endPos = nullptr ) {
	FILE* f = fileWith( bytes );
	int ok = e.loadBinary( f, swap );
	if ( endPos ) *endPos = ftell( f );
	fclose( f );
	return ok;
}

std::string prop( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// Fields 3 to 11 of a block: id 5, slave -1, equilibrium 0, series reagent
// 1, series step 0, next step id 4, dilution time 0.01, step count and
// domain as given.
BlockBytes& scalars( BlockBytes& b, int stepCount, int domain = -1 ) {
	return b.ints( { 5, -1, 0, 1, 0, 4 } ).f64( 0.01 ).ints( { stepCount, domain } );
}

struct ExperimentIO : ::testing::Test {
	KineticSystem s;
	KineticExperiment* e = nullptr;
	void SetUp() override {
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C" ) );
		e = s.newExperiment();
	}
	// A second experiment of the same system to read blocks into.
	KineticExperiment* fresh() { return s.newExperiment(); }
};

} // namespace

// ---------------------------------------------------------------- writing

TEST_F( ExperimentIO, FreshExperimentWritesTheExactBlock ) {
	BlockBytes want;
	want.i32( 20100504 ).table();
	want.i32( 0 ).i32( -1 ).i32( 0 ).i32( -1 ).i32( -1 ).i32( 1 ).f64( 1e-10 ).i32( 1 ).i32( -1 );
	want.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 ); // step 0 without reference slots
	want.i32( 0 );                                // no observables
	want.i32( 1 ).i32( 0 );                       // owns its measured data: no slots
	EXPECT_EQ( want.s, saved( *e ) );
}

TEST_F( ExperimentIO, BlockHoldsStepsReferencesTextsAndMeasuredTraces ) {
	e->properties.putS( "name", "Exp 1" );
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->observableInstructions.add( strdup( "A+B" ) );
	e->mixsteps[1].dataRefs.setCount( 2 );
	auto* ref = new KineticExperiment::Mixstep::MixstepDataRef;
	ref->dataId = 7;
	ref->dataStartTime = 0.5;
	ref->scale = 2.0;
	ref->offset = -1.0;
	e->mixsteps[1].dataRefs.items[1] = ref;
	e->measured.add( nullptr );
	e->measured.add( oneRow( { 0.0, 1.0 }, { 3.0, 4.0 } ) );

	BlockBytes want;
	want.i32( 20100504 ).table( { { "name", "Exp 1" } } );
	want.i32( 0 ).i32( -1 ).i32( 0 ).i32( -1 ).i32( -1 ).i32( 2 ).f64( 1e-10 ).i32( 2 ).i32( -1 );
	want.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 );
	want.i32( 1 ).f64( 2.0 ).f64( 0.5 ).i32( 2 ).i32( 0 ).i32( 1 ).i32( 7 ).f64( 0.5 ).f64( 2.0 ).f64( -1.0 );
	want.i32( 1 ).text( "A+B" );
	want.i32( 1 ).i32( 2 ).i32( 0 ).i32( 2 ).trace( { 0.0, 1.0 }, { 3.0, 4.0 } );
	EXPECT_EQ( want.s, saved( *e ) );
}

// The block has no place for compile errors: the writer stores every
// expression as typed and the reader leaves the errors to the next compile.
TEST_F( ExperimentIO, ObservablesThatFailedToCompileAreWrittenWhole ) {
	e->observableInstructions.add( strdup( "A+" ) );
	e->observableInstructions.add( strdup( "B" ) );
	e->observableError.add( 1 );
	e->observableError.add( 0 );
	KineticExperiment* back = fresh();
	ASSERT_EQ( 1, loadBytes( *back, saved( *e ) ) );
	ASSERT_EQ( 2, back->observableInstructions.count );
	EXPECT_STREQ( "A+", back->observableInstructions.items[0] );
	EXPECT_EQ( 0, back->observableError.count );
}

TEST_F( ExperimentIO, FailedWritesAreReported ) {
	FILE* f = fopen( "/dev/null", "rb" ); // writes to a stream opened for reading fail
	ASSERT_TRUE( f );
	EXPECT_EQ( 0, e->saveBinary( f ) );
	fclose( f );
}

// ---------------------------------------------------------------- round trips

TEST_F( ExperimentIO, RoundTripKeepsEveryStoredField ) {
	e->properties.putS( "name", "Exp 1" );
	e->properties.putI( "obs0-plot", 1 );
	e->slaveToExperimentId = 3;
	e->equilibriumExperiment = 1;
	e->reagentIndexForSeries = 2;
	e->mixstepDilutionTime = 0.02;
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->newMixstep( nullptr, 0.25, 3.0 );
	e->delMixstep( 0 ); // ids 1 and 2 remain
	e->mixstepIndexForSeries = 1;
	e->mixstepDomain = 1;
	e->mixsteps[0].dataRefs.setCount( 3 );
	e->mixsteps[0].dataRefs.items[2] = new KineticExperiment::Mixstep::MixstepDataRef;
	e->observableInstructions.add( strdup( "A" ) );
	e->observableInstructions.add( strdup( "2*C + k" ) );
	e->measured.add( oneRow( { 0.0, 1.0, 2.0 }, { 1.0, 2.0, 3.0 }, { 0.1, 0.2, 0.3 } ) );
	e->measured.add( nullptr );
	e->measured.add( new KineticTrace( 1, 4 ) ); // no points: stored as an empty slot

	KineticExperiment* back = fresh();
	long end = 0;
	std::string block = saved( *e );
	ASSERT_EQ( 1, loadBytes( *back, block, 0, &end ) );
	EXPECT_EQ( (long)block.size(), end );

	EXPECT_EQ( &s, back->system );
	EXPECT_EQ( e->id, back->id );
	EXPECT_EQ( 3, back->slaveToExperimentId );
	EXPECT_EQ( 1, back->equilibriumExperiment );
	EXPECT_EQ( 2, back->reagentIndexForSeries );
	EXPECT_EQ( 1, back->mixstepIndexForSeries );
	EXPECT_EQ( 3, back->nextMixstepId );
	EXPECT_EQ( 0.02, back->mixstepDilutionTime );
	EXPECT_EQ( 2, back->mixstepCount );
	EXPECT_EQ( 1, back->mixstepDomain );
	EXPECT_EQ( 1, back->mixsteps[0].id );
	EXPECT_EQ( 2.0, back->mixsteps[0].duration );
	EXPECT_EQ( 1.0, back->mixsteps[0].dilution ); // the first step never dilutes
	EXPECT_EQ( 2, back->mixsteps[1].id );
	EXPECT_EQ( 0.25, back->mixsteps[1].dilution );
	ASSERT_EQ( 3, back->mixsteps[0].dataRefs.count );
	EXPECT_EQ( nullptr, back->mixsteps[0].dataRefs.items[0] );
	ASSERT_NE( nullptr, back->mixsteps[0].dataRefs.items[2] );
	EXPECT_EQ( -1, back->mixsteps[0].dataRefs.items[2]->dataId );
	EXPECT_EQ( 1.0, back->mixsteps[0].dataRefs.items[2]->scale );
	ASSERT_EQ( 2, back->observableInstructions.count );
	EXPECT_STREQ( "2*C + k", back->observableInstructions.items[1] );
	EXPECT_EQ( "Exp 1", prop( back->properties, "name" ) );
	EXPECT_EQ( 1, back->properties.getI( "obs0-plot" ) );
	ASSERT_EQ( 3, back->measured.count );
	ASSERT_NE( nullptr, back->measured.items[0] );
	EXPECT_EQ( 3, back->measured.items[0]->cols );
	EXPECT_EQ( 0.2, back->measured.items[0]->sigma[1] );
	EXPECT_EQ( nullptr, back->measured.items[1] );
	EXPECT_EQ( nullptr, back->measured.items[2] );
	EXPECT_EQ( block, saved( *back ) );
}

TEST_F( ExperimentIO, ExperimentThatDoesNotOwnItsDataStoresNoTraces ) {
	KineticTrace borrowed( 1, 4 );
	double v = 1.0;
	borrowed.add( 0.0, &v );
	e->ownsMeasured = 0;
	e->measured.add( &borrowed );
	BlockBytes tail;
	tail.i32( 0 ).i32( 0 ); // no observables; ownsMeasured 0 and nothing after it
	std::string block = saved( *e );
	EXPECT_EQ( tail.s, block.substr( block.size() - 8 ) );
	KineticExperiment* back = fresh();
	ASSERT_EQ( 1, loadBytes( *back, block ) );
	EXPECT_EQ( 0, back->ownsMeasured );
	EXPECT_EQ( 0, back->measured.count );
	e->measured.setCount( 0 );
}

// ---------------------------------------------------------------- byte orders and versions

TEST_F( ExperimentIO, BlockOfTheOtherByteOrderLoads ) {
	BlockBytes b( !machineIsBigEndian() );
	b.i32( 20100504 ).table( { { "name", "swapped" } } );
	scalars( b, 1 );
	b.i32( 3 ).f64( 2.5 ).f64( 1.0 ).i32( 1 ).i32( 1 ).i32( 9 ).f64( 0.125 ).f64( 3.0 ).f64( 0.5 );
	b.i32( 1 ).text( "A" );
	b.i32( 1 ).i32( 1 ).i32( 2 ).trace( { 0.0, 4.0 }, { 1.5, -2.5 }, { 0.5, 0.25 } );

	ASSERT_EQ( 1, loadBytes( *e, b.s, 1 ) );
	EXPECT_EQ( 5, e->id );
	EXPECT_EQ( 1, e->reagentIndexForSeries );
	EXPECT_EQ( 4, e->nextMixstepId );
	EXPECT_EQ( 0.01, e->mixstepDilutionTime );
	EXPECT_EQ( 3, e->mixsteps[0].id );
	EXPECT_EQ( 2.5, e->mixsteps[0].duration );
	KineticExperiment::Mixstep::MixstepDataRef* ref = e->mixsteps[0].dataRefs.items[0];
	ASSERT_NE( nullptr, ref );
	EXPECT_EQ( 9, ref->dataId );
	EXPECT_EQ( 0.125, ref->dataStartTime );
	EXPECT_EQ( 3.0, ref->scale );
	EXPECT_EQ( 0.5, ref->offset );
	EXPECT_EQ( "swapped", prop( e->properties, "name" ) );
	ASSERT_EQ( 1, e->measured.count );
	EXPECT_EQ( -2.5, e->measured.items[0]->data[1] );
	EXPECT_EQ( 0.25, e->measured.items[0]->sigma[1] );
}

// The oldest layout: no table at the head, no references, no owns word; its
// step ids are made unique and the table comes last.
TEST_F( ExperimentIO, Version20081016MakesStepIdsUniqueAndReadsItsTableLast ) {
	BlockBytes b;
	b.i32( 20081016 );
	scalars( b, 3 );
	b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 ).f64( 2.0 ).f64( 0.5 ).i32( 1 ).f64( 3.0 ).f64( 0.5 );
	b.i32( 0 );                                    // no observables
	b.i32( 1 ).i32( 1 ).trace( { 0.0 }, { 8.0 } ); // measured without an owns word
	b.table( { { "name", "old" } } );
	e->ownsMeasured = 0; // kept: the block does not say
	e->mixsteps[1].dataRefs.setCount( 1 );
	e->mixsteps[1].dataRefs.items[0] = new KineticExperiment::Mixstep::MixstepDataRef;

	ASSERT_EQ( 1, loadBytes( *e, b.s ) );
	EXPECT_EQ( 0, e->mixsteps[0].id );
	EXPECT_EQ( 1, e->mixsteps[1].id );
	EXPECT_EQ( 2, e->mixsteps[2].id );
	EXPECT_EQ( 3, e->nextMixstepId );
	EXPECT_EQ( "old", prop( e->properties, "name" ) );
	EXPECT_EQ( 0, e->ownsMeasured );
	ASSERT_EQ( 1, e->measured.count );
	EXPECT_EQ( 8.0, e->measured.items[0]->data[0] );
	EXPECT_EQ( 1, e->mixsteps[1].dataRefs.count ); // references are left as they were
	delete e->measured.items[0];                   // not owned by the experiment
	e->measured.setCount( 0 );
}

TEST_F( ExperimentIO, OlderAndNewerVersionsReadTheirLayouts ) {
	struct Case {
		int version;
		int refFields; // 0: no references; 3 or 4 fields
		int withMatrix;
		int stepId;    // read back as
		double offset; // of the reference, when there is one
	} cases[] = {
	    { 20090310, 0, 0, 6, 0.0 }, // distinct ids kept as stored
	    { 20090629, 0, 0, 6, 0.0 },  { 20091208, 3, 0, 6, 0.0 },
	    { 20100504, 4, 0, 6, -0.5 }, { 20101112, 4, 1, 6, -0.5 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.version );
		int legacy = c.version == 20090310;
		BlockBytes b;
		b.i32( c.version );
		if ( !legacy ) b.table( { { "name", "v" } } );
		scalars( b, 2 );
		for ( int m = 0; m < 2; m++ ) {
			b.i32( 5 + m ).f64( 1.0 ).f64( 1.0 );
			if ( !c.refFields ) continue;
			b.i32( 1 ).i32( 1 ).i32( 4 ).f64( 0.0 ).f64( 2.0 );
			if ( c.refFields == 4 ) b.f64( -0.5 );
		}
		b.i32( 1 ).text( "A" );
		if ( !legacy ) b.i32( 1 );
		b.i32( 0 ); // no measured slots
		if ( legacy ) b.table( { { "name", "v" } } );
		if ( c.withMatrix ) {
			ZMat m( 2, 2, zmatF64 );
			FILE* f = tmpfile();
			m.saveBin( f );
			b.i32( 1 ).raw( fileBytes( f ) );
			fclose( f );
		}
		b.raw( "TAIL" );

		KineticExperiment* x = fresh();
		x->mixsteps[0].dataRefs.setCount( 5 );
		long end = 0;
		ASSERT_EQ( 1, loadBytes( *x, b.s, 0, &end ) );
		EXPECT_EQ( (long)b.s.size() - 4, end ); // the block ends before TAIL
		EXPECT_EQ( c.stepId, x->mixsteps[1].id );
		EXPECT_EQ( "v", prop( x->properties, "name" ) );
		EXPECT_STREQ( "A", x->observableInstructions.items[0] );
		if ( c.refFields ) {
			ASSERT_EQ( 1, x->mixsteps[0].dataRefs.count );
			EXPECT_EQ( 4, x->mixsteps[0].dataRefs.items[0]->dataId );
			EXPECT_EQ( c.offset, x->mixsteps[0].dataRefs.items[0]->offset );
		} else {
			EXPECT_EQ( 5, x->mixsteps[0].dataRefs.count );
		}
	}
}

TEST_F( ExperimentIO, ExpressionBytesOutsidePrintableAsciiBecomeBlanks ) {
	BlockBytes b;
	b.i32( 20100504 ).table();
	scalars( b, 1 );
	b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 );
	b.i32( 1 ).i32( 8 ).raw( std::string( "A\tB\xc3+C\0z", 8 ) ); // the text ends at its zero byte
	b.i32( 0 );
	ASSERT_EQ( 1, loadBytes( *e, b.s ) );
	EXPECT_STREQ( "A B +C", e->observableInstructions.items[0] );
}

// ---------------------------------------------------------------- damaged blocks

namespace {

// A block that exercises every part of the layout.
std::string fullBlock( KineticExperiment& e ) {
	e.properties.putS( "name", "full" );
	e.newMixstep( nullptr, 0.5, 2.0 );
	e.mixsteps[1].dataRefs.setCount( 2 );
	e.mixsteps[1].dataRefs.items[1] = new KineticExperiment::Mixstep::MixstepDataRef;
	e.observableInstructions.add( strdup( "A+B" ) );
	e.measured.add( oneRow( { 0.0, 1.0 }, { 3.0, 4.0 }, { 0.5, 0.5 } ) );
	return saved( e );
}

// An experiment with contents of its own, and the bytes that show them.
struct Held {
	KineticExperiment* x;
	std::string before;
	explicit Held( KineticExperiment* e ) : x( e ) {
		x->properties.putS( "name", "held" );
		x->observableInstructions.add( strdup( "C" ) );
		x->measured.add( oneRow( { 1.0 }, { 2.0 } ) );
		before = saved( *x );
	}
	std::string now() { return saved( *x ); }
};

// Replaces the int32 at offset.
std::string withWord( std::string s, size_t offset, int32_t v ) {
	return s.replace( offset, 4, (const char*)&v, 4 );
}

} // namespace

// Step ids key the parameters of each step (the initial concentration of A
// in step 1 of experiment 5 is "A_e5_m<step id>"), so every version makes
// them unique, as 20081016 always did: a taken id gets the smallest free one
// from 1 up, and nextMixstepId rises above every id. Minimised from what the
// fuzzer found; before, two steps of one id shared their parameters and a
// save wrote one step's values over the other's.
TEST_F( ExperimentIO, StepIdsBecomeUniqueInEveryVersion ) {
	struct Case {
		int version;
		std::vector<int> ids;
		int next;                 // stored next step id
		std::vector<int> wantIds; // empty: the block is refused
		int wantNext;
	} cases[] = {
	    { 20100504, { 0, 0, 1 }, 2, { 0, 1, 2 }, 3 },
	    { 20100504, { 0, 0 }, 9, { 0, 1 }, 9 }, // a next id above them stays
	    { 20100504, { 0, 5 }, 2, { 0, 5 }, 6 }, // an id at or above the next raises it
	    { 20101112, { 3, 3, 3 }, 4, { 3, 1, 2 }, 4 },
	    { 20091208, { 0, 7, 7 }, 8, { 0, 7, 1 }, 8 },
	    { 20090629, { 2, 2 }, 1, { 2, 1 }, 3 },
	    { 20090310, { 0, 0 }, 1, { 0, 1 }, 2 },
	    { 20081016, { 0, 0, 1 }, 9, { 0, 1, 2 }, 3 }, // the oldest takes the largest id plus 1
	    { 20100504, { 0, -1 }, 2, {}, 0 },
	    { 20100504, { 0, 1 << 30 }, 2, {}, 0 }, // no room for a next id
	    { 20100504, { 0, ( 1 << 30 ) - 1 }, 2, { 0, ( 1 << 30 ) - 1 }, 1 << 30 },
	    { 20100504, { 0 }, -1, {}, 0 },
	    { 20100504, { 0 }, ( 1 << 30 ) + 1, {}, 0 },
	    { 20090310, { 0, 1 << 30 }, 2, {}, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message()
		              << c.version << " ids " << c.ids[0] << ( c.ids.size() > 1 ? "," : "" )
		              << ( c.ids.size() > 1 ? c.ids[1] : 0 ) << " next " << c.next );
		int legacy = c.version == 20081016 || c.version == 20090310;
		int refs = c.version >= 20091208;
		BlockBytes b;
		b.i32( c.version );
		if ( !legacy ) b.table();
		b.ints( { 5, -1, 0, -1, -1, c.next } ).f64( 0.01 ).ints( { (int)c.ids.size(), -1 } );
		for ( int id : c.ids ) {
			b.i32( id ).f64( 1.0 ).f64( 1.0 );
			if ( refs ) b.i32( 0 );
		}
		b.i32( 0 ); // no observables
		if ( !legacy ) b.i32( 0 );
		if ( legacy ) b.i32( 0 ).table();
		if ( c.version == 20101112 ) b.i32( 0 );

		KineticExperiment* x = fresh();
		Held held( x );
		if ( c.wantIds.empty() ) {
			EXPECT_EQ( 0, loadBytes( *x, b.s ) );
			EXPECT_EQ( held.before, held.now() );
			continue;
		}
		ASSERT_EQ( 1, loadBytes( *x, b.s ) );
		ASSERT_EQ( (int)c.wantIds.size(), x->mixstepCount );
		for ( size_t m = 0; m < c.wantIds.size(); m++ )
			EXPECT_EQ( c.wantIds[m], x->mixsteps[m].id ) << m;
		EXPECT_EQ( c.wantNext, x->nextMixstepId );
	}
}

// An experiment has at least its first step: a block without steps is
// refused (the simulation of such an experiment in a series asserted).
TEST_F( ExperimentIO, BlockWithoutStepsIsRefused ) {
	Held held( e );
	BlockBytes b;
	b.i32( 20100504 ).table();
	scalars( b, 0 );
	b.i32( 0 ).i32( 0 );
	EXPECT_EQ( 0, loadBytes( *e, b.s ) );
	EXPECT_EQ( held.before, held.now() );
}

TEST_F( ExperimentIO, UnknownVersionsAreRefused ) {
	Held held( e );
	for ( int v : { 0, 20090630, 20091207, 20100505, 20101113, -1 } ) {
		SCOPED_TRACE( v );
		std::string block = saved( *fresh() );
		EXPECT_EQ( 0, loadBytes( *e, withWord( block, 0, v ) ) );
		EXPECT_EQ( held.before, held.now() );
	}
}

TEST_F( ExperimentIO, AbsurdCountsAndLengthsAreRefused ) {
	Held held( e );
	// Offsets in a fresh block: table 0-23, fields from 24; steps from 64.
	std::string fresh20 = saved( *fresh() );
	const size_t stepCountAt = 24 + 6 * 4 + 8, domainAt = stepCountAt + 4, refCountAt = 64 + 20;
	const size_t obsCountAt = refCountAt + 4, ownsAt = obsCountAt + 4, slotsAt = ownsAt + 4;
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "13 steps", withWord( fresh20, stepCountAt, 13 ) },
	    { "negative step count", withWord( fresh20, stepCountAt, -1 ) },
	    { "domain beyond the steps", withWord( fresh20, domainAt, 1 ) },
	    { "domain below -1", withWord( fresh20, domainAt, -2 ) },
	    { "series step beyond the step limit", withWord( fresh20, 24 + 16, 12 ) },
	    { "negative id", withWord( fresh20, 24, -5 ) },
	    { "reference slots beyond the file", withWord( fresh20, refCountAt, 1 << 28 ) },
	    { "negative reference slots", withWord( fresh20, refCountAt, -1 ) },
	    { "observables beyond the file", withWord( fresh20, obsCountAt, 100000 ) },
	    { "measured slots beyond the file", withWord( fresh20, slotsAt, 1 << 30 ) },
	    { "negative measured slots", withWord( fresh20, slotsAt, -3 ) },
	    { "negative point count", withWord( fresh20, slotsAt, 1 ) + std::string( "\xff\xff\xff\xff", 4 ) },
	    { "points without a trace block", withWord( fresh20, slotsAt, 1 ) + std::string( "\x02\0\0\0", 4 ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		EXPECT_EQ( 0, loadBytes( *e, c.bytes ) );
		EXPECT_EQ( held.before, held.now() );
	}
}

TEST_F( ExperimentIO, BadTextRecordsAreRefused ) {
	Held held( e );
	auto withText = []( int len, const std::string& bytes ) {
		BlockBytes b;
		b.i32( 20100504 ).table();
		scalars( b, 1 );
		b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 );
		b.i32( 1 ).i32( len ).raw( bytes );
		b.i32( 0 );
		return b.s;
	};
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "length 0", withText( 0, "" ) },
	    { "negative length", withText( -4, "" ) },
	    { "length beyond the file", withText( 1 << 30, "AB" ) },
	    { "no zero byte within the length", withText( 3, "ABC" ) + std::string( 4, '\0' ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		EXPECT_EQ( 0, loadBytes( *e, c.bytes ) );
		EXPECT_EQ( held.before, held.now() );
	}
}

TEST_F( ExperimentIO, OldStepIdsOutsideTheirTableAreRefused ) {
	Held held( e );
	for ( int id : { -1, 128, 1 << 20 } ) {
		SCOPED_TRACE( id );
		BlockBytes b;
		b.i32( 20081016 );
		scalars( b, 1 );
		b.i32( id ).f64( 1.0 ).f64( 1.0 );
		b.i32( 0 ).i32( 0 ).table();
		EXPECT_EQ( 0, loadBytes( *e, b.s ) );
		EXPECT_EQ( held.before, held.now() );
	}
}

TEST_F( ExperimentIO, DamagedMatrixOfANewerBlockIsRefused ) {
	Held held( e );
	BlockBytes b;
	b.i32( 20101112 ).table();
	scalars( b, 1 );
	b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 );
	b.i32( 0 ).i32( 0 );
	b.i32( 1 ).raw( std::string( "ZMAT9.0", 8 ) );
	EXPECT_EQ( 0, loadBytes( *e, b.s ) );
	EXPECT_EQ( held.before, held.now() );
}

TEST_F( ExperimentIO, TruncatedBlocksFailAndLeaveTheExperimentAlone ) {
	std::string block = fullBlock( *fresh() );
	Held held( e );
	for ( size_t cut = 0; cut < block.size(); cut++ ) {
		SCOPED_TRACE( cut );
		ASSERT_EQ( 0, loadBytes( *e, block.substr( 0, cut ) ) );
		ASSERT_EQ( held.before, held.now() );
	}
}

// Any flipped byte either still reads as a block or fails cleanly; the
// sanitizer builds watch that no read goes astray.
TEST_F( ExperimentIO, FlippedBytesNeverHalfFillTheExperiment ) {
	std::string block = fullBlock( *fresh() );
	Held held( e );
	for ( size_t at = 0; at < block.size(); at++ ) {
		SCOPED_TRACE( at );
		std::string bad = block;
		bad[at] = (char)( bad[at] ^ 0xff );
		KineticExperiment* x = fresh();
		Held target( x );
		if ( !loadBytes( *x, bad ) ) {
			ASSERT_EQ( target.before, target.now() );
		}
		s.delExperiment( x );
	}
}

TEST_F( ExperimentIO, BlockOfTheOtherByteOrderReadUnswappedIsRefused ) {
	Held held( e );
	std::string block = fullBlock( *fresh() );
	EXPECT_EQ( 0, loadBytes( *e, block, 1 ) );
	EXPECT_EQ( held.before, held.now() );
}
