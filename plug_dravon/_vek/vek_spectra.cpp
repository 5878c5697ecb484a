// vek_spectra: composite spectra and the thin SVD of spectra matrices (see
// the header for shapes and ownership).
//
// Sections: decomposition | composite spectra | synthetic spectra | dump.
#include "vek_spectra.h"

#include "kineticbase.h"
#include "vek_convert.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_species.h"
#include "vek_spectra_eigen.h"
#include "vek_runsettings.h"
#include "zhashtable.h"
#include "zfiles.h"
#include "zmat.h"
#include "zrand.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <Eigen/Dense>
#include <stdio.h>
#include <string.h>

// A new trace of `rows` rows and exactly `cols` entries, all 0.
static KineticTrace* newTrace( int rows, int cols, int withRowCoords ) {
	// The trace is set up with at least one column, and its entry count is then put back to cols,
	// or to 0 when cols is not positive. A request for zero entries therefore gives a trace that
	// has rows but no entries.
	KineticTrace* kt = new KineticTrace;
	kt->init( rows, cols > 0 ? cols : 1, 0, withRowCoords );
	kt->cols = cols > 0 ? cols : 0;
	return kt;
}

// ---------------------------------------------------------------- decomposition

// Thin SVD of a matrix with rows >= cols: U (rows x cols), s, V (cols x cols).
// A much taller matrix is first reduced to its triangular factor R (A = QR):
// the SVD of the small R, with U = Q U_R, is cheaper than that of A.
static void thinSVDTall( const Eigen::MatrixXd& a, Eigen::MatrixXd& u, Eigen::VectorXd& s,
                         Eigen::MatrixXd& v ) {
	const Eigen::Index r = a.rows(), c = a.cols();
	// The QR route is taken only when there are at least twice as many rows as columns. For
	// example, 500 x 100 goes through QR, while 150 x 100 goes straight to BDCSVD.
	if ( r >= 2 * c ) {
		Eigen::HouseholderQR<Eigen::MatrixXd> qr( a );
		// The packed QR keeps Householder vectors below the diagonal. The triangular view keeps
		// only the upper c x c factor R from the top c rows.
		Eigen::MatrixXd R = qr.matrixQR().topRows( c ).triangularView<Eigen::Upper>();
		Eigen::BDCSVD<Eigen::MatrixXd> svd( R, Eigen::ComputeFullU | Eigen::ComputeFullV );
		// U_R goes into the top c rows of an r x c zero block. Applying Q to [U_R; 0] then gives Q
		// U_R, which is the first c columns of the full product.
		u = Eigen::MatrixXd::Zero( r, c );
		u.topRows( c ) = svd.matrixU();
		u.applyOnTheLeft( qr.householderQ() ); // in place, never an r x r matrix
		s = svd.singularValues();
		v = svd.matrixV();
	} else {
		// Since rows >= cols here, the thin factors are already U (r x c) and V (c x c).
		Eigen::BDCSVD<Eigen::MatrixXd> svd( a, Eigen::ComputeThinU | Eigen::ComputeThinV );
		u = svd.matrixU();
		s = svd.singularValues();
		v = svd.matrixV();
	}
}

static void toZMat( const Eigen::MatrixXd& e, ZMat& z ) {
	z.alloc( (int)e.rows(), (int)e.cols(), zmatF64 );
	if ( e.size() ) memcpy( z.data, e.data(), sizeof( double ) * (size_t)e.size() );
}

int spectraThinSVD( ZMat& A, ZMat& U, ZMat& W, ZMat& Vt ) {
	U.clear();
	W.clear();
	Vt.clear();
	// An empty matrix or a type other than zmatF64 returns 0 before any mapping, with the three
	// outputs already cleared.
	if ( A.type != zmatF64 || A.rows < 1 || A.cols < 1 ) return 0;
	MapMat a = mapOf( A );
	// A NaN or infinite element makes the call return 0, with U, W and Vt left empty.
	if ( !a.allFinite() ) return 0;
	Eigen::MatrixXd u, v;
	Eigen::VectorXd s;
	// The wide case is transposed so that thinSVDTall always gets rows >= cols.
	if ( A.rows >= A.cols ) {
		thinSVDTall( a, u, s, v );
		toZMat( u, U );
		toZMat( v.transpose(), Vt );
	} else {
		// A' = U' S V'^T gives A = V' S U'^T.
		thinSVDTall( a.transpose(), u, s, v );
		// The factors of the transpose swap roles. For example, a 3 x 10 A gives u 10 x 3 and v 3
		// x 3, so U = v is 3 x 3 and Vt = u^T is 3 x 10.
		toZMat( v, U );
		toZMat( u.transpose(), Vt );
	}
	// s is an Eigen vector, so W comes out as an m x 1 column.
	toZMat( s, W );
	return 1;
}

