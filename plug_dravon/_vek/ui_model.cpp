// ui_model: the model panel (see ui_model.h).
//
// Sections: HELPERS, LINK SNAPSHOT, RATE TABLE, DEPENDENCE TABLE, DISPLAY
// SWITCHES, RATE EDITS, DEPENDENCE EDITS, CLEARING.
#include "ui_model.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_modelfit.h"
#include "ui_plotgrid.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"

#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

ZHashTable parameterLinkInfo( 64 );

// =====================================================================
// HELPERS
// =====================================================================

static ZUI* addWidget( ZUI* parent, const char* cls, const char* name = nullptr ) {
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( parent );
	return z;
}

static ZUI* addText( ZUI* parent, const char* text, const char* style = nullptr ) {
	ZUI* t = addWidget( parent, "ZUIText" );
	t->putS( "text", text );
	if ( style ) t->putS( "style", style );
	return t;
}

// The rate record of reaction i, or null when i is not a reaction of the
// mechanism or the table does not hold its record where it belongs.
static KineticParameterInfo* rateParam( int i ) {
	// Reaction i's rate record is looked up at paramInfo index i, so both counts bound the index.
	// A negative i, such as the -1 that the handlers use as their default, gives null.
	if ( i < 0 || i >= kSystem.reactions.count || i >= kSystem.paramInfo.count ) return nullptr;
	KineticParameterInfo* p = &kSystem.paramInfo.items[i];
	// The index check alone does not prove the record belongs to reaction i. The type and
	// back-reference must also match, or the caller could write into some other parameter.
	if ( p->type != PI_REACTION_RATE || p->reaction != i ) return nullptr;
	return p;
}

static int isDependCoefType( int type ) {
	// This is a linear scan over the coefficient kinds, so a type outside rateDependCoefTypes
	// reads as 0.
	for ( int t : KineticSystem::rateDependCoefTypes )
		if ( t == type ) return 1;
	return 0;
}

// The second dependence coefficient of reaction i of a kind (the one the
// table shows), or null.
static KineticParameterInfo* dependCoef( int i, int coefType ) {
	if ( i < 0 || i >= kSystem.reactions.count || !isDependCoefType( coefType ) ) return nullptr;
	// The kind is checked before paramGetRateCoefs is called, so that call only ever sees a known
	// kind. When it returns a pair, only the second record is used.
	KineticParameterInfo* pair = kSystem.paramGetRateCoefs( i, coefType );
	return pair ? &pair[1] : nullptr;
}

// The suffix of the fields on the screen: 1 while the minimal interface shows.
static int shownSuffix() {
	ZUI* minimal = ZUI::zuiFindByName( "vekMinimalUI" );
	// A missing vekMinimalUI widget reads as the full panel, suffix 0.
	return minimal && !minimal->hidden ? 1 : 0;
}

std::string rateWidgetName( int rate, int suffix ) {
	// For example, rate 3 with suffix 1 gives "ReactionRate3-1". The same name is used to build
	// the field and to find it again.
	return kineticFormat( "ReactionRate%d-%d", rate, suffix );
}

static std::string rateBoundKey( int rate, int upper ) {
	// An even rate is the forward rate '+' and an odd rate is the reverse rate '-', of pair
	// rate/2+1. For example, rate 0 lower gives "k+1L" and rate 3 upper gives "k-2U".
	// rateOfBoundKey parses this form back.
	return kineticFormat( "k%c%d%c", rate % 2 ? '-' : '+', rate / 2 + 1, upper ? 'U' : 'L' );
}

double rateBoundGet( int rate, int upper, double dflt ) {
	return globalFit.properties.getD( rateBoundKey( rate, upper ).c_str(), dflt );
}

// The pKa of the pH step whose reverse rate is `reverse`.
static double pKaOf( int reverse ) {
	// The result is log10(forward / reverse * 1e6), with the forward rate at reverse-1. For
	// example, forward 1e4 and reverse 1e3 give log10(1e7) = 7. Callers pass an odd index of a
	// pair that isPHPair accepted.
	return log10( kSystem.paramInfo.items[reverse - 1].value / kSystem.paramInfo.items[reverse].value * 1e6 );
}

static int isPHPair( int rate ) {
	// Clearing the low bit gives the forward rate of the pair, so 4 and 5 both test pair 4/5. Both
	// records must exist and the forward reaction must be a pH step.
	int forward = rate & ~1;
	return rateParam( forward ) && rateParam( forward + 1 ) && kSystem.reactionIspH( forward ) != 0;
}

// The first edit of a parameter after a snapshot of the fit road: the fit
// panel offers to revert once the stack holds the one snapshot.
static void noteParameterEdit() {
	// Only the first edit does anything. The flag makes every later edit return here until
	// something clears gModelParamsDirty.
	if ( gModelParamsDirty ) return;
	gModelParamsDirty = 1;
	if ( revertToParamsStackCount() == 1 ) globalFitToModelUICreate();
}

// Rebuilds the rate table where it shows: the minimal interface's while the
// full panel is hidden, else the full panel's.
static void rebuildShownRateTable() {
	// A null gUIPanel reads as the full panel, so the full rate table is rebuilt.
	int minimal = gUIPanel && gUIPanel->hidden;
	const char* name = minimal ? "minimalRatesDynamicTablePanel" : "ratesDynamicTablePanel";
	ZUI* panel = ZUI::zuiFindByName( name );
	if ( !panel ) {
		trace( "rate table: the panel %s does not exist\n", name );
		return;
	}
	// The suffix passed in matches the panel, so the field names built inside match the ones
	// shownSuffix finds later.
	linkedReactionRatesTableCreate( panel, minimal ? 1 : 0 );
	ZUI::layoutRequest();
}

// After a structural change every table whose fields point into the
// parameter table is built anew, before anything draws it again.
void modelTablesRebuild() {
	// The value fields hold pointers into kSystem.paramInfo, so a table left standing after that
	// table moves would write through stale pointers. The full panel's table is always rebuilt,
	// and the minimal one only while it shows.
	if ( ZUI* panel = ZUI::zuiFindByName( "ratesDynamicTablePanel" ) )
		linkedReactionRatesTableCreate( panel, 0 );
	if ( shownSuffix() )
		if ( ZUI* panel = ZUI::zuiFindByName( "minimalRatesDynamicTablePanel" ) )
			linkedReactionRatesTableCreate( panel, 1 );
	// The dependence table needs both its panel and its options panel.
	if ( ZUI::zuiFindByName( "rateDependencyDynamicTablePanel" ) &&
	     ZUI::zuiFindByName( "rateDependencyOptions" ) )
		rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" );
	ZUI::layoutRequest();
}

// =====================================================================
// LINK SNAPSHOT
// =====================================================================

namespace {
// This is the state of one linked parameter at snapshot time. It is kept as raw bytes in
// parameterLinkInfo, so linkGetSlot checks its size when reading it back.
struct LinkRecord {
	int group;
	double value;
};
} // namespace

