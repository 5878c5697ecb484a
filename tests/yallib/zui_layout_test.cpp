// Layout: the instruction evaluator, manual placement, pack, table and
// border geometry against hand-computed cells, alignment, forced sizes,
// scroll ranges, 600 children in one pack container, and the same layout
// with measures reused and kept as with everything measured at every ask.
#include "zuifixture.h"

#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Fixture helpers that build the containers and leaves for the hand-computed layouts below.
class ZUILayout : public ZUITree {
  public:
	// A container of size w x h with the given manager.
	ZUI* panel( const char* name, float w, float h, const char* kind = "pack" ) {
		ZUI* p = make<ZUI>( name );
		p->container = 1;
		p->w = w, p->h = h;
		// The 'layout' property picks the manager; panels default to pack.
		p->putS( "layout", kind );
		return p;
	}
	// A leaf wishing w x h under parent.
	ZUIBox* leaf( ZUI* parent, float w, float h, const char* name = nullptr ) {
		ZUIBox* b = make<ZUIBox>( name, parent );
		// The wish is kept in the wantW and wantH properties, which the layout reads when
		// measuring.
		b->putF( "wantW", w );
		b->putF( "wantH", h );
		return b;
	}
};

} // namespace

TEST( ZUILayoutInstruction, EvaluatesReversePolishOverFourArguments ) {
	struct Case {
		const char* text; // instruction
		float result;     // its value with W 300, H 200, w 280, h 50
		int ok;           // 1 when well formed
	} cases[] = {
	    { "W 20 -", 280, 1 }, { "W w - 2 /", 10, 1 }, { "1 2 3 ?", 2, 1 },
	    { "1 2 0 ?", 1, 1 },  { "5 3 <", 0, 1 },      { "3 5 <", 1, 1 },
	    { "5 3 >", 1, 1 },    { "7 2 /", 3, 1 },      { "2 3 ^", 3, 1 },
	    { "2 3 v", 2, 1 },    { "W .67 *", 201, 1 },  { "-3.5", -4, 1 },
	    { "H h -", 150, 1 },  { "", 0, 1 },           { "  ", 0, 1 },
	    { "1a2", 12, 1 },     { "1.2.3", 0, 0 },      { "x", 0, 0 },
	    { "1 +", 0, 0 },      { "WW", 0, 0 },         { "1 1 1 1 1 1 1 1 1 1 1 1 1", 0, 0 },
	    { "1 0 /", 0, 1 },    { "?", 0, 0 },
	};
	// Operands are pushed and operators pop theirs. Comparisons give 1 or 0, '^' and 'v' give the
	// larger and the smaller, and '?' gives its second operand when the third is nonzero, else its
	// first. Results are whole numbers: 7 / 2 gives 3, 300 * .67 gives 201 and -3.5 gives -4.
	// Blank text and division by zero give 0 yet count as well formed. A second decimal point, a
	// lone 'x', 'WW', a missing operand or thirteen operands give 0 and clear ok.
	for ( const Case& c : cases ) {
		// Preset to -1 so the check shows that ok is written on every path, well formed or not.
		int ok = -1;
		EXPECT_EQ( c.result, ZUI::layoutParseInstruction( c.text, 300, 200, 280, 50, &ok ) ) << c.text;
		EXPECT_EQ( c.ok, ok ) << c.text;
	}
}

TEST_F( ZUILayout, ManualChildrenPlaceThemselves ) {
	ZUI* p = panel( "p", 300, 100 );
	ZUIBox* c = leaf( p, 0, 0 );
	c->layoutManual = 1;
	// w is evaluated first: 300 - 20 = 280, and h = 100 / 2 = 50. x then uses that w, (300 - 280)
	// / 2 = 10, and y = 100 - 50 = 50.
	c->putS( "layoutManual_w", "W 20 -" );
	c->putS( "layoutManual_h", "H 2 /" );
	c->putS( "layoutManual_x", "W w - 2 /" );
	c->putS( "layoutManual_y", "H h -" );
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 280, c->w );
	EXPECT_FLOAT_EQ( 50, c->h );
	EXPECT_FLOAT_EQ( 10, c->x );
	EXPECT_FLOAT_EQ( 50, c->y );
	// Manual placement sets the goal position as well as x.
	EXPECT_FLOAT_EQ( 10, c->goalX );
}

