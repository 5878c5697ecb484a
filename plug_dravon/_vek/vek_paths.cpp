// vek_paths: reaction paths and their constraint rows.
#include "vek_paths.h"

#include "fitdata.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_mechgraph.h"
#include "zmat_nr3.h"
#include "ztrace.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// The test is of full row rank: no rows gives 1, and more rows than columns gives 0, since r rows
// cannot be independent in fewer than r columns.
int matrixIsFullRank( ZMat& matrix ) {
	int r = matrix.rows, c = matrix.cols;
	if ( r == 0 ) return 1;
	if ( r > c ) return 0;
	// The rank of the transpose (c x r, at least as many rows as columns),
	// read row by row from the column-major buffer.
	std::vector<double> t( (size_t)r * c );
	for ( int j = 0; j < c; j++ )
		for ( int i = 0; i < r; i++ )
			t[(size_t)j * r + i] = matrix.fetchD( i, j );
	// The SVD is taken of the transpose; its rank equals r only when the rows are independent. For
	// example, rows (1,-1,0,0) and (2,-2,0,0) give rank 1, not 2, so the result is 0.
	ZMatSVDSolver_NR3 svd( t.data(), c, r, 0 );
	// A decomposition that fails counts as not full rank, so the caller rejects the row rather
	// than adding it.
	if ( !svd.decompose() ) return 0;
	return svd.rank() == r;
}

PathConstraints::PathConstraints() : system( nullptr ), graph( nullptr ) {}

PathConstraints::~PathConstraints() {
	clear();
}

void PathConstraints::clear() {
	system = nullptr;
	// The graph is owned here and deleted on clear and in the destructor.
	delete graph;
	graph = nullptr;
	paths.clear();
	pathsText.clear();
	targets.clear();
	products.clear();
	rateMatrix.clear();
}

void PathConstraints::init( KineticSystem& s, int readText ) {
	clear();
	system = &s;
	// The graph is rebuilt from s on each init; with readText, the stored path text is parsed
	// against it.
	graph = parseKineticSystemToCycleDetectGraph( s );
	if ( readText ) {
		std::string text = kineticTableText( s.properties, "pathConstraintsReactionText", "" );
		if ( !text.empty() ) createPathsFromTextInput( text.c_str() );
	}
}

const char* PathConstraints::rateName( int j ) {
	// Reactions come in pairs: an even j is the forward rate and an odd j the reverse. So j = 0
	// gives "k+1", 1 gives "k-1", 2 gives "k+2" and 4 gives "k+3". The buffer is per thread and is
	// overwritten by the next call on that thread.
	static thread_local char buffer[32];
	snprintf( buffer, sizeof( buffer ), "k%c%d", j % 2 ? '-' : '+', j / 2 + 1 );
	return buffer;
}

void PathConstraints::rateExponentRow( VekNodeList& path, double* row ) {
	int n = system->reactions.count;
	memset( row, 0, sizeof( double ) * (size_t)n );
	for ( int i = 0; i + 1 < path.count; i++ ) {
		ZHashTable* edge = graph->getEdge( path.items[i], path.items[i + 1] );
		assert( edge && "edge" );
		int r = edge->getI( "reactionIndex", -1 );
		assert( r >= 0 && r < n );
		// Each step sets its pair to +1 and -1: a step through reaction 2 gives row[2] = 1 and
		// row[3] = -1, which is the ratio k+2/k-2.
		if ( r % 2 == 0 ) {
			row[r] = 1;
			row[r + 1] = -1;
		} else {
			row[r - 1] = -1;
			row[r] = 1;
		}
	}
}

int PathConstraints::augmentRateMatrixIfIndependent( VekNodeList& path ) {
	assert( system && "ks" );
	int n = system->reactions.count;
	// At least one element, so that data() is usable even when there are no reactions.
	std::vector<double> row( n > 0 ? n : 1 );
	rateExponentRow( path, row.data() );
	ZMat grown( rateMatrix.rows + 1, n, zmatF64 );
	for ( int i = 0; i < rateMatrix.rows; i++ )
		for ( int j = 0; j < n; j++ )
			grown.putD( i, j, rateMatrix.fetchD( i, j ) );
	for ( int j = 0; j < n; j++ )
		grown.putD( rateMatrix.rows, j, row[j] );
	// The first row is accepted without a rank test. A later row that depends on the rows before
	// it, such as a path that repeats an earlier one, is refused and rateMatrix stays as it was.
	if ( rateMatrix.rows > 0 && !matrixIsFullRank( grown ) ) return 0;
	// rateMatrix grows only when the path is kept, so its rows stay in step with paths.
	rateMatrix.copy( grown );
	return 1;
}

