// Tests of the thermodynamic cycles of a mechanism: the small cases (a
// triangle, a ligand bound and never released, bound and released, two
// triangles sharing a step, no cycle), against independent truth on random
// mechanisms of unimolecular steps (the cyclomatic number and the rank of
// the rows by exact elimination), and detailed balance for rate constants
// built from free energies.
#include "vek_cycles.h"

#include "kineticbase.h"

#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct CyclesFixture : ::testing::Test {
	KineticSystem s;
	ThermodynamicCycles c;

	void build( const std::string& mechanism ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism.c_str() ) );
		c.init( s );
	}
	std::vector<std::string> texts() {
		std::vector<std::string> out;
		for ( int i = 0; i < c.pathsText.count; i++ )
			out.push_back( c.pathsText.items[i] );
		return out;
	}
	std::vector<double> row( int i ) {
		std::vector<double> out;
		for ( int j = 0; j < c.rateMatrix.cols; j++ )
			out.push_back( c.rateMatrix.fetchD( i, j ) );
		return out;
	}
};

// The rank of the rows by elimination over exact small integers (the rows
// hold -1, 0 and 1, so fractions never arise when rows are combined by
// integer multiples).
int exactRank( std::vector<std::vector<long long>> rows ) {
	int rank = 0;
	size_t cols = rows.empty() ? 0 : rows[0].size();
	for ( size_t col = 0; col < cols && rank < (int)rows.size(); col++ ) {
		int pivot = -1;
		for ( size_t r = rank; r < rows.size(); r++ ) {
			if ( rows[r][col] ) {
				pivot = (int)r;
				break;
			}
		}
		if ( pivot < 0 ) continue;
		std::swap( rows[rank], rows[pivot] );
		for ( size_t r = 0; r < rows.size(); r++ ) {
			if ( (int)r == rank || !rows[r][col] ) continue;
			long long f = rows[r][col], p = rows[rank][col];
			for ( size_t k = 0; k < cols; k++ )
				rows[r][k] = rows[r][k] * p - rows[rank][k] * f;
			long long g = 0;
			for ( size_t k = 0; k < cols; k++ )
				g = std::__gcd( g, llabs( rows[r][k] ) );
			if ( g > 1 )
				for ( size_t k = 0; k < cols; k++ )
					rows[r][k] /= g;
		}
		rank++;
	}
	return rank;
}

TEST_F( CyclesFixture, TriangleIsOneCycleOfThreeStatesWithTargetOne ) {
	build( "A = B\nB = G\nG = A" );
	ASSERT_EQ( 1, c.paths.count );
	EXPECT_EQ( 4, c.paths.items[0]->count );
	EXPECT_EQ( c.paths.items[0]->items[0], c.paths.items[0]->items[3] );
	EXPECT_EQ( ( std::vector<std::string>{ "A=B=G=A" } ), texts() );
	EXPECT_EQ( 1, c.targets.count );
	EXPECT_EQ( 1.0, c.targets.items[0] );
	EXPECT_EQ( ( std::vector<double>{ 1, -1, 1, -1, 1, -1 } ), row( 0 ) );
	EXPECT_EQ( 1, c.rateMatrix.rows );
}

TEST_F( CyclesFixture, LigandBoundAndNeverReleasedIsNoCycle ) {
	build( "A + L = B\nB = G\nG = A" );
	EXPECT_EQ( 0, c.paths.count );
	EXPECT_EQ( 0, c.rateMatrix.rows );
	// The cycle is there; only the balance rejects it.
	std::unique_ptr<ZTLPVec<VekNodeList>> all( c.graph->findCycles() );
	ASSERT_EQ( 1, all->count );
	EXPECT_EQ( 0, c.isThermodynamicEqCycle( *all->items[0] ) );
}

