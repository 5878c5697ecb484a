// ui_chiscape: the ChiScape panel (see ui_chiscape.h).
//
// Sections: state; views; start and stop; progress; settings and display
// switches; delete and scatter plots.
#include "ui_chiscape.h"

#include "_vek_project.h"
#include "_vek.h"
#include "dlg_chiscaperange.h"
#include "kineticbase_util.h"
#include "ui_chiscapebounds.h"
#include "ui_plotgrid.h"
#include "view_chiscape.h"
#include "view_chiscapelist.h"
#include "vek_autotest.h"
#include "vek_chiscape_data.h"
#include "vek_chiscape_task.h"
#include "vek_fitsetup.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"
#include "zui_plot.h"
#include "zui_plotframe.h"
#include "zviewpoint.h"

#include <stdlib.h>
#include <string.h>

#include <string>

// ================================================================ state

int bDisplayChiscape = 0;
// Values used are 0 (the chi-square layout), 1 and 3 (both laid out as 1), 2 (the full-panel 3D
// view) and -1 (the single-parameter view).
int chiscapeViewMode = 0;
// Refreshed from the data each time the views are rebuilt, this count bounds the previous/next
// pair stepping.
int chiScapePairCount = 0;
// This selects the parameter pair shown by the 2D plots and is kept within [0, chiScapePairCount).
int chiScapeViewIndex = 0;

// The names are indexed by the enum below, so their order must match it.
const char* const chiscapeViewNames[5] = { "Vek_ZUIChiscapeNorm", "Vek_ZUIChiscape2D", "Vek_ZUIChiscapeChi2",
                                           "Vek_ZUIChiscape3D", "Vek_ZUIChiscapeSingleParam" };
enum { vNorm, v2D, vChi2, v3D, vSingle };

static int rememberedGridsample = 0; // whether the last start asked for grids
static double runStartTime = 0;      // zTimeNow at the last start

// The model fit setup is called with domain 2 and no normalisation. A zero result is taken to mean
// there is no data to fit.
static int defaultFitSetup( FitData& fit, KineticSystem& system ) {
	ZTLVec<normalizeType> list;
	return setupFitDataForModelFit( fit, system, 2, list );
}
// handleComputeBegin calls this setup through the pointer, so another setup with the same
// signature can be installed in its place.
int ( *chiscapeFitSetup )( FitData& fit, KineticSystem& system ) = defaultFitSetup;

int chiscapeRememberedLevmarBox() {
	return gChiscapeHeldLevmarBox;
}

// Null when no widget has the name or the widget is not a ZUIMultiPlots; each caller tests for
// this.
static ZUIMultiPlots* view( int i ) {
	return dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( chiscapeViewNames[i] ) );
}

static int scannedCount() {
	return gChiScapeData.paramsInChiScape();
}

// Fitted parameters as the progress messages count them: every kind when
// the analysis includes non-rate parameters, else rate constants only.
static int fittedCount() {
	// Without the non-rate switch, only parameters of type 1 are counted.
	int nonRate = gChiScapeData.properties.getI( "includeNonRateParams", 0 ), n = 0;
	for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ ) {
		ParamInfo* p = gChiScapeData.paramByOrder( i );
		if ( p->usedByFit() && ( nonRate || p->type == 1 ) ) n++;
	}
	return n;
}

static void setHidden( int i, bool hidden ) {
	if ( ZUIMultiPlots* v = view( i ) ) {
		v->putI( "hidden", hidden ? 1 : 0 );
		v->dirty();
	}
}

// The solid setting gives a panel colour of 255; otherwise the opacity setting is used.
static void setViewColor( ZUI* v ) {
	if ( options.getI( "chiscapeSolid", 0 ) == 1 )
		v->putI( "panelColor", 255 );
	else
		v->putI( "panelColor", Vek_chiscapeOpacity );
}

static void resetButtons() {
	zMsgQueueSet( "computeChiScape", "text", "Compute ChiScape 1D" );
	zMsgQueueSet( "computeChiScape2", "text", "Compute ChiScape 2D" );
	zMsgQueueSet( "computeChiScape", "buttonColor", "0xa8a8a8FF" );
	zMsgQueueSet( "computeChiScape2", "buttonColor", "0xa8a8a8FF" );
}

// Box constraints back to what the start switched off.
static void restoreLevmarBox() {
	// The held value is restored only if one was held (-1 means none), and the project options
	// then take the current value either way.
	if ( gChiscapeHeldLevmarBox >= 0 ) Vek_fitLevmarBox = gChiscapeHeldLevmarBox;
	gChiscapeHeldLevmarBox = -1;
	projectOptions.putI( "fitLevmarBox", Vek_fitLevmarBox );
}

// ================================================================ views

static void setGeometry( ZUI* v, const char* x, const char* y, const char* w, const char* h ) {
	// Layout strings are expressions in the parent's W and H. For example, "W .67 *" is two-thirds
	// of the width.
	v->putI( "layoutManual", 1 );
	v->putS( "layoutManual_x", x );
	v->putS( "layoutManual_y", y );
	v->putS( "layoutManual_w", w );
	v->putS( "layoutManual_h", h );
}

