// vek_import3d: three-dimensional spectra import and its decomposition.
#include "vek_import3d.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_msgbox.h"
#include "vek_runsettings.h"
#include "vek_spectra.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmat.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

// The text shown when a 3D block does not match the expected layout; it gives an example for each
// orientation and states the monotonic-header rule.
const char* importSpectraFormatText =
    "The data you are importing does not appear to be in the correct format.  3D spectra data should be "
    "formatted with a row of time values, a column of wavelength values, and absorption values for each "
    "pair.  A single alphanumeric label can be used at the top left corner, and here indicates that the "
    "rows correspond to wavelengths, and that the columns correspond to time:\n\n    wave/t 0.0    0.1    "
    "0.2    0.3\n    350.0   0.0    0.0    0.0    0.0\n    352.0   0.0    0.0    0.0    0.0\n\n\nYou may "
    "also choose to invert this relationship, and give rows of time, with columns of wavelength.  This is "
    "indicated by the label which now has been changed to indicate the rows correspond to time:\n\n    "
    "time/w 350.0  352.0\n    0.0      0.0     0.0\n    0.1      0.0     0.0\n    0.2      0.0     0.0\n\n\n"
    "Column-header values AND row-header values must be monotonically increasing or decreasing - this "
    "means no duplicate values for times or wavelengths.";

int importSpectraTimeScale() {
	return Vek_spectraImportTimeScale;
}

// Strict monotony of a header sequence, value by value.
struct Monotonic {
	// count is how many values have been accepted. The second value sets direction (1 rising, -1
	// falling), and every later value must keep that direction strictly.
	int count = 0, direction = 0;
	double previous = 0;
	// Returns 1 and takes v, or returns 0 when v is not finite, equals the first value, or breaks
	// the direction; a rejected value leaves the state as it was. Example: 1, 3, 2 gives 1, 1, 0.
	int next( double v ) {
		if ( !std::isfinite( v ) ) return 0;
		if ( count == 1 ) {
			if ( v == previous ) return 0;
			direction = v > previous ? 1 : -1;
		} else if ( count > 1 ) {
			if ( direction > 0 ? !( v > previous ) : !( v < previous ) ) return 0;
		}
		previous = v;
		count++;
		return 1;
	}
};

int readSpectraMatrix( const ImportLines& lines, const Spectra3dImport& in, ZMat& matrix,
                       std::vector<double>& times, std::vector<double>& wavelengths ) {
	// k counts the corner label plus the column headers. For titles "wave/t", "0.0", "0.1", "0.2",
	// k is 4 and cols is 3, so each data line needs at least 4 fields, and any beyond that are
	// ignored.
	int k = (int)in.titles.size();
	int cols = k - 1;
	if ( cols < 2 || in.firstLine < 0 ) return 0;
	std::vector<double> colHeaders;
	Monotonic colOrder;
	for ( int c = 1; c < k; c++ ) {
		double v = 0;
		if ( !importNumericValue( in.titles[(size_t)c].c_str(), &v ) || !colOrder.next( v ) ) return 0;
		colHeaders.push_back( v );
	}
	std::vector<double> rowHeaders, values;
	Monotonic rowOrder;
	std::vector<std::string> fields;
	// lastLine is clipped to the lines that exist. values collects the cells row by row, rows x
	// cols, in file order.
	for ( int i = in.firstLine; i <= in.lastLine && i < lines.count(); i++ ) {
		int n = splitImportFields( lines.lines[(size_t)i], &fields );
		if ( !n ) continue; // a blank line
		if ( n < k ) return 0;
		double v = 0;
		if ( !importNumericValue( fields[0].c_str(), &v ) || !rowOrder.next( v ) ) return 0;
		rowHeaders.push_back( v );
		for ( int c = 1; c < k; c++ ) {
			// A number beyond a double ("1e999") cannot be stored as the file says.
			if ( !importNumericValue( fields[(size_t)c].c_str(), &v ) || !std::isfinite( v ) ) return 0;
			values.push_back( v );
		}
	}
	int rows = (int)rowHeaders.size();
	if ( rows < 2 ) return 0;
	// Only the corner label's first four letters, in any case, choose the orientation. Any other
	// label means rows of wavelengths, so the matrix is filled transposed below.
	int rowsAreTimes = !strncasecmp( in.titles[0].c_str(), "time", 4 );
	times = rowsAreTimes ? rowHeaders : colHeaders;
	wavelengths = rowsAreTimes ? colHeaders : rowHeaders;
	int nT = (int)times.size(), nW = (int)wavelengths.size();
	// matrix always has one row per time and one column per wavelength, whichever way the file
	// lays them out.
	matrix.alloc( nT, nW, zmatF64 );
	for ( int r = 0; r < rows; r++ )
		for ( int c = 0; c < cols; c++ ) {
			double v = values[(size_t)r * cols + c];
			if ( rowsAreTimes )
				matrix.putD( r, c, v );
			else
				matrix.putD( c, r, v );
		}
	if ( in.timeScale != 0 ) {
		// The scaled times must still be finite and strictly ordered: scaling
		// can overflow large times or merge tiny ones.
		double f = pow( 10.0, -in.timeScale );
		Monotonic scaledOrder;
		// Example: timeScale 3 gives f = 0.001, so a time header of 250 becomes 0.25.
		for ( double& t : times ) {
			t *= f;
			if ( !scaledOrder.next( t ) ) return 0;
		}
	}
	// Decreasing wavelengths are made increasing by reversing the vector and swapping each row's
	// columns mirror-wise: with nW 5, columns 0 and 4 swap, 1 and 3 swap, and 2 stays. Times keep
	// their file order, rising or falling.
	if ( wavelengths.front() > wavelengths.back() ) {
		std::reverse( wavelengths.begin(), wavelengths.end() );
		for ( int r = 0; r < nT; r++ )
			for ( int c = 0; c < nW / 2; c++ ) {
				double a = matrix.getD( r, c );
				matrix.putD( r, c, matrix.getD( r, nW - 1 - c ) );
				matrix.putD( r, nW - 1 - c, a );
			}
	}
	return 1;
}

