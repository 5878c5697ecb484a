// The repository section's commands: deletion as a table (trace or
// collection, referenced or not, SVD amplitudes or not, OK or Cancel), the
// sigma of a series fit against the count-weighted mean worked by hand,
// self-modelling of a rank-2 spectra matrix on the worker pool (the
// postulated concentrations times the postulated spectra give the data
// back), detaching the list and back, the re-edit hand-off with hostile
// texts as values, and the export with a stub interpreter that records its
// arguments.
#include "ui_repository.h"

#include "figurecheck.h"
#include "filedialog_native.h"
#include "kineticbase_trace.h"
#include "latch.h"
#include "queuedmessages.h"
#include "ui_plotgrid.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_plotbridge.h"
#include "vek_selfmodel.h"
#include "vek_import3d.h"
#include "vek_spectra.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "view_datalist.h"
#include "wholeexport.h"
#include "zhostglobals.h"
#include "ztmpstr.h"
#include "zui_list.h"
#include "zuifixture.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Builds a trace of n points with x = i and y = base + i, so trace1(4, 2) holds the values 2, 3,
// 4, 5 at x 0 to 3.
KineticTrace* trace1( int n, double base ) {
	KineticTrace* k = new KineticTrace;
	k->init( 1, n + 1, 0, 0 );
	for ( int i = 0; i < n; i++ ) {
		double y = base + i;
		k->add( i, &y );
	}
	return k;
}

// Trace i of the new collection runs from i to i + 3. With n = 2 the values therefore span 0 to 4,
// which the autoscale test relies on. The optime label and the source file name are set so each
// collection is told apart.
TraceCollection* addCollection( int n, const char* optime ) {
	ZTLVec<KineticTrace*> v;
	for ( int i = 0; i < n; i++ )
		v.add( trace1( 4, i ) );
	TraceCollection* c = projectData.addAsCollection( v );
	c->properties.putS( "optime", optime );
	c->properties.putS( "source", "file.txt" );
	return c;
}

// Yields -1 when the collection carries no id.
int idOf( TraceCollection* c ) {
	return c->properties.getI( "id", -1 );
}

// The index is not checked against traceIds.count; callers pass only rows they created.
KineticTrace* traceAt( TraceCollection* c, int i ) {
	return projectData.getTraceFromId( c->traceIds.items[i] );
}

// Queued on the pool behind the self-modelling command, so the test's wait on the latch ends only
// once the pool has come to this task.
void countDownTask( void* arg ) {
	static_cast<Latch*>( arg )->countDown();
}
// The latch lives on the test's stack, so the pool's delete callback must leave it alone.
void noDelete( void* ) {}

// Fixture with a root panel and the list named "dataList" that the repository view fills; every
// test starts and ends with the project data, options and both kinetic systems cleared.
class Repo : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUIList* list = nullptr;

	// projectData, projectOptions, kSystem, repoSystem and experimentSelected are globals shared
	// by all tests, so each is reset here before the view is built.
	void SetUp() override {
		ZUITree::SetUp();
		root = makeRoot( 800, 600 );
		list = (ZUIList*)make<ZUI>( "dataList", root, "ZUIList" );
		projectData.clear();
		projectOptions.clear();
		clearSystem( kSystem );
		clearSystem( repoSystem );
		experimentSelected = -1;
	}
	// The view is removed and the queue drained before the data are cleared, so no row or queued
	// message still points at freed traces.
	void TearDown() override {
		viewDataRemove();
		drain();
		projectData.clear();
		projectOptions.clear();
		clearSystem( kSystem );
		clearSystem( repoSystem );
		// The sigma test sets repoFit.sigma for its single-experiment case; it is zeroed so later
		// tests do not inherit it.
		repoFit.sigma = 0;
		ZUITree::TearDown();
	}
	// Clearing happens under the system's simulation lock, the same lock buildSystem holds while
	// it rebuilds.
	static void clearSystem( DravonSystem& s ) {
		PMutexLock guard( &s.simulationLock );
		s.clear();
	}
	// A = B with `experiments` masters, each with `members` series members.
	static void buildSystem( DravonSystem& s, int experiments, int members ) {
		// The lock is held for the whole rebuild, from clear through compile.
		PMutexLock guard( &s.simulationLock );
		s.clear();
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
		for ( int e = 0; e < experiments; e++ ) {
			KineticExperiment* x = s.newExperiment();
			x->observableInstructions.add( strdup( "A" ) );
			// Members start at 1 because the master itself is the first member: buildSystem(s, 1,
			// 3) gives three experiments in all, which the sigma test asserts.
			for ( int m = 1; m < members; m++ )
				s.addSeriesExperiment( x->getExperimentIndex(), s.reagentFindByName( "A" ), 0, 0 );
		}
		// Parameter info is allocated before compile; both run once the reactions and experiments
		// exist.
		s.allocParameterInfo( nullptr );
		s.compile();
	}
	// Makes trace t the measured data of experiment e's first mix step, starting at time 0.
	static void refer( DravonSystem& s, int e, KineticTrace* t ) {
		double start = 0;
		( (DravonExperiment*)s.experiments.items[e] )->mixstepDataRefsSet( t, 0, 0, &start );
	}
	// Parses the encoded "key=value" text into a message table and dispatches it at once on this
	// thread, so its effects are visible on return.
	void dispatch( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Empties the message queue; the caller owns the returned tables and frees them, as freeAll
	// does.
	std::vector<ZHashTable*> takeQueue() {
		std::vector<ZHashTable*> out;
		while ( ZHashTable* m = zMsgDequeue() )
			out.push_back( m );
		return out;
	}
	static void freeAll( std::vector<ZHashTable*>& v ) {
		for ( ZHashTable* m : v )
			delete m;
		v.clear();
	}
	// Linear search of the list rows by their user pointer; nullptr when the object has no row.
	ListItem* rowOf( void* user ) {
		for ( ListItem* i : list->items )
			if ( i->userItem == user ) return i;
		return nullptr;
	}
	// An ASSERT inside a void helper returns only from the helper, so the calling test goes on
	// even when the row is missing.
	void select( void* user ) {
		ListItem* row = rowOf( user );
		ASSERT_NE( row, nullptr );
		list->setSelectedListItem( row, 0 );
	}
};

