// vek_chiscape_io: the ChiScape block of the project file and the text
// report. See vek_chiscape_data.h.
//
// Sections: writing | reading | text report.
//
// The reader accepts three versions (20120827 with user bounds and plots,
// 20110831 without plots, 20080609 without user bounds and with the older
// rate-constant names). Every count is checked against the bytes left, every
// set and grid must name parameters of the analysis's fit that each of its
// fits carries, and any refusal leaves the analysis empty.
#include "vek_chiscape_data.h"

#include "kineticbase_blockio.h"
#include "kineticbase_system.h"
#include "ui_chiscape.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zendian.h"
#include "zfiles.h"
#include "ztrace.h"

#include <assert.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

extern ZHashTable projectOptions;

// Bytes of the smallest FitSet block (version, empty table, count, key) and
// of the smallest GridSet block (three of them after the grid's header).
enum {
	fitSetBlockMinBytes = 4 + 4 + 16 + 4 + 32,
	gridSetBlockMinBytes = 4 + 16 + 8 + 3 * fitSetBlockMinBytes,
};

// =====================================================================
// WRITING
// =====================================================================

int ChiScapeData::saveBinary( FILE* file ) {
	trace( "ChiScape::saveBinary() begin ...\n" );
	int ok = saveBinaryCompatData( file ) && kineticWriteI32( file, ChiScapeData_Version ) &&
	         FitData::saveBinary( file ) && zHashTableSave( userBounds, file );
	{
		PMutexLock guard( boundaryLock );
		trace( "ChiScape saving %d boundary FitSets\n", boundarySets.numRecords );
		ok = ok && kineticWriteI32( file, boundarySets.numRecords );
		for ( int i = 0; ok && i < boundarySets.size; i++ ) {
			if ( !boundarySets.getKey( i ) ) continue;
			FitSet* set = (FitSet*)boundarySets.getValp( i );
			PMutexLock setGuard( set->mutex );
			ok = set->saveBinary( file );
		}
	}
	{
		PMutexLock guard( gridLock );
		trace( "ChiScape saving %d GridSets\n", gridSets.numRecords );
		ok = ok && kineticWriteI32( file, gridSets.numRecords );
		for ( int i = 0; ok && i < gridSets.size; i++ ) {
			if ( !gridSets.getKey( i ) ) continue;
			GridSet* grid = (GridSet*)gridSets.getValp( i );
			PMutexLock setGuard( grid->gridFits.mutex );
			ok = grid->saveBinary( file );
		}
	}
	trace( "ChiScape saving misc params\n" );
	double lo, hi;
	{
		PMutexLock guard( extremaLock );
		lo = chi2min, hi = chi2max;
	}
	ok = ok && kineticWriteI32( file, boundariesComplete ) && kineticWriteI32( file, gridComplete ) &&
	     kineticWriteF64( file, lo ) && kineticWriteF64( file, hi ) &&
	     kineticWriteI32( file, settingsChanged ) && plotData.saveBinary( file );
	trace( "ChiScape saveBinary() completed.\n" );
	return ok;
}

// =====================================================================
// READING
// =====================================================================

// An older name: its third character lies at or above ':' (reaction numbers
// above 9 were written as the character '0' + n).
static bool olderRateName( const char* name ) {
	return strlen( name ) >= 3 && (unsigned char)name[2] >= ':';
}

// The current rate-constant name of an older one.
static std::string convertRateName( const char* name ) {
	int index = 2 * (unsigned char)name[2] - 97 - ( name[1] == '+' ? 1 : 0 );
	return KineticSystem::reactionGetRateName( index );
}

// Whether every fit of a set carries every parameter of the analysis's fit.
static bool fitsCarryParams( FitSet& set, FitData& base ) {
	for ( int k = 0; k < set.fitCount; k++ )
		for ( int i = 0; i < base.paramCountAll(); i++ )
			if ( !set.ppFitData[k]->paramByName( base.paramByOrder( i )->name ) ) return false;
	return true;
}

