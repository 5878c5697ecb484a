// An import while a fit reads the repository on a worker (std::thread of the
// pool): the import waits, queued, until the fit has ended, so the worker
// never reads a repository that the main thread is changing.
#include "dlg_import.h"

#include "kineticbase_trace.h"
#include "latch.h"
#include "queuedmessages.h"
#include "testfiles.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_threadpool.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

ZUI_TEST_CLASSES()

namespace {

// A fit as far as the repository is concerned: it sums every repository
// value, holds its worker until released, and sums them again.
struct ReadingFit {
	Latch started{ 1 }, release{ 1 };
	double before = 0, after = 0;
};
double sumRepository() {
	double s = 0;
	for ( int i = 0; i < projectData.traces.count; i++ ) {
		KineticTrace* t = projectData.traces.items[i];
		for ( int k = 0; k < t->cols * t->rows; k++ )
			s += t->data[k];
	}
	return s;
}
void readingFit( void* arg ) {
	ReadingFit* f = static_cast<ReadingFit*>( arg );
	f->before = sumRepository();
	f->started.countDown();
	f->release.wait();
	f->after = sumRepository();
}
void countDownTask( void* arg ) {
	static_cast<Latch*>( arg )->countDown();
}
void noDelete( void* ) {}

class ImportWhileFitting : public ZUITree {
  public:
	void SetUp() override {
		ZUITree::SetUp();
		ZUI* r = make<ZUI>( "root" );
		r->w = 800, r->h = 600;
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/dlg_import.zui" ) );
		projectData.clear();
		zMsgMutex = queueLockHook;
	}
	void TearDown() override {
		zMsgMutex = nullptr;
		projectData.clear();
		ZUITree::TearDown();
	}
	static void send( ZHashTable* m ) { zMsgDispatchNow( m ); }
};

TEST_F( ImportWhileFitting, TheImportWaitsForTheFitThenLands ) {
	ASSERT_EQ( 1, testWriteFile( "fitting.txt", "time A\n0 1\n1 2\n2 3\n" ) );
	// One collection the fit reads.
	KineticTrace* existing = new KineticTrace;
	existing->init( 1, 2, 0, 0 );
	double y = 5;
	existing->add( 0, &y );
	projectData.add( existing );

	ZHashTable* begin = new ZHashTable;
	begin->putS( "type", "Vek_BeginImportData2" );
	begin->putS( "filespec", "fitting.txt" );
	begin->putI( "noImportUI", 1 );
	send( begin );
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;

	ThreadPool pool;
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	ReadingFit fit;
	ZHashTable* waiting = nullptr;
	ASSERT_EQ( 1, pool.setTask( "fit", readingFit, &fit, noDelete, 0 ) );
	fit.started.wait();
	ZHashTable* finish = new ZHashTable;
	finish->putS( "type", "Vek_FinishImportData2" );
	send( finish );
	// Nothing reached the repository; the finish waits in the queue.
	EXPECT_EQ( projectData.traces.count, 1 );
	EXPECT_NE( nullptr, importHeldLines() );
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "Vek_FinishImportData2" ) && !waiting )
			waiting = m;
		else
			delete m;
	}
	// The fit ends (one worker: the latch task runs after it).
	fit.release.countDown();
	Latch after( 1 );
	ASSERT_EQ( 1, pool.setTask( "latch", countDownTask, &after, noDelete, 0 ) );
	after.wait();
	EXPECT_EQ( fit.before, 5.0 );
	EXPECT_EQ( fit.after, 5.0 );
	ASSERT_NE( waiting, nullptr ) << "the import did not wait";
	EXPECT_GT( waiting->getI( "__countdown__", 0 ), 0 );
	send( waiting );
	EXPECT_EQ( projectData.collections.count, 1 );
	EXPECT_EQ( projectData.traces.count, 2 );
	EXPECT_EQ( nullptr, importHeldLines() );
	pool.free();
	g_pThreadPool = saved;
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

TEST_F( ImportWhileFitting, AMatrixWaitsToo ) {
	ASSERT_EQ( 1, testWriteFile( "matrix.txt", "time/w 400 410 420\n0 1 2 3\n1 2 3 5\n2 3 5 8\n" ) );
	ThreadPool pool;
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	ReadingFit fit;
	ASSERT_EQ( 1, pool.setTask( "fit", readingFit, &fit, noDelete, 0 ) );
	fit.started.wait();
	ZHashTable* begin = new ZHashTable;
	begin->putS( "type", "Vek_BeginImportData2" );
	begin->putS( "filespec", "matrix.txt" );
	begin->putI( "importDataType", 1 );
	send( begin );
	EXPECT_EQ( projectData.collections.count, 0 );
	ZHashTable* waiting = nullptr;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "Vek_BeginImportData2" ) && !waiting )
			waiting = m;
		else
			delete m;
	}
	fit.release.countDown();
	Latch after( 1 );
	ASSERT_EQ( 1, pool.setTask( "latch", countDownTask, &after, noDelete, 0 ) );
	after.wait();
	ASSERT_NE( waiting, nullptr );
	send( waiting );
	EXPECT_EQ( projectData.collections.count, 3 ); // the spectra, U and Vt
	pool.free();
	g_pThreadPool = saved;
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

} // namespace
