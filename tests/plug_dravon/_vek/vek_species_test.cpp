// Tests of the species spectra: Gaussian bands on the 1 nm grid (peak exactly
// the height at the nearest grid point, overlapping bands renormalised), the
// templates written as definition files into the user folder, the refusal of
// too many species, definition files read back and refused when damaged, and
// spectra assigned from the repository.
#include "_vek.h"
#include "testfiles.h"
#include "vek_species.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

ZMat bands( std::initializer_list<std::array<double, 3>> rows ) {
	ZMat d( (int)rows.size(), 3, zmatF64 );
	int r = 0;
	for ( auto& b : rows ) {
		for ( int c = 0; c < 3; c++ )
			d.getD( r, c ) = b[c];
		r++;
	}
	return d;
}

double peakOf( ZMat& s, int* at = nullptr ) {
	double best = -1e300;
	for ( int i = 0; i < s.cols; i++ )
		if ( s.getD( 1, i ) > best ) {
			best = s.getD( 1, i );
			if ( at ) *at = i;
		}
	return best;
}

// A scratch folder for definition files, removed with its files at the end
// of the case.
struct TempFolder {
	std::string path;
	TempFolder() {
		char tmpl[] = "/tmp/vek_species_XXXXXX";
		char* d = mkdtemp( tmpl );
		EXPECT_NE( d, nullptr );
		path = d ? d : "";
	}
	~TempFolder() {
		for ( int i = 1; i <= 9; i++ )
			unlink( ( path + "/S" + std::to_string( i ) + ".gauss" ).c_str() );
		rmdir( path.c_str() );
	}
	operator const std::string&() const { return path; }
};

void writeFile( const std::string& path, const char* text ) {
	ASSERT_EQ( testWriteFile( path.c_str(), text ), 1 );
}

bool fileExists( const char* path ) {
	struct stat st;
	return stat( path, &st ) == 0;
}

ZMat* spectrum( ZHashTable& t, int i ) {
	return (ZMat*)t.getp( ZTmpStr( "S%d", i ) );
}

TEST( GaussianSpectrum, OneBandPeaksAtItsHeightOnTheNearestGridPoint ) {
	// Centre 432.4 between grid points: the nearest is 432 nm (index 82).
	ZMat d = bands( { { 432.4, 10, 1 } } );
	ZMat* s = genGaussianPDF( d, 1 );
	ASSERT_EQ( s->rows, 2 );
	ASSERT_EQ( s->cols, 351 );
	EXPECT_EQ( s->getD( 0, 0 ), 350.0 );
	EXPECT_EQ( s->getD( 0, 350 ), 700.0 );
	int at = -1;
	EXPECT_EQ( peakOf( *s, &at ), 1.0 );
	EXPECT_EQ( at, 82 );
	// Elsewhere the normal shape relative to the grid peak.
	double z0 = 0.4 / 10, z = ( 452.0 - 432.4 ) / 10;
	EXPECT_NEAR( s->getD( 1, 102 ), exp( -0.5 * ( z * z - z0 * z0 ) ), 1e-12 );
	delete s;
}

TEST( GaussianSpectrum, OverlappingBandsAreRenormalisedAndLowOnesKept ) {
	ZMat two = bands( { { 500, 10, 1 }, { 505, 10, 1 } } );
	ZMat* s = genGaussianPDF( two, 1 );
	EXPECT_NEAR( peakOf( *s ), 1.0, 1e-15 );
	// Before the division the sum at 500 nm is 1 + exp(-0.125).
	double raw500 = 1.0 + exp( -0.125 ), raw502 = exp( -0.5 * 0.04 ) + exp( -0.5 * 0.09 );
	EXPECT_NEAR( s->getD( 1, 150 ) / s->getD( 1, 152 ), raw500 / raw502, 1e-12 );
	delete s;
	ZMat* un = genGaussianPDF( two, 0 );
	EXPECT_NEAR( peakOf( *un ), raw502, 1e-12 );
	delete un;

	ZMat low = bands( { { 500, 10, 0.5 } } );
	s = genGaussianPDF( low, 1 );
	EXPECT_EQ( peakOf( *s ), 0.5 );
	delete s;

	ZMat none( 0, 3, zmatF64 );
	s = genGaussianPDF( none, 1 );
	EXPECT_EQ( peakOf( *s ), 0.0 );
	delete s;
}

