// ui_fitparams: the fit parameter tables and constant boundaries (see the
// header).
//
// Sections: widgets | output factors | scale and offset | initial
// concentrations | messages.
#include "ui_fitparams.h"

#include "_vek.h"
#include "_vek_project.h"
#include "dlg_small.h"
#include "ui_expconc.h"
#include "ui_modelfit.h"
#include "vek_convert.h"
#include "vek_exp.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// ================================================================ widgets

static ZUI* addWidget( ZUI* parent, const char* cls, const char* text = nullptr ) {
	// Each widget made here is created without a name, so zuiFindByName never finds it; only the
	// panel and check box of ocInteriorTablePanel get names.
	ZUI* z = ZUI::factory( nullptr, cls );
	if ( text ) z->putS( "text", text );
	z->attachTo( parent );
	return z;
}
static ZUI* addText( ZUI* parent, const char* text ) {
	return addWidget( parent, "ZUIText", text );
}
static ZUI* addSubheader( ZUI* parent, const char* text ) {
	ZUI* t = addText( parent, text );
	t->putS( "style", "styleSubheader" );
	return t;
}
// Pads a table with n empty cells, so that a row of fewer widgets still fills the five columns.
// For example, a subheader followed by four empties makes one whole row.
static void addEmpty( ZUI* parent, int n ) {
	for ( int i = 0; i < n; i++ )
		addText( parent, "" );
}

// A value field as every numeric editor of these tables has it.
static ZUI* addVar( ZUI* parent, int digits ) {
	ZUI* v = addWidget( parent, "ZUIVar" );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "formatShortest", 1 );
	v->putI( "significantDigits", digits );
	return v;
}

// The minimal interface is up (the full control panel hidden).
static int minimalUp() {
	return gUIPanel && gUIPanel->hidden;
}

// Links the value fields in a ring for the tab key.
static void tabRing( ZTLVec<ZUI*>& fields ) {
	// With no fields the loop never runs, so the modulo below never divides by zero.
	int n = fields.count;
	for ( int i = 0; i < n; i++ ) {
		ZUI* z = fields.items[i];
		ZUI* next = fields.items[( i + 1 ) % n];
		// Adding n before taking the modulo keeps the index from going negative. For n = 3 and i =
		// 0, prev is item 2 and next is item 1.
		ZUI* prev = fields.items[( i + n - 1 ) % n];
		// The link is set on the field's first child when it has one, otherwise on the field
		// itself.
		ZUI* target = z->headChild ? z->headChild : z;
		// A neighbour without a name gets no link in that direction. The value fields of
		// ocTableRowCreate are created unnamed.
		if ( next->name ) target->putS( "tabToZUI", next->name );
		if ( prev->name ) target->putS( "tabToZUIBack", prev->name );
	}
}

double fitBoundaryValue( const char* key, double dflt ) {
	if ( modelFitOnWorker() ) return dflt; // the worker owns the table
	// A key missing from globalFit's table yields dflt.
	return globalFit.properties.getD( key, dflt );
}

// ================================================================ output factors

// The classes of observable constants by name.
enum OcClass { OC_HIDDEN, OC_ORDINARY, OC_SCALE, OC_OFFSET };

// The class of a name; experiment receives the number in a scale or offset
// name minus 1.
static OcClass classify( const char* name, int* experiment ) {
	// Names that read as numbers are never shown.
	if ( isNumericValue( name, nullptr ) ) return OC_HIDDEN;
	// Pass 0 looks for "scale_" and pass 1 for "offset_". A name that matches both is therefore
	// classed as scale.
	for ( int kind = 0; kind < 2; kind++ ) {
		const char* prefix = kind ? "offset_" : "scale_";
		// Every occurrence of the prefix is tried, not only the first. The name counts as scale or
		// offset only when the prefix is followed by digits and then a lowercase letter.
		for ( const char* at = strstr( name, prefix ); at; at = strstr( at + 1, prefix ) ) {
			const char* p = at + strlen( prefix );
			if ( !isdigit( (unsigned char)*p ) ) continue;
			int n = atoi( p );
			while ( isdigit( (unsigned char)*p ) )
				p++;
			if ( *p >= 'a' && *p <= 'z' ) {
				// For example, "scale_2a" gives experiment 1 and OC_SCALE. "scale_2" with no
				// letter after the digits stays ordinary.
				if ( experiment ) *experiment = n - 1;
				return kind ? OC_OFFSET : OC_SCALE;
			}
		}
	}
	const char* svd = strstr( name, "svd_" );
	// "svd_" followed by a digit hides the constant. Any other name is ordinary.
	if ( svd && isdigit( (unsigned char)svd[4] ) ) return OC_HIDDEN;
	return OC_ORDINARY;
}

