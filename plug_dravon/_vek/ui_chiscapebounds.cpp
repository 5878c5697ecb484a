// ui_chiscapebounds: ChiScape bounds, range dialog and export (see
// ui_chiscapebounds.h).
//
// Sections: bounds; boundary table and traces; export. The range dialog is
// dlg_chiscaperange.cpp.
#include "ui_chiscapebounds.h"

#include "_vek.h"
#include "_vek_project.h"
#include "vek_autotest.h"
#include "vek_chiscape_data.h"
#include "vek_exportname.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_plotbridge.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "view_chiscape.h"
#include "wexutil.h"
#include "zfiles.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"
#include "zui_filelist.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// ================================================================ bounds

double chiscapeBoundsLimit() {
	return projectOptions.getD( "chiscapeColorBoundary", 1.2 ) * gChiScapeData.chi2;
}

// The colour boundary as the panel's field holds it (a minChi2/Chi2 ratio)
// becomes the project option that the bounds and the text report read.
static void colorBoundaryFromField() {
	if ( Vek_chiscapeColorBoundary > 0 && isfinite( Vek_chiscapeColorBoundary ) )
		projectOptions.putD( "chiscapeColorBoundary", 1 / Vek_chiscapeColorBoundary );
}

void chiscapeParamBounds( const char* name, double& lower, double& upper, FitData** lowerFit,
                          FitData** upperFit, int* lowerReached, int* upperReached ) {
	double limit = chiscapeBoundsLimit();
	ChiScapeBound lo = gChiScapeData.paramBoundForChi2Threshold( name, limit, false, true, false );
	ChiScapeBound hi = gChiScapeData.paramBoundForChi2Threshold( name, limit, true, true, false );
	lower = lo.value, upper = hi.value;
	if ( lowerFit ) *lowerFit = lo.fit;
	if ( upperFit ) *upperFit = hi.fit;
	if ( lowerReached ) *lowerReached = lo.crossed;
	if ( upperReached ) *upperReached = hi.crossed;
}

std::string chiscapeBoundText( double value, int reached, int upper ) {
	std::string text = formatFloat( value, 3, 'g', 0, 1 );
	return reached ? text : std::string( upper ? "> " : "< " ) + text;
}

void getFitsWithinCurrentChiScapeBounds( FitSet& set ) {
	for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ ) {
		ParamInfo* p = gChiScapeData.paramByOrder( i );
		if ( !p->usedByFit() ) continue;
		FitData *lo = nullptr, *hi = nullptr;
		double lower, upper;
		chiscapeParamBounds( p->name, lower, upper, &lo, &hi );
		if ( lo ) set.addFit( lo );
		if ( hi ) set.addFit( hi );
	}
}

void setExtraTracesFromFitSet( FitSet& set ) {
	kSystem.clearExtraTraces();
	if ( !set.fitCount ) return;
	DravonSystem temp;
	temp.copy( kSystem, 1, 1 );
	temp.compile();
	for ( int i = 0; i < set.fitCount; i++ ) {
		set.ppFitData[i]->copyBestFitValuesToKineticSystem( temp );
		temp.simulate( 1, -1 );
		kSystem.stealTracesToExtra( temp );
	}
}

// The fit parameters in fit-index order.
static std::vector<ParamInfo*> byFitIndex() {
	std::vector<ParamInfo*> list;
	for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ )
		if ( gChiScapeData.paramByOrder( i )->fitIndex >= 0 )
			list.push_back( gChiScapeData.paramByOrder( i ) );
	std::sort( list.begin(), list.end(),
	           []( ParamInfo* a, ParamInfo* b ) { return a->fitIndex < b->fitIndex; } );
	return list;
}

