// Tests of the fit options on the real interface file: the constraint-mode
// truth table (state x which x value gives the new state and the queued
// selections), the fitter switch, cycles and paths present and absent,
// targets stored under their path text, the modes of a project as it is
// opened (the same in the window and in the automatic test), the
// normalisation switch, and the fitter's initial damping and tolerances
// (their fields bound to what a fit reads, values typed kept or refused as
// a table, kept across save and open).
#include "ui_fitoptions.h"

#include "modelpanel.h"
#include "queuedmessages.h"

#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_autotest.h"
#include "vek_options.h"
#include "vek_runsettings.h"
#include "vek_vars.h"
#include "zui_var.h"

#include <math.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

class FitOptions : public ModelPanelTree {
  public:
	void SetUp() override {
		ModelPanelTree::SetUp();
		setModes( 0 );
		Vek_fitWhichFitter = 1;
		gAutotest = 0;
	}
	void TearDown() override {
		setModes( 0 );
		Vek_fitWhichFitter = 1;
		ModelPanelTree::TearDown();
	}
	// Modes as four bits, Box the lowest.
	static void setModes( int bits ) {
		for ( int k = 0; k < LEVMAR_MODES; k++ )
			*levmarModeVariable( k ) = ( bits >> k ) & 1;
	}
	static int modes() {
		int bits = 0;
		for ( int k = 0; k < LEVMAR_MODES; k++ )
			bits |= ( *levmarModeVariable( k ) ? 1 : 0 ) << k;
		return bits;
	}
};

std::string sel( const char* widget, int v ) {
	return std::string( "key=selected toZUI=" ) + widget + " type=ZUISet val=" + std::to_string( v );
}

enum { B = 1, L = 2, C = 4, P = 8 };

