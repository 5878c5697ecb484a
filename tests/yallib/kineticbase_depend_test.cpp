// Tests of rate dependence: effective rates of a mixing step against the
// closed formulas, new references that keep every effective rate, and the
// dependence tests of rates and groups.
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

// The Faraday constant in kJ/(mol·mV), the gas constant in kJ/(mol·K) and the gas constant in
// kcal/(mol·K).
const double F = 0.0964853365, R = 0.0083144621, Rkcal = 0.00198720413;

// The three kinds that have a formula, with their coefficient kinds.
struct KindCase {
	// dependType 0, 1 and 3 select voltage, temperature and concentration. Type 2 (pressure) has
	// no coefficient records, as a later test shows.
	int dependType, coefType;
} const kindCases[] = { { 0, PI_VOLTAGE_COEF }, { 1, PI_TEMPERATURE_COEF }, { 3, PI_SOLVENTCONC_COEF } };

// A two-step mechanism (reactions 0 to 3) with one experiment of two mixing
// steps under a dependence kind; every rate is 10.
struct DependFixture : ::testing::Test {
	KineticSystem s;
	// The default mechanism gives four reactions: 0 and 1 are the forward and reverse of the first
	// step, 2 and 3 those of the second.
	void build( int dependType, const char* mechanism = "A = B\nB = C" ) {
		ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism ) );
		// This adds mixing step 1, so that mixing steps 0 and 1 exist.
		s.newExperiment()->newMixstep( nullptr, 1.0, 1.0 );
		// The dependence kind is set before the parameter records are allocated. coef() looks up
		// the coefficient records of the kind in force.
		s.properties.putI( "rateDependType", dependType );
		s.allocParameterInfo( nullptr );
		for ( int i = 0; i < s.reactions.count; i++ )
			s.paramSetReactionRate( i, 10.0 );
	}
	// Sets the coefficient (second record of the pair) of reaction i.
	void coef( int i, int coefType, double value ) {
		// The first record of the pair holds the rate at the zero point, which a later test
		// compares with the effective rate at 0 mV.
		KineticParameterInfo* pair = s.paramGetRateCoefs( i, coefType );
		ASSERT_TRUE( pair );
		pair[1].value = value;
	}
	void condition( int type, int mixstep, double value ) {
		KineticParameterInfo* p = s.paramGet( type, nullptr, 0, mixstep );
		ASSERT_TRUE( p );
		p->value = value;
	}
	// Effective rates of a mixing step of the dependence in force, from a P
	// whose rate entries start at -1 (untouched entries stay -1).
	std::vector<double> effective( int mixstep ) {
		std::vector<double> P( (size_t)s.reactions.count, -1.0 );
		// If rateDependType is missing it reads as -1. That case, and type 2, fall to the default
		// branch, which runs all three updates.
		switch ( s.properties.getI( "rateDependType", -1 ) ) {
		case 0:
			s.updateVoltageDependentRates( 0, mixstep, P.data() );
			break;
		case 1:
			s.updateTemperatureDependentRates( 0, mixstep, P.data() );
			break;
		case 3:
			s.updateConcentrationDependentRates( 0, mixstep, P.data() );
			break;
		default:
			s.updateVoltageDependentRates( 0, mixstep, P.data() );
			s.updateTemperatureDependentRates( 0, mixstep, P.data() );
			s.updateConcentrationDependentRates( 0, mixstep, P.data() );
		}
		return P;
	}
};

// ---------------------------------------------------------------------------
// Effective rates
// ---------------------------------------------------------------------------

