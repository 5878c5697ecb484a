// Tests of the register machine: register file and names, the expression
// evaluator with every opcode, its invariants, the listings, the emit
// operations, time references, and the system's compiled-code queries.
#include "kineticbase.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// What a listing function writes to a scratch file.
template <class F> std::string listing( F write ) {
	// Reads back what write leaves in an anonymous temporary file; the stream must still be open
	// and positioned at its end when write returns.
	FILE* f = tmpfile();
	write( f );
	// The file starts empty, so the position after writing is the byte count; fread may still
	// return fewer bytes, hence the resize below.
	long size = ftell( f );
	rewind( f );
	std::string s( (size_t)size, '\0' );
	size_t got = fread( &s[0], 1, s.size(), f );
	fclose( f );
	s.resize( got );
	return s;
}

// Builds a parameter record of the given type whose experiment, reagent, reaction, obsConst and
// qIndex fields are all -1; snprintf cuts a name longer than the name field.
KineticParameterInfo namedRecord( int type, const char* name, int pIndex ) {
	KineticParameterInfo p = {};
	p.type = type;
	p.experiment = p.reagent = p.reaction = p.obsConst = p.qIndex = -1;
	p.pIndex = pIndex;
	snprintf( p.name, sizeof( p.name ), "%s", name );
	return p;
}

// Mechanism A = B (reagents A, B; 2 reactions), one experiment, machines with
// nP = 7: P registers 6..12, C 13..14, D 15..16, G 17..30, WRT 31.
struct MachineFixture : ::testing::Test {
	KineticSystem s;
	enum { nP = 7 };
	void SetUp() override {
		// Returns 1 on success; ASSERT in SetUp stops the test if the mechanism is rejected.
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
		s.newExperiment();
	}
};

// Builds expression blocks into a code object: one table slot per block.
struct Assembler {
	KineticVMCode& c;
	// Index of the block being built; begin increments it first, so blocks fill table slots 0, 1,
	// 2, ... in call order.
	int slot = -1;
	// Sizes the table before any emitStart, since each emitStart records its block's start in
	// table slot slot.
	explicit Assembler( KineticVMCode& code, int blocks ) : c( code ) { c.code.setCount( blocks ); }
	Assembler& begin() {
		c.emitStart( ++slot );
		return *this;
	}
	// emitStop closes the current block and stores its length in the block's first word.
	Assembler& end() {
		c.emitStop( slot );
		return *this;
	}
	Assembler& op( int code ) {
		c.emit( code );
		return *this;
	}
	// PUSH and WRT each carry one operand word: a register index or the WRT selector.
	Assembler& push( int reg ) { return op( KVM_PUSH ).op( reg ); }
	Assembler& wrt( int k ) { return op( KVM_WRT ).op( k ); }
	// A time reference takes four words: opcode, row, then the time as a double spread over two
	// words, as EmitBuildsTableAndLengthWords shows.
	Assembler& timeRef( int code, int row, double t ) {
		op( code ).op( row );
		c.emit( t );
		return *this;
	}
};

// ---------------------------------------------------------------------------
// Register file
// ---------------------------------------------------------------------------

TEST_F( MachineFixture, RegisterFileHoldsConstantsAndLayout ) {
	KineticVM vm( &s, nP );
	// nP + n(nP + 2) + 7 with n = 2 reagents: 7 P, 2 C, 2 D and 14 G registers, plus 6 constants
	// and WRT, so 32.
	EXPECT_EQ( nP + ( nP + 2 ) * 2 + 7, vm.registers.count );
	const double constants[] = { 0.0, 1.0, -1.0, 2.0, -2.0, log( 10.0 ) };
	for ( int k = 0; k < 6; k++ )
		EXPECT_DOUBLE_EQ( constants[k], vm.registers.items[k] ) << k;
	for ( int k = 6; k < vm.registers.count; k++ )
		EXPECT_EQ( 0.0, vm.registers.items[k] ) << k;
	// Blocks follow one another: P from 6, C from 6 + nP = 13, D from 13 + n = 15, G from 15 + n =
	// 17.
	EXPECT_EQ( 6, vm.regP( 0 ) );
	EXPECT_EQ( 13, vm.regC( 0 ) );
	EXPECT_EQ( 15, vm.regD( 0 ) );
	EXPECT_EQ( 17, vm.regG( 0, 0 ) );
	// The first argument of regG steps by n = 2 and the second by one, so regG(1, 0) = 19, the
	// register RegisterNames calls G[0,1].
	EXPECT_EQ( 19, vm.regG( 1, 0 ) );
	EXPECT_EQ( 31, vm.regWRT() );
	EXPECT_EQ( vm.registers.count - 1, vm.regWRT() );
	// No experiment is attached until a caller sets one; time references need it.
	EXPECT_EQ( nullptr, vm.experiment );
}

