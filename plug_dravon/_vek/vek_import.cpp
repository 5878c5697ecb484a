// vek_import: reading measured text files into the data repository.
// Sections: reading and splitting | the block and its titles | names and
// groups | one column into a trace | post-processing | finishing.
#include "vek_import.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "zfiles.h"
#include "wexutil.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <numeric>

const char* importDataRegex = "\\s*,\\s*|\\x20*\\t\\x20*|\\x20+";

const char* importBadMappingText =
    "The column names cannot be imported: every signal column needs an axis column (time, wave... "
    "or conc...) before it, and every sigma column a signal column before it.";
const char* importBadDataText =
    "The data file does not follow the required format. Please check for extra tabs between columns and "
    "ensure that round off errors have not resulted in time columns with repeating values. See the "
    "instruction manual for guidelines.";

// ============================================================================
// Reading and splitting
// ============================================================================

static int isWhite( char c ) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static void pushLine( ImportLines& out, const char* p, size_t len ) {
	while ( len > 0 && isWhite( p[len - 1] ) )
		len--;
	out.lines.emplace_back( p, len );
}

void splitImportText( const char* bytes, size_t len, ImportLines& out ) {
	// A UTF-8 byte-order mark is no part of the first line.
	if ( len >= 3 && !memcmp( bytes, "\xEF\xBB\xBF", 3 ) ) bytes += 3, len -= 3;
	size_t start = 0, ends = 0;
	for ( size_t i = 0; i < len; i++ )
		ends += bytes[i] == '\n' || bytes[i] == '\r';
	out.lines.reserve( out.lines.size() + ends + 1 );
	for ( size_t i = 0; i < len; i++ ) {
		char c = bytes[i];
		if ( c != '\n' && c != '\r' ) continue;
		pushLine( out, bytes + start, i - start );
		if ( c == '\r' && i + 1 < len && bytes[i + 1] == '\n' ) i++;
		start = i + 1;
	}
	if ( start < len ) pushLine( out, bytes + start, len - start );
}

// The line (from 1, as the splitter counts them) of the first zero byte in
// the bytes, or 0 when they hold none.
static int zeroByteLine( const std::string& bytes ) {
	size_t at = bytes.find( '\0' );
	if ( at == std::string::npos ) return 0;
	int line = 1;
	for ( size_t i = 0; i < at; i++ ) {
		if ( bytes[i] != '\n' && bytes[i] != '\r' ) continue;
		if ( bytes[i] == '\r' && i + 1 < at && bytes[i + 1] == '\n' ) i++;
		line++;
	}
	return line;
}

ImportLines* readDataFile( const char* path, std::string* reasonOut ) {
	std::string reason;
	FILE* f = openRegularFile( path, reason );
	if ( !f ) {
		if ( reasonOut ) *reasonOut = reason;
		return nullptr;
	}
	std::string bytes;
	struct stat st;
	if ( fstat( fileno( f ), &st ) == 0 && st.st_size > 0 ) bytes.reserve( (size_t)st.st_size );
	char buf[65536];
	size_t got;
	while ( ( got = fread( buf, 1, sizeof( buf ), f ) ) > 0 )
		bytes.append( buf, got );
	int bad = ferror( f ) ? ( errno ? errno : EIO ) : 0;
	fclose( f );
	if ( bad ) {
		if ( reasonOut ) *reasonOut = std::string( "reading it failed: " ) + strerror( bad );
		return nullptr;
	}
	// A zero byte would end its line's text there: the rest of the row,
	// its value, would be lost without a word.
	if ( int line = zeroByteLine( bytes ) ) {
		if ( reasonOut )
			*reasonOut = "line " + std::to_string( line ) + " holds a zero byte, which no text file holds";
		return nullptr;
	}
	ImportLines* lines = new ImportLines;
	splitImportText( bytes.data(), bytes.size(), *lines );
	return lines;
}

// The length of the separator at p (0 when none starts there), matching
// importDataRegex's alternatives in their order.
static size_t separatorAt( const char* p ) {
	// \s*,\s*
	const char* q = p;
	while ( isWhite( *q ) )
		q++;
	if ( *q == ',' ) {
		q++;
		while ( isWhite( *q ) )
			q++;
		return (size_t)( q - p );
	}
	// \x20*\t\x20*
	q = p;
	while ( *q == ' ' )
		q++;
	if ( *q == '\t' ) {
		q++;
		while ( *q == ' ' )
			q++;
		return (size_t)( q - p );
	}
	// \x20+
	q = p;
	while ( *q == ' ' )
		q++;
	return (size_t)( q - p );
}

static const char* skipLeading( const char* p ) {
	while ( *p && *p != '\t' && isWhite( *p ) )
		p++;
	return p;
}

// A field as a stretch of its line.
struct FieldSpan {
	const char* p;
	size_t n;
};

// The fields of a line as stretches of it (out is reused); their count.
static int splitSpans( const char* line, std::vector<FieldSpan>& out ) {
	out.clear();
	const char* p = skipLeading( line );
	if ( !*p ) return 0;
	const char* fieldStart = p;
	while ( *p ) {
		size_t sep = separatorAt( p );
		if ( !sep ) {
			p++;
			continue;
		}
		out.push_back( { fieldStart, (size_t)( p - fieldStart ) } );
		p += sep;
		fieldStart = p;
	}
	out.push_back( { fieldStart, (size_t)( p - fieldStart ) } );
	return (int)out.size();
}

