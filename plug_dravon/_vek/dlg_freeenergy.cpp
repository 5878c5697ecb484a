// dlg_freeenergy: the free-energy profile dialog (see dlg_freeenergy.h).
//
//   ENERGIES   the Eyring relation, ligands, computeFreeEnergies
//   GRAPHS     the state graph, path texts, the paths
//   PROFILE    the depth-first profile, tails, labels (no drawing)
//   DRAWING    the plot callback
//   DIALOG     opening, ligand fields, the handlers
//   EXPORT     the text file and the figure
#include "dlg_freeenergy.h"

#include "_vek.h"
#include "_vek_project.h"
#include "dlg_reactions.h"
#include "hermite_cubic.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_exportname.h"
#include "vek_mechgraph.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_plotbridge.h"
#include "wexutil.h"
#include "zfiles.h"
#include "zglfont.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <utility>

// There is one free energy per reaction, indexed like kSystem's reactions, with values in kcal/mol
// or kJ/mol.
ZTLVec<double> freeEnergies;
std::vector<std::string> ligandNames;
// Maps a ligand name to its index in ligandConcStore.
ZHashTable ligandConcentrations( 64 );
// A deque, because push_back leaves existing elements where they are, so the fields' valPtr
// pointers survive new ligands being added.
std::deque<double> ligandConcStore;
ZTLVec<VekPropertyGraph*> freeEnergyGraphs;
// The profile of the latest plot draw, recomputed on every callback.
FreeEnergyProfile freeEnergyLastDraw;

// =====================================================================
// ENERGIES
// =====================================================================

static const double kBoltzmann = 1.3807e-23;  // J/K
static const double kPlanck = 6.62607015e-34; // J s

double freeEnergyKelvin( double typed ) {
	// Only exactly 37 is converted, to 37 + 273.15. Any other typed value is already taken as
	// kelvin.
	return typed == 37.0 ? 310.15 : typed;
}

// R is negative, so the result is -R·T·ln(k·c/(kB·T/h))/1000. For k = c = 1, T = 300 and joules,
// kB·T/h is about 6.25e12, ln gives about -29.5, and the result is about 73.4 kJ/mol. A zero k or
// c becomes 1e-4 so the logarithm stays finite.
double eyringFreeEnergy( double k, double c, double T, int joules ) {
	double R = joules ? -8.309424 : -1.986;
	double f = kBoltzmann * T / kPlanck;
	if ( k == 0.0 ) k = 1e-4;
	if ( c == 0.0 ) c = 1e-4;
	return R * T * log( k * c / f ) / 1000.0;
}

// The stored concentration of a ligand, or -1 when it has none.
static double storedLigandConc( const char* name ) {
	// Null-safe in practice: an unknown name reads as index -1 and yields -1.
	int i = ligandConcentrations.getI( name, -1 );
	if ( i < 0 || i >= (int)ligandConcStore.size() ) return -1.0;
	return ligandConcStore[(size_t)i];
}

static void storeLigand( const char* name, double c ) {
	// The index is the store size before the push, so the name maps to the element just added.
	ligandConcentrations.putI( name, (int)ligandConcStore.size() );
	ligandConcStore.push_back( c );
	ligandNames.push_back( name );
}

// The ligand fields point into the store: they go before the store is emptied.
static void killLigandFields() {
	if ( ZUI* z = ZUI::zuiFindByName( "vekFreeEnergyDialog/ligandConcentrations" ) ) z->killChildren();
}

static void clearLigands() {
	// The fields go first, while the values they point at still exist.
	killLigandFields();
	ligandNames.clear();
	ligandConcentrations.clear();
	ligandConcStore.clear();
}

// The rate constant of reaction i, 0 when the parameter table has none.
static double rateOf( int i ) {
	// The parameter at index i counts only when it is reaction i's rate. Any other entry, or an
	// index out of range, gives 0, which eyringFreeEnergy turns into 1e-4.
	if ( i < 0 || i >= kSystem.paramInfo.count ) return 0.0;
	KineticParameterInfo& p = kSystem.paramInfo.items[i];
	return p.type == PI_REACTION_RATE && p.reaction == i ? p.value : 0.0;
}

