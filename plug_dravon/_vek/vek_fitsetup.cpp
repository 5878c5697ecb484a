// vek_fitsetup: the set-up of a mechanism fit (see the header).
#include "vek_fitsetup.h"

#include "_vek.h"
#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_fitcontext.h"
#include "vek_fitfuncs.h"
#include "vek_fitoptions.h"
#include "vek_vars.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <ctype.h>
#include <string.h>

#include <string>

// The name characters before an experiment's series identifier ("Experiment ").
static const int kExperimentNamePrefix = 11;

// Tries each occurrence of "scale_" in turn, restarting one character past the last, so
// "xscale_ascale_2b" still matches on its second occurrence. An occurrence counts only when at
// least one digit follows and the character after the digits is a lower-case letter: "scale_12b"
// gives 1, while "scale_12", "scale_12B" and "scale_b" give 0.
int isSeriesScaleFactorName( const char* name ) {
	if ( !name ) return 0;
	for ( const char* at = strstr( name, "scale_" ); at; at = strstr( at + 1, "scale_" ) ) {
		const char* p = at + 6;
		if ( !isdigit( (unsigned char)*p ) ) continue;
		while ( isdigit( (unsigned char)*p ) )
			p++;
		if ( *p >= 'a' && *p <= 'z' ) return 1;
	}
	return 0;
}

// 1 when observable slot of e has a measured trace with at least one point.
static int hasMeasuredData( KineticExperiment* e, int slot ) {
	// A slot past the measured list has no trace, and this check keeps items from being read out
	// of range.
	if ( slot >= e->measured.count ) return 0;
	KineticTrace* t = e->measured.items[slot];
	return t && t->cols > 0;
}

// The observables of e that take part, decided by the plot flags of plotted;
// each is enabled on e alone or on its whole series, and its normalisation
// appended. Returns how many took part.
static int enableFittedObservables( FitData& fit, KineticExperiment* e, ZHashTable& plotted, int wholeSeries,
                                    int total3D, ZTLVec<normalizeType>& list ) {
	// A spectral experiment enables a plotted observable even without measured data, and it stops
	// after the first one it enables.
	const int spectral = isSpectralExperiment( e, total3D );
	const int count = e->observableCount();
	int n = 0;
	for ( int i = 0; i < count; i++ ) {
		// In domain 1 these flags come from the first member of the series, so every copy fits the
		// same observables.
		if ( !plotted.getI( ZTmpStr( "obs%d-plot", i ), 0 ) ) continue;
		const int data = hasMeasuredData( e, i );
		if ( !data && !spectral ) continue;
		// The loop breaks rather than continues because every later index is also beyond the
		// limit.
		if ( i >= FDC_FITOBSERVABLES_MAX ) {
			trace( "Fit set-up: observable %d of experiment %d is beyond the %d a fit can hold; it is not "
			       "fitted.\n",
			       i + 1, e->id, FDC_FITOBSERVABLES_MAX );
			break;
		}
		e->enableObservableFit( i, wholeSeries );
		KineticTrace* trace = data ? e->measured.items[i] : nullptr;
		// Each enabled observable adds exactly one entry, so the list keeps pace with the count
		// returned. Without data, the entry is the fit's own type when normalisation is forced to
		// be homogeneous, and NT_None otherwise.
		list.add( trace ? getEffectiveNormalizeType( &fit, trace )
		                : (normalizeType)( fit.forceHomogenousNormalization ? fit.normalizeType : NT_None ) );
		n++;
		if ( spectral ) break; // a whole spectrum counts once
	}
	return n;
}

