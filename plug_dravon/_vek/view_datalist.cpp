// view_datalist: the data repository list and its plot panels.
// Sections: kinds and filters | rows | building | selection | buttons and
// sigma options | handlers.
#include "view_datalist.h"

#include "_vek_project.h"
#include "kineticbase_trace.h"
#include "ui_experiments.h"
#include "ui_plotgrid.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "view_repoplots.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_list.h"
#include "zui_plot3d.h"

#include <GL/gl.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

static const char* dataRepositoryFilterNames[3] = { "repoShowData2d", "repoShowSpectra3d",
                                                    "repoShowSpectraFits" };

// Finds the widget named "dataList": a widget whose "class" property reads "ZUIList" is cast
// directly, any other goes through dynamic_cast, so a missing widget or one of another type gives
// null.
ZUIList* repoList() {
	ZUI* z = ZUI::zuiFindByName( "dataList" );
	return z && z->isS( "class", "ZUIList" ) ? (ZUIList*)z : dynamic_cast<ZUIList*>( z );
}

// A zero address or a missing list gives null. Otherwise the address is only matched by the list's
// own itemFromAddress against its rows and is never dereferenced here.
ListItem* repoListItemFromAddress( long long address ) {
	ZUIList* list = repoList();
	return list && address ? list->itemFromAddress( address ) : nullptr;
}

// ============================================================================
// Kinds and filters
// ============================================================================

int getDataTypeForTraceCollection( TraceCollection* c ) {
	// Gives the index into dataRepositoryFilterNames: 2 for a "Postulated" or "Reconstructed"
	// source, 1 for spectra or SVD results by their "optime" prefix, otherwise 0; a null
	// collection is 0.
	if ( !c ) return 0;
	const char* source = c->properties.getS( "source", "" );
	const char* optime = c->properties.getS( "optime", "" );
	// The source test comes first, so a collection with source "Reconstructed ..." and optime
	// "Spectra: ..." is kind 2, not 1.
	if ( !strncmp( source, "Postulated", 10 ) || !strncmp( source, "Reconstructed", 13 ) ) return 2;
	if ( !strncmp( optime, "Spectra:", 8 ) || !strncmp( optime, "SVD amplitudes:", 15 ) ||
	     !strncmp( optime, "SVD spectra:", 12 ) )
		return 1;
	return 0;
}

int showDataRepositoryType( TraceCollection* c ) {
	// An option never set reads as 1, so every kind is shown until its filter box is cleared.
	return projectOptions.getI( dataRepositoryFilterNames[getDataTypeForTraceCollection( c )], 1 ) != 0;
}

int projectDataHasSpectraOrSpectraFit( ProjectData& data ) {
	// Returns 1 as soon as one collection is of kind 1 or 2. Only then do the repository filters
	// apply at all; a project of plain data shows every collection.
	for ( int i = 0; i < data.collections.count; i++ )
		if ( getDataTypeForTraceCollection( data.collections.items[i] ) ) return 1;
	return 0;
}

void updateListFilterUI() {
	// Puts each stored filter choice (default 1) into the "selected" state of the check box of the
	// same name.
	for ( int t = 0; t < 3; t++ )
		if ( ZUI* z = ZUI::zuiFindByName( dataRepositoryFilterNames[t] ) )
			z->putI( "selected", projectOptions.getI( dataRepositoryFilterNames[t], 1 ) != 0 );
}

// ============================================================================
// Rows
// ============================================================================

static TraceCollection* collectionOfItem( ListItem* item ) {
	// A collection row carries its collection and a trace row its parent's. Traces under a
	// mixing-step row, and mixing-step rows themselves, give null, so they get no icon, no plot
	// messages and no "repoOp" buttons.
	if ( !item ) return nullptr;
	if ( item->userValue == REPO_ROW_COLLECTION ) return (TraceCollection*)item->userItem;
	if ( item->userValue == REPO_ROW_TRACE ) {
		ListItem* p = item->getParent();
		return p && p->userValue == REPO_ROW_COLLECTION ? (TraceCollection*)p->userItem : nullptr;
	}
	return nullptr;
}

static int isSpectraCollection3d( TraceCollection* c ) {
	// True only for collections marked "vsWavelength" whose "dimensions" is exactly 3; these rows
	// lose their drag setup.
	return c && c->properties.getI( "vsWavelength", 0 ) && c->properties.getI( "dimensions", 0 ) == 3;
}

static ZUI* make( const char* cls, ZUI* parent ) {
	// The widget is made without a parent and attached afterwards only when one is given.
	ZUI* z = ZUI::factory( nullptr, cls );
	if ( parent ) z->attachTo( parent );
	return z;
}

// An iconic plot of a row (the repository plots draw it).
static void iconicPlot( ZUI* parent, TraceCollection* c, int traceId ) {
	// A trace row passes only the low 16 bits of its id, a collection row passes 0xFFFF. No icon
	// is attached when createDataPlotIcon gives null.
	if ( ZUI* z = createDataPlotIcon( c, traceId & 0xFFFF ) ) z->attachTo( parent );
}

// The int a check box edits: it lives in the record's table, created when
// missing, and stays at one address while the record lives.
static int* plotInt( ZHashTable& table, int dflt ) {
	// Trace rows start the value at -1 and collection rows at 0; an existing value is kept.
	if ( !table.has( "plot" ) ) table.putI( "plot", dflt );
	return table.touchI( "plot" );
}

