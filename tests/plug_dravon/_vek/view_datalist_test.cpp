// The repository list and the assignment of its rows to experiments: a bare
// widget tree with the list "dataList", records made in code, and the
// handlers reached through their messages.
#include "view_datalist.h"

#include "controlpanelinput.h"
#include "kineticbase_trace.h"
#include "queuedmessages.h"
#include "ui_assign.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "ztmpstr.h"
#include "zui_list.h"
#include "zuifixture.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

extern void ( *assignQuestionHook )( const char* title, const char* text, const char* yesMsg );

namespace {

// One question passed to assignQuestionHook: its title, its text and the message a yes would send,
// kept so a test can check what was asked and what accepting would do.
struct Question {
	std::string title, text, yes;
};
// Emptied in SetUp and at the start of each table case, so its size is the number of questions
// asked since then.
std::vector<Question> questions;
// SetUp installs this as assignQuestionHook; each call appends one entry and shows nothing.
void recordQuestion( const char* title, const char* text, const char* yes ) {
	questions.push_back( { title, text, yes } );
}

// A collection of n one-row traces, values i + 1 at times 0..2; concentration
// texts from concs when given.
TraceCollection* addCollection( int n, const char* optime, const char* source,
                                std::vector<const char*> concs = {} ) {
	// The traces are gathered here and handed to projectData in one call, which makes them a
	// single collection.
	ZTLVec<KineticTrace*> v;
	for ( int i = 0; i < n; i++ ) {
		KineticTrace* t = new KineticTrace;
		t->init( 1, 4, 0, 0 );
		for ( int k = 0; k < 3; k++ ) {
			// Trace i holds i + 1, i + 2 and i + 3 at k = 0, 1 and 2, so trace 0 reads 1, 2, 3 and
			// trace 1 reads 2, 3, 4.
			double y = i + 1.0 + k;
			t->add( k, &y );
		}
		// Names run T0, T1 and so on.
		t->properties.putS( "name", ZTmpStr( "T%d", i ) );
		// Only the first concs.size() traces get a concentration text; any trace beyond that has
		// no such property.
		if ( i < (int)concs.size() ) t->properties.putS( "concentration", concs[(size_t)i] );
		v.add( t );
	}
	TraceCollection* c = projectData.addAsCollection( v );
	// A null optime or source leaves that property unset; KindsFiltersAndPanelVisibility shows
	// such a bare collection is still typed as data (0).
	if ( optime ) c->properties.putS( "optime", optime );
	if ( source ) c->properties.putS( "source", source );
	return c;
}

// Fixture with an 800 by 600 root holding a ZUIList named "dataList" for the handlers to find. The
// global project data, project options and kinetic system are cleared before and after each test,
// so no test sees another's collections or experiments.
class RepoList : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUIList* list = nullptr;
	// The text of every message pump took off the queue, in order, whether it was dispatched or
	// deleted.
	std::vector<std::string> seen;
	// Boxes that readQueuedBox found in dequeued messages; tests read their titles to tell which
	// error was raised.
	std::vector<QueuedBox> boxes;

	// No experiment is selected and no question is recorded until a test sets them.
	void SetUp() override {
		ZUITree::SetUp();
		root = makeRoot( 800, 600 );
		list = (ZUIList*)make<ZUI>( "dataList", root, "ZUIList" );
		projectData.clear();
		projectOptions.clear();
		clearSystem();
		experimentSelected = -1;
		questions.clear();
		assignQuestionHook = recordQuestion;
	}
	// The list's view is removed and the queue drained before the data it shows are cleared.
	void TearDown() override {
		viewDataRemove();
		drain();
		projectData.clear();
		projectOptions.clear();
		clearSystem();
		ZUITree::TearDown();
	}
	// kSystem is cleared only while simulationLock is held.
	static void clearSystem() {
		PMutexLock guard( &kSystem.simulationLock );
		kSystem.clear();
	}
	// A = B with one master of `members` series members over A (type 0)
	// when members > 1.
	static void buildSystem( int members, int seriesType = 0 ) {
		// The lock is held for the whole build, compile included.
		PMutexLock guard( &kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		kSystem.newExperiment()->observableInstructions.add( strdup( "A" ) );
		for ( int m = 1; m < members; m++ )
			kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( "A" ), 0, seriesType );
		kSystem.allocParameterInfo( nullptr );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "A" ), 1.0 + i );
		kSystem.compile();
	}
	// Dispatched at once rather than queued, so the handler has run by the next line.
	void dispatch( ZHashTable* m ) { zMsgDispatchNow( m ); }
	// The text is parsed as key=value pairs into a fresh table before dispatch.
	void dispatch( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Takes at most 200 messages, so a handler that keeps queueing cannot make it loop for ever.
	// Each message's text is recorded and any box in it kept; only list, selection, preview and
	// ZUISet messages are dispatched, and every other message is deleted unhandled.
	void pump() {
		for ( int guard = 0; guard < 200; guard++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) return;
			seen.push_back( zuiMsgText( m ) );
			QueuedBox box;
			if ( readQueuedBox( m, box ) ) boxes.push_back( box );
			std::string type = m->getS( "type", "" );
			if ( type == "ZUISet" || type == "dataItemClick" || type == "ZUIList_ShowChildren" ||
			     type == "Vek_ClearDataPreview" )
				zMsgDispatchNow( m );
			else
				delete m;
		}
	}
	// Counts messages whose text contains the fragment; a message counts once however often the
	// fragment appears in it.
	int countSeen( const char* fragment ) {
		int n = 0;
		for ( const std::string& s : seen )
			n += s.find( fragment ) != std::string::npos;
		return n;
	}
	// Linear search of the list's rows by the object each row stands for; null when no row shows
	// it, as after a filter hides it.
	ListItem* rowOf( void* user ) {
		for ( ListItem* i : list->items )
			if ( i->userItem == user ) return i;
		return nullptr;
	}
	// Sends the same Vek_AssignData a drop queues, with the row's address packed into a long, then
	// pumps what the handler queued in turn.
	void assign( ListItem* row, int exp, int obs ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_AssignData" );
		m->putL( "listitem", (long long)(intptr_t)row );
		m->putI( "experimentIndex", exp );
		m->putI( "observableIndex", obs );
		dispatch( m );
		pump();
	}
};