int importSpectraMatrix( const ImportLines& lines, const Spectra3dImport& in, ProjectData& data,
                         int* collectionIdOut ) {
	// Set to -1 first, so every failed return leaves the caller with no id.
	if ( collectionIdOut ) *collectionIdOut = -1;
	ZMat m;
	std::vector<double> times, waves;
	if ( !readSpectraMatrix( lines, in, m, times, waves ) ) return 0;
	KineticTrace* trace = zmatSpectraToKineticTrace( m, times.data(), waves.data() );
	// A null trace returns here, before anything has been added to data.
	if ( !trace ) return 0;
	std::string when = zTimeGetLocalTimeString();
	std::string optime = "Spectra: " + when;
	trace->properties.putS( "optime", optime.c_str() );
	trace->properties.putS( "source", "Import: Absorption vs Wavelength" );
	trace->properties.putI( "repo_import", 1 );
	trace->properties.putS( "name", "A" );
	// The trace is added before its collection so its id can be listed in it. The collection's
	// "id" is read back only after data.add.
	int traceId = data.add( trace );
	TraceCollection* c = new TraceCollection;
	c->traceIds.add( traceId );
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "vsWavelength", 1 );
	c->properties.putS( "optime", optime.c_str() );
	c->properties.putS( "source", in.filename.empty() ? "Unknown" : in.filename.c_str() );
	c->properties.putI( "repo_import", 1 );
	c->properties.putI( "plot", 1 );
	if ( in.hasHeader ) c->properties.putS( "headerText", in.headerText.c_str() );
	data.add( c );
	int idU = -1, idVt = -1;
	// A failed or empty decomposition still leaves the spectra trace and its collection in data,
	// and the function still returns 1; only idU and idVt are then not recorded.
	if ( decompSpectraToRepo( data, projectOptions, m, times.data(), waves.data(), traceId, &idU, &idVt ) ) {
		c->properties.putI( "idU", idU );
		c->properties.putI( "idVt", idVt );
	}
	if ( collectionIdOut ) *collectionIdOut = c->properties.getI( "id", -1 );
	return 1;
}

double lag1_autocorrelation( const double* values, int n ) {
	if ( n < 2 ) return NAN;
	double m = 0;
	for ( int i = 0; i < n; i++ )
		m += values[i];
	m /= n;
	// The mean is taken over all n values, the products over the n-1 neighbouring pairs, and den
	// sums squares from index 1 on. When every value equals the mean, both sums are 0 and the
	// result is NaN.
	double num = 0, den = 0;
	for ( int i = 1; i < n; i++ ) {
		num += ( values[i] - m ) * ( values[i - 1] - m );
		den += ( values[i] - m ) * ( values[i] - m );
	}
	return num / den;
}

// Names, singular values and sources of one SVD collection's traces.
static void markSvdTraces( ProjectData& data, TraceCollection* c, ZMat& s, const char* prefix, int basis ) {
	// Trace i of the collection pairs with row i of s. A trace beyond s's rows gets singular value
	// 0, and so no sigmaAvgExternal on a basis. Example: sv 2 gives sigmaAvgExternal 0.5. The
	// collection also gets S0, S1, ... holding the same values.
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		KineticTrace* t = data.getTraceFromId( c->traceIds.items[i] );
		if ( !t ) continue;
		double sv = i < s.rows ? s.getD( i, 0 ) : 0.0;
		double acc = lag1_autocorrelation( t->data, t->cols * t->rows );
		t->properties.putS( "source", ZTmpStr( "SV=%g, ACC=%g", sv, acc ) );
		t->properties.putS( "name", ZTmpStr( "%s%d", prefix, i + 1 ) );
		t->properties.putD( "singularValue", sv );
		if ( basis ) {
			t->properties.putI( "vsWavelength", 1 );
			// A zero singular value has no finite reciprocal: no external sigma.
			if ( sv != 0 ) t->properties.putD( "sigmaAvgExternal", 1.0 / sv );
		}
		c->properties.putD( ZTmpStr( "S%d", i ), sv );
	}
}

