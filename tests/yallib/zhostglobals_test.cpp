// The caller's paths: a path the user gave is taken from the folder the
// program was started in, whatever folder it works in; absolute paths stay
// as they are, and so does every path while that folder is not known.
#include "zhostglobals.h"

#include <gtest/gtest.h>

#include <string>

TEST( HostCallerPath, RelativePathsAreTheCallersAbsoluteOnesStay ) {
	struct Case {
		const char* caller;
		const char* path;
		const char* out;
	} cases[] = {
	    { "/home/u/work", "project.txt", "/home/u/work/project.txt" },
	    { "/home/u/work", "./out", "/home/u/work/out" },
	    { "/home/u/work", "../shared/p.mec", "/home/u/work/../shared/p.mec" },
	    { "/home/u/work", "sub/dir/p.mec", "/home/u/work/sub/dir/p.mec" },
	    { "/home/u/work", ".", "/home/u/work" },
	    { "/home/u/work", "", "/home/u/work" },
	    { "/home/u/work", "/tmp/abs.mec", "/tmp/abs.mec" },
	    { "/home/u/work/", "p.txt", "/home/u/work/p.txt" },
	    { "/", "p.txt", "/p.txt" },
	    { "", "p.txt", "p.txt" },
	    { "", ".", "." },
	    { "", "/tmp/abs.mec", "/tmp/abs.mec" },
	};
	std::string saved = hostCallerFolder;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.caller ) + " + " + c.path );
		hostCallerFolder = c.caller;
		EXPECT_EQ( c.out, hostCallerPath( c.path ) );
	}
	hostCallerFolder = saved;
}
