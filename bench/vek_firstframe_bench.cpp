// The program as a user meets it, under an X server (run under
// ./scripts/xrun): each run is the real host and plugin in a child process
// of its own, with a fresh HOME.
//
//   FirstStart: from the start of the host (its main) to the end of the
//   first frame that draws the plugin's interface (the frame after the one
//   in which the plugin started up). Milliseconds per start.
//   PlottingProbe: the plotting interpreter's probe alone (finding it,
//   "--version" and the version script), which start-up used to wait for
//   before its first frame and now runs beside it. Milliseconds.
//   RoadFrame/idle: one frame of the main road's window at 1280 x 1000 once
//   it has settled: the mechanism A = B, one experiment with noisy data and
//   its global fit, ChiScape computed and its views shown; the user's input
//   counts as recent, so every frame draws. Milliseconds per frame.
//   RoadFrame/edit: a rate edited ("Vek_ModelValueEdited", as the rate
//   table sends it) until the frame that shows the new simulation has been
//   drawn: the simulation on the worker pool and the frames meanwhile.
//   Milliseconds per edit.
//
// With VEK_BENCH_SHOTS naming a folder, the pictures measured are saved
// there (binary PPM) to be looked at: the first frame, the settled road and
// the road after the first edit.
#include "../tests/e2edriver.h"
#include "../tests/fitproject.h"
#include "_vek_project.h"
#include "host.h"
#include "ui_chiscape.h"
#include "vek_chiscape_task.h"
#include "ui_modelfit.h"
#include "vek_chiscape_data.h"
#include "vek_plotbridge.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zplugin.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string benchExe; // this program's path: the host finds "core" above it

double msSince( Clock::time_point t0 ) {
	return std::chrono::duration<double, std::milli>( Clock::now() - t0 ).count();
}

// A fresh HOME with its user folder; the window placed at 1280 x 1000.
std::string freshHome() {
	char tmpl[] = "/tmp/vekfirstframeXXXXXX";
	if ( !mkdtemp( tmpl ) ) return "";
	std::string home = tmpl;
	mkdir( ( home + "/.vek" ).c_str(), 0755 );
	if ( FILE* f = fopen( ( home + "/.vek/windowpos.txt" ).c_str(), "w" ) ) {
		fprintf( f, "0\n0\n1280\n1000\n" );
		fclose( f );
	}
	return home;
}

// Runs body in a child process; the doubles it writes to its pipe (ending
// with the child's exit) come back. Empty when the child failed.
template <class F> std::vector<double> inChild( F body ) {
	int fds[2];
	if ( pipe( fds ) ) return {};
	fflush( stdout );
	pid_t pid = fork();
	if ( pid == 0 ) {
		close( fds[0] );
		// The program's own trace would crowd out the benchmark's table.
		if ( !freopen( "/dev/null", "w", stdout ) ) _exit( 3 );
		body( fds[1] );
		_exit( 2 );
	}
	close( fds[1] );
	std::vector<double> out;
	double v;
	while ( read( fds[0], &v, sizeof( v ) ) == (ssize_t)sizeof( v ) )
		out.push_back( v );
	close( fds[0] );
	int status = 0;
	waitpid( pid, &status, 0 );
	if ( !WIFEXITED( status ) || WEXITSTATUS( status ) != 0 ) return {};
	return out;
}

void put( int fd, double v ) {
	if ( write( fd, &v, sizeof( v ) ) != (ssize_t)sizeof( v ) ) _exit( 4 );
}

// ---------------------------------------------------------------- first start

Clock::time_point childStart;
int childFd = -1;
int updates = 0;

// The plugin's update, counting: its first call comes in the frame in which
// the plugin started; that frame has been drawn when the second comes.
// Saves the last frame drawn as name in VEK_BENCH_SHOTS, when it is set.
void shot( const char* name ) {
	const char* folder = getenv( "VEK_BENCH_SHOTS" );
	if ( folder && *folder ) e2e::saveShot( std::string( folder ) + "/" + name );
}

void firstFrameUpdate() {
	vek::update();
	if ( ++updates == 2 ) {
		shot( "firststart.ppm" );
		put( childFd, msSince( childStart ) );
		close( childFd );
		_exit( 0 );
	}
}

void runHost( void* update ) {
	ZHashTable* vek = zPluginGet( "vek" );
	if ( !vek ) _exit( 5 );
	vek->putP( "update", update );
	char* argv[] = { &benchExe[0], nullptr };
	hostMain( 1, argv );
	_exit( 6 );
}

bool haveDisplay( benchmark::State& state ) {
	const char* d = getenv( "DISPLAY" );
	if ( d && *d ) return true;
	state.SkipWithError( "no X display: run under ./scripts/xrun" );
	return false;
}

