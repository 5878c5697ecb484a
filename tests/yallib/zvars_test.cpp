// Named variables: rounding and bounds, registration, SetVar, change
// memory, lookups by prefix, and both file forms with the loader's limits.
#include "zvars.h"

#include "zmsg.h"

#include "freshprocess.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>

#include <string>

// Registered by the static initialiser, as the plugin's variables are.
ZVAR( int, Test_staticInt, 4 );
// The start 7.5 is outside the bounds 0 to 5, so registration clamps the variable to 5 but records
// 7.5 as its default.
ZVARB( double, Test_staticBounded, 7.5, 0, 5 );

// The registry as the static initialisers leave it.
static void expectStaticDeclarationsRegisterAndClamp() {
	// Runs in a process of its own because other cases register and delete variables; only there
	// is the registry as the static initialisers left it.
	ZVarPtr* z = zVarsLookup( "Test_staticInt" );
	ASSERT_NE( nullptr, z );
	EXPECT_EQ( &Test_staticInt, z->ptr );
	EXPECT_EQ( 0, z->bounded );
	// The libraries' own variables may have registered first: what counts is
	// that declarations keep their order.
	EXPECT_LE( 0, z->declOrder );
	// The two declarations are consecutive, so their declOrder values differ by exactly one.
	EXPECT_EQ( z->declOrder + 1, zVarsLookup( "Test_staticBounded" )->declOrder );
	EXPECT_EQ( 5.0, Test_staticBounded ) << "an out-of-bounds start is clamped at once";
	EXPECT_EQ( 7.5, zVarsLookup( "Test_staticBounded" )->defaultVal );
	// resetDefault writes the recorded 7.5 even though it is past the upper bound of 5.
	zVarsLookup( "Test_staticBounded" )->resetDefault();
	EXPECT_EQ( 7.5, Test_staticBounded ) << "the default itself is not clamped";
	EXPECT_EQ( nullptr, zVarsLookup( "Test_missing" ) );
}

TEST( ZVars, StaticDeclarationsRegisterAndClamp ) {
	EXPECT_IN_FRESH_PROCESS( expectStaticDeclarationsRegisterAndClamp() );
}

TEST( ZVars, IntegerVariablesRoundHalvesUpAndClamp ) {
	// The variables are static because the registry keeps their addresses after the case returns.
	static int v;
	v = 0;
	ZVarPtr* z = zVarsAdd( "Test_round", &v, 0, 10 );
	struct Case {
		double in;
		int out;
	} cases[] = { { 10.5, 10 }, { 2.5, 3 }, { -0.5, 0 }, { 2.49, 2 }, { 7, 7 }, { 1e30, 10 }, { -1e30, 0 } };
	for ( const Case& c : cases ) {
		z->setFromDouble( c.in );
		EXPECT_EQ( c.out, v ) << c.in;
	}

	static int wide = 0;
	ZVarPtr* w = zVarsAdd( "Test_wide", &wide );
	EXPECT_EQ( 0, w->bounded );
	// Without bounds, -2.5 rounds half up to -2.
	w->setFromDouble( -2.5 );
	EXPECT_EQ( -2, wide );
	w->setFromDouble( 1e30 );
	EXPECT_EQ( INT_MAX, wide ) << "beyond the type's range saturates";
	// A delta of 5 from INT_MAX saturates instead of wrapping around to a negative value.
	w->deltaFromDouble( 5 );
	EXPECT_EQ( INT_MAX, wide );

	static short s = 0;
	ZVarPtr* zs = zVarsAdd( "Test_short", &s );
	// 40000 does not fit a short and saturates at 32767; getPtrSize reports 2 bytes.
	zs->setFromDouble( 40000 );
	EXPECT_EQ( SHRT_MAX, s );
	EXPECT_EQ( 2, zs->getPtrSize() );
}

TEST( ZVars, UnboundedPairsMarkVariablesUnbounded ) {
	static int a = 0, b = 0;
	static short c = 0;
	static float d = 0;
	// Only certain bound pairs leave bounded at 0; moving b's lower end down by one, or d's upper
	// end down to 1e37, makes those variables bounded.
	EXPECT_EQ( 0, zVarsAdd( "Test_ua", &a, -2147483646.0, 2147483646.0 )->bounded );
	EXPECT_EQ( 1, zVarsAdd( "Test_ub", &b, -2147483647.0, 2147483646.0 )->bounded );
	EXPECT_EQ( 0, zVarsAdd( "Test_uc", &c, -32766, 32766 )->bounded );
	EXPECT_EQ( 1, zVarsAdd( "Test_ud", &d, -1e38, 1e37 )->bounded );
}

