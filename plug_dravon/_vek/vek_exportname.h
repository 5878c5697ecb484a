#ifndef VEK_EXPORTNAME_H
#define VEK_EXPORTNAME_H
#include <string>

// The proposed path of an export: the folder held under the option pathKey,
// the project's base name, suffix and extension.
std::string composeExportFilename( const char* pathKey, const char* suffix, const char* extension );

#endif