TEST_F( DependFixture, VoltageRatesFollowTheChargeAndTheDirection ) {
	// Reaction 3 keeps coefficient 0. The implied reference is -100 mV at 298 K, and a rate
	// becomes k·exp(±z·F·(V/T - Vref/Tref)/R). With V = 0, F·100/(298·R) ≈ 3.894, so reaction 0
	// gives 10·e^3.894 ≈ 491.1.
	build( 0 );
	coef( 0, PI_VOLTAGE_COEF, 1.0 );
	coef( 1, PI_VOLTAGE_COEF, 1.0 );
	coef( 2, PI_VOLTAGE_COEF, -0.5 );
	condition( PI_VOLTAGE, 1, 0.0 );
	condition( PI_TEMPERATURE, 1, 298.0 );
	std::vector<double> P = effective( 1 );
	EXPECT_NEAR( 491.135, P[0], 1e-3 ); // forward, 100 mV above the reference
	// The sign flips for a reverse reaction, so reaction 1 gives 10·e^-3.894 ≈ 0.2036.
	EXPECT_NEAR( 0.2036, P[1], 1e-4 );  // reverse
	EXPECT_NEAR( 10.0 * exp( -0.5 * F * ( 0.0 / 298.0 + 100.0 / 298.0 ) / R ), P[2], 1e-12 );
	EXPECT_EQ( -1.0, P[3] ); // z 0: left as it was

	condition( PI_VOLTAGE, 1, 50.0 );
	condition( PI_TEMPERATURE, 1, 310.0 );
	P = effective( 1 );
	// The temperature enters beside the voltage, here 50/310 against the reference term 100/298.
	EXPECT_NEAR( 10.0 * exp( F * ( 50.0 / 310.0 + 100.0 / 298.0 ) / R ), P[0], 1e-9 );
	EXPECT_NEAR( 10.0 * exp( -F * ( 50.0 / 310.0 + 100.0 / 298.0 ) / R ), P[1], 1e-12 );
}

TEST_F( DependFixture, TemperatureRatesFollowTheActivationEnergy ) {
	// The rate becomes k·exp(-Ea/R·(1/T - 1/Tref)). For Ea = 50, (1/310 - 1/298)·(-50/R) ≈ 0.781,
	// so 10·e^0.781 ≈ 21.84. Reverse rates use their own coefficient with no sign flip.
	build( 1 );
	coef( 0, PI_TEMPERATURE_COEF, 50.0 );
	coef( 1, PI_TEMPERATURE_COEF, 80.0 );
	condition( PI_TEMPERATURE, 1, 310.0 );
	std::vector<double> P = effective( 1 );
	EXPECT_NEAR( 21.840, P[0], 1e-3 );
	EXPECT_NEAR( 10.0 * exp( -80.0 / R * ( 1.0 / 310.0 - 1.0 / 298.0 ) ), P[1], 1e-9 );
	EXPECT_EQ( -1.0, P[2] );

	// With ea_kcal set, Ea is read in kcal and divided by Rkcal.
	s.properties.putI( "ea_kcal", 1 );
	coef( 0, PI_TEMPERATURE_COEF, 12.0 );
	P = effective( 1 );
	EXPECT_NEAR( 21.911, P[0], 1e-3 );
	EXPECT_NEAR( 10.0 * exp( -12.0 / Rkcal * ( 1.0 / 310.0 - 1.0 / 298.0 ) ), P[0], 1e-9 );
}

TEST_F( DependFixture, ConcentrationRatesFollowTheSolventCoefficient ) {
	// The rate becomes k·exp(a·(c/T - cref/Tref)/R). With no reference concentration set, cref
	// counts as 0: 2·(1/298)/R ≈ 0.807 gives 22.42. Reverse reaction 3 keeps the sign of its own
	// coefficient.
	build( 3 );
	coef( 0, PI_SOLVENTCONC_COEF, 2.0 );
	coef( 3, PI_SOLVENTCONC_COEF, -1.5 );
	condition( PI_SOLVENTCONC, 1, 1.0 );
	condition( PI_TEMPERATURE, 1, 298.0 );
	std::vector<double> P = effective( 1 );
	EXPECT_NEAR( 22.416, P[0], 1e-3 );
	EXPECT_NEAR( 10.0 * exp( -1.5 * ( 1.0 / 298.0 ) / R ), P[3], 1e-9 );

	s.properties.putD( "referenceConcentration", 0.4 );
	condition( PI_TEMPERATURE, 1, 305.0 );
	P = effective( 1 );
	EXPECT_NEAR( 10.0 * exp( 2.0 * ( 1.0 / 305.0 - 0.4 / 298.0 ) / R ), P[0], 1e-9 );
}

TEST_F( DependFixture, AtTheReferenceEveryEffectiveRateIsTheStoredRate ) {
	for ( const KindCase& c : kindCases ) {
		// The system is cleared so that each kind starts from fresh records.
		s.clear();
		build( c.dependType );
		s.properties.putD( "referenceVoltage", -60.0 );
		s.properties.putD( "referenceTemperature", 300.0 );
		s.properties.putD( "referenceConcentration", 0.2 );
		for ( int i = 0; i < 4; i++ ) {
			coef( i, c.coefType, 0.7 * ( i + 1 ) );
			s.paramSetReactionRate( i, 2.0 + i );
		}
		// Each condition is placed on the reference, so every exponent is 0 and each rate stays at
		// its stored value 2 to 5.
		if ( c.dependType == 0 ) condition( PI_VOLTAGE, 0, -60.0 );
		if ( c.dependType == 3 ) condition( PI_SOLVENTCONC, 0, 0.2 );
		condition( PI_TEMPERATURE, 0, 300.0 );
		std::vector<double> P = effective( 0 );
		for ( int i = 0; i < 4; i++ )
			EXPECT_NEAR( 2.0 + i, P[i], 1e-12 ) << c.dependType << " " << i;
	}
}

