// Byte-level builders of binary blocks shared by the tests of the engine's
// blocks: expected blocks are made here byte by byte, independently of the
// writers under test, in either byte order.
#ifndef KINETICBLOCKS_H
#define KINETICBLOCKS_H

#include "testfiles.h"
#include "zendian.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Bytes of a block in a chosen byte order.
struct BlockBytes {
	std::string s;
	int big; // 1: most significant byte first

	explicit BlockBytes( int bigEndian = machineIsBigEndian() ) : big( bigEndian ) {}
	int swapped() const { return big != machineIsBigEndian(); }
	BlockBytes& raw( const std::string& bytes ) {
		s += bytes;
		return *this;
	}
	template <class T> BlockBytes& num( T v ) {
		char b[sizeof( T )];
		memcpy( b, &v, sizeof( T ) );
		if ( swapped() ) byteSwap( b, (int)sizeof( T ) );
		s.append( b, sizeof( T ) );
		return *this;
	}
	BlockBytes& i32( int v ) { return num<int32_t>( v ); }
	BlockBytes& ints( std::initializer_list<int> vs ) {
		for ( int v : vs )
			i32( v );
		return *this;
	}
	BlockBytes& f64( double v ) { return num<double>( v ); }
	BlockBytes& text( const std::string& t ) {
		return i32( (int)t.size() + 1 ).raw( t + std::string( 1, '\0' ) );
	}

	// A property table in its file form (size, then the "1.0" block) of text
	// records, key and value. Keys must be given in the slot order a table
	// would write them in: one record, or none, always is.
	BlockBytes& table( std::vector<std::pair<std::string, std::string>> records = {} ) {
		return tableOf( 2, records );
	}
	// The same with binary records: the values are the bytes given.
	BlockBytes& binaryTable( std::vector<std::pair<std::string, std::string>> records ) {
		return tableOf( 1, records );
	}
	BlockBytes& tableOf( int type, const std::vector<std::pair<std::string, std::string>>& records ) {
		BlockBytes body( big );
		for ( auto& r : records ) {
			std::string key = r.first + std::string( 1, '\0' );
			std::string value = type == 2 ? r.second + std::string( 1, '\0' ) : r.second;
			body.i32( type ).i32( (int)key.size() ).i32( (int)value.size() );
			body.raw( key + std::string( ( 4 - key.size() % 4 ) % 4, '\0' ) );
			body.raw( value + std::string( ( 4 - value.size() % 4 ) % 4, '\0' ) );
		}
		int size = 16 + (int)body.s.size();
		i32( size ).raw( std::string( "1.0", 4 ) ).i32( big ).i32( size ).i32( (int)records.size() );
		return raw( body.s );
	}

	// A saved parameter record {value, group, fitFlag} in this byte order.
	std::string savedParameter( double value, int group, int fitFlag ) const {
		BlockBytes b( big );
		b.f64( value ).i32( group ).i32( fitFlag );
		return b.s;
	}

	// A one-row trace block (version 20100919) with optional sigmas.
	BlockBytes& trace( std::vector<double> times, std::vector<double> values,
	                   std::vector<double> sigmas = {} ) {
		i32( 20100919 ).i32( 1 ).i32( (int)times.size() ).i32( sigmas.empty() ? 0 : 1 ).i32( 0 );
		for ( double t : times )
			f64( t );
		for ( double v : values )
			f64( v );
		for ( double v : sigmas )
			f64( v );
		return table();
	}
};

#endif
