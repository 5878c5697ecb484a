// ui_analyticfit: analytic fits with editable guesses (see the header).
//
// Sections: widgets | set-up | the request | guesses | the repository's
// fitting panel.
#include "ui_analyticfit.h"

#include "_vek.h"
#include "_vek_project.h"
#include "fitdata.h"
#include "kineticbase.h"
#include "ui_modelfit.h"
#include "vek_chiscape_task.h"
#include "vek_fit.h"
#include "vek_fitcontext.h"
#include "vek_fitstats.h"
#include "vek_msgbox.h"
#include "vek_vars.h"
#include "view_datalist.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"
#include "zui_list.h"

#include <string.h>

// The guesses dialog's value fields point at initialValue in this record's parameter records, and
// every set-up clears those records, so the fields are rebuilt after each set-up.
FitData userDirectedFit;
// Made on the first evaluation request with 1 row and 256 columns, even when that evaluation is
// then refused; it is not freed here.
KineticTrace* analyticFitEval = nullptr;
// Replaced only by an evaluation that runs, so a refused evaluation leaves the last value.
double analyticFitChi2 = 0;

// 1 from the request of a repository fit until its completion.
static int repoOnWorker = 0;

int repoFitOnWorker() {
	return repoOnWorker;
}

// Only handleVek_PerformAnalyticFit sets the flag. Until this runs, analyticFitBusy stays 1 and
// every further fit request is refused.
void repoFitCompleted() {
	repoOnWorker = 0;
}

// ================================================================ widgets

static ZUI* widget( const char* name ) {
	// Looked up by name on each call, so a widget that is gone yields null rather than a stale
	// pointer.
	return ZUI::zuiFindByName( name );
}
static int isSelected( const char* name ) {
	ZUI* z = widget( name );
	// A missing widget reads as not selected.
	return z && z->getI( "selected", 0 );
}
static void setHidden( const char* name, int hidden ) {
	// A missing widget is skipped. Any non-zero hidden is stored as 1.
	if ( ZUI* z = widget( name ) ) z->putI( "hidden", hidden ? 1 : 0 );
}
static void setDisabled( const char* name, int disabled ) {
	if ( ZUI* z = widget( name ) ) z->putI( "disabled", disabled ? 1 : 0 );
}

// The lowest n of 1..12 whose button pattern % n is selected, 0 when none is.
static int selectedFunctionType( const char* pattern ) {
	// For example, pattern "ft%d" with ft3 and ft7 both selected gives 3. A result of 0 later
	// makes the request refuse the fit, because it needs 1..12.
	for ( int n = 1; n <= 12; n++ )
		if ( isSelected( ZTmpStr( pattern, n ) ) ) return n;
	return 0;
}

// The analytic fit commands of both panels as they stand without a fit.
static void restoreAnalyticPanel() {
	// Undoes the button swap that handleVek_PerformAnalyticFit makes on both panels, whichever
	// panel asked.
	for ( const char* name : { "performAnalyticFit", "rd_performAnalyticFit" } ) {
		setHidden( name, 0 );
		setDisabled( name, 0 );
	}
	for ( const char* name : { "stopSingleFit", "rd_stopSingleFit" } )
		setHidden( name, 1 );
	// The model fit buttons come back disabled when there is no experiment or no valid model, not
	// simply re-enabled.
	int off = kSystem.experiments.count == 0 || !modelValid;
	for ( const char* name : { "performModelFit1", "performModelFit2" } )
		setDisabled( name, off );
	// Export is judged anew, so a fit marked fitNotComputed keeps its Export disabled.
	analyticExportButtonsUpdate();
	ZUI::layoutRequest();
}

// ================================================================ set-up

