// zui_plot3d: ZUIPlot3d, the three-dimensional plot area.
//
// A data box x0..x1, y0..y1, z0..z1 (z optionally logarithmic) seen under an
// orthographic projection from one of three preset view angles ("viewmode"),
// turned and moved with the mouse through its own viewpoint, with a legend
// box (back faces, axes, stippled grid, ticks and labels in the font
// "verdana60") and a drawing callback that draws the data in box
// coordinates. The cursor keys step an animation frame index
// ("frameIndex" of "numFrames"); "animCallback" lets the application hand the
// key on to other plots, marked "animSync" so that it stops there.
//
// Invariants this file keeps:
// - Every range of the box is ordered and, when empty, widened to
//   v0 - d .. v1 + d with d = 0.5 * max(1e-6, |v0|) before anything is
//   computed from it, so the legend always meets increasing ranges; a box
//   that is not finite draws only the background.
// - Callbacks are read only from pointer records set by code.
// - An iconic plot ("isIconic") ignores every message.
// - Main thread only.
#ifndef ZUI_PLOT3D_H
#define ZUI_PLOT3D_H

#include "zui_panel.h"
#include "zviewpoint2.h"

class ZUIPlot3d;
typedef void ( *ZUIPlot3dUnrangedCallback )( int userid );
typedef void ( *ZUIPlot3dAnimCallback )( ZUIPlot3d* plot, ZHashTable* msg );

class ZUIPlot3d : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIPlot3d )
	ZUIPlot3d();
	ZUIPlot3d( const char* cls, const char* base );
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;

	ZViewpoint viewpoint; // turned by the left button, moved by the right
	float angleX = 22.5f; // turn about the x axis, degrees
	float angleY = -45.f; // turn about the y axis, degrees

	// The angles of a view mode: 0 (22.5, -45), 1 (0, -90), 2 (0, 0); other
	// modes keep the given angles.
	static void getAnglesForViewmode( int mode, float& ax, float& ay );
	// The box's ends per axis (z as exponents on a logarithmic axis), ordered
	// and widened when empty; 0 when an end is not finite.
	int getBox( float lo[3], float hi[3] );
	// The box's centre and half sizes; the extents widened by a factor
	// (1 + border) when border is not 0.
	void getSceneDimsWithBorder( FVec3& center, FVec3& half, float& left, float& right, float border,
	                             float& bottom, float& top, float& nearZ, float& farZ );
	// The same with per-axis scale factors m / half (m the largest half size)
	// that make the box a cube, the extents widened by border half sizes on
	// each side and multiplied by the scale.
	void getSceneScaledDimsWithBorder( FVec3& center, FVec3& half, FVec3& scale, float& left, float& right,
	                                   float border, float& bottom, float& top, float& nearZ, float& farZ );
	// Round ticks over v0..v1 (v0 < v1): step 10^floor(log10(v1 - v0)), a
	// tenth of it when the range is below 1.1 steps; first = ceil(v0 / step)
	// * step; count = floor((v1 - v0) / step) + 1.
	static void legendTickValues( float v0, float v1, float& first, float& step, float& count );
	// One labelled axis from start to end with count tick marks (offset +
	// i * step along it, each the vector tick long), their values firstValue
	// + i * step (printed "1e%g" when logAxis) at scale / 1000 in "verdana60",
	// and label beyond the middle tick.
	static void zglLegendScale( const FVec3& start, const FVec3& end, const FVec3& tick, float firstValue,
	                            float offset, float step, int count, float scale, const char* label,
	                            int logAxis );
	void drawLegendAxes();
	// frameIndex += step, wrapping to numFrames - 1 below 0 and to 0 at numFrames.
	void stepAnimation( int step );
	void sendMouseMsg( const char* msg, float x, float y, int shift, int ctrl, int alt );

  private:
	void initViewpoint();
};

#endif
