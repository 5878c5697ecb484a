// vek_textexport: the text export of simulations and fits (see
// vek_textexport.h).
//
// Sections: export system; tables; replacing the measured traces; files;
// the simulation export; the analytic-fit export.
#include "vek_textexport.h"

#include "fitset.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_chiscapebounds.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_logaxis.h"
#include "vek_msgbox.h"
#include "vek_plotbridge.h"
#include "vek_vars.h"
#include "view_expdraw.h"
#include "wexutil.h"
#include "zfiles.h"
#include "ztrace.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// ================================================================ export system

namespace {

// The masters whose series an export of experiment holds.
void chosenMasters( KineticExperiment* experiment, ZTLVec<KineticExperiment*>& masters ) {
	// A series master with "plotCombined" set brings in the system's masters. When that list is
	// empty, the experiment's own master is used.
	KineticExperiment* master = experiment->getSeriesMaster();
	if ( master->properties.getI( "plotCombined", 0 ) ) {
		experiment->system->getMasterExperiments( masters, 1 );
		if ( !masters.count ) masters.add( master );
	} else {
		masters.add( master );
	}
}

// Every series member of every master of system, in order.
std::vector<KineticExperiment*> allMembers( KineticSystem& system ) {
	std::vector<KineticExperiment*> out;
	ZTLVec<KineticExperiment*> masters;
	system.getMasterExperiments( masters, 0 );
	// Members come in master order, each master followed by its series.
	for ( int m = 0; m < masters.count; m++ ) {
		ZTLVec<KineticExperiment*> series;
		masters.items[m]->getSeries( series, 0 );
		for ( int j = 0; j < series.count; j++ )
			out.push_back( series.items[j] );
	}
	return out;
}

int plotted( KineticExperiment* e, int slot ) {
	// Dravon experiments answer for themselves. Other experiments read "obs%d-plot", and a missing
	// key counts as not plotted.
	if ( DravonExperiment* d = dynamic_cast<DravonExperiment*>( e ) ) return d->observablePlotted( slot );
	return e->properties.getI( kineticFormat( "obs%d-plot", slot ).c_str(), 0 ) != 0;
}

void simulateSystem( KineticSystem& system ) {
	PMutexLock guard( system.simulationLock );
	system.simulate( 1, -1 );
}

// Empties the measured list of e: one null slot per observable, owned, and
// no data references left to rebuild it from.
void emptyMeasured( KineticExperiment& e ) {
	// The data references go first, so nothing is left to rebuild the list from. The list is then
	// cleared under the measured lock.
	if ( DravonExperiment* d = dynamic_cast<DravonExperiment*>( &e ) ) d->mixstepDataRefsClear( -1, -1 );
	PMutexLock guard( e.measuredLock );
	e.measuredClear();
	e.ownsMeasured = 1;
	// setCount sizes the list to one slot per observable. The slots are then nulled one by one.
	e.measured.setCount( e.observableCount() );
	for ( int i = 0; i < e.measured.count; i++ )
		e.measured.items[i] = nullptr;
	e.measuredRefsDirty = 0;
}

// The measured slot obs of e, replaced by trace (owned by e). A list that
// borrows its traces is made a list of copies first.
void putMeasured( KineticExperiment& e, int obs, KineticTrace* trace ) {
	// A borrowed list has each non-null trace replaced by a copy, and the originals stay with
	// their owner. After this, the delete below only ever frees traces that this list owns.
	if ( !e.ownsMeasured ) {
		for ( int i = 0; i < e.measured.count; i++ ) {
			if ( !e.measured.items[i] ) continue;
			KineticTrace* copy = new KineticTrace;
			copy->copy( *e.measured.items[i] );
			e.measured.items[i] = copy;
		}
		e.ownsMeasured = 1;
	}
	// A slot past the end grows the list, and the new slots are null.
	if ( obs >= e.measured.count ) {
		int old = e.measured.count;
		e.measured.setCount( obs + 1 );
		for ( int i = old; i < e.measured.count; i++ )
			e.measured.items[i] = nullptr;
	}
	delete e.measured.items[obs];
	e.measured.items[obs] = trace;
}

// The measured traces of equilibrium master e: the equilibria its
// titration computed, no value between them, on the titrant's axis.
void titrationPoints( KineticExperiment& e ) {
	double start = 0, end = 0, dilution = 0;
	// The start of the last mixing step is the offset for the titrant axis. With no mixing steps
	// it stays 0.
	if ( e.mixstepCount > 0 ) e.mixstepInfo( e.mixstepCount - 1, start, end, dilution );
	std::string axis = titrationAxisTitle( e );
	KineticTrace& oc = e.traceOC;
	int first = titrationFirstColumn( e );
	for ( int obs = 0; obs < e.observableCount() && obs < oc.rows; obs++ ) {
		// The capacity is at least 1. Entry j takes row obs of column j at time minus start, so a
		// column at 7.5 after a start of 5 lands at 2.5.
		KineticTrace* t = new KineticTrace( 1, oc.cols - first > 0 ? oc.cols - first : 1 );
		for ( int j = first; j < oc.cols; j++ )
			t->add( oc.time[j] - start, &oc.data[(size_t)j * oc.rows + obs] );
		if ( !axis.empty() ) t->properties.putS( "exportAxisName", axis.c_str() );
		putMeasured( e, obs, t );
	}
}

// The synthetic traces of the simulation of e, Vek_simExportN + 1 points per
// mixing step. reference (when given) holds the traces of the first member
// made so: a member of the same master with as many points reuses their
// time points, so that the series shares one time column.
void fakeFromSimulation( KineticExperiment& e, const ZTLPVec<KineticTrace>* reference,
                         KineticExperiment* referenceMaster ) {
	if ( e.properties.getI( "isEquilibrium", 0 ) ) {
		titrationPoints( e );
		return;
	}
	int n = e.observableCount();
	int perStep = Vek_simExportN + 1;
	// One mixing step is used when mixstepDomain picks a step, else all of them. For example,
	// Vek_simExportN = 100 over 3 steps with no domain gives 303 points.
	int points = perStep * ( e.mixstepDomain >= 0 ? 1 : e.mixstepCount );
	std::vector<double*> times( (size_t)( n > 0 ? n : 1 ), nullptr );
	int reuse = 0;
	// Times are reused only from the same series master, and only per observable whose reference
	// trace has exactly this many points. Other observables keep a null time array.
	if ( reference && referenceMaster == e.getSeriesMaster() ) {
		for ( int i = 0; i < n && i < reference->count; i++ ) {
			KineticTrace* t = reference->items[i];
			if ( t && t->cols == points ) times[(size_t)i] = t->time, reuse = 1;
		}
	}
	int logX = e.getSeriesMaster()->properties.getI( "plotLogX", 0 );
	// Log spacing follows the series master's "plotLogX".
	e.measuredCreateFakeForMixsteps( perStep, 0.0, 0.0, logX, reuse ? times.data() : nullptr, 0, 0.0, 0.0 );
}

// Copies of e's measured traces into kept (slots kept in place).
void keepTraces( KineticExperiment& e, ZTLPVec<KineticTrace>& kept ) {
	// Null slots stay null in kept, so its indices match the observable numbers.
	kept.clear();
	for ( int i = 0; i < e.measured.count; i++ ) {
		KineticTrace* t = nullptr;
		if ( e.measured.items[i] ) {
			t = new KineticTrace;
			t->copy( *e.measured.items[i] );
		}
		kept.add( t );
	}
}

} // namespace