TEST_F( DependFixture, PressureAndNoDependenceChangeNothing ) {
	for ( int d : { 2, -1 } ) {
		s.clear();
		build( d );
		EXPECT_EQ( nullptr, s.paramGetRateCoefs( 0, PI_PRESSURE_COEF ) );
		// Every entry stays at -1, and no reaction counts as dependent.
		std::vector<double> P = effective( 1 ); // no records, and none needed
		for ( double v : P )
			EXPECT_EQ( -1.0, v );
		EXPECT_EQ( 0, s.isRateDependent( 0, -1, 0 ) );
	}
}

// ---------------------------------------------------------------------------
// A new reference
// ---------------------------------------------------------------------------

// Effective rates of both mixing steps of every dependence, for comparing
// before and after a change of reference.
std::vector<double> allEffective( DependFixture& f ) {
	std::vector<double> out;
	for ( int m = 0; m < 2; m++ ) {
		std::vector<double> P = f.effective( m );
		out.insert( out.end(), P.begin(), P.end() );
	}
	return out;
}

void expectNear( const std::vector<double>& a, const std::vector<double>& b, const char* what ) {
	ASSERT_EQ( a.size(), b.size() );
	for ( size_t i = 0; i < a.size(); i++ )
		EXPECT_NEAR( a[i], b[i], 1e-12 * fabs( a[i] ) ) << what << " " << i;
}

TEST_F( DependFixture, ANewReferenceTemperatureKeepsEveryEffectiveRate ) {
	for ( const KindCase& c : kindCases ) {
		s.clear();
		build( c.dependType );
		s.properties.putD( "referenceConcentration", 0.3 );
		for ( int i = 0; i < 4; i++ )
			coef( i, c.coefType, i == 2 ? 0.0 : 1.0 + i );
		if ( c.dependType == 0 ) condition( PI_VOLTAGE, 1, 20.0 );
		if ( c.dependType == 3 ) condition( PI_SOLVENTCONC, 1, 1.5 );
		condition( PI_TEMPERATURE, 1, 320.0 );
		std::vector<double> rates, effectiveBefore = allEffective( *this );
		for ( int i = 0; i < 4; i++ )
			rates.push_back( s.paramGetReactionRate( i ) );

		// The panel's sequence: all three variants, then the new reference.
		s.updateTemperatureDependentRatesAtRefTemp( 298.0, 310.0 );
		// Every variant runs whatever the kind. The effective rates can match afterwards only if
		// the variants of other kinds leave the rates alone.
		s.updateVoltageDependentRatesAtRefTemp( 298.0, 310.0 );
		s.updateConcentrationDependentRatesAtRefTemp( 298.0, 310.0 );
		// The rescale takes the old and new reference as arguments. The property is changed
		// afterwards so that the effective rates are read against the new reference.
		s.properties.putD( "referenceTemperature", 310.0 );
		EXPECT_NE( rates[0], s.paramGetReactionRate( 0 ) ) << c.dependType;
		EXPECT_EQ( rates[2], s.paramGetReactionRate( 2 ) ); // coefficient 0: untouched
		expectNear( effectiveBefore, allEffective( *this ), "310" );

		// Going back to 298 K must restore the stored rates themselves to within relative
		// rounding.
		s.updateTemperatureDependentRatesAtRefTemp( 310.0, 298.0 );
		s.updateVoltageDependentRatesAtRefTemp( 310.0, 298.0 );
		s.updateConcentrationDependentRatesAtRefTemp( 310.0, 298.0 );
		s.properties.putD( "referenceTemperature", 298.0 );
		for ( int i = 0; i < 4; i++ )
			EXPECT_NEAR( rates[i], s.paramGetReactionRate( i ), 1e-12 * rates[i] );
	}
}

