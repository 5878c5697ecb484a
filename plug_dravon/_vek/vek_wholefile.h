// vek_wholefile: a file written whole or not at all.
//
// The text goes into a new temporary file beside the target (named
// ".vek-whole-<pid>-<n>.tmp"), which is checked at every write, flushed to
// the disk and closed, and only then renamed over the target. The target
// therefore holds either what it held before or the whole new text, never a
// part of it: a full disk, a file-size limit or a folder that cannot take
// the file leaves it as it was and removes the temporary file. A symbolic
// link is followed to the file it leads to, which is replaced while the link
// stays; a file that is there keeps its permission bits; a file of several
// names loses this name to the new file. Nothing is written over a folder, a
// FIFO or a device.
//
// The reason of a failure names the cause as the system gave it ("File too
// large", "Permission denied", ...), as a phrase without a final full stop.
// Main thread (or any one thread at a time per target).
#ifndef VEK_WHOLEFILE_H
#define VEK_WHOLEFILE_H

#include <stdio.h>

#include <functional>
#include <string>

// Writes text as the whole content of the file at path: 1 when it is
// there, else 0 with the reason (the target unchanged).
int writeFileWhole( const std::string& path, const std::string& text, std::string& reason );

// The same with the content made by write into the open temporary file; it
// returns 0 when it could not make it (a stream error is found by the check
// that follows it in any case).
int writeFileWhole( const std::string& path, const std::function<int( FILE* )>& write, std::string& reason );

#endif
