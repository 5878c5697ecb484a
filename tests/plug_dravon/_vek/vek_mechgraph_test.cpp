// Tests of the state graphs of a mechanism: the node and edge tables of the
// model-view and cycle-detect graphs (plain steps, ligands bound and
// released, repeated ligands, two ligand steps between the same states), the
// limit on long preprocessed schemes, and the generic graph operations they
// use.
#include "vek_mechgraph.h"

#include "kineticbase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the system `s` built from mechanism text and the graph `g` last parsed from it.
// `cycleDetect` and `modelView` each replace `g`, deleting the previous graph, so every helper
// below reads whichever graph was made last.
struct MechGraphFixture : ::testing::Test {
	KineticSystem s;
	std::unique_ptr<VekPropertyGraph> g;

	// `ASSERT_EQ` inside a helper returns only from this helper on failure; the test itself
	// carries on with whatever `s` then holds.
	void build( const char* mechanism ) { ASSERT_EQ( 1, s.reactionsAddByFullText( mechanism ) ); }
	void cycleDetect() { g.reset( parseKineticSystemToCycleDetectGraph( s ) ); }
	void modelView() { g.reset( parseKineticSystemToModelViewGraph( s ) ); }

	// Names come in node-list order, so the expected vectors also check the order in which nodes
	// were created, e.g. `A`, `E`, `AE` for `A + E = AE`.
	std::vector<std::string> nodeNames() {
		std::vector<std::string> out;
		for ( int i = 0; i < g->nodes.count; i++ )
			out.push_back( g->toS( g->nodes.items[i] ) );
		return out;
	}
	// A linear search by printed name in which the first match wins; a miss is a non-fatal failure
	// and returns `nullptr`, which callers then pass on.
	ZHashTable* node( const char* name ) {
		for ( int i = 0; i < g->nodes.count; i++ ) {
			if ( std::string( g->toS( g->nodes.items[i] ) ) == name ) return g->nodes.items[i];
		}
		ADD_FAILURE() << "no node " << name;
		return nullptr;
	}
	// Looks up the directed edge from→to only; a missing edge is reported but the test goes on
	// with `nullptr`.
	ZHashTable* edge( const char* from, const char* to ) {
		ZHashTable* e = g->getEdge( node( from ), node( to ) );
		EXPECT_NE( nullptr, e ) << from << "->" << to;
		return e;
	}
	// A node with no adjacency list gives an empty vector, so "no edges" and "no list" read the
	// same here.
	std::vector<std::string> adjacent( const char* name ) {
		std::vector<std::string> out;
		VekNodeList* list = g->getAdjacency( node( name ) );
		for ( int i = 0; list && i < list->count; i++ )
			out.push_back( g->toS( list->items[i] ) );
		return out;
	}
	// Walks every slot of the edges hash table; empty slots have a null key and are skipped, and
	// the key is looked for in each stored edge table.
	int edgesWith( const char* key ) {
		int n = 0;
		for ( int i = 0; i < g->edges.size; i++ ) {
			if ( g->edges.getKey( i ) && ( (ZHashTable*)g->edges.getValp( i ) )->has( key ) ) n++;
		}
		return n;
	}
};

using Strings = std::vector<std::string>;

// A single step gives a forward edge `A`→`B` for reaction-table entry 0 with `forward` = 1, and a
// reverse edge `B`→`A` for entry 1 without a `forward` key; `reagentIndex` follows the order of
// the species.
TEST_F( MechGraphFixture, PlainStepIsTwoStatesAndTwoEdgesInBothGraphs ) {
	build( "A = B" );
	// View 0 is the cycle-detect graph and view 1 the model view; each call replaces `g`, so the
	// same checks run on both.
	for ( int view = 0; view < 2; view++ ) {
		view ? modelView() : cycleDetect();
		EXPECT_EQ( ( Strings{ "A", "B" } ), nodeNames() );
		ZHashTable* e = edge( "A", "B" );
		ZHashTable* r = edge( "B", "A" );
		EXPECT_EQ( 1, e->getI( "forward", 0 ) );
		EXPECT_EQ( 0, e->getI( "reactionIndex", -1 ) );
		EXPECT_STREQ( "A-B", e->getS( "name" ) );
		EXPECT_FALSE( r->has( "forward" ) );
		EXPECT_EQ( 1, r->getI( "reactionIndex", -1 ) );
		EXPECT_EQ( 0, node( "A" )->getI( "reagentIndex", -1 ) );
		EXPECT_EQ( 1, node( "B" )->getI( "reagentIndex", -1 ) );
		EXPECT_EQ( 2, g->edges.numRecords );
	}
}