// The view switch reads what pressing it does next.
static void viewButtonFollowsDisplay() {
	ZUI* b = ZUI::zuiFindByName( "viewChiScape" );
	if ( !b ) return;
	b->putS( "text", bDisplayChiscape ? "Hide ChiScape" : "View ChiScape" );
	b->putS( "buttonColor", bDisplayChiscape ? "buttonRed" : "buttonBlue" );
	b->putS( "buttonPressedColor", bDisplayChiscape ? "buttonRedPressed" : "buttonBluePressed" );
	b->dirty();
}

// Views that do not exist yet are created; existing ones are reused, so a repeated call does not
// duplicate them. Their geometry, colour and visibility are then set from the current display
// state.
void createChiscapeUI() {
	ZUI* parent = ZUI::zuiFindByName( "pluginPanel" );
	if ( !parent ) {
		trace( "createChiscapeUI: no pluginPanel\n" );
		return;
	}
	// n is the number of scanned parameters, and mode 3 is laid out as mode 1.
	int n = scannedCount(), d = bDisplayChiscape, mode = chiscapeViewMode == 3 ? 1 : chiscapeViewMode;
	for ( int i = 0; i < 5; i++ ) {
		ZUIMultiPlots* v = view( i );
		if ( !v ) {
			// Each new view is created under its fixed name and attached to pluginPanel, which is
			// how view() finds it later.
			v = (ZUIMultiPlots*)ZUI::factory( chiscapeViewNames[i], "ZUIMultiPlots" );
			v->attachTo( parent );
		}
		setViewColor( v );
		switch ( i ) {
		case vNorm:
			setGeometry( v, "W .67 *", "0", "W .33 *", "H" );
			v->putI( "verticalLayout", 1 );
			v->putI( "hidden", !( d && mode == 1 && n != 1 ) );
			break;
		case v2D:
			setGeometry( v, "0", "0", "W .67 *", "H .33 *" );
			v->putI( "hidden", !( d && mode == 1 && n >= 2 ) );
			break;
		case vChi2:
			// With fewer than two parameters the 2D strip is hidden, so the chi-square view takes
			// the full height.
			setGeometry( v, "0", n < 2 ? "0" : "H .33 *", "W .67 *", n < 2 ? "H" : "H .67 *" );
			v->putI( "squareLayout", 1 );
			v->putI( "hidden", !( d && mode == 0 && n != 1 ) );
			break;
		case v3D:
			if ( mode == 2 )
				setGeometry( v, "0", "0", "W", "H" );
			else
				setGeometry( v, "0", "H .33 *", "W .67 *", "H .67 *" );
			v->putI( "useViewpoint", 1 );
			// The 3D view takes the compact or the full plot layout according to the compact
			// option.
			v->putP( "userLayout", options.getI( "chiscapeCompact", 0 ) ? (void*)chiscape3DPlotsLayoutCompact
			                                                            : (void*)chiscape3DPlotsLayout );
			v->putP( "userRender", (void*)spectralLegendVek );
			v->putI( "hidden", !( d && mode != 0 && n >= 2 ) );
			break;
		case vSingle:
			setGeometry( v, "W .2 *", "H .2 *", "W .6 *", "H .6 *" );
			v->putI( "hidden", !( d && n == 1 ) );
			break;
		}
	}
	viewButtonFollowsDisplay();
	ZUI::layoutRequest();
}

// Whether the parameter feeds a normalised plot, and its plot's userid.
static bool normalizedRate( ParamInfo* p, int& userid ) {
	// Only fitted parameters with a positive or bounded constraint can feed a normalised plot.
	if ( !p->usedByFit() || ( p->constraint != CT_POSITIVE && p->constraint != CT_BOUNDED ) ) return false;
	const char* name = p->name;
	size_t len = strlen( name );
	// A forward rate is type 1 and named "k+" followed by a digit, such as "k+3".
	bool forward = p->type == 1 && !strncmp( name, "k+", 2 ) && len > 2 && name[2] >= '0' && name[2] <= '9';
	// A Vo parameter is type 3, longer than three characters, has '+' second and ends in "Vo",
	// such as "A+1Vo".
	bool vo = p->type == 3 && len > 3 && name[1] == '+' && !strcmp( name + len - 2, "Vo" );
	if ( !forward && !vo ) return false;
	// The number after the first two characters plus 1000 times the type gives the id: "k+3" gives
	// 3 + 1000 = 1003, and "A+1Vo" gives 1 + 3000 = 3001.
	userid = atoi( name + 2 ) + 1000 * p->type;
	return true;
}

static void noPermits( ZUI* plot ) {
	// This switches off panning and scaling on both axes of the plot.
	for ( const char* k : { "permitTransX", "permitTransY", "permitScaleX", "permitScaleY" } )
		plot->putI( k, 0 );
}

// The project options carry what the view shows, so that a saved project
// opens with it (chiscapeViewRestore).
static const char* const shownKey = "chiscapeViewShown";
static const char* const modeKey = "chiscapeViewMode";
static const char* const pairKey = "chiscapeViewPair";