TEST_F( FitOptions, ConstraintModeTruthTable ) {
	struct Case {
		int state, which, val;
		int after;
		std::vector<std::string> queued;
	} cases[] = {
	    // Linear on turns Ln and Box on.
	    { 0, 3, 1, B | L | P, { sel( "levmarLinear", 1 ), sel( "levmarLn", 1 ), sel( "levmarBox", 1 ) } },
	    { 0, 2, 1, B | L | C, { sel( "levmarCycle", 1 ), sel( "levmarLn", 1 ), sel( "levmarBox", 1 ) } },
	    // Ln on alone falls back off; Box stays on.
	    { 0, 1, 1, B, { sel( "levmarLn", 1 ), sel( "levmarBox", 1 ), sel( "levmarLn", 0 ) } },
	    { 0, 0, 1, B, { sel( "levmarBox", 1 ), sel( "levmarLn", 0 ) } },
	    // Box off turns all four off.
	    { B | L | C | P,
	      0,
	      0,
	      0,
	      { sel( "levmarBox", 0 ), sel( "levmarLn", 0 ), sel( "levmarCycle", 0 ), sel( "levmarLinear", 0 ),
	        sel( "levmarLn", 0 ) } },
	    { B | L | C | P,
	      1,
	      0,
	      B,
	      { sel( "levmarLn", 0 ), sel( "levmarCycle", 0 ), sel( "levmarLinear", 0 ), sel( "levmarLn", 0 ) } },
	    // Cycle off while Linear is on keeps Ln; both off turn it off.
	    { B | L | C | P, 2, 0, B | L | P, { sel( "levmarCycle", 0 ) } },
	    { B | L | P, 3, 0, B, { sel( "levmarLinear", 0 ), sel( "levmarLn", 0 ) } },
	    // A mode already so: nothing.
	    { B | L | C, 2, 1, B | L | C, {} },
	    { 0, 3, 0, 0, {} },
	    // Anything else than 0 is on.
	    { B, 3, 5, B | L | P, { sel( "levmarLinear", 1 ), sel( "levmarLn", 1 ), sel( "levmarBox", 1 ) } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( ::testing::Message() << c.state << " " << c.which << " " << c.val );
		setModes( c.state );
		handlerQueued();
		now( "type=Vek_FitLevmarOption which=" + std::to_string( c.which ) +
		     " val=" + std::to_string( c.val ) );
		EXPECT_EQ( c.after, modes() );
		EXPECT_EQ( c.queued, handlerQueued() );
	}
}

TEST_F( FitOptions, EveryStateStaysConsistent ) {
	// From every consistent state, every switch leads to a consistent state
	// whose check boxes end as the modes: Ln only with Cycle or Linear, those
	// two only with Box and Ln.
	auto consistent = []( int s ) {
		if ( ( s & L ) && !( s & ( C | P ) ) ) return false;
		if ( ( s & ( C | P ) ) && ( s & ( B | L ) ) != ( B | L ) ) return false;
		return true;
	};
	static const char* const widgets[4] = { "levmarBox", "levmarLn", "levmarCycle", "levmarLinear" };
	int visited = 0;
	for ( int s = 0; s < 16; s++ ) {
		if ( !consistent( s ) ) continue;
		for ( int which = 0; which < 4; which++ )
			for ( int val = 0; val < 2; val++ ) {
				SCOPED_TRACE( ::testing::Message() << s << " " << which << " " << val );
				setModes( s );
				handlerQueued();
				now( "type=Vek_FitLevmarOption which=" + std::to_string( which ) +
				     " val=" + std::to_string( val ) );
				int after = modes();
				EXPECT_TRUE( consistent( after ) );
				if ( ( ( s >> which ) & 1 ) == val ) {
					EXPECT_EQ( s, after );
				}
				if ( val && which != 1 ) {
					EXPECT_TRUE( ( after >> which ) & 1 ) << "the mode asked for is on";
				}
				int shown[4] = { ( s & 1 ), ( s >> 1 ) & 1, ( s >> 2 ) & 1, ( s >> 3 ) & 1 };
				for ( const std::string& m : handlerQueued() )
					for ( int k = 0; k < 4; k++ )
						if ( m.find( std::string( "toZUI=" ) + widgets[k] + " " ) != std::string::npos )
							shown[k] = m.back() - '0';
				for ( int k = 0; k < 4; k++ )
					EXPECT_EQ( ( after >> k ) & 1, shown[k] ) << widgets[k];
				visited++;
			}
	}
	EXPECT_EQ( 5 * 8, visited );
}

TEST_F( FitOptions, StaleModesAndTheAutomaticTestChangeNothing ) {
	setModes( B );
	for ( const char* m : { "type=Vek_FitLevmarOption which=4 val=1",
	                        "type=Vek_FitLevmarOption which=-1 val=0", "type=Vek_FitLevmarOption val=1" } ) {
		now( m );
		EXPECT_EQ( B, modes() ) << m;
	}
	gAutotest = 1;
	now( "type=Vek_FitLevmarOption which=3 val=1" );
	now( "type=Vek_FitUseLevmar val=0" );
	EXPECT_EQ( B, modes() );
	EXPECT_EQ( 1, Vek_fitWhichFitter );
	gAutotest = 0;
	EXPECT_TRUE( handlerQueued().empty() );
}

TEST_F( FitOptions, TheFitterSwitchHidesTheBoundRows ) {
	mechanism( "A = B" );
	projectOptions.putI( "rateBoundariesDisplay", 1 );
	rebuildRates();
	ASSERT_NE( nullptr, find( "k+1L0" ) );
	now( "type=Vek_FitUseLevmar val=0" );
	EXPECT_EQ( 0, Vek_fitWhichFitter );
	EXPECT_EQ( 1, find( "rateBoundariesDisplay" )->hidden );
	EXPECT_EQ( nullptr, find( "k+1L0" ) );
	now( "type=Vek_FitUseLevmar val=1" );
	EXPECT_EQ( 0, find( "rateBoundariesDisplay" )->hidden );
	EXPECT_NE( nullptr, find( "k+1L0" ) );
}

TEST_F( FitOptions, CyclesPresentAndAbsent ) {
	mechanism( "A = B" );
	handlerQueued();
	now( "type=Vek_UpdateThermodynamicCyclesForSystem modelEdit=1" );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_FitLevmarOption val=0 which=2",
	                                       "key=disabled toZUI=levmarCycle type=ZUISet val=1",
	                                       "toZUIGroup=levmarCycles type=ZUIHide" } ),
	           handlerQueued() );

	mechanism( "A = B\nB = C\nC = A" );
	now( "type=Vek_UpdateThermodynamicCyclesForSystem modelEdit=1" );
	EXPECT_EQ( ( std::vector<std::string>{ "key=disabled toZUI=levmarCycle type=ZUISet val=0",
	                                       "type=Vek_FitLevmarOption val=1 which=2",
	                                       "type=Vek_UpdateThermodynamicEqProduct",
	                                       "toZUIGroup=levmarCycles type=ZUIShow" } ),
	           handlerQueued() );
	now( "type=Vek_UpdateThermodynamicCyclesForSystem" );
	std::vector<std::string> q = handlerQueued();
	EXPECT_EQ( q.end(), std::find( q.begin(), q.end(), "type=Vek_FitLevmarOption val=1 which=2" ) )
	    << "only an edit of the model switches cycles on";

	// The products: k+ = 10 and k- = 1 round the cycle give 10^3 one way.
	now( "type=Vek_UpdateThermodynamicEqProduct" );
	ZUI* panel = find( "thermoCyclesPanel" );
	ASSERT_EQ( 2, childCount( panel ) );
	std::string product = panel->headChild->nextSibling->getS( "text", "" );
	EXPECT_TRUE( product == "1000.000" || product == "0.001" ) << product;
	EXPECT_EQ( 1, panel->headChild->getI( "wordWrap" ) );
	handlerQueued();
}

