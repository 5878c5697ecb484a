// Tests of the model panel on the real interface file: the rate table for a
// table of mechanisms (groups, fixed rates, a group met twice, repeated
// reactions with a stride, a pH step, bound rows on and off) with its row
// count, widget names, the parameter each field points at and the tab ring;
// linked scaling with the snapshot; a thousand alternating twiddles of a
// linked pair; bounds widened by typed values; pKa both ways; the Ea unit
// switched twice; the dependence kind switched on and off; clearing; and
// indices out of range; the header's controls apart at every width.
#include "modelpanel.h"

#include "kineticbase.h"
#include "vek_options.h"
#include "vek_threadpool.h"
#include "zhostglobals.h"
#include "zui_text.h"
#include "zui_var.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

using ModelPanel = ModelPanelTree;

std::string g( double v ) {
	char b[64];
	snprintf( b, sizeof( b ), "%.17g", v );
	return b;
}

std::vector<std::string> rateNames( int suffix, std::vector<int> rates ) {
	std::vector<std::string> out;
	for ( int r : rates )
		out.push_back( "ReactionRate" + std::to_string( r ) + "-" + std::to_string( suffix ) );
	return out;
}

// ---------------------------------------------------------------- the rate table

TEST_F( ModelPanel, RateTableForEachKindOfMechanism ) {
	struct Case {
		const char* what;
		const char* text;
		std::function<void()> setup;
		int bounds;
		int rows;
		std::vector<int> fields;       // rate indices of the value fields, in tab order
		std::vector<std::string> lows; // the lower-bound fields made
	} cases[] = {
	    { "two free pairs", "A = B\nB = C", [] {}, 0, 3, { 0, 1, 2, 3 }, {} },
	    { "two free pairs with bounds",
	      "A = B\nB = C",
	      [] {},
	      1,
	      7,
	      { 0, 1, 2, 3 },
	      { "k+1L0", "k-1L0", "k+2L0", "k-2L0" } },
	    { "a fixed rate and a group of two in one pair",
	      "A = B\nB = C",
	      [] {
		      rate( 1 ).group = 1;
		      rate( 2 ).group = 3;
		      rate( 3 ).group = 3;
	      },
	      1,
	      7,
	      { 0, 1, 2, 3 },
	      { "k+1L0", "k+2L0" } },
	    { "a group met twice across pairs",
	      "A = B\nB = C\nC = D",
	      [] {
		      rate( 0 ).group = 5;
		      rate( 4 ).group = 5;
	      },
	      1,
	      10,
	      { 0, 1, 2, 3, 4, 5 },
	      { "k+1L0", "k-1L0", "k+2L0", "k-2L0", "k-3L0" } },
	    { "repeated reactions, count 3 and stride 2",
	      "A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H",
	      [] {
		      kSystem.properties.putI( "preprocessedLinkedReactionCount", 3 );
		      kSystem.properties.putI( "preprocessedLinkedReactionStride", 2 );
	      },
	      0,
	      4,
	      { 0, 1, 2, 3, 12, 13 },
	      {} },
	    { "repeated reactions shown",
	      "A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H",
	      [] {
		      kSystem.properties.putI( "preprocessedLinkedReactionCount", 3 );
		      kSystem.properties.putI( "preprocessedLinkedReactionStride", 2 );
		      kSystem.properties.putI( "modelRepeatReactionUI", 1 );
	      },
	      0,
	      8,
	      { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 },
	      {} },
	    { "a pH step", "A + pH = AH\nAH = B", [] {}, 0, 3, { 1, 2, 3 }, {} },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		mechanism( c.text );
		c.setup();
		projectOptions.putI( "rateBoundariesDisplay", c.bounds );
		EXPECT_EQ( c.rows, rebuildRates() );
		std::vector<std::string> want = rateNames( 0, c.fields );
		EXPECT_EQ( want, namesUnder( "ratesDynamicTablePanel", "ReactionRate" ) );
		std::vector<std::string> lows;
		for ( const std::string& n : namesUnder( "ratesDynamicTablePanel", "k" ) )
			if ( n[n.size() - 2] == 'L' ) lows.push_back( n );
		EXPECT_EQ( c.lows, lows );
		for ( size_t k = 0; k < c.fields.size(); k++ ) {
			ZUI* f = find( want[k] );
			ASSERT_TRUE( f );
			int r = c.fields[k];
			if ( kSystem.reactionIspH( r & ~1 ) )
				EXPECT_EQ( nullptr, f->getp( "valPtr" ) ) << "a pKa field keeps its own value";
			else
				EXPECT_EQ( &rate( r ).value, f->getp( "valPtr" ) ) << want[k];
			EXPECT_STREQ( want[( k + 1 ) % want.size()].c_str(), f->getS( "tabToZUI", "" ) );
			EXPECT_STREQ( want[( k + want.size() - 1 ) % want.size()].c_str(),
			              f->getS( "tabToZUIBack", "" ) );
		}
	}
}