void setupFitDataForAnalyticFit( FitData& fit, KineticExperiment* ) {
	fit.fitFuncType = selectedFunctionType( "ft%d" );
	// dt1 gives simulated data, dt2 empirical, and neither selected falls back to simulated.
	fit.dataToFit = isSelected( "dt1" ) ? DT_SIMULATED : isSelected( "dt2" ) ? DT_EMPIRICAL : DT_SIMULATED;
	fit.clearParams();
	// Clearing contextsReady makes the request set up the contexts again for the new experiments.
	fit.contextsReady = 0;
	KineticSystem* sys = fit.fitSystem;
	// Without a system the record is left with no parameters and contexts not ready.
	if ( !sys ) {
		trace( "setupFitDataForAnalyticFit: the fit has no system.\n" );
		return;
	}
	ZUI* options = widget( "observableOptionsPanel" );
	// With no options panel, observable 0 is used.
	const int obs = options ? options->getI( "whichObservable", 0 ) : 0;
	// The lock is held until the function returns, across the copy and every experiment copy.
	PMutexLock guard( sys->simulationLock );
	// The system is refilled from kSystem before the selection is checked, so even an out-of-range
	// selection changes it.
	sys->copy( kSystem, 0, 1 );
	// An out-of-range selection returns with no experiment copied into sys.
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) {
		trace( "setupFitDataForAnalyticFit: no experiment is selected.\n" );
		return;
	}
	// The series is still copied, but no observable fit is enabled on the copies.
	if ( obs < 0 || obs >= FDC_FITOBSERVABLES_MAX )
		trace( "setupFitDataForAnalyticFit: observable %d cannot be fitted; none is.\n", obs );
	ZTLVec<KineticExperiment*> series;
	// The whole series of the selected experiment is copied, not only the selected member.
	kSystem.experiments.items[experimentSelected]->getSeries( series, 1 );
	for ( int i = 0; i < series.count; i++ ) {
		KineticExperiment* copy = sys->copyExperiment( series.items[i], 0, 1 );
		// Each copy's fit context is reset before its observable is enabled.
		copy->resetFitContext( 0 );
		if ( obs >= 0 && obs < FDC_FITOBSERVABLES_MAX ) copy->enableObservableFit( obs, 0 );
	}
}

// The traces of the repository list's selection and the record their
// settings come from (the collection of the row); concSeries from a
// collection row.
static KineticTrace* firstSelectedTraces( ZTLVec<KineticTrace*>& traces, TraceCollection*& source,
                                          int& concSeries ) {
	// Starting at -1 means that, with nothing selected, neither branch below matches and no trace
	// is returned.
	int type = -1;
	ListItem* item = nullptr;
	TraceCollection* collection = nullptr;
	getRepoSelection( &type, &item, &collection );
	// The collection is returned even for a trace row, because the fit window and log-x setting
	// come from it.
	source = collection;
	concSeries = 0;
	if ( type == REPO_ROW_TRACE && item && item->userItem ) {
		KineticTrace* t = (KineticTrace*)item->userItem;
		// The row's trace must still be in the repository.
		if ( t->properties.has( "id" ) && projectData.getTraceFromId( t->properties.getI( "id", -1 ) ) == t )
			traces.add( t );
	} else if ( type == REPO_ROW_COLLECTION && collection ) {
		projectData.getTracesFromCollection( *collection, traces );
		// concSeries is taken only from a collection row. A single trace row leaves it at 0.
		concSeries = collection->properties.getI( "concSeries", 0 );
	}
	// Null means there is nothing to fit. The caller treats this as no selection.
	return traces.count ? traces.items[0] : nullptr;
}

// Measured data of the one observable of a repository fit's experiment: the
// repository's trace, borrowed.
// The experiment is never simulated: its observable trace gets its one row
// and no samples, so that the fit's context sees the observable and takes
// its window from the data.
static void borrowData( KineticExperiment* e, KineticTrace* data ) {
	e->measuredClear();
	// Cleared before the add, so the added repository trace is marked as not the experiment's own.
	e->ownsMeasured = 0;
	e->measured.add( data );
	{
		// traceOC is set up under tracesLock, the lock of the experiment's traces.
		PMutexLock guard( e->tracesLock );
		e->traceOC.init( 1, 1, 0, 0 );
	}
	// The context is reset before observable 0 is enabled, the same order the experiment-data
	// set-up uses.
	e->resetFitContext( 0 );
	e->enableObservableFit( 0, 0 );
}

