// The fit report file. A model fit of noise-free data (A = B = C simulated at
// known rates, k-2 held fixed at 0) written through "Vek_ExportFitResults":
// the header, the rates back within tolerance, the fixed rate's 'X' and
// "n/a", Keq over 1e-7 for a reverse rate of 0, the summary block and the lower covariance
// triangle. Hand-made fits: a linked pair in parentheses with the error
// multiplier, values printed with the digits their errors support, more
// than 64 parameters, statistics that would read as zero in fixed decimals
// printed with their significant digits, a covariance beyond the range of a
// float printed as held and an element an older version cut as "n/a", and
// an error without its variance held (that cut element's among them) as
// "n/a" in StdErr and %Error.
// Analytic reports of noise-free closed-form fits: a series of three
// (blocks, series values, the summary table) and a single experiment of
// repository data. A report that cannot be written shows the "Failed
// Export" box.
#include "ui_fitreport.h"

#include "fitproject.h"
#include "modelfit.h"
#include "queuedmessages.h"
#include "vek_autotest.h"
#include "vek_fit.h"
#include "vek_fitstats.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

std::string readAll( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

std::vector<std::string> linesOf( const std::string& text ) {
	std::vector<std::string> out;
	std::istringstream in( text );
	for ( std::string line; std::getline( in, line ); )
		out.push_back( line );
	return out;
}

// The lines of the block that starts with the line `title`, up to the
// first empty line.
std::vector<std::string> block( const std::string& text, const std::string& title ) {
	std::vector<std::string> lines = linesOf( text ), out;
	size_t i = 0;
	while ( i < lines.size() && lines[i] != title )
		i++;
	for ( i++; i < lines.size() && !lines[i].empty(); i++ )
		out.push_back( lines[i] );
	return out;
}

std::vector<std::string> words( const std::string& line, char sep = ' ' ) {
	std::vector<std::string> out;
	std::istringstream in( line );
	for ( std::string w; std::getline( in, w, sep ); )
		if ( !w.empty() ) out.push_back( w );
	return out;
}

std::string row( const char* reaction, const char* name, char c, const char* v, const char* e, const char* p,
                 const char* keq ) {
	char buf[256];
	snprintf( buf, sizeof( buf ), "%-24s  %-4s       %c     %10s  %10s  %7s  %s", reaction, name, c, v, e, p,
	          keq );
	return buf;
}

std::string icRow( const char* label, const char* name, char c, const char* v, const char* e,
                   const char* p ) {
	char buf[256];
	snprintf( buf, sizeof( buf ), "%-23s  %-4s       %c     %10s  %10s  %7s", label, name, c, v, e, p );
	return buf;
}

// A covariance row: the label in 10 columns, each cell in 10 and a blank.
std::string covRow( const char* label, std::vector<const char*> cells ) {
	char buf[64];
	snprintf( buf, sizeof( buf ), "%-10s", label );
	std::string out = buf;
	for ( const char* c : cells ) {
		snprintf( buf, sizeof( buf ), "%-10s ", c );
		out += buf;
	}
	return out;
}

struct Report : ZUITree {
	std::string folder;

	void SetUp() override {
		ZUITree::SetUp();
		FitProject::reset();
		char tmpl[] = "reportXXXXXX";
		ASSERT_TRUE( mkdtemp( tmpl ) );
		folder = tmpl;
	}
	void TearDown() override {
		drain();
		FitProject::reset();
		system( ( "rm -rf '" + folder + "'" ).c_str() );
		ZUITree::TearDown();
	}
	static void send( const std::string& type, const std::string& filespec, int fitToModel ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", type.c_str() );
		m->putS( "filespec", filespec.c_str() );
		m->putI( "fitToModel", fitToModel );
		zMsgDispatchNow( m );
	}
	// Free parameters get fit indices in order; the covariance is n x n.
	static void indices( FitData& fit ) {
		double* x = nullptr;
		int n = fit.createParamVectorFromParams( x, 1 );
		free( x );
		fit.covariance.alloc( n, n, zmatF64 );
	}
};

// ---------------------------------------------------------------- model report

TEST_F( Report, NoiseFreeModelFitWrittenWhole ) {
	const double truth[4] = { 2.0, 0.5, 1.0, 0.0 };
	ASSERT_TRUE( FitProject::mechanism( "A = B\nB = C" ) );
	KineticExperiment* e = FitProject::experiment( { "A", "C" }, 4.0 );
	FitProject::table();
	for ( int r = 0; r < 4; r++ )
		kSystem.paramSetReactionRate( r, truth[r] );
	int count = 0;
	KineticParameterInfo* rates = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
	ASSERT_EQ( 4, count );
	rates[3].group = 1; // k-2 held fixed
	for ( const char* species : { "A", "B", "C" } )
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( species ), species[0] == 'A' ? 1.0 : 0.0 );
	FitProject::simulate();
	for ( int slot = 0; slot < 2; slot++ ) {
		FitProject::data( e, slot, 81, 4.0, [&]( double t ) { return e->getTraceOCSLERP( t, slot, 0 ); } );
		e->fitContext.fitObservable[slot] = 1;
	}
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 1.0 );
	kSystem.paramSetReactionRate( 2, 2.0 );
	kSystem.properties.putS( "filename", "/data/kinetics/chain.mec" );

	FitData base;
	base.fitSystem = &kSystem;
	lastModelFit.fitFuncType = FT_MODEL;
	lastModelFit.dataToFit = DT_EMPIRICAL;
	lastModelFit.setupKineticSystems( &base, new KineticSystem, new KineticSystem, true );
	base.fitSystem = nullptr;
	ASSERT_GT( setupExpFitDataContexts( lastModelFit, 9999 ), 0 );
	for ( int i = 0; i < lastModelFit.paramCountAll(); i++ ) {
		ParamInfo* p = lastModelFit.paramByOrder( i );
		if ( strstr( p->name, "_e" ) || !strcmp( p->name, "k-2" ) ) p->constraint = CT_FIXED;
	}
	fit( lastModelFit, 0, nullptr );
	ASSERT_LT( lastModelFit.chi2, 1e-8 );

	std::string path = folder + "/chain.out";
	send( "Vek_ExportFitResults", path, 1 );
	std::string text = readAll( path );
	std::vector<std::string> lines = linesOf( text );
	ASSERT_GT( lines.size(), 20u ) << text;
	EXPECT_EQ( std::string( 85, '-' ), lines[0] );
	EXPECT_EQ( "Fit results exported from file '/data/kinetics/chain.mec'.", lines[1] );
	EXPECT_EQ( "UTC Time: ", lines[2].substr( 0, 10 ) );
	EXPECT_EQ( "Version : ", lines[3].substr( 0, 10 ) );
	EXPECT_EQ( "Build       : TESSALY", lines[6] );
	const std::string experiments = "\nExperiments     : Exp1 (id=" + std::to_string( e->id ) + ")\n";
	for ( const std::string& expected :
	      { std::string( "\nData to fit  : Empirical Data.\n" ),
	        std::string( "\nFit Function : Fit to Model.\n" ),
	        std::string( "\nFit Domain   : 2 observable(s) over 1 experiment(s).\n" ),
	        std::string( "\nFit Time     : " ), experiments, std::string( "\nParams Fit      : 3\n" ) } )
		EXPECT_NE( std::string::npos, text.find( expected ) ) << expected << "\n" << text;
	// The exact fit's chi-square / DoF is not zero: its significant digits,
	// not 0.00000.
	const double perDof = lastModelFit.chi2 / lastModelFit.degreesOfFreedom;
	ASSERT_GT( perDof, 0.0 );
	const size_t dof = text.find( "\nChi2 / DoF      : " );
	ASSERT_NE( std::string::npos, dof ) << text;
	EXPECT_NEAR( perDof, atof( text.c_str() + dof + 19 ), 1e-4 * perDof ) << text;
	EXPECT_EQ( std::string::npos, text.find( "Errors are multiplied" ) ) << "a perfect fit";

	// The summary: every rate back; the fixed one without an error.
	std::vector<std::string> summary = block( text, "RATE-CONSTANTS" );
	ASSERT_EQ( 4u, summary.size() ) << text;
	for ( int r = 0; r < 3; r++ ) {
		std::vector<std::string> w = words( summary[(size_t)r] );
		ASSERT_EQ( 3u, w.size() );
		EXPECT_EQ( KineticSystem::reactionGetRateName( r ), w[0] );
		EXPECT_NEAR( truth[r], atof( w[1].c_str() ), 0.01 * truth[r] ) << w[0];
	}
	EXPECT_EQ( "k-2 0 n/a", summary[3] );
	EXPECT_NE( std::string::npos, text.find( row( "", "k-2", 'X', "0", "n/a", "n/a", "" ) + "\n" ) ) << text;
	// k+2 over a reverse rate of 0 divides by 1e-7.
	EXPECT_NE( std::string::npos, text.find( "  1e+07\n" ) ) << text;
	EXPECT_EQ( ( std::vector<std::string>{ "A-e1 1 n/a" } ), block( text, "INITIAL-CONCENTRATIONS" ) );
	EXPECT_NE( std::string::npos,
	           text.find( "\n" + icRow( "Experiment 1", "A", 'X', "1", "n/a", "n/a" ) + "\n" ) )
	    << text;

	// The covariance: three free rates, the lower triangle, '+' on the diagonal.
	size_t at = text.find( "Covariance Matrix\n\n" );
	ASSERT_NE( std::string::npos, at );
	std::vector<std::string> cov = linesOf( text.substr( at ) );
	ASSERT_EQ( 7u, cov.size() ) << text.substr( at );
	EXPECT_EQ( ( std::vector<std::string>{ "k+1", "k-1", "k+2" } ), words( cov[2] ) );
	EXPECT_EQ( std::string( 85, '-' ), cov[3] );
	for ( int r = 0; r < 3; r++ ) {
		std::vector<std::string> w = words( cov[(size_t)( 4 + r )] );
		ASSERT_EQ( (size_t)( r + 2 ), w.size() ) << cov[(size_t)( 4 + r )];
		int fi = lastModelFit.fitIndexByParamName( w[0].c_str() );
		ASSERT_GE( fi, 0 );
		EXPECT_EQ( r, fi );
		EXPECT_EQ( '+', w.back()[0] ) << "a variance is not negative";
		EXPECT_NEAR( lastModelFit.covarianceAt( r, r ), atof( w.back().c_str() + 1 ),
		             0.006 * lastModelFit.covarianceAt( r, r ) );
	}
}

