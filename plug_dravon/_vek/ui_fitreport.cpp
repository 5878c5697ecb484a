// ui_fitreport: the fit report file (see ui_fitreport.h).
//
// Sections: helpers; header; model report; analytic report; the messages.
// The texts are built whole and written through a temporary file, so that a
// report is there whole or not at all (zfiles.h).
#include "ui_fitreport.h"

#include "_vek.h"
#include "kineticbase.h"
#include "ui_analyticfit.h"
#include "ui_fitresults.h"
#include "vek_autotest.h"
#include "vek_exportname.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "zfiles.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// ================================================================ helpers

namespace {

std::string format( const char* fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
std::string format( const char* fmt, ... ) {
	va_list a, b;
	va_start( a, fmt );
	va_copy( b, a );
	int n = vsnprintf( nullptr, 0, fmt, a );
	va_end( a );
	std::string out( n > 0 ? (size_t)n : 0, '\0' );
	if ( n > 0 ) vsnprintf( &out[0], (size_t)n + 1, fmt, b );
	va_end( b );
	return out;
}

std::string dashes( int n ) {
	return std::string( (size_t)n, '-' ) + "\n";
}

// A number with the report's fixed decimals; one that would read as zero
// there while it is not (the chi-square of data in nanomolar, say) gets as
// many significant digits instead, so that no result reads 0.00000.
std::string fixedText( double v, int decimals ) {
	std::string text = format( "%.*f", decimals, v );
	if ( v == 0 || !std::isfinite( v ) || text.find_first_of( "123456789" ) != std::string::npos )
		return text;
	return format( "%.*g", decimals, v );
}

// Three significant digits in the general form.
std::string num3( double v ) {
	return formatFloat( v, 3, 'g', -1, true );
}

// A fitted value with the digits its error supports: down to the error's
// second significant digit, three at least and fifteen at most; six without
// an error. So 0.999912 with an error of 4e-6 reads 0.999912, not 1.
std::string valueText( double v, double e ) {
	int digits = 6;
	if ( e > 0 && std::isfinite( e ) && v != 0 && std::isfinite( v ) ) {
		digits = 2 + (int)floor( log10( fabs( v ) ) ) - (int)floor( log10( e ) );
		digits = std::max( 3, std::min( 15, digits ) );
	}
	return format( "%.*g", digits, v );
}

// A text property of any length, copied out of a table that may be
// thread-safe; dflt when the key is missing.
std::string propertyText( ZHashTable& table, const char* key, const char* dflt ) {
	std::vector<char> buf( 256 );
	for ( ;; ) {
		int len = (int)buf.size();
		const char* got = table.getS( key, nullptr, buf.data(), &len );
		if ( !got ) return dflt;
		if ( len < (int)buf.size() ) return buf.data();
		buf.resize( (size_t)len + 1 );
	}
}

// The folder part of a path with its slash ("" for none), and its name.
std::string folderOf( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	return slash == std::string::npos ? std::string() : path.substr( 0, slash + 1 );
}
std::string nameOf( const std::string& path ) {
	size_t slash = path.find_last_of( '/' );
	return slash == std::string::npos ? path : path.substr( slash + 1 );
}

// The path with the extension of its name (from the last ".") replaced by
// ext; a name without one gets ext appended after a ".". An ext that begins
// with "." replaces the dot too.
std::string withExtension( const std::string& path, const char* ext ) {
	std::string folder = folderOf( path ), name = nameOf( path );
	size_t dot = name.find_last_of( '.' );
	std::string stem = dot == std::string::npos ? name : name.substr( 0, dot );
	return folder + stem + ( ext[0] == '.' ? "" : "." ) + ext;
}

// The experiment of kSystem with the id, or null.
KineticExperiment* projectExperiment( int id ) {
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i]->id == id ) return kSystem.experiments.items[i];
	return nullptr;
}

