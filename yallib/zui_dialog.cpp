// zui_dialog: dialogs and message boxes (see zui_dialog.h).
#include "zui_dialog.h"

#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <string.h>

#include <string>
#include <vector>

// Builds dialogs from queued requests. The public calls pack their arguments into a
// "zuiDialogOpen" table and queue it. Its handler clones a frame template found under root and
// moves the controls, or a copy of them, into the frame's "dlgPanel". It then wires OK and Cancel
// to a close message plus the caller's messages and queues the init, raise and show messages.
// "zuiDialogClose" drops a widget from the modal stack and queues its death or hiding.
// _dialogsOpen rises at each open and falls only for widgets marked "zuiDialogOpened".
int _dialogsOpen = 0;

namespace {

// A null value leaves the key absent, so the later has() checks read that argument as not given.
void putIf( ZHashTable* t, const char* key, const char* val ) {
	if ( val ) t->putS( key, val );
}

// The descendant of z (z included) whose localName is localName.
ZUI* findLocal( ZUI* z, const char* localName ) {
	// Depth-first search with an explicit stack. Children are pushed in sibling order, so later
	// siblings are examined first. The first match popped is returned, and a null z yields null.
	if ( !z ) return nullptr;
	std::vector<ZUI*> stack{ z };
	while ( !stack.empty() ) {
		ZUI* c = stack.back();
		stack.pop_back();
		if ( !strcmp( c->getS( "localName", "" ), localName ) ) return c;
		for ( ZUI* k = c->headChild; k; k = k->nextSibling )
			stack.push_back( k );
	}
	return nullptr;
}

// A widget named under "root" by localName, else by registered name.
ZUI* findUnderRootOrRegistered( const char* name ) {
	// The children of root are searched before the name registry. Root itself is not compared by
	// localName.
	ZUI* root = (ZUI*)ZUI::zuiByNameHash.getp( "root" );
	ZUI* z = nullptr;
	if ( root )
		for ( ZUI* c = root->headChild; c && !z; c = c->nextSibling )
			z = findLocal( c, name );
	return z ? z : (ZUI*)ZUI::zuiByNameHash.getp( name );
}

ZHashTable* newMsg( const char* type ) {
	ZHashTable* m = new ZHashTable( 16 );
	m->putS( "type", type );
	return m;
}

// Takes z off the modal stack wherever it stands.
void leaveModality( ZUI* z ) {
	// Walks from the top down, so entries above a removed one shift one slot lower. With [A,B,C]
	// and top 2, closing B moves C into slot 1 and top becomes 1.
	for ( int i = ZUI::modalStackTop; i >= 0; i-- ) {
		if ( ZUI::modalStack[i] != z ) continue;
		if ( i != ZUI::modalStackTop )
			trace( "zuiDialogClose: dialog '%s' closes below the top of the modal stack\n",
			       z->name ? z->name : "" );
		memmove( &ZUI::modalStack[i], &ZUI::modalStack[i + 1],
		         sizeof( ZUI* ) * (size_t)( ZUI::modalStackTop - i ) );
		ZUI::modalStackTop--;
	}
}

std::string closeMsg( ZUI* dialog ) {
	// die=1 makes OK and Cancel destroy the dialog rather than hide it. The name is quoted through
	// escapeQuotes.
	return std::string( "type=zuiDialogClose die=1 dialogName='" ) + escapeQuotes( dialog->name, 1 ) + "'";
}

void handleDialogOpen( ZHashTable* msg ) {
	std::string controlsName = msg->getS( "dlgControlsName", "" );
	// Controls named like "messageBoxTextDialogBig" get the big frame template.
	bool big = controlsName.find( "DialogBig" ) != std::string::npos;
	ZUI* root = (ZUI*)ZUI::zuiByNameHash.getp( "root" );
	ZUI* templ = root ? findLocal( root, big ? "zuiDialogBig" : "zuiDialog" ) : nullptr;
	if ( !templ ) {
		trace( "ERROR: root/zuiDialog UI not found in zuiDialogOpen\n" );
		return;
	}
	ZUI* controls = findUnderRootOrRegistered( controlsName.c_str() );
	if ( !controls ) {
		trace( "ERROR: user-defined dialog controls %s not found in zuiDialogOpen\n", controlsName.c_str() );
		return;
	}
	std::string name = msg->getS( "name", "" );
	// A name already registered ends the open before any clone exists, so no second widget of that
	// name is made.
	if ( !name.empty() && ZUI::zuiByNameHash.getp( name.c_str() ) ) {
		trace( "ERROR: a widget named '%s' exists: zuiDialogOpen opens no dialog\n", name.c_str() );
		return;
	}
	ZUI* dialog = ZUI::clone( templ, name.empty() ? nullptr : name.c_str() );
	// The copy drops the template's localName, so later searches for "zuiDialog" under root do not
	// find this dialog once it is attached there.
	dialog->ZHashTable::putS( "localName", "" );
	ZUI* interior = findLocal( dialog, "dlgPanel" );
	if ( !interior ) {
		trace( "ERROR: the dialog frame has no dlgPanel in zuiDialogOpen\n" );
		dialog->die();
		return;
	}
	// A nonzero "dlgWidth" or "dlgHeight" on the controls fixes the dialog's size; zero leaves
	// that size to layout.
	if ( int dw = controls->getI( "dlgWidth", 0 ) ) dialog->putI( "layoutManual_w", dw );
	if ( int dh = controls->getI( "dlgHeight", 0 ) ) dialog->putI( "layoutManual_h", dh );
	// With clonedInterior, an unhidden copy is used and the named controls stay hidden where they
	// are. Otherwise the controls themselves move, so they must not be, or contain, the template
	// or the new dialog; attaching those into the frame would close a loop in the tree.
	if ( msg->getI( "clonedInterior", 0 ) ) {
		controls = ZUI::clone( controls, nullptr );
		controls->putI( "hidden", 0 );
	} else if ( controls == dialog || controls->isMyAncestor( dialog ) || templ->isMyAncestor( controls ) ||
	            templ == controls ) {
		trace( "ERROR: dialog controls %s hold the dialog frame\n", controlsName.c_str() );
		dialog->die();
		return;
	}
	controls->detachFrom();
	controls->attachTo( interior );

	if ( ZUI* title = findLocal( dialog, "dlgTitle" ) ) title->putS( "text", msg->getS( "title", "" ) );
	std::string close = closeMsg( dialog );
	if ( ZUI* ok = findLocal( dialog, "dlgOK" ) ) {
		if ( msg->has( "dlgOKText" ) ) ok->putS( "text", msg->getS( "dlgOKText", "" ) );
		std::string send = close;
		// OK sends the close message first, then okMsg after a ";".
		if ( msg->has( "okMsg" ) ) send += std::string( ";" ) + msg->getS( "okMsg", "" );
		ok->putS( "sendMsg", send.c_str() );
	}
	if ( ZUI* cancel = findLocal( dialog, "dlgCancel" ) ) {
		if ( msg->has( "dlgCancelText" ) ) cancel->putS( "text", msg->getS( "dlgCancelText", "" ) );
		// Cancel shows whenever "cancelMsg" is present, even if empty; an empty one adds nothing
		// to the close message.
		cancel->putI( "hidden", !msg->has( "cancelMsg" ) );
		std::string send = close;
		const char* cm = msg->getS( "cancelMsg", "" );
		if ( cm && *cm ) send += std::string( ";" ) + cm;
		cancel->putS( "sendMsg", send.c_str() );
		// Escape presses a button that says "Cancel" (a second answer that is
		// another action, "Restart" say, is never given by Escape).
		const char* shownText = cancel->getS( "text", "" );
		// Only a shown text of exactly "Cancel" binds Escape; otherwise a null keyBinding is
		// stored.
		int escapes = msg->has( "cancelMsg" ) && shownText && !strcmp( shownText, "Cancel" );
		cancel->putS( "keyBinding", escapes ? "escape" : nullptr );
		cancel->putI( "keyTextHidden", 1 );
	}

	// The parameters are applied by "zuiDialogInit" at a later dispatch, addressed by the names of
	// the dialog and its interior.
	if ( msg->has( "dlgParams" ) || msg->has( "controlParams" ) ) {
		ZHashTable* init = newMsg( "zuiDialogInit" );
		init->putS( "dlgName", dialog->name );
		init->putS( "dlgInteriorName", interior->name );
		putIf( init, "dlgParams", msg->getS( "dlgParams", nullptr ) );
		putIf( init, "controlParams", msg->getS( "controlParams", nullptr ) );
		init->putI( "__countdown__", 1 );
		zMsgQueue( init );
	}
	dialog->attachTo( root );
	// initMsg is decoded into its own table, and dlgName and the text are added as plain values. A
	// message box's text therefore is never parsed as message syntax.
	if ( msg->has( "initMsg" ) ) {
		ZHashTable* init = new ZHashTable( 16 );
		init->putEncoded( msg->getS( "initMsg", "" ) );
		init->putS( "dlgName", dialog->name );
		if ( msg->has( "initText" ) ) init->putS( "text", msg->getS( "initText", "" ) );
		zMsgQueue( init );
	}
	// The dialog is raised before it is shown, with the caller's modal flag.
	ZHashTable* above = newMsg( "ZUIOrderAbove" );
	above->putS( "toMove", dialog->name );
	zMsgQueue( above );
	ZHashTable* show = newMsg( "ZUIShow" );
	show->putI( "modal", msg->getI( "modal", 0 ) );
	show->putS( "toZUI", dialog->name );
	zMsgQueue( show );

	// Only what opened here counts as an open dialog when it closes.
	dialog->ZHashTable::putI( "zuiDialogOpened", 1 );
	// n counts the dialogs already open. The second dialog (n=1) gets translateX and translateY of
	// 40 and the third gets 60, so stacked dialogs do not cover each other exactly.
	int n = _dialogsOpen++;
	if ( n > 0 ) {
		for ( const char* key : { "translateX", "translateY" } ) {
			ZHashTable* set = newMsg( "ZUISet" );
			set->putS( "toZUI", dialog->name );
			set->putS( "key", key );
			set->putI( "val", 20 * ( n + 1 ) );
			zMsgQueue( set );
		}
	}
}

void handleDialogClose( ZHashTable* msg ) {
	const char* name = msg->getS( "dialogName", "" );
	// An unknown name queues nothing and leaves the count alone.
	ZUI* dialog = name ? (ZUI*)ZUI::zuiByNameHash.getp( name ) : nullptr;
	if ( !dialog ) return;
	leaveModality( dialog );
	ZHashTable* next = newMsg( msg->getI( "die", 0 ) ? "ZUIDie" : "ZUIHide" );
	next->putS( "toZUI", name );
	zMsgQueue( next );
	// A panel closed like a dialog but shown otherwise (a floating panel of
	// the application) leaves the count of open dialogs alone.
	if ( dialog->ZHashTable::getI( "zuiDialogOpened", 0 ) ) {
		// Clearing the mark keeps a second close of the same widget from lowering the count again.
		dialog->ZHashTable::putS( "zuiDialogOpened", nullptr );
		if ( _dialogsOpen > 0 ) _dialogsOpen--;
	}
}

void handleDialogInit( ZHashTable* msg ) {
	ZUI* dialog = (ZUI*)ZUI::zuiByNameHash.getp( msg->getS( "dlgName", "" ) );
	ZUI* interior = (ZUI*)ZUI::zuiByNameHash.getp( msg->getS( "dlgInteriorName", "" ) );
	// Parameters are written straight into the tables of the dialog and the interior, and the
	// dialog is then marked dirty.
	if ( dialog && msg->has( "dlgParams" ) ) dialog->ZHashTable::putEncoded( msg->getS( "dlgParams", "" ) );
	if ( interior && msg->has( "controlParams" ) )
		interior->ZHashTable::putEncoded( msg->getS( "controlParams", "" ) );
	if ( dialog ) dialog->dirty();
}

void handleMsgBoxInit( ZHashTable* msg ) {
	ZUI* dialog = (ZUI*)ZUI::zuiByNameHash.getp( msg->getS( "dlgName", "" ) );
	// A missing dialog makes findLocal return null, so no text is set, but layout is still
	// requested.
	ZUI* text = findLocal( dialog, msg->getS( "zuiTextName", "" ) );
	if ( text ) text->putS( "text", msg->getS( "text", "" ) );
	ZUI::layoutRequest();
}

// Static registrations bind each message type to its handler.
ZMsgRegister registerDialogOpen( "zuiDialogOpen", handleDialogOpen );
ZMsgRegister registerDialogClose( "zuiDialogClose", handleDialogClose );
ZMsgRegister registerDialogInit( "zuiDialogInit", handleDialogInit );
ZMsgRegister registerMsgBoxInit( "zuiMsgBoxInit", handleMsgBoxInit );

} // namespace