double spectraComponentThreshold( ZMat& data ) {
	double peak = 0;
	// The peak is the largest absolute element. A matrix that is empty or not zmatF64 gives a
	// threshold of 0, so every positive singular value counts.
	if ( data.type == zmatF64 && data.rows > 0 && data.cols > 0 ) peak = mapOf( data ).cwiseAbs().maxCoeff();
	return runSettings().Vek_spectraSingularValCutoff * peak;
}

int decompSpectra( ZMat& data, const double* times, const double* wavelengths, KineticTrace** amplitudes,
                   ZMat** singularValues, KineticTrace** basis, KineticTrace** reconstruction ) {
	ZMat U, W, Vt;
	if ( !spectraThinSVD( data, U, W, Vt ) ) {
		trace( "decompSpectra: the %d x %d matrix cannot be decomposed.\n", data.rows, data.cols );
		return -1;
	}
	const int R = data.rows, C = data.cols, m = W.rows;
	const double least = spectraComponentThreshold( data );
	int k = 0;
	// W is descending, so the first value that fails ends the count. For example, W = 5, 0.3, 0.01
	// with a threshold of 0.02 gives k = 2, and three values are printed.
	while ( k < m && k < runSettings().Vek_spectraMaxComponents ) {
		const double w = W.getD( k, 0 );
		printf( "Singular Value %d = %g\n", k, w );
		// The negated comparison also stops the count on 0 and on NaN, which a plain w < least
		// would let through.
		if ( w < least || !( w > 0 ) ) break;
		k++;
	}
	fflush( stdout );
	if ( amplitudes ) {
		// The entries run over the R times and the rows over the k components. Component j at time
		// t is stored at t * k + j, and k may be 0.
		KineticTrace* kt = newTrace( k, R, 0 );
		for ( int t = 0; t < R; t++ ) {
			kt->time[t] = times[t];
			for ( int j = 0; j < k; j++ )
				kt->data[(size_t)t * k + j] = U.getD( t, j );
		}
		*amplitudes = kt;
	}
	if ( basis ) {
		// Row j of Vt is component j over the C wavelengths. It is stored entry-major in the same
		// way as the amplitudes.
		KineticTrace* kt = newTrace( k, C, 0 );
		for ( int c = 0; c < C; c++ ) {
			kt->time[c] = wavelengths[c];
			for ( int j = 0; j < k; j++ )
				kt->data[(size_t)c * k + j] = Vt.getD( j, c );
		}
		kt->properties.putI( "vsWavelength", 1 );
		*basis = kt;
	}
	// The product uses all m singular values, not just the k counted, so it rebuilds the data to
	// rounding rather than the truncated model.
	if ( reconstruction ) {
		MapMat u = mapOf( U ), vt = mapOf( Vt ), w = mapOf( W );
		ZMat rec( R, C, zmatF64 );
		mapOf( rec ).noalias() = u * w.col( 0 ).asDiagonal() * vt;
		*reconstruction = zmatSpectraToKineticTrace( rec, times, wavelengths );
	}
	// All m values are copied, including those after the k counted ones.
	if ( singularValues ) {
		*singularValues = new ZMat;
		( *singularValues )->copy( W );
	}
	return k;
}

// ---------------------------------------------------------------- composite spectra

void differenceSpectra( ZMat& m ) {
	// With no rows there is no reference row, so the matrix is left as it is.
	if ( m.rows < 1 ) return;
	int ref = runSettings().Vek_spectraDiffEnding ? m.rows - 1 : 0;
	for ( int c = 0; c < m.cols; c++ ) {
		// The reference value is read before its own row is zeroed. For example, a column of 1, 3,
		// 5 becomes 0, 2, 4 with the first row as reference, and -4, -2, 0 with the last.
		double rv = m.getD( ref, c );
		for ( int r = 0; r < m.rows; r++ )
			if ( r != ref ) m.getD( r, c ) -= rv;
		m.getD( ref, c ) = 0.0;
	}
}

