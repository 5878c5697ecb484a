// Text lists: node operations, splitting, joining, replacing, reading files.
#include "zstr.h"

#include "zregexp.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// The list as texts; a null text reads "<null>".
static std::vector<std::string> texts( ZStr* list ) {
	// Walks the next links from the head until a null link.
	std::vector<std::string> out;
	for ( ; list; list = list->next )
		out.push_back( list->s ? list->s : "<null>" );
	return out;
}

static void writeFile( const char* path, const char* content, size_t len ) {
	FILE* f = fopen( path, "wb" );
	// On failure ASSERT_TRUE returns from this helper only; the calling test carries on.
	ASSERT_TRUE( f );
	fwrite( content, 1, len, f );
	fclose( f );
}

TEST( ZStr, NodeTextsAndConversions ) {
	ZStr* list = nullptr;
	// The list is passed by reference, so appending to a null list creates its first node.
	zStrAppendS( list, "0x1F" );
	zStrAppendS( list, "-12" );
	zStrAppendS( list, "2.5e1" );
	zStrAppendS( list, nullptr );
	// The length 3 copies only "abc".
	zStrAppendS( list, "abcdef", 3 );
	ASSERT_EQ( 5, zStrCount( list ) );
	// The "0x" prefix is read as hexadecimal: 0x1F is 31.
	EXPECT_EQ( 31, list->getI( 0 ) );
	EXPECT_EQ( -12, list->getAsInt( 1 ) );
	EXPECT_EQ( 25.0f, list->getF( 2 ) );
	EXPECT_EQ( 25.0, list->getD( 2 ) );
	// A node with a null text reads as "".
	EXPECT_STREQ( "", list->getS( 3 ) );
	EXPECT_STREQ( "abc", list->getS( 4 ) );
	// An index past the end reads as "" and 0, while get returns null for index 5, one past the
	// last node, and for -1.
	EXPECT_STREQ( "", list->getS( 9 ) );
	EXPECT_EQ( 0, list->getI( 9 ) );
	EXPECT_EQ( nullptr, list->get( 5 ) );
	EXPECT_EQ( nullptr, list->get( -1 ) );
	EXPECT_EQ( 1, list->is( 1, "-12" ) );
	EXPECT_EQ( 0, list->is( 1, "12" ) );
	EXPECT_EQ( 1, list->contains( 4, "bc" ) );
	EXPECT_EQ( 1, list->is( 3, "" ) );
	// The conversion operators read the node's own text, so the head converts to 31.
	EXPECT_EQ( 31, (int)*list );
	EXPECT_EQ( -12, (short)*list->get( 1 ) );
	EXPECT_EQ( 25.0, (double)*list->get( 2 ) );
	zStrDelete( list );
}

TEST( ZStr, SetAppendAndPrependCopyTheirTexts ) {
	// A length of -1 takes the whole text.
	ZStr node( "mid", -1 );
	// The length 4 appends only "-end", giving "mid-end" before the prepend.
	node.appendS( "-end-more", 4 );
	node.prependS( "start-" );
	EXPECT_STREQ( "start-mid-end", node.s );
	EXPECT_EQ( 13, node.getLen() );
	// A length of 0 leaves the text null rather than empty; appendS then starts from nothing.
	node.set( "x", 0 );
	EXPECT_EQ( nullptr, node.s );
	EXPECT_EQ( 0, node.getLen() );
	node.appendS( "y" );
	EXPECT_STREQ( "y", node.s );
	// A length past the end of the text stops at its terminator.
	node.set( "long", 99 );
	EXPECT_STREQ( "long", node.s );
}

