// Tests of experiment series: the series value and its record, type names,
// point statistics, slaves following their master (mixing steps, observables
// with their series constants, properties), and the expression functions of
// the series scale and offset constants; a concentration series simulated
// at every scale of concentration against its closed forms.
#include "kineticbase.h"
#include "secondorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> texts( ZTLPVec<char>& list ) {
	std::vector<std::string> out;
	for ( int i = 0; i < list.count; i++ )
		out.push_back( list.items[i] ? list.items[i] : "<null>" );
	return out;
}

void setTexts( ZTLPVec<char>& list, std::vector<std::string> values ) {
	list.clear();
	for ( auto& v : values )
		list.add( strdup( v.c_str() ) );
}

std::string name( KineticExperiment* e ) {
	char buf[256];
	int len = sizeof( buf );
	return e->properties.getS( "name", "<none>", buf, &len );
}

// The mechanism A + B = C with one master experiment named as the system
// names series members ("Experiment " and the tag).
struct SeriesFixture : ::testing::Test {
	KineticSystem s;
	KineticExperiment* master = nullptr;
	void SetUp() override {
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C" ) );
		master = s.newExperiment();
		master->properties.putS( "name", "Experiment 1a" );
	}
	KineticExperiment* slave( int reagent, int mixstep, int type, const char* tag ) {
		KineticExperiment* e = s.addSeriesExperiment( master->getExperimentIndex(), reagent, mixstep, type );
		e->properties.putS( "name", ( std::string( "Experiment " ) + tag ).c_str() );
		return e;
	}
	// The first record of a kind for (experiment, mixstep), and its reagent's.
	KineticParameterInfo* record( int kind, KineticExperiment* e, int mixstep, int reagent = 0 ) {
		KineticParameterInfo* p = s.paramGet( kind, nullptr, e->getExperimentIndex(), mixstep );
		return p ? p + reagent : nullptr;
	}
};

// ---------------------------------------------------------------------------
// The series value
// ---------------------------------------------------------------------------

TEST_F( SeriesFixture, ConcentrationSeriesReadsTheSeriesReagentOfTheSeriesStep ) {
	master->newMixstep( nullptr, 1.0, 1.0 );
	KineticExperiment* e = slave( 1, 1, 0, "1b" );
	s.allocParameterInfo( nullptr );
	record( PI_INIT_COND, e, 1, 1 )->value = 0.7;
	record( PI_INIT_COND, master, 1, 1 )->value = 0.3;
	EXPECT_EQ( record( PI_INIT_COND, e, 1, 1 ), e->getSeriesParameterInfo() );
	EXPECT_DOUBLE_EQ( 0.7, e->getSeriesValue() );
	EXPECT_DOUBLE_EQ( 0.7, e->getSeriesConcentration() );
	EXPECT_DOUBLE_EQ( 0.3, master->getSeriesConcentration() );
	EXPECT_DOUBLE_EQ( -1.0, e->getSeriesVoltage() );
	EXPECT_DOUBLE_EQ( -1.0, e->getSeriesTemperature() );
	EXPECT_DOUBLE_EQ( -1.0, e->getSeriesSolventConcentration() );
	EXPECT_STREQ( "Concentration", e->getNameForSeriesType( 0 ) );
	EXPECT_STREQ( "Conc", e->getNameForSeriesType( 1 ) );

	e->reagentIndexForSeries = -1; // no reagent: no value
	EXPECT_EQ( nullptr, e->getSeriesParameterInfo() );
	EXPECT_DOUBLE_EQ( -1.0, e->getSeriesConcentration() );
}