void computeFreeEnergies( int initLigands ) {
	double typed = kSystem.properties.getD( "feTemp", 300.0 );
	if ( typed == 37.0 ) printf( "bumping temp by 273 to convert to Kelvin...\n" );
	double T = freeEnergyKelvin( typed );
	int joules = kSystem.properties.getI( "feJoules", 0 );
	int nR = kSystem.reactionCount(), nS = kSystem.reagentCount();
	freeEnergies.setCount( nR );
	for ( int i = 0; i < nR; i++ ) {
		double k = rateOf( i ), c = 1.0;
		// The ligand is the reaction's second reactant. Reactions without one keep c = 1, so only
		// k enters the logarithm.
		int L = kSystem.reactions.items[i].in1;
		if ( L >= 0 && L < nS ) {
			const char* name = kSystem.reagents.items[L];
			double stored = storedLigandConc( name );
			// On init the concentration comes from the saved "feLigand-<name>", else from the
			// selected experiment's initial condition, else 0, which then becomes 1e-4. It is
			// stored only for a ligand not yet met, so the first reaction that names a ligand
			// decides its value.
			if ( initLigands ) {
				std::string key = std::string( "feLigand-" ) + name;
				if ( kSystem.properties.has( key.c_str() ) )
					c = kSystem.properties.getD( key.c_str(), 0.0 );
				else if ( experimentSelected >= 0 && experimentSelected < kSystem.experiments.count &&
				          kSystem.paramGet( PI_INIT_COND, nullptr, experimentSelected, 0 ) )
					c = kSystem.paramGetIC( experimentSelected, L );
				else
					c = 0.0;
				// A concentration that is not positive has no logarithm.
				if ( !( c > 0.0 ) || !std::isfinite( c ) ) c = 1e-4;
				if ( stored < 0 ) storeLigand( name, c );
			} else {
				// A ligand the dialog has not met yet counts as a zero one.
				c = stored > 0 ? stored : 1e-4;
			}
		}
		freeEnergies.items[i] = eyringFreeEnergy( k, c, T, joules );
	}
}

// =====================================================================
// GRAPHS
// =====================================================================

static VekPropertyGraph* modelGraph = nullptr;
static std::string modelGraphKey;
// reaction index -> the ordered pair of states of its model edge
static std::map<int, std::pair<ZHashTable*, ZHashTable*>> edgeOfReaction;

// What the model graph depends on: the species and the reaction table.
static std::string mechanismKey() {
	// Any renamed species or changed reactant or product index changes the key and forces a new
	// model graph. Rate changes alone do not.
	std::string key;
	for ( int i = 0; i < kSystem.reagents.count; i++ )
		key += std::string( kSystem.reagents.items[i] ) + '\n';
	char buf[64];
	for ( int i = 0; i < kSystem.reactions.count; i++ ) {
		Reaction& r = kSystem.reactions.items[i];
		snprintf( buf, sizeof( buf ), "%d %d %d %d;", r.in0, r.in1, r.out0, r.out1 );
		key += buf;
	}
	return key;
}

static void deleteModelGraph() {
	// The path graphs hold the model's state tables, so they are dropped before the model graph is
	// deleted.
	resetFreeEnergyGraphs();
	delete modelGraph;
	modelGraph = nullptr;
	edgeOfReaction.clear();
	modelGraphKey.clear();
}

VekPropertyGraph* freeEnergyModelGraph() {
	std::string key = mechanismKey();
	// Rebuilt only when the mechanism changed since the last build. Otherwise the same graph, with
	// its marks, is reused.
	if ( modelGraph && key == modelGraphKey ) return modelGraph;
	int hadPaths = freeEnergyGraphs.count > 0;
	deleteModelGraph();
	modelGraph = parseKineticSystemToModelViewGraph( kSystem );
	modelGraphKey = key;
	for ( int n = 0; n < modelGraph->nodes.count; n++ ) {
		ZHashTable* a = modelGraph->nodes.items[n];
		VekNodeList* adj = modelGraph->getAdjacency( a );
		for ( int j = 0; adj && j < adj->count; j++ ) {
			ZHashTable* e = modelGraph->getEdge( a, adj->items[j] );
			// Only the first edge found for each reaction index is kept, so each reaction maps to
			// one ordered pair of states.
			if ( e && e->has( "reactionIndex" ) && !edgeOfReaction.count( e->getI( "reactionIndex" ) ) )
				edgeOfReaction[e->getI( "reactionIndex" )] = { a, adj->items[j] };
		}
	}
	// The paths borrowed the old graph's states: they follow the new one.
	if ( hadPaths ) {
		std::string text = kineticTableText( kSystem.properties, "freeEnergyReactionText", "" );
		if ( !text.empty() ) updateFreeEnergyGraphFromText( text.c_str() );
	}
	return modelGraph;
}

void resetFreeEnergyGraphs() {
	for ( int i = 0; i < freeEnergyGraphs.count; i++ )
		delete freeEnergyGraphs.items[i];
	freeEnergyGraphs.clear();
}

void dfsClear( VekPropertyGraph* graph ) {
	if ( !graph ) return;
	for ( int n = 0; n < graph->nodes.count; n++ )
		graph->nodes.items[n]->putS( "dfsVisit", nullptr );
	for ( int i = 0; i < graph->edges.size; i++ ) {
		if ( !graph->edges.getKey( i ) ) continue;
		ZHashTable* e = (ZHashTable*)graph->edges.getValp( i );
		if ( !e ) continue;
		// The keys are gathered first, so the table is not changed while its slots are being
		// walked.
		std::vector<std::string> drop;
		for ( int k = 0; k < e->size; k++ ) {
			const char* key = e->getKey( k );
			if ( key && !strncmp( key, "dG", 2 ) ) drop.push_back( key );
		}
		for ( const std::string& k : drop )
			e->putS( k.c_str(), nullptr );
	}
}

