// zui_text: ZUIText, a label (optionally word-wrapped, optionally sending a
// message when clicked), and ZUILine, a horizontal or vertical separator.
#ifndef ZUI_TEXT_H
#define ZUI_TEXT_H

#include "zui.h"

class ZUIText : public ZUI {
  public:
	ZUI_FACTORY( ZUIText )
	ZUIText() {}
	ZUIText( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;
	// "textPtr" (a text the program keeps alive) when set, else "text"; null when neither.
	const char* getText();
};

class ZUILine : public ZUI {
  public:
	ZUI_FACTORY( ZUILine )
	ZUILine() {}
	ZUILine( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
};

#endif