TEST_F( Report, LinkedPairInParenthesesAndErrorsMultiplied ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::table();
	int count = 0;
	KineticParameterInfo* rates = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
	rates[0].group = rates[1].group = 2;
	lastModelFit.fitFuncType = FT_MODEL;
	for ( const char* name : { "k+1", "k-1" } ) {
		ParamInfo* p = lastModelFit.addParameter( name, 1, PI_REACTION_RATE, CT_POSITIVE );
		p->bestFitValue = name[1] == '+' ? 4 : 2;
		p->stdErr = 0.5;
	}
	indices( lastModelFit );
	lastModelFit.covariance.putD( 0, 0, 0.25 );
	lastModelFit.covariance.putD( 1, 0, -0.125 );
	lastModelFit.covariance.putD( 0, 1, -0.125 );
	lastModelFit.covariance.putD( 1, 1, 0.0625 );
	lastModelFit.chi2 = 400;
	lastModelFit.degreesOfFreedom = 100;
	std::string text = modelFitReportText( lastModelFit );
	EXPECT_NE(
	    std::string::npos,
	    text.find( "\nErrors are multiplied by 2 to compensate for poor fit based on Chi2 / DOF >> 1\n" ) );
	EXPECT_NE( std::string::npos, text.find( row( "A = B", "k+1", '1', "4", "1", "25", "(2)" ) ) ) << text;
	EXPECT_NE( std::string::npos, text.find( row( "", "k-1", '1', "2", "1", "50", "" ) ) ) << text;
	EXPECT_EQ( ( std::vector<std::string>{ "k+1 4 1", "k-1 2 1" } ), block( text, "RATE-CONSTANTS" ) );
	EXPECT_NE( std::string::npos, text.find( "\n" + covRow( "k+1", { "+0.25", "" } ) + "\n" +
	                                         covRow( "k-1", { "-0.125", "+0.0625" } ) + "\n" ) )
	    << text;
}