TEST_F( ModelPanel, BoundRowsStoreTheirDefaultsOnceAndFollowTheSwitch ) {
	mechanism( "A = B" );
	rate( 0 ).value = 3;
	globalFit.properties.putD( "k-1U", 77 );
	projectOptions.putI( "rateBoundariesDisplay", 1 );
	EXPECT_EQ( 4, rebuildRates() ) << "the header and three rows";
	EXPECT_EQ( 0.0, globalFit.properties.getD( "k+1L", -1 ) );
	EXPECT_EQ( 3000.0, globalFit.properties.getD( "k+1U", -1 ) );
	EXPECT_EQ( 77.0, globalFit.properties.getD( "k-1U", -1 ) ) << "a stored bound stays";
	EXPECT_EQ( 77.0, find( "k-1U0" )->getD( "val" ) );
	EXPECT_STREQ( "type=Vek_RateBoundaryEdit name=k-1U", find( "k-1U0" )->getS( "sendMsgOnEditComplete" ) );

	// The switch hidden (the unconstrained fitter) takes the rows away.
	find( "rateBoundariesDisplay" )->putI( "hidden", 1 );
	EXPECT_EQ( 2, rebuildRates() );
	EXPECT_EQ( nullptr, find( "k+1L0" ) );
	find( "rateBoundariesDisplay" )->putI( "hidden", 0 );
	now( "type=Vek_rateBoundariesDisplay val=0" );
	EXPECT_EQ( 0, projectOptions.getI( "rateBoundariesDisplay", -1 ) );
	EXPECT_EQ( nullptr, find( "k+1L0" ) );
	now( "type=Vek_rateBoundariesDisplay val=1" );
	EXPECT_NE( nullptr, find( "k+1L0" ) );
}

TEST_F( ModelPanel, WithoutAValidModelTheTableIsEmpty ) {
	mechanism( "A = B" );
	rebuildRates();
	modelValid = 0;
	EXPECT_EQ( 0, rebuildRates() );
	EXPECT_EQ( 0, childCount( find( "ratesDynamicTablePanel" ) ) );
	EXPECT_EQ( 0, linkedReactionRatesTableCreate( nullptr, 0 ) );
}

TEST_F( ModelPanel, TheMinimalInterfaceGetsItsOwnNames ) {
	mechanism( "A = B" );
	EXPECT_EQ( 2, linkedReactionRatesTableCreate( find( "minimalRatesDynamicTablePanel" ), 1 ) );
	EXPECT_EQ( rateNames( 1, { 0, 1 } ), namesUnder( "minimalRatesDynamicTablePanel", "ReactionRate" ) );
	// The rebuild message builds where the table shows.
	gUIPanel->putI( "hidden", 1 );
	now( "type=Vek_LinkedReactionRatesTableRebuild" );
	EXPECT_NE( nullptr, find( "ReactionRate0-1" ) );
	EXPECT_EQ( nullptr, find( "ReactionRate0-0" ) );
	gUIPanel->putI( "hidden", 0 );
	now( "type=Vek_LinkedReactionRatesTableRebuild" );
	EXPECT_NE( nullptr, find( "ReactionRate0-0" ) );
}

// ---------------------------------------------------------------- edits

TEST_F( ModelPanel, ALinkedRateScalesItsGroupAndAZeroRestoresTheSnapshot ) {
	mechanism( "A = B\nB = C\nC = D" );
	rate( 0 ).group = rate( 2 ).group = rate( 5 ).group = 3;
	rate( 4 ).group = 4;
	rate( 0 ).value = 2, rate( 2 ).value = 5, rate( 5 ).value = 8, rate( 4 ).value = 6;
	saveGroupParameters();
	rebuildRates();
	queued();

	// The field wrote 4 over 2: the group doubles, other groups stay.
	rate( 0 ).value = 4;
	now( "type=Vek_RateValueEdit which=0 val=4 oldval=2" );
	EXPECT_DOUBLE_EQ( 10, rate( 2 ).value );
	EXPECT_DOUBLE_EQ( 16, rate( 5 ).value );
	EXPECT_DOUBLE_EQ( 6, rate( 4 ).value );
	EXPECT_EQ( ( std::vector<std::string>{ "toZUIGroup=modelRatesUI type=ZUIDirty",
	                                       "toZUIGroup=rateDependencyTable type=ZUIDirty",
	                                       "type=Vek_UpdateThermodynamicEqProduct",
	                                       "type=Vek_UpdatePathsEqProduct", "type=Vek_ModelValueEdited" } ),
	           queued() );

	// An old value of 0: the partners come back from the snapshot (5 and 8),
	// the rate's own stored value (2) is the old one.
	rate( 2 ).value = 1234;
	now( "type=Vek_RateValueEdit which=0 val=3 oldval=0" );
	EXPECT_DOUBLE_EQ( 7.5, rate( 2 ).value );
	EXPECT_DOUBLE_EQ( 12, rate( 5 ).value );

	// The end of a drag scaled nothing more: the steps did.
	now( "type=Vek_RateValueEdit which=0 val=9 oldval=3 twiddleComplete=1" );
	EXPECT_DOUBLE_EQ( 7.5, rate( 2 ).value );
	// A drag step says so.
	queued();
	now( "type=Vek_RateValueEdit which=0 val=6 oldval=3 twiddle=1" );
	EXPECT_DOUBLE_EQ( 15, rate( 2 ).value );
	std::vector<std::string> q = queued();
	ASSERT_FALSE( q.empty() );
	EXPECT_EQ( "type=Vek_ModelValueTwiddled", q.back() );
}

TEST_F( ModelPanel, AThousandAlternatingTwiddlesOfALinkedPairKeepItsRatio ) {
	mechanism( "A = B\nB = C" );
	rate( 0 ).group = rate( 3 ).group = 7;
	rate( 0 ).value = 3.3, rate( 3 ).value = 0.7;
	saveGroupParameters();
	const double ratio = 0.7 / 3.3;
	for ( int k = 0; k < 1000; k++ ) {
		double old = rate( 0 ).value;
		double factor = k % 2 ? 1.0 / 1.37 : 1.37;
		double next = old * factor * ( 1 + 1e-3 * ( k % 7 ) );
		rate( 0 ).value = next; // the field writes first
		now( "type=Vek_RateValueEdit which=0 twiddle=1 val=" + g( next ) + " oldval=" + g( old ) );
	}
	now( "type=Vek_RateValueEdit which=0 twiddleComplete=1 val=" + g( rate( 0 ).value ) + " oldval=3.3" );
	EXPECT_NEAR( ratio, rate( 3 ).value / rate( 0 ).value, ratio * 1e-12 );
	queued();
}

