// kineticbase_vm: the register machine, its emit operations and listings.
//
// The evaluators trust the code they run: it comes from this engine's own
// compilers, so register numbers are not range-checked on the hot path. What
// the stack code can get wrong (an unknown opcode, a pop from an empty
// stack, a block that leaves more than one value, a truncated instruction,
// a time reference without an experiment) is a broken invariant and goes to
// the assertion report. Division by zero yields 0.0; the logarithms and
// powers follow IEEE-754 and pass infinities and NaNs on.
//
// Sections: opcode table | register file | evaluators | listings | emit and
// time references.
#include "kineticbase_vm.h"

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_trace.h"
#include "kineticbase_util.h"

#include <assert.h>
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>

// =====================================================================
// OPCODE TABLE
// =====================================================================

// The time references and the reserved code list as unknown: their operands
// are stepped over.
const KineticVMOpcodeInfo kineticVMOpcodes[KVM_OPCODE_LAST + 1] = {
    { 0, 1, "Unknown opcode %d\n" },             // no instruction has code 0
    { KVM_ADD, 1, "+ " },                        //
    { KVM_SUB, 1, "- " },                        //
    { KVM_MUL, 1, "* " },                        //
    { KVM_DIV, 1, "/ " },                        //
    { KVM_WRT, 2, "(WRT %d) " },                 // the operand k
    { KVM_PUSH, 2, "%s " },                      // the register's name
    { KVM_TIMEREF_C, 4, "Unknown opcode %d\n" }, // the opcode
    { KVM_RESERVED, 4, "Unknown opcode %d\n" },  // the opcode
    { KVM_TIMEREF_G, 4, "Unknown opcode %d\n" }, // the opcode
    { KVM_LN, 1, "ln " },                        //
    { KVM_LOG10, 1, "log " },                    //
    { KVM_EXP, 1, "exp " },                      //
    { KVM_POW10, 1, "pow " },                    //
};

// Listing names of the constant registers, in the order of the constant enum; regName prints these
// for every index below constCount.
static const char* const constNames[KineticVM::constCount] = {
    "constZero", "constOne", "constMinusOne", "constTwo", "constMinusTwo", "constLn10",
};

// Values the constructor writes into registers 0..5, index for index with constNames.
static const double constValues[KineticVM::constCount] = {
    0.0, 1.0, -1.0, 2.0, -2.0, 2.302585092994046,
};

// =====================================================================
// REGISTER FILE
// =====================================================================

KineticVM::KineticVM( KineticSystem* sys, int pc )
    : system( sys ), experiment( nullptr ), pCount( pc ), reagentCount( sys ? sys->reagents.count : 0 ) {
	assert( pCount >= 0 );
	// The count is one past regWRT: with nP = 2 and n = 3 that is 2 + 4 * 3 + 6 + 1 = 21
	// registers, and WRT is register 20. The constants are written after sizing, so they sit at
	// the bottom of the file.
	registers.setCount( pCount + ( pCount + 2 ) * reagentCount + constCount + 1 );
	for ( int k = 0; k < constCount; k++ )
		registers.items[k] = constValues[k];
}

KineticVM::~KineticVM() {
	registers.clear();
}

// Reagents are searched before parameters, so a name that names both resolves to its concentration
// register. An unknown name returns register 0, constZero, so code built from it reads 0.0.
int KineticVM::regLookupC( const char* name ) {
	int reagent = system->reagentFindByName( name );
	if ( reagent >= 0 ) return regC( reagent );
	KineticParameterInfo* paramInfo = nullptr;
	// A linear scan that stops at the first parameter with the name.
	for ( int k = 0; k < system->paramInfo.count && !paramInfo; k++ ) {
		if ( !strcmp( system->paramInfo.items[k].name, name ) ) paramInfo = &system->paramInfo.items[k];
	}
	if ( !paramInfo ) return 0;
	assert( paramInfo && paramInfo->type == PI_OBS_CONST );
	assert( paramInfo->pIndex >= 0 && paramInfo->pIndex < pCount );
	return regP( paramInfo->pIndex );
}

