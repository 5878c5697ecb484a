// zregexp: compiled regular expressions with numbered groups.
//
// A ZRegExp compiles a pattern of the Perl-like syntax (case-sensitive, no
// flags) once; test() searches a text and keeps a copy of it, so the group
// accessors read from that copy until the next test. A pattern that does not
// compile is traced once and then matches nothing. Group numbers outside the
// expression's groups read as groups that took no part in the match.
//
// get() and the numeric getters return texts in four shared buffers of 4,096
// bytes used in turn (a group is cut to 4,095 characters): these are
// main-thread routines, and a caller copies a group it must keep.
#ifndef ZREGEXP_H
#define ZREGEXP_H

#define ZREGEXP_BUFFERS 4
#define ZREGEXP_BUFFERSIZE 4096

struct ZRegExp {
	int groupCount;   // number of "(" in the pattern plus 1 (group 0: the whole match)
	void* matches;    // heap array of groupCount start/end offset pairs
	void* compiled;   // heap block of the compiled pattern
	char* lastText;   // heap copy of the text last tested
	int compileError; // the compiler's result, 0 on success

	static char buffs[ZREGEXP_BUFFERS][ZREGEXP_BUFFERSIZE]; // results of get()
	static int buffCycle;                                   // index of the last buffer used

	ZRegExp( const char* pattern );
	~ZRegExp();
	ZRegExp( const ZRegExp& ) = delete;
	ZRegExp& operator=( const ZRegExp& ) = delete;

	// 1 when text contains a match, else 0 (always 0 for a pattern that did
	// not compile).
	int test( const char* text );

	char* get( int n );                           // group n, or the empty text
	char* get( int n, char* buffer, int length ); // group n copied into buffer, cut to length-1
	int getI( int n );
	float getF( int n );
	double getD( int n );
	int getPos( int n );   // start offset in the tested text, -1 when the group took no part
	int getLen( int n );   // length in characters, 0 when the group took no part
	char* getDup( int n ); // heap copy of group n; the caller frees it
};

#endif