// The "Failed Export" box, the cause (when known) below the save-error text.
void reportFailedExport( const std::string& reason ) {
	std::string text = saveErrorMsg;
	if ( !reason.empty() ) text += "\n\n" + reason;
	vekQueueMessageBox( "Failed Export", text.c_str(), 1 );
}

// The number of fitted observables of the fit's system.
int fittedObservableCount( FitData& fit ) {
	int n = 0;
	KineticSystem* sys = fit.fitSystem;
	for ( int e = 0; sys && e < sys->experiments.count; e++ ) {
		KineticExperiment* x = sys->experiments.items[e];
		int count = std::min( x->observableCount(), (int)FDC_FITOBSERVABLES_MAX );
		for ( int i = 0; i < count; i++ )
			n += x->fitContext.fitObservable[i] != 0;
	}
	return n;
}

// The label of an analytic family's radio button "ft%d".
std::string functionName( int type ) {
	if ( type > 12 ) return "Fit to Model";
	ZUI* z = ZUI::zuiFindByName( ZTmpStr( "ft%d", type ) );
	return z ? propertyText( *z, "text", "" ) : "";
}

} // namespace

int willExportPlots( FitData* fit ) {
	if ( !fit || !pythonIsAvailable() ) return 0;
	if ( fit->fitFuncType < 1 || fit->fitFuncType > 8 ) return 0;
	if ( !fit->fitSystem || fit->fitSystem->experiments.count < 1 ) return 0;
	ZTLVec<KineticExperiment*> list;
	fit->fitSystem->experiments.items[0]->getSeries( list, 0 );
	return list.count > 1 ? 1 : 0;
}

// ================================================================ header

std::string fitReportHeader( FitData& fit ) {
	std::string out = dashes( 85 );
	out += format( "Fit results exported from file '%s'.\n",
	               propertyText( kSystem.properties, "filename", "" ).c_str() );
	out += format( "UTC Time: %s\n", zTimeGetUTCTimeStringNumeric( 1 ) );
	out += format( "Version : %s\n\n", getVersionString() );
	out += format( "\n%s\n", getTestConfigurationDesc() );
	if ( fit.properties.has( "fitStopReason" ) ) {
		out += format( "Fit stop reason: %s\n", propertyText( fit.properties, "fitStopReason", "" ).c_str() );
		if ( fit.properties.has( "fitStopStatus" ) )
			out += format( "Fit iterations/calls: %s\n",
			               propertyText( fit.properties, "fitStopStatus", "" ).c_str() );
		out += "\n";
	} else if ( fit.properties.has( "fitStopStatus" ) ) {
		out += format( "Fit iterations/calls: %s\n\n",
		               propertyText( fit.properties, "fitStopStatus", "" ).c_str() );
	}
	out += format( "Data to fit  : %s.\n", fit.dataToFit == 1 ? "Simulated Observable" : "Empirical Data" );
	out += format( "Fit Function : %s.\n", functionName( fit.fitFuncType ).c_str() );
	out += format( "Fit Domain   : %d observable(s) over %d experiment(s).\n", fittedObservableCount( fit ),
	               fit.fitSystem ? fit.fitSystem->experiments.count : 0 );
	out += format( "Fit Time     : %s seconds\n\n",
	               fixedText( fit.properties.getD( "fitTime", 0 ), 3 ).c_str() );
	return out;
}

// ================================================================ errors held

// Whether a parameter's error is a value (FitData::errorHeld): one that is
// not ("ND" on the panel) reads "n/a" in StdErr and %Error; an exact fit's
// 0 is a value and stays.
static bool errorHeld( FitData& fit, const ParamInfo* p ) {
	return p && fit.errorHeld( *p );
}

// ================================================================ model report

