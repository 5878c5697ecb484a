// Tests of the rate-code compiler: the code it emits for small mechanisms and
// its results against hand-computed mass action, its rates against an
// independent stoichiometric evaluation and its Jacobians against central
// finite differences of its own rates, fixed reagents, and the listing.
//
// Every system here has at least one experiment: a system without any holds
// every reagent fixed (a test below pins that).
#include "kineticbase.h"
#include "testfiles.h"
#include "zmat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <random>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// A system with a mechanism, one experiment, and rate code with nP = R + 5.
struct Compiled {
	KineticSystem s;
	KineticVMCodeD* vm = nullptr;
	int n = 0, nP = 0;

	explicit Compiled( const std::string& mechanism, int experiments = 1 ) {
		EXPECT_EQ( 1, s.reactionsAddByFullText( mechanism.c_str() ) ) << mechanism;
		for ( int k = 0; k < experiments; k++ )
			s.newExperiment();
	}
	~Compiled() { delete vm; }
	KineticVMCodeD& compile( int withJacobian = 1 ) {
		n = s.reagents.count;
		nP = s.reactions.count + 5;
		vm = new KineticVMCodeD( &s, nP, withJacobian );
		return *vm;
	}
	int C( const char* name ) { return vm->regC( s.reagentFindByName( name ) ); }
	int idx( const char* name ) { return s.reagentFindByName( name ); }
	std::vector<int> dBlock( const char* reagent ) { return block( vm->dTable + idx( reagent ) ); }
	// The Jacobian block of dD_i/dC_j.
	std::vector<int> jBlock( const char* i, const char* j ) {
		return block( vm->jacobianTable + idx( j ) * n + idx( i ) );
	}
	std::vector<int> block( int entry ) {
		const int* b = vm->code.items + vm->code.items[entry];
		return std::vector<int>( b + 1, b + 1 + b[0] );
	}
	// Loads rate constants k (then zeros for the condition registers).
	void loadRates( std::vector<double> k ) {
		k.resize( (size_t)nP, 0.0 );
		vm->regLoadP( k.data() );
	}
	void evaluate( std::vector<double> c, std::vector<double>& D, std::vector<double>& J ) {
		D.assign( (size_t)n, -99.0 );
		J.assign( (size_t)n * n, -99.0 );
		vm->execute_D( c.data(), D.data() );
		vm->execute_dD_dC( c.data(), J.data() );
	}
};

enum { c0 = KineticVM::constZero, c1 = KineticVM::constOne, m1 = KineticVM::constMinusOne };
enum { c2 = KineticVM::constTwo, m2 = KineticVM::constMinusTwo };

// ---------------------------------------------------------------------------
// Emitted code and its results, small mechanisms
// ---------------------------------------------------------------------------

TEST( KineticRateCode, FirstOrderPair ) {
	Compiled m( "A = B" );
	KineticVMCodeD& vm = m.compile();
	int A = m.C( "A" ), B = m.C( "B" );
	EXPECT_EQ( 0, vm.dTable );
	EXPECT_EQ( 2, vm.jacobianTable );
	EXPECT_EQ( 1024, vm.code.grow );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, A, c1, c1, 7, B, c1 } ), m.dBlock( "A" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 7, B, c1, c1, 6, A, c1 } ), m.dBlock( "B" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, c1, c1 } ), m.jBlock( "A", "A" ) );
	EXPECT_EQ( ( std::vector<int>{ c1, 6, c1, c1 } ), m.jBlock( "B", "A" ) );
	EXPECT_EQ( ( std::vector<int>{ c1, 7, c1, c1 } ), m.jBlock( "A", "B" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 7, c1, c1 } ), m.jBlock( "B", "B" ) );

	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 0.7 }, D, J );
	EXPECT_DOUBLE_EQ( -3.0 * 2.0 + 0.5 * 0.7, D[0] );
	EXPECT_DOUBLE_EQ( 3.0 * 2.0 - 0.5 * 0.7, D[1] );
	EXPECT_EQ( ( std::vector<double>{ -3.0, 3.0, 0.5, -0.5 } ), J ); // column by column
}