static void linkPut( const KineticParameterInfo& p ) {
	// The record is stored under the parameter's name. updateGroupParameterValues later finds
	// partners by that name through paramGetByName.
	LinkRecord r = { p.group, p.value };
	parameterLinkInfo.putB( p.name, &r, (int)sizeof( r ) );
}

static int linkGetSlot( int slot, std::string& name, LinkRecord& out ) {
	// Empty slots of the hash table have no key. Those slots, and values of any other length, are
	// skipped by returning 0.
	const char* key = parameterLinkInfo.getKey( slot );
	if ( !key ) return 0;
	int len = 0;
	void* val = parameterLinkInfo.getValb( slot, &len );
	if ( !val || len != (int)sizeof( LinkRecord ) ) return 0;
	memcpy( &out, val, sizeof( out ) );
	name = key;
	return 1;
}

void saveGroupParameters() {
	// The table is emptied first, so parameters that are no longer linked, or no longer exist,
	// leave no record that could still be scaled.
	parameterLinkInfo.clear();
	for ( int i = 0; i < kSystem.paramInfo.count; i++ ) {
		KineticParameterInfo& p = kSystem.paramInfo.items[i];
		// Groups below RATE_GROUP_FIRST_LINK are not links, so those parameters are never scaled
		// together.
		if ( p.group < RATE_GROUP_FIRST_LINK ) continue;
		// Only mixing-step 0 rates are taken, which are the records the rate table binds its
		// fields to.
		if ( p.type == PI_REACTION_RATE && p.mixstep == 0 ) {
			linkPut( p );
		} else if ( isDependCoefType( p.type ) && p.mixstep == 0 && i > 0 ) {
			// The second record of a reaction's pair: the one the table edits.
			KineticParameterInfo& first = kSystem.paramInfo.items[i - 1];
			// A record is stored only when the one before it is of the same kind and reaction.
			// This means it is the second of a pair, the same record dependCoef returns.
			if ( first.type == p.type && first.reaction == p.reaction ) linkPut( p );
		}
	}
}

// Every other snapshot member of the edited parameter's group is scaled by newValue/oldValue. The
// edited parameter itself is never written here. Its group comes from the snapshot, not from its
// live record.
void updateGroupParameterValues( const char* name, double oldValue, double newValue ) {
	std::vector<std::pair<std::string, LinkRecord>> partners;
	LinkRecord own = { 0, 0 };
	int found = 0;
	for ( int s = 0; s < parameterLinkInfo.size; s++ ) {
		std::string key;
		LinkRecord r;
		if ( !linkGetSlot( s, key, r ) ) continue;
		if ( key == name ) {
			own = r;
			found = 1;
		} else {
			partners.push_back( { key, r } );
		}
	}
	// A parameter that is not in the snapshot has no group to scale, so nothing changes.
	if ( !found ) {
		trace( "updateGroupParameterValues: %s is not in the link snapshot; nothing scaled\n", name );
		return;
	}
	// A ratio from 0 is undefined. The group is reset to its snapshot values, and the ratio is
	// then taken against the edited parameter's snapshot value. For example, own snapshot 2,
	// partner snapshot 6 and new value 4 give a factor of 2, so the partner ends at 12.
	if ( oldValue == 0 ) {
		for ( auto& pr : partners )
			if ( pr.second.group == own.group )
				if ( KineticParameterInfo* p = kSystem.paramGetByName( pr.first.c_str() ) )
					p->value = pr.second.value;
		oldValue = own.value;
	}
	// The comparison !(x > 0) also rejects NaN. A zero or negative snapshot value, or a new value
	// that is not finite, therefore leaves the partners as they are.
	if ( !( oldValue > 0 ) || !isfinite( newValue ) ) return;
	// For example, old 10 and new 20 give a factor of 2, so a partner at 5 becomes 10. Partners
	// are scaled from their current values.
	double factor = newValue / oldValue;
	for ( auto& pr : partners ) {
		if ( pr.second.group != own.group ) continue;
		KineticParameterInfo* p = kSystem.paramGetByName( pr.first.c_str() );
		if ( !p ) continue;
		p->value *= factor;
		// A scaled partner that is a pH rate has a pKa field that does not follow its value on its
		// own, so the field is refreshed.
		updatepKaForpHReactions( p );
	}
}

void updatepKaForpHReactions( KineticParameterInfo* rate ) {
	// Only the rates of pH pairs pass. reaction | 1 is the reverse rate, so 4 and 5 both give 5,
	// the field that shows the pKa.
	if ( !rate || rate->type != PI_REACTION_RATE || !isPHPair( rate->reaction ) ) return;
	int reverse = rate->reaction | 1;
	ZUI* z = ZUI::zuiFindByName( rateWidgetName( reverse, shownSuffix() ).c_str() );
	if ( !z ) return;
	// The pKa field has no valPtr, so its value must be written here and the widget marked for
	// redraw.
	z->putD( "val", pKaOf( reverse ) );
	z->dirty();
}

void setCoefGroupsFromRateGroups() {
	// rateDependType indexes rateDependCoefTypes, so only 0 to 3 are used. A missing key reads as
	// -1 and does nothing.
	int d = kSystem.properties.getI( "rateDependType", -1 );
	if ( d < 0 || d > 3 ) return;
	for ( int i = 0; i < kSystem.reactions.count; i++ ) {
		KineticParameterInfo* rate = rateParam( i );
		KineticParameterInfo* pair = kSystem.paramGetRateCoefs( i, KineticSystem::rateDependCoefTypes[d] );
		if ( !rate || !pair ) continue;
		// Both coefficients of a reaction's pair take the rate's group. A coefficient is then
		// linked exactly as its rate is.
		pair[0].group = pair[1].group = rate->group;
	}
}

// =====================================================================
// RATE TABLE
// =====================================================================

ZUI* createRateSubpanel( ZUI* parent ) {
	// Every row of both tables is one of these five-column panels. Each builder below adds exactly
	// five cells per row in column order.
	ZUI* row = addWidget( parent, "ZUIPanel" );
	row->putS( "layout", "table" );
	row->putI( "table_cols", 5 );
	// Column 1 holds the reaction text. Columns 2 and 4 hold the group selectors, and columns 3
	// and 5 hold the value fields.
	static const char* const weights[5] = { "8", "0.5", "3.6", "0.5", "3.6" };
	for ( int c = 0; c < 5; c++ )
		row->putS( kineticFormat( "table_colWeight%d", c + 1 ).c_str(), weights[c] );
	row->putS( "pack_side", "t" );
	row->putI( "pack_fillOpposite", 1 );
	row->putI( "pack_fillLast", 1 );
	row->putS( "layout_cellAlign", "c" );
	row->putI( "layout_padX", 8 );
	row->putI( "panelColor", 0 );
	return row;
}

