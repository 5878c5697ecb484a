// ui_modelfit: the model fit road (see the header).
//
// Sections: widgets | snapshots | reset and panel state | the request |
// completion and results | accept, refine, revert, discard, stop | progress.
#include "ui_modelfit.h"

#include "_vek.h"
#include "_vek_project.h"
#include "ui_batchfit.h"
#include "ui_analyticfit.h"
#include "ui_chiscape.h"
#include "ui_fitoptions.h"
#include "ui_fitparams.h"
#include "ui_fitresults.h"
#include "ui_spectralresults.h"
#include "view_expdraw.h"
#include "vek_autotest.h"
#include "vek_chiscape_task.h"
#include "vek_fit.h"
#include "vek_fitcontext.h"
#include "vek_fitsetup.h"
#include "vek_msgbox.h"
#include "vek_runsettings.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"

#include <stdio.h>
#include <string.h>

#include <string>

int gModelParamsDirty = 0;

// The snapshots of kSystem's parameters, oldest first (owned).
static ZTLPVec<ZHashTable> revertToParamsStack;
// 1 from the hand-over of globalFit to the pool until its completion.
static int fitOnWorker = 0;
// The function type globalFit had when the worker took it.
static int fitOnWorkerType = FT_NONE;
// The Jacobian copy of fitSystem the road made for globalFit (owned here).
static DravonSystem* roadJacobian = nullptr;

// ================================================================ widgets

static ZUI* widget( const char* name ) {
	return ZUI::zuiFindByName( name );
}
static void setHidden( const char* name, int hidden ) {
	if ( ZUI* z = widget( name ) ) z->putI( "hidden", hidden ? 1 : 0 );
}
static void setDisabled( const char* name, int disabled ) {
	if ( ZUI* z = widget( name ) ) z->putI( "disabled", disabled ? 1 : 0 );
}
static void setSelected( const char* name, int selected ) {
	if ( ZUI* z = widget( name ) ) z->putI( "selected", selected ? 1 : 0 );
}
// A message to every widget of a group: queued, or with now delivered at
// once (a panel update that follows, as when a project is opened, is then
// not undone by a hide still in the queue).
static void sendGroup( const char* type, const char* group, int now = 0 ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", type );
	m->putS( "toZUIGroup", group );
	if ( now )
		zMsgDispatchNow( m );
	else
		zMsgQueue( m );
}

int modelFitOnWorker() {
	return fitOnWorker;
}

int modelFitOrChiScapeBusy() {
	return fitOnWorker || repoFitOnWorker() || chiscapeBusy() || gComputingChiScape;
}

int modelFitOnWorkerType() {
	return fitOnWorker ? fitOnWorkerType : FT_NONE;
}

// The worker takes globalFit, or gives it back.
static void setFitOnWorker( int on ) {
	fitOnWorker = on;
	fitOnWorkerType = on ? globalFit.fitFuncType : FT_NONE;
	runSettingsHoldGlobalFitOptions( on );
}

void globalFitHandedToWorker( int on ) {
	setFitOnWorker( on );
}

// ================================================================ snapshots

void revertStackClear() {
	revertToParamsStack.clear();
}

int revertToParamsStackCount() {
	return revertToParamsStack.count;
}

void revertToParamsStackPush() {
	ZHashTable* snapshot = new ZHashTable( 64 );
	kSystem.saveParameterInfo( *snapshot );
	revertToParamsStack.add( snapshot );
	gModelParamsDirty = 0;
}

void revertToParamsStackPop() {
	int n = revertToParamsStack.count;
	if ( n == 0 ) return;
	// The top equals the current values unless the model changed since it
	// was taken: then it is dropped and the one below restored.
	if ( n >= 2 && !gModelParamsDirty ) revertToParamsStack.del( n - 1 );
	kSystem.loadParameterValues( *revertToParamsStack.items[revertToParamsStack.count - 1] );
	gModelParamsDirty = 0;
}

// ================================================================ reset and panel state

