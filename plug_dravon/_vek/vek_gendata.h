// vek_gendata: synthetic measured data made from the current simulation, so
// that fitting can be tried on data whose true parameters are known.
//
// Two kinds: concentration data (noisy time courses of the plotted
// observables of an experiment's series, filed in the repository and bound
// to the observables), and spectral data (absorbance over time and
// wavelength built from species spectra, filed with its species spectra and
// its SVD collections). The noise of concentration data is the engine's
// (KineticExperiment::measuredCreateFakeForMixsteps, which seeds its own
// generator); that of spectral data is drawn from the shared generator as it
// stands, so a caller that seeds it gets the same data again.
//
// Everything here runs on the main thread, never while a fit or ChiScape run
// is live (the repository is edited; projectDataEditable). No widget is
// touched.
#ifndef VEK_GENDATA_H
#define VEK_GENDATA_H

#include <string>

class ProjectData;
class ZHashTable;
class KineticExperiment;
class DravonExperiment;

// The generation settings: process-wide, edited by the panel's fields, not
// saved with the project.
extern int Vek_genDataN;            // points per mixing step (spectral data: time points - 1), 10 .. 10000
extern float Vek_genDataSigma;      // standard deviation of the Gaussian noise, >= 0
extern float Vek_genDataDeadTime;   // time after each step's start before the first point, >= 0
extern float Vek_genDataWavelength; // wavelength written into generated traces (0: none)

// What one concentration-data generation is asked.
struct GenDataRequest {
	int n = 100;           // points per mixing step
	double sigma = 0.001;  // noise standard deviation
	double deadTime = 0;   // time before the first point of each step
	double wavelength = 0; // written into the traces and the collection when not 0
	int logSpacing = 0;    // logarithmic time spacing
	int errType = 0;       // 0 Gaussian, 1 Gaussian plus a sine drift, else no noise
	double errP1 = 0.5;    // cycles of the drift over the points
	double errP2 = 0.002;  // amplitude of the drift
	std::string when;      // local time text for "optime"
};

// "N %d, Sigma %s, Deadtime %s[, W%s]" with the numbers to 3 significant
// digits; the wavelength part only when it is not 0.
std::string genDataSettingsText( int n, double sigma, double deadTime, double wavelength );

// The current local time as the optime texts carry it (no line end).
std::string genDataNow();

// Concentration data for the series of master (getSeries, flag 0): per member
// one trace per plotted observable, each added to data, listed in one new
// collection "<master name> (generated)" and bound to that observable in the
// member's plotted mixing step; every member's measured list is rebuilt from
// its references and gets "hasObservableData" 1. Returns the collection's id,
// or -1 with nothing made when a member has not been simulated yet.
int generateConcentrationData( ProjectData& data, KineticExperiment& master, const GenDataRequest& request );

// What one spectral-data generation made.
struct GenSpectraResult {
	int speciesCollectionId = -1; // the species spectra used ("comp%d")
	int dataTraceId = -1;         // the data trace "vsW"
	int dataCollectionId = -1;    // the collection holding only it
	int idU = -1, idVt = -1;      // the SVD collections, -1 when none was made
	std::string description;      // the generator's description of the components
};

// Spectral data of the experiment's simulation: nT = n + 1 time points from
// the simulation's first time plus deadTime to its last (without simulated
// points deadTime - 1 to 0), noise sigma, difference spectra when diff is set,
// species spectra from the assigned ones, else the definition files of
// folder (empty: none), else the built-in ones. options receives what the
// SVD filing records. 1, or 0 with nothing added when the generator failed.
int generateSpectralData( ProjectData& data, ZHashTable& options, DravonExperiment& e, int n, double sigma,
                          double deadTime, int diff, const char* folder, const char* when,
                          GenSpectraResult* result );

#endif
