// Fuzz target: a text project. The bytes are written to a file whose path
// the reader is given as the project's own (so a "chiScape_data" offset
// reads from them, as it does from a real project), then read as the
// loader reads them: the text part of the file (textProjectReadText), into
// a plugin system that holds a project already.
//
// What is checked:
// - a refused file leaves the system exactly as it was (its mechanism,
//   parameter table, experiments, mixing steps, observables and measured
//   traces, value by value) and says why on a numbered line;
// - in an accepted file every number the system holds (rate constants,
//   initial concentrations, observable constants, durations and dilutions,
//   measured times and values, node positions) and the ChiScape settings
//   read into the options are finite, and each is a number the text says,
//   in single precision as the format keeps it, or the value of one the
//   text leaves out (0, or 1 for a dilution, a duration and an observable
//   constant). The numbers the text says are found here on their own: every
//   piece of the text between blanks, commas, "=", braces and quotes that
//   is a decimal number;
// - in an accepted file every integer the system and the options hold (rate
//   constant groups, the experiments' and the model's integer settings, the
//   integer options) is 0 or an integer a piece of the text says whole: in
//   decimal within the range of int, or in hexadecimal of up to 32 bits
//   (a clamped or partly read integer is none of these);
// - a refusal names a line the text has.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "vek_exp.h"
#include "vek_textproject.h"
#include "zhostglobals.h"

static std::string projectPath() {
	static std::string path;
	if ( path.empty() ) {
		char name[] = "/tmp/text_project_fuzz_XXXXXX";
		int fd = mkstemp( name );
		if ( fd < 0 ) abort();
		close( fd );
		path = name;
	}
	return path;
}

static const char* const kOpen = "model {\n reactions {\n X = Y\n }\n kplus {\n 2\n }\n}\n"
                                 "experiment {\n name = keep\n duration = 3\n initial_concentrations {\n"
                                 "  X = 1, 2\n }\n observables {\n  S1 = X\n }\n}\n"
                                 "empirical_data {\n exp = keep\n obs = S1\n cnt = 2\n data {\n"
                                 "  0, 1, 2\n  1, 0.5, null\n }\n}\n";

// Everything a refused file must leave as it was, as text.
static std::string fingerprint( KineticSystem& s ) {
	std::string out;
	char buf[128];
	auto num = [&]( double v ) {
		snprintf( buf, sizeof( buf ), "%a,", v );
		out += buf;
	};
	for ( int i = 0; i < s.reagentCount(); i++ )
		out += std::string( s.reagents.items[i] ) + ",";
	out += "|" + std::to_string( s.reactionCount() ) + "|";
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		KineticParameterInfo& p = s.paramInfo.items[i];
		out += std::string( p.name ) + ":" + std::to_string( p.type ) + ":" + std::to_string( p.fitFlag ) +
		       ":" + std::to_string( p.group ) + ":";
		num( p.value );
	}
	for ( int e = 0; e < s.experiments.count; e++ ) {
		KineticExperiment* x = s.experiments.items[e];
		int master = -1; // the index of its series master
		for ( int k = 0; k < s.experiments.count; k++ )
			if ( s.experiments.items[k]->id == x->slaveToExperimentId ) master = k;
		out += "|E" + std::to_string( master ) + "/" + std::to_string( x->mixstepCount ) + ":";
		for ( int m = 0; m < x->mixstepCount; m++ ) {
			num( x->mixsteps[m].duration );
			num( x->mixsteps[m].dilution );
		}
		for ( int o = 0; o < x->observableInstructions.count; o++ )
			out +=
			    std::string( x->observableInstructions.items[o] ? x->observableInstructions.items[o] : "" ) +
			    ";";
		for ( int o = 0; o < x->measured.count; o++ ) {
			KineticTrace* t = x->measured.items[o];
			out += "T" + std::to_string( t ? t->cols : -1 ) + ":";
			for ( int k = 0; t && k < t->cols; k++ ) {
				num( t->time[k] );
				num( t->getColPtr( k )[0] );
			}
		}
	}
	return out;
}

