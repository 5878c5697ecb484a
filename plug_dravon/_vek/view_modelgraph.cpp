// view_modelgraph: the mechanism state-graph view (see view_modelgraph.h).
#include "view_modelgraph.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_mechgraph.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zglfont.h"
#include "zgltools.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui_var.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

// A file-scope instance of the view class; its destructor can run late at program exit, which is
// why liveViews never frees its vector.
static ZUIModelView zuiModelViewTemplate( "ZUIModelView", "ZUI" );

// Label fonts: states and ligands.
static const char* const kStateFont = "verdana15";
// Both fonts are loaded from verdana.ttf by ensureLabelFonts, at 15 and 14 points, and their names
// select the face in zglFontGetDim and zglFontPrint.
static const char* const kLigandFont = "verdana14";

// ---------------------------------------------------------------- geometry helpers

ModelViewBoxHalf modelViewBoxHalfSize( float labelPixels, float scale, int ligand ) {
	// c is half the label's size in model units. Example at scale 40: a 40-pixel label gives c =
	// 0.5, so a state gets inner 0.53 and outer 0.68. An 8-pixel label gives c = 0.1, so a state
	// is held at inner 0.4 and outer 0.55, while a ligand gets inner 0.2 and outer 0.28. The inner
	// half-size is the drawn and clickable box; the outer one is where arrows stop.
	float c = labelPixels / scale / 2.0f;
	ModelViewBoxHalf h;
	if ( ligand ) {
		h.inner = std::max( c + 0.03f, 0.2f );
		h.outer = c + 0.03f + 0.15f;
	} else {
		// States never shrink below a 0.4 half-size, so short names still get a box of readable
		// size.
		h.inner = c > 0.4f ? c + 0.03f : 0.4f;
		h.outer = h.inner + 0.15f;
	}
	return h;
}

float modelViewCircularRadius( int stateCount, float layoutRadius ) {
	// Integer division makes the circle grow one layoutRadius per ten states. With a layoutRadius
	// of 3, nine states give 3, ten give 6 and 25 give 9.
	return (float)( stateCount / 10 + 1 ) * layoutRadius;
}

static int isEdgeNode( ZHashTable* node ) {
	return node->getI( "edgeNode", 0 );
}
static int isLigand( ZHashTable* node ) {
	return node->getI( "ligand", 0 );
}
static int isStateNode( ZHashTable* node ) {
	// A state node is any node with neither the edgeNode nor the ligand flag set.
	return !isEdgeNode( node ) && !isLigand( node );
}

static const char* labelOf( ZHashTable* node ) {
	const char* base = node->getS( "basename", nullptr );
	// The basename is preferred, and the full name is used only when the node has none.
	return base ? base : node->getS( "name", "" );
}

// A float of a table that reads as absent (dflt) when missing or not finite.
static float finiteF( ZHashTable& table, const char* key, float dflt ) {
	// The has check comes first so that a missing key never goes through getF's conversion.
	if ( !table.has( key ) ) return dflt;
	float v = table.getF( key, dflt );
	return std::isfinite( v ) ? v : dflt;
}

static std::string stateKey( int node, char axis ) {
	char key[48];
	// Produces keys such as "state7-x"; isPositionKey recognises the same pattern when non-finite
	// values are dropped.
	snprintf( key, sizeof( key ), "state%d-%c", node, axis );
	return key;
}

// The rate record of reaction r in kSystem, or null.
static KineticParameterInfo* rateRecord( int r ) {
	int count = 0;
	// paramGet gives an array of rate records. Record r is trusted only if its type and reaction
	// index both match, so an array whose order does not follow reaction numbers yields null, not
	// another reaction's rate.
	KineticParameterInfo* first = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
	if ( !first || r < 0 || r >= count ) return nullptr;
	KineticParameterInfo* p = first + r;
	return p->type == PI_REACTION_RATE && p->reaction == r ? p : nullptr;
}

// ---------------------------------------------------------------- lifecycle

std::vector<ZUIModelView*>& ZUIModelView::liveViews() {
	// Never freed: the class template's destructor may run after any other
	// static of this file is gone.
	static std::vector<ZUIModelView*>* views = new std::vector<ZUIModelView*>();
	return *views;
}

void ZUIModelView::markAllDirty() {
	// Node positions and the pan live in kSystem.properties, which every view shares, so a change
	// made by one view marks all of them for arrow recomputation in update.
	for ( ZUIModelView* v : liveViews() )
		v->putI( "dirty", 1 );
}

ZUIModelView::~ZUIModelView() {
	// The graphs are released first, and then the view leaves the registry so that markAllDirty
	// and the layout handler no longer reach it.
	releaseGraphs();
	std::vector<ZUIModelView*>& views = liveViews();
	views.erase( std::remove( views.begin(), views.end(), this ), views.end() );
}

void ZUIModelView::destruct() {
	// A field detached from the view is no child of it: it goes with the view.
	if ( ZUI* field = liveDragField() ) field->die();
	// The pointer is cleared even when liveDragField found the field already gone.
	dragValueZUI = nullptr;
	releaseGraphs();
}

void ZUIModelView::releaseGraphs() {
	// The moused keys hold pointers into modelGraph's nodes, so they are nulled together with the
	// graph. They are written only where the key already exists, so releasing never adds new keys
	// to the view's table.
	delete freeEnergyGraph;
	freeEnergyGraph = nullptr;
	delete modelGraph;
	modelGraph = nullptr;
	nodeIndexMap.clear();
	if ( ZHashTable::has( "mousedReagentNode" ) ) putP( "mousedReagentNode", nullptr );
	if ( ZHashTable::has( "mousedReactionEdge" ) ) putP( "mousedReactionEdge", nullptr );
}

// The label fonts, loaded once (their metrics need no GL context).
static void ensureLabelFonts() {
	// A font is loaded only if no font of that name exists yet, so every view after the first
	// reuses it.
	if ( !zglFontGet( kStateFont ) ) zglFontLoad( kStateFont, "verdana.ttf", 15, 0, 127 );
	if ( !zglFontGet( kLigandFont ) ) zglFontLoad( kLigandFont, "verdana.ttf", 14, 0, 127 );
}

void ZUIModelView::factoryInit() {
	// The scale is in pixels per model unit, as localToModel divides by it. A moving-state of -1
	// means no node is being dragged.
	putF( "scale", 40 );
	putI( "moving-state", -1 );
	putI( "layoutManual", 1 );
	putI( "dirty", 1 );
	putF( "layoutRadius", 3 );
	putI( "hilightedModelReaction", -1 );
	pathSelectMode = 0;
	dragValueZUI = nullptr;
	// The view joins the registry before rebuildGraph, whose later markAllDirty calls will then
	// reach it too.
	liveViews().push_back( this );
	ensureLabelFonts();
	rebuildGraph();
	// Queues a NudgeOnscreen message to this view, which handleMsg turns into layoutNudgeOnscreen.
	zMsgQueue( "type=ZUIModelView_NudgeOnscreen __countdown__=1 toZUI=$this" );
	setUpdate( 1 );
}

