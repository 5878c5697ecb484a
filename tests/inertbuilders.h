// Control panel builders that build nothing: for tests of a panel on its
// own, where the views the real builders make (plots, lists, the experiment
// editor) are not wanted.
#ifndef VEK_TESTS_INERTBUILDERS_H
#define VEK_TESTS_INERTBUILDERS_H

#include "ui_controlpanel.h"

inline ControlPanelBuilders inertControlPanelBuilders() {
	ControlPanelBuilders b;
	b.chiscapeListCreate = []( int ) {};
	b.viewDataCreate = []( int ) {};
	b.viewExperimentsCreate = []() {};
	b.viewModelCSCreate = []() {};
	b.plotsLayout = []() {};
	b.updateModelFitResults = []( FitData& ) {};
	b.resetDatafit = []( int ) {};
	b.viewExperimentsRemove = []() {};
	b.viewModelRemove = []() {};
	b.viewDataRemove = []() {};
	b.chiscapeListRemove = []() {};
	return b;
}

#endif
