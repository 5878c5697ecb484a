// vek_chiscape_bounds: the boundary search of one scanned parameter.
//
// From the analysis's best fit the parameter is held at values stepped
// geometrically away from its best-fit value, first downwards, then upwards;
// each value is a full refit of the other parameters. A side steps by the
// search multiple while the refit's chi2 stays within tolerance x best chi2,
// then bisects between the last accepted and the first rejected value until
// the gap is below 10 % of the accepted value, the range end is reached, or
// (bounded here) 60 bisection attempts or a gap below 1e-12 relative leave
// the side marked unbounded. That gap can be wider than the whole interval
// of a well-determined parameter: each crossing the samples bracket, of the
// tolerance and of the colour boundary (the minChi2/Chi2 ratio
// Vek_chiscapeColorBoundary), is then narrowed on the parameter's profile to
// 1.5 % of its distance from the best-fit value (refineCrossing), so that
// the bounds read there lie within that of the profile's. Interior sampling
// then fills empty value bins. A rejected attempt is not kept, but the set
// records per side the one with the largest chi2 (chiscapeRecordRejected):
// the bounds read it to tell a threshold crossed from a scan that ended
// inside it; and the one nearest the best-fit value above the limit
// (chiscapeRecordNearRejected), the outer end of the limit's bracket.
//
// Each computation works on its own set and its own pair of systems: the
// seed owns two new systems copied from the base fit's, every later sample
// is copied from a fit of the set and shares them. Negative best-fit values
// are searched mirrored (geometric steps on the magnitude).
#include "vek_chiscape_data.h"

#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_fit.h"
#include "vek_fitstats.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

enum { maxBisections = 60 }; // bisection attempts of one side
enum { maxRefinements = 8 }; // refits of one side's crossing of one threshold

// A refined crossing's bracket, and how far inside or outside the predicted
// crossing a refit aims (in sqrt(chi2 - best chi2), which runs about
// linearly with the value), as fractions of the crossing's distance from the
// best-fit value.
static const double crossingBracket = 0.015;
static const double crossingAim = 0.004;

// One refit; the result code of the solver run (-1: stopped).
static int refitOnce( FitData& f ) {
	f.properties.putS( "fitReturnValue", nullptr );
	f.properties.putS( "fitOverflow", nullptr );
	if ( f.paramCount( -1, 1, 0 ) ) {
		fit( f, 1, nullptr );
	} else {
		f.properties.putS( "fitSimulationStoppedShort", nullptr );
		f.chi2 = evaluateFitFunctionAtInitialParamGuesses( f, nullptr );
		// A model that cannot be simulated to its end there gives no sample,
		// as one that overflows gives none.
		if ( f.properties.has( "fitSimulationStoppedShort" ) ) f.properties.putI( "fitOverflow", 1 );
	}
	return f.properties.getI( "fitReturnValue", 0 );
}

void chiscapeOwnContexts( FitData& f, FitData& source ) {
	// Every trace of the source's systems a context may point at, with its
	// counterpart in f's systems (same experiment, same place).
	std::map<const KineticTrace*, KineticTrace*> counterpart;
	KineticSystem* from[2] = { source.fitSystem, source.jacSystem };
	KineticSystem* to[2] = { f.fitSystem, f.jacSystem };
	for ( int s = 0; s < 2; s++ ) {
		if ( !from[s] || !to[s] || from[s] == to[s] ) continue;
		int n = std::min( from[s]->experiments.count, to[s]->experiments.count );
		for ( int i = 0; i < n; i++ ) {
			KineticExperiment* a = from[s]->experiments.items[i];
			KineticExperiment* b = to[s]->experiments.items[i];
			counterpart[&a->traceOC] = &b->traceOC;
			for ( int k = 0; k < std::min( a->measured.count, b->measured.count ); k++ )
				if ( a->measured.items[k] && b->measured.items[k] )
					counterpart[a->measured.items[k]] = b->measured.items[k];
		}
	}
	for ( KineticSystem* sys : to ) {
		for ( int i = 0; sys && i < sys->experiments.count; i++ ) {
			fitDataContext& c = sys->experiments.items[i]->fitContext;
			for ( int l = 0; l < FDC_FITOBSERVABLES_MAX; l++ ) {
				auto it = counterpart.find( c.dataTrace[l] );
				if ( c.dataTrace[l] && it != counterpart.end() ) c.dataTrace[l] = it->second;
			}
		}
	}
}

