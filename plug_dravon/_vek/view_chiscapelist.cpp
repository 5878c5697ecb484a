// view_chiscapelist: the ChiScape result list (not built yet).
#include "view_chiscapelist.h"

void chiscapeListCreate( int ) {}
void chiscapeListRemove() {}
