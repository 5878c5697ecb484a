// ui_exptools: the experiment's tool panels: simulation export and reagent
// endpoints. For now each is its named panel, empty and hidden, where its
// contents will go.
#include "ui_expsections.h"

#include "ztmpstr.h"
#include "zui.h"

ZUI* expToolPanelCreate( ZUI* panel, const char* name ) {
	ZUI* tool = ZUI::factory( name, "ZUIPanel" );
	tool->putI( "hidden", 1 );
	tool->putI( "panelColor", 0 );
	tool->putS( "layout", "pack" );
	tool->putS( "pack_side", "t" );
	tool->putI( "pack_fillOpposite", 1 );
	if ( panel ) tool->attachTo( panel );
	return tool;
}

void expExportSimPanelCreate( ZUI* panel, int i ) {
	expToolPanelCreate( panel, ZTmpStr( "Vek_ExportSimPanel%d", i ) );
}
void expEndpointPanelCreate( ZUI* panel, int i ) {
	expToolPanelCreate( panel, ZTmpStr( "Vek_EndpointPanel%d", i ) );
}
