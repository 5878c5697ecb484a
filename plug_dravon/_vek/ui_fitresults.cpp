// ui_fitresults: the fit results panels (see the header).
//
// Sections: blocks | normalisation | model results | analytic results |
// standard-error bounds.
#include "ui_fitresults.h"

#include "_vek.h"
#include "_vek_project.h"
#include "ui_analyticfit.h"
#include "ui_chiscapebounds.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_fitfuncs.h"
#include "vek_fitlevmar.h"
#include "vek_fitsetup.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_panel.h"

#include <assert.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

// ================================================================ blocks

static ZUI* addText( ZUI* parent, const char* text ) {
	// Returns the new widget so callers can style it after adding it, as the header row does with
	// its font and addParamRow does with the error colour.
	ZUI* t = ZUI::factory( nullptr, "ZUIText" );
	t->putS( "text", text );
	t->attachTo( parent );
	return t;
}

// The weights array must hold at least cols entries; weight c goes to the 1-based property
// "table_colWeight<c+1>". A null name gives an unnamed panel (the header row), and a null parent
// leaves the panel unattached.
static ZUI* tablePanel( const char* name, int cols, const double* weights, ZUI* parent ) {
	ZUI* p = ZUI::factory( name, "ZUIPanel" );
	p->putS( "layout", "table" );
	p->putI( "table_cols", cols );
	for ( int c = 0; c < cols; c++ )
		p->putD( ZTmpStr( "table_colWeight%d", c + 1 ), weights[c] );
	p->putS( "panelColor", "vekSelected" );
	if ( parent ) p->attachTo( parent );
	return p;
}

// A widget of that name left over from an earlier build loses its name, so
// the new one can take it.
static void freeName( const char* name ) {
	if ( ZUI* old = ZUI::zuiFindByName( name ) ) old->registerAs( "" );
}

// Builds one result block, returned unattached for the caller to attach. The block holds, for kind
// 'm' only, a two-column statistics table, then a word-wrapped text, an unnamed header row and the
// parameter table. The update functions find these by name: kind 'a' with index 2 gives
// "aFitResults2" and "lmParamTable2a". freeName runs before each named factory call so a lookup by
// name reaches the new widget.
ZUIPanel* createResultsPanel( char kind, int index ) {
	ZUI* block = ZUI::factory( nullptr, "ZUIPanel" );
	block->putS( "pack_side", "t" );
	block->putS( "panelColor", "invisible" );
	// Only model blocks get the statistics table; analytic blocks put their statistics in the text
	// widget instead.
	if ( kind == 'm' ) {
		const double w[] = { 1.5, 2 };
		ZTmpStr name( "%cFitResults%dTable", kind, index );
		freeName( name );
		tablePanel( name, 2, w, block );
	}
	ZTmpStr textName( "%cFitResults%d", kind, index );
	freeName( textName );
	ZUI* text = ZUI::factory( textName, "ZUIText" );
	text->putI( "wordWrap", 1 );
	text->attachTo( block );
	const double w3[] = { 1.5, 1, 1 };
	// The header is its own table with the same weights w3 as the parameter table below it, so the
	// column headings line up with the values.
	ZUI* header = tablePanel( nullptr, 3, w3, block );
	for ( const char* h : { "Param", "BestFit", "StdErr" } )
		addText( header, h )->putS( "font", "subheader" );
	ZTmpStr tableName( "lmParamTable%d%c", index, kind );
	freeName( tableName );
	tablePanel( tableName, 3, w3, block );
	return (ZUIPanel*)block;
}

// ================================================================ normalisation

