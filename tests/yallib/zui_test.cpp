// Tests of the widget base: a widget is a property table, and a registered
// widget is found by its name until it is renamed or destroyed.
#include "zui.h"

#include <gtest/gtest.h>

#include <string>

TEST( ZUIRegistry, NamedWidgetsAreFoundUntilDestroyed ) {
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "panelA" ) );
	{
		ZUI w;
		w.registerAs( "panelA" );
		EXPECT_EQ( &w, ZUI::zuiFindByName( "panelA" ) );
		EXPECT_STREQ( "panelA", w.name );
		w.putI( "hidden", 1 );
		EXPECT_EQ( 1, ZUI::zuiFindByName( "panelA" )->getI( "hidden", 0 ) );
	}
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "panelA" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( nullptr ) );
}

TEST( ZUIRegistry, RenamingDropsTheOldName ) {
	ZUI w;
	w.registerAs( "before" );
	w.registerAs( "after" );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "before" ) );
	EXPECT_EQ( &w, ZUI::zuiFindByName( "after" ) );
}

TEST( ZUIRegistry, AnEmptyNameIsGenerated ) {
	ZUI a, b;
	a.registerAs( "" );
	b.registerAs( nullptr );
	ASSERT_NE( nullptr, a.name );
	ASSERT_NE( nullptr, b.name );
	EXPECT_EQ( 0, std::string( a.name ).rfind( "zui-", 0 ) );
	EXPECT_NE( std::string( a.name ), std::string( b.name ) );
	EXPECT_EQ( &a, ZUI::zuiFindByName( a.name ) );
	EXPECT_EQ( &b, ZUI::zuiFindByName( b.name ) );
}

TEST( ZUIRegistry, AnUnregisteredWidgetHasNoName ) {
	ZUI w;
	EXPECT_EQ( nullptr, w.name );
	w.putI( "selected", 1 );
	EXPECT_EQ( 1, w.getI( "selected", 0 ) );
}
