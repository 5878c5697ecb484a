// Tests of the observable compilers: the grammar against hand-computed values,
// errors counted per observable, the emitted code and listing of small cases,
// the time derivative against central differences of the value along a
// closed-form trajectory, and the evaluation over a simulated trace (failed
// observables, mixing-step P vectors).
#include "kineticbase.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// A system with one experiment whose observables are compiled against a
// rebuilt parameter table. Concentrations and P are set by hand.
struct ObsFixture : ::testing::Test {
	KineticSystem s;
	KineticExperiment* e = nullptr;
	int nP = 0;

	void SetUp() override { mechanism( "A + B = C" ); }
	void mechanism( const char* text ) {
		s.clear();
		ASSERT_EQ( 1, s.reactionsAddByFullText( text ) );
		e = s.newExperiment();
	}
	// Sets the observables, rebuilds the table and compiles; returns the
	// OC error count of each observable.
	std::vector<int> compile( std::vector<std::string> texts ) {
		e->observableInstructions.clear();
		for ( auto& t : texts )
			e->observableInstructions.add( strdup( t.c_str() ) );
		s.allocParameterInfo( nullptr );
		s.paramInitPQIndex();
		nP = s.getPLength() - s.reagentCount();
		e->compileOC();
		std::vector<int> counts;
		for ( int k = 0; k < e->codeOC->blockCount(); k++ )
			counts.push_back( e->codeOC->blockError.items[k] );
		return counts;
	}
	void setConst( const char* name, double value ) {
		KineticParameterInfo* p = s.paramGetByName( name );
		ASSERT_TRUE( p ) << name;
		p->value = value;
	}
	// The nP registers: rates and constants from the table, then the five
	// conditions VOLT, TEMP, PRES, SCONC, CONC.
	std::vector<double> P( std::vector<double> conditions = { -80.0, 300.0, 1.0, 2.0, 1.5 } ) {
		std::vector<double> p( (size_t)nP, 0.0 );
		for ( int i = 0; i < s.paramInfo.count; i++ ) {
			KineticParameterInfo& r = s.paramInfo.items[i];
			if ( r.pIndex >= 0 && r.pIndex < nP ) p[(size_t)r.pIndex] = r.value;
		}
		for ( int c = 0; c < 5; c++ )
			p[(size_t)( nP - 5 + c )] = conditions[(size_t)c];
		return p;
	}
	std::vector<int> block( KineticVMCodeOC* code, int k ) {
		const int* b = code->code.items + code->code.items[k];
		return std::vector<int>( b + 1, b + 1 + b[0] );
	}
	int C( const char* r ) { return e->codeOC->regC( s.reagentFindByName( r ) ); }
	int D( const char* r ) { return e->codeOC->regD( s.reagentFindByName( r ) ); }
	int regOf( const char* constant ) { return e->codeOC->regP( s.paramGetByName( constant )->pIndex ); }
};

enum { PUSH = KVM_PUSH, ADD = KVM_ADD, SUB = KVM_SUB, MUL = KVM_MUL, DIV = KVM_DIV };
enum { c0 = KineticVM::constZero, c1 = KineticVM::constOne, ln10 = KineticVM::constLn10 };

// The two code words of a double operand.
std::vector<int> words( double v ) {
	int w[2];
	memcpy( w, &v, sizeof( v ) );
	return { w[0], w[1] };
}

// ---------------------------------------------------------------------------
// The grammar against hand-computed values
// ---------------------------------------------------------------------------

