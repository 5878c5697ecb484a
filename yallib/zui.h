// zui: ZUI, the widget base class of the user interface.
//
// A widget is a property table: ZUI derives from ZHashTable (through the
// empty ZUIHash), so every property of a widget is a record of its own
// table; the position, size, flags, name, scroll, translation and goal
// properties are bound to plain members (zuiVarLookup) that shadow the
// table. A widget lives in one tree (parent, first child, siblings), is
// registered under a unique name, and is made by class name from a template.
//
// The class is implemented along its facility's seams:
//   zui.cpp         properties, notify messages, names, tree, geometry,
//                   factory and cloning, death and garbage collection
//   zui_style.cpp   styles and inherited ("*") properties
//   zui_layout.*    layout managers (pack, table, border) and instructions
//   zui_route.*     message routing, focus, modal stack, key bindings, the
//                   shared press behaviour and the messages every widget
//                   understands
//   zui_exec.cpp    the ".zui" description language
//   zui_frame.cpp   per-frame update, dirty rectangles, rendering, colours
//                   and text
//
// Invariants kept here:
// - The registry (zuiByNameHash) holds exactly the live named widgets under
//   their current names; a widget that dies or is destroyed leaves it.
// - Dead widgets are detached and linked through nextSibling on the dead
//   list until the next garbage collection destroys them.
// - Pointer properties are read only from pointer records set by code: a
//   text or number stored under a key reads as no pointer.
// - Message texts a widget sends are the program's own formats; outside
//   text goes into messages as table values (zMsgQueue(ZHashTable*)).
// All of it runs on the main thread.
#ifndef ZUI_H
#define ZUI_H

#include "zhashtable.h"
#include "zui_layout.h"
#include "zui_route.h"

#include <string>
#include <vector>

#define ZUI_PRINTF( f, a ) __attribute__( ( format( printf, f, a ) ) )

class ZUIHash : public ZHashTable {
  public:
	ZUIHash( int slots = 0 ) : ZHashTable( slots ) {}
};

class ZUI : public ZUIHash {
  public:
	// ==== members (bound keys in quotes) ====================================
	float x, y;                   // "x", "y": lower left corner in the parent, pixels, y up
	float w, h;                   // "w", "h": size, pixels
	int layoutManual;             // "layoutManual": placed by its own layout instructions
	int layoutIgnore;             // "layoutIgnore": left out of the parent's layout
	int hidden;                   // "hidden": not drawn, not laid out, no routed messages
	int container;                // "container": lays out its children through a manager
	char* name;                   // "name": registered name (owned copy), or null
	float scrollX, scrollY;       // "scrollX", "scrollY": offset of the children
	float translateX, translateY; // "translateX", "translateY": extra offset of the widget
	float goalX, goalY;           // "goalX", "goalY": position glided to while drawn
	int stylesPending;            // styles and "*" properties are applied at the next update
	ZUI* parent;                  // tree links (null when absent)
	ZUI* headChild;
	ZUI* nextSibling; // also links the dead list
	ZUI* prevSibling;
	// The child attached last: the tail of the children when it is still a
	// child of this widget without a next sibling (checked before use, so a
	// reordering only costs one walk); never a widget that left this one.
	ZUI* tailChildHint;
	// The answers of querying layoutQuery calls in the current layout pass,
	// the next one to replace.
	enum { LAYOUT_WISHES = 4 };
	ZUILayoutWish layoutWishes[LAYOUT_WISHES];
	int layoutWishNext;
	ZUILayoutProps layoutPropsRead; // see layoutProps()