ZUI* ocInteriorTablePanel( ZUI* parent, const char* optionName, const char* text ) {
	ZUI* check = nullptr;
	std::string name;
	if ( text ) {
		name = optionName;
		// Widgets still registered under these names give them up. This way zuiFindByName and the
		// toggle messages reach the new panel and check box.
		if ( ZUI* old = ZUI::zuiFindByName( name.c_str() ) ) old->registerAs( "" );
		std::string checkName = name + "Check";
		if ( ZUI* old = ZUI::zuiFindByName( checkName.c_str() ) ) old->registerAs( "" );
		check = ZUI::factory( checkName.c_str(), "ZUICheck" );
		check->putS( "text", text );
		// The check box starts from the project option "<optionName>Select", and is ticked when
		// that option is missing.
		check->putI( "selected", projectOptions.getI( ZTmpStr( "%sSelect", optionName ), 1 ) );
		check->putS( "style", "styleSubheader" );
		check->putS( "checkTextColor", "0x202060FF" );
		// Ticking or unticking the box sends Vek_ConstantSubpanelToggle, which stores the option
		// and shows or hides the panel named here.
		check->putS( "sendMsgOnSelect",
		             ZTmpStr( "type=Vek_ConstantSubpanelToggle optionName=%sSelect panelName=%s show=1",
		                      optionName, name.c_str() ) );
		check->putS( "sendMsgOnUnselect",
		             ZTmpStr( "type=Vek_ConstantSubpanelToggle optionName=%sSelect panelName=%s show=0",
		                      optionName, name.c_str() ) );
		check->attachTo( parent );
	}
	// The panel is named only when it is collapsible; the plain tables stay unnamed.
	ZUI* p = ZUI::factory( text ? name.c_str() : nullptr, "ZUIPanel" );
	p->putI( "layout_padX", 8 );
	p->putI( "layout_padY", 2 );
	p->putI( "panelColor", 0 );
	p->putS( "layout", "table" );
	p->putI( "table_cols", 5 );
	// Gives five column weights: the name column takes the most room.
	const double weights[] = { 8, 0.5, 3.5, 0.5, 3.5 };
	for ( int c = 0; c < 5; c++ )
		p->putD( ZTmpStr( "table_colWeight%d", c + 1 ), weights[c] );
	p->putS( "pack_side", "t" );
	p->putI( "pack_fillOpposite", 1 );
	p->putI( "pack_fillLast", 1 );
	p->putS( "layout_cellFill", "wh" );
	// A collapsible panel whose box is unticked starts hidden.
	if ( check && !check->getI( "selected", 0 ) ) p->putI( "hidden", 1 );
	p->attachTo( parent );
	return p;
}

void createOcBoundariesUI( ZUI* table, int upper, KineticParameterInfo& constant ) {
	// The key is the constant's name with "U" for the upper bound or "L" for the lower bound. This
	// is the key handleBoundaryEdit later stores under.
	std::string key = std::string( constant.name ) + ( upper ? "U" : "L" );
	double value = fitBoundaryValue( key.c_str(), -1 );
	// -1 counts as "no bound stored", so a stored bound of exactly -1 is replaced as well.
	if ( value == -1 ) {
		// Default bounds are 1000 times the value above and 0 below. For a value of 2.5 that gives
		// U 2500 and L 0.
		value = upper ? 1000 * constant.value : 0;
		// The default is written into globalFit only while the main thread owns it.
		if ( !modelFitOnWorker() ) globalFit.properties.putD( key.c_str(), value );
	}
	addText( table, "" );
	addSubheader( table, upper ? " U" : " L" );
	ZUI* v = addVar( table, 3 );
	v->putD( "val", value );
	// The upper bound cannot go below the constant's current value, and the lower bound cannot go
	// above it.
	v->putD( "rangeLow", upper ? constant.value : 0 );
	v->putD( "rangeHigh", upper ? 1e15 : constant.value );
	v->putS( "sendMsgOnEditComplete", ZTmpStr( "type=Vek_ConstantBoundaryEdit name=%s", key.c_str() ) );
	v->putS( "layout_forceW", "90" );
	addText( table, "" );
	addText( table, "" );
}

