// view_expranges: experiment plot ranges (not built yet).
#include "view_expranges.h"

void updateAutoScaleValues( int, bool, bool, bool ) {}