// A link-group selector: 28 states shown as the pictures of ratioGroupTex.
static ZUI* addGroupSelector( ZUI* row, int group, const std::string& msg ) {
	ZUI* c = addWidget( row, "ZUICheckMulti" );
	// A group outside 0..RATE_GROUP_STATES-1 is shown as state 0. The record itself is not
	// changed.
	int shown = group >= 0 && group < RATE_GROUP_STATES ? group : 0;
	c->putI( "stateCount", RATE_GROUP_STATES );
	c->putI( "selected", shown );
	c->putI( "lastSelectedState", shown );
	c->putI( "textureID", (int)ratioGroupTex );
	c->putD( "textureAspectW", 0.65625 );
	c->putD( "textureAspectH", 0.75 );
	c->putD( "scaleX", 1.12 );
	c->putD( "scaleY", 1.12 );
	// Select and unselect send the same message. The handlers read the new state from its
	// "selected" value, not from which event fired.
	c->putS( "sendMsgOnSelect", msg.c_str() );
	c->putS( "sendMsgOnUnselect", msg.c_str() );
	// Without a label the toggle has no size of its own: a square of a row's height.
	c->putS( "layout_forceW", "14" );
	c->putS( "layout_forceH", "14" );
	return c;
}

// A value field in the style of the rate tables; valPtr null keeps the value
// in the field's own "val".
static ZUI* addValueField( ZUI* row, const std::string& name, double* valPtr, const std::string& msg ) {
	// An empty name gives an unnamed field, which other code cannot find by name.
	ZUI* v = addWidget( row, "ZUIVar", name.empty() ? nullptr : name.c_str() );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "significantDigits", 3 );
	v->putI( "formatShortest", 1 );
	v->putS( "layout_forceW", "90" );
	// With a valPtr the field writes the parameter record directly while it is edited. This is why
	// the tables must be rebuilt after kSystem.paramInfo is reallocated.
	if ( valPtr ) v->putP( "valPtr", valPtr );
	v->putS( "sendMsgOnEditComplete", msg.c_str() );
	// Dragging sends the edit message with twiddle=1, so handlers can tell a drag from a finished
	// edit.
	v->putS( "sendMsgOnVarChanging", ( msg + " twiddle=1" ).c_str() );
	return v;
}

// Stores the default bounds of a rate where they are missing: lower 0,
// upper 1000 times the rate.
static void ensureRateBounds( int rate ) {
	// Existing bounds are kept, so only a first visit stores the defaults. For example, a rate of
	// 5 gets L = 0 and U = 5000.
	std::string lo = rateBoundKey( rate, 0 ), hi = rateBoundKey( rate, 1 );
	if ( !globalFit.properties.has( lo.c_str() ) ) globalFit.properties.putD( lo.c_str(), 0.0 );
	if ( !globalFit.properties.has( hi.c_str() ) )
		globalFit.properties.putD( hi.c_str(), 1000.0 * kSystem.paramInfo.items[rate].value );
}

static void addBoundField( ZUI* row, int rate, int upper, int suffix ) {
	// A rate of -1 or one with no record still adds a blank cell, so the row keeps its five
	// columns.
	if ( rate < 0 || !rateParam( rate ) ) {
		addText( row, "" );
		return;
	}
	ensureRateBounds( rate );
	std::string key = rateBoundKey( rate, upper );
	double k = kSystem.paramInfo.items[rate].value;
	ZUI* v = addWidget( row, "ZUIVar", kineticFormat( "%s%d", key.c_str(), suffix ).c_str() );
	v->putS( "style", "styleVekTwiddler" );
	// ensureRateBounds ran just before, so the key exists and the 0.0 default is not used.
	v->putD( "val", globalFit.properties.getD( key.c_str(), 0.0 ) );
	v->putS( "type", "double" );
	v->putI( "significantDigits", 3 );
	v->putI( "formatShortest", 1 );
	// The lower field is limited to [0, k] and the upper field to [k, 1e15], so each bound stays
	// on its side of the current rate.
	v->putD( "rangeLow", upper ? k : 0.0 );
	v->putD( "rangeHigh", upper ? 1e15 : k );
	v->putS( "layout_forceW", "90" );
	v->putS( "sendMsgOnEditComplete",
	         kineticFormat( "type=Vek_RateBoundaryEdit name=%s", key.c_str() ).c_str() );
}

void createRateBoundariesUI( ZUI* panel, int upper, int forward, int reverse, int suffix ) {
	if ( !panel ) return;
	// The row reads: a blank cell, " U" or " L", the forward bound, the same label again, then the
	// reverse bound.
	const char* label = upper ? " U" : " L";
	addText( panel, "" );
	addText( panel, label );
	addBoundField( panel, forward, upper, suffix );
	addText( panel, label );
	addBoundField( panel, reverse, upper, suffix );
}

void updateBoundaryUIForRate( int rate ) {
	if ( !rateParam( rate ) ) return;
	// Only the fields of the shown table are updated, found by their key plus the current suffix,
	// such as "k+1U0". A missing field is skipped.
	int suffix = shownSuffix();
	for ( int upper = 0; upper < 2; upper++ ) {
		std::string key = rateBoundKey( rate, upper );
		ZUI* z = ZUI::zuiFindByName( kineticFormat( "%s%d", key.c_str(), suffix ).c_str() );
		if ( !z ) continue;
		z->putD( "val", globalFit.properties.getD( key.c_str(), 0.0 ) );
		z->dirty();
	}
}

