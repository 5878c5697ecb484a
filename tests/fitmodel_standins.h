// Weak stand-ins for the model's residual and Jacobian functions and for
// getEffectiveNormalizeType, which live with the model residual code. They
// let a test program of the closed-form families or the post-fit
// statistics link while that code is not in the library; once it is, the
// library's definitions take over wherever they are linked. The normalize
// type follows the same rule: the fit's own type when it forces one (or
// the solver is not levmar), else the trace's choice, else the best the
// trace offers. Include in one source file per program.
#ifndef FITMODEL_STANDINS_H
#define FITMODEL_STANDINS_H

#include "vek_fitfuncs.h"
#include "vek_vars.h"

__attribute__( ( weak ) ) int func_model_piecewise( const double*, void*, double* ) {
	return 0;
}
__attribute__( ( weak ) ) int jac_model_piecewise( const double*, void*, double* ) {
	return 0;
}
__attribute__( ( weak ) ) normalizeType getEffectiveNormalizeType( FitData* fd, KineticTrace* data ) {
	if ( fd->forceHomogenousNormalization || Vek_fitWhichFitter >= 2 )
		return (normalizeType)fd->normalizeType;
	int t = data->properties.getI( "sigmaNormalizeTypeForFit", -1 );
	if ( t == -1 ) t = data->getSigmaBestNormalizeTypeAvailable();
	return (normalizeType)t;
}

#endif
