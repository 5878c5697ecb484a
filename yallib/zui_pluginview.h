// zui_pluginview: ZUIPluginView, the widget through which the current
// plugin lives in the tree: it calls the plugin's "update" export every
// frame, hands it every message the widget receives (before the widget's
// own handling) and lets a plugin exporting "render" draw into the
// widget's rectangle. The property "plugin" names the plugin.
#ifndef ZUI_PLUGINVIEW_H
#define ZUI_PLUGINVIEW_H

#include "zui.h"

class ZUIPluginView : public ZUI {
  public:
	ZUI_FACTORY( ZUIPluginView )
	ZUIPluginView() {}
	ZUIPluginView( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override;
	void factoryInit() override;
	void update() override;
	void handleMsg( ZHashTable* msg ) override;
};

#endif
