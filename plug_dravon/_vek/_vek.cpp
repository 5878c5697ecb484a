// _vek: the kinetics plugin's shell.
#include "_vek.h"

DravonSystem kSystem;
ProjectData projectData;
