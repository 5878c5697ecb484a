// Tests of the parameter table: the rebuild with its defaults and the values,
// fit flags and groups carried over by key, observable-constant symbols,
// lookups, fit flags, names, snapshots and their records.
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// A system with a mechanism and n experiments of one mixing step.
struct ParamFixture : ::testing::Test {
	// The system under test; each test builds its mechanism and experiments into it, and gtest
	// gives every test a fresh fixture.
	KineticSystem s;
	// Adds the whole mechanism in one call and expects 1 back, then appends the experiments; the
	// table itself is only built when a test calls allocParameterInfo. An ASSERT inside a void
	// helper ends only the helper, so the test goes on after a failed parse.
	void build( const char* mechanism, int experiments ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism ) );
		for ( int i = 0; i < experiments; i++ )
			s.newExperiment();
	}
	// No bounds check: pass only indices of experiments already created.
	KineticExperiment* expt( int i ) { return s.experiments.items[i]; }
	void observe( int experiment, const char* text ) {
		// The new text counts only after the next allocParameterInfo, which extracts its constants
		// and sets the experiment's error counts.
		expt( experiment )->observableInstructions.add( strdup( text ) );
	}
	// Reads the table by position. Tests rely on the order rates, observable constants, initial
	// concentrations, then conditions and coefficients.
	KineticParameterInfo& rec( int i ) { return s.paramInfo.items[i]; }
	// EXPECT_NE records a failure but still returns null. Tests that dereference a name which
	// might be missing guard it with ASSERT_TRUE first.
	KineticParameterInfo* named( const char* name ) {
		KineticParameterInfo* p = s.paramGetByName( name );
		EXPECT_NE( nullptr, p ) << name;
		return p;
	}
	// Table order snapshot, compared against whole expected lists.
	std::vector<std::string> names() {
		std::vector<std::string> out;
		for ( int i = 0; i < s.paramInfo.count; i++ )
			out.push_back( rec( i ).name );
		return out;
	}
	std::vector<int> types() {
		std::vector<int> out;
		for ( int i = 0; i < s.paramInfo.count; i++ )
			out.push_back( rec( i ).type );
		return out;
	}
};

// ---------------------------------------------------------------------------
// Rates
// ---------------------------------------------------------------------------

TEST_F( ParamFixture, OneStepWithoutExperimentsGetsDefaultRatesAndTheirRows ) {
	// Zero experiments: the table holds only the forward and reverse rate of the one reaction, so
	// no initial concentrations appear.
	build( "A = B", 0 );
	s.allocParameterInfo( nullptr );
	ASSERT_EQ( 2, s.paramInfo.count );
	EXPECT_STREQ( "k+1", rec( 0 ).name );
	EXPECT_STREQ( "k-1", rec( 1 ).name );
	for ( int i = 0; i < 2; i++ ) {
		EXPECT_EQ( PI_REACTION_RATE, rec( i ).type );
		EXPECT_EQ( i, rec( i ).reaction );
		EXPECT_EQ( 1, rec( i ).fitFlag );
		EXPECT_EQ( 0, rec( i ).group );
		EXPECT_EQ( 0, rec( i ).mixstep );
		EXPECT_EQ( -1, rec( i ).experiment );
		EXPECT_EQ( i, rec( i ).qIndex ); // a built table gives every rate its rows in Q and P
		EXPECT_EQ( i, rec( i ).pIndex );
	}
	// Defaults differ by direction: 10 for the forward rate, 1 for the reverse.
	EXPECT_EQ( 10.0, rec( 0 ).value );
	EXPECT_EQ( 1.0, rec( 1 ).value );
}

TEST_F( ParamFixture, AStepInvolvingPHGetsFastRatesAndTheForwardRateGroupOne ) {
	build( "A + pH = B", 0 );
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 10000.0, rec( 0 ).value );
	EXPECT_EQ( 1000.0, rec( 1 ).value );
	EXPECT_EQ( 1, rec( 0 ).group );
	EXPECT_EQ( 0, rec( 1 ).group );
}

// Rebuilding with nullptr still keeps edited values, flags and groups, so the current table serves
// as its own source.
TEST_F( ParamFixture, RatesFitFlagsAndGroupsCarryOverAnEdit ) {
	build( "A = B\nB = C", 1 );
	s.allocParameterInfo( nullptr );
	rec( 0 ).value = 3.5;
	rec( 1 ).fitFlag = 0;
	rec( 2 ).group = 7;
	s.newExperiment(); // a structural edit
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 3.5, rec( 0 ).value );
	EXPECT_EQ( 0, rec( 1 ).fitFlag );
	EXPECT_EQ( 7, rec( 2 ).group );
	// rec(3) is the reverse rate of B = C, never edited, so it keeps the reverse default.
	EXPECT_EQ( 1.0, rec( 3 ).value ); // untouched default
}

