// Lights and materials: save and load round trips to six decimals, names
// sorted regardless of case, validation that refuses bad files whole, and
// what reaches OpenGL (a light at infinity placed by its direction, the
// default material for an unknown name, at most eight lights).
#include "zglmatlight.h"

#include "glwindow.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct MatLightTest : ::testing::Test {
	// Emptying both tables before and after each test keeps one test's declarations out of the
	// next.
	void SetUp() override { zglMatLightClear(); }
	void TearDown() override { zglMatLightClear(); }
};

// Records that outlive the test cases (the tables hold their addresses).
ZGLLight lightA, lightB, lightC;
ZGLMaterial matA, matB;

// Every float gets a value derived from base. For example, with base 0.7, ambient[1] = 0.7 +
// 0.1234567 = 0.8234567, which is written with six decimals as 0.823457.
void fillLight( ZGLLight& l, float base ) {
	for ( int i = 0; i < 4; i++ ) {
		l.ambient[i] = base + 0.1234567f * i;
		l.diffuse[i] = base - 0.5f * i;
		l.specular[i] = base * 2 + i;
		l.pos[i] = -base + 3.25f * i;
		l.dir[i] = base / 3 + i;
	}
	for ( int i = 0; i < 3; i++ )
		l.spotDir[i] = base - i * 0.333333f;
	// These values lie inside the ranges the loader accepts: a cutoff of 100 is refused but 180 is
	// accepted, and an exponent of 129 is refused.
	l.spotExponent = 12.5f;
	l.spotCutoff = 45.f;
	l.constantAttenuation = 0.75f;
	l.linearAttenuation = 0.015625f;
	l.quadraticAttenuation = 1e-3f;
	l.active = 1;
}

void expectLightNear( const ZGLLight& a, const ZGLLight& b, const char* what ) {
	// Treats the record as a run of floats up to the active field, so every field before active
	// must be a float.
	const float* fa = (const float*)&a;
	const float* fb = (const float*)&b;
	int nFloats = (int)( offsetof( ZGLLight, active ) / sizeof( float ) );
	for ( int i = 0; i < nFloats; i++ )
		EXPECT_NEAR( fa[i], fb[i], 5e-7 * ( 1 + fabsf( fa[i] ) ) ) << what << " float " << i;
	EXPECT_EQ( a.active, b.active ) << what;
}

} // namespace

