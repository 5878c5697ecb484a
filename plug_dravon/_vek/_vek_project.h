// _vek_project: the project as a whole: emptying it and whether the loaded
// one is valid. Main thread only.
#ifndef VEK_SHELL_PROJECT_H
#define VEK_SHELL_PROJECT_H

// 1 after a successful load, 0 after modelClear or a failed load.
extern int modelValid;

// Empties the project: the mechanism with its experiments and constraint
// sets (under kSystem's simulation lock), the repository when
// clearRepository is non-zero, the global fit, the revert stack and the
// ChiScape analysis; lastModelFit, repoFit and stdErrBoundFits stay.
void modelClear( int clearRepository );

#endif
