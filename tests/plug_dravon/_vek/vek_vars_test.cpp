// Tests of the plugin's tuning variables: every row of the table is
// registered by name with its type, initial value and range, and the
// variables read through the registry are the program's own.
#include "vek_vars.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <set>
#include <string>

namespace {

TEST( VekTuningVariables, EveryRowIsRegisteredWithItsTypeValueAndRange ) {
	ASSERT_GT( vekTuningVariableCount, 0 );
	std::set<std::string> names;
	for ( int i = 0; i < vekTuningVariableCount; i++ ) {
		const VekTuningVariable& v = vekTuningVariables[i];
		SCOPED_TRACE( v.name );
		EXPECT_TRUE( names.insert( v.name ).second ) << "names are unique";
		ZVarPtr* z = zVarsLookup( v.name );
		ASSERT_NE( nullptr, z );
		EXPECT_EQ( v.type, z->type );
		EXPECT_EQ( v.initial, z->defaultVal );
		EXPECT_EQ( v.bounded, z->bounded );
		if ( v.bounded ) {
			EXPECT_EQ( v.min, z->min );
			EXPECT_EQ( v.max, z->max );
			EXPECT_LE( v.min, v.initial );
			EXPECT_GE( v.max, v.initial );
		}
	}
}

// Values and ranges the rest of the plugin relies on, written out by hand.
TEST( VekTuningVariables, ValuesTheBackgroundWorkReadsByName ) {
	struct Case {
		const char* name;
		double value, min, max; // min == max: unbounded
	} cases[] = {
	    { "Vek_threadPool", 1, 0, 0 },
	    { "Vek_simFixedSteps", 0, 0, 0 },
	    { "Vek_fitLevmarMaxIter", 500, 5, 1000 },
	    { "Vek_fitFiniteDiffScale", 0.1f, 0.01, 0.3 },
	    { "Vek_spectraMaxComponents", 5, 1, 20 },
	    { "Vek_chiscapeSSETolerance", 0.67, 0, 0 },
	    { "Vek_fitMinParamDelta", 1e-4, 1e-9, 0.01 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		ZVarPtr* z = zVarsLookup( c.name );
		ASSERT_NE( nullptr, z );
		EXPECT_EQ( c.value, z->getDouble() );
		EXPECT_EQ( c.min != c.max, z->bounded );
		if ( c.min != c.max ) {
			EXPECT_EQ( c.min, z->min );
			EXPECT_EQ( c.max, z->max );
		}
	}
	zVarsSetFromDouble( "Vek_simFixedSteps", 1 );
	EXPECT_EQ( 1, Vek_simFixedSteps ) << "the registry writes the program's variable";
	Vek_simFixedSteps = 0;
}

} // namespace
