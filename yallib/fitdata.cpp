// fitdata: the fit records (ParamInfo, FitData) and the fit context's
// evaluation traces.
//
// Sections: fit context traces; ParamInfo; FitData lifecycle; parameters;
// values to and from a system; blocks; free functions. The solver vectors
// and the covariance are in fitdata_vectors.cpp.
//
// Each evaluation trace of a fit context has exactly one owner: clearing
// deletes them, copying duplicates them. The parameter records of a FitData
// are owned through paramsByName (the tables hold plain pointers; clearParams
// deletes the records), so a table copy never frees them.
#include "fitdata.h"

#include "kineticbase_blockio.h"
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_trace.h"
#include "specfunc.h"
#include "ztrace.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

// ---------------------------------------------------------------- fit context traces

void fitDataContext::clearEvalTraces() {
	// Deleting a null slot does nothing, so empty slots need no check.
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		delete evalTrace[i];
		evalTrace[i] = nullptr;
	}
}

void fitDataContext::copyValuesFrom( const fitDataContext& src ) {
	if ( &src == this ) return;
	// The own traces are freed first, because the memcpy below overwrites their pointers.
	clearEvalTraces();
	// After the raw copy the evalTrace slots hold src's pointers; the loop below replaces each
	// non-null one with a fresh copy, so both contexts own separate traces, and slots null in src
	// stay null.
	memcpy( (void*)this, (const void*)&src, sizeof( *this ) );
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		if ( !src.evalTrace[i] ) continue;
		evalTrace[i] = new KineticTrace;
		evalTrace[i]->copy( *src.evalTrace[i] );
	}
}

// Picks the first observable whose fitObservable flag is set; at least one must be.
fitDataContextSingle::fitDataContextSingle( fitDataContext& ctx, int n, FitData* fd ) {
	int i = 0;
	while ( i < FDC_FITOBSERVABLES_MAX && !ctx.fitObservable[i] )
		i++;
	assert( i < FDC_FITOBSERVABLES_MAX && "i<FDC_FITOBSERVABLES_MAX" );
	observable = i;
	firstPoint = ctx.firstPoint[i];
	dataTrace = ctx.dataTrace[i];
	dataSignal = ctx.dataSignal[i];
	// The pointer is taken as it is, so the trace stays owned by ctx and must outlive this single
	// view.
	evalTrace = ctx.evalTrace[i];
	tStart = ctx.tStart;
	tEnd = ctx.tEnd;
	nPoints = n;
	fitData = fd;
	jacobianCopy = nullptr;
	evaluateMode = 0;
}

// ---------------------------------------------------------------- ParamInfo

// Copies a name into a field of PARAMNAME_MAXLEN bytes, cut to 31 characters
// and NUL-padded.
static void setName( char* field, const char* name ) {
	memset( field, 0, PARAMNAME_MAXLEN );
	if ( !name ) return;
	// At most PARAMNAME_MAXLEN - 1 bytes are copied, so the memset above leaves a terminating NUL.
	size_t len = strnlen( name, PARAMNAME_MAXLEN - 1 );
	memcpy( field, name, len );
}

ParamInfo::ParamInfo() {
	clear();
}

ParamInfo::ParamInfo( const char* nameIn, double value, int typeIn, int constraintIn ) {
	// The length is asserted before setName would cut the name.
	assert( strlen( nameIn ) < PARAMNAME_MAXLEN );
	clear();
	setName( name, nameIn );
	initialValue = bestFitValue = value;
	type = typeIn;
	constraint = constraintIn;
}

void ParamInfo::clear() {
	memset( (void*)this, 0, sizeof( *this ) );
	// The neutral ratio is 1, not the 0 the memset leaves.
	ratio = 1.0;
}

void ParamInfo::setRatioMaster( const ParamInfo& master ) {
	constraint = CT_RATIO;
	// Example: master initial value 2.0 and own 6.0 give ratio 3; a master at 0 gives ratio 0
	// instead of a division by zero.
	ratio = master.initialValue != 0.0 ? initialValue / master.initialValue : 0.0;
	assert( ratio >= 0 );
	setName( ratioMaster, master.name );
}

