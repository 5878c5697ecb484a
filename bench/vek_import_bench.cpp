// Benchmarks of the data import and the repository list: a 20 MB text file
// (100,000 lines x 20 columns) read, surveyed and imported with averaging
// by N = 1 and N = 10; a matrix of 1,000 times x 500 wavelengths read and
// imported with its decomposition; and the repository list rebuilt
// ("Vek_UpdateProjectDataList") over 300 collections of 20 traces. Times
// are milliseconds.
#include "_vek.h"
#include "kineticbase_trace.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "vek_import3d.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_list.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A file under /tmp, written once per process and removed at exit.
struct TempFile {
	std::string path;
	explicit TempFile( const std::string& text ) {
		char name[] = "/tmp/vek_import_benchXXXXXX";
		int fd = mkstemp( name );
		path = name;
		if ( fd >= 0 ) {
			size_t done = 0;
			// A single write may take fewer bytes than asked for, so the loop resumes from the
			// offset already written; a zero or negative return ends it and the file keeps only
			// what was written.
			while ( done < text.size() ) {
				ssize_t n = write( fd, text.data() + done, text.size() - done );
				if ( n <= 0 ) break;
				done += (size_t)n;
			}
			close( fd );
		}
	}
	// Removes the file when the static holding it is destroyed at process exit.
	~TempFile() { unlink( path.c_str() ); }
};

const TempFile& columnsFile() {
	// Function-local static: the text is built and written on the first call only, and every later
	// call and iteration reads the same file.
	static TempFile f( [] {
		std::string text = "time";
		for ( int c = 1; c < 20; c++ )
			text += "\tS" + std::to_string( c );
		text += "\n";
		char buf[64];
		for ( int i = 0; i < 100000; i++ ) {
			// The time column runs from 1.000000e-04 on row 0 to 1.000000e+01 on row 99999.
			snprintf( buf, sizeof( buf ), "%.6e", 1e-4 * ( i + 1 ) );
			text += buf;
			for ( int c = 1; c < 20; c++ ) {
				// Column c decays as exp(-1e-4*c*i) plus a repeating offset of 1e-3 times (i*7+c)
				// mod 13; for row 0 and column 1 that gives 1 + 0.001 = 1.001.
				snprintf( buf, sizeof( buf ), "\t%.6e",
				          exp( -1e-4 * c * i ) + 1e-3 * ( ( i * 7 + c ) % 13 ) );
				text += buf;
			}
			text += "\n";
		}
		return text;
	}() );
	return f;
}

void BM_TextImport20MB( benchmark::State& state ) {
	const TempFile& f = columnsFile();
	int avgN = (int)state.range( 0 );
	for ( auto _ : state ) {
		// Reading, surveying and importing all happen inside the loop, so each timing includes the
		// file read; the survey's titles and averaged sigma feed the finish arguments.
		ImportLines* lines = readDataFile( f.path.c_str() );
		ImportSurvey survey;
		surveyImport( *lines, 0, survey );
		ImportFinishArgs args;
		args.names = survey.titles;
		args.avgSigma = survey.avgSigma;
		args.avgN = avgN;
		args.filename = f.path;
		ProjectData pd;
		TraceCollection* c = nullptr;
		importFinish( *lines, survey, args, pd, &c );
		benchmark::DoNotOptimize( c );
		delete lines;
	}
	state.counters["lines"] = 100000;
}
BENCHMARK( BM_TextImport20MB )->Arg( 1 )->Arg( 10 )->Unit( benchmark::kMillisecond )->Iterations( 3 );

