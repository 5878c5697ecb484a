// Certified nonlinear least-squares problems (NIST StRD) for the solver's tests
// and benchmark: a reader of the annotated data files in tests/data/nist and the
// models with their analytic Jacobians. Each file carries its certified values in
// "# key: value" and "# param name start1 start2 value sd" header lines, then the
// data as "x y" lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Model value and gradient d f / d b at one abscissa (double and long double).
typedef double ( *NistModelFn )( double x, const double* b, double* grad );
typedef long double ( *NistModelFnL )( long double x, const long double* b, long double* grad );

struct NistProblem {
	std::string name;                // dataset name ("Misra1a")
	std::string difficulty;          // "Lower", "Average" or "Higher"
	int nParams = 0;                 // number of parameters
	double rss = 0.0;                // certified residual sum of squares
	std::vector<std::string> names;  // parameter names
	std::vector<double> start1;      // first starting point
	std::vector<double> start2;      // second starting point
	std::vector<double> certified;   // certified parameter values
	std::vector<double> certifiedSd; // certified standard deviations (0: not given)
	std::vector<double> x, y;        // data
	std::vector<long double> xl, yl; // the same data read in long double
	NistModelFn model = nullptr;     // model of this dataset
	NistModelFnL modelL = nullptr;   // the same model in long double
};

