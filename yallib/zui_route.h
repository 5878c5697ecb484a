// zui_route: the types of widget message routing (ZUI::zuiDispatchTree, the
// host's default handler; ZUI::dispatch; the base ZUI::handleMsg; focus, the
// modal stack, key bindings, the shared press behaviour and sending, in
// zui_route.cpp).
//
// The modal stack and the modal key list hold live widgets only: a widget
// that dies or is destroyed leaves both wherever it stands.
#ifndef ZUI_ROUTE_H
#define ZUI_ROUTE_H

class ZUI;

// One entry of the modal key list (newest first): every "Key" message goes
// to these widgets, newest first, while the list is not empty.
struct ZUIModalKeyBinding {
	ZUI* z;                   // the widget that receives every "Key"
	ZUIModalKeyBinding* next; // older entry, or null
	ZUIModalKeyBinding* prev; // newer entry, or null
};

#endif