int linkedReactionRatesTableCreate( ZUI* panel, int suffix ) {
	if ( !panel ) {
		trace( "linkedReactionRatesTableCreate: no panel\n" );
		return 0;
	}
	// Children are removed before the model check, so an invalid model leaves an empty table. The
	// return value is the number of rows built, counting the header.
	panel->killChildren();
	if ( !modelValid ) return 0;

	ZUI* header = createRateSubpanel( panel );
	for ( const char* t : { "Reactions", "k+", "", "k-", "" } )
		addText( header, t, "styleSubheader" );
	int rows = 1;

	ZUI* boundsSwitch = ZUI::zuiFindByName( "rateBoundariesDisplay" );
	// Bounds are shown only when the project option is set and its switch exists and is visible.
	int bounds = projectOptions.getI( "rateBoundariesDisplay", 0 ) && boundsSwitch && !boundsSwitch->hidden;

	ZHashTable& sys = kSystem.properties;
	long long repeats = sys.getI( "preprocessedLinkedReactionCount", 0 );
	long long stride = sys.getI( "preprocessedLinkedReactionStride", 1 );
	// Repeated reaction blocks are shown once unless modelRepeatReactionUI is set. For example,
	// stride 2 and 3 repeats show pairs 0 and 1, hide pairs 2 to 5, and show pairs from 6 on.
	int hideRepeats = !sys.getI( "modelRepeatReactionUI", 0 ) && repeats > 0 && stride > 0;

	std::set<int> groupsMet;
	std::vector<ZUI*> fields;
	int pairs = kSystem.reactions.count / 2;
	for ( int j = 0; j < pairs; j++ ) {
		if ( hideRepeats && j >= stride && j < repeats * stride ) continue;
		int i = 2 * j;
		KineticParameterInfo* rates[2] = { rateParam( i ), rateParam( i + 1 ) };
		// A pair whose records are missing ends the table at that point, and later pairs are not
		// shown.
		if ( !rates[0] || !rates[1] ) {
			trace( "linkedReactionRatesTableCreate: the parameter table lacks the rates of pair %d\n",
			       j + 1 );
			break;
		}
		int withBounds[2];
		for ( int k = 0; k < 2; k++ ) {
			int g = rates[k]->group;
			// An unlinked rate (group 0) always gets bound fields. A linked group gets them only
			// on its first rate, since insert reports true only when the group is new. Groups 1 up
			// to RATE_GROUP_FIRST_LINK - 1 never get them.
			withBounds[k] = g == 0 || ( g >= RATE_GROUP_FIRST_LINK && groupsMet.insert( g ).second );
		}
		if ( bounds ) {
			// The upper bounds come above the rate row, after a separator line, and the lower
			// bounds come below it.
			addWidget( panel, "ZUILine" )->putI( "lineEmbossed", 1 );
			createRateBoundariesUI( createRateSubpanel( panel ), 1, withBounds[0] ? i : -1,
			                        withBounds[1] ? i + 1 : -1, suffix );
		}
		ZUI* row = createRateSubpanel( panel );
		addText( row, kSystem.reactionGetString( i ) )->putI( "wordWrap", 1 );
		int pH = kSystem.reactionIspH( i ) != 0;
		// In a pH pair the forward column shows only a "pKa<n>" label. The reverse column's field
		// shows the pKa and edits it through Vek_pKaValueEdit, not the rate.
		if ( pH ) {
			addText( row, kineticFormat( "pKa%d", j + 1 ).c_str() );
			addText( row, "" );
		} else {
			addGroupSelector( row, rates[0]->group, kineticFormat( "type=Vek_RateLinkChanged which=%d", i ) );
			ZUI* v = addValueField( row, rateWidgetName( i, suffix ), &rates[0]->value,
			                        kineticFormat( "type=Vek_RateValueEdit which=%d", i ) );
			v->putD( "rangeLow", 0 );
			v->putD( "rangeHigh", 1e15 );
			fields.push_back( v );
		}
		addGroupSelector( row, rates[1]->group, kineticFormat( "type=Vek_RateLinkChanged which=%d", i + 1 ) );
		ZUI* v;
		if ( pH ) {
			v = addValueField( row, rateWidgetName( i + 1, suffix ), nullptr,
			                   kineticFormat( "type=Vek_pKaValueEdit which=%d", i + 1 ) );
			v->putD( "val", pKaOf( i + 1 ) );
		} else {
			v = addValueField( row, rateWidgetName( i + 1, suffix ), &rates[1]->value,
			                   kineticFormat( "type=Vek_RateValueEdit which=%d", i + 1 ) );
			v->putD( "rangeLow", 0 );
			v->putD( "rangeHigh", 1e15 );
		}
		fields.push_back( v );
		rows++;
		if ( bounds ) {
			createRateBoundariesUI( createRateSubpanel( panel ), 0, withBounds[0] ? i : -1,
			                        withBounds[1] ? i + 1 : -1, suffix );
			// The two bound rows are counted. The separator line is not.
			rows += 2;
		}
	}
	size_t n = fields.size();
	// The fields form a ring in table order, so tab from the last field goes to the first. With no
	// fields the loop does not run, and n is never used as a divisor.
	for ( size_t k = 0; k < n; k++ ) {
		fields[k]->putS( "tabToZUI", fields[( k + 1 ) % n]->name );
		fields[k]->putS( "tabToZUIBack", fields[( k + n - 1 ) % n]->name );
	}
	return rows;
}

// =====================================================================
// DEPENDENCE TABLE
// =====================================================================

static const char* dependColumnName( int d ) {
	// Any kind other than voltage, temperature and pressure, such as solvent concentration, is
	// headed "m".
	switch ( d ) {
	case KineticSystem::DT_VOLTAGE:
		return "Charge";
	case KineticSystem::DT_TEMPERATURE:
		return kSystem.properties.getI( "ea_kcal", 0 ) ? "Ea kcal/mol" : "Ea kJ/mol";
	case KineticSystem::DT_PRESSURE:
		return "Volume";
	default:
		return "m";
	}
}

// The reference row of dependence kind d; returns 1 (its row).
static int addReferenceRow( ZUI* panel, int d ) {
	ZUI* row = createRateSubpanel( panel );
	const char* label;
	const char* key;
	const char* msg;
	double dflt, lo, hi;
	int bounded = 1;
	// Each kind has its own property key, default, range and message. Voltage and concentration
	// have rows of their own, and every other kind uses the temperature row.
	if ( d == KineticSystem::DT_VOLTAGE ) {
		label = "Reference Voltage (mV):", key = "referenceVoltage", msg = "type=Vek_ReferenceVoltage";
		dflt = -100, lo = -10000, hi = 10000;
	} else if ( d == KineticSystem::DT_SOLVENTCONC ) {
		label = "Reference Concentration:", key = "referenceConcentration",
		msg = "type=Vek_ReferenceConcentration";
		// A concentration reference gets a floor of 0 and no upper limit.
		dflt = 0, lo = 0, hi = 0, bounded = 0;
	} else {
		label = "Reference Temperature:", key = "referenceTemperature", msg = "type=Vek_ReferenceTemperature";
		dflt = 298, lo = 0.1, hi = 1000;
	}
	addText( row, label );
	addText( row, "" );
	ZUI* v = addWidget( row, "ZUIVar", kineticFormat( "%sField", key ).c_str() );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	// The field shows the stored reference, or the kind's default when the project holds none.
	v->putD( "val", kSystem.properties.getD( key, dflt ) );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "significantDigits", 3 );
	v->putI( "formatShortest", 1 );
	v->putD( "rangeLow", lo );
	if ( bounded ) v->putD( "rangeHigh", hi );
	v->putS( "layout_forceW", "90" );
	v->putS( "sendMsgOnEditComplete", msg );
	v->putS( "sendMsgOnVarChanging", msg );
	// Temperature also gets the kcal/mol switch. It shares this row, which takes the cells 4 and 5
	// left after the label, blank and field.
	if ( d == KineticSystem::DT_TEMPERATURE ) {
		addText( row, "" );
		ZUI* c = addWidget( row, "ZUICheck", "eaUnitKCal" );
		c->putS( "text", "Ea units kcal/mol" );
		c->putI( "selected", kSystem.properties.getI( "ea_kcal", 0 ) );
		c->putS( "sendMsgOnSelect", "type=Vek_EaUnitKCal val=1" );
		c->putS( "sendMsgOnUnselect", "type=Vek_EaUnitKCal val=0" );
	}
	return 1;
}

