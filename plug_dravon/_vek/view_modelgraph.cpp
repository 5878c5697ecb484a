// view_modelgraph: the mechanism state-graph view (not built yet).
#include "view_modelgraph.h"

void viewModelCSCreate() {}
void viewModelRemove() {}
