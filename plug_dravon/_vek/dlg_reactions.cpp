// dlg_reactions: matching reactions of a secondary text to the mechanism.
#include "dlg_reactions.h"

#include "_vek.h"
#include "kineticbase.h"

int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map ) {
	return findUnmatchedReactions( kSystem, other, map );
}