int ChiScapeData::loadBinary( FILE* file ) {
	if ( chiscapeBusy() ) {
		trace( "ChiScape block not read: cannot load while computing chiscape\n" );
		return 0;
	}
	auto fail = [&]( const char* why ) {
		trace( "ChiScape block refused: %s\n", why );
		clear();
		return 0;
	};
	int swap = 0, pointerSize = 4;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return fail( "no compatibility header" );
	settingsChanged = 0;
	userBounds.clear();
	KineticBlockReader in( file, swap );
	int version = 0;
	if ( !in.i32( version ) ) return fail( "short block" );
	trace( "ChiScape load version %d, byteswap=%d\n", version, swap );
	bool oldNames = version == ChiScapeData_VersionOldNames;
	if ( version != ChiScapeData_Version && version != ChiScapeData_VersionNoPlots && !oldNames )
		return fail( "unknown version" );

	if ( !oldNames ) trace( "ChiScape loading bestFit\n" );
	if ( !FitData::loadBinary( file, swap ) ) return fail( "best fit unreadable" );
	if ( !oldNames && !in.table( userBounds ) ) return fail( "user bounds unreadable" );
	int include = properties.getI( "includeNonRateParams", 0 );

	int nBoundary = 0;
	if ( !in.count( nBoundary, fitSetBlockMinBytes ) ) return fail( "bad boundary set count" );
	if ( !oldNames ) trace( "ChiScape loading %d FitSets\n", nBoundary );
	for ( int i = 0; i < nBoundary; i++ ) {
		FitSet* set = new FitSet;
		if ( !set->loadBinary( file, swap ) ) {
			delete set;
			return fail( "boundary set unreadable" );
		}
		std::string name = set->properties.getS( "paramName1", "" );
		if ( name.empty() ) {
			delete set;
			return fail( "a boundary set without paramName1" );
		}
		if ( oldNames && olderRateName( name.c_str() ) ) {
			trace( "Converting %s to ", name.c_str() );
			name = convertRateName( name.c_str() );
			trace( "%s\n", name.c_str() );
			set->properties.putS( "paramName1", name.c_str() );
		}
		if ( !paramInChiScape( name.c_str(), include ) || !fitsCarryParams( *set, *this ) ) {
			delete set;
			return fail( "a boundary set of a parameter the analysis does not scan" );
		}
		if ( !oldNames ) trace( "Loading boundaryFitSet for parameter %s\n", name.c_str() );
		PMutexLock guard( boundaryLock );
		delete (FitSet*)boundarySets.getp( name.c_str() );
		boundarySets.putP( name.c_str(), set );
	}

	int nGrid = 0;
	if ( !in.count( nGrid, gridSetBlockMinBytes ) ) return fail( "bad grid count" );
	if ( !oldNames ) trace( "ChiScape loading %d GridSets\n", nGrid );
	for ( int i = 0; i < nGrid; i++ ) {
		GridSet* grid = new GridSet;
		if ( !grid->loadBinary( file, swap ) ) {
			delete grid;
			return fail( "grid unreadable" );
		}
		ZHashTable& props = grid->gridFits.properties;
		std::string n1 = props.getS( "paramName1", "" ), n2 = props.getS( "paramName2", "" );
		if ( n1.empty() || n2.empty() ) {
			delete grid;
			return fail( "a grid without paramName1 and paramName2" );
		}
		if ( oldNames && ( olderRateName( n1.c_str() ) || olderRateName( n2.c_str() ) ) ) {
			trace( "Converting %s,%s to ", n1.c_str(), n2.c_str() );
			if ( olderRateName( n1.c_str() ) ) n1 = convertRateName( n1.c_str() );
			if ( olderRateName( n2.c_str() ) ) n2 = convertRateName( n2.c_str() );
			trace( "%s,%s\n", n1.c_str(), n2.c_str() );
			props.putS( "paramName1", n1.c_str() );
			props.putS( "paramName2", n2.c_str() );
			// The fits carry the current names: place them in the hash anew.
			ZHash2D& h = grid->spatialHash;
			grid->initSpatialHash( h.w, h.x0, h.x1, h.y0, h.y1 );
		}
		if ( n1 == n2 || !paramByName( n1.c_str() ) || !paramByName( n2.c_str() ) ||
		     !fitsCarryParams( grid->gridFits, *this ) ) {
			delete grid;
			return fail( "a grid of parameters the analysis lacks" );
		}
		if ( !oldNames ) trace( "Loading gridSet for %s vs %s\n", n1.c_str(), n2.c_str() );
		std::string key = n1 + " vs " + n2;
		PMutexLock guard( gridLock );
		delete (GridSet*)gridSets.getp( key.c_str() );
		gridSets.putP( key.c_str(), grid );
	}

	if ( !oldNames ) trace( "ChiScape loading misc params\n" );
	double lo = 0, hi = 0;
	int boundaries = 0, grids = 0;
	if ( !in.i32( boundaries ) || !in.i32( grids ) || !in.f64( lo ) || !in.f64( hi ) ||
	     !in.i32( settingsChanged ) )
		return fail( "short block" );
	boundariesComplete = boundaries;
	gridComplete = grids;
	{
		PMutexLock guard( extremaLock );
		chi2min = lo, chi2max = hi;
	}
	if ( version == ChiScapeData_Version && !plotData.loadBinary( file ) )
		return fail( "plot list unreadable" );

	// A stop request left over from an earlier run must not empty the
	// normalised set of a loaded analysis.
	computeNormalizedBoundaryFitSet( Vek_chiscapeNormPlotTolerance, false );
	if ( gridComplete ) copyChiScapeDataToHeightFields();
	trace( "ChiScape loadBinary() completed.\n" );
	return 1;
}

