// The ChiScape views without pixels: the colour scale (two-colour modes at
// 0, 0.5 and 1, a mode above 4, the chi-square maps, palette rows, the
// legend's label rule, the same in any unit of chi-square), ranges that
// contain their data, the normalised rates' axis in any unit of rate, the
// surfaces (a mesh filling the unit square in any unit, mesh sizes with
// smoothing and detail, a planar grid whose normals are the plane's and
// whose refinement stays on the plane, an empty bin lowest, too small grids
// and odd detail sets), the triangular and compact layouts, and the scatter
// records (point sizes, ranges, the x axis in any unit, list height,
// selection, a forged list row).
#include "zuifixture.h"

#include "_vek.h"
#include "chiscapemodel.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "view_chiscape.h"
#include "view_chiscapelist.h"
#include "zhostglobals.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_list.h"
#include "zui_plotframe.h"

#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// ---------------------------------------------------------------- colour scale

TEST( ColourScale, TwoColourModesRunFromTheirFirstColourAtTheBestFit ) {
	struct Case {
		int mode;
		float v;
		float rgb[3];
	};
	const Case cases[] = {
	    { 2, 1, { 0, 1, 0 } }, { 2, 0.5f, { 0, 0.5f, 0.5f } }, { 2, 0, { 0, 0, 1 } },
	    { 3, 1, { 1, 0, 0 } }, { 3, 0.5f, { 1, 0.5f, 0 } },    { 3, 0, { 1, 1, 0 } },
	    { 4, 1, { 0, 0, 1 } }, { 4, 0.5f, { 0.5f, 0, 0.5f } }, { 4, 0, { 1, 0, 0 } },
	};
	for ( const Case& c : cases ) {
		float* rgb = getCSColor( c.v, c.mode );
		for ( int k = 0; k < 3; k++ )
			EXPECT_FLOAT_EQ( c.rgb[k], rgb[k] ) << c.mode << " " << c.v << " " << k;
	}
	// A mode above 4 leaves the previous colour.
	getCSColor( 0.5f, 3 );
	float* same = getCSColor( 0.1f, 7 );
	EXPECT_FLOAT_EQ( 1, same[0] );
	EXPECT_FLOAT_EQ( 0.5f, same[1] );
	EXPECT_FLOAT_EQ( 0, same[2] );
}

TEST( ColourScale, PaletteRowsAreTheScaleAtEvenSteps ) {
	ZMat* p = getCSPalette( 2, 3 );
	ASSERT_EQ( 3, p->rows );
	ASSERT_EQ( 3, p->cols );
	const float want[3][3] = { { 0, 0, 1 }, { 0, 0.5f, 0.5f }, { 0, 1, 0 } };
	for ( int r = 0; r < 3; r++ )
		for ( int k = 0; k < 3; k++ )
			EXPECT_FLOAT_EQ( want[r][k], p->getF( r, k ) );
	EXPECT_EQ( 256, getCSPalette( 0, 256 )->rows ); // re-allocated for another count
}

TEST( ColourScale, ChiSquareMaps ) {
	int saved = Vek_chiscapeNonlinearChi2Map;
	Vek_chiscapeNonlinearChi2Map = 1;
	EXPECT_DOUBLE_EQ( 1, chiscapeScaleValue( 2, 2, 8 ) );
	EXPECT_DOUBLE_EQ( 0.25, chiscapeScaleValue( 8, 2, 8 ) );
	EXPECT_DOUBLE_EQ( 1000000, chiscapeScaleValue( 0, 2, 8 ) );
	Vek_chiscapeNonlinearChi2Map = 0;
	EXPECT_DOUBLE_EQ( 1, chiscapeScaleValue( 2, 2, 8 ) );
	EXPECT_DOUBLE_EQ( 0.5, chiscapeScaleValue( 5, 2, 8 ) );
	EXPECT_DOUBLE_EQ( 0, chiscapeScaleValue( 8, 2, 8 ) );
	EXPECT_DOUBLE_EQ( 1, chiscapeScaleValue( 3, 3, 3 ) ); // no span: the best colour, not NaN
	Vek_chiscapeNonlinearChi2Map = saved;
}

