// vek_vars: the plugin's tuning variables, defined and registered from the
// table in vek_vars.h.
#include "vek_vars.h"

#include "kineticbase_trace.h"
#include "zvars.h"

#define VEK_DEFINE_TUNING_VARIABLE( type, name, initial, registered, lo, hi ) type name = (type)( initial );
VEK_SHELL_TUNING_VARIABLES_1( VEK_DEFINE_TUNING_VARIABLE )
VEK_SHELL_TUNING_VARIABLES_2( VEK_DEFINE_TUNING_VARIABLE )
#undef VEK_DEFINE_TUNING_VARIABLE

namespace {

template <class T> struct ZVarTypeOf;
template <> struct ZVarTypeOf<int> {
	enum { value = ZVT_INT };
};
template <> struct ZVarTypeOf<float> {
	enum { value = ZVT_FLOAT };
};
template <> struct ZVarTypeOf<double> {
	enum { value = ZVT_DOUBLE };
};

} // namespace

#define VEK_TUNING_VARIABLE_ROW( type, name, initial, registered, lo, hi )                                   \
	{ #name, ZVarTypeOf<type>::value, (double)(type)( initial ), registered, lo, hi, (void*)&name },
const VekTuningVariable vekTuningVariables[] = { VEK_TUNING_VARIABLES( VEK_TUNING_VARIABLE_ROW ) };
#undef VEK_TUNING_VARIABLE_ROW
const int vekTuningVariableCount = (int)( sizeof( vekTuningVariables ) / sizeof( vekTuningVariables[0] ) );

// The file's static initialiser: registers the variables marked registered,
// in the table's order, each with its range.
static struct VekTuningVariablesRegistrar {
	VekTuningVariablesRegistrar() {
#define VEK_REGISTER_TUNING_VARIABLE( type, name, initial, registered, lo, hi )                              \
	if ( registered ) zVarsAdd( #name, &name, lo, hi );
		VEK_TUNING_VARIABLES( VEK_REGISTER_TUNING_VARIABLE )
#undef VEK_REGISTER_TUNING_VARIABLE
	}
} vekTuningVariablesRegistrar;
