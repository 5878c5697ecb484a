// Tests of reaction paths: paths from "PATH:" blocks (forward, backward,
// repeated), their targets from "EQPATH:" properties, their products, and
// the constraint rows on a fit's free parameters (free, fixed and
// ratio-tied rate constants, degenerate and dependent rows, more paths than
// free parameters); malformed texts and targets never end the program.
#include "vek_paths.h"

#include "fitdata.h"
#include "fuzzseeds.h"
#include "kineticbase.h"
#include "vek_mechgraph.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A hand-built fit record of rate constants, each free (with its fit
// index), fixed or tied by a ratio to a master.
struct TestFit {
	FitData fit;
	ParamInfo* param( const char* name, int constraint, double value ) {
		ParamInfo* p = fit.paramByName( name );
		if ( !p ) p = fit.addParameter( name, value, PI_REACTION_RATE, constraint );
		p->constraint = constraint;
		p->initialValue = p->bestFitValue = value;
		p->fitIndex = -1;
		return p;
	}
	void free( const char* name, int fitIndex, double best = 1.0 ) {
		param( name, CT_NONE, best )->fitIndex = fitIndex;
	}
	void fixed( const char* name, double value ) { param( name, CT_FIXED, value ); }
	void tied( const char* name, const char* master, double ratio ) {
		ParamInfo* p = param( name, CT_RATIO, 1.0 );
		snprintf( p->ratioMaster, sizeof( p->ratioMaster ), "%s", master );
		p->ratio = ratio;
	}
};

struct PathsFixture : ::testing::Test {
	KineticSystem s;
	PathConstraints p;
	double* A = nullptr;
	double* b = nullptr;

	~PathsFixture() {
		::free( A );
		::free( b );
	}
	void build( const char* mechanism, const std::string& paths ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism ) );
		s.properties.putS( "pathConstraintsReactionText", paths.c_str() );
		p.init( s, 1 );
	}
	std::vector<std::string> texts() {
		std::vector<std::string> out;
		for ( int i = 0; i < p.pathsText.count; i++ )
			out.push_back( p.pathsText.items[i] );
		return out;
	}
	std::vector<double> row( int i ) {
		std::vector<double> out;
		for ( int j = 0; j < p.rateMatrix.cols; j++ )
			out.push_back( p.rateMatrix.fetchD( i, j ) );
		return out;
	}
	// Every rate constant of the mechanism free, in order.
	void allFree( TestFit& fit ) {
		for ( int j = 0; j < s.reactions.count; j++ )
			fit.free( PathConstraints::rateName( j ), j );
	}
	int rows( TestFit& fit, std::string* out = nullptr ) {
		::free( A );
		::free( b );
		A = b = nullptr;
		testing::internal::CaptureStdout();
		int k = p.createLinearEqualityConstraintSystem( &fit.fit, A, b );
		std::string text = testing::internal::GetCapturedStdout();
		if ( out ) *out = text;
		return k;
	}
};

using Doubles = std::vector<double>;
using Strings = std::vector<std::string>;

TEST_F( PathsFixture, PathForwardGivesItsNodesTextTargetAndRow ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	ASSERT_EQ( 1, p.paths.count );
	EXPECT_EQ( ( Strings{ "A=B=G" } ), texts() );
	EXPECT_EQ( 1.0, p.targets.items[0] );
	EXPECT_EQ( ( Doubles{ 1, -1, 1, -1 } ), row( 0 ) );
}

TEST_F( PathsFixture, PathBackwardGivesTheNegatedRow ) {
	build( "A = B\nB = G", "PATH:\nG = B\nB = A\n" );
	ASSERT_EQ( 1, p.paths.count );
	EXPECT_EQ( ( Strings{ "G=B=A" } ), texts() );
	EXPECT_EQ( ( Doubles{ -1, 1, -1, 1 } ), row( 0 ) );
}

