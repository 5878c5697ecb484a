// Tests of the mechanism text parser and the reaction-table queries.
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects each reaction's display text by index, so a comparison checks both the order and the
// text, and the reverse steps count too.
std::vector<std::string> reactionTexts( KineticSystem& s ) {
	std::vector<std::string> out;
	for ( int i = 0; i < s.reactions.count; i++ )
		out.push_back( s.reactionGetString( i ) );
	return out;
}

// Lists the reagent names in table order; the tests below show this is the order in which names
// are first met in the text.
std::vector<std::string> reagentNames( KineticSystem& s ) {
	std::vector<std::string> out;
	for ( int i = 0; i < s.reagents.count; i++ )
		out.push_back( s.reagents.items[i] );
	return out;
}

std::string prop( KineticSystem& s, const char* key ) {
	char buf[4096];
	// The buffer size goes in through this pointer.
	int len = sizeof( buf );
	return s.properties.getS( key, "<none>", buf, &len );
}

// ---------------------------------------------------------------------------
// The parse table: result, normalised text, reactions in order.
// ---------------------------------------------------------------------------

struct ParseCase {
	const char* label;
	const char* text;
	// 1 when the text parsed, -1 when it was refused, 0 when it ended in the middle of a step or
	// side, as with "A =" or empty text.
	int result;
	const char* normalized; // "reactionText" after the parse ("<none>": not stored)
	// Reactions expected after the call, even when it fails: steps read before an error stay, as
	// in "A = B\nC + D = D + C", which keeps the A = B pair.
	std::vector<std::string> reactions;
};