// The covariance printed is the one the record holds, whatever its size:
// that of rates fitted to a picomolar signal written in molar lies far
// beyond the range of a float and is printed as it is, in the model report
// and in the analytic one. A record of an older version holds floats, an
// element beyond the largest float cut to it: that element is no value and
// reads "n/a", the others as they were.
TEST_F( Report, CovarianceIsPrintedAsHeldAndACutElementAsNoValue ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::table();
	FitData analytic;
	analytic.fitFuncType = 2;
	for ( const char* name : { "k+1", "k-1" } ) {
		ParamInfo* p = lastModelFit.addParameter( name, 1, PI_REACTION_RATE, CT_POSITIVE );
		p->bestFitValue = name[1] == '+' ? 1.5e12 : 0.5;
		p->stdErr = name[1] == '+' ? 2.1e10 : 0.01;
		ParamInfo* q = analytic.addParameter( name[1] == '+' ? "A1" : "b1", 1, 0, CT_NONE );
		q->bestFitValue = p->bestFitValue;
		q->stdErr = p->stdErr;
	}
	lastModelFit.fitFuncType = FT_MODEL;
	const double held[2][2] = { { 4.5e47, -2.25e46 }, { -2.25e46, 3e-50 } };
	for ( FitData* fd : { &lastModelFit, &analytic } ) {
		indices( *fd );
		for ( int r = 0; r < 2; r++ )
			for ( int c = 0; c < 2; c++ )
				fd->covariance.putD( r, c, held[r][c] );
	}
	std::string text = modelFitReportText( lastModelFit );
	EXPECT_NE( std::string::npos, text.find( "\n" + covRow( "k+1", { "+4.5e+47", "" } ) + "\n" +
	                                         covRow( "k-1", { "-2.25e+46", "+3e-50" } ) + "\n" ) )
	    << text;
	text = analyticFitReportText( analytic, nullptr );
	EXPECT_NE( std::string::npos, text.find( "\nA1\t4.5e+47\t\nb1\t-2.25e+46\t3e-50\t\n" ) ) << text;

	for ( FitData* fd : { &lastModelFit, &analytic } ) {
		fd->covariance.alloc( 2, 2, zmatF32 );
		fd->covariance.putF( 0, 0, FLT_MAX );
		fd->covariance.putF( 1, 0, -0.125f );
		fd->covariance.putF( 0, 1, -0.125f );
		fd->covariance.putF( 1, 1, 0.0625f );
	}
	text = modelFitReportText( lastModelFit );
	EXPECT_NE( std::string::npos, text.find( "\n" + covRow( "k+1", { "n/a", "" } ) + "\n" +
	                                         covRow( "k-1", { "-0.125", "+0.0625" } ) + "\n" ) )
	    << text;
	EXPECT_EQ( std::string::npos, text.find( "e+38" ) ) << text;
	text = analyticFitReportText( analytic, nullptr );
	EXPECT_NE( std::string::npos, text.find( "\nA1\tn/a\t\nb1\t-0.125\t0.0625\t\n" ) ) << text;
}