TEST_F( ZUILayout, PackLeftWrapsIntoRows ) {
	ZUI* p = panel( "p", 250, 100 );
	p->putF( "layout_padX", 5 );
	ZUIBox* a = leaf( p, 100, 20 );
	ZUIBox* b = leaf( p, 100, 30 );
	ZUIBox* c = leaf( p, 100, 20 );
	// In row one, a sits at padX 5 and b at 5 + 100 + 5 = 110, ending at 210. c would end at 315,
	// past 250, so it starts row two at 5. Rows are stacked from the top of the 100-high panel.
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 5, a->x );
	EXPECT_FLOAT_EQ( 110, b->x );
	EXPECT_FLOAT_EQ( 5, c->x ) << "the third wraps into a second row";
	// Row heights: 30 (the tallest), then 20; cells top-aligned.
	EXPECT_FLOAT_EQ( 100 - 30 + 10, a->y );
	EXPECT_FLOAT_EQ( 100 - 30, b->y );
	EXPECT_FLOAT_EQ( 100 - 30 - 20, c->y );
	float w, h;
	// The wish covers both rows, 30 + 20 high.
	p->layoutQuery( w, h, 1, 250, 100, 250, 100 );
	EXPECT_FLOAT_EQ( 215, w ); // right edge 210 + padX
	EXPECT_FLOAT_EQ( 50, h );
}

TEST_F( ZUILayout, PackRightAndFills ) {
	ZUI* p = panel( "p", 200, 100 );
	// Packing from the right, a ends at the right edge, 200 - 50 = 150, and b goes left of it at
	// 150 - 30 = 120.
	p->putS( "pack_side", "right" );
	ZUIBox* a = leaf( p, 50, 20 );
	ZUIBox* b = leaf( p, 30, 20 );
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 150, a->x );
	EXPECT_FLOAT_EQ( 120, b->x );

	ZUI* q = panel( "q", 200, 100 );
	// fillLast gives d what is left of the row, 200 - 50 = 150. fillOpposite makes the last row
	// take the whole height, and d's 'WH' fill lets it take both.
	q->putI( "pack_fillLast", 1 );
	q->putI( "pack_fillOpposite", 1 );
	ZUIBox* c = leaf( q, 50, 20 );
	ZUIBox* d = leaf( q, 30, 20 );
	d->putS( "layout_cellFill", "WH" );
	q->layout( q->w, q->h );
	EXPECT_FLOAT_EQ( 50, c->w );
	EXPECT_FLOAT_EQ( 150, d->w ) << "the last takes the rest of the row";
	EXPECT_FLOAT_EQ( 100, d->h ) << "the last row takes the whole height";
	EXPECT_FLOAT_EQ( 20, c->h );
	EXPECT_FLOAT_EQ( 80, c->y ) << "top-aligned in a row of the whole height";
}

TEST_F( ZUILayout, PackTopKeepsOneColumnUnlessItWraps ) {
	ZUI* p = panel( "p", 200, 50 );
	// 'T' packs down from the top, with each child at x = padX 2. The first two sit at y 30 and
	// 10, and the third finds only 10 of height left.
	p->putS( "pack_side", "T" );
	p->putF( "layout_padX", 2 );
	ZUIBox* k[3];
	for ( int i = 0; i < 3; i++ )
		k[i] = leaf( p, 40, 20 );
	p->layout( p->w, p->h );
	for ( int i = 0; i < 3; i++ )
		EXPECT_FLOAT_EQ( 2, k[i]->x ) << i;
	EXPECT_FLOAT_EQ( 30, k[0]->y );
	EXPECT_FLOAT_EQ( 10, k[1]->y );
	EXPECT_FLOAT_EQ( 0, k[2]->y ) << "squeezed into what is left of the column";
	EXPECT_FLOAT_EQ( 10, k[2]->h );

	// With wrapping, the third goes to a second column at 2 + 40 + 2 = 44 and starts again at the
	// top, y 50 - 20 = 30.
	p->putI( "pack_wrapFlow", 1 );
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 2, k[1]->x );
	EXPECT_FLOAT_EQ( 44, k[2]->x ) << "a new column";
	EXPECT_FLOAT_EQ( 30, k[2]->y );

	ZUI* b = panel( "b", 100, 100 );
	// Packed from the bottom up with padY 4: low sits at 4 and high at 4 + 10 + 4 = 18.
	b->putS( "pack_side", "bottom" );
	b->putF( "layout_padY", 4 );
	ZUIBox* low = leaf( b, 10, 10 );
	ZUIBox* high = leaf( b, 10, 10 );
	b->layout( b->w, b->h );
	EXPECT_FLOAT_EQ( 4, low->y );
	EXPECT_FLOAT_EQ( 18, high->y );
}

