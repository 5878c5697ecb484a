#ifndef UI_CHISCAPEBOUNDS_H
#define UI_CHISCAPEBOUNDS_H
struct FitSet;

// Makes the fits of the set kSystem's extra traces (cleared when it is empty).
void setExtraTracesFromFitSet( FitSet& set );

#endif