	// ==== class-level state ==================================================
	static ZHashTable zuiByNameHash;           // registered name -> widget
	static ZHashTable* factoryTablePtrs;       // class name -> template (made at first registration)
	static ZHashTable* factoryTableSize;       // class name -> object size
	static ZHashTable* factoryTableSuperclass; // class name -> base class name ("NONE" for ZUI)
	static ZUI templateCopy;                   // the template of class "ZUI"
	static ZUI* deadHead;                      // dead list, linked through nextSibling
	static ZHashTable zuiWantUpdates;          // widget identity -> "update" value
	static int zuiLayoutRequest;               // non-zero: a layout pass is due
	// 1: layout reuses what it measured while its inputs stay the same: a
	// widget asked again within one pass for its wish under the same limits
	// and sizes answers what it worked out before; layout properties, the
	// text of a number field and the size of a label or a number field are
	// kept until the widget's table (or the fonts, the number, the program's
	// text) changes. 0: the old path, everything read and measured at every ask.
	static int _layoutReuse;
	static int layoutPassNumber;   // numbers the outermost layout() calls; 0 between them
	static int layoutDepth;        // layout() calls running
	static int zuiErrorTrapping;   // unknown classes become ZUI, errors collect
	static char* zuiErrorMsg;      // collected factory errors (malloc), or null
	static int defaultNameCounter; // numbers "zui-%d", starts at 1

	// Routing state (zui_route.cpp). The modal stack grows as needed.
	static ZUI** modalStack;                        // open modal widgets, bottom first
	static int modalStackTop;                       // index of the top entry, -1 when empty
	static int modalStackAlloc;                     // entries allocated
	static ZUI* focusStack[2];                      // the focused widget in [1]
	static int focusStackTop;                       // 1 with a focused widget, else 0
	static ZHashTable globalKeyBindings;            // key name -> message text
	static ZHashTable aboveModalKeyBindings;        // the same for keys that also work under a modal widget
	static ZUIModalKeyBinding* headModalKeyBinding; // newest first
	static int _zuiKeyEvent;                        // "Key" messages routed
	// Runs ".zui" text for the "ZUIExecuteFile" message; the interpreter
	// (zuiExecuteText) unless a caller installs another.
	static int ( *zuiExecuteHook )( const char* text );

	// Frame state (zui_frame.cpp).
	static double zuiTime, zuiLastTime; // frame time of this and the previous update, s
	static int zuiFrameCounter;         // updates so far
	static int _lastLayoutFrame;        // zuiFrameCounter at the last layout pass
	static float rootW, rootH;          // window size, pixels
	static int dirtyRects[64][4];       // x, y, w, h in window pixels
	static int dirtyRectCount;          // rectangles listed
	static int postLayoutRender;        // the next render draws the whole tree
	static int _useDirtyRects;          // draw only the dirty rectangles
	static int _drawDirtyRects;         // outline the dirty rectangles after drawing
	static int _cullUnseen;             // 1: skip widgets outside what may be drawn, and idle frames
	static int renderedWidgets;         // render() calls made by recurseRender, for measurements
	static ZHashTable colorPaletteHash; // colour name -> 0xRRGGBBAA
	static ZUI* zuiRendering;           // the widget whose render() runs now, or null

	// ==== construction ======================================================
	ZUI();                                              // scratch object: empty table, no links
	ZUI( const char* className, const char* baseName ); // a class template (registers the class)
	virtual ~ZUI();
	ZUI( const ZUI& ) = delete;
	ZUI& operator=( const ZUI& ) = delete;

