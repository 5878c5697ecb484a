// view_modelflow: the flux diagram (see view_modelflow.h).
//
//   GEOMETRY      bands, half width, phase, quads
//   POSITIONS     the property-table positions, layouts, nearest items
//   VALUE FIELDS  the guarded fields and their rebuild
//   THE VIEW      factory, update, messages, drawing
#include "view_modelflow.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "zglfont.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "ztrace.h"

#include <GL/gl.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

float Vek_animSpeed = 0.135f;
float Vek_arrowConst = 3.7f;
float Vek_thick = 0.684f;
float Vek_perpDist = 0.1f;

static ZUIVekFlowView zuiVekFlowViewTemplate( "ZUIVekFlowView", "ZUI" );
static ZUIVekFlowVar zuiVekFlowVarTemplate( "ZUIVekFlowVar", "ZUIVar" );

// The factor of the thickness and speed constants.
static const float kFlowUnit = 0.0953102f;

// =====================================================================
// GEOMETRY
// =====================================================================

void flowBandPair( float sx, float sy, float hx, float hy, int consumed, int reaction,
                   ZTLVec<FlowBandSegment>& out ) {
	// The band runs away from its species for a consumed species (p is the species) and toward it
	// for a produced one (q is the species), so the forward band always points the way the forward
	// step moves matter.
	float px = consumed ? sx : hx, py = consumed ? sy : hy;
	float qx = consumed ? hx : sx, qy = consumed ? hy : sy;
	float dx = qx - px, dy = qy - py;
	float len = sqrtf( dx * dx + dy * dy );
	// A species sitting exactly on its handle gives a zero direction, so nothing is trimmed and
	// both bands collapse to a point instead of dividing by zero.
	if ( len > 0.f ) {
		dx /= len;
		dy /= len;
	} else {
		dx = dy = 0.f;
	}
	// The species' end is pulled in by 0.8 units, the radius of the disc that render draws, so
	// each band starts at the disc's rim. Example: species (0,0), handle (2,0), consumed: p
	// becomes (0.8,0).
	if ( consumed ) {
		px += 0.8f * dx;
		py += 0.8f * dy;
	} else {
		qx -= 0.8f * dx;
		qy -= 0.8f * dy;
	}
	// The normal (-dy, dx) puts the forward band Vek_perpDist to one side and the reverse band,
	// drawn the other way, to the other. Continuing the example: forward (0.8,0.1)→(2,0.1),
	// reverse (2,-0.1)→(0.8,-0.1).
	float nx = -dy, ny = dx, p = Vek_perpDist;
	FlowBandSegment f = { px + p * nx, py + p * ny,      qx + p * nx, qy + p * ny,
	                      1,           consumed ? 0 : 1, reaction,    0.f };
	FlowBandSegment r = { qx - p * nx, qy - p * ny,      px - p * nx, py - p * ny,
	                      0,           consumed ? 1 : 0, reaction,    0.f };
	out.add( f );
	out.add( r );
}

float flowBandHalfWidth( float thick ) {
	// Example: 0.684 * 0.0953102 ≈ 0.065 units, inside the clamp of 0.04 to 0.4.
	return std::max( 0.04f, std::min( 0.4f, thick * kFlowUnit ) );
}

float flowPhaseStep( float animSpeed ) {
	// Example: 0.135 * 0.0953102 ≈ 0.0129 of a chevron per frame; render adds this to each
	// segment's phase every time it draws.
	return animSpeed * kFlowUnit;
}

void flowBandQuad( const FlowBandSegment& s, float w, float c[4][2], float t[4][2] ) {
	float dx = s.toX - s.fromX, dy = s.toY - s.fromY;
	float len = sqrtf( dx * dx + dy * dy );
	// With a zero length the normal stays zero and all four corners fall on one point, so a
	// degenerate band draws nothing visible.
	if ( len > 0.f ) {
		dx /= len;
		dy /= len;
	}
	float nx = -dy, ny = dx;
	// The t coordinate runs from -phase at the start to Vek_arrowConst * len - phase at the end,
	// giving Vek_arrowConst chevrons per unit; as phase grows, each chevron moves from the start
	// toward the end. Example: len 1.2, phase 0 gives t from 0 to 4.44.
	float far = Vek_arrowConst * len - s.phase;
	// Corners go start-left, start-right, end-right, end-left around the quad, matching the
	// texture's s of 0, 1, 1, 0.
	float corners[4][2] = { { s.fromX + w * nx, s.fromY + w * ny },
	                        { s.fromX - w * nx, s.fromY - w * ny },
	                        { s.toX - w * nx, s.toY - w * ny },
	                        { s.toX + w * nx, s.toY + w * ny } };
	float tex[4][2] = { { 0.f, -s.phase }, { 1.f, -s.phase }, { 1.f, far }, { 0.f, far } };
	memcpy( c, corners, sizeof( corners ) );
	memcpy( t, tex, sizeof( tex ) );
}

