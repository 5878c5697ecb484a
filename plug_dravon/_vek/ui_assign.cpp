// ui_assign: binding repository data to experiment observables.
// Sections: helpers | series | spectra and SVD | the messages | results
// into the repository.
#include "ui_assign.h"

#include "kineticbase_trace.h"
#include "ui_modelfit.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_msgbox.h"
#include "vek_svdcoef.h"
#include "view_datalist.h"
#include "view_expranges.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui_dialog.h"
#include "zui_list.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// ============================================================================
// Helpers
// ============================================================================

static int experimentIndexOf( KineticExperiment* e ) {
	// Returns -1 when e is not one of kSystem's experiments.
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i] == e ) return i;
	return -1;
}

// Observable slots: the observables, plus one per reagent for an
// equilibrium experiment (observableCount counts both).
static int observableSlots( KineticExperiment* e ) {
	return e->observableCount();
}

// The experiment's selected mixing step.
static int selectedStep( KineticExperiment* e ) {
	// An out-of-range selection falls back to step 0. For example, mixstepSelected 5 on an
	// experiment with 3 steps gives 0.
	int s = e->properties.getI( "mixstepSelected", 0 );
	return s >= 0 && s < e->mixstepCount ? s : 0;
}

static const char* seriesTypeName( int type ) {
	static const char* names[4] = { "reagent concentration", "voltage", "temperature",
	                                "solvent concentration" };
	// seriesType 0..3 picks a name. Any other value gives the generic "series value".
	return type >= 0 && type < 4 ? names[type] : "series value";
}

// The trace's "concentration" when it reads as a number.
static int traceSeriesValue( KineticTrace* t, double* value ) {
	// A null trace reads as no value, before any property is looked up.
	if ( !t ) return 0;
	const char* text = t->properties.getS( "concentration", "bogus" );
	return isNumericValue( text, value );
}

// 1 when a data title's series value and a member's value are the same:
// equal, alike to the digits the import writes a title with ("%g"), or apart
// by less than ASSIGN_SERIES_MISMATCH of the smaller of the two, so that the
// same series written in any unit is judged alike. 0 and a non-zero value
// always differ.
static int sameSeriesValue( double data, double mine ) {
	// The exact test comes first, so 0 and 0 match, as do two equal infinities.
	if ( data == mine ) return 1;
	if ( !std::isfinite( data ) || !std::isfinite( mine ) ) return 0;
	char a[32], b[32];
	snprintf( a, sizeof( a ), "%g", data );
	snprintf( b, sizeof( b ), "%g", mine );
	// For example, 0.1+0.2 and 0.3 both print as "0.3" and so match.
	if ( !strcmp( a, b ) ) return 1;
	// The tolerance is relative to the smaller magnitude, so when either value is 0 the bound is 0
	// and nothing passes.
	return fabs( data - mine ) < ASSIGN_SERIES_MISMATCH * fmin( fabs( data ), fabs( mine ) );
}

// Asks the question of a mismatched series (replaceable by tests).
static void askQuestion( const char* title, const char* text, const char* yesMsg ) {
	zuiMessageBox( title, text, 0, yesMsg, "", "Yes", "No" );
}
// Defaults to the message box. Tests may point it elsewhere to answer the question themselves.
void ( *assignQuestionHook )( const char* title, const char* text, const char* yesMsg ) = askQuestion;

// ============================================================================
// Series
// ============================================================================

// Resizes the experiment's series to m members. Returns the experiment
// (members may have moved).
static void resizeSeries( DravonExperiment* e, int m ) {
	KineticExperiment* master = e->getSeriesMaster();
	int masterIndex = experimentIndexOf( master );
	// A master outside kSystem leaves the series unchanged.
	if ( masterIndex < 0 ) return;
	// Parameter values are saved before members come and go, and restored into the rebuilt records
	// at the end.
	ZHashTable saved( 64 );
	kSystem.saveParameterInfo( saved );
	int n = master->seriesCount( 1 );
	int type = master->properties.getI( "seriesType", 0 );
	int reagent = master->reagentIndexForSeries, mixstep = master->mixstepIndexForSeries;
	{
		PMutexLock guard( &kSystem.simulationLock );
		// Shrinking deletes every member and adds m-1 back beside the master. For example, 5
		// members to 3 means delete, then add 2. The master's index is found again because
		// deletion can shift it.
		if ( m < n ) {
			kSystem.delSeriesExperiments( masterIndex );
			masterIndex = experimentIndexOf( master );
			for ( int i = 0; i < m - 1; i++ )
				kSystem.addSeriesExperiment( masterIndex, reagent, mixstep, type );
		} else {
			// Growing adds m-n members, for example 2 to 4 adds 2.
			for ( int i = 0; i < m - n; i++ )
				kSystem.addSeriesExperiment( masterIndex, reagent, mixstep, type );
		}
	}
	resetDatafit( 1 );
	// Members take the master's settings and are renamed before the saved values are restored and
	// the system is compiled.
	master->updateSeriesFromMaster();
	renameExperiments( kSystem );
	PMutexLock guard( &kSystem.simulationLock );
	kSystem.allocParameterInfo( &saved );
	kSystem.compile();
}