// Each text is the node names joined by '='. computePathsEqProduct uses this text to build its
// "EQPATH:" key, and pathsText holds strdup copies.
void PathConstraints::updatePathsText() {
	for ( int i = 0; i < paths.count; i++ ) {
		std::string text;
		VekNodeList& path = *paths.items[i];
		for ( int j = 0; j < path.count; j++ ) {
			if ( j ) text += '=';
			text += graph->toS( path.items[j] );
		}
		pathsText.add( strdup( text.c_str() ) );
	}
}

// ---------------------------------------------------------------- matching reactions

// The mechanism's index of species x of other (-1 stays -1), or -2 when the
// mechanism has no species of that name.
static int speciesIn( KineticSystem& mechanism, KineticSystem& other, int x ) {
	// An index out of range, such as -1 for an absent second species, stays -1; it then matches a
	// -1 slot in a mechanism reaction.
	if ( x < 0 || x >= other.reagents.count ) return -1;
	int found = mechanism.reagentFindByName( other.reagents.items[x] );
	// -2 never equals a species slot, and the caller skips matching altogether when it appears.
	return found >= 0 ? found : -2;
}

static int samePair( int a, int b, int c, int d ) {
	// The order within a pair does not matter: (A, B) matches (B, A).
	return ( a == c && b == d ) || ( a == d && b == c );
}

// Appends one entry per reaction of other, giving the mechanism's index or -1, to map. Returns the
// first unmatched reaction, or -1 when all of them match.
int findUnmatchedReactions( KineticSystem& mechanism, KineticSystem& other, ZTLVec<int>& map ) {
	int firstUnmatched = -1;
	for ( int i = 0; i < other.reactions.count; i++ ) {
		Reaction& r = other.reactions.items[i];
		int a = speciesIn( mechanism, other, r.in0 ), b = speciesIn( mechanism, other, r.in1 );
		int c = speciesIn( mechanism, other, r.out0 ), d = speciesIn( mechanism, other, r.out1 );
		int match = -1;
		if ( a != -2 && b != -2 && c != -2 && d != -2 ) {
			for ( int j = 0; j < mechanism.reactions.count && match < 0; j++ ) {
				Reaction& m = mechanism.reactions.items[j];
				// Inputs must match inputs and outputs must match outputs, so a step written
				// backwards matches only an entry that runs that way.
				if ( samePair( m.in0, m.in1, a, b ) && samePair( m.out0, m.out1, c, d ) ) match = j;
			}
		}
		if ( match < 0 && firstUnmatched < 0 ) firstUnmatched = i;
		map.add( match );
	}
	return firstUnmatched;
}

// The graph edge of a reaction-table entry, or null.
static ZHashTable* edgeOfEntry( VekPropertyGraph& graph, int entry ) {
	// Empty slots of the edge table are skipped; the first edge carrying that reactionIndex wins.
	for ( int i = 0; i < graph.edges.size; i++ ) {
		if ( !graph.edges.getKey( i ) ) continue;
		ZHashTable* edge = (ZHashTable*)graph.edges.getValp( i );
		if ( edge->getI( "reactionIndex", -1 ) == entry ) return edge;
	}
	return nullptr;
}

// The (from, to) nodes of an edge of the graph.
static void edgeEnds( VekPropertyGraph& graph, ZHashTable* edge, ZHashTable*& from, ZHashTable*& to ) {
	for ( int i = 0; i < graph.edges.size; i++ ) {
		int len = 0;
		char* key = graph.edges.getKey( i, &len );
		if ( !key || graph.edges.getValp( i ) != edge ) continue;
		ZHashTable* pair[2];
		// The edge key's bytes hold the two node pointers, the from node first.
		memcpy( pair, key, sizeof( pair ) );
		from = pair[0];
		to = pair[1];
		return;
	}
	// No match leaves both ends null, which the caller treats as a path that cannot be built.
	from = to = nullptr;
}

