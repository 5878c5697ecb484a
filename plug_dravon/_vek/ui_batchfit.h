// ui_batchfit: the batch fit. The same global model fit is repeated over
// many trials of data: for each trial the project is reloaded from its
// file, one data file per master experiment is imported and assigned, the
// model is fitted, and one tab-separated row of results is appended to the
// output file. The trial, experiment and folder travel in
// "Vek_BatchProcess" messages, which re-queue themselves with frame delays
// so that the queued imports, assignments and the fit run in between;
// batchTrialRunning only tells the fit panel's progress line which trial
// runs. A trial without data ends the batch before the project is
// reloaded, so the last trial's data and fit stay in the window. A fit that
// ends without a result stops the batch with "Batch Fit Aborted"; when the
// trial ended without a fit at all (the request could not fit, or
// "Estimate..." was chosen in place of "Fit Anyway") the box says why.
// Files of one folder are named "tttt.ee.rest" (trial, master experiment
// from 1). Main thread only; the fit itself runs on a worker.
#ifndef UI_BATCHFIT_H
#define UI_BATCHFIT_H

#include <stdio.h>

#include <string>

struct FitData;

extern std::string batchDataPath;   // the data folder (no trailing "/")
extern std::string batchDataOutput; // "<folder>/<project base name>.batchout.txt"
extern int batchTrialRunning;       // the trial a running batch is at; 0 when none runs

// 1 and the trial number when the file name (without folder) follows the
// naming convention "dddd.dd.rest" (rest not empty).
int batchFileNameTrial( const char* name, int* trial );
// The first file (by name) of the folder for trial t and experiment e
// ("tttt.ee." then anything), or "" when there is none.
std::string batchFindDataFile( const char* folder, int trial, int experiment );
// The header line of the output: "trial", "chi2", "chi2fit", then each
// parameter not fixed and its "err" column.
void batchWriteHeader( FILE* f, FitData& fit );
// One row: the trial, the sum of squares of the masters, the fit's
// chi-square, then each parameter not fixed with its scaled error.
void batchWriteRow( FILE* f, FitData& fit, int trial, double sse );

#endif
