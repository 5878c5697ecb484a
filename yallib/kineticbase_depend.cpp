// kineticbase_depend: rate constants that follow voltage, temperature or the
// concentration of a solvent component.
//
// Under a dependence kind (the property "rateDependType") every rate record
// holds the rate at the reference condition (properties "referenceVoltage",
// "referenceTemperature", "referenceConcentration"); each reaction has a
// coefficient pair (zero point, coefficient) and each mixing step its
// condition records. With k the stored rate, sigma +1 for a forward and -1
// for a reverse reaction, and R in kJ/(mol K) (kcal with "ea_kcal" for the
// temperature formulas):
//   voltage        k exp( sigma z F (V / T - Vref / Tref) / R )
//   temperature    k exp( -Ea / R (1 / T - 1 / Tref) )
//   concentration  k exp( mv (Cs / T - Cref / Tref) / R )
// Every factor is 1 at the reference, and a change of reference rescales the
// stored rates so that every effective rate stays what it was. A rate without
// a pair, or whose coefficient is exactly 0, is never touched, and the
// condition records are read only when some rate depends on them. Pressure
// has a kind but no records and no formula.
#include "kineticbase_system.h"

#include <assert.h>
#include <math.h>
#include <vector>

// The coefficient pair of every reaction for one coefficient kind (null where
// there is none), found in one pass: the first pair of each reaction at
// mixstep 0, as paramGetRateCoefs finds it.
static std::vector<KineticParameterInfo*> coefPairs( KineticSystem& s, int coefType ) {
	std::vector<KineticParameterInfo*> pairs( (size_t)s.reactions.count, nullptr );
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& p = s.paramInfo.items[i];
		if ( p.type != coefType || p.mixstep != 0 || p.reaction < 0 || p.reaction >= s.reactions.count )
			continue;
		if ( pairs[(size_t)p.reaction] ) continue;
		assert( i + 1 < s.paramInfo.count && s.paramInfo.items[i + 1].type == coefType );
		pairs[(size_t)p.reaction] = &p;
	}
	return pairs;
}

// The reactions whose pair of the kind has a coefficient other than 0, with
// that coefficient, in reaction order.
struct DependentRate {
	int reaction;       // reaction index
	double coefficient; // z, Ea or mv
};
static std::vector<DependentRate> dependentRates( KineticSystem& s, int coefType ) {
	std::vector<KineticParameterInfo*> pairs = coefPairs( s, coefType );
	std::vector<DependentRate> out;
	for ( int i = 0; i < s.reactions.count; i++ ) {
		KineticParameterInfo* pair = pairs[(size_t)i];
		if ( pair && pair[1].value != 0.0 ) out.push_back( { i, pair[1].value } );
	}
	return out;
}

static double sigma( int reaction ) {
	return reaction % 2 ? -1.0 : 1.0;
}

// The value of a condition record of an experiment's mixing step; a missing
// record is a broken invariant once some rate depends on it.
static double condition( KineticSystem& s, int type, int experiment, int mixstep ) {
	KineticParameterInfo* p = s.paramGet( type, nullptr, experiment, mixstep );
	assert( p && "condition record" );
	return p->value;
}

static double refVoltage( KineticSystem& s ) {
	return s.properties.getD( "referenceVoltage", -100.0 );
}

static double refTemperature( KineticSystem& s ) {
	return s.properties.getD( "referenceTemperature", 298.0 );
}

static double refConcentration( KineticSystem& s ) {
	return s.properties.getD( "referenceConcentration", 0.0 );
}

// R of the temperature formulas: kcal/(mol K) when "ea_kcal" is set.
static double temperatureR( KineticSystem& s ) {
	return s.properties.getI( "ea_kcal", 0 ) ? KineticSystem::gasConstantKCal : KineticSystem::gasConstantKJ;
}

// The stored rate constant of reaction i (record i of the table).
static double& rate( KineticSystem& s, int i ) {
	assert( i < s.paramInfo.count && s.paramInfo.items[i].type == PI_REACTION_RATE );
	return s.paramInfo.items[i].value;
}

// =====================================================================
// DEPENDENCE TESTS
// =====================================================================

// Step 2 of the test: the kind when the rate has a pair of it with a coefficient other than 0.
static int rateHasCoefficient( KineticSystem& s, int rateIndex, int coefType ) {
	KineticParameterInfo* pair = s.paramGetRateCoefs( rateIndex, coefType );
	return pair && pair[1].value != 0.0 ? coefType : 0;
}

int KineticSystem::isRateDependent( int rateIndex, int coefType, int groupFlag ) {
	if ( coefType == -1 ) {
		for ( int d = 0; d < 4 && coefType == -1; d++ ) {
			if ( paramGetRateCoefs( rateIndex, rateDependCoefTypes[d] ) ) coefType = rateDependCoefTypes[d];
		}
		if ( coefType == -1 ) return 0;
	}
	if ( !groupFlag ) return rateHasCoefficient( *this, rateIndex, coefType );
	assert( rateIndex >= 0 && rateIndex < paramInfo.count );
	int group = paramInfo.items[rateIndex].group;
	if ( group < 2 ) return 0;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type == PI_REACTION_RATE && p.group == group &&
		     rateHasCoefficient( *this, p.reaction, coefType ) ) {
			return coefType;
		}
	}
	return 0;
}