// Reads a name field of `len` bytes; the record's field keeps at most 31
// characters and always ends in a NUL.
static int readName( FILE* file, char* field, int len ) {
	char buf[PARAMNAME_MAXLEN];
	// The whole field is read from the file, even when the record keeps fewer bytes.
	if ( fread( buf, 1, (size_t)len, file ) != (size_t)len ) return 0;
	memset( field, 0, PARAMNAME_MAXLEN );
	// A 16-byte field is copied whole and the rest stays NUL; a full-width field keeps
	// PARAMNAME_MAXLEN - 1 bytes, and the last byte is forced to NUL either way.
	memcpy( field, buf, (size_t)( len < PARAMNAME_MAXLEN ? len : PARAMNAME_MAXLEN - 1 ) );
	field[PARAMNAME_MAXLEN - 1] = 0;
	return 1;
}

int ParamInfo::loadBinary( FILE* file, int swap ) {
	KineticBlockReader in( file, swap );
	// Fields are read into a temporary record, so a failure partway leaves no half-read values;
	// this record is cleared instead.
	ParamInfo p;
	int version = 0;
	if ( !in.i32( version ) ) {
		clear();
		return 0;
	}
	int nameLen = PARAMNAME_MAXLEN;
	// ParamInfo_VersionShort stores 16-byte names; the other accepted versions store
	// PARAMNAME_MAXLEN bytes.
	if ( version == ParamInfo_VersionShort ) {
		nameLen = 16;
	} else if ( version != ParamInfo_Version && version != ParamInfo_VersionHalfErr ) {
		trace( "bad ParamInfo version! (%d)\n", version );
		clear();
		return 0;
	}
	// The name fields are read straight from the file between reads made through the reader, so
	// both must follow the file in the order written by saveBinary.
	int ok = readName( file, p.name, nameLen ) && in.f64( p.initialValue ) && in.i32( p.type ) &&
	         in.i32( p.constraint ) && readName( file, p.ratioMaster, nameLen ) && in.f64( p.ratio ) &&
	         in.i32( p.fitIndex ) && in.f64( p.bestFitValue ) && in.f64( p.stdErr );
	if ( !ok ) {
		clear();
		return 0;
	}
	// ParamInfo_VersionHalfErr records hold half the standard error, so it is doubled on reading.
	if ( version == ParamInfo_VersionHalfErr ) p.stdErr *= 2.0;
	*this = p;
	return 1;
}

int ParamInfo::saveBinary( FILE* file ) {
	// Always writes the current version with full-width names; a record read from an older version
	// is saved in the current layout.
	return kineticWriteI32( file, ParamInfo_Version ) &&
	       fwrite( name, 1, PARAMNAME_MAXLEN, file ) == PARAMNAME_MAXLEN &&
	       kineticWriteF64( file, initialValue ) && kineticWriteI32( file, type ) &&
	       kineticWriteI32( file, constraint ) &&
	       fwrite( ratioMaster, 1, PARAMNAME_MAXLEN, file ) == PARAMNAME_MAXLEN &&
	       kineticWriteF64( file, ratio ) && kineticWriteI32( file, fitIndex ) &&
	       kineticWriteF64( file, bestFitValue ) && kineticWriteF64( file, stdErr );
}

// ---------------------------------------------------------------- FitData lifecycle

FitData::FitData()
    : isFitting( 0 ), fitSystem( nullptr ), jacSystem( nullptr ), ownsSystems( false ), fitFuncType( 0 ),
      dataToFit( 0 ), normalizeType( 0 ), forceHomogenousNormalization( 0 ), paramsByName( 64 ),
      paramsByOrder( 64 ), paramsByFitIndex( 64 ), nDataPointsToFit( 0 ), contextsReady( 0 ),
      properties( 64 ), chi2( 0 ), degreesOfFreedom( 0 ), gammaQ( 0 ), sigma( 0 ), jacobianCopy( nullptr ),
      logRateParams( 0 ), residualsDataMinusModel( 0 ), fnCallCount( 0 ), jacCallCount( 0 ),
      refinementPass( 0 ) {}

