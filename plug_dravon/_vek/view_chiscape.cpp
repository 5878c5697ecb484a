// view_chiscape: the ChiScape plot callbacks, ranges, legends and colour
// scale (see view_chiscape.h). The surfaces are in view_chiscape3d.cpp.
#include "view_chiscape.h"

#include "_vek.h"
#include "ui_chiscape.h"
#include "ui_plotaxis.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zglfont.h"
#include "zhostglobals.h"
#include "zmat.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_plot.h"
#include "zui_plotframe.h"
#include "zvec.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

int gCSColorMode = 0;
int gCSDrawMode = 0;

// ================================================================ colour scale

double chiscapeScaleValue( double chi2, double chi2min, double chi2max ) {
	// With the linear map, a span that is empty, inverted or not a number gives every chi-square
	// the scale value 1, the best-fit end. With Vek_chiscapeNonlinearChi2Map set, invertNormalize
	// gets even such a span.
	if ( !Vek_chiscapeNonlinearChi2Map && !( chi2max > chi2min ) ) return 1;
	return invertNormalize( chi2, chi2min, chi2max );
}

// Takes extremaLock for this one read, since workers may update the extremes while a frame is
// drawn.
static double chi2Extreme( bool max ) {
	PMutexLock guard( gChiScapeData.extremaLock );
	return max ? gChiScapeData.chi2max : gChiScapeData.chi2min;
}

// Returns the same static array on every call, so a caller that needs two colours at once must
// copy the first before asking for the second.
float* getCSColor( float v, int mode ) {
	static float rgb[3] = { 0, 0, 0 };
	if ( mode == CSC_CURRENT ) mode = gCSColorMode;
	// Out-of-range modes return the colour of the previous call (zeros before any call);
	// CSC_UNCHANGED falls through both branches below and does the same.
	if ( mode > 4 || mode < 0 ) return rgb;
	// The scale runs with 1 at the best fit, so t is 0 there and the blended scales start at their
	// first end.
	float t = 1 - v;
	// Rows 0 and 1 stay empty because spectral and unchanged never read the ends.
	static const float ends[5][2][3] = {
	    {}, {}, { { 0, 1, 0 }, { 0, 0, 1 } }, { { 1, 0, 0 }, { 1, 1, 0 } }, { { 0, 0, 1 }, { 1, 0, 0 } } };
	if ( mode == CSC_SPECTRAL ) {
		float b = -1;
		// b is the scale position, flipped into t as the colour is, of the configured multiple of
		// gChiScapeData.chi2; it stays -1 when the boundary is off.
		if ( Vek_chiscapeColorBoundaryON ) {
			double c = projectOptions.getD( "chiscapeColorBoundary", 1.2 );
			b = (float)( 1 - chiscapeScaleValue( c * gChiScapeData.chi2, chi2Extreme( false ),
			                                     chi2Extreme( true ) ) );
		}
		FVec3 out;
		getSpectralRGB( t, out, b, options.getI( "chiscapeGrayscale", 0 ), Vek_chiscapeBoundaryGap,
		                Vek_chiscapeColorBandSize );
		rgb[0] = out.x, rgb[1] = out.y, rgb[2] = out.z;
	} else if ( mode >= 2 ) {
		// Straight blend between the two ends, e.g. mode 3 with v = 0.25: t = 0.75 gives (1, 0.75,
		// 0).
		for ( int k = 0; k < 3; k++ )
			rgb[k] = ends[mode][0][k] + t * ( ends[mode][1][k] - ends[mode][0][k] );
	}
	return rgb;
}

// The static matrix is reallocated only when the row count changes; every call refills it and
// returns the same pointer.
ZMat* getCSPalette( int mode, int n ) {
	static ZMat palette;
	// A count below 1 gives one row at scale value 1, the best-fit colour.
	if ( n < 1 ) n = 1;
	if ( palette.rows != n || palette.cols != 3 ) palette.alloc( n, 3, zmatF32 );
	for ( int r = 0; r < n; r++ ) {
		// Rows sample the scale evenly from 0 to 1, e.g. n = 3 gives 0, 0.5 and 1.
		float* c = getCSColor( n > 1 ? (float)r / ( n - 1 ) : 1.f, mode );
		for ( int k = 0; k < 3; k++ )
			palette.putF( r, k, c[k] );
	}
	return &palette;
}

