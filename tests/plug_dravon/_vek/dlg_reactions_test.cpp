// Tests of matching the reactions of a secondary text to the mechanism.
#include "_vek.h"
#include "dlg_reactions.h"
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> items( ZTLVec<int>& v ) {
	return std::vector<int>( v.items, v.items + v.count );
}

TEST( FindUnmatchedReactions, MapsEachEntryInEitherOrderWithinASide ) {
	KineticSystem mechanism, other;
	ASSERT_EQ( 1, mechanism.reactionsAddByFullText( "A + E = AE\nAE = B" ) );
	ASSERT_EQ( 1, other.reactionsAddByFullText( "B = AE\nE + A = AE" ) );
	ZTLVec<int> map;
	EXPECT_EQ( -1, findUnmatchedReactions( mechanism, other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 3, 2, 0, 1 } ), items( map ) );
}

TEST( FindUnmatchedReactions, FirstEntryWithoutAMatchAndUnknownSpecies ) {
	KineticSystem mechanism, other;
	ASSERT_EQ( 1, mechanism.reactionsAddByFullText( "A = B" ) );
	// X is no species of the mechanism: A + X = B is not A = B.
	ASSERT_EQ( 1, other.reactionsAddByFullText( "A = B\nA + X = B" ) );
	ZTLVec<int> map;
	EXPECT_EQ( 2, findUnmatchedReactions( mechanism, other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, -1, -1 } ), items( map ) );
}

TEST( FindUnmatchedReactions, WithoutAMechanismArgumentUsesTheCurrentOne ) {
	kSystem.clear();
	ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B\nB = C" ) );
	KineticSystem other;
	ASSERT_EQ( 1, other.reactionsAddByFullText( "C = B" ) );
	ZTLVec<int> map;
	EXPECT_EQ( -1, findUnmatchedReactions( other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 3, 2 } ), items( map ) );
	kSystem.clear();
}

} // namespace