TEST_F( ZUILayout, TableCellsAndWeights ) {
	ZUI* t = panel( "t", 200, 300, "table" );
	// Five 40 x 20 leaves in two columns make three rows, so the wish is 2 x 40 by 3 x 20.
	t->putI( "table_cols", 2 );
	ZUIBox* k[5];
	for ( int i = 0; i < 5; i++ )
		k[i] = leaf( t, 40, 20 );
	float w, h;
	t->layoutQuery( w, h, 1, 200, 300, 200, 300 );
	EXPECT_FLOAT_EQ( 80, w );
	EXPECT_FLOAT_EQ( 60, h ) << "three rows";
	t->layout( t->w, t->h );
	EXPECT_FLOAT_EQ( 0, k[4]->x ) << "the fifth sits in the left column";
	EXPECT_FLOAT_EQ( 300 - 60, k[4]->y ) << "of the third row";
	EXPECT_FLOAT_EQ( 40, k[1]->x );

	// 410 wide less three pads of 10 leaves 380, split 1 : 3 into 95 and 285. The 'w' fill
	// stretches each child to its column, so a starts at 10 and b at 10 + 95 + 10 = 115.
	ZUI* weighted = panel( "weighted", 410, 100, "table" );
	weighted->putI( "table_cols", 2 );
	weighted->putF( "layout_padX", 10 );
	weighted->putF( "table_colWeight1", 1 );
	weighted->putF( "table_colWeight2", 3 );
	ZUIBox* a = leaf( weighted, 10, 10 );
	ZUIBox* b = leaf( weighted, 10, 10 );
	a->putS( "layout_cellFill", "w" );
	b->putS( "layout_cellFill", "w" );
	weighted->layout( weighted->w, weighted->h );
	EXPECT_FLOAT_EQ( 95, a->w );
	EXPECT_FLOAT_EQ( 285, b->w );
	EXPECT_FLOAT_EQ( 10, a->x );
	EXPECT_FLOAT_EQ( 115, b->x );

	ZUI* even = panel( "even", 100, 50, "table" );
	even->putI( "table_rows", 1 );
	// With both directions distributed evenly, the single cell is the whole 100 x 50.
	even->putI( "table_colDistributeEvenly", 1 );
	even->putI( "table_rowDistributeEvenly", 1 );
	ZUIBox* c = leaf( even, 20, 10 );
	c->putS( "layout_cellAlign", "C" );
	even->layout( even->w, even->h );
	EXPECT_FLOAT_EQ( 40, c->x ) << "centred in a 100 x 50 cell";
	EXPECT_FLOAT_EQ( 20, c->y );

	ZUI* calc = panel( "calc", 100, 200, "table" );
	calc->putI( "table_cols", 1 );
	ZUIBox* sq = leaf( calc, 40, 10 );
	// The column is as wide as the child's 40 wish, so 0.5 makes the row 20 high, and the 'h' fill
	// gives the child that height.
	sq->putF( "table_calcHFromW", 0.5f );
	sq->putS( "layout_cellFill", "h" );
	calc->layout( calc->w, calc->h );
	EXPECT_FLOAT_EQ( 20, sq->h ) << "the row is half its column's width high";

	ZUI* broken = panel( "broken", 100, 100, "table" ); // neither rows nor columns: one column
	ZUIBox* x1 = leaf( broken, 10, 10 );
	ZUIBox* x2 = leaf( broken, 10, 10 );
	// Both leaves share x and stack from the top: 100 - 10 = 90, then 80.
	broken->layout( broken->w, broken->h );
	EXPECT_FLOAT_EQ( x1->x, x2->x );
	EXPECT_FLOAT_EQ( 90, x1->y );
	EXPECT_FLOAT_EQ( 80, x2->y );
}

TEST_F( ZUILayout, AlignmentInACell ) {
	struct Case {
		const char* align; // layout_cellAlign
		float x, y;        // offsets of a 20 x 10 child in a 100 x 50 cell
	} cases[] = {
	    { "n", 40, 40 }, { "nw", 0, 40 },  { "w", 0, 20 },  { "sw", 0, 0 }, { "s", 40, 0 },   { "se", 80, 0 },
	    { "e", 80, 20 }, { "ne", 80, 40 }, { "c", 40, 20 }, { "", 0, 40 },  { "odd", 0, 40 }, { "SE", 80, 0 },
	};
	// A one-column table with even distribution makes the cell the whole 100 x 50. The offsets are
	// then 0, 40 or 80 across and 0, 20 or 40 up. Letters are read in either case, and empty or
	// unknown text falls back to the top left.
	for ( const Case& k : cases ) {
		ZUI* t = panel( nullptr, 100, 50, "table" );
		t->putI( "table_cols", 1 );
		t->putI( "table_colDistributeEvenly", 1 );
		t->putI( "table_rowDistributeEvenly", 1 );
		ZUIBox* c = leaf( t, 20, 10 );
		c->putS( "layout_cellAlign", k.align );
		t->layout( t->w, t->h );
		EXPECT_FLOAT_EQ( k.x, c->x ) << k.align;
		EXPECT_FLOAT_EQ( k.y, c->y ) << k.align;
		// Killed so each case's table does not linger beside the next.
		t->die();
	}
}