FitData::FitData( FitData& source ) : FitData() {
	// Delegating to the default constructor first gives copy initialized tables and null systems
	// to clear; source's systems are borrowed, not copied.
	copy( source, nullptr, nullptr, false );
}

FitData::~FitData() {
	clearFitSystem();
	clearParams();
}

void FitData::clearFitSystem() {
	if ( ownsSystems ) {
		delete fitSystem;
		// The two pointers may be the same system, which must be deleted only once.
		if ( jacSystem != fitSystem ) delete jacSystem;
	}
	fitSystem = jacSystem = nullptr;
	ownsSystems = false;
}

void FitData::clear() {
	isFitting = 0;
	clearFitSystem();
	fitFuncType = dataToFit = normalizeType = 0;
	clearParams();
	nDataPointsToFit = contextsReady = 0;
	chi2 = 0;
	degreesOfFreedom = 0;
	sigma = gammaQ = 0;
	covariance.clear();
	properties.clear();
	// jacobianCopy is only dropped here, never deleted.
	jacobianCopy = nullptr;
	logRateParams = residualsDataMinusModel = 0;
	refinementPass = 0;
}

void FitData::copy( FitData& src, KineticSystem* fitSys, KineticSystem* jacSys, bool ownSystems ) {
	if ( &src == this ) return;
	// The fields clear leaves alone are reset, and the systems are set up before the parameters
	// are copied; jacobianCopy and the call counters are not copied.
	clear();
	isFitting = src.isFitting;
	setupKineticSystems( &src, fitSys, jacSys, ownSystems );
	fitFuncType = src.fitFuncType;
	dataToFit = src.dataToFit;
	normalizeType = src.normalizeType;
	forceHomogenousNormalization = src.forceHomogenousNormalization;
	copyParams( src );
	nDataPointsToFit = src.nDataPointsToFit;
	contextsReady = src.contextsReady;
	chi2 = src.chi2;
	degreesOfFreedom = src.degreesOfFreedom;
	gammaQ = src.gammaQ;
	sigma = src.sigma;
	covariance.copy( src.covariance );
	properties.copyFrom( src.properties );
	logRateParams = src.logRateParams;
	residualsDataMinusModel = src.residualsDataMinusModel;
}

void FitData::setupKineticSystems( FitData* source, KineticSystem* fitSys, KineticSystem* jacSys,
                                   bool ownSystems ) {
	clearFitSystem();
	// When not owning, null arguments borrow source's systems; when owning, the caller's systems
	// are overwritten with copies of source's.
	if ( source && !ownSystems ) {
		if ( !fitSys ) fitSys = source->fitSystem;
		if ( !jacSys ) jacSys = source->jacSystem;
	}
	fitSystem = fitSys;
	jacSystem = jacSys;
	if ( source && ownSystems ) {
		assert( fitSys && source->fitSystem );
		// Owning requires both a fit system passed in and one in source, as the assert states.
		fitSys->copy( *source->fitSystem, 1, 1 );
		fitSys->compile();
		if ( jacSys ) {
			// The Jacobian system is copied from the new fit system, with measured data only when
			// source's Jacobian system holds any.
			int withData = source->jacSystem ? jacSystemHasData( *source->jacSystem ) : 0;
			jacSys->copy( *fitSys, 1, withData );
			jacSys->compile();
		}
	}
	ownsSystems = ownSystems;
}

// ---------------------------------------------------------------- parameters

ParamInfo* FitData::addParameter( const char* name, double value, int type, int constraint ) {
	ParamInfo* p = new ParamInfo( name, value, type, constraint );
	// p->name is the possibly cut name, so the uniqueness check matches the key actually stored.
	ParamInfo* old = paramByName( p->name );
	assert( !old && "parameter names are unique" );
	// The count before inserting becomes the order, so orders run 0, 1, 2 in adding order;
	// paramsByFitIndex is not updated here.
	int order = paramsByName.numRecords;
	paramsByName.putP( p->name, p );
	paramsByOrder.bputP( &order, sizeof( order ), p );
	return p;
}

