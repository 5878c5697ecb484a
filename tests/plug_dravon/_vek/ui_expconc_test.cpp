// Tests of the initial-concentration table and its handlers: the text each
// field shows for every state of the model, pH both ways, the hold check
// that follows an edit from 0, series restructuring (create, same values,
// resize, to equilibrium and back, the fixed flag alone, purge, dissolve),
// the two conflicts and the experiment limit, hold-fixed flags over a
// series and the repeated-chain reagent filter.
#include "expcontent.h"
#include "ui_expconc.h"
#include "zui_vekvarseries.h"

#include <math.h>

#include <algorithm>
#include <map>

EXPCONTENT_TEST_GLOBALS()

namespace {

struct Conc : ExpContent {
	ZUI* panel = nullptr;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
	}
	// The reagent rows' fields of (experiment, step), and the texts queued to them.
	std::vector<ZUI*> populate( int e, int m, int withHold = 0, int* fitOr = nullptr ) {
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		std::vector<ZUI*> fields;
		int r = mixstepConcentrationsPanelPopulate( panel, e, m, &fields, withHold );
		if ( fitOr ) *fitOr = r;
		shown.clear();
		while ( ZHashTable* q = zMsgDequeue() ) {
			if ( q->isS( "type", "ZUIVarSeries_SetSeries" ) )
				shown[q->getS( "toZUI", "" )] = q->getS( "text", "" );
			delete q;
		}
		return fields;
	}
	std::map<std::string, std::string> shown; // field name -> text
	std::string textOf( ZUI* f ) { return shown.count( f->name ) ? shown[f->name] : "(bound)"; }
	// A series of the values on reagent r in step m, made directly.
	void makeSeries( int r, int m, std::vector<double> values ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( size_t j = 1; j < values.size(); j++ )
				kSystem.addSeriesExperiment( 0, r, m, 0 );
		}
		renameExperiments( kSystem );
		compileAll();
		for ( size_t j = 0; j < values.size(); j++ )
			exp( (int)j )->getSeriesParameterInfo()->value = values[j];
	}
	std::string seriesEdit( const char* keys, const char* type = "Vek_InitialConcSeriesEdit" ) {
		send( std::string( "type=" ) + type + " exp=0 " + keys );
		pull();
		std::string out;
		for ( auto& q : queued )
			out += q + ";";
		return out;
	}
	std::vector<double> seriesValues() {
		std::vector<double> v;
		ZTLVec<KineticExperiment*> s;
		exp( 0 )->getSeries( s, 1 );
		for ( int j = 0; j < s.count; j++ )
			v.push_back( s.items[j]->getSeriesConcentration() );
		return v;
	}
};