TEST( ColourScale, LegendLabelsEndWithTheMaximum ) {
	struct Case {
		double lo, hi;
		std::vector<std::string> texts;
	};
	const Case cases[] = {
	    { 1, 1.2, { "1 (min)", "1.2 (0.83)" } },
	    { 1, 1.6, { "1 (min)", "1.3 (0.77)", "1.5 (0.67)", "1.6 (0.62)" } },
	    { 1, 3, { "1 (min)", "1.3 (0.77)", "1.5 (0.67)", "2 (0.50)", "3 (0.33)" } },
	    // A best fit of 0 counts from a millionth of the maximum.
	    { 0, 1e-6, { "1e-12 (min)", "1.3e-12 (0.77)", "1.5e-12 (0.67)", "2e-12 (0.50)", "1e-06 (0.00)" } },
	    { 0, 0, { "0 (0.00)" } }, // no chi-square above 0: the maximum alone
	};
	for ( const Case& c : cases ) {
		CSLegendLabel out[5];
		int n = spectralLegendLabels( c.lo, c.hi, out );
		ASSERT_EQ( c.texts.size(), (size_t)n ) << c.hi;
		for ( int i = 0; i < n; i++ )
			EXPECT_EQ( c.texts[(size_t)i], out[i].text ) << c.hi;
		EXPECT_DOUBLE_EQ( c.hi, out[n - 1].chi2 );
	}
}

// The same analysis with its chi-squares in another unit gets the same
// legend: the values in the new unit, the ratios unchanged, also where the
// best chi-square is far below 1e-6 or 0.
TEST( ColourScale, LegendLabelsAreTheSameInAnyUnitOfChiSquare ) {
	struct Case {
		double lo, hi;
		std::vector<double> chi2;        // the labels' values at unit 1
		std::vector<std::string> ratios; // their texts' endings
	};
	const Case cases[] = {
	    { 1, 1.7, { 1, 1.3, 1.5, 1.7 }, { "(min)", "(0.77)", "(0.67)", "(0.59)" } },
	    { 2, 2.9, { 2, 2.6, 2.9 }, { "(min)", "(0.77)", "(0.69)" } },
	    { 0, 1, { 1e-6, 1.3e-6, 1.5e-6, 2e-6, 1 }, { "(min)", "(0.77)", "(0.67)", "(0.50)", "(0.00)" } },
	};
	for ( const Case& c : cases )
		for ( double unit : { 1e-12, 1e-6, 1.0, 1e6 } ) {
			SCOPED_TRACE( testing::Message() << c.lo << " .. " << c.hi << " x " << unit );
			CSLegendLabel out[5];
			int n = spectralLegendLabels( c.lo * unit, c.hi * unit, out );
			ASSERT_EQ( c.chi2.size(), (size_t)n );
			for ( int i = 0; i < n; i++ ) {
				EXPECT_NEAR( c.chi2[(size_t)i] * unit, out[i].chi2, 1e-12 * c.chi2[(size_t)i] * unit ) << i;
				std::string text = out[i].text, end = c.ratios[(size_t)i];
				ASSERT_GE( text.size(), end.size() );
				EXPECT_EQ( end, text.substr( text.size() - end.size() ) ) << text;
				EXPECT_NEAR( c.chi2[(size_t)i] * unit, atof( text.c_str() ), 1e-3 * c.chi2[(size_t)i] * unit )
				    << text;
			}
		}
}