static std::atomic<long> refitCount( 0 );

long chiscapeRefitCount() {
	return refitCount.load( std::memory_order_relaxed );
}

int chiscapeRefit( FitData& sample ) {
	refitCount.fetch_add( 1, std::memory_order_relaxed );
	int code = refitOnce( sample );
	for ( int i = 0;
	      i < 5 && runSettings().Vek_chiscapeRefineFits && code != -1 && sample.paramCount( -1, 1, 0 );
	      i++ ) {
		sample.copyBestFitValuesToInitialValues();
		code = refitOnce( sample );
	}
	if ( code == -1 ) return -1;
	if ( sample.properties.getI( "fitOverflow", 0 ) ) return 16;
	return 0;
}

// The search multiple, 1.25 when it would not move the value (1 or less).
static double searchMultiple() {
	double m = runSettings().Vek_chiscapeSearchMultiple;
	if ( m > 1 && isfinite( m ) ) return m;
	trace( "ChiScape: search multiple %g does not move the value, using 1.25\n", m );
	return 1.25;
}

// Geometric steps of one sweep or side: enough to cross 30 decades. A sweep
// whose end lies across zero from its start never reaches it (the steps
// only approach zero); the cap ends it.
static int maxGeometricSteps( double m ) {
	return (int)ceil( 30 * log( 10.0 ) / log( m ) ) + 1;
}

// A new sample of the parameter at x, copied from `from` (sharing its
// systems) with every other parameter starting from its best-fit value.
static FitData* newSample( FitData* from, const char* name, double x, bool setBest ) {
	FitData* a = new FitData( *from );
	a->copyBestFitValuesToInitialValues();
	ParamInfo* p = a->paramByName( name );
	p->constraint = CT_FIXED;
	p->initialValue = x;
	if ( setBest ) p->bestFitValue = x;
	return a;
}

// The sample's value of a parameter after its fit (held fixed: its value).
static double sampleValue( FitData* f, const char* name ) {
	ParamInfo* p = f->paramByName( name );
	return p->initialValue;
}

FitSet* ChiScapeData::computeBoundaryFitSet( const char* name, double lower, double upper,
                                             double tolerance ) {
	FitSet* set = new FitSet;
	char text[PARAMNAME_MAXLEN + 16];
	set->properties.putD( "tolerance", tolerance );
	snprintf( text, sizeof( text ), "Bounds: %s", name );
	set->properties.putS( "name", text );
	set->properties.putS( "paramName1", name );
	set->sortByValue( name );

	// The seed: the base fit on two systems of its own, its fit contexts
	// pointing at the data of its own system (no trace is shared with
	// another task).
	FitData* seed = new FitData;
	if ( fitSystem ) {
		seed->copy( *this, new DravonSystem, jacSystem ? new DravonSystem : nullptr, true );
		chiscapeOwnContexts( *seed, *this );
	} else {
		seed->copy( *this, nullptr, nullptr, false );
	}
	set->addFit( seed );

	double b = paramByName( name )->bestFitValue;
	trace(
	    "   \n-----------------------\n Begin Bounds Search for %s = %g in [%g,%g], chi2 = %g, tolerance = "
	    "%g\n",
	    name, b, lower, upper, chi2, tolerance );
	// During a run its copy of the user bounds decides (the panel may edit
	// the table meanwhile); a search called outside a run reads the table.
	bool sweep = ( runBounds.has( "enabled" ) ? runBounds : userBounds ).getI( "enabled", 0 );
	if ( sweep ) {
		sampleLinearRange( name, set, lower, upper );
	} else {
		searchBoundary( name, set, tolerance, lower, upper, true );
		searchBoundary( name, set, tolerance, lower, upper, false );
	}
	// The crossings of the limit and of the colour boundary (when it lies
	// inside the limit), each side not left open.
	std::vector<double> ratios = { tolerance };
	double colour = runSettings().Vek_chiscapeColorBoundary;
	if ( colour > 0 && 1 / colour > 1 && 1 / colour < tolerance ) ratios.push_back( 1 / colour );
	for ( double ratio : ratios )
		for ( bool up : { false, true } )
			if ( !set->properties.getI( up ? "unboundedUpper" : "unboundedLower", 0 ) )
				refineCrossing( name, set, ratio * chi2, tolerance, up, sweep );
	if ( runSettings().Vek_chiscapeSampleInterior ) sampleInterior( name, set, chiscapeGridSteps() );
	set->sortByValue( name );
	return set;
}

