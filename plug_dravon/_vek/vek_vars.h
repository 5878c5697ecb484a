// vek_vars: the plugin's tuning variables.
//
// One table (VEK_TUNING_VARIABLES) gives every variable's type, name,
// initial value and, for a registered one, its range; it declares the
// variables here, defines them in vek_vars.cpp and registers each row
// marked registered as a named variable (zvars) from the file's static
// initialiser, before the host reads its configuration files, so
// configuration keys, "SetVar" messages and the variable editor reach them by
// name. The other rows are plain globals, set by code (several from the
// project options, see vek_options.h). The table is the one list of both
// kinds; the row of a variable says its default.
//
// The difference step of a mechanism fit's Jacobian (vek_fitresidual)
// follows the size of each parameter: Vek_fitFiniteDiffScale is the step as
// a fraction of the value (divided by 10 on each refit, twice at most), and
// Vek_fitMinParamDelta the least step, relative too (a fraction of the
// value's magnitude); only a value at 0, or one too small to scale from,
// moves by Vek_fitMinParamDelta itself, which is also where a rate solved as
// ln k starts when it is 0. Vek_fitSmallRateScaling 1 keeps the step
// relative at every size; 0 moves a value below the scale up by the scale
// itself, an absolute step, as older versions did.
//
// Vek_fitLevmarInitialMu and Vek_fitLevmarTol1..3 (set from the project
// options) are the Levenberg-Marquardt solver's four options (levmar.h).
// Its stopping tests judge a fit on its own scale, none against an absolute
// threshold, so that the same data written in other units of
// concentration, signal and time stop at the same minimum for the same
// reason: Vek_fitLevmarTol1 bounds the largest cosine of the angle between
// the residual vector and a Jacobian column (the gradient projected on the
// box and the equality rows first); Vek_fitLevmarTol2 the step against the
// parameters and its gain against chi-square; Vek_fitLevmarTol3 chi-square
// against the start's chi-square per point (the fits hand the solver their
// residuals, not the data), which a start away from an exact fit never
// meets.
#ifndef VEK_VARS_H
#define VEK_VARS_H

// X( type, name, initial value, registered, min, max ). The rows in
// VEK_ENGINE_TUNING_VARIABLES are defined by the kinetics engine (yallib),
// which reads them; the others are defined in vek_vars.cpp.
#define VEK_TUNING_VARIABLES( X )                                                                            \
	VEK_SHELL_TUNING_VARIABLES_1( X ) VEK_ENGINE_TUNING_VARIABLES( X ) VEK_SHELL_TUNING_VARIABLES_2( X )

