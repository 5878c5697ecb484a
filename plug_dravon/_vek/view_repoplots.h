#ifndef VIEW_REPOPLOTS_H
#define VIEW_REPOPLOTS_H
class ZUI;
struct TraceCollection;

// Axis ranges of a plot from the plotted traces of rangeCollection (or of
// collection when that is null).
void setPlotDimsFromData( ZUI* plot, TraceCollection* collection, TraceCollection* rangeCollection );

#endif