TEST_F( FitOptions, PathsPresentAbsentAndTargetsStoredUnderTheirText ) {
	mechanism( "A = B\nB = C\nC = D" );
	handlerQueued();
	now( "type=Vek_UpdateEQPathsForSystem" );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_FitLevmarOption val=0 which=3",
	                                       "key=disabled toZUI=levmarLinear type=ZUISet val=1",
	                                       "toZUIGroup=levmarPaths type=ZUIHide" } ),
	           handlerQueued() );

	ZHashTable m( 8 );
	m.putS( "type", "Vek_UpdateEQPathsForSystem" );
	m.putS( "text", "PATH:\nA = B\nB = C" );
	now( m );
	EXPECT_EQ( "PATH:\nA = B\nB = C",
	           kineticTableText( kSystem.properties, "pathConstraintsReactionText", "" ) );
	EXPECT_EQ(
	    ( std::vector<std::string>{ "key=disabled toZUI=levmarLinear type=ZUISet val=0",
	                                "type=Vek_FitLevmarOption val=1 which=3", "type=Vek_UpdatePathsEqProduct",
	                                "toZUIGroup=levmarPaths type=ZUIShow" } ),
	    handlerQueued() );
	ASSERT_EQ( 1, kSystemPaths.paths.count );
	std::string pathText = kSystemPaths.pathsText.items[0];

	now( "type=Vek_UpdatePathsEqProduct" );
	ZUI* panel = find( "pathConstraintsPanel" );
	ASSERT_EQ( 3, childCount( panel ) );
	ZUI* target = panel->headChild->nextSibling;
	EXPECT_EQ( 100.0, target->getD( "val" ) ) << "a path without a stored target";
	EXPECT_STREQ( "type=Vek_EqProductConstraintEdit index=0", target->getS( "sendMsgOnEditComplete" ) );
	EXPECT_STREQ( "100.000", target->nextSibling->getS( "text" ) ) << "(10/1)(10/1)";

	now( "type=Vek_EqProductConstraintEdit index=0 val=5" );
	EXPECT_EQ( 5.0, kSystem.properties.getD( ( "EQPATH:" + pathText ).c_str(), 0 ) );
	now( "type=Vek_UpdatePathsEqProduct" );
	EXPECT_EQ( 5.0, find( "pathConstraintsPanel" )->headChild->nextSibling->getD( "val" ) );
	now( "type=Vek_EqProductConstraintEdit index=1 val=7" );
	EXPECT_EQ( 1, kSystemPaths.paths.count );

	// The definitions typed in the editor, then cleared.
	handlerQueued();
	ZHashTable set( 8 );
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", "PATH:\nB = C\nC = D" );
	find( "reactionText" )->handleMsg( &set );
	now( "type=Vek_PathConstraintReactionsUpdate" );
	std::vector<ZHashTable*> q = handlerQueuedTables();
	ASSERT_EQ( 1u, q.size() );
	EXPECT_STREQ( "Vek_UpdateEQPathsForSystem", q[0]->getS( "type" ) );
	EXPECT_EQ( "PATH:\nB = C\nC = D", kineticTableText( *q[0], "text", "" ) );
	delete q[0];
	now( "type=Vek_ClearPathConstraintReactions" );
	frames( 2 );
	EXPECT_FALSE( kSystem.properties.has( "pathConstraintsReactionText" ) );
	EXPECT_EQ( 0, kSystemPaths.paths.count );
	EXPECT_EQ( 0, childCount( find( "pathConstraintsPanel" ) ) );
	EXPECT_EQ( 1, find( "levmarLinear" )->getI( "disabled" ) );
}

