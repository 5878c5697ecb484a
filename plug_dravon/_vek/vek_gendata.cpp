// vek_gendata: synthetic concentration and spectral data (see the header).
//
// Sections: settings | concentration data | spectral data.
#include "vek_gendata.h"

#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_import3d.h"
#include "vek_spectra.h"
#include "wexutil.h"
#include "zmat.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <string>
#include <utility>
#include <vector>

// =====================================================================
// SETTINGS
// =====================================================================

int Vek_genDataN = 100;
float Vek_genDataSigma = 0.001f;
float Vek_genDataDeadTime = 0.f;
float Vek_genDataWavelength = 0.f;

std::string genDataSettingsText( int n, double sigma, double deadTime, double wavelength ) {
	std::string text = std::string( ZTmpStr( "N %d, Sigma ", n ) ) + formatFloat( sigma, 3, 'g', 0, 0 ) +
	                   ", Deadtime " + formatFloat( deadTime, 3, 'g', 0, 0 );
	// A wavelength of 0 means none, so the ", W" part is left out; with 500 the text ends in ",
	// W500".
	if ( wavelength != 0 ) text += std::string( ", W" ) + formatFloat( wavelength, 3, 'g', 0, 0 );
	return text;
}

std::string genDataNow() {
	std::string when = zTimeGetLocalTimeString();
	// Line-end characters are stripped from the end one at a time, so the text can be put inside
	// "optime" values. An empty time text stays empty.
	while ( !when.empty() && ( when.back() == '\n' || when.back() == '\r' ) )
		when.pop_back();
	return when;
}

// =====================================================================
// CONCENTRATION DATA
// =====================================================================

int generateConcentrationData( ProjectData& data, KineticExperiment& master, const GenDataRequest& r ) {
	ZTLVec<KineticExperiment*> series;
	// Every member is checked before anything is made, so one unsimulated member leaves the
	// repository unchanged.
	master.getSeries( series, 0 );
	// Data are samples of a simulation: a member without one has nothing to
	// sample yet.
	for ( int s = 0; s < series.count; s++ ) {
		// The lock is held only while traceOC is read, since a pool simulation may replace it.
		PMutexLock lock( series.items[s]->tracesLock );
		if ( series.items[s]->traceOC.cols < 1 ) {
			trace( "generateConcentrationData: experiment %d has not been simulated yet; nothing generated\n",
			       series.items[s]->getExperimentIndex() );
			// This returns before the collection is allocated, so nothing has to be undone.
			return -1;
		}
	}
	std::string source = genDataSettingsText( r.n, r.sigma, r.deadTime, r.wavelength );
	std::string optime = "Generated: " + r.when;
	// The collection is only filled with trace ids until data.add at the end takes it.
	TraceCollection* collection = new TraceCollection;

	// This picks how traces are named: a lone master gets "S1", "S2"…, while members of a series
	// are named after their series value.
	int severalMembers = series.count > 1;
	for ( int s = 0; s < series.count; s++ ) {
		DravonExperiment* member = static_cast<DravonExperiment*>( series.items[s] );
		ZTLVec<KineticTrace*> traces;
		// The engine samples the observables the experiment itself plots; a
		// member's plotted set is its master's, lent for the call.
		std::vector<std::pair<int, int>> own; // per slot: had the key, its value
		int count = member->observableCount();
		if ( member != &master ) {
			for ( int k = 0; k < count; k++ ) {
				ZTmpStr key( "obs%d-plot", k );
				// Whether the member had the key is read before putI overwrites it, so the
				// member's own setting can be put back afterwards.
				own.push_back( { member->properties.has( key ), member->properties.getI( key, 0 ) } );
				member->properties.putI( key, master.properties.getI( key, 0 ) );
			}
		}
		{
			// A simulation on the pool replaces the simulated traces only
			// under this lock.
			PMutexLock lock( member->tracesLock );
			member->measuredCreateFakeForMixsteps( traces, r.n, r.sigma, r.deadTime, r.logSpacing, nullptr,
			                                       r.errType, r.errP1, r.errP2 );
		}
		// For the master, own is empty and nothing is restored. Keys a member lacked are cleared
		// with a null string rather than left holding the master's value.
		for ( int k = 0; k < (int)own.size(); k++ ) {
			ZTmpStr key( "obs%d-plot", k );
			if ( own[k].first )
				member->properties.putI( key, own[k].second );
			else
				member->properties.putS( key, nullptr );
		}
		KineticParameterInfo* seriesValue = member->getSeriesParameterInfo();
		// The count is read again after generation; traces at or past it are dropped below.
		int slots = member->observableCount();
		for ( int k = 0; k < traces.count; k++ ) {
			KineticTrace* t = traces.items[k];
			if ( !t ) continue;
			if ( k >= slots ) { // never made by the engine; kept from leaking all the same
				delete t;
				continue;
			}
			// A series value of 0.5 names the trace "0.5" and sets its concentration to 0.5. A
			// negative value, missing info or a single member falls back to "S<k+1>".
			if ( severalMembers && seriesValue && seriesValue->value >= 0 ) {
				t->properties.putS( "name", formatFloat( seriesValue->value, 3, 'g', 0, 0 ) );
				t->properties.putD( "concentration", seriesValue->value );
			} else {
				t->properties.putS( "name", ZTmpStr( "S%d", k + 1 ) );
			}
			t->properties.putS( "optime", optime.c_str() );
			t->properties.putS( "source", source.c_str() );
			if ( r.wavelength != 0 ) t->properties.putD( "wavelength", r.wavelength );
			// The id returned by data.add is what the collection lists.
			int id = data.add( t );
			collection->traceIds.add( id );
			double start = 0.0;
			// This binds trace k to observable k in the member's mixstepDomain; start is not read
			// afterwards.
			member->mixstepDataRefsSet( t, k, member->mixstepDomain, &start );
		}
		// The measured list is rebuilt only after all of this member's traces are bound.
		member->measuredCreateFromMixstepDataRefs( &data, 1 );
		member->properties.putI( "hasObservableData", 1 );
	}

	std::string name = kineticTableText( master.properties, "name", "" ) + " (generated)";
	collection->properties.putS( "name", name.c_str() );
	collection->properties.putS( "optime", optime.c_str() );
	collection->properties.putS( "source", source.c_str() );
	collection->properties.putI( "concSeries", severalMembers );
	if ( r.wavelength != 0 ) collection->properties.putD( "wavelength", r.wavelength );
	data.add( collection );
	// The id is read from the collection's properties after data.add; -1 if it has none.
	return collection->properties.getI( "id", -1 );
}

