// vek_exportname: the file name an export proposes (see vek_exportname.h).
#include "vek_exportname.h"

#include "vek_globals.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "zhostglobals.h"

#include <string.h>
#include <sys/stat.h>

// The folder part of a remembered path: a stored pattern such as
// "/data/run/*.txt" gives "/data/run/"; a plain folder gets its slash.
static std::string folderOf( const std::string& stored ) {
	if ( stored.empty() ) return "./";
	size_t slash = stored.find_last_of( '/' );
	std::string last = slash == std::string::npos ? stored : stored.substr( slash + 1 );
	if ( last.find_first_of( "*?" ) != std::string::npos )
		return slash == std::string::npos ? std::string( "./" ) : stored.substr( 0, slash + 1 );
	return stored.back() == '/' ? stored : stored + "/";
}

// The file name of path without its folder and its extension.
static std::string baseName( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	std::string name = slash == std::string::npos ? path : path.substr( slash + 1 );
	size_t dot = name.find_last_of( '.' );
	if ( dot != std::string::npos && dot > 0 ) name.erase( dot );
	return name;
}

std::string composeExportFilename( const char* pathKey, const char* suffix, const char* extension ) {
	std::string folder = "./";
	if ( pathKey && *pathKey ) folder = folderOf( options.getS( pathKey, "./" ) );
	std::string project = kineticTableText( kSystem.properties, "filename", "export" );
	std::string name = baseName( project );
	if ( name.empty() ) name = "export";
	std::string ext = extension && *extension ? extension : "txt";
	return folder + name + ( suffix ? suffix : "" ) + "." + ext;
}

std::string exportTextFilePath( const std::string& filespec ) {
	size_t slash = filespec.find_last_of( '/' );
	std::string folder = slash == std::string::npos ? std::string() : filespec.substr( 0, slash + 1 );
	folder += "Text & cfg files";
	mkdir( folder.c_str(), 0755 );
	return folder + "/" + ( slash == std::string::npos ? filespec : filespec.substr( slash + 1 ) );
}