void ocTableRowCreate( KineticParameterInfo& constant, int index, ZUI* table, int withBounds,
                       ZTLVec<ZUI*>* valueWidgets ) {
	// Boundary rows appear only for constants the fit varies, with the upper row above the
	// constant's row and the lower row below it.
	const int bounds = withBounds && constant.fitFlag;
	if ( bounds ) createOcBoundariesUI( table, 1, constant );
	addText( table, constant.name );
	ZUI* hold = addWidget( table, "ZUICheckMulti" );
	// The hold box is ticked when the constant is held, that is, when it is not fitted.
	hold->putI( "selected", !constant.fitFlag );
	hold->putI( "lastSelectedState", !constant.fitFlag );
	hold->putI( "textureID", (int)fixedConstantTex );
	hold->putD( "scaleX", 1.11 );
	hold->putD( "scaleY", 1.11 );
	hold->putD( "textureAspectW", 1 );
	hold->putD( "textureAspectH", 0.515625 );
	hold->putI( "stateCount", 2 );
	hold->putS( "layout_forceW", "14" ); // no label: a square of a row's height
	hold->putS( "layout_forceH", "14" );
	hold->putS( "sendMsgOnSelect",
	            ZTmpStr( "type=Vek_HoldOutputFactorFixedChanged fixed=1 index=%d", index ) );
	hold->putS( "sendMsgOnUnselect",
	            ZTmpStr( "type=Vek_HoldOutputFactorFixedChanged fixed=0 index=%d", index ) );
	// Unnamed: the fit panel and every master's observables section build
	// this row for the same constant.
	ZUI* v = ZUI::factory( nullptr, "ZUIVar" );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "formatShortest", 1 );
	v->putI( "significantDigits", 4 );
	// The field edits kSystem's parameter record in place through this pointer. That is why the
	// table must be rebuilt whenever the parameter table is.
	v->putP( "valPtr", &constant.value );
	// twiddle=0 marks a finished edit. twiddle=1 marks each change while the value is being
	// dragged.
	v->putS( "sendMsgOnEditComplete", ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=0", index ) );
	v->putS( "sendMsgOnVarChanging", ZTmpStr( "type=Vek_ObsConstValueEdit index=%d twiddle=1", index ) );
	// The field refuses negative values unless this constant's name allows them.
	if ( !allowNegativeObservableConstant( constant.name ) ) v->putD( "rangeLow", 0 );
	v->putS( "layout_forceW", "200" );
	v->attachTo( table );
	if ( valueWidgets ) valueWidgets->add( v );
	addText( table, "" );
	addText( table, "" );
	if ( bounds ) createOcBoundariesUI( table, 0, constant );
}