void initExportSystem( KineticExperiment* experiment, DravonSystem& system, int withData ) {
	KineticSystem& source = *experiment->system;
	// The lock is on the export system, not on the source.
	PMutexLock guard( system.simulationLock );
	// Clearing first lets one export system be filled again between the stages of an export.
	system.clear();
	system.copy( source, 0, 0 );
	ZTLVec<KineticExperiment*> masters;
	chosenMasters( experiment, masters );
	for ( int m = 0; m < masters.count; m++ ) {
		// Every member, the one that runs a titration or a chase included:
		// without it the master simulates its plain time course.
		ZTLVec<KineticExperiment*> series;
		// Each series member is copied, with its data only when withData is set.
		masters.items[m]->getSeries( series, 1 );
		for ( int j = 0; j < series.count; j++ )
			system.copyExperiment( series.items[j], 0, withData );
	}
	ZHashTable saved( 64 );
	// The source's parameter info is saved and then allocated into the copy before compiling, so
	// the copy simulates with the source's parameter values.
	source.saveParameterInfo( saved );
	system.allocParameterInfo( &saved );
	system.compile();
}

std::string exportAbscissaLabel( KineticExperiment& experiment, const char* timeLabel ) {
	std::string axis = titrationAxisTitle( experiment );
	// With no titrant axis the label is the time label given, or empty when that is null.
	if ( axis.empty() ) return timeLabel ? timeLabel : "";
	// Concentrations are micromolar; a pH has no unit.
	return axis == "pH" ? axis : axis + " (uM)";
}

// ================================================================ tables

std::string exportValueText( ZHashTable& table, const char* key, const char* dflt ) {
	// Numeric entries go through exportNumberText, so they print in the same format as the table's
	// numbers. Other types go out as table text with dflt.
	switch ( table.getType( key ) ) {
	case zhS32:
	case zhU32:
	case zhS64:
	case zhFLT:
	case zhDBL:
		return exportNumberText( table.getD( key, 0.0 ) );
	default:
		return kineticTableText( table, key, dflt );
	}
}

void TableBuilder::add( int masterOrdinal, int seriesIndex, int observable, KineticTrace* trace,
                        const char* axis ) {
	Column c{ masterOrdinal, seriesIndex, observable, trace, 1, axis ? axis : "" };
	// The axis comes from the argument, else the trace's "exportAxisName", else "Time".
	if ( c.axis.empty() ) c.axis = kineticTableText( trace->properties, "exportAxisName", "Time" );
	// A column shares the previous column's time column when the axis and the time entries match.
	// Three observables on the same times give one time column followed by three value columns.
	if ( !columns.empty() && columns.back().axis == c.axis &&
	     columns.back().trace->sameTimeEntries( *trace ) )
		c.newTime = 0;
	columns.push_back( c );
}

