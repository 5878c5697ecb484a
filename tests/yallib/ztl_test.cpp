// Growable arrays: growth steps, setCount, set, del, rotateLeft, ownership.
#include "ztl.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

// Appends each value in order through add.
static void fill( ZTLVec<int>& v, std::initializer_list<int> values ) {
	for ( int x : values )
		v.add( x );
}

// Copies the live elements, items[0] up to count, into a std::vector so that whole contents can be
// compared.
static std::vector<int> contents( ZTLVec<int>& v ) {
	return std::vector<int>( v.items, v.items + v.count );
}

// Counts live instances so ownership by ZTLPVec can be checked.
struct Counted {
	static int live;
	int value = 0;
	Counted() { live++; }
	virtual ~Counted() { live--; }
};
// The count is shared by every test. Tests that check exact counts assume that no earlier test
// left an instance alive.
int Counted::live = 0;

// An empty vector has no array. The first add allocates grow slots (100), and the 101st add grows
// the array to 200. Slots past count are expected to read zero, so the grown array is zero-filled.
TEST( ZTLVec, AppendsGrowByHundredSlots ) {
	ZTLVec<int> v;
	EXPECT_EQ( 0, v.count );
	EXPECT_EQ( 0, v.alloc );
	EXPECT_EQ( 100, v.grow );
	EXPECT_EQ( nullptr, v.items );
	v.add( 7 );
	EXPECT_EQ( 1, v.count );
	EXPECT_EQ( 100, v.alloc );
	for ( int i = 1; i < 100; i++ )
		v.add( i );
	EXPECT_EQ( 100, v.alloc );
	v.add( 100 );
	EXPECT_EQ( 101, v.count );
	EXPECT_EQ( 200, v.alloc );
	EXPECT_EQ( 7, v.items[0] );
	EXPECT_EQ( 100, v.items[100] );
	for ( int i = 101; i < 200; i++ )
		EXPECT_EQ( 0, v.items[i] ) << "slot " << i;
}

// setCount allocates exactly what is asked (5 slots), all zeroed. A later add beyond alloc grows
// by grow: 5 + 100 = 105. Shrinking the count keeps alloc, and the dropped slot 5, which held 1.5,
// is zeroed.
TEST( ZTLVec, SetCountGrowsToExactlyTheSizeAsked ) {
	ZTLVec<double> v;
	v.setCount( 5 );
	EXPECT_EQ( 5, v.count );
	EXPECT_EQ( 5, v.alloc );
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( 0.0, v.items[i] );
	v.add( 1.5 );
	EXPECT_EQ( 6, v.count );
	EXPECT_EQ( 105, v.alloc );
	v.setCount( 2 );
	EXPECT_EQ( 2, v.count );
	EXPECT_EQ( 105, v.alloc );
	EXPECT_EQ( 0.0, v.items[5] );
}

// del shifts the later elements down and zeroes the freed last slot. Deleting index 0 from {1, 2,
// 3} leaves {2, 3}, with items[2] reading 0.
TEST( ZTLVec, DelClosesTheGapAndZeroesTheLastSlot ) {
	ZTLVec<int> v;
	fill( v, { 1, 2, 3 } );
	v.del( 0 );
	EXPECT_EQ( ( std::vector<int>{ 2, 3 } ), contents( v ) );
	EXPECT_EQ( 0, v.items[2] );
	v.del( 1 );
	EXPECT_EQ( ( std::vector<int>{ 2 } ), contents( v ) );
}

// rotateLeft(n) moves the first n elements to the end. With n = 2 on 1..5 the result is 3, 4, 5,
// 1, 2, and n = 0 changes nothing.
TEST( ZTLVec, RotateLeftMovesTheHeadBehindTheRest ) {
	struct Case {
		int n;
		std::vector<int> expect;
	} cases[] = { { 2, { 3, 4, 5, 1, 2 } }, { 4, { 5, 1, 2, 3, 4 } }, { 0, { 1, 2, 3, 4, 5 } } };
	for ( auto& c : cases ) {
		ZTLVec<int> v;
		fill( v, { 1, 2, 3, 4, 5 } );
		v.rotateLeft( c.n );
		EXPECT_EQ( c.expect, contents( v ) ) << "rotateLeft(" << c.n << ")";
	}
}

