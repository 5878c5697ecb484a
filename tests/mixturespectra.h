// Time-resolved spectra of a known mixture, for tests of the decomposition.
//
// 26 times (0 to 5 s) by 31 wavelengths (400 to 700 nm). Two species:
// Gaussian bands at 480 nm (sd 30, height 1) and 600 nm (sd 40, height 0.7)
// with concentrations e^-t and 1 - e^-t. An optional weak third species, an
// intermediate t e^-t with a band at 540 nm (sd 25) of the given height. Noise
// of sd 2e-4 from a seeded generator. Every value, noise included, is then
// multiplied by scale: the same spectra in another unit of signal.
//
// The singular values of the two-species spectra at scale 1 are about 8.16
// and 3.67, the noise's about 2e-3; a third species of height 0.02 adds one
// near 0.02, ten times the noise.
#ifndef MIXTURESPECTRA_H
#define MIXTURESPECTRA_H

#include "zmat.h"

#include <math.h>

#include <random>
#include <vector>

struct MixtureSpectra {
	ZMat data; // times x wavelengths
	std::vector<double> times, waves;
	int species = 2; // the components the mixture holds
};

inline MixtureSpectra mixtureSpectra( double scale, double weak = 0.0, unsigned seed = 1 ) {
	MixtureSpectra m;
	const int T = 26, W = 31;
	m.species = weak != 0 ? 3 : 2;
	m.data.alloc( T, W, zmatF64 );
	std::mt19937 gen( seed );
	std::normal_distribution<double> noise( 0.0, 2e-4 );
	for ( int i = 0; i < T; i++ )
		m.times.push_back( 0.2 * i );
	for ( int j = 0; j < W; j++ )
		m.waves.push_back( 400.0 + 10.0 * j );
	for ( int i = 0; i < T; i++ )
		for ( int j = 0; j < W; j++ ) {
			double t = m.times[(size_t)i], w = m.waves[(size_t)j];
			double band1 = exp( -0.5 * pow( ( w - 480 ) / 30, 2 ) ),
			       band2 = 0.7 * exp( -0.5 * pow( ( w - 600 ) / 40, 2 ) ),
			       band3 = exp( -0.5 * pow( ( w - 540 ) / 25, 2 ) );
			double v = exp( -t ) * band1 + ( 1 - exp( -t ) ) * band2 + weak * t * exp( -t ) * band3;
			m.data.putD( i, j, scale * ( v + noise( gen ) ) );
		}
	return m;
}

#endif
