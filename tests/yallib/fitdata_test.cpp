// Fit records: parameters and their tables, copies with and without owned
// systems, ratio groups, values to a system, every block version (older
// blocks are built here from their layouts) and malformed blocks.
#include "fitdata.h"

#include "kineticbase.h"
#include "simsystem.h"
#include "fuzzseeds.h"
#include "zendian.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- block builder

// Bytes of a block in this machine's order (or swapped), and a FILE over them.
struct Bytes {
	// The block built so far; numbers are added to it value by value, and name fields are added
	// without reordering.
	std::string b;
	// When true, each number's bytes are reversed before they are appended, giving the other byte
	// order; a reader told to swap then gets the values back.
	bool swap = false;
	// Reverses each value as a whole, so a 4-byte int or an 8-byte double is mirrored end to end;
	// a string of several values would be scrambled, so callers pass one value at a time.
	void raw( const void* p, size_t n ) {
		std::string part( (const char*)p, n );
		if ( swap ) std::reverse( part.begin(), part.end() );
		b += part;
	}
	void i32( int v ) {
		int32_t x = v;
		raw( &x, 4 );
	}
	void f64( double v ) { raw( &v, 8 ); }
	// Writes a fixed field of len bytes padded with zeros; strnlen caps the copy, so a name of len
	// or more characters fills the field with no terminator, which UnterminatedNameIsCutTo31
	// relies on. Names are never swapped.
	void name( const char* s, int len ) {
		std::string f( (size_t)len, '\0' );
		memcpy( &f[0], s, strnlen( s, (size_t)len ) );
		b += f;
	}
	// Rewinds so the reader starts at the first byte; the caller owns the FILE and must fclose it.
	FILE* file() {
		FILE* f = tmpfile();
		fwrite( b.data(), 1, b.size(), f );
		rewind( f );
		return f;
	}
};

// A ParamInfo block of a given version (name fields of nameLen bytes).
void paramBlock( Bytes& out, int version, int nameLen, const char* name, double initial, int type,
                 int constraint, const char* master, double ratio, int fitIndex, double best, double err ) {
	// Fields go in this order with no padding: with nameLen 32 the block is 4 + 32 + 8 + 4 + 4 +
	// 32 + 8 + 4 + 8 + 8 = 112 bytes, with 16 it is 80.
	out.i32( version );
	out.name( name, nameLen );
	out.f64( initial );
	out.i32( type );
	out.i32( constraint );
	out.name( master, nameLen );
	out.f64( ratio );
	out.i32( fitIndex );
	out.f64( best );
	out.f64( err );
}

// An empty covariance as the matrix writer writes it.
std::string emptyMatrixBytes() {
	// Taken from the matrix writer itself, so the bytes appended to hand-built blocks match
	// whatever saveBin emits for an empty matrix.
	ZMat m;
	FILE* f = tmpfile();
	m.saveBin( f );
	// Writing leaves the position at the end, so ftell is the byte count.
	long n = ftell( f );
	rewind( f );
	std::string s( (size_t)n, '\0' );
	EXPECT_EQ( (size_t)n, fread( &s[0], 1, (size_t)n, f ) );
	fclose( f );
	return s;
}

// Fails the test but still returns the bytes when saveBinary does not return 1.
std::string saveToString( FitData& fd ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, fd.saveBinary( f ) );
	long n = ftell( f );
	rewind( f );
	std::string s( (size_t)n, '\0' );
	EXPECT_EQ( (size_t)n, fread( &s[0], 1, (size_t)n, f ) );
	fclose( f );
	return s;
}

// The swap flag is passed to loadBinary unchanged; the result is loadBinary's own, 1 on success
// and 0 on failure in these tests.
int loadFromString( FitData& fd, const std::string& s, int swap = 0 ) {
	FILE* f = tmpfile();
	fwrite( s.data(), 1, s.size(), f );
	rewind( f );
	int ok = fd.loadBinary( f, swap );
	fclose( f );
	return ok;
}

// ---------------------------------------------------------------- ParamInfo

TEST( ParamInfoRecord, DefaultsAndNamedConstruction ) {
	// A default record has an empty name, ratio 1 and fit index 0.
	ParamInfo p;
	EXPECT_STREQ( "", p.name );
	EXPECT_EQ( 1.0, p.ratio );
	EXPECT_EQ( 0, p.fitIndex );
	// The value sets both initialValue and bestFitValue; bestFitValueLast starts at 0.
	ParamInfo q( "k+1", 2.5, 1, CT_POSITIVE );
	EXPECT_STREQ( "k+1", q.name );
	EXPECT_EQ( 2.5, q.initialValue );
	EXPECT_EQ( 2.5, q.bestFitValue );
	EXPECT_EQ( 0.0, q.bestFitValueLast );
	// A positive parameter is fitted; fixed and ratio ones are not.
	EXPECT_TRUE( q.usedByFit() );
	q.constraint = CT_FIXED;
	EXPECT_FALSE( q.usedByFit() );
	q.constraint = CT_RATIO;
	EXPECT_FALSE( q.usedByFit() );
}