// Every accepted step adds a forward entry followed by its reverse, so "A = B = P" yields four
// entries: A = B, B = A, B = P, P = B.
const ParseCase parseCases[] = {
    { "two reactants", "A + B = P", 1, "A + B = P", { "A + B = P", "P = A + B" } },
    { "chained states", "A = B = P", 1, "A = B = P", { "A = B", "B = A", "B = P", "P = B" } },
    { "two lines with final newline",
      "A=B\nP=Q\n",
      1,
      "A = B\nP = Q\n",
      { "A = B", "B = A", "P = Q", "Q = P" } },
    { "three species on a side", "A + B + P = Q", -1, "<none>", {} },
    { "name starting with a digit", "2A = B", -1, "<none>", {} },
    { "reserved word as species", "log = B", -1, "<none>", {} },
    { "reserved word as product", "A = SCONC", -1, "<none>", {} },
    { "two names in a row", "A B = P", -1, "<none>", {} },
    { "closing brace", "A = B}", -1, "<none>", {} },
    { "the same species on both sides", "B2 = B2", -1, "<none>", {} },
    { "the same pair on both sides", "A + B = B + A", -1, "<none>", {} },
    { "the same sides after a good step", "A = B\nC + D = D + C", -1, "<none>", { "A = B", "B = A" } },
    { "the same sides in a chain", "A = B = B", -1, "<none>", { "A = B", "B = A" } },
    { "a catalyst on both sides", "A + E = B + E", 1, "A + E = B + E", { "A + E = B + E", "B + E = A + E" } },
    { "empty text", "", 0, "<none>", {} },
    { "white space only", "  \n\t ", 0, "<none>", {} },
    { "unfinished step", "A =", 0, "<none>", {} },
    { "unfinished side", "A +", 0, "<none>", {} },
    { "second line without products", "A = B\nP + Q", 0, "<none>", { "A = B", "B = A" } },
    { "operator run acts as its last character", "A += B", 1, "A = B", { "A = B", "B = A" } },
    { "newline then plus continues the side", "A\n+ B = C", 1, "A + B = C", { "A + B = C", "C = A + B" } },
    { "consecutive newlines act as one",
      "A = B\n\n\nC = D",
      1,
      "A = B\nC = D",
      { "A = B", "B = A", "C = D", "D = C" } },
    { "line without equals keeps its names only", "X\nA = B", 1, "X\nA = B", { "A = B", "B = A" } },
    { "chain shorthand",
      "{E = EP}3",
      1,
      "E = EP = EP1 = EP2",
      { "E = EP", "EP = E", "EP = EP1", "EP1 = EP", "EP1 = EP2", "EP2 = EP1" } },
    { "chain shorthand keeps the line before",
      "E + S = ES\n{ES = P}3",
      1,
      "E + S = ES\nES = P = P1 = P2",
      { "E + S = ES", "ES = E + S", "ES = P", "P = ES", "P = P1", "P1 = P", "P1 = P2", "P2 = P1" } },
    { "chain shorthand keeps the line after",
      "{E = EP}2\nEP1 = F",
      1,
      "E = EP = EP1\nEP1 = F",
      { "E = EP", "EP = E", "EP = EP1", "EP1 = EP", "EP1 = F", "F = EP1" } },
    { "only the last brace group expands", "{A = B}2\n{C = D}2", -1, "<none>", {} },
    { "chain shorthand over 1000", "{E = EP}1001", -1, "<none>", {} },
    { "indexed shorthand",
      "{E(i) = E(i+1)}(i=1,3)",
      1,
      "E1 = E2\nE2 = E3\nE3 = E4",
      { "E1 = E2", "E2 = E1", "E2 = E3", "E3 = E2", "E3 = E4", "E4 = E3" } },
    { "indexed shorthand with an empty range", "{E(i) = E(i+1)}(i=2,2)", -1, "<none>", {} },
    { "indexed names in a chain shorthand", "{E(i) = E(i+1)}3", -1, "<none>", {} },
    { "simple repeated shorthand",
      "{E(i) + S = E(i+1)}3",
      1,
      "E1 + S = E2\nE2 + S = E3\nE3 + S = E4",
      { "E1 + S = E2", "E2 = E1 + S", "E2 + S = E3", "E3 = E2 + S", "E3 + S = E4", "E4 = E3 + S" } },
    { "at sign becomes a newline in a repeated shorthand",
      "X = Y@{E(i) = E(i+1)}(i=1,2)",
      1,
      "X = Y\nE1 = E2\nE2 = E3",
      { "X = Y", "Y = X", "E1 = E2", "E2 = E1", "E2 = E3", "E3 = E2" } },
    { "labelled species get unlabelled twins",
      "E + S^ = ES^",
      1,
      "E + S^ = ES^",
      { "E + S^ = ES^", "ES^ = E + S^", "E + S = ES", "ES = E + S" } },
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P( ParseTable, ResultTextAndReactions ) {
	const ParseCase& c = GetParam();
	// A fresh system per case, so no reagents, reactions or properties carry over from an earlier
	// case.
	KineticSystem s;
	EXPECT_EQ( c.result, s.reactionsAddByFullText( c.text ) );
	EXPECT_EQ( c.normalized, prop( s, "reactionText" ) );
	EXPECT_EQ( c.reactions, reactionTexts( s ) );
}

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes '_' ("two reactants" becomes "two_reactants"); labels must stay distinct after this
// mapping.
INSTANTIATE_TEST_SUITE_P( Mechanisms, ParseTable, ::testing::ValuesIn( parseCases ),
                          []( const ::testing::TestParamInfo<ParseCase>& info ) {
	                          std::string name;
	                          for ( const char* p = info.param.label; *p; p++ )
		                          name += isalnum( (unsigned char)*p ) ? *p : '_';
	                          return name;
                          } );

// ---------------------------------------------------------------------------
// Details of single parses
// ---------------------------------------------------------------------------

TEST( KineticParse, ReagentIndexesAndReactionEntries ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = P" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "B", "P" } ), reagentNames( s ) );
	ASSERT_EQ( 2, s.reactions.count );
	// Reaction slots hold reagent indexes, with -1 for an empty slot; labeled is -1 for a step
	// that is not an unlabelled twin.
	Reaction f = s.reactions.items[0], r = s.reactions.items[1];
	// The forward step A + B = P reads {0, 1, 2, -1, -1}; its reverse P = A + B puts P alone on
	// the left, so in1 is -1 and both products are filled.
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, -1, -1 } ),
	           ( std::vector<int>{ f.in0, f.in1, f.out0, f.out1, f.labeled } ) );
	EXPECT_EQ( ( std::vector<int>{ 2, -1, 0, 1, -1 } ),
	           ( std::vector<int>{ r.in0, r.in1, r.out0, r.out1, r.labeled } ) );
}

