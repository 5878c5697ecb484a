// vek_selfmodel: self-modelling of spectra (see the header for the run's
// life and the threads).
//
// Sections: record | penalty | minimisation | preparation | task and result.
#include "vek_selfmodel.h"

#include "kineticbase_trace.h"
#include "vek_convert.h"
#include "vek_data.h"
#include "vek_msgbox.h"
#include "vek_spectra_eigen.h"
#include "vek_threadpool.h"
#include "zhashtable.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <Eigen/Dense>
#include <math.h>
#include <string.h>

SpectraInfo g_SpectraInfo;
std::atomic<int> gSpectraSelfModelActive( 0 );
std::atomic<unsigned char> gAbortSelfModel( 0 );

// ---------------------------------------------------------------- record

SpectraInfo::SpectraInfo()
    : spectraDenoised( nullptr ), Vt( nullptr ), wavelengths( nullptr ), times( nullptr ), lastX( nullptr ),
      dataMin( 0.0 ), dataSize( 0.0 ), spectra( nullptr ), concentrations( nullptr ), penalty( 0.0 ),
      serial( 0 ) {}

SpectraInfo::~SpectraInfo() {
	clear();
}

void SpectraInfo::clear() {
	delete spectraDenoised;
	delete Vt;
	delete[] wavelengths;
	delete[] times;
	delete lastX;
	delete spectra;
	delete concentrations;
	spectraDenoised = Vt = lastX = spectra = concentrations = nullptr;
	wavelengths = times = nullptr;
	dataMin = 0.0;
	dataSize = 0.0;
	penalty = 0.0;
}

// ---------------------------------------------------------------- penalty

double sseNegatives( ZMat& m ) {
	assert( m.type == zmatF64 );
	double s = 0.0;
	const double* v = (const double*)m.data;
	for ( size_t i = 0, n = (size_t)m.rows * m.cols; i < n; i++ )
		if ( v[i] < 0.0 ) s += v[i] * v[i];
	return s;
}

// The spectra here are combinations of the basis spectra (rows of unit
// length from the decomposition), whatever the data's units. The wavelength
// steps are measured against the axis's mean step (its range over W - 1),
// which counts kSpectraLenStep, so that the length is the same whatever the
// wavelengths' unit (nm, um, Angstrom, m, wavenumbers) and an uneven grid
// keeps its proportions. The length weighs the spectra's roughness as it
// does for spectra in nanometres at 5 nm steps.
static const double kSpectraLenStep = 5.0;

double getSpectraLen( ZMat& spectra, const double* wavelengths ) {
	const int W = spectra.cols;
	double len = 0.0;
	if ( W < 2 ) return len;
	const double meanStep = fabs( wavelengths[W - 1] - wavelengths[0] ) / ( W - 1 );
	double f = kSpectraLenStep / meanStep;
	if ( !( meanStep > 0.0 ) || !std::isfinite( f ) ) f = 1.0; // one wavelength repeated, or no axis
	for ( int r = 0; r < spectra.rows; r++ )
		for ( int c = 0; c + 1 < W; c++ ) {
			double dy = spectra.getD( r, c + 1 ) - spectra.getD( r, c ),
			       dx = f * ( wavelengths[c + 1] - wavelengths[c] );
			len += sqrt( dy * dy + dx * dx );
		}
	return len;
}

