// ztl: the growable arrays of the base library.
//
// ZTLVec<T> holds plain values, ZTLPVec<T> holds pointers to T that it owns
// and deletes, ZTLStack<T> is a stack of plain values. They are flat structs
// whose fields callers read directly (count and items above all); element
// access is not bounds-checked.
//
// Invariants kept by every operation:
//  - items is one heap block from realloc (null while nothing is allocated);
//  - slots count .. alloc-1 hold zero bytes (null pointers in a ZTLPVec);
//  - appends and pushes grow the array by `grow` slots (100), never by
//    doubling; setCount and set grow to exactly the size asked for; nothing
//    shrinks the array except clear;
//  - every non-null element of a ZTLPVec belongs to the vector; texts
//    (ZTLPVec<char>) are heap blocks released with free.
// Elements of ZTLVec and ZTLStack are moved as raw bytes and never destroyed.
#ifndef ZTL_H
#define ZTL_H

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// How a ZTLPVec releases and copies its elements: objects with delete and
// copy-construction, texts (char) as heap blocks with free and strdup.
template <class T> inline void ztlRelease( T* p ) {
	delete p;
}
inline void ztlRelease( char* p ) {
	free( p );
}
template <class T> inline T* ztlDuplicate( const T* p ) {
	T* c = new T();
	*c = *p;
	return c;
}
inline char* ztlDuplicate( const char* p ) {
	return strdup( p );
}

// Grows a slot array from `from` to `to` slots and zeroes the new slots.
// A failed reallocation is fatal ("vec").
template <class T> inline T* ztlRealloc( T* items, int from, int to ) {
	size_t oldBytes = sizeof( T ) * (unsigned)from, newBytes = sizeof( T ) * (unsigned)to;
	T* vec = (T*)realloc( (void*)items, newBytes );
	assert( vec );
	if ( newBytes > oldBytes ) memset( (char*)vec + oldBytes, 0, newBytes - oldBytes );
	return vec;
}

// The index of p among items[0 .. count-1], or -1 when it points elsewhere.
template <class T> inline int ztlIndexIn( const T* items, int count, const T* p ) {
	uintptr_t first = (uintptr_t)items, at = (uintptr_t)p;
	if ( !items || at < first || at >= first + sizeof( T ) * (unsigned)count ) return -1;
	return (int)( ( at - first ) / sizeof( T ) );
}

// The growth step of an append. A zeroed array (for example a nested vector
// that setCount created) has grow 0; it grows by the standard step.
inline int ztlGrowStep( int grow ) {
	return grow > 0 ? grow : 100;
}

// Stores t behind the n elements in use, growing the array by the step
// first when it is full. t may be one of the array's own elements, which
// the reallocation would move.
template <class T> inline void ztlAppend( T*& items, int& alloc, int grow, int& n, const T& t ) {
	if ( n >= alloc ) {
		int own = ztlIndexIn( items, n, &t );
		int step = ztlGrowStep( grow );
		items = ztlRealloc( items, alloc, alloc + step );
		alloc += step;
		if ( own >= 0 ) {
			items[n] = items[own];
			n++;
			return;
		}
	}
	items[n] = t;
	n++;
}

// ----------------------------------------------------------------------------
// ZTLVec: a growable array of plain values
// ----------------------------------------------------------------------------
template <class T> struct ZTLVec {
	int count; // number of elements in use
	int alloc; // number of element slots allocated
	int grow;  // growth step of add (100 after construction and clear)
	T* items;  // the slot array, or null while nothing is allocated

	ZTLVec() : count( 0 ), alloc( 0 ), grow( 100 ), items( nullptr ) {}
	~ZTLVec() { free( (void*)items ); }

	// Copies hold their own array (element by element), so no two vectors
	// ever share one block.
	ZTLVec( const ZTLVec& o ) : count( 0 ), alloc( 0 ), grow( 100 ), items( nullptr ) { copyFrom( o ); }
	ZTLVec& operator=( const ZTLVec& o ) {
		if ( this != &o ) {
			clear();
			copyFrom( o );
		}
		return *this;
	}

	// Appends t (which may be one of the vector's own elements); returns its index.
	int add( const T& t ) {
		ztlAppend( items, alloc, grow, count, t );
		return count - 1;
	}

	// Appends t unless an equal element (==) is present.
	void addUniq( const T& t ) {
		for ( int i = 0; i < count; i++ ) {
			if ( items[i] == t ) return;
		}
		add( t );
	}

	// Drops elements from n on, or adds zeroed elements up to n (growing to
	// exactly n slots when needed).
	void setCount( int n ) {
		if ( n < count ) {
			memset( (void*)( items + n ), 0, sizeof( T ) * (size_t)( count - n ) );
		} else if ( n > count ) {
			if ( alloc < n ) {
				items = ztlRealloc( items, alloc, n );
				alloc = n;
			}
			memset( (void*)( items + count ), 0, sizeof( T ) * (size_t)( n - count ) );
		}
		count = n;
	}

	// Removes element i; the others keep their order.
	void del( int i ) {
		memmove( (void*)( items + i ), (void*)( items + i + 1 ), sizeof( T ) * (size_t)( count - i - 1 ) );
		memset( (void*)( items + count - 1 ), 0, sizeof( T ) );
		count--;
	}

	// Releases the array.
	void clear() {
		free( (void*)items );
		items = nullptr;
		count = alloc = 0;
		grow = 100;
	}

	void reverse() {
		for ( int i = 0, j = count - 1; i < j; i++, j-- ) {
			char t[sizeof( T )];
			memcpy( t, (void*)( items + i ), sizeof( T ) );
			memcpy( (void*)( items + i ), (void*)( items + j ), sizeof( T ) );
			memcpy( (void*)( items + j ), t, sizeof( T ) );
		}
	}

	// The first index elements move, in order, behind the others.
	void rotateLeft( int index ) {
		assert( index < count );
		if ( index <= 0 ) return;
		size_t headBytes = sizeof( T ) * (size_t)index;
		char* saved = (char*)malloc( headBytes );
		assert( saved );
		memcpy( saved, (void*)items, headBytes );
		memmove( (void*)items, (void*)( items + index ), sizeof( T ) * (size_t)( count - index ) );
		memcpy( (void*)( items + count - index ), saved, headBytes );
		free( saved );
	}

  private:
	void copyFrom( const ZTLVec& o ) {
		grow = o.grow;
		if ( o.alloc > 0 ) {
			items = ztlRealloc( (T*)nullptr, 0, o.alloc );
			alloc = o.alloc;
			for ( int i = 0; i < o.count; i++ )
				items[i] = o.items[i];
		}
		count = o.count;
	}
};

