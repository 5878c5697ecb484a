// zui_panel: ZUIPanel, the ordinary container widget.
//
// Draws a background (flat, framed, bevelled, or rounded sunken or raised,
// optionally with four corner colours), lays out its children, scrolls its
// content with the right button and the wheel, moves when dragged
// ("permitTranslate"), starts a drag and drop ("permitDragDropInit") and
// queues "sendMsg" on a left press.
#ifndef ZUI_PANEL_H
#define ZUI_PANEL_H

#include "zui.h"

class ZUIPanel : public ZUI {
  public:
	ZUI_FACTORY( ZUIPanel )
	ZUIPanel() {}
	ZUIPanel( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	void factoryInit() override;
	void handleMsg( ZHashTable* msg ) override;
	// Draws the background at x, y (the outline of frame 1 uses w, h; the
	// fills the panel's own size).
	void renderBase( float x, float y, float w, float h );
};

#endif