namespace {

// One row's value, error and percentage texts.
struct Cells {
	std::string value, error, percent;
};
Cells cells( double v, double e, bool fixed, bool held = true ) {
	Cells c;
	c.value = valueText( v, fixed || !held ? 0.0 : e );
	c.error = fixed || !held ? "n/a" : num3( e );
	c.percent = fixed || !held || v == 0 ? "n/a" : num3( 100 * e / v );
	return c;
}

// A fitted parameter's best value, or the fallback when the fit has none.
double bestOr( FitData& fit, const char* name, double fallback ) {
	ParamInfo* p = fit.paramByName( name );
	return p ? p->bestFitValue : fallback;
}

} // namespace

std::string modelFitReportText( FitData& fit ) {
	const double m = fitErrorMultiplier( fit, fit.chi2, fit.degreesOfFreedom );
	KineticSystem* sys = fit.fitSystem;
	std::string out;
	// The experiments the fit covered that the project still holds.
	std::vector<KineticExperiment*> fitted;
	std::vector<KineticExperiment*> inProject;
	out += "Experiments     : ";
	for ( int i = 0; sys && i < sys->experiments.count; i++ ) {
		KineticExperiment* fe = sys->experiments.items[i];
		KineticExperiment* pe = projectExperiment( fe->id );
		if ( !pe ) {
			trace( "Fit report: the fitted experiment id=%d is no longer in the project; its block is left "
			       "out.\n",
			       fe->id );
			continue;
		}
		if ( !fitted.empty() ) out += ", ";
		out += format( "Exp%d (id=%d)", pe->getExperimentIndex() + 1, fe->id );
		fitted.push_back( fe );
		inProject.push_back( pe );
	}
	out += "\n";
	int varied = fit.paramCount( -1, 1, 0 );
	double chi = sqrt( fit.chi2 ), perDof = fit.degreesOfFreedom > 0 ? fit.chi2 / fit.degreesOfFreedom : 0.0;
	out += format( "Data Points     : %d\n", fit.nDataPointsToFit );
	out += format( "Params Fit      : %d\n", varied );
	out += format( "Deg of Freedom  : %d\n", fit.degreesOfFreedom );
	out += format( "Chi             : %s\n", fixedText( chi, 5 ).c_str() );
	out += format( "Chi2 / DoF      : %s\n", fixedText( perDof, 5 ).c_str() );
	out += format( "GammaQ          : %s\n", fixedText( fit.gammaQ, 5 ).c_str() );
	out += format( "Computed Sigma  : %s\n", fixedText( fit.sigma, 5 ).c_str() );
	if ( m > 1 )
		out += format( "\nErrors are multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n",
		               m );
	out += "\n\n\n\n";

	// Rate constants.
	std::string summary = "RATE-CONSTANTS\n";
	out += "Reaction               Constant   Constraint   Value    StdErr      %Error    Keq\n";
	out += dashes( 85 );
	int rates = kSystem.reactionCount();
	for ( int i = 0; i < rates; i++ ) {
		std::string name = KineticSystem::reactionGetRateName( i );
		std::string reaction = i % 2 == 0 ? std::string( kSystem.reactionGetString( i ) ) : std::string();
		int count = 0;
		KineticParameterInfo* rp = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
		int group = rp && i < count ? rp[i].group : 0;
		ParamInfo* p = fit.paramByName( name.c_str() );
		double v = p ? p->bestFitValue : kSystem.paramGetReactionRate( i );
		bool fixed = group == 1 || !p || p->constraint == CT_FIXED;
		double e = p ? p->stdErr * m : 0;
		char constraint = group == 0 ? ' ' : group == 1 ? 'X' : group <= 27 ? (char)( '/' + group ) : '=';
		std::string keq;
		if ( i % 2 == 0 ) {
			std::string rname = KineticSystem::reactionGetRateName( i + 1 );
			double kr =
			    i + 1 < rates ? bestOr( fit, rname.c_str(), kSystem.paramGetReactionRate( i + 1 ) ) : 0;
			int rgroup = rp && i + 1 < count ? rp[i + 1].group : 0;
			// Keq = k+ / k- at any size of the rates; only a reverse rate of
			// exactly 0 keeps the report's convention of dividing by 1e-7.
			std::string k = num3( v / ( kr == 0 ? 1e-7 : kr ) );
			keq = group != 0 && group == rgroup ? "(" + k + ")" : " " + k;
		}
		Cells c = cells( v, e, fixed, errorHeld( fit, p ) );
		out += format( "%-24s  %-4s       %c     %10s  %10s  %7s  %s\n", reaction.c_str(), name.c_str(),
		               constraint, c.value.c_str(), c.error.c_str(), c.percent.c_str(), keq.c_str() );
		if ( i % 2 == 1 ) out += "\n";
		summary += name + " " + c.value + " " + c.error + "\n";
	}
	out += summary;

	// Output factors.
	summary = "OUTPUT-FACTORS\n";
	out += "\n\n\n\n";
	out += "Experiment             Factor     Constraint   Value    StdErr      %Error    \n";
	out += dashes( 85 );
	std::map<std::string, int> listed;
	for ( size_t k = 0; k < fitted.size(); k++ ) {
		std::string expName = propertyText( fitted[k]->properties, "name", "" );
		ZTLVec<KineticParameterInfo*> constants;
		inProject[k]->getObservableConstantsForExperiment( constants );
		bool first = true;
		for ( int j = 0; j < constants.count; j++ ) {
			const char* name = constants.items[j]->name;
			ParamInfo* p = fit.paramByName( name );
			if ( !p ) continue;
			bool fixed = p->constraint == CT_FIXED;
			Cells c = cells( p->bestFitValue, p->stdErr * m, fixed, errorHeld( fit, p ) );
			out += format( "%-24s  %-4s       %c     %10s  %10s  %7s\n", first ? expName.c_str() : "", name,
			               fixed ? 'X' : ' ', c.value.c_str(), c.error.c_str(), c.percent.c_str() );
			first = false;
			if ( listed[name]++ == 0 ) summary += std::string( name ) + " " + c.value + " " + c.error + "\n";
		}
		out += "\n";
	}
	out += summary;

	// Initial concentrations.
	summary = "INITIAL-CONCENTRATIONS\n";
	out += "\n\n\n\n";
	out += "Experiment            Reagent     Constraint   Value    StdErr      %Error    \n";
	out += dashes( 85 );
	std::map<std::string, std::string> displayNames;
	for ( int i = 0; i < kSystem.paramInfo.count; i++ ) {
		KineticParameterInfo& ic = kSystem.paramInfo.items[i];
		if ( ic.type != PI_INIT_COND || ic.experiment < 0 || ic.experiment >= kSystem.experiments.count )
			continue;
		KineticExperiment* e = kSystem.experiments.items[ic.experiment];
		if ( ic.mixstep < 0 || ic.mixstep >= e->mixstepCount ) continue;
		std::string fitName = format( "%s_e%d_m%d", ic.name, e->id, e->mixsteps[ic.mixstep].id );
		ParamInfo* p = fit.paramByName( fitName.c_str() );
		if ( !p || p->bestFitValue == 0 ) continue;
		int s = 0;
		int o = e->getMasterExperimentOrdinal( &s );
		if ( s >= 2 && ic.reagent != e->reagentIndexForSeries ) continue;
		std::string label = o == -1 ? std::string() : format( "Experiment %d", o );
		if ( s > 0 ) label += (char)( 'a' + s - 1 );
		if ( ic.mixstep != 0 ) label += format( " mix %d", ic.mixstep + 1 );
		bool fixed = p->constraint == CT_FIXED;
		Cells c = cells( p->bestFitValue, p->stdErr * m, fixed, errorHeld( fit, p ) );
		out += format( "%-23s  %-4s       %c     %10s  %10s  %7s\n", label.c_str(), ic.name,
		               fixed ? 'X' : ' ', c.value.c_str(), c.error.c_str(), c.percent.c_str() );
		std::string display = ic.suffixedFriendlyName( o, s, e->mixstepCount );
		displayNames[p->name] = display;
		summary += display + " " + c.value + " " + c.error + "\n";
	}
	out += "\n";
	out += summary;

	// The lower triangle of the covariance matrix, by fit index.
	out += "\n\n\n\n";
	out += "Covariance Matrix\n\n           ";
	const int n = fit.covarianceSize();
	std::vector<std::string> labels( (size_t)std::max( n, 0 ) );
	for ( int r = 0; r < n; r++ ) {
		ParamInfo* p = fit.paramByFitIndex( r );
		std::string label = p ? p->name : format( "p%d", r );
		if ( p && displayNames.count( p->name ) ) label = displayNames[p->name];
		labels[(size_t)r] = label;
		out += format( "%-10s ", label.c_str() );
	}
	out += "\n" + dashes( 85 );
	for ( int r = 0; r < n; r++ ) {
		out += format( "%-10s", labels[(size_t)r].c_str() );
		for ( int c = 0; c < n; c++ ) {
			std::string cell;
			if ( c <= r ) {
				// A value the record does not hold (one an older version cut
				// at the largest float) is no number.
				const double x = fit.covarianceAt( r, c );
				cell = std::isnan( x ) ? "n/a" : ( x >= 0 ? "+" : "" ) + num3( x );
			}
			out += format( "%-10s ", cell.c_str() );
		}
		out += "\n";
	}
	return out;
}

