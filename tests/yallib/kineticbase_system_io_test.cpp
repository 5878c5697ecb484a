// Tests of the kinetic system block: the exact bytes of a small system,
// round trips with experiments, series and parameter values, blocks of the
// other byte order and of the older versions with their conversions, and
// damaged blocks, which leave the system as it was or empty.
#include "kineticbase.h"
#include "kineticblocks.h"
#include "simsystem.h"
#include "zendian.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::string saved( KineticSystem& s ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, s.saveBinary( f ) );
	std::string bytes = fileBytes( f );
	fclose( f );
	return bytes;
}

int loadBytes( KineticSystem& s, const std::string& bytes, long* endPos = nullptr ) {
	FILE* f = fileWith( bytes );
	int ok = s.loadBinary( f );
	if ( endPos ) *endPos = ftell( f );
	fclose( f );
	return ok;
}

std::string prop( ZHashTable& t, const char* key ) {
	char buf[8192];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

int isEmpty( KineticSystem& s ) {
	return s.reagents.count == 0 && s.reactions.count == 0 && s.experiments.count == 0 &&
	       s.paramInfo.count == 0 && s.properties.numRecords == 0 && s.nextExperimentId == 0;
}

KineticParameterInfo* named( KineticSystem& s, const char* name ) {
	KineticParameterInfo* p = s.paramGetByName( name );
	EXPECT_NE( nullptr, p ) << name;
	return p;
}

// The unique key the parser gives reaction i of a mechanism.
std::string uniqueKey( const char* mechanism, int i ) {
	KineticSystem s;
	EXPECT_EQ( 1, s.reactionsAddByFullText( mechanism ) );
	return s.reactionGetUniqueString( i );
}

// Replaces the int32 at offset (in this machine's order).
std::string withWord( std::string s, size_t offset, int32_t v ) {
	return s.replace( offset, 4, (const char*)&v, 4 );
}

const size_t versionAt = 16; // behind the compatibility header

// A fresh experiment's block (id 0, one step, nothing else).
BlockBytes& freshExperiment( BlockBytes& b, int id = 0 ) {
	b.i32( 20100504 ).table();
	b.i32( id ).i32( -1 ).i32( 0 ).i32( -1 ).i32( -1 ).i32( 1 ).f64( 1e-10 ).i32( 1 ).i32( -1 );
	b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 );
	return b.i32( 0 ).i32( 1 ).i32( 0 );
}

// A system block written by hand: mechanism "A = B" (with any further
// property records), one fresh experiment, the saved parameters given.
std::string handBlock( int big, int version, std::vector<std::pair<std::string, std::string>> props,
                       std::vector<std::pair<std::string, std::string>> params ) {
	BlockBytes b( big );
	b.i32( big ).i32( 20080627 ).i32( 8 ).i32( 4 ).i32( version );
	props.insert( props.begin(), { "reactionText", "A = B" } );
	b.table( props );
	b.i32( 1 ).i32( 1 );
	freshExperiment( b );
	b.binaryTable( params );
	return b.s;
}

// A system with two steps A + B = C, C = D, rates depending on temperature,
// a master experiment of two mixing steps with observables and measured
// data, and a slave in a concentration series of reagent B.
struct SystemIO : ::testing::Test {
	KineticSystem s;
	void SetUp() override {
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C\nC = D" ) );
		s.properties.putI( "rateDependType", 1 );
		s.properties.putS( "viewNote", "kept" );
		KineticExperiment* e = s.newExperiment();
		e->properties.putS( "name", "Experiment 1a" );
		e->newMixstep( nullptr, 0.5, 2.0 );
		e->observableInstructions.add( strdup( "A + 2*C" ) );
		e->observableInstructions.add( strdup( "k*D" ) );
		KineticTrace* m = new KineticTrace( 1, 4 );
		double v = 0.5;
		m->add( 1.0, &v );
		e->measured.add( m );
		s.addSeriesExperiment( 0, 1, 0, 0 );
		s.allocParameterInfo( nullptr );
		named( s, "k+1" )->value = 3.5;
		named( s, "k+1" )->fitFlag = 0;
		named( s, "k-2" )->group = 5;
		named( s, "Ea+1" )->value = 7.0;
		named( s, "k" )->value = 4.0;
		s.paramSetIC( 1, 1, 0.25 );
		s.setFitFlags( PI_INIT_COND, -1 );
		// Rebuilt once more, so that the zero points of the temperature pairs
		// follow the values just set, as every rebuild (and load) makes them.
		s.allocParameterInfo( nullptr );
	}
};

} // namespace

