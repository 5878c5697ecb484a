// Runs a piece of a case in a child process forked from the test, for what
// must not happen to the test process itself: a lowered resource limit, a
// dropped privilege, an exit. The child shares nothing with the test after
// the fork but the files; its standard error comes back as text and its
// exit status as the result.
#ifndef VEK_TESTS_CHILDPROCESS_H
#define VEK_TESTS_CHILDPROCESS_H

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// Runs body in a forked child whose standard error goes to err; the child
// ends with body's value (or by its own exit). Returns the child's exit
// status, or -1 when it did not end by exiting (a signal) or could not be
// started.
inline int runInChild( const std::function<int()>& body, std::string& err ) {
	err.clear();
	int fds[2];
	if ( pipe( fds ) != 0 ) return -1;
	fflush( nullptr );
	pid_t pid = fork();
	if ( pid < 0 ) {
		close( fds[0] );
		close( fds[1] );
		return -1;
	}
	if ( pid == 0 ) {
		close( fds[0] );
		dup2( fds[1], 2 );
		close( fds[1] );
		int status = body();
		fflush( nullptr );
		_exit( status );
	}
	close( fds[1] );
	char buf[4096];
	for ( ;; ) {
		ssize_t n = read( fds[0], buf, sizeof( buf ) );
		if ( n > 0 )
			err.append( buf, (size_t)n );
		else if ( n == 0 || errno != EINTR )
			break;
	}
	close( fds[0] );
	int ws = 0;
	while ( waitpid( pid, &ws, 0 ) < 0 && errno == EINTR ) {
	}
	return WIFEXITED( ws ) ? WEXITSTATUS( ws ) : -1;
}

#endif