void writeModelFitResults( FILE* file ) {
	if ( !file ) return;
	std::string text = modelFitReportText( lastModelFit );
	fwrite( text.data(), 1, text.size(), file );
}

// ================================================================ analytic report

std::string analyticFitReportText( FitData& fit, int* seriesReport ) {
	std::string out, summary;
	KineticSystem* sys = fit.fitSystem;
	KineticExperiment* first = sys && sys->experiments.count > 0 ? sys->experiments.items[0] : nullptr;
	ZTLVec<KineticExperiment*> list;
	if ( first ) first->getSeries( list, 0 );
	int series = list.count >= 2 && fit.fitFuncType <= 12;
	if ( seriesReport ) *seriesReport = series;
	int seriesType = first ? std::max( 0, std::min( 3, first->properties.getI( "seriesType", 0 ) ) ) : 0;
	const char* seriesName = KineticExperiment::seriesTypeNames[seriesType];

	out += format( "Total Chi2   : %g\n", fit.chi2 );
	out += "Experiment   : ";
	// The repository's system numbers its experiments apart from the
	// project's: an id they share says nothing.
	KineticExperiment* pe = first && sys != &repoSystem ? projectExperiment( first->id ) : nullptr;
	if ( pe )
		out += format( "Exp%d (id=%d)\n\n", pe->getExperimentIndex() + 1, first->id );
	else
		out += "(None - Fitting Repository Data)\n\n";

	std::vector<FitData*> members;
	std::vector<KineticExperiment*> memberExps;
	if ( series ) {
		for ( int k = 0; k < list.count; k++ ) {
			members.push_back( &list.items[k]->fitData );
			memberExps.push_back( list.items[k] );
		}
	} else {
		members.push_back( &fit );
		memberExps.push_back( first );
	}
	for ( size_t k = 0; k < members.size(); k++ ) {
		FitData& mf = *members[k];
		KineticExperiment* me = memberExps[k];
		std::vector<ParamInfo*> varied;
		for ( int i = 0; i < mf.paramCountAll(); i++ )
			if ( mf.paramByOrder( i )->usedByFit() ) varied.push_back( mf.paramByOrder( i ) );
		const double m = fitErrorMultiplier( mf, mf.chi2, mf.degreesOfFreedom );
		std::string block;
		double value = me ? me->getSeriesValue() : -1;
		if ( series ) {
			block += dashes( 86 );
			if ( value > 0 ) block += format( "%s %g\n", seriesName, value );
			if ( k == 0 ) {
				summary += "\n" + dashes( 86 ) + "Series Summary:\n\n";
				summary += format( "%s\t", KineticExperiment::seriesTypeNamesAbbreviated[seriesType] );
				for ( ParamInfo* p : varied )
					summary += format( "%s\tsigma\t", p->name );
				summary += "\n";
			}
			summary += format( "%g\t", value );
		}
		if ( m > 1 )
			block += format(
			    "Errors were multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n", m );
		block +=
		    format( "chi = %s, chisq/dof = %s  sigma = %s\n\n", fixedText( sqrt( mf.chi2 ), 6 ).c_str(),
		            fixedText( mf.degreesOfFreedom > 0 ? mf.chi2 / mf.degreesOfFreedom : 0.0, 6 ).c_str(),
		            fixedText( mf.sigma, 6 ).c_str() );
		block += format( "%s\t%s\t%s\n", "Param", "Value", "StdErr" );
		for ( size_t i = 0; i < varied.size(); i++ ) {
			ParamInfo* p = varied[i];
			const bool held = errorHeld( mf, p );
			const std::string value = valueText( p->bestFitValue, held ? p->stdErr * m : 0.0 );
			const std::string error = held ? format( "%g", p->stdErr * m ) : std::string( "n/a" );
			block += format( "%s\t%s\t%s\n", p->name, value.c_str(), error.c_str() );
			if ( series )
				summary +=
				    format( "%s\t%s%c", value.c_str(), error.c_str(), i + 1 == varied.size() ? '\n' : '\t' );
		}
		if ( series && varied.empty() ) summary += "\n";
		out += block;
		out += "\nCovariance Matrix:\n\n\t";
		for ( ParamInfo* p : varied )
			out += format( "%s\t", p->name );
		for ( size_t i = 0; i < varied.size(); i++ ) {
			out += format( "\n%s\t", varied[i]->name );
			for ( size_t j = 0; j <= i; j++ ) {
				const int a = varied[i]->fitIndex, b = varied[j]->fitIndex, size = mf.covarianceSize();
				const double x = a >= 0 && b >= 0 && a < size && b < size ? mf.covarianceAt( a, b ) : 0.0;
				out += std::isnan( x ) ? std::string( "n/a\t" ) : format( "%g\t", x );
			}
		}
		out += "\n\n";
	}
	if ( series ) out += summary;
	return out;
}