// ---------------------------------------------------------------- writing

TEST( SystemBlock, SmallSystemWritesTheExactBlock ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	s.newExperiment();
	s.allocParameterInfo( nullptr );

	// The saved parameters: rates 10 and 1 (fitted), initial concentrations
	// of A and B at 1 (fixed), keyed as the parameter table keys them.
	ZHashTable params( 64 );
	SavedKineticParameterInfo recs[4] = { { 10.0, 0, 1 }, { 1.0, 0, 1 }, { 1.0, 0, 0 }, { 1.0, 0, 0 } };
	params.putB( uniqueKey( "A = B", 0 ).c_str(), &recs[0], 16 );
	params.putB( uniqueKey( "A = B", 1 ).c_str(), &recs[1], 16 );
	params.putB( "A_e0_m0", &recs[2], 16 );
	params.putB( "B_e0_m0", &recs[3], 16 );
	FILE* p = tmpfile();
	ASSERT_EQ( 1, zHashTableSave( params, p ) );
	std::string paramBytes = fileBytes( p );
	fclose( p );

	BlockBytes want;
	want.i32( machineIsBigEndian() ).i32( 20080627 ).i32( 8 ).i32( 4 ).i32( 20151029 );
	want.table( { { "reactionText", "A = B" } } );
	want.i32( 1 ).i32( 1 );
	freshExperiment( want );
	want.raw( paramBytes );
	EXPECT_EQ( want.s, saved( s ) );
}

// ---------------------------------------------------------------- round trips

TEST_F( SystemIO, RoundTripRestoresMechanismExperimentsAndParameters ) {
	std::string block = saved( s );
	KineticSystem t;
	long end = 0;
	ASSERT_EQ( 1, loadBytes( t, block + "TAIL", &end ) );
	EXPECT_EQ( (long)block.size(), end );

	EXPECT_EQ( s.reactions.count, t.reactions.count );
	ASSERT_EQ( 4, t.reagents.count );
	EXPECT_STREQ( "D", t.reagents.items[3] );
	EXPECT_EQ( "kept", prop( t.properties, "viewNote" ) );
	EXPECT_EQ( 2, t.nextExperimentId );
	ASSERT_EQ( 2, t.experiments.count );
	KineticExperiment* master = t.experiments.items[0];
	KineticExperiment* slave = t.experiments.items[1];
	EXPECT_EQ( master, slave->getSeriesMaster() );
	EXPECT_EQ( 1, slave->reagentIndexForSeries );
	EXPECT_EQ( 2, master->mixstepCount );
	EXPECT_STREQ( "k*D", master->observableInstructions.items[1] );
	ASSERT_EQ( 1, master->measured.count );
	EXPECT_EQ( 0.5, master->measured.items[0]->data[0] );

	ASSERT_EQ( s.paramInfo.count, t.paramInfo.count );
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo &a = s.paramInfo.items[i], &b = t.paramInfo.items[i];
		SCOPED_TRACE( a.name );
		EXPECT_STREQ( a.name, b.name );
		EXPECT_EQ( a.type, b.type );
		EXPECT_EQ( a.experiment, b.experiment );
		EXPECT_EQ( a.mixstep, b.mixstep );
		EXPECT_EQ( a.value, b.value );
		EXPECT_EQ( a.fitFlag, b.fitFlag );
		EXPECT_EQ( a.group, b.group );
	}
	EXPECT_EQ( 3.5, named( t, "k+1" )->value );
	EXPECT_EQ( 0.25, t.paramGetIC( 1, 1 ) );
	EXPECT_EQ( block, saved( t ) ); // a loaded system writes the same block
}

