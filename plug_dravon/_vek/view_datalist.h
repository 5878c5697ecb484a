// view_datalist: the data repository list ("dataList", a ZUIList) and its
// plot panels.
//
// One row per TraceCollection of projectData, its traces as child rows
// (user value 0 collection, 1 trace, 2 mixing-step entry). The selected
// collection carries "highlight" 1, so the selection survives rebuilds. Row
// check boxes point at the records' "plot" integers, which stay at one
// address while the row lives (the list is rebuilt whenever records come or
// go). Addresses of rows that arrive in messages count only when they are
// live rows of "dataList" (ZUIList::itemFromAddress). Dragging a row onto an
// observable assigns it (ui_assign): rows emit the drag object type
// "repoData" (style "styleRepoDataDragEmit"); a drop target accepts that
// type, carries "observableIndex" and sends
// "type=Vek_RepoDataDragAcceptHandler" on accept. Main thread.
#ifndef VIEW_DATALIST_H
#define VIEW_DATALIST_H

#include <string>

class ZUI;
class ZUIList;
class ProjectData;
struct TraceCollection;
struct ListItem;

enum { REPO_ROW_COLLECTION = 0, REPO_ROW_TRACE = 1, REPO_ROW_MIXSTEP = 2 };

// Builds the repository list scrolled to scrollY, with a plot panel per collection.
void viewDataCreate( int scrollY );
// Tears the list and its plot panels down.
void viewDataRemove();
// The list ordered by experiments: one row per mixing step of every
// experiment (REPO_ROW_MIXSTEP, user item a RepoMixstepEntry), its
// referenced repository traces as child rows.
void viewDataCreateFromExperiments();

// A mixing-step row of the experiment-ordered list (owned by the list's
// build, freed with the next build or removal).
struct RepoMixstepEntry {
	int experimentId = -1;
	int mixstep = 0;
	int withData = 0;  // some observable of the step refers to a repository trace
	std::string label; // "<experiment name>, mixing step <n>"
};

// 2 spectra fits, 1 spectra, 0 data (also for a collection without "source"
// or "optime").
int getDataTypeForTraceCollection( TraceCollection* collection );
// Whether the collection's kind is shown by its filter.
int showDataRepositoryType( TraceCollection* collection );
int projectDataHasSpectraOrSpectraFit( ProjectData& data );
// Rows for the repository's collections and traces; the number added.
int addProjectDataToList( ProjectData& data, ZUIList* list, int selectHighlighted );
ZUI* dataZuiCreate( ListItem* item );
// A trace row that started collapsed gets its contents (before it is shown).
void repoRowEnsureBuilt( ListItem* item );
void dataItemRender( ListItem* item, float x, float y, float w, float h, int selected );
// The selected row: its kind (-1 none), the row and its collection.
void getRepoSelection( int* typeOut, ListItem** itemOut, TraceCollection** collectionOut );
void setSelectedCollection( TraceCollection* collection, int selectInList );
ZUI* getZUIPlotForCollection( TraceCollection* collection );
void updateViewDataButtons();
void updateRepoSigmaDetailUI();
void updateListFilterUI();
// The live row of "dataList" at the address, or null.
ListItem* repoListItemFromAddress( long long address );
ZUIList* repoList();

#endif
