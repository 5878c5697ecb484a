// dlg_reactions: matching reactions of a secondary text to the mechanism.
#include "dlg_reactions.h"

#include "_vek.h"
#include "kineticbase.h"

int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map ) {
	return findUnmatchedReactions( kSystem, other, map );
}

// The mechanism's index of species x of other (-1 stays -1), or -2 when the
// mechanism has no species of that name.
static int speciesIn( KineticSystem& mechanism, KineticSystem& other, int x ) {
	if ( x < 0 || x >= other.reagents.count ) return -1;
	int found = mechanism.reagentFindByName( other.reagents.items[x] );
	return found >= 0 ? found : -2;
}

static int samePair( int a, int b, int c, int d ) {
	return ( a == c && b == d ) || ( a == d && b == c );
}

int findUnmatchedReactions( KineticSystem& mechanism, KineticSystem& other, ZTLVec<int>& map ) {
	int firstUnmatched = -1;
	for ( int i = 0; i < other.reactions.count; i++ ) {
		Reaction& r = other.reactions.items[i];
		int a = speciesIn( mechanism, other, r.in0 ), b = speciesIn( mechanism, other, r.in1 );
		int c = speciesIn( mechanism, other, r.out0 ), d = speciesIn( mechanism, other, r.out1 );
		int match = -1;
		if ( a != -2 && b != -2 && c != -2 && d != -2 ) {
			for ( int j = 0; j < mechanism.reactions.count && match < 0; j++ ) {
				Reaction& m = mechanism.reactions.items[j];
				if ( samePair( m.in0, m.in1, a, b ) && samePair( m.out0, m.out1, c, d ) ) match = j;
			}
		}
		if ( match < 0 && firstUnmatched < 0 ) firstUnmatched = i;
		map.add( match );
	}
	return firstUnmatched;
}