// A loaded system is compiled by its loader: it simulates at once, and the
// course follows the closed form of A = B (k+1 = 2, k-1 = 1, A0 = 1):
// A(t) = 1/3 + 2/3 exp(-3t).
TEST( SystemBlock, LoadedSystemIsCompiledAndSimulatesTheSavedMechanism ) {
	SimSystem src;
	ASSERT_EQ( 1, src.build( "A = B" ) );
	src.rebuild();
	src.rate( 0, 2.0 );
	src.rate( 1, 1.0 );
	src.ic( 0, 0, "A", 1.0 );

	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, saved( src.s ) ) );
	ASSERT_NE( nullptr, t.vmd ) << "the loader compiles the system";
	{
		PMutexLock guard( t.simulationLock );
		t.simulate( 1, 50 );
	}
	KineticExperiment* e = t.experiments.items[0];
	int a = t.reagentFindByName( "A" ), b = t.reagentFindByName( "B" );
	ASSERT_GT( e->traceC.cols, 10 );
	for ( int j = 0; j < e->traceC.cols; j++ ) {
		double time = e->traceC.time[j];
		double A = 1.0 / 3.0 + 2.0 / 3.0 * exp( -3.0 * time );
		EXPECT_NEAR( A, e->traceC.getColPtr( j )[a], 1e-5 ) << "t = " << time;
		EXPECT_NEAR( 1.0 - A, e->traceC.getColPtr( j )[b], 1e-5 ) << "t = " << time;
	}
}

TEST( SystemBlock, SystemWithoutExperimentsKeepsItsNextExperimentId ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	for ( int i = 0; i < 5; i++ )
		s.newExperiment();
	while ( s.experiments.count )
		s.delExperiment( 0 );
	s.allocParameterInfo( nullptr );
	std::string block = saved( s );
	BlockBytes counts;
	counts.i32( 5 ).i32( 0 );
	EXPECT_NE( std::string::npos, block.find( counts.s ) );
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, block ) );
	EXPECT_EQ( 5, t.nextExperimentId );
	EXPECT_EQ( 0, t.experiments.count );
}

TEST( SystemBlock, ShorthandMechanismsAreRestoredFromWhatWasTyped ) {
	std::string before;
	for ( int i = 0; i < 120; i++ )
		before += "X" + std::to_string( i ) + " = Y" + std::to_string( i ) + "\n";
	std::string typed = before + "{A = B}3";
	ASSERT_GT( typed.size(), 1024u ); // longer than older readers took
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( typed.c_str() ) );
	s.allocParameterInfo( nullptr );
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, saved( s ) ) );
	EXPECT_EQ( s.reactions.count, t.reactions.count );
	EXPECT_EQ( typed, prop( t.properties, "preprocessReactionsInputText" ) );
	EXPECT_EQ( prop( s.properties, "reactionText" ), prop( t.properties, "reactionText" ) );
	EXPECT_EQ( s.properties.getI( "preprocessedLinkedReactionCount" ),
	           t.properties.getI( "preprocessedLinkedReactionCount" ) );
	EXPECT_EQ( s.properties.getI( "preprocessedLinkedReactionStride" ),
	           t.properties.getI( "preprocessedLinkedReactionStride" ) );
}

// ---------------------------------------------------------------- byte orders and versions

TEST( SystemBlock, BlockOfTheOtherByteOrderLoadsWithItsParameterRecords ) {
	int big = !machineIsBigEndian();
	BlockBytes order( big );
	std::string block = handBlock( big, 20151029, {},
	                               { { uniqueKey( "A = B", 0 ), order.savedParameter( 42.0, 3, 0 ) },
	                                 { "B_e0_m0", order.savedParameter( 0.125, 0, 1 ) } } );
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, block ) );
	EXPECT_EQ( 2, t.reactions.count );
	ASSERT_EQ( 1, t.experiments.count );
	KineticParameterInfo* k = named( t, "k+1" );
	EXPECT_EQ( 42.0, k->value );
	EXPECT_EQ( 3, k->group );
	EXPECT_EQ( 0, k->fitFlag );
	EXPECT_EQ( 0.125, t.paramGetIC( 0, 1 ) );
	EXPECT_EQ( 1, t.paramGet( PI_INIT_COND, nullptr, 0, 0 )[1].fitFlag );
}

TEST_F( SystemIO, OlderVersionsDoNotFitInitialConcentrations ) {
	std::string block = saved( s );
	struct Case {
		int version, wantFit;
	} cases[] = { { 20081016, 0 }, { 20090225, 0 }, { 20151029, 1 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.version );
		KineticSystem t;
		ASSERT_EQ( 1, loadBytes( t, withWord( block, versionAt, c.version ) ) );
		int count = 0;
		KineticParameterInfo* ic = t.paramGet( PI_INIT_COND, &count, -1, -1 );
		ASSERT_NE( nullptr, ic );
		for ( int i = 0; i < count; i++ )
			EXPECT_EQ( c.wantFit, ic[i].fitFlag ) << ic[i].name;
		EXPECT_EQ( 0, named( t, "k+1" )->fitFlag ); // other kinds keep their flags
	}
}

