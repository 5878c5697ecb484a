// dlg_import: the data import dialog, the column mapper.
// Sections: state | the table | begin | editing and validation | finish,
// clear and cancel.
#include "dlg_import.h"

#include "_vek_project.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_import3d.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "view_datalist.h"
#include "wexutil.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"
#include "zwildcard.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

// ============================================================================
// State
// ============================================================================

static ImportLines* heldLines = nullptr; // the file's lines while the dialog holds them
static ImportSurvey heldSurvey;          // its block, titles and sigma texts
// The import type of the held file after Begin clamps it: 1 is imported at once as a matrix, 2
// hides the standard-data parameters and shortens the dialog, any other value uses the full
// mapper.
static int heldType = 0;                 // the import type of the held file

// Null whenever nothing is held, as after a finish, clear, cancel, refusal or matrix import, since
// each of these calls freeLines.
ImportLines* importHeldLines() {
	return heldLines;
}
ImportSurvey& importHeldSurvey() {
	return heldSurvey;
}

// Looked up by name on every call, so it may be null; every caller checks before use.
static ZUI* dialog() {
	return ZUI::zuiFindByName( "importMapperDlg2" );
}

// A null text is written as the empty text, and a widget that does not exist is skipped without
// notice.
static void setText( const char* widget, const char* text ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) z->putS( "text", text ? text : "" );
}

void setHeaderText( const char* text, const char* widgetName ) {
	setText( widgetName, text );
}

// The value is formatted as text and queued, so it takes effect when the queue runs, not on
// return.
static void queueSetI( const char* widget, const char* key, int val ) {
	zMsgQueueSet( widget, key, ZTmpStr( "%d", val ) );
}

// Frees the lines and forgets the file.
static void freeLines() {
	delete heldLines;
	heldLines = nullptr;
	// The dialog's "data" key pointed at the deleted lines, so it is cleared as well.
	if ( ZUI* d = dialog() ) d->putP( "data", nullptr );
}

// The message is only queued, but the lines are freed at once, so after a refusal the dialog holds
// no file.
static void refuse( const char* text ) {
	vekQueueMessageBox( "Invalid Format", text );
	freeLines();
}

// The widget's text, or the empty text.
static std::string textOf( const char* widget ) {
	ZUI* z = ZUI::zuiFindByName( widget );
	return z ? std::string( z->getS( "text", "" ) ) : std::string();
}

// The editor text of a title: numbers through "%g", trailing white space cut.
static std::string nameEditorText( const std::string& title ) {
	std::string t = importChompRight( title );
	// Only a title that starts with a digit is reformatted; for example "1.50 " is cut to "1.50"
	// and shown as "1.5".
	if ( !t.empty() && t[0] >= '0' && t[0] <= '9' ) {
		double v = 0;
		if ( isNumericValue( t.c_str(), &v ) ) return std::string( ZTmpStr( "%g", v ) );
		// A title that starts with a digit but is not a whole number keeps only its leading
		// number: "450nm" becomes "450".
		return std::string( ZTmpStr( "%g", atof( t.c_str() ) ) );
	}
	return t;
}

static const char* nameColour( const std::string& text ) {
	return text.empty() ? "0xC0A0A0FF" : "0xA0C0A0FF";
}

// The names as the editors hold them, else the held titles.
static std::vector<std::string> currentNames() {
	// One name per held title, in column order; a column whose editor does not exist falls back to
	// its held title, and each name is cut of trailing white space.
	std::vector<std::string> names;
	for ( size_t c = 0; c < heldSurvey.titles.size(); c++ ) {
		ZUI* z = ZUI::zuiFindByName( ZTmpStr( "ImportName%d", (int)c ) );
		names.push_back( importChompRight( z ? z->getS( "text", "" ) : heldSurvey.titles[c] ) );
	}
	return names;
}

// ============================================================================
// The table
// ============================================================================

