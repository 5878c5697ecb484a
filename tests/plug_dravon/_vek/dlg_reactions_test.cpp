// The reaction editor's matching against the current mechanism (the matching
// itself is tested with the path constraints).
#include "_vek.h"
#include "dlg_reactions.h"
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> items( ZTLVec<int>& v ) {
	return std::vector<int>( v.items, v.items + v.count );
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
