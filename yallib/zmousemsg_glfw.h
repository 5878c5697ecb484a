// zmousemsg_glfw: mouse buttons and motion turned into messages, and the
// mouse state that widgets read directly.
//
// Invariants this file keeps:
// - Positions are pixels with the origin at the viewport's lower left
//   corner, y upwards. The "real" pair follows only the pointer, never a
//   spoofed move.
// - Only the first motion event of a frame counts in that frame: the next
//   frame's update posts one motion message with it per subscribed prefix
//   (or to the exclusive drag's holder while a button is down) when the
//   position changed. That update then takes the latest of the later ones,
//   which the update after posts, so the position never stays behind a
//   pointer at rest.
// - Button presses and releases are delivered at once (zMsgDispatchNow), not
//   queued; a release during an exclusive drag sends the drag release to the
//   holder and ends the drag instead of a MouseClick.
// - All of it runs on the main thread (callbacks inside the buffer swap, the
//   update once per frame, MouseSpoof inside dispatch); nothing is locked.
#ifndef ZMOUSEMSG_GLFW_H
#define ZMOUSEMSG_GLFW_H

#include "zhashtable.h"

#define ZMOUSEMSG_EXCLUSIVE_SIZE 256 // bytes of zMouseMsgExclusive, terminator included

extern int zMouseMsgX, zMouseMsgY;                 // pointer position, pixels
extern int zMouseMsgLastX, zMouseMsgLastY;         // position at the start of the current frame
extern int zMouseMsgRealX, zMouseMsgRealY;         // the pointer's own position (no spoofed moves)
extern int zMouseMsgLastRealX, zMouseMsgLastRealY; // the same at the start of the frame
extern int zMouseMsgViewportW, zMouseMsgViewportH; // viewport size, pixels
extern float zMouseMsgViewportWF, zMouseMsgViewportHF;
extern int zMouseMsgLState, zMouseMsgRState, zMouseMsgMState; // 1 while that button is down
extern int zMouseMsgMoved;                                    // the position changed since the last frame
extern int zMouseMsgFrameCounter;                             // frames seen by zMouseMsgUpdate
extern int zMouseMsgHook;                      // 1 once the button and motion callbacks are installed
extern int zMouseShift, zMouseCtrl, zMouseAlt; // modifier masks as last handed over by the keyboard
extern char zMouseMsgExclusive[ZMOUSEMSG_EXCLUSIVE_SIZE]; // prefix holding the exclusive drag; empty: none
extern ZHashTable zMouseMsgRequests;                      // prefixes that want every motion

// Per-frame step (host frame step 2): installs the callbacks on the first
// call, starts the frame, posts the motion messages.
void zMouseMsgUpdate();

void zMouseMsgRequestMovement( const char* prefix );
void zMouseMsgCancelMovement( const char* prefix );
// Grants the exclusive drag to prefix when no one holds it (1), else 0.
int zMouseMsgRequestExclusiveDrag( const char* prefix );
void zMouseMsgCancelExclusiveDrag();
int zMouseMsgIsExclusiveDrag();

void zMouseMsgUpdateKeyModifierState( int shift, int ctrl, int alt );
void zMouseMsgGetKeyModifier( int& shift, int& ctrl, int& alt );

// Window-layer callbacks (installed by the first zMouseMsgUpdate).
void zMouseMsgButtonHandler( int button, int action );
void zMouseMsgMotionHandler( int x, int y );

// "MouseSpoof": action MouseMove or MouseClick, dir D or U, which L, R or M,
// x and y in pixels (inPixels non-zero) or as fractions of the viewport.
void handleMouseSpoof( ZHashTable* msg );

#endif