// ---------------------------------------------------------------- deletion

TEST_F( Repo, DeletionAsATable ) {
	// One row per deletion scenario. The fields choose the target row, the reference count, the
	// SVD flag, the answer to the dialog, and whether the target is the last collection.
	struct Case {
		const char* what;
		int collectionRow;  // delete the whole first collection (else its second trace)
		int referenced;     // the number of experiments that use the data
		int svd;            // the first collection holds SVD amplitudes
		int answer;         // 0 Cancel, 1 OK (only asked when referenced)
		int lastCollection; // the collection deleted is the last displayed one
	} cases[] = {
	    { "trace, not referenced", 0, 0, 0, 1, 0 },
	    { "trace, two references, Cancel", 0, 2, 0, 0, 0 },
	    { "trace, two references, OK", 0, 2, 0, 1, 0 },
	    { "trace of SVD amplitudes, OK", 0, 2, 1, 1, 0 },
	    { "collection, one reference, OK", 1, 1, 0, 1, 0 },
	    { "collection of SVD amplitudes, OK", 1, 1, 1, 1, 0 },
	    { "last collection, not referenced", 1, 0, 0, 1, 1 },
	};
	for ( const Case& k : cases ) {
		SCOPED_TRACE( k.what );
		projectData.clear();
		// The first collection has two traces, so deleting its second trace leaves the collection
		// in place; the second and third have one trace each.
		TraceCollection* first = addCollection( 2, "first" );
		TraceCollection* second = addCollection( 1, "second" );
		TraceCollection* third = addCollection( 1, "third" );
		TraceCollection* victimCollection = k.lastCollection ? third : first;
		if ( k.svd ) first->properties.putI( "spectralAmplitudesSVD", 1 );
		// For a collection row, the id checked is that of the collection's first trace. For a
		// trace row it is the second trace of the first collection.
		KineticTrace* victim = k.collectionRow ? traceAt( victimCollection, 0 ) : traceAt( first, 1 );
		int victimId = victim->properties.getI( "id", -1 );
		// Three experiments with one member each. At most two refer to the victim, so experiment 2
		// stays free for the unrelated reference.
		buildSystem( kSystem, 3, 1 );
		for ( int e = 0; e < k.referenced; e++ )
			refer( kSystem, e, victim );
		refer( kSystem, 2, traceAt( second, 0 ) ); // an unrelated reference stays
		// The view is rebuilt for each case, so the list rows match the data just made.
		viewDataRemove();
		viewDataCreate( 0 );
		select( k.collectionRow ? (void*)victimCollection : (void*)victim );
		drain();

		// The first command carries no confirmed flag; with references it must only ask.
		dispatch( "type=Vek_DeleteRawData" );
		std::vector<ZHashTable*> q = takeQueue();
		int boxes = 0;
		for ( ZHashTable* m : q ) {
			// Only dialog-open messages count; any other queued message is ignored here.
			if ( !m->isS( "type", "zuiDialogOpen" ) ) continue;
			boxes++;
			EXPECT_STREQ( m->getS( "title", "" ), "Delete Data" );
			EXPECT_STREQ( m->getS( "okMsg", "" ), "type=Vek_DeleteRawData confirmed=1" );
			// An empty cancelMsg means Cancel sends nothing and the dialog merely closes.
			EXPECT_STREQ( "", m->getS( "cancelMsg", "none" ) ) << "Cancel offered; it only closes";
			// Example: with two references the dialog text must contain "referenced 2 time(s)".
			EXPECT_NE( std::string( m->getS( "initText", "" ) )
			               .find( ZTmpStr( "referenced %d time(s)", k.referenced ) ),
			           std::string::npos );
		}
		freeAll( q );
		// One dialog when the data are referenced, none otherwise.
		EXPECT_EQ( boxes, k.referenced ? 1 : 0 );
		if ( k.referenced ) {
			// Asked: nothing changed yet.
			EXPECT_NE( projectData.getTraceFromId( victimId ), nullptr );
			EXPECT_EQ( kSystem.measuredRefsId( victimId, 0 ), k.referenced );
			if ( k.answer ) dispatch( "type=Vek_DeleteRawData confirmed=1" );
		}
		q = takeQueue();
		int dirty = 0;
		for ( ZHashTable* m : q )
			dirty += m->isS( "type", "Vek_ModelDirty" );
		freeAll( q );
		// Deletion happens when nothing referred to the data, or when the dialog was answered with
		// OK.
		bool deleted = !k.referenced || k.answer;
		EXPECT_EQ( projectData.getTraceFromId( victimId ) == nullptr, deleted );
		EXPECT_EQ( kSystem.measuredRefsId( victimId, 0 ), deleted ? 0 : k.referenced );
		EXPECT_EQ( kSystem.measuredRefsId( traceAt( second, 0 )->properties.getI( "id", -1 ), 0 ), 1 );
		// Model-dirty messages appear only for deleted SVD amplitudes, one per referring
		// experiment: "trace of SVD amplitudes, OK" expects 2, and the plain cases expect 0.
		EXPECT_EQ( dirty, deleted && k.svd ? k.referenced : 0 );
		if ( !deleted ) continue;
		// The selection afterwards: the trace's own collection, the next
		// displayed collection, or the first after the last.
		ListItem* sel = list->getSelectedListItem();
		ASSERT_NE( sel, nullptr );
		// A deleted trace leaves its own collection (index 0) selected. A deleted last collection
		// wraps to the first one. A deleted first collection passes the selection to the second.
		TraceCollection* want = !k.collectionRow   ? projectData.collections.items[0]
		                        : k.lastCollection ? projectData.collections.items[0]
		                                           : projectData.getTraceCollectionFromId( idOf( second ) );
		EXPECT_EQ( sel->userItem, want );
		EXPECT_EQ( want->properties.getI( "highlight", 0 ), 1 );
		if ( k.collectionRow ) {
			// Deleting a whole collection takes the three collections down to two.
			EXPECT_EQ( projectData.collections.count, 2 );
		}
	}
}

