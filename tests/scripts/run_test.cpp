// The scripts that build and start the program, on a small stand-in
// project in a temporary folder (the real scripts copied beside it, the
// real CMake): "run" builds the program's target alone before it starts
// the program in build/run/ with the arguments it was given, and leaves
// the other targets (the tests and benchmarks) unbuilt; "build" without
// targets, as the gate calls it, builds every target in the same build/.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

void writeFile( const std::string& path, const std::string& text, mode_t mode = 0644 ) {
	ASSERT_EQ( 1, testWriteFile( path.c_str(), text ) ) << path;
	chmod( path.c_str(), mode );
}

std::string readFile( const std::string& path ) {
	return testReadFile( path.c_str() );
}

bool exists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

const char* kProject = "cmake_minimum_required(VERSION 3.16)\n"
                       "project(standin NONE)\n"
                       "add_custom_target(vek ALL\n"
                       "  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/vorpcore\n"
                       "  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/program "
                       "${CMAKE_BINARY_DIR}/vorpcore/vek)\n"
                       "add_custom_target(tests_and_benchmarks ALL\n"
                       "  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/others.built)\n";

const char* kProgram = "#!/bin/sh\n"
                       "echo \"program started in $(pwd) with $*\"\n";

TEST( Scripts, RunBuildsTheProgramAloneAndTheGatesBuildEverything ) {
	char cwd[4096];
	ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
	std::string tmpl = std::string( cwd ) + "/scriptsXXXXXX";
	ASSERT_TRUE( mkdtemp( &tmpl[0] ) );
	const std::string app = tmpl;
	ASSERT_EQ( 0, mkdir( ( app + "/scripts" ).c_str(), 0755 ) );
	for ( const char* script : { "run", "build", "setup" } ) {
		std::string from = std::string( VEK_CORE_DIR ) + "/../scripts/" + script;
		ASSERT_TRUE( exists( from ) ) << from;
		writeFile( app + "/scripts/" + script, readFile( from ), 0755 );
	}
	writeFile( app + "/CMakeLists.txt", kProject );
	writeFile( app + "/program", kProgram, 0755 );

	std::string log = app + "/run.log";
	ASSERT_EQ(
	    0,
	    system(
	        ( "cd '" + app + "' && VEK_JOBS=1 ./scripts/run -x 'two words' > '" + log + "' 2>&1" ).c_str() ) )
	    << readFile( log );
	std::string out = readFile( log );
	EXPECT_NE( std::string::npos, out.find( "program started in " + app + "/build/run with -x two words" ) )
	    << out;
	EXPECT_FALSE( exists( app + "/build/others.built" ) ) << "the tests and benchmarks are left unbuilt";

	// The gate's build in the same folder builds the rest.
	ASSERT_EQ( 0,
	           system( ( "cd '" + app + "' && VEK_JOBS=1 ./scripts/build > '" + log + "' 2>&1" ).c_str() ) )
	    << readFile( log );
	EXPECT_TRUE( exists( app + "/build/others.built" ) ) << readFile( log );

	ASSERT_EQ( 0, system( ( "rm -rf '" + app + "'" ).c_str() ) );
}

} // namespace
