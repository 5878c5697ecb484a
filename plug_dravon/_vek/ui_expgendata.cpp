// ui_expgendata: the experiment's synthetic-data panel. For now its named
// panel, empty and hidden, where its contents will go.
#include "ui_expsections.h"

#include "ztmpstr.h"

void expGenDataPanelCreate( ZUI* panel, int i ) {
	expToolPanelCreate( panel, ZTmpStr( "Vek_GenDataPanel%d", i ) );
}
