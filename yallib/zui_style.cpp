// zui_style: styles and inherited ("*") properties.
//
// A style object is an ordinary registered widget whose records (and its
// ancestors' records) serve as defaults for every widget that names it in
// "style" or inherits a "*style"; a record "*k" on an ancestor gives every
// descendant the value of k. Both write table records only, without notify
// messages, and mark what they wrote ("inherit_style_" + k, "inherit_prop_"
// + k, a 4-byte raw record holding 1), so a later application may replace
// an applied value while values the widget set itself are kept. Keys and
// markers may be of any length; the style chain may be of any depth.
#include "zui.h"

#include "ztrace.h"

#include <string.h>

#include <string>
#include <vector>

// 1 when z holds the marker of this kind for key k.
static int zuiHasMarker( ZUI* z, const char* kind, const char* k ) {
	std::string marker = std::string( kind ) + k;
	return z->ZHashTable::has( marker.c_str() );
}

static void zuiSetMarker( ZUI* z, const char* kind, const char* k ) {
	std::string marker = std::string( kind ) + k;
	int one = 1;
	z->bputB( marker.c_str(), -1, &one, 4, zhBIN );
}

// Copies record i of src into key of z (same type and value; an owned
// pointer stays with src), without notify.
static void zuiCopyRecord( ZUI* z, ZHashTable* src, int i, const char* key ) {
	int valLen = 0;
	void* val = src->getValb( i, &valLen );
	int type = src->getType( i );
	if ( type == zhPFR ) type = zhPTR;
	z->bputB( key, -1, val, valLen, type );
}

void ZUI::styleUpdate() {
	ZUI* style = nullptr;
	const char* own = ZHashTable::getS( "style", nullptr );
	if ( own && *own ) style = zuiFindByName( own );
	for ( ZUI* p = parent; !style && p; p = p->parent ) {
		const char* s = p->ZHashTable::getS( "*style", nullptr );
		if ( s && *s ) style = zuiFindByName( s );
	}
	if ( !style ) return;

	std::vector<ZUI*> chain; // the style object, then its ancestors up to the root
	for ( ZUI* s = style; s; s = s->parent )
		chain.push_back( s );
	for ( size_t c = chain.size(); c-- > 0; ) {
		ZUI* s = chain[c];
		if ( s == this ) continue;
		for ( int i = 0; i < s->size; i++ ) {
			const char* k = s->getKey( i );
			if ( !k ) continue;
			std::string key = k; // the source's buffers are not touched while copying
			const char* m = key[0] == '*' ? key.c_str() + 1 : key.c_str();
			if ( !ZHashTable::has( key.c_str() ) || zuiHasMarker( this, "inherit_style_", m ) ||
			     zuiHasMarker( this, "inherit_prop_", m ) ) {
				zuiCopyRecord( this, s, i, key.c_str() );
				zuiSetMarker( this, "inherit_style_", m );
			}
		}
	}
}

void ZUI::propertiesInherit() {
	for ( ZUI* p = parent; p; p = p->parent ) {
		for ( int i = 0; i < p->size; i++ ) {
			const char* k = p->getKey( i );
			if ( !k || k[0] != '*' || !k[1] ) continue;
			std::string key = k + 1;
			// A style's record outranks an inherited one, also where the
			// widget inherited the key before its style could be found.
			if ( !ZHashTable::has( key.c_str() ) ||
			     ( zuiHasMarker( this, "inherit_prop_", key.c_str() ) &&
			       !zuiHasMarker( this, "inherit_style_", key.c_str() ) ) ) {
				zuiCopyRecord( this, p, i, key.c_str() );
				zuiSetMarker( this, "inherit_prop_", key.c_str() );
			}
		}
	}
}

void ZUI::propertiesRunInheritOnAll() {
	for ( ZUI* z : zuiRegisteredWidgets() )
		z->propertiesInherit();
}

void ZUI::styleChanged( ZHashTable* msg ) {
	std::string which = msg->getS( "which", "" );
	if ( !msg->has( "which" ) ) {
		if ( !msg->has( "toZUI" ) ) {
			trace( "ZUI: must provide either a stylename or a toZUI for ZUIStyleChanged!\n" );
			return;
		}
		which = ZHashTable::getS( "style", "" );
	}
	if ( strcmp( ZHashTable::getS( "style", "" ), which.c_str() ) ) return;
	ZUI* style = zuiFindByName( which.c_str() );
	if ( !style || style == this ) return;
	for ( int i = 0; i < style->size; i++ ) {
		const char* k = style->getKey( i );
		if ( !k || !( strstr( k, "font" ) || strstr( k, "color" ) || strstr( k, "Color" ) ) ) continue;
		std::string key = k;
		const char* v = style->ZHashTable::getValS( i );
		std::string value = v ? v : "";
		putS( key.c_str(), value.c_str() );
	}
}