TEST_F( ModelPanel, DraggingAFieldScalesItsPartnerThroughTheQueue ) {
	mechanism( "A = B" );
	rate( 0 ).group = rate( 1 ).group = 2;
	rate( 0 ).value = 10, rate( 1 ).value = 4;
	saveGroupParameters();
	rebuildRates();
	ZUI* field = find( "ReactionRate0-0" );
	ASSERT_TRUE( field );
	deliverTo( field, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
	for ( int k = 0; k < 40; k++ ) {
		deliverTo( field, "type=ZUIExclusiveMouseDrag", 5, k % 2 ? 5.f : 40.f );
		frames( 1 );
	}
	deliverTo( field, "type=ZUIMouseReleaseDrag" );
	frames( 2 );
	EXPECT_NEAR( 0.4, rate( 1 ).value / rate( 0 ).value, 0.4 * 1e-5 );
}

TEST_F( ModelPanel, TypedValuesWidenTheBoundsAndDragsDoNot ) {
	mechanism( "A = B" );
	projectOptions.putI( "rateBoundariesDisplay", 1 );
	globalFit.properties.putD( "k+1U", 1000 );
	globalFit.properties.putD( "k+1L", 1 );
	rebuildRates();
	now( "type=Vek_RateValueEdit which=0 val=5000 oldval=10 twiddle=1" );
	EXPECT_EQ( 1000.0, globalFit.properties.getD( "k+1U", 0 ) );
	now( "type=Vek_RateValueEdit which=0 val=5000 oldval=10" );
	EXPECT_EQ( 5000.0, globalFit.properties.getD( "k+1U", 0 ) );
	EXPECT_EQ( 5000.0, find( "k+1U0" )->getD( "val" ) ) << "the shown bound follows";
	now( "type=Vek_RateValueEdit which=0 val=0.5 oldval=5000" );
	EXPECT_EQ( 0.5, globalFit.properties.getD( "k+1L", 0 ) );
	EXPECT_EQ( 0.5, find( "k+1L0" )->getD( "val" ) );
	// A typed bound is stored; a name that is no bound of this mechanism is not.
	now( "type=Vek_RateBoundaryEdit name=k-1L val=0.25" );
	EXPECT_EQ( 0.25, globalFit.properties.getD( "k-1L", 0 ) );
	for ( const char* bad : { "fitSpectraTotal3D", "k+2L", "k+0U", "k+1X", "k*1L", "k+01L" } ) {
		now( std::string( "type=Vek_RateBoundaryEdit val=3 name=" ) + bad );
		EXPECT_FALSE( globalFit.properties.has( bad ) ) << bad;
	}
	queued();
}

TEST_F( ModelPanel, PKaBothWays ) {
	mechanism( "A + pH = AH" );
	rate( 0 ).value = 10;
	rate( 1 ).value = 5;
	rebuildRates();
	// A pKa of 7 with k+ = 10: k- = 10 x 10^6 / 10^7 = 1.
	now( "type=Vek_pKaValueEdit which=1 val=7" );
	EXPECT_DOUBLE_EQ( 1.0, rate( 1 ).value );
	std::vector<std::string> q = queued();
	ASSERT_FALSE( q.empty() );
	EXPECT_EQ( "type=Vek_ModelValueEdited", q.back() );
	// And back: k- = 0.1 shows pKa log10(10 / 0.1 x 10^6) = 8.
	rate( 1 ).value = 0.1;
	updatepKaForpHReactions( &rate( 1 ) );
	EXPECT_NEAR( 8.0, find( "ReactionRate1-0" )->getD( "val" ), 1e-12 );
	rebuildRates();
	EXPECT_NEAR( 8.0, find( "ReactionRate1-0" )->getD( "val" ), 1e-12 );
	// The forward rate of a pH step has no pKa message.
	now( "type=Vek_pKaValueEdit which=0 val=3" );
	EXPECT_DOUBLE_EQ( 0.1, rate( 1 ).value );
	EXPECT_TRUE( queued().empty() );
}

TEST_F( ModelPanel, TheEaUnitSwitchedTwiceReturnsTheValues ) {
	mechanism( "A = B\nB = C" );
	now( "type=Vek_RateDepend selected=1 dtype=1" );
	queued();
	int n = 0;
	KineticParameterInfo* ea = kSystem.paramGet( PI_TEMPERATURE_COEF, &n, -1, -1 );
	ASSERT_EQ( 8, n );
	std::vector<double> before;
	for ( int k = 0; k < n; k++ ) {
		ea[k].value = 10 + k;
		before.push_back( ea[k].value );
	}
	now( "type=Vek_EaUnitKCal val=1" );
	for ( int k = 0; k < n; k++ )
		EXPECT_DOUBLE_EQ( k % 2 ? before[k] / 4.184 : before[k], ea[k].value ) << k;
	EXPECT_EQ(
	    ( std::vector<std::string>{ "key=text toZUI=voltageExponentName type=ZUISet val=Ea kcal/mol" } ),
	    queued() );
	now( "type=Vek_EaUnitKCal val=1" );
	EXPECT_TRUE( queued().empty() ) << "the same unit again does nothing";
	now( "type=Vek_EaUnitKCal val=0" );
	for ( int k = 0; k < n; k++ )
		EXPECT_NEAR( before[k], ea[k].value, 1e-12 * before[k] ) << k;
	EXPECT_EQ( 0, kSystem.properties.getI( "ea_kcal", -1 ) );
	queued();
}

TEST_F( ModelPanel, TheDependenceKindBySelectionAndKind ) {
	struct Case {
		int before, selected, dtype;
		int after;   // rateDependType afterwards (-1 none)
		int rebuilt; // the parameter table and interface were rebuilt
	} cases[] = {
	    { -1, 1, 1, 1, 1 }, { -1, 1, 0, 0, 1 }, { 1, 1, 1, 1, 0 },   { 1, 1, 3, 3, 1 },
	    { 1, 0, 1, -1, 1 }, { 1, 0, 0, 1, 0 },  { -1, 0, 2, -1, 0 }, { 0, 1, 7, 0, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( ::testing::Message() << c.before << " " << c.selected << " " << c.dtype );
		mechanism( "A = B" );
		if ( c.before >= 0 ) {
			kSystem.properties.putI( "rateDependType", c.before );
			kSystem.allocParameterInfo( nullptr );
		}
		rate( 0 ).group = 3;
		queued();
		now( "type=Vek_RateDepend selected=" + std::to_string( c.selected ) +
		     " dtype=" + std::to_string( c.dtype ) );
		EXPECT_EQ( c.after, kSystem.properties.getI( "rateDependType", -1 ) );
		int dirty = 0;
		for ( const std::string& m : queued() )
			dirty += m == "exp=-1 type=Vek_ModelDirty";
		EXPECT_EQ( c.rebuilt, dirty );
		int kinds[4] = { PI_VOLTAGE_COEF, PI_TEMPERATURE_COEF, PI_PRESSURE_COEF, PI_SOLVENTCONC_COEF };
		for ( int d = 0; d < 4; d++ ) {
			int count = 0;
			kSystem.paramGet( kinds[d], &count, -1, -1 );
			EXPECT_EQ( d == c.after && d != 2 ? 4 : 0, count ) << d;
		}
		if ( c.rebuilt && c.after >= 0 && c.after != 2 ) {
			KineticParameterInfo* pair = kSystem.paramGetRateCoefs( 0, kinds[c.after] );
			ASSERT_TRUE( pair );
			EXPECT_EQ( 3, pair[0].group ) << "the coefficients take their rate's group";
			EXPECT_EQ( 3, pair[1].group );
		}
	}
}

TEST_F( ModelPanel, TemperatureOffDropsTheTemperatureSeries ) {
	mechanism( "A = B" );
	now( "type=Vek_RateDepend selected=1 dtype=1" );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.newExperiment();
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
		kSystem.addSeriesExperiment( 0, -1, 0, 2 );
		kSystem.addSeriesExperiment( 0, -1, 0, 2 );
		kSystem.addSeriesExperiment( 1, kSystem.reagentFindByName( "A" ), 0, 0 );
	}
	ASSERT_EQ( 5, kSystem.experiments.count );
	now( "type=Vek_RateDepend selected=0 dtype=1" );
	EXPECT_EQ( -1, kSystem.properties.getI( "rateDependType", -1 ) );
	EXPECT_EQ( 3, kSystem.experiments.count )
	    << "the temperature series went, the concentration series stayed";
	queued();
}

TEST_F( ModelPanel, TheDependenceTableShowsOneKind ) {
	mechanism( "A = B\nB = C" );
	projectOptions.putI( "rateDependencyDisplay", 1 );
	EXPECT_EQ( 0, rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "key=selected toZUIGroup=rateDependOptions type=ZUISet val=0" } ),
	           handlerQueued() );
	now( "type=Vek_RateDepend selected=1 dtype=1" );
	queued();
	// A header, two pairs and the reference row.
	EXPECT_EQ( 4, rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "key=selected toZUIGroup=rateDependOptions type=ZUISet val=0",
	                                       "key=selected toZUI=rateDepend1 type=ZUISet val=1" } ),
	           handlerQueued() );
	EXPECT_STREQ( "Ea kJ/mol", find( "voltageExponentName" )->getS( "text" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "rateCoef0", "rateCoef1", "rateCoef2", "rateCoef3" } ),
	           namesUnder( "rateDependencyDynamicTablePanel", "rateCoef" ) );
	for ( int r = 0; r < 4; r++ )
		EXPECT_EQ( &kSystem.paramGetRateCoefs( r, PI_TEMPERATURE_COEF )[1].value,
		           find( "rateCoef" + std::to_string( r ) )->getp( "valPtr" ) );
	ASSERT_TRUE( find( "eaUnitKCal" ) );
	// A coefficient in a group scales its partner; an unknown kind is refused.
	now( "type=Vek_RateCoefLinkChanged which=0 ctype=64 selected=4" );
	now( "type=Vek_RateCoefLinkChanged which=3 ctype=64 selected=4" );
	KineticParameterInfo* a = &kSystem.paramGetRateCoefs( 0, PI_TEMPERATURE_COEF )[1];
	KineticParameterInfo* b = &kSystem.paramGetRateCoefs( 3, PI_TEMPERATURE_COEF )[1];
	a->value = 2, b->value = 3;
	saveGroupParameters();
	a->value = 6;
	now( "type=Vek_RateCoefValueEdit which=0 ctype=64 val=6 oldval=2" );
	EXPECT_DOUBLE_EQ( 9, b->value );
	now( "type=Vek_RateCoefValueEdit which=0 ctype=16 val=60 oldval=6" );
	EXPECT_DOUBLE_EQ( 9, b->value );
	// Hidden without the display option.
	projectOptions.putI( "rateDependencyDisplay", 0 );
	EXPECT_EQ( 0, rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" ) );
	EXPECT_EQ( 1, find( "rateDependencyDynamicTablePanel" )->hidden );
	EXPECT_EQ( 1, find( "rateDependencyOptions" )->hidden );
	queued();
}

