// vek_mechgraph: the model-view and cycle-detect graphs of a mechanism.
#include "vek_mechgraph.h"

#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_cycles.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// Appends '@' until the name is free: with E and E@ already in byName, E gives E@@. The result
// stays in a per-thread buffer.
const char* createUniqueNodeName( ZHashTable* byName, const char* name ) {
	static thread_local std::string buffer;
	buffer = name;
	while ( byName->has( buffer.c_str() ) )
		buffer += '@';
	return buffer.c_str();
}

ZHashTable* createOrFindNodeByName( VekPropertyGraph& graph, const char* name, ZHashTable* byName,
                                    int forceNew, int* wasCreated ) {
	if ( wasCreated ) *wasCreated = 0;
	ZHashTable* node = nullptr;
	if ( forceNew ) {
		// Copied out of the shared buffer, which the next createUniqueNodeName call on this thread
		// overwrites.
		std::string unique = createUniqueNodeName( byName, name );
		node = graph.newNode( unique.c_str() );
		node->putS( "basename", name );
	} else {
		// Without forceNew, an existing node of that name is returned at once and *wasCreated
		// stays 0.
		node = (ZHashTable*)byName->getp( name );
		if ( node ) return node;
		node = graph.newNode( name );
	}
	// The node is keyed by the name the graph gives it, which for forceNew is the '@' form.
	byName->putP( graph.toS( node ), node );
	graph.nodes.addUniq( node );
	if ( wasCreated ) *wasCreated = 1;
	return node;
}

// A ligand copy of reagent r: always a new node.
static ZHashTable* ligandNode( VekPropertyGraph& graph, KineticSystem& system, int r, ZHashTable* byName,
                               int unique ) {
	// With unique 0 this finds any existing node of the reagent's name, so ligand copies are only
	// separate when unique is set.
	ZHashTable* node = createOrFindNodeByName( graph, system.reagents.items[r], byName, unique, nullptr );
	node->putI( "ligand", 1 );
	node->putI( "reagentIndex", r );
	return node;
}

static ZHashTable* stateNode( VekPropertyGraph& graph, KineticSystem& system, int r, ZHashTable* byName ) {
	ZHashTable* node = createOrFindNodeByName( graph, system.reagents.items[r], byName, 0, nullptr );
	node->putI( "reagentIndex", r );
	return node;
}

static ZHashTable* complexNode( VekPropertyGraph& graph, const std::string& name, ZHashTable* byName ) {
	ZHashTable* node = createOrFindNodeByName( graph, name.c_str(), byName, 0, nullptr );
	node->putI( "reaction", 1 );
	return node;
}

void createGraphNodesForReaction( VekPropertyGraph& graph, KineticSystem& system, int i, ZHashTable* byName,
                                  int uniqueLigands, ZHashTable*& S, ZHashTable*& L, ZHashTable*& X,
                                  ZHashTable*& P, ZHashTable*& M ) {
	Reaction& r = system.reactions.items[i];
	S = L = X = P = M = nullptr;
	// S and P are shared per reagent name, so a step whose reactant and product are the same
	// reagent gets S == P here.
	S = stateNode( graph, system, r.in0, byName );
	if ( r.in1 != -1 ) {
		L = ligandNode( graph, system, r.in1, byName, uniqueLigands );
		// The complex name joins the reactant with the ligand node's own name, for example
		// (R)[E+S@] when the ligand got the copy S@.
		X = complexNode( graph, kineticFormat( "(R)[%s+%s]", system.reagents.items[r.in0], graph.toS( L ) ),
		                 byName );
	}
	P = stateNode( graph, system, r.out0, byName );
	if ( r.out1 != -1 ) {
		M = ligandNode( graph, system, r.out1, byName, uniqueLigands );
		if ( X ) {
			// The name table keeps the key the node was made under.
			X->putS( "name", kineticFormat( "(R)[%s+%s/%s+%s]", system.reagents.items[r.in0], graph.toS( L ),
			                                system.reagents.items[r.out0], graph.toS( M ) )
			                     .c_str() );
		} else {
			// With no reactant ligand, the complex is named after the product and its ligand
			// instead.
			X = complexNode(
			    graph, kineticFormat( "(R)[%s+%s]", system.reagents.items[r.out0], graph.toS( M ) ), byName );
		}
	}
}

