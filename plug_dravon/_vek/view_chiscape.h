// view_chiscape: the ChiScape plot callbacks, their ranges and legends, the
// colour scale, and the 3-D surfaces of the parameter-pair grids.
//
// The callbacks read gChiScapeData on every frame while workers may add
// fits: each set is read under its own lock, every walk over the boundary
// sets under the table lock first. The surfaces are built only while no run
// is active. Main thread only.
#ifndef VIEW_CHISCAPE_H
#define VIEW_CHISCAPE_H

class ZUI;
class ZUI3d;
class ZUIMultiPlots;
class ZMat;

// ---------------------------------------------------------------- colour scale

enum CSColorMode {
	CSC_CURRENT = -1,
	CSC_SPECTRAL = 0,
	CSC_UNCHANGED = 1,
	CSC_GREENBLUE = 2,
	CSC_REDYELLOW = 3,
	CSC_BLUERED = 4
};
extern int gCSColorMode; // 0: spectral

// The colour of scale value v (1 the best fit): a static RGB triple every
// call overwrites. A mode above 4 leaves the previous colour.
float* getCSColor( float v, int mode = CSC_CURRENT );
// n rows of getCSColor(r / (n - 1), mode), single precision (static).
ZMat* getCSPalette( int mode, int n );
// The surfaces' colour callback.
float* getHeightFieldColor( float v );
// The scale value of a chi-square over the analysis's extremes; a zero span
// of the linear map gives 1.
double chiscapeScaleValue( double chi2, double chi2min, double chi2max );

// ---------------------------------------------------------------- plot callbacks

extern int gCSDrawMode; // 0: front faces as lines, back filled; 1 the reverse

void chiScapeCallback( int userid );
void chiScapeGridCallback( int userid );
void chiScape1DCallback( int userid );
void normalizedPlotCallback( int userid );

void updateChiScape1DPlotBounds( const char* viewName );
void updateChiScape2DPlotBounds();
// The normalised plots' x axis runs over the rates' values (0.98 below the
// least, 1.02 above the largest) when Vek_chiscapeNormPlotExpandX is set,
// from 0 when the least is positive and below a hundredth of the largest
// (plotAxisStart); else -0.1 .. 1.1.
void updateChiScapeNormalizedPlotBounds();

// A range [lo, hi] of data min..max widened outward by the factors (lo by
// 1 - below, hi by 1 + above, relative to each end's magnitude), so the
// data stays inside also for negative values; a zero span is widened.
void chiscapeWidenRange( double min, double max, double below, double above, double& lo, double& hi );

// The rate legend of the normalised view: the names of the fitted
// parameters in their plot colours, left of the plots, each ending two
// blanks before them.
void normalizedPlotRatesLegend( ZUIMultiPlots* view );
// The width of the view's legend column that holds the widest name (at
// least the given one), pixels.
int normalizedRatesLegendWidth( int least );
void spectralLegendVek( ZUIMultiPlots* view );
void chiscape2DPlotsLayout( ZUIMultiPlots* view );

// The best chi-square the colour-scale legend counts from: chi2min, but not
// below a millionth of chi2max, so that a best fit of 0 still gives finite
// ratios. The floor follows the chi-square's own scale: the same analysis
// with its chi-squares in any unit gets the same legend.
double spectralLegendBest( double chi2min, double chi2max );
// The colour-scale legend's labels: the chi-square values and their texts,
// in order, for the current extremes: m = spectralLegendBest with "(min)",
// then 1.3, 1.5 and 2 times m with their ratios, up to the first beyond
// chi2max, which is replaced by chi2max and m / chi2max.
struct CSLegendLabel {
	double chi2;
	char text[64];
};
int spectralLegendLabels( double chi2min, double chi2max, CSLegendLabel out[5] );

// ---------------------------------------------------------------- 3-D surfaces

struct HeightVert {
	float x, y, z;
};

class HeightField {
  public:
	HeightVert* vertices = nullptr;     // dim x dim, vertex (r, c) at r * dim + c
	HeightVert* vertsNormals = nullptr; // dim x dim
	HeightVert* triNormals = nullptr;   // (dim + 1) x (2 dim + 2), bordered
	int dim = 0;
	float* ( *colorCallback )( float ) = nullptr;
	bool hasData = false;

	// 1 (the default): a surface is sent to OpenGL once into a display list
	// and drawn from it until its mesh or its colours change (draw mode 1,
	// back faces as lines, is always sent directly); 0 sends every vertex
	// every frame, for comparisons.
	static int displayLists;

	HeightField() {}
	~HeightField() { reset(); }
	HeightField( const HeightField& ) = delete;
	HeightField& operator=( const HeightField& ) = delete;

	// (Re)allocates the arrays zeroed; dim must be above 1 (else nothing, traced).
	bool alloc( int dim );
	void reset();
	void computeTriNormals();
	void computeVertNormals();
	// Maps x and y onto 0 .. 1 over the vertices' own extent (a zero span
	// is only shifted to 0).
	void normalize();
	// Draws the surface; the display list is rebuilt when the mesh changed
	// (alloc, reset, the normals and normalize mark it so) or the colour scale
	// gives other colours.
	void render();
	HeightVert& at( int r, int c ) { return vertices[r * dim + c]; }
	// A number that changes whenever the mesh may have (alloc, reset, the
	// normals and normalize), never the same for two meshes.
	unsigned long long version() const { return meshVersion; }
	// The signature of the colours the surface takes now: its callback and
	// the colour scale sampled as render samples it.
	unsigned long long colourSignature();
	// The smallest and largest vertex coordinates; false without vertices.
	bool extent( HeightVert& lo, HeightVert& hi ) const;
	HeightVert& tri( int row, int col ) { return triNormals[row * ( 2 * dim + 2 ) + col]; }

  private:
	void renderVertices( const float ( *lut )[3], int lutSize );
	void touch(); // the mesh changed: a new version, the list stale
	unsigned long long meshVersion = 0;
	unsigned list = 0;                  // display list, 0 before the first drawing
	bool listStale = true;              // the mesh changed since the list was made
	unsigned long long listColours = 0; // signature of the colours in the list
};

extern HeightField* heightFields; // one per pair, in pair order
extern int heightFieldCount;

// Both views draw their surfaces afresh only when something their picture
// depends on changed (the meshes, the colours, the draw mode, the
// highlight, the viewpoint, the view's place and size, the labels, the
// OpenGL state they rely on, the pixels behind them); otherwise they draw
// the image taken of their last drawing (ZGLViewImage, which switches this
// off for comparisons).
void chiscape3dRender( ZUI3d* view, int userid, void* );
void chiscape3dRenderCompact( ZUI3d* view, int userid, void* );
void renderSpatialHash( ZUI3d* view, int pair );
void chiscape3DPlotsLayout( ZUIMultiPlots* view );
void chiscape3DPlotsLayoutCompact( ZUIMultiPlots* view );
void rowColForChiscapeIndex( int k, int n, int& row, int& col );

#endif