static ZUI* cell( ZUI* panel, const char* name, const char* cls ) {
	// Cells are placed in the order they are attached; each row below attaches one cell per column
	// plus one blank, filling the n+1 columns set on the panel.
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( panel );
	return z;
}

static void editorProps( ZUI* z, const char* msg ) {
	z->putS( "layout_cellFill", "w" );
	z->putS( "sendMsg", msg );
	z->putS( "style", "styleTextEdit" );
	z->putI( "acceptEditOnClickOutside", 1 );
	z->putI( "noScissor", 1 );
}

// The width of a preview cell, pixels, unless its value needs more.
static const int kPreviewCellW = 100;

// The block's non-blank lines, in order.
static std::vector<int> blockLines() {
	std::vector<int> out;
	// Empty when no file is held or the survey found no data block; the range is also clamped to
	// the lines actually read.
	if ( !heldLines || heldSurvey.firstDataLineIndex < 0 ) return out;
	std::vector<std::string> fields;
	for ( int i = heldSurvey.firstDataLineIndex; i <= heldSurvey.lastDataLineIndex && i < heldLines->count();
	      i++ )
		if ( splitImportFields( heldLines->lines[(size_t)i], nullptr ) ) out.push_back( i );
	return out;
}

void createImportMapperTable() {
	ZUI* panel = ZUI::zuiFindByName( "importDynamicTablePanel2" );
	if ( !panel ) return;
	// The whole table is rebuilt each time, so editors are recreated from the held titles and
	// sigma texts, not from what they showed before.
	panel->killChildren();
	int n = (int)heldSurvey.titles.size();
	panel->putI( "table_cols", n + 1 );
	// Average sigmas.
	for ( int c = 0; c < n; c++ ) {
		const std::string& title = heldSurvey.titles[(size_t)c];
		ZTmpStr msg( "type=Vek_AvgSigmaEdited which=%d", c );
		// Whether a column gets a sigma editor depends on its title, so renaming a column can
		// switch its cell between an editor and plain text.
		if ( importTitleHasNoSigma( importTrim( title ) ) ) {
			ZUI* t = cell( panel, nullptr, "ZUIText" );
			t->putS( "text", c == 0 ? "Avg Sigma:" : "" );
			editorProps( t, msg );
		} else {
			ZUI* e = cell( panel, ZTmpStr( "AvgSigma%d", c ), "ZUITextEditor" );
			editorProps( e, msg );
			// A column with no sigma entry in the survey shows "*".
			e->putS( "text",
			         c < (int)heldSurvey.avgSigma.size() ? heldSurvey.avgSigma[(size_t)c].c_str() : "*" );
		}
	}
	// The blank that ends the sigma row in the extra column.
	cell( panel, nullptr, "ZUIText" )->putS( "text", "" );
	// Names.
	for ( int c = 0; c < n; c++ ) {
		ZUI* e = cell( panel, ZTmpStr( "ImportName%d", c ), "ZUITextEditor" );
		editorProps( e, ZTmpStr( "type=Vek_ImportNamedEdited which=%d", c ) );
		std::string text = nameEditorText( heldSurvey.titles[(size_t)c] );
		e->putS( "text", text.c_str() );
		e->putS( "panelColor", nameColour( text ) );
	}
	cell( panel, nullptr, "ZUIText" )->putS( "text", "" );
	// Preview rows: the first and last lines of the block.
	std::vector<int> lines = blockLines();
	int f = std::min( (int)lines.size(), 8 );
	int head = ( f + 1 ) / 2, tail = f / 2;
	auto previewRow = [&]( int line ) {
		for ( int c = 0; c < n; c++ ) {
			// The cell name carries the file line index, so validation finds the cells by line;
			// they show "-" until validation fills them.
			ZUI* t = cell( panel, ZTmpStr( "val_row%d_col%d", line, c ), "ZUIText" );
			t->putI( "layout_forceW", kPreviewCellW );
			t->putS( "text", "-" );
		}
		cell( panel, nullptr, "ZUIText" )->putS( "text", "" );
	};
	for ( int i = 0; i < head; i++ )
		previewRow( lines[(size_t)i] );
	for ( int c = 0; c < n; c++ )
		cell( panel, nullptr, "ZUIText" )->putS( "text", "..." );
	cell( panel, nullptr, "ZUIText" )->putS( "text", "" );
	// Starts at size minus tail, so the tail rows are the block's last lines and, with eight or
	// fewer lines, meet the head rows without overlap.
	for ( int i = (int)lines.size() - tail; i < (int)lines.size(); i++ )
		previewRow( lines[(size_t)i] );
	if ( ZUI* p = ZUI::zuiFindByName( "importParametersForStandardData" ) )
		p->putI( "hidden", heldType == 2 );
	// The dialog is 550 pixels high for type 2 and 700 otherwise.
	if ( ZUI* d = dialog() ) d->putI( "layoutManual_h", heldType == 2 ? 550 : 700 );
}

