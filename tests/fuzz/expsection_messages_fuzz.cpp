// Fuzz target: the messages of the experiment editor's weighting,
// single-molecule, titration, clearing and data-generation sections as their
// widgets send them. A fixed mechanism with a master, a series member and a
// second master is simulated; the first byte picks the selected experiment;
// every line is a message, delivered when its type is one of those handlers',
// and what they queue is delivered in turn (at most 256 messages). Indices,
// values and field names come from the bytes: nothing may reach past the
// experiment list or the reactions, a rate key is stored only as 1 for a
// reaction of the mechanism, a stored weight is a finite number, and every
// id a repository collection lists names a trace.
#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "ui_controlpanel.h"
#include "vek_data.h"
#include "vek_gendata.h"
#include "zmsg.h"
#include "ztmpstr.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>

namespace {

const std::set<std::string> types = {
    "Vek_FitWeight",
    "Vek_FitWeightProfile",
    "Vek_FitWeightProfileEdit",
    "Vek_FitWeightProfileEditComplete",
    "Vek_SingleMolecule",
    "Vek_SingleMoleculeRate",
    "Vek_IncrementalTitration",
    "Vek_TitrationProfile",
    "Vek_ClearData",
    "Vek_ClearSpectra",
    "Vek_GenerateDataPanel",
    "Vek_GenerateData",
};

int deliverIfOurs( ZHashTable* m ) {
	if ( !types.count( m->getS( "type", "" ) ) ) {
		delete m;
		return 0;
	}
	zMsgDispatchNow( m );
	return 1;
}

void setUp() {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	kSystem.reactionsAddByFullText( "A = B\nB = C" );
	kSystem.newExperiment();
	kSystem.newExperiment();
	for ( int i = 0; i < 2; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		e->observableInstructions.add( strdup( "A" ) );
		e->observableInstructions.add( strdup( "B" ) );
		e->properties.putI( "obs0-plot", 1 );
	}
	kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	kSystem.allocParameterInfo( nullptr );
	kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
	kSystem.compile();
	kSystem.simulate( 1, -1 );
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	static int once = ( ( controlPanelBuilders.resetDatafit = []( int ) {} ), 1 );
	(void)once;
	setUp();
	renameExperiments( kSystem );
	projectData.clear();
	modelValid = 1;
	Vek_genDataN = 10;
	int n = kSystem.experiments.count;
	experimentSelected = size ? (int)( data[0] % ( n + 1 ) ) - 1 : 0;

	std::string text( (const char*)data, size );
	size_t start = text.find( '\n' );
	start = start == std::string::npos ? text.size() : start + 1;
	while ( start < text.size() ) {
		size_t end = text.find( '\n', start );
		if ( end == std::string::npos ) end = text.size();
		ZHashTable* m = new ZHashTable();
		m->putEncoded( text.substr( start, end - start ).c_str() );
		deliverIfOurs( m );
		start = end + 1;
	}
	int budget = 256;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( budget-- > 0 )
			deliverIfOurs( m );
		else
			delete m;
	}

	assert( kSystem.experiments.count == n );
	for ( int i = 0; i < n; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		for ( int r = -2; r < kSystem.reactionCount() + 2; r++ ) {
			ZTmpStr key( "singleMoleculeRate%d", r );
			if ( !e->properties.has( key ) ) continue;
			assert( r >= 0 && r < kSystem.reactionCount() && e->properties.getI( key, 0 ) == 1 );
		}
		if ( e->properties.has( "fitWeight" ) ) assert( isfinite( e->properties.getD( "fitWeight", 0 ) ) );
	}
	for ( int c = 0; c < projectData.collections.count; c++ ) {
		TraceCollection* tc = projectData.collections.items[c];
		for ( int j = 0; j < tc->traceIds.count; j++ )
			assert( projectData.getTraceFromId( tc->traceIds.items[j] ) );
	}
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
	}
	projectData.clear();
	return 0;
}
