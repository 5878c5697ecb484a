// ui_expconc: initial concentrations and concentration series (see the
// header).
//
// Sections: shared helpers | table build | handlers.
#include "ui_expconc.h"

#include "_vek.h"
#include "ui_controlpanel.h"
#include "ui_modelfit.h"
#include "vek_msgbox.h"
#include "vek_series.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_vekvarseries.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <string>

// =====================================================================
// SHARED HELPERS
// =====================================================================

KineticExperiment* expContentSelectedMaster( int exp, const char* who ) {
	// Only the selected experiment is edited. Any other index is traced and answered with null.
	if ( exp < 0 || exp >= kSystem.experiments.count || exp != experimentSelected ) {
		trace( "%s: experiment %d is not the selected one (%d); ignored\n", who, exp, experimentSelected );
		return nullptr;
	}
	KineticExperiment* e = kSystem.experiments.items[exp];
	// Series members are refused, so a series is edited only through its master.
	if ( e->slaveToExperimentId != -1 ) {
		trace( "%s: experiment %d is not a master; ignored\n", who, exp );
		return nullptr;
	}
	return e;
}

int expContentSeriesLimitRefused( KineticExperiment* e, int n ) {
	int members = e->seriesCount( 1 );
	// This is the count after the current series of seriesCount(1) members is replaced by n, taken
	// as at least 1. For example, 40 experiments with a series of 3 grown to 10 gives 40 - 3 + 10
	// = 47.
	long total = (long)kSystem.experiments.count - members + ( n < 1 ? 1 : n );
	if ( total <= VEK_MAX_EXPERIMENTS ) return 0;
	vekQueueMessageBox(
	    "Too Many Experiments",
	    ZTmpStr( "A project holds at most %d experiments, and a series of %d would pass that limit.  Your "
	             "last edit will be discarded.",
	             VEK_MAX_EXPERIMENTS, n ),
	    1 );
	// The rebuild makes the sending field show the model's values again, dropping what was typed.
	clearModelUI();
	createModelUI();
	return 1;
}

void expContentSeriesRestructure( KineticExperiment* e, int n, int reagent, int mixstep, int type ) {
	// Type 0 is the reagent concentration series (seriesType 0). Its scaling and offset are reset
	// before the members are replaced.
	if ( type == 0 ) {
		// Both take the simulation lock themselves.
		setSeriesScaling( e, 0 );
		setSeriesOffset( e, 0 );
	}
	{
		// The table names records by the members' steps, which the simulate
		// task brings in step with their master: saved under the lock too.
		PMutexLock lock( kSystem.simulationLock );
		// Parameter values are saved before the members are deleted, then handed to
		// allocParameterInfo once the new members exist and the series is renamed.
		ZHashTable saved;
		kSystem.saveParameterInfo( saved );
		int index = e->getExperimentIndex();
		kSystem.delSeriesExperiments( index );
		static_cast<DravonExperiment*>( e )->mixstepDataRefsClear( -1, -1 );
		// n members in all: the master plus n-1 added. An n of 1 leaves the master alone.
		for ( int j = 1; j < n; j++ ) {
			KineticExperiment* member = kSystem.addSeriesExperiment( index, reagent, mixstep, type );
			// Each new member gets one measured slot per observable.
			member->measured.setCount( member->observableCount() );
		}
		e->updateSeriesFromMaster();
		renameExperiments( kSystem );
		kSystem.allocParameterInfo( &saved );
		// Compiled after the parameter records are rebuilt, still under the lock.
		kSystem.compile();
	}
	// The fit state is reset after the lock is released.
	resetDatafit( 1 );
}

// =====================================================================
// TABLE BUILD
// =====================================================================

static ZUI* add( ZUI* parent, const char* cls, const char* name = nullptr ) {
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( parent );
	return z;
}

static double toPH( double c ) {
	// For example, c 10 gives -log10(1e-5) = 5. A c of 0 gives an infinite result, which the table
	// does not show.
	return -log10( c / 1e6 );
}

static std::string gText( double v ) {
	return (const char*)ZTmpStr( "%g", v );
}

