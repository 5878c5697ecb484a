// vek_propertygraph: a directed graph of property tables.
#include "vek_propertygraph.h"

#include "kineticbase_util.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Nodes without a "name" entry get the empty string, so edge names built from them are partly
// blank.
const char* vekNodeName( ZHashTable* node ) {
	return node->getS( "name", "" );
}

// The node-by-name table stays null here; the adjacency and edge tables start with 64 slots each.
VekPropertyGraph::VekPropertyGraph()
    : nodesByName( nullptr ), adjacency( 64 ), nodeName( vekNodeName ), edges( 64 ) {}

// Only occupied slots hold values, so empty slots are skipped before casting and deleting the
// owned lists and edge tables.
VekPropertyGraph::~VekPropertyGraph() {
	for ( int i = 0; i < edges.size; i++ ) {
		if ( edges.getKey( i ) ) delete (ZHashTable*)edges.getValp( i );
	}
	for ( int i = 0; i < adjacency.size; i++ ) {
		if ( adjacency.getKey( i ) ) delete (VekNodeList*)adjacency.getValp( i );
	}
	delete nodesByName;
}

ZHashTable* VekPropertyGraph::newNode( const char* name ) {
	ZHashTable* node = new ZHashTable( 64 );
	node->putS( "name", name );
	ownedNodes.add( node );
	return node;
}

// The key is the pointer's own bytes, so two nodes with equal names keep separate adjacencies.
VekNodeList* VekPropertyGraph::getAdjacency( ZHashTable* node ) {
	return (VekNodeList*)adjacency.bgetp( &node, sizeof( node ) );
}

// The key is the two pointers in order, so (a, b) and (b, a) are different edges.
ZHashTable* VekPropertyGraph::getEdge( ZHashTable* from, ZHashTable* to ) {
	ZHashTable* key[2] = { from, to };
	return (ZHashTable*)edges.bgetp( key, sizeof( key ) );
}

// Creates the list on first use; addUniq keeps a repeated target from being added twice.
static void vekAdjacencyAdd( ZHashTable& adjacency, ZHashTable* from, ZHashTable* to ) {
	VekNodeList* list = (VekNodeList*)adjacency.bgetp( &from, sizeof( from ) );
	if ( !list ) {
		list = new VekNodeList();
		adjacency.bputP( &from, sizeof( from ), list );
	}
	list->addUniq( to );
}

// With bothWays only the reverse adjacency is added; no edge table is made for (to, from). The
// name is rewritten on every call, even for an existing edge.
ZHashTable* VekPropertyGraph::addAdjacency( ZHashTable* from, ZHashTable* to, int bothWays ) {
	vekAdjacencyAdd( adjacency, from, to );
	if ( bothWays ) vekAdjacencyAdd( adjacency, to, from );
	ZHashTable* edge = getEdge( from, to );
	if ( !edge ) {
		edge = new ZHashTable( 64 );
		ZHashTable* key[2] = { from, to };
		edges.bputP( key, sizeof( key ), edge );
	}
	edge->putS( "name", kineticFormat( "%s-%s", nodeName( from ), nodeName( to ) ).c_str() );
	return edge;
}

// Because adjacency lists hold each node at most once, removing the first match and breaking
// clears it fully.
void VekPropertyGraph::removeAllAdjacencies( ZHashTable* node ) {
	VekNodeList* own = getAdjacency( node );
	if ( own ) {
		delete own;
		adjacency.bputP( &node, sizeof( node ), nullptr, 0, 1 );
	}
	for ( int i = 0; i < adjacency.size; i++ ) {
		if ( !adjacency.getKey( i ) ) continue;
		VekNodeList* list = (VekNodeList*)adjacency.getValp( i );
		for ( int j = 0; j < list->count; j++ ) {
			if ( list->items[j] == node ) {
				list->del( j );
				break;
			}
		}
	}
}

const char* VekPropertyGraph::toS( ZHashTable* node ) {
	return node->getS( "name", "" );
}

int VekPropertyGraph::nodeIndex( ZHashTable* node ) {
	for ( int i = 0; i < nodes.count; i++ ) {
		if ( nodes.items[i] == node ) return i;
	}
	return -1;
}

// The state of one cycle search, over node indexes (the creation order of
// the node list is the fixed order that picks a cycle's starting node).
struct VekPropertyGraph::CycleSearch {
	std::vector<std::vector<int>> next; // adjacency by node index
	std::vector<int> path;              // the current simple path
	std::vector<char> onPath;           // 1 for the nodes on it
	std::set<std::vector<int>> seen;    // canonical forms of the cycles found
	std::vector<std::vector<int>> found;
};

