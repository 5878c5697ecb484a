// Tests of KineticExperiment: defaults, mixing steps, observables, queries,
// copies and the series look-ups.
#include "kineticbase.h"
#include "zmat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a heap trace with one data row: each times[i] is added with the single value values[i],
// passed by address. For example, ({ 0, 1 }, { 1, 2 }) gives a trace whose cols is 2, as the tests
// check, so cols counts the time points. The caller hands the pointer on to an experiment list and
// never deletes it here.
KineticTrace* oneRowTrace( std::vector<double> times, std::vector<double> values ) {
	KineticTrace* t = new KineticTrace( 1, 16 );
	for ( size_t i = 0; i < times.size(); i++ )
		t->add( times[i], &values[i] );
	return t;
}

// Fills a trace held by value, such as a stack trace or a step's traceOC, instead of allocating
// one. init is called before the points are added so the trace takes the same one-row layout that
// oneRowTrace uses.
void fillOneRow( KineticTrace& t, std::vector<double> times, std::vector<double> values ) {
	t.init( 1, 16, 0, 0 );
	for ( size_t i = 0; i < times.size(); i++ )
		t.add( times[i], &values[i] );
}

// Collects the ids of the first mixstepCount steps, in order, so that a whole step list can be
// compared with one vector. Slots past the count are left out even though they hold ids of their
// own (-1 in a new experiment).
std::vector<int> stepIds( KineticExperiment* e ) {
	std::vector<int> out;
	for ( int m = 0; m < e->mixstepCount; m++ )
		out.push_back( e->mixsteps[m].id );
	return out;
}

std::string prop( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// Builds a parameter record for tests that fill s.paramInfo by hand. The record starts zeroed;
// every index field other than experiment and mixstep is then set to -1. snprintf truncates the
// name to fit p.name.
KineticParameterInfo record( int type, int experiment, int mixstep, const char* name, double value ) {
	KineticParameterInfo p = {};
	p.type = type;
	p.experiment = experiment;
	p.mixstep = mixstep;
	p.reagent = p.reaction = p.obsConst = p.qIndex = p.pIndex = -1;
	snprintf( p.name, sizeof( p.name ), "%s", name );
	p.value = value;
	return p;
}

// A system with the mechanism A + B = C and one experiment.
struct ExperimentFixture : ::testing::Test {
	KineticSystem s;
	KineticExperiment* e = nullptr;
	// Parsing "A + B = C" gives the three reagents and two reactions checked in
	// NewExperimentDefaults. ASSERT_EQ stops SetUp on failure, and gtest then does not run the
	// test body, so e is never used while it is still nullptr.
	void SetUp() override {
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C" ) );
		e = s.newExperiment();
	}
};

// ---------------------------------------------------------------------------
// Defaults and clearing
// ---------------------------------------------------------------------------

TEST_F( ExperimentFixture, NewExperimentDefaults ) {
	EXPECT_EQ( &s, e->system );
	EXPECT_EQ( 0, e->id );
	// The first experiment takes id 0, so the system's next id is 1.
	EXPECT_EQ( 1, s.nextExperimentId );
	EXPECT_EQ( -1, e->slaveToExperimentId );
	EXPECT_EQ( -1, e->mixstepIndexForSeries );
	EXPECT_EQ( -1, e->reagentIndexForSeries );
	EXPECT_EQ( 1, e->nextMixstepId );
	EXPECT_EQ( 1e-10, e->mixstepDilutionTime );
	EXPECT_EQ( 1, e->mixstepCount );
	EXPECT_EQ( -1, e->mixstepDomain );
	EXPECT_EQ( 0, e->mixsteps[0].id );
	EXPECT_EQ( 1.0, e->mixsteps[0].duration );
	EXPECT_EQ( 1.0, e->mixsteps[0].dilution );
	// The mixsteps array has slots beyond mixstepCount, and an unused slot holds id -1.
	EXPECT_EQ( -1, e->mixsteps[1].id );
	EXPECT_EQ( 0, e->equilibriumExperiment );
	EXPECT_EQ( KSS_IDLE, e->simulationStatus );
	EXPECT_EQ( 1, e->ownsMeasured );
	// No expressions and no equilibrium flag give 0. With equilibriumExperiment set, the count
	// grows by the reagent count (see EquilibriumFlagSizesTheErrorListWithReagents).
	EXPECT_EQ( 0, e->observableCount() );
	EXPECT_TRUE( e->properties.isThreadSafe() );
	EXPECT_EQ( nullptr, e->codeOC );
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		EXPECT_EQ( 0, e->fitContext.fitObservable[i] );
		EXPECT_EQ( nullptr, e->fitContext.evalTrace[i] );
	}
	EXPECT_EQ( 0, e->getExperimentIndex() );
	EXPECT_EQ( 3, e->reagentCount() );
	EXPECT_EQ( 2, e->reactionCount() );
}

