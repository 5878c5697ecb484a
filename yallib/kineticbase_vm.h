// kineticbase_vm: the register machine that evaluates compiled kinetics.
//
// A mechanism is never simulated by walking its reaction table: it is
// compiled once into flat integer code that this machine evaluates at every
// integrator step. Two kinds of code run here:
// - multiply-accumulate (MAC) blocks, the rate law and its Jacobian: a sum of
//   four-factor terms R[a] * R[b] * R[c] * R[d], no branches;
// - expression blocks, the observables: stack code of the opcodes below.
//
// Register file (indices into `registers`; nP = pCount, n = reagentCount):
//
//   0 .. 5                          constants 0, 1, -1, 2, -2, ln 10 (never change)
//   6 + p,              p < nP      P: rate constants, observable constants,
//                                   then VOLT, TEMP, PRES, SCONC, CONC
//   nP + 6 + i,         i < n       C: concentration of reagent i
//   nP + n + 6 + i                  D: its time derivative
//   nP + 2n + 6 + p*n + i, p < nP   G: sensitivity dC_i/dP_p (block p)
//   nP + (nP + 2) * n + 6           WRT: selector, read as an int by truncation
//
// Code layout: a code vector starts with a table of block offsets (one word
// per block: the position of the block's first word); the blocks follow, each
// a length word L and then L words. A MAC block holds L / 4 terms of four
// register indices; an expression block holds L words of instructions. A
// block at position 0 cannot exist (the table stands there), so a table
// entry of 0 means "no block compiled". A double operand is two words, the
// eight bytes of the double in memory order.
//
// Invariants kept here: the register file is sized once by the constructor
// and never moves; the constants are written once; a code vector is built
// whole by its compiler and only read afterwards. A machine is not
// thread-safe (evaluating writes its registers).
//
// The machine and listings live in kineticbase_vm.cpp; the rate-code
// compiler and its executors in kineticbase_vmcompile.cpp; the observable
// compilers in kineticbase_obs.h/.cpp.
#ifndef KINETICBASE_VM_H
#define KINETICBASE_VM_H

#include "ztl.h"

#include <stdio.h>

class KineticSystem;
class KineticExperiment;
struct KineticTrace;

// Instructions of expression blocks. Each line: code, words (with operands),
// and what it does to the stack S and the registers R. "pop b, pop a" means b
// is the top. The listing text of each code is in kineticVMOpcodes.
enum KineticVMOpcode {
	KVM_ADD = 1,       // 1 word:  pop b, pop a; push a + b
	KVM_SUB = 2,       // 1 word:  pop b, pop a; push a - b
	KVM_MUL = 3,       // 1 word:  pop b, pop a; push a * b
	KVM_DIV = 4,       // 1 word:  pop b, pop a; push b == 0.0 ? 0.0 : a / b
	KVM_WRT = 5,       // 2 words (k):  push (int)R[WRT] == k ? 1.0 : 0.0
	KVM_PUSH = 6,      // 2 words (r):  push R[r]
	KVM_TIMEREF_C = 7, // 4 words (row, t as two words):  push traceC[row] at t'
	                   //   t' = last time of traceC (0.0 when empty) for t < 0,
	                   //   else min(t, that last time)
	KVM_RESERVED = 8,  // 4 words: reserved, never emitted; executing it is fatal
	KVM_TIMEREF_G = 9, // 4 words (row, t):  push traceG[(int)R[WRT]][row] at t'
	KVM_LN = 10,       // 1 word:  S.top := ln S.top
	KVM_LOG10 = 11,    // 1 word:  S.top := log10 S.top
	KVM_EXP = 12,      // 1 word:  S.top := e ^ S.top
	KVM_POW10 = 13,    // 1 word:  S.top := 10 ^ S.top
	KVM_OPCODE_LAST = 13,
};

// One row per opcode, indexed by code (row 0 unused): its length in words
// and the text the listing writes for it ("%d" the operand k, "%s" the
// register's name).
struct KineticVMOpcodeInfo {
	int code;            // the opcode (equals the row index)
	int words;           // words the instruction occupies, the opcode included
	const char* listing; // listing text
};
extern const KineticVMOpcodeInfo kineticVMOpcodes[KVM_OPCODE_LAST + 1];

// ----------------------------------------------------------------------------
// KineticVM: the register file and the two evaluators
// ----------------------------------------------------------------------------
class KineticVM {
  public:
	// Names of the constant registers.
	enum {
		constZero = 0,     // 0.0
		constOne = 1,      // 1.0
		constMinusOne = 2, // -1.0
		constTwo = 3,      // 2.0
		constMinusTwo = 4, // -2.0
		constLn10 = 5,     // ln 10
		constCount = 6,    // registers before P
	};

	KineticSystem* system;         // reagents, reactions and parameters the code refers to (not owned)
	KineticExperiment* experiment; // traces read by the time references; null except in observable code
	int pCount;                    // nP, the number of P registers
	int reagentCount;              // n, the system's reagent count when the machine was built
	ZTLVec<double> registers;      // the register file (layout above), nP + (nP + 2) * n + 7 entries

	KineticVM( KineticSystem* system, int pCount );
	~KineticVM();
	KineticVM( const KineticVM& ) = delete;
	KineticVM& operator=( const KineticVM& ) = delete;

