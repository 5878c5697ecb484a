// _vek_project: the project as a whole: emptying it, loading and saving it
// (binary "mec" files and the older text projects) and the four project
// commands "Vek_NewProject", "Vek_Open", "Vek_Save" and "Vek_SaveAs".
// Main thread only.
//
// Opening is checked: a file is read whole into fresh objects before the
// open project is cleared, so a file that is refused leaves the project, its
// interface and its fit as they were.
//
// Saving is atomic (zfiles): the file is written to a temporary file in
// the target's folder, flushed, checked and closed, then renamed over the
// target; on any failure, and after a kill at any point, the target is the
// last good file whole or the new one whole. A symbolic link is not
// replaced: the file its chain of links leads to is the target (a link to
// nothing, a folder, a FIFO or a device is refused with the reason). A file
// the user may not write is refused with the reason, as an editor refuses
// it; the new file keeps the old one's permissions. A file of several names
// (hard links) is replaced under the name saved only: "Vek_Save" says first
// that its other names keep the project as it was, and saves on OK (the
// automatic test asks nothing and says it on the standard error). Every
// failure names its cause (no space left, permission denied, a read-only
// file system, ...). A save also removes from its folder the temporary
// files that earlier saves left when they were killed before their rename:
// only files of the program's own name pattern (".vek-save-<pid>-<n>.tmp")
// whose process no longer exists, never those of a running program. The
// project's names (kSystem's "filename", the program option
// "Vek_lastMecLoaded", the label "modelFilename") change only after a
// successful save. A path or any other text of the user or of a file never
// becomes part of a message text: it travels as a table value, or is parked
// here while a box waits for the user's answer.
#ifndef VEK_SHELL_PROJECT_H
#define VEK_SHELL_PROJECT_H

#include <stdio.h>

#include <string>

class ZHashTable;

// 1 after a successful load, 0 after modelClear (a refused load leaves it).
extern int modelValid;
// The name waiting for the user's answer to "Overwrite File?".
extern std::string overwriteExistingFilename;

// Empties the project: the mechanism with its experiments and constraint
// sets (under kSystem's simulation lock), the repository when
// clearRepository is non-zero, the global fit, the revert stack and the
// ChiScape analysis; lastModelFit, repoFit and stdErrBoundFits stay.
void modelClear( int clearRepository );

// 1 when the project file at path, binary or the older text format, loads:
// it is read whole into fresh objects, and nothing of the open project
// changes.
bool modelFileLoads( const char* path );

// Why the last file that modelFileLoads or modelLoad refused was refused:
// its path; unreadable 1 when it could not be opened and read (it does not
// exist, it is a folder, a FIFO or a device: such a file is refused at once,
// before a byte is read); the reason ("" when none is known beyond "not a
// project file"): the system's error, the kind of file, or the text
// reader's "Error on line %d: ...".
struct LoadRefusal {
	std::string path;
	int unreadable = 0;
	std::string reason;
};
const LoadRefusal& modelLoadRefusal();

// Loads a project file, binary or the older text format. A file that would
// be refused is refused first (modelFileLoads; checked: the caller has just
// seen it load) and false changes nothing: the open project stays as it
// was. A file that loads replaces the project. (Should the file change
// between the check and the load so that the load fails, the project is
// left empty and false returned.)
bool modelLoad( const char* path, int checked = 0 );

// Writes the project to path (atomically, see above; through its links).
// 1 on success; on failure a box says why and any file at path is as it
// was.
int modelSave( const char* path );

// Whether the project changed since it was made, opened or saved. Every
// edit marks it: the edit handlers' common "Vek_ModelDirty" (unless it
// follows a load), an edit of a setting the file holds (projectStoreI and
// its kin below), a completed model fit, a ChiScape result or its
// deletion, imported or deleted data, a species or state moved in the
// mechanism's drawings. What only records the view (the sections open, a
// maximised plot, the plot ranges a simulation sets, a pan of the
// drawings) is no change. New, Open and quitting ask before they discard a
// changed project ("Discard Unsaved Changes?"; OK repeats the command
// confirmed, Cancel keeps everything); nothing is asked of an unchanged
// project, nor within the automatic test.
int projectChanged();
void projectMarkChanged();
// The project was just made, opened or saved: unchanged from here. The
// messages the command in hand queued (its own "Vek_ModelDirty" and what
// they queue in turn) are handled before the next frame's input, and do
// not count as edits.
void projectMarkUnchanged();
// An edit of a setting the project file holds (a description, an experiment's
// or a plot's setting, a fit or ChiScape option): the value is stored under
// key, and the project is marked changed when it differs from the value held
// (a missing key reads as dflt, as the control that shows the setting reads
// it). A check box reports its state when it is first drawn, and a rebuilt
// editor may send its text again: such a report finds the value held and
// changes nothing. 1 when the value changed.
int projectStoreI( ZHashTable& table, const char* key, int value, int dflt );
int projectStoreD( ZHashTable& table, const char* key, double value, double dflt );
int projectStoreS( ZHashTable& table, const char* key, const std::string& value, const char* dflt );
// The same for a setting the program keeps in a variable of its own, which
// the project options gather before a save.
int projectStoreVar( int& variable, int value );
// The plugin's answer to a request to quit (the window's close button, the
// quit key): 1 when the program may close now; 0 when the project has
// unsaved changes, in which case the question is shown (its OK queues
// "type=QuitApp confirmed=1", Cancel keeps the program running).
int projectMayQuit();

// What saving asks of the outside world, replaceable by tests: the writer
// of the file's body.
struct ProjectSaveHooks {
	int ( *writeBody )( FILE* file );
};
extern ProjectSaveHooks projectSaveHooks;
ProjectSaveHooks defaultProjectSaveHooks();

#endif