std::string getCombinedFitNormalization( FitData* fit, int& allNormalised, int& noneNormalised ) {
	// Each fitted observable clears one of the two flags. With no fit, no system or no observable
	// of known type, both stay 1, the set stays empty and the result is "Mixed Sigma". An NT_None
	// observable together with any other type clears both flags and also gives "Mixed Sigma".
	allNormalised = 1;
	noneNormalised = 1;
	std::set<int> types;
	KineticSystem* s = fit ? fit->fitSystem : nullptr;
	// Testing s in the loop condition makes a null fit or null fitSystem run no iterations, so the
	// fit-> dereferences below are only reached with a fit.
	for ( int i = 0; s && i < s->experiments.count; i++ ) {
		KineticExperiment* e = s->experiments.items[i];
		for ( int k = 0; k < FDC_FITOBSERVABLES_MAX; k++ ) {
			if ( !e->fitContext.fitObservable[k] ) continue;
			int type;
			KineticTrace* data = k < e->measured.count ? e->measured.items[k] : nullptr;
			if ( !data ) {
				// A kept or reopened fit holds no data of its own: the
				// project's experiment of the same id holds the traces it fitted.
				KineticExperiment* own = kSystem.getExperimentById( e->id );
				if ( own && own != e && k < own->measured.count ) data = own->measured.items[k];
			}
			// The type is taken in order of preference: the effective type of the trace, then the
			// fit's forced type, then the experiment's stored type when it is not negative.
			if ( data )
				type = getEffectiveNormalizeType( fit, data );
			else if ( fit->forceHomogenousNormalization )
				type = fit->normalizeType;
			else if ( k < e->normalizeTypes.count && e->normalizeTypes.items[k] >= 0 )
				type = e->normalizeTypes.items[k];
			else
				continue; // a fit whose data are gone: the type is not known any more
			types.insert( type );
			if ( type == NT_None )
				allNormalised = 0;
			else
				noneNormalised = 0;
		}
	}
	if ( types.size() == 1 ) return getNormalizeTypeString( *types.begin() );
	return "Mixed Sigma";
}

// Errors are only ever scaled up. For chi2 = 400 and dof = 100, m = 2 and every shown error is
// doubled. For chi2 = 50, m is about 0.707, which gives 1. A dof of 0 or less, or a non-finite m,
// also gives 1, and the property errorsScaledBySigma turns the scaling off.
double fitErrorMultiplier( FitData& fit, double chi2, int dof ) {
	if ( fit.properties.getI( "errorsScaledBySigma", 0 ) ) return 1.0;
	double m = dof > 0 ? sqrt( chi2 ) / sqrt( (double)dof ) : 1.0;
	return m > 1.0 && isfinite( m ) ? m : 1.0;
}

// Returns "" for an aborted fit or one without a stop reason. The two levmar reasons are matched
// by comparing text with levmarStopReasonText(3) and (5). The rate floor and ceiling flags are
// checked only after those. Callers compare the returned strings literally, so the texts must stay
// in step with updateModelFitResults and updateAnalyticFitResults.
std::string fitNotConvergedNote( FitData& fit, int* iterations ) {
	if ( iterations ) *iterations = 0;
	if ( fit.properties.getI( "aborted", 0 ) || !fit.properties.has( "fitStopReason" ) ) return "";
	const std::string reason = fit.properties.getS( "fitStopReason", "" );
	if ( reason == levmarStopReasonText( 3 ) ) {
		double n = 0;
		// The count is read as a double from "iter:<n>" and truncated, so "iter:250" gives 250.
		// Any other status leaves *iterations at 0.
		if ( iterations && sscanf( std::string( fit.properties.getS( "fitStopStatus", "" ) ).c_str(),
		                           "iter:%lf", &n ) == 1 )
			*iterations = (int)n;
		return "iteration limit";
	}
	if ( reason == levmarStopReasonText( 5 ) ) return "no reduction";
	const int floor = fit.properties.has( "fitLogRateAtFloor" ),
	          ceiling = fit.properties.has( "fitLogRateAtCeiling" );
	// The least value of a rate fitted as ln k follows its start (1e-15 of
	// it): at any size it says the rate could as well be 0.
	if ( floor && ceiling ) return "rates near 0 and at 1e15";
	if ( floor ) return "rate near 0";
	if ( ceiling ) return "rate at 1e15";
	return "";
}

