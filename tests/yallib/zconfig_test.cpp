// Configuration files and the command line: the line forms, blocks, limits,
// the writer's order and quoting, and both command-line parsers.
#include "zcmdparse.h"
#include "zconfig.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

// Copies the text into a writable, NUL-terminated buffer, since zConfigParse takes a non-const
// char pointer.
static void parse( const std::string& text, ZHashTable& t, int markChanged = 0 ) {
	std::vector<char> buf( text.begin(), text.end() );
	buf.push_back( 0 );
	zConfigParse( buf.data(), t, markChanged );
}

// The cases show that a repeated key keeps its last value. A quoted value ends at its closing
// quote, while an unquoted one keeps trailing blanks and inner quotes. A carriage return is
// dropped, a line starting with // is skipped, and a key splits from its value at the last =, as
// k=v=w shows.
TEST( ZConfig, ParsesEachLineForm ) {
	struct Case {
		const char* text;  // configuration text
		const char* key;   // key looked up
		const char* value; // its value, or null when absent
	} cases[] = {
	    { "k = 1\nk = 2\n", "k", "2" },
	    { "k = \"quoted value\" trailing\n", "k", "quoted value" },
	    { "k = plain value  \n", "k", "plain value  " },
	    { "k = a \"b\" c\n", "k", "a \"b\" c" },
	    { "\"qk\" = v\n", "qk", "v" },
	    { "  indented=v\r\n", "indented", "v" },
	    { "k=\n", "k", "" },
	    { "// k = 1\n", "k", nullptr },
	    { "  // k = 1\n", "k", nullptr },
	    { "no pair here\n", "no", nullptr },
	    { "k v = 1\n", "v", nullptr },
	    { "k = 1", "k", "1" }, // last line without a line feed
	    { "k=v=w\n", "k=v", "w" },
	};
	for ( const Case& c : cases ) {
		ZHashTable t( 64 );
		parse( c.text, t );
		if ( c.value )
			EXPECT_STREQ( c.value, t.getS( c.key ) ) << c.text;
		else
			EXPECT_EQ( 0, t.has( c.key ) ) << c.text;
	}
}

TEST( ZConfig, BlocksCollectTheirLinesUntilTheNextHeader ) {
	ZHashTable t( 64 );
	// [intro] collects every following line verbatim, comments and pairs included, until the next
	// header. [] ends a block without opening one, so c = 3 is a plain pair again.
	parse( "a = 1\n[intro]\nfirst line\n// kept comment\nb = 2\n[]\nc = 3\n[second]\nx\n[third]\ny\n", t );
	EXPECT_STREQ( "first line\n// kept comment\nb = 2\n", t.getS( "intro" ) );
	EXPECT_STREQ( "1", t.getS( "a" ) );
	EXPECT_EQ( 0, t.has( "b" ) ) << "pairs inside a block belong to the block";
	EXPECT_STREQ( "3", t.getS( "c" ) );
	EXPECT_STREQ( "x\n", t.getS( "second" ) );
	EXPECT_EQ( 0, t.has( "third" ) ) << "a block still open at the end is not stored";
}

// A key is cut to 79 characters and a value to 1023.
TEST( ZConfig, LongKeysValuesAndBlocksAreCut ) {
	std::string longKey( 100, 'k' ), longValue( 2000, 'v' ), line( 1000, 'x' );
	std::string text = longKey + " = 1\nshort = " + longValue + "\n[blk]\n";
	for ( int i = 0; i < 5; i++ )
		text += line + "\n"; // the fifth would pass 4,095
	text += "tail\n[]\n";
	ZHashTable t( 64 );
	parse( text, t );
	EXPECT_STREQ( "1", t.getS( std::string( 79, 'k' ).c_str() ) );
	EXPECT_EQ( 1023u, strlen( t.getS( "short" ) ) );
	std::string expected;
	for ( int i = 0; i < 4; i++ )
		expected += line + "\n";
	expected += "tail\n";
	// Each block line takes 1001 bytes. Four make 4004, and a fifth would reach 5005, past 4095,
	// so it is dropped. The later "tail\n" still fits (4009 bytes).
	EXPECT_EQ( expected, std::string( t.getS( "blk" ) ) );
}