// Records are matched by reaction, not by index. In t, C + B = D comes first and takes B + C = D's
// saved 102 and 103; A = B moves to positions 2 and 3 with 100 and 101.
TEST_F( ParamFixture, ReorderedReactionsKeepTheirRatesByUniqueText ) {
	build( "A = B\nB + C = D", 0 );
	s.allocParameterInfo( nullptr );
	for ( int i = 0; i < 4; i++ )
		rec( i ).value = 100.0 + i;
	ZHashTable saved;
	s.saveParameterInfo( saved );

	KineticSystem t;
	ASSERT_EQ( 1, t.reactionsAddByFullText( "C + B = D\nA = B\nE = A" ) );
	t.allocParameterInfo( &saved );
	EXPECT_EQ( 102.0, t.paramInfo.items[0].value ); // C + B = D is B + C = D
	EXPECT_EQ( 103.0, t.paramInfo.items[1].value );
	EXPECT_EQ( 100.0, t.paramInfo.items[2].value );
	EXPECT_EQ( 101.0, t.paramInfo.items[3].value );
	EXPECT_EQ( 10.0, t.paramInfo.items[4].value ); // new: defaults
	EXPECT_EQ( 1.0, t.paramInfo.items[5].value );
	EXPECT_STREQ( "k+1", t.paramInfo.items[0].name ); // names follow positions
}

// Every period gets the same group numbers. For {E = EP}3 the forward rates share group 2 and the
// reverse rates group 3; a plain reaction stays in group 0.
TEST_F( ParamFixture, ShorthandsLinkTheRatesOfEveryPeriod ) {
	struct Case {
		const char* text;
		std::vector<int> groups;
	} cases[] = {
	    { "{E = EP}3", { 2, 3, 2, 3, 2, 3 } },
	    { "{E(i) = F(i) = E(i+1)}(i=1,2)", { 2, 3, 4, 5, 2, 3, 4, 5 } },
	    { "A = B", { 0, 0 } },
	};
	for ( const Case& c : cases ) {
		KineticSystem t;
		ASSERT_EQ( 1, t.reactionsAddByFullText( c.text ) ) << c.text;
		t.allocParameterInfo( nullptr );
		ASSERT_EQ( (int)c.groups.size(), t.paramInfo.count ) << c.text;
		for ( int i = 0; i < t.paramInfo.count; i++ )
			EXPECT_EQ( c.groups[i], t.paramInfo.items[i].group ) << c.text << " " << i;
	}
}

// The link period and count come back from a file with the system's
// properties: whatever they say (a text, a huge period, a negative count),
// the rebuild links within the reactions it has and never overflows.
TEST_F( ParamFixture, LinkPeriodsFromAFileOfAnySizeStayWithinTheReactions ) {
	struct Case {
		const char* stride;
		const char* count;
		std::vector<int> groups;
	} cases[] = {
	    { "1073741824", "1073741824", { 2, 3, 4, 5 } }, // twice the period passes the int range
	    { "2147483647", "2147483647", { 2, 3, 4, 5 } },
	    { "1", "-2147483648", { 0, 0, 0, 0 } },
	    { "-5", "3", { 0, 0, 0, 0 } },
	    { "2", "x", { 0, 0, 0, 0 } },
	};
	// Each case gets its own system, so properties from one case cannot leak into the next.
	for ( const Case& c : cases ) {
		KineticSystem t;
		ASSERT_EQ( 1, t.reactionsAddByFullText( "A = B = C" ) );
		// Values are stored as strings, so a non-numeric count like "x" reaches the rebuild as it
		// would from a file.
		t.properties.putS( "preprocessedLinkedReactionStride", c.stride );
		t.properties.putS( "preprocessedLinkedReactionCount", c.count );
		// With two reactions and four rates, a huge period links nothing and each rate gets its
		// own group 2..5. A negative period or count, or a text, leaves every group 0.
		t.allocParameterInfo( nullptr );
		ASSERT_EQ( (int)c.groups.size(), t.paramInfo.count ) << c.stride;
		for ( int i = 0; i < t.paramInfo.count; i++ )
			EXPECT_EQ( c.groups[i], t.paramInfo.items[i].group ) << c.stride << " " << i;
	}
}

TEST_F( ParamFixture, UnlabelledTwinsTakeTheirSourcesRatesAndGroups ) {
	// The second line expands to more than one reaction record; the test expects six records in
	// all.
	build( "A = B\nE + S^ = ES^", 0 );
	ASSERT_EQ( 6, s.reactions.count );
	s.allocParameterInfo( nullptr );
	// rec(2) and rec(4) share group 100 and rec(3) and rec(5) share group 101: each twin is tied
	// to its source rate.
	EXPECT_EQ( 100, rec( 2 ).group );
	EXPECT_EQ( 100, rec( 4 ).group );
	EXPECT_EQ( 101, rec( 3 ).group );
	EXPECT_EQ( 101, rec( 5 ).group );

	rec( 2 ).value = 42.0; // the user edits the labelled rate and links it to group 5
	rec( 2 ).group = 5;
	// The rebuild copies the edited value and group from rec(2) onto its twin rec(4).
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 42.0, rec( 4 ).value );
	EXPECT_EQ( 5, rec( 4 ).group );
	EXPECT_EQ( 5, rec( 2 ).group );
}

// ---------------------------------------------------------------------------
// Observable constants
// ---------------------------------------------------------------------------