void PathConstraints::createPathsFromTextInput( const char* text ) {
	assert( system && "ks" );
	rateMatrix.clear();
	targets.clear();
	std::vector<std::string> pieces;
	const char* at = text;
	for ( ;; ) {
		// The text is split at each "PATH:". For example, "PATH: A=B PATH: B=C" gives "", " A=B "
		// and " B=C ", and piece 0 is the empty text.
		const char* next = strstr( at, "PATH:" );
		pieces.push_back( next ? std::string( at, next - at ) : std::string( at ) );
		if ( !next ) break;
		at = next + 5;
	}
	for ( size_t p = 0; p < pieces.size(); p++ ) {
		KineticSystem piece;
		// A piece is used only when reactionsAddByFullText returns 1.
		if ( piece.reactionsAddByFullText( pieces[p].c_str() ) != 1 ) {
			// The text before the first "PATH:" is usually empty: no line for it.
			if ( p > 0 ) trace( "Path %d does not parse; skipped.\n", (int)p );
			continue;
		}
		ZTLVec<int> map;
		int unmatched = findUnmatchedReactions( *system, piece, map );
		// A single step that is not in the mechanism drops the whole path.
		if ( unmatched >= 0 ) {
			trace( "Path %d: the reaction %s is not a reaction of the mechanism; skipped.\n", (int)p,
			       piece.reactionGetString( unmatched ) );
			continue;
		}
		VekPropertyGraph chain;
		int complete = 1;
		for ( int i = 0; i < map.count && complete; i++ ) {
			ZHashTable* edge = edgeOfEntry( *graph, map.items[i] );
			ZHashTable *a = nullptr, *b = nullptr;
			if ( edge ) edgeEnds( *graph, edge, a, b );
			if ( !a || !b ) {
				complete = 0;
				break;
			}
			// The chain is undirected: both adjacencies are added, and addUniq keeps a node shared
			// by two steps only once.
			chain.nodes.addUniq( a );
			chain.nodes.addUniq( b );
			chain.addAdjacency( a, b, 1 );
			chain.addAdjacency( b, a, 1 );
		}
		if ( !complete || !chain.nodes.count ) {
			// The cycle-detect graph of a long repeated scheme has no edges.
			trace( "Path %d: the mechanism's state graph does not hold its steps; skipped.\n", (int)p );
			continue;
		}
		// A chain is followed from an end, so that steps written in any order
		// give the whole chain; a closed loop starts at the first node added.
		ZHashTable* start = chain.nodes.items[0];
		for ( int i = 0; i < chain.nodes.count; i++ ) {
			// A node with exactly one neighbour is an end of an open chain.
			if ( chain.getAdjacency( chain.nodes.items[i] )->count == 1 ) {
				start = chain.nodes.items[i];
				break;
			}
		}
		// The new list is either kept in paths or deleted below.
		VekNodeList* path = chain.followAdjacencies( start );
		if ( augmentRateMatrixIfIndependent( *path ) ) {
			paths.add( path );
			// 1.0 is only a placeholder until computePathsEqProduct fills in the targets.
			targets.add( 1.0 );
		} else {
			delete path;
		}
	}
	updatePathsText();
}

void PathConstraints::computePathsEqProduct( FitData* fitData, int readTargets ) {
	assert( system && "ks" );
	// Both arrays are resized to one entry per path.
	products.setCount( paths.count );
	targets.setCount( paths.count );
	for ( int i = 0; i < paths.count; i++ ) {
		double product = 1.0;
		for ( int j = 0; j < rateMatrix.cols; j++ ) {
			double e = rateMatrix.fetchD( i, j );
			if ( e == 0 ) continue;
			// When neither the fit nor the mechanism has the rate, the NaN passes through, so the
			// whole product is NaN.
			double v = NAN; // unknown without a value
			ParamInfo* p = fitData ? fitData->paramByName( rateName( j ) ) : nullptr;
			if ( p ) {
				v = p->bestFitValue;
			} else {
				// A parameter table not yet rebuilt after an edit may lack the rate.
				KineticParameterInfo* rate = system->paramGetByName( rateName( j ) );
				if ( rate && rate->type == PI_REACTION_RATE ) v = rate->value;
			}
			// Only the sign of e counts: a path through reactions 0 and 2 gives k+1·k+2/(k-1·k-2).
			product = e > 0 ? product * v : product / v;
		}
		products.items[i] = product;
		if ( readTargets ) {
			std::string key = std::string( "EQPATH:" ) + pathsText.items[i];
			// The target is stored under "EQPATH:" followed by the path text, with 100 when it is
			// absent.
			targets.items[i] = system->properties.getD( key.c_str(), 100.0 );
		}
	}
}

// The fit index of a free parameter, or -1 when it has none in [0, n).
static int freeIndex( ParamInfo* p, int n ) {
	return p->fitIndex >= 0 && p->fitIndex < n ? p->fitIndex : -1;
}

