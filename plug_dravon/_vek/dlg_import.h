// dlg_import: the data import dialog ("importMapperDlg2"), the column mapper.
//
// "Vek_BeginImportData2" reads a file (or asks for one), surveys it
// (vek_import) and shows the mapper: one column per file column with its
// name and average sigma editors and a preview of the block's first and
// last lines. "Vek_ValidateImportColumnData2" checks the entries and enables
// the import button; "Vek_FinishImportData2" imports into projectData.
// Matrices of three-dimensional spectra (import type 1) go to
// importSpectra instead. The file's lines are held from Begin until Finish,
// Clear, Cancel or a refusal. Everything runs on the main thread.
#ifndef DLG_IMPORT_H
#define DLG_IMPORT_H

#include <string>
#include <vector>

class ZUI;
struct ImportLines;
struct ImportSurvey;

// Builds the mapper table from the held survey into importDynamicTablePanel2.
void createImportMapperTable();
// Imports the held matrix as three-dimensional spectra (vek_import3d); 1 on
// success.
int importSpectra( ZUI* dialog );
// Sets a named widget's text (empty when text is null).
void setHeaderText( const char* text, const char* widgetName );

// For tests: the lines and survey the dialog holds (null lines when none).
ImportLines* importHeldLines();
ImportSurvey& importHeldSurvey();

#endif
