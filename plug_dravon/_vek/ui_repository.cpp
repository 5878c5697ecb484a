// ui_repository: the data repository section's commands (see ui_repository.h).
//
// Sections: helpers | detach and traces | deletion | sigma | self-modelling
// | autoscale | re-edit | export.
#include "ui_repository.h"

#include "_vek_project.h"
#include "ui_assign.h"
#include "ui_expobservables.h"
#include "ui_modelfit.h"
#include "ui_plotgrid.h"
#include "view_datalist.h"
#include "view_repoplots.h"

#include "_vek.h"
#include "kineticbase_trace.h"
#include "vek_convert.h"
#include "vek_exportname.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_plotbridge.h"
#include "vek_selfmodel.h"
#include "vek_textexport.h"
#include "zfiles.h"
#include "zhostglobals.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"
#include "zui_filelist.h"
#include "zui_list.h"

#include <stdio.h>
#include <string.h>

#include <vector>

// The list's own "layout_forceH" from before it was moved to the floating dialog, restored when it
// comes back; 0 means it had none, and the key is then removed rather than set.
int forceHeight = 0;

// ================================================================ helpers

namespace {

// Null when no widget has the name; every caller checks before use.
ZUI* widget( const char* name ) {
	return ZUI::zuiFindByName( name );
}

// The set is queued as a message, so it takes effect when the queue is handled, not at once.
void queueSetS( const char* toZUI, const char* key, const char* val ) {
	zMsgQueueSet( toZUI, key, val );
}

// The selected row's collection, or null.
TraceCollection* selectedCollection() {
	// Only the collection is asked for; the row type and item are passed as null.
	TraceCollection* c = nullptr;
	getRepoSelection( nullptr, nullptr, &c );
	return c;
}

// -1 both for a null collection and for one without an "id" property.
int idOf( TraceCollection* c ) {
	return c ? c->properties.getI( "id", -1 ) : -1;
}

// The collection holding the trace of an id, first in repository order.
TraceCollection* collectionHolding( int traceId ) {
	// Scans every collection's traceIds in repository order; null when no collection lists the id.
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		for ( int k = 0; k < c->traceIds.count; k++ )
			if ( c->traceIds.items[k] == traceId ) return c;
	}
	return nullptr;
}

// Returns 1 and queues a box titled as given when projectDataEditable() says the repository is in
// use; callers return at once on 1 and change nothing.
int refuseWhileRunLive( const char* title ) {
	if ( projectDataEditable() ) return 0;
	vekQueueMessageBox( title, "The data repository cannot be changed while a fit or ChiScape run is "
	                           "using it. Try again when the run has ended." );
	return 1;
}

} // namespace

// Only a dot after the last slash counts as an extension: "out/fig.eps" with ".txt" gives
// "out/fig.txt", while "out.d/fig" gives "out.d/fig.txt".
std::string repoReplaceExtension( const std::string& path, const char* ext ) {
	size_t slash = path.rfind( '/' );
	size_t dot = path.rfind( '.' );
	std::string base = path;
	if ( dot != std::string::npos && ( slash == std::string::npos || dot > slash ) )
		base = path.substr( 0, dot );
	return base + ext;
}

// A mean weighted by point counts: sigmas 0.1 and 0.3 over 100 and 300 points give (10 + 90) / 400
// = 0.25. The count sum is a long long; with no entries, or all counts 0, the result is 0.
double repoFamilySigma( const double* sigmas, const int* counts, int n ) {
	double num = 0;
	long long den = 0;
	for ( int i = 0; i < n; i++ ) {
		num += (double)counts[i] * sigmas[i];
		den += counts[i];
	}
	return den > 0 ? num / (double)den : 0.0;
}