TEST( ZConfig, MarkChangedMarksEveryStoredKey ) {
	ZHashTable t( 64 );
	t.putS( "old", "x" );
	t.clearChangedAll();
	// With markChanged 1 only the keys this parse stores are marked; old, cleared before, stays
	// unmarked.
	parse( "k = 1\n", t, 1 );
	EXPECT_NE( 0, t.hasChanged( "k" ) );
	EXPECT_EQ( 0, t.hasChanged( "old" ) );
}

TEST( ZConfig, LoadFailsForMissingFilesAndReadsWholeFiles ) {
	ZHashTable t( 64 );
	// A null name and a missing file both return 0 without reading anything.
	EXPECT_EQ( 0, zConfigLoadFile( nullptr, t ) );
	EXPECT_EQ( 0, zConfigLoadFile( "no-such-file.cfg", t ) );
	FILE* f = fopen( "whole.cfg", "w" );
	ASSERT_TRUE( f );
	fputs( "a = 1\n", f );
	// 2001 lines, to check that the file is read to its end and not cut at a buffer size.
	for ( int i = 0; i < 2000; i++ )
		fprintf( f, "k%d = %d\n", i, i );
	fclose( f );
	EXPECT_EQ( 1, zConfigLoadFile( "whole.cfg", t ) );
	EXPECT_STREQ( "1", t.getS( "a" ) );
	EXPECT_STREQ( "1999", t.getS( "k1999" ) );
}

TEST( ZConfig, SaveSortsWithoutCaseAndQuotesBlanks ) {
	ZHashTable t( 64 );
	t.putS( "b", "2" );
	t.putS( "A", "1" );
	t.putS( "c", "with blank" );
	t.putI( "n", 7 );
	t.putS( "key blank", "v" );
	// Keys are written sorted without regard to case (A before b). A value or key holding a blank
	// is quoted, and the integer 7 is written as text.
	ASSERT_EQ( 1, zConfigSaveFile( "saved.cfg", t ) );
	EXPECT_EQ( "A = 1\nb = 2\nc = \"with blank\"\n\"key blank\" = v\nn = 7\n", testReadFile( "saved.cfg" ) );

	ZHashTable back( 64 );
	ASSERT_EQ( 1, zConfigLoadFile( "saved.cfg", back ) );
	EXPECT_STREQ( "with blank", back.getS( "c" ) );
	EXPECT_STREQ( "7", back.getS( "n" ) );
	EXPECT_EQ( 0, back.has( "key blank" ) ) << "a key holding a blank does not read back";
	// A folder that does not exist makes the save return 0.
	EXPECT_EQ( 0, zConfigSaveFile( "no-such-folder/x.cfg", t ) );
}

TEST( ZConfig, CompareIgnoresCase ) {
	const char *a = "abc", *b = "ABD", *c = "Abc";
	// The comparator takes pointers to string pointers, as a qsort callback does. "abc" vs "ABD"
	// differs at c < d, so the result is negative.
	EXPECT_LT( configStringCompare( &a, &b ), 0 );
	EXPECT_EQ( 0, configStringCompare( &a, &c ) );
}

TEST( ZCmdParse, OptionsPositionsAndOtherArguments ) {
	char a0[] = "/path/prog", a1[] = "-f=model.txt", a2[] = "-t", a3[] = "data.txt", a4[] = "-x=a=b";
	char* argv[] = { a0, a1, a2, a3, a4 };
	ZHashTable t( 64 );
	// argv[0] becomes nonOptionArg0. An option with = stores its value plus an -index entry
	// holding its argv position, and one without = stores *novalue*. A value splits at the first
	// =, so -x=a=b gives a=b.
	zCmdParseCommandLine( 5, argv, t );
	EXPECT_STREQ( "model.txt", t.getS( "-f" ) );
	EXPECT_EQ( 1, t.getI( "-f-index" ) );
	EXPECT_STREQ( "*novalue*", t.getS( "-t" ) );
	EXPECT_EQ( 2, t.getI( "-t-index" ) );
	EXPECT_STREQ( "/path/prog", t.getS( "nonOptionArg0" ) );
	EXPECT_STREQ( "data.txt", t.getS( "nonOptionArg1" ) );
	EXPECT_STREQ( "a=b", t.getS( "-x" ) );
	EXPECT_STREQ( "-f", a1 ) << "cut at its = in place";
	// -f, -t and -x each add two records and the two other arguments add one each: 3 · 2 + 2 = 8.
	EXPECT_EQ( 8, t.numRecords );
}

