// ui_plotgrid: the plot panel grid (see ui_plotgrid.h).
//
// Sections: grid shape; visibility; layout; maximise buttons and frames;
// message handlers.
#include "ui_plotgrid.h"
#include "ui_chiscape.h"
#include "view_datalist.h"

#include "_vek.h"
#include "_vek_project.h"
#include "vek_chiscape_data.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"

#include <math.h>

#include <vector>

// ================================================================ grid shape

PlotGridShape plotGridShape( int n ) {
	PlotGridShape s;
	if ( n < 1 ) n = 1;
	s.cols = (int)( sqrtf( (float)n ) + 0.5f );
	if ( s.cols < 1 ) s.cols = 1;
	s.rows = ( n + s.cols - 1 ) / s.cols;
	return s;
}

PlotSlotLayout plotGridSlot( int k, PlotGridShape shape ) {
	int c = k % shape.cols, r = k / shape.cols;
	PlotSlotLayout l;
	l.x = (const char*)ZTmpStr( "W %d / %d *", shape.cols, c );
	l.y = (const char*)ZTmpStr( "H H %d / - H %d / %d * -", shape.rows, shape.rows, r );
	l.w = (const char*)ZTmpStr( "W %d /", shape.cols );
	l.h = (const char*)ZTmpStr( "H %d /", shape.rows );
	return l;
}

// ================================================================ visibility

static int selected( const char* widget ) {
	ZUI* z = ZUI::zuiFindByName( widget );
	return z ? z->getI( "selected", 0 ) : 0;
}

static void setSelected( const char* widget, int v ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) z->putI( "selected", v );
}

static int maximizedId() {
	return projectOptions.getI( "maximizePlotId", -1 );
}

static int maximizedType() {
	return projectOptions.getI( "maximizePlotType", -1 );
}

int experimentPlotsUpdateVisibility() {
	int id = maximizedId(), type = maximizedType();
	int editor = selected( "toggleExperimentEditor" ), single = selected( "plotSingleExp" );
	int shown = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) );
		if ( !panel ) continue;
		KineticExperiment* e = kSystem.experiments.items[i];
		int visible;
		if ( !single )
			visible = ( id < 0 || ( type == 0 && id == e->id ) ) && e->properties.getI( "expPlot", 1 ) &&
			          editor && !bDisplayChiscape;
		else if ( id < 0 )
			visible = i == experimentSelected && editor && !bDisplayChiscape;
		else
			visible = i == experimentSelected && editor && type == 0 && id == e->id && !bDisplayChiscape;
		if ( panel->hidden != !visible ) panel->putI( "hidden", !visible );
		shown += visible;
	}
	return shown;
}

// A record's panel shows when its "plot" is set, the ChiScape editor is
// open, the ChiScape views are not shown and the experiment editor does not
// show a single experiment; with a plot maximised, only when it is this
// record's scatter.
int chiscapePlotsUpdateVisibility() {
	ZTLPVec<PlotData>& plots = gChiScapeData.plotData.plots;
	if ( !plots.count ) return 0;
	int id = maximizedId(), type = maximizedType();
	int open = selected( "toggleChiScapeEditor" ) && !bDisplayChiscape &&
	           !( selected( "toggleExperimentEditor" ) && selected( "plotSingleExp" ) );
	int shown = 0;
	for ( int i = 0; i < plots.count; i++ ) {
		PlotData* r = plots.items[i];
		int rid = r->props.getI( "id", -1 );
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotPanel_%d", rid ) );
		if ( !panel ) continue;
		int visible = open && r->props.getI( "plot", 0 ) && ( id < 0 || ( type == 2 && id == rid ) );
		if ( panel->hidden != !visible ) {
			panel->putI( "hidden", !visible );
			panel->dirty();
		}
		shown += visible;
	}
	return shown;
}

// ================================================================ layout