TEST_F( SeriesFixture, ConditionSeriesReadTheirConditionRecord ) {
	struct Case {
		int dependType, seriesType, kind;
		const char *fullName, *shortName;
	} cases[] = {
	    { 0, 1, PI_VOLTAGE, "Voltage", "Volt" },
	    { 1, 2, PI_TEMPERATURE, "Temperature", "Temp" },
	    { 3, 3, PI_SOLVENTCONC, "Solvent Concentration", "SConc" },
	};
	master->newMixstep( nullptr, 1.0, 1.0 );
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.fullName );
		s.delSeriesExperiments( 0 );
		s.properties.putI( "rateDependType", c.dependType );
		KineticExperiment* e = slave( -1, 1, c.seriesType, "1b" );
		s.allocParameterInfo( nullptr );
		record( c.kind, e, 1 )->value = 42.0;
		EXPECT_EQ( record( c.kind, e, 1 ), e->getSeriesParameterInfo() );
		EXPECT_DOUBLE_EQ( 42.0, e->getSeriesValue() );
		EXPECT_DOUBLE_EQ( -1.0, e->getSeriesConcentration() );
		EXPECT_DOUBLE_EQ( 42.0, c.seriesType == 1   ? e->getSeriesVoltage()
		                        : c.seriesType == 2 ? e->getSeriesTemperature()
		                                            : e->getSeriesSolventConcentration() );
		EXPECT_STREQ( c.fullName, e->getNameForSeriesType( 0 ) );
		EXPECT_STREQ( c.shortName, e->getNameForSeriesType( 1 ) );
	}
}

TEST_F( SeriesFixture, SeriesWithoutItsRecordHasNoValue ) {
	// A voltage series whose rates no longer depend on the voltage.
	KineticExperiment* e = slave( -1, 0, 1, "1b" );
	s.allocParameterInfo( nullptr );
	EXPECT_EQ( nullptr, e->getSeriesParameterInfo() );
	EXPECT_DOUBLE_EQ( -1.0, e->getSeriesVoltage() );
	// Types outside the four: no record and no name.
	for ( int type : { -1, 4, 7 } ) {
		e->properties.putI( "seriesType", type );
		EXPECT_EQ( nullptr, e->getSeriesParameterInfo() ) << type;
		EXPECT_EQ( nullptr, e->getNameForSeriesType( 0 ) ) << type;
	}
}

// ---------------------------------------------------------------------------
// Point statistics
// ---------------------------------------------------------------------------

TEST_F( SeriesFixture, StatsCoverSimulatedAndMeasuredPointsOfEveryMember ) {
	KineticExperiment* a = slave( 0, 0, 0, "1b" );
	KineticExperiment* b = slave( 0, 0, 0, "1c" );
	int minS, maxS, minM, maxM;
	master->getStatsForSeries( minS, maxS, minM, maxM );
	EXPECT_EQ( ( std::vector<int>{ 0, 0, 100000, 0 } ), ( std::vector<int>{ minS, maxS, minM, maxM } ) );

	double c[3] = { 0, 0, 0 };
	for ( auto& [e, n] :
	      std::vector<std::pair<KineticExperiment*, int>>{ { master, 3 }, { a, 5 }, { b, 4 } } ) {
		e->traceC.init( 3, 0, 0, 0 );
		for ( int j = 0; j < n; j++ )
			e->traceC.add( j, c );
	}
	KineticTrace* m = new KineticTrace( 1, 0 );
	for ( int j = 0; j < 7; j++ )
		m->add( j, c );
	a->measured.add( m );
	a->measured.add( nullptr ); // an empty slot counts 0 points
	b->getStatsForSeries( minS, maxS, minM, maxM );
	EXPECT_EQ( ( std::vector<int>{ 3, 5, 0, 7 } ), ( std::vector<int>{ minS, maxS, minM, maxM } ) );
}

// ---------------------------------------------------------------------------
// Slaves following their master
// ---------------------------------------------------------------------------