TEST( SystemBlock, Version20081016MovesPairPositionsToForwardReactions ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B\nB = C\nC = D" ) );
	for ( int pair = 0; pair < 3; pair++ ) {
		s.properties.putF( ( "react-" + std::to_string( pair ) + "-x" ).c_str(), 10.0f + pair );
		s.properties.putF( ( "react-" + std::to_string( pair ) + "-y" ).c_str(), 20.0f + pair );
	}
	s.allocParameterInfo( nullptr );
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, withWord( saved( s ), versionAt, 20081016 ) ) );
	for ( int pair = 0; pair < 3; pair++ ) {
		std::string fwd = "react-" + std::to_string( 2 * pair ),
		            rev = "react-" + std::to_string( 2 * pair + 1 );
		EXPECT_EQ( 10.0f + pair, t.properties.getF( ( fwd + "-x" ).c_str(), -1 ) ) << pair;
		EXPECT_EQ( 20.0f + pair, t.properties.getF( ( fwd + "-y" ).c_str(), -1 ) ) << pair;
		EXPECT_FALSE( t.properties.has( ( rev + "-x" ).c_str() ) ) << pair;
		EXPECT_FALSE( t.properties.has( ( rev + "-y" ).c_str() ) ) << pair;
	}
}

TEST( SystemBlock, OlderParameterKeysReachTheUniqueKeys ) {
	int big = machineIsBigEndian();
	BlockBytes order( big );
	// Temperature: the activation energy saved under the rate name.
	std::string temperature = handBlock( big, 20151029, { { "rateDependType", "1" } },
	                                     { { "k+1_Ea", order.savedParameter( 5.0, 0, 0 ) } } );
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, temperature ) );
	EXPECT_EQ( 5.0, named( t, "Ea+1" )->value );
	EXPECT_EQ( 0, named( t, "Ea+1" )->fitFlag );

	// Voltage: the charge saved as "_Vcharge" of the rate name.
	std::string voltage = handBlock( big, 20151029, { { "rateDependType", "0" } },
	                                 { { "k-1_Vcharge", order.savedParameter( 0.5, 2, 0 ) } } );
	KineticSystem v;
	ASSERT_EQ( 1, loadBytes( v, voltage ) );
	EXPECT_EQ( 0.5, named( v, "z-1" )->value );
	EXPECT_EQ( 2, named( v, "z-1" )->group );
}

// ---------------------------------------------------------------- damaged blocks

namespace {

// A system holding something of its own, and the bytes that show it.
struct HeldSystem {
	KineticSystem s;
	std::string before;
	HeldSystem() {
		EXPECT_EQ( 1, s.reactionsAddByFullText( "X = Y" ) );
		s.newExperiment();
		s.allocParameterInfo( nullptr );
		before = saved( s );
	}
	int asItWas() { return saved( s ) == before; }
};

} // namespace

TEST_F( SystemIO, BlocksRefusedAtTheHeadLeaveTheSystemAsItWas ) {
	std::string block = saved( s );
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "compatibility version", withWord( block, 4, 20080628 ) },
	    { "enum size", withWord( block, 12, 8 ) },
	    { "system version", withWord( block, versionAt, 20151030 ) },
	    { "property table version text", block.substr( 0, 24 ) + "2.0" + block.substr( 27 ) },
	    { "property table size", withWord( block, 20, 1 << 30 ) },
	    { "empty file", "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		HeldSystem held;
		EXPECT_EQ( 0, loadBytes( held.s, c.bytes ) );
		EXPECT_TRUE( held.asItWas() );
	}
}