int ocExperimentScaleOrOffsetCreate( KineticParameterInfo* constants, int count, int experiment, ZUI* table,
                                     int offset ) {
	// The header row: a subheader plus four empties, counted as the first line.
	addSubheader( table, ZTmpStr( "Experiment %d %s Factors", experiment + 1, offset ? "Offset" : "Scale" ) );
	addEmpty( table, 4 );
	int lines = 1;
	// The neutral value is 1 for scale factors and 0.001 for offsets. The "Apply To Data" button
	// appears only when some factor of this experiment differs from it by at least the double
	// epsilon, about 2.2e-16.
	const double neutral = offset ? 0.001 : 1.0;
	int differs = 0;
	for ( int i = 0; i < count; i++ ) {
		int e = -1;
		OcClass c = classify( constants[i].name, &e );
		if ( c != ( offset ? OC_OFFSET : OC_SCALE ) || e != experiment ) continue;
		// Rows are built without bounds and without a tab ring. i is the constant's position among
		// all observable constants, as the hold and edit messages expect.
		ocTableRowCreate( constants[i], i, table, 0, nullptr );
		lines++;
		if ( fabs( constants[i].value - neutral ) >= 2.220446049250313e-16 ) differs = 1;
	}
	if ( differs ) {
		ZUI* b = addWidget( table, "ZUIButton", "Apply To Data" );
		b->putS( "sendMsg", offset ? ZTmpStr( "type=Vek_ApplyOffsetFactor exp=%d", experiment )
		                           : ZTmpStr( "type=Vek_ApplyScaleFactor exp=%d", experiment ) );
		addEmpty( table, 4 );
		// The button row and its padding row count as two lines.
		lines += 2;
	}
	return lines;
}

void scaleOffsetBoundaryUICreate( ZUI* table ) {
	// An empty first row separates the boundary rows from the tables above.
	addEmpty( table, 5 );
	// Scale factors have no unit; offsets have the signal's: their default
	// bounds and the editor's range follow the size of the measured data
	// (-0.1 and 0.1, -1000 to 1000, for a signal of size 1).
	const double offset = FitData::offsetDefaultBound( &kSystem );
	struct Row {
		const char* title;
		const char* lower;
		double lowerDefault;
		const char* upper;
		double upperDefault;
		double range;
	} rows[] = {
	    { "Scale Boundaries", "scaleConstantL", 0.9, "scaleConstantU", 1.1, 1000 },
	    { "Offset Boundaries", "offsetConstantL", -offset, "offsetConstantU", offset, 1e4 * offset } };
	// Each row has five cells: the title, "L" with its field, and "U" with its field. A bound
	// missing from globalFit shows its default. For scale that is 0.9 and 1.1, edited within
	// ±1000.
	for ( const Row& r : rows ) {
		addSubheader( table, r.title );
		for ( int side = 0; side < 2; side++ ) {
			const char* key = side ? r.upper : r.lower;
			addSubheader( table, side ? "U" : "L" );
			ZUI* v = addVar( table, 3 );
			v->putD( "val", fitBoundaryValue( key, side ? r.upperDefault : r.lowerDefault ) );
			v->putD( "rangeLow", -r.range );
			v->putD( "rangeHigh", r.range );
			v->putS( "sendMsgOnEditComplete", ZTmpStr( "type=Vek_ScaleOffsetBoundaryEdit name=%s", key ) );
			v->putS( "layout_forceW", "90" );
		}
	}
}

