// kineticbase_sim: KineticIntegrator, the integration of one experiment's
// rate equations, and (in kineticbase_sim.cpp) KineticExperiment::simulate.
//
// A KineticIntegrator lives for one simulation: each interval (a mixing
// step) is started by prepareD, which replaces the stepper, and then driven
// point by point (stepD) or step by step (integrateD). Invariants kept here:
// - traceC holds one row per reagent; every stored point carries the time,
//   the concentrations and their time derivatives D(C), in ascending time.
//   An interval starting at time 0.0 empties it; later intervals append.
// - The rate code's P registers are loaded once per interval (prepareD);
//   the callbacks only load concentrations, so nothing else may run the
//   same code object while an integration is under way.
// - The stepper's state only moves forward: a failed or thrown step leaves
//   it at the last accepted point, from which getDilutedC carries on.
// - Every interval of one wrapper draws its trial steps from one allowance,
//   trialsLeft (the system's simulationTrialBudget at construction), so a
//   whole run, however many intervals it integrates, has a bounded cost;
//   once it is spent every further step fails at once (budgetSpent).
// The sensitivity path (vmh, traceG, integrateH) is dormant: nothing in the
// system makes sensitivity code, so every caller passes null for vmh.
#ifndef KINETICBASE_SIM_H
#define KINETICBASE_SIM_H

#include "kineticbase_trace.h"
#include "ztl.h"

#include <vector>

class KineticVMCodeD;
class KineticVMCodeH;
class ZIntegratorRosenbrockStifflyStable;

class KineticIntegrator {
  public:
	enum { typeRosenbrock = 2 }; // the only integrator kind

	KineticVMCodeD* vmd;          // rate and Jacobian code driving the integration (not owned)
	KineticVMCodeH* vmh;          // sensitivity code, or null (not owned)
	double tol1;                  // factor of the largest start concentration: absolute tolerance
	double tol2;                  // relative tolerance
	KineticTrace traceC;          // the result: time, n concentrations and n derivatives per point
	ZTLPVec<KineticTrace> traceG; // one sensitivity trace per parameter once allocTraceG has run
	int type;                     // integrator kind; typeRosenbrock
	ZIntegratorRosenbrockStifflyStable* integrator; // the current interval's stepper (owned), or null
	int sensParam;        // parameter whose sensitivities integrateH integrates; -1 otherwise
	long long trialsLeft; // trial steps this wrapper's integrations may still take, every interval together

	// A zero tolerance becomes 1e-7. The allowance of trial steps is the
	// simulationTrialBudget of vmd's system.
	KineticIntegrator( int type, KineticVMCodeD* vmd, double tol1, double tol2, KineticVMCodeH* vmh );
	~KineticIntegrator();
	KineticIntegrator( const KineticIntegrator& ) = delete;
	KineticIntegrator& operator=( const KineticIntegrator& ) = delete;

	// Starts an interval from C0 at tStart towards tEnd with the parameter
	// vector P (its first nP entries load the P registers) and stores the
	// start point.
	void prepareD( double* C0, double* P, double tEnd, double tStart );
	// Advances the running interval by dt and stores the point reached,
	// whatever the stepper's code (which is returned), unless it got no
	// further than the last stored point.
	int stepD( double dt );
	// Integrates one interval adaptively, storing every accepted step. fixed
	// is null or one flag per reagent: a flagged reagent is held at its C0
	// value with derivative 0.0, in the rate equations the stepper solves
	// (so the others see it constant within each step, too) and in every
	// stored point. With minStep > 0 the integration stops (0) once the next
	// step size falls below it; otherwise returns 1: at the end, or early with
	// the stepper's status set (no acceptable step, or the interval's step
	// budget, the stepper's maxSteps, spent, or the run's trialsLeft).
	int integrateD( double* C0, double* P, double tEnd, double tStart, double minStep, int* fixed );
	// 1 once an integration of this wrapper stopped because trialsLeft was spent.
	int budgetSpent() const { return spent; }
	// out[i] = y[i] * dilution + C0[i]: the reached state diluted, plus
	// what the next mixing step adds.
	void getDilutedC( double dilution, double* C0, double* out );

	// The stepper's callbacks: D = dC/dt, and J = dD/dC column by column with
	// dfdt = 0.0 (the rate equations do not depend on time). When the exact
	// course cannot go negative (no start below -atol, no negative rate
	// constant; a mixing step starts where the one before left its trace
	// species, within the tolerance below 0) and a
	// step starts from a state the stepper left a little below 0 (within its
	// absolute tolerance), both read negative concentrations as 0.0 for that
	// step: the rates are those of the non-negative course, so the value is
	// not driven further down, as two negative radicals that consume each
	// other would be, to minus infinity. Steps from states of values of 0 or
	// above read the concentrations as they are.
	int compute_D( double t, double* C, double* D );
	int compute_dD_dC( double t, double* C, double* J, double* dfdt );
	static int adapator_compute_D( double t, double* C, double* D, void* self );
	static int adapator_compute_dD_dC( double t, double* C, double* J, double* dfdt, void* self );

	// Sensitivity path (dormant; see the file header).
	void allocTraceG();
	void integrateH( int p, double* G0, double* P, double tEnd );
	int compute_H( double t, double* G, double* H );
	int compute_dH_dG( double t, double* G, double* dHdG, double* dHdt );
	static int adapator_compute_H( double t, double* G, double* H, void* self );
	static int adapator_compute_dH_dG( double t, double* G, double* dHdG, double* dHdt, void* self );

  private:
	int reagentCount();        // n, the rate code's reagent count
	void storePoint();         // appends (x, y, D(y)) of the stepper to traceC
	const double* reachedD();  // D at the stepper's point (x, y)
	int* held;                 // null, or per reagent 1 when held fixed in the running interval (integrateD)
	int nonNegative;           // the running interval's exact course stays at 0 or above (prepareD)
	int spent;                 // a driver returned zintegratorBudgetSpent
	std::vector<double> workD; // n: derivative of a point to store
	std::vector<double> workC; // n: interpolated concentrations (sensitivity path)
	std::vector<double> workPositive; // n: concentrations with negative values as 0.0 (the callbacks)
	const double* positivePart( const double* C );
	void noteStatus( int code ); // sets spent when a driver's code says the allowance ran out
};

// Why an integration ended early, from the stepper's status: "the step size
// became negligible", "the step budget ran out", "the simulation's budget of
// trial steps is spent", else "the integration failed".
const char* kineticIntegrationFailure( int status );

#endif