TEST_F( ModelPanel, ANewReferenceTemperatureReexpressesTheRates ) {
	mechanism( "A = B" );
	now( "type=Vek_RateDepend selected=1 dtype=1" );
	queued();
	rate( 0 ).value = 10;
	kSystem.paramGetRateCoefs( 0, PI_TEMPERATURE_COEF )[1].value = 50; // Ea of k+1, kJ/mol
	// Arrhenius: k(308) = k(298) exp(-Ea / R (1/308 - 1/298)).
	double want = 10 * exp( -50 / 0.0083144621 * ( 1.0 / 308 - 1.0 / 298 ) );
	now( "type=Vek_ReferenceTemperature val=308" );
	EXPECT_NEAR( want, rate( 0 ).value, want * 1e-12 );
	EXPECT_EQ( 308.0, kSystem.properties.getD( "referenceTemperature", 0 ) );
	EXPECT_DOUBLE_EQ( 1.0, rate( 1 ).value ) << "no activation energy, no change";
	// The same value again, or a temperature that cannot be one, changes nothing.
	for ( const char* m :
	      { "type=Vek_ReferenceTemperature val=308", "type=Vek_ReferenceTemperature val=0",
	        "type=Vek_ReferenceTemperature val=-5", "type=Vek_ReferenceTemperature val=nan" } ) {
		now( m );
		EXPECT_NEAR( want, rate( 0 ).value, want * 1e-12 ) << m;
		EXPECT_EQ( 308.0, kSystem.properties.getD( "referenceTemperature", 0 ) ) << m;
	}
	queued();
}

