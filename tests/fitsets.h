// Helpers of the tests of fit sets and ChiScape: small fit records and
// blocks written to and read from byte strings.
#ifndef TESTS_FITSETS_H
#define TESTS_FITSETS_H

#include "fitdata.h"
#include "testfiles.h"

#include <stdio.h>

#include <string>
#include <vector>

// One parameter of a test fit.
struct TestParam {
	const char* name;
	double value; // initial and best-fit value
	int type;     // ParamInfo::type
	int constraint;
};

// A new fit with the parameters (fit indexes in order for the free ones) and
// a chi-square.
inline FitData* testFit( const std::vector<TestParam>& params, double chi2 ) {
	FitData* fd = new FitData;
	int fitIndex = 0;
	for ( const TestParam& p : params ) {
		ParamInfo* pi = fd->addParameter( p.name, p.value, p.type, p.constraint );
		pi->bestFitValue = p.value;
		pi->fitIndex = -1;
		if ( pi->usedByFit() ) {
			pi->fitIndex = fitIndex++;
			fd->paramsByFitIndex.bputP( &pi->fitIndex, sizeof( int ), pi );
		}
	}
	fd->chi2 = chi2;
	return fd;
}

// A fit of two rate constants at (a, b).
inline FitData* testFit2( double a, double b, double chi2 ) {
	return testFit( { { "k+1", a, 1, CT_FIXED }, { "k-1", b, 1, CT_FIXED }, { "k+2", 1, 1, CT_POSITIVE } },
	                chi2 );
}

// Everything a writer puts into a temporary file.
template <class F> std::string testBlockBytes( F write ) {
	FILE* f = tmpfile();
	write( f );
	std::string s = fileBytes( f );
	fclose( f );
	return s;
}

#endif