// ----------------------------------------------------------------------------
// ZTLPVec: a growable array of owned pointers
// ----------------------------------------------------------------------------
template <class T> struct ZTLPVec {
	int count; // number of elements in use
	int alloc; // number of element slots allocated
	int grow;  // growth step of add (100 after construction and clear)
	T** items; // the slot array, or null while nothing is allocated

	ZTLPVec() : count( 0 ), alloc( 0 ), grow( 100 ), items( nullptr ) {}
	~ZTLPVec() { clear(); }

	// The vector owns its elements: it is copied only on purpose, by copy().
	ZTLPVec( const ZTLPVec& ) = delete;
	ZTLPVec& operator=( const ZTLPVec& ) = delete;

	// Appends p, which the vector now owns; returns its index.
	int add( T* p ) {
		ztlAppend( items, alloc, grow, count, p );
		return count - 1;
	}

	// Appends p unless the same pointer is already held.
	void addUniq( T* p ) {
		for ( int i = 0; i < count; i++ ) {
			if ( items[i] == p ) return;
		}
		add( p );
	}

	// Deletes the elements from n on, or adds null elements up to n (growing
	// to exactly n slots when needed).
	void setCount( int n ) {
		if ( n < count ) {
			for ( int i = n; i < count; i++ ) {
				if ( items[i] ) ztlRelease( items[i] );
				items[i] = nullptr;
			}
		} else if ( n > count ) {
			if ( alloc < n ) {
				items = ztlRealloc( items, alloc, n );
				alloc = n;
			}
			memset( (void*)( items + count ), 0, sizeof( T* ) * (size_t)( n - count ) );
		}
		count = n;
	}

	// Stores p at i (the vector owns it), deleting what was there; an index
	// at or past the count extends the vector with nulls.
	void set( int i, T* p ) {
		if ( i < count ) {
			if ( items[i] && items[i] != p ) ztlRelease( items[i] );
		} else {
			if ( alloc <= i ) {
				items = ztlRealloc( items, alloc, i + 1 );
				alloc = i + 1;
			}
			memset( (void*)( items + count ), 0, sizeof( T* ) * (size_t)( i + 1 - count ) );
			count = i + 1;
		}
		items[i] = p;
	}

	// Deletes element i and closes the gap.
	void del( int i ) {
		if ( items[i] ) ztlRelease( items[i] );
		memmove( (void*)( items + i ), (void*)( items + i + 1 ), sizeof( T* ) * (size_t)( count - i - 1 ) );
		items[count - 1] = nullptr;
		count--;
	}

	// Deletes every element and releases the array.
	void clear() {
		for ( int i = 0; i < count; i++ ) {
			if ( items[i] ) ztlRelease( items[i] );
		}
		free( (void*)items );
		items = nullptr;
		count = alloc = 0;
		grow = 100;
	}

	// Becomes a deep copy of other (null elements stay null).
	void copy( const ZTLPVec& other ) {
		if ( this == &other ) return;
		clear();
		grow = other.grow;
		if ( other.alloc > 0 ) {
			items = ztlRealloc( (T**)nullptr, 0, other.alloc );
			alloc = other.alloc;
		}
		for ( int i = 0; i < other.count; i++ ) {
			items[i] = other.items[i] ? ztlDuplicate( other.items[i] ) : nullptr;
		}
		count = other.count;
	}
};

// ----------------------------------------------------------------------------
// ZTLStack: a stack of plain values
// ----------------------------------------------------------------------------
template <class T> struct ZTLStack {
	int alloc; // number of slots allocated
	int grow;  // growth step of push (100)
	T* items;  // the slot array, or null while nothing is allocated
	int top;   // number of elements on the stack

	ZTLStack() : alloc( 0 ), grow( 100 ), items( nullptr ), top( 0 ) {}
	~ZTLStack() { free( (void*)items ); }
	ZTLStack( const ZTLStack& ) = delete;
	ZTLStack& operator=( const ZTLStack& ) = delete;

	void push( const T& t ) { ztlAppend( items, alloc, grow, top, t ); }

	// Popping an empty stack is a broken invariant.
	T pop() {
		top--;
		assert( top >= 0 );
		return items[top];
	}
};

#endif