TEST_F( PathsFixture, RepeatedBlockIsRejectedAsDependent ) {
	build( "A = B\nB = G\nG = H", "PATH:\nA = B\nB = G\nPATH:\nB = G\nA = B\nPATH:\nG = H\n" );
	EXPECT_EQ( ( Strings{ "A=B=G", "G=H" } ), texts() );
	EXPECT_EQ( 2, p.rateMatrix.rows );
	EXPECT_EQ( 2, p.targets.count );
}

TEST_F( PathsFixture, StepsInAnyOrderGiveTheWholeChainFromAnEnd ) {
	build( "A = B\nB = G\nG = H", "PATH:\nB = G\nA = B\nG = H\n" );
	ASSERT_EQ( 1, p.paths.count );
	// A is the first end added (the nodes come in as B, G, A, H).
	EXPECT_EQ( ( Strings{ "A=B=G=H" } ), texts() );
	EXPECT_EQ( ( Doubles{ 1, -1, 1, -1, 1, -1 } ), row( 0 ) );
}

TEST_F( PathsFixture, ClosedLoopStartsAtTheFirstNodeAdded ) {
	build( "A = B\nB = G\nG = A", "PATH:\nB = G\nG = A\nA = B\n" );
	ASSERT_EQ( 1, p.paths.count );
	EXPECT_EQ( ( Strings{ "B=G=A=B" } ), texts() );
}

TEST_F( PathsFixture, TargetsComeFromEqpathOrDefaultTo100 ) {
	build( "A = B\nB = G\nG = H", "PATH:\nA = B\nB = G\nPATH:\nG = H\n" );
	s.properties.putD( "EQPATH:A=B=G", 4.0 );
	p.computePathsEqProduct( nullptr, 1 );
	EXPECT_EQ( ( Doubles{ 4.0, 100.0 } ), Doubles( p.targets.items, p.targets.items + 2 ) );
	// Without a parameter table the products are unknown.
	EXPECT_TRUE( isnan( p.products.items[0] ) );
	// Without reading, the targets stay.
	s.properties.putD( "EQPATH:A=B=G", 9.0 );
	p.computePathsEqProduct( nullptr, 0 );
	EXPECT_EQ( 4.0, p.targets.items[0] );
}

TEST_F( PathsFixture, ProductsFromTheMechanismOrTheFitsBestValues ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	s.allocParameterInfo( nullptr );
	double k[4] = { 6, 2, 10, 5 };
	for ( int j = 0; j < 4; j++ )
		s.paramSetReactionRate( j, k[j] );
	p.computePathsEqProduct( nullptr, 0 );
	EXPECT_DOUBLE_EQ( 6.0 / 2 * 10 / 5, p.products.items[0] );
	TestFit fit;
	double best[4] = { 1, 4, 3, 2 };
	for ( int j = 0; j < 4; j++ )
		fit.free( PathConstraints::rateName( j ), j, best[j] );
	p.computePathsEqProduct( &fit.fit, 0 );
	EXPECT_DOUBLE_EQ( 1.0 / 4 * 3 / 2, p.products.items[0] );
}

TEST_F( PathsFixture, RowsOnFreeParametersWithLogTargets ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	s.properties.putD( "EQPATH:A=B=G", 4.0 );
	p.computePathsEqProduct( nullptr, 1 );
	TestFit fit;
	allFree( fit );
	std::string out;
	ASSERT_EQ( 1, rows( fit, &out ) );
	EXPECT_EQ( ( Doubles{ 1, -1, 1, -1 } ), Doubles( A, A + 4 ) );
	EXPECT_DOUBLE_EQ( log( 4.0 ), b[0] );
	EXPECT_EQ( "Constraint Row 0: 1 -1 1 -1  = 1.38629\n", out );
}

TEST_F( PathsFixture, PathOfOnlyFixedRatesIsDegenerate ) {
	build( "A = B\nB = G", "PATH:\nA = B\n" );
	TestFit fit;
	fit.fixed( "k+1", 2.0 );
	fit.fixed( "k-1", 3.0 );
	fit.free( "k+2", 0 );
	fit.free( "k-2", 1 );
	std::string out;
	EXPECT_EQ( 0, rows( fit, &out ) );
	EXPECT_NE( std::string::npos, out.find( "  The path A=B is degenerate and will not be used.\n" ) );
	ASSERT_NE( nullptr, A );
	EXPECT_EQ( ( Doubles{ 0, 0 } ), Doubles( A, A + 2 ) );
	EXPECT_EQ( 0.0, b[0] );
}