TEST_F( ZUILayout, BorderBands ) {
	ZUI* p = panel( "p", 200, 100, "border" );
	ZUIBox* n = leaf( p, 50, 10 );
	ZUIBox* s = leaf( p, 60, 20 );
	s->putS( "border_side", "s" );
	ZUIBox* w = leaf( p, 30, 40 );
	w->putS( "border_side", "W" );
	ZUIBox* e = leaf( p, 20, 30 );
	e->putS( "border_side", "e" );
	// A leaf without border_side goes into the north band. The wish is the widest band, max(50,
	// 60, 30 + 20) = 60, by the stacked heights 10 + 20 + max(40, 30) = 70.
	float ow, oh;
	p->layoutQuery( ow, oh, 1, 200, 100, 200, 100 );
	EXPECT_FLOAT_EQ( 60, ow );
	EXPECT_FLOAT_EQ( 70, oh );
	// Filled across, the north band is only as wide as the reported 60, not the panel's 200.
	n->putS( "layout_cellFill", "w" );
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 60, n->w ) << "the n band is the whole reported width";
	EXPECT_FLOAT_EQ( 90, n->y );
	EXPECT_FLOAT_EQ( 0, s->y );
	// w and e share the middle band, 40 high from w, just under the north band, so y is 100 - 10 -
	// 40 = 50. e hugs the right edge at 200 - 20.
	EXPECT_FLOAT_EQ( 0, w->x );
	EXPECT_FLOAT_EQ( 50, w->y );
	EXPECT_FLOAT_EQ( 180, e->x );
	EXPECT_FLOAT_EQ( 50, e->y );

	ZUI* q = panel( "q", 200, 100, "border" );
	// The corners share the north band, whose height is the taller corner's 15. nw sits at x 0, y
	// 90 and ne at x 200 - 40, y 85. The centre leaf, filled across, spans all 200.
	q->putS( "layout_sizeToMax", "w" );
	ZUIBox* nw = leaf( q, 30, 10 );
	nw->putS( "border_side", "nw" );
	ZUIBox* ne = leaf( q, 40, 15 );
	ne->putS( "border_side", "ne" );
	ZUIBox* c = leaf( q, 20, 20 );
	c->putS( "border_side", "c" );
	c->putS( "layout_cellFill", "w" );
	q->layout( q->w, q->h );
	EXPECT_FLOAT_EQ( 0, nw->x );
	EXPECT_FLOAT_EQ( 90, nw->y );
	EXPECT_FLOAT_EQ( 160, ne->x );
	EXPECT_FLOAT_EQ( 85, ne->y );
	EXPECT_FLOAT_EQ( 200, c->w );
	EXPECT_FLOAT_EQ( 100 - 15 - 20, c->y ) << "below the north band of height 15";
}

TEST_F( ZUILayout, ForcedSizesIndentsAndHiddenChildren ) {
	ZUI* p = panel( "p", 300, 100 );
	p->putF( "layout_indentL", 7 );
	p->putF( "layout_indentB", 3 );
	ZUIBox* half = leaf( p, 10, 10 );
	// Forced to 300 / 2 = 150, while its own wish stays 10.
	half->putS( "layout_forceW", "W 2 /" );
	ZUIBox* hid = leaf( p, 10, 10 );
	// Hidden children are skipped, so their preset geometry must survive the layout.
	hid->hidden = 1;
	hid->x = 77, hid->y = 66, hid->w = 5, hid->h = 6;
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 150, half->w ) << "forced to half the parent's width";
	EXPECT_FLOAT_EQ( 7, half->x );
	EXPECT_FLOAT_EQ( 100 - 10, half->y ) << "at the top of the inner rectangle (indent 3 below)";
	EXPECT_FLOAT_EQ( 77, hid->x ) << "a hidden child keeps its place and size";
	EXPECT_FLOAT_EQ( 5, hid->w );
	EXPECT_FLOAT_EQ( 10, half->ZHashTable::getF( "_requestW", 0 ) ) << "the measured wish is kept";
}