void resetDatafit( int all ) {
	if ( fitOnWorker || globalFit.isFitting ) {
		trace( "WARNING: request to resetDataFit() during fit ignored.\n" );
		return;
	}
	globalFit.fitFuncType = FT_NONE;
	globalFit.contextsReady = 0;
	if ( globalFit.fitSystem ) {
		PMutexLock guard( globalFit.fitSystem->simulationLock );
		globalFit.fitSystem->clear();
	}
	setHidden( "fitResultPanel", 1 );
	if ( all ) {
		setHidden( "g_fitResultPanel", 1 );
		gLastModelFitDirty = 0;
		lastModelFit.clear();
		stdErrBoundFits.clear( true );
		if ( Vek_PlotStdErrBoundsTraces ) {
			Vek_PlotStdErrBoundsTraces = 0;
			setSelected( "plotStdErrBoundTraces", 0 );
			kSystem.clearExtraTraces();
		}
		removeExperimentPlotOverlays();
	}
	setHidden( "observableOptionsPanel", 1 );
	ZUI::layoutRequest();
	if ( ZUI* repo = widget( "repoFit" ) ) {
		repo->putI( "selected", 0 );
		zMsgQueue( "type=Vek_ShowRawDataFitting set=0" );
	}
	sendGroup( "ZUIHide", "fitResultActions", 1 );
	sendGroup( "ZUIHide", "g_fitResultActions", 1 );
	sendGroup( "ZUIHide", "rd_fitResultActions" );
}

// The fit buttons of the model: disabled without experiments or a valid model.
static void modelFitButtonsUpdate() {
	int off = kSystem.experiments.count == 0 || !modelValid;
	for ( const char* name : { "performModelFit1", "performModelFit2" } ) {
		setDisabled( name, off );
		setHidden( name, 0 );
	}
}

void globalFitToModelUICreate() {
	// While the worker owns globalFit the panel stays in its fitting state;
	// the completion brings it into line.
	if ( fitOnWorker ) return;
	modelFitButtonsUpdate();
	setSelected( "normalizeData", globalFit.forceHomogenousNormalization == 0 );
	setSelected( "fitSpectraComponentsPerExperiment",
	             globalFit.properties.getI( "fitSpectraComponentsPerExperiment", 0 ) );
	setSelected( "fitSpectraAllowNegativeAbsorbance",
	             globalFit.properties.getI( "fitSpectraAllowNegativeAbsorbance", 1 ) );
	setSelected( "fitSpectraTotal3D", globalFit.properties.getI( "fitSpectraTotal3D", 0 ) );
	setSelected( "useLevmarFitter", Vek_fitWhichFitter == 1 );
	setSelected( "levmarBox", Vek_fitLevmarBox == 1 );
	setSelected( "levmarLn", Vek_fitLevmarLn == 1 );
	setSelected( "levmarCycle", Vek_fitLevmarCycle == 1 );
	setSelected( "levmarLinear", Vek_fitLevmarLinear == 1 );
	struct {
		const char* name;
		double* value;
	} values[] = { { "levmarInitialMu", &Vek_fitLevmarInitialMu },
	               { "levmarTol1", &Vek_fitLevmarTol1 },
	               { "levmarTol2", &Vek_fitLevmarTol2 },
	               { "levmarTol3", &Vek_fitLevmarTol3 } };
	for ( auto& v : values )
		if ( ZUI* z = widget( v.name ) ) z->putP( "valPtr", v.value );
	levmarSettingsShow();

	const int model = globalFit.fitFuncType == FT_MODEL;
	const int n = revertToParamsStack.count;
	const int R = model && ( n > 1 || ( n == 1 && gModelParamsDirty ) );
	// F = a finished fit with a result, not yet accepted.
	const int F = model && globalFit.fitSystem && globalFit.contextsReady &&
	              globalFit.properties.has( "fitTime" ) && !globalFit.properties.has( "fitNotComputed" ) &&
	              !globalFit.properties.getI( "fitCopiedToModel", 0 );
	// A = the accepted fit is kept: after Open it offers its export (the
	// values it replaced are not in the file, so there is no revert).
	const int A =
	    model && globalFit.properties.getI( "fitCopiedToModel", 0 ) && lastModelFit.fitFuncType == FT_MODEL;
	for ( const char* name : { "acceptFit", "refineFit" } ) {
		setHidden( name, !R && !F && !A );
		setDisabled( name, !F );
	}
	setHidden( "exportFit", !R && !F && !A );
	setDisabled( "exportFit", !R && !F && !A );
	setHidden( "discardFit", !F );
	setDisabled( "discardFit", !F );
	setHidden( "revertFit", F || !R );
	setDisabled( "revertFit", !R );

	globalFit.normalizeType = NT_None;
	if ( ZUI* p = widget( "obsConstDynamicTablePanel" ) ) observableConstantsTableCreate( p );
	if ( ZUI* p = widget( "initConcDynamicTablePanel" ) ) initialConcentrationsTableCreate( p );
}

