// vek_series: scale factors and offsets of concentration series (see the
// header).
#include "vek_series.h"

#include "_vek.h"
#include "vek_msgbox.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static const char* missingFactorText =
    "The scale/offset factor could not be found for 1 or more observable expressions.  You may need to "
    "manually remove these, since it appears you have edited the expression(s) since the factors were "
    "automatically added for you.";

static std::string experimentName( KineticExperiment* e ) {
	char buf[256];
	int len = sizeof( buf );
	return e->properties.getS( "name", "", buf, &len );
}

// Digits followed by lower-case letters ("1b"): the only identifiers the
// removers find again, so the only ones a factor may be named after.
static int isSeriesFactorId( const std::string& id ) {
	size_t i = 0;
	while ( i < id.size() && id[i] >= '0' && id[i] <= '9' )
		i++;
	if ( i == 0 || i == id.size() ) return 0;
	for ( ; i < id.size(); i++ )
		if ( id[i] < 'a' || id[i] > 'z' ) return 0;
	return 1;
}

int seriesFactorIdsValid( KineticExperiment* e ) {
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int i = 0; i < series.count; i++ ) {
		std::string name = experimentName( series.items[i] );
		if ( name.size() <= VEK_SERIES_ID_OFFSET || !isSeriesFactorId( name.substr( VEK_SERIES_ID_OFFSET ) ) )
			return 0;
	}
	return 1;
}

// Rewrites every expression of e's series: the factor added (on) or removed.
// With lock set the system's simulationLock is taken here, else the caller
// holds it.
static int setSeriesFactor( KineticExperiment* e, int on, const char* flag, int scaling, int lock ) {
	// The simulate task brings the members' expressions (and the master's
	// flags) in step with their master under the same lock
	// (updateSeriesFromMaster): no read or rewrite here may meet it.
	PMutexLock guard( lock && e->system ? &e->system->simulationLock : nullptr );
	on = on != 0;
	if ( on == ( e->properties.getI( flag, 0 ) != 0 ) ) return 0;
	if ( !seriesFactorIdsValid( e ) ) return 0;
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	e->properties.putI( flag, on );
	int failed = 0;
	for ( int i = 0; i < series.count; i++ ) {
		KineticExperiment* x = series.items[i];
		std::string id = experimentName( x ).substr( VEK_SERIES_ID_OFFSET );
		for ( int o = 0; o < x->observableInstructions.count; o++ ) {
			char* text = x->observableInstructions.items[o];
			if ( !text ) continue;
			if ( strlen( text ) >= sizeof( ZTmpStr().s ) ) { // cannot be rewritten
				failed = 1;
				continue;
			}
			ZTmpStr expr( "%s", text );
			int done;
			if ( on )
				done = scaling ? addSeriesScaleToExpression( expr, id.c_str() )
				               : addSeriesOffsetToExpression( expr, id.c_str() );
			else
				done = scaling ? removeSeriesScaleFromExpression( expr )
				               : removeSeriesOffsetFromExpression( expr );
			if ( !done ) {
				failed = 1;
				continue;
			}
			x->observableInstructions.set( o, strdup( expr.s ) );
		}
	}
	return failed;
}

int setSeriesScaling( KineticExperiment* e, int on ) {
	return setSeriesFactor( e, on, "fitSeriesWithScaling", 1, 1 );
}

int setSeriesOffset( KineticExperiment* e, int on ) {
	return setSeriesFactor( e, on, "fitSeriesWithOffset", 0, 1 );
}

int setSeriesScalingLocked( KineticExperiment* e, int on ) {
	return setSeriesFactor( e, on, "fitSeriesWithScaling", 1, 0 );
}

int setSeriesOffsetLocked( KineticExperiment* e, int on ) {
	return setSeriesFactor( e, on, "fitSeriesWithOffset", 0, 0 );
}

static void refuse( int scaling, const char* text ) {
	vekQueueMessageBox( scaling ? "Observable Scaling" : "Observable Offset", text, 1 );
}

static int rootWidgetHidden() {
	ZUI* root = ZUI::zuiFindByName( "vekZUI" );
	return root && root->getI( "hidden", 0 );
}

