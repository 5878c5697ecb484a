// vek_fitoptions: fit-option reads and experiment predicates of the fits.
#include "vek_fitoptions.h"

#include "kineticbase.h"
#include "vek_runsettings.h"

#include <assert.h>
#include <string.h>

// Answers each key from the run's copy of the settings, never from the global fit's table; a key
// outside the three stops a debug build at the assert, and a release build returns dflt.
int globalFitOptionI( const char* key, int dflt ) {
	const RunSettings& rs = runSettings();
	if ( !strcmp( key, "fitSpectraTotal3D" ) ) return rs.fitSpectraTotal3D;
	if ( !strcmp( key, "fitSpectraAllowNegativeAbsorbance" ) ) return rs.fitSpectraAllowNegativeAbsorbance;
	if ( !strcmp( key, "fitSpectraComponentsPerExperiment" ) ) return rs.fitSpectraComponentsPerExperiment;
	assert( false && "globalFitOptionI: not a run option of the global fit" );
	return dflt;
}

int wholeSpectrumFitOn() {
	return runSettings().fitSpectraTotal3D;
}

// Either flag set to nonzero is enough; a missing property reads as 0.
int isEquilibriumOrPulseChase( KineticExperiment* e ) {
	return e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 );
}

// Both the whole-spectrum setting and a "spectralData" property are required; then a master
// (slaveToExperimentId -1) always counts, while a slave counts only when it is neither equilibrium
// nor pulse-chase.
int isSpectralExperiment( KineticExperiment* e, int wholeSpectrum ) {
	if ( !wholeSpectrum ) return 0;
	if ( !e->properties.has( "spectralData" ) ) return 0;
	return e->slaveToExperimentId == -1 || !isEquilibriumOrPulseChase( e );
}
