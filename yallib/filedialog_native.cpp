// filedialog_native: the open and save choosers (see filedialog_native.h).
//
// Sections: back-end choice, zenity back-end, scripted back-end, choosers.
#include "filedialog_native.h"

#include "glfw2_adapter.h"
#include "zhashtable.h"
#include "zmsg.h"
#include "ztrace.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

// The spawned chooser inherits the process environment through this, including DISPLAY and PATH.
extern char** environ;

// ==== back-end choice ========================================================

static ZFileDialogBackend backend = zFileDialogZenity;

void zFileDialogSetBackend( ZFileDialogBackend b ) {
	// A null back-end falls back to zenity, so backend is never null when choose calls it.
	backend = b ? b : zFileDialogZenity;
}

static ZFileDialogDeferred deferred = nullptr;
// Non-zero sends every request to the deferred chooser; zero only when zenity is the back-end and
// cannot be found.
static int deferredAlways = 0;

void zFileDialogSetDeferred( ZFileDialogDeferred chooser, int always ) {
	deferred = chooser;
	deferredAlways = always;
}

// ==== zenity back-end ========================================================

namespace {

// 1 << 20 is 1 MiB; output past it is still read so the child never blocks on a full pipe, but it
// is dropped.
const size_t kMaxOutput = 1 << 20; // bytes of the chooser's output read at most

// "zenity" in the first PATH folder that holds it as an executable; empty when none.
std::string findOnPath( const char* program ) {
	// Without PATH nothing is searched and the result is empty.
	const char* path = getenv( "PATH" );
	if ( !path ) return std::string();
	std::string all( path );
	size_t begin = 0;
	for ( ;; ) {
		size_t end = all.find( ':', begin );
		std::string dir = all.substr( begin, end == std::string::npos ? std::string::npos : end - begin );
		// An empty PATH entry (as in "::" or a leading ":") stands for the current folder.
		if ( dir.empty() ) dir = ".";
		std::string candidate = dir + "/" + program;
		struct stat st;
		// Only a regular file the process may execute counts; a folder or a non-executable file of
		// that name is skipped and the search goes on.
		if ( stat( candidate.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) &&
		     access( candidate.c_str(), X_OK ) == 0 )
			return candidate;
		if ( end == std::string::npos ) break;
		begin = end + 1;
	}
	return std::string();
}

std::string withSlash( const std::string& folder ) {
	// An empty folder stays empty, so no "--filename=/" is produced from it.
	if ( folder.empty() || folder.back() == '/' ) return folder;
	return folder + "/";
}

int hasFilter( const std::string& extension ) {
	// Example: "kin" is a filter; "" and "*.kin" mean no filter.
	return !extension.empty() && extension[0] != '*';
}

// Runs program with args (stdin and stderr on /dev/null), collecting its
// standard output. Returns 1 with the exit status in status, 0 when it could
// not be started or did not exit normally.
int runCollecting( const std::string& program, const std::vector<std::string>& args, std::string& out,
                   int& status ) {
	int fds[2];
	if ( pipe( fds ) != 0 ) return 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init( &actions );
	// In the child, stdin and stderr go to /dev/null and stdout to the pipe's write end; both pipe
	// ends are then closed in the child, so only fd 1 refers to the pipe.
	posix_spawn_file_actions_addopen( &actions, 0, "/dev/null", O_RDONLY, 0 );
	posix_spawn_file_actions_adddup2( &actions, fds[1], 1 );
	posix_spawn_file_actions_addopen( &actions, 2, "/dev/null", O_WRONLY, 0 );
	posix_spawn_file_actions_addclose( &actions, fds[0] );
	posix_spawn_file_actions_addclose( &actions, fds[1] );
	std::vector<char*> argv;
	argv.push_back( const_cast<char*>( program.c_str() ) );
	for ( const std::string& a : args )
		argv.push_back( const_cast<char*>( a.c_str() ) );
	argv.push_back( nullptr );
	pid_t pid;
	int rc = posix_spawn( &pid, program.c_str(), &actions, nullptr, argv.data(), environ );
	posix_spawn_file_actions_destroy( &actions );
	// The parent must drop its write end; otherwise read below would never see end-of-file after
	// the child exits.
	close( fds[1] );
	// On a failed spawn, rc is the error number and no child exists, so there is nothing to wait
	// for.
	if ( rc != 0 ) {
		close( fds[0] );
		return 0;
	}
	char buf[4096];
	for ( ;; ) {
		ssize_t n = read( fds[0], buf, sizeof( buf ) );
		// A read interrupted by a signal is retried; any other error or end-of-file ends the loop.
		if ( n < 0 && errno == EINTR ) continue;
		if ( n <= 0 ) break;
		// The check is before appending, so out can pass kMaxOutput by up to one buffer of 4096
		// bytes.
		if ( out.size() < kMaxOutput ) out.append( buf, (size_t)n );
	}
	close( fds[0] );
	int st;
	// waitpid is retried after EINTR so the child is reaped; any other failure returns 0.
	while ( waitpid( pid, &st, 0 ) < 0 )
		if ( errno != EINTR ) return 0;
	// A child ended by a signal reports no exit status and counts as not run.
	if ( !WIFEXITED( st ) ) return 0;
	status = WEXITSTATUS( st );
	return 1;
}

} // namespace

