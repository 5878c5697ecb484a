// zhash2d: the uniform grid of cells. See zhash2d.h.
#include "zhash2d.h"

#include <assert.h>
#include <stdlib.h>

// The index of a coordinate's cell along one axis: the integer part of
// (v - lo) / ((hi - lo) / n), clamped to 0 .. n - 1, all in float. The clamp
// comes before the conversion so that huge or undefined quotients never
// reach the integer conversion.
static int axisCell( float v, float lo, float hi, int n ) {
	// Worked example with lo 0, hi 100 and n 10, giving cellSize 10: v 35 gives f 3.5 and cell 3,
	// v -5 gives f -0.5 and cell 0, and v 100 gives f 10, clamped to cell 9. When hi equals lo,
	// the division yields an infinite or NaN cellSize, and the checks below send every such
	// quotient to 0 or n - 1.
	float cellSize = ( hi - lo ) / (float)n;
	float f = ( v - lo ) / cellSize;
	if ( !( f >= 0.f ) ) return 0; // negative quotients truncate to 0 or below; NaN too
	if ( f >= (float)n ) return n - 1;
	int i = (int)f;
	return i > n - 1 ? n - 1 : i;
}

// An empty grid with no cell array. getBin asserts on it, and the enumerator's next() returns 0 at
// once.
ZHash2D::ZHash2D() : w( 0 ), h( 0 ), x0( 0 ), x1( 0 ), y0( 0 ), y1( 0 ), hash( nullptr ) {}

ZHash2D::ZHash2D( int _w, int _h, float _x0, float _x1, float _y0, float _y1 ) : ZHash2D() {
	init( _w, _h, _x0, _x1, _y0, _y1 );
}

ZHash2D::~ZHash2D() {
	free( hash );
}

void ZHash2D::init( int _w, int _h, float _x0, float _x1, float _y0, float _y1 ) {
	// Negative sizes become 0. If either size is 0, hash stays null and the grid has no cells.
	w = _w > 0 ? _w : 0;
	h = _h > 0 ? _h : 0;
	x0 = _x0, x1 = _x1, y0 = _y0, y1 = _y1;
	hash = nullptr;
	if ( w && h ) {
		// calloc zeroes every list head, so each cell starts as an empty list.
		hash = (ZHash2DElement**)calloc( (size_t)w * (size_t)h, sizeof( ZHash2DElement* ) );
		assert( hash && "hash" );
	}
}

void ZHash2D::clear() {
	free( hash );
	hash = nullptr;
	w = h = 0;
	x0 = x1 = y0 = y1 = 0;
}

void ZHash2D::resize( int _w, int _h, float _x0, float _x1, float _y0, float _y1 ) {
	// Every cell must already be empty; the assert checks each head before the array is freed.
	for ( int i = 0; hash && i < w * h; i++ )
		assert( hash[i] == 0 && "hash[i] == 0" );
	free( hash );
	init( _w, _h, _x0, _x1, _y0, _y1 );
}

void ZHash2D::reset() {
	// Only the heads are nulled. Elements keep their next, prev and bin fields, so their bin still
	// points into this array.
	for ( int i = 0; hash && i < w * h; i++ )
		hash[i] = nullptr;
}

void ZHash2D::getBinRowCol( float x, float y, int& row, int& col ) {
	col = axisCell( x, x0, x1, w );
	row = axisCell( y, y0, y1, h );
	// With a zero-size grid, axisCell gets n 0 and can return n - 1, which is -1; these two clamps
	// turn that into 0.
	if ( col < 0 ) col = 0;
	if ( row < 0 ) row = 0;
}

ZHash2DElement** ZHash2D::getBin( float x, float y ) {
	assert( hash && "hash" );
	int row, col;
	getBinRowCol( x, y, row, col );
	return getBinByRowCol( row, col );
}

void ZHash2D::getBinCentroid( int row, int col, float& x, float& y ) {
	// Worked example: col 3 of w 10 over x 0 .. 100 gives 0 + 3.5 * 100 / 10 = 35.
	x = x0 + ( (float)col + 0.5f ) * ( x1 - x0 ) / (float)w;
	y = y0 + ( (float)row + 0.5f ) * ( y1 - y0 ) / (float)h;
}