// Keq is k+ / k- whatever the size of the rates: the same fit with every
// time multiplied by 1e8 (rates divided by 1e8) or 1e9 shows the same
// ratio. Only a reverse rate of exactly 0 is divided by 1e-7 in its place;
// a linked pair keeps its parentheses.
TEST_F( Report, KeqIsTheRatioOfTheRatesAtAnySize ) {
	struct Case {
		double forward, reverse;
		int linked;
		const char* keq;
	} cases[] = {
	    { 2.0, 1.0, 0, " 2" },        { 2e-8, 1e-8, 0, " 2" },         { 1.0008e-8, 5.008e-9, 0, " 2" },
	    { 4.54, 1.7, 0, " 2.67" },    { 4.54e-9, 1.7e-9, 0, " 2.67" }, { 3e-12, 1.5e-15, 0, " 2000" },
	    { 3.0, 0.0, 0, " 3e+07" },    { 3e-9, 0.0, 0, " 0.03" },       { 0.0, 0.0, 0, " 0" },
	    { 5e-10, 2.5e-10, 1, "(2)" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.keq );
		FitProject::reset();
		ASSERT_TRUE( FitProject::mechanism( "A + B = C" ) );
		FitProject::table();
		int count = 0;
		KineticParameterInfo* rates = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
		ASSERT_EQ( 2, count );
		rates[0].group = rates[1].group = c.linked ? 2 : 0;
		FitData fit;
		fit.fitFuncType = FT_MODEL;
		for ( const char* name : { "k+1", "k-1" } ) {
			ParamInfo* p = fit.addParameter( name, 1, PI_REACTION_RATE, CT_POSITIVE );
			p->bestFitValue = name[1] == '+' ? c.forward : c.reverse;
			p->stdErr = 0;
		}
		indices( fit );
		std::string text = modelFitReportText( fit );
		std::vector<std::string> lines = linesOf( text );
		std::string forwardRow;
		for ( const std::string& l : lines )
			if ( l.compare( 0, 9, "A + B = C" ) == 0 ) forwardRow = l;
		ASSERT_FALSE( forwardRow.empty() ) << text;
		ASSERT_GE( forwardRow.size(), strlen( c.keq ) );
		EXPECT_EQ( c.keq, forwardRow.substr( forwardRow.size() - strlen( c.keq ) ) ) << forwardRow;
		EXPECT_EQ( ' ', forwardRow[forwardRow.size() - strlen( c.keq ) - 1] ) << forwardRow;
	}
}