static void handleViewChiScape( ZHashTable* msg ) {
	// The earlier state is kept so the warning appears only when the view is turned on, not when
	// it stays on.
	bool was = bDisplayChiscape;
	// An explicit "display" sets the state; without it the message toggles it.
	if ( msg->has( "display" ) )
		bDisplayChiscape = msg->getI( "display", 0 ) == 1;
	else
		bDisplayChiscape = !bDisplayChiscape;
	projectOptions.putI( shownKey, bDisplayChiscape );
	// The warning is shown only if ChiScape data exist and the settings changed after they were
	// computed.
	if ( bDisplayChiscape && !was && gChiScapeData.settingsChanged && gChiScapeData.containsData() )
		vekQueueMessageBox(
		    "ChiScape Warning",
		    "The mechanism and/or experiments have been edited since ChiScape data was "
		    "computed, making the ChiScape results you are viewing potentially inaccurate for "
		    "the current mechanism and experiment parameters.  To prevent this message, reload "
		    "your mechanism, recompute ChiScape, or delete the ChiScape data.",
		    1 );
	viewButtonFollowsDisplay();
	int n = scannedCount(), d = bDisplayChiscape, mode = chiscapeViewMode == 3 ? 1 : chiscapeViewMode;
	// The 3D plots are rebuilt each time: one plot per parameter pair, or a single plot in compact
	// mode.
	if ( ZUIMultiPlots* v = view( v3D ) ) {
		v->putI( "hidden", !( d && mode != 0 && n >= 2 ) );
		v->killChildren();
		if ( options.getI( "chiscapeCompact", 0 ) )
			v->add3dPlot( chiscape3dRenderCompact, nullptr, 20 );
		else
			for ( int k = 0; k < gChiScapeData.pairCount(); k++ )
				v->add3dPlot( chiscape3dRender, nullptr, 20 );
		v->layoutPlots();
	}
	if ( ZUIMultiPlots* v = view( vNorm ) ) {
		v->putI( "hidden", !( d && mode != 2 && n != 1 ) );
		v->killChildren();
		// Normalised plots are built for the qualifying rates only, with both axes from -0.1 to
		// 1.1 so that values at 0 and 1 stay inside the frame.
		for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ ) {
			ParamInfo* p = gChiScapeData.paramByOrder( i );
			int userid;
			if ( !normalizedRate( p, userid ) ) continue;
			ZUIPlotFrame* f = v->addPlot( normalizedPlotCallback, p->name, "", 1, 20, 0 );
			f->putS( "forwardRate", p->name );
			ZUIPlot* plot = f->getPlot();
			plot->putI( "userid", userid );
			plot->putS( "paramName", p->name );
			plot->putD( "x0", -0.1 );
			plot->putD( "x1", 1.1 );
			plot->putD( "y0", -0.1 );
			plot->putD( "y1", 1.1 );
		}
		v->setLegend( "", "normalized rates", 1, normalizedRatesLegendWidth( 50 ) );
		v->putP( "userRender", (void*)normalizedPlotRatesLegend );
		updateChiScapeNormalizedPlotBounds();
		v->layoutPlots();
	}
	if ( ZUIMultiPlots* v = view( v2D ) ) {
		v->putI( "hidden", !( d && mode != 2 && n >= 2 ) );
		// The pair index is reset to 0 when the new pair count no longer covers it. For example,
		// index 4 with 3 pairs becomes 0.
		chiScapePairCount = gChiScapeData.pairCount();
		if ( chiScapeViewIndex >= chiScapePairCount || chiScapeViewIndex < 0 ) chiScapeViewIndex = 0;
		// The bounds plot and the grid plot are made only once and then kept. Clicks on them send
		// Vek_ChiScapeBoundsClick and Vek_ChiScapeGridClick.
		if ( !v->childCount() ) {
			ZUIPlotFrame* a = v->addPlot( chiScapeCallback, "param1", "param2", 1, 30, 30 );
			a->getPlot()->putS( "sendMsgOnLClick", "type=Vek_ChiScapeBoundsClick" );
			noPermits( a->getPlot() );
			ZUIPlotFrame* b = v->addPlot( chiScapeGridCallback, "param1", "param2", 1, 30, 30 );
			b->getPlot()->putS( "sendMsgOnLClick", "type=Vek_ChiScapeGridClick" );
			noPermits( b->getPlot() );
		}
		updateChiScape2DPlotBounds();
		v->layoutPlots();
	}
	if ( ZUIMultiPlots* v = view( vChi2 ) ) {
		v->putI( "hidden", !( d && mode == 0 && n != 1 ) );
		// The chi-square view is rebuilt with one plot per scanned parameter, and each plot's
		// userid is that parameter's fitIndex.
		v->killChildren();
		int nonRate = gChiScapeData.properties.getI( "includeNonRateParams", 0 );
		for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ ) {
			ParamInfo* p = gChiScapeData.paramByOrder( i );
			if ( !gChiScapeData.paramInChiScape( p->name, nonRate ) ) continue;
			ZUIPlotFrame* f = v->addPlot( chiScape1DCallback, p->name, "", 1, 20, 5 );
			f->getPlot()->putI( "userid", p->fitIndex );
			noPermits( f->getPlot() );
		}
		v->setLegend( "", "minChi2/Chi2", 1, 30 );
		updateChiScape1DPlotBounds( chiscapeViewNames[vChi2] );
		v->layoutPlots();
	}
	if ( ZUIMultiPlots* v = view( vSingle ) ) {
		v->putI( "hidden", !( d && n == 1 ) );
		// The single plot is made once. It shows the parameter with fitIndex 0, or the first
		// parameter if none has that index.
		if ( !v->childCount() && gChiScapeData.paramCountAll() ) {
			ParamInfo* p = nullptr;
			for ( int i = 0; i < gChiScapeData.paramCountAll() && !p; i++ )
				if ( gChiScapeData.paramByOrder( i )->fitIndex == 0 ) p = gChiScapeData.paramByOrder( i );
			if ( !p ) p = gChiScapeData.paramByOrder( 0 );
			ZUIPlotFrame* f = v->addPlot( chiScape1DCallback, p->name, "Chi2/MinChi2", 1, 30, 30 );
			f->getPlot()->putI( "userid", 0 );
			noPermits( f->getPlot() );
		}
		updateChiScape1DPlotBounds( chiscapeViewNames[vSingle] );
		v->layoutPlots();
	}
	// The chiScapeView group is shown only while the view is displayed and at least two parameters
	// were scanned.
	zMsgQueue( "type=%s toZUIGroup=chiScapeView", ( !bDisplayChiscape || n < 2 ) ? "ZUIHide" : "ZUIShow" );
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
	ZUI::layoutRequest();
}
static ZMsgRegister registerViewChiScape( "Vek_viewChiScape", handleViewChiScape );