TEST_F( DependFixture, ANewReferenceVoltageOrConcentrationKeepsEveryEffectiveRate ) {
	s.clear();
	build( 0 );
	for ( int i = 0; i < 4; i++ )
		coef( i, PI_VOLTAGE_COEF, 0.5 + i );
	condition( PI_VOLTAGE, 1, 35.0 );
	std::vector<double> before = allEffective( *this );
	// -100 mV is the reference in force when none is set, matching the formula checked above.
	s.updateVoltageDependentRatesAtRefVolt( -100.0, -20.0 );
	s.properties.putD( "referenceVoltage", -20.0 );
	expectNear( before, allEffective( *this ), "voltage" );

	s.clear();
	build( 3 );
	for ( int i = 0; i < 4; i++ )
		coef( i, PI_SOLVENTCONC_COEF, 1.0 - i );
	condition( PI_SOLVENTCONC, 0, 2.0 );
	before = allEffective( *this );
	// The old reference 0 is the concentration used when none is set.
	s.updateConcentrationDependentRatesAtRefConc( 0.0, 0.8 );
	s.properties.putD( "referenceConcentration", 0.8 );
	expectNear( before, allEffective( *this ), "concentration" );
}

TEST_F( DependFixture, ZeroPointsOfARebuildAreTheRatesAtZeroVoltage ) {
	build( 0 );
	coef( 0, PI_VOLTAGE_COEF, 1.0 );
	// Reallocating after the coefficient is set fills the zero point of the pair. At 0 mV and 298
	// K that is 491.135, the same value as the effective rate.
	s.allocParameterInfo( nullptr );
	condition( PI_VOLTAGE, 1, 0.0 );
	condition( PI_TEMPERATURE, 1, 298.0 );
	EXPECT_NEAR( effective( 1 )[0], s.paramGetRateCoefs( 0, PI_VOLTAGE_COEF )[0].value, 1e-9 );
}

// ---------------------------------------------------------------------------
// Dependence tests
// ---------------------------------------------------------------------------

TEST_F( DependFixture, RatesAreDependentWhenTheirCoefficientIsNotZero ) {
	build( 0 );
	coef( 0, PI_VOLTAGE_COEF, 1.0 );
	// The third argument is the group flag. The kind argument -1 means any kind, and the result is
	// the kind found or 0.
	EXPECT_EQ( PI_VOLTAGE_COEF, s.isRateDependent( 0, -1, 0 ) );
	EXPECT_EQ( PI_VOLTAGE_COEF, s.isRateDependent( 0, PI_VOLTAGE_COEF, 0 ) );
	EXPECT_EQ( 0, s.isRateDependent( 0, PI_TEMPERATURE_COEF, 0 ) );
	EXPECT_EQ( 0, s.isRateDependent( 1, -1, 0 ) ); // z 0

	// With the group flag a rate of a link group depends when any rate of it does.
	s.paramInfo.items[0].group = 4;
	s.paramInfo.items[2].group = 4;
	EXPECT_EQ( PI_VOLTAGE_COEF, s.isRateDependent( 2, -1, 1 ) );
	EXPECT_EQ( 0, s.isRateDependent( 2, -1, 0 ) );
	s.paramInfo.items[1].group = 1; // groups below 2 never count
	s.paramInfo.items[3].group = 1;
	// Reaction 3 depends, yet reaction 1 in group 1 stays independent of it.
	coef( 3, PI_VOLTAGE_COEF, 2.0 );
	EXPECT_EQ( 0, s.isRateDependent( 1, -1, 1 ) );
}

TEST_F( DependFixture, AGroupIsDependentThroughItsFirstDependentRate ) {
	build( 0 );
	// Group 6 is reactions 1 to 3, none of them dependent yet.
	for ( int i : { 1, 2, 3 } )
		s.paramInfo.items[i].group = 6;
	int r = -7;
	EXPECT_EQ( 0, s.rateGroupIsDependent( 6, PI_VOLTAGE_COEF, &r ) );
	EXPECT_EQ( -7, r ); // left alone
	// Reaction 3 is made dependent before reaction 2, yet 2 is reported: the search runs in index
	// order, not in the order the coefficients were set.
	coef( 3, PI_VOLTAGE_COEF, 1.0 );
	coef( 2, PI_VOLTAGE_COEF, -1.0 );
	EXPECT_EQ( PI_VOLTAGE_COEF, s.rateGroupIsDependent( 6, PI_VOLTAGE_COEF, &r ) );
	EXPECT_EQ( 2, r );
	// The index pointer may be null.
	EXPECT_EQ( PI_VOLTAGE_COEF, s.rateGroupIsDependent( 6, -1, nullptr ) );
	EXPECT_EQ( 0, s.rateGroupIsDependent( 6, PI_TEMPERATURE_COEF, &r ) );
}

} // namespace