// =====================================================================
// POSITIONS
// =====================================================================

float ZUIVekFlowView::posGet( const char* fmt, int i, const char* axis ) {
	// The key is the formatted prefix plus the axis letter, so "%d-" with 3 and "x" reads "3-x",
	// the key speciesUnplaced tests.
	std::string key = kineticFormat( fmt, i ) + axis;
	float v = kSystem.properties.getF( key.c_str(), 0.f );
	// A stored NaN or infinity would spread into fitView's bounds and the pixel positions, so it
	// reads as 0 like a missing entry.
	return std::isfinite( v ) ? v : 0.f;
}

void ZUIVekFlowView::posPut( const char* fmt, int i, const char* axis, float v ) {
	std::string key = kineticFormat( fmt, i ) + axis;
	kSystem.properties.putF( key.c_str(), v );
}

float ZUIVekFlowView::specieX( int s ) {
	return posGet( "%d-", s, "x" );
}
float ZUIVekFlowView::specieY( int s ) {
	return posGet( "%d-", s, "y" );
}
float ZUIVekFlowView::handleX( int r ) {
	return posGet( "react-%d-", r, "x" );
}
float ZUIVekFlowView::handleY( int r ) {
	return posGet( "react-%d-", r, "y" );
}

// A reaction pair's species indices (-1 for none) in reactant/product order.
static void pairSpecies( int r, int out[4] ) {
	Reaction& x = kSystem.reactions.items[r];
	out[0] = x.in0, out[1] = x.in1, out[2] = x.out0, out[3] = x.out1;
}

static int oneToOne( int r ) {
	Reaction& x = kSystem.reactions.items[r];
	return x.in1 == -1 && x.out1 == -1;
}

void ZUIVekFlowView::putReactionPosAvg( int reaction ) {
	// Either step of a pair maps to the even forward index whose "react-%d-" keys hold the shared
	// handle.
	int r = reaction & ~1;
	if ( r < 0 || r >= kSystem.reactions.count ) return;
	int sp[4];
	pairSpecies( r, sp );
	float sx = 0, sy = 0;
	int n = 0;
	// Each filled slot counts once, so a species in two slots (in0 and in1 the same) weighs
	// double. Example: in0 at (0,0), out0 at (2,2), the others -1: the handle goes to (1,1).
	for ( int s : sp ) {
		if ( s < 0 || s >= kSystem.reagents.count ) continue;
		sx += specieX( s );
		sy += specieY( s );
		n++;
	}
	// With no valid species the handle keeps its stored position.
	if ( !n ) return;
	posPut( "react-%d-", r, "x", sx / (float)n );
	posPut( "react-%d-", r, "y", sy / (float)n );
}

void ZUIVekFlowView::layoutCircular() {
	int nR = kSystem.reactionCount(), nS = kSystem.reagentCount();
	if ( nR == 0 || nS == 0 ) return;
	// Positions are placed against the parent's size when there is one, before this view may have
	// been sized.
	float W = parent ? parent->w : w, H = parent ? parent->h : h;
	float scale = getF( "scale", 40.f );
	if ( scale == 0.f ) scale = 40.f;
	float transX = kSystem.properties.getF( "transX", 0.f ),
	      transY = kSystem.properties.getF( "transY", 0.f );
	// The pixel point (W/2, H/3) turned into view units by undoing the pan and scale, so the
	// circle is centred on it under the current view.
	float cx = ( W / 2.f - transX ) / scale, cy = ( H / 3.f - transY ) / scale;
	// The radius grows by a step every ten species: 12 species with layoutRadius 3 give 3 * 2 = 6
	// units.
	float R = getF( "layoutRadius", 3.f ) * (float)( nS / 10 + 1 );
	for ( int i = 0; i < nS; i++ ) {
		// Species start at about π/2 and go round clockwise in equal steps of about 2π/nS.
		float a = 1.57f - (float)i * 6.28f / (float)nS;
		posPut( "%d-", i, "x", cx + R * cosf( a ) );
		posPut( "%d-", i, "y", cy + R * sinf( a ) );
	}
	for ( int r = 0; r + 1 < nR; r += 2 )
		putReactionPosAvg( r );
	// The new positions invalidate both the bands and the pixel-placed fields.
	putI( "dirty", 1 );
	putI( "dirtyCreateChildren", 1 );
}

