// pmutex: the one lock type of the system.
//
// A PMutex is a plain, non-recursive POSIX mutex: a thread must never lock it
// twice. Every locked structure (thread-safe tables, the trace log, the
// message queue, the engine's simulation and status locks) uses it. A failing
// pthread call is a broken invariant and ends the program through assert.
#ifndef PMUTEX_H
#define PMUTEX_H

#include <pthread.h>

struct PMutex {
	pthread_mutex_t mutex; // the underlying POSIX mutex, default attributes

	PMutex();
	~PMutex();
	PMutex( const PMutex& ) = delete;
	PMutex& operator=( const PMutex& ) = delete;

	int lock();   // returns 0; a failure is fatal
	int unlock(); // returns 0; a failure is fatal
};

// Scope guard: locks on construction, unlocks on destruction. A null mutex is
// allowed and does nothing, so optional locks can use the same guard.
struct PMutexLock {
	PMutex* m; // the held mutex, or null

	explicit PMutexLock( PMutex* _m ) : m( _m ) {
		if ( m ) m->lock();
	}
	explicit PMutexLock( PMutex& _m ) : m( &_m ) { m->lock(); }
	~PMutexLock() {
		if ( m ) m->unlock();
	}
	PMutexLock( const PMutexLock& ) = delete;
	PMutexLock& operator=( const PMutexLock& ) = delete;
};

#endif
