// fitdata_vectors: a FitData as the solver sees it — the vector of free
// parameters with its bounds, the way back from a solver vector, the
// covariance and errors from the final Jacobian, the data in residual order
// and the printout.
//
// The solver works on transformed values (x) of the parameter values (v):
//   CT_POSITIVE  x = sqrt(v),   v = x^2        column / 2x
//   CT_NEGATIVE  x = sqrt(-v),  v = -x^2       column / -2x
//   CT_BOUNDED rate constant with logRateParams: x = ln v, v = e^x, column / e^x
//                (v of 0 taken as 1e-15 of the rate's start: logRateFloor)
//   otherwise    x = v
// Element i of a solver vector belongs to the parameter whose fitIndex is i;
// fit indexes follow order indexes over the free parameters.
// Equality rows on the solver values (cycles and paths) restrict the
// covariance to the directions they leave free.
#include "fitdata.h"

#include "kineticbase_experiment.h"
#include "kineticbase_param.h"
#include "kineticbase_system.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "zmat_unitsvd.h"
#include "ztrace.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <Eigen/Dense>

// 1 when `name` holds, anywhere, `tag` followed by one or more digits and a
// lower-case letter: the patterns "scale_(\d+)[a-z]" and "offset_(\d+)[a-z]".
// A plain scan keeps it free of shared matcher state (fits run on workers).
static int matchesTagDigitsLetter( const char* name, const char* tag ) {
	size_t tl = strlen( tag );
	for ( const char* p = strstr( name, tag ); p; p = strstr( p + 1, tag ) ) {
		const char* q = p + tl;
		if ( !isdigit( (unsigned char)*q ) ) continue;
		while ( isdigit( (unsigned char)*q ) )
			q++;
		if ( *q >= 'a' && *q <= 'z' ) return 1;
	}
	return 0;
}

bool FitData::isLogRate( const ParamInfo& p ) const {
	return p.constraint == CT_BOUNDED && p.type == PI_REACTION_RATE && logRateParams;
}

double FitData::logRateFloor( const ParamInfo& p ) {
	return 1e-15 * ( p.initialValue > 0 && std::isfinite( p.initialValue ) ? p.initialValue : 1.0 );
}

double FitData::signalSize( KineticSystem* system ) {
	double size = 0;
	if ( !system ) return 0;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( !e ) continue;
		PMutexLock guard( e->measuredLock );
		for ( int j = 0; j < e->measured.count; j++ ) {
			KineticTrace* t = e->measured.items[j];
			if ( !t || !t->data ) continue;
			for ( size_t k = 0, n = (size_t)t->rows * (size_t)t->cols; k < n; k++ )
				if ( std::isfinite( t->data[k] ) ) size = std::max( size, fabs( t->data[k] ) );
		}
	}
	return size;
}

double FitData::offsetDefaultBound( KineticSystem* system ) {
	const double size = signalSize( system );
	return 0.1 * ( size > 0 && std::isfinite( size ) ? size : 1.0 );
}

// Solver value of a parameter value.
static double toSolver( const FitData& fd, const ParamInfo& p, double v ) {
	switch ( p.constraint ) {
	case CT_POSITIVE:
	case CT_NEGATIVE:
		return sqrt( fabs( v ) );
	default:
		if ( fd.isLogRate( p ) ) return log( v > 0 ? v : FitData::logRateFloor( p ) );
		return v;
	}
}

// Parameter value of a solver value.
static double fromSolver( const FitData& fd, const ParamInfo& p, double x ) {
	switch ( p.constraint ) {
	case CT_POSITIVE:
		return x * x;
	case CT_NEGATIVE:
		return -x * x;
	default:
		if ( fd.isLogRate( p ) ) return exp( x );
		return x;
	}
}

