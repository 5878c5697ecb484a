// zmat: the typed dense matrix of the base library.
//
// A ZMat holds rows x cols elements of one of six element types, column by
// column in one gap-free heap buffer: element (row, col) starts at byte
// col * colStride + row * elemSize, and colStride is always rows * elemSize,
// so the element-wise operations walk the buffer as one flat array.
//
// Invariants kept here:
// - An empty matrix has every field 0 and a null data pointer.
// - A matrix owns its buffer unless bit 0 of flags (zmatBorrowed) is set; every
//   operation that replaces or releases the buffer frees an owned buffer and
//   merely forgets a borrowed one. Every buffer allocated here is owned and
//   zero-filled. No operation here sets the borrowed bit.
// - Sizes and offsets are signed 32-bit: a buffer stays below 2 GiB.
// - Misuse (a bad index, a bad type, operands that do not agree) is a broken
//   invariant and goes to the assertion report.
//
// Sections: element types | the matrix | free functions.
// The stored forms (binary "ZMAT5.0", the older "ZMAT4.0" read only, the
// in-memory blob and the CSV text) live in zmatfile.cpp; the linear solvers in
// zmat_nr3.
#ifndef ZMAT_H
#define ZMAT_H

#include <assert.h>
#include <stdio.h>

#include <string>

// ---------------------------------------------------------------- element types

struct FComplex {
	float r; // real part
	float i; // imaginary part
};

struct DComplex {
	double r; // real part
	double i; // imaginary part
};

enum {
	zmatU32 = 101, // unsigned 32-bit integer, 4 bytes
	zmatS32 = 102, // signed 32-bit integer, 4 bytes
	zmatF32 = 103, // float, 4 bytes
	zmatF64 = 104, // double, 8 bytes
	zmatC32 = 105, // FComplex, 8 bytes
	zmatC64 = 106, // DComplex, 16 bytes
};

// Bit 0 of ZMat::flags: the buffer is borrowed and never freed by the matrix.
enum { zmatBorrowed = 1 };

// Size of the text buffer that dump() builds its output in.
#define ZMAT_DUMP_BUFLEN 4096

// Bytes per element of a type code; 0 for a code outside the six.
int zmatElemSize( int type );

// Names of the six types in the CSV form, indexed by type - zmatU32:
// "uint", "int", "float", "double", "fcomplex", "dcomplex".
extern const char* zmatTypeStrings[6];

// ---------------------------------------------------------------- the matrix

class ZMat {
  public:
	int rows;       // number of rows
	int cols;       // number of columns
	int type;       // element type code (zmatU32 .. zmatC64), 0 when empty
	int elemSize;   // bytes per element, 0 when empty
	int colStride;  // bytes from one column to the next: rows * elemSize
	unsigned flags; // bit 0: buffer borrowed
	char* data;     // rows * cols * elemSize bytes, column-major; null when empty

	ZMat();
	ZMat( int rows, int cols, int type );
	ZMat( const ZMat& src );            // deep copy
	ZMat& operator=( const ZMat& src ); // deep copy, as copy()
	~ZMat();

	// Element access without conversion: the caller picks the accessor that
	// matches the type.
	unsigned& getU( int row, int col ) { return *(unsigned*)elemPtr( row, col ); }
	int& getI( int row, int col ) { return *(int*)elemPtr( row, col ); }
	float& getF( int row, int col ) { return *(float*)elemPtr( row, col ); }
	double& getD( int row, int col ) { return *(double*)elemPtr( row, col ); }
	FComplex& getFC( int row, int col ) { return *(FComplex*)elemPtr( row, col ); }
	DComplex& getDC( int row, int col ) { return *(DComplex*)elemPtr( row, col ); }

	// Start of element (row, col), bounds asserted.
	char* elemPtr( int row, int col ) const {
		assert( row >= 0 && row < rows && col >= 0 && col < cols );
		return data + col * colStride + row * elemSize;
	}

	// Element access with conversion (see zmat.cpp for the conversion rules).
	unsigned fetchU( int row, int col ) const;
	int fetchI( int row, int col ) const;
	float fetchF( int row, int col ) const;
	double fetchD( int row, int col ) const;
	FComplex fetchFC( int row, int col ) const;
	DComplex fetchDC( int row, int col ) const;
	// A put into a matrix without a valid type stores nothing.
	void putU( int row, int col, unsigned v );
	void putI( int row, int col, int v );
	void putF( int row, int col, float v );
	void putD( int row, int col, double v );
	void putFC( int row, int col, FComplex v );
	void putDC( int row, int col, DComplex v );