// The panel as it stands when no fit runs: the fit commands back, the stop
// buttons gone.
static void restoreFitPanel() {
	setDisabled( "performAnalyticFit", 0 );
	setHidden( "performAnalyticFit", 0 );
	modelFitButtonsUpdate();
	setHidden( "stopSingleFit", 1 );
	setHidden( "stopMultiFit", 1 );
	analyticExportButtonsUpdate();
	ZUI::layoutRequest();
}

// ================================================================ the request

static const char* const kSigmaUnavailableText =
    "You have chosen to fit with sigma-based normalization, but some of the data being fit has no such "
    "information available.\n\nYou are advised to estimate the standard deviation (sigma) of your data by "
    "fitting an analytic function to the data in the Data Repository as described in the instruction "
    "manual.";

// Why a batch's trial ends when "Estimate..." is chosen in place of "Fit
// Anyway".
static const char* const kEstimateEndsTheBatch =
    "\"Estimate...\" was chosen in the \"Sigma Unavailable\" box, to estimate the sigma of the data "
    "before fitting; estimating it ends the batch";

// The keys a fit's completion message carries for its caller (a batch's
// "batchFit" and "trial"), as the text of a new request's msgAppend, so that
// a request sent again reaches the same caller: 'key'='value' pairs.
static std::string callerPairs( ZHashTable& values ) {
	std::string out;
	for ( int i = 0; i < values.size; i++ ) {
		const char* key = values.getKey( i );
		if ( !key || !strncmp( key, "__", 2 ) ) continue;
		static const char* const own[] = { "type",        "valid", "aborted",         "analytic",
		                                   "refinements", "repo",  "fitScaleFactors", "reason" };
		int skip = 0;
		for ( const char* o : own )
			skip = skip || !strcmp( key, o );
		const char* value = values.getValS( i );
		if ( skip || !value || strlen( key ) >= 256 || strlen( value ) >= 256 ) continue;
		if ( !out.empty() ) out += " ";
		out += std::string( "'" ) + escapeQuotes( key, 1 ) + "'=";
		out += std::string( "'" ) + escapeQuotes( value, 1 ) + "'";
	}
	return out;
}

// The message that tells a batch its trial ended without a fit, and why
// (the batch says so when it stops).
static std::string batchTrialEndedWithoutFit( ZHashTable& completion, const char* reason ) {
	return std::string( ZTmpStr( "type=Vek_BatchProcess phase=fitComplete valid=0 trial=%d reason='",
	                             completion.getI( "trial", 0 ) ) ) +
	       escapeQuotes( reason, 1 ) + "'";
}

// A request that ends without a fit tells whoever waits for its completion:
// a batch (by the keys its request carries) and the automatic test.
static void requestEndedWithoutFit( ZHashTable& completion, const char* reason ) {
	trace( "Vek_PerformModelFit: no fit is computed: %s.\n", reason );
	if ( completion.has( "batchFit" ) )
		zMsgQueue( "%s", batchTrialEndedWithoutFit( completion, reason ).c_str() );
	autotestFitEnded( 0, reason );
}

