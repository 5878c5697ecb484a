// ui_expobservables: the observables section of the experiment editor (see
// the header).
//
// Sections: labels | section build | expressions and pulse-chase | plot
// checks and colours | options panel | extinction coefficients |
// observable constants.
#include "ui_expobservables.h"

#include "_vek.h"
#include "_vek_project.h"
#include "dlg_small.h"
#include "ui_controlpanel.h"
#include "ui_expconc.h"
#include "ui_expsections.h"
#include "ui_modelfit.h"
#include "vek_convert.h"
#include "vek_msgbox.h"
#include "vek_widgetnames.h"
#include "wexutil.h"
#include "zmsg.h"
#include "zrgbhsv.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zvec.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// =====================================================================
// LABELS
// =====================================================================

std::string observableRowLabel( KineticExperiment* e, int k ) {
	// The label is "S" and the one-based row number, plus a suffix: "c" when row k's mixstep data
	// refs are not empty, and "s" when the stored spectrum id, where -1 means none, names a trace
	// that exists. For example, k=2 with both gives "S3_cs", and with neither it gives "S3".
	DravonExperiment* d = static_cast<DravonExperiment*>( e );
	std::string suffix;
	if ( d->mixstepDataRefsNonEmpty( k ) ) suffix += "c";
	int spectrum = e->properties.getI( ZTmpStr( "observableSpectraId%d", k ), -1 );
	if ( spectrum != -1 && projectData.getTraceFromId( spectrum ) ) suffix += "s";
	return std::string( ZTmpStr( "S%d", k + 1 ) ) + ( suffix.empty() ? "" : "_" + suffix );
}

// 1 when a member of e's series holds measured points of observable k. The
// traces of a project read from an older text file are the experiments'
// own, with no repository references until it is saved.
static int seriesHasMeasuredPoints( KineticExperiment* e, int k ) {
	// The series list comes from getSeries with 0. Each member's measured list is checked at index
	// k, and a member whose list is shorter than k+1 counts as holding nothing.
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int j = 0; j < series.count; j++ ) {
		KineticExperiment* m = series.items[j];
		KineticTrace* t = k < m->measured.count ? m->measured.items[k] : nullptr;
		// A trace with zero columns holds no points, so it does not count.
		if ( t && t->cols > 0 ) return 1;
	}
	return 0;
}

void updateObservablesUI() {
	// Only real rows, k < observableCount, are relabelled. The extra empty row and rows with no
	// widget are left alone.
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		for ( int k = 0; k < e->observableCount(); k++ ) {
			ZUI* c =
			    ZUI::zuiFindByName( vekIndexedName( "Vek_ExperimentObservablesCheck", { i, k } ).c_str() );
			if ( c ) c->putS( "text", observableRowLabel( e, k ).c_str() );
		}
	}
	// One layout request is made after all labels, since a label's suffix can change its width.
	ZUI::layoutRequest();
}

// =====================================================================
// SECTION BUILD
// =====================================================================

static ZUI* add( ZUI* parent, const char* cls, const char* name = nullptr ) {
	// The name comes before the class here. Callers pass a null name for widgets that are never
	// looked up.
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( parent );
	return z;
}

static ZUI* subheader( ZUI* parent, const char* text ) {
	ZUI* t = add( parent, "ZUIText" );
	t->putS( "text", text );
	t->putS( "style", "styleSubheader" );
	return t;
}

static std::string editName( int i, int k ) {
	return vekIndexedName( "Vek_ExperimentObservablesEdit", { i, k } );
}

