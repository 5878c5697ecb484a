// zui_varedit: ZUIVarEdit (see zui_varedit.h).
#include "zui_varedit.h"

#include "wexutil.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zvars.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

// A static instance made with the class name "ZUIVarEdit" and base "ZUIPanel"; its address is
// exported as zuiVarEditTemplatePtr.
static ZUIVarEdit zuiVarEditTemplate( "ZUIVarEdit", "ZUIPanel" );
ZUI* zuiVarEditTemplatePtr = &zuiVarEditTemplate;

// selectedRow -1 means no drag is running, so render draws no arrow until a left press picks a
// row.
void ZUIVarEdit::factoryInit() {
	ZUIPanel::factoryInit();
	putI( "noScissor", 1 );
	hoverRow = 0;
	selectedRow = -1;
	menuOpen = 0;
	linearDrag = 0;
}

// The name list is emptied before the panel's own teardown runs.
void ZUIVarEdit::destruct() {
	clearView();
	ZUIPanel::destruct();
}

// A null name is stored as an empty string. The same name may be added twice and then fills two
// rows. The result is the new row's index: the third call returns 2.
int ZUIVarEdit::addVar( const char* name ) {
	names.push_back( name ? name : "" );
	return (int)names.size() - 1;
}

// The registry is walked in slot order (zVarsEnum from cursor -1), not sorted, and every name the
// pattern matches is appended, including names already listed.
void ZUIVarEdit::addVarsByRegExp( const char* pattern ) {
	ZRegExp re( pattern ? pattern : "" );
	int cursor = -1;
	ZVarPtr* v = nullptr;
	while ( zVarsEnum( cursor, v ) )
		if ( v && re.test( v->name ) ) addVar( v->name );
}

// The sort ignores case and is stable, so names that differ only in case, such as "Gain" and
// "gain", keep their earlier order.
void ZUIVarEdit::sortViewByName() {
	std::stable_sort( names.begin(), names.end(), []( const std::string& a, const std::string& b ) {
		return strcasecmp( a.c_str(), b.c_str() ) < 0;
	} );
}

// A listed name with no variable sorts after every registered one (0x7fffffff). The variable is
// looked up again at each comparison.
void ZUIVarEdit::sortViewByDeclOrder() {
	auto order = []( const std::string& n ) {
		ZVarPtr* v = zVarsLookup( n.c_str() );
		return v ? v->declOrder : 0x7fffffff;
	};
	std::stable_sort( names.begin(), names.end(),
	                  [&]( const std::string& a, const std::string& b ) { return order( a ) < order( b ); } );
}

void ZUIVarEdit::clearView() {
	names.clear();
}

// Only the name is kept, so a variable registered again under the same name is found afresh here.
ZVarPtr* ZUIVarEdit::getSelectedVar( int row ) {
	if ( row < 0 || row >= (int)names.size() ) return nullptr;
	return zVarsLookup( names[(size_t)row].c_str() );
}

// The line height is the height of "W" in the current font. It is at least 1, so rowAt never
// divides by zero.
float ZUIVarEdit::getLineH() {
	float w = 0, h = 0, d = 0;
	printSize( "W", w, h, d );
	return h >= 1 ? h : 1;
}

// Rows count downward from the top edge h, and the fraction is dropped. With h 100, line height
// 10, localY 85 and scroll 3, the result is 3 + (int)1.5 = 4.
int ZUIVarEdit::rowAt( float localY ) {
	return getI( "scroll" ) + (int)( ( h - localY ) / getLineH() );
}

// max is applied before min, so the registry bound wins when the two cross. With an empty
// registry, any s gives at most -5.
void ZUIVarEdit::setScroll( int s ) {
	s = std::max( s, -10 );
	s = std::min( s, zVarsCount() - 5 );
	putI( "scroll", s );
	dirty();
}

// The line of a variable: "%s = %d" (int, short), "%s = %3.2e" (float, double).
static std::string lineOf( const std::string& name, ZVarPtr* v ) {
	// 64 bytes hold any of these formats. The last branch serves double and every other type
	// through getDouble.
	char buf[64];
	if ( !v )
		return name + " (not a variable)";
	else if ( v->type == ZVT_INT )
		snprintf( buf, sizeof( buf ), "%d", *(int*)v->ptr );
	else if ( v->type == ZVT_SHORT )
		snprintf( buf, sizeof( buf ), "%d", (int)*(short*)v->ptr );
	else if ( v->type == ZVT_FLOAT )
		snprintf( buf, sizeof( buf ), "%3.2e", (double)*(float*)v->ptr );
	else
		snprintf( buf, sizeof( buf ), "%3.2le", v->getDouble() );
	return name + " = " + buf;
}