// The plain decimal numbers isNumericValue accepts ([-+]?[0-9]*\.?[0-9]+
// with an optional exponent [eE][-+]?[0-9]+, nothing else), read without
// the regular expression; the value to *value.
static int numericSpan( const char* p, size_t n, double* value, int* zeroOut = nullptr ) {
	size_t i = 0;
	int zero = 1; // every mantissa digit is 0: the number is 0 whatever its exponent
	if ( i < n && ( p[i] == '-' || p[i] == '+' ) ) i++;
	size_t intDigits = 0, fracDigits = 0;
	while ( i < n && p[i] >= '0' && p[i] <= '9' )
		zero &= p[i] == '0', i++, intDigits++;
	if ( i < n && p[i] == '.' ) {
		i++;
		while ( i < n && p[i] >= '0' && p[i] <= '9' )
			zero &= p[i] == '0', i++, fracDigits++;
		if ( !fracDigits ) return 0;
	} else if ( !intDigits ) {
		return 0;
	}
	if ( i < n && ( p[i] == 'e' || p[i] == 'E' ) ) {
		i++;
		if ( i < n && ( p[i] == '-' || p[i] == '+' ) ) i++;
		size_t expDigits = 0;
		while ( i < n && p[i] >= '0' && p[i] <= '9' )
			i++, expDigits++;
		if ( !expDigits ) return 0;
	}
	if ( i != n ) return 0;
	if ( zeroOut ) *zeroOut = zero;
	if ( value ) {
		char buf[128];
		if ( n < sizeof( buf ) ) {
			memcpy( buf, p, n );
			buf[n] = 0;
			*value = atof( buf );
		} else {
			*value = atof( std::string( p, n ).c_str() );
		}
	}
	return 1;
}

static int spanIs( const FieldSpan& f, const char* word ) {
	size_t n = strlen( word );
	return f.n == n && !strncasecmp( f.p, word, n );
}

// "inf", "+inf" or "-inf" (any case), as a text export writes an infinite
// value: that value to *value.
static int infinitySpan( const FieldSpan& f, double* value ) {
	FieldSpan rest = f;
	int negative = rest.n && rest.p[0] == '-';
	if ( rest.n && ( rest.p[0] == '-' || rest.p[0] == '+' ) ) rest.p++, rest.n--;
	if ( !spanIs( rest, "inf" ) ) return 0;
	if ( value ) *value = negative ? -HUGE_VAL : HUGE_VAL;
	return 1;
}

// A number of a data field: a plain decimal number or an infinity.
static int spanNumber( const FieldSpan& f, double* value, int* zeroOut = nullptr ) {
	if ( infinitySpan( f, value ) ) {
		if ( zeroOut ) *zeroOut = 0;
		return 1;
	}
	return numericSpan( f.p, f.n, value, zeroOut );
}

// 1 number, -1 "null", "NaN" or empty, 0 anything else.
static int spanKind( const FieldSpan& f, double* value ) {
	if ( !f.n || spanIs( f, "null" ) || spanIs( f, "nan" ) ) return -1;
	return spanNumber( f, value );
}

int importNumericValue( const char* text, double* value ) {
	return text ? numericSpan( text, strlen( text ), value ) : 0;
}

int splitImportFields( const std::string& line, std::vector<std::string>* fieldsOut ) {
	std::vector<FieldSpan> spans;
	int n = splitSpans( line.c_str(), spans );
	if ( fieldsOut ) {
		fieldsOut->clear();
		for ( const FieldSpan& f : spans )
			fieldsOut->emplace_back( f.p, f.n );
	}
	return n;
}

int isValidNumericField( const char* text, int nullIsValid, int emptyIsValid ) {
	if ( !text || !*text ) return emptyIsValid ? -1 : 0;
	if ( !strcasecmp( text, "null" ) || !strcasecmp( text, "nan" ) ) return nullIsValid ? -1 : 0;
	return importNumericValue( text, nullptr ) ? 1 : 0;
}

// The data-line test on spans: the field count, or 0; allZero set when every
// field reads as the number 0.
static int spansAreData( const std::vector<FieldSpan>& spans, int* allZero ) {
	int numeric = 0, zero = 1;
	for ( const FieldSpan& f : spans ) {
		int k = -1, isZero = 0;
		if ( f.n && !spanIs( f, "null" ) && !spanIs( f, "nan" ) ) k = spanNumber( f, nullptr, &isZero );
		if ( !k ) return 0;
		numeric += k == 1;
		if ( k != 1 || !isZero ) zero = 0;
	}
	if ( allZero ) *allZero = zero && !spans.empty();
	return numeric ? (int)spans.size() : 0;
}

int isDataLine( const std::string& line, std::vector<std::string>* fieldsOut ) {
	std::vector<FieldSpan> spans;
	if ( !splitSpans( line.c_str(), spans ) ) return 0;
	int n = spansAreData( spans, nullptr );
	if ( n && fieldsOut ) {
		fieldsOut->clear();
		for ( const FieldSpan& f : spans )
			fieldsOut->emplace_back( f.p, f.n );
	}
	return n;
}

int zeroValues( const std::vector<std::string>& fields ) {
	for ( const std::string& f : fields ) {
		double v = 0;
		if ( !importNumericValue( f.c_str(), &v ) || v != 0.0 ) return 0;
	}
	return fields.empty() ? 0 : 1;
}

static int isBlank( const std::string& line ) {
	return *skipLeading( line.c_str() ) == 0 && line.find( '\t' ) == std::string::npos;
}

int getFirstColumnCount( const ImportLines& lines ) {
	for ( const std::string& l : lines.lines )
		if ( !isBlank( l ) ) return splitImportFields( l, nullptr );
	return 0;
}