const char* KineticVM::regName( int index ) {
	// Each thread has its own buffer, so concurrent listings do not overwrite each other's text,
	// but a second call on the same thread replaces the first result.
	static thread_local std::string buffer;
	assert( index >= 0 && index < registers.count );
	int n = reagentCount;
	auto reagentName = [&]( int i ) -> const char* {
		return system && i < system->reagents.count ? system->reagents.items[i] : "";
	};
	// The ranges are tested in register order, so each branch only needs its upper bound.
	if ( index < constCount )
		buffer = constNames[index];
	else if ( index < regC( 0 ) )
		buffer = kineticFormat( "p[%d]", index - constCount );
	else if ( index < regD( 0 ) ) {
		int i = index - regC( 0 );
		buffer = kineticFormat( "C[%d('%s')]", i, reagentName( i ) );
	} else if ( index < regG( 0, 0 ) ) {
		int i = index - regD( 0 );
		buffer = kineticFormat( "D[%d('%s')]", i, reagentName( i ) );
	} else if ( index < regWRT() ) {
		// With nP = 2 and n = 3, regG(0, 0) is 14, so index 18 gives offset 4: block p = 1,
		// reagent i = 1. When n is 0 this branch is never reached, because regG(0, 0) then equals
		// regWRT.
		int p = ( index - regG( 0, 0 ) ) / n, i = ( index - regG( 0, 0 ) ) % n;
		buffer = kineticFormat( "G[%d,%d(d[%s]/d_p%d)]", i, p, reagentName( i ), p );
	} else
		buffer = "WRT";
	return buffer.c_str();
}

// Each load copies exactly its range's count of doubles, so the source array must hold at least
// that many.
void KineticVM::regLoadP( const double* p ) {
	memcpy( registers.items + regP( 0 ), p, sizeof( double ) * (size_t)pCount );
}

void KineticVM::regLoadC( const double* c ) {
	memcpy( registers.items + regC( 0 ), c, sizeof( double ) * (size_t)reagentCount );
}

void KineticVM::regLoadD( const double* d ) {
	memcpy( registers.items + regD( 0 ), d, sizeof( double ) * (size_t)reagentCount );
}

void KineticVM::regLoadG( int p, const double* g ) {
	assert( p >= 0 && p < pCount );
	memcpy( registers.items + regG( p, 0 ), g, sizeof( double ) * (size_t)reagentCount );
}

// =====================================================================
// EVALUATORS
// =====================================================================

void KineticVM::executeMacBlock( const int* code, int table, int count, double* out ) {
	const double* R = registers.items;
	// Each table word is an offset from the start of the code vector, not from the table.
	for ( int k = 0; k < count; k++ )
		out[k] = macBlockValue( R, code + code[table + k] );
}

// The value of trace row `row` at the stored time t of a time reference:
// the last simulated point for t < 0 ("end") or beyond the simulation.
double KineticVM::timeRefValue( KineticTrace& trace, int row, double t ) {
	KineticTrace& c = experiment->traceC;
	double last = c.cols > 0 ? c.time[c.cols - 1] : 0.0;
	// If traceC's times end at 10, then t = -1 reads at 10, t = 4 at 4 and t = 12 at 10. The clamp
	// always uses traceC's times, even when a G trace is read.
	double at = t < 0.0 ? last : ( t < last ? t : last );
	return trace.getElemSLERP( at, row );
}

static double operandDouble( const int* words ) {
	double v;
	// Copying bytes rebuilds the double that emit(double) split into two words, without casting an
	// int pointer to a double pointer.
	memcpy( &v, words, sizeof( v ) );
	return v;
}

