// ui_expweighting: the fit weight field, the custom weighting profile and the
// single-molecule options of the experiment editor (see the header).
//
// The profile's settings live in the experiment's properties; the profile
// itself is recomputed from them over the experiment's simulated times
// whenever one of them is edited, and copied to the series members when an
// edit completes. Rate checks store "singleMoleculeRate%d" = 1 or remove the
// key, never store 0.
//
// Sections: section build | profile | handlers.
#include "ui_expweighting.h"

#include "_vek.h"
#include "_vek_project.h"
#include "ui_expmsgvalues.h"
#include "ui_expsections.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <string>

// =====================================================================
// SECTION BUILD
// =====================================================================

// The experiment the editor shows first: the selected one, or the first
// when none is selected.
static int shownFirst( int i ) {
	return i == experimentSelected || ( i == 0 && experimentSelected == -1 );
}

void expFitWeightFieldCreate( ZUI* group, int i ) {
	if ( !group || !expSectionIndexValid( i ) ) return;
	KineticExperiment* e = kSystem.experiments.items[i];
	if ( !e->properties.has( "fitWeight" ) ) e->properties.putD( "fitWeight", 1.0 );
	ZUI* row = expSectionAdd( group, "ZUIPanel" );
	row->putI( "panelColor", 0 );
	row->putS( "layout", "pack" );
	row->putS( "pack_side", "l" );
	expSectionAddText( row, "Global Fit Weight  " );
	ZUI* v = expSectionAdd( row, "ZUIVar", ZTmpStr( "fitWeight%d", i ) );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "significantDigits", 4 );
	v->putI( "formatShortest", 1 );
	v->putD( "rangeLow", 0.001 );
	v->putD( "rangeHigh", 1000 );
	v->putI( "layout_forceW", 80 );
	v->putS( "sendMsgOnEditComplete", "type=Vek_FitWeight" );
	v->putS( "sendMsgOnVarChanging", "type=Vek_FitWeight" );
	v->putD( "val", e->properties.getD( "fitWeight", 1.0 ) );
	if ( shownFirst( i ) ) customWeightingControlsSync( i );
}

int singleMoleculeRatesTableCreate( int i, ZUI* panel ) {
	if ( !panel ) return 0;
	panel->killChildren();
	if ( i < 0 || !modelValid ) return 0;
	KineticExperiment* e = expSectionIndexValid( i ) ? kSystem.experiments.items[i] : nullptr;
	for ( const char* h : { "Reactions", "k+", "k-" } )
		expSectionAddText( panel, h )->putS( "style", "styleSubheader" );
	int n = kSystem.reactionCount();
	for ( int j = 0; 2 * j + 1 < n; j++ ) {
		expSectionAddText( panel, kSystem.reactionGetString( 2 * j ) )->putI( "wordWrap", 1 );
		for ( int r = 2 * j; r <= 2 * j + 1; r++ ) {
			ZUI* c = expSectionAdd( panel, "ZUICheck" );
			c->putS( "sendMsgOnSelect",
			         ZTmpStr( "type=Vek_SingleMoleculeRate which=%d val=1 exp=%d", r, i ) );
			c->putS( "sendMsgOnUnselect",
			         ZTmpStr( "type=Vek_SingleMoleculeRate which=%d val=0 exp=%d", r, i ) );
			c->putI( "selected", e && e->properties.getI( ZTmpStr( "singleMoleculeRate%d", r ), 0 ) ? 1 : 0 );
		}
	}
	return 1;
}

void expSingleMoleculeSectionCreate( ZUI* panel, int i ) {
	if ( !panel || !expSectionIndexValid( i ) ) return;
	KineticExperiment* e = kSystem.experiments.items[i];
	int on = e->properties.getI( "singleMolecule", 0 ) != 0;
	ZUI* check = expSectionAdd( panel, "ZUICheck", ZTmpStr( "singleMolecule%d", i ) );
	check->putS( "text", "Single Molecule Data" );
	check->putI( "selected", on );
	check->putS( "sendMsgOnSelect", "type=Vek_SingleMolecule val=1" );
	check->putS( "sendMsgOnUnselect", "type=Vek_SingleMolecule val=0" );
	ZUI* header = expSectionAddText( panel, "Select 0-rates to partition mechanism:" );
	header->putS( "style", "styleSubheader" );
	header->putS( "group", "singleMolecule" );
	header->putI( "hidden", !on );
	ZUI* table = expSectionAdd( panel, "ZUIPanel", ZTmpStr( "singleMoleculeRates%d", i ) );
	table->putI( "panelColor", 0 );
	table->putI( "layout_padX", 8 );
	table->putI( "layout_padY", 2 );
	table->putS( "layout", "table" );
	table->putI( "table_cols", 3 );
	table->putD( "table_colWeight1", 6 );
	table->putD( "table_colWeight2", 1 );
	table->putD( "table_colWeight3", 1 );
	table->putS( "group", "singleMolecule" );
	table->putI( "hidden", !on );
	singleMoleculeRatesTableCreate( i, table );
}