// ================================================================ the messages

// Why the analytic fit of repository data (repo) or of the experiment's data
// cannot be exported now, or "" when it can: it has no result, or a fit runs.
static std::string analyticExportRefusal( int repo ) {
	if ( analyticFitBusy() ) return "A fit is running: its result can be exported once it has ended.";
	if ( !analyticFitHasResult( repo ) )
		return repo ? "The fit of the repository's data holds no result to export."
		            : "The analytic fit holds no result to export.";
	return "";
}

// "Vek_ExportFitResultsAs" (fileSuf, fileExt, fitToModel, repo).
static void handleExportFitResultsAs( ZHashTable* msg ) {
	if ( !msg->getI( "fitToModel", 0 ) ) {
		std::string refusal = analyticExportRefusal( msg->getI( "repo", 0 ) );
		if ( !refusal.empty() ) {
			trace( "Vek_ExportFitResultsAs: %s\n", refusal.c_str() );
			vekQueueMessageBox( "Failed Export", refusal.c_str(), 1 );
			return;
		}
	}
	std::string suffix = msg->getS( "fileSuf", "" ), ext = msg->getS( "fileExt", "" );
	std::string path = composeExportFilename( "Vek_outputFitPath", suffix.c_str(), ext.c_str() );
	char ok[96];
	snprintf( ok, sizeof( ok ), "type=Vek_ExportFitResults fitToModel=%d repo=%d",
	          msg->getI( "fitToModel", 0 ), msg->getI( "repo", 0 ) );
	zuiChooseFile( "Save File", path.c_str(), 0, ok, nullptr );
}
static ZMsgRegister registerExportFitResultsAs( "Vek_ExportFitResultsAs", handleExportFitResultsAs );

