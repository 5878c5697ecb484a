// Fuzz target: the ChiScape block (the analysis with its boundary sets,
// grids and plot list). The first byte chooses a seekable stream or a pipe
// (bit 0); the rest is the block. What loads is used as the panels and the
// report use it: queried, exported as text and written again; then, loaded
// as the program's analysis, its surfaces are built and its plot records
// become list rows with their panels (no drawing).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "fuzzstream.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "view_chiscapelist.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zmsg.h"
#include "zui_list.h"

// The surfaces and list rows of what loaded into the program's analysis.
static void buildViews( const uint8_t* data, size_t size ) {
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, !( data[0] & 1 ) );
	if ( !f ) return;
	gChiScapeData.clear();
	int ok = gChiScapeData.loadBinary( f );
	fclose( f );
	if ( ok ) {
		copyChiScapeDataToHeightFields();
		ZUIList* list = (ZUIList*)ZUI::factory( nullptr, "ZUIList" );
		addChiscapeDataToList( &gChiScapeData, list, 1 );
		ZTLPVec<PlotData>& plots = gChiScapeData.plotData.plots;
		for ( int i = 0; i < plots.count; i++ ) {
			setPlotDimsFromData( nullptr, plots.items[i] );
			ZUI* p = ZUI::zuiFindByName(
			    ZTmpStr( "Vek_ChiscapePlotPanel_%d", plots.items[i]->props.getI( "id", -1 ) ) );
			if ( p ) p->die();
		}
		list->reset();
		list->die();
		ZUI::zuiGarbageCollect();
	}
	gChiScapeData.clear();
	resetHeightFields();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 262144 ) return 0;
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, !( data[0] & 1 ) );
	if ( !f ) return 0;
	std::unique_ptr<ChiScapeData> cs( new ChiScapeData );
	int ok = cs->loadBinary( f );
	fclose( f );
	if ( !ok ) return 0;

	cs->canResume();
	int loose = 0;
	cs->isWellConstrained( &loose );
	for ( int i = 0; i < cs->paramCountAll(); i++ ) {
		const char* name = cs->paramByOrder( i )->name;
		double lo = cs->getMinParamValueForChi2Threshold( name, cs->chi2 * 2, nullptr, true, false );
		double hi = cs->getMaxParamValueForChi2Threshold( name, cs->chi2 * 2, nullptr, true, true );
		// A bound lies at its fit's value or beyond it, carried out along the
		// parameter's profile, never back inside.
		for ( bool upper : { false, true } ) {
			ChiScapeBound b = cs->paramBoundForChi2Threshold( name, cs->chi2 * 2, upper, true, false );
			double extreme = upper ? hi : lo;
			if ( b.fit && ( upper ? b.value < extreme : b.value > extreme ) ) abort();
			if ( !b.fit && b.value != ( upper ? -1e100 : 1e100 ) ) abort();
		}
	}
	FitSet* within = cs->createFitSetForChi2Threshold( 1.5, 0 );
	within->clear( false );
	delete within;
	char* out = nullptr;
	size_t len = 0;
	FILE* w = open_memstream( &out, &len );
	if ( w ) {
		cs->writeText( w );
		cs->saveBinary( w );
		fclose( w );
	}
	free( out );
	buildViews( data, size );
	return 0;
}
