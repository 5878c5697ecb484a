// The plugin's tuning variables in tests: every one back to its start value.
#ifndef VEK_TESTS_TUNINGVARS_H
#define VEK_TESTS_TUNINGVARS_H

#include "vek_vars.h"
#include "zvars.h"

#include <assert.h>

// Walks the table of vek_vars, whatever its size, and sets every variable,
// registered by name or plain, to the initial value the table gives it.
// Returns how many were reset.
inline int resetTuningVariables() {
	int reset = 0;
	for ( int i = 0; i < vekTuningVariableCount; i++ ) {
		const VekTuningVariable& row = vekTuningVariables[i];
		int known = zVarsStore( row.type, row.address, row.initial );
		assert( known && "resetTuningVariables: a row of an unknown type" );
		(void)known;
		reset++;
	}
	return reset;
}

#endif
