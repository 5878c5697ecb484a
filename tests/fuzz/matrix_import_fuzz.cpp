// Fuzz target: the three-dimensional spectra import. The bytes are the file;
// its lines are surveyed as import type 1 and the matrix read and imported
// into a private repository, with its decomposition. Checked: a refused
// matrix adds nothing; an accepted one gives one spectra collection of one
// trace whose SVD collections, when made, name each other, hold the same
// number (at least one) of traces, each with a positive singular value and a
// finite external sigma; when none is made, the spectra collection is the
// only one. The matrix as read holds only finite values, its times are
// finite and strictly ordered after scaling and its wavelengths strictly
// increasing; the components kept are those at or above the cut-off, and
// the same matrix scaled by 2^20 or 2^-20 (exact in binary) keeps as many.
// A byte-order mark put in front of the file gives the same lines.
#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_import3d.h"
#include "vek_spectra.h"
#include "vek_vars.h"
#include "zmat.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

// The count of components of m kept by the decomposition, with its singular
// values and the least value that counts.
static int kept( ZMat& m, const std::vector<double>& times, const std::vector<double>& waves, ZMat*& w,
                 double& least ) {
	least = spectraComponentThreshold( m );
	w = nullptr;
	return decompSpectra( m, times.data(), waves.data(), nullptr, &w, nullptr, nullptr );
}

// The components kept are the leading values at or above the least that
// counts, at most the maximum; a matrix scaled by a power of two keeps as
// many, unless a value lies within rounding of the least.
static void checkComponents( ZMat& m, const std::vector<double>& times, const std::vector<double>& waves ) {
	ZMat* w = nullptr;
	double least = 0;
	int k = kept( m, times, waves, w, least );
	if ( k < 0 ) return; // not decomposable (a singular value beyond a double)
	assert( w && w->rows == std::min( m.rows, m.cols ) );
	bool nearLeast = false;
	for ( int i = 0; i < w->rows; i++ ) {
		double v = w->getD( i, 0 );
		if ( i < k ) assert( v > 0 && v >= least );
		nearLeast |= fabs( v - least ) <= 1e-9 * fabs( least );
	}
	assert( k <= Vek_spectraMaxComponents );
	if ( k < w->rows && k < Vek_spectraMaxComponents )
		assert( w->getD( k, 0 ) < least || !( w->getD( k, 0 ) > 0 ) );
	delete w;
	// Squares of the values stay within a double at either scale.
	double peak = 0;
	for ( int r = 0; r < m.rows; r++ )
		for ( int c = 0; c < m.cols; c++ )
			peak = std::max( peak, fabs( m.getD( r, c ) ) );
	if ( nearLeast || !( peak > 1e-100 && peak < 1e100 ) ) return;
	for ( double f : { 0x1p20, 0x1p-20 } ) {
		ZMat scaled;
		scaled.copy( m );
		for ( int r = 0; r < m.rows; r++ )
			for ( int c = 0; c < m.cols; c++ )
				scaled.getD( r, c ) *= f;
		double scaledLeast = 0;
		int ks = kept( scaled, times, waves, w, scaledLeast );
		delete w;
		assert( ks == k );
	}
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	ImportLines lines;
	splitImportText( (const char*)data, size, lines );
	{
		// A UTF-8 byte-order mark put in front gives the same lines, hence
		// the same corner label, headers and matrix.
		std::string text( (const char*)data, size );
		if ( text.compare( 0, 3, "\xEF\xBB\xBF" ) != 0 ) {
			std::string marked = "\xEF\xBB\xBF" + text;
			ImportLines m;
			splitImportText( marked.data(), marked.size(), m );
			assert( m.lines == lines.lines );
		}
	}
	ImportSurvey survey;
	if ( surveyImport( lines, 1, survey ) != IMPORT_OK ) return 0;
	Spectra3dImport in;
	in.titles = survey.titles;
	in.firstLine = survey.firstDataLineIndex;
	in.lastLine = survey.lastDataLineIndex;
	in.timeScale = size % 13 - 6;
	{
		ZMat m;
		std::vector<double> times, waves;
		if ( readSpectraMatrix( lines, in, m, times, waves ) ) {
			assert( m.rows == (int)times.size() && m.cols == (int)waves.size() );
			for ( int r = 0; r < m.rows; r++ )
				for ( int c = 0; c < m.cols; c++ )
					assert( std::isfinite( m.getD( r, c ) ) );
			int up = times.size() > 1 && times[1] > times[0];
			for ( size_t i = 0; i < times.size(); i++ ) {
				assert( std::isfinite( times[i] ) );
				if ( i ) assert( up ? times[i] > times[i - 1] : times[i] < times[i - 1] );
			}
			for ( size_t i = 1; i < waves.size(); i++ )
				assert( std::isfinite( waves[i] ) && waves[i] > waves[i - 1] );
			checkComponents( m, times, waves );
		}
	}
	ProjectData pd;
	projectOptions.clear();
	int id = -1;
	if ( !importSpectraMatrix( lines, in, pd, &id ) ) {
		assert( pd.collections.count == 0 && pd.traces.count == 0 );
		return 0;
	}
	TraceCollection* c = pd.getTraceCollectionFromId( id );
	assert( c && c->traceIds.count == 1 && pd.getTraceFromId( c->traceIds.items[0] ) );
	if ( c->properties.has( "idU" ) ) {
		TraceCollection* u = pd.getTraceCollectionFromId( c->properties.getI( "idU", -1 ) );
		TraceCollection* vt = pd.getTraceCollectionFromId( c->properties.getI( "idVt", -1 ) );
		assert( u && vt );
		assert( u->properties.getI( "idVt", -1 ) == vt->properties.getI( "id", -2 ) );
		assert( pd.collections.count == 3 );
		assert( u->traceIds.count >= 1 && u->traceIds.count == vt->traceIds.count );
		for ( int i = 0; i < vt->traceIds.count; i++ ) {
			KineticTrace* t = pd.getTraceFromId( vt->traceIds.items[i] );
			assert( t && t->properties.getD( "singularValue", 0 ) > 0 );
			assert( std::isfinite( t->properties.getD( "sigmaAvgExternal", 0 ) ) );
		}
	} else {
		assert( pd.collections.count == 1 );
	}
	projectOptions.clear();
	return 0;
}