// ---------------------------------------------------------------- the list

TEST_F( RepoList, KindsFiltersAndPanelVisibility ) {
	// An optime starting "Repo Import:" with a file as source.
	TraceCollection* data = addCollection( 2, "Repo Import: now", "file.txt" );
	TraceCollection* bare = addCollection( 1, nullptr, nullptr ); // no source, no optime: data
	EXPECT_EQ( getDataTypeForTraceCollection( data ), 0 );
	EXPECT_EQ( getDataTypeForTraceCollection( bare ), 0 );
	// Two collections of 2 and 1 traces give 2 collection rows plus 3 trace rows, the 5 expected.
	viewDataCreate( 0 );
	pump();
	EXPECT_EQ( list->items.size(), 5u );
	// With only data collections the filter panel is set to 1; once spectra and fits exist, to 0.
	EXPECT_EQ( countSeen( "toZUI=repoFilterPanel type=ZUISet val=1" ), 1 );
	TraceCollection* spectra = addCollection( 1, "Spectra: now", "x" );
	TraceCollection* fit = addCollection( 1, "t", "Postulated spectra" );
	// An optime starting "Spectra:" gives type 1; a source of "Postulated spectra" gives type 2
	// whatever the optime.
	EXPECT_EQ( getDataTypeForTraceCollection( spectra ), 1 );
	EXPECT_EQ( getDataTypeForTraceCollection( fit ), 2 );
	seen.clear();
	dispatch( "type=Vek_UpdateProjectDataList" );
	pump();
	EXPECT_EQ( countSeen( "toZUI=repoFilterPanel type=ZUISet val=0" ), 1 );
	// Four collections with 5 traces between them: 4 + 5 = 9 rows.
	EXPECT_EQ( list->items.size(), 9u );
	// Hiding type 1 drops the spectra collection's row but leaves the data row and all four
	// collections in the project.
	dispatch( "type=Vek_repoFilter datatype=1 show=0" );
	EXPECT_EQ( rowOf( spectra ), nullptr );
	EXPECT_NE( rowOf( data ), nullptr );
	EXPECT_EQ( projectData.collections.count, 4 );       // the data stay
	// Type 9 is past the kinds handled, and the stored option still reads 0 afterwards.
	dispatch( "type=Vek_repoFilter datatype=9 show=0" ); // out of range: nothing
	EXPECT_EQ( projectOptions.getI( "repoShowSpectra3d", 1 ), 0 );
}

TEST_F( RepoList, SelectionSurvivesRebuildsAndClicksSelect ) {
	TraceCollection* a = addCollection( 2, "A", "a" );
	TraceCollection* b = addCollection( 2, "B", "b" );
	viewDataCreate( 0 );
	pump();
	// Nothing highlighted: the first collection is chosen.
	EXPECT_EQ( a->properties.getI( "highlight", 0 ), 1 );
	// b is marked selected in its properties; the rebuild must carry that into the list's selected
	// row.
	setSelectedCollection( b, 1 );
	dispatch( "type=Vek_UpdateProjectDataList" );
	pump();
	ListItem* sel = list->getSelectedListItem();
	ASSERT_NE( sel, nullptr );
	EXPECT_EQ( sel->userItem, b );
	// A click on a trace row of a: highlightTraceId and the selection.
	KineticTrace* t = projectData.getTraceFromId( a->traceIds.items[1] );
	ListItem* row = rowOf( t );
	ASSERT_NE( row, nullptr );
	// The row's address goes in as a long; the handler turns it back into a row.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "dataItemClick" );
	m->putL( "listItem", (long long)(intptr_t)row );
	dispatch( m );
	EXPECT_EQ( a->properties.getI( "highlightTraceId", -1 ), t->properties.getI( "id", -2 ) );
	EXPECT_EQ( a->properties.getI( "highlight", 0 ), 1 );
	EXPECT_EQ( b->properties.getI( "highlight", 1 ), 0 );
	// A forged address changes nothing.
	m = new ZHashTable( 8 );
	m->putS( "type", "dataItemClick" );
	// An address eight bytes past b's row, one no row of the list holds, so the highlights must
	// stay as they were.
	m->putL( "listItem", (long long)(intptr_t)rowOf( b ) + 8 );
	dispatch( m );
	EXPECT_EQ( a->properties.getI( "highlight", 0 ), 1 );
}

