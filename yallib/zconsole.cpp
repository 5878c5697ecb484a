// zconsole: terminal input for the host console; window operations are empty.
#include "zconsole.h"

#include <stdio.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// The window operations below do nothing, and the console is reported as absent and hidden.
int zconsoleExists = 0;
void* zconsoleHandle = nullptr;

void zconsoleCreate() {}
void zconsoleFree() {}
void zconsoleShow( int ) {}
void zconsoleHide() {}
void zconsolePositionAlongsideCurrent() {}
void zconsolePositionAt( int, int, int, int ) {}
void zconsoleGetPosition( int&, int&, int&, int& ) {}
void zconsoleCls() {}
void zconsoleGotoXY( int, int ) {}
void* zconsoleGetConsoleHwnd() {
	return nullptr;
}
int zconsoleIsVisible() {
	return 0;
}

// Polls standard input with a zero timeout, so it never waits. It returns 1 only when input or end
// of file is ready to read.
int zconsoleKbhit() {
	fd_set fds;
	FD_ZERO( &fds );
	FD_SET( STDIN_FILENO, &fds );
	struct timeval tv = { 0, 0 };
	int r = select( STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv );
	return r > 0 && FD_ISSET( STDIN_FILENO, &fds ) ? 1 : 0;
}

void zconsoleCharMode() {
	struct termios t;
	if ( tcgetattr( STDIN_FILENO, &t ) != 0 ) return;
	// Only line buffering is turned off; echo is left as it is. With VMIN 1 and VTIME 0, a read
	// waits for one byte and returns as soon as it arrives.
	t.c_lflag &= ~(tcflag_t)ICANON;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	tcsetattr( STDIN_FILENO, TCSANOW, &t );
}

int zconsoleGetch() {
	unsigned char c = 0;
	if ( read( STDIN_FILENO, &c, 1 ) != 1 ) return -1;
	// Bytes 128 to 255 come back negative through signed char, so 0xE9 becomes -23. End of input
	// or a failed read gives -1.
	return (int)(signed char)c;
}