TEST_F( SeriesFixture, SlavesFollowTheMastersStepsObservablesAndProperties ) {
	KineticExperiment* a = slave( 0, 0, 0, "1b" );
	KineticExperiment* b = slave( 0, 0, 0, "1c" );
	int aId = a->id;
	s.allocParameterInfo( nullptr );

	// The master is edited after the series was made.
	master->newMixstep( nullptr, 0.5, 3.0 );
	master->mixstepDilutionTime = 0.01;
	master->mixstepDomain = 1;
	setTexts( master->observableInstructions, { "A+B", "[DERIV]C" } );
	master->properties.putI( "someSetting", 7 );
	a->properties.putI( "ownSetting", 1 );
	a->mixsteps[0].dataRefs.add( new KineticExperiment::Mixstep::MixstepDataRef ); // the slave's own data

	a->updateSeriesFromMaster(); // from any member
	for ( KineticExperiment* e : { a, b } ) {
		EXPECT_EQ( 2, e->mixstepCount );
		EXPECT_EQ( master->mixsteps[1].id, e->mixsteps[1].id );
		EXPECT_DOUBLE_EQ( 3.0, e->mixsteps[1].duration );
		EXPECT_DOUBLE_EQ( 0.5, e->mixsteps[1].dilution );
		EXPECT_DOUBLE_EQ( 0.01, e->mixstepDilutionTime );
		EXPECT_EQ( 1, e->mixstepDomain );
		EXPECT_EQ( texts( master->observableInstructions ), texts( e->observableInstructions ) );
		EXPECT_EQ( 7, e->properties.getI( "someSetting", 0 ) );
		EXPECT_EQ( master->id, e->slaveToExperimentId );
		EXPECT_EQ( 0, e->reagentIndexForSeries );
		ASSERT_TRUE( e->codeOC ); // compiled: one error entry per observable
		EXPECT_EQ( 2, e->observableError.count );
		EXPECT_EQ( 1, e->observableInstructionsValid() );
	}
	EXPECT_EQ( aId, a->id );
	EXPECT_EQ( 1, a->mixsteps[0].dataRefs.count );
	EXPECT_EQ( "Experiment 1b", name( a ) );
	EXPECT_EQ( "Experiment 1c", name( b ) );
	EXPECT_EQ( 0, a->properties.getI( "ownSetting", 0 ) ); // the master's table replaces the slave's
	EXPECT_EQ( "Experiment 1a", name( master ) );
}

TEST_F( SeriesFixture, SeriesConstantsAreRenamedToEachSlavesTag ) {
	struct Case {
		int scaling, offset;
		const char* masterText;
		const char* slaveText; // for tag 2a
	} cases[] = {
	    { 1, 1, "scale_1a*(A) + offset_1a", "scale_2a*(A) + offset_2a" },
	    { 1, 0, "scale_1a*(A+B)", "scale_2a*(A+B)" },
	    { 1, 0, "scale_1a*(A+B)+offset_1a", "scale_2a*(A+B)+offset_2a" },
	    { 0, 1, "A*B + offset_1a", "A*B + offset_2a" },
	};
	master->properties.putS( "name", "Experiment 1a" );
	KineticExperiment* e = slave( 0, 0, 0, "2a" );
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.masterText );
		setTexts( master->observableInstructions, { c.masterText } );
		master->properties.putI( "fitSeriesWithScaling", c.scaling );
		master->properties.putI( "fitSeriesWithOffset", c.offset );
		e->updateFromMaster( *master );
		EXPECT_EQ( std::vector<std::string>{ c.slaveText }, texts( e->observableInstructions ) );
		EXPECT_EQ( c.scaling, master->properties.getI( "fitSeriesWithScaling", -1 ) );
		EXPECT_EQ( c.offset, master->properties.getI( "fitSeriesWithOffset", -1 ) );
	}

	// After the table is rebuilt the slave's constants exist and compile.
	setTexts( master->observableInstructions, { "scale_1a*(A) + offset_1a" } );
	master->properties.putI( "fitSeriesWithScaling", 1 );
	master->properties.putI( "fitSeriesWithOffset", 1 );
	master->updateSeriesFromMaster();
	s.allocParameterInfo( nullptr );
	for ( KineticExperiment* x : { master, e } ) {
		x->compileOC();
		EXPECT_EQ( 1, x->observableInstructionsValid() );
	}
	EXPECT_TRUE( s.paramGetByName( "scale_2a" ) );
	EXPECT_TRUE( s.paramGetByName( "offset_2a" ) );
}