TEST( Ranges, WidenedOutwardSoDataStaysInside ) {
	struct Case {
		double min, max;
	};
	for ( Case c :
	      { Case{ 1, 2 }, Case{ -2, -1 }, Case{ -1, 3 }, Case{ 0, 0 }, Case{ -5, -5 }, Case{ 4, 4 } } ) {
		double lo, hi;
		chiscapeWidenRange( c.min, c.max, 0.04, 0.02, lo, hi );
		EXPECT_LE( lo, c.min ) << c.min << " " << c.max;
		EXPECT_GE( hi, c.max ) << c.min << " " << c.max;
		EXPECT_LT( lo, hi ) << c.min << " " << c.max;
	}
	double lo, hi;
	chiscapeWidenRange( 1, 2, 0.04, 0.02, lo, hi );
	EXPECT_DOUBLE_EQ( 0.96, lo );
	EXPECT_DOUBLE_EQ( 2.04, hi );
}

// ---------------------------------------------------------------- surfaces

struct Surfaces : ::testing::Test {
	std::unique_ptr<ChiScapeModel> model;
	int savedMap = 0, savedSmooth = 0, savedDetail = 0;
	void SetUp() override {
		savedMap = Vek_chiscapeNonlinearChi2Map;
		savedSmooth = Vek_chiscape3dSmoothing;
		savedDetail = Vek_chiscapePlotLBoundDetail;
		Vek_chiscapeNonlinearChi2Map = 0;
		options.putI( "insertBoundaryFeatures", 0 );
		gChiScapeData.clear();
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
	}
	void TearDown() override {
		gChiScapeData.clear();
		resetHeightFields();
		Vek_chiscapeNonlinearChi2Map = savedMap;
		Vek_chiscape3dSmoothing = savedSmooth;
		Vek_chiscapePlotLBoundDetail = savedDetail;
	}
	// A g-step grid over x in [1, 3], y in [0, 1] whose chi2 is planar in
	// (x, y): chi2 = 1 + x + 2 y; the cell (skipRow, skipCol) left empty.
	GridSet* grid( int g, int skipRow = -1, int skipCol = -1 ) {
		GridSet* gs = new GridSet;
		ZHashTable& p = gs->gridFits.properties;
		p.putS( "paramName1", "x" );
		p.putS( "paramName2", "y" );
		p.putI( "gridsteps", g );
		p.putD( "minp1", 1 );
		p.putD( "maxp1", 3 );
		p.putD( "minp2", 0 );
		p.putD( "maxp2", 1 );
		double sx = g > 1 ? 2.0 / ( g - 1 ) : 1, sy = g > 1 ? 1.0 / ( g - 1 ) : 1;
		gs->initSpatialHash( g, (float)( 1 - sx / 2 ), (float)( 3 + sx / 2 ), (float)( -sy / 2 ),
		                     (float)( 1 + sy / 2 ) );
		for ( int r = 0; r < g; r++ )
			for ( int c = 0; c < g; c++ ) {
				if ( r == skipRow && c == skipCol ) continue;
				FitData* f = new FitData( gChiScapeData );
				double x = 1 + c * sx, y = r * sy;
				f->paramByName( "x" )->bestFitValue = x;
				f->paramByName( "y" )->bestFitValue = y;
				f->chi2 = 1 + x + 2 * y;
				gs->addFit( f, (float)x, (float)y );
			}
		PMutexLock guard( gChiScapeData.gridLock );
		gChiScapeData.gridSets.putP( "x vs y", gs );
		{
			PMutexLock e( gChiScapeData.extremaLock );
			gChiScapeData.chi2min = 1 + 1;
			gChiScapeData.chi2max = 1 + 3 + 2;
		}
		return gs;
	}
};

