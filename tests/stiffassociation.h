// The stiff association A + B = C (k+ 10, k- 1) from A 1 and B b0 in excess
// over two time units, observed as C: the association is over within a
// nanosecond when b0 is 1e9, and C stays below A0 = 1 however fast.
#ifndef VEK_TESTS_STIFFASSOCIATION_H
#define VEK_TESTS_STIFFASSOCIATION_H

#include "simsystem.h"

#include <string.h>

// Builds it in m, compiled and not yet simulated; the experiment's own
// integrator tolerance when tolerance > 0. 0 when the mechanism is refused.
inline int buildStiffAssociation( SimSystem& m, double b0, double tolerance = 0.0 ) {
	if ( !m.build( "A + B = C" ) ) return 0;
	m.e().mixsteps[0].duration = 2.0;
	m.e().observableInstructions.add( strdup( "C" ) );
	if ( tolerance > 0.0 ) m.e().properties.putD( "integratorErrorTolerance", tolerance );
	m.rebuild();
	m.rate( 0, 10.0 );
	m.rate( 1, 1.0 );
	m.ic( 0, 0, "A", 1.0 );
	m.ic( 0, 0, "B", b0 );
	m.compile();
	return 1;
}

#endif