TEST_F( ExperimentFixture, ClearKeepsMeasuredOnRequest ) {
	e->observableInstructions.add( strdup( "A" ) );
	e->measured.add( oneRowTrace( { 0, 1 }, { 1, 2 } ) );
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->properties.putS( "name", "kept" );
	// clear(1) keeps the measured traces, the properties and the id. It still sets system to
	// nullptr, leaves a single step and drops the observable expressions.
	e->clear( 1 );
	EXPECT_EQ( nullptr, e->system );
	EXPECT_EQ( 1, e->mixstepCount );
	EXPECT_EQ( 0, e->observableInstructions.count );
	EXPECT_EQ( 1, e->measured.count );
	EXPECT_EQ( "kept", prop( e->properties, "name" ) );
	EXPECT_EQ( 0, e->id );
	e->clear( 0 );
	EXPECT_EQ( 0, e->measured.count );
	// clear left system as nullptr. It is put back so the experiment refers to s again when the
	// fixture ends.
	e->system = &s;
}

TEST_F( ExperimentFixture, MeasuredTracesNotOwnedAreNotDeleted ) {
	KineticTrace borrowed;
	fillOneRow( borrowed, { 0, 1 }, { 3, 4 } );
	// With ownsMeasured at 0, measuredClear only empties the list. The trace lives on the stack,
	// so any delete of it would fail the test.
	e->ownsMeasured = 0;
	e->measured.add( &borrowed );
	e->measuredClear();
	EXPECT_EQ( 0, e->measured.count );
	EXPECT_EQ( 2, borrowed.cols ); // still alive and whole
}

// ---------------------------------------------------------------------------
// Mixing steps
// ---------------------------------------------------------------------------

TEST_F( ExperimentFixture, NewMixstepIdsAndTheStepLimit ) {
	// The new step takes id 1, the value nextMixstepId held before the call. The arguments are
	// dilution then duration.
	EXPECT_EQ( 1, e->newMixstep( nullptr, 0.5, 2.0 ) );
	EXPECT_EQ( 1, e->mixsteps[1].id );
	EXPECT_EQ( 0.5, e->mixsteps[1].dilution );
	EXPECT_EQ( 2.0, e->mixsteps[1].duration );
	while ( e->mixstepCount < MAX_MIX_STEPS )
		ASSERT_EQ( 1, e->newMixstep( nullptr, 1.0, 1.0 ) );
	// The 11 added steps take ids 1 to 11, so the next id is 12. The following test shows this
	// equals MAX_MIX_STEPS.
	EXPECT_EQ( 12, e->nextMixstepId );
}

TEST_F( ExperimentFixture, ThirteenthMixstepIsRefusedWithoutChange ) {
	while ( e->mixstepCount < MAX_MIX_STEPS )
		e->newMixstep( nullptr, 1.0, 1.0 );
	// A refused step returns 0 and changes nothing. The last slot keeps duration 1.0, not 9.0, and
	// neither the count nor the next id moves.
	EXPECT_EQ( 0, e->newMixstep( nullptr, 0.25, 9.0 ) );
	EXPECT_EQ( MAX_MIX_STEPS, e->mixstepCount );
	EXPECT_EQ( MAX_MIX_STEPS, e->nextMixstepId );
	EXPECT_EQ( 1.0, e->mixsteps[MAX_MIX_STEPS - 1].duration );
}