// ============================================================================
// The block and its titles
// ============================================================================

int guessFirstDataLineIndex( const ImportLines& lines ) {
	int start = -1, previousIsData = 0;
	std::vector<FieldSpan> spans;
	for ( int i = 0; i < lines.count(); i++ ) {
		if ( isBlank( lines.lines[i] ) ) continue;
		splitSpans( lines.lines[i].c_str(), spans );
		int data = spansAreData( spans, nullptr ) > 0;
		if ( data && !previousIsData ) start = i;
		previousIsData = data;
	}
	return start;
}

int surveyDataLines( const ImportLines& lines, int start, int* lastOut, std::vector<int>* countsOut,
                     int* maxColsOut ) {
	int count = 0, last = -1, n = 0;
	if ( countsOut ) countsOut->clear();
	std::vector<FieldSpan> spans;
	for ( int i = start < 0 ? lines.count() : start; i < lines.count(); i++ ) {
		if ( isBlank( lines.lines[i] ) ) continue;
		splitSpans( lines.lines[i].c_str(), spans );
		int zero = 0;
		int k = spansAreData( spans, &zero );
		if ( !k ) break;
		if ( count > 0 && zero ) break;
		count++;
		last = i;
		if ( k > n ) n = k;
		if ( countsOut ) {
			if ( (int)countsOut->size() < k ) countsOut->resize( (size_t)k, 0 );
			for ( int c = 0; c < k; c++ )
				( *countsOut )[(size_t)c] += spanKind( spans[(size_t)c], nullptr ) == 1;
		}
	}
	if ( lastOut ) *lastOut = last;
	if ( maxColsOut ) *maxColsOut = n;
	return count;
}

int getDataColumnTitles( const ImportLines& lines, int start, int n, int* lineOut,
                         std::vector<std::string>& titlesOut ) {
	if ( lineOut ) *lineOut = -1;
	std::vector<std::string> fields;
	for ( int i = start - 1; i >= 0; i-- ) {
		const std::string& l = lines.lines[(size_t)i];
		if ( isBlank( l ) || isDataLine( l, nullptr ) ) continue;
		if ( splitImportFields( l, &fields ) != n ) return 0;
		titlesOut = fields;
		if ( lineOut ) *lineOut = i;
		return 1;
	}
	return 0;
}

int getObservablesAvgSigma( const ImportLines& lines, int start, int n, int* lineOut,
                            std::vector<std::string>& sigmasOut ) {
	if ( lineOut ) *lineOut = -1;
	std::vector<std::string> fields;
	for ( int i = start - 1; i >= 0; i-- ) {
		if ( splitImportFields( lines.lines[(size_t)i], &fields ) != n ) continue;
		if ( strcasecmp( fields[0].c_str(), "sigma" ) ) continue;
		sigmasOut = fields;
		if ( lineOut ) *lineOut = i;
		return 1;
	}
	return 0;
}

std::string getHeaderText( const ImportLines& lines, int start, int sigmaLine, int labelsLine, int* hasOut ) {
	std::string text;
	if ( hasOut ) *hasOut = start > 0;
	for ( int i = 0; i < start && i < lines.count(); i++ ) {
		if ( i == sigmaLine || i == labelsLine ) continue;
		text += lines.lines[(size_t)i];
		text += '\n';
	}
	return text;
}

int guessImportDataType( const std::vector<std::string>& titles ) {
	int numeric = 0;
	for ( const std::string& t : titles ) {
		if ( !strcasecmp( t.c_str(), "sigma" ) || !strcasecmp( t.c_str(), "time" ) ) continue;
		if ( !importNumericValue( t.c_str(), nullptr ) ) return 0;
		numeric++;
	}
	return numeric >= 2;
}

const char* importRefusalText( int refusal ) {
	switch ( refusal ) {
	case IMPORT_TOO_MANY_COLUMNS:
		return "Your data appears to contain more than 2000 columns.  Please average the data appropriately "
		       "before importing.";
	case IMPORT_NO_WAVE_TITLE:
		return "You are attempting to import 2D spectra, but the 'wave' column title does not exist.";
	case IMPORT_UNSUPPORTED:
	case IMPORT_NO_DATA:
		return "The data appears to be in an unsupported format.";
	}
	return "";
}

int surveyImport( ImportLines& lines, int importType, ImportSurvey& out ) {
	out = ImportSurvey();
	if ( getFirstColumnCount( lines ) > IMPORT_MAX_FIRST_LINE_FIELDS ) return IMPORT_TOO_MANY_COLUMNS;
	int start = guessFirstDataLineIndex( lines );
	if ( importType == 1 && start == 0 ) {
		// The first line holds the column headers: a corner label makes it
		// the titles line, a field of its own.
		std::string& l0 = lines.lines[0];
		int separated = !l0.empty() && ( l0[0] == ' ' || l0[0] == '\t' );
		l0 = ( separated ? "wave/t" : "wave/t\t" ) + l0;
		start = 1;
	}
	if ( start < 0 ) start = lines.count();
	out.firstDataLineIndex = start;
	out.dataLineCount =
	    surveyDataLines( lines, start, &out.lastDataLineIndex, &out.rowCountByCol, &out.maxDataLineCols );
	int n = out.maxDataLineCols;
	if ( !out.dataLineCount ) out.firstDataLineIndex = -1;
	if ( out.dataLineCount && getDataColumnTitles( lines, start, n, &out.labelsLine, out.titles ) ) {
	} else {
		out.titles.clear();
		for ( int c = 0; c < n; c++ )
			out.titles.push_back( c == 0 ? ( importType == 0 ? "Time" : "Wave" )
			                             : std::string( ZTmpStr( "S%d", c ) ) );
	}
	if ( importType == 2 && ( out.titles.empty() || strncasecmp( out.titles[0].c_str(), "wave", 4 ) ) )
		return IMPORT_NO_WAVE_TITLE;
	if ( !( out.dataLineCount && getObservablesAvgSigma( lines, start, n, &out.sigmaLine, out.avgSigma ) ) )
		out.avgSigma.assign( (size_t)n, "*" );
	if ( out.dataLineCount )
		out.headerText = getHeaderText( lines, start, out.sigmaLine, out.labelsLine, &out.hasHeader );
	out.series = guessImportDataType( out.titles );
	if ( importType == 1 ) return out.dataLineCount ? IMPORT_OK : IMPORT_NO_DATA;
	if ( n > IMPORT_MAX_COLUMNS ) return IMPORT_UNSUPPORTED;
	if ( !out.dataLineCount ) return IMPORT_NO_DATA;
	return IMPORT_OK;
}