// The scaled (offset 0) or offset (1) data list.
static int appliedDataUI( ZUI* table, int offset ) {
	int lines = 0;
	// k is the master's number as displayed, counted from 1. The revert button still sends i, the
	// index in kSystem.experiments.
	int k = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* master = kSystem.experiments.items[i];
		// Slave experiments are skipped: the master's series brings them in.
		if ( master->slaveToExperimentId != -1 ) continue;
		k++;
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 0 );
		int listed = 0;
		for ( int s = 0; s < series.count; s++ ) {
			DravonExperiment* x = dynamic_cast<DravonExperiment*>( series.items[s] );
			// Only members that are DravonExperiment carry mixstep data references.
			if ( !x ) continue;
			for ( int m = 0; m < x->mixstepCount; m++ ) {
				ZTLPVec<DravonExperiment::MixstepDataRef>& refs = x->mixsteps[m].dataRefs;
				for ( int r = 0; r < refs.count; r++ ) {
					DravonExperiment::MixstepDataRef* ref = refs.items[r];
					if ( !ref ) continue;
					double v = offset ? ref->offset : ref->scale;
					// References whose factor is neutral are skipped: offset 0 or scale 1.
					if ( offset ? v == 0.0 : v == 1.0 ) continue;
					// A reference whose trace is gone is listed too: its applied
					// factor still stands and can be reverted.
					KineticTrace* t = projectData.getTraceFromId( ref->dataId );
					// Scale references whose trace carries "singularValue" are left out of the
					// scaling list.
					if ( !offset && t && t->properties.has( "singularValue" ) ) continue;
					// The experiment's header row is added only before its first listed reference,
					// so an experiment with nothing applied takes no lines.
					if ( !listed ) {
						addSubheader(
						    table, ZTmpStr( "Experiment %d : Data %s", k, offset ? "Offset" : "Scaling" ) );
						addEmpty( table, 4 );
						lines++;
						listed = 1;
					}
					// Each row is the factor's name with the master's number and the series
					// suffix, followed by its value and three empty cells.
					addText( table, ZTmpStr( "%s_%d%s", offset ? "offset" : "scale", k,
					                         getExperimentSeriesSuffix( s ) ) );
					addText( table, ZTmpStr( "%g", v ) );
					addEmpty( table, 3 );
					lines++;
				}
			}
		}
		if ( listed ) {
			ZUI* b = addWidget( table, "ZUIButton", offset ? "Revert Offset" : "Revert Scaling" );
			b->putS( "sendMsg", offset ? ZTmpStr( "type=Vek_RevertOffsetFactor exp=%d", i )
			                           : ZTmpStr( "type=Vek_RevertScaleFactor exp=%d", i ) );
			addEmpty( table, 4 );
			lines += 2;
		}
	}
	return lines;
}

int createScaledDataUI( ZUI* table ) {
	return appliedDataUI( table, 0 );
}
int createOffsetDataUI( ZUI* table ) {
	return appliedDataUI( table, 1 );
}

int observableConstantsTableCreate( ZUI* panel ) {
	if ( !panel ) {
		trace( "observableConstantsTableCreate: no panel.\n" );
		return 0;
	}
	// Every rebuild starts from an empty panel. The returned count covers only what is added
	// below.
	panel->killChildren();
	int count = 0;
	KineticParameterInfo* constants = kSystem.paramGet( PI_OBS_CONST, &count, -1, -1 );
	// When paramGet returns null, the constant count is treated as 0.
	if ( !constants ) count = 0;
	std::vector<int> ordinary, scaleExps, offsetExps;
	int shown = 0;
	for ( int i = 0; i < count; i++ ) {
		int e = -1;
		OcClass c = classify( constants[i].name, &e );
		// The table is shown as soon as any constant has a name that does not read as a number.
		if ( !isNumericValue( constants[i].name, nullptr ) ) shown = 1;
		if ( c == OC_ORDINARY ) ordinary.push_back( i );
		// The experiment numbers of scale and offset constants are collected once each, in the
		// order they first appear.
		std::vector<int>& list = c == OC_SCALE ? scaleExps : offsetExps;
		if ( ( c == OC_SCALE || c == OC_OFFSET ) && std::find( list.begin(), list.end(), e ) == list.end() )
			list.push_back( e );
	}
	ZUI* line = ZUI::zuiFindByName( "obsConstLine" );
	// With nothing to show, the separator line is hidden and the panel stays empty.
	if ( !shown ) {
		if ( line ) line->putI( "hidden", 1 );
		return 0;
	}
	if ( line ) line->putI( "hidden", 0 );
	addSubheader( panel, "Observable Constants Fit Status" );
	int lines = 1;
	if ( !ordinary.empty() ) {
		const int minimal = minimalUp();
		// The minimal interface always shows the plain table, whatever "constantBoundariesDisplay"
		// holds.
		const int B = minimal ? 0 : projectOptions.getI( "constantBoundariesDisplay", 0 );
		ZTLVec<ZUI*> fields;
		// Without boundaries, one shared table holds a row per constant, one line each.
		if ( !B ) {
			ZUI* t = ocInteriorTablePanel( panel, "ocStd", nullptr );
			for ( int i : ordinary )
				ocTableRowCreate( constants[i], i, t, 0, &fields );
			lines += (int)ordinary.size();
		} else {
			for ( int i : ordinary ) {
				ZUI* l = addWidget( panel, "ZUILine" );
				l->putI( "lineEmbossed", 1 );
				ZUI* t = ocInteriorTablePanel( panel, "ocStd", nullptr );
				ocTableRowCreate( constants[i], i, t, 1, &fields );
				lines += 4;
			}
		}
		tabRing( fields );
		if ( !minimal ) {
			ZUI* toggle = addWidget( panel, "ZUIButton", "Constant Boundaries" );
			toggle->putS( "group", "fitBoundaries" );
			toggle->putI( "toggle", 1 );
			toggle->putI( "selected", B );
			toggle->putS( "sendMsgOnSelect", "type=Vek_constantBoundariesDisplay val=1" );
			toggle->putS( "sendMsgOnUnselect", "type=Vek_constantBoundariesDisplay val=0" );
			addText( panel, "" );
			// The toggle button and the empty text after it are counted as three lines.
			lines += 3;
		}
	}

	ZUI* sub = ocInteriorTablePanel( panel, "ocScale", "Show Scale/Offset Constants" );
	int subLines = 0, listLines = 0;
	for ( int e : scaleExps )
		subLines += ocExperimentScaleOrOffsetCreate( constants, count, e, sub, 0 );
	for ( int e : offsetExps )
		subLines += ocExperimentScaleOrOffsetCreate( constants, count, e, sub, 1 );
	listLines += createScaledDataUI( sub );
	listLines += createOffsetDataUI( sub );
	// When the collapsible panel would hold nothing, both it and its check box are removed.
	if ( subLines + listLines == 0 ) {
		if ( ZUI* check = ZUI::zuiFindByName( "ocScaleCheck" ) ) check->die();
		sub->die();
	} else {
		scaleOffsetBoundaryUICreate( sub );
		// The panel keeps its own line count in "lineCount", which
		// handleVek_AdjustMinimalUIForPanelToggle reads. Those lines add to the total only while
		// "ocScaleSelect" is set.
		int subCount = subLines + listLines + 5;
		sub->putI( "lineCount", subCount );
		lines += 3 + ( projectOptions.getI( "ocScaleSelect", 0 ) ? subCount : 0 );
	}
	ZUI::layoutRequest();
	return lines;
}

