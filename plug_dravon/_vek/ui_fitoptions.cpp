// ui_fitoptions: the fit options (see ui_fitoptions.h).
//
// Sections: NORMALISATION AND SPECTRA, FITTER AND CONSTRAINT MODES, FITTER
// SETTINGS, CYCLES, PATHS, CHI-SQUARE.
#include "ui_fitoptions.h"

#include "_vek.h"
#include "_vek_project.h"
#include "dlg_reactions.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_expplot.h"
#include "ui_model.h"
#include "vek_msgbox.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

// =====================================================================
// NORMALISATION AND SPECTRA
// =====================================================================

static void handleVek_FitNormalize( ZHashTable* msg ) {
	int homogenous = msg->getI( "val", 0 ) ? 0 : 1;
	if ( homogenous == ( globalFit.forceHomogenousNormalization ? 1 : 0 ) ) return;
	globalFit.forceHomogenousNormalization = homogenous;
	globalFit.normalizeType = 0;
	zMsgQueue( "type=Vek_UpdateChi2Computation" );
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}

// One of the spectral options of the global fit's table, stored when it
// differs (a change of the project when it differs from the value in force:
// a missing option reads as dflt, as its check box and the fit read it).
// The table is not written while a fit of it runs: the message comes back a
// few frames later.
static void spectraOption( ZHashTable* msg, const char* key, int dflt ) {
	int val = msg->getI( "val", 0 );
	if ( globalFit.properties.has( key ) && val == globalFit.properties.getI( key, dflt ) ) return;
	if ( vek::fitRunning() ) {
		ZHashTable* again = new ZHashTable( 8 );
		again->copyFrom( *msg );
		again->putI( "__countdown__", 10 );
		zMsgQueue( again );
		return;
	}
	projectStoreI( globalFit.properties, key, val, dflt );
}

static void handleVek_FitSpectraComponentsPerExperiment( ZHashTable* msg ) {
	spectraOption( msg, "fitSpectraComponentsPerExperiment", 0 );
}
static void handleVek_FitSpectraAllowNegativeAbsorbance( ZHashTable* msg ) {
	spectraOption( msg, "fitSpectraAllowNegativeAbsorbance", 1 );
}
static void handleVek_FitSpectraTotal3D( ZHashTable* msg ) {
	spectraOption( msg, "fitSpectraTotal3D", 0 );
}

static ZMsgRegister registerFitNormalize( "Vek_FitNormalize", handleVek_FitNormalize );
static ZMsgRegister registerFitSpectraComponents( "Vek_FitSpectraComponentsPerExperiment",
                                                  handleVek_FitSpectraComponentsPerExperiment );
static ZMsgRegister registerFitSpectraNegative( "Vek_FitSpectraAllowNegativeAbsorbance",
                                                handleVek_FitSpectraAllowNegativeAbsorbance );
static ZMsgRegister registerFitSpectraTotal3D( "Vek_FitSpectraTotal3D", handleVek_FitSpectraTotal3D );

// =====================================================================
// FITTER AND CONSTRAINT MODES
// =====================================================================

int* levmarModeVariable( int k ) {
	static int* const modes[LEVMAR_MODES] = { &Vek_fitLevmarBox, &Vek_fitLevmarLn, &Vek_fitLevmarCycle,
	                                          &Vek_fitLevmarLinear };
	return k >= 0 && k < LEVMAR_MODES ? modes[k] : nullptr;
}

const char* levmarModeWidget( int k ) {
	static const char* const names[LEVMAR_MODES] = { "levmarBox", "levmarLn", "levmarCycle", "levmarLinear" };
	return k >= 0 && k < LEVMAR_MODES ? names[k] : "";
}

static void setMode( int k, int v ) {
	*levmarModeVariable( k ) = v;
	zMsgQueue( "type=ZUISet toZUI=%s key=selected val=%d", levmarModeWidget( k ), v );
}