// Geometry of a view at once, from its parent's size.
static void placeNow( ZUI* v, float y, float w, float h ) {
	// The size is set at once from the parent, ahead of the next layout pass. For example, y 0.33
	// of a parent 600 high puts the view at 198.
	ZUI* p = v->parent;
	if ( !p ) return;
	v->x = 0;
	v->y = y * p->h;
	v->resize( w * p->w, h * p->h, 0 );
}

static void handleViewMode( ZHashTable* msg ) {
	const char* cmd = msg->getS( "cmd", "" );
	if ( !strcmp( cmd, "toggleSide" ) ) {
		// This only flips gCSDrawMode between 0 and 1; nothing is laid out again.
		gCSDrawMode = gCSDrawMode ? 0 : 1;
		return;
	}
	if ( strcmp( cmd, "DisplayLayout" ) ) return;
	int mode = chiscapeViewMode;
	if ( msg->getI( "toggle", 0 ) ) {
		// A toggle cycles 0, 1, 2 and back to 0, counting mode 3 as 1, so 3 steps to 2. The full
		// 3D mode 2 falls back to 0 while the grids are incomplete.
		mode = ( ( mode == 3 ? 1 : mode ) + 1 ) % 3;
		if ( mode < 0 ) mode = 0;
		if ( mode == 2 && !gChiScapeData.gridComplete ) mode = 0;
	} else if ( msg->has( "mode" ) ) {
		mode = msg->getI( "mode", 0 );
	}
	// Only modes from -1 to 3 are accepted; any other value leaves the current mode unchanged.
	if ( mode < -1 || mode > 3 ) {
		trace( "Vek_chiscapeViewMode: mode %d is not a view mode; ignored\n", mode );
		return;
	}
	chiscapeViewMode = mode;
	projectOptions.putI( modeKey, mode );
	int n = scannedCount();
	// Every view is hidden first, and then only the ones the mode uses are shown.
	for ( int i = 0; i < 5; i++ )
		setHidden( i, true );
	if ( mode == 2 ) {
		if ( ZUIMultiPlots* v = view( v3D ) ) {
			v->putI( "hidden", 0 );
			v->putS( "layoutManual_y", "0" );
			v->putS( "layoutManual_w", "W" );
			v->putS( "layoutManual_h", "H" );
			placeNow( v, 0, 1, 1 );
		}
	} else if ( mode == -1 ) {
		setHidden( vSingle, false );
	} else {
		setHidden( vNorm, false );
		setHidden( v2D, n < 2 );
		setHidden( vChi2, mode != 0 );
		setHidden( v3D, mode == 0 );
		if ( ZUIMultiPlots* v = view( vChi2 ) ) {
			v->putS( "layoutManual_y", n < 2 ? "0" : "H .33 *" );
			v->putS( "layoutManual_w", "W .67 *" );
			v->putS( "layoutManual_h", n < 2 ? "H" : "H .67 *" );
			placeNow( v, 0.33f, 0.67f, 0.67f );
		}
		if ( ZUIMultiPlots* v = view( v3D ) ) {
			v->putS( "layoutManual_y", "H .33 *" );
			v->putS( "layoutManual_w", "W .67 *" );
			v->putS( "layoutManual_h", "H .67 *" );
			placeNow( v, 0.33f, 0.67f, 0.67f );
		}
	}
	// The single-parameter view is not among the views laid out here.
	for ( int i : { v3D, vNorm, v2D, vChi2 } )
		if ( ZUIMultiPlots* v = view( i ) ) v->layoutPlots();
	ZUI::layoutRequest();
}
static ZMsgRegister registerViewMode( "Vek_chiscapeViewMode", handleViewMode );

