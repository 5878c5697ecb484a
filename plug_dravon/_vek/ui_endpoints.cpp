// ui_endpoints: the "Endpoints" panel and its export (see ui_endpoints.h).
//
// Sections: reference experiments and values; the panel; the file; the
// messages.
#include "ui_endpoints.h"

#include "_vek.h"
#include "vek_exportname.h"
#include "vek_msgbox.h"
#include "wexutil.h"
#include "zfiles.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_filelist.h"

#include <stdio.h>

#include <string>

// ================================================================ reference experiments and values

std::vector<KineticExperiment*> endpointReferenceExperiments( int index ) {
	// An index out of range, including the -1 of no selection, yields an empty list;
	// updateEndpoints then leaves the cells as they are, and exportReagentEndpoints returns 0.
	std::vector<KineticExperiment*> out;
	if ( index < 0 || index >= kSystem.experiments.count ) return out;
	ZTLVec<KineticExperiment*> list;
	kSystem.experiments.items[index]->getSeries( list, 1 );
	if ( !list.count ) return out;
	// The equilibrium test reads item 0's properties. A titration reports only its last point:
	// with 5 items in the list, only item 4 is returned.
	if ( list.items[0]->properties.getI( "isEquilibrium", 0 ) ) {
		out.push_back( list.items[list.count - 1] );
		return out;
	}
	for ( int i = 0; i < list.count; i++ )
		out.push_back( list.items[i] );
	return out;
}

std::vector<double> experimentEndpoints( KineticExperiment* e ) {
	// One slot per reagent, each 0 to start, so an experiment with no simulated columns still
	// gives a full row of zeros and every reagent is listed.
	std::vector<double> out( (size_t)e->reagentCount(), 0.0 );
	PMutexLock guard( e->tracesLock );
	const KineticTrace& c = e->traceC;
	if ( c.cols > 0 ) {
		// traceC holds each time point as a column of rows values, so the last column starts at
		// (cols-1)*rows. For example, rows 3 and cols 10 give offset 27, and the values are
		// data[27..29].
		const double* last = c.data + (size_t)( c.cols - 1 ) * (size_t)c.rows;
		// Rows beyond the reagent count are ignored, and reagents without a row keep 0.
		for ( int r = 0; r < c.rows && r < (int)out.size(); r++ )
			out[(size_t)r] = last[r];
	}
	return out;
}

std::vector<std::string> endpointReagentNames( KineticExperiment* e ) {
	std::vector<std::string> out;
	int count = 0;
	// This reads the initial-condition records of step 0, the last argument, for this experiment.
	// A null result gives an empty list.
	KineticParameterInfo* p = kSystem.paramGet( PI_INIT_COND, &count, e->getExperimentIndex(), 0 );
	for ( int r = 0; p && r < count; r++ )
		out.push_back( p[r].name );
	return out;
}

// The name and value that head a series member's block: the series
// reagent and its starting concentration in step 0, or for a series of
// another condition that condition's parameter.
static void seriesHeading( KineticExperiment* master, KineticExperiment* member, std::string& name,
                           double& value ) {
	// The series reagent is used only when it indexes a record of this member's step 0. A value of
	// -1, or one out of range, falls through to the member's series parameter and then to the
	// generic heading.
	int reagent = master->reagentIndexForSeries;
	int count = 0;
	KineticParameterInfo* p = kSystem.paramGet( PI_INIT_COND, &count, member->getExperimentIndex(), 0 );
	if ( reagent >= 0 && p && reagent < count ) {
		name = p[reagent].name;
		value = p[reagent].value;
		return;
	}
	if ( KineticParameterInfo* s = member->getSeriesParameterInfo() ) {
		name = s->name;
		value = s->value;
		return;
	}
	name = "series value";
	value = member->getSeriesValue();
}

// ================================================================ the panel

void updateEndpoints( ZUI* table ) {
	if ( !table ) return;
	std::vector<KineticExperiment*> refs = endpointReferenceExperiments( experimentSelected );
	if ( refs.empty() ) return;
	// Only the first reference is shown in the panel, while the file lists them all.
	std::vector<double> values = experimentEndpoints( refs[0] );
	ZUI* cell = table->headChild;
	// Children alternate name cell and value cell. Each pass skips a name, writes the sibling
	// after it and moves on. With n0 v0 n1 v1, r 0 writes v0 and cell becomes n1. The loop stops
	// when values or cells run out.
	for ( size_t r = 0; r < values.size() && cell; r++ ) {
		ZUI* value = cell->nextSibling;
		if ( !value ) break;
		value->putS( "text", ZTmpStr( "%g", values[r] ) );
		value->dirty();
		cell = value->nextSibling;
	}
}