int TableBuilder::rowCount() const {
	int rows = 0;
	for ( const Column& c : columns )
		rows = c.trace->cols > rows ? c.trace->cols : rows;
	return rows;
}

std::string TableBuilder::cell( const char* text ) const {
	if ( useTabs ) return std::string( text ) + "\t";
	std::string s = text;
	// Never glued to the next cell, however long.
	s.append( s.size() < (size_t)exportCellWidth ? exportCellWidth - s.size() : 1, ' ' );
	return s;
}

std::string TableBuilder::number( double v ) const {
	return cell( exportNumberText( v ).c_str() );
}

std::string TableBuilder::headers() const {
	std::string out;
	int experimentsChange = 0, seriesChange = 0;
	// The Experiment and Series label lines are written only when that value changes somewhere
	// along the columns.
	for ( size_t i = 1; i < columns.size(); i++ ) {
		experimentsChange |= columns[i].masterOrdinal != columns[i - 1].masterOrdinal;
		seriesChange |= columns[i].seriesIndex != columns[i - 1].seriesIndex;
	}
	// A label appears only at the first column of a run of equal values. The time and sigma cells
	// stay blank so that the labels line up with the data.
	auto labelLine = [&]( const char* word, int Column::*field ) {
		std::string line;
		for ( size_t i = 0; i < columns.size(); i++ ) {
			const Column& c = columns[i];
			if ( c.newTime ) line += cell( "" );
			if ( i == 0 || c.*field != columns[i - 1].*field )
				line += cell( kineticFormat( "%s%d", word, c.*field ).c_str() );
			else
				line += cell( "" );
			if ( withSigma ) line += cell( "" );
		}
		return line + "\n";
	};
	if ( experimentsChange ) out += labelLine( "Experiment", &Column::masterOrdinal );
	if ( seriesChange ) out += labelLine( "Series", &Column::seriesIndex );
	if ( withSigma ) {
		for ( size_t i = 0; i < columns.size(); i++ ) {
			const Column& c = columns[i];
			// "Sigma" heads the first time column and "*" the later ones. Each data column shows
			// its "sigmaAvgExternal", and its sigma column shows "*".
			if ( c.newTime ) out += cell( i == 0 ? "Sigma" : "*" );
			out += cell( exportValueText( c.trace->properties, "sigmaAvgExternal", "*" ).c_str() );
			out += cell( "*" );
		}
		out += "\n";
	}
	for ( const Column& c : columns ) {
		if ( c.newTime ) out += cell( c.axis.c_str() );
		std::string name = kineticTableText( c.trace->properties, "exportName", "" );
		// A trace with no "exportName" is headed S followed by its observable number.
		out += cell( name.empty() ? kineticFormat( "S%d", c.observable ).c_str() : name.c_str() );
		if ( withSigma ) out += cell( "sigma" );
	}
	return out + "\n";
}

std::string TableBuilder::dataRows( double timeShift ) const {
	std::string out;
	int rows = rowCount();
	// Each column's sigmas as getSigma gives them, in one pass per column.
	std::vector<std::vector<double>> sigmas( columns.size() );
	for ( size_t i = 0; withSigma && i < columns.size(); i++ ) {
		KineticTrace& t = *columns[i].trace;
		sigmas[i].resize( (size_t)t.cols );
		// Row 0's sigmas over every entry are fetched once per column, rather than once per row.
		if ( t.cols > 0 ) t.getSigmasOfRow( 0, 0, t.cols, sigmas[i].data(), 1.0 );
	}
	for ( int r = 0; r < rows; r++ ) {
		for ( size_t i = 0; i < columns.size(); i++ ) {
			const Column& c = columns[i];
			KineticTrace& t = *c.trace;
			// Past a trace's end every cell of its column is NaN, including its time cell when it
			// starts one.
			if ( r < t.cols ) {
				if ( c.newTime ) out += number( t.time[r] - timeShift );
				// Only row 0 of each trace is exported, as value r at r * rows.
				out += number( t.data[(size_t)r * t.rows] );
				if ( withSigma ) out += number( sigmas[i][(size_t)r] );
			} else {
				if ( c.newTime ) out += cell( "NaN" );
				out += cell( "NaN" );
				if ( withSigma ) out += cell( "NaN" );
			}
		}
		out += "\n";
	}
	return out;
}

namespace {

// Writes the table; 0 when the file refused the text.
int writeTable( TableBuilder& table, FILE* file, double timeShift ) {
	// The tab and header settings are read at each write.
	table.useTabs = Vek_simExportUseTabs != 0;
	int ok = 1;
	if ( Vek_simExportHeader ) {
		std::string h = table.headers();
		// A failed header write still lets the data be written, but the result is then 0.
		ok = fwrite( h.data(), 1, h.size(), file ) == h.size();
	}
	std::string d = table.dataRows( timeShift );
	// ferror also catches errors that the buffered writes only showed later.
	return ok && fwrite( d.data(), 1, d.size(), file ) == d.size() && !ferror( file );
}

} // namespace