void ZUIVarEdit::render() {
	ZUIPanel::render();
	float lh = getLineH();
	int scroll = getI( "scroll" );
	// This is the first line's y. A negative scroll pushes the list down by that many lines: h
	// 100, lh 10 and scroll -3 give 100 - 10 - 30 = 60, starting at row 0.
	float y = h - lh + ( scroll < 0 ? (float)scroll * lh : 0 );
	// Drawing stops at the end of the list or once a line would start below the bottom edge. A
	// positive scroll skips that many rows.
	for ( int row = std::max( 0, scroll ); row < (int)names.size() && y >= 0; row++, y -= lh ) {
		setupColor( row == selectedRow ? "selectedTextColor" : "textColor" );
		std::string line = lineOf( names[(size_t)row], getSelectedVar( row ) );
		print( line.c_str(), 12, y + lh );
	}
	// The drag arrow is a vertical line from the press point to the pointer, with two 5-pixel
	// barbs at the pointer. It is hidden while the option menu is open.
	if ( selectedRow >= 0 && !menuOpen ) {
		// The barbs lean back toward the press point: when the pointer is above it, they go 5
		// pixels down from the tip.
		float barb = dragCurY > dragStartY ? -5 : 5;
		// The line width and colour are pushed and popped so they do not reach later drawing.
		glPushAttrib( GL_LINE_BIT | GL_CURRENT_BIT );
		glLineWidth( 1 );
		glColor3ub( 255, 0, 0 );
		glBegin( GL_LINES );
		glVertex2f( dragStartX, dragStartY );
		glVertex2f( dragStartX, dragCurY );
		glVertex2f( dragStartX, dragCurY );
		glVertex2f( dragStartX - 5, dragCurY + barb );
		glVertex2f( dragStartX, dragCurY );
		glVertex2f( dragStartX + 5, dragCurY + barb );
		glEnd();
		glPopAttrib();
	}
}

// The option menu: buttons and a value field one under another, by the
// variable's line (a row of them is wider than the host's column). Every
// control also asks the editor to show the value then in use in the field,
// so a value cut to the variable's range reads as it was cut.
static const char* const optionMenuText =
    ":varEditOptMenu = ZUIPanel\n"
    "{\n"
    "\tparent = root\n"
    "\tlayoutIgnore = 1\n"
    "\tlayout = pack\n"
    "\tpack_side = t\n"
    "\tpack_fillOpposite = 1\n"
    "\tlayout_padX = 2\n"
    "\tlayout_padY = 2\n"
    "\t*layout_cellFill = w\n"
    "\t+panelColor = 0x70709080\n"
    "\t+buttonColor = 0x907090e0\n"
    "\t+buttonPressedColor = 0x707090FF\n"
    "\t+horizLineColor = 0xFFFFFFFF\n"
    "\t+textColor = 0xFFFFFFFF\n"
    "\t:varEditOptMenuDone = ZUIButton\n\t{\n\t\ttext = Done\n"
    "\t\tsendMsg = type=ZUIVarEdit_CreateOptionMenuDone toZUI=$who; type=ZUIDie toZUI=varEditOptMenu\n\t}\n"
    "\t:varEditOptMenuReset = ZUIButton\n\t{\n\t\ttext = Reset\n\t\tsendMsg = type=SetVar key=$key "
    "reset=1; type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuNeg = ZUIButton\n\t{\n\t\ttext = Neg\n\t\tsendMsg = type=SetVar key=$key "
    "scale=-1; type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuPlus = ZUIButton\n\t{\n\t\ttext = +\n\t\tsendMsg = type=SetVar key=$key "
    "delta=+1; type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuMinus = ZUIButton\n\t{\n\t\ttext = -\n\t\tsendMsg = type=SetVar key=$key "
    "delta=-1; type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuZero = ZUIButton\n\t{\n\t\ttext = 0\n\t\tsendMsg = type=SetVar key=$key val=0; "
    "type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuOne = ZUIButton\n\t{\n\t\ttext = 1\n\t\tsendMsg = type=SetVar key=$key val=1; "
    "type=ZUIVarEdit_OptionMenuShowValue toZUI=$who key=$key\n\t}\n"
    "\t:varEditOptMenuEntry = ZUITextEditor\n\t{\n\t\ttext = $val\n\t\tlayout_forceW = 80\n"
    "\t\tsendMsg = type=ZUIVarEdit_CreateOptionMenuDirectEntry toZUI=$who key=$key\n\t}\n"
    "}\n";

