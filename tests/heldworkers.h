// Pool workers held inside a task until released: a task given
// HeldWorkers::task stays in the pool (and the tasks behind it pending) for
// as long as a test needs. Threads meet on the count inside, never on timing.
#ifndef VEK_TESTS_HELDWORKERS_H
#define VEK_TESTS_HELDWORKERS_H

#include <condition_variable>
#include <mutex>

struct HeldWorkers {
	std::mutex m;
	std::condition_variable cv;
	int inside = 0;
	bool release = false;
	static void task( void* arg ) {
		HeldWorkers* h = (HeldWorkers*)arg;
		std::unique_lock<std::mutex> g( h->m );
		h->inside++;
		h->cv.notify_all();
		h->cv.wait( g, [h] { return h->release; } );
	}
	void waitInside( int n ) {
		std::unique_lock<std::mutex> g( m );
		cv.wait( g, [&] { return inside >= n; } );
	}
	void releaseAll() {
		std::lock_guard<std::mutex> g( m );
		release = true;
		cv.notify_all();
	}
};

#endif