int printMeasured( KineticSystem& system, FILE* file, double timeShift, int withSigma,
                   std::string& indicesOut, int* ok ) {
	TableBuilder table;
	std::string list;
	int leftOut = 0, anySigma = 0;
	for ( KineticExperiment* e : allMembers( system ) ) {
		int seriesIndex = 0;
		int ordinal = e->getMasterExperimentOrdinal( &seriesIndex );
		// An equilibrium experiment's data lie on its titrant's axis too.
		std::string axis = titrationAxisTitle( *e );
		for ( int obs = 0; obs < e->observableCount(); obs++ ) {
			KineticTrace* t = obs < e->measured.count ? e->measured.items[obs] : nullptr;
			// A slot that is not plotted, missing or empty is skipped and marks leftOut.
			if ( !plotted( e, obs ) || !t || t->cols <= 0 ) {
				leftOut = 1;
				continue;
			}
			table.add( ordinal, seriesIndex, obs, t, axis.empty() ? nullptr : axis.c_str() );
			anySigma |= t->sigma != nullptr;
			// For example, with observables 0 and 2 plotted and 1 not, the list is "0,2". Numbers
			// repeat when several members export the same observable.
			list += ( list.empty() ? "" : "," ) + std::to_string( obs );
		}
	}
	// Sigma columns appear only when they are asked for and at least one exported trace has
	// sigmas.
	table.withSigma = withSigma && anySigma;
	// An empty list means nothing was left out.
	indicesOut = leftOut ? list : std::string();
	// A table with no columns writes nothing and counts as written.
	int written = table.columns.empty() ? 1 : writeTable( table, file, timeShift );
	if ( ok ) *ok = written;
	return (int)table.columns.size();
}

int printTraces( ZTLVec<KineticTrace*>& traces, FILE* file, double timeShift, int* ok ) {
	TableBuilder table;
	for ( int i = 0; i < traces.count; i++ )
		if ( traces.items[i] ) table.add( 0, 0, i, traces.items[i] );
	int written = table.columns.empty() ? 1 : writeTable( table, file, timeShift );
	if ( ok ) *ok = written;
	return (int)table.columns.size();
}

// ================================================================ replacing the measured traces

void genMeasuredFromSimulation( KineticSystem& system ) {
	simulateSystem( system );
	ZTLPVec<KineticTrace> first;
	KineticExperiment* firstMaster = nullptr;
	for ( KineticExperiment* e : allMembers( system ) ) {
		emptyMeasured( *e );
		// Each member is emptied and filled from the one simulation above. The first member's
		// traces are kept as the time reference for the members made after it.
		fakeFromSimulation( *e, firstMaster ? &first : nullptr, firstMaster );
		if ( !firstMaster ) {
			keepTraces( *e, first );
			firstMaster = e->getSeriesMaster();
		}
	}
}

void genMeasuredFromResiduals( KineticSystem& system, int weighted ) {
	simulateSystem( system );
	for ( KineticExperiment* e : allMembers( system ) ) {
		// The residual traces are recomputed from this simulation, and the weighted flag picks the
		// normalisation they carry.
		e->computeSSEPerObservable( weighted ? (normalizeType)7 : NT_None, nullptr );
		PMutexLock guard( e->tracesLock );
		for ( int obs = 0; obs < e->measured.count; obs++ ) {
			KineticTrace* r = obs < e->residualTraces.count ? e->residualTraces.items[obs] : nullptr;
			KineticTrace* m = e->measured.items[obs];
			// Slots with no measured trace are left alone. A measured trace with no residual
			// becomes a null slot.
			if ( !m ) continue;
			KineticTrace* copy = nullptr;
			if ( r ) {
				copy = new KineticTrace;
				copy->copy( *r );
				// The measured trace's export name carries over, so residual columns are headed
				// like their data.
				std::string name = kineticTableText( m->properties, "exportName", "" );
				if ( !name.empty() ) copy->properties.putS( "exportName", name.c_str() );
			}
			putMeasured( *e, obs, copy );
		}
	}
}

void genMeasuredFromSVDOverlay( KineticSystem& system, KineticExperiment* overlaySource ) {
	KineticSystem& source = *overlaySource->system;
	for ( KineticExperiment* e : allMembers( system ) ) {
		emptyMeasured( *e );
		// The export system holds copies, so the overlay is looked up by id in the source system.
		KineticExperiment* original = source.getExperimentById( e->id );
		int count = 0;
		KineticTrace* overlay = original ? getSVDAmplitudesOverlay( original, count ) : nullptr;
		if ( !overlay ) continue;
		// Amplitude r belongs to the transformed observable after the plain ones.
		for ( int r = 0; r < overlay->rows; r++ ) {
			// For example, with count = 3 plain observables and 2 amplitude rows, the slots are 3
			// and 4. A slot past the observable count ends the loop.
			int slot = count + r;
			if ( slot >= e->observableCount() ) break;
			KineticTrace* t = new KineticTrace( 1, overlay->cols );
			for ( int k = 0; k < overlay->cols; k++ ) {
				// The overlay stores value r of entry k at k * rows + r.
				double v = overlay->data[(size_t)k * overlay->rows + r];
				t->add( overlay->time[k], &v );
			}
			putMeasured( *e, slot, t );
		}
	}
}

