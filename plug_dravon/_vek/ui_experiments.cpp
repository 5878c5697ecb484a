// ui_experiments: the experiment editor (not built yet).
#include "ui_experiments.h"

void viewExperimentsCreate() {}
void viewExperimentsRemove() {}