TEST( SystemBlock, BlocksRefusedInTheBodyLeaveTheSystemEmpty ) {
	int big = machineIsBigEndian();
	BlockBytes order( big );
	std::string good = handBlock( big, 20151029, {}, {} );
	// Offsets: compat 16, version 4, table (4 + 16 + 12 + 16 + 8) = 56 bytes.
	const size_t nextIdAt = 20 + 56, countAt = nextIdAt + 4, experimentAt = countAt + 4;
	{
		KineticSystem control; // the undamaged block loads
		ASSERT_EQ( 1, loadBytes( control, good ) );
	}
	std::string noMechanism = handBlock( big, 20151029, {}, {} );
	noMechanism.replace( 20 + 4 + 16 + 12 + 16, 5, std::string( 5, '\0' ) ); // reactionText ""
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "an empty mechanism", noMechanism },
	    { "negative next experiment id", withWord( good, nextIdAt, -1 ) },
	    { "negative experiment count", withWord( good, countAt, -1 ) },
	    { "more experiments than the file holds", withWord( good, countAt, 1 << 24 ) },
	    { "an experiment block of an unknown version", withWord( good, experimentAt, 20100505 ) },
	    { "a parameter record of 8 bytes",
	      handBlock( big, 20151029, {}, { { "B_e0_m0", std::string( 8, '\0' ) } } ) },
	    { "a parameter record of text",
	      good.substr( 0, good.size() - 20 ) + order.table( { { "B_e0_m0", "1.0" } } ).s },
	    { "no parameter table", good.substr( 0, good.size() - 20 ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		HeldSystem held;
		EXPECT_EQ( 0, loadBytes( held.s, c.bytes ) );
		EXPECT_TRUE( isEmpty( held.s ) );
	}

	// A series reagent the mechanism does not have.
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	s.newExperiment()->reagentIndexForSeries = 2;
	s.allocParameterInfo( nullptr );
	KineticSystem t;
	EXPECT_EQ( 0, loadBytes( t, saved( s ) ) );
	EXPECT_TRUE( isEmpty( t ) );
}

TEST_F( SystemIO, TruncatedBlocksNeverHalfFillTheSystem ) {
	std::string block = saved( s );
	for ( size_t cut = 0; cut < block.size(); cut += 3 ) {
		SCOPED_TRACE( cut );
		HeldSystem held;
		ASSERT_EQ( 0, loadBytes( held.s, block.substr( 0, cut ) ) );
		ASSERT_TRUE( held.asItWas() || isEmpty( held.s ) );
	}
}

TEST_F( SystemIO, FlippedBytesNeverHalfFillTheSystem ) {
	std::string block = saved( s );
	for ( size_t at = 0; at < block.size(); at++ ) {
		SCOPED_TRACE( at );
		std::string bad = block;
		bad[at] = (char)( bad[at] ^ 0xff );
		HeldSystem held;
		if ( !loadBytes( held.s, bad ) ) {
			ASSERT_TRUE( held.asItWas() || isEmpty( held.s ) );
		}
	}
}

// ---------------------------------------------------------------- what the simulation relies on

namespace {

// A system block written by hand with the property records given (the
// mechanism among them) and one fresh experiment.
std::string mechanismBlock( std::vector<std::pair<std::string, std::string>> props ) {
	int big = machineIsBigEndian();
	BlockBytes b( big );
	b.i32( big ).i32( 20080627 ).i32( 8 ).i32( 4 ).i32( 20151029 );
	b.table( props );
	b.i32( 1 ).i32( 1 );
	freshExperiment( b );
	b.binaryTable( {} );
	return b.s;
}

// The initial concentration of reagent r in step m of experiment i.
double icAt( KineticSystem& s, int i, int m, int r ) {
	int count = 0;
	KineticParameterInfo* ic = s.paramGet( PI_INIT_COND, &count, i, m );
	EXPECT_TRUE( ic && r < count );
	return ic && r < count ? ic[r].value : -1.0;
}

void simulate( KineticSystem& s ) {
	PMutexLock guard( s.simulationLock );
	s.simulate( 1, 5 );
}

} // namespace

