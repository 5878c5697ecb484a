// ChiScape bounds against a straight-line fit, whose chi-square profile is
// known in closed form: the table, the bounds file and the bounding fits
// agree with each other and lie within the search's 10 % gap inside the
// closed-form bounds. The colour-boundary message's threshold; the range
// dialog's listing rules by group, kept versus default values and the cap.
#include "zuifixture.h"

#include "_vek.h"
#include "chiscapemodel.h"
#include "dlg_chiscaperange.h"
#include "simsystem.h"
#include "ui_chiscapebounds.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

void send( const char* text ) {
	ZHashTable* m = new ZHashTable;
	m->putEncoded( text );
	zMsgDispatchNow( m );
}

class Bounds : public ZUITree {
  public:
	std::unique_ptr<ChiScapeModel> model;
	ZUI* table = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		resetFitSettings();
		gChiScapeData.clear();
		projectOptions.clear();
		Vek_chiscapeSampleInterior = 0;
		Vek_chiscapeSearchMultiple = 1.25f;
		ZUI* root = makeRoot( 800, 600 );
		table = make<ZUI>( "chiscapeBoundariesTable", root, "ZUIPanel" );
	}
	void TearDown() override {
		gChiScapeData.clear();
		projectOptions.clear();
		Vek_chiscapeSampleInterior = 1;
		Vek_chiscapeColorBoundary = 0.9;
		resetFitSettings();
		ZUITree::TearDown();
	}
	// The straight line fitted, both constants searched at the ratio c.
	void searched( double c ) {
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		for ( const char* p : { "x", "y" } ) {
			double lo, hi;
			chiscapeParamRange( p, gChiScapeData.paramByName( p )->bestFitValue, 0, gChiScapeData.userBounds,
			                    lo, hi );
			FitSet* set = gChiScapeData.computeBoundaryFitSet( p, lo, hi, c );
			PMutexLock guard( gChiScapeData.boundaryLock );
			gChiScapeData.boundarySets.putP( p, set );
		}
		projectOptions.putD( "chiscapeColorBoundary", c );
		Vek_chiscapeColorBoundary = 1 / c;
	}
	std::vector<std::string> tableTexts() {
		std::vector<std::string> out;
		for ( ZUI* t = table->headChild; t; t = t->nextSibling )
			out.push_back( t->getS( "text", "" ) );
		return out;
	}
};

