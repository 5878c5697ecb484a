// dlg_reactions: the reaction editor's checks of secondary reaction texts
// (paths, free-energy reactions) against the mechanism.
#ifndef DLG_REACTIONS_H
#define DLG_REACTIONS_H

#include "ztl.h"

class KineticSystem;

// For each reaction-table entry of other, in order, appends the index of the
// current mechanism's (kSystem's) entry with the same species on both sides
// to map (-1 for none); returns the index of the first entry of other without a match, or
// -1 when all match.
int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map );
// The same against a given mechanism. A species the mechanism does not have
// never matches.
int findUnmatchedReactions( KineticSystem& mechanism, KineticSystem& other, ZTLVec<int>& map );

#endif