int exportChiScapeBoundaryTable( FILE* f ) {
	if ( !f ) return 0;
	double t = gChiScapeData.properties.getD( "chiscapeTime", 0 );
	double c = projectOptions.getD( "chiscapeColorBoundary", 1.2 );
	// The automatic test's configuration description heads the table.
	bool ok = fputs( getTestConfigurationDesc(), f ) >= 0;
	ok = ok && fputs( "\n", f ) >= 0;
	ok = ok && fprintf( f, "Chiscape Time  : %.2lf seconds (%.1lf minutes)\n", t, t / 60 ) >= 0;
	ok = ok && fprintf( f, "Chi2 Boundary  : %s\n", exportNumberText( c ).c_str() ) >= 0;
	ok = ok && fprintf( f, "bestFit.chi2   : %s\n", exportNumberText( gChiScapeData.chi2 ).c_str() ) >= 0;
	ok = ok && fputs( "\nPARAM-BOUNDARIES\n", f ) >= 0;
	// The third column: 1 for a bound the scan did not reach (the threshold
	// was not crossed beyond it), 0 for one it did.
	for ( ParamInfo* p : byFitIndex() ) {
		if ( !p->usedByFit() ) continue;
		double lo, hi;
		int loReached, hiReached;
		chiscapeParamBounds( p->name, lo, hi, nullptr, nullptr, &loReached, &hiReached );
		ok = ok && fprintf( f, "%s-MIN\t%s\t%d\n", p->name, exportNumberText( lo ).c_str(), !loReached ) >= 0;
		ok = ok && fprintf( f, "%s-MAX\t%s\t%d\n", p->name, exportNumberText( hi ).c_str(), !hiReached ) >= 0;
	}
	return ok && !ferror( f );
}

// ================================================================ boundary table and traces

static ZUI* addText( ZUI* table, const char* text, const char* style = nullptr ) {
	ZUI* t = ZUI::factory( nullptr, "ZUIText" );
	t->putS( "text", text );
	if ( style ) t->putS( "style", style );
	t->attachTo( table );
	return t;
}

static void setText( const char* widget, const char* text ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putS( "text", text );
		z->dirty();
	}
}

const char* const chiscapeOpenBoundNote =
    "< and >: the scan did not reach this bound (the chi2 limit was not crossed inside the range "
    "searched); it lies beyond the value shown.";