TEST( DefaultSpectra, ThreeSpeciesGiveTemplatesAndWriteTheirFiles ) {
	for ( int i = 1; i <= 3; i++ )
		unlink( getUserLocalFilespec( ZTmpStr( "S%d.gauss", i ), 0 ) );
	ZHashTable t;
	ASSERT_EQ( genDefaultSpectra( t, 3 ), 3 );
	const int centres[3] = { 400, 500, 600 };
	for ( int i = 1; i <= 3; i++ ) {
		int at = -1;
		ASSERT_NE( spectrum( t, i ), nullptr );
		EXPECT_EQ( peakOf( *spectrum( t, i ), &at ), 1.0 );
		EXPECT_EQ( spectrum( t, i )->getD( 0, at ), centres[i - 1] );
		EXPECT_TRUE( fileExists( getUserLocalFilespec( ZTmpStr( "S%d.gauss", i ), 0 ) ) );
	}
	EXPECT_FALSE( t.has( "spectraBegin" ) );
	// The first file holds exactly the template in the matrix text form.
	FILE* f = fopen( getUserLocalFilespec( "S1.gauss", 0 ), "r" );
	ASSERT_NE( f, nullptr );
	char buf[256] = {};
	size_t n = fread( buf, 1, sizeof buf - 1, f );
	fclose( f );
	EXPECT_EQ( std::string( buf, n ), "rows,1\ncols,3\ntype,double\n400.000000,10.000000,1.000000\n" );
	speciesSpectraClear( t );
}

TEST( DefaultSpectra, EightSpeciesAreRefusedAndNothingIsWritten ) {
	unlink( getUserLocalFilespec( "S8.gauss", 0 ) );
	unlink( getUserLocalFilespec( "S1.gauss", 0 ) );
	ZHashTable t;
	EXPECT_EQ( genDefaultSpectra( t, 8 ), 0 );
	EXPECT_EQ( t.numRecords, 0 );
	EXPECT_FALSE( fileExists( getUserLocalFilespec( "S1.gauss", 0 ) ) );
	EXPECT_FALSE( fileExists( getUserLocalFilespec( "S8.gauss", 0 ) ) );
}

TEST( DefinitionFiles, AreReadFromTheFolder ) {
	TempFolder tmp;
	const std::string& dir = tmp.path;
	writeFile( dir + "/S1.gauss", "rows,1\ncols,3\ntype,double\n420,5,1\n" );
	writeFile( dir + "/S2.gauss", "rows,2\ncols,4\ntype,double\n500,10,1,9\n505,10,1,9\n" );
	ZHashTable t;
	ASSERT_EQ( loadSpeciesSpectra( t, dir.c_str(), 2 ), 2 );
	int at = -1;
	EXPECT_EQ( peakOf( *spectrum( t, 1 ), &at ), 1.0 );
	EXPECT_EQ( at, 70 );
	EXPECT_NEAR( peakOf( *spectrum( t, 2 ) ), 1.0, 1e-15 );
	// A third species without a file: nothing is kept.
	EXPECT_EQ( loadSpeciesSpectra( t, dir.c_str(), 3 ), 0 );
	EXPECT_EQ( t.numRecords, 0 );
	EXPECT_EQ( loadSpeciesSpectra( t, nullptr, 1 ), 0 );
	EXPECT_EQ( loadSpeciesSpectra( t, ( dir + "/missing" ).c_str(), 1 ), 0 );
}

TEST( DefinitionFiles, DamagedContentIsNotLoadable ) {
	struct Case {
		const char* name;
		const char* text;
	} cases[] = {
	    { "zero width", "rows,1\ncols,3\ntype,double\n420,0,1\n" },
	    { "negative width", "rows,1\ncols,3\ntype,double\n420,-3,1\n" },
	    { "two columns", "rows,1\ncols,2\ntype,double\n420,5\n" },
	    { "integer type", "rows,1\ncols,3\ntype,int\n420,5,1\n" },
	    { "rows beyond the text", "rows,3\ncols,3\ntype,double\n420,5,1\n" },
	    { "not a number", "rows,1\ncols,3\ntype,double\n420,nan,1\n" },
	    { "infinite height", "rows,1\ncols,3\ntype,double\n420,5,inf\n" },
	    { "letters", "rows,1\ncols,3\ntype,double\nabc,5,1\n" },
	    { "empty", "" },
	};
	TempFolder tmp;
	const std::string& dir = tmp.path;
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.name );
		writeFile( dir + "/S1.gauss", c.text );
		ZMat d;
		EXPECT_EQ( loadGaussianDefinition( ( dir + "/S1.gauss" ).c_str(), d ), 0 );
		EXPECT_EQ( d.rows, 0 );
		ZHashTable t;
		EXPECT_EQ( loadSpeciesSpectra( t, dir.c_str(), 1 ), 0 );
		EXPECT_EQ( t.numRecords, 0 );
	}
}

TEST( DefinitionFiles, WithoutBandsGiveAFlatSpectrum ) {
	// Found by fuzzing: a definition of no rows read from a file.
	TempFolder tmp;
	const std::string& dir = tmp.path;
	writeFile( dir + "/S1.gauss", "rows,0\ncols,3\ntype,double\n" );
	ZHashTable t;
	ASSERT_EQ( loadSpeciesSpectra( t, dir.c_str(), 1 ), 1 );
	EXPECT_EQ( peakOf( *spectrum( t, 1 ) ), 0.0 );
	speciesSpectraClear( t );
}