TEST( KineticParse, UnfinishedSecondLineKeepsWhatWasRead ) {
	KineticSystem s;
	// Result 0 still leaves P and Q registered as reagents, although no reaction was made from
	// them.
	EXPECT_EQ( 0, s.reactionsAddByFullText( "A = B\nP + Q" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "A", "B", "P", "Q" } ), reagentNames( s ) );
}

TEST( KineticParse, KnownNamesAreReusedAcrossLines ) {
	KineticSystem s;
	// E and ES are found by name on the second line, so only P is appended.
	ASSERT_EQ( 1, s.reactionsAddByFullText( "E + S = ES\nES = E + P" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "E", "S", "ES", "P" } ), reagentNames( s ) );
}

TEST( KineticParse, ShorthandsRecordTheirShapeAndTypedText ) {
	struct Case {
		const char* text;
		// count is the number of repeats and stride the number of equals signs in the body; each
		// step gives two entries, so reactions = 2 * count * stride, e.g. 2 * 2 * 2 = 8 for the
		// two-sign body repeated twice.
		int count, stride, reactions;
	} cases[] = {
	    { "{E = EP}3", 3, 1, 6 },
	    { "{E(i) = E(i+1)}(i=1,3)", 3, 1, 6 },
	    { "{A(i) = B(i) = A(i+1)}(i=1,2)", 2, 2, 8 }, // the stride counts the equals signs of the body
	    { "{E(i) + S = E(i+1)}4", 4, 1, 8 },
	};
	for ( const Case& c : cases ) {
		KineticSystem s;
		ASSERT_EQ( 1, s.reactionsAddByFullText( c.text ) ) << c.text;
		EXPECT_EQ( c.count, s.properties.getI( "preprocessedLinkedReactionCount", -1 ) ) << c.text;
		EXPECT_EQ( c.stride, s.properties.getI( "preprocessedLinkedReactionStride", -1 ) ) << c.text;
		// The text is kept as typed, before the braces are expanded.
		EXPECT_EQ( c.text, prop( s, "preprocessReactionsInputText" ) );
		EXPECT_EQ( c.reactions, s.reactions.count ) << c.text;
	}
}

TEST( KineticParse, EveryParseRewritesThePreprocessingKeys ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "{E = EP}3" ) );
	// A parse without a shorthand removes all three keys, so no stale shape from the earlier parse
	// is left behind.
	EXPECT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	EXPECT_FALSE( s.properties.has( "preprocessedLinkedReactionCount" ) );
	EXPECT_FALSE( s.properties.has( "preprocessedLinkedReactionStride" ) );
	EXPECT_FALSE( s.properties.has( "preprocessReactionsInputText" ) );
}

TEST( KineticParse, ReactionTextChangesOnlyOnSuccess ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	// Neither the refusal (-1) nor the unfinished text (0) replaces the reaction text stored by
	// the first parse.
	EXPECT_EQ( -1, s.reactionsAddByFullText( "C D" ) );
	EXPECT_EQ( 0, s.reactionsAddByFullText( "C +" ) );
	EXPECT_EQ( "A = B", prop( s, "reactionText" ) );
}

