// ui_expmixsteps: the mixing-step section of the experiment editor: the
// step commands, one tab per step with its concentrations, dilution,
// voltage, temperature or solvent concentration and duration, and the
// handlers that edit steps and voltage, temperature and solvent series.
//
// The open step is the experiment property "mixstepSelected" and survives
// rebuilds. Changing the step list or a series' structure holds
// kSystem.simulationLock and rebuilds the editor; value edits only mark
// the experiment for simulation. Main thread only.
//
// Sections: section build | step handlers | condition series | duration.
#include "_vek.h"
#include "ui_controlpanel.h"
#include "ui_expconc.h"
#include "ui_expsections.h"
#include "ui_modelfit.h"
#include "vek_msgbox.h"
#include "vek_widgetnames.h"
#include "zui_vekvarseries.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Series type (1 voltage, 2 temperature, 3 solvent concentration) to its
// parameter kind.
static int conditionKind( int seriesType ) {
	switch ( seriesType ) {
	case 1:
		return PI_VOLTAGE;
	case 2:
		return PI_TEMPERATURE;
	case 3:
		return PI_SOLVENTCONC;
	default:
		return 0;
	}
}

// =====================================================================
// SECTION BUILD
// =====================================================================

static ZUI* add( ZUI* parent, const char* cls, const char* name = nullptr ) {
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( parent );
	return z;
}

static ZUI* addText( ZUI* parent, const char* text ) {
	ZUI* t = add( parent, "ZUIText" );
	t->putS( "text", text );
	return t;
}

static double stepStart( KineticExperiment* e, int m ) {
	double start = 0;
	for ( int j = 0; j < m; j++ )
		start += e->mixsteps[j].duration;
	return start;
}

static ZUI* numberField( ZUI* parent, const char* cls, double* value ) {
	ZUI* v = add( parent, cls );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putP( "valPtr", value );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "significantDigits", 4 );
	v->putI( "formatShortest", 1 );
	v->putS( "layout_cellFill", "w" );
	return v;
}

// The voltage, solvent or temperature row of step m, when the system has
// such a parameter for it.
static void conditionRow( ZUI* table, KineticExperiment* e, int i, int m, int t, const char* label ) {
	int count = 0;
	KineticParameterInfo* p = kSystem.paramGet( conditionKind( t ), &count, i, m );
	if ( !p || count < 1 ) return;
	addText( table, label );
	ZUI* v = numberField( table, "ZUIVarSeries", &p->value );
	v->zMsgQueue( "type=ZUIStyleChanged which='styleVekTwiddler' toZUI='%s'", v->name );
	v->putS( "sendMsg", ZTmpStr( "type=Vek_VoltageOrTemperatureSeriesEdit exp=%d seriesType=%d", i, t ) );
	v->putS(
	    "sendMsgOnEditComplete",
	    ZTmpStr( "type=Vek_VoltageOrTemperatureEdit ms=%d seriesType=%d; type=Vek_ExpValueEdited", m, t ) );
	v->putS(
	    "sendMsgOnVarChanging",
	    ZTmpStr( "type=Vek_VoltageOrTemperatureEdit ms=%d seriesType=%d twiddle=1; type=Vek_ExpValueTwiddled",
	             m, t ) );
	v->putI( "seriesType", t );
	if ( m == e->mixstepIndexForSeries && e->properties.getI( "seriesType", 0 ) == t ) {
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		std::string text;
		for ( int j = 0; j < series.count; j++ ) {
			KineticParameterInfo* s = series.items[j]->getSeriesParameterInfo();
			text += ( j ? "," : "" ) + std::string( ZTmpStr( "%g", s ? s->value : 0.0 ) );
		}
		ZHashTable* msg = new ZHashTable;
		msg->putS( "type", "ZUIVarSeries_SetSeries" );
		msg->putS( "text", text.c_str() );
		msg->putS( "toZUI", v->name );
		zMsgQueue( msg );
	}
}