// Replaces globalFit's Jacobian system by a fresh compiled copy of fitSystem.
static void replaceJacobianSystem() {
	if ( globalFit.jacSystem == roadJacobian ) globalFit.jacSystem = nullptr;
	delete roadJacobian;
	roadJacobian = new DravonSystem();
	{
		PMutexLock guard( roadJacobian->simulationLock );
		roadJacobian->copy( fitSystem, 1, jacobianCalculationNeedsExperimentData( &fitSystem ) );
		roadJacobian->compile();
	}
	globalFit.jacSystem = roadJacobian;
}

// A fit asked for while a ChiScape run goes on is refused with a box that
// says why (the fit buttons stay usable meanwhile).
static void refuseFitDuringChiScape() {
	if ( !chiscapeBusy() && !gComputingChiScape ) return;
	vekQueueMessageBox( "Fit Not Possible", "A ChiScape computation is running.  Please wait until it "
	                                        "completes, or stop it, before starting a fit." );
}

// "Vek_PerformModelFit" (domain, refit, fitScaleFactors, msgAppend,
// alreadyWarnedUserAboutNormalization).
static void handleVek_PerformModelFit( ZHashTable* msg ) {
	// The values the completion message will carry: the caller's pairs as
	// values, never as message text.
	ZHashTable completion;
	completion.putEncoded( msg->getS( "msgAppend", "" ) );
	if ( modelFitOrChiScapeBusy() ) {
		trace( "Vek_PerformModelFit: a fit or ChiScape run is in progress; the request is refused.\n" );
		refuseFitDuringChiScape();
		requestEndedWithoutFit( completion, "a fit or ChiScape run is in progress" );
		return;
	}
	const int domain = msg->getI( "domain", 0 );
	const int fitScaleFactors = msg->getI( "fitScaleFactors", 0 );
	const int refit = msg->getI( "refit", 0 );
	if ( domain != 1 && domain != 2 ) {
		trace( "Vek_PerformModelFit: domain %d is neither 1 nor 2; nothing is fitted.\n", domain );
		requestEndedWithoutFit( completion, "the fit's domain is neither 1 nor 2" );
		return;
	}
	gLastFitDomain = domain;
	if ( refit )
		gRefitCount++;
	else
		gRefitCount = 0;

	if ( fitScaleFactors || gRefitCount ) {
		if ( globalFit.fitFuncType != FT_MODEL || !globalFit.fitSystem || !globalFit.contextsReady ) {
			trace( "Vek_PerformModelFit: no earlier model fit to continue; nothing is fitted.\n" );
			gRefitCount = 0;
			requestEndedWithoutFit( completion, "there is no earlier model fit to continue" );
			return;
		}
	}
	stdErrBoundFits.clear( true );

	int n = 0;
	if ( !gRefitCount && !fitScaleFactors ) {
		ZTLVec<normalizeType> normalisations;
		n = setupFitDataForModelFit( globalFit, fitSystem, domain, normalisations );
		int distinct = 0;
		const char* names =
		    getNormalizeTypeString( (const int*)normalisations.items, normalisations.count, &distinct );
		if ( n >= 2 && !globalFit.forceHomogenousNormalization &&
		     !msg->getI( "alreadyWarnedUserAboutNormalization", 0 ) && strstr( names, "None" ) ) {
			// "Fit Anyway" sends the same request again, with the keys its
			// caller appended (a batch waits for them in the completion).
			std::string ok = std::string( ZTmpStr( "type=Vek_PerformModelFit domain=%d refit=%d "
			                                       "alreadyWarnedUserAboutNormalization=1",
			                                       domain, refit ) );
			std::string append = callerPairs( completion );
			if ( !append.empty() )
				ok += std::string( " msgAppend='" ) + escapeQuotes( append.c_str(), 1 ) + "'";
			std::string estimate =
			    "type=Vek_SelectRawDataUsedByActiveExperiment; type=Vek_ShowRawDataFitting "
			    "set=1; type=Vek_ZuiControlPanelTop zui=rawDataContainerPanel";
			// Estimating sigma instead ends a batch's trial without a fit.
			if ( completion.has( "batchFit" ) )
				estimate += "; " + batchTrialEndedWithoutFit( completion, kEstimateEndsTheBatch );
			zuiMessageBox( "Sigma Unavailable", kSigmaUnavailableText, 0, ok.c_str(), estimate.c_str(),
			               "Fit Anyway", "Estimate..." );
			return;
		}
		if ( n == 0 ) {
			zuiMessageBox( "Nothing to Fit",
			               "Nothing appears to be selected for fitting.  Have all experiments been 'Excluded "
			               "from Global Fitting' in the Experiment Editor?" );
			requestEndedWithoutFit( completion, "nothing is selected for fitting" );
			return;
		}
	}

	int held = 0;
	if ( fitScaleFactors ) {
		globalFit.copyBestFitValuesToInitialValues();
		// The sums of squares of the first stage's result choose the reference members.
		for ( int i = 0; i < fitSystem.experiments.count; i++ ) {
			KineticExperiment* e = fitSystem.experiments.items[i];
			e->computeSSEPerObservable(
			    (normalizeType)( globalFit.forceHomogenousNormalization ? globalFit.normalizeType : 7 ),
			    nullptr );
		}
		unfixSeriesScalingFactorsBySSE( fitSystem, globalFit );
	} else {
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		{
			PMutexLock guard( fitSystem.simulationLock );
			fitSystem.allocParameterInfo( &saved );
			fitSystem.compile();
		}
		held = fixSeriesScalingFactors( fitSystem ) > 0;
		if ( gRefitCount ) globalFit.copyBestFitValuesToInitialValues();
	}

	// The panel while the fit runs.
	setDisabled( "performAnalyticFit", 1 );
	setHidden( "stopMultiFit", 0 );
	setHidden( "performModelFit1", 1 );
	setHidden( "performModelFit2", 1 );
	for ( const char* name : { "acceptFit", "refineFit", "discardFit", "exportFit", "exportAnalyticFit",
	                           "rd_exportAnalyticFit" } )
		setDisabled( name, 1 );
	setHidden( "fitResultPanel", 1 );
	ZUI::layoutRequest();

	if ( held )
		completion.putI( "fitScaleFactors", 1 );
	else if ( fitScaleFactors ) {
		// The model's table shows which scale factors the second stage fits.
		int count = 0;
		KineticParameterInfo* constants = fitSystem.paramGet( PI_OBS_CONST, &count, -1, -1 );
		for ( int i = 0; constants && i < count; i++ ) {
			KineticParameterInfo* mine = kSystem.paramGetByName( constants[i].name );
			if ( mine )
				mine->fitFlag = constants[i].fitFlag;
			else
				trace( "Vek_PerformModelFit: the constant %s is not in the model any more.\n",
				       constants[i].name );
		}
	}

	replaceJacobianSystem();
	Vek_PlotBestModelFit = 1;
	setSelected( "plotBestModelFit", 1 );

	if ( !Vek_threadPool ) {
		restoreFitPanel();
		vekQueueMessageBox( "Background Tasks Off",
		                    "Background tasks are switched off (Vek_threadPool is 0), so the fit was not "
		                    "started. Switch them on to fit.",
		                    0 );
		requestEndedWithoutFit( completion, "background tasks are switched off (Vek_threadPool is 0)" );
		return;
	}
	// The contexts and the default parameters are set up here, on the main
	// thread, from the options of the moment: the worker reads only the
	// record and the settings copied with the request.
	if ( !globalFit.contextsReady && !setupExpFitDataContexts( globalFit, 9999 ) ) {
		zMsgQueue( "type=Vek_FitAbortedByProgram" );
		requestEndedWithoutFit( completion, "the fit could not be set up from the observables and data" );
		return;
	}
	setFitOnWorker( 1 );
	TP_REQUEST_fit( &globalFit, nullptr, &completion );
}
static ZMsgRegister registerPerformModelFit( "Vek_PerformModelFit", handleVek_PerformModelFit );