TEST( ParamInfoRecord, ThirtyOneCharactersAcceptedThirtyTwoRefused ) {
	// Names must fit PARAMNAME_MAXLEN with their terminator: 31 characters pass, 32 stop the
	// process on the assertion whose text the regex matches, with its parentheses escaped.
	std::string n31( 31, 'a' ), n32( 32, 'b' );
	ParamInfo p( n31.c_str(), 1, 0, CT_NONE );
	EXPECT_EQ( n31, p.name );
	EXPECT_DEATH( ParamInfo( n32.c_str(), 1, 0, CT_NONE ), "strlen\\( nameIn \\) < PARAMNAME_MAXLEN" );
}

TEST( ParamInfoRecord, RatioMaster ) {
	// The ratio is this value over the master's: 2 / 4 = 0.5; a master of value 0 is expected to
	// give a ratio of 0.
	ParamInfo master( "k+1", 4, 1, CT_NONE ), p( "k+2", 2, 1, CT_NONE ), zero( "k-1", 0, 1, CT_NONE );
	p.setRatioMaster( master );
	EXPECT_EQ( CT_RATIO, p.constraint );
	EXPECT_EQ( 0.5, p.ratio );
	EXPECT_STREQ( "k+1", p.ratioMaster );
	p.setRatioMaster( zero );
	EXPECT_EQ( 0.0, p.ratio );
}

// storedErr is written into the block, loadedErr is what stdErr must read after the load; for
// version 20171024 a stored 0.5 reads as 1.0, the others read as written.
struct ParamVersionCase {
	int version, nameLen;
	double storedErr, loadedErr;
};

TEST( ParamInfoBlock, EveryVersionLoadsAndSwappedToo ) {
	ParamVersionCase cases[] = {
	    { 20151105, 32, 0.5, 0.5 }, { 20171024, 32, 0.5, 1.0 }, { 20080407, 16, 0.5, 0.5 } };
	for ( auto& c : cases ) {
		// Each case runs in both byte orders; with swap set, the builder reverses every number and
		// loadBinary is told to reverse them back.
		for ( int swap = 0; swap <= 1; swap++ ) {
			Bytes b;
			b.swap = swap;
			paramBlock( b, c.version, c.nameLen, "A_fifteen_chars", 3.0, 2, CT_BOUNDED, "k+1", 0.25, 4, 7.0,
			            c.storedErr );
			FILE* f = b.file();
			ParamInfo p;
			ASSERT_EQ( 1, p.loadBinary( f, swap ) ) << c.version;
			// The reader must stop exactly at the end of the block for every version, or the
			// fields after it in a FitData block would be misread.
			EXPECT_EQ( (long)b.b.size(), ftell( f ) );
			fclose( f );
			EXPECT_STREQ( "A_fifteen_chars", p.name );
			EXPECT_STREQ( "k+1", p.ratioMaster );
			EXPECT_EQ( 3.0, p.initialValue );
			EXPECT_EQ( 2, p.type );
			EXPECT_EQ( CT_BOUNDED, p.constraint );
			EXPECT_EQ( 0.25, p.ratio );
			EXPECT_EQ( 4, p.fitIndex );
			EXPECT_EQ( 7.0, p.bestFitValue );
			EXPECT_EQ( c.loadedErr, p.stdErr );
		}
	}
}

// A failed load must leave the record cleared, shown by the name "keep" becoming empty.
TEST( ParamInfoBlock, UnknownVersionAndShortBlockFailCleanly ) {
	Bytes b;
	paramBlock( b, 20990101, 32, "x", 1, 0, 0, "", 1, 0, 1, 0 );
	FILE* f = b.file();
	ParamInfo p( "keep", 1, 0, 0 );
	EXPECT_EQ( 0, p.loadBinary( f, 0 ) );
	EXPECT_STREQ( "", p.name );
	fclose( f );
	Bytes good;
	paramBlock( good, 20151105, 32, "x", 1, 0, 0, "", 1, 0, 1, 0 );
	// Cuts at 2 bytes (inside the version), 20 (inside the 32-byte name that starts at byte 4) and
	// one byte short of the end (inside the last double).
	for ( size_t cut : { (size_t)2, (size_t)20, good.b.size() - 1 } ) {
		Bytes s;
		s.b = good.b.substr( 0, cut );
		FILE* g = s.file();
		ParamInfo q( "keep", 1, 0, 0 );
		EXPECT_EQ( 0, q.loadBinary( g, 0 ) ) << cut;
		EXPECT_STREQ( "", q.name );
		fclose( g );
	}
}

// A 32-character name has no terminator in its 32-byte field; the loader keeps 31 characters so
// both names still end in a zero.
TEST( ParamInfoBlock, UnterminatedNameIsCutTo31 ) {
	Bytes b;
	std::string full( 32, 'z' );
	paramBlock( b, 20151105, 32, full.c_str(), 1, 0, 0, full.c_str(), 1, 0, 1, 0 );
	FILE* f = b.file();
	ParamInfo p;
	ASSERT_EQ( 1, p.loadBinary( f, 0 ) );
	fclose( f );
	EXPECT_EQ( 31u, strlen( p.name ) );
	EXPECT_EQ( 31u, strlen( p.ratioMaster ) );
}

// ---------------------------------------------------------------- FitData tables