// The contents of a trace row: its check box, iconic plot and texts. Rows
// that start collapsed get them when they are first shown (a repository
// of thousands of traces would otherwise build every hidden row whole).
static void buildTraceRow( ZUI* row, ListItem* item ) {
	// A row without the "repoRowBuilt" key reads as built (default 1), so only rows that
	// dataZuiCreate marked 0 are ever filled in.
	if ( !row || row->getI( "repoRowBuilt", 1 ) ) return;
	// The row is marked before its children are made, so a second call during the build returns at
	// once and nothing is built twice.
	row->putI( "repoRowBuilt", 1 );
	TraceCollection* c = collectionOfItem( item );
	KineticTrace* t = (KineticTrace*)item->userItem;
	int tid = t->properties.getI( "id", -1 );
	ZUI* check = make( "ZUICheck", row );
	check->putI( "layout_forceH", 17 );
	check->putI( "layout_forceW", 60 );
	check->putS( "layout_cellAlign", "c" );
	check->putS( "text", t->properties.getS( "name", "Unnamed" ) );
	int obs = t->properties.getI( "obsIndex", -1 );
	// A trace with no "obsIndex" (-1) gets text colour 255; any other takes the plot colour of its
	// observable.
	check->putI( "textColor", obs == -1 ? 255 : getPlotColorI( obs, 240, 1 ) );
	int* plot = plotInt( t->properties, -1 );
	check->putP( "selectedPtr", plot );
	// For SVD collections the message carries the collection id and the trace's position in its
	// traceIds. An id not found leaves index -1, which the SVD toggle handler rejects.
	if ( c && ( c->properties.getI( "spectralBasisSVD", 0 ) ||
	            c->properties.getI( "spectralAmplitudesSVD", 0 ) ) ) {
		int cid = c->properties.getI( "id", -1 );
		int index = -1;
		for ( int i = 0; i < c->traceIds.count && index < 0; i++ )
			if ( c->traceIds.items[i] == tid ) index = i;
		check->putS( "sendMsgOnSelect",
		             ZTmpStr( "type=Vek_SVDVectorToggle parentId=%d index=%d val=1", cid, index ) );
		check->putS( "sendMsgOnUnselect",
		             ZTmpStr( "type=Vek_SVDVectorToggle parentId=%d index=%d val=0", cid, index ) );
		// Marks the box's current state as already reported, so only a click sends a message; here
		// a value of -1 counts as unselected.
		check->putI( *plot > 0 ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
	} else if ( c ) {
		// Showing or hiding a trace rescales its collection's plot (and is
		// saved with the project).
		ZTmpStr msg( "type=Vek_RepoAutoscale tcId=%d plotChoice=1", c->properties.getI( "id", -1 ) );
		check->putS( "sendMsgOnSelect", msg );
		check->putS( "sendMsgOnUnselect", msg );
		// Here any nonzero value, -1 included, counts as selected when marking the state as
		// already reported.
		check->putI( *plot ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
	}
	if ( c ) iconicPlot( row, c, tid );
	ZUI* texts = make( "ZUIPanel", row );
	texts->putS( "layout", "pack" );
	texts->putS( "pack_side", "t" );
	texts->putS( "panelColor", "0" );
	ZUI* t1 = make( "ZUIText", texts );
	if ( t->properties.has( "optime" ) )
		t1->putS( "text", t->properties.getS( "optime", "" ) );
	else
		t1->putS( "text", ZTmpStr( "%d pts", t->cols ) );
	if ( t->properties.has( "source" ) ) {
		std::string source = t->properties.getS( "source", "" );
		make( "ZUIText", texts )->putS( "text", getTail( source.c_str(), 32, 1 ) );
	}
}

void repoRowEnsureBuilt( ListItem* item ) {
	// Only trace rows that have a widget and are still marked unbuilt are filled in. The layout
	// request is needed because the new children change the row's size.
	if ( item && item->userValue == REPO_ROW_TRACE && item->itemZui &&
	     !item->itemZui->getI( "repoRowBuilt", 1 ) ) {
		buildTraceRow( item->itemZui, item );
		ZUI::layoutRequest();
	}
}

// The list's itemZuiCreate callback: one panel per row, styled by the row's userValue. Every row
// starts as a drag source whose init message names the row by its itemId rather than by an
// address.
ZUI* dataZuiCreate( ListItem* item ) {
	ZUI* row = ZUI::factory( nullptr, "ZUIPanel" );
	row->putI( "layout_indentL", 5 );
	row->putI( "layout_indentR", 5 );
	row->putI( "layout_indentT", 2 );
	row->putS( "panelColor", "0" );
	row->putS( "style", "styleRepoDataDragEmit" );
	row->putP( "dragEmitObject", item );
	row->putS( "sendMsgOnDragInit", ZTmpStr( "type=Vek_RepoDataDragInitHandler itemId=%d", item->itemId ) );
	TraceCollection* c = collectionOfItem( item );
	// Collection row: embossed line, then a grey panel with check box, iconic plot and two texts.
	if ( item->userValue == REPO_ROW_COLLECTION && c ) {
		row->putS( "pack_side", "t" );
		row->putI( "pack_fillOpposite", 1 );
		ZUI* line = make( "ZUILine", row );
		line->putI( "embossed", 1 );
		ZUI* inner = make( "ZUIPanel", row );
		inner->putS( "layout_cellFill", "wh" );
		inner->putS( "panelColor", "vekPanelGreyMedium" );
		inner->putS( "layout", "pack" );
		inner->putS( "pack_side", "l" );
		ZUI* check = make( "ZUICheck", inner );
		check->putI( "layout_forceW", 18 );
		check->putI( "layout_forceH", 18 );
		check->putS( "layout_cellAlign", "c" );
		// The box reports a click only (not its first drawing): the plots
		// chosen are saved with the project.
		int* plot = plotInt( c->properties, 0 );
		check->putP( "selectedPtr", plot );
		check->putS( "sendMsgOnSelect", "type=Vek_PlotsLayout plotChoice=1" );
		check->putS( "sendMsgOnUnselect", "type=Vek_PlotsLayout plotChoice=1" );
		check->putI( *plot ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
		iconicPlot( inner, c, 0xFFFF );
		// The texts take the rest of the row (a time text is wider than 250
		// pixels), a little apart from the plot.
		inner->putI( "pack_fillLast", 1 );
		inner->putI( "layout_padX", 3 );
		ZUI* texts = make( "ZUIPanel", inner );
		texts->putS( "layout", "pack" );
		texts->putS( "pack_side", "t" );
		texts->putS( "layout_cellFill", "w" );
		texts->putS( "panelColor", "0" );
		ZUI* t1 = make( "ZUIText", texts );
		if ( c->properties.has( "optime" ) )
			t1->putS( "text", c->properties.getS( "optime", "" ) );
		else
			t1->putS( "text", ZTmpStr( "Collection, %d traces", c->traceIds.count ) );
		ZUI* t2 = make( "ZUIText", texts );
		// A collection without "source" shows "Unknown source.".
		std::string source = c->properties.getS( "source", "Unknown source." );
		t2->putS( "text", getTail( source.c_str(), 34, 1 ) );
	} else if ( item->userValue == REPO_ROW_TRACE ) {
		row->putS( "panelColor", "vekPanelGreyMedium" );
		row->putS( "layout", "pack" );
		row->putS( "pack_side", "l" );
		// 0 marks the row as pending; buildTraceRow and repoRowEnsureBuilt fill it in and set 1.
		row->putI( "repoRowBuilt", 0 );
		// A row of a collection other than the one shown expanded starts collapsed.
		ListItem* parent = item->getParent();
		// Expanded when the row has no parent, when its parent is not a collection (the traces
		// under a mixing step), or when "showRepoTraces" is on and the parent is the selected row.
		// Every other trace row is only hidden.
		int expanded = !parent || parent->userValue != REPO_ROW_COLLECTION ||
		               ( projectOptions.getI( "showRepoTraces", 0 ) && item->list &&
		                 item->parentId == item->list->selectedId );
		if ( expanded )
			buildTraceRow( row, item );
		else
			row->hidden = 1; // collapsed from the start: no notice of a change to queue

	} else {
		// Mixing-step rows, and any other kind, get a framed row. For a mixing step the box is
		// disabled and only shows whether any of its traces exist.
		row->putI( "panelFrame", 1 );
		row->putS( "layout", "pack" );
		row->putS( "pack_side", "l" );
		ZUI* check = make( "ZUICheck", row );
		ZUI* text = make( "ZUIText", row );
		text->putS( "layout_forceH", "20" );
		if ( item->userValue == REPO_ROW_MIXSTEP ) {
			RepoMixstepEntry* m = (RepoMixstepEntry*)item->userItem;
			check->putI( "selected", m->withData );
			check->putI( "disabled", 1 );
			text->putS( "text", m->label.c_str() );
		}
	}
	// The collection is null for mixing-step rows and their traces, so this undoes the drag setup
	// made above only for rows of 3D spectra collections.
	if ( isSpectraCollection3d( c ) ) {
		// Spectra over time and wavelength cannot be dropped on an observable.
		row->putS( "style", nullptr );
		row->putP( "dragEmitObject", nullptr );
		row->putS( "sendMsgOnDragInit", nullptr );
		row->putI( "permitDragDropInit", 0 );
	}
	return row;
}

// The list's itemRender callback, called for each drawn row. A pending row is built on first
// drawing whether or not it is selected, and only a selected row gets a filled quad in
// "dataFrameSelected".
void dataItemRender( ListItem* item, float x, float y, float w, float h, int selected ) {
	repoRowEnsureBuilt( item );
	if ( !selected ) return;
	ZUI::setColorS( "dataFrameSelected" );
	glBegin( GL_QUADS );
	glVertex2f( x, y );
	glVertex2f( x + w, y );
	glVertex2f( x + w, y + h );
	glVertex2f( x, y + h );
	glEnd();
}

// Returns the number of rows added, collections and traces together; zero without a list.
// Collections are filtered by kind only when the project holds spectra or fits.
int addProjectDataToList( ProjectData& data, ZUIList* list, int selectHighlighted ) {
	if ( !list ) return 0;
	int filtered = projectDataHasSpectraOrSpectraFit( data ), added = 0;
	// Traces by id, once: a look-up per row would make the rebuild quadratic.
	std::unordered_map<int, KineticTrace*> byId;
	byId.reserve( (size_t)data.traces.count );
	for ( int i = 0; i < data.traces.count; i++ )
		byId.emplace( data.traces.items[i]->properties.getI( "id", -1 ), data.traces.items[i] );
	for ( int i = 0; i < data.collections.count; i++ ) {
		TraceCollection* c = data.collections.items[i];
		if ( filtered && !showDataRepositoryType( c ) ) continue;
		ListItem* row = list->addItem( c, REPO_ROW_COLLECTION );
		if ( !row ) continue;
		added++;
		// With several highlighted collections the last one added ends up selected.
		if ( selectHighlighted && c->properties.getI( "highlight", 0 ) ) list->selectedId = row->itemId;
		for ( int k = 0; k < c->traceIds.count; k++ ) {
			auto found = byId.find( c->traceIds.items[k] );
			// A trace id with no trace in the project is skipped, so its collection row shows
			// fewer children than traceIds counts.
			KineticTrace* t = found == byId.end() ? nullptr : found->second;
			if ( t && list->addItem( t, REPO_ROW_TRACE, row->itemId ) ) added++;
		}
	}
	return added;
}

// ============================================================================
// Building
// ============================================================================

static void queueSetI( const char* widget, const char* key, int val ) {
	// Sets key on the named widget through a queued "ZUISet" message, so the change takes effect
	// when the queue is processed, not during this call.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUISet" );
	m->putS( "key", key );
	m->putI( "val", val );
	m->putS( "toZUI", widget );
	zMsgQueue( m );
}

// The plot panel of a collection with traces, attached to the plot area;
// three-dimensional plots join plot3dList.
static std::vector<std::string> repoPlotPanelNames; // the panels made since the last removal

static void createPlotPanel( TraceCollection* c ) {
	// No plugin panel or a collection without traces means no panel and no entry.
	if ( !gPluginPanel || !c->traceIds.count ) return;
	ZUI* panel = createDataPlotUI( c );
	if ( !panel ) return;
	panel->attachTo( gPluginPanel );
	repoPlotPanelNames.push_back( panel->name );
	if ( c->properties.getI( "dimensions", 0 ) != 3 ) return;
	ZUI* plot = getZUIPlotForCollection( c );
	if ( !plot ) return;
	// 3D plots get the animation callback and are listed so updateAnimationState can see them.
	plot->putP( "animCallback", (void*)plot3dAnimCallback );
	plot3dList.push_back( plot->name );
}

// Rebuilds the repository list from projectData, collapses the child rows, creates a plot panel
// per collection and settles the selection. Callers remove the old list and panels first (see
// rebuild).
void viewDataCreate( int scrollY ) {
	ProjectData& data = projectData;
	int filtered = projectDataHasSpectraOrSpectraFit( data );
	// The filter panel is only shown when the project holds spectra or spectra fits.
	queueSetI( "repoFilterPanel", "hidden", filtered ? 0 : 1 );
	ZUIList* list = repoList();
	if ( list ) {
		list->reset();
		list->putS( "panelColor", "vekPanelGreyMedium" );
		list->putI( "scrollYStep", 40 );
		list->itemZuiCreate = dataZuiCreate;
		list->itemRender = dataItemRender;
		list->putS( "clickMsg", "type=dataItemClick" );
		addProjectDataToList( data, list, 1 );
		// Collapse every child row; only rows that are shown change (each
		// change of "hidden" queues its notices).
		for ( ListItem* i : list->items ) {
			// Top-level rows (parentId below 0) keep their state.
			if ( i->parentId < 0 ) continue;
			// Clears bit 2 of the row's state, the bit the count below treats as shown.
			i->state &= ~2;
			if ( i->itemZui && !i->itemZui->hidden ) i->itemZui->putI( "hidden", 1 );
		}
		// The selected collection's traces open again when "showRepoTraces" is on.
		if ( projectOptions.getI( "showRepoTraces", 0 ) && list->selectedId >= 0 )
			list->showChildren( list->selectedId, 1 );
		int shown = 0;
		for ( ListItem* i : list->items )
			shown += ( i->state & 2 ) != 0;
		ZUI* floating = ZUI::zuiFindByName( "floatingDataRepoDlg" );
		// With at most 10 shown rows and no visible floating dialog the list sizes to its rows;
		// otherwise it is forced to 400 pixels and scrolls.
		if ( shown <= 10 && ( !floating || floating->hidden ) )
			list->putS( "layout_forceH", nullptr );
		else
			list->putI( "layout_forceH", 400 );
		// The scroll position is set only after the rows exist.
		list->scrollY = (float)scrollY;
	}
	// Cleared before the panels are made, because createPlotPanel appends the 3D plots anew.
	plot3dList.clear();
	for ( int i = 0; i < data.collections.count; i++ )
		createPlotPanel( data.collections.items[i] );
	updateAnimationState();
	int selectedType = -1;
	getRepoSelection( &selectedType, nullptr, nullptr );
	// With no row selected and at least one collection, the first collection is selected.
	// setSelectedCollection already refreshes the buttons and sigma options, so that refresh is
	// only needed in the other case.
	if ( selectedType < 0 && data.collections.count ) {
		setSelectedCollection( data.collections.items[0], 1 );
	} else {
		updateViewDataButtons();
		updateRepoSigmaDetailUI();
	}
}

// Owns the entries that mixing-step rows point at through userItem. Each owner resets the list
// before deleting them, so no row keeps a freed entry.
std::vector<RepoMixstepEntry*> repoMixstepEntries;

static void clearMixstepEntries() {
	for ( RepoMixstepEntry* m : repoMixstepEntries )
		delete m;
	repoMixstepEntries.clear();
}

void viewDataCreateFromExperiments() {
	ZUIList* list = repoList();
	if ( !list ) return;
	list->reset();
	clearMixstepEntries();
	list->putS( "panelColor", "vekPanelGreyMedium" );
	list->putI( "scrollYStep", 40 );
	list->itemZuiCreate = dataZuiCreate;
	list->itemRender = dataItemRender;
	list->putS( "clickMsg", "type=dataItemClick" );
	for ( int e = 0; e < kSystem.experiments.count; e++ ) {
		KineticExperiment* x = kSystem.experiments.items[e];
		char buf[256];
		int len = (int)sizeof( buf );
		// The name is read into a 256-byte buffer; an empty name becomes e.g. "Experiment 3" for
		// the third experiment.
		x->properties.getS( "name", "", buf, &len );
		std::string name = buf;
		if ( name.empty() ) name = (const char*)ZTmpStr( "Experiment %d", e + 1 );
		for ( int s = 0; s < x->mixstepCount; s++ ) {
			ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = x->mixsteps[s].dataRefs;
			RepoMixstepEntry* entry = new RepoMixstepEntry;
			entry->experimentId = x->id;
			entry->mixstep = s;
			// Labels read e.g. "Experiment 1, mixing step 2" for the second step.
			entry->label = name + ", mixing step " + std::to_string( s + 1 );
			for ( int o = 0; o < refs.count; o++ )
				if ( refs.items[o] && refs.items[o]->dataId >= 0 && repoTraceById( refs.items[o]->dataId ) )
					entry->withData = 1;
			// Stored before addItem, so the entry is deleted later even when no row is made for
			// it.
			repoMixstepEntries.push_back( entry );
			ListItem* row = list->addItem( entry, REPO_ROW_MIXSTEP );
			if ( !row ) continue;
			// References with a negative id or no existing trace get no child row. These traces
			// sit under a mixing-step row, so they start expanded and are built at once.
			for ( int o = 0; o < refs.count; o++ ) {
				if ( !refs.items[o] || refs.items[o]->dataId < 0 ) continue;
				if ( KineticTrace* t = repoTraceById( refs.items[o]->dataId ) )
					list->addItem( t, REPO_ROW_TRACE, row->itemId );
			}
		}
	}
	list->dirty();
	updateViewDataButtons();
	updateRepoSigmaDetailUI();
}

// Empties the list, frees the mixing-step entries, destroys the plot panels and refreshes the
// buttons and sigma options.
void viewDataRemove() {
	if ( ZUIList* list = repoList() ) {
		list->reset();
		list->dirty();
	}
	clearMixstepEntries();
	// The panels made by the last build, and any of a collection's name.
	for ( const std::string& name : repoPlotPanelNames )
		if ( ZUI* z = ZUI::zuiFindByName( name.c_str() ) ) z->die();
	repoPlotPanelNames.clear();
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		int id = projectData.collections.items[i]->properties.getI( "id", -1 );
		// Also removes panels named after any current collection id, e.g. "Vek_DataPlotPanel7",
		// even when the last build did not record them.
		if ( ZUI* z = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", id ) ) ) z->die();
	}
	plot3dList.clear();
	updateViewDataButtons();
	updateRepoSigmaDetailUI();
}

// ============================================================================
// Selection
// ============================================================================

void getRepoSelection( int* typeOut, ListItem** itemOut, TraceCollection** collectionOut ) {
	// Without a list or selection the type is -1 and the row and collection are null; each output
	// pointer may be null.
	ZUIList* list = repoList();
	ListItem* item = list ? list->getSelectedListItem() : nullptr;
	if ( typeOut ) *typeOut = item ? item->userValue : -1;
	if ( itemOut ) *itemOut = item;
	if ( collectionOut ) *collectionOut = collectionOfItem( item );
}

ZUI* getZUIPlotForCollection( TraceCollection* c ) {
	// Finds the plot by collection id, e.g. id 7 gives "Vek_DataPlot7"; a collection without "id"
	// looks for "Vek_DataPlot-1".
	return c ? ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", c->properties.getI( "id", -1 ) ) ) : nullptr;
}

void setSelectedCollection( TraceCollection* chosen, int selectInList ) {
	// Exactly one collection gets "highlight" 1 and its panel's first child the selected frame
	// colour; a null choice clears every highlight.
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		int on = c == chosen;
		c->properties.putI( "highlight", on );
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", c->properties.getI( "id", -1 ) ) );
		if ( panel && panel->headChild )
			panel->headChild->putS( "panelColor", on ? "dataFrameSelected" : "dataFrameNormal" );
	}
	ZUIList* list = repoList();
	if ( list ) {
		// The list row is selected only when asked; the click handler passes 0 because the list
		// has already selected the clicked row.
		if ( selectInList && chosen ) {
			for ( ListItem* i : list->items )
				if ( i->userValue == REPO_ROW_COLLECTION && i->userItem == chosen )
					list->setSelectedListItem( i, 0 );
		}
		list->dirty();
	}
	updateViewDataButtons();
	updateRepoSigmaDetailUI();
	// With "DataRepoPlotSingle" on, the chosen collection's plot is maximized through a queued
	// message.
	if ( chosen && projectOptions.getI( "DataRepoPlotSingle", 0 ) )
		zMsgQueue( "type=Vek_MaximizePlot plotType=1 id=%d", chosen->properties.getI( "id", -1 ) );
}

// ============================================================================
// Buttons and sigma options
// ============================================================================

static void queueGroupDisabled( const char* group, int val ) {
	// Like queueSetI, but sets "disabled" on every widget of a group.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUISet" );
	m->putS( "toZUIGroup", group );
	m->putS( "key", "disabled" );
	m->putI( "val", val );
	zMsgQueue( m );
}

// Enables the "repoOp" group only for a collection row, or a trace row under a collection. The
// self-model button stays disabled unless the collection is an SVD spectral basis.
void updateViewDataButtons() {
	int type = -1;
	TraceCollection* c = nullptr;
	getRepoSelection( &type, nullptr, &c );
	int selfModel = 1;
	if ( ( type == REPO_ROW_COLLECTION || type == REPO_ROW_TRACE ) && c ) {
		queueGroupDisabled( "repoOp", 0 );
		selfModel = c->properties.getI( "spectralBasisSVD", 0 ) ? 0 : 1;
		// 3D collections also get editing and fitting disabled on top of the group change.
		if ( c->properties.getI( "dimensions", 0 ) == 3 ) {
			queueSetI( "repoEdit", "disabled", 1 );
			queueSetI( "repoFit", "disabled", 1 );
		}
	} else {
		queueGroupDisabled( "repoOp", 1 );
	}
	queueSetI( "importSpectra", "disabled", 0 );
	queueSetI( "repoSVDSelfModel", "disabled", selfModel );
	// The group is marked dirty after the queued changes so it is redrawn with them.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUIDirty" );
	m->putS( "toZUIGroup", "repoOp" );
	zMsgQueue( m );
}

// Sigma type t maps to button "st<t>" and its text "st<t>Text"; either may be missing.
static void sigmaButton( int t, int enabled, int selected, const char* text ) {
	ZUI* b = ZUI::zuiFindByName( ZTmpStr( "st%d", t ) );
	if ( b ) {
		b->putI( "disabled", !enabled );
		b->putI( "selected", selected );
	}
	if ( ZUI* tx = ZUI::zuiFindByName( ZTmpStr( "st%dText", t ) ) ) tx->putS( "text", text );
}

static double firstSigma( KineticTrace* t, int type ) {
	// A trace without columns gives -1.0, which callers read as "type not available".
	if ( !t->cols ) return -1.0;
	return t->getSigma( 0, 0, type, type == NT_None ? 1.0 : -1.0 );
}

static int traceNormalizeType( KineticTrace* t ) {
	// The type stored for fitting, else the best type the trace offers.
	return t->properties.getI( "sigmaNormalizeTypeForFit", t->getSigmaBestNormalizeTypeAvailable() );
}

// Fills the seven sigma buttons for the selected trace or collection and shows the
// "repoSigmaDetails" group; any other selection hides it.
void updateRepoSigmaDetailUI() {
	int type = -1;
	ListItem* item = nullptr;
	TraceCollection* c = nullptr;
	getRepoSelection( &type, &item, &c );
	ZUI* perTrace = ZUI::zuiFindByName( "stPerTrace" );
	ZUI* perTraceText = ZUI::zuiFindByName( "stPerTraceText" );
	ZUI* title = ZUI::zuiFindByName( "repoSigmaTitle" );
	int shown = 0;
	if ( type == REPO_ROW_TRACE && item ) {
		shown = 1;
		KineticTrace* t = (KineticTrace*)item->userItem;
		if ( title ) title->putS( "text", "Sigma Options per Trace:" );
		if ( perTrace ) perTrace->putI( "hidden", 1 );
		if ( perTraceText ) perTraceText->putI( "hidden", 1 );
		int mine = traceNormalizeType( t );
		// Types 0 to 6, the same range the normalize handler accepts. A trace shows each available
		// value and selects its own type.
		for ( int s = 0; s <= 6; s++ ) {
			double v = firstSigma( t, s );
			if ( v != -1.0 )
				sigmaButton( s, 1, s == mine, ZTmpStr( "%g", v ) );
			else
				sigmaButton( s, 0, 0, "" );
		}
	} else if ( type == REPO_ROW_COLLECTION && c ) {
		shown = 1;
		if ( title ) title->putS( "text", "Sigma Options per Experiment:" );
		if ( perTrace ) perTrace->putI( "hidden", 0 );
		if ( perTraceText ) perTraceText->putI( "hidden", 0 );
		// -2 means no trace seen yet. "same" stays 1 when all traces share a type or none exist;
		// e.g. types 3, 3, 5 give same 0, so "per trace" is selected and no type button is.
		int common = -2;
		int same = 1;
		for ( int i = 0; i < c->traceIds.count; i++ ) {
			KineticTrace* t = repoTraceById( c->traceIds.items[i] );
			if ( !t ) continue;
			int ty = traceNormalizeType( t );
			if ( common == -2 )
				common = ty;
			else if ( common != ty )
				same = 0;
		}
		if ( perTrace ) perTrace->putI( "selected", !same );
		for ( int s = 0; s <= 6; s++ ) {
			// A type is enabled only for a non-empty collection whose traces all exist and all
			// offer that type.
			int all = c->traceIds.count > 0;
			for ( int i = 0; i < c->traceIds.count; i++ ) {
				KineticTrace* t = repoTraceById( c->traceIds.items[i] );
				if ( !t || firstSigma( t, s ) == -1.0 ) all = 0;
			}
			sigmaButton( s, all, same && s == common, "" );
		}
	}
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", shown ? "ZUIShow" : "ZUIHide" );
	m->putS( "toZUIGroup", "repoSigmaDetails" );
	zMsgQueue( m );
	// Layout and redraw are queued after the show or hide so they see it.
	zMsgQueue( "type=ZUILayout; type=ZUIDirty toZUIGroup=repoSigmaDetails" );
}

// ============================================================================
// Handlers
// ============================================================================

static void rebuild( int scrollY ) {
	// Order matters: the old list and panels go first, experiments are created when there are
	// none, and the plot layout runs only once the new panels exist.
	viewDataRemove();
	if ( !kSystem.experiments.count ) viewExperimentsCreate();
	viewDataCreate( scrollY );
	plotsLayout();
}

static void handleVek_UpdateProjectDataList( ZHashTable* msg ) {
	rebuild( msg->getI( "listScroll", 0 ) );
}

static void handleVek_repoFilter( ZHashTable* msg ) {
	int type = msg->getI( "datatype", -1 );
	// Only kinds 0 to 2 index the filter names; others are ignored.
	if ( type < 0 || type > 2 ) return;
	int show = msg->getI( "show", 1 ) ? 1 : 0;
	// An unchanged choice returns before the rebuild.
	if ( projectOptions.getI( dataRepositoryFilterNames[type], 1 ) == show ) return;
	projectOptions.putI( dataRepositoryFilterNames[type], show );
	rebuild( 0 );
}

static DravonExperiment* selectedExperiment() {
	// An out-of-range experimentSelected gives null.
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) return nullptr;
	return (DravonExperiment*)kSystem.experiments.items[experimentSelected];
}

// The live row a message names under key, or null (with a trace line when
// the key was given but names no live row).
static ListItem* rowFromMessage( ZHashTable* msg, const char* key ) {
	// A missing or zero key gives null silently; an address that matches no live row gives null
	// with a warning.
	long long address = msg->getL( key, 0 );
	if ( !address ) return nullptr;
	ListItem* item = repoListItemFromAddress( address );
	if ( !item ) trace( "WARNING: %s names no row of the data repository list\n", key );
	return item;
}

// Handles a row click or a drag start: clears the selected experiment's preview ids, then
// highlights the row's collection and, for a preview, records the chosen trace or collection id on
// the experiment.
static void handle_dataItemClick( ZHashTable* msg ) {
	ListItem* item = rowFromMessage( msg, "listItem" );
	if ( !item ) return;
	ListItem* last = rowFromMessage( msg, "lastSelected" );
	int preview = msg->getI( "experimentPreview", 0 );
	DravonExperiment* e = selectedExperiment();
	if ( e ) {
		e->properties.putS( "choosingCollectionId", nullptr );
		e->properties.putS( "choosingTraceId", nullptr );
	}
	TraceCollection* c = collectionOfItem( item );
	if ( item->userValue == REPO_ROW_TRACE && c ) {
		int id = ( (KineticTrace*)item->userItem )->properties.getI( "id", -1 );
		c->properties.putI( "highlightTraceId", id );
		if ( preview && e ) e->properties.putI( "choosingTraceId", id );
		setSelectedCollection( c, 0 );
	} else if ( item->userValue == REPO_ROW_COLLECTION && c ) {
		c->properties.putS( "highlightTraceId", nullptr );
		setSelectedCollection( c, 0 );
		// Clicking the row that was already selected leaves its children as they are.
		if ( projectOptions.getI( "showRepoTraces", 0 ) && item != last ) {
			if ( ZUIList* list = repoList() )
				for ( ListItem* child : list->items )
					if ( child->parentId == item->itemId ) repoRowEnsureBuilt( child );
			zMsgQueue( "type=ZUIList_ShowChildren itemId=%d hideOthers=1 toZUI=dataList", item->itemId );
		}
		if ( preview && e ) e->properties.putI( "choosingCollectionId", c->properties.getI( "id", -1 ) );
	}
}

// Calls f for the selected trace, or for each existing trace of the selected collection. Other
// selections call nothing.
static void forEachConcernedTrace( void ( *f )( KineticTrace*, int ), int arg ) {
	int type = -1;
	ListItem* item = nullptr;
	TraceCollection* c = nullptr;
	getRepoSelection( &type, &item, &c );
	if ( type == REPO_ROW_TRACE && item ) {
		f( (KineticTrace*)item->userItem, arg );
	} else if ( type == REPO_ROW_COLLECTION && c ) {
		for ( int i = 0; i < c->traceIds.count; i++ )
			if ( KineticTrace* t = repoTraceById( c->traceIds.items[i] ) ) f( t, arg );
	}
}

static void setNormalizeType( KineticTrace* t, int ntype ) {
	// An unchanged type does nothing; an unset value reads as 0 here.
	if ( t->properties.getI( "sigmaNormalizeTypeForFit", 0 ) == ntype ) return;
	t->properties.putI( "sigmaNormalizeTypeForFit", ntype );
	kSystem.measuredRefsId( t->properties.getI( "id", -1 ), 1 );
	// A changed type queues a chi-square recomputation and marks the models dirty.
	zMsgQueue( "type=Vek_UpdateChi2Computation __countdown__=1" );
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}

static void handleVek_FitNormalizeTypeForTrace( ZHashTable* msg ) {
	int ntype = msg->getI( "ntype", -1 );
	// Accepts only types 0 to 6, then refreshes the buttons to show the new choice.
	if ( ntype < 0 || ntype > 6 ) return;
	forEachConcernedTrace( setNormalizeType, ntype );
	updateRepoSigmaDetailUI();
}

// A check box on one SVD collection switches the vector at the same index in its partner: a
// spectral basis pairs with "idU", spectral amplitudes with "idVt". A missing partner, a bad index
// or a missing trace ends it.
static void handleVek_SVDVectorToggle( ZHashTable* msg ) {
	TraceCollection* c = projectData.getTraceCollectionFromId( msg->getI( "parentId", -1 ) );
	if ( !c ) return;
	int partnerId = -1;
	if ( c->properties.getI( "spectralBasisSVD", 0 ) )
		partnerId = c->properties.getI( "idU", -1 );
	else if ( c->properties.getI( "spectralAmplitudesSVD", 0 ) )
		partnerId = c->properties.getI( "idVt", -1 );
	if ( partnerId < 0 ) return;
	TraceCollection* partner = projectData.getTraceCollectionFromId( partnerId );
	int index = msg->getI( "index", -1 );
	if ( !partner || index < 0 || index >= partner->traceIds.count ) return;
	KineticTrace* t = repoTraceById( partner->traceIds.items[index] );
	if ( !t ) return;
	// A vector shown or hidden is saved with the project (-1, a vector never
	// chosen, shows as 1 does).
	int* plot = plotInt( t->properties, -1 );
	int val = msg->getI( "val", 0 );
	// The project is marked changed only when on or off differs; -1 and 1 both count as on, so -1
	// to 1 marks nothing.
	if ( ( *plot != 0 ) != ( val != 0 ) ) projectMarkChanged();
	*plot = val;
	if ( ZUIList* list = repoList() ) list->dirty();
}

// "Vek_RepoDataDragInitHandler" (itemId): the row a drag began from, by its
// id in "dataList" (the row widgets carry no names).
static void handleVek_RepoDataDragInitHandler( ZHashTable* msg ) {
	ZUIList* list = repoList();
	ListItem* item =
	    list && msg->has( "itemId" ) ? list->getListItemFromId( msg->getI( "itemId", -1 ) ) : nullptr;
	if ( !item ) {
		trace( "WARNING: a drag began from no row of the data repository list\n" );
		return;
	}
	TraceCollection* c = collectionOfItem( item );
	// Collections over wavelength get no experiment preview.
	int preview = c && c->properties.getI( "vsWavelength", 0 ) ? 0 : 1;
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "dataItemClick" );
	m->putL( "listItem", (long long)(intptr_t)item );
	m->putI( "experimentPreview", preview );
	zMsgQueue( m );
}