TEST_F( PathsFixture, FixedRateMovesItsLogToTheRightHandSide ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	TestFit fit;
	fit.free( "k+1", 0 );
	fit.fixed( "k-1", 5.0 );
	fit.free( "k+2", 1 );
	fit.free( "k-2", 2 );
	ASSERT_EQ( 1, rows( fit ) );
	EXPECT_EQ( ( Doubles{ 1, 1, -1 } ), Doubles( A, A + 3 ) );
	// ln k+1 - ln 5 + ln k+2 - ln k-2 = ln 1.
	EXPECT_DOUBLE_EQ( log( 5.0 ), b[0] );
}

TEST_F( PathsFixture, RatioTiedRateFoldsIntoItsMasterAndTheRightHandSide ) {
	build( "A = B\nB = G", "PATH:\nA = B\n" );
	s.properties.putD( "EQPATH:A=B", 2.0 );
	p.computePathsEqProduct( nullptr, 1 );
	TestFit fit;
	fit.free( "k+1", 0 );
	fit.tied( "k-1", "k+2", 3.0 );
	fit.free( "k+2", 1 );
	fit.free( "k-2", 2 );
	ASSERT_EQ( 1, rows( fit ) );
	// ln k+1 - ln(3 k+2) = ln 2: ln k+1 - ln k+2 = ln 2 + ln 3.
	EXPECT_EQ( ( Doubles{ 1, -1, 0 } ), Doubles( A, A + 3 ) );
	EXPECT_DOUBLE_EQ( log( 2.0 ) + log( 3.0 ), b[0] );
	// With a fixed master the tied value is held: ratio times its value.
	fit.fixed( "k+2", 7.0 );
	fit.free( "k-2", 1 );
	ASSERT_EQ( 1, rows( fit ) );
	EXPECT_EQ( ( Doubles{ 1, 0 } ), Doubles( A, A + 2 ) );
	EXPECT_DOUBLE_EQ( log( 2.0 ) + log( 21.0 ), b[0] );
}

TEST_F( PathsFixture, RowsBeyondTheFreeParametersAreDroppedAsDependent ) {
	build( "A = B\nB = G\nG = H", "PATH:\nA = B\nPATH:\nB = G\nPATH:\nG = H\n" );
	ASSERT_EQ( 3, p.paths.count );
	TestFit fit;
	fit.free( "k+1", 0 );
	fit.free( "k+2", 1 );
	fit.fixed( "k-1", 1 );
	fit.fixed( "k-2", 1 );
	fit.fixed( "k+3", 1 );
	fit.fixed( "k-3", 1 );
	// Two free parameters hold at most two independent rows; the third path
	// is all fixed and degenerate.
	EXPECT_EQ( 2, rows( fit ) );
	fit.fixed( "k+2", 1 );
	fit.free( "k+3", 1 );
	fit.free( "k-1", 2 );
	fit.free( "k+1", 0 );
	fit.free( "k-2", 3 );
	// Now every path has a free rate constant of its own.
	EXPECT_EQ( 3, rows( fit ) );
}

TEST_F( PathsFixture, NoPathsLeavesTheArraysAlone ) {
	build( "A = B", "" );
	TestFit fit;
	allFree( fit );
	double sentinel = 0;
	A = b = &sentinel;
	EXPECT_EQ( 0, p.createLinearEqualityConstraintSystem( &fit.fit, A, b ) );
	EXPECT_EQ( &sentinel, A );
	A = b = nullptr;
}

