// zconsole: the host's text console. On this platform there is no console
// window: the window operations do nothing and only the terminal's standard
// input works (waiting input, character mode, reading one character).
#ifndef ZCONSOLE_H
#define ZCONSOLE_H

extern int zconsoleExists;   // stays 0: no console window here
extern void* zconsoleHandle; // stays null

void zconsoleCreate();
void zconsoleFree();
void zconsoleShow( int show );
void zconsoleHide();
void zconsolePositionAlongsideCurrent();
void zconsolePositionAt( int x, int y, int w, int h );
void zconsoleGetPosition( int& x, int& y, int& w, int& h );
void zconsoleCls();
void zconsoleGotoXY( int x, int y );
void* zconsoleGetConsoleHwnd();
int zconsoleIsVisible();

int zconsoleKbhit();     // 1 when input waits on stdin, else 0
void zconsoleCharMode(); // terminal to character input (no line editing, min 1 char, no timeout)
int zconsoleGetch();     // next input character, a signed 8-bit value widened to int

#endif