// The experiment of e's series whose flag is set (the master first), or
// null: the factors of a series are switched where they were switched on.
static KineticExperiment* flagHolder( KineticExperiment* e, const char* flag ) {
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int i = 0; i < series.count; i++ )
		if ( series.items[i]->properties.getI( flag, 0 ) ) return series.items[i];
	return nullptr;
}

static void fitSeriesWith( ZHashTable* msg, int scaling ) {
	int val = msg->getI( "val", 0 ) != 0;
	int index = msg->getI( "exp", experimentSelected );
	if ( index < 0 || index >= kSystem.experiments.count ) {
		refuse( scaling, ZTmpStr( "There is no experiment %d.", index + 1 ) );
		return;
	}
	const char* flag = scaling ? "fitSeriesWithScaling" : "fitSeriesWithOffset";
	const char* other = scaling ? "fitSeriesWithOffset" : "fitSeriesWithScaling";
	// Another experiment of the series that switched the factors on holds
	// them: switching on again would add a second factor to every
	// expression, switching off here would find nothing to do.
	KineticExperiment* e = kSystem.experiments.items[index];
	if ( KineticExperiment* holder = flagHolder( e, flag ) ) e = holder;
	if ( val == ( e->properties.getI( flag, 0 ) != 0 ) ) return;
	if ( !seriesFactorIdsValid( e ) ) {
		refuse( scaling, "The experiments of this series need names of the form \"Experiment 1a\" for their "
		                 "factors; nothing was changed." );
		return;
	}
	int missing = 0;
	// Scale factors and offsets are never active together through here.
	if ( KineticExperiment* holder = flagHolder( e, other ) )
		missing |= scaling ? setSeriesOffset( holder, 0 ) : setSeriesScaling( holder, 0 );
	missing |= scaling ? setSeriesScaling( e, val ) : setSeriesOffset( e, val );
	if ( missing )
		vekQueueMessageBox( scaling ? "Observable Scaling" : "Observable Offset", missingFactorText, 0 );
	{
		PMutexLock lock( &kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	clearModelUI();
	createModelUI();
	if ( rootWidgetHidden() ) zMsgQueue( "type=Vek_ToggleUI minimal=1" );
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}

void handleVek_FitSeriesWithScaling( ZHashTable* msg ) {
	fitSeriesWith( msg, 1 );
}

void handleVek_FitSeriesWithOffset( ZHashTable* msg ) {
	fitSeriesWith( msg, 0 );
}

// A reference shows its source values times scale plus offset. A factor
// fitted to the data as shown scales the whole shown value, an offset
// already applied included; undoing it divides that offset back.
static void scaleShownOffsets( DravonExperiment* x, double factor, int undo ) {
	for ( int m = 0; m < x->mixstepCount; m++ ) {
		ZTLPVec<DravonExperiment::MixstepDataRef>& refs = x->mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ ) {
			DravonExperiment::MixstepDataRef* r = refs.items[i];
			if ( !r || r->offset == 0.0 ) continue;
			double f = undo ? r->scale : factor;
			if ( f == 0.0 || !isfinite( f ) || f == 1.0 ) continue;
			r->offset = undo ? r->offset / f : r->offset * f;
			x->measuredRefsDirty = 1;
		}
	}
}

static void applyFactor( ZHashTable* msg, int scaling ) {
	int n = msg->getI( "exp", -1 );
	int index = getIndexForNthMasterExperiment( kSystem, n );
	if ( index < 0 ) {
		refuse( scaling, ZTmpStr( "There is no experiment %d.", n + 1 ) );
		return;
	}
	ZTLVec<KineticExperiment*> series;
	kSystem.experiments.items[index]->getSeries( series, 0 );
	// Every factor is checked before any data reference changes.
	ZTLVec<double> factors;
	for ( int i = 0; i < series.count; i++ ) {
		ZTmpStr name( "%s_%d%s", scaling ? "scale" : "offset", n + 1, getExperimentSeriesSuffix( i ) );
		KineticParameterInfo* p = kSystem.paramGetByName( name );
		if ( !p ) {
			refuse( scaling, ZTmpStr( "The parameter %s does not exist; nothing was changed.", name.s ) );
			return;
		}
		if ( !isfinite( p->value ) || ( scaling && p->value == 0.0 ) ) {
			refuse( scaling,
			        ZTmpStr( "The fitted value of %s (%g) cannot be applied to the data; nothing was "
			                 "changed.",
			                 name.s, p->value ) );
			return;
		}
		factors.add( p->value );
	}
	for ( int i = 0; i < series.count; i++ ) {
		DravonExperiment* x = dynamic_cast<DravonExperiment*>( series.items[i] );
		double v = factors.items[i];
		if ( !x ) continue;
		if ( scaling && v != 1.0 ) {
			scaleShownOffsets( x, 1.0 / v, 0 );
			x->mixstepDataRefsScale( 1.0 / v, -1 );
		}
		if ( !scaling && v != 0.0 ) x->mixstepDataRefsTranslate( -v, -1 );
	}
	// The factors are switched off on the experiment that switched them on
	// (its flag; the master unless a member did), or they would stay in the
	// expressions while the data already carry them.
	const char* flag = scaling ? "fitSeriesWithScaling" : "fitSeriesWithOffset";
	int holder = index;
	if ( KineticExperiment* h = flagHolder( kSystem.experiments.items[index], flag ) )
		for ( int k = 0; k < kSystem.experiments.count; k++ )
			if ( kSystem.experiments.items[k] == h ) holder = k;
	ZUI* toggle = ZUI::zuiFindByName( ZTmpStr( "%s%d", scaling ? "seriesScaling" : "seriesOffset", holder ) );
	if ( toggle ) toggle->putI( "selected", 0 );
	// Without "val" the message switches the factors off.
	zMsgQueue( "type=%s exp=%d", scaling ? "Vek_FitSeriesWithScaling" : "Vek_FitSeriesWithOffset", holder );
}

void handleVek_ApplyScaleFactor( ZHashTable* msg ) {
	applyFactor( msg, 1 );
}

void handleVek_ApplyOffsetFactor( ZHashTable* msg ) {
	applyFactor( msg, 0 );
}

static void revertFactor( ZHashTable* msg, int scaling ) {
	int index = msg->getI( "exp", -1 );
	if ( index < 0 || index >= kSystem.experiments.count ) {
		refuse( scaling, ZTmpStr( "There is no experiment %d.", index + 1 ) );
		return;
	}
	ZTLVec<KineticExperiment*> series;
	kSystem.experiments.items[index]->getSeries( series, 0 );
	for ( int i = 0; i < series.count; i++ ) {
		DravonExperiment* x = dynamic_cast<DravonExperiment*>( series.items[i] );
		if ( !x ) continue;
		if ( scaling ) {
			scaleShownOffsets( x, 1.0, 1 );
			x->mixstepDataRefsUnscale( -1 );
		} else
			x->mixstepDataRefsUntranslate( -1 );
	}
	if ( rootWidgetHidden() ) zMsgQueue( "type=Vek_ToggleUI minimal=1" );
	globalFitToModelUICreate();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}

void handleVek_RevertScaleFactor( ZHashTable* msg ) {
	revertFactor( msg, 1 );
}

void handleVek_RevertOffsetFactor( ZHashTable* msg ) {
	revertFactor( msg, 0 );
}

static ZMsgRegister registerFitSeriesWithScaling( "Vek_FitSeriesWithScaling",
                                                  handleVek_FitSeriesWithScaling );
static ZMsgRegister registerFitSeriesWithOffset( "Vek_FitSeriesWithOffset", handleVek_FitSeriesWithOffset );
static ZMsgRegister registerApplyScaleFactor( "Vek_ApplyScaleFactor", handleVek_ApplyScaleFactor );
static ZMsgRegister registerRevertScaleFactor( "Vek_RevertScaleFactor", handleVek_RevertScaleFactor );
static ZMsgRegister registerApplyOffsetFactor( "Vek_ApplyOffsetFactor", handleVek_ApplyOffsetFactor );
static ZMsgRegister registerRevertOffsetFactor( "Vek_RevertOffsetFactor", handleVek_RevertOffsetFactor );