TEST( KineticRateCode, BimolecularAssociation ) {
	Compiled m( "A + B = C" );
	m.compile();
	int A = m.C( "A" ), B = m.C( "B" ), C = m.C( "C" );
	// Reaction 0 is A + B -> C (rate register 6), reaction 1 is C -> A + B (7).
	EXPECT_EQ( ( std::vector<int>{ m1, 6, A, B, c1, 7, C, c1 } ), m.dBlock( "A" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, A, B, c1, 7, C, c1 } ), m.dBlock( "B" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 7, C, c1, c1, 6, A, B } ), m.dBlock( "C" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, B, c1 } ), m.jBlock( "A", "A" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, A, c1 } ), m.jBlock( "A", "B" ) );
	EXPECT_EQ( ( std::vector<int>{ c1, 7, c1, c1 } ), m.jBlock( "A", "C" ) );
	EXPECT_EQ( ( std::vector<int>{ c1, 6, B, c1 } ), m.jBlock( "C", "A" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 7, c1, c1 } ), m.jBlock( "C", "C" ) );

	// k0 = 3, k-1 = 0.5, A = 2, B = 5, C = 0.7: dA/dt = -k0 A B + k1 C.
	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 5.0, 0.7 }, D, J );
	EXPECT_DOUBLE_EQ( -29.65, D[0] );
	EXPECT_DOUBLE_EQ( -29.65, D[1] );
	EXPECT_DOUBLE_EQ( 29.65, D[2] );
	// Columns A, B, C: (-k0 B, -k0 B, k0 B), (-k0 A, -k0 A, k0 A), (k1, k1, -k1).
	EXPECT_EQ( ( std::vector<double>{ -15, -15, 15, -6, -6, 6, 0.5, 0.5, -0.5 } ), J );
}

TEST( KineticRateCode, DimerisationUsesTheDoubledSigns ) {
	Compiled m( "A + A = B" );
	m.compile();
	int A = m.C( "A" ), B = m.C( "B" );
	EXPECT_EQ( ( std::vector<int>{ m2, 6, A, A, c2, 7, B, c1 } ), m.dBlock( "A" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 7, B, c1, c1, 6, A, A } ), m.dBlock( "B" ) );
	// d(A^2)/dA: both terms, giving the factor 2.
	EXPECT_EQ( ( std::vector<int>{ m2, 6, A, c1, m2, 6, A, c1 } ), m.jBlock( "A", "A" ) );
	EXPECT_EQ( ( std::vector<int>{ c2, 7, c1, c1 } ), m.jBlock( "A", "B" ) );
	EXPECT_EQ( ( std::vector<int>{ c1, 6, A, c1, c1, 6, A, c1 } ), m.jBlock( "B", "A" ) );

	// dA/dt = -2 k0 A^2 + 2 k1 B, dB/dt = k0 A^2 - k1 B.
	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 0.7 }, D, J );
	EXPECT_DOUBLE_EQ( -2 * 3.0 * 4.0 + 2 * 0.5 * 0.7, D[0] );
	EXPECT_DOUBLE_EQ( 3.0 * 4.0 - 0.5 * 0.7, D[1] );
	EXPECT_EQ( ( std::vector<double>{ -4 * 3.0 * 2.0, 2 * 3.0 * 2.0, 2 * 0.5, -0.5 } ), J );
}

TEST( KineticRateCode, CatalystTermsCancel ) {
	Compiled m( "E + S = E + P" );
	m.compile();
	int E = m.C( "E" ), S = m.C( "S" ), P = m.C( "P" );
	// E is consumed and produced by both reactions: four terms that cancel.
	EXPECT_EQ( ( std::vector<int>{ m1, 6, E, S, m1, 7, E, P, c1, 6, E, S, c1, 7, E, P } ), m.dBlock( "E" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, S, c1, m1, 7, P, c1, c1, 6, S, c1, c1, 7, P, c1 } ),
	           m.jBlock( "E", "E" ) );
	EXPECT_EQ( ( std::vector<int>{ m1, 6, E, S, c1, 7, E, P } ), m.dBlock( "S" ) );

	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 5.0, 0.7 }, D, J );
	EXPECT_NEAR( 0.0, D[0], 1e-13 );
	EXPECT_DOUBLE_EQ( -30.0 + 0.7, D[1] );
	EXPECT_DOUBLE_EQ( 30.0 - 0.7, D[2] );
	const double expect[9] = { 0, -15 + 0.35, 15 - 0.35, 0, -6, 6, 0, 1, -1 }; // columns E, S, P
	for ( int k = 0; k < 9; k++ )
		EXPECT_NEAR( expect[k], J[k], 1e-13 ) << k;
}