// With no row selected, even a confirmed delete leaves the single trace in place.
TEST_F( Repo, NothingSelectedDeletesNothing ) {
	addCollection( 1, "a" );
	dispatch( "type=Vek_DeleteRawData confirmed=1" );
	EXPECT_EQ( projectData.traces.count, 1 );
}

// ---------------------------------------------------------------- sigma

TEST_F( Repo, AssignSigmaOfASeriesFitIsTheCountWeightedMean ) {
	// Three traces, one per member of the series built next.
	TraceCollection* c = addCollection( 3, "series" );
	buildSystem( repoSystem, 1, 3 );
	ASSERT_EQ( repoSystem.experiments.count, 3 );
	const double sigma[3] = { 0.1, 0.2, 0.4 };
	const int n[3] = { 10, 20, 70 };
	for ( int i = 0; i < 3; i++ ) {
		refer( repoSystem, i, traceAt( c, i ) );
		repoSystem.experiments.items[i]->fitData.sigma = sigma[i];
		repoSystem.experiments.items[i]->fitData.nDataPointsToFit = n[i];
	}
	repoFit.fitSystem = nullptr;
	// repo=0 asks for the assignment outside a repository fit, so no trace may gain the sigma
	// property.
	dispatch( "type=Vek_AssignSigma repo=0" ); // only for repository fits
	EXPECT_FALSE( traceAt( c, 0 )->properties.has( "sigmaAvgAFit" ) );
	dispatch( "type=Vek_AssignSigma repo=1" );
	// Worked example: (1 + 4 + 28) / 100 = 0.33. Each experiment's sigma is weighted by its point
	// count.
	const double family = ( 10 * 0.1 + 20 * 0.2 + 70 * 0.4 ) / 100.0; // 0.33
	for ( int i = 0; i < 3; i++ ) {
		KineticTrace* t = traceAt( c, i );
		EXPECT_DOUBLE_EQ( t->properties.getD( "sigmaAvgAFit", 0 ), sigma[i] );
		EXPECT_DOUBLE_EQ( t->properties.getD( "sigmaAvgAFitFamily", 0 ), family );
		// Each trace keeps its own sigma as well as the family value, but is switched to
		// normalising by the family value.
		EXPECT_EQ( t->properties.getI( "sigmaNormalizeTypeForFit", 0 ), NT_SigmaAvgAFitFamily );
	}
	EXPECT_DOUBLE_EQ( repoFamilySigma( sigma, n, 3 ), 0.33 );
	// A count of zero returns 0 rather than dividing by an empty total.
	EXPECT_EQ( repoFamilySigma( sigma, n, 0 ), 0.0 );

	// One experiment: the fit's own sigma, type 4.
	TraceCollection* single = addCollection( 1, "single" );
	// Rebuilt with a single experiment and no series members, so there is no family to average
	// over.
	buildSystem( repoSystem, 1, 1 );
	refer( repoSystem, 0, traceAt( single, 0 ) );
	// With one experiment, the fit's own sigma is the value written to the trace.
	repoFit.sigma = 0.25;
	dispatch( "type=Vek_AssignSigma repo=1" );
	EXPECT_DOUBLE_EQ( traceAt( single, 0 )->properties.getD( "sigmaAvgAFit", 0 ), 0.25 );
	EXPECT_EQ( traceAt( single, 0 )->properties.getI( "sigmaNormalizeTypeForFit", 0 ), NT_SigmaAvgAFit );
}

// ---------------------------------------------------------------- self-modelling

