// zhash2d: a uniform grid of cells over a rectangle of the plane.
//
// ZHash2D splits [x0, x1] x [y0, y1] into w columns by h rows of equal
// cells. Each cell heads an intrusive, doubly linked list of elements that
// the caller allocates and owns; the grid only links them. A point outside
// the rectangle belongs to the nearest edge cell. Coordinates are 32-bit
// floats and the cell of a point is computed in float.
//
// Invariants: an element is in at most one cell at a time; while it is in a
// cell its `bin` points at that cell's list head and its `prev` is null
// exactly when it is the cell's first element. The grid allocates only its
// cell array (w x h list heads, cell (row, col) at col + row * w).
#ifndef ZHASH2D_H
#define ZHASH2D_H

struct ZHash2DElement {
	ZHash2DElement* next; // next element of the cell's list, or null
	ZHash2DElement* prev; // previous element, null for the cell's first
	ZHash2DElement** bin; // the list head of the holding cell; null while in no grid
	void* data;           // the caller's pointer

	ZHash2DElement( void* d = nullptr ) : next( nullptr ), prev( nullptr ), bin( nullptr ), data( d ) {}
};

struct ZHash2D {
	int w;                 // columns (along x)
	int h;                 // rows (along y)
	float x0, x1;          // x range
	float y0, y1;          // y range
	ZHash2DElement** hash; // w * h list heads; null: no cells

	ZHash2D();
	ZHash2D( int w, int h, float x0, float x1, float y0, float y1 );
	~ZHash2D();
	ZHash2D( const ZHash2D& ) = delete;
	ZHash2D& operator=( const ZHash2D& ) = delete;

	// Stores the geometry and allocates w * h empty cells (call clear first
	// when cells exist). Negative sizes count as 0.
	void init( int w, int h, float x0, float x1, float y0, float y1 );
	// Releases the cells and zeroes the geometry; elements are not touched.
	void clear();
	// Every cell must be empty; then new geometry and new empty cells.
	void resize( int w, int h, float x0, float x1, float y0, float y1 );
	// Empties every cell without touching the elements.
	void reset();

	// The column and row of a point, clamped into the grid.
	void getBinRowCol( float x, float y, int& row, int& col );
	// The list head of the cell of a point (the grid must have cells).
	ZHash2DElement** getBin( float x, float y );
	// The list head of a cell by indexes (not range-checked).
	ZHash2DElement** getBinByRowCol( int row, int col ) { return &hash[col + row * w]; }
	// The centre of a cell.
	void getBinCentroid( int row, int col, float& x, float& y );

	// Links an element that is in no grid as the first of the point's cell.
	void insert( ZHash2DElement* element, float x, float y );
	// The same into a cell given by indexes (not range-checked).
	void insertIntoBin( ZHash2DElement* element, int col, int row );
	// Unlinks an element that is in a grid; returns its former next.
	ZHash2DElement* remove( ZHash2DElement* element );
	void move( ZHash2DElement* element, float x, float y );
	// 1 when some cell's list is longer than 10,001 elements (a cycle).
	int checkCorrupt();
};

// Walks the elements of every cell, or of the cells a rectangle touches:
// rows from minRow to maxRow, within a row columns from minCol to maxCol,
// within a cell the list order (the most recently inserted first).
struct ZHash2DEnum {
	ZHash2D* grid;            // the grid walked
	int row, col;             // the current cell
	ZHash2DElement* nextElem; // the element after the current one, remembered
	ZHash2DElement* cur;      // the current element (valid after next() returned 1)
	int minRow, maxRow;       // the rows walked
	int minCol, maxCol;       // the columns walked

	explicit ZHash2DEnum( ZHash2D& grid );
	// The cells touched by the rectangle (x +- halfWidth, y +- halfHeight);
	// the half sizes must not be negative.
	ZHash2DEnum( ZHash2D& grid, float x, float y, float halfWidth, float halfHeight );
	// 1 with cur set to the next element, 0 when the walk is over.
	int next();
};

#endif
