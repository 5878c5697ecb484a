// Starting values for multi-exponential fits (see the header). The rate unit
// ln 64/(window length) makes exp(−k·t) fall by a factor of 64 over the whole
// window; a multiplier m makes a term fall by 64 within 1/m of the window.
#include "qarfit_shared.h"

#include "matrixn_lu.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace {

const double LN64 = 4.1588830833596715;

// Multipliers of each model, fastest term first.
struct RateModel {
	int numExps;           // exponential terms
	bool linear;           // with a linear term s·t
	int count;             // multipliers in use
	double multipliers[4]; // one per exponential term
};

const RateModel rateModels[] = {
    { 1, false, 1, { 1 } },          { 2, false, 2, { 6, 1 } },    { 3, false, 3, { 8, 3, 1 } },
    { 4, false, 4, { 8, 3, 2, 1 } }, { 0, true, 0, { 0 } },        { 1, true, 1, { 4 } },
    { 2, true, 2, { 10, 3 } },       { 3, true, 3, { 10, 3, 2 } },
};

} // namespace

void get_assumed_rates( int num_ms, double t0, double t1, const VectorN& ms, VectorN& rates ) {
	assert( ms.n == num_ms );
	assert( rates.n == ( num_ms + 1 ) );
	double unit = LN64 / ( t1 - t0 );
	for ( int j = 0; j < num_ms; j++ )
		rates[j] = unit * ms[j];
	rates[num_ms] = 0.0;
}

void get_assumed_rates( int num_rates, double t0, double t1, int num_exps, bool linear, double* last_fraction,
                        VectorN& rates ) {
	assert( num_rates == ( num_exps + 1 ) );
	assert( rates.n == num_rates );
	const RateModel* model = nullptr;
	for ( const RateModel& m : rateModels ) {
		if ( m.numExps == num_exps && m.linear == linear ) model = &m;
	}
	if ( !model ) assert( 0 && "Invalid model" );
	int mcount = model->count;
	assert( mcount == num_exps );
	VectorN ms;
	ms.init_from_array( model->multipliers, mcount );
	get_assumed_rates( mcount, t0, t1, ms, rates );
	if ( last_fraction ) {
		*last_fraction = ( linear && mcount > 0 ) ? 1.0 / model->multipliers[mcount - 1] : 0.0;
	}
}

void get_desired_sample_times( int num_rates, const VectorN& rates, double t0, double t1,
                               VectorN& desired_times ) {
	assert( rates.n == num_rates );
	assert( desired_times.n == num_rates );
	for ( int i = 0; i < num_rates - 1; i++ ) {
		desired_times[i] = ( LN64 / rates[i] ) * ( ( t1 - t0 ) / t1 ) + t0;
	}
	desired_times[num_rates - 1] = t0;
}

void guess_amplitudes( int num_exps, const VectorN& rates, const VectorN& times, const VectorN& samps,
                       VectorN& amplitudes ) {
	int n = num_exps + 1;
	assert( rates.n == n );
	assert( times.n == n );
	assert( samps.n == n );
	assert( amplitudes.n == n );

	MatrixN M( n, n );
	M.fill( 0.0 );
	for ( int i = 0; i < n; i++ ) {
		for ( int k = 0; k < num_exps; k++ )
			M( i, k ) = exp( -rates[k] * times[i] );
		M( i, num_exps ) = 1.0;
	}
	VectorN r( n );
	r.fill( 0.0 );
	for ( int i = 0; i < n; i++ )
		r[i] = samps[i] - times[i] * rates[num_exps];

	IntVectorN piv( n );
	try {
		matrix_lu_decompose( M.m, piv.v, n );
		matrix_lu_backsub( M.m, piv.v, r.v, n );
	} catch ( MatrixN_Exception e ) {
		printf( "Exception in LU system. Using all ones as guess.\n" );
		printf( "MatrixN error %d : %s\n", e.code, e.msg.c_str() );
		r.fill( 1.0 );
	}
	amplitudes.fill_from_array( r.v );
}
