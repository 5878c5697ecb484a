// kineticbase_obs: the observable compilers (value, time derivative,
// gradient), their executors and listings, and the experiment's operations
// that compile its observables and evaluate them over its simulated trace.
//
// Texts are handled as std::strings sized to fit, so names of any length are
// compared whole: a name longer than any parameter name matches nothing and
// counts as an error instead of matching a cut copy. The evaluation keeps the
// rule of the header: a block that failed to compile (or whose observable
// failed in either compiler) reads 0.0 for its value and its derivative.
//
// Sections: construction | text searches | compiler | compile all |
// executors and listings | experiment operations.
#include "kineticbase_obs.h"

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

#include <algorithm>
#include <assert.h>
#include <string.h>
#include <vector>

// =====================================================================
// CONSTRUCTION
// =====================================================================

KineticVMCodeOC::KineticVMCodeOC( KineticExperiment* e, int pc )
    : KineticVMCode( e ? e->system : nullptr, pc ) {
	assert( e && e->system );
	experiment = e;
}

KineticVMCodeOC::~KineticVMCodeOC() {}

KineticVMCodeOG::KineticVMCodeOG( KineticExperiment* e, int pc ) : KineticVMCodeOC( e, pc ) {}

KineticVMCodeOD::KineticVMCodeOD( KineticExperiment* e, int pc ) : KineticVMCodeOG( e, pc ) {}

int KineticVMCodeOC::recurseCompile( const char* text ) {
	return compileAs( text ? text : "", kindValue );
}

int KineticVMCodeOG::recurseCompile( const char* text ) {
	return compileAs( text ? text : "", kindGradient );
}

int KineticVMCodeOD::recurseCompile( const char* text ) {
	return compileAs( text ? text : "", kindDerivative );
}

// =====================================================================
// TEXT SEARCHES
// =====================================================================

int KineticVMCodeOC::parenAwareSearcher( const char* text, char c ) {
	int depth = 0;
	for ( int i = (int)strlen( text ) - 1; i >= 0; i-- ) {
		char x = text[i];
		if ( x == c && depth == 0 ) return i;
		if ( x == ')' )
			depth--;
		else if ( x == '(' )
			depth++;
	}
	return -1;
}

int KineticVMCodeOC::parenAwareSearcherStr( const char* text, const char* word ) {
	size_t n = strlen( text ), len = strlen( word );
	if ( len == 0 || len > n ) return -1;
	int depth = 0;
	for ( int i = (int)n - 1; i >= 0; i-- ) {
		char x = text[i];
		if ( x == ')' )
			depth--;
		else if ( x == '(' )
			depth++;
		else if ( depth == 0 && (size_t)i + len <= n && !strncmp( text + i, word, len ) &&
		          !( i > 0 && KineticSystem::isSymbolChar( text[i - 1] ) ) &&
		          !KineticSystem::isSymbolChar( text[i + len] ) ) {
			return i;
		}
	}
	return -1;
}

// 1 when s begins with "(" and ends with the ")" that closes it: the depth,
// counted from the left, first returns to 0 at the last character.
static int enclosedByOnePair( const std::string& s ) {
	if ( s.size() < 2 || s.front() != '(' || s.back() != ')' ) return 0;
	int depth = 0;
	for ( size_t i = 0; i < s.size(); i++ ) {
		if ( s[i] == '(' )
			depth++;
		else if ( s[i] == ')' )
			depth--;
		if ( depth == 0 ) return i == s.size() - 1;
	}
	return 0;
}

static void dropEnclosingPair( std::string& s ) {
	if ( enclosedByOnePair( s ) ) s = s.substr( 1, s.size() - 2 );
}

void KineticVMCodeOC::splitter( const char* text, int pos, std::string& left, std::string& right ) {
	std::string t( text );
	assert( pos >= 0 && (size_t)pos < t.size() );
	left = t.substr( 0, (size_t)pos );
	right = t.substr( (size_t)pos + 1 );
	dropEnclosingPair( left );
	dropEnclosingPair( right );
}

// =====================================================================
// COMPILER
// =====================================================================

