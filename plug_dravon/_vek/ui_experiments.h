// ui_experiments: the experiment editor of the control panel. Not built yet:
// the shell calls these at the moments the editor will need them.
#ifndef UI_EXPERIMENTS_H
#define UI_EXPERIMENTS_H

// Will build the whole editor (a tab and a panel per master, a plot panel per experiment) from kSystem.
void viewExperimentsCreate();
// Will kill the editor's panels, tabs and plot panels and collect the garbage.
void viewExperimentsRemove();

#endif
