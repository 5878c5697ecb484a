// view_chiscapelist: the ChiScape scatter plots and the result list (see
// view_chiscapelist.h).
#include "view_chiscapelist.h"

#include "_vek.h"
#include "ui_chiscape.h"
#include "ui_plotaxis.h"
#include "ui_plotgrid.h"
#include "vek_chiscape_data.h"
#include "zglfont.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_list.h"
#include "zui_plot3d.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>

// ================================================================ record panels

static bool drawable( PlotData* r ) {
	// True only for a non-null record with a "name" property and at least one data row and column;
	// panel building, list filling and both point callbacks use it as their gate.
	return r && r->props.has( "name" ) && r->data.rows > 0 && r->data.cols > 0;
}

static int recordId( PlotData* r ) {
	// -1 when the record has no "id"; every widget name below is built from this value, so records
	// must have distinct ids for the name lookups to find the right widgets.
	return r->props.getI( "id", -1 );
}

static double cell( PlotData* r, int row, int col ) {
	return r->data.getD( row, col );
}

// Data rows 0 to 3 are read as the x, y, z and w series, and only their finite values count. A row
// that is absent or has no finite value gets the range 0..0. y is padded by 5% of its span on each
// side: lo 2, hi 12 gives 1.5..12.5. z and w are kept unpadded, and x ends at its own maximum. The
// plot may be null, and then only the record's properties are written.
void setPlotDimsFromData( ZUI* plot, PlotData* r ) {
	if ( !r || !r->data.rows || !r->data.cols ) return;
	const double inf = std::numeric_limits<double>::infinity();
	double lo[4] = { inf, inf, inf, inf }, hi[4] = { -inf, -inf, -inf, -inf };
	int rows = std::min( 4, r->data.rows );
	for ( int i = 0; i < rows; i++ )
		for ( int j = 0; j < r->data.cols; j++ ) {
			double v = cell( r, i, j );
			if ( !isfinite( v ) ) continue;
			lo[i] = std::min( lo[i], v ), hi[i] = std::max( hi[i], v );
		}
	// A row with no finite value keeps lo = +inf and hi = -inf; the negated test catches that case
	// and NaN alike.
	for ( int i = 0; i < 4; i++ )
		if ( !( lo[i] <= hi[i] ) ) lo[i] = hi[i] = 0;
	double x0 = plotAxisStart( lo[0], hi[0], 0.1 ), x1 = hi[0];
	double rr = 0.05 * ( hi[1] - lo[1] );
	double y0 = lo[1] - rr, y1 = hi[1] + rr;
	if ( plot ) {
		// Scale and translation are reset and the cached box-zoom extents dropped, so the plot
		// shows exactly the new range.
		plot->putD( "scaleX", 1 );
		plot->putD( "x0", x0 );
		plot->putD( "x1", x1 );
		plot->putD( "transX", 0 );
		plot->putD( "scaleY", 1 );
		plot->putD( "y0", y0 );
		plot->putD( "y1", y1 );
		plot->putD( "transY", 0 );
		plot->putS( "boxZoomCachedExtents", nullptr );
		plot->putD( "z0", lo[2] );
		plot->putD( "z1", hi[2] );
	}
	r->props.putD( "x0", x0 );
	r->props.putD( "x1", x1 );
	r->props.putD( "y0", y0 );
	r->props.putD( "y1", y1 );
	r->props.putD( "z0", lo[2] );
	r->props.putD( "z1", hi[2] );
	r->props.putD( "w0", lo[3] );
	r->props.putD( "w1", hi[3] );
}