// ================================================================ initial concentrations

int initialConcentrationsTableCreate( ZUI* panel ) {
	if ( !panel ) {
		trace( "initialConcentrationsTableCreate: no panel.\n" );
		return 0;
	}
	panel->killChildren();
	// The "show fit status" box follows "initConcFitDisplay", which is off when the option is
	// missing.
	if ( ZUI* show = ZUI::zuiFindByName( "showInitConcFitStatus" ) )
		show->putI( "selected", projectOptions.getI( "initConcFitDisplay", 0 ) );
	int lines = 0, k = 0;
	std::vector<ZUI*> fields;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		// Only masters get a block, numbered from 1 by k.
		if ( e->slaveToExperimentId != -1 ) continue;
		k++;
		addText( panel, ZTmpStr( "Experiment %d", k ) )->putS( "font", "subheader" );
		lines++;
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			// The first mixing step has no header row of its own.
			if ( m > 0 ) {
				addText( panel, ZTmpStr( " Mixing step %d", m + 1 ) );
				lines++;
			}
			// Each value field the populate call adds counts as one table line.
			size_t before = fields.size();
			mixstepConcentrationsPanelPopulate( panel, i, m, &fields, 1 );
			lines += (int)( fields.size() - before );
		}
	}
	// The fields are copied into a ZTLVec because tabRing takes that type.
	ZTLVec<ZUI*> ring;
	for ( ZUI* f : fields )
		ring.add( f );
	tabRing( ring );
	// The percent editor is left out of the minimal interface.
	if ( !minimalUp() ) {
		ZUI* row = addWidget( panel, "ZUIPanel" );
		row->putI( "layout_padY", 10 );
		row->putI( "panelColor", 0 );
		addText( row, "Concentration boundaries (percent)  " );
		// A missing percentage is stored as 5 before it is shown, so the field and the project
		// hold the same value.
		if ( !projectOptions.has( "fitConcentrationBoundaryPercent" ) )
			projectOptions.putD( "fitConcentrationBoundaryPercent", 5 );
		ZUI* v = addVar( row, 4 );
		v->putD( "val", projectOptions.getD( "fitConcentrationBoundaryPercent", 5 ) );
		v->putD( "rangeLow", 0.1 );
		v->putD( "rangeHigh", 100 );
		v->putI( "layout_forceW", 80 );
		v->putS( "sendMsgOnEditComplete", "type=Vek_fitConcentrationBoundaryPercent" );
		// The row and its padding count as two lines.
		lines += 2;
	}
	ZUI::layoutRequest();
	return lines;
}

