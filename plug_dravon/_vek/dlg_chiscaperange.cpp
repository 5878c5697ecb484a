// dlg_chiscaperange: the ChiScape parameter-range dialog (see
// dlg_chiscaperange.h).
#include "dlg_chiscaperange.h"

#include "_vek.h"
#include "_vek_project.h"
#include "ui_chiscapebounds.h"
#include "vek_chiscape_data.h"
#include "vek_msgbox.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

// The text is attached to the table, so it lives and dies with the table's children.
static ZUI* addText( ZUI* table, const char* text, const char* style = nullptr ) {
	ZUI* t = ZUI::factory( nullptr, "ZUIText" );
	t->putS( "text", text );
	if ( style ) t->putS( "style", style );
	t->attachTo( table );
	return t;
}

static bool isCoefficient( int type ) {
	return type == PI_VOLTAGE_COEF || type == PI_TEMPERATURE_COEF || type == PI_PRESSURE_COEF ||
	       type == PI_SOLVENTCONC_COEF;
}

// Rows come from kSystem.paramInfo, at most cap of them. A row is a rate, or any fitted parameter
// when nonRate is set, and parameters already covered by their group, a dependence or a paired
// coefficient are left out.
int chiscapeRangeDialogRows( ChiscapeRangeRow* rows, int cap, int nonRate ) {
	std::vector<bool> closed( 128, false );
	// Group 1 is closed from the start, so no parameter of group 1 is ever listed.
	closed[1] = true;
	auto groupSlot = []( int g ) { return g < 100 ? g : 100 + ( g - 100 ) % 28; };
	// Groups 100 and up are kept in a list instead of the flag vector.
	std::vector<int> closedBig; // groups 100 and up, closed
	int n = 0;
	ZTLVec<KineticParameterInfo>& table = kSystem.paramInfo;
	for ( int i = 0; i < table.count && n < cap; i++ ) {
		KineticParameterInfo& p = table.items[i];
		// Voltage, temperature and pressure parameters never get a row.
		if ( p.type == PI_VOLTAGE || p.type == PI_TEMPERATURE || p.type == PI_PRESSURE ) continue;
		if ( p.type != PI_REACTION_RATE && !( nonRate && p.fitFlag ) ) continue;
		// The first listed parameter of a group closes it, so later ones in the same group are
		// skipped. Group 0 and negative groups never close.
		bool isClosed = p.group >= 100
		                    ? std::count( closedBig.begin(), closedBig.end(), p.group ) > 0
		                    : p.group >= 0 && p.group < 100 && closed[(size_t)groupSlot( p.group )];
		if ( isClosed ) continue;
		// A rate that isRateDependent reports as dependent is skipped.
		if ( p.type == PI_REACTION_RATE && kSystem.isRateDependent( p.reaction, -1, 0 ) ) continue;
		if ( isCoefficient( p.type ) ) {
			// A coefficient is listed only as the second of two consecutive entries with the same
			// type and reaction, and only when the reaction depends on that type.
			bool second =
			    i > 0 && table.items[i - 1].type == p.type && table.items[i - 1].reaction == p.reaction;
			if ( !second || !kSystem.isRateDependent( p.reaction, p.type, 0 ) ) continue;
		}
		if ( p.group >= 100 )
			closedBig.push_back( p.group );
		else if ( p.group > 0 )
			closed[(size_t)p.group] = true;
		// An experiment index outside the system leaves the ordinal, series and step count at 0
		// for the name.
		int ordinal = 0, series = 0;
		if ( p.experiment >= 0 && p.experiment < kSystem.experiments.count )
			ordinal = kSystem.experiments.items[p.experiment]->getMasterExperimentOrdinal( &series );
		int steps = p.experiment >= 0 && p.experiment < kSystem.experiments.count
		                ? kSystem.experiments.items[p.experiment]->mixstepCount
		                : 0;
		// snprintf truncates an overlong name to the row's buffer.
		snprintf( rows[n].name, sizeof( rows[n].name ), "%s",
		          p.suffixedFriendlyName( ordinal, series, steps ) );
		rows[n].value = p.value;
		rows[n].rate = p.type == PI_REACTION_RATE;
		n++;
	}
	return n;
}

// ---------------------------------------------------------------- ranges that can be searched

std::string chiscapeRangeProblem( const char* name, double lower, double upper, int rate ) {
	std::string n = name ? name : "";
	// isfinite rejects NaN as well as infinities.
	if ( !isfinite( lower ) || !isfinite( upper ) ) return "The range of " + n + " is not a pair of numbers.";
	// Equal ends are rejected too, so 5 to 5 is empty. A NaN would already have failed above.
	if ( !( lower < upper ) )
		return "The range of " + n + ", " + formatFloat( lower, 6, 'g', 0, 1 ) + " to " +
		       formatFloat( upper, 6, 'g', 0, 1 ) + ", is empty: its minimum must lie below its maximum.";
	// A rate range must start strictly above 0: 0 to 10 is rejected, 0.1 to 10 passes.
	if ( rate && !( lower > 0 ) )
		return "The range of the rate constant " + n + " starts at " + formatFloat( lower, 6, 'g', 0, 1 ) +
		       ": a rate constant's range must lie above 0.";
	// An empty text means the range is usable.
	return "";
}

