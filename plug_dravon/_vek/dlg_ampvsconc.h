// dlg_ampvsconc: the amplitude and rate against concentration dialogs.
//
// After an analytic fit of a series, each dialog plots one collected
// parameter per member (amplitudes "A<digit>", or rates) against the
// member's series value, with error bars of the standard errors; points and
// whole curves can be hidden, and the table copied into the repository.
// The two dialogs are one implementation with a kind; each has its own
// table, sized from the fit (any number of members and curves: the curve
// toggles govern the first three curves, later curves are always shown).
// Main thread only; the drawing callback only reads the table.
#ifndef DLG_AMPVSCONC_H
#define DLG_AMPVSCONC_H

#include <vector>

struct FitData;

enum VsConcKind { VSCONC_AMP = 0, VSCONC_RATE = 1 };

// One series member.
struct VsConcPoint {
	double x = 0;              // the member's series value; -1 without one
	std::vector<double> value; // plotted value per curve
	std::vector<double> error; // standard error per curve; NaN for an error that is no value
	                           // (FitData::errorHeld): no bar, and a sigma of 0 (none of its
	                           // own) in the copy
	std::vector<int> shown;    // 1 shown, 0 hidden per curve
};

struct VsConcTable {
	std::vector<VsConcPoint> points; // ascending x
	int slots = 0;                   // curves: the largest count collected by a member
	float errorBarWidth = 5;         // width of the error bar caps in plot units
	char letter = 'A';               // letter of the curve toggles
};

// The plot window a rescale gives.
struct VsConcWindow {
	double x0, x1, y0, y1; // the plot's window
	double span;           // xmax - xmin of the points with a shown curve; 0 when none
};

VsConcTable& vsConcTable( int kind );
// Fills the kind's table from the fit (its system's first experiment's
// series, each member's own fit record); hidden flags all set to shown.
void vsConcInitCoords( int kind, FitData* fit );
// The window over the shown points and curves (no widget touched).
VsConcWindow vsConcWindow( const VsConcTable& table );
// Rescales the kind's plot widget and the error-bar width; returns the span.
double vsConcPlotAutoscale( int kind );
// Hides the shown (point, curve) pair nearest to (x, y) in the plot's own
// proportions: each axis measured by the width or height of the window the
// kind's plot shows (the rescaled window without a plot). 0 when none was
// shown.
int vsConcHideNearest( int kind, double x, double y );

// The names the dialogs are known by.
void ampVsConcInitCoords( FitData* fit );
void rateVsConcInitCoords( FitData* fit );
double ampVsConcPlotAutoscale();
double rateVsConcPlotAutoscale();
void displayAmpVsConcDialog( const char* title, const char* axisLabel, char letter, int userid );
void displayRateVsConcDialog( const char* title, const char* axisLabel, char letter, int userid );
void ampvconcPlotCallback( int userid );
void ratevconcPlotCallback( int userid );
void drawErrorBar( float x, float y, float error, float width );
// Ascending x: -1, 0 or 1 by the sign of a.x - b.x.
int rateVsConcCoordCompare( const VsConcPoint& a, const VsConcPoint& b );

#endif
