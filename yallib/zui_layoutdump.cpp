// zui_layoutdump: a read-only text picture of the shown widgets (see
// zui_layoutdump.h).
#include "zui_layoutdump.h"

#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_var.h"

#include <stdio.h>

#include <algorithm>
#include <map>

namespace {

struct Box {
	float x0, y0, x1, y1; // window pixels, y down
};

// A null text gives an empty string, and carriage returns are dropped rather than escaped.
std::string escaped( const char* text ) {
	std::string out;
	for ( const char* c = text; c && *c; c++ ) {
		if ( *c == '\\' )
			out += "\\\\";
		else if ( *c == '\n' )
			out += "\\n";
		else if ( *c == '\t' )
			out += "\\t";
		else if ( *c != '\r' )
			out += *c;
	}
	return out;
}

void dumpWidget( ZUI* z, int depth, const Box& clip, std::string& out ) {
	// Returning here also skips the whole subtree, since the children are only visited further
	// down.
	if ( z->hidden ) return;
	float wx = 0, wy = 0;
	z->getWindowXY( wx, wy );
	// getWindowXY gives the lower left corner with y up, so flipping against rootH makes a
	// top-down box: with rootH 600, wy 100 and h 50, y0 is 450 and y1 is 500.
	Box box = { wx, ZUI::rootH - ( wy + z->h ), wx + z->w, ZUI::rootH - wy };
	// The visible part is this box cut by the clip, which is the parent's own visible part, so it
	// shrinks with every ancestor down the tree.
	Box seen = { std::max( box.x0, clip.x0 ), std::max( box.y0, clip.y0 ), std::min( box.x1, clip.x1 ),
	             std::min( box.y1, clip.y1 ) };
	// Once an empty cut becomes all zeros, every descendant's cut with it is empty too, so the
	// whole subtree reports 0 0 0 0.
	if ( seen.x1 <= seen.x0 || seen.y1 <= seen.y0 ) seen = { 0, 0, 0, 0 };
	std::string flags;
	if ( z->getI( "selected", 0 ) ) flags += "s";
	if ( z->getI( "disabled", 0 ) ) flags += "d";
	if ( ZUI::zuiFocused() == z ) flags += "f";
	if ( flags.empty() ) flags = "-";
	char line[512];
	snprintf( line, sizeof( line ), "%d\t%s\t%s\t%g %g %g %g\t%g %g %g %g\t%s\t", depth,
	          z->name ? z->name : "", z->getS( "class", "" ), (double)box.x0, (double)box.y0, (double)z->w,
	          (double)z->h, (double)seen.x0, (double)seen.y0, (double)( seen.x1 - seen.x0 ),
	          (double)( seen.y1 - seen.y0 ), flags.c_str() );
	out += line;
	// A ZUIVar shows its value through getDoubleStr instead of its "text" property.
	ZUIVar* field = dynamic_cast<ZUIVar*>( z );
	out += escaped( field ? field->getDoubleStr() : z->getS( "text", "" ) );
	out += "\n";
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		dumpWidget( c, depth + 1, seen, out );
}

} // namespace

std::string zuiLayoutDump() {
	std::string out;
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( !root ) return out;
	// The drag line is only written while a drag source exists; a missing target leaves its field
	// empty.
	if ( ZUI* source = ZUI::dragZuiSource ) {
		ZUI* target = ZUI::dragZuiTarget;
		out += std::string( "#drag\t" ) + ( source->name ? source->name : "" ) + "\t" +
		       ( target && target->name ? target->name : "" ) + "\n";
	}
	// The root is clipped by the whole window.
	dumpWidget( root, 0, Box{ 0, 0, ZUI::rootW, ZUI::rootH }, out );
	return out + zuiLayoutDumpInput();
}

std::string zuiLayoutDumpInput() {
	// Work already asked for: a layout pass, or messages the next passes
	// deliver (a handler's answer to a click comes in the frames after it).
	const int busy = ZUI::zuiLayoutRequest || zMsgWaitingDue( ZUI::zuiTime ) > 0;
	char line[96];
	// The mouse y is flipped against rootH so the pointer line uses the same top-down coordinates
	// as the boxes.
	snprintf( line, sizeof( line ), "#pointer\t%d %d\t%s\n", zMouseMsgX, (int)ZUI::rootH - zMouseMsgY,
	          busy ? "busy" : "settled" );
	return line;
}

// Appends "name<TAB>text" to the texts file for every listed widget whose
// text is new or changed since the last picture written.
static void appendChangedTexts( const std::string& picture, const std::string& textsPath ) {
	// The map persists across calls and is keyed by name, so widgets that share a name also share
	// one entry.
	static std::map<std::string, std::string> seen;
	std::string changed;
	size_t at = 0;
	while ( at < picture.size() ) {
		size_t end = picture.find( '\n', at );
		if ( end == std::string::npos ) end = picture.size();
		std::string line = picture.substr( at, end - at );
		at = end + 1;
		// The name lies between the first and second tab, and the text follows the last tab; lines
		// starting with '#' are skipped.
		size_t nameAt = line.find( '\t' ), textAt = line.rfind( '\t' );
		if ( line[0] == '#' || nameAt == std::string::npos || textAt <= nameAt ) continue;
		size_t nameEnd = line.find( '\t', nameAt + 1 );
		std::string name = line.substr( nameAt + 1, nameEnd - nameAt - 1 ), text = line.substr( textAt + 1 );
		auto it = seen.find( name );
		if ( it != seen.end() && it->second == text ) continue;
		seen[name] = text;
		changed += name + "\t" + text + "\n";
	}
	if ( changed.empty() ) return;
	// The texts file is appended to, never rewritten.
	if ( FILE* f = fopen( textsPath.c_str(), "ab" ) ) {
		fwrite( changed.data(), 1, changed.size(), f );
		fclose( f );
	}
}

// The last picture written.
static std::string last;

int zuiLayoutDumpWrite( const char* path ) {
	std::string now = zuiLayoutDump();
	if ( !path || !*path || now == last ) return 0;
	appendChangedTexts( now, std::string( path ) + ".texts" );
	// Writing to a side file and then renaming it over path means a reader never sees a partial
	// picture.
	std::string tmp = std::string( path ) + ".tmp";
	FILE* f = fopen( tmp.c_str(), "wb" );
	if ( !f ) return 0;
	int ok = fwrite( now.data(), 1, now.size(), f ) == now.size();
	ok = fclose( f ) == 0 && ok;
	if ( !ok || rename( tmp.c_str(), path ) != 0 ) return 0;
	// last is only updated after a successful rename, so a failed write is tried again on the next
	// call.
	last = now;
	return 1;
}

int zuiLayoutDumpWriteInput( const char* path ) {
	const std::string input = zuiLayoutDumpInput();
	// A written picture ends with its pointer line, so comparing the tail of last with the current
	// pointer line shows whether it moved or the busy state changed.
	const bool same =
	    last.size() >= input.size() && last.compare( last.size() - input.size(), input.size(), input ) == 0;
	return same ? 0 : zuiLayoutDumpWrite( path );
}