TEST_F( Repo, SelfModellingOfARankTwoMatrixReconstructsTheData ) {
	// Times run 0 to 3.9 in steps of 0.1; wavelengths run 400 to 695 in steps of 5.
	const int T = 40, W = 60;
	std::vector<double> t( T ), w( W );
	ZMat D( T, W, zmatF64 );
	for ( int i = 0; i < T; i++ )
		t[(size_t)i] = 0.1 * i;
	for ( int j = 0; j < W; j++ )
		w[(size_t)j] = 400 + 5 * j;
	for ( int i = 0; i < T; i++ )
		for ( int j = 0; j < W; j++ ) {
			// c1 + c2 = 1 at every time, and the two spectra are Gaussians centred at 480 and 600.
			// The matrix is therefore exactly rank 2.
			double c1 = exp( -t[(size_t)i] ), c2 = 1 - c1;
			double s1 = exp( -0.5 * pow( ( w[(size_t)j] - 480 ) / 30, 2 ) );
			double s2 = 0.6 * exp( -0.5 * pow( ( w[(size_t)j] - 600 ) / 40, 2 ) );
			D.getD( i, j ) = c1 * s1 + c2 * s2;
		}
	// The component limit and singular-value cutoff are globals; they are saved here and restored
	// once the pool is freed.
	int savedMax = Vek_spectraMaxComponents;
	double savedCut = Vek_spectraSingularValCutoff;
	Vek_spectraMaxComponents = 2;
	Vek_spectraSingularValCutoff = 1e-6;
	int idU = -1, idVt = -1;
	testing::internal::CaptureStdout();
	// On success it yields the ids of the U and Vt collections; only the Vt collection is selected
	// below.
	int ok = decompSpectraToRepo( projectData, projectOptions, D, t.data(), w.data(), -1, &idU, &idVt );
	testing::internal::GetCapturedStdout();
	ASSERT_EQ( ok, 1 );
	TraceCollection* vt = projectData.getTraceCollectionFromId( idVt );
	ASSERT_NE( vt, nullptr );
	ASSERT_GE( vt->traceIds.count, 2 );
	// Only the first two basis traces are marked for plotting, matching the two components
	// postulated.
	for ( int i = 0; i < vt->traceIds.count; i++ )
		traceAt( vt, i )->properties.putI( "plot", i < 2 );
	viewDataCreate( 0 );
	select( vt );
	drain();

	// Messages are now posted from the pool's worker thread, so the queue gets a lock hook. It is
	// removed again right after the pool is freed.
	zMsgMutex = queueLockHook;
	ThreadPool pool;
	// A single worker runs queued tasks, and the latch task follows the self-modelling task onto
	// it.
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	// The active flag is reset first, so a leftover value cannot block the start.
	gSpectraSelfModelActive = 0;
	testing::internal::CaptureStdout();
	dispatch( "type=Vek_RepoSVDSelfModel" );
	Latch done( 1 );
	// setTask returns 1 when the task was accepted; otherwise the wait below would never end.
	ASSERT_EQ( pool.setTask( "latch", countDownTask, &done, noDelete, 0 ), 1 );
	done.wait();
	testing::internal::GetCapturedStdout();
	std::vector<ZHashTable*> q = takeQueue();
	std::vector<std::string> colours;
	// The completion message is dispatched on the test thread, as it would be from the main loop;
	// every other message is freed.
	for ( ZHashTable* m : q ) {
		if ( m->isS( "key", "buttonColor" ) ) colours.push_back( m->getS( "val", "" ) );
		if ( m->isS( "type", "Vek_SpectraSelfModelComplete" ) )
			zMsgDispatchNow( m );
		else
			delete m;
	}
	// A second drain collects what the completion handler queued, including the button's second
	// colour.
	for ( ZHashTable* m : takeQueue() ) {
		if ( m->isS( "key", "buttonColor" ) ) colours.push_back( m->getS( "val", "" ) );
		delete m;
	}
	pool.free();
	zMsgMutex = nullptr;
	g_pThreadPool = saved;
	Vek_spectraMaxComponents = savedMax;
	Vek_spectraSingularValCutoff = savedCut;
	// The button colour is set exactly twice, in this order.
	EXPECT_EQ( colours, ( std::vector<std::string>{ "0xE47A7AFF", "0xa8a8a8FF" } ) );
	EXPECT_EQ( gSpectraSelfModelActive, 0 );

	TraceCollection* spectra = projectData.getTraceCollectionFromName( "Postulated Spectra" );
	TraceCollection* concs = projectData.getTraceCollectionFromName( "Postulated Concentrations" );
	ASSERT_NE( spectra, nullptr );
	ASSERT_NE( concs, nullptr );
	EXPECT_STREQ( spectra->properties.getS( "source", "" ), "Postulated Spectra" );
	EXPECT_EQ( spectra->properties.getI( "vsWavelength", 0 ), 1 );
	EXPECT_EQ( strncmp( spectra->properties.getS( "optime", "" ), "SM: ", 4 ), 0 );
	ASSERT_EQ( spectra->traceIds.count, 2 );
	ASSERT_EQ( concs->traceIds.count, 2 );
	// Project options remember the spectra collection's id.
	EXPECT_EQ( projectOptions.getI( "postulatedSpectraId", -1 ), idOf( spectra ) );
	// sum_k C_k(t) S_k(w) against the data.
	double worst = 0, peak = 0;
	for ( int i = 0; i < T; i++ )
		for ( int j = 0; j < W; j++ ) {
			double v = 0;
			for ( int k = 0; k < 2; k++ ) {
				KineticTrace* ck = traceAt( concs, k );
				KineticTrace* sk = traceAt( spectra, k );
				ASSERT_EQ( ck->cols, T );
				ASSERT_EQ( sk->cols, W );
				// The spectra's x values are the wavelengths of the data.
				EXPECT_EQ( sk->time[j], w[(size_t)j] );
				v += ck->data[i] * sk->data[j];
			}
			worst = fmax( worst, fabs( v - D.getD( i, j ) ) );
			peak = fmax( peak, fabs( D.getD( i, j ) ) );
		}
	EXPECT_LT( worst, 1e-8 * peak );
}

// A plain collection is not a spectral basis: the button is still set to the same two colours, but
// no model run stays active.
TEST_F( Repo, SelfModellingOfAnythingButABasisStartsNothing ) {
	addCollection( 2, "plain" );
	viewDataCreate( 0 );
	drain();
	dispatch( "type=Vek_RepoSVDSelfModel" );
	std::vector<std::string> colours;
	for ( ZHashTable* m : takeQueue() ) {
		if ( m->isS( "key", "buttonColor" ) ) colours.push_back( m->getS( "val", "" ) );
		delete m;
	}
	EXPECT_EQ( colours, ( std::vector<std::string>{ "0xE47A7AFF", "0xa8a8a8FF" } ) );
	EXPECT_EQ( gSpectraSelfModelActive, 0 );
}

// ---------------------------------------------------------------- detach, traces, autoscale

TEST_F( Repo, DetachAndBack ) {
	// The list is first moved into the fixed panel, which is where detaching starts from.
	ZUI* fixed = make<ZUI>( "fixedDataRepoPanel", root, "ZUIPanel" );
	list->detachFrom();
	list->attachTo( fixed );
	ZUI* dlg = make<ZUI>( "floatingDataRepoDlg", root, "ZUIPanel" );
	ZUI* floating = make<ZUI>( "floatingDataRepoPanel", dlg, "ZUIPanel" );
	dlg->putI( "hidden", 1 );
	ZUI* button = make<ZUI>( "detachRepo", root, "ZUIButton" );
	button->putS( "text", ">" );
	// A height of 120 is forced before detaching. The command keeps it in forceHeight and uses 400
	// while the list floats.
	list->putI( "layout_forceH", 120 );
	dispatch( "type=Vek_DetachRepo" );
	EXPECT_EQ( list->parent, floating );
	EXPECT_STREQ( button->getS( "text", "" ), "<" );
	EXPECT_EQ( fixed->hidden, 1 );
	EXPECT_EQ( dlg->hidden, 0 );
	EXPECT_EQ( list->getI( "layout_forceH", 0 ), 400 );
	// The remembered height is restored on the way back.
	EXPECT_EQ( forceHeight, 120 );
	dispatch( "type=Vek_DetachRepo" );
	EXPECT_EQ( list->parent, fixed );
	EXPECT_STREQ( button->getS( "text", "" ), ">" );
	EXPECT_EQ( fixed->hidden, 0 );
	EXPECT_EQ( dlg->hidden, 1 );
	EXPECT_EQ( list->getI( "layout_forceH", 0 ), 120 );
	// Without a remembered height the forced height goes.
	forceHeight = 0;
	list->putS( "layout_forceH", nullptr );
	dispatch( "type=Vek_DetachRepo" );
	dispatch( "type=Vek_DetachRepo" );
	EXPECT_FALSE( list->has( "layout_forceH" ) );
}

