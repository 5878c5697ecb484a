// dlg_reactions: the reaction editor's checks of secondary reaction texts
// (paths, free-energy reactions) against the mechanism.
#ifndef DLG_REACTIONS_H
#define DLG_REACTIONS_H

#include "vek_paths.h"
#include "ztl.h"

class KineticSystem;

// findUnmatchedReactions (vek_paths) against the current mechanism, kSystem.
int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map );

#endif