#define VEK_SHELL_TUNING_VARIABLES_1( X )                                                                    \
	/* registered, in registration order */                                                                  \
	X( double, Vek_drawZ, 1, 1, -100000, 1000000 )                                                           \
	X( float, Vek_fitFiniteDiffScale, 0.1, 1, 0.01, 0.3 )                                                    \
	X( int, Vek_fitInvertSelection, 1, 1, 0, 1 )                                                             \
	X( int, Vek_fitLuGuesses, 1, 1, 0, 1 )                                                                   \
	X( double, Vek_fitMinParamDelta, 1e-4, 1, 1e-9, 0.01 )                                                   \
	X( double, Vek_fitMaxFitTime, 30, 1, 1, 3000 )                                                           \
	X( double, Vek_fitSampleFudge, 1, 1, 1e-4, 1e4 )                                                         \
	X( int, Vek_fitSmallRateScaling, 1, 1, 0, 1 )                                                            \
	X( int, Vek_fitUseSLERP, 1, 1, 0, 1 )                                                                    \
	X( int, Vek_fitVerbose, 0, 1, 0, 1 )                                                                     \
	X( int, Vek_fitLevmarMaxIter, 500, 1, 5, 1000 )                                                          \
	X( int, Vek_chiscape3dSmoothing, 3, 1, 0, 10 )                                                           \
	X( int, Vek_chiscapeBoundaryGap, 5, 1, 1, 52 )                                                           \
	X( double, Vek_chiscapeColorBoundary, 0.9, 1, 0.001, 0.999 )                                             \
	X( int, Vek_chiscapeColorBoundaryON, 1, 1, 0, 1 )                                                        \
	X( int, Vek_chiscapeColorBandSize, 1, 1, 1, 52 )                                                         \
	X( double, Vek_chiscapeMaxParameterValue, 1e15, 1, 1e10, 1e30 )                                          \
	X( float, Vek_chiscapeNormConstrainTest, 0.5, 1, 0.25f, 0.8f )                                           \
	X( int, Vek_chiscapeNormPlotSVD, 0, 1, 0, 1 )                                                            \
	X( int, Vek_chiscapeParamsInRange, 0, 1, 0, 1 )                                                          \
	X( float, Vek_chiscapePlotExtraFits, 1, 1, 0.1, 1 )                                                      \
	X( int, Vek_chiscapePlotP1Fits, 1, 1, 0, 1 )                                                             \
	X( int, Vek_chiscapePlotP2Fits, 1, 1, 0, 1 )                                                             \
	X( int, Vek_chiscapeRefineFits, 0, 1, 0, 1 )                                                             \
	X( int, Vek_chiscapeUnionBounds, 0, 1, 0, 1 )                                                            \
	X( int, Vek_genDataConcOffset, 0, 1, 0, 1 )                                                              \
	X( double, Vek_genDataConcOffsetVal, 0.01, 1, 0.01, 10 )                                                 \
	X( int, Vek_genDataErrType, 0, 1, 0, 1 )                                                                 \
	X( double, Vek_genDataErrP1, 0.5, 1, 0, 100 )                                                            \
	X( double, Vek_genDataErrP2, 0.002, 1, 0, 100 )                                                          \
	X( double, Vek_importDataScale, 1, 1, 0.01, 10000 )                                                      \
	X( float, Vek_modelViewAlpha, 0.5, 1, 0.1, 1 )                                                           \
	X( int, Vek_plotDataLines, 0, 1, 0, 1 )                                                                  \
	X( int, Vek_plotBackground, 0, 1, 0, 255 )                                                               \
	X( int, Vek_plotMinor, 0, 1, 0, 255 )                                                                    \
	X( int, Vek_plotMajor, 0, 1, 0, 255 )                                                                    \
	X( int, Vek_plotAxis, 0, 1, 0, 255 )                                                                     \
	X( int, Vek_plotLegend, 0, 1, 0, 255 )                                                                   \
	X( int, Vek_simExportHeader, 1, 1, 0, 1 )                                                                \
	X( int, Vek_simFixedSteps, 0, 1, 0, 1 )                                                                  \
	X( int, Vek_simPlotObsDeriv, 0, 1, 0, 1 )

#define VEK_ENGINE_TUNING_VARIABLES( X ) X( int, Vek_simSmoothing3, 0, 1, 0, 1 )