// ============================================================================
// Begin
// ============================================================================

// The keys of the data model on the dialog.
static void putSurveyKeys( ZUI* d ) {
	// The pointer keys point into the static survey, so they stay valid for as long as the dialog
	// reads them; the header text is null when the file has no header.
	d->putI( "firstDataLineIndex", heldSurvey.firstDataLineIndex );
	d->putI( "lastDataLineIndex", heldSurvey.lastDataLineIndex );
	d->putI( "dataLineCount", heldSurvey.dataLineCount );
	d->putI( "maxDataLineCols", heldSurvey.maxDataLineCols );
	d->putI( "sigmaLine", heldSurvey.sigmaLine );
	d->putI( "labelsLine", heldSurvey.labelsLine );
	d->putP( "rowCountByCol", &heldSurvey.rowCountByCol );
	d->putP( "dataColTitles", &heldSurvey.titles );
	d->putP( "dataAvgSigma", &heldSurvey.avgSigma );
	d->putI( "importing2dSpectra", heldType == 2 );
	d->putS( "headerText", heldSurvey.hasHeader ? heldSurvey.headerText.c_str() : nullptr );
}

static void handleVek_BeginImportData2( ZHashTable* msg ) {
	int type = msg->getI( "importDataType", 0 );
	// An out-of-range type is treated as type 0.
	if ( type < 0 || type > 2 ) type = 0;
	const char* filespec = msg->getS( "filespec", nullptr );
	ZUI* d = dialog();
	// Without a file name the chooser opens, and it is given this same message type, carrying the
	// import type, to send back.
	if ( !filespec || !*filespec ) {
		zuiChooseFile( "Import File", options.getS( "Vek_rawdataPath", "" ), 1,
		               ZTmpStr( "type=Vek_BeginImportData2 importDataType=%d", type ), "" );
		return;
	}
	// Checked only after the chooser branch, so choosing a file works even when the dialog is not
	// found.
	if ( !d ) return;
	// A matrix goes into the repository at once, which waits while a fit or
	// ChiScape run reads it: the message comes back a few frames later.
	if ( type == 1 && !projectDataEditable() ) {
		ZHashTable* again = new ZHashTable( *msg );
		again->putI( "__countdown__", 10 );
		zMsgQueue( again );
		return;
	}
	std::string path = filespec;
	// The file's folder becomes the default raw-data path only when the file exists.
	if ( zWildcardFileExists( path.c_str() ) )
		updateDefaultPaths( path.c_str(), "Vek_rawdataPath", "txt", 1 );
	// What is not a regular file is refused before a byte is read, and a
	// file that cannot be read says why; what the dialog holds stays.
	std::string reason;
	ImportLines* read = readDataFile( path.c_str(), &reason );
	if ( !read ) {
		std::string text = "The file you have selected cannot be imported: " + reason + ".";
		vekQueueMessageBox( "File Error", text.c_str() );
		return;
	}
	// A new file replaces whatever is held.
	freeLines();
	heldLines = read;
	heldType = type;
	setText( "importFilename2", path.c_str() );
	// Averaging restarts at 1, the wavelength comes from the message (0 when absent) and the time
	// offset restarts at 0.
	if ( ZUI* n = ZUI::zuiFindByName( "importAvgN2" ) ) n->putI( "val", 1 );
	setText( "importWavelen2", formatFloat( msg->getD( "wavelength", 0.0 ), 3, 'g', 0, 0 ) );
	setText( "importTimeOffset2", formatFloat( 0.0, 3, 'g', 0, 0 ) );
	d->putP( "data", heldLines );
	d->putS( "filename", path.c_str() );
	d->putS( "reimportSource", msg->getS( "reimportSource", nullptr ) );
	// The survey keys are put on the dialog before the refusal checks, so they describe the new
	// file even when it is refused.
	int refusal = surveyImport( *heldLines, type, heldSurvey );
	putSurveyKeys( d );
	// These two refusals apply to every type, before the matrix branch; for type 1 any other
	// refusal gets the spectra format message instead.
	if ( refusal == IMPORT_TOO_MANY_COLUMNS || refusal == IMPORT_NO_WAVE_TITLE ) {
		refuse( importRefusalText( refusal ) );
		return;
	}
	// All three type buttons are cleared, then the series button takes the survey's verdict.
	for ( const char* t : { "importTypeSeries", "importTypeSMH", "importTypeITC" } )
		if ( ZUI* b = ZUI::zuiFindByName( t ) ) b->putI( "selected", 0 );
	if ( ZUI* b = ZUI::zuiFindByName( "importTypeSeries" ) ) b->putI( "selected", heldSurvey.series );
	// A matrix never shows the mapper: it is imported straight away or refused, and its lines are
	// freed either way.
	if ( type == 1 ) {
		if ( refusal == IMPORT_OK )
			importSpectra( d );
		else
			vekQueueMessageBox( "Invalid Format", importSpectraFormatText );
		freeLines();
		return;
	}
	if ( refusal != IMPORT_OK ) {
		refuse( importRefusalText( refusal ) );
		return;
	}
	setHeaderText( heldSurvey.hasHeader ? heldSurvey.headerText.c_str() : nullptr, "headerText" );
	if ( ZUI* h = ZUI::zuiFindByName( "dragHorizontal" ) )
		h->putI( "hidden", heldSurvey.maxDataLineCols < 7 );
	createImportMapperTable();
	// With noImportUI set, the table is still built and validated, but the dialog stays hidden and
	// not modal.
	if ( !msg->getI( "noImportUI", 0 ) ) {
		d->putI( "hidden", 0 );
		d->modal( 1 );
	}
	// Validation is queued, so it runs after the table built above exists.
	zMsgQueue( "type=Vek_ValidateImportColumnData2" );
}