// A project opened gets its constraint modes as it is read, and the same
// ones whether the window opens it or the automatic test does (whose run
// ignores the mode messages): a text project, which holds no fit options,
// with a thermodynamic cycle gets cycle constraints with the Box and Ln
// they need; one without a cycle gets none; a project that holds its Cycle
// switch off keeps it off. The messages the load queues (the window's road)
// leave the modes so, and the run's report lists the modes and the cycle.
TEST_F( FitOptions, AnOpenedProjectGetsTheSameModesInTheWindowAndInTheAutomaticTest ) {
	const std::string triangle = "triangle.txt", line = "line.txt", held = "held.mec";
	std::ofstream( triangle ) << "model {\n reactions {\n  A = B\n  B = C\n  C = A\n }\n}\n";
	std::ofstream( line ) << "model {\n reactions {\n  A = B\n  B = C\n }\n}\n";
	// The triangle saved with its Cycle switch off (Box alone on).
	ASSERT_TRUE( modelLoad( triangle.c_str() ) );
	setModes( B );
	ASSERT_EQ( 1, modelSave( held.c_str() ) );
	drain();
	struct Case {
		const std::string& file;
		int before; // the modes of the project open before
		int modes;
	} cases[] = {
	    { triangle, 0, B | L | C },
	    { triangle, B | L | P, B | L | C },
	    { line, B | L | C, 0 },
	    { held, B | L | C, B },
	};
	for ( int autotest = 0; autotest < 2; autotest++ )
		for ( const Case& c : cases ) {
			SCOPED_TRACE( ::testing::Message()
			              << c.file << " from " << c.before << ( autotest ? " in a run" : "" ) );
			gAutotest = autotest;
			setModes( c.before );
			ASSERT_TRUE( modelLoad( c.file.c_str() ) );
			EXPECT_EQ( c.modes, modes() ) << "as it is read";
			for ( int guard = 0; guard < 100; guard++ ) {
				ZHashTable* m = zMsgDequeue();
				if ( !m ) break;
				if ( m->isS( "type", "Vek_UpdateThermodynamicCyclesForSystem" ) ||
				     m->isS( "type", "Vek_UpdateEQPathsForSystem" ) ||
				     m->isS( "type", "Vek_FitLevmarOption" ) )
					zMsgDispatchNow( m );
				else
					delete m;
			}
			EXPECT_EQ( c.modes, modes() ) << "after the load's messages";
			if ( autotest && c.file == triangle ) {
				std::string desc = getTestConfigurationDesc();
				EXPECT_NE( std::string::npos,
				           desc.find( "Levmar Box  : 1.\nLevmar Ln   : 1.\nLevmar Cycle: 1.\n  1: " ) )
				    << desc;
			}
		}
	gAutotest = 0;
	for ( const std::string& f : { triangle, line, held } )
		unlink( f.c_str() );
}