	// Register numbers.
	int regP( int p ) { return constCount + p; }
	int regC( int i ) { return pCount + constCount + i; }
	int regD( int i ) { return pCount + reagentCount + constCount + i; }
	int regG( int p, int i ) { return pCount + 2 * reagentCount + constCount + p * reagentCount + i; }
	int regWRT() { return pCount + ( pCount + 2 ) * reagentCount + constCount; }

	// The register of a reagent's concentration, else of the observable
	// constant of that name (a parameter of another kind is fatal); 0 when
	// nothing has the name.
	int regLookupC( const char* name );
	// The register's name for listings ("constOne", "p[3]", "C[0('A')]", ...).
	// One buffer per thread, valid until the next call; callers copy it.
	const char* regName( int index );

	void regLoadP( const double* p );        // nP values into P
	void regLoadC( const double* c );        // n values into C
	void regLoadD( const double* d );        // n values into D
	void regLoadG( int p, const double* g ); // n values into G block p

	// out[k] = the value of the block whose offset is code[table + k], for
	// k < count.
	void executeMacBlock( const int* code, int table, int count, double* out );
	// The value of one MAC block over the registers R: the sum, in order
	// from 0.0, of ((R[a] * R[b]) * R[c]) * R[d] over its terms.
	static double macBlockValue( const double* R, const int* block ) {
		const int* term = block + 1;
		const int* end = term + block[0];
		double sum = 0.0;
		for ( ; term < end; term += 4 )
			sum += ( ( R[term[0]] * R[term[1]] ) * R[term[2]] ) * R[term[3]];
		return sum;
	}
	void executeExpressionBlock( const int* code, int table, int count, double* out );

	// One block as listing text, then a line feed.
	void disassembleMacDump( FILE* f, const int* block );
	void disassembleExpressionDump( FILE* f, const int* block );

  private:
	double timeRefValue( KineticTrace& trace, int row, double t );
};

// ----------------------------------------------------------------------------
// KineticVMCode: a machine with its code vector and the emit operations
// ----------------------------------------------------------------------------
class KineticVMCode : public KineticVM {
  public:
	ZTLVec<int> code; // the code vector: block table, then the blocks

	KineticVMCode( KineticSystem* system, int pCount );

	int isCompiled() { return code.count > 0; }

	// Table entry `slot` := the current length; appends a length word 0 and
	// returns its position.
	int emitStart( int slot );
	// Sets the length word of the block of table entry `slot` to the number
	// of words appended after it; returns that number.
	int emitStop( int slot );
	void emit( int word );
	void emit( double value ); // two words

	// Splits "name" or "name[time]" / "name[end]": reagent and param (pIndex)
	// of the name, or -1; time -1.0 for end. Returns 1 for a complete time
	// reference; a "[" without "]" sets error to 1 and returns 0.
	int hasTimeRef( const char* text, int& reagent, int& param, double& time, int& error );

  protected:
	// Writes the listing file "aode_disassemble_<name>.txt"; null when it
	// cannot be created.
	static FILE* listingOpen( const char* name );
};

// ----------------------------------------------------------------------------
// KineticVMCodeD: the rate law dC/dt = D(C) and its Jacobian dD/dC
// ----------------------------------------------------------------------------
class KineticVMCodeD : public KineticVMCode {
  public:
	int dTable;                   // position of the table of the n D blocks (0)
	int jacobianTable;            // position of the table of the n * n Jacobian blocks (n)
	ZTLVec<int> jacobianNonEmpty; // entries k < n * n whose Jacobian block has terms, ascending;
	                              // made by compile so that an evaluation skips the zero blocks

	KineticVMCodeD( KineticSystem* system, int pCount, int withJacobian );

	// Replaces the code with the mass-action rate code of the system.
	void compile( int withJacobian );
	// D[i] = dC_i/dt at the concentrations C (P registers loaded before).
	void execute_D( const double* C, double* D );
	// J[j * n + i] = dD_i/dC_j (column-major). Needs the Jacobian compiled.
	void execute_dD_dC( const double* C, double* J );
	// Writes "aode_disassemble_<name>.txt"; null name: "d".
	void disassemble( const char* name );
};

// ----------------------------------------------------------------------------
// KineticVMCodeH: the sensitivity equations dG/dt. Its compiler emits
// nothing and nothing in the system builds one; the executors and listing
// fix where its blocks would stand.
// ----------------------------------------------------------------------------
class KineticVMCodeH : public KineticVMCode {
  public:
	int hTable;    // table of the n blocks per parameter: dG_p/dt
	int dHdGTable; // table of the n * n blocks per parameter: d(dG_p/dt)/dG_p
	int dHdtTable; // table of the n blocks per parameter: their time derivatives

	KineticVMCodeH( KineticSystem* system, int pCount );

	void compile(); // emits nothing
	// H[i] = block hTable + p * n + i, with G block p := G and C := C.
	void execute_H( int p, const double* C, const double* G, double* H );
	// dHdG[k] = block dHdGTable + p * n * n + k; dHdt[i] = block dHdtTable + p * n + i.
	void execute_dH_dG( int p, const double* C, const double* D, const double* G, double* dHdG,
	                    double* dHdt );
	// Writes "aode_disassemble_<name>.txt"; null name: "h".
	void disassemble( const char* name );
};

#endif
