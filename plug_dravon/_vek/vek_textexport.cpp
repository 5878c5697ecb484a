// vek_textexport: simulation and fit text export (not built yet).
#include "vek_textexport.h"

int exportDravonSimulation( KineticExperiment*, const char*, const char* ) {
	return 0;
}
int exportDravonAnalyticFit( KineticExperiment*, const char*, const char* ) {
	return 0;
}