TEST( KineticRateCode, ListingShowsEveryBlock ) {
	Compiled m( "A = B" );
	m.compile().disassemble( "ab" );
	EXPECT_EQ( "D[i=0] = constMinusOne*p[0]*C[0('A')]*constOne + constOne*p[1]*C[1('B')]*constOne + \n"
	           "D[i=1] = constMinusOne*p[1]*C[1('B')]*constOne + constOne*p[0]*C[0('A')]*constOne + \n"
	           "dD_dC[i=0 j=0] = constMinusOne*p[0]*constOne*constOne + \n"
	           "dD_dC[i=0 j=1] = constOne*p[0]*constOne*constOne + \n"
	           "dD_dC[i=1 j=0] = constOne*p[1]*constOne*constOne + \n"
	           "dD_dC[i=1 j=1] = constMinusOne*p[1]*constOne*constOne + \n",
	           testReadFile( "aode_disassemble_ab.txt" ) );
	m.vm->disassemble( nullptr );
	EXPECT_EQ( testReadFile( "aode_disassemble_ab.txt" ), testReadFile( "aode_disassemble_d.txt" ) );
}

TEST( KineticRateCode, WithoutJacobianOnlyRatesCompile ) {
	Compiled m( "A + B = C" );
	KineticVMCodeD& vm = m.compile( 0 );
	EXPECT_EQ( 3 + 9, vm.code.items[0] ); // the blocks follow both tables
	for ( int k = 0; k < 9; k++ )
		EXPECT_EQ( 0, vm.code.items[vm.jacobianTable + k] );
	std::vector<double> D( 3 ), J( 9 ), c{ 2.0, 5.0, 0.7 };
	m.loadRates( { 3.0, 0.5 } );
	vm.execute_D( c.data(), D.data() );
	EXPECT_DOUBLE_EQ( -29.65, D[0] );
	vm.disassemble( "nojac" );
	std::string text = testReadFile( "aode_disassemble_nojac.txt" );
	EXPECT_EQ( 3, (int)std::count( text.begin(), text.end(), '\n' ) );
	EXPECT_EQ( std::string::npos, text.find( "dD_dC" ) );
	EXPECT_DEATH( vm.execute_dD_dC( c.data(), J.data() ), "compiled with the Jacobian" );
}

TEST( KineticRateCode, ReactionWithoutFirstReactantIsFatal ) {
	Compiled m( "A = B" );
	m.s.reactions.add( Reaction{ -1, 0, 1, -1, -1 } );
	m.s.reactions.add( Reaction{ 1, -1, 0, -1, -1 } );
	EXPECT_DEATH( m.compile(), "in0 != -1" );
}