// ============================================================================
// Editing and validation
// ============================================================================

// The column a "which" names, -1 when it names none.
static int whichColumn( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 );
	// Any "which" outside the held titles gives -1, so the handlers below ignore it.
	return which >= 0 && which < (int)heldSurvey.titles.size() ? which : -1;
}

static void handleVek_ImportNamedEdited( ZHashTable* msg ) {
	int which = whichColumn( msg );
	if ( which < 0 ) return;
	std::string text = importChompRight( textOf( ZTmpStr( "ImportName%d", which ) ) );
	// The other editors keep what was typed into them.
	std::vector<std::string> names = currentNames();
	for ( size_t c = 0; c < names.size(); c++ )
		heldSurvey.titles[c] = names[c];
	// The edited column takes its own editor's text after the copy above, so the whole title list
	// is in step before the table is rebuilt from it.
	heldSurvey.titles[(size_t)which] = text;
	if ( ZUI* e = ZUI::zuiFindByName( ZTmpStr( "ImportName%d", which ) ) )
		e->putS( "panelColor", nameColour( text ) );
	createImportMapperTable();
	zMsgQueue( "type=Vek_ValidateImportColumnData2" );
}

static void handleVek_AvgSigmaEdited( ZHashTable* msg ) {
	int which = whichColumn( msg );
	// A column with no sigma entry in the survey is ignored.
	if ( which < 0 || which >= (int)heldSurvey.avgSigma.size() ) return;
	heldSurvey.avgSigma[(size_t)which] = importChompRight( textOf( ZTmpStr( "AvgSigma%d", which ) ) );
	zMsgQueue( "type=Vek_ValidateImportColumnData2" );
}

