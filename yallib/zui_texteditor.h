// zui_texteditor: ZUITextEditor, the text entry field.
//
// Single-line by default, word-wrapped multi-line with "multiline". The
// content is the "text" property; it is laid out into lines after every
// change, drawn with a selection and a blinking cursor, and edited from key
// messages (cursor keys, word jumps, shift selection, cut, copy and paste
// through the clipboard, backspace, delete, typing). The owner learns of the
// end of an edit from "sendMsg" (enter, tab, click outside), of a cancel
// from "sendMsgOnCancel" (escape, click outside) and of every change from
// "sendMsgOnChange"; the edited text always travels as a table value.
//
// Tab moves the focus to "tabToZUI" ("tabToZUIBack" with shift) and selects
// all the text there, so that typing replaces it; "ZUITakeFocus" with
// "selectAll" does the same. A click that gives a single-line field the
// focus selects its text when the button comes up without a drag; a click
// in a field that holds the focus places the cursor, and a drag selects.
// With "passEscape" the field's escape, after its own cancel, goes on to
// the box around it (whose Cancel the key may press).
//
// Positions are byte offsets into the text. The line table holds pairs
// (offset of the line's first byte, length in bytes with its line break)
// and grows with the text; text put into "text" by anyone else (an owner
// showing a value) is laid out again before it is drawn or edited.
#ifndef ZUI_TEXTEDITOR_H
#define ZUI_TEXTEDITOR_H

#include "zui_panel.h"

#include <string>
#include <vector>

class ZUITextEditor : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUITextEditor )
	double blinkTime = 0;   // frame time of the last cursor blink toggle
	int blinkOn = 0;        // cursor blink phase
	int lineCount = 0;      // lines in the layout
	std::vector<int> lines; // lineCount pairs; empty until the first layout
	std::string linesText;  // the text the line table was made for

	ZUITextEditor() {}
	ZUITextEditor( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void update() override;
	void handleMsg( ZHashTable* msg ) override;

	const char* text();
	int isEditting() { return getI( "focused" ); }
	void getWH( float& outW, float& outH );
	void getXYWH( float& outX, float& outY, float& outW, float& outH );
	void getViewWH( float& outW, float& outH );
	void linesUpdate();
	void strPosToLineAndChar( int pos, int& line, int& charX );
	int lineAndCharToStrPos( int line, int charX );
	int boundStrPos( int pos );
	void strPosToPixelXY( int pos, float& x, float& y );
	int strPosFromPixelXY( float x, float y );
	void cursorMove( int dChars, int dLines );
	void markPosUpdate( int oldCursor, int extend );
	static int isAlphaNum( char c );
	void sendMsg( const char* extra, int cancel );
	void takeFocus( int pos );
	void selectAll();
	void cancelFocus();

  private:
	float lineHeight();
	float widthOf( const char* s, int n );
	void sendChange();
	void replaceRange( int beg, int end, const char* with, int withLen );
};

#endif