// The text's parts after each "PATH:" (text before the first one counts
// as a part of its own), blank ones left out.
static std::vector<std::string> pathParts( const std::string& text ) {
	// For "A+B=C PATH: C=D" the parts are "A+B=C " and " C=D". The step of 5 skips the "PATH:"
	// marker itself.
	std::vector<std::string> parts;
	size_t at = 0;
	for ( ;; ) {
		size_t next = text.find( "PATH:", at );
		std::string part = text.substr( at, next == std::string::npos ? std::string::npos : next - at );
		if ( part.find_first_not_of( " \t\r\n" ) != std::string::npos ) parts.push_back( part );
		if ( next == std::string::npos ) break;
		at = next + 5;
	}
	return parts;
}

// The mechanism's reaction of every typed step of each part, or the reason
// the text cannot be taken.
static std::string mapPaths( const char* text, std::vector<std::vector<int>>& paths ) {
	// Built, or rebuilt, first, so edgeOfReaction matches the current mechanism before any step is
	// looked up.
	freeEnergyModelGraph();
	std::vector<std::string> parts = pathParts( text ? text : "" );
	for ( const std::string& part : parts ) {
		KineticSystem scratch;
		int result = scratch.reactionsAddByFullText( part.c_str() );
		// 1 is a parsed part, 0 an incomplete one, and anything else a syntax error, with the
		// parser's message when it has one.
		if ( result != 1 ) {
			std::string why = result == 0 ? "" : KineticSystem::reactionsParseError();
			return result == 0   ? "Mechanism Incomplete"
			       : why.empty() ? "Syntax Error"
			                     : "Syntax Error: " + why;
		}
		ZTLVec<int> map;
		int unmatched = findUnmatchedReactions( scratch, map );
		if ( unmatched >= 0 )
			return std::string( "Error: " ) + scratch.reactionGetString( unmatched ) +
			       " is not a reaction of the mechanism";
		std::vector<int> path;
		// The map holds two entries per typed step, and the first of each pair is taken as the
		// mechanism's reaction index. A step the graph has no edge for rejects the whole text.
		for ( int j = 0; j < map.count; j += 2 ) {
			if ( !edgeOfReaction.count( map.items[j] ) )
				return std::string( "Error: " ) + scratch.reactionGetString( j ) +
				       " has no step between two states of the mechanism's graph";
			path.push_back( map.items[j] );
		}
		paths.push_back( path );
	}
	return "";
}

std::string freeEnergyPathTextError( const char* text ) {
	std::vector<std::vector<int>> paths;
	return mapPaths( text, paths );
}

int updateFreeEnergyGraphFromText( const char* text ) {
	// The old paths are dropped before the text is checked, so a rejected text leaves no paths and
	// is not stored.
	resetFreeEnergyGraphs();
	std::vector<std::vector<int>> paths;
	std::string error = mapPaths( text, paths );
	if ( !error.empty() ) {
		trace( "free energy: the path text is not taken: %s\n", error.c_str() );
		return 0;
	}
	for ( const std::vector<int>& p : paths ) {
		VekPropertyGraph* g = new VekPropertyGraph();
		for ( int r : p ) {
			// Every state is the model graph's own table, shared rather than copied, and each step
			// adds one directed edge from the first state to the second.
			std::pair<ZHashTable*, ZHashTable*> ab = edgeOfReaction[r];
			g->nodes.addUniq( ab.first );
			g->nodes.addUniq( ab.second );
			g->addAdjacency( ab.first, ab.second, 1 );
		}
		freeEnergyGraphs.add( g );
	}
	kSystem.properties.putS( "freeEnergyReactionText", text ? text : "" );
	zMsgQueue( "type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
	           kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) );
	// The overlap switch matters only for two paths or more, so it is hidden otherwise.
	zMsgQueue( "type=%s toZUI=freeEnergyPathOverlap", paths.size() < 2 ? "ZUIHide" : "ZUIShow" );
	return 1;
}

// =====================================================================
// PROFILE
// =====================================================================

static const double kDeltaFractions[11] = { 0, 0.05, 0.1, 0.15, 0.25, 0.5, 0.75, 0.85, 0.9, 0.95, 1 };

// One curve piece from (x0, y0) with slope s0 to (x1, y1) with slope s1.
static void renderFreeEnergyDelta( double x0, double y0, double s0, double x1, double y1, double s1,
                                   FreeEnergyPath& path ) {
	// Nine interior samples at kDeltaFractions[1..9] plus the two ends give 11 points per piece.
	double xs[9], f[9], d[9], s[9], t[9];
	for ( int i = 0; i < 9; i++ )
		xs[i] = x0 + kDeltaFractions[i + 1] * ( x1 - x0 );
	hermite_cubic_value( x0, y0, s0, x1, y1, s1, 9, xs, f, d, s, t );
	std::vector<FEPoint> piece;
	piece.push_back( { (float)x0, (float)y0 } );
	for ( int i = 0; i < 9; i++ )
		piece.push_back( { (float)xs[i], (float)f[i] } );
	piece.push_back( { (float)x1, (float)y1 } );
	// The flat vertex list feeds the text export; the pieces are drawn as separate line strips so
	// that pieces do not join across gaps.
	path.vertices.insert( path.vertices.end(), piece.begin(), piece.end() );
	path.pieces.push_back( piece );
}

