// The text import without its dialog: reading, splitting, the block, the
// titles, the name mapping, averaging by N, post-processing and finishing.
#include "vek_import.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "wexutil.h"
#include "zregexp.h"
#include "zstr.h"
#include "ztmpstr.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

ImportLines linesOf( const std::string& text ) {
	ImportLines l;
	splitImportText( text.data(), text.size(), l );
	return l;
}

std::vector<std::string> fieldsOf( const std::string& line ) {
	std::vector<std::string> f;
	splitImportFields( line, &f );
	return f;
}

// ---------------------------------------------------------------------------
// Reading and splitting
// ---------------------------------------------------------------------------

TEST( ImportReading, LineEndsCrLfAndCrlfReadAlike ) {
	for ( const char* text : { "a\nb  \n\nc", "a\rb\t\r\rc", "a\r\nb \r\n\r\nc\r\n" } ) {
		ImportLines l = linesOf( text );
		ASSERT_EQ( l.count(), 4 ) << text;
		EXPECT_EQ( l.lines[0], "a" );
		EXPECT_EQ( l.lines[1], "b" ); // trailing white space cut
		EXPECT_EQ( l.lines[2], "" );
		EXPECT_EQ( l.lines[3], "c" );
	}
}

// A UTF-8 byte-order mark at the start of a file (as spreadsheet programs
// write one) is skipped: the file surveys and imports exactly as without it.
// Once it stayed glued to the first title, or made a first row of numbers
// a titles line and lost it.
TEST( ImportReading, AByteOrderMarkAtTheStartIsSkipped ) {
	const std::string bom = "\xEF\xBB\xBF";
	const char* texts[] = {
	    "time\tA\tB\n0\t1\t2\n1\t3\t4\n",       // a titles line
	    "0 1 2\n1 3 4\n2 5 6\n",                // numbers from the first byte
	    "sigma, 0.1, *\ntime, A, B\n0, 1, 2\n", // a sigma line first
	    "\r\n0 1\r\n1 2\r\n",                   // an empty first line
	};
	for ( const char* text : texts ) {
		SCOPED_TRACE( text );
		ImportLines plain = linesOf( text ), marked = linesOf( bom + text );
		EXPECT_EQ( plain.lines, marked.lines );
		for ( int type : { 0, 1 } ) {
			ImportSurvey a, b;
			ImportLines pl = plain, ml = marked;
			int ra = surveyImport( pl, type, a ), rb = surveyImport( ml, type, b );
			EXPECT_EQ( ra, rb ) << type;
			EXPECT_EQ( a.titles, b.titles ) << type;
			EXPECT_EQ( a.firstDataLineIndex, b.firstDataLineIndex ) << type;
			EXPECT_EQ( a.dataLineCount, b.dataLineCount ) << type;
			EXPECT_EQ( a.avgSigma, b.avgSigma ) << type;
		}
	}
	// The file numbers alone: three data lines, the default titles.
	ImportLines numbers = linesOf( bom + "0 1 2\n1 3 4\n2 5 6\n" );
	ImportSurvey s;
	ASSERT_EQ( IMPORT_OK, surveyImport( numbers, 0, s ) );
	EXPECT_EQ( 0, s.firstDataLineIndex );
	EXPECT_EQ( 3, s.dataLineCount );
	EXPECT_EQ( s.titles, ( std::vector<std::string>{ "Time", "S1", "S2" } ) );
	// Only a whole mark at the very start goes; a mark inside stays text.
	EXPECT_EQ( "\xEF\xBBx", linesOf( "\xEF\xBBx\n" ).lines[0] );
	EXPECT_EQ( bom + "x", linesOf( "a\n" + bom + "x" ).lines[1] );
	EXPECT_EQ( 0, linesOf( bom ).count() );
	// Read from a file, the same.
	char path[] = "/tmp/vekbomXXXXXX";
	int fd = mkstemp( path );
	ASSERT_GE( fd, 0 );
	std::string text = bom + "time\tA\n0\t1\n";
	ASSERT_EQ( (ssize_t)text.size(), write( fd, text.data(), text.size() ) );
	close( fd );
	ImportLines* read = readDataFile( path );
	unlink( path );
	ASSERT_TRUE( read );
	EXPECT_EQ( "time\tA", read->lines[0] );
	delete read;
}

// A zero byte in a row would cut the row there and read its value as a
// missing point: the file is refused naming the line (counted as the
// splitter counts lines), and nothing of it is read.
TEST( ImportReading, AZeroByteRefusesTheFileNamingItsLine ) {
	using namespace std::string_literals;
	std::string rows;
	for ( int i = 0; i <= 40; i++ )
		rows += i == 5 ? "0.5\0\t0.606531\n"s
		               : std::to_string( 0.1 * i ) + "\t" + std::to_string( exp( -0.1 * i ) ) + "\n";
	struct Case {
		const char* what;
		std::string bytes;
		int line;
	} cases[] = {
	    { "the issue's row 6 of 41", rows, 6 },
	    { "first line", "time\0A\n0 1\n"s, 1 },
	    { "after CR LF ends", "a\r\nb\r\n\0"s, 3 },
	    { "after CR ends", "a\rb\r1 \0"s, 3 },
	    { "after a byte-order mark", "\xEF\xBB\xBFt A\n0 1\n1\0"s, 3 },
	    { "after blank lines", "\n\n\n\0"s, 4 },
	};
	char dir[] = "/tmp/veknulXXXXXX";
	ASSERT_TRUE( mkdtemp( dir ) );
	std::string path = std::string( dir ) + "/data.txt";
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FILE* f = fopen( path.c_str(), "wb" );
		ASSERT_TRUE( f );
		ASSERT_EQ( c.bytes.size(), fwrite( c.bytes.data(), 1, c.bytes.size(), f ) );
		fclose( f );
		std::string reason;
		ImportLines* lines = readDataFile( path.c_str(), &reason );
		EXPECT_EQ( nullptr, lines );
		delete lines;
		EXPECT_EQ( "line " + std::to_string( c.line ) + " holds a zero byte, which no text file holds",
		           reason );
	}
	unlink( path.c_str() );
	rmdir( dir );
}

TEST( ImportReading, FileThatCannotBeOpenedGivesNothing ) {
	EXPECT_EQ( readDataFile( "/nonexistent/folder/file.txt" ), nullptr );
	EXPECT_EQ( readDataFile( nullptr ), nullptr );
}