// Keeps the name after the last '/' and drops its last extension unless the dot is the first
// character: "/p/run.v1.prj" gives "run.v1"; ".prj" keeps its dot, which the loop below turns into
// "_prj". A null name gives "".
std::string repoEditBaseName( const char* projectFilename ) {
	std::string f = projectFilename ? projectFilename : "";
	size_t slash = f.rfind( '/' );
	std::string base = slash == std::string::npos ? f : f.substr( slash + 1 );
	size_t dot = base.rfind( '.' );
	if ( dot != std::string::npos && dot > 0 ) base = base.substr( 0, dot );
	for ( char& ch : base )
		if ( ch == '/' || ch == '\\' ) ch = '_';
	// A leading dot would make the file hidden, and ".." would name the parent.
	for ( size_t i = 0; i < base.size() && base[i] == '.'; i++ )
		base[i] = '_';
	return base;
}

// "run.prj" with spectra3d gives "run_spectra.txt"; any other case, or a base that comes out
// empty, gives "tmp_repoedit.txt". The name is placed in the user's local folder, or used bare
// when no path comes back.
std::string repoEditFilename( int spectra3d ) {
	// The system's table is thread-safe: texts are copied out.
	char buf[4096];
	int len = (int)sizeof( buf );
	kSystem.properties.getS( "filename", "", buf, &len );
	std::string project = buf;
	std::string name = "tmp_repoedit.txt";
	if ( spectra3d && !project.empty() ) {
		std::string base = repoEditBaseName( project.c_str() );
		if ( !base.empty() ) name = base + "_spectra.txt";
	}
	const char* path = getUserLocalFilespec( name.c_str(), 0 );
	return path ? std::string( path ) : name;
}

// ================================================================ detach and traces

namespace {

// The button's text says which way to move the list: ">" means it is in the fixed panel and goes
// to the floating dialog. Any missing widget stops the move before anything changes. The list is
// detached before it is attached elsewhere.
void handleVek_DetachRepo( ZHashTable* ) {
	ZUI* button = widget( "detachRepo" );
	ZUI* list = widget( "dataList" );
	ZUI* fixed = widget( "fixedDataRepoPanel" );
	ZUI* floating = widget( "floatingDataRepoPanel" );
	ZUI* dlg = widget( "floatingDataRepoDlg" );
	if ( !button || !list || !fixed || !floating || !dlg ) return;
	std::string text = button->getS( "text", "" );
	list->detachFrom();
	if ( !text.empty() && text[0] == '>' ) {
		list->attachTo( floating );
		button->putS( "text", "<" );
		fixed->putI( "hidden", 1 );
		// Saved before the 400 below overwrites it, so the return can restore it.
		forceHeight = list->getI( "layout_forceH", 0 );
		list->putI( "layout_forceH", 400 );
		dlg->putI( "hidden", 0 );
	} else {
		// Back in its place (the panel holds the list alone: the buttons,
		// "<" among them, stay in the section while the list is away).
		list->attachTo( fixed );
		fixed->putI( "hidden", 0 );
		button->putS( "text", ">" );
		if ( forceHeight )
			list->putI( "layout_forceH", forceHeight );
		else
			list->putS( "layout_forceH", nullptr );
		dlg->putI( "hidden", 1 );
	}
	button->dirty();
	ZUI::layoutRequest();
}

// The value is taken as 0 or 1; a repeat of the stored value does nothing. The list is rebuilt,
// since its rows depend on the option, and the plots are laid out again.
void handleVek_ShowRepoTraces( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 ) ? 1 : 0;
	if ( val == projectOptions.getI( "showRepoTraces", 0 ) ) return;
	projectOptions.putI( "showRepoTraces", val );
	viewDataRemove();
	viewDataCreate( 0 );
	plotsLayout();
	// With traces hidden no collection keeps a highlighted trace.
	if ( !val )
		for ( int i = 0; i < projectData.collections.count; i++ )
			projectData.collections.items[i]->properties.putS( "highlightTraceId", nullptr );
	// The check boxes of the group "repoTraceChecks" are set to the new value through a queued
	// ZUISet.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUISet" );
	m->putS( "key", "selected" );
	m->putI( "val", val );
	m->putS( "toZUIGroup", "repoTraceChecks" );
	zMsgQueue( m );
}