double spectraSelfModelPenalty( SpectraInfo& sp, const double* x, ZMat* spectraOut, ZMat* concOut ) {
	assert( sp.Vt && sp.spectraDenoised );
	const int k = sp.Vt->rows, W = sp.Vt->cols, T = sp.spectraDenoised->rows;
	Eigen::Map<const Eigen::MatrixXd> X( x, k, k ); // column order
	ZMat compSpectra( k, W, zmatF64 ), conc( T, k, zmatF64 );
	MapMat S = mapOf( compSpectra );
	S.noalias() = X * mapOf( *sp.Vt );

	// Pseudo-inverse of the spectra through their SVD (of the transpose,
	// which has more rows): S^T = U s V^T gives S+ = U diag(1/s) V^T.
	Eigen::JacobiSVD<Eigen::MatrixXd> svd( S.transpose(), Eigen::ComputeThinU | Eigen::ComputeThinV );
	const Eigen::VectorXd& s = svd.singularValues();
	double sMax = 0.0, sMin = HUGE_VAL;
	Eigen::VectorXd inv = Eigen::VectorXd::Zero( s.size() );
	for ( Eigen::Index i = 0; i < s.size(); i++ ) {
		if ( s( i ) == 0.0 ) continue; // a zero singular value is left out
		inv( i ) = 1.0 / s( i );
		sMax = std::max( sMax, s( i ) );
		sMin = std::min( sMin, s( i ) );
	}
	Eigen::MatrixXd P = svd.matrixU() * inv.asDiagonal() * svd.matrixV().transpose(); // W x k
	mapOf( conc ).noalias() = mapOf( *sp.spectraDenoised ) * P;

	// The concentrations and the data minimum carry the signal's unit: both
	// are judged at the size of the data (the largest magnitude of the
	// rebuilt data, 1 for data of size 1), so that the same data in another
	// unit give the same spectra and concentrations in that unit.
	const double size = sp.dataSize > 0 && std::isfinite( sp.dataSize ) ? sp.dataSize : 1.0;
	const double L = getSpectraLen( compSpectra, sp.wavelengths );
	const double NS = sseNegatives( compSpectra ), NC = sseNegatives( conc ) / ( size * size );
	const double m = sp.dataMin / size;
	const double wS = m < -0.05 ? 0.0 : 50.0, wC = m < -0.5 ? 50.0 : 1.0;
	// Without a non-zero singular value the spectra are all 0: no usable point.
	const double cond = sMax > 0.0 ? ( sMax / sMin ) * ( sMax / sMin ) - 1.0 : HUGE_VAL;
	if ( spectraOut ) spectraOut->copy( compSpectra );
	if ( concOut ) concOut->copy( conc );
	return L + wC * NC + wS * NS + cond;
}

double NR3MinimizerContext::operator()( const MinVector& x ) {
	if ( isnan( x[0] ) ) {
		trace( "QNAN encountered in params passed to selfmodel penalty fn.  Aborting minimization.\n" );
		gAbortSelfModel = 1;
		return 0.0;
	}
	assert( sp );
	assert( sp->Vt );
	assert( sp->Vt->rows * sp->Vt->rows == x.size() );
	const int k = sp->Vt->rows;
	if ( !sp->lastX ) sp->lastX = new ZMat;
	if ( !sp->spectra ) sp->spectra = new ZMat;
	if ( !sp->concentrations ) sp->concentrations = new ZMat;
	sp->lastX->alloc( k, k, zmatF64 );
	memcpy( sp->lastX->data, x.v, sizeof( double ) * (size_t)x.size() );
	sp->penalty = spectraSelfModelPenalty( *sp, x.v, sp->spectra, sp->concentrations );
	return sp->penalty;
}

void NR3MinimizerContext::df( const MinVector& x, MinVector& g ) {
	const int n = x.size();
	if ( gAbortSelfModel ) {
		for ( int j = 0; j < n; j++ )
			g[j] = 0.0;
		return;
	}
	// The minimiser asks for the gradient only at the point it evaluated last.
	assert( sp->lastX && x.size() == sp->lastX->rows * sp->lastX->cols );
	for ( int j = 0; j < n; j++ )
		assert( x[j] == ( (const double*)sp->lastX->data )[j] );
	// The probes go through the pure penalty, so the record keeps describing x.
	std::vector<double> probe( x.v, x.v + n );
	for ( int j = 0; j < n; j++ ) {
		probe[j] = x[j] + 0.1;
		double up = spectraSelfModelPenalty( *sp, probe.data(), nullptr, nullptr );
		probe[j] = x[j] - 0.1;
		double down = spectraSelfModelPenalty( *sp, probe.data(), nullptr, nullptr );
		probe[j] = x[j];
		g[j] = ( up - down ) / 0.2;
	}
}

