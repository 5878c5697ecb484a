// zstr: singly linked lists of heap texts, and printf into a text sized to fit.
//
// A list is its head node; an empty list is null. Every node owns its text
// (a heap block, or null, which every reader treats as the empty text), and
// the list owns its nodes: zStrDelete releases both. The split and replace
// functions search with ZRegExp and use its shared group buffers, so they
// are main-thread routines; everything else keeps no shared state.
#ifndef ZSTR_H
#define ZSTR_H

#include <stdarg.h>

#include <string>

struct ZRegExp;

struct ZStr {
	ZStr* next; // the following node, or null
	char* s;    // heap text, or null (read as the empty text)

	// The text becomes a copy of the first len characters (len >= 1), of the
	// whole text (len < 0), or null (len 0 or a null text).
	ZStr( const char* text = nullptr, int len = -1 );
	~ZStr(); // releases this node's text only
	ZStr( const ZStr& ) = delete;
	ZStr& operator=( const ZStr& ) = delete;

	void set( const char* text, int len = -1 );

	// Node n counted from this one (0 = this node), or null.
	ZStr* get( int n );
	const char* getS( int n = 0 ); // the empty text when the node or its text is missing
	int is( int n, const char* text );
	int contains( int n, const char* text );
	int getI( int n = 0 ); // "0x..." in base 16, else base 10; 0 when missing
	int getAsInt( int n = 0 ) { return getI( n ); }
	float getF( int n = 0 );
	double getD( int n = 0 );

	operator int() { return getI( 0 ); }
	operator short() { return (short)getI( 0 ); }
	operator char() { return (char)getI( 0 ); }
	operator float() { return getF( 0 ); }
	operator double() { return getD( 0 ); }
	operator const char*() { return getS( 0 ); }

	void appendS( const char* text, int len = -1 );
	void prependS( const char* text, int len = -1 );
	int getLen();
};

void zStrDelete( ZStr* list );
int zStrCount( ZStr* list );
ZStr* zStrAppendS( ZStr*& list, const char* text, int len = -1 );
ZStr* zStrPrependS( ZStr*& list, const char* text, int len = -1 );
ZStr* zStrAppendList( ZStr*& list, ZStr* other );  // returns the former last node
ZStr* zStrPrependList( ZStr*& list, ZStr* other ); // returns other's last node

// Splits text at every match: the fields before matches become nodes (an
// empty field a null text), an empty match ends the splitting, and the rest
// becomes the last node (the empty text when nothing is left).
ZStr* zStrSplit( const char* regexp, const char* text );
ZStr* zStrSplitByRegExpPtr( ZRegExp* regexp, const char* text );
// Splits at every ch; every field is a node, empty fields null texts.
ZStr* zStrSplitByChar( char ch, const char* text );

char* zStrJoin( const char* separator, ZStr* list ); // new heap text; the caller frees it
// Replaces every match in every node by the replacement taken literally.
ZStr* zStrReplace( ZStr* list, const char* regexp, const char* replacement );
char* zStrEscapeQuote( const char* text ); // new heap text; the caller frees it
void zStrChomp( char* text );
// The lines of a text file (at most 65,535 characters each) without their
// line ends, stopping before a line equal to endLine; null when the file
// cannot be opened or holds no line.
ZStr* zStrReadFile( const char* path, const char* endLine = nullptr );
// Appends the file's bytes, all of them, to text; 0 when it cannot be opened
// or read.
int zStrReadWholeFile( const char* path, std::string& text );
void zStrPrint( ZStr* list, const char* separator );
void zStrToLower( char* text );
void zStrStripWhitespaceFrontAndBack( char* text );
void zStrSortStrVectorIgnoreCase( char** texts, int count );

// The printf-formatted text, sized to fit however long it is.
std::string zStrFormatV( const char* fmt, va_list args );

#endif
