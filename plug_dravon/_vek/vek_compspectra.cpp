// vek_compspectra: component spectra and spectral residuals (see the header).
//
// Sections: helpers | solving | residual entry.
#include "vek_compspectra.h"

#include "_vek.h"
#include "vek_convert.h"
#include "vek_exp.h"
#include "vek_fitoptions.h"
#include "vek_nnls.h"
#include "vek_spectra.h"
#include "vek_spectra_eigen.h"
#include "vek_svdcoef.h"
#include "zmat.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <Eigen/Dense>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- helpers

bool zmatF64IsZeroRow( ZMat& m, int row ) {
	for ( int c = 0; c < m.cols; c++ )
		if ( !( m.getD( row, c ) == 0.0 ) ) return false;
	return true;
}

void concatMatrices( ZTLVec<ZMat*>& mats ) {
	if ( mats.count < 1 ) return;
	for ( int i = 1; i < mats.count; i++ ) {
		if ( mats.items[i] ) mats.items[0]->growRow( *mats.items[i] );
		delete mats.items[i];
	}
	mats.setCount( 1 );
}

void nonNegativeLeastSquaresSolve( ZMat& A, ZMat& X, ZMat& B ) {
	int m = A.rows, n = A.cols, p = B.cols;
	if ( X.rows != n || X.cols != p || X.type != zmatF64 ) X.alloc( n, p, zmatF64 );
	// A tall system is first reduced to its triangular factor: with A = Q R,
	// |A x - b|^2 = |R x - (Q^T b)_1..n|^2 + a constant, so each column is
	// solved on n rows instead of m, with the same solution.
	Eigen::MatrixXd a( m, n ), rhs( m, p );
	for ( int c = 0; c < n; c++ )
		for ( int r = 0; r < m; r++ )
			a( r, c ) = A.fetchD( r, c );
	for ( int c = 0; c < p; c++ )
		for ( int r = 0; r < m; r++ )
			rhs( r, c ) = B.fetchD( r, c );
	if ( m > n && n > 0 ) {
		Eigen::HouseholderQR<Eigen::MatrixXd> qr( a );
		rhs.applyOnTheLeft( qr.householderQ().transpose() );
		a = qr.matrixQR().topRows( n ).triangularView<Eigen::Upper>();
		rhs.conservativeResize( n, p );
		m = n;
	}
	int big = m > n ? m : n;
	std::vector<double> work( (size_t)m * n ), b( m > 0 ? m : 1 ), w( big > 0 ? big : 1 ),
	    zz( big > 0 ? big : 1 );
	std::vector<int> index( big > 0 ? big : 1 );
	for ( int j = 0; j < p; j++ ) {
		// The solver destroys its matrix and right-hand side: fresh copies.
		if ( m > 0 && n > 0 ) memcpy( work.data(), a.data(), sizeof( double ) * (size_t)m * n );
		for ( int r = 0; r < m; r++ )
			b[r] = rhs( r, j );
		int mda = m, mm = m, nn = n, mode = 0;
		double rnorm = 0.0;
		int rv = nnls_c( work.data(), &mda, &mm, &nn, b.data(), &X.getD( 0, j ), &rnorm, w.data(), zz.data(),
		                 index.data(), &mode );
		if ( mode != 1 ) printf( "nnls failed on column %d with mode=%d, returnVal=%d\n", j, mode, rv );
	}
}

// The marked plain observables that the simulation holds, in order.
static void absorbingSlots( KineticExperiment* e, ZTLVec<int>& slots ) {
	const int plain = e->observableCount() - expTransformedCount( *e, nullptr, nullptr );
	int rows;
	{
		PMutexLock guard( e->tracesLock );
		rows = e->traceOC.rows;
	}
	for ( int i = 0; i < plain && i < rows; i++ )
		if ( e->properties.getI( ZTmpStr( "obs%d-plot", i ), 0 ) ) slots.add( i );
}

KineticTrace* getAbsorbingObservableAmplitudes( KineticExperiment* e ) {
	ZTLVec<int> slots;
	absorbingSlots( e, slots );
	if ( !slots.count ) return new KineticTrace; // combining no traces: an empty trace
	return expObservableRows( *e, slots );
}

// ---------------------------------------------------------------- solving