// ============================================================================
// Names and groups
// ============================================================================

std::string importChompRight( const std::string& text ) {
	size_t e = text.size();
	while ( e > 0 && isWhite( text[e - 1] ) )
		e--;
	return text.substr( 0, e );
}

std::string importTrim( const std::string& text ) {
	size_t b = 0;
	while ( b < text.size() && isWhite( text[b] ) )
		b++;
	return importChompRight( text.substr( b ) );
}

int importNameIsWave( const std::string& name ) {
	return !strncasecmp( name.c_str(), "wave", 4 );
}
int importNameIsConc( const std::string& name ) {
	return !strncasecmp( name.c_str(), "conc", 4 );
}
int importNameIsSigma( const std::string& name ) {
	return !strcasecmp( name.c_str(), "sigma" );
}
int importNameIsAxis( const std::string& name ) {
	return !strcasecmp( name.c_str(), "time" ) || importNameIsWave( name ) || importNameIsConc( name );
}
int importTitleHasNoSigma( const std::string& name ) {
	return importNameIsAxis( name ) || importNameIsSigma( name );
}

int buildImportMapping( const std::vector<std::string>& names, ImportMapping& out ) {
	out = ImportMapping();
	int valid = 1;
	for ( size_t c = 0; c < names.size(); c++ ) {
		std::string name = importTrim( names[c] );
		if ( name.empty() ) continue;
		if ( importNameIsAxis( name ) ) {
			out.groups.emplace_back();
			out.groups.back().axisCol = (int)c;
			if ( importNameIsWave( name ) ) out.vsWavelength = 1;
			if ( importNameIsConc( name ) ) out.vsConcentration = 1;
		} else if ( importNameIsSigma( name ) ) {
			if ( out.groups.empty() || out.groups.back().signalCols.empty() )
				valid = 0;
			else
				out.groups.back().sigmaCols.back() = (int)c;
		} else {
			if ( out.groups.empty() ) {
				valid = 0;
				continue;
			}
			ImportGroup& g = out.groups.back();
			g.signalCols.push_back( (int)c );
			g.sigmaCols.push_back( -1 );
			g.names.push_back( name );
		}
	}
	if ( !valid ) return 0;
	return out.groups.empty() ? -1 : 1;
}

int validateImportNames( const std::vector<std::string>& names, int* errorsOut ) {
	int errors = 0, axis = 0, signalAfterAxis = 0, signalInGroup = 0;
	for ( const std::string& raw : names ) {
		std::string name = importTrim( raw );
		if ( name.empty() ) continue;
		if ( importNameIsAxis( name ) ) {
			axis = 1;
			signalAfterAxis = 0;
			signalInGroup = 0;
		} else if ( importNameIsSigma( name ) ) {
			// A sigma column belongs to the signal before it.
			if ( !signalInGroup ) errors++;
		} else {
			if ( !axis ) errors++;
			signalAfterAxis = axis;
			signalInGroup = axis;
		}
	}
	if ( errorsOut ) *errorsOut = errors;
	return errors + ( !axis || !signalAfterAxis ? 1 : 0 );
}

// ============================================================================
// One column into a trace
// ============================================================================

// The block's numbers, parsed once: one row per non-blank block line, NaN
// where a field is missing or not a number. overflow is set when a finite
// number of the file lies beyond what a double holds ("1e999"): the block
// cannot be stored as the file says.
struct ImportBlockValues {
	int cols = 0;
	int overflow = 0;
	std::vector<double> v;
	int rows() const { return cols ? (int)( v.size() / (size_t)cols ) : 0; }
	double at( int r, int c ) const { return v[(size_t)r * (size_t)cols + (size_t)c]; }
};

static void parseBlock( const ImportLines& lines, int firstLine, int lastLine, const std::vector<int>& cols,
                        ImportBlockValues& out ) {
	out.cols = (int)cols.size();
	out.overflow = 0;
	out.v.clear();
	if ( firstLine < 0 ) return;
	if ( lastLine >= lines.count() ) lastLine = lines.count() - 1;
	std::vector<FieldSpan> spans;
	for ( int i = firstLine; i <= lastLine; i++ ) {
		const std::string& l = lines.lines[(size_t)i];
		if ( isBlank( l ) ) continue;
		splitSpans( l.c_str(), spans );
		for ( int c : cols ) {
			double value = NAN;
			if ( c < 0 || c >= (int)spans.size() || spanKind( spans[(size_t)c], &value ) != 1 ) value = NAN;
			if ( std::isinf( value ) && !infinitySpan( spans[(size_t)c], nullptr ) ) out.overflow = 1;
			out.v.push_back( value );
		}
	}
}