void expMixstepsSectionCreate( ZUI* panel, int i ) {
	if ( !panel || i < 0 || i >= kSystem.experiments.count ) return;
	KineticExperiment* e = kSystem.experiments.items[i];
	int sel = e->properties.getI( "mixstepSelected", 0 );
	if ( sel < 0 || sel >= e->mixstepCount ) sel = 0;

	ZUI* commands = add( panel, "ZUIPanel" );
	commands->putS( "style", "styleGroupL" );
	commands->putI( "layout_padX", 4 );
	commands->putS( "layout", "table" );
	commands->putI( "table_cols", 3 );
	commands->putI( "panelColor", 0 );
	ZUI* b = add( commands, "ZUIButton" );
	b->putS( "text", "New Mix" );
	b->putS( "sendMsg", "type=Vek_NewMixingStep" );
	b->putI( "disabled", e->mixstepCount >= MAX_MIX_STEPS );
	b = add( commands, "ZUIButton" );
	b->putS( "text", "Del Mix" );
	b->putS( "sendMsg", "type=Vek_DelMixingStep" );
	b->putI( "disabled", e->mixstepCount <= 1 );
	ZUI* all = add( commands, "ZUICheck", ZTmpStr( "Vek_MixstepShowAll%d", i ) );
	all->putS( "text", "Plot All Mix Steps" );
	all->putS( "layout_cellAlign", "sw" );
	all->putS( "sendMsgOnSelect", "type=Vek_MixstepDomain val=0" );
	all->putS( "sendMsgOnUnselect", "type=Vek_MixstepDomain val=1" );
	if ( e->properties.getI( "isEquilibrium", 0 ) ) {
		if ( e->mixstepDomain == -1 ) {
			PMutexLock lock( kSystem.simulationLock );
			e->mixstepDomain = e->mixstepCount - 1;
		}
		all->putI( "disabled", 1 );
	}
	all->putI( "selected", e->mixstepDomain == -1 );
	// The check is built in the state of the domain: its first drawing must
	// not report that state as a change (an unselected check would move
	// the plotted step to the open one).
	all->putI( e->mixstepDomain == -1 ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );

	ZUI* tabs = add( panel, "ZUITabPanel" );
	tabs->putS( "style", "vekStyleIndent3" );
	tabs->putS( "buttonSide", "t" );
	tabs->putS( "layout", "pack" );
	tabs->putS( "pack_side", "t" );
	tabs->putI( "pack_fillOpposite", 1 );
	tabs->putI( "panelColor", 0 );
	ZUI* buttons = add( tabs, "ZUIPanel" );
	buttons->putS( "style", "styleGroupL" );
	buttons->putS( "layout", "pack" );
	buttons->putS( "pack_side", "l" );
	buttons->putI( "panelColor", 0 );
	for ( int m = 0; m < e->mixstepCount; m++ ) {
		ZUI* tb = add( buttons, "ZUITabButton", vekIndexedName( "Vek_MixstepTabButton", { i, m } ).c_str() );
		tb->putS( "text", ZTmpStr( "t%d", m + 1 ) );
		tb->putI( "layout_forceW", 50 );
		tb->putS( "layout_cellFill", "h" );
		tb->putS( "group", ZTmpStr( "mixstepTabGroup%d", i ) );
		tb->putI( "slavePanel", m );
		tb->putS(
		    "sendMsgOnSelect",
		    ZTmpStr( "type=Vek_MixingStepSelect which=%d tracemsg='Vek_MixingStepSelect mix %d'", m, m ) );
		if ( m == sel ) {
			tb->putI( "selected", 1 );
			tb->putI( "sentSelectedMsg", 1 );
		}

		ZUI* sp = add( tabs, "ZUIPanel", vekIndexedName( "Vek_MixstepPanel", { i, m } ).c_str() );
		sp->putI( "hidden", m != sel );
		sp->putI( "slavePanel", m );
		sp->putS( "layout", "pack" );
		sp->putS( "pack_side", "t" );
		sp->putI( "pack_fillOpposite", 1 );
		sp->putI( "panelColor", 0 );
		sp->putS( "group", "mixstepPanels" );
		sp->putI( "frame", 1 );
		ZUI* label = add( sp, "ZUIText", vekIndexedName( "Vek_MixstepLabel", { i, m } ).c_str() );
		label->putS( "style", "styleSubheader" );
		label->putS( "text", ZTmpStr( "Mixing step %d [ t=%g ]", m + 1, stepStart( e, m ) ) );

		std::vector<ZUI*> fields;
		mixstepConcentrationsPanelPopulate( sp, i, m, &fields, 0 );
		int n = (int)fields.size();
		for ( int k = 0; k < n; k++ ) {
			ZUI* ed = fields[k]->headChild;
			if ( !ed ) continue;
			ed->putS( "tabToZUI", fields[( k + 1 ) % n]->name );
			ed->putS( "tabToZUIBack", fields[( k + n - 1 ) % n]->name );
		}
		ZUI* line = add( sp, "ZUILine" );
		line->putI( "lineEmbossed", 1 );

		ZUI* table = add( sp, "ZUIPanel" );
		table->putS( "layout", "table" );
		table->putI( "table_cols", 2 );
		table->putD( "table_colWeight1", 6 );
		table->putD( "table_colWeight2", 15 );
		table->putI( "panelColor", 0 );
		if ( m > 0 ) {
			addText( table, "Dilution" );
			ZUI* d = numberField( table, "ZUIVar", &e->mixsteps[m].dilution );
			d->putD( "rangeLow", 1e-6 );
			d->putD( "rangeHigh", 1 );
			d->putS( "sendMsgOnEditComplete", "type=Vek_ExpValueEdited" );
			d->putS( "sendMsgOnVarChanging", "type=Vek_ExpValueTwiddled" );
		}
		conditionRow( table, e, i, m, 1, "Voltage (mV)" );
		conditionRow( table, e, i, m, 3, "Concentration" );
		conditionRow( table, e, i, m, 2, "Temperature" );
		addText( table, "Time" );
		// Any positive duration, in whatever unit of time the project uses
		// (a step of picoseconds in seconds, a long one in picoseconds):
		// the field holds no absolute bounds of its own; the handler puts
		// a duration that is not positive at the least one.
		ZUI* t = numberField( table, "ZUIVar", &e->mixsteps[m].duration );
		t->putD( "rangeLow", 0.0 );
		t->putS( "sendMsgOnEditComplete", ZTmpStr( "type=Vek_SimulationDurationEdited mixstep=%d", m ) );
		t->putS( "sendMsgOnVarChanging",
		         ZTmpStr( "type=Vek_SimulationDurationEdited mixstep=%d twiddle=1", m ) );
	}
}

