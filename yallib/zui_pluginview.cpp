// zui_pluginview: ZUIPluginView (see zui_pluginview.h).
#include "zui_pluginview.h"

#include "zplugin.h"

#include <GL/gl.h>

#include <string>

// The template object for the class, built at static initialisation with base "ZUI".
static ZUIPluginView zuiPluginViewTemplate( "ZUIPluginView", "ZUI" );
ZUI* zuiPluginViewTemplatePtr = &zuiPluginViewTemplate;

void ZUIPluginView::factoryInit() {
	// This turns on the update call that forwards to the plugin's "update" export.
	setUpdate( 1 );
}

void ZUIPluginView::update() {
	// The plugin is looked up by name on every call, so changing "plugin" takes effect at once. A
	// missing export does nothing.
	std::string plugin = getS( "plugin", "" );
	if ( ZPluginVoidFn fn = (ZPluginVoidFn)zPluginExport( plugin.c_str(), "update" ) ) fn();
}

void ZUIPluginView::handleMsg( ZHashTable* msg ) {
	std::string plugin = getS( "plugin", "" );
	// A key the host already handed to the plugin is not handed over again.
	if ( !msg->has( "__pluginSeen__" ) )
		if ( ZPluginMsgFn fn = (ZPluginMsgFn)zPluginExport( plugin.c_str(), "handleMsg" ) ) fn( msg );
	// The base handling still runs, so ZUISet, ZUIHide and similar messages work on this widget.
	ZUI::handleMsg( msg );
}

void ZUIPluginView::render() {
	// An empty rectangle draws nothing and skips the export lookup.
	if ( w == 0 || h == 0 ) return;
	std::string plugin = getS( "plugin", "" );
	ZPluginVoidFn fn = (ZPluginVoidFn)zPluginExport( plugin.c_str(), "render" );
	if ( !fn ) return;
	// All three matrix stacks are pushed, so whatever the plugin does to its matrices is undone
	// afterwards.
	const GLenum modes[3] = { GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW };
	for ( GLenum m : modes ) {
		glMatrixMode( m );
		glPushMatrix();
	}
	// The push loop ends in GL_MODELVIEW, so these act on the modelview matrix: x = -1 maps to 0
	// and x = 1 maps to w, and likewise for y with h.
	glScalef( w / 2, h / 2, 1 );
	glTranslatef( 1, 1, 0 );
	// Every server attribute, the viewport included, is saved, so the plugin's state changes are
	// rolled back.
	glPushAttrib( GL_ALL_ATTRIB_BITS );
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	// The viewport is offset by the widget's x and y and sized to the widget.
	glViewport( vp[0] + (int)x, vp[1] + (int)y, (int)w, (int)h );
	fn();
	glPopAttrib();
	// Client array state is not covered by glPushAttrib, so the plugin's enabled arrays are
	// switched off by hand.
	glDisableClientState( GL_VERTEX_ARRAY );
	glDisableClientState( GL_NORMAL_ARRAY );
	glDisableClientState( GL_COLOR_ARRAY );
	glDisableClientState( GL_TEXTURE_COORD_ARRAY );
	for ( GLenum m : modes ) {
		glMatrixMode( m );
		glPopMatrix();
	}
	glMatrixMode( GL_MODELVIEW );
}
