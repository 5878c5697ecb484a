// A count-down latch: threads meet on a count, never on timing. wait()
// returns once countDown() has been called as often as the count given.
#ifndef VEK_TESTS_LATCH_H
#define VEK_TESTS_LATCH_H

#include <condition_variable>
#include <mutex>

class Latch {
  public:
	explicit Latch( int count ) : count_( count ) {}
	void countDown() {
		std::lock_guard<std::mutex> lock( m_ );
		if ( count_ > 0 && --count_ == 0 ) cv_.notify_all();
	}
	void wait() {
		std::unique_lock<std::mutex> lock( m_ );
		cv_.wait( lock, [this] { return count_ == 0; } );
	}

  private:
	std::mutex m_;
	std::condition_variable cv_;
	int count_;
};

#endif