TEST( ZStr, AppendAndPrependLists ) {
	ZStr* a = nullptr;
	zStrAppendS( a, "1" );
	zStrAppendS( a, "2" );
	zStrPrependS( a, "0" );
	ZStr* b = zStrSplitByChar( ',', "x,y" );
	// Appending returns the former last node of a, which is now followed by b's first node.
	ZStr* formerLast = zStrAppendList( a, b );
	EXPECT_STREQ( "2", formerLast->s );
	EXPECT_EQ( ( std::vector<std::string>{ "0", "1", "2", "x", "y" } ), texts( a ) );
	ZStr* c = zStrSplitByChar( ',', "p,q" );
	// Prepending returns the last node of c, which is now followed by a's old head.
	ZStr* cLast = zStrPrependList( a, c );
	EXPECT_STREQ( "q", cLast->s );
	EXPECT_EQ( ( std::vector<std::string>{ "p", "q", "0", "1", "2", "x", "y" } ), texts( a ) );
	// Prepending a null list returns null and leaves a unchanged, so the count stays at 7.
	EXPECT_EQ( nullptr, zStrPrependList( a, nullptr ) );
	EXPECT_EQ( 7, zStrCount( a ) );
	ZStr* empty = nullptr;
	// Appending to a null list returns null and makes the appended list the whole list.
	EXPECT_EQ( nullptr, zStrAppendList( empty, zStrSplitByChar( ',', "z" ) ) );
	EXPECT_EQ( 1, zStrCount( empty ) );
	zStrDelete( empty );
	zStrDelete( a );
	EXPECT_EQ( 0, zStrCount( nullptr ) );
}

TEST( ZStr, SplitByCharAndByPattern ) {
	// For "a,,b," the char split gives null texts for the empty middle and trailing fields, while
	// the pattern split gives null for the middle one but "" for the trailing one; a pattern that
	// matches only empty text, or does not compile, leaves the text whole.
	struct Case {
		ZStr* list;
		std::vector<std::string> expect;
	} cases[] = {
	    { zStrSplitByChar( ',', "a,,b," ), { "a", "<null>", "b", "<null>" } },
	    { zStrSplit( ",", "a,,b," ), { "a", "<null>", "b", "" } },
	    { zStrSplitByChar( ',', "plain" ), { "plain" } },
	    { zStrSplitByChar( ',', nullptr ), { "<null>" } },
	    { zStrSplit( ",", nullptr ), { "<null>" } },
	    { zStrSplit( "\\s+", "k1  k2\tk3" ), { "k1", "k2", "k3" } },
	    { zStrSplit( "x*", "abc" ), { "abc" } },
	    { zStrSplit( "(", "a(b" ), { "a(b" } },
	};
	for ( auto& c : cases ) {
		EXPECT_EQ( c.expect, texts( c.list ) );
		zStrDelete( c.list );
	}
}

TEST( ZStr, SplitWithACompiledExpression ) {
	ZRegExp re( ";" );
	ZStr* list = zStrSplitByRegExpPtr( &re, "type=A;type=B" );
	EXPECT_EQ( ( std::vector<std::string>{ "type=A", "type=B" } ), texts( list ) );
	zStrDelete( list );
}

TEST( ZStr, JoinTreatsNullsAsEmpty ) {
	ZStr* list = nullptr;
	zStrAppendS( list, "a" );
	zStrAppendS( list, nullptr );
	zStrAppendS( list, "b" );
	// Null texts join as empty: "a" + "-" + "" + "-" + "b".
	char* joined = zStrJoin( "-", list );
	EXPECT_STREQ( "a--b", joined );
	free( joined );
	joined = zStrJoin( nullptr, list );
	EXPECT_STREQ( "ab", joined );
	free( joined );
	// A null list still yields an allocated "", which must be freed.
	joined = zStrJoin( ",", nullptr );
	EXPECT_STREQ( "", joined );
	free( joined );
	zStrDelete( list );
}

TEST( ZStr, ReplaceEveryMatchLiterally ) {
	ZStr* list = nullptr;
	zStrAppendS( list, "a1b22c333" );
	zStrAppendS( list, nullptr );
	zStrAppendS( list, "none" );
	// The replacement is inserted as it stands: "$0" is not expanded. Every match in each text is
	// replaced, null texts are skipped, and the list itself is returned.
	EXPECT_EQ( list, zStrReplace( list, "\\d+", "<$0>" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "a<$0>b<$0>c<$0>", "<null>", "none" } ), texts( list ) );
	// "z*" first matches empty text, and an empty match stops the replacing, so nothing changes.
	zStrReplace( list, "z*", "!" );
	EXPECT_STREQ( "none", list->getS( 2 ) ) << "an empty match ends the replacing";
	// An empty replacement deletes every match: "none" becomes "oe".
	zStrReplace( list, "n", "" );
	EXPECT_STREQ( "oe", list->getS( 2 ) );
	zStrDelete( list );
}

