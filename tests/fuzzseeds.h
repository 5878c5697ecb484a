// Seed inputs of the fuzz targets (tests/fuzz/corpus/<name>/), made by the
// program's own writers in the tests of the facility a target covers.
//
// With VEK_FUZZ_SEED_DIR set, a seed test writes its seeds into
// $VEK_FUZZ_SEED_DIR/<name>/ (to be copied into the corpus); otherwise it
// checks that every committed seed of the target still loads.
#ifndef FUZZSEEDS_H
#define FUZZSEEDS_H

#include "testfiles.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The committed seed folder of a target.
inline std::string fuzzCorpusDir( const std::string& name ) {
	return std::string( VEK_TEST_DATA_DIR ) + "/../fuzz/corpus/" + name;
}

// The committed seeds of a target, (file name, bytes), in name order.
inline std::vector<std::pair<std::string, std::string>> fuzzCommittedSeeds( const std::string& name ) {
	std::vector<std::pair<std::string, std::string>> seeds;
	std::string dir = fuzzCorpusDir( name );
	DIR* d = opendir( dir.c_str() );
	if ( !d ) return seeds;
	while ( dirent* e = readdir( d ) ) {
		std::string file = e->d_name;
		if ( file == "." || file == ".." ) continue;
		seeds.push_back( { file, testReadFile( ( dir + "/" + file ).c_str() ) } );
	}
	closedir( d );
	std::sort( seeds.begin(), seeds.end() );
	return seeds;
}

// Writes the seeds when VEK_FUZZ_SEED_DIR is set; returns 1 when it wrote.
inline int fuzzWriteSeeds( const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& seeds ) {
	const char* root = getenv( "VEK_FUZZ_SEED_DIR" );
	if ( !root || !*root ) return 0;
	std::string dir = std::string( root ) + "/" + name;
	mkdir( root, 0755 );
	mkdir( dir.c_str(), 0755 );
	for ( auto& s : seeds )
		testWriteFile( ( dir + "/" + s.first ).c_str(), s.second );
	return 1;
}

#endif