TEST_F( ObsFixture, ExpressionsEvaluateToHandComputedValues ) {
	const double A = 2.0, B = 3.0, Cc = 0.5, x = 4.0, y = 0.25;
	const double VOLT = -80.0, TEMP = 300.0, PRES = 1.0, SCONC = 2.0, CONC = 1.5;
	struct Case {
		const char* text;
		double value;
	} cases[] = {
	    { "A+B", A + B },
	    { "A-B+C", ( A - B ) + Cc },       // "+" is sought first: (a - b) + c
	    { "A-B-C", ( A - B ) - Cc },       // left to right
	    { "A-(B-C)", A - ( B - Cc ) },     //
	    { "A/B/C", ( A / B ) / Cc },       // left to right
	    { "A/B*C", ( A / B ) * Cc },       // "*" is sought before "/"
	    { "x*A+y", x * A + y },            // observable constants
	    { "(A+B)*x", ( A + B ) * x },      // parentheses of an operand
	    { "-A", -A },                      // a leading sign
	    { "-A+B", -A + B },                //
	    { "A*(-B)", A * -B },              //
	    { "2*A", 2.0 * A },                // numbers are constants of their own value
	    { "2.5*A+0.5", 2.5 * A + 0.5 },    //
	    { "log(A)", log10( A ) },          // decimal logarithm
	    { "ln(A)", log( A ) },             //
	    { "pow(A)", pow( 10.0, A ) },      // ten to the power
	    { "exp(A)", exp( A ) },            //
	    { "x*ln(A*B)", x * log( A * B ) }, //
	    { "log(pow(A))", A },              //
	    { "exp(A)log(B)", log10( B ) },    // the text before the function is ignored
	    { "VOLT", VOLT },                  // conditions
	    { "TEMP", TEMP },                  //
	    { "PRES", PRES },                  //
	    { "SCONC", SCONC },                //
	    { "CONC", CONC },                  //
	    { "A*TEMP-VOLT", A * TEMP - VOLT },
	    { " A +\tB\r\n", A + B }, // blanks are dropped
	    { ">A+B", A + B },        // a leading ">" is ignored
	    { "[DERIV]A*B", A * B },  // the marker is not part of the expression
	    { "A/(B-B)", 0.0 },       // a zero divisor gives 0.0
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.text );
		ASSERT_EQ( std::vector<int>{ 0 }, compile( { c.text } ) );
		EXPECT_EQ( 0, e->observableError.items[0] );
		if ( s.paramGetByName( "x" ) ) setConst( "x", x );
		if ( s.paramGetByName( "y" ) ) setConst( "y", y );
		std::vector<double> p = P(), conc = { A, B, Cc };
		double out = -99.0;
		e->codeOC->execute_OC( conc.data(), p.data(), &out );
		EXPECT_NEAR( c.value, out, 1e-12 * ( 1.0 + fabs( c.value ) ) );
	}
}

TEST_F( ObsFixture, ErrorsAreCountedPerObservable ) {
	std::string longName( 64, 'q' ), longestName( 63, 'q' );
	struct Case {
		std::string text;
		int errors; // of the value compile
	} cases[] = {
	    { "A+B", 0 },
	    { "A*-B", 1 },             // an empty operand after "*"
	    { "A**B", 1 },             //
	    { "A+", 1 },               // an empty right operand
	    { "(A+B)", 1 },            // a whole text in parentheses is a name
	    { "((A+B))*A", 1 },        // only one pair comes off an operand
	    { "lg(A)+lg(B)", 2 },      // two misspelt functions
	    { "log", 1 },              // a function without argument
	    { "DERIV", 1 },            // a reserved word is not a constant
	    { "VOLT[5]", 1 },          //
	    { "A[5", 1 },              // a bracket without its "]"
	    { "A[5]", 0 },             //
	    { "c1[5]", 1 },            // only reagents have time references
	    { "", 1 },                 // an empty expression
	    { "[DERIV]>A", 1 },        // ">" counts only as the very first character
	    { longestName + "*A", 0 }, // 63 characters: a constant
	    { longName + "*A", 1 },    // 64: matches nothing
	    { "A*" + longName + "+" + longName, 2 },
	};
	std::vector<std::string> texts;
	std::vector<int> expected;
	for ( auto& c : cases ) {
		texts.push_back( c.text );
		expected.push_back( c.errors );
	}
	EXPECT_EQ( expected, compile( texts ) );
	ASSERT_EQ( (int)texts.size(), e->observableError.count );
	for ( size_t k = 0; k < texts.size(); k++ ) {
		EXPECT_EQ( expected[k] != 0, e->observableError.items[k] != 0 ) << texts[k];
	}
	EXPECT_EQ( 0, e->observableInstructionsValid() );
}