// ================================================================ completion and results

// "Vek_DataFitComplete" (valid, aborted, repo, fitScaleFactors, batchFit, trial).
static void handleVek_DataFitComplete( ZHashTable* msg ) {
	const int valid = msg->getI( "valid", 0 ), aborted = msg->getI( "aborted", 0 );
	const int repo = msg->getI( "repo", 0 );
	const int good = valid && !aborted;
	if ( !repo )
		setFitOnWorker( 0 );
	else
		repoFitCompleted();
	if ( good && msg->has( "fitScaleFactors" ) ) {
		// The second stage carries the first's caller keys on to its own
		// completion.
		ZHashTable* next = new ZHashTable( 8 );
		next->putS( "type", "Vek_PerformModelFit" );
		next->putI( "domain", gLastFitDomain );
		next->putI( "fitScaleFactors", 1 );
		next->putS( "msgAppend", callerPairs( *msg ).c_str() );
		zMsgQueue( next );
		return;
	}
	if ( msg->has( "batchFit" ) )
		zMsgQueue( "type=Vek_BatchProcess phase=fitComplete valid=%d trial=%d", good,
		           msg->getI( "trial", 0 ) );
	for ( const char* name : { "performAnalyticFit", "rd_performAnalyticFit" } ) {
		setHidden( name, 0 );
		setDisabled( name, 0 );
	}
	for ( const char* name : { "stopSingleFit", "rd_stopSingleFit", "stopMultiFit" } )
		setHidden( name, 1 );
	globalFit.properties.putS( "fitCopiedToModel", nullptr );
	globalFitToModelUICreate();
	analyticExportButtonsUpdate();
	if ( !valid ) {
		setHidden( repo ? "rd_fitResultPanel" : "fitResultPanel", 1 );
		// The status line of the panel says why there is no result (a
		// simulation that stopped short names its experiment and where, a
		// closed-form fit that stopped at its guesses says so).
		ZUI* status =
		    aborted || !msg->has( "reason" ) ? nullptr : widget( repo ? "rd_fitStatus" : "fitStatus" );
		if ( status ) {
			std::string text = std::string( "Fit not computed: " ) + msg->getS( "reason", "" ) + ".";
			status->putS( "text", text.c_str() );
		}
		ZUI::layoutRequest();
		autotestFitEnded( 0, msg->getS( "reason", "the fit did not complete" ) );
		return;
	}
	if ( repo ) {
		if ( ZUI* status = widget( "rd_fitStatus" ) ) status->putS( "text", "" );
		if ( projectOptions.getI( "ExperimentEditorPlotSingle", 0 ) )
			zMsgQueue( "type=Vek_PlotSingle plotSingleExp=0" );
	} else {
		if ( ZUI* status = widget( "fitStatus" ) ) status->putS( "text", "" );
		gLastModelFitDirty = 0;
		// A model fit's result goes into the project file (an analytic fit is
		// redone after every simulation, and is no edit).
		if ( !msg->getI( "analytic", 0 ) ) projectMarkChanged();
	}
	updateSpectralFitResults( fitSystem, 0 );
	zMsgQueue( "type=Vek_UpdateFitResults repo=%d", repo );
	autotestFitEnded( 1, "" );
}
static ZMsgRegister registerDataFitComplete( "Vek_DataFitComplete", handleVek_DataFitComplete );