TEST_F( CyclesFixture, LigandBoundAndReleasedIsACycleOfFourStates ) {
	build( "A + L = AL\nAL = BL\nBL = B + L\nB = A" );
	ASSERT_EQ( 1, c.paths.count );
	EXPECT_EQ( 5, c.paths.items[0]->count );
	EXPECT_EQ( ( std::vector<std::string>{ "A=AL=BL=B=A" } ), texts() );
	EXPECT_EQ( ( std::vector<double>{ 1, -1, 1, -1, 1, -1, 1, -1 } ), row( 0 ) );
}

TEST_F( CyclesFixture, TwoTrianglesSharingAStepRejectTheOuterSquare ) {
	build( "A = B\nB = C\nC = A\nB = D\nD = C" );
	std::unique_ptr<ZTLPVec<VekNodeList>> all( c.graph->findCycles() );
	EXPECT_EQ( 3, all->count );
	ASSERT_EQ( 2, c.paths.count );
	EXPECT_EQ( 4, c.paths.items[0]->count );
	EXPECT_EQ( 4, c.paths.items[1]->count );
	// The shared step B-C is travelled in opposite directions by the two.
	std::vector<std::string> all2 = texts();
	std::set<std::string> t( all2.begin(), all2.end() );
	EXPECT_EQ( 2u, t.size() );
	std::vector<double> r0 = row( 0 ), r1 = row( 1 );
	EXPECT_EQ( -r0[2], r1[2] ); // k+2 of B = C
	EXPECT_NE( 0, r0[2] );
	// Every edge of both cycles carries its cycle's index.
	for ( int k = 0; k < 2; k++ ) {
		EXPECT_EQ( 3, cycleMarkedCount( *c.graph, *c.paths.items[k] ) );
		VekNodeList& cycle = *c.paths.items[k];
		for ( int i = 0; i + 1 < cycle.count; i++ )
			EXPECT_EQ( k, c.graph->getEdge( cycle.items[i], cycle.items[i + 1] )->getI( "cycle", -1 ) );
	}
}

TEST_F( CyclesFixture, MechanismWithoutCyclesHasNoPaths ) {
	build( "A = B\nB = C\nC + E = D" );
	EXPECT_EQ( 0, c.paths.count );
	EXPECT_EQ( 0, c.pathsText.count );
	EXPECT_EQ( 0, c.rateMatrix.rows );
}

TEST_F( CyclesFixture, InitAgainStartsFromAnEmptyRecord ) {
	build( "A = B\nB = G\nG = A" );
	c.init( s );
	EXPECT_EQ( 1, c.paths.count );
	EXPECT_EQ( 1, c.pathsText.count );
	EXPECT_EQ( 1, c.targets.count );
}

// Random connected mechanisms of unimolecular steps (no step repeated, none
// from a state to itself): the accepted cycles number steps - states + 1.
TEST( ThermodynamicCyclesRandom, CountIsTheCyclomaticNumberAndRowsAreIndependent ) {
	std::mt19937 rng( 20261214 );
	for ( int trial = 0; trial < 40; trial++ ) {
		int states = 3 + (int)( rng() % 5 );
		std::set<std::pair<int, int>> steps;
		// A random spanning tree keeps it connected, then extra steps.
		for ( int v = 1; v < states; v++ )
			steps.insert( { (int)( rng() % v ), v } );
		int extra = (int)( rng() % ( states + 1 ) );
		for ( int i = 0; i < extra; i++ ) {
			int a = (int)( rng() % states ), b = (int)( rng() % states );
			if ( a != b && !steps.count( { a, b } ) && !steps.count( { b, a } ) ) steps.insert( { a, b } );
		}
		std::string text;
		for ( auto& st : steps )
			text += "S" + std::to_string( st.first ) + " = S" + std::to_string( st.second ) + "\n";
		KineticSystem s;
		ASSERT_EQ( 1, s.reactionsAddByFullText( text.c_str() ) );
		ThermodynamicCycles c;
		c.init( s );
		int cyclomatic = (int)steps.size() - states + 1;
		ASSERT_EQ( cyclomatic, c.paths.count ) << text;
		ASSERT_EQ( c.paths.count, c.rateMatrix.rows );
		std::vector<std::vector<long long>> rows( c.rateMatrix.rows );
		for ( int i = 0; i < c.rateMatrix.rows; i++ )
			for ( int j = 0; j < c.rateMatrix.cols; j++ )
				rows[i].push_back( llround( c.rateMatrix.fetchD( i, j ) ) );
		EXPECT_EQ( c.paths.count, exactRank( rows ) ) << text;
		EXPECT_TRUE( matrixIsFullRank( c.rateMatrix ) );
	}
}