TEST( FitDataParams, TablesOrderAndCounts ) {
	// Types are 0, 1, 0, 1 in order; A1 and b1 are fitted, C is fixed and b2 becomes a ratio of
	// b1, and the counts below are checked against this mix.
	FitData fd;
	fd.addParameter( "A1", 1, 0, CT_NONE );
	fd.addParameter( "b1", 2, 1, CT_POSITIVE );
	fd.addParameter( "C", 3, 0, CT_FIXED );
	ParamInfo* r = fd.addParameter( "b2", 4, 1, CT_NONE );
	r->setRatioMaster( *fd.paramByName( "b1" ) );
	EXPECT_EQ( 4, fd.paramCountAll() );
	EXPECT_STREQ( "C", fd.paramByOrder( 2 )->name );
	// Order indexes run from 0 to paramCountAll() - 1; one past the end gives null.
	EXPECT_EQ( nullptr, fd.paramByOrder( 4 ) );
	EXPECT_EQ( nullptr, fd.paramByName( "nope" ) );
	// An unknown name gives -2 as its fit index.
	EXPECT_EQ( -2, fd.fitIndexByParamName( "nope" ) );
	EXPECT_EQ( 2, fd.paramCount( -1, 1, 0 ) );
	EXPECT_EQ( 3, fd.paramCount( -1, 1, 1 ) );
	EXPECT_EQ( 2, fd.paramCount( 1, 0, 0 ) );
	EXPECT_EQ( 1, fd.paramCount( 1, 1, 0 ) );
	// Clearing the ratio constraint returns b2 to CT_NONE with ratio 1 and no master.
	fd.clearConstraintType( CT_RATIO );
	EXPECT_EQ( CT_NONE, r->constraint );
	EXPECT_EQ( 1.0, r->ratio );
	EXPECT_STREQ( "", r->ratioMaster );
}

TEST( FitDataParams, SwapKeepsNamesAndFitIndexes ) {
	FitData fd;
	ParamInfo* a = fd.addParameter( "a", 1, 0, CT_NONE );
	ParamInfo* b = fd.addParameter( "b", 2, 1, CT_POSITIVE );
	// Fit indexes are set by hand to show that the swap leaves them in place.
	a->fitIndex = 0;
	b->fitIndex = 1;
	// Values and constraints move between the two records while each keeps its name and fit index,
	// so name lookups still find the same objects.
	fd.swapParamDataPreservingNames( *a, *b );
	EXPECT_STREQ( "a", a->name );
	EXPECT_EQ( 0, a->fitIndex );
	EXPECT_EQ( 2.0, a->initialValue );
	EXPECT_EQ( CT_POSITIVE, a->constraint );
	EXPECT_EQ( 1.0, b->initialValue );
	EXPECT_EQ( fd.paramByName( "a" ), a );
}

TEST( FitDataParams, NormalizeTypeNames ) {
	// Four entries give a count of 2 and the names of 1 and 6 only, so the repeated 1 and the -1
	// add no name.
	int list[] = { 1, 1, -1, 6 };
	int count = -1;
	EXPECT_STREQ( "Sigma MaxData", getNormalizeTypeString( list, 4, &count ) );
	EXPECT_EQ( 2, count );
	int bad[] = { 0, 9 };
	EXPECT_STREQ( "Nonebugbugbug", getNormalizeTypeString( bad, 2, &count ) );
	EXPECT_EQ( 2, count );
	// A single type outside the table gives "Invalid", 5 gives its own name.
	EXPECT_STREQ( "Invalid", getNormalizeTypeString( -1 ) );
	EXPECT_STREQ( "SigmaAvgAFitFamily", getNormalizeTypeString( 5 ) );
}

// ---------------------------------------------------------------- copies

struct FitDataSystems : ::testing::Test {
	// Rebuilt for each test; the two-step mechanism supplies the rates and reagents the tests
	// below look up.
	SimSystem sim;
	void SetUp() override {
		ASSERT_EQ( 1, sim.build( "A + B = C\nC = D", 1 ) );
		sim.rebuild();
	}
};

TEST_F( FitDataSystems, CopyWithoutOwnershipSharesAndSurvivesTheCopy ) {
	// Both systems are heap copies owned by owner, which frees them when it goes out of scope.
	KineticSystem* fit = new KineticSystem;
	KineticSystem* jac = new KineticSystem;
	fit->copy( sim.s, 1, 1 );
	jac->copy( sim.s, 1, 1 );
	FitData owner;
	owner.fitSystem = fit;
	owner.jacSystem = jac;
	owner.ownsSystems = true;
	owner.addParameter( "k+1", 1, 1, CT_POSITIVE );
	owner.covariance.alloc( 1, 1, zmatF32 );
	owner.covariance.putF( 0, 0, 0.5f );
	owner.properties.putI( "gridsample", 3 );
	{
		// Copy construction shares the system pointers without owning them, while parameters are
		// copied into new records and covariance and properties come along.
		FitData shared( owner );
		EXPECT_EQ( fit, shared.fitSystem );
		EXPECT_EQ( jac, shared.jacSystem );
		EXPECT_FALSE( shared.ownsSystems );
		EXPECT_NE( owner.paramByName( "k+1" ), shared.paramByName( "k+1" ) );
		EXPECT_EQ( 0.5f, shared.covariance.getF( 0, 0 ) );
		EXPECT_EQ( 3, shared.properties.getI( "gridsample" ) );
	}
	// The copy is gone; the systems still work (ASan reports a use after free).
	EXPECT_EQ( sim.s.reagents.count, owner.fitSystem->reagents.count );
}

