// vek_species: species spectra from assignments, definition files and the
// built-in templates (see the header for the table and the definitions).
#include "vek_species.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "zhashtable.h"
#include "zmat.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <math.h>
#include <sys/stat.h>

// One row per template: centre, width and height of a single band; genDefaultSpectra gives species
// i the row i - 1, so it can serve at most SPECTRA_TEMPLATE_COUNT species.
const double gSpectraTemplates[SPECTRA_TEMPLATE_COUNT][3] = {
    { 400, 10, 1 }, { 500, 10, 1 }, { 600, 10, 1 }, { 650, 10, 1 },
    { 700, 10, 1 }, { 450, 30, 1 }, { 550, 10, 1 },
};

// ---------------------------------------------------------------- Gaussian bands

int gaussianDefinitionValid( ZMat& d, const char** why ) {
	const char* reason = nullptr;
	// The checks run in order and stop at the first failure; once a reason is set, the band loop
	// below does not run.
	if ( d.type != zmatF64 )
		reason = "the matrix is not of type double";
	else if ( d.cols < 3 )
		reason = "a band needs a centre, a width and a height";
	else if ( d.rows > GAUSSIAN_DEFINITION_MAX_BANDS )
		reason = "too many bands";
	for ( int r = 0; !reason && r < d.rows; r++ ) {
		double centre = d.getD( r, 0 ), width = d.getD( r, 1 ), height = d.getD( r, 2 );
		// The comparisons are negated so that NaN is rejected: NaN <= limit is false, so the
		// negation is true.
		if ( !( fabs( centre ) <= GAUSSIAN_DEFINITION_MAX_VALUE ) ||
		     !( fabs( height ) <= GAUSSIAN_DEFINITION_MAX_VALUE ) )
			reason = "a centre or height is not a number of a usable size";
		else if ( !( width > 0.0 ) || !( width <= GAUSSIAN_DEFINITION_MAX_VALUE ) )
			reason = "a band width is not greater than 0 (or not a number of a usable size)";
	}
	// On success *why receives null.
	if ( why ) *why = reason;
	return reason == nullptr;
}

ZMat* genGaussianPDF( ZMat& def, int normalise ) {
	// Only an assert: with asserts disabled, an invalid definition is not checked here, so callers
	// validate first, as loadGaussianDefinition does.
	assert( gaussianDefinitionValid( def, nullptr ) );
	const int n = GAUSSIAN_GRID_POINTS;
	ZMat* out = new ZMat( 2, n, zmatF64 );
	double band[GAUSSIAN_GRID_POINTS];
	double peak = 0.0;
	for ( int r = 0; r < def.rows; r++ ) {
		double centre = def.getD( r, 0 ), width = def.getD( r, 1 ), height = def.getD( r, 2 );
		// The normal density 0.3989422804014327 / width * exp(-z^2 / 2) scaled so
		// that its largest grid value is the height: relative to the grid point
		// of the smallest |z| the scale cancels, which keeps bands far off the
		// grid from underflowing to a zero or denormal peak.
		double zMin2 = HUGE_VAL;
		for ( int i = 0; i < n; i++ ) {
			// Grid point i lies at GAUSSIAN_GRID_FIRST + i, one unit apart; with centre 500 and
			// width 10, the point 510 gives z = 1 and z^2 = 1.
			double z = ( GAUSSIAN_GRID_FIRST + i - centre ) / width;
			band[i] = z * z;
			if ( band[i] < zMin2 ) zMin2 = band[i];
		}
		for ( int i = 0; i < n; i++ )
			band[i] = height * exp( -0.5 * ( band[i] - zMin2 ) );
		for ( int i = 0; i < n; i++ ) {
			// Row 1 sums all bands, and peak is the largest sum seen so far.
			double& v = out->getD( 1, i );
			v += band[i];
			if ( v > peak ) peak = v;
		}
	}
	// A spectrum is divided only when its peak exceeds 1: overlapping bands that reach 1.6 are
	// divided by 1.6, while one peaking at 0.8 keeps its heights.
	if ( normalise && peak > 1.0 )
		for ( int i = 0; i < n; i++ )
			out->getD( 1, i ) /= peak;
	for ( int i = 0; i < n; i++ )
		out->getD( 0, i ) = GAUSSIAN_GRID_FIRST + i;
	return out;
}