// The text the field of reagent r in step m shows, or "" when it shows its
// bound value.
static std::string concDisplayText( KineticExperiment* e, int m, int r, double value ) {
	const char* name = kSystem.reagents.items[r];
	bool isPH = !strcmp( name, "pH" );
	auto shown = [&]( double c ) { return gText( isPH ? toPH( c ) : c ); };
	ZTmpStr purge( "purgeReagentMix%d%s", m, name ), fixed( "fixedReagentMix%d%s", m, name );
	int isFixed = e->properties.getI( fixed, 0 );
	// A purged reagent shows "%" and its value, bracketed when the purge is held. Value 2 held
	// gives "[%2]".
	if ( e->properties.getI( purge, 0 ) ) {
		std::string t = "%" + gText( value );
		return e->properties.getI( ZTmpStr( "%sHold", (const char*)purge ), 0 ) ? "[" + t + "]" : t;
	}
	// Only the reagent and step that carry a reagent series (seriesType 0) show a list.
	bool seriesVariable = m == e->mixstepIndexForSeries && e->properties.getI( "seriesType", 0 ) == 0 &&
	                      e->reagentIndexForSeries == r;
	// A fixed value outside the series shows bracketed, as in "[5]"; an unfixed plain value shows
	// its bound value, hence "".
	if ( isFixed && !seriesVariable ) return "[" + shown( value ) + "]";
	if ( !seriesVariable ) return "";
	std::string t;
	// A titration shows "@start-end,steps". For pH the ends swap, because more concentration means
	// lower pH: eqStart 1 and eqEnd 100 show "@4-6,n".
	if ( e->properties.getI( "isEquilibrium", 0 ) ) {
		double a = e->properties.getD( "eqStart", 0 ), b = e->properties.getD( "eqEnd", 0 );
		int steps = e->properties.getI( "eqSteps", 0 );
		// Falls back to eqStep when eqSteps is 0 or absent.
		if ( steps == 0 ) steps = e->properties.getI( "eqStep", 0 );
		if ( isPH ) {
			double pa = toPH( b ), pb = toPH( a );
			a = pa, b = pb;
		}
		t = (const char*)ZTmpStr( "@%g-%g,%d", a, b, steps );
	} else {
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		// Otherwise the members' concentrations are listed with commas, as in "1,2,5".
		for ( int j = 0; j < series.count; j++ )
			t += ( j ? "," : "" ) + shown( series.items[j]->getSeriesConcentration() );
	}
	return isFixed ? "[" + t + "]" : t;
}

// The series text is queued, not set, and addressed to the field by its name.
static void queueSetSeries( ZUI* field, const std::string& text ) {
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "ZUIVarSeries_SetSeries" );
	m->putS( "text", text.c_str() );
	m->putS( "toZUI", field->name ? field->name : "" );
	zMsgQueue( m );
}

// Reagents used by a reaction outside the repeated chain, when the chain is
// shown collapsed.
static int reagentShown( int r ) {
	// When the repeated chain is shown in full, or there is no linked chain, every reagent is
	// shown.
	if ( kSystem.properties.getI( "modelRepeatReactionUI", 0 ) ) return 1;
	int c = kSystem.properties.getI( "preprocessedLinkedReactionCount", 0 );
	if ( c == 0 ) return 1;
	int s = kSystem.properties.getI( "preprocessedLinkedReactionStride", 0 );
	// Reactions are visited at even indices; those from 2*s to 2*s*c-2 form the repeated chain and
	// are skipped. With s 2 and c 3, i 4 to 10 are skipped, so a reagent used only there is
	// hidden.
	for ( int i = 0; i < kSystem.reactionCount(); i += 2 ) {
		if ( i >= 2 * s && i <= 2 * s * c - 2 ) continue;
		if ( kSystem.reagentIsUsedByReaction( r, i ) ) return 1;
	}
	return 0;
}

