// Tests of the parameter vectors: the layout of Q and P, packing and
// unpacking round trips, and the rows named by qIndex and pIndex.
#include "kineticbase.h"
#include "zmat.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// A system with a mechanism, experiments and a built table whose every value
// is distinct, so that a value found in a row tells where it came from.
struct PQFixture : ::testing::Test {
	KineticSystem s;
	// Parses the mechanism and adds the experiments, each getting its own copy of the observable
	// text when one is given.
	void build( const char* mechanism, int experiments, const char* observable ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism ) );
		for ( int i = 0; i < experiments; i++ ) {
			KineticExperiment* e = s.newExperiment();
			if ( observable ) e->observableInstructions.add( strdup( observable ) );
		}
	}
	// Rebuilds the parameter table and gives record i the value 1000 + i, so any value found in Q
	// or P names its record.
	void rebuild() {
		s.allocParameterInfo( nullptr );
		for ( int i = 0; i < s.paramInfo.count; i++ )
			s.paramInfo.items[i].value = 1000.0 + i;
	}
	std::vector<double> values() {
		std::vector<double> out;
		for ( int i = 0; i < s.paramInfo.count; i++ )
			out.push_back( s.paramInfo.items[i].value );
		return out;
	}
	// Column 0 of the matrix, one entry per row.
	static std::vector<double> column( ZMat& m ) {
		std::vector<double> out;
		for ( int r = 0; r < m.rows; r++ )
			out.push_back( m.getD( r, 0 ) );
		return out;
	}
};

TEST_F( PQFixture, QHoldsRatesConstantsConditionsThenInitialConcentrations ) {
	build( "A + B = C", 2, "x*A + y" ); // nR 2, nO 2, nC 3, nE 2
	rebuild();
	ZMat Q;
	s.getQ( Q );
	// 14 rows for the experiments: 4 condition rows for each of the 2 experiments plus 3 initial
	// concentrations for each.
	ASSERT_EQ( 2 + 2 + 14, Q.rows );
	EXPECT_EQ( 1, Q.cols );
	EXPECT_EQ( zmatF64, Q.type );
	std::vector<double> expect = { 1000, 1001, 1002, 1003,                      // rates, constants
	                               0.0,  1.0,  1.0,  1.0,  0.0,  1.0, 1.0, 1.0, // no dependence: defaults
	                               1004, 1005, 1006, 1007, 1008, 1009 };
	EXPECT_EQ( expect, column( Q ) );
	// Every record placed in Q must sit at its qIndex.
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& p = s.paramInfo.items[i];
		if ( p.qIndex < 0 ) continue;
		EXPECT_EQ( p.value, Q.getD( p.qIndex, 0 ) ) << p.name;
	}
}

TEST_F( PQFixture, PutQAfterGetQLeavesTheTableAsItWas ) {
	build( "A + B = C\nC = D", 3, "e*A + offset_1a" );
	// The mixing step on experiment 1 and rateDependType 0 give the table condition records, which
	// the test below uses.
	s.experiments.items[1]->newMixstep( nullptr, 1.0, 1.0 );
	s.properties.putI( "rateDependType", 0 );
	rebuild();
	std::vector<double> before = values();
	ZMat Q;
	s.getQ( Q );
	s.putQ( Q );
	EXPECT_EQ( before, values() );

	// Condition rows start after the 4 rates and 2 constants; 12 rows are 4 conditions for each of
	// 3 experiments, and overwriting them leaves the table unchanged.
	int c = s.reactions.count + 2; // the condition rows are not written back
	for ( int r = c; r < c + 12; r++ )
		Q.getD( r, 0 ) = -5.0;
	s.putQ( Q );
	EXPECT_EQ( before, values() );
}