void ZUIModelView::rebuildGraph() {
	// The drag field is stopped before the graph is replaced, so it does not stay bound to a
	// reaction of the old mechanism.
	stopDragField();
	releaseGraphs();
	freeEnergyGraph = new VekPropertyGraph();
	modelGraph = parseKineticSystemToModelViewGraph( kSystem );
	for ( int i = modelGraph->nodes.count - 1; i >= 0; i-- )
		nodeIndexMap[modelGraph->nodes.items[i]] = i; // a node listed twice keeps its first place
	// Node indices can change with the new graph, so any node drag in progress is cancelled.
	putI( "moving-state", -1 );
	// Box sizes are set for the new nodes now, so hit tests and arrows work before the first
	// layout.
	updateNodeBoundaries();
	putI( "dirty", 1 );
}

int ZUIModelView::isShown() {
	// A view counts as shown only if neither it nor any ancestor is hidden.
	for ( ZUI* z = this; z; z = z->parent )
		if ( z->hidden ) return 0;
	return 1;
}

// ---------------------------------------------------------------- positions

ZUIModelView::PositionCache::PositionCache( ZUIModelView* v ) : view( v ) {
	// Caches can nest. Only the outermost one reads every node's position from kSystem.properties;
	// inner ones just raise the depth. While the depth is above zero, nodePos reads this vector
	// and setNodePos writes to both the vector and the properties. The destructor only lowers the
	// depth, and the vector is ignored once the depth is zero.
	if ( view->positionCacheDepth++ ) return;
	int n = view->nodeCount();
	view->positionCache.resize( (size_t)n );
	for ( int i = 0; i < n; i++ )
		view->positionCache[(size_t)i] =
		    FVec2( finiteF( kSystem.properties, stateKey( i, 'x' ).c_str(), 0 ),
		           finiteF( kSystem.properties, stateKey( i, 'y' ).c_str(), 0 ) );
}

ZUIModelView::PositionCache::~PositionCache() {
	view->positionCacheDepth--;
}

int ZUIModelView::nodeIndexOf( ZHashTable* node ) {
	// Returns -1 for a node that is not in modelGraph's node list.
	auto found = nodeIndexMap.find( node );
	return found == nodeIndexMap.end() ? -1 : found->second;
}

FVec2 ZUIModelView::nodePos( int node ) {
	// The cache is used only inside a PositionCache scope and for indices it holds. Any other
	// index is read from the properties, where a missing or non-finite value reads as 0.
	if ( positionCacheDepth && node >= 0 && node < (int)positionCache.size() )
		return positionCache[(size_t)node];
	return FVec2( finiteF( kSystem.properties, stateKey( node, 'x' ).c_str(), 0 ),
	              finiteF( kSystem.properties, stateKey( node, 'y' ).c_str(), 0 ) );
}

void ZUIModelView::setNodePos( int node, FVec2 p ) {
	// The properties are written every time, so positions survive the cache's scope and are saved
	// with the project.
	if ( positionCacheDepth && node >= 0 && node < (int)positionCache.size() )
		positionCache[(size_t)node] = p;
	kSystem.properties.putF( stateKey( node, 'x' ).c_str(), p.x );
	kSystem.properties.putF( stateKey( node, 'y' ).c_str(), p.y );
}

float ZUIModelView::panX() {
	// An absent pan reads as 0, which is what removePan relies on.
	return finiteF( kSystem.properties, "stateTransX", 0 );
}
float ZUIModelView::panY() {
	return finiteF( kSystem.properties, "stateTransY", 0 );
}

float ZUIModelView::parentW() {
	return parent ? parent->w : 0;
}
float ZUIModelView::parentH() {
	return parent ? parent->h : 0;
}

FVec2 ZUIModelView::localToModel( float lx, float ly ) {
	// Inverts the render transform: the origin sits at the centre plus the pan, and distances are
	// divided by the scale. Example: with a parent width of 800, no pan and scale 40, a local x of
	// 480 gives (480 - 400) / 40 = 2.
	float scale = getF( "scale", 40 );
	return FVec2( ( lx - parentW() / 2 - panX() ) / scale, ( ly - parentH() / 2 - panY() ) / scale );
}

static void removePan() {
	// A null string removes each key, so panX and panY then read 0.
	kSystem.properties.putS( "stateTransX", nullptr );
	kSystem.properties.putS( "stateTransY", nullptr );
}

// ---------------------------------------------------------------- layouts

void ZUIModelView::layoutDefault() {
	// Boxes are sized before the circle is laid out, and arrows and ligands are placed after it,
	// because both steps read the new positions.
	if ( !nodeCount() ) return;
	updateNodeBoundaries();
	layoutCircular();
	layoutEdgesAndLigands();
}

void ZUIModelView::updateNodeBoundaries() {
	if ( !modelGraph ) return;
	float scale = getF( "scale", 40 );
	for ( int i = 0; i < modelGraph->nodes.count; i++ ) {
		ZHashTable* node = modelGraph->nodes.items[i];
		if ( isEdgeNode( node ) ) continue;
		int ligand = isLigand( node );
		float w = 0, h = 0, d = 0;
		zglFontGetDim( labelOf( node ), w, h, d, ligand ? kLigandFont : kStateFont );
		node->putF( "w", w );
		node->putF( "h", h );
		ModelViewBoxHalf hx = modelViewBoxHalfSize( w, scale, ligand );
		ModelViewBoxHalf hy = modelViewBoxHalfSize( h, scale, ligand );
		node->putF( "w2_world_inner", hx.inner );
		node->putF( "h2_world_inner", hy.inner );
		node->putF( "w2_world", hx.outer );
		node->putF( "h2_world", hy.outer );
	}
}

// The state nodes' indices in node order.
static std::vector<int> stateNodes( VekPropertyGraph* g ) {
	std::vector<int> out;
	for ( int i = 0; g && i < g->nodes.count; i++ )
		if ( isStateNode( g->nodes.items[i] ) ) out.push_back( i );
	return out;
}

void ZUIModelView::layoutCircular() {
	printf( "layoutCircular...\n" );
	// A parent height of zero means the view has no size yet, so the layout is skipped and only
	// logged.
	if ( !nodeCount() || parentH() == 0 ) {
		printf( "  skipped nodes:%d parenth:%g\n", nodeCount(), (double)parentH() );
		return;
	}
	std::vector<int> states = stateNodes( modelGraph );
	int n = (int)states.size();
	removePan();
	float radius = modelViewCircularRadius( n, getF( "layoutRadius", 3 ) );
	for ( int k = 0; k < n; k++ ) {
		// Angles start at about pi/2 and step clockwise by about 2pi/n. With n = 4 and radius 3,
		// the states land at (0,3), (3,0), (0,-3) and (-3,0), in node order. Only states are
		// placed here; edges and ligands follow in layoutEdgesAndLigands.
		float a = (float)k * ( -6.28f / (float)n ) + 1.57f;
		setNodePos( states[(size_t)k], FVec2( radius * cosf( a ), radius * sinf( a ) ) );
	}
	markAllDirty();
}