// One row per observable constant that is a name and no SVD constant: an
// empty cell, the name, the value's field. The fields are unnamed (every
// master's section shows the same constants) and form a ring for the tab
// key. The fit panel's table of the constants (their fit status and
// boundaries) is its own.
static void observableConstantsRows( ZUI* table ) {
	// paramGet fills count, and the loop also stops at once when it returns a null array.
	int count = 0;
	KineticParameterInfo* constants = kSystem.paramGet( PI_OBS_CONST, &count, -1, 0 );
	std::vector<ZUI*> fields;
	for ( int j = 0; constants && j < count; j++ ) {
		const char* name = constants[j].name;
		// Null names, names that read as numbers, and any name containing "svd_" get no row.
		if ( !name || isNumericValue( name, nullptr ) || strstr( name, "svd_" ) ) continue;
		// The empty first cell keeps each constant's name and field in columns two and three of
		// the table.
		add( table, "ZUI" );
		add( table, "ZUIText" )->putS( "text", name );
		ZUI* v = add( table, "ZUIVar" );
		v->putS( "type", "double" );
		v->putS( "style", "styleVekTwiddler" );
		// The field edits the constant's value through a pointer into the array. Its messages
		// carry j, the index into the whole array rather than the row number, so the handler can
		// find the same entry with paramGet.
		v->putP( "valPtr", &constants[j].value );
		v->putS( "sendMsgOnEditComplete", ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=0", j ) );
		v->putS( "sendMsgOnVarChanging", ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=1", j ) );
		v->putD( "rangeHigh", 1e15 );
		// Values must stay at or below 1e15. Values below 0 are allowed only for names that
		// allowNegativeObservableConstant accepts.
		v->putD( "rangeLow", allowNegativeObservableConstant( name ) ? -1e15 : 0 );
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 4 );
		v->putI( "formatShortest", 1 );
		v->putS( "layout_cellFill", "w" );
		fields.push_back( v );
	}
	int n = (int)fields.size();
	// Field k tabs forward to (k+1)%n and back to (k+n-1)%n. With n=3, field 0 goes back to field
	// 2 and field 2 goes forward to field 0. With n=0 the loop never runs, so the modulo is never
	// reached.
	for ( int k = 0; k < n; k++ ) {
		// The tab keys go on the field's head child when it has one, and on the field itself
		// otherwise.
		ZUI* target = fields[k]->headChild ? fields[k]->headChild : fields[k];
		target->putS( "tabToZUI", fields[( k + 1 ) % n]->name );
		target->putS( "tabToZUIBack", fields[( k + n - 1 ) % n]->name );
	}
}

void expObservablesSectionCreate( ZUI* panel, int i ) {
	// A null panel or an index outside the experiment list builds nothing.
	if ( !panel || i < 0 || i >= kSystem.experiments.count ) return;
	DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
	ZUI* options = ZUI::zuiFindByName( "observableOptionsPanel" );
	// The options panel's state is read first so that, if it is open on a row of this experiment,
	// the row loop can move it into this section.
	int optionsShown = options && !options->hidden;
	int whichObservable = options ? options->getI( "whichObservable", -1 ) : -1;
	subheader( panel, "Observables" );

	int n = e->observableCount();
	int t = e->observablesTransformedCount( nullptr, nullptr );
	// With no transformed (SVD) observables, one extra row past the last holds an empty editor for
	// typing a new expression. With SVD rows there is no such row. For example, n=3 and t=0 give
	// rows 0 to 3, while n=5 and t=2 give rows 0 to 4, with the SVD subheader before row 3.
	int rows = t == 0 ? n + 1 : n;
	int isEq = e->properties.getI( "isEquilibrium", 0 ), isPC = e->properties.getI( "isPulseChase", 0 );
	for ( int k = 0; k < rows; k++ ) {
		if ( t > 0 && k == n - t ) subheader( panel, "SVD-Fit Observables" );
		ZUI* row = add( panel, "ZUIPanel" );
		row->putS( "style", "styleRepoDataDragAccept" );
		row->putI( "observableIndex", k );
		row->putS( "layout", "table" );
		row->putI( "table_cols", 2 );
		row->putD( "table_colWeight1", 4 );
		row->putD( "table_colWeight2", 16 );
		row->putS( "*layout_cellFill", "wh" );
		row->putI( "*pack_fillOpposite", 1 );
		row->putI( "panelColor", 0 );

		ZUI* left = add( row, "ZUIPanel" );
		left->putS( "pack_side", "t" );
		left->putS( "layout", "pack" );
		left->putI( "panelColor", 0 );
		ZTmpStr plotKey( "obs%d-plot", k ), colorKey( "obs%d-color", k );
		// A real row with no plot key gets 1 stored, so new observables are plotted. The empty row
		// stores nothing.
		if ( k < n && !e->properties.has( plotKey ) ) e->properties.putI( plotKey, 1 );
		ZUI* check =
		    add( left, "ZUICheck", vekIndexedName( "Vek_ExperimentObservablesCheck", { i, k } ).c_str() );
		check->putI( "selected", e->properties.getI( plotKey, 1 ) );
		check->putS( "font", "subheader" );
		check->putS( "layout_cellAlign", "w" );
		check->putS( "text", observableRowLabel( e, k ).c_str() );
		int color = e->properties.getI( colorKey, 0 );
		// A stored colour of 0 means the default plot colour for the row's index. SVD rows count
		// their offset within the SVD block plus the eigen count E. E is cached in eigenCountSVD;
		// when that is 0 it is taken from the amplitudesSVD collection's trace count and stored if
		// non-zero. For example, n=5, t=2 and E=3 give row 4 index (4-3)+3=4.
		if ( !color ) {
			int c = k;
			if ( t > 0 && k >= n - t ) {
				int E = e->properties.getI( "eigenCountSVD", 0 );
				if ( E == 0 ) {
					TraceCollection* amps =
					    projectData.getTraceCollectionFromId( e->properties.getI( "amplitudesSVD", -1 ) );
					E = amps ? amps->traceIds.count : 0;
					if ( E ) e->properties.putI( "eigenCountSVD", E );
				}
				c = ( k - ( n - t ) ) + E;
			}
			color = getPlotColorI( c, 255, 0 );
		}
		// The trace's colour, and the label in a form of it that can be read.
		check->putI( "traceColor", color );
		check->putI( "checkTextColor", (int)expTraceTextColour( (unsigned)color ) );
		check->putS( "sendMsgOnSelect",
		             ZTmpStr( "type=Vek_ObservablePlotCheckChanged which=%d selected=1", k ) );
		check->putS( "sendMsgOnUnselect",
		             ZTmpStr( "type=Vek_ObservablePlotCheckChanged which=%d selected=0", k ) );
		check->putS( "sendMsgOnRightClick", ZTmpStr( "type=Vek_ObservableEditColor which=%d", k ) );
		ZUI* aFit = add( left, "ZUIButton", ZTmpStr( "Exp%dObs%daFit", i, k ) );
		aFit->putI( "toggle", 1 );
		aFit->putS( "text", "aFit" );
		aFit->putS( "sendMsg", ZTmpStr( "type=Vek_ShowObservableOptions which=%d", k ) );
		// The empty row's aFit button is disabled, since it has no observable to fit.
		aFit->putI( "disabled", k >= n );

		ZUI* ed = add( row, "ZUITextEditor", editName( i, k ).c_str() );
		// The editors form their own tab ring: forward wraps from the last row to 0 and back wraps
		// from 0 to rows-1. With 4 rows, editor 3 tabs forward to editor 0.
		ed->putS( "tabToZUI", editName( i, k + 1 < rows ? k + 1 : 0 ).c_str() );
		ed->putS( "tabToZUIBack", editName( i, k > 0 ? k - 1 : rows - 1 ).c_str() );
		ed->putS( "style", "styleTextEdit" );
		// A non-zero observableError entry for the row shows its text in yellow.
		if ( k < e->observableError.count && e->observableError.items[k] != 0 )
			ed->putS( "textEditTextColor", "yellowText" );
		// A row past the expression list, such as the empty row, starts with empty text.
		const char* expr = k < e->observableInstructions.count ? e->observableInstructions.items[k] : nullptr;
		ed->putS( "text", expr ? expr : "" );
		ed->putI( "multiline", 1 );
		ed->putI( "disableTextScroll", 1 );
		ed->putS( "sendMsg", ZTmpStr( "type=Vek_ObservableExpressionChanged which=%d", k ) );
		ed->putI( "acceptEditOnClickOutside", 1 );
		ed->putI( "restoreTextOnCancel", 1 );
		ed->styleUpdate();

		// The empty row gets no spacer, extinction check, options panel or dividing line.
		if ( k >= n ) continue;
		ZUI* spacer = add( panel, "ZUIPanel" );
		spacer->putS( "layout", "table" );
		spacer->putI( "clipToBounds", 1 );
		spacer->putI( "table_cols", 2 );
		spacer->putD( "table_colWeight1", 4 );
		spacer->putD( "table_colWeight2", 16 );
		spacer->putS( "*layout_cellFill", "w" );
		spacer->putI( "panelColor", 0 );
		// The extinction check is offered only for experiments that are neither equilibrium nor
		// pulse-chase and that have a mixstep series index. It is selected when the clear call
		// with 1 returns non-zero, and unselected when only the add call does. When neither does,
		// no check is made. The handlers below call the same methods with 0.
		if ( !isEq && !isPC && e->mixstepIndexForSeries != -1 ) {
			int state = -1;
			if ( e->clearExtinctionCoefsFromObsExpr( k, 1 ) )
				state = 1;
			else if ( e->addExtinctionCoefsToObsExpr( k, 1 ) )
				state = 0;
			if ( state != -1 ) {
				ZUI* ext = add( panel, "ZUICheck" );
				ext->putS( "text", "Use reagent spectra extinction coefficients" );
				ext->putI( "selected", state );
				ext->putI( "sentSelectedMsg", state );
				ext->putI( "sentUnselectedMsg", !state );
				ext->putS( "sendMsgOnSelect",
				           ZTmpStr( "type=Vek_CreateExtCoefsForObs exp=%d obs=%d", i, k ) );
				ext->putS( "sendMsgOnUnselect",
				           ZTmpStr( "type=Vek_RemoveExtCoefsFromObs exp=%d obs=%d", i, k ) );
			}
		}
		// When the options panel is showing for this row of the selected experiment, aFit becomes
		// a selected "Back" toggle that sends the hide message. The panel is also moved here,
		// under this row; observableOptionsPanelHome moves it back.
		if ( k == whichObservable && optionsShown && i == experimentSelected && options ) {
			aFit->putS( "text", "Back" );
			aFit->putI( "selected", 1 );
			aFit->putS( "sendMsg", ZTmpStr( "type=Vek_HideObservableOptions which=%d", k ) );
			options->detachFrom();
			options->attachTo( panel );
		}
		add( panel, "ZUILine" )->putI( "lineEmbossed", 1 );
	}

	// "data" starts true when the spectralData key exists. Then each real row can set either flag,
	// and the results are stored in the properties.
	int spectra = 0, data = e->properties.has( "spectralData" );
	for ( int k = 0; k < n; k++ ) {
		int id = e->properties.getI( ZTmpStr( "observableSpectraId%d", k ), -1 );
		spectra = spectra || ( id != -1 && projectData.getTraceFromId( id ) );
		data = data || e->mixstepDataRefsNonEmpty( k ) || seriesHasMeasuredPoints( e, k );
	}
	e->properties.putI( "hasObservableSpectra", spectra );
	e->properties.putI( "hasObservableData", data );

	// Here paramGet is called only to count the constants. The rows themselves come from
	// observableConstantsRows.
	int constants = 0;
	kSystem.paramGet( PI_OBS_CONST, &constants, -1, 0 );
	if ( constants > 0 ) {
		subheader( panel, "Observable Constants" );
		ZUI* table = add( panel, "ZUIPanel" );
		table->putS( "layout", "table" );
		table->putI( "table_cols", 3 );
		table->putD( "table_colWeight1", 1 );
		table->putD( "table_colWeight2", 4 );
		table->putD( "table_colWeight3", 12 );
		table->putI( "panelColor", 0 );
		observableConstantsRows( table );
	}
}

// =====================================================================
// EXPRESSIONS AND PULSE-CHASE
// =====================================================================

// The selected experiment's master, or null.
static KineticExperiment* selectedMaster( const char* who ) {
	// Handlers act on the series master of the selected experiment. With no valid selection they
	// trace the caller's name and get null.
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return nullptr;
	}
	return kSystem.experiments.items[experimentSelected]->getSeriesMaster();
}