// The ligand `E` stays a node marked `ligand` with its `basename`, but gets no edges. Its binding
// shows only on `A`→`AE` as `binds` = `E` plus the `(EN)` name prefix, and on the reverse edge as
// `unbinds`.
TEST_F( MechGraphFixture, CycleDetectEdgesOfALigandCarryBindsAndUnbinds ) {
	build( "A + E = AE" );
	cycleDetect();
	EXPECT_EQ( ( Strings{ "A", "E", "AE" } ), nodeNames() );
	EXPECT_EQ( 1, node( "E" )->getI( "ligand", 0 ) );
	EXPECT_STREQ( "E", node( "E" )->getS( "basename" ) );
	ZHashTable* e = edge( "A", "AE" );
	ZHashTable* r = edge( "AE", "A" );
	EXPECT_STREQ( "E", e->getS( "binds" ) );
	EXPECT_STREQ( "(EN)A-AE", e->getS( "name" ) );
	EXPECT_FALSE( e->has( "unbinds" ) );
	EXPECT_STREQ( "E", r->getS( "unbinds" ) );
	EXPECT_FALSE( r->has( "binds" ) );
	EXPECT_STREQ( "AE-A", r->getS( "name" ) );
	EXPECT_EQ( 0, e->getI( "reactionIndex", -1 ) );
	EXPECT_EQ( 1, r->getI( "reactionIndex", -1 ) );
	// The ligand has no edges, and the complex node left no trace.
	EXPECT_TRUE( adjacent( "E" ).empty() );
	EXPECT_EQ( ( Strings{ "AE" } ), adjacent( "A" ) );
	EXPECT_EQ( 2, g->edges.numRecords );
}

// In the model view the binding edge is itself a table in the node list, appended after the
// species. `getEdge(A, AE)` returns that same table, and the ligand is linked both ways to it
// under the name `E-(EN)A-AE`; the reverse edge stays plain.
TEST_F( MechGraphFixture, ModelViewMakesTheBindingEdgeANodeLinkedToItsLigand ) {
	build( "A + E = AE" );
	modelView();
	EXPECT_EQ( ( Strings{ "A", "E", "AE", "(EN)A-AE" } ), nodeNames() );
	ZHashTable* e = edge( "A", "AE" );
	EXPECT_EQ( node( "(EN)A-AE" ), e );
	EXPECT_EQ( 1, e->getI( "edgeNode", 0 ) );
	EXPECT_EQ( 1, e->getI( "forward", 0 ) );
	EXPECT_EQ( ( Strings{ "(EN)A-AE" } ), adjacent( "E" ) );
	EXPECT_EQ( ( Strings{ "E" } ), adjacent( "(EN)A-AE" ) );
	EXPECT_STREQ( "E-(EN)A-AE", g->getEdge( node( "E" ), e )->getS( "name" ) );
	EXPECT_FALSE( edge( "AE", "A" )->has( "edgeNode" ) );
}

// Written with the ligand on the right-hand side, the forward edge `AE`→`A` unbinds `E`. Still,
// the `A`→`AE` direction is the one that binds, takes the `(EN)` name and becomes the edge node in
// the model view.
TEST_F( MechGraphFixture, ReleasedLigandMarksTheReverseEdge ) {
	build( "AE = A + E" );
	cycleDetect();
	ZHashTable* e = edge( "AE", "A" );
	ZHashTable* r = edge( "A", "AE" );
	EXPECT_STREQ( "E", e->getS( "unbinds" ) );
	EXPECT_STREQ( "E", r->getS( "binds" ) );
	EXPECT_STREQ( "(EN)A-AE", r->getS( "name" ) );
	modelView();
	EXPECT_EQ( 1, edge( "A", "AE" )->getI( "edgeNode", 0 ) );
	EXPECT_EQ( ( Strings{ "(EN)A-AE" } ), adjacent( "E" ) );
}

// The second binding of `E` gets a new node `E@`, listed after `AE`, with the same `basename`; the
// edge's `binds` key still holds the basename. Each step fills two table entries, so the second
// step's forward edge is entry 2.
TEST_F( MechGraphFixture, RepeatedLigandGetsUniqueCopiesWithItsBasename ) {
	build( "A + E = AE\nAE + E = AE2" );
	cycleDetect();
	EXPECT_EQ( ( Strings{ "A", "E", "AE", "E@", "AE2" } ), nodeNames() );
	EXPECT_STREQ( "E", node( "E" )->getS( "basename" ) );
	EXPECT_STREQ( "E", node( "E@" )->getS( "basename" ) );
	EXPECT_STREQ( "E", edge( "AE", "AE2" )->getS( "binds" ) );
	EXPECT_EQ( 2, edge( "AE", "AE2" )->getI( "reactionIndex", -1 ) );
}