TEST_F( MatLightTest, LightsAndMaterialsSurviveSavingAndLoading ) {
	fillLight( lightA, 0.7f );
	fillLight( lightB, -1.25f );
	// A cutoff of 180 and an inactive light must both survive the round trip.
	lightB.spotCutoff = 180.f;
	lightB.active = 0;
	zglLightDeclare( "key", &lightA );
	zglLightDeclare( "fill", &lightB );
	matA = ZGLMaterial();
	for ( int i = 0; i < 4; i++ ) {
		matA.ambient[i] = 0.01f * i;
		matA.diffuse[i] = 0.987654f - 0.1f * i;
		matA.specular[i] = 0.5f;
		matA.emission[i] = 0.125f * i;
	}
	matA.shininess = 64.5f;
	matA.side = GL_FRONT;
	matA.active = 1;
	zglMaterialDeclare( "shiny", &matA );

	ASSERT_EQ( 1, zglLightSaveAll( "lights.txt" ) );
	ASSERT_EQ( 1, zglMaterialSaveAll( "materials.txt" ) );
	// These copies hold the saved values, which are compared with what loading puts back.
	const ZGLLight savedA = lightA, savedB = lightB;
	const ZGLMaterial savedM = matA;

	// Changed after saving: loading puts the saved values back into the same records.
	fillLight( lightA, 9.f );
	lightB = ZGLLight();
	matA = ZGLMaterial();
	ASSERT_EQ( 1, zglLightLoad( "lights.txt" ) );
	ASSERT_EQ( 1, zglMaterialLoad( "materials.txt" ) );
	// Loading a name that is already declared writes into the declared record, so the fetch
	// returns that same address.
	EXPECT_EQ( &lightA, zglLightFetch( "key" ) );
	expectLightNear( savedA, lightA, "key" );
	expectLightNear( savedB, lightB, "fill" );
	for ( int i = 0; i < 4; i++ ) {
		EXPECT_NEAR( savedM.diffuse[i], matA.diffuse[i], 5e-7 );
		EXPECT_NEAR( savedM.emission[i], matA.emission[i], 5e-7 );
	}
	EXPECT_FLOAT_EQ( 64.5f, matA.shininess );
	EXPECT_EQ( GL_FRONT, matA.side );
	EXPECT_EQ( 1, matA.active );

	// Loaded into empty tables the entries are created with the same values.
	zglMatLightClear();
	ASSERT_EQ( 1, zglLightLoad( "lights.txt" ) );
	ASSERT_EQ( 1, zglMaterialLoad( "materials.txt" ) );
	ASSERT_NE( nullptr, zglLightFetch( "key" ) );
	// After clearing, loading creates fresh records at new addresses, holding the same values.
	EXPECT_NE( &lightA, zglLightFetch( "key" ) );
	expectLightNear( savedA, *zglLightFetch( "key" ), "created key" );
	expectLightNear( savedB, *zglLightFetch( "fill" ), "created fill" );
	ASSERT_NE( nullptr, zglMaterialFetch( "shiny" ) );
	EXPECT_FLOAT_EQ( 64.5f, zglMaterialFetch( "shiny" )->shininess );

	// The file holds the documented lines.
	std::string text = testReadFile( "lights.txt" );
	// Fields are written in a fixed order, with spotCutoff before spotExponent, and each entry
	// ends with a blank line after active.
	EXPECT_NE( std::string::npos, text.find( ":key\nambient: 0.700000 0.823457 " ) );
	EXPECT_NE( std::string::npos, text.find( "spotCutoff: 45.000000\nspotExponent: 12.500000\n" ) );
	EXPECT_NE( std::string::npos, text.find( "active: 1\n\n" ) );
	// The side is written as its integer value, so GL_FRONT appears as 1028.
	EXPECT_NE( std::string::npos,
	           testReadFile( "materials.txt" ).find( "shininess: 64.500000\nside: 1028\nactive: 1\n\n" ) );
}

TEST_F( MatLightTest, NamesAreWrittenSortedRegardlessOfCase ) {
	// Declared in the order b, A, c; the file must list them as A, b, c.
	zglLightDeclare( "b", &lightA );
	zglLightDeclare( "A", &lightB );
	zglLightDeclare( "c", &lightC );
	ASSERT_EQ( 1, zglLightSaveAll( "sorted.txt" ) );
	std::string text = testReadFile( "sorted.txt" );
	size_t a = text.find( ":A\n" ), b = text.find( ":b\n" ), c = text.find( ":c\n" );
	ASSERT_NE( std::string::npos, a );
	EXPECT_LT( a, b );
	EXPECT_LT( b, c );
	EXPECT_NE( std::string::npos, c );
}

TEST_F( MatLightTest, EntriesThatCouldNotBeReadBackAreLeftOut ) {
	// Declared static so the address held by the table stays valid until TearDown clears it.
	static ZGLLight bad;
	bad = ZGLLight();
	bad.diffuse[1] = NAN;
	zglLightDeclare( "ok", &lightA );
	// A name over 31 characters, a name with a space and a light holding a NaN could not be read
	// back. Saving skips them but still returns 1, and the partial file loads.
	zglLightDeclare( "a name of more than thirty-one characters", &lightB );
	zglLightDeclare( "two words", &lightC );
	zglLightDeclare( "notanumber", &bad );
	ASSERT_EQ( 1, zglLightSaveAll( "partial.txt" ) );
	std::string text = testReadFile( "partial.txt" );
	EXPECT_NE( std::string::npos, text.find( ":ok\n" ) );
	EXPECT_EQ( std::string::npos, text.find( "thirty" ) );
	EXPECT_EQ( std::string::npos, text.find( "two" ) );
	EXPECT_EQ( std::string::npos, text.find( "notanumber" ) );
	EXPECT_EQ( 1, zglLightLoad( "partial.txt" ) );
	// A path inside a folder that does not exist makes saving return 0.
	EXPECT_EQ( 0, zglLightSaveAll( "/nonexistent-folder/x.txt" ) );
}