int decompSpectraToRepo( ProjectData& data, ZHashTable& options, ZMat& matrix, const double* times,
                         const double* wavelengths, int spectraTraceId, int* idUOut, int* idVtOut ) {
	// Both outputs stay -1 until the very end, so any early return reports no collections.
	if ( idUOut ) *idUOut = -1;
	if ( idVtOut ) *idVtOut = -1;
	KineticTrace *u = nullptr, *vt = nullptr;
	ZMat* s = nullptr;
	int kept = decompSpectra( matrix, times, wavelengths, &u, &s, &vt, nullptr );
	// Any failure frees whatever decompSpectra produced and adds nothing. Only a count of zero
	// with singular values present explains itself in a message.
	if ( kept <= 0 || !u || !vt || !s ) {
		if ( kept == 0 && s ) {
			// Nothing to show: no empty amplitude and spectra collections.
			double largest = s->rows ? s->getD( 0, 0 ) : 0.0, least = spectraComponentThreshold( matrix );
			trace( "decompSpectraToRepo: no component kept (largest singular value %g, least counted %g)\n",
			       largest, least );
			// The first singular value picks the message: above zero, the threshold cut every
			// component; otherwise the all-zeros text is queued.
			if ( largest > 0 )
				vekQueueMessageBox(
				    "No Spectral Components",
				    ZTmpStr( "The decomposition of the spectra kept no component: the largest "
				             "singular value (%g) is below the least that counts (%g), "
				             "Vek_spectraSingularValCutoff (%g) times the largest magnitude "
				             "in the data.\n\nNo SVD amplitudes or SVD spectra were made.",
				             largest, least, runSettings().Vek_spectraSingularValCutoff ),
				    0 );
			else
				vekQueueMessageBox( "No Spectral Components",
				                    "The spectra hold only zeros: the decomposition has no component to "
				                    "keep.\n\nNo SVD amplitudes or SVD spectra were made.",
				                    0 );
		}
		delete u;
		delete vt;
		delete s;
		return 0;
	}
	std::string when = zTimeGetLocalTimeString();
	TraceCollection* cu = data.addAsCollection( u );
	TraceCollection* cv = data.addAsCollection( vt );
	// u and vt are deleted as soon as addAsCollection returns; after that only the collections cu
	// and cv are used.
	delete u;
	delete vt;
	// Each collection records the other's id (idVt, idU), and both record the spectra trace as
	// vsWavelenId, so either one can find its partner.
	int idU = cu->properties.getI( "id", -1 ), idVt = cv->properties.getI( "id", -1 );
	cu->properties.putI( "spectralAmplitudesSVD", 1 );
	cu->properties.putI( "vsWavelenId", spectraTraceId );
	cu->properties.putS( "optime", ( "SVD amplitudes: " + when ).c_str() );
	cu->properties.putS( "source", "U (amplitudes)" );
	cu->properties.putI( "plot", 1 );
	cu->properties.putI( "idVt", idVt );
	markSvdTraces( data, cu, *s, "U", 0 );
	cv->properties.putI( "spectralBasisSVD", 1 );
	cv->properties.putI( "vsWavelength", 1 );
	cv->properties.putI( "vsWavelenId", spectraTraceId );
	cv->properties.putS( "optime", ( "SVD spectra: " + when ).c_str() );
	cv->properties.putS( "source", "Vt (basis spectra)" );
	cv->properties.putI( "plot", 1 );
	cv->properties.putI( "idU", idU );
	markSvdTraces( data, cv, *s, "Vt", 1 );
	// s is freed only after both markSvdTraces calls have read it.
	delete s;
	// The options table is pointed at the new collections and told to show repository traces.
	options.putI( "spectralAmplitudesSVD", idU );
	options.putI( "spectralBasisSVD", idVt );
	options.putI( "showRepoTraces", 1 );
	options.putI( "vsWavelenId", spectraTraceId );
	if ( idUOut ) *idUOut = idU;
	if ( idVtOut ) *idVtOut = idVt;
	return 1;
}

int decompSpectraToRepo( ZMat& matrix, const double* times, const double* wavelengths, int spectraTraceId,
                         int* idUOut, int* idVtOut ) {
	// Forwards to the general form with the global projectData and projectOptions.
	return decompSpectraToRepo( projectData, projectOptions, matrix, times, wavelengths, spectraTraceId,
	                            idUOut, idVtOut );
}