int mixstepConcentrationsPanelPopulate( ZUI* panel, int i, int m, std::vector<ZUI*>* fields,
                                        int withHoldFixed ) {
	// A bad panel, experiment or step returns 0 and adds nothing.
	if ( !panel || i < 0 || i >= kSystem.experiments.count ) return 0;
	KineticExperiment* e = kSystem.experiments.items[i];
	if ( m < 0 || m >= e->mixstepCount ) return 0;
	ZUI* table = add( panel, "ZUIPanel" );
	table->putS( "layout", "table" );
	table->putD( "table_colWeight1", 6 );
	table->putI( "layout_padX", 8 );
	table->putI( "panelColor", 0 );
	// With hold boxes the columns are name, check box and field; without them, name and field.
	if ( withHoldFixed ) {
		table->putI( "table_cols", 3 );
		table->putD( "table_colWeight2", 0.8 );
		table->putD( "table_colWeight3", 16 );
	} else {
		table->putI( "table_cols", 2 );
		table->putD( "table_colWeight2", 16 );
	}
	int isEq = e->properties.getI( "isEquilibrium", 0 );
	int count = 0;
	KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, m );
	int fitOr = 0;
	for ( int r = 0; r < kSystem.reagentCount() && r < count && ic; r++ ) {
		if ( !reagentShown( r ) ) continue;
		KineticParameterInfo& p = ic[r];
		add( table, "ZUIText" )->putS( "text", p.name );
		int f = -1;
		if ( withHoldFixed ) {
			// A zero concentration, or the varying reagent of a titration, gets an empty cell
			// instead of a box, so the row keeps three columns. f records 0 for the empty cell, 1
			// for a box, and -1 when there is no such column.
			bool placeholder =
			    p.value == 0 || ( isEq && r == e->reagentIndexForSeries && m == e->mixstepIndexForSeries );
			if ( placeholder ) {
				add( table, "ZUIText" )->putS( "text", "" );
				f = 0;
			} else {
				ZUI* c = add( table, "ZUICheckMulti" );
				c->putS(
				    "sendMsgOnSelect",
				    ZTmpStr( "type=Vek_HoldInitialConcFixedChanged fixed=1 exp=%d ms=%d r=%d", i, m, r ) );
				c->putS(
				    "sendMsgOnUnselect",
				    ZTmpStr( "type=Vek_HoldInitialConcFixedChanged fixed=0 exp=%d ms=%d r=%d", i, m, r ) );
				// The box is ticked while the concentration is held, that is, while fitFlag is 0.
				c->putI( "selected", p.fitFlag == 0 );
				c->putI( "lastSelectedState", p.fitFlag == 0 );
				c->putS( "layout_forceW", "14" ); // no label: a square of a row's height
				c->putS( "layout_forceH", "14" );
				c->putI( "textureID", (int)fixedConstantTex );
				c->putD( "scaleX", 1.11 );
				c->putD( "scaleY", 1.11 );
				c->putD( "textureAspectW", 1 );
				c->putD( "textureAspectH", 0.515625 );
				c->putI( "stateCount", 2 );
				// This collects the fitFlags of the boxed rows; it is the return value when
				// withHoldFixed is set.
				fitOr |= p.fitFlag;
				f = 1;
			}
		}
		ZUI* v = add( table, "ZUIVarSeries" );
		if ( fields ) fields->push_back( v );
		v->putS( "style", "styleVekTwiddler" );
		// The style reaches the new field through a queued message addressed to its name.
		v->zMsgQueue( "type=ZUIStyleChanged which='styleVekTwiddler' toZUI='%s'", v->name );
		v->putS( "panelColor", panel->getS( "panelColor", "0" ) );
		v->putS( "type", "double" );
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 4 );
		v->putI( "formatShortest", 1 );
		v->putD( "rangeLow", 0 );
		v->putD( "rangeHigh", 1e15 );
		v->putS( "layout_cellFill", "w" );
		// Purging is offered only from step 1 on.
		if ( m > 0 ) v->putI( "allowReagentPurge", 1 );
		v->putI( "reagentIndex", r );
		bool isPH = !strcmp( p.name, "pH" );
		const char* suffix = isPH ? "pH" : "";
		// A pH field holds a converted copy rather than a pointer, because the record stores a
		// concentration. A zero concentration gives an infinite pH and leaves val unset.
		if ( isPH ) {
			double ph = toPH( p.value );
			if ( std::isfinite( ph ) ) v->putD( "val", ph );
		} else {
			// Other fields edit the record in place through valPtr.
			v->putP( "valPtr", &p.value );
		}
		// Series edits go to the common handler, or to its pH variant, which converts the values
		// first.
		v->putS( "sendMsg", ZTmpStr( "type=Vek_InitialConcSeriesEdit%s exp=%d which=%d", suffix, i, r ) );
		if ( isPH ) {
			// The field puts the value it sends on the last message of its
			// text, so the pH edit goes alone and queues the model's
			// follow-up itself once the concentration is stored.
			v->putS( "sendMsgOnEditComplete",
			         ZTmpStr( "type=Vek_InitialConcEditpH ex=%d ic=%d ms=%d fitUI=%d", i, r, m, f ) );
			v->putS( "sendMsgOnVarChanging",
			         ZTmpStr( "type=Vek_InitialConcEditpH ex=%d ic=%d ms=%d fitUI=-1 twiddle=1", i, r, m ) );
		} else {
			// A completed edit sends fitUI f and then marks the experiment edited. Dragging sends
			// fitUI -1, which never triggers a rebuild, and marks it twiddled.
			v->putS(
			    "sendMsgOnEditComplete",
			    ZTmpStr(
			        "type=Vek_InitialConcEdit ex=%d ic=%d ms=%d fitUI=%d; type=Vek_ExpValueEdited exp=%d", i,
			        r, m, f, i ) );
			v->putS( "sendMsgOnVarChanging",
			         ZTmpStr( "type=Vek_InitialConcEdit ex=%d ic=%d ms=%d fitUI=-1 twiddle=1; "
			                  "type=Vek_ExpValueTwiddled exp=%d",
			                  i, r, m, i ) );
		}
		std::string text = concDisplayText( e, m, r, p.value );
		if ( !text.empty() ) queueSetSeries( v, text );
	}
	return withHoldFixed ? fitOr : 0;
}

