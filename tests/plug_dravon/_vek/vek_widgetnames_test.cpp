// Indexed widget names: the short form below 10, a joined form that cannot
// collide from 10 on.
#include "vek_widgetnames.h"

#include <gtest/gtest.h>

#include <set>

// Indices below 10 are concatenated; a wider or negative index brings underscores, so {1,11} and
// {11,1} differ.
TEST( VekIndexedName, ShortFormBelowTenJoinedFromTen ) {
	struct Case {
		std::initializer_list<int> idx;
		const char* want;
	} cases[] = {
	    { { 3 }, "P3" },        { { 1, 2 }, "P12" },         { { 1, 2, 3 }, "P123" }, { { 1, 11 }, "P1_11" },
	    { { 11, 1 }, "P11_1" }, { { 9, 9, 10 }, "P9_9_10" }, { { 0, 0 }, "P00" },     { { -1, 2 }, "P-1_2" },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( vekIndexedName( "P", c.idx ), c.want );
}

// All 1728 triples from 0 to 11 must give distinct names.
TEST( VekIndexedName, UniqueOverExperimentsObservablesMembers ) {
	std::set<std::string> seen;
	for ( int e = 0; e < 12; ++e )
		for ( int o = 0; o < 12; ++o )
			for ( int m = 0; m < 12; ++m )
				EXPECT_TRUE( seen.insert( vekIndexedName( "Vek_ObsSSE", { e, o, m } ) ).second );
}