void repo_setupFitDataForAnalyticFit( FitData& fit ) {
	fit.fitFuncType = selectedFunctionType( "rd_ft%d" );
	// Repository data is always fitted as measured data. The dt buttons play no part here.
	fit.dataToFit = DT_EMPIRICAL;
	fit.clearParams();
	fit.contextsReady = 0;
	KineticSystem* sys = fit.fitSystem;
	if ( !sys ) {
		trace( "repo_setupFitDataForAnalyticFit: the fit has no system.\n" );
		return;
	}
	PMutexLock guard( sys->simulationLock );
	sys->clear();
	// The one reaction gives every experiment the single observable "A" added below.
	sys->reactionsAddByFullText( "A=B" );

	ZTLVec<KineticTrace*> traces;
	TraceCollection* source = nullptr;
	int concSeries = 0;
	KineticTrace* first = firstSelectedTraces( traces, source, concSeries );
	if ( !first ) {
		trace( "repo_setupFitDataForAnalyticFit: no trace of the repository is selected.\n" );
		return;
	}
	// A trace row with no collection gets a linear axis, a window start of 0 and an open end.
	const int logX = source ? source->properties.getI( "logX", 0 ) : 0;
	const double begin = source ? source->properties.getD( "fitTimeBegin", 0.0 ) : 0.0;
	double end = source ? source->properties.getD( "fitTimeEnd", 1e200 ) : 1e200;
	// The end is clipped to the latest final sample time of the traces. For example, a fitTimeEnd
	// of 1e200 with traces ending at 5.0 and 8.0 gives an end of 8.0. Traces with no columns are
	// skipped.
	double last = -1e300;
	for ( int i = 0; i < traces.count; i++ ) {
		KineticTrace* t = traces.items[i];
		if ( t->cols > 0 && t->time[t->cols - 1] > last ) last = t->time[t->cols - 1];
	}
	if ( last < end ) end = last;

	KineticExperiment* master = sys->newExperiment();
	char name[512];
	// length tells getS how large the buffer is.
	int length = (int)sizeof( name );
	master->properties.putS( "name", first->properties.getS( "source", "Unknown source", name, &length ) );
	master->properties.putI( "concSeries", concSeries );
	master->properties.putI( "plotLogX", logX );
	master->properties.putI( "obs0-plot", 1 );
	master->properties.putD( "fitTimeBegin", begin );
	master->properties.putD( "fitTimeEnd", end );
	master->observableInstructions.add( strdup( "A" ) );
	// The first mixing step lasts until the window end, so the simulated time covers the data.
	master->mixsteps[0].duration = end;
	// The first trace goes to the master. Each further trace gets a new series member.
	borrowData( master, first );
	for ( int i = 1; i < traces.count; i++ ) {
		KineticExperiment* member = sys->addSeriesExperiment( 0, 0, 0, 0 );
		borrowData( member, traces.items[i] );
	}

	// The parameter records are made with no saved values, before the series values are written
	// into them.
	sys->allocParameterInfo( nullptr );
	// The series varies reagent 0 in mixing step 0, on the master and on every member.
	master->reagentIndexForSeries = 0;
	master->mixstepIndexForSeries = 0;
	ZTLVec<KineticExperiment*> series;
	master->getSeries( series, 0 );
	// With several traces, each member's series parameter takes its trace's "concentration", for
	// example 1, 2 and 5 for three traces. A missing value gives -1.
	if ( series.count > 1 ) {
		for ( int i = 0; i < series.count; i++ ) {
			KineticExperiment* e = series.items[i];
			e->reagentIndexForSeries = 0;
			e->mixstepIndexForSeries = 0;
			KineticParameterInfo* pi = e->getSeriesParameterInfo();
			KineticTrace* data = e->measured.count ? e->measured.items[0] : nullptr;
			if ( pi && data ) pi->value = data->properties.getD( "concentration", -1.0 );
		}
	} else {
		// With a single trace, its concentration becomes the first initial condition.
		int count = 0;
		KineticParameterInfo* ic = sys->paramGet( PI_INIT_COND, &count, 0, 0 );
		if ( ic && count > 0 ) ic[0].value = first->properties.getD( "concentration", -1.0 );
	}
}

// ================================================================ the request

int analyticFitBusy() {
	// Counts a repository fit that is queued but not yet running as busy, as well as running fits,
	// model fits and ChiScape.
	return modelFitOrChiScapeBusy() || repoOnWorker || globalFit.isFitting || repoFit.isFitting;
}

int analyticFitHasResult( int repo ) {
	FitData& fit = repo ? repoFit : globalFit;
	// fitNotComputed is set when a request is refused after set-up, because the set-up has already
	// replaced the earlier result.
	return fit.fitFuncType > FT_NONE && fit.fitFuncType < FT_MODEL && fit.fitSystem &&
	       fit.fitSystem->experiments.count > 0 && !fit.properties.has( "fitNotComputed" );
}

void analyticExportButtonsUpdate() {
	const int busy = analyticFitBusy();
	// Each Export stays disabled while any fit runs, even a fit of the other panel.
	setDisabled( "exportAnalyticFit", busy || !analyticFitHasResult( 0 ) );
	setDisabled( "rd_exportAnalyticFit", busy || !analyticFitHasResult( 1 ) );
}

