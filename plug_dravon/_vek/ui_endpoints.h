// ui_endpoints: the experiment editor's "Endpoints" panel and the endpoint
// table export.
//
// The reference experiments are the selected experiment's series, master
// first, or for an equilibrium titration its final titration point alone.
// An endpoint is a reagent's simulated concentration at the last stored
// time point (0 before the first simulation). Reagent names are those of
// the initial concentrations of mixing step 0. Main thread only; the
// simulated traces are read under each experiment's tracesLock.
#ifndef UI_ENDPOINTS_H
#define UI_ENDPOINTS_H

#include <string>
#include <vector>

class KineticExperiment;
class ZUI;

// The experiments whose endpoints are listed for experiment `index`
// (empty when there is no such experiment).
std::vector<KineticExperiment*> endpointReferenceExperiments( int index );
// Every reagent's concentration at the experiment's last simulated point,
// one per reagent; zeros when the experiment has no simulated points.
std::vector<double> experimentEndpoints( KineticExperiment* e );
// The names of the reagents: the initial-concentration parameters of step 0.
std::vector<std::string> endpointReagentNames( KineticExperiment* e );

// Writes the endpoints of the selected experiment into the table's value
// cells (its children alternate name cell, value cell).
void updateEndpoints( ZUI* table );
// Rebuilds the name and value cells of experiment i's table and fills them.
void endpointTableFill( int i );
// Writes the endpoint file of the selected experiment. 1 when it was
// written completely; 0 (and the "Failed Export" box) when it cannot be
// opened or written; 0 without a selected experiment.
int exportReagentEndpoints( const char* fileName );

#endif