TEST_F( ParamFixture, ObservableConstantsStandAfterTheRatesWithScaleFactorsLast ) {
	build( "A = B", 1 );
	// scale_1a appears first in the text, yet the expected order puts it after offset_1a and c.
	observe( 0, "A*scale_1a+offset_1a+c" );
	s.allocParameterInfo( nullptr );
	std::vector<std::string> expect = { "k+1", "k-1", "offset_1a", "c", "scale_1a", "A", "B" };
	EXPECT_EQ( expect, names() );
	// Expected defaults in table order: offset_1a 0.001, c 1.0, scale_1a 1.0.
	double values[] = { 0.001, 1.0, 1.0 };
	for ( int k = 0; k < 3; k++ ) {
		KineticParameterInfo& p = rec( 2 + k );
		EXPECT_EQ( PI_OBS_CONST, p.type );
		EXPECT_EQ( k, p.obsConst );
		EXPECT_EQ( 2 + k, p.qIndex );
		EXPECT_EQ( 2 + k, p.pIndex );
		EXPECT_EQ( 1, p.fitFlag );
		EXPECT_EQ( values[k], p.value );
	}
	// observableConstants of the experiment lists the constants its texts use; reagent names such
	// as A are left out.
	ZHashTable& used = expt( 0 )->observableConstants;
	EXPECT_TRUE( used.has( "c" ) && used.has( "scale_1a" ) && used.has( "offset_1a" ) );
	EXPECT_FALSE( used.has( "A" ) );
}

TEST_F( ParamFixture, ANumberInAnExpressionIsAFixedConstantOfItsOwnValue ) {
	build( "A = B", 1 );
	// Numeric tokens become constants named by their own text, fixed (fitFlag 0) at their own
	// value.
	observe( 0, "2.5*A + 1e3*B + 1e-3*A" );
	s.allocParameterInfo( nullptr );
	KineticParameterInfo* p = named( "2.5" );
	ASSERT_TRUE( p );
	EXPECT_EQ( 2.5, p->value );
	EXPECT_EQ( 0, p->fitFlag );
	// Even an edited number is reset to its text's value on rebuild, unlike a named constant.
	p->value = 9.0; // a number keeps its own value across a rebuild
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 2.5, named( "2.5" )->value );
	ASSERT_TRUE( named( "1e3" ) );
	EXPECT_EQ( 1000.0, named( "1e3" )->value );
	// A signed exponent ends the symbol: 1e-3 reads as the names 1e and 3.
	ASSERT_TRUE( named( "1e" ) && named( "3" ) );
	EXPECT_EQ( 1, named( "1e" )->fitFlag );
	EXPECT_EQ( 3.0, named( "3" )->value );
}

TEST_F( ParamFixture, ObservableConstantsAreSharedAcrossExperimentsAndCarryOver ) {
	build( "A = B", 2 );
	observe( 0, "eps*A" );
	observe( 1, "log(B)*eps + A[end]*f" );
	s.allocParameterInfo( nullptr );
	// The shared eps appears once, and "end" shows up here as a constant name. Names are added by
	// first appearance over experiments; log is not a symbol.
	std::vector<std::string> expect = { "k+1", "k-1", "eps", "end", "f", "A", "B", "A", "B" };
	EXPECT_EQ( expect, names() );
	named( "eps" )->value = 0.25;
	named( "f" )->fitFlag = 0;
	named( "f" )->group = 3;
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 0.25, named( "eps" )->value );
	EXPECT_EQ( 0, named( "f" )->fitFlag );
	EXPECT_EQ( 3, named( "f" )->group );
	// Each experiment's set lists only the constants of its own texts: f is used by experiment 1
	// alone.
	EXPECT_FALSE( expt( 0 )->observableConstants.has( "f" ) );
	EXPECT_TRUE( expt( 1 )->observableConstants.has( "f" ) );
}

TEST_F( ParamFixture, SymbolExtractionNumbersNamesByFirstAppearance ) {
	build( "A = B", 0 );
	ZHashTable mine, all;
	// Numbering in all continues from names it already holds; z keeps its 0.
	all.putI( "z", 0 ); // already known to the system
	// Returns 1. x, y and z go into mine as 0, 1, 2 by first appearance; the repeated x is counted
	// once. A, exp and VOLT are not constants.
	EXPECT_EQ( 1, s.observableConstSymbolExtract( "x*A + exp(y) + x + z + VOLT", mine, all ) );
	EXPECT_EQ( 3, mine.numRecords );
	EXPECT_EQ( 0, mine.getI( "x", -1 ) );
	EXPECT_EQ( 1, mine.getI( "y", -1 ) );
	EXPECT_EQ( 2, mine.getI( "z", -1 ) );
	// New names in all start at 1 because all already held one record.
	EXPECT_EQ( 1, all.getI( "x", -1 ) );
	EXPECT_EQ( 2, all.getI( "y", -1 ) );
	EXPECT_EQ( 0, all.getI( "z", -1 ) );
	// A null text is accepted and adds nothing.
	EXPECT_EQ( 1, s.observableConstSymbolExtract( nullptr, mine, all ) );
}

