#ifndef VEK_AUTOTEST_H
#define VEK_AUTOTEST_H
class KineticSystem;

// Sets the fitter options of the configuration named by the "-c" option.
void setupTestConfiguration();
// The configuration description (build, configuration, fitter and its
// options); the text is kept until the next call.
const char* getTestConfigurationDesc();
// 1 when some experiment of system has a plotted observable with data.
int canFitToModel( KineticSystem& system );

#endif