TEST_F( FitOptions, NormalisationSwitchesTheOneTypeForAll ) {
	globalFit.forceHomogenousNormalization = 0;
	globalFit.normalizeType = 3;
	handlerQueued();
	now( "type=Vek_FitNormalize val=0" );
	EXPECT_EQ( 1, globalFit.forceHomogenousNormalization );
	EXPECT_EQ( 0, globalFit.normalizeType );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_UpdateChi2Computation", "exp=-2 type=Vek_ModelDirty" } ),
	           handlerQueued() );
	now( "type=Vek_FitNormalize val=0" );
	EXPECT_TRUE( handlerQueued().empty() );
	now( "type=Vek_FitNormalize val=1" );
	EXPECT_EQ( 0, globalFit.forceHomogenousNormalization );
	handlerQueued();
	now( "type=Vek_FitSpectraTotal3D val=1" );
	EXPECT_EQ( 1, globalFit.properties.getI( "fitSpectraTotal3D", -1 ) );
	now( "type=Vek_FitSpectraComponentsPerExperiment val=0" );
	EXPECT_EQ( 0, globalFit.properties.getI( "fitSpectraComponentsPerExperiment", -1 ) );
	now( "type=Vek_FitSpectraAllowNegativeAbsorbance val=1" );
	EXPECT_EQ( 1, globalFit.properties.getI( "fitSpectraAllowNegativeAbsorbance", -1 ) );
}

// An experiment whose one observable was simulated flat at 1 and measured
// at 2 with a sigma of 0.5 at three times.
void measuredExperiment( KineticExperiment* e ) {
	PMutexLock guard( e->tracesLock );
	e->traceOC.init( 1, 8, 0, 0 );
	for ( double t : { 0.0, 1.0, 2.0 } ) {
		double one = 1.0;
		e->traceOC.add( t, &one );
	}
	KineticTrace* m = new KineticTrace( 1, 8 );
	m->init( 1, 8, 1, 0 );
	for ( double t : { 0.0, 1.0, 2.0 } ) {
		double two = 2.0, sigma = 0.5;
		m->add( t, &two, nullptr, &sigma );
	}
	e->measured.add( m );
	e->ownsMeasured = 1;
}

TEST_F( FitOptions, ChiSquareLabelsGoFromNoneToEachTracesOwnType ) {
	mechanism( "A = B" );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.newExperiment();
		kSystem.newExperiment();
		kSystem.addSeriesExperiment( 1, kSystem.reagentFindByName( "A" ), 0, 0 );
	}
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		measuredExperiment( kSystem.experiments.items[i] );
	globalFit.forceHomogenousNormalization = 0;
	globalFit.normalizeType = 0;
	now( "type=Vek_FitNormalize val=0" );
	frames( 1 );
	const std::string none = getNormalizeTypeString( NT_None );
	const std::string sigma = getNormalizeTypeString( NT_Sigma );
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		EXPECT_EQ( none, kineticTableText( e->properties, "chi2Normalized", "" ) ) << i;
		EXPECT_DOUBLE_EQ( 3.0, e->getExpSSE() ) << "three residuals of 1, unweighted";
	}
	now( "type=Vek_FitNormalize val=1" );
	frames( 1 );
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		EXPECT_EQ( sigma, kineticTableText( e->properties, "chi2Normalized", "" ) ) << i;
		EXPECT_DOUBLE_EQ( 12.0, e->getExpSSE() ) << "three residuals of 1 / 0.5";
	}
	// One residual-plot update per master.
	now( "type=Vek_UpdateChi2Computation" );
	std::vector<std::string> residualUpdates;
	for ( const std::string& m : handlerQueued() )
		if ( m.find( "type=Vek_ResidualPlotUpdate" ) != std::string::npos ) residualUpdates.push_back( m );
	EXPECT_EQ( ( std::vector<std::string>{ "expIndex=0 type=Vek_ResidualPlotUpdate",
	                                       "expIndex=1 type=Vek_ResidualPlotUpdate" } ),
	           residualUpdates );
}

