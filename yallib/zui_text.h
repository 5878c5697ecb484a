// zui_text: ZUIText, a label (optionally word-wrapped, optionally sending a
// message when clicked), and ZUILine, a horizontal or vertical separator.
#ifndef ZUI_TEXT_H
#define ZUI_TEXT_H

#include "zui.h"

#include <string>

// The size a label measured, and what it measured: valid while the label's
// table, the fonts and (for a program's text) the text stay the same.
struct ZUITextMeasure {
	int valid = 0;
	unsigned int changes = 0;      // the label's table then (ZHashTable::changes)
	unsigned int fontChanges = 0;  // zglFontChanges() then
	const char* textPtr = nullptr; // "textPtr" then
	std::string text;              // the text measured (of textPtr: a copy)
	int hasText = 0;               // there was a text
	int wordWrap = 0;              // "wordWrap": the size depends on the room
	float maxW = 0, maxH = 0;      // the room then
	float outW = 0, outH = 0;
};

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

  private:
	ZUITextMeasure measured;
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