int rateDependencyTableCreate( const char* panelName, const char* optionsName ) {
	// Both panels are found by name. When either is missing, nothing is cleared or hidden.
	ZUI* panel = ZUI::zuiFindByName( panelName );
	ZUI* optionsPanel = ZUI::zuiFindByName( optionsName );
	if ( !panel || !optionsPanel ) {
		trace( "rateDependencyTableCreate: %s or %s does not exist\n", panelName, optionsName );
		return 0;
	}
	panel->killChildren();
	int shown = projectOptions.getI( "rateDependencyDisplay", 0 );
	// Both panels are hidden while the option is off, and the table is emptied either way.
	panel->putI( "hidden", shown ? 0 : 1 );
	optionsPanel->putI( "hidden", shown ? 0 : 1 );
	if ( !shown || !modelValid ) return 0;
	// All choices of the dependence option group are deselected first, and then only the stored
	// kind is selected. A missing rateDependType leaves all of them off and the table empty.
	zMsgQueue( "type=ZUISet key=selected val=0 toZUIGroup=rateDependOptions" );
	int d = kSystem.properties.getI( "rateDependType", -1 );
	if ( d < 0 || d > 3 ) return 0;
	zMsgQueue( "type=ZUISet key=selected val=1 toZUI=rateDepend%d", d );
	int coefType = KineticSystem::rateDependCoefTypes[d];

	ZUI* header = createRateSubpanel( panel );
	addText( header, "Reaction", "styleSubheader" );
	addText( header, "", "styleSubheader" );
	addWidget( header, "ZUIText", "voltageExponentName" )->putS( "text", dependColumnName( d ) );
	addText( header, "", "styleSubheader" );
	addText( header, "", "styleSubheader" );
	int rows = 1;
	for ( int i = 0; i + 1 < kSystem.reactions.count; i += 2 ) {
		// A pair without coefficients of this kind is skipped and later pairs are still shown,
		// unlike the rate table, which stops at the first missing pair.
		KineticParameterInfo* coefs[2] = { dependCoef( i, coefType ), dependCoef( i + 1, coefType ) };
		if ( !coefs[0] || !coefs[1] ) {
			trace( "rateDependencyTableCreate: no coefficients of kind %d for pair %d\n", coefType,
			       i / 2 + 1 );
			continue;
		}
		ZUI* row = createRateSubpanel( panel );
		addText( row, kSystem.reactionGetString( i ) )->putI( "wordWrap", 1 );
		for ( int k = 0; k < 2; k++ ) {
			int r = i + k;
			addGroupSelector(
			    row, coefs[k]->group,
			    kineticFormat( "type=Vek_RateCoefLinkChanged which=%d ctype=%d", r, coefType ) );
			ZUI* v =
			    addValueField( row, kineticFormat( "rateCoef%d", r ), &coefs[k]->value,
			                   kineticFormat( "type=Vek_RateCoefValueEdit which=%d ctype=%d", r, coefType ) );
			// A solvent-concentration coefficient may be negative. The other kinds are kept at 0
			// or above.
			if ( d != KineticSystem::DT_SOLVENTCONC ) v->putD( "rangeLow", 0 );
		}
		rows++;
	}
	// The reference row always ends a built table and adds one to the row count.
	rows += addReferenceRow( panel, d );
	return rows;
}

// =====================================================================
// DISPLAY SWITCHES
// =====================================================================

static void handleVek_VisualizeModel( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	// Unset reads as shown, as the check box was set from it.
	if ( val == kSystem.properties.getI( "visualizeModel", 1 ) ) return;
	kSystem.properties.putI( "visualizeModel", val );
	// The widgets of visualizeModelGroup follow the setting, and the plots are laid out again.
	zMsgQueue( "type=%s toZUIGroup=visualizeModelGroup", val ? "ZUIShow" : "ZUIHide" );
	controlPanelBuilders.plotsLayout();
}

static void handleVek_ModelFitIcons( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	if ( val != kSystem.properties.getI( "modelFitIcons", 0 ) )
		kSystem.properties.putI( "modelFitIcons", val );
}

static void handleVek_RepeatReactionUI( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	if ( val == kSystem.properties.getI( "modelRepeatReactionUI", 0 ) ) return;
	kSystem.properties.putI( "modelRepeatReactionUI", val );
	// Hiding or showing repeated reactions changes which rows and fields exist. The fit data, the
	// model UI and all tables are therefore built anew, in this order.
	controlPanelBuilders.resetDatafit( 1 );
	clearModelUI();
	createModelUI();
	modelTablesRebuild();
}

// A setting the project does not hold reads as the check box shows it.
static void handleVek_RealtimeSimulation( ZHashTable* msg ) {
	projectStoreI( projectOptions, "continuousSim", msg->getI( "val", 0 ) ? 1 : 0, realtimeSimulation() );
}

static void handleVek_DisplayOptimize( ZHashTable* msg ) {
	int val = msg->getI( "val", 0 );
	// The -1 default differs from any check-box value, so the first message always stores the
	// setting.
	if ( val != options.getI( "displayOptimize", -1 ) ) {
		options.putI( "displayOptimize", val );
		// Switching on asks for confirmation. "Keep" sends Vek_DisplayOptimizeVerified, and
		// "Revert" deselects the displayOptimize check box.
		if ( val ) {
			displayOptimizeVerified = 0;
			zuiMessageBox( "Display Optimization",
			               "You have turned on display optimization.  If everything still looks good and you "
			               "wish to keep this setting, press 'Keep'.  Otherwise select 'Revert' and the "
			               "optimization will be disabled.",
			               0, "type=Vek_DisplayOptimizeVerified",
			               "type=ZUISet key=selected val=0 toZUI=displayOptimize", "Keep", "Revert" );
		}
	}
	// The whole window is drawn again under the new setting.
	ZUI::dirtyAll();
}

static void handleVek_DisplayOptimizeVerified( ZHashTable* ) {
	displayOptimizeVerified = 1;
}

static void handleVek_LinkedReactionRatesTableRebuild( ZHashTable* ) {
	rebuildShownRateTable();
}

static void handleVek_rateBoundariesDisplay( ZHashTable* msg ) {
	projectOptions.putI( "rateBoundariesDisplay", msg->getI( "val", 0 ) );
	// Only the full panel's table is rebuilt. The minimal interface's table keeps its layout until
	// something rebuilds it.
	if ( ZUI* panel = ZUI::zuiFindByName( "ratesDynamicTablePanel" ) )
		linkedReactionRatesTableCreate( panel, 0 );
	else
		trace( "Vek_rateBoundariesDisplay: the panel ratesDynamicTablePanel does not exist\n" );
	ZUI::layoutRequest();
}