TEST_F( SeriesFixture, ExpressionWithoutTheSeriesFormIsCopiedPlainAndSwitchesTheFactorsOff ) {
	KineticExperiment* e = slave( 0, 0, 0, "2a" );
	setTexts( master->observableInstructions, { "A + offset_1a" } ); // no scale term
	master->properties.putI( "fitSeriesWithScaling", 1 );
	master->properties.putI( "fitSeriesWithOffset", 1 );
	e->updateFromMaster( *master );
	EXPECT_EQ( std::vector<std::string>{ "A + offset_1a" }, texts( e->observableInstructions ) );
	EXPECT_EQ( 0, master->properties.getI( "fitSeriesWithScaling", -1 ) );
	EXPECT_EQ( 0, master->properties.getI( "fitSeriesWithOffset", -1 ) );
	// The slave takes the master's table, so its copy has them off too.
	EXPECT_EQ( 0, e->properties.getI( "fitSeriesWithScaling", -1 ) );
}

TEST_F( SeriesFixture, CopyingSeriesFactorsNeedsATaggedName ) {
	KineticExperiment* e = slave( 0, 0, 0, "2a" );
	ZTLPVec<char> src;
	setTexts( src, { "A + offset_1a" } );
	e->properties.putS( "name", "Experiment2" ); // shorter than 13
	EXPECT_EQ( 0, e->copyObservableInstructionsPreservingSeriesFactors( src, 0, 1 ) );
	e->properties.putS( "name", "Experiment 12b" ); // tag "12b"
	EXPECT_EQ( 1, e->copyObservableInstructionsPreservingSeriesFactors( src, 0, 1 ) );
	EXPECT_EQ( std::vector<std::string>{ "A + offset_12b" }, texts( e->observableInstructions ) );
	// Its own list as the source.
	EXPECT_EQ( 1, e->copyObservableInstructionsPreservingSeriesFactors( e->observableInstructions, 0, 1 ) );
	EXPECT_EQ( std::vector<std::string>{ "A + offset_12b" }, texts( e->observableInstructions ) );
	// Texts made before a failure stay.
	setTexts( src, { "A + offset_1a", "B" } );
	EXPECT_EQ( 0, e->copyObservableInstructionsPreservingSeriesFactors( src, 0, 1 ) );
	EXPECT_EQ( std::vector<std::string>{ "A + offset_12b" }, texts( e->observableInstructions ) );
}

// ---------------------------------------------------------------------------
// Expression functions
// ---------------------------------------------------------------------------

TEST( SeriesExpressions, ScaleAndOffsetTermsComeAndGo ) {
	enum { AddOffset, RemoveOffset, AddScale, RemoveScale };
	struct Case {
		int op;
		const char* in;
		int result;
		const char* out;
	} cases[] = {
	    { AddOffset, "A+B", 1, "A+B + offset_1b" },
	    { RemoveOffset, "A+B + offset_1a", 1, "A+B" },
	    { RemoveOffset, "A+B+offset_12ab  ", 1, "A+B" },
	    { RemoveOffset, "A+B", 0, "A+B" },
	    { RemoveOffset, "offset_1a", 0, "offset_1a" }, // nothing before the term
	    { AddScale, "A+B", 1, "scale_1b*(A+B)" },
	    { AddScale, "A+B + offset_1a", 1, "scale_1b*(A+B)+offset_1b" },
	    { RemoveScale, "scale_1b*(A+B)+offset_1b", 1, "A+B+offset_1b" },
	    { RemoveScale, " scale_3c * ( A*B ) ", 1, "A*B " },
	    { RemoveScale, "2*(A+B)", 0, "2*(A+B)" },
	};
	for ( auto& c : cases ) {
		ZTmpStr expr( "%s", c.in );
		int r = c.op == AddOffset      ? addSeriesOffsetToExpression( expr, "1b" )
		        : c.op == RemoveOffset ? removeSeriesOffsetFromExpression( expr )
		        : c.op == AddScale     ? addSeriesScaleToExpression( expr, "1b" )
		                               : removeSeriesScaleFromExpression( expr );
		EXPECT_EQ( c.result, r ) << c.in;
		EXPECT_STREQ( c.out, expr.s ) << c.in;
	}
}