// Ending a drag clears any preview set when it began.
static void handleVek_RepoDataDragEndHandler( ZHashTable* ) {
	zMsgQueue( "type=Vek_ClearDataPreview" );
}

static void handleVek_RepoDataDragAcceptHandler( ZHashTable* msg ) {
	ListItem* item = rowFromMessage( msg, "dragAcceptObject" );
	ZUI* target = ZUI::zuiFindByName( msg->getS( "zuiAccept", "" ) );
	// The data is assigned only when the drop target carries "observableIndex" and an experiment
	// is selected.
	if ( item && target && target->has( "observableIndex" ) && experimentSelected >= 0 ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_AssignData" );
		m->putI( "experimentIndex", experimentSelected );
		m->putI( "observableIndex", target->getI( "observableIndex", -1 ) );
		m->putL( "listitem", (long long)(intptr_t)item );
		zMsgQueue( m );
	}
	// The preview is cleared whether or not the drop was accepted.
	zMsgQueue( "type=Vek_ClearDataPreview" );
}

static void handleVek_ClearDataPreview( ZHashTable* ) {
	if ( DravonExperiment* e = selectedExperiment() ) {
		e->properties.putS( "choosingTraceId", nullptr );
		e->properties.putS( "choosingCollectionId", nullptr );
	}
}