TEST_F( MachineFixture, LoadsFillTheirBlocksOnly ) {
	KineticVM vm( &s, nP );
	double p[nP] = { 1, 2, 3, 4, 5, 6, 7 }, c[2] = { 8, 9 }, d[2] = { 10, 11 }, g[2] = { 12, 13 };
	vm.regLoadP( p );
	vm.regLoadC( c );
	vm.regLoadD( d );
	// Fills regG(3, 0) and regG(3, 1) only; the neighbours checked below stay 0.
	vm.regLoadG( 3, g );
	for ( int k = 0; k < nP; k++ )
		EXPECT_EQ( p[k], vm.registers.items[6 + k] );
	EXPECT_EQ( 8, vm.registers.items[13] );
	EXPECT_EQ( 9, vm.registers.items[14] );
	EXPECT_EQ( 10, vm.registers.items[15] );
	EXPECT_EQ( 11, vm.registers.items[16] );
	EXPECT_EQ( 12, vm.registers.items[vm.regG( 3, 0 )] );
	EXPECT_EQ( 13, vm.registers.items[vm.regG( 3, 1 )] );
	EXPECT_EQ( 0.0, vm.registers.items[vm.regG( 2, 1 )] );
	EXPECT_EQ( 0.0, vm.registers.items[vm.regG( 4, 0 )] );
	EXPECT_EQ( 0.0, vm.registers.items[vm.regWRT()] );
}

TEST_F( MachineFixture, RegisterNames ) {
	KineticVM vm( &s, nP );
	struct {
		int index;
		const char* name;
	} cases[] = {
	    { 0, "constZero" },
	    { 1, "constOne" },
	    { 2, "constMinusOne" },
	    { 3, "constTwo" },
	    { 4, "constMinusTwo" },
	    { 5, "constLn10" },
	    { 6, "p[0]" },
	    { 12, "p[6]" },
	    { 13, "C[0('A')]" },
	    { 14, "C[1('B')]" },
	    { 15, "D[0('A')]" },
	    { 16, "D[1('B')]" },
	    { 17, "G[0,0(d[A]/d_p0)]" },
	    { 18, "G[1,0(d[B]/d_p0)]" },
	    { 19, "G[0,1(d[A]/d_p1)]" },
	    { 30, "G[1,6(d[B]/d_p6)]" },
	    { 31, "WRT" },
	};
	for ( auto& c : cases )
		EXPECT_STREQ( c.name, vm.regName( c.index ) ) << c.index;
}

TEST_F( MachineFixture, RegLookupFindsReagentsThenObservableConstants ) {
	// A reaction-rate record: looking its name up is fatal, because regLookupC asserts that a
	// matched record is an observable constant.
	s.paramInfo.add( namedRecord( PI_REACTION_RATE, "k+1", 0 ) );
	s.paramInfo.add( namedRecord( PI_OBS_CONST, "x", 2 ) );
	KineticVM vm( &s, nP );
	EXPECT_EQ( 13, vm.regLookupC( "A" ) );
	EXPECT_EQ( 14, vm.regLookupC( "B" ) );
	// x resolves through its pIndex to P register 6 + 2 = 8.
	EXPECT_EQ( 8, vm.regLookupC( "x" ) );
	// An unknown name yields 0, the constZero register.
	EXPECT_EQ( 0, vm.regLookupC( "nothing" ) );
	EXPECT_DEATH( vm.regLookupC( "k+1" ), "paramInfo->type == PI_OBS_CONST" );
}