int setupFitDataForModelFit( FitData& fit, KineticSystem& system, int domain, ZTLVec<normalizeType>& list ) {
	list.clear();
	{
		PMutexLock guard( system.simulationLock );
		system.copy( kSystem, 0, 0 );
	}
	// The previous systems are released only when the fit owned them. From here on the fit borrows
	// system, and contextsReady 0 makes the contexts be built again.
	if ( fit.fitSystem != &system && fit.ownsSystems ) fit.clearFitSystem();
	fit.fitSystem = &system;
	fit.ownsSystems = false;
	fit.contextsReady = 0;
	fit.fitFuncType = FT_MODEL;
	fit.dataToFit = DT_EMPIRICAL;
	fit.clearParams();
	// A fit other than globalFit takes globalFit's normalisation settings, so the types in the
	// list follow them.
	if ( &fit != &globalFit ) {
		fit.normalizeType = globalFit.normalizeType;
		fit.forceHomogenousNormalization = globalFit.forceHomogenousNormalization;
	}
	const int total3D = globalFit.properties.getI( "fitSpectraTotal3D", 0 );

	int n = 0;
	if ( domain == 1 ) {
		// With no valid selection, the function returns 0 and list stays empty.
		if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) {
			trace( "Fit set-up: no experiment %d is selected; nothing to fit.\n", experimentSelected );
			return 0;
		}
		ZTLVec<KineticExperiment*> series;
		kSystem.experiments.items[experimentSelected]->getSeries( series, 1 );
		ZHashTable& plotted = series.items[0]->properties;
		for ( int i = 0; i < series.count; i++ ) {
			KineticExperiment* copy;
			{
				PMutexLock guard( system.simulationLock );
				// Each series member is copied under the lock. Its fit context is then reset and
				// its observables enabled on the copy alone (wholeSeries 0).
				copy = system.copyExperiment( series.items[i], 0, 1 );
			}
			copy->resetFitContext( 1 );
			n += enableFittedObservables( fit, copy, plotted, 0, total3D, list );
		}
	} else if ( domain == 2 ) {
		for ( int i = 0; i < kSystem.experiments.count; i++ ) {
			KineticExperiment* e = kSystem.experiments.items[i];
			// This domain marks kSystem's own experiments, enabling observables for the whole
			// series. It copies into system only what is not already there by id, so a partner
			// that is met again is not copied twice.
			if ( e->properties.getI( "excludeFromGlobalFits", 0 ) ) continue;
			e->resetFitContext( 1 );
			int got = enableFittedObservables( fit, e, e->properties, 1, total3D, list );
			n += got;
			// An experiment with no fitted observable is neither copied nor given partners.
			if ( !got ) continue;
			ZTLVec<KineticExperiment*> partners;
			if ( isEquilibriumOrPulseChase( e ) ) {
				e->getSeries( partners, 1 );
				// A pair must have exactly two members; with any other count only e is copied.
				if ( partners.count != 2 ) {
					trace( "Fit set-up: the equilibrium or pulse-chase experiment %d has %d experiments in "
					       "its pair; its partner is left out.\n",
					       e->id, partners.count );
					partners.clear();
				}
			}
			// The lock is held until the end of this iteration.
			PMutexLock guard( system.simulationLock );
			if ( !system.getExperimentById( e->id ) ) system.copyExperiment( e, 0, 1 );
			for ( int k = 0; k < partners.count; k++ )
				if ( !system.getExperimentById( partners.items[k]->id ) )
					system.copyExperiment( partners.items[k], 0, 1 );
		}
	}
	return n;
}

int fixSeriesScalingFactors( KineticSystem& system ) {
	int count = 0;
	KineticParameterInfo* constants = system.paramGet( PI_OBS_CONST, &count, -1, -1 );
	int held = 0;
	// A null array from paramGet skips the loop, and the function returns 0.
	for ( int i = 0; constants && i < count; i++ ) {
		if ( !isSeriesScaleFactorName( constants[i].name ) ) continue;
		constants[i].fitFlag = 0;
		held++;
	}
	return held;
}