// n equal to the count fails an assertion whose text contains "index < count", and the process
// exits with code 1.
TEST( ZTLVecDeathTest, RotateLeftByTheCountIsABrokenInvariant ) {
	ZTLVec<int> v;
	fill( v, { 1, 2 } );
	EXPECT_EXIT( v.rotateLeft( 2 ), ::testing::ExitedWithCode( 1 ), "index < count" );
}

// addUniq skips a value already present (3) and appends a new one (9). clear frees the array,
// zeroes count and alloc, and puts grow back to 100 even after it was set to 10. Reversing an
// empty vector leaves it empty.
TEST( ZTLVec, ReverseAddUniqAndClear ) {
	ZTLVec<int> v;
	fill( v, { 1, 2, 3, 4 } );
	v.reverse();
	EXPECT_EQ( ( std::vector<int>{ 4, 3, 2, 1 } ), contents( v ) );
	v.addUniq( 3 );
	EXPECT_EQ( 4, v.count );
	v.addUniq( 9 );
	EXPECT_EQ( 5, v.count );
	v.grow = 10;
	v.clear();
	EXPECT_EQ( 0, v.count );
	EXPECT_EQ( 0, v.alloc );
	EXPECT_EQ( 100, v.grow );
	EXPECT_EQ( nullptr, v.items );
	ZTLVec<int> empty;
	empty.reverse();
	EXPECT_EQ( 0, empty.count );
}

// Both the copy constructor and assignment give the copy an array of its own. Writing into the
// copy therefore leaves the source unchanged.
TEST( ZTLVec, CopiesOwnTheirArray ) {
	ZTLVec<int> a;
	fill( a, { 1, 2, 3 } );
	ZTLVec<int> b( a );
	b.items[0] = 99;
	EXPECT_EQ( 1, a.items[0] );
	EXPECT_EQ( 3, b.count );
	EXPECT_NE( a.items, b.items );
	ZTLVec<int> c;
	c = a;
	EXPECT_EQ( ( std::vector<int>{ 1, 2, 3 } ), contents( c ) );
}

TEST( ZTLVec, AppendingItsOwnElementWhileGrowingCopiesTheValue ) {
	ZTLVec<double> v;
	for ( int i = 0; i < 100; i++ )
		v.add( i + 0.5 );
	// At count 100 the array is full, so this add reallocates while its argument refers into the
	// old array. The test expects the value 3.5 to arrive intact. The stack push below does the
	// same with items[7], which holds 14.
	v.add( v.items[3] );
	EXPECT_EQ( 101, v.count );
	EXPECT_EQ( 3.5, v.items[100] );
	ZTLStack<int> s;
	for ( int i = 0; i < 100; i++ )
		s.push( i * 2 );
	s.push( s.items[7] );
	EXPECT_EQ( 14, s.pop() );
}

TEST( ZTLVec, NestedVectorCreatedBySetCountCanGrow ) {
	// setCount leaves zeroed elements, whose growth step reads 0.
	ZTLVec<ZTLVec<int>> nested;
	nested.setCount( 2 );
	nested.items[1].add( 5 );
	nested.items[1].add( 6 );
	EXPECT_EQ( 2, nested.items[1].count );
	EXPECT_GE( nested.items[1].alloc, 2 );
	EXPECT_EQ( 6, nested.items[1].items[1] );
	// Clears the inner vector's array by hand.
	nested.items[1].clear();
}

// setCount(3) gives exactly 3 slots, and set within the count does not grow them. set(7) raises
// the count to 8 and alloc to exactly 8, and fills slots 3 to 6 with nulls.
TEST( ZTLPVec, SetPastTheCountExtendsWithNulls ) {
	ZTLPVec<Counted> v;
	v.setCount( 3 );
	EXPECT_EQ( 3, v.alloc );
	for ( int i = 0; i < 3; i++ )
		v.set( i, new Counted );
	EXPECT_EQ( 3, v.alloc );
	Counted* p = new Counted;
	v.set( 7, p );
	EXPECT_EQ( 8, v.count );
	EXPECT_EQ( 8, v.alloc );
	for ( int i = 3; i < 7; i++ )
		EXPECT_EQ( nullptr, v.items[i] );
	EXPECT_EQ( p, v.items[7] );
	EXPECT_EQ( 4, Counted::live );
	v.set( 0, new Counted );
	EXPECT_EQ( 4, Counted::live ) << "the replaced element is deleted";
	v.set( 7, p );
	EXPECT_EQ( 4, Counted::live ) << "storing the same pointer again keeps it alive";
	v.clear();
	EXPECT_EQ( 0, Counted::live );
}