// ================================================================ deletion

// The collection selected after deleting the collection row c: the next
// displayed collection, else the first displayed one (by id; -1 none).
int collectionAfter( TraceCollection* c ) {
	// Only collection rows count, in list order. With rows A, B, C: deleting B selects C, deleting
	// C selects A, and deleting a lone A gives -1. A collection not in the list also gives -1.
	ZUIList* list = repoList();
	if ( !list ) return -1;
	std::vector<TraceCollection*> shown;
	for ( ListItem* i : list->items )
		if ( i->userValue == REPO_ROW_COLLECTION ) shown.push_back( (TraceCollection*)i->userItem );
	for ( size_t k = 0; k < shown.size(); k++ ) {
		if ( shown[k] != c ) continue;
		if ( k + 1 < shown.size() ) return idOf( shown[k + 1] );
		return shown.size() > 1 ? idOf( shown[0] ) : -1;
	}
	return -1;
}

// Acts only on a trace or a collection row. A trace row deletes that trace and keeps its
// collection selected; a collection row deletes all of its traces and selects the next collection.
void handleVek_DeleteRawData( ZHashTable* msg ) {
	int type = -1;
	ListItem* item = nullptr;
	TraceCollection* c = nullptr;
	getRepoSelection( &type, &item, &c );
	if ( !item || !c || ( type != REPO_ROW_TRACE && type != REPO_ROW_COLLECTION ) ) return;
	if ( refuseWhileRunLive( "Delete Data" ) ) return;
	std::vector<int> ids;
	int selectAfter;
	if ( type == REPO_ROW_TRACE ) {
		ids.push_back( ( (KineticTrace*)item->userItem )->properties.getI( "id", -1 ) );
		selectAfter = idOf( c );
	} else {
		for ( int i = 0; i < c->traceIds.count; i++ )
			ids.push_back( c->traceIds.items[i] );
		selectAfter = collectionAfter( c );
	}
	int refs = 0;
	for ( int id : ids )
		refs += kSystem.measuredRefsId( id, 0 ) + kSystem.spectraRefsId( id );
	// With references the first pass only asks; the box's OK sends this message again with
	// confirmed=1, which reads the repository selection anew.
	if ( refs && !msg->getI( "confirmed", 0 ) ) {
		zuiMessageBox(
		    "Delete Data",
		    ZTmpStr( "The data you have selected for deletion is referenced %d time(s) by experiments "
		             "in this system.  Are you sure you want to delete this data?",
		             refs ),
		    1, "type=Vek_DeleteRawData confirmed=1", "" ); // Cancel (and Escape) keep the data
		return;
	}
	projectMarkChanged();
	if ( refs ) {
		// Lost references are rebuilt by the frame update; an experiment that
		// lost SVD amplitudes also loses its transformed observables.
		int svdAmplitudes = c->properties.getI( "spectralAmplitudesSVD", 0 );
		// Set once any experiment is recompiled, so the fit state is reset once after the loop
		// rather than per experiment.
		int reparameterised = 0;
		for ( int e = 0; e < kSystem.experiments.count; e++ ) {
			DravonExperiment* x = (DravonExperiment*)kSystem.experiments.items[e];
			int lost = 0;
			for ( int id : ids ) {
				lost += x->measuredRemoveRefsById( id );
				lost += x->observableSpectraRemoveRefsById( id );
			}
			// Only an experiment that lost a reference, while the collection held SVD amplitudes,
			// is recompiled.
			if ( !lost || !svdAmplitudes ) continue;
			{
				// The parameter info is saved before the observables go and laid back after, so
				// compile keeps the values the user had; the simulation lock is held over the
				// change.
				ZHashTable saved( 64 );
				kSystem.saveParameterInfo( saved );
				PMutexLock guard( &kSystem.simulationLock );
				x->clearTransformedObservables();
				kSystem.allocParameterInfo( &saved );
				kSystem.compile();
			}
			reparameterised = 1;
			zMsgQueue( "type=Vek_ExpViewRebuild" );
			zMsgQueue( "type=Vek_ModelDirty exp=%d", e );
		}
		if ( reparameterised ) resetDatafit( 1 );
	}
	// The rows point at the records about to go: they go first.
	viewDataRemove();
	for ( int id : ids )
		projectData.delTrace( id );
	// Runs once after all traces are gone, then the successor is looked up by id; it may no longer
	// exist (a collection deleted whole), giving null.
	projectData.updateCollectionsAfterTraceDelete();
	TraceCollection* next = projectData.getTraceCollectionFromId( selectAfter );
	// The flag is set before the rows are rebuilt and the row is selected after, since the rows
	// exist only once viewDataCreate has run.
	if ( next ) next->properties.putI( "highlight", 1 );
	viewDataCreate( 0 );
	if ( next ) setSelectedCollection( next, 1 );
	plotsLayout();
	updateObservablesUI();
}