void levmarOptionSet( int k, int v ) {
	if ( !levmarModeVariable( k ) ) return;
	v = v ? 1 : 0;
	if ( *levmarModeVariable( k ) == v ) return;
	setMode( k, v );
	if ( v ) {
		// Ln, Cycle and Linear need Box; Cycle and Linear also need Ln.
		for ( int m = k < 1 ? k : 1; m >= 0; m-- )
			if ( m != k ) setMode( m, 1 );
	} else if ( k <= LEVMAR_LN ) {
		for ( int m = k + 1; m < LEVMAR_MODES; m++ )
			setMode( m, 0 );
	}
	// Ln is only ever on together with Cycle or Linear.
	if ( !Vek_fitLevmarCycle && !Vek_fitLevmarLinear ) setMode( LEVMAR_LN, 0 );
}

void levmarModesOfLoadedProject( int fileHoldsCycle ) {
	kSystemCycles.init( kSystem );
	if ( kSystemCycles.paths.count == 0 )
		levmarOptionSet( LEVMAR_CYCLE, 0 );
	else if ( !fileHoldsCycle )
		levmarOptionSet( LEVMAR_CYCLE, 1 );
	kSystemPaths.init( kSystem, 1 );
	levmarOptionSet( LEVMAR_LINEAR, kSystemPaths.paths.count > 0 );
}

static void handleVek_FitUseLevmar( ZHashTable* msg ) {
	if ( gAutotest ) return;
	int val = msg->getI( "val", 0 );
	if ( val == Vek_fitWhichFitter ) return;
	Vek_fitWhichFitter = val;
	levmarSettingsShow();
	if ( ZUI* boundsSwitch = ZUI::zuiFindByName( "rateBoundariesDisplay" ) ) {
		boundsSwitch->putI( "hidden", val ? 0 : 1 );
		boundsSwitch->dirty();
	}
	if ( projectOptions.getI( "rateBoundariesDisplay", 0 ) ) {
		if ( ZUI* panel = ZUI::zuiFindByName( "ratesDynamicTablePanel" ) )
			linkedReactionRatesTableCreate( panel, 0 );
		ZUI::layoutRequest();
	}
}

static void handleVek_FitLevmarOption( ZHashTable* msg ) {
	if ( gAutotest ) return;
	int which = msg->getI( "which", -1 );
	if ( !levmarModeVariable( which ) ) {
		trace( "Vek_FitLevmarOption: no constraint mode %d; nothing changed\n", which );
		return;
	}
	int before[LEVMAR_MODES];
	for ( int k = 0; k < LEVMAR_MODES; k++ )
		before[k] = *levmarModeVariable( k );
	levmarOptionSet( which, msg->getI( "val", 0 ) );
	for ( int k = 0; k < LEVMAR_MODES; k++ )
		if ( *levmarModeVariable( k ) != before[k] ) {
			projectMarkChanged();
			break;
		}
}

static ZMsgRegister registerFitUseLevmar( "Vek_FitUseLevmar", handleVek_FitUseLevmar );
static ZMsgRegister registerFitLevmarOption( "Vek_FitLevmarOption", handleVek_FitLevmarOption );

// =====================================================================
// FITTER SETTINGS
// =====================================================================

// The solver's start and stopping tests: its field, its variable (what the
// next fit reads), the project option that keeps it, and what it may be.
// Every test is relative (vek_vars.h): the initial damping scales the first
// steps' damping, and at 0 they have neither damping nor bound; the step
// tolerance is how a fit ends at its minimum, and at 0 none could (only at
// the iteration limit or when no step gains, reported as not converged).
// The gradient (cosine) and chi-square tolerances may be 0, which leaves
// their test to an exact fit.
static const struct LevmarSetting {
	const char* widget;
	const char* variableName;
	double* variable;
	const char* option;
	int positive;      // 1: must be above 0; 0: 0 or above
	const char* what;  // its name in a message
	const char* range; // what it must be, with why
} levmarSettings[] = {
    { "levmarInitialMu", "Vek_fitLevmarInitialMu", &Vek_fitLevmarInitialMu, "fitLevmarInitialMu", 1,
      "initial damping",
      "a positive number (it scales the damping of the first steps; at 0 they are neither damped nor "
      "bounded)" },
    { "levmarTol1", "Vek_fitLevmarTol1", &Vek_fitLevmarTol1, "fitLevmarTol1", 0, "gradient tolerance",
      "0 or a positive number (a bound on a cosine; 0 leaves the test to an exact fit)" },
    { "levmarTol2", "Vek_fitLevmarTol2", &Vek_fitLevmarTol2, "fitLevmarTol2", 1, "step tolerance",
      "a positive number (a fit stops at its minimum when a step gains less than this share of "
      "chi2; at 0 it never would)" },
    { "levmarTol3", "Vek_fitLevmarTol3", &Vek_fitLevmarTol3, "fitLevmarTol3", 0, "chi2 tolerance",
      "0 or a positive number (a share of the start's chi2 per point; 0 leaves the test to an exact "
      "fit)" },
};