float* getHeightFieldColor( float v ) {
	return getCSColor( v, CSC_CURRENT );
}

// ================================================================ helpers

static ZUIMultiPlots* viewNamed( const char* name ) {
	// The cast gives null when the widget found is of another type, and every caller returns on
	// null.
	return dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( name ) );
}

// Linear scan in parameter order; null when no parameter has that fit index, and the callers then
// draw or change nothing.
static ParamInfo* paramByFitIndex( int index ) {
	for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ )
		if ( gChiScapeData.paramByOrder( i )->fitIndex == index ) return gChiScapeData.paramByOrder( i );
	return nullptr;
}

// A fit without the parameter plots at 0 on that axis.
static double valueOf( FitData* f, const char* name ) {
	ParamInfo* p = f->paramByName( name );
	return p ? p->bestFitValue : 0;
}

static void colourPoint( double chi2, double lo, double hi, float alpha ) {
	float* c = getCSColor( (float)chiscapeScaleValue( chi2, lo, hi ) );
	glColor4f( c[0], c[1], c[2], alpha );
}

// Points of every fit of set at (a, b), coloured by chi-square (the caller
// holds the set's lock).
static void pointsOf( FitSet* set, const char* a, const char* b, double lo, double hi, float alpha ) {
	glBegin( GL_POINTS );
	for ( int i = 0; i < set->fitCount; i++ ) {
		FitData* f = set->ppFitData[i];
		// The colour is set before each vertex because OpenGL takes the current colour when the
		// vertex is given.
		colourPoint( f->chi2, lo, hi, alpha );
		glVertex2d( valueOf( f, a ), valueOf( f, b ) );
	}
	glEnd();
}

// Drawn after the fits so the best fit sits on top; the point size stays 5 afterwards.
static void bestFitPoint( const char* a, const char* b ) {
	glPointSize( 5 );
	glColor4ub( 0, 0, 0, 255 );
	glBegin( GL_POINTS );
	glVertex2d( valueOf( &gChiScapeData, a ), valueOf( &gChiScapeData, b ) );
	glEnd();
}

void chiscapeWidenRange( double min, double max, double below, double above, double& lo, double& hi ) {
	// Written as a negation so a NaN end also falls back to 0 .. 1.
	if ( !( min <= max ) ) {
		lo = 0, hi = 1;
		return;
	}
	// Widening by each end's magnitude moves lo down and hi up whatever their signs, e.g. -2 .. 10
	// with 0.05 both ways gives -2.1 .. 10.5.
	lo = min - fabs( min ) * below;
	hi = max + fabs( max ) * above;
	// Only a span the factors cannot open is left here, e.g. 0 .. 0 becomes -1 .. 1, or 4 .. 4
	// with zero factors becomes 2 .. 6.
	if ( hi <= lo ) {
		double d = lo == 0 ? 1 : fabs( lo ) * 0.5;
		lo -= d, hi += d;
	}
}

static void setPlotRange( ZUI* plot, double x0, double x1, double y0, double y1 ) {
	plot->putD( "x0", x0 );
	plot->putD( "x1", x1 );
	plot->putD( "y0", y0 );
	plot->putD( "y1", y1 );
	// Marks the plot so the new range is used on its next drawing.
	plot->dirty();
}

// ================================================================ callbacks

static bool extraFitsShown = false;