// The axis labels come from the record's row0 to row2 properties. The user may not scale or
// translate the plot. With a button, a click sends two messages separated by "; ": a maximise
// request and the same click message as the plot itself.
ZUI* createZUIPlotForChiscape( PlotData* r, const char* name, int withButton ) {
	ZUI* plot = ZUI::factory( name, "ZUIPlot3d" );
	plot->putS( "quadColor", "spectraBackColor" );
	plot->putS( "quadGridColor", "spectraGridColor" );
	plot->putS( "axesColor", "spectraAxesColor" );
	// The plots' dark ground, on which the axes' labels (spectraAxesColor)
	// read as they do in the repository's three-dimensional plots.
	plot->putS( "panelColor", "plotBackground" );
	plot->putS( "layout_cellFill", "wh" );
	plot->putI( "gridLegendColor", 255 );
	plot->putS( "x-label", r->props.getS( "row0", "" ) );
	plot->putS( "y-label", r->props.getS( "row1", "" ) );
	plot->putS( "z-label", r->props.getS( "row2", "" ) );
	for ( const char* k : { "permitScaleX", "permitScaleY", "permitTransX", "permitTransY" } )
		plot->putI( k, 0 );
	if ( withButton ) {
		int id = recordId( r );
		// The button shows "<" only when both the maximised id matches this record and the
		// maximised type is 2.
		bool maximised = projectOptions.getI( "maximizePlotId", -1 ) == id &&
		                 projectOptions.getI( "maximizePlotType", -1 ) == 2;
		std::string button = std::string( "Vek_ChiscapePlotMax_" ) + std::to_string( id );
		ZUI* b = ZUI::factory( button.c_str(), "ZUIButton" );
		b->putS( "text", maximised ? "<" : ">" );
		b->putKeyStr(
		    "sendMsg",
		    "type=Vek_MaximizePlot plotType=2 id=%d buttonName=%s; type=Vek_ChiscapePlotClicked csId=%d", id,
		    button.c_str(), id );
		b->attachTo( plot );
	}
	setPlotDimsFromData( plot, r );
	return plot;
}

void updateChiscapeLegend( PlotData* r ) {
	// Does nothing until createChiscapePlotUI has built the label for this id.
	if ( ZUI* t = ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotLabel_%d", recordId( r ) ) ) ) {
		t->putS( "text", r->props.getS( "name", "" ) );
		t->dirty();
	}
}

