// _vek_project: emptying the project (see _vek_project.h).
#include "_vek_project.h"

#include "_vek.h"
#include "ui_chiscape.h"
#include "ui_model.h"
#include "ui_modelfit.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "view_expdraw.h"
#include "zmsg.h"

int modelValid = 0;

void modelClear( int clearRepository ) {
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		experimentSelected = -1;
		kSystemCycles.clear();
		kSystemPaths.clear();
	}
	modelValid = 0;
	removeExperimentPlotOverlays();
	if ( clearRepository ) projectData.clear();
	globalFit.clear();
	revertStackClear();
	gChiScapeData.clear();
	saveGroupParameters();
	Vek_chiscapeGridSteps = 10;
	chiScapeViewIndex = 0;
	chiScapePairCount = 0;
	zMsgQueue( "type=ZUISet key=text val='View ChiScape' toZUI=viewChiScape" );
	zMsgQueue( "type=Vek_ExperimentSelect expNum=-1" );
}