// ---------------------------------------------------------------- minimisation

void spectraSelfModelNR3( SpectraInfo* si ) {
	assert( si->Vt && si->spectraDenoised );
	const int k = si->Vt->rows;
	MinVector x( k * k );
	for ( int i = 0; i < k; i++ )
		for ( int j = 0; j < k; j++ )
			x[j * k + i] = i == j ? 1.0 : 0.0;
	NR3MinimizerContext ctx( si );
	int iter = 0;
	double fret = 0.0;
	try {
		dfpmin( x, 1e-4, iter, fret, ctx );
	} catch ( MinimizerError& ) {
		trace( "WARNING: the NR3 minimization did not converge.\n" );
	}
	gAbortSelfModel = 0;
	trace( "Minimum penalty found (NR3): %g\n", si->penalty );
}

void spectraSelfModel( SpectraInfo* si ) {
	spectraSelfModelNR3( si );
	// The run's record travels as a pointer record: no text can name it.
	ZHashTable* msg = new ZHashTable( 8 );
	msg->putS( "type", "Vek_SpectraSelfModelComplete" );
	msg->putP( "spectraInfo", si );
	msg->putI( "serial", si->serial );
	zMsgQueue( msg );
}

// ---------------------------------------------------------------- preparation

static void refuse( const char* text ) {
	trace( "Self-modelling refused: %s\n", text );
	vekQueueMessageBox( "Self-modelling of spectra", text );
}

// The first `count` traces of the collection when each has a row and all
// share the first one's entry count (at least one entry); else 0.
static int tracesFit( ProjectData& data, TraceCollection& tc, int count, ZTLVec<KineticTrace*>& out ) {
	out.clear();
	data.getTracesFromCollection( tc, out );
	if ( out.count < count || count < 1 ) return 0;
	for ( int i = 0; i < count; i++ )
		if ( out.items[i]->rows < 1 || out.items[i]->cols < 1 || out.items[i]->cols != out.items[0]->cols )
			return 0;
	return 1;
}

SpectraInfo* prepareSpectraForSelfModel( ProjectData& data, int vtId, int uId ) {
	if ( gSpectraSelfModelActive ) {
		refuse( "A self-modelling run is in progress; wait until it has finished." );
		return nullptr;
	}
	SpectraInfo& si = g_SpectraInfo;
	si.clear();
	TraceCollection* vtc = data.getTraceCollectionFromId( vtId );
	TraceCollection* uc = data.getTraceCollectionFromId( uId );
	if ( !vtc || !uc || !vtc->traceIds.count || !uc->traceIds.count ) {
		refuse( "The basis spectra or their amplitudes are missing from the repository." );
		return nullptr;
	}
	ZTLVec<KineticTrace*> vts, us;
	data.getTracesFromCollection( *vtc, vts );
	int k = 0;
	while ( k < vts.count && vts.items[k]->properties.getI( "plot", 0 ) )
		k++;
	if ( k == 0 ) {
		refuse( "Show at least the first basis spectrum to choose the components." );
		return nullptr;
	}
	if ( !tracesFit( data, *vtc, k, vts ) || !tracesFit( data, *uc, k, us ) ) {
		refuse( "The basis spectra and amplitudes do not form a decomposition." );
		return nullptr;
	}
	si.Vt = TraceCollectionToZMat( data, *vtc, k );
	ZMat* ut = TraceCollectionToZMat( data, *uc, k ); // k x T
	const int W = si.Vt->cols, T = ut->cols;
	si.wavelengths = new double[W];
	memcpy( si.wavelengths, vts.items[0]->time, sizeof( double ) * W );
	si.times = new double[T];
	memcpy( si.times, us.items[0]->time, sizeof( double ) * T );
	Eigen::VectorXd s( k );
	for ( int i = 0; i < k; i++ )
		s( i ) = vtc->properties.getD( ZTmpStr( "S%d", i ), 0.0 );
	si.spectraDenoised = new ZMat( T, W, zmatF64 );
	mapOf( *si.spectraDenoised ).noalias() = mapOf( *ut ).transpose() * s.asDiagonal() * mapOf( *si.Vt );
	delete ut;
	si.dataMin = T > 0 && W > 0 ? mapOf( *si.spectraDenoised ).minCoeff() : 1e100;
	si.dataSize = T > 0 && W > 0 ? mapOf( *si.spectraDenoised ).cwiseAbs().maxCoeff() : 0.0;
	si.serial++;
	return &si;
}