TEST_F( Surfaces, MeshSizesFollowTheGridSmoothingAndDetail ) {
	struct Case {
		int g, s, detail, dim;
	};
	for ( Case c : { Case{ 5, 0, 0, 5 }, Case{ 5, 3, 0, 17 }, Case{ 2, 1, 0, 3 }, Case{ 4, 0, 1, 5 },
	                 Case{ 4, 2, 1, 13 } } ) {
		SCOPED_TRACE( testing::Message() << "g " << c.g << " s " << c.s << " detail " << c.detail );
		gChiScapeData.clearGrids();
		GridSet* gs = grid( c.g );
		Vek_chiscape3dSmoothing = c.s;
		Vek_chiscapePlotLBoundDetail = c.detail;
		if ( c.detail ) {
			for ( int j = 0; j <= c.g; j++ ) {
				FitData* f = new FitData( gChiScapeData );
				f->paramByName( "x" )->bestFitValue = 0.5;
				f->paramByName( "y" )->bestFitValue = j / (double)c.g;
				f->chi2 = 7;
				gs->lowerBoundsDetailP1.addFit( f );
			}
			for ( int j = 0; j < c.g; j++ ) {
				FitData* f = new FitData( gChiScapeData );
				f->paramByName( "x" )->bestFitValue = 1 + j * 0.5;
				f->paramByName( "y" )->bestFitValue = -0.5;
				f->chi2 = 7;
				gs->lowerBoundsDetailP2.addFit( f );
			}
		}
		ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
		ASSERT_TRUE( heightFields[0].hasData );
		EXPECT_EQ( c.dim, heightFields[0].dim );
	}
}

TEST_F( Surfaces, APlanarGridHasThePlanesNormalsAndRefinementStaysOnThePlane ) {
	for ( int s : { 0, 1, 3 } ) {
		SCOPED_TRACE( s );
		gChiScapeData.clearGrids();
		grid( 5 );
		Vek_chiscape3dSmoothing = s;
		ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
		HeightField& hf = heightFields[0];
		ASSERT_TRUE( hf.hasData );
		// After normalising, x' = (x - 1) / 2 and y' = y: z = 1 - (chi2 - 2) / 4
		// = 1 - (2 x' + 2 y') / 4, the plane z = 1 - x'/2 - y'/2.
		for ( int i = 0; i < hf.dim * hf.dim; i++ ) {
			HeightVert v = hf.vertices[i];
			EXPECT_NEAR( 1 - v.x / 2 - v.y / 2, v.z, 1e-6 ) << i;
		}
		// Every triangle's normal is parallel to (1/2, 1/2, 1); vertex normals too,
		// and an interior one is the triangles' normal itself.
		HeightVert t = hf.tri( 1, 2 );
		double len = sqrt( t.x * t.x + t.y * t.y + t.z * t.z );
		ASSERT_GT( len, 0 );
		for ( int r = 0; r < hf.dim; r++ )
			for ( int c = 0; c < hf.dim; c++ ) {
				HeightVert n = hf.vertsNormals[r * hf.dim + c];
				double nl = sqrt( n.x * n.x + n.y * n.y + n.z * n.z );
				ASSERT_GT( nl, 0 );
				EXPECT_NEAR( 0.5 / sqrt( 1.5 ), fabs( n.x ) / nl, 1e-5 );
				EXPECT_NEAR( 0.5 / sqrt( 1.5 ), fabs( n.y ) / nl, 1e-5 );
				EXPECT_NEAR( 1 / sqrt( 1.5 ), fabs( n.z ) / nl, 1e-5 );
				if ( r > 0 && c > 0 && r + 1 < hf.dim && c + 1 < hf.dim ) {
					EXPECT_NEAR( t.x, n.x, 1e-6 * len );
					EXPECT_NEAR( t.z, n.z, 1e-6 * len );
				}
			}
	}
}

TEST_F( Surfaces, AnEmptyBinLiesLowest ) {
	grid( 4, 1, 2 );
	Vek_chiscape3dSmoothing = 0;
	ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
	HeightField& hf = heightFields[0];
	// Bin (row 1, column 2) is vertex (2, 1).
	float empty = hf.at( 2, 1 ).z;
	EXPECT_FLOAT_EQ( 0, empty ); // the height of chi2max
	for ( int i = 0; i < hf.dim * hf.dim; i++ )
		EXPECT_LE( empty, hf.vertices[i].z );
}

