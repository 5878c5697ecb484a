// kineticbase_vmcompile: the rate-code compiler and its executors, the dormant
// sensitivity code, and the system's compiled-code queries.
//
// The rate code is the mass-action law written out as MAC blocks over the
// register file of kineticbase_vm.h. Code layout of a KineticVMCodeD with n
// reagents: words 0 .. n-1 the table of the D blocks, words n .. n + n*n - 1
// the table of the Jacobian blocks (entry n + j*n + i is dD_i/dC_j), then the
// blocks. Every reaction r contributes, to each reagent it consumes or
// produces, one term
//     sign * k_r * C_a * C_b       (C_b = 1 for a single reactant)
// where sign is -1 or +1, or -2 / +2 when the reagent stands twice on that
// side; a reagent on both sides (a catalyst) gets both terms, which cancel.
// A reagent held fixed everywhere has empty blocks: its D and Jacobian row
// are 0. So D costs one four-factor term per (reaction, reagent) pair and the
// Jacobian one per non-zero partial-derivative term: its evaluation walks
// only the non-empty blocks (jacobianNonEmpty), not all n * n.
//
// Sections: rate code | sensitivity code | system queries.
#include "kineticbase_system.h"
#include "kineticbase_vm.h"

#include <assert.h>
#include <string.h>
#include <vector>

// =====================================================================
// RATE CODE
// =====================================================================

KineticVMCodeD::KineticVMCodeD( KineticSystem* sys, int pc, int withJacobian )
    : KineticVMCode( sys, pc ), dTable( 0 ), jacobianTable( 0 ) {
	compile( withJacobian );
}

namespace {

// Reactions that consume (reactant side) or produce (product side) a reagent,
// each listed once however often the reagent stands on that side.
struct ReagentReactions {
	std::vector<int> consumers;
	std::vector<int> producers;
};

void addOnce( std::vector<int>& list, int reaction ) {
	if ( list.empty() || list.back() != reaction ) list.push_back( reaction );
}

} // namespace

void KineticVMCodeD::compile( int withJacobian ) {
	const int n = reagentCount;
	const int reactionCount = system->reactions.count;
	assert( n == system->reagents.count );
	assert( reactionCount <= pCount ); // every rate has its P register

	// 1. Consumers and producers of every reagent (reactions are visited in
	// order, so a repeat can only be the last entry).
	std::vector<ReagentReactions> lists( (size_t)n );
	for ( int r = 0; r < reactionCount; r++ ) {
		Reaction& x = system->reactions.items[r];
		if ( x.in0 >= 0 ) addOnce( lists[x.in0].consumers, r );
		if ( x.in1 >= 0 ) addOnce( lists[x.in1].consumers, r );
		if ( x.out0 >= 0 ) addOnce( lists[x.out0].producers, r );
		if ( x.out1 >= 0 ) addOnce( lists[x.out1].producers, r );
	}

	// 2. Reagents held fixed in every mixing step of every master experiment.
	ZTLVec<int> fixed;
	system->reagentsGetFixedFlag( fixed );

	// 3. The two tables.
	code.clear();
	code.grow = 1024;
	code.setCount( n + n * n );
	dTable = 0;
	jacobianTable = n;

	auto signReg = [&]( int r, int consumer ) {
		Reaction& x = system->reactions.items[r];
		if ( consumer ) return x.in0 == x.in1 ? (int)constMinusTwo : (int)constMinusOne;
		return x.out0 == x.out1 ? (int)constTwo : (int)constOne;
	};
	auto concReg = [&]( int reagent ) { return reagent >= 0 ? regC( reagent ) : (int)constOne; };
	auto term = [&]( int a, int b, int c, int d ) {
		emit( a );
		emit( b );
		emit( c );
		emit( d );
	};

	// 4./5. D blocks: D_i = sum of sign * k_r * C_a * C_b.
	for ( int i = 0; i < n; i++ ) {
		emitStart( dTable + i );
		if ( !fixed.items[i] ) {
			for ( int side = 1; side >= 0; side-- ) {
				for ( int r : side ? lists[i].consumers : lists[i].producers ) {
					Reaction& x = system->reactions.items[r];
					term( signReg( r, side ), regP( r ), concReg( x.in0 ), concReg( x.in1 ) );
				}
			}
		}
		emitStop( dTable + i );
	}
	jacobianNonEmpty.clear();
	if ( !withJacobian ) return;

	// 6. Jacobian blocks: dD_i/dC_j. For a + b the derivative by b is
	// k C_a and by a is k C_b; for a + a both terms appear, giving 2 k C_a.
	for ( int j = 0; j < n; j++ ) {
		for ( int i = 0; i < n; i++ ) {
			emitStart( jacobianTable + j * n + i );
			if ( !fixed.items[i] ) {
				for ( int side = 1; side >= 0; side-- ) {
					for ( int r : side ? lists[i].consumers : lists[i].producers ) {
						int in0 = system->reactions.items[r].in0, in1 = system->reactions.items[r].in1;
						assert( in0 != -1 && !( in0 == -1 && in1 != -1 ) );
						int s = signReg( r, side );
						if ( in1 == -1 ) {
							if ( in0 == j ) term( s, regP( r ), constOne, constOne );
							continue;
						}
						if ( in1 == j ) term( s, regP( r ), regC( in0 ), constOne );
						if ( in0 == j ) term( s, regP( r ), regC( in1 ), constOne );
					}
				}
			}
			if ( emitStop( jacobianTable + j * n + i ) ) jacobianNonEmpty.add( j * n + i );
		}
	}
}