// A value is printed down to its error's second significant digit (three
// digits at least, six for a fixed value): a rate 0.999912 known to 4e-6 is
// not printed as 1.
TEST_F( Report, ValuesShowTheDigitsTheirErrorsSupport ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::table();
	lastModelFit.fitFuncType = FT_MODEL;
	ParamInfo* p = lastModelFit.addParameter( "k+1", 1, PI_REACTION_RATE, CT_POSITIVE );
	ParamInfo* fixed = lastModelFit.addParameter( "k-1", 1, PI_REACTION_RATE, CT_FIXED );
	fixed->bestFitValue = 0.123456789;
	indices( lastModelFit );
	lastModelFit.chi2 = 1;
	lastModelFit.degreesOfFreedom = 100; // m = 1
	struct Case {
		double value, error;
		const char* text;
	} cases[] = {
	    { 0.999912, 4e-6, "0.999912" }, { 0.999912, 0.02, "1" },        { 4, 1, "4" },
	    { 1234.5678, 0.5, "1234.57" },  { 2.5e-7, 1.25e-9, "2.5e-07" }, { 0.31415926, 0, "0.314159" },
	};
	for ( const Case& c : cases ) {
		p->bestFitValue = c.value;
		p->stdErr = c.error;
		std::vector<std::string> summary = block( modelFitReportText( lastModelFit ), "RATE-CONSTANTS" );
		ASSERT_EQ( 2u, summary.size() );
		EXPECT_EQ( c.text, words( summary[0] )[1] ) << c.value << " +- " << c.error;
		EXPECT_EQ( "k-1 0.123457 n/a", summary[1] );
	}
}

TEST_F( Report, MoreThanSixtyFourParameters ) {
	// 35 reactions: 70 rate constants, all fitted.
	std::string mechanism;
	for ( int i = 1; i <= 35; i++ )
		mechanism += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
	ASSERT_TRUE( FitProject::mechanism( mechanism.c_str() ) );
	FitProject::table();
	lastModelFit.fitFuncType = FT_MODEL;
	for ( int r = 0; r < 70; r++ ) {
		ParamInfo* p = lastModelFit.addParameter( KineticSystem::reactionGetRateName( r ), 1,
		                                          PI_REACTION_RATE, CT_POSITIVE );
		p->bestFitValue = r + 1;
		p->stdErr = 0.5;
	}
	indices( lastModelFit );
	ASSERT_EQ( 70, lastModelFit.covariance.rows );
	for ( int r = 0; r < 70; r++ )
		for ( int c = 0; c < 70; c++ )
			lastModelFit.covariance.putD( r, c, r == c ? 1.0 : -0.5 );
	std::string text = modelFitReportText( lastModelFit );
	EXPECT_EQ( 70u, block( text, "RATE-CONSTANTS" ).size() );
	size_t at = text.find( "Covariance Matrix\n\n" );
	ASSERT_NE( std::string::npos, at );
	std::vector<std::string> cov = linesOf( text.substr( at ) );
	ASSERT_EQ( 4u + 70u, cov.size() );
	std::vector<std::string> labels = words( cov[2] );
	ASSERT_EQ( 70u, labels.size() );
	EXPECT_EQ( "k-35", labels[69] );
	for ( int r = 0; r < 70; r++ ) {
		std::vector<std::string> w = words( cov[(size_t)( 4 + r )] );
		ASSERT_EQ( (size_t)( r + 2 ), w.size() ) << r;
		EXPECT_EQ( labels[(size_t)r], w[0] );
		EXPECT_EQ( "+1", w.back() );
		if ( r > 0 ) {
			EXPECT_EQ( "-0.5", w[1] );
		}
	}
}

TEST_F( Report, AFitExperimentGoneFromTheProjectIsLeftOut ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	KineticExperiment* kept = FitProject::experiment( { "A" } );
	FitProject::table();
	lastModelFit.fitFuncType = FT_MODEL;
	DravonSystem* fitSys = new DravonSystem();
	fitSys->copy( kSystem, 1, 1 );
	KineticExperiment* gone = fitSys->newExperiment();
	gone->id = kept->id + 17;
	lastModelFit.fitSystem = fitSys;
	std::string text = modelFitReportText( lastModelFit );
	EXPECT_NE( std::string::npos,
	           text.find( "Experiments     : Exp1 (id=" + std::to_string( kept->id ) + ")\n" ) )
	    << text;
	EXPECT_EQ( std::string::npos, text.find( "id=" + std::to_string( gone->id ) ) );
	lastModelFit.fitSystem = nullptr;
	delete fitSys;
}

TEST_F( Report, AReportThatCannotBeWrittenShowsTheBox ) {
	lastModelFit.fitFuncType = FT_MODEL;
	countOf( "" );
	// The cause follows the save-error text.
	struct Case {
		std::string path, cause;
	} cases[] = {
	    { folder + "/missing/folder/x.out", "No new file can be made in the folder '" + folder +
	                                            "/missing/folder/': No such file or directory." },
	    { "/dev/full", "'/dev/full' cannot be written: it is a device, not a regular file." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.path );
		send( "Vek_ExportFitResults", c.path, 1 );
		std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
		ASSERT_EQ( 1u, boxes.size() );
		QueuedBox box;
		readQueuedBox( boxes[0], box );
		EXPECT_EQ( "Failed Export", box.title );
		EXPECT_EQ( std::string( saveErrorMsg ) + "\n\n" + c.cause, box.text );
		for ( ZHashTable* m : boxes )
			delete m;
	}
	// Without a file name nothing happens.
	send( "Vek_ExportFitResults", "", 1 );
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
}

