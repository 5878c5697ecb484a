// vek_autotest: the automatic test driver (not built yet).
#include "vek_autotest.h"

void setupTestConfiguration() {}
const char* getTestConfigurationDesc() {
	return "";
}
int canFitToModel( KineticSystem& ) {
	return 0;
}