// =====================================================================
// HANDLERS
// =====================================================================

// The concentration record of (experiment index, step, reagent), or null.
static KineticParameterInfo* concRecord( int exp, int ms, int r ) {
	int count = 0;
	KineticParameterInfo* p = kSystem.paramGet( PI_INIT_COND, &count, exp, ms );
	// Returns null for a missing step or a reagent outside the records, so callers check before
	// writing.
	return p && r >= 0 && r < count ? p + r : nullptr;
}

// The experiment, step and reagent of an edit message, checked; null when
// any is out of range.
static KineticExperiment* concEditTarget( ZHashTable* msg, const char* who, int& ex, int& ms, int& ic ) {
	// Absent keys read as -1, which fails the range checks below.
	ex = msg->getI( "ex", -1 ), ms = msg->getI( "ms", -1 ), ic = msg->getI( "ic", -1 );
	if ( ex < 0 || ex >= kSystem.experiments.count ||
	     kSystem.experiments.items[ex]->slaveToExperimentId != -1 ) {
		trace( "%s: no master experiment %d; ignored\n", who, ex );
		return nullptr;
	}
	KineticExperiment* e = kSystem.experiments.items[ex];
	if ( ms < 0 || ms >= e->mixstepCount || ic < 0 || ic >= kSystem.reagentCount() ||
	     !concRecord( ex, ms, ic ) ) {
		trace( "%s: no step %d or reagent %d in experiment %d; ignored\n", who, ms, ic, ex );
		return nullptr;
	}
	return e;
}

static void concEdited( KineticExperiment* e, int ex, int ms, int ic, int fitUI ) {
	double v = concRecord( ex, ms, ic )->value;
	// Values are spread to members only when the series is over a reagent; otherwise only the
	// edited record changes.
	if ( e->reagentIndexForSeries != -1 ) {
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		// The series variable is left alone on members. Any other reagent of this step is copied
		// from the master to every member, j from 1.
		bool seriesVariable = ic == e->reagentIndexForSeries && ms == e->mixstepIndexForSeries;
		// A member's own series value is never overwritten by its master's.
		for ( int j = 1; j < series.count && !seriesVariable; j++ ) {
			KineticParameterInfo* p = concRecord( series.items[j]->getExperimentIndex(), ms, ic );
			if ( p ) p->value = v;
		}
	}
	// fitUI tells what the row showed. A rebuild is queued when the value crossed zero, for
	// example a boxed row set to 0 or an empty-celled row given 2, so that the hold cell changes.
	if ( fitUI != -1 && ( ( v == 0 && fitUI != 0 ) || ( v != 0 && fitUI == 0 ) ) )
		zMsgQueue( "type=Vek_ExpViewRebuild" );
}