// The visible panels in slot order: ChiScape, collections, experiments.
static void visiblePanels( std::vector<ZUI*>& chiscape, std::vector<ZUI*>& collections,
                           std::vector<ZUI*>& experiments ) {
	ZTLPVec<PlotData>& plots = gChiScapeData.plotData.plots;
	for ( int i = 0; i < plots.count; i++ ) {
		ZUI* p = ZUI::zuiFindByName(
		    ZTmpStr( "Vek_ChiscapePlotPanel_%d", plots.items[i]->props.getI( "id", -1 ) ) );
		if ( p && !p->hidden ) chiscape.push_back( p );
	}
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		int id = projectData.collections.items[i]->properties.getI( "id", -1 );
		ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", id ) );
		if ( p && !p->hidden ) collections.push_back( p );
	}
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) );
		if ( p && !p->hidden ) experiments.push_back( p );
	}
}

static int countVisible() {
	int n = dataPlotsUpdateVisibility();
	n += experimentPlotsUpdateVisibility();
	n += chiscapePlotsUpdateVisibility();
	return n;
}

void plotsLayout() {
	int n = countVisible();
	if ( n == 0 ) {
		// A maximised plot that matches no panel is let go, and every visible panel comes back.
		if ( maximizedId() != -1 ) {
			projectOptions.putS( "maximizePlotId", nullptr );
			projectOptions.putS( "maximizePlotType", nullptr );
		}
		updateMinMaxButtons( -1, -1 );
		n = countVisible();
	}
	if ( n > 0 ) {
		PlotGridShape shape = plotGridShape( n );
		std::vector<ZUI*> chiscape, collections, experiments;
		visiblePanels( chiscape, collections, experiments );
		std::vector<ZUI*> slots( chiscape );
		slots.insert( slots.end(), collections.begin(), collections.end() );
		slots.insert( slots.end(), experiments.begin(), experiments.end() );
		for ( size_t k = 0; k < slots.size(); k++ ) {
			PlotSlotLayout l = plotGridSlot( (int)k, shape );
			slots[k]->putS( "layoutManual_x", l.x.c_str() );
			slots[k]->putS( "layoutManual_y", l.y.c_str() );
			slots[k]->putS( "layoutManual_w", l.w.c_str() );
			slots[k]->putS( "layoutManual_h", l.h.c_str() );
		}
		ZUI* norm = ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" );
		if ( norm ) {
			for ( ZUI* p : chiscape )
				ZUI::orderBelow( p, norm );
			for ( ZUI* p : collections )
				ZUI::orderBelow( p, norm );
		}
	}
	ZUI::layoutRequest();
}

// ================================================================ maximise buttons and frames

static void setButtonText( const char* plotName, const char* text ) {
	ZUI* plot = ZUI::zuiFindByName( plotName );
	ZUI* button = plot ? plot->headChild : nullptr;
	if ( !button || button->isS( "text", text ) ) return;
	button->putS( "text", text );
	button->dirty();
}

void updateMinMaxButtons( int plotType, int id ) {
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		int mine = plotType == 0 && kSystem.experiments.items[i]->id == id;
		setButtonText( ZTmpStr( "Vek_ExperimentPlot%d", i ), mine ? "<" : ">" );
	}
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		int cid = projectData.collections.items[i]->properties.getI( "id", -1 );
		setButtonText( ZTmpStr( "Vek_DataPlot%d", cid ), plotType == 1 && cid == id ? "<" : ">" );
	}
	setButtonText( "modelGraphView", plotType == 3 ? "<" : ">" );
}

void experimentPlotsUpdateFrameColor() {
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) );
		ZUI* frame = panel ? panel->headChild : nullptr;
		if ( !frame ) continue;
		frame->putS( "panelColor", i == experimentSelected ? "expFrameSelected" : "expFrameNormal" );
		frame->dirty();
	}
}

// The id of the collection selected in the repository list, -1 for none.
static int repoSelectedCollectionId() {
	TraceCollection* c = nullptr;
	getRepoSelection( nullptr, nullptr, &c );
	return c ? c->properties.getI( "id", -1 ) : -1;
}

// ================================================================ message handlers

