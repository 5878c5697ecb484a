// zrand: the random number generators.
//
// One Mersenne Twister (MT19937, the 1998 generator with its 69069 seeding)
// feeds every routine whose name carries no suffix; the Fast routines draw
// from the C library's rand() (seeded together with the twister), and
// zrandNRI from a separate 64-bit xorshift-multiply generator. Unseeded, the
// twister seeds itself (and rand()) with 4357 on first use. The state is a
// set of unlocked globals: callers on several threads share it.
#ifndef ZRAND_H
#define ZRAND_H

// Seeds the twister and rand() with seed.
void zrandSeed( unsigned int seed );
// Seeds both with the microseconds of the current wall time; returns the seed.
unsigned int zrandSeedFromTime();

// The next 32-bit output of the twister.
unsigned int zrandU32();

// hi when lo == hi; else lo + (x mod (hi - lo)) for the next output x, so a
// value of [lo, hi) (of (hi, lo] when hi < lo).
int zrandI( int lo, int hi );
// lo + (hi - lo) * x * 2^-32, computed in float: [lo, hi], hi itself possible
// through rounding.
float zrandF( float lo, float hi );
// lo + (hi - lo) * x / (2^32 - 1): [lo, hi], both ends possible.
double zrandD( double lo, double hi );

// A standard normal deviate (polar method; the second value of each pair is
// kept for the next call).
float zrandGaussianF();
// A deviate g of the same source mapped to g * width + 0.5, clamped to [0, 1].
float zrandGaussianNormalizedF( float width );

// An index of [0, count) drawn with probability proportional to its weight.
// sum < 0 asks for the total to be computed (count <= 0 then gives count - 1);
// a caller's sum of 0 draws uniformly; count - 1 when no running total
// exceeds the draw.
int zrandBiasI( int* weights, int count, int sum );

// A Zipf-distributed integer >= 1 with exponent power > 1, as a double.
double zrandZipf( double power );

// From rand(): lo + rand() mod (hi - lo) with the bounds put in order (hi
// when equal); the float and double forms give min + (rand() & 0x7fff) *
// 2^-15 * (max - min).
int zrandFastI( int lo, int hi );
float zrandFastF( float lo, float hi );
double zrandFastD( double lo, double hi );

// From the separate xorshift generator: lo + (low 32 bits of the new state)
// mod (hi - lo); hi when equal.
int zrandNRI( int lo, int hi );

#endif
