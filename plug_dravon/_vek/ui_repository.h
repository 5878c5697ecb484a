// ui_repository: the commands of the data repository section.
//
// Detaching the list into a floating panel ("Vek_DetachRepo"), deleting
// data with a check of the experiments that use it ("Vek_DeleteRawData"),
// storing the sigma of an analytic fit of repository data
// ("Vek_AssignSigma"), self-modelling an SVD basis ("Vek_RepoSVDSelfModel",
// "Vek_SpectraSelfModelComplete"), showing traces ("Vek_ShowRepoTraces"),
// autoscaling the plots ("Vek_RepoAutoscale"), re-editing imported data
// ("Vek_EditImportData") and exporting a collection as text with a figure
// through the plotting bridge ("Vek_ExportData", "Vek_ExportDataChooseFile",
// "Vek_ExportDataWithFilename").
//
// Every command acts on the list's selected row and does nothing without
// one. Commands that edit the repository refuse, changing nothing, while a
// fit or ChiScape run reads it (projectDataEditable). User and file texts
// travel in messages only as table values, never inside a message text.
// Main thread only.
#ifndef UI_REPOSITORY_H
#define UI_REPOSITORY_H

#include <string>

class ZUI;

// The list's forced height before it was detached (0: none).
extern int forceHeight;

// The file a re-edit of a collection is exported to: "tmp_repoedit.txt" in
// the user folder, or, for three-dimensional spectra of a project with a
// file name, "<base>_spectra.txt" there (the base name of the project's
// file with "/" and leading dots replaced by "_").
std::string repoEditFilename( int spectra3d );
// The base name part of that file name for a project file name.
std::string repoEditBaseName( const char* projectFilename );

// path with its extension (after the last "." of the last path element)
// replaced by ext (".txt"); ext appended when there is none.
std::string repoReplaceExtension( const std::string& path, const char* ext );

// The count-weighted mean sum(n_i * s_i) / sum(n_i) of the members' fit
// sigmas (0 when no member counts a point).
double repoFamilySigma( const double* sigmas, const int* counts, int n );

#endif