static void handleViewPrev( ZHashTable* ) {
	if ( !bDisplayChiscape ) return;
	// Stepping back from 0 wraps to the last pair. With no pairs the result is -1, which the next
	// line turns into 0.
	chiScapeViewIndex = chiScapeViewIndex <= 0 ? chiScapePairCount - 1 : chiScapeViewIndex - 1;
	if ( chiScapeViewIndex < 0 ) chiScapeViewIndex = 0;
	projectOptions.putI( pairKey, chiScapeViewIndex );
	updateChiScape2DPlotBounds();
}
static ZMsgRegister registerViewPrev( "Vek_viewPrevChiScape", handleViewPrev );

static void handleViewNext( ZHashTable* msg ) {
	if ( !bDisplayChiscape ) return;
	int index = msg->getI( "index", -1 );
	// An explicit index, as sent by chiscapeViewRestore, takes precedence; otherwise the next pair
	// is chosen, wrapping to 0 after the last one.
	chiScapeViewIndex = index != -1 ? index : chiScapeViewIndex + 1;
	if ( chiScapeViewIndex >= chiScapePairCount || chiScapeViewIndex < 0 ) chiScapeViewIndex = 0;
	projectOptions.putI( pairKey, chiScapeViewIndex );
	updateChiScape2DPlotBounds();
}
static ZMsgRegister registerViewNext( "Vek_viewNextChiScape", handleViewNext );

void chiscapeViewRestore() {
	// Nothing is restored unless there is data and the project was saved with the view shown.
	if ( !gChiScapeData.containsData() || !projectOptions.getI( shownKey, 0 ) ) return;
	int mode = projectOptions.getI( modeKey, 0 );
	// A mode the result cannot show (no view mode, the surfaces without
	// complete grids) gives the first.
	if ( mode < -1 || mode > 3 || ( mode == 2 && !gChiScapeData.gridComplete ) ) mode = 0;
	int pair = projectOptions.getI( pairKey, 0 );
	// As a run leaves it: the view shown, then its layout and its pair once
	// the views shown have their sizes (a frame's layout later: the layout
	// message lays their plots out from those sizes).
	zMsgQueue( "type=Vek_viewChiScape display=1" );
	zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=%d __countdown__=2", mode );
	zMsgQueue( "type=Vek_viewNextChiScape index=%d __countdown__=2", pair );
}

static void handleReset3DView( ZHashTable* ) {
	zviewpointReset();
}
static ZMsgRegister registerReset3DView( "Vek_reset3DView", handleReset3DView );

// ================================================================ start and stop