void FitData::clearParams() {
	int n = paramsByName.numRecords;
	// Records are deleted through paramsByOrder for each index below paramsByName's count, so both
	// tables must hold the same records; the tables are emptied after, since they hold plain
	// pointers.
	for ( int i = 0; i < n; i++ )
		delete paramByOrder( i );
	paramsByName.clear();
	paramsByOrder.clear();
	paramsByFitIndex.clear();
}

void FitData::copyParams( FitData& source ) {
	clearParams();
	int n = source.paramCountAll();
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* s = source.paramByOrder( i );
		assert( s );
		ParamInfo* p = new ParamInfo( *s );
		paramsByName.putP( p->name, p );
		paramsByOrder.bputP( &i, sizeof( i ), p );
		// A fitIndex of -1 means the parameter takes no part in the fit and gets no entry in that
		// table.
		if ( p->fitIndex != -1 ) paramsByFitIndex.bputP( &p->fitIndex, sizeof( p->fitIndex ), p );
	}
}

ParamInfo* FitData::paramByOrder( int i ) {
	return (ParamInfo*)paramsByOrder.bgetp( &i, sizeof( i ) );
}

ParamInfo* FitData::paramByName( const char* name ) {
	return (ParamInfo*)paramsByName.getp( name );
}

ParamInfo* FitData::paramByFitIndex( int i ) {
	return (ParamInfo*)paramsByFitIndex.bgetp( &i, sizeof( i ) );
}

int FitData::fitIndexByParamName( const char* name ) {
	ParamInfo* p = paramByName( name );
	// -2 marks an unknown name, kept apart from -1, which a parameter outside the fit holds.
	return p ? p->fitIndex : -2;
}

// A type of -1 counts every type; with freeOnly only parameters the fit uses count, plus
// ratio-constrained ones when countRatio is set.
int FitData::paramCount( int type, int freeOnly, int countRatio ) {
	int n = paramCountAll(), count = 0;
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* p = paramByOrder( i );
		if ( type != -1 && p->type != type ) continue;
		if ( freeOnly && !p->usedByFit() && !( countRatio && p->constraint == CT_RATIO ) ) continue;
		count++;
	}
	return count;
}

void FitData::swapParamDataPreservingNames( ParamInfo& a, ParamInfo& b ) {
	ParamInfo t = a;
	a = b;
	// Everything is swapped, then the names and fit indexes are swapped back, so each record keeps
	// its name and fit index and the tables keyed by them stay right while the values trade
	// places.
	b = t;
	memcpy( b.name, a.name, PARAMNAME_MAXLEN );
	memcpy( a.name, t.name, PARAMNAME_MAXLEN );
	b.fitIndex = a.fitIndex;
	a.fitIndex = t.fitIndex;
}

void FitData::copyBestFitValuesToInitialValues() {
	int n = paramCountAll();
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* p = paramByOrder( i );
		p->initialValue = p->bestFitValue;
	}
}

void FitData::resetBestFitValueLast() {
	int n = paramCountAll();
	for ( int i = 0; i < n; i++ )
		paramByOrder( i )->bestFitValueLast = 0;
}

void FitData::clearConstraintType( int c ) {
	int n = paramCountAll();
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* p = paramByOrder( i );
		if ( p->constraint != c ) continue;
		p->constraint = CT_NONE;
		// Clearing a ratio constraint also resets its ratio to 1 and empties its master name.
		if ( c == CT_RATIO ) {
			p->ratio = 1.0;
			memset( p->ratioMaster, 0, PARAMNAME_MAXLEN );
		}
	}
}

void setupRatioConstraints( ParamInfo** records, int count, ParamInfo* master ) {
	if ( count == 0 ) return;
	// A null master takes the first record; the master itself gets no constraint.
	if ( !master ) master = records[0];
	for ( int i = 0; i < count; i++ )
		if ( records[i] != master ) records[i]->setRatioMaster( *master );
}