TEST_F( ZUILayout, ScrollRanges ) {
	ZUI* p = panel( "p", 100, 50 );
	p->putI( "permitScrollY", 1 );
	p->putS( "pack_side", "T" );
	p->putF( "scrollYHome", 4 );
	ZUI* outer = panel( "outer", 100, 50 );
	// Attached so that the panel has a 50-high parent, which bounds the scroll range.
	p->attachTo( outer );
	for ( int i = 0; i < 8; i++ )
		leaf( p, 10, 20 );
	float w, h;
	// Eight 20-high leaves stacked give 160, so maxScrollY is 160 - 50 = 110.
	p->layoutQuery( w, h, 1, 100, 1000000, 100, 50 );
	EXPECT_FLOAT_EQ( 160, h );
	EXPECT_FLOAT_EQ( 110, p->ZHashTable::getF( "maxScrollY" ) ) << "160 of content in a 50 high parent";
	ZUI* small = panel( "small", 100, 50 );
	small->putI( "permitScrollY", 1 );
	small->putF( "scrollYHome", 4 );
	small->attachTo( outer );
	leaf( small, 10, 20 );
	// One 20-high leaf fits in 50, so the range is empty and the scroll at 30 must return to
	// scrollYHome.
	small->scrollY = 30;
	small->layoutQuery( w, h, 1, 100, 50, 100, 50 );
	EXPECT_GE( 0.f, small->ZHashTable::getF( "maxScrollY" ) );
	EXPECT_FLOAT_EQ( 4, small->scrollY ) << "an empty range returns to the home position";
}

// A scrolling column of a forced height lower than a child: the tall child
// keeps its place above the next one instead of being pushed over it.
TEST_F( ZUILayout, ScrolledSectionsTallerThanThePanelStayApart ) {
	ZUI* outer = panel( "outer", 100, 50 );
	ZUI* p = panel( "p", 100, 50 );
	p->attachTo( outer );
	p->putI( "permitScrollY", 1 );
	p->putS( "pack_side", "T" );
	// Forced to its parent's height of 50, less than the 130 of content. a sits at 30, the tall
	// one runs from 30 down to -50, and c from -50 to -80.
	p->putS( "layout_forceH", "H" );
	ZUIBox* a = leaf( p, 10, 20 );
	ZUIBox* tall = leaf( p, 10, 80 );
	ZUIBox* c = leaf( p, 10, 30 );
	float w, h;
	p->layoutQuery( w, h, 1, 100, 50, 100, 50 );
	p->layout( 100, 50 );
	EXPECT_FLOAT_EQ( 80, tall->h );
	EXPECT_FLOAT_EQ( 50 - 20, a->y );
	EXPECT_FLOAT_EQ( a->y - 80, tall->y ) << "right below the first";
	EXPECT_FLOAT_EQ( tall->y - 30, c->y ) << "the last right below the tall one, not under it";
}

TEST_F( ZUILayout, SixHundredChildrenInOnePack ) {
	ZUI* p = panel( "p", 640, 480 );
	std::vector<ZUIBox*> kids;
	// Ten-pixel leaves in a 640-wide panel fit 64 per row, so leaf i sits at column i % 64 of row
	// i / 64, counted from the top. The 600 leaves fill nine rows and 24 places of a tenth.
	for ( int i = 0; i < 600; i++ )
		kids.push_back( leaf( p, 10, 10 ) );
	p->layout( p->w, p->h );
	for ( int i = 0; i < 600; i++ ) {
		ASSERT_FLOAT_EQ( ( i % 64 ) * 10.f, kids[(size_t)i]->x ) << i;
		ASSERT_FLOAT_EQ( 480 - 10.f * ( i / 64 + 1 ), kids[(size_t)i]->y ) << i;
	}
}

