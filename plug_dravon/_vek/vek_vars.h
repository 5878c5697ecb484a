// vek_vars: the plugin's tuning variables.
//
// One table (VEK_TUNING_VARIABLES) gives every variable's type, name,
// initial value and range; it declares the variables here, defines them in
// vek_vars.cpp and registers each as a named variable (zvars) from the
// file's static initialiser, so configuration files, "SetVar" messages and
// the variable editor reach them by name. A variable without a range is
// registered with its type's unbounded pair.
#ifndef VEK_VARS_H
#define VEK_VARS_H

// X( type, name, initial value, bounded, min, max )
#define VEK_TUNING_VARIABLES( X )                                                                            \
	/* fitting */                                                                                            \
	X( int, Vek_fitWhichFitter, 1, 0, 0, 0 )                                                                 \
	X( double, Vek_fitLevmarInitialMu, 1e-4, 0, 0, 0 )                                                       \
	X( double, Vek_fitLevmarTol1, 1e-8, 0, 0, 0 )                                                            \
	X( double, Vek_fitLevmarTol2, 1e-8, 0, 0, 0 )                                                            \
	X( double, Vek_fitLevmarTol3, 1e-12, 0, 0, 0 )                                                           \
	X( int, Vek_fitLevmarMaxIter, 500, 1, 5, 1000 )                                                          \
	X( int, Vek_fitLevmarBox, 0, 0, 0, 0 )                                                                   \
	X( int, Vek_fitLevmarLn, 0, 0, 0, 0 )                                                                    \
	X( int, Vek_fitLevmarCycle, 0, 0, 0, 0 )                                                                 \
	X( int, Vek_fitLevmarLinear, 0, 0, 0, 0 )                                                                \
	X( int, Vek_fitLuGuesses, 1, 1, 0, 1 )                                                                   \
	X( int, Vek_fitUseSLERP, 1, 1, 0, 1 )                                                                    \
	X( double, Vek_fitSampleFudge, 1, 1, 1e-4, 1e4 )                                                         \
	X( float, Vek_fitFiniteDiffScale, 0.1, 1, 0.01, 0.3 )                                                    \
	X( int, Vek_fitSmallRateScaling, 1, 1, 0, 1 )                                                            \
	X( double, Vek_fitMinParamDelta, 1e-4, 1, 1e-9, 0.01 )                                                   \
	X( int, Vek_fitVerbose, 0, 1, 0, 1 )                                                                     \
	X( int, Vek_fitPolynomialDegree, 3, 0, 0, 0 )                                                            \
	/* background work and simulation */                                                                     \
	X( int, Vek_threadPool, 1, 0, 0, 0 )                                                                     \
	X( int, Vek_simFixedSteps, 0, 0, 0, 0 )                                                                  \
	/* ChiScape */                                                                                           \
	X( double, Vek_chiscapeSSETolerance, 0.67, 0, 0, 0 )                                                     \
	X( double, Vek_chiscapeSearchMultMin, 0.001, 0, 0, 0 )                                                   \
	X( int, Vek_chiscapeSearchMultMax, 10, 0, 0, 0 )                                                         \
	X( float, Vek_chiscapeSearchMultiple, 1.25, 0, 0, 0 )                                                    \
	X( int, Vek_chiscapeGridSteps, 10, 0, 0, 0 )                                                             \
	X( int, Vek_chiscapeRefineFits, 0, 0, 0, 0 )                                                             \
	X( int, Vek_chiscapeSampleInterior, 1, 0, 0, 0 )                                                         \
	X( int, Vek_chiscapeParamsInRange, 0, 0, 0, 0 )                                                          \
	X( double, Vek_chiscapeMaxParameterValue, 1e15, 0, 0, 0 )                                                \
	X( int, Vek_chiscapeUnionBounds, 0, 0, 0, 0 )                                                            \
	X( int, Vek_chiscapeCalcLBoundDetail, 0, 0, 0, 0 )                                                       \
	X( float, Vek_chiscapeNormPlotTolerance, 1.1, 0, 0, 0 )                                                  \
	X( float, Vek_chiscapeNormConstrainTest, 0.5, 0, 0, 0 )                                                  \
	X( int, Vek_chiscapeNonlinearChi2Map, 1, 0, 0, 0 )                                                       \
	/* plots */                                                                                              \
	X( int, Vek_PlotChiScapeBoundsTraces, 0, 0, 0, 0 )                                                       \
	X( int, Vek_PlotStdErrBoundsTraces, 0, 0, 0, 0 )                                                         \
	X( int, Vek_PlotBestModelFit, 1, 0, 0, 0 )                                                               \
	/* spectra */                                                                                            \
	X( int, Vek_spectraDiffEnding, 1, 1, 0, 1 )                                                              \
	X( double, Vek_spectraSingularValCutoff, 0.01, 0, 0, 0 )                                                 \
	X( int, Vek_spectraMaxComponents, 5, 1, 1, 20 )

#define VEK_DECLARE_TUNING_VARIABLE( type, name, initial, bounded, lo, hi ) extern type name;
VEK_TUNING_VARIABLES( VEK_DECLARE_TUNING_VARIABLE )
#undef VEK_DECLARE_TUNING_VARIABLE

// One row of the table, for code that walks the variables.
struct VekTuningVariable {
	const char* name; // the variable's name
	int type;         // ZVT_INT, ZVT_FLOAT or ZVT_DOUBLE
	double initial;   // its value at start
	int bounded;      // 1 when min and max hold its range
	double min, max;  // the range when bounded
};

extern const VekTuningVariable vekTuningVariables[];
extern const int vekTuningVariableCount;

#endif
