// vek_fitfuncs: the residual and Jacobian functions of every fit function
// type, their tables, and the model's functions.
//
// Every function has the form int f( const double* p, void* userData,
// double* out ): p the solver vector, userData the one-observable view
// (fitDataContextSingle) for the closed forms 1..12 and the FitData for the
// model (13), out the residual vector or the row-major Jacobian (one row per
// residual, one column per fitted parameter). Results: 0 success, -1 stopped
// by the stop request, 16 overflow, FIT_STOPPED_SHORT (the model) a
// simulation that did not reach its experiment's end: the evaluation failed
// and out is left as it was.
#ifndef VEK_FITFUNCS_H
#define VEK_FITFUNCS_H

#include "fitdata.h"
#include "kineticbase_trace.h"

typedef int ( *FitFunc )( const double* p, void* userData, double* out );

// The result of a model evaluation whose simulation stopped short; the fit
// record's "fitSimulationStoppedShort" says which experiment and where.
enum { FIT_STOPPED_SHORT = 17 };

// Indexed by fitFuncType; entry 0 is empty, 13 holds the model functions.
extern FitFunc fitFuncs[14];
extern FitFunc fitJacs[14];

// ---------------------------------------------------------------- the model (type 13)

int func_model_piecewise( const double* p, void* fitData, double* e );
int jac_model_piecewise( const double* p, void* fitData, double* J );
int combined_model( const double* p, void* fitData, double* e, double* J );
// The normalize type a fit uses for a data trace.
normalizeType getEffectiveNormalizeType( FitData* fd, KineticTrace* data );
void matrix_set( int row, double* a, int cols, int col, double v );
double matrix_get( int row, double* a, int cols, int col );
void print_jacobian( double* J, int rows, int cols );

// ---------------------------------------------------------------- closed forms (types 1..12)

#define VEK_DECLARE_FIT_FAMILY( name )                                                                       \
	int func_##name( const double* p, void* single, double* e );                                             \
	int jac_##name( const double* p, void* single, double* J );                                              \
	int combined_##name( const double* p, void* single, double* e, double* J );

VEK_DECLARE_FIT_FAMILY( linear )
VEK_DECLARE_FIT_FAMILY( exp1 )
VEK_DECLARE_FIT_FAMILY( exp2 )
VEK_DECLARE_FIT_FAMILY( exp3 )
VEK_DECLARE_FIT_FAMILY( exp4 )
VEK_DECLARE_FIT_FAMILY( burst1 )
VEK_DECLARE_FIT_FAMILY( burst2 )
VEK_DECLARE_FIT_FAMILY( burst3 )
VEK_DECLARE_FIT_FAMILY( poly )
VEK_DECLARE_FIT_FAMILY( hyperbola )
VEK_DECLARE_FIT_FAMILY( quadratic )
VEK_DECLARE_FIT_FAMILY( hill )

#undef VEK_DECLARE_FIT_FAMILY

// Fills times with count logarithmic abscissae when the first experiment of
// the fit system plots a log time axis ("plotLogX"); returns 1 then, else 0.
int evaluateAnalyticFnWithLogTimescale( fitDataContextSingle* single, double* times, int count );

#endif