int loadGaussianDefinition( const char* path, ZMat& out ) {
	// Cleared first, so a failed load or an invalid definition returns 0 with out empty.
	out.clear();
	if ( !out.loadCSV( path ) ) return 0;
	const char* why = nullptr;
	if ( !gaussianDefinitionValid( out, &why ) ) {
		trace( "The spectrum definition '%s' is not usable: %s\n", path, why );
		out.clear();
		return 0;
	}
	return 1;
}

// ---------------------------------------------------------------- the table

void speciesSpectraClear( ZHashTable& table ) {
	// The sources fill "S1" .. "Sn" without gaps.
	for ( int i = 1;; i++ ) {
		ZTmpStr key( "S%d", i );
		if ( !table.has( (const char*)key ) ) break;
		// Only the S keys own matrices; summary keys such as "spectraBegin" are dropped by clear()
		// alone.
		delete (ZMat*)table.getp( key );
	}
	table.clear();
}

static void putSpectrum( ZHashTable& table, int species, ZMat* m ) {
	table.putP( ZTmpStr( "S%d", species ), m );
}

int genDefaultSpectra( ZHashTable& table, int n ) {
	speciesSpectraClear( table );
	// The table is already cleared, so a request for too many species returns 0 with the table
	// empty.
	if ( n > SPECTRA_TEMPLATE_COUNT ) {
		trace( "ERROR: system has %d observables, but only %d SPECTRA_TEMPLATES exist.  No spectra loaded.\n",
		       n, SPECTRA_TEMPLATE_COUNT );
		return 0;
	}
	for ( int i = 1; i <= n; i++ ) {
		ZMat def( 1, 3, zmatF64 );
		for ( int c = 0; c < 3; c++ )
			def.getD( 0, c ) = gSpectraTemplates[i - 1][c];
		putSpectrum( table, i, genGaussianPDF( def, 1 ) );
		// The template is also written as a one-row CSV of centre, width and height, the form that
		// loadGaussianDefinition reads.
		char* path = getUserLocalFilespec( ZTmpStr( "S%d.gauss", i ), 0 );
		if ( path ) def.saveCSV( path ); // a file that cannot be written is no loss
	}
	return n;
}

int loadSpeciesSpectra( ZHashTable& table, const char* folder, int n ) {
	speciesSpectraClear( table );
	struct stat st;
	// A missing folder, or a path that is not a directory, returns 0 with the table empty.
	if ( !folder || stat( folder, &st ) != 0 || !S_ISDIR( st.st_mode ) ) return 0;
	for ( int i = 1; i <= n; i++ ) {
		ZTmpStr path( "%s/S%d.gauss", folder, i );
		ZMat def;
		// All or nothing: one unreadable or invalid file discards the spectra already built.
		if ( !loadGaussianDefinition( path, def ) ) {
			trace( "ERROR: Load spectra %s failed.  No spectra loaded.\n", (const char*)path );
			speciesSpectraClear( table );
			return 0;
		}
		putSpectrum( table, i, genGaussianPDF( def, 1 ) );
	}
	return n;
}

int getAssignedSpectra( ProjectData& data, DravonExperiment& exp, ZHashTable& table, int n ) {
	speciesSpectraClear( table );
	double begin = 1e10, end = 0.0;
	int count = 0;
	for ( int i = 0; i < n; i++ ) {
		int id = exp.properties.getI( ZTmpStr( "observableSpectraId%d", i ), -1 );
		KineticTrace* kt = id >= 0 ? data.getTraceFromId( id ) : nullptr;
		// A missing property (id -1), an unknown trace or an empty trace ends the whole call with
		// an empty table.
		if ( !kt || kt->rows < 1 || kt->cols < 1 ) {
			speciesSpectraClear( table );
			return 0;
		}
		ZMat* m = new ZMat( 2, kt->cols, zmatF64 );
		for ( int c = 0; c < kt->cols; c++ ) {
			m->getD( 0, c ) = kt->time[c];
			// The value taken is data[c * rows], the first entry of each column's run of rows, so
			// only one row of a multi-row trace is used.
			m->getD( 1, c ) = kt->data[(size_t)c * kt->rows];
		}
		putSpectrum( table, i + 1, m );
		// The range is the spectra's own, whatever the axis's unit and sign.
		if ( i == 0 || kt->time[0] < begin ) begin = kt->time[0];
		if ( i == 0 || kt->time[kt->cols - 1] > end ) end = kt->time[kt->cols - 1];
		if ( kt->cols > count ) count = kt->cols;
	}
	table.putD( "spectraBegin", begin );
	table.putD( "spectraEnd", end );
	table.putI( "nWavelengths", count );
	// The count is n spectra plus the three summary keys.
	return n + 3;
}
