// Fuzz target: the free-energy dialog's path text as the reaction editor
// hands it over. The input is a mechanism and a path text ("PATH:" blocks)
// separated by a line "%%". A text is either refused with a reason or taken;
// a taken text gives one path per block, and the profile computed over the
// paths (or the whole state graph) stays finite, with two labels per drawn
// step and one for each path's start, and 11 points per curve piece.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "_vek.h"
#include "dlg_freeenergy.h"
#include "kineticbase.h"
#include "zmsg.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	// The state graph's cycle search grows with the steps: small mechanisms only.
	if ( size > 4096 ) return 0;
	std::string in( (const char*)data, size );
	size_t cut = in.find( "\n%%\n" );
	std::string mechanism = in.substr( 0, cut );
	std::string paths = cut == std::string::npos ? "" : in.substr( cut + 4 );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		if ( kSystem.reactionsAddByFullText( mechanism.c_str() ) != 1 || kSystem.reactions.count > 16 )
			return 0;
		kSystem.allocParameterInfo( nullptr );
	}
	freeEnergyRelease();
	std::string error = freeEnergyPathTextError( paths.c_str() );
	int taken = updateFreeEnergyGraphFromText( paths.c_str() );
	if ( taken != error.empty() ) __builtin_trap();
	computeFreeEnergies( 1 );
	FreeEnergyProfile p;
	computeFreeEnergyProfile( p );
	for ( const FreeEnergyPath& path : p.paths ) {
		for ( const std::vector<FEPoint>& piece : path.pieces )
			if ( piece.size() != 11 ) __builtin_trap();
		for ( const FEPoint& v : path.vertices )
			if ( !isfinite( v.x ) || !isfinite( v.y ) ) __builtin_trap();
		if ( !path.labels.empty() && path.labels.size() % 2 != 1 ) __builtin_trap();
	}
	freeEnergyRelease();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return 0;
}
