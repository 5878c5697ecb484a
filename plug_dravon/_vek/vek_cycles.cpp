// vek_cycles: thermodynamic cycles of a mechanism.
#include "vek_cycles.h"

#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

int cycleLengthCompare( const void* a, const void* b ) {
	const VekNodeList* x = *(VekNodeList* const*)a;
	const VekNodeList* y = *(VekNodeList* const*)b;
	return ( x->count > y->count ) - ( x->count < y->count );
}

int cycleMarkedCount( VekPropertyGraph& graph, VekNodeList& cycle ) {
	int marked = 0;
	for ( int i = 0; i + 1 < cycle.count; i++ ) {
		ZHashTable* edge = graph.getEdge( cycle.items[i], cycle.items[i + 1] );
		if ( edge && edge->has( "cycle" ) ) marked++;
	}
	return marked;
}

void cycleMark( VekPropertyGraph& graph, VekNodeList& cycle, int k ) {
	for ( int i = 0; i + 1 < cycle.count; i++ ) {
		ZHashTable* edge = graph.getEdge( cycle.items[i], cycle.items[i + 1] );
		if ( edge ) edge->putI( "cycle", k );
	}
}

// Steps minus states plus connected parts, counted over the nodes that have
// edges (each step joins its states by an edge each way).
static int cyclomaticNumber( VekPropertyGraph& graph ) {
	std::map<ZHashTable*, ZHashTable*> parent;
	std::function<ZHashTable*( ZHashTable* )> root = [&]( ZHashTable* n ) {
		while ( parent[n] != n )
			n = parent[n] = parent[parent[n]];
		return n;
	};
	std::set<std::pair<ZHashTable*, ZHashTable*>> links;
	for ( int i = 0; i < graph.edges.size; i++ ) {
		char* key = graph.edges.getKey( i );
		if ( !key ) continue;
		ZHashTable* pair[2];
		memcpy( pair, key, sizeof( pair ) );
		if ( pair[0] == pair[1] ) continue;
		links.insert( { std::min( pair[0], pair[1] ), std::max( pair[0], pair[1] ) } );
		for ( ZHashTable* n : pair ) {
			if ( !parent.count( n ) ) parent[n] = n;
		}
	}
	int parts = (int)parent.size();
	for ( auto& l : links ) {
		ZHashTable *a = root( l.first ), *b = root( l.second );
		if ( a != b ) {
			parent[a] = b;
			parts--;
		}
	}
	return (int)links.size() - (int)parent.size() + parts;
}

int ThermodynamicCycles::isThermodynamicEqCycle( VekNodeList& cycle ) {
	std::map<std::string, int> balance;
	for ( int i = 0; i + 1 < cycle.count; i++ ) {
		ZHashTable* edge = graph->getEdge( cycle.items[i], cycle.items[i + 1] );
		if ( !edge ) continue;
		if ( edge->has( "binds" ) ) balance[edge->getS( "binds" )]++;
		if ( edge->has( "unbinds" ) ) balance[edge->getS( "unbinds" )]--;
	}
	for ( auto& b : balance ) {
		if ( b.second ) return 0;
	}
	return 1;
}

void ThermodynamicCycles::init( KineticSystem& s ) {
	PathConstraints::init( s, 0 );
	ZTLPVec<VekNodeList>* all = graph->findCycles();
	// Keep the balanced cycles, shortest first.
	ZTLVec<VekNodeList*> kept;
	for ( int i = 0; i < all->count; i++ ) {
		if ( isThermodynamicEqCycle( *all->items[i] ) ) kept.add( all->items[i] );
	}
	if ( kept.count ) qsort( kept.items, kept.count, sizeof( VekNodeList* ), cycleLengthCompare );
	paths.clear();
	targets.clear();
	// No more rows can be independent than the graph has independent cycles:
	// once that many are accepted, every later cycle depends on them.
	int most = cyclomaticNumber( *graph );
	for ( int i = 0; i < kept.count && paths.count < most; i++ ) {
		VekNodeList* cycle = kept.items[i];
		if ( !augmentRateMatrixIfIndependent( *cycle ) ) continue;
		// The record takes the cycle over from the search's list.
		for ( int j = 0; j < all->count; j++ ) {
			if ( all->items[j] == cycle ) all->items[j] = nullptr;
		}
		paths.add( cycle );
		targets.add( 1.0 );
	}
	delete all;
	// Cycles that share a step run through it in opposite directions where
	// they can: each direction of a step has an edge of its own.
	for ( int k = 0; k < paths.count; k++ ) {
		VekNodeList& cycle = *paths.items[k];
		int j = cycleMarkedCount( *graph, cycle );
		if ( j > 0 ) {
			cycle.reverse();
			int jr = cycleMarkedCount( *graph, cycle );
			if ( j < jr ) {
				cycle.reverse();
			} else {
				// The row follows the direction of travel.
				for ( int c = 0; c < rateMatrix.cols; c++ )
					rateMatrix.putD( k, c, -rateMatrix.fetchD( k, c ) );
			}
		}
		cycleMark( *graph, cycle, k );
	}
	pathsText.clear();
	updatePathsText();
}
