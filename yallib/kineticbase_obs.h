// kineticbase_obs: the observable expression compilers and their executors.
//
// An observable is a text over reagent concentrations, observable constants
// and the conditions of a mixing step ("A + 2*B", "eps*log(A)", "A[end]",
// "[DERIV]A"). Three compilers share one grammar and emit stack code for the
// register machine (kineticbase_vm.h), one expression block per observable:
//   KineticVMCodeOC  the value;
//   KineticVMCodeOD  its time derivative, by the chain rule from the
//                    concentrations C and their derivatives D;
//   KineticVMCodeOG  its derivative by one parameter, selected at run time by
//                    the WRT register, from the sensitivities in G block 0.
// OG derives from OC and OD from OG; the value factors of a product, a
// quotient or a function (OC(x) below) always come from the value compiler.
//
// Grammar, rules tried in order; "depth 0" is outside all parentheses,
// counted from the right end of the text:
//   1. the rightmost "+" at depth 0, else "-", else "*", else "/": split there
//      (so a - b + c is (a - b) + c, and a * b / c is a * (b / c)); an empty
//      left operand of "+" or "-" is 0.0, any other empty operand an error;
//   2. the rightmost whole word "log", else "ln", "pow", "exp" at depth 0: the
//      function of the text after it, less one enclosing pair of parentheses
//      (log is decimal, pow is 10^x; text before the name is ignored);
//   3. the whole text "VOLT", "TEMP", "PRES", "SCONC" or "CONC": a condition;
//   4. a name, optionally with a time "[5]" or "[end]": a reagent, else a
//      parameter with a P register (an observable constant; a number written
//      in the text is the constant of that name).
// Blanks are dropped first, and so are a leading "[DERIV]" and a ">" that is
// the very first character.
//
// Invariants kept here:
// - Compile errors are counted, never fatal: each unresolved name (of any
//   length: nothing is cut to a fixed size), each empty operand and each
//   bracket without its "]" adds 1 to the observable's count.
// - A block that failed to compile is never evaluated (its code may break the
//   stack rules); the executors give 0.0 for it, and for a table entry that
//   holds no block (the extra observables of an equilibrium experiment).
// - A code object is built whole by compile and replaced, never patched.
#ifndef KINETICBASE_OBS_H
#define KINETICBASE_OBS_H

#include "kineticbase_vm.h"

#include <string>

class KineticExperiment;

// ----------------------------------------------------------------------------
// KineticVMCodeOC: observable values
// ----------------------------------------------------------------------------
class KineticVMCodeOC : public KineticVMCode {
  public:
	ZTLVec<int> blockError; // per table entry: the compile error count of its block (0 = runnable)

	// A machine over e's system with `experiment` = e and no code.
	KineticVMCodeOC( KineticExperiment* e, int pCount );
	virtual ~KineticVMCodeOC();

	// Appends the code of one prepared expression; returns its error count.
	virtual int recurseCompile( const char* text );

	// Compiles every observable of the experiment; each count is stored
	// (assigned) in the experiment's observableError. Returns the OR of the
	// counts: 0 when all compiled.
	int compile();

	// out[k] for each of the blockCount() blocks, at the concentrations C and
	// the nP values P. skip (null or one flag per block): a non-zero flag
	// gives 0.0 without running the block.
	void execute_OC( const double* C, const double* P, double* out, const int* skip = nullptr );

	// Writes "aode_disassemble_<name>.txt" ("oc" for a null name).
	void disassemble( const char* name = nullptr );

	int blockCount() { return blockError.count; }

	// The position of the rightmost c at depth 0, or -1.
	static int parenAwareSearcher( const char* text, char c );
	// The position of the rightmost whole-word occurrence of word at depth 0
	// (neither preceded nor followed by a symbol character), or -1.
	static int parenAwareSearcherStr( const char* text, const char* word );
	// left = the text before pos, right = the text after it; each loses one
	// pair of parentheses that encloses it whole.
	static void splitter( const char* text, int pos, std::string& left, std::string& right );

  protected:
	enum Kind {
		kindValue = 0,      // OC
		kindGradient = 1,   // OG
		kindDerivative = 2, // OD
	};
	// The one compiler behind the three recurseCompile operations.
	int compileAs( const std::string& text, int kind );
	// Compiles every observable; orErrors: OR the counts into observableError
	// instead of assigning them.
	int compileAll( int orErrors );
	// Evaluates every block into out (registers loaded), honouring skip.
	void executeBlocks( double* out, const int* skip );
	void writeListing( const char* name );

  private:
	int compileBinary( const std::string& text, int pos, int kind );
	int compileFunction( const std::string& text, int pos, int function, int kind );
	int compileName( const std::string& text, int kind );
	int compileValue( const std::string& text ) { return compileAs( text, kindValue ); }
	void emitPush( int reg );
};

// ----------------------------------------------------------------------------
// KineticVMCodeOG: observable gradients (compiled and run by nothing in the
// system; the sensitivity traces are never filled)
// ----------------------------------------------------------------------------
class KineticVMCodeOG : public KineticVMCodeOC {
  public:
	KineticVMCodeOG( KineticExperiment* e, int pCount );

	int recurseCompile( const char* text ) override;

	// As KineticVMCodeOC::compile, but ORs each count into observableError.
	int compile();

	// out[0] = block `block` with C, P, the sensitivities G in G block 0 and
	// WRT = wrt (0.0 for a block that failed to compile).
	void execute_OG( int block, int wrt, const double* C, const double* P, const double* G, double* out );

	// Writes "aode_disassemble_<name>.txt" ("og" for a null name).
	void disassemble( const char* name = nullptr );
};

// ----------------------------------------------------------------------------
// KineticVMCodeOD: observable time derivatives
// ----------------------------------------------------------------------------
class KineticVMCodeOD : public KineticVMCodeOG {
  public:
	KineticVMCodeOD( KineticExperiment* e, int pCount );

	int recurseCompile( const char* text ) override;

	// out[k] for each block at C, P and the concentration derivatives D.
	void execute_OD( const double* C, const double* P, const double* D, double* out,
	                 const int* skip = nullptr );

	// Writes "aode_disassemble_od.txt", whatever the name.
	void disassemble( const char* name = nullptr );
};

#endif