const TempFile& matrixFile() {
	static TempFile f( [] {
		// The header is "time/w" followed by 500 wavelengths, 300 through 799.
		std::string text = "time/w";
		char buf[64];
		for ( int w = 0; w < 500; w++ )
			text += " " + std::to_string( 300 + w );
		text += "\n";
		for ( int t = 0; t < 1000; t++ ) {
			double tt = t / 1000.0;
			snprintf( buf, sizeof( buf ), "%g", 0.001 * ( t + 1 ) );
			text += buf;
			for ( int w = 0; w < 500; w++ ) {
				double x = w / 500.0;
				// Two Gaussian bands: one centred at x = 0.3 (wavelength 450) decays as exp(-3t),
				// and one at x = 0.7 (wavelength 650) grows as 1 - exp(-3t); the modulo term adds
				// an offset below 0.002.
				double v = exp( -3 * tt ) * exp( -40 * ( x - 0.3 ) * ( x - 0.3 ) ) +
				           ( 1 - exp( -3 * tt ) ) * exp( -30 * ( x - 0.7 ) * ( x - 0.7 ) ) +
				           1e-4 * ( ( t * 31 + w ) % 17 );
				snprintf( buf, sizeof( buf ), " %.6g", v );
				text += buf;
			}
			text += "\n";
		}
		return text;
	}() );
	return f;
}

void BM_Matrix3dImport1000x500( benchmark::State& state ) {
	const TempFile& f = matrixFile();
	for ( auto _ : state ) {
		ImportLines* lines = readDataFile( f.path.c_str() );
		ImportSurvey survey;
		surveyImport( *lines, 1, survey );
		Spectra3dImport in;
		in.titles = survey.titles;
		in.firstLine = survey.firstDataLineIndex;
		in.lastLine = survey.lastDataLineIndex;
		ProjectData pd;
		int id = -1;
		importSpectraMatrix( *lines, in, pd, &id );
		benchmark::DoNotOptimize( id );
		delete lines;
	}
	// Clears projectOptions once the iterations end, so later benchmarks in this process do not
	// start from whatever the imports stored there.
	projectOptions.clear();
}
BENCHMARK( BM_Matrix3dImport1000x500 )->Unit( benchmark::kMillisecond )->Iterations( 3 );

void BM_UpdateProjectDataList300x20( benchmark::State& state ) {
	// A minimal tree: a root panel packing the list named dataList (forced to height 400) and an
	// empty pluginPanel, which is then kept in gPluginPanel.
	ZUI::zuiExecute(
	    ":root = ZUIPanel\n{\n\tlayout = pack\n\t:dataList = ZUIList\n\t{\n\t\tlayout_forceH = 400\n\t}\n"
	    "\t:pluginPanel = ZUIPanel\n\t{\n\t}\n}\n" );
	gPluginPanel = ZUI::zuiFindByName( "pluginPanel" );
	projectData.clear();
	// 300 collections of 20 traces, each trace 50 points of exp(-0.1*i*(t+1)).
	for ( int c = 0; c < 300; c++ ) {
		ZTLVec<KineticTrace*> v;
		for ( int t = 0; t < 20; t++ ) {
			KineticTrace* k = new KineticTrace;
			k->init( 1, 50, 0, 0 );
			for ( int i = 0; i < 50; i++ ) {
				double y = exp( -0.1 * i * ( t + 1 ) );
				k->add( i, &y );
			}
			v.add( k );
		}
		TraceCollection* tc = projectData.addAsCollection( v );
		tc->properties.putS( "optime", "Repo Import: now" );
		tc->properties.putS( "source", "/data/some/folder/run.txt" );
	}
	projectOptions.putI( "showRepoTraces", 1 );
	for ( auto _ : state ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_UpdateProjectDataList" );
		// Dispatched at once rather than queued; garbage collection then frees the widgets the
		// rebuild discarded, and dequeuing every queued message keeps the queue from growing
		// across iterations.
		zMsgDispatchNow( m );
		ZUI::zuiGarbageCollect();
		while ( ZHashTable* q = zMsgDequeue() )
			delete q;
	}
	// 300 collections times 21 rows each, 6,300 in all.
	state.counters["rows"] = 300 * 21;
	projectData.clear();
	projectOptions.clear();
	gPluginPanel = nullptr;
}
BENCHMARK( BM_UpdateProjectDataList300x20 )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