// The open request of zuiNamedDialog, not yet queued.
static ZHashTable* dialogOpenMsg( const char* name, const char* controlsName, const char* title, int modal,
                                  const char* okMsg, const char* cancelMsg, const char* dlgParams,
                                  const char* controlParams, const char* initMsg, const char* okText,
                                  const char* cancelText, int clonedInterior ) {
	// An empty name or okMsg is omitted, but an empty cancelMsg is kept so that Cancel still
	// shows.
	ZHashTable* m = newMsg( "zuiDialogOpen" );
	if ( name && *name ) m->putS( "name", name );
	m->putS( "dlgControlsName", controlsName ? controlsName : "" );
	m->putS( "title", title ? title : "" );
	if ( modal ) m->putI( "modal", modal );
	if ( okMsg && *okMsg ) m->putS( "okMsg", okMsg );
	putIf( m, "cancelMsg", cancelMsg );
	putIf( m, "dlgParams", dlgParams );
	putIf( m, "controlParams", controlParams );
	putIf( m, "initMsg", initMsg );
	// Null texts become "OK" and "Cancel"; an empty text omits the key, which keeps the template
	// button's own text.
	const char* ok = okText ? okText : "OK";
	const char* cancel = cancelText ? cancelText : "Cancel";
	if ( *ok ) m->putS( "dlgOKText", ok );
	if ( *cancel ) m->putS( "dlgCancelText", cancel );
	if ( clonedInterior ) m->putI( "clonedInterior", 1 );
	return m;
}