TEST_F( Conc, TheDisplayTextFollowsTheState ) {
	build( "A + pH = C" ); // reagents A 0, pH 1, C 2
	exp( 0 )->newMixstep( nullptr, 1.0, 1.0 );
	compileAll();
	struct Row {
		const char* name;
		void ( *setup )( Conc& );
		int m, r;
		const char* text;
	} rows[] = {
	    { "plain", []( Conc& ) {}, 0, 0, "(bound)" },
	    { "purge",
	      []( Conc& ) {
		      conc( 0, 1, 0 )->value = 20;
		      exp( 0 )->properties.putI( "purgeReagentMix1A", 1 );
	      },
	      1, 0, "%20" },
	    { "held purge",
	      []( Conc& ) {
		      conc( 0, 1, 0 )->value = 20;
		      exp( 0 )->properties.putI( "purgeReagentMix1A", 1 );
		      exp( 0 )->properties.putI( "purgeReagentMix1AHold", 1 );
	      },
	      1, 0, "[%20]" },
	    { "fixed",
	      []( Conc& ) {
		      conc( 0, 0, 2 )->value = 5;
		      exp( 0 )->properties.putI( "fixedReagentMix0C", 1 );
	      },
	      0, 2, "[5]" },
	    { "a new pH, neutral", []( Conc& ) {}, 0, 1, "[7]" },
	    { "fixed pH",
	      []( Conc& ) {
		      conc( 0, 0, 1 )->value = 0.1;
		      exp( 0 )->properties.putI( "fixedReagentMix0pH", 1 );
	      },
	      0, 1, "[7]" },
	    { "list",
	      []( Conc& t ) {
		      t.makeSeries( 0, 0, { 1, 2, 4 } );
	      },
	      0, 0, "1,2,4" },
	    { "fixed list",
	      []( Conc& t ) {
		      t.makeSeries( 0, 0, { 1, 2, 4 } );
		      exp( 0 )->properties.putI( "fixedReagentMix0A", 1 );
	      },
	      0, 0, "[1,2,4]" },
	    { "pH list",
	      []( Conc& t ) {
		      t.makeSeries( 1, 0, { 0.1, 1 } );
	      },
	      0, 1, "[7,6]" }, // the engine holds a reagent named pH fixed
	    { "range",
	      []( Conc& t ) {
		      t.makeSeries( 0, 0, { 0.1, 0.1 } );
		      exp( 0 )->properties.putI( "isEquilibrium", 1 );
		      exp( 0 )->properties.putD( "eqStart", 0.1 );
		      exp( 0 )->properties.putD( "eqEnd", 100 );
		      exp( 0 )->properties.putI( "eqSteps", 10 );
	      },
	      0, 0, "@0.1-100,10" },
	    { "range by its step",
	      []( Conc& t ) {
		      t.makeSeries( 0, 0, { 0.1, 0.1 } );
		      exp( 0 )->properties.putI( "isEquilibrium", 1 );
		      exp( 0 )->properties.putD( "eqStart", 1 );
		      exp( 0 )->properties.putD( "eqEnd", 2 );
		      exp( 0 )->properties.putI( "eqStep", 4 );
	      },
	      0, 0, "@1-2,4" },
	    { "pH range",
	      []( Conc& t ) {
		      t.makeSeries( 1, 0, { 0.1, 0.1 } );
		      exp( 0 )->properties.putI( "isEquilibrium", 1 );
		      exp( 0 )->properties.putD( "eqStart", 0.1 );
		      exp( 0 )->properties.putD( "eqEnd", 1 );
		      exp( 0 )->properties.putI( "eqSteps", 5 );
	      },
	      0, 1, "[@6-7,5]" },
	};
	for ( auto& row : rows ) {
		SCOPED_TRACE( row.name );
		build( "A + pH = C" );
		exp( 0 )->newMixstep( nullptr, 1.0, 1.0 );
		compileAll();
		row.setup( *this );
		std::vector<ZUI*> fields = populate( 0, row.m );
		ASSERT_EQ( 3u, fields.size() );
		EXPECT_EQ( row.text, textOf( fields[row.r] ) );
	}
}

TEST_F( Conc, PHIsShownAndEnteredBothWays ) {
	build( "A + pH = C" );
	conc( 0, 0, 1 )->value = 0.1;
	std::vector<ZUI*> fields = populate( 0, 0 );
	ZUIVar* ph = (ZUIVar*)fields[1];
	EXPECT_NEAR( 7.0, ph->getDouble(), 1e-12 );
	EXPECT_EQ( nullptr, ph->getp( "valPtr", nullptr ) );
	EXPECT_NE( nullptr, strstr( ph->getS( "sendMsgOnEditComplete", "" ), "Vek_InitialConcEditpH" ) );
	send( "type=Vek_InitialConcEditpH ex=0 ic=1 ms=0 val=6 fitUI=-1" );
	EXPECT_NEAR( 1.0, conc( 0, 0, 1 )->value, 1e-12 );
	send( "type=Vek_InitialConcEditpH ex=0 ic=1 ms=0 val=nan fitUI=-1" ); // ignored
	send( "type=Vek_InitialConcEditpH ex=0 ic=1 ms=0 val=1e999 fitUI=-1" );
	EXPECT_NEAR( 1.0, conc( 0, 0, 1 )->value, 1e-12 );
}