// Texts and targets come from the user and from project files.
TEST_F( PathsFixture, MalformedPiecesAreSkipped ) {
	struct Case {
		const char* text;
		Strings paths;
	} cases[] = {
	    { "PATH:\nA = = B\nPATH:\nB = G", { "B=G" } },           // syntax error
	    { "PATH:\nA = X\nPATH:\nA = B", { "A=B" } },             // X is no species
	    { "PATH:\nA + G = B\nPATH:\nB = G", { "B=G" } },         // no such step
	    { "PATH:\nPATH:\n\nPATH:", {} },                         // empty blocks
	    { "A = B\nB = G", { "A=B=G" } },                         // the text before any "PATH:" is a path too
	    { "PATH:A = B\nPATH:A = B\nB = G", { "A=B", "A=B=G" } }, // on one line
	};
	for ( auto& c : cases ) {
		PathConstraints q;
		KineticSystem m;
		ASSERT_EQ( 1, m.reactionsAddByFullText( "A = B\nB = G" ) );
		q.init( m, 0 );
		q.createPathsFromTextInput( c.text );
		Strings got;
		for ( int i = 0; i < q.pathsText.count; i++ )
			got.push_back( q.pathsText.items[i] );
		EXPECT_EQ( c.paths, got ) << c.text;
		EXPECT_EQ( q.paths.count, q.rateMatrix.rows );
	}
}

TEST_F( PathsFixture, TargetsWithoutALogarithmMakeTheRowDegenerate ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	TestFit fit;
	allFree( fit );
	for ( const char* target : { "nan", "inf", "-inf", "0", "-4", "abc" } ) {
		s.properties.putS( "EQPATH:A=B=G", target );
		p.computePathsEqProduct( nullptr, 1 );
		std::string out;
		int k = rows( fit, &out );
		// A text that is no number at all reads as 0.
		EXPECT_EQ( 0, k ) << target;
		EXPECT_NE( std::string::npos, out.find( "is degenerate" ) ) << target;
		ASSERT_NE( nullptr, b );
		EXPECT_TRUE( isfinite( b[0] ) ) << target;
	}
}

TEST_F( PathsFixture, HeldRatesWithoutALogarithmMakeTheRowDegenerate ) {
	build( "A = B\nB = G", "PATH:\nA = B\nB = G\n" );
	for ( double held : { 0.0, -2.0, (double)NAN } ) {
		TestFit fit;
		fit.free( "k+1", 0 );
		fit.fixed( "k-1", held );
		fit.free( "k+2", 1 );
		fit.free( "k-2", 2 );
		EXPECT_EQ( 0, rows( fit ) ) << held;
		EXPECT_TRUE( isfinite( b[0] ) );
		fit.tied( "k-1", "k+2", held );
		EXPECT_EQ( 0, rows( fit ) ) << held;
		EXPECT_TRUE( isfinite( b[0] ) );
	}
	// A free rate constant without its place in the solver vector, and a fit
	// without one of the path's rate constants, cannot write the row.
	TestFit unplaced;
	unplaced.free( "k+1", 0 );
	unplaced.free( "k-1", 7 );
	unplaced.free( "k+2", 1 );
	unplaced.free( "k-2", 2 );
	EXPECT_EQ( 0, rows( unplaced ) );
	TestFit missing;
	missing.free( "k+1", 0 );
	EXPECT_EQ( 0, rows( missing ) );
}

TEST_F( PathsFixture, LongPreprocessedSchemeSkipsPathsWithoutStateGraph ) {
	std::string mechanism;
	for ( int i = 0; i < 16; i++ )
		mechanism += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
	ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism.c_str() ) );
	s.properties.putI( "preprocessedLinkedReactionCount", 16 );
	s.properties.putS( "pathConstraintsReactionText", "PATH:\nS0 = S1\n" );
	testing::internal::CaptureStdout();
	p.init( s, 1 );
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 0, p.paths.count );
}

TEST_F( PathsFixture, VeryLongNamesMakeTargetKeysOfAnyLength ) {
	std::string a( 3000, 'a' ), g( 3000, 'g' );
	std::string mechanism = a + " = B\nB = " + g;
	build( mechanism.c_str(), "PATH:\n" + mechanism );
	ASSERT_EQ( 1, p.paths.count );
	EXPECT_EQ( a + "=B=" + g, texts()[0] );
	s.properties.putD( ( "EQPATH:" + a + "=B=" + g ).c_str(), 8.0 );
	p.computePathsEqProduct( nullptr, 1 );
	EXPECT_EQ( 8.0, p.targets.items[0] );
}