// A step with a ligand between two states already joined (or a state and
// itself) goes to a new copy of its product, so each such step keeps an edge
// of its own.
static ZHashTable* separateProduct( VekPropertyGraph& graph, KineticSystem& system, int i, ZHashTable* S,
                                    ZHashTable* P ) {
	// P is kept when S and P differ and have no edge yet. Otherwise a new '@' copy of the product
	// is made in nodesByName, so this step's edges do not merge with existing ones.
	if ( !graph.getEdge( S, P ) && S != P ) return P;
	int out0 = system.reactions.items[i].out0;
	int created = 0;
	ZHashTable* copy =
	    createOrFindNodeByName( graph, system.reagents.items[out0], graph.nodesByName, 1, &created );
	assert( created && "wasCreated" );
	copy->putI( "reagentIndex", out0 );
	return copy;
}

// A step the graphs can take: both states are species of the system and
// any ligand is one too (a damaged project may hold anything).
static int stepUsable( KineticSystem& system, int i ) {
	// The reverse entry i + 1 must exist too. A ligand index of -1 means the step has none.
	if ( i + 1 >= system.reactions.count ) return 0;
	Reaction& r = system.reactions.items[i];
	int n = system.reagents.count;
	auto state = [n]( int x ) { return x >= 0 && x < n; };
	auto ligand = [n]( int x ) { return x >= -1 && x < n; };
	return state( r.in0 ) && state( r.out0 ) && ligand( r.in1 ) && ligand( r.out1 );
}

// The complex node is only a stage of the building: it leaves the graph.
static void dropComplexNode( VekPropertyGraph& graph, ZHashTable* X ) {
	// X leaves the node list and every adjacency but stays in the name table, so a later step with
	// the same complex name gets this node back.
	int at = graph.nodeIndex( X );
	if ( at >= 0 ) graph.nodes.del( at );
	graph.removeAllAdjacencies( X );
}

// The number of reaction-table entries a graph takes (see
// VEK_GRAPH_MAX_LINKED_ENTRIES); *limited is 1 when entries are left out.
static int entriesUsed( KineticSystem& system, int strideLimit, int* limited ) {
	int n = system.reactions.count;
	*limited = 0;
	// Small tables, or tables not marked as preprocessed chains, are taken whole.
	if ( n <= VEK_GRAPH_MAX_LINKED_ENTRIES ||
	     !system.properties.getI( "preprocessedLinkedReactionCount", 0 ) )
		return n;
	*limited = 1;
	// A strideLimit of 0 takes no part of a limited table, so the result is 0.
	if ( !strideLimit ) return 0;
	// The entries of whole repeats that fit; a stride that is not positive
	// (from a damaged project) counts as no repeat at all.
	long long repeat = 2LL * system.properties.getI( "preprocessedLinkedReactionStride", 1 );
	// Example: stride 4 makes a repeat of 8 entries; 30 % 8 is 6, so 24 entries are kept. Stride 1
	// makes a repeat of 2 and keeps all 30.
	int keep = VEK_GRAPH_MAX_LINKED_ENTRIES;
	if ( repeat > 0 ) keep -= (int)( VEK_GRAPH_MAX_LINKED_ENTRIES % repeat );
	return keep;
}