namespace nist {

template <class T> T danwood( T x, const T* b, T* g ) {
	const T xp = std::pow( x, b[1] );
	if ( g ) g[0] = xp, g[1] = b[0] * xp * std::log( x );
	return b[0] * xp;
}
template <class T> T misra1a( T x, const T* b, T* g ) {
	const T ex = std::exp( -b[1] * x );
	if ( g ) g[0] = 1 - ex, g[1] = b[0] * x * ex;
	return b[0] * ( 1 - ex );
}
template <class T> T misra1b( T x, const T* b, T* g ) {
	const T u = 1 + b[1] * x / 2, u2 = 1 / ( u * u );
	if ( g ) g[0] = 1 - u2, g[1] = b[0] * x * u2 / u;
	return b[0] * ( 1 - u2 );
}
template <class T> T boxbod( T x, const T* b, T* g ) {
	const T ex = std::exp( -b[1] * x );
	if ( g ) g[0] = 1 - ex, g[1] = b[0] * x * ex;
	return b[0] * ( 1 - ex );
}
template <class T> T lanczos( T x, const T* b, T* g ) {
	T f = 0;
	for ( int t = 0; t < 3; t++ ) {
		const T ex = std::exp( -b[2 * t + 1] * x );
		f += b[2 * t] * ex;
		if ( g ) g[2 * t] = ex, g[2 * t + 1] = -b[2 * t] * x * ex;
	}
	return f;
}
template <class T> T mgh10( T x, const T* b, T* g ) {
	const T d = x + b[2], ex = std::exp( b[1] / d ), f = b[0] * ex;
	if ( g ) g[0] = ex, g[1] = f / d, g[2] = -f * b[1] / ( d * d );
	return f;
}
template <class T> T rat42( T x, const T* b, T* g ) {
	const T ex = std::exp( b[1] - b[2] * x ), d = 1 + ex;
	if ( g ) g[0] = 1 / d, g[1] = -b[0] * ex / ( d * d ), g[2] = b[0] * x * ex / ( d * d );
	return b[0] / d;
}

// Model of a dataset by name; false when there is none.
inline bool modelFor( const std::string& name, NistProblem& p ) {
	struct Entry {
		const char* name;
		NistModelFn fn;
		NistModelFnL fnL;
	};
	static const Entry table[] = { { "DanWood", danwood<double>, danwood<long double> },
	                               { "Misra1a", misra1a<double>, misra1a<long double> },
	                               { "Misra1b", misra1b<double>, misra1b<long double> },
	                               { "BoxBOD", boxbod<double>, boxbod<long double> },
	                               { "Lanczos1", lanczos<double>, lanczos<long double> },
	                               { "Lanczos2", lanczos<double>, lanczos<long double> },
	                               { "Lanczos3", lanczos<double>, lanczos<long double> },
	                               { "MGH10", mgh10<double>, mgh10<long double> },
	                               { "Rat42", rat42<double>, rat42<long double> } };
	for ( const Entry& e : table )
		if ( name == e.name ) return p.model = e.fn, p.modelL = e.fnL, true;
	return false;
}

// Reads one annotated file; false with a message in err when it is malformed.
inline bool load( const std::string& path, NistProblem& p, std::string& err ) {
	std::ifstream in( path );
	if ( !in ) return err = "cannot open " + path, false;
	p = NistProblem();
	std::string line;
	while ( std::getline( in, line ) ) {
		if ( line.empty() ) continue;
		if ( line[0] != '#' ) {
			std::istringstream ls( line );
			std::string xs, ys;
			char* end1 = nullptr;
			char* end2 = nullptr;
			if ( !( ls >> xs >> ys ) ) return err = "bad data line: " + line, false;
			p.x.push_back( std::strtod( xs.c_str(), &end1 ) );
			p.y.push_back( std::strtod( ys.c_str(), &end2 ) );
			if ( *end1 || *end2 ) return err = "bad number in data line: " + line, false;
			p.xl.push_back( std::strtold( xs.c_str(), nullptr ) );
			p.yl.push_back( std::strtold( ys.c_str(), nullptr ) );
			continue;
		}
		if ( line.compare( 0, 5, "# ---" ) == 0 ) {
			// The verbatim original header follows; only comments until the data.
			continue;
		}
		std::istringstream ls( line.substr( 1 ) );
		std::string key;
		ls >> key;
		if ( key == "NIST" && p.name.empty() ) {
			const size_t colon = line.rfind( ": " );
			if ( colon != std::string::npos ) p.name = line.substr( colon + 2 );
		} else if ( key == "difficulty:" ) {
			ls >> p.difficulty;
		} else if ( key == "n_parameters:" ) {
			ls >> p.nParams;
		} else if ( key == "residual_sum_of_squares:" ) {
			ls >> p.rss;
		} else if ( key == "param" ) {
			std::string name;
			double s1, s2, c, sd;
			if ( !( ls >> name >> s1 >> s2 >> c >> sd ) ) return err = "bad param line: " + line, false;
			p.names.push_back( name );
			p.start1.push_back( s1 );
			p.start2.push_back( s2 );
			p.certified.push_back( c );
			p.certifiedSd.push_back( sd );
		}
	}
	if ( !modelFor( p.name, p ) ) return err = "no model for dataset '" + p.name + "'", false;
	if ( p.nParams < 1 || (int)p.names.size() != p.nParams )
		return err = "parameter lines do not match", false;
	if ( p.x.size() < (size_t)p.nParams ) return err = "too few data lines", false;
	return true;
}

// The datasets in tests/data/nist.
inline std::vector<std::string> datasetNames() {
	return { "Misra1a",  "Misra1b",  "DanWood", "BoxBOD", "Lanczos1",
	         "Lanczos2", "Lanczos3", "MGH10",   "Rat42" };
}

inline std::string pathOf( const std::string& dataDir, const std::string& name ) {
	return dataDir + "/nist/" + name + ".txt";
}

// Solver callbacks for a problem (adata = const NistProblem*): the prediction in
// hx, the error left for the solver to form from the measurements y.
inline void residual( double* b, double* hx, double* /*e*/, int /*n*/, int N, void* adata ) {
	const NistProblem* p = static_cast<const NistProblem*>( adata );
	for ( int i = 0; i < N; i++ )
		hx[i] = p->model( p->x[i], b, nullptr );
}
// Error-vector form computed in long double: e = y - f with the data read in
// long double, so that near-zero residuals keep their digits.
inline void residualPrecise( double* b, double* hx, double* e, int n, int N, void* adata ) {
	const NistProblem* p = static_cast<const NistProblem*>( adata );
	std::vector<long double> bl( b, b + n );
	for ( int i = 0; i < N; i++ ) {
		const long double f = p->modelL( p->xl[i], bl.data(), nullptr );
		hx[i] = (double)f;
		e[i] = (double)( p->yl[i] - f );
	}
}
inline void jacobian( double* b, double* jac, int n, int N, void* adata ) {
	const NistProblem* p = static_cast<const NistProblem*>( adata );
	for ( int i = 0; i < N; i++ )
		p->model( p->x[i], b, jac + (size_t)i * n );
}

// Log relative error: the number of agreeing digits of value with reference.
inline double lre( double value, double reference ) {
	if ( value == reference ) return 17.0;
	const double rel = std::fabs( value - reference ) / ( reference != 0.0 ? std::fabs( reference ) : 1.0 );
	return std::isfinite( rel ) ? std::min( 17.0, -std::log10( rel ) ) : 0.0;
}

} // namespace nist