// A step whose sides are the same changes nothing, and its two rate constants
// would share one name-free key (saving kept one of them): the parse refuses
// it with a message the reaction editor shows; the next parse clears it.
TEST( KineticParse, StepsWithTheSameSidesAreRefusedWithAMessage ) {
	const struct {
		const char* text;
		const char* message;
	} cases[] = {
	    { "B2 = B2", "The step \"B2 = B2\" has the same species on both sides and changes nothing" },
	    { "A + B = B + A\n",
	      "The step \"A + B = B + A\" has the same species on both sides and changes nothing" },
	    { "X = Y\nA = B + A = B + A",
	      "The step \"B + A = B + A\" has the same species on both sides and changes nothing" },
	};
	// Each case uses a new system; the message names only the offending step, which for the chain
	// in the third case is its second step.
	for ( const auto& c : cases ) {
		KineticSystem s;
		EXPECT_EQ( -1, s.reactionsAddByFullText( c.text ) ) << c.text;
		// The message is read from the class itself, not from the system that parsed.
		EXPECT_STREQ( c.message, KineticSystem::reactionsParseError() );
	}
	KineticSystem s;
	// A species may appear on both sides when the sides differ; this parse succeeds and empties
	// the message.
	EXPECT_EQ( 1, s.reactionsAddByFullText( "A + B = C + A" ) );
	EXPECT_STREQ( "", KineticSystem::reactionsParseError() );
	EXPECT_EQ( -1, s.reactionsAddByFullText( "C D" ) );
	// A syntax error clears the message rather than setting one.
	EXPECT_STREQ( "", KineticSystem::reactionsParseError() ); // a plain syntax error says no more
}

TEST( KineticParse, UnlabelledTwinsPointAtTheirSources ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "E + S^ = ES^" ) );
	// The unlabelled names S and ES are appended after all the names read from the text.
	EXPECT_EQ( ( std::vector<std::string>{ "E", "S^", "ES^", "S", "ES" } ), reagentNames( s ) );
	ASSERT_EQ( 4, s.reactions.count );
	// labeled on a twin holds the index of its labelled source: twin 2 points at forward step 0
	// and twin 3 at reverse step 1.
	EXPECT_EQ( -1, s.reactions.items[0].labeled );
	EXPECT_EQ( -1, s.reactions.items[1].labeled );
	EXPECT_EQ( 0, s.reactions.items[2].labeled );
	EXPECT_EQ( 1, s.reactions.items[3].labeled );
}

TEST( KineticParse, LongNamesSurviveInEveryResult ) {
	std::string a( 300, 'A' ), b( 200, 'B' );
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( ( a + " + " + b + " = X" ).c_str() ) );
	EXPECT_EQ( a + " + " + b + " = X", std::string( s.reactionGetString( 0 ) ) );
	// In the unique key each name is followed by its signed count (-1 consumed, 1 produced); both
	// names here exceed 255 characters and must come through whole.
	EXPECT_EQ( a + "-1" + b + "-1X1", std::string( s.reactionGetUniqueString( 0 ) ) );
}

TEST( KineticParse, ShorthandPartsLongerThanRegexBuffersAreKept ) {
	std::string before;
	// 400 lines of roughly 16 bytes each, so the text before the brace group is longer than 4096
	// bytes; 2 * 400 + 2 * 2 = 804 entries must result, and the first line must still come first.
	for ( int i = 0; i < 400; i++ )
		before += "X" + std::to_string( i ) + " = Y" + std::to_string( i ) + "\n";
	ASSERT_GT( before.size(), 4096u );
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( ( before + "{A = B}2" ).c_str() ) );
	EXPECT_EQ( 2 * 400 + 2 * 2, s.reactions.count );
	EXPECT_EQ( "X0 = Y0", std::string( s.reactionGetString( 0 ) ) );
}

// ---------------------------------------------------------------------------
// Reserved words and symbols
// ---------------------------------------------------------------------------

TEST( KineticParse, ReservedWords ) {
	// Matching is case-sensitive and on the whole word unless a length is given: "logx" limited to
	// 3 characters compares as "log", while "lo" matches nothing.
	for ( const char* w : { "log", "ln", "pow", "exp", "VOLT", "TEMP", "PRES", "CONC", "SCONC", "DERIV" } ) {
		EXPECT_EQ( 1, KineticSystem::isReservedWord( w ) ) << w;
	}
	EXPECT_EQ( 0, KineticSystem::isReservedWord( "Log" ) );
	EXPECT_EQ( 0, KineticSystem::isReservedWord( "logx" ) );
	EXPECT_EQ( 1, KineticSystem::isReservedWord( "logx", 3 ) );
	EXPECT_EQ( 0, KineticSystem::isReservedWord( "lo", 2 ) );
	EXPECT_EQ( 0, KineticSystem::isReservedWord( nullptr ) );
}