TEST_F( PQFixture, PutQWritesRatesConstantsAndMixstepZeroConcentrations ) {
	build( "A = B", 2, "k*A" );
	rebuild();
	ZMat Q;
	s.getQ( Q );
	ZMat changed( Q );
	for ( int r = 0; r < changed.rows; r++ )
		changed.getD( r, 0 ) = 2.0 * r + 0.5;
	s.putQ( changed );
	EXPECT_EQ( 0.5, s.paramGetReactionRate( 0 ) );
	EXPECT_EQ( 4.5, s.paramGetByName( "k" )->value );
	// Rows are 3 rates and constants, then 8 condition rows, then 2 per experiment, so experiment
	// 0's A is row 11 and experiment 1's B row 14.
	EXPECT_EQ( 2.0 * ( 3 + 8 ) + 0.5, s.paramGetIC( 0, 0 ) );
	EXPECT_EQ( 2.0 * ( 3 + 8 + 3 ) + 0.5, s.paramGetIC( 1, 1 ) );
	ZMat again;
	s.getQ( again );
	for ( int r = 0; r < Q.rows; r++ ) {
		// The condition rows come back as the first getQ gave them; every other row reads the
		// written value.
		int condition = r >= 3 && r < 3 + 8;
		EXPECT_EQ( condition ? Q.getD( r, 0 ) : changed.getD( r, 0 ), again.getD( r, 0 ) ) << r;
	}
}

TEST_F( PQFixture, PHoldsOneExperimentsRegistersAtTheirPIndex ) {
	build( "A + B = C", 2, "x*A" ); // nR 2, nO 1, nC 3
	rebuild();
	ZMat Q, P;
	s.getQ( Q );
	s.getP( Q, 1, P, 0 );
	EXPECT_EQ( s.getPLength(), P.rows );
	// Rates, constants, five registers (VOLT, TEMP, PRES, SCONC, CONC), then this experiment's
	// three concentrations; 1006–1008 are experiment 1's, after experiment 0's 1003–1005.
	ASSERT_EQ( 2 + 1 + 5 + 3, P.rows );
	std::vector<double> expect = { 1000, 1001, 1002, 0.0, 1.0, 1.0, 1.0, 1.0, 1006, 1007, 1008 };
	EXPECT_EQ( expect, column( P ) );
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& p = s.paramInfo.items[i];
		if ( p.pIndex < 0 ) continue;
		// Experiments share the same P rows for their concentrations, so only records of the
		// experiment asked for are compared.
		if ( p.type == PI_INIT_COND && p.experiment != 1 ) continue;
		EXPECT_EQ( p.value, P.getD( p.pIndex, 0 ) ) << p.name;
	}
	// P is built from the Q given, not from the table.
	Q.getD( 0, 0 ) = 7.0;
	Q.getD( Q.rows - 1, 0 ) = 8.0;
	s.getP( Q, 1, P, 0 );
	EXPECT_EQ( 7.0, P.getD( 0, 0 ) );
	EXPECT_EQ( 8.0, P.getD( P.rows - 1, 0 ) );
}

TEST_F( PQFixture, ConcIsTheSeriesReagentsConcentrationAtTheStepAsked ) {
	build( "A + B = C", 1, nullptr );
	s.experiments.items[0]->newMixstep( nullptr, 1.0, 1.0 );
	KineticExperiment* slave = s.addSeriesExperiment( 0, 1, -1, 0 );
	rebuild();
	ZMat Q, P;
	s.getQ( Q );
	int si = slave->getExperimentIndex();
	KineticParameterInfo* step1 = s.paramGet( PI_INIT_COND, nullptr, si, 1 );
	KineticParameterInfo* step0 = s.paramGet( PI_INIT_COND, nullptr, si, 0 );
	// The CONC register follows the rates and the other four registers.
	int conc = s.reactions.count + 4;
	s.getP( Q, si, P, 1 );
	// step1[1] is reagent 1 in the record block of step 1; the register follows the step asked
	// for, and -1 takes the first record.
	EXPECT_EQ( step1[1].value, P.getD( conc, 0 ) );
	s.getP( Q, si, P, 0 );
	EXPECT_EQ( step0[1].value, P.getD( conc, 0 ) );
	s.getP( Q, si, P, -1 ); // the first record, whatever its step
	EXPECT_EQ( step0[1].value, P.getD( conc, 0 ) );

	KineticSystem plain;
	ASSERT_EQ( 1, plain.reactionsAddByFullText( "A = B" ) );
	plain.newExperiment();
	plain.allocParameterInfo( nullptr );
	plain.getQ( Q );
	plain.getP( Q, 0, P, 0 );
	// Without a series reagent, CONC reads 1.0.
	EXPECT_EQ( 1.0, P.getD( 2 + 4, 0 ) ); // no series reagent
}

