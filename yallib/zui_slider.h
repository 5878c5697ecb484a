// zui_slider: ZUISlider, a horizontal or vertical slider whose value lives in
// "val" and is reported ("sendMsg" + " val=...") at the drawing after each
// change; ZUIFPSGraph, a strip chart of the frame rate over the last frames.
#ifndef ZUI_SLIDER_H
#define ZUI_SLIDER_H

#include "zui_panel.h"

class ZUISlider : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUISlider )
	ZUISlider() {}
	ZUISlider( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;
	// Reports a changed value once (what each drawing does first).
	void checkSendValMsg();
};

class ZUIFPSGraph : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIFPSGraph )
	static constexpr int kSamplesMax = 200;
	int lastFrame = -1;              // frame number of the last sample
	float samples[kSamplesMax] = {}; // frame rates, oldest first
	int sampleCount = 0;             // samples held
	ZUIFPSGraph() {}
	ZUIFPSGraph( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void update() override;
	// Adds the frame rate of frame number frame unless that frame has its sample.
	void sample( int frame, float fps );
};

#endif
