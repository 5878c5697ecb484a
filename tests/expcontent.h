// A fixture for the experiment content handlers: kSystem holds a small
// mechanism with one experiment (selected), the interface rebuild is
// replaced by a counter, messages go to their registered handlers, and the
// queued messages and boxes are read back as text.
#ifndef VEK_TESTS_EXPCONTENT_H
#define VEK_TESTS_EXPCONTENT_H

#include "_vek.h"
#include "queuedmessages.h"
#include "inertbuilders.h"
#include "ui_controlpanel.h"
#include "zmsg.h"
#include "zuifixture.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

struct ExpContent : ZUITree {
	static int rebuilds; // viewExperimentsCreate calls
	ControlPanelBuilders saved;
	std::vector<QueuedBox> boxes;    // boxes queued, oldest first
	std::vector<std::string> queued; // other messages: "type key=value ..." (sorted keys)

	void SetUp() override {
		ZUITree::SetUp();
		saved = controlPanelBuilders;
		controlPanelBuilders = inertControlPanelBuilders();
		controlPanelBuilders.viewExperimentsCreate = []() { rebuilds++; };
		rebuilds = 0;
		clearSystem();
		experimentSelected = 0;
	}
	void TearDown() override {
		controlPanelBuilders = saved;
		clearSystem();
		experimentSelected = -1;
		ZUITree::TearDown();
	}
	static void clearSystem() {
		PMutexLock lock( kSystem.simulationLock );
		kSystem.clear();
	}
	// A mechanism with `experiments` experiments, the table built and compiled.
	static void build( const char* mechanism, int experiments = 1 ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			kSystem.clear();
			ASSERT_EQ( 1, kSystem.reactionsAddByFullText( mechanism ) );
			for ( int i = 0; i < experiments; i++ )
				kSystem.newExperiment();
		}
		renameExperiments( kSystem );
		compileAll();
	}
	static void compileAll() {
		PMutexLock lock( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	static KineticExperiment* exp( int i ) { return kSystem.experiments.items[i]; }
	static KineticParameterInfo* conc( int e, int ms, int r ) {
		int n = 0;
		KineticParameterInfo* p = kSystem.paramGet( PI_INIT_COND, &n, e, ms );
		return p && r < n ? p + r : nullptr;
	}
	// Hands the message written as text to its registered handler.
	void send( const std::string& text ) {
		ZHashTable m;
		m.putEncoded( text.c_str() );
		ZMsgHandler h = zMsgHandlerOf( m.getS( "type", "" ) );
		ASSERT_NE( nullptr, h ) << text;
		h( &m );
	}
	// Takes the queue out into boxes and queued; returns the queued texts.
	std::vector<std::string> pull() {
		queued.clear();
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox box;
			if ( readQueuedBox( m, box ) )
				boxes.push_back( box );
			else {
				ZHashTable copy;
				copy.copyFrom( *m );
				std::string type = copy.getS( "type", "" );
				copy.putS( "type", nullptr );
				std::string rest = zuiMsgText( &copy );
				queued.push_back( rest.empty() ? type : type + " " + rest );
			}
			delete m;
		}
		return queued;
	}
	int queuedWith( const std::string& fragment ) {
		int n = 0;
		for ( auto& q : queued )
			n += q.find( fragment ) != std::string::npos;
		return n;
	}
};

#define EXPCONTENT_TEST_GLOBALS()                                                                            \
	ZUI_TEST_CLASSES()                                                                                       \
	int ExpContent::rebuilds = 0;

#endif