// The rows under statistics that need normalised data.
static int allDataNormalised( FitData& fit, int allNormalised ) {
	// Under forced homogeneous normalisation, the fit's single type must also be something other
	// than NT_None.
	if ( !fit.forceHomogenousNormalization ) return allNormalised;
	return fit.normalizeType != NT_None && allNormalised;
}

// One parameter row: name, value, error, the error dark red when it is
// larger than the value. An error of 0, or one the fit holds no variance
// for (FitData::errorHeld, held), reads "ND" in dark red.
static void addParamRow( ZUI* table, const char* name, double value, double error, bool held ) {
	addText( table, name );
	addText( table, ZTmpStr( "%g", value ) );
	// An error that is not held, or is exactly 0, reads ND. The value is always printed with %g.
	const bool none = !held || error == 0;
	ZUI* e = addText( table, none ? "ND" : (const char*)ZTmpStr( "%g", error ) );
	if ( none || fabs( error ) > fabs( value ) ) e->putS( "textColor", "darkRedText" );
}

// ================================================================ model results

void addLabelsForInitialConcentrations( ZUI* table, int experiment, int mixstep, int, int ) {
	// The last two parameters are unused. Mix steps are shown 1-based and the first is left out:
	// experiment 3, mixstep 1 gives "Exp 3 Mix 2". The two empty cells fill out the three-column
	// row.
	std::string label = (const char*)ZTmpStr( "Exp %d", experiment );
	if ( mixstep > 0 ) label += (const char*)ZTmpStr( " Mix %d", mixstep + 1 );
	addText( table, label.c_str() );
	addText( table, "" );
	addText( table, "" );
}

// The initial-concentration parameter of kSystem a fit name "%s_e%d_m%d"
// stands for: its experiment and mixing step; 0 when there is none.
static int matchInitialConcentration( const char* fitName, KineticExperiment** experiment, int* mixstep,
                                      std::string& species ) {
	// Searches kSystem, not the fit's own system. The name is built from the species and the
	// experiment and mix-step ids, so species "A", experiment id 4 and mix-step id 1 give
	// "A_e4_m1". The returned mixstep is an index, not an id, and the first match wins.
	for ( int ei = 0; ei < kSystem.experiments.count; ei++ ) {
		KineticExperiment* e = kSystem.experiments.items[ei];
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			int count = 0;
			KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, ei, m );
			for ( int j = 0; ic && j < count; j++ ) {
				if ( strcmp( ZTmpStr( "%s_e%d_m%d", ic[j].name, e->id, e->mixsteps[m].id ), fitName ) )
					continue;
				*experiment = e;
				*mixstep = m;
				species = ic[j].name;
				return 1;
			}
		}
	}
	return 0;
}

