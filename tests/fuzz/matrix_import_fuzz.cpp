// Fuzz target: the three-dimensional spectra import. The bytes are the file;
// its lines are surveyed as import type 1 and the matrix read and imported
// into a private repository, with its decomposition. Checked: a refused
// matrix adds nothing; an accepted one gives one spectra collection of one
// trace whose SVD collections (when made) name each other, and no external
// sigma that is not finite. The matrix as read holds only finite values,
// its times are finite and strictly ordered after scaling and its
// wavelengths strictly increasing. A byte-order mark put in front of the
// file gives the same lines.
#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_import3d.h"
#include "zmat.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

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
		for ( int i = 0; i < vt->traceIds.count; i++ ) {
			KineticTrace* t = pd.getTraceFromId( vt->traceIds.items[i] );
			assert( t && std::isfinite( t->properties.getD( "sigmaAvgExternal", 0 ) ) );
		}
	}
	projectOptions.clear();
	return 0;
}
