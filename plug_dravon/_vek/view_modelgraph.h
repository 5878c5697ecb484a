// view_modelgraph: ZUIModelView, the mechanism drawn as a state graph.
//
// Every state (species or complex) is a rounded box with its name, every
// reaction step a pair of parallel arrows between two boxes (one per
// direction), a ligand bound or released on a step a small box beside that
// step's arrows; arrows of a thermodynamic cycle take the cycle's palette
// colour. The user drags boxes (they snap into line with a neighbour within
// half a unit), pans with the right or middle button, picks the circular,
// linear or re-centred layouts, and changes a rate constant by dragging on
// its arrow. In path-selection mode left clicks on boxes build a connected
// path of states (freeEnergyGraph).
//
// The graph comes from parseKineticSystemToModelViewGraph. Node positions
// live in kSystem's property table ("state%d-x", "state%d-y", model units,
// by node index; "stateTransX", "stateTransY", the pan in pixels), so they
// are saved with the project and shared by every view; a stored value that
// is not finite reads as absent. A model point (x, y) is drawn at pixel
// (w/2 + pan x + x * scale, h/2 + pan y + y * scale) from the view's lower
// left; mouse positions map back with the parent's size (both instances
// fill their parent).
//
// Two instances: the model panel's, declared in "view_modelgraph.zui" and
// shown by the section's "Graph" switch, and the floating "Vek_ModelViewCS"
// in the plot area (viewModelCSCreate), which no switch shows: the plots'
// data are never covered by a graph.
//
// The rate-drag field points into kSystem's parameter records. Every
// rebuild of the parameter table goes through the control panel's teardown
// and build (viewModelRemove, viewModelCSCreate), which stop the drag fields
// and rebuild the graphs of the live views before anything draws or routes
// input again; each frame a view also checks that its field still points at
// its rate's record and stops it when it does not. Main thread only.
#ifndef VIEW_MODELGRAPH_H
#define VIEW_MODELGRAPH_H

#include "vek_propertygraph.h"
#include "zui.h"
#include "zvec.h"

#include <string>
#include <unordered_map>
#include <vector>

// The half sizes of a node's box in model units from its label's size in
// pixels (one axis): inner is the drawn box, outer the box arrows end on.
struct ModelViewBoxHalf {
	float inner, outer;
};
ModelViewBoxHalf modelViewBoxHalfSize( float labelPixels, float scale, int ligand );
// The radius of the circular layout of n states.
float modelViewCircularRadius( int stateCount, float layoutRadius );

class ZUIModelView : public ZUI {
  public:
	ZUI_FACTORY( ZUIModelView )
	int pathSelectMode = 0;                      // 1 while path selection is on
	VekPropertyGraph* modelGraph = nullptr;      // the mechanism's graph (owned)
	VekPropertyGraph* freeEnergyGraph = nullptr; // the selected path (owned; shares modelGraph's nodes)
	ZUI* dragValueZUI = nullptr;                 // the rate-drag field (a child while in use)

	ZUIModelView() {}
	ZUIModelView( const char* cls, const char* base ) : ZUI( cls, base ) {}
	~ZUIModelView() override;
	void destruct() override;
	void render() override;
	void factoryInit() override;
	void update() override;
	void handleMsg( ZHashTable* msg ) override;

	// Layouts and geometry (model units unless said).
	void layoutDefault();
	void updateNodeBoundaries();
	void layoutCircular();
	void layoutLinear();
	void layoutRecenter();
	void layoutNudgeOnscreen();
	void layoutEdgesAndLigands();
	void computeEdgeLayoutCoordinates( int a, int b, int forward );
	FVec2 nodeBoundaryIntersect( FVec2 p, int node );
	FVec2 findSnapToNeighborPos( FVec2 p, int node );

	// What lies under the mouse (model point m; the current mouse when not given).
	ZHashTable* findMouseOverReaction();
	ZHashTable* findMouseOverReagent();
	ZHashTable* findReactionAt( FVec2 m );
	ZHashTable* findReagentAt( FVec2 m );
	void highlightMousedItem();
	void hilightModelPanelReactionRate( int reaction );

	// Interaction.
	void startDragLayout( ZHashTable* msg );
	void updateDragLayout( ZHashTable* msg );
	void startDragValueAdjust( ZHashTable* msg );
	void initDragValueZUI( int mode, int reaction );
	void pathSelect( ZHashTable* msg );

	// Positions in kSystem (non-finite or missing: 0) and the pan.
	FVec2 nodePos( int node );
	void setNodePos( int node, FVec2 p );
	float panX();
	float panY();
	// The parent's size (0 without a parent).
	float parentW();
	float parentH();
	// A local pixel position of the view as a model point.
	FVec2 localToModel( float lx, float ly );
	int nodeCount() { return modelGraph ? modelGraph->nodes.count : 0; }
	// The index of a node of modelGraph, or -1.
	int nodeIndexOf( ZHashTable* node );

	// The drag field when it is alive (and, for the second, in use), else null.
	ZUI* liveDragField();
	ZUI* activeDragField();
	// Stops the drag field at once: no pointer, no mouse grab, disabled,
	// detached. Used on a parameter-table rebuild and by its own stop message.
	void stopDragField();
	// Builds the graphs afresh from kSystem (the path selection empties,
	// what is under the mouse is forgotten, the drag field stops).
	void rebuildGraph();

	// Every live view (not the class template).
	static std::vector<ZUIModelView*>& liveViews();
	// Marks every live view's arrows for recomputation (a state moved).
	static void markAllDirty();

	// While one exists, positions are read once from kSystem and kept (a
	// layout or a frame reads each many times); writes go to both.
	struct PositionCache {
		ZUIModelView* view;
		explicit PositionCache( ZUIModelView* v );
		~PositionCache();
	};

  private:
	std::string dragFieldName;                         // the registered name of dragValueZUI
	std::unordered_map<ZHashTable*, int> nodeIndexMap; // modelGraph's node -> index
	std::vector<FVec2> positionCache;
	int positionCacheDepth = 0;
	void releaseGraphs();
	int isShown();
};

// Removes from a mechanism's property table every stored position or pan
// ("state%d-x", "state%d-y", "stateTransX", "stateTransY") that is not a
// finite number: a project read from a file holds only positions the views
// can use. Returns the number of keys removed.
int modelViewDropNonFinitePositions( ZHashTable& properties );

// Creates the floating view "Vek_ModelViewCS" in the plot area, hidden (in
// no widget group, so that showing the mechanism leaves it hidden), and
// builds the graphs of the other live views afresh.
void viewModelCSCreate();
// Kills the floating view (collecting dead widgets at once) and stops the
// drag fields of the other live views.
void viewModelRemove();

#endif
