// Work run in a child process of the test (fork, no new program): for what
// must happen in a process of its own (one that is killed part-way, one
// that drops to an unprivileged user, one with a private mount, a lowered
// resource limit or an exit) while the test reads the outcome. The child
// starts as a copy of the test at that moment, so the test must have no
// other thread then: childThreadsSafe says so.
//
// Two shapes: runInChild(work) returns the text the work returned and how
// the child ended; runInChild(body, err) gives the child's standard error
// and its exit status (body's value, or its own exit).
#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// How a child ended and what it said.
struct ChildOutcome {
	int exitStatus = -1; // its exit status when it exited, else -1
	int signal = 0;      // the signal that ended it, else 0
	std::string said;    // what came back through the pipe
};

// 1 when this process has one thread, so that a child made by fork has
// every lock free and every structure whole.
inline int childThreadsSafe() {
	DIR* d = opendir( "/proc/self/task" );
	if ( !d ) return 0;
	int n = 0;
	while ( dirent* e = readdir( d ) )
		n += e->d_name[0] != '.';
	closedir( d );
	return n == 1;
}

// Forks; the child runs child(fd) with fd the pipe's writing end and ends
// with _exit of its value (no exit handlers, no leak check). The parent
// reads the pipe to its end and waits for the child.
inline ChildOutcome forkReadingPipe( const std::function<int( int )>& child ) {
	ChildOutcome out;
	int fds[2];
	if ( pipe( fds ) != 0 ) return out;
	fflush( nullptr );
	pid_t pid = fork();
	if ( pid < 0 ) {
		close( fds[0] );
		close( fds[1] );
		return out;
	}
	if ( pid == 0 ) {
		close( fds[0] );
		int status = child( fds[1] );
		fflush( nullptr );
		_exit( status );
	}
	close( fds[1] );
	char buf[4096];
	for ( ;; ) {
		ssize_t n = read( fds[0], buf, sizeof( buf ) );
		if ( n > 0 )
			out.said.append( buf, (size_t)n );
		else if ( n == 0 || errno != EINTR )
			break;
	}
	close( fds[0] );
	int status = 0;
	pid_t got;
	while ( ( got = waitpid( pid, &status, 0 ) ) < 0 && errno == EINTR )
		;
	if ( got == pid && WIFEXITED( status ) ) out.exitStatus = WEXITSTATUS( status );
	if ( got == pid && WIFSIGNALED( status ) ) out.signal = WTERMSIG( status );
	return out;
}

// Runs work in a child; its returned text comes back through a pipe, and
// the child ends with status 0. A child that is killed says nothing: the
// text goes when the work returns.
inline ChildOutcome runInChild( const std::function<std::string()>& work ) {
	return forkReadingPipe( [&work]( int fd ) {
		std::string said = work();
		for ( size_t done = 0; done < said.size(); ) {
			ssize_t w = write( fd, said.data() + done, said.size() - done );
			if ( w <= 0 ) break;
			done += (size_t)w;
		}
		close( fd );
		return 0;
	} );
}

// Runs body in a child whose standard error comes back in err; the child
// ends with body's value (or by its own exit). Returns the child's exit
// status, or -1 when it did not end by exiting (a signal) or could not be
// started.
inline int runInChild( const std::function<int()>& body, std::string& err ) {
	ChildOutcome out = forkReadingPipe( [&body]( int fd ) {
		dup2( fd, 2 );
		close( fd );
		return body();
	} );
	err = out.said;
	return out.exitStatus;
}

// Drops the calling process for good to the user and group given (by
// default "nobody", 65534): 1 on success. Only a privileged process can.
inline int dropToUser( uid_t uid = 65534, gid_t gid = 65534 ) {
	return setgroups( 0, nullptr ) == 0 && setgid( gid ) == 0 && setuid( uid ) == 0 && getuid() == uid &&
	       geteuid() == uid;
}

#endif
