// zui_color: ZUIColor, a circular colour picker.
//
// A hue and saturation disc drawn at the current value (brightness), ringed
// by two half-rings: the upper sets the value, the lower the alpha. The
// colour lives in the float properties "hue", "sat", "val" and "alpha" (all
// 0..1); every change by the mouse or by "ZUIColor_SetColor" queues
// "sendMsg" (when set) with the colour appended as h, s, v, r, g, b, a and
// rgbaHex. A drag keeps acting on the part where it was pressed.
#ifndef ZUI_COLOR_H
#define ZUI_COLOR_H

#include "zui.h"

class ZUIColor : public ZUI {
  public:
	ZUI_FACTORY( ZUIColor )
	int dragVal = 0;   // the current drag moves the value
	int dragAlpha = 0; // the current drag moves the alpha

	ZUIColor() {}
	ZUIColor( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;

	void sendMsg(); // queues "sendMsg" with the colour; nothing without it
};

#endif