void chiScapeCallback( int ) {
	char *a, *b;
	// The view shows the pair at chiScapeViewIndex; without one nothing is drawn.
	gChiScapeData.getParamNamesByPairIndex( chiScapeViewIndex, &a, &b );
	if ( !a ) return;
	std::string p1 = a, p2 = b;
	double lo = chi2Extreme( false ), hi = chi2Extreme( true );
	glPointSize( 8 );
	{
		// The table lock is held over both sets, and each set's own mutex is taken inside it, the
		// order the header sets out.
		PMutexLock table( gChiScapeData.boundaryLock );
		for ( int k = 0; k < 2; k++ ) {
			// k = 0 draws the first parameter's boundary set, k = 1 the second's, each behind its
			// own switch.
			if ( !( k ? Vek_chiscapePlotP2Fits : Vek_chiscapePlotP1Fits ) ) continue;
			FitSet* set = gChiScapeData.boundaryFitSetHeld( k ? p2.c_str() : p1.c_str() );
			if ( !set ) continue;
			PMutexLock guard( set->mutex );
			pointsOf( set, p1.c_str(), p2.c_str(), lo, hi, 1 );
		}
	}
	// Vek_chiscapePlotExtraFits is both the switch and the opacity: above 0.11 the other
	// parameters' boundary sets are drawn with it as their alpha.
	bool extra = Vek_chiscapePlotExtraFits > 0.11f;
	// extraFitsShown keeps the state across frames, so the bounds are recomputed once per change
	// of the switch, not on every frame.
	if ( extra != extraFitsShown ) {
		extraFitsShown = extra;
		updateChiScape2DPlotBounds();
	}
	if ( extra ) {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		PMutexLock table( gChiScapeData.boundaryLock );
		for ( int i = 0; i < gChiScapeData.boundarySets.size; i++ ) {
			const char* key = gChiScapeData.boundarySets.getKey( i );
			// The pair's own sets were drawn above and are skipped here.
			if ( !key || p1 == key || p2 == key ) continue;
			FitSet* set = gChiScapeData.boundaryFitSetHeld( key );
			if ( !set ) continue;
			PMutexLock guard( set->mutex );
			pointsOf( set, p1.c_str(), p2.c_str(), lo, hi, Vek_chiscapePlotExtraFits );
		}
	}
	bestFitPoint( p1.c_str(), p2.c_str() );
}

void chiScapeGridCallback( int ) {
	char *a, *b;
	gChiScapeData.getParamNamesByPairIndex( chiScapeViewIndex, &a, &b );
	if ( !a ) return;
	std::string p1 = a, p2 = b;
	double lo = chi2Extreme( false ), hi = chi2Extreme( true );
	glPointSize( 8 );
	{
		// Same order of locks as the boundary sets: the grid table first, then the pair's own set.
		PMutexLock table( gChiScapeData.gridLock );
		GridSet* g = gChiScapeData.gridFitSetHeld( p1.c_str(), p2.c_str() );
		if ( g ) {
			PMutexLock guard( g->gridFits.mutex );
			pointsOf( &g->gridFits, p1.c_str(), p2.c_str(), lo, hi, 1 );
		}
	}
	bestFitPoint( p1.c_str(), p2.c_str() );
}

// userid is the parameter's fit index, as paramByFitIndex resolves it.
void chiScape1DCallback( int userid ) {
	ParamInfo* p = paramByFitIndex( userid );
	if ( !p ) return;
	std::string name = p->name;
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	double xlo = 0, xhi = 0;
	{
		PMutexLock table( gChiScapeData.boundaryLock );
		FitSet* set = gChiScapeData.boundaryFitSetHeld( name.c_str() );
		if ( !set ) return;
		PMutexLock guard( set->mutex );
		if ( !set->fitCount ) return;
		// Sorts the set in place under its mutex, so the first fit's chi-square serves as the
		// reference m below.
		set->sortByValue( "Chi2" );
		double m = set->ppFitData[0]->chi2;
		// With a reference of 0 every ratio would be 0, so nothing is drawn.
		if ( m == 0 ) return;
		xlo = std::numeric_limits<double>::infinity(), xhi = -xlo;
		glPointSize( 8 );
		glColor4ub( 0, 255, 0, 192 );
		glBegin( GL_POINTS );
		for ( int i = 0; i < set->fitCount; i++ ) {
			FitData* f = set->ppFitData[i];
			double v = valueOf( f, name.c_str() );
			xlo = std::min( xlo, v ), xhi = std::max( xhi, v );
			// y is the ratio m / chi2, e.g. m = 50 and chi2 = 100 give 0.5; a chi-square of 0 or
			// below is plotted at 0.
			glVertex2d( v, f->chi2 > 0 ? m / f->chi2 : 0 );
		}
		glEnd();
	}
	// The dashed line marks the ratio of the colour boundary, e.g. a factor 1.2 gives about 0.833.
	double y = 1 / projectOptions.getD( "chiscapeColorBoundary", 1.2 );
	glEnable( GL_LINE_STIPPLE );
	glLineStipple( 1, 0x7F7F );
	glLineWidth( 2.5f );
	glColor4ub( 96, 96, 96, 255 );
	glBegin( GL_LINES );
	// Both ends reach beyond the data by moving each outward by a factor 2 or 0.5 according to its
	// sign, e.g. 2 .. 8 gives 1 .. 16.
	glVertex2d( xlo * ( xlo < 0 ? 2 : 0.5 ), y );
	glVertex2d( xhi * ( xhi < 0 ? 0.5 : 2 ), y );
	glEnd();
	glDisable( GL_LINE_STIPPLE );
	glLineWidth( 1 );
}