// The range of a listed row: the table's ends, a missing one at the
// dialog's default.
static void rowRange( ZHashTable& ub, const ChiscapeRangeRow& row, double& lower, double& upper ) {
	std::string stem = row.name;
	lower = ub.getD( ( stem + "-MIN" ).c_str(), row.value * Vek_chiscapeSearchMultMin );
	upper = ub.getD( ( stem + "-MAX" ).c_str(), row.value * Vek_chiscapeSearchMultMax );
}

int chiscapeRangesUsable( std::string& reason ) {
	ZHashTable& ub = gChiScapeData.userBounds;
	int nonRate = projectOptions.getI( "includeNonRateParamsInChiscape", 0 );
	// At least one row is allocated, so data() is not null and cap is positive even with no
	// parameters.
	std::vector<ChiscapeRangeRow> rows( (size_t)std::max( 1, kSystem.paramInfo.count ) );
	int n = chiscapeRangeDialogRows( rows.data(), (int)rows.size(), nonRate );
	for ( int i = 0; i < n; i++ ) {
		const ChiscapeRangeRow& row = rows[(size_t)i];
		std::string stem = row.name;
		// Only rows with at least one stored end are checked; rows the user never touched are
		// skipped.
		if ( !ub.has( ( stem + "-MIN" ).c_str() ) && !ub.has( ( stem + "-MAX" ).c_str() ) ) continue;
		double lower, upper;
		rowRange( ub, row, lower, upper );
		reason = chiscapeRangeProblem( row.name, lower, upper, row.rate );
		// The first unusable row's reason is returned.
		if ( !reason.empty() ) return 0;
	}
	reason.clear();
	return 1;
}

// ---------------------------------------------------------------- the dialog

// A field of the table: it writes the table's double directly and reports
// its edits, which are checked (handleRangeEdited).
static ZUI* rangeVar( ZUI* table, const ChiscapeRangeRow& row, int index, bool upper, double* value,
                      double low, double high ) {
	// Fields are named by end and row, for example "chiscapeRangeMin3".
	std::string name =
	    std::string( upper ? "chiscapeRangeMax" : "chiscapeRangeMin" ) + std::to_string( index );
	ZUI* v = ZUI::factory( name.c_str(), "ZUIVar" );
	// The row name, end, rate flag and last usable value are stored on the field for
	// handleRangeEdited to read back.
	v->putS( "rangeName", row.name );
	v->putI( "rangeUpper", upper ? 1 : 0 );
	v->putI( "rangeRate", row.rate );
	v->putD( "lastUsable", *value );
	v->putS( "sendMsgOnEditComplete", "type=Vek_chiscapeRangeEdited" );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", "double" );
	v->putI( "stdNotationPowLimit", 3 );
	v->putI( "significantDigits", 3 );
	v->putI( "formatShortest", 1 );
	// The field writes through a pointer into the userBounds record. The fields must therefore go
	// before that record is cleared, as in chiscapeRangesClear.
	v->putP( "valPtr", value );
	v->putD( "rangeLow", low );
	v->putD( "rangeHigh", high );
	v->putS( "layout_forceW", "90" );
	v->attachTo( table );
	return v;
}