int validateForSimultaneousFit( ZTLVec<ZTLPVec<char>*>& names, ZTLVec<ZMat*>& vSp,
                                ZTLVec<KineticTrace*>& vSpec3d, std::string& error ) {
	assert( names.count == vSp.count && names.count == vSpec3d.count );
	if ( names.count <= 1 ) return 1;
	ZMat* ref = nullptr;
	for ( int e = 1; e < names.count; e++ ) {
		ZTLPVec<char>& a = *names.items[0];
		ZTLPVec<char>& b = *names.items[e];
		if ( a.count != b.count ) {
			error = "All experiments must fit the same number of observables.";
			return 0;
		}
		for ( int i = 0; i < a.count; i++ )
			if ( strcmp( a.items[i], b.items[i] ) ) {
				error = "All experiments must fit the same observables, in the same order.";
				return 0;
			}
		if ( vSp.items[e] ) {
			if ( !ref ) {
				ref = vSp.items[e];
			} else {
				int same = vSp.items[e]->rows == ref->rows;
				for ( int r = 0; same && r < ref->rows; r++ )
					same = zmatF64IsZeroRow( *vSp.items[e], r ) == zmatF64IsZeroRow( *ref, r );
				if ( !same ) {
					error =
					    "Which observables have assigned spectra should be consistent across experiments.";
					return 0;
				}
			}
		}
		if ( !vSpec3d.items[e]->sameTimeEntries( *vSpec3d.items[0] ) ) {
			error =
			    "The observed time-evolved spectra for each experiment must have the same wavelength domain.";
			return 0;
		}
	}
	return 1;
}

// The spectral fitting data of one experiment.
struct SpectralFitData {
	KineticExperiment* exp = nullptr;
	ZTLPVec<char>* names = nullptr;
	ZMat *Cu = nullptr, *Ck = nullptr, *Sk = nullptr, *D = nullptr;
	KineticTrace* spectral = nullptr; // repository trace (not owned)
	~SpectralFitData() {
		delete names;
		delete Cu;
		delete Ck;
		delete Sk;
		delete D;
	}
};

// Component spectra of one system C S ~ D, merged with the assigned spectra.
static ZMat* solveSystem( SpectralFitData& f, ZMat* Cu, ZMat* D, int allowNegative ) {
	ZMat* Su = nullptr;
	if ( Cu && Cu->cols ) {
		Su = new ZMat;
		if ( allowNegative ) {
			Su->alloc( Cu->cols, D->cols, zmatF64 );
			if ( Cu->rows )
				mapOf( *Su ) =
				    mapOf( *Cu ).bdcSvd( Eigen::ComputeThinU | Eigen::ComputeThinV ).solve( mapOf( *D ) );
		} else {
			nonNegativeLeastSquaresSolve( *Cu, *Su, *D );
		}
	}
	if ( !f.Sk ) {
		assert( Su && "Sf" );
		return Su;
	}
	// Assigned spectra keep their rows among the solved ones, in the order of
	// the marked plain observables.
	KineticTrace& sp = *f.spectral;
	ZTLVec<KineticTrace*> solved, merged;
	if ( Su ) ZMatToKineticTraceVec( *Su, sp.time, solved, 0 ); // one trace per row
	ZTLVec<KineticTrace*> known;
	expKnownObservableSpectra( *f.exp, known );
	int next = 0;
	for ( int i = 0; i < known.count; i++ ) {
		if ( !f.exp->properties.getI( ZTmpStr( "obs%d-plot", i ), 0 ) ) continue;
		if ( known.items[i] )
			merged.add( known.items[i] );
		else if ( next < solved.count )
			merged.add( solved.items[next++] );
	}
	ZMat* S = KineticTraceVecToZMat( merged, 0, sp.time, sp.cols );
	for ( int i = 0; i < solved.count; i++ )
		delete solved.items[i];
	delete Su;
	return S;
}