// ---------------------------------------------------------------------------
// Expression evaluation
// ---------------------------------------------------------------------------

TEST( KineticVMOpcodes, TableMatchesTheOpcodeList ) {
	// Each table entry sits at the index of its own code; words counts the opcode plus its
	// operands.
	for ( int code = 1; code <= KVM_OPCODE_LAST; code++ ) {
		EXPECT_EQ( code, kineticVMOpcodes[code].code );
		// PUSH and WRT take one operand; time references take a row and a two-word time, 1 + 1 + 2
		// = 4.
		int words = code == KVM_WRT || code == KVM_PUSH              ? 2
		            : code >= KVM_TIMEREF_C && code <= KVM_TIMEREF_G ? 4
		                                                             : 1;
		EXPECT_EQ( words, kineticVMOpcodes[code].words ) << code;
	}
}

TEST_F( MachineFixture, ExpressionBlocksEvaluateEveryOpcode ) {
	KineticVMCode vm( &s, nP );
	const int A = vm.regC( 0 ), B = vm.regC( 1 );
	struct Case {
		const char* what;
		std::vector<int> words; // instructions; 'A' and 'B' stand for their C registers
		double expect;
	} cases[] = {
	    { "A + B", { KVM_PUSH, 'A', KVM_PUSH, 'B', KVM_ADD }, 2.0 + 5.0 },
	    { "A - B", { KVM_PUSH, 'A', KVM_PUSH, 'B', KVM_SUB }, 2.0 - 5.0 },
	    { "leading minus: 0 - A", { KVM_PUSH, KineticVM::constZero, KVM_PUSH, 'A', KVM_SUB }, -2.0 },
	    { "A * B", { KVM_PUSH, 'A', KVM_PUSH, 'B', KVM_MUL }, 10.0 },
	    { "A / B", { KVM_PUSH, 'A', KVM_PUSH, 'B', KVM_DIV }, 0.4 },
	    { "division by zero gives 0", { KVM_PUSH, 'A', KVM_PUSH, KineticVM::constZero, KVM_DIV }, 0.0 },
	    { "a - b - c is (a - b) - c", { KVM_PUSH, 'B', KVM_PUSH, 'A', KVM_SUB, KVM_PUSH, 1, KVM_SUB }, 2.0 },
	    { "ln 2", { KVM_PUSH, KineticVM::constTwo, KVM_LN }, log( 2.0 ) },
	    { "log10 B", { KVM_PUSH, 'B', KVM_LOG10 }, log10( 5.0 ) },
	    { "exp 2", { KVM_PUSH, KineticVM::constTwo, KVM_EXP }, exp( 2.0 ) },
	    { "10 ^ 2", { KVM_PUSH, KineticVM::constTwo, KVM_POW10 }, 100.0 },
	    { "WRT 2.9 selects 2", { KVM_WRT, 2 }, 1.0 },
	    { "WRT 2.9 is not 3", { KVM_WRT, 3 }, 0.0 },
	    { "empty block", {}, 0.0 },
	    { "P register", { KVM_PUSH, 6 + 2 }, 0.25 },
	};
	// 15 cases, one block and one output value each.
	const int count = (int)( sizeof( cases ) / sizeof( cases[0] ) );
	Assembler as( vm, count );
	for ( auto& c : cases ) {
		as.begin();
		for ( int w : c.words )
			as.op( w == 'A' ? A : w == 'B' ? B : w );
		as.end();
	}
	// A = 2 and B = 5; p[2] = 0.25 lands in register 6 + 2, which the last case reads.
	double c[2] = { 2.0, 5.0 }, p[nP] = { 0, 0, 0.25, 0, 0, 0, 0 };
	vm.regLoadC( c );
	vm.regLoadP( p );
	// WRT k yields 1 only when the WRT register truncates to k: 2.9 selects 2, not 3.
	vm.registers.items[vm.regWRT()] = 2.9;
	// Prefilled with -99 so a block that wrote nothing would show.
	std::vector<double> out( count, -99.0 );
	// Evaluates table entries 0 to count - 1, writing one value per block; an empty block gives 0.
	vm.executeExpressionBlock( vm.code.items, 0, count, out.data() );
	for ( int k = 0; k < count; k++ )
		EXPECT_DOUBLE_EQ( cases[k].expect, out[k] ) << cases[k].what;
}

