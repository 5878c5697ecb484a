// What the open project holds, as one text to compare before and after an
// action that must change nothing (a refused Open): the project options,
// the tuning variables, the repository, mechanism, global fit and last
// model fit as their writers put them, the ChiScape analysis by its counts,
// the measured traces' lengths and the state a load sets beside the file
// (modelValid, the text flag, the selection, the fit domain and dirty flag,
// the file names). For projects whose data are repository references: the
// system's writer rebuilds the measured traces from them. "" when a writer
// fails.
#ifndef VEK_TESTS_PROJECTSTATE_H
#define VEK_TESTS_PROJECTSTATE_H

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "vek_chiscape_data.h"
#include "zhostglobals.h"
#include "zvars.h"

#include <stdio.h>

#include <string>

inline std::string projectFingerprint() {
	FILE* f = tmpfile();
	if ( !f ) return "";
	int ok = zHashTableSave( projectOptions, f ) && projectData.saveBinary( f ) && kSystem.saveBinary( f ) &&
	         globalFit.saveBinary( f ) &&
	         ( lastModelFit.fitFuncType == FT_NONE || lastModelFit.saveBinary( f ) );
	std::string s;
	long end = ok ? ftell( f ) : -1;
	if ( end > 0 ) {
		s.resize( (size_t)end );
		rewind( f );
		s.resize( fread( &s[0], 1, (size_t)end, f ) );
	}
	fclose( f );
	if ( !ok ) return "";
	int cursor = -1;
	ZVarPtr* v = nullptr;
	while ( zVarsEnum( cursor, v ) )
		if ( v && v->name ) s += std::string( v->name ) + "=" + std::to_string( v->getDouble() ) + " ";
	char state[512];
	snprintf( state, sizeof( state ),
	          "|valid %d selected %d domain %d dirty %d last %d|chiscape %d %d %d %d %d %d %.17g|",
	          modelValid, experimentSelected, gLastFitDomain, gLastModelFitDirty,
	          lastModelFit.fitSystem ? lastModelFit.fitSystem->experiments.count : -1,
	          (int)gChiScapeData.containsData(), gChiScapeData.paramCountAll(), gChiScapeData.pairCount(),
	          gChiScapeData.boundarySets.numRecords, gChiScapeData.boundariesComplete.load(),
	          gChiScapeData.settingsChanged, gChiScapeData.chi2 );
	s += state;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		for ( int k = 0; k < e->measured.count; k++ )
			s += std::to_string( e->measured.items[k] ? e->measured.items[k]->cols : -1 ) + " ";
	}
	s += "|" + kineticTableText( kSystem.properties, "filename", "" );
	s += std::string( "|" ) + options.getS( "chiscapeFile", "" ) + "|" +
	     options.getS( "Vek_lastMecLoaded", "" );
	return s;
}

#endif