// The second step joining `A` and `B` cannot reuse the `A`→`B` edge. So `B` gets a copy `B@` with
// basename `B` and the same `reagentIndex`, whose edges carry entries 2 and 3 in both graphs.
TEST_F( MechGraphFixture, SecondLigandStepBetweenTheSameStatesGetsACopyOfTheProduct ) {
	build( "A + E = B\nA + F = B" );
	for ( int view = 0; view < 2; view++ ) {
		view ? modelView() : cycleDetect();
		EXPECT_EQ( 0, edge( "A", "B" )->getI( "reactionIndex", -1 ) );
		ZHashTable* copy = node( "B@" );
		ASSERT_NE( nullptr, copy );
		EXPECT_STREQ( "B", copy->getS( "basename" ) );
		EXPECT_EQ( s.reagentFindByName( "B" ), copy->getI( "reagentIndex", -1 ) );
		EXPECT_EQ( 2, edge( "A", "B@" )->getI( "reactionIndex", -1 ) );
		EXPECT_EQ( 3, edge( "B@", "A" )->getI( "reactionIndex", -1 ) );
	}
	cycleDetect();
	EXPECT_STREQ( "F", edge( "A", "B@" )->getS( "binds" ) );
}

// In the cycle `A`-`B`-`G`, three edges hold `cycle` = 0, while the reverse edge `B`→`A` and the
// branch `G`→`H` hold no such key.
TEST_F( MechGraphFixture, ModelViewMarksTheEdgesOfACycle ) {
	build( "A = B\nB = G\nG = A\nG = H" );
	modelView();
	// One direction of each step of the cycle, the direction it was found in.
	EXPECT_EQ( 3, edgesWith( "cycle" ) );
	EXPECT_EQ( 0, edge( "A", "B" )->getI( "cycle", -1 ) );
	EXPECT_EQ( 0, edge( "B", "G" )->getI( "cycle", -1 ) );
	EXPECT_EQ( 0, edge( "G", "A" )->getI( "cycle", -1 ) );
	EXPECT_FALSE( edge( "B", "A" )->has( "cycle" ) );
	EXPECT_FALSE( edge( "G", "H" )->has( "cycle" ) );
}

// A triangle and then a chain: 32 reaction-table entries.
static const char* kLongScheme = "A = B\nB = C\nC = A\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I\nI = J\n"
                                 "J = K\nK = L\nL = M\nM = N\nN = O\nO = P";

// 16 steps give 32 table entries over the 16 species `A` to `P`.
TEST_F( MechGraphFixture, LongPreprocessedSchemeIsLimited ) {
	build( kLongScheme );
	ASSERT_EQ( 32, s.reactions.count );
	// Without a preprocessed repeat nothing is limited.
	cycleDetect();
	EXPECT_EQ( 16, g->nodes.count );
	// These two properties mark the scheme as a preprocessed repeat; with count 4 and stride 2,
	// cycle detection gives up.
	s.properties.putI( "preprocessedLinkedReactionCount", 4 );
	s.properties.putI( "preprocessedLinkedReactionStride", 2 );
	// Standard output is captured to compare the exact warning line.
	testing::internal::CaptureStdout();
	cycleDetect();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( "WARNING: aborting cycle detection on large chain/repetitive reaction scheme.\n", out );
	// The result is an empty graph rather than `nullptr`, so `g` stays usable below.
	EXPECT_EQ( 0, g->nodes.count );
	EXPECT_EQ( 0, g->edges.numRecords );
	// The view takes 30 - (30 mod 4) = 28 entries, and marks no cycles.
	modelView();
	EXPECT_EQ( 28, g->edges.numRecords );
	EXPECT_EQ( 0, edgesWith( "cycle" ) );
	EXPECT_EQ( 14, g->nodes.count ); // A to N
}

// With count 4, strides 0 and -3 give all 30 edges, while a stride of 2^30 gives no edges at all.
TEST_F( MechGraphFixture, DamagedStrideKeepsTheViewDefined ) {
	build( kLongScheme );
	s.properties.putI( "preprocessedLinkedReactionCount", 4 );
	for ( int stride : { 0, -3, 1 << 30 } ) {
		s.properties.putI( "preprocessedLinkedReactionStride", stride );
		modelView();
		EXPECT_EQ( stride == 1 << 30 ? 0 : 30, g->edges.numRecords ) << stride;
	}
}