// ---------------------------------------------------------------- task and result

// Frees the record; a task dropped unrun ends the run it would have made.
static void deleteSpectraTaskArgs( void* arg ) {
	SpectraTaskArgs* a = static_cast<SpectraTaskArgs*>( arg );
	if ( !a->ran ) gSpectraSelfModelActive = 0;
	delete a;
}

int TP_REQUEST_spectraModel( SpectraInfo* info ) {
	if ( !g_pThreadPool ) return 0;
	SpectraTaskArgs* args = new SpectraTaskArgs{ info, 0 };
	gSpectraSelfModelActive = 1;
	if ( !g_pThreadPool->setTask( "spectraModel", TP_EXECUTE_spectraModel, args, deleteSpectraTaskArgs,
	                              0 ) ) {
		gSpectraSelfModelActive = 0;
		delete args;
		return 0;
	}
	return 1;
}

void TP_EXECUTE_spectraModel( void* record ) {
	SpectraTaskArgs* a = static_cast<SpectraTaskArgs*>( record );
	a->ran = 1;
	spectraSelfModel( a->info );
}

int requestSpectraSelfModel( ProjectData& data, int vtId, int uId ) {
	SpectraInfo* si = prepareSpectraForSelfModel( data, vtId, uId );
	if ( !si ) return 0;
	if ( !TP_REQUEST_spectraModel( si ) ) {
		refuse( "The self-modelling run could not be started." );
		return 0;
	}
	return 1;
}

int spectraSelfModelAcceptCompletion( ZHashTable* msg ) {
	// Only a pointer record names a run: a text or a number under the key is no address.
	int type = msg->getType( "spectraInfo" );
	void* address = type == zhPTR || type == zhPFR ? msg->getp( "spectraInfo", nullptr ) : nullptr;
	int serial = msg->getI( "serial", -1 );
	if ( !gSpectraSelfModelActive || address != (void*)&g_SpectraInfo || serial != g_SpectraInfo.serial ) {
		trace( "Vek_SpectraSelfModelComplete ignored: it names no live self-modelling run (%p, %d).\n",
		       address, serial );
		return 0;
	}
	return 1;
}

// One one-row trace per row of m over the axis, named "<name> %d" (from 1).
static void rowsToTraces( ZMat& m, const double* axis, const char* name, int vsWavelength,
                          ZTLVec<KineticTrace*>& out ) {
	for ( int r = 0; r < m.rows; r++ ) {
		KineticTrace* kt = new KineticTrace( 1, m.cols );
		for ( int c = 0; c < m.cols; c++ )
			kt->add( axis[c], &m.getD( r, c ) );
		kt->properties.putS( "name", ZTmpStr( "%s %d", name, r + 1 ) );
		if ( vsWavelength ) kt->properties.putI( "vsWavelength", 1 );
		out.add( kt );
	}
}

int spectraSelfModelToRepo( ProjectData& data, SpectraInfo& si ) {
	if ( !si.spectra || !si.concentrations || !si.spectra->rows ) return 0;
	ZTLVec<KineticTrace*> compSpectra, conc;
	rowsToTraces( *si.spectra, si.wavelengths, "Postulated Spectrum", 1, compSpectra );
	ZMat ct;
	zmatTranspose( *si.concentrations, ct );
	rowsToTraces( ct, si.times, "Postulated Concentration", 0, conc );
	TraceCollection* a = data.addAsCollection( compSpectra );
	a->properties.putS( "name", "Postulated Spectra" );
	a->properties.putI( "vsWavelength", 1 );
	TraceCollection* b = data.addAsCollection( conc );
	b->properties.putS( "name", "Postulated Concentrations" );
	return 1;
}
