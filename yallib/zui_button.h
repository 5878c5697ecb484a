// zui_button: ZUIButton, the push button and the base of check boxes, radio
// and tab buttons.
//
// Pressed with the left button (the mouse is held while pressed, so leaving
// and re-entering releases and re-presses it); a toggle flips its selection
// on each click, a sticky toggle only selects. A key name or a dotted key
// sequence can be bound. The selection lives in a named variable
// ("selectedVar"), an int of the program ("selectedPtr") or the property
// "selected"; "sendMsgOnSelect"/"sendMsgOnUnselect" are queued once per
// change, from the drawing (checkSendSelectedMsg, overridden by the derived
// buttons).
#ifndef ZUI_BUTTON_H
#define ZUI_BUTTON_H

#include "zui.h"

#include <string>

class ZUIButton : public ZUI {
  public:
	ZUI_FACTORY( ZUIButton )
	ZUIButton() {}
	ZUIButton( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;
	virtual void checkSendSelectedMsg();

	// The label ("textPtr" before "text", empty when neither), cut to
	// kLabelMax characters.
	std::string getText();
	// " (" + the key binding without its dots + ")", cut to kKeyTextMax
	// characters; empty without a binding or with "keyTextHidden" set (the
	// key then presses the button without being shown on it).
	std::string getKeyText();
	int getSelected( int normalise );
	void setSelected( int value, int normalise );
	void handleKeyBinding( ZHashTable* msg );
	// The shaded body, a stadium of w x h (a square with square set).
	void renderButtonBase( float bw, float bh, int square );
	void renderCheck();

	static constexpr int kLabelMax = 254;
	static constexpr int kKeyTextMax = 61;
};

#endif