void zuiNamedDialog( const char* name, const char* controlsName, const char* title, int modal,
                     const char* okMsg, const char* cancelMsg, const char* dlgParams,
                     const char* controlParams, const char* initMsg, const char* okText,
                     const char* cancelText, int clonedInterior ) {
	zMsgQueue( dialogOpenMsg( name, controlsName, title, modal, okMsg, cancelMsg, dlgParams, controlParams,
	                          initMsg, okText, cancelText, clonedInterior ) );
}

void zuiDialog( const char* controlsName, const char* title, int modal, const char* okMsg,
                const char* cancelMsg, const char* dlgParams, const char* controlParams, const char* initMsg,
                const char* okText, const char* cancelText, int clonedInterior ) {
	zuiNamedDialog( nullptr, controlsName, title, modal, okMsg, cancelMsg, dlgParams, controlParams, initMsg,
	                okText, cancelText, clonedInterior );
}

// The box's text goes with the open request as the table value "initText"
// and reaches zuiMsgBoxInit as its "text".
static void messageBox( const char* name, const char* controls, const char* title, const char* text,
                        int highlight, const char* okMsg, const char* cancelMsg, const char* okText,
                        const char* cancelText ) {
	// Message boxes are always modal and always clone their controls, so one template serves any
	// number of boxes. The controls' name is passed as zuiTextName, the localName zuiMsgBoxInit
	// searches for inside the dialog.
	ZHashTable* m = dialogOpenMsg(
	    name, controls, title, 1, okMsg, cancelMsg,
	    highlight ? "panelColor=zuiMessageDlgHilight" : "panelColor=zuiMessageDlgDefault",
	    highlight ? "panelColor=zuiMessagePanelHilight" : "panelColor=zuiMessagePanelDefault",
	    ( std::string( "type=zuiMsgBoxInit zuiTextName=" ) + controls ).c_str(), okText, cancelText, 1 );
	m->putS( "initText", text ? text : "" );
	zMsgQueue( m );
}

void zuiMessageBox( const char* title, const char* text, int highlight, const char* okMsg,
                    const char* cancelMsg, const char* okText, const char* cancelText ) {
	std::string t = text ? text : "";
	// For example, a 600-character text, or any text containing "Big Dialog", uses the big
	// variant.
	const char* controls = t.size() > 512 || t.find( "Big Dialog" ) != std::string::npos
	                           ? "messageBoxTextDialogBig"
	                           : "messageBoxText";
	messageBox( nullptr, controls, title, t.c_str(), highlight, okMsg, cancelMsg, okText, cancelText );
}

void zuiProgressBox( const char* name, const char* title, const char* text, const char* okMsg ) {
	// An empty cancelMsg gives a Cancel that only closes, and an empty OK text keeps the
	// template's. A null cancelText becomes "Cancel", so Escape is bound.
	messageBox( name, "progressBoxInsert", title, text, 0, okMsg, "", "", nullptr );
}