// 1 when the piece is a decimal number as a writer of the format writes
// one: a sign, digits with one decimal point, an exponent.
static int decimal( const std::string& s ) {
	size_t i = 0, digits = 0;
	if ( i < s.size() && ( s[i] == '+' || s[i] == '-' ) ) i++;
	for ( ; i < s.size() && isdigit( (unsigned char)s[i] ); i++ )
		digits++;
	if ( i < s.size() && s[i] == '.' )
		for ( i++; i < s.size() && isdigit( (unsigned char)s[i] ); i++ )
			digits++;
	if ( !digits ) return 0;
	if ( i < s.size() && ( s[i] == 'e' || s[i] == 'E' ) ) {
		i++;
		if ( i < s.size() && ( s[i] == '+' || s[i] == '-' ) ) i++;
		size_t e = 0;
		for ( ; i < s.size() && isdigit( (unsigned char)s[i] ); i++ )
			e++;
		if ( !e ) return 0;
	}
	return i == s.size();
}

// The numbers the text says, in single precision, with the values of those
// it may leave out.
static std::set<double> numbersSaid( const std::string& text ) {
	std::set<double> out = { 0.0, 1.0 };
	std::string piece;
	for ( size_t i = 0; i <= text.size(); i++ ) {
		char c = i < text.size() ? text[i] : ' ';
		if ( strchr( " \t\n\r\v\f,={}'\"", c ) ) {
			if ( decimal( piece ) ) out.insert( (double)strtof( piece.c_str(), nullptr ) );
			piece.clear();
		} else {
			piece += c;
		}
	}
	return out;
}

// The integers the text says whole, with 0 (the value of one left out).
static std::set<long long> integersSaid( const std::string& text ) {
	std::set<long long> out = { 0 };
	std::string piece;
	for ( size_t i = 0; i <= text.size(); i++ ) {
		char c = i < text.size() ? text[i] : ' ';
		if ( !strchr( " \t\n\r\v\f,={}'\"", c ) ) {
			piece += c;
			continue;
		}
		size_t sign = !piece.empty() && ( piece[0] == '+' || piece[0] == '-' ) ? 1 : 0;
		errno = 0;
		if ( piece.size() > 2 && piece[0] == '0' && piece[1] == 'x' &&
		     piece.find_first_not_of( "0123456789abcdefABCDEF", 2 ) == std::string::npos ) {
			unsigned long long v = strtoull( piece.c_str() + 2, nullptr, 16 );
			if ( errno == 0 && v <= 0xffffffffULL ) out.insert( (int)(unsigned)v );
		} else if ( piece.size() > sign &&
		            piece.find_first_not_of( "0123456789", sign ) == std::string::npos ) {
			long long v = strtoll( piece.c_str(), nullptr, 10 );
			if ( errno == 0 && v >= INT_MIN && v <= INT_MAX ) out.insert( v );
		}
		piece.clear();
	}
	return out;
}

static void saidInteger( const std::set<long long>& integers, long long v ) {
	if ( !integers.count( v ) ) abort();
}

// Every integer of an accepted project is one the text says whole.
static void checkIntegers( KineticSystem& s, ZHashTable& opts, const std::string& text ) {
	std::set<long long> integers = integersSaid( text );
	for ( int i = 0; i < s.paramInfo.count; i++ )
		if ( s.paramInfo.items[i].type == PI_REACTION_RATE )
			saidInteger( integers, s.paramInfo.items[i].group );
	auto each = [&]( ZHashTable& t, const char* key ) {
		if ( t.has( key ) ) saidInteger( integers, t.getI( key, 0 ) );
	};
	for ( const char* key : { "continuousSim", "experimentSelected", "normalizeData", "chiscapeGridsteps",
	                          "chiscapeMaxParamMult" } )
		each( opts, key );
	for ( const char* key : { "displayFlowZUIs", "visualizeModel", "overlayAllExperiments" } )
		each( s.properties, key );
	for ( int e = 0; e < s.experiments.count; e++ ) {
		ZHashTable& p = s.experiments.items[e]->properties;
		for ( const char* key :
		      { "mixstepSelected", "expPlot", "plotCombined", "autoScalePlot", "plotSimSteps" } )
			each( p, key );
		for ( int o = 0; o < 32; o++ ) {
			char key[32];
			snprintf( key, sizeof( key ), "obs%d-color", o );
			each( p, key );
		}
	}
}

