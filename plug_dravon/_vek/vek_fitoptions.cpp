// vek_fitoptions: fit-option reads and experiment predicates of the fits.
#include "vek_fitoptions.h"

#include "_vek.h"
#include "kineticbase.h"

#include <mutex>

int globalFitOptionI( const char* key, int dflt ) {
	static std::mutex lock;
	std::lock_guard<std::mutex> guard( lock );
	return globalFit.properties.getI( key, dflt );
}

int wholeSpectrumFitOn() {
	return globalFitOptionI( "fitSpectraTotal3D", 0 );
}

int isEquilibriumOrPulseChase( KineticExperiment* e ) {
	return e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 );
}

int isSpectralExperiment( KineticExperiment* e, int wholeSpectrum ) {
	if ( !wholeSpectrum ) return 0;
	if ( !e->properties.has( "spectralData" ) ) return 0;
	return e->slaveToExperimentId == -1 || !isEquilibriumOrPulseChase( e );
}