static void handleVek_InitialConcEdit( ZHashTable* msg ) {
	int ex, ms, ic;
	KineticExperiment* e = concEditTarget( msg, "Vek_InitialConcEdit", ex, ms, ic );
	if ( e ) concEdited( e, ex, ms, ic, msg->getI( "fitUI", -1 ) );
}

static void handleVek_InitialConcEditpH( ZHashTable* msg ) {
	int ex, ms, ic;
	KineticExperiment* e = concEditTarget( msg, "Vek_InitialConcEditpH", ex, ms, ic );
	double ph = msg->getD( "val", NAN );
	if ( !e ) return;
	// This inverts toPH: pH 5 gives 10. A non-finite pH, or a result that overflows (pH -400 gives
	// infinity), is refused.
	double c = pow( 10.0, 6.0 - ph );
	if ( !std::isfinite( ph ) || !std::isfinite( c ) ) {
		trace( "Vek_InitialConcEditpH: pH %g gives no concentration; ignored\n", ph );
	} else {
		concRecord( ex, ms, ic )->value = c;
		concEdited( e, ex, ms, ic, msg->getI( "fitUI", -1 ) );
	}
	// What the other fields queue after their edit; an ignored value still
	// gets the rebuild that shows the model's concentration again.
	if ( msg->getI( "twiddle", 0 ) )
		zMsgQueue( "type=Vek_ExpValueTwiddled exp=%d", ex );
	else
		zMsgQueue( "type=Vek_ExpValueEdited exp=%d", ex );
}