namespace {

// The functions in the order they are sought, with their value opcodes.
struct ObsFunction {
	const char* name; // the reserved word
	int opcode;       // the instruction that computes it from its argument
};
const ObsFunction obsFunctions[] = {
    { "log", KVM_LOG10 },
    { "ln", KVM_LN },
    { "pow", KVM_POW10 },
    { "exp", KVM_EXP },
};

// The condition words, in the order of their registers P[nP-5] .. P[nP-1].
const char* const obsConditions[] = { "VOLT", "TEMP", "PRES", "SCONC", "CONC" };

} // namespace

void KineticVMCodeOC::emitPush( int reg ) {
	emit( (int)KVM_PUSH );
	emit( reg );
}

int KineticVMCodeOC::compileAs( const std::string& text, int kind ) {
	for ( char op : { '+', '-', '*', '/' } ) {
		int pos = parenAwareSearcher( text.c_str(), op );
		if ( pos >= 0 ) return compileBinary( text, pos, kind );
	}
	if ( kind == kindGradient ) return compileName( text, kind );
	for ( int f = 0; f < (int)( sizeof( obsFunctions ) / sizeof( obsFunctions[0] ) ); f++ ) {
		int pos = parenAwareSearcherStr( text.c_str(), obsFunctions[f].name );
		if ( pos >= 0 ) return compileFunction( text, pos, f, kind );
	}
	for ( int c = 0; c < 5; c++ ) {
		if ( text == obsConditions[c] ) {
			emitPush( kind == kindValue ? regP( pCount - 5 + c ) : (int)constZero );
			return 0;
		}
	}
	return compileName( text, kind );
}

int KineticVMCodeOC::compileBinary( const std::string& text, int pos, int kind ) {
	char op = text[(size_t)pos];
	std::string a, b;
	splitter( text.c_str(), pos, a, b );
	int errors = 0;
	if ( op == '+' || op == '-' ) {
		if ( a.empty() )
			emitPush( constZero ); // a leading sign
		else
			errors += compileAs( a, kind );
		errors += compileAs( b, kind );
		emit( op == '+' ? (int)KVM_ADD : (int)KVM_SUB );
		return errors;
	}
	if ( kind == kindValue ) {
		errors += compileAs( a, kind );
		errors += compileAs( b, kind );
		emit( op == '*' ? (int)KVM_MUL : (int)KVM_DIV );
		return errors;
	}
	if ( op == '*' ) { // a b' + b a'
		errors += compileValue( a );
		errors += compileAs( b, kind );
		emit( (int)KVM_MUL );
		errors += compileValue( b );
		errors += compileAs( a, kind );
		emit( (int)KVM_MUL );
		emit( (int)KVM_ADD );
		return errors;
	}
	// (b a' - a b') / (b b)
	errors += compileValue( b );
	errors += compileAs( a, kind );
	emit( (int)KVM_MUL );
	errors += compileValue( a );
	errors += compileAs( b, kind );
	emit( (int)KVM_MUL );
	emit( (int)KVM_SUB );
	errors += compileValue( b );
	errors += compileValue( b );
	emit( (int)KVM_MUL );
	emit( (int)KVM_DIV );
	return errors;
}

int KineticVMCodeOC::compileFunction( const std::string& text, int pos, int function, int kind ) {
	const ObsFunction& f = obsFunctions[function];
	std::string before, x; // the text before the name is ignored
	splitter( text.c_str(), pos + (int)strlen( f.name ) - 1, before, x );
	int errors = 0;
	if ( kind == kindValue ) {
		errors += compileValue( x );
		emit( f.opcode );
		return errors;
	}
	// The derivative f'(x) x'.
	switch ( f.opcode ) {
	case KVM_LOG10: // 1 / (ln 10 x)
		emitPush( constOne );
		emitPush( constLn10 );
		errors += compileValue( x );
		emit( (int)KVM_MUL );
		emit( (int)KVM_DIV );
		break;
	case KVM_LN: // 1 / x
		emitPush( constOne );
		errors += compileValue( x );
		emit( (int)KVM_DIV );
		break;
	case KVM_POW10: // ln 10 * 10^x
		emitPush( constLn10 );
		errors += compileValue( x );
		emit( (int)KVM_POW10 );
		emit( (int)KVM_MUL );
		break;
	default: // e^x
		assert( f.opcode == KVM_EXP );
		errors += compileValue( x );
		emit( (int)KVM_EXP );
		break;
	}
	errors += compileAs( x, kind );
	emit( (int)KVM_MUL );
	return errors;
}

