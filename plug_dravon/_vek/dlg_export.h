// dlg_export: the export dialog and its option file.
//
// Several exports share one dialog pattern: figure options (fonts, line
// widths, marker size, labels, axis range) declared in the plugin's
// interface, filled from stored settings when the dialog opens and saved
// when the user has chosen the output file. The saved options go into the
// project options, into the program's options (unless they belong to one
// experiment), and into an option file the plotting scripts read: the
// chosen name with the extension ".cfg", in the folder "Text & cfg files"
// beside the chosen file, one line per option ("name value").
//
// An option's widget is found by its localName under the dialog. Labels are
// set on the widgets directly and the chosen path travels to the export as
// table values, so no label or path is ever read as message text. Main
// thread only.
#ifndef DLG_EXPORT_H
#define DLG_EXPORT_H

#include <string>

class ZUI;

// One option: its name and its kind. type[0]: 'd' double, 'i' integer, 's'
// text; type[1]: how the widget holds it: 'v' its "val", 'c' its
// "selected", 'r' the index of the selected child of a radio group, 't' its
// "text".
struct ExportDialogOption {
	char name[32];
	char type[2];
};
enum { EXPORT_DIALOG_OPTION_COUNT = 10 };
extern const ExportDialogOption gExportDialogOptions[EXPORT_DIALOG_OPTION_COUNT];

// The widgets from stored values (or from the defaults with useDefaults).
// A value stored under the option's key (project, then program) comes
// first; else the configured default; else the one the export computed.
// The simulation export of a titration defaults its x label to the
// titrant's.
void initDialogValues( const char* dialogName, const char* expType, int useDefaults );
// The widgets' values into the option file cfgPath ("" or null: none), the
// project options and (unless per experiment) the program's options.
// Returns 1 when the option file was written (whole, zfiles), else 0
// with the reason (empty without a file; the file as it was).
int saveDialogValues( const char* dialogName, const char* expType, const char* cfgPath, std::string& reason );
int saveDialogValues( const char* dialogName, const char* expType, const char* cfgPath );
// The key an option is stored under for expType.
std::string getOptionName( const ExportDialogOption& option, const char* expType );
// The key of an option's default (from the configuration).
std::string getDefaultOptionName( const ExportDialogOption& option, const char* expType );
// The key of an option's computed default ("<expType>_<name>_computed"),
// which stands in where the configuration holds no default.
std::string getComputedOptionName( const ExportDialogOption& option, const char* expType );

// Selects the index-th child (from 0) of a radio group; the index of its
// first selected child, or -1 when none is.
void setRadioUIToVal( ZUI* radioGroup, int index );
int getRadioValFromUI( ZUI* radioGroup );

// The option file of a chosen export file: "<folder>/Text & cfg files/<name>.cfg".
std::string exportOptionFilePath( const char* chosenPath );

// The computed defaults of the simulation export: statistics of the
// selected experiment, then the figures made of them, kept in the program's
// options under their computed keys (never over a configured default).
void getDataStatsForExportSimulation( double& sigma, double& deltaY, int& count );
double getLinewidthForSimExport( double sigma, double deltaY );
double getMarkerSizeForDataCount( int count );
void setDefaultComputedValuesForExportSim();

// 1 when handler is an export the dialog may start.
int exportHandlerKnown( const char* handler );

#endif
