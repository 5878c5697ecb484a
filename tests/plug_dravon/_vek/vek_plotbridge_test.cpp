// The plotting bridge against a temporary home folder and a stub
// interpreter (a shell script written here that records its argument
// vector, NUL-separated, and exits with the status in a file beside it):
// the start-up files as a table (none, quoted lines, several, a relative
// element and other unusable folders refused); file names with "$(...)",
// backquotes, quotes, blanks and ";" arrive unchanged and nothing in them
// runs; the script's exit status reaches the caller; a missing script is
// not run; the probe and the version lines; start-up's probe on its own
// std::thread, which does not hold start-up up and hands over the same
// answer, versions and trace lines. The figures: each written whole beside
// its name or not at all (the stub writes the temporary files it is handed,
// or leaves one out, and says on its standard error what a script would),
// the figures of a set put in place together, and the cause read from one
// line of the script's error output.
#include "vek_plotbridge.h"

#include "zhostglobals.h"
#include "ztrace.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void writeFile( const std::string& path, const std::string& text, int mode = 0644 ) {
	std::ofstream( path, std::ios::binary ) << text;
	chmod( path.c_str(), (mode_t)mode );
}

bool exists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

// 1 when path is a figure's temporary name in folder ("" for the working
// folder): ".vek-save-<this process>-<n>.eps".
bool temporaryBeside( const std::string& path, const std::string& folder ) {
	std::string head = folder + ".vek-save-" + std::to_string( (long)getpid() ) + "-";
	if ( path.compare( 0, head.size(), head ) || path.size() < head.size() + 5 ) return false;
	std::string n = path.substr( head.size(), path.size() - head.size() - 4 );
	return path.substr( path.size() - 4 ) == ".eps" && !n.empty() &&
	       n.find_first_not_of( "0123456789" ) == std::string::npos;
}

// The names of the temporary files in folder.
std::vector<std::string> temporaries( const std::string& folder ) {
	std::vector<std::string> out;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			if ( !strncmp( e->d_name, ".vek-save-", 10 ) ) out.push_back( e->d_name );
		closedir( d );
	}
	return out;
}