int solveForComponentSpectra( ZTLVec<KineticExperiment*>& exps, int joint, ZTLPVec<ZMat>& spectra,
                              std::string& error, double* residuals, ZTLVec<int>* offsets,
                              int dataMinusModel ) {
	const int allowNegative = globalFitOptionI( "fitSpectraAllowNegativeAbsorbance", 1 );
	ZTLPVec<SpectralFitData> fits;
	ZTLVec<int> fitOffsets;
	for ( int i = 0; i < exps.count; i++ ) {
		KineticExperiment* e = exps.items[i];
		SpectralFitData* f = new SpectralFitData;
		f->exp = e;
		expSpectraFittingData( *e, &f->names, &f->Cu, &f->Ck, &f->Sk, &f->D, &f->spectral );
		// Without data or absorbing observables there is nothing to solve.
		if ( !f->D || !f->names->count ) {
			delete f;
			continue;
		}
		fits.add( f );
		fitOffsets.add( offsets && i < offsets->count ? offsets->items[i] : 0 );
	}
	if ( !fits.count ) return 0;

	// The results of this call start here: the caller's vector may hold some.
	const int base = spectra.count;
	int together = 0;
	if ( joint ) {
		ZTLVec<ZTLPVec<char>*> names;
		ZTLVec<ZMat*> sk;
		ZTLVec<KineticTrace*> data;
		for ( int i = 0; i < fits.count; i++ ) {
			names.add( fits.items[i]->names );
			sk.add( fits.items[i]->Sk );
			data.add( fits.items[i]->spectral );
		}
		together = validateForSimultaneousFit( names, sk, data, error );
		// The check compares assigned spectra from the second experiment on;
		// the first must split its observables the same way too, or the
		// stacked amplitudes would not line up.
		for ( int i = 1; together && i < fits.count; i++ ) {
			ZMat *a = fits.items[0]->Cu, *b = fits.items[i]->Cu;
			if ( ( a == nullptr ) != ( b == nullptr ) || ( a && a->cols != b->cols ) ) {
				error = "Which observables have assigned spectra should be consistent across experiments.";
				together = 0;
			}
		}
	}
	if ( together ) {
		SpectralFitData& first = *fits.items[0];
		ZTLVec<ZMat*> cu, d;
		for ( int i = 0; i < fits.count; i++ ) {
			if ( first.Cu ) cu.add( new ZMat( *fits.items[i]->Cu ) );
			d.add( new ZMat( *fits.items[i]->D ) );
		}
		if ( first.Cu ) concatMatrices( cu );
		concatMatrices( d );
		spectra.add( solveSystem( first, first.Cu ? cu.items[0] : nullptr, d.items[0], allowNegative ) );
		if ( first.Cu ) delete cu.items[0];
		delete d.items[0];
	} else {
		for ( int i = 0; i < fits.count; i++ )
			spectra.add( solveSystem( *fits.items[i], fits.items[i]->Cu, fits.items[i]->D, allowNegative ) );
	}

	if ( residuals ) {
		for ( int i = 0; i < fits.count; i++ ) {
			SpectralFitData& f = *fits.items[i];
			KineticTrace& sp = *f.spectral;
			ZMat* S = spectra.items[base + ( spectra.count - base == 1 ? 0 : i )];
			const int W = sp.cols, T = sp.rows;
			const int room = f.exp->properties.getI( "nDataPointsToFit", 0 );
			if ( (long long)T * W > room ) {
				trace( "The spectral residuals of experiment %d (%d x %d) do not fit its %d points.\n",
				       f.exp->id, T, W, room );
				continue;
			}
			// The model at every data time, also after the last simulated one.
			ZTLVec<int> slots;
			absorbingSlots( f.exp, slots );
			ZMat* Am;
			{
				PMutexLock guard( f.exp->tracesLock );
				Am = expSampleObservables( *f.exp, slots, sp.rowCoords, T );
			}
			if ( slots.count && slots.count == S->rows ) {
				Eigen::MatrixXd M = mapOf( *Am ) * mapOf( *S ); // T x W
				double* block = residuals + fitOffsets.items[i];
				f.exp->fitContext.spectralResiduals = block;
				const double sign = dataMinusModel ? 1.0 : -1.0;
				for ( int r = 0; r < T; r++ )
					for ( int c = 0; c < W; c++ )
						block[(size_t)r * W + c] = sign * ( sp.data[(size_t)c * T + r] - M( r, c ) );
				// A count read back from a project may leave room after the
				// spectrum; those entries carry nothing.
				for ( long long k = (long long)T * W; k < room; k++ )
					block[k] = 0.0;
			}
			delete Am;
		}
	}
	return 1;
}

// ---------------------------------------------------------------- residual entry

int solveLinearSystemsForSpectra( KineticSystem* system, double* residuals, int dataMinusModel ) {
	if ( !wholeSpectrumFitOn() ) {
		updateSVDAmplitudeCoefficients( system, nullptr );
		return 1;
	}
	ZTLVec<KineticExperiment*> exps;
	ZTLVec<int> offsets;
	int offset = 0;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( isSpectralExperiment( e, 1 ) ) {
			exps.add( e );
			offsets.add( offset );
		}
		offset += e->properties.getI( "nDataPointsToFit", 0 );
	}
	if ( !exps.count ) return 1;
	ZTLPVec<ZMat> spectra;
	std::string error;
	int joint = !globalFitOptionI( "fitSpectraComponentsPerExperiment", 0 );
	// An experiment without data or absorbing observables is skipped, not an error.
	solveForComponentSpectra( exps, joint, spectra, error, residuals, &offsets, dataMinusModel );
	return 1;
}