TEST_F( ObsFixture, ReagentNamesOfAnyLengthResolve ) {
	std::string longReagent( 80, 'R' );
	mechanism( ( longReagent + " = B" ).c_str() );
	ASSERT_EQ( std::vector<int>{ 0 }, compile( { "2*" + longReagent + "+B" } ) );
	std::vector<double> p = P(), conc = { 3.0, 0.5 };
	double out = 0.0;
	e->codeOC->execute_OC( conc.data(), p.data(), &out );
	EXPECT_DOUBLE_EQ( 6.5, out );
}

TEST_F( ObsFixture, TimeReferencesReadTheSimulatedTrace ) {
	ASSERT_EQ( ( std::vector<int>{ 0, 0, 0, 1 } ), compile( { "A[1]", "B[end]+A[END]", "A[9]", "A[1" } ) );
	e->traceC.init( 3, 0, 0, 0 );
	for ( double t : { 0.0, 1.0, 2.0 } ) {
		double c[3] = { 10.0 + t, 20.0 + t, 0.0 };
		e->traceC.add( t, c );
	}
	std::vector<double> p = P(), conc = { 0.5, 0.25, 0.0 };
	double out[4];
	e->codeOC->execute_OC( conc.data(), p.data(), out );
	EXPECT_DOUBLE_EQ( 11.0, out[0] );
	EXPECT_DOUBLE_EQ( 22.0 + 12.0, out[1] ); // the last point
	EXPECT_DOUBLE_EQ( 12.0, out[2] );        // beyond the end: the last point
	EXPECT_DOUBLE_EQ( 0.0, out[3] );         // failed: not run
	// The failed reference still names A: it pushes C(A).
	EXPECT_EQ( ( std::vector<int>{ PUSH, C( "A" ) } ), block( e->codeOC, 3 ) );
}

// ---------------------------------------------------------------------------
// Emitted code and listings
// ---------------------------------------------------------------------------

TEST_F( ObsFixture, ValueAndDerivativeCodeOfSmallCases ) {
	ASSERT_EQ( ( std::vector<int>{ 0, 0, 0, 0, 0, 0 } ),
	           compile( { "A+B", "-A", "log(A)", "x*A", "VOLT", "A[5]" } ) );
	KineticVMCodeOC* oc = e->codeOC;
	KineticVMCodeOD* od = e->codeOD;
	int A = C( "A" ), B = C( "B" ), dA = D( "A" ), dB = D( "B" ), x = regOf( "x" );
	EXPECT_EQ( ( std::vector<int>{ PUSH, A, PUSH, B, ADD } ), block( oc, 0 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, dA, PUSH, dB, ADD } ), block( od, 0 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, c0, PUSH, A, SUB } ), block( oc, 1 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, A, KVM_LOG10 } ), block( oc, 2 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, c1, PUSH, ln10, PUSH, A, MUL, DIV, PUSH, dA, MUL } ),
	           block( od, 2 ) );
	// OD of a product: a b' + b a', a constant's derivative 0.
	EXPECT_EQ( ( std::vector<int>{ PUSH, x, PUSH, dA, MUL, PUSH, A, PUSH, c0, MUL, ADD } ), block( od, 3 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, nP + 1 } ), block( oc, 4 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, c0 } ), block( od, 4 ) );
	std::vector<int> timeRef = { KVM_TIMEREF_C, s.reagentFindByName( "A" ) };
	for ( int w : words( 5.0 ) )
		timeRef.push_back( w );
	EXPECT_EQ( timeRef, block( oc, 5 ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, c0 } ), block( od, 5 ) );

	// The table: one entry per observable, blocks in order behind it.
	EXPECT_EQ( 6, oc->code.items[0] );
	EXPECT_EQ( 6 + 1 + 5, oc->code.items[1] );
}