std::string readFile( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

const char* kStub =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "printf '%s\\0' \"$@\" > \"$d/args.txt\"\n"
    "case \"$1\" in *pythonTest.py) printf 'junk\\np-Python 9.9\\nm-plotlib 1.0\\nm-other\\n' > "
    "\"$2\" ;; esac\n"
    // A figure: the EPS and the PNG beside it, unless the files "no-eps",
    // "no-png" say otherwise; the file "say" goes to its standard error.
    "case \"$2\" in *.eps)\n"
    "  [ -e \"$d/no-eps\" ] || printf 'new eps\\n' > \"$2\"\n"
    "  [ -e \"$d/no-png\" ] || printf 'new png\\n' > \"${2%.eps}.png\" ;;\n"
    "esac\n"
    "[ -e \"$d/say\" ] && cat \"$d/say\" >&2\n"
    "echo \"Python 9.9\"\n"
    "exit $(cat \"$d/status\")\n";

class Bridge : public ::testing::Test {
  public:
	std::string dir;  // the temporary folder of the case (absolute)
	std::string home; // its home folder
	std::string oldHome;
	char oldPlugin[PLUGIN_NAME_SIZE];

	void SetUp() override {
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/bridgeXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		home = dir + "/home";
		mkdir( home.c_str(), 0755 );
		const char* h = getenv( "HOME" );
		oldHome = h ? h : "";
		setenv( "HOME", home.c_str(), 1 );
		memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", ( dir + "/plugin" ).c_str() );
		mkdir( ( dir + "/plugin" ).c_str(), 0755 );
		mkdir( ( dir + "/plugin/python" ).c_str(), 0755 );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 0;
		pythonVersions.clear();
	}
	void TearDown() override {
		setenv( "HOME", oldHome.c_str(), 1 );
		memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
		options.putS( "pluginPath__vek", nullptr );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 0;
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ( 0, system( cmd.c_str() ) );
	}

	// A folder holding the stub interpreter "python" that exits with status.
	std::string stubFolder( const char* name, int status = 0 ) {
		std::string f = dir + "/" + name;
		mkdir( f.c_str(), 0755 );
		writeFile( f + "/python", kStub, 0755 );
		writeFile( f + "/status", std::to_string( status ) + "\n" );
		return f;
	}
	// The arguments the stub in folder received (after its own name).
	std::vector<std::string> argsOf( const std::string& folder ) {
		std::string raw = readFile( folder + "/args.txt" );
		std::vector<std::string> out;
		size_t a = 0;
		for ( size_t b; ( b = raw.find( '\0', a ) ) != std::string::npos; a = b + 1 )
			out.push_back( raw.substr( a, b - a ) );
		return out;
	}
	void ready( const std::string& folder ) {
		pythonPath = folder + "/";
		pythonInitialized = pythonAvailable = 1;
	}
};

TEST_F( Bridge, StartUpFiles ) {
	std::string one = stubFolder( "one" ), two = stubFolder( "two" ), three = stubFolder( "three" );
	std::string empty = dir + "/empty";
	mkdir( empty.c_str(), 0755 );
	std::string notExec = dir + "/noexec";
	mkdir( notExec.c_str(), 0755 );
	writeFile( notExec + "/python", "#!/bin/sh\n", 0644 );
	std::string folderNamedPython = dir + "/dirpy";
	mkdir( folderNamedPython.c_str(), 0755 );
	mkdir( ( folderNamedPython + "/python" ).c_str(), 0755 );
	// A relative element that would hold an interpreter from the working folder.
	char cwd[1024];
	ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
	std::string relative = dir.substr( strlen( cwd ) + 1 ) + "/one";
	ASSERT_TRUE( exists( relative + "/python" ) );

	struct Case {
		const char* what;
		std::vector<std::pair<const char*, std::string>> files; // start-up file name, text
		std::string expected;                                   // pythonPath afterwards
	};
	const std::vector<Case> cases = {
	    { "no start-up files", {}, "" },
	    { "a quoted list", { { ".bash_profile", "export PATH=\"" + one + ":$PATH\"\n" } }, one + "/" },
	    { "a quoted single folder", { { ".profile", "# mine\nexport PATH=\"" + two + "\"\n" } }, two + "/" },
	    { "an unquoted list, CRLF lines",
	      { { ".bashrc", "export PATH=" + empty + ":" + one + "\r\n" } },
	      one + "/" },
	    { "several: the last file's last find wins",
	      { { ".bash_profile", "export PATH=" + one + "\n" },
	        { ".profile", "export PATH=" + two + ":" + empty + "\n" },
	        { ".bashrc", "export PATH=" + three + ":" + empty + "\nexport PATH=" + empty + "\n" } },
	      three + "/" },
	    { "a relative element is refused", { { ".profile", "export PATH=" + relative + "\n" } }, "" },
	    { "no executable, a folder named python, a variable",
	      { { ".profile", "export PATH=" + notExec + ":" + folderNamedPython + ":$HOME/bin\n" } },
	      "" },
	    { "only lines that begin with the export",
	      { { ".profile", "  export PATH=" + one + "\n# export PATH=" + two + "\nPATH=" + three + "\n" } },
	      "" },
	};
	for ( const Case& c : cases ) {
		for ( const char* f : { ".bash_profile", ".profile", ".bashrc" } )
			unlink( ( home + "/" + f ).c_str() );
		for ( auto& f : c.files )
			writeFile( home + "/" + f.first, f.second );
		pythonPath.clear();
		initPythonPath();
		EXPECT_EQ( c.expected, pythonPath ) << c.what;
	}
}

TEST_F( Bridge, ArgumentsArriveUnchangedAndNothingInThemRuns ) {
	std::string stub = stubFolder( "stub" );
	ready( stub );
	std::string script = dir + "/plugin/python/plotData.py";
	writeFile( script, "# the stub never reads it\n" );
	ASSERT_EQ( 0, chdir( dir.c_str() ) );
	const std::string data = dir + "/$(touch made1) data.txt", eps = dir + "/fig `touch made2`.eps",
	                  xLabel = "it's \"quoted\" \\ x", yLabel = "  two  blanks  ", marker = "o; touch made3",
	                  config = "none";
	EXPECT_EQ( 0, plotData( data.c_str(), eps.c_str(), xLabel.c_str(), yLabel.c_str(), 3, -2.3,
	                        marker.c_str(), config.c_str() ) );
	// The figure goes first, under a temporary name beside its own.
	std::vector<std::string> args = argsOf( stub );
	ASSERT_EQ( 9u, args.size() );
	EXPECT_TRUE( temporaryBeside( args[1], dir + "/" ) ) << args[1];
	args[1] = eps;
	EXPECT_EQ( ( std::vector<std::string>{ script, eps, data, xLabel, yLabel, "3", "-2.3", marker, config } ),
	           args );
	for ( const char* made : { "made1", "made2", "made3" } )
		EXPECT_FALSE( exists( dir + "/" + made ) ) << made << ": nothing in an argument ran";
	EXPECT_EQ( "new eps\n", readFile( eps ) );
	EXPECT_EQ( "new png\n", readFile( dir + "/fig `touch made2`.png" ) );
	// Far beyond any command-line buffer of old: 5,000 characters in one argument.
	const std::string longName( 5000, 'n' );
	writeFile( dir + "/plugin/python/plotChiscape.py", "" );
	EXPECT_EQ( 0, plotChiScape( longName.c_str(), "out.eps", "1", "2" ) );
	args = argsOf( stub );
	ASSERT_EQ( 5u, args.size() );
	EXPECT_TRUE( temporaryBeside( args[1], "" ) ) << args[1];
	EXPECT_EQ(
	    ( std::vector<std::string>{ dir + "/plugin/python/plotChiscape.py", args[1], longName, "1", "2" } ),
	    args );
	EXPECT_EQ( "new eps\n", readFile( dir + "/out.eps" ) );
	EXPECT_EQ( ( std::vector<std::string>{} ), temporaries( dir ) );
	ASSERT_EQ( 0, chdir( ( dir + "/.." ).c_str() ) );
}

TEST_F( Bridge, TheExitStatusReachesTheCaller ) {
	std::string stub = stubFolder( "stub", 3 );
	ready( stub );
	writeFile( dir + "/plugin/python/plotRateVsConc.py", "" );
	EXPECT_EQ( 3, plotRateVsConc( "t.txt", "f.eps", "Series 1", "k", "2", "0" ) );
	EXPECT_EQ( 7u, argsOf( stub ).size() );

	// A missing script is not run.
	unlink( ( stub + "/args.txt" ).c_str() );
	EXPECT_EQ( -1, plotFreeEnergy( "t.txt", "f.eps", "a", "b" ) );
	EXPECT_FALSE( exists( stub + "/args.txt" ) );
	// Nor is anything without an available interpreter.
	pythonAvailable = 0;
	EXPECT_EQ( -1, plotRateVsConc( "t.txt", "f.eps", "Series 1", "k", "2", "0" ) );
	EXPECT_FALSE( exists( stub + "/args.txt" ) );
	// An interpreter that cannot start.
	pythonAvailable = 1;
	pythonPath = dir + "/nowhere/";
	EXPECT_EQ( -1, plotRateVsConc( "t.txt", "f.eps", "Series 1", "k", "2", "0" ) );
}

TEST_F( Bridge, ProbeAndVersions ) {
	std::string stub = stubFolder( "stub" );
	writeFile( home + "/.profile", "export PATH=" + stub + ":/usr/bin\n" );
	writeFile( dir + "/plugin/python/pythonTest.py", "" );
	EXPECT_EQ( 1, pythonInitialize() );
	EXPECT_EQ( stub + "/", pythonPath );
	EXPECT_EQ( "p-Python 9.9 m-plotlib 1.0", pythonVersions );
	EXPECT_EQ( 1, pythonIsAvailable() ) << "answered from then on";

	// A failing probe: not available, and its output lands in the probe file.
	pythonInitialized = 0;
	writeFile( stub + "/status", "1\n" );
	EXPECT_EQ( 0, pythonIsAvailable() );
	EXPECT_EQ( ( std::vector<std::string>{ "--version" } ), argsOf( stub ) );
	const char* probe = getUserLocalFilespec( "python.txt", 1 );
	ASSERT_TRUE( probe );
	EXPECT_EQ( "Python 9.9\n", readFile( probe ) );
	pythonPath.clear();
	EXPECT_EQ( "python3", pythonInterpreter() );
}

// Start-up's probe runs beside the caller: the stub interpreter waits for
// the file "go" before it answers, so the probe is still pending when
// start-up goes on, and its answer arrives once the stub is let go.
TEST_F( Bridge, StartUpsProbeDoesNotHoldStartUpUp ) {
	std::string stub = stubFolder( "stub" );
	std::string waiting = std::string( kStub );
	waiting.insert( waiting.find( '\n' ) + 1,
	                "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.01; done\n" );
	writeFile( stub + "/python", waiting, 0755 );
	writeFile( home + "/.profile", "export PATH=" + stub + ":/usr/bin\n" );
	writeFile( dir + "/plugin/python/pythonTest.py", "" );

	testing::internal::CaptureStdout();
	EXPECT_EQ( 1, pythonInitializeBegin() );
	EXPECT_EQ( 0, pythonProbeCollect( 0 ) ) << "the interpreter has not answered";
	EXPECT_EQ( 0, pythonInitialized );
	EXPECT_EQ( "", pythonVersions );
	EXPECT_EQ( 1, pythonInitializeBegin() ) << "a second start-up begins nothing";
	writeFile( stub + "/go", "" );
	EXPECT_EQ( 1, pythonProbeCollect( 1 ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 1, pythonInitialized );
	EXPECT_EQ( 1, pythonAvailable );
	EXPECT_EQ( stub + "/", pythonPath );
	EXPECT_EQ( "p-Python 9.9 m-plotlib 1.0", pythonVersions );
	for ( const char* line : { "OSX: searching init scripts for additional python installations...",
	                           "  ** Using the above for python.", "pythonIsAvailable --> YES",
	                           "Running python command: ", "  Done.  pythonPath is now set to: " } )
		EXPECT_NE( std::string::npos, out.find( line ) ) << line << "\n" << out;
	EXPECT_EQ( 1, pythonProbeCollect( 0 ) ) << "nothing pending";
	EXPECT_EQ( 1, pythonInitialize() ) << "answered from then on";
	EXPECT_EQ( 1, pythonIsAvailable() );

	pythonShutdown();
}

// ---------------------------------------------------------------- figures whole

// Each figure is put in place only when the script made both its files; a
// figure not made leaves the older files byte for byte, or none into an
// empty folder, no temporary file, and a reason naming the file and the
// cause: the script's own words for a file it could not write (from its
// last such line, its other error output passed on), else its status and
// its last line.
TEST_F( Bridge, AFigureIsPutInPlaceWholeOrLeavesTheOlderFiles ) {
	std::string stub = stubFolder( "stub" );
	ready( stub );
	writeFile( dir + "/plugin/python/plotFreeEnergy.py", "" );
	std::string out = dir + "/out", eps = out + "/fe.eps", png = out + "/fe.png";
	struct Case {
		const char* what;
		int status;
		const char* leftOut; // "no-eps", "no-png" or ""
		const char* say;     // the script's error output
		std::string reason;  // "" when made; "+" stands for the sentence on an older file
	} cases[] = {
	    { "made", 0, "", "a warning of the plotting library\n", "" },
	    { "the PNG refused once the EPS was written", 1, "no-png",
	      "figure not written: eps: an earlier word\nfigure not written: png: File too large\n",
	      "'" + png + "' could not be written: File too large.+" },
	    { "the EPS refused on a full disk", 1, "no-eps", "figure not written: eps: No space left on device\n",
	      "'" + eps + "' could not be written: No space left on device.+" },
	    { "a script that fails otherwise", 3, "",
	      "Traceback (most recent call last):\n  File \"x.py\", line 1\nValueError: bad \x01value\n\n",
	      "'" + eps +
	          "' could not be made: the plotting script ended with status 3.\nValueError: bad ?value" },
	    { "a word that names no file of the figure", 1, "", "figure not written: pdf: File too large\n",
	      "'" + eps +
	          "' could not be made: the plotting script ended with status 1.\nfigure not written: pdf: File "
	          "too "
	          "large" },
	    { "status 0 without its PNG", 0, "no-png", "",
	      "'" + png + "' was not written by the plotting script." },
	};
	for ( const Case& c : cases ) {
		for ( int older : { 0, 1 } ) {
			SCOPED_TRACE( std::string( c.what ) +
			              ( older ? ", over older files" : ", into an empty folder" ) );
			ASSERT_EQ( 0, system( ( "rm -rf '" + out + "'" ).c_str() ) );
			mkdir( out.c_str(), 0755 );
			if ( older ) {
				writeFile( eps, "older eps\n" );
				writeFile( png, "older png\n" );
			}
			writeFile( stub + "/status", std::to_string( c.status ) + "\n" );
			for ( const char* f : { "no-eps", "no-png" } )
				unlink( ( stub + "/" + f ).c_str() );
			if ( *c.leftOut ) writeFile( stub + "/" + c.leftOut, "" );
			writeFile( stub + "/say", c.say );
			FigureSet set;
			testing::internal::CaptureStderr();
			int status = plotFreeEnergy( "t.txt", eps.c_str(), "a", "b", &set );
			std::string said = testing::internal::GetCapturedStderr();
			EXPECT_NE( std::string::npos, said.find( c.say ) ) << "passed on: " << said;
			std::string reason = c.reason;
			size_t plus = reason.find( '+' );
			if ( plus != std::string::npos )
				reason.replace( plus, 1, older ? "  The file there is as it was." : "" );
			EXPECT_EQ( reason, set.reason() );
			EXPECT_EQ( reason.empty(), status == 0 );
			EXPECT_EQ( reason.empty() ? 1 : 0, set.commit() );
			std::string newEps = reason.empty() ? "new eps\n" : older ? "older eps\n" : "";
			std::string newPng = reason.empty() ? "new png\n" : older ? "older png\n" : "";
			EXPECT_EQ( newEps, readFile( eps ) );
			EXPECT_EQ( newPng, readFile( png ) );
			EXPECT_EQ( !newEps.empty(), exists( eps ) );
			EXPECT_EQ( ( std::vector<std::string>{} ), temporaries( out ) );
		}
	}
	unlink( ( stub + "/say" ).c_str() );
}

// The figures of a set are put in place together: a figure that is not made
// ends the set (no later figure is drawn) and every figure of it keeps its
// older files; a figure whose name is taken by a folder is refused before
// its script runs; without a set a figure is put in place at once.
TEST_F( Bridge, TheFiguresOfASetArePutInPlaceTogether ) {
	std::string stub = stubFolder( "stub" );
	ready( stub );
	writeFile( dir + "/plugin/python/plotChiscape.py", "" );
	std::string out = dir + "/out/";
	mkdir( out.c_str(), 0755 );
	for ( const char* f : { "a", "b", "c" } ) {
		writeFile( out + f + ".eps", std::string( "older " ) + f + "\n" );
		writeFile( out + f + ".png", std::string( "older " ) + f + "\n" );
	}
	auto older = [&]( const char* f ) {
		return readFile( out + f + ".eps" ) == std::string( "older " ) + f + "\n" &&
		       readFile( out + f + ".png" ) == std::string( "older " ) + f + "\n";
	};
	auto made = [&]( const char* f ) {
		return readFile( out + f + ".eps" ) == "new eps\n" && readFile( out + f + ".png" ) == "new png\n";
	};
	{
		// The second figure refused: the first stays as it was, the third is not drawn.
		FigureSet set;
		EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "a.eps" ).c_str(), "1d", "x", &set ) );
		writeFile( stub + "/status", "1\n" );
		writeFile( stub + "/say", "figure not written: png: File too large\n" );
		EXPECT_EQ( 1, plotChiScape( "t.txt", ( out + "b.eps" ).c_str(), "1d", "x", &set ) );
		unlink( ( stub + "/args.txt" ).c_str() );
		writeFile( stub + "/status", "0\n" );
		unlink( ( stub + "/say" ).c_str() );
		EXPECT_EQ( -1, plotChiScape( "t.txt", ( out + "c.eps" ).c_str(), "1d", "x", &set ) );
		EXPECT_FALSE( exists( stub + "/args.txt" ) ) << "nothing drawn after a figure was refused";
		EXPECT_EQ( "'" + out + "b.png' could not be written: File too large.  The file there is as it was.",
		           set.reason() );
		EXPECT_EQ( 0, set.commit() );
	}
	EXPECT_TRUE( older( "a" ) && older( "b" ) && older( "c" ) );
	EXPECT_EQ( ( std::vector<std::string>{} ), temporaries( out ) );
	{
		// A set not committed puts nothing in place.
		FigureSet set;
		EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "a.eps" ).c_str(), "1d", "x", &set ) );
		EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "b.eps" ).c_str(), "1d", "x", &set ) );
		EXPECT_TRUE( older( "a" ) && older( "b" ) );
	}
	EXPECT_EQ( ( std::vector<std::string>{} ), temporaries( out ) );
	{
		FigureSet set;
		EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "a.eps" ).c_str(), "1d", "x", &set ) );
		EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "b.eps" ).c_str(), "1d", "x", &set ) );
		EXPECT_TRUE( older( "a" ) && older( "b" ) );
		EXPECT_EQ( 1, set.commit() );
		EXPECT_EQ( "", set.reason() );
	}
	EXPECT_TRUE( made( "a" ) && made( "b" ) && older( "c" ) );
	// A folder where the PNG would go: refused before the script runs.
	mkdir( ( out + "d.png" ).c_str(), 0755 );
	unlink( ( stub + "/args.txt" ).c_str() );
	FigureSet set;
	EXPECT_EQ( -1, plotChiScape( "t.txt", ( out + "d.eps" ).c_str(), "1d", "x", &set ) );
	EXPECT_FALSE( exists( stub + "/args.txt" ) );
	EXPECT_EQ( "'" + out + "d.png' cannot be written: it is a folder, not a file.", set.reason() );
	// Without a set: in place at once.
	EXPECT_EQ( 0, plotChiScape( "t.txt", ( out + "c.eps" ).c_str(), "1d", "x" ) );
	EXPECT_TRUE( made( "c" ) );
	EXPECT_EQ( ( std::vector<std::string>{} ), temporaries( out ) );
}