int ZUIVekFlowView::speciesUnplaced() {
	// A species counts as placed only when both its keys exist; one key alone still gives a fresh
	// layout.
	for ( int s = 0; s < kSystem.reagentCount(); s++ )
		if ( !kSystem.properties.has( kineticFormat( "%d-x", s ).c_str() ) ||
		     !kSystem.properties.has( kineticFormat( "%d-y", s ).c_str() ) )
			return 1;
	return 0;
}

// The margin kept around the graph in a fitted view, pixels: a species'
// disc at the full scale (0.8 units of 40 pixels) reaches as far as its
// field (64 pixels wide) and its name, plus a few pixels of air.
static const float kFitMargin = 36.f;

// A species' value field: 64 pixels wide, centred under the disc's centre,
// its top kFieldTop pixels above it. The species' name stands above the
// field, its lowest descent a pixel clear of the field's top.
static const float kFieldW = 64.f, kFieldH = 16.f, kFieldTop = 2.f;

void ZUIVekFlowView::fitView() {
	// Without a size the scale would come out as zero or negative, so the fit waits in fitPending,
	// which update retries on every call.
	if ( w < 1.f || h < 1.f ) {
		fitPending = 1;
		return;
	}
	fitPending = 0;
	ZHashTable& sys = kSystem.properties;
	int nS = kSystem.reagentCount(), nR = kSystem.reactionCount();
	float scale = 40.f;
	if ( !nS ) {
		sys.putF( "transX", 0.f );
		sys.putF( "transY", 0.f );
	} else {
		float x0 = FLT_MAX, x1 = -FLT_MAX, y0 = FLT_MAX, y1 = -FLT_MAX;
		auto take = [&]( float x, float y ) {
			x0 = std::min( x0, x ), x1 = std::max( x1, x );
			y0 = std::min( y0, y ), y1 = std::max( y1, y );
		};
		// The box takes the species' centres and the pair handles, not the discs' extent;
		// kFitMargin leaves room for those.
		for ( int s = 0; s < nS; s++ )
			take( specieX( s ), specieY( s ) );
		for ( int r = 0; r + 1 < nR; r += 2 )
			take( handleX( r ), handleY( r ) );
		// Example: width 800 and an x extent of 30 units give (800 - 72) / 30 ≈ 24.3, below 40, so
		// 24.3 is used; an extent of 10 gives 72.8 and the scale stays 40. A single point has no
		// extent and keeps 40.
		if ( x1 > x0 ) scale = std::min( scale, ( w - 2.f * kFitMargin ) / ( x1 - x0 ) );
		if ( y1 > y0 ) scale = std::min( scale, ( h - 2.f * kFitMargin ) / ( y1 - y0 ) );
		// A very wide graph never drops below a pixel per unit.
		scale = std::max( scale, 1.f );
		// The box's middle, scaled, lands on the view's middle.
		sys.putF( "transX", w / 2.f - scale * ( x0 + x1 ) / 2.f );
		sys.putF( "transY", h / 2.f - scale * ( y0 + y1 ) / 2.f );
	}
	putF( "scale", scale );
	// The fields stand at pixel positions: they are made again.
	putI( "dirty", 1 );
	putI( "dirtyCreateChildren", 1 );
}

void ZUIVekFlowView::findClosest( float px, float py, int& specie, int& reaction, float& specieDist,
                                  float& reactionDist ) {
	specie = reaction = -1;
	// The root of FLT_MAX stays finite and larger than any real distance, so any item replaces it
	// and a caller comparing against 1 or 2.5 sees "far" when there is none.
	specieDist = reactionDist = sqrtf( FLT_MAX );
	for ( int s = 0; s < kSystem.reagentCount(); s++ ) {
		float d = hypotf( specieX( s ) - px, specieY( s ) - py );
		if ( d < specieDist ) specieDist = d, specie = s;
	}
	// Only forward (even) indices are tried, since a pair shares one handle.
	for ( int r = 0; r + 1 < kSystem.reactionCount(); r += 2 ) {
		float d = hypotf( handleX( r ) - px, handleY( r ) - py );
		if ( d < reactionDist ) reactionDist = d, reaction = r;
	}
}

KineticExperiment* ZUIVekFlowView::getExperiment() {
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) return nullptr;
	return kSystem.experiments.items[experimentSelected];
}

// =====================================================================
// VALUE FIELDS
// =====================================================================

