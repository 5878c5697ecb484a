// The plugin registry and the plugin view: registration, enumeration,
// exports, and the view calling the plugin's update and message exports
// (before its own handling).
#include "zuifixture.h"

#include "zplugin.h"
#include "zui_pluginview.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

ZUI_TEST_CLASSES()

namespace {
// Counts calls to testUpdate; lastType holds the "type" of the last message the plugin saw.
int updates = 0;
std::string lastType;
void testUpdate() {
	updates++;
}
void testHandleMsg( ZHashTable* msg ) {
	lastType = msg->getS( "type", "" );
	// Marking the table lets the test confirm that the plugin received the same message the view
	// was handed.
	msg->putS( "pluginSaw", "1" );
}
// These registrars run at static initialisation, before any test; alpha exports a name, update and
// handleMsg, beta only a name.
ZHashTable alphaProps( 64 );
ZPluginRegister alphaReg( "alpha", &alphaProps );
ZPluginExportRegister alphaName( "name", "alpha", &alphaProps );
ZPluginExportRegister alphaUpdate( "update", (void*)testUpdate, &alphaProps );
ZPluginExportRegister alphaMsg( "handleMsg", (void*)testHandleMsg, &alphaProps );
ZHashTable betaProps( 64 );
ZPluginRegister betaReg( "beta", &betaProps );
ZPluginExportRegister betaName( "name", "beta", &betaProps );
} // namespace

using ZPluginTest = ZUITree;

TEST_F( ZPluginTest, RegistryAndExports ) {
	std::set<std::string> names;
	// A cursor of -1 starts the enumeration; each call moves it on and sets p, until the call
	// returns 0.
	int cursor = -1;
	ZHashTable* p = nullptr;
	while ( zPluginEnum( cursor, p ) )
		names.insert( p->getS( "name", "" ) );
	EXPECT_EQ( ( std::set<std::string>{ "alpha", "beta" } ), names );
	EXPECT_EQ( &alphaProps, zPluginGet( "alpha" ) );
	EXPECT_EQ( nullptr, zPluginGet( "gamma" ) );
	EXPECT_EQ( nullptr, zPluginGet( "" ) );
	EXPECT_EQ( (void*)testUpdate, zPluginExport( "alpha", "update" ) );
	EXPECT_EQ( nullptr, zPluginExport( "beta", "update" ) );
}

TEST_F( ZPluginTest, ViewCallsThePluginsExports ) {
	updates = 0;
	lastType.clear();
	ZUI::zuiExecute( ":pluginPanel = ZUIPluginView\n" );
	ZUI* v = ZUI::zuiFindByName( "pluginPanel" );
	ASSERT_TRUE( v );
	frame( 1.0 );
	EXPECT_EQ( 0, updates ) << "no plugin: nothing";

	v->putS( "plugin", "alpha" );
	frame( 2.0 );
	frame( 3.0 );
	// Two frames after the plugin was named give two update calls.
	EXPECT_EQ( 2, updates );
	ZHashTable m( 8 );
	m.putS( "type", "Anything" );
	v->handleMsg( &m );
	EXPECT_EQ( "Anything", lastType );
	// The "1" stored by the plugin reads back as the integer 1.
	EXPECT_EQ( 1, m.getI( "pluginSaw", 0 ) );

	v->putS( "plugin", "beta" ); // no exports: skipped silently
	frame( 4.0 );
	// The count stays at 2, so beta's missing update export is not called.
	EXPECT_EQ( 2, updates );
}