// The register part of a system's P vector: rates at 6 + r, observable
// constants where their pIndex says, the five condition registers last.
TEST( KineticRateCode, RunsOnTheSystemsParameterVector ) {
	Compiled m( "A + B = C" );
	m.s.experiments.items[0]->observableInstructions.add( strdup( "x*A + y" ) );
	m.s.allocParameterInfo( nullptr );
	m.s.paramSetReactionRate( 0, 3.0 );
	m.s.paramSetReactionRate( 1, 0.5 );
	m.s.paramGetByName( "x" )->value = 7.0;
	int nO = 0;
	m.s.paramGet( PI_OBS_CONST, &nO, -1, 0 );
	ASSERT_EQ( 2, nO );
	const int nP = m.s.reactions.count + nO + 5, n = m.s.reagents.count;
	ZMat Q, P;
	m.s.getQ( Q );
	m.s.getP( Q, 0, P, 0 );
	ASSERT_EQ( nP + n, P.rows );
	EXPECT_EQ( m.s.getPLength(), P.rows );

	KineticVMCodeD vm( &m.s, nP, 1 );
	vm.regLoadP( &P.getD( 0, 0 ) );
	EXPECT_EQ( 7.0, vm.registers.items[vm.regLookupC( "x" )] );
	EXPECT_EQ( 1.0, vm.registers.items[vm.regLookupC( "y" )] );
	const double conditions[5] = { 0.0, 1.0, 1.0, 1.0, 1.0 }; // VOLT, TEMP, PRES, SCONC, CONC
	for ( int k = 0; k < 5; k++ )
		EXPECT_EQ( conditions[k], vm.registers.items[vm.regP( nP - 5 + k )] ) << k;

	// The initial concentrations at the tail of P (A = B = 1, C = 0) as C.
	std::vector<double> D( (size_t)n );
	vm.execute_D( &P.getD( nP, 0 ), D.data() );
	EXPECT_EQ( ( std::vector<double>{ -3.0, -3.0, 3.0 } ), D );
}

// ---------------------------------------------------------------------------
// Fixed reagents
// ---------------------------------------------------------------------------

TEST( KineticRateCodeFixed, ReagentFixedEverywhereHasEmptyBlocks ) {
	Compiled m( "A + B = C", 2 );
	for ( int k = 0; k < 2; k++ )
		m.s.experiments.items[k]->properties.putI( "fixedReagentMix0B", 1 );
	KineticVMCodeD& vm = m.compile();
	EXPECT_TRUE( m.dBlock( "B" ).empty() );
	for ( const char* j : { "A", "B", "C" } )
		EXPECT_TRUE( m.jBlock( "B", j ).empty() ) << j;
	EXPECT_FALSE( m.jBlock( "A", "B" ).empty() ); // B's column stays: it drives A and C

	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 5.0, 0.7 }, D, J );
	EXPECT_DOUBLE_EQ( -29.65, D[0] );
	EXPECT_EQ( 0.0, D[1] );
	EXPECT_DOUBLE_EQ( 29.65, D[2] );
	for ( int j = 0; j < 3; j++ )
		EXPECT_EQ( 0.0, J[j * 3 + 1] ) << j;
	EXPECT_DOUBLE_EQ( -6.0, J[1 * 3 + 0] );
	vm.disassemble( "fixed" );
	EXPECT_NE( std::string::npos, testReadFile( "aode_disassemble_fixed.txt" ).find( "D[i=1] = 0\n" ) );
}

TEST( KineticRateCodeFixed, AMasterHoldingNothingFixedFreesEveryReagent ) {
	Compiled m( "A + B = C", 2 );
	m.s.experiments.items[0]->properties.putI( "fixedReagentMix0B", 1 );
	m.compile();
	EXPECT_EQ( 8, (int)m.dBlock( "B" ).size() );
}

TEST( KineticRateCodeFixed, SystemWithoutExperimentsHoldsEveryReagentFixed ) {
	Compiled m( "A + B = C", 0 );
	m.compile();
	std::vector<double> D, J;
	m.loadRates( { 3.0, 0.5 } );
	m.evaluate( { 2.0, 5.0, 0.7 }, D, J );
	EXPECT_EQ( std::vector<double>( 3, 0.0 ), D );
	EXPECT_EQ( std::vector<double>( 9, 0.0 ), J );
}

// ---------------------------------------------------------------------------
// Rates against stoichiometry, Jacobians against finite differences
// ---------------------------------------------------------------------------

// dC/dt by the stoichiometric sum over reactions, written independently of
// the compiler: each reaction's rate k C_a C_b leaves every reactant slot and
// enters every product slot.
std::vector<double> stoichiometricRates( KineticSystem& s, const std::vector<double>& k,
                                         const std::vector<double>& c ) {
	std::vector<double> d( c.size(), 0.0 );
	for ( int r = 0; r < s.reactions.count; r++ ) {
		Reaction& x = s.reactions.items[r];
		double rate = k[r] * c[x.in0] * ( x.in1 >= 0 ? c[x.in1] : 1.0 );
		for ( int in : { x.in0, x.in1 } ) {
			if ( in >= 0 ) d[in] -= rate;
		}
		for ( int out : { x.out0, x.out1 } ) {
			if ( out >= 0 ) d[out] += rate;
		}
	}
	return d;
}

