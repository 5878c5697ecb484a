// Fuzz target: the completion message of a self-modelling run. The bytes
// give the texts of "spectraInfo" and "serial" (split at the first newline)
// of a "Vek_SpectraSelfModelComplete" message dispatched to the shell while
// a run is live. A text under "spectraInfo" never names the run (only the
// pointer record a worker puts does), so that message changes nothing; the
// same serial text beside the live run's pointer record stores the result
// exactly when it reads as the live serial.
#include "_vek.h"
#include "vek_selfmodel.h"
#include "zhashtable.h"
#include "zmat.h"
#include "zmsg.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// A live run with a 1 x 2 result.
static void liveRun() {
	SpectraInfo& si = g_SpectraInfo;
	si.clear();
	si.serial++;
	si.spectra = new ZMat( 1, 2, zmatF64 );
	si.concentrations = new ZMat( 3, 1, zmatF64 );
	si.wavelengths = new double[2]{ 400, 500 };
	si.times = new double[3]{ 0, 1, 2 };
	gSpectraSelfModelActive = 1;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	std::string text( (const char*)data, size );
	size_t cut = text.find( '\n' );
	std::string info = text.substr( 0, cut ), serial = cut == std::string::npos ? "" : text.substr( cut + 1 );
	projectData.clear();
	liveRun();
	ZHashTable* msg = new ZHashTable;
	msg->putS( "type", "Vek_SpectraSelfModelComplete" );
	msg->putS( "spectraInfo", info.c_str() );
	msg->putS( "serial", serial.c_str() );
	int number = msg->getI( "serial", -1 );
	zMsgDispatchNow( msg );
	assert( projectData.collections.count == 0 && gSpectraSelfModelActive == 1 );
	// The live run's pointer record with the serial of the bytes.
	ZHashTable* withPtr = new ZHashTable;
	withPtr->putS( "type", "Vek_SpectraSelfModelComplete" );
	withPtr->putP( "spectraInfo", &g_SpectraInfo );
	withPtr->putS( "serial", serial.c_str() );
	bool live = number == g_SpectraInfo.serial;
	zMsgDispatchNow( withPtr );
	assert( ( projectData.collections.count == 2 ) == live );
	assert( ( gSpectraSelfModelActive == 0 ) == live );
	// The live numbers themselves are taken.
	if ( !live ) {
		ZHashTable* ok = new ZHashTable;
		ok->putS( "type", "Vek_SpectraSelfModelComplete" );
		ok->putP( "spectraInfo", &g_SpectraInfo );
		ok->putI( "serial", g_SpectraInfo.serial );
		zMsgDispatchNow( ok );
		assert( projectData.collections.count == 2 && gSpectraSelfModelActive == 0 );
	}
	projectData.clear();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return 0;
}