static void queueMaximize( int plotType, int id ) {
	zMsgQueue( "type=Vek_MaximizePlot plotType=%d id=%d", plotType, id );
}

// "Vek_PlotsLayout" (plotChoice: a plot chosen or put away by its check box
// in the repository or the ChiScape list, a change of the project): a
// maximised plot of a closed panel group is restored; otherwise the grid is
// laid out again.
static void handleVek_PlotsLayout( ZHashTable* msg ) {
	if ( msg->getI( "plotChoice", 0 ) ) projectMarkChanged();
	int type = maximizedType();
	int closed = ( type == 0 && !selected( "toggleExperimentEditor" ) ) ||
	             ( type == 1 && !selected( "toggleDataRepository" ) ) ||
	             ( type == 2 && !selected( "toggleChiScapeEditor" ) );
	if ( maximizedId() != -1 && closed )
		queueMaximize( -1, -1 );
	else
		plotsLayout();
}

// "Vek_PlotSingle" (plotSingleExp or plotSingleData): the single view of the
// experiment editor or of the repository; switching one on switches the
// other off and maximises the selected plot, switching off restores.
static void handleVek_PlotSingle( ZHashTable* msg ) {
	int type = -1, id = -1;
	if ( msg->has( "plotSingleExp" ) ) {
		int v = msg->getI( "plotSingleExp", 0 );
		if ( v == projectOptions.getI( "ExperimentEditorPlotSingle", 0 ) ) return;
		if ( v ) {
			projectOptions.putI( "DataRepoPlotSingle", 0 );
			setSelected( "plotSingleData", 0 );
			if ( experimentSelected >= 0 && experimentSelected < kSystem.experiments.count ) {
				type = 0;
				id = kSystem.experiments.items[experimentSelected]->id;
			}
		}
		projectOptions.putI( "ExperimentEditorPlotSingle", v );
	} else if ( msg->has( "plotSingleData" ) ) {
		int v = msg->getI( "plotSingleData", 0 );
		if ( v == projectOptions.getI( "DataRepoPlotSingle", 0 ) ) return;
		if ( v ) {
			projectOptions.putI( "ExperimentEditorPlotSingle", 0 );
			setSelected( "plotSingleExp", 0 );
			int collection = repoSelectedCollectionId();
			if ( collection >= 0 ) {
				type = 1;
				id = collection;
			}
		}
		projectOptions.putI( "DataRepoPlotSingle", v );
	} else {
		return;
	}
	queueMaximize( type, id );
}

// "Vek_MaximizePlot" (id, plotType, buttonName): maximises the plot or
// restores the grid. From a plot's button the click toggles: it maximises
// when both the id and the type differ from the maximised plot's.
static void handleVek_MaximizePlot( ZHashTable* msg ) {
	int id = msg->getI( "id", 0 ), type = msg->getI( "plotType", 0 );
	int curId = maximizedId(), curType = maximizedType();
	std::string button = msg->getS( "buttonName", "" );
	int maximize;
	if ( !button.empty() ) {
		maximize = id != curId && type != curType;
		zMsgQueueSet( button.c_str(), "text", maximize ? "<" : ">" );
	} else {
		maximize = id >= 0;
	}
	if ( !maximize ) id = type = -1;
	projectOptions.putI( "maximizePlotId", id );
	projectOptions.putI( "maximizePlotType", type );
	if ( id == -1 ) {
		projectOptions.putI( "ExperimentEditorPlotSingle", 0 );
		projectOptions.putI( "DataRepoPlotSingle", 0 );
		setSelected( "plotSingleExp", 0 );
		setSelected( "plotSingleData", 0 );
	}
	updateMinMaxButtons( type, id );
	plotsLayout();
}

static ZMsgRegister registerPlotsLayout( "Vek_PlotsLayout", handleVek_PlotsLayout );
static ZMsgRegister registerPlotSingle( "Vek_PlotSingle", handleVek_PlotSingle );
static ZMsgRegister registerMaximizePlot( "Vek_MaximizePlot", handleVek_MaximizePlot );