// src points at the fixture's system without owning it.
TEST_F( FitDataSystems, CopyWithOwnershipMakesFreshCompiledSystems ) {
	FitData src;
	src.fitSystem = &sim.s;
	src.jacSystem = &sim.s;
	src.addParameter( "k+1", 1, 1, CT_POSITIVE );
	FitData own;
	// With ownership set, copy fills the two new systems from src's, so they have the same
	// experiments and a compiled vmd.
	own.copy( src, new KineticSystem, new KineticSystem, true );
	EXPECT_TRUE( own.ownsSystems );
	ASSERT_NE( nullptr, own.fitSystem );
	EXPECT_NE( &sim.s, own.fitSystem );
	EXPECT_EQ( sim.s.experiments.count, own.fitSystem->experiments.count );
	EXPECT_EQ( sim.s.experiments.count, own.jacSystem->experiments.count );
	EXPECT_NE( nullptr, own.fitSystem->vmd );
	// A second copy that owns again: clearing releases the first systems.
	own.copy( src, new KineticSystem, new KineticSystem, true );
	// clear must release the owned systems from the second copy, null the pointer and drop
	// ownership.
	own.clear();
	EXPECT_EQ( nullptr, own.fitSystem );
	EXPECT_FALSE( own.ownsSystems );
}

// k+1 and k+2 share group 2, k-1 and k-2 group 3; the first of each group stays the master.
TEST_F( FitDataSystems, RatioGroupsFromTheSystem ) {
	sim.param( "k+1" )->group = 2;
	sim.param( "k-1" )->group = 3;
	sim.param( "k+2" )->group = 2;
	sim.param( "k-2" )->group = 3;
	FitData fd;
	const char* names[] = { "k+1", "k-1", "k+2", "k-2" };
	double values[] = { 2, 3, 8, 6 };
	for ( int i = 0; i < 4; i++ )
		fd.addParameter( names[i], values[i], 1, CT_POSITIVE );
	// Each later member of a group becomes a ratio of its group's first member: 8 / 2 = 4 and 6 /
	// 3 = 2.
	fd.setupParamRatioConstraintsFromSystem( sim.s );
	EXPECT_EQ( CT_POSITIVE, fd.paramByName( "k+1" )->constraint );
	EXPECT_EQ( CT_POSITIVE, fd.paramByName( "k-1" )->constraint );
	ParamInfo* a = fd.paramByName( "k+2" );
	ParamInfo* b = fd.paramByName( "k-2" );
	EXPECT_EQ( CT_RATIO, a->constraint );
	EXPECT_STREQ( "k+1", a->ratioMaster );
	EXPECT_EQ( 4.0, a->ratio );
	EXPECT_STREQ( "k-1", b->ratioMaster );
	EXPECT_EQ( 2.0, b->ratio );
	// Best-fit values follow the master.
	fd.paramByName( "k+1" )->bestFitValue = 10;
	// Ratio parameters take their master's best value times their ratio: 10 * 4 = 40.
	fd.computeRatioParamValues();
	EXPECT_EQ( 40.0, a->bestFitValue );
}

TEST_F( FitDataSystems, ValuesToTheSystemByNameAndSeriesInitialConcentrations ) {
	SimSystem series;
	ASSERT_EQ( 1, series.build( "A = B", 1 ) );
	series.rebuild();
	int a = series.reagent( "A" ), b = series.reagent( "B" );
	// Adds a series member of experiment 0 whose series reagent is A; the system is rebuilt before
	// the experiments are read.
	KineticExperiment* member = series.s.addSeriesExperiment( 0, a, 0, 0 );
	ASSERT_NE( nullptr, member );
	series.rebuild();
	KineticExperiment& master = series.e( 0 );
	// The member's index selects its initial conditions below.
	int memberIndex = member->getExperimentIndex();
	FitData fd;
	// Initial-condition names have the form reagent_e<experiment id>_m<mix step id>, with type 7.
	fd.addParameter( "k+1", 1, 1, CT_NONE )->bestFitValue = 5;
	char name[64];
	// B in the member is not the series reagent: it goes by the master's id.
	snprintf( name, sizeof( name ), "B_e%d_m%d", master.id, master.mixsteps[0].id );
	fd.addParameter( name, 0.7, 7, CT_NONE )->bestFitValue = 0.9;
	// A in the member is the series reagent: it goes by the member's own id.
	snprintf( name, sizeof( name ), "A_e%d_m%d", member->id, member->mixsteps[0].id );
	fd.addParameter( name, 0.3, 7, CT_NONE )->bestFitValue = 0.4;
	// Best values go to the system: the rate by name, and both concentrations into the member's
	// initial conditions.
	fd.copyBestFitValuesToKineticSystem( series.s );
	EXPECT_EQ( 5.0, series.param( "k+1" )->value );
	int count = 0;
	// The array is indexed by reagent, so a and b pick out A and B.
	KineticParameterInfo* ic = series.s.paramGet( PI_INIT_COND, &count, memberIndex, 0 );
	ASSERT_NE( nullptr, ic );
	EXPECT_EQ( 0.9, ic[b].value );
	EXPECT_EQ( 0.4, ic[a].value );
	// Initial values overwrite the same entries, so ic still points at live data: B returns to 0.7
	// and k+1 to 1.
	fd.copyInitialValuesToKineticSystem( series.s );
	EXPECT_EQ( 0.7, ic[b].value );
	EXPECT_EQ( 1.0, series.param( "k+1" )->value );
}

