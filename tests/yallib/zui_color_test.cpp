// ZUIColor: the press and drag maths of the disc and the two rings, the
// set-colour message and the report it queues (no pixels).
#include "queuedmessages.h"
#include "zuifixture.h"

#include "zui_color.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// A 200 x 200 picker: centre (100, 100), radius 100, disc radius 85.
class ZUIColorTest : public ZUITree {
  public:
	ZUIColor* c = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// The picker is made with no parent, so each message reaches it directly through deliverTo
		// and no layout moves it.
		c = make<ZUIColor>( "color", nullptr, "ZUIColor" );
		// The 200 by 200 size fixes the centre and radii that every angle and radius in the cases
		// is measured from.
		c->w = 200, c->h = 200;
	}
	// Returns what deliverTo returns: 1 when the picker takes the message, 0 when it does not; lx
	// and ly are local coordinates.
	int send( const char* text, float lx = 0, float ly = 0 ) { return deliverTo( c, text, lx, ly ); }
	// Press at radius pr and angle pa (degrees), drag to radius r at angle a.
	void drag( float pr, float pa, float r, float a ) {
		float k = (float)M_PI / 180;
		// The press point, e.g. radius 10 at 0 degrees lands at (110, 100), inside the 85-pixel
		// disc, so the drag edits hue and saturation.
		send( "type=ZUIMouseClickOn which=L dir=D", 100 + pr * cosf( pa * k ), 100 + pr * sinf( pa * k ) );
		send( "type=ZUIExclusiveMouseDrag l=1", 100 + r * cosf( a * k ), 100 + r * sinf( a * k ) );
		// Releasing ends the drag, so each call starts a fresh press.
		send( "type=ZUIMouseReleaseDrag" );
	}
};

} // namespace

TEST_F( ZUIColorTest, StartsMidGreyOpaque ) {
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "hue" ) );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "sat" ) );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "val" ) );
	EXPECT_FLOAT_EQ( 1.f, c->getF( "alpha" ) );
	float w = 0, h = 0;
	// Even with 500 by 500 on offer the picker asks for 100 by 100.
	c->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	EXPECT_EQ( 100.f, w );
	EXPECT_EQ( 100.f, h );
}

TEST_F( ZUIColorTest, PressInsideTheDiscThenDrag ) {
	// Radius 20 from the centre is inside the disc, and the 1 shows the press was taken.
	EXPECT_EQ( 1, send( "type=ZUIMouseClickOn which=L dir=D", 120, 100 ) );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "hue" ) ) << "a press alone changes nothing";
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "sat" ) );
	EXPECT_EQ( 0u, countOf( "Picked" ) ) << "no sendMsg: nothing sent";
	struct {
		float r, deg, hue, sat;
	} cases[] = {
	    { 42.5f, 90, 0.25f, 0.5f }, { 85, 180, 0.5f, 1 },
	    { 17, 225, 0.625f, 0.2f },  { 300, 0, 0, 1 } /* beyond the rim: on it */,
	    { 85, -90, 0.75f, 1 },
	};
	for ( auto& k : cases ) {
		SCOPED_TRACE( k.deg );
		// Hue is the angle over 360 and saturation the radius over 85: 42.5 at 90 degrees gives
		// 0.5 and 0.25, 17 at 225 gives 0.2 and 0.625, and -90 wraps to 0.75.
		drag( 10, 0, k.r, k.deg );
		EXPECT_NEAR( k.hue, c->getF( "hue" ), 1e-5 );
		EXPECT_NEAR( k.sat, c->getF( "sat" ), 1e-5 );
		EXPECT_FLOAT_EQ( 0.5f, c->getF( "val" ) );
		EXPECT_FLOAT_EQ( 1.f, c->getF( "alpha" ) );
	}
	drag( 10, 0, 95, 90 ); // pressed in the disc: crossing onto the ring still moves the point
	EXPECT_NEAR( 0.25f, c->getF( "hue" ), 1e-5 );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "val" ) );
}