struct MechanismCase {
	const char* name;
	std::string text;
};

void PrintTo( const MechanismCase& c, std::ostream* os ) {
	*os << c.name;
}

class KineticRateCodeRandom : public ::testing::TestWithParam<MechanismCase> {};

TEST_P( KineticRateCodeRandom, RatesMatchStoichiometryAndJacobianMatchesCentralDifferences ) {
	Compiled m( GetParam().text );
	KineticVMCodeD& vm = m.compile();
	const int n = m.n;
	std::mt19937 rng( 20240611 );
	std::uniform_real_distribution<double> concentration( 0.05, 3.0 ), rate( 0.1, 10.0 );
	for ( int draw = 0; draw < 8; draw++ ) {
		std::vector<double> k( (size_t)m.nP ), c( (size_t)n );
		for ( double& v : k )
			v = rate( rng );
		for ( double& v : c )
			v = concentration( rng );
		vm.regLoadP( k.data() );
		std::vector<double> D, J;
		m.evaluate( c, D, J );

		// The sparse Jacobian walk equals the walk over every block.
		std::vector<double> full( (size_t)n * n, -99.0 );
		vm.executeMacBlock( vm.code.items, vm.jacobianTable, n * n, full.data() );
		EXPECT_EQ( full, J );

		std::vector<double> truth = stoichiometricRates( m.s, k, c );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( truth[i], D[i], 1e-12 * ( 1.0 + fabs( truth[i] ) ) ) << i;

		// Mass action is at most quadratic in C, so central differences are
		// exact up to rounding.
		for ( int j = 0; j < n; j++ ) {
			const double h = 1e-3 * ( 1.0 + c[j] );
			std::vector<double> up = c, down = c, dUp( (size_t)n ), dDown( (size_t)n );
			up[j] += h;
			down[j] -= h;
			vm.execute_D( up.data(), dUp.data() );
			vm.execute_D( down.data(), dDown.data() );
			for ( int i = 0; i < n; i++ ) {
				double fd = ( dUp[i] - dDown[i] ) / ( 2.0 * h );
				EXPECT_NEAR( fd, J[(size_t)j * n + i], 1e-8 * ( 1.0 + fabs( fd ) ) )
				    << "dD_" << m.s.reagents.items[i] << "/dC_" << m.s.reagents.items[j] << " draw " << draw;
			}
		}
	}
}

std::string network20() {
	return testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" );
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, KineticRateCodeRandom,
    ::testing::Values( MechanismCase{ "FirstOrder", "A = B" }, MechanismCase{ "Association", "A + B = C" },
                       MechanismCase{ "Dimer", "A + A = B" }, MechanismCase{ "Catalyst", "E + S = E + P" },
                       MechanismCase{ "MichaelisMenten", "E + S = ES\nES = E + P" },
                       MechanismCase{ "MixedOrders", "A + B = C + D\nC + C = E + A\nE = B\nD + A = A + A" },
                       MechanismCase{ "Network20", network20() },
                       MechanismCase{ "Chain30", testReadFile( VEK_TEST_DATA_DIR "/kinetic_chain30.txt" ) } ),
    []( const ::testing::TestParamInfo<MechanismCase>& info ) { return std::string( info.param.name ); } );

TEST( KineticRateCodeNetwork, BenchmarkMechanismsHaveTheirSizes ) {
	Compiled network( network20() );
	EXPECT_EQ( 20, network.s.reagents.count );
	EXPECT_EQ( 50, network.s.reactions.count ); // 25 reversible steps
	Compiled chain( testReadFile( VEK_TEST_DATA_DIR "/kinetic_chain30.txt" ) );
	EXPECT_EQ( 30, chain.s.reagents.count );
	EXPECT_EQ( 58, chain.s.reactions.count );
}

} // namespace