// ---------------------------------------------------------------- FitData blocks

FitData* sampleFit() {
	// The caller owns the returned record; k-1 is a ratio of k+1 (4 / 2 = 2) and has no fit index.
	FitData* fd = new FitData;
	fd->fitFuncType = FT_MODEL;
	fd->dataToFit = DT_EMPIRICAL;
	fd->normalizeType = 2;
	fd->forceHomogenousNormalization = 1;
	ParamInfo* a = fd->addParameter( "k+1", 2, 1, CT_POSITIVE );
	ParamInfo* b = fd->addParameter( "k-1", 4, 1, CT_NONE );
	b->setRatioMaster( *a );
	fd->addParameter( "C", 1, 0, CT_NONE );
	a->fitIndex = 0;
	b->fitIndex = -1;
	fd->paramByName( "C" )->fitIndex = 1;
	// gammaQ is set here but not saved; a load recomputes it from chi2 3.5 and 38 degrees of
	// freedom.
	fd->nDataPointsToFit = 40;
	fd->contextsReady = 1;
	fd->chi2 = 3.5;
	fd->degreesOfFreedom = 38;
	fd->sigma = 0.25;
	fd->gammaQ = 0.9;
	// A 2 x 2 double matrix with only (0, 1) set, enough to see that element type and values
	// survive.
	fd->covariance.alloc( 2, 2, zmatF64 );
	fd->covariance.putD( 0, 1, -0.125 );
	fd->properties.putS( "fitStopReason", "small gradient" );
	return fd;
}

// Q(a, x) for a whole number a: exp(-x) times the sum of x^k / k! for k below a.
double upperGammaOfWholeA( int a, double x ) {
	// term holds x^k / k! for the next k; for a = 2 and x = 1 the sum is 1 + 1 = 2, and Q = 2 e^-1
	// = 0.7358.
	double term = 1, sum = 0;
	for ( int k = 0; k < a; k++ ) {
		sum += term;
		term *= x / ( k + 1 );
	}
	return exp( -x ) * sum;
}

TEST( FitDataBlock, CurrentVersionRoundTrip ) {
	std::unique_ptr<FitData> src( sampleFit() );
	std::string bytes = saveToString( *src );
	FitData back;
	// A property put before the load is still there after it, next to the loaded ones.
	back.properties.putI( "kept", 1 );
	ASSERT_EQ( 1, loadFromString( back, bytes ) );
	EXPECT_EQ( FT_MODEL, back.fitFuncType );
	EXPECT_EQ( 2, back.normalizeType );
	EXPECT_EQ( 1, back.forceHomogenousNormalization );
	ASSERT_EQ( 3, back.paramCountAll() );
	EXPECT_STREQ( "C", back.paramByOrder( 2 )->name );
	EXPECT_EQ( back.paramByName( "C" ), back.paramByFitIndex( 1 ) );
	EXPECT_EQ( nullptr, back.paramByFitIndex( 2 ) );
	EXPECT_EQ( CT_RATIO, back.paramByName( "k-1" )->constraint );
	EXPECT_EQ( 40, back.nDataPointsToFit );
	EXPECT_EQ( 3.5, back.chi2 );
	// Q(38 / 2, 3.5 / 2) = Q(19, 1.75).
	EXPECT_NEAR( upperGammaOfWholeA( 19, 1.75 ), back.gammaQ, 1e-12 ); // not stored: recomputed
	EXPECT_EQ( zmatF64, back.covariance.type );
	EXPECT_EQ( -0.125, back.covarianceAt( 0, 1 ) );
	EXPECT_STREQ( "small gradient", back.properties.getS( "fitStopReason" ) );
	EXPECT_EQ( 1, back.properties.getI( "kept" ) );
}

// The sample record as versions before the covariance was held in double
// wrote it: a covariance of floats, an element beyond the largest float cut
// to it.
std::unique_ptr<FitData> floatCovarianceFit() {
	// FLT_MAX at (1, 1) marks the element that older writers cut to the largest float.
	std::unique_ptr<FitData> fd( sampleFit() );
	fd->covariance.alloc( 2, 2, zmatF32 );
	fd->covariance.putF( 0, 0, 2.5e-12f );
	fd->covariance.putF( 0, 1, -0.125f );
	fd->covariance.putF( 1, 0, -0.125f );
	fd->covariance.putF( 1, 1, FLT_MAX );
	return fd;
}

