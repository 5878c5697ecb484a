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
	if ( !f ) return 0;
	int ok = fwrite( text.data(), 1, text.size(), f ) == text.size();
	return fclose( f ) == 0 && ok;
}

// A temporary file holding bytes, positioned at its start; the caller closes it.
inline FILE* fileWith( const std::string& bytes ) {
	FILE* f = tmpfile();
	fwrite( bytes.data(), 1, bytes.size(), f );
	rewind( f );
	return f;
}

// Everything from the start of f up to its current position.
inline std::string fileBytes( FILE* f ) {
	fflush( f );
	long end = ftell( f );
	std::string s( (size_t)end, '\0' );
	rewind( f );
	s.resize( fread( &s[0], 1, (size_t)end, f ) );
	return s;
}

#endif