static void handleVek_rateDependencyDisplay( ZHashTable* msg ) {
	projectOptions.putI( "rateDependencyDisplay", msg->getI( "val", 0 ) );
	rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" );
	ZUI::layoutRequest();
}

static ZMsgRegister registerVisualizeModel( "Vek_VisualizeModel", handleVek_VisualizeModel );
static ZMsgRegister registerModelFitIcons( "Vek_ModelFitIcons", handleVek_ModelFitIcons );
static ZMsgRegister registerRepeatReactionUI( "Vek_RepeatReactionUI", handleVek_RepeatReactionUI );
static ZMsgRegister registerRealtimeSimulation( "Vek_RealtimeSimulation", handleVek_RealtimeSimulation );
static ZMsgRegister registerDisplayOptimize( "Vek_DisplayOptimize", handleVek_DisplayOptimize );
static ZMsgRegister registerDisplayOptimizeVerified( "Vek_DisplayOptimizeVerified",
                                                     handleVek_DisplayOptimizeVerified );
static ZMsgRegister registerRatesTableRebuild( "Vek_LinkedReactionRatesTableRebuild",
                                               handleVek_LinkedReactionRatesTableRebuild );
static ZMsgRegister registerRateBoundariesDisplay( "Vek_rateBoundariesDisplay",
                                                   handleVek_rateBoundariesDisplay );
static ZMsgRegister registerRateDependencyDisplay( "Vek_rateDependencyDisplay",
                                                   handleVek_rateDependencyDisplay );

// =====================================================================
// RATE EDITS
// =====================================================================

static void handleVek_RateValueEdit( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 );
	KineticParameterInfo* p = rateParam( which );
	if ( !p ) {
		trace( "Vek_RateValueEdit: no rate %d (of %d); nothing changed\n", which, kSystem.reactions.count );
		return;
	}
	// A missing "val" keeps the current value, and a missing "oldval" equals val, which makes the
	// group factor 1.
	double val = msg->getD( "val", p->value );
	double oldval = msg->getD( "oldval", val );
	int twiddle = msg->getI( "twiddle", 0 );
	// Linked partners are scaled on each drag step and each typed edit. A message carrying
	// twiddleComplete does not scale them again.
	if ( p->group >= RATE_GROUP_FIRST_LINK && !msg->getI( "twiddleComplete", 0 ) )
		updateGroupParameterValues( p->name, oldval, val );
	// When this call reports a change to groups or values, the table is rebuilt from a queued
	// message rather than here.
	if ( kSystem.updateGroupAndRateValueForUnlabeledPairings() )
		zMsgQueue( "type=Vek_LinkedReactionRatesTableRebuild" );
	// Only typed edits, not drags, may widen the bounds, and never while a fit runs.
	if ( !twiddle ) {
		// A typed value outside the stored bounds widens them.
		if ( vek::fitRunning() ) {
			trace( "Vek_RateValueEdit: a fit runs; the bounds of %s stay\n", p->name );
		} else {
			int changed = 0;
			std::string hi = rateBoundKey( which, 1 ), lo = rateBoundKey( which, 0 );
			// A missing bound reads as plus or minus 1e15 here, so it is never widened. For
			// example, U = 1000 and a typed value of 2000 give U = 2000.
			if ( val > globalFit.properties.getD( hi.c_str(), 1e15 ) ) {
				globalFit.properties.putD( hi.c_str(), val );
				changed = 1;
			}
			if ( val < globalFit.properties.getD( lo.c_str(), -1e15 ) ) {
				globalFit.properties.putD( lo.c_str(), val );
				changed = 1;
			}
			if ( changed && projectOptions.getI( "rateBoundariesDisplay", 0 ) )
				updateBoundaryUIForRate( which );
		}
	}
	// Redraws and the updates that depend on rates are queued, not run, so each runs after this
	// handler returns.
	zMsgQueue( "type=ZUIDirty toZUIGroup=modelRatesUI" );
	zMsgQueue( "type=ZUIDirty toZUIGroup=rateDependencyTable" );
	zMsgQueue( "type=Vek_UpdateThermodynamicEqProduct" );
	zMsgQueue( "type=Vek_UpdatePathsEqProduct" );
	ZUI* freeEnergy = ZUI::zuiFindByName( "vekFreeEnergyDialog" );
	if ( freeEnergy && !freeEnergy->hidden ) zMsgQueue( "type=Vek_freeEnergy" );
	zMsgQueue( twiddle ? "type=Vek_ModelValueTwiddled" : "type=Vek_ModelValueEdited" );
	noteParameterEdit();
}

static void handleVek_pKaValueEdit( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 );
	// Only odd indices, the reverse rates, are accepted. In C++, -1 % 2 is -1, so the default -1
	// is rejected here too.
	if ( which % 2 != 1 || !isPHPair( which ) ) {
		trace( "Vek_pKaValueEdit: %d is not the reverse rate of a pH step; nothing changed\n", which );
		return;
	}
	double pKa = msg->getD( "val", 0 );
	if ( !isfinite( pKa ) ) {
		trace( "Vek_pKaValueEdit: pKa %g is not a number; nothing changed\n", pKa );
		return;
	}
	KineticParameterInfo& reverse = kSystem.paramInfo.items[which];
	double old = reverse.value;
	// This is the inverse of pKaOf: reverse = forward * 1e6 / 10^pKa. For example, forward 1e4
	// with pKa 7 gives 1e10 / 1e7 = 1e3.
	reverse.value = kSystem.paramInfo.items[which - 1].value * 1e6 / pow( 10.0, pKa );
	// The message is rewritten as a rate edit with the real old rate. The rate handler then scales
	// the group, widens the bounds and queues the redraws as for a typed rate.
	msg->putD( "val", reverse.value );
	msg->putD( "oldval", old );
	handleVek_RateValueEdit( msg );
}

// The rate of a bound key "k+<n>L" (or k-, U) of the mechanism, else -1.
static int rateOfBoundKey( const std::string& key ) {
	// The shortest key is "k+1L": a 'k', a sign, at least one digit and 'L' or 'U'.
	if ( key.size() < 4 || key[0] != 'k' || ( key[1] != '+' && key[1] != '-' ) ) return -1;
	char last = key.back();
	if ( last != 'L' && last != 'U' ) return -1;
	std::string digits = key.substr( 2, key.size() - 3 );
	// At most nine digits keep atoll within range. No leading zero means the pair number is at
	// least 1, so the rate is never negative.
	if ( digits.empty() || digits.size() > 9 || digits[0] == '0' ) return -1;
	for ( char c : digits )
		if ( c < '0' || c > '9' ) return -1;
	long long n = atoll( digits.c_str() );
	// For example, "k-2U" gives n = 2, and the '-' sign adds 1, so the rate is 3. This is the
	// inverse of rateBoundKey.
	long long rate = 2 * ( n - 1 ) + ( key[1] == '-' );
	return rate < kSystem.reactions.count ? (int)rate : -1;
}