void ZUIVekFlowVar::bindRecord( int index ) {
	KineticParameterInfo& p = kSystem.paramInfo.items[index];
	// The table's address, the index, the record's kind, owners and the value's address are all
	// kept so recordLive can later tell whether this record still stands at this place.
	putP( "paramTable", (void*)kSystem.paramInfo.items );
	putI( "paramIndex", index );
	putI( "paramType", p.type );
	putI( "paramExperiment", p.experiment );
	putI( "paramReagent", p.reagent );
	putI( "paramReaction", p.reaction );
	putI( "paramMixstep", p.mixstep );
	putP( "valPtr", &p.value );
}

int ZUIVekFlowVar::recordLive() {
	void* table = getp( "paramTable", nullptr );
	if ( !table ) return 0;
	int i = getI( "paramIndex", -1 );
	// The address test comes first: only when the table is the one the field was made from may its
	// item at i be read.
	int live = table == (void*)kSystem.paramInfo.items && i >= 0 && i < kSystem.paramInfo.count;
	if ( live ) {
		// The table is the live one: the record may be read.
		KineticParameterInfo& p = kSystem.paramInfo.items[i];
		// The defaults (-1, -2) apply only when a key is missing.
		live = p.type == getI( "paramType", -1 ) && p.experiment == getI( "paramExperiment", -2 ) &&
		       p.reagent == getI( "paramReagent", -2 ) && p.reaction == getI( "paramReaction", -2 ) &&
		       p.mixstep == getI( "paramMixstep", -2 ) && getp( "valPtr", nullptr ) == (void*)&p.value;
	}
	if ( live ) return 1;
	// The stale address is dropped and the field hidden before the parent is asked to rebuild, so
	// nothing writes through it meanwhile.
	putP( "paramTable", nullptr );
	putP( "valPtr", nullptr );
	putI( "hidden", 1 );
	if ( parent ) {
		parent->putI( "dirty", 1 );
		parent->putI( "dirtyCreateChildren", 1 );
	}
	return 0;
}

void ZUIVekFlowVar::render() {
	if ( recordLive() ) ZUIVar::render();
}

void ZUIVekFlowVar::handleMsg( ZHashTable* msg ) {
	if ( !recordLive() ) return;
	ZUIVar::handleMsg( msg );
}

ZUILayoutCell* ZUIVekFlowVar::layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH,
                                                       float& outW, float& outH, int query ) {
	if ( !recordLive() ) {
		// A stale field reports its present size and no cell rather than laying out against a gone
		// record.
		outW = w, outH = h;
		return nullptr;
	}
	return ZUIVar::layoutQueryNonContainer( maxW, maxH, parentW, parentH, outW, outH, query );
}

int ZUIVekFlowView::fieldsStale() {
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		// Only value fields carry "paramIndex"; other children are not checked.
		if ( !c->has( "paramIndex" ) ) continue;
		if ( !( (ZUIVekFlowVar*)c )->recordLive() ) return 1;
	}
	return 0;
}

void ZUIVekFlowView::removeFields() {
	// Every child goes, including the rate fields, so no handle is shown as hovered any more.
	killChildren();
	hoveredReaction = -1;
}

// A value field at pixel (x, y) of the view.
static ZUIVekFlowVar* newField( ZUI* view, const char* name, int record, float x, float y, float fw ) {
	ZUIVekFlowVar* v = (ZUIVekFlowVar*)ZUI::factory( name, "ZUIVekFlowVar" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "formatShortest", 1 );
	v->putI( "formatCenter", 1 );
	v->putD( "rangeLow", 0 );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "text", "test" );
	v->putI( "noScissor", 1 );
	v->putI( "layoutManual", 1 );
	// The manual layout strings and the current and goal positions both get the pixel place, so
	// the field stands there from its first frame.
	v->putS( "layoutManual_x", kineticFormat( "%g", x ).c_str() );
	v->putS( "layoutManual_y", kineticFormat( "%g", y ).c_str() );
	v->putS( "layoutManual_w", kineticFormat( "%g", fw ).c_str() );
	v->putS( "layoutManual_h", kineticFormat( "%g", kFieldH ).c_str() );
	v->x = v->goalX = x;
	v->y = v->goalY = y;
	v->w = fw;
	v->h = kFieldH;
	// The record is bound before the field is attached to the view.
	v->bindRecord( record );
	v->attachTo( view );
	return v;
}

