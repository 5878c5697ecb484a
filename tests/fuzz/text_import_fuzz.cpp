// Fuzz target: the text import without its dialog. The first byte picks the
// import type (0, 1 or 2), the second the averaging count, the rest is the
// file. Each run surveys the lines, reads titles and sigma line, builds the
// default mapping from the titles and finishes the import into a private
// repository, as the batch path does. Checked: the splitter agrees with the
// separator expression on every line; a refused mapping or bad data adds
// nothing; a finished import lists only traces of the repository.
#include "vek_data.h"
#include "vek_import.h"
#include "wexutil.h"
#include "zstr.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 16384 ) return 0;
	int type = data[0] % 3;
	int avgN = 1 + data[1] % 5;
	ImportLines lines;
	splitImportText( (const char*)data + 2, size - 2, lines );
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
	int r = importFinish( lines, survey, args, pd, &c );
	if ( r != IMPORT_FINISHED ) {
		assert( pd.collections.count == 0 && pd.traces.count == 0 );
		return 0;
	}
	assert( c && pd.collections.count == 1 );
	for ( int i = 0; i < c->traceIds.count; i++ )
		assert( pd.getTraceFromId( c->traceIds.items[i] ) );
	return 0;
}
