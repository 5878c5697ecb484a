// vek_propertygraph: a directed graph whose nodes and edges are property
// tables.
//
// The mechanism view and the cycle and path analyses are built on it.
// Ownership: the graph owns every node it made itself (newNode) and every
// edge table (addAdjacency); the node list only refers to nodes, so it may
// also hold an edge table that serves as a node, or nodes of another graph
// (a graph that borrows nodes never releases them). The nodes-by-name table
// is owned; its values refer to nodes.
//
// Invariants: each adjacency list holds a node at most once, in order of
// adding; an edge table exists for every (from, to) that addAdjacency was
// asked for, keyed by the two node identities.
#ifndef VEK_PROPERTYGRAPH_H
#define VEK_PROPERTYGRAPH_H

#include "zhashtable.h"
#include "ztl.h"

// A list of nodes (a path or a cycle), referring to nodes it does not own.
typedef ZTLVec<ZHashTable*> VekNodeList;

class VekPropertyGraph {
  public:
	VekNodeList nodes;                        // the nodes in order of adding (grows by 100)
	ZHashTable* nodesByName;                  // owned: node name -> node; null until a builder installs one
	ZHashTable adjacency;                     // node identity (8 bytes) -> VekNodeList* (owned)
	const char* ( *nodeName )( ZHashTable* ); // the name of a node: its "name"
	ZHashTable edges;                         // (from, to) identities (16 bytes) -> edge table (owned)
	ZTLPVec<ZHashTable> ownedNodes;           // every node this graph made, in order of making

	VekPropertyGraph();
	~VekPropertyGraph();
	VekPropertyGraph( const VekPropertyGraph& ) = delete;
	VekPropertyGraph& operator=( const VekPropertyGraph& ) = delete;

	// A new node owned by the graph, named name; not yet in the node list.
	ZHashTable* newNode( const char* name );
	// Appends to to the adjacency of from once (and from to that of to with
	// bothWays), creates the edge table of (from, to) when missing, sets its
	// "name" to "<from name>-<to name>" and returns it.
	ZHashTable* addAdjacency( ZHashTable* from, ZHashTable* to, int bothWays );
	// The edge table of (from, to), or null.
	ZHashTable* getEdge( ZHashTable* from, ZHashTable* to );
	// The nodes node points to, or null when it has no adjacency entry.
	VekNodeList* getAdjacency( ZHashTable* node );
	// Removes node's own adjacency entry and node from every other adjacency
	// (first occurrence); edge tables stay.
	void removeAllAdjacencies( ZHashTable* node );
	// The node's "name".
	const char* toS( ZHashTable* node );
	// The index of node in the node list, or -1.
	int nodeIndex( ZHashTable* node );

	// Every cycle of three or more distinct nodes, each undirected cycle once
	// in the direction first met, closed (its first node repeated at its
	// end). A new list the caller owns.
	ZTLPVec<VekNodeList>* findCycles();
	// The chain from start: at each node the first neighbour not yet on the
	// list (or one on it that closes a loop other than the step just taken);
	// ends at a closed loop or a node without neighbours. The caller owns it.
	VekNodeList* followAdjacencies( ZHashTable* start );

  private:
	struct CycleSearch;
	void findCyclesRecurse( CycleSearch& search );
};

// The node's "name" (the default node-name function).
const char* vekNodeName( ZHashTable* node );

#endif