// A mechanism that no longer parses cleanly was loaded with whatever parsed
// of it, and the first simulation stopped the program (the parameter table
// and the compiled rates disagreed). Minimised from what the fuzzer found:
// each is refused, the system left empty.
TEST( SystemBlock, MechanismsThatDoNotParseAreRefused ) {
	struct Case {
		const char* what;
		std::vector<std::pair<std::string, std::string>> props;
	} cases[] = {
	    { "two names without an arrow", { { "reactionText", "A   B" } } },
	    { "a line without an arrow after a good one", { { "reactionText", "A = B\nC D" } } },
	    { "three species on a side", { { "reactionText", "A + B + C = D" } } },
	    { "a stray closing brace", { { "reactionText", "A = B}" } } },
	    { "an unfinished step", { { "reactionText", "A = B =" } } },
	    // Its two rates would share one key: only one value would survive a save.
	    { "a step with the same sides", { { "reactionText", "A = B\nB2 = B2" } } },
	    // What was typed must expand: a plain text, or a shorthand beyond its
	    // limit, is no stored shorthand.
	    { "a stored shorthand without a shorthand", { { "preprocessReactionsInputText", "A = B" } } },
	    { "a shorthand beyond its limit", { { "preprocessReactionsInputText", "{A = B}1001" } } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		HeldSystem held;
		EXPECT_EQ( 0, loadBytes( held.s, mechanismBlock( c.props ) ) );
		EXPECT_TRUE( isEmpty( held.s ) );
	}
	KineticSystem control; // the same block with a mechanism that parses loads and simulates
	ASSERT_EQ( 1, loadBytes( control, mechanismBlock( { { "reactionText", "A = B" } } ) ) );
	simulate( control );
	EXPECT_GT( control.experiments.items[0]->traceC.cols, 1 );
}

// A series slave is simulated on its master's steps (its initial
// concentrations are kept by the master's steps). A slave stored with other
// steps loaded as it was, and its simulation stopped the program; now it
// takes its master's steps, as every edit keeps it. Minimised from what the
// fuzzer found.
TEST( SystemBlock, SlavesTakeTheStepsOfTheirMasters ) {
	struct Case {
		const char* what;
		int slaveExtraSteps; // steps added to the slave alone (negative: deleted)
		int renumber;        // step 1 gets id 9: 1 in the slave, 2 in the master
	} cases[] = {
	    { "a slave with more steps", 2, 0 },
	    { "a slave with fewer steps", -1, 0 },
	    { "a slave with other step ids", 0, 1 },
	    { "a master with other step ids", 0, 2 }, // the slave's next step id rises above them
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		SimSystem src;
		ASSERT_EQ( 1, src.build( "A = B" ) );
		src.addMixstep( 0, 0.5, 1.0 );
		src.s.addSeriesExperiment( 0, 0, -1, 0 );
		KineticExperiment& slave = src.e( 1 );
		for ( int k = 0; k < c.slaveExtraSteps; k++ )
			slave.newMixstep( nullptr, 0.5, 1.0 );
		if ( c.slaveExtraSteps < 0 ) slave.delMixstep( 1 );
		if ( c.renumber ) ( c.renumber == 1 ? slave : src.e( 0 ) ).mixsteps[1].id = 9;
		src.rebuild();

		KineticSystem t;
		ASSERT_EQ( 1, loadBytes( t, saved( src.s ) ) );
		KineticExperiment* master = t.experiments.items[0];
		KineticExperiment* s = t.experiments.items[1];
		ASSERT_EQ( 2, master->mixstepCount );
		ASSERT_EQ( 2, s->mixstepCount );
		for ( int m = 0; m < 2; m++ ) {
			EXPECT_EQ( master->mixsteps[m].id, s->mixsteps[m].id );
			EXPECT_EQ( master->mixsteps[m].duration, s->mixsteps[m].duration );
			EXPECT_GT( s->nextMixstepId, s->mixsteps[m].id );
		}
		simulate( t );
		ASSERT_GT( s->traceC.cols, 1 );
		EXPECT_NEAR( 2.0, s->traceC.time[s->traceC.cols - 1], 1e-9 );
		EXPECT_EQ( saved( t ),
		           [&] {
			           KineticSystem again;
			           EXPECT_EQ( 1, loadBytes( again, saved( t ) ) );
			           return saved( again );
		           }() )
		    << "a loaded system reads back as it is";
	}
}

// Every experiment must belong to exactly one series: one the table leaves
// out (a slave of a slave) or takes twice (a slave of two masters of one id)
// has no initial concentrations, or two sets, and its simulation stopped the
// program. Such blocks are refused, the system left empty.
TEST( SystemBlock, SeriesThatDoNotTakeEachExperimentOnceAreRefused ) {
	struct Case {
		const char* what;
		int ids[3], masters[3]; // per experiment: id and slaveToExperimentId
	} cases[] = {
	    { "a slave of a slave", { 0, 1, 2 }, { -1, 0, 1 } },
	    { "a slave of two masters sharing an id", { 0, 0, 1 }, { -1, -1, 0 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		KineticSystem src;
		ASSERT_EQ( 1, src.reactionsAddByFullText( "A = B" ) );
		for ( int i = 0; i < 3; i++ ) {
			KineticExperiment* e = src.newExperiment();
			e->id = c.ids[i];
			e->slaveToExperimentId = c.masters[i];
		}
		src.nextExperimentId = 3;
		std::string block = saved( src );
		HeldSystem held;
		EXPECT_EQ( 0, loadBytes( held.s, block ) );
		EXPECT_TRUE( isEmpty( held.s ) );
	}

	// Slaves whose master is gone act as their own masters: they load.
	KineticSystem orphans;
	ASSERT_EQ( 1, orphans.reactionsAddByFullText( "A = B" ) );
	orphans.newExperiment()->slaveToExperimentId = 7;
	orphans.newExperiment()->slaveToExperimentId = 7;
	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, saved( orphans ) ) );
	simulate( t );
	EXPECT_GT( t.experiments.items[1]->traceC.cols, 1 );
}

// Two steps stored with one id shared their parameter keys: a save wrote one
// step's initial values over the other's (save, reopen: A at step 0 went
// from 1 to 0). Step ids are made unique on load, so each step keeps its own.
TEST( SystemBlock, StepsStoredWithOneIdKeepTheirOwnValues ) {
	int big = machineIsBigEndian();
	BlockBytes order( big );
	BlockBytes b( big );
	b.i32( big ).i32( 20080627 ).i32( 8 ).i32( 4 ).i32( 20151029 );
	b.table( { { "reactionText", "A = B" } } );
	b.i32( 1 ).i32( 1 );
	b.i32( 20100504 ).table();
	b.i32( 0 ).i32( -1 ).i32( 0 ).i32( -1 ).i32( -1 ).i32( 1 ).f64( 1e-10 ).i32( 2 ).i32( -1 );
	b.i32( 0 ).f64( 1.0 ).f64( 1.0 ).i32( 0 ); // both steps with id 0
	b.i32( 0 ).f64( 1.0 ).f64( 0.5 ).i32( 0 );
	b.i32( 0 ).i32( 1 ).i32( 0 );
	b.binaryTable( { { "A_e0_m0", order.savedParameter( 1.0, 0, 0 ) } } );

	KineticSystem t;
	ASSERT_EQ( 1, loadBytes( t, b.s ) );
	KineticExperiment* e = t.experiments.items[0];
	EXPECT_EQ( 0, e->mixsteps[0].id );
	EXPECT_EQ( 1, e->mixsteps[1].id );
	EXPECT_EQ( 2, e->nextMixstepId );
	int a = t.reagentFindByName( "A" );
	EXPECT_EQ( 1.0, icAt( t, 0, 0, a ) );
	EXPECT_EQ( 0.0, icAt( t, 0, 1, a ) );

	// Step 1 gets a value of its own; save and reopen keep both.
	int count = 0;
	t.paramGet( PI_INIT_COND, &count, 0, 1 )[a].value = 0.25;
	KineticSystem again;
	ASSERT_EQ( 1, loadBytes( again, saved( t ) ) );
	EXPECT_EQ( 1.0, icAt( again, 0, 0, a ) );
	EXPECT_EQ( 0.25, icAt( again, 0, 1, a ) );
}

namespace {

// Every rate constant survives load, save, load: mechanisms whose steps share
// species on both sides (a catalyst, a self-reaction) keep a key per rate.
// A step with the same sides gave its two rates one key (k+3 = 10 reloaded
// as 1); the parser refuses it now (see the parse tests).
TEST( SystemBlock, EveryRateConstantSurvivesLoadSaveLoad ) {
	SimSystem src;
	ASSERT_EQ( 1, src.build( "A + E = B + E\nB + B = C\nC = A + A\nB2 + A = B2 + B" ) );
	src.rebuild();
	for ( int k = 0; k < src.s.reactionCount(); k++ )
		src.rate( k, 1.0 + 10.0 * k );
	KineticSystem first;
	ASSERT_EQ( 1, loadBytes( first, saved( src.s ) ) );
	KineticSystem second;
	ASSERT_EQ( 1, loadBytes( second, saved( first ) ) );
	for ( KineticSystem* t : { &first, &second } ) {
		ASSERT_EQ( src.s.reactionCount(), t->reactionCount() );
		for ( int k = 0; k < t->reactionCount(); k++ )
			EXPECT_EQ( 1.0 + 10.0 * k, named( *t, KineticSystem::reactionGetRateName( k ) )->value ) << k;
	}
}

} // namespace
