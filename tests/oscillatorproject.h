// The project whose simulation stops short, built in kSystem: a
// predator-prey oscillation (A + X = 2 X, X + Y = 2 Y, Y = B, with A in large
// excess) over 10^6 time units, observed as X with 41 data points and a
// sigma per point in the repository. It takes more steps than one
// integration may, so its simulation stops short.
#ifndef VEK_TESTS_OSCILLATORPROJECT_H
#define VEK_TESTS_OSCILLATORPROJECT_H

#include "autotestproject.h"
#include "fitproject.h"

#include <string.h>

namespace autotestrun {

// Builds the project in an emptied kSystem; returns its master, or null
// when its data could not be attached.
inline KineticExperiment* oscillatorProject() {
	FitProject::reset();
	if ( !FitProject::mechanism( "A + X = X + X\nX + Y = Y + Y\nY = B" ) ) return nullptr;
	KineticExperiment* e = master( "X", 1e6 );
	FitProject::table();
	const double rates[6] = { 1e-6, 0, 1, 0, 1, 0 };
	for ( int r = 0; r < 6; r++ )
		kSystem.paramSetReactionRate( r, rates[r] );
	int count = 0;
	KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
	for ( int j = 0; j < count; j++ ) {
		const char* name = kSystem.reagents.items[j];
		ic[j].value = !strcmp( name, "A" )   ? 1e6
		              : !strcmp( name, "X" ) ? 1.0
		              : !strcmp( name, "Y" ) ? 0.5
		                                     : 0.0;
		ic[j].fitFlag = 0;
	}
	return attachData( e, 41, 1e6, 0.01, []( double ) { return 1.0; } ) ? e : nullptr;
}

} // namespace autotestrun

#endif