void genMeasuredFromAnalyticFitEval( KineticSystem& system, KineticExperiment* fitted ) {
	KineticSystem& source = *fitted->system;
	for ( KineticExperiment* e : allMembers( system ) ) {
		emptyMeasured( *e );
		KineticExperiment* original = source.getExperimentById( e->id );
		if ( !original ) continue;
		PMutexLock guard( original->tracesLock );
		// The fit context's arrays hold FDC_FITOBSERVABLES_MAX observables, so higher slots are
		// never read.
		for ( int obs = 0; obs < e->observableCount() && obs < FDC_FITOBSERVABLES_MAX; obs++ ) {
			KineticTrace* ev = original->fitContext.evalTrace[obs];
			// Only fitted observables with a non-empty evaluation are exported. The others stay
			// null after emptyMeasured.
			if ( !original->fitContext.fitObservable[obs] || !ev || ev->cols <= 0 ) continue;
			KineticTrace* t = new KineticTrace;
			t->copy( *ev );
			putMeasured( *e, obs, t );
		}
	}
}

int getTracesFromChiScapeBoundaryFits( DravonSystem& system, ZTLVec<KineticTrace*>& tracesOut ) {
	FitSet set;
	getFitsWithinCurrentChiScapeBounds( set );
	std::vector<KineticExperiment*> members = allMembers( system );
	ZTLPVec<KineticTrace> first;
	KineticExperiment* firstMaster = nullptr;
	for ( int f = 0; f < set.fitCount; f++ ) {
		// Each fit's best values go into the export system, which is simulated again before its
		// members are faked.
		set.ppFitData[f]->copyBestFitValuesToKineticSystem( system );
		simulateSystem( system );
		for ( size_t j = 0; j < members.size(); j++ ) {
			KineticExperiment& e = *members[j];
			int firstTransformed = -1;
			int transformed = expTransformedCount( e, &firstTransformed, nullptr );
			int setting = e.properties.getI( "plotTransformedObservables", 0 );
			// A "plotTransformedObservables" of 0 hides the transformed observables and 1 hides
			// the plain ones. Any other value leaves the plot flags alone.
			if ( transformed && ( setting == 0 || setting == 1 ) ) {
				for ( int obs = 0; obs < e.observableCount(); obs++ ) {
					int isTransformed = obs >= firstTransformed;
					if ( ( setting == 0 && isTransformed ) || ( setting == 1 && !isTransformed ) )
						e.properties.putI( kineticFormat( "obs%d-plot", obs ).c_str(), 0 );
				}
			}
			emptyMeasured( e );
			fakeFromSimulation( e, firstMaster ? &first : nullptr, firstMaster );
			if ( !firstMaster ) {
				keepTraces( e, first );
				firstMaster = e.getSeriesMaster();
			}
			for ( int obs = 0; obs < e.measured.count; obs++ ) {
				KineticTrace* t = e.measured.items[obs];
				if ( !t || t->cols <= 0 || !plotted( &e, obs ) ) continue;
				KineticTrace* copy = new KineticTrace;
				copy->copy( *t );
				copy->properties.putS( "exportName",
				                       kineticFormat( "S%d%c", obs, 'a' + (int)( j % 26 ) ).c_str() );
				tracesOut.add( copy );
			}
		}
	}
	set.fitCount = 0; // the fits belong to the analysis
	return tracesOut.count;
}

// ================================================================ files

std::string exportReplaceExtension( const std::string& path, const char* extension ) {
	// A dot counts only after the last slash and not as the name's first character. For example,
	// "out/run.dat" with ".txt" gives "out/run.txt", and "out/.cfg" with "txt" gives
	// "out/.cfg.txt".
	size_t slash = path.find_last_of( '/' );
	size_t dot = path.find_last_of( '.' );
	std::string stem = dot != std::string::npos && ( slash == std::string::npos || dot > slash + 1 )
	                       ? path.substr( 0, dot )
	                       : path;
	// A leading dot is added when the extension lacks one.
	return stem + ( extension[0] == '.' ? "" : "." ) + extension;
}

std::string simpleExperimentName( KineticExperiment* experiment ) {
	return experimentNameWithoutSeriesSuffix( experiment, "(Unknown)" );
}

// The "Failed Export" box, the cause named below the save-error text.
static void failedExport( const std::string& reason ) {
	std::string text = saveErrorMsg;
	if ( !reason.empty() ) text += "\n\n" + reason;
	vekQueueMessageBox( "Failed Export", text.c_str(), 1 );
}

