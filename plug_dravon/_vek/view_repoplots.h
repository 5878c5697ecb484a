// view_repoplots: the plots of the data repository's collections.
//
// Every collection that holds traces has a panel "Vek_DataPlotPanel%d" in
// the plot area (%d the collection's "id") with the legend
// "Vek_DataPlotLabel%d" and the plot "Vek_DataPlot%d" (group
// "Vek_DataPlots", userid = the collection id): a ZUIPlot of its traces, or
// a ZUIPlot3d for three-dimensional collections ("dimensions" 3), with small
// buttons for the view mode, animation, log axis, singular-value scaling and
// residual display. The repository list shows iconic plots of every
// collection and trace (userid = collection id * 65536 + trace id, 65535 for
// all traces). The drawing callbacks read the repository afresh every frame
// and draw nothing for ids that name nothing.
//
// Invariants kept here:
// - Ranges never degenerate: one time point or constant values widen a zero
//   span to v0 - d .. v1 + d with d = 0.5 * |v0| (5e-7 for 0); a collection
//   without a plotted trace gets 0 .. 1 on every axis.
// - Ranges follow the data's own scale: the x axis starts at 0 when the
//   first value is positive and below a tenth of the last (plotAxisStart),
//   and a log axis over data from 0 starts three decades below the last
//   value; the same data in any unit are drawn alike.
// - Addresses in messages are taken only when they are live repository plot
//   widgets; ids only when they name an existing experiment or collection.
// - A repository fit's curve is read under its experiment's tracesLock, the
//   lock its writer takes.
// Main thread only.
#ifndef VIEW_REPOPLOTS_H
#define VIEW_REPOPLOTS_H

#include <string>
#include <vector>

class ZUI;
class ZUIPlot3d;
class ZHashTable;
struct TraceCollection;
struct KineticTrace;

// The names of the plots of all three-dimensional collections, rebuilt with
// the repository list (animations are kept in step through them).
extern std::vector<std::string> plot3dList;

// The panel of a collection with traces (not attached), or null.
ZUI* createDataPlotUI( TraceCollection* collection );
// "[Data] <info> (d=n)" or "(d=min,max)" on "Vek_DataPlotLabel%d".
void updateDataLegend( TraceCollection* collection );
// The legend's text.
std::string dataLegendText( TraceCollection* collection );

// The plot widget of a collection named name, its buttons made as asked.
ZUI* createZUIPlotForData( TraceCollection* collection, const char* name, int withButtons,
                           int withSpectraButtons, int withMaximise );
// An iconic plot of one trace over its bounds.
ZUI* createZUIPlotForData( KineticTrace* trace, const char* name, int permitTranslate );

// The iconic plot of a list row: 30 by 30 over the bounds of the
// collection's traces (traceId 65535) or of one trace.
ZUI* createDataPlotIcon( TraceCollection* collection, int traceId );

// The plot's ranges from the plotted traces of rangeCollection (or of
// collection when that is null); written back to collection for
// three-dimensional ones.
void setPlotDimsFromData( ZUI* plot, TraceCollection* collection, TraceCollection* rangeCollection );

// The drawing callbacks.
void dataPlotCallback( int collectionId );
void dataPlot3dCallback( int collectionId );
void dataPlotTinyCallback( int userid );
void dataPlotTinyTraceCallback( int traceId );
// Hands an animation key one 3-D plot received to the others (with
// Vek_spectraSyncAnim set).
void plot3dAnimCallback( ZUIPlot3d* plot, ZHashTable* msg );

// The iconic plots' userid and its parts.
int dataPlotTinyUserid( int collectionId, int traceId );
void dataPlotTinyUseridSplit( int userid, int& collectionId, int& traceId );

// Point size by point count: below 20: 10, below 100: 8, below 1000: 5, else 1.5.
float dataPlotPointSize( long long count );
// View-mode button texts (0 " Ortho ", 1 " Time ", 2 "Waveln").
const char* plot3dViewModeText( int mode );

// 1 when some collection animates (also sets gAnimating to match).
int updateAnimationState();

// The repository's trace of an id, or null (a look-up table kept per frame).
KineticTrace* repoTraceById( int id );
// The repository's collection of an id, or null.
TraceCollection* repoCollectionById( int id );

#endif