// A single pH typed into the field itself: the edit its message carries
// stores 10^(6 - pH) micromolar (pH 8 gives 0.01) and marks the experiment
// edited; a drag of the field does the same as a twiddle.
TEST_F( Conc, APHTypedOrDraggedInTheFieldSetsTheConcentration ) {
	build( "AH = A + pH" ); // reagents AH 0, A 1, pH 2
	conc( 0, 0, 2 )->value = 0.1;
	std::vector<ZUI*> fields = populate( 0, 0 );
	ASSERT_EQ( 3u, fields.size() );
	ZUI* ph = fields[2];
	// Runs the queued messages that have a handler; returns the others as text.
	auto run = [&]() {
		std::vector<std::string> rest;
		while ( ZHashTable* m = zMsgDequeue() ) {
			ZMsgHandler h = zMsgHandlerOf( m->getS( "type", "" ) );
			if ( m->isS( "type", "Vek_InitialConcEditpH" ) && h )
				h( m );
			else
				rest.push_back( std::string( m->getS( "type", "" ) ) + " exp=" + m->getS( "exp", "" ) );
			delete m;
		}
		return rest;
	};
	{
		ZHashTable typed;
		typed.putEncoded( "type=ZUIVar_EditCallback text=8" );
		ph->handleMsg( &typed );
	}
	std::vector<std::string> after = run();
	EXPECT_NEAR( 0.01, conc( 0, 0, 2 )->value, 1e-15 );
	EXPECT_EQ( 1, (int)std::count( after.begin(), after.end(), "Vek_ExpValueEdited exp=0" ) );

	{
		ZHashTable drag;
		drag.putEncoded( "type=ZUIExclusiveMouseDrag localX=5 localY=0" );
		ph->putD( "startVal", 8.0 );
		ph->putF( "startY", 50 );
		ph->handleMsg( &drag );
	}
	after = run();
	double dragged = ( (ZUIVar*)ph )->getDouble();
	EXPECT_LT( dragged, 8.0 );
	EXPECT_NEAR( pow( 10.0, 6.0 - dragged ), conc( 0, 0, 2 )->value, 1e-12 );
	EXPECT_EQ( 1, (int)std::count( after.begin(), after.end(), "Vek_ExpValueTwiddled exp=0" ) );
}

TEST_F( Conc, AnEditFromZeroBringsTheHoldCheck ) {
	build( "A + B = C" );
	conc( 0, 0, 0 )->value = 0;
	conc( 0, 0, 1 )->value = 3;
	conc( 0, 0, 1 )->fitFlag = 1;
	int fitOr = 0;
	std::vector<ZUI*> fields = populate( 0, 0, 1, &fitOr );
	EXPECT_EQ( 1, fitOr );
	// A (0) has a placeholder, B (3) a check.
	EXPECT_NE( nullptr, strstr( fields[0]->getS( "sendMsgOnEditComplete", "" ), "fitUI=0" ) )
	    << fields[0]->getS( "sendMsgOnEditComplete", "" );
	EXPECT_NE( nullptr, strstr( fields[1]->getS( "sendMsgOnEditComplete", "" ), "fitUI=1" ) );
	conc( 0, 0, 0 )->value = 5;
	send( "type=Vek_InitialConcEdit ex=0 ic=0 ms=0 fitUI=0" );
	EXPECT_EQ( 1, (int)pull().size() );
	EXPECT_EQ( 1, queuedWith( "Vek_ExpViewRebuild" ) );
	send( "type=Vek_InitialConcEdit ex=0 ic=1 ms=0 fitUI=1" ); // still non-zero: no rebuild
	EXPECT_TRUE( pull().empty() );
	// Messages naming what does not exist are ignored.
	for ( const char* bad : { "ex=5 ic=0 ms=0", "ex=0 ic=9 ms=0", "ex=0 ic=0 ms=3", "ex=-1 ic=0 ms=0" } )
		send( std::string( "type=Vek_InitialConcEdit fitUI=0 " ) + bad );
	EXPECT_TRUE( pull().empty() );
}