static feName label( int reaction, int isStart, int isBarrier, double x, double y ) {
	feName n;
	memset( &n, 0, sizeof( n ) );
	n.reaction = reaction;
	n.isStart = isStart;
	n.isBarrier = isBarrier;
	n.x = (float)x;
	n.y = (float)y;
	// Barrier labels have no name. A start label names the reaction's first reactant and any other
	// label its first product.
	if ( !isBarrier && reaction >= 0 && reaction < kSystem.reactionCount() ) {
		char *in0 = nullptr, *in1 = nullptr, *out0 = nullptr, *out1 = nullptr;
		kSystem.reactionGetReagents( reaction, &in0, &in1, &out0, &out1 );
		const char* name = isStart ? in0 : out0;
		snprintf( n.name, sizeof( n.name ), "%s", name ? name : "" );
	}
	return n;
}

struct ProfileWalk {
	// The path being walked. Its adjacency decides which steps are taken.
	VekPropertyGraph* path;
	// The model graph whose edges carry the reaction indices and the marks.
	VekPropertyGraph* model;
	FreeEnergyProfile* out;
	// The path entry of out that the curves and labels of this walk go into.
	FreeEnergyPath* drawn;
	int index;         // the path's number
	int firstReaction; // 1 until the path's first step is drawn
};

static void dfsRecurseRender( ProfileWalk& w, ZHashTable* state, double G, double x ) {
	// Each state is entered once per walk, so a cycle in the path is drawn only up to where it
	// closes.
	if ( state->has( "dfsVisit" ) ) return;
	state->putI( "dfsVisit", 1 );
	VekNodeList* adj = w.path->getAdjacency( state );
	std::string mark = kineticFormat( "dG0-%d", w.index );
	for ( int j = 0; adj && j < adj->count; j++ ) {
		ZHashTable* e = adj->items[j];
		ZHashTable* back = w.model->getEdge( e, state );
		ZHashTable* fwd = w.model->getEdge( state, e );
		// A step needs both directions in the model, since the forward and reverse rates set the
		// barrier and the product level. A step whose reverse edge already carries this path's
		// mark was walked the other way and is skipped.
		if ( !back || !fwd || back->has( mark.c_str() ) ) continue;
		if ( !fwd->has( "reactionIndex" ) || !back->has( "reactionIndex" ) ) continue;
		int rf = fwd->getI( "reactionIndex" ), rr = back->getI( "reactionIndex" );
		if ( rf < 0 || rr < 0 || rf >= freeEnergies.count || rr >= freeEnergies.count ) continue;
		// From level G, the barrier top is G plus the forward free energy and the product is the
		// top minus the reverse one. G = 0 with forward 20 and reverse 15 gives a top of 20 and a
		// product of 5, drawn rising over half a unit and falling over the next.
		double top = G + freeEnergies.items[rf];
		double G1 = top - freeEnergies.items[rr];
		fwd->putI( "dGcount", fwd->getI( "dGcount", 0 ) + 1 );
		fwd->putD( mark.c_str(), G );
		renderFreeEnergyDelta( x, G, 0, x + 0.5, top, 0, *w.drawn );
		if ( w.firstReaction ) w.drawn->labels.push_back( label( rf, 1, 0, x, G ) );
		w.firstReaction = 0;
		renderFreeEnergyDelta( x + 0.5, top, 0, x + 1, G1, 0, *w.drawn );
		w.drawn->labels.push_back( label( rf, 0, 1, x + 0.5, top ) );
		w.drawn->labels.push_back( label( rf, 0, 0, x + 1, G1 ) );
		// xmax sits one unit past the step's end, which leaves room for the tail and sets the next
		// non-overlapping path's start.
		w.out->xmax = std::max( w.out->xmax, x + 2 );
		w.out->ymin = std::min( w.out->ymin, std::min( G, G1 ) );
		w.out->ymax = std::max( w.out->ymax, top );
		// Every branch from a state restarts at the same x, so sibling branches are drawn over
		// each other.
		dfsRecurseRender( w, e, G1, x + 1 );
	}
}

static void profileTails( FreeEnergyPath& p ) {
	// Fewer than two labels means no step was drawn, so no tails are added.
	if ( p.labels.size() < 2 ) return;
	const feName& a = p.labels[0];
	double m = ( a.y + p.labels[1].y ) / 2;
	// Each tail spans a quarter unit from the mean of the two end labels' levels. Its end slope of
	// 4·(difference) is the straight-line slope across that quarter unit, and its slope at the
	// label is flat.
	renderFreeEnergyDelta( a.x - 0.25, m, 4 * ( a.y - m ), a.x, a.y, 0, p );
	const feName& z = p.labels.back();
	m = ( z.y + p.labels[p.labels.size() - 2].y ) / 2;
	renderFreeEnergyDelta( z.x, z.y, 0, z.x + 0.25, m, 4 * ( m - z.y ), p );
}