// Species names thousands of characters long: the edge node's name holds `(EN)`, all 3000
// characters of `a`, a dash and all 2000 of `c`, and the repeated ligand still gets its `@` copy.
TEST_F( MechGraphFixture, VeryLongSpeciesNamesFitTheirNodeAndEdgeNames ) {
	std::string a( 3000, 'a' ), e( 2500, 'e' ), c( 2000, 'c' );
	build( ( a + " + " + e + " = " + c + "\n" + c + " + " + e + " = " + a ).c_str() );
	modelView();
	EXPECT_EQ( 1, g->getEdge( node( a.c_str() ), node( ( c ).c_str() ) )->getI( "edgeNode", 0 ) );
	EXPECT_STREQ( ( "(EN)" + a + "-" + c ).c_str(),
	              g->getEdge( node( a.c_str() ), node( c.c_str() ) )->getS( "name" ) );
	cycleDetect();
	// `node` records a failure when no node has that name, so calling it alone is the check.
	node( ( e + "@" ).c_str() );
}

// ---------------------------------------------------------------------------
// The generic graph
// ---------------------------------------------------------------------------

TEST( VekPropertyGraph, AdjacencyOnceAndEdgesNamedAfterTheirEnds ) {
	// Adding the same pair twice returns the same edge, and each end's adjacency list counts it
	// once. The edge is directed: `getEdge(b, a)` is null. `removeAllAdjacencies(b)` drops `b`'s
	// list and `b` from `a`'s list, yet the `a`→`b` edge record stays.
	VekPropertyGraph g;
	ZHashTable* a = g.newNode( "a" );
	ZHashTable* b = g.newNode( "b" );
	g.nodes.add( a );
	g.nodes.add( b );
	ZHashTable* e = g.addAdjacency( a, b, 1 );
	EXPECT_EQ( e, g.addAdjacency( a, b, 1 ) );
	EXPECT_STREQ( "a-b", e->getS( "name" ) );
	EXPECT_EQ( 1, g.getAdjacency( a )->count );
	EXPECT_EQ( 1, g.getAdjacency( b )->count );
	EXPECT_EQ( nullptr, g.getEdge( b, a ) );
	EXPECT_STREQ( "b", g.toS( b ) );
	g.removeAllAdjacencies( b );
	EXPECT_EQ( nullptr, g.getAdjacency( b ) );
	EXPECT_EQ( 0, g.getAdjacency( a )->count );
	EXPECT_EQ( e, g.getEdge( a, b ) );
}

// The walk returned for the caller to own: from `A` along `A`→`B`→`G` it gives three nodes, and an
// isolated `H` gives only itself. Once `G`→`A` closes a loop, the walk ends by listing `A` again
// as its fourth item.
TEST( VekPropertyGraph, FollowAdjacenciesWalksAChainAndStopsAtALoop ) {
	VekPropertyGraph g;
	ZHashTable* n[4];
	const char* names[4] = { "A", "B", "G", "H" };
	for ( int i = 0; i < 4; i++ )
		g.nodes.add( n[i] = g.newNode( names[i] ) );
	g.addAdjacency( n[0], n[1], 1 );
	g.addAdjacency( n[1], n[2], 1 );
	std::unique_ptr<VekNodeList> chain( g.followAdjacencies( n[0] ) );
	ASSERT_EQ( 3, chain->count );
	EXPECT_EQ( n[2], chain->items[2] );
	chain.reset( g.followAdjacencies( n[3] ) );
	EXPECT_EQ( 1, chain->count );
	g.addAdjacency( n[2], n[0], 1 );
	chain.reset( g.followAdjacencies( n[0] ) );
	ASSERT_EQ( 4, chain->count );
	EXPECT_EQ( n[0], chain->items[3] );
}

// ---------------------------------------------------------------------------
// Shortest paths
// ---------------------------------------------------------------------------

