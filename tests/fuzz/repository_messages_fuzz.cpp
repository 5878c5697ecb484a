// Fuzz target: the messages of the repository section and its plots as the
// widgets and the plot buttons send them. A fixed repository (a collection
// of two traces, a three-dimensional spectra collection, SVD amplitudes)
// is listed and plotted; every line of the bytes is a message, delivered
// when its type is one of those handlers', and what they queue is delivered
// in turn (at most 256 messages). Ids, addresses, row numbers and numbers
// come from the bytes: none may reach a record that does not exist, ranges
// stay finite and ordered, and the repository keeps every trace a
// collection lists.
#include "_vek.h"
#include "kineticbase_trace.h"
#include "view_datalist.h"
#include "view_repoplots.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_list.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::set<std::string> types = {
    "Vek_Plot3DViewMode",  "Vek_PlotSVScaleMode",       "Vek_PlotSpectraResidual", "Vek_PlotDataLog",
    "Vek_DataPlotClicked", "Vek_SpectraAnimate",        "Vek_RepoAutoscale",       "Vek_ShowRepoTraces",
    "Vek_DetachRepo",      "Vek_DeleteRawData",         "Vek_AssignSigma",         "dataItemClick",
    "Vek_SVDVectorToggle", "Vek_UpdateProjectDataList",
};

void deliverIfOurs( ZHashTable* m ) {
	if ( !types.count( m->getS( "type", "" ) ) ) {
		delete m;
		return;
	}
	zMsgDispatchNow( m );
}

KineticTrace* trace( int rows, int cols ) {
	KineticTrace* k = new KineticTrace;
	k->init( rows, cols, 0, 1 );
	std::vector<double> v( (size_t)rows );
	for ( int c = 0; c < cols; c++ ) {
		for ( int r = 0; r < rows; r++ )
			v[(size_t)r] = r + 0.5 * c;
		k->add( 400 + c, v.data() );
	}
	for ( int r = 0; r < rows; r++ )
		k->rowCoords[r] = 0.1 * ( r + 1 );
	return k;
}

void setUp() {
	static int once = 0;
	if ( !once ) {
		once = 1;
		ZUI* root = ZUI::factory( "root", "ZUI" );
		ZUI::factory( "dataList", "ZUIList" )->attachTo( root );
		ZUI* area = ZUI::factory( "pluginPanel", "ZUIPanel" );
		area->attachTo( root );
		gPluginPanel = area;
	}
	viewDataRemove();
	projectData.clear();
	ZTLVec<KineticTrace*> v;
	v.add( trace( 1, 5 ) );
	v.add( trace( 1, 1 ) );
	projectData.addAsCollection( v )->properties.putI( "plot", 1 );
	ZTLVec<KineticTrace*> s;
	s.add( trace( 3, 4 ) );
	TraceCollection* c3 = projectData.addAsCollection( s );
	c3->properties.putI( "dimensions", 3 );
	c3->properties.putI( "vsWavelength", 1 );
	c3->properties.putI( "plot", 1 );
	ZTLVec<KineticTrace*> u;
	u.add( trace( 1, 3 ) );
	TraceCollection* cu = projectData.addAsCollection( u );
	cu->properties.putI( "spectralAmplitudesSVD", 1 );
	viewDataCreate( 0 );
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	setUp();
	std::string text( (const char*)data, size );
	size_t start = 0;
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
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		for ( int k = 0; k < c->traceIds.count; k++ )
			assert( projectData.getTraceFromId( c->traceIds.items[k] ) );
		if ( ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", c->properties.getI( "id", -1 ) ) ) ) {
			double x0 = p->getD( "x0", 0 ), x1 = p->getD( "x1", 1 );
			assert( std::isfinite( x0 ) && std::isfinite( x1 ) && x0 < x1 );
		}
	}
	ZUI::zuiGarbageCollect();
	return 0;
}
