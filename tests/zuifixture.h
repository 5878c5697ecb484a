// A widget tree without pixels for the widget toolkit's tests: every case
// starts with an empty registry, an empty message queue, no modal widget, no
// focus and no key bindings, a 640 x 480 window, and a default handler that
// records each delivered message's text form before routing it into the
// tree. frame(now) runs one frame: dispatch, update, and (when asked) render.
#ifndef ZUIFIXTURE_H
#define ZUIFIXTURE_H

#include "zmsg.h"
#include "zui.h"
#include "zuireset.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Every widget under z in tree order: position, size, scroll, scroll range
// and the stored wish of a forced widget (-1 where absent).
inline void zuiLayoutGeometry( ZUI* z, std::vector<float>& out ) {
	out.insert( out.end(),
	            { z->x, z->y, z->w, z->h, z->scrollX, z->scrollY, z->ZHashTable::getF( "maxScrollY", -1 ),
	              z->ZHashTable::getF( "_requestW", -1 ) } );
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		zuiLayoutGeometry( c, out );
}

// The text form of a message: its keys in order, "key=value" joined by
// blanks, without the queue's own keys (those beginning "__").
inline std::string zuiMsgText( ZHashTable* m ) {
	std::vector<std::string> parts;
	for ( int i = 0; i < m->size; i++ ) {
		const char* k = m->getKey( i );
		if ( !k || !strncmp( k, "__", 2 ) ) continue;
		std::string key = k;
		const char* v = m->getValS( i );
		parts.push_back( key + "=" + ( v ? v : "" ) );
	}
	std::sort( parts.begin(), parts.end() );
	std::string text;
	for ( const std::string& p : parts )
		text += ( text.empty() ? "" : " " ) + p;
	return text;
}

// The edit of the value field named ended with text, as its editor reports
// it (ZUIVar_EditCallback to the field), delivered at once.
inline void zuiVarTyped( const char* field, const char* text ) {
	ZHashTable* edit = new ZHashTable;
	edit->putS( "type", "ZUIVar_EditCallback" );
	edit->putS( "toZUI", field );
	edit->putS( "text", text );
	zMsgDispatchNow( edit );
}

// A widget that records the types its handleMsg receives and uses messages
// when its property "consume" names their type (or is "all").
class ZUIRecorder : public ZUI {
  public:
	ZUI_FACTORY( ZUIRecorder )
	std::vector<std::string> got;      // types received, in order
	std::vector<std::string> gotTexts; // their text forms
	ZUIRecorder() {}
	ZUIRecorder( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void handleMsg( ZHashTable* msg ) override {
		std::string type = msg->getS( "type", "" );
		got.push_back( type );
		gotTexts.push_back( zuiMsgText( msg ) );
		ZUI::handleMsg( msg );
		std::string consume = ZHashTable::getS( "consume", "" );
		if ( consume == "all" || consume == type ) msg->putS( "__used__", "1" );
	}
	int count( const char* type ) { return (int)std::count( got.begin(), got.end(), std::string( type ) ); }
};

// A leaf that wishes the size in its properties "wantW" and "wantH".
class ZUIBox : public ZUIRecorder {
  public:
	ZUI_FACTORY( ZUIBox )
	ZUIBox() {}
	ZUIBox( const char* cls, const char* base ) : ZUIRecorder( cls, base ) {}
	ZUILayoutCell* layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
	                                        int ) override {
		outW = ZHashTable::getF( "wantW", 0 );
		outH = ZHashTable::getF( "wantH", 0 );
		return nullptr;
	}
};

class ZUITree : public ::testing::Test {
  public:
	static ZUITree* current;
	std::vector<std::string> delivered; // text forms of the messages the default handler saw

	static void defaultHandler( ZHashTable* msg ) {
		if ( current ) current->delivered.push_back( zuiMsgText( msg ) );
		ZUI::zuiDispatchTree( msg );
	}

	static void drain() {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}

	static void reset() {
		zuiTestReset();
		drain();
	}

	void SetUp() override {
		current = this;
		zMsgSetHandler( "default", defaultHandler );
		reset();
	}
	void TearDown() override {
		reset();
		current = nullptr;
	}

	// A registered widget of the class, attached to parent when given.
	template <class T = ZUIRecorder>
	T* make( const char* name, ZUI* parent = nullptr, const char* cls = nullptr ) {
		ZUI* z = ZUI::factory( name, cls ? cls : defaultClass<T>() );
		if ( parent ) z->attachTo( parent );
		return (T*)z;
	}
	template <class T> static const char* defaultClass() { return "ZUI"; }

	// z or the first of its descendants whose "localName" is localName; null
	// when there is none.
	static ZUI* local( ZUI* z, const char* localName ) {
		if ( !z ) return nullptr;
		if ( z->isS( "localName", localName ) ) return z;
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			if ( ZUI* f = local( c, localName ) ) return f;
		return nullptr;
	}
	// A left click on b: the press and the release straight to its handler.
	static void click( ZUI* b ) {
		ZHashTable down( 8 ), up( 8 );
		down.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
		up.putEncoded( "type=ZUIMouseReleaseDrag" );
		b->handleMsg( &down );
		b->handleMsg( &up );
	}
	// The children of parent that are not in before (the dialogs opened
	// since), in order.
	static std::vector<ZUI*> childrenSince( ZUI* parent, const std::vector<ZUI*>& before ) {
		std::vector<ZUI*> out;
		for ( ZUI* c = parent->headChild; c; c = c->nextSibling )
			if ( std::find( before.begin(), before.end(), c ) == before.end() ) out.push_back( c );
		return out;
	}

	// Hands the message written as text straight to z's handler; 1 when z
	// used it.
	static int deliverTo( ZUI* z, const char* text ) {
		ZHashTable m;
		m.putEncoded( text );
		z->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}
	// As above, the message carrying the local mouse position lx, ly.
	static int deliverTo( ZUI* z, const char* text, float lx, float ly ) {
		ZHashTable m;
		m.putEncoded( text );
		m.putF( "localX", lx );
		m.putF( "localY", ly );
		z->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}

	// A registered widget "root" of w x h, the window's size set to match.
	ZUI* makeRoot( int w, int h ) {
		ZUI* r = make<ZUI>( "root" );
		ZUI::rootW = w, ZUI::rootH = h;
		r->w = (float)w, r->h = (float)h;
		return r;
	}

	// One frame: dispatch the queue, update the tree.
	void frame( double now ) {
		zMsgDispatch( now );
		ZUI::zuiUpdate( now );
	}

	// The number of delivered messages whose text form contains every fragment.
	int deliveredWith( std::vector<std::string> fragments ) {
		int n = 0;
		for ( const std::string& d : delivered ) {
			bool all = true;
			for ( const std::string& f : fragments )
				all = all && d.find( f ) != std::string::npos;
			n += all;
		}
		return n;
	}
};

template <> inline const char* ZUITree::defaultClass<ZUIRecorder>() {
	return "ZUIRecorder";
}
template <> inline const char* ZUITree::defaultClass<ZUIBox>() {
	return "ZUIBox";
}

// One definition per test program: the templates and the current fixture.
#define ZUI_TEST_CLASSES()                                                                                   \
	static ZUIRecorder zuiRecorderTemplate( "ZUIRecorder", "ZUI" );                                          \
	static ZUIBox zuiBoxTemplate( "ZUIBox", "ZUIRecorder" );                                                 \
	ZUITree* ZUITree::current = nullptr;

#endif