int ZUIVekFlowView::updatePos( int createChildren ) {
	segments.clear();
	segments.grow = 100;
	int nS = kSystem.reagentCount(), nR = kSystem.reactionCount();
	float scale = getF( "scale", 40.f );
	float transX = kSystem.properties.getF( "transX", 0.f ),
	      transY = kSystem.properties.getF( "transY", 0.f );
	int ok = 1;
	// Fields are made again only when asked; the bands are always rebuilt.
	if ( createChildren ) removeFields();
	KineticExperiment* e = getExperiment();
	int show = createChildren && e && kSystem.properties.getI( "displayFlowZUIs", 1 );
	int icFirst = -1, rFirst = -1;
	if ( show ) {
		int icCount = 0, rCount = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &icCount, experimentSelected, 0 );
		KineticParameterInfo* rr = kSystem.paramGet( PI_REACTION_RATE, &rCount, -1, 0 );
		int total = kSystem.paramInfo.count;
		// The parameter records must match the mechanism in count, exist when needed and fit
		// inside the table before icFirst + i and rFirst + r + k may index it.
		int inStep = icCount == nS && rCount == nR && ( !nS || ic ) && ( !nR || rr ) &&
		             ( !ic || ( ic - kSystem.paramInfo.items ) + nS <= total ) &&
		             ( !rr || ( rr - kSystem.paramInfo.items ) + nR <= total );
		// The records of one kind stand together, in reagent and reaction order.
		for ( int i = 0; inStep && i < nS; i++ )
			inStep =
			    ic[i].type == PI_INIT_COND && ic[i].reagent == i && ic[i].experiment == experimentSelected;
		for ( int i = 0; inStep && i < nR; i++ )
			inStep = rr[i].type == PI_REACTION_RATE && rr[i].reaction == i;
		if ( !inStep ) {
			// The trace is printed once per run of failures; a later success clears the flag.
			if ( !mismatchReported )
				trace( "flow view: the parameter table (%d concentrations, %d rates) disagrees with the "
				       "mechanism (%d species, %d reactions); no value fields until it is rebuilt\n",
				       icCount, rCount, nS, nR );
			mismatchReported = 1;
			// With ok 0 update keeps "dirty" set, so the next update tries again.
			ok = 0;
		} else {
			mismatchReported = 0;
			icFirst = ic ? (int)( ic - kSystem.paramInfo.items ) : 0;
			rFirst = rr ? (int)( rr - kSystem.paramInfo.items ) : 0;
		}
	}
	int fields = show && ok;
	if ( fields ) {
		for ( int i = 0; i < nS; i++ ) {
			// The field is centred on the disc and its top edge stands kFieldTop pixels above the
			// disc's centre (y grows upward from the lower left).
			float x = transX + specieX( i ) * scale - kFieldW / 2,
			      y = transY + specieY( i ) * scale + kFieldTop - kFieldH;
			ZUIVekFlowVar* v = newField( this, nullptr, icFirst + i, x, y, kFieldW );
			v->putI( "significantDigits", 4 );
			v->putI( "panelColor", 0 );
			v->putU( "varTextColor", 255 );
			v->putS( "font", "verdana8" );
			v->putS( "sendMsgOnEditComplete", "type=Vek_ModelValueEdited" );
			v->putS( "sendMsgOnVarChanging", "type=Vek_ModelValueTwiddled" );
		}
	}
	for ( int r = 0; r + 1 < nR; r += 2 ) {
		float hx = handleX( r ), hy = handleY( r );
		if ( fields ) {
			for ( int k = 0; k < 2; k++ ) {
				// The two 96-pixel rate fields are centred on the handle: the forward step's above
				// it, the reverse step's below.
				float x = transX + hx * scale - 48, y = transY + hy * scale + ( k == 0 ? 12.f : -24.f );
				std::string name = kineticFormat( "ZUIVekFlowViewReactionHandle%d-%d", r, k );
				// Field k of pair r shows record rFirst + r + k, so the forward rate is at r and
				// the reverse at r + 1, matching the reaction order checked above.
				ZUIVekFlowVar* v = newField( this, name.c_str(), rFirst + r + k, x, y, 96 );
				v->putS( "group", "ZUIVekFlowViewReactionHandles" );
				v->putI( "hidden", 1 );
				v->putI( "significantDigits", 3 );
				v->putU( "varTextColor", k == 0 ? 0x066516FFu : 0xB52929FFu );
				v->putU( "panelColor", 0xDDDDDDD0u );
				v->putS( "font", "verdana12" );
				v->putS( "sendMsgOnEditComplete",
				         kineticFormat( "type=Vek_RateValueEdit which=%d", r + k ).c_str() );
				v->putS( "sendMsgOnVarChanging",
				         kineticFormat( "type=Vek_RateValueEdit which=%d twiddle=1", r + k ).c_str() );
			}
		}
		int sp[4];
		pairSpecies( r, sp );
		// Sorting brings repeats together so a species in two slots gets one band pair, and moves
		// the -1 slots to the front where they are skipped.
		std::sort( sp, sp + 4 );
		for ( int j = 0; j < 4; j++ ) {
			int s = sp[j];
			if ( s < 0 || s >= nS || ( j > 0 && sp[j - 1] == s ) ) continue;
			// A negative balance means the forward step consumes the species; a zero balance (as
			// much made as used) gives no band.
			int balance = kSystem.getBalance( r, s );
			if ( !balance ) continue;
			flowBandPair( specieX( s ), specieY( s ), hx, hy, balance < 0, r, segments );
		}
	}
	if ( fields ) layoutRequest();
	// When no fields were wanted the rebuild counts as done even if the table disagreed.
	return ok || !show;
}

