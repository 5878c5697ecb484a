// ui_assign: binding repository data to experiment observables, and storing
// the results of the spectra analyses back into the repository.
//
// "Vek_AssignData" binds a row of the repository list (a trace, a
// collection onto a concentration series, spectra onto observables, SVD
// amplitudes) to an observable of an experiment; "Vek_AssignConcFromData"
// copies the series values the import stored into the experiment's series.
// Structural changes of kSystem hold its simulationLock. Main thread.
#ifndef UI_ASSIGN_H
#define UI_ASSIGN_H

#include "ztl.h"

struct TraceCollection;
struct KineticTrace;
class DravonExperiment;
class KineticExperiment;

// A collection onto a series: the series grows or shrinks to the traces.
// 1 when bound.
int assignDataToExperimentObservableSeries( TraceCollection* collection, DravonExperiment* experiment,
                                            int observableIndex, double offset );
// SVD amplitudes onto an experiment without series members; 1 when done.
int assignSVDDataToExperimentObservables( TraceCollection* collection, DravonExperiment* experiment,
                                          int value );
// Spectra traces onto the experiment's plain observables.
int assignSpectralDataToExperimentObservables( TraceCollection* collection, DravonExperiment* experiment );
void postAssignSpectra( DravonExperiment* experiment );
void updateSystemParameterizationForSVDAndSpectra( TraceCollection* collection,
                                                   DravonExperiment* experiment );

// Analysis results as repository collections; each returns the id.
int updateComponentSpectraInRepo( ZTLVec<KineticTrace*>& traces, const char* optime, const char* source,
                                  int postulated, int collectionId );
int updateComponentConcsInRepo( ZTLVec<KineticTrace*>& traces, const char* optime, const char* source );
int updateReconstructedSpectraInRepo( KineticTrace* trace, const char* optime, const char* source,
                                      int collectionId, int observedSpectraId );

// The relative series value difference (to the smaller of the two values)
// at and above which the data and the experiment disagree.
#define ASSIGN_SERIES_MISMATCH 1e-5

#endif