TEST_F( RepoList, ChecksPointAtThePlotIntsAndThreeDimensionalRowsDoNotDrag ) {
	TraceCollection* c = addCollection( 1, "A", "a" );
	TraceCollection* s3 = addCollection( 1, "Spectra: x", "f" );
	// A collection marked as three-dimensional spectra against wavelength: neither its row nor its
	// trace's row emits a drag object.
	s3->properties.putI( "vsWavelength", 1 );
	s3->properties.putI( "dimensions", 3 );
	viewDataCreate( 0 );
	ListItem* row = rowOf( c );
	ASSERT_TRUE( row && row->itemZui );
	// A collection row emits itself as the drag object, which the accept handler later turns back
	// into a row.
	EXPECT_EQ( row->itemZui->getp( "dragEmitObject" ), (void*)row );
	ZUI* check = nullptr;
	// Depth-first search below the row for the first check, found by class or by a selectedPtr
	// key.
	std::vector<ZUI*> todo{ row->itemZui };
	while ( !todo.empty() && !check ) {
		ZUI* z = todo.back();
		todo.pop_back();
		if ( z->isS( "class", "ZUICheck" ) || z->has( "selectedPtr" ) ) check = z;
		for ( ZUI* k = z->headChild; k; k = k->nextSibling )
			todo.push_back( k );
	}
	ASSERT_NE( check, nullptr );
	// The check writes straight into the collection's "plot" property, at the address touchI gives
	// for it.
	EXPECT_EQ( check->getp( "selectedPtr" ), (void*)c->properties.touchI( "plot" ) );
	ListItem* row3 = rowOf( s3 );
	ASSERT_TRUE( row3 && row3->itemZui );
	EXPECT_EQ( row3->itemZui->getp( "dragEmitObject" ), nullptr );
	EXPECT_EQ(
	    rowOf( projectData.getTraceFromId( s3->traceIds.items[0] ) )->itemZui->getp( "dragEmitObject" ),
	    nullptr );
}

TEST_F( RepoList, SvdPartnerTogglesIncludingOutOfRange ) {
	// U and Vt name each other by id, the link the toggle follows to reach the partner collection.
	TraceCollection* u = addCollection( 2, "SVD amplitudes: x", "U (amplitudes)" );
	TraceCollection* vt = addCollection( 2, "SVD spectra: x", "Vt (basis spectra)" );
	u->properties.putI( "spectralAmplitudesSVD", 1 );
	u->properties.putI( "idVt", vt->properties.getI( "id", -1 ) );
	vt->properties.putI( "spectralBasisSVD", 1 );
	vt->properties.putI( "idU", u->properties.getI( "id", -1 ) );
	KineticTrace* v1 = projectData.getTraceFromId( vt->traceIds.items[1] );
	KineticTrace* u0 = projectData.getTraceFromId( u->traceIds.items[0] );
	// A toggle sent for U at index 1 writes Vt's trace 1, and the next one, sent for Vt at index
	// 0, writes U's trace 0.
	dispatch(
	    ZTmpStr( "type=Vek_SVDVectorToggle parentId=%d index=1 val=0", u->properties.getI( "id", -1 ) ) );
	EXPECT_EQ( v1->properties.getI( "plot", 9 ), 0 );
	dispatch(
	    ZTmpStr( "type=Vek_SVDVectorToggle parentId=%d index=0 val=0", vt->properties.getI( "id", -1 ) ) );
	EXPECT_EQ( u0->properties.getI( "plot", 9 ), 0 );
	// Indexes 2 and -1 fall outside two-trace collections, and id 999 names no collection, so the
	// value 7 must land nowhere.
	for ( const char* bad : { "index=2", "index=-1" } )
		dispatch(
		    ZTmpStr( "type=Vek_SVDVectorToggle parentId=%d %s val=7", u->properties.getI( "id", -1 ), bad ) );
	dispatch( "type=Vek_SVDVectorToggle parentId=999 index=0 val=7" );
	EXPECT_EQ( v1->properties.getI( "plot", 9 ), 0 );
	// Vt's trace 0 was never toggled and still reads 1.
	EXPECT_EQ( projectData.getTraceFromId( vt->traceIds.items[0] )->properties.getI( "plot", 9 ), 1 );
}

TEST_F( RepoList, ButtonAndSigmaOptionTables ) {
	// Widgets st0 to st6 with their text fields, plus the title and per-trace widgets, named as
	// the sigma handlers look them up.
	for ( int i = 0; i <= 6; i++ ) {
		make<ZUI>( ZTmpStr( "st%d", i ), root );
		make<ZUI>( ZTmpStr( "st%dText", i ), root );
	}
	make<ZUI>( "repoSigmaTitle", root );
	make<ZUI>( "stPerTrace", root );
	// Empty repository: operations disabled.
	viewDataCreate( 0 );
	pump();
	EXPECT_GE( countSeen( "key=disabled toZUIGroup=repoOp type=ZUISet val=1" ), 1 );
	EXPECT_EQ( countSeen( "key=disabled toZUIGroup=repoOp type=ZUISet val=0" ), 0 );
	TraceCollection* c = addCollection( 2, "A", "a" );
	KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[0] );
	// Only trace 0 gets an external sigma; trace 1 has none.
	t->properties.putD( "sigmaAvgExternal", 0.25 );
	seen.clear();
	dispatch( "type=Vek_UpdateProjectDataList" );
	pump();
	EXPECT_GE( countSeen( "key=disabled toZUIGroup=repoOp type=ZUISet val=0" ), 1 );
	EXPECT_GE( countSeen( "key=disabled toZUI=repoSVDSelfModel type=ZUISet val=1" ), 1 );
	// Collection row: types every trace has (none 0, maximum 6).
	EXPECT_STREQ( ZUI::zuiFindByName( "repoSigmaTitle" )->getS( "text", "" ),
	              "Sigma Options per Experiment:" );
	struct Case {
		int type, enabled;
	} collectionCases[] = { { 0, 1 }, { 1, 0 }, { 3, 0 }, { 6, 1 } };
	// Types 0 and 6 are enabled for the collection; 3 is not, because trace 1 lacks the external
	// sigma trace 0 has.
	for ( const Case& k : collectionCases )
		EXPECT_EQ( !ZUI::zuiFindByName( ZTmpStr( "st%d", k.type ) )->getI( "disabled", 0 ), k.enabled )
		    << k.type;
	// Trace row: its own types, with the sigma of its first point.
	list->setSelectedListItem( rowOf( t ), 0 );
	updateRepoSigmaDetailUI();
	EXPECT_STREQ( ZUI::zuiFindByName( "repoSigmaTitle" )->getS( "text", "" ), "Sigma Options per Trace:" );
	EXPECT_EQ( ZUI::zuiFindByName( "st3" )->getI( "disabled", 1 ), 0 );
	EXPECT_EQ( ZUI::zuiFindByName( "st3" )->getI( "selected", 0 ), 1 ); // its best type
	EXPECT_STREQ( ZUI::zuiFindByName( "st3Text" )->getS( "text", "" ), "0.25" );
	EXPECT_EQ( ZUI::zuiFindByName( "st1" )->getI( "disabled", 0 ), 1 );
	// Setting a type on the selected trace.
	seen.clear();
	// The type is written on the selected trace and the model marked dirty exactly once.
	dispatch( "type=Vek_FitNormalizeTypeForTrace ntype=6" );
	pump();
	EXPECT_EQ( t->properties.getI( "sigmaNormalizeTypeForFit", 0 ), 6 );
	EXPECT_EQ( countSeen( "type=Vek_ModelDirty" ), 1 );
	// 42 is out of range: the stored type stays 6.
	dispatch( "type=Vek_FitNormalizeTypeForTrace ntype=42" );
	EXPECT_EQ( t->properties.getI( "sigmaNormalizeTypeForFit", 0 ), 6 );
}