static void handleUpdateBoundaryTable( ZHashTable* msg ) {
	ZUI* table = ZUI::zuiFindByName( "chiscapeBoundariesTable" );
	if ( table ) table->killChildren();
	if ( !gChiScapeData.containsData() ) {
		// No result: nothing of an earlier one stays.
		setText( "chiscapeResults", "ChiScape Results" );
		setText( "chiscapeStatus", "" );
		setText( "chiscapeStatus2", "" );
		setText( "chiscapeBoundsNote", "" );
		return;
	}
	trace( "Begin Vek_UpdateChiScapeBoundaryTable ...\n" );
	if ( table ) {
		addText( table, "Parameter", "styleSubheader" );
		addText( table, "Lower Bound", "styleSubheader" );
		addText( table, "Upper Bound", "styleSubheader" );
	}
	colorBoundaryFromField();
	double tolerance = 0;
	bool open = false; // a bound the scan did not reach
	for ( ParamInfo* p : byFitIndex() ) {
		tolerance = gChiScapeData.boundarySetTolerance( p->name, tolerance );
		if ( !p->usedByFit() || !table ) continue;
		double lo, hi;
		int loReached, hiReached;
		chiscapeParamBounds( p->name, lo, hi, nullptr, nullptr, &loReached, &hiReached );
		addText( table, p->name );
		addText( table, chiscapeBoundText( lo, loReached, 0 ).c_str() );
		addText( table, chiscapeBoundText( hi, hiReached, 1 ).c_str() );
		open = open || !loReached || !hiReached;
	}
	setText( "chiscapeBoundsNote", open ? chiscapeOpenBoundNote : "" );
	ZUI* threshold = ZUI::zuiFindByName( "paramBoundsThreshold" );
	if ( tolerance > 0 ) {
		if ( threshold ) threshold->putD( "rangeLow", 1 / tolerance );
		std::string text = std::string( "ChiScape Results: plots computed for " ) +
		                   formatFloat( 1 / tolerance, 4, 'g', 0, 1 ) + " Chi2 Limit.";
		setText( "chiscapeResults", text.c_str() );
	} else if ( threshold ) {
		threshold->putD( "rangeLow", Vek_chiscapeSSETolerance );
	}
	// A live run's worker writes the analysis (its properties, the completion
	// flags): they are read only once no run is live, or after the completion
	// message ("runEnded"), which the worker queues after its last write.
	const bool settled = ( msg && msg->getI( "runEnded", 0 ) ) || !chiscapeBusy();
	// Complete: a run that asked for grids has them all; one that asked for
	// the 1-D scans alone has its boundary phase done.
	const bool complete =
	    settled && ( gChiScapeData.gridComplete || ( gChiScapeData.boundariesComplete &&
	                                                 !gChiScapeData.properties.getI( "gridsample", 0 ) ) );
	if ( complete ) {
		double t = gChiScapeData.properties.getD( "chiscapeTime", 0 );
		if ( t > 0 )
			setText( "chiscapeStatus", ZTmpStr( "(ChiScape is complete: %d threads, %.1lf seconds)",
			                                    g_pThreadPool ? g_pThreadPool->threads.count : 0, t ) );
		else
			setText( "chiscapeStatus", "(ChiScape is complete.)" );
	} else {
		setText( "chiscapeStatus", "(ChiScape is partially complete.)" );
	}
	setText( "chiscapeStatus2",
	         gChiScapeData.settingsChanged ? "Settings have changed since ChiScape was computed." : "" );
	ZUI::layoutRequest();
	if ( Vek_PlotChiScapeBoundsTraces ) {
		trace( "updating bounds traces...\n" );
		zMsgQueue( "type=Vek_UpdateChiScapeBoundaries" );
	}
	trace( "Completed Vek_UpdateChiScapeBoundaryTable.\n" );
}
static ZMsgRegister registerUpdateBoundaryTable( "Vek_UpdateChiScapeBoundaryTable",
                                                 handleUpdateBoundaryTable );

static void handleUpdateColorBoundaries( ZHashTable* msg ) {
	double val = msg->getD( "val", 0 );
	double c = projectOptions.getD( "chiscapeColorBoundary", 1.2 );
	if ( !( val > 0 ) || !isfinite( val ) ) return;
	if ( fabs( val - 1 / c ) < 0.001 ) return;
	projectStoreD( projectOptions, "chiscapeColorBoundary", 1 / val, c );
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" ); // the bounds at the new limit
}
static ZMsgRegister registerUpdateColorBoundaries( "Vek_UpdateColorBoundaries", handleUpdateColorBoundaries );

static void handlePlotBoundingFits( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	if ( !projectStoreVar( Vek_PlotChiScapeBoundsTraces, val ) ) return;
	// Both check boxes of the setting show it.
	for ( const char* check : { "plotChiScapeBoundTraces", "chiscapeBoundingFits" } )
		if ( ZUI* z = ZUI::zuiFindByName( check ) ) {
			z->putI( "selected", val ? 1 : 0 );
			z->dirty();
		}
	if ( !val ) return;
	if ( Vek_PlotStdErrBoundsTraces ) {
		Vek_PlotStdErrBoundsTraces = 0;
		if ( ZUI* z = ZUI::zuiFindByName( "plotStdErrBoundTraces" ) ) z->putI( "selected", 0 );
	}
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaries __countdown__=1" );
}
static ZMsgRegister registerPlotBoundingFits( "Vek_PlotChiscapeBoundingFits", handlePlotBoundingFits );

static void handleUpdateBoundaries( ZHashTable* ) {
	if ( !gChiScapeData.containsData() || chiscapeBusy() ) return;
	FitSet set;
	getFitsWithinCurrentChiScapeBounds( set );
	setExtraTracesFromFitSet( set );
	set.fitCount = 0; // the fits belong to the analysis
}
static ZMsgRegister registerUpdateBoundaries( "Vek_UpdateChiScapeBoundaries", handleUpdateBoundaries );