// Whether every parameter of an attempt keeps inside the range rule.
static bool inRange( FitData& attempt, FitData& base ) {
	for ( int i = 0; i < attempt.paramCountAll(); i++ ) {
		ParamInfo* p = attempt.paramByOrder( i );
		double v = p->bestFitValue;
		if ( runSettings().Vek_chiscapeParamsInRange ) {
			ParamInfo* q = base.paramByName( p->name );
			if ( !q ) continue;
			double lo = chiscapeSearchMultMin( true ) * q->bestFitValue;
			double hi = chiscapeSearchMultMax( true ) * q->bestFitValue;
			if ( lo > hi ) std::swap( lo, hi );
			if ( v > hi || v < lo ) return false;
		} else if ( fabs( v ) > runSettings().Vek_chiscapeMaxParameterValue ) {
			return false;
		}
	}
	return true;
}

void ChiScapeData::searchBoundary( const char* name, FitSet* set, double tolerance, double lower,
                                   double upper, bool lowerSide ) {
	if ( chiscapeStopRequested() ) return;
	const char* side = lowerSide ? "lower" : "upper";
	double m = searchMultiple();
	int steps = 0;
	double b = paramByName( name )->bestFitValue;
	double bp = chiscapeSearchStart( b, lower, upper );
	// Towards lower values the step factor shrinks a positive value and grows
	// a negative one.
	double factor = ( lowerSide == ( bp > 0 ) ) ? 1 / m : m;
	double f = factor;
	double a = b, r = b;
	bool bisecting = false, aborted = false;
	int bisections = 0;
	for ( ;; ) {
		double x = bisecting ? ( r + a ) / 2 : bp * f;
		x = lowerSide ? std::max( x, lower ) : std::min( x, upper );
		if ( !isfinite( x ) ) break;
		trace( "attempt %s at %g\n", name, x );
		FitData* attempt = newSample( set->getNearestByValue( x ), name, x, true );
		int code = chiscapeRefit( *attempt );
		double ratio = attempt->chi2 / chi2;
		bool ranged = inRange( *attempt, *this );
		bool accept = false;
		if ( code == -1 ) {
			trace( "         Boundary Abort, fitter returned -1\n" );
			aborted = true;
		} else if ( code == 16 ) {
			trace( "         %s: %s -- fitReturnValue indicates error %d '%s'\n", side, name, code,
			       "overflow" );
		} else {
			accept = ratio < tolerance && ranged;
		}
		if ( accept ) {
			trace( " (good)  %s: %s = %g, chi2 = %g ( %g )\n", side, name, x, attempt->chi2, ratio );
			updateChi2Extremes( attempt->chi2 );
			set->addFit( attempt );
			a = x;
			if ( !bisecting ) f *= factor;
			if ( !bisecting && ++steps >= maxGeometricSteps( m ) ) {
				trace( "      ** %s searchBoundary ends after %d steps: side left unbounded.\n", name,
				       steps );
				set->properties.putI( lowerSide ? "unboundedLower" : "unboundedUpper", 1 );
				break;
			}
		} else {
			if ( code != -1 && code != 16 ) {
				chiscapeRecordRejected( *set, !lowerSide, x, attempt->chi2 );
				if ( ranged ) chiscapeRecordNearRejected( *set, !lowerSide, x, attempt->chi2 );
				if ( ranged )
					trace( "         %s: %s = %g, chi2 = %g ( %g rejected )\n", side, name, x, attempt->chi2,
					       ratio );
				else
					trace( "         %s: %s = %g, chi2 = %g ( rejected: RANGE )\n", side, name, x,
					       attempt->chi2 );
			}
			delete attempt;
			bisecting = true;
			r = x;
		}
		if ( aborted || chiscapeStopRequested() ) break;
		// The range end, accepted: the boundary may lie beyond the scanned
		// range. (Rejected there, the boundary lies inside: bisect.)
		if ( accept &&
		     ( lowerSide ? ( set->fitCount >= 2 && x <= lower ) : ( set->fitCount >= 3 && x >= upper ) ) ) {
			trace(
			    "      ** %s searchBoundary early out: we have reached the end of the parameter's range.\n",
			    name );
			set->properties.putI( lowerSide ? "unboundedLower" : "unboundedUpper", 1 );
			break;
		}
		if ( bisecting ) {
			// The gap rule, once a value away from b (beyond its rounding) was
			// accepted.
			if ( fabs( a - b ) > 2.220446049250313e-16 * fabs( b ) && fabs( r - a ) / fabs( a ) < 0.1 &&
			     ( lowerSide ? set->fitCount > 1 : set->fitCount >= 3 ) ) {
				trace( "      ** %s searchBoundary early out: we are within 10%% of boundary.\n", name );
				break;
			}
			// A side that never narrows to a boundary is left open.
			if ( ++bisections >= maxBisections || fabs( r - a ) <= 1e-12 * std::max( fabs( a ), 1e-300 ) ) {
				trace( "      ** %s searchBoundary gives up after %d bisections: side left unbounded.\n",
				       name, bisections );
				set->properties.putI( lowerSide ? "unboundedLower" : "unboundedUpper", 1 );
				break;
			}
		}
	}
}