TEST_F( Surfaces, TooSmallGridsAndOddDetailSetsDoNotFail ) {
	GridSet* gs = grid( 1 );
	EXPECT_EQ( 1, copyChiScapeDataToHeightFields() );
	EXPECT_FALSE( heightFields[0].hasData );
	gChiScapeData.clearGrids();
	gs = grid( 3 );
	Vek_chiscapePlotLBoundDetail = 1;
	Vek_chiscape3dSmoothing = 0;
	gs->lowerBoundsDetailP1.addFit( new FitData( gChiScapeData ) ); // one fit, not g + 1
	EXPECT_EQ( 1, copyChiScapeDataToHeightFields() );
	EXPECT_TRUE( heightFields[0].hasData );
	EXPECT_EQ( 3, heightFields[0].dim ); // meshed without the detail
	// A per-pair callback beyond the surfaces built draws nothing (no GL
	// call is reached before the check).
	HeightField h;
	EXPECT_FALSE( h.alloc( 1 ) );
	EXPECT_FALSE( h.hasData );
}

// A surface over parameters in any unit fills the unit square: its x and y
// are scaled over their own spans, however small.
TEST( SurfaceMesh, NormalisingFillsTheUnitSquareInAnyUnit ) {
	for ( float unit : { 1e-15f, 1e-6f, 1.f, 1e6f } ) {
		SCOPED_TRACE( unit );
		HeightField h;
		ASSERT_TRUE( h.alloc( 2 ) );
		// x over 1 .. 3, y over 2 .. 6, in the unit.
		for ( int r = 0; r < 2; r++ )
			for ( int c = 0; c < 2; c++ )
				h.at( r, c ) = { ( 1 + 2 * c ) * unit, ( 2 + 4 * r ) * unit, 0.5f };
		h.normalize();
		for ( int r = 0; r < 2; r++ )
			for ( int c = 0; c < 2; c++ ) {
				EXPECT_NEAR( c, h.at( r, c ).x, 1e-6 ) << r << c;
				EXPECT_NEAR( r, h.at( r, c ).y, 1e-6 ) << r << c;
			}
	}
}

// ---------------------------------------------------------------- normalised rates

// The normalised-rates view with one plot over the rate x.
class NormalizedBounds : public ZUITree {
  public:
	std::unique_ptr<ChiScapeModel> model;
	ZUI* plot = nullptr;
	int savedExpand = 0;
	void SetUp() override {
		ZUITree::SetUp();
		savedExpand = Vek_chiscapeNormPlotExpandX;
		gChiScapeData.clear();
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		model->fitInto( gChiScapeData );
		ZUI* root = makeRoot( 800, 600 );
		auto* view = (ZUIMultiPlots*)make<ZUI>( "Vek_ZUIChiscapeNorm", root, "ZUIMultiPlots" );
		ZUIPlotFrame* f = view->addPlot( normalizedPlotCallback, "x", "", 1, 20, 0 );
		f->putS( "forwardRate", "x" );
		plot = f->getPlot();
	}
	void TearDown() override {
		gChiScapeData.clear();
		Vek_chiscapeNormPlotExpandX = savedExpand;
		ZUITree::TearDown();
	}
	// The normalised set: fits whose x are the values (over the largest),
	// the largest x being M in the rate's unit.
	void normalisedSet( const std::vector<double>& values, double M ) {
		FitSet& set = gChiScapeData.normalizedSet;
		PMutexLock guard( set.mutex );
		set.clear( true );
		for ( double v : values ) {
			FitData* f = new FitData( gChiScapeData );
			f->paramByName( "x" )->bestFitValue = v;
			set.addFit( f, true );
		}
		set.properties.putD( "max_x", M );
	}
};