// ---------------------------------------------------------------- numbers with fixed decimals

// The statistics the report prints with fixed decimals (five in the model
// report, six in the analytic one, three for the fit time) keep them, unless
// the number would read as zero while it is not: then it gets as many
// significant digits (the chi-square of data in nanomolar read "Chi :
// 0.00000", as if the fit were exact). A true zero stays 0.00000.
TEST_F( Report, NumbersThatWouldReadZeroGetTheirSignificantDigits ) {
	struct Case {
		double v;
		const char *five, *six, *three;
	} cases[] = {
	    { 0.1234567, "0.12346", "0.123457", "0.123" },
	    { 2.0, "2.00000", "2.000000", "2.000" },
	    { 0.0, "0.00000", "0.000000", "0.000" },
	    { 5.96e-9, "5.96e-09", "5.96e-09", "5.96e-09" },
	    { 4e-6, "4e-06", "0.000004", "4e-06" },
	    { 6e-6, "0.00001", "0.000006", "6e-06" },
	    { 1.2345678e-4, "0.00012", "0.000123", "0.000123" },
	    { 7e-7, "7e-07", "0.000001", "7e-07" },
	    { 1.00000001, "1.00000", "1.000000", "1.000" },
	};
	lastModelFit.fitFuncType = FT_MODEL;
	lastModelFit.degreesOfFreedom = 1; // chi2 / DoF = chi2
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.v );
		// The model report: Chi is the root of chi-square.
		lastModelFit.chi2 = c.v * c.v;
		std::string text = modelFitReportText( lastModelFit );
		EXPECT_NE( std::string::npos, text.find( std::string( "\nChi             : " ) + c.five + "\n" ) )
		    << text;
		lastModelFit.chi2 = c.v;
		lastModelFit.gammaQ = c.v;
		lastModelFit.sigma = c.v;
		text = modelFitReportText( lastModelFit );
		for ( const char* label : { "Chi2 / DoF      : ", "GammaQ          : ", "Computed Sigma  : " } )
			EXPECT_NE( std::string::npos, text.find( "\n" + std::string( label ) + c.five + "\n" ) )
			    << label << "\n"
			    << text;
		// The analytic report: chi (the root of chi-square), then chi-square /
		// DoF and sigma.
		const std::string six = c.six;
		FitData analytic;
		analytic.fitFuncType = 2;
		analytic.degreesOfFreedom = 1;
		analytic.chi2 = c.v * c.v;
		text = analyticFitReportText( analytic, nullptr );
		EXPECT_NE( std::string::npos, text.find( "\nchi = " + six + ", chisq/dof = " ) ) << text;
		analytic.chi2 = c.v;
		analytic.sigma = c.v;
		text = analyticFitReportText( analytic, nullptr );
		EXPECT_NE( std::string::npos, text.find( ", chisq/dof = " + six + "  sigma = " + six + "\n\n" ) )
		    << text;
		// The header's fit time.
		analytic.properties.putD( "fitTime", c.v );
		EXPECT_NE(
		    std::string::npos,
		    fitReportHeader( analytic ).find( std::string( "\nFit Time     : " ) + c.three + " seconds\n" ) );
	}
}

// ---------------------------------------------------------------- analytic report