// The text as it is kept: leading and trailing white space gone, control
// and non-ASCII bytes blanks.
static std::string cleanExpression( const char* text ) {
	// Leading white space is cut first. Then control and non-ASCII bytes become blanks, and then
	// trailing white space is cut. For example, "\t A+B\n" is kept as "A+B", and a two-byte
	// non-ASCII character between A and B becomes two blanks.
	std::string s = text ? text : "";
	size_t b = 0;
	while ( b < s.size() && isspace( (unsigned char)s[b] ) )
		b++;
	s = s.substr( b );
	for ( char& c : s )
		if ( (unsigned char)c < 32 || (unsigned char)c >= 128 ) c = ' ';
	while ( !s.empty() && isspace( (unsigned char)s.back() ) )
		s.pop_back();
	return s;
}

static void rebuildUI() {
	// The whole model UI is torn down and rebuilt, so the editors and checks show the kept
	// expressions and rows again.
	clearModelUI();
	createModelUI();
}

// The pulse-chase partner follows the expressions (made for a '>' marker,
// dissolved without one), once they all compile.
static void pulseChaseFollow( KineticExperiment* e ) {
	// Nothing happens until every expression is valid, so an expression still being typed cannot
	// add or drop the partner.
	if ( !e->observableInstructionsValid() ) return;
	int marked = 0;
	for ( int k = 0; k < e->observableInstructions.count; k++ ) {
		const char* x = e->observableInstructions.items[k];
		marked = marked || ( x && x[0] == '>' );
	}
	int isPC = e->properties.getI( "isPulseChase", 0 );
	// Flagged but no longer marked: the flag is put as null, and the series experiments are
	// deleted. The parameter info is then reallocated from a saved copy and the system recompiled,
	// all under the simulation lock. The UI is rebuilt only after the lock is released.
	if ( !marked && isPC ) {
		e->properties.putS( "isPulseChase", nullptr );
		{
			PMutexLock lock( kSystem.simulationLock );
			kSystem.delSeriesExperiments( e->getExperimentIndex() );
			ZHashTable saved;
			kSystem.saveParameterInfo( saved );
			kSystem.allocParameterInfo( &saved );
			kSystem.compile();
		}
		rebuildUI();
	} else if ( marked && !isPC ) {
		// Marked but not flagged: nothing happens when a series of 2 would pass the limit.
		// Otherwise one partner is added with its measured list sized to its observable count. Its
		// series parameter is set to the master's series concentration in a second locked step,
		// after the recompile has reallocated the parameter info.
		if ( expContentSeriesLimitRefused( e, 2 ) ) return;
		e->properties.putI( "isPulseChase", 1 );
		KineticExperiment* partner = nullptr;
		{
			PMutexLock lock( kSystem.simulationLock );
			partner = kSystem.addSeriesExperiment( e->getExperimentIndex(), 0, 0, 0 );
			partner->measured.setCount( partner->observableCount() );
			ZHashTable saved;
			kSystem.saveParameterInfo( saved );
			kSystem.allocParameterInfo( &saved );
			kSystem.compile();
		}
		{
			PMutexLock lock( kSystem.simulationLock );
			KineticParameterInfo* p = partner->getSeriesParameterInfo();
			if ( p ) p->value = e->getSeriesConcentration();
		}
		rebuildUI();
	}
}