void KineticVMCodeD::execute_D( const double* C, double* D ) {
	regLoadC( C );
	executeMacBlock( code.items, dTable, reagentCount, D );
}

void KineticVMCodeD::execute_dD_dC( const double* C, double* J ) {
	int n = reagentCount;
	if ( n == 0 ) return;
	assert( code.items[jacobianTable] != 0 && "rate code compiled with the Jacobian" );
	regLoadC( C );
	// Every block left out is empty (value 0.0); the sparse walk gives the
	// same J as executeMacBlock over the whole table.
	memset( J, 0, sizeof( double ) * (size_t)n * (size_t)n );
	const double* R = registers.items;
	const int* table = code.items + jacobianTable;
	for ( int e = 0; e < jacobianNonEmpty.count; e++ ) {
		int k = jacobianNonEmpty.items[e];
		J[k] = macBlockValue( R, code.items + table[k] );
	}
}

void KineticVMCodeD::disassemble( const char* name ) {
	FILE* f = listingOpen( name ? name : "d" );
	if ( !f ) return;
	int n = reagentCount;
	for ( int i = 0; i < n; i++ ) {
		fprintf( f, "D[i=%d] = ", i );
		disassembleMacDump( f, code.items + code.items[dTable + i] );
	}
	for ( int a = 0; a < n; a++ ) {
		for ( int b = 0; b < n; b++ ) {
			int entry = code.items[jacobianTable + a * n + b];
			if ( !entry ) continue; // compiled without the Jacobian
			fprintf( f, "dD_dC[i=%d j=%d] = ", a, b );
			disassembleMacDump( f, code.items + entry );
		}
	}
	fclose( f );
}

// =====================================================================
// SENSITIVITY CODE
// =====================================================================

KineticVMCodeH::KineticVMCodeH( KineticSystem* sys, int pc )
    : KineticVMCode( sys, pc ), hTable( 0 ), dHdGTable( 0 ), dHdtTable( 0 ) {}

void KineticVMCodeH::compile() {}

void KineticVMCodeH::execute_H( int p, const double* C, const double* G, double* H ) {
	assert( isCompiled() );
	int n = reagentCount;
	regLoadG( p, G );
	regLoadC( C );
	executeMacBlock( code.items, hTable + p * n, n, H );
}

void KineticVMCodeH::execute_dH_dG( int p, const double* C, const double* D, const double* G, double* dHdG,
                                    double* dHdt ) {
	assert( isCompiled() );
	int n = reagentCount;
	regLoadG( p, G );
	regLoadC( C );
	regLoadD( D );
	executeMacBlock( code.items, dHdGTable + p * n * n, n * n, dHdG );
	executeMacBlock( code.items, dHdtTable + p * n, n, dHdt );
}

void KineticVMCodeH::disassemble( const char* name ) {
	FILE* f = listingOpen( name ? name : "h" );
	if ( !f ) return;
	if ( isCompiled() ) {
		int n = reagentCount;
		const int* c = code.items;
		for ( int i = 0; i < n; i++ ) {
			for ( int p = 0; p < pCount; p++ ) {
				fprintf( f, "H[i=%d p=%d] = ", i, p );
				disassembleMacDump( f, c + c[hTable + i + p * n] );
			}
		}
		for ( int p = 0; p < pCount; p++ ) {
			for ( int i = 0; i < n; i++ ) {
				for ( int j = 0; j < n; j++ ) {
					fprintf( f, "dH_dG[p=%d i=%d j=%d] = ", p, i, j );
					disassembleMacDump( f, c + c[dHdGTable + p * n * n + i * n + j] );
				}
			}
		}
		for ( int p = 0; p < pCount; p++ ) {
			for ( int i = 0; i < n; i++ ) {
				fprintf( f, "dH_dt[p=%d i=%d] = ", p, i );
				disassembleMacDump( f, c + c[dHdtTable + p * n + i] );
			}
		}
	}
	fclose( f );
}

// =====================================================================
// SYSTEM QUERIES
// =====================================================================

void KineticSystem::releaseCompiledCode() {
	delete vmd;
	vmd = nullptr;
	delete vmh;
	vmh = nullptr;
}

int KineticSystem::getBalance( int reaction, int reagent ) {
	assert( reaction >= 0 && reaction < reactions.count );
	if ( reagent < 0 ) return 0;
	Reaction& x = reactions.items[reaction];
	if ( x.in0 == reagent || x.in1 == reagent ) return -1;
	if ( x.out0 == reagent || x.out1 == reagent ) return 1;
	return 0;
}

int KineticSystem::qsort_cmp( const void* a, const void* b ) {
	return strcmp( *(const char* const*)a, *(const char* const*)b );
}