int assignDataToExperimentObservableSeries( TraceCollection* c, DravonExperiment* e, int obs,
                                            double offset ) {
	if ( !c || !e ) return 0;
	// The index may name an observable or, for an equilibrium experiment, a reagent slot.
	if ( obs < 0 || obs >= observableSlots( e ) ) {
		trace( "ERROR: attempt to assign data to an undefined observable\n" );
		vekQueueMessageBox( "Undefined Observable",
		                    "Please define the observable before attempting to map data to it." );
		return 0;
	}
	KineticExperiment* master = e->getSeriesMaster();
	int n = master->seriesCount( 1 ), m = c->traceIds.count;
	if ( n != m ) {
		int type = master->properties.getI( "seriesType", -1 );
		// A series of unknown type, or an equilibrium or pulse-chase experiment, cannot be resized
		// to the trace count, so the assignment is refused.
		if ( master->properties.getI( "isEquilibrium", 0 ) || master->properties.getI( "isPulseChase", 0 ) ||
		     type == -1 ) {
			trace( "ERROR: attempt to assign a tracecollection with %d traces to a series with count %d\n", m,
			       n );
			vekQueueMessageBox(
			    "Data Assignment Error",
			    "You are assigning multiple data traces, but this experiment is not a series experiment.  "
			    "Before "
			    "assigning this data, you must define this experiment as a series by adding another "
			    "concentration, voltage, or temperature value so that the series type is known before data "
			    "is "
			    "assigned." );
			return 0;
		}
		// An empty collection is refused without a message.
		if ( m < 1 ) return 0;
		resizeSeries( e, m );
	}
	ZTLVec<KineticExperiment*> members;
	master->getSeries( members, 1 );
	int allNumeric = 1, mismatch = 0;
	for ( int i = 0; i < members.count; i++ ) {
		DravonExperiment* member = (DravonExperiment*)members.items[i];
		// Member i takes trace i. A short collection or an unknown id gives null.
		KineticTrace* t =
		    i < c->traceIds.count ? projectData.getTraceFromId( c->traceIds.items[i] ) : nullptr;
		double value = 0;
		if ( traceSeriesValue( t, &value ) ) {
			KineticParameterInfo* info = member->getSeriesParameterInfo();
			// A member without series information compares as -1 and is always a mismatch.
			double mine = info ? info->value : -1.0;
			if ( !info || !sameSeriesValue( value, mine ) ) {
				printf(
				    "For series member %d, the data indicates series value %g (%s) but the exp shows %g\n", i,
				    value, t->properties.getS( "concentration", "" ), mine );
				mismatch = 1;
			}
		} else {
			// A single non-numeric trace is enough to suppress the question below.
			allNumeric = 0;
		}
		// A member without a trace has its data references for this observable and step cleared
		// instead.
		if ( !t ) {
			trace( "WARNING: assigning a NULL KineticTrace to measured data\n" );
			member->mixstepDataRefsClear( obs, selectedStep( member ) );
			continue;
		}
		// A fresh copy of offset is made for each member, so whatever the call does through the
		// pointer does not carry over to the next member.
		double start = offset;
		member->mixstepDataRefsSet( t, obs, selectedStep( member ), &start );
	}
	// Asked only for a real series whose traces all carry numbers and where at least one member
	// differs. For example, traces of 1, 2 and 5 against members at 1, 2 and 4 raise the question.
	if ( members.count > 1 && allNumeric && mismatch ) {
		const char* name = seriesTypeName( master->properties.getI( "seriesType", 0 ) );
		std::string title = std::string( "Assign " ) + name + "s?";
		std::string text =
		    std::string( "The assigned data contains " ) + name +
		    " information which is viewable in the Data Repository when 'List Individual Traces' "
		    "is selected.\n\nSome of the " +
		    name +
		    "s in your experiments do not match the values specified in the data.  Would you "
		    "like to assign " +
		    name + " values from the data to the experiment?\n\n";
		// The yes message carries ids, not pointers; handleVek_AssignConcFromData looks them up
		// again.
		assignQuestionHook( title.c_str(), text.c_str(),
		                    ZTmpStr( "type=Vek_AssignConcFromData expId=%d dataId=%d", master->id,
		                             c->properties.getI( "id", -1 ) ) );
	}
	// Success is reported even when members were cleared or mismatched.
	return 1;
}