static void handleVek_ImportDataType( ZHashTable* msg ) {
	const char* it = msg->getS( "it", "" );
	// Acts as a radio group: every type button except the one named by "it" is unselected; the
	// named one is left as it is.
	for ( const char* t : { "importTypeSeries", "importTypeSMH", "importTypeITC" } ) {
		if ( !strcmp( t, it ) ) continue;
		ZUI* b = ZUI::zuiFindByName( t );
		if ( !b ) continue;
		b->dirty();
		b->putI( "selected", 0 );
		b->putI( "sentUnselectedMsg", 1 );
	}
}

static int entryInError( const char* widget ) {
	std::string t = importTrim( textOf( widget ) );
	// A blank entry is not an error; any other text must be numeric; returns 1 for an error and 0
	// otherwise, colouring the entry to match.
	int bad = !t.empty() && !isNumericValue( t.c_str(), nullptr );
	zMsgQueueSet( widget, "textEditTextColor", bad ? "0xFF0000FF" : "0xFFFFFFFF" );
	return bad;
}

static void handleVek_ValidateImportColumnData2( ZHashTable* ) {
	if ( !heldLines ) return;
	int count = heldSurvey.dataLineCount;
	ZUI* nz = ZUI::zuiFindByName( "importAvgN2" );
	int avgN = nz ? nz->getI( "val", 1 ) : 1;
	if ( avgN < 1 ) avgN = 1;
	// The result rounds up: 4500 points averaged by 2 give 2250, which is over 2000 and raises the
	// warning; an averaging count below 1 counts as 1.
	int result = ( count + avgN - 1 ) / avgN;
	setText( "importTotalDatapoints2", ZTmpStr( "Datapoints: %d", count ) );
	setText( "importResultDatapoints2", ZTmpStr( "Result Datapoints: %d", result ) );
	zMsgQueueSet( "importResultDatapoints2", "textColor", "0x000000FF" );
	queueSetI( "datapointCountWarning2", "textColor", -65281 );
	zMsgQueueSet(
	    "datapointCountWarning2", "text",
	    result > 2000
	        ? "For best performance, it is recommended that you average to 2000 or fewer data points."
	        : "" );
	// The preview cells.
	std::vector<std::string> fields;
	for ( int line : blockLines() ) {
		// Only the head and tail rows have cells, so the other block lines are skipped.
		if ( !ZUI::zuiFindByName( ZTmpStr( "val_row%d_col0", line ) ) ) continue;
		splitImportFields( heldLines->lines[(size_t)line], &fields );
		// A line with more fields than columns leaves its extra fields out, since no cell exists
		// for them.
		for ( size_t c = 0; c < fields.size(); c++ )
			if ( ZUI* z = ZUI::zuiFindByName( ZTmpStr( "val_row%d_col%d", line, (int)c ) ) ) {
				z->putS( "text", fields[c].c_str() );
				// The cell as wide as its value (at least the preview's
				// width): a long number keeps clear of the next column.
				float tw = 0, th = 0, td = 0;
				z->printSize( fields[c].c_str(), tw, th, td );
				z->putF( "layout_forceW", std::max( (float)kPreviewCellW, ceilf( tw ) ) );
			}
	}
	// The cell widths just changed, so a new layout is requested.
	ZUI::layoutRequest();
	int errors = entryInError( "importTimeOffset2" ) + entryInError( "importWavelen2" );
	// Column 0 is never checked, and columns without a sigma editor are skipped.
	for ( int c = 1; c < (int)heldSurvey.titles.size(); c++ ) {
		ZTmpStr name( "AvgSigma%d", c );
		ZUI* e = ZUI::zuiFindByName( name );
		if ( !e ) continue;
		std::string t = importChompRight( e->getS( "text", "" ) );
		// Any text that atof reads as 0, such as "0", "" or text starting with a letter, becomes
		// "*", so only a text with a nonzero leading number that fails isNumericValue is marked as
		// an error.
		if ( atof( t.c_str() ) == 0.0 ) {
			t = "*";
			e->putS( "text", "*" );
			if ( c < (int)heldSurvey.avgSigma.size() ) heldSurvey.avgSigma[(size_t)c] = "*";
		}
		int good = t == "*" || isNumericValue( t.c_str(), nullptr );
		zMsgQueueSet( name, "textEditTextColor", good ? "-1" : "0xFF0000FF" );
		errors += !good;
	}
	int nameErrors = 0;
	int disabled = validateImportNames( currentNames(), &nameErrors );
	// Any entry error or a nonzero result from validateImportNames disables the import button.
	queueSetI( "mapperImportButton2", "disabled", errors + disabled );
}