static void handleComputeBegin( ZHashTable* msg ) {
	// The time is taken on every press, including one that stops a run, and handleComplete
	// measures the run time from it.
	runStartTime = zTimeNow();
	// Pressing again while a run is active stops it with a null request, and the buttons and box
	// constraints go back to their normal state.
	if ( gComputingChiScape || chiscapeBusy() ) {
		TP_REQUEST_chiScape( nullptr );
		resetButtons();
		restoreLevmarBox();
		return;
	}
	// If there is no pool or it has fewer than two threads, the run is refused; the automatic test
	// is told the reason.
	if ( !g_pThreadPool || g_pThreadPool->threads.count < 2 ) {
		const char* why =
		    "ChiScape runs on the worker pool and needs at least two workers; this program runs with fewer.";
		vekQueueMessageBox( "ChiScape Refused", why, 1 );
		resetButtons();
		autotestChiScapeRefused( why );
		return;
	}
	// The user's ranges are searched only when each can be.
	std::string unusable;
	// The ranges are checked only when the user's bounds are enabled.
	if ( gChiScapeData.userBounds.getI( "enabled", 0 ) && !chiscapeRangesUsable( unusable ) ) {
		vekQueueMessageBox( "ChiScape Refused",
		                    ( unusable + "  Correct it with Ranges..., or untick Bounds to search the "
		                                 "default ranges." )
		                        .c_str(),
		                    1 );
		resetButtons();
		autotestChiScapeRefused( unusable.c_str() );
		return;
	}
	// All views stay hidden during the run; handleInitialized shows them again.
	for ( int i = 0; i < 5; i++ )
		setHidden( i, true );
	// The gridsample flag is remembered, so a Resume or Restart message sent without it uses the
	// same button and mode.
	if ( msg->has( "gridsample" ) ) rememberedGridsample = msg->getI( "gridsample", 0 );
	const char* button = rememberedGridsample ? "computeChiScape2" : "computeChiScape";
	zMsgQueue( "type=ZUISet key=text val='STOP Computation' toZUI=%s", button );
	zMsgQueue( "type=ZUISet key=buttonColor val=0xE47A7AFF toZUI=%s", button );
	// forceResume skips the check entirely. Otherwise, restart or data that cannot be resumed
	// clears the result, and resumable data without "resume" asks the user, whose answer arrives
	// here again as resume=1 or restart=1.
	if ( !msg->getI( "forceResume", 0 ) ) {
		if ( msg->getI( "restart", 0 ) || !gChiScapeData.canResume() ) {
			chiscapeListRemove();
			gChiScapeData.clear();
		} else if ( !msg->getI( "resume", 0 ) ) {
			resetButtons();
			zuiMessageBox( "ChiScape Resume?",
			               "This model contains partial ChiScape data which may be resumed if desired.  "
			               "Otherwise choose 'Restart' to recompute ChiScape.",
			               0, "type=Vek_computeChiScapeBegin resume=1",
			               "type=Vek_computeChiScapeBegin restart=1", "Resume", "Restart" );
			return;
		}
	}
	if ( !chiscapeFitSetup( globalFit, fitSystem ) ) {
		resetButtons();
		vekQueueMessageBox( "ChiScape Aborted",
		                    "No data to fit.  Please ensure at least 1 experiment is enabled for global "
		                    "fitting, and that at least one observable is enabled and has data assigned.",
		                    1 );
		autotestChiScapeRefused( "no experiment enabled for the global fit has an observable with data." );
		return;
	}
	{
		// fitSystem's parameter info is rebuilt from kSystem and the system is recompiled under
		// its simulation lock.
		PMutexLock guard( fitSystem.simulationLock );
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		fitSystem.allocParameterInfo( &saved );
		fitSystem.compile();
	}
	// The fit's Jacobian system is the panel's own, replaced at every start;
	// one another owner gave the fit is left to that owner.
	static DravonSystem* chiscapeJacobian = nullptr;
	// The fit is detached from the old Jacobian system before that system is deleted, so globalFit
	// never points at a deleted system.
	if ( globalFit.jacSystem == chiscapeJacobian ) globalFit.jacSystem = nullptr;
	delete chiscapeJacobian;
	chiscapeJacobian = new DravonSystem;
	// The copy includes experiment data only when the Jacobian calculation needs it.
	chiscapeJacobian->copy( fitSystem, 1, jacobianCalculationNeedsExperimentData( &fitSystem ) );
	chiscapeJacobian->compile();
	globalFit.jacSystem = chiscapeJacobian;
	// The fit is marked as not owning its systems, so the panel keeps ownership of its Jacobian
	// system.
	globalFit.ownsSystems = false;
	globalFit.properties.putI( "gridsample", rememberedGridsample );
	globalFit.properties.putI( "includeNonRateParams",
	                           projectOptions.getI( "includeNonRateParamsInChiscape", 0 ) );
	// Box constraints are off for the run; the value is remembered and the
	// project options keep carrying it, so a save during the run stores it.
	if ( Vek_fitLevmarBox && !Vek_fitLevmarCycle && !Vek_fitLevmarLinear ) {
		// The box constraints are held and switched off only when they are on and neither the
		// cycle nor the linear setting is on.
		gChiscapeHeldLevmarBox = Vek_fitLevmarBox;
		projectOptions.putI( "fitLevmarBox", Vek_fitLevmarBox );
		Vek_fitLevmarBox = 0;
	}
	// If the pool refuses the run, the constraints and the buttons are put back as they were
	// before the start.
	if ( !TP_REQUEST_chiScape( &globalFit ) ) {
		trace( "Vek_computeChiScapeBegin: the pool refused the ChiScape run\n" );
		restoreLevmarBox();
		resetButtons();
	}
}
static ZMsgRegister registerComputeBegin( "Vek_computeChiScapeBegin", handleComputeBegin );

// ================================================================ progress

static void handleNoParams( ZHashTable* ) {
	vekQueueMessageBox(
	    "ChiScape Criteria",
	    "There are no parameters setup for chiscape.  At least 1 rate must be enabled for "
	    "fitting, or you must select 'Include Non-Rate Parameters in ChiScape' in the ChiScape "
	    "Editor settings.",
	    1 );
	// The run cannot go on without parameters, so the box constraints are restored and the buttons
	// reset.
	restoreLevmarBox();
	resetButtons();
}
static ZMsgRegister registerNoParams( "Vek_ChiScapeNoParams", handleNoParams );

static void handleInitialized( ZHashTable* ) {
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUIGroup=chiScapeHasData" );
	zMsgQueue( "type=Vek_viewChiScape display=1" );
	// With exactly one fitted parameter the single view (-1) is shown; otherwise the chi-square
	// layout (0) is used.
	zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=%d", fittedCount() == 1 ? -1 : 0 );
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" );
}
static ZMsgRegister registerInitialized( "Vek_chiscapeInitialized", handleInitialized );

static void handleBoundaryComplete( ZHashTable* ) {
	// With one fitted parameter only the single plot is rescaled; otherwise the chi-square plots
	// and the 2D plots are.
	if ( fittedCount() == 1 ) {
		updateChiScape1DPlotBounds( chiscapeViewNames[vSingle] );
	} else {
		updateChiScape1DPlotBounds( chiscapeViewNames[vChi2] );
		updateChiScape2DPlotBounds();
	}
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" );
}
static ZMsgRegister registerBoundaryComplete( "Vek_chiscapeBoundaryComplete", handleBoundaryComplete );

static void handleBoundariesComplete( ZHashTable* ) {
	updateChiScapeNormalizedPlotBounds();
}
static ZMsgRegister registerBoundariesComplete( "Vek_chiscapeBoundariesComplete", handleBoundariesComplete );

// Completing the grid samples needs no action here.
static void handleGridSampleComplete( ZHashTable* ) {}
static ZMsgRegister registerGridSampleComplete( "Vek_chiscapeGridSampleComplete", handleGridSampleComplete );

static void handleGridComplete( ZHashTable* ) {
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" );
}
static ZMsgRegister registerGridComplete( "Vek_chiscapeGridComplete", handleGridComplete );