// ---------------------------------------------------------------- the fitter's settings

// The four fields, their variables and project options, as a fit reads them.
struct Setting {
	const char* field;
	double* variable;
	const char* option;
	double RunSettings::*run;
	double dflt;
};
const Setting kSettings[] = {
    { "levmarInitialMu", &Vek_fitLevmarInitialMu, "fitLevmarInitialMu", &RunSettings::Vek_fitLevmarInitialMu,
      1e-4 },
    { "levmarTol1", &Vek_fitLevmarTol1, "fitLevmarTol1", &RunSettings::Vek_fitLevmarTol1, 1e-8 },
    { "levmarTol2", &Vek_fitLevmarTol2, "fitLevmarTol2", &RunSettings::Vek_fitLevmarTol2, 1e-8 },
    { "levmarTol3", &Vek_fitLevmarTol3, "fitLevmarTol3", &RunSettings::Vek_fitLevmarTol3, 1e-12 },
};

class FitSettings : public FitOptions {
  public:
	void SetUp() override {
		FitOptions::SetUp();
		modelClear( 1 ); // a new project: unchanged, the settings at their defaults
		setDefaultProjectOptions( 1, 1 );
		globalFitToModelUICreate();
		drain();
	}
	void TearDown() override {
		setDefaultProjectOptions( 1, 1 );
		FitOptions::TearDown();
	}
	// The field named ended its edit with text typed, as its editor reports
	// it; the edit's report is handled; the boxes queued come back.
	static std::vector<QueuedBox> typed( const char* field, const char* text ) {
		zuiVarTyped( field, text );
		std::vector<QueuedBox> boxes;
		for ( int guard = 0; guard < 100; guard++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) break;
			QueuedBox box;
			if ( m->isS( "type", "Vek_FitLevmarValue" ) ) {
				zMsgDispatchNow( m );
				continue;
			}
			if ( readQueuedBox( m, box ) ) boxes.push_back( box );
			delete m;
		}
		return boxes;
	}
	static double shown( const char* field ) {
		ZUIVar* v = (ZUIVar*)find( field );
		return v ? atof( v->getDoubleStr() ) : NAN;
	}
};

// The fields show the variables a fit reads (a fit's settings are copied
// from them when it is requested), at their defaults in a new project; they
// show while the constrained fitter is chosen.
TEST_F( FitSettings, TheFieldsShowWhatTheNextFitReads ) {
	for ( const Setting& s : kSettings ) {
		SCOPED_TRACE( s.field );
		ZUI* f = find( s.field );
		ASSERT_NE( nullptr, f );
		EXPECT_STREQ( "ZUIVar", f->getS( "class", "" ) );
		EXPECT_EQ( (void*)s.variable, f->getp( "valPtr", nullptr ) );
		EXPECT_EQ( s.dflt, *s.variable );
		EXPECT_DOUBLE_EQ( s.dflt, shown( s.field ) );
		*s.variable = 0.25;
		EXPECT_DOUBLE_EQ( 0.25, shown( s.field ) );
		EXPECT_EQ( 0.25, runSettingsNow().*s.run );
		*s.variable = s.dflt;
	}
	EXPECT_EQ( 0, find( "levmarSettings" )->getI( "hidden", 0 ) );
	now( "type=Vek_FitUseLevmar val=0" );
	EXPECT_EQ( 1, find( "levmarSettings" )->getI( "hidden", 0 ) );
	now( "type=Vek_FitUseLevmar val=1" );
	EXPECT_EQ( 0, find( "levmarSettings" )->getI( "hidden", 0 ) );
	// A project applied sets the fitter back; the panel follows when it is
	// brought into line.
	now( "type=Vek_FitUseLevmar val=0" );
	Vek_fitWhichFitter = 1;
	globalFitToModelUICreate();
	EXPECT_EQ( 0, find( "levmarSettings" )->getI( "hidden", 0 ) );
}