// The line a refusal names ("Error on line %d: ...") lies in the text, or
// just after it when the text ends too early (0: the system's own reading
// of the records disagreed, after the text).
static void checkRefusalLine( const std::string& text ) {
	int line = -1;
	if ( sscanf( parseErrorStr, "Error on line %d:", &line ) != 1 ) abort();
	long long lines = 1;
	for ( char c : text )
		lines += c == '\n';
	if ( line < 0 || line > lines + 1 ) abort();
}

static void said( const std::set<double>& numbers, double v ) {
	if ( !isfinite( v ) || !numbers.count( v ) ) abort();
}

// Every number of an accepted project is finite and one the text says.
static void checkNumbers( KineticSystem& s, ZHashTable& opts, const std::string& text ) {
	std::set<double> numbers = numbersSaid( text );
	for ( int i = 0; i < s.paramInfo.count; i++ )
		said( numbers, s.paramInfo.items[i].value );
	for ( int e = 0; e < s.experiments.count; e++ ) {
		KineticExperiment* x = s.experiments.items[e];
		for ( int m = 0; m < x->mixstepCount; m++ ) {
			said( numbers, x->mixsteps[m].duration );
			said( numbers, x->mixsteps[m].dilution );
		}
		for ( int o = 0; o < x->measured.count; o++ ) {
			KineticTrace* t = x->measured.items[o];
			for ( int k = 0; t && k < t->cols; k++ ) {
				said( numbers, t->time[k] );
				said( numbers, t->getColPtr( k )[0] );
			}
		}
		for ( const char* key : { "plotScaleX", "plotScaleY", "plotX0", "plotY0" } )
			if ( x->properties.has( key ) ) said( numbers, x->properties.getD( key, 0 ) );
	}
	// The node positions: the keys listed under the table's lock, then read.
	std::vector<std::string> positions;
	int safe = s.properties.threadSafe;
	if ( safe ) s.properties.lock();
	for ( int i = 0; i < s.properties.size; i++ ) {
		const char* key = s.properties.getKey( i, nullptr, safe );
		if ( !key ) continue;
		size_t n = strlen( key );
		if ( !strcmp( key, "transX" ) || !strcmp( key, "transY" ) ||
		     ( n > 2 && ( !strcmp( key + n - 2, "-x" ) || !strcmp( key + n - 2, "-y" ) ) ) )
			positions.push_back( key );
	}
	if ( safe ) s.properties.unlock();
	for ( const std::string& key : positions )
		said( numbers, s.properties.getD( key.c_str(), 0 ) );
	if ( opts.has( "chiscapeMinParamMult" ) ) said( numbers, opts.getD( "chiscapeMinParamMult", 0 ) );
	if ( opts.has( "chiscapeSSETolerance" ) ) {
		// A tolerance below 1 is kept as 1 + the tolerance.
		double tol = opts.getD( "chiscapeSSETolerance", 0 );
		int found = numbers.count( tol ) && tol >= 1.0;
		for ( double v : numbers )
			found = found || ( v < 1.0 && v + 1.0 == tol );
		if ( !isfinite( tol ) || !found ) abort();
	}
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	FILE* f = fopen( projectPath().c_str(), "wb+" );
	if ( !f ) abort();
	fwrite( data, 1, size, f );
	fflush( f );
	options.putS( "chiscapeFile", projectPath().c_str() );

	static DravonSystem system;
	static std::string open;
	ZHashTable opts( 64 );
	if ( open.empty() ) {
		if ( parse( kOpen, system, opts, psRoot ) != 1 ) abort();
		open = fingerprint( system );
	}

	std::string text;
	int ok = textProjectReadText( f, text ) && parse( text.c_str(), system, opts, psRoot );
	fclose( f );
	if ( !ok ) {
		if ( fingerprint( system ) != open ) abort();
		// A refusal of the text says why, on a numbered line (a file without
		// a line of text has no line to name).
		if ( !text.empty() ) checkRefusalLine( text );
		return 0;
	}
	checkNumbers( system, opts, text );
	checkIntegers( system, opts, text );
	// Back to the open project for the next input.
	ZHashTable again( 64 );
	if ( parse( kOpen, system, again, psRoot ) != 1 || fingerprint( system ) != open ) abort();
	return 0;
}