static void handleVek_ObservableExpressionChanged( ZHashTable* msg ) {
	KineticExperiment* e = selectedMaster( "Vek_ObservableExpressionChanged" );
	if ( !e ) return;
	DravonExperiment* d = static_cast<DravonExperiment*>( e );
	// k may equal n, which is the empty row for a new observable. Anything beyond that is refused.
	int n = e->observableCount(), k = msg->getI( "which", -1 );
	if ( k < 0 || k > n ) {
		trace( "Vek_ObservableExpressionChanged: no observable row %d; ignored\n", k );
		return;
	}
	std::string text = cleanExpression( msg->getS( "text", "" ) );
	// An expression that is too long is refused with a message box. The UI is rebuilt so the
	// editor shows the kept text again.
	if ( text.size() > VEK_OBS_EXPR_MAX ) {
		vekQueueMessageBox(
		    "Observable Too Long",
		    ZTmpStr( "An observable expression may hold at most %d characters, and this one has "
		             "%d.  The expression was not changed.",
		             VEK_OBS_EXPR_MAX, (int)text.size() ),
		    1 );
		rebuildUI();
		return;
	}
	// A leading '>' in a series of more than one member, or in an equilibrium experiment, is
	// refused with a box. Only the marker is stripped, and the rest of the expression is kept. A
	// new pulse-chase that would pass the series limit drops the whole edit.
	if ( !text.empty() && text[0] == '>' ) {
		ZTLVec<KineticExperiment*> series;
		if ( e->getSeries( series, 0 ) > 1 || e->properties.getI( "isEquilibrium", 0 ) ) {
			vekQueueMessageBox( "Conflict",
			                    "You cannot define a pulse-chase experiment when a concentration series or "
			                    "equilibrium experiment is already defined.  Pulse-Chase definition ignored.",
			                    1 );
			text.erase( 0, 1 );
		} else if ( !e->properties.getI( "isPulseChase", 0 ) && expContentSeriesLimitRefused( e, 2 ) ) {
			return; // the partner would pass the limit: the edit is discarded
		}
	}
	bool changed = true;
	// Clearing the empty row changes nothing, so no recompile or rebuild follows.
	if ( text.empty() && k >= n ) changed = false;
	if ( changed ) {
		PMutexLock lock( kSystem.simulationLock );
		ZTLPVec<char>& exprs = e->observableInstructions;
		// There are three cases. Text on an existing row replaces it, padding the list with empty
		// strings up to k. Text on the empty row appends a new observable and adds its mixstep
		// data refs for the series. Empty text on an existing row deletes it, drops its spectrum
		// id and shifts the later ids down one. For example, with n=3, clearing row 0 moves id1 to
		// id0 and id2 to id1, then removes id2.
		if ( !text.empty() && k < n ) {
			while ( exprs.count < k )
				exprs.add( strdup( "" ) );
			exprs.set( k, strdup( text.c_str() ) );
		} else if ( !text.empty() ) {
			exprs.add( strdup( text.c_str() ) );
			d->mixstepDataRefsAddNewObsForSeries();
		} else {
			if ( k < exprs.count ) exprs.del( k );
			e->properties.putS( ZTmpStr( "observableSpectraId%d", k ), nullptr );
			for ( int j = k + 1; j < n; j++ ) {
				ZTmpStr from( "observableSpectraId%d", j ), to( "observableSpectraId%d", j - 1 );
				if ( e->properties.has( from ) ) {
					e->properties.putI( to, e->properties.getI( from, -1 ) );
					e->properties.putS( from, nullptr );
				}
			}
			d->mixstepDataRefsDelObsForSeries( k );
		}
		// The series follows the master, and the parameter info is reallocated and compiled while
		// the lock is still held.
		e->updateSeriesFromMaster();
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	if ( changed ) {
		rebuildUI();
		zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
	}
	// This runs even when the text did not change, so the pulse-chase partner always follows the
	// current expressions.
	pulseChaseFollow( e );
}

static ZMsgRegister registerObservableExpressionChanged( "Vek_ObservableExpressionChanged",
                                                         handleVek_ObservableExpressionChanged );

// =====================================================================
// PLOT CHECKS AND COLOURS
// =====================================================================

// The selected master and a valid observable row k of it, or null.
static KineticExperiment* selectedRow( ZHashTable* msg, const char* who, int& k ) {
	KineticExperiment* e = selectedMaster( who );
	// Only real rows 0 to n-1 are accepted. When e is already null, it is returned as is.
	k = msg->getI( "which", -1 );
	if ( e && ( k < 0 || k >= e->observableCount() ) ) {
		trace( "%s: no observable %d; ignored\n", who, k );
		return nullptr;
	}
	return e;
}

static void handleVek_ObservablePlotCheckChanged( ZHashTable* msg ) {
	int k;
	KineticExperiment* e = selectedRow( msg, "Vek_ObservablePlotCheckChanged", k );
	if ( !e ) return;
	// Any non-zero "selected" counts as 1.
	int s = msg->getI( "selected", 0 ) ? 1 : 0;
	ZTmpStr key( "obs%d-plot", k );
	// Nothing is stored when the experiment's plot is off or the row already has this value.
	if ( !e->properties.getI( "expPlot", 1 ) || e->properties.getI( key, 1 ) == s ) return;
	e->properties.putI( key, s );
	int i = e->getExperimentIndex();
	zMsgQueue( "type=Vek_ModelDirty exp=%d", i );
	ZUI* options = ZUI::zuiFindByName( "observableOptionsPanel" );
	// Unchecking the row whose options panel is open queues a hide for it.
	if ( s == 0 && options && !options->hidden && options->getI( "whichObservable", -1 ) == k )
		zMsgQueue( "type=Vek_HideObservableOptions which=%d", k );
	// Unless displayObservableSSE is 0, where a missing key counts as shown, each series member's
	// SSE widget for this row is hidden when unchecked and shown when checked.
	if ( e->properties.getI( "displayObservableSSE", -1 ) != 0 ) {
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 0 );
		for ( int j = 0; j < series.count; j++ ) {
			ZHashTable* set = new ZHashTable;
			set->putS( "type", "ZUISet" );
			set->putS( "key", "hidden" );
			set->putI( "val", 1 - s );
			set->putS( "toZUI", vekIndexedName( "Vek_ObsSSE", { i, k, j } ).c_str() );
			zMsgQueue( set );
		}
		ZUI::layoutRequest();
	}
}

