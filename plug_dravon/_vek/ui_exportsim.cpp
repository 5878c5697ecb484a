// ui_exportsim: the messages of the experiment editor's "Export Sim" panel
// (its widgets are built in ui_exptools.cpp): opening the panel, the axis
// labels of the exported figure, and the export of the selected
// experiment's simulation through the text export. Main thread only.
#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "vek_exportname.h"
#include "vek_options.h"
#include "vek_textexport.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_filelist.h"

#include <string>

// "Vek_ExportSimPanel" (show).
static void handleVek_ExportSimPanel( ZHashTable* msg ) {
	int show = msg->getI( "show", 0 ) != 0;
	projectOptions.putI( "Vek_ExportSimPanel", show );
	if ( ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ExportSimPanel%d", experimentSelected ) ) )
		panel->putI( "hidden", !show );
	ZUI::layoutRequest();
}
static ZMsgRegister registerPanel( "Vek_ExportSimPanel", handleVek_ExportSimPanel );

// An axis label of experiment "ei"; the text arrives as a table value. A
// label the experiment does not hold reads as its field shows it (fallback).
static void setAxisLabel( ZHashTable* msg, const char* key, const std::string& fallback ) {
	int ei = msg->getI( "ei", -1 );
	if ( ei < 0 || ei >= kSystem.experiments.count || !msg->has( "text" ) ) return;
	projectStoreS( kSystem.experiments.items[ei]->properties, key, kineticTableText( *msg, "text", "" ),
	               fallback.c_str() );
}
static void handleVek_exportSimEPSAxis1Label( ZHashTable* msg ) {
	int ei = msg->getI( "ei", -1 );
	KineticExperiment* e =
	    ei >= 0 && ei < kSystem.experiments.count ? kSystem.experiments.items[ei] : nullptr;
	setAxisLabel( msg, "exportSimEPSAxis1Label", e ? exportAbscissaLabel( *e, "Time (s)" ) : "Time (s)" );
}
static void handleVek_exportSimEPSAxis2Label( ZHashTable* msg ) {
	setAxisLabel( msg, "exportSimEPSAxis2Label", "Concentration (uM)" );
}
static ZMsgRegister registerAxis1( "Vek_exportSimEPSAxis1Label", handleVek_exportSimEPSAxis1Label );
static ZMsgRegister registerAxis2( "Vek_exportSimEPSAxis2Label", handleVek_exportSimEPSAxis2Label );

// "Vek_ExportSimChooseFile": the save panel, answered by "Vek_ExportSim".
static void handleVek_ExportSimChooseFile( ZHashTable* ) {
	std::string path = composeExportFilename( "Vek_outputSimPath", "-sim", nullptr );
	zuiChooseFile( "Export Simulation", path.c_str(), 0, "type=Vek_ExportSim", nullptr );
}
static ZMsgRegister registerChoose( "Vek_ExportSimChooseFile", handleVek_ExportSimChooseFile );

// "Vek_ExportSim" (filespec, plotcfg).
static void handleVek_ExportSim( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	std::string plotcfg = msg->getS( "plotcfg", "" );
	if ( !filespec.empty() && experimentSelected >= 0 && experimentSelected < kSystem.experiments.count ) {
		exportDravonSimulation( kSystem.experiments.items[experimentSelected], filespec.c_str(),
		                        plotcfg.c_str() );
		// The folder is remembered once the export made the file (a folder is
		// only remembered from a file that exists).
		updateDefaultPaths( filespec.c_str(), "Vek_outputSimPath", "txt", 1 );
	}
	FF_USETABS = 0;
}
static ZMsgRegister registerExport( "Vek_ExportSim", handleVek_ExportSim );