TEST_F( ParamFixture, ASymbolOfSixtyFourCharactersIsACompileErrorNotAnOverflow ) {
	// 70 characters: longer than a constant may be, yet legal for a reagent name.
	std::string longReagent( 70, 'R' );
	build( ( longReagent + " = B" ).c_str(), 1 );
	std::string ok63( 63, 'c' ), long64( 64, 'd' ), long200( 200, 'e' );
	observe( 0, ( ok63 + "*B" ).c_str() );
	observe( 0, ( long64 + "*B + x" ).c_str() );
	// The 200-character symbol makes this observable fail, while the 70-character reagent resolves
	// and y is still extracted.
	observe( 0, ( "y*" + longReagent + " + " + long200 ).c_str() ); // a long reagent name is fine
	observe( 0, ( "w*" + longReagent ).c_str() );
	s.allocParameterInfo( nullptr );

	KineticExperiment* e = expt( 0 );
	ASSERT_EQ( 4, e->observableError.count );
	EXPECT_EQ( 0, e->observableError.items[0] );
	EXPECT_EQ( 1, e->observableError.items[1] );
	EXPECT_EQ( 1, e->observableError.items[2] );
	EXPECT_EQ( 0, e->observableError.items[3] );
	EXPECT_TRUE( named( ok63.c_str() ) );
	EXPECT_TRUE( named( "x" ) && named( "y" ) && named( "w" ) );
	// Every stored name fits within KPI_NAME_SIZE, terminator included, so no over-long symbol was
	// copied into a record.
	for ( int i = 0; i < s.paramInfo.count; i++ )
		EXPECT_LT( strlen( rec( i ).name ), (size_t)KPI_NAME_SIZE );
	int n = 0;
	s.paramGet( PI_OBS_CONST, &n, -1, 0 );
	EXPECT_EQ( 4, n ); // ok63, x, y, w: the over-long names are not constants

	ZHashTable mine, all;
	// The extractor returns 0 for a 64-character symbol and records nothing in mine.
	EXPECT_EQ( 0, s.observableConstSymbolExtract( long64.c_str(), mine, all ) );
	EXPECT_EQ( 0, mine.numRecords );
}

// ---------------------------------------------------------------------------
// Initial concentrations
// ---------------------------------------------------------------------------

TEST_F( ParamFixture, ANewExperimentStartsWithTheFirstTwoReagentsAtOne ) {
	build( "A + B = X", 1 );
	// A second mixing step gives six initial-concentration records: three reagents times two
	// steps.
	ASSERT_EQ( 1, expt( 0 )->newMixstep( nullptr, 1.0, 1.0 ) );
	s.allocParameterInfo( nullptr );
	std::vector<std::string> expect = { "k+1", "k-1", "A", "B", "X", "A", "B", "X" };
	EXPECT_EQ( expect, names() );
	// Only the first two reagents of step 0 start at 1; X and every step-1 value start at 0, all
	// held fixed.
	double values[] = { 1.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
	for ( int j = 0; j < 6; j++ ) {
		KineticParameterInfo& p = rec( 2 + j );
		EXPECT_EQ( PI_INIT_COND, p.type );
		EXPECT_EQ( values[j], p.value ) << j;
		EXPECT_EQ( 0, p.fitFlag );
		EXPECT_EQ( j % 3, p.reagent );
		EXPECT_EQ( j / 3, p.mixstep );
		EXPECT_EQ( 0, p.experiment );
		EXPECT_EQ( j < 3 ? 2 + 4 + j : -1, p.qIndex ); // Q: 2 rates, 4 conditions, then the mixstep-0 values
		// Later steps get no Q or P row. P puts one more slot between the rates and the step-0
		// values than Q does.
		EXPECT_EQ( j < 3 ? 2 + 5 + j : -1, p.pIndex );
	}
	EXPECT_FALSE( expt( 0 )->properties.has( "fixedReagentMix0pH" ) );
}

TEST_F( ParamFixture, PHStartsAtNeutralAndHeldFixedUntilItHasAValue ) {
	build( "pH + A = B", 1 );
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 0.1, s.paramGetIC( 0, 0 ) ); // micromolar: pH 7, not 13
	EXPECT_EQ( 1.0, s.paramGetIC( 0, 1 ) );
	EXPECT_EQ( 1, expt( 0 )->properties.getI( "fixedReagentMix0pH", 0 ) );

	// Putting null removes the key; the later has() check depends on it.
	expt( 0 )->properties.putS( "fixedReagentMix0pH", nullptr ); // the user releases it
	s.paramSetIC( 0, 0, 3e-8 );
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 3e-8, s.paramGetIC( 0, 0 ) );
	// Once pH has a user value the rebuild keeps it and does not mark it fixed again.
	EXPECT_FALSE( expt( 0 )->properties.has( "fixedReagentMix0pH" ) ); // a saved value is not refixed
}

TEST_F( ParamFixture, InitialConcentrationsCarryOverByExperimentAndStepIds ) {
	build( "A = B", 2 );
	s.allocParameterInfo( nullptr );
	s.paramSetIC( 1, 0, 5.0 );
	// rec(4): after two rates and experiment 0's two records, the first record of experiment 1.
	rec( 4 ).fitFlag = 1; // experiment 1, reagent A
	rec( 4 ).group = 2;
	ZHashTable saved; // snapshot before the edit of the experiment list
	s.saveParameterInfo( saved );
	// The snapshot from before the delete is what lets the rebuild find experiment 1's values
	// under its id after it moves to index 0.
	s.delExperiment( 0 ); // experiment 1 moves to index 0; its values follow its id
	s.allocParameterInfo( &saved );
	ASSERT_EQ( 4, s.paramInfo.count );
	EXPECT_EQ( 5.0, s.paramGetIC( 0, 0 ) );
	EXPECT_EQ( 1, rec( 2 ).fitFlag );
	EXPECT_EQ( 2, rec( 2 ).group );
	// Now the only experiment, its first value takes Q row 6, right after two rates and four
	// condition rows.
	EXPECT_EQ( 2 + 4 + 0, rec( 2 ).qIndex );

	expt( 0 )->newMixstep( nullptr, 1.0, 1.0 ); // a new step gets zeros, the old one keeps its values
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 5.0, s.paramGetIC( 0, 0 ) );
	int n = 0;
	// paramGet with experiment 0, step 1 returns the first record of that step and sets n to its
	// count.
	KineticParameterInfo* later = s.paramGet( PI_INIT_COND, &n, 0, 1 );
	ASSERT_EQ( 2, n );
	EXPECT_EQ( 0.0, later[0].value );
}