void updateModelFitResults( FitData& fit ) {
	if ( fit.fitFuncType != FT_MODEL ) {
		trace( "updateModelFitResults: the fit is no model fit (type %d); nothing is shown.\n",
		       fit.fitFuncType );
		return;
	}
	ZUI* container = ZUI::zuiFindByName( "fitResultsContainer_model" );
	if ( !container ) return;
	// The old widgets are killed and a fresh block is built before any lookup, so every
	// zuiFindByName below reaches the new widgets.
	container->killChildren();
	createResultsPanel( 'm', 0 )->attachTo( container );

	// This one multiplier scales every standard error shown in the parameter table.
	const double m = fitErrorMultiplier( fit, fit.chi2, fit.degreesOfFreedom );
	if ( m > 1 )
		printf( "Errors were multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n", m );

	int allNormalised = 1, noneNormalised = 1;
	std::string label = getCombinedFitNormalization( &fit, allNormalised, noneNormalised );
	ZUI* stats = ZUI::zuiFindByName( "mFitResults0Table" );
	// Appends a name/value pair to the statistics table and returns the value widget so it can be
	// coloured.
	auto row = [&]( const char* name, const char* value ) {
		addText( stats, name );
		return addText( stats, value );
	};
	int iterations = 0;
	const std::string limit = fitNotConvergedNote( fit, &iterations );
	if ( !limit.empty() ) {
		// Short: the value column is narrow; the status line says it in full.
		std::string value = limit;
		// The note is never empty here, so value[0] exists: "iteration limit" becomes "Iteration
		// limit".
		value[0] = (char)toupper( (unsigned char)value[0] );
		row( "Not Converged", value.c_str() )->putS( "textColor", "darkRedText" );
	}
	row( "Data Normalization", label.c_str() );
	row( "Sigma w.r.t. fit", ZTmpStr( "%g", fit.sigma ) );
	row( "Chi2", ZTmpStr( "%g", fit.chi2 ) );
	if ( allDataNormalised( fit, allNormalised ) ) {
		// A DoF of 0 shows 0 rather than dividing.
		row( "Chi2/DoF", ZTmpStr( "%g", fit.degreesOfFreedom ? fit.chi2 / fit.degreesOfFreedom : 0.0 ) );
		row( "p-value", ZTmpStr( "%g", fit.gammaQ ) );
		if ( fit.properties.has( "BW_chi2mult" ) )
			row( "Chi2 Threshold", ZTmpStr( "%g", 1.0 / fit.properties.getD( "BW_chi2mult", 1.0 ) ) );
	}
	if ( fit.properties.has( "cycleEqProduct" ) )
		row( "Cycle EC Product(s)", std::string( fit.properties.getS( "cycleEqProduct", "" ) ).c_str() );
	if ( fit.properties.has( "pathEqProduct" ) )
		row( "Path EC Product(s)", std::string( fit.properties.getS( "pathEqProduct", "" ) ).c_str() );

	ZUI* table = ZUI::zuiFindByName( "lmParamTable0m" );
	// A label row is added whenever the (ordinal, mixstep) pair differs from the previous initial
	// concentration's pair, so initial concentrations of one group that were not adjacent in
	// paramByOrder would get a second label.
	int lastOrdinal = -1, lastMixstep = -1;
	for ( int i = 0; i < fit.paramCountAll(); i++ ) {
		ParamInfo* p = fit.paramByOrder( i );
		// Ratio and fixed parameters are left out here; the analytic table leaves out only fixed
		// ones.
		if ( p->constraint == CT_RATIO || p->constraint == CT_FIXED ) continue;
		double value = p->bestFitValue, error = p->stdErr * m;
		std::string name = p->name;
		int n = 0;
		// For example "k-3" gives n = 3 and step 2, so reactions 4 and 5 are checked. If either is
		// a pH reaction, the row becomes pKa3.
		if ( p->type == PI_REACTION_RATE && p->name[0] && p->name[1] == '-' &&
		     sscanf( p->name + 2, "%d", &n ) == 1 ) {
			// "k-n" is the reverse rate of step n - 1, whose forward reaction is 2 (n - 1).
			int step = n - 1;
			// The bounds test keeps both reaction indexes below reactionCount.
			if ( step >= 0 && 2 * step + 1 < kSystem.reactionCount() &&
			     ( kSystem.reactionIspH( 2 * step ) || kSystem.reactionIspH( 2 * step + 1 ) ) ) {
				name = (const char*)ZTmpStr( "pKa%d", step + 1 );
				// A zero reverse rate keeps the pKa name but shows the raw value and error, which
				// avoids dividing by 0.
				if ( value != 0 ) {
					double kf = kSystem.paramGetReactionRate( 2 * step );
					// The error must be converted first, while value still holds the reverse rate
					// kr. Since value becomes log10(kf*1e6) - log10(kr), its error is stdErr / (kr
					// ln 10), and 2.302585... is ln 10.
					error /= value * 2.302585092994046;
					value = log10( kf * 1000000 / value );
				}
			}
		} else if ( p->type == PI_INIT_COND ) {
			KineticExperiment* e = nullptr;
			int mixstep = 0;
			std::string species;
			if ( matchInitialConcentration( p->name, &e, &mixstep, species ) ) {
				int seriesIndex = 0;
				int ordinal = e->getMasterExperimentOrdinal( &seriesIndex );
				if ( ordinal != lastOrdinal || mixstep != lastMixstep ) {
					addLabelsForInitialConcentrations( table, ordinal, mixstep, lastOrdinal, lastMixstep );
					lastOrdinal = ordinal;
					lastMixstep = mixstep;
				}
				// Members with seriesIndex 2 or more get a blank indented name; others get the
				// indented species.
				name = seriesIndex >= 2 ? "  " : "  " + species;
			} else
				name = "bogus";
		}
		addParamRow( table, name.c_str(), value, error, fit.errorHeld( *p ) );
	}

	if ( ZUI* g = ZUI::zuiFindByName( "g_fitResultPanel" ) ) g->putI( "hidden", 0 );
	// A gLastFitDomain of 1 reads "Single Experiment"; any other value reads "Multiple
	// Experiments".
	if ( ZUI* title = ZUI::zuiFindByName( "g_fitResultTitle" ) )
		title->putS( "text", ZTmpStr( " Last Fit Results: %s (N=%d, DoF=%d)",
		                              gLastFitDomain == 1 ? "Single Experiment" : "Multiple Experiments",
		                              fit.nDataPointsToFit, fit.degreesOfFreedom ) );
	if ( ZUI* status = ZUI::zuiFindByName( "fitStatus" ) ) {
		std::string text;
		// Priority runs from changed settings, to abort, to the convergence notes. When none apply
		// the text is empty, which clears an older status.
		if ( gLastModelFitDirty )
			text = "Settings have changed since this fit was computed.";
		else if ( fit.properties.getI( "aborted", 0 ) )
			text = "Fit interrupted by user.";
		else if ( limit == "iteration limit" )
			text = iterations > 0
			           ? (const char*)ZTmpStr( "Fit stopped at its iteration limit (%d) before converging.",
			                                   iterations )
			           : "Fit stopped at its iteration limit before converging.";
		else if ( limit == "no reduction" )
			text = "Fit stopped before converging: no step reduced chi2 any further.";
		else if ( !limit.empty() )
			text = "Fit stopped before converging: " +
			       std::string( fit.properties.getS( "fitStopReason", "" ) ) + ".";
		status->putS( "text", text.c_str() );
	}
	// The bounds are refreshed through the queued message, which updateStdErrBoundaries below
	// handles.
	if ( Vek_PlotStdErrBoundsTraces ) zMsgQueue( "type=Vek_UpdateStdErrBoundaries" );
	ZUI::layoutRequest();
}

