// pmutex: POSIX mutex wrapper. See pmutex.h.
#include "pmutex.h"

#include <assert.h>

PMutex::PMutex() {
	int err = pthread_mutex_init( &mutex, nullptr );
	assert( !err && "mutex init failed" );
}

PMutex::~PMutex() {
	int err = pthread_mutex_destroy( &mutex );
	assert( !err && "mutex destroy failed" );
}

// lock and unlock return 0 whatever pthread reports. Errors here and in the constructor and
// destructor are checked only by assert, which NDEBUG removes.
int PMutex::lock() {
	int err = pthread_mutex_lock( &mutex );
	assert( !err && "mutex lock failed" );
	return 0;
}

int PMutex::unlock() {
	int err = pthread_mutex_unlock( &mutex );
	assert( !err && "mutex unlock failed" );
	return 0;
}
