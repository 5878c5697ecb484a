// ui_model: the model panel (not built yet).
#include "ui_model.h"

int linkedReactionRatesTableCreate( ZUI*, int ) {
	return 0;
}
void saveGroupParameters() {}