// =====================================================================
// PROFILE
// =====================================================================

static int profileExists( KineticExperiment& e ) {
	PMutexLock lock( e.weightingLock );
	return e.weightingProfile.cols > 0;
}

void customWeightingProfileCompute( KineticExperiment& e ) {
	double b = e.properties.getD( "customWeightingProfile_b", 0.0 );
	double m = e.properties.getD( "customWeightingProfile_minWeight", 0.0 );
	int decay = (int)e.properties.getD( "customWeightingProfile_decay", 1.0 );
	// The profile is laid over the simulated times, which a simulation on
	// the pool replaces only under this lock.
	PMutexLock lock( e.tracesLock );
	if ( decay != 0 )
		e.setWeightingProfileExp1( 1 - m, b, m ); // 1 at the start, falling towards m
	else
		e.setWeightingProfileExp1( m - 1, b, 1 ); // m at the start, rising towards 1
}

static void setWidget( const char* name, const char* key, double value ) {
	if ( ZUI* z = ZUI::zuiFindByName( name ) ) {
		z->putD( key, value );
		z->dirty();
	}
}

void customWeightingControlsSync( int i ) {
	ZUI* ui = ZUI::zuiFindByName( "customWeightingProfileUI" );
	if ( !expSectionIndexValid( i ) ) {
		if ( ui ) ui->putI( "hidden", 1 );
		return;
	}
	KineticExperiment* e = kSystem.experiments.items[i]->getSeriesMaster();
	int on = e->properties.getI( "customWeightingProfile", 0 ) != 0;
	if ( on && !profileExists( *e ) ) customWeightingProfileCompute( *e );
	if ( ui ) {
		ui->putI( "hidden", 0 );
		ui->dirty();
	}
	setWidget( "customWeightingProfileCheck", "selected", on );
	setWidget( "customWeightingProfileControls", "hidden", !on );
	setWidget( "customWeightingProfileB", "val", e->properties.getD( "customWeightingProfile_b", 0.0 ) );
	setWidget( "customWeightingProfileMinWeight", "val",
	           e->properties.getD( "customWeightingProfile_minWeight", 0.0 ) );
	setWidget( "customWeightingProfileDecay", "selected",
	           (int)e->properties.getD( "customWeightingProfile_decay", 1.0 ) != 0 );
}

// =====================================================================
// HANDLERS
// =====================================================================

// The selected experiment, or null (a trace line naming the message).
static KineticExperiment* selected( const char* who ) {
	if ( !expSectionIndexValid( experimentSelected ) ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return nullptr;
	}
	return kSystem.experiments.items[experimentSelected];
}

// "Vek_FitWeight" (val): the selected experiment's weight in global fits.
static void handleVek_FitWeight( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_FitWeight" );
	double val = 0;
	if ( !e ) return;
	if ( !expMsgDouble( msg, "val", val ) ) {
		trace( "Vek_FitWeight: val '%s' is not a finite number; ignored\n", msg->getS( "val", "" ) );
		return;
	}
	projectStoreD( e->properties, "fitWeight", val, 1.0 );
}

// "Vek_FitWeightProfile" (val, panel): the custom profile switched on or off
// for the selected series; the controls named by panel follow.
static void handleVek_FitWeightProfile( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_FitWeightProfile" );
	int val = 0;
	if ( !e ) return;
	if ( !expMsgInt( msg, "val", val ) ) {
		trace( "Vek_FitWeightProfile: val '%s' is not a whole number; ignored\n", msg->getS( "val", "" ) );
		return;
	}
	int exists = profileExists( *e );
	if ( val == e->properties.getI( "customWeightingProfile", 0 ) && exists ) return;
	projectStoreI( e->properties, "customWeightingProfile", val, 0 );
	std::string panel = msg->getS( "panel", "" );
	if ( ZUI* z = panel.empty() ? nullptr : ZUI::zuiFindByName( panel.c_str() ) ) {
		z->putI( "hidden", !val );
		z->dirty();
	}
	zMsgQueue( "type=ZUILayout" );
	if ( !exists ) {
		// Computed with the stored settings, then copied to the series.
		zMsgQueue( "type=Vek_FitWeightProfileEdit val=%g; type=Vek_FitWeightProfileEditComplete",
		           e->properties.getD( "customWeightingProfile_b", 0.0 ) );
	}
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int s = 1; s < series.count; s++ )
		series.items[s]->properties.putI( "customWeightingProfile", val );
}

