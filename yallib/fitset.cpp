// fitset: FitSet and GridSet. See fitset.h.
//
// Sections: FitSet | FitSet block | GridSet | GridSet queries | GridSet block.
#include "fitset.h"

#include "kineticbase_blockio.h"
#include "kineticbase_param.h"
#include "zendian.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// Bytes of the smallest FitData block (the oldest layout with no parameter
// and an empty matrix); a count of fits is checked against it.
enum { fitDataBlockMinBytes = 48 };

// Ascending order with undefined values last, a strict weak order even for
// values read from a damaged file.
static bool sortValueLess( double a, double b ) {
	if ( isnan( a ) ) return false;
	if ( isnan( b ) ) return true;
	return a < b;
}

// =====================================================================
// FitSet
// =====================================================================

FitSet::FitSet() : properties( 64 ), ppFitData( nullptr ), arraySize( 16 ), fitCount( 0 ) {
	ppFitData = (FitData**)calloc( (size_t)arraySize, sizeof( FitData* ) );
	assert( ppFitData && "ppFitData" );
	sortKey[0] = 0;
}

FitSet::~FitSet() {
	clear( true );
}

void FitSet::clear( bool deleteFits ) {
	properties.clear();
	if ( deleteFits ) {
		for ( int i = 0; i < fitCount; i++ )
			delete ppFitData[i];
	}
	free( ppFitData );
	ppFitData = nullptr;
	arraySize = fitCount = 0;
	sortKey[0] = 0;
}

void FitSet::addFit( FitData* fit, bool callerHoldsLock ) {
	PMutexLock guard( callerHoldsLock ? nullptr : &mutex );
	if ( !arraySize ) {
		assert( !fitCount && !arraySize && "!fitCount && !arraySize" );
		ppFitData = (FitData**)calloc( 16, sizeof( FitData* ) );
		assert( ppFitData && "ppFitData" );
		arraySize = 16;
	}
	if ( fitCount == arraySize ) {
		FitData** newArray = (FitData**)realloc( ppFitData, sizeof( FitData* ) * (size_t)arraySize * 2 );
		assert( newArray && "newArray" );
		ppFitData = newArray;
		arraySize *= 2;
	}
	ppFitData[fitCount++] = fit;
}

FitData* FitSet::allocFit( FitData& source, bool callerHoldsLock ) {
	FitData* copy = new FitData( source );
	copy->copyBestFitValuesToInitialValues();
	addFit( copy, callerHoldsLock );
	return copy;
}

// The sort value of one fit under a key: its chi2, or the best-fit value of
// the key's parameter (undefined when the fit lacks it).
static double sortValueOf( FitData* fit, const char* key ) {
	if ( !strcmp( key, "Chi2" ) ) return fit->chi2;
	ParamInfo* p = fit->paramByName( key );
	return p ? p->bestFitValue : NAN;
}

void FitSet::sortByValue( const char* key ) {
	if ( fitCount ) {
		bool known = !strcmp( key, "Chi2" ) || ppFitData[0]->paramByName( key );
		assert( known && "false" );
	}
	snprintf( sortKey, sizeof( sortKey ), "%s", key );
	if ( fitCount < 2 ) return;
	std::vector<std::pair<double, FitData*>> v( (size_t)fitCount );
	for ( int i = 0; i < fitCount; i++ )
		v[(size_t)i] = { sortValueOf( ppFitData[i], sortKey ), ppFitData[i] };
	std::stable_sort( v.begin(), v.end(),
	                  []( const std::pair<double, FitData*>& a, const std::pair<double, FitData*>& b ) {
		                  return sortValueLess( a.first, b.first );
	                  } );
	for ( int i = 0; i < fitCount; i++ )
		ppFitData[i] = v[(size_t)i].second;
}

double FitSet::getSortValue( int index, FitData** array ) {
	assert( index >= 0 && index < fitCount && "index out of range" );
	assert( sortKey[0] && "no sortKey defined" );
	return sortValueOf( ( array ? array : ppFitData )[index], sortKey );
}

double FitSet::getMinValue() {
	return getSortValue( 0 );
}

double FitSet::getMaxValue() {
	return getSortValue( fitCount - 1 );
}

FitData* FitSet::getNearestByValue( double value ) {
	if ( !sortKey[0] || !fitCount ) return nullptr;
	FitData* best = nullptr;
	double bestDiff = 0;
	for ( int i = 0; i < fitCount; i++ ) {
		double d = fabs( getSortValue( i ) - value );
		if ( !best || d < bestDiff ) best = ppFitData[i], bestDiff = d;
	}
	return best;
}