TEST_F( ExperimentFixture, DeletingTheFirstStepMovesTheOthersDown ) {
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->newMixstep( nullptr, 0.25, 3.0 );
	e->mixsteps[1].dataRefs.add( new KineticExperiment::Mixstep::MixstepDataRef );
	e->mixsteps[1].dataRefs.items[0]->dataId = 7;
	fillOneRow( e->mixsteps[2].traceOC, { 0, 1 }, { 5, 6 } );
	// Removing step 0 shifts the later steps down with their ids (1 and 2 are kept, not
	// renumbered), their data references and their traceOC. The new first step's dilution becomes
	// 1.0 (it was 0.5), the vacated slot is emptied, measuredRefsDirty is set, and nextMixstepId
	// stays 3.
	e->delMixstep( 0 );
	EXPECT_EQ( ( std::vector<int>{ 1, 2 } ), stepIds( e ) );
	EXPECT_EQ( 1.0, e->mixsteps[0].dilution ); // the first step never dilutes
	EXPECT_EQ( 2.0, e->mixsteps[0].duration );
	EXPECT_EQ( 0.25, e->mixsteps[1].dilution );
	ASSERT_EQ( 1, e->mixsteps[0].dataRefs.count );
	EXPECT_EQ( 7, e->mixsteps[0].dataRefs.items[0]->dataId );
	EXPECT_EQ( 2, e->mixsteps[1].traceOC.cols );
	EXPECT_EQ( 0, e->mixsteps[2].traceOC.cols ); // the vacated slot holds nothing
	EXPECT_EQ( 0, e->mixsteps[2].dataRefs.count );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( 3, e->nextMixstepId );
}

TEST_F( ExperimentFixture, DeletingTheLastStepMovesNothing ) {
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->newMixstep( nullptr, 0.25, 3.0 );
	e->mixsteps[0].dilution = 0.75;
	// Deleting the last step leaves the earlier ones as they were, including a first-step dilution
	// of 0.75 that was never forced back to 1.0.
	e->delMixstep( 2 );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), stepIds( e ) );
	EXPECT_EQ( 0.75, e->mixsteps[0].dilution );
	EXPECT_EQ( 0.5, e->mixsteps[1].dilution );
}

TEST_F( ExperimentFixture, DeletingAStepAdjustsSeriesStepAndDomain ) {
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->mixstepIndexForSeries = 2;
	e->mixstepDomain = 2;
	// An index that points past the deleted step moves down with it: 2 becomes 1 for both the
	// series step and the domain.
	e->delMixstep( 0 );
	EXPECT_EQ( 1, e->mixstepIndexForSeries );
	EXPECT_EQ( 1, e->mixstepDomain );
	// The step used by the series cannot be deleted. The call fails an assertion, and EXPECT_DEATH
	// matches the assertion text.
	EXPECT_DEATH( e->delMixstep( 1 ), "mixstep != mixstepIndexForSeries" );
}

TEST_F( ExperimentFixture, MixstepInfo ) {
	e->mixsteps[0].duration = 2.0;
	e->newMixstep( nullptr, 0.5, 3.0 );
	double start, end, dilution;
	// The start is the sum of the earlier durations. Step 0 lasts 2.0, so step 1 starts at 2.0 and
	// ends at 2.0 + 3.0 = 5.0; dilution is step 1's own value.
	e->mixstepInfo( 1, start, end, dilution );
	EXPECT_EQ( 2.0, start );
	EXPECT_EQ( 5.0, end );
	EXPECT_EQ( 0.5, dilution );
	// Index 2 equals mixstepCount, so the bounds assertion fires.
	EXPECT_DEATH( e->mixstepInfo( 2, start, end, dilution ), "mixstep < mixstepCount" );
}