// =====================================================================
// TEXT REPORT
// =====================================================================

namespace {

// col(x): x left-aligned in 13 characters.
void col( FILE* f, const char* text ) {
	fprintf( f, "%-13s", text );
}

// A value to n significant digits, padded to 13 or not (the labels).
const char* digits( double v, int n, bool padded ) {
	return formatFloat( v, n, 'g', padded ? 13 : 0, 1 );
}

// A value of a table as the text exports write numbers (ten significant
// digits, "NaN", "inf", "-inf"), padded to 13 or not; a text of 13 or more
// characters is followed by a blank, so that it never runs into the next.
const char* value( const std::string& text, bool padded ) {
	static std::string buf;
	buf = text;
	if ( buf.size() >= 13 )
		buf += ' ';
	else if ( padded )
		buf.append( 13 - buf.size(), ' ' );
	return buf.c_str();
}
const char* value( double v, bool padded = false ) {
	return value( exportNumberText( v ), padded );
}
const char* gtext( double v ) {
	return value( v );
}
const char* gtext( float v ) {
	return value( exportFloatText( v ), false );
}

const char* equalsLine = "=========================================================================\n";

} // namespace

int ChiScapeData::saveText( const char* path ) {
	std::string reason;
	return saveText( path, reason );
}

int ChiScapeData::saveText( const char* path, std::string& reason ) {
	trace( "ChiScapeData::saveText to %s\n", path );
	int ok = writeFileWhole(
	    path ? path : "", [this]( FILE* f ) { return writeText( f ); }, reason );
	if ( !ok ) trace( "ChiScapeData::saveText: %s\n", reason.c_str() );
	return ok;
}

