// zfiles: files of the user read and written safely.
//
// Reading: openRegularFile opens a path only when it is a regular file and
// never waits: a folder, a FIFO (also one nobody writes), a device or a
// socket is refused, saying what it is, before a byte is read.
//
// Writing whole: a file is written into a new temporary file in its folder
// (".vek-save-<pid>-<n>.tmp"), flushed, synced and closed, and only then
// renamed over the file it replaces. Whenever the writer fails or is killed,
// the file under its name is the old one whole or the new one whole. A
// symbolic link (or a chain of them) is followed and the file it ends at is
// replaced, the links staying as they are; a link to nothing, a loop of
// links, a folder, a FIFO or a device is refused with the reason, and so is
// a file the user may not write. The new file has the old one's permissions
// (and its owner and group, where the user may give them). A file of several
// names (hard links) is replaced under the name written only: its other
// names keep the old file (callers say so before they write). Every failure
// names its cause from the system's error (no space left on the device,
// permission denied, a read-only file system, a quota exceeded, ...).
// Temporary files that a killed writer left are removed by the next write
// into that folder, once their process has ended.
//
// Another program (a figure script) may write a file whole for this one: it
// is handed the names of temporary files made here beside the targets, and
// the files it wrote are synced and renamed over the targets here, once it
// has written them all.
//
// Nothing here touches a widget. Any thread; one thread per WholeFile (the
// test hooks are set while no write is under way).
#ifndef ZFILES_H
#define ZFILES_H

#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

// What st is when it is not a regular file ("it is a folder, not a file",
// "it is a FIFO (a named pipe), not a regular file", ...); "" for a regular
// file.
std::string notRegularFileKind( const struct stat& st );

// The file at path opened for binary reading when it is a regular file;
// null with the reason otherwise (the kind of file, or the system's error).
FILE* openRegularFile( const char* path, std::string& reason );

// Where a whole write of path goes.
struct WholeFileTarget {
	std::string path;   // the name asked for
	std::string target; // the file replaced: path after its symbolic links
	int exists = 0;     // 1 when target is there (a regular file)
	int otherNames = 0; // the target's names beside the one written (hard links)
};
// 1 and where a write of path goes; 0 with the reason when nothing may be
// written there: a link to nothing or round a loop, what is not a regular
// file, an existing file the user may not write.
int wholeFileTarget( const std::string& path, WholeFileTarget& out, std::string& reason );

// A whole write under way; it stays where it is from wholeFileBegin to
// wholeFileCommit or wholeFileAbandon (its stream points to it).
struct WholeFile {
	WholeFileTarget where;
	std::string tmpPath;    // the temporary file beside the target
	int fd = -1;            // the temporary file
	FILE* stream = nullptr; // buffered writes into fd; null once closed
	int error = 0;          // errno of the first write that failed, else 0
	long long written = 0;  // bytes that reached the temporary file
};
// Begins the write of path: 1 with f.stream ready, or 0 with the reason
// (nothing is then made).
int wholeFileBegin( WholeFile& f, const std::string& path, std::string& reason );
// Flushes, syncs and closes the temporary file and renames it over the
// target: 1, or 0 with the reason (the temporary file is then removed and
// the target is as it was).
int wholeFileCommit( WholeFile& f, std::string& reason );
// Ends a write without replacing anything: the temporary file goes.
void wholeFileAbandon( WholeFile& f );

// Writes text as the whole content of the file at path: 1 when it is
// there, else 0 with the reason (a sentence; the file as it was).
int writeFileWhole( const std::string& path, const std::string& text, std::string& reason );
// The same with the content made by write into the stream; write returns
// 0 when it could not make it (a failed write is found in any case).
int writeFileWhole( const std::string& path, const std::function<int( FILE* )>& write, std::string& reason );
// Adds text at the end of the file at path (made when it is not there) by
// writing the file whole: 1, or 0 with the reason (the file as it was).
int appendFileWhole( const std::string& path, const std::string& text, std::string& reason );

// The sentence that says where's target was not written, for the cause
// ("File too large"), adding that an existing file is as it was.
std::string wholeFileNotWritten( const WholeFileTarget& where, const std::string& cause );

// Temporary files for a whole write whose content another program writes
// (it is handed their names): one for each target, named
// ".vek-save-<pid>-<n>" and the target's extension (".eps", ".png"), with
// one serial n, so that the program may find each from the first. All lie in
// the first target's folder; each has its own target's permissions. 1, or 0
// with the reason (none is then left).
int wholeFileTemporaries( const std::vector<WholeFileTarget>& targets,
                          const std::vector<std::string>& extensions, std::vector<std::string>& tmpPaths,
                          std::string& reason );
// Syncs the temporary file tmpPath, which another program wrote for
// where's target: 1, or 0 with the reason.
int wholeFileSync( const std::string& tmpPath, const WholeFileTarget& where, std::string& reason );
// Renames the synced temporary file tmpPath over where's target: 1, or 0
// with the reason. A temporary file not put in place stays for the caller
// to remove; the target is then as it was.
int wholeFilePlace( const std::string& tmpPath, const WholeFileTarget& where, std::string& reason );

// The steps of a whole write, for tests that stop a writer part-way. step
// is called with the bytes that reached the temporary file: "write" after
// each write into it, then "synced", "closed" and "renamed".
struct WholeFileHooks {
	void ( *step )( const char* what, long long written );
};
extern WholeFileHooks wholeFileHooks;

#endif
