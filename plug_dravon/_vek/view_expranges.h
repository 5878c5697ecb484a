// view_expranges: the experiment plots' ranges. Not built yet: the frame
// update calls this after a simulation was taken.
#ifndef VIEW_EXPRANGES_H
#define VIEW_EXPRANGES_H

// Will refit the main plot of experiment expIndex to its data on the axes asked for.
void updateAutoScaleValues( int expIndex, bool autoX, bool autoY, bool notifyCombined );

#endif