// ================================================================ analytic results

void updateAnalyticFitResults( FitData& fit, int repo ) {
	// Rejects fits of no type, model fits, and fits with no system or no experiments, so
	// series.items[0] is only read when an experiment exists.
	if ( fit.fitFuncType == FT_NONE || fit.fitFuncType == FT_MODEL || !fit.fitSystem ||
	     fit.fitSystem->experiments.count == 0 ) {
		trace( "updateAnalyticFitResults: the fit is no analytic fit (type %d); nothing is shown.\n",
		       fit.fitFuncType );
		return;
	}
	// repo switches the widget prefix and the kind letter. A repo fit uses
	// "rd_fitResultsContainer_analytic", "rFitResults0" and "lmParamTable0r".
	const char* P = repo ? "rd_" : "";
	const char kind = repo ? 'r' : 'a';
	ZUI* container = ZUI::zuiFindByName( ZTmpStr( "%sfitResultsContainer_analytic", P ) );
	if ( !container ) return;
	container->killChildren();
	ZTLVec<KineticExperiment*> series;
	int c = fit.fitSystem->experiments.items[0]->getSeries( series, 0 );
	for ( int k = 0; k < c; k++ )
		createResultsPanel( kind, k )->attachTo( container );
	// A enables the rate and amplitude versus concentration buttons for function types 1 to 8. Any
	// member below with an invalid or negative concentration clears it.
	int A = fit.fitFuncType >= 1 && fit.fitFuncType <= 8;
	int allNormalised = 1, noneNormalised = 1;
	std::string label = getCombinedFitNormalization( &fit, allNormalised, noneNormalised );
	// Whether this is a concentration series is read from the first member only.
	const int concSeries = repo && series.items[0]->properties.getI( "concSeries", 0 );

	for ( int k = 0; k < c; k++ ) {
		KineticExperiment* member = series.items[k];
		// A single member reports the overall fit; several members report their own fitData. The
		// p-value and the errorsScaledBySigma setting still come from the overall fit.
		FitData& mf = c == 1 ? fit : member->fitData;
		double m = fitErrorMultiplier( fit, mf.chi2, mf.degreesOfFreedom );
		if ( m > 1 )
			printf( "Errors were multiplied by %g to compensate for poor fit based on chi^2 / DOF >> 1\n",
			        m );
		std::string text;
		if ( c > 1 ) {
			text = "------------------------------------\n";
			// The concentration text comes from the member's first trace. Non-numeric text prints
			// "Invalid Concentration '<text>'" and clears A; a negative number clears A without
			// printing a line.
			if ( repo && concSeries ) {
				KineticTrace* data = member->measured.count ? member->measured.items[0] : nullptr;
				std::string conc =
				    data ? data->properties.getS( "concentration", "bogusValue" ) : "bogusValue";
				double v = 0;
				if ( isNumericValue( conc.c_str(), &v ) ) {
					if ( v >= 0 )
						text +=
						    (const char*)ZTmpStr( "Concentration %g\n", member->getSeriesConcentration() );
					else
						A = 0;
				} else {
					text += "Invalid Concentration '" + conc + "'\n";
					A = 0;
				}
			} else if ( repo ) {
				// A negative concentration labels the member "Data Trace <k+1>" (1-based) and
				// clears A.
				double v = member->getSeriesConcentration();
				if ( v >= 0 )
					text += (const char*)ZTmpStr( "Concentration %g\n", v );
				else {
					text += (const char*)ZTmpStr( "Data Trace %d\n", k + 1 );
					A = 0;
				}
			} else {
				// Prints the member's series type name, or nothing when it has none, followed by
				// its series value.
				const char* type = member->getNameForSeriesType( 0 );
				text += (const char*)ZTmpStr( "%s %g\n", type ? type : "", member->getSeriesValue() );
			}
		}
		text += "\n";
		text += (const char*)ZTmpStr( "N          = %d\n", mf.nDataPointsToFit );
		text += (const char*)ZTmpStr( "DoF       = %d\n", mf.degreesOfFreedom );
		// The normalisation label is printed after Chi2, for example "Mixed Sigma".
		text += (const char*)ZTmpStr( "Chi2       = %g %s\n", mf.chi2, label.c_str() );
		if ( allDataNormalised( fit, allNormalised ) ) {
			text += (const char*)ZTmpStr( "Chi2/DoF = %g\n",
			                              mf.degreesOfFreedom ? mf.chi2 / mf.degreesOfFreedom : 0.0 );
			text += (const char*)ZTmpStr( "p-Value   = %g\n", fit.gammaQ );
		}
		text += (const char*)ZTmpStr( "Sigma     = %g\n", mf.sigma );
		const std::string limit = fitNotConvergedNote( mf, nullptr );
		if ( limit == "iteration limit" )
			text += "Not converged: stopped at the iteration limit\n";
		else if ( limit == "no reduction" )
			text += "Not converged: no step reduced chi2 further\n";
		else if ( !limit.empty() )
			text += "Not converged: " + limit + "\n";
		if ( ZUI* t = ZUI::zuiFindByName( ZTmpStr( "%cFitResults%d", kind, k ) ) )
			t->putS( "text", text.c_str() );
		ZUI* table = ZUI::zuiFindByName( ZTmpStr( "lmParamTable%d%c", k, kind ) );
		// A missing table skips the rows, since table is tested in the loop condition.
		for ( int i = 0; table && i < mf.paramCountAll(); i++ ) {
			ParamInfo* p = mf.paramByOrder( i );
			if ( p->constraint == CT_FIXED ) continue;
			addParamRow( table, p->name, p->bestFitValue, p->stdErr * m, mf.errorHeld( *p ) );
		}
	}
	if ( ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "%sfitResultPanel", P ) ) ) panel->putI( "hidden", 0 );
	if ( ZUI* title = ZUI::zuiFindByName( ZTmpStr( "%sfitResultTitle", P ) ) )
		title->putS( "text",
		             ZTmpStr( "Fit Results: (Total Chi2=%s)", formatFloat( fit.chi2, 3, 'g', 0, 0 ) ) );

	zMsgQueue( "type=ZUIShow toZUIGroup=%sfitResultActions", P );
	const char* abbreviated = series.items[0]->getNameForSeriesType( 1 );
	if ( A ) {
		zMsgQueueSet( ZTmpStr( "%sratevconc", P ), "text",
		              ZTmpStr( "Rate vs %s", abbreviated ? abbreviated : "" ) );
		zMsgQueueSet( ZTmpStr( "%sampvconc", P ), "text",
		              ZTmpStr( "Amp vs %s", abbreviated ? abbreviated : "" ) );
	}
	// Rate vs conc is shown only with A and more than one member; Amp vs conc additionally needs a
	// function type other than 1.
	zMsgQueue( "type=ZUI%s toZUI=%sratevconc", A && c > 1 ? "Show" : "Hide", P );
	zMsgQueue( "type=ZUI%s toZUI=%sampvconc", A && fit.fitFuncType != 1 && c > 1 ? "Show" : "Hide", P );
	// rd_assignSigma is shown only for a repo fit in which no fitted observable is normalised.
	zMsgQueue( "type=ZUI%s toZUI=rd_assignSigma", repo && noneNormalised ? "Show" : "Hide" );
	// Plot dialogs that are already open are asked to redraw from the new results.
	ZUI* rate = ZUI::zuiFindByName( "vekPlotDialog" );
	if ( rate && !rate->hidden ) zMsgQueue( "type=Vek_RateVsConcDialog repo=%d", repo );
	ZUI* amp = ZUI::zuiFindByName( "ampvekPlotDialog" );
	if ( amp && !amp->hidden ) zMsgQueue( "type=Vek_AmpVsConcDialog repo=%d", repo );
	analyticExportButtonsUpdate();
	ZUI::layoutRequest();
}