// A = B in a series of three (A0 = 1, 2, 3), each member's A measured
// without noise as A0 exp(-1.5 t) + 0.25 and fitted by one exponential.
TEST_F( Report, NoiseFreeSeriesOfClosedFormFits ) {
	ModelFit f;
	const double a0[3] = { 1, 2, 3 };
	ASSERT_EQ( 1, f.closedFormSeries(
	                  4.0, 2, []( int ) { return 41; },
	                  [&a0]( int i, double t ) { return a0[i] * exp( -1.5 * t ) + 0.25; },
	                  [&a0]( int i ) { return a0[i]; } ) );
	fit( f.fd, 0, nullptr );

	int series = 0;
	std::string text = analyticFitReportText( f.fd, &series );
	EXPECT_EQ( 1, series );
	EXPECT_EQ( 0u, text.find( "Total Chi2   : " ) ) << text;
	EXPECT_NE( std::string::npos, text.find( "Experiment   : (None - Fitting Repository Data)\n\n" ) );
	for ( int i = 0; i < 3; i++ ) {
		std::string heading =
		    std::string( 86, '-' ) + "\nConcentration " + std::to_string( (int)a0[i] ) + "\n";
		size_t at = text.find( heading );
		ASSERT_NE( std::string::npos, at ) << heading << text;
		std::vector<std::string> params = block( text.substr( at ), "Param\tValue\tStdErr" );
		std::map<std::string, double> value;
		for ( const std::string& line : params ) {
			std::vector<std::string> w = words( line, '\t' );
			ASSERT_EQ( 3u, w.size() ) << line;
			value[w[0]] = atof( w[1].c_str() );
		}
		EXPECT_NEAR( a0[i], value["A1"], 1e-4 ) << i;
		EXPECT_NEAR( 1.5, value["b1"], 1e-4 ) << i;
	}
	size_t at = text.find( "Series Summary:\n\n" );
	ASSERT_NE( std::string::npos, at );
	std::vector<std::string> summary = linesOf( text.substr( at ) );
	ASSERT_GE( summary.size(), 6u );
	std::vector<std::string> head = words( summary[2], '\t' );
	ASSERT_GE( head.size(), 5u );
	EXPECT_EQ( "Conc", head[0] );
	EXPECT_EQ( "sigma", head[2] );
	for ( int i = 0; i < 3; i++ ) {
		std::vector<std::string> w = words( summary[(size_t)( 3 + i )], '\t' );
		ASSERT_EQ( head.size(), w.size() ) << summary[(size_t)( 3 + i )];
		EXPECT_EQ( a0[i], atof( w[0].c_str() ) );
	}
	f.fd.fitSystem = nullptr;
	for ( int i = 0; i < 3; i++ )
		f.src.e( i ).fitData.fitSystem = nullptr;
}

TEST_F( Report, SingleExperimentOfTheProjectHasNoSeriesSummary ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
	FitProject::table();
	FitProject::data( e, 0, 41, 4.0, []( double t ) { return 2 * exp( -0.5 * t ) + 1; } );
	FitProject::simulate();
	globalFit.fitSystem = &kSystem;
	globalFit.fitFuncType = 2;
	globalFit.dataToFit = DT_EMPIRICAL;
	e->fitContext.fitObservable[0] = 1;
	fit( globalFit, 0, nullptr );
	int series = -1;
	std::string text = analyticFitReportText( globalFit, &series );
	EXPECT_EQ( 0, series );
	EXPECT_NE( std::string::npos,
	           text.find( "Experiment   : Exp1 (id=" + std::to_string( e->id ) + ")\n\n" ) );
	EXPECT_EQ( std::string::npos, text.find( "Series Summary" ) );
	EXPECT_EQ( std::string::npos, text.find( std::string( 86, '-' ) ) );
	EXPECT_NE( std::string::npos, text.find( "\nCovariance Matrix:\n\n\t" ) );
	EXPECT_NEAR( 0.5, globalFit.paramByName( "b1" )->bestFitValue, 1e-4 );
	EXPECT_EQ( 0, willExportPlots( &globalFit ) ) << "no series, no figures";
	globalFit.fitSystem = nullptr;
}

// sortRates puts the faster term first: the covariance follows its terms,
// so the report of a fit sorted afterwards equals the report of the same
// fit whose terms were entered in sorted order.
TEST_F( Report, SortedFitReportsLikeTheFitEnteredInSortedOrder ) {
	// Two exponentials, slow term first: A1 = 2, b1 = 0.5; A2 = 1, b2 = 5; C.
	const double v[5] = { 2, 0.5, 1, 5, 0.25 };
	const char* names[5] = { "A1", "b1", "A2", "b2", "C" };
	// A covariance with distinct entries (symmetric).
	double cov[5][5];
	for ( int r = 0; r < 5; r++ )
		for ( int c = 0; c < 5; c++ )
			cov[r][c] = r == c ? 10.0 * ( r + 1 ) : 0.1 * ( r + 1 ) * ( c + 1 ) + 0.01 * ( r + c );
	// The same fit with the terms entered in sorted order: term 2 first.
	const int order[5] = { 2, 3, 0, 1, 4 };
	FitData unsorted, sorted;
	for ( FitData* fd : { &unsorted, &sorted } ) {
		fd->fitFuncType = 3;
		for ( int i = 0; i < 5; i++ ) {
			int from = fd == &sorted ? order[i] : i;
			ParamInfo* p = fd->addParameter( names[i], v[from], 0, CT_NONE );
			p->bestFitValue = v[from];
			p->stdErr = 0.01 * ( from + 1 );
		}
		indices( *fd );
		for ( int r = 0; r < 5; r++ )
			for ( int c = 0; c < 5; c++ ) {
				int rr = fd == &sorted ? order[r] : r, cc = fd == &sorted ? order[c] : c;
				fd->covariance.putD( r, c, cov[rr][cc] );
			}
	}
	sortRates( unsorted );
	EXPECT_EQ( 5, unsorted.paramByName( "b1" )->bestFitValue );
	EXPECT_EQ( analyticFitReportText( sorted, nullptr ), analyticFitReportText( unsorted, nullptr ) );
	for ( int r = 0; r < 5; r++ )
		for ( int c = 0; c < 5; c++ )
			EXPECT_EQ( sorted.covarianceAt( r, c ), unsorted.covarianceAt( r, c ) ) << r << "," << c;
}

} // namespace