// A covariance beyond the range of a float (that of rates fitted to a
// picomolar signal written in molar, 1e46, beside 1e-60 of a signal in
// molecules per cm3) is saved and opened with every bit; a block of an
// older version, whose covariance is of floats, opens with the values it
// had, keeps them through a save, and its element cut to the largest float
// reads as no value.
TEST( FitDataBlock, CovarianceBeyondAFloatRoundTripsAndOlderFloatsKeepTheirValues ) {
	std::unique_ptr<FitData> src( sampleFit() );
	// 1.25e46 lies beyond the largest float and 7e-61 below the smallest, so a float on the way
	// would lose both.
	const double values[2][2] = { { 1.25e46, -3.5e-60 }, { -3.5e-60, 7e-61 } };
	for ( int a = 0; a < 2; a++ )
		for ( int b = 0; b < 2; b++ )
			src->covariance.putD( a, b, values[a][b] );
	FitData back;
	ASSERT_EQ( 1, loadFromString( back, saveToString( *src ) ) );
	ASSERT_EQ( 2, back.covarianceSize() );
	for ( int a = 0; a < 2; a++ )
		for ( int b = 0; b < 2; b++ )
			EXPECT_EQ( values[a][b], back.covarianceAt( a, b ) ) << a << b;

	// The current writer keeps a float covariance as floats, so these bytes have the float layout.
	std::unique_ptr<FitData> old( floatCovarianceFit() );
	const std::string bytes = saveToString( *old );
	FitData opened;
	ASSERT_EQ( 1, loadFromString( opened, bytes ) );
	EXPECT_EQ( zmatF32, opened.covariance.type );
	ASSERT_EQ( 2, opened.covarianceSize() );
	// The element reads as its float widened to double, not as the double 2.5e-12.
	EXPECT_EQ( (double)2.5e-12f, opened.covarianceAt( 0, 0 ) );
	EXPECT_EQ( -0.125, opened.covarianceAt( 0, 1 ) );
	// The cut element reads as NaN rather than as 3.4e38.
	EXPECT_TRUE( std::isnan( opened.covarianceAt( 1, 1 ) ) );
	// A record opened with float covariance writes the same bytes again.
	EXPECT_EQ( bytes, saveToString( opened ) ) << "saved again as it was opened";
	// The errors it holds are its parameters' own, as they were written.
	EXPECT_EQ( old->paramByName( "C" )->stdErr, opened.paramByName( "C" )->stdErr );
}

// The goodness-of-fit probability is not in the block; a loaded record has
// it back from chi2 and the degrees of freedom, Q(dof / 2, chi2 / 2), and 0
// where a finished fit has none.
TEST( FitDataBlock, GoodnessOfFitIsRecomputedOnLoad ) {
	// Each case gives chi2, the degrees of freedom and the expected probability; zero degrees of
	// freedom or a negative chi2 give 0.
	struct Case {
		double chi2;
		int dof;
		double gammaQ;
	} cases[] = {
	    { 10, 10, upperGammaOfWholeA( 5, 5 ) }, // 0.4405
	    { 3.98e-15, 98, 1.0 },
	    { 400, 100, upperGammaOfWholeA( 50, 200 ) },
	    { 2, 0, 0.0 },
	    { -1, 10, 0.0 },
	};
	// Every case starts from the sample record with only chi2 and the degrees of freedom changed.
	for ( const Case& c : cases ) {
		std::unique_ptr<FitData> src( sampleFit() );
		src->chi2 = c.chi2;
		src->degreesOfFreedom = c.dof;
		FitData back;
		ASSERT_EQ( 1, loadFromString( back, saveToString( *src ) ) );
		EXPECT_NEAR( c.gammaQ, back.gammaQ, 1e-12 ) << c.chi2 << " " << c.dof;
	}
	// Checks the helper against a known value so that the cases above do not rest on it alone.
	EXPECT_NEAR( 0.440493285, upperGammaOfWholeA( 5, 5 ), 1e-9 );
}

// Older FitData blocks, built from their layouts.
std::string oldFitBlock( int version, int normA, int normB, std::vector<std::string> names,
                         bool swap = false ) {
	// Layout: version, function and data types, normalization fields for newer versions, the count
	// and parameter blocks, normalization again for the two oldest, then fit numbers and an empty
	// covariance.
	Bytes b;
	b.swap = swap;
	b.i32( version );
	b.i32( FT_MODEL );
	b.i32( DT_EMPIRICAL );
	// 20100108 and 20080407 write normalization after the parameters; 20100119 writes only normA
	// before them.
	bool old = version == 20100108 || version == 20080407;
	if ( !old ) {
		b.i32( normA );
		if ( version != 20100119 ) b.i32( normB );
	}
	b.i32( (int)names.size() );
	for ( size_t i = 0; i < names.size(); i++ ) {
		// 20080407 blocks carry parameters with 16-byte names, the others use the 20151105 layout
		// with 32-byte names.
		int pv = version == 20080407 ? 20080407 : 20151105;
		paramBlock( b, pv, pv == 20080407 ? 16 : 32, names[i].c_str(), 1.0 + i, 1, CT_POSITIVE, "", 1.0,
		            (int)i, 1.0 + i, 0.0 );
	}
	if ( old ) b.i32( normA ); // normalize to the maximum
	// The test reads 12 back as nDataPointsToFit and 0.5 below as sigma.
	b.i32( 12 );
	b.i32( 1 );
	b.f64( 2.0 );
	b.i32( 10 );
	b.f64( 0.5 );
	if ( version == 20100108 ) b.i32( normB ); // normalize by sigma
	std::string s = b.b;
	// The covariance comes last, as the matrix writer writes an empty one.
	s += emptyMatrixBytes();
	return s;
}

struct OldVersionCase {
	int version, normA, normB, wantType, wantHomog;
};