TEST_F( ParamFixture, ANewSlaveStartsFromItsMastersValuesAndThenKeepsItsOwn ) {
	build( "A = B", 2 );
	s.allocParameterInfo( nullptr );
	s.paramSetIC( 0, 0, 4.0 );
	s.paramSetIC( 0, 1, 0.5 );
	// The new slave is appended to the experiment list, at index 2.
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, 0, 0 );
	s.allocParameterInfo( nullptr );
	int slaveIndex = slave->getExperimentIndex();
	ASSERT_EQ( 2, slaveIndex );
	// Table order is master by master: experiment 0, its slave, then experiment 1.
	std::vector<int> order;
	for ( int i = 2; i < s.paramInfo.count; i++ )
		order.push_back( rec( i ).experiment );
	// Table order groups each master with its slaves: experiment 0, its slave 2, then experiment
	// 1.
	EXPECT_EQ( ( std::vector<int>{ 0, 0, 2, 2, 1, 1 } ), order );
	EXPECT_EQ( 4.0, s.paramGetIC( slaveIndex, 0 ) );
	EXPECT_EQ( 0.5, s.paramGetIC( slaveIndex, 1 ) );

	s.paramSetIC( slaveIndex, 0, 8.0 );
	s.paramSetIC( 0, 0, 6.0 );
	s.allocParameterInfo( nullptr );
	// After creation the slave's values are its own: changing the master to 6 leaves the slave at
	// 8.
	EXPECT_EQ( 8.0, s.paramGetIC( slaveIndex, 0 ) );
	EXPECT_EQ( 6.0, s.paramGetIC( 0, 0 ) );
	// Q rows follow the experiment list, not the table order.
	KineticParameterInfo* ic = s.paramGet( PI_INIT_COND, nullptr, slaveIndex, 0 );
	// 18 = two rates, four condition rows for each of three experiments, then two values each for
	// experiments 0 and 1 ahead of the slave.
	EXPECT_EQ( 2 + 4 * 3 + 2 * 2, ic->qIndex );
	// The P index does not depend on the experiment: the same 2 + 5 as a first experiment's first
	// value.
	EXPECT_EQ( 2 + 5, ic->pIndex );
}

// ---------------------------------------------------------------------------
// Conditions and coefficient pairs of rate dependence
// ---------------------------------------------------------------------------

TEST_F( ParamFixture, EachDependenceKindAddsItsRecordsInOrder ) {
	struct Case {
		int dependType;
		std::vector<std::string> tail; // names after the rates and initial concentrations
		std::vector<int> types;
	} cases[] = {
	    { 0,
	      { "voltage_e0_m0", "voltage_e0_m1", "k+1_Vo", "z+1", "k-1_Vo", "z-1", "temperature_e0_m0",
	        "temperature_e0_m1" },
	      { 8, 8, 16, 16, 16, 16, 32, 32 } },
	    { 1,
	      { "temperature_e0_m0", "temperature_e0_m1", "k+1_To", "Ea+1", "k-1_To", "Ea-1" },
	      { 32, 32, 64, 64, 64, 64 } },
	    { 2, {}, {} },
	    { 3,
	      { "concentration_e0_m0", "concentration_e0_m1", "k+1_k0", "m+1", "k-1_k0", "m-1",
	        "temperature_e0_m0", "temperature_e0_m1" },
	      { 512, 512, 1024, 1024, 1024, 1024, 32, 32 } },
	    { 7, {}, {} },
	};
	for ( const Case& c : cases ) {
		KineticSystem t;
		ASSERT_EQ( 1, t.reactionsAddByFullText( "A = B" ) );
		// Two mixing steps, so every condition comes as an _m0/_m1 pair and the fixed prefix is 2
		// rates plus 4 initial concentrations.
		t.newExperiment()->newMixstep( nullptr, 1.0, 1.0 );
		t.properties.putI( "rateDependType", c.dependType );
		t.allocParameterInfo( nullptr );
		// Kinds 2 and 7 add no records at all. Every added record has no Q row and starts as
		// fitted.
		ASSERT_EQ( 2 + 4 + (int)c.tail.size(), t.paramInfo.count ) << c.dependType;
		for ( size_t j = 0; j < c.tail.size(); j++ ) {
			KineticParameterInfo& p = t.paramInfo.items[6 + j];
			EXPECT_STREQ( c.tail[j].c_str(), p.name ) << c.dependType;
			EXPECT_EQ( c.types[j], p.type ) << p.name;
			EXPECT_EQ( -1, p.qIndex ) << p.name;
			EXPECT_EQ( 1, p.fitFlag ) << p.name;
		}
	}
}

