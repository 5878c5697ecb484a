// Exported text read back the way a user's Import takes it, each column
// under the survey's own title and with its sigma line: the one trace the
// import makes of it, for tests that check what an export wrote by reading
// it in again.
#ifndef VEK_TESTS_IMPORTEDTRACE_H
#define VEK_TESTS_IMPORTEDTRACE_H

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_import.h"

#include <gtest/gtest.h>

#include <string>

// Reads text into back; t the trace it makes. Fails (text in the message)
// when the survey or the import refuses it or it makes other than one trace.
inline ::testing::AssertionResult importOneTrace( const std::string& text, ProjectData& back,
                                                  KineticTrace*& t ) {
	t = nullptr;
	ImportLines lines;
	splitImportText( text.data(), text.size(), lines );
	ImportSurvey survey;
	int surveyed = surveyImport( lines, 0, survey );
	if ( surveyed != IMPORT_OK )
		return ::testing::AssertionFailure() << "the survey refuses it (" << surveyed << ")\n" << text;
	ImportFinishArgs args;
	args.names = survey.titles;
	args.avgSigma = survey.avgSigma;
	TraceCollection* got = nullptr;
	int finished = importFinish( lines, survey, args, back, &got );
	if ( finished != IMPORT_FINISHED )
		return ::testing::AssertionFailure() << "the import refuses it (" << finished << ")\n" << text;
	if ( got->traceIds.count != 1 )
		return ::testing::AssertionFailure() << got->traceIds.count << " traces, not one\n" << text;
	t = back.getTraceFromId( got->traceIds.items[0] );
	return ::testing::AssertionSuccess();
}

#endif
