// The program side of a kinetics end-to-end test: the plugin's frame update
// replaced by the test's, the test's project built once start-up's new
// project is made (it would clear an earlier one), screenshots on request,
// then the host's main loop until the driver quits it.
#ifndef VEKPROGRAM_E2E_H
#define VEKPROGRAM_E2E_H

#include "e2edriver.h"
#include "host.h"
#include "zmsg.h"
#include "zplugin.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace e2e {

// `update` replaces the plugin's "update" hook; `build` handles the message
// "E2E_BuildProject". Never returns.
inline void runVekProgram( void* update, ZMsgHandler build ) {
	setenv( "HOME", home().c_str(), 1 );
	ZHashTable* vek = zPluginGet( "vek" );
	ASSERT_NE( nullptr, vek );
	vek->putP( "update", update );
	zMsgSetHandler( "E2E_BuildProject", build );
	ASSERT_TRUE( queueAfterHandled( "Vek_NewProject", "type=E2E_BuildProject" ) )
	    << "start-up begins a new project";
	startShots();
	std::string program = exe();
	char* argv[] = { &program[0], nullptr };
	fflush( stdout );
	_exit( hostMain( 1, argv ) );
}

// The test role: runs driver role `role` against a fresh application
// folder holding the core files and the plugin's folder.
inline void driveVekInFreshApp( const char* role ) {
	std::string core = VEK_CORE_DIR;
	App app;
	ASSERT_EQ( "", app.make( core, readAll( core + "/options.cfg" ) ) );
	ASSERT_EQ( 0, run( "cp -r '" + core + "/_vek' '" + app.root + "/core/'" ) );
	std::string driverLog;
	int rc = app.runDriver( role, 300, driverLog );
	EXPECT_EQ( 0, rc ) << driverLog;
	EXPECT_NE( std::string::npos, driverLog.find( "[  PASSED  ] 1 test" ) ) << driverLog;
}

// Ends the program by its quit key and expects it to exit with status 0.
inline void quitAndExpectZero( Input& input, Program& program, const char* key = "alt+q" ) {
	input.key( key );
	int status = 0;
	ASSERT_TRUE( program.waitExit( status ) ) << program.output();
	ASSERT_TRUE( WIFEXITED( status ) );
	EXPECT_EQ( 0, WEXITSTATUS( status ) ) << program.output();
}

} // namespace e2e

#endif