TEST_F( ZUILayout, UpdateLaysOutFromRootOnRequest ) {
	// The frame's layout gives this zero-sized root the reshaped window, 320 x 200, and puts a at
	// its top, 200 - 30 = 170.
	ZUI* root = panel( "root", 0, 0 );
	ZUIBox* a = leaf( root, 30, 30 );
	ZUI::zuiReshape( 320, 200 );
	drain();
	frame( 1.0 );
	EXPECT_FLOAT_EQ( 320, root->w );
	EXPECT_FLOAT_EQ( 200, root->h );
	EXPECT_FLOAT_EQ( 170, a->y );
	// The frame clears the request and records the frame it laid out in.
	EXPECT_EQ( 0, ZUI::zuiLayoutRequest );
	EXPECT_EQ( ZUI::zuiFrameCounter, ZUI::_lastLayoutFrame );
	EXPECT_EQ( 1, ZUI::postLayoutRender );
	// The move made in the first frame is delivered as one ZUIMoved for a in the next.
	frame( 2.0 );
	EXPECT_EQ( 0, ZUI::zuiLayoutRequest );
	EXPECT_EQ( 1, deliveredWith( { "type=ZUIMoved", "toZUI=" + std::string( a->name ) } ) );
	delivered.clear();
	// Laying out again with nothing changed moves and resizes nothing.
	ZUI::layoutRequest();
	frame( 3.0 );
	frame( 4.0 );
	EXPECT_EQ( 0, deliveredWith( { "type=ZUIMoved" } ) ) << "a stable layout sends nothing";
	EXPECT_EQ( 0, deliveredWith( { "type=ZUIResized" } ) );
}

TEST_F( ZUILayout, HugeInstructionValuesStayDefined ) {
	// Found by fuzzing: an instruction of a huge number placed a child beyond
	// the int range, and dirtying it converted the float out of range.
	ZUI* p = panel( "p", 300, 200 );
	ZUIBox* c = leaf( p, 10, 10 );
	c->layoutManual = 1;
	c->putS( "layoutManual_x", "7777777777777W 20 -" );
	c->putS( "layoutManual_w", "7777777777777 W *" );
	c->putS( "layoutManual_h", "1 0 /" );
	// The x and w instructions go far past the int range, and the h one divides by zero.
	ZUI::dirtyRectCount = 0;
	p->layout( p->w, p->h );
	EXPECT_FLOAT_EQ( 7777777777757.f, c->x );
	EXPECT_FLOAT_EQ( 0, c->h ) << "an infinite result reads as 0";
	EXPECT_EQ( 1, ZUI::dirtyRectCount ) << "only the panel's own rectangle";
}

// ---------------------------------------------------------------- reuse

namespace {

// A box that counts how often it is measured.
class ZUICountedBox : public ZUIBox {
  public:
	ZUI_FACTORY( ZUICountedBox )
	static int measured;
	ZUICountedBox() {}
	ZUICountedBox( const char* cls, const char* base ) : ZUIBox( cls, base ) {}
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override {
		measured++;
		return ZUIBox::layoutQueryNonContainer( maxW, maxH, parentW, parentH, outW, outH, query );
	}
};
int ZUICountedBox::measured = 0;
// Built at static initialisation; the twin trees make counted boxes by this class name.
ZUICountedBox countedBoxTemplate( "ZUICountedBox", "ZUIBox" );

// One of two identical trees: a border root with a wrapping pack band, a
// weighted table beside, a scrolled column holding a nested row, and a
// filled band at the bottom.
struct TwinTree {
	ZUI* root = nullptr;
	ZUI *north = nullptr, *table = nullptr, *column = nullptr, *row = nullptr;
	// Indices 0-5 are north, 6-12 the table, 13-24 the column, 25-27 the row and 28 the south
	// band.
	std::vector<ZUI*> boxes; // every leaf, in the order made
};

} // namespace

class ZUILayoutReuse : public ZUILayout {
  public:
	ZUI* container( ZUI* parent, const char* kind ) {
		ZUI* p = make<ZUI>( nullptr, parent );
		p->container = 1;
		p->putS( "layout", kind );
		return p;
	}
	ZUI* box( TwinTree& t, ZUI* parent, float w, float h ) {
		// Made through the counting class and recorded, so a change can reach the same leaf in
		// either tree by index.
		ZUI* b = make<ZUICountedBox>( nullptr, parent, "ZUICountedBox" );
		b->putF( "wantW", w );
		b->putF( "wantH", h );
		t.boxes.push_back( b );
		return b;
	}
	// Builds in a fixed order, so both trees get the same indices.
	TwinTree build() {
		TwinTree t;
		t.root = make<ZUI>( nullptr );
		t.root->container = 1;
		t.root->w = 400, t.root->h = 300;
		t.root->putS( "layout", "border" );
		t.north = container( t.root, "pack" );
		t.north->putF( "layout_padX", 3 );
		for ( int i = 0; i < 6; i++ )
			box( t, t.north, 40.f + 13 * i, 10.f + i );
		t.table = container( t.root, "table" );
		t.table->putS( "border_side", "w" );
		t.table->putI( "table_cols", 3 );
		t.table->putF( "layout_padX", 2 );
		t.table->putF( "layout_padY", 1 );
		for ( int i = 0; i < 7; i++ )
			box( t, t.table, 15.f + 4 * i, 12.f + ( i % 3 ) );
		// The second table leaf is forced to twice its own width.
		t.boxes[7]->putS( "layout_forceW", "w 2 *" );
		t.column = container( t.root, "pack" );
		t.column->putS( "border_side", "n" );
		t.column->putS( "pack_side", "T" );
		t.column->putI( "permitScrollY", 1 );
		for ( int i = 0; i < 12; i++ )
			box( t, t.column, 30.f + i, 18 );
		t.row = container( t.column, "pack" );
		t.row->putS( "pack_side", "R" );
		for ( int i = 0; i < 3; i++ )
			box( t, t.row, 25, 9.f + i );
		// The south leaf is the last in boxes, index 28, and fills its band across.
		ZUI* south = box( t, t.root, 50, 8 );
		south->putS( "border_side", "s" );
		south->putS( "layout_cellFill", "w" );
		return t;
	}
};