TEST_F( ExperimentFixture, StepDurationReachesSlavesAndMarksThem ) {
	e->newMixstep( nullptr, 1.0, 1.0 );
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, 0, 0 );
	KineticExperiment* other = s.newExperiment();
	other->newMixstep( nullptr, 1.0, 1.0 );
	// A duration change reaches the slave made by addSeriesExperiment and marks both experiments
	// dirty. It does not reach an unrelated experiment.
	e->mixstepSetDuration( 1, 4.0 );
	EXPECT_EQ( 4.0, e->mixsteps[1].duration );
	EXPECT_EQ( 4.0, slave->mixsteps[1].duration );
	EXPECT_EQ( 1.0, other->mixsteps[1].duration );
	EXPECT_EQ( 1, e->measuredRefsDirty );
	EXPECT_EQ( 1, slave->measuredRefsDirty );
	EXPECT_EQ( 0, other->measuredRefsDirty );

	// The flags are reset so that the next check sees only the effect of the dilution change. That
	// change is copied to the slave but does not mark either experiment dirty.
	e->measuredRefsDirty = slave->measuredRefsDirty = 0;
	e->mixstepSetDilution( 1, 0.5 );
	EXPECT_EQ( 0.5, slave->mixsteps[1].dilution );
	EXPECT_EQ( 1.0, other->mixsteps[1].dilution );
	EXPECT_EQ( 0, e->measuredRefsDirty + slave->measuredRefsDirty );
}

TEST_F( ExperimentFixture, ReagentFixedMatrix ) {
	e->newMixstep( nullptr, 1.0, 1.0 );
	ZMat fixed;
	// The matrix has one row per reagent and one column per step: 3 rows by 2 columns of int32.
	// Nothing is fixed here, so the call returns 0.
	EXPECT_EQ( 0, e->getReagentFixedMatrix( fixed, nullptr ) );
	EXPECT_EQ( 3, fixed.rows );
	EXPECT_EQ( 2, fixed.cols );
	EXPECT_EQ( zmatS32, fixed.type );

	// A fixedReagentMix<step><reagent> key counts by its presence, so step 1 of A becomes cell (0,
	// 1). A purgeReagentMix<step><reagent>Hold key counts by its value: step 0 of C with 1 sets
	// cell (2, 0), while step 1 with 0 leaves cell (2, 1) at 0.
	e->properties.putI( "fixedReagentMix1A", 0 ); // presence counts, not the value
	e->properties.putI( "purgeReagentMix0CHold", 1 );
	e->properties.putI( "purgeReagentMix1CHold", 0 );
	EXPECT_EQ( 1, e->getReagentFixedMatrix( fixed, nullptr ) );
	EXPECT_EQ( 0, fixed.getI( 0, 0 ) );
	EXPECT_EQ( 1, fixed.getI( 0, 1 ) );
	EXPECT_EQ( 1, fixed.getI( 2, 0 ) );
	EXPECT_EQ( 0, fixed.getI( 2, 1 ) );

	ZTLVec<int> skip;
	skip.setCount( 3 );
	skip.items[0] = skip.items[2] = 1;
	// Skipping reagents 0 and 2 (A and C) leaves nothing fixed, so the result is again 0.
	EXPECT_EQ( 0, e->getReagentFixedMatrix( fixed, &skip ) );
}

// ---------------------------------------------------------------------------
// Observables and other queries
// ---------------------------------------------------------------------------

TEST_F( ExperimentFixture, ObservableErrorsValidity ) {
	e->observableInstructions.add( strdup( "A" ) );
	e->observableInstructions.add( strdup( "B+c" ) );
	// Sizes the error list to the two expressions. The list is valid while every error is 0, and
	// error 2 in slot 1 makes it invalid.
	e->observableErrorResize();
	EXPECT_EQ( 1, e->observableInstructionsValid() );
	e->observableError.items[1] = 2;
	EXPECT_EQ( 0, e->observableInstructionsValid() );
	e->observableError.setCount( 1 );
	// An error list shorter than the expression list fails an assertion instead of returning 0.
	EXPECT_DEATH( e->observableInstructionsValid(), "count == observableError.count" );
}