// A graph of named nodes listed in the order given, with undirected links
// "ab" (a both ways); the links are added in the order given, so adjacency
// order may differ from node order.
struct PathGraph {
	VekPropertyGraph g;
	std::map<char, ZHashTable*> n;
	// Nodes are added in the order of `names`, and each link is added from its first letter to its
	// second.
	PathGraph( const std::string& names, const std::vector<std::string>& links ) {
		for ( char c : names )
			g.nodes.add( n[c] = g.newNode( std::string( 1, c ).c_str() ) );
		for ( const std::string& l : links )
			g.addAdjacency( node( l[0] ), node( l[1] ), 1 );
	}
	// Letters not in `names` are made here on first use but never put in `g.nodes`.
	ZHashTable* node( char c ) {
		if ( !n.count( c ) ) n[c] = g.newNode( std::string( 1, c ).c_str() ); // outside the node list
		return n[c];
	}
	// Takes ownership of `path` and deletes it; a null path prints as `null`.
	std::string names( VekNodeList* path ) {
		if ( !path ) return "null";
		std::string out;
		for ( int i = 0; i < path->count; i++ )
			out += g.toS( path->items[i] );
		delete path;
		return out;
	}
};

TEST( ShortestPath, FewestStepsWithTiesToTheNodeListedFirst ) {
	struct Case {
		const char* what;
		std::string nodes;
		std::vector<std::string> links;
		char from, to;
		std::string expected;
	} cases[] = {
	    { "a chain", "XYZ", { "XY", "YZ" }, 'X', 'Z', "XYZ" },
	    { "a chain backwards", "XYZ", { "XY", "YZ" }, 'Z', 'X', "ZYX" },
	    { "neighbours", "XYZ", { "XY", "YZ" }, 'Y', 'Z', "YZ" },
	    { "to itself: no path", "XYZ", { "XY", "YZ" }, 'X', 'X', "null" },
	    { "unreachable", "XYZW", { "XY", "YZ" }, 'X', 'W', "null" },
	    { "a shortcut beats a detour", "ABCDE", { "AB", "BC", "CD", "DE", "AE" }, 'A', 'D', "AED" },
	    // Two routes of two steps: through B (listed before C) even though A
	    // met C first in its adjacency.
	    { "tie: node order, not adjacency order", "ABCD", { "AC", "AB", "CD", "BD" }, 'A', 'D', "ABD" },
	    { "tie with the list reordered", "ACBD", { "AB", "AC", "BD", "CD" }, 'A', 'D', "ACD" },
	    { "a target outside the node list", "XY", { "XY", "YQ" }, 'X', 'Q', "null" },
	    { "a source outside the node list", "XY", { "XY", "QX" }, 'Q', 'Y', "null" },
	};
	// A fresh graph for every case, so no case sees another's links.
	for ( Case& c : cases ) {
		PathGraph p( c.nodes, c.links );
		EXPECT_EQ( c.expected, p.names( shortestPath( p.g, p.node( c.from ), p.node( c.to ) ) ) ) << c.what;
	}
}

TEST( ShortestPath, FromASetTheFewestNodesFirstOnTies ) {
	struct Case {
		const char* what;
		std::string set;
		char to;
		std::string expected;
	} cases[] = {
	    // Chain A-B-C-D-E.
	    { "the nearer member wins", "AD", 'E', "DE" },
	    { "order of the set does not beat length", "DA", 'B', "AB" },
	    { "equal lengths: the first member", "AC", 'B', "AB" },
	    { "equal lengths, set reordered", "CA", 'B', "CB" },
	    { "the target in the set: only the others reach it", "AE", 'E',
	      "AB"
	      "CDE" },
	    { "an empty set", "", 'B', "null" },
	};
	for ( Case& c : cases ) {
		PathGraph p( "ABCDE", { "AB", "BC", "CD", "DE" } );
		// A second graph serves only as the list of source nodes; the order of its members decides
		// ties of equal length.
		VekPropertyGraph set;
		for ( char m : c.set )
			set.nodes.add( p.node( m ) );
		EXPECT_EQ( c.expected, p.names( shortestPath( p.g, set, p.node( c.to ) ) ) ) << c.what;
	}
}

// The path from `X` to `W` lists the four states, including the ligand step `Z` + `L` = `W`.
TEST_F( MechGraphFixture, ShortestPathRunsThroughStatesOfTheModelGraph ) {
	build( "X = Y\nY = Z\nZ + L = W" );
	modelView();
	std::unique_ptr<VekNodeList> path( shortestPath( *g, node( "X" ), node( "W" ) ) );
	ASSERT_TRUE( path );
	std::vector<std::string> names;
	for ( int i = 0; i < path->count; i++ )
		names.push_back( g->toS( path->items[i] ) );
	EXPECT_EQ( ( Strings{ "X", "Y", "Z", "W" } ), names );
	// A ligand hangs on its edge node only: no state reaches it.
	path.reset( shortestPath( *g, node( "X" ), node( "L" ) ) );
	EXPECT_EQ( nullptr, path );
}

} // namespace
