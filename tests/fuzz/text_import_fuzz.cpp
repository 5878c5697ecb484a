// Fuzz target: the text import without its dialog. The first byte picks the
// import type (0, 1 or 2), the second the averaging count, the rest is the
// file. Each run surveys the lines, reads titles and sigma line, builds the
// default mapping from the titles and finishes the import into a private
// repository, as the batch path does. Checked: the splitter agrees with the
// separator expression on every line; a refused mapping or bad data adds
// nothing; a finished import lists only traces of the repository, and holds
// no value that is not finite unless the file names an infinity. The first
// two columns (and the third as sigma) are also averaged directly and
// checked against the same averaging in long double: the number of points,
// the times, means and sigmas as the file says; a number beyond a double
// gives no trace. A byte-order mark put in front of the file gives the same
// lines. The file reader gives the same lines from a file of the bytes (or
// refuses bytes holding a zero byte, naming the first line that holds one),
// and refuses the same bytes waiting in a FIFO, saying what it is, without
// reading (or waiting for) them. Every finite time of 0 or more is kept,
// however large; the lines left out are counted by their reason, and the
// finished import says how many of the block's rows it left out. A sigma
// of 0 or not a number takes the mean of the nearest usable sigmas of the
// used lines above and below it (a column without any gives its trace no
// sigmas), as the same filling in long double says, and the finished import
// counts those rows; with N = 1 and no negative number no sigma of 0 or not a
// number is left in a trace.
#include "vek_data.h"
#include "vek_import.h"
#include "kineticbase_trace.h"
#include "wexutil.h"
#include "zstr.h"

#include <assert.h>
#include <ctype.h>
#include <fcntl.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A data field as the import reads it: a number, an infinity ("inf" with an
// optional sign), or NaN for anything else; overflow set for a decimal number
// beyond a double.
double fieldValue( const std::string& f, int& overflow ) {
	double v = 0;
	if ( importNumericValue( f.c_str(), &v ) ) {
		if ( !isfinite( v ) ) overflow = 1;
		return v;
	}
	const char* p = f.c_str();
	int negative = *p == '-';
	if ( *p == '-' || *p == '+' ) p++;
	if ( !strcasecmp( p, "inf" ) ) return negative ? -HUGE_VAL : HUGE_VAL;
	return NAN;
}

// Ascending copies compared within tolerance (relative to scale).
void sameValues( std::vector<long double> want, std::vector<double> got, long double rel,
                 long double scale ) {
	assert( want.size() == got.size() );
	std::sort( want.begin(), want.end() );
	std::sort( got.begin(), got.end() );
	for ( size_t i = 0; i < want.size(); i++ ) {
		long double tol = rel * ( scale > 0 ? scale : fabsl( want[i] ) ) + 1e-300L;
		assert( fabsl( (long double)got[i] - want[i] ) <= tol );
	}
}