TEST_F( ExperimentFixture, EquilibriumFlagSizesTheErrorListWithReagents ) {
	e->observableInstructions.add( strdup( "A" ) );
	e->observableErrorResize();
	e->equilibriumExperiment = 1; // as a stored block can bring it
	// One expression plus the 3 reagents gives 4. The resize below follows that count.
	EXPECT_EQ( 4, e->observableCount() );
	e->observableErrorResize();
	EXPECT_EQ( 4, e->observableError.count );
	EXPECT_EQ( 1, e->observableInstructionsValid() );
}

TEST_F( ExperimentFixture, ReagentsEmptyFromInitialConcentrations ) {
	for ( int r = 0; r < 3; r++ ) {
		// Only step-0 initial concentrations of experiment 0 decide emptiness. Records 0 to 2 are
		// A, B and C at 0.0.
		KineticParameterInfo p = record( PI_INIT_COND, 0, 0, s.reagents.items[r], 0.0 );
		p.reagent = r;
		s.paramInfo.add( p );
	}
	s.paramInfo.add( record( PI_INIT_COND, 0, 1, "A", 5.0 ) ); // a later step does not count
	EXPECT_EQ( 1, e->reagentsEmpty() );
	// Record 1 is B in step 0. Any nonzero value, even 1e-9, makes the reagents non-empty.
	s.paramInfo.items[1].value = 1e-9;
	EXPECT_EQ( 0, e->reagentsEmpty() );
}

TEST_F( ExperimentFixture, ReagentsEmptyForEquilibrium ) {
	struct Case {
		double start, end, step;
		int steps, empty;
	} cases[] = {
	    { 0, 0, 1, 0, 1 }, { 0, 1, 0.1, 0, 0 }, { 0, 1, 0, 0, 1 }, { 0, 1, 0, 10, 0 }, { 1, 0, 0.5, 0, 0 },
	};
	// With isEquilibrium set, the answer comes from the eq range. In these cases it is empty when
	// start equals end, or when both eqStep and eqSteps are 0. A reversed range (1 to 0, step 0.5)
	// is not empty.
	e->properties.putI( "isEquilibrium", 1 );
	for ( const Case& c : cases ) {
		e->properties.putD( "eqStart", c.start );
		e->properties.putD( "eqEnd", c.end );
		e->properties.putD( "eqStep", c.step );
		e->properties.putI( "eqSteps", c.steps );
		EXPECT_EQ( c.empty, e->reagentsEmpty() )
		    << c.start << " " << c.end << " " << c.step << " " << c.steps;
	}
}

TEST_F( ExperimentFixture, ObservableConstantsOfThisExperiment ) {
	s.paramInfo.add( record( PI_OBS_CONST, -1, 0, "c", 1.0 ) );
	s.paramInfo.add( record( PI_OBS_CONST, -1, 0, "scale_1a", 1.0 ) );
	s.paramInfo.add( record( PI_OBS_CONST, -1, 0, "d", 1.0 ) );
	// Only constants named in the experiment's own table are returned, so scale_1a is left out.
	e->observableConstants.putI( "d", 0 );
	e->observableConstants.putI( "c", 1 );
	ZTLVec<KineticParameterInfo*> out;
	// The list starts with one stray entry, yet the results begin at items[0] and the count is 2,
	// so the call replaces the list rather than appending to it.
	out.add( nullptr );
	EXPECT_EQ( 2, e->getObservableConstantsForExperiment( out ) );
	EXPECT_STREQ( "c", out.items[0]->name ); // table order
	EXPECT_STREQ( "d", out.items[1]->name );
}