// ---------------------------------------------------------------- drag and drop

TEST_F( RepoList, DragPreviewDropAndAForgedAddress ) {
	buildSystem( 1 );
	// The drag handlers act on the selected experiment, so one must be chosen first.
	experimentSelected = 0;
	TraceCollection* c = addCollection( 1, "A", "a" );
	viewDataCreate( 0 );
	KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[0] );
	ListItem* row = rowOf( t );
	ASSERT_NE( row, nullptr );
	// Starting a drag stores the dragged trace's id on the experiment as choosingTraceId.
	dispatch( ZTmpStr( "type=Vek_RepoDataDragInitHandler itemId=%d", row->itemId ) );
	pump();
	KineticExperiment* e = kSystem.experiments.items[0];
	EXPECT_EQ( e->properties.getI( "choosingTraceId", -1 ), t->properties.getI( "id", -2 ) );
	// A drop on a widget with an observable index.
	ZUI* target = make<ZUI>( "obsDrop0", root );
	// The accept handler reads the observable index from the widget named in zuiAccept.
	target->putI( "observableIndex", 0 );
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_RepoDataDragAcceptHandler" );
	m->putS( "zuiAccept", "obsDrop0" );
	m->putL( "dragAcceptObject", (long long)(intptr_t)row );
	dispatch( m );
	// Assignments are held back while every other queued message runs, so the test can check that
	// choosingTraceId is already gone before an assignment happens.
	std::vector<ZHashTable*> assigns;
	while ( ZHashTable* q = zMsgDequeue() ) {
		if ( q->isS( "type", "Vek_AssignData" ) )
			assigns.push_back( q );
		else
			zMsgDispatchNow( q );
	}
	ASSERT_EQ( assigns.size(), 1u );
	EXPECT_EQ( e->properties.has( "choosingTraceId" ), 0 );
	zMsgDispatchNow( assigns[0] );
	pump();
	// After the assignment, mixing step 0's first data reference points at the dragged trace by
	// its id.
	ASSERT_GE( e->mixsteps[0].dataRefs.count, 1 );
	ASSERT_NE( e->mixsteps[0].dataRefs.items[0], nullptr );
	EXPECT_EQ( e->mixsteps[0].dataRefs.items[0]->dataId, t->properties.getI( "id", -2 ) );
	EXPECT_EQ( countSeen( "type=Vek_ModelDirty" ), 1 );
	// A forged address: no assignment.
	seen.clear();
	m = new ZHashTable( 8 );
	m->putS( "type", "Vek_RepoDataDragAcceptHandler" );
	m->putS( "zuiAccept", "obsDrop0" );
	// 12345 is no row of the list: nothing may be queued.
	m->putL( "dragAcceptObject", 12345 );
	dispatch( m );
	pump();
	EXPECT_EQ( countSeen( "type=Vek_AssignData" ), 0 );
	// The same forged address sent straight to the assignment handler must leave the model
	// untouched.
	assign( (ListItem*)(intptr_t)12345, 0, 0 );
	EXPECT_EQ( countSeen( "type=Vek_ModelDirty" ), 0 );
}

// ---------------------------------------------------------------- assignment

TEST_F( RepoList, SeriesGrowsAndShrinksToTheCollection ) {
	struct Case {
		int members, traces;
	} cases[] = { { 2, 3 }, { 5, 3 }, { 3, 3 } };
	for ( const Case& k : cases ) {
		// Cleared per case so the list holds only this case's collection.
		projectData.clear();
		buildSystem( k.members );
		TraceCollection* c = addCollection( k.traces, "A", "a" );
		viewDataCreate( 0 );
		assign( rowOf( c ), 0, 0 );
		ASSERT_EQ( kSystem.experiments.count, k.traces ) << k.members;
		for ( int i = 0; i < k.traces; i++ ) {
			KineticExperiment* e = kSystem.experiments.items[i];
			ASSERT_NE( e->mixsteps[0].dataRefs.items[0], nullptr );
			// Member i is bound to the collection's trace i, in order.
			EXPECT_EQ( e->mixsteps[0].dataRefs.items[0]->dataId, c->traceIds.items[i] );
		}
		// The view is removed between cases because the next case builds a new one.
		viewDataRemove();
	}
}

