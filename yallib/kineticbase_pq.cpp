// kineticbase_pq: the parameter vectors Q and P of a KineticSystem.
//
// Q (one column, doubles) packs the whole table: nR rates, nO observable
// constants, four conditions (voltage, temperature, pressure, solvent
// concentration at mixstep 0) per experiment in list order, then each
// experiment's mixstep-0 initial concentrations in list and reagent order.
// P is one experiment's register vector:
//   0 .. nR-1            rate constants
//   nR .. nR+nO-1        observable constants
//   nR+nO .. nR+nO+4     VOLT, TEMP, PRES, SCONC, CONC
//   nR+nO+5+r            initial concentration of reagent r at mixstep 0
// The rows of a record in Q and P are its qIndex and pIndex; every access to
// Q and P is bounds-checked by the matrix.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "zmat.h"

#include <assert.h>

// The value of the first condition record of a kind for (experiment, mixstep), or dflt.
static double conditionValue( KineticSystem& s, int type, int experiment, int mixstep, double dflt ) {
	KineticParameterInfo* p = s.paramGet( type, nullptr, experiment, mixstep );
	return p ? p->value : dflt;
}

// The observable constants of the table (kind 2, mixstep 0): the first and their count.
static KineticParameterInfo* observableConstants( KineticSystem& s, int& count ) {
	return s.paramGet( PI_OBS_CONST, &count, -1, 0 );
}

int KineticSystem::getPLength() {
	int nO = 0;
	observableConstants( *this, nO );
	return reagents.count + reactions.count + nO + 5;
}

void KineticSystem::getQ( ZMat& Q ) {
	int nR = reactions.count, nC = reagents.count, nE = experiments.count, nO = 0;
	KineticParameterInfo* obs = observableConstants( *this, nO );
	Q.alloc( nO + nR + ( nC + 4 ) * nE, 1, zmatF64 );
	int row = 0;
	for ( int i = 0; i < nR; i++ )
		Q.getD( row++, 0 ) = paramInfo.items[i].value;
	for ( int k = 0; k < nO; k++ )
		Q.getD( row++, 0 ) = obs[k].value;
	for ( int e = 0; e < nE; e++ ) {
		Q.getD( row++, 0 ) = conditionValue( *this, PI_VOLTAGE, e, 0, 0.0 );
		Q.getD( row++, 0 ) = conditionValue( *this, PI_TEMPERATURE, e, 0, 1.0 );
		Q.getD( row++, 0 ) = conditionValue( *this, PI_PRESSURE, e, 0, 1.0 );
		Q.getD( row++, 0 ) = conditionValue( *this, PI_SOLVENTCONC, e, 0, 1.0 );
	}
	for ( int e = 0; e < nE; e++ ) {
		int n = 0;
		KineticParameterInfo* ic = paramGet( PI_INIT_COND, &n, e, 0 );
		for ( int j = 0; j < n; j++ )
			Q.getD( row++, 0 ) = ic[j].value;
	}
}

void KineticSystem::getP( ZMat Q, int experiment, ZMat& P, int mixstep ) {
	assert( Q.type == zmatF64 );
	assert( experiment >= 0 && experiment < experiments.count );
	int nR = reactions.count, nO = 0;
	KineticParameterInfo* obs = observableConstants( *this, nO );
	P.alloc( reagents.count + 5 + nO + nR, 1, zmatF64 );
	for ( int i = 0; i < nR; i++ )
		P.getD( i, 0 ) = Q.getD( paramInfo.items[i].qIndex, 0 );
	for ( int k = 0; k < nO; k++ )
		P.getD( nR + k, 0 ) = Q.getD( obs[k].qIndex, 0 );

	int c = nR + nO;
	P.getD( c, 0 ) = conditionValue( *this, PI_VOLTAGE, experiment, mixstep, 0.0 );
	P.getD( c + 1, 0 ) = conditionValue( *this, PI_TEMPERATURE, experiment, mixstep, 1.0 );
	P.getD( c + 2, 0 ) = conditionValue( *this, PI_PRESSURE, experiment, mixstep, 1.0 );
	P.getD( c + 3, 0 ) = conditionValue( *this, PI_SOLVENTCONC, experiment, mixstep, 1.0 );

	int seriesReagent = experiments.items[experiment]->reagentIndexForSeries;
	P.getD( c + 4, 0 ) = 1.0;
	if ( seriesReagent != -1 ) {
		int n = 0;
		KineticParameterInfo* ic = paramGet( PI_INIT_COND, &n, experiment, mixstep );
		assert( ic && seriesReagent >= 0 && seriesReagent < n );
		P.getD( c + 4, 0 ) = ic[seriesReagent].value;
	}

	int n = 0;
	KineticParameterInfo* ic = paramGet( PI_INIT_COND, &n, experiment, 0 );
	for ( int j = 0; j < n; j++ )
		P.getD( c + 5 + j, 0 ) = Q.getD( ic[j].qIndex, 0 );
}

void KineticSystem::putQ( ZMat Q ) {
	assert( Q.type == zmatF64 );
	int nR = reactions.count, nO = 0;
	KineticParameterInfo* obs = observableConstants( *this, nO );
	for ( int i = 0; i < nR; i++ )
		paramInfo.items[i].value = Q.getD( i, 0 );
	for ( int k = 0; k < nO; k++ )
		obs[k].value = Q.getD( nR + k, 0 );
	// The condition rows are not written back.
	int row = nR + nO + 4 * experiments.count;
	for ( int e = 0; e < experiments.count; e++ ) {
		int n = 0;
		KineticParameterInfo* ic = paramGet( PI_INIT_COND, &n, e, 0 );
		for ( int j = 0; j < n; j++ )
			ic[j].value = Q.getD( row++, 0 );
	}
}

void KineticSystem::paramInitPQIndex() {
	int nR = reactions.count, nO = 0;
	KineticParameterInfo* obs = observableConstants( *this, nO );
	assert( paramInfo.count >= nR );
	for ( int i = 0; i < nR; i++ ) {
		assert( paramInfo.items[i].type == PI_REACTION_RATE );
		paramInfo.items[i].qIndex = paramInfo.items[i].pIndex = i;
	}
	for ( int k = 0; k < nO; k++ )
		obs[k].qIndex = obs[k].pIndex = nR + k;
	int row = nR + nO + 4 * experiments.count;
	for ( int e = 0; e < experiments.count; e++ ) {
		int n = 0;
		KineticParameterInfo* ic = paramGet( PI_INIT_COND, &n, e, 0 );
		for ( int j = 0; j < n; j++ ) {
			ic[j].qIndex = row++;
			ic[j].pIndex = nR + nO + 5 + j;
		}
	}
}