void unfixSeriesScalingFactorsBySSE( DravonSystem& system, FitData& fit ) {
	std::vector<std::string> references;
	for ( int i = 0; i < system.experiments.count; i++ ) {
		KineticExperiment* master = system.experiments.items[i];
		// Only masters start a series, and a series of fewer than two members is skipped.
		if ( master->slaveToExperimentId != -1 ) continue;
		ZTLVec<KineticExperiment*> series;
		if ( master->getSeries( series, 0 ) < 2 ) continue;
		int chosen = -1;
		// A member with a sum of 1e100 or more, or a NaN sum, is never chosen, because the
		// comparison fails.
		double best = 1e100;
		for ( int k = 0; k < series.count; k++ ) {
			double sse = series.items[k]->getExpSSE();
			if ( sse < best ) {
				best = sse;
				chosen = k;
			}
		}
		if ( chosen < 0 ) {
			trace( "Series fit: no member of the series of experiment %d has a sum of squares below 1e100; "
			       "the first member keeps its scale factor held.\n",
			       master->id );
			chosen = 0;
		}
		char name[256] = "";
		int length = sizeof( name );
		series.items[chosen]->properties.getS( "name", "", name, &length );
		// The factor's name is "scale_" followed by the name after its 11-character prefix:
		// "Experiment 3a" gives "scale_3a". A name with nothing after the prefix gives no
		// reference.
		if ( strlen( name ) <= (size_t)kExperimentNamePrefix ) {
			trace( "Series fit: the experiment named '%s' gives no scale factor name.\n", name );
			continue;
		}
		references.push_back( std::string( "scale_" ) + ( name + kExperimentNamePrefix ) );
	}

	const int bounded = Vek_fitLevmarBox && Vek_fitWhichFitter == 1;
	int count = 0;
	KineticParameterInfo* constants = system.paramGet( PI_OBS_CONST, &count, -1, -1 );
	for ( int i = 0; constants && i < count; i++ ) {
		KineticParameterInfo& c = constants[i];
		if ( !isSeriesScaleFactorName( c.name ) ) continue;
		bool reference = false;
		for ( const std::string& r : references )
			reference = reference || r == c.name;
		if ( reference ) continue;
		ParamInfo* p = fit.paramByName( c.name );
		// A factor with no parameter in fit keeps its flag unchanged.
		if ( !p ) {
			trace( "Series fit: the scale factor %s has no fit parameter; it stays held.\n", c.name );
			continue;
		}
		c.fitFlag = 1;
		p->constraint = bounded ? CT_BOUNDED : CT_POSITIVE;
	}
}

int jacobianCalculationNeedsExperimentData( KineticSystem* system ) {
	if ( !system ) return 0;
	for ( int i = 0; i < system->experiments.count; i++ )
		if ( system->experiments.items[i]->properties.has( "amplitudesSVD" ) ) return 1;
	return 0;
}

int restoreModelFitSystem( FitData& fit, DravonSystem& system, KineticSystem& kept ) {
	// A model fit is set up on measured data; a record that says otherwise
	// is not one this program wrote.
	int found = fit.fitFuncType == FT_MODEL && fit.dataToFit == DT_EMPIRICAL;
	{
		PMutexLock guard( system.simulationLock );
		// The check of the record is done after this copy, so system takes kSystem's mechanism
		// even when found is already 0 and no experiment is copied.
		system.copy( kSystem, 0, 0 );
		for ( int i = 0; i < kept.experiments.count && found; i++ ) {
			KineticExperiment* k = kept.experiments.items[i];
			KineticExperiment* src = kSystem.getExperimentById( k->id );
			// The first missing id stops the loop; experiments copied before it stay in system.
			if ( !src ) {
				found = 0;
				break;
			}
			// The kept copy (simulated at the fit's end, its observables
			// marked), with the data of the model's experiment.
			KineticExperiment* e = system.copyExperiment( k, 0, 0 );
			// Each copy takes the data references of its source for every mix step, and then
			// builds its measured traces from projectData.
			for ( int m = 0; m < MAX_MIX_STEPS; m++ )
				e->mixsteps[m].dataRefs.copy( src->mixsteps[m].dataRefs );
			static_cast<DravonExperiment*>( e )->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		}
		// kSystem's parameter information goes through a hash table into system, and system is
		// compiled on it.
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		system.allocParameterInfo( &saved );
		system.compile();
	}
	if ( fit.fitSystem != &system && fit.ownsSystems ) fit.clearFitSystem();
	fit.fitSystem = &system;
	fit.ownsSystems = false;
	fit.contextsReady = 0;
	// Success needs a valid record, at least one parameter and contexts that set up.
	if ( found && fit.paramCountAll() > 0 && setupExpFitDataContexts( fit, 9999 ) ) return 1;
	trace( "Fit set-up: the model fit read from the file cannot be set up again; its results are shown, "
	       "but it cannot be refined or accepted.\n" );
	// On failure, fit is left without a system so that it cannot be refined.
	fit.fitSystem = nullptr;
	fit.contextsReady = 0;
	return 0;
}
