// Runs one body on several threads that start together: each waits at a
// start line until all have reached it, so their work overlaps as much as
// the machine allows. Used to show that shared state survives readers and
// writers on several threads (with ThreadSanitizer, that nothing races).
#ifndef TESTS_TOGETHER_H
#define TESTS_TOGETHER_H

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// body( w ) runs on thread w and returns the number of failures it saw; the
// result holds each thread's count once all are joined.
inline std::vector<int> runTogether( int threads, const std::function<int( int )>& body ) {
	std::atomic<int> ready( 0 );
	std::vector<int> failures( threads, 0 );
	std::vector<std::thread> pool;
	for ( int w = 0; w < threads; w++ ) {
		pool.emplace_back( [&, w]() {
			ready++;
			while ( ready.load() < threads )
				std::this_thread::yield();
			failures[w] = body( w );
		} );
	}
	for ( auto& th : pool )
		th.join();
	return failures;
}

#endif