int beginExportFile( WholeFile& file, const char* extension, const std::string& path, std::string& pathOut ) {
	// pathOut is set before the begin call, so the caller has the name even when it fails.
	pathOut = exportReplaceExtension( path, extension );
	std::string reason;
	if ( wholeFileBegin( file, pathOut, reason ) ) return 1;
	trace( "beginExportFile: %s cannot be written: %s\n", pathOut.c_str(), reason.c_str() );
	failedExport( reason );
	return 0;
}

// Ends the whole write of an export file: with keep it replaces the file
// under its name, else the file there stays as it was. 0 and the box when
// anything written was lost (written 0: a writer refused its content).
static int commitExportFile( WholeFile& file, int written, int keep = 1 ) {
	std::string reason;
	// A refused content with no file error is abandoned, so the file under that name keeps its old
	// content.
	if ( !written && !file.error ) {
		reason = "The content of '" + file.where.target + "' could not be made.";
		if ( file.where.exists ) reason += "  The file there is as it was.";
		wholeFileAbandon( file );
		failedExport( reason );
		return 0;
	}
	// With keep 0 and no error, the new file is dropped. writeMeasuredFile passes the column count
	// as keep, so an empty table replaces nothing.
	if ( !keep && !file.error && !ferror( file.stream ) ) {
		wholeFileAbandon( file );
		return 1;
	}
	// Any error, or a kept file, goes through the commit, which either replaces the named file or
	// reports why not.
	if ( !wholeFileCommit( file, reason ) ) {
		trace( "commitExportFile: %s\n", reason.c_str() );
		failedExport( reason );
		return 0;
	}
	return 1;
}

void printSimExportDescription( KineticExperiment* experiment, FILE* file ) {
	// The step label is 1-based, and it is empty when the whole time course is exported.
	std::string step = experiment->mixstepDomain >= 0
	                       ? kineticFormat( "Mixstep %d", experiment->mixstepDomain + 1 )
	                       : std::string();
	std::string project = kineticTableText( kSystem.properties, "filename", "" );
	fprintf( file, "%s %s exported from file '%s'.\n\n", simpleExperimentName( experiment ).c_str(),
	         step.c_str(), project.c_str() );
}

namespace {

double timeShiftOf( KineticExperiment* experiment ) {
	// An equilibrium experiment's points lie at their titrant value after the
	// titration step's start: its tables are on the titrant's axis.
	int step = experiment->mixstepDomain;
	// An equilibrium series is shifted by its last mixing step, which is the titration.
	if ( experiment->getSeriesMaster()->properties.getI( "isEquilibrium", 0 ) )
		step = experiment->mixstepCount - 1;
	// A step outside the range, such as mixstepDomain -1 on a non-equilibrium experiment, gives no
	// shift.
	if ( step < 0 || step >= experiment->mixstepCount ) return 0.0;
	double start = 0, end = 0, dilution = 0;
	experiment->mixstepInfo( step, start, end, dilution );
	return start;
}

int seriesOfSeveral( KineticExperiment* experiment ) {
	return experiment->getSeriesMaster()->seriesCount( 0 ) > 1;
}

double minLogExponentOf( KineticExperiment* experiment ) {
	// -99 stands for a linear time axis.
	if ( !experiment->properties.getI( "plotLogX", 0 ) ) return -99;
	return expLogTimeStart( *experiment );
}

// The files of the family that this export does not write: an older one
// of those names would be read as this export's, so they go once every
// file of the export was written (a refused export removes nothing).
using StaleFiles = std::vector<std::string>;

// The measured table of system into base's file of extension, written
// whole; the path comes back empty (and the file is stale) when it has no
// column. 0 when the file failed (the box is up).
int writeMeasuredFile( KineticSystem& system, const std::string& base, const char* extension, double shift,
                       int withSigma, std::string& path, std::string& indices, StaleFiles& stale ) {
	WholeFile file;
	// When the begin call fails, its box is already queued.
	if ( !beginExportFile( file, extension, base, path ) ) return 0;
	int written = 1;
	int columns = printMeasured( system, file.stream, shift, withSigma, indices, &written );
	if ( !commitExportFile( file, written, columns ) ) return 0;
	// An empty table was not committed, so its name joins the stale list and its path comes back
	// empty.
	if ( !columns ) {
		stale.push_back( path );
		path.clear();
	}
	return 1;
}

void removeAndEmpty( const std::string& base, const char* extension, std::string& path, StaleFiles& stale ) {
	// The file is only queued here. removeStale unlinks it after the export's files have all been
	// written.
	stale.push_back( exportReplaceExtension( base, extension ) );
	path.clear();
}

void removeStale( const StaleFiles& stale ) {
	// unlink's result is not checked, so a name that is absent passes silently.
	for ( const std::string& path : stale )
		unlink( path.c_str() );
}

// The lines the figure reads after the dialog's options, added to the
// option file whole (its former lines kept): 0 and the box when it cannot
// be written (the file as it was).
int appendPlotSettings( KineticExperiment* experiment, const char* cfgPath, const std::string& dataIndices,
                        const std::string& simIndices, const std::string& resIndices ) {
	// With no option file there is nothing to append, which counts as success.
	if ( !cfgPath || !*cfgPath ) return 1;
	std::string text;
	text += kineticFormat( "plot_residuals %d\n", experiment->properties.getI( "plotResiduals", 0 ) );
	// norm_residuals is 1 unless the global fit forces homogeneous normalisation.
	text += kineticFormat( "norm_residuals %d\n", globalFit.forceHomogenousNormalization ? 0 : 1 );
	int transformed = experiment->properties.getI( "plotTransformedObservables", 0 );
	int eigenCount = experiment->properties.getI( "eigenCountSVD", 0 );
	// color_offset, the plain and the eigen counts, is written only when transformed observables
	// are plotted and an eigen count is set.
	if ( transformed && eigenCount ) {
		int plain = experiment->observableCount() - expTransformedCount( *experiment, nullptr, nullptr );
		text += kineticFormat( "color_offset %d,%d\n", plain, eigenCount );
	}
	if ( !dataIndices.empty() ) text += "data_indices " + dataIndices + "\n";
	if ( !simIndices.empty() ) text += "sim_indices " + simIndices + "\n";
	if ( !resIndices.empty() ) text += "res_indices " + resIndices + "\n";
	std::string reason;
	if ( appendFileWhole( cfgPath, text, reason ) ) return 1;
	trace( "appendPlotSettings: %s\n", reason.c_str() );
	failedExport( reason );
	return 0;
}

// The box of a figure that was not made: which file, and why.
void figureFailed( const FigureSet& figures ) {
	std::string text = "The figure could not be made.\n\n" + figures.reason();
	vekQueueMessageBox( "Failed Export", text.c_str(), 1 );
}

} // namespace

