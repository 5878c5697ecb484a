// The plotting bridge against a temporary home folder and a stub
// interpreter (a shell script written here that records its argument
// vector, NUL-separated, and exits with the status in a file beside it):
// the start-up files as a table (none, quoted lines, several, a relative
// element and other unusable folders refused); file names with "$(...)",
// backquotes, quotes, blanks and ";" arrive unchanged and nothing in them
// runs; the script's exit status reaches the caller; a missing script is
// not run; the probe and the version lines; start-up's probe on its own
// std::thread, which does not hold start-up up and hands over the same
// answer, versions and trace lines.
#include "vek_plotbridge.h"

#include "zhostglobals.h"
#include "ztrace.h"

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
	EXPECT_EQ( ( std::vector<std::string>{ script, eps, data, xLabel, yLabel, "3", "-2.3", marker, config } ),
	           argsOf( stub ) );
	for ( const char* made : { "made1", "made2", "made3" } )
		EXPECT_FALSE( exists( dir + "/" + made ) ) << made << ": nothing in an argument ran";
	// Far beyond any command-line buffer of old: 5,000 characters in one argument.
	const std::string longName( 5000, 'n' );
	writeFile( dir + "/plugin/python/plotChiscape.py", "" );
	EXPECT_EQ( 0, plotChiScape( longName.c_str(), "out.eps", "1", "2" ) );
	EXPECT_EQ(
	    ( std::vector<std::string>{ dir + "/plugin/python/plotChiscape.py", "out.eps", longName, "1", "2" } ),
	    argsOf( stub ) );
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

} // namespace