// The first two columns of the block (and the third as sigma, when there
// is one), averaged by avgN, against the same averaging in long double.
// Returns the number of lines the first two columns leave out (-1 when not
// checked); *filledOut the used lines whose sigma was taken from their
// neighbours.
int checkAveraging( const ImportLines& lines, const ImportSurvey& survey, int avgN, int* filledOut ) {
	*filledOut = 0;
	if ( survey.firstDataLineIndex < 0 || survey.maxDataLineCols < 2 ) return -1;
	int sigmaCol = survey.maxDataLineCols >= 3 ? 2 : -1;
	std::vector<long double> times, values, sigmas;
	long double sumT = 0, sumV = 0, sumS2 = 0, lastS = 1, largestV = 0;
	int inGroup = 0, overflow = 0, infinite = 0;
	int noAxis = 0, negative = 0, noValue = 0, rows = 0;
	auto close = [&]() {
		times.push_back( sumT / inGroup );
		values.push_back( sumV / inGroup );
		sigmas.push_back( avgN == 1 ? lastS : sqrtl( sumS2 ) / inGroup );
		sumT = sumV = sumS2 = 0;
		inGroup = 0;
	};
	std::vector<std::string> fields;
	std::vector<double> usedT, usedV, usedS;
	for ( int i = survey.firstDataLineIndex; i <= survey.lastDataLineIndex; i++ ) {
		if ( !splitImportFields( lines.lines[(size_t)i], &fields ) ) continue;
		while ( fields.size() < 3 )
			fields.emplace_back();
		double t = fieldValue( fields[0], overflow ), v = fieldValue( fields[1], overflow );
		double sg = sigmaCol >= 0 ? fieldValue( fields[2], overflow ) : 1.0;
		// Every finite time of 0 or more is used, whatever its size; the
		// rest are left out and counted by their first reason.
		rows++;
		if ( !isfinite( t ) ) {
			noAxis++;
			continue;
		}
		if ( t < 0 ) {
			negative++;
			continue;
		}
		if ( isnan( v ) ) {
			noValue++;
			continue;
		}
		usedT.push_back( t );
		usedV.push_back( v );
		usedS.push_back( sg );
	}
	// Sigmas of 0 or not a number: the mean of the nearest usable ones
	// above and below (the one side's at an end); none usable: no sigmas.
	int usable = 0;
	for ( double sg : usedS )
		usable += sg != 0 && !isnan( sg );
	if ( sigmaCol >= 0 && usable == 0 && !usedS.empty() ) sigmaCol = -1;
	std::vector<long double> filled( usedS.size() );
	for ( size_t i = 0; i < usedS.size(); i++ ) {
		double sg = usedS[i];
		if ( sigmaCol < 0 || ( sg != 0 && !isnan( sg ) ) ) {
			filled[i] = sigmaCol < 0 ? 1.0L : sg;
			continue;
		}
		long double below = 0, above = 0;
		for ( size_t j = i; j-- > 0 && below == 0; )
			if ( usedS[j] != 0 && !isnan( usedS[j] ) ) below = fabsl( usedS[j] );
		for ( size_t j = i + 1; j < usedS.size() && above == 0; j++ )
			if ( usedS[j] != 0 && !isnan( usedS[j] ) ) above = fabsl( usedS[j] );
		filled[i] = below == 0 ? above : above == 0 ? below : ( below + above ) / 2;
		( *filledOut )++;
	}
	for ( size_t i = 0; i < usedT.size(); i++ ) {
		long double sg = filled[i];
		infinite |= !isfinite( usedV[i] ) || !isfinite( (double)sg );
		sumT += usedT[i];
		sumV += usedV[i];
		sumS2 += sg * sg;
		lastS = sg;
		largestV = fmaxl( largestV, fabsl( usedV[i] ) );
		if ( ++inGroup == avgN ) close();
	}
	if ( inGroup ) close();
	ImportLeftOut left;
	KineticTrace* got =
	    importDataToKineticTrace( lines, survey.firstDataLineIndex, survey.lastDataLineIndex, 0, 1,
	                              survey.maxDataLineCols >= 3 ? 2 : -1, 0.0, avgN, &left );
	if ( overflow || times.empty() ) {
		assert( !got );
		return overflow ? -1 : noAxis + negative + noValue;
	}
	assert( left.noAxis == noAxis && left.negativeAxis == negative && left.noValue == noValue );
	// Each line is used or left out, and the used ones make the points.
	assert( ( rows - left.total() + avgN - 1 ) / avgN == (int)times.size() );
	assert( got && got->rows == 1 && got->cols == (int)times.size() );
	assert( ( got->sigma != nullptr ) == ( sigmaCol >= 0 ) );
	for ( int j = 1; j < got->cols; j++ )
		assert( got->time[j] >= got->time[j - 1] );
	if ( !infinite ) {
		std::vector<double> v( got->data, got->data + got->cols );
		for ( double x : v )
			assert( isfinite( x ) );
		sameValues( values, v, 1e-12L, largestV );
		if ( sigmaCol >= 0 ) {
			std::vector<double> s( got->sigma, got->sigma + got->cols );
			for ( double x : s )
				assert( isfinite( x ) );
			sameValues( sigmas, s, 1e-12L, 0 );
		}
	}
	std::vector<double> t( got->time, got->time + got->cols );
	sameValues( times, t, 1e-12L, 0 );
	delete got;
	return left.total();
}