TEST_F( ParamFixture, ConditionsAndCoefficientsGetDefaultsAndCarryOver ) {
	build( "A = B", 1 );
	expt( 0 )->newMixstep( nullptr, 1.0, 1.0 );
	s.properties.putI( "rateDependType", 0 );
	s.allocParameterInfo( nullptr );
	// Default conditions differ by step: -100 for step 0 and 100 for step 1, with 298 for
	// temperature.
	EXPECT_EQ( -100.0, named( "voltage_e0_m0" )->value );
	EXPECT_EQ( 100.0, named( "voltage_e0_m1" )->value );
	EXPECT_EQ( 298.0, named( "temperature_e0_m1" )->value );
	EXPECT_EQ( 0.0, named( "z+1" )->value );
	// The zero point is derived from the rate and coefficient at rebuild time.
	EXPECT_EQ( 10.0, named( "k+1_Vo" )->value ); // z 0: the zero point is the rate itself
	EXPECT_EQ( 0, named( "voltage_e0_m0" )->experiment );
	EXPECT_EQ( 1, named( "voltage_e0_m1" )->mixstep );
	EXPECT_EQ( 1, named( "z-1" )->reaction );

	named( "voltage_e0_m1" )->value = 40.0;
	named( "voltage_e0_m1" )->fitFlag = 0;
	named( "z+1" )->value = 1.0;
	named( "z+1" )->group = 4;
	named( "z-1" )->value = 1.0;
	// The rebuild recomputes both zero points from the edited z values while keeping the
	// condition's edited value and fit flag.
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( 40.0, named( "voltage_e0_m1" )->value );
	EXPECT_EQ( 0, named( "voltage_e0_m1" )->fitFlag );
	EXPECT_EQ( 4, named( "z+1" )->group );
	// The zero point: the rate at 0 mV from the rate at the reference -100 mV, 298 K.
	EXPECT_NEAR( 491.135, named( "k+1_Vo" )->value, 1e-3 );
	EXPECT_NEAR( 0.1 * 0.20361, named( "k-1_Vo" )->value, 1e-5 ); // k-1 is 1
}

TEST_F( ParamFixture, ZeroPointsOfTemperatureAndConcentrationFollowTheirFormulas ) {
	const double R = 0.0083144621, Rkcal = 0.00198720413;
	struct Case {
		int dependType;
		int kcal;
		const char* coefName;
		double coef;
		const char* zeroName;
		double expect; // hand-computed from a rate of 10 at Tref 310, Cref 0.5
	} cases[] = {
	    { 1, 0, "Ea+1", 50.0, "k+1_To", 10.0 / exp( -50.0 / ( R * 310.0 ) ) },
	    { 1, 1, "Ea+1", 12.0, "k+1_To", 10.0 / exp( -12.0 / ( Rkcal * 310.0 ) ) },
	    { 3, 0, "m+1", 2.0, "k+1_k0", 10.0 / exp( 2.0 * 0.5 / ( R * 310.0 ) ) },
	};
	for ( const Case& c : cases ) {
		KineticSystem t;
		ASSERT_EQ( 1, t.reactionsAddByFullText( "A = B" ) );
		t.newExperiment();
		t.properties.putI( "rateDependType", c.dependType );
		// ea_kcal picks which gas constant the formula uses: R for 0, Rkcal for 1.
		t.properties.putI( "ea_kcal", c.kcal );
		t.properties.putD( "referenceTemperature", 310.0 );
		t.properties.putD( "referenceConcentration", 0.5 );
		t.allocParameterInfo( nullptr );
		// The first rebuild only creates the coefficient record. The zero point is derived at
		// rebuild, so the second one applies the edited coefficient.
		t.paramGetByName( c.coefName )->value = c.coef;
		t.allocParameterInfo( nullptr );
		EXPECT_NEAR( c.expect, t.paramGetByName( c.zeroName )->value, 1e-9 * c.expect ) << c.zeroName;
	}
}

TEST_F( ParamFixture, ANewSlaveTakesItsMastersConditions ) {
	build( "A = B", 1 );
	s.properties.putI( "rateDependType", 1 );
	s.allocParameterInfo( nullptr );
	named( "temperature_e0_m0" )->value = 310.0;
	KineticExperiment* slave = s.addSeriesExperiment( 0, -1, 0, 2 );
	s.allocParameterInfo( nullptr );
	// Condition names carry the experiment id, not its index.
	std::string name = "temperature_e" + std::to_string( slave->id ) + "_m0";
	EXPECT_EQ( 310.0, named( name.c_str() )->value );
}

// ---------------------------------------------------------------------------
// Lookups and fit flags
// ---------------------------------------------------------------------------

