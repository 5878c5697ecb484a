#ifndef VEK_TEXTEXPORT_H
#define VEK_TEXTEXPORT_H
class KineticExperiment;

// The simulation export of one experiment: its family of column text files
// named from chosenPath, with the option file cfgPath ("" for none) handed
// to the figure. 1 when every file was written.
int exportDravonSimulation( KineticExperiment* experiment, const char* chosenPath, const char* cfgPath );
// The analytic-fit export: data and fitted-function files from basePath and
// their figure at epsPath. 1 when every file was written.
int exportDravonAnalyticFit( KineticExperiment* experiment, const char* basePath, const char* epsPath );

#endif
