// The plugin's tuning variables in tests: every one back to its start value.
#ifndef VEK_TESTS_TUNINGVARS_H
#define VEK_TESTS_TUNINGVARS_H

#include "vek_vars.h"
#include "zvars.h"

#include <assert.h>

// Walks the table of vek_vars, whatever its size, and sets every variable to
// the initial value the table gives it. Returns how many were reset. Every
// row's variable is registered by name (a broken invariant otherwise).
inline int resetTuningVariables() {
	int reset = 0;
	for ( int i = 0; i < vekTuningVariableCount; i++ ) {
		const VekTuningVariable& row = vekTuningVariables[i];
		ZVarPtr* var = zVarsLookup( row.name );
		assert( var );
		var->setFromDouble( row.initial );
		reset++;
	}
	return reset;
}

#endif