void computeFreeEnergyProfile( FreeEnergyProfile& out ) {
	out = FreeEnergyProfile();
	VekPropertyGraph* model = freeEnergyModelGraph();
	// Energies are recomputed only when their count no longer matches the reactions. Ligands are
	// initialised only when none are stored yet.
	if ( freeEnergies.count != kSystem.reactionCount() ) computeFreeEnergies( ligandNames.empty() );
	std::vector<VekPropertyGraph*> paths;
	for ( int i = 0; i < freeEnergyGraphs.count; i++ )
		paths.push_back( freeEnergyGraphs.items[i] );
	// With no path text, the whole model graph is walked as one path from its first state.
	if ( paths.empty() ) paths.push_back( model );
	int overlap = kSystem.properties.getI( "freeEnergyPathOverlap", 1 );
	for ( size_t i = 0; i < paths.size(); i++ ) {
		// With overlap every path starts at x = 1. Otherwise a path starts at the whole part of
		// the current xmax, at least 1; a first path with xmax 4 puts the second at x = 4.
		double s = overlap ? 1.0 : (double)(int)std::max( 1.0, out.xmax );
		out.paths.push_back( FreeEnergyPath() );
		// The paths share the model's states, so their visit marks are cleared before each walk.
		dfsClear( model );
		ProfileWalk w = { paths[i], model, &out, &out.paths.back(), (int)i, 1 };
		if ( paths[i]->nodes.count ) dfsRecurseRender( w, paths[i]->nodes.items[0], 0.0, s );
	}
	for ( FreeEnergyPath& p : out.paths )
		profileTails( p );
}

// =====================================================================
// DRAWING
// =====================================================================

// The window position of the data point (x, y) under the current matrices.
static int project( double x, double y, double& wx, double& wy ) {
	// OpenGL's matrices are column-major, so element 4·c + r is row r, column c. This reproduces
	// the usual object-to-window projection for z = 0.
	GLdouble mv[16], pr[16];
	GLint vp[4];
	glGetDoublev( GL_MODELVIEW_MATRIX, mv );
	glGetDoublev( GL_PROJECTION_MATRIX, pr );
	glGetIntegerv( GL_VIEWPORT, vp );
	double e[4], c[4];
	for ( int r = 0; r < 4; r++ )
		e[r] = mv[r] * x + mv[4 + r] * y + mv[12 + r];
	for ( int r = 0; r < 4; r++ )
		c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
	// A zero w has no window position, and the label is skipped.
	if ( c[3] == 0.0 ) return 0;
	wx = vp[0] + vp[2] * ( c[0] / c[3] + 1 ) / 2;
	wy = vp[1] + vp[3] * ( c[1] / c[3] + 1 ) / 2;
	return 1;
}

static void printFreeEnergyLabels( const FreeEnergyProfile& p ) {
	// Without the font no labels are drawn at all.
	if ( !zglFontGet( "verdana14" ) ) return;
	std::vector<std::pair<FEPoint, const char*>> at;
	for ( const FreeEnergyPath& path : p.paths )
		for ( const feName& n : path.labels ) {
			double wx, wy;
			// Positions are projected under the plot's matrices before those matrices are replaced
			// for pixel-space text.
			if ( n.isBarrier || !project( n.x, n.y, wx, wy ) ) continue;
			at.push_back( { { (float)wx, (float)wy }, n.name } );
		}
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	glMatrixMode( GL_PROJECTION );
	glPushMatrix();
	glLoadIdentity();
	// Window coordinates map one-to-one to pixels from here until both matrices are popped.
	glOrtho( vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glPushMatrix();
	glLoadIdentity();
	glColor4ub( 0, 0, 0, 255 );
	for ( const auto& a : at ) {
		float tw = 0, th = 0, td = 0;
		zglFontGetDim( a.second, tw, th, td, "verdana14" );
		// Centred on the point, then shifted 10 px right and placed one text height plus 5 px
		// below it.
		zglFontPrint( a.second, a.first.x - tw / 2 + 10, a.first.y - th - 5, "verdana14" );
	}
	glPopMatrix();
	glMatrixMode( GL_PROJECTION );
	glPopMatrix();
	glMatrixMode( GL_MODELVIEW );
}

void freeEnergyPlotCallback( int ) {
	// The profile is recomputed on every draw, so the curves follow changed energies or paths
	// without a separate update.
	computeFreeEnergyProfile( freeEnergyLastDraw );
	const FreeEnergyProfile& p = freeEnergyLastDraw;
	glPushAttrib( GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_HINT_BIT );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_LINE_SMOOTH );
	glEnable( GL_POINT_SMOOTH );
	glHint( GL_LINE_SMOOTH_HINT, GL_NICEST );
	glHint( GL_POINT_SMOOTH_HINT, GL_NICEST );
	glLineWidth( 2.f );
	for ( size_t i = 0; i < p.paths.size(); i++ ) {
		// Colours repeat every 12 paths and are drawn at alpha 180, so overlapping curves remain
		// visible.
		const unsigned char* c = plotColors[i % 12];
		glColor4ub( c[0], c[1], c[2], 180 );
		for ( const std::vector<FEPoint>& piece : p.paths[i].pieces ) {
			glBegin( GL_LINE_STRIP );
			for ( const FEPoint& v : piece )
				glVertex2f( v.x, v.y );
			glEnd();
		}
	}
	printFreeEnergyLabels( p );
	glPopAttrib();
	if ( ZUI* plot = ZUI::zuiFindByName( "vekFreeEnergyDialog/dialogPlot" ) ) {
		// The range is set only after at least one step was drawn. For ymin -5 and ymax 20 the
		// vertical range becomes -9 to 24.
		if ( p.xmax > -1e10 ) {
			plot->putF( "x1", (float)p.xmax );
			plot->putF( "y0", (float)( p.ymin - 0.2 * p.ymax ) );
			plot->putF( "y1", (float)( 1.2 * p.ymax ) );
		}
	}
}