void FitData::setupParamRatioConstraintsFromSystem( KineticSystem& system ) {
	clearConstraintType( CT_RATIO );
	int n = paramCountAll();
	std::vector<ParamInfo*> group;
	// Groups 2 to 255 are tied, with the first parameter in order as master; parameters of group 0
	// or 1, or unknown to the system, stay unconstrained.
	for ( int g = 2; g <= 255; g++ ) {
		group.clear();
		for ( int i = 0; i < n; i++ ) {
			ParamInfo* p = paramByOrder( i );
			KineticParameterInfo* kpi = system.paramGetByName( p->name );
			if ( kpi && kpi->group == g ) group.push_back( p );
		}
		if ( !group.empty() ) setupRatioConstraints( group.data(), (int)group.size(), group[0] );
	}
}

// ---------------------------------------------------------------- values to a system

void FitData::copyValuesToKineticSystem( KineticSystem& system, int useBestFit ) {
	char name[PARAMNAME_MAXLEN + 64];
	for ( int i = 0; i < system.paramInfo.count; i++ ) {
		KineticParameterInfo& kpi = system.paramInfo.items[i];
		const char* lookup = kpi.name;
		// An initial condition is looked up under a name built from its experiment and mix step;
		// every other parameter under its own name.
		if ( kpi.type == PI_INIT_COND ) {
			if ( kpi.experiment < 0 || kpi.experiment >= system.experiments.count ) continue;
			KineticExperiment* e = system.experiments.items[kpi.experiment];
			KineticExperiment* chosen = e;
			// A slave experiment takes the master experiment's ids, except for the reagent and mix
			// step that form its series, which keep its own.
			if ( e->slaveToExperimentId != -1 &&
			     !( kpi.reagent == e->reagentIndexForSeries && kpi.mixstep == e->mixstepIndexForSeries ) ) {
				KineticExperiment* master = system.getExperimentById( e->slaveToExperimentId );
				if ( master ) chosen = master;
			}
			if ( kpi.mixstep < 0 || kpi.mixstep >= MAX_MIX_STEPS ) continue;
			// Example: "A" in experiment id 3 at a mix step of id 1 is looked up as "A_e3_m1".
			snprintf( name, sizeof( name ), "%s_e%d_m%d", kpi.name, chosen->id,
			          chosen->mixsteps[kpi.mixstep].id );
			lookup = name;
		}
		ParamInfo* p = paramByName( lookup );
		// A system parameter with no matching record keeps its current value.
		if ( p ) kpi.value = useBestFit ? p->bestFitValue : p->initialValue;
	}
}

int jacSystemHasData( KineticSystem& system ) {
	for ( int i = 0; i < system.experiments.count; i++ )
		if ( system.experiments.items[i]->measuredHasAnyData() ) return 1;
	return 0;
}

// ---------------------------------------------------------------- blocks

// Bytes of the smallest ParamInfo block (16-byte names).
enum { paramBlockMinBytes = 4 + 16 + 8 + 4 + 4 + 16 + 8 + 4 + 8 + 8 };

// The rate-constant name of parameter-table index i: k+ for even, k- for
// odd indexes, numbered from 1 per reaction.
static void rateName( int i, char* out ) {
	// Example: i 18 gives "k+10" and i 19 gives "k-10".
	snprintf( out, PARAMNAME_MAXLEN, "k%c%d", ( i % 2 ) ? '-' : '+', i / 2 + 1 );
}