void BM_FirstStart( benchmark::State& state ) {
	if ( !haveDisplay( state ) ) return;
	for ( auto _ : state ) {
		std::string home = freshHome();
		Clock::time_point t0 = Clock::now();
		std::vector<double> ms = inChild( [&]( int fd ) {
			setenv( "HOME", home.c_str(), 1 );
			childStart = t0;
			childFd = fd;
			runHost( (void*)firstFrameUpdate );
		} );
		system( ( "rm -rf '" + home + "'" ).c_str() );
		if ( ms.size() != 1 ) {
			state.SkipWithError( "the program did not draw its first frame" );
			return;
		}
		state.SetIterationTime( ms[0] / 1000 );
	}
}
BENCHMARK( BM_FirstStart )->UseManualTime()->Iterations( 3 )->Unit( benchmark::kMillisecond );

void BM_PlottingProbe( benchmark::State& state ) {
	for ( auto _ : state ) {
		std::string home = freshHome();
		std::vector<double> ms = inChild( [&]( int fd ) {
			setenv( "HOME", home.c_str(), 1 );
			snprintf( curPlugin, sizeof( curPlugin ), "vek" );
			options.putS( "pluginPath_vek", VEK_TEST_DATA_DIR "/../../core/_vek" );
			Clock::time_point t0 = Clock::now();
			int available = pythonInitialize();
			put( fd, msSince( t0 ) );
			put( fd, available );
			_exit( 0 );
		} );
		system( ( "rm -rf '" + home + "'" ).c_str() );
		if ( ms.size() != 2 ) {
			state.SkipWithError( "the probe's process failed" );
			return;
		}
		state.SetIterationTime( ms[0] / 1000 );
		state.counters["available"] = ms[1];
	}
}
BENCHMARK( BM_PlottingProbe )->UseManualTime()->Iterations( 3 )->Unit( benchmark::kMillisecond );

// ---------------------------------------------------------------- the main road's frames

const int IDLE_FRAMES = 120, EDITS = 30;

struct Road {
	int phase = 0;
	int frames = 0; // in the phase
	Clock::time_point phaseStart, last;
	Clock::time_point editAt;
	int edits = 0, drawnNext = 0;
	std::vector<double> idle, edit;
} road;

double now() {
	return std::chrono::duration<double>( Clock::now().time_since_epoch() ).count();
}

// A = B from A0 = 1, k+1 = 1.5, k-1 = 0.5, observed in A with 1 % noise;
// the model starts from 1 and 1.
void buildRoadProject( ZHashTable* ) {
	if ( !gUIPanel ) {
		zMsgQueue( "type=Bench_BuildRoad __countdown__=1" );
		return;
	}
	clearModelUI();
	FitProject::reset();
	FitProject::mechanism( "A = B" );
	KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
	FitProject::table();
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 1.0 );
	FitProject::startHeld( 0 );
	std::mt19937 rng( 7 );
	std::normal_distribution<double> noise( 0, 0.01 );
	FitProject::data( e, 0, 101, 4.0, [&]( double t ) {
		double a = 0.25 + 0.75 * exp( -2.0 * t );
		return a * ( 1 + noise( rng ) );
	} );
	experimentSelected = 0;
	Vek_chiscapeGridSteps = 10;
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
	road.phase = 1;
	road.phaseStart = Clock::now();
}

int allIdle() {
	PMutexLock guard( kSystem.statusLock );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i]->simulationStatus != KSS_IDLE ) return 0;
	return 1;
}

void nextPhase() {
	road.phase++;
	road.frames = 0;
	road.phaseStart = Clock::now();
}