	// Storage.
	void alloc( int rows, int cols, int type ); // always a new zero-filled owned buffer
	void clear();
	void zero();
	void copy( const ZMat& src );
	int binaryCompare( const ZMat& other ) const;
	void copyU( const unsigned* src, int rows, int cols );
	void copyI( const int* src, int rows, int cols );
	void copyF( const float* src, int rows, int cols );
	void copyD( const double* src, int rows, int cols );
	void copyFC( const FComplex* src, int rows, int cols );
	void copyDC( const DComplex* src, int rows, int cols );
	void copyDataU( const unsigned* src );
	void copyDataI( const int* src );
	void copyDataF( const float* src );
	void copyDataD( const double* src );
	void copyDataFC( const FComplex* src );
	void copyDataDC( const DComplex* src );
	void copyDataRow( const ZMat& src, int srcRow, int dstRow );
	void flipOrder(); // column-major buffer rewritten in row-major order
	void dump();      // prints the matrix to standard output

	// Growth.
	void growCol( const ZMat& rightMat );
	void growRow( const ZMat& botMat );
	void growCol( double value );
	void growRow( double value );

	void normalizeColumnsSumOne();

	// Stored forms (zmatfile.cpp). The binary form is the tag "ZMAT5.0", the
	// writer's byte-order word, the six header fields and the element bytes;
	// a reader swaps when the writer's order differs and also reads the older
	// "ZMAT4.0" form. Every reader checks what it reads before it allocates
	// and on any failure returns 0 with the matrix as it was.
	// A file is written whole (writeFileWhole): 0, with the reason naming
	// the cause and the file that was there kept, when it cannot be.
	int saveBin( FILE* stream );     // 0 when a write fails
	int saveBin( const char* path ); // 1 when the whole file is there
	int saveBin( const char* path, std::string& reason );
	int loadBin( FILE* stream );     // 1, or 0 for another tag or a bad header, size or short read
	int loadBin( const char* path ); // 0 also when the file cannot be opened
	int* saveBin();                  // the in-memory blob (malloc'ed; the caller frees it)
	void loadBin( const int* blob ); // a blob of this process; another tag or byte order is fatal
	int saveCSV( const char* path ); // 1 when the whole file is there
	int saveCSV( const char* path, std::string& reason );
	int loadCSV( const char* path ); // 0 when it cannot be opened or is malformed

  private:
	int saveCSV( FILE* f ); // 0 when a write fails
	void copyTyped( const void* src, int rows, int cols, int type );
	void copyDataTyped( const void* src );
};

// ---------------------------------------------------------------- free functions

void zmatIdentity( ZMat& mat );
double zmatDot( ZMat& lft, ZMat& rgt );
void zmatMul( ZMat& lft, ZMat& rgt, ZMat& out );
void zmatTranspose( ZMat& mat, ZMat& out );
void zmatScalarMul( ZMat& mat, double s, ZMat& out );
void zmatElemMul( ZMat& lft, ZMat& rgt, ZMat& out );
void zmatElemDiv( ZMat& lft, ZMat& rgt, ZMat& out ); // integer x / 0 and INT_MIN / -1 give 0
void zmatAdd( ZMat& lft, ZMat& rgt, ZMat& out );
void zmatSub( ZMat& lft, ZMat& rgt, ZMat& out );
void zmatGetCol( ZMat& mat, int col, ZMat& out );
void zmatGetRow( ZMat& mat, int row, ZMat& out );
void zmatVectorToDiagonalMatrix( ZMat& vec, ZMat& out );
void zmatDiagonalMatrixToVector( ZMat& mat, ZMat& out );
void zmatSortColsByRow0Value( ZMat& mat );
void zmatReverseCols( ZMat& mat );

// Non-negative factorisation inputMat ~ archtypeMat x coefMat with k components.
void zmatNonNegativeFactorStart( ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat, int k );
// The iteration has no update rule: every call is a broken invariant.
void zmatNonNegativeFactorIterate( ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat );

#endif