// Styles and inherited properties of z and everything under it, at once
// (they are otherwise applied at the next update): the menu is measured
// in its font before it is first drawn.
static void applyStylesNow( ZUI* z ) {
	z->styleUpdate();
	z->propertiesInherit();
	// The flag is cleared once this node's styles and inherited properties have been applied here.
	z->stylesPending = 0;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		applyStylesNow( c );
}

void ZUIVarEdit::createOptionMenu( ZHashTable* args ) {
	// A second request replaces the open menu.
	if ( ZUI* old = zuiFindByName( "varEditOptMenu" ) ) old->die();
	// args carries "who", "key" and "val", the names the menu text uses as $who, $key and $val.
	zuiExecute( optionMenuText, args );
	ZUI* menu = zuiFindByName( "varEditOptMenu" );
	// If the text made no menu, nothing is measured and nothing becomes modal.
	if ( !menu ) return;
	applyStylesNow( menu );
	float mw = 0, mh = 0;
	// The menu is measured against the root size and laid out at exactly that size before it
	// becomes modal.
	menu->layoutQuery( mw, mh, 1, rootW, rootH, rootW, rootH );
	menu->resize( mw, mh, 0 );
	menu->layout( mw, mh );
	menu->modal( 1 );
}

// The text of a value as the variable holds it: an integer as such, a
// floating value in the fewest digits that read back to it.
static std::string valueText( ZVarPtr* v ) {
	char buf[64];
	double d = v->getDouble();
	// An int or short holds an integral value, so "%.0f" writes it exactly.
	if ( v->type == ZVT_INT || v->type == ZVT_SHORT ) {
		snprintf( buf, sizeof( buf ), "%.0f", d );
		return buf;
	}
	// This tries 1 to 17 significant digits and keeps the first text that reads back to the value.
	// A float is compared after narrowing, so 0.1f needs one digit ("0.1") where the double 0.1f
	// would need nine. If no width matches, the 17-digit text stays.
	for ( int digits = 1; digits <= 17; digits++ ) {
		snprintf( buf, sizeof( buf ), "%.*g", digits, d );
		double back = strtod( buf, nullptr );
		if ( v->type == ZVT_FLOAT ? (float)back == (float)d : back == d ) break;
	}
	return buf;
}

static void queueTable( ZUI* from, std::initializer_list<std::pair<const char*, std::string>> kv ) {
	// The table is queued and not freed here.
	ZHashTable* m = new ZHashTable;
	for ( auto& p : kv )
		m->putS( p.first, p.second.c_str() );
	from->zMsgQueue( m );
}