// The plugin's update, driving the road: the project simulated, the fit,
// ChiScape and its views, then the frames measured.
void roadUpdate() {
	Clock::time_point t = Clock::now();
	double sinceLast = std::chrono::duration<double, std::milli>( t - road.last ).count();
	road.last = t;
	vek::update();
	road.frames++;
	if ( road.phase >= 1 && std::chrono::duration<double>( t - road.phaseStart ).count() > 300 ) _exit( 7 );
	switch ( road.phase ) {
	case 1: // simulated: fit everything
		if ( allIdle() && kSystem.experiments.count == 1 && road.frames > 2 ) {
			zMsgQueue( "type=Vek_PerformModelFit domain=2" );
			nextPhase();
		}
		break;
	case 2: // fitted: ChiScape
		if ( road.frames > 2 && !modelFitOnWorker() && lastModelFit.fitFuncType == FT_MODEL ) {
			zMsgQueue( "type=Vek_computeChiScapeBegin restart=1 gridsample=1" );
			nextPhase();
		}
		break;
	case 3: // computed: its views
		if ( road.frames > 2 && gChiScapeData.gridComplete && !chiscapeBusy() && !gComputingChiScape ) {
			zMsgQueue( "type=Vek_viewChiScape display=1" );
			nextPhase();
		}
		break;
	case 4: // settled: idle frames
		if ( road.frames > 30 && allIdle() ) {
			if ( road.frames > 31 ) road.idle.push_back( sinceLast );
			if ( (int)road.idle.size() == IDLE_FRAMES ) {
				shot( "road-idle.ppm" );
				nextPhase();
			}
		}
		break;
	case 5: // edits
		if ( road.drawnNext ) {
			road.edit.push_back( msSince( road.editAt ) );
			road.drawnNext = 0;
			if ( road.edit.size() == 1 ) shot( "road-edit.ppm" );
			if ( (int)road.edit.size() == EDITS ) {
				put( childFd, (double)road.idle.size() );
				for ( double v : road.idle )
					put( childFd, v );
				for ( double v : road.edit )
					put( childFd, v );
				close( childFd );
				_exit( 0 );
			}
		} else if ( vek::updateConsumed > 0 ) {
			road.drawnNext = 1; // this frame draws it; the next call comes after
		} else if ( allIdle() && road.edits == (int)road.edit.size() ) {
			road.edits++;
			kSystem.paramSetReactionRate( 0, 1.0 + 0.01 * ( road.edits % 7 ) );
			zMsgQueue( "type=Vek_ModelValueEdited" );
			road.editAt = Clock::now();
		}
		break;
	}
}

struct RoadRun {
	bool done = false;
	std::vector<double> idle, edit;
};

const RoadRun& roadRun() {
	static RoadRun* r = nullptr;
	if ( r ) return *r;
	r = new RoadRun;
	r->done = true;
	std::string home = freshHome();
	std::vector<double> v = inChild( [&]( int fd ) {
		setenv( "HOME", home.c_str(), 1 );
		childFd = fd;
		ZHashTable* vek = zPluginGet( "vek" );
		if ( !vek ) _exit( 5 );
		ZMsgHandler real = zMsgHandlerOf( "Vek_NewProject" );
		if ( !real ) _exit( 5 );
		static ZMsgHandler realNewProject = real;
		zMsgSetHandler( "Vek_NewProject", []( ZHashTable* msg ) {
			realNewProject( msg );
			zMsgQueue( "type=Bench_BuildRoad __countdown__=2" );
		} );
		zMsgSetHandler( "Bench_BuildRoad", buildRoadProject );
		// Input counts as recent: the update never sleeps, every frame draws.
		vek::hooks.lastActivity = now;
		vek::hooks.now = now;
		runHost( (void*)roadUpdate );
	} );
	system( ( "rm -rf '" + home + "'" ).c_str() );
	if ( v.empty() || v[0] != IDLE_FRAMES || v.size() != 1 + IDLE_FRAMES + EDITS ) return *r;
	r->idle.assign( v.begin() + 1, v.begin() + 1 + IDLE_FRAMES );
	r->edit.assign( v.begin() + 1 + IDLE_FRAMES, v.end() );
	return *r;
}

void report( benchmark::State& state, const std::vector<double>& samples ) {
	if ( samples.empty() ) {
		state.SkipWithError( "the main road did not reach its measured frames" );
		return;
	}
	size_t i = 0;
	for ( auto _ : state )
		state.SetIterationTime( samples[i++ % samples.size()] / 1000 );
	std::vector<double> sorted = samples;
	std::sort( sorted.begin(), sorted.end() );
	state.counters["median_ms"] = sorted[sorted.size() / 2];
	state.counters["max_ms"] = sorted.back();
}

void BM_RoadFrameIdle( benchmark::State& state ) {
	if ( !haveDisplay( state ) ) return;
	report( state, roadRun().idle );
}
BENCHMARK( BM_RoadFrameIdle )->UseManualTime()->Iterations( IDLE_FRAMES )->Unit( benchmark::kMillisecond );

void BM_RoadFrameAfterEdit( benchmark::State& state ) {
	if ( !haveDisplay( state ) ) return;
	report( state, roadRun().edit );
}
BENCHMARK( BM_RoadFrameAfterEdit )->UseManualTime()->Iterations( EDITS )->Unit( benchmark::kMillisecond );

} // namespace

int main( int argc, char** argv ) {
	char path[4096];
	ssize_t n = readlink( "/proc/self/exe", path, sizeof( path ) - 1 );
	benchExe = n > 0 ? std::string( path, (size_t)n ) : std::string( argv[0] );
	benchmark::Initialize( &argc, argv );
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