TEST( ZVars, DeltaExponentialStepsAndCopies ) {
	static int i;
	i = 0;
	ZVarPtr* zi = zVarsAdd( "Test_exp", &i, -100, 100 );
	// A step of 0 leaves the value alone, and one step down from 0 gives -1.
	zi->exponentialIncrement( 0 );
	EXPECT_EQ( 0, i );
	zi->exponentialIncrement( -1 );
	EXPECT_EQ( -1, i );
	i = 2;
	zi->exponentialIncrement( 1 ); // 2 + e^2 = 9.39
	EXPECT_EQ( 9, i );
	// 9 + e^9 is about 8112, so the bound clamps the result to 100.
	zi->exponentialIncrement( 1 ); // 9 + e^9: past the bound
	EXPECT_EQ( 100, i );
	// 100 + (-2) = 98.
	zi->deltaFromDouble( -2.5 ); // the nearest integer to -2.5, halves upwards: -2
	EXPECT_EQ( 98, i );

	static double d;
	d = 1.0;
	ZVarPtr* zd = zVarsAdd( "Test_expd", &d );
	// For the double, one step down from 1 subtracts e/50.
	zd->exponentialIncrement( -1 );
	EXPECT_DOUBLE_EQ( 1.0 - exp( 1.0 ) / 50, d );
	// e^800 is beyond the largest double, which is about e^709.8, yet the result must stay finite.
	d = 800;
	zd->exponentialIncrement( 1 );
	EXPECT_TRUE( isfinite( d ) );

	// updateCopy snapshots the current value, and copiesAreDifferent compares the live value
	// against that snapshot.
	zd->updateCopy();
	EXPECT_EQ( 0, zd->copiesAreDifferent() );
	d = 3;
	EXPECT_EQ( 1, zd->copiesAreDifferent() );
	EXPECT_DOUBLE_EQ( 3.0, zd->getDouble() );
}

TEST( ZVars, SetVarMessages ) {
	static int n;
	n = 7;
	zVarsAdd( "Test_set", &n, 0, 100 );
	struct Case {
		const char* msg;
		int before;
		int after;
	} cases[] = {
	    { "type=SetVar key=Test_set toggle=1", 7, 0 },
	    { "type=SetVar key=Test_set toggle=1", 0, 1 },
	    { "type=SetVar key=Test_set val=42.5", 1, 43 },
	    { "type=SetVar key=Test_set delta=-3", 10, 7 },
	    { "type=SetVar key=Test_set scale=2.5", 10, 25 },
	    { "type=SetVar key=Test_set val=500", 10, 100 },
	    { "type=SetVar key=Test_set val=3 delta=50", 10, 3 }, // only the first present applies
	    { "type=SetVar key=Test_set val=3 reset=1", 10, 7 },  // the default wins
	    { "type=SetVar key=Test_set", 10, 10 },
	    { "type=SetVar key=Test_unknown val=3", 10, 10 },
	};
	for ( const Case& c : cases ) {
		// Each case first sets n, so its expected result does not depend on the cases before it.
		n = c.before;
		zMsgQueue( "%s", c.msg );
		zMsgDispatch( 0 );
		EXPECT_EQ( c.after, n ) << c.msg;
	}
}

TEST( ZVars, ChangedRemembersTheLastSeenValues ) {
	static float f;
	static int k;
	f = 1;
	k = 2;
	zVarsAdd( "Test_chf", &f );
	zVarsAdd( "Test_chk", &k );
	// The first call has no remembered values yet, so it reports a change; the second call sees
	// the same values and reports none, even with two spaces between the names.
	EXPECT_EQ( 1, zVarsChanged( "Test_chf Test_chk" ) );
	EXPECT_EQ( 0, zVarsChanged( "Test_chf  Test_chk" ) );
	k = 3;
	EXPECT_EQ( 1, zVarsChanged( "Test_chf Test_chk" ) );
	// The previous call already recorded k as 3, so asking about Test_chk again finds no change.
	EXPECT_EQ( 0, zVarsChanged( "Test_chk" ) );
	// Forgetting the remembered values makes the next query report a change again.
	zVarsChangedResetAll();
	EXPECT_EQ( 1, zVarsChanged( "Test_chf" ) );
	// A name that was never registered fails an assertion, and the process exits with code 1.
	EXPECT_EXIT( zVarsChanged( "Test_chf Test_neverRegistered" ), ::testing::ExitedWithCode( 1 ),
	             "assert failed: 'varPtr'" );
}