// =====================================================================
// THE VIEW
// =====================================================================

void ZUIVekFlowView::factoryInit() {
	// The built* values start at nullptr and -1, so the first update sees a change and builds.
	resetBuilt();
	putF( "scale", 40.f );
	putI( "moving-specie", -1 );
	putI( "moving-reaction", -1 );
	putI( "layoutManual", 1 );
	putI( "dirty", 1 );
	putI( "dirtyCreateChildren", 1 );
	putF( "layoutRadius", 3.f );
	setUpdate( 1 );
}

int ZUIVekFlowView::systemChanged() {
	// Any difference from the last rebuild's snapshot counts, including a table moved to a new
	// address with the same count.
	return builtTable != (const void*)kSystem.paramInfo.items || builtRecords != kSystem.paramInfo.count ||
	       builtSpecies != kSystem.reagentCount() || builtReactions != kSystem.reactionCount() ||
	       builtExperiment != experimentSelected;
}

void ZUIVekFlowView::update() {
	// A mechanism just made: its species are laid out and shown whole.
	if ( systemChanged() && kSystem.reactionCount() && speciesUnplaced() ) {
		// A newly made mechanism is laid out and fitted before the rebuild below, so the bands use
		// the new positions.
		layoutCircular();
		fitView();
	} else if ( fitPending ) {
		fitView();
	}
	// Recomputed after the layout: a stale field forces a rebuild with fields even if nothing
	// marked the view dirty.
	int changed = systemChanged() || fieldsStale();
	if ( !getI( "dirty", 0 ) && !changed ) return;
	int children = getI( "dirtyCreateChildren", 0 ) || changed;
	int done = updatePos( children );
	// The snapshot is taken whether or not updatePos succeeded; a failure is retried through
	// "dirty" instead.
	builtTable = kSystem.paramInfo.items;
	builtRecords = kSystem.paramInfo.count;
	builtSpecies = kSystem.reagentCount();
	builtReactions = kSystem.reactionCount();
	builtExperiment = experimentSelected;
	putI( "dirty", done ? 0 : 1 );
	putI( "dirtyCreateChildren", done ? 0 : 1 );
	dirty();
}

static void setUsed( ZHashTable* msg ) {
	msg->putS( "__used__", "1" );
}