// Two identical trees go through the same changes, one laid out on the new
// path (answers reused within a pass, properties, labels and numbers kept
// between passes), the other on the old path (everything read and measured
// at every ask): after each change, and each of several passes, every
// widget stands in the same place at the same size. The new path measures
// fewer times.
TEST_F( ZUILayoutReuse, KeptMeasuresLayOutAsMeasuringAfreshThroughEveryChange ) {
	TwinTree fresh = build(), old = build();
	long freshMeasures = 0, oldMeasures = 0;
	// Two passes per change, so the second checks that answers kept from the first still match the
	// old path. _layoutReuse is switched on for the fresh tree, off for the old one and back on
	// afterwards.
	auto layOut = [&]( const char* step ) {
		for ( int pass = 0; pass < 2; pass++ ) {
			ZUICountedBox::measured = 0;
			ZUI::_layoutReuse = 1;
			fresh.root->layout( fresh.root->w, fresh.root->h );
			freshMeasures += ZUICountedBox::measured;
			ZUICountedBox::measured = 0;
			ZUI::_layoutReuse = 0;
			old.root->layout( old.root->w, old.root->h );
			oldMeasures += ZUICountedBox::measured;
			ZUI::_layoutReuse = 1;
			std::vector<float> a, b;
			zuiLayoutGeometry( fresh.root, a );
			zuiLayoutGeometry( old.root, b );
			// The geometry is compared as whole lists, so the failure names the change and the
			// pass.
			ASSERT_EQ( b, a ) << step << ", pass " << pass;
		}
	};
	struct Change {
		const char* what;
		std::function<void( TwinTree& )> apply;
	};
	// Applied in order and cumulative: each change starts from the state the earlier ones left.
	const std::vector<Change> changes = {
	    { "as built", []( TwinTree& ) {} },
	    { "a box wishes more", []( TwinTree& t ) { t.boxes[8]->putF( "wantW", 90 ); } },
	    { "two table columns", []( TwinTree& t ) { t.table->putI( "table_cols", 2 ); } },
	    { "weighted columns",
	      []( TwinTree& t ) {
		      t.table->putS( "table_colWeight1", "2" );
		      t.table->putS( "table_colWeight2", "1" );
	      } },
	    { "another weight", []( TwinTree& t ) { t.table->putS( "table_colWeight2", "5" ); } },
	    { "rows distributed", []( TwinTree& t ) { t.table->putI( "table_rowDistributeEvenly", 1 ); } },
	    { "height from width", []( TwinTree& t ) { t.boxes[9]->putF( "table_calcHFromW", 0.5f ); } },
	    { "packed from the right", []( TwinTree& t ) { t.north->putS( "pack_side", "R" ); } },
	    { "wider padding", []( TwinTree& t ) { t.north->putF( "layout_padX", 9 ); } },
	    { "sized to the room", []( TwinTree& t ) { t.north->putS( "layout_sizeToMax", "w" ); } },
	    { "a box hidden", []( TwinTree& t ) { t.boxes[14]->putI( "hidden", 1 ); } },
	    { "a forced width", []( TwinTree& t ) { t.boxes[10]->putS( "layout_forceW", "40" ); } },
	    { "a forced width changed", []( TwinTree& t ) { t.boxes[10]->putS( "layout_forceW", "W 3 /" ); } },
	    { "a forced height", []( TwinTree& t ) { t.boxes[11]->putS( "layout_forceH", "h 3 +" ); } },
	    { "a forced width dropped", []( TwinTree& t ) { t.boxes[7]->putS( "layout_forceW", nullptr ); } },
	    { "aligned in its cell", []( TwinTree& t ) { t.boxes[12]->putS( "layout_cellAlign", "c" ); } },
	    { "filling its cell", []( TwinTree& t ) { t.boxes[13]->putS( "layout_cellFill", "wh" ); } },
	    { "the table moves east", []( TwinTree& t ) { t.table->putS( "border_side", "e" ); } },
	    { "the column becomes a table",
	      []( TwinTree& t ) {
		      t.column->putS( "layout", "table" );
		      t.column->putI( "table_cols", 4 );
	      } },
	    { "the column packs again", []( TwinTree& t ) { t.column->putS( "layout", "pack" ); } },
	    { "the column wraps", []( TwinTree& t ) { t.column->putI( "pack_wrapFlow", 1 ); } },
	    { "the column stops scrolling", []( TwinTree& t ) { t.column->putI( "permitScrollY", 0 ); } },
	    { "the root indented",
	      []( TwinTree& t ) {
		      t.root->putF( "layout_indentL", 5 );
		      t.root->putF( "layout_indentT", 4 );
	      } },
	    { "the last one fills", []( TwinTree& t ) { t.row->putI( "pack_fillLast", 1 ); } },
	    { "a box added",
	      []( TwinTree& t ) {
		      // Made through the factory and left out of boxes, so the later indices are
		      // unchanged.
		      ZUI* b = ZUI::factory( nullptr, "ZUICountedBox" );
		      b->putF( "wantW", 77 );
		      b->putF( "wantH", 7 );
		      b->attachTo( t.north );
	      } },
	    { "a box gone", []( TwinTree& t ) { t.boxes[3]->die(); } },
	    { "a box left out", []( TwinTree& t ) { t.boxes[4]->putI( "layoutIgnore", 1 ); } },
	    { "the root resized", []( TwinTree& t ) { t.root->w = 300, t.root->h = 420; } },
	};
	for ( const Change& c : changes ) {
		c.apply( fresh );
		c.apply( old );
		layOut( c.what );
		// A failing ASSERT in layOut returns only from the lambda; this stops the loop at the
		// first mismatch.
		if ( HasFatalFailure() ) return;
	}
	// Summed over all changes and passes, the fresh path must measure fewer times.
	EXPECT_LT( freshMeasures, oldMeasures );
	// Runs the collection of widgets killed with die(), as a frame would, for the box killed by 'a
	// box gone'.
	ZUI::zuiGarbageCollect();
}

