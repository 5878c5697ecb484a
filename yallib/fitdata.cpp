// fitdata: the fit records every experiment carries.
//
// Each evaluation trace of a fit context has exactly one owner: clearing
// deletes them, copying duplicates them.
#include "fitdata.h"

#include "kineticbase_trace.h"

#include <string.h>

void fitDataContext::clearEvalTraces() {
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		delete evalTrace[i];
		evalTrace[i] = nullptr;
	}
}

void fitDataContext::copyValuesFrom( const fitDataContext& src ) {
	if ( &src == this ) return;
	clearEvalTraces();
	memcpy( (void*)this, (const void*)&src, sizeof( *this ) );
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		if ( !src.evalTrace[i] ) continue;
		evalTrace[i] = new KineticTrace;
		evalTrace[i]->copy( *src.evalTrace[i] );
	}
}

FitData::FitData() {}

FitData::~FitData() {}

void FitData::copy( FitData&, KineticSystem*, KineticSystem*, bool ) {}