TEST_F( ModelPanel, ALinkChangeReachesTheRepetitions ) {
	mechanism( "A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H" );
	kSystem.properties.putI( "preprocessedLinkedReactionCount", 3 );
	kSystem.properties.putI( "preprocessedLinkedReactionStride", 2 );
	queued();
	now( "type=Vek_RateLinkChanged which=1 selected=4" );
	std::vector<int> groups;
	for ( int r = 0; r < 14; r++ )
		groups.push_back( rate( r ).group );
	EXPECT_EQ( ( std::vector<int>{ 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0 } ), groups );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_LinkedReactionRatesTableRebuild",
	                                       "exp=-2 type=Vek_ModelDirty" } ),
	           queued() );
	EXPECT_TRUE( parameterLinkInfo.has( "k-1" ) ) << "the snapshot was renewed";
	EXPECT_TRUE( parameterLinkInfo.has( "k-5" ) );
}

TEST_F( ModelPanel, IndicesOutOfRangeChangeNothing ) {
	mechanism( "A = B" );
	std::vector<double> before = { rate( 0 ).value, rate( 1 ).value };
	queued();
	for ( const char* m :
	      { "type=Vek_RateValueEdit which=2 val=5 oldval=1", "type=Vek_RateValueEdit which=-1 val=5",
	        "type=Vek_RateValueEdit val=5", "type=Vek_RateLinkChanged which=9 selected=3",
	        "type=Vek_RateLinkChanged which=0 selected=28", "type=Vek_RateLinkChanged which=0 selected=-1",
	        "type=Vek_pKaValueEdit which=1 val=7", "type=Vek_RateCoefValueEdit which=0 ctype=64 val=3",
	        "type=Vek_RateCoefLinkChanged which=0 ctype=3 selected=2",
	        "type=Vek_RateDepend selected=1 dtype=4" } ) {
		now( m );
		EXPECT_TRUE( queued().empty() ) << m;
	}
	EXPECT_EQ( before[0], rate( 0 ).value );
	EXPECT_EQ( before[1], rate( 1 ).value );
	EXPECT_EQ( 0, rate( 0 ).group );
}

// ---------------------------------------------------------------- switches and clearing

TEST_F( ModelPanel, SwitchesStoreOnlyChanges ) {
	mechanism( "A = B" );
	queued();
	// Unset, the mechanism shows (its box ticked): unticking hides it.
	ASSERT_FALSE( kSystem.properties.has( "visualizeModel" ) );
	now( "type=Vek_VisualizeModel val=0" );
	EXPECT_EQ( 0, kSystem.properties.getI( "visualizeModel", 1 ) );
	EXPECT_EQ( ( std::vector<std::string>{ "toZUIGroup=visualizeModelGroup type=ZUIHide" } ), queued() );
	now( "type=Vek_VisualizeModel val=1" );
	EXPECT_EQ( 1, kSystem.properties.getI( "visualizeModel", 0 ) );
	EXPECT_EQ( ( std::vector<std::string>{ "toZUIGroup=visualizeModelGroup type=ZUIShow" } ), queued() );
	now( "type=Vek_VisualizeModel val=1" );
	EXPECT_TRUE( queued().empty() );
	now( "type=Vek_ModelFitIcons val=1" );
	EXPECT_EQ( 1, kSystem.properties.getI( "modelFitIcons", 0 ) );
	now( "type=Vek_RealtimeSimulation val=0" );
	EXPECT_EQ( 0, projectOptions.getI( "continuousSim", -1 ) );
	now( "type=Vek_RepeatReactionUI val=1" );
	EXPECT_EQ( 1, kSystem.properties.getI( "modelRepeatReactionUI", 0 ) );
	queued();
}