TEST( FitDataBlock, OlderVersionsConvert ) {
	// Newer versions take normA as the type and normB as the homogeneous flag; in the older ones
	// normA alone gives 6 and normB alone 1, and with both set 6 wins.
	OldVersionCase cases[] = {
	    { 20100208, 3, 1, 3, 1 }, { 20100119, 4, 0, 4, 0 }, { 20100108, 0, 1, 1, 7 },
	    { 20100108, 1, 1, 6, 7 }, { 20100108, 0, 0, 0, 7 }, { 20080407, 1, 0, 6, 7 },
	    { 20080407, 0, 0, 0, 7 },
	};
	for ( auto& c : cases ) {
		FitData fd;
		fd.forceHomogenousNormalization = 7; // older layouts keep it
		ASSERT_EQ( 1, loadFromString( fd, oldFitBlock( c.version, c.normA, c.normB, { "k+1", "k-1" } ) ) )
		    << c.version;
		EXPECT_EQ( c.wantType, fd.normalizeType ) << c.version;
		EXPECT_EQ( c.wantHomog, fd.forceHomogenousNormalization ) << c.version;
		EXPECT_EQ( 2, fd.paramCountAll() );
		EXPECT_EQ( 12, fd.nDataPointsToFit );
		EXPECT_EQ( 0.5, fd.sigma );
	}
}

TEST( FitDataBlock, LegacyRateNamesFromIndex18 ) {
	// Names p0 to p16 fill the first 17 slots, so the two rate names land at indexes 17 and 18.
	std::vector<std::string> names;
	for ( int i = 0; i < 17; i++ )
		names.push_back( "p" + std::to_string( i ) );
	names.push_back( "k+:" ); // index 17 keeps its name
	names.push_back( "k+:" ); // index 18 would repeat; it becomes k+10
	names[17] = "k-:";
	FitData fd;
	ASSERT_EQ( 1, loadFromString( fd, oldFitBlock( 20100208, 1, 0, names ) ) );
	EXPECT_STREQ( "k-:", fd.paramByOrder( 17 )->name );
	EXPECT_STREQ( "k+10", fd.paramByOrder( 18 )->name );
}

TEST( FitDataBlock, SwappedBlockLoads ) {
	FitData fd;
	// The builder writes every number reversed, and loadFromString tells the loader to swap them
	// back.
	ASSERT_EQ( 1, loadFromString( fd, oldFitBlock( 20100119, 2, 0, { "a", "b" }, true ), 1 ) );
	EXPECT_EQ( 2, fd.normalizeType );
	EXPECT_EQ( 12, fd.nDataPointsToFit );
	EXPECT_STREQ( "b", fd.paramByOrder( 1 )->name );
}

TEST( FitDataBlock, MalformedBlocksFailWithTheRecordCleared ) {
	std::unique_ptr<FitData> src( sampleFit() );
	std::string good = saveToString( *src );
	std::vector<std::pair<std::string, std::string>> bad;
	// Cuts land in the version, the header, the parameters and the last byte of the covariance.
	for ( size_t cut : { (size_t)3, (size_t)30, (size_t)200, good.size() - 1 } )
		bad.push_back( { "cut at " + std::to_string( cut ), good.substr( 0, cut ) } );
	std::string v = good;
	// Flipping bits in the first byte of the version yields one no loader knows, in either byte
	// order.
	v[0] ^= 0x5a;
	bad.push_back( { "unknown version", v } );
	std::string huge = good;
	int32_t big = 0x7fffffff;
	// The test treats offset 20, after five 4-byte header fields, as the parameter count.
	memcpy( &huge[20], &big, 4 );
	bad.push_back( { "absurd count", huge } );
	std::string neg = good;
	int32_t m1 = -1;
	memcpy( &neg[20], &m1, 4 );
	bad.push_back( { "negative count", neg } );
	// Two parameters named a must be refused.
	bad.push_back( { "repeated name", oldFitBlock( 20100208, 0, 0, { "a", "a" } ) } );
	{
		// A ratio parameter whose master is missing.
		Bytes b;
		// A 20100208 header by hand: version, function type, data type, two normalization fields
		// and a count of 1.
		b.i32( 20100208 );
		b.i32( 1 );
		b.i32( 2 );
		b.i32( 0 );
		b.i32( 0 );
		b.i32( 1 );
		// r is a ratio of "ghost", which no parameter is named.
		paramBlock( b, 20151105, 32, "r", 1, 1, CT_RATIO, "ghost", 1, -1, 1, 0 );
		// The fit numbers that follow the parameters, as oldFitBlock writes them.
		b.i32( 1 );
		b.i32( 1 );
		b.f64( 0 );
		b.i32( 0 );
		b.f64( 0 );
		bad.push_back( { "missing master", b.b + emptyMatrixBytes() } );
	}
	{
		// A fit index beyond the parameters.
		Bytes b;
		b.i32( 20100208 );
		b.i32( 1 );
		b.i32( 2 );
		b.i32( 0 );
		b.i32( 0 );
		b.i32( 1 );
		// Fit index 5 with only one parameter.
		paramBlock( b, 20151105, 32, "x", 1, 1, CT_NONE, "", 1, 5, 1, 0 );
		b.i32( 1 );
		b.i32( 1 );
		b.f64( 0 );
		b.i32( 0 );
		b.f64( 0 );
		bad.push_back( { "fit index", b.b + emptyMatrixBytes() } );
	}
	// Each load starts from a full sample record, so every field that must be cleared is visibly
	// set before it, properties included.
	for ( auto& c : bad ) {
		std::unique_ptr<FitData> fd( sampleFit() );
		EXPECT_EQ( 0, loadFromString( *fd, c.second ) ) << c.first;
		EXPECT_EQ( 0, fd->paramCountAll() ) << c.first;
		EXPECT_EQ( 0, fd->fitFuncType ) << c.first;
		EXPECT_EQ( 0, fd->covariance.rows ) << c.first;
		EXPECT_EQ( 0, fd->properties.numRecords ) << c.first;
	}
}

} // namespace