// What is not a regular file is refused before a byte is read, saying what
// it is: a folder (once the end of the program: its size read as a huge
// length), a FIFO nobody writes (once a wait for ever in its opening), a
// device without end (once read until memory ran out). A file whose reading
// fails says so; a missing file gives the system's reason.
TEST( ImportReading, WhatIsNotARegularFileIsRefusedBeforeAByteIsRead ) {
	char tmpl[] = "/tmp/vekreadXXXXXX";
	ASSERT_TRUE( mkdtemp( tmpl ) );
	std::string dir = tmpl, fifo = dir + "/pipe.txt", folder = dir + "/folder.txt", good = dir + "/ok.txt";
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0644 ) );
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	FILE* f = fopen( good.c_str(), "w" );
	ASSERT_TRUE( f );
	fputs( "time A\n0 1\n", f );
	fclose( f );
	struct Case {
		std::string path;
		const char* reason; // "" when it reads
	} cases[] = {
	    { folder, "it is a folder, not a file" },
	    { fifo, "it is a FIFO (a named pipe), not a regular file" },
	    { "/dev/zero", "it is a device, not a regular file" },
	    { dir + "/missing.txt", "No such file or directory" },
	    // A regular file of the system whose first bytes cannot be read.
	    { "/proc/self/mem", "reading it failed: Input/output error" },
	    { good, "" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.path );
		std::string reason = "untouched";
		ImportLines* lines = readDataFile( c.path.c_str(), &reason );
		if ( !*c.reason ) {
			ASSERT_TRUE( lines );
			EXPECT_EQ( ( std::vector<std::string>{ "time A", "0 1" } ), lines->lines );
			EXPECT_EQ( "untouched", reason );
			delete lines;
			continue;
		}
		EXPECT_EQ( nullptr, lines );
		EXPECT_EQ( c.reason, reason );
		delete lines;
	}
	EXPECT_EQ( 0, system( ( "rm -rf '" + dir + "'" ).c_str() ) );
}