TEST( ZVars, PrefixOperations ) {
	static int a, b, c;
	a = 1;
	b = 2;
	c = 3;
	zVarsAdd( "Pre_b", &b );
	zVarsAdd( "Pre_a", &a );
	zVarsAdd( "Pre_c", &c );
	// Matches are counted in name order, not registration order: index 0 is Pre_a although Pre_b
	// was added first, and index 3 wraps around to Pre_a again.
	EXPECT_STREQ( "Pre_a", zVarsFindMatch( "Pre_", 0 )->name );
	EXPECT_STREQ( "Pre_c", zVarsFindMatch( "Pre_", 2 )->name );
	EXPECT_STREQ( "Pre_a", zVarsFindMatch( "Pre_", 3 )->name );
	EXPECT_EQ( nullptr, zVarsFindMatch( "Nothing_", 0 ) );

	a = b = c = 9;
	// zVarsResetMatching returns how many variables it reset and restores each registration value,
	// so a goes back to 1 and c to 3.
	EXPECT_EQ( 3, zVarsResetMatching( "Pre_" ) );
	EXPECT_EQ( 1, a );
	EXPECT_EQ( 3, c );

	char out[64] = "value: ";
	// zVarsSprintValOnly appends the value to the buffer, while an unknown name appends nothing.
	zVarsSprintValOnly( out, "Pre_c" );
	zVarsSprintValOnly( out, "Pre_missing" );
	EXPECT_STREQ( "value: 3", out );

	// zVarsSetAdjustLinMode switches to mode 1 with the given linear step, and
	// zVarsSetAdjustExpMode switches back to mode 0 with the given exponential divisor.
	zVarsSetAdjustLinMode( "Pre_a", 0.5 );
	EXPECT_EQ( 1, zVarsLookup( "Pre_a" )->adjustMode );
	EXPECT_EQ( 0.5, zVarsLookup( "Pre_a" )->linAdjust );
	zVarsSetAdjustExpMode( "Pre_a", 20 );
	EXPECT_EQ( 0, zVarsLookup( "Pre_a" )->adjustMode );
	EXPECT_EQ( 20, zVarsLookup( "Pre_a" )->expAdjust );

	int before = zVarsCount();
	zVarsDel( "Pre_" );
	EXPECT_EQ( before - 3, zVarsCount() );
	EXPECT_EQ( nullptr, zVarsLookup( "Pre_b" ) );
	int cursor = -1, seenCount = 0;
	ZVarPtr* z;
	// zVarsEnum starts from cursor -1 and visits every remaining record exactly once.
	while ( zVarsEnum( cursor, z ) )
		seenCount++;
	EXPECT_EQ( zVarsCount(), seenCount );
}

TEST( ZVars, TabLine ) {
	static double d;
	d = 0.25;
	ZVarPtr* z = zVarsAdd( "Test_tab", &d, 0, 1 );
	char line[256];
	z->makeTabLine( line );
	char expected[256];
	// The line is tab-separated and ends in CRLF, holding the name, a type field, the bounded
	// flag, min and max, declOrder and the value, each floating field in "%le" form.
	snprintf( expected, sizeof( expected ), "Test_tab\t4\t1\t%le\t%le\t%d\t%le\r\n", 0.0, 1.0, z->declOrder,
	          0.25 );
	EXPECT_STREQ( expected, line );
}