TEST_F( ExperimentFixture, TraceOCSLERPChoosesTheStepByEndTime ) {
	fillOneRow( e->traceOC, { 0, 3 }, { 0, 30 } );
	// With one step the whole traceOC is interpolated: 1.5 on the line from (0, 0) to (3, 30)
	// gives 15.
	EXPECT_DOUBLE_EQ( 15.0, e->getTraceOCSLERP( 1.5, 0, 0 ) ); // one step: the whole trace
	e->newMixstep( nullptr, 1.0, 2.0 );
	fillOneRow( e->mixsteps[0].traceOC, { 0, 1 }, { 100, 100 } );
	fillOneRow( e->mixsteps[1].traceOC, { 0, 2 }, { 0, 20 } );
	EXPECT_DOUBLE_EQ( 100.0, e->getTraceOCSLERP( 0.5, 0, 0 ) );
	EXPECT_DOUBLE_EQ( 0.0, e->getTraceOCSLERP( 1.0, 0, 0 ) ); // a step's end belongs to the next
	// Step 0 lasts 1.0 and step 1 lasts 2.0. Time 1.5 is local time 0.5 in step 1, whose line runs
	// from 0 to 20 over 2, which gives 5.
	EXPECT_DOUBLE_EQ( 5.0, e->getTraceOCSLERP( 1.5, 0, 0 ) );
	EXPECT_DOUBLE_EQ( 20.0, e->getTraceOCSLERP( 3.0, 0, 0 ) ); // beyond the end: the last step
	EXPECT_DOUBLE_EQ( 15.0, e->getTraceOCSLERP( 1.5, 0, 1 ) ); // whole trace on request
	// With no steps the call returns -1. The count is restored afterwards, since only the count
	// was changed.
	e->mixstepCount = 0;
	EXPECT_EQ( -1.0, e->getTraceOCSLERP( 1.5, 0, 0 ) );
	e->mixstepCount = 2;
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

TEST_F( ExperimentFixture, CopyTakesSettingsAndKeepsTheSourceId ) {
	e->newMixstep( nullptr, 0.5, 2.0 );
	e->mixstepDomain = 1;
	e->reagentIndexForSeries = 2;
	e->observableInstructions.add( strdup( "A+B" ) );
	e->observableErrorResize();
	e->properties.putS( "name", "source" );
	e->observableConstants.putI( "k", 0 );
	e->traceOCExtra.add( new KineticTrace );
	fillOneRow( e->traceOC, { 0, 1 }, { 1, 2 } );
	fillOneRow( e->mixsteps[1].traceOC, { 0, 1 }, { 3, 4 } );
	fillOneRow( e->weightingProfile, { 0, 1 }, { 1, 1 } );
	s.simulationStatusMarkDirty( e );

	KineticExperiment* c = s.newExperiment();
	// With 0, 0 neither measured data nor fit data is copied. The id comes from the source, so
	// both experiments now hold the same id, while system stays s and the simulation status is
	// idle despite the source being marked dirty.
	c->copy( *e, 0, 0 );
	EXPECT_EQ( e->id, c->id );
	EXPECT_EQ( &s, c->system );
	EXPECT_EQ( 2, c->mixstepCount );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), stepIds( c ) );
	EXPECT_EQ( 0.5, c->mixsteps[1].dilution );
	EXPECT_EQ( 2, c->mixsteps[1].traceOC.cols );
	EXPECT_EQ( 1, c->mixstepDomain );
	EXPECT_EQ( 2, c->nextMixstepId );
	EXPECT_EQ( 2, c->reagentIndexForSeries );
	ASSERT_EQ( 1, c->observableInstructions.count );
	EXPECT_STREQ( "A+B", c->observableInstructions.items[0] );
	// Expression strings are duplicated, not shared.
	EXPECT_NE( e->observableInstructions.items[0], c->observableInstructions.items[0] );
	EXPECT_EQ( 1, c->observableError.count );
	EXPECT_EQ( 2, c->traceOC.cols );
	EXPECT_EQ( 2, c->weightingProfile.cols );
	EXPECT_EQ( "source", prop( c->properties, "name" ) );
	EXPECT_TRUE( c->observableConstants.has( "k" ) );
	EXPECT_TRUE( c->properties.isThreadSafe() );
	EXPECT_EQ( 0, c->traceOCExtra.count ); // not copied
	EXPECT_EQ( KSS_IDLE, c->simulationStatus );
}