ZMat* compositeSpectra( KineticTrace& amplitudes, ZTLVec<KineticTrace*>& spectra, int diff,
                        const double* times, int nT ) {
	int n = 0;
	// Null entries add nothing to n. Each spectra trace adds as many species as it has rows.
	for ( int i = 0; i < spectra.count; i++ )
		if ( spectra.items[i] ) n += spectra.items[i]->rows;
	// A mismatch returns before anything is allocated.
	if ( amplitudes.rows != n ) {
		trace( "num concentrations must match num component spectra\n" );
		return nullptr;
	}
	ZMat* Am = KineticTraceToZMat( amplitudes, 1, times, nT );
	ZMat* S = KineticTraceVecToZMat( spectra, 0 );
	// M is returned even when nT or the wavelength count is 0. The product Am (nT x n) times S (n
	// x W) is formed only when nT, the column count and n are all positive.
	ZMat* M = new ZMat( nT, S->cols, zmatF64 );
	if ( nT > 0 && S->cols > 0 ) {
		if ( n > 0 ) mapOf( *M ).noalias() = mapOf( *Am ) * mapOf( *S );
	}
	delete Am;
	delete S;
	if ( diff ) differenceSpectra( *M );
	return M;
}

KineticTrace* zmatSpectraToKineticTrace( ZMat& m, const double* times, const double* wavelengths ) {
	// Entry c is wavelength c, and row r within it is time r, so element (r, c) sits at c * rows +
	// r.
	KineticTrace* kt = newTrace( m.rows, m.cols, 1 );
	for ( int c = 0; c < m.cols; c++ ) {
		kt->time[c] = wavelengths[c];
		for ( int r = 0; r < m.rows; r++ )
			kt->data[(size_t)c * m.rows + r] = m.fetchD( r, c );
	}
	for ( int r = 0; r < m.rows; r++ )
		kt->rowCoords[r] = times[r];
	return kt;
}

// ---------------------------------------------------------------- synthetic spectra

