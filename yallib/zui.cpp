// zui: the widget base: bound members and the property layer, notify
// messages, names and path look-up, the tree, geometry, the class factory
// with templates and cloning, death and garbage collection.
//
// Sections: BOUND KEYS, PROPERTIES, NOTIFY, NAMES, TREE, GEOMETRY, FACTORY,
// DEATH.
#include "zui.h"
#include "zstr.h"

#include "zmsg.h"
#include "zmousemsg_glfw.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <assert.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Maps each registered name to its widget. An entry is cleared by storing a null pointer with
// deleteIfNull set, and only while it still points at the widget being removed, so a name that
// another widget has taken keeps its entry.
ZHashTable ZUI::zuiByNameHash( 64 );
// The three class tables are created by the first registration rather than being static objects:
// templates such as templateCopy register from their constructors during static initialisation,
// whose order across files is not fixed, while these null pointers are in place before any of it
// runs.
ZHashTable* ZUI::factoryTablePtrs = nullptr;
ZHashTable* ZUI::factoryTableSize = nullptr;
ZHashTable* ZUI::factoryTableSuperclass = nullptr;
// Widgets that died but are not yet destroyed, linked through nextSibling; die pushes onto it and
// zuiGarbageCollect empties it.
ZUI* ZUI::deadHead = nullptr;
// Keyed by the raw bytes of a widget pointer, not by a name.
ZHashTable ZUI::zuiWantUpdates( 64 );
int ZUI::zuiLayoutRequest = 0;
// While set, factory records an unknown class in zuiErrorMsg and builds a plain widget instead of
// stopping the program.
int ZUI::zuiErrorTrapping = 0;
char* ZUI::zuiErrorMsg = nullptr;
// Source of automatic names: the first unnamed widget becomes "zui-1", the next "zui-2", and so
// on.
int ZUI::defaultNameCounter = 1;
// The ZUI class's own template, registered with base "NONE" by its constructor; factory also falls
// back to it for unknown classes.
ZUI ZUI::templateCopy( "ZUI", "NONE" );

// =====================================================================
// BOUND KEYS
// =====================================================================