// Takes the first data reference with an id of 0 or more across the experiment's mixing steps,
// then selects the first collection holding that trace, both in the list and as highlight.
static void handleVek_SelectRawDataUsedByActiveExperiment( ZHashTable* ) {
	DravonExperiment* e = selectedExperiment();
	if ( !e ) return;
	int traceId = -1;
	for ( int s = 0; s < e->mixstepCount && traceId < 0; s++ ) {
		KineticExperiment::Mixstep* step = &e->mixsteps[s];
		for ( int o = 0; o < step->dataRefs.count && traceId < 0; o++ )
			if ( step->dataRefs.items[o] && step->dataRefs.items[o]->dataId >= 0 )
				traceId = step->dataRefs.items[o]->dataId;
	}
	if ( traceId < 0 ) return;
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		for ( int k = 0; k < c->traceIds.count; k++ ) {
			if ( c->traceIds.items[k] != traceId ) continue;
			if ( ZUIList* list = repoList() )
				for ( ListItem* it : list->items )
					if ( it->userValue == REPO_ROW_COLLECTION && it->userItem == c )
						list->setSelectedListItem( it, 1 );
			setSelectedCollection( c, 0 );
			return;
		}
	}
}

// Static registrations tie each message type to its handler before any message is processed.
static ZMsgRegister registerUpdate( "Vek_UpdateProjectDataList", handleVek_UpdateProjectDataList );
static ZMsgRegister registerFilter( "Vek_repoFilter", handleVek_repoFilter );
static ZMsgRegister registerClick( "dataItemClick", handle_dataItemClick );
static ZMsgRegister registerNormalize( "Vek_FitNormalizeTypeForTrace", handleVek_FitNormalizeTypeForTrace );
static ZMsgRegister registerSvdToggle( "Vek_SVDVectorToggle", handleVek_SVDVectorToggle );
static ZMsgRegister registerDragInit( "Vek_RepoDataDragInitHandler", handleVek_RepoDataDragInitHandler );
static ZMsgRegister registerDragEnd( "Vek_RepoDataDragEndHandler", handleVek_RepoDataDragEndHandler );
static ZMsgRegister registerDragAccept( "Vek_RepoDataDragAcceptHandler",
                                        handleVek_RepoDataDragAcceptHandler );
static ZMsgRegister registerClearPreview( "Vek_ClearDataPreview", handleVek_ClearDataPreview );
static ZMsgRegister registerSelectUsed( "Vek_SelectRawDataUsedByActiveExperiment",
                                        handleVek_SelectRawDataUsedByActiveExperiment );