// ================================================================ messages

// A message that must wait until the worker gives globalFit back comes
// again some frames later.
static int waitForFit( ZHashTable* msg ) {
	if ( !modelFitOnWorker() ) return 0;
	// The copy goes back on the queue with a countdown of 10. It is checked again when it comes
	// back and requeued for as long as the worker still holds globalFit.
	ZHashTable* again = new ZHashTable( *msg );
	again->putI( "__countdown__", 10 );
	zMsgQueue( again );
	// Returning 1 tells the caller to stop processing this message.
	return 1;
}

// "Vek_HoldOutputFactorFixedChanged" (index, fixed).
static void handleVek_HoldOutputFactorFixedChanged( ZHashTable* msg ) {
	int index = msg->getI( "index", -1 ), count = 0;
	KineticParameterInfo* constants = kSystem.paramGet( PI_OBS_CONST, &count, -1, -1 );
	// An index outside the current observable constants changes nothing. This can happen when the
	// table has changed since the row was built.
	if ( !constants || index < 0 || index >= count ) {
		trace( "Vek_HoldOutputFactorFixedChanged: no observable constant %d (of %d); nothing changed.\n",
		       index, constants ? count : 0 );
		return;
	}
	// fixed=1 clears fitFlag and fixed=0 sets it.
	constants[index].fitFlag = !msg->getI( "fixed", 0 );
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}
static ZMsgRegister registerHold( "Vek_HoldOutputFactorFixedChanged",
                                  handleVek_HoldOutputFactorFixedChanged );

// "Vek_ConstantBoundaryEdit" and "Vek_ScaleOffsetBoundaryEdit" (name, val).
static void handleBoundaryEdit( ZHashTable* msg ) {
	// Boundary edits change globalFit's table, so they wait while a worker owns it.
	if ( waitForFit( msg ) ) return;
	std::string name = msg->getS( "name", "" );
	if ( name.empty() ) {
		trace( "Boundary edit without a name; ignored.\n" );
		return;
	}
	projectStoreD( globalFit.properties, name.c_str(), msg->getD( "val", 0 ), NAN );
}
static ZMsgRegister registerConstantBoundaryEdit( "Vek_ConstantBoundaryEdit", handleBoundaryEdit );
static ZMsgRegister registerScaleOffsetBoundaryEdit( "Vek_ScaleOffsetBoundaryEdit", handleBoundaryEdit );

// "Vek_constantBoundariesDisplay" (val).
static void handleVek_constantBoundariesDisplay( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	// A repeated value does nothing, so the table is not rebuilt for nothing.
	if ( val == projectOptions.getI( "constantBoundariesDisplay", 0 ) ) return;
	projectOptions.putI( "constantBoundariesDisplay", val );
	// In the minimal interface the whole interface is asked to rebuild itself. Otherwise only the
	// observable-constants table is rebuilt.
	if ( minimalUp() )
		zMsgQueue( "type=Vek_ToggleUI minimal=1" );
	else {
		observableConstantsTableCreate( ZUI::zuiFindByName( "obsConstDynamicTablePanel" ) );
		ZUI::layoutRequest();
	}
}
static ZMsgRegister registerConstantBoundariesDisplay( "Vek_constantBoundariesDisplay",
                                                       handleVek_constantBoundariesDisplay );