TEST( SeriesExpressions, AnExpressionThatWouldNotFitIsLeftAsItWas ) {
	std::string longText( 1015, 'A' );
	ZTmpStr expr( "%s", longText.c_str() );
	EXPECT_EQ( 0, addSeriesOffsetToExpression( expr, "1b" ) );
	EXPECT_EQ( longText, expr.s );
	EXPECT_EQ( 0, addSeriesScaleToExpression( expr, "1b" ) );
	EXPECT_EQ( longText, expr.s );
}

// ---------------------------------------------------------------------------
// A series at every scale of concentration
// ---------------------------------------------------------------------------

// A concentration series of A + B = C (k+ = 10 / c, k- = 1) with A at c and
// B at 0.5 c, c and 2 c in its three members, simulated at the default
// tolerance at every scale c from 1e3 down to 1e-15: each member's C divided
// by c follows its closed form, read at 50 times over 5 s, to 1e-6 of its
// size. (With the absolute tolerance floored at 2.2e-15 the members were
// 2.6e-3 off at c = 1e-12.)
TEST( SeriesSimulation, AConcentrationSeriesFollowsItsClosedFormsAtEveryScale ) {
	const double members[3] = { 0.5, 1.0, 2.0 }; // B / c
	for ( double c : { 1.0, 1e3, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15 } ) {
		SCOPED_TRACE( ::testing::Message() << "c = " << c );
		KineticSystem s;
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C" ) );
		KineticExperiment* master = s.newExperiment();
		master->mixsteps[0].duration = 5.0;
		master->properties.putD( "integratorErrorTolerance", 1e-8 );
		setTexts( master->observableInstructions, { "C" } );
		const int A = s.reagentFindByName( "A" ), B = s.reagentFindByName( "B" );
		for ( int k = 1; k < 3; k++ )
			s.addSeriesExperiment( master->getExperimentIndex(), B, 0, 0 );
		s.allocParameterInfo( nullptr );
		master->updateSeriesFromMaster();
		s.paramSetReactionRate( 0, 10.0 / c );
		s.paramSetReactionRate( 1, 1.0 );
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 1 );
		ASSERT_EQ( 3, series.count );
		for ( int k = 0; k < 3; k++ ) {
			KineticParameterInfo* ic =
			    s.paramGet( PI_INIT_COND, nullptr, series.items[k]->getExperimentIndex(), 0 );
			ASSERT_TRUE( ic );
			for ( int r = 0; r < s.reagentCount(); r++ )
				ic[r].value = r == A ? c : r == B ? members[k] * c : 0.0;
		}
		{
			PMutexLock guard( s.simulationLock );
			s.compile();
			s.simulate( 1, -1 );
		}
		for ( int k = 0; k < 3; k++ ) {
			KineticExperiment* e = series.items[k];
			ASSERT_EQ( 0, s.simulationStoppedShortGet( e ) );
			double worst = 0.0;
			for ( int j = 1; j <= 50; j++ ) {
				double t = 0.1 * j, want = secondOrderX( 10.0, 1.0, 1.0, members[k], 0.0, t );
				worst = fmax( worst, fabs( e->getTraceOCSLERP( t, 0, 0 ) / c - want ) / want );
			}
			EXPECT_LT( worst, 1e-6 ) << "member " << k;
		}
	}
}

} // namespace