VekPropertyGraph* parseKineticSystemToModelViewGraph( KineticSystem& system ) {
	VekPropertyGraph* graph = new VekPropertyGraph();
	graph->nodesByName = new ZHashTable( 64 );
	int limited = 0;
	int used = entriesUsed( system, 1, &limited );
	// Entries come in pairs, i the typed step and i + 1 its reverse, so each pair makes a forward
	// edge e and a reverse edge r.
	for ( int i = 0; i + 1 < used; i += 2 ) {
		if ( !stepUsable( system, i ) ) continue;
		ZHashTable *S, *L, *X, *P, *M;
		createGraphNodesForReaction( *graph, system, i, graph->nodesByName, 1, S, L, X, P, M );
		ZHashTable *e, *r;
		if ( X ) {
			P = separateProduct( *graph, system, i, S, P );
			e = graph->addAdjacency( S, P, 0 );
			e->putI( "forward", 1 );
			r = graph->addAdjacency( P, S, 0 );
			if ( L ) {
				// The forward edge gains a name and a place in the node list so the ligand L can
				// be linked to it as to a node; r is treated likewise for the product's ligand M.
				e->putI( "edgeNode", 1 );
				e->putS( "name", kineticFormat( "(EN)%s-%s", graph->toS( S ), graph->toS( P ) ).c_str() );
				graph->nodes.add( e );
				graph->addAdjacency( L, e, 1 );
			}
			if ( M ) {
				r->putI( "edgeNode", 1 );
				r->putS( "name", kineticFormat( "(EN)%s-%s", graph->toS( P ), graph->toS( S ) ).c_str() );
				graph->nodes.add( r );
				graph->addAdjacency( M, r, 1 );
			}
			dropComplexNode( *graph, X );
		} else {
			e = graph->addAdjacency( S, P, 0 );
			e->putI( "forward", 1 );
			r = graph->addAdjacency( P, S, 0 );
		}
		e->putI( "reactionIndex", i );
		r->putI( "reactionIndex", i + 1 );
	}
	// Cycles are marked only when the whole table was taken.
	if ( !limited ) {
		ThermodynamicCycles cycles;
		cycles.init( system );
		// Cycle nodes are matched to this graph's nodes by name, taking the first match in list
		// order. An edge on several cycles keeps the last index k.
		for ( int k = 0; k < cycles.paths.count; k++ ) {
			VekNodeList& cycle = *cycles.paths.items[k];
			for ( int j = 0; j + 1 < cycle.count; j++ ) {
				ZHashTable* a = nullptr;
				ZHashTable* b = nullptr;
				const char* nameA = cycles.graph->toS( cycle.items[j] );
				const char* nameB = cycles.graph->toS( cycle.items[j + 1] );
				for ( int n = 0; n < graph->nodes.count; n++ ) {
					const char* name = graph->nodeName( graph->nodes.items[n] );
					if ( !a && !strcmp( name, nameA ) ) a = graph->nodes.items[n];
					if ( !b && !strcmp( name, nameB ) ) b = graph->nodes.items[n];
				}
				ZHashTable* edge = a && b ? graph->getEdge( a, b ) : nullptr;
				if ( edge ) edge->putI( "cycle", k );
			}
		}
	}
	return graph;
}

VekPropertyGraph* parseKineticSystemToCycleDetectGraph( KineticSystem& system ) {
	VekPropertyGraph* graph = new VekPropertyGraph();
	graph->nodesByName = new ZHashTable( 64 );
	int limited = 0;
	int used = entriesUsed( system, 0, &limited );
	// A limited table yields an empty graph rather than a partial one.
	if ( limited ) {
		printf( "WARNING: aborting cycle detection on large chain/repetitive reaction scheme.\n" );
		return graph;
	}
	for ( int i = 0; i + 1 < used; i += 2 ) {
		if ( !stepUsable( system, i ) ) continue;
		ZHashTable *S, *L, *X, *P, *M;
		createGraphNodesForReaction( *graph, system, i, graph->nodesByName, 1, S, L, X, P, M );
		ZHashTable *e, *r;
		if ( X ) {
			P = separateProduct( *graph, system, i, S, P );
			e = graph->addAdjacency( S, P, 0 );
			e->putI( "forward", 1 );
			r = graph->addAdjacency( P, S, 0 );
			if ( L ) {
				// binds and unbinds hold the ligand's species name, not its '@' copy. A binding on
				// the forward edge is an unbinding on the reverse edge, and the same holds for the
				// product's ligand the other way round.
				const char* base = L->getS( "basename", graph->toS( L ) );
				e->putS( "binds", base );
				r->putS( "unbinds", base );
				e->putS( "name", kineticFormat( "(EN)%s-%s", graph->toS( S ), graph->toS( P ) ).c_str() );
			}
			if ( M ) {
				const char* base = M->getS( "basename", graph->toS( M ) );
				r->putS( "binds", base );
				e->putS( "unbinds", base );
				r->putS( "name", kineticFormat( "(EN)%s-%s", graph->toS( P ), graph->toS( S ) ).c_str() );
			}
			dropComplexNode( *graph, X );
		} else {
			e = graph->addAdjacency( S, P, 0 );
			e->putI( "forward", 1 );
			r = graph->addAdjacency( P, S, 0 );
		}
		e->putI( "reactionIndex", i );
		r->putI( "reactionIndex", i + 1 );
	}
	return graph;
}