// The program's standard error closed (a pipe nobody reads any more): the
// script's error output passed on to it ends nothing, and its word is read
// all the same.
TEST_F( Bridge, AClosedStandardErrorEndsNothing ) {
	std::string stub = stubFolder( "stub", 1 );
	ready( stub );
	writeFile( dir + "/plugin/python/plotFreeEnergy.py", "" );
	writeFile( stub + "/say", "figure not written: eps: File too large\n" );
	std::string eps = dir + "/fe.eps";
	int saved = dup( 2 ), ends[2];
	ASSERT_EQ( 0, pipe( ends ) );
	close( ends[0] );
	dup2( ends[1], 2 );
	close( ends[1] );
	FigureSet set;
	int status = plotFreeEnergy( "t.txt", eps.c_str(), "a", "b", &set );
	dup2( saved, 2 );
	close( saved );
	EXPECT_EQ( 1, status );
	EXPECT_EQ( "'" + eps + "' could not be written: File too large.", set.reason() );
	EXPECT_FALSE( exists( eps ) );
}

TEST( FigureWords, WhatTheScriptSaysIsReadFromOneLine ) {
	struct Case {
		const char* what;
		std::string output, file, cause, lastLine;
	} cases[] = {
	    { "nothing", "", "", "", "" },
	    { "its word", "figure not written: eps: File too large\n", "eps", "File too large",
	      "figure not written: eps: File too large" },
	    { "the last word decides",
	      "figure not written: eps: File too large\nfigure not written: png: Disk quota exceeded\n", "png",
	      "Disk quota exceeded", "figure not written: png: Disk quota exceeded" },
	    { "a word before other lines", "figure not written: png: No space left on device\r\nexiting\n\n",
	      "png", "No space left on device", "exiting" },
	    { "a malformed last word is no word",
	      "figure not written: eps: File too large\nfigure not written: eps\n", "", "",
	      "figure not written: eps" },
	    { "no cause", "figure not written: png:   \n", "", "", "figure not written: png:" },
	    { "another file", "figure not written: ../../etc/passwd: File too large", "", "",
	      "figure not written: ../../etc/passwd: File too large" },
	    { "a word indented is none", "  figure not written: eps: x\n", "", "", "figure not written: eps: x" },
	    { "bytes that print nothing", "figure not written: eps: \x1b[31mred\tand\xc3\xa9\n", "eps",
	      "?[31mred and??", "figure not written: eps: ?[31mred and??" },
	    { "a traceback's last line",
	      "Traceback:\n  File \"a\"\nOSError: [Errno 28] No space left on device\n", "", "",
	      "OSError: [Errno 28] No space left on device" },
	    { "a long line is cut", "figure not written: eps: " + std::string( 300, 'x' ), "eps",
	      std::string( 200, 'x' ), "figure not written: eps: " + std::string( 175, 'x' ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FigureScriptWords w = figureScriptWords( c.output );
		EXPECT_EQ( c.file, w.file );
		EXPECT_EQ( c.cause, w.cause );
		EXPECT_EQ( c.lastLine, w.lastLine );
	}
}

TEST( FigureWords, ThePngBesideTheFigure ) {
	struct Case {
		const char *eps, *png;
	} cases[] = {
	    { "/a/run.eps", "/a/run.png" }, { "/a/run.1d.eps", "/a/run.1d.png" },
	    { "run", "run.png" },           { "/a.b/run", "/a.b/run.png" },
	    { "/a/.eps", "/a/.eps.png" },   { "/a/..x", "/a/..x.png" },
	    { "/a/r.", "/a/r.png" },        { ".vek-save-12-3.eps", ".vek-save-12-3.png" },
	    { "/a/run.EPS", "/a/run.png" },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.png, figurePngPath( c.eps ) ) << c.eps;
}

} // namespace