static void handleVek_ObservableEditColor( ZHashTable* msg ) {
	int k;
	KineticExperiment* e = selectedRow( msg, "Vek_ObservableEditColor", k );
	if ( !e ) return;
	ZUI* check = ZUI::zuiFindByName(
	    vekIndexedName( "Vek_ExperimentObservablesCheck", { e->getExperimentIndex(), k } ).c_str() );
	if ( !check ) return;
	// The title carries the row's label, for example "Choose Observable Color: S2_c".
	std::string title = std::string( "Choose Observable Color: " ) + check->getS( "text", "" );
	// The current colour is traceColor, falling back to checkTextColor. The default offered is the
	// plot colour for index k.
	pickColor( title.c_str(), ZTmpStr( "type=Vek_ObservableSetColor which=%d", k ),
	           check->getI( "traceColor", check->getI( "checkTextColor" ) ), getPlotColorI( k, 255, 0 ) );
}

static void handleVek_ObservableSetColor( ZHashTable* msg ) {
	int k;
	KineticExperiment* e = selectedRow( msg, "Vek_ObservableSetColor", k );
	if ( !e ) return;
	float c[4];
	const char* keys[4] = { "r", "g", "b", "a" };
	for ( int j = 0; j < 4; j++ ) {
		// A missing key reads as NAN, so every component must be present and finite, or the whole
		// message is ignored. Each is clamped to the range 0 to 1.
		double v = msg->getD( keys[j], NAN );
		if ( !std::isfinite( v ) ) {
			trace( "Vek_ObservableSetColor: %s is not a number; ignored\n", keys[j] );
			return;
		}
		c[j] = (float)std::min( 1.0, std::max( 0.0, v ) );
	}
	int packed = zRGBAF_to_RGBAI( c[0], c[1], c[2], c[3] );
	FVec4 def;
	getPlotColorFVec4( k, def, 1.0f, 0 );
	const float d[4] = { def.x, def.y, def.z, def.w };
	// This is the Euclidean distance in RGBA (0 to 1) from the default colour. Within 0.01, 0 is
	// stored, so the row keeps following the default. For example, a default of (1,0,0,1) and a
	// chosen (1,0.005,0,1) are 0.005 apart, so 0 is stored, while the check still shows the chosen
	// colour.
	double dist = 0;
	for ( int j = 0; j < 4; j++ )
		dist += ( c[j] - d[j] ) * ( c[j] - d[j] );
	projectStoreI( e->properties, ZTmpStr( "obs%d-color", k ), sqrt( dist ) > 0.01 ? packed : 0, 0 );
	ZUI* check = ZUI::zuiFindByName(
	    vekIndexedName( "Vek_ExperimentObservablesCheck", { e->getExperimentIndex(), k } ).c_str() );
	if ( check ) {
		check->putI( "traceColor", packed );
		check->putI( "checkTextColor", (int)expTraceTextColour( (unsigned)packed ) );
	}
}

