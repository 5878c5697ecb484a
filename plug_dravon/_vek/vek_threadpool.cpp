// vek_threadpool: the worker pool, the flags of background work and the
// task "simulate". See vek_threadpool.h.
//
// Sections: flags | pool | workers | the task "simulate".
#include "vek_threadpool.h"

#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

// =====================================================================
// FLAGS
// =====================================================================

ThreadPool* g_pThreadPool = nullptr;
std::atomic<int> fitRequest( 0 );
std::atomic<bool> gComputingChiScape( false );

int chiscapeBusy() {
	if ( gComputingChiScape.load() ) return 1;
	return g_pThreadPool && g_pThreadPool->taskCount( "chiscape", nullptr, nullptr ) > 0;
}

int threadPoolSizeForProcessors( int processors ) {
	if ( processors < 1 ) processors = 1;
	if ( processors >= 8 ) return 29; // 4 p would reach 30 (and could overflow for absurd counts)
	int threads = 4 * processors;
	return threads < 30 ? threads : 29;
}

// =====================================================================
// POOL
// =====================================================================

namespace {

// What a worker receives from alloc.
struct ThreadPoolStart {
	ThreadPool* pool; // the pool the worker serves
	int index;        // the worker's index, in order of creation
};

// A task name cut to the record's field.
void copyTaskName( char* out, const char* name ) {
	snprintf( out, THREADPOOL_TASK_NAME_SIZE, "%s", name ? name : "" );
}

// Tasks of an array whose name is `name` (every task for null). The caller
// holds the task list lock.
int countNamed( const ZTLVec<ThreadPoolTask>& tasks, const char* name ) {
	if ( !name ) return tasks.count;
	char cut[THREADPOOL_TASK_NAME_SIZE];
	copyTaskName( cut, name );
	int n = 0;
	for ( int i = 0; i < tasks.count; i++ ) {
		if ( !strcmp( tasks.items[i].name, cut ) ) n++;
	}
	return n;
}

} // namespace

ThreadPool::ThreadPool() : shuttingDown( 0 ) {
	threads.grow = pendingTasks.grow = activeTasks.grow = 100;
	int err = pthread_cond_init( &threadPoolPendingTaskCount_cond, nullptr );
	assert( !err );
}

ThreadPool::~ThreadPool() {
	free();
	int err = pthread_cond_destroy( &threadPoolPendingTaskCount_cond );
	if ( err ) trace( "ThreadPool: Error %d (%s) destroying the task condition.\n", err, strerror( err ) );
}

void ThreadPool::alloc( int count ) {
	free();
	{
		ThreadPoolTaskListLock lock( *this );
		shuttingDown = 0;
	}
	for ( int i = 0; i < count; i++ ) {
		ThreadPoolStart* start = new ThreadPoolStart{ this, i };
		pthread_t thread;
		int err = pthread_create( &thread, nullptr, threadPoolMain, start );
		assert( !err && "thread creation failed" );
		threads.add( thread );
	}
}

void ThreadPool::free() {
	fitRequest.store( 1, std::memory_order_relaxed );
	ZTLVec<ThreadPoolTask> dropped;
	{
		ThreadPoolTaskListLock lock( *this );
		shuttingDown = 1;
		dropped = pendingTasks;
		pendingTasks.clear();
		pthread_cond_broadcast( &threadPoolPendingTaskCount_cond );
	}
	// The dropped records are freed outside the lock, unrun.
	for ( int i = 0; i < dropped.count; i++ ) {
		ThreadPoolTask& t = dropped.items[i];
		if ( t.arg && t.freeArg ) t.freeArg( t.arg );
	}
	for ( int i = 0; i < threads.count; i++ ) {
		int err = pthread_join( threads.items[i], nullptr );
		if ( err ) trace( "Warning: pthread_join returned %d\n", err );
	}
	threads.clear();
}