// ================================================================ sigma

// The repository trace an experiment of the repository fit was made from:
// the data reference of its first observable.
KineticTrace* fitSourceTrace( KineticExperiment* e ) {
	// Looks first at the mixsteps' data references, taking the first step whose first reference
	// has an id of 0 or more, then at the first measured trace. Null when neither exists or the
	// repository no longer holds that id.
	for ( int m = 0; m < e->mixstepCount; m++ ) {
		auto& refs = e->mixsteps[m].dataRefs;
		if ( refs.count > 0 && refs.items[0] && refs.items[0]->dataId >= 0 )
			return projectData.getTraceFromId( refs.items[0]->dataId );
	}
	if ( e->measured.count > 0 && e->measured.items[0] )
		return projectData.getTraceFromId( e->measured.items[0]->properties.getI( "id", -1 ) );
	return nullptr;
}

// Each call overwrites "sigmaNormalizeTypeForFit": in a series the family store runs last, so its
// traces end with NT_SigmaAvgAFitFamily.
void storeSigma( KineticTrace* t, const char* key, double sigma, int type ) {
	t->properties.putD( key, sigma );
	t->properties.putI( "sigmaNormalizeTypeForFit", type );
	kSystem.measuredRefsId( t->properties.getI( "id", -1 ), 1 );
}

// Only for repo=1. Reads the fitted copy when one exists, else repoSystem, and does nothing while
// that holds no experiments or a fit runs.
void handleVek_AssignSigma( ZHashTable* msg ) {
	if ( msg->getI( "repo", 0 ) != 1 ) return;
	KineticSystem* s = repoFit.fitSystem ? repoFit.fitSystem : &repoSystem;
	if ( !s->experiments.count || repoFit.isFitting ) {
		trace( "Vek_AssignSigma: no finished repository fit; ignored\n" );
		return;
	}
	ZTLVec<KineticExperiment*> series;
	s->experiments.items[0]->getSeries( series, 0 );
	// A single experiment stores the fit's overall sigma; a series stores each experiment's own
	// sigma, then the count-weighted family sigma on every trace that was found.
	if ( series.count == 1 ) {
		KineticTrace* t = fitSourceTrace( series.items[0] );
		if ( !t ) {
			trace( "Vek_AssignSigma: the fitted data are no longer in the repository\n" );
			return;
		}
		storeSigma( t, "sigmaAvgAFit", repoFit.sigma, NT_SigmaAvgAFit );
		trace( "Stored sigmaAvgAFit of %g for trace %d\n", repoFit.sigma, t->properties.getI( "id", -1 ) );
	} else if ( series.count > 1 ) {
		std::vector<KineticTrace*> traces;
		std::vector<double> sigmas;
		std::vector<int> counts;
		for ( int i = 0; i < series.count; i++ ) {
			KineticExperiment* e = series.items[i];
			KineticTrace* t = fitSourceTrace( e );
			// A trace no longer in the repository is skipped and also left out of the family mean.
			if ( !t ) continue;
			storeSigma( t, "sigmaAvgAFit", e->fitData.sigma, NT_SigmaAvgAFit );
			trace( "Stored sigmaAvgAFit of %g for trace %d\n", e->fitData.sigma,
			       t->properties.getI( "id", -1 ) );
			traces.push_back( t );
			sigmas.push_back( e->fitData.sigma );
			counts.push_back( e->fitData.nDataPointsToFit );
		}
		double family = repoFamilySigma( sigmas.data(), counts.data(), (int)sigmas.size() );
		for ( KineticTrace* t : traces )
			storeSigma( t, "sigmaAvgAFitFamily", family, NT_SigmaAvgAFitFamily );
		trace( "Stored sigmaAvgAFitFamily of %g for all traces above.\n", family );
	}
	// Queued even when the series was empty and nothing was stored.
	zMsgQueue( "type=Vek_UpdateChi2Computation __countdown__=1" );
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
	updateRepoSigmaDetailUI();
}