static void handleSetParamBounds( ZHashTable* msg ) {
	if ( chiscapeBusy() ) return;
	if ( ZUI* z = ZUI::zuiFindByName( "chi2Multiples" ) )
		z->putI( "disabled", gChiScapeData.boundariesComplete ? 0 : 1 );
	ZUI* table = ZUI::zuiFindByName( "dialogTable" );
	if ( !table ) {
		trace( "Vek_chiscapeSetParamBounds: the range dialog's table does not exist\n" );
		return;
	}
	// The old fields are killed before the reset below clears userBounds, because each of them
	// points into a record of it.
	table->killChildren();
	for ( const char* h : { "Name", "MinValue", "MaxValue" } )
		addText( table, h, "styleSubheader" )->putI( "layout_forceW", 160 );
	int useChi2 = msg->getI( "useChi2Threshold", 0 );
	ZHashTable& ub = gChiScapeData.userBounds;
	// Defaults and Chi2 Multiples put the ranges back: the project changed
	// when a range did (the ranges are saved with a ChiScape result).
	const int reset = msg->getI( "defaults", 0 ) || useChi2;
	ZHashTable before( 64 );
	int changed = 0;
	if ( reset ) {
		before.copyFrom( ub );
		// Clearing keeps only "enabled", so every range is put back by the row loop.
		int enabled = ub.getI( "enabled", 0 );
		ub.clear();
		ub.putI( "enabled", enabled );
	}
	int nonRate = projectOptions.getI( "includeNonRateParamsInChiscape", 0 );
	std::vector<ChiscapeRangeRow> rows( (size_t)std::max( 1, kSystem.paramInfo.count ) );
	int n = chiscapeRangeDialogRows( rows.data(), (int)rows.size(), nonRate );
	for ( int i = 0; i < n; i++ ) {
		const char* name = rows[(size_t)i].name;
		double v = rows[(size_t)i].value;
		addText( table, name )->putI( "layout_forceH", 17 );
		std::string kmin = std::string( name ) + "-MIN", kmax = std::string( name ) + "-MAX";
		double dmin = v * Vek_chiscapeSearchMultMin, dmax = v * Vek_chiscapeSearchMultMax;
		if ( useChi2 ) {
			// With Chi2 Multiples, chiscapeParamBounds replaces the default range.
			chiscapeParamBounds( name, dmin, dmax );
		}
		dmax = std::min( dmax, 1e14 );
		// Ends already stored are kept, so without a reset a user's edited range survives
		// reopening the dialog.
		if ( !ub.has( kmin.c_str() ) ) ub.putD( kmin.c_str(), dmin );
		if ( !ub.has( kmax.c_str() ) ) ub.putD( kmax.c_str(), dmax );
		for ( const std::string& k : { kmin, kmax } )
			if ( reset && before.getD( k.c_str(), NAN ) != ub.getD( k.c_str(), NAN ) ) changed = 1;
		// The minimum field runs from 0 to the parameter's value; the maximum field runs from the
		// value to Vek_chiscapeMaxParameterValue.
		rangeVar( table, rows[(size_t)i], i, false, (double*)ub.getb( kmin.c_str() ), 0, v );
		rangeVar( table, rows[(size_t)i], i, true, (double*)ub.getb( kmax.c_str() ), v,
		          Vek_chiscapeMaxParameterValue );
	}
	if ( changed && gChiScapeData.containsData() ) projectMarkChanged();
	if ( ZUI* d = ZUI::zuiFindByName( "vekChiscapeRangesDialog" ) )
		d->putI( "layoutManual_h", 21 * ( n + 1 ) + 125 );
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUI=vekChiscapeRangesDialog __countdown__=1" );
}
static ZMsgRegister registerSetParamBounds( "Vek_chiscapeSetParamBounds", handleSetParamBounds );

// "Vek_chiscapeRangeEdited" (key: the field): a range the edit made
// unusable takes the field's last usable value back, with a box giving the
// reason; a usable one becomes the last usable value (and, when it differs
// from the one before and a ChiScape result holds the ranges, a change of
// the project).
static void handleRangeEdited( ZHashTable* msg ) {
	ZUI* field = ZUI::zuiFindByName( msg->getS( "key", "" ) );
	if ( !field || chiscapeBusy() ) return;
	std::string stem = field->getS( "rangeName", "" );
	int upper = field->getI( "rangeUpper", 0 );
	ZHashTable& ub = gChiScapeData.userBounds;
	// Both ends are found in userBounds; if either record is missing, the edit is ignored.
	double* edited = (double*)ub.getb( ( stem + ( upper ? "-MAX" : "-MIN" ) ).c_str() );
	double* other = (double*)ub.getb( ( stem + ( upper ? "-MIN" : "-MAX" ) ).c_str() );
	if ( !edited || !other ) return;
	// The ends are put in order whichever one was edited, so the check always sees lower then
	// upper.
	double lower = upper ? *other : *edited, high = upper ? *edited : *other;
	std::string why = chiscapeRangeProblem( stem.c_str(), lower, high, field->getI( "rangeRate", 0 ) );
	if ( why.empty() ) {
		if ( *edited != field->getD( "lastUsable", *edited ) && gChiScapeData.containsData() )
			projectMarkChanged();
		field->putD( "lastUsable", *edited );
		return;
	}
	*edited = field->getD( "lastUsable", *edited );
	field->dirty();
	vekQueueMessageBox( "ChiScape Range", ( why + "  The field keeps its last usable value." ).c_str(), 1 );
}
static ZMsgRegister registerRangeEdited( "Vek_chiscapeRangeEdited", handleRangeEdited );

void chiscapeRangesClear() {
	// The fields go first: each points into a record of the table.
	if ( ZUI* table = ZUI::zuiFindByName( "dialogTable" ) ) table->killChildren();
	if ( ZUI* d = ZUI::zuiFindByName( "vekChiscapeRangesDialog" ) ) {
		d->putI( "hidden", 1 );
		d->dirty();
	}
	// The ranges are cleared after the fields are gone, so no field writes into a freed record.
	gChiScapeData.userBounds.clear();
}