std::vector<std::string> zFileDialogZenityArgs( const ZFileDialogRequest& r ) {
	std::vector<std::string> a;
	a.push_back( "--file-selection" );
	if ( r.isOpen ) {
		if ( r.chooseFolder ) a.push_back( "--directory" );
		// Example: open with folder "/tmp/runs" gives "--filename=/tmp/runs/"; a folder chooser
		// skips the file filter.
		if ( !r.folder.empty() ) a.push_back( "--filename=" + withSlash( r.folder ) );
		if ( !r.chooseFolder && hasFilter( r.extension ) ) a.push_back( "--file-filter=*." + r.extension );
	} else {
		a.push_back( "--save" );
		a.push_back( "--confirm-overwrite" );
		if ( !r.folder.empty() || !r.fileName.empty() )
			a.push_back( "--filename=" + withSlash( r.folder ) + r.fileName );
		if ( hasFilter( r.extension ) ) a.push_back( "--file-filter=*." + r.extension );
	}
	return a;
}

int zFileDialogZenity( const ZFileDialogRequest& request, ZFileDialogAnswer& answer ) {
	// The answer is reset first, so every early return leaves it unconfirmed.
	answer = ZFileDialogAnswer();
	const char* display = getenv( "DISPLAY" );
	const char* wayland = getenv( "WAYLAND_DISPLAY" );
	// An unset or empty DISPLAY and WAYLAND_DISPLAY together mean there is nowhere to show the
	// chooser.
	if ( !( display && *display ) && !( wayland && *wayland ) ) {
		trace( "file chooser: no display to show it on\n" );
		return 0;
	}
	std::string program = findOnPath( "zenity" );
	if ( program.empty() ) {
		trace( "file chooser: the program zenity is not installed\n" );
		return 0;
	}
	std::string out;
	int status = -1;
	if ( !runCollecting( program, zFileDialogZenityArgs( request ), out, status ) ) {
		trace( "file chooser: %s could not be run\n", program.c_str() );
		return 0;
	}
	// Any non-zero exit is an unconfirmed answer with a return of 1; only statuses other than 1
	// are traced.
	if ( status != 0 ) {
		if ( status != 1 ) trace( "file chooser: zenity ended with status %d\n", status );
		return 1; // cancelled
	}
	// A choice must end in a line feed; output without one, including empty output, is taken as no
	// choice.
	if ( out.empty() || out.back() != '\n' ) {
		trace( "file chooser: zenity reported no path\n" );
		return 1;
	}
	// Removing the one trailing line feed leaves the path; an empty remainder is a cancel.
	out.pop_back();
	if ( out.empty() ) return 1;
	// A line feed left inside means the path itself held one, since zenity prints the path
	// followed by one line feed.
	if ( out.find( '\n' ) != std::string::npos ) {
		trace(
		    "file chooser: the chosen path holds a line feed and cannot be told apart; taken as a cancel\n" );
		return 1;
	}
	answer.confirmed = 1;
	answer.paths.push_back( out );
	// Only a save answer claims overwriting was confirmed, because of the "--confirm-overwrite"
	// argument.
	answer.overwriteConfirmed = request.isOpen ? 0 : 1;
	return 1;
}

// ==== scripted back-end ======================================================

std::vector<ZFileDialogRequest> zFileDialogScriptRequests;
static std::deque<ZFileDialogAnswer> scriptAnswers;

void zFileDialogScriptPush( int confirmed, const std::vector<std::string>& paths, int overwriteConfirmed ) {
	ZFileDialogAnswer a;
	a.confirmed = confirmed;
	a.paths = paths;
	a.overwriteConfirmed = overwriteConfirmed;
	scriptAnswers.push_back( a );
}

void zFileDialogScriptClear() {
	scriptAnswers.clear();
	zFileDialogScriptRequests.clear();
}

int zFileDialogScripted( const ZFileDialogRequest& request, ZFileDialogAnswer& answer ) {
	// Every request is recorded, including those that find no answer left.
	zFileDialogScriptRequests.push_back( request );
	// With no answer queued, 0 makes choose treat the chooser as not shown, that is a cancel.
	if ( scriptAnswers.empty() ) return 0;
	answer = scriptAnswers.front();
	scriptAnswers.pop_front();
	return 1;
}

