// view_datalist: the data repository list and its plot panels. Not built
// yet: the shell calls these when it builds and tears down the interface.
#ifndef VIEW_DATALIST_H
#define VIEW_DATALIST_H

// Will build the repository list scrolled to scrollY, with a plot panel per collection.
void viewDataCreate( int scrollY );
// Will tear the list and its plot panels down.
void viewDataRemove();

#endif