// =====================================================================
// DIALOG
// =====================================================================

static void setText( const char* widget, const char* text ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putS( "text", text );
		z->dirty();
	}
}

static ZUI* addChild( ZUI* parent, const char* cls ) {
	ZUI* z = ZUI::factory( nullptr, cls );
	z->attachTo( parent );
	return z;
}

void rebuildLigandConcUI() {
	ZUI* table = ZUI::zuiFindByName( "vekFreeEnergyDialog/ligandConcentrations" );
	if ( !table ) return;
	table->killChildren();
	// With no ligands the table stays empty, with no header row either.
	if ( ligandNames.empty() ) return;
	for ( const char* h : { "Ligand", "Concentration" } ) {
		ZUI* t = addChild( table, "ZUIText" );
		t->putS( "text", h );
		t->putS( "style", "styleSubheader" );
	}
	for ( size_t i = 0; i < ligandNames.size(); i++ ) {
		ZUI* t = addChild( table, "ZUIText" );
		t->putS( "text", ligandNames[i].c_str() );
		int at = ligandConcentrations.getI( ligandNames[i].c_str(), -1 );
		// A name with no stored value gets a label but no field.
		if ( at < 0 || at >= (int)ligandConcStore.size() ) continue;
		ZUI* v = addChild( table, "ZUIVar" );
		v->putS( "style", "styleVekTwiddler" );
		// The field edits the stored value in place. Its edits send Vek_freeEnergy, which
		// recomputes from the store without re-reading the project.
		v->putP( "valPtr", &ligandConcStore[(size_t)at] );
		v->putS( "type", "double" );
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 4 );
		v->putI( "formatShortest", 1 );
		// Any concentration of 0 or more, in whatever unit the project uses
		// (1e-6 is a micromolar ligand written in molar); 0 counts as 1e-4.
		v->putD( "rangeLow", 0.0 );
		v->putD( "rangeHigh", 1e15 );
		v->putS( "layout_forceW", "100" );
		v->putS( "sendMsgOnVarChanging", "type=Vek_freeEnergy" );
		v->putS( "sendMsgOnEditComplete", "type=Vek_freeEnergy" );
	}
	ZUI::layoutRequest();
}

void displayFreeEnergyDialog( const char* title, const char* xLabel, int userid, int rebuildLigands ) {
	ZUI* dialog = ZUI::zuiFindByName( "vekFreeEnergyDialog" );
	if ( !dialog ) {
		trace( "free energy: the dialog vekFreeEnergyDialog does not exist\n" );
		return;
	}
	setText( "vekFreeEnergyDialog/dialogTitle", title );
	if ( ZUI* plot = ZUI::zuiFindByName( "vekFreeEnergyDialog/dialogPlot" ) ) {
		plot->putF( "x0", 0 );
		plot->putF( "scaleX", 1 );
		plot->putF( "scaleY", 1 );
		plot->putI( "userid", userid );
		// The plot calls freeEnergyPlotCallback while drawing, so the dialog draws through that
		// callback alone.
		plot->putP( "unrangedCallback", (void*)freeEnergyPlotCallback );
		plot->dirty();
	}
	setText( "vekFreeEnergyDialog/plotXLabel", xLabel );
	// A setting the project does not hold shows as the profile draws it.
	zMsgQueue( "type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
	           kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) );
	for ( int i = 1; i <= 3; i++ )
		if ( ZUI* t = ZUI::zuiFindByName( kineticFormat( "vekFreeEnergyDialog/rvc%d", i ).c_str() ) )
			t->putI( "hidden", 1 );
	dialog->putS(
	    "layoutManual_h",
	    kineticFormat( "%d", ligandNames.empty() ? 495 : 485 + 17 * (int)ligandNames.size() ).c_str() );
	if ( rebuildLigands ) rebuildLigandConcUI();
	if ( ZUI* t = ZUI::zuiFindByName( "freeEnergyTemperature" ) ) {
		t->putD( "val", kSystem.properties.getD( "feTemp", 300.0 ) );
		t->dirty();
	}
	if ( ZUI* j = ZUI::zuiFindByName( "freeEnergyJoules" ) ) {
		j->putI( "selected", kSystem.properties.getI( "feJoules", 0 ) );
		j->dirty();
	}
	dialog->hidden = 0;
	ZUI::layoutRequest();
	dialog->dirty();
}

