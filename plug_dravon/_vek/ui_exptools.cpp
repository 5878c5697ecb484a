// ui_exptools: the experiment's tool panels: simulation export, data
// generation, reagent endpoints. For now each is its named panel, empty and
// hidden, where its contents will go.
#include "ui_expsections.h"

#include "ztmpstr.h"
#include "zui.h"

static void toolPanelCreate( ZUI* panel, const char* name ) {
	ZUI* tool = ZUI::factory( name, "ZUIPanel" );
	tool->putI( "hidden", 1 );
	tool->putI( "panelColor", 0 );
	tool->putS( "layout", "pack" );
	tool->putS( "pack_side", "t" );
	tool->putI( "pack_fillOpposite", 1 );
	if ( panel ) tool->attachTo( panel );
}

void expExportSimPanelCreate( ZUI* panel, int i ) {
	toolPanelCreate( panel, ZTmpStr( "Vek_ExportSimPanel%d", i ) );
}
void expGenDataPanelCreate( ZUI* panel, int i ) {
	toolPanelCreate( panel, ZTmpStr( "Vek_GenDataPanel%d", i ) );
}
void expEndpointPanelCreate( ZUI* panel, int i ) {
	toolPanelCreate( panel, ZTmpStr( "Vek_EndpointPanel%d", i ) );
}