void KineticVM::executeExpressionBlock( const int* code, int table, int count, double* out ) {
	ZTLStack<double> stack;
	stack.items = ztlRealloc( stack.items, 0, 64 );
	stack.alloc = 64;
	double* R = registers.items;
	for ( int k = 0; k < count; k++ ) {
		const int* block = code + code[table + k];
		// The length word is L, so instructions run from word 1 to word L. An empty block (L = 0)
		// yields 0.0 without touching the stack.
		const int end = 1 + block[0];
		if ( end == 1 ) {
			out[k] = 0.0;
			continue;
		}
		for ( int pc = 1; pc < end; ) {
			int op = block[pc];
			// A bad opcode stops at the assertion; the switch has no default.
			if ( op < 1 || op > KVM_OPCODE_LAST || op == KVM_RESERVED ) assert( !"Invalid opcode" );
			// Checks that the instruction's operands lie inside the block before they are read.
			assert( pc + kineticVMOpcodes[op].words <= end );
			double a, b;
			switch ( op ) {
			case KVM_ADD:
				b = stack.pop();
				a = stack.pop();
				stack.push( a + b );
				break;
			case KVM_SUB:
				b = stack.pop();
				a = stack.pop();
				stack.push( a - b );
				break;
			case KVM_MUL:
				b = stack.pop();
				a = stack.pop();
				stack.push( a * b );
				break;
			case KVM_DIV:
				b = stack.pop();
				a = stack.pop();
				// A zero divisor gives 0.0 rather than an infinity or NaN.
				stack.push( b == 0.0 ? 0.0 : a / b );
				break;
			case KVM_WRT:
				// The selector is truncated, so R[WRT] = 2.7 matches k = 2.
				stack.push( (int)R[regWRT()] == block[pc + 1] ? 1.0 : 0.0 );
				break;
			case KVM_PUSH:
				stack.push( R[block[pc + 1]] );
				break;
			case KVM_TIMEREF_C:
				assert( experiment );
				stack.push(
				    timeRefValue( experiment->traceC, block[pc + 1], operandDouble( block + pc + 2 ) ) );
				break;
			case KVM_TIMEREF_G: {
				assert( experiment );
				// In G time references the WRT register selects which sensitivity trace is read.
				int wrt = (int)R[regWRT()];
				assert( wrt >= 0 && wrt < experiment->traceG.count && experiment->traceG.items[wrt] );
				stack.push( timeRefValue( *experiment->traceG.items[wrt], block[pc + 1],
				                          operandDouble( block + pc + 2 ) ) );
				break;
			}
			case KVM_LN:
				stack.push( log( stack.pop() ) );
				break;
			case KVM_LOG10:
				stack.push( log10( stack.pop() ) );
				break;
			case KVM_EXP:
				stack.push( exp( stack.pop() ) );
				break;
			case KVM_POW10:
				stack.push( pow( 10.0, stack.pop() ) );
				break;
			}
			pc += kineticVMOpcodes[op].words;
		}
		// A well-formed block leaves exactly one value, which becomes the result; the stack is
		// then empty for the next block.
		out[k] = stack.pop();
		assert( stack.top == 0 );
	}
}

// =====================================================================
// LISTINGS
// =====================================================================

void KineticVM::disassembleMacDump( FILE* f, const int* block ) {
	int length = block[0];
	if ( length == 0 ) fputs( "0", f );
	// Only whole four-word terms are printed; each factor is followed by "*", and each term ends
	// with " + ", the last one included.
	for ( int t = 1; t + 3 <= length; t += 4 ) {
		for ( int q = 0; q < 4; q++ ) {
			fputs( regName( block[t + q] ), f );
			fputs( q < 3 ? "*" : " + ", f );
		}
	}
	fputs( "\n", f );
}

void KineticVM::disassembleExpressionDump( FILE* f, const int* block ) {
	const int end = 1 + block[0];
	fprintf( f, "(len=%d) ", block[0] );
	for ( int pc = 1; pc < end; ) {
		int op = block[pc];
		int known = op >= 1 && op <= KVM_OPCODE_LAST;
		// Unknown codes use row 0, one word long, so the listing steps over them one word at a
		// time.
		const KineticVMOpcodeInfo& info = kineticVMOpcodes[known ? op : 0];
		// A truncated instruction is printed as unknown, and the listing stops there instead of
		// reading past the block.
		if ( pc + info.words > end ) { // a block that failed to compile
			fprintf( f, kineticVMOpcodes[0].listing, op );
			break;
		}
		if ( op == KVM_WRT )
			fprintf( f, info.listing, block[pc + 1] );
		else if ( op == KVM_PUSH )
			fprintf( f, info.listing, regName( block[pc + 1] ) );
		else if ( !known || op == KVM_TIMEREF_C || op == KVM_RESERVED || op == KVM_TIMEREF_G )
			fprintf( f, info.listing, op );
		else
			fputs( info.listing, f );
		pc += info.words;
	}
	fputs( "\n", f );
}