// Stores the field the message names (an edit without a field name only
// recomputes) and recomputes the selected experiment's profile.
static KineticExperiment* profileEdit( ZHashTable* msg, const char* who ) {
	KineticExperiment* e = selected( who );
	if ( !e ) return nullptr;
	std::string which = msg->getS( "which", "" );
	if ( !which.empty() ) {
		double val = 0;
		if ( !expMsgDouble( msg, "val", val ) ) {
			trace( "%s: val '%s' for '%s' is not a finite number; ignored\n", who, msg->getS( "val", "" ),
			       which.c_str() );
			return nullptr;
		}
		// A missing setting reads as its field or box shows it.
		projectStoreD( e->properties, ( "customWeightingProfile_" + which ).c_str(), val,
		               which == "decay" ? 1.0 : 0.0 );
	}
	customWeightingProfileCompute( *e );
	return e;
}

// "Vek_FitWeightProfileEdit" (which, val).
static void handleVek_FitWeightProfileEdit( ZHashTable* msg ) {
	profileEdit( msg, "Vek_FitWeightProfileEdit" );
}

// "Vek_FitWeightProfileEditComplete" (which, val): as the edit, then the
// profile goes to every other member of the series.
static void handleVek_FitWeightProfileEditComplete( ZHashTable* msg ) {
	KineticExperiment* e = profileEdit( msg, "Vek_FitWeightProfileEditComplete" );
	if ( !e ) return;
	KineticTrace profile;
	{
		PMutexLock lock( e->weightingLock );
		profile.copy( e->weightingProfile );
	}
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int s = 0; s < series.count; s++ ) {
		KineticExperiment* member = series.items[s];
		if ( member == e ) continue;
		PMutexLock lock( member->weightingLock );
		member->weightingProfile.copy( profile );
	}
}

// "Vek_SingleMolecule" (val): the selected experiment's data declared
// single-molecule data, or no longer.
static void handleVek_SingleMolecule( ZHashTable* msg ) {
	KineticExperiment* e = selected( "Vek_SingleMolecule" );
	int val = 0;
	if ( !e ) return;
	if ( !expMsgInt( msg, "val", val ) ) {
		trace( "Vek_SingleMolecule: val '%s' is not a whole number; ignored\n", msg->getS( "val", "" ) );
		return;
	}
	int on = val != 0;
	if ( on == ( e->properties.getI( "singleMolecule", 0 ) != 0 ) ) return;
	if ( on ) {
		zMsgQueue( "type=ZUIShow toZUIGroup=singleMolecule" );
		e->properties.putI( "singleMolecule", 1 );
	} else {
		zMsgQueue( "type=ZUIHide toZUIGroup=singleMolecule" );
		e->properties.putS( "singleMolecule", nullptr );
	}
	zMsgQueue( "type=Vek_ModelDirty exp=%d", experimentSelected );
}

// "Vek_SingleMoleculeRate" (which, val, exp): reaction `which` set to zero
// in experiment exp's simulation, or no longer.
static void handleVek_SingleMoleculeRate( ZHashTable* msg ) {
	const char* who = "Vek_SingleMoleculeRate";
	int exp = -1, which = -1, val = 0;
	if ( !expMsgInt( msg, "exp", exp ) || !expSectionIndexValid( exp ) ) {
		trace( "%s: exp '%s' names no experiment; ignored\n", who, msg->getS( "exp", "" ) );
		return;
	}
	if ( !expMsgInt( msg, "which", which ) || which < 0 || which >= kSystem.reactionCount() ||
	     !expMsgInt( msg, "val", val ) ) {
		trace( "%s: which '%s' or val '%s' out of range; ignored\n", who, msg->getS( "which", "" ),
		       msg->getS( "val", "" ) );
		return;
	}
	KineticExperiment* e = kSystem.experiments.items[exp];
	ZTmpStr key( "singleMoleculeRate%d", which );
	int on = val != 0;
	if ( on == ( e->properties.getI( key, 0 ) != 0 ) ) return;
	if ( on )
		e->properties.putI( key, 1 );
	else
		e->properties.putS( key, nullptr );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
}

static ZMsgRegister registerFitWeight( "Vek_FitWeight", handleVek_FitWeight );
static ZMsgRegister registerFitWeightProfile( "Vek_FitWeightProfile", handleVek_FitWeightProfile );
static ZMsgRegister registerFitWeightProfileEdit( "Vek_FitWeightProfileEdit",
                                                  handleVek_FitWeightProfileEdit );
static ZMsgRegister registerFitWeightProfileEditComplete( "Vek_FitWeightProfileEditComplete",
                                                          handleVek_FitWeightProfileEditComplete );
static ZMsgRegister registerSingleMolecule( "Vek_SingleMolecule", handleVek_SingleMolecule );
static ZMsgRegister registerSingleMoleculeRate( "Vek_SingleMoleculeRate", handleVek_SingleMoleculeRate );