void FitSet::getHistogram( int* bins, int n ) {
	if ( n <= 0 ) return;
	for ( int i = 0; i < n; i++ )
		bins[i] = 0;
	if ( !fitCount ) return;
	// The bins span the fits' own range, widened by a part in ten thousand
	// of it so that the last fit falls inside the last bin: the same values
	// in another unit fill the same bins.
	double first = getMinValue(), last = getMaxValue();
	double width = ( last - first ) * ( 1 + 1e-4 ) / n;
	for ( int i = 0; i < fitCount; i++ ) {
		double f = ( getSortValue( i ) - first ) / width;
		// trunc of the quotient; a quotient of n or more counts as n - 1.
		// Values outside the first .. last span (an unsorted or damaged set)
		// are clamped into the end bins.
		int index = !( f >= 0 ) ? 0 : f >= n ? n - 1 : (int)f;
		bins[index]++;
	}
}

void FitSet::dump( const char* key ) {
	trace( "FitSet %s, %d fits, sorted by %s:\n", properties.getS( "name", "Unnamed" ), fitCount, key );
	if ( !fitCount ) return;
	sortByValue( key );
	int params = ppFitData[0]->paramCountAll();
	for ( int i = 0; i < fitCount; i++ ) {
		char line[TRACE_BUFFERSIZE];
		size_t len = 0;
		line[0] = 0;
		for ( int k = 0; k < params; k++ ) {
			ParamInfo* pi = ppFitData[i]->paramByOrder( k );
			assert( pi && "pi" );
			if ( pi->name[0] != 'k' || len >= sizeof( line ) ) continue;
			len += (size_t)snprintf( line + len, sizeof( line ) - len, "%s=%.2lf\t", pi->name,
			                         pi->bestFitValue );
		}
		trace( "%schi2=%g\n", line, ppFitData[i]->chi2 );
	}
}

// ---------------------------------------------------------------- FitSet block

int FitSet::saveBinary( FILE* file ) {
	int ok = kineticWriteI32( file, FitSet_Version ) && zHashTableSave( properties, file ) &&
	         kineticWriteI32( file, fitCount );
	for ( int i = 0; ok && i < fitCount; i++ )
		ok = ppFitData[i]->saveBinary( file );
	char key[FITSET_SORTKEY_SIZE];
	memset( key, 0, sizeof( key ) );
	memcpy( key, sortKey, strnlen( sortKey, sizeof( key ) - 1 ) );
	return ok && fwrite( key, 1, sizeof( key ), file ) == sizeof( key );
}

int FitSet::loadBinary( FILE* file, int swap ) {
	clear( true );
	KineticBlockReader in( file, swap );
	auto fail = [&]( const char* why ) {
		trace( "FitSet block refused: %s\n", why );
		clear( true );
		return 0;
	};
	int version = 0, n = 0;
	if ( !in.i32( version ) ) return fail( "short block" );
	if ( version != FitSet_Version ) return fail( "bad FitSet version!" );
	if ( !in.table( properties ) ) return fail( "property table unreadable" );
	// Older files stored the allowed relative increase of chi-square, current
	// ones the ratio limit.
	double tolerance = properties.getD( "tolerance", 0.0 );
	if ( tolerance < 1 ) properties.putD( "tolerance", tolerance + 1 );
	if ( !in.count( n, fitDataBlockMinBytes ) ) return fail( "bad fit count" );
	for ( int i = 0; i < n; i++ ) {
		FitData* fit = new FitData;
		if ( !fit->loadBinary( file, swap ) ) {
			delete fit;
			return fail( "bad fit block" );
		}
		addFit( fit, true );
	}
	char key[FITSET_SORTKEY_SIZE];
	if ( fread( key, 1, sizeof( key ), file ) != sizeof( key ) ) return fail( "short block" );
	key[sizeof( key ) - 1] = 0;
	memcpy( sortKey, key, sizeof( key ) );
	return 1;
}

// =====================================================================
// GridSet
// =====================================================================

// The grid's two parameter names, copied out of its table (a value that is
// no text is converted in the table's one conversion buffer, which the
// second read would reuse). False unless both are set.
static bool gridNames( ZHashTable& props, std::string& name1, std::string& name2 ) {
	if ( !props.has( "paramName1" ) || !props.has( "paramName2" ) ) return false;
	name1 = props.getS( "paramName1", "" );
	name2 = props.getS( "paramName2", "" );
	return true;
}

GridSet::GridSet() {}

GridSet::~GridSet() {
	clear( true );
}

void GridSet::clear( bool deleteFits ) {
	gridFits.clear( deleteFits );
	clearSpatialHash();
	lowerBoundsDetailP1.clear( true );
	lowerBoundsDetailP2.clear( true );
}

// Deletes every element of every cell and empties the cells.
static void deleteElements( ZHash2D& h ) {
	for ( int i = 0; h.hash && i < h.w * h.h; i++ ) {
		ZHash2DElement* e = h.hash[i];
		while ( e ) {
			ZHash2DElement* next = e->next;
			delete e;
			e = next;
		}
		h.hash[i] = nullptr;
	}
}

