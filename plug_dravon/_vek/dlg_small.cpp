// dlg_small: message box, minimal interface, colour picker and tutorial
// (see dlg_small.h).
//
// Sections: message box; minimal interface; reaction times; colour picker;
// tutorial; tables built elsewhere.
#include "dlg_small.h"

#include "_vek.h"
#include "ui_fitparams.h"
#include "ui_model.h"
#include "vek_exp.h"
#include "vek_options.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zrgbhsv.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"

#include <ctype.h>

#include <string>
#include <vector>

// ================================================================ message box

// "Vek_MessageBox" (msgTitle, msgText, errColor): a box with one OK button
// that sends nothing; highlighted when errColor is set. Title and text are
// shown as they stand, whatever their length.
static void handleVek_MessageBox( ZHashTable* msg ) {
	std::string title = msg->getS( "msgTitle", "" );
	std::string text = msg->getS( "msgText", "" );
	zuiMessageBox( title.c_str(), text.c_str(), msg->getI( "errColor", 0 ) );
}

static ZMsgRegister registerMessageBox( "Vek_MessageBox", handleVek_MessageBox );

// ================================================================ minimal interface

static const int kFullPanelWidth = 410; // the control panel's width; the plots take the rest
static const char* const kMinimalTables[] = { "minimalRatesDynamicTablePanel",
                                              "minimalConstantsDynamicTablePanel",
                                              "minimalReactionTimesDynamicTablePanel" };

float minimalUIHeight( int rows ) {
	return ( rows + 1 ) * VEK_TABLE_ROW_HEIGHT + 65.f;
}

static void queueClose( const char* dialogName ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "zuiDialogClose" );
	m->putS( "dialogName", dialogName );
	zMsgQueue( m );
}

void destroyMinimalUI() {
	for ( const char* name : kMinimalTables )
		if ( ZUI* panel = ZUI::zuiFindByName( name ) ) panel->killChildren();
	queueClose( "vekMinimalUI" );
}

// "Vek_ToggleUI" (minimal): back to the full control panel when the minimal
// interface shows and minimal is not set; otherwise (re)builds and shows
// the minimal interface, the plots taking the whole window.
static void handleVek_ToggleUI( ZHashTable* msg ) {
	ZUI* ui = ZUI::zuiFindByName( "vekZUI" );
	if ( !ui ) {
		trace( "Vek_ToggleUI: the plugin's interface vekZUI does not exist\n" );
		return;
	}
	if ( !msg->getI( "minimal", 0 ) && ui->hidden ) {
		destroyMinimalUI();
		zMsgQueueSet( ui->name, "hidden", "0" );
		zMsgQueueSet( "pluginPanel", "layoutManual_x", ZTmpStr( "%d", kFullPanelWidth ) );
		zMsgQueueSet( "pluginPanel", "layoutManual_w", vek::pluginViewWidth( kFullPanelWidth ).c_str() );
		return;
	}
	zMsgQueueSet( ui->name, "hidden", "1" );
	zMsgQueueSet( "pluginPanel", "layoutManual_x", "0" );
	zMsgQueueSet( "pluginPanel", "layoutManual_w", vek::pluginViewWidth( 0 ).c_str() );
	ui->putI( "hidden", 1 );
	ZUI* tables[3];
	for ( int i = 0; i < 3; i++ )
		tables[i] = ZUI::zuiFindByName( kMinimalTables[i] );
	int rows = tables[0] ? linkedReactionRatesTableCreate( tables[0], 1 ) : 0;
	rows += tables[1] ? observableConstantsTableCreate( tables[1] ) : 0;
	rows += tables[2] ? reactionTimesTableCreate( tables[2] ) : 0;
	ZUI* minimal = ZUI::zuiFindByName( "vekMinimalUI" );
	if ( !minimal ) {
		trace( "Vek_ToggleUI: the minimal interface vekMinimalUI does not exist\n" );
		return;
	}
	minimal->putD( "layoutManual_h", minimalUIHeight( rows ) );
	ZHashTable* show = new ZHashTable( 8 );
	show->putS( "type", "ZUIShow" );
	show->putS( "toZUI", "vekMinimalUI" );
	zMsgQueue( show );
	ZUI::layoutRequest();
}

static ZMsgRegister registerToggleUI( "Vek_ToggleUI", handleVek_ToggleUI );

// ================================================================ reaction times

static ZUI* addText( ZUI* panel, const char* text ) {
	ZUI* t = ZUI::factory( nullptr, "ZUIText" );
	t->putS( "text", text );
	t->attachTo( panel );
	return t;
}