void ZUIModelView::layoutLinear() {
	printf( "layoutLinear...\n" );
	if ( !nodeCount() || parentH() == 0 ) {
		printf( "  skipped nodes:%d parenth:%g\n", nodeCount(), (double)parentH() );
		return;
	}
	std::vector<int> states = stateNodes( modelGraph );
	int n = (int)states.size();
	removePan();
	float spacing = getF( "layoutRadius", 3 );
	for ( int k = 0; k < n; k++ )
		setNodePos( states[(size_t)k], FVec2( ( (float)k - (float)( n - 1 ) / 2.0f ) * spacing, 0 ) );
	markAllDirty();
}

// The bounding box of the state nodes' positions; 0 when there is none.
static int stateBounds( ZUIModelView* v, FVec2& lo, FVec2& hi ) {
	std::vector<int> states = stateNodes( v->modelGraph );
	if ( states.empty() ) return 0;
	// The box is seeded with the first state's position so that it never starts from an arbitrary
	// value. It covers node centres only, not box sizes.
	lo = hi = v->nodePos( states[0] );
	for ( int i : states ) {
		FVec2 p = v->nodePos( i );
		lo.x = std::min( lo.x, p.x ), lo.y = std::min( lo.y, p.y );
		hi.x = std::max( hi.x, p.x ), hi.y = std::max( hi.y, p.y );
	}
	return 1;
}

void ZUIModelView::layoutRecenter() {
	FVec2 lo, hi;
	if ( nodeCount() && stateBounds( this, lo, hi ) ) {
		// The midpoint of the bounding box is moved to the origin, keeping the shape intact. The
		// pan is removed even when there are no states.
		FVec2 centre( ( lo.x + hi.x ) / 2, ( lo.y + hi.y ) / 2 );
		for ( int i : stateNodes( modelGraph ) ) {
			FVec2 p = nodePos( i );
			setNodePos( i, FVec2( p.x - centre.x, p.y - centre.y ) );
		}
		markAllDirty();
	}
	removePan();
}

void ZUIModelView::layoutNudgeOnscreen() {
	FVec2 lo, hi;
	if ( !nodeCount() || !stateBounds( this, lo, hi ) ) return;
	float scale = getF( "scale", 40 );
	float W = parentW(), H = parentH();
	float tx = panX(), ty = panY();
	// These are the pixel positions of the outermost state centres. A side that falls off the view
	// is shifted so it lands 50 px inside. Example: W = 800, scale 40, lo.x = -12 and no pan give
	// left = -80, so tx grows by 130 and the left state then sits at 50 px.
	float left = lo.x * scale + W / 2 + tx, right = hi.x * scale + W / 2 + tx;
	float bottom = lo.y * scale + H / 2 + ty, top = hi.y * scale + H / 2 + ty;
	if ( left < 0 ) tx += 50 - left;
	if ( right > W ) tx -= right - W + 50;
	if ( bottom < 0 ) ty += 50 - bottom;
	if ( top > H ) ty -= top - H + 50;
	// The new pan is written even when nothing moved.
	kSystem.properties.putF( "stateTransX", tx );
	kSystem.properties.putF( "stateTransY", ty );
}

void ZUIModelView::layoutEdgesAndLigands() {
	if ( !modelGraph ) return;
	// One cache serves both passes, so each nodePos call is a vector read. The edge-node positions
	// written in the first pass are visible to the second.
	PositionCache cache( this );
	VekPropertyGraph& g = *modelGraph;
	for ( int a = 0; a < g.nodes.count; a++ ) {
		ZHashTable* na = g.nodes.items[a];
		if ( isEdgeNode( na ) ) continue;
		VekNodeList* adjacent = g.getAdjacency( na );
		for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
			ZHashTable* nb = adjacent->items[k];
			if ( isEdgeNode( nb ) ) continue;
			int b = nodeIndexOf( nb );
			ZHashTable* e = g.getEdge( na, nb );
			// A missing edge between two adjacent nodes aborts the program; this check runs before
			// a neighbour without an index is skipped.
			if ( !e ) __assert_fail( "edge", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
			if ( b < 0 ) continue; // a neighbour outside the node list has no position
			// Each call writes the coordinates of the edge that getEdge returns for this ordered
			// pair of nodes.
			computeEdgeLayoutCoordinates( a, b, e->getI( "forward", 0 ) );
		}
	}
	for ( int l = 0; l < g.nodes.count; l++ ) {
		ZHashTable* ligand = g.nodes.items[l];
		if ( !isLigand( ligand ) ) continue;
		VekNodeList* adjacent = g.getAdjacency( ligand );
		for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
			ZHashTable* e = adjacent->items[k];
			if ( !isEdgeNode( e ) ) continue;
			// A ligand is placed at the ligand point of each adjacent edge node in turn, so the
			// last adjacent edge wins.
			setNodePos( l, FVec2( e->getF( "x_ligand", 0 ), e->getF( "y_ligand", 0 ) ) );
		}
	}
}