int KineticVMCodeOC::compileName( const std::string& text, int kind ) {
	int reagent = -1, param = -1, errors = 0;
	double time = 0.0;
	int timed = hasTimeRef( text.c_str(), reagent, param, time, errors );
	if ( timed ) {
		// A value at a fixed time does not change with time.
		if ( kind == kindDerivative ) {
			emitPush( constZero );
			return errors;
		}
		emit( kind == kindValue ? (int)KVM_TIMEREF_C : (int)KVM_TIMEREF_G );
		if ( reagent >= 0 )
			emit( reagent );
		else
			errors++; // only reagents have traces; the block will not run
		emit( time );
		return errors;
	}
	if ( reagent >= 0 ) {
		int reg = kind == kindValue        ? regC( reagent )
		          : kind == kindDerivative ? regD( reagent )
		                                   : regG( 0, reagent );
		emitPush( reg );
		return errors;
	}
	// Only records with a P register (rates and observable constants) are
	// values of the machine.
	if ( param >= 0 && param < pCount ) {
		if ( kind == kindGradient ) {
			emit( (int)KVM_WRT );
			emit( param );
		} else
			emitPush( kind == kindValue ? regP( param ) : (int)constZero );
		return errors;
	}
	return errors + 1;
}

// =====================================================================
// COMPILE ALL
// =====================================================================

// The text as compiled: without a leading "[DERIV]" (or else a ">" that is
// the very first character) and without blanks.
static std::string preparedText( const char* text ) {
	std::string out;
	if ( !text ) return out;
	const char* p = text;
	if ( !strncmp( p, "[DERIV]", 7 ) )
		p += 7;
	else if ( *p == '>' )
		p++;
	for ( ; *p; p++ ) {
		if ( !strchr( " \t\n\r", *p ) ) out += *p;
	}
	return out;
}

int KineticVMCodeOC::compileAll( int orErrors ) {
	KineticExperiment* e = experiment;
	int blocks = e->observableCount();
	e->observableErrorResize();
	code.clear();
	code.setCount( blocks ); // the table; the extra entries of an equilibrium experiment stay 0
	blockError.clear();
	blockError.setCount( blocks );
	int all = 0;
	for ( int i = 0; i < e->observableInstructions.count; i++ ) {
		emitStart( i );
		int count = recurseCompile( preparedText( e->observableInstructions.items[i] ).c_str() );
		emitStop( i );
		blockError.items[i] = count;
		int& entry = e->observableError.items[i];
		entry = orErrors ? ( entry | count ) : count;
		all |= count;
	}
	return all;
}

int KineticVMCodeOC::compile() {
	return compileAll( 0 );
}

int KineticVMCodeOG::compile() {
	return compileAll( 1 );
}

// =====================================================================
// EXECUTORS AND LISTINGS
// =====================================================================

void KineticVMCodeOC::executeBlocks( double* out, const int* skip ) {
	int blocks = blockError.count;
	if ( blocks == 0 ) return;
	auto runnable = [&]( int k ) { return code.items[k] && !blockError.items[k] && !( skip && skip[k] ); };
	int all = 1;
	for ( int k = 0; k < blocks && all; k++ )
		all = runnable( k );
	if ( all ) {
		executeExpressionBlock( code.items, 0, blocks, out );
		return;
	}
	for ( int k = 0; k < blocks; k++ ) {
		if ( runnable( k ) )
			executeExpressionBlock( code.items, k, 1, out + k );
		else
			out[k] = 0.0;
	}
}

void KineticVMCodeOC::execute_OC( const double* C, const double* P, double* out, const int* skip ) {
	regLoadC( C );
	regLoadP( P );
	executeBlocks( out, skip );
}

void KineticVMCodeOD::execute_OD( const double* C, const double* P, const double* D, double* out,
                                  const int* skip ) {
	regLoadC( C );
	regLoadP( P );
	regLoadD( D );
	executeBlocks( out, skip );
}

void KineticVMCodeOG::execute_OG( int block, int wrt, const double* C, const double* P, const double* G,
                                  double* out ) {
	assert( block >= 0 && block < blockError.count );
	regLoadC( C );
	regLoadP( P );
	regLoadG( 0, G );
	registers.items[regWRT()] = wrt;
	if ( !code.items[block] || blockError.items[block] ) {
		out[0] = 0.0;
		return;
	}
	executeExpressionBlock( code.items, block, 1, out );
}