TEST( ZStr, EscapeChompAndCase ) {
	char* esc = zStrEscapeQuote( "it's \"x\"" );
	// A backslash is put before each single and double quote.
	EXPECT_STREQ( "it\\'s \\\"x\\\"", esc );
	free( esc );

	// A text that is only a line feed is kept as it is; otherwise every trailing CR and LF is
	// removed. Whitespace stripping removes inner whitespace as well as the ends.
	struct Case {
		void ( *fn )( char* );
		const char* in;
		const char* out;
	} cases[] = {
	    { zStrChomp, "\n", "\n" },
	    { zStrChomp, "abc\r\n", "abc" },
	    { zStrChomp, "x\n\r\n", "x" },
	    { zStrToLower, "MiXeD 1", "mixed 1" },
	    { zStrStripWhitespaceFrontAndBack, " a b\t\r\nc ", "abc" },
	};
	for ( auto& c : cases ) {
		std::string text = c.in;
		// Each function changes the text in place, so it is given the string's writable buffer.
		c.fn( &text[0] );
		EXPECT_STREQ( c.out, text.c_str() ) << c.in;
	}

	char b[] = "beta", a[] = "Alpha", g[] = "gamma", a2[] = "alpha0";
	char* v[] = { b, g, a2, a };
	// Comparison ignores case, and "Alpha" sorts before "alpha0" because it is a prefix of it.
	zStrSortStrVectorIgnoreCase( v, 4 );
	EXPECT_STREQ( "Alpha", v[0] );
	EXPECT_STREQ( "alpha0", v[1] );
	EXPECT_STREQ( "beta", v[2] );
	EXPECT_STREQ( "gamma", v[3] );
}

TEST( ZStr, ReadFileSplitsLinesAndKeepsALastLineWithoutLineFeed ) {
	// CRLF, LF and a lone CR each end a line; the "junk" between that CR and the next LF is
	// dropped, and the last line is kept without a line feed.
	const char content[] = "one\r\ntwo\nthree\rjunk\n\nlast";
	writeFile( "lines.txt", content, sizeof( content ) - 1 );
	ZStr* list = zStrReadFile( "lines.txt", nullptr );
	EXPECT_EQ( ( std::vector<std::string>{ "one", "two", "three", "", "last" } ), texts( list ) );
	zStrDelete( list );
}

TEST( ZStr, ReadFileStopsBeforeTheEndLine ) {
	const char content[] = "a\nb\nEND\nc\n";
	writeFile( "stop.txt", content, sizeof( content ) - 1 );
	// Reading stops at the line equal to "END", which is itself left out, so "c" is never read.
	ZStr* list = zStrReadFile( "stop.txt", "END" );
	EXPECT_EQ( ( std::vector<std::string>{ "a", "b" } ), texts( list ) );
	zStrDelete( list );
	// When the very first line is the end line, no list is made and the result is null.
	EXPECT_EQ( nullptr, zStrReadFile( "stop.txt", "a" ) ) << "no line before the end line";
}

TEST( ZStr, ReadFileOfAMissingOrEmptyFileIsNull ) {
	EXPECT_EQ( nullptr, zStrReadFile( "no-such-file.txt", nullptr ) );
	writeFile( "empty.txt", "", 0 );
	EXPECT_EQ( nullptr, zStrReadFile( "empty.txt", nullptr ) );
}

TEST( ZStr, PrintWritesEveryTextWithTheSeparator ) {
	// The empty middle field is null, and "%s" checks that texts are printed literally rather than
	// used as a format.
	ZStr* list = zStrSplitByChar( ',', "a,,%s" );
	::testing::internal::CaptureStdout();
	zStrPrint( list, "|" );
	zStrPrint( list, nullptr );
	// The separator follows every text, including the last; a null text prints nothing, and a null
	// separator prints none.
	EXPECT_EQ( "a||%s|a%s", ::testing::internal::GetCapturedStdout() );
	zStrDelete( list );
}
