// The text part of an older project file, as the loader reads it: the lines
// up to one that is exactly "end_text_segment", each ended by a line feed.
#ifndef VEK_TESTS_TEXTPROJECTFILE_H
#define VEK_TESTS_TEXTPROJECTFILE_H

#include <string>

inline std::string textPart( const std::string& bytes ) {
	std::string text;
	size_t at = 0;
	while ( at <= bytes.size() ) {
		size_t end = bytes.find_first_of( "\r\n", at );
		std::string line = bytes.substr( at, end == std::string::npos ? std::string::npos : end - at );
		if ( line == "end_text_segment" ) break;
		text += line + "\n";
		if ( end == std::string::npos ) break;
		at = end + 1;
	}
	return text;
}

#endif