// findValidSymbol sets start and end to the first and last character of the first symbol that is
// not a reserved word; end is inclusive, hence end + 1 below, and numbers such as 2.5 count as
// symbols.
TEST( KineticParse, FindValidSymbolSkipsReservedWords ) {
	struct Case {
		const char* text;
		int found;
		const char* symbol;
	} cases[] = {
	    { "log(A1) + 2", 1, "A1" }, { "exp ln", 0, "" }, { "2.5*x", 1, "2.5" },
	    { "  S^ ", 1, "S^" },       { "", 0, "" },
	};
	for ( const Case& c : cases ) {
		// Non-null starting values show that a failed search really writes nullptr into start.
		const char *start = "x", *end = "x";
		EXPECT_EQ( c.found, KineticSystem::findValidSymbol( c.text, start, end ) ) << c.text;
		if ( c.found )
			EXPECT_EQ( c.symbol, std::string( start, end + 1 ) ) << c.text;
		else
			EXPECT_EQ( nullptr, start ) << c.text;
	}
	const char *start, *end;
	// Null text returns 0.
	EXPECT_EQ( 0, KineticSystem::findValidSymbol( (const char*)nullptr, start, end ) );
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

TEST( KineticQueries, RateNames ) {
	// Even indexes are forward rates and odd ones reverse, numbered i / 2 + 1; so 1999, being odd,
	// gives '-' and 1999 / 2 + 1 = 1000, that is "k-1000".
	const char* expected[] = { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" };
	for ( int i = 0; i < 6; i++ )
		EXPECT_STREQ( expected[i], KineticSystem::reactionGetRateName( i ) );
	EXPECT_STREQ( "k-1000", KineticSystem::reactionGetRateName( 1999 ) );
}

TEST( KineticQueries, UniqueKeysIgnoreHowAStepIsWritten ) {
	KineticSystem s, t;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "E + S = ES" ) );
	ASSERT_EQ( 1, t.reactionsAddByFullText( "X = Y\nS + E = ES" ) );
	// The key lists each name with its signed count; the reverse step at index 1 flips every sign.
	EXPECT_STREQ( "E-1ES1S-1", s.reactionGetUniqueString( 0 ) );
	EXPECT_STREQ( "E1ES-1S1", s.reactionGetUniqueString( 1 ) );
	// The same step written as S + E, at index 2 after the X = Y pair, gets the same key.
	EXPECT_STREQ( "E-1ES1S-1", t.reactionGetUniqueString( 2 ) );
}

TEST( KineticQueries, LookupsByName ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "E + S = ES\nES = E + P" ) );
	EXPECT_EQ( 2, s.reagentFindByName( "ES" ) );
	EXPECT_EQ( -1, s.reagentFindByName( "Q" ) );
	EXPECT_EQ( -1, s.reagentFindByName( nullptr ) );
	// Species within a side may come in any order: S, E matches E + S = ES at index 0, and index 3
	// is the reverse of ES = E + P.
	EXPECT_EQ( 0, s.reactionGetFromReagents( "S", "E", "ES", nullptr ) );
	EXPECT_EQ( 1, s.reactionGetFromReagents( "ES", nullptr, "S", "E" ) );
	EXPECT_EQ( 3, s.reactionGetFromReagents( "P", "E", "ES", nullptr ) );
	EXPECT_EQ( -1, s.reactionGetFromReagents( "E", nullptr, "P", nullptr ) );
	// The reagent comes first and the reaction second: reagent 3 (P) appears in reaction 2 (ES = E
	// + P) but not in reaction 0 (E + S = ES).
	EXPECT_EQ( 1, s.reagentIsUsedByReaction( 3, 2 ) );
	EXPECT_EQ( 0, s.reagentIsUsedByReaction( 3, 0 ) );

	char *in0, *in1, *out0, *out1;
	// The result counts the names written to the outputs asked for, with null for an empty slot;
	// asking only for out0 of reaction 0 returns 1.
	EXPECT_EQ( 3, s.reactionGetReagents( 1, &in0, &in1, &out0, &out1 ) );
	EXPECT_STREQ( "ES", in0 );
	EXPECT_EQ( nullptr, in1 );
	EXPECT_STREQ( "E", out0 );
	EXPECT_STREQ( "S", out1 );
	EXPECT_EQ( 1, s.reactionGetReagents( 0, nullptr, nullptr, &out0, nullptr ) );
}