int reactionTimesTableCreate( ZUI* panel ) {
	if ( !panel ) return 0;
	panel->killChildren();
	addText( panel, "Reaction Times" )->putS( "style", "styleSubheader" );
	addText( panel, "" );
	int rows = 1;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		if ( e->slaveToExperimentId != -1 || e->mixstepCount < 1 ) continue;
		// The master stands for its series: without the letter of member a.
		std::string name = experimentNameWithoutSeriesSuffix( e, "" );
		for ( int k = 0; k < e->mixstepCount; k++ ) {
			std::string label = name;
			if ( e->mixstepCount > 1 ) label += (const char*)ZTmpStr( " Step %d", k + 1 );
			addText( panel, label.c_str() );
			ZUI* v = ZUI::factory( nullptr, "ZUIVar" );
			v->putS( "style", "styleVekTwiddler" );
			v->putS( "type", "double" );
			v->putP( "valPtr", &e->mixsteps[k].duration );
			v->putI( "stdNotationPowLimit", 3 );
			v->putI( "significantDigits", 4 );
			v->putI( "formatShortest", 1 );
			// Any positive duration (see Vek_SimulationDurationEdited).
			v->putD( "rangeLow", 0.0 );
			v->putS( "layout_cellFill", "w" );
			v->putS( "sendMsgOnEditComplete",
			         ZTmpStr( "type=Vek_SimulationDurationEdited mixstep=%d exp=%d", k, i ) );
			v->putS( "sendMsgOnVarChanging",
			         ZTmpStr( "type=Vek_SimulationDurationEdited mixstep=%d exp=%d twiddle=1", k, i ) );
			v->attachTo( panel );
			rows++;
		}
	}
	ZUI::layoutRequest();
	return rows;
}

// ================================================================ colour picker

void pickColor( const char* title, const char* message, int color, int defaultColor ) {
	ZUI* picker = ZUI::zuiFindByName( "vekColorPicker" );
	ZUI* control = ZUI::zuiFindByName( "colorPickerControl" );
	if ( !picker || !control ) {
		trace( "pickColor: the colour picker vekColorPicker or its colorPickerControl does not exist\n" );
		return;
	}
	if ( ZUI* t = ZUI::zuiFindByName( "colorPickerTitle" ) ) t->putS( "text", title ? title : "" );
	if ( ZUI* cancel = ZUI::zuiFindByName( "colorPickerCancel" ) )
		cancel->putS( "sendMsg", ZTmpStr( "type=ZUIColor_SetColor toZUI=%s colorI=%d; type=zuiDialogClose "
		                                  "dialogName=vekColorPicker",
		                                  control->name, color ) );
	control->putS( "sendMsg", message ? message : "" );
	if ( ZUI* reset = ZUI::zuiFindByName( "colorPickerReset" ) )
		reset->putS( "sendMsg",
		             ZTmpStr( "type=ZUIColor_SetColor toZUI=%s colorI=%d", control->name, defaultColor ) );
	float r, g, b, a, h, s, v;
	zRGBAI_to_RGBAF( color, r, g, b, a );
	zRGBF_to_HSVF( r, g, b, h, s, v );
	control->putF( "val", v );
	control->putF( "sat", s );
	control->putF( "hue", h );
	control->putF( "alpha", a );
	control->dirty();
	// Modal once: a picker already on the modal stack is only shown again.
	int onStack = 0;
	for ( int i = 0; i <= ZUI::modalStackTop; i++ )
		onStack |= ZUI::modalStack[i] == picker;
	ZHashTable* show = new ZHashTable( 8 );
	show->putS( "type", "ZUIShow" );
	show->putS( "toZUI", "vekColorPicker" );
	if ( !onStack ) show->putI( "modal", 1 );
	zMsgQueue( show );
	ZHashTable* above = new ZHashTable( 8 );
	above->putS( "type", "ZUIOrderAbove" );
	above->putS( "toMove", "vekColorPicker" );
	zMsgQueue( above );
}

// ================================================================ tutorial

// "Vek_TutorialOK": the tutorial's "do not show again" choice becomes the
// program option Vek_skipTutorial, and the options file is written.
static void handleVek_TutorialOK( ZHashTable* ) {
	ZUI* skip = ZUI::zuiFindByName( "skipTotorial" );
	options.putI( "Vek_skipTutorial", skip ? skip->getI( "selected", 0 ) : 0 );
	saveUserProgramOptions();
}

static ZMsgRegister registerTutorialOK( "Vek_TutorialOK", handleVek_TutorialOK );