// ================================================================ self-modelling

void selfModelButton( const char* colour ) {
	queueSetS( "repoSVDSelfModel", "buttonColor", colour );
}

// The button is recoloured first to show a run; a run is asked for only when the selected
// collection is an SVD basis with an "idU" and an "id" of 0 or more.
void handleVek_RepoSVDSelfModel( ZHashTable* ) {
	selfModelButton( "0xE47A7AFF" );
	TraceCollection* c = selectedCollection();
	int started = 0;
	if ( c && c->properties.getI( "spectralBasisSVD", 0 ) ) {
		int idU = c->properties.getI( "idU", -1 ), id = idOf( c );
		if ( idU >= 0 && id >= 0 ) started = requestSpectraSelfModel( projectData, id, idU );
	}
	// A run that did not start (its reason is in a box) leaves the button as it was.
	if ( !started ) selfModelButton( "0xa8a8a8FF" );
}

// Completions the accept check refuses are dropped untouched.
void handleVek_SpectraSelfModelComplete( ZHashTable* msg ) {
	if ( !spectraSelfModelAcceptCompletion( msg ) ) return;
	// The results become repository collections, which wait while a fit or
	// ChiScape run reads the repository: the message comes back a few frames
	// later (the run stays active until then).
	if ( !projectDataEditable() ) {
		// The same message is queued again with a countdown of 10 and returns here; the active
		// flag stays set meanwhile.
		msg->putI( "__countdown__", 10 );
		zMsgQueue( msg );
		return;
	}
	SpectraInfo& si = g_SpectraInfo;
	// Every result array must be present and the spectra must have rows; otherwise only a trace
	// line is written, but the run still ends below.
	if ( si.spectra && si.concentrations && si.spectra->rows && si.wavelengths && si.times ) {
		ZTLVec<KineticTrace*> spectra, concs;
		ZMatToKineticTraceVec( *si.spectra, si.wavelengths, spectra, 0 );
		ZMatToKineticTraceVec( *si.concentrations, si.times, concs, 1 );
		// Both new collections are labelled with the same local time, prefixed "SM: ".
		std::string when = std::string( "SM: " ) + zTimeGetLocalTimeString();
		int a = updateComponentSpectraInRepo( spectra, when.c_str(), "Postulated Spectra", 1, -1 );
		int b = updateComponentConcsInRepo( concs, when.c_str(), "Postulated Concentrations" );
		// Each returned collection id is looked up and renamed only if it exists.
		if ( TraceCollection* ca = projectData.getTraceCollectionFromId( a ) )
			ca->properties.putS( "name", "Postulated Spectra" );
		if ( TraceCollection* cb = projectData.getTraceCollectionFromId( b ) )
			cb->properties.putS( "name", "Postulated Concentrations" );
		projectMarkChanged(); // the repository's data are the project's
	} else {
		trace( "Vek_SpectraSelfModelComplete: the run left no result\n" );
	}
	// Cleared on both paths, then the list is refreshed, the plots rescaled and the button given
	// its resting colour.
	gSpectraSelfModelActive = 0;
	zMsgQueue( "type=Vek_UpdateProjectDataList; type=Vek_RepoAutoscale" );
	selfModelButton( "0xa8a8a8FF" );
}