int FitData::createParamVectorFromParams( double*& out, int fromBestFit ) {
	int n = paramCount( -1, 1, 0 );
	if ( n == 0 ) return 0;
	out = (double*)malloc( sizeof( double ) * (size_t)n );
	assert( out );
	paramsByFitIndex.clear();
	int count = 0, all = paramCountAll();
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		assert( p );
		if ( !p->usedByFit() ) {
			p->fitIndex = -1;
			continue;
		}
		p->fitIndex = count;
		paramsByFitIndex.bputP( &p->fitIndex, sizeof( p->fitIndex ), p );
		out[count++] = toSolver( *this, *p, fromBestFit ? p->bestFitValue : p->initialValue );
	}
	assert( count == n && "count == vecsize" );
	return n;
}

int FitData::createParamBoundsVectors( double*& lowerOut, double*& upperOut ) {
	int n = paramCount( -1, 1, 0 );
	if ( n == 0 ) return 0;
	lowerOut = (double*)malloc( sizeof( double ) * (size_t)n );
	upperOut = (double*)malloc( sizeof( double ) * (size_t)n );
	assert( lowerOut && upperOut );
	int count = 0, all = paramCountAll();
	char key[PARAMNAME_MAXLEN + 2];
	double offsetBound = 0; // the default bound of the offsets, found once
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		assert( p );
		if ( !p->usedByFit() ) continue;
		double lo = -1e15, hi = 1e15;
		if ( p->constraint == CT_BOUNDED ) {
			if ( matchesTagDigitsLetter( p->name, "scale_" ) ) {
				lo = properties.getD( "scaleConstantL", 0.9 );
				hi = properties.getD( "scaleConstantU", 1.1 );
			} else if ( matchesTagDigitsLetter( p->name, "offset_" ) ) {
				// An offset is in the signal's units: its default bounds follow
				// the size of the data (0.1 of it), the user's are as typed.
				if ( !offsetBound ) offsetBound = offsetDefaultBound( fitSystem );
				lo = properties.getD( "offsetConstantL", -offsetBound );
				hi = properties.getD( "offsetConstantU", offsetBound );
			} else {
				snprintf( key, sizeof( key ), "%sL", p->name );
				lo = properties.getD( key, 0.0 );
				snprintf( key, sizeof( key ), "%sU", p->name );
				hi = properties.getD( key, 1e15 );
				if ( isLogRate( *p ) ) {
					const double floor = logRateFloor( *p );
					lo = log( lo > floor ? lo : floor );
					hi = log( hi );
				}
			}
			p->lowerBound = lo;
			p->upperBound = hi;
			printf( "Bounds for parameter %s: %g, %g\n", p->name, lo, hi );
		}
		lowerOut[count] = lo;
		upperOut[count] = hi;
		count++;
	}
	assert( count == n && "count == vecsize" );
	return n;
}

void FitData::updateParamsFromParamVector( const double* x ) {
	int all = paramCountAll();
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		assert( p && "pi" );
		p->bestFitValueLast = p->bestFitValue;
		if ( !p->usedByFit() )
			p->bestFitValue = p->initialValue;
		else
			p->bestFitValue = fromSolver( *this, *p, x[p->fitIndex] );
	}
	computeRatioParamValues();
}

void FitData::computeRatioParamValues() {
	int all = paramCountAll();
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		if ( p->constraint != CT_RATIO ) continue;
		ParamInfo* master = paramByName( p->ratioMaster );
		assert( master && "ratio master" );
		p->bestFitValue = master->bestFitValue * p->ratio;
		p->stdErr = master->stdErr * p->ratio;
	}
}