TEST_F( Repo, ShowTracesAndAutoscale ) {
	TraceCollection* c = addCollection( 2, "a" );
	// A highlighted trace id is set so the test can check that hiding traces clears it.
	c->properties.putI( "highlightTraceId", 7 );
	viewDataCreate( 0 );
	drain();
	dispatch( "type=Vek_ShowRepoTraces val=1" );
	EXPECT_EQ( projectOptions.getI( "showRepoTraces", 0 ), 1 );
	int sets = 0;
	for ( ZHashTable* m : takeQueue() ) {
		// Counts messages to the trace-check group that set the checks to 1; exactly one is
		// expected.
		sets += m->isS( "toZUIGroup", "repoTraceChecks" ) && m->getI( "val", 0 ) == 1;
		delete m;
	}
	EXPECT_EQ( sets, 1 );
	// Repeating the current value queues nothing.
	dispatch( "type=Vek_ShowRepoTraces val=1" ); // no change: nothing
	EXPECT_TRUE( takeQueue().empty() );
	dispatch( "type=Vek_ShowRepoTraces val=0" );
	EXPECT_FALSE( c->properties.has( "highlightTraceId" ) );
	drain();
	// Autoscale of one collection sets its plot's ranges; of all, also resets the plots.
	ZUI* plot = make<ZUI>( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ), root, "ZUIPlot" );
	c->properties.putI( "plot", 1 );
	dispatch( ZTmpStr( "type=Vek_RepoAutoscale tcId=%d", idOf( c ) ) );
	// Worked example: the values span 0 to 4, so y1 = 4 + 0.05 × 4 = 4.2, a margin of 5% of the
	// span.
	EXPECT_NEAR( plot->getD( "y1", 0 ), 4 + 0.05 * 4, 1e-5 ); // values 0..4
	EXPECT_TRUE( takeQueue().empty() );
	plot->putD( "y1", 99 );
	// Autoscaling every collection sets the same ranges again (y1 goes back from 99 to 4.2) and
	// queues one reset for the plot group.
	dispatch( "type=Vek_RepoAutoscale" );
	EXPECT_NEAR( plot->getD( "y1", 0 ), 4.2, 1e-5 );
	int resets = 0;
	for ( ZHashTable* m : takeQueue() ) {
		resets += m->isS( "type", "ZUIPlot_Reset" ) && m->isS( "toZUIGroup", "Vek_DataPlots" );
		delete m;
	}
	EXPECT_EQ( resets, 1 );
}

// ---------------------------------------------------------------- re-edit and export

TEST_F( Repo, ReEditHandsFileAndSourceOverAsValues ) {
	TraceCollection* c = addCollection( 1, "a" );
	// Quotes, a backslash, semicolons and a "type=QuitApp" fragment test that the source travels
	// as one value and is not parsed again as message text.
	const char* hostile = "it's \"quoted\" \\ ;type=QuitApp; x";
	c->properties.putS( "source", hostile );
	c->properties.putD( "wavelength", 512.5 );
	viewDataCreate( 0 );
	drain();
	// Exactly one message is queued, carrying the import type, the wavelength and the source as
	// separate values.
	dispatch( "type=Vek_EditImportData" );
	std::vector<ZHashTable*> q = takeQueue();
	ASSERT_EQ( q.size(), 1u );
	EXPECT_STREQ( q[0]->getS( "type", "" ), "Vek_BeginImportData2" );
	EXPECT_STREQ( q[0]->getS( "reimportSource", "" ), hostile );
	EXPECT_EQ( q[0]->getI( "importDataType", -1 ), 0 );
	EXPECT_DOUBLE_EQ( q[0]->getD( "wavelength", 0 ), 512.5 );
	// The data are written to a temporary file named in the message; the test checks it exists,
	// then removes it.
	std::string file = q[0]->getS( "filespec", "" );
	EXPECT_NE( file.find( "tmp_repoedit.txt" ), std::string::npos );
	struct stat st;
	EXPECT_EQ( stat( file.c_str(), &st ), 0 );
	unlink( file.c_str() );
	freeAll( q );

	// Base names: only the last extension goes ("c.d.vek" gives "c.d"), leading dots become
	// underscores ("..hidden.vek" gives "__hidden"), and ".x" gives "_x".
	struct Case {
		const char *project, *base;
	} cases[] = { { "/home/u/run.vek", "run" },
	              { "/home/u/..hidden.vek", "__hidden" },
	              { "plain", "plain" },
	              { "/a/b/.x", ".x" },
	              { "/a/b/c.d.vek", "c.d" } };
	for ( const Case& k : cases )
		EXPECT_EQ( repoEditBaseName( k.project ), k.base == std::string( ".x" ) ? "_x" : k.base )
		    << k.project;
	// A dot in a folder name is not an extension, so ".txt" is appended; a real extension is
	// replaced.
	EXPECT_EQ( repoReplaceExtension( "/a/b.c/file", ".txt" ), "/a/b.c/file.txt" );
	EXPECT_EQ( repoReplaceExtension( "/a/file.eps", ".txt" ), "/a/file.txt" );
}

// The export against a temporary plugin folder and a stub interpreter that
// records its argument vector.
class RepoExport : public Repo {
  public:
	// A fresh folder from mkdtemp under the working directory; it holds the plugin folder, the
	// script folder and every exported file.
	std::string dir;
	char oldPlugin[PLUGIN_NAME_SIZE];

