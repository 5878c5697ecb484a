// view_chiscapelist: the ChiScape result list. Not built yet: the shell
// calls these when it builds and tears down the interface.
#ifndef VIEW_CHISCAPELIST_H
#define VIEW_CHISCAPELIST_H

// Will build the list of ChiScape results and plots, scrolled to scrollY.
void chiscapeListCreate( int scrollY );
// Will tear the list down.
void chiscapeListRemove();

#endif