void GridSet::clearSpatialHash() {
	deleteElements( spatialHash );
	spatialHash.clear();
}

void GridSet::initSpatialHash( int n, float x0, float x1, float y0, float y1 ) {
	clearSpatialHash();
	spatialHash.init( n, n, x0, x1, y0, y1 );
	std::string name1, name2;
	if ( !gridNames( gridFits.properties, name1, name2 ) || !spatialHash.hash ) return;
	for ( int i = 0; i < gridFits.fitCount; i++ ) {
		FitData* fit = gridFits.ppFitData[i];
		ParamInfo* p1 = fit->paramByName( name1.c_str() );
		ParamInfo* p2 = fit->paramByName( name2.c_str() );
		if ( !p1 || !p2 ) continue;
		spatialHash.insert( new ZHash2DElement( fit ), (float)p1->bestFitValue, (float)p2->bestFitValue );
	}
}

void GridSet::addFit( FitData* fit, float x, float y ) {
	// List and hash change together under the list's mutex, so a reader
	// holding it sees both alike.
	PMutexLock guard( gridFits.mutex );
	gridFits.addFit( fit, true );
	if ( spatialHash.hash ) spatialHash.insert( new ZHash2DElement( fit ), x, y );
}

FitData* GridSet::fitFromCoords( float x, float y ) {
	if ( !spatialHash.hash ) return nullptr;
	ZHash2DElement* first = *spatialHash.getBin( x, y );
	if ( !first ) return nullptr;
	if ( first->next ) printf( "WARNING: more than one fit found in GridSet spatial hash bin!\n" );
	return (FitData*)first->data;
}

FitData* GridSet::fitInCell( int row, int col ) {
	if ( !spatialHash.hash || row < 0 || col < 0 || row >= spatialHash.h || col >= spatialHash.w )
		return nullptr;
	ZHash2DElement* first = *spatialHash.getBinByRowCol( row, col );
	return first ? (FitData*)first->data : nullptr;
}

// ---------------------------------------------------------------- GridSet queries

bool GridSet::hasEmptyNeighbor( FitData* fit, FitData** newFitOut ) {
	std::string pname1, pname2;
	bool named = gridNames( gridFits.properties, pname1, pname2 );
	assert( named && "pname1 && pname2" );
	if ( !spatialHash.hash ) return false;
	ParamInfo* p1 = fit->paramByName( pname1.c_str() );
	ParamInfo* p2 = fit->paramByName( pname2.c_str() );
	if ( !p1 || !p2 ) return false; // a fit that lies in no cell
	int row, col;
	spatialHash.getBinRowCol( (float)p1->bestFitValue, (float)p2->bestFitValue, row, col );
	int steps = gridFits.properties.getI( "gridsteps", 0 );
	static const int offsets[8][2] = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 },
	                                   { 1, 1 },   { 1, 0 },  { 1, -1 }, { 0, -1 } };
	for ( const auto& o : offsets ) {
		int r = row + o[0], c = col + o[1];
		if ( r < 0 || c < 0 || r >= steps || c >= steps || r >= spatialHash.h || c >= spatialHash.w )
			continue;
		if ( *spatialHash.getBinByRowCol( r, c ) ) continue;
		float x, y;
		spatialHash.getBinCentroid( r, c, x, y );
		// Rate and observable constants are not proposed below 0; a cell that
		// lies wholly below 0 keeps its centre (moving the point to 0 would
		// leave the cell).
		int cr, cc;
		if ( x < 0 && ( p1->type == PI_REACTION_RATE || p1->type == PI_OBS_CONST ) ) {
			spatialHash.getBinRowCol( 0.f, y, cr, cc );
			if ( cc == c ) x = 0;
		}
		if ( y < 0 && ( p2->type == PI_REACTION_RATE || p2->type == PI_OBS_CONST ) ) {
			spatialHash.getBinRowCol( x, 0.f, cr, cc );
			if ( cr == r ) y = 0;
		}
		// A centre that single precision cannot tell from a neighbour's (a
		// range far narrower than its values) is no cell to fill: a fit put
		// there would land in another cell and leave this one empty forever.
		spatialHash.getBinRowCol( x, y, cr, cc );
		if ( cr != r || cc != c ) continue;
		if ( newFitOut ) {
			FitData* nf = new FitData( *fit );
			nf->copyBestFitValuesToInitialValues();
			nf->paramByName( pname1.c_str() )->initialValue = x;
			nf->paramByName( pname2.c_str() )->initialValue = y;
			*newFitOut = nf;
		}
		return true;
	}
	return false;
}