TEST_F( MatLightTest, BadFilesAreRefusedWholeAndChangeNothing ) {
	struct {
		const char* what;
		const char* text;
	} cases[] = {
	    { "unknown keyword", ":fresh\nambient: 1 1 1 1\nbrightness: 5\n" },
	    { "field before any name", "ambient: 1 1 1 1\n:fresh\n" },
	    { "long name", ":fresh\n:abcdefghijklmnopqrstuvwxyz0123456\n" },
	    { "empty name", ":fresh\n:\n" },
	    { "name with more", ":fresh\n:two words\n" },
	    { "bad number", ":fresh\nambient: 1 1 1.0x 1\n" },
	    { "missing number", ":fresh\nambient: 1 1 1\n" },
	    { "extra number", ":fresh\nspotCutoff: 45 45\n" },
	    { "not finite", ":fresh\ndiffuse: 1 nan 1 1\n" },
	    { "infinite", ":fresh\npos: 1 inf 1 1\n" },
	    { "overflow", ":fresh\npos: 1 1e40 1 1\n" },
	    { "cutoff out of range", ":fresh\nspotCutoff: 100\n" },
	    { "exponent out of range", ":fresh\nspotExponent: 129\n" },
	    { "negative attenuation", ":fresh\nlinearAttenuation: -1\n" },
	    { "bad integer", ":fresh\nactive: 1.5\n" },
	    { "huge integer", ":fresh\nactive: 99999999999\n" },
	    { "control character", ":fresh\nambient: 1 1\x01 1 1\n" },
	};
	fillLight( lightA, 0.5f );
	zglLightDeclare( "kept", &lightA );
	const ZGLLight before = lightA;
	for ( auto& c : cases ) {
		// The file first changes the existing entry, then goes wrong (a field
		// before any name can only come first).
		std::string text = c.text[0] == ':' ? std::string( ":kept\nambient: 9 9 9 9\n" ) + c.text : c.text;
		// Each bad text is refused, and no fresh entry is created. The kept light also keeps its
		// values, even though "ambient: 9 9 9 9" came earlier in the same text.
		EXPECT_EQ( 0, zglLightLoadText( text.data(), text.size() ) ) << c.what;
		EXPECT_EQ( nullptr, zglLightFetch( "fresh" ) ) << c.what;
		expectLightNear( before, lightA, c.what );
	}
	// A line of more than 255 characters.
	std::string longLine = ":kept\nambient: 1 1 1 1" + std::string( 240, ' ' ) + "\n";
	EXPECT_EQ( 0, zglLightLoadText( longLine.data(), longLine.size() ) );
	// More than 128 names.
	std::string many;
	// 129 names are one more than the 128 allowed. The whole text is refused, so even n0 is not
	// created.
	for ( int i = 0; i < 129; i++ )
		many += ":n" + std::to_string( i ) + "\n";
	EXPECT_EQ( 0, zglLightLoadText( many.data(), many.size() ) );
	EXPECT_EQ( nullptr, zglLightFetch( "n0" ) );
	// Materials: the side must be one of OpenGL's three.
	const char* side = ":m\nside: 5\n";
	// 5 is none of GL_FRONT, GL_BACK or GL_FRONT_AND_BACK, so the text is refused.
	EXPECT_EQ( 0, zglMaterialLoadText( side, strlen( side ) ) );
	EXPECT_EQ( nullptr, zglMaterialFetch( "m" ) );
	// A light keyword is not a material keyword.
	const char* lightInMaterials = ":m\nspotCutoff: 45\n";
	EXPECT_EQ( 0, zglMaterialLoadText( lightInMaterials, strlen( lightInMaterials ) ) );
	// A file that does not open.
	EXPECT_EQ( 0, zglLightLoad( "no-such-file.txt" ) );
	EXPECT_EQ( 0, zglMaterialLoad( "no-such-file.txt" ) );
}