// ================================================================ autoscale

void autoscale( TraceCollection* c ) {
	// The plot's ranges come from the collection's data; a collection without a plot is skipped.
	ZUI* plot = getZUIPlotForCollection( c );
	if ( !plot ) return;
	setPlotDimsFromData( plot, c, c );
	plot->dirty();
}

void handleVek_RepoAutoscale( ZHashTable* msg ) {
	// A trace shown or hidden by its check box: the choice is saved.
	if ( msg->getI( "plotChoice", 0 ) ) projectMarkChanged();
	// With "tcId" only that collection's plot is rescaled, and an unknown id does nothing; without
	// it every plot of the group "Vek_DataPlots" gets a queued reset and each collection is
	// rescaled.
	if ( msg->has( "tcId" ) ) {
		TraceCollection* c = projectData.getTraceCollectionFromId( msg->getI( "tcId", -1 ) );
		if ( c ) autoscale( c );
		return;
	}
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUIPlot_Reset" );
	m->putS( "toZUIGroup", "Vek_DataPlots" );
	zMsgQueue( m );
	for ( int i = 0; i < projectData.collections.count; i++ )
		autoscale( projectData.collections.items[i] );
}

// ================================================================ re-edit

// The text of a box for a file of the export that was not written, the
// cause below it.
static std::string notWrittenText( const std::string& file, const std::string& reason ) {
	// With file "a.txt" and an empty reason the text is the first sentence alone; a reason is
	// added after a blank line.
	std::string text = "The data could not be written to the file " + file + ".";
	if ( !reason.empty() ) text += "\n\n" + reason;
	return text;
}

// The selected collection is written to the edit file; a failure shows the file and its reason and
// stops.
void handleVek_EditImportData( ZHashTable* ) {
	TraceCollection* c = selectedCollection();
	if ( !c ) return;
	// 3D data against wavelength get a named file beside the project and only a box; other data go
	// straight back into the import.
	int spectra3d = c->properties.getI( "dimensions", 0 ) == 3 && c->properties.getI( "vsWavelength", 0 );
	std::string file = repoEditFilename( spectra3d );
	std::string reason;
	if ( !projectData.exportCollectionAsText( idOf( c ), file.c_str(), reason ) ) {
		vekQueueMessageBox( "Edit Import Data", notWrittenText( file, reason ).c_str() );
		return;
	}
	if ( spectra3d ) {
		std::string text =
		    "The data you chose for editing is 3-dimensional spectral data.\n\nIt has been exported "
		    "to the file " +
		    file + ".\n\nYou can rename and edit this file as you wish, and reimport if necessary.";
		// The box's text travels as a table value (zuiMessageBox).
		zuiMessageBox( "Edit Import Data", text.c_str(), 0 );
		return;
	}
	// The file and the source go in as values: no text of theirs is read as a message.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_BeginImportData2" );
	m->putS( "filespec", file.c_str() );
	m->putS( "reimportSource", c->properties.getS( "source", "Unknown" ) );
	m->putI( "importDataType", 0 );
	m->putD( "wavelength", c->properties.getD( "wavelength", 0.0 ) );
	zMsgQueue( m );
}

// ================================================================ export