// A value typed into a field: kept (in the variable the next fit reads and
// in the project's options, the project changed) when the solver can use
// it; otherwise refused with a box that names the setting, the value and
// what it must be, the variable and the options keeping the value held.
// The initial damping and the step tolerance must be above 0, the gradient
// and chi-square tolerances may be 0; none may be negative or no number.
TEST_F( FitSettings, TypedValuesAreKeptOrRefusedWithTheReason ) {
	struct Case {
		const char* field;
		const char* text;
		int kept;
		double value;     // the value afterwards
		const char* says; // in the box of a refusal
	} cases[] = {
	    { "levmarInitialMu", "0.01", 1, 0.01, nullptr },
	    { "levmarInitialMu", "0", 0, 1e-4, "initial damping must be a positive number" },
	    { "levmarInitialMu", "-1", 0, 1e-4, "-1 cannot be used" },
	    { "levmarInitialMu", "abc", 0, 1e-4, "\"abc\" is not a number" },
	    { "levmarTol1", "0", 1, 0.0, nullptr },
	    { "levmarTol1", "1e-5", 1, 1e-5, nullptr },
	    { "levmarTol1", "-1e-8", 0, 1e-8, "gradient tolerance must be 0 or a positive number" },
	    { "levmarTol1", "nan", 0, 1e-8, "\"nan\" is not a number" },
	    { "levmarTol2", "0.001", 1, 1e-3, nullptr },
	    { "levmarTol2", "0", 0, 1e-8, "step tolerance must be a positive number" },
	    { "levmarTol2", "-2", 0, 1e-8, "It keeps its value, 1e-08." },
	    { "levmarTol3", "0", 1, 0.0, nullptr },
	    { "levmarTol3", "0.5", 1, 0.5, nullptr },
	    { "levmarTol3", "-0.5", 0, 1e-12, "chi2 tolerance must be 0 or a positive number" },
	    { "levmarTol3", "inf", 0, 1e-12, "\"inf\" is not a number" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.field ) + " typed as " + c.text );
		modelClear( 1 );
		setDefaultProjectOptions( 1, 1 );
		drain();
		const Setting* s = nullptr;
		for ( const Setting& k : kSettings )
			if ( !strcmp( k.field, c.field ) ) s = &k;
		ASSERT_NE( nullptr, s );
		std::vector<QueuedBox> boxes = typed( c.field, c.text );
		EXPECT_EQ( c.value, *s->variable );
		EXPECT_EQ( c.value, projectOptions.getD( s->option, -1 ) );
		EXPECT_EQ( c.value, runSettingsNow().*s->run );
		EXPECT_DOUBLE_EQ( c.value, shown( c.field ) );
		EXPECT_EQ( c.kept && c.value != s->dflt, projectChanged() );
		if ( c.kept ) {
			EXPECT_TRUE( boxes.empty() );
			continue;
		}
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Fit Setting Refused", boxes[0].title );
		EXPECT_NE( std::string::npos, boxes[0].text.find( c.says ) ) << boxes[0].text;
		EXPECT_NE( std::string::npos, boxes[0].text.find( "It keeps its value, " ) ) << boxes[0].text;
		// The others keep theirs.
		for ( const Setting& k : kSettings )
			EXPECT_EQ( k.dflt, *k.variable ) << k.field;
	}
	// A value kept earlier is the one a later refusal keeps.
	modelClear( 1 );
	setDefaultProjectOptions( 1, 1 );
	EXPECT_TRUE( typed( "levmarTol2", "0.125" ).empty() );
	ASSERT_EQ( 1u, typed( "levmarTol2", "-3" ).size() );
	EXPECT_EQ( 0.125, Vek_fitLevmarTol2 );
	EXPECT_EQ( 0.125, projectOptions.getD( "fitLevmarTol2", -1 ) );
	// A report from a field that is none of them changes nothing.
	now( "type=Vek_FitLevmarValue key=levmarTol9 val=-1" );
	EXPECT_TRUE( queuedOf( "Vek_MessageBox" ).empty() );
}

