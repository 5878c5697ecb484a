// Regular expressions: groups, positions, buffers and a pattern that does
// not compile.
#include "zregexp.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

TEST( ZRegExp, GroupsPositionsAndLengths ) {
	ZRegExp re( "^(\\w+)=(\\d+)$" );
	EXPECT_EQ( 0, re.compileError );
	// The count includes group 0, the whole match, so two parenthesised groups give 3.
	EXPECT_EQ( 3, re.groupCount );
	ASSERT_EQ( 1, re.test( "x=42" ) );
	EXPECT_STREQ( "x=42", re.get( 0 ) );
	EXPECT_STREQ( "x", re.get( 1 ) );
	EXPECT_EQ( 42, re.getI( 2 ) );
	EXPECT_EQ( 42.0f, re.getF( 2 ) );
	EXPECT_EQ( 42.0, re.getD( 2 ) );
	// In "x=42" the digits start at offset 2 and are 2 characters long.
	EXPECT_EQ( 2, re.getPos( 2 ) );
	EXPECT_EQ( 2, re.getLen( 2 ) );
	// "\d+$" must reach the end, so "4a" fails the match.
	EXPECT_EQ( 0, re.test( "x=4a" ) );
}

TEST( ZRegExp, TestSearchesRatherThanMatchesTheWholeText ) {
	ZRegExp re( "b+" );
	// test finds the pattern anywhere in the text: the first run of b's starts at offset 2 and is
	// 3 long.
	ASSERT_EQ( 1, re.test( "aabbbcc" ) );
	EXPECT_EQ( 2, re.getPos( 0 ) );
	EXPECT_EQ( 3, re.getLen( 0 ) );
	ZRegExp caseSensitive( "abc" );
	EXPECT_EQ( 0, caseSensitive.test( "ABC" ) );
}

TEST( ZRegExp, GroupThatTookNoPartReadsEmpty ) {
	ZRegExp re( "(a)|(b)" );
	ASSERT_EQ( 1, re.test( "b" ) );
	EXPECT_STREQ( "", re.get( 1 ) );
	// A group that took no part reads as position -1, length 0, text "" and number 0.
	EXPECT_EQ( -1, re.getPos( 1 ) );
	EXPECT_EQ( 0, re.getLen( 1 ) );
	EXPECT_EQ( 0, re.getI( 1 ) );
	EXPECT_STREQ( "b", re.get( 2 ) );
	// getDup returns a heap copy, which the caller frees with free.
	char* dup = re.getDup( 1 );
	EXPECT_STREQ( "", dup );
	free( dup );
	dup = re.getDup( 2 );
	EXPECT_STREQ( "b", dup );
	free( dup );
	// Group numbers outside the expression read as groups that took no part.
	EXPECT_STREQ( "", re.get( 7 ) );
	EXPECT_EQ( -1, re.getPos( -1 ) );
}

TEST( ZRegExp, GroupsReadFromTheCopyOfTheLastText ) {
	ZRegExp re( "(\\d+)" );
	char text[16];
	strcpy( text, "ab 123" );
	ASSERT_EQ( 1, re.test( text ) );
	// Changing the caller's text after test does not change the groups, so they are read from the
	// regexp's own copy.
	strcpy( text, "zzzzzz" );
	EXPECT_STREQ( "123", re.get( 1 ) );
	EXPECT_EQ( 0, re.test( "none" ) );
	EXPECT_STREQ( "", re.get( 1 ) ) << "after a failed search no group took part";
}

// get hands out one of four buffers in turn, so the fifth call returns the first buffer again and
// overwrites what it held.
TEST( ZRegExp, GetRotatesFourBuffers ) {
	ZRegExp re( "(a)(b)(c)(d)(e)" );
	ASSERT_EQ( 1, re.test( "abcde" ) );
	char* a = re.get( 1 );
	char* b = re.get( 2 );
	char* c = re.get( 3 );
	char* d = re.get( 4 );
	EXPECT_STREQ( "a", a );
	EXPECT_STREQ( "b", b );
	EXPECT_STREQ( "c", c );
	EXPECT_STREQ( "d", d );
	char* e = re.get( 5 );
	EXPECT_EQ( a, e );
	EXPECT_STREQ( "e", a );
}

TEST( ZRegExp, LongGroupIsCutToItsBuffer ) {
	ZRegExp re( "(x+)" );
	std::string text( 5000, 'x' );
	ASSERT_EQ( 1, re.test( text.c_str() ) );
	EXPECT_EQ( 5000, re.getLen( 1 ) );
	// getLen reports the full 5000, but get's buffer holds only 4095 characters plus the
	// terminator.
	EXPECT_EQ( 4095u, strlen( re.get( 1 ) ) );
	char small[4];
	// A caller buffer of 4 receives 3 characters and the terminator.
	EXPECT_STREQ( "xxx", re.get( 1, small, sizeof( small ) ) );
	// getDup is not limited by the buffer size.
	char* dup = re.getDup( 1 );
	EXPECT_EQ( 5000u, strlen( dup ) );
	free( dup );
}

TEST( ZRegExp, PatternThatFailsToCompileMatchesNothing ) {
	::testing::internal::CaptureStdout();
	ZRegExp re( "(unclosed" );
	std::string traced = ::testing::internal::GetCapturedStdout();
	EXPECT_NE( 0, re.compileError );
	EXPECT_NE( std::string::npos, traced.find( "(unclosed" ) ) << traced;
	::testing::internal::CaptureStdout();
	EXPECT_EQ( 0, re.test( "anything" ) );
	EXPECT_EQ( 0, re.test( "" ) );
	EXPECT_STREQ( "", re.get( 0 ) );
	EXPECT_EQ( -1, re.getPos( 0 ) );
	EXPECT_EQ( "", ::testing::internal::GetCapturedStdout() ) << "the error is traced once";
}

TEST( ZRegExp, PatternTextIsNeverUsedAsAFormat ) {
	::testing::internal::CaptureStdout();
	// The pattern holds printf directives; finding it verbatim in the output shows it was printed
	// as text, not read as a format.
	ZRegExp re( "%s%n%s(" );
	std::string traced = ::testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, traced.find( "%s%n%s(" ) ) << traced;
}
