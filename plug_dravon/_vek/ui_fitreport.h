// ui_fitreport: the fit report file. The fit panel's export button (and the
// automatic test) writes the result of a fit as a plain text report: a
// common header, then either the report of the last model fit (tables of
// rate constants, output factors and initial concentrations with their
// errors, machine-readable summaries and the lower triangle of the
// covariance matrix) or the report of an analytic fit (one block per series
// member, a series summary, and figures through the plotting bridge).
//
// Messages: "Vek_ExportFitResultsAs" (fileSuf, fileExt, fitToModel, repo)
// asks for a file name; "Vek_ExportFitResults" (filespec, fitToModel, repo)
// writes the report. A report that cannot be opened or written shows the
// box "Failed Export". Main thread; the fit must not be running.
#ifndef UI_FITREPORT_H
#define UI_FITREPORT_H
#include <stdio.h>

#include <string>

struct FitData;

// 1 when the report of fit comes with figures (python present, a series of
// more than one member, function type 1 to 8).
int willExportPlots( FitData* fit );
// The model part of the report, from lastModelFit.
void writeModelFitResults( FILE* file );

// The texts the writers build (the file gets exactly these).
// The common header of a report of fit.
std::string fitReportHeader( FitData& fit );
// The model part of the report of fit (writeModelFitResults with lastModelFit).
std::string modelFitReportText( FitData& fit );
// The analytic part: the whole text and, for a series report, the summary
// (its last part) through seriesReport.
std::string analyticFitReportText( FitData& fit, int* seriesReport );

#endif