static const LevmarSetting* levmarSettingOf( const char* widget ) {
	for ( const LevmarSetting& s : levmarSettings )
		if ( widget && !strcmp( widget, s.widget ) ) return &s;
	return nullptr;
}

// The value a project without the option uses: the variable's first value.
static double levmarSettingDefault( const LevmarSetting& s ) {
	for ( int i = 0; i < vekTuningVariableCount; i++ )
		if ( !strcmp( vekTuningVariables[i].name, s.variableName ) ) return vekTuningVariables[i].initial;
	return 0;
}

int levmarSettingUsable( const char* widget, double value ) {
	const LevmarSetting* s = levmarSettingOf( widget );
	return s && isfinite( value ) && ( s->positive ? value > 0 : value >= 0 );
}

void levmarSettingsShow() {
	ZUI* panel = ZUI::zuiFindByName( "levmarSettings" );
	if ( !panel ) return;
	int hidden = Vek_fitWhichFitter == 1 ? 0 : 1;
	if ( panel->getI( "hidden", 0 ) == hidden ) return;
	panel->putI( "hidden", hidden );
	ZUI::layoutRequest();
}

// "Vek_FitLevmarValue" (key = the field, from its edit): a value the solver
// can use is kept in the project's options; any other is refused with a
// box that says why, and the variable gets back the value the options hold.
// Text that is no number (refused by the field itself) only gets the box.
static void handleVek_FitLevmarValue( ZHashTable* msg ) {
	const LevmarSetting* s = levmarSettingOf( msg->getS( "key", "" ) );
	if ( !s ) {
		trace( "Vek_FitLevmarValue: '%s' is no setting of the fitter; nothing changed\n",
		       msg->getS( "key", "" ) );
		return;
	}
	const double dflt = levmarSettingDefault( *s );
	const double held = projectOptions.getD( s->option, dflt );
	std::string text;
	if ( msg->getI( "refused", 0 ) ) {
		text = std::string( "\"" ) + msg->getS( "text", "" ) + "\" is not a number.  The " + s->what +
		       " must be " + s->range + ".\n\nIt keeps its value, " + kineticFormat( "%g", held ) + ".";
	} else {
		const double v = *s->variable;
		if ( levmarSettingUsable( s->widget, v ) ) {
			projectStoreD( projectOptions, s->option, v, dflt );
			return;
		}
		*s->variable = held;
		if ( ZUI* field = ZUI::zuiFindByName( s->widget ) ) field->dirty();
		text = std::string( "The " ) + s->what + " must be " + s->range + ": " + kineticFormat( "%g", v ) +
		       " cannot be used.\n\nIt keeps its value, " + kineticFormat( "%g", held ) + ".";
	}
	trace( "Vek_FitLevmarValue: %s\n", text.c_str() );
	vekQueueMessageBox( "Fit Setting Refused", text.c_str() );
}

static ZMsgRegister registerFitLevmarValue( "Vek_FitLevmarValue", handleVek_FitLevmarValue );

// =====================================================================
// CYCLES
// =====================================================================

static ZUI* addText( ZUI* panel, const char* text ) {
	ZUI* t = ZUI::factory( nullptr, "ZUIText" );
	t->putS( "text", text );
	t->attachTo( panel );
	return t;
}

static void handleVek_UpdateThermodynamicCyclesForSystem( ZHashTable* msg ) {
	kSystemCycles.init( kSystem );
	if ( kSystemCycles.paths.count == 0 ) {
		zMsgQueue(
		    "type=Vek_FitLevmarOption which=2 val=0; type=ZUISet key=disabled val=1 toZUI=levmarCycle" );
		zMsgQueue( "type=ZUIHide toZUIGroup=levmarCycles" );
		return;
	}
	zMsgQueue( "type=ZUISet key=disabled val=0 toZUI=levmarCycle" );
	if ( msg->getI( "modelEdit", 0 ) ) zMsgQueue( "type=Vek_FitLevmarOption which=2 val=1" );
	zMsgQueue( "type=Vek_UpdateThermodynamicEqProduct" );
	zMsgQueue( "type=ZUIShow toZUIGroup=levmarCycles" );
}