// setCount(0) deletes each element, skipping the null, but keeps the 100-slot array. clear then
// frees the array and restores grow.
TEST( ZTLPVec, SetCountZeroDeletesButKeepsTheArray ) {
	ZTLPVec<Counted> v;
	for ( int i = 0; i < 3; i++ )
		v.add( new Counted );
	v.add( nullptr );
	v.setCount( 0 );
	EXPECT_EQ( 0, Counted::live );
	EXPECT_EQ( 0, v.count );
	EXPECT_EQ( 100, v.alloc );
	EXPECT_NE( nullptr, v.items );
	v.grow = 3;
	v.clear();
	EXPECT_EQ( 0, v.alloc );
	EXPECT_EQ( nullptr, v.items );
	EXPECT_EQ( 100, v.grow );
}

// del deletes the removed object, shifts the rest down and nulls the last slot. The destructor at
// the end of the block deletes the remaining two.
TEST( ZTLPVec, DelDeletesAndDestructorDeletesTheRest ) {
	{
		ZTLPVec<Counted> v;
		for ( int i = 0; i < 3; i++ ) {
			Counted* c = new Counted;
			c->value = i + 1;
			v.add( c );
		}
		v.del( 0 );
		EXPECT_EQ( 2, Counted::live );
		EXPECT_EQ( 2, v.count );
		EXPECT_EQ( 2, v.items[0]->value );
		EXPECT_EQ( nullptr, v.items[2] );
	}
	EXPECT_EQ( 0, Counted::live );
}

// copy replaces whatever the target held ("old" here). It takes the source's alloc, duplicates
// each text into new storage and keeps nulls as nulls. For objects it makes a new instance, so two
// are live, holding the same value.
TEST( ZTLPVec, CopyMakesDeepCopiesOfTextsAndObjects ) {
	ZTLPVec<char> names;
	names.add( strdup( "A" ) );
	names.add( nullptr );
	names.add( strdup( "B2" ) );
	ZTLPVec<char> copy;
	copy.add( strdup( "old" ) );
	copy.copy( names );
	ASSERT_EQ( 3, copy.count );
	EXPECT_EQ( names.alloc, copy.alloc );
	EXPECT_STREQ( "A", copy.items[0] );
	EXPECT_EQ( nullptr, copy.items[1] );
	EXPECT_STREQ( "B2", copy.items[2] );
	EXPECT_NE( names.items[2], copy.items[2] );

	ZTLPVec<Counted> objects, objectCopy;
	Counted* c = new Counted;
	c->value = 42;
	objects.add( c );
	objectCopy.copy( objects );
	EXPECT_EQ( 2, Counted::live );
	EXPECT_EQ( 42, objectCopy.items[0]->value );
	EXPECT_NE( objects.items[0], objectCopy.items[0] );
}

// addUniq compares addresses, so the same pointer is stored only once.
TEST( ZTLPVec, AddUniqComparesPointers ) {
	ZTLPVec<Counted> v;
	Counted* c = new Counted;
	v.add( c );
	v.addUniq( c );
	EXPECT_EQ( 1, v.count );
}

// top counts the pushed elements, and 101 pushes grow alloc to 200. pop returns the most recent
// element and lowers top by one.
TEST( ZTLStack, PushGrowsByHundredAndPopReturnsInReverse ) {
	ZTLStack<int> s;
	for ( int i = 0; i < 101; i++ )
		s.push( i );
	EXPECT_EQ( 101, s.top );
	EXPECT_EQ( 200, s.alloc );
	EXPECT_EQ( 100, s.pop() );
	EXPECT_EQ( 99, s.pop() );
	EXPECT_EQ( 99, s.top );
}

TEST( ZTLStack, PoppingTheLastElementLeavesTopZero ) {
	ZTLStack<double> s;
	s.push( 2.5 );
	EXPECT_EQ( 2.5, s.pop() );
	EXPECT_EQ( 0, s.top );
}

// pop on an empty stack fails an assertion whose text contains "top >= 0", and the process exits
// with code 1.
TEST( ZTLStackDeathTest, PoppingAnEmptyStackIsABrokenInvariant ) {
	ZTLStack<int> s;
	EXPECT_EXIT( s.pop(), ::testing::ExitedWithCode( 1 ), "top >= 0" );
}
