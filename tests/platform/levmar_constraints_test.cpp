// The feasible start of the constrained runs: a box and equality rows that
// meet give the nearest common point; ones that do not meet are refused. The
// same problems in other units (every value times 1e-12 or 1e6) give the same
// answer in those units: what counts as a miss is judged at the size of the
// values, so a start that misses a row of parameters of 1e-12 by 1e-12
// (all of it) is no rounding.
#include "levmar_constraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Two parameters in the box [0, 1] x [0, 1] (times the unit) with the one row
// q1 + q2 = sum (times the unit).
LmcConstraints squareWithSum( double sum, double unit ) {
	LmcConstraints c;
	c.lb = Eigen::Vector2d( 0, 0 );
	c.ub = Eigen::Vector2d( unit, unit );
	c.A = Eigen::MatrixXd( 1, 2 );
	c.A << 1, 1;
	c.b = Eigen::VectorXd::Constant( 1, sum * unit );
	return c;
}

TEST( LmcFeasibleStart, TheSameProblemInOtherUnitsGivesTheSameAnswer ) {
	struct Case {
		const char* what;
		double sum;
		double q1, q2;       // the start (times the unit)
		int feasible;        // 1: the point below, 0: refused
		double want1, want2; // the feasible point (times the unit)
	} cases[] = {
	    { "the nearest common point", 1.5, 2, -1, 1, 1, 0.5 },
	    { "a start that is feasible stays", 1.5, 0.75, 0.75, 1, 0.75, 0.75 },
	    { "the corner the row reaches", 2, 3, 3, 1, 1, 1 },
	    { "a row beyond the box", 3, 0.5, 0.5, 0, 0, 0 },
	    { "a row a millionth beyond the box", 2 + 1e-6, 1, 1, 0, 0, 0 },
	};
	for ( const Case& c : cases ) {
		for ( double unit : { 1.0, 1e-12, 1e6 } ) {
			SCOPED_TRACE( std::string( c.what ) + " at " + std::to_string( unit ) );
			LmcConstraints cons = squareWithSum( c.sum, unit );
			Eigen::VectorXd q = Eigen::Vector2d( c.q1 * unit, c.q2 * unit );
			const Eigen::VectorXd start = q;
			ASSERT_EQ( c.feasible, lmcMakeFeasible( cons, q ) );
			if ( !c.feasible ) {
				EXPECT_EQ( start, q ) << "a refused start is left as it was";
				continue;
			}
			EXPECT_NEAR( c.want1 * unit, q[0], 1e-12 * unit );
			EXPECT_NEAR( c.want2 * unit, q[1], 1e-12 * unit );
			EXPECT_NEAR( c.sum * unit, q[0] + q[1], 1e-12 * unit );
			for ( int i = 0; i < 2; i++ ) {
				EXPECT_GE( q[i], cons.lb[i] );
				EXPECT_LE( q[i], cons.ub[i] );
			}
		}
	}
}

// Without a box the projection onto the rows is exact at any size, and an
// all-zero problem stays at 0.
TEST( LmcFeasibleStart, RowsWithoutABoxAtAnySize ) {
	for ( double unit : { 1.0, 1e-15, 1e9, 0.0 } ) {
		SCOPED_TRACE( unit );
		LmcConstraints c;
		c.lb = Eigen::Vector3d::Constant( -kInf );
		c.ub = Eigen::Vector3d::Constant( kInf );
		c.A = Eigen::MatrixXd( 1, 3 );
		c.A << 1, -1, 2;
		c.b = Eigen::VectorXd::Constant( 1, 4 * unit );
		Eigen::VectorXd q = Eigen::Vector3d( 1, 2, 3 ) * unit;
		ASSERT_EQ( 1, lmcMakeFeasible( c, q ) );
		// The projection of (1, 2, 3) onto x - y + 2z = 4: (1, 2, 3) - (5 - 4) / 6 (1, -1, 2).
		EXPECT_NEAR( ( 1 - 1.0 / 6 ) * unit, q[0], 1e-12 * unit );
		EXPECT_NEAR( ( 2 + 1.0 / 6 ) * unit, q[1], 1e-12 * unit );
		EXPECT_NEAR( ( 3 - 2.0 / 6 ) * unit, q[2], 1e-12 * unit );
	}
}

} // namespace