TEST_F( Conc, SeriesRestructuring ) {
	build( "A + B = C" );
	exp( 0 )->newMixstep( nullptr, 0.5, 1.0 );
	compileAll();
	// Create: five values make four members.
	std::string q = seriesEdit( "which=0 seriesCount=5 val0=1 val1=2 val2=3 val3=4 val4=5" );
	EXPECT_NE( std::string::npos, q.find( "Vek_ModelDirty exp=0" ) );
	EXPECT_EQ( 5, kSystem.experiments.count );
	EXPECT_EQ( ( std::vector<double>{ 1, 2, 3, 4, 5 } ), seriesValues() );
	EXPECT_EQ( 1, rebuilds );
	KineticExperiment* second = exp( 1 );
	// The same values again change nothing.
	EXPECT_EQ( "", seriesEdit( "which=0 seriesCount=5 val0=1 val1=2 val2=3 val3=4 val4=5" ) );
	EXPECT_EQ( second, exp( 1 ) );
	EXPECT_EQ( 1, rebuilds );
	// Resize.
	seriesEdit( "which=0 seriesCount=3 val0=7 val1=8 val2=9" );
	EXPECT_EQ( ( std::vector<double>{ 7, 8, 9 } ), seriesValues() );
	// The fixed flag alone: no new members, the key set.
	KineticExperiment* kept = exp( 1 );
	seriesEdit( "which=0 seriesCount=3 isFixedConcentration=1 val0=7 val1=8 val2=9" );
	EXPECT_EQ( kept, exp( 1 ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "fixedReagentMix0A", 0 ) );
	// To equilibrium: a titration range plots the last step.
	exp( 0 )->mixstepDomain = -1;
	q = seriesEdit(
	    "which=0 seriesCount=2 isEquilibrium=1 val0=0.1 val1=0.1 start=0.1 end=100 steps=10 isExp=1" );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "isEquilibrium", 0 ) );
	EXPECT_EQ( 10, exp( 0 )->properties.getI( "eqSteps", 0 ) );
	EXPECT_EQ( 100, exp( 0 )->properties.getD( "eqEnd", 0 ) );
	EXPECT_EQ( 1, exp( 0 )->mixstepDomain );
	EXPECT_EQ( 2, exp( 0 )->seriesCount( 1 ) );
	EXPECT_NE( std::string::npos, q.find( "ZUISet key=disabled toZUI=Vek_MixstepShowAll0 val=1" ) );
	// And back to a list.
	q = seriesEdit( "which=0 seriesCount=2 val0=3 val1=6" );
	EXPECT_FALSE( exp( 0 )->properties.has( "isEquilibrium" ) );
	EXPECT_FALSE( exp( 0 )->properties.has( "eqSteps" ) );
	EXPECT_NE( std::string::npos, q.find( "ZUISet key=disabled toZUI=Vek_MixstepShowAll0 val=0" ) );
	EXPECT_EQ( ( std::vector<double>{ 3, 6 } ), seriesValues() );
	// A purge of B in the second step reaches every member.
	exp( 0 )->properties.putI( "mixstepSelected", 1 );
	seriesEdit( "which=1 seriesCount=1 isPurge=1 holdPurge=1 val0=20" );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "purgeReagentMix1B", 0 ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "purgeReagentMix1BHold", 0 ) );
	EXPECT_EQ( 20, conc( 0, 1, 1 )->value );
	EXPECT_EQ( 20, conc( 1, 1, 1 )->value );
	EXPECT_EQ( 2, kSystem.experiments.count );
	// A single value for the series variable dissolves the series.
	exp( 0 )->properties.putI( "mixstepSelected", 0 );
	seriesEdit( "which=0 seriesCount=1 val0=4" );
	EXPECT_EQ( 1, kSystem.experiments.count );
	EXPECT_EQ( -1, exp( 0 )->reagentIndexForSeries );
}

// A series in any unit of concentration: values near 1e-16 (femtomolar in
// molar and below) that are edited take the new values, and the same values
// typed again (within a unit of rounding) change nothing. (Values that
// differed by less than 2.2e-16 were taken as unchanged, so such an edit was
// ignored.)
TEST_F( Conc, SeriesEditsOfSmallValuesAreTakenAndTheSameValuesAreNoEdit ) {
	struct Case {
		const char* what;
		std::vector<double> before, after;
		bool edit;
	} cases[] = {
	    { "femtomolar values edited", { 1e-15, 2e-15, 3e-15 }, { 1.1e-15, 2e-15, 3.2e-15 }, true },
	    { "values near 1e-17 edited", { 1e-17, 2e-17 }, { 2e-17, 4e-17 }, true },
	    { "the same small values", { 1e-17, 2e-17 }, { 1e-17, 2e-17 }, false },
	    { "the same values within a unit of rounding", { 0.1, 3.0 }, { 0.1, nextafter( 3.0, 4.0 ) }, false },
	    { "ordinary values edited", { 1.0, 2.0 }, { 1.0, 2.5 }, true },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		build( "A + B = C" );
		makeSeries( 0, 0, c.before );
		ASSERT_EQ( c.before, seriesValues() );
		pull();
		std::string keys = "which=0 seriesCount=" + std::to_string( c.after.size() );
		for ( size_t j = 0; j < c.after.size(); j++ )
			keys += " val" + std::to_string( j ) + "=" + varSeriesExactText( c.after[j] );
		int rebuildsBefore = rebuilds;
		std::string q = seriesEdit( keys.c_str() );
		EXPECT_EQ( c.edit, q.find( "Vek_ModelDirty exp=0" ) != std::string::npos ) << q;
		EXPECT_EQ( c.edit ? rebuildsBefore + 1 : rebuildsBefore, rebuilds );
		EXPECT_EQ( c.edit ? c.after : c.before, seriesValues() );
	}
}