// ================================================================ the simulation export

int exportDravonSimulation( KineticExperiment* experiment, const char* chosenPath, const char* cfgPath ) {
	if ( !experiment || !chosenPath || !*chosenPath ) return 0;
	std::string chosen = chosenPath;
	std::string cfg = cfgPath ? cfgPath : "";
	std::string base = chosen;
	// With an option file, base becomes its path, so the text files take its name. A "Histograms"
	// folder is made beside the chosen path, and mkdir's result is not checked.
	if ( !cfg.empty() ) {
		// The text files go beside the option file; the figure stays where chosen.
		std::string folder = chosen.find( '/' ) == std::string::npos
		                         ? std::string( "Histograms" )
		                         : chosen.substr( 0, chosen.find_last_of( '/' ) + 1 ) + "Histograms";
		mkdir( folder.c_str(), 0777 );
		base = cfg;
	}
	std::string epsPath = exportReplaceExtension( chosen, ".eps" );
	double shift = timeShiftOf( experiment );
	DravonSystem system;

	// Measured data and residuals.
	StaleFiles stale;
	std::string dataPath, resPath, resuPath, dataIndices, resIndices, unused;
	// The first copy carries the measured data, for the .data file.
	initExportSystem( experiment, system, 1 );
	if ( !writeMeasuredFile( system, base, ".data.txt", shift, Vek_simExportDataSigma, dataPath, dataIndices,
	                         stale ) )
		return 0;
	if ( dataPath.empty() ) {
		removeAndEmpty( base, ".res.txt", resPath, stale );
	} else {
		// The weighted residuals replace the measured traces. The system is therefore copied again
		// before the unweighted residuals are made for .resu.
		genMeasuredFromResiduals( system, 1 );
		if ( !writeMeasuredFile( system, base, ".res.txt", shift, 0, resPath, resIndices, stale ) ) return 0;
		initExportSystem( experiment, system, 1 );
		genMeasuredFromResiduals( system, 0 );
		if ( !writeMeasuredFile( system, base, ".resu.txt", shift, 0, resuPath, unused, stale ) ) return 0;
	}

	// The simulation and its description.
	std::string simPath, infoPath, simIndices;
	WholeFile info;
	if ( !beginExportFile( info, ".info.txt", base, infoPath ) ) return 0;
	printSimExportDescription( experiment, info.stream );
	if ( !commitExportFile( info, 1 ) ) return 0;
	// Without data, the copy's measured lists are filled from its own simulation.
	initExportSystem( experiment, system, 0 );
	genMeasuredFromSimulation( system );
	if ( !writeMeasuredFile( system, base, ".txt", 0, 0, simPath, simIndices, stale ) ) return 0;

	// The fits within the ChiScape bounds.
	std::string boundsPath;
	if ( Vek_PlotChiScapeBoundsTraces ) {
		WholeFile f;
		if ( !beginExportFile( f, ".csbounds.txt", base, boundsPath ) ) return 0;
		initExportSystem( experiment, system, 0 );
		ZTLPVec<KineticTrace> traces;
		ZTLVec<KineticTrace*> list;
		getTracesFromChiScapeBoundaryFits( system, list );
		for ( int i = 0; i < list.count; i++ )
			traces.add( list.items[i] );
		int written = 1;
		// An empty list gives 0 columns, so the file is abandoned and then queued as stale.
		int columns = list.count ? printTraces( list, f.stream, 0, &written ) : 0;
		if ( !commitExportFile( f, written, columns ) ) return 0;
		if ( !columns ) removeAndEmpty( base, ".csbounds.txt", boundsPath, stale );
	} else {
		removeAndEmpty( base, ".csbounds.txt", boundsPath, stale );
	}

	// The fit of the SVD amplitudes.
	std::string svdPath;
	int overlayCount = 0;
	// The SVD file is written only when the experiment has an amplitude overlay and best-model
	// plotting is on.
	if ( getSVDAmplitudesOverlay( experiment, overlayCount ) && Vek_PlotBestModelFit ) {
		initExportSystem( experiment, system, 0 );
		genMeasuredFromSVDOverlay( system, experiment );
		std::string svdIndices;
		if ( !writeMeasuredFile( system, base, ".svd.txt", shift, Vek_simExportDataSigma, svdPath, svdIndices,
		                         stale ) )
			return 0;
	} else {
		removeAndEmpty( base, ".svd.txt", svdPath, stale );
	}
	removeStale( stale );

	// The figure.
	if ( !pythonIsAvailable() ) return 1;
	std::string axis1 = kineticTableText( experiment->properties, "exportSimEPSAxis1Label",
	                                      exportAbscissaLabel( *experiment, "Time (s)" ).c_str() );
	std::string axis2 =
	    kineticTableText( experiment->properties, "exportSimEPSAxis2Label", "Concentration (uM)" );
	// For example, a series of several members with data sigmas gives style 3.
	int style = 1 + seriesOfSeveral( experiment ) + ( Vek_simExportDataSigma ? 1 : 0 );
	// The option file gets the plot lines before the figure reads it.
	if ( !appendPlotSettings( experiment, cfg.c_str(), dataIndices, simIndices, resIndices ) ) return 0;
	FigureSet figures;
	plotExperiment( simPath.empty() ? "none" : simPath.c_str(), resPath.empty() ? "none" : dataPath.c_str(),
	                epsPath.c_str(), axis1.c_str(), axis2.c_str(), style, minLogExponentOf( experiment ),
	                boundsPath.empty() ? "none" : boundsPath.c_str(),
	                svdPath.empty() ? "none" : svdPath.c_str(), cfg.empty() ? "none" : cfg.c_str(),
	                &figures );
	// The figure is committed here. A failure names the file and the reason in the box.
	if ( !figures.commit() ) {
		figureFailed( figures );
		return 0;
	}
	return 1;
}