// The files list every registered variable: this runs in a process of its own
// with only its variables registered.
static void expectFilesInBothFormsAndTheLoader() {
	zVarsDel( "" ); // the files list every variable: only the test's own are registered
	static int n = 3, m = 3;
	static float f = 3.14159f;
	static double big = 12345.678;
	zVarsAdd( "Test_n", &n );
	zVarsAdd( "Test_m", &m, 0, 9 );
	zVarsAdd( "Test_f", &f );
	zVarsAdd( "Test_big", &big, -1e38, 1e38 );

	// Form 0 writes "name = value": ints in plain form, floating values in "%.2e" form.
	zVarsSave( "vars.txt", 0 );
	EXPECT_EQ( "Test_n = 3\nTest_m = 3\nTest_f = 3.14e+00\nTest_big = 1.23e+04\n",
	           testReadFile( "vars.txt" ) );
	// Form 1 writes declarations, with ZVARB only for a bounded variable; the bounds ±1e38 on
	// Test_big count as unbounded here.
	zVarsSave( "vars.c.txt", 1 );
	EXPECT_EQ( "ZVAR( int, Test_n, 3 );\nZVARB( int, Test_m, 3, 0, 9 );\nZVAR( float, Test_f, 3.14e+00 );\n"
	           "ZVAR( double, Test_big, 1.23e+04 );\n",
	           testReadFile( "vars.c.txt" ) );

	n = m = 0;
	f = 0;
	// Loading gives back only what the file kept: Test_big was saved as 1.23e+04, so it comes back
	// as 12300.
	zVarsLoad( "vars.txt" );
	EXPECT_EQ( 3, n );
	EXPECT_EQ( 3.14f, f );
	EXPECT_EQ( 12300.0, big );

	std::string longName( 100, 'x' ), longLine( 300, ' ' );
	ASSERT_EQ( 1, testWriteFile( "odd.txt", "Test_n = 7.9\n"          // truncated on load
	                                        "Test_m\t=\t42\n"         // clamped to the bounds
	                                        "Test_f = 2.5E3\n"        // an upper-case E ends the number
	                                        "Test_unknown = 5\n"      // skipped
	                                        "Test_big 17\n"           // no "=": skipped
	                                            + longName + " = 1\n" // name too long: skipped
	                                            + "Test_n =" + longLine + "1\n" // line too long: skipped
	                                            + "Test_big = 5" ) ); // number runs to the end: skipped
	zVarsLoad( "odd.txt" );
	// 7.9 is truncated to 7, 42 is clamped to 9, and "2.5E3" reads only as 2.5; every skipped line
	// leaves Test_big as it was.
	EXPECT_EQ( 7, n );
	EXPECT_EQ( 9, m );
	EXPECT_EQ( 2.5f, f );
	EXPECT_EQ( 12300.0, big );

	ASSERT_EQ( 1, testWriteFile( "stop.txt", "Test_n = 1\n[stop]\nTest_m = 2\n" ) );
	FILE* file = fopen( "stop.txt", "r" );
	ASSERT_TRUE( file );
	// The loader stops at the line that matches the marker, so Test_m = 2 after the marker is
	// never read and m keeps its 9.
	zVarsLoad( file, "[stop]" );
	fclose( file );
	EXPECT_EQ( 1, n );
	EXPECT_EQ( 9, m );

	std::string reason;
	// The save returns 0, and reason carries the system's error text for the missing folder.
	EXPECT_EQ( 0, zVarsSave( "no-such-folder/vars.txt", 0, reason ) ); // nothing is written
	EXPECT_NE( std::string::npos, reason.find( "No such file or directory" ) ) << reason;
}

TEST( ZVars, FilesInBothFormsAndTheLoader ) {
	EXPECT_IN_FRESH_PROCESS( expectFilesInBothFormsAndTheLoader() );
}

// The registry frees the records it made when they leave it (the leak checker
// of the sanitizer build sees any that stay behind); a record handed in by its
// caller stays the caller's.
TEST( ZVars, RecordsLeaveTheRegistryWhole ) {
	static int a, b;
	a = 1;
	b = 2;
	ZVarPtr* first = zVarsAdd( "Gone_a", &a );
	ASSERT_EQ( first, zVarsLookup( "Gone_a" ) );
	// A second record under the same name takes the place of the first one in lookups.
	ZVarPtr* second = zVarsAdd( "Gone_a", &b );
	EXPECT_EQ( second, zVarsLookup( "Gone_a" ) ) << "the new record replaces the old one";
	EXPECT_EQ( &b, zVarsLookup( "Gone_a" )->ptr );

	static ZVarPtr own;
	own = ZVarPtr();
	static char ownName[] = "Gone_own";
	own.name = ownName;
	own.ptr = &a;
	// This record is given by the caller, so it is static to outlive the case and is never freed
	// by the registry.
	zVarsAdd( &own );
	EXPECT_EQ( &own, zVarsLookup( "Gone_own" ) );

	// Deleting by prefix removes both names, while the caller's record stays intact and its name
	// is still readable.
	zVarsDel( "Gone_" );
	EXPECT_EQ( nullptr, zVarsLookup( "Gone_a" ) );
	EXPECT_EQ( nullptr, zVarsLookup( "Gone_own" ) );
	EXPECT_STREQ( "Gone_own", own.name ) << "the caller's record is left alone";
}