// The usable values, by the solver's own rules (all finite, none negative,
// the damping and the step tolerance above 0).
TEST_F( FitSettings, UsableValues ) {
	struct Case {
		const char* field;
		double value;
		int usable;
	} cases[] = {
	    { "levmarInitialMu", 1e-300, 1 },
	    { "levmarInitialMu", 0, 0 },
	    { "levmarInitialMu", 1e6, 1 },
	    { "levmarTol1", 0, 1 },
	    { "levmarTol1", -1e-300, 0 },
	    { "levmarTol1", INFINITY, 0 },
	    { "levmarTol2", 0, 0 },
	    { "levmarTol2", 1e-15, 1 },
	    { "levmarTol2", NAN, 0 },
	    { "levmarTol3", 0, 1 },
	    { "levmarTol3", -INFINITY, 0 },
	    { "levmarTol3", 2, 1 },
	    { "levmarBox", 1, 0 },
	    { "", 1, 0 },
	    { nullptr, 1, 0 },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.usable, levmarSettingUsable( c.field, c.value ) )
		    << ( c.field ? c.field : "null" ) << " " << c.value;
}

// The values typed are saved with the project and come back when it is
// opened; a new project has the defaults again.
TEST_F( FitSettings, TypedValuesAreSavedAndOpenedWithTheProject ) {
	const std::string text = "line.txt", saved = "settings.mec";
	std::ofstream( text ) << "model {\n reactions {\n  A = B\n }\n}\n";
	ASSERT_TRUE( modelLoad( text.c_str() ) );
	drain();
	const char* typedText[] = { "0.003", "2e-6", "5e-4", "0.25" };
	const double value[] = { 0.003, 2e-6, 5e-4, 0.25 };
	for ( int i = 0; i < 4; i++ )
		ASSERT_TRUE( typed( kSettings[i].field, typedText[i] ).empty() ) << kSettings[i].field;
	EXPECT_EQ( 1, projectChanged() );
	ASSERT_EQ( 1, modelSave( saved.c_str() ) );
	drain();
	modelClear( 1 );
	setDefaultProjectOptions( 1, 1 );
	for ( const Setting& s : kSettings )
		EXPECT_EQ( s.dflt, *s.variable ) << s.field << ": a new project has the default";
	ASSERT_TRUE( modelLoad( saved.c_str() ) );
	globalFitToModelUICreate();
	drain();
	for ( int i = 0; i < 4; i++ ) {
		EXPECT_EQ( value[i], *kSettings[i].variable ) << kSettings[i].field;
		EXPECT_EQ( value[i], runSettingsNow().*kSettings[i].run ) << kSettings[i].field;
		EXPECT_DOUBLE_EQ( value[i], shown( kSettings[i].field ) ) << kSettings[i].field;
	}
	for ( const std::string& f : { text, saved } )
		unlink( f.c_str() );
}

} // namespace
