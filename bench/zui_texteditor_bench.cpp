// The text editor over a mechanism of 1,000 reactions (about 30 KB, one
// reaction a line): laying the whole text out into wrapped lines, and one
// typed key in the middle (an edit lays the whole text out again). No window
// is needed: the font's metrics come from the font file.
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_texteditor.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

std::string mechanism() {
	std::string text;
	char line[96];
	for ( int i = 0; i < 1000; i++ ) {
		snprintf( line, sizeof( line ), "A%d + B%d <=> C%d k%d=1e3\n", i, i, i, i );
		text += line;
	}
	return text;
}

ZUITextEditor* makeEditor() {
	static int fontLoaded = 0;
	if ( !fontLoaded ) {
		std::string sans = std::string( VEK_TEST_DATA_DIR ) + "/../../core/fonts/DejaVuSans.ttf";
		fontLoaded = zglFontLoad( "benchFont", sans.c_str(), 12, 1, 127 );
	}
	ZUITextEditor* e = (ZUITextEditor*)ZUI::factory( "benchEditor", "ZUITextEditor" );
	e->putS( "font", "benchFont" );
	e->putI( "multiline", 1 );
	e->putS( "text", mechanism().c_str() );
	e->w = 600, e->h = 400;
	return e;
}

void finish( ZUITextEditor* e ) {
	e->cancelFocus();
	e->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void BM_LayoutMechanism( benchmark::State& state ) {
	ZUITextEditor* e = makeEditor();
	for ( auto _ : state ) {
		e->linesUpdate();
		benchmark::DoNotOptimize( e->lineCount );
	}
	state.counters["lines"] = e->lineCount;
	state.counters["bytes"] = (double)strlen( e->text() );
	finish( e );
}
BENCHMARK( BM_LayoutMechanism )->Unit( benchmark::kMicrosecond );

// One typed character and one backspace (so the text stays the same size).
void BM_KeystrokeInMechanism( benchmark::State& state ) {
	ZUITextEditor* e = makeEditor();
	e->takeFocus( (int)strlen( e->text() ) / 2 );
	for ( auto _ : state ) {
		ZHashTable typed, back;
		typed.putEncoded( "type=Key which=x" );
		back.putEncoded( "type=Key which=backspace" );
		e->handleMsg( &typed );
		e->handleMsg( &back );
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}
	state.SetItemsProcessed( state.iterations() * 2 );
	finish( e );
}
BENCHMARK( BM_KeystrokeInMechanism )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