#define VEK_SHELL_TUNING_VARIABLES_2( X )                                                                    \
	X( int, Vek_spectraDiffEnding, 1, 1, 0, 1 )                                                              \
	X( int, Vek_spectraImportTimeScale, 0, 1, -6, 6 )                                                        \
	X( int, Vek_spectraMaxComponents, 5, 1, 1, 20 )                                                          \
	X( int, Vek_spectraSelfModelType, 3, 1, 1, 4 )                                                           \
	X( double, Vek_spectraSingularValCutoff, 0.01, 1, -1e38, 1e38 )                                          \
	X( int, Vek_spectraSyncAnim, 0, 1, 0, 1 )                                                                \
	X( int, Vek_threadPool, 1, 1, 0, 1 )                                                                     \
	X( int, Vek_UIdirtyRectsDebug, 0, 1, 0, 1 )                                                              \
	X( int, Vek_voltageDisplayAmplitudes, 0, 1, 0, 1 )                                                       \
	/* plain globals of the shell */                                                                         \
	X( int, Vek_fitPolynomialDegree, 3, 0, 0, 0 )                                                            \
	X( int, Vek_fitWhichFitter, 1, 0, 0, 0 )                                                                 \
	X( double, Vek_fitLevmarInitialMu, 1e-4, 0, 0, 0 )                                                       \
	X( double, Vek_fitLevmarTol1, 1e-8, 0, 0, 0 )                                                            \
	X( double, Vek_fitLevmarTol2, 1e-8, 0, 0, 0 )                                                            \
	X( double, Vek_fitLevmarTol3, 1e-12, 0, 0, 0 )                                                           \
	X( int, Vek_fitLevmarBox, 0, 0, 0, 0 )                                                                   \
	X( int, Vek_fitLevmarLn, 0, 0, 0, 0 )                                                                    \
	X( int, Vek_fitLevmarCycle, 0, 0, 0, 0 )                                                                 \
	X( int, Vek_fitLevmarLinear, 0, 0, 0, 0 )                                                                \
	X( int, Vek_chiscapeGridSteps, 10, 0, 0, 0 )                                                             \
	X( int, Vek_chiscapeSearchMultMax, 10, 0, 0, 0 )                                                         \
	X( double, Vek_chiscapeSearchMultMin, 0.001, 0, 0, 0 )                                                   \
	X( double, Vek_chiscapeSSETolerance, 0.67f, 0, 0, 0 )                                                    \
	X( float, Vek_chiscapeSearchMultiple, 1.25, 0, 0, 0 )                                                    \
	X( int, Vek_chiscapeSampleInterior, 1, 0, 0, 0 )                                                         \
	X( int, Vek_chiscapeNonlinearChi2Map, 1, 0, 0, 0 )                                                       \
	X( float, Vek_chiscapeNormPlotTolerance, 1.1, 0, 0, 0 )                                                  \
	X( int, Vek_chiscapeNormPlotExpandX, 1, 0, 0, 0 )                                                        \
	X( int, Vek_chiscapeOpacity, 60, 0, 0, 0 )                                                               \
	X( int, Vek_chiscapeCalcLBoundDetail, 0, 0, 0, 0 )                                                       \
	X( int, Vek_chiscapePlotLBoundDetail, 0, 0, 0, 0 )                                                       \
	X( double, Vek_simDilutionTime, 1e-5, 0, 0, 0 )                                                          \
	X( int, Vek_simExportUseTabs, 1, 0, 0, 0 )                                                               \
	X( int, Vek_simExportN, 200, 0, 0, 0 )                                                                   \
	X( int, Vek_simExportDataSigma, 0, 0, 0, 0 )                                                             \
	X( int, Vek_PlotBestModelFit, 1, 0, 0, 0 )                                                               \
	X( int, Vek_PlotChiScapeBoundsTraces, 0, 0, 0, 0 )                                                       \
	X( int, Vek_PlotStdErrBoundsTraces, 0, 0, 0, 0 )

#define VEK_DECLARE_TUNING_VARIABLE( type, name, initial, registered, lo, hi ) extern type name;
VEK_TUNING_VARIABLES( VEK_DECLARE_TUNING_VARIABLE )
#undef VEK_DECLARE_TUNING_VARIABLE

// One row of the table, for code that walks the variables.
struct VekTuningVariable {
	const char* name; // the variable's name
	int type;         // ZVT_INT, ZVT_FLOAT or ZVT_DOUBLE
	double initial;   // its value at start (its type's rounding applied)
	int bounded;      // 1: registered as a named variable with the range min .. max; 0: a plain global
	double min, max;  // the range of a registered variable
	void* address;    // the variable itself
};

extern const VekTuningVariable vekTuningVariables[];
extern const int vekTuningVariableCount;

#endif