TEST_F( Conc, ConflictsAndTheLimitDiscardTheEdit ) {
	struct Row {
		const char* name;
		void ( *setup )();
		const char* title;
		const char* text;
	} rows[] = {
	    { "condition series", []() { exp( 0 )->properties.putI( "seriesType", 1 ); }, "Conflict",
	      "You may not define a reagent concentration series when the experiment already has a voltage, "
	      "temperature, or solvent concentration series.  Your last edit will be discarded." },
	    { "pulse-chase", []() { exp( 0 )->properties.putI( "isPulseChase", 1 ); }, "Conflict",
	      "You may not define a series or equilibrium experiment when the experiment is already setup for "
	      "pulse-chase.  Your last edit will be discarded." },
	    { "256 experiments",
	      []() {
		      PMutexLock lock( kSystem.simulationLock );
		      while ( kSystem.experiments.count < 255 )
			      kSystem.newExperiment();
	      },
	      "Too Many Experiments", nullptr },
	};
	for ( auto& row : rows ) {
		SCOPED_TRACE( row.name );
		build( "A + B = C" );
		row.setup();
		compileAll();
		int before = kSystem.experiments.count;
		rebuilds = 0;
		boxes.clear();
		seriesEdit( "which=0 seriesCount=3 val0=1 val1=2 val2=3" );
		EXPECT_EQ( before, kSystem.experiments.count );
		EXPECT_EQ( 1, rebuilds ); // the fields are restored
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( row.title, boxes[0].title );
		if ( row.text ) {
			EXPECT_EQ( row.text, boxes[0].text );
		}
		EXPECT_EQ( 0, queuedWith( "Vek_ModelDirty" ) );
	}
	// Two members fit beside 254 others.
	boxes.clear();
	seriesEdit( "which=0 seriesCount=2 val0=1 val1=2" );
	EXPECT_TRUE( boxes.empty() );
	EXPECT_EQ( 256, kSystem.experiments.count );
}

TEST_F( Conc, MessagesNamingNothingAreIgnored ) {
	build( "A + B = C", 2 );
	for ( const char* bad :
	      { "exp=1 which=0 seriesCount=2 val0=1 val1=2", "exp=0 which=5 seriesCount=2 val0=1 val1=2",
	        "exp=0 which=0 seriesCount=0", "exp=0 which=0 seriesCount=2 val0=1",
	        "exp=0 which=0 seriesCount=2 val0=1 val1=inf" } ) {
		send( std::string( "type=Vek_InitialConcSeriesEdit " ) + bad );
		EXPECT_TRUE( pull().empty() ) << bad;
		EXPECT_EQ( 2, kSystem.experiments.count );
	}
}

TEST_F( Conc, PHSeriesBecomesConcentrations ) {
	build( "A + pH = C" );
	seriesEdit( "which=1 seriesCount=2 val0=7 val1=6", "Vek_InitialConcSeriesEditpH" );
	std::vector<double> v = seriesValues();
	ASSERT_EQ( 2u, v.size() );
	EXPECT_NEAR( 0.1, v[0], 1e-12 );
	EXPECT_NEAR( 1.0, v[1], 1e-12 );
	seriesEdit( "which=1 seriesCount=2 isEquilibrium=1 val0=7 val1=7 start=7 end=6 steps=5 isExp=0",
	            "Vek_InitialConcSeriesEditpH" );
	EXPECT_NEAR( 1.0, exp( 0 )->properties.getD( "eqStart", 0 ), 1e-12 ); // 10^(6 - end)
	EXPECT_NEAR( 0.1, exp( 0 )->properties.getD( "eqEnd", 0 ), 1e-12 );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "eqStepsExp", 0 ) );
}