static ZMsgRegister registerObservablePlotCheckChanged( "Vek_ObservablePlotCheckChanged",
                                                        handleVek_ObservablePlotCheckChanged );
static ZMsgRegister registerObservableEditColor( "Vek_ObservableEditColor", handleVek_ObservableEditColor );
static ZMsgRegister registerObservableSetColor( "Vek_ObservableSetColor", handleVek_ObservableSetColor );

// =====================================================================
// OPTIONS PANEL
// =====================================================================

static void handleVek_ShowObservableOptions( ZHashTable* msg ) {
	int k;
	KineticExperiment* e = selectedRow( msg, "Vek_ShowObservableOptions", k );
	ZUI* options = ZUI::zuiFindByName( "observableOptionsPanel" );
	// The row is checked before the panel is looked up, but both must exist for anything to
	// change.
	if ( !e || !options ) return;
	options->putI( "whichObservable", k );
	// Both radio groups are cleared, then ft1 is selected. dt2 is shown and selected only when the
	// row has a measured trace with columns; otherwise dt1 is selected and dt2 hidden.
	zMsgQueue( "type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons" );
	zMsgQueue( "type=ZUISet key=selected val=0 toZUIGroup=dataRadioButtons" );
	zMsgQueue( "type=ZUISet key=selected val=1 toZUI=ft1" );
	KineticTrace* data = k < e->measured.count ? e->measured.items[k] : nullptr;
	if ( data && data->cols > 0 ) {
		zMsgQueue( "type=ZUISet key=hidden val=0 toZUI=dt2" );
		zMsgQueue( "type=ZUISet key=selected val=1 toZUI=dt2" );
	} else {
		zMsgQueue( "type=ZUISet key=selected val=1 toZUI=dt1" );
		zMsgQueue( "type=ZUISet key=hidden val=1 toZUI=dt2" );
	}
	resetDatafit( 1 );
	// The panel's name label uses the same one-based number as the row label, for example "S3" for
	// k=2.
	zMsgQueue( "type=ZUISet key=text val=S%d toZUI=plotOptionsObsName", k + 1 );
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUI=observableOptionsPanel" );
	zMsgQueue( "type=Vek_ExpViewRebuild" );
}