// ================================================================ standard-error bounds

void updateStdErrBoundaries() {
	// Builds two bound fits per eligible parameter, once per set, and passes them to
	// setExtraTracesFromFitSet. It does nothing while a fit or ChiScape run is busy.
	if ( modelFitOrChiScapeBusy() ) {
		trace( "Vek_UpdateStdErrBoundaries: a fit or ChiScape run is in progress; the bounds are not "
		       "computed.\n" );
		return;
	}
	// A model fit in globalFit takes precedence; otherwise the kept lastModelFit is used.
	FitData& shown = globalFit.fitFuncType == FT_MODEL ? globalFit : lastModelFit;
	if ( shown.fitFuncType != FT_MODEL || !shown.fitSystem ) return;
	// The Jacobian system is made only on first use: a copy of the fit system compiled under the
	// copy's own lock.
	if ( !shown.jacSystem ) {
		// A fit that owns its systems takes the copy with them; otherwise it is kept here.
		static std::unique_ptr<DravonSystem> kept;
		DravonSystem* jac = new DravonSystem();
		{
			PMutexLock guard( jac->simulationLock );
			jac->copy( *shown.fitSystem, 1, jacobianCalculationNeedsExperimentData( shown.fitSystem ) );
			jac->compile();
		}
		shown.jacSystem = jac;
		if ( !shown.ownsSystems ) kept.reset( jac );
	}
	// The set is built only while it is empty; otherwise the existing bound fits are reused.
	if ( stdErrBoundFits.fitCount == 0 ) {
		const int n = shown.paramCount( -1, 1, 0 );
		// A kept fit has no data of its own: its copies are shown unfitted.
		const int refit = n >= 2 && &shown == &globalFit;
		for ( int k = 0; k < n; k++ ) {
			ParamInfo* p = shown.paramByFitIndex( k );
			// An error that is no value (FitData::errorHeld) gives no bounds.
			if ( !p || !p->usedByFit() || !shown.errorHeld( *p ) ) continue;
			for ( int side = 0; side < 2; side++ ) {
				FitData* copy = new FitData( shown );
				copy->ownsSystems = false;
				ParamInfo* q = copy->paramByName( p->name );
				// Best 2.0 with stdErr 0.5 gives copies at 1.5 and 2.5. Best 0.3 gives a lower
				// bound of -0.2, which is clamped to 0. The multiplier from fitErrorMultiplier is
				// not applied here.
				double v = side == 0 ? p->bestFitValue - p->stdErr : p->bestFitValue + p->stdErr;
				q->bestFitValue = v < 0 ? 0 : v;
				// Ratio values are recomputed from the moved value before the parameter is fixed.
				// The values are then copied to the initial values so any refit starts there and
				// holds q.
				copy->computeRatioParamValues();
				q->constraint = CT_FIXED;
				copy->copyBestFitValuesToInitialValues();
				if ( refit ) fit( *copy, 0, nullptr );
				stdErrBoundFits.addFit( copy );
			}
		}
		// Building the copies from the kept fit is followed by putting its best-fit values back
		// into its system and simulating again, under that system's lock.
		if ( &shown == &lastModelFit ) {
			PMutexLock guard( shown.fitSystem->simulationLock );
			shown.copyBestFitValuesToKineticSystem( *shown.fitSystem );
			shown.fitSystem->simulate( 1, -1 );
		}
	}
	// This runs even when the set already existed, so the traces are always set again.
	setExtraTracesFromFitSet( stdErrBoundFits );
}