// The pseudo-inverse (Jr' Jr)^+ of the normal matrix of Jr (rows x m),
// judged and inverted on Jr with its columns scaled to unit length (see
// zmat_unitsvd.h): the result follows any change of the parameters' units,
// and the SVD of Jr itself keeps the precision that forming Jr' Jr would
// square away. A direction the data do not determine is left out. A column
// of zeros has no direction at all: its rows and columns of the result are
// 0.
static Eigen::MatrixXd scaledPseudoInverse( const Eigen::MatrixXd& Jr ) {
	const Eigen::Index m = Jr.cols();
	if ( m == 0 || Jr.rows() == 0 ) return Eigen::MatrixXd::Zero( m, m );
	Eigen::VectorXd inverseNorm;
	const Eigen::JacobiSVD<Eigen::MatrixXd> svd = unitColumnSVD( Jr, Eigen::ComputeThinV, inverseNorm );
	const Eigen::VectorXd& sv = svd.singularValues();
	Eigen::MatrixXd W = svd.matrixV();
	for ( Eigen::Index i = 0; i < sv.size(); i++ )
		W.col( i ) *= unitSvdCounts( sv, i ) ? 1.0 / sv[i] : 0.0;
	return inverseNorm.asDiagonal() * ( W * W.transpose() ) * inverseNorm.asDiagonal();
}

// Orthonormal directions (n x m, solver values) that equality rows A dq = 0
// leave free: every parameter the rows do not touch on its own, and the
// null space of the rows over those they touch. Kept apart, a parameter of
// other units is never mixed into a direction of the touched ones.
static Eigen::MatrixXd freeDirections( const double* equalityRows, int equalityCount, int n ) {
	if ( !equalityRows || equalityCount <= 0 ) return Eigen::MatrixXd::Identity( n, n );
	typedef Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> Rows;
	const Rows A = Eigen::Map<const Rows>( equalityRows, equalityCount, n );
	std::vector<int> touched, untouched;
	for ( int c = 0; c < n; c++ )
		( A.col( c ).cwiseAbs().maxCoeff() > 0.0 ? touched : untouched ).push_back( c );
	Eigen::MatrixXd At( equalityCount, (Eigen::Index)touched.size() );
	for ( size_t j = 0; j < touched.size(); j++ )
		At.col( (Eigen::Index)j ) = A.col( touched[j] );
	int rank = 0;
	Eigen::MatrixXd V;
	if ( At.cols() > 0 ) {
		Eigen::JacobiSVD<Eigen::MatrixXd> svd( At, Eigen::ComputeFullV );
		const Eigen::VectorXd& sv = svd.singularValues();
		const double tol =
		    std::max( equalityCount, (int)At.cols() ) * DBL_EPSILON * ( sv.size() ? sv[0] : 0.0 );
		for ( Eigen::Index i = 0; i < sv.size(); i++ )
			rank += sv[i] > tol;
		V = svd.matrixV();
	}
	const int nullCount = (int)touched.size() - rank;
	Eigen::MatrixXd Z = Eigen::MatrixXd::Zero( n, (Eigen::Index)untouched.size() + nullCount );
	for ( size_t j = 0; j < untouched.size(); j++ )
		Z( untouched[j], (Eigen::Index)j ) = 1.0;
	for ( int k = 0; k < nullCount; k++ )
		for ( size_t j = 0; j < touched.size(); j++ )
			Z( touched[j], ( Eigen::Index )( untouched.size() + k ) ) = V( (Eigen::Index)j, rank + k );
	return Z;
}