// The lines the file reader gives for the bytes as a regular file (a
// memory file named by its descriptor); the bytes in a FIFO that has a
// writer are refused without a byte read.
void checkFileReader( const uint8_t* data, size_t size, const ImportLines& lines ) {
	int fd = memfd_create( "import", MFD_CLOEXEC );
	assert( fd >= 0 );
	assert( write( fd, data, size ) == (ssize_t)size );
	std::string path = "/proc/self/fd/" + std::to_string( fd ), reason;
	ImportLines* fromFile = readDataFile( path.c_str(), &reason );
	close( fd );
	// A zero byte refuses the file, naming the first line that holds one.
	size_t zeroLine = 0;
	for ( size_t i = 0; i < lines.lines.size() && !zeroLine; i++ )
		if ( lines.lines[i].find( '\0' ) != std::string::npos ) zeroLine = i + 1;
	if ( zeroLine )
		assert( !fromFile && reason == "line " + std::to_string( zeroLine ) +
		                                   " holds a zero byte, which no text file holds" );
	else
		assert( fromFile && fromFile->lines == lines.lines );
	delete fromFile;

	static int pipeFd = -1;
	static const char* pipePath = "text_import_fuzz.fifo";
	if ( pipeFd < 0 ) {
		unlink( pipePath );
		assert( mkfifo( pipePath, 0600 ) == 0 );
		pipeFd = open( pipePath, O_RDWR | O_NONBLOCK | O_CLOEXEC );
		assert( pipeFd >= 0 );
	}
	ssize_t put = write( pipeFd, data, size );
	reason.clear();
	assert( !readDataFile( pipePath, &reason ) );
	assert( reason == "it is a FIFO (a named pipe), not a regular file" );
	// Every byte put in is still there: nothing was read.
	std::vector<char> back( size + 1 );
	ssize_t got = put > 0 ? read( pipeFd, back.data(), back.size() ) : 0;
	assert( got == ( put > 0 ? put : 0 ) );
}