// The mean of n values: their sum over n, or, where that sum overflows,
// the sum of the values scaled down by a power of two of at least n (exact)
// over n, scaled back: a mean of finite values is always finite.
static double groupMean( const double* v, int n ) {
	double sum = 0;
	for ( int i = 0; i < n; i++ )
		sum += v[i];
	if ( std::isfinite( sum ) ) return sum / n;
	int e = 0;
	frexp( (double)n, &e );
	double scaled = 0;
	for ( int i = 0; i < n; i++ )
		scaled += ldexp( v[i], -e );
	return ldexp( scaled / n, e );
}

// The sigma of the mean of n values, sqrt(sum s^2) / n: squared as they
// stand where the sum of squares neither overflows nor underflows,
// otherwise scaled by the largest first.
static double groupSigma( const double* s, int n ) {
	double sum2 = 0, largest = 0;
	for ( int i = 0; i < n; i++ ) {
		sum2 += s[i] * s[i];
		largest = fmax( largest, fabs( s[i] ) );
	}
	if ( ( std::isfinite( sum2 ) && sum2 >= DBL_MIN ) || !std::isfinite( largest ) || largest == 0 )
		return sqrt( sum2 ) / n;
	double scaled = 0;
	for ( int i = 0; i < n; i++ ) {
		double q = s[i] / largest;
		scaled += q * q;
	}
	return largest * ( sqrt( scaled ) / n );
}

// How a data line serves one signal column: used, or the reason it is
// left out (in the order ImportLeftOut counts them).
enum LineUse { LINE_USED, LINE_NO_AXIS, LINE_NEGATIVE_AXIS, LINE_NO_VALUE };
static int lineUse( double axis, double value ) {
	if ( !std::isfinite( axis ) ) return LINE_NO_AXIS;
	if ( axis < 0 ) return LINE_NEGATIVE_AXIS;
	if ( std::isnan( value ) ) return LINE_NO_VALUE;
	return LINE_USED;
}
static void countLeftOut( ImportLeftOut& left, int use ) {
	if ( use == LINE_NO_AXIS ) left.noAxis++;
	if ( use == LINE_NEGATIVE_AXIS ) left.negativeAxis++;
	if ( use == LINE_NO_VALUE ) left.noValue++;
}

std::string importLeftOutText( const ImportLeftOut& left, int rows, const std::string& axisTitle,
                               double offset ) {
	int total = left.total();
	if ( total <= 0 ) return "";
	std::string axis = importNameIsWave( axisTitle )   ? "wavelength"
	                   : importNameIsConc( axisTitle ) ? "concentration"
	                                                   : "time";
	std::string text = std::to_string( total ) + " of the " + std::to_string( rows ) + " data rows " +
	                   ( total == 1 ? "was" : "were" ) + " left out: ";
	std::string parts;
	auto part = [&]( int n, const std::string& why ) {
		if ( n <= 0 ) return;
		parts += ( parts.empty() ? "" : "; " ) + std::to_string( n ) + " " + why;
	};
	part( left.noAxis, "without a " + axis + " that is a finite number" );
	part( left.negativeAxis,
	      "with a " + axis + " below 0" + ( offset != 0 ? std::string( " after the time offset" ) : "" ) );
	part( left.noValue, "without a value in a signal column (left out of that column only)" );
	return text + parts + ".";
}

std::string importSigmaGapsText( const ImportSigmaGaps& gaps, int rows ) {
	std::string text;
	if ( gaps.filled > 0 )
		text = std::to_string( gaps.filled ) + " of the " + std::to_string( rows ) + " data rows " +
		       ( gaps.filled == 1 ? "has" : "have" ) +
		       " a sigma of 0 or not a number; each such sigma was taken as the mean of the nearest "
		       "usable sigmas above and below it in its column (the nearest one at an end).";
	for ( const std::string& name : gaps.withoutSigma )
		text += std::string( text.empty() ? "" : " " ) + "The sigma column of " + name +
		        " holds no sigma other than 0 or not a number: " + name +
		        " was imported without per-point sigmas.";
	return text;
}