int ChiScapeData::writeText( FILE* f ) {
	double boundary = projectOptions.getD( "chiscapeColorBoundary", 1.2 );
	double threshold = boundary * chi2;
	double lo, hi;
	{
		PMutexLock guard( extremaLock );
		lo = chi2min, hi = chi2max;
	}
	int n = paramsInChiScape();

	// Header.
	fprintf( f, "PARAMCOUNT %d\n", n );
	fprintf( f, "CHI2THRESH %s\n",
	         exportNumberText( chiscapeSSETolerance( Vek_chiscapeSSETolerance, true ) ).c_str() );
	fprintf( f, "CHI2BOUND %s\n", exportNumberText( 1 / boundary ).c_str() );
	fprintf( f, "CHI2YELLOW %s\n", exportNumberText( invertNormalize( lo * boundary, lo, hi ) ).c_str() );
	fprintf( f, "\n" );

	// Parameter boundaries.
	fprintf( f, "\nPARAM-BOUNDARIES at minChi2/Chi2 threshold: %s\n", digits( 1 / boundary, 4, false ) );
	// The last column names the bounds the scan did not reach: the threshold
	// was not crossed beyond them (ChiScapeBound), so the bound lies farther
	// out than the value shown.
	col( f, "parameter" );
	col( f, "best-fit" );
	col( f, "lower" );
	col( f, "upper" );
	fprintf( f, "not reached\n" );
	std::vector<ParamInfo*> used;
	for ( int i = 0; i < paramCountAll(); i++ )
		if ( paramByOrder( i )->usedByFit() ) used.push_back( paramByOrder( i ) );
	for ( ParamInfo* p : used ) {
		ChiScapeBound lower = paramBoundForChi2Threshold( p->name, threshold, false, true, false );
		ChiScapeBound upper = paramBoundForChi2Threshold( p->name, threshold, true, true, true );
		col( f, p->name );
		col( f, value( p->bestFitValue ) );
		col( f, value( lower.value ) );
		col( f, value( upper.value ) );
		fputs( lower.crossed ? ( upper.crossed ? "-" : "upper" ) : ( upper.crossed ? "lower" : "both" ), f );
		fprintf( f, "\n" );
	}
	fprintf( f, "\n" );

	// Fits within the threshold, sorted by the first used parameter.
	fprintf( f, "Fits within minChi2/Chi2 threshold: %s\n", digits( 1 / boundary, 4, false ) );
	FitSet within;
	{
		PMutexLock guard( boundaryLock );
		for ( int i = 0; i < paramCountAll(); i++ ) {
			ParamInfo* p = paramByOrder( i );
			if ( !p ) {
				trace( "WARNING: paramByOrder(%d) returned NULL!\n", i );
				continue;
			}
			FitSet* set = (FitSet*)boundarySets.getp( p->name );
			for ( int k = 0; set && k < set->fitCount; k++ ) {
				if ( !set->ppFitData[k] ) {
					trace( "WARNING: ppFitData[%d] is NULL!\n", k );
					continue;
				}
				if ( set->ppFitData[k]->chi2 < threshold ) within.addFit( set->ppFitData[k] );
			}
		}
	}
	for ( ParamInfo* p : used )
		col( f, p->name );
	col( f, "minChi2/Chi2" );
	fprintf( f, "\n" );
	if ( !used.empty() ) sortSetBy( &within, used[0]->name );
	for ( int k = 0; k < within.fitCount; k++ ) {
		FitData* fit = within.ppFitData[k];
		for ( ParamInfo* p : used ) {
			ParamInfo* q = fit->paramByName( p->name );
			fputs( value( q ? q->bestFitValue : 0.0, true ), f );
		}
		fputs( value( chi2 / fit->chi2, true ), f );
		fprintf( f, "\n" );
	}
	within.clear( false ); // the fits belong to the boundary sets
	fprintf( f, "\n" );

	// One table per boundary set.
	fprintf( f, "1D TABLES\n" );
	for ( int i = 0; i < paramCountAll(); i++ ) {
		ParamInfo* p = paramByOrder( i );
		PMutexLock guard( boundaryLock );
		FitSet* set = boundaryFitSetHeld( p->name );
		if ( !set ) continue;
		col( f, p->name );
		fprintf( f, "minChi2/Chi2\n" );
		{
			PMutexLock setGuard( set->mutex );
			sortSetBy( set, p->name );
			for ( int k = 0; k < set->fitCount; k++ ) {
				ParamInfo* q = set->ppFitData[k]->paramByName( p->name );
				fputs( value( q ? q->bestFitValue : 0.0, true ), f );
				fputs( value( chi2 / set->ppFitData[k]->chi2, true ), f );
				fprintf( f, "\n" );
			}
		}
		fprintf( f, "\n" );
	}

	// One table per pair whose grid is complete at twice the best chi2.
	fprintf( f, "2D TABLES\n" );
	for ( int k = 0; k < pairCount(); k++ ) {
		char *p1, *p2;
		getParamNamesByPairIndex( k, &p1, &p2 );
		assert( p1 && p2 && "paramName1 && paramName2" );
		PMutexLock guard( gridLock );
		GridSet* g = gridFitSetHeld( p1, p2 );
		if ( !g ) continue;
		PMutexLock setGuard( g->gridFits.mutex );
		if ( !g->isComplete( 2 * chi2 ) ) continue;
		// The labels follow the grid's own axes (its first parameter along the
		// columns), whichever order the pair was numbered in.
		std::string n1 = g->gridFits.properties.getS( "paramName1", p1 );
		std::string n2 = g->gridFits.properties.getS( "paramName2", p2 );
		p1 = &n1[0], p2 = &n2[0];
		double min1 = 1e300, max1 = -1e300, min2 = 1e300, max2 = -1e300;
		for ( int i = 0; i < g->gridFits.fitCount; i++ ) {
			ParamInfo* a = g->gridFits.ppFitData[i]->paramByName( p1 );
			ParamInfo* b = g->gridFits.ppFitData[i]->paramByName( p2 );
			if ( !a || !b ) continue;
			min1 = std::min( min1, a->bestFitValue ), max1 = std::max( max1, a->bestFitValue );
			min2 = std::min( min2, b->bestFitValue ), max2 = std::max( max2, b->bestFitValue );
		}
		fprintf( f, "\n\n%s vs %s", p2, p1 );
		fprintf( f, "    %s:[%s, ", p1, exportNumberText( min1 ).c_str() );
		fprintf( f, "%s]    %s:[%s,", exportNumberText( max1 ).c_str(), p2,
		         exportNumberText( min2 ).c_str() );
		fprintf( f, "%s]\n", exportNumberText( max2 ).c_str() );
		fputs( equalsLine, f );
		// The corner names the rows, then the columns: the second parameter
		// down the rows, the first along the columns ("rows\columns").
		char corner[2 * PARAMNAME_MAXLEN + 2];
		snprintf( corner, sizeof( corner ), "%s\\%s", p2, p1 );
		col( f, corner );
		int steps = g->gridFits.properties.getI( "gridsteps", 0 );
		if ( steps > g->spatialHash.w ) steps = g->spatialHash.w; // a stored grid holds no more cells
		if ( steps <= 0 ) {
			fprintf( f, "\n\n" );
			continue;
		}
		float x, y;
		for ( int j = 0; j < steps; j++ ) {
			g->spatialHash.getBinCentroid( 0, j, x, y );
			col( f, gtext( x ) );
		}
		fprintf( f, "\n" );
		for ( int i = 0; i < steps; i++ ) {
			g->spatialHash.getBinCentroid( i, 0, x, y );
			col( f, gtext( y ) );
			for ( int j = 0; j < steps; j++ ) {
				FitData* fd = g->fitInCell( i, j );
				if ( !fd )
					col( f, "NC" );
				else if ( fd->chi2 == 0.0 )
					col( f, "inf" ); // a perfect fit: best chi2 / 0
				else
					col( f, value( chi2 / fd->chi2 ) );
			}
			fprintf( f, "\n" );
		}
		fprintf( f, "\n" );
	}

	// The normalised set against each forward rate constant.
	fprintf( f, "\n\nNORMALIZED FWDRATE TABLES\n" );
	{
		PMutexLock guard( normalizedSet.mutex );
		for ( ParamInfo* p : used ) {
			if ( p->type != 1 && p->type != 3 ) continue;
			if ( strchr( p->name, '+' ) ) {
				fprintf( f, "Normalized fitted params vs %s\n", p->name );
				fputs( equalsLine, f );
				col( f, p->name );
				for ( ParamInfo* q : used )
					if ( q != p ) col( f, q->name );
				fprintf( f, "\n" );
				sortSetBy( &normalizedSet, p->name );
				char key[PARAMNAME_MAXLEN + 8];
				snprintf( key, sizeof( key ), "max_%s", p->name );
				double m = normalizedSet.properties.getD( key, 1.0 );
				for ( int k = 0; k < normalizedSet.fitCount; k++ ) {
					FitData* fit = normalizedSet.ppFitData[k];
					ParamInfo* v = fit->paramByName( p->name );
					col( f, gtext( v ? v->bestFitValue * m : 0 ) );
					for ( ParamInfo* q : used ) {
						if ( q == p ) continue;
						ParamInfo* w = fit->paramByName( q->name );
						col( f, gtext( w ? w->bestFitValue : 0 ) );
					}
					fprintf( f, "\n" );
				}
			}
			fprintf( f, "\n" );
		}
	}

	return !ferror( f );
}
