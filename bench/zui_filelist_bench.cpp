// ZUIFileList opening a folder of 10,000 files (made once in a temporary
// folder): reading, sorting and inserting its lines; the tree above it is
// opened too, as a user's open does. Times are milliseconds.
#include "zmsg.h"
#include "zui.h"
#include "zui_filelist.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

const int FILES = 10000;

// The folder, made at the first call and removed at exit.
struct BigFolder {
	std::string path;
	BigFolder() {
		char t[] = "/tmp/zuifilelistbenchXXXXXX";
		if ( !mkdtemp( t ) ) return;
		path = std::string( t ) + "/";
		char name[64];
		for ( int i = 0; i < FILES; i++ ) {
			snprintf( name, sizeof( name ), "%s%s_%05d.txt", path.c_str(), i % 2 ? "Trace" : "data",
			          ( i * 7919 ) % FILES );
			int fd = open( name, O_WRONLY | O_CREAT, 0644 );
			if ( fd >= 0 ) close( fd );
		}
	}
	~BigFolder() {
		if ( path.empty() ) return;
		if ( DIR* e = opendir( path.c_str() ) ) {
			while ( struct dirent* x = readdir( e ) )
				if ( x->d_name[0] != '.' ) unlink( ( path + x->d_name ).c_str() );
			closedir( e );
		}
		rmdir( path.c_str() );
	}
};

void BM_OpenFolderOf10000Files( benchmark::State& state ) {
	static BigFolder folder;
	if ( folder.path.empty() ) {
		state.SkipWithError( "no temporary folder" );
		return;
	}
	ZUIFileList* l = (ZUIFileList*)ZUI::factory( "benchFiles", "ZUIFileList" );
	size_t shown = 0;
	for ( auto _ : state ) {
		l->lines.clear();
		l->openPath( folder.path.c_str() );
		shown = l->lines.size();
	}
	state.counters["lines"] = (double)shown;
	l->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}
BENCHMARK( BM_OpenFolderOf10000Files )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