TEST_F( Bounds, AStraightLinesBoundsAgreeWithTheClosedForm ) {
	const double c = 1.2;
	searched( c );
	LinearLeastSquares ls( model->a, model->d,
	                       { []( double A ) { return A; }, []( double ) { return 1.0; } } );
	double limit = c * gChiScapeData.chi2;
	EXPECT_DOUBLE_EQ( limit, chiscapeBoundsLimit() );

	send( "type=Vek_UpdateChiScapeBoundaryTable" );
	std::vector<std::string> texts = tableTexts();
	ASSERT_EQ( 9u, texts.size() );
	EXPECT_EQ( "Parameter", texts[0] );
	EXPECT_EQ( "Lower Bound", texts[1] );
	EXPECT_EQ( "Upper Bound", texts[2] );

	FILE* f = tmpfile();
	ASSERT_TRUE( f );
	ASSERT_EQ( 1, exportChiScapeBoundaryTable( f ) );
	rewind( f );
	std::map<std::string, std::string> file;
	char line[256];
	while ( fgets( line, sizeof( line ), f ) ) {
		char key[64], value[64];
		int zero;
		if ( sscanf( line, "%63[^\t]\t%63[^\t]\t%d", key, value, &zero ) == 3 ) file[key] = value;
	}
	fclose( f );

	FitSet bounding;
	getFitsWithinCurrentChiScapeBounds( bounding );
	EXPECT_EQ( 4, bounding.fitCount );

	const char* names[2] = { "x", "y" };
	for ( int i = 0; i < 2; i++ ) {
		SCOPED_TRACE( names[i] );
		double half = sqrt( ( c - 1 ) * ls.chi2min * ls.inv[(size_t)( i * 3 )] );
		double trueLo = ls.coef[(size_t)i] - half, trueHi = ls.coef[(size_t)i] + half;
		FitData *fLo = nullptr, *fHi = nullptr;
		double lo = gChiScapeData.getMinParamValueForChi2Threshold( names[i], limit, &fLo, false, false );
		double hi = gChiScapeData.getMaxParamValueForChi2Threshold( names[i], limit, &fHi, false, false );
		// Inside the closed-form bounds, by less than the search's 10 % gap.
		EXPECT_GT( lo, trueLo );
		EXPECT_LT( lo - trueLo, 0.1 * fabs( lo ) );
		EXPECT_LT( hi, trueHi );
		EXPECT_LT( trueHi - hi, 0.1 * fabs( hi ) );
		// The table row, the file and the bounding fits say the same.
		EXPECT_EQ( names[i], texts[(size_t)( 3 + 3 * i )] );
		std::string loText = formatFloat( lo, 3, 'g', 0, 1 ), hiText = formatFloat( hi, 3, 'g', 0, 1 );
		EXPECT_EQ( loText, texts[(size_t)( 4 + 3 * i )] );
		EXPECT_EQ( hiText, texts[(size_t)( 5 + 3 * i )] );
		EXPECT_EQ( loText, file[std::string( names[i] ) + "-MIN"] );
		EXPECT_EQ( hiText, file[std::string( names[i] ) + "-MAX"] );
		ASSERT_TRUE( fLo && fHi );
		EXPECT_EQ( fLo, bounding.ppFitData[2 * i] );
		EXPECT_EQ( fHi, bounding.ppFitData[2 * i + 1] );
		EXPECT_DOUBLE_EQ( lo, fLo->paramByName( names[i] )->bestFitValue );
		EXPECT_LT( fLo->chi2, limit );
	}
	bounding.fitCount = 0; // the fits are the analysis's
	drain();
}

TEST_F( Bounds, TheTableIsEmptyWithoutData ) {
	make<ZUI>( nullptr, table, "ZUIText" );
	send( "type=Vek_UpdateChiScapeBoundaryTable" );
	EXPECT_EQ( 0, table->childCount() );
	EXPECT_EQ( 1, exportChiScapeBoundaryTable( tmpfile() ) ); // the header alone
	EXPECT_EQ( 0, exportChiScapeBoundaryTable( nullptr ) );
}

TEST_F( Bounds, ColourBoundaryChangesOnlyBeyondItsThreshold ) {
	projectOptions.putD( "chiscapeColorBoundary", 1.25 ); // 1 / c = 0.8
	send( "type=Vek_UpdateColorBoundaries val=0.8009" );
	EXPECT_DOUBLE_EQ( 1.25, projectOptions.getD( "chiscapeColorBoundary" ) );
	send( "type=Vek_UpdateColorBoundaries val=0.5" );
	EXPECT_DOUBLE_EQ( 2, projectOptions.getD( "chiscapeColorBoundary" ) );
	for ( const char* bad : { "type=Vek_UpdateColorBoundaries val=0", "type=Vek_UpdateColorBoundaries val=-1",
	                          "type=Vek_UpdateColorBoundaries val=abc" } ) {
		send( bad );
		EXPECT_DOUBLE_EQ( 2, projectOptions.getD( "chiscapeColorBoundary" ) ) << bad;
	}
}

// ---------------------------------------------------------------- range dialog