TEST_F( MatLightTest, LoadingNamesOnlyTheFieldsItChanges ) {
	fillLight( lightA, 0.5f );
	zglLightDeclare( "kept", &lightA );
	const char* text =
	    "\n:KEPT\nAMBIENT: 0.25 0.5 0.75 1\r\n\n:kept\nDiffuse:   1   2 3 4  \n\n:new\nactive: 1\n";
	ASSERT_EQ( 1, zglLightLoadText( text, strlen( text ) ) );
	EXPECT_EQ( 0.5f, lightA.ambient[0] ) << "names are case-sensitive: KEPT is another light";
	EXPECT_EQ( 1.f, lightA.diffuse[0] );
	EXPECT_EQ( 4.f, lightA.diffuse[3] );
	EXPECT_EQ( 12.5f, lightA.spotExponent ) << "unnamed fields kept";
	ZGLLight* upper = zglLightFetch( "KEPT" );
	ASSERT_NE( nullptr, upper );
	EXPECT_EQ( 0.75f, upper->ambient[2] );
	// A new light starts from defaults: cutoff 180, spotDir z of -1, constant attenuation 1 and
	// light number GL_LIGHT0.
	EXPECT_EQ( 180.f, upper->spotCutoff ) << "defaults for a new entry";
	ZGLLight* fresh = zglLightFetch( "new" );
	ASSERT_NE( nullptr, fresh );
	EXPECT_EQ( 1, fresh->active );
	EXPECT_EQ( -1.f, fresh->spotDir[2] );
	EXPECT_EQ( 1.f, fresh->constantAttenuation );
	EXPECT_EQ( GL_LIGHT0, fresh->lightNumber );
	const char* mat = ":m\nshininess: 3\n";
	ASSERT_EQ( 1, zglMaterialLoadText( mat, strlen( mat ) ) );
	ZGLMaterial* m = zglMaterialFetch( "m" );
	ASSERT_NE( nullptr, m );
	// A new material starts with diffuse 0.8, both sides and active 0.
	EXPECT_FLOAT_EQ( 0.8f, m->diffuse[1] );
	EXPECT_EQ( GL_FRONT_AND_BACK, m->side );
	EXPECT_EQ( 0, m->active );
}

