// zui_check: buttons built on ZUIButton and one container:
//   ZUICheck        a box with a check mark and a label, toggled by a click
//   ZUICheckMulti   a box cycling through "stateCount" states
//   ZUIRadioButton  a round check box that clears its sibling radio buttons
//   ZUITabButton    a sticky toggle selecting one page of a ZUITabPanel
//   ZUITabPanel     a panel whose first child holds the tab buttons and whose
//                   other children are pages shown one at a time
// Each reports its selection changes from checkSendSelectedMsg, which the
// drawing calls first, so a change is reported once, at the next drawing.
#ifndef ZUI_CHECK_H
#define ZUI_CHECK_H

#include "zui_button.h"
#include "zui_panel.h"

#include <string>

class ZUICheck : public ZUIButton {
  public:
	ZUI_FACTORY( ZUICheck )
	ZUICheck() {}
	ZUICheck( const char* cls, const char* base ) : ZUIButton( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;
	// The key text (" (" + binding without dots + ")", cut) measured in the
	// widget's font; 0 without a binding.
	int getKeyBindingText( float& kw, float& kh, std::string& text );
};

class ZUICheckMulti : public ZUICheck {
  public:
	ZUI_FACTORY( ZUICheckMulti )
	ZUICheckMulti() {}
	ZUICheckMulti( const char* cls, const char* base ) : ZUICheck( cls, base ) {}
	void dirty( int left = 0, int right = 0, int top = 0, int bottom = 0 ) override;
	void render() override;
	void factoryInit() override;
	void handleMsg( ZHashTable* msg ) override;
	void checkSendSelectedMsg() override;
};

class ZUIRadioButton : public ZUICheck {
  public:
	ZUI_FACTORY( ZUIRadioButton )
	ZUIRadioButton() {}
	ZUIRadioButton( const char* cls, const char* base ) : ZUICheck( cls, base ) {}
	void factoryInit() override;
	void handleMsg( ZHashTable* msg ) override;
	void checkSendSelectedMsg() override;
};

class ZUITabButton : public ZUIButton {
  public:
	ZUI_FACTORY( ZUITabButton )
	ZUITabButton() {}
	ZUITabButton( const char* cls, const char* base ) : ZUIButton( cls, base ) {}
	void factoryInit() override;
	void checkSendSelectedMsg() override;
};

class ZUITabPanel : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUITabPanel )
	ZUITabPanel() {}
	ZUITabPanel( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void handleMsg( ZHashTable* msg ) override;
};

#endif