static const char* unitText() {
	return kSystem.properties.getI( "feJoules", 0 ) ? "kJoules/mol" : "kcal/mol";
}

static void handleVek_freeEnergy( ZHashTable* msg ) {
	int init = msg->getI( "initLigands", 0 );
	// The ligands are cleared first, so computeFreeEnergies stores them again in reaction order
	// from the project or the experiment.
	if ( init ) clearLigands();
	computeFreeEnergies( init );
	std::string text = kineticTableText( kSystem.properties, "freeEnergyReactionText", "" );
	if ( !text.empty() ) {
		// A stored text that no longer fits the mechanism is left stored, but does not replace the
		// current paths.
		if ( freeEnergyPathTextError( text.c_str() ).empty() ) updateFreeEnergyGraphFromText( text.c_str() );
	} else {
		zMsgQueue( "type=ZUIHide toZUI=freeEnergyPathOverlap" );
		zMsgQueue( "type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
		           kSystem.properties.getI( "freeEnergyPathOverlap", 1 ) );
	}
	// A concentration typed into the dialog is a change of the project; the
	// first ones the dialog takes (from an experiment) are not.
	for ( const std::string& name : ligandNames ) {
		double c = storedLigandConc( name.c_str() );
		projectStoreD( kSystem.properties, ( "feLigand-" + name ).c_str(), c, c );
	}
	std::string title = kineticFormat( "Free Energy Profile  (%s)", unitText() );
	displayFreeEnergyDialog( title.c_str(), "                                     Reaction Coordinate", 0,
	                         init );
}

static void handleVek_freeEnergyPathOverlap( ZHashTable* msg ) {
	// Only stored: the next draw reads the setting from the properties.
	projectStoreI( kSystem.properties, "freeEnergyPathOverlap", msg->getI( "val", 0 ) ? 1 : 0, 1 );
}

static void handleVek_freeEnergyUnitsJoules( ZHashTable* msg ) {
	projectStoreI( kSystem.properties, "feJoules", msg->getI( "val", 0 ) ? 1 : 0, 0 );
	zMsgQueue( "type=Vek_freeEnergy" );
}

static void handleVek_freeEnergyTemp( ZHashTable* msg ) {
	double val = msg->getD( "val", 0.0 );
	// Zero, negative, NaN and infinite temperatures are refused. The field returns to the stored
	// value and a box explains why.
	if ( !( val > 0.0 ) || !std::isfinite( val ) ) {
		double kept = kSystem.properties.getD( "feTemp", 300.0 );
		if ( ZUI* t = ZUI::zuiFindByName( "freeEnergyTemperature" ) ) {
			t->putD( "val", kept );
			t->dirty();
		}
		std::string why = kineticFormat( "The temperature must be above 0 K; it stays %g.", kept );
		vekQueueMessageBox( "Temperature", why.c_str(), 1 );
		return;
	}
	projectStoreD( kSystem.properties, "feTemp", val, 300.0 );
	zMsgQueue( "type=Vek_freeEnergy" );
}

static void handleVek_FreeEnergyReactionsUpdate( ZHashTable* ) {
	ZUI* editor = ZUI::zuiFindByName( "reactionText" );
	std::string text = editor ? editor->getS( "text", "" ) : "";
	// The text is checked before anything is changed. A rejected text disables the update button
	// and keeps the editor open.
	std::string error = freeEnergyPathTextError( text.c_str() );
	if ( !error.empty() ) {
		if ( ZUI* z = ZUI::zuiFindByName( "reactionParseErrorText" ) ) {
			z->putS( "text", error.c_str() );
			z->putS( "textColor", "yellow" );
			z->dirty();
		}
		zMsgQueue( "type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton" );
		return;
	}
	// The project is marked changed only when the accepted text differs from the stored one.
	if ( text != kineticTableText( kSystem.properties, "freeEnergyReactionText", "" ) ) projectMarkChanged();
	updateFreeEnergyGraphFromText( text.c_str() );
	reactionEditorClose();
}

static void handleVek_FreeEnergyClose( ZHashTable* ) {
	// The path graphs go, but the model graph is kept for the next opening. Its marks are cleared
	// so that the next walk starts unmarked.
	resetFreeEnergyGraphs();
	dfsClear( modelGraph );
}

static ZMsgRegister registerFreeEnergy( "Vek_freeEnergy", handleVek_freeEnergy );
static ZMsgRegister registerPathOverlap( "Vek_freeEnergyPathOverlap", handleVek_freeEnergyPathOverlap );
static ZMsgRegister registerUnitsJoules( "Vek_freeEnergyUnitsJoules", handleVek_freeEnergyUnitsJoules );
static ZMsgRegister registerTemp( "Vek_freeEnergyTemp", handleVek_freeEnergyTemp );
static ZMsgRegister registerReactionsUpdate( "Vek_FreeEnergyReactionsUpdate",
                                             handleVek_FreeEnergyReactionsUpdate );
static ZMsgRegister registerClose( "Vek_FreeEnergyClose", handleVek_FreeEnergyClose );

// =====================================================================
// EXPORT
// =====================================================================