TEST_F( ZUIColorTest, ValueAndAlphaRings ) {
	struct {
		float pressDeg, deg;
		const char* key;
		float want;
	} cases[] = {
	    { 90, 45, "val", 0.25f },      { 90, 135, "val", 0.75f }, { 90, -30, "val", 0 } /* below, right */,
	    { 90, -150, "val", 1 },        { 90, -90, "val", 0 },     { 270, -45, "alpha", 0.75f },
	    { 270, -135, "alpha", 0.25f }, { 270, 30, "alpha", 1 },   { 270, 150, "alpha", 0 },
	    { 270, 90, "alpha", 1 },
	};
	for ( auto& k : cases ) {
		SCOPED_TRACE( std::string( k.key ) + " " + std::to_string( k.deg ) );
		// Both rings are reset to the middle before each case, so a clamped result cannot come
		// from the previous drag.
		c->putF( "val", 0.5f );
		c->putF( "alpha", 0.5f );
		// Radius 92 lies between the disc's 85 and the rim's 100: a press at 90 degrees picks the
		// value ring, one at 270 the alpha ring.
		drag( 92, k.pressDeg, 92, k.deg );
		// Value runs over the upper half, 45 degrees giving 45/180 = 0.25; alpha runs over the
		// lower half, -45 degrees giving (180 - 45)/180 = 0.75; past either end the result clamps.
		EXPECT_NEAR( k.want, c->getF( k.key ), 1e-5 );
		// Hue and saturation stay put: a press on a ring sends the whole drag to that ring.
		EXPECT_FLOAT_EQ( 0.5f, c->getF( "hue" ) );
		EXPECT_FLOAT_EQ( 0.5f, c->getF( "sat" ) );
	}
}

TEST_F( ZUIColorTest, SetColorAndTheReport ) {
	// With sendMsg set, every change is reported as a Picked message carrying the keys of this
	// text.
	c->putS( "sendMsg", "type=Picked who=me" );
	ZHashTable m;
	// Opaque pure red packs as hue 0, saturation 1, value 1 and alpha 1.
	m.putEncoded( "type=ZUIColor_SetColor colorI=0xFF0000FF" );
	c->handleMsg( &m );
	EXPECT_FALSE( m.has( "__used__" ) ) << "not marked used";
	EXPECT_NEAR( 0, c->getF( "hue" ), 1e-6 );
	EXPECT_NEAR( 1, c->getF( "sat" ), 1e-6 );
	EXPECT_NEAR( 1, c->getF( "val" ), 1e-6 );
	EXPECT_NEAR( 1, c->getF( "alpha" ), 1e-6 );
	// The test deletes each queued table it takes.
	std::vector<ZHashTable*> got = queuedOf( "Picked" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_STREQ( "me", got[0]->getS( "who" ) );
	EXPECT_STREQ( "0xFF0000FF", got[0]->getS( "rgbaHex" ) );
	EXPECT_DOUBLE_EQ( 1.0, got[0]->getD( "r" ) );
	EXPECT_DOUBLE_EQ( 0.0, got[0]->getD( "g" ) );
	EXPECT_DOUBLE_EQ( 1.0, got[0]->getD( "a" ) );
	EXPECT_DOUBLE_EQ( 1.0, got[0]->getD( "v" ) );
	delete got[0];

	ZHashTable half;
	// An a key given with colorI replaces the packed alpha.
	half.putEncoded( "type=ZUIColor_SetColor colorI=0xFF0000FF a=0.5" );
	c->handleMsg( &half );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "alpha" ) );
	got = queuedOf( "Picked" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_STREQ( "0xFF00007F", got[0]->getS( "rgbaHex" ) ) << "alpha 0.5 packs as 127";
	delete got[0];

	ZHashTable blue;
	// The r, g, b form: pure blue gives hue 2/3, and with no a key alpha stays 0.5.
	blue.putEncoded( "type=ZUIColor_SetColor r=0 g=0 b=1" );
	c->handleMsg( &blue );
	EXPECT_NEAR( 2.0 / 3, c->getF( "hue" ), 1e-6 );
	EXPECT_FLOAT_EQ( 0.5f, c->getF( "alpha" ) ) << "alpha only with a";
	ZHashTable hsv;
	hsv.putEncoded( "type=ZUIColor_SetColor hue=0.1 sat=0.2 val=0.3" );
	c->handleMsg( &hsv );
	EXPECT_FLOAT_EQ( 0.1f, c->getF( "hue" ) );
	EXPECT_FLOAT_EQ( 0.2f, c->getF( "sat" ) );
	EXPECT_FLOAT_EQ( 0.3f, c->getF( "val" ) );
	// Two reports, from the blue and the hue, saturation, value messages.
	EXPECT_EQ( 2u, countOf( "Picked" ) );

	send( "type=ZUIMouseClickOn which=L dir=D", 100, 100 );
	// The count is 1 here and not 3, so each count sees only the reports made since the one
	// before.
	EXPECT_EQ( 1u, countOf( "Picked" ) ) << "a press reports too";
	// An unknown type is not taken.
	EXPECT_EQ( 0, send( "type=Other" ) );
}