// "Vek_ExportFitResults" (filespec, fitToModel, repo).
static void handleExportFitResults( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	if ( filespec.empty() ) return;
	const int toModel = msg->getI( "fitToModel", 0 );
	FitData& fit = toModel ? lastModelFit : msg->getI( "repo", 0 ) ? repoFit : globalFit;
	// The chooser's answer may come when the fit has changed: a fit that
	// runs or holds no result is not written.
	if ( !toModel ) {
		std::string refusal = analyticExportRefusal( msg->getI( "repo", 0 ) );
		if ( !refusal.empty() ) {
			trace( "Fit report: %s is not written.  %s\n", filespec.c_str(), refusal.c_str() );
			vekQueueMessageBox( "Failed Export", refusal.c_str(), 1 );
			return;
		}
	}
	std::string textFile = filespec;
	if ( !toModel && willExportPlots( &fit ) ) {
		textFile = exportTextFilePath( filespec );
	}
	// The chosen folder is remembered (the file itself is not there yet).
	const std::string folder = folderOf( filespec );
	updateDefaultPaths( folder.empty() ? "./" : folder.c_str(), "Vek_outputFitPath", "fit", 1 );

	std::string text = fitReportHeader( fit );
	int series = 0;
	if ( toModel )
		text += modelFitReportText( fit );
	else
		text += analyticFitReportText( fit, &series );
	// The report replaces the file whole or not at all; the automatic test
	// counts a report as written only on this word.
	std::string reason;
	int written = writeFileWhole( textFile, text, reason );
	autotestReportWritten( textFile, written, reason );
	if ( !written ) {
		trace( "Fit report: %s is not written.  %s\n", textFile.c_str(), reason.c_str() );
		reportFailedExport( reason );
		return;
	}
	if ( toModel ) return;
	std::string seriesName;
	KineticExperiment* first =
	    fit.fitSystem && fit.fitSystem->experiments.count > 0 ? fit.fitSystem->experiments.items[0] : nullptr;
	if ( first ) {
		int type = std::max( 0, std::min( 3, first->properties.getI( "seriesType", 0 ) ) );
		seriesName = KineticExperiment::seriesTypeNames[type];
	}
	// The figures are put in place together once all were made; the first
	// file refused ends the export with its box.
	FigureSet figures;
	auto figureFailed = [&figures] {
		vekQueueMessageBox( "Failed Export",
		                    ( "The figure could not be made.\n\n" + figures.reason() ).c_str(), 1 );
	};
	if ( series && pythonIsAvailable() && fit.fitFuncType >= 1 && fit.fitFuncType <= 8 ) {
		plotRateVsConc( textFile.c_str(), withExtension( filespec, "rate.eps" ).c_str(), seriesName.c_str(),
		                "Rate", "b", "1", &figures );
		if ( fit.fitFuncType != 1 )
			plotRateVsConc( textFile.c_str(), withExtension( filespec, "amp.eps" ).c_str(),
			                seriesName.c_str(), "Amplitude", "a", "1", &figures );
	}
	if ( !figures.ok() ) {
		figureFailed();
		return;
	}
	if ( first && !exportDravonAnalyticFit( first, textFile.c_str(),
	                                        withExtension( filespec, ".eps" ).c_str(), &figures ) )
		return;
	if ( !figures.commit() ) figureFailed();
}
static ZMsgRegister registerExportFitResults( "Vek_ExportFitResults", handleExportFitResults );