// ================================================================ the analytic-fit export

int exportDravonAnalyticFit( KineticExperiment* experiment, const char* basePath, const char* epsPath,
                             FigureSet* figures ) {
	if ( !experiment || !basePath || !*basePath ) return 0;
	std::string base = basePath;
	double shift = timeShiftOf( experiment );
	DravonSystem system;

	StaleFiles stale;
	std::string dataPath, indices;
	initExportSystem( experiment, system, 1 );
	// In the first exported experiment, observables that the source experiment did not fit become
	// null slots. The .data file then holds only the fitted observables.
	if ( system.experiments.count ) {
		KineticExperiment& first = *system.experiments.items[0];
		for ( int obs = 0; obs < first.measured.count; obs++ ) {
			// The fit flags are read from the source experiment's fit context, not from the
			// copy's.
			int has = obs < FDC_FITOBSERVABLES_MAX && experiment->fitContext.fitObservable[obs];
			if ( !has ) putMeasured( first, obs, nullptr );
		}
	}
	if ( !writeMeasuredFile( system, base, ".data.txt", shift, Vek_simExportDataSigma, dataPath, indices,
	                         stale ) )
		return 0;

	std::string fnPath;
	genMeasuredFromAnalyticFitEval( system, experiment );
	if ( !writeMeasuredFile( system, base, ".fn.txt", shift, Vek_simExportDataSigma, fnPath, indices,
	                         stale ) )
		return 0;
	removeStale( stale );

	// The text files stay written even when no figure is asked for or Python is absent.
	if ( !pythonIsAvailable() || !epsPath || !*epsPath ) return 1;
	std::string axis1 = kineticTableText( experiment->properties, "exportSimEPSAxis1Label",
	                                      exportAbscissaLabel( *experiment, "Time (s)" ).c_str() );
	std::string axis2 =
	    kineticTableText( experiment->properties, "exportSimEPSAxis2Label", "Concentration (uM)" );
	int style = 1 + ( Vek_simExportDataSigma ? 1 : 0 ) + seriesOfSeveral( experiment );
	FigureSet own;
	// A set passed in by the caller is only checked with ok(), which leaves the commit to the
	// caller. The function's own set is committed here.
	FigureSet& set = figures ? *figures : own;
	plotExperiment( fnPath.empty() ? "none" : fnPath.c_str(), dataPath.empty() ? "none" : dataPath.c_str(),
	                epsPath, axis1.c_str(), axis2.c_str(), style, minLogExponentOf( experiment ), "none",
	                "none", "none", &set );
	if ( figures ? !set.ok() : !set.commit() ) {
		figureFailed( set );
		return 0;
	}
	return 1;
}