// The same fits with their rates in any unit (times multiplied by 1e6 make
// rates near 1e-6) get the same axis in that unit: 0.98 below the least
// rate to 1.02 above the largest, from 0 when the least is below a hundredth
// of the largest.
TEST_F( NormalizedBounds, TheRateAxisIsTheSameInAnyUnitOfRate ) {
	struct Case {
		const char* what;
		std::vector<double> values;
		double x0, x1; // at unit 1
	};
	const Case cases[] = {
	    { "one rate", { 1 }, 0.98, 1.02 },
	    { "0.9 .. 1", { 0.9, 0.95, 1 }, 0.882, 1.02 },
	    { "0.005 .. 1: from 0", { 0.005, 0.5, 1 }, 0, 1.02 },
	    { "0.02 .. 1: kept", { 0.02, 1 }, 0.0196, 1.02 },
	};
	Vek_chiscapeNormPlotExpandX = 1;
	for ( const Case& c : cases )
		for ( double unit : { 1e-6, 1.0, 1e6 } ) {
			SCOPED_TRACE( testing::Message() << c.what << " x " << unit );
			normalisedSet( c.values, unit );
			updateChiScapeNormalizedPlotBounds();
			EXPECT_NEAR( c.x0 * unit, plot->getD( "x0", -99 ), 1e-12 * unit );
			EXPECT_NEAR( c.x1 * unit, plot->getD( "x1", -99 ), 1e-12 * unit );
			EXPECT_DOUBLE_EQ( -0.1, plot->getD( "y0", -99 ) );
			EXPECT_DOUBLE_EQ( 1.1, plot->getD( "y1", -99 ) );
		}
	// Without the expansion: the normalised axis.
	Vek_chiscapeNormPlotExpandX = 0;
	updateChiScapeNormalizedPlotBounds();
	EXPECT_DOUBLE_EQ( -0.1, plot->getD( "x0", -99 ) );
	EXPECT_DOUBLE_EQ( 1.1, plot->getD( "x1", -99 ) );
}

// ---------------------------------------------------------------- layouts

class Layouts : public ZUITree {};

TEST_F( Layouts, TheTriangleFillsColumnsFromTheTopAndStaysInside ) {
	gChiScapeData.clear();
	for ( int n = 2; n <= 5; n++ ) {
		SCOPED_TRACE( n );
		std::vector<std::pair<const char*, double>> start;
		std::string expr;
		static const char* names[5] = { "a", "b", "c", "d", "e" };
		for ( int i = 0; i < n; i++ ) {
			start.push_back( { names[i], 1.0 + i } );
			expr += std::string( i ? "+" : "" ) + names[i] + ( i ? "*A" : "" );
			for ( int k = 1; k < i; k++ )
				expr += "*A";
		}
		ChiScapeModel model(
		    expr.c_str(), []( double A ) { return A; }, start );
		model.fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		ASSERT_EQ( n, gChiScapeData.paramsInChiScape() );
		auto* v = (ZUIMultiPlots*)ZUI::factory( nullptr, "ZUIMultiPlots" );
		v->w = 600, v->h = 500;
		int pairs = n * ( n - 1 ) / 2;
		for ( int k = 0; k < pairs; k++ )
			v->add3dPlot( chiscape3dRender, nullptr, 20 );
		chiscape3DPlotsLayout( v );
		int m = n - 1, pad = 20;
		int cell = (int)std::min( ( 600.f - n * pad ) / m, ( 500.f - n * pad ) / m ), step = cell + pad;
		int k = 0;
		std::vector<std::vector<float>> rects;
		for ( ZUI* c = v->headChild; c; c = c->nextSibling, k++ ) {
			int row, col;
			rowColForChiscapeIndex( k, n, row, col );
			float x = c->getF( "layoutManual_x" ), y = c->getF( "layoutManual_y" );
			EXPECT_EQ( cell, c->getI( "layoutManual_w" ) );
			EXPECT_EQ( cell, c->getI( "layoutManual_h" ) );
			EXPECT_GE( x, 0 );
			EXPECT_GE( y, 0 );
			EXPECT_LE( x + cell, 600 );
			EXPECT_LE( y + cell, 500 );
			rects.push_back( { x, y } );
			if ( k ) {
				int pr, pc;
				rowColForChiscapeIndex( k - 1, n, pr, pc );
				if ( pc == col ) {
					EXPECT_FLOAT_EQ( rects[(size_t)k - 1][1] - step, y ); // down the column
				}
			}
		}
		v->die();
		ZUI::zuiGarbageCollect();
	}
	gChiScapeData.clear();
}

