// vek_exportname: proposed export file names (not built yet: the base name only).
#include "vek_exportname.h"

std::string composeExportFilename( const char*, const char* suffix, const char* extension ) {
	std::string name = "./export";
	if ( suffix ) name += suffix;
	if ( extension && *extension ) name += std::string( "." ) + extension;
	return name;
}