TEST( DefinitionFiles, ABandFarOffTheGridPeaksAtItsEdge ) {
	// Found by fuzzing: centre 4 nm, width 9 nm; the density underflows on
	// the whole grid, yet the band is scaled to its height at 350 nm.
	TempFolder tmp;
	const std::string& dir = tmp.path;
	writeFile( dir + "/S1.gauss", "rows,1\ncols,3\ntype,double\n4.,09.,1.\n" );
	ZHashTable t;
	ASSERT_EQ( loadSpeciesSpectra( t, dir.c_str(), 1 ), 1 );
	int at = -1;
	EXPECT_EQ( peakOf( *spectrum( t, 1 ), &at ), 1.0 );
	EXPECT_EQ( at, 0 );
	for ( int i = 0; i < 351; i++ )
		EXPECT_TRUE( isfinite( spectrum( t, 1 )->getD( 1, i ) ) );
	speciesSpectraClear( t );
	// Numbers too large to sum are refused.
	writeFile( dir + "/S1.gauss", "rows,2\ncols,3\ntype,double\n400,5,1e308\n410,5,1e308\n" );
	EXPECT_EQ( loadSpeciesSpectra( t, dir.c_str(), 1 ), 0 );
}

struct AssignedFixture : ::testing::Test {
	ProjectData pd;
	DravonSystem sys;
	DravonExperiment* e = nullptr;
	void SetUp() override { e = static_cast<DravonExperiment*>( sys.newExperiment() ); }
	int addSpectrum( double from, int points, double value ) {
		KineticTrace* kt = new KineticTrace( 1, points );
		for ( int i = 0; i < points; i++ )
			kt->add( from + i, &value );
		return pd.add( kt );
	}
};

TEST_F( AssignedFixture, RangeAndCountSpanAllSpectra ) {
	e->properties.putI( "observableSpectraId0", addSpectrum( 300, 301, 0.5 ) );
	e->properties.putI( "observableSpectraId1", addSpectrum( 350, 351, 0.25 ) );
	ZHashTable t;
	ASSERT_EQ( getAssignedSpectra( pd, *e, t, 2 ), 5 );
	EXPECT_EQ( t.getD( "spectraBegin" ), 300.0 );
	EXPECT_EQ( t.getD( "spectraEnd" ), 700.0 );
	EXPECT_EQ( t.getI( "nWavelengths" ), 351 );
	EXPECT_EQ( spectrum( t, 1 )->cols, 301 );
	EXPECT_EQ( spectrum( t, 2 )->getD( 0, 0 ), 350.0 );
	EXPECT_EQ( spectrum( t, 2 )->getD( 1, 10 ), 0.25 );
	speciesSpectraClear( t );
}

// The same two spectra (300 to 600 and 350 to 700 in steps of 1, the second
// with more points) on axes of other units and signs: wavelengths in m,
// wavenumbers, frequencies in Hz beyond 1e10, an axis of negative values.
// The range is the smallest first and the largest last entry of the two.
TEST_F( AssignedFixture, RangeFollowsTheAxisInAnyUnit ) {
	struct Case {
		const char* what;
		double scale, shift;
	} cases[] = {
	    { "nm", 1, 0 },    { "m", 1e-9, 0 },          { "cm-1", 40, 0 },
	    { "Hz", 1e12, 0 }, { "beyond 1e10", 1e8, 0 }, { "negative", 1, -1000 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		auto spectrum = [&]( double from, int points ) {
			KineticTrace* kt = new KineticTrace( 1, points );
			double value = 1;
			for ( int i = 0; i < points; i++ )
				kt->add( ( from + i ) * c.scale + c.shift, &value );
			return pd.add( kt );
		};
		e->properties.putI( "observableSpectraId0", spectrum( 350, 351 ) );
		e->properties.putI( "observableSpectraId1", spectrum( 300, 301 ) );
		ZHashTable t;
		ASSERT_EQ( getAssignedSpectra( pd, *e, t, 2 ), 5 );
		EXPECT_DOUBLE_EQ( 300 * c.scale + c.shift, t.getD( "spectraBegin" ) );
		EXPECT_DOUBLE_EQ( 700 * c.scale + c.shift, t.getD( "spectraEnd" ) );
		EXPECT_EQ( 351, t.getI( "nWavelengths" ) );
		speciesSpectraClear( t );
	}
}

TEST_F( AssignedFixture, AMissingAssignmentGivesNothing ) {
	e->properties.putI( "observableSpectraId0", addSpectrum( 300, 10, 1 ) );
	e->properties.putI( "observableSpectraId1", 9999 );
	ZHashTable t;
	EXPECT_EQ( getAssignedSpectra( pd, *e, t, 2 ), 0 );
	EXPECT_EQ( t.numRecords, 0 );
	EXPECT_EQ( getAssignedSpectra( pd, *e, t, 3 ), 0 );
	// No observables: only the three keys.
	EXPECT_EQ( getAssignedSpectra( pd, *e, t, 0 ), 3 );
	EXPECT_EQ( t.getD( "spectraBegin" ), 1e10 );
	EXPECT_EQ( t.getI( "nWavelengths" ), 0 );
}

} // namespace