// Returns 1 when the edit is applied or changes nothing, and 0 when it is refused.
static int seriesEdit( ZHashTable* msg ) {
	const char* who = "Vek_InitialConcSeriesEdit";
	int exp = msg->getI( "exp", -1 );
	KineticExperiment* e = expContentSelectedMaster( exp, who );
	if ( !e ) return 0;
	int which = msg->getI( "which", -1 ), n = msg->getI( "seriesCount", 0 );
	if ( which < 0 || which >= kSystem.reagentCount() || n < 1 ) {
		trace( "%s: reagent %d or count %d out of range; ignored\n", who, which, n );
		return 0;
	}
	// The edited step is the experiment's selected step, taken as 0 when out of range.
	int m = e->properties.getI( "mixstepSelected", 0 );
	if ( m < 0 || m >= e->mixstepCount ) m = 0;
	int R = e->reagentIndexForSeries, M = e->mixstepIndexForSeries;
	int pulseChase = e->properties.getI( "isPulseChase", 0 );
	// k is the current series size, taken as 1 for a pulse-chase.
	int k = pulseChase ? 1 : e->seriesCount( 1 );
	int isPurge = msg->getI( "isPurge", 0 );
	// An equilibrium edit needs the key present and non-zero.
	int eqEdit = msg->has( "isEquilibrium" ) && msg->getI( "isEquilibrium", 0 );

	// 1. Conflicts.
	if ( n >= 2 ) {
		const char* text = nullptr;
		if ( e->properties.getI( "seriesType", 0 ) != 0 )
			text =
			    "You may not define a reagent concentration series when the experiment already has a "
			    "voltage, temperature, or solvent concentration series.  Your last edit will be discarded.";
		else if ( pulseChase )
			text =
			    "You may not define a series or equilibrium experiment when the experiment is already setup "
			    "for pulse-chase.  Your last edit will be discarded.";
		if ( text ) {
			vekQueueMessageBox( "Conflict", text, 1 );
			clearModelUI();
			createModelUI();
			return 0;
		}
	}
	if ( n >= 2 && expContentSeriesLimitRefused( e, n ) ) return 0;
	std::vector<double> vals( (size_t)n );
	for ( int j = 0; j < n; j++ ) {
		ZTmpStr k( "val%d", j );
		// Every value from val0 to val(n-1) must be present and finite. A gap refuses the whole
		// edit before any property changes.
		vals[j] = msg->has( k ) ? msg->getD( k ) : NAN;
		if ( !std::isfinite( vals[j] ) ) {
			trace( "%s: value %d missing or not finite; ignored\n", who, j );
			return 0;
		}
	}
	bool same = which == R && m == M;
	bool restructure = false;
	int W = 0;
	{
		bool fixedNow = msg->getI( "isFixedConcentration", 0 );
		// W marks a single fixed value for a reagent other than the series one, outside a
		// titration edit. It is written to every member rather than restructuring.
		W = fixedNow && n == 1 && which != R && !eqEdit;
		// Restructuring happens when the count, step or reagent of the series changes. For a
		// series of 3 on reagent 2 in step 0, an edit of 3 values there does not restructure; 4
		// values do.
		restructure = !W && !isPurge && ( n != k || m != M || which != R );
	}

	// 2. Purge.
	const char* name = kSystem.reagents.items[which];
	ZTmpStr P( "purgeReagentMix%d%s", m, name ), PH( "purgeReagentMix%d%sHold", m, name );
	// Purge and its hold are properties keyed by step and reagent name. Clearing a purge puts null
	// into both.
	if ( isPurge ) {
		e->properties.putI( P, 1 );
		e->properties.putI( PH, msg->getI( "holdPurge", 0 ) );
		zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
	} else if ( e->properties.has( P ) ) {
		e->properties.putS( P, nullptr );
		e->properties.putS( PH, nullptr );
		zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
	}
	// 3. Fixed.
	ZTmpStr F( "fixedReagentMix%d%s", m, name );
	int fixedBefore = e->properties.getI( F, 0 ) != 0;
	int fixedNow = msg->getI( "isFixedConcentration", 0 ) != 0;
	if ( fixedNow )
		e->properties.putI( F, 1 );
	else if ( e->properties.has( F ) )
		e->properties.putS( F, nullptr );
	// A change of the fixed state forces a compile even when no restructure follows.
	int fixedChanged = fixedBefore != fixedNow;
	// 4. Equilibrium.
	int wasEq = e->properties.getI( "isEquilibrium", 0 );
	int leftEq = 0;
	if ( eqEdit ) {
		// An existing series that becomes a titration has its offset and scaling reset first.
		if ( k >= 2 && !wasEq ) {
			setSeriesOffset( e, 0 );
			setSeriesScaling( e, 0 );
		}
		e->properties.putI( "isEquilibrium", 1 );
		e->properties.putD( "eqStart", msg->getD( "start", 0 ) );
		e->properties.putD( "eqEnd", msg->getD( "end", 0 ) );
		e->properties.putI( "eqSteps", msg->getI( "steps", 0 ) );
		// Steps are exponential when the message asks for it or the plot's x axis is logarithmic.
		e->properties.putI( "eqStepsExp", msg->getI( "isExp", 0 ) || e->properties.getI( "plotLogX", 0 ) );
		// A mixstepDomain of -1 becomes the last step, set under the simulation lock.
		if ( e->mixstepDomain == -1 ) {
			PMutexLock lock( kSystem.simulationLock );
			e->mixstepDomain = e->mixstepCount - 1;
		}
		zMsgQueue( "type=ZUISet key=selected val=0 toZUI=Vek_MixstepShowAll%d", exp );
		zMsgQueue( "type=ZUISet key=disabled val=1 toZUI=Vek_MixstepShowAll%d", exp );
	} else if ( wasEq && ( same || n >= 2 ) ) {
		for ( const char* key : { "isEquilibrium", "eqStart", "eqEnd", "eqStep", "eqSteps", "eqStepsExp" } )
			e->properties.putS( key, nullptr );
		zMsgQueue( "type=ZUISet key=disabled val=0 toZUI=Vek_MixstepShowAll%d", exp );
		leftEq = 1;
	}
	// 5. Nothing more?
	if ( n == 1 && !fixedNow && !fixedChanged && !same && !isPurge ) return 1;
	// The same reagent, step and count with every value equal, as judged by varSeriesSameValue,
	// changes nothing.
	if ( !eqEdit && !leftEq && !fixedChanged && same && n == k ) {
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		bool unchanged = series.count == n;
		for ( int j = 0; j < series.count && unchanged; j++ )
			unchanged = varSeriesSameValue( series.items[j]->getSeriesConcentration(), vals[j] );
		if ( unchanged ) return 1;
	}
	// 6. Restructure.
	if ( restructure ) {
		expContentSeriesRestructure( e, n, which, m, 0 );
	} else if ( fixedChanged ) {
		PMutexLock lock( kSystem.simulationLock );
		kSystem.compile();
	}
	// 7. Values (under the lock: a simulation may be reading them).
	{
		PMutexLock lock( kSystem.simulationLock );
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		// A W value or a purge goes to every member's record for this step and reagent. Otherwise
		// members take vals in order, up to the shorter of the two.
		if ( W || isPurge ) {
			double v = vals[0];
			printf( "setting a fixed conc of value %g for a series exp of length %d\n", v, series.count );
			for ( int j = 0; j < series.count; j++ ) {
				KineticParameterInfo* p = concRecord( series.items[j]->getExperimentIndex(), m, which );
				if ( p ) p->value = v;
			}
		} else if ( series.count >= 2 ) {
			for ( int j = 0; j < series.count && j < n; j++ ) {
				KineticParameterInfo* p = series.items[j]->getSeriesParameterInfo();
				if ( p ) p->value = vals[j];
			}
		}
	}
	// 8.
	zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
	clearModelUI();
	createModelUI();
	return 1;
}