TEST( ImportSplitting, SeparatorCases ) {
	struct Case {
		const char* line;
		std::vector<std::string> fields;
	} cases[] = {
	    { "1,2 , 3", { "1", "2", "3" } },  { "\t5\t6", { "", "5", "6" } },
	    { "   \t5\t6", { "", "5", "6" } }, // blanks skipped up to the tab
	    { "  1   2", { "1", "2" } },       { "1 \t 2", { "1", "2" } },
	    { "1\t\t2", { "1", "", "2" } },    { "1,", { "1", "" } },
	    { "1\t,2", { "1", "2" } },         { "a b,c", { "a", "b", "c" } },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( fieldsOf( c.line ), c.fields ) << c.line;
}

// The hand-written splitter agrees with the separator expression.
TEST( ImportSplitting, AgreesWithTheSeparatorExpression ) {
	for ( const char* line : { "1,2 , 3", "5\t6", "1  2\t 3 ,4", "x,,y", "a \t b", "1 ,\t2" } ) {
		ZStr* parts = zStrSplit( importDataRegex, line );
		std::vector<std::string> viaRegex;
		for ( ZStr* p = parts; p; p = p->next )
			viaRegex.push_back( p->getS() );
		zStrDelete( parts );
		EXPECT_EQ( fieldsOf( line ), viaRegex ) << line;
	}
}

// The import's own number reader accepts exactly what isNumericValue does.
TEST( ImportSplitting, NumbersAsIsNumericValueReadsThem ) {
	for ( const char* t : { "1",
	                        "-1",
	                        "+.5",
	                        "1.",
	                        ".",
	                        "1.5e3",
	                        "1.5E-3",
	                        "1e",
	                        "e5",
	                        "--1",
	                        "1.2.3",
	                        "0x10",
	                        "inf",
	                        "nan",
	                        " 1",
	                        "1 ",
	                        "",
	                        "-",
	                        "12345678901234567890",
	                        "3e+07",
	                        "1,5" } ) {
		double a = -7, b = -7;
		int mine = importNumericValue( t, &a ), theirs = isNumericValue( t, &b );
		EXPECT_EQ( mine, theirs ) << t;
		if ( mine && theirs ) {
			EXPECT_EQ( a, b ) << t;
		}
	}
}

TEST( ImportSplitting, DataLines ) {
	struct Case {
		const char* line;
		int fields;
	} cases[] = {
	    { "1 2 3", 3 }, { "1\tnull\tNaN", 3 }, { "\t5\t6", 3 },       { "NULL nan", 0 }, { "1 abc", 0 },
	    { "", 0 },      { "   ", 0 },          { "1e-3, -2.5E2", 2 }, { "time S1", 0 },  { "1,,2", 3 },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( isDataLine( c.line, nullptr ), c.fields ) << c.line;
	EXPECT_EQ( isValidNumericField( "null", 1, 0 ), -1 );
	EXPECT_EQ( isValidNumericField( "null", 0, 1 ), 0 );
	EXPECT_EQ( isValidNumericField( "", 0, 1 ), -1 );
	EXPECT_EQ( isValidNumericField( "2.5", 0, 0 ), 1 );
}

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------

TEST( ImportBlock, TwoBlocksTheSecondWinsWithItsTitles ) {
	ImportLines l = linesOf( "1 2\n3 4\nTime A\n5 6\n7 8\n" );
	ImportSurvey s;
	ASSERT_EQ( surveyImport( l, 0, s ), IMPORT_OK );
	EXPECT_EQ( s.firstDataLineIndex, 3 );
	EXPECT_EQ( s.lastDataLineIndex, 4 );
	EXPECT_EQ( s.dataLineCount, 2 );
	EXPECT_EQ( s.labelsLine, 2 );
	EXPECT_EQ( s.titles, ( std::vector<std::string>{ "Time", "A" } ) );
	EXPECT_EQ( s.headerText, "1 2\n3 4\n" );
}

TEST( ImportBlock, AllZeroLines ) {
	// A second line of zeros ends the block; a first line of zeros is kept.
	ImportLines a = linesOf( "1 2\n0 0\n3 4\n" );
	int last = -1, n = 0;
	EXPECT_EQ( surveyDataLines( a, 0, &last, nullptr, &n ), 1 );
	EXPECT_EQ( last, 0 );
	ImportLines b = linesOf( "0 0\n1 2\n3 4\n" );
	EXPECT_EQ( surveyDataLines( b, 0, &last, nullptr, &n ), 3 );
}

TEST( ImportBlock, BlankLinesInsideTheBlockAllLinesArrive ) {
	ImportLines l = linesOf( "time y\n0 1\n\n1 2\n\n\n2 3\n3 4\n" );
	ImportSurvey s;
	ASSERT_EQ( surveyImport( l, 0, s ), IMPORT_OK );
	EXPECT_EQ( s.dataLineCount, 4 );
	EXPECT_EQ( s.lastDataLineIndex, 7 );
	ImportFinishArgs a;
	a.names = s.titles;
	a.avgSigma = s.avgSigma;
	ProjectData pd;
	TraceCollection* c = nullptr;
	ASSERT_EQ( importFinish( l, s, a, pd, &c ), IMPORT_FINISHED );
	ASSERT_EQ( c->traceIds.count, 1 );
	KineticTrace* t = pd.getTraceFromId( c->traceIds.items[0] );
	ASSERT_EQ( t->cols, 4 );
	EXPECT_EQ( t->time[3], 3.0 );
	EXPECT_EQ( t->data[3], 4.0 );
}

TEST( ImportBlock, ColumnTallyGrowsWithAWiderLaterLine ) {
	ImportLines l = linesOf( "1 2\n1 2 3 4 5\n" );
	std::vector<int> counts;
	int n = 0;
	EXPECT_EQ( surveyDataLines( l, 0, nullptr, &counts, &n ), 2 );
	EXPECT_EQ( n, 5 );
	EXPECT_EQ( counts, ( std::vector<int>{ 2, 2, 1, 1, 1 } ) );
}

// ---------------------------------------------------------------------------
// Guesses and refusals
// ---------------------------------------------------------------------------

TEST( ImportGuesses, TitlesSigmaLineHeaderAndSeriesPreset ) {
	ImportLines l = linesOf( "Run 12\nnotes here\n\nsigma 0.1 0.2\ntime 1.5 3\n0 1 2\n1 3 4\n" );
	ImportSurvey s;
	ASSERT_EQ( surveyImport( l, 0, s ), IMPORT_OK );
	EXPECT_EQ( s.titles, ( std::vector<std::string>{ "time", "1.5", "3" } ) );
	EXPECT_EQ( s.sigmaLine, 3 );
	EXPECT_EQ( s.labelsLine, 4 );
	EXPECT_EQ( s.avgSigma, ( std::vector<std::string>{ "sigma", "0.1", "0.2" } ) );
	EXPECT_EQ( s.headerText, "Run 12\nnotes here\n\n" );
	EXPECT_EQ( s.hasHeader, 1 );
	EXPECT_EQ( s.series, 1 );
	EXPECT_EQ( guessImportDataType( { "time", "A", "2" } ), 0 );
	EXPECT_EQ( guessImportDataType( { "time", "2" } ), 0 ); // only one numeric
}

TEST( ImportGuesses, DefaultTitlesWithoutATitlesLine ) {
	ImportLines l = linesOf( "0 1 2\n1 2 3\n" );
	ImportSurvey s;
	ASSERT_EQ( surveyImport( l, 0, s ), IMPORT_OK );
	EXPECT_EQ( s.titles, ( std::vector<std::string>{ "Time", "S1", "S2" } ) );
	EXPECT_EQ( s.avgSigma, ( std::vector<std::string>{ "*", "*", "*" } ) );
	EXPECT_EQ( s.hasHeader, 0 );
	ImportLines w = linesOf( "400 1\n410 2\n" );
	ImportSurvey s2;
	EXPECT_EQ( surveyImport( w, 2, s2 ), IMPORT_OK );
	EXPECT_EQ( s2.titles[0], "Wave" );
}

TEST( ImportGuesses, Refusals ) {
	std::string wide;
	for ( int i = 0; i < 2001; i++ )
		wide += "1 ";
	std::string cols201 = "time";
	for ( int i = 0; i < 200; i++ )
		cols201 += " S";
	cols201 += "\n";
	std::string row201;
	for ( int i = 0; i < 201; i++ )
		row201 += "1 ";
	struct Case {
		std::string text;
		int type;
		int refusal;
	} cases[] = {
	    { wide + "\n", 0, IMPORT_TOO_MANY_COLUMNS },
	    { "time A\n1 2\n", 2, IMPORT_NO_WAVE_TITLE },
	    { cols201 + row201 + "\n", 0, IMPORT_UNSUPPORTED },
	    { "just words\n", 0, IMPORT_NO_DATA },
	    { "", 0, IMPORT_NO_DATA },
	};
	for ( Case& c : cases ) {
		ImportLines l = linesOf( c.text );
		ImportSurvey s;
		EXPECT_EQ( surveyImport( l, c.type, s ), c.refusal ) << c.text.substr( 0, 30 );
		EXPECT_STRNE( importRefusalText( c.refusal ), "" );
	}
}

TEST( ImportGuesses, TypeOneLabelsLineZeroWithItsOwnField ) {
	ImportLines l = linesOf( "0.0 0.1 0.2\n350 1 2 3\n352 4 5 6\n" );
	ImportSurvey s;
	// The first line is numeric: it gets the corner label as a field of its own.
	ASSERT_EQ( surveyImport( l, 1, s ), IMPORT_OK );
	EXPECT_EQ( l.lines[0], "wave/t\t0.0 0.1 0.2" );
	EXPECT_EQ( s.firstDataLineIndex, 1 );
	EXPECT_EQ( s.titles, ( std::vector<std::string>{ "wave/t", "0.0", "0.1", "0.2" } ) );
	ImportLines t = linesOf( "\t0.0 0.1\n350 1 2\n" );
	ImportSurvey s2;
	ASSERT_EQ( surveyImport( t, 1, s2 ), IMPORT_OK );
	EXPECT_EQ( s2.titles, ( std::vector<std::string>{ "wave/t", "0.0", "0.1" } ) );
}

// ---------------------------------------------------------------------------
// Mapper validation and groups
// ---------------------------------------------------------------------------

TEST( ImportNames, ValidationTable ) {
	struct Case {
		std::vector<std::string> names;
		int errors;
		int disabled;
	} cases[] = {
	    { { "time", "A" }, 0, 0 },
	    { { "A", "time", "B" }, 1, 1 },
	    { { "time", "sigma" }, 1, 2 },      // sigma without a signal; no signal
	    { { "time" }, 0, 1 },               // no signal after the axis
	    { { "A", "B" }, 2, 3 },             // no axis at all
	    { { "Concentration", "A" }, 0, 0 }, // conc... is an axis, any case
	    { { "wavelength", "1", "2" }, 0, 0 },
	    { { "time", "A", "sigma", "", "B" }, 0, 0 },
	    { { "time", "A", "time" }, 0, 1 }, // the last axis has no signal
	    { { "", "" }, 0, 1 },
	};
	for ( const Case& c : cases ) {
		int errors = -1;
		EXPECT_EQ( validateImportNames( c.names, &errors ), c.disabled )
		    << ::testing::PrintToString( c.names );
		EXPECT_EQ( errors, c.errors ) << ::testing::PrintToString( c.names );
	}
}

TEST( ImportNames, GroupsAndSigmaColumns ) {
	ImportMapping m;
	ASSERT_EQ( buildImportMapping( { "time", "S1", "time", "S2" }, m ), 1 );
	ASSERT_EQ( m.groups.size(), 2u );
	EXPECT_EQ( m.groups[0].axisCol, 0 );
	EXPECT_EQ( m.groups[0].signalCols, std::vector<int>{ 1 } );
	EXPECT_EQ( m.groups[1].axisCol, 2 );
	EXPECT_EQ( m.groups[1].signalCols, std::vector<int>{ 3 } );
	ASSERT_EQ( buildImportMapping( { "time", "S1", "sigma" }, m ), 1 );
	EXPECT_EQ( m.groups[0].sigmaCols, std::vector<int>{ 2 } );
	ASSERT_EQ( buildImportMapping( { "Wavelength", "1" }, m ), 1 );
	EXPECT_EQ( m.vsWavelength, 1 );
	// Refused: a signal before any axis, a sigma without a signal.
	EXPECT_EQ( buildImportMapping( { "S1", "time", "S2" }, m ), 0 );
	EXPECT_EQ( buildImportMapping( { "time", "sigma", "S1" }, m ), 0 );
	EXPECT_EQ( buildImportMapping( { "sigma", "time", "S1" }, m ), 0 );
	EXPECT_EQ( buildImportMapping( { "", "" }, m ), -1 );
}

// ---------------------------------------------------------------------------
// Averaging by N
// ---------------------------------------------------------------------------

TEST( ImportAveraging, MeansAndSigmasInClosedFormWithAShortLastGroup ) {
	// Ten lines t = i, y = i*i, sigma = i + 1; N = 3 gives 4 points.
	std::string text = "time y sigma\n";
	for ( int i = 0; i < 10; i++ )
		text += std::to_string( i ) + " " + std::to_string( i * i ) + " " + std::to_string( i + 1 ) + "\n";
	ImportLines l = linesOf( text );
	KineticTrace* t = importDataToKineticTrace( l, 1, 10, 0, 1, 2, 0.0, 3 );
	ASSERT_NE( t, nullptr );
	ASSERT_EQ( t->cols, 4 );
	ASSERT_NE( t->sigma, nullptr );
	for ( int g = 0; g < 3; g++ ) {
		int a = 3 * g;
		EXPECT_DOUBLE_EQ( t->time[g], a + 1.0 );
		EXPECT_DOUBLE_EQ( t->data[g], ( a * a + ( a + 1 ) * ( a + 1 ) + ( a + 2 ) * ( a + 2 ) ) / 3.0 );
		double s2 = (double)( a + 1 ) * ( a + 1 ) + ( a + 2 ) * ( a + 2 ) + ( a + 3 ) * ( a + 3 );
		EXPECT_DOUBLE_EQ( t->sigma[g], sqrt( s2 ) / 3 );
	}
	// The last group is the single line 9: its own sigma.
	EXPECT_DOUBLE_EQ( t->time[3], 9.0 );
	EXPECT_DOUBLE_EQ( t->data[3], 81.0 );
	EXPECT_DOUBLE_EQ( t->sigma[3], 10.0 );
	delete t;
}

TEST( ImportAveraging, NoSigmaColumnAndDroppedLines ) {
	// NaN, null and an axis below 0 after the offset drop their lines.
	ImportLines l = linesOf( "0 1\n1 NaN\n2 null\n3 4\n4 5\n5 6\n" );
	KineticTrace* t = importDataToKineticTrace( l, 0, 5, 0, 1, -1, -0.5, 2 );
	ASSERT_NE( t, nullptr );
	EXPECT_EQ( t->sigma, nullptr );
	ASSERT_EQ( t->cols, 2 );
	EXPECT_DOUBLE_EQ( t->time[0], ( 2.5 + 3.5 ) / 2 ); // lines 3 and 4
	EXPECT_DOUBLE_EQ( t->data[0], 4.5 );
	EXPECT_DOUBLE_EQ( t->time[1], 4.5 );
	EXPECT_DOUBLE_EQ( t->data[1], 6.0 );
	delete t;
	// A sigma column of zeros only gives no per-point sigmas (none stands
	// for 1 in the signal's unit); no line used gives no trace.
	ImportLines z = linesOf( "0 1 0\n" );
	t = importDataToKineticTrace( z, 0, 0, 0, 1, 2, 0, 1 );
	ASSERT_NE( t, nullptr );
	EXPECT_EQ( t->sigma, nullptr );
	delete t;
	EXPECT_EQ( importDataToKineticTrace( z, 0, 0, 0, 1, 2, -5, 1 ), nullptr );
}

// Means and sigmas of finite values are finite wherever the result is a
// double: no overflow in the sums of values or of squared sigmas, and no
// underflow of the squares of tiny sigmas. Two lines averaged (N = 2).
TEST( ImportAveraging, HugeAndTinyValuesAverageWithoutOverflow ) {
	struct Case {
		const char* text;
		double value, sigma;
	} cases[] = {
	    { "0 1.5e308 1\n1 1.5e308 1\n", 1.5e308, sqrt( 2.0 ) / 2 },
	    { "0 1.5e308 1\n1 -1.5e308 1\n", 0.0, sqrt( 2.0 ) / 2 },
	    { "0 -1.7e308 1\n1 -1.6e308 1\n", -1.65e308, sqrt( 2.0 ) / 2 },
	    { "0 1 1e200\n1 2 1e200\n", 1.5, sqrt( 2.0 ) / 2 * 1e200 },
	    { "0 1 1.7e308\n1 2 1.7e308\n", 1.5, sqrt( 2.0 ) / 2 * 1.7e308 },
	    { "0 1 1e-200\n1 2 1e-200\n", 1.5, sqrt( 2.0 ) / 2 * 1e-200 },
	    { "0 1 3e-170\n1 2 4e-170\n", 1.5, 2.5e-170 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		ImportLines l = linesOf( c.text );
		KineticTrace* t = importDataToKineticTrace( l, 0, 1, 0, 1, 2, 0.0, 2 );
		ASSERT_NE( t, nullptr );
		ASSERT_EQ( t->cols, 1 );
		EXPECT_DOUBLE_EQ( t->time[0], 0.5 );
		EXPECT_DOUBLE_EQ( t->data[0], c.value );
		EXPECT_DOUBLE_EQ( t->sigma[0], c.sigma );
		delete t;
	}
}

// A number beyond a double gives no trace; "inf" is the infinity the file
// holds (as a text export writes it), a data line like any other.
TEST( ImportAveraging, NumbersBeyondADoubleAndInfinities ) {
	ImportLines big = linesOf( "0 1\n1 1e999\n" );
	EXPECT_EQ( importDataToKineticTrace( big, 0, 1, 0, 1, -1, 0.0, 1 ), nullptr );
	ImportLines bigSigma = linesOf( "0 1 -1e400\n" );
	EXPECT_EQ( importDataToKineticTrace( bigSigma, 0, 0, 0, 1, 2, 0.0, 1 ), nullptr );
	EXPECT_EQ( isDataLine( "1 inf -INF +Inf", nullptr ), 4 );
	ImportLines inf = linesOf( "0 2 inf\n1 -inf 0.5\n" );
	KineticTrace* t = importDataToKineticTrace( inf, 0, 1, 0, 1, 2, 0.0, 1 );
	ASSERT_NE( t, nullptr );
	ASSERT_EQ( t->cols, 2 );
	EXPECT_EQ( t->data[0], 2.0 );
	EXPECT_EQ( t->sigma[0], HUGE_VAL );
	EXPECT_EQ( t->data[1], -HUGE_VAL );
	EXPECT_EQ( t->sigma[1], 0.5 );
	delete t;
}

TEST( ImportAveraging, UnsortedAxisIsSorted ) {
	ImportLines l = linesOf( "3 30\n1 10\n2 20\n" );
	KineticTrace* t = importDataToKineticTrace( l, 0, 2, 0, 1, -1, 0, 1 );
	ASSERT_NE( t, nullptr );
	ASSERT_EQ( t->cols, 3 );
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( t->time[i], i + 1.0 );
		EXPECT_EQ( t->data[i], 10.0 * ( i + 1 ) );
	}
	delete t;
}

// Every finite time is kept, whatever its size: the same five rows of a
// time course 0 .. 20 s give five points in seconds, milliseconds,
// nanoseconds (0 .. 2e10) and picoseconds, at the times the file gives.
TEST( ImportAveraging, EveryFiniteTimeIsKeptAtAnySize ) {
	for ( double unit : { 1.0, 1e3, 1e9, 1e12, 1e-6 } ) {
		SCOPED_TRACE( unit );
		std::string text;
		for ( int i = 0; i < 5; i++ )
			text += std::string( ZTmpStr( "%.17g %d\n", 5 * i * unit, 10 + i ) );
		ImportLines l = linesOf( text );
		ImportLeftOut left;
		left.noValue = 99;
		KineticTrace* t = importDataToKineticTrace( l, 0, 4, 0, 1, -1, 0.0, 1, &left );
		ASSERT_NE( t, nullptr );
		ASSERT_EQ( t->cols, 5 );
		for ( int i = 0; i < 5; i++ ) {
			EXPECT_EQ( t->time[i], 5 * i * unit );
			EXPECT_EQ( t->data[i], 10.0 + i );
		}
		EXPECT_EQ( 0, left.total() );
		delete t;
	}
}

// The lines an import leaves out are counted by their reason, each once:
// no finite time ("NaN", "null", an infinity), a time below 0 after the
// offset, no value. The same file in seconds and in nanoseconds.
TEST( ImportAveraging, LinesLeftOutAreCountedByTheirReason ) {
	struct Case {
		const char* text;
		double offset;
		int points, noAxis, negative, noValue;
	} cases[] = {
	    { "0 1\n-1 2\n1 3\n", 0, 2, 0, 1, 0 },
	    { "0 1\n-1e9 2\n1e9 3\n", 0, 2, 0, 1, 0 },
	    { "0 1\n1 NaN\n2 null\n3 4\n4 5\n5 6\n", -0.5, 3, 0, 1, 2 },
	    { "0 1\n1e9 NaN\n2e9 null\n3e9 4\n4e9 5\n5e9 6\n", -0.5e9, 3, 0, 1, 2 },
	    { "nan 1\nnull 2\ninf 3\n-inf 4\n1 5\n", 0, 1, 4, 0, 0 },
	    { "-1 NaN\nNaN NaN\n2 2\n", 0, 1, 1, 1, 0 },
	    { "3e300 1\n1.5e308 2\n", 0, 2, 0, 0, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		ImportLines l = linesOf( c.text );
		ImportLeftOut left;
		KineticTrace* t = importDataToKineticTrace( l, 0, l.count() - 1, 0, 1, -1, c.offset, 1, &left );
		ASSERT_NE( t, nullptr );
		EXPECT_EQ( c.points, t->cols );
		EXPECT_EQ( c.noAxis, left.noAxis );
		EXPECT_EQ( c.negative, left.negativeAxis );
		EXPECT_EQ( c.noValue, left.noValue );
		EXPECT_EQ( l.count(), t->cols + left.total() );
		delete t;
	}
}

TEST( ImportAveraging, WhatWasLeftOutReadsAsASentence ) {
	ImportLeftOut none;
	EXPECT_EQ( "", importLeftOutText( none, 10, "time", 0 ) );
	ImportLeftOut a;
	a.noAxis = 1;
	a.negativeAxis = 2;
	EXPECT_EQ( "3 of the 10 data rows were left out: 1 without a time that is a finite number; 2 with a "
	           "time below 0.",
	           importLeftOutText( a, 10, "time", 0 ) );
	ImportLeftOut b;
	b.negativeAxis = 1;
	EXPECT_EQ( "1 of the 4 data rows was left out: 1 with a wavelength below 0 after the time offset.",
	           importLeftOutText( b, 4, "Wavelength", -2 ) );
	ImportLeftOut c;
	c.noValue = 2;
	EXPECT_EQ( "2 of the 3 data rows were left out: 2 without a value in a signal column (left out of "
	           "that column only).",
	           importLeftOutText( c, 3, "conc", 0 ) );
}

// ---------------------------------------------------------------------------
// Source, post-processing and finishing
// ---------------------------------------------------------------------------

TEST( ImportSource, Composition ) {
	EXPECT_EQ( composeImportSource( nullptr, "/d/run.txt", 0, 0 ), "/d/run.txt " );
	EXPECT_EQ( composeImportSource( nullptr, nullptr, 0, 0 ), "Unknown Origin " );
	EXPECT_EQ( composeImportSource( nullptr, "/d/run.txt", 0.00125, 0 ), "/d/run.txt DT0.00125 " );
	EXPECT_EQ( composeImportSource( nullptr, "/d/run.txt", 0, 405.25 ), "/d/run.txt W405" );
	EXPECT_EQ( composeImportSource( "/d/run.txt DT0.1 W400", "/x", 0.2, 0 ),
	           "/d/run.txt DT0.1 W400 *Edit* DT0.2 " );
	EXPECT_EQ( composeImportSource( "/d/run.txt *Edit* DT0.2 ", "/x", 0, 0 ), "/d/run.txt *Edit* " );
	EXPECT_EQ( composeImportSource( "a Deadtime 3 (reimport", nullptr, 0, 0 ), "a *Edit* " );
}

TEST( ImportPostProcess, SigmaOutliersClippedAgainstHandValues ) {
	// Nineteen sigmas of 1 and one of 100: m = 5.95, sd = sqrt(19) * 4.95 ... computed by hand below.
	KineticTrace t;
	t.init( 1, 20, 1, 0 );
	for ( int i = 0; i < 20; i++ ) {
		double v = 0, s = i == 7 ? 100.0 : 1.0;
		t.add( i, &v, nullptr, &s );
	}
	double m = ( 19 + 100 ) / 20.0;
	double sd = sqrt( ( 19 * ( 1 - m ) * ( 1 - m ) + ( 100 - m ) * ( 100 - m ) ) / 20.0 );
	EXPECT_EQ( validatePerDataSigma( &t, 1 ), 1 );
	EXPECT_EQ( t.sigma[7], 100.0 ); // check only
	EXPECT_EQ( validatePerDataSigma( &t, 0 ), 1 );
	EXPECT_NEAR( t.sigma[7], m + 3 * sd, 1e-12 );
	EXPECT_EQ( t.sigma[0], 1.0 );
}

TEST( ImportPostProcess, SmhAndItcIncludingAZeroSum ) {
	struct Case {
		std::vector<double> in;
		int smh;
		std::vector<double> out;
		int ok = 1; // 0: a kept sum lies beyond a double
	} cases[] = {
	    { { 0.5, 0.5 }, 0, { 0.5, 1.0 } }, // all below 1: not normalised
	    { { 2, 2 }, 1, { 0.5, 0.0 } },     // normalised, then 1 - v
	    { { 2, -2 }, 0, { 2.0, 0.0 } },    // final sum 0: not normalised
	    { { 2, -2 }, 1, { -1.0, 1.0 } },
	    { { 0.25, 0.25 }, 1, { 0.75, 0.5 } },
	    // Sums beyond a double: normalised they are finite ratios; kept as
	    // they are they cannot be stored.
	    { { 1.5e308, 1.5e308, -1.5e308 }, 0, { 1.0, 2.0, 1.0 } },
	    { { 1.5e308, 1.5e308 }, 1, { 0.5, 0.0 } },
	    { { -1.5e308, -1.5e308 }, 0, {}, 0 },
	};
	for ( const Case& c : cases ) {
		ProjectData pd;
		KineticTrace* t = new KineticTrace;
		t->init( 1, 4, 0, 0 );
		for ( size_t i = 0; i < c.in.size(); i++ )
			t->add( (double)i, &c.in[i] );
		ZTLVec<KineticTrace*> v;
		v.add( t );
		TraceCollection* tc = pd.addAsCollection( v );
		EXPECT_EQ( c.ok, importPostProcessSMHandITC( pd, tc, c.smh ) );
		for ( size_t i = 0; i < c.out.size(); i++ )
			EXPECT_DOUBLE_EQ( t->data[i], c.out[i] ) << i;
		if ( c.ok ) {
			EXPECT_FALSE( std::isnan( t->data[1] ) );
		}
	}
}

struct Finished {
	ProjectData pd;
	ImportLines lines;
	ImportSurvey survey;
	ImportFinishArgs args;
	TraceCollection* c = nullptr;
	std::string leftOut = "unset", sigmaText = "unset";
	int run( const std::string& text, std::vector<std::string> names = {} ) {
		lines = linesOf( text );
		EXPECT_EQ( surveyImport( lines, 0, survey ), IMPORT_OK );
		args.names = names.empty() ? survey.titles : names;
		args.avgSigma = survey.avgSigma;
		args.filename = "/data/run.txt";
		return importFinish( lines, survey, args, pd, &c, &leftOut, &sigmaText );
	}
	KineticTrace* trace( int i ) { return pd.getTraceFromId( c->traceIds.items[i] ); }
};

TEST( ImportFinish, KeysOfTracesAndCollection ) {
	Finished f;
	f.args.series = 1;
	f.args.wavelength = 400;
	f.args.showDataPlot = 1;
	ASSERT_EQ( f.run( "sigma 0.3 *\ntime 1e-6 2e-6\n0 1 2\n1 3 4\n" ), IMPORT_FINISHED );
	ASSERT_EQ( f.c->traceIds.count, 2 );
	KineticTrace* t = f.trace( 0 );
	EXPECT_STREQ( t->properties.getS( "name" ), "1e-6" );
	EXPECT_EQ( t->properties.getI( "importCol" ), 1 );
	EXPECT_STREQ( t->properties.getS( "source" ), "/data/run.txt W400" );
	EXPECT_STREQ( t->properties.getS( "concentration" ), "1e-6" );
	EXPECT_DOUBLE_EQ( t->properties.getD( "sigmaAvgExternal" ), 0.3 );
	EXPECT_FALSE( f.trace( 1 )->properties.has( "sigmaAvgExternal" ) );
	EXPECT_EQ( strncmp( t->properties.getS( "optime" ), "Imported: ", 10 ), 0 );
	EXPECT_EQ( t->properties.getI( "repo_import" ), 1 );
	EXPECT_EQ( t->rows, 1 );
	EXPECT_EQ( t->cols, 2 );
	EXPECT_EQ( f.c->properties.getI( "concSeries" ), 1 );
	EXPECT_EQ( f.c->properties.getI( "plot" ), 1 );
	EXPECT_EQ( strncmp( f.c->properties.getS( "optime" ), "Repo Import: ", 13 ), 0 );
	EXPECT_EQ( f.pd.collections.count, 1 );
}

// The sigma column of a file whose values and sigmas are in units S =
// 1e-3, 1 and 1e3: a sigma of 0, "NaN", "null" or an empty field takes the
// mean of the nearest usable sigmas above and below it (the nearest one at
// an end), so that after the import's sigma check its weight against its
// neighbours is the same at every unit, by hand; the user is told how many
// rows were so treated. Twenty rows of sigma 0.002 S with one of 0 (the
// weight was once 8e-12, 8e-6 or 2.4 of its neighbours' by the unit), and
// rising sigmas with gaps inside, at both ends and on a left-out row.
TEST( ImportFinish, SigmasOfZeroTakeTheirNeighboursAtEveryUnit ) {
	struct Case {
		const char* what;
		int rows;
		std::vector<int> gaps;     // rows whose sigma field is "0"
		std::vector<int> nan;      // rows whose sigma field is "NaN"
		int noValue;               // a row whose value is "null" (left out), -1 none
		std::vector<double> sigma; // per imported point, in units of S (empty: 0.002 each)
		int at;                    // a point whose sigma was taken
		double weight;             // its weight over that of the point before it, by hand
		const char* told;
	} cases[] = {
	    { "flat sigmas, one of 0",
	      20,
	      { 7 },
	      {},
	      -1,
	      {},
	      7,
	      1.0,
	      "1 of the 20 data rows has a sigma of 0 or not a number; each such sigma was taken as the mean of "
	      "the nearest usable sigmas above and below it in its column (the nearest one at an end)." },
	    { "rising sigmas with gaps",
	      8,
	      { 0, 3, 7 },
	      { 4 },
	      5,
	      { 2, 2, 3, 5, 5, 7, 7 },
	      3,
	      0.36,
	      "4 of the 8 data rows have a sigma of 0 or not a number; each such sigma was taken as the mean of "
	      "the nearest usable sigmas above and below it in its column (the nearest one at an end)." },
	};
	for ( const Case& c : cases ) {
		for ( double S : { 1e-3, 1.0, 1e3 } ) {
			SCOPED_TRACE( testing::Message() << c.what << " at S " << S );
			std::string text = "time A sigma\n";
			for ( int i = 0; i < c.rows; i++ ) {
				auto in = [i]( const std::vector<int>& v ) {
					return std::find( v.begin(), v.end(), i ) != v.end();
				};
				double s = c.sigma.empty() ? 0.002 * S : ( i + 1 ) * S;
				std::string field = in( c.gaps )  ? "0"
				                    : in( c.nan ) ? "NaN"
				                                  : std::string( ZTmpStr( "%.17g", s ) );
				std::string value =
				    i == c.noValue ? "null" : std::string( ZTmpStr( "%.17g", S * ( i % 3 ) ) );
				text += std::string( ZTmpStr( "%d ", i ) ) + value + " " + field + "\n";
			}
			Finished f;
			ASSERT_EQ( f.run( text ), IMPORT_FINISHED );
			KineticTrace* t = f.trace( 0 );
			ASSERT_NE( nullptr, t->sigma );
			ASSERT_EQ( c.rows - ( c.noValue >= 0 ), t->cols );
			for ( int k = 0; k < t->cols; k++ ) {
				double want = c.sigma.empty() ? 0.002 : c.sigma[(size_t)k];
				EXPECT_NEAR( want, t->sigma[k] / S, 1e-12 * want ) << k;
			}
			EXPECT_NEAR( c.weight, pow( t->sigma[c.at - 1] / t->sigma[c.at], 2 ), 1e-12 );
			EXPECT_EQ( c.told, f.sigmaText );
			EXPECT_EQ( NT_Sigma, t->getSigmaBestNormalizeTypeAvailable() );
		}
	}
}

// A sigma column without any usable sigma leaves its signal without
// per-point sigmas, and says so; a row counts once however many of its
// columns had a gap; lines averaged by N take the filled sigmas; a sigma
// line's 0 gives no average sigma.
TEST( ImportFinish, SigmaColumnsWithoutAUsableSigmaAndAveraging ) {
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		Finished f;
		std::string text = "sigma 0 * * *\ntime A sigma B sigma\n";
		const double sa[] = { 1, 0, 3, 5 };
		for ( int i = 0; i < 4; i++ )
			text += std::string(
			    ZTmpStr( "%d %.17g %.17g %.17g %s\n", i, S * i, S * sa[i], S, i == 1 ? "NaN" : "0" ) );
		f.args.avgN = 2;
		ASSERT_EQ( f.run( text ), IMPORT_FINISHED );
		KineticTrace* a = f.trace( 0 );
		KineticTrace* b = f.trace( 1 );
		ASSERT_NE( nullptr, a->sigma );
		ASSERT_EQ( 2, a->cols );
		// Filled 1, 2, 3, 5 (times S), averaged in twos: sqrt(1 + 4) / 2, sqrt(9 + 25) / 2.
		EXPECT_NEAR( sqrt( 5.0 ) / 2, a->sigma[0] / S, 1e-12 );
		EXPECT_NEAR( sqrt( 34.0 ) / 2, a->sigma[1] / S, 1e-12 );
		EXPECT_EQ( nullptr, b->sigma );
		EXPECT_EQ( NT_None, b->getSigmaBestNormalizeTypeAvailable() );
		EXPECT_FALSE( a->properties.has( "sigmaAvgExternal" ) );
		EXPECT_EQ(
		    "1 of the 4 data rows has a sigma of 0 or not a number; each such sigma was taken as the mean "
		    "of the nearest usable sigmas above and below it in its column (the nearest one at an end). "
		    "The sigma column of B holds no sigma other than 0 or not a number: B was imported without "
		    "per-point sigmas.",
		    f.sigmaText );
		EXPECT_EQ( "", f.leftOut );
	}
	// Nothing to tell.
	Finished plain;
	ASSERT_EQ( plain.run( "time A sigma\n0 1 0.5\n1 2 0.5\n" ), IMPORT_FINISHED );
	EXPECT_EQ( "", plain.sigmaText );
}

// A finished import says which data rows it left out of one or more traces
// and why; a row counts once. Times in nanoseconds past 1e10 are all kept.
TEST( ImportFinish, RowsLeftOutAreToldOnce ) {
	struct Case {
		const char* text;
		std::vector<std::string> names;
		double offset;
		const char* leftOut;
		int points0;
	} cases[] = {
	    { "time A B\n0 1 2\n5e9 3 4\n1e10 5 6\n1.5e10 7 8\n2e10 9 10\n", {}, 0, "", 5 },
	    { "time A B\n0 1 2\n5 3 4\n10 5 6\n15 7 8\n20 9 10\n", {}, 0, "", 5 },
	    { "time A B\n-1 1 2\n0 3 null\n1 5 6\n2 NaN NaN\n",
	      {},
	      0,
	      "3 of the 4 data rows were left out: 1 with a time below 0; 2 without a value in a signal column "
	      "(left out of that column only).",
	      2 },
	    { "time A B\n-1e9 1 2\n0 3 null\n1e9 5 6\n2e9 NaN NaN\n",
	      {},
	      0,
	      "3 of the 4 data rows were left out: 1 with a time below 0; 2 without a value in a signal column "
	      "(left out of that column only).",
	      2 },
	    { "t A t B\n0 1 -1 2\n1 3 1 4\n",
	      { "time", "A", "time", "B" },
	      0,
	      "1 of the 2 data rows was left out: 1 with a time below 0.",
	      2 },
	    { "time A\n0 1\n1 2\n2 3\n",
	      {},
	      -1.5,
	      "2 of the 3 data rows were left out: 2 with a time below 0 after the time offset.",
	      1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		Finished f;
		f.args.timeOffset = c.offset;
		ASSERT_EQ( f.run( c.text, c.names ), IMPORT_FINISHED );
		EXPECT_EQ( c.leftOut, f.leftOut );
		EXPECT_EQ( c.points0, f.trace( 0 )->cols );
	}
}

TEST( ImportFinish, ConcentrationOnlyWithTheSeriesTypeAndAveragingScalesSigma ) {
	Finished f;
	f.args.avgN = 4;
	ASSERT_EQ( f.run( "sigma 2\ntime A\n0 1\n1 1\n2 1\n3 1\n" ), IMPORT_FINISHED );
	EXPECT_FALSE( f.trace( 0 )->properties.has( "concentration" ) );
	EXPECT_DOUBLE_EQ( f.trace( 0 )->properties.getD( "sigmaAvgExternal" ), 1.0 ); // 2 / sqrt(4)
}

TEST( ImportFinish, VersusWavelengthScalesByConcentration ) {
	Finished f;
	ASSERT_EQ( f.run( "wave 2 1 abc\n400 4 4 4\n410 8 8 8\n" ), IMPORT_FINISHED );
	ASSERT_EQ( f.c->traceIds.count, 3 );
	EXPECT_EQ( f.c->properties.getI( "vsWavelength" ), 1 );
	EXPECT_DOUBLE_EQ( f.trace( 0 )->data[0], 2.0 );
	EXPECT_DOUBLE_EQ( f.trace( 1 )->data[0], 4.0 );
	EXPECT_STREQ( f.trace( 2 )->properties.getS( "impConcentration" ), "unknown" );
	EXPECT_STREQ( f.trace( 0 )->properties.getS( "impConcentration" ), "2" );
	EXPECT_STREQ( f.trace( 0 )->properties.getS( "name" ), "1" );
}

TEST( ImportFinish, RefusedMappingsAndBadDataAddNothing ) {
	Finished f;
	EXPECT_EQ( f.run( "time A\n0 1\n", { "A", "time" } ), IMPORT_BAD_MAPPING );
	EXPECT_EQ( f.run( "time A\n0 1\n", { "sigma", "time" } ), IMPORT_BAD_MAPPING );
	EXPECT_EQ( f.run( "time A\n0 1\n", { "", "" } ), IMPORT_NOTHING );
	// The second signal has no number anywhere: everything added goes again.
	EXPECT_EQ( f.run( "time A B\n0 1 null\n1 2 NaN\n" ), IMPORT_BAD_DATA );
	EXPECT_EQ( f.pd.collections.count, 0 );
	EXPECT_EQ( f.pd.traces.count, 0 );
}

// Files whose finite numbers cannot be stored as they are (a number beyond a
// double in a used column or the sigma line, a numeric wave title beyond a
// double or dividing the data beyond one) are refused and leave the
// repository as it was.
TEST( ImportFinish, ValuesBeyondADoubleAreRefusedAndTheRepositoryKept ) {
	const char* cases[] = {
	    "time A\n0 1\n1 1e999\n",       "time A sigma\n0 1 1\n1 2 1e309\n",
	    "time A B\n0 1 1\n1e999 2 2\n", "sigma 1e999\ntime A\n0 1\n",
	    "wave 1e-320\n400 1\n",         "wave 1e-300 1\n400 1e100 1\n",
	    "wave 1e999\n400 1\n",
	};
	for ( const char* text : cases ) {
		SCOPED_TRACE( text );
		Finished f;
		ASSERT_EQ( f.run( "time held\n0 1\n" ), IMPORT_FINISHED );
		int held = f.c->properties.getI( "id", -1 );
		EXPECT_EQ( f.run( text ), IMPORT_BAD_DATA );
		ASSERT_EQ( f.pd.collections.count, 1 );
		ASSERT_EQ( f.pd.traces.count, 1 );
		EXPECT_NE( f.pd.getTraceCollectionFromId( held ), nullptr );
	}
	// A tiny title that divides the data within range is kept.
	Finished f;
	ASSERT_EQ( f.run( "wave 1e-300\n400 2e-10\n" ), IMPORT_FINISHED );
	EXPECT_DOUBLE_EQ( f.trace( 0 )->data[0], 2e290 );
}

TEST( ImportFinish, SmhSelectedPostProcesses ) {
	Finished f;
	f.args.smh = 1;
	ASSERT_EQ( f.run( "time A\n0 2\n1 2\n" ), IMPORT_FINISHED );
	EXPECT_DOUBLE_EQ( f.trace( 0 )->data[0], 0.5 );
	EXPECT_DOUBLE_EQ( f.trace( 0 )->data[1], 0.0 );
}

} // namespace