// ---------------------------------------------------------------- fuzz seeds

// Seeds of the path target: a mechanism, "%%", the path editor's text, "%%",
// a target. Every committed seed gives a record with one independent row per
// path.
TEST( PathConstraintsFuzz, SeedsBuildConsistentRecords ) {
	std::vector<std::pair<std::string, std::string>> seeds = {
	    { "chain.txt", "A = B\nB = G\n%%\nPATH:\nA = B\nB = G\n%%\n4" },
	    { "backward.txt", "A = B\nB = G\nG = H\n%%\nPATH:\nG = B\nB = A\nPATH:\nG = H\n%%\n0.5" },
	    { "ligands.txt", "A + L = AL\nAL = BL\nBL = B + L\nB = A\n%%\nPATH:\nA + L = AL\nAL = BL\n%%\n1e3" },
	    { "triangles.txt", "A = B\nB = C\nC = A\nB = D\nD = C\n%%\nPATH:\nA = B\nB = D\nPATH:\nC = "
	                       "A\n%%\nnan" },
	};
	if ( fuzzWriteSeeds( "path_constraints", seeds ) ) return;
	auto committed = fuzzCommittedSeeds( "path_constraints" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& seed : committed ) {
		std::string text = seed.second;
		size_t a = text.find( "\n%%\n" ), b = text.find( "\n%%\n", a + 4 );
		ASSERT_NE( std::string::npos, b ) << seed.first;
		KineticSystem m;
		ASSERT_EQ( 1, m.reactionsAddByFullText( text.substr( 0, a ).c_str() ) ) << seed.first;
		m.properties.putS( "pathConstraintsReactionText", text.substr( a + 4, b - a - 4 ).c_str() );
		PathConstraints q;
		q.init( m, 1 );
		EXPECT_GE( q.paths.count, 1 ) << seed.first;
		EXPECT_EQ( q.paths.count, q.rateMatrix.rows );
		EXPECT_TRUE( matrixIsFullRank( q.rateMatrix ) );
	}
}

TEST( MatrixIsFullRank, RowsAgainstTheirRank ) {
	ZMat m( 2, 3, zmatF64 );
	m.putD( 0, 0, 1 );
	m.putD( 1, 1, 1 );
	EXPECT_TRUE( matrixIsFullRank( m ) );
	m.putD( 1, 0, 2 );
	m.putD( 1, 1, 0 );
	EXPECT_FALSE( matrixIsFullRank( m ) );
	ZMat tall( 3, 2, zmatF64 );
	EXPECT_FALSE( matrixIsFullRank( tall ) );
	ZMat empty;
	EXPECT_TRUE( matrixIsFullRank( empty ) );
}

// A map's entries as a vector.
std::vector<int> items( ZTLVec<int>& v ) {
	return std::vector<int>( v.items, v.items + v.count );
}

TEST( FindUnmatchedReactions, MapsEachEntryInEitherOrderWithinASide ) {
	KineticSystem mechanism, other;
	ASSERT_EQ( 1, mechanism.reactionsAddByFullText( "A + E = AE\nAE = B" ) );
	ASSERT_EQ( 1, other.reactionsAddByFullText( "B = AE\nE + A = AE" ) );
	ZTLVec<int> map;
	EXPECT_EQ( -1, findUnmatchedReactions( mechanism, other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 3, 2, 0, 1 } ), items( map ) );
}

TEST( FindUnmatchedReactions, FirstEntryWithoutAMatchAndUnknownSpecies ) {
	KineticSystem mechanism, other;
	ASSERT_EQ( 1, mechanism.reactionsAddByFullText( "A = B" ) );
	// X is no species of the mechanism: A + X = B is not A = B.
	ASSERT_EQ( 1, other.reactionsAddByFullText( "A = B\nA + X = B" ) );
	ZTLVec<int> map;
	EXPECT_EQ( 2, findUnmatchedReactions( mechanism, other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, -1, -1 } ), items( map ) );
}

} // namespace