TEST_F( ParamFixture, LookupsFindRecordsByKindExperimentStepAndName ) {
	build( "A + B = C", 2 );
	expt( 1 )->newMixstep( nullptr, 1.0, 1.0 );
	s.properties.putI( "rateDependType", 0 );
	s.allocParameterInfo( nullptr );
	int n = 0;
	// Passing -1 for experiment and step matches all: 3 values for experiment 0 plus 3 for each of
	// experiment 1's two steps gives 9. The pointer is the first match.
	KineticParameterInfo* p = s.paramGet( PI_INIT_COND, &n, -1, -1 );
	EXPECT_EQ( 9, n );
	EXPECT_EQ( &rec( 2 ), p );
	p = s.paramGet( PI_INIT_COND, &n, 1, 1 );
	EXPECT_EQ( 3, n );
	EXPECT_EQ( 1, p->mixstep );
	// No match gives nullptr and sets n to 0.
	EXPECT_EQ( nullptr, s.paramGet( PI_SOLVENTCONC, &n, -1, -1 ) );
	EXPECT_EQ( 0, n );

	s.paramSetIC( 1, 2, 0.75 );
	// Returns a copy of the values as an array the caller releases with delete[].
	double* v = s.paramGetVector( PI_INIT_COND, &n, 1, 0 );
	ASSERT_EQ( 3, n );
	EXPECT_EQ( 1.0, v[0] );
	EXPECT_EQ( 0.75, v[2] );
	delete[] v;
	// With experiment -1 the lookup returns the first experiment's value.
	EXPECT_EQ( 1.0, s.paramGetIC( -1, 0 ) );

	s.paramSetReactionRate( 1, 0.125 );
	EXPECT_EQ( 0.125, s.paramGetReactionRate( 1 ) );
	EXPECT_EQ( nullptr, s.paramGetByName( "nothing" ) );

	// The pair is the zero point followed by its coefficient, found by reaction index and kind;
	// absent kinds give nullptr.
	KineticParameterInfo* pair = s.paramGetRateCoefs( 1, PI_VOLTAGE_COEF );
	ASSERT_TRUE( pair );
	EXPECT_STREQ( "k-1_Vo", pair[0].name );
	EXPECT_STREQ( "z-1", pair[1].name );
	EXPECT_EQ( nullptr, s.paramGetRateCoefs( 1, PI_TEMPERATURE_COEF ) );
	EXPECT_TRUE( s.isDependent( KineticSystem::DT_VOLTAGE ) );
	EXPECT_FALSE( s.isDependent( KineticSystem::DT_TEMPERATURE ) );
}

TEST_F( ParamFixture, FitFlagsFollowTheirMaskAndExperiment ) {
	build( "A = B", 2 );
	observe( 0, "x*A" );
	s.allocParameterInfo( nullptr );
	// Defaults: rates and observable constants are fitted, initial concentrations not.
	EXPECT_EQ( 3, s.fittingParametersCount( PI_ALL ) ); // two rates and x
	s.clrFitFlags( PI_ALL, -1 );
	EXPECT_EQ( 0, s.fittingParametersCount( PI_ALL ) );
	// Sets only experiment 0's two initial concentrations; -1 instead would match every
	// experiment, as clrFitFlags shows.
	s.setFitFlags( PI_INIT_COND, 0 );
	EXPECT_EQ( 2, s.fittingParametersCount( PI_ALL ) );
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		EXPECT_EQ( rec( i ).type == PI_INIT_COND && rec( i ).experiment == 0 ? 1 : 0, rec( i ).fitFlag ) << i;
	}
	s.setFitFlags( PI_REACTION_RATE | PI_OBS_CONST, -1 );
	EXPECT_EQ( 5, s.fittingParametersCount( PI_ALL ) );
	EXPECT_EQ( 3, s.fittingParametersCount( PI_REACTION_RATE | PI_OBS_CONST ) );
}

// ---------------------------------------------------------------------------
// Names and records
// ---------------------------------------------------------------------------

TEST( KineticParamNames, FriendlyNamesCarryExperimentSeriesAndStep ) {
	KineticParameterInfo p = {};
	snprintf( p.name, sizeof( p.name ), "A" );
	p.type = PI_INIT_COND;
	struct Case {
		int ordinal, position, mixsteps, mixstep;
		const char* expect;
	} cases[] = {
	    { 2, 0, 3, 2, "A-e2m3" }, { 2, 2, 3, 2, "A-e2.2m3" }, { 1, 0, 1, 0, "A-e1" },
	    { 3, 1, 1, 0, "A-e3.1" }, { 1, 0, 2, 0, "A-e1m1" },
	};
	for ( const Case& c : cases ) {
		p.mixstep = c.mixstep;
		// Mixstep is 0-based but printed 1-based (mixstep 2 gives m3). The m part is left out for
		// a single step and the .position part for position 0.
		EXPECT_STREQ( c.expect, p.suffixedFriendlyName( c.ordinal, c.position, c.mixsteps ) );
	}
	std::string longName( 63, 'n' );
	snprintf( p.name, sizeof( p.name ), "%s", longName.c_str() );
	p.mixstep = 11;
	// A 63-character name with the largest counts still comes back whole.
	EXPECT_EQ( longName + "-e2147483647.2147483647m12",
	           p.suffixedFriendlyName( 2147483647, 2147483647, 12 ) );

	p.type = PI_REACTION_RATE;
	snprintf( p.name, sizeof( p.name ), "k+1" );
	// Kinds other than initial concentrations return the record's name unchanged.
	EXPECT_EQ( p.name, p.suffixedFriendlyName( 2, 1, 3 ) ); // the record's own name
}