// An error whose variance the fit does not hold has no value: its StdErr
// and %Error read "n/a" in both reports, as the panel reads "ND". So reads
// an error of 0 without a variance (a parameter the data do not determine),
// and an error an older version stored from the element it cut at the
// largest float (A + A = B at picomolar concentrations written in molar:
// 2 sqrt(FLT_MAX) sigma = 1.86e5 for 5.96e9), or from one not finite. An
// exact fit's error of 0 stands for a variance the fit holds (sigma is 0)
// and stays a number, as do an older file's ordinary floats; the other
// parameter keeps its error throughout.
TEST_F( Report, AnErrorWithoutAVarianceHeldReadsNoValue ) {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::table();
	struct Case {
		const char* name;
		int type; // the covariance's element type
		double variance, stdErr;
		bool held;
	} cases[] = {
	    { "not determined", zmatF64, 0.0, 0.0, false },
	    { "exact fit", zmatF64, 2.5e-3, 0.0, true },
	    { "ordinary", zmatF64, 2.5e-3, 0.1, true },
	    { "an older file's float", zmatF32, 2.5e-3, 0.1, true },
	    { "an older file's float cut, its error built from it", zmatF32, FLT_MAX,
	      2 * sqrt( (double)FLT_MAX ) * 5.04e-15, false },
	    { "a variance not finite", zmatF64, INFINITY, 0.1, false },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		FitData model, analytic;
		model.fitFuncType = FT_MODEL;
		analytic.fitFuncType = 2;
		for ( const char* name : { "k+1", "k-1" } ) {
			ParamInfo* p = model.addParameter( name, 1, PI_REACTION_RATE, CT_POSITIVE );
			p->bestFitValue = name[1] == '+' ? 1.5 : 0.5;
			p->stdErr = name[1] == '+' ? c.stdErr : 0.01;
			ParamInfo* q = analytic.addParameter( name[1] == '+' ? "A1" : "b1", 1, 0, CT_NONE );
			q->bestFitValue = p->bestFitValue;
			q->stdErr = p->stdErr;
		}
		for ( FitData* fd : { &model, &analytic } ) {
			indices( *fd );
			fd->covariance.alloc( 2, 2, c.type );
			if ( c.type == zmatF32 ) {
				fd->covariance.putF( 0, 0, (float)c.variance );
				fd->covariance.putF( 1, 1, 2.5e-5f );
			} else {
				fd->covariance.putD( 0, 0, c.variance );
				fd->covariance.putD( 1, 1, 2.5e-5 );
			}
		}
		const std::string report = modelFitReportText( model );
		std::vector<std::string> forward, reverse;
		for ( const std::string& l : linesOf( report ) ) {
			if ( l.compare( 0, 5, "A = B" ) == 0 ) forward = words( l );
			if ( l.compare( 0, 24, std::string( 24, ' ' ) ) == 0 && l.find( "k-1" ) != std::string::npos )
				reverse = words( l );
		}
		// "A", "=", "B", name, value, StdErr, %Error, Keq.
		ASSERT_EQ( 8u, forward.size() ) << report;
		EXPECT_EQ( !c.held, forward[5] == "n/a" ) << forward[5];
		EXPECT_EQ( !c.held, forward[6] == "n/a" ) << forward[6];
		if ( c.held ) {
			EXPECT_EQ( c.stdErr, atof( forward[5].c_str() ) );
		}
		EXPECT_EQ( ( std::vector<std::string>{ "k-1", "0.5", "0.01", "2" } ), reverse ) << report;
		const std::vector<std::string> summary = block( report, "RATE-CONSTANTS" );
		ASSERT_EQ( 2u, summary.size() ) << report;
		EXPECT_EQ( !c.held, summary[0] == "k+1 1.5 n/a" ) << summary[0];
		EXPECT_EQ( "k-1 0.5 0.01", summary[1] );
		const std::string text = analyticFitReportText( analytic, nullptr );
		EXPECT_EQ( !c.held, text.find( "\nA1\t1.5\tn/a\n" ) != std::string::npos ) << text;
		EXPECT_NE( std::string::npos, text.find( "\nb1\t0.5\t0.01\n" ) ) << text;
	}
}