void normalizedPlotCallback( int userid ) {
	// userid holds the kind in its thousands and the rate's number below, e.g. 3002 names
	// "k+2_Vo".
	int kind = userid / 1000;
	if ( kind != 1 && kind != 3 ) return; // not a normalised-rate plot
	char rate[PARAMNAME_MAXLEN + 16];
	snprintf( rate, sizeof( rate ), kind == 1 ? "k+%d" : "k+%d_Vo", userid % 1000 );
	FitSet& set = gChiScapeData.normalizedSet;
	PMutexLock guard( set.mutex );
	// A set whose first fit lacks the rate draws nothing.
	if ( !set.fitCount || !set.ppFitData[0]->paramByName( rate ) ) return;
	set.sortByValue( rate );
	// The x values are scaled by the set's "max_" property of the rate, the same factor the bounds
	// use.
	double sx =
	    Vek_chiscapeNormPlotExpandX ? set.properties.getD( ( std::string( "max_" ) + rate ).c_str(), 1 ) : 1;
	glPointSize( 3 );
	FitData* first = set.ppFitData[0];
	for ( int i = 0, colour = 0; i < first->paramCountAll(); i++ ) {
		ParamInfo* p = first->paramByOrder( i );
		if ( !p->usedByFit() ) continue;
		// The colour index counts every fitted parameter, the skipped ones too, so whether the
		// rate or the "svd_" parameters are skipped does not shift the other colours.
		int k = colour++;
		if ( !strcmp( p->name, rate ) || ( !Vek_chiscapeNormPlotSVD && !strncmp( p->name, "svd_", 4 ) ) )
			continue;
		glColor3fv( getPlotColor3fv( k, 0 ) );
		glBegin( GL_POINTS );
		for ( int j = 0; j < set.fitCount; j++ )
			glVertex2d( valueOf( set.ppFitData[j], rate ) * sx, valueOf( set.ppFitData[j], p->name ) );
		glEnd();
	}
}

// ================================================================ ranges

void updateChiScape1DPlotBounds( const char* viewName ) {
	ZUIMultiPlots* v = viewNamed( viewName );
	if ( !v ) return;
	// Walks the frames until getPlotFrame gives null; each plot's userid names its parameter.
	for ( int i = 0; ZUIPlotFrame* f = v->getPlotFrame( i ); i++ ) {
		ZUIPlot* plot = f->getPlot();
		if ( !plot ) continue;
		ParamInfo* p = paramByFitIndex( plot->getI( "userid" ) );
		if ( !p ) continue;
		std::string name = p->name;
		double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, cmin = xmin, cmax = -xmin;
		{
			PMutexLock table( gChiScapeData.boundaryLock );
			FitSet* set = gChiScapeData.boundaryFitSetHeld( name.c_str() );
			// Leaving the block here releases the table lock; a parameter without a boundary set
			// keeps its range.
			if ( !set ) continue;
			PMutexLock guard( set->mutex );
			for ( int j = 0; j < set->fitCount; j++ ) {
				double x = valueOf( set->ppFitData[j], name.c_str() ), c = set->ppFitData[j]->chi2;
				xmin = std::min( xmin, x ), xmax = std::max( xmax, x );
				cmin = std::min( cmin, c ), cmax = std::max( cmax, c );
			}
		}
		// A set without fits leaves the range as it was.
		if ( !( xmin <= xmax ) ) continue;
		double x0, x1;
		chiscapeWidenRange( xmin, xmax, 0.05, 0.05, x0, x1 );
		// The y range fits the ratios chiScape1DCallback draws, best at 1: e.g. chi-squares 50 ..
		// 200 give 0.225 .. 1.05.
		double y0 = cmax > 0 ? 0.9 * cmin / cmax : 0;
		setPlotRange( plot, x0, x1, y0, 1.05 );
	}
}