// Columns a, v and s of the parsed block (s < 0: no sigma column); the lines
// left out counted into *left when given. Sigmas of 0 or not a number take
// their neighbours' (sigmaFillGaps); *noSigma (when given) is 1 when the
// column holds no usable sigma, the trace then having none.
static KineticTrace* blockToTrace( const ImportBlockValues& b, int a, int vcol, int scol, double offset,
                                   int avgN, ImportLeftOut* left = nullptr, int* noSigma = nullptr ) {
	if ( avgN < 1 ) avgN = 1;
	if ( noSigma ) *noSigma = 0;
	struct Point {
		double t, v, s;
	};
	std::vector<double> usedT, usedV, usedS;
	for ( int r = 0; r < b.rows(); r++ ) {
		double axis = b.at( r, a ) + offset, value = b.at( r, vcol );
		int use = lineUse( axis, value );
		if ( use != LINE_USED ) {
			if ( left ) countLeftOut( *left, use );
			continue;
		}
		usedT.push_back( axis );
		usedV.push_back( value );
		usedS.push_back( scol >= 0 ? b.at( r, scol ) : 1.0 );
	}
	if ( usedT.empty() ) return nullptr;
	if ( scol >= 0 && sigmaFillGaps( usedS ) < 0 ) {
		// No usable sigma at all: the column is taken as having none.
		scol = -1;
		std::fill( usedS.begin(), usedS.end(), 1.0 );
		if ( noSigma ) *noSigma = 1;
	}
	std::vector<Point> points;
	std::vector<double> groupT, groupV, groupS;
	int unsorted = 0;
	double previous = -1e100;
	auto closeGroup = [&]() {
		int inGroup = (int)groupT.size();
		Point p;
		p.t = groupMean( groupT.data(), inGroup );
		p.v = groupMean( groupV.data(), inGroup );
		p.s = avgN == 1 ? ( scol >= 0 ? groupS.back() : -1.0 ) : groupSigma( groupS.data(), inGroup );
		if ( p.t < previous ) unsorted = 1;
		previous = p.t;
		points.push_back( p );
		groupT.clear();
		groupV.clear();
		groupS.clear();
	};
	for ( size_t i = 0; i < usedT.size(); i++ ) {
		groupT.push_back( usedT[i] );
		groupV.push_back( usedV[i] );
		groupS.push_back( usedS[i] );
		if ( (int)groupT.size() == avgN ) closeGroup();
	}
	if ( !groupT.empty() ) closeGroup();
	if ( unsorted )
		std::stable_sort( points.begin(), points.end(),
		                  []( const Point& x, const Point& y ) { return x.t < y.t; } );
	KineticTrace* trace = new KineticTrace;
	trace->init( 1, (int)points.size(), scol >= 0, 0 );
	for ( const Point& p : points ) {
		double s = p.s;
		trace->add( p.t, &p.v, nullptr, scol >= 0 ? &s : nullptr );
	}
	return trace;
}

KineticTrace* importDataToKineticTrace( const ImportLines& lines, int firstLine, int lastLine, int axisCol,
                                        int valueCol, int sigmaCol, double offset, int avgN,
                                        ImportLeftOut* leftOut ) {
	if ( leftOut ) *leftOut = ImportLeftOut();
	if ( firstLine < 0 || axisCol < 0 || valueCol < 0 ) return nullptr;
	ImportBlockValues b;
	std::vector<int> cols = { axisCol, valueCol };
	if ( sigmaCol >= 0 ) cols.push_back( sigmaCol );
	parseBlock( lines, firstLine, lastLine, cols, b );
	if ( b.overflow ) return nullptr;
	return blockToTrace( b, 0, 1, sigmaCol >= 0 ? 2 : -1, offset, avgN, leftOut );
}

// ============================================================================
// Post-processing
// ============================================================================

int validatePerDataSigma( KineticTrace* t, int checkOnly ) {
	if ( !t || !t->sigma || t->cols <= 0 ) return 0;
	int found = 0;
	for ( int r = 0; r < t->rows; r++ ) {
		double sum = 0, sum2 = 0;
		int n = t->cols;
		for ( int c = 0; c < n; c++ )
			sum += t->sigma[(size_t)c * t->rows + r];
		double m = sum / n;
		for ( int c = 0; c < n; c++ ) {
			double d = t->sigma[(size_t)c * t->rows + r] - m;
			sum2 += d * d;
		}
		double sd = sqrt( sum2 / n );
		trace( "sigmaMean=%g, sigmaStdDev=%g, 3x=%g\n", m, sd, 3 * sd );
		for ( int c = 0; c < n; c++ ) {
			double& s = t->sigma[(size_t)c * t->rows + r];
			if ( !( fabs( s - m ) > 3 * sd ) ) continue;
			found = 1;
			if ( checkOnly ) return 1;
			double clipped = s > m ? m + 3 * sd : m - 3 * sd;
			if ( !std::isfinite( clipped ) ) continue; // beyond a double: the sigma stays
			trace( " * changing sigma outlier %g to %g\n", s, clipped );
			s = clipped;
		}
	}
	return found;
}

int validatePerDataSigma( ProjectData& data, TraceCollection* collection, int checkOnly ) {
	if ( !collection ) return 0;
	int found = 0;
	for ( int i = 0; i < collection->traceIds.count; i++ ) {
		KineticTrace* t = data.getTraceFromId( collection->traceIds.items[i] );
		found |= validatePerDataSigma( t, checkOnly );
	}
	return found;
}

// The running sums of n values (stride apart) in place, normalised by the
// final sum when a value read is >= 1 (and that sum is not 0), then 1 - v
// with smh. Where a running sum overflows, the sums run over the values
// scaled down by a power of two of at least n (exact): normalised sums are
// then the same ratios; 0 when a sum that is kept lies beyond a double.
static int runningSums( double* v, int n, size_t stride, int smh ) {
	std::vector<double> values( (size_t)n );
	double sum = 0;
	int normalise = 0, finiteIn = 1;
	for ( int c = 0; c < n; c++ ) {
		values[(size_t)c] = v[c * stride];
		if ( values[(size_t)c] >= 1.0 ) normalise = 1;
		finiteIn &= std::isfinite( values[(size_t)c] );
	}
	int e = 0;
	if ( finiteIn ) {
		for ( int c = 0; c < n && std::isfinite( sum ); c++ )
			sum += values[(size_t)c];
		if ( !std::isfinite( sum ) ) frexp( (double)n, &e );
	}
	sum = 0;
	for ( int c = 0; c < n; c++ ) {
		sum += ldexp( values[(size_t)c], -e );
		v[c * stride] = sum;
	}
	// A final sum of 0 cannot normalise: the running sums stay.
	if ( sum == 0 ) normalise = 0;
	for ( int c = 0; c < n; c++ ) {
		double& x = v[c * stride];
		if ( normalise )
			x /= sum;
		else
			x = ldexp( x, e );
		if ( smh ) x = 1 - x;
		if ( finiteIn && !std::isfinite( x ) ) return 0;
	}
	return 1;
}