class RangeDialog : public ZUITree {
  public:
	SimSystemT<DravonSystem> sim;
	ZUI* dialogTable = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		gChiScapeData.clear();
		projectOptions.clear();
		ZUI* root = makeRoot( 800, 600 );
		ZUI* dialog = make<ZUI>( "vekChiscapeRangesDialog", root, "ZUIPanel" );
		dialogTable = make<ZUI>( "dialogTable", dialog, "ZUIPanel" );
		make<ZUI>( "chi2Multiples", dialog, "ZUIPanel" );
		ASSERT_TRUE( sim.build( "A = B\nB = C\nC = D" ) );
		sim.rebuild();
		kSystem.copy( sim.s, 1, 1 );
	}
	void TearDown() override {
		kSystem.clear();
		gChiScapeData.clear();
		projectOptions.clear();
		ZUITree::TearDown();
	}
	KineticParameterInfo* rate( const char* name ) {
		KineticParameterInfo* p = kSystem.paramGetByName( name );
		EXPECT_TRUE( p ) << name;
		return p;
	}
	std::vector<std::string> listed() {
		std::vector<ChiscapeRangeRow> rows( 32 );
		int n = chiscapeRangeDialogRows( rows.data(), 32, 0 );
		std::vector<std::string> out;
		for ( int i = 0; i < n; i++ )
			out.push_back( rows[(size_t)i].name );
		return out;
	}
};

TEST_F( RangeDialog, EachGroupShowsItsFirstRateGroupOneNone ) {
	struct Case {
		std::map<std::string, int> groups;
		std::vector<std::string> want;
	};
	const Case cases[] = {
	    { {}, { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" } },                             // group 0: all
	    { { { "k+1", 1 }, { "k-2", 1 } }, { "k-1", "k+2", "k+3", "k-3" } },               // group 1: none
	    { { { "k+1", 3 }, { "k-1", 3 }, { "k+3", 3 } }, { "k+1", "k+2", "k-2", "k-3" } }, // first of 3
	    { { { "k-1", 100 }, { "k+2", 100 }, { "k-3", 127 } }, { "k+1", "k-1", "k-2", "k+3", "k-3" } },
	};
	for ( const Case& c : cases ) {
		for ( int i = 0; i < kSystem.paramInfo.count; i++ )
			kSystem.paramInfo.items[i].group = 0;
		for ( auto& g : c.groups )
			rate( g.first.c_str() )->group = g.second;
		EXPECT_EQ( c.want, listed() );
	}
	std::vector<ChiscapeRangeRow> rows( 2 );
	EXPECT_EQ( 2, chiscapeRangeDialogRows( rows.data(), 2, 0 ) ); // the cap
}

TEST_F( RangeDialog, RememberedValuesAreKeptAndDefaultsRestoreThem ) {
	rate( "k+1" )->value = 2;
	rate( "k-1" )->value = 1e14;
	send( "type=Vek_chiscapeSetParamBounds" );
	ZHashTable& ub = gChiScapeData.userBounds;
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMax, ub.getD( "k+1-MAX" ) );
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMin, ub.getD( "k+1-MIN" ) );
	EXPECT_DOUBLE_EQ( 1e14, ub.getD( "k-1-MAX" ) ); // capped
	// Headers plus three widgets per listed rate.
	EXPECT_EQ( 3 + 3 * 6, dialogTable->childCount() );
	ub.putD( "k+1-MAX", 5 );
	ub.putI( "enabled", 1 );
	send( "type=Vek_chiscapeSetParamBounds" );
	EXPECT_DOUBLE_EQ( 5, ub.getD( "k+1-MAX" ) );
	send( "type=Vek_chiscapeSetParamBounds defaults=1" );
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMax, ub.getD( "k+1-MAX" ) );
	EXPECT_EQ( 1, ub.getI( "enabled" ) ); // kept
	// During a run the dialog is not rebuilt.
	ub.putD( "k+1-MAX", 5 );
	gComputingChiScape = true;
	send( "type=Vek_chiscapeSetParamBounds defaults=1" );
	gComputingChiScape = false;
	EXPECT_DOUBLE_EQ( 5, ub.getD( "k+1-MAX" ) );
	drain();
}

} // namespace