void endpointTableFill( int i ) {
	ZUI* table = ZUI::zuiFindByName( ZTmpStr( "Vek_EndpointPanelTable%d", i ) );
	if ( !table || i < 0 || i >= kSystem.experiments.count ) return;
	// Old cells are discarded so that a refill does not append a second set.
	table->killChildren();
	for ( const std::string& name : endpointReagentNames( kSystem.experiments.items[i] ) ) {
		ZUI* n = ZUI::factory( nullptr, "ZUIText" );
		n->putS( "text", name.c_str() );
		n->attachTo( table );
		ZUI* v = ZUI::factory( nullptr, "ZUIText" );
		// The value is left blank here. updateEndpoints fills it from the selected experiment.
		v->putS( "text", "" );
		v->attachTo( table );
	}
	updateEndpoints( table );
}

// ================================================================ the file

static int writeEndpoints( FILE* f, const std::vector<KineticExperiment*>& refs ) {
	// refs is never empty here, since exportReagentEndpoints returns first. The equilibrium note
	// reads the master, because a titration's refs holds only its last point.
	KineticExperiment* master = refs[0]->getSeriesMaster();
	if ( master->properties.getI( "isEquilibrium", 0 ) )
		fprintf( f, "Equilibrium titration, reagent endpoints are for the final titration.\n\n" );
	for ( KineticExperiment* e : refs ) {
		// Headings appear only for a list of several; a single experiment or a titration point
		// gets bare name and value lines.
		if ( refs.size() > 1 ) {
			std::string name;
			double value = 0;
			seriesHeading( master, e, name, value );
			fprintf( f, "\nSeries experiment, %s = %s\n", name.c_str(), exportNumberText( value ).c_str() );
		}
		std::vector<std::string> names = endpointReagentNames( e );
		std::vector<double> values = experimentEndpoints( e );
		for ( size_t r = 0; r < names.size() && r < values.size(); r++ )
			fprintf( f, "%s\t%s\n", names[r].c_str(), exportNumberText( values[r] ).c_str() );
	}
	// ferror also reports an fprintf that failed earlier in the file, so a short write returns 0.
	return !ferror( f );
}

int exportReagentEndpoints( const char* fileName ) {
	std::vector<KineticExperiment*> refs = endpointReferenceExperiments( experimentSelected );
	// With nothing selected or no file name, it returns 0 and shows no box.
	if ( refs.empty() || !fileName || !*fileName ) return 0;
	// Written whole: the file there stays as it was when this one cannot be.
	std::string reason;
	int ok = writeFileWhole(
	    fileName, [&refs]( FILE* f ) { return writeEndpoints( f, refs ); }, reason );
	if ( !ok )
		vekQueueMessageBox( "Failed Export", ( std::string( saveErrorMsg ) + "\n\n" + reason ).c_str() );
	return ok;
}

// ================================================================ the messages

// "Vek_EndpointPanel" (show).
static void handleVek_EndpointPanel( ZHashTable* msg ) {
	// The state is kept in the project options. Only the selected experiment's panel is shown or
	// hidden.
	int show = msg->getI( "show", 0 ) != 0;
	projectOptions.putI( "Vek_EndpointPanel", show );
	int i = experimentSelected;
	if ( ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_EndpointPanel%d", i ) ) )
		panel->putI( "hidden", !show );
	// The table is filled on show only; Vek_UpdateEndpoints then refreshes it while it is visible.
	if ( show && i >= 0 ) endpointTableFill( i );
	ZUI::layoutRequest();
}
static ZMsgRegister registerPanel( "Vek_EndpointPanel", handleVek_EndpointPanel );

// "Vek_UpdateEndpoints": queued by the frame update once simulations finished.
static void handleVek_UpdateEndpoints( ZHashTable* ) {
	ZUI* table = ZUI::zuiFindByName( ZTmpStr( "Vek_EndpointPanelTable%d", experimentSelected ) );
	// A missing or hidden table is skipped; showing it again refills it.
	if ( !table || table->hidden ) return;
	updateEndpoints( table );
}
static ZMsgRegister registerUpdate( "Vek_UpdateEndpoints", handleVek_UpdateEndpoints );

// "Vek_ExportEndpointsAs" (fileExt).
static void handleVek_ExportEndpointsAs( ZHashTable* msg ) {
	// The suggested path comes from the "Vek_outputSimPath" setting with the "-end" suffix and the
	// requested extension. The chooser answers with Vek_ExportEndpoints, whose handler reads
	// filespec.
	std::string path = composeExportFilename( "Vek_outputSimPath", "-end", msg->getS( "fileExt", "" ) );
	zuiChooseFile( "Export Endpoints", path.c_str(), 0, "type=Vek_ExportEndpoints", nullptr );
}
static ZMsgRegister registerExportAs( "Vek_ExportEndpointsAs", handleVek_ExportEndpointsAs );

// "Vek_ExportEndpoints" (filespec).
static void handleVek_ExportEndpoints( ZHashTable* msg ) {
	const char* filespec = msg->getS( "filespec", "" );
	// Without a name the chooser opens instead. A failed write shows its own box.
	if ( filespec && *filespec )
		exportReagentEndpoints( filespec );
	else
		zMsgQueue( "type=Vek_ExportEndpointsAs" );
	FF_USETABS = 0;
}
static ZMsgRegister registerExport( "Vek_ExportEndpoints", handleVek_ExportEndpoints );