// ================================================================ export

static void handleExportAs( ZHashTable* msg ) {
	std::string ext = msg->getS( "fileExt", "txt" );
	std::string path = composeExportFilename( "Vek_outputSimPath", "-csp", ext.c_str() );
	zuiChooseFile( "Export ChiScape", path.c_str(), 0, "type=Vek_exportChiScape", nullptr );
}
static ZMsgRegister registerExportAs( "Vek_exportChiScapeAs", handleExportAs );

// The path with its extension replaced.
static std::string withExtension( const std::string& path, const char* ext ) {
	size_t slash = path.find_last_of( '/' ), dot = path.find_last_of( '.' );
	std::string stem = dot != std::string::npos && ( slash == std::string::npos || dot > slash )
	                       ? path.substr( 0, dot )
	                       : path;
	return stem + "." + ext;
}

// The 256-colour palette the contour figure reads, written whole: 1, or 0
// with the reason.
static int savePalette( const std::string& path, std::string& reason ) {
	ZMat* pal = getCSPalette( -1, 256 );
	std::string text;
	char line[96];
	for ( int r = 0; r < pal->rows; r++ ) {
		snprintf( line, sizeof line, "%g,%g,%g\n", pal->getF( r, 0 ), pal->getF( r, 1 ), pal->getF( r, 2 ) );
		text += line;
	}
	return writeFileWhole( path, text, reason );
}

// The box of a part of the export that failed; reason (when given) names
// the cause.
static void reportFailure( const char* what, const std::string& path, const std::string& reason = "" ) {
	std::string text = std::string( what ) + "\n" + path;
	if ( !reason.empty() ) text += "\n\n" + reason;
	vekQueueMessageBox( "Export ChiScape", text.c_str(), 1 );
}

static void handleExport( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	if ( filespec.empty() ) return;
	updateDefaultPaths( filespec.c_str(), "Vek_outputSimPath", "txt", 1 );
	colorBoundaryFromField(); // the report's bounds are the table's
	bool python = pythonIsAvailable();
	std::string text = filespec;
	if ( python ) text = exportTextFilePath( filespec );
	// The text is written whole or not at all; the figures are drawn only
	// from a text that was written.
	std::string reason;
	if ( !gChiScapeData.saveText( text.c_str(), reason ) ) {
		reportFailure( "The ChiScape text could not be written:", text, reason );
		FF_USETABS = 0;
		return;
	}
	if ( python ) {
		// The contour figure reads the palette: no figure without it. The
		// three figures are put in place together once all were made; the
		// first that is not ends the export.
		std::string palette = withExtension( text, "palette.txt" );
		if ( !savePalette( palette, reason ) ) {
			reportFailure( "The palette could not be written:", palette, reason );
			FF_USETABS = 0;
			return;
		}
		struct Figure {
			const char *what, *extension, *mode;
		} figures[] = {
		    { "The 1-D figure could not be made:", "1d.eps", "1d" },
		    { "The contour figure could not be made:", "contourf.eps", "contourf256" },
		    { "The normalised-rates figure could not be made:", "normfwd.eps", "normrates" },
		};
		FigureSet set;
		for ( const Figure& f : figures ) {
			std::string eps = withExtension( filespec, f.extension );
			if ( plotChiScape( text.c_str(), eps.c_str(), f.mode, "default", &set ) == 0 ) continue;
			reportFailure( f.what, eps, set.reason() );
			break;
		}
		if ( set.ok() && !set.commit() )
			vekQueueMessageBox( "Export ChiScape",
			                    ( "The figures could not be put in place.\n\n" + set.reason() ).c_str(), 1 );
	}
	FF_USETABS = 0;
}
static ZMsgRegister registerExport( "Vek_exportChiScape", handleExport );