TEST_F( MachineFixture, LogarithmsPassIeeeResultsOn ) {
	KineticVMCode vm( &s, nP );
	Assembler as( vm, 3 );
	// ln 0 comes out as negative infinity and log10 of -1 as NaN, both passed on, while the
	// division-by-zero rule turns 0 / 0 into 0 rather than NaN.
	as.begin().push( KineticVM::constZero ).op( KVM_LN ).end();
	as.begin().push( KineticVM::constMinusOne ).op( KVM_LOG10 ).end();
	as.begin().push( KineticVM::constZero ).push( KineticVM::constZero ).op( KVM_DIV ).end();
	double out[3];
	vm.executeExpressionBlock( vm.code.items, 0, 3, out );
	EXPECT_TRUE( isinf( out[0] ) && out[0] < 0 );
	EXPECT_TRUE( isnan( out[1] ) );
	EXPECT_EQ( 0.0, out[2] ); // 0 / 0 is a division by zero too
}

TEST_F( MachineFixture, TimeReferencesReadTheExperimentTraces ) {
	KineticExperiment* e = s.experiments.items[0];
	e->traceC.init( 2, 4, 0, 0 );
	double first[2] = { 1.0, 0.0 }, second[2] = { 0.5, 0.5 };
	// traceC holds two points: (1, 0) at t = 0 and (0.5, 0.5) at t = 10.
	e->traceC.add( 0.0, first );
	e->traceC.add( 10.0, second );
	KineticTrace* g = new KineticTrace( 2, 4 );
	double g0[2] = { 3.0, 4.0 }, g1[2] = { 5.0, 6.0 };
	g->add( 0.0, g0 );
	g->add( 10.0, g1 );
	e->traceG.add( new KineticTrace( 2, 4 ) ); // trace 0 stays empty
	e->traceG.add( g );

	KineticVMCode vm( &s, nP );
	// Time references read this experiment's traces; without one the evaluator dies, as
	// BrokenStackCodeIsFatal shows.
	vm.experiment = e;
	Assembler as( vm, 6 );
	as.begin().timeRef( KVM_TIMEREF_C, 0, 5.0 ).end();  // between the points
	as.begin().timeRef( KVM_TIMEREF_C, 1, 5.0 ).end();  //
	as.begin().timeRef( KVM_TIMEREF_C, 0, 20.0 ).end(); // beyond the end: the last point
	as.begin().timeRef( KVM_TIMEREF_C, 1, -1.0 ).end(); // "end"
	as.begin().timeRef( KVM_TIMEREF_G, 1, 5.0 ).end();  // trace WRT = 1
	as.begin().timeRef( KVM_TIMEREF_G, 0, -1.0 ).end(); //
	// TIMEREF_G picks the G trace by the truncated WRT register: 1.7 selects trace 1, g.
	vm.registers.items[vm.regWRT()] = 1.7;
	double out[6];
	vm.executeExpressionBlock( vm.code.items, 0, 6, out );
	// Linear interpolation at t = 5: row 0 is (1 + 0.5) / 2 = 0.75 and row 1 is (0 + 0.5) / 2 =
	// 0.25; t = 20 and the end marker -1 both give the last point, 0.5.
	EXPECT_DOUBLE_EQ( 0.75, out[0] );
	EXPECT_DOUBLE_EQ( 0.25, out[1] );
	EXPECT_DOUBLE_EQ( 0.5, out[2] );
	EXPECT_DOUBLE_EQ( 0.5, out[3] );
	// Trace g at t = 5, row 1: (4 + 6) / 2 = 5; its last point in row 0 is 5 as well.
	EXPECT_DOUBLE_EQ( 5.0, out[4] );
	EXPECT_DOUBLE_EQ( 5.0, out[5] );

	e->traceC.clear(); // nothing simulated: every reference reads time 0 of an empty trace
	vm.executeExpressionBlock( vm.code.items, 0, 1, out );
	EXPECT_EQ( 0.0, out[0] );
}