	void SetUp() override {
		Repo::SetUp();
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/repoexportXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		// The current plugin name is switched to "_vek" so the plugin path option set next is the
		// one used; TearDown restores the old name.
		memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", ( dir + "/plugin" ).c_str() );
		mkdir( ( dir + "/plugin" ).c_str(), 0755 );
		mkdir( ( dir + "/plugin/python" ).c_str(), 0755 );
		// The script files only have to exist; the shell script run in their place never reads
		// them.
		for ( const char* s : { "plotData.py", "plotData3D.py" } )
			std::ofstream( dir + "/plugin/python/" + s ) << "# the stub never reads it\n";
		mkdir( ( dir + "/stub" ).c_str(), 0755 );
		// The stub records its arguments and writes the figure it is handed.
		std::ofstream( dir + "/stub/python" ) << "#!/bin/sh\nd=$(dirname \"$0\")\n"
		                                         "printf '%s\\0' \"$@\" > \"$d/args.txt\"\n"
		                                         "printf 'stub eps\\n' > \"$2\"\n"
		                                         "printf 'stub png\\n' > \"${2%.eps}.png\"\n"
		                                         "exit $(cat \"$d/status\")\n";
		chmod( ( dir + "/stub/python" ).c_str(), 0755 );
		std::ofstream( dir + "/stub/status" ) << "0\n";
		// The interpreter directory points at the script folder, so the script named "python" is
		// what runs.
		pythonPath = dir + "/stub/";
		pythonInitialized = pythonAvailable = 1;
	}
	void TearDown() override {
		memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
		options.putS( "pluginPath__vek", nullptr );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 0;
		// The folder came from mkdtemp under the working directory; it is removed along with
		// everything the exports wrote.
		std::string cmd = "rm -rf '" + dir + "'";
		EXPECT_EQ( 0, system( cmd.c_str() ) );
		Repo::TearDown();
	}
	// The figure argument: a temporary name beside eps, and the figure the
	// stub made put in place under eps.
	void expectFigureAt( const std::string& arg, const std::string& eps ) {
		// The figure argument must be a ".vek-save-" name in the same folder as the target. The
		// EPS the script wrote must then be found under the target name.
		std::string folder = eps.substr( 0, eps.find_last_of( '/' ) + 1 );
		EXPECT_EQ( 0u, arg.find( folder + ".vek-save-" ) ) << arg;
		std::ifstream in( eps, std::ios::binary );
		std::string first;
		std::getline( in, first );
		EXPECT_EQ( "stub eps", first ) << eps;
	}
	// Splits the recorded arguments at each NUL. Every argument ends with one, so none is lost; a
	// missing file yields an empty vector.
	std::vector<std::string> args() {
		std::ifstream in( dir + "/stub/args.txt", std::ios::binary );
		std::stringstream s;
		s << in.rdbuf();
		std::string raw = s.str();
		std::vector<std::string> out;
		size_t a = 0;
		for ( size_t b; ( b = raw.find( '\0', a ) ) != std::string::npos; a = b + 1 )
			out.push_back( raw.substr( a, b - a ) );
		return out;
	}
	// A plot configuration is added only when one is given; without it the exported arguments end
	// in "none".
	void exportTo( const std::string& filespec, const std::string& plotcfg ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_ExportDataWithFilename" );
		m->putS( "filespec", filespec.c_str() );
		if ( !plotcfg.empty() ) m->putS( "plotcfg", plotcfg.c_str() );
		zMsgDispatchNow( m );
	}
};

TEST_F( RepoExport, TwoDimensionalDataAndSpectraAsFigures ) {
	struct Case {
		const char* what;
		int vsWavelength, svd, logX;
		const char* marker;
		const char* minExp;
	} cases[] = {
	    { "data: points", 0, 0, 0, ".", "-99.0" },
	    { "against wavelength: lines", 1, 0, 0, "-", "-99.0" },
	    { "log x: the exponent", 0, 0, 1, ".", "-1.5" },
	    { "SVD basis: colour offset", 1, 1, 0, "-", "-99.0" },
	};
	for ( const Case& k : cases ) {
		SCOPED_TRACE( k.what );
		projectData.clear();
		TraceCollection* c = addCollection( 2, "a" );
		c->properties.putI( "vsWavelength", k.vsWavelength );
		c->properties.putI( "spectralBasisSVD", k.svd );
		c->properties.putI( "logX", k.logX );
		c->properties.putD( "minLogscaleExponentX", -1.5 );
		viewDataRemove();
		viewDataCreate( 0 );
		select( c );
		drain();
		// A file name with quotes, blanks and a command arrives unchanged.
		std::string name = dir + "/fig 'a' $(touch x);.pdf";
		// The text file takes the option file's name.
		std::string cfg = dir + "/opts.cfg";
		std::ofstream( cfg ) << "";
		exportTo( name, cfg );
		std::vector<std::string> a = args();
		// Nine arguments: script, figure, text file, and so on, with the option file last.
		ASSERT_EQ( a.size(), 9u );
		EXPECT_EQ( a[0], dir + "/plugin/python/plotData.py" );
		expectFigureAt( a[1], dir + "/fig 'a' $(touch x);.eps" );
		EXPECT_EQ( a[2], dir + "/opts.txt" );
		EXPECT_EQ( a[8], cfg );
		struct stat st;
		EXPECT_EQ( stat( a[2].c_str(), &st ), 0 ) << "the text file stays";
		// No file named x may appear, which would mean "$(touch x)" was run.
		EXPECT_NE( stat( ( dir + "/x" ).c_str(), &st ), 0 ) << "nothing in the name ran";
		std::ifstream in( cfg );
		std::string line;
		std::getline( in, line );
		// For an SVD basis the option file's first line gains a colour offset; otherwise it stays
		// empty.
		EXPECT_EQ( line, k.svd ? "color_offset 0,2" : "" );
		bool hasMarker = false, hasExp = false;
		for ( const std::string& s : a ) {
			hasMarker |= s == k.marker;
			hasExp |= s == k.minExp;
		}
		EXPECT_TRUE( hasMarker );
		EXPECT_TRUE( hasExp );
		unlink( cfg.c_str() );
	}
	// A failing script: a box; the text file stays.
	std::ofstream( dir + "/stub/status" ) << "3\n";
	std::string name = dir + "/fail.eps";
	exportTo( name, "" );
	struct stat st;
	EXPECT_EQ( stat( ( dir + "/fail.txt" ).c_str(), &st ), 0 );
	int boxes = 0;
	for ( ZHashTable* m : takeQueue() ) {
		QueuedBox b;
		if ( readQueuedBox( m, b ) ) {
			boxes++;
			EXPECT_NE( b.text.find( "status 3" ), std::string::npos );
		}
		delete m;
	}
	EXPECT_EQ( boxes, 1 );
}