TEST_F( PQFixture, ConditionRegistersFollowTheMixingStepWhileTheTailStaysAtStepZero ) {
	build( "A = B", 1, nullptr );
	s.experiments.items[0]->newMixstep( nullptr, 1.0, 1.0 );
	s.properties.putI( "rateDependType", 0 );
	rebuild();
	s.paramGetByName( "voltage_e0_m0" )->value = -80.0;
	s.paramGetByName( "voltage_e0_m1" )->value = 30.0;
	s.paramGetByName( "temperature_e0_m1" )->value = 310.0;
	ZMat Q, P;
	s.getQ( Q );
	// Q holds the step-0 voltage.
	EXPECT_EQ( -80.0, Q.getD( 2, 0 ) );
	s.getP( Q, 0, P, 1 );
	EXPECT_EQ( 30.0, P.getD( 2, 0 ) );  // VOLT
	EXPECT_EQ( 310.0, P.getD( 3, 0 ) ); // TEMP
	EXPECT_EQ( 1.0, P.getD( 4, 0 ) );   // PRES: no record
	EXPECT_EQ( 1.0, P.getD( 5, 0 ) );   // SCONC: no record
	// The concentrations in P stay at step 0 even when step 1 is asked for.
	EXPECT_EQ( s.paramGetIC( 0, 0 ), P.getD( 7, 0 ) );
	EXPECT_EQ( s.paramGetIC( 0, 1 ), P.getD( 8, 0 ) );
	s.getP( Q, 0, P, -1 );
	EXPECT_EQ( -80.0, P.getD( 2, 0 ) );
}

TEST_F( PQFixture, QRowsFollowTheExperimentListWhateverTheTableOrder ) {
	build( "A = B", 2, nullptr );
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, -1, 0 ); // table: e0, slave, e1
	rebuild();
	int nR = 2, nE = 3, nC = 2;
	for ( int e = 0; e < nE; e++ ) {
		KineticParameterInfo* ic = s.paramGet( PI_INIT_COND, nullptr, e, 0 );
		for ( int r = 0; r < nC; r++ ) {
			// qIndex is nR + 4 * nE + e * nC + r, after experiment e in the list: for e = 1, r = 0
			// that is 2 + 12 + 2 = 16. pIndex is the same for every experiment.
			EXPECT_EQ( nR + 4 * nE + e * nC + r, ic[r].qIndex );
			EXPECT_EQ( nR + 5 + r, ic[r].pIndex );
		}
	}
	ZMat Q, P;
	s.getQ( Q );
	int si = slave->getExperimentIndex();
	s.getP( Q, si, P, 0 );
	EXPECT_EQ( s.paramGetIC( si, 0 ), P.getD( nR + 5, 0 ) );
	EXPECT_EQ( s.paramGetIC( si, 1 ), P.getD( nR + 6, 0 ) );
	EXPECT_EQ( P.getD( nR + 4, 0 ), s.paramGetIC( si, 0 ) ); // CONC: the series reagent A
}

TEST_F( PQFixture, IndexesAreRebuiltOnRequest ) {
	build( "A = B", 1, "x*A" );
	rebuild();
	std::vector<int> q, p;
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		q.push_back( s.paramInfo.items[i].qIndex );
		p.push_back( s.paramInfo.items[i].pIndex );
		s.paramInfo.items[i].qIndex = s.paramInfo.items[i].pIndex = -1;
	}
	// Rates 0 and 1, constant x at 2, then the concentrations after 4 condition rows in Q (7, 8)
	// and after 5 registers in P (8, 9).
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, 7, 8 } ), q );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, 8, 9 } ), p );
	// Rebuilding from scratch must give the indexes cleared above back again.
	s.paramInitPQIndex();
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		EXPECT_EQ( q[i], s.paramInfo.items[i].qIndex );
		EXPECT_EQ( p[i], s.paramInfo.items[i].pIndex );
	}
}

} // namespace