void ChiScapeData::refineCrossing( const char* name, FitSet* set, double threshold, double tolerance,
                                   bool upper, bool keepAll ) {
	const char* side = upper ? "upper" : "lower";
	double b = paramByName( name )->bestFitValue;
	if ( !( threshold > chi2 ) ) return;
	double reach = sqrt( threshold - chi2 ); // sqrt(chi2 - best chi2) at the crossing
	for ( int i = 0; i < maxRefinements && !chiscapeStopRequested(); i++ ) {
		set->sortByValue( name );
		ChiScapeCrossing c = chiscapeProfileCrossing( *set, name, threshold, upper, chi2 );
		if ( !c.inner || !c.bracketed ) return;
		double gap = fabs( c.outerValue - c.innerValue ), half = fabs( c.value - b );
		if ( !( gap > crossingBracket * half ) ) return;
		// Aim just inside the predicted crossing while the inner end lies the
		// farther from it, else just outside; every third refit halves the
		// bracket, in case the prediction keeps landing on one side.
		double x;
		if ( i % 3 == 2 ) {
			x = ( c.innerValue + c.outerValue ) / 2;
		} else {
			bool inside = fabs( c.value - c.innerValue ) >= fabs( c.outerValue - c.value );
			double s = reach * ( inside ? 1 - crossingAim : 1 + crossingAim );
			x = chiscapeInterpolateCrossing( c.innerValue, c.innerChi2, c.outerValue, c.outerChi2,
			                                 chi2 + s * s, chi2 );
			double lo = std::min( c.innerValue, c.outerValue ), hi = std::max( c.innerValue, c.outerValue );
			x = std::min( std::max( x, lo + 0.01 * gap ), hi - 0.01 * gap );
		}
		trace( "refine %s at %g (threshold %g)\n", name, x, threshold );
		FitData* attempt = newSample( set->getNearestByValue( x ), name, x, true );
		int code = chiscapeRefit( *attempt );
		bool usable = code == 0 && isfinite( attempt->chi2 ) && ( keepAll || inRange( *attempt, *this ) );
		if ( !usable ) {
			// Stopped, overflowed or out of range: the bracket stays as it is.
			delete attempt;
			return;
		}
		if ( keepAll || attempt->chi2 / chi2 < tolerance ) {
			trace( " (good)  %s: %s = %g, chi2 = %g ( %g )\n", side, name, x, attempt->chi2,
			       attempt->chi2 / chi2 );
			updateChi2Extremes( attempt->chi2 );
			set->addFit( attempt );
		} else {
			trace( "         %s: %s = %g, chi2 = %g ( %g rejected )\n", side, name, x, attempt->chi2,
			       attempt->chi2 / chi2 );
			chiscapeRecordRejected( *set, upper, x, attempt->chi2 );
			chiscapeRecordNearRejected( *set, upper, x, attempt->chi2 );
			delete attempt;
		}
	}
}