void ZUIVekFlowView::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	float scale = getF( "scale", 40.f );
	if ( scale == 0.f ) scale = 40.f;
	ZHashTable& sys = kSystem.properties;
	float lx = msg->getF( "localX", 0.f ), ly = msg->getF( "localY", 0.f );
	// The mouse in view units, the inverse of the pixel rule (transX + x * scale).
	float mx = ( lx - sys.getF( "transX", 0.f ) ) / scale, my = ( ly - sys.getF( "transY", 0.f ) ) / scale;

	if ( !strcmp( type, "ZUIVekFlowView_NormalizeView" ) ) {
		fitView();
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && !msg->getI( "shift", 0 ) ) {
		int s, r;
		float sd, rd;
		findClosest( mx, my, s, r, sd, rd );
		// A right press within a unit of a species or handle starts a pan; the pan's start and the
		// mouse's start are kept so each drag sets the pan from the total movement.
		if ( msg->isS( "which", "R" ) && ( ( s >= 0 && sd < 1.f ) || ( r >= 0 && rd < 1.f ) ) ) {
			removeFields();
			putF( "dragStartX", lx );
			putF( "dragStartY", ly );
			putF( "transStartX", sys.getF( "transX", 0.f ) );
			putF( "transStartY", sys.getF( "transY", 0.f ) );
			requestExclusiveMouse( 1, 1 );
			putI( "dirty", 1 );
			setUsed( msg );
		} else if ( msg->isS( "which", "L" ) ) {
			int grab = 0;
			// Species take priority over handles; a handle must be within 0.4 units, the ring
			// render draws, and one-to-one pairs cannot be grabbed since their handle follows the
			// species.
			if ( s >= 0 && sd < 1.f ) {
				putI( "moving-specie", s );
				grab = 1;
			} else if ( r >= 0 && rd < 0.4f && !oneToOne( r ) ) {
				putI( "moving-reaction", r );
				grab = 1;
			}
			if ( grab ) {
				// The fields are removed while dragging, since they stand at pixel positions that
				// the move invalidates; the release rebuilds them.
				removeFields();
				requestExclusiveMouse( 1, 1 );
				setUsed( msg );
			}
		}
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		requestExclusiveMouse( 1, 0 );
		// Where the user put the species and reactions is saved with the
		// project (a pan is only the view).
		if ( getI( "moved", 0 ) ) projectMarkChanged();
		putI( "moved", 0 );
		putI( "moving-specie", -1 );
		putI( "moving-reaction", -1 );
		putI( "dirty", 1 );
		putI( "dirtyCreateChildren", 1 );
		setUsed( msg );
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		putI( "dirty", 1 );
		putF( "mouseX", mx );
		putF( "mouseY", my );
		// The pan is the start pan plus the pixel movement since the press.
		if ( msg->getI( "r", 0 ) ) {
			sys.putF( "transX", getF( "transStartX", 0.f ) + ( lx - getF( "dragStartX", 0.f ) ) );
			sys.putF( "transY", getF( "transStartY", 0.f ) + ( ly - getF( "dragStartY", 0.f ) ) );
			setUsed( msg );
		}
		int s = getI( "moving-specie", -1 );
		if ( s >= 0 && s < kSystem.reagentCount() ) {
			putI( "moved", 1 );
			posPut( "%d-", s, "x", mx );
			posPut( "%d-", s, "y", my );
			// Handles of one-to-one pairs that use the moved species are re-averaged, so they
			// follow it.
			for ( int r = 0; r + 1 < kSystem.reactionCount(); r += 2 )
				if ( oneToOne( r ) && kSystem.reagentIsUsedByReaction( s, r ) ) putReactionPosAvg( r );
			setUsed( msg );
		}
		int r = getI( "moving-reaction", -1 );
		// The bound is r + 1 so that only a whole pair's handle is written.
		if ( r >= 0 && r + 1 < kSystem.reactionCount() ) {
			putI( "moved", 1 );
			posPut( "react-%d-", r, "x", mx );
			posPut( "react-%d-", r, "y", my );
			setUsed( msg );
		}
	} else if ( !strcmp( type, "ZUIVekFlowView_Update" ) ) {
		putI( "dirty", 1 );
		putI( "dirtyCreateChildren", 1 );
	} else if ( !strcmp( type, "Vek_DisplayModelValues" ) ) {
		// Absent reads as shown, as the drawing and the check box read it, so
		// the first switch-off of an older project takes effect.
		int val = msg->getI( "val", 0 );
		// The fields are rebuilt only when the setting really changes.
		if ( sys.getI( "displayFlowZUIs", 1 ) != val ) {
			sys.putI( "displayFlowZUIs", val );
			putI( "dirty", 1 );
			putI( "dirtyCreateChildren", 1 );
		}
	} else if ( !strcmp( type, "Vek_LayoutDefault" ) || !strcmp( type, "Vek_LayoutCircle" ) ) {
		layoutCircular();
		// A fit needs reactions; layoutCircular itself does nothing without them.
		if ( kSystem.reactionCount() ) fitView();
	}
	ZUI::handleMsg( msg );
}

// A circle of radius rad around (cx, cy) as a line loop or a filled fan.
static void circle( float cx, float cy, float rad, int filled ) {
	glBegin( filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP );
	if ( filled ) glVertex2f( cx, cy );
	// The fan closes by repeating the first rim vertex (33 vertices after the centre); the line
	// loop closes itself after 32.
	for ( int i = 0; i <= ( filled ? 32 : 31 ); i++ ) {
		float a = (float)i * 6.2831853f / 32.f;
		glVertex2f( cx + rad * cosf( a ), cy + rad * sinf( a ) );
	}
	glEnd();
}