// 1 when the bytes name an infinity a data field may hold.
int namesInfinity( const uint8_t* data, size_t size ) {
	for ( size_t i = 0; i + 3 <= size; i++ )
		if ( !strncasecmp( (const char*)data + i, "inf", 3 ) ) return 1;
	return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 16384 ) return 0;
	int type = data[0] % 3;
	int avgN = 1 + data[1] % 5;
	ImportLines lines;
	splitImportText( (const char*)data + 2, size - 2, lines );
	{
		// A UTF-8 byte-order mark put in front changes nothing: the same
		// lines, hence the same titles, block and values.
		std::string text( (const char*)data + 2, size - 2 );
		if ( text.compare( 0, 3, "\xEF\xBB\xBF" ) != 0 ) {
			std::string marked = "\xEF\xBB\xBF" + text;
			ImportLines m;
			splitImportText( marked.data(), marked.size(), m );
			assert( m.lines == lines.lines );
		}
	}
	checkFileReader( data + 2, size - 2, lines );
	for ( const std::string& l : lines.lines ) {
		if ( l.size() > 512 || l.find( '\0' ) != std::string::npos ) continue;
		std::vector<std::string> mine;
		splitImportFields( l, &mine );
		// The expression sees the line after the leading skip.
		size_t b = 0;
		while ( b < l.size() && l[b] != '\t' && ( l[b] == ' ' || ( l[b] >= 9 && l[b] <= 13 ) ) )
			b++;
		if ( b == l.size() ) continue;
		ZStr* parts = zStrSplit( importDataRegex, l.c_str() + b );
		size_t k = 0;
		for ( ZStr* p = parts; p; p = p->next, k++ )
			assert( k < mine.size() && mine[k] == p->getS() );
		assert( k == mine.size() );
		zStrDelete( parts );
		for ( const std::string& f : mine ) {
			double a = 0, b = 0;
			int x = importNumericValue( f.c_str(), &a ), y = isNumericValue( f.c_str(), &b );
			assert( x == y && ( !x || a == b ) );
		}
	}
	ImportSurvey survey;
	int refusal = surveyImport( lines, type, survey );
	if ( refusal != IMPORT_OK || type == 1 ) return 0;
	int filledOfTwo = 0;
	const int leftOutOfTwo = checkAveraging( lines, survey, avgN, &filledOfTwo );
	assert( (int)survey.titles.size() == survey.maxDataLineCols );
	assert( (int)survey.avgSigma.size() == survey.maxDataLineCols );
	int errors = 0;
	validateImportNames( survey.titles, &errors );
	ProjectData pd;
	ImportFinishArgs args;
	args.names = survey.titles;
	args.avgSigma = survey.avgSigma;
	args.avgN = avgN;
	args.itc = data[1] & 0x10;
	args.filename = "fuzz.txt";
	TraceCollection* c = nullptr;
	std::string leftOut, sigmaText;
	int r = importFinish( lines, survey, args, pd, &c, &leftOut, &sigmaText );
	if ( r != IMPORT_FINISHED ) {
		assert( pd.collections.count == 0 && pd.traces.count == 0 );
		return 0;
	}
	assert( c && pd.collections.count == 1 );
	// What was left out: "N of the M data rows ...", M the block's lines, N
	// of them; with a time column and one trace (of the second column) N is
	// what the first two columns leave out.
	{
		int blockRows = 0;
		for ( int i = survey.firstDataLineIndex; i >= 0 && i <= survey.lastDataLineIndex; i++ )
			blockRows += splitImportFields( lines.lines[(size_t)i], nullptr ) > 0;
		int n = 0, m = 0;
		if ( !leftOut.empty() ) {
			int read = sscanf( leftOut.c_str(), "%d of the %d data rows", &n, &m );
			assert( read == 2 && m == blockRows && n >= 1 && n <= m );
		}
		if ( survey.maxDataLineCols == 2 && leftOutOfTwo >= 0 &&
		     !strcasecmp( args.names[0].c_str(), "time" ) && c->traceIds.count == 1 )
			assert( n == leftOutOfTwo );
		// The sigmas taken from their neighbours: "N of the M data rows ..."
		// when any was; with the columns time, a signal and its sigma, N is
		// what the same filling counts.
		int filled = 0;
		if ( !sigmaText.empty() && isdigit( (unsigned char)sigmaText[0] ) ) {
			int read = sscanf( sigmaText.c_str(), "%d of the %d data rows", &filled, &m );
			assert( read == 2 && m == blockRows && filled >= 1 && filled <= m );
		}
		if ( survey.maxDataLineCols == 3 && leftOutOfTwo >= 0 && args.names[0] == "time" &&
		     args.names[2] == "sigma" && c->traceIds.count == 1 )
			assert( filled == filledOfTwo );
	}
	const int negatives = memchr( data + 2, '-', size - 2 ) != nullptr;
	int infinities = namesInfinity( data + 2, size - 2 );
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		KineticTrace* t = pd.getTraceFromId( c->traceIds.items[i] );
		assert( t );
		if ( infinities ) continue;
		for ( int j = 0; j < t->cols; j++ ) {
			assert( isfinite( t->time[j] ) );
			for ( int r = 0; r < t->rows; r++ ) {
				assert( isfinite( t->data[(size_t)j * t->rows + r] ) );
				if ( !t->sigma ) continue;
				double s = t->sigma[(size_t)j * t->rows + r];
				assert( isfinite( s ) );
				assert( avgN > 1 || negatives || sigmaIsUsable( s ) );
			}
		}
		if ( t->properties.has( "sigmaAvgExternal" ) )
			assert( isfinite( t->properties.getD( "sigmaAvgExternal", 0 ) ) );
	}
	return 0;
}