TEST_F( MachineFixture, BrokenStackCodeIsFatal ) {
	struct {
		const char* what;
		std::vector<int> words;
		const char* message;
	} cases[] = {
	    { "opcode beyond the list", { 14 }, "Invalid opcode" },
	    { "opcode 0", { 0 }, "Invalid opcode" },
	    { "reserved opcode", { KVM_RESERVED, 0, 0, 0 }, "Invalid opcode" },
	    { "pop from an empty stack", { KVM_ADD }, "top >= 0" },
	    { "two values left", { KVM_PUSH, 1, KVM_PUSH, 1 }, "stack.top == 0" },
	    { "operand past the block", { KVM_PUSH }, "words <= end" },
	    { "time reference without experiment", { KVM_TIMEREF_C, 0, 0, 0 }, "experiment" },
	};
	// A fresh code object per case, each with one block holding the broken words between emitStart
	// and emitStop.
	for ( auto& c : cases ) {
		KineticVMCode vm( &s, nP );
		Assembler as( vm, 1 );
		as.begin();
		for ( int w : c.words )
			as.op( w );
		as.end();
		double out;
		// The message is matched as a regular expression against what the dying child writes to
		// stderr.
		EXPECT_DEATH( vm.executeExpressionBlock( vm.code.items, 0, 1, &out ), c.message ) << c.what;
	}
}

// ---------------------------------------------------------------------------
// MAC blocks and listings
// ---------------------------------------------------------------------------

TEST_F( MachineFixture, MacBlocksSumFourFactorTerms ) {
	KineticVMCode vm( &s, nP );
	// Two table slots; MAC blocks share the table and length-word layout of expression blocks.
	vm.code.setCount( 2 );
	// Each term is four register indices multiplied together, and the block sums its terms.
	vm.emitStart( 0 ); // 2 * A * B * (-1) + 1 * 1 * 1 * B
	for ( int w : { 3, 13, 14, 2, 1, 1, 1, 14 } )
		vm.emit( w );
	vm.emitStop( 0 );
	vm.emitStart( 1 ); // empty
	vm.emitStop( 1 );
	double c[2] = { 3.0, 0.5 }, out[2];
	vm.regLoadC( c );
	// With A = 3 and B = 0.5: 2 * 3 * 0.5 * (-1) + 1 * 1 * 1 * 0.5 = -2.5; the empty block gives
	// 0.
	vm.executeMacBlock( vm.code.items, 0, 2, out );
	EXPECT_DOUBLE_EQ( -3.0 + 0.5, out[0] );
	EXPECT_EQ( 0.0, out[1] );
	EXPECT_EQ( "constTwo*C[0('A')]*C[1('B')]*constMinusOne + constOne*constOne*constOne*C[1('B')] + \n",
	           listing( [&]( FILE* f ) { vm.disassembleMacDump( f, vm.code.items + vm.code.items[0] ); } ) );
	EXPECT_EQ( "0\n",
	           listing( [&]( FILE* f ) { vm.disassembleMacDump( f, vm.code.items + vm.code.items[1] ); } ) );
}