void KineticVMCodeOC::writeListing( const char* name ) {
	FILE* f = listingOpen( name );
	if ( !f ) return;
	for ( int i = 0; i < blockError.count; i++ ) {
		fprintf( f, "O[i=%d] = ", i );
		if ( code.items[i] )
			disassembleExpressionDump( f, code.items + code.items[i] );
		else
			fputs( "(len=0) \n", f ); // no block: reads 0.0
	}
	fclose( f );
}

void KineticVMCodeOC::disassemble( const char* name ) {
	writeListing( name ? name : "oc" );
}

void KineticVMCodeOG::disassemble( const char* name ) {
	writeListing( name ? name : "og" );
}

void KineticVMCodeOD::disassemble( const char* ) {
	writeListing( "od" );
}

// =====================================================================
// EXPERIMENT OPERATIONS
// =====================================================================

// nP of an experiment's observable code: rates, observable constants and the
// five conditions, as for the rate code.
static int observablePCount( KineticSystem* s ) {
	return s->getPLength() - s->reagentCount();
}

int KineticExperiment::compileOC() {
	assert( system );
	observableErrorResize();
	int nP = observablePCount( system );
	delete codeOC;
	codeOC = new KineticVMCodeOC( this, nP );
	codeOC->compile();
	delete codeOD;
	codeOD = new KineticVMCodeOD( this, nP );
	return codeOD->compile();
}

int KineticExperiment::compileOG() {
	assert( system );
	observableErrorResize();
	delete codeOG;
	codeOG = new KineticVMCodeOG( this, observablePCount( system ) );
	return codeOG->compile();
}

void KineticExperiment::releaseCompiledCode() {
	delete codeOC;
	codeOC = nullptr;
	delete codeOD;
	codeOD = nullptr;
	delete codeOG;
	codeOG = nullptr;
}

// traceOC := the observables at every point of traceC. With stride 0 one P
// vector serves all points; otherwise P moves stride doubles on when a point
// lies beyond the end of its mixing step (one step per point; a point exactly
// at a step's end still belongs to that step).
static void computeObservables( KineticExperiment& e, const double* P, int stride ) {
	if ( e.equilibriumExperiment ) return;
	int rows = e.observableCount();
	if ( rows == 0 ) return;
	KineticTrace& c = e.traceC;
	e.traceOC.init( rows, c.cols > 0 ? c.cols : 1024, 0, 0 );

	KineticVMCodeOC* oc = e.codeOC;
	KineticVMCodeOD* od = e.codeOD;
	int blocks = oc && od ? std::min( oc->blockCount(), od->blockCount() ) : 0;
	if ( blocks && c.cols > 0 ) assert( oc->reagentCount == c.rows && od->reagentCount == c.rows );
	// An observable that failed in either compiler runs in neither.
	std::vector<int> skip( (size_t)blocks, 0 );
	for ( int k = 0; k < blocks && k < e.observableError.count; k++ )
		skip[(size_t)k] = e.observableError.items[k];
	size_t width = (size_t)std::max( rows, blocks );
	std::vector<double> values( width, 0.0 ), derivs( width, 0.0 ), noDerivs( (size_t)c.rows, 0.0 );

	int m = 0;
	double stepEnd = e.mixsteps[0].duration;
	const double* p = P;
	for ( int j = 0; j < c.cols; j++ ) {
		double t = c.time[j];
		if ( stride && t > stepEnd && m < e.mixstepCount - 1 ) {
			m++;
			stepEnd += e.mixsteps[m].duration;
			p += stride;
		}
		if ( blocks ) {
			const double* C = c.getColPtr( j );
			const double* D = c.derivs ? c.getDerivColPtr( j ) : noDerivs.data();
			oc->execute_OC( C, p, values.data(), skip.data() );
			od->execute_OD( C, p, D, derivs.data(), skip.data() );
		}
		e.traceOC.add( t, values.data(), derivs.data() );
	}
}

void KineticExperiment::computeOC( const double* P ) {
	computeObservables( *this, P, 0 );
}

void KineticExperiment::computeOCMixsteps( const double* P, int stride ) {
	int mixstep = 0;
	assert( mixstep < mixstepCount );
	assert( stride > 0 );
	computeObservables( *this, P, stride );
}