namespace {

// Fuzz finding: a covariance stored as a shape without elements (0 rows,
// 3 columns of floats) loads as no covariance, and the record copies.
TEST( FitDataBlock, CovarianceShapeWithoutElementsIsEmpty ) {
	// A 20100208 block with one plain parameter C and the usual fit numbers.
	Bytes b;
	b.i32( 20100208 );
	b.i32( 1 );
	b.i32( 2 );
	b.i32( 0 );
	b.i32( 0 );
	b.i32( 1 );
	paramBlock( b, 20151105, 32, "C", 1, 0, CT_NONE, "", 1, 0, 1, 0 );
	b.i32( 1 );
	b.i32( 1 );
	b.f64( 0 );
	b.i32( 0 );
	b.f64( 0 );
	// The matrix header's first three ints are the 0 rows, 3 columns and float type; the rest
	// complete its layout.
	std::string matrix = emptyMatrixBytes().substr( 0, 12 ); // tag and byte order
	Bytes head;
	for ( int v : { 0, 3, (int)zmatF32, 4, 0, 0 } )
		head.i32( v );
	FitData fd;
	ASSERT_EQ( 1, loadFromString( fd, b.b + matrix + head.b ) );
	EXPECT_EQ( 0, fd.covariance.rows );
	EXPECT_EQ( 0, fd.covariance.type );
	// Copying a record whose covariance loaded as empty must still work and keep its parameter.
	FitData copy( fd );
	EXPECT_EQ( 1, copy.paramCountAll() );
}

// Seeds of the two block fuzz targets: a byte-order flag, then a block made
// by the writers (and the older layouts built above).
TEST( FitDataBlock, FuzzSeeds ) {
	// Each seed starts with one byte whose low bit is the byte-order flag; the rest is the block.
	std::vector<std::pair<std::string, std::string>> fitSeeds, paramSeeds;
	std::unique_ptr<FitData> src( sampleFit() );
	fitSeeds.push_back( { "current.bin", std::string( 1, '\0' ) + saveToString( *src ) } );
	FitData empty;
	fitSeeds.push_back( { "empty.bin", std::string( 1, '\0' ) + saveToString( empty ) } );
	std::unique_ptr<FitData> floats( floatCovarianceFit() );
	fitSeeds.push_back( { "floatcovariance.bin", std::string( 1, '\0' ) + saveToString( *floats ) } );
	fitSeeds.push_back(
	    { "v20100108.bin", std::string( 1, '\0' ) + oldFitBlock( 20100108, 0, 1, { "k+1", "k-1" } ) } );
	fitSeeds.push_back(
	    { "v20080407.bin", std::string( 1, '\0' ) + oldFitBlock( 20080407, 1, 0, { "k+1" } ) } );
	fitSeeds.push_back(
	    { "swapped.bin", std::string( 1, '\1' ) + oldFitBlock( 20100119, 2, 0, { "a", "b" }, true ) } );
	// The parameter seed comes from the current writer; the second uses the 20080407 layout.
	ParamInfo p( "k+1", 2, 1, CT_BOUNDED );
	FILE* f = tmpfile();
	p.saveBinary( f );
	long n = ftell( f );
	rewind( f );
	std::string pb( (size_t)n, '\0' );
	ASSERT_EQ( (size_t)n, fread( &pb[0], 1, (size_t)n, f ) );
	fclose( f );
	paramSeeds.push_back( { "current.bin", std::string( 1, '\0' ) + pb } );
	Bytes old;
	paramBlock( old, 20080407, 16, "A_fifteen_chars", 3.0, 2, CT_RATIO, "k+1", 0.25, 4, 7.0, 0.5 );
	paramSeeds.push_back( { "v20080407.bin", std::string( 1, '\0' ) + old.b } );

	// When either call reports nonzero, the seeds were just written and the test stops; otherwise
	// it checks the seeds already on disk.
	int wrote = fuzzWriteSeeds( "fitdata_block", fitSeeds );
	wrote |= fuzzWriteSeeds( "paraminfo_block", paramSeeds );
	if ( wrote ) return;
	auto committed = fuzzCommittedSeeds( "fitdata_block" );
	// The stored seed count must match this list, so adding a seed here means writing it out too.
	EXPECT_EQ( fitSeeds.size(), committed.size() );
	for ( auto& s : committed ) {
		FitData back;
		// The first byte's low bit gives the byte order, the rest is loaded; every seed must load.
		EXPECT_EQ( 1, loadFromString( back, s.second.substr( 1 ), s.second[0] & 1 ) ) << s.first;
	}
	auto committedParams = fuzzCommittedSeeds( "paraminfo_block" );
	EXPECT_EQ( paramSeeds.size(), committedParams.size() );
	for ( auto& s : committedParams ) {
		Bytes b;
		b.b = s.second.substr( 1 );
		FILE* g = b.file();
		ParamInfo back;
		EXPECT_EQ( 1, back.loadBinary( g, s.second[0] & 1 ) ) << s.first;
		fclose( g );
	}
}

} // namespace