// lastModelFit becomes a copy of globalFit with systems of its own; it keeps
// no measured data, and its contexts point at none.
static void keepAsLastModelFit() {
	lastModelFit.copy( globalFit, new DravonSystem(), new DravonSystem(), true );
	for ( KineticSystem* s : { lastModelFit.fitSystem, lastModelFit.jacSystem } ) {
		if ( !s ) continue;
		for ( int i = 0; i < s->experiments.count; i++ ) {
			KineticExperiment* e = s->experiments.items[i];
			for ( int k = 0; k < FDC_FITOBSERVABLES_MAX; k++ )
				e->fitContext.dataTrace[k] = nullptr;
			if ( s == lastModelFit.fitSystem ) e->measuredClear();
		}
	}
	lastModelFit.contextsReady = 0;
	// The domain goes with the fit into the project file, for its title.
	lastModelFit.properties.putI( "fitDomain", gLastFitDomain );
}

// "Vek_UpdateFitResults" (repo, useLastModelFit).
static void handleVek_UpdateFitResults( ZHashTable* msg ) {
	if ( msg->getI( "repo", 0 ) ) {
		if ( repoFit.fitFuncType != FT_NONE && repoFit.fitFuncType != FT_MODEL )
			updateAnalyticFitResults( repoFit, 1 );
		return;
	}
	if ( fitOnWorker ) {
		trace( "Vek_UpdateFitResults: a fit is running; the results are shown when it ends.\n" );
		return;
	}
	FitData& fit = msg->getI( "useLastModelFit", 0 ) ? lastModelFit : globalFit;
	if ( &fit == &globalFit && fit.fitFuncType == FT_MODEL ) keepAsLastModelFit();
	if ( fit.fitFuncType == FT_MODEL )
		updateModelFitResults( fit );
	else if ( fit.fitFuncType != FT_NONE )
		updateAnalyticFitResults( fit, 0 );
}
static ZMsgRegister registerUpdateFitResults( "Vek_UpdateFitResults", handleVek_UpdateFitResults );