// =====================================================================
// STEP HANDLERS
// =====================================================================

// The selected experiment (a master), or null.
static KineticExperiment* selected( const char* who ) {
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return nullptr;
	}
	return kSystem.experiments.items[experimentSelected]->getSeriesMaster();
}

static void handleVek_NewMixingStep( ZHashTable* ) {
	if ( vek::fitRunning() ) return;
	KineticExperiment* e = selected( "Vek_NewMixingStep" );
	if ( !e || e->mixstepCount >= MAX_MIX_STEPS ) return;
	if ( e->properties.getI( "isEquilibrium", 0 ) ) {
		vekQueueMessageBox(
		    "Invalid Mix Step",
		    "You can't define additional mixsteps after an existing titration step.\n\nRemove the "
		    "titration and then define any incubation step(s) first.",
		    0 );
		return;
	}
	int s = e->properties.getI( "mixstepSelected", 0 );
	if ( s < 0 || s >= e->mixstepCount ) s = 0;
	clearModelUI();
	double start, end, dilution;
	e->mixstepInfo( s, start, end, dilution );
	{
		PMutexLock lock( kSystem.simulationLock );
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 0 );
		for ( int j = 0; j < series.count; j++ )
			series.items[j]->newMixstep( nullptr, dilution, end - start );
		// The members of a pulse-chase or equilibrium pair follow their master.
		e->updateSeriesFromMaster();
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	e->properties.putI( "mixstepSelected", s + 1 );
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static void handleVek_DelMixingStep( ZHashTable* ) {
	if ( vek::fitRunning() ) return;
	KineticExperiment* e = selected( "Vek_DelMixingStep" );
	if ( !e || e->mixstepCount <= 1 ) return;
	int s = e->properties.getI( "mixstepSelected", 0 );
	if ( s < 0 || s >= e->mixstepCount ) s = 0;
	{
		PMutexLock lock( kSystem.simulationLock );
		ZHashTable saved;
		kSystem.saveParameterInfo( saved );
		// The series variable lived in that step: the series goes with it.
		if ( s == e->mixstepIndexForSeries ) kSystem.delSeriesExperiments( e->getExperimentIndex() );
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		for ( int j = 0; j < series.count; j++ )
			series.items[j]->delMixstep( s );
		kSystem.allocParameterInfo( &saved );
		kSystem.compile();
	}
	e->properties.putI( "mixstepSelected", std::min( s, e->mixstepCount - 1 ) );
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static void handleVek_MixingStepSelect( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_MixingStepSelect" );
	if ( !e ) return;
	int which = msg->getI( "which", -1 );
	if ( which < 0 || which >= e->mixstepCount ) {
		trace( "Vek_MixingStepSelect: no step %d; ignored\n", which );
		return;
	}
	if ( which == e->properties.getI( "mixstepSelected", -1 ) ) return;
	e->properties.putI( "mixstepSelected", which );
	ZUI* all = ZUI::zuiFindByName( ZTmpStr( "Vek_MixstepShowAll%d", experimentSelected ) );
	if ( ( all && all->getI( "selected" ) ) || which == e->mixstepDomain ) return;
	{
		PMutexLock lock( kSystem.simulationLock );
		e->mixstepDomain = which;
	}
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static void handleVek_MixstepDomain( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_MixstepDomain" );
	if ( !e ) return;
	int domain = msg->getI( "val", 0 ) == 0 ? -1 : e->properties.getI( "mixstepSelected", 0 );
	if ( domain < -1 || domain >= e->mixstepCount ) return;
	if ( domain == e->mixstepDomain ) return;
	{
		PMutexLock lock( kSystem.simulationLock );
		e->mixstepDomain = domain;
	}
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

static ZMsgRegister registerNewMixingStep( "Vek_NewMixingStep", handleVek_NewMixingStep );
static ZMsgRegister registerDelMixingStep( "Vek_DelMixingStep", handleVek_DelMixingStep );
static ZMsgRegister registerMixingStepSelect( "Vek_MixingStepSelect", handleVek_MixingStepSelect );
static ZMsgRegister registerMixstepDomain( "Vek_MixstepDomain", handleVek_MixstepDomain );

// =====================================================================
// CONDITION SERIES
// =====================================================================

static KineticParameterInfo* firstCondition( int kind, int exp, int ms ) {
	int count = 0;
	KineticParameterInfo* p = kSystem.paramGet( kind, &count, exp, ms );
	return p && count > 0 ? p : nullptr;
}

static void handleVek_VoltageOrTemperatureEdit( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_VoltageOrTemperatureEdit" );
	int t = msg->getI( "seriesType", 0 ), ms = msg->getI( "ms", -1 );
	if ( !e || t < 1 || t > 3 || ms < 0 || ms >= e->mixstepCount ) return;
	if ( e->mixstepIndexForSeries == -1 ) return;
	KineticParameterInfo* src = firstCondition( conditionKind( t ), e->getExperimentIndex(), ms );
	if ( !src ) return;
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 1 );
	// A member's own series value stays its own.
	if ( ms == e->mixstepIndexForSeries && e->properties.getI( "seriesType", 0 ) == t ) return;
	for ( int j = 1; j < series.count; j++ ) {
		KineticParameterInfo* p =
		    firstCondition( conditionKind( t ), series.items[j]->getExperimentIndex(), ms );
		if ( p ) p->value = src->value;
	}
}

static void handleVek_VoltageOrTemperatureSeriesEdit( ZHashTable* msg ) {
	const char* who = "Vek_VoltageOrTemperatureSeriesEdit";
	int exp = msg->getI( "exp", -1 );
	KineticExperiment* e = expContentSelectedMaster( exp, who );
	if ( !e ) return;
	int t = msg->getI( "seriesType", 0 ), n = msg->getI( "seriesCount", 0 );
	if ( t < 1 || t > 3 || n < 1 ) {
		trace( "%s: series type %d or count %d out of range; ignored\n", who, t, n );
		return;
	}
	int m = e->properties.getI( "mixstepSelected", 0 );
	if ( m < 0 || m >= e->mixstepCount ) m = 0;
	int c = e->properties.getI( "seriesType", 0 );
	int k = e->seriesCount( 1 );
	// 1. Conflict.
	if ( n >= 2 && c == 0 && k >= 2 ) {
		vekQueueMessageBox(
		    "Conflict",
		    "You may not define a voltage, temperature, or solvent concentration series when the "
		    "experiment already has a reagent concentration series or pulse-chase setup.  Your last "
		    "edit will be discarded.",
		    1 );
		clearModelUI();
		createModelUI();
		return;
	}
	bool current = c == t && m == e->mixstepIndexForSeries;
	// 2. One value for anything but the current series went through the field.
	if ( n == 1 && !current ) return;
	if ( n >= 2 && expContentSeriesLimitRefused( e, n ) ) return;
	std::vector<double> vals( (size_t)n );
	for ( int j = 0; j < n; j++ ) {
		ZTmpStr key( "val%d", j );
		vals[j] = msg->has( key ) ? msg->getD( key ) : NAN;
		if ( !std::isfinite( vals[j] ) ) {
			trace( "%s: value %d missing or not finite; ignored\n", who, j );
			return;
		}
	}
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 1 );
	if ( current && n == k ) {
		// 3. The same values change nothing.
		bool unchanged = true;
		for ( int j = 0; j < n && unchanged; j++ ) {
			KineticParameterInfo* p = series.items[j]->getSeriesParameterInfo();
			unchanged = p && varSeriesSameValue( p->value, vals[j] );
		}
		if ( unchanged ) return;
	} else {
		// 4. A new, resized or dissolved series.
		if ( c != t && k < 2 ) e->properties.putS( "seriesType", nullptr );
		expContentSeriesRestructure( e, n, -1, m, t );
		if ( n == 1 ) e->properties.putS( "seriesType", nullptr );
	}
	// 5. The values (under the lock: a simulation may be reading them).
	{
		PMutexLock lock( kSystem.simulationLock );
		e->getSeries( series, 1 );
		if ( n == 1 ) {
			KineticParameterInfo* p = firstCondition( conditionKind( t ), e->getExperimentIndex(), m );
			if ( p ) p->value = vals[0];
		} else {
			for ( int j = 0; j < series.count && j < n; j++ ) {
				KineticParameterInfo* p = series.items[j]->getSeriesParameterInfo();
				if ( p ) p->value = vals[j];
			}
		}
	}
	// 6.
	zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
	clearModelUI();
	createModelUI();
}

static ZMsgRegister registerVoltageOrTemperatureEdit( "Vek_VoltageOrTemperatureEdit",
                                                      handleVek_VoltageOrTemperatureEdit );
static ZMsgRegister registerVoltageOrTemperatureSeriesEdit( "Vek_VoltageOrTemperatureSeriesEdit",
                                                            handleVek_VoltageOrTemperatureSeriesEdit );

// =====================================================================
// DURATION
// =====================================================================

// "Vek_SimulationDurationEdited" (mixstep, twiddle, exp): the field wrote
// the duration; every positive duration stays as it is, whatever its size
// (the unit of time is the project's), and one that is not positive (0, a
// negative value, not a number) becomes the least duration, the
// single-precision value of 1e-9; the later steps' labels follow. With exp
// (the reaction-times fields of the minimal interface) it acts on that
// master, else on the selected one.
static void handleVek_SimulationDurationEdited( ZHashTable* msg ) {
	const char* who = "Vek_SimulationDurationEdited";
	int hasExp = msg->has( "exp" );
	int exp = hasExp ? msg->getI( "exp", -1 ) : experimentSelected;
	if ( exp < 0 || exp >= kSystem.experiments.count ||
	     kSystem.experiments.items[exp]->slaveToExperimentId != -1 ) {
		trace( "%s: no master experiment %d; ignored\n", who, exp );
		return;
	}
	KineticExperiment* e = kSystem.experiments.items[exp];
	int s = msg->getI( "mixstep", -1 );
	if ( s < 0 || s >= e->mixstepCount ) {
		trace( "%s: no step %d in experiment %d; ignored\n", who, s, exp );
		return;
	}
	double d = e->mixsteps[s].duration;
	if ( !( d > 0 ) ) d = (double)1e-9f; // also a value that is not a number
	e->mixstepSetDuration( s, d );
	std::string expKey = hasExp ? std::string( ZTmpStr( " exp=%d", exp ) ) : std::string();
	if ( msg->getI( "twiddle", 0 ) ) zMsgQueue( "type=Vek_ExpValueTwiddled%s", expKey.c_str() );
	if ( e->mixstepCount > 1 ) {
		for ( int j = 1; j < e->mixstepCount; j++ ) {
			zMsgQueueSet( vekIndexedName( "Vek_MixstepLabel", { exp, j } ).c_str(), "text",
			              ZTmpStr( "Mixing step %d [ t=%g ]", j + 1, stepStart( e, j ) ) );
		}
	}
	zMsgQueue( "type=Vek_ExpValueEdited%s", expKey.c_str() );
}

static ZMsgRegister registerSimulationDurationEdited( "Vek_SimulationDurationEdited",
                                                      handleVek_SimulationDurationEdited );