int ThreadPool::setTask( const char* name, ThreadPoolTaskFn fn, void* arg, ThreadPoolArgDeleter freeArg,
                         int maxSameName ) {
	assert( fn );
	ThreadPoolTask task;
	memset( &task, 0, sizeof( task ) );
	copyTaskName( task.name, name );
	task.fn = fn;
	task.arg = arg;
	task.freeArg = freeArg;
	task.threadIndex = -1;
	int accepted = 0;
	{
		ThreadPoolTaskListLock lock( *this );
		int full = maxSameName > 0 &&
		           countNamed( pendingTasks, name ) + countNamed( activeTasks, name ) >= maxSameName;
		if ( !shuttingDown && !full ) {
			pendingTasks.add( task );
			accepted = 1;
		}
	}
	pthread_cond_signal( &threadPoolPendingTaskCount_cond );
	return accepted;
}

int ThreadPool::taskCount( const char* name, int* pending, int* active ) {
	ThreadPoolTaskListLock lock( *this );
	int p = countNamed( pendingTasks, name ), a = countNamed( activeTasks, name );
	if ( pending ) *pending = p;
	if ( active ) *active = a;
	return p + a;
}

void ThreadPool::lockTaskList() {
	taskListMutex.lock();
}

void ThreadPool::unlockTaskList() {
	taskListMutex.unlock();
}

// =====================================================================
// WORKERS
// =====================================================================

void* threadPoolMain( void* arg ) {
	ThreadPoolStart* start = static_cast<ThreadPoolStart*>( arg );
	ThreadPool* pool = start->pool;
	int index = start->index;
	delete start;

	int oldState = 0;
	int err = pthread_setcancelstate( PTHREAD_CANCEL_DISABLE, &oldState );
	assert( !err );

	for ( ;; ) {
		ThreadPoolTask task;
		{
			ThreadPoolTaskListLock lock( *pool );
			while ( !pool->shuttingDown && pool->pendingTasks.count == 0 )
				pthread_cond_wait( &pool->threadPoolPendingTaskCount_cond, &pool->taskListMutex.mutex );
			if ( pool->pendingTasks.count == 0 ) break; // stopping, nothing left to take
			task = pool->pendingTasks.items[0];
			task.threadIndex = index;
			pool->activeTasks.add( task );
			pool->pendingTasks.del( 0 );
		}

		task.fn( task.arg );
		// The record goes before the task leaves the active list, so a caller
		// that sees the task gone sees its record freed.
		if ( task.arg && task.freeArg ) task.freeArg( task.arg );

		ThreadPoolTaskListLock lock( *pool );
		int i = 0;
		while ( i < pool->activeTasks.count && pool->activeTasks.items[i].threadIndex != index )
			i++;
		assert( i < pool->activeTasks.count && "threadIndex not found in activeTasks!" );
		pool->activeTasks.del( i );
		if ( pool->shuttingDown ) break;
	}
	trace( "**** ThreadPool: thread %d exiting.\n", index );
	return nullptr;
}

// =====================================================================
// THE TASK "simulate"
// =====================================================================

int TP_REQUEST_simulate( DravonSystem* system ) {
	assert( system );
	if ( !g_pThreadPool ) return 0; // nothing would take them: the experiments stay dirty
	system->simulationStatusQueueDirty();
	SimulateTaskArgs* args = new SimulateTaskArgs{ system, runSettingsNow() };
	if ( g_pThreadPool->setTask( "simulate", TP_EXECUTE_simulate, args, threadPoolDeleteArg<SimulateTaskArgs>,
	                             2 ) )
		return 1;
	delete args; // refused: the queued experiments wait for the pending task
	return 0;
}

void TP_EXECUTE_simulate( void* record ) {
	SimulateTaskArgs* args = static_cast<SimulateTaskArgs*>( record );
	DravonSystem& s = *args->system;
	RunSettingsScope settings( args->settings );
	PMutexLock guard( s.simulationLock );
	// A system whose code has not been built yet (a mechanism just typed) is
	// compiled here rather than left with its experiments queued for ever.
	if ( !s.vmd ) s.compile();
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		if ( e->slaveToExperimentId == -1 ) e->updateSeriesFromMaster();
	}
	s.simulate( 0, runSettings().Vek_simFixedSteps ? 100 : -1 );
}