// ============================================================================
// Spectra and SVD
// ============================================================================

void updateSystemParameterizationForSVDAndSpectra( TraceCollection* c, DravonExperiment* e ) {
	if ( !c || !e ) return;
	// Saved values are restored after the new observables change the parameter records.
	ZHashTable saved( 64 );
	kSystem.saveParameterInfo( saved );
	PMutexLock guard( &kSystem.simulationLock );
	e->createTransformedObservables( *c, projectData );
	e->solveKnownSpectraCoefficientsCp();
	e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	kSystem.allocParameterInfo( &saved );
	kSystem.compile();
	// The first simulation feeds the SVD amplitude update. The second makes the simulation reflect
	// the updated coefficients.
	kSystem.simulate( 1, -1 );
	updateSVDAmplitudeCoefficients( e, nullptr );
	kSystem.simulate( 1, -1 );
}

void postAssignSpectra( DravonExperiment* e ) {
	if ( !e ) return;
	e->properties.putI( "hasObservableSpectra", 1 );
	// Reparameterizes only when the experiment names an existing SVD amplitude collection.
	TraceCollection* amps = projectData.getTraceCollectionFromId( e->properties.getI( "amplitudesSVD", -1 ) );
	if ( amps ) updateSystemParameterizationForSVDAndSpectra( amps, e );
	int index = experimentIndexOf( e );
	// Autoscaling runs only for an experiment found in kSystem.
	if ( index >= 0 ) updateAutoScaleValues( index, false, true, true );
}

int assignSpectralDataToExperimentObservables( TraceCollection* c, DravonExperiment* e ) {
	if ( !c || !e ) return 0;
	int t = observableSlots( e );
	int u = e->observablesTransformedCount( nullptr, nullptr );
	// Spectrum ids are written only when some slots are untransformed, and at most one per trace.
	// For example, 4 slots with 1 transformed and 5 traces writes ids 0..2.
	if ( u < t ) {
		int n = std::min( t - u, c->traceIds.count );
		for ( int i = 0; i < n; i++ )
			e->properties.putI( ZTmpStr( "observableSpectraId%d", i ), c->traceIds.items[i] );
	}
	postAssignSpectra( e );
	return 1;
}

int assignSVDDataToExperimentObservables( TraceCollection* c, DravonExperiment* e, int ) {
	if ( !c || !e ) return 0;
	// Refused unless the experiment's series has exactly one member.
	if ( e->getSeriesMaster()->seriesCount( 1 ) != 1 ) {
		trace( "ERROR: attempt to assign svd amp vectors to a series experiment\n" );
		vekQueueMessageBox( "Data Assign Error",
		                    "You cannot assign SVD Amplitude Vectors to a concentration series experiment." );
		return 0;
	}
	updateSystemParameterizationForSVDAndSpectra( c, e );
	return 1;
}

// ============================================================================
// The messages
// ============================================================================

