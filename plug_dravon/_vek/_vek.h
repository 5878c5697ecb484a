// _vek: the kinetics plugin's shell and its global state.
//
// The globals live for the whole run, constructed by static initialisers.
#ifndef VEK_SHELL_H
#define VEK_SHELL_H

#include "vek_data.h"
#include "vek_exp.h"

extern DravonSystem kSystem;    // the current mechanism with its experiments
extern ProjectData projectData; // the data repository

#endif