TEST_F( RepoExport, ThreeDimensionalReconstructionWithItsReference ) {
	TraceCollection* observed = addCollection( 1, "observed" );
	observed->properties.putI( "dimensions", 3 );
	TraceCollection* rec = addCollection( 1, "reconstructed" );
	rec->properties.putI( "dimensions", 3 );
	rec->properties.putI( "reconstructed", 1 );
	// The reference is the id of the observed collection's first trace, not the collection's own
	// id.
	rec->properties.putI( "observedSpectraId", observed->traceIds.items[0] );
	rec->properties.putI( "logZ", 1 );
	rec->properties.putD( "minLogscaleExponentZ", -2.5 );
	viewDataCreate( 0 );
	select( rec );
	// View mode 2 on the collection's 3-D plot must be passed on as the argument "2".
	ZUI* plot = make<ZUI>( ZTmpStr( "Vek_DataPlot%d", idOf( rec ) ), root, "ZUIPlot3d" );
	plot->putI( "viewmode", 2 );
	drain();
	exportTo( dir + "/spectra.eps", "" );
	std::vector<std::string> a = args();
	// Ten arguments: the 3-D script, figure, text file, reference file, and so on, ending with
	// "none" because no plot configuration was given.
	ASSERT_EQ( a.size(), 10u );
	EXPECT_EQ( a[0], dir + "/plugin/python/plotData3D.py" );
	expectFigureAt( a[1], dir + "/spectra.eps" );
	EXPECT_EQ( a[2], dir + "/spectra.txt" );
	EXPECT_EQ( a[3], dir + "/spectra.ref.txt" );
	EXPECT_EQ( a[9], "none" );
	struct stat st;
	EXPECT_EQ( stat( a[3].c_str(), &st ), 0 );
	bool hasExp = false, hasMode = false;
	for ( const std::string& s : a ) {
		hasExp |= s == "-2.5";
		hasMode |= s == "2";
	}
	EXPECT_TRUE( hasExp );
	EXPECT_TRUE( hasMode );
	// Without python only the text file is written.
	pythonAvailable = 0;
	unlink( ( dir + "/stub/args.txt" ).c_str() );
	exportTo( dir + "/again.eps", "" );
	EXPECT_EQ( stat( ( dir + "/again.txt" ).c_str(), &st ), 0 );
	EXPECT_NE( stat( ( dir + "/stub/args.txt" ).c_str(), &st ), 0 );
	// The export command: without python the chooser, with it the dialog for the view.
	drain();
	// Without python the command goes straight to the file chooser; with it, the dialog for the
	// current view opens.
	dispatch( "type=Vek_ExportData" );
	std::vector<ZHashTable*> q = takeQueue();
	ASSERT_EQ( q.size(), 1u );
	EXPECT_STREQ( q[0]->getS( "type", "" ), "Vek_ExportDataChooseFile" );
	freeAll( q );
	pythonAvailable = 1;
	dispatch( "type=Vek_ExportData" );
	q = takeQueue();
	ASSERT_EQ( q.size(), 1u );
	EXPECT_STREQ( q[0]->getS( "dlgName", "" ), "exportWavelenDialog" );
	freeAll( q );
}

// The export opens the dialog whose labels name what the figure plots
// against: curves against the wavelength (a collection of spectra, or
// spectra in the view against wavelength) the wavelength dialog, the other
// spectra the 3-D one, curves against time the 2-D one.
TEST_F( RepoExport, TheDialogNamesWhatTheFigurePlotsAgainst ) {
	struct Case {
		const char* what;
		int dims3, vsWavelength, viewmode; // viewmode -1: no plot
		const char* dialog;
	} cases[] = {
	    { "curves against time", 0, 0, -1, "exportData2Dialog" },
	    { "spectra as curves", 0, 1, -1, "exportWavelenDialog" },
	    { "spectra, no plot", 1, 1, -1, "exportData3Dialog" },
	    { "spectra as a map", 1, 1, 0, "exportData3Dialog" },
	    { "spectra against wavelength", 1, 1, 2, "exportWavelenDialog" },
	};
	// Each case rebuilds the data and view, so the dialog choice depends only on that case's
	// dimensions, wavelength flag and view mode.
	for ( const Case& k : cases ) {
		SCOPED_TRACE( k.what );
		viewDataRemove();
		projectData.clear();
		TraceCollection* c = addCollection( 1, "a" );
		if ( k.dims3 ) c->properties.putI( "dimensions", 3 );
		c->properties.putI( "vsWavelength", k.vsWavelength );
		viewDataCreate( 0 );
		select( c );
		// The view may already have made the plot; one is created only when the case needs a view
		// mode.
		ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ) );
		if ( !plot && k.viewmode >= 0 )
			plot = make<ZUI>( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ), root, "ZUIPlot3d" );
		if ( plot && k.viewmode >= 0 ) plot->putI( "viewmode", k.viewmode );
		drain();
		dispatch( "type=Vek_ExportData" );
		std::vector<ZHashTable*> q = takeQueue();
		ASSERT_EQ( q.size(), 1u );
		EXPECT_STREQ( k.dialog, q[0]->getS( "dlgName", "" ) );
		EXPECT_STREQ( "Vek_ExportDataWithFilename", q[0]->getS( "exportHandler", "" ) );
		freeAll( q );
	}
}

TEST_F( RepoExport, TheScriptedChooserNamesTheFileAndTheStubMakesTheFigure ) {
	TraceCollection* c = addCollection( 2, "a" );
	viewDataCreate( 0 );
	select( c );
	drain();
	// The scripted file-dialog backend answers from a queue of prepared replies instead of asking;
	// it is removed at the end.
	zFileDialogSetBackend( zFileDialogScripted );
	zFileDialogSetDeferred( nullptr, 0 );
	zFileDialogScriptClear();
	std::string chosen = dir + "/chosen \"name\";type=QuitApp.eps";
	// One prepared answer: the chosen name with quotes, a semicolon and a message-like fragment.
	zFileDialogScriptPush( 1, { chosen }, 0 );
	dispatch( "type=Vek_ExportDataChooseFile fileSuf=-data" );
	ASSERT_EQ( zFileDialogScriptRequests.size(), 1u );
	std::vector<ZHashTable*> q = takeQueue();
	ASSERT_EQ( q.size(), 1u );
	EXPECT_STREQ( q[0]->getS( "type", "" ), "Vek_ExportDataWithFilename" );
	// The chosen name must arrive unchanged as a single value.
	EXPECT_EQ( std::string( q[0]->getS( "filespec", "" ) ), chosen );
	// As in dispatch(), the message is handed to the dispatcher and not deleted here, so the
	// vector is only cleared.
	zMsgDispatchNow( q[0] );
	q.clear();
	std::vector<std::string> a = args();
	ASSERT_EQ( a.size(), 9u );
	expectFigureAt( a[1], chosen );
	EXPECT_EQ( a[2], dir + "/chosen \"name\";type=QuitApp.txt" );
	EXPECT_EQ( a[8], "none" );
	struct stat st;
	EXPECT_EQ( stat( a[2].c_str(), &st ), 0 );
	// No QuitApp message may be queued as a result of the chosen name.
	for ( ZHashTable* m : takeQueue() ) {
		EXPECT_FALSE( m->isS( "type", "QuitApp" ) );
		delete m;
	}
	zFileDialogScriptClear();
	zFileDialogSetBackend( nullptr );
}