TEST_F( Layouts, TheCompactLayoutCoversTheView ) {
	auto* v = (ZUIMultiPlots*)ZUI::factory( nullptr, "ZUIMultiPlots" );
	v->add3dPlot( chiscape3dRenderCompact, nullptr, 20 );
	chiscape3DPlotsLayoutCompact( v );
	ZUI* c = v->headChild;
	EXPECT_STREQ( "W", c->getS( "layoutManual_w" ) );
	EXPECT_STREQ( "H", c->getS( "layoutManual_h" ) );
	EXPECT_EQ( 0x00FF007Fu, c->getU( "panelColor" ) );
	// Two children: refused, left as they are.
	v->add3dPlot( chiscape3dRenderCompact, nullptr, 20 );
	chiscape3DPlotsLayoutCompact( v );
	EXPECT_FALSE( v->headChild->nextSibling->has( "layoutManual_w" ) );
	v->die();
	ZUI::zuiGarbageCollect();
}

// ---------------------------------------------------------------- scatter records and list

TEST( ScatterRecords, PointSizesByCount ) {
	struct Case {
		int n;
		float size;
	};
	for ( Case c : { Case{ 1, 10 }, Case{ 19, 10 }, Case{ 20, 8 }, Case{ 99, 8 }, Case{ 100, 5 },
	                 Case{ 999, 5 }, Case{ 1000, 1.5f } } )
		EXPECT_FLOAT_EQ( c.size, chiscapeScatterPointSize( c.n ) ) << c.n;
}

TEST( ScatterRecords, RangesFromTheMatrix ) {
	struct Case {
		double first, x0;
	};
	for ( Case c : { Case{ 0.05, 0 }, Case{ -0.05, -0.05 }, Case{ 0.5, 0.5 } } ) {
		PlotData r;
		r.data.alloc( 4, 2, zmatF64 );
		double rows[4][2] = { { c.first, 2 }, { 1, 3 }, { -1, 1 }, { 5, 6 } };
		for ( int i = 0; i < 4; i++ )
			for ( int j = 0; j < 2; j++ )
				r.data.putD( i, j, rows[i][j] );
		setPlotDimsFromData( nullptr, &r );
		EXPECT_DOUBLE_EQ( c.x0, r.props.getD( "x0" ) ) << c.first;
		EXPECT_DOUBLE_EQ( 2, r.props.getD( "x1" ) );
		EXPECT_DOUBLE_EQ( 0.9, r.props.getD( "y0" ) );
		EXPECT_DOUBLE_EQ( 3.1, r.props.getD( "y1" ) );
		EXPECT_DOUBLE_EQ( -1, r.props.getD( "z0" ) );
		EXPECT_DOUBLE_EQ( 6, r.props.getD( "w1" ) );
	}
}

// The same records with their first row in any unit get the same x axis in
// that unit: from 0 when the least value is below a tenth of the largest.
TEST( ScatterRecords, TheXAxisIsTheSameInAnyUnit ) {
	struct Case {
		double first, x0; // at unit 1; the largest is 1
	};
	for ( Case c : { Case{ 0.05, 0 }, Case{ 0.2, 0.2 } } )
		for ( double unit : { 1e-6, 1.0, 1e6 } ) {
			SCOPED_TRACE( testing::Message() << c.first << " x " << unit );
			PlotData r;
			r.data.alloc( 4, 3, zmatF64 );
			double rows[4][3] = {
			    { c.first * unit, 0.5 * unit, unit }, { 1, 3, 2 }, { -1, 1, 0 }, { 5, 6, 5 } };
			for ( int i = 0; i < 4; i++ )
				for ( int j = 0; j < 3; j++ )
					r.data.putD( i, j, rows[i][j] );
			setPlotDimsFromData( nullptr, &r );
			EXPECT_NEAR( c.x0 * unit, r.props.getD( "x0" ), 1e-12 * unit );
			EXPECT_DOUBLE_EQ( unit, r.props.getD( "x1" ) );
		}
}