TEST_F( MachineFixture, ExpressionListingWritesEveryInstruction ) {
	KineticVMCode vm( &s, nP );
	Assembler as( vm, 2 );
	// The length counts every word: 2 + 2 + 1 + 2 + 1 + 4 for the time reference + five one-word
	// ops + 1 for SUB + 1 for 99 = 19.
	as.begin().push( 13 ).push( 14 ).op( KVM_ADD ).wrt( 3 ).op( KVM_DIV );
	as.timeRef( KVM_TIMEREF_C, 0, 2.0 )
	    .op( KVM_MUL )
	    .op( KVM_LN )
	    .op( KVM_LOG10 )
	    .op( KVM_EXP )
	    .op( KVM_POW10 );
	// 99 is no opcode; the listing names it and carries on.
	as.op( KVM_SUB ).op( 99 ).end();
	as.begin().end();
	EXPECT_EQ(
	    "(len=19) C[0('A')] C[1('B')] + (WRT 3) / Unknown opcode 7\n* ln log exp pow - Unknown opcode 99\n\n",
	    listing( [&]( FILE* f ) { vm.disassembleExpressionDump( f, vm.code.items + vm.code.items[0] ); } ) );
	EXPECT_EQ( "(len=0) \n", listing( [&]( FILE* f ) {
		           vm.disassembleExpressionDump( f, vm.code.items + vm.code.items[1] );
	           } ) );
}

// ---------------------------------------------------------------------------
// Emit operations and time references
// ---------------------------------------------------------------------------

TEST_F( MachineFixture, EmitBuildsTableAndLengthWords ) {
	KineticVMCode vm( &s, nP );
	// A fresh code object reports not compiled; after blocks are emitted it reports compiled.
	EXPECT_FALSE( vm.isCompiled() );
	vm.code.setCount( 2 );
	// Block 0 starts right after the 2-word table, and emitStart records that offset in table slot
	// 0.
	EXPECT_EQ( 2, vm.emitStart( 0 ) );
	vm.emit( 6 );
	// The double takes two words, so the block holds 1 + 2 = 3 words after its length word.
	vm.emit( -0.1 );
	EXPECT_EQ( 3, vm.emitStop( 0 ) );
	// Block 1 starts at 2 + 1 length word + 3 = 6.
	EXPECT_EQ( 6, vm.emitStart( 1 ) );
	EXPECT_EQ( 0, vm.emitStop( 1 ) );
	EXPECT_TRUE( vm.isCompiled() );
	EXPECT_EQ( 2, vm.code.items[0] );
	EXPECT_EQ( 6, vm.code.items[1] );
	EXPECT_EQ( 3, vm.code.items[2] );
	double back;
	// The double follows the length word at 2 and the 6 at 3, so it begins at index 4; memcpy
	// reads it without a pointer cast.
	memcpy( &back, vm.code.items + 4, sizeof( back ) );
	EXPECT_EQ( -0.1, back );
}

TEST_F( MachineFixture, TimeReferenceSplitsNameAndTime ) {
	s.paramInfo.add( namedRecord( PI_OBS_CONST, "x", 4 ) );
	KineticVMCode vm( &s, nP );
	struct {
		const char* text;
		int result, reagent, param;
		double time;
		int error;
	} cases[] = {
	    { "A", 0, 0, -1, 0.0, 0 },       { "A[5]", 1, 0, -1, 5.0, 0 },    { "B[2.5e1]", 1, 1, -1, 25.0, 0 },
	    { "A[END]", 1, 0, -1, -1.0, 0 }, { "A[end]", 1, 0, -1, -1.0, 0 }, { "A[Endless]", 1, 0, -1, -1.0, 0 },
	    { "A[5", 0, 0, -1, 0.0, 1 },     { "A[]", 1, 0, -1, 0.0, 0 },     { "A[soon]", 1, 0, -1, 0.0, 0 },
	    { "x", 0, -1, 4, 0.0, 0 },       { "x[3]", 1, -1, 4, 3.0, 0 },    { "Q[3]", 1, -1, -1, 3.0, 0 },
	};
	// Results: 1 with a bracket, 0 without one or when it is unclosed (error 1); a time starting
	// with end in any case gives -1, an empty or unparsable one 0; reagent or param stays -1 when
	// the name is not of that kind.
	for ( auto& c : cases ) {
		// Outputs start at -7 so each case shows that hasTimeRef writes every output.
		int reagent = -7, param = -7, error = -7;
		double time = -7.0;
		EXPECT_EQ( c.result, vm.hasTimeRef( c.text, reagent, param, time, error ) ) << c.text;
		EXPECT_EQ( c.reagent, reagent ) << c.text;
		EXPECT_EQ( c.param, param ) << c.text;
		EXPECT_EQ( c.time, time ) << c.text;
		EXPECT_EQ( c.error, error ) << c.text;
	}
}