static void handleVek_RateBoundaryEdit( ZHashTable* msg ) {
	std::string name = msg->getS( "name", "" );
	double val = msg->getD( "val", 0 );
	// Keys that name no rate of the current mechanism, and values that are not finite, are
	// refused, so no stray property is stored.
	if ( rateOfBoundKey( name ) < 0 || !isfinite( val ) ) {
		trace( "Vek_RateBoundaryEdit: '%s' is not a bound of this mechanism; nothing stored\n",
		       name.c_str() );
		return;
	}
	if ( vek::fitRunning() ) {
		trace( "Vek_RateBoundaryEdit: a fit runs; %s stays\n", name.c_str() );
		return;
	}
	projectStoreD( globalFit.properties, name.c_str(), val, NAN );
}

static void handleVek_RateLinkChanged( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 ), selected = msg->getI( "selected", 0 );
	KineticParameterInfo* p = rateParam( which );
	if ( !p || selected < 0 || selected >= RATE_GROUP_STATES ) {
		trace( "Vek_RateLinkChanged: no rate %d or no group %d; nothing changed\n", which, selected );
		return;
	}
	// The group is stored before the pairing repair, so the repair sees the new group.
	p->group = selected;
	int repaired = kSystem.updateGroupAndRateValueForUnlabeledPairings();
	ZHashTable& sys = kSystem.properties;
	long long repeats = sys.getI( "preprocessedLinkedReactionCount", 0 );
	long long stride = sys.getI( "preprocessedLinkedReactionStride", 1 );
	// While repeats are hidden, the same group goes to the matching rate of every hidden repeat
	// block, 2*stride reactions apart. For example, which = 1, stride 2 and 3 repeats set rates 5
	// and 9.
	if ( !sys.getI( "modelRepeatReactionUI", 0 ) && repeats > 0 && stride > 0 ) {
		for ( long long k = which + 2 * stride; k < which + 2 * repeats * stride; k += 2 * stride ) {
			KineticParameterInfo* twin = k < kSystem.reactions.count ? rateParam( (int)k ) : nullptr;
			// The loop stops at the first index that is past the mechanism or not a rate record.
			if ( !twin ) break;
			twin->group = selected;
		}
		zMsgQueue( "type=Vek_LinkedReactionRatesTableRebuild" );
	} else if ( repaired ) {
		zMsgQueue( "type=Vek_LinkedReactionRatesTableRebuild" );
	}
	// The snapshot is taken again, so later edits scale the parameter with its new group.
	saveGroupParameters();
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}

static ZMsgRegister registerRateValueEdit( "Vek_RateValueEdit", handleVek_RateValueEdit );
static ZMsgRegister registerpKaValueEdit( "Vek_pKaValueEdit", handleVek_pKaValueEdit );
static ZMsgRegister registerRateBoundaryEdit( "Vek_RateBoundaryEdit", handleVek_RateBoundaryEdit );
static ZMsgRegister registerRateLinkChanged( "Vek_RateLinkChanged", handleVek_RateLinkChanged );

// =====================================================================
// DEPENDENCE EDITS
// =====================================================================

static void handleVek_RateCoefValueEdit( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 ), ctype = msg->getI( "ctype", -1 );
	KineticParameterInfo* c = dependCoef( which, ctype );
	if ( !c ) {
		trace( "Vek_RateCoefValueEdit: no coefficient of kind %d for reaction %d; nothing changed\n", ctype,
		       which );
		return;
	}
	double val = msg->getD( "val", c->value );
	double oldval = msg->getD( "oldval", val );
	// As for rates, a coefficient in a link group scales its partners, except on a twiddleComplete
	// message.
	if ( c->group >= RATE_GROUP_FIRST_LINK && !msg->getI( "twiddleComplete", 0 ) )
		updateGroupParameterValues( c->name, oldval, val );
	zMsgQueue( msg->getI( "twiddle", 0 ) ? "type=Vek_ModelValueTwiddled" : "type=Vek_ModelValueEdited" );
	noteParameterEdit();
}

static void handleVek_RateCoefLinkChanged( ZHashTable* msg ) {
	int which = msg->getI( "which", -1 ), ctype = msg->getI( "ctype", -1 );
	int selected = msg->getI( "selected", 0 );
	KineticParameterInfo* c = dependCoef( which, ctype );
	if ( !c || selected < 0 || selected >= RATE_GROUP_STATES ) {
		trace( "Vek_RateCoefLinkChanged: no coefficient of kind %d for reaction %d or no group %d\n", ctype,
		       which, selected );
		return;
	}
	// This is followed by a new snapshot, as for rate links, so later edits scale by the new
	// group.
	c->group = selected;
	saveGroupParameters();
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}

// The masters whose series runs over the kind of condition a dependence
// type brings (1 voltage, 2 temperature) lose their series.
static void dropConditionSeries( int seriesType ) {
	// The ids are gathered first and each master is looked up again before it is deleted, because
	// delSeriesExperiments changes the experiment list.
	std::vector<int> ids;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		// Only masters count: slaves have a slaveToExperimentId other than -1.
		if ( e->slaveToExperimentId == -1 && e->properties.getI( "seriesType", -1 ) == seriesType )
			ids.push_back( e->id );
	}
	for ( int id : ids )
		if ( KineticExperiment* e = kSystem.getExperimentById( id ) )
			kSystem.delSeriesExperiments( e->getExperimentIndex() );
}

static void handleVek_RateDepend( ZHashTable* msg ) {
	int selected = msg->getI( "selected", 0 ), dtype = msg->getI( "dtype", -1 );
	if ( dtype < 0 || dtype > 3 ) {
		trace( "Vek_RateDepend: no dependence kind %d; nothing changed\n", dtype );
		return;
	}
	int current = kSystem.properties.getI( "rateDependType", -1 );
	// Selecting a new kind stores it. Deselecting the stored kind removes it and drops its series.
	// Every other combination, such as reselecting the stored kind or deselecting another, changes
	// nothing.
	if ( selected && dtype != current ) {
		kSystem.properties.putI( "rateDependType", dtype );
	} else if ( !selected && dtype == current ) {
		// The property and the experiments change under simulationLock.
		PMutexLock guard( kSystem.simulationLock );
		kSystem.properties.putS( "rateDependType", nullptr );
		if ( dtype == KineticSystem::DT_TEMPERATURE ) dropConditionSeries( 2 );
		if ( dtype == KineticSystem::DT_VOLTAGE ) dropConditionSeries( 1 );
	} else {
		return;
	}
	// The model UI is cleared before allocParameterInfo runs. Its fields point into the parameter
	// table that this rebuilds.
	clearModelUI();
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	// The new coefficients take their rates' groups before the snapshot is taken, so the snapshot
	// holds the new records.
	setCoefGroupsFromRateGroups();
	saveGroupParameters();
	createModelUI();
	modelTablesRebuild();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}