// "Vek_AssignData" (listitem or assignSelected, experimentIndex, observableIndex).
static void handleVek_AssignData( ZHashTable* msg ) {
	ListItem* item = nullptr;
	// The address must match a row of the repository list. An address that matches none is refused
	// rather than used.
	long long address = msg->getL( "listitem", 0 );
	if ( address ) {
		item = repoListItemFromAddress( address );
		if ( !item ) {
			trace( "WARNING: Vek_AssignData names no row of the data repository list\n" );
			return;
		}
	} else if ( msg->getI( "assignSelected", 0 ) ) {
		// Without an address, assignSelected takes the list's current selection.
		getRepoSelection( nullptr, &item, nullptr );
	}
	if ( !item ) return;
	int expIndex = msg->getI( "experimentIndex", -1 );
	int obs = msg->getI( "observableIndex", -1 );
	DravonExperiment* e = expIndex >= 0 && expIndex < kSystem.experiments.count
	                          ? (DravonExperiment*)kSystem.experiments.items[expIndex]
	                          : nullptr;
	// The index may go up to the larger of the measured count and the slot count.
	if ( !e || !msg->has( "observableIndex" ) || obs < 0 ||
	     obs >= std::max( e->measured.count, observableSlots( e ) ) ) {
		trace( "ERROR: invalid paramters in Vek_AssignData\n" );
		return;
	}
	int done = 0;
	if ( item->userValue == REPO_ROW_TRACE ) {
		KineticTrace* t = (KineticTrace*)item->userItem;
		if ( !t ) {
			trace( "WARNING: attempt to assign a NULL KineticTrace to measured data\n" );
		} else if ( t->properties.getI( "vsWavelength", 0 ) ) {
			e->properties.putI( ZTmpStr( "observableSpectraId%d", obs ), t->properties.getI( "id", -1 ) );
			postAssignSpectra( e );
			done = 1;
		} else {
			double start = 0.0;
			// Time data is bound at the experiment's selected step, starting at 0.
			done = e->mixstepDataRefsSet( t, obs, selectedStep( e ), &start );
		}
	} else if ( item->userValue == REPO_ROW_COLLECTION ) {
		TraceCollection* c = (TraceCollection*)item->userItem;
		// A collection is routed by its flags: wavelength spectra, then SVD amplitudes, then a
		// series of time traces.
		if ( c->properties.getI( "vsWavelength", 0 ) )
			done = assignSpectralDataToExperimentObservables( c, e );
		else if ( c->properties.getI( "spectralAmplitudesSVD", 0 ) )
			done = assignSVDDataToExperimentObservables( c, e, 1 );
		else
			done = assignDataToExperimentObservableSeries( c, e, obs, 0.0 );
	} else {
		trace( "Error: attempt to assign invalid datatype to experiment measured data\n" );
	}
	// The fit is reset and the views are refreshed only after a successful assignment.
	if ( !done ) return;
	resetDatafit( 1 );
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", expIndex );
}

static void assignConcFailed() {
	vekQueueMessageBox(
	    "Operation Failed",
	    "The attempt to assign series concentrations from the data to the experiment failed." );
}

// "Vek_AssignConcFromData" (expId, dataId).
static void handleVek_AssignConcFromData( ZHashTable* msg ) {
	KineticExperiment* e = kSystem.getExperimentById( msg->getI( "expId", -1 ) );
	TraceCollection* c = projectData.getTraceCollectionFromId( msg->getI( "dataId", -1 ) );
	if ( !e || !c ) {
		assignConcFailed();
		return;
	}
	KineticExperiment* master = e->getSeriesMaster();
	ZTLVec<KineticExperiment*> members;
	master->getSeries( members, 1 );
	// The series or the collection may have changed since the question: every
	// member needs a trace whose value still reads as a number.
	std::vector<double> values;
	// Every member needs a finite numeric trace, or the whole assignment fails and nothing is
	// queued.
	for ( int i = 0; i < members.count; i++ ) {
		KineticTrace* t =
		    i < c->traceIds.count ? projectData.getTraceFromId( c->traceIds.items[i] ) : nullptr;
		double v = 0;
		if ( !traceSeriesValue( t, &v ) || !std::isfinite( v ) ) {
			assignConcFailed();
			return;
		}
		values.push_back( v );
	}
	int type = master->properties.getI( "seriesType", 0 );
	ZHashTable* m = new ZHashTable( 32 );
	// seriesType 0 goes to the initial concentration edit. Any other type goes to the voltage or
	// temperature edit.
	m->putS( "type", type != 0 ? "Vek_VoltageOrTemperatureSeriesEdit" : "Vek_InitialConcSeriesEdit" );
	m->putI( "exp", experimentIndexOf( master ) );
	m->putI( "seriesType", type );
	m->putI( "which", master->reagentIndexForSeries );
	m->putI( "seriesCount", members.count );
	for ( size_t i = 0; i < values.size(); i++ )
		m->putS( ZTmpStr( "val%d", (int)i ), ZTmpStr( "%g", values[i] ) );
	zMsgQueue( m );
}