// ---------------------------------------------------------------------------
// Sensitivity code shell and system queries
// ---------------------------------------------------------------------------

TEST_F( MachineFixture, SensitivityCodeStaysEmpty ) {
	KineticVMCodeH h( &s, nP );
	// compile leaves this code object uncompiled, with all three tables at 0.
	h.compile();
	EXPECT_FALSE( h.isCompiled() );
	EXPECT_EQ( 0, h.hTable );
	EXPECT_EQ( 0, h.dHdGTable );
	EXPECT_EQ( 0, h.dHdtTable );
	// Stale text is put where the listing goes, to show that disassemble truncates the file.
	ASSERT_TRUE( testWriteFile( "aode_disassemble_h.txt", "stale" ) );
	h.disassemble( nullptr ); // replaces the file, writing nothing
	EXPECT_EQ( "", testReadFile( "aode_disassemble_h.txt" ) );
	double c[2] = {}, g[2] = {}, out[2];
	// Executing uncompiled code trips the isCompiled assertion.
	EXPECT_DEATH( h.execute_H( 0, c, g, out ), "isCompiled" );
}

TEST_F( MachineFixture, SystemReleasesItsCompiledCode ) {
	s.vmd = new KineticVMCodeD( &s, nP, 1 );
	s.vmh = new KineticVMCodeH( &s, nP );
	// clear deletes both code objects and resets the pointers to null.
	s.clear();
	EXPECT_EQ( nullptr, s.vmd );
	EXPECT_EQ( nullptr, s.vmh );
	// The mechanism is added again before a new D machine is built on the system.
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	s.vmd = new KineticVMCodeD( &s, nP, 1 ); // the destructor releases it
}

TEST( KineticSystemBalance, SignOfAReagentInAReaction ) {
	KineticSystem s;
	// Two reversible steps give reactions 0 to 3, each reverse right after its forward.
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C + D\nE + S = E + P" ) );
	int A = s.reagentFindByName( "A" ), C = s.reagentFindByName( "C" ), E = s.reagentFindByName( "E" );
	int P = s.reagentFindByName( "P" );
	// getBalance is -1 for a reactant, +1 for a product and 0 for a reagent absent from the
	// reaction.
	EXPECT_EQ( -1, s.getBalance( 0, A ) );
	EXPECT_EQ( 1, s.getBalance( 0, C ) );
	EXPECT_EQ( 1, s.getBalance( 1, A ) ); // the reverse
	EXPECT_EQ( 0, s.getBalance( 0, E ) );
	EXPECT_EQ( -1, s.getBalance( 2, E ) ); // both sides: a reactant
	EXPECT_EQ( 1, s.getBalance( 2, P ) );
	EXPECT_EQ( 0, s.getBalance( 0, -1 ) ); // no reagent: not the missing second species
}

TEST( KineticSystemBalance, SortComparatorIsByteWise ) {
	const char* texts[] = { "b", "ab", "B", "a", "a" };
	// qsort_cmp orders the strings by byte value: uppercase B before lowercase letters, a prefix
	// before its extension, equal strings side by side.
	qsort( texts, 5, sizeof( texts[0] ), KineticSystem::qsort_cmp );
	const char* sorted[] = { "B", "a", "a", "ab", "b" };
	for ( int k = 0; k < 5; k++ )
		EXPECT_STREQ( sorted[k], texts[k] );
}

} // namespace
