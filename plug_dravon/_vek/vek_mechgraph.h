// vek_mechgraph: the state graphs of a mechanism.
//
// Every species is a node and every reaction step an edge between its two
// non-ligand species (the first reactant and the first product); a second
// reactant or product is a ligand bound or released on that step. Two graphs
// are built:
// - the model-view graph, which the mechanism view draws: a ligand is a node
//   of its own, linked both ways to an edge that also serves as a node (the
//   edge node "(EN)S-P"), and the edges of thermodynamic cycles carry the
//   index of their cycle ("cycle");
// - the cycle-detect graph, on which cycles and reaction paths are found:
//   the edge of a step carries the ligand it binds ("binds") or releases
//   ("unbinds"); ligand nodes have no edges.
// Each ligand is a node of its own, named after the species with as many '@'
// as make it unique (E, E@, E@@, ...) and carrying its species as
// "basename". Edges carry "reactionIndex" (even: the step as typed, odd: its
// reverse) and "forward" 1 on the typed direction.
#ifndef VEK_MECHGRAPH_H
#define VEK_MECHGRAPH_H

#include "vek_propertygraph.h"

class KineticSystem;

// Reaction-table entries a graph takes at most from a preprocessed chain or
// repeated scheme: cycle finding grows exponentially with the steps.
enum { VEK_GRAPH_MAX_LINKED_ENTRIES = 30 };

// The node named name in byName. With forceNew a new node is always made:
// its "basename" is name and its name the first of name, name@, name@@, ...
// absent from byName. Without it a node is made only when none has the name.
// A new node is entered in byName and appended to the graph's nodes;
// *wasCreated (when given) tells whether one was made.
ZHashTable* createOrFindNodeByName( VekPropertyGraph& graph, const char* name, ZHashTable* byName,
                                    int forceNew, int* wasCreated );
// The first of name, name@, name@@, ... absent from byName; the text lives in
// a buffer that the next call on this thread overwrites.
const char* createUniqueNodeName( ZHashTable* byName, const char* name );
// The nodes of the step whose forward entry is i: S the first reactant, L
// its ligand, X the complex node "(R)[...]", P the first product, M the
// product's ligand (null for those the step has not).
void createGraphNodesForReaction( VekPropertyGraph& graph, KineticSystem& system, int i, ZHashTable* byName,
                                  int uniqueLigands, ZHashTable*& S, ZHashTable*& L, ZHashTable*& X,
                                  ZHashTable*& P, ZHashTable*& M );

// New graphs the caller owns.
VekPropertyGraph* parseKineticSystemToModelViewGraph( KineticSystem& system );
VekPropertyGraph* parseKineticSystemToCycleDetectGraph( KineticSystem& system );

// Shortest paths by step count inside graph, following its adjacency lists.
// The search settles nodes level by level; within a level in the order of
// the node list, and a node keeps the first settled neighbour that reached
// it as its predecessor, so of two equally short routes the one through the
// node listed first wins. Neighbours missing from the node list are not
// entered.
//
// The path from `from` to `to`, both ends included: a new list the caller
// owns, or null when there is none, when to is from, or when either is not
// a node of graph.
VekNodeList* shortestPath( VekPropertyGraph& graph, ZHashTable* from, ZHashTable* to );
// The shortest of the shortest paths in graph from each node of set (in the
// order of set's node list) to `to`; the first on ties. Null when set has no
// node or no path exists. A new list the caller owns.
VekNodeList* shortestPath( VekPropertyGraph& graph, VekPropertyGraph& set, ZHashTable* to );

#endif
