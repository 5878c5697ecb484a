// Fuzz target: the messages of the mechanism panel, the reaction editor and
// the fit options as the widgets and the other panels send them. The first
// line of the bytes is a mechanism (a triangle when it does not parse), its
// first byte also picks the dependence kind; every further line is a
// message, delivered when its type is one of those handlers', and what they
// queue is delivered in turn (at most 256 messages). Indices, groups, bound
// names, kinds and numbers come from the bytes: none may reach past the
// tables, the parameter table keeps its size, and the constraint modes stay
// consistent.
#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "ui_fitoptions.h"
#include "ui_model.h"
#include "vek_vars.h"
#include "fuzzmessages.h"
#include "zmsg.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

namespace {

const std::set<std::string> types = {
    "Vek_RateValueEdit",
    "Vek_pKaValueEdit",
    "Vek_RateBoundaryEdit",
    "Vek_RateLinkChanged",
    "Vek_RateCoefValueEdit",
    "Vek_RateCoefLinkChanged",
    "Vek_EaUnitKCal",
    "Vek_ReferenceVoltage",
    "Vek_ReferenceTemperature",
    "Vek_ReferenceConcentration",
    "Vek_LinkedReactionRatesTableRebuild",
    "Vek_ReactionsChanged",
    "Vek_FreeEnergyReactionsChanged",
    "Vek_UpdateThermodynamicCyclesForSystem",
    "Vek_UpdateThermodynamicEqProduct",
    "Vek_UpdateEQPathsForSystem",
    "Vek_UpdatePathsEqProduct",
    "Vek_EqProductConstraintEdit",
    "Vek_FitLevmarOption",
    "Vek_FitNormalize",
    "Vek_UpdateChi2Computation",
};

int modesConsistent() {
	int b = Vek_fitLevmarBox, l = Vek_fitLevmarLn, c = Vek_fitLevmarCycle, p = Vek_fitLevmarLinear;
	if ( l && !( c || p ) ) return 0;
	if ( ( c || p ) && !( b && l ) ) return 0;
	return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	std::string text( (const char*)data, size );
	size_t cut = text.find( '\n' );
	std::string mechanism = text.substr( 0, cut );
	for ( char& ch : mechanism )
		if ( ch == ';' ) ch = '\n';
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		if ( kSystem.reactionsAddByFullText( mechanism.c_str() ) != 1 || kSystem.reactionCount() > 200 ) {
			kSystem.clear();
			kSystem.reactionsAddByFullText( "A = B\nB = C\nC = A" );
		}
		int kind = size ? (int)( data[0] % 5 ) - 1 : -1;
		if ( kind >= 0 ) kSystem.properties.putI( "rateDependType", kind );
		kSystem.allocParameterInfo( nullptr );
	}
	modelValid = 1;
	globalFit.properties.clear();
	Vek_fitLevmarBox = Vek_fitLevmarLn = Vek_fitLevmarCycle = Vek_fitLevmarLinear = 0;
	saveGroupParameters();
	int params = kSystem.paramInfo.count;

	size_t start = cut == std::string::npos ? text.size() : cut + 1;
	fuzzDeliverLines( text, start, types );
	assert( kSystem.paramInfo.count == params );
	assert( modesConsistent() );
	kSystemPaths.clear();
	kSystemCycles.clear();
	return 0;
}