static void handleVek_HideObservableOptions( ZHashTable* msg ) {
	// Hiding is ignored while a fit is running.
	if ( vek::fitRunning() ) return;
	int k;
	KineticExperiment* e = selectedRow( msg, "Vek_HideObservableOptions", k );
	if ( !e ) return;
	resetDatafit( 1 );
	ZUI* options = ZUI::zuiFindByName( "observableOptionsPanel" );
	if ( options ) options->putI( "hidden", 1 );
	// The row's aFit button is found by experiment and row and set back to an unselected "aFit"
	// toggle that shows the options again.
	ZUI* b = ZUI::zuiFindByName( ZTmpStr( "Exp%dObs%daFit", e->getExperimentIndex(), k ) );
	if ( b ) {
		b->putS( "text", "aFit" );
		b->putI( "selected", 0 );
		b->putS( "sendMsg", ZTmpStr( "type=Vek_ShowObservableOptions which=%d", k ) );
	}
}

void observableOptionsPanelHome() {
	ZUI* options = ZUI::zuiFindByName( "observableOptionsPanel" );
	ZUI* home = ZUI::zuiFindByName( "experimentSectionBody" );
	// Nothing is done when either panel is missing or the options panel is already in its home.
	if ( !options || !home || options->parent == home ) return;
	options->detachFrom();
	options->attachTo( home );
}

static ZMsgRegister registerShowObservableOptions( "Vek_ShowObservableOptions",
                                                   handleVek_ShowObservableOptions );
static ZMsgRegister registerHideObservableOptions( "Vek_HideObservableOptions",
                                                   handleVek_HideObservableOptions );

// =====================================================================
// EXTINCTION COEFFICIENTS
// =====================================================================