TEST_F( ModelPanel, DisplayOptimisationAsksToKeepIt ) {
	options.putI( "displayOptimize", 0 );
	displayOptimizeVerified = 1;
	std::vector<ZUI*> before;
	for ( ZUI* c = find( "root" )->headChild; c; c = c->nextSibling )
		before.push_back( c );
	now( "type=Vek_DisplayOptimize val=1" );
	EXPECT_EQ( 1, options.getI( "displayOptimize", 0 ) );
	EXPECT_EQ( 0, displayOptimizeVerified );
	frames( 3 );
	std::vector<ZUI*> boxes = childrenSince( find( "root" ), before );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_STREQ( "Display Optimization", local( boxes[0], "dlgTitle" )->getS( "text" ) );
	click( local( boxes[0], "dlgOK" ) );
	frames( 3 );
	EXPECT_EQ( 1, displayOptimizeVerified );
	options.putI( "displayOptimize", 0 );
}

TEST_F( ModelPanel, ClearingAsksFirstThenEmptiesTheMechanism ) {
	mechanism( "A = B" );
	kSystem.properties.putS( "filename", "/tmp/some project.mec" );
	saveGroupParameters();
	std::vector<ZUI*> before;
	for ( ZUI* c = find( "root" )->headChild; c; c = c->nextSibling )
		before.push_back( c );
	now( "type=Vek_ClearModel" );
	EXPECT_EQ( 2, kSystem.reactionCount() ) << "nothing cleared before the answer";
	frames( 3 );
	std::vector<ZUI*> boxes = childrenSince( find( "root" ), before );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_STREQ( "Clear Model and Experiments?", local( boxes[0], "dlgTitle" )->getS( "text" ) );
	click( local( boxes[0], "dlgOK" ) );
	frames( 2 );
	EXPECT_EQ( 0, kSystem.reactionCount() );
	EXPECT_EQ( 0, modelValid );
	EXPECT_EQ( 0, parameterLinkInfo.numRecords );

	// The forced clear, message by message.
	mechanism( "A = B" );
	queued();
	now( "type=Vek_ClearModel forceClear=1" );
	EXPECT_EQ( 0, kSystem.reactionCount() );
	std::vector<std::string> q;
	for ( const std::string& m : queued() )
		if ( m.find( "type=Vek_Update" ) != std::string::npos ||
		     m.find( "type=Vek_ModelDirty" ) != std::string::npos ||
		     m.find( "toZUI=reactionDisplay" ) != std::string::npos )
			q.push_back( m );
	EXPECT_EQ(
	    ( std::vector<std::string>{ "type=Vek_UpdateChiScapeBoundaryTable", // the emptied analysis shown
	                                "key=text toZUI=reactionDisplay type=ZUISet val=<none>",
	                                "type=Vek_UpdateThermodynamicCyclesForSystem",
	                                "type=Vek_UpdateEQPathsForSystem", "exp=-1 type=Vek_ModelDirty" } ),
	    q );
}

// Clearing while a ChiScape run goes on (which reads the model and the
// analysis that clearing empties) is refused at once, with a box saying why.
TEST_F( ModelPanel, ClearingIsRefusedWithABoxWhileARunGoesOn ) {
	mechanism( "A = B" );
	queued();
	for ( const char* command : { "type=Vek_ClearModel", "type=Vek_ClearModel forceClear=1" } ) {
		SCOPED_TRACE( command );
		gComputingChiScape = true;
		now( command );
		gComputingChiScape = false;
		EXPECT_EQ( 2, kSystem.reactionCount() );
		std::vector<ZHashTable*> q = handlerQueuedTables();
		ASSERT_EQ( 1u, q.size() );
		EXPECT_TRUE( q[0]->isS( "type", "Vek_MessageBox" ) );
		EXPECT_STREQ( "Clear Not Possible", q[0]->getS( "msgTitle", "" ) );
		for ( ZHashTable* m : q )
			delete m;
	}
}

// The window's pixels after drawing the whole interface.
std::vector<unsigned char> windowPicture() {
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	std::vector<unsigned char> px( (size_t)vp[2] * vp[3] * 3 );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, px.data() );
	return px;
}

// The same on one layout path (reuse 1: the new one).
std::vector<unsigned char> pictureOn( int reuse ) {
	ZUI::_layoutReuse = reuse;
	std::vector<unsigned char> px = windowPicture();
	ZUI::_layoutReuse = 1;
	return px;
}

} // namespace

// ---------------------------------------------------------------- drawing

// A rate table far longer than the window (300 steps, 600 rates) drawn with
// every widget rendered (the old frame path) and with the widgets outside
// the window or their clipping panel skipped: the pixels are identical, and
// far fewer widgets are rendered.
TEST_F( ModelPanel, ALongRateTableDrawsTheSamePixelsWithUnseenRowsSkipped ) {
	longRateTable();
	if ( HasFatalFailure() ) return;
	// The control panel's scrolled sections clip their children, which on
	// the old path already skips the rows below them; without that clipping
	// only the culling of what lies outside the window can skip them.
	for ( ZUI* z = find( "ratesDynamicTablePanel" ); z; z = z->parent )
		z->putI( "clipToBounds", 0 );
	auto shot = [&]( int cull, int& rendered ) {
		ZUI::_cullUnseen = cull;
		ZUI::renderedWidgets = 0;
		std::vector<unsigned char> px = windowPicture();
		rendered = ZUI::renderedWidgets;
		ZUI::_cullUnseen = 1;
		return px;
	};
	int all = 0, seen = 0;
	std::vector<unsigned char> old = shot( 0, all );
	std::vector<unsigned char> fresh = shot( 1, seen );
	long lit = 0, differing = 0;
	for ( size_t i = 0; i < old.size(); i += 3 ) {
		lit += old[i] + old[i + 1] + old[i + 2] > 0;
		differing += old[i] != fresh[i] || old[i + 1] != fresh[i + 1] || old[i + 2] != fresh[i + 2];
	}
	EXPECT_GT( lit, 10000 ); // the panel was drawn
	EXPECT_EQ( 0, differing );
	EXPECT_GT( all, 600 ); // a field a rate at least
	EXPECT_LT( seen * 4, all ) << seen << " of " << all;
}