void updateChiScape2DPlotBounds() {
	// Returns early when the view index is not one of the pairs.
	if ( chiScapeViewIndex >= chiScapePairCount ) return;
	char *a, *b;
	gChiScapeData.getParamNamesByPairIndex( chiScapeViewIndex, &a, &b );
	if ( !a ) return;
	std::string p1 = a, p2 = b;
	const double inf = std::numeric_limits<double>::infinity();
	double xmin = inf, xmax = -inf, ymin = inf, ymax = -inf;
	// User bounds default to 0 when a key is missing; a pair with none stored then gets -1 .. 1
	// from chiscapeWidenRange.
	if ( gChiScapeData.userBounds.getI( "enabled", 0 ) ) {
		xmin = gChiScapeData.userBounds.getD( ( p1 + "-MIN" ).c_str(), 0 );
		xmax = gChiScapeData.userBounds.getD( ( p1 + "-MAX" ).c_str(), 0 );
		ymin = gChiScapeData.userBounds.getD( ( p2 + "-MIN" ).c_str(), 0 );
		ymax = gChiScapeData.userBounds.getD( ( p2 + "-MAX" ).c_str(), 0 );
	} else {
		PMutexLock table( gChiScapeData.boundaryLock );
		// Both parameters' boundary sets add to the range, each read at the pair's two
		// coordinates.
		for ( const std::string* n : { &p1, &p2 } ) {
			FitSet* set = gChiScapeData.boundaryFitSetHeld( n->c_str() );
			if ( !set ) continue;
			PMutexLock guard( set->mutex );
			for ( int j = 0; j < set->fitCount; j++ ) {
				double x = valueOf( set->ppFitData[j], p1.c_str() ),
				       y = valueOf( set->ppFitData[j], p2.c_str() );
				xmin = std::min( xmin, x ), xmax = std::max( xmax, x );
				ymin = std::min( ymin, y ), ymax = std::max( ymax, y );
			}
		}
	}
	double x0, x1, y0, y1;
	if ( xmin <= xmax && ymin <= ymax ) {
		chiscapeWidenRange( xmin, xmax, 0.04, 0.02, x0, x1 );
		chiscapeWidenRange( ymin, ymax, 0.04, 0.02, y0, y1 );
	} else {
		// Without data the range spans a factor 5 around the best fit either way, e.g. 2 gives 0.4
		// .. 10 before widening; a zero best value uses 0.1 or 0.01.
		double b1 = valueOf( &gChiScapeData, p1.c_str() ), b2 = valueOf( &gChiScapeData, p2.c_str() );
		if ( b1 == 0 ) b1 = 0.1;
		if ( b2 == 0 ) b2 = 0.01;
		chiscapeWidenRange( std::min( b1 / 5, 5 * b1 ), std::max( b1 / 5, 5 * b1 ), 0.04, 0.02, x0, x1 );
		chiscapeWidenRange( std::min( b2 / 5, 5 * b2 ), std::max( b2 / 5, 5 * b2 ), 0.04, 0.02, y0, y1 );
	}
	ZUIMultiPlots* v = viewNamed( "Vek_ZUIChiscape2D" );
	if ( !v ) return;
	for ( int i = 0; ZUIPlotFrame* f = v->getPlotFrame( i ); i++ ) {
		// Every frame gets the pair's names as its axis legends, keeping its own legend sizes.
		f->setLegend( p1.c_str(), p2.c_str(), 1, f->getI( "xLegendHeight", 30 ),
		              f->getI( "yLegendWidth", 30 ) );
		if ( ZUIPlot* plot = f->getPlot() ) setPlotRange( plot, x0, x1, y0, y1 );
	}
}