static void handleVek_UpdateThermodynamicEqProduct( ZHashTable* ) {
	ZUI* panel = ZUI::zuiFindByName( "thermoCyclesPanel" );
	if ( !panel ) {
		trace( "Vek_UpdateThermodynamicEqProduct: the panel thermoCyclesPanel does not exist\n" );
		return;
	}
	panel->killChildren();
	if ( !kSystemCycles.system ) return;
	kSystemCycles.computePathsEqProduct( nullptr, 0 );
	for ( int i = 0; i < kSystemCycles.paths.count && i < kSystemCycles.pathsText.count; i++ ) {
		ZUI* t = addText( panel, kSystemCycles.pathsText.items[i] );
		t->putI( "wordWrap", 1 );
		t->putI( "textColor", getPlotColorI( i, 255, 0 ) );
		addText( panel, kineticFormat( "%4.3lf", kSystemCycles.products.items[i] ).c_str() );
	}
	ZUI::layoutRequest();
}

static ZMsgRegister registerUpdateCycles( "Vek_UpdateThermodynamicCyclesForSystem",
                                          handleVek_UpdateThermodynamicCyclesForSystem );
static ZMsgRegister registerUpdateCycleProducts( "Vek_UpdateThermodynamicEqProduct",
                                                 handleVek_UpdateThermodynamicEqProduct );

// =====================================================================
// PATHS
// =====================================================================

// Queues "Vek_UpdateEQPathsForSystem" with the path definitions as a plain
// table value.
static void queueUpdatePaths( const std::string& text ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_UpdateEQPathsForSystem" );
	m->putS( "text", text.c_str() );
	zMsgQueue( m );
}

static void handleVek_UpdateEQPathsForSystem( ZHashTable* msg ) {
	// The target fields show the paths about to be rebuilt: they go first.
	if ( ZUI* panel = ZUI::zuiFindByName( "pathConstraintsPanel" ) ) panel->killChildren();
	int withText = msg->has( "text" );
	if ( withText ) {
		std::string text = kineticTableText( *msg, "text", "" );
		kSystem.properties.putS( "pathConstraintsReactionText", text.empty() ? nullptr : text.c_str() );
	}
	kSystemPaths.init( kSystem, 1 );
	if ( kSystemPaths.paths.count == 0 ) {
		zMsgQueue(
		    "type=Vek_FitLevmarOption which=3 val=0; type=ZUISet key=disabled val=1 toZUI=levmarLinear" );
		zMsgQueue( "type=ZUIHide toZUIGroup=levmarPaths" );
		return;
	}
	zMsgQueue( "type=ZUISet key=disabled val=0 toZUI=levmarLinear" );
	if ( withText ) zMsgQueue( "type=Vek_FitLevmarOption which=3 val=1" );
	zMsgQueue( "type=Vek_UpdatePathsEqProduct" );
	zMsgQueue( "type=ZUIShow toZUIGroup=levmarPaths" );
}

static void handleVek_UpdatePathsEqProduct( ZHashTable* ) {
	ZUI* panel = ZUI::zuiFindByName( "pathConstraintsPanel" );
	if ( !panel ) {
		trace( "Vek_UpdatePathsEqProduct: the panel pathConstraintsPanel does not exist\n" );
		return;
	}
	panel->killChildren();
	if ( !kSystemPaths.system ) return;
	kSystemPaths.computePathsEqProduct( nullptr, 1 );
	for ( int i = 0; i < kSystemPaths.paths.count && i < kSystemPaths.pathsText.count; i++ ) {
		addText( panel, kSystemPaths.pathsText.items[i] )->putI( "wordWrap", 1 );
		// The field keeps its own value: the paths' record is rebuilt under it
		// whenever the mechanism or the definitions change.
		ZUI* v = ZUI::factory( nullptr, "ZUIVar" );
		v->putS( "style", "styleVekTwiddler" );
		v->putS( "type", "double" );
		v->putD( "val", kSystemPaths.targets.items[i] );
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 3 );
		v->putI( "formatShortest", 1 );
		v->putS( "sendMsgOnEditComplete",
		         kineticFormat( "type=Vek_EqProductConstraintEdit index=%d", i ).c_str() );
		v->putS( "layout_forceW", "90" );
		v->attachTo( panel );
		addText( panel, kineticFormat( "%4.3lf", kSystemPaths.products.items[i] ).c_str() );
	}
	ZUI::layoutRequest();
}