// The group selector before each rate has no label: it still takes a row's
// height in the table, so it shows and a click reaches it; one click holds
// the rate fixed.
TEST_F( ModelPanel, TheGroupSelectorsShowAndAClickHoldsTheRateFixed ) {
	mechanism( "A = B" );
	ASSERT_EQ( 2, rebuildRates() );
	frames( 2 );
	ZUI* reverse = find( rateNames( 0, { 1 } )[0] );
	ASSERT_TRUE( reverse );
	ZUI* selector = reverse->prevSibling;
	ASSERT_TRUE( selector && selector->isS( "class", "ZUICheckMulti" ) );
	for ( ZUI* c = reverse->parent->headChild; c; c = c->nextSibling )
		if ( c->isS( "class", "ZUICheckMulti" ) ) {
			EXPECT_GE( c->w, 10 );
			EXPECT_GE( c->h, 10 );
		}
	click( selector );
	selector->render(); // a drawing reports the new state
	frames( 3 );
	EXPECT_EQ( 1, rate( 1 ).group ) << "held fixed";
	EXPECT_EQ( 0, rate( 0 ).group );
}

namespace {

// The section's header at widths from a narrow window's to a wide one's:
// every visible widget lies inside its container and no two visible
// siblings overlap (the graph row wraps where the section is narrow, and
// the rows below it move down).
TEST_F( ModelPanel, TheHeaderKeepsItsControlsApartAtEveryWidth ) {
	ZUI* section = find( "modelContainerPanel" );
	ASSERT_TRUE( section );
	ASSERT_TRUE( find( "modelPathSelect" ) );
	std::function<void( ZUI*, std::string& )> check = [&]( ZUI* z, std::string& faults ) {
		std::vector<ZUI*> kids;
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			if ( !c->hidden && c->w >= 1 && c->h >= 1 ) kids.push_back( c );
		for ( size_t i = 0; i < kids.size(); i++ ) {
			ZUI* a = kids[i];
			if ( a->x < -1 || a->y < -1 || a->x + a->w > z->w + 1 || a->y + a->h > z->h + 1 )
				faults += std::string( a->name ? a->name : "?" ) + " lies outside " +
				          ( z->name ? z->name : "?" ) + "\n";
			for ( size_t j = i + 1; j < kids.size(); j++ ) {
				ZUI* b = kids[j];
				float w = std::min( a->x + a->w, b->x + b->w ) - std::max( a->x, b->x );
				float h = std::min( a->y + a->h, b->y + b->h ) - std::max( a->y, b->y );
				if ( w > 1 && h > 1 )
					faults += std::string( a->name ? a->name : "?" ) + " overlaps " +
					          ( b->name ? b->name : "?" ) + "\n";
			}
			check( a, faults );
		}
	};
	for ( float width : { 180.f, 240.f, 300.f, 385.f, 600.f } ) {
		float w = 0, h = 0;
		section->layoutQuery( w, h, 1, width, 10000.f, width, 10000.f );
		section->resize( width, h, 0 );
		section->layout( width, h );
		std::string faults;
		check( find( "modelGraphButtons" )->parent, faults );
		EXPECT_EQ( "", faults ) << "at width " << width;
	}
}

} // namespace

// ---------------------------------------------------------------- layout with kept measures

namespace {

// The geometry of z laid out on one path (reuse 1: the new one), as often as asked.
std::vector<float> layOutOn( int reuse, ZUI* z, int passes = 1 ) {
	ZUI::_layoutReuse = reuse;
	for ( int k = 0; k < passes; k++ )
		z->layout( z->w, z->h );
	ZUI::_layoutReuse = 1;
	std::vector<float> out;
	zuiLayoutGeometry( z, out );
	return out;
}

} // namespace

// The whole interface with a rate table of 600 rates, laid out by the new
// path (answers reused within a pass, measures kept between passes) and by
// the old one (everything measured at every ask): every widget stands in
// the same place at the same size and the pictures are identical, as built,
// after every rate changed behind its fields, and with a dialog open.
TEST_F( ModelPanel, ALongRateTableLaysOutAndDrawsTheSameWithMeasuresKept ) {
	longRateTable();
	if ( HasFatalFailure() ) return;
	ZUI* root = find( "root" );
	ASSERT_TRUE( root );
	auto compare = [&]( const char* step ) {
		std::vector<float> fresh = layOutOn( 1, root, 2 );
		std::vector<float> old = layOutOn( 0, root );
		ASSERT_GT( fresh.size(), 600u * 8 ) << step;
		EXPECT_TRUE( fresh == old ) << step;
		std::vector<unsigned char> a = pictureOn( 1 ), b = pictureOn( 0 );
		long lit = 0;
		for ( unsigned char c : b )
			lit += c > 0;
		EXPECT_GT( lit, 10000 ) << step << ": the interface was drawn";
		EXPECT_TRUE( a == b ) << step;
	};
	compare( "as built" );
	ZUI* field = find( rateNames( 0, { 0 } )[0] );
	ASSERT_TRUE( field && field->isS( "class", "ZUIVar" ) );
	std::string shown = ( (ZUIVar*)field )->getDoubleStr();
	for ( int i = 0; i < 600; i++ )
		rate( i ).value = 1234.5678 * ( i + 1 );
	compare( "every rate changed" );
	EXPECT_STREQ( "1230", ( (ZUIVar*)field )->getDoubleStr() ) << "was " << shown;
	std::vector<ZUI*> before;
	for ( ZUI* c = root->headChild; c; c = c->nextSibling )
		before.push_back( c );
	now( "type=Vek_ClearModel" );
	frames( 3 );
	drain();
	ASSERT_EQ( 1u, childrenSince( root, before ).size() ) << "the dialog";
	compare( "a dialog open" );
}