static DravonExperiment* extCoefTarget( ZHashTable* msg, const char* who, int& obs ) {
	// The experiment index comes from the message, and expContentSelectedMaster decides the
	// target. obs must index an existing expression.
	int exp = msg->getI( "exp", -1 );
	obs = msg->getI( "obs", -1 );
	KineticExperiment* e = expContentSelectedMaster( exp, who );
	if ( e && ( obs < 0 || obs >= e->observableInstructions.count ) ) {
		trace( "%s: no observable %d; ignored\n", who, obs );
		return nullptr;
	}
	return static_cast<DravonExperiment*>( e );
}

static void handleVek_CreateExtCoefsForObs( ZHashTable* msg ) {
	int obs;
	DravonExperiment* e = extCoefTarget( msg, "Vek_CreateExtCoefsForObs", obs );
	if ( !e ) return;
	// Here the add call is made with 0. The section build calls it with 1 only to choose the
	// check's state.
	if ( !e->addExtinctionCoefsToObsExpr( obs, 0 ) ) {
		trace( "ERROR: unable to add extinction coefs to observable\n" );
		return;
	}
	rebuildUI();
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static void handleVek_RemoveExtCoefsFromObs( ZHashTable* msg ) {
	int obs;
	DravonExperiment* e = extCoefTarget( msg, "Vek_RemoveExtCoefsFromObs", obs );
	if ( !e ) return;
	if ( !e->clearExtinctionCoefsFromObsExpr( obs, 0 ) ) {
		trace( "ERROR: unable to remove extinction coefs to observable\n" );
		return;
	}
	{
		PMutexLock lock( kSystem.simulationLock );
		e->updateSeriesFromMaster();
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	rebuildUI();
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static ZMsgRegister registerCreateExtCoefsForObs( "Vek_CreateExtCoefsForObs",
                                                  handleVek_CreateExtCoefsForObs );
static ZMsgRegister registerRemoveExtCoefsFromObs( "Vek_RemoveExtCoefsFromObs",
                                                   handleVek_RemoveExtCoefsFromObs );

// =====================================================================
// OBSERVABLE CONSTANTS
// =====================================================================

static void handleVek_ObsConstValueEdit( ZHashTable* msg ) {
	int count = 0;
	KineticParameterInfo* consts = kSystem.paramGet( PI_OBS_CONST, &count, -1, 0 );
	// j indexes the whole constant array, the same index observableConstantsRows put in the
	// field's messages.
	int j = msg->getI( "index", -1 );
	if ( !consts || j < 0 || j >= count ) {
		trace( "Vek_ObsConstValueEdit: no observable constant %d; ignored\n", j );
		return;
	}
	const char* name = consts[j].name;
	// The first parameter edit after a snapshot offers revert to it.
	if ( !gModelParamsDirty ) {
		gModelParamsDirty = 1;
		if ( revertToParamsStackCount() == 1 ) globalFitToModelUICreate();
	}
	// While dragging (twiddle=1) the message is Vek_ExpValueTwiddled; a finished edit sends
	// Vek_ExpValueEdited.
	const char* type = msg->getI( "twiddle", 0 ) ? "Vek_ExpValueTwiddled" : "Vek_ExpValueEdited";
	std::vector<int> users;
	int masters = 0;
	// Masters are experiments with slaveToExperimentId -1. A master uses the constant when any
	// member of its series has it by name in its observableConstants.
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* m = kSystem.experiments.items[i];
		if ( m->slaveToExperimentId != -1 ) continue;
		masters++;
		ZTLVec<KineticExperiment*> series;
		m->getSeries( series, 0 );
		bool uses = false;
		for ( int s = 0; s < series.count && !uses; s++ )
			uses = series.items[s]->observableConstants.has( name );
		if ( uses ) users.push_back( i );
	}
	// When every master uses it, one allExperiments message goes out; otherwise one message per
	// using master. For example, 3 masters and 2 users give two messages. With no masters at all,
	// 0 equals 0, so one allExperiments message still goes out.
	if ( (int)users.size() == masters ) {
		zMsgQueue( "type=%s allExperiments=1", type );
	} else {
		for ( int i : users )
			zMsgQueue( "type=%s exp=%d", type, i );
	}
}

static void handleVek_ObsConstantEdited( ZHashTable* ) {
	// Only the selected experiment is marked dirty. With no valid selection, nothing is sent.
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) return;
	zMsgQueue( "type=Vek_ModelDirty exp=%d", experimentSelected );
}

static ZMsgRegister registerObsConstValueEdit( "Vek_ObsConstValueEdit", handleVek_ObsConstValueEdit );
static ZMsgRegister registerObsConstantEdited( "Vek_ObsConstantEdited", handleVek_ObsConstantEdited );