TEST( KineticParamNames, KindNames ) {
	EXPECT_STREQ( "PI_REACTION_RATE", KineticParameterInfo::paramTypeName( PI_REACTION_RATE ) );
	EXPECT_STREQ( "PI_SOLVENTCONC_COEF", KineticParameterInfo::paramTypeName( PI_SOLVENTCONC_COEF ) );
	EXPECT_STREQ( "PI_ALL", KineticParameterInfo::paramTypeName( PI_ALL ) );
	// A value made of two kinds, such as 3, gets the fallback text rather than a name.
	EXPECT_STREQ( "Combined or Invalid paramType", KineticParameterInfo::paramTypeName( 3 ) );
}

TEST( KineticParamNames, SavedRecordSwapsEachFieldInPlace ) {
	static_assert( sizeof( SavedKineticParameterInfo ) == 16, "16-byte record" );
	// 16 bytes: the double value then the int group and fitFlag.
	SavedKineticParameterInfo r = { 1.5, 0x01020304, 0x0a0b0c0d };
	// Reverses the bytes of each field separately, so swapping twice restores every field.
	r.byteSwap();
	EXPECT_EQ( 0x04030201, r.group );
	EXPECT_EQ( 0x0d0c0b0a, r.fitFlag );
	r.byteSwap();
	EXPECT_EQ( 1.5, r.value );
	EXPECT_EQ( 0x01020304, r.group );
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

SavedKineticParameterInfo savedRecord( ZHashTable& t, const char* key ) {
	// -1 in every field marks a missing or wrong-sized entry.
	SavedKineticParameterInfo r = { -1.0, -1, -1 };
	int len = 0;
	void* v = t.bgetb( key, -1, &len );
	EXPECT_TRUE( v ) << key;
	// Copies only when the stored length is exactly one record.
	if ( v && len == (int)sizeof( r ) ) memcpy( &r, v, sizeof( r ) );
	return r;
}

TEST_F( ParamFixture, SnapshotsKeyEveryParameterIndependentlyOfItsPlace ) {
	build( "A = B", 1 );
	observe( 0, "x*A" );
	s.properties.putI( "rateDependType", 0 );
	s.allocParameterInfo( nullptr );
	named( "z-1" )->value = 2.0;
	named( "z-1" )->group = 6;
	ZHashTable t;
	t.putI( "stale", 1 );
	// Saving clears the table first, so the stale key is gone.
	s.saveParameterInfo( t );
	EXPECT_FALSE( t.has( "stale" ) );
	// Keys come from the reactions and from experiment and step ids, not from display names like
	// k+1, so they survive reordering.
	EXPECT_EQ( 10.0, savedRecord( t, "A-1B1" ).value );
	EXPECT_EQ( 1.0, savedRecord( t, "A1B-1" ).value );
	EXPECT_EQ( 1.0, savedRecord( t, "x" ).value );
	EXPECT_EQ( 1.0, savedRecord( t, "A_e0_m0" ).value );
	EXPECT_EQ( 2.0, savedRecord( t, "A1B-1_z" ).value );
	EXPECT_EQ( 6, savedRecord( t, "A1B-1_z" ).group );
	EXPECT_EQ( 1, savedRecord( t, "A1B-1_z" ).fitFlag );
	EXPECT_TRUE( t.has( "A-1B1_Vo" ) );
	EXPECT_EQ( -100.0, savedRecord( t, "voltage_e0_m0" ).value );
	EXPECT_EQ( 298.0, savedRecord( t, "temperature_e0_m0" ).value );
	// 11 = 2 rates, 1 constant, 2 initial concentrations, 4 voltage coefficient records and 2
	// conditions.
	EXPECT_EQ( 2 + 1 + 2 + 4 + 2, t.numRecords );

	s.properties.putI( "rateDependType", -1 ); // without dependence only the first three kinds
	s.saveParameterInfo( t );
	// With dependence off, the same call drops the condition and coefficient records and leaves 5.
	EXPECT_EQ( 2 + 1 + 2, t.numRecords );
}

TEST_F( ParamFixture, LoadingValuesSetsValuesOnly ) {
	build( "A = B", 1 );
	s.allocParameterInfo( nullptr );
	ZHashTable t;
	SavedKineticParameterInfo r = { 7.0, 9, 0 };
	t.putB( "A-1B1", &r, (int)sizeof( r ) );
	t.putB( "B_e0_m0", &r, (int)sizeof( r ) );
	t.putB( "unclaimed", &r, (int)sizeof( r ) );
	t.putB( "A1B-1", &r, 8 ); // not a saved record: ignored
	// Loading applies only the value: the record's group 9 and fitFlag 0 are ignored, and unknown
	// keys are skipped.
	s.loadParameterValues( t );
	EXPECT_EQ( 7.0, rec( 0 ).value );
	EXPECT_EQ( 0, rec( 0 ).group );
	EXPECT_EQ( 1, rec( 0 ).fitFlag );
	EXPECT_EQ( 1.0, rec( 1 ).value );
	EXPECT_EQ( 7.0, s.paramGetIC( 0, 1 ) );
	// rec(3) is B of experiment 0; loading its value left its fit flag at the default 0.
	EXPECT_EQ( 0, rec( 3 ).fitFlag );

	s.allocParameterInfo( &t ); // a rebuild from the same table takes groups and flags too
	EXPECT_EQ( 9, rec( 0 ).group );
	EXPECT_EQ( 0, rec( 0 ).fitFlag );
	EXPECT_EQ( 1.0, rec( 1 ).value ); // a short record counts as missing: default
}

} // namespace