static void handleComplete( ZHashTable* ) {
	restoreLevmarBox();
	zMsgQueueSet( "computeChiScape", "text", "Compute ChiScape 1D" );
	zMsgQueueSet( "computeChiScape", "buttonColor", "0xa8a8a8FF" );
	zMsgQueueSet( "computeChiScape2", "text", "Compute ChiScape 2D" );
	zMsgQueueSet( "computeChiScape2", "buttonColor", "0xa8a8a8FF" );
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable runEnded=1" );
	// The height fields are copied only once the grids are complete and no computation is still
	// active.
	if ( gChiScapeData.gridComplete && !gComputingChiScape ) copyChiScapeDataToHeightFields();
	// The time since the last start press is stored with the result.
	gChiScapeData.properties.putD( "chiscapeTime", zTimeNow() - runStartTime );
	if ( gChiScapeData.containsData() ) projectMarkChanged();
	// The automatic test saves and reopens the project once the run's task
	// has left the pool.
	if ( gAutotest ) zMsgQueue( "type=Vek_Autotest __countdown__=1" );
}
static ZMsgRegister registerComplete( "Vek_chiscapeComplete", handleComplete );

// ================================================================ settings and display switches

// The four fields of the ChiScape settings, at the end of an edit (the
// number typed, or a drag ended: a drag carries its first and last value).
static void handleModelDirtyWhenChanged( ZHashTable* msg ) {
	// An explicit "changed" decides. Failing that, a val/oldval pair decides, so a drag from 5
	// back to 5 does not mark the model dirty. Any other message counts as a change.
	int changed = msg->has( "changed" ) ? msg->getI( "changed", 1 )
	              : msg->has( "val" ) && msg->has( "oldval" )
	                  ? msg->getD( "val", 0.0 ) != msg->getD( "oldval", 0.0 )
	                  : 1;
	if ( changed ) zMsgQueue( "type=Vek_ModelDirty" );
}
static ZMsgRegister registerSSEThreshold( "Vek_SSEThreshold", handleModelDirtyWhenChanged );
static ZMsgRegister registerGridsteps( "Vek_Gridsteps", handleModelDirtyWhenChanged );
static ZMsgRegister registerParamMult( "Vek_ChiScapeParamMult", handleModelDirtyWhenChanged );

static void handleNonRateParams( ZHashTable* msg ) {
	// The setting cannot be changed while a run is busy, and any nonzero value is stored as 1.
	if ( chiscapeBusy() ) return;
	projectStoreI( projectOptions, "includeNonRateParamsInChiscape", msg->getI( "val", 0 ) ? 1 : 0, 0 );
}
static ZMsgRegister registerNonRateParams( "Vek_chiscapeNonRateParams", handleNonRateParams );

// The ranges and their switch are saved with a ChiScape result: without one
// the project file does not hold them.
static void handleUserBounds( ZHashTable* msg ) {
	if ( chiscapeBusy() ) return;
	int val = msg->getI( "val", 0 ) ? 1 : 0;
	// Setting the same value again has no effect and does not mark the project changed.
	if ( val == gChiScapeData.userBounds.getI( "enabled", 0 ) ) return;
	gChiScapeData.userBounds.putI( "enabled", val );
	if ( gChiScapeData.containsData() ) projectMarkChanged();
}
static ZMsgRegister registerUserBounds( "Vek_chiscapeUserBounds", handleUserBounds );

static void handleSolid( ZHashTable* msg ) {
	// Each view's colour is updated at once from the new setting.
	options.putI( "chiscapeSolid", msg->getI( "val", 0 ) == 1 );
	for ( int i = 0; i < 5; i++ )
		if ( ZUIMultiPlots* v = view( i ) ) {
			setViewColor( v );
			v->dirty();
		}
}
static ZMsgRegister registerSolid( "Vek_ChiScapeSolid", handleSolid );

static void handleGrayscale( ZHashTable* msg ) {
	options.putI( "chiscapeGrayscale", msg->getI( "val", 0 ) );
}
static ZMsgRegister registerGrayscale( "Vek_ChiScapeGrayscale", handleGrayscale );

static void handleCompact( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	// An unchanged value does nothing. Otherwise the 3D layout is switched, the viewpoint is
	// reset, and the views are rebuilt, which is where the number of 3D plots changes.
	if ( val == options.getI( "chiscapeCompact", 0 ) ) return;
	options.putI( "chiscapeCompact", val );
	if ( ZUIMultiPlots* v = view( v3D ) )
		v->putP( "userLayout", val ? (void*)chiscape3DPlotsLayoutCompact : (void*)chiscape3DPlotsLayout );
	zMsgQueue( "type=Vek_reset3DView; type=Vek_viewChiScape display=1" );
}
static ZMsgRegister registerCompact( "Vek_ChiScapeCompact", handleCompact );

static void handleInsertBoundaryFeatures( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	if ( val == options.getI( "insertBoundaryFeatures", 0 ) ) return;
	options.putI( "insertBoundaryFeatures", val );
	// The height fields are rebuilt with the new setting unless a run is busy; during a run the
	// setting just waits.
	if ( !chiscapeBusy() ) copyChiScapeDataToHeightFields();
}
static ZMsgRegister registerInsertBoundaryFeatures( "Vek_ChiScapeInsertBoundaryFeatures",
                                                    handleInsertBoundaryFeatures );

