// dlg_freeenergy: the free-energy profile dialog ("vekFreeEnergyDialog").
//
// States are drawn as levels and reactions as barriers along a reaction
// coordinate. Activation free energies come from the current rate constants
// by the Eyring relation at the temperature "feTemp" (kelvin; 37 is read as
// 310.15), a bimolecular step taken as pseudo-first-order at its ligand's
// concentration. The profile follows the paths typed in the reaction editor
// (each introduced by "PATH:") or, without them, the mechanism's whole state
// graph.
//
// The profile is computed by one function without any drawing
// (computeFreeEnergyProfile): the plot callback draws what it returns and the
// export writes it, so an export never depends on an earlier draw and every
// label carries its name.
//
// The state graph used here is this file's own model-view graph of kSystem
// (parseKineticSystemToModelViewGraph), rebuilt whenever the mechanism
// changes; the typed paths borrow its nodes and are rebuilt with it.
// Ligand concentrations live in a store whose elements never move, so the
// dialog's fields may point at them. Main thread only.
#ifndef DLG_FREEENERGY_H
#define DLG_FREEENERGY_H

#include "vek_propertygraph.h"
#include "zhashtable.h"
#include "ztl.h"

#include <deque>
#include <string>
#include <vector>

// A label of the profile.
struct feName {
	int reaction;  // reaction index (the drawn step)
	char name[64]; // the state's name (start: first reactant; end: first product); "" for a barrier
	int isStart;   // the path's first state
	int isBarrier; // the top of a barrier
	float x;       // reaction coordinate
	float y;       // free energy
};

struct FEPoint {
	float x, y;
};

// One path of a profile.
struct FreeEnergyPath {
	std::vector<std::vector<FEPoint>> pieces; // each curve piece: 11 points
	std::vector<FEPoint> vertices;            // every point, in order of computing
	std::vector<feName> labels;               // in order of computing
};

struct FreeEnergyProfile {
	std::vector<FreeEnergyPath> paths;
	double xmax = -1e10, ymin = 1e10, ymax = -1e10; // extent
};

// The Eyring activation free energy of rate k (1/s, or 1/(M s) times c) at
// temperature T (K), in kJ/mol with joules else kcal/mol. A k or c of 0
// counts as 1e-4.
double eyringFreeEnergy( double k, double c, double T, int joules );
// The temperature in kelvin for a typed one (37 means body temperature).
double freeEnergyKelvin( double typed );

// Globals of the dialog.
extern ZTLVec<double> freeEnergies;                // one per reaction of kSystem
extern std::vector<std::string> ligandNames;       // in order of discovery
extern ZHashTable ligandConcentrations;            // ligand name -> index in ligandConcStore
extern std::deque<double> ligandConcStore;         // the concentrations (elements never move)
extern ZTLVec<VekPropertyGraph*> freeEnergyGraphs; // paths from the text, owned
extern FreeEnergyProfile freeEnergyLastDraw;       // what the plot drew last

// The state graph the profile follows without typed paths (built on demand).
VekPropertyGraph* freeEnergyModelGraph();

void computeFreeEnergies( int initLigands );
void displayFreeEnergyDialog( const char* title, const char* xLabel, int userid, int rebuildLigands );
void rebuildLigandConcUI();
// Checks a path text: every part after "PATH:" parses, every reaction is
// one of the mechanism's and has an edge in the state graph. "" when it can
// be taken, else the reason.
std::string freeEnergyPathTextError( const char* text );
// Rebuilds the paths from text (checked first: a text that fails the check
// leaves no paths and returns 0).
int updateFreeEnergyGraphFromText( const char* text );
void resetFreeEnergyGraphs();
void dfsClear( VekPropertyGraph* graph );
// The whole profile of the current paths (or the state graph).
void computeFreeEnergyProfile( FreeEnergyProfile& out );
// Writes a profile as the export's text, whole (zfiles): 1, or 0 with the
// reason when the file cannot be written (the file as it was).
int writeFreeEnergyProfile( const FreeEnergyProfile& p, const char* path, int joules, std::string& reason );
int writeFreeEnergyProfile( const FreeEnergyProfile& p, const char* path, int joules );
void freeEnergyPlotCallback( int userid );
// Releases everything (the plugin's shutdown and tests).
void freeEnergyRelease();

#endif