static void handleVek_EqProductConstraintEdit( ZHashTable* msg ) {
	int index = msg->getI( "index", -1 );
	if ( index < 0 || index >= kSystemPaths.paths.count || index >= kSystemPaths.pathsText.count ) {
		trace( "Vek_EqProductConstraintEdit: no path %d (of %d); nothing stored\n", index,
		       kSystemPaths.paths.count );
		return;
	}
	double val = msg->getD( "val", 100.0 );
	std::string key = std::string( "EQPATH:" ) + kSystemPaths.pathsText.items[index];
	projectStoreD( kSystem.properties, key.c_str(), val, NAN );
	if ( index < kSystemPaths.targets.count ) kSystemPaths.targets.items[index] = val;
}

// The path definitions a user gave (the editor's Accept, Clear): the
// project changed when they differ from those held.
static void pathsEdited( const std::string& text ) {
	if ( text != kineticTableText( kSystem.properties, "pathConstraintsReactionText", "" ) )
		projectMarkChanged();
	queueUpdatePaths( text );
}

static void handleVek_PathConstraintReactionsUpdate( ZHashTable* ) {
	ZUI* editor = ZUI::zuiFindByName( "reactionText" );
	pathsEdited( editor ? editor->getS( "text", "" ) : "" );
	reactionEditorClose();
}

static void handleVek_ClearPathConstraintReactions( ZHashTable* ) {
	pathsEdited( "" );
}

static ZMsgRegister registerUpdatePaths( "Vek_UpdateEQPathsForSystem", handleVek_UpdateEQPathsForSystem );
static ZMsgRegister registerUpdatePathProducts( "Vek_UpdatePathsEqProduct", handleVek_UpdatePathsEqProduct );
static ZMsgRegister registerEqProductEdit( "Vek_EqProductConstraintEdit", handleVek_EqProductConstraintEdit );
static ZMsgRegister registerPathReactionsUpdate( "Vek_PathConstraintReactionsUpdate",
                                                 handleVek_PathConstraintReactionsUpdate );
static ZMsgRegister registerClearPathReactions( "Vek_ClearPathConstraintReactions",
                                                handleVek_ClearPathConstraintReactions );

// =====================================================================
// CHI-SQUARE
// =====================================================================

static std::vector<int> typesUsed( KineticExperiment* e ) {
	std::vector<int> list;
	for ( int k = 0; k < e->normalizeTypes.count; k++ )
		list.push_back( (int)e->normalizeTypes.items[k] );
	return list;
}

void updateChi2Computation() {
	// 7: each trace's own effective type.
	normalizeType type =
	    (normalizeType)( globalFit.forceHomogenousNormalization ? globalFit.normalizeType : 7 );
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* master = kSystem.experiments.items[i];
		if ( master->slaveToExperimentId != -1 ) continue;
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 0 );
		std::vector<int> all;
		for ( int k = 0; k < series.count; k++ ) {
			KineticExperiment* e = series.items[k];
			e->computeSSEPerObservable( type, nullptr );
			std::vector<int> used = typesUsed( e );
			e->properties.putS( "chi2Normalized",
			                    getNormalizeTypeString( used.data(), (int)used.size(), nullptr ) );
			all.insert( all.end(), used.begin(), used.end() );
		}
		master->properties.putS( "chi2Normalized",
		                         getNormalizeTypeString( all.data(), (int)all.size(), nullptr ) );
		updateExperimentLegend( i, 1 );
		zMsgQueue( "type=Vek_ResidualPlotUpdate expIndex=%d", i );
	}
}

static void handleVek_UpdateChi2Computation( ZHashTable* ) {
	updateChi2Computation();
}

static ZMsgRegister registerUpdateChi2( "Vek_UpdateChi2Computation", handleVek_UpdateChi2Computation );
