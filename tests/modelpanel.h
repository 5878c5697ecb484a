// The plugin's real interface ("core/main.zui" and "core/_vek/_vek.zui")
// without the generated panels, for the model panel, the reaction editor
// and the fit options: a window with a current context (fonts), the widget
// tree of the two files, quiet builders in place of the control panel's
// generated parts, an empty mechanism, project options and bounds. Messages
// are queued or delivered as tables and the queue is read back as text.
#ifndef VEK_TESTS_MODELPANEL_H
#define VEK_TESTS_MODELPANEL_H

#include "_vek.h"
#include "_vek_project.h"
#include "glwindow.h"
#include "ui_controlpanel.h"
#include "ui_model.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ModelPanelTree : public ZUITree {
  public:
	static void quietTake( int ) {}
	static void quiet() {}
	static void quietFit( FitData& ) {}

	void SetUp() override {
		ZUITree::SetUp();
		ControlPanelBuilders b;
		b.chiscapeListCreate = quietTake;
		b.viewDataCreate = quietTake;
		b.viewExperimentsCreate = quiet;
		b.viewModelCSCreate = quiet;
		b.plotsLayout = quiet;
		b.updateModelFitResults = quietFit;
		b.resetDatafit = quietTake;
		b.viewExperimentsRemove = quiet;
		b.viewModelRemove = quiet;
		b.viewDataRemove = quiet;
		b.chiscapeListRemove = quiet;
		controlPanelBuilders = b;
		zglFontSetTTFSearchPaths( VEK_CORE_DIR "/" );
		ASSERT_TRUE( testGLWindow() );
		// The host's interface font.
		static int font = zglFontLoad( "controls", "verdana.ttf", 10, 1, 255 );
		ASSERT_TRUE( font );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/main.zui" ) );
		ZHashTable args( 8 );
		args.putS( "pluginPath", VEK_CORE_DIR "/_vek/" );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/_vek.zui", &args ) );
		gUIPanel = ZUI::zuiFindByName( "vekZUI" );
		ASSERT_TRUE( gUIPanel );
		// One frame: the widgets take their styles, as before any user action.
		frame( 0.5 );
		drain();
		clearAll();
	}
	void TearDown() override {
		clearAll();
		controlPanelBuilders = defaultControlPanelBuilders();
		gUIPanel = nullptr;
		ZUITree::TearDown();
	}
	static void clearAll() {
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.clear();
		}
		projectOptions.clear();
		globalFit.properties.clear();
		parameterLinkInfo.clear();
		modelValid = 0;
	}

	// A mechanism with its parameter table, compiled and valid.
	static void mechanism( const char* text ) {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( text ) ) << text;
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
		modelValid = 1;
	}
	static KineticParameterInfo& rate( int i ) { return kSystem.paramInfo.items[i]; }
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }

	// Delivers a message written as text at once.
	static void now( const std::string& text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text.c_str() );
		zMsgDispatchNow( m );
	}
	// Delivers a table at once (the caller's table is copied).
	static void now( ZHashTable& table ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->copyFrom( table );
		zMsgDispatchNow( m );
	}
	// Takes every queued message out, as text forms, oldest first.
	static std::vector<std::string> queued() {
		std::vector<std::string> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			out.push_back( zuiMsgText( m ) );
			delete m;
		}
		return out;
	}
	// Takes every queued message out, as tables (the caller deletes them).
	static std::vector<ZHashTable*> queuedTables() {
		std::vector<ZHashTable*> out;
		while ( ZHashTable* m = zMsgDequeue() )
			out.push_back( m );
		return out;
	}
	// As queued() and queuedTables(), without the widgets' own notes (those
	// carrying "fromZUI"): what the handlers queued.
	static std::vector<std::string> handlerQueued() {
		std::vector<std::string> out;
		for ( const std::string& m : queued() )
			if ( m.find( "fromZUI=" ) == std::string::npos ) out.push_back( m );
		return out;
	}
	static std::vector<ZHashTable*> handlerQueuedTables() {
		std::vector<ZHashTable*> out;
		for ( ZHashTable* m : queuedTables() ) {
			if ( m->has( "fromZUI" ) )
				delete m;
			else
				out.push_back( m );
		}
		return out;
	}
	// A rate table far longer than the window (300 steps, 600 rates), laid out and drawn.
	void longRateTable() {
		std::string text;
		for ( int i = 0; i < 300; i++ )
			text += "S" + std::to_string( i ) + " + L = S" + std::to_string( i + 1 ) + "\n";
		mechanism( text.c_str() );
		ASSERT_GT( linkedReactionRatesTableCreate( ZUI::zuiFindByName( "ratesDynamicTablePanel" ), 0 ), 300 );
		ZUI::layoutRequest();
		frames( 2 );
		drain();
	}
	void frames( int n ) {
		static double t = 1.0;
		for ( int i = 0; i < n; i++ )
			frame( t += 1.0 );
	}
	// The rate table in the full panel.
	static int rebuildRates() {
		return linkedReactionRatesTableCreate( find( "ratesDynamicTablePanel" ), 0 );
	}
	// The names of the named descendants of z, in tree order, that begin with prefix.
	static void namesUnder( ZUI* z, const std::string& prefix, std::vector<std::string>& out ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			if ( c->name && std::string( c->name ).compare( 0, prefix.size(), prefix ) == 0 )
				out.push_back( c->name );
			namesUnder( c, prefix, out );
		}
	}
	static std::vector<std::string> namesUnder( const char* panel, const std::string& prefix ) {
		std::vector<std::string> out;
		if ( ZUI* z = find( panel ) ) namesUnder( z, prefix, out );
		return out;
	}
	static int childCount( ZUI* z ) {
		int n = 0;
		for ( ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling )
			n++;
		return n;
	}
};

#endif
