// zrand: Mersenne Twister, rand()-based and xorshift generators, and the
// distributions drawn from them. See zrand.h.
#include "zrand.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>

// ---------------------------------------------------------------- Mersenne Twister

enum {
	mtN = 624, // state words
	mtM = 397, // middle distance
};
static const uint32_t mtMatrixA = 0x9908b0dfu;
static const uint32_t mtUpperMask = 0x80000000u;
static const uint32_t mtLowerMask = 0x7fffffffu;

static uint32_t mt[mtN];  // twister state
static int mti = mtN + 1; // next word to temper; mtN + 1: never seeded

static int gaussianCached = 0;   // 1 while gaussianSecond holds the pair's unused value
static float gaussianSecond = 0; // second deviate of the last polar pair

static uint64_t nrv = 0x38ecac5fb3251641ull; // xorshift generator state

static void mtSeed( uint32_t seed ) {
	mt[0] = seed;
	for ( int i = 1; i < mtN; i++ )
		mt[i] = 69069u * mt[i - 1];
	mti = mtN;
}

void zrandSeed( unsigned int seed ) {
	mtSeed( seed );
	srand( seed );
	gaussianCached = 0; // a seed fixes the Gaussian sequence too
}

unsigned int zrandSeedFromTime() {
	struct timeval tv;
	gettimeofday( &tv, nullptr );
	unsigned int seed = (unsigned int)tv.tv_usec;
	zrandSeed( seed );
	return seed;
}

unsigned int zrandU32() {
	static const uint32_t mag01[2] = { 0, mtMatrixA };
	if ( mti >= mtN ) {
		// A draw before any seed seeds with 4357, which also calls srand and drops any cached
		// Gaussian deviate.
		if ( mti == mtN + 1 ) zrandSeed( 4357 );
		int k = 0;
		// The state is regenerated in three parts because word k + mtM runs past the end for later
		// words. The second loop uses k + mtM - mtN instead, and the last word pairs with word 0.
		for ( ; k < mtN - mtM; k++ ) {
			uint32_t y = ( mt[k] & mtUpperMask ) | ( mt[k + 1] & mtLowerMask );
			mt[k] = mt[k + mtM] ^ ( y >> 1 ) ^ mag01[y & 1];
		}
		for ( ; k < mtN - 1; k++ ) {
			uint32_t y = ( mt[k] & mtUpperMask ) | ( mt[k + 1] & mtLowerMask );
			mt[k] = mt[k + ( mtM - mtN )] ^ ( y >> 1 ) ^ mag01[y & 1];
		}
		uint32_t y = ( mt[mtN - 1] & mtUpperMask ) | ( mt[0] & mtLowerMask );
		mt[mtN - 1] = mt[mtM - 1] ^ ( y >> 1 ) ^ mag01[y & 1];
		mti = 0;
	}
	// Tempering mixes the bits of the stored word before it is returned; the state word itself is
	// unchanged.
	uint32_t y = mt[mti++];
	y ^= y >> 11;
	y ^= ( y << 7 ) & 0x9d2c5680u;
	y ^= ( y << 15 ) & 0xefc60000u;
	y ^= y >> 18;
	return y;
}

// ---------------------------------------------------------------- uniform draws

// lo + (x mod |hi - lo|) towards hi, in 64-bit arithmetic so that no span
// of two ints overflows.
static int spanDraw( int lo, int hi, uint32_t x ) {
	int64_t span = (int64_t)hi - lo;
	// With lo = -5 and hi = 3 the span is 8 and the result lies in -5..2. With lo = 3 and hi = -5
	// it is 3 - (x mod 8), in -4..3. So lo can be drawn and hi cannot.
	if ( span > 0 ) return (int)( lo + (int64_t)( x % (uint64_t)span ) );
	return (int)( lo - (int64_t)( x % (uint64_t)( -span ) ) );
}

int zrandI( int lo, int hi ) {
	if ( lo == hi ) return hi;
	return spanDraw( lo, hi, zrandU32() );
}