// "Vek_PerformAnalyticFit" (repo).
static void handleVek_PerformAnalyticFit( ZHashTable* msg ) {
	// Refused before any widget changes, so the buttons of a running fit stay as they are.
	if ( analyticFitBusy() ) {
		trace( "Vek_PerformAnalyticFit: a fit is in progress; the request is ignored.\n" );
		return;
	}
	const int repo = msg->getI( "repo", 0 );
	// Both panels swap to Stop and lose Perform and Export, whichever panel asked.
	setHidden( "stopSingleFit", 0 );
	setHidden( "rd_stopSingleFit", 0 );
	setHidden( "performAnalyticFit", 1 );
	setHidden( "rd_performAnalyticFit", 1 );
	setDisabled( "performModelFit1", 1 );
	setDisabled( "performModelFit2", 1 );
	// No result is exported while a fit runs.
	setDisabled( "exportAnalyticFit", 1 );
	setDisabled( "rd_exportAnalyticFit", 1 );
	ZUI::layoutRequest();

	FitData& fit = repo ? repoFit : globalFit;
	if ( repo ) {
		// The repository fit uses the experiment panel's normalization settings.
		repoFit.forceHomogenousNormalization = globalFit.forceHomogenousNormalization;
		repoFit.normalizeType = globalFit.normalizeType;
		repoFit.fitSystem = &repoSystem;
		repo_setupFitDataForAnalyticFit( repoFit );
	} else {
		globalFit.fitSystem = &fitSystem;
		setupFitDataForAnalyticFit( globalFit, nullptr );
		// kSystem's current parameter values are saved and reapplied to fitSystem's new records,
		// so the copied mechanism starts from them.
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		PMutexLock guard( fitSystem.simulationLock );
		fitSystem.allocParameterInfo( &saved );
	}
	{
		// The system is compiled under its lock once set-up is done, before the guesses are copied
		// and the fit is handed over.
		PMutexLock guard( fit.fitSystem->simulationLock );
		fit.fitSystem->compile();
	}
	// Guesses are used only when the dialog exists and was built for the same function as this
	// fit.
	if ( widget( "analyticFitGuesses" ) && userDirectedFit.fitFuncType == fit.fitFuncType )
		fit.copyParams( userDirectedFit );

	// With no thread pool the set-up has already replaced the record, so it is marked not computed
	// and the panels are restored.
	if ( !Vek_threadPool ) {
		// The record was set up anew: the result it held is gone.
		fit.properties.putS( "fitNotComputed", "background tasks are switched off" );
		restoreAnalyticPanel();
		vekQueueMessageBox( "Background Tasks Off",
		                    "Background tasks are switched off (Vek_threadPool is 0), so the fit was not "
		                    "started. Switch them on to fit.",
		                    0 );
		return;
	}
	// What the engine cannot fit is refused here: no function chosen, no
	// experiment (an empty repository selection), or contexts that cannot
	// be set up (no data, no observable).
	if ( fit.fitFuncType < 1 || fit.fitFuncType > 12 || fit.fitSystem->experiments.count < 1 ||
	     ( !fit.contextsReady && !setupExpFitDataContexts( fit, 9999 ) ) ) {
		trace( "Vek_PerformAnalyticFit: function %d, %d experiment(s): nothing can be fitted.\n",
		       fit.fitFuncType, fit.fitSystem->experiments.count );
		fit.properties.putS( "fitNotComputed", "nothing can be fitted" );
		restoreAnalyticPanel();
		zMsgQueue( "type=Vek_FitAbortedByProgram" );
		return;
	}
	// The busy flag is set before the hand-over, so a second request is refused until the
	// completion clears it.
	if ( repo )
		repoOnWorker = 1;
	else
		globalFitHandedToWorker( 1 );
	TP_REQUEST_fit( &fit, repo ? "repo=1" : nullptr );
}
static ZMsgRegister registerPerformAnalyticFit( "Vek_PerformAnalyticFit", handleVek_PerformAnalyticFit );

// "Vek_PolynomialDegree" (val, repo).
static void handleVek_PolynomialDegree( ZHashTable* msg ) {
	const int repo = msg->getI( "repo", 0 );
	// A message without val keeps the current degree.
	Vek_fitPolynomialDegree = msg->getI( "val", Vek_fitPolynomialDegree );
	// A refit is queued only when the ninth function button of that panel is selected.
	if ( isSelected( repo ? "rd_ft9" : "ft9" ) ) zMsgQueue( "type=Vek_PerformAnalyticFit repo=%d", repo );
}
static ZMsgRegister registerPolynomialDegree( "Vek_PolynomialDegree", handleVek_PolynomialDegree );