// d is the unit direction from a to b, and o is d turned left and scaled to 0.07. For the edge
// from b to a, d and therefore o point the other way, so the two arrows between a pair of states
// run side by side instead of on top of each other.
void ZUIModelView::computeEdgeLayoutCoordinates( int a, int b, int forward ) {
	VekPropertyGraph& g = *modelGraph;
	FVec2 pa = nodePos( a ), pb = nodePos( b );
	FVec2 d( pb.x - pa.x, pb.y - pa.y );
	float len = sqrtf( d.x * d.x + d.y * d.y );
	// For coincident nodes d stays (0,0), so every offset below is zero.
	if ( len > 0 ) d = FVec2( d.x / len, d.y / len );
	FVec2 o( -0.07f * d.y, 0.07f * d.x );
	// The arrow runs from the edge of a's outer box to the edge of b's outer box. Example: pa =
	// (0,0), pb = (3,0) and outer half-widths of 0.68 give start (0.68, 0.07), end (2.32, 0.07)
	// and an arrow barb ending at (2.11, 0.21).
	FVec2 s = nodeBoundaryIntersect( pb, a ), t = nodeBoundaryIntersect( pa, b );
	FVec2 start( s.x + o.x, s.y + o.y ), end( t.x + o.x, t.y + o.y );
	ZHashTable* e = g.getEdge( g.nodes.items[a], g.nodes.items[b] );
	if ( !e ) __assert_fail( "edge", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	e->putF( "x0", start.x );
	e->putF( "y0", start.y );
	e->putF( "x1", end.x );
	e->putF( "y1", end.y );
	e->putF( "x_arrow", end.x + 2 * o.x - 0.21f * d.x );
	e->putF( "y_arrow", end.y + 2 * o.y - 0.21f * d.y );
	// The rate mark sits 0.56 along the arrow, measured from its start for a forward edge and from
	// its end otherwise, and five offsets out to the side.
	if ( forward ) {
		e->putF( "x_rate", start.x + 5 * o.x + 0.56f * d.x );
		e->putF( "y_rate", start.y + 5 * o.y + 0.56f * d.y );
	} else {
		e->putF( "x_rate", end.x + 5 * o.x - 0.56f * d.x );
		e->putF( "y_rate", end.y + 5 * o.y - 0.56f * d.y );
	}
	// An edge that is also a graph node gets its midpoint stored as its own position, and its
	// ligand point lies six offsets to the side. layoutEdgesAndLigands then moves the ligands
	// there.
	if ( e->getI( "edgeNode", 0 ) ) {
		FVec2 mid( ( start.x + end.x ) / 2, ( start.y + end.y ) / 2 );
		e->putF( "x_ligand", mid.x + 6 * o.x );
		e->putF( "y_ligand", mid.y + 6 * o.y );
		e->putF( "x_mid", mid.x );
		e->putF( "y_mid", mid.y );
		int asNode = nodeIndexOf( e );
		if ( asNode >= 0 ) setNodePos( asNode, mid );
	}
}

// Each of the four sides of the outer box is tested against the segment from the centre to p, and
// the first crossing is returned, with a small tolerance at the ends. When p lies inside the box,
// no side is crossed and the centre is returned. Example: with centre (0,0), half-sizes 0.5 and p
// = (2,1), the top side gives u = 1.5 and is skipped; the right side gives t = 0.25, so the result
// is (0.5, 0.25).
FVec2 ZUIModelView::nodeBoundaryIntersect( FVec2 p, int node ) {
	ZHashTable* n = modelGraph->nodes.items[node];
	FVec2 c = nodePos( node );
	float hw = n->getF( "w2_world", 0 ), hh = n->getF( "h2_world", 0 );
	static const float corners[5][2] = { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 }, { -1, 1 } };
	const float tol = 0.001f;
	for ( int s = 0; s < 4; s++ ) {
		FVec2 q0( c.x + corners[s][0] * hw, c.y + corners[s][1] * hh );
		FVec2 q1( c.x + corners[s + 1][0] * hw, c.y + corners[s + 1][1] * hh );
		// c + t (p - c) = q0 + u (q1 - q0)
		float rx = p.x - c.x, ry = p.y - c.y;
		float sx = q1.x - q0.x, sy = q1.y - q0.y;
		float det = rx * sy - ry * sx;
		// A side parallel to the segment has a determinant near zero (float epsilon) and cannot be
		// crossed at a single point.
		if ( fabsf( det ) < 1.1920929e-07f ) continue;
		float qx = q0.x - c.x, qy = q0.y - c.y;
		float t = ( qx * sy - qy * sx ) / det;
		float u = ( qx * ry - qy * rx ) / det;
		if ( t >= -tol && t <= 1 + tol && u >= -tol && u <= 1 + tol )
			return FVec2( c.x + t * rx, c.y + t * ry );
	}
	return c;
}

// x and y snap independently to the nearest neighbour coordinate closer than 0.5, so a dragged
// state lines up with a neighbour's row or column. Example: p = (2.3, 1.0) with a neighbour at
// (2.0, 4.0) becomes (2.0, 1.0). A gap of exactly 0.5 does not snap.
FVec2 ZUIModelView::findSnapToNeighborPos( FVec2 p, int node ) {
	float dx = 0.5f, dy = 0.5f;
	VekNodeList* adjacent = modelGraph->getAdjacency( modelGraph->nodes.items[node] );
	for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
		int q = nodeIndexOf( adjacent->items[k] );
		if ( q < 0 ) continue;
		FVec2 qp = nodePos( q );
		if ( fabsf( qp.x - p.x ) < fabsf( dx ) ) dx = qp.x - p.x;
		if ( fabsf( qp.y - p.y ) < fabsf( dy ) ) dy = qp.y - p.y;
	}
	if ( fabsf( dx ) < 0.5f ) p.x += dx;
	if ( fabsf( dy ) < 0.5f ) p.y += dy;
	return p;
}

// ---------------------------------------------------------------- under the mouse

ZHashTable* ZUIModelView::findReactionAt( FVec2 m ) {
	if ( !modelGraph ) return nullptr;
	VekPropertyGraph& g = *modelGraph;
	ZHashTable* best = nullptr;
	// bestD is a squared distance, so an edge is found only within about 0.32 model units of the
	// point, and the closest one wins.
	float bestD = 0.1f;
	for ( int a = 0; a < g.nodes.count; a++ ) {
		ZHashTable* na = g.nodes.items[a];
		if ( isEdgeNode( na ) ) continue;
		VekNodeList* adjacent = g.getAdjacency( na );
		for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
			if ( isEdgeNode( adjacent->items[k] ) ) continue;
			ZHashTable* e = g.getEdge( na, adjacent->items[k] );
			if ( !e ) continue;
			float x0 = e->getF( "x0", 0 ), y0 = e->getF( "y0", 0 );
			float vx = e->getF( "x1", 0 ) - x0, vy = e->getF( "y1", 0 ) - y0;
			float len2 = vx * vx + vy * vy;
			// Segments of zero length, or with NaN ends, are skipped, which also avoids dividing
			// by zero.
			if ( !( len2 > 0 ) ) continue;
			float t = ( ( m.x - x0 ) * vx + ( m.y - y0 ) * vy ) / len2;
			// The projection is clamped to the segment, so points beyond an end are measured to
			// that end.
			t = std::max( 0.0f, std::min( 1.0f, t ) );
			float cx = x0 + t * vx - m.x, cy = y0 + t * vy - m.y;
			float d2 = cx * cx + cy * cy;
			if ( d2 < bestD ) {
				bestD = d2;
				best = e;
			}
		}
	}
	return best;
}

ZHashTable* ZUIModelView::findReagentAt( FVec2 m ) {
	if ( !modelGraph ) return nullptr;
	PositionCache cache( this );
	for ( int i = 0; i < modelGraph->nodes.count; i++ ) {
		ZHashTable* n = modelGraph->nodes.items[i];
		FVec2 p = nodePos( i );
		float w2 = n->getF( "w2_world_inner", 0 ), h2 = n->getF( "h2_world_inner", 0 );
		// Returns the first node in list order whose inner box holds m, using half-open bounds.
		// Edge nodes never get inner sizes from updateNodeBoundaries, so their zero-size boxes
		// cannot contain a point.
		if ( m.x >= p.x - w2 && m.x < p.x + w2 && m.y >= p.y - h2 && m.y < p.y + h2 ) return n;
	}
	return nullptr;
}

// The mouse as a model point; 0 when it is outside the view.
static int mouseModelPoint( ZUIModelView* v, FVec2& m ) {
	float lx = 0, ly = 0;
	v->getMouseLocalXY( lx, ly );
	// A mouse outside the view's rectangle gives no model point, so nothing is found under it.
	if ( !v->containsLocal( lx, ly ) ) return 0;
	m = v->localToModel( lx, ly );
	return 1;
}

ZHashTable* ZUIModelView::findMouseOverReaction() {
	FVec2 m;
	ZHashTable* e = isShown() && mouseModelPoint( this, m ) ? findReactionAt( m ) : nullptr;
	// The result is stored even when it is null, which clears a stale hover.
	putP( "mousedReactionEdge", e );
	return e;
}