// A new reference value of a condition: ignored when equal to the stored
// one or not a number; else the engine re-expresses the rates and the rate
// table shows them.
static int referenceChange( ZHashTable* msg, const char* key, double dflt, double& oldRef, double& newRef ) {
	oldRef = kSystem.properties.getD( key, dflt );
	newRef = msg->getD( "val", oldRef );
	// An unchanged value returns 0, so the rates are not re-expressed for nothing.
	if ( newRef == oldRef ) return 0;
	if ( !isfinite( newRef ) ) {
		trace( "%s: %g is not a number; the reference stays\n", key, newRef );
		return 0;
	}
	return 1;
}

static void handleVek_ReferenceVoltage( ZHashTable* msg ) {
	double a, b;
	if ( !referenceChange( msg, "referenceVoltage", -100, a, b ) ) return;
	// The engine converts the rates from reference a to reference b, and only then is b stored.
	kSystem.updateVoltageDependentRatesAtRefVolt( a, b );
	projectStoreD( kSystem.properties, "referenceVoltage", b, a );
	rebuildShownRateTable();
}

static void handleVek_ReferenceTemperature( ZHashTable* msg ) {
	double a, b;
	if ( !referenceChange( msg, "referenceTemperature", 298, a, b ) ) return;
	// A reference must be above 0 K. !(x > 0) also refuses NaN, including a stored old value.
	if ( !( b > 0 ) || !( a > 0 ) ) {
		trace( "referenceTemperature: %g K cannot be a reference; it stays %g\n", b, a );
		return;
	}
	// Temperature, voltage and concentration dependences are all re-expressed, each with its own
	// call, for the new temperature reference.
	kSystem.updateTemperatureDependentRatesAtRefTemp( a, b );
	kSystem.updateVoltageDependentRatesAtRefTemp( a, b );
	kSystem.updateConcentrationDependentRatesAtRefTemp( a, b );
	projectStoreD( kSystem.properties, "referenceTemperature", b, a );
	rebuildShownRateTable();
}

static void handleVek_ReferenceConcentration( ZHashTable* msg ) {
	double a, b;
	if ( !referenceChange( msg, "referenceConcentration", 0, a, b ) ) return;
	kSystem.updateConcentrationDependentRatesAtRefConc( a, b );
	projectStoreD( kSystem.properties, "referenceConcentration", b, a );
	rebuildShownRateTable();
}

static void handleVek_EaUnitKCal( ZHashTable* msg ) {
	// Any nonzero value counts as 1, so the comparison with the stored 0 or 1 holds.
	int val = msg->getI( "val", 0 ) ? 1 : 0;
	if ( val == kSystem.properties.getI( "ea_kcal", 0 ) ) return;
	int n = 0;
	for ( int i = 0; i < kSystem.paramInfo.count; i++ ) {
		KineticParameterInfo& p = kSystem.paramInfo.items[i];
		if ( p.type != PI_TEMPERATURE_COEF ) continue;
		// Only every second temperature coefficient in table order is converted, the second of
		// each pair, the one the table shows. For example, 50 kJ/mol becomes 50 / 4.184, about
		// 11.95 kcal/mol.
		if ( n++ % 2 == 1 ) p.value = val ? p.value / 4.184 : p.value * 4.184;
	}
	projectStoreI( kSystem.properties, "ea_kcal", val, 0 );
	if ( ZUI* panel = ZUI::zuiFindByName( "rateDependencyDynamicTablePanel" ) ) panel->dirty();
	// The column header is changed by a queued message because the table itself is not rebuilt.
	zMsgQueue( "type=ZUISet toZUI=voltageExponentName key=text val='%s'", val ? "Ea kcal/mol" : "Ea kJ/mol" );
}

// Registered for completeness: nothing sends it.
static void handleVek_RateVoltageCoefEdit( ZHashTable* ) {}

static ZMsgRegister registerRateCoefValueEdit( "Vek_RateCoefValueEdit", handleVek_RateCoefValueEdit );
static ZMsgRegister registerRateCoefLinkChanged( "Vek_RateCoefLinkChanged", handleVek_RateCoefLinkChanged );
static ZMsgRegister registerRateDepend( "Vek_RateDepend", handleVek_RateDepend );
static ZMsgRegister registerReferenceVoltage( "Vek_ReferenceVoltage", handleVek_ReferenceVoltage );
static ZMsgRegister registerReferenceTemperature( "Vek_ReferenceTemperature",
                                                  handleVek_ReferenceTemperature );
static ZMsgRegister registerReferenceConcentration( "Vek_ReferenceConcentration",
                                                    handleVek_ReferenceConcentration );
static ZMsgRegister registerEaUnitKCal( "Vek_EaUnitKCal", handleVek_EaUnitKCal );
static ZMsgRegister registerRateVoltageCoefEdit( "Vek_RateVoltageCoefEdit", handleVek_RateVoltageCoefEdit );

// =====================================================================
// CLEARING
// =====================================================================

static void handleVek_ClearModel( ZHashTable* msg ) {
	// A run reads the model and the ChiScape analysis that clearing empties.
	if ( vek::fitRunning() || modelFitOrChiScapeBusy() ) {
		trace( "Vek_ClearModel: a fit or ChiScape run is live; the model stays\n" );
		vekQueueMessageBox( "Clear Not Possible", "A fit or ChiScape computation is running.  Please wait "
		                                          "until it completes, or stop it, before clearing the "
		                                          "model." );
		return;
	}
	// Without forceClear the user is asked first. OK sends the same message again with
	// forceClear=1.
	if ( !msg->getI( "forceClear", 0 ) ) {
		zuiMessageBox(
		    "Clear Model and Experiments?",
		    "The mechanism and all experiments will be cleared.  Any unsaved changes will be lost.  "
		    "Press OK to continue...",
		    0, "type=Vek_ClearModel forceClear=1", "" );
		return;
	}
	if ( bDisplayChiscape ) {
		bDisplayChiscape = 0;
		zMsgQueue( "type=Vek_viewChiScape display=0" );
	}
	// The file name is read before modelClear empties the properties and is handed to
	// modelViewInfoDefaults.
	std::string filename = kineticTableText( kSystem.properties, "filename", "" );
	// The UI goes before the model, because its fields point into the parameter table that
	// modelClear empties.
	clearModelUI();
	modelClear( 0 );
	modelViewInfoDefaults( filename.c_str() );
	// The link snapshot goes too, since none of its names belong to a parameter after the clear.
	parameterLinkInfo.clear();
	createModelUI();
	modelTablesRebuild();
	zMsgQueue( "type=ZUISet toZUI=reactionDisplay key=text val='<none>'" );
	zMsgQueue( "type=Vek_UpdateThermodynamicCyclesForSystem; type=Vek_UpdateEQPathsForSystem" );
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}

static ZMsgRegister registerClearModel( "Vek_ClearModel", handleVek_ClearModel );