void handleVek_ExportData( ZHashTable* ) {
	// Without Python the text-only route starts at the file chooser; with it one of three dialogs
	// is chosen.
	TraceCollection* c = selectedCollection();
	if ( !c ) return;
	if ( !pythonIsAvailable() ) {
		zMsgQueue( "type=Vek_ExportDataChooseFile fileSuf=-data" );
		return;
	}
	int dims3 = c->properties.getI( "dimensions", 0 ) == 3;
	ZUI* plot = dims3 ? getZUIPlotForCollection( c ) : nullptr;
	// Curves against the wavelength (spectra in view mode 2, or a collection of
	// spectra) take the dialog whose labels name the wavelength.
	int vsWavelength =
	    dims3 ? plot && plot->getI( "viewmode", 0 ) == 2 : c->properties.getI( "vsWavelength", 0 ) != 0;
	if ( vsWavelength )
		zMsgQueue( "type=Vek_ExportDialog dlgName=exportWavelenDialog expType=exportWavelen "
		           "exportHandler=Vek_ExportDataWithFilename dlgTitle='Export vs Wavelen' "
		           "pathKey=Vek_outputDataPath fileSuf=-data" );
	else if ( dims3 )
		zMsgQueue( "type=Vek_ExportDialog dlgName=exportData3Dialog expType=exportData3 "
		           "exportHandler=Vek_ExportDataWithFilename dlgTitle='Export 3D Data' "
		           "pathKey=Vek_outputDataPath fileSuf=-data" );
	else
		zMsgQueue( "type=Vek_ExportDialog dlgName=exportData2Dialog expType=exportData2 "
		           "exportHandler=Vek_ExportDataWithFilename dlgTitle='Export 2D Data' "
		           "pathKey=Vek_outputDataPath fileSuf=-data" );
}

// "fileExt" defaults to "txt"; the chooser's answer arrives as Vek_ExportDataWithFilename.
void handleVek_ExportDataChooseFile( ZHashTable* msg ) {
	std::string suffix = msg->getS( "fileSuf", "" );
	std::string ext = msg->getS( "fileExt", "txt" );
	std::string proposed = composeExportFilename( "Vek_outputDataPath", suffix.c_str(), ext.c_str() );
	zuiChooseFile( "Export Data", proposed.c_str(), 0, "type=Vek_ExportDataWithFilename", nullptr );
}

// The box of a figure that was not made: which file, and why.
void figureFailed( const FigureSet& figures ) {
	// Shown only after the text file was written, so the box says so.
	std::string text =
	    "The figure could not be made.\n\n" + figures.reason() + "\n\nThe text file was written.";
	vekQueueMessageBox( "Export Data", text.c_str() );
}