TEST_F( RepoList, NonSeriesErrorAndSvdAmplitudesRefusedOnASeries ) {
	buildSystem( 1 );
	// seriesType -1 makes the lone experiment a non-series one, so a three-trace collection cannot
	// be spread over it.
	kSystem.experiments.items[0]->properties.putI( "seriesType", -1 );
	TraceCollection* c = addCollection( 3, "A", "a" );
	TraceCollection* u = addCollection( 2, "SVD amplitudes: x", "U (amplitudes)" );
	u->properties.putI( "spectralAmplitudesSVD", 1 );
	viewDataCreate( 0 );
	assign( rowOf( c ), 0, 0 );
	ASSERT_EQ( boxes.size(), 1u );
	EXPECT_EQ( boxes[0].title, "Data Assignment Error" );
	EXPECT_EQ( kSystem.experiments.count, 1 );
	// A two-member series with an SVD amplitudes collection gets a different error title from the
	// non-series case.
	buildSystem( 2 );
	boxes.clear();
	assign( rowOf( u ), 0, 0 );
	ASSERT_EQ( boxes.size(), 1u );
	EXPECT_EQ( boxes[0].title, "Data Assign Error" );
	// Past the counts: refused without a box.
	boxes.clear();
	seen.clear();
	// Observable 99 and experiment 7 are both past the counts: refused without a box and without
	// marking the model dirty.
	assign( rowOf( c ), 0, 99 );
	assign( rowOf( c ), 7, 0 );
	EXPECT_TRUE( boxes.empty() );
	EXPECT_EQ( countSeen( "type=Vek_ModelDirty" ), 0 );
}

TEST_F( RepoList, MismatchQuestionAtItsThreshold ) {
	// Experiment values are 1.0 and 2.0 (A's initial concentrations).
	struct Case {
		const char* c0;
		const char* c1;
		int asked;
	} cases[] = {
	    { "1", "2", 0 },
	    { "1.000009", "2", 0 }, // inside 1e-5
	    { "1.00001", "2", 1 },  // at the threshold
	    { "1.5", "abc", 0 },    // not every value numeric: no question
	};
	for ( const Case& k : cases ) {
		projectData.clear();
		buildSystem( 2 );
		questions.clear();
		// Trace i gets concentration text ci, compared against the A value of member i.
		TraceCollection* c = addCollection( 2, "A", "a", { k.c0, k.c1 } );
		viewDataCreate( 0 );
		assign( rowOf( c ), 0, 0 );
		EXPECT_EQ( (int)questions.size(), k.asked ) << k.c0;
		if ( k.asked ) {
			EXPECT_EQ( questions[0].title, "Assign reagent concentrations?" );
			// A yes would send Vek_AssignConcFromData, the handler
			// ConcentrationsFromTheDataAndTheChangeAfterTheQuestion drives directly.
			EXPECT_NE( questions[0].yes.find( "type=Vek_AssignConcFromData" ), std::string::npos );
		}
		viewDataRemove();
	}
}

// A series at {1, 2, 4} C: titles in the other order are asked about at
// every unit C, molar included; titles the import wrote with "%g" from the
// members' own values (1/3 C among them) are not.
TEST_F( RepoList, MismatchQuestionIsTheSameAtEveryUnit ) {
	struct Case {
		double unit;
		std::vector<double> members, titles;
		int asked;
	} cases[] = {
	    { 1e-6, { 1, 2, 4 }, { 4, 2, 1 }, 1 },
	    { 1e-9, { 1, 2, 4 }, { 4, 2, 1 }, 1 },
	    { 1, { 1, 2, 4 }, { 4, 2, 1 }, 1 },
	    { 1e-6, { 1, 2, 4 }, { 1, 2, 4 }, 0 },
	    { 1e-9, { 1, 2, 4 }, { 1, 2, 4 }, 0 },
	    { 1, { 1, 2, 4 }, { 1, 2, 4 }, 0 },
	    { 1e-6, { 1, 2, 1.0 / 3 }, { 1, 2, 1.0 / 3 }, 0 },
	    { 1e-9, { 1, 2, 1.0 / 3 }, { 1, 2, 1.0 / 3 }, 0 },
	    { 1, { 1, 2, 1.0 / 3 }, { 1, 2, 1.0 / 3 }, 0 },
	    { 1e-6, { 1, 2, 4 }, { 1, 2, 4.0001 }, 1 }, // apart by 2.5e-5 of the value
	    { 1e-9, { 1, 2, 4 }, { 1, 2, 4.0001 }, 1 },
	    { 1, { 1, 2, 4 }, { 1, 2, 4.0001 }, 1 },
	    { 1e-6, { 0, 2, 4 }, { 0, 2, 4 }, 0 },     // 0 is 0 at every unit
	    { 1e-9, { 0, 2, 4 }, { 1e-30, 2, 4 }, 1 }, // 0 and a value differ
	};
	for ( const Case& k : cases ) {
		SCOPED_TRACE( testing::Message() << "unit " << k.unit << " title " << k.titles[2] );
		projectData.clear();
		buildSystem( 3 );
		for ( int i = 0; i < 3; i++ )
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "A" ), k.members[(size_t)i] * k.unit );
		std::vector<std::string> texts;
		for ( double t : k.titles )
			texts.push_back( ZTmpStr( "%g", t * k.unit ).s );
		questions.clear();
		TraceCollection* c =
		    addCollection( 3, "A", "a", { texts[0].c_str(), texts[1].c_str(), texts[2].c_str() } );
		viewDataCreate( 0 );
		assign( rowOf( c ), 0, 0 );
		EXPECT_EQ( (int)questions.size(), k.asked );
		if ( k.asked ) {
			EXPECT_EQ( questions[0].title, "Assign reagent concentrations?" );
		}
		// The data are bound member by member in the collection's order.
		for ( int i = 0; i < 3; i++ )
			EXPECT_EQ( kSystem.experiments.items[i]->mixsteps[0].dataRefs.items[0]->dataId,
			           c->traceIds.items[i] );
		viewDataRemove();
	}
}

