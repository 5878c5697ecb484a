// vek_threadpool: the worker pool that runs the plugin's long work, the two
// process-wide flags of background work, and the task "simulate".
//
// The pool takes named tasks (a name, a function of one untyped pointer, an
// argument record and the record's typed deleter) and runs them first in,
// first out on POSIX worker threads. A task name may carry a limit on how
// many same-named tasks may be pending or running at once ("simulate": two).
// Each task kind has a request function that builds its argument record and
// submits it (TP_REQUEST_<task>) and an execute function that the worker runs
// (TP_EXECUTE_<task>); workers report back only by queuing messages or by
// changing state under a lock.
//
// Invariants kept here:
// - taskListMutex guards pendingTasks, activeTasks and shuttingDown; task
//   functions and argument deleters run with no pool lock held. Every lock is
//   taken through a scope guard.
// - A task accepted by setTask is either run and then freed by its deleter,
//   or dropped unrun and freed by its deleter when the pool stops; a refused
//   task stays the caller's.
// - Stopping the pool (free, the start of alloc, the destructor) sets
//   fitRequest, drops the pending tasks and joins every worker: a worker
//   inside a task finishes it first, and no worker touches the pool after
//   free returns. free must not be called from a task.
#ifndef VEK_THREADPOOL_H
#define VEK_THREADPOOL_H

#include "pmutex.h"
#include "vek_runsettings.h"
#include "ztl.h"

#include <atomic>
#include <pthread.h>

class DravonSystem;

#define THREADPOOL_TASK_NAME_SIZE 64 // bytes of a task name, terminator included

typedef void ( *ThreadPoolTaskFn )( void* arg );
typedef void ( *ThreadPoolArgDeleter )( void* arg );

// The typed deleter of an argument record made with new T.
template <class T> void threadPoolDeleteArg( void* arg ) {
	delete static_cast<T*>( arg );
}

// One task, copied by value between the pool's arrays.
struct ThreadPoolTask {
	char name[THREADPOOL_TASK_NAME_SIZE]; // the task's name, NUL-terminated (longer names are cut)
	ThreadPoolTaskFn fn;                  // the function the worker runs
	void* arg;                            // the argument record (owned by the pool once accepted), or null
	ThreadPoolArgDeleter freeArg;         // frees arg after fn returns or when the task is dropped
	int threadIndex;                      // -1 while pending, else the running worker's index
};

class ThreadPool {
  public:
	ZTLVec<pthread_t> threads;                      // worker threads, in order of creation
	int shuttingDown;                               // 1 while the pool is being stopped (under taskListMutex)
	ZTLVec<ThreadPoolTask> pendingTasks;            // waiting tasks, oldest first
	ZTLVec<ThreadPoolTask> activeTasks;             // tasks a worker is running
	PMutex taskListMutex;                           // over shuttingDown and both task arrays
	pthread_cond_t threadPoolPendingTaskCount_cond; // workers wait here for tasks (with taskListMutex)

	ThreadPool();
	~ThreadPool(); // free(), then releases everything
	ThreadPool( const ThreadPool& ) = delete;
	ThreadPool& operator=( const ThreadPool& ) = delete;

	// Stops the current workers as free() does, then starts `count` new ones.
	void alloc( int count );
	// Stops the workers: sets fitRequest, drops the pending tasks (each record
	// freed by its deleter, none run), wakes the idle workers and joins every
	// worker, waiting for the ones inside a task to finish it.
	void free();

	// Appends a task. With maxSameName > 0 it is refused (0) when that many
	// tasks of the same name (every task when name is null) are pending or
	// running already; a refused record stays the caller's. Also refused
	// while the pool is stopping. 1 when appended.
	int setTask( const char* name, ThreadPoolTaskFn fn, void* arg, ThreadPoolArgDeleter freeArg,
	             int maxSameName );
	// Pending and active tasks of that name (every task when name is null),
	// stored where the pointers are non-null; returns their sum.
	int taskCount( const char* name, int* pending, int* active );

	// The task list lock for callers that read both arrays together; prefer
	// ThreadPoolTaskListLock, which unlocks on every way out.
	void lockTaskList();
	void unlockTaskList();
};

// Scope guard of a pool's task list.
struct ThreadPoolTaskListLock {
	PMutexLock guard;
	explicit ThreadPoolTaskListLock( ThreadPool& pool ) : guard( pool.taskListMutex ) {}
};

// The worker body started by alloc; arg is its start record.
void* threadPoolMain( void* arg );

// Threads of the pool for p physical processors: 4 p below 30, else 29 (at
// least four, also when p is not positive).
int threadPoolSizeForProcessors( int processors );

// The pool of the plugin, created and destroyed by the plugin shell.
extern ThreadPool* g_pThreadPool;

// The stop request of background work: 1 asks every running fit and ChiScape
// computation to stop when it next looks. Read and written with relaxed order.
extern std::atomic<int> fitRequest;

// Set while a ChiScape run is in progress.
extern std::atomic<bool> gComputingChiScape;

// 1 while the ChiScape analysis belongs to a run: one in progress, or a
// "chiscape" task pending or waiting for a fit to end (it sets the flag only
// once it runs alone). Loads and a second start keep off the analysis then.
// On the main thread, which alone submits "chiscape", the answer stays true
// until it checks again.
int chiscapeBusy();

// ---------------------------------------------------------------- the task "simulate"

// Argument record of "simulate".
struct SimulateTaskArgs {
	DravonSystem* system; // the system to simulate (not owned)
	RunSettings settings; // the settings the simulation reads, copied at request time
};

// Every dirty experiment of the system becomes queued, then "simulate" is
// submitted to g_pThreadPool with limit 2. Returns 1 when submitted; 0 when
// refused (the queued experiments are simulated by the task still pending or
// by the next one) or when there is no pool (the experiments stay dirty).
int TP_REQUEST_simulate( DravonSystem* system );
// The task body: under the system's simulation lock and with the record's
// settings installed, brings every series in step with its master and
// simulates the queued experiments.
void TP_EXECUTE_simulate( void* record );

#endif