// The text file takes the plot options file's name when one was given, else the chosen name, with
// ".txt": "out/run.eps" alone gives "out/run.txt" and the figure "out/run.eps".
void handleVek_ExportDataWithFilename( ZHashTable* msg ) {
	TraceCollection* c = selectedCollection();
	std::string filespec = msg->getS( "filespec", "" );
	std::string plotcfg = msg->getS( "plotcfg", "" );
	if ( !c || filespec.empty() ) return;
	std::string text = repoReplaceExtension( plotcfg.empty() ? filespec : plotcfg, ".txt" );
	std::string reason;
	if ( !projectData.exportCollectionAsText( idOf( c ), text.c_str(), reason ) ) {
		vekQueueMessageBox( "Export Data", notWrittenText( text, reason ).c_str() );
		return;
	}
	// The default path is updated only after the text file was written.
	updateDefaultPaths( text.c_str(), "Vek_outputDataPath", "txt", 1 );
	// Without Python the export ends with the text file.
	if ( !pythonIsAvailable() ) return;
	std::string figure = repoReplaceExtension( filespec, ".eps" );
	const char* cfg = plotcfg.empty() ? "none" : plotcfg.c_str();
	FigureSet figures;
	if ( c->properties.getI( "dimensions", 0 ) == 3 ) {
		// -99 is passed when the axis is not logarithmic; otherwise the stored exponent, -3 by
		// default.
		double minExp =
		    c->properties.getI( "logZ", 0 ) ? c->properties.getD( "minLogscaleExponentZ", -3.0 ) : -99.0;
		ZUI* plot = getZUIPlotForCollection( c );
		int viewMode = plot ? plot->getI( "viewmode", 0 ) : 0;
		std::string reference = "none";
		// Only a reconstructed collection in view mode 2 gets a reference file, named from the
		// text file: "out/run.txt" gives "out/run.ref.txt".
		if ( viewMode == 2 && c->properties.getI( "reconstructed", 0 ) ) {
			TraceCollection* observed = collectionHolding( c->properties.getI( "observedSpectraId", -1 ) );
			std::string ref = repoReplaceExtension( text, ".ref.txt" );
			if ( observed ) {
				// The figure's residuals are taken from this file: none without it.
				if ( !projectData.exportCollectionAsText( idOf( observed ), ref.c_str(), reason ) ) {
					vekQueueMessageBox( "Export Data", notWrittenText( ref, reason ).c_str() );
					return;
				}
				reference = ref;
			}
		}
		plotData3D( text.c_str(), reference.c_str(), figure.c_str(), "xx", "yy", "zz", viewMode, minExp, cfg,
		            &figures );
	} else {
		double minExp =
		    c->properties.getI( "logX", 0 ) ? c->properties.getD( "minLogscaleExponentX", -3.0 ) : -99.0;
		// Either SVD flag triggers the colour offset line, and only with traces and a plot options
		// file.
		int svd =
		    c->properties.getI( "spectralBasisSVD", 0 ) || c->properties.getI( "spectralAmplitudesSVD", 0 );
		if ( svd && c->traceIds.count && !plotcfg.empty() ) {
			// The option file is written whole with the line added: the
			// figure is drawn from it only when it is.
			std::string line = ZTmpStr( "color_offset %d,%d\n", 0, c->traceIds.count ).s;
			if ( !appendFileWhole( plotcfg, line, reason ) ) {
				vekQueueMessageBox( "Export Data", notWrittenText( plotcfg, reason ).c_str() );
				return;
			}
		}
		// The last style argument is "-" for curves against wavelength and "." otherwise.
		plotData( text.c_str(), figure.c_str(), "xx", "yy", 2, minExp,
		          c->properties.getI( "vsWavelength", 0 ) ? "-" : ".", cfg, &figures );
	}
	// A figure that fails to commit shows its reason; the text file stays.
	if ( !figures.commit() ) figureFailed( figures );
}

// Each registration ties a message type to its handler when the program's statics are built.
ZMsgRegister registerDetach( "Vek_DetachRepo", handleVek_DetachRepo );
ZMsgRegister registerShowTraces( "Vek_ShowRepoTraces", handleVek_ShowRepoTraces );
ZMsgRegister registerDelete( "Vek_DeleteRawData", handleVek_DeleteRawData );
ZMsgRegister registerAssignSigma( "Vek_AssignSigma", handleVek_AssignSigma );
ZMsgRegister registerSelfModel( "Vek_RepoSVDSelfModel", handleVek_RepoSVDSelfModel );
ZMsgRegister registerSelfModelComplete( "Vek_SpectraSelfModelComplete", handleVek_SpectraSelfModelComplete );
ZMsgRegister registerAutoscale( "Vek_RepoAutoscale", handleVek_RepoAutoscale );
ZMsgRegister registerEditImport( "Vek_EditImportData", handleVek_EditImportData );
ZMsgRegister registerExportData( "Vek_ExportData", handleVek_ExportData );
ZMsgRegister registerChooseFile( "Vek_ExportDataChooseFile", handleVek_ExportDataChooseFile );
ZMsgRegister registerWithFilename( "Vek_ExportDataWithFilename", handleVek_ExportDataWithFilename );

} // namespace