// "Vek_FitAbortedByProgram": the engine could not set the fit up.
static void handleVek_FitAbortedByProgram( ZHashTable* ) {
	restoreFitPanel();
	vekQueueMessageBox(
	    "Fit Aborted",
	    "The fit could not be computed.  Please ensure observables + data are setup correctly.", 1 );
	trace(
	    "WARNING: The fit could not be computed.  Please ensure observables + data are setup correctly.\n" );
}
static ZMsgRegister registerFitAbortedByProgram( "Vek_FitAbortedByProgram", handleVek_FitAbortedByProgram );

// ================================================================ accept, refine, revert, discard, stop

// "Vek_CopyFitToModel": the last model fit's values become the model's.
static void handleVek_CopyFitToModel( ZHashTable* ) {
	if ( fitOnWorker ) {
		trace( "Vek_CopyFitToModel: a fit is running; nothing is accepted.\n" );
		return;
	}
	if ( lastModelFit.fitFuncType != FT_MODEL ) {
		trace( "Vek_CopyFitToModel: there is no model fit to accept.\n" );
		return;
	}
	revertToParamsStackPush();
	lastModelFit.copyBestFitValuesToKineticSystem( kSystem );
	globalFit.properties.putI( "fitCopiedToModel", 1 );
	if ( ZUI* p = widget( "obsConstDynamicTablePanel" ) ) observableConstantsTableCreate( p );
	if ( ZUI* p = widget( "initConcDynamicTablePanel" ) ) initialConcentrationsTableCreate( p );
	revertToParamsStackPush();
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	zMsgQueue( "type=Vek_UpdateThermodynamicEqProduct" );
	zMsgQueue( "type=Vek_UpdatePathsEqProduct" );
	zMsgQueue( "type=Vek_ModelDirty exp=-1 copyFit=1" );
	if ( bDisplayChiscape ) {
		bDisplayChiscape = 0;
		zMsgQueue( "type=Vek_viewChiScape display=0" );
	}
	globalFitToModelUICreate();
}
static ZMsgRegister registerCopyFitToModel( "Vek_CopyFitToModel", handleVek_CopyFitToModel );