void FitData::computeCovarFromJacobian( const double* x, const double* jacobian, int solverLayout,
                                        const double* equalityRows, int equalityCount ) {
	const int n = paramCount( -1, 1, 0 ), rows = nDataPointsToFit;
	Eigen::MatrixXd J( rows, n ); // d residual / d solver value
	int finite = 1;
	for ( int r = 0; r < rows; r++ )
		for ( int c = 0; c < n; c++ ) {
			const double v = solverLayout ? jacobian[(size_t)r * n + c] : jacobian[(size_t)c * rows + r];
			finite = finite && std::isfinite( v );
			J( r, c ) = v;
		}

	// d value / d solver value of each column. A root-transformed parameter
	// sitting at 0 has no finite derivative in its own scale: its error is
	// reported as not computable (row and column 0).
	std::vector<int> notComputable( (size_t)n, 0 );
	Eigen::VectorXd factor = Eigen::VectorXd::Ones( n );
	for ( int c = 0; c < n; c++ ) {
		ParamInfo* p = paramByFitIndex( c );
		assert( p && "pi" );
		if ( p->constraint == CT_POSITIVE || p->constraint == CT_NEGATIVE ) {
			if ( x[c] == 0.0 ) notComputable[c] = 1;
			factor[c] = p->constraint == CT_NEGATIVE ? -2.0 * x[c] : 2.0 * x[c];
		} else if ( isLogRate( *p ) ) {
			factor[c] = exp( x[c] );
		}
	}

	// The covariance of the solver values over the directions Z that the
	// equality rows leave free (all of them without rows), Z (Jr' Jr)^+ Z'
	// with Jr = J Z, then by the chain rule in the parameters' own scale,
	// D C D with D the factors above. Nothing is computable from a Jacobian
	// that is not finite.
	Eigen::MatrixXd inv = Eigen::MatrixXd::Zero( n, n );
	if ( finite && n > 0 ) {
		const Eigen::MatrixXd Z = freeDirections( equalityRows, equalityCount, n );
		if ( Z.cols() > 0 ) inv = Z * scaledPseudoInverse( J * Z ) * Z.transpose();
		inv = factor.asDiagonal() * inv * factor.asDiagonal();
	}
	assert( inv.rows() == n && inv.cols() == n && "JTJinv bad dims" );

	// Stored as doubles with their sign: the covariance of a small signal
	// (picomolar in molar, say) lies far beyond the range of a float, and
	// so may that of a large one below it. Below the smallest normal double
	// in magnitude 0; non-finite values, and those of a parameter whose
	// error is not computable, 0.
	covariance.alloc( n, n, zmatF64 );
	for ( int a = 0; a < n; a++ )
		for ( int b = 0; b < n; b++ ) {
			const double e = inv( a, b );
			const bool held =
			    std::isfinite( e ) && fabs( e ) >= DBL_MIN && !notComputable[a] && !notComputable[b];
			covariance.putD( a, b, held ? e : 0.0 );
		}
}

int FitData::covarianceSize() const {
	if ( covariance.rows != covariance.cols || !covariance.data ) return 0;
	return covariance.type == zmatF64 || covariance.type == zmatF32 ? covariance.rows : 0;
}

double FitData::covarianceAt( int a, int b ) const {
	assert( a >= 0 && b >= 0 && a < covarianceSize() && b < covarianceSize() && "covariance index" );
	const double v = covariance.fetchD( a, b );
	if ( !std::isfinite( v ) ) return NAN;
	// Older versions stored the covariance as floats and put the largest
	// float for any value beyond it: such an element is no value.
	if ( covariance.type == zmatF32 && fabs( v ) >= (double)FLT_MAX ) return NAN;
	return v;
}

bool FitData::errorHeld( const ParamInfo& p ) {
	const ParamInfo* own = p.constraint == CT_RATIO ? paramByName( p.ratioMaster ) : &p;
	if ( !own || !own->usedByFit() ) return false;
	const int a = own->fitIndex;
	if ( a < 0 || a >= covarianceSize() ) return own->stdErr != 0;
	const double var = covarianceAt( a, a );
	if ( std::isnan( var ) ) return false;
	return own->stdErr != 0 || var > 0;
}

void FitData::updateParamErrorsFromCovar( double scale ) {
	const int n = covarianceSize();
	int all = paramCountAll();
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		if ( !p->usedByFit() ) {
			p->stdErr = 0;
			continue;
		}
		// In double precision throughout; a variance that is not held gives
		// no error (0, not computable), never a number made of it.
		const double var =
		    p->fitIndex >= 0 && p->fitIndex < n ? covarianceAt( p->fitIndex, p->fitIndex ) : 0.0;
		const double err = var > 0 ? 2.0 * sqrt( var ) * scale : 0.0;
		p->stdErr = std::isfinite( err ) ? err : 0.0;
	}
}