// ================================================================ guesses

// The guesses need fitSystem, which a running fit of experiment data owns.
static int guessesRefused( const char* type ) {
	// Refused only while a fit of experiment data has globalFit on a worker.
	if ( !modelFitOnWorker() ) return 0;
	trace( "%s: a fit owns the fit system; the guesses wait until it ends.\n", type );
	return 1;
}

// userDirectedFit from the panel, with its contexts and default guesses
// (the first maxExperiments experiments).
static void setupGuesses( int maxExperiments ) {
	// The guesses set up fitSystem, the system globalFit also uses, which is why guessesRefused
	// guards every guesses message.
	userDirectedFit.fitSystem = &fitSystem;
	setupFitDataForAnalyticFit( userDirectedFit, nullptr );
	// Contexts are set up only for a chosen function with experiments. Otherwise contextsReady
	// stays 0 and evaluation refuses.
	if ( userDirectedFit.fitFuncType >= 1 && userDirectedFit.fitFuncType <= 12 &&
	     fitSystem.experiments.count > 0 )
		setupExpFitDataContexts( userDirectedFit, maxExperiments );
}

// One name and one value field per varied parameter of userDirectedFit. The
// fields point into the parameter records, so they are rebuilt whenever the
// records are made anew.
static void guessFieldsCreate( ZUI* panel ) {
	// The old fields point into records that the set-up has just cleared, so they go before new
	// ones are made.
	panel->killChildren();
	// The panel keeps the data type and function it was built for, so handleVek_UpdateAnalyticFit
	// can tell when they change.
	panel->putI( "fitDataType", userDirectedFit.dataToFit );
	panel->putI( "fitFuncType", userDirectedFit.fitFuncType );
	for ( int i = 0; i < userDirectedFit.paramCountAll(); i++ ) {
		ParamInfo* p = userDirectedFit.paramByOrder( i );
		// Parameters the fit does not vary get no field.
		if ( !p || !p->usedByFit() ) continue;
		ZUI* name = ZUI::factory( nullptr, "ZUIText" );
		name->putS( "text", p->name );
		name->putI( "layout_forceW", 60 );
		name->attachTo( panel );
		ZUI* v = ZUI::factory( nullptr, "ZUIVar" );
		v->putS( "style", "styleVekTwiddler" );
		// Edits write straight into userDirectedFit, and each change or commit queues a new
		// evaluation.
		v->putP( "valPtr", &p->initialValue );
		v->putS( "type", "double" );
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 3 );
		v->putI( "formatShortest", 1 );
		v->putS( "sendMsgOnVarChanging", "type=Vek_EvaluateAnalyticGuesses" );
		v->putS( "sendMsgOnEditComplete", "type=Vek_EvaluateAnalyticGuesses" );
		// Parameters of type 1 cannot be edited below 0.
		if ( p->type == 1 ) v->putD( "rangeLow", 0.0 );
		v->putS( "layout_forceW", "90" );
		v->attachTo( panel );
	}
	ZUI::layoutRequest();
}

// "Vek_UpdateAnalyticFit" (repo): the function or data choice changed.
static void handleVek_UpdateAnalyticFit( ZHashTable* msg ) {
	// Any message with a repo key is ignored, even repo=0. Guesses exist only for the experiment
	// panel.
	if ( msg->has( "repo" ) ) return;
	ZUI* panel = widget( "analyticFitGuesses" );
	if ( !panel || guessesRefused( "Vek_UpdateAnalyticFit" ) ) return;
	setupGuesses( 9999 );
	// When the data type or function changed, the dialog is also rebuilt by the queued display
	// message, which set-up again for the first experiment only.
	if ( userDirectedFit.dataToFit != panel->getI( "fitDataType", -1 ) ||
	     userDirectedFit.fitFuncType != panel->getI( "fitFuncType", -1 ) )
		zMsgQueue( "type=Vek_DisplayAnalyticFitGuesses" );
	// The parameter records were made anew: so are the fields on them.
	guessFieldsCreate( panel );
	zMsgQueue( "type=Vek_EvaluateAnalyticGuesses" );
}
static ZMsgRegister registerUpdateAnalyticFit( "Vek_UpdateAnalyticFit", handleVek_UpdateAnalyticFit );