int KineticSystem::rateGroupIsDependent( int group, int coefType, int* rateIndex ) {
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type != PI_REACTION_RATE || p.group != group ) continue;
		int kind = isRateDependent( p.reaction, coefType, 0 );
		if ( kind ) {
			if ( rateIndex ) *rateIndex = p.reaction;
			return kind;
		}
	}
	return 0;
}

// =====================================================================
// EFFECTIVE RATES OF A MIXING STEP
// =====================================================================

void KineticSystem::updateVoltageDependentRates( int experiment, int mixstep, double* P ) {
	std::vector<DependentRate> rates = dependentRates( *this, PI_VOLTAGE_COEF );
	if ( rates.empty() ) return;
	double V = condition( *this, PI_VOLTAGE, experiment, mixstep );
	double T = condition( *this, PI_TEMPERATURE, experiment, mixstep );
	double Vref = refVoltage( *this ), Tref = refTemperature( *this );
	for ( DependentRate& d : rates ) {
		int i = d.reaction;
		P[i] = rate( *this, i ) *
		       exp( sigma( i ) * d.coefficient * faradayKJPerMV * ( V / T - Vref / Tref ) / gasConstantKJ );
	}
}

void KineticSystem::updateTemperatureDependentRates( int experiment, int mixstep, double* P ) {
	std::vector<DependentRate> rates = dependentRates( *this, PI_TEMPERATURE_COEF );
	if ( rates.empty() ) return;
	double T = condition( *this, PI_TEMPERATURE, experiment, mixstep );
	double Tref = refTemperature( *this ), R = temperatureR( *this );
	for ( DependentRate& d : rates ) {
		P[d.reaction] = rate( *this, d.reaction ) * exp( -d.coefficient / R * ( 1.0 / T - 1.0 / Tref ) );
	}
}

void KineticSystem::updateConcentrationDependentRates( int experiment, int mixstep, double* P ) {
	std::vector<DependentRate> rates = dependentRates( *this, PI_SOLVENTCONC_COEF );
	if ( rates.empty() ) return;
	double Cs = condition( *this, PI_SOLVENTCONC, experiment, mixstep );
	double T = condition( *this, PI_TEMPERATURE, experiment, mixstep );
	double Cref = refConcentration( *this ), Tref = refTemperature( *this );
	for ( DependentRate& d : rates ) {
		P[d.reaction] =
		    rate( *this, d.reaction ) * exp( d.coefficient * ( Cs / T - Cref / Tref ) / gasConstantKJ );
	}
}

// =====================================================================
// A NEW REFERENCE
// =====================================================================

// Multiplies the stored rate of every dependent reaction by factor( reaction, coefficient ).
template <class Factor> static void rescaleRates( KineticSystem& s, int coefType, Factor factor ) {
	for ( DependentRate& d : dependentRates( s, coefType ) )
		rate( s, d.reaction ) *= factor( d.reaction, d.coefficient );
}

void KineticSystem::updateTemperatureDependentRatesAtRefTemp( double a, double b ) {
	double R = temperatureR( *this );
	rescaleRates( *this, PI_TEMPERATURE_COEF,
	              [&]( int, double Ea ) { return exp( -Ea / R * ( 1.0 / b - 1.0 / a ) ); } );
}

void KineticSystem::updateVoltageDependentRatesAtRefTemp( double a, double b ) {
	double Vref = refVoltage( *this );
	rescaleRates( *this, PI_VOLTAGE_COEF, [&]( int i, double z ) {
		return exp( sigma( i ) * z * faradayKJPerMV * Vref * ( 1.0 / b - 1.0 / a ) / gasConstantKJ );
	} );
}

void KineticSystem::updateVoltageDependentRatesAtRefVolt( double a, double b ) {
	double Tref = refTemperature( *this );
	rescaleRates( *this, PI_VOLTAGE_COEF, [&]( int i, double z ) {
		return exp( sigma( i ) * z * faradayKJPerMV * ( b - a ) / ( gasConstantKJ * Tref ) );
	} );
}

void KineticSystem::updateConcentrationDependentRatesAtRefTemp( double a, double b ) {
	double Cref = refConcentration( *this );
	rescaleRates( *this, PI_SOLVENTCONC_COEF, [&]( int, double mv ) {
		return exp( mv * Cref / gasConstantKJ * ( 1.0 / b - 1.0 / a ) );
	} );
}

void KineticSystem::updateConcentrationDependentRatesAtRefConc( double a, double b ) {
	double Tref = refTemperature( *this );
	rescaleRates( *this, PI_SOLVENTCONC_COEF,
	              [&]( int, double mv ) { return exp( mv * ( b - a ) / ( gasConstantKJ * Tref ) ); } );
}