// "Vek_fitConcentrationBoundaryPercent" (val).
static void handleVek_fitConcentrationBoundaryPercent( ZHashTable* msg ) {
	// A message without "val" stores 5.
	projectStoreD( projectOptions, "fitConcentrationBoundaryPercent", msg->getD( "val", 5 ), 5 );
}
static ZMsgRegister registerConcentrationPercent( "Vek_fitConcentrationBoundaryPercent",
                                                  handleVek_fitConcentrationBoundaryPercent );

// "Vek_ShowInitConcFitStatus" (show).
static void handleVek_ShowInitConcFitStatus( ZHashTable* msg ) {
	int show = msg->getI( "show", 0 );
	// Only the option is stored; no table is rebuilt here.
	if ( show != projectOptions.getI( "initConcFitDisplay", 0 ) )
		projectOptions.putI( "initConcFitDisplay", show );
}
static ZMsgRegister registerShowInitConc( "Vek_ShowInitConcFitStatus", handleVek_ShowInitConcFitStatus );

// "Vek_ConstantSubpanelToggle" (optionName, panelName, show).
static void handleVek_ConstantSubpanelToggle( ZHashTable* msg ) {
	std::string option = msg->getS( "optionName", "" ), panel = msg->getS( "panelName", "" );
	int show = msg->getI( "show", 0 );
	if ( option.empty() || panel.empty() ) {
		trace( "Vek_ConstantSubpanelToggle without an option or a panel; ignored.\n" );
		return;
	}
	// The option is compared against a default of 1, the same default as the check box. It is
	// stored, and the minimal interface resized, only when it actually changes.
	if ( projectOptions.getI( option.c_str(), 1 ) != show ) {
		trace( "processing subpanel toggle message...\n" );
		ZHashTable* set = new ZHashTable( 8 );
		set->putS( "type", "Vek_SetProjectOption" );
		set->putS( "key", option.c_str() );
		set->putI( "val", show );
		zMsgQueue( set );
		ZUI* minimal = ZUI::zuiFindByName( "vekMinimalUI" );
		// The height is adjusted only while the minimal interface is visible.
		if ( minimal && !minimal->hidden ) {
			ZHashTable* adjust = new ZHashTable( 8 );
			adjust->putS( "type", "Vek_AdjustMinimalUIForPanelToggle" );
			adjust->putS( "panel", panel.c_str() );
			adjust->putI( "show", show );
			zMsgQueue( adjust );
		}
	}
	// The show or hide is queued even when the option did not change.
	ZHashTable* vis = new ZHashTable( 8 );
	vis->putS( "type", show ? "ZUIShow" : "ZUIHide" );
	vis->putS( "toZUI", panel.c_str() );
	zMsgQueue( vis );
}
static ZMsgRegister registerSubpanelToggle( "Vek_ConstantSubpanelToggle", handleVek_ConstantSubpanelToggle );

// "Vek_AdjustMinimalUIForPanelToggle" (panel, show).
static void handleVek_AdjustMinimalUIForPanelToggle( ZHashTable* msg ) {
	ZUI* minimal = ZUI::zuiFindByName( "vekMinimalUI" );
	std::string name = msg->getS( "panel", "" );
	ZUI* panel = name.empty() ? nullptr : ZUI::zuiFindByName( name.c_str() );
	// Nothing changes when the minimal interface is gone or hidden, or when the panel cannot be
	// found.
	if ( !minimal || minimal->hidden || !panel ) return;
	float lines = (float)panel->getI( "lineCount", 0 );
	// The height starts from the manual height when one is set, otherwise from the current height.
	float h = minimal->getF( "layoutManual_h", minimal->h );
	// The height grows or shrinks by the panel's line count in table rows. With lineCount 10,
	// showing adds 10 rows of VEK_TABLE_ROW_HEIGHT and hiding removes the same amount.
	h += ( msg->getI( "show", 0 ) ? 1 : -1 ) * lines * VEK_TABLE_ROW_HEIGHT;
	minimal->putF( "layoutManual_h", h );
	ZUI::layoutRequest();
}
static ZMsgRegister registerAdjustMinimal( "Vek_AdjustMinimalUIForPanelToggle",
                                           handleVek_AdjustMinimalUIForPanelToggle );