TEST_F( Conc, HoldFixedFlagsOverASeries ) {
	build( "A + B = C" );
	conc( 0, 0, 1 )->value = 2;
	makeSeries( 0, 0, { 1, 2, 3 } );
	send( "type=Vek_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0" );
	for ( int j = 0; j < 3; j++ )
		EXPECT_EQ( 0, conc( j, 0, 0 )->fitFlag ) << j;
	pull();
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=-2" ) );
	for ( int j = 0; j < 3; j++ )
		conc( j, 0, 1 )->fitFlag = 1;
	send( "type=Vek_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=1" ); // not the series variable
	EXPECT_EQ( 0, conc( 0, 0, 1 )->fitFlag );
	EXPECT_EQ( 1, conc( 1, 0, 1 )->fitFlag );
	EXPECT_EQ( 1, conc( 2, 0, 1 )->fitFlag );
	send( "type=Vek_HoldInitialConcFixedChanged fixed=0 exp=0 ms=0 r=1" );
	EXPECT_EQ( 1, conc( 0, 0, 1 )->fitFlag );
}

TEST_F( Conc, ReagentsOnlyInsideTheRepeatedChainAreLeftOut ) {
	build( "A = B\nX = Y\nC = D" ); // pairs 0, 2 and 4; the chain is pair 2
	kSystem.properties.putI( "modelRepeatReactionUI", 0 );
	kSystem.properties.putI( "preprocessedLinkedReactionCount", 2 );
	kSystem.properties.putI( "preprocessedLinkedReactionStride", 1 );
	std::vector<ZUI*> fields = populate( 0, 0 );
	std::vector<int> shownReagents;
	for ( ZUI* f : fields )
		shownReagents.push_back( f->getI( "reagentIndex" ) );
	std::vector<int> want;
	for ( const char* name : { "A", "B", "C", "D" } )
		want.push_back( kSystem.reagentFindByName( name ) );
	std::sort( want.begin(), want.end() );
	EXPECT_EQ( want, shownReagents );
	kSystem.properties.putI( "modelRepeatReactionUI", 1 );
	EXPECT_EQ( 6u, populate( 0, 0 ).size() );
}

} // namespace

namespace {

// Three concentrations typed key by key into a concentration field, through
// the real routing: the click opens the field's editor, the keys go to the
// focused editor, enter hands the text to the field, and the field's
// message makes a three-member series.
TEST_F( Conc, ThreeValuesTypedByKeysMakeAThreeMemberSeries ) {
	build( "A + B = C" );
	std::vector<ZUI*> fields = populate( 0, 0 );
	static ZUI* field;
	static int uniqueCount;
	field = fields[0];
	uniqueCount = -1;
	field->w = 80, field->h = 16;
	// The restructure frees the parameter records the field points into; the
	// editor's removal kills its fields with them, as here.
	controlPanelBuilders.viewExperimentsRemove = [] {
		if ( !field ) return;
		uniqueCount = field->getI( "uniqueCount" );
		field->parent->killChildren();
		ZUI::zuiGarbageCollect();
		field = nullptr;
	};
	click( field );
	for ( int f = 0; f < 3; f++ )
		frame( 0.1 * f );
	ZUI* editor = field->headChild;
	ASSERT_EQ( 0, editor->hidden );
	// The editor opens on the field's value: select it all and type over it.
	editor->putS( "text", "" );
	for ( const char* key : { "1", ",", " ", "2", ",", " ", "4", "\n" } ) {
		ZHashTable* k = new ZHashTable;
		k->putS( "type", "Key" );
		k->putS( "which", key );
		zMsgQueue( k );
		frame( 1 );
	}
	for ( int f = 0; f < 4; f++ )
		frame( 2 + f );
	EXPECT_EQ( 3, kSystem.experiments.count );
	EXPECT_EQ( ( std::vector<double>{ 1, 2, 4 } ), seriesValues() );
	EXPECT_EQ( 3, uniqueCount );
	EXPECT_EQ( nullptr, field ) << "the field went with the rebuild";
}

} // namespace
