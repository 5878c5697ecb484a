// zui_layoutdump: a read-only text picture of the widgets a user sees, for
// programs that watch the window from outside (an end-to-end test that
// drives the real program by X input finds its widgets here).
//
// While a drag runs, a first line "#drag<TAB>source<TAB>target" names the
// dragged widget and the accepting one under the mouse (empty when none).
// Then one line per shown widget, parents before their children:
//   depth<TAB>name<TAB>class<TAB>x y w h<TAB>vx vy vw vh<TAB>flags<TAB>text
// x y w h is the widget's box in window pixels from the top left corner (y
// down); vx vy vw vh the part of it inside every ancestor's box and the
// window (0 0 0 0 when none is). flags: "s" selected, "d" disabled, "f"
// focused, "-" none. text is the widget's "text" (a number field's shown
// value) with tabs, line feeds and
// backslashes written as \t, \n and \\. A widget hidden, or under a hidden
// one, is left out with its children.
//
// The last line, "#pointer<TAB>x y<TAB>state", tells where the program last
// took the pointer (window pixels from the top left, y down: where a button
// pressed now lands) and whether work it has already been given will change
// the picture without further input: "busy" while a layout pass or messages
// that the next dispatch passes deliver are waiting, else "settled" (a
// message a timer holds does not count). A watcher that clicks what it sees
// waits for the pointer there in a settled picture.
//
// Main thread only.
#ifndef ZUI_LAYOUTDUMP_H
#define ZUI_LAYOUTDUMP_H

#include <string>

// The picture of the tree under the widget "root" (empty when there is none),
// its pointer line last.
std::string zuiLayoutDump();

// The pointer line alone.
std::string zuiLayoutDumpInput();

// Writes the picture to path when it differs from the last one written (the
// file is replaced whole: a reader never sees half of it). 1 when written.
// Each time it also appends "name<TAB>text" to path + ".texts" for every
// widget whose text is new or changed, so a watcher also learns of texts
// that showed for a frame only (a short run's progress line).
int zuiLayoutDumpWrite( const char* path );

// For a frame that draws nothing (so changed no widget): writes the picture
// as zuiLayoutDumpWrite does when its pointer line differs from the last one
// written (the pointer was taken, or work came or went). 1 when written.
int zuiLayoutDumpWriteInput( const char* path );

#endif