TEST( ZCmdParse, TextSplitsAtRunsOfBlanks ) {
	char line[] = "  prog   -a=1  b ";
	ZHashTable t( 64 );
	// Runs of blanks split the text, and leading and trailing blanks add no empty word. The
	// program name takes position 0, so -a has index 1.
	zCmdParseCommandLine( line, t );
	EXPECT_STREQ( "prog", t.getS( "nonOptionArg0" ) );
	EXPECT_STREQ( "1", t.getS( "-a" ) );
	EXPECT_EQ( 1, t.getI( "-a-index" ) );
	EXPECT_STREQ( "b", t.getS( "nonOptionArg1" ) );
	EXPECT_EQ( 4, t.numRecords );
}

TEST( ZCmdParse, TextOf511WordsIsTheMost ) {
	std::string text;
	for ( int i = 0; i < 511; i++ )
		text += "w ";
	std::vector<char> buf( text.begin(), text.end() );
	buf.push_back( 0 );
	ZHashTable t( 64 );
	zCmdParseCommandLine( buf.data(), t );
	EXPECT_STREQ( "w", t.getS( "nonOptionArg510" ) );

	text += "w";
	std::vector<char> tooMany( text.begin(), text.end() );
	tooMany.push_back( 0 );
	// 511 words fit, and one word more stops the process with exit code 1 through the parser's own
	// assertion on its argv array.
	EXPECT_EXIT( zCmdParseCommandLine( tooMany.data(), t ), ::testing::ExitedWithCode( 1 ),
	             "assert failed: 'argc < sizeof\\( argv \\) / sizeof\\( argv\\[0\\] \\)'" );
}

// A program's own options checked against the arguments as written: the
// unknown, a value option without its "=" and a switch with one are named
// in argument order; the rest (the program's path, other arguments, known
// options in their form) pass.
TEST( ZCmdParse, OptionsAProgramDoesNotTakeAreNamedInOrder ) {
	// An option with a null value name is a switch written bare. The others must be written
	// -name=VALUE.
	const ZCmdOption known[] = { { "-t", nullptr }, { "-f", "FILE" }, { "-timeout", "S" } };
	struct Case {
		std::vector<const char*> args; // after the program's path
		std::vector<std::string> problems;
	} cases[] = {
	    { {}, {} },
	    { { "-t", "-f=a.txt", "-timeout=0.5", "data.txt" }, {} },
	    { { "-t", "-f=", "-f=x=y" }, {} }, // an empty value, or one with "=", is still written in its form
	    { { "-t", "-timout=0.01" }, { "the option \"-timout\" is not known" } },
	    { { "-bogus", "-t", "-" },
	      { "the option \"-bogus\" is not known", "the option \"-\" is not known" } },
	    { { "-t", "-f", "smoke.txt" },
	      { "the option \"-f\" is written without its value: it takes -f=FILE" } },
	    { { "-t=yes" }, { "the option \"-t=yes\" takes no value: it is written -t" } },
	    { { "-T", "--t", "-timeout" },
	      { "the option \"-T\" is not known", "the option \"--t\" is not known",
	        "the option \"-timeout\" is written without its value: it takes -timeout=S" } },
	};
	for ( const Case& c : cases ) {
		std::vector<const char*> argv{ "-program-path" }; // the program's path is never an option
		argv.insert( argv.end(), c.args.begin(), c.args.end() );
		// The whole argv is checked, including the program's path in slot 0, and only the
		// problems' order and wording are compared.
		EXPECT_EQ( c.problems, zCmdOptionProblems( (int)argv.size(), argv.data(), known, 3 ) )
		    << ( c.args.empty() ? "" : c.args[0] );
	}
	// The usage joins each option in its written form with ", ", and a count of 0 gives an empty
	// string.
	EXPECT_EQ( "-t, -f=FILE, -timeout=S", zCmdOptionsUsage( known, 3 ) );
	EXPECT_EQ( "", zCmdOptionsUsage( known, 0 ) );
}