ZMat* genCompositeSpectra( ProjectData& data, DravonExperiment& exp, double t0, double t1, int nT,
                           double noise, int diff, std::string& source, KineticTrace** composite,
                           KineticTrace** species ) {
	// The time step divides by nT - 1.
	if ( nT < 2 ) {
		trace( "genCompositeSpectra: %d times; at least two are needed.\n", nT );
		return nullptr;
	}
	// The folder is taken out before source is overwritten, because the same string carries the
	// folder in and the source label out.
	std::string folder = source;
	source = "User-Assigned Spectra";
	// Only the plain observables get species spectra, and the transformed ones are left out of n.
	const int n = exp.observableCount() - expTransformedCount( exp, nullptr, nullptr );
	ZHashTable table;
	int got = n > 0 ? getAssignedSpectra( data, exp, table, n ) : 0;
	if ( !got ) {
		source = "Gaussian Definitions";
		got = loadSpeciesSpectra( table, folder.empty() ? nullptr : folder.c_str(), n );
	}
	if ( !got ) {
		source = "Program Defaults";
		got = genDefaultSpectra( table, n );
	}
	// With n = 0 no source fills anything, and the empty table is accepted. The result is then
	// noise over the default grid, because v stays 0.
	if ( !got && n > 0 ) {
		trace( "genCompositeSpectra failed.  No spectra could be loaded.\n" );
		speciesSpectraClear( table );
		return nullptr;
	}
	// Only assigned spectra set these keys. Definitions and templates fall back to the Gaussian
	// grid of 350 to 700 nm with 351 points.
	const double begin = table.getD( "spectraBegin", 350.0 ), end = table.getD( "spectraEnd", 700.0 );
	const int W = table.getI( "nWavelengths", 351 );
	if ( W < 2 ) {
		trace( "genCompositeSpectra: the species spectra have a single wavelength.\n" );
		speciesSpectraClear( table );
		return nullptr;
	}
	// For example, t0 = 0, t1 = 10 and nT = 11 give dt = 1, and the default grid gives dw = (700 -
	// 350) / 350 = 1 nm.
	const double dt = ( t1 - t0 ) / ( nT - 1 ), dw = ( end - begin ) / ( W - 1 );

	// One one-row trace over wavelength per species, ready for smooth reads.
	ZTLPVec<KineticTrace> speciesTraces;
	int shared = 1;
	for ( int i = 1; i <= n; i++ ) {
		ZMat* s = (ZMat*)table.getp( ZTmpStr( "S%d", i ) );
		KineticTrace* kt = ZMatWithTimeToKineticTrace( *s, 0 );
		kt->polyFit();
		speciesTraces.add( kt );
		// shared stays 1 only when every species has exactly W entries at the same wavelengths as
		// the first. The raw values can then be used with no interpolation.
		if ( !kt->sameTimeEntries( *speciesTraces.items[0] ) || kt->cols != W ) shared = 0;
	}
	// The table's matrices are deleted here on success. Every failing return above also clears the
	// table.
	speciesSpectraClear( table );
	// s_i(c): on a shared grid the species' own entry, else its interpolation at w_c.
	ZMat S( n, W, zmatF64 );
	for ( int i = 0; i < n; i++ )
		for ( int c = 0; c < W; c++ )
			S.getD( i, c ) = shared ? speciesTraces.items[i]->data[c]
			                        : speciesTraces.items[i]->getElemSLERP( begin + c * dw, 0 );

	ZMat A( nT, n, zmatF64 );
	{
		// traceOC is read under the experiment's traces lock. Row i of traceOC is species i,
		// sampled at t0 + r * dt.
		PMutexLock lock( exp.tracesLock );
		for ( int i = 0; i < n && i < exp.traceOC.rows; i++ ) {
			// A simulation with no points gives nothing to interpolate, so A is not filled from
			// it.
			if ( exp.traceOC.cols < 1 ) break;
			for ( int r = 0; r < nT; r++ )
				A.getD( r, i ) = exp.traceOC.getElemSLERP( t0 + r * dt, i );
		}
	}
	ZMat* M = new ZMat( nT, W, zmatF64 );
	for ( int r = 0; r < nT; r++ )
		for ( int c = 0; c < W; c++ ) {
			// A deviate is drawn for every element even when noise is 0, so the random sequence
			// advances the same way in every case.
			double g = zrandGaussianF();
			double v = 0.0;
			for ( int i = 0; i < n; i++ )
				v += A.getD( r, i ) * S.getD( i, c );
			// The element is the Beer-Lambert sum over the species of amplitude times spectrum,
			// plus noise times the deviate.
			M->getD( r, c ) = noise * g + v;
		}
	if ( diff ) differenceSpectra( *M );

	if ( species ) {
		KineticTrace* kt = newTrace( n, W, 0 );
		for ( int c = 0; c < W; c++ ) {
			// On a shared grid the species' own wavelengths are used, else the evenly spaced grid
			// from begin.
			kt->time[c] = shared && n > 0 ? speciesTraces.items[0]->time[c] : begin + c * dw;
			for ( int i = 0; i < n; i++ )
				kt->data[(size_t)c * n + i] = S.getD( i, c );
		}
		kt->properties.putI( "vsWavelength", 1 );
		*species = kt;
	}
	if ( composite ) {
		// The composite has nT rows over W wavelength entries, and the row coordinates are the
		// sample times.
		KineticTrace* kt = newTrace( nT, W, 1 );
		for ( int c = 0; c < W; c++ ) {
			// Column c holds the values at the shared grid's own wavelength,
			// which an uneven grid does not place at begin + c * dw.
			kt->time[c] = shared && n > 0 ? speciesTraces.items[0]->time[c] : begin + c * dw;
			for ( int r = 0; r < nT; r++ )
				kt->data[(size_t)c * nT + r] = M->getD( r, c );
		}
		for ( int r = 0; r < nT; r++ )
			kt->rowCoords[r] = t0 + r * dt;
		*composite = kt;
	}
	return M;
}

// ---------------------------------------------------------------- dump

int printMat( const char* path, const double* values, int rows, int cols ) {
	std::string text, line;
	char num[64];
	for ( int r = 0; r < rows; r++ ) {
		line.clear();
		for ( int c = 0; c < cols; c++ ) {
			snprintf( num, sizeof num, "%g\t", values[(size_t)r * cols + c] );
			line += num;
		}
		line += "\n";
		// With a path the lines build one text for a single write. Without one, each line goes to
		// the trace log as it is made.
		if ( path )
			text += line;
		else
			trace( "%s", line.c_str() );
	}
	// Logging cannot fail, so the null-path case always reports 1.
	if ( !path ) return 1;
	// Written whole: a file that cannot be written keeps what it held.
	std::string reason;
	if ( writeFileWhole( path, text, reason ) ) return 1;
	trace( "printMat: %s\n", reason.c_str() );
	return 0;
}