// ============================================================================
// Finish, clear and cancel
// ============================================================================

static void closeDialog() {
	ZUI* d = dialog();
	if ( !d ) return;
	// modal(0) is called only when the dialog is on the modal stack, as it is not after a begin
	// with noImportUI.
	for ( int i = 0; i <= ZUI::modalStackTop; i++ )
		if ( ZUI::modalStack[i] == d ) {
			d->modal( 0 );
			break;
		}
	if ( !d->getI( "hidden", 0 ) ) d->putI( "hidden", 1 );
}

static void handleVek_FinishImportData2( ZHashTable* msg ) {
	// The repository waits while a fit or ChiScape run reads it: the message
	// comes back a few frames later.
	if ( heldLines && !projectDataEditable() ) {
		ZHashTable* again = new ZHashTable( *msg );
		again->putI( "__countdown__", 10 );
		zMsgQueue( again );
		return;
	}
	// The dialog is closed before the import runs, and it is looked up again because closeDialog
	// does not return it.
	closeDialog();
	ZUI* d = dialog();
	// Without held lines a finish only frees and refreshes the data list.
	if ( heldLines && d ) {
		ImportFinishArgs a;
		a.names = currentNames();
		a.avgSigma = heldSurvey.avgSigma;
		// A blank or non-numeric entry reads as 0 through atof.
		a.timeOffset = (float)atof( importTrim( textOf( "importTimeOffset2" ) ).c_str() );
		a.wavelength = (float)atof( importTrim( textOf( "importWavelen2" ) ).c_str() );
		ZUI* nz = ZUI::zuiFindByName( "importAvgN2" );
		a.avgN = nz ? nz->getI( "val", 1 ) : 1;
		ZUI* s = ZUI::zuiFindByName( "importTypeSeries" );
		ZUI* smh = ZUI::zuiFindByName( "importTypeSMH" );
		ZUI* itc = ZUI::zuiFindByName( "importTypeITC" );
		// Each flag is 0 when its button does not exist.
		a.series = s && s->getI( "selected", 0 );
		a.smh = smh && smh->getI( "selected", 0 );
		a.itc = itc && itc->getI( "selected", 0 );
		a.showDataPlot = msg->getI( "showDataPlot", 0 );
		// A present "reimportSource" key, even an empty one, is passed on, and an absent key is
		// not.
		a.hasReimportSource = d->getS( "reimportSource", nullptr ) != nullptr;
		if ( a.hasReimportSource ) a.reimportSource = d->getS( "reimportSource", "" );
		a.filename = d->getS( "filename", "" );
		a.hasHeader = heldSurvey.hasHeader;
		a.headerText = heldSurvey.headerText;
		TraceCollection* c = nullptr;
		std::string leftOut, sigmaText;
		// On IMPORT_FINISHED, c may hold the new collection, which is then selected.
		int r = importFinish( *heldLines, heldSurvey, a, projectData, &c, &leftOut, &sigmaText );
		if ( r == IMPORT_BAD_MAPPING )
			vekQueueMessageBox( "Invalid Format", importBadMappingText );
		else if ( r == IMPORT_BAD_DATA )
			vekQueueMessageBox( "Invalid Format", importBadDataText );
		else if ( r == IMPORT_FINISHED && c )
			setSelectedCollection( c, 0 );
		if ( r == IMPORT_FINISHED ) projectMarkChanged();
		// The data are in; the rows that are not say so, and why.
		if ( r == IMPORT_FINISHED && !leftOut.empty() ) {
			trace( "Import of %s: %s\n", a.filename.c_str(), leftOut.c_str() );
			vekQueueMessageBox( "Rows Left Out", leftOut.c_str(), 0 );
		}
		// So do the sigmas of 0 or not a number, which took their neighbours'.
		if ( r == IMPORT_FINISHED && !sigmaText.empty() ) {
			trace( "Import of %s: %s\n", a.filename.c_str(), sigmaText.c_str() );
			vekQueueMessageBox( "Sigmas of 0 or Not a Number", sigmaText.c_str(), 0 );
		}
	}
	// The lines are freed whatever the outcome, and the data list refresh is queued.
	freeLines();
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
}

