// kineticbase_param: operations of the parameter-table records.
#include "kineticbase_param.h"

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "ztrace.h"

#include <stdint.h>

const char* KineticParameterInfo::paramTypeName( int type ) {
	switch( type ) {
		case PI_REACTION_RATE: return "PI_REACTION_RATE";
		case PI_OBS_CONST: return "PI_OBS_CONST";
		case PI_INIT_COND: return "PI_INIT_COND";
		case PI_VOLTAGE: return "PI_VOLTAGE";
		case PI_VOLTAGE_COEF: return "PI_VOLTAGE_COEF";
		case PI_TEMPERATURE: return "PI_TEMPERATURE";
		case PI_TEMPERATURE_COEF: return "PI_TEMPERATURE_COEF";
		case PI_PRESSURE: return "PI_PRESSURE";
		case PI_PRESSURE_COEF: return "PI_PRESSURE_COEF";
		case PI_SOLVENTCONC: return "PI_SOLVENTCONC";
		case PI_SOLVENTCONC_COEF: return "PI_SOLVENTCONC_COEF";
		case PI_ALL: return "PI_ALL";
		default: return "Combined or Invalid paramType";
	}
}

void KineticParameterInfo::dump( KineticSystem* system ) {
	const char* kind = type == PI_REACTION_RATE ? "Reaction Rate"
	                   : type == PI_OBS_CONST   ? "Obs Const"
	                   : type == PI_INIT_COND   ? "Initial Cond"
	                                            : "BAD TYPE";
	trace( "KineticParamterInfo [%X] : %s, %s\n", (unsigned)(uintptr_t)this, name, kind );
	trace( "\tqIndex = %d pIndex = %d\n", qIndex, pIndex );
	std::string expName = "all";
	if( experiment >= 0 ) {
		expName = "(null)";
		if( system && experiment < system->experiments.count ) {
			expName = kineticTableText( system->experiments.items[experiment]->properties, "name", "unnamed" );
		}
	}
	trace( "\texperiment: %d (%s)\n", experiment, expName.c_str() );
	trace( "\tmixstep: %d\n", mixstep );
	int hasReagent = system && reagent >= 0 && reagent < system->reagents.count;
	trace( "\tReagent: %d (%s)\n", reagent, hasReagent ? system->reagents.items[reagent] : "n/a" );
	int hasReaction = system && reaction >= 0 && reaction < system->reactions.count;
	trace( "\tReaction: %d (%s)\n", reaction, hasReaction ? system->reactionGetString( reaction ) : "n/a" );
	trace( "\tObsConst: %d \n", obsConst );
	trace( "\tGroup: %d\n", group );
	trace( "\tFitflag: %d\n", fitFlag );
	trace( "\tValue: %g\n", value );
}