TEST_F( ObsFixture, GradientCodeSelectsItsParameterByWRT ) {
	compile( { "x*A", "log(A)" } );
	ASSERT_EQ( 1, e->compileOG() ); // log is not part of the gradient grammar
	KineticVMCodeOG* og = e->codeOG;
	int p = s.paramGetByName( "x" )->pIndex, A = C( "A" ), gA = og->regG( 0, s.reagentFindByName( "A" ) );
	EXPECT_EQ( ( std::vector<int>{ PUSH, regOf( "x" ), PUSH, gA, MUL, PUSH, A, KVM_WRT, p, MUL, ADD } ),
	           block( og, 0 ) );
	setConst( "x", 4.0 );
	std::vector<double> P0 = P(), conc = { 2.0, 3.0, 0.5 }, G = { 0.125, 0.0, 0.0 };
	double out = 0.0;
	og->execute_OG( 0, p, conc.data(), P0.data(), G.data(), &out ); // d(x A)/dx = x G_A + A
	EXPECT_DOUBLE_EQ( 4.0 * 0.125 + 2.0, out );
	og->execute_OG( 0, p + 1, conc.data(), P0.data(), G.data(), &out );
	EXPECT_DOUBLE_EQ( 4.0 * 0.125, out );
	og->execute_OG( 1, p, conc.data(), P0.data(), G.data(), &out ); // failed: 0.0, not run
	EXPECT_DOUBLE_EQ( 0.0, out );
}

TEST_F( ObsFixture, ListingsNameTheirFilesAndWriteEveryBlock ) {
	compile( { "A+B", "A*-B" } );
	e->codeOC->disassemble();
	e->codeOD->disassemble( "ignored" );
	EXPECT_EQ( "O[i=0] = (len=5) C[0('A')] C[1('B')] + \n"
	           "O[i=1] = (len=6) C[0('A')] * C[1('B')] - \n",
	           testReadFile( "aode_disassemble_oc.txt" ) );
	std::string od = testReadFile( "aode_disassemble_od.txt" );
	EXPECT_EQ( 0u, od.find( "O[i=0] = (len=5) D[0('A')] D[1('B')] + \n" ) ) << od;

	s.dump(); // the value code of each experiment under "exp<index>"
	EXPECT_EQ( testReadFile( "aode_disassemble_oc.txt" ), testReadFile( "aode_disassemble_exp0.txt" ) );
}

// ---------------------------------------------------------------------------
// Derivatives along a trajectory
// ---------------------------------------------------------------------------

// A = B with kf = 2, kr = 0.5 from A = 1, B = 0.2: A relaxes to its
// equilibrium exponentially; dA/dt = -kf A + kr B and B = total - A.
struct Relaxation {
	double kf = 2.0, kr = 0.5, A0 = 1.0, total = 1.2;
	double A( double t ) const {
		double eq = total * kr / ( kf + kr );
		return eq + ( A0 - eq ) * exp( -( kf + kr ) * t );
	}
	double B( double t ) const { return total - A( t ); }
	double dA( double t ) const { return -kf * A( t ) + kr * B( t ); }
};