int PathConstraints::createLinearEqualityConstraintSystem( FitData* fitData, double*& A, double*& b ) {
	assert( system && "ks" );
	assert( fitData );
	assert( paths.count == rateMatrix.rows && "paths.count == rateMatrix.rows" );
	if ( !paths.count ) return 0;
	// n columns, one for each free parameter's fitIndex.
	int n = fitData->paramCount( -1, 1, 0 );
	int m = paths.count;
	// A zero-filled m x n block, row-major with at least one column, so rows that are not kept
	// stay zero.
	double* a = (double*)calloc( (size_t)m * ( n > 0 ? n : 1 ), sizeof( double ) );
	double* rhs = (double*)calloc( (size_t)m, sizeof( double ) );
	assert( a && rhs );
	// k counts the rows kept. Each candidate is written at row k, so a row that is rejected is
	// overwritten by the next one.
	int k = 0;
	for ( int c = 0; c < m; c++ ) {
		double* row = a + (size_t)k * n;
		double target = c < targets.count ? targets.items[c] : 100.0;
		// A target that is not a finite positive number, or a held value that
		// is not positive, has no logarithm: the row cannot be written.
		int degenerate = !( isfinite( target ) && target > 0 );
		// The row is written in logarithms: the sum of e·log(rate) equals log(target). Free rates
		// go into the row and held ones move to the right. With target 100 and path k+1/k-1 where
		// k-1 is fixed at 2, the row has 1 at k+1's column and rhs = log 100 + log 2 = log 200.
		rhs[k] = degenerate ? 0 : log( target );
		for ( int j = 0; j < rateMatrix.cols && !degenerate; j++ ) {
			double e = rateMatrix.fetchD( c, j );
			if ( e == 0 ) continue;
			ParamInfo* p = fitData->paramByName( rateName( j ) );
			if ( !p ) {
				// A fit record that does not match the mechanism (one read
				// from a project, say) cannot carry the row.
				degenerate = 1;
				break;
			}
			if ( p->usedByFit() ) {
				int f = freeIndex( p, n );
				if ( f < 0 ) {
					degenerate = 1;
					break;
				}
				// Adds rather than sets, so two exponents on one column are summed.
				row[f] += e;
				continue;
			}
			assert( ( p->constraint == CT_FIXED || p->constraint == CT_RATIO ) &&
			        "p->constraint == CT_FIXED || p->constraint == CT_RATIO" );
			double held = p->initialValue;
			// A ratio parameter's value is ratio × master. With a free master, the master's column
			// takes e and only log(ratio) moves to the right side.
			if ( p->constraint == CT_RATIO ) {
				ParamInfo* master = fitData->paramByName( p->ratioMaster );
				if ( !master ) {
					degenerate = 1;
					break;
				}
				if ( master->usedByFit() ) {
					int f = freeIndex( master, n );
					if ( f < 0 ) {
						degenerate = 1;
						break;
					}
					row[f] += e;
					held = p->ratio;
				} else {
					// When the master is also held, the whole product ratio × master's initial
					// value is the held value.
					held = p->ratio * master->initialValue;
				}
			}
			if ( !( isfinite( held ) && held > 0 ) ) {
				degenerate = 1;
				break;
			}
			rhs[k] -= e * log( held );
		}
		printf( "Constraint Row %d: ", c );
		for ( int j = 0; j < n; j++ )
			printf( "%g ", row[j] );
		printf( " = %g\n", rhs[k] );
		// A row with every entry 0, for example one whose rates are all fixed, carries no
		// constraint and is treated as degenerate.
		int zero = 1;
		for ( int j = 0; j < n && zero; j++ )
			zero = row[j] == 0;
		if ( degenerate || zero ) {
			printf( "  The path %s is degenerate and will not be used.\n",
			        c < pathsText.count ? pathsText.items[c] : "" );
			// Cleared so that slot k is clean for the next candidate.
			memset( row, 0, sizeof( double ) * (size_t)n );
			rhs[k] = 0;
			continue;
		}
		// The first usable row is kept without a rank test.
		if ( k == 0 ) {
			k = 1;
			continue;
		}
		// Rows 0..k are tested together, and the candidate is kept only if they remain
		// independent.
		ZMat kept( k + 1, n, zmatF64 );
		for ( int i = 0; i <= k; i++ )
			for ( int j = 0; j < n; j++ )
				kept.putD( i, j, a[(size_t)i * n + j] );
		if ( matrixIsFullRank( kept ) ) {
			k++;
		} else {
			memset( row, 0, sizeof( double ) * (size_t)n );
			rhs[k] = 0;
		}
	}
	if ( k > n ) {
		free( a );
		free( rhs );
		A = b = nullptr;
		printf( "Rejecting constraints, too many for fitted params.\n" );
		return 0;
	}
	// The caller owns both blocks, allocated with calloc. Rows from k on are zero. When there are
	// no paths, 0 is returned early and A and b are not touched.
	A = a;
	b = rhs;
	return k;
}