ZHashTable* ZUIModelView::findMouseOverReagent() {
	FVec2 m;
	ZHashTable* n = isShown() && mouseModelPoint( this, m ) ? findReagentAt( m ) : nullptr;
	putP( "mousedReagentNode", n );
	return n;
}

void ZUIModelView::highlightMousedItem() {
	// A reaction under the mouse takes precedence and clears the hovered state. Otherwise any
	// panel highlight is turned off and the states are searched.
	ZHashTable* e = findMouseOverReaction();
	if ( e ) {
		hilightModelPanelReactionRate( e->getI( "reactionIndex", -1 ) );
		putP( "mousedReagentNode", nullptr );
		return;
	}
	if ( getI( "hilightedModelReaction", -1 ) != -1 ) hilightModelPanelReactionRate( -1 );
	findMouseOverReagent();
}

void ZUIModelView::hilightModelPanelReactionRate( int reaction ) {
	// Panel fields are found by name, "ReactionRate<reaction>-<p>", where p is 1 while gUIPanel is
	// hidden. The old field's colour is reset and the new one's is set. With a reaction of -1, the
	// second lookup finds nothing under that name, so it only unhighlights.
	int old = getI( "hilightedModelReaction", -1 );
	if ( reaction == old ) return;
	int p = gUIPanel && gUIPanel->hidden ? 1 : 0;
	char name[64];
	snprintf( name, sizeof( name ), "ReactionRate%d-%d", old, p );
	if ( ZUI* f = zuiFindByName( name ) ) {
		f->putI( "panelColor", 0 );
		f->dirty();
	}
	snprintf( name, sizeof( name ), "ReactionRate%d-%d", reaction, p );
	if ( ZUI* f = zuiFindByName( name ) ) {
		f->putI( "panelColor", -1 );
		f->dirty();
	}
	putI( "hilightedModelReaction", reaction );
}

// ---------------------------------------------------------------- update

ZUI* ZUIModelView::liveDragField() {
	// Found again by its name: the pointer is read only once the registry
	// shows the widget still alive (it may have died with another widget).
	if ( !dragValueZUI || dragFieldName.empty() ) return nullptr;
	// The registry lookup must give back the very same pointer; otherwise the field is forgotten.
	ZUI* f = zuiFindByName( dragFieldName.c_str() );
	if ( f != dragValueZUI ) {
		dragValueZUI = nullptr;
		dragFieldName.clear();
		return nullptr;
	}
	return f;
}

ZUI* ZUIModelView::activeDragField() {
	ZUI* f = liveDragField();
	// A live field that stopDragField has disabled does not count as active.
	return f && !f->getI( "disabled", 0 ) ? f : nullptr;
}

void ZUIModelView::stopDragField() {
	ZUI* f = liveDragField();
	if ( !f ) return;
	// The value pointer is cleared first, so the field no longer writes into a rate record. Mouse
	// and focus are released and the field is detached but not destroyed; initDragValueZUI reuses
	// it, and destruct finally kills it.
	f->putP( "valPtr", nullptr, 0, 1 );
	f->putI( "dragging", 0 );
	f->putI( "wasDragged", 0 );
	f->putI( "disableDrag", 1 );
	f->requestExclusiveMouse( 1, 0 );
	f->focus( 0 );
	f->putI( "disabled", 1 );
	f->putS( "dragReaction", nullptr );
	if ( f->parent ) f->detachFrom();
}

void ZUIModelView::update() {
	if ( !modelGraph ) return;
	// The drag field must still point at its rate's record.
	if ( ZUI* f = activeDragField() ) {
		// The rate records can be reallocated while a drag is running. If the field's value
		// pointer no longer equals the current record's value address, the drag stops instead of
		// writing elsewhere.
		KineticParameterInfo* p = rateRecord( f->getI( "dragReaction", -1 ) );
		if ( !p || f->getp( "valPtr", nullptr ) != (void*)&p->value ) {
			trace( "ZUIModelView: the rate records moved under the drag field; it stops\n" );
			stopDragField();
		}
	}
	if ( getI( "layoutReset", 0 ) ) {
		// A layout reset requested through the view's table runs only when there are nodes, and
		// the key is then removed.
		if ( modelGraph->nodes.count ) layoutDefault();
		putS( "layoutReset", nullptr );
	}
	// A hidden view places its arrows when it shows again (before it draws).
	if ( getI( "dirty", 0 ) && isShown() ) {
		layoutEdgesAndLigands();
		putI( "dirty", 0 );
		ZUI::dirty();
	}
	// Hover tracking is paused while a value field is active, so the highlighted reaction stays
	// fixed during the drag.
	if ( !activeDragField() ) {
		ZHashTable* oldEdge = (ZHashTable*)getp( "mousedReactionEdge", nullptr );
		ZHashTable* oldNode = (ZHashTable*)getp( "mousedReagentNode", nullptr );
		highlightMousedItem();
		// A redraw is requested only when the hovered edge or node actually changed.
		if ( oldEdge != getp( "mousedReactionEdge", nullptr ) ||
		     oldNode != getp( "mousedReagentNode", nullptr ) )
			ZUI::dirty();
	}
}

// ---------------------------------------------------------------- interaction

void ZUIModelView::startDragLayout( ZHashTable* msg ) {
	// A left press on a state starts moving that node. Any other button pressed on a state or a
	// reaction starts a pan. A left press on empty space, or another button pressed on empty
	// space, does nothing here.
	FVec2 m = localToModel( msg->getF( "localX", 0 ), msg->getF( "localY", 0 ) );
	ZHashTable* node = findReagentAt( m );
	if ( msg->isS( "which", "L" ) ) {
		if ( !node ) return;
		putI( "moving-state", nodeIndexOf( node ) );
		requestExclusiveMouse( 1, 1 );
		msg->putS( "__used__", "1" );
		return;
	}
	if ( !node && !findReactionAt( m ) ) return;
	// The press point and the pan at that moment are kept, so every later drag message sets the
	// pan from the start point and not from accumulated steps.
	putF( "dragStartX", msg->getF( "localX", 0 ) );
	putF( "dragStartY", msg->getF( "localY", 0 ) );
	putF( "stateTransStartX", panX() );
	putF( "stateTransStartY", panY() );
	requestExclusiveMouse( 1, 1 );
	msg->putS( "__used__", "1" );
}