// ---------------------------------------------------------------- shortest paths

VekNodeList* shortestPath( VekPropertyGraph& graph, ZHashTable* from, ZHashTable* to ) {
	int n = graph.nodes.count;
	std::unordered_map<ZHashTable*, int> index;
	index.reserve( (size_t)n * 2 );
	for ( int i = 0; i < n; i++ )
		index.emplace( graph.nodes.items[i], i ); // a node listed twice keeps its first place
	auto at = [&]( ZHashTable* node ) {
		auto found = index.find( node );
		return found == index.end() ? -1 : found->second;
	};
	int source = at( from ), target = at( to );
	if ( source < 0 || target < 0 ) return nullptr;

	// Unit lengths: settling by smallest distance, first in list order on
	// ties, is settling whole levels, each in list order.
	std::vector<int> predecessor( (size_t)n, -1 );
	std::vector<char> reached( (size_t)n, 0 );
	std::vector<int> level( 1, source ), next;
	reached[(size_t)source] = 1;
	int found = 0;
	while ( !level.empty() && !found ) {
		// Sorting by list index makes each level settle in node-list order, which decides
		// predecessors on ties.
		std::sort( level.begin(), level.end() );
		next.clear();
		for ( int picked : level ) {
			// The target is recognised when its level is settled, not when it is first reached.
			// When from is to, the search stops at once with no predecessor set, so null is
			// returned.
			if ( picked == target ) {
				found = 1;
				break;
			}
			VekNodeList* adjacent = graph.getAdjacency( graph.nodes.items[picked] );
			for ( int k = 0; adjacent && k < adjacent->count; k++ ) {
				int m = at( adjacent->items[k] );
				// The first settled neighbour to reach a node becomes its predecessor, and later
				// routes of the same length do not replace it. The source starts reached, so no
				// edge leads back into it.
				if ( m < 0 || reached[(size_t)m] ) continue;
				reached[(size_t)m] = 1;
				predecessor[(size_t)m] = picked;
				next.push_back( m );
			}
		}
		level.swap( next );
	}
	if ( predecessor[(size_t)target] < 0 ) return nullptr;
	std::vector<int> reversed;
	// The walk stops at source explicitly, since source's predecessor is -1. Example: source 0 and
	// target 3 through 2 give reversed 3, 2, 0 and path 0, 2, 3.
	for ( int v = target; v >= 0; v = v == source ? -1 : predecessor[(size_t)v] )
		reversed.push_back( v );
	VekNodeList* path = new VekNodeList();
	for ( size_t k = reversed.size(); k-- > 0; )
		path->add( graph.nodes.items[reversed[k]] );
	return path;
}

VekNodeList* shortestPath( VekPropertyGraph& graph, VekPropertyGraph& set, ZHashTable* to ) {
	VekNodeList* best = nullptr;
	for ( int i = 0; i < set.nodes.count; i++ ) {
		VekNodeList* path = shortestPath( graph, set.nodes.items[i], to );
		// Only a strictly shorter path replaces best, so the earliest node of set wins ties; every
		// other list is deleted.
		if ( path && ( !best || path->count < best->count ) ) {
			delete best;
			best = path;
		} else {
			delete path;
		}
	}
	return best;
}