// Two identical tables of number fields and labels go through the same
// changes (values behind pointers and in the table, formats, types, texts
// of the program and of the table, word wrapping in less room, a font named
// and that font loaded again at another size), one laid out on the new
// path, the other on the old: after each, every widget stands in the same
// place at the same size and shows the same text.
TEST_F( ModelPanel, NumbersAndLabelsMeasureAfreshAfterEveryChange ) {
	ASSERT_EQ( 1, zglFontLoad( "layoutProbe", "verdana.ttf", 14, 1, 255 ) );
	struct Twin {
		ZUI* panel;
		ZUIVar *pointed, *own, *counted;
		ZUIText *label, *programs, *wrapped;
		double value = 0.5;
		int count = 7;
		char text[64] = "short";
	};
	std::vector<std::unique_ptr<Twin>> twins;
	for ( int k = 0; k < 2; k++ ) {
		twins.emplace_back( new Twin );
		Twin& t = *twins.back();
		t.panel = ZUI::factory( nullptr, "ZUIPanel" );
		t.panel->container = 1;
		t.panel->w = 300, t.panel->h = 200;
		t.panel->putS( "layout", "table" );
		t.panel->putI( "table_cols", 3 );
		t.panel->putF( "layout_padX", 4 );
		auto var = [&]() {
			ZUIVar* v = (ZUIVar*)ZUI::factory( nullptr, "ZUIVar" );
			v->putS( "type", "double" );
			v->attachTo( t.panel );
			return v;
		};
		t.pointed = var();
		t.pointed->putP( "valPtr", &t.value );
		t.own = var();
		t.own->putD( "val", 3.25 );
		t.counted = var();
		t.counted->putS( "type", "int" );
		t.counted->putP( "valPtr", &t.count );
		auto label = [&]() {
			ZUIText* l = (ZUIText*)ZUI::factory( nullptr, "ZUIText" );
			l->attachTo( t.panel );
			return l;
		};
		t.label = label();
		t.label->putS( "text", "A label" );
		t.programs = label();
		t.programs->putP( "textPtr", t.text );
		t.wrapped = label();
		t.wrapped->putS( "text", "words enough to wrap in a narrow cell of the table" );
		t.wrapped->putI( "wordWrap", 1 );
	}
	struct Change {
		const char* what;
		std::function<void( Twin& )> apply;
	};
	const std::vector<Change> changes = {
	    { "as built", []( Twin& ) {} },
	    { "a value behind its pointer", []( Twin& t ) { t.value = 123456.789; } },
	    { "a value in the table", []( Twin& t ) { t.own->putD( "val", -0.000123 ); } },
	    { "an int behind its pointer", []( Twin& t ) { t.count = 1234567; } },
	    { "three digits", []( Twin& t ) { t.pointed->putI( "significantDigits", 3 ); } },
	    { "the shortest form", []( Twin& t ) { t.pointed->putI( "formatShortest", 1 ); } },
	    { "standard notation", []( Twin& t ) { t.own->putI( "stdNotationPowLimit", 5 ); } },
	    { "a format", []( Twin& t ) { t.own->putS( "formatString", "%.1f units" ); } },
	    { "a float", []( Twin& t ) { t.pointed->putS( "type", "float" ); } },
	    { "a value again", []( Twin& t ) { t.value = 9.87654321e-9; } },
	    { "a label's text", []( Twin& t ) { t.label->putS( "text", "A much longer label than before" ); } },
	    { "the program's text", []( Twin& t ) { strcpy( t.text, "a longer text of the program" ); } },
	    { "less room to wrap in", []( Twin& t ) { t.panel->w = 180; } },
	    { "a font named",
	      []( Twin& t ) {
		      for ( ZUI* z : std::vector<ZUI*>{ t.pointed, t.label, t.wrapped } )
			      z->putS( "font", "layoutProbe" );
	      } },
	    { "no pointer", []( Twin& t ) { t.pointed->putP( "valPtr", nullptr, 0, 1 ); } },
	    { "text instead of the program's", []( Twin& t ) { t.programs->putS( "textPtr", nullptr ); } },
	};
	for ( size_t i = 0; i <= changes.size(); i++ ) {
		std::string what;
		if ( i < changes.size() ) {
			what = changes[i].what;
			for ( auto& t : twins )
				changes[i].apply( *t );
		} else {
			// The font loaded again under its name, larger: nothing of the tables changed.
			what = "the font loaded again";
			ASSERT_EQ( 1, zglFontLoad( "layoutProbe", "verdana.ttf", 22, 1, 255 ) );
		}
		std::vector<float> fresh = layOutOn( 1, twins[0]->panel, 2 );
		std::vector<float> old = layOutOn( 0, twins[1]->panel );
		EXPECT_TRUE( fresh == old ) << what;
		std::string shown[2][3];
		for ( int k = 0; k < 2; k++ ) {
			ZUI::_layoutReuse = 1 - k;
			ZUIVar* vars[3] = { twins[(size_t)k]->pointed, twins[(size_t)k]->own, twins[(size_t)k]->counted };
			for ( int f = 0; f < 3; f++ )
				shown[k][f] = vars[f]->getDoubleStr();
			ZUI::_layoutReuse = 1;
		}
		for ( int f = 0; f < 3; f++ )
			EXPECT_EQ( shown[1][f], shown[0][f] ) << what;
	}
	EXPECT_STREQ( "1234567", twins[0]->counted->getDoubleStr() );
	for ( auto& t : twins )
		t->panel->die();
	ZUI::zuiGarbageCollect();
}