// =====================================================================
// EMIT AND TIME REFERENCES
// =====================================================================

KineticVMCode::KineticVMCode( KineticSystem* sys, int pc ) : KineticVM( sys, pc ) {}

int KineticVMCode::emitStart( int slot ) {
	assert( slot >= 0 && slot < code.count );
	// The slot must already exist in the table. For a table of two words, emitStart(0) stores 2 in
	// entry 0 and puts the length word at position 2.
	code.items[slot] = code.count;
	return code.add( 0 );
}

int KineticVMCode::emitStop( int slot ) {
	assert( slot >= 0 && slot < code.count );
	int at = code.items[slot];
	assert( at > slot && at < code.count );
	// Continuing that example, after three emitted words the count is 6, so the length is 6 - 2 -
	// 1 = 3.
	int length = code.count - at - 1;
	code.items[at] = length;
	return length;
}

void KineticVMCode::emit( int word ) {
	code.add( word );
}

void KineticVMCode::emit( double value ) {
	int words[2];
	static_assert( sizeof( words ) == sizeof( value ), "a double operand is two code words" );
	// The words keep the double's bytes in memory order, and operandDouble reads them back the
	// same way.
	memcpy( words, &value, sizeof( value ) );
	code.add( words[0] );
	code.add( words[1] );
}

FILE* KineticVMCode::listingOpen( const char* name ) {
	// The name is relative, so the file goes into the current working directory.
	return fopen( kineticFormat( "aode_disassemble_%s.txt", name ).c_str(), "w" );
}

// The leading decimal number of a text (0.0 when it does not start with one).
static double leadingDecimal( const char* text ) {
	while ( isspace( (unsigned char)*text ) )
		text++;
	// The sign is skipped only for the digit check; strtod then parses from the sign. For example,
	// " -2.5s" gives -2.5 and "x5" gives 0.0.
	const char* digits = text + ( *text == '+' || *text == '-' );
	if ( !isdigit( (unsigned char)digits[0] ) &&
	     !( digits[0] == '.' && isdigit( (unsigned char)digits[1] ) ) ) {
		return 0.0;
	}
	return strtod( text, nullptr );
}

int KineticVMCode::hasTimeRef( const char* text, int& reagent, int& param, double& time, int& error ) {
	error = 0;
	time = 0.0;
	std::string name = text ? text : "";
	int result = 0;
	// Only the first "[" splits the text, and anything after the "]" is ignored. "A[3.5]" gives
	// name "A", time 3.5 and result 1, while "A[3" gives name "A" and error 1.
	size_t open = name.find( '[' );
	if ( open != std::string::npos ) {
		std::string content = name.substr( open + 1 );
		name.resize( open );
		size_t close = content.find( ']' );
		if ( close != std::string::npos ) {
			content.resize( close );
			// This is a case-insensitive prefix test, so "End" and "ending" both select the last
			// time.
			time = !strncasecmp( content.c_str(), "end", 3 ) ? -1.0 : leadingDecimal( content.c_str() );
			result = 1;
		} else
			error = 1;
	}
	// Reagent and parameter are looked up for every form, including after an error, using the part
	// before "[".
	reagent = system->reagentFindByName( name.c_str() );
	param = -1;
	for ( int k = 0; k < system->paramInfo.count; k++ ) {
		if ( !strcmp( system->paramInfo.items[k].name, name.c_str() ) ) {
			param = system->paramInfo.items[k].pIndex;
			break;
		}
	}
	return result;
}