TEST_F( ExperimentFixture, CopyWithoutMeasuredKeepsOwnData ) {
	KineticExperiment* c = s.newExperiment();
	c->measured.add( oneRowTrace( { 0 }, { 9 } ) );
	c->mixsteps[0].dataRefs.add( new KineticExperiment::Mixstep::MixstepDataRef );
	e->measured.add( oneRowTrace( { 0, 1 }, { 1, 2 } ) );
	// Without the measured flag, the target keeps its own trace and its own data reference.
	c->copy( *e, 0, 0 );
	ASSERT_EQ( 1, c->measured.count );
	EXPECT_EQ( 1, c->measured.items[0]->cols );
	EXPECT_EQ( 1, c->mixsteps[0].dataRefs.count );
}

TEST_F( ExperimentFixture, CopyOfMeasuredDataFollowsOwnership ) {
	e->measured.add( oneRowTrace( { 0, 1 }, { 1, 2 } ) );
	e->measured.add( nullptr );
	e->mixsteps[0].dataRefs.add( new KineticExperiment::Mixstep::MixstepDataRef );
	e->mixsteps[0].dataRefs.add( nullptr );
	e->mixsteps[0].dataRefs.items[0]->scale = 2.0;
	e->measuredRefsDirty = 1;

	KineticExperiment* owner = s.newExperiment();
	// Owned source traces are copied deeply, and null slots in the traces and references stay
	// null. The dirty flag comes along with them.
	owner->copy( *e, 1, 0 );
	ASSERT_EQ( 2, owner->measured.count );
	EXPECT_NE( e->measured.items[0], owner->measured.items[0] ); // a copy of its own
	EXPECT_EQ( 2, owner->measured.items[0]->cols );
	EXPECT_EQ( nullptr, owner->measured.items[1] );
	ASSERT_EQ( 2, owner->mixsteps[0].dataRefs.count );
	EXPECT_EQ( 2.0, owner->mixsteps[0].dataRefs.items[0]->scale );
	EXPECT_EQ( nullptr, owner->mixsteps[0].dataRefs.items[1] );
	EXPECT_EQ( 1, owner->measuredRefsDirty );

	// A source that does not own its traces passes both the pointers and ownsMeasured 0 to the
	// copy. e is switched back to owning afterwards.
	e->ownsMeasured = 0; // a source whose traces belong elsewhere: both refer to them
	KineticExperiment* sharer = s.newExperiment();
	sharer->copy( *e, 1, 0 );
	EXPECT_EQ( 0, sharer->ownsMeasured );
	EXPECT_EQ( e->measured.items[0], sharer->measured.items[0] );
	e->ownsMeasured = 1;
}

TEST_F( ExperimentFixture, CopyNeverSharesAnEvaluationTrace ) {
	e->fitContext.fitObservable[0] = 1;
	e->fitContext.nPoints[0] = 5;
	e->fitContext.tEnd = 3.0;
	e->fitContext.evalTrace[0] = oneRowTrace( { 0, 1 }, { 1, 2 } );
	KineticExperiment* c = s.newExperiment();
	c->fitContext.evalTrace[1] = oneRowTrace( { 0 }, { 7 } ); // replaced by the copy
	// The last argument 1 copies the fit context and gives each evaluation trace a copy of its
	// own. The target's evalTrace[1] takes the source's null.
	c->copy( *e, 0, 1 );
	EXPECT_EQ( 1, c->fitContext.fitObservable[0] );
	EXPECT_EQ( 5, c->fitContext.nPoints[0] );
	EXPECT_EQ( 3.0, c->fitContext.tEnd );
	ASSERT_NE( nullptr, c->fitContext.evalTrace[0] );
	EXPECT_NE( e->fitContext.evalTrace[0], c->fitContext.evalTrace[0] );
	EXPECT_EQ( 2, c->fitContext.evalTrace[0]->cols );
	EXPECT_EQ( nullptr, c->fitContext.evalTrace[1] );
	// Both experiments are destroyed with the system: a shared trace would be
	// deleted twice.
}

TEST_F( ExperimentFixture, CopyWithoutFitDataKeepsOwnContext ) {
	e->fitContext.fitObservable[2] = 1;
	KineticExperiment* c = s.newExperiment();
	c->fitContext.fitObservable[3] = 1;
	// With fit data off, the target's own fit context is left as it was.
	c->copy( *e, 0, 0 );
	EXPECT_EQ( 0, c->fitContext.fitObservable[2] );
	EXPECT_EQ( 1, c->fitContext.fitObservable[3] );
}