// A container asked for its wish asks room for its indents around what its
// children wish, so that a parent that gives it that wish leaves the
// children their own: an indented column of three 20-pixel rows in a
// column of its parent.
TEST_F( ZUILayout, AnIndentedContainerWishesRoomForItsIndents ) {
	struct Case {
		float l, r, t, b;
	} cases[] = { { 0, 0, 0, 0 }, { 3, 3, 3, 3 }, { 5, 0, 2, 7 } };
	for ( const Case& c : cases ) {
		reset();
		ZUI* outer = panel( "outer", 300, 400 );
		outer->putS( "pack_side", "T" );
		ZUI* inner = panel( "inner", 0, 0 );
		inner->attachTo( outer );
		inner->putS( "pack_side", "T" );
		inner->putF( "layout_indentL", c.l );
		inner->putF( "layout_indentR", c.r );
		inner->putF( "layout_indentT", c.t );
		inner->putF( "layout_indentB", c.b );
		std::vector<ZUIBox*> rows;
		for ( int i = 0; i < 3; i++ )
			rows.push_back( leaf( inner, 100, 20 ) );
		// Asked for its wish, inner reports its rows' 100 x 60 plus its indents. Given that height
		// by outer, each row keeps 20, and the rows stack down from inner->h - t.
		float w = 0, h = 0;
		inner->layoutQuery( w, h, 1, 300, 400, 300, 400 );
		EXPECT_FLOAT_EQ( 100 + c.l + c.r, w ) << c.l;
		EXPECT_FLOAT_EQ( 60 + c.t + c.b, h ) << c.t;
		outer->layout( outer->w, outer->h );
		EXPECT_FLOAT_EQ( 60 + c.t + c.b, inner->h ) << "given its wish";
		for ( int i = 0; i < 3; i++ ) {
			EXPECT_FLOAT_EQ( 20, rows[(size_t)i]->h ) << "row " << i << " keeps its height";
			EXPECT_FLOAT_EQ( c.l, rows[(size_t)i]->x );
			EXPECT_FLOAT_EQ( inner->h - c.t - 20 * ( i + 1 ), rows[(size_t)i]->y ) << "row " << i;
		}
	}
}