ZUI* createChiscapePlotUI( PlotData* r ) {
	// Returns null for a record that drawable rejects; callers must check.
	if ( !drawable( r ) ) {
		trace( "ChiScape plot record without a name or data: no panel\n" );
		return nullptr;
	}
	int id = recordId( r );
	// Widget tree: panel, then frame, then a title panel at the top holding the label and the plot
	// filling the rest. The panel is left unattached, and addChiscapeDataToList attaches it.
	ZUI* panel = ZUI::factory( ZTmpStr( "Vek_ChiscapePlotPanel_%d", id ), "ZUIPanel" );
	panel->putU( "panelColor", 0xC0C0C0FFu );
	panel->putI( "panelFrame", 0 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		panel->putI( k, 5 );
	panel->putI( "layoutManual", 1 );
	panel->putI( "pack_fillOpposite", 1 );
	panel->putI( "pack_fillLast", 1 );
	panel->putS( "layout", "pack" );
	// Hidden while bDisplayChiscape is set or when the record's "plot" flag is 0.
	panel->putI( "hidden", bDisplayChiscape || !r->props.getI( "plot", 0 ) );
	ZUI* frame = ZUI::factory( ZTmpStr( "Vek_ChiscapePlotFrame_%d", id ), "ZUIPanel" );
	// These are the same colour names that setSelectedPlotData switches between on selection.
	frame->putS( "panelColor", r->props.getI( "highlight", 0 ) ? "dataFrameSelected" : "dataFrameNormal" );
	frame->putI( "panelFrame", 3 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		frame->putI( k, 10 );
	frame->putS( "layout_cellFill", "wh" );
	frame->putI( "pack_fillOpposite", 1 );
	frame->putI( "pack_fillLast", 1 );
	frame->putS( "layout", "pack" );
	frame->putS( "pack_side", "b" );
	frame->attachTo( panel );
	ZUI* title = ZUI::factory( nullptr, "ZUIPanel" );
	title->putI( "panelColor", 0 );
	title->putS( "layout", "pack" );
	title->putS( "pack_side", "t" );
	title->putI( "layout_indentT", 5 );
	title->attachTo( frame );
	ZUI* label = ZUI::factory( ZTmpStr( "Vek_ChiscapePlotLabel_%d", id ), "ZUIText" );
	label->putS( "font", "subheader" );
	label->putS( "layout_cellAlign", "w" );
	label->attachTo( title );
	ZUI* plot = createZUIPlotForChiscape( r, ZTmpStr( "Vek_ChiscapePlot_%d", id ), 1 );
	plot->putS( "group", "Vek_ChiscapePlots" );
	plot->putI( "userid", id );
	plot->putP( "unrangedCallback", (void*)chiscapeScatterPlotCallback );
	plot->putKeyStr( "sendMsgOnLClick", "type=Vek_ChiscapePlotClicked left=1 csId=%d", id );
	plot->putKeyStr( "sendMsgOnRClick", "type=Vek_ChiscapePlotClicked right=1 csId=%d", id );
	plot->attachTo( frame );
	// Queued, so the reordering runs only after the new panel exists.
	zMsgQueue( "type=ZUIOrderAbove toMove=Vek_ModelViewCS reference=Vek_ChiscapePlotPanel_%d", id );
	// The label is created without text and takes the record's name here.
	updateChiscapeLegend( r );
	return panel;
}

float chiscapeScatterPointSize( int n ) {
	// The size shrinks as points grow: 19 points draw at 10, 20 to 99 at 8, 100 to 999 at 5, 1000
	// or more at 1.5.
	return n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f;
}

void chiscapeScatterPlotCallback( int id ) {
	PlotData* r = gChiScapeData.plotData.getPlotDataFromId( id );
	// At least three data rows are needed, because each column is drawn as one point (row 0, row
	// 1, row 2).
	if ( !drawable( r ) || r->data.rows < 3 ) return;
	// Nothing is drawn once the plot widget of this id is gone.
	if ( !ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlot_%d", id ) ) ) return;
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_POINT_SMOOTH );
	glEnable( GL_LINE_SMOOTH );
	glPointSize( chiscapeScatterPointSize( r->data.cols ) );
	glColor4ub( 220, 40, 40, 220 );
	glBegin( GL_POINTS );
	for ( int c = 0; c < r->data.cols; c++ )
		glVertex3d( cell( r, 0, c ), cell( r, 1, c ), cell( r, 2, c ) );
	glEnd();
	glDisable( GL_POINT_SMOOTH );
	glDisable( GL_LINE_SMOOTH );
}

// The icon: the same points, small.
void chiscapePlotTinyCallback( int id ) {
	// Unlike the full plot, this draws with no blending or smoothing, at size 1 and full opacity.
	PlotData* r = gChiScapeData.plotData.getPlotDataFromId( id );
	if ( !drawable( r ) || r->data.rows < 3 ) return;
	glPointSize( 1 );
	glColor4ub( 220, 40, 40, 255 );
	glBegin( GL_POINTS );
	for ( int c = 0; c < r->data.cols; c++ )
		glVertex3d( cell( r, 0, c ), cell( r, 1, c ), cell( r, 2, c ) );
	glEnd();
}

// ================================================================ result list

static ZUIList* theList() {
	// Null when no widget has that name or when it is not a ZUIList.
	return dynamic_cast<ZUIList*>( ZUI::zuiFindByName( "chiscapeList" ) );
}

static ZUI* itemZuiCreate( ListItem* li ) {
	ZUI* row = ZUI::factory( nullptr, "ZUIPanel" );
	row->putI( "layout_indentL", 5 );
	row->putI( "layout_indentR", 5 );
	row->putI( "layout_indentT", 2 );
	row->putI( "panelColor", 0 );
	// An item with a userValue gets only an empty padded row. Other items carry a PlotData record
	// in userItem.
	if ( li->userValue ) return row;
	PlotData* r = (PlotData*)li->userItem;
	row->putS( "pack_side", "t" );
	row->putI( "pack_fillOpposite", 1 );
	ZUI* line = ZUI::factory( nullptr, "ZUILine" );
	line->putI( "lineEmbossed", 1 );
	line->attachTo( row );
	ZUI* inner = ZUI::factory( nullptr, "ZUIPanel" );
	inner->putS( "layout_cellFill", "wh" );
	inner->attachTo( row );
	ZUI* check = ZUI::factory( nullptr, "ZUICheck" );
	check->putS( "layout_cellAlign", "c" );
	check->putI( "layout_forceH", 18 );
	check->putI( "layout_forceW", 18 );
	// Writes "plot" back with its own value so that the entry exists (0 when absent) before the
	// check box is bound to it through getb.
	r->props.putI( "plot", r->props.getI( "plot", 0 ) );
	check->putP( "selectedPtr", r->props.getb( "plot" ) );
	// The box reports a click only (not its first drawing): the plots chosen
	// are saved with the ChiScape result.
	check->putS( "sendMsgOnSelect", "type=Vek_PlotsLayout plotChoice=1" );
	check->putS( "sendMsgOnUnselect", "type=Vek_PlotsLayout plotChoice=1" );
	check->putI( r->props.getI( "plot", 0 ) ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
	check->attachTo( inner );
	ZUI* icon = createZUIPlotForChiscape( r, nullptr, 0 );
	icon->putI( "layout_forceH", 30 );
	icon->putI( "layout_forceW", 30 );
	icon->putI( "isIconic", 1 );
	icon->putS( "layout_cellAlign", "e" );
	icon->putI( "userid", recordId( r ) );
	icon->putP( "unrangedCallback", (void*)chiscapePlotTinyCallback );
	icon->putI( "skipGrid", 1 );
	icon->attachTo( inner );
	ZUI* texts = ZUI::factory( nullptr, "ZUIPanel" );
	texts->putS( "pack_side", "t" );
	texts->putI( "layout_forceW", 250 );
	texts->attachTo( inner );
	ZUI* name = ZUI::factory( nullptr, "ZUIText" );
	name->putS( "text", r->props.getS( "name", "Unnamed" ) );
	name->attachTo( texts );
	ZUI* created = ZUI::factory( nullptr, "ZUIText" );
	std::string when = std::string( "Created: " ) + r->props.getS( "created_at", "Unknown Creation Time" );
	created->putS( "text", when.c_str() );
	created->attachTo( texts );
	return row;
}

static void itemRender( ListItem* li, float x, float y, float w, float h, int selected ) {
	if ( !li->itemZui || !selected ) return;
	// The palette colour is packed as 0xRRGGBBAA; the default 0x4060A0FF splits into 64, 96, 160,
	// 255.
	unsigned c = ZUI::colorPaletteHash.getU( "dataFrameSelected", 0x4060A0FFu );
	glColor4ub( c >> 24, ( c >> 16 ) & 255, ( c >> 8 ) & 255, c & 255 );
	glBegin( GL_QUADS );
	glVertex2f( x, y );
	glVertex2f( x + w, y );
	glVertex2f( x + w, y + h );
	glVertex2f( x, y + h );
	glEnd();
}

// Counts only the records the list accepted. Panels already built are reused by name. Here
// visibility follows only the record's "plot" flag, and a panel is attached to pluginPanel only
// while it has no parent.
int addChiscapeDataToList( ChiScapeData* data, ZUIList* list, int withSelection ) {
	int n = 0;
	ZUI* parent = ZUI::zuiFindByName( "pluginPanel" );
	ZTLPVec<PlotData>& plots = data->plotData.plots;
	for ( int i = 0; i < plots.count; i++ ) {
		PlotData* r = plots.items[i];
		if ( !drawable( r ) ) continue;
		ListItem* li = list->addItem( r, 0, -1 );
		if ( !li ) continue;
		n++;
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotPanel_%d", recordId( r ) ) );
		if ( !panel ) panel = createChiscapePlotUI( r );
		if ( panel ) {
			panel->putI( "hidden", !r->props.getI( "plot", 0 ) );
			if ( parent && !panel->parent ) panel->attachTo( parent );
		}
		// With withSelection set, each highlighted record is also selected in the list.
		if ( withSelection && r->props.getI( "highlight", 0 ) ) list->setSelectedListItem( li, 0 );
	}
	return n;
}

void chiscapeListCreate( int scrollY ) {
	if ( ZUIList* list = theList() ) {
		list->reset();
		list->dirty();
		// Item widgets and the selection fill come from the two callbacks above, and a click sends
		// chiscapeListItemClick, handled below.
		list->putI( "scrollYStep", 40 );
		list->itemZuiCreate = itemZuiCreate;
		list->itemRender = itemRender;
		list->putS( "clickMsg", "type=chiscapeListItemClick" );
		list->putF( "scrollY", (float)scrollY );
		int n = addChiscapeDataToList( &gChiScapeData, list, 1 );
		// Up to 10 items the list keeps its natural height; beyond that it is fixed at 400.
		if ( n <= 10 )
			list->putS( "layout_forceH", nullptr );
		else
			list->putI( "layout_forceH", 400 );
	}
	// Queued even when the list is absent, so the list's controls are still shown or hidden.
	zMsgQueue( "type=chiscapeListUIUpdate" );
}

void chiscapeListRemove() {
	if ( ZUIList* list = theList() ) {
		ZTLPVec<PlotData>& plots = gChiScapeData.plotData.plots;
		// Each record's panel is found by its id and removed before the list is emptied; all of
		// this happens only when the list exists.
		for ( int i = 0; i < plots.count; i++ )
			if ( ZUI* p =
			         ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotPanel_%d", recordId( plots.items[i] ) ) ) )
				p->die();
		list->reset();
		list->dirty();
	}
	zMsgQueue( "type=chiscapeListUIUpdate" );
}

void setSelectedPlotData( PlotData* record, int selectInList ) {
	ZTLPVec<PlotData>& plots = gChiScapeData.plotData.plots;
	for ( int i = 0; i < plots.count; i++ ) {
		PlotData* r = plots.items[i];
		// Afterwards at most one record is highlighted. A null record, or one not in the set,
		// clears every highlight.
		r->props.putI( "highlight", r == record );
		if ( ZUI* f = ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotFrame_%d", recordId( r ) ) ) ) {
			f->putS( "panelColor", r == record ? "dataFrameSelected" : "dataFrameNormal" );
			f->dirty();
		}
	}
	if ( ZUIList* list = theList() ) {
		// Only callers that need the list to follow, such as plot clicks, set selectInList. A list
		// click already has its row selected and shows the delete control itself.
		if ( selectInList ) {
			list->setSelectedUserItem( record, 0 );
			zMsgQueue( "type=ZUIShow toZUI=delChiscapePlot" );
		}
		list->dirty();
	}
}

void getChiscapeListSelection( ListItem*& row, PlotData** record ) {
	// Both outputs are cleared first, so they are null when there is no list or no selection;
	// record may itself be null.
	row = nullptr;
	if ( record ) *record = nullptr;
	ZUIList* list = theList();
	if ( !list ) return;
	row = list->getSelectedListItem();
	if ( row && record ) *record = (PlotData*)row->userItem;
}

// ================================================================ messages

static void handlePlotClicked( ZHashTable* msg ) {
	// The plots and their maximise buttons send csId; a message without it, or with an id no
	// record has, is ignored.
	if ( !msg->has( "csId" ) ) return;
	if ( PlotData* r = gChiScapeData.plotData.getPlotDataFromId( msg->getI( "csId", -1 ) ) )
		setSelectedPlotData( r, 1 );
}
static ZMsgRegister registerPlotClicked( "Vek_ChiscapePlotClicked", handlePlotClicked );

static void handleListItemClick( ZHashTable* msg ) {
	ZUIList* list = theList();
	if ( !list ) return;
	// The item comes as an address in the message and is looked up in the list. Rows with no
	// record are ignored.
	ListItem* row = list->itemFromAddress( msg->getL( "listItem", 0 ) );
	if ( !row || !row->userItem ) return;
	setSelectedPlotData( (PlotData*)row->userItem, 0 );
	zMsgQueue( "type=ZUIShow toZUI=delChiscapePlot" );
}
static ZMsgRegister registerListItemClick( "chiscapeListItemClick", handleListItemClick );

static void handleListUIUpdate( ZHashTable* ) {
	// The list's widget group is shown only while scatter-plot records exist, and the delete
	// control only while a row is selected.
	bool records = gChiScapeData.containsScatterPlots();
	zMsgQueue( "type=%s toZUIGroup=chiScapePlotListUI", records ? "ZUIShow" : "ZUIHide" );
	if ( records && theList() ) {
		ListItem* row;
		getChiscapeListSelection( row, nullptr );
		zMsgQueue( "type=%s toZUI=delChiscapePlot", row ? "ZUIShow" : "ZUIHide" );
	}
}
static ZMsgRegister registerListUIUpdate( "chiscapeListUIUpdate", handleListUIUpdate );