int importPostProcessSMHandITC( ProjectData& data, TraceCollection* collection, int smh ) {
	if ( !collection ) return 1;
	int ok = 1;
	for ( int i = 0; i < collection->traceIds.count; i++ ) {
		KineticTrace* t = data.getTraceFromId( collection->traceIds.items[i] );
		if ( !t ) continue;
		for ( int r = 0; r < t->rows; r++ )
			ok &= runningSums( t->data + r, t->cols, (size_t)t->rows, smh );
	}
	return ok;
}

// ============================================================================
// Finishing
// ============================================================================

std::string composeImportSource( const char* reimportSource, const char* filename, double timeOffset,
                                 double wavelength ) {
	int fromReimport = reimportSource != nullptr;
	std::string s = reimportSource ? reimportSource : filename ? filename : "Unknown Origin";
	for ( const char* cut : { " Deadtime", " (reimport", " *Edit*" } ) {
		size_t at = s.find( cut );
		if ( at != std::string::npos ) {
			s.resize( at );
			break;
		}
	}
	s += " ";
	if ( fromReimport ) s += "*Edit* ";
	if ( timeOffset != 0 ) s += std::string( "DT" ) + formatFloat( timeOffset, 3, 'g', 0, 0 ) + " ";
	if ( wavelength != 0 ) s += std::string( "W" ) + formatFloat( wavelength, 3, 'g', 0, 0 );
	return s;
}

// 1 when conc is finite and dividing the trace's data by it (as a numeric
// wave title does) gives a non-finite value only where the data held one.
static int dividesFinitely( const KineticTrace& t, double conc ) {
	if ( !std::isfinite( conc ) ) return 0;
	if ( conc == 0 ) return 1; // a title of 0 divides nothing
	for ( int j = 0; j < t.cols * t.rows; j++ )
		if ( std::isfinite( t.data[j] ) && !std::isfinite( t.data[j] / conc ) ) return 0;
	return 1;
}

static void removeImported( ProjectData& data, TraceCollection* c ) {
	for ( int i = 0; i < c->traceIds.count; i++ )
		data.delTrace( c->traceIds.items[i] );
	data.del( c );
}

// The block's lines left out of one or more traces of the mapping, each
// counted once under the first reason it meets in any group.
static ImportLeftOut blockLeftOut( const ImportBlockValues& b, const ImportMapping& map,
                                   const std::function<int( int )>& place, double offset ) {
	ImportLeftOut left;
	for ( int r = 0; r < b.rows(); r++ ) {
		int worst = LINE_USED;
		for ( const ImportGroup& g : map.groups ) {
			double axis = b.at( r, place( g.axisCol ) ) + offset;
			for ( int col : g.signalCols ) {
				int use = lineUse( axis, b.at( r, place( col ) ) );
				if ( use != LINE_USED && ( worst == LINE_USED || use < worst ) ) worst = use;
			}
		}
		countLeftOut( left, worst );
	}
	return left;
}

// The block's lines whose sigma, in a signal column that uses the line and
// whose sigma column holds a usable sigma (noSigma 0), is 0 or not a
// number: each counted once.
static int blockSigmaGaps( const ImportBlockValues& b, const ImportMapping& map,
                           const std::function<int( int )>& place, double offset,
                           const std::vector<std::vector<int>>& noSigma ) {
	int rows = 0;
	for ( int r = 0; r < b.rows(); r++ ) {
		int gap = 0;
		for ( size_t gi = 0; gi < map.groups.size() && !gap; gi++ ) {
			const ImportGroup& g = map.groups[gi];
			double axis = b.at( r, place( g.axisCol ) ) + offset;
			for ( size_t k = 0; k < g.signalCols.size() && !gap; k++ ) {
				if ( g.sigmaCols[k] < 0 || noSigma[gi][k] ) continue;
				if ( lineUse( axis, b.at( r, place( g.signalCols[k] ) ) ) != LINE_USED ) continue;
				gap = !sigmaIsUsable( b.at( r, place( g.sigmaCols[k] ) ) );
			}
		}
		rows += gap;
	}
	return rows;
}