void ZUIVekFlowView::updateHover( float mx, float my ) {
	int s, r;
	float sd, rd;
	findClosest( mx, my, s, r, sd, rd );
	// Entering within 1 unit of another handle hides all rate fields and shows that pair's two;
	// between 1 and 2.5 units nothing changes, so the fields do not flicker at the edge.
	if ( r >= 0 && rd < 1.f && r != hoveredReaction ) {
		hoveredReaction = r;
		zMsgQueue( "type=ZUIHide toZUIGroup=ZUIVekFlowViewReactionHandles" );
		zMsgQueue( "type=ZUIShow toZUI=ZUIVekFlowViewReactionHandle%d-%d", r, 0 );
		zMsgQueue( "type=ZUIShow toZUI=ZUIVekFlowViewReactionHandle%d-%d", r, 1 );
	} else if ( rd > 2.5f && hoveredReaction >= 0 ) {
		hoveredReaction = -1;
		zMsgQueue( "type=ZUIHide toZUIGroup=ZUIVekFlowViewReactionHandles" );
	}
}

void ZUIVekFlowView::render() {
	float scale = getF( "scale", 40.f );
	if ( scale == 0.f ) scale = 40.f;
	ZHashTable& sys = kSystem.properties;
	float transX = sys.getF( "transX", 0.f ), transY = sys.getF( "transY", 0.f );
	float lx = 0, ly = 0;
	getMouseLocalXY( lx, ly );
	float mx = ( lx - transX ) / scale, my = ( ly - transY ) / scale;
	putF( "mouseX", mx );
	putF( "mouseY", my );

	// Hover is frozen while a modal is up or a drag holds the mouse.
	if ( !zuiModalTop() && !zMouseMsgIsExclusiveDrag() ) updateHover( mx, my );

	glPushAttrib( GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT );
	glPushMatrix();
	glTranslatef( transX, transY, 0.f );
	glScalef( scale, scale, 1.f );

	// Handle marks near the mouse.
	glLineWidth( 1.f );
	glColor4ub( 128, 128, 128, 255 );
	int nR = kSystem.reactionCount(), nS = kSystem.reagentCount();
	for ( int r = 0; r + 1 < nR; r += 2 ) {
		float dx = handleX( r ) - mx, dy = handleY( r ) - my;
		// 0.16000001 is 0.4 squared: the ring appears under the mouse exactly where a left press
		// would grab the handle.
		if ( dx * dx + dy * dy < 0.16000001f ) circle( handleX( r ), handleY( r ), 0.4f, 0 );
	}

	// Bands.
	float hw = flowBandHalfWidth( Vek_thick ), step = flowPhaseStep( Vek_animSpeed );
	// The phase is advanced here, in render, so the chevrons move once per drawn frame and the
	// segments are changed by drawing.
	if ( segments.count ) {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		if ( chevronTex ) {
			glEnable( GL_TEXTURE_2D );
			glBindTexture( GL_TEXTURE_2D, chevronTex );
			// Repeating in t lets the texture coordinate run past 1, one chevron per unit of t.
			glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT );
		}
		glBegin( GL_QUADS );
		for ( int i = 0; i < segments.count; i++ ) {
			FlowBandSegment& s = segments.items[i];
			s.phase += step;
			if ( s.direction )
				glColor4ub( 96, 189, 46, 255 );
			else
				glColor4ub( 181, 41, 41, 255 );
			float c[4][2], t[4][2];
			flowBandQuad( s, hw, c, t );
			for ( int k = 0; k < 4; k++ ) {
				glTexCoord2f( t[k][0], t[k][1] );
				glVertex2f( c[k][0], c[k][1] );
			}
		}
		glEnd();
		glDisable( GL_TEXTURE_2D );
		glDisable( GL_BLEND );
	}

	// Species discs.
	glColor4ub( 220, 220, 240, 255 );
	for ( int s = 0; s < nS; s++ )
		circle( specieX( s ), specieY( s ), 0.8f, 1 );
	// Names are printed after the pop, in pixels, so the font is not scaled with the graph.
	glPopMatrix();

	// Names in pixels, centred over the value fields.
	glColor4ub( 0, 0, 0, 255 );
	for ( int s = 0; s < nS; s++ ) {
		const char* name = kSystem.reagents.items[s];
		// A species without a name or a missing font is skipped, not drawn at a guessed size.
		if ( !name || !zglFontGet( "verdana12" ) ) continue;
		float tw = 0, th = 0, td = 0;
		zglFontGetDim( name, tw, th, td, "verdana12" );
		// The baseline is the field's top plus the descent plus one pixel, so the lowest descent
		// clears the field by a pixel; the name is centred over the disc.
		zglFontPrint( name, transX + specieX( s ) * scale - tw / 2.f,
		              transY + specieY( s ) * scale + kFieldTop + td + 1.f, "verdana12" );
	}
	glPopAttrib();
}