void updateChiScapeNormalizedPlotBounds() {
	ZUIMultiPlots* v = viewNamed( "Vek_ZUIChiscapeNorm" );
	if ( !v ) return;
	for ( int i = 0; ZUIPlotFrame* f = v->getPlotFrame( i ); i++ ) {
		ZUIPlot* plot = f->getPlot();
		if ( !plot ) continue;
		// Without a "forwardRate" property there is no rate to scale by, so the frame keeps its
		// range.
		if ( !f->has( "forwardRate" ) ) {
			trace( "ChiScape: a normalised plot without its rate is left as it is\n" );
			continue;
		}
		std::string rate = f->getS( "forwardRate", "" );
		double x0 = -0.1, x1 = 1.1;
		FitSet& set = gChiScapeData.normalizedSet;
		if ( Vek_chiscapeNormPlotExpandX ) {
			PMutexLock guard( set.mutex );
			if ( set.fitCount && set.ppFitData[0]->paramByName( rate.c_str() ) ) {
				double lo = std::numeric_limits<double>::infinity(), hi = -lo;
				for ( int j = 0; j < set.fitCount; j++ ) {
					double x = valueOf( set.ppFitData[j], rate.c_str() );
					lo = std::min( lo, x ), hi = std::max( hi, x );
				}
				double M = set.properties.getD( ( "max_" + rate ).c_str(), 1 );
				x1 = hi * 1.02 * M;
				x0 = plotAxisStart( lo * 0.98 * M, x1, 0.01 );
				// A range that would be empty, e.g. all rates 0, is opened to one unit.
				if ( x1 <= x0 ) x1 = x0 + 1;
			}
		}
		setPlotRange( plot, x0, x1, -0.1, 1.1 );
	}
}

// ================================================================ legends

// The names the rate legend lists: the fitted parameters, the spectral
// components left out.
static std::vector<std::string> ratesLegendNames() {
	// Names come in parameter order, the order the legend lists them.
	std::vector<std::string> names;
	for ( int i = 0; i < gChiScapeData.paramCountAll(); i++ ) {
		ParamInfo* p = gChiScapeData.paramByOrder( i );
		if ( p->usedByFit() && strncmp( p->name, "svd_", 4 ) ) names.push_back( p->name );
	}
	return names;
}

// The width of a text in the legend's font, pixels.
static float ratesLegendTextWidth( const char* text ) {
	float w = 0, h = 0, d = 0;
	zglFontGetDim( text, w, h, d, "controls" );
	return w;
}

// The width of a blank in the legend's font (4 pixels without the font).
static float ratesLegendBlank() {
	float w = ratesLegendTextWidth( " " );
	return w > 0 ? w : 4.f;
}

// E.g. a widest name of 80 pixels with 4-pixel blanks gives 92, unless least is larger.
int normalizedRatesLegendWidth( int least ) {
	float widest = 0;
	for ( const std::string& n : ratesLegendNames() )
		widest = std::max( widest, ratesLegendTextWidth( n.c_str() ) );
	// A blank from the view's edge and two before the plots.
	return std::max( least, (int)ceilf( widest + 3 * ratesLegendBlank() ) );
}

void normalizedPlotRatesLegend( ZUIMultiPlots* view ) {
	ZUIPlotFrame* f = view->getPlotFrame( 0 );
	if ( !f ) return;
	std::vector<std::string> names = ratesLegendNames();
	// y starts 15 pixels per name beyond the view's ytext position and width and steps back 15 per
	// name.
	float y = view->getF( "ytext_x", 0 ) + view->getF( "ytext_w", 0 ) + 15.f * names.size();
	// Each name ends two blanks before the plots, right-aligned as the names
	// of a table's first column.
	float right = view->getF( "yLegendWidth", 50 ) - 2 * ratesLegendBlank();
	for ( size_t k = 0; k < names.size(); k++, y -= 15 ) {
		glColor3fv( getPlotColor3fv( (int)k, 0 ) );
		// The left edge never goes below 2 pixels, so a name wider than the column is cut at the
		// right, not the left.
		zglFontPrint( names[k].c_str(), std::max( 2.f, right - ratesLegendTextWidth( names[k].c_str() ) ), y,
		              "controls" );
	}
}

double spectralLegendBest( double chi2min, double chi2max ) {
	// E.g. chi2min 0 and chi2max 500 give 5e-4.
	return chi2max > 0 ? std::max( chi2min, 1e-6 * chi2max ) : chi2min;
}