static void handleNonlinearChi2Map( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	// A run that is busy keeps the old map until its height fields are copied again.
	if ( val == Vek_chiscapeNonlinearChi2Map ) return;
	Vek_chiscapeNonlinearChi2Map = val;
	if ( !chiscapeBusy() ) copyChiScapeDataToHeightFields();
}
static ZMsgRegister registerNonlinearChi2Map( "Vek_ChiScapeNonlinearChi2Map", handleNonlinearChi2Map );

// ================================================================ delete and scatter plots

static void handleDelete( ZHashTable* msg ) {
	// Deleting is refused during a run, and the view is shown again.
	if ( chiscapeBusy() ) {
		vekQueueMessageBox( "Not Permitted",
		                    "Please stop the current computation before attempting to delete.", 1 );
		zMsgQueue( "type=Vek_viewChiScape display=1" );
		return;
	}
	// The confirm box's OK sends force=1, which reaches this branch.
	if ( msg->getI( "force", 0 ) ) {
		chiscapeListRemove();
		gChiScapeData.clear();
		projectMarkChanged();
		// The list is rebuilt empty after the data are cleared.
		chiscapeListCreate( 0 );
		// The view switch goes with the result: a view left on show could not
		// be hidden.
		if ( bDisplayChiscape ) zMsgQueue( "type=Vek_viewChiScape display=0" );
		zMsgQueue( "type=ZUISet key=hidden val=1 toZUIGroup=chiScapeHasData" );
		zMsgQueue( "type=ZUISet key=hidden val=1 toZUIGroup=chiScapePlotListUI" );
		// The status lines go with the result ("Settings have changed" too).
		zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" );
		return;
	}
	// Cancel (and Escape) only close the box: the data stay.
	zuiMessageBox( "Confirm Delete", "Press OK to delete all ChiScape data for this kSystem.", 1,
	               "type=Vek_deleteChiScape force=1", "" );
}
static ZMsgRegister registerDelete( "Vek_deleteChiScape", handleDelete );

static void handleScatterPanel( ZHashTable* ) {
	ZUI* p = ZUI::zuiFindByName( "genParamScatterPanel" );
	if ( !p ) {
		trace( "Vek_GenParamScatterPanel: no genParamScatterPanel\n" );
		return;
	}
	// Each message toggles the scatter panel between shown and hidden.
	p->putI( "hidden", p->getI( "hidden", 0 ) ? 0 : 1 );
	ZUI::layoutRequest();
}
static ZMsgRegister registerScatterPanel( "Vek_GenParamScatterPanel", handleScatterPanel );

static void handleScatterPlot( ZHashTable* ) {
	if ( !gChiScapeData.containsData() || !gChiScapeData.boundariesComplete ) {
		vekQueueMessageBox( "Scatter Plot",
		                    "You must complete at least 1D ChiScape to generate parameter scatter plots.",
		                    0 );
		return;
	}
	std::string names[3];
	// The three names come from the scatterParam1 to scatterParam3 widgets. A missing widget gives
	// an empty name, which fails the check below.
	for ( int i = 0; i < 3; i++ ) {
		ZUI* t = ZUI::zuiFindByName( ZTmpStr( "scatterParam%d", i + 1 ) );
		names[i] = t ? t->getS( "text", "" ) : "";
		if ( !gChiScapeData.hasBoundaryFitSet( names[i].c_str() ) ) {
			// The typed name travels as a value of the box's message, never
			// as part of a message text.
			std::string text = "You specified '" + names[i] + "' for parameter " + std::to_string( i + 1 ) +
			                   ", but that parameter is not included in the ChiScape calculations.";
			vekQueueMessageBox( "Scatter Plot", text.c_str(), 0 );
			return;
		}
	}
	// The pointers stay valid as long as the names array is in scope, which covers the call that
	// follows.
	char* p[3] = { (char*)names[0].c_str(), (char*)names[1].c_str(), (char*)names[2].c_str() };
	PlotData* plot = gChiScapeData.plotData.newScatterPlot( Vek_chiscapeColorBoundary, p );
	if ( plot ) plot->props.putI( "plot", 1 );
	// The plot is kept with the ChiScape result in the project.
	if ( plot ) projectMarkChanged();
	// The list is rebuilt so that it shows the new plot.
	chiscapeListRemove();
	chiscapeListCreate( 0 );
}
static ZMsgRegister registerScatterPlot( "Vek_GenParamScatterPlot", handleScatterPlot );

static void handleDelPlot( ZHashTable* ) {
	ListItem* row = nullptr;
	PlotData* plot = nullptr;
	// If no plot is selected, nothing changes.
	getChiscapeListSelection( row, &plot );
	if ( !plot ) return;
	chiscapeListRemove();
	gChiScapeData.plotData.delPlotData( plot );
	projectMarkChanged();
	chiscapeListCreate( 0 );
	// The plots are laid out again without the deleted one.
	plotsLayout();
}
static ZMsgRegister registerDelPlot( "Vek_DelChiscapePlot", handleDelPlot );