// Pushes the element at the head of the cell's list in constant time. The element must be in no
// grid, which the assert checks through its null bin.
static void linkFirst( ZHash2DElement* e, ZHash2DElement** bin ) {
	assert( e->bin == 0 && "object->bin == 0" );
	e->prev = nullptr;
	e->next = *bin;
	if ( *bin ) ( *bin )->prev = e;
	*bin = e;
	e->bin = bin;
}

void ZHash2D::insert( ZHash2DElement* element, float x, float y ) {
	linkFirst( element, getBin( x, y ) );
}

void ZHash2D::insertIntoBin( ZHash2DElement* element, int col, int row ) {
	linkFirst( element, getBinByRowCol( row, col ) );
}

ZHash2DElement* ZHash2D::remove( ZHash2DElement* e ) {
	assert( e->bin && "object->bin" );
	ZHash2DElement* next = e->next;
	// The first element of a cell is the one the head points at; unlinking it moves the head to
	// its successor.
	if ( *e->bin == e ) {
		assert( e->prev == 0 && "object->prev == 0" );
		*e->bin = next;
	} else {
		e->prev->next = next;
	}
	// The successor's prev takes the removed element's prev, which is null when the removed
	// element was first.
	if ( next ) next->prev = e->prev;
	// Clearing the links and bin lets the element be passed to insert again, since linkFirst
	// asserts a null bin.
	e->next = e->prev = nullptr;
	e->bin = nullptr;
	// Returning the old successor lets a caller remove elements while walking a cell's list.
	return next;
}

void ZHash2D::move( ZHash2DElement* element, float x, float y ) {
	// Even when the point falls in the same cell, the element is unlinked and relinked, so it ends
	// up first in its cell.
	remove( element );
	insert( element, x, y );
}

int ZHash2D::checkCorrupt() {
	// Counting stops as soon as one list passes the limit, so a cyclic list cannot loop forever
	// here.
	for ( int i = 0; hash && i < w * h; i++ ) {
		int n = 0;
		for ( ZHash2DElement* e = hash[i]; e; e = e->next )
			if ( ++n > 10001 ) return 1;
	}
	return 0;
}

// ---------------------------------------------------------------- enumeration

ZHash2DEnum::ZHash2DEnum( ZHash2D& g )
    : grid( &g ), row( 0 ), col( -1 ), nextElem( nullptr ), cur( nullptr ), minRow( 0 ), maxRow( g.h - 1 ),
      minCol( 0 ), maxCol( g.w - 1 ) {}

// Both corners are clamped into the grid, so a rectangle lying wholly outside still walks the
// nearest edge cells.
ZHash2DEnum::ZHash2DEnum( ZHash2D& g, float x, float y, float halfWidth, float halfHeight )
    : grid( &g ), nextElem( nullptr ), cur( nullptr ) {
	g.getBinRowCol( x - halfWidth, y - halfHeight, minRow, minCol );
	g.getBinRowCol( x + halfWidth, y + halfHeight, maxRow, maxCol );
	assert( minCol <= maxCol && "minCol <= maxCol" );
	assert( minRow <= maxRow && "minRow <= maxRow" );
	row = minRow;
	// Starting one column before minCol lets the first next() advance onto the first cell. The
	// default constructor does the same with -1.
	col = minCol - 1;
}

int ZHash2DEnum::next() {
	// A grid with no cells ends the walk at once.
	if ( !grid->hash ) return 0;
	// nextElem is read before cur is returned, so the caller may remove cur between calls and the
	// walk still goes on in the same cell.
	if ( cur && nextElem ) {
		cur = nextElem;
		nextElem = cur->next;
		return 1;
	}
	for ( ;; ) {
		// Past the last column, the walk wraps to minCol of the next row.
		col++;
		if ( col > maxCol ) {
			col = minCol;
			row++;
		}
		if ( row > maxRow || col > maxCol ) {
			cur = nextElem = nullptr;
			return 0;
		}
		// Empty cells are skipped by looping. Only a non-empty cell, or the end of the rows,
		// leaves the loop.
		ZHash2DElement* first = *grid->getBinByRowCol( row, col );
		if ( first ) {
			cur = first;
			nextElem = first->next;
			return 1;
		}
	}
}