// "Vek_RefineFit": the same fit again, from its result.
static void handleVek_RefineFit( ZHashTable* ) {
	if ( modelFitOrChiScapeBusy() ) {
		trace( "Vek_RefineFit: a fit or ChiScape run is in progress; the request is refused.\n" );
		refuseFitDuringChiScape();
		return;
	}
	if ( gLastFitDomain != 1 && gLastFitDomain != 2 ) {
		trace( "Vek_RefineFit: there is no fit to refine.\n" );
		return;
	}
	zMsgQueue( "type=Vek_PerformModelFit domain=%d refit=1", gLastFitDomain );
}
static ZMsgRegister registerRefineFit( "Vek_RefineFit", handleVek_RefineFit );

// "Vek_RevertParams": the previous snapshot.
static void handleVek_RevertParams( ZHashTable* ) {
	if ( revertToParamsStack.count == 0 ) return;
	revertToParamsStackPop();
	updateSpectralFitResults( kSystem, 1 );
	globalFitToModelUICreate();
	zMsgQueue( "type=Vek_UpdateThermodynamicEqProduct" );
	zMsgQueue( "type=Vek_UpdatePathsEqProduct" );
	zMsgQueue( "type=Vek_ModelDirty exp=-1 copyFit=1" );
}
static ZMsgRegister registerRevertParams( "Vek_RevertParams", handleVek_RevertParams );

// "Vek_DiscardFit".
static void handleVek_DiscardFit( ZHashTable* ) {
	if ( fitOnWorker ) {
		trace( "Vek_DiscardFit: a fit is running; nothing is discarded.\n" );
		return;
	}
	Vek_PlotBestModelFit = 0;
	resetDatafit( 1 );
	updateSpectralFitResults( kSystem, 1 );
	globalFitToModelUICreate();
}
static ZMsgRegister registerDiscardFit( "Vek_DiscardFit", handleVek_DiscardFit );

// "Vek_PlotBestModelFit" (val).
static void handleVek_PlotBestModelFit( ZHashTable* msg ) {
	projectStoreVar( Vek_PlotBestModelFit, msg->getI( "val", 0 ) );
}
static ZMsgRegister registerPlotBestModelFit( "Vek_PlotBestModelFit", handleVek_PlotBestModelFit );

// "Vek_StopFitting": stops a running fit or ChiScape run.
static void handleVek_StopFitting( ZHashTable* ) {
	trace( "****************** ABORTING FIT!\n" );
	if ( gComputingChiScape )
		TP_REQUEST_chiScape( nullptr );
	else if ( Vek_threadPool )
		TP_REQUEST_fit( nullptr, nullptr );
}
static ZMsgRegister registerStopFitting( "Vek_StopFitting", handleVek_StopFitting );

// ================================================================ progress

// When the running model fit was first seen by the frame update; -1 when none runs.
static double fitSeenAt = -1;

void modelFitProgressUpdate( double now ) {
	ZUI* line = widget( "fitProgress" );
	if ( !line ) return;
	const int fitting = fitOnWorker && fitOnWorkerType == FT_MODEL;
	if ( !fitting )
		fitSeenAt = -1;
	else if ( fitSeenAt < 0 )
		fitSeenAt = now;
	const int seconds = fitting ? (int)( now - fitSeenAt ) : 0;
	char text[128] = "";
	if ( fitting && batchTrialRunning )
		snprintf( text, sizeof( text ), "Batch trial %d: fitting... %d s", batchTrialRunning, seconds );
	else if ( fitting )
		snprintf( text, sizeof( text ), "Fitting... %d s", seconds );
	else if ( batchTrialRunning )
		snprintf( text, sizeof( text ), "Batch trial %d: loading the data...", batchTrialRunning );
	const int hide = !text[0];
	if ( hide != ( line->getI( "hidden", 0 ) != 0 ) ) {
		line->putI( "hidden", hide );
		ZUI::layoutRequest();
	}
	if ( strcmp( text, line->getS( "text", "" ) ) ) {
		line->putS( "text", text );
		line->dirty();
	}
}