TEST_F( ObsFixture, DerivativeCodeMatchesCentralDifferencesOfTheValue ) {
	mechanism( "A = B" );
	std::vector<std::string> texts = {
	    "x*A*B+y",         "A/B",       "log(A)*ln(B)", "pow(A)-exp(B)/A",
	    "A*(B-x)/(A+B*y)", "-A/x+TEMP", "A[end]*B",     "[DERIV]ln(A/B)*pow(B)",
	};
	std::vector<int> clean( texts.size(), 0 );
	ASSERT_EQ( clean, compile( texts ) );
	setConst( "x", 1.5 );
	setConst( "y", 0.75 );
	std::vector<double> p = P();

	Relaxation r;
	e->traceC.init( 2, 0, 0, 0 );
	for ( int j = 0; j <= 20; j++ ) {
		double t = 0.1 * j, c[2] = { r.A( t ), r.B( t ) }, d[2] = { r.dA( t ), -r.dA( t ) };
		e->traceC.add( t, c, d );
	}
	e->computeOC( p.data() );
	ASSERT_EQ( (int)texts.size(), e->traceOC.rows );
	ASSERT_EQ( 21, e->traceOC.cols );

	const double h = 1e-5;
	std::vector<double> plus( texts.size() ), minus( texts.size() );
	for ( int j = 0; j <= 20; j++ ) {
		double t = e->traceOC.time[j];
		EXPECT_EQ( e->traceC.time[j], t );
		double cp[2] = { r.A( t + h ), r.B( t + h ) }, cm[2] = { r.A( t - h ), r.B( t - h ) };
		e->codeOC->execute_OC( cp, p.data(), plus.data() );
		e->codeOC->execute_OC( cm, p.data(), minus.data() );
		for ( size_t k = 0; k < texts.size(); k++ ) {
			double fd = ( plus[k] - minus[k] ) / ( 2 * h );
			double od = e->traceOC.getDerivColPtr( j )[k];
			EXPECT_NEAR( fd, od, 1e-6 * ( 1.0 + fabs( fd ) ) ) << texts[k] << " at t=" << t;
		}
	}
}

// ---------------------------------------------------------------------------
// Evaluation over the simulated trace
// ---------------------------------------------------------------------------

TEST_F( ObsFixture, FailedObservablesReadZeroValueAndDerivative ) {
	// "A*-B" would break the stack if it ran; "c9[1]" fails only as a value.
	compile( { "A*B", "A*-B", "c9[1]", "A+C" } );
	EXPECT_NE( 0, e->observableError.items[1] );
	EXPECT_NE( 0, e->observableError.items[2] );
	EXPECT_EQ( 0, e->codeOD->blockError.items[2] ); // the derivative compiled, yet is not run
	e->traceC.init( 3, 0, 0, 0 );
	double c[3] = { 2.0, 3.0, 5.0 }, d[3] = { 1.0, -1.0, 0.5 };
	e->traceC.add( 0.0, c, d );
	e->traceC.add( 1.0, c, d );
	std::vector<double> p = P();
	e->computeOC( p.data() );
	ASSERT_EQ( 4, e->traceOC.rows );
	ASSERT_EQ( 2, e->traceOC.cols );
	for ( int j = 0; j < 2; j++ ) {
		double* v = e->traceOC.getColPtr( j );
		double* dv = e->traceOC.getDerivColPtr( j );
		EXPECT_EQ( ( std::vector<double>{ 6.0, 0.0, 0.0, 7.0 } ), std::vector<double>( v, v + 4 ) );
		EXPECT_EQ( ( std::vector<double>{ 2.0 * -1.0 + 3.0 * 1.0, 0.0, 0.0, 1.5 } ),
		           std::vector<double>( dv, dv + 4 ) );
	}
}

TEST_F( ObsFixture, NothingIsComputedForEquilibriumOrObservableFreeExperiments ) {
	compile( {} );
	std::vector<double> p = P();
	double c[3] = { 1.0, 1.0, 1.0 };
	e->traceC.init( 3, 0, 0, 0 );
	e->traceC.add( 0.0, c );
	e->traceOC.zeroInit( 2 );
	e->computeOC( p.data() );
	EXPECT_EQ( 2, e->traceOC.rows ); // untouched

	compile( { "A" } );
	e->equilibriumExperiment = 1;
	e->compileOC(); // four table entries; the three extra ones hold no block
	EXPECT_EQ( 4, e->codeOC->blockCount() );
	EXPECT_EQ( 0, e->codeOC->code.items[3] );
	e->computeOC( p.data() );
	EXPECT_EQ( 2, e->traceOC.rows );
}