TEST_F( RepoList, ConcentrationsFromTheDataAndTheChangeAfterTheQuestion ) {
	buildSystem( 2 );
	TraceCollection* c = addCollection( 2, "A", "a", { "3", "4.5" } );
	// The handler is reached with the experiment's id and the collection's id, not their indexes.
	int expId = kSystem.experiments.items[0]->id, dataId = c->properties.getI( "id", -1 );
	dispatch( ZTmpStr( "type=Vek_AssignConcFromData expId=%d dataId=%d", expId, dataId ) );
	// One edit for the whole series: seriesCount 2, and each trace's text passed on as written,
	// "3" and "4.5".
	std::vector<ZHashTable*> edits = queuedOf( "Vek_InitialConcSeriesEdit" );
	ASSERT_EQ( edits.size(), 1u );
	EXPECT_EQ( edits[0]->getI( "seriesCount", 0 ), 2 );
	EXPECT_STREQ( edits[0]->getS( "val0", "" ), "3" );
	EXPECT_STREQ( edits[0]->getS( "val1", "" ), "4.5" );
	delete edits[0];
	// The data changed since: a value that is no longer numeric, or one trace
	// fewer than members, fails.
	projectData.getTraceFromId( c->traceIds.items[1] )
	    ->properties.putS( "concentration", "1 2;type=QuitApp" );
	boxes.clear();
	dispatch( ZTmpStr( "type=Vek_AssignConcFromData expId=%d dataId=%d", expId, dataId ) );
	pump();
	ASSERT_EQ( boxes.size(), 1u );
	EXPECT_EQ( boxes[0].title, "Operation Failed" );
	EXPECT_EQ( countSeen( "Vek_InitialConcSeriesEdit" ), 0 );
	boxes.clear();
	// 9999 names no collection: still one box.
	dispatch( ZTmpStr( "type=Vek_AssignConcFromData expId=%d dataId=%d", expId, 9999 ) );
	pump();
	EXPECT_EQ( boxes.size(), 1u );
}

TEST_F( RepoList, WavelengthTraceBecomesTheObservableSpectrum ) {
	buildSystem( 1 );
	TraceCollection* c = addCollection( 1, "A", "a" );
	KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[0] );
	// A trace against wavelength is taken as the observable's spectrum rather than as measured
	// data.
	t->properties.putI( "vsWavelength", 1 );
	viewDataCreate( 0 );
	assign( rowOf( t ), 0, 0 );
	// The spectrum is bound by trace id under observableSpectraId0, and the experiment is flagged
	// as having observable spectra.
	EXPECT_EQ( kSystem.experiments.items[0]->properties.getI( "observableSpectraId0", -1 ),
	           t->properties.getI( "id", -2 ) );
	EXPECT_EQ( kSystem.experiments.items[0]->properties.getI( "hasObservableSpectra", 0 ), 1 );
}

TEST_F( RepoList, StoredResultsRefillAnExistingCollection ) {
	ZTLVec<KineticTrace*> v;
	for ( int i = 0; i < 2; i++ ) {
		KineticTrace* t = new KineticTrace;
		t->init( 1, 2, 0, 0 );
		double y = i;
		t->add( 0, &y );
		v.add( t );
	}
	// The returned collection id is also stored in project options as postulatedSpectraId.
	int id = updateComponentSpectraInRepo( v, "now", "Postulated Spectra", 1, -1 );
	EXPECT_EQ( projectOptions.getI( "postulatedSpectraId", -1 ), id );
	ZTLVec<KineticTrace*> w;
	KineticTrace* t = new KineticTrace;
	t->init( 1, 2, 0, 0 );
	double y = 7;
	t->add( 0, &y );
	w.add( t );
	// The second list holds one trace and a null entry.
	w.add( nullptr );
	// Same title: the stored collection is refilled in place, so the id and the collection count
	// stay, the optime becomes "later" and its first trace now reads 7.
	int again = updateComponentSpectraInRepo( w, "later", "Postulated Spectra", 1, -1 );
	EXPECT_EQ( again, id );
	EXPECT_EQ( projectData.collections.count, 1 );
	TraceCollection* c = projectData.getTraceCollectionFromId( id );
	EXPECT_STREQ( c->properties.getS( "optime", "" ), "later" );
	EXPECT_EQ( c->properties.getI( "vsWavelength", 0 ), 1 );
	EXPECT_EQ( projectData.getTraceFromId( c->traceIds.items[0] )->data[0], 7.0 );
}

// The first check box below z, or null.
ZUI* checkBelow( ZUI* z ) {
	if ( !z ) return nullptr;
	if ( z->has( "selectedPtr" ) ) return z;
	for ( ZUI* k = z->headChild; k; k = k->nextSibling )
		if ( ZUI* f = checkBelow( k ) ) return f;
	return nullptr;
}