void ChiScapeData::sampleInterior( const char* name, FitSet* set, int bins ) {
	if ( bins < 1 || !set->fitCount ) return;
	set->sortByValue( name );
	std::vector<int> counts( (size_t)bins );
	set->getHistogram( counts.data(), bins );
	double lo = set->getMinValue(), hi = set->getMaxValue();
	double w = ( hi - lo ) / bins;
	for ( int i = 0; i < bins && !chiscapeStopRequested(); i++ ) {
		if ( counts[(size_t)i] ) continue;
		counts[(size_t)i] = 1;
		double x = lo + ( i + 0.5 ) * w;
		FitData* attempt = newSample( set->getNearestByValue( x ), name, x, false );
		int code = chiscapeRefit( *attempt );
		if ( code == -1 || chiscapeStopRequested() ) {
			delete attempt;
			return;
		}
		if ( code == 16 ) {
			trace( "         %s: %s -- fitReturnValue indicates error %d '%s'\n", "inter", name, code,
			       "overflow" );
			trace( " ** internal sample not used, param overflow:\n" );
			delete attempt;
			continue;
		}
		attempt->paramByName( name )->bestFitValue = sampleValue( attempt, name );
		updateChi2Extremes( attempt->chi2 );
		set->addFit( attempt );
		trace( "         %s: %s = %g, chi2 = %g\n", "inter", name, x, attempt->chi2 );
	}
}

void ChiScapeData::sampleLinearRange( const char* name, FitSet* set, double lower, double upper ) {
	set->sortByValue( name );
	double b = paramByName( name )->bestFitValue;
	double bp = chiscapeSearchStart( b, lower, upper );
	double m = searchMultiple();
	for ( int down = 1; down >= 0; down-- ) {
		double factor = ( ( down == 1 ) == ( bp > 0 ) ) ? 1 / m : m;
		double v = bp;
		for ( int step = 0; step < maxGeometricSteps( m ) && !chiscapeStopRequested(); step++ ) {
			v *= factor;
			double x = down ? std::max( lower, v ) : std::min( upper, v );
			FitData* attempt = newSample( set->getNearestByValue( x ), name, x, true );
			int code = chiscapeRefit( *attempt );
			if ( code == -1 || chiscapeStopRequested() ) {
				delete attempt;
				return;
			}
			if ( code == 16 )
				delete attempt; // an overflowed sample is not used
			else
				set->addFit( attempt );
			// A sweep ends once its value passes its own end of the range
			// (the attempt there, clamped to the end, was made). Values on the
			// far side of the range are sampled on the way in.
			if ( ( down ? v < lower : v > upper ) || !isfinite( v ) ) break;
		}
	}
}