class ResultList : public ZUITree {
  public:
	ZUIList* list = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		gChiScapeData.clear();
		ZUI* root = makeRoot( 800, 600 );
		make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		list = (ZUIList*)make<ZUI>( "chiscapeList", root, "ZUIList" );
	}
	void TearDown() override {
		chiscapeListRemove();
		gChiScapeData.clear();
		ZUITree::TearDown();
	}
	PlotData* record( const char* name ) {
		PlotData* r = gChiScapeData.plotData.newPlotData( name, PDT_SCATTER );
		r->data.alloc( 4, 3, zmatF64 );
		for ( int j = 0; j < 3; j++ )
			for ( int i = 0; i < 4; i++ )
				r->data.putD( i, j, i + j );
		r->props.putI( "plot", 1 );
		return r;
	}
};

TEST_F( ResultList, HeightIsFixedFromElevenRows ) {
	for ( int n : { 10, 11 } ) {
		chiscapeListRemove();
		gChiScapeData.plotData.clear();
		for ( int i = 0; i < n; i++ )
			record( ZTmpStr( "plot %d", i ) );
		chiscapeListCreate( 0 );
		EXPECT_EQ( (size_t)n, list->items.size() );
		if ( n <= 10 )
			EXPECT_FALSE( list->has( "layout_forceH" ) );
		else
			EXPECT_EQ( 400, list->getI( "layout_forceH" ) );
		drain();
	}
}

TEST_F( ResultList, RecordsWithoutNameOrDataGetNoPanelNorRow ) {
	record( "good" );
	PlotData* noName = record( "x" );
	noName->props.putS( "name", nullptr );
	PlotData* empty = gChiScapeData.plotData.newPlotData( "empty", PDT_SCATTER );
	chiscapeListCreate( 0 );
	EXPECT_EQ( 1u, list->items.size() );
	EXPECT_FALSE( createChiscapePlotUI( noName ) );
	EXPECT_FALSE( createChiscapePlotUI( empty ) );
	chiscapeScatterPlotCallback( empty->props.getI( "id" ) ); // draws nothing, no GL reached
	drain();
}

TEST_F( ResultList, ClicksSelectThroughTheListAndAForgedRowIsIgnored ) {
	PlotData* a = record( "a" );
	PlotData* b = record( "b" );
	chiscapeListCreate( 0 );
	drain();
	// A panel click selects the row without scrolling.
	list->putF( "scrollY", 0 );
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "Vek_ChiscapePlotClicked" );
	m->putI( "csId", b->props.getI( "id" ) );
	zMsgDispatchNow( m );
	EXPECT_EQ( 1, b->props.getI( "highlight" ) );
	EXPECT_EQ( 0, a->props.getI( "highlight" ) );
	ListItem* row;
	PlotData* sel;
	getChiscapeListSelection( row, &sel );
	EXPECT_EQ( b, sel );
	EXPECT_EQ( 0.f, list->getF( "scrollY" ) );
	// A list click with the row's address.
	m = new ZHashTable;
	m->putS( "type", "chiscapeListItemClick" );
	m->putL( "listItem", (long long)(intptr_t)list->items[0] );
	zMsgDispatchNow( m );
	EXPECT_EQ( 1, a->props.getI( "highlight" ) );
	// Forged addresses: not rows of the list, nothing happens.
	for ( long long forged : { 0LL, 1LL, (long long)(intptr_t)a, -8LL } ) {
		m = new ZHashTable;
		m->putS( "type", "chiscapeListItemClick" );
		m->putL( "listItem", forged );
		zMsgDispatchNow( m );
		EXPECT_EQ( 1, a->props.getI( "highlight" ) ) << forged;
	}
	// A click without csId selects nothing.
	m = new ZHashTable;
	m->putEncoded( "type=Vek_ChiscapePlotClicked" );
	zMsgDispatchNow( m );
	EXPECT_EQ( 1, a->props.getI( "highlight" ) );
	drain();
}

} // namespace
