// kineticbase_param: the records of a system's parameter table.
//
// The table (KineticSystem::paramInfo) lists every number of a model that a
// user edits or a fit varies: rate constants, observable constants, initial
// concentrations and the conditions of rate dependence. Invariants kept by
// whoever builds the table:
// - every record carries exactly one kind (paramType); the kinds are bits so
//   that a sum of kinds serves as a mask;
// - the rate records stand first, one per reaction in reaction order, so the
//   rate record of reaction i is record i;
// - the records of one (kind, experiment, mixstep) stand together;
// - `group` is 0, a user link group 1 to 27, or an automatic group >= 100.
// Records are plain values: the table copies them byte for byte.
#ifndef KINETICBASE_PARAM_H
#define KINETICBASE_PARAM_H

class KineticSystem;

// Parameter kinds (`paramType`); PI_ALL is a mask only.
enum paramType {
	PI_REACTION_RATE = 1,       // rate constant, one per reaction
	PI_OBS_CONST = 2,           // constant of an observable expression
	PI_INIT_COND = 4,           // initial concentration per reagent, mixing step and experiment
	PI_VOLTAGE = 8,             // voltage per mixing step and experiment (mV)
	PI_VOLTAGE_COEF = 16,       // voltage coefficient pair per reaction
	PI_TEMPERATURE = 32,        // temperature per mixing step and experiment (K)
	PI_TEMPERATURE_COEF = 64,   // temperature coefficient pair per reaction
	PI_PRESSURE = 128,          // never created; read as 1.0
	PI_PRESSURE_COEF = 256,     // never created
	PI_SOLVENTCONC = 512,       // solvent concentration per mixing step and experiment
	PI_SOLVENTCONC_COEF = 1024, // solvent coefficient pair per reaction
	PI_ALL = 0xffff,            // every kind (mask)
};

#define KPI_NAME_SIZE 64 // bytes of KineticParameterInfo::name (63 characters and the terminator)

struct KineticParameterInfo {
	int type;       // kind, one value of paramType
	int experiment; // experiment index (initial concentrations, conditions); -1 otherwise
	int reagent;    // reagent index (initial concentrations); -1 otherwise
	int mixstep;    // mixing step index from 0 (initial concentrations, conditions); 0 for other kinds
	int reaction;   // reaction index (rates, coefficients); -1 otherwise
	int obsConst;   // ordinal of the observable constant from 0; -1 otherwise
	int qIndex;     // row of the value in Q; -1 when it has none
	int pIndex;     // row of the value in P; -1 when it has none
	int fitFlag;    // 1 when fits vary the value, 0 when it is held fixed
	double value;   // the value
	char name[KPI_NAME_SIZE]; // display name, zero-terminated
	int group;                // link group of a rate or coefficient; 0 for none

	// The kind's name ("PI_REACTION_RATE", ...; "Combined or Invalid paramType"
	// for anything else).
	static const char* paramTypeName( int type );

	// Display name with the experiment's series suffix (initial concentrations
	// only); one shared buffer, main thread.
	char* suffixedFriendlyName( int masterOrdinal, int seriesPosition, int mixstepCount );

	// Writes the record to the trace log.
	void dump( KineticSystem* system );
};

// A parameter's saved state: the 16-byte record of snapshots and of the
// system block's parameter sub-block (writer's byte order).
struct SavedKineticParameterInfo {
	double value; // offset 0
	int group;    // offset 8
	int fitFlag;  // offset 12

	void byteSwap(); // reverses the byte order of the three fields in place
};

#endif