TEST_F( RepoList, CollapsedTraceRowsAreFilledWhenShownAndRescaleTheirPlot ) {
	// Trace rows are shown, and a is marked as the selected collection before the list is built.
	projectOptions.putI( "showRepoTraces", 1 );
	TraceCollection* a = addCollection( 2, "A", "a" );
	TraceCollection* b = addCollection( 2, "B", "b" );
	a->properties.putI( "highlight", 1 );
	viewDataCreate( 0 );
	pump();
	ListItem* aRow = rowOf( projectData.getTraceFromId( a->traceIds.items[0] ) );
	ListItem* bRow = rowOf( projectData.getTraceFromId( b->traceIds.items[1] ) );
	ASSERT_TRUE( aRow && bRow && aRow->itemZui && bRow->itemZui );
	// The selected collection's rows are shown whole; the others wait.
	ZUI* aCheck = checkBelow( aRow->itemZui );
	ASSERT_NE( aCheck, nullptr );
	// Both select and unselect send the same autoscale for a's collection id with plotChoice=1, so
	// ticking or clearing a trace rescales the plot either way.
	EXPECT_STREQ( aCheck->getS( "sendMsgOnSelect", "" ),
	              ZTmpStr( "type=Vek_RepoAutoscale tcId=%d plotChoice=1", a->properties.getI( "id", -1 ) ) );
	EXPECT_STREQ( aCheck->getS( "sendMsgOnUnselect", "" ), aCheck->getS( "sendMsgOnSelect", "" ) );
	// b's trace rows exist, hidden and without a check yet, but still emit themselves as drag
	// objects.
	EXPECT_EQ( checkBelow( bRow->itemZui ), nullptr );
	EXPECT_EQ( bRow->itemZui->hidden, 1 );
	EXPECT_EQ( bRow->itemZui->getp( "dragEmitObject" ), (void*)bRow );
	// A click on b's row fills its traces' rows before they are shown.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "dataItemClick" );
	m->putL( "listItem", (long long)(intptr_t)rowOf( b ) );
	// The click fills b's rows during dispatch, before any queued message has run.
	dispatch( m );
	ZUI* bCheck = checkBelow( bRow->itemZui );
	ASSERT_NE( bCheck, nullptr );
	EXPECT_EQ( bCheck->getp( "selectedPtr" ),
	           (void*)projectData.getTraceFromId( b->traceIds.items[1] )->properties.touchI( "plot" ) );
	// The rows' visibility changes only once pump runs the queued list and ZUISet messages.
	pump();
	EXPECT_EQ( bRow->itemZui->hidden, 0 );
	EXPECT_EQ( aRow->itemZui->hidden, 1 );
}

TEST_F( RepoList, ExperimentOrderedList ) {
	buildSystem( 2 );
	TraceCollection* c = addCollection( 2, "A", "a" );
	double start = 0;
	( (DravonExperiment*)kSystem.experiments.items[0] )
	    ->mixstepDataRefsSet( projectData.getTraceFromId( c->traceIds.items[1] ), 0, 0, &start );
	viewDataCreateFromExperiments();
	// One row per mixing step of each experiment, the referenced trace below the first.
	ASSERT_EQ( list->items.size(), 3u );
	EXPECT_EQ( list->items[0]->userValue, REPO_ROW_MIXSTEP );
	EXPECT_EQ( list->items[1]->userValue, REPO_ROW_TRACE );
	EXPECT_EQ( list->items[1]->parentId, list->items[0]->itemId );
	EXPECT_EQ( list->items[1]->userItem, (void*)projectData.getTraceFromId( c->traceIds.items[1] ) );
	EXPECT_EQ( list->items[2]->userValue, REPO_ROW_MIXSTEP );
	// Mixing-step rows carry a RepoMixstepEntry as their object, with the experiment id, a label
	// and whether data are bound.
	RepoMixstepEntry* first = (RepoMixstepEntry*)list->items[0]->userItem;
	RepoMixstepEntry* second = (RepoMixstepEntry*)list->items[2]->userItem;
	EXPECT_EQ( first->withData, 1 );
	EXPECT_EQ( second->withData, 0 );
	EXPECT_EQ( first->experimentId, kSystem.experiments.items[0]->id );
	EXPECT_NE( first->label.find( "mixing step 1" ), std::string::npos );
	int type = -2;
	list->setSelectedListItem( list->items[0], 0 );
	TraceCollection* sel = nullptr;
	// A selected mixing-step row reports its row type and no collection.
	getRepoSelection( &type, nullptr, &sel );
	EXPECT_EQ( type, REPO_ROW_MIXSTEP );
	EXPECT_EQ( sel, nullptr );
}

} // namespace

// ---------------------------------------------------------------- end to end

