#ifndef VEK_EXPORTNAME_H
#define VEK_EXPORTNAME_H
#include <string>

// The proposed path of an export: the folder held under the option pathKey,
// the project's base name, suffix and extension.
std::string composeExportFilename( const char* pathKey, const char* suffix, const char* extension );
// The text file of an export whose figure goes to filespec: the same name in
// the folder "Text & cfg files" beside it, which is made when missing.
std::string exportTextFilePath( const std::string& filespec );

#endif