// =====================================================================
// SPECTRAL DATA
// =====================================================================

int generateSpectralData( ProjectData& data, ZHashTable& options, DravonExperiment& e, int n, double sigma,
                          double deadTime, int diff, const char* folder, const char* when,
                          GenSpectraResult* result ) {
	GenSpectraResult made;
	// Without simulated points the span is deadTime - 1 to 0, so deadTime 0.5 gives -0.5 to 0.
	// With points at times 0 to 10 it gives 0.5 to 10.
	double t0 = deadTime - 1.0, t1 = 0.0;
	{
		PMutexLock lock( e.tracesLock );
		if ( e.traceOC.cols > 0 ) {
			t0 = e.traceOC.time[0] + deadTime;
			t1 = e.traceOC.time[e.traceOC.cols - 1];
		}
	}
	std::string source = folder ? folder : "";
	KineticTrace *composite = nullptr, *species = nullptr;
	// n time intervals need n + 1 points: n = 100 samples 101 times.
	ZMat* m = genCompositeSpectra( data, e, t0, t1, n + 1, sigma, diff, source, &composite, &species );
	// Any partial output is freed before returning 0, so the repository gets nothing.
	if ( !m || !composite || !species ) {
		delete m;
		delete composite;
		delete species;
		trace( "generateSpectralData: no spectra were generated\n" );
		return 0;
	}
	made.description = source;
	std::string optime = std::string( "GenSpectra: " ) + ( when ? when : "" );

	// The species spectra, one trace per species.
	TraceCollection* comps = data.addAsCollection( species );
	// species is not used after this; only the collection's trace ids are read below.
	delete species;
	comps->properties.putI( "speciesSpectra", 1 );
	comps->properties.putI( "vsWavelength", 1 );
	comps->properties.putS( "optime", optime.c_str() );
	comps->properties.putS( "source", ( "Components: " + source ).c_str() );
	// Species traces are named comp1, comp2… in collection order, each with reference
	// concentration 1.
	for ( int i = 0; i < comps->traceIds.count; i++ ) {
		KineticTrace* t = data.getTraceFromId( comps->traceIds.items[i] );
		if ( !t ) continue;
		t->properties.putS( "name", ZTmpStr( "comp%d", i + 1 ) );
		t->properties.putD( "refConcentration", 1.0 );
	}
	made.speciesCollectionId = comps->properties.getI( "id", -1 );

	// The data trace and its collection.
	composite->properties.putS( "name", "vsW" );
	composite->properties.putS( "source", ZTmpStr( "Generated, Sigma=%g", sigma ) );
	made.dataTraceId = data.add( composite );
	// This collection holds only the data trace and is marked three-dimensional against
	// wavelength.
	TraceCollection* c = new TraceCollection;
	c->traceIds.add( made.dataTraceId );
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "vsWavelength", 1 );
	c->properties.putS( "optime", optime.c_str() );
	c->properties.putS( "source", "Generated Absorb vs Wavelength" );
	c->properties.putI( "plot", 1 );
	data.add( c );
	made.dataCollectionId = c->properties.getI( "id", -1 );

	// Its decomposition, over the data trace's own axes.
	decompSpectraToRepo( data, options, *m, composite->rowCoords, composite->time, made.dataTraceId,
	                     &made.idU, &made.idVt );
	// m is needed only for the decomposition and is freed right after it.
	delete m;
	// result is written only on success, so on failure the caller's struct keeps its values.
	if ( result ) *result = made;
	return 1;
}