TEST_F( ExperimentFixture, RenderCopiesAreDeep ) {
	fillOneRow( e->traceC, { 0, 1 }, { 1, 2 } );
	e->measured.add( nullptr );
	e->measured.add( oneRowTrace( { 0 }, { 1 } ) );
	// traceC and every measured slot are copied deeply into the render fields, and null slots stay
	// null.
	e->copyRenderVariables();
	EXPECT_EQ( 2, e->renderTraceC.cols );
	ASSERT_EQ( 2, e->renderMeasured.count );
	EXPECT_EQ( nullptr, e->renderMeasured.items[0] );
	EXPECT_NE( e->measured.items[1], e->renderMeasured.items[1] );
	EXPECT_EQ( 1, e->renderMeasured.items[1]->cols );
}

// ---------------------------------------------------------------------------
// Series look-ups
// ---------------------------------------------------------------------------

TEST_F( ExperimentFixture, SeriesFromEveryMember ) {
	KineticExperiment* a = s.addSeriesExperiment( 0, 0, 0, 0 );
	// This experiment is not part of the series and does not appear in any list.
	s.newExperiment();
	KineticExperiment* b = s.addSeriesExperiment( 0, 0, 0, 0 );
	for ( KineticExperiment* x : { e, a, b } ) {
		ZTLVec<KineticExperiment*> list;
		// Any member returns the master first and then its slaves in order, and with either flag
		// all three are counted.
		ASSERT_EQ( 3, x->getSeries( list, 0 ) );
		EXPECT_EQ( e, list.items[0] );
		EXPECT_EQ( a, list.items[1] );
		EXPECT_EQ( b, list.items[2] );
		EXPECT_EQ( 3, x->seriesCount( 0 ) );
		EXPECT_EQ( 3, x->seriesCount( 1 ) );
	}
}

TEST_F( ExperimentFixture, EquilibriumSlaveSeesItsMasterOnly ) {
	KineticExperiment* a = s.addSeriesExperiment( 0, 0, 0, 0 );
	a->properties.putI( "isEquilibrium", 1 );
	ZTLVec<KineticExperiment*> list;
	// With flag 0 an equilibrium slave sees only its master; flag 1 adds the slave itself.
	EXPECT_EQ( 1, a->getSeries( list, 0 ) );
	EXPECT_EQ( e, list.items[0] );
	EXPECT_EQ( 1, a->seriesCount( 0 ) );
	EXPECT_EQ( 2, a->getSeries( list, 1 ) );
	EXPECT_EQ( 2, a->seriesCount( 1 ) );
}

TEST_F( ExperimentFixture, MasterOrdinalsAndSeriesPositions ) {
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, 0, 0 ); // position 1
	KineticExperiment* second = s.newExperiment();                  // position 2
	KineticExperiment* third = s.newExperiment();                   // position 3
	int pos = -1;
	// The ordinal counts masters from 1, and pos gives the 1-based place within the series. pos is
	// 0 for an experiment alone in its series, and nullptr may be passed for it.
	EXPECT_EQ( 1, e->getMasterExperimentOrdinal( &pos ) );
	EXPECT_EQ( 1, pos );
	EXPECT_EQ( 1, slave->getMasterExperimentOrdinal( &pos ) );
	EXPECT_EQ( 2, pos );
	EXPECT_EQ( 2, second->getMasterExperimentOrdinal( &pos ) );
	EXPECT_EQ( 0, pos ); // alone in its series
	EXPECT_EQ( 3, third->getMasterExperimentOrdinal( nullptr ) );
}

TEST_F( ExperimentFixture, ExperimentOutsideItsSystemIsFatal ) {
	// stray names s as its system but is not in s's experiment list, so the index look-up fails an
	// assertion. The death pattern "0" matches that output.
	KineticExperiment stray( &s ); // never appended to the list
	EXPECT_DEATH( stray.getExperimentIndex(), "0" );
}

} // namespace
