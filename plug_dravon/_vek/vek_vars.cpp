// vek_vars: the plugin's tuning variables, defined and registered from the
// table in vek_vars.h.
#include "vek_vars.h"

#include "zvars.h"

#define VEK_DEFINE_TUNING_VARIABLE( type, name, initial, bounded, lo, hi ) type name = (type)( initial );
VEK_TUNING_VARIABLES( VEK_DEFINE_TUNING_VARIABLE )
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

template <class T>
void registerTuningVariable( const char* name, T* var, int bounded, double lo, double hi ) {
	if ( bounded )
		zVarsAdd( name, var, lo, hi );
	else
		zVarsAdd( name, var );
}

} // namespace

#define VEK_TUNING_VARIABLE_ROW( type, name, initial, bounded, lo, hi )                                      \
	{ #name, ZVarTypeOf<type>::value, (double)(type)( initial ), bounded, lo, hi },
const VekTuningVariable vekTuningVariables[] = { VEK_TUNING_VARIABLES( VEK_TUNING_VARIABLE_ROW ) };
#undef VEK_TUNING_VARIABLE_ROW
const int vekTuningVariableCount = (int)( sizeof( vekTuningVariables ) / sizeof( vekTuningVariables[0] ) );

// The file's static initialiser: registers every variable by name.
static struct VekTuningVariablesRegistrar {
	VekTuningVariablesRegistrar() {
#define VEK_REGISTER_TUNING_VARIABLE( type, name, initial, bounded, lo, hi )                                 \
	registerTuningVariable( #name, &name, bounded, lo, hi );
		VEK_TUNING_VARIABLES( VEK_REGISTER_TUNING_VARIABLE )
#undef VEK_REGISTER_TUNING_VARIABLE
	}
} vekTuningVariablesRegistrar;