void ZUIModelView::updateDragLayout( ZHashTable* msg ) {
	// Messages with an l of 0 pan. Example: a start pan of 10 and a press at x 100 dragged to 130
	// give a stateTransX of 40.
	if ( !msg->getI( "l", 0 ) ) {
		kSystem.properties.putF( "stateTransX", getF( "stateTransStartX", 0 ) + msg->getF( "localX", 0 ) -
		                                            getF( "dragStartX", 0 ) );
		kSystem.properties.putF( "stateTransY", getF( "stateTransStartY", 0 ) + msg->getF( "localY", 0 ) -
		                                            getF( "dragStartY", 0 ) );
		markAllDirty();
		msg->putS( "__used__", "1" );
		return;
	}
	int moving = getI( "moving-state", -1 );
	// The stored index is checked against the current node count before anything is written.
	if ( moving < 0 || moving >= nodeCount() ) return;
	FVec2 m = localToModel( msg->getF( "localX", 0 ), msg->getF( "localY", 0 ) );
	setNodePos( moving, findSnapToNeighborPos( m, moving ) );
	// The moved flag tells the release handler to mark the project changed.
	putI( "moved", 1 );
	markAllDirty();
	msg->putS( "__used__", "1" );
}

void ZUIModelView::initDragValueZUI( int mode, int reaction ) {
	ZUI* f = liveDragField();
	// A field is created only when no live one exists. Its name is kept so that liveDragField can
	// later confirm the pointer through the registry.
	if ( !f ) {
		f = ZUI::factory( nullptr, "ZUIVar" );
		f->putS( "type", "double" );
		f->putI( "stdNotationPowLimit", 3 );
		f->putI( "significantDigits", 4 );
		f->putI( "formatShortest", 1 );
		f->putD( "rangeLow", 0 );
		f->putD( "rangeHigh", 1e15 );
		f->putI( "layoutManual", 1 );
		f->putS( "style", "styleVekTwiddler" );
		dragValueZUI = f;
		dragFieldName = f->name ? f->name : "";
	}
	// Mode 1 binds the field to the reaction's rate value. Without a rate record the field is
	// stopped and nothing is bound.
	if ( mode == 1 ) {
		KineticParameterInfo* p = rateRecord( reaction );
		if ( !p ) {
			trace( "ZUIModelView: no rate record for reaction %d; no drag\n", reaction );
			stopDragField();
			return;
		}
		f->putP( "valPtr", &p->value );
		f->putI( "dragReaction", reaction );
		char text[256];
		snprintf( text, sizeof( text ), "type=Vek_RateValueEdit which=%d twiddle=1", reaction );
		f->putS( "sendMsgOnVarChanging", text );
		// On edit completion two messages go out: the rate edit is finished, and this view is told
		// to stop the field.
		snprintf( text, sizeof( text ),
		          "type=Vek_RateValueEdit which=%d twiddleComplete=1; type=ZUIModelView_StopDragValueAdjust "
		          "toZUI=%s",
		          reaction, name ? name : "" );
		f->putS( "sendMsgOnEditComplete", text );
	}
	f->putI( "disabled", 0 );
	f->putI( "disableDrag", 0 );
	// The field is moved under this view only when it is elsewhere, detaching it from any previous
	// parent first.
	if ( f->parent != this ) {
		if ( f->parent ) f->detachFrom();
		f->attachTo( this );
	}
}

void ZUIModelView::startDragValueAdjust( ZHashTable* msg ) {
	// Acts on the reaction recorded by the press handler just before this call.
	ZHashTable* e = (ZHashTable*)getp( "mousedReactionEdge", nullptr );
	if ( !e ) return;
	initDragValueZUI( 1, e->getI( "reactionIndex", -1 ) );
	::zMsgQueue( "type=Vek_ZuiControlPanelTop zui=modelEditContainerPanel" );
	ZUI* f = activeDragField();
	if ( !f ) return;
	// The field sits beside the press and shows the value while it changes;
	// the press goes to it in its own coordinates.
	float lx = msg->getF( "localX", 0 ), ly = msg->getF( "localY", 0 );
	// The field sits 12 px to the right of the press and 9 px lower in y. The manual-layout keys
	// hold the same box, so a later layout keeps it in place.
	float fx = lx + 12, fy = ly - 9;
	char at[32];
	snprintf( at, sizeof( at ), "%g", (double)fx );
	f->putS( "layoutManual_x", at );
	snprintf( at, sizeof( at ), "%g", (double)fy );
	f->putS( "layoutManual_y", at );
	f->putS( "layoutManual_w", "80" );
	f->putS( "layoutManual_h", "18" );
	f->move( fx, fy );
	f->resize( 80, 18, 0 );
	// A copy of the press, shifted into the field's own coordinates, is handed to the field so the
	// same press begins dragging its value. Its used flag is copied back to the original.
	ZHashTable press( *msg );
	press.putF( "localX", lx - fx );
	press.putF( "localY", ly - fy );
	f->handleMsg( &press );
	if ( press.getI( "__used__", 0 ) ) msg->putS( "__used__", "1" );
	ZUI::dirty();
}

void ZUIModelView::pathSelect( ZHashTable* ) {
	// freeEnergyGraph holds the selected path. The first click adds one state; clicking a state
	// already on the path removes it; any other state is joined by the shortest route found in
	// modelGraph.
	ZHashTable* state = (ZHashTable*)getp( "mousedReagentNode", nullptr );
	if ( !state || !modelGraph || !freeEnergyGraph ) return;
	VekPropertyGraph& path = *freeEnergyGraph;
	if ( path.nodes.count == 0 ) {
		path.nodes.addUniq( state );
		printf( "Added %s to freeEnergyGraph\n", state->getS( "name", "" ) );
		ZUI::dirty();
		return;
	}
	int at = path.nodeIndex( state );
	if ( at >= 0 ) {
		path.nodes.del( at );
		path.removeAllAdjacencies( state );
		// After a removal, every node no longer reachable from the first path node inside the path
		// graph is cut, so the path stays connected.
		if ( path.nodes.count > 1 ) {
			ZHashTable* first = path.nodes.items[0];
			std::vector<ZHashTable*> cut;
			for ( int i = 1; i < path.nodes.count; i++ ) {
				VekNodeList* route = shortestPath( path, first, path.nodes.items[i] );
				if ( !route ) cut.push_back( path.nodes.items[i] );
				delete route;
			}
			for ( ZHashTable* n : cut ) {
				int k = path.nodeIndex( n );
				if ( k >= 0 ) path.nodes.del( k );
				path.removeAllAdjacencies( n );
			}
		}
		ZUI::dirty();
		return;
	}
	// Each node on the route is added once, and consecutive nodes are linked in route order.
	VekNodeList* segment = shortestPath( *modelGraph, path, state );
	if ( !segment ) return;
	printf( "Path to new node:\n" );
	for ( int i = 0; i < segment->count; i++ )
		printf( "%s ", modelGraph->nodeName( segment->items[i] ) );
	printf( "\n" );
	for ( int i = 0; i < segment->count; i++ ) {
		path.nodes.addUniq( segment->items[i] );
		if ( i > 0 ) path.addAdjacency( segment->items[i - 1], segment->items[i], 1 );
	}
	delete segment;
	ZUI::dirty();
}

