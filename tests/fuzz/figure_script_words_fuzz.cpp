// Fuzz target: what the program reads from a figure script's error output
// (figureScriptWords). The bytes are the output's end as the plotting bridge
// keeps it. Every text read is one line of printable characters, at most
// figureWordsMax long; a file is named ("eps" or "png") exactly when a cause
// is; and the same bytes followed by a well-formed line of the script's own
// word give back that line's file and cause, whatever came before.
#include "vek_plotbridge.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

void checkLine( const std::string& s ) {
	assert( s.size() <= (size_t)figureWordsMax );
	for ( char c : s )
		assert( c >= 0x20 && c < 0x7f );
	assert( s.empty() || ( s.front() != ' ' && s.back() != ' ' ) );
}

void checkWords( const FigureScriptWords& w ) {
	checkLine( w.file );
	checkLine( w.cause );
	checkLine( w.lastLine );
	assert( w.file.empty() || w.file == "eps" || w.file == "png" );
	assert( w.file.empty() == w.cause.empty() );
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	std::string output( (const char*)data, size );
	FigureScriptWords w = figureScriptWords( output );
	checkWords( w );

	// A last line of the script's own word decides, whatever came before.
	std::string kind = size % 2 ? "png" : "eps";
	std::string said = output + "\nfigure not written: " + kind + ": No space left on device\n";
	FigureScriptWords last = figureScriptWords( said );
	checkWords( last );
	assert( last.file == kind );
	assert( last.cause == "No space left on device" );
	assert( last.lastLine == "figure not written: " + kind + ": No space left on device" );
	return 0;
}
