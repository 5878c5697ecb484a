// view_chiscapelist: the stored ChiScape scatter plots: each record's panel
// in the plot area, its drawing, and the result list of the ChiScape editor
// ("chiscapeList").
//
// A record is found again by its id (ChiScapePlotData::getPlotDataFromId)
// and a list row only through the list's own look-up; no address read from
// a message is used as a pointer. Main thread only.
#ifndef VIEW_CHISCAPELIST_H
#define VIEW_CHISCAPELIST_H

class ZUI;
class ZUIList;
class ChiScapeData;
struct ListItem;
struct PlotData;

// The record's panel "Vek_ChiscapePlotPanel_%d"; null for a record without
// "name" or without data (both may come from a project file).
ZUI* createChiscapePlotUI( PlotData* record );
// A "ZUIPlot3d" set up for the record (named name; unnamed when null).
ZUI* createZUIPlotForChiscape( PlotData* record, const char* name, int withButton );
// Ranges of plot and record from the first four rows of the record's matrix;
// x starts at 0 when its least value is positive and below a tenth of its
// largest (plotAxisStart).
void setPlotDimsFromData( ZUI* plot, PlotData* record );
void updateChiscapeLegend( PlotData* record );
void chiscapeScatterPlotCallback( int id );
void chiscapePlotTinyCallback( int id );
// The point size of a scatter of n fits.
float chiscapeScatterPointSize( int n );

// Builds the list of ChiScape results and plots, scrolled to scrollY.
void chiscapeListCreate( int scrollY );
// Tears the list and the record panels down.
void chiscapeListRemove();
int addChiscapeDataToList( ChiScapeData* data, ZUIList* list, int withSelection );
void setSelectedPlotData( PlotData* record, int selectInList );
// The selected row and its record; both null without list or selection.
void getChiscapeListSelection( ListItem*& row, PlotData** record );

#endif