static void handleVek_UpdateStdErrBoundaries( ZHashTable* ) {
	updateStdErrBoundaries();
}
static ZMsgRegister registerUpdateStdErrBoundaries( "Vek_UpdateStdErrBoundaries",
                                                    handleVek_UpdateStdErrBoundaries );

// "Vek_PlotStdErrBoundsFits" (val).
static void handleVek_PlotStdErrBoundsFits( ZHashTable* msg ) {
	// When projectStoreVar returns 0 nothing else happens. A val of 0 queues no update here.
	int val = msg->getI( "val", 0 );
	if ( !projectStoreVar( Vek_PlotStdErrBoundsTraces, val ) ) return;
	if ( val == 1 ) {
		// Turning the std-err bounds on turns the ChiScape bounds off and clears both of their
		// checkboxes, so only one kind of bound trace is plotted.
		if ( Vek_PlotChiScapeBoundsTraces ) {
			Vek_PlotChiScapeBoundsTraces = 0;
			for ( const char* check : { "plotChiScapeBoundTraces", "chiscapeBoundingFits" } )
				if ( ZUI* z = ZUI::zuiFindByName( check ) ) z->putI( "selected", 0 );
		}
		zMsgQueue( "type=Vek_UpdateStdErrBoundaries __countdown__=1" );
	}
}
static ZMsgRegister registerPlotStdErrBoundsFits( "Vek_PlotStdErrBoundsFits",
                                                  handleVek_PlotStdErrBoundsFits );
