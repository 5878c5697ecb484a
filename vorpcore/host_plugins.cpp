// host_plugins: plugin switching, the plugin choice buttons and the plugin
// folder (see host.h).
#include "host.h"

#include "zfilespec.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zplugin.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zviewpoint.h"

#include <assert.h>
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Copies name into a host plugin name buffer, cut to fit.
static void setPluginName( char* dst, const char* name ) {
	// snprintf always NUL-terminates, so a name longer than PLUGIN_NAME_SIZE - 1 characters keeps
	// only its first PLUGIN_NAME_SIZE - 1; a null name gives an empty buffer.
	snprintf( dst, PLUGIN_NAME_SIZE, "%s", name ? name : "" );
}

// Only records the request in newPlugin; the switch itself happens in pluginMaintain, so several
// changes before the next maintain call leave just the last one.
static void handlePluginChange( ZHashTable* msg ) {
	const char* which = msg->getS( "which", "" );
	if ( !which || !*which ) return;
	// An over-long name is refused with a trace instead of being cut, so a truncated prefix can
	// never pick a different plugin.
	if ( strlen( which ) >= PLUGIN_NAME_SIZE ) {
		trace( "PluginChange: a plugin name of %d characters is not a plugin\n", (int)strlen( which ) );
		return;
	}
	// Asking for the plugin already running queues nothing.
	if ( strcmp( which, curPlugin ) ) setPluginName( newPlugin, which );
}
static ZMsgRegister registerPluginChange( "PluginChange", handlePluginChange );

void pluginMaintain() {
	// An empty newPlugin means no switch is pending; this guard also makes prefix[0] below a valid
	// character.
	if ( !newPlugin[0] ) return;
	ZHashTable* next = zPluginGet( newPlugin );
	// When zPluginGet finds no such plugin, newPlugin is left set, so the switch is tried again on
	// each later call.
	if ( !next ) return;

	zMsgQueue( "type=ZUIVarEdit_Clear toZUI=pluginVars" );
	// Dispatching now empties the variable editor before the old plugin shuts down, instead of
	// waiting for the next frame.
	zMsgDispatch( zTime );

	// The shutdown export is looked up while curPlugin still names the old plugin; garbage
	// collection follows only when that plugin had a shutdown.
	if ( ZPluginVoidFn stop = (ZPluginVoidFn)zPluginExport( curPlugin, "shutdown" ) ) {
		stop();
		ZUI::zuiGarbageCollect();
	}
	if ( ZUI* extra = ZUI::zuiFindByName( "pluginExtraZUI" ) ) extra->killChildren();

	// Clears the highlight on every choice button.
	zMsgQueue( "type=ZUISet key=selected val=0 toZUIGroup=pluginChoiceButtons" );
	// The editor lists the variables of the plugin's prefix (Vek_ for vek).
	std::string prefix = newPlugin;
	// Example: "vek" becomes "Vek", giving the regexp "^Vek_.*".
	prefix[0] = (char)toupper( (unsigned char)prefix[0] );
	ZHashTable* add = new ZHashTable( 16 );
	add->putS( "type", "ZUIVarEdit_Add" );
	add->putS( "toZUI", "pluginVars" );
	add->putS( "regexp", ( "^" + prefix + "_.*" ).c_str() );
	zMsgQueue( add );
	zMsgQueue( "type=ZUIVarEdit_Sort which=order toZUI=pluginVars" );
	zMsgQueue( "type=PluginChanged" );
	zMsgQueue( "type=PluginLoadZUI" );

	if ( ZUI* view = ZUI::zuiFindByName( "pluginPanel" ) ) view->putS( "plugin", newPlugin );
	// curPlugin is updated before the startup export is looked up, so the new plugin's startup
	// runs; newPlugin is then emptied so later calls do nothing.
	setPluginName( curPlugin, newPlugin );
	newPlugin[0] = 0;
	zviewpointReset();
	if ( ZPluginVoidFn start = (ZPluginVoidFn)zPluginExport( curPlugin, "startup" ) ) start();
}

static void handleBuildPluginChoiceButton( ZHashTable* ) {
	ZUI* panel = ZUI::zuiFindByName( "pluginButtonPanel" );
	if ( !panel ) return;
	// At most 32 names of at most 31 characters; longer names are cut.
	std::vector<std::string> names;
	int cursor = -1;
	ZHashTable* p = nullptr;
	// Enumeration starts from cursor -1 and stops after 32 names even when more plugins exist.
	while ( names.size() < 32 && zPluginEnum( cursor, p ) ) {
		std::string n = p->getS( "name", "" );
		if ( n.size() > 31 ) n.resize( 31 );
		names.push_back( n );
	}
	// More than 20 names use 3 columns, otherwise 2.
	panel->putI( "table_cols", names.size() > 20 ? 3 : 2 );
	// Sorting happens after cutting to 31 characters, so the order is that of the shortened names.
	std::sort( names.begin(), names.end() );
	int major = 5, minor = 1;
	for ( const std::string& n : names ) {
		ZUI* b = ZUI::factory( nullptr, "ZUIButton" );
		b->putS( "text", n.c_str() );
		b->putS( "group", "pluginChoiceButtons" );
		// The plugin named "null" gets no key; the others are numbered in sorted order 5.1 to 5.9,
		// then 6.0, 6.1 and so on (the tenth bound name gets 6.0).
		if ( n != "null" ) {
			b->putKeyStr( "keyBinding", "%d.%d", major, minor );
			if ( ++minor > 9 ) minor = 0, major++;
		}
		b->putS(
		    "sendMsg",
		    ( "type=PluginChange which='" + std::string( escapeQuotes( n.c_str(), 1 ) ) + "'" ).c_str() );
		b->attachTo( panel );
	}
	// One layout request after all buttons are attached.
	ZUI::layoutRequest();
}
static ZMsgRegister registerBuildPluginChoiceButton( "BuildPluginChoiceButton",
                                                     handleBuildPluginChoiceButton );

std::string pluginPathVariable() {
	// Example: with curPlugin "vek" the option is "pluginPath_vek".
	return std::string( "pluginPath_" ) + curPlugin;
}

std::string pluginPath( const char* name ) {
	const char* folder = options.getS( pluginPathVariable().c_str(), nullptr );
	assert( folder && "Current plugin path is not set!" );
	std::string f = folder;
	// Example: folder "plugins/vek" and name "a.txt" give "plugins/vek/a.txt"; an empty folder
	// gives the name alone, and a null name gives just the folder with its slash.
	if ( !f.empty() && f.back() != '/' ) f += '/';
	return f + ( name ? name : "" );
}