// Under a file-size limit of half of the largest file it writes, over
// older files and into an empty folder: each file of the export is written
// whole or refused with the box naming the cause, the older file kept byte
// for byte, and no figure is drawn once a file of it was refused (the 3-D
// reference is refused after the text was written).
TEST_F( RepoExport, UnderAFileSizeLimitEachFileIsWholeOrRefused ) {
	struct Case {
		const char* what;
		int dims;      // the collection's dimensions
		int points;    // the points of its trace
		int refPoints; // the points of the observed spectra (3-D), else 0
	} cases[] = {
	    { "2-D data", 2, 400, 0 },
	    { "3-D reconstruction, its reference refused", 3, 60, 400 },
	};
	// One trace of the given number of points with values starting at 0.125.
	auto collectionOf = []( int points, const char* optime ) {
		ZTLVec<KineticTrace*> v;
		v.add( trace1( points, 0.125 ) );
		TraceCollection* c = projectData.addAsCollection( v );
		c->properties.putS( "optime", optime );
		return c;
	};
	// Each case writes into its own folder, limit0 and limit1.
	int n = 0;
	for ( const Case& k : cases ) {
		SCOPED_TRACE( k.what );
		viewDataRemove();
		projectData.clear();
		TraceCollection* c = collectionOf( k.points, "exported" );
		c->properties.putI( "dimensions", k.dims );
		if ( k.refPoints ) {
			TraceCollection* observed = collectionOf( k.refPoints, "observed" );
			observed->properties.putI( "dimensions", 3 );
			c->properties.putI( "reconstructed", 1 );
			c->properties.putI( "observedSpectraId", observed->traceIds.items[0] );
		}
		viewDataCreate( 0 );
		select( c );
		if ( k.dims == 3 )
			make<ZUI>( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ), root, "ZUIPlot3d" )->putI( "viewmode", 2 );
		drain();
		// The callback exports into the folder given to it and returns the text of every box
		// raised. A non-empty text together with a recorded argument list is reported as a fault.
		checkWholeOrRefused( dir + "/limit" + std::to_string( n++ ), [&]( const std::string& folder ) {
			// The argument record is removed before each export, so its presence afterwards means
			// the script ran during this export.
			unlink( ( dir + "/stub/args.txt" ).c_str() );
			exportTo( folder + "/exported.eps", "" );
			std::string said;
			for ( ZHashTable* m : takeQueue() ) {
				QueuedBox b;
				if ( readQueuedBox( m, b ) ) said += b.title + ": " + b.text + "\n";
				delete m;
			}
			struct stat st;
			if ( !said.empty() && stat( ( dir + "/stub/args.txt" ).c_str(), &st ) == 0 )
				said += "FAULT: a figure was drawn after a file was refused\n";
			return said;
		} );
	}
}

// The same with the shipped scripts drawing the figure, under a file-size
// limit of half of its EPS (and of its PNG for 2-D data), over older files
// and into an empty folder: the text file is written, the figure put in
// place whole or not at all, its two files together, with one box naming
// the figure and the cause. 2-D data, 3-D data as a map, and 3-D data
// against wavelength.
TEST_F( RepoExport, UnderAFileSizeLimitTheFigureIsWholeOrRefused ) {
	ShippedFigureScripts scripts;
	struct Case {
		const char* what;
		int dims, viewMode; // viewMode -1: no 3-D plot
		const char* cut;
	} cases[] = {
	    { "2-D data, its EPS", 2, -1, "exported.eps" },
	    { "2-D data, its PNG", 2, -1, "exported.png" },
	    { "3-D data as a map", 3, 0, "exported.eps" },
	    { "3-D data against wavelength", 3, 2, "exported.eps" },
	};
	int n = 0;
	for ( const Case& k : cases ) {
		SCOPED_TRACE( k.what );
		viewDataRemove();
		projectData.clear();
		ZTLVec<KineticTrace*> v;
		// 3-D data get four traces and 2-D data one, each with 60 points.
		for ( int i = 0; i < ( k.dims == 3 ? 4 : 1 ); i++ )
			v.add( trace1( 60, 0.125 + i ) );
		TraceCollection* c = projectData.addAsCollection( v );
		c->properties.putI( "dimensions", k.dims );
		viewDataCreate( 0 );
		select( c );
		if ( k.viewMode >= 0 ) {
			// The plot is looked up first, because the view may already have made it.
			ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ) );
			if ( !plot ) plot = make<ZUI>( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ), root, "ZUIPlot3d" );
			plot->putI( "viewmode", k.viewMode );
		}
		drain();
		// The third argument names which file of the figure the limit is set against.
		checkWholeOrRefused(
		    dir + "/figures" + std::to_string( n++ ),
		    [&]( const std::string& folder ) {
			    exportTo( folder + "/exported.eps", "" );
			    std::string said;
			    int boxes = 0;
			    for ( ZHashTable* m : takeQueue() ) {
				    QueuedBox b;
				    if ( readQueuedBox( m, b ) ) said += b.title + ": " + b.text + "\n", boxes++;
				    delete m;
			    }
			    // One box is expected per refused figure; a second box is reported as a fault.
			    if ( boxes > 1 ) said += "FAULT: more than one box\n";
			    return said;
		    },
		    k.cut );
	}
}

} // namespace