// ==== choosers ===============================================================

namespace {

int isFolder( const std::string& path ) {
	struct stat st;
	return !path.empty() && stat( path.c_str(), &st ) == 0 && S_ISDIR( st.st_mode );
}

// Runs the back-end and queues the outcome.
void choose( const ZFileDialogRequest& request, const char* okMsg, const char* cancelMsg ) {
	// The deferred chooser is tried when installed and either always set or zenity is the back-end
	// but not found on PATH; if it returns 0 the normal back-end runs instead.
	if ( deferred &&
	     ( deferredAlways || ( backend == zFileDialogZenity && findOnPath( "zenity" ).empty() ) ) &&
	     deferred( request, okMsg, cancelMsg ) )
		return;
	ZFileDialogAnswer answer;
	if ( !backend( request, answer ) ) {
		trace( "file chooser: could not be shown; taken as a cancel\n" );
		// The answer is reset so a back-end that failed halfway cannot leave a partial answer
		// behind.
		answer = ZFileDialogAnswer();
	}
	// A confirmed answer with no paths also counts as a cancel; a null cancelMsg queues nothing.
	if ( !answer.confirmed || answer.paths.empty() ) {
		if ( cancelMsg ) zMsgQueue( "%s", cancelMsg );
		return;
	}
	if ( !okMsg ) return;
	for ( const std::string& path : answer.paths ) {
		ZHashTable* msg = new ZHashTable();
		// Each path gets its own table built from okMsg's keys, and the path goes in as a value
		// under "filespec", so it is never parsed as message text.
		msg->putEncoded( okMsg );
		// Only a save whose back-end confirmed overwriting gets "overwriteExisting"; an open never
		// does.
		if ( !request.isOpen && answer.overwriteConfirmed ) msg->putS( "overwriteExisting", "1" );
		msg->putS( "osx", "1" );
		msg->putS( "filespec", path.c_str() );
		zMsgQueue( msg );
	}
}

ZFileDialogRequest makeRequest( int isOpen, const char* folder, const char* fileName,
                                const char* extension ) {
	ZFileDialogRequest r;
	r.isOpen = isOpen;
	r.folder = folder ? folder : "";
	r.fileName = fileName ? fileName : "";
	r.extension = extension ? extension : "";
	// A folder chooser only for an open with no file name and no extension whose folder exists as
	// a folder; a save never chooses a folder.
	r.chooseFolder = isOpen && r.fileName.empty() && r.extension.empty() && isFolder( r.folder );
	return r;
}

} // namespace

void GetOpenFileFromUser( const char*, const char* folder, const char* fileName, const char* extension,
                          const char* okMsg, const char* cancelMsg ) {
	choose( makeRequest( 1, folder, fileName, extension ), okMsg, cancelMsg );
}

void GetSaveFileFromUser( const char*, const char* folder, const char* fileName, const char* extension,
                          const char* okMsg, const char* cancelMsg ) {
	choose( makeRequest( 0, folder, fileName, extension ), okMsg, cancelMsg );
}

void chooseFileNative( const char* title, const char* fileSpec, int isOpen, const char* okMsg,
                       const char* cancelMsg ) {
	std::string given = fileSpec ? fileSpec : "";
	std::string folder, name, ext;
	// Opening an existing folder keeps the whole path as the folder, leaving name and extension
	// empty, which makes makeRequest choose a folder.
	if ( isOpen && isFolder( given ) )
		folder = withSlash( given );
	else {
		size_t slash = given.rfind( '/' );
		// Example: "/tmp/runs/a.kin" gives folder "/tmp/runs/", name "a.kin", extension "kin";
		// "notes" gives no folder, name "notes" and no extension.
		folder = slash == std::string::npos ? std::string() : given.substr( 0, slash + 1 );
		name = slash == std::string::npos ? given : given.substr( slash + 1 );
		// The dot is searched in the name only: "a.b.kin" gives "kin", and "/tmp/x.d/file" gives
		// no extension.
		size_t dot = name.rfind( '.' );
		if ( dot != std::string::npos ) ext = name.substr( dot + 1 );
	}
	if ( isOpen )
		GetOpenFileFromUser( title, folder.c_str(), name.c_str(), ext.c_str(), okMsg, cancelMsg );
	else
		GetSaveFileFromUser( title, folder.c_str(), name.c_str(), ext.c_str(), okMsg, cancelMsg );
	// The chooser call has returned by now, so the window's context, focus and arrow cursor are
	// restored for the next frame.
	glfw2MakeContextCurrent();
	glfw2FocusWindow();
	glfw2SetArrowCursor();
}
