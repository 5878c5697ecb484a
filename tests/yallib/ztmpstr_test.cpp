// Temporary formatted texts: formatting, appending, capitals and the
// 1,023-character limit.
#include "ztmpstr.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

// The object converts to its text, so it can be compared directly. getLen counts the 25 formatted
// characters, append formats onto the end, and set replaces the whole text.
TEST( ZTmpStr, FormatsSetsAndAppends ) {
	ZTmpStr t( "type=%s which=%d", "PluginChange", 3 );
	EXPECT_STREQ( "type=PluginChange which=3", t );
	EXPECT_EQ( 25, t.getLen() );
	t.append( " x=%.2f", 1.5 );
	EXPECT_STREQ( "type=PluginChange which=3 x=1.50", t.s );
	t.set( "%s/%s", "a", "b" );
	EXPECT_STREQ( "a/b", t.s );
}

// Passing the object's own text as the format is expected to leave it unchanged, the trailing "%"
// included. Appending the empty text at its end also changes nothing.
TEST( ZTmpStr, OwnTextAsFormatLeavesItUnchanged ) {
	ZTmpStr t( "%s", "100%" );
	t.set( t.s );
	EXPECT_STREQ( "100%", t.s );
	t.append( t.s + t.getLen() );
	EXPECT_STREQ( "100%", t.s );
}

// The expected results need the argument to be read before the text is overwritten: set gives
// "[abc]" and append doubles it.
TEST( ZTmpStr, ArgumentsMayBeTheObjectsOwnText ) {
	ZTmpStr t( "%s", "abc" );
	t.set( "[%s]", t.s );
	EXPECT_STREQ( "[abc]", t.s );
	t.append( "%s", t.s );
	EXPECT_STREQ( "[abc][abc]", t.s );
}

// cap raises only the first letter, skipping digits and spaces. allCaps raises every letter. A
// text without letters stays as it is.
TEST( ZTmpStr, CapitalLetters ) {
	ZTmpStr t( "%s", "12 abc def" );
	EXPECT_STREQ( "12 Abc def", t.cap().s );
	EXPECT_STREQ( "12 ABC DEF", t.allCaps().s );
	ZTmpStr none( "%s", "123" );
	EXPECT_STREQ( "123", none.cap().s );
}

// The limit is 1023 characters, whether reached by one format or by a format followed by an
// append.
TEST( ZTmpStr, HoldsExactly1023Characters ) {
	std::string full( 1023, 'x' );
	ZTmpStr t( "%s", full.c_str() );
	EXPECT_EQ( 1023, t.getLen() );
	ZTmpStr half( "%s", std::string( 1000, 'y' ).c_str() );
	half.append( "%s", std::string( 23, 'z' ).c_str() );
	EXPECT_EQ( 1023, half.getLen() );
}

// A result of 1024 characters fails an assertion and exits with code 1, whether built by the
// constructor, by set or by append. append reports a different assertion text.
TEST( ZTmpStrDeathTest, OneCharacterMoreIsAProgrammingError ) {
	std::string tooLong( 1024, 'x' );
	EXPECT_EXIT( ZTmpStr( "%s", tooLong.c_str() ), ::testing::ExitedWithCode( 1 ), "strlen\\(s\\)<1024" );
	EXPECT_EXIT(
	    {
		    ZTmpStr t( "%s", std::string( 1023, 'x' ).c_str() );
		    t.set( "%s!", t.s );
	    },
	    ::testing::ExitedWithCode( 1 ), "strlen\\(s\\)<1024" );
	EXPECT_EXIT(
	    {
		    ZTmpStr t( "%s", std::string( 1023, 'x' ).c_str() );
		    t.append( "y" );
	    },
	    ::testing::ExitedWithCode( 1 ), "strlen\\(s\\+strlen\\(s\\)\\)<1024-strlen\\(s\\)" );
}