	// ==== virtual operations ================================================
	virtual void destruct() {}                         // frees what a subclass owns, just before deletion
	virtual void beginDragAndDrop( float x, float y ); // zui_dragdrop.cpp
	virtual void updateDragAndDrop();
	virtual void endDragAndDrop();
	virtual void dirty( int left = 0, int right = 0, int top = 0, int bottom = 0 );
	virtual void recurseRender( int rect );
	virtual void render() {}
	virtual void factoryInit() {}
	virtual void init();
	virtual ZUI* cloneMe( const char* newName );
	virtual ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH,
	                                                float& outW, float& outH, int query );
	virtual void layout( float W, float H );
	virtual void update() {}
	virtual void handleMsg( ZHashTable* msg );
	// A new object of this widget's class with all members zero (the factory's copy of a template).
	virtual ZUI* factoryNew() { return new ZUI(); }

	// ==== properties ========================================================
	int has( const char* key );
	// 'F', 'I' or 'S' for a bound key, 0 for any other.
	static char zuiBoundType( const char* key );
	char* getS( const char* key, const char* dflt = 0 );
	int getI( const char* key, int dflt = 0 );
	unsigned int getU( const char* key, unsigned int dflt = 0 );
	long long getL( const char* key, long long dflt = 0 );
	float getF( const char* key, float dflt = 0.f );
	double getD( const char* key, double dflt = 0.0 );
	// Pointer records set by code only; any other record reads as absent.
	void* getp( const char* key, void* dflt = 0 );
	int isS( const char* key, const char* text );

	void putS( const char* key, const char* text );
	void putI( const char* key, int v );
	void putU( const char* key, unsigned int v );
	void putL( const char* key, long long v );
	void putF( const char* key, float v );
	void putD( const char* key, double v );
	void putP( const char* key, void* ptr, int owned = 0, int deleteIfNull = 0 );
	// Formats (any length) and stores with putS, then runs the notify once more.
	void putKeyStr( const char* key, const char* fmt, ... ) ZUI_PRINTF( 3, 4 );

	// Exact getters and raw puts are not offered on widgets: each is a broken invariant.
	int geti( const char* key, int dflt = 0 );
	unsigned int getu( const char* key, unsigned int dflt = 0 );
	long long getl( const char* key, long long dflt = 0 );
	float getf( const char* key, float dflt = 0.f );
	double getd( const char* key, double dflt = 0.0 );
	void putB( const char* key, const void* bytes, int len );

	// The table's dump and "parent=%s\n"; a new text released with delete [].
	char* dumpToString();

	// ==== notify messages ===================================================
	void setNotifyMsg( const char* key, const char* msg );
	void appendNotifyMsg( const char* key, const char* msg );
	const char* getNotifyMsg( const char* key );
	void checkNotifyMsg( const char* key );

	// ==== names =============================================================
	// Registers under newName (empty: a generated "zui-%d"), leaving the old
	// name. A name registered to another widget is a broken invariant.
	void registerAs( const char* newName );
	// Renames as registerAs does, but a name held by another live widget is
	// refused with a trace line (0) and the old name stays. 1 on success.
	int rename( const char* newName );
	static ZUI* zuiFindByName( const char* name );
	// Every widget in the name registry, listed first so that the caller may
	// register or remove widgets while it goes through them.
	static std::vector<ZUI*> zuiRegisteredWidgets();

	// ==== tree ==============================================================
	void attachTo( ZUI* parent );
	ZUI* detachFrom();
	static void orderAbove( ZUI* z, ZUI* ref );
	static void orderBelow( ZUI* z, ZUI* ref );
	int isMyChild( const char* childName );
	int isMyAncestor( ZUI* z );
	int childCount();
	void killChildren();
	int canLayout() { return !hidden && !layoutManual && !layoutIgnore; }

	// ==== geometry ==========================================================
	void getXY( float& _x, float& _y ) { _x = x, _y = y; }
	void getWH( float& _w, float& _h ) { _w = w, _h = h; }
	void getXYWH( float& _x, float& _y, float& _w, float& _h ) { _x = x, _y = y, _w = w, _h = h; }
	void getWindowXY( float& wx, float& wy );
	void getLocalXY( float& lx, float& ly );
	int containsLocal( float lx, float ly ) { return lx >= 0 && lx < w && ly >= 0 && ly < h; }
	void move( float newX, float newY );
	void resize( float newW, float newH, int requestLayout = 1 );
	void moveNear( const char* who, const char* where, float dx, float dy );
	ZUI* findByCoord( float wx, float wy );
	ZUI* findByCoordWithAttribute( float wx, float wy, const char* key, const char* value,
	                               int includeHidden );

	// ==== factory and cloning ===============================================
	static void factoryRegisterClass( ZUI* templ, int size, const char* className, const char* baseName );
	static ZUI* factory( const char* name, const char* className );
	static ZUI* clone( ZUI* z, const char* name );
	static void zuiSetErrorTrap( int on );

	// ==== drag and drop (zui_dragdrop.cpp) ===================================
	static ZUI* dragZuiSource;             // the widget dragged, or null
	static ZUI* dragZuiTarget;             // the accepting widget under the mouse, or null
	static float dragOffsetX, dragOffsetY; // half the source's size: the picture is centred on the mouse
	static int dragTextureId;              // the source's picture; -1 when none
	static int dragCapturePending;         // the picture is taken at the next drawing
	static double cancelTime;              // start of a fly-back, s; -1 when none runs
	static float cancelX, cancelY;         // mouse position of a cancelled drop
	static void renderDragAndDrop();       // the feedback, drawn after the tree
	static void resetDragAndDrop();        // no drag, no picture, no fly-back
	static double dragFlyBackSeconds( float distance ); // time a fly-back takes over distance pixels
	void pixelsToTexture( int texture );

	// ==== the ".zui" description language (zui_exec.cpp) ======================
	// Executes the lines of text; args (may be null) holds the variables.
	// Ends with a layout request.
	static void zuiExecute( const char* text, ZHashTable* args = nullptr );
	// Executes a file; 0 (traced) when it cannot be read.
	static int zuiExecuteFile( const char* path, ZHashTable* args = nullptr );

	// ==== death =============================================================
	void die();
	static void zuiGarbageCollect();

	// ==== styles (zui_style.cpp) ============================================
	void styleUpdate();
	void propertiesInherit();
	static void propertiesRunInheritOnAll();
	void styleChanged( ZHashTable* msg );

	// ==== layout (zui_layout.cpp) ===========================================
	// The wished size within maxW x maxH; the cells when not querying. wishW
	// and wishH (when given) receive the wish before it is limited to maxW x maxH.
	ZUILayoutCell* layoutQuery( float& outW, float& outH, int query, float maxW, float maxH, float parentW,
	                            float parentH, float* wishW = 0, float* wishH = 0 );
	ZUILayoutCell* layoutDispatch( float maxW, float maxH, float parentW, float parentH, float& outW,
	                               float& outH, int query );
	ZUILayoutCell* layoutPack( float maxW, float maxH, float& outW, float& outH, int query );
	ZUILayoutCell* layoutBorder( float maxW, float maxH, float& outW, float& outH, int query );
	ZUILayoutCell* layoutTable( float maxW, float maxH, float& outW, float& outH, int query );
	// Reverse Polish instruction over W, H, w, h; a malformed one traces and gives 0.
	static float layoutParseInstruction( const char* text, float W, float H, float w, float h, int* ok = 0 );
	static void layoutRequest() { zuiLayoutRequest++; }
	// The layout properties with the group (ZUI_LAYOUT_QUERY, ...) read from
	// the table again when it changed (on the old path, at every call).
	const ZUILayoutProps& layoutProps( int group );
	// The weight of table column k (from 0), "table_colWeight<k+1>".
	float layoutColWeight( int k );

	// ==== routing (zui_route.cpp) ===========================================
	static void zuiDispatchTree( ZHashTable* msg );
	void dispatch( ZHashTable* msg );
	// Formats (any length), splits at ";" outside quotes and queues each part
	// as sent by this widget ("fromZUI", "$this" resolved). Pass outside text
	// through the table form below, never into the format.
	void zMsgQueue( const char* fmt, ... ) ZUI_PRINTF( 2, 3 );
	// Queues a message table as sent by this widget; the queue owns it.
	void zMsgQueue( ZHashTable* msg );
	void focus( int on );
	void modal( int on );
	static void zuiBindKey( const char* key, const char* msg );
	// A binding that also works while a modal widget is open, once the modal
	// widget and its focused field have left the key unused (the window's
	// own display keys).
	static void zuiBindKeyAboveModal( const char* key, const char* msg );
	static void modalKeysBind( ZUI* z );
	static void modalKeysUnbind( ZUI* z );
	static void modalKeysClear();
	void getMouseLocalXY( float& lx, float& ly );
	int requestExclusiveMouse( int mode, int on );
	void recurseVisibilityNotify( int shown );
	static ZUI* zuiFocused() { return focusStackTop > 0 ? focusStack[focusStackTop] : 0; }

	// ==== shared interaction behaviour (zui_route.cpp) =======================
	// What every clickable widget does, so a widget class adds only its
	// properties, layout and drawing.
	enum {
		ZUI_PRESS_NONE = 0, // the message was no part of a press
		ZUI_PRESS_DOWN,     // a left press inside began: the mouse is held, "pressed" is 1
		ZUI_PRESS_MOVED,    // the pointer left or re-entered while held: "pressed" followed it
		ZUI_PRESS_CLICK,    // released while pressed: a click
		ZUI_PRESS_CANCEL,   // released after leaving: no click
	};
	// Queues the message text stored under key as this widget's ("%s", never
	// as a format); 1 when the key held a text.
	int sendStoredMsg( const char* key );
	// Stores "pressed"; on a change redraws and queues "sendMsgOnDown" (on) or
	// "sendMsgOnUp" (off) when present. 1 when it changed.
	int setPressed( int on );
	// The press behaviour: a left press inside ("ZUIMouseClickOn", dir D,
	// which L) is used, takes the mouse and presses; while held, leaving
	// releases the press and re-entering presses again ("ZUIMouseLeave",
	// "ZUIMouseEnter" with "dragging"); the release ("ZUIMouseReleaseDrag")
	// ends the hold and is a click only while still pressed.
	int pressBehavior( ZHashTable* msg );
	static ZUI* zuiModalTop() { return modalStackTop >= 0 ? modalStack[modalStackTop] : 0; }

	// ==== frame path (zui_frame.cpp) ========================================
	static void zuiUpdate( double now );
	static void zuiRenderTree( ZUI* z );
	static void zuiReshape( float w, float h );
	static void dirtyAll();
	static void dirtyRectAdd( int x, int y, int w, int h );
	void setUpdate( int on );
	void scissorIntersect( int sx, int sy, int sw, int sh );
	void begin3d( int setViewport );
	void end3d();
	static void setColorI( unsigned int rgba );
	static void setColorS( const char* colorName );
	static unsigned int colorPaletteLookup( const char* colorName );
	void setupColor( const char* key );
	unsigned int getColorI( const char* key );
	static void scaleAlpha( float f );
	static unsigned int byteOrderReverse( unsigned int v );
	void printSize( const char* text, float& pw, float& ph, float& descender, int flags = 0 );
	void print( const char* text, float px, float py, int flags = 0 );
	// A text as one drawn line shows it: the font has no glyph for a line
	// break or a tab (it draws an empty box), so breaks at the end are left
	// out and a break or tab inside becomes a blank. print draws this.
	static std::string lineAsDrawn( const char* text );
	float printWordWrap( const char* text, float px, float top, float pw, float ph, float* outW = 0,
	                     float* outH = 0 );

  private:
	void unlinkFromParent();
	void queueMovedOrResized( const char* type, float o1, float o2, float n1, float n2 );
	friend struct ZUIInternal;
};

// The interpreter as the execute hook: runs text without variables.
int zuiExecuteText( const char* text );

// Declares the factory copy of a widget class (inside its class body).
#define ZUI_FACTORY( Cls )                                                                                   \
	ZUI* factoryNew() override {                                                                             \
		return new Cls();                                                                                    \
	}

#endif