// Two separate parts: the cyclomatic number counts each part.
TEST_F( CyclesFixture, DisconnectedPartsEachBringTheirCycles ) {
	build( "A = B\nB = C\nC = A\nD = E\nE = F\nF = G\nG = D\nE = G" );
	EXPECT_EQ( 8 - 7 + 2, c.paths.count );
}

// Rate constants from free energies: every cycle's product is 1, so each
// row times ln k is 0 to rounding; a perturbed rate on a cycle breaks it.
TEST_F( CyclesFixture, DetailedBalanceHoldsForRatesFromFreeEnergies ) {
	build( "A = B\nB = C\nC = A\nB = D\nD = C\nD = E\nE = A" );
	s.allocParameterInfo( nullptr );
	std::mt19937 rng( 7 );
	std::uniform_real_distribution<double> u( -3, 3 );
	std::vector<double> energy( s.reagents.count );
	for ( double& e : energy )
		e = u( rng );
	for ( int i = 0; i < s.reactions.count; i += 2 ) {
		Reaction& r = s.reactions.items[i];
		double forward = exp( u( rng ) );
		s.paramSetReactionRate( i, forward );
		// K = k+ / k- = exp(G(in) - G(out)).
		s.paramSetReactionRate( i + 1, forward / exp( energy[r.in0] - energy[r.out0] ) );
	}
	ASSERT_EQ( 3, c.paths.count );
	auto residual = [&]( int row ) {
		double sum = 0;
		for ( int j = 0; j < c.rateMatrix.cols; j++ )
			sum += c.rateMatrix.fetchD( row, j ) * log( s.paramGetReactionRate( j ) );
		return sum - log( c.targets.items[row] );
	};
	for ( int i = 0; i < c.paths.count; i++ )
		EXPECT_NEAR( 0, residual( i ), 1e-12 ) << c.pathsText.items[i];
	c.computePathsEqProduct( nullptr, 0 );
	for ( int i = 0; i < c.paths.count; i++ )
		EXPECT_NEAR( 1, c.products.items[i], 1e-12 );
	// Perturb k+1 (A = B), on at least one cycle.
	s.paramSetReactionRate( 0, s.paramGetReactionRate( 0 ) * 1.5 );
	int broken = 0;
	for ( int i = 0; i < c.paths.count; i++ ) {
		if ( c.rateMatrix.fetchD( i, 0 ) != 0 ) {
			EXPECT_NEAR( log( 1.5 ) * c.rateMatrix.fetchD( i, 0 ), residual( i ), 1e-12 );
			broken++;
		} else {
			EXPECT_NEAR( 0, residual( i ), 1e-12 );
		}
	}
	EXPECT_GE( broken, 1 );
}

TEST( CycleLengthCompare, ShortestFirst ) {
	VekNodeList a, b;
	a.setCount( 4 );
	b.setCount( 5 );
	VekNodeList* pa = &a;
	VekNodeList* pb = &b;
	EXPECT_LT( cycleLengthCompare( &pa, &pb ), 0 );
	EXPECT_GT( cycleLengthCompare( &pb, &pa ), 0 );
	EXPECT_EQ( 0, cycleLengthCompare( &pa, &pa ) );
}

} // namespace
