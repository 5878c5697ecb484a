// Work run in a child process of the test (fork, no new program): for what
// must happen in a process of its own (one that is killed part-way, one
// that drops to an unprivileged user, one with a private mount or a file
// size limit) while the test reads the outcome. The child starts as a copy
// of the test at that moment, so the test must have no other thread then:
// childThreadsSafe says so.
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
	std::string said;    // the text its work returned (empty when it did not return)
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

// Runs work in a child process; its returned text comes back through a
// pipe, and the child ends with _exit(0) (no exit handlers, no leak check).
// A child that is killed says what it wrote before (nothing: the text goes
// when the work returns).
inline ChildOutcome runInChild( const std::function<std::string()>& work ) {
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
		std::string said = work();
		for ( size_t done = 0; done < said.size(); ) {
			ssize_t w = write( fds[1], said.data() + done, said.size() - done );
			if ( w <= 0 ) break;
			done += (size_t)w;
		}
		close( fds[1] );
		fflush( nullptr );
		_exit( 0 );
	}
	close( fds[1] );
	char buf[4096];
	for ( ;; ) {
		ssize_t n = read( fds[0], buf, sizeof( buf ) );
		if ( n <= 0 ) break;
		out.said.append( buf, (size_t)n );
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

// Drops the calling process for good to the user and group given (by
// default "nobody", 65534): 1 on success. Only a privileged process can.
inline int dropToUser( uid_t uid = 65534, gid_t gid = 65534 ) {
	return setgroups( 0, nullptr ) == 0 && setgid( gid ) == 0 && setuid( uid ) == 0 && getuid() == uid &&
	       geteuid() == uid;
}

#endif