double* FitData::getDataToFit( double* vec ) {
	assert( fitSystem && nDataPointsToFit && "no fitSystem or data in getDataToFit" );
	if ( !vec ) {
		vec = (double*)malloc( sizeof( double ) * (size_t)nDataPointsToFit );
		assert( vec && "alloc failed in getDataToFit" );
	}
	int count = 0;
	for ( int e = 0; e < fitSystem->experiments.count; e++ ) {
		fitDataContext& ctx = fitSystem->experiments.items[e]->fitContext;
		for ( int i = 0; i < ctx.nObservables && i < FDC_FITOBSERVABLES_MAX; i++ ) {
			if ( !ctx.fitObservable[i] || ctx.nPoints[i] <= 0 ) continue;
			KineticTrace* kt = ctx.dataTrace[i];
			assert( kt );
			// A whole spectrum is fitted element by element, in storage order.
			if ( ctx.firstPoint[i] == 0 && ctx.nPoints[i] > kt->cols &&
			     ctx.nPoints[i] == kt->rows * kt->cols ) {
				for ( int k = 0; k < ctx.nPoints[i]; k++ ) {
					assert( count < nDataPointsToFit && "wrong count in getDataToFit" );
					vec[count++] = kt->data[k];
				}
				continue;
			}
			for ( int k = 0; k < ctx.nPoints[i]; k++ ) {
				int t = ctx.firstPoint[i] + k;
				assert( count < nDataPointsToFit && "wrong count in getDataToFit" );
				assert( t < kt->cols );
				vec[count++] = kt->data[(size_t)t * kt->rows + ctx.dataSignal[i]];
			}
		}
	}
	assert( count == nDataPointsToFit && "wrong count in getDataToFit" );
	return vec;
}

static char constraintLetter( int c ) {
	switch ( c ) {
	case CT_POSITIVE:
		return '+';
	case CT_RATIO:
		return 'R';
	case CT_FIXED:
		return 'X';
	case CT_NEGATIVE:
		return '-';
	case CT_BOUNDED:
		return 'B';
	default:
		return ' ';
	}
}

void FitData::print() {
	double c = 1.0;
	if ( !properties.getI( "errorsScaledBySigma", 0 ) ) {
		c = degreesOfFreedom > 0 ? sqrt( chi2 ) / sqrt( (double)degreesOfFreedom ) : 1.0;
		if ( !( c > 1.0 ) ) c = 1.0;
	}
	trace( "FitData chi2=%g, c=%g, nData=%d, normalizeType=%s\n", chi2, c, nDataPointsToFit,
	       getNormalizeTypeString( normalizeType ) );
	trace( " %c %-15s %-12s %-12s %-12s\n", ' ', "name", "initial", "bestfit", "stderr2x*c" );
	int all = paramCountAll();
	for ( int i = 0; i < all; i++ ) {
		ParamInfo* p = paramByOrder( i );
		char a[32], b[32], s[32];
		snprintf( a, sizeof( a ), "%g", p->initialValue );
		snprintf( b, sizeof( b ), "%g", p->bestFitValue );
		snprintf( s, sizeof( s ), "%g", p->stdErr * c );
		char tail[96] = "";
		if ( p->constraint == CT_RATIO )
			snprintf( tail, sizeof( tail ), " ( == %g * %s )", p->ratio, p->ratioMaster );
		else if ( p->constraint == CT_BOUNDED )
			snprintf( tail, sizeof( tail ), " [ %g, %g ]", p->lowerBound, p->upperBound );
		trace( " %c %-15s %-12s %-12s %-12s%s\n", constraintLetter( p->constraint ), p->name, a, b, s, tail );
	}
}