int FitData::loadBinary( FILE* file, int swap ) {
	KineticBlockReader in( file, swap );
	int version = 0;
	// nt and homog start from the current values so a layout that does not store them leaves them
	// unchanged.
	int fft = 0, dtf = 0, nt = normalizeType, homog = forceHomogenousNormalization, count = 0;
	int maxFlag = 0, sigmaFlag = 0;
	int nData = 0, ready = 0, dof = 0;
	double c2 = 0, sig = 0;
	// Everything is read into locals and nothing replaces the record's fields until all checks
	// below pass; any failure clears the whole record.
	std::vector<std::unique_ptr<ParamInfo>> params;
	ZMat cov;
	ZHashTable props( 64 );

	auto fail = [&]( const char* why ) {
		trace( "FitData block refused: %s\n", why );
		clear();
		return 0;
	};

	if ( !in.i32( version ) ) return fail( "short block" );
	// Old layouts store no normalize type or homogenous flag but a max flag after the parameters,
	// and FitData_VersionFlags a sigma flag as well.
	bool oldLayout = version == FitData_VersionFlags || version == FitData_VersionOld;
	if ( version != FitData_Version && version != FitData_VersionNoProps &&
	     version != FitData_VersionNoHomog && !oldLayout ) {
		trace( "bad FitData version! (%d)\n", version );
		clear();
		return 0;
	}
	if ( !in.i32( fft ) || !in.i32( dtf ) ) return fail( "short block" );
	if ( !oldLayout ) {
		if ( !in.i32( nt ) ) return fail( "short block" );
		if ( version != FitData_VersionNoHomog && !in.i32( homog ) ) return fail( "short block" );
		if ( version == FitData_VersionNoHomog ) homog = 0;
	}
	// paramBlockMinBytes is passed with the count as the smallest size of one parameter record.
	if ( !in.count( count, paramBlockMinBytes ) ) return fail( "bad parameter count" );
	for ( int i = 0; i < count; i++ ) {
		std::unique_ptr<ParamInfo> p( new ParamInfo );
		if ( !p->loadBinary( file, swap ) ) return fail( "bad parameter block" );
		// From index 18 on, a rate constant whose third name character sorts at or after ':', past
		// '9' in ASCII, is renamed from its table index.
		if ( i >= 18 && p->type == PI_REACTION_RATE && p->name[2] >= ':' ) rateName( i, p->name );
		params.push_back( std::move( p ) );
	}
	if ( oldLayout && !in.i32( maxFlag ) ) return fail( "short block" );
	if ( !in.i32( nData ) || !in.i32( ready ) || !in.f64( c2 ) || !in.i32( dof ) || !in.f64( sig ) )
		return fail( "short block" );
	if ( version == FitData_VersionFlags && !in.i32( sigmaFlag ) ) return fail( "short block" );
	if ( !cov.loadBin( file ) ) return fail( "covariance unreadable" );
	if ( version == FitData_Version && !in.table( props ) ) return fail( "property table unreadable" );

	// Consistency: names unique, fit indexes -1 or in 0..count-1 (repeats
	// allowed: a record not yet numbered by a solver gives every parameter
	// index 0), ratios non-negative with a master present, a square
	// covariance of doubles or floats that every fit index lies inside when
	// one is stored.
	ZHashTable names( 64 );
	for ( auto& p : params ) {
		// Names are all recorded in this first pass so the second pass can find ratio masters that
		// appear later in the block.
		if ( !p->name[0] || names.has( p->name ) ) return fail( "empty or repeated parameter name" );
		names.putI( p->name, 1 );
		if ( p->fitIndex != -1 && ( p->fitIndex < 0 || p->fitIndex >= count ) )
			return fail( "bad fit index" );
		if ( p->constraint < CT_NONE || p->constraint > CT_BOUNDED ) return fail( "bad constraint" );
		// Written as a negation so a NaN ratio is refused as well.
		if ( !( p->ratio >= 0 ) ) return fail( "negative ratio" );
	}
	for ( auto& p : params )
		if ( p->constraint == CT_RATIO && !names.has( p->ratioMaster ) )
			return fail( "ratio master missing" );
	// A matrix of no elements (a shape without data) is no covariance.
	if ( cov.rows == 0 || cov.cols == 0 ) cov.clear();
	if ( cov.rows || cov.cols ) {
		// Doubles since the covariance outgrew a float; files of older
		// versions hold floats, read as they were written.
		if ( ( cov.type != zmatF64 && cov.type != zmatF32 ) || cov.rows != cov.cols )
			return fail( "covariance not a square matrix of floats or doubles" );
		for ( auto& p : params )
			if ( p->fitIndex >= cov.rows ) return fail( "fit index outside the covariance" );
	}

	// Accept: the parameters and the stored fields replace the record's; keys
	// of the property table not in the block stay.
	clearParams();
	fitFuncType = fft;
	dataToFit = dtf;
	if ( oldLayout ) {
		// Old layouts map the flags: the max flag gives 6 (MaxData), else the sigma flag gives 1
		// (Sigma), else 0 (None).
		normalizeType = maxFlag ? 6 : ( sigmaFlag ? 1 : 0 );
	} else {
		normalizeType = nt;
		forceHomogenousNormalization = homog;
	}
	for ( int i = 0; i < count; i++ ) {
		ParamInfo* p = params[i].release();
		paramsByName.putP( p->name, p );
		paramsByOrder.bputP( &i, sizeof( i ), p );
		if ( p->fitIndex != -1 ) paramsByFitIndex.bputP( &p->fitIndex, sizeof( p->fitIndex ), p );
	}
	nDataPointsToFit = nData;
	contextsReady = ready;
	chi2 = c2;
	degreesOfFreedom = dof;
	sigma = sig;
	// The goodness-of-fit probability is not stored: it follows from chi2
	// and the degrees of freedom as the finished fit computed it.
	gammaQ = chi2 >= 0 && degreesOfFreedom > 0 ? specGammaQ( 0.5 * degreesOfFreedom, 0.5 * chi2 ) : 0.0;
	covariance.copy( cov );
	properties.copyFrom( props );
	return 1;
}