static ZMsgRegister registerAssignData( "Vek_AssignData", handleVek_AssignData );
static ZMsgRegister registerAssignConc( "Vek_AssignConcFromData", handleVek_AssignConcFromData );

// ============================================================================
// Results into the repository
// ============================================================================

// Records that list rows point into are about to be replaced: the rows go
// first (their check boxes hold the address of the "plot" ints) and come
// back with the rebuild.
static void listRowsGo() {
	// The list rebuild is queued, so it runs after the records are replaced.
	viewDataRemove();
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
}

static int collectionFromTraces( ZTLVec<KineticTrace*>& traces, int collectionId, const char* optionKey ) {
	// A negative or unknown id makes a new collection. optionKey then stores the new id, so the
	// next call updates that collection.
	TraceCollection* c = collectionId >= 0 ? projectData.getTraceCollectionFromId( collectionId ) : nullptr;
	listRowsGo();
	if ( c ) {
		projectData.updateCollectionFromVec( c, traces, 1, 1 );
	} else {
		c = projectData.addAsCollection( traces );
		if ( optionKey ) projectOptions.putI( optionKey, c->properties.getI( "id", -1 ) );
	}
	return c->properties.getI( "id", -1 );
}

static void markCollection( int id, const char* optime, const char* source, int wavelength ) {
	TraceCollection* c = projectData.getTraceCollectionFromId( id );
	if ( !c ) return;
	// Collection and traces are flagged for wavelength only when asked. Trace names are emptied
	// either way.
	if ( wavelength ) c->properties.putI( "vsWavelength", 1 );
	c->properties.putS( "optime", optime );
	c->properties.putS( "source", source );
	c->properties.putI( "plot", 1 );
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[i] );
		if ( !t ) continue;
		t->properties.putS( "name", "" );
		if ( wavelength ) t->properties.putI( "vsWavelength", 1 );
	}
}

int updateComponentSpectraInRepo( ZTLVec<KineticTrace*>& traces, const char* optime, const char* source,
                                  int postulated, int collectionId ) {
	// A postulated spectrum with no id reuses the stored collection. A non-postulated one with no
	// id makes a new collection each time.
	if ( postulated && collectionId < 0 ) collectionId = projectOptions.getI( "postulatedSpectraId", -1 );
	int id = collectionFromTraces( traces, collectionId, postulated ? "postulatedSpectraId" : nullptr );
	markCollection( id, optime, source, 1 );
	return id;
}

int updateComponentConcsInRepo( ZTLVec<KineticTrace*>& traces, const char* optime, const char* source ) {
	int id =
	    collectionFromTraces( traces, projectOptions.getI( "postulatedConcId", -1 ), "postulatedConcId" );
	markCollection( id, optime, source, 0 );
	return id;
}

int updateReconstructedSpectraInRepo( KineticTrace* trace, const char* optime, const char* source,
                                      int collectionId, int observedSpectraId ) {
	// A null trace returns -1 before the list rows are touched.
	if ( !trace ) return -1;
	TraceCollection* c = collectionId >= 0 ? projectData.getTraceCollectionFromId( collectionId ) : nullptr;
	listRowsGo();
	KineticTrace* first =
	    c && c->traceIds.count ? projectData.getTraceFromId( c->traceIds.items[0] ) : nullptr;
	// The existing first trace takes the new data but keeps its own properties. The passed trace
	// is then deleted, so the caller must not use it afterwards.
	if ( first ) {
		ZHashTable keep( 64 );
		keep.copyFrom( first->properties );
		first->copy( *trace );
		first->properties.clear();
		first->properties.copyFrom( keep );
		delete trace;
		trace = first;
	} else {
		ZTLVec<KineticTrace*> v;
		v.add( trace );
		// Without a collection holding a trace, the trace becomes a new collection of its own.
		c = projectData.addAsCollection( v );
	}
	c->properties.putS( "optime", optime );
	c->properties.putS( "source", source );
	c->properties.putI( "plot", 1 );
	c->properties.putI( "vsWavelength", 1 );
	// The collection is marked as a reconstructed, three-dimensional wavelength set linked to the
	// observed spectra's id.
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "reconstructed", 1 );
	c->properties.putI( "observedSpectraId", observedSpectraId );
	trace->properties.putS( "name", "" );
	return c->properties.getI( "id", -1 );
}
