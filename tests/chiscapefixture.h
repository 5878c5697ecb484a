// A small ChiScape analysis built by hand for the tests of the analysis
// object, its records and its report.
#ifndef TESTS_CHISCAPEFIXTURE_H
#define TESTS_CHISCAPEFIXTURE_H

#include "fitsets.h"
#include "vek_chiscape_data.h"

#include <string>
#include <utility>
#include <vector>

// The base fit: k-1 (fit index 0), k+1 (fit index 1), A0 (an initial
// concentration, fit index 2), k+2 held fixed; best chi2 chi2.
inline void chiscapeBase( ChiScapeData& cs, double chi2 = 5 ) {
	cs.FitData::clear();
	ParamInfo* kp = cs.addParameter( "k+1", 2, 1, CT_POSITIVE );
	ParamInfo* km = cs.addParameter( "k-1", 3, 1, CT_POSITIVE );
	ParamInfo* a0 = cs.addParameter( "A0", 1, 7, CT_POSITIVE );
	ParamInfo* k2 = cs.addParameter( "k+2", 4, 1, CT_FIXED );
	kp->fitIndex = 1, km->fitIndex = 0, a0->fitIndex = 2, k2->fitIndex = -1;
	for ( ParamInfo* p : { kp, km, a0 } )
		cs.paramsByFitIndex.bputP( &p->fitIndex, sizeof( int ), p );
	cs.chi2 = chi2;
	cs.settingsChanged = 0;
	cs.chi2min = cs.chi2max = chi2;
}

// A copy of the base fit with name held at value and the given chi2.
inline FitData* chiscapeSample( ChiScapeData& cs, const char* name, double value, double chi2 ) {
	FitData* f = new FitData( cs );
	ParamInfo* p = f->paramByName( name );
	p->constraint = CT_FIXED;
	p->initialValue = p->bestFitValue = value;
	f->chi2 = chi2;
	return f;
}

// Stores a boundary set of (value, chi2) samples for a parameter.
inline FitSet* chiscapeBoundarySet( ChiScapeData& cs, const char* name,
                                    const std::vector<std::pair<double, double>>& samples ) {
	FitSet* set = new FitSet;
	set->properties.putS( "name", ( std::string( "Bounds: " ) + name ).c_str() );
	set->properties.putS( "paramName1", name );
	set->properties.putD( "tolerance", 1.5 );
	for ( auto& s : samples )
		set->addFit( chiscapeSample( cs, name, s.first, s.second ) );
	set->sortByValue( name );
	cs.boundarySets.putP( name, set );
	return set;
}

// Stores a steps x steps grid over (name1, name2) spanning [lo1, hi1] x
// [lo2, hi2] (cell centres), with a fit in every cell for which chi2At
// returns a value above 0.
template <class F>
GridSet* chiscapeGrid( ChiScapeData& cs, const char* name1, const char* name2, int steps, double lo1,
                       double hi1, double lo2, double hi2, F chi2At ) {
	GridSet* g = new GridSet;
	ZHashTable& t = g->gridFits.properties;
	t.putS( "paramName1", name1 );
	t.putS( "paramName2", name2 );
	t.putI( "gridsteps", steps );
	double s1 = ( hi1 - lo1 ) / ( steps - 1 ), s2 = ( hi2 - lo2 ) / ( steps - 1 );
	g->initSpatialHash( steps, (float)( lo1 - s1 / 2 ), (float)( hi1 + s1 / 2 ), (float)( lo2 - s2 / 2 ),
	                    (float)( hi2 + s2 / 2 ) );
	for ( int r = 0; r < steps; r++ )
		for ( int c = 0; c < steps; c++ ) {
			double c2 = chi2At( r, c );
			if ( c2 <= 0 ) continue;
			double x = lo1 + c * s1, y = lo2 + r * s2;
			FitData* f = chiscapeSample( cs, name1, x, c2 );
			ParamInfo* q = f->paramByName( name2 );
			q->constraint = CT_FIXED;
			q->initialValue = q->bestFitValue = y;
			g->addFit( f, (float)x, (float)y );
		}
	cs.gridSets.putP( ( std::string( name2 ) + " vs " + name1 ).c_str(), g );
	return g;
}

#endif