// A file imported through the dialog, listed, its trace dropped on the
// experiment's observable: the experiment's measured data are the file's.
TEST_F( RepoList, ImportedTraceDroppedOnAnObservableBecomesItsData ) {
	// The import dialog's widgets are loaded from the core folder, as the import handlers need
	// them.
	ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/dlg_import.zui" ) );
	FILE* f = fopen( "decay.txt", "w" );
	ASSERT_NE( f, nullptr );
	// A title line and a header, then 21 rows: t = 0.05 i for i = 0 to 20, so t runs 0 to 1, and
	// exp(-2t) with 12 significant digits, hence the 1e-11 tolerance below.
	fprintf( f, "Decay of A, k = 2\ntime A\n" );
	for ( int i = 0; i <= 20; i++ )
		fprintf( f, "%g %.12g\n", 0.05 * i, exp( -2.0 * 0.05 * i ) );
	fclose( f );
	buildSystem( 1 );
	experimentSelected = 0;
	ZHashTable* b = new ZHashTable( 8 );
	b->putS( "type", "Vek_BeginImportData2" );
	b->putS( "filespec", "decay.txt" );
	dispatch( b );
	// The begin step's queued messages run before the finish is sent.
	drain();
	dispatch( "type=Vek_FinishImportData2 showDataPlot=1" );
	// Finishing the import queues exactly one list update; dispatching it builds the rows the drop
	// needs.
	std::vector<ZHashTable*> updates = queuedOf( "Vek_UpdateProjectDataList" );
	ASSERT_EQ( updates.size(), 1u );
	zMsgDispatchNow( updates[0] );
	pump();
	ASSERT_EQ( projectData.collections.count, 1 );
	KineticTrace* t = projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
	ListItem* row = rowOf( t );
	ASSERT_NE( row, nullptr );
	ZUI* target = make<ZUI>( "obsDrop0", root );
	target->putI( "observableIndex", 0 );
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_RepoDataDragAcceptHandler" );
	m->putS( "zuiAccept", "obsDrop0" );
	m->putL( "dragAcceptObject", (long long)(intptr_t)row );
	dispatch( m );
	std::vector<ZHashTable*> assigns = queuedOf( "Vek_AssignData" );
	ASSERT_EQ( assigns.size(), 1u );
	zMsgDispatchNow( assigns[0] );
	pump();
	DravonExperiment* e = (DravonExperiment*)kSystem.experiments.items[0];
	// The measured traces are built from the mixing step's data references, so they hold the
	// file's values only if the drop bound the imported trace.
	ASSERT_EQ( 1, e->measuredCreateFromMixstepDataRefs( &projectData, 1 ) );
	ASSERT_GE( e->measured.count, 1 );
	KineticTrace* measured = e->measured.items[0];
	ASSERT_NE( measured, nullptr );
	ASSERT_EQ( measured->cols, 21 );
	for ( int i = 0; i <= 20; i++ ) {
		EXPECT_NEAR( measured->time[i], 0.05 * i, 1e-12 );
		EXPECT_NEAR( measured->data[i], exp( -2.0 * 0.05 * i ), 1e-11 );
	}
	// The file is written in the working folder and removed here.
	remove( "decay.txt" );
}

// ---------------------------------------------------------------- the drop by the mouse

// In the real panel, the pointer presses on the repository's row, travels
// with the left button held and lets go: over the section's title nothing is
// assigned; over the observable's row the trace is assigned to it.
TEST_F( ControlPanelInput, ARepositoryRowDroppedOnAnObservableRowIsAssigned ) {
	world();
	ZUI* check = find( "Vek_ExperimentObservablesCheck00" );
	ASSERT_TRUE( check && check->parent && check->parent->parent );
	// The observable's row is the check's grandparent, carrying observable index 0 and accepting
	// "repoData" drags.
	ZUI* obsRow = check->parent->parent;
	EXPECT_EQ( 0, obsRow->getI( "observableIndex", -1 ) );
	EXPECT_STREQ( "repoData", obsRow->getS( "dragAcceptObjectType", "" ) )
	    << "the row's style makes it a target";
	ZUI* list = find( "dataList" );
	ZUI* source = widgetWithText( list, "Imported A decay" );
	ASSERT_TRUE( source );
	ZUI* title = find( "toggleDataRepository" );
	ASSERT_TRUE( title );

	// The sections scroll until the repository's row is in the window.
	ZUI* scrollable = find( "vekZUIScrollable" );
	int sx = 0, sy = 0, ox = 0, oy = 0, tx = 0, ty = 0;
	ASSERT_TRUE( centreOf( find( "vekTitle" ), sx, sy ) );
	float wx = 0, wy = 0;
	scrollable->getWindowXY( wx, wy );
	// The pointer sits at the title's x, halfway down the scrollable area, so the wheel reaches
	// the sections.
	moveTo( sx, (int)( wy + scrollable->h / 2 ) );
	// Up to 40 notches, stopping once centreOf reports the repository's row.
	for ( int i = 0; i < 40 && !centreOf( source, sx, sy ); i++ )
		wheel( 1 );
	ASSERT_TRUE( centreOf( source, sx, sy ) );
	ASSERT_TRUE( centreOf( obsRow, ox, oy ) ) << "the observable's row is in the window too";
	ASSERT_TRUE( centreOf( title, tx, ty ) );
	DravonExperiment* e = (DravonExperiment*)kSystem.experiments.items[0];

	struct Drop {
		const char* over;
		int x, y;
		int assigned;
	} drops[] = { { "the section's title", tx, ty, 0 }, { "the observable's row", ox, oy, 1 } };
	for ( const Drop& d : drops ) {
		SCOPED_TRACE( d.over );
		moveTo( sx, sy );
		// Button 0 is pressed on the row and held through the drag, so a drag source exists before
		// release.
		button( 0, 1 );
		dragTo( d.x, d.y );
		EXPECT_NE( nullptr, ZUI::dragZuiSource ) << "a drag runs";
		button( 0, 0 );
		// Four steps after release let the drop's queued messages run before the data are checked.
		for ( int i = 0; i < 4; i++ )
			step();
		EXPECT_EQ( d.assigned, e->mixstepDataRefsNonEmpty( 0 ) );
	}
	// Looked up again, because the old pointer is to the row as it was before the rebuild.
	check = find( "Vek_ExperimentObservablesCheck00" );
	ASSERT_TRUE( check );
	EXPECT_STREQ( "S1_c", check->getS( "text", "" ) ) << "the rebuilt row shows its data";
}
