// Small file helpers shared by the test programs.
#ifndef TESTFILES_H
#define TESTFILES_H

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

// The whole file as text; the empty text when it cannot be read.
inline std::string testReadFile( const char* path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Writes text as the whole file; 1 on success.
inline int testWriteFile( const char* path, const std::string& text ) {
	FILE* f = fopen( path, "wb" );
	if( !f ) return 0;
	int ok = fwrite( text.data(), 1, text.size(), f ) == text.size();
	return fclose( f ) == 0 && ok;
}

#endif