TEST_F( ObsFixture, EveryMixingStepUsesItsOwnPVector ) {
	compile( { "VOLT+A" } );
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->newMixstep( nullptr, 1.0, 1.0 );
	std::vector<double> p0 = P( { 10.0, 1, 1, 1, 1 } ), p1 = P( { 20.0, 1, 1, 1, 1 } ),
	                    p2 = P( { 30.0, 1, 1, 1, 1 } );
	int stride = nP + 3;
	std::vector<double> vectors( (size_t)stride * 3, 0.0 );
	std::copy( p0.begin(), p0.end(), vectors.begin() );
	std::copy( p1.begin(), p1.end(), vectors.begin() + stride );
	std::copy( p2.begin(), p2.end(), vectors.begin() + 2 * stride );

	e->traceC.init( 3, 0, 0, 0 );
	std::vector<double> times = { 0.0, 0.5, 1.0, 1.0 + 1e-10, 1.5, 2.0, 2.5, 3.0 };
	for ( double t : times ) {
		double c[3] = { 0.5, 0.0, 0.0 };
		e->traceC.add( t, c );
	}
	e->computeOCMixsteps( vectors.data(), stride );
	// A point exactly at a step's end belongs to that step.
	std::vector<double> expect = { 10.5, 10.5, 10.5, 20.5, 20.5, 20.5, 30.5, 30.5 };
	std::vector<double> got;
	for ( int j = 0; j < e->traceOC.cols; j++ )
		got.push_back( e->traceOC.getColPtr( j )[0] );
	EXPECT_EQ( expect, got );

	// One step per point: a jump over a whole step reaches it one point late.
	e->traceC.init( 3, 0, 0, 0 );
	for ( double t : { 0.0, 2.5, 2.6 } ) {
		double c[3] = { 0.5, 0.0, 0.0 };
		e->traceC.add( t, c );
	}
	e->computeOCMixsteps( vectors.data(), stride );
	EXPECT_DOUBLE_EQ( 20.5, e->traceOC.getColPtr( 1 )[0] );
	EXPECT_DOUBLE_EQ( 30.5, e->traceOC.getColPtr( 2 )[0] );
}

TEST_F( ObsFixture, SplitterDropsOnlyAPairThatEnclosesTheWholeOperand ) {
	struct Case {
		const char* text;
		int pos;
		const char* left;
		const char* right;
	} cases[] = {
	    { "(A+B)*x", 5, "A+B", "x" }, { "(A)+(B)*(C)", 3, "A", "(B)*(C)" },
	    { "log(A)", 2, "lo", "A" },   { "-A", 0, "", "A" },
	    { "A*", 1, "A", "" },
	};
	for ( auto& c : cases ) {
		std::string left, right;
		KineticVMCodeOC::splitter( c.text, c.pos, left, right );
		EXPECT_EQ( c.left, left ) << c.text;
		EXPECT_EQ( c.right, right ) << c.text;
	}
	EXPECT_EQ( 7, KineticVMCodeOC::parenAwareSearcher( "A-(B-C)-D", '-' ) );
	EXPECT_EQ( -1, KineticVMCodeOC::parenAwareSearcher( "(A+B)", '+' ) );
	EXPECT_EQ( 6, KineticVMCodeOC::parenAwareSearcherStr( "exp(A)log(B)", "log" ) );
	EXPECT_EQ( -1, KineticVMCodeOC::parenAwareSearcherStr( "logA+log_2", "log" ) );
	EXPECT_EQ( -1, KineticVMCodeOC::parenAwareSearcherStr( "x*(log(A))", "log" ) );
}

} // namespace
