// Tests of the plugin's tuning variables: the registered rows are named
// variables with their type, default and range, the plain rows are not; a
// configuration key sets a registered variable within its range; the
// option-linked plain globals follow the project options both ways.
#include "_vek.h"
#include "_vek_project.h"
#include "host.h"
#include "vek_options.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <set>
#include <string>

namespace {

// Each row must be registered with its own pointer, type, default and range, or, when bounded is
// 0, not be registered at all. Names must be unique and start with Vek_.
TEST( VekTuningVariables, EveryRowIsRegisteredWithItsTypeValueAndRangeOrIsPlain ) {
	ASSERT_GT( vekTuningVariableCount, 0 );
	std::set<std::string> names;
	for ( int i = 0; i < vekTuningVariableCount; i++ ) {
		const VekTuningVariable& v = vekTuningVariables[i];
		SCOPED_TRACE( v.name );
		// set::insert returns false in second for a name it already holds, so a repeated row fails
		// here.
		EXPECT_TRUE( names.insert( v.name ).second ) << "names are unique";
		EXPECT_EQ( 0, strncmp( v.name, "Vek_", 4 ) );
		ZVarPtr* z = zVarsLookup( v.name );
		if ( !v.bounded ) {
			EXPECT_EQ( nullptr, z ) << "a plain global";
			continue;
		}
		ASSERT_NE( nullptr, z );
		// This compares addresses, not values: the registry entry must point at the very global
		// the code reads.
		EXPECT_EQ( v.address, z->ptr ) << "the registry reaches the program's own variable";
		EXPECT_EQ( v.type, z->type );
		EXPECT_EQ( v.initial, z->defaultVal );
		EXPECT_EQ( v.min, z->min );
		EXPECT_EQ( v.max, z->max );
		// The default itself must lie within [min, max].
		EXPECT_LE( v.min, v.initial );
		EXPECT_GE( v.max, v.initial );
	}
}

// Rows written out by hand from the list of settings.
TEST( VekTuningVariables, DefaultsAndBoundsByHand ) {
	// registered is 1 for a row expected in the registry and 0 for a plain global, whose min and
	// max stay 0 and are never checked.
	struct Case {
		const char* name;
		// Defaults are compared with ==, so float variables have theirs written in float precision
		// (0.1f, or 0.67f widened to double).
		double value;
		int registered;
		double min, max;
	} cases[] = {
	    { "Vek_drawZ", 1, 1, -100000, 1000000 },
	    { "Vek_fitFiniteDiffScale", 0.1f, 1, 0.01, 0.3 },
	    { "Vek_fitLevmarMaxIter", 500, 1, 5, 1000 },
	    { "Vek_chiscapeColorBoundary", 0.9, 1, 0.001, 0.999 },
	    { "Vek_chiscapeNormConstrainTest", 0.5, 1, 0.25f, 0.8f },
	    { "Vek_spectraImportTimeScale", 0, 1, -6, 6 },
	    { "Vek_spectraSingularValCutoff", 0.01, 1, -1e38, 1e38 },
	    { "Vek_plotBackground", 0, 1, 0, 255 },
	    { "Vek_threadPool", 1, 1, 0, 1 },
	    { "Vek_simSmoothing3", 0, 1, 0, 1 },
	    { "Vek_chiscapeSSETolerance", 0.6700000166893005, 0, 0, 0 },
	    { "Vek_chiscapeGridSteps", 10, 0, 0, 0 },
	    { "Vek_fitLevmarTol3", 1e-12, 0, 0, 0 },
	    { "Vek_chiscapeOpacity", 60, 0, 0, 0 },
	    { "Vek_PlotBestModelFit", 1, 0, 0, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		// The scan keeps the last matching row; the names are unique, so that is the only one.
		const VekTuningVariable* row = nullptr;
		for ( int i = 0; i < vekTuningVariableCount; i++ )
			if ( !strcmp( vekTuningVariables[i].name, c.name ) ) row = &vekTuningVariables[i];
		ASSERT_NE( nullptr, row );
		EXPECT_EQ( c.value, row->initial );
		EXPECT_EQ( c.registered, row->bounded );
		ZVarPtr* z = zVarsLookup( c.name );
		EXPECT_EQ( c.registered, z != nullptr );
		if ( z ) {
			// getDouble reads the live variable, so this passes only if earlier tests put back
			// every value they changed.
			EXPECT_EQ( c.value, z->getDouble() );
			EXPECT_EQ( c.min, z->min );
			EXPECT_EQ( c.max, z->max );
		}
	}
}

// A configuration file sets registered variables by name, held to their
// ranges.
TEST( VekTuningVariables, ConfigurationKeysSetThem ) {
	// A failing mkdir when cfg already exists is ignored; fopen with "w" overwrites the file.
	mkdir( "cfg", 0755 );
	FILE* f = fopen( "cfg/options.cfg", "w" );
	ASSERT_NE( nullptr, f );
	// 999 is above Vek_plotBackground's maximum of 255, so the load must clamp it to 255 rather
	// than reject it.
	fprintf( f, "Vek_fitLevmarMaxIter = 42\nVek_plotBackground = 999\nVek_fitFiniteDiffScale = 0.2\n" );
	fclose( f );
	optionsFolder = "cfg";
	loadOptionsConfigFile();
	EXPECT_EQ( 42, Vek_fitLevmarMaxIter );
	EXPECT_EQ( 255, Vek_plotBackground ) << "held to its range";
	EXPECT_FLOAT_EQ( 0.2f, Vek_fitFiniteDiffScale );
	// The test puts back the defaults and clears options, so later tests see the initial values.
	Vek_fitLevmarMaxIter = 500;
	Vek_plotBackground = 0;
	Vek_fitFiniteDiffScale = 0.1f;
	options.clear();
}

// The plain globals that follow the project options, read and written back.
TEST( VekTuningVariables, OptionLinkedGlobalsBothWays ) {
	// Project option keys differ from the variable names, e.g. chiscapeMaxParamMult sets
	// Vek_chiscapeSearchMultMax.
	ZHashTable table( 64 );
	table.putD( "chiscapeSSETolerance", 2.0 );
	table.putI( "chiscapeMaxParamMult", 20 );
	table.putD( "chiscapeMinParamMult", 0.01 );
	table.putI( "fitLevmarBox", 1 );
	table.putD( "fitLevmarTol1", 1e-6 );
	applyProjectOptions( table );
	// The tolerance is stored inverted: 2.0 in the project gives 1 / 2.0 = 0.5 in the variable.
	EXPECT_EQ( 0.5, Vek_chiscapeSSETolerance );
	EXPECT_EQ( 20, Vek_chiscapeSearchMultMax );
	EXPECT_EQ( 0.01, Vek_chiscapeSearchMultMin );
	EXPECT_EQ( 1, Vek_fitLevmarBox );
	EXPECT_EQ( 1e-6, Vek_fitLevmarTol1 );
	// The table has no chiscapeGridsteps key, and the fallback must be 10, not 0.
	EXPECT_EQ( 10, Vek_chiscapeGridSteps ) << "a project without grid steps gets 10, not 0";

	// After this clear, every key read below was written by syncProjectOptionsToAppState.
	projectOptions.clear();
	syncProjectOptionsToAppState();
	EXPECT_EQ( 2.0, projectOptions.getD( "chiscapeSSETolerance", 0 ) ) << "written back as 1 / variable";
	EXPECT_EQ( 20, projectOptions.getI( "chiscapeMaxParamMult", 0 ) );
	EXPECT_EQ( 1, projectOptions.getI( "fitLevmarBox", 0 ) );
	// The key is spelled chiscapeGridsteps, with a lower-case s, as it is put into the table
	// below.
	EXPECT_EQ( 10, projectOptions.getI( "chiscapeGridsteps", 0 ) );

	table.putI( "chiscapeGridsteps", 4 );
	applyProjectOptions( table );
	EXPECT_EQ( 4, Vek_chiscapeGridSteps );
	// modelClear must put the grid steps back to 10 even after a project set 4.
	modelClear( 1 );
	EXPECT_EQ( 10, Vek_chiscapeGridSteps ) << "a cleared project starts again at 10";

	// An empty table puts the grid steps back to 10; the other globals are then restored by hand
	// to their defaults.
	ZHashTable defaults( 64 );
	applyProjectOptions( defaults );
	Vek_chiscapeSSETolerance = (double)0.67f;
	Vek_chiscapeSearchMultMax = 10;
	Vek_chiscapeSearchMultMin = 0.001;
	Vek_fitLevmarBox = 0;
	Vek_fitLevmarTol1 = 1e-8;
	projectOptions.clear();
}

} // namespace