static void handleVek_ClearImportData2( ZHashTable* ) {
	// Frees the held file but leaves the dialog open.
	freeLines();
}

static void handleVek_CancelImportData2( ZHashTable* ) {
	closeDialog();
	freeLines();
}

int importSpectra( ZUI* d ) {
	// Returns 1 when the matrix was imported, else 0: with nothing held, no dialog, a repository
	// that cannot be edited, or a matrix that does not parse.
	if ( !heldLines || !d ) return 0;
	if ( !projectDataEditable() ) return 0; // Begin waits for the run before it comes here
	Spectra3dImport in;
	in.titles = heldSurvey.titles;
	in.firstLine = heldSurvey.firstDataLineIndex;
	in.lastLine = heldSurvey.lastDataLineIndex;
	in.filename = d->getS( "filename", "Unknown" );
	in.hasHeader = heldSurvey.hasHeader;
	in.headerText = heldSurvey.headerText;
	in.timeScale = importSpectraTimeScale();
	int collectionId = -1;
	if ( !importSpectraMatrix( *heldLines, in, projectData, &collectionId ) ) {
		vekQueueMessageBox( "Invalid Format", importSpectraFormatText );
		return 0;
	}
	// On success the traces view of the repository is selected and the data list refresh is
	// queued.
	if ( ZUI* r = ZUI::zuiFindByName( "repoTraces" ) ) r->putI( "selected", 1 );
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
	return 1;
}

// Each handler is registered for its message type when these statics are initialised.
static ZMsgRegister registerBegin( "Vek_BeginImportData2", handleVek_BeginImportData2 );
static ZMsgRegister registerNamed( "Vek_ImportNamedEdited", handleVek_ImportNamedEdited );
static ZMsgRegister registerAvgSigma( "Vek_AvgSigmaEdited", handleVek_AvgSigmaEdited );
static ZMsgRegister registerType( "Vek_ImportDataType", handleVek_ImportDataType );
static ZMsgRegister registerValidate( "Vek_ValidateImportColumnData2", handleVek_ValidateImportColumnData2 );
static ZMsgRegister registerFinish( "Vek_FinishImportData2", handleVek_FinishImportData2 );
static ZMsgRegister registerClear( "Vek_ClearImportData2", handleVek_ClearImportData2 );
static ZMsgRegister registerCancel( "Vek_CancelImportData2", handleVek_CancelImportData2 );
