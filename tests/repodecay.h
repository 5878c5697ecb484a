// The repository data of the mouse roads: a collection of one trace, A's
// decay exp(-3 t) at t = 0, 0.1, ... 0.4, shown as "Imported A decay" from
// "decay.txt"; and the widget that shows a given text.
#ifndef VEK_TESTS_REPODECAY_H
#define VEK_TESTS_REPODECAY_H

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "zui.h"

#include <math.h>

inline TraceCollection* addDecayCollection() {
	ZTLVec<KineticTrace*> traces;
	KineticTrace* t = new KineticTrace;
	t->init( 1, 8, 0, 0 );
	for ( int k = 0; k < 5; k++ ) {
		double y = exp( -3.0 * k * 0.1 );
		t->add( k * 0.1, &y );
	}
	t->properties.putS( "name", "A decay" );
	traces.add( t );
	TraceCollection* c = projectData.addAsCollection( traces );
	c->properties.putS( "optime", "Imported A decay" );
	c->properties.putS( "source", "decay.txt" );
	return c;
}

// z or the first of its descendants whose "text" is text; null when none.
inline ZUI* widgetWithText( ZUI* z, const char* text ) {
	if ( !z ) return nullptr;
	if ( z->isS( "text", text ) ) return z;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( ZUI* f = widgetWithText( c, text ) ) return f;
	return nullptr;
}

#endif