TEST( KineticQueries, PHSide ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "pH + A = B\nA = C" ) );
	// The sign gives the side of pH: 1 when it is a reactant (step 0), -1 when it is a product
	// (the reverse step 1), and 0 when it is absent.
	EXPECT_EQ( 1, s.reactionIspH( 0 ) );
	EXPECT_EQ( -1, s.reactionIspH( 1 ) );
	EXPECT_EQ( 0, s.reactionIspH( 2 ) );
}

TEST( KineticQueries, DirectBuildingUsesKnownNamesOnly ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
	// The unknown name Z is neither added nor used; its slot stays -1, and the forward and reverse
	// steps go to indexes 2 and 3.
	EXPECT_EQ( 2, s.reactionAddByNamesTwoWay( "B", "Z", "A", nullptr ) );
	Reaction f = s.reactions.items[2], r = s.reactions.items[3];
	EXPECT_EQ( ( std::vector<int>{ 1, -1, 0, -1 } ), ( std::vector<int>{ f.in0, f.in1, f.out0, f.out1 } ) );
	EXPECT_EQ( ( std::vector<int>{ 0, -1, 1, -1 } ), ( std::vector<int>{ r.in0, r.in1, r.out0, r.out1 } ) );
	EXPECT_EQ( 2, s.reagents.count );
}

// ---------------------------------------------------------------------------
// Rate pairing of unlabelled twins
// ---------------------------------------------------------------------------

KineticParameterInfo rateRecord( int reaction, double value, int group ) {
	// Zeroed first, then experiment, reagent and obsConst are set to -1, so the record is tied
	// only to a reaction.
	KineticParameterInfo p = {};
	p.type = PI_REACTION_RATE;
	p.reaction = reaction;
	p.experiment = p.reagent = p.obsConst = -1;
	p.value = value;
	p.group = group;
	p.fitFlag = 1;
	return p;
}

TEST( KineticQueries, TwinsTakeRatesAndGroupsOfTheirSources ) {
	KineticSystem s;
	ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B\nE + S^ = ES^" ) );
	ASSERT_EQ( 6, s.reactions.count ); // A = B pair, the labelled pair, its twins 4 and 5
	// The twins 4 and 5 start at 0, while their sources 2 and 3 hold 7 and 3.
	double values[] = { 10, 1, 7, 3, 0, 0 };
	for ( int i = 0; i < 6; i++ )
		s.paramInfo.add( rateRecord( i, values[i], 0 ) );

	// The result is 1 when something changed: the twins copy the rates of their sources, and each
	// source/twin pair gets an automatic group counted from 100, while the unlabelled A = B pair
	// keeps group 0.
	EXPECT_EQ( 1, s.updateGroupAndRateValueForUnlabeledPairings() );
	EXPECT_EQ( 7, s.paramInfo.items[4].value );
	EXPECT_EQ( 3, s.paramInfo.items[5].value );
	EXPECT_EQ( 100, s.paramInfo.items[2].group );
	EXPECT_EQ( 100, s.paramInfo.items[4].group );
	EXPECT_EQ( 101, s.paramInfo.items[3].group );
	EXPECT_EQ( 101, s.paramInfo.items[5].group );
	EXPECT_EQ( 0, s.paramInfo.items[0].group );
	EXPECT_EQ( 0, s.updateGroupAndRateValueForUnlabeledPairings() ); // stable on a second run

	s.paramInfo.items[2].group = 5; // a user link group carries over to the twin
	// With source 2 in the user group 5, the twin follows it, and the first automatic group, 100,
	// now goes to the pair of reaction 3.
	EXPECT_EQ( 1, s.updateGroupAndRateValueForUnlabeledPairings() );
	EXPECT_EQ( 5, s.paramInfo.items[4].group );
	EXPECT_EQ( 100, s.paramInfo.items[3].group ); // the automatic counter restarts at 100
}

} // namespace