void ZUIModelView::handleMsg( ZHashTable* msg ) {
	// Without nodes the view ignores every message, including the base handler.
	if ( !nodeCount() ) return;
	const char* type = msg->getS( "type", "" );
	auto used = [msg]() { msg->putS( "__used__", "1" ); };
	if ( !strcmp( type, "ZUIMouseClickOn" ) ) {
		// The hover is recomputed at the press point itself, since the last update may have seen
		// another position. Shift-presses are left to the base handler.
		if ( msg->isS( "dir", "D" ) && !msg->getI( "shift", 0 ) ) {
			FVec2 m = localToModel( msg->getF( "localX", 0 ), msg->getF( "localY", 0 ) );
			ZHashTable* edge = findReactionAt( m );
			putP( "mousedReactionEdge", edge );
			putP( "mousedReagentNode", edge ? nullptr : findReagentAt( m ) );
			if ( edge && msg->isS( "which", "L" ) )
				startDragValueAdjust( msg );
			else if ( pathSelectMode == 1 && msg->isS( "which", "L" ) ) {
				pathSelect( msg );
				if ( getp( "mousedReagentNode", nullptr ) ) used();
			} else
				startDragLayout( msg );
		}
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		updateDragLayout( msg );
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		// Releasing ends node moves and pans alike. Only a node move marks the project changed.
		requestExclusiveMouse( 1, 0 );
		// Where the user put the states is saved with the project (a pan is
		// only the view).
		if ( getI( "moved", 0 ) ) projectMarkChanged();
		putI( "moved", 0 );
		putI( "moving-state", -1 );
		used();
	} else if ( !strcmp( type, "ZUIModelView_StopDragValueAdjust" ) ) {
		stopDragField();
		ZUI::dirty();
		used();
	} else if ( !strcmp( type, "ZUIModelView_Update" ) ) {
		putI( "dirty", 1 );
		used();
	} else if ( !strcmp( type, "Vek_ModelLayoutDefault" ) ) {
		layoutDefault();
		used();
	} else if ( !strcmp( type, "Vek_ModelLayoutLinear" ) ) {
		layoutLinear();
		layoutEdgesAndLigands();
		used();
	} else if ( !strcmp( type, "Vek_ModelLayoutRecenter" ) ) {
		layoutRecenter();
		layoutEdgesAndLigands();
		used();
	} else if ( !strcmp( type, "ZUIModelView_NudgeOnscreen" ) ) {
		layoutNudgeOnscreen();
		used();
	} else if ( !strcmp( type, "ZUIModelView_PathSelect" ) ) {
		// Only a val of exactly 1 enables path selection; any other value disables it. The message
		// is not marked used.
		pathSelectMode = msg->getI( "val", 0 ) == 1 ? 1 : 0;
	}
	ZUI::handleMsg( msg );
}

// ---------------------------------------------------------------- drawing

void ZUIModelView::render() {
	// Boxes and arrows are drawn in model units under the scale, and labels afterwards in pixels,
	// so the text is never scaled. The cache keeps every position read within one frame cheap.
	if ( !modelGraph ) return;
	PositionCache cache( this );
	VekPropertyGraph& g = *modelGraph;
	float scale = getF( "scale", 40 );
	float tx = panX(), ty = panY();
	ZHashTable* mousedNode = (ZHashTable*)getp( "mousedReagentNode", nullptr );
	ZHashTable* mousedEdge = (ZHashTable*)getp( "mousedReactionEdge", nullptr );

	glPushAttrib( GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_HINT_BIT |
	              GL_CURRENT_BIT | GL_TEXTURE_BIT );
	glPushMatrix();
	// The origin is the centre of the view plus the pan, the same mapping localToModel inverts.
	glTranslatef( w / 2 + tx, h / 2 + ty, 0 );
	glScalef( scale, scale, 1 );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_LINE_SMOOTH );
	glEnable( GL_POINT_SMOOTH );
	glHint( GL_LINE_SMOOTH_HINT, GL_NICEST );
	glDisable( GL_TEXTURE_2D );

	// Boxes.
	for ( int i = 0; i < g.nodes.count; i++ ) {
		ZHashTable* n = g.nodes.items[i];
		if ( isEdgeNode( n ) ) continue;
		FVec2 p = nodePos( i );
		float w2 = n->getF( "w2_world_inner", 0 ), h2 = n->getF( "h2_world_inner", 0 );
		// Only a hovered state is drawn fully opaque; ligands and other states use the shared
		// alpha.
		float alpha = n == mousedNode && !isLigand( n ) ? 1.0f : Vek_modelViewAlpha;
		glColor4f( 1, 1, 1, alpha );
		zglRoundedRect( p.x - w2, p.y - h2, p.x + w2, p.y + h2, 0.15f, 1 );
	}
	// The selected path: an outline around each of its boxes.
	if ( freeEnergyGraph && freeEnergyGraph->nodes.count ) {
		// Path nodes are looked up in modelGraph so that their outlines follow the current
		// positions; nodes not in it are skipped.
		glLineWidth( 2 );
		glColor4f( 0.95f, 0.75f, 0.2f, 1 );
		for ( int i = 0; i < freeEnergyGraph->nodes.count; i++ ) {
			ZHashTable* n = freeEnergyGraph->nodes.items[i];
			int at = nodeIndexOf( n );
			if ( at < 0 ) continue;
			FVec2 p = nodePos( at );
			float w2 = n->getF( "w2_world_inner", 0 ), h2 = n->getF( "h2_world_inner", 0 );
			zglRoundedRect( p.x - w2, p.y - h2, p.x + w2, p.y + h2, 0.15f, 0 );
		}
	}

	// Arrows, and the edges drawn (for the group marks).
	std::vector<ZHashTable*> drawn;
	glLineWidth( 3 );
	// Each arrow is two segments, the shaft and one barb. A moused edge is white, an edge in a
	// cycle uses that cycle's plot colour, and any other edge is grey.
	glBegin( GL_LINES );
	for ( int a = 0; a < g.nodes.count; a++ ) {
		ZHashTable* na = g.nodes.items[a];
		if ( isEdgeNode( na ) ) continue;
		VekNodeList* adjacent = g.getAdjacency( na );
		for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
			if ( isEdgeNode( adjacent->items[k] ) ) continue;
			ZHashTable* e = g.getEdge( na, adjacent->items[k] );
			if ( !e ) continue;
			int cycle = e->getI( "cycle", -1 );
			if ( cycle != -1 ) {
				FVec4 c;
				getPlotColorFVec4( cycle, c, 0.8f, 0 );
				glColor4f( c.x, c.y, c.z, c.w );
			}
			if ( e == mousedEdge )
				glColor4ub( 255, 255, 255, 255 );
			else if ( cycle == -1 )
				glColor4ub( 80, 80, 80, 255 );
			float x1 = e->getF( "x1", 0 ), y1 = e->getF( "y1", 0 );
			glVertex2f( e->getF( "x0", 0 ), e->getF( "y0", 0 ) );
			glVertex2f( x1, y1 );
			glVertex2f( x1, y1 );
			glVertex2f( e->getF( "x_arrow", 0 ), e->getF( "y_arrow", 0 ) );
			drawn.push_back( e );
		}
	}
	glEnd();

	// Group marks of the rates.
	if ( kSystem.properties.getI( "modelFitIcons", 0 ) ) {
		int count = 0;
		KineticParameterInfo* rates = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
		// The lowest reaction of each group.
		std::vector<int> firstOfGroup;
		// Records the lowest reaction index in each group; groups below 0 or above 100000 are
		// ignored.
		for ( int r = 0; rates && r < count; r++ ) {
			int grp = rates[r].group;
			if ( grp < 0 || grp > 100000 ) continue;
			if ( (int)firstOfGroup.size() <= grp ) firstOfGroup.resize( (size_t)grp + 1, -1 );
			if ( firstOfGroup[(size_t)grp] < 0 ) firstOfGroup[(size_t)grp] = r;
		}
		for ( ZHashTable* e : drawn ) {
			int r = e->getI( "reactionIndex", -1 );
			if ( !rates || r < 0 || r >= count ) continue;
			int grp = rates[r].group;
			float xr = e->getF( "x_rate", 0 ), yr = e->getF( "y_rate", 0 );
			// A grey dot is drawn under the mark only for the lowest reaction of a group numbered
			// 2 or higher.
			if ( grp >= 2 && grp < (int)firstOfGroup.size() && firstOfGroup[(size_t)grp] == r ) {
				glDisable( GL_TEXTURE_2D );
				glPointSize( 18 );
				glColor3f( 0.4f, 0.4f, 0.4f );
				glBegin( GL_POINTS );
				glVertex2f( xr, yr );
				glEnd();
			}
			// Group g uses texture columns g*0.0234375 to (g+1)*0.0234375 and rows 0 to 0.75;
			// groups outside 0..27 show cell 0.
			int shown = grp >= 0 && grp <= 27 ? grp : 0;
			glEnable( GL_TEXTURE_2D );
			glBindTexture( GL_TEXTURE_2D, ratioGroupTex );
			glColor3f( 1, 1, 1 );
			zglTexRect( xr - 0.2f, yr - 0.2f, xr + 0.2f, yr + 0.2f, (float)shown * 0.0234375f, 0,
			            (float)( shown + 1 ) * 0.0234375f, 0.75f );
		}
		glDisable( GL_TEXTURE_2D );
	}
	glPopMatrix();

	// Labels, in pixels.
	glPushMatrix();
	glTranslatef( w / 2 + tx, h / 2 + ty, 0 );
	glColor3ub( 40, 40, 40 );
	for ( int i = 0; i < g.nodes.count; i++ ) {
		ZHashTable* n = g.nodes.items[i];
		if ( isEdgeNode( n ) ) continue;
		FVec2 p = nodePos( i );
		// The label is centred on the node by its measured pixel width and height.
		zglFontPrint( labelOf( n ), p.x * scale - n->getF( "w", 0 ) / 2, p.y * scale - n->getF( "h", 0 ) / 2,
		              isLigand( n ) ? kLigandFont : kStateFont );
	}
	glPopMatrix();
	glPopAttrib();
}