TEST_F( MatLightTest, LightsReachOpenGL ) {
	ASSERT_TRUE( testGLWindow() );
	// Resetting first makes numbering start from GL_LIGHT0.
	zglLightReset();
	static ZGLLight lights[10];
	for ( int i = 0; i < 10; i++ ) {
		lights[i] = ZGLLight();
		lights[i].active = 1;
		zglLightDeclare( ( "l" + std::to_string( i ) ).c_str(), &lights[i] );
	}
	// At infinity with no spot: placed by dir. With a spot: by pos.
	lights[0].pos[0] = 5;
	lights[0].dir[0] = 0.25f;
	lights[0].dir[1] = 0.5f;
	lights[0].diffuse[0] = 0.3f;
	lights[1].pos[0] = 5;
	lights[1].dir[0] = 0.25f;
	lights[1].spotCutoff = 30;
	// l0 keeps the default cutoff of 180, so its position comes from dir (0.25, 0.5). l1 has a
	// cutoff of 30, so its position comes from pos (5).
	EXPECT_EQ( &lights[0], zglLightSetup( "l0" ) );
	EXPECT_EQ( &lights[1], zglLightSetup( "l1" ) );
	EXPECT_TRUE( glIsEnabled( GL_LIGHTING ) );
	EXPECT_TRUE( glIsEnabled( GL_LIGHT0 ) );
	EXPECT_TRUE( glIsEnabled( GL_LIGHT1 ) );
	float p[4], d[4], cutoff;
	glGetLightfv( GL_LIGHT0, GL_POSITION, p );
	EXPECT_FLOAT_EQ( 0.25f, p[0] );
	EXPECT_FLOAT_EQ( 0.5f, p[1] );
	glGetLightfv( GL_LIGHT0, GL_DIFFUSE, d );
	EXPECT_FLOAT_EQ( 0.3f, d[0] );
	glGetLightfv( GL_LIGHT1, GL_POSITION, p );
	EXPECT_FLOAT_EQ( 5.f, p[0] );
	glGetLightfv( GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff );
	EXPECT_FLOAT_EQ( 30.f, cutoff );
	// An inactive light is returned but not set up; an unknown one is null.
	lights[2].active = 0;
	EXPECT_EQ( &lights[2], zglLightSetup( "l2" ) );
	// The count includes only lights that were actually set up, so it stays at 2.
	EXPECT_EQ( 2, zglLightCount );
	EXPECT_EQ( nullptr, zglLightSetup( "nothing" ) );
	// Up to eight; a ninth is not set up.
	for ( int i = 3; i < 10; i++ )
		zglLightSetup( ( "l" + std::to_string( i ) ).c_str() );
	EXPECT_EQ( 8, zglLightCount );
	EXPECT_EQ( GL_LIGHT7, lights[8].lightNumber );
	EXPECT_EQ( GL_LIGHT0, lights[9].lightNumber ) << "never numbered";
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
	zglLightReset();
	EXPECT_EQ( 0, zglLightCount );
	for ( int i = 0; i < 8; i++ )
		EXPECT_FALSE( glIsEnabled( GL_LIGHT0 + i ) ) << i;
	// Lighting is switched off here so later tests start unlit.
	glDisable( GL_LIGHTING );
}

TEST_F( MatLightTest, AnUnknownMaterialAppliesTheDefault ) {
	ASSERT_TRUE( testGLWindow() );
	matB = ZGLMaterial();
	for ( int i = 0; i < 3; i++ )
		matB.diffuse[i] = 0.1f;
	matB.shininess = 20;
	matB.active = 1;
	zglMaterialDeclare( "dark", &matB );
	// A default-constructed material covers both sides, so front diffuse and back shininess both
	// show its values.
	zglMaterialSetup( "dark" );
	float d[4], s;
	glGetMaterialfv( GL_FRONT, GL_DIFFUSE, d );
	EXPECT_FLOAT_EQ( 0.1f, d[0] );
	glGetMaterialfv( GL_BACK, GL_SHININESS, &s );
	EXPECT_FLOAT_EQ( 20.f, s );
	// An unknown name applies zglDefaultMaterial, with diffuse 0.8 and ambient 0.2.
	zglMaterialSetup( "no such material" );
	glGetMaterialfv( GL_FRONT, GL_DIFFUSE, d );
	EXPECT_FLOAT_EQ( 0.8f, d[0] );
	glGetMaterialfv( GL_BACK, GL_AMBIENT, d );
	EXPECT_FLOAT_EQ( 0.2f, d[0] );
	EXPECT_EQ( 1, zglDefaultMaterial.active );
	// An inactive material also gives the default.
	zglMaterialSetup( "dark" );
	matB.active = 0;
	zglMaterialSetup( "dark" );
	glGetMaterialfv( GL_FRONT, GL_DIFFUSE, d );
	EXPECT_FLOAT_EQ( 0.8f, d[0] );
}