float zrandF( float lo, float hi ) {
	const float scale = 1.0f / 4294967296.0f;
	return lo + ( hi - lo ) * ( (float)zrandU32() * scale );
}

double zrandD( double lo, double hi ) {
	// Dividing by 2^32 - 1 lets the largest draw reach hi exactly, unlike zrandF, which divides by
	// 2^32.
	return lo + ( hi - lo ) * ( (double)zrandU32() / 4294967295.0 );
}

// ---------------------------------------------------------------- distributions

float zrandGaussianF() {
	if ( gaussianCached ) {
		gaussianCached = 0;
		return gaussianSecond;
	}
	float p, q, s;
	do {
		p = 2.0f * zrandF( 0, 1 ) - 1.0f;
		q = 2.0f * zrandF( 0, 1 ) - 1.0f;
		s = p * p + q * q;
	} while ( s >= 1.0f || s == 0.0f );
	float f = sqrtf( -2.0f * logf( s ) / s );
	// Each accepted point gives two independent deviates; the second is returned by the next call.
	gaussianSecond = q * f;
	gaussianCached = 1;
	return p * f;
}

float zrandGaussianNormalizedF( float width ) {
	float v = zrandGaussianF() * width + 0.5f;
	if ( v < 0 ) v = 0;
	if ( v > 1 ) v = 1;
	return v;
}

int zrandBiasI( int* weights, int count, int sum ) {
	if ( sum < 0 ) {
		// With sum < 0 the weights are added up here; with no weights the result is count - 1.
		if ( count <= 0 ) return count - 1;
		sum = 0;
		for ( int i = 0; i < count; i++ )
			sum += weights[i];
	} else if ( sum == 0 ) {
		// A zero sum draws an index evenly from 0..count-1 and ignores the weights.
		return zrandI( 0, count );
	}
	int r = zrandI( 0, sum );
	int running = 0;
	for ( int i = 0; i < count; i++ ) {
		running += weights[i];
		// For weights {1, 3} with sum 4, r is 0..3: r = 0 gives index 0, and r = 1, 2 or 3 gives
		// index 1.
		if ( running > r ) return i;
	}
	return count - 1;
}

double zrandZipf( double power ) {
	double a = power - 1.0;
	double b = pow( 2.0, a );
	double x, t;
	for ( ;; ) {
		double u = zrandF( 0, 1 );
		double v = zrandF( 0, 1 );
		x = floor( pow( u, -1.0 / a ) );
		t = pow( 1.0 + 1.0 / x, a );
		if ( v * x * ( t - 1.0 ) / ( b - 1.0 ) <= t / b ) break;
	}
	return x;
}

// ---------------------------------------------------------------- rand() and xorshift

int zrandFastI( int lo, int hi ) {
	if ( lo == hi ) return hi;
	// Unlike zrandI, the ends are swapped first, so the result runs from the smaller end up to,
	// but not including, the larger.
	if ( hi < lo ) {
		int t = lo;
		lo = hi;
		hi = t;
	}
	return spanDraw( lo, hi, (uint32_t)rand() );
}

float zrandFastF( float lo, float hi ) {
	float mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
	// Only the low 15 bits of rand() are used, giving 32768 evenly spaced values from the smaller
	// end, with the larger end excluded.
	return mn + (float)( rand() & 0x7fff ) * ( 1.0f / 32768.0f ) * ( mx - mn );
}

double zrandFastD( double lo, double hi ) {
	double mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
	return mn + (double)( rand() & 0x7fff ) * ( 1.0 / 32768.0 ) * ( mx - mn );
}

int zrandNRI( int lo, int hi ) {
	nrv ^= nrv >> 21;
	nrv ^= nrv << 25;
	nrv ^= nrv >> 4;
	nrv *= 2685821657736338717ull;
	// The state advances before the lo == hi check, so every call moves the sequence one step.
	if ( lo == hi ) return hi;
	return spanDraw( lo, hi, (uint32_t)nrv );
}