int spectralLegendLabels( double chi2min, double chi2max, CSLegendLabel out[5] ) {
	double m = spectralLegendBest( chi2min, chi2max );
	const double mult[4] = { 1, 1.3, 1.5, 2 };
	// The bracketed ratios are the reciprocals of the multipliers.
	const char* suffix[4] = { "(min)", "(0.77)", "(0.67)", "(0.50)" };
	int n = 0;
	for ( int i = 0; i <= 4; i++ ) {
		// The first multiple beyond chi2max, or a reference that is not positive, ends the list
		// with chi2max itself; e.g. m = 100, chi2max = 125 gives "100 (min)" then "125 (0.80)". At
		// most five labels come out, the fifth only when 2 m does not exceed chi2max.
		if ( i == 4 || !( m > 0 ) || mult[i] * m > chi2max ) {
			out[n].chi2 = chi2max;
			snprintf( out[n].text, sizeof( out[n].text ), "%.3g (%.2f)", chi2max,
			          chi2max > 0 ? m / chi2max : 0.0 );
			return n + 1;
		}
		out[n].chi2 = mult[i] * m;
		snprintf( out[n].text, sizeof( out[n].text ), "%.4g %s", mult[i] * m, suffix[i] );
		n++;
	}
	return n;
}

void spectralLegendVek( ZUIMultiPlots* view ) {
	int count = view->childCount();
	if ( !count ) return;
	// The bar is sized and placed from the last child's geometry.
	ZUI* ref = view->headChild;
	while ( ref->nextSibling )
		ref = ref->nextSibling;
	float h = ref->h, w = ref->w;
	int n = gChiScapeData.paramsInChiScape();
	float bar = count > 3 ? h * 1.75f : count == 1 ? h / 1.25f : h;
	// In compact mode the bar shrinks with the parameter count; two parameters give a height of 0
	// and no legend.
	if ( options.getI( "chiscapeCompact", 0 ) && n > 1 ) bar = ( n - 2 ) * h / ( n - 1 ) * 0.8f;
	if ( bar <= 0 ) return;
	glPushMatrix();
	if ( Vek_chiscapeColorBandSize > 10 ) glShadeModel( GL_FLAT );
	if ( count > 1 || n < 2 )
		glTranslatef( ref->x + 0.1f * w, ref->y + h, 0 );
	else
		glTranslatef( ref->x + w - w / ( n - 1 ), ref->y + 1.5f * h / ( n - 1 ), 0 );
	glBegin( GL_QUAD_STRIP );
	// A strip 30 pixels wide in 65 rows, scale value 0 at the bottom and 1 at the top.
	for ( int i = 0; i <= 64; i++ ) {
		glColor3fv( getCSColor( i / 64.f ) );
		glVertex2f( 0, bar * i / 64.f );
		glVertex2f( 30, bar * i / 64.f );
	}
	glEnd();
	double lo = chi2Extreme( false ), hi = chi2Extreme( true );
	CSLegendLabel labels[5];
	int k = spectralLegendLabels( lo, hi, labels );
	for ( int i = 0; i < k; i++ ) {
		// Labels are placed with the same colour scale, with spectralLegendBest as its low end.
		float v = (float)chiscapeScaleValue( labels[i].chi2, spectralLegendBest( lo, hi ), hi );
		glColor3fv( getCSColor( v ) );
		zglFontPrint( labels[i].text, 40, v * bar - 5, "controls" );
	}
	glShadeModel( GL_SMOOTH );
	glPopMatrix();
}

void chiscape2DPlotsLayout( ZUIMultiPlots* view ) {
	int n = view->childCount();
	if ( !n ) return;
	// Squares side by side from the left, e.g. width 900, height 250 and three children give side
	// 250 at x 0, 250 and 500.
	float side = std::min( view->w / n, view->h );
	int i = 0;
	for ( ZUI* c = view->headChild; c; c = c->nextSibling, i++ ) {
		c->putI( "layoutManual", 1 );
		c->putI( "layoutManual_x", (int)( i * side ) );
		c->putI( "layoutManual_y", 0 );
		c->putI( "layoutManual_w", (int)side );
		c->putI( "layoutManual_h", (int)side );
	}
}
