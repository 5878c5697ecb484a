// view_datalist: the data repository list (not built yet).
#include "view_datalist.h"

void viewDataCreate( int ) {}
void viewDataRemove() {}
