// view_modelgraph: the mechanism state-graph view. Not built yet: the shell
// calls these when it builds and tears down the interface.
#ifndef VIEW_MODELGRAPH_H
#define VIEW_MODELGRAPH_H

// Will create the floating mechanism view "Vek_ModelViewCS" in the plot area, hidden.
void viewModelCSCreate();
// Will kill the floating mechanism view and collect the garbage.
void viewModelRemove();

#endif