bool GridSet::isComplete( double chi2Limit ) {
	if ( !gridFits.properties.has( "gridsteps" ) ) return false;
	long long steps = gridFits.properties.getI( "gridsteps", 0 );
	if ( !gridFits.fitCount || gridFits.fitCount == steps * steps ) return true;
	// Without both parameter names (a grid read from a damaged file) the
	// cells of the fits are unknown: not complete.
	if ( !gridFits.properties.has( "paramName1" ) || !gridFits.properties.has( "paramName2" ) ) return false;
	for ( int i = 0; i < gridFits.fitCount; i++ ) {
		FitData* fit = gridFits.ppFitData[i];
		if ( fit->chi2 < chi2Limit && hasEmptyNeighbor( fit, nullptr ) ) return false;
	}
	return true;
}

bool GridSet::lowerBoundsDetailCriteria( double chi2Limit ) {
	FitData* corner = fitInCell( 0, 0 );
	if ( !corner || corner->chi2 > chi2Limit ) return false;
	int steps = gridFits.properties.getI( "gridsteps", 0 );
	if ( steps <= 0 ) return true;
	for ( int i = 0; i < steps; i++ )
		if ( !fitInCell( i, 0 ) || !fitInCell( 0, i ) ) return false;
	return true;
}

GridSet* GridSet::createShadowGridWithBoundaryFeatures( FitSet* setA, FitSet* setB ) {
	GridSet* shadow = new GridSet;
	shadow->gridFits.properties.copyFrom( gridFits.properties );
	ZHash2D& h = spatialHash;
	shadow->spatialHash.init( h.w, h.h, h.x0, h.x1, h.y0, h.y1 );
	std::string name1, name2;
	if ( !gridNames( gridFits.properties, name1, name2 ) || !shadow->spatialHash.hash ) return shadow;
	FitSet* sources[3] = { setA, setB, &gridFits };
	for ( FitSet* set : sources ) {
		for ( int i = 0; set && i < set->fitCount; i++ ) {
			FitData* fit = set->ppFitData[i];
			ParamInfo* p1 = fit->paramByName( name1.c_str() );
			ParamInfo* p2 = fit->paramByName( name2.c_str() );
			if ( !p1 || !p2 ) continue;
			float x = (float)p1->bestFitValue, y = (float)p2->bestFitValue;
			ZHash2DElement** bin = shadow->spatialHash.getBin( x, y );
			if ( !*bin ) {
				shadow->addFit( fit, x, y );
			} else if ( ( (FitData*)( *bin )->data )->chi2 > fit->chi2 ) {
				( *bin )->data = fit;
			}
		}
	}
	return shadow;
}

// ---------------------------------------------------------------- GridSet block

int GridSet::saveBinary( FILE* file ) {
	float r[4] = { spatialHash.x0, spatialHash.x1, spatialHash.y0, spatialHash.y1 };
	return kineticWriteI32( file, GridSet_Version ) && fwrite( r, 4, 4, file ) == 4 &&
	       kineticWriteI32( file, spatialHash.w ) && kineticWriteI32( file, spatialHash.h ) &&
	       lowerBoundsDetailP1.saveBinary( file ) && lowerBoundsDetailP2.saveBinary( file ) &&
	       gridFits.saveBinary( file );
}

int GridSet::loadBinary( FILE* file, int swap ) {
	clear( true );
	KineticBlockReader in( file, swap );
	auto fail = [&]( const char* why ) {
		trace( "GridSet block refused: %s\n", why );
		clear( true );
		return 0;
	};
	int version = 0, columns = 0, rows = 0;
	float r[4];
	if ( !in.i32( version ) ) return fail( "short block" );
	if ( version != GridSet_Version ) return fail( "bad GridSet version!" );
	if ( freadEndian( r, 4, 4, file, swap ) != 4 || !in.i32( columns ) || !in.i32( rows ) )
		return fail( "short block" );
	if ( columns < 0 || columns > GRIDSET_MAX_STEPS ) return fail( "bad column count" );
	if ( !lowerBoundsDetailP1.loadBinary( file, swap ) || !lowerBoundsDetailP2.loadBinary( file, swap ) )
		return fail( "detail set unreadable" );
	if ( !gridFits.loadBinary( file, swap ) ) return fail( "grid fits unreadable" );
	// The cells are walked up to "gridsteps" along each side: it must be the
	// hash's size. (A fit lacking a grid parameter stays out of the hash.)
	if ( gridFits.properties.has( "gridsteps" ) && gridFits.properties.getI( "gridsteps", -1 ) != columns )
		return fail( "gridsteps differs from the hash size" );
	for ( float v : r )
		if ( !isfinite( v ) ) return fail( "bounds not finite" );
	if ( r[1] == r[0] ) r[1] = r[0] + 0.001f;
	if ( r[3] == r[2] ) r[3] = r[2] + 0.001f;
	initSpatialHash( columns, r[0], r[1], r[2], r[3] );
	return 1;
}