// Depth-first search over simple paths from the start node. An edge back to the start closes a
// cycle, but paths of one or two nodes are skipped, so self loops and back-and-forth pairs are
// never reported. For example, path [2, 0, 3] has its least node at position 1, giving fwd [0, 3,
// 2] and rev [0, 2, 3]. Either form already seen marks the cycle as met from another start or
// direction.
void VekPropertyGraph::findCyclesRecurse( CycleSearch& s ) {
	int v = s.path.back();
	for ( int t : s.next[v] ) {
		if ( t == s.path.front() ) {
			if ( s.path.size() <= 2 ) continue;
			// Canonical form: rotated to start at its least node; the reverse
			// travels the other way from the same start.
			size_t n = s.path.size();
			size_t least = std::min_element( s.path.begin(), s.path.end() ) - s.path.begin();
			std::vector<int> fwd( n ), rev( n );
			for ( size_t k = 0; k < n; k++ )
				fwd[k] = s.path[( least + k ) % n];
			rev[0] = fwd[0];
			for ( size_t k = 1; k < n; k++ )
				rev[k] = fwd[n - k];
			if ( s.seen.count( fwd ) || s.seen.count( rev ) ) continue;
			s.seen.insert( fwd );
			s.found.push_back( fwd );
		} else if ( !s.onPath[t] ) {
			s.path.push_back( t );
			s.onPath[t] = 1;
			findCyclesRecurse( s );
			s.onPath[t] = 0;
			s.path.pop_back();
		}
	}
}

// Targets absent from the node list get no index and are dropped from the search. If a node is
// listed twice, emplace keeps its first index.
ZTLPVec<VekNodeList>* VekPropertyGraph::findCycles() {
	CycleSearch s;
	std::unordered_map<ZHashTable*, int> index;
	for ( int i = 0; i < nodes.count; i++ )
		index.emplace( nodes.items[i], i );
	s.next.resize( nodes.count );
	for ( int i = 0; i < nodes.count; i++ ) {
		VekNodeList* list = getAdjacency( nodes.items[i] );
		if ( !list ) continue;
		for ( int j = 0; j < list->count; j++ ) {
			auto it = index.find( list->items[j] );
			if ( it != index.end() ) s.next[i].push_back( it->second );
		}
	}
	s.onPath.assign( nodes.count, 0 );
	for ( int i = 0; i < nodes.count; i++ ) {
		s.path.assign( 1, i );
		s.onPath[i] = 1;
		findCyclesRecurse( s );
		s.onPath[i] = 0;
	}
	ZTLPVec<VekNodeList>* cycles = new ZTLPVec<VekNodeList>();
	for ( auto& c : s.found ) {
		VekNodeList* list = new VekNodeList();
		for ( int i : c )
			list->add( nodes.items[i] );
		// Repeats the first node to close the cycle.
		list->add( nodes.items[c[0]] );
		cycles->add( list );
	}
	return cycles;
}

static int vekListHas( VekNodeList& list, ZHashTable* node ) {
	for ( int i = 0; i < list.count; i++ ) {
		if ( list.items[i] == node ) return 1;
	}
	return 0;
}

// Each step takes the first neighbour that is new, or that is already listed but is not the node
// just left. For the cycle a→b→c→a, stepping from c picks a, which closes the loop and ends the
// walk.
VekNodeList* VekPropertyGraph::followAdjacencies( ZHashTable* start ) {
	VekNodeList* list = new VekNodeList();
	list->add( start );
	for ( ;; ) {
		ZHashTable* v = list->items[list->count - 1];
		// At the first step "before" is start itself, so a self loop on start is never taken.
		ZHashTable* before = list->count > 1 ? list->items[list->count - 2] : start;
		VekNodeList* next = getAdjacency( v );
		ZHashTable* t = nullptr;
		for ( int i = 0; next && i < next->count; i++ ) {
			ZHashTable* c = next->items[i];
			if ( !vekListHas( *list, c ) || c != before ) {
				t = c;
				break;
			}
		}
		if ( !t ) break;
		int closes = vekListHas( *list, t );
		list->add( t );
		VekNodeList* tNext = getAdjacency( t );
		// A closing node, or one with no onward neighbours, ends the walk after it is appended.
		if ( closes || !tNext || !tNext->count ) break;
	}
	return list;
}