// The format must take exactly one double. The text is cut to 63 characters.
static std::string fmt( const char* f, double v ) {
	char b[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	snprintf( b, sizeof( b ), f, v );
#pragma GCC diagnostic pop
	return b;
}

void ZUIVarEdit::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	// A message marked used skips the panel's own handling at the end.
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	float lx = msg->getF( "localX", 0 ), ly = msg->getF( "localY", 0 );
	// down is set only for a button-press click, not for a release.
	int down = !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" );
	int ctrl = msg->getI( "ctrl", 0 ), shift = msg->getI( "shift", 0 );
	// The widget's name, or an empty text when it has none, serves as "toZUI" so queued requests
	// come back here.
	std::string self = name ? name : "";

	if ( !strcmp( type, "Key" ) &&
	     ( msg->isS( "which", "wheelforward" ) || msg->isS( "which", "wheelbackward" ) ) ) {
		float mx = 0, my = 0;
		getMouseLocalXY( mx, my );
		// The wheel scrolls only while the pointer is inside: forward moves two lines up (scroll -
		// 2). The hover row then follows the new scroll.
		if ( containsLocal( mx, my ) ) {
			setScroll( getI( "scroll" ) + ( msg->isS( "which", "wheelforward" ) ? -2 : 2 ) );
			hoverRow = rowAt( my );
			used();
		}
	} else if ( !strcmp( type, "ZUIMouseMove" ) ) {
		hoverRow = rowAt( ly );
		if ( selectedRow >= zVarsCount() ) hoverRow = std::min( hoverRow, zVarsCount() - 1 );
	} else if ( down && ctrl && shift ) {
		// Ctrl+shift+click doubles (left button) or halves (right button) the clicked variable's
		// linear step: 1 becomes 2 or 0.5. The click is consumed even off any variable.
		if ( ZVarPtr* v = getSelectedVar( rowAt( ly ) ) ) {
			if ( msg->isS( "which", "L" ) ) v->linAdjust *= 2;
			if ( msg->isS( "which", "R" ) ) v->linAdjust /= 2;
		}
		used();
		return;
	} else if ( down && msg->isS( "which", "L" ) ) {
		selectedRow = std::min( rowAt( ly ), zVarsCount() - 1 );
		if ( ZVarPtr* v = getSelectedVar( selectedRow ) ) {
			if ( shift ) {
				// The menu is not built here. The request goes through the queue and returns as
				// ZUIVarEdit_CreateOptionMenu carrying the key and value.
				queueTable( this, { { "type", "ZUIVarEdit_CreateOptionMenu" },
				                    { "key", v->name },
				                    { "val", fmt( "%lf", v->getDouble() ) },
				                    { "toZUI", self } } );
			} else {
				linearDrag = ctrl ? 1 : 0;
				dragStartX = dragCurX = lx;
				dragStartY = dragCurY = ly;
				startValue = v->getDouble();
				// setFromDouble rounds half up, so with 0.4 added an int starting at 5 stays 5
				// until the dragged value reaches 5.5. A start of 0 becomes 0.4, which an
				// exponential drag can scale (to 0.5 after about 11 pixels at expAdjust 50),
				// whereas 0 times any factor stays 0.
				if ( v->type == ZVT_INT || v->type == ZVT_SHORT ) startValue += 0.4;
				// The mouse is taken exclusively so the drag messages below reach this widget.
				requestExclusiveMouse( 1, 1 );
			}
		}
		dirty();
		used();
		return;
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		// This runs for a release of either button. A left drag reports its final value; the mouse
		// is released and the selection cleared.
		if ( ZVarPtr* v = getSelectedVar( selectedRow ) )
			queueTable( this, { { "type", "ZUIVarEdit_VarDoneChange" },
			                    { "key", v->name },
			                    { "val", fmt( "%lf", v->getDouble() ) } } );
		requestExclusiveMouse( 1, 0 );
		selectedRow = -1;
		dirty();
		used();
		return;
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) && msg->getI( "l", 0 ) ) {
		if ( ZVarPtr* v = getSelectedVar( selectedRow ) ) {
			dragCurX = lx, dragCurY = ly;
			double dy = ly - dragStartY;
			// The value is computed from the start of the drag, not step by step, so returning to
			// the press point restores startValue. With dy 20 and linAdjust 1 it is start + 20;
			// with dy 50 and expAdjust 50 it is start × e.
			double val = ( v->adjustMode || linearDrag ) ? startValue + dy * v->linAdjust
			                                             : startValue * exp( dy / v->expAdjust );
			// A stored "sendMsg" replaces the ZUIVarEdit_VarChanging message.
			if ( has( "sendMsg" ) )
				sendStoredMsg( "sendMsg" );
			else
				queueTable( this, { { "type", "ZUIVarEdit_VarChanging" },
				                    { "key", v->name },
				                    { "val", fmt( "%lf", v->getDouble() ) } } );
			// setFromDouble rounds an int or short and clamps the value to the variable's bounds.
			v->setFromDouble( val );
			dirty();
		}
		used();
	} else if ( down && msg->isS( "which", "R" ) ) {
		dragStartX = lx, dragStartY = ly;
		scrollStartRow = getI( "scroll" );
		requestExclusiveMouse( 1, 1 );
		used();
		return;
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) && msg->getI( "r", 0 ) ) {
		// The list scrolls one row per line height dragged, counted from the scroll at the press.
		// With lh 10, a 25-pixel drag upward adds (int)2.5 = 2.
		setScroll( scrollStartRow + (int)( ( ly - dragStartY ) / getLineH() ) );
		used();
	} else if ( !strcmp( type, "ZUIVarEdit_Clear" ) ) {
		clearView();
		dirty();
	} else if ( !strcmp( type, "ZUIVarEdit_Add" ) ) {
		// When both "regexp" and "name" are given, "regexp" wins.
		if ( msg->has( "regexp" ) )
			addVarsByRegExp( msg->getS( "regexp", "" ) );
		else if ( msg->has( "name" ) )
			addVar( msg->getS( "name", "" ) );
		dirty();
	} else if ( !strcmp( type, "ZUIVarEdit_Sort" ) ) {
		// Any other "which" only redraws.
		if ( msg->isS( "which", "name" ) ) sortViewByName();
		if ( msg->isS( "which", "order" ) ) sortViewByDeclOrder();
		dirty();
	} else if ( !strcmp( type, "ZUIVarEdit_CreateOptionMenu" ) ) {
		ZHashTable args;
		args.putS( "who", self.c_str() );
		args.putS( "key", msg->getS( "key", "" ) );
		// The field shows the value in "%1.2e"; the typed-entry path and ShowValue write fuller
		// text later.
		args.putS( "val", fmt( "%1.2e", msg->getD( "val", 0 ) ).c_str() );
		createOptionMenu( &args );
		menuOpen = 1;
		// The menu's top at the lower edge of the line clicked (the line
		// stays in sight); the placement keeps it in the window.
		ZUI* menu = zuiFindByName( "varEditOptMenu" );
		float menuH = menu ? menu->h : 0;
		// A shift click has just set selectedRow to the clicked row, so that row is used; the
		// hover row serves only when nothing is selected.
		int row = selectedRow >= 0 ? selectedRow : hoverRow;
		// With scroll 0, row 2, lh 10 and a menu 80 high, y = 10 × (0 - 2 - 1) - 80 = -110.
		float y = getLineH() * (float)( getI( "scroll" ) - row - 1 ) - menuH;
		queueTable( this, { { "type", "ZUIMoveNear" },
		                    { "who", self },
		                    { "where", "T" },
		                    { "x", "4" },
		                    { "y", fmt( "%f", y ) },
		                    { "toZUI", "varEditOptMenu" } } );
	} else if ( !strcmp( type, "ZUIVarEdit_OptionMenuShowValue" ) ) {
		// If the field or the variable is missing, nothing changes.
		ZUI* entry = zuiFindByName( "varEditOptMenuEntry" );
		ZVarPtr* v = zVarsLookup( msg->getS( "key", "" ) );
		if ( entry && v ) {
			entry->putS( "text", valueText( v ).c_str() );
			entry->dirty();
		}
	} else if ( !strcmp( type, "ZUIVarEdit_CreateOptionMenuDone" ) ) {
		// Done clears the menu flag and the selection, so the arrow and the highlight go away.
		menuOpen = 0;
		selectedRow = -1;
		dirty();
	} else if ( !strcmp( type, "ZUIVarEdit_CreateOptionMenuDirectEntry" ) ) {
		// "fromZUI" names the text editor that sent the entry; its "text" is read.
		ZUI* from = zuiFindByName( msg->getS( "fromZUI", "" ) );
		double v = 0;
		if ( from && !readFiniteNumber( from->getS( "text", "" ), &v ) ) {
			// Text that is no finite number leaves the variable as it is.
			trace( "ZUIVarEdit: '%s' is not a finite number; %s is unchanged\n", from->getS( "text", "" ),
			       msg->getS( "key", "" ) );
		} else if ( from ) {
			// "%.17g" keeps every bit of the double through the text.
			queueTable(
			    this,
			    { { "type", "SetVar" }, { "key", msg->getS( "key", "" ) }, { "val", fmt( "%.17g", v ) } } );
		}
		// The field then shows the value in use: the one typed, the one the
		// variable's range cut it to, or the one kept.
		if ( from )
			queueTable( this, { { "type", "ZUIVarEdit_OptionMenuShowValue" },
			                    { "key", msg->getS( "key", "" ) },
			                    { "toZUI", self } } );
	} else if ( !strcmp( type, "ZUIVarEdit_ResetAll" ) ) {
		// Only listed names are reset; names with no variable are skipped.
		for ( const std::string& n : names )
			if ( ZVarPtr* v = zVarsLookup( n.c_str() ) ) v->resetDefault();
		dirty();
	}
	// The branches that return early never reach the panel's handling.
	if ( !msg->getI( "__used__", 0 ) ) ZUIPanel::handleMsg( msg );
}