// "Vek_DisplayAnalyticFitGuesses": opens or rebuilds the guesses dialog.
static void handleVek_DisplayAnalyticFitGuesses( ZHashTable* ) {
	if ( guessesRefused( "Vek_DisplayAnalyticFitGuesses" ) ) return;
	ZUI* panel = widget( "analyticFitGuesses" );
	// The panel is built once. Later calls rebuild its fields in place.
	const int created = panel == nullptr;
	if ( created ) {
		panel = ZUI::factory( "analyticFitGuesses", "ZUIPanel" );
		panel->putS( "layout", "table" );
		panel->putI( "table_cols", 2 );
		panel->putS( "style", "styleGlobal" );
		panel->putI( "panelColor", 0 );
		panel->putI( "layout_forceW", 450 );
		panel->putI( "layout_forceH", 110 );
	}
	// Only the first experiment's context is set up for the dialog's guesses.
	setupGuesses( 1 );
	guessFieldsCreate( panel );
	// The dialog is opened only when its panel was just made.
	if ( created ) zuiDialog( "analyticFitGuesses", "Analytic Fit Guesses", 0, nullptr, nullptr );
	zMsgQueue( "type=Vek_EvaluateAnalyticGuesses" );
}
static ZMsgRegister registerDisplayAnalyticFitGuesses( "Vek_DisplayAnalyticFitGuesses",
                                                       handleVek_DisplayAnalyticFitGuesses );

// "Vek_EvaluateAnalyticGuesses": the function at the guesses.
static void handleVek_EvaluateAnalyticGuesses( ZHashTable* ) {
	if ( guessesRefused( "Vek_EvaluateAnalyticGuesses" ) ) return;
	if ( !analyticFitEval ) analyticFitEval = new KineticTrace( 1, 256 );
	// Nothing is evaluated until a guesses set-up has run on fitSystem and built contexts.
	if ( userDirectedFit.fitSystem != &fitSystem || !userDirectedFit.contextsReady ) {
		trace( "Vek_EvaluateAnalyticGuesses: the guesses are not set up; nothing is evaluated.\n" );
		return;
	}
	analyticFitChi2 = evaluateFitFunctionAtInitialParamGuesses( userDirectedFit, analyticFitEval );
}
static ZMsgRegister registerEvaluateAnalyticGuesses( "Vek_EvaluateAnalyticGuesses",
                                                     handleVek_EvaluateAnalyticGuesses );

// ================================================================ the repository's fitting panel

// "Vek_ShowRawDataFitting" (set or toggle).
static void handleVek_ShowRawDataFitting( ZHashTable* msg ) {
	ZUI* panel = widget( "rawDataFittingPanel" );
	if ( !panel ) return;
	int hidden;
	// set=1 shows the panel and set=0 hides it. toggle flips the current state, and a message with
	// neither key shows it.
	if ( msg->has( "set" ) )
		hidden = !msg->getI( "set", 0 );
	else if ( msg->has( "toggle" ) )
		hidden = !panel->getI( "hidden", 0 );
	else
		hidden = 0;
	panel->putI( "hidden", hidden );
	ZUI* button = widget( "repoFit" );
	if ( hidden ) {
		if ( button ) {
			button->putS( "text", "aFit" );
			button->putI( "selected", 0 );
		}
		// repoSystem is kept while a repository fit is queued or running, because the worker uses
		// it.
		if ( repoOnWorker || repoFit.isFitting ) {
			trace( "Vek_ShowRawDataFitting: a repository fit runs; its system is kept.\n" );
		} else {
			PMutexLock guard( repoSystem.simulationLock );
			repoSystem.clear();
			// With the system cleared, the next request must set up the contexts again.
			repoFit.contextsReady = 0;
		}
		// Hiding also clears the shown result, its title and status, and hides the result actions.
		if ( ZUI* c = widget( "rd_fitResultsContainer_analytic" ) ) c->killChildren();
		if ( ZUI* t = widget( "rd_fitResultTitle" ) ) t->putS( "text", "" );
		if ( ZUI* t = widget( "rd_fitStatus" ) ) t->putS( "text", "" );
		zMsgQueue( "type=ZUIHide toZUIGroup=rd_fitResultActions" );
	} else if ( button ) {
		// The button shows "Back" and is selected while the panel is visible, and "aFit"
		// otherwise.
		button->putS( "text", "Back" );
		button->putI( "selected", 1 );
	}
	ZUI::layoutRequest();
}
static ZMsgRegister registerShowRawDataFitting( "Vek_ShowRawDataFitting", handleVek_ShowRawDataFitting );