int FitData::saveBinary( FILE* file ) {
	int n = paramCountAll();
	// Always the current layout; gammaQ is not written, since loadBinary recomputes it.
	int ok = kineticWriteI32( file, FitData_Version ) && kineticWriteI32( file, fitFuncType ) &&
	         kineticWriteI32( file, dataToFit ) && kineticWriteI32( file, normalizeType ) &&
	         kineticWriteI32( file, forceHomogenousNormalization ) && kineticWriteI32( file, n );
	for ( int i = 0; ok && i < n; i++ )
		ok = paramByOrder( i )->saveBinary( file );
	return ok && kineticWriteI32( file, nDataPointsToFit ) && kineticWriteI32( file, contextsReady ) &&
	       kineticWriteF64( file, chi2 ) && kineticWriteI32( file, degreesOfFreedom ) &&
	       kineticWriteF64( file, sigma ) && covariance.saveBin( file ) && zHashTableSave( properties, file );
}

// ---------------------------------------------------------------- normalize type names

static const char normalizeTypeNames[8][32] = {
    "Invalid", "None", "Sigma", "SigmaAvg", "SigmaAvgExternal", "SigmaAvgAFit", "SigmaAvgAFitFamily",
    "MaxData" };

const char* getNormalizeTypeString( int type ) {
	// A type of -1 maps to "Invalid", 0 to "None", up to 6 to "MaxData"; anything outside -1 to 6
	// gets "bugbugbug".
	if ( type < -1 || type > 6 ) return "bugbugbug";
	return normalizeTypeNames[type + 1];
}

const char* getNormalizeTypeString( const int* list, int count, int* countOut ) {
	// The text lives in one static buffer that each call overwrites, so the result must be used
	// before the next call.
	static char buf[8 * 32 + 64];
	buf[0] = 0;
	int names = 0, seen[8] = { 0 };
	size_t len = 0;
	for ( int i = 0; i < count; i++ ) {
		int t = list[i];
		// Entries of -1 are skipped entirely and not counted.
		if ( t == -1 ) continue;
		const char* add;
		if ( t < -1 || t > 6 ) {
			add = "bugbugbug";
			// No separator: appended straight after what is there.
			if ( len + strlen( add ) < sizeof( buf ) ) {
				strcpy( buf + len, add );
				len += strlen( add );
			}
			names++;
			continue;
		}
		// Each valid type is named once however often it repeats; out-of-range entries are
		// appended and counted every time.
		if ( seen[t + 1] ) continue;
		seen[t + 1] = 1;
		add = normalizeTypeNames[t + 1];
		if ( len && len + 1 < sizeof( buf ) ) buf[len++] = ' ', buf[len] = 0;
		// A name that does not fit is left out, but still counted in names.
		if ( len + strlen( add ) < sizeof( buf ) ) {
			strcpy( buf + len, add );
			len += strlen( add );
		}
		names++;
	}
	if ( countOut ) *countOut = names;
	return buf;
}