static void handleVek_InitialConcSeriesEdit( ZHashTable* msg ) {
	seriesEdit( msg );
}

static void handleVek_InitialConcSeriesEditpH( ZHashTable* msg ) {
	ZHashTable copy;
	copy.copyFrom( *msg );
	int n = msg->getI( "seriesCount", 0 );
	// Values are converted from pH on a copy: pH 7 gives 0.1. At most 100000 are read, whatever
	// seriesCount says.
	for ( int j = 0; j < n && j < 100000; j++ ) {
		ZTmpStr k( "val%d", j );
		if ( msg->has( k ) ) copy.putD( k, pow( 10.0, 6.0 - msg->getD( k ) ) );
	}
	if ( msg->has( "steps" ) ) {
		// Start and end swap, because a lower pH is a higher concentration. A pH range is always
		// stepped exponentially.
		copy.putD( "start", pow( 10.0, 6.0 - msg->getD( "end" ) ) );
		copy.putD( "end", pow( 10.0, 6.0 - msg->getD( "start" ) ) );
		copy.putI( "isExp", 1 );
	}
	seriesEdit( &copy );
}

static void handleVek_HoldInitialConcFixedChanged( ZHashTable* msg ) {
	int exp = msg->getI( "exp", -1 ), ms = msg->getI( "ms", -1 ), r = msg->getI( "r", -1 );
	if ( exp < 0 || exp >= kSystem.experiments.count ) {
		trace( "Vek_HoldInitialConcFixedChanged: no experiment %d; ignored\n", exp );
		return;
	}
	KineticExperiment* e = kSystem.experiments.items[exp];
	if ( e->slaveToExperimentId != -1 ) {
		trace( "Vek_HoldInitialConcFixedChanged: experiment %d is not a master; ignored\n", exp );
		return;
	}
	if ( ms < 0 || ms >= e->mixstepCount || r < 0 || r >= kSystem.reagentCount() ) {
		trace( "Vek_HoldInitialConcFixedChanged: no step %d or reagent %d; ignored\n", ms, r );
		return;
	}
	// fixed 1 gives fitFlag 0 (not fitted), and fixed 0 gives 1.
	int flag = msg->getI( "fixed", 0 ) ? 0 : 1;
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 1 );
	// For the series variable, outside pulse-chase, every member's record changes; otherwise only
	// the master's (j 0).
	bool all = r == e->reagentIndexForSeries && ms == e->mixstepIndexForSeries &&
	           !e->properties.getI( "isPulseChase", 0 );
	for ( int j = 0; j < series.count; j++ ) {
		if ( j > 0 && !all ) break;
		KineticParameterInfo* p = concRecord( series.items[j]->getExperimentIndex(), ms, r );
		if ( p ) p->fitFlag = flag;
	}
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}

static ZMsgRegister registerInitialConcEdit( "Vek_InitialConcEdit", handleVek_InitialConcEdit );
static ZMsgRegister registerInitialConcEditpH( "Vek_InitialConcEditpH", handleVek_InitialConcEditpH );
static ZMsgRegister registerInitialConcSeriesEdit( "Vek_InitialConcSeriesEdit",
                                                   handleVek_InitialConcSeriesEdit );
static ZMsgRegister registerInitialConcSeriesEditpH( "Vek_InitialConcSeriesEditpH",
                                                     handleVek_InitialConcSeriesEditpH );
static ZMsgRegister registerHoldInitialConcFixedChanged( "Vek_HoldInitialConcFixedChanged",
                                                         handleVek_HoldInitialConcFixedChanged );