int importFinish( const ImportLines& lines, const ImportSurvey& survey, const ImportFinishArgs& args,
                  ProjectData& data, TraceCollection** collectionOut, std::string* leftOutTextOut,
                  std::string* sigmaTextOut ) {
	if ( collectionOut ) *collectionOut = nullptr;
	if ( leftOutTextOut ) leftOutTextOut->clear();
	if ( sigmaTextOut ) sigmaTextOut->clear();
	ImportMapping map;
	int m = buildImportMapping( args.names, map );
	if ( m == 0 ) return IMPORT_BAD_MAPPING;
	if ( m < 0 ) return IMPORT_NOTHING;
	int avgN = args.avgN < 1 ? 1 : args.avgN;
	std::string source = composeImportSource( args.hasReimportSource ? args.reimportSource.c_str() : nullptr,
	                                          args.filename.empty() ? nullptr : args.filename.c_str(),
	                                          args.timeOffset, args.wavelength );
	TraceCollection* c = new TraceCollection;
	c->properties.putI( "concSeries", args.series ? 1 : 0 );
	if ( args.hasHeader ) c->properties.putS( "headerText", args.headerText.c_str() );
	data.add( c );
	// Every column the groups use, parsed once.
	std::vector<int> used;
	for ( const ImportGroup& g : map.groups ) {
		used.push_back( g.axisCol );
		used.insert( used.end(), g.signalCols.begin(), g.signalCols.end() );
		for ( int sc : g.sigmaCols )
			if ( sc >= 0 ) used.push_back( sc );
	}
	std::sort( used.begin(), used.end() );
	used.erase( std::unique( used.begin(), used.end() ), used.end() );
	auto place = [&]( int col ) {
		return col < 0 ? -1 : (int)( std::lower_bound( used.begin(), used.end(), col ) - used.begin() );
	};
	ImportBlockValues block;
	parseBlock( lines, survey.firstDataLineIndex, survey.lastDataLineIndex, used, block );
	if ( block.overflow ) {
		removeImported( data, c );
		return IMPORT_BAD_DATA;
	}
	char when[128];
	snprintf( when, sizeof( when ), "%s", zTimeGetLocalTimeString() );
	// Per group and signal column: 1 when its sigma column holds no usable sigma.
	std::vector<std::vector<int>> noSigma;
	ImportSigmaGaps gaps;
	for ( const ImportGroup& g : map.groups ) {
		noSigma.emplace_back( g.signalCols.size(), 0 );
		for ( size_t k = 0; k < g.signalCols.size(); k++ ) {
			KineticTrace* t = survey.firstDataLineIndex < 0
			                      ? nullptr
			                      : blockToTrace( block, place( g.axisCol ), place( g.signalCols[k] ),
			                                      place( g.sigmaCols[k] ), args.timeOffset, avgN, nullptr,
			                                      &noSigma.back()[k] );
			if ( !t ) {
				removeImported( data, c );
				return IMPORT_BAD_DATA;
			}
			int col = g.signalCols[k];
			const std::string& name = g.names[k];
			if ( noSigma.back()[k] ) gaps.withoutSigma.push_back( name );
			t->properties.putS( "name", name.c_str() );
			t->properties.putI( "importCol", col );
			t->properties.putS( "optime", ( std::string( "Imported: " ) + when ).c_str() );
			t->properties.putS( "source", source.c_str() );
			t->properties.putD( "wavelength", args.wavelength );
			t->properties.putI( "repo_import", 1 );
			const std::string sig = col < (int)args.avgSigma.size() ? args.avgSigma[(size_t)col] : "*";
			double conc = 0, sigValue = 0;
			int concTitle = map.vsWavelength && importNumericValue( name.c_str(), &conc );
			// A sigma number or a numeric wave title beyond a double, or data
			// that the title's concentration divides beyond it: the file
			// cannot be stored as it says.
			if ( ( importNumericValue( sig.c_str(), &sigValue ) && !std::isfinite( sigValue ) ) ||
			     ( concTitle && !dividesFinitely( *t, conc ) ) ) {
				delete t;
				removeImported( data, c );
				return IMPORT_BAD_DATA;
			}
			// A sigma that reads as no number ("nan...") gives no average sigma.
			double sigAvg = atof( sig.c_str() ) / sqrt( (double)avgN );
			// Nor does a sigma of 0, which gives no scale in any unit.
			if ( sig != "*" && std::isfinite( sigAvg ) && sigAvg != 0 )
				t->properties.putD( "sigmaAvgExternal", sigAvg );
			if ( args.series ) t->properties.putS( "concentration", name.c_str() );
			if ( map.vsWavelength ) {
				t->properties.putI( "vsWavelength", 1 );
				if ( concTitle ) {
					t->properties.putS( "impConcentration", ZTmpStr( "%g", conc ) );
					if ( conc != 0 && fabs( conc - 1.0 ) > 2.220446049250313e-16 ) {
						for ( int j = 0; j < t->cols * t->rows; j++ )
							t->data[j] /= conc;
					}
				} else {
					t->properties.putS( "impConcentration", "unknown" );
				}
				t->properties.putD( "refConcentration", 1.0 );
				t->properties.putS( "name", "1" );
			}
			if ( map.vsConcentration ) t->properties.putI( "vsConcentration", 1 );
			int id = data.add( t );
			c->traceIds.add( id );
		}
	}
	if ( map.vsWavelength ) c->properties.putI( "vsWavelength", 1 );
	if ( map.vsConcentration ) c->properties.putI( "vsConcentration", 1 );
	c->properties.putS( "optime", ( std::string( "Repo Import: " ) + when ).c_str() );
	c->properties.putS( "source", source.c_str() );
	c->properties.putI( "repo_import", 1 );
	c->properties.putD( "wavelength", args.wavelength );
	c->properties.putI( "plot", args.showDataPlot );
	if ( c->traceIds.count ) {
		validatePerDataSigma( data, c, 0 );
		if ( ( args.smh || args.itc ) && !importPostProcessSMHandITC( data, c, args.smh ? 1 : 0 ) ) {
			removeImported( data, c );
			return IMPORT_BAD_DATA;
		}
	}
	if ( leftOutTextOut && survey.firstDataLineIndex >= 0 && !map.groups.empty() ) {
		ImportLeftOut left = blockLeftOut( block, map, place, args.timeOffset );
		int axisCol = map.groups.front().axisCol;
		std::string axisTitle =
		    axisCol < (int)args.names.size() ? importTrim( args.names[(size_t)axisCol] ) : "";
		*leftOutTextOut = importLeftOutText( left, block.rows(), axisTitle, args.timeOffset );
	}
	if ( sigmaTextOut && survey.firstDataLineIndex >= 0 ) {
		gaps.filled = blockSigmaGaps( block, map, place, args.timeOffset, noSigma );
		*sigmaTextOut = importSigmaGapsText( gaps, block.rows() );
	}
	if ( collectionOut ) *collectionOut = c;
	return IMPORT_FINISHED;
}