// ---------------------------------------------------------------- stored positions

// 1 for "state<digits>-x", "state<digits>-y", "stateTransX" or "stateTransY".
static int isPositionKey( const char* key ) {
	// Example: "state12-x" and "stateTransY" pass, while "state-x" (no digit) and "state1-xy"
	// fail.
	if ( !strcmp( key, "stateTransX" ) || !strcmp( key, "stateTransY" ) ) return 1;
	if ( strncmp( key, "state", 5 ) ) return 0;
	const char* p = key + 5;
	if ( *p < '0' || *p > '9' ) return 0;
	while ( *p >= '0' && *p <= '9' )
		p++;
	return ( !strcmp( p, "-x" ) || !strcmp( p, "-y" ) ) ? 1 : 0;
}

int modelViewDropNonFinitePositions( ZHashTable& properties ) {
	// The keys are listed under the table's lock (a thread-safe table), then
	// read and removed one by one.
	std::vector<std::string> keys;
	// Keys are gathered under the lock, then read and removed outside it. Each key that reads as
	// NaN or infinity is removed and counted. Missing keys read 0, so they stay.
	int safe = properties.threadSafe;
	if ( safe ) properties.lock();
	for ( int i = 0; i < properties.size; i++ ) {
		const char* key = properties.getKey( i, nullptr, safe );
		if ( key && isPositionKey( key ) ) keys.push_back( key );
	}
	if ( safe ) properties.unlock();
	int dropped = 0;
	for ( const std::string& key : keys ) {
		if ( std::isfinite( properties.getD( key.c_str(), 0 ) ) ) continue;
		properties.putS( key.c_str(), nullptr );
		dropped++;
	}
	return dropped;
}

// ---------------------------------------------------------------- the floating view

void viewModelCSCreate() {
	// Any earlier floating view is destroyed and collected before a new one is made.
	if ( ZUI* old = ZUI::zuiFindByName( "Vek_ModelViewCS" ) ) {
		old->die();
		ZUI::zuiGarbageCollect();
	}
	// The other views show the mechanism as it now is.
	std::vector<ZUIModelView*> views = ZUIModelView::liveViews();
	for ( ZUIModelView* v : views )
		v->rebuildGraph();
	if ( !gPluginPanel ) {
		trace( "viewModelCSCreate: no plot area\n" );
		return;
	}
	// It stays hidden: the mechanism's switches ("Show mechanism", "Graph")
	// show the views of the model section, never one over the plots, whose
	// data it would hide. It lends its graph to the tools that read it.
	ZUI* v = ZUI::factory( "Vek_ModelViewCS", "ZUIModelView" );
	// The view fills its parent, as the "W" and "H" layout values show.
	v->putI( "hidden", 1 );
	v->putI( "layoutManual", 1 );
	v->putS( "layoutManual_x", "0" );
	v->putS( "layoutManual_y", "0" );
	v->putS( "layoutManual_w", "W" );
	v->putS( "layoutManual_h", "H" );
	v->attachTo( gPluginPanel );
	ZUI::layoutRequest();
}

void viewModelRemove() {
	// The parameter records the drag fields point at may go next.
	std::vector<ZUIModelView*> views = ZUIModelView::liveViews();
	// A copy of the registry is walked, and every view's drag field is stopped before the floating
	// view dies.
	for ( ZUIModelView* v : views )
		v->stopDragField();
	if ( ZUI* cs = ZUI::zuiFindByName( "Vek_ModelViewCS" ) ) {
		cs->die();
		ZUI::zuiGarbageCollect();
	}
}

// "Vek_ModelLayoutDefault" without an addressee: every live view lays out
// (the positions are shared, so the last one's stand).
static void handleVek_ModelLayoutDefault( ZHashTable* ) {
	// A copy of the registry is walked, so views may come or go during layout without disturbing
	// the loop.
	std::vector<ZUIModelView*> views = ZUIModelView::liveViews();
	for ( ZUIModelView* v : views )
		v->layoutDefault();
}
// A file-scope registration that routes every "Vek_ModelLayoutDefault" message to the handler
// above.
static ZMsgRegister registerModelLayoutDefault( "Vek_ModelLayoutDefault", handleVek_ModelLayoutDefault );