namespace {

// A bound key: the member it stands for and its type letter (F, I or S).
struct ZUIBoundKey {
	const char* key; // property key
	size_t offset;   // offset of the member in ZUI
	// 'S' is used only by name, whose text is owned by the widget and released with free.
	char type;       // 'F' float, 'I' int, 'S' owned text
};

// Stringifies the member, so the key is the member's own name: ZUI_BOUND( x, 'F' ) gives { "x",
// offsetof( ZUI, x ), 'F' }.
#define ZUI_BOUND( m, t )                                                                                    \
	{ #m, offsetof( ZUI, m ), t }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The members that properties read and write in place instead of in the hash table. A key listed
// here never reaches the table through the typed getters and putters, except the name key while no
// name is set.
const ZUIBoundKey zuiVarLookup[] = {
    ZUI_BOUND( x, 'F' ),
    ZUI_BOUND( y, 'F' ),
    ZUI_BOUND( w, 'F' ),
    ZUI_BOUND( h, 'F' ),
    ZUI_BOUND( layoutManual, 'I' ),
    ZUI_BOUND( layoutIgnore, 'I' ),
    ZUI_BOUND( hidden, 'I' ),
    ZUI_BOUND( container, 'I' ),
    ZUI_BOUND( name, 'S' ),
    ZUI_BOUND( scrollX, 'F' ),
    ZUI_BOUND( scrollY, 'F' ),
    ZUI_BOUND( translateX, 'F' ),
    ZUI_BOUND( translateY, 'F' ),
    ZUI_BOUND( goalX, 'F' ),
    ZUI_BOUND( goalY, 'F' ),
};
#pragma GCC diagnostic pop
#undef ZUI_BOUND

// The bound key of this name, or null. Most keys are rejected by their first letter.
const ZUIBoundKey* boundFind( const char* key ) {
	if ( !key ) return nullptr;
	// The accepted letters are the first letters of the bound keys (l for layoutManual and
	// layoutIgnore, s for the scroll offsets, t for the translations, g for the goals). "dead" is
	// rejected here at once; "class" passes and then fails every comparison.
	switch ( key[0] ) {
	case 'x':
	case 'y':
	case 'w':
	case 'h':
	case 'l':
	case 'c':
	case 'n':
	case 's':
	case 't':
	case 'g':
		break;
	default:
		return nullptr;
	}
	// Comparing the first character before strcmp skips most of the table's entries cheaply.
	for ( const ZUIBoundKey& b : zuiVarLookup )
		if ( b.key[0] == key[0] && !strcmp( b.key, key ) ) return &b;
	return nullptr;
}

// The caller must have checked the entry's type: the bytes at the offset are read as the requested
// type without a check.
float& memberF( ZUI* z, const ZUIBoundKey* b ) {
	return *(float*)( (char*)z + b->offset );
}
int& memberI( ZUI* z, const ZUIBoundKey* b ) {
	return *(int*)( (char*)z + b->offset );
}

} // namespace

// =====================================================================
// CONSTRUCTION
// =====================================================================

ZUI::ZUI()
    : ZUIHash( 0 ), x( 0 ), y( 0 ), w( 0 ), h( 0 ), layoutManual( 0 ), layoutIgnore( 0 ), hidden( 0 ),
      container( 0 ), name( nullptr ), scrollX( 0 ), scrollY( 0 ), translateX( 0 ), translateY( 0 ),
      goalX( 0 ), goalY( 0 ), stylesPending( 0 ), parent( nullptr ), headChild( nullptr ),
      nextSibling( nullptr ), prevSibling( nullptr ), tailChildHint( nullptr ), layoutWishes(),
      layoutWishNext( 0 ) {}

// Registers this object as the template of className; the size recorded here is sizeof( ZUI ).
ZUI::ZUI( const char* className, const char* baseName ) : ZUI() {
	factoryRegisterClass( this, (int)sizeof( *this ), className, baseName );
}

ZUI::~ZUI() {
	// A destroyed widget leaves the registry, the update table and the stacks.
	if ( name ) {
		// The registry entry is cleared only when it still names this widget.
		if ( zuiByNameHash.getp( name ) == this ) zuiByNameHash.putP( name, nullptr, 0, 1 );
		free( name );
		name = nullptr;
	}
	ZUI* self = this;
	// The update table is consulted only when the widget's own table holds the key "update".
	if ( ZHashTable::has( "update" ) && zuiWantUpdates.has( &self, sizeof( self ) ) )
		zuiWantUpdates.bputB( &self, sizeof( self ), nullptr, 0 );
	// The focus stack is reset only when this widget is on top of it.
	if ( focusStackTop > 0 && focusStack[focusStackTop] == this ) focusStackTop = 0;
	// Removes every occurrence, walking down so the entries that the memmove shifts have already
	// been checked. Example [A, B, A] with top 2: i=2 drops the last A (top 1), i=1 keeps B, i=0
	// drops A and shifts B down (top 0).
	for ( int i = modalStackTop; i >= 0; i-- )
		if ( modalStack[i] == this ) {
			memmove( &modalStack[i], &modalStack[i + 1], sizeof( ZUI* ) * (size_t)( modalStackTop - i ) );
			modalStackTop--;
		}
	modalKeysUnbind( this );
	if ( parent ) unlinkFromParent();
	// Children are orphaned, not destroyed: each keeps existing with no parent and no siblings.
	for ( ZUI* c = headChild; c; ) {
		ZUI* next = c->nextSibling;
		c->parent = nullptr;
		c->nextSibling = c->prevSibling = nullptr;
		c = next;
	}
	headChild = nullptr;
	tailChildHint = nullptr;
	// The owned pointers of the table go with the widget.
	ZHashTable::clear( 1, 1 );
}

// =====================================================================
// PROPERTIES
// =====================================================================

char ZUI::zuiBoundType( const char* key ) {
	// 0 for any key stored in the table.
	const ZUIBoundKey* b = boundFind( key );
	return b ? b->type : 0;
}

// A bound key always counts as present, even the name while unset.
int ZUI::has( const char* key ) {
	if ( boundFind( key ) ) return 1;
	return ZHashTable::has( key );
}

char* ZUI::getS( const char* key, const char* dflt ) {
	const ZUIBoundKey* b = boundFind( key );
	char* out = nullptr;
	if ( b ) {
		// Numeric members are converted into text through the table's converter; a set name is
		// returned as the member itself, and an unset name falls through to the table.
		if ( b->type == 'F' ) {
			convert( zhFLT, &memberF( this, b ), 4, zhSTR, &out, nullptr );
			return out;
		}
		if ( b->type == 'I' ) {
			convert( zhS32, &memberI( this, b ), 4, zhSTR, &out, nullptr );
			return out;
		}
		if ( name ) return name;
	}
	return ZHashTable::getS( key, dflt );
}

// Reads a bound member into *v as the table's number type; 0 when the key is not
// bound (or is the unset text member).
template <class T> static int boundNumber( ZUI* z, const char* key, int toType, T* v ) {
	const ZUIBoundKey* b = boundFind( key );
	if ( !b ) return 0;
	char* out;
	if ( b->type == 'F' )
		z->convert( zhFLT, &memberF( z, b ), 4, toType, &out, nullptr );
	else if ( b->type == 'I' )
		z->convert( zhS32, &memberI( z, b ), 4, toType, &out, nullptr );
	else if ( z->name )
		z->convert( zhSTR, z->name, (int)strlen( z->name ) + 1, toType, &out, nullptr );
	else
		return 0;
	memcpy( v, out, sizeof( T ) );
	return 1;
}

int ZUI::getI( const char* key, int dflt ) {
	const ZUIBoundKey* b = boundFind( key );
	// Int members return directly; a float member or the name goes through boundNumber's
	// conversion.
	if ( b && b->type == 'I' ) return memberI( this, b ); // the frequent case, no conversion
	int v;
	if ( boundNumber( this, key, zhS32, &v ) ) return v;
	return ZHashTable::getI( key, dflt );
}

unsigned int ZUI::getU( const char* key, unsigned int dflt ) {
	unsigned int v;
	if ( boundNumber( this, key, zhU32, &v ) ) return v;
	return ZHashTable::getU( key, dflt );
}

long long ZUI::getL( const char* key, long long dflt ) {
	long long v;
	if ( boundNumber( this, key, zhS64, &v ) ) return v;
	return ZHashTable::getL( key, dflt );
}

float ZUI::getF( const char* key, float dflt ) {
	const ZUIBoundKey* b = boundFind( key );
	if ( b && b->type == 'F' ) return memberF( this, b );
	float v;
	if ( boundNumber( this, key, zhFLT, &v ) ) return v;
	return ZHashTable::getF( key, dflt );
}

double ZUI::getD( const char* key, double dflt ) {
	const ZUIBoundKey* b = boundFind( key );
	// A float member is widened, so the result carries only float precision.
	if ( b && b->type == 'F' ) return memberF( this, b );
	double v;
	if ( boundNumber( this, key, zhDBL, &v ) ) return v;
	return ZHashTable::getD( key, dflt );
}

void* ZUI::getp( const char* key, void* dflt ) {
	// Only a pointer record set by code counts: a number or a text under the
	// key (from a message or a description file) never becomes an address.
	int type = ZHashTable::getType( key );
	if ( type != zhPTR && type != zhPFR ) return dflt;
	return ZHashTable::getp( key, dflt );
}

int ZUI::isS( const char* key, const char* text ) {
	// A missing key and a null text both compare as empty: isS( "missing", nullptr ) is 1.
	const char* v = getS( key, "" );
	return !strcmp( v ? v : "", text ? text : "" );
}

void ZUI::putS( const char* key, const char* text ) {
	const ZUIBoundKey* b = boundFind( key );
	// A text for a numeric member is parsed: to double for floats ("12.5" sets x to 12.5) and
	// directly to a 32-bit int for ints; the text member renames the widget, which also updates
	// the registry.
	if ( b && text ) {
		if ( b->type == 'S' ) {
			rename( text );
		} else {
			double d = 0;
			char* out;
			convert( zhSTR, text, (int)strlen( text ) + 1, zhDBL, &out, nullptr );
			memcpy( &d, out, sizeof( d ) );
			if ( b->type == 'F' )
				memberF( this, b ) = (float)d;
			else {
				int i;
				convert( zhSTR, text, (int)strlen( text ) + 1, zhS32, &out, nullptr );
				memcpy( &i, out, sizeof( i ) );
				memberI( this, b ) = i;
			}
		}
	} else {
		ZHashTable::putS( key, text );
	}
	// Every put ends by queueing the notify message stored for the key, if any.
	checkNotifyMsg( key );
}

void ZUI::putI( const char* key, int v ) {
	const ZUIBoundKey* b = boundFind( key );
	// An int put to the float members or to a set name is fatal, reported with the table's type
	// assertion text; the name key while unset goes to the table.
	if ( b && b->type == 'I' )
		memberI( this, b ) = v;
	else if ( b && ( b->type == 'F' || name ) )
		__assert_fail( "_valType == zhS32", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	else
		ZHashTable::putI( key, v );
	checkNotifyMsg( key );
}

void ZUI::putF( const char* key, float v ) {
	const ZUIBoundKey* b = boundFind( key );
	if ( b && b->type == 'F' )
		memberF( this, b ) = v;
	else if ( b && ( b->type == 'I' || name ) )
		__assert_fail( "_valType == zhFLT", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	else
		ZHashTable::putF( key, v );
	checkNotifyMsg( key );
}

void ZUI::putD( const char* key, double v ) {
	const ZUIBoundKey* b = boundFind( key );
	// Ints clamp into the 32-bit range and NaN (the only value unequal to itself) becomes 0: 3e9
	// gives 2147483647, -3e9 gives -2147483648, 2.7 gives 2. The name member becomes the "%g"
	// text, 1.5 giving "1.5".
	if ( !b )
		ZHashTable::putD( key, v );
	else if ( b->type == 'F' )
		memberF( this, b ) = (float)v;
	else if ( b->type == 'I' )
		memberI( this, b ) = v != v              ? 0
		                     : v > 2147483647.0  ? 2147483647
		                     : v < -2147483648.0 ? (int)-2147483647 - 1
		                                         : (int)v;
	else
		rename( ZTmpStr( "%g", v ) );
	checkNotifyMsg( key );
}

// A bound key refuses the table-only types (the text member only while set).
static int zuiRefusesTableOnly( ZUI* z, const char* key ) {
	const ZUIBoundKey* b = boundFind( key );
	return b && ( b->type != 'S' || z->name );
}

void ZUI::putU( const char* key, unsigned int v ) {
	if ( zuiRefusesTableOnly( this, key ) )
		__assert_fail( "_valType == zhU32", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	ZHashTable::putU( key, v );
	checkNotifyMsg( key );
}

void ZUI::putL( const char* key, long long v ) {
	if ( zuiRefusesTableOnly( this, key ) )
		__assert_fail( "_valType == zhS64", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	ZHashTable::putL( key, v );
	checkNotifyMsg( key );
}

void ZUI::putP( const char* key, void* ptr, int owned, int deleteIfNull ) {
	if ( zuiRefusesTableOnly( this, key ) )
		__assert_fail( "_valType == zhPTR || _valType == zhPFR", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	ZHashTable::putP( key, ptr, owned, deleteIfNull );
	checkNotifyMsg( key );
}

void ZUI::putKeyStr( const char* key, const char* fmt, ... ) {
	va_list args;
	va_start( args, fmt );
	std::string text = zStrFormatV( fmt, args );
	va_end( args );
	putS( key, text.c_str() );
	checkNotifyMsg( key );
}

// The lower-case getters and putB end the program on widgets; properties go through the typed
// getters and putters above.
static void zuiNotOffered( const char* what ) {
	__assert_fail( what, __FILE__, __LINE__, "not offered on widgets" );
}
int ZUI::geti( const char*, int ) {
	zuiNotOffered( "geti not offered on ZUI" );
	return 0;
}
unsigned int ZUI::getu( const char*, unsigned int ) {
	zuiNotOffered( "getu not offered on ZUI" );
	return 0;
}
long long ZUI::getl( const char*, long long ) {
	zuiNotOffered( "getl not offered on ZUI" );
	return 0;
}
float ZUI::getf( const char*, float ) {
	zuiNotOffered( "getf not offered on ZUI" );
	return 0;
}
double ZUI::getd( const char*, double ) {
	zuiNotOffered( "getd not offered on ZUI" );
	return 0;
}
void ZUI::putB( const char*, const void*, int ) {
	zuiNotOffered( "putB not offered on ZUI" );
}

// The table's dump is released with delete[], and the result is allocated with new[] for the
// caller to release the same way.
char* ZUI::dumpToString() {
	char* table = ZHashTable::dumpToString();
	std::string text = table;
	delete[] table;
	text += "parent=";
	text += parent && parent->name ? parent->name : "";
	text += "\n";
	char* copy = new char[text.size() + 1];
	memcpy( copy, text.c_str(), text.size() + 1 );
	return copy;
}

// =====================================================================
// NOTIFY
// =====================================================================

static std::string zuiNotifyKey( const char* key ) {
	// The key "hidden" maps to "notify-hidden"; these records live in the widget's table.
	return std::string( "notify-" ) + ( key ? key : "" );
}

void ZUI::setNotifyMsg( const char* key, const char* msg ) {
	ZHashTable::putS( zuiNotifyKey( key ).c_str(), msg );
}

void ZUI::appendNotifyMsg( const char* key, const char* msg ) {
	std::string k = zuiNotifyKey( key );
	const char* old = ZHashTable::getS( k.c_str(), nullptr );
	// Joins with ';' unless either side already supplies one: "a" then "b" gives "a;b", "a;" then
	// "b" gives "a;b". msg must not be null.
	if ( !old || !*old ) {
		ZHashTable::putS( k.c_str(), msg );
		return;
	}
	std::string joined = old;
	if ( joined.back() != ';' && msg[0] != ';' ) joined += ";";
	joined += msg;
	ZHashTable::putS( k.c_str(), joined.c_str() );
}

const char* ZUI::getNotifyMsg( const char* key ) {
	return ZHashTable::getS( zuiNotifyKey( key ).c_str(), "" );
}

void ZUI::checkNotifyMsg( const char* key ) {
	// A widget with an empty table has no notify records, so the look-up is skipped.
	if ( !key || !numRecords ) return;
	const char* text = ZHashTable::getS( zuiNotifyKey( key ).c_str(), nullptr );
	if ( text && *text ) {
		std::string copy = text; // queueing may replace the table's buffer
		// Queued through "%s", so the stored text is never taken as a format.
		zMsgQueue( "%s", copy.c_str() );
	}
}

// =====================================================================
// NAMES
// =====================================================================

void ZUI::registerAs( const char* requested ) {
	// A copy first: the text may be this widget's own name, freed below.
	std::string wanted = requested ? requested : "";
	// An empty or null name gets the next automatic name, which must not be taken yet.
	if ( wanted.empty() ) {
		wanted = "zui-" + std::to_string( defaultNameCounter++ );
		assert( zuiByNameHash.getS( wanted.c_str() ) == 0 );
	}
	const char* newName = wanted.c_str();
	// Re-registering the same name for the same widget changes nothing; a new name must be free,
	// or the assertion stops the program.
	if ( name && !strcmp( name, newName ) && zuiByNameHash.getp( name ) == this ) return;
	assert( !zuiByNameHash.getp( newName ) );
	if ( name ) {
		if ( zuiByNameHash.getp( name ) == this ) zuiByNameHash.putP( name, nullptr, 0, 1 );
		free( name );
	}
	name = strdup( newName );
	zuiByNameHash.putP( name, this );
}

int ZUI::rename( const char* newName ) {
	// Returns 0 for a dead widget or a name held by another widget, 1 otherwise; an empty name
	// gives an automatic one.
	if ( ZHashTable::getI( "dead", 0 ) ) return 0; // a dead widget stays out of the registry
	if ( newName && *newName ) {
		ZUI* holder = (ZUI*)zuiByNameHash.getp( newName );
		if ( holder && holder != this ) {
			trace( "ZUI: the name '%s' belongs to another widget; '%s' keeps its name\n", newName,
			       name ? name : "" );
			return 0;
		}
	}
	registerAs( newName );
	return 1;
}

std::vector<ZUI*> ZUI::zuiRegisteredWidgets() {
	std::vector<ZUI*> all;
	// Entries cleared by storing null pointers are skipped.
	for ( int i = 0; i < zuiByNameHash.size; i++ )
		if ( zuiByNameHash.getType( i ) == zhPTR && zuiByNameHash.getValp( i ) )
			all.push_back( (ZUI*)zuiByNameHash.getValp( i ) );
	return all;
}

ZUI* ZUI::zuiFindByName( const char* path ) {
	if ( !path ) return nullptr;
	// "dlg/ok" finds the registered widget "dlg", then the first descendant whose localName is the
	// whole rest ("ok"); the rest may hold further slashes and is not split.
	const char* slash = strchr( path, '/' );
	if ( !slash ) return (ZUI*)zuiByNameHash.getp( path );
	std::string head( path, (size_t)( slash - path ) );
	ZUI* top = (ZUI*)zuiByNameHash.getp( head.c_str() );
	if ( !top ) return nullptr;
	const char* rest = slash + 1;
	// Depth first, children in list order; the stack grows as needed.
	std::vector<ZUI*> stack;
	for ( ZUI* c = top->headChild; c; c = c->nextSibling )
		stack.push_back( c );
	// Each sibling run is reversed so the first child is popped first, giving a preorder in list
	// order.
	std::reverse( stack.begin(), stack.end() );
	while ( !stack.empty() ) {
		ZUI* z = stack.back();
		stack.pop_back();
		if ( !strcmp( z->getS( "localName", "" ), rest ) ) return z;
		size_t mark = stack.size();
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			stack.push_back( c );
		std::reverse( stack.begin() + (long)mark, stack.end() );
	}
	return nullptr;
}

// =====================================================================
// TREE
// =====================================================================

void ZUI::unlinkFromParent() {
	// The tail hint moves back to the previous sibling; the parent's head changes only when this
	// widget was the head.
	if ( parent && parent->tailChildHint == this ) parent->tailChildHint = prevSibling;
	if ( prevSibling )
		prevSibling->nextSibling = nextSibling;
	else if ( parent && parent->headChild == this )
		parent->headChild = nextSibling;
	if ( nextSibling ) nextSibling->prevSibling = prevSibling;
	nextSibling = prevSibling = nullptr;
	parent = nullptr;
}

void ZUI::attachTo( ZUI* _parent ) {
	assert( _parent );
	// Detaching first keeps the widget in one sibling list at a time.
	if ( parent ) detachFrom();
	parent = _parent;
	if ( !_parent->headChild ) {
		_parent->headChild = this;
	} else {
		// Appending is constant time while the hint holds (filling a long
		// list would otherwise walk every sibling on every row).
		ZUI* last = _parent->tailChildHint;
		// The hint is trusted only while it is still a child of this parent with no next sibling,
		// that is the true tail; otherwise the list is walked from the head.
		if ( !last || last->parent != _parent || last->nextSibling ) last = _parent->headChild;
		while ( last->nextSibling )
			last = last->nextSibling;
		last->nextSibling = this;
		prevSibling = last;
	}
	_parent->tailChildHint = this;
	nextSibling = nullptr;
	// The new parent can change styles and layout, so both are requested again.
	stylesPending = 1;
	layoutRequest();
}

ZUI* ZUI::detachFrom() {
	ZUI* old = parent;
	if ( !old ) return nullptr;
	unlinkFromParent();
	layoutRequest();
	return old;
}

void ZUI::orderAbove( ZUI* z, ZUI* ref ) {
	// Moves z to just after ref, or to the end when ref is null; nothing happens unless z comes
	// before ref. The tail hint is left as is; attachTo checks the hint before using it.
	if ( !z || !z->parent ) return;
	ZUI* p = z->parent;
	if ( !ref ) {
		if ( !z->nextSibling ) return;
		ref = z;
		while ( ref->nextSibling )
			ref = ref->nextSibling;
	} else {
		// Only when z comes before ref.
		ZUI* s = z->nextSibling;
		while ( s && s != ref )
			s = s->nextSibling;
		if ( !s ) return;
	}
	z->unlinkFromParent();
	// unlinkFromParent cleared the parent, which the widget keeps.
	z->parent = p;
	z->prevSibling = ref;
	z->nextSibling = ref->nextSibling;
	if ( ref->nextSibling ) ref->nextSibling->prevSibling = z;
	ref->nextSibling = z;
}

void ZUI::orderBelow( ZUI* z, ZUI* ref ) {
	// Moves z to just before ref, only when ref comes before z; z becomes the head when ref was.
	if ( !z || !ref || !z->parent || z == ref ) return;
	ZUI* p = z->parent;
	// Only when ref comes before z.
	ZUI* s = z->prevSibling;
	while ( s && s != ref )
		s = s->prevSibling;
	if ( !s ) return;
	z->unlinkFromParent();
	z->parent = p;
	z->nextSibling = ref;
	z->prevSibling = ref->prevSibling;
	if ( ref->prevSibling )
		ref->prevSibling->nextSibling = z;
	else
		p->headChild = z;
	ref->prevSibling = z;
}

// Compares registered names of direct children only.
int ZUI::isMyChild( const char* childName ) {
	for ( ZUI* c = headChild; c; c = c->nextSibling )
		if ( c->name && childName && !strcmp( c->name, childName ) ) return 1;
	return 0;
}

int ZUI::isMyAncestor( ZUI* z ) {
	for ( ZUI* p = parent; p; p = p->parent )
		if ( p == z ) return 1;
	return 0;
}

int ZUI::childCount() {
	int n = 0;
	for ( ZUI* c = headChild; c; c = c->nextSibling )
		n++;
	return n;
}

void ZUI::killChildren() {
	for ( ZUI* c = headChild; c; ) {
		// The next sibling is saved first: die detaches the child and reuses nextSibling for the
		// dead list.
		ZUI* next = c->nextSibling;
		c->die();
		c = next;
	}
}

// =====================================================================
// GEOMETRY
// =====================================================================

void ZUI::getWindowXY( float& wx, float& wy ) {
	// Adds each ancestor's position, translation and scroll. Example: x 10 under a parent at x 100
	// with scrollX -5 gives 105.
	wx = x + translateX;
	wy = y + translateY;
	for ( ZUI* p = parent; p; p = p->parent ) {
		wx += p->x + p->translateX + p->scrollX;
		wy += p->y + p->translateY + p->scrollY;
	}
}

void ZUI::getLocalXY( float& lx, float& ly ) {
	float wx, wy;
	getWindowXY( wx, wy );
	// Converts the given window point to this widget's coordinates in place.
	lx -= wx;
	ly -= wy;
}

void ZUI::queueMovedOrResized( const char* type, float o1, float o2, float n1, float n2 ) {
	int moved = !strcmp( type, "ZUIMoved" );
	// Moves fill oldX/oldY/newX/newY, resizes oldW/oldH/newW/newH, each as "%f" text, addressed by
	// name.
	ZHashTable* msg = new ZHashTable( 16 );
	msg->putS( "type", type );
	msg->putS( moved ? "oldX" : "oldW", ZTmpStr( "%f", o1 ) );
	msg->putS( moved ? "oldY" : "oldH", ZTmpStr( "%f", o2 ) );
	msg->putS( moved ? "newX" : "newW", ZTmpStr( "%f", n1 ) );
	msg->putS( moved ? "newY" : "newH", ZTmpStr( "%f", n2 ) );
	msg->putS( "toZUI", name ? name : "" );
	::zMsgQueue( msg );
}

void ZUI::move( float newX, float newY ) {
	if ( newX == x && newY == y ) return;
	queueMovedOrResized( "ZUIMoved", x, y, newX, newY );
	// A move is a jump: the goal follows, so drawing does not glide back.
	x = goalX = newX;
	y = goalY = newY;
}

void ZUI::resize( float newW, float newH, int requestLayout ) {
	// The message goes out only on a real change; a layout is requested whenever asked.
	if ( newW != w || newH != h ) {
		queueMovedOrResized( "ZUIResized", w, h, newW, newH );
		w = newW;
		h = newH;
	}
	if ( requestLayout ) layoutRequest();
}

void ZUI::moveNear( const char* who, const char* where, float dx, float dy ) {
	ZUI* z = zuiFindByName( who );
	if ( !z ) return;
	float zx, zy, px = 0, py = 0;
	z->getWindowXY( zx, zy );
	// 'T' puts the point at the other widget's y plus its height, 'B' at its y minus this widget's
	// height, anything else at 0, 0; the offsets are then added and the point clamped to the root
	// size or else the viewport.
	if ( where && where[0] == 'T' ) {
		px = zx;
		py = zy + z->h;
	} else if ( where && where[0] == 'B' ) {
		px = zx;
		py = zy - h;
	}
	px += dx;
	py += dy;
	float vw = (float)zMouseMsgViewportW, vh = (float)zMouseMsgViewportH;
	if ( rootW > 0 ) vw = rootW;
	if ( rootH > 0 ) vh = rootH;
	px = px < 0 ? 0 : ( px > vw ? vw : px );
	py = py < 0 ? 0 : ( py > vh ? vh : py );
	// The point is taken in the parent's coordinates, so the widget lands on it.
	float ox = 0, oy = 0;
	if ( parent ) {
		parent->getWindowXY( ox, oy );
		ox += parent->scrollX;
		oy += parent->scrollY;
	}
	// Subtracting the parent's window position and scroll and this widget's translation makes
	// getWindowXY return the clamped point afterwards.
	move( px - ox - translateX, py - oy - translateY );
}

ZUI* ZUI::findByCoord( float wx, float wy ) {
	// Children are tried first, in list order, so the first hit child's deepest hit descendant
	// wins over this widget; hidden state is not consulted.
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		ZUI* hit = c->findByCoord( wx, wy );
		if ( hit ) return hit;
	}
	float lx = wx, ly = wy;
	getLocalXY( lx, ly );
	return containsLocal( lx, ly ) ? this : nullptr;
}

ZUI* ZUI::findByCoordWithAttribute( float wx, float wy, const char* key, const char* value,
                                    int includeHidden ) {
	if ( hidden && !includeHidden ) return nullptr;
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		ZUI* hit = c->findByCoordWithAttribute( wx, wy, key, value, includeHidden );
		if ( hit ) return hit;
	}
	float lx = wx, ly = wy;
	getLocalXY( lx, ly );
	if ( !containsLocal( lx, ly ) ) return nullptr;
	// A missing key reads as the key's own text, so it matches only when value equals the key.
	const char* v = getS( key, key );
	return !strcmp( v ? v : "", value ? value : "" ) ? this : nullptr;
}

// =====================================================================
// FACTORY
// =====================================================================

void ZUI::factoryRegisterClass( ZUI* templ, int size, const char* className, const char* baseName ) {
	if ( !factoryTablePtrs ) {
		factoryTablePtrs = new ZHashTable( 64 );
		factoryTableSize = new ZHashTable( 64 );
		factoryTableSuperclass = new ZHashTable( 64 );
	}
	// Registering a class name again replaces its template, size and base.
	factoryTablePtrs->putP( className, templ );
	factoryTableSize->putI( className, size );
	factoryTableSuperclass->putS( className, baseName );
}

void ZUI::init() {
	ZHashTable::init( 64 );
	factoryInit();
}

ZUI* ZUI::factory( const char* newName, const char* className ) {
	assert( factoryTablePtrs );
	const char* cls = className ? className : "";
	int size = factoryTableSize->getI( cls, 0 );
	ZUI* templ = (ZUI*)factoryTablePtrs->getp( cls, nullptr );
	// Unknown class: fatal unless trapping is on; then the message is appended to zuiErrorMsg (the
	// class text is cut to 900 characters to fit the temporary text) and a plain ZUI is built,
	// still recording the requested class.
	if ( !size || !templ ) {
		if ( !zuiErrorTrapping )
			__assert_fail( "size && templateCopy", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
		std::string msg = zuiErrorMsg ? zuiErrorMsg : "";
		msg += ZTmpStr( "ZUI Error: Factory failed to find type=%.900s\n", cls ).s;
		free( zuiErrorMsg );
		zuiErrorMsg = strdup( msg.c_str() );
		templ = &templateCopy;
	}
	ZUI* z = templ->factoryNew();
	// The new widget gets a fresh table and its class before being registered, so registerAs and
	// factoryInit see them.
	z->ZHashTable::init( 64 );
	z->ZHashTable::putS( "class", cls );
	z->registerAs( newName );
	z->factoryInit();
	z->stylesPending = 1;
	z->appendNotifyMsg( "hidden", "type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this" );
	return z;
}

ZUI* ZUI::cloneMe( const char* newName ) {
	ZUI* z = factory( newName, ZHashTable::getS( "class", "ZUI" ) );
	// The table is replaced by a copy of this widget's records; of the bound members, only these
	// four ints are copied, and the name is the new one.
	z->ZHashTable::clear( 64, 1 );
	z->copyFrom( *this );
	z->layoutManual = layoutManual;
	z->layoutIgnore = layoutIgnore;
	z->hidden = hidden;
	z->container = container;
	return z;
}

ZUI* ZUI::clone( ZUI* z, const char* newName ) {
	ZUI* copy = z->cloneMe( newName );
	// Children are cloned recursively with automatic names and attached in list order, so their
	// order is kept.
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		clone( c, nullptr )->attachTo( copy );
	return copy;
}

void ZUI::zuiSetErrorTrap( int on ) {
	// Switching the trap either way discards the messages gathered so far.
	free( zuiErrorMsg );
	zuiErrorMsg = nullptr;
	zuiErrorTrapping = on;
}

// =====================================================================
// DEATH
// =====================================================================

void ZUI::die() {
	// An immortal widget is only detached and stays alive.
	if ( ZHashTable::getI( "immortal", 0 ) ) {
		detachFrom();
		return;
	}
	// Children die first, depth first; the next sibling is saved because die relinks the child
	// into the dead list.
	for ( ZUI* c = headChild; c; ) {
		ZUI* next = c->nextSibling;
		c->die();
		c = next;
	}
	// Leaves the modal stack wherever it stands, the focus and the modal key
	// list, so nothing keeps a widget that the next collection destroys.
	for ( int i = modalStackTop; i >= 0; i-- )
		if ( modalStack[i] == this ) {
			memmove( &modalStack[i], &modalStack[i + 1], sizeof( ZUI* ) * (size_t)( modalStackTop - i ) );
			modalStackTop--;
		}
	if ( zuiFocused() == this ) focusStackTop = 0;
	// A drag of this widget, or onto it, ends with it.
	if ( dragZuiSource == this ) resetDragAndDrop();
	if ( dragZuiTarget == this ) dragZuiTarget = nullptr;
	modalKeysUnbind( this );
	if ( name && zuiByNameHash.getp( name ) == this ) zuiByNameHash.putP( name, nullptr, 0, 1 );
	ZUI* self = this;
	zuiWantUpdates.bputB( &self, sizeof( self ), nullptr, 0 );
	// The dead flag makes rename refuse from now on.
	putI( "dead", 1 );
	detachFrom();
	// The widget stays allocated and reachable through deadHead, linked by nextSibling, until
	// zuiGarbageCollect.
	nextSibling = deadHead;
	prevSibling = nullptr;
	deadHead = this;
}

void ZUI::zuiGarbageCollect() {
	// Each widget is unlinked before destruct and delete; dead children are already on the list,
	// since die pushed them.
	while ( deadHead ) {
		ZUI* z = deadHead;
		deadHead = z->nextSibling;
		z->nextSibling = nullptr;
		z->destruct();
		delete z;
	}
}