int writeFreeEnergyProfile( const FreeEnergyProfile& p, const char* path, int joules, std::string& reason ) {
	const char* unit = joules ? "kJoules/mol" : "kcal/mol";
	// Each path becomes a block: a header line, its points, a blank line, a table of its named
	// labels, and a blank line. ok stays 1 only while every fprintf succeeds.
	auto write = [&]( FILE* f ) {
		int ok = 1;
		for ( const FreeEnergyPath& path : p.paths ) {
			std::vector<FEPoint> v = path.vertices;
			// The sort is stable, so points with equal x (the shared ends of adjacent pieces) keep
			// their drawing order.
			std::stable_sort( v.begin(), v.end(),
			                  []( const FEPoint& a, const FEPoint& b ) { return a.x < b.x; } );
			ok &= fprintf( f, "ReactionCoordinate\t%s\n", unit ) > 0;
			for ( const FEPoint& q : v )
				ok &= fprintf( f, "%s\t%s\n", exportFloatText( q.x ).c_str(),
				               exportFloatText( q.y ).c_str() ) > 0;
			ok &= fprintf( f, "\nLabel\tx\ty\n" ) > 0;
			for ( const feName& n : path.labels )
				if ( !n.isBarrier )
					ok &= fprintf( f, "%s\t%s\t%s\n", n.name, exportFloatText( n.x ).c_str(),
					               exportFloatText( n.y ).c_str() ) > 0;
			ok &= fprintf( f, "\n" ) > 0;
		}
		return ok && !ferror( f );
	};
	// A null path becomes "", which the writer fails with its reason.
	return writeFileWhole( path ? path : "", write, reason );
}

int writeFreeEnergyProfile( const FreeEnergyProfile& p, const char* path, int joules ) {
	std::string reason;
	return writeFreeEnergyProfile( p, path, joules, reason );
}

static void handleVek_ExportFreeEnergyAs( ZHashTable* msg ) {
	std::string ext = msg->getS( "fileExt", "txt" );
	std::string path = composeExportFilename( "Vek_outputSimPath", "-fe", ext.c_str() );
	zuiChooseFile( "Export Free Energy", path.c_str(), 0, "type=Vek_ExportFreeEnergy", nullptr );
}

// The path with its extension replaced.
static std::string withExtension( const std::string& path, const char* ext ) {
	// A dot counts only after the last slash. "x.txt" gives "x.eps" and "a.b/c" gives "a.b/c.eps".
	size_t slash = path.find_last_of( '/' ), dot = path.find_last_of( '.' );
	std::string stem = dot != std::string::npos && ( slash == std::string::npos || dot > slash )
	                       ? path.substr( 0, dot )
	                       : path;
	return stem + "." + ext;
}

static void handleVek_ExportFreeEnergy( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	if ( filespec.empty() ) return;
	updateDefaultPaths( filespec.c_str(), "Vek_outputSimPath", "txt", 1 );
	// With Python the text goes to exportTextFilePath(filespec) and the figure to filespec with
	// ".eps". Without it the text is written to filespec itself.
	int python = pythonIsAvailable();
	std::string text = filespec;
	if ( python ) text = exportTextFilePath( filespec );
	// The profile is computed fresh, independent of what the dialog last drew.
	computeFreeEnergies( ligandNames.empty() );
	FreeEnergyProfile p;
	computeFreeEnergyProfile( p );
	int joules = kSystem.properties.getI( "feJoules", 0 );
	std::string reason;
	if ( !writeFreeEnergyProfile( p, text.c_str(), joules, reason ) ) {
		// Written whole or not at all: no figure from a file not written.
		vekQueueMessageBox(
		    "Failed Export",
		    ( "The free-energy profile could not be written to\n" + text + "\n\n" + reason ).c_str(), 1 );
		return;
	}
	if ( python ) {
		std::string eps = withExtension( filespec, "eps" );
		FigureSet figures;
		plotFreeEnergy( text.c_str(), eps.c_str(), "Reaction Coordinate", unitText(), &figures );
		if ( !figures.commit() )
			vekQueueMessageBox(
			    "Failed Export",
			    ( "The free-energy figure could not be made.\n\n" + figures.reason() ).c_str(), 1 );
	}
}

static ZMsgRegister registerExportAs( "Vek_ExportFreeEnergyAs", handleVek_ExportFreeEnergyAs );
static ZMsgRegister registerExport( "Vek_ExportFreeEnergy", handleVek_ExportFreeEnergy );

void freeEnergyRelease() {
	// The model graph goes first, which also drops the path graphs, before the energies and the
	// ligands.
	deleteModelGraph();
	freeEnergies.clear();
	clearLigands();
	freeEnergyLastDraw = FreeEnergyProfile();
}

// The graphs go at exit with the other containers.
static struct FreeEnergyAtExit {
	// This runs as a static destructor at program exit, so no graph remains allocated when the
	// process ends.
	~FreeEnergyAtExit() {
		resetFreeEnergyGraphs();
		delete modelGraph;
		modelGraph = nullptr;
	}
} freeEnergyAtExit;
