// view_modelflow: ZUIVekFlowView, the mechanism drawn as a flux diagram.
//
// Every species is a disc; every forward/reverse reaction pair has a handle
// point; every species a pair consumes or produces is joined to the handle
// by two parallel bands (green for the forward step, red for the reverse)
// textured with moving chevrons. With the model values shown, each species
// carries a field with its initial concentration in the selected experiment
// and the handle under the mouse shows its two rate constants.
//
// Positions are in view units and live in kSystem's property table ("%d-x",
// "%d-y" for species, "react-%d-x", "react-%d-y" for the handle of the pair
// whose forward step is %d, "transX", "transY" the pan in pixels), so they
// travel with the project. A pixel is (transX + x * scale, transY + y *
// scale) from the view's lower left corner.
//
// A mechanism whose species have no stored positions yet (one just made)
// is laid out on a circle, and the view then fits the graph; so do the
// Default and Circle layouts and "Fit view": the graph's middle at the
// view's middle, at 40 pixels a unit or less when it needs less to show
// whole. The scale is the view's own and is not saved.
//
// Invariant: a value field writes into kSystem's parameter table only while
// the record it was made for is still the table's record at that place. Each
// field (ZUIVekFlowVar) remembers the table it was made from, the record's
// index and what the record was; before it draws, lays out or handles a
// message it checks them and, when the table has been rebuilt since, lets
// go of the address and asks the view to rebuild its fields, which the
// view's update does before the next frame is drawn. A parameter table whose
// size disagrees with the mechanism (an edit between frames) gives no fields
// and one trace line; the view tries again at the next update.
// Main thread only.
#ifndef VIEW_MODELFLOW_H
#define VIEW_MODELFLOW_H

#include "zui.h"
#include "zui_var.h"
#include "ztl.h"

class KineticExperiment;
class KineticSystem;

// The drawing constants (plain globals, not tuning variables).
extern float Vek_animSpeed;  // chevron phase step factor per frame (0.135)
extern float Vek_arrowConst; // chevrons per unit of band length (3.7)
extern float Vek_thick;      // band thickness factor (0.684)
extern float Vek_perpDist;   // distance of each band from the centre line, units (0.1)

// One band between a species and a reaction handle, in view units.
struct FlowBandSegment {
	float fromX, fromY; // the band starts here
	float toX, toY;     // and runs to here
	int direction;      // 1: the forward step's band (green); 0: the reverse step's (red)
	int intoSpecies;    // 1 when the band runs from the handle to the species
	int reaction;       // the pair's forward step (even)
	float phase;        // the chevrons' texture offset
};

// The two bands of one species-handle link: the forward band first.
// consumed: the species is a reactant of the forward step. (sx, sy) the
// species, (hx, hy) the handle. Appends two segments to out.
void flowBandPair( float sx, float sy, float hx, float hy, int consumed, int reaction,
                   ZTLVec<FlowBandSegment>& out );
// The band's half width in units for a thickness factor.
float flowBandHalfWidth( float thick );
// The phase step per frame for an animation speed.
float flowPhaseStep( float animSpeed );
// The four corners (x, y) and texture coordinates (s, t) of a band's quad,
// in drawing order.
void flowBandQuad( const FlowBandSegment& s, float halfWidth, float corners[4][2], float tex[4][2] );

class ZUIVekFlowView : public ZUI {
  public:
	ZUI_FACTORY( ZUIVekFlowView )
	ZTLVec<FlowBandSegment> segments; // rebuilt whenever "dirty" is set
	int hoveredReaction;              // the pair whose rate fields are shown; -1 none
	int mismatchReported;             // the last rebuild found the parameter table out of step
	// What the last rebuild was made from: a change of any of these (a
	// mechanism edit, a rebuilt parameter table, another experiment)
	// rebuilds the view at the next update.
	const void* builtTable; // kSystem.paramInfo.items
	int builtRecords;       // kSystem.paramInfo.count
	int builtSpecies;       // reagent count
	int builtReactions;     // reaction count
	int builtExperiment;    // experimentSelected
	int fitPending;         // a fit waits for the view to have a size

	ZUIVekFlowView() { resetBuilt(); }
	ZUIVekFlowView( const char* cls, const char* base ) : ZUI( cls, base ) { resetBuilt(); }
	void resetBuilt() {
		hoveredReaction = -1;
		mismatchReported = 0;
		fitPending = 0;
		builtTable = nullptr;
		builtRecords = builtSpecies = builtReactions = builtExperiment = -1;
	}
	// 1 when the mechanism, the parameter table or the experiment changed
	// since the last rebuild.
	int systemChanged();

	void render() override;
	void factoryInit() override;
	void update() override;
	void handleMsg( ZHashTable* msg ) override;

	// Rebuilds the bands and, with createChildren, the value fields. 1 when
	// the parameter table agrees with the mechanism (or no fields were asked
	// for), 0 when fields were wanted and could not be made.
	int updatePos( int createChildren );
	void layoutCircular();
	void layoutDefault() { layoutCircular(); }
	// Centres the graph (species and handles) in the view, at a scale of 40
	// or the largest below that shows it whole with a margin for the
	// species' names and fields; waits for a size when the view has none.
	void fitView();
	// 1 when some species has no stored position (a mechanism just made).
	static int speciesUnplaced();
	void putReactionPosAvg( int reaction );
	// The nearest species and handle (even pair index) to (px, py) and their
	// distances; -1 and the largest float's root when there is none.
	void findClosest( float px, float py, int& specie, int& reaction, float& specieDist,
	                  float& reactionDist );
	KineticExperiment* getExperiment();
	// The hover of the rate fields for the mouse at (mx, my) in view units:
	// a handle within 1 unit shows its two fields, beyond 2.5 units they hide.
	void updateHover( float mx, float my );
	// 1 when some value field refers to a parameter record that is gone.
	int fieldsStale();
	// Removes the value fields.
	void removeFields();

	// Positions (view units) in kSystem's property table; a missing or not
	// finite one reads as 0.
	static float posGet( const char* fmt, int i, const char* axis );
	static void posPut( const char* fmt, int i, const char* axis, float v );
	static float specieX( int s );
	static float specieY( int s );
	static float handleX( int r );
	static float handleY( int r );
};

// A value field of the flux view (a ZUIVar that checks its record first).
class ZUIVekFlowVar : public ZUIVar {
  public:
	ZUI_FACTORY( ZUIVekFlowVar )
	ZUIVekFlowVar() {}
	ZUIVekFlowVar( const char* cls, const char* base ) : ZUIVar( cls, base ) {}
	void render() override;
	void handleMsg( ZHashTable* msg ) override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;

	// Points the field at record index of kSystem's parameter table.
	void bindRecord( int index );
	// 1 while the record the field was made for is still in place; else
	// drops the address, marks the view for a rebuild and returns 0.
	int recordLive();
};

#endif
