// Tests of the text project reader and of the system built from it: the
// lexical rules and every block as a table of accepted and refused texts,
// the reader's limits, the ChiScape block at a byte offset, the built
// system checked against values written by hand into the text, and
// malformed input (every prefix of a valid project, random byte changes),
// which must load or fail cleanly with the system untouched.
#include "_vek.h"
#include "chiscapefixture.h"
#include "fuzzseeds.h"
#include "testfiles.h"
#include "vek_chiscape_data.h"
#include "vek_fitcontext.h"
#include "vek_options.h"
#include "vek_threadpool.h"
#include "vek_textproject.h"
#include "vek_vars.h"
#include "zhostglobals.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A project that uses every block: a two-step mechanism, a series of three
// by a comma line, two explicit mixing steps, observable constants shared
// by two experiments, data with missing points, interface state.
const char* fullProject = R"(// a text project with every block
model {
	reactions {
		A + B = AB = C
	}
	kplus {
		1.5
		2.5 // a comment // cut at the last marker
	}
	kminus {
		0.25
		0.5
	}
	kgroups {
		1
		0
		3
		3
	}
	fit {
		chiscapeGridsteps = 12
		chiscapeSSETolerance = 0.5
		chiscapeMaxParamMult = 0x10
		chiscapeMinParamMult = 0.01
	}
}
experiment {
	name = 'Experiment 1'
	desc = "binding series"
	mixstepSelected = 0x0
	duration = 10
	stepSize = 0.1
	normalizeFit = 1
	initial_concentrations {
		A = 1, 2, 5
		B = 0.5
	}
	observables {
		S1 = A AB +
		S2 = C k1 *
	}
	observables_constants {
		k1 = 2.5 fit
	}
}
experiment {
	name = 'Experiment 2'
	initial_concentrations {
		mixstep {
			A = 3
			__duration = 4
			__dilution = 1
		}
		mixstep {
			B = 7
			__duration = 6
			__dilution = 2
		}
	}
	observables {
		S1 = C k1 * k2 +
	}
	observables_constants {
		k1 = 4
	}
}
empirical_data {
	exp = 'Experiment 1'
	obs = S1
	cnt = 3
	dsc = 'trace one'
	data {
		0, 1, 2, 3
		1, 1.5, null, 3.5
		2, 2,  3, null
	}
}
ui_state {
	reactionPos 0 10 20
	reactantPos AB 30 40
	transX = 1.5
	viewSinglePlot = 1
	continuousSim = 0
	experimentSelected = 1
	experimentUI {
		exp = 'Experiment 1'
		expPlot = 1
		plotScaleX = 2.5
		plotObservables = 1 0
		obsColors = 0xff0000 255
	}
}
)";

std::string prop( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// Each test gets a fresh system and options table; load fills both, and exp, ic, preload and
// expectUntouched inspect what the last load left.
struct TextProject : ::testing::Test {
	DravonSystem sys;
	ZHashTable opts{ 64 };

	// psRoot reads a whole project, while psReactionsStartStandalone reads a bare reactions body.
	// The tests take a return of 1 as loaded and 0 as refused, with parseErrorStr holding the
	// message.
	int load( const std::string& text, int start = psRoot ) {
		return parse( text.c_str(), sys, opts, start );
	}
	// No bounds check: callers assert the experiment count before indexing.
	KineticExperiment& exp( int i ) { return *sys.experiments.items[i]; }
	// paramGet returns the initial-condition entries of experiment e, mixing step m, as one run of
	// n entries, one per reagent; an index past the run gives nullptr, so callers can assert
	// before reading value. With the four reagents of fullProject, ic( 0, 0, 3 ) is the master's C
	// and ic( 0, 0, 4 ) is nullptr.
	KineticParameterInfo* ic( int e, int m, int reagent ) {
		int n = 0;
		KineticParameterInfo* p = sys.paramGet( PI_INIT_COND, &n, e, m );
		return reagent < n ? p + reagent : nullptr;
	}
	// A system that a refused read must leave as it is.
	void preload() {
		// One step X = Y gives two reagents and one experiment named keep, the marks
		// expectUntouched looks for. A failed ASSERT here returns only from this helper, not from
		// the calling test.
		ASSERT_EQ( 1, load( "model {\n reactions {\n X = Y\n }\n}\nexperiment {\n name = keep\n}\n" ) );
		ASSERT_EQ( 2, sys.reagentCount() );
	}
	// A refused load must leave the reagent count, the first reagent's name, the experiment count
	// and that experiment's name exactly as preload set them.
	void expectUntouched() {
		ASSERT_EQ( 2, sys.reagentCount() );
		EXPECT_STREQ( "X", sys.reagents.items[0] );
		ASSERT_EQ( 1, sys.experiments.count );
		EXPECT_EQ( "keep", prop( exp( 0 ).properties, "name" ) );
	}
};

// ---------------------------------------------------------------- the reader as a table

struct ReadCase {
	const char* what;
	const char* text;
	// The expected return of load: 1 for a text the format accepts, 0 for one it refuses.
	int accepted;
};

// Lets gtest show a failing row by its description rather than by its bytes.
std::ostream& operator<<( std::ostream& os, const ReadCase& c ) {
	return os << c.what;
}

// Each table row runs on its own fixture instance, so no row sees a system built by another.
class Reads : public TextProject, public ::testing::WithParamInterface<ReadCase> {};

TEST_P( Reads, AcceptedOrRefusedAsTheFormatSays ) {
	const ReadCase& c = GetParam();
	// The parse message is streamed so a wrong verdict shows why the reader decided as it did.
	EXPECT_EQ( c.accepted, load( c.text ) ) << parseErrorStr;
	if ( !c.accepted ) {
		// "Error on line " is 14 characters, so this checks only that a refusal names a line, not
		// the wording after it.
		EXPECT_EQ( 0, strncmp( parseErrorStr, "Error on line ", 14 ) ) << parseErrorStr;
	}
}

#define MECH "model {\n reactions {\n A + B = C\n }\n}\n"

// The rows fix the boundaries of the format: a keyword must be followed by a blank before "{",
// observable numbers run from S1 to S32, at most four mixing steps, a species may repeat on one
// side but not appear on both, and "count" inside chiScape_data ends reading, so no closing brace
// is needed.
INSTANTIATE_TEST_SUITE_P(
    Table, Reads,
    ::testing::Values(
        ReadCase{ "empty text", "", 1 },
        ReadCase{ "only comments and blanks", "// nothing here\n   \n// model {\n", 1 },
        ReadCase{ "a mechanism", MECH, 1 },
        ReadCase{ "braces glued to a keyword", "model{\n reactions {\n A = B\n }\n}\n", 0 },
        ReadCase{ "a brace glued to the reactions keyword", "model {\n reactions{\n A = B\n }\n}\n", 0 },
        ReadCase{ "an unknown block", "mechanism {\n}\n", 0 },
        ReadCase{ "an unknown model entry", "model {\n rates {\n }\n}\n", 0 },
        ReadCase{ "a block that never ends", "model {\n reactions {\n A = B\n }\n", 0 },
        ReadCase{ "a stray closing brace", MECH "}\n", 0 },
        ReadCase{ "states chained on one line", "model {\n reactions {\n A + B = AB = C\n }\n}\n", 1 },
        ReadCase{ "a species on both sides", "model {\n reactions {\n A + B = A\n }\n}\n", 0 },
        ReadCase{ "a species on both sides of the second step",
                  "model {\n reactions {\n A = B = C + B\n }\n}\n", 0 },
        ReadCase{ "the same species twice on one side", "model {\n reactions {\n A + A = B\n }\n}\n", 1 },
        ReadCase{ "a state without species", "model {\n reactions {\n A = \n }\n}\n", 0 },
        ReadCase{ "an empty reactions block", "model {\n reactions {\n }\n}\n", 0 },
        ReadCase{ "a second reactions block",
                  "model {\n reactions {\n A = B\n }\n reactions {\n C = D\n }\n}\n", 0 },
        ReadCase{ "rates before the reactions", "model {\n kplus {\n 5\n }\n reactions {\n A = B\n }\n}\n",
                  1 },
        ReadCase{ "more rate lines than steps",
                  "model {\n reactions {\n A = B\n }\n kplus {\n 1\n 2\n 3\n }\n}\n", 1 },
        ReadCase{ "a fit entry without =", "model {\n fit {\n chiscapeGridsteps 5\n }\n}\n", 0 },
        ReadCase{ "an unknown fit entry", "model {\n fit {\n chiscapeColor = 5\n }\n}\n", 0 },
        ReadCase{ "an experiment", MECH "experiment {\n name = 'E 1'\n}\n", 1 },
        ReadCase{ "an experiment named (null)", MECH "experiment {\n name = (null)\n}\n", 0 },
        ReadCase{ "an unknown experiment entry", MECH "experiment {\n colour = red\n}\n", 0 },
        ReadCase{ "an experiment entry without =", MECH "experiment {\n name 'E'\n}\n", 0 },
        ReadCase{ "an unquoted value with a blank", MECH "experiment {\n name = two words\n}\n", 0 },
        ReadCase{ "a concentration line", MECH "experiment {\n initial_concentrations {\n A = 1\n }\n}\n",
                  1 },
        ReadCase{ "a concentration line without =",
                  MECH "experiment {\n initial_concentrations {\n A 1\n }\n}\n", 0 },
        ReadCase{ "an unknown species", MECH "experiment {\n initial_concentrations {\n Q = 1\n }\n}\n", 0 },
        ReadCase{ "concentrations before the mechanism",
                  "experiment {\n initial_concentrations {\n A = 1\n }\n}\n" MECH, 0 },
        ReadCase{ "a series line", MECH "experiment {\n initial_concentrations {\n A = 1, 2, 5\n }\n}\n", 1 },
        ReadCase{ "mixing steps",
                  MECH "experiment {\n initial_concentrations {\n mixstep {\n A = 1\n }\n mixstep {\n "
                       "B = 2\n }\n }\n}\n",
                  1 },
        ReadCase{ "four mixing steps",
                  MECH
                  "experiment {\n initial_concentrations {\n mixstep {\n}\n mixstep {\n}\n mixstep {\n}\n "
                  "mixstep {\n}\n }\n}\n",
                  1 },
        ReadCase{ "five mixing steps",
                  MECH
                  "experiment {\n initial_concentrations {\n mixstep {\n}\n mixstep {\n}\n mixstep {\n}\n "
                  "mixstep {\n}\n mixstep {\n}\n }\n}\n",
                  0 },
        ReadCase{ "a mixstep block without its brace",
                  MECH "experiment {\n initial_concentrations {\n mixstep\n A = 1\n }\n}\n", 0 },
        ReadCase{ "an RPN observable", MECH "experiment {\n observables {\n S1 = A B +\n }\n}\n", 1 },
        ReadCase{ "an RPN observable with a constant",
                  MECH "experiment {\n observables {\n S1 = C eps *\n }\n}\n", 1 },
        ReadCase{ "an operator short of operands", MECH "experiment {\n observables {\n S1 = A +\n }\n}\n",
                  0 },
        ReadCase{ "a number in an observable", MECH "experiment {\n observables {\n S1 = A 2 *\n }\n}\n", 0 },
        ReadCase{ "two operands left over", MECH "experiment {\n observables {\n S1 = A B\n }\n}\n", 0 },
        ReadCase{ "an empty observable", MECH "experiment {\n observables {\n S1 =\n }\n}\n", 0 },
        ReadCase{ "an observable without =", MECH "experiment {\n observables {\n S1 A\n }\n}\n", 0 },
        ReadCase{ "an infix observable", MECH "experiment {\n observables {\n S1 = A + B\n }\n}\n", 0 },
        ReadCase{ "a constant that does not begin with a letter",
                  MECH "experiment {\n observables {\n S1 = A _x *\n }\n}\n", 0 },
        ReadCase{
            "an observable constant line",
            MECH
            "experiment {\n observables {\n S1 = A e *\n }\n observables_constants {\n e = 3 fit\n }\n}\n",
            1 },
        ReadCase{ "a stray observable constant",
                  MECH "experiment {\n observables_constants {\n z = 3\n }\n}\n", 1 },
        ReadCase{ "an observable constant line without =",
                  MECH "experiment {\n observables_constants {\n z 3\n }\n}\n", 0 },
        ReadCase{
            "data without cnt",
            MECH "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S1\n data {\n 0, 1\n }\n}\n",
            0 },
        ReadCase{
            "data with cnt 0",
            MECH
            "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S1\n cnt = 0\n data {\n }\n}\n",
            0 },
        ReadCase{ "data of an unknown experiment",
                  MECH
                  "experiment {\n name = E\n}\nempirical_data {\n exp = F\n obs = S1\n cnt = 1\n data {\n 0, "
                  "1\n }\n}\n",
                  0 },
        ReadCase{ "data of observable S0",
                  MECH
                  "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S0\n cnt = 1\n data {\n 0, "
                  "1\n }\n}\n",
                  0 },
        ReadCase{
            "data of observable S33",
            MECH "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S33\n cnt = 1\n data {\n 0, "
                 "1\n }\n}\n",
            0 },
        ReadCase{
            "data of observable S32",
            MECH "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S32\n cnt = 1\n data {\n 0, "
                 "1\n }\n}\n",
            1 },
        ReadCase{ "a data line count other than cnt",
                  MECH
                  "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S1\n cnt = 2\n data {\n 0, "
                  "1\n }\n}\n",
                  0 },
        ReadCase{
            "a data line with a field too many",
            MECH
            "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S1\n cnt = 1\n data {\n 0, 1, "
            "2\n }\n}\n",
            0 },
        ReadCase{ "a data group without its data",
                  MECH "experiment {\n name = E\n}\nempirical_data {\n exp = E\n obs = S1\n cnt = 1\n}\n",
                  0 },
        ReadCase{ "a ui_state block", MECH "ui_state {\n transX = 3\n displayFlowLarge = 1\n}\n", 1 },
        ReadCase{ "an unknown ui_state entry", MECH "ui_state {\n zoom = 3\n}\n", 0 },
        ReadCase{ "an experimentUI of an unknown experiment",
                  MECH "ui_state {\n experimentUI {\n exp = Q\n }\n}\n", 0 },
        ReadCase{ "an experimentUI entry before exp",
                  MECH "experiment {\n name = E\n}\nui_state {\n experimentUI {\n expPlot = 1\n }\n}\n", 0 },
        ReadCase{
            "plotObservables other than 0 or 1",
            MECH
            "experiment {\n name = E\n observables {\n S1 = A\n }\n}\nui_state {\n experimentUI {\n exp = "
            "E\n plotObservables = 2\n }\n}\n",
            0 },
        ReadCase{ "chiScape_data with count first and no closing brace", MECH "chiScape_data {\n count = 3\n",
                  1 },
        ReadCase{ "chiScape_data with an unknown entry", MECH "chiScape_data {\n offset = 3\n}\n", 0 },
        ReadCase{ "the whole project", fullProject, 1 } ) );

// ---------------------------------------------------------------- lexical rules

TEST_F( TextProject, AnEmptyTextBuildsAnEmptySystem ) {
	// preload first, so the checks below show that a successful load replaces the earlier system
	// instead of adding to it.
	preload();
	EXPECT_EQ( 1, load( "// only a comment\n" ) );
	EXPECT_EQ( 0, sys.reagentCount() );
	EXPECT_EQ( 0, sys.experiments.count );
	// A null text is accepted as an empty project.
	EXPECT_EQ( 1, parse( nullptr, sys, opts, psRoot ) );
}

TEST_F( TextProject, ALineIsCutAtItsLastCommentMarkerAndQuotesDoNotProtect ) {
	ASSERT_EQ( 1, load( MECH "experiment {\n name = 'a//b' // c\n desc = 'x // y' \n}\n" ) ) << parseErrorStr;
	// "name = 'a//b' // c" keeps "name = 'a//b' "; "desc = 'x // y' "
	// becomes "desc = 'x ", whose unclosed quote reads as one word.
	EXPECT_EQ( "a//b", prop( exp( 0 ).properties, "name" ) );
	EXPECT_EQ( "'x", prop( exp( 0 ).properties, "desc" ) );
}

TEST_F( TextProject, StringsAreQuotedOrOneWord ) {
	// value is what follows "desc =" in the text; stored is what prop returns afterwards.
	struct {
		const char* value;
		const char* stored;
	} cases[] = {
	    { "'two words'", "two words" }, { "\"double quoted\"", "double quoted" },
	    { "first", "first" },           { "''", "<Experiment description here>" },
	    { "(null)", "<none>" },
	};
	// Every case reloads into the same fixture, relying on each load replacing the previous
	// system.
	for ( auto& c : cases ) {
		std::string text = std::string( MECH "experiment {\n name = E\n desc = " ) + c.value + "\n}\n";
		ASSERT_EQ( 1, load( text ) ) << c.value << parseErrorStr;
		EXPECT_EQ( c.stored, prop( exp( 0 ).properties, "desc" ) ) << c.value;
	}
}

TEST_F( TextProject, IntegersReadHexadecimalExceptGroups ) {
	// mixstepSelected 0x1F must read as 31 and continuousSim 0x2 as 2, while the kgroups 16 and 7
	// are decimal.
	ASSERT_EQ( 1, load( "model {\n reactions {\n A = B\n }\n kgroups {\n 16\n 7\n }\n}\nexperiment {\n "
	                    "mixstepSelected = 0x1F\n}\nui_state {\n continuousSim = 0x2\n}\n" ) )
	    << parseErrorStr;
	EXPECT_EQ( 31, exp( 0 ).properties.getI( "mixstepSelected", -1 ) );
	// ui_state's continuousSim lands in the options table, not in the system's properties.
	EXPECT_EQ( 2, opts.getI( "continuousSim", -1 ) );
	int n = 0;
	// With experiment and mixing step -1 the query covers the model's rate constants: one step A =
	// B gives two, forward then reverse, each carrying its group in file order.
	KineticParameterInfo* k = sys.paramGet( PI_REACTION_RATE, &n, -1, -1 );
	ASSERT_EQ( 2, n );
	EXPECT_EQ( 16, k[0].group );
	EXPECT_EQ( 7, k[1].group );
	// A groups block reads decimal only: "0x10" is no integer there.
	preload();
	EXPECT_EQ( 0, load( "model {\n reactions {\n A = B\n }\n kgroups {\n 0x10\n }\n}\n" ) );
	EXPECT_STREQ( "Error on line 6: the value \"0x10\" of a rate constant group is not an integer",
	              parseErrorStr );
	expectUntouched();
}

// What a well-formed file says still loads as it says: the values the
// format ignores in the forms they are written in, integers at the ends of
// their ranges (a hexadecimal one keeps its 32 bits), observable constants
// with and without "fit" and "=" without blanks, a quoted number, a data
// value beginning with "null" (a missing point), two entries on a line.
TEST_F( TextProject, WellFormedValuesLoadAsTheySay ) {
	// One text carries each edge form: kgroups at INT_MIN and INT_MAX, a hexadecimal stepsTarget,
	// a quoted simErrRel and duration, a negative zero, two entries on one line ("transX = 1.5
	// transY = 2") and a data value beginning with "null".
	ASSERT_EQ( 1,
	           load( "model {\n reactions {\n A + B = C\n }\n kgroups {\n -2147483648\n 2147483647\n }\n}\n"
	                 "experiment {\n name = E\n stepSize = 0.1\n stepAdaptive = 1\n stepUniform = 0\n"
	                 " stepsTarget = 0x64\n simErrAbs = 1e-6\n simErrRel = '0.001'\n dataSigma = -0\n"
	                 " mixstepSelected = 2147483647\n duration = '2.5'\n"
	                 " initial_concentrations {\n A = 1\n __dispzoom = 1.5\n }\n"
	                 " observables {\n S1 = A k1 * k2 + k3 +\n }\n"
	                 " observables_constants {\n k1 = 2 fit\n k2=3\n k3 = 4 \t fit \n }\n}\n"
	                 "empirical_data {\n exp = E\n obs = S1\n cnt = 2\n data {\n 0, 1\n 1, nullvalue\n }\n}\n"
	                 "ui_state {\n displayFlowLarge = 0\n transX = 1.5 transY = 2\n"
	                 " experimentUI {\n exp = E\n obsColors = 0xffffffff\n }\n}\n" ) )
	    << parseErrorStr;
	int n = 0;
	KineticParameterInfo* k = sys.paramGet( PI_REACTION_RATE, &n, -1, -1 );
	ASSERT_EQ( 2, n );
	EXPECT_EQ( INT_MIN, k[0].group );
	EXPECT_EQ( INT_MAX, k[1].group );
	// Decimal 2147483647 is the largest value an int field accepts; one more is refused further
	// below.
	EXPECT_EQ( INT_MAX, exp( 0 ).properties.getI( "mixstepSelected", 0 ) );
	// The experiment-level duration, given quoted, becomes the duration of its only mixing step.
	EXPECT_EQ( 2.5, exp( 0 ).mixsteps[0].duration );
	// 0xffffffff keeps its 32-bit pattern, which reads back as the int -1.
	EXPECT_EQ( -1, exp( 0 ).properties.getI( "obs0-color", 0 ) );
	EXPECT_EQ( 1.5, sys.properties.getD( "transX", 0 ) );
	EXPECT_EQ( 2.0, sys.properties.getD( "transY", 0 ) );
	// k2 is written "k2=3" with no blanks and k3 with a tab before "fit"; fit is the expected
	// fitFlag.
	struct {
		const char* name;
		double value;
		int fit;
	} constants[] = { { "k1", 2, 1 }, { "k2", 3, 0 }, { "k3", 4, 1 } };
	for ( auto& c : constants ) {
		KineticParameterInfo* p = sys.paramGetByName( c.name );
		ASSERT_NE( nullptr, p ) << c.name;
		EXPECT_EQ( c.value, p->value ) << c.name;
		EXPECT_EQ( c.fit, p->fitFlag ) << c.name;
	}
	// cnt = 2 lines, but "nullvalue" counts as a missing point, so the single trace has one
	// column.
	ASSERT_EQ( 1, exp( 0 ).measured.count );
	ASSERT_NE( nullptr, exp( 0 ).measured.items[0] );
	EXPECT_EQ( 1, exp( 0 ).measured.items[0]->cols ) << "the null value is a missing point";
}

// Every number is a decimal number from the first to the last character of
// its value (blanks around it aside) and finite in single precision, the
// precision the format keeps, and every integer lies in its field's range;
// anything else refuses the file, naming the line and the value, and
// leaves the system as it was. The values are those the file's own reader
// once took for a leading part ("0x10" as 16, "4,5" as 4, "2.\"0" as 2),
// for a number that is none (nan, 1e999), clamped (99999999999999999999),
// left unread (the values the format ignores, a value before "}", a word
// after an observable constant's value) or took from the next line (an
// empty value).
TEST_F( TextProject, AValueThatDoesNotReadWholeAsAFiniteNumberRefusesTheFile ) {
	// Each form holds exactly one "%s", the place of the value under test; std::string::replace
	// would throw if find came back empty.
	const std::string rates = "model {\n reactions {\n A = B\n }\n kplus {\n %s\n }\n}\n";
	const std::string exper = MECH "experiment {\n name = E\n%s}\n";
	const std::string data = MECH "experiment {\n name = E\n observables {\n S1 = A\n }\n}\n"
	                              "empirical_data {\n exp = E\n obs = S1\n cnt = 1\n data {\n %s\n }\n}\n";
	// Puts value in place of the form's single "%s".
	auto with = []( const std::string& form, const std::string& value ) {
		std::string out = form;
		out.replace( out.find( "%s" ), 2, value );
		return out;
	};
	// text is a whole project; error is the exact parseErrorStr expected for it.
	struct Case {
		std::string text;
		const char* error;
	} cases[] = {
	    { with( rates, "nan" ),
	      "Error on line 6: the value \"nan\" of a forward rate constant is not a finite number" },
	    { with( rates, "1e999" ),
	      "Error on line 6: the value \"1e999\" of a forward rate constant is not a finite number" },
	    { with( rates, "3.5e38" ),
	      "Error on line 6: the value \"3.5e38\" of a forward rate constant is not a finite number" },
	    { with( rates, "-inf" ),
	      "Error on line 6: the value \"-inf\" of a forward rate constant is not a finite number" },
	    { with( rates, "0x10" ),
	      "Error on line 6: the value \"0x10\" of a forward rate constant is not a finite number" },
	    { with( rates, "2.5e1mol" ),
	      "Error on line 6: the value \"2.5e1mol\" of a forward rate constant is not a finite number" },
	    { with( rates, "none" ),
	      "Error on line 6: the value \"none\" of a forward rate constant is not a finite number" },
	    { with( rates, "1.5.2" ),
	      "Error on line 6: the value \"1.5.2\" of a forward rate constant is not a finite number" },
	    { with( exper, " duration = nan\n" ),
	      "Error on line 8: the value \"nan\" of duration is not a finite number" },
	    { with( exper, " duration = 4,5\n" ),
	      "Error on line 8: the value \"4,5\" of duration is not a finite number" },
	    { with( exper, " duration = '3 s'\n" ),
	      "Error on line 8: the value \"3 s\" of duration is not a finite number" },
	    { with( exper, " duration = .\n" ),
	      "Error on line 8: the value \".\" of duration is not a finite number" },
	    { with( exper, " duration = 1e\n" ),
	      "Error on line 8: the value \"1e\" of duration is not a finite number" },
	    { with( exper, " initial_concentrations {\n __duration = 4,5\n }\n" ),
	      "Error on line 9: the value \"4,5\" of __duration is not a finite number" },
	    { with( exper, " initial_concentrations {\n __dilution = inf\n }\n" ),
	      "Error on line 9: the value \"inf\" of __dilution is not a finite number" },
	    { with( exper, " initial_concentrations {\n A = 1 mM\n }\n" ),
	      "Error on line 9: the value \"1 mM\" of the initial concentration of A is not a finite number" },
	    { with( exper, " initial_concentrations {\n A = 1, 2x, 5\n }\n" ),
	      "Error on line 9: the value \"2x\" of the initial concentration of A is not a finite number" },
	    { with( exper, " initial_concentrations {\n A = 1, , 5\n }\n" ),
	      "Error on line 9: the value \"\" of the initial concentration of A is not a finite number" },
	    { with( exper, " observables {\n S1 = A e *\n }\n observables_constants {\n e = 4,5 fit\n }\n" ),
	      "Error on line 12: the value \"4,5\" of the observable constant e is not a finite number" },
	    { with( exper, " mixstepSelected = 1.5\n" ),
	      "Error on line 8: the value \"1.5\" of mixstepSelected is not an integer" },
	    { with( exper, " normalizeFit = yes\n" ),
	      "Error on line 8: the value \"yes\" of normalizeFit is not an integer" },
	    { with( data, "0, 2.\"00000000" ),
	      "Error on line 17: the value \"2.\"00000000\" of a data value is not a finite number" },
	    { with( data, "nan, 2" ),
	      "Error on line 17: the value \"nan\" of a data time is not a finite number" },
	    { with( data, "0, 1e40" ),
	      "Error on line 17: the value \"1e40\" of a data value is not a finite number" },
	    { with( data, "0, " ), "Error on line 17: the value \"\" of a data value is not a finite number" },
	    { MECH "ui_state {\n transX = nan\n}\n",
	      "Error on line 7: the value \"nan\" of transX is not a finite number" },
	    { MECH "ui_state {\n reactionPos 0 1e999 2\n}\n",
	      "Error on line 7: the value \"1e999\" of reactionPos is not a finite number" },
	    { MECH "ui_state {\n continuousSim = 1x\n}\n",
	      "Error on line 7: the value \"1x\" of continuousSim is not an integer" },
	    { "model {\n fit {\n chiscapeSSETolerance = nan\n }\n}\n",
	      "Error on line 3: the value \"nan\" of chiscapeSSETolerance is not a finite number" },
	    { "model {\n fit {\n chiscapeGridsteps = 1e3\n }\n}\n",
	      "Error on line 3: the value \"1e3\" of chiscapeGridsteps is not an integer" },
	    { MECH "chiScape_data {\n dataOffset = 12k\n}\n",
	      "Error on line 7: the value \"12k\" of dataOffset is not an integer" },
	    // The values the format reads and then ignores read whole as well.
	    { with( exper, " stepSize = nan\n" ),
	      "Error on line 8: the value \"nan\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = inf\n" ),
	      "Error on line 8: the value \"inf\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = 1e999\n" ),
	      "Error on line 8: the value \"1e999\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = 0x10\n" ),
	      "Error on line 8: the value \"0x10\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = 4,5\n" ),
	      "Error on line 8: the value \"4,5\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = 4abc\n" ),
	      "Error on line 8: the value \"4abc\" of stepSize is not a finite number" },
	    { with( exper, " stepSize =\n" ),
	      "Error on line 8: the value \"\" of stepSize is not a finite number" },
	    { with( exper, " stepSize = \xd9\xa4\n" ), // an Arabic-Indic digit four
	      "Error on line 8: the value \"\xd9\xa4\" of stepSize is not a finite number" },
	    { with( exper, " simErrAbs = nan\n" ),
	      "Error on line 8: the value \"nan\" of simErrAbs is not a finite number" },
	    { with( exper, " simErrRel = 1e-3x\n" ),
	      "Error on line 8: the value \"1e-3x\" of simErrRel is not a finite number" },
	    { with( exper, " dataSigma = 1e40\n" ),
	      "Error on line 8: the value \"1e40\" of dataSigma is not a finite number" },
	    { with( exper, " stepAdaptive = 1.5\n" ),
	      "Error on line 8: the value \"1.5\" of stepAdaptive is not an integer" },
	    { with( exper, " stepUniform = yes\n" ),
	      "Error on line 8: the value \"yes\" of stepUniform is not an integer" },
	    { with( exper, " stepsTarget = \n" ),
	      "Error on line 8: the value \"\" of stepsTarget is not an integer" },
	    { with( exper, " initial_concentrations {\n __dispzoom = 2x\n }\n" ),
	      "Error on line 9: the value \"2x\" of __dispzoom is not a finite number" },
	    { MECH "ui_state {\n displayFlowLarge = on\n}\n",
	      "Error on line 7: the value \"on\" of displayFlowLarge is not an integer" },
	    { "model {\n reactions {\n A = B\n }\n kplus {\n 1\n nan\n }\n}\n",
	      "Error on line 7: the value \"nan\" of a forward rate constant is not a finite number" },
	    { "model {\n kminus {\n 4,5\n }\n reactions {\n A = B\n }\n}\n",
	      "Error on line 3: the value \"4,5\" of a reverse rate constant is not a finite number" },
	    // An observable constant's line: its value and at most "fit".
	    { with( exper, " observables {\n S1 = A k1 *\n }\n observables_constants {\n k1 = 4 abc fit\n }\n" ),
	      "Error on line 12: \"abc fit\" after the value of the observable constant k1 is not \"fit\"" },
	    { with( exper, " observables_constants {\n k1 = 4 fitted\n }\n" ),
	      "Error on line 9: \"fitted\" after the value of the observable constant k1 is not \"fit\"" },
	    { with( exper, " observables_constants {\n k1 = 4 fit fit\n }\n" ),
	      "Error on line 9: \"fit fit\" after the value of the observable constant k1 is not \"fit\"" },
	    { with( exper, " observables_constants {\n k1 =\n }\n" ),
	      "Error on line 9: the value \"\" of the observable constant k1 is not a finite number" },
	    { with( exper, " observables_constants {\n x k1 = 4\n }\n" ),
	      "Error on line 9: a line \"name = value [fit]\" expected" },
	    { with( exper, " initial_concentrations {\n x A = 4\n }\n" ),
	      "Error on line 9: a line \"name = value\" expected" },
	    // A value on the line of its block's "}" would go unread.
	    { "model {\n reactions {\n A = B\n }\n kplus {\n 1.5 }\n}\n",
	      "Error on line 6: the text \"1.5\" stands before \"}\" on its line" },
	    { with( exper, " initial_concentrations {\n A = 2 }\n" ),
	      "Error on line 9: the text \"A = 2\" stands before \"}\" on its line" },
	    { with( data, "0, 1 }" ), "Error on line 17: the text \"0, 1\" stands before \"}\" on its line" },
	    // An integer beyond the range of its field.
	    { "model {\n reactions {\n A = B\n }\n kgroups {\n 99999999999999999999\n }\n}\n",
	      "Error on line 6: the value \"99999999999999999999\" of a rate constant group is out of range" },
	    { "model {\n reactions {\n A = B\n }\n kgroups {\n -2147483649\n }\n}\n",
	      "Error on line 6: the value \"-2147483649\" of a rate constant group is out of range" },
	    { with( exper, " mixstepSelected = 2147483648\n" ),
	      "Error on line 8: the value \"2147483648\" of mixstepSelected is out of range" },
	    { with( exper, " mixstepDomain = 0x100000000\n" ),
	      "Error on line 8: the value \"0x100000000\" of mixstepDomain is out of range" },
	    { with( exper, " normalizeFit = 99999999999999999999\n" ),
	      "Error on line 8: the value \"99999999999999999999\" of normalizeFit is out of range" },
	    { "model {\n fit {\n chiscapeMaxParamMult = 0xfffffffff\n }\n}\n",
	      "Error on line 3: the value \"0xfffffffff\" of chiscapeMaxParamMult is out of range" },
	    { MECH "ui_state {\n experimentSelected = 4294967296\n}\n",
	      "Error on line 7: the value \"4294967296\" of experimentSelected is out of range" },
	    { MECH "ui_state {\n reactionPos 99999999999999999999 1 2\n}\n",
	      "Error on line 7: the value \"99999999999999999999\" of reactionPos is out of range" },
	    { MECH "chiScape_data {\n dataOffset = 0x8000000000000000\n}\n",
	      "Error on line 7: the value \"0x8000000000000000\" of dataOffset is out of range" },
	    { MECH "chiScape_data {\n dataOffset = 99999999999999999999\n}\n",
	      "Error on line 7: the value \"99999999999999999999\" of dataOffset is out of range" },
	    { MECH "chiScape_data {\n dataOffset = 12 k\n}\n",
	      "Error on line 7: the value \"12 k\" of dataOffset is not an integer" },
	    // A value is its own line's: an empty one never takes the next line's.
	    { MECH "experiment {\n name = E\n observables {\n S1 = A\n }\n}\nempirical_data {\n exp = E\n"
	           " obs = S1\n cnt =\n data {\n 0, 1\n }\n}\n",
	      "Error on line 15: the value \"\" of cnt is not an integer" },
	    { MECH "experiment {\n name = E\n observables {\n S1 = A\n }\n}\nempirical_data {\n exp = E\n"
	           " obs = S1\n cnt = 99999999999999999999\n data {\n 0, 1\n }\n}\n",
	      "Error on line 15: the value \"99999999999999999999\" of cnt is out of range" },
	    { with( exper, " duration =\n 3\n" ),
	      "Error on line 8: the value \"\" of duration is not a finite number" },
	    { with( exper, " duration\n = 3\n" ), "Error on line 8: \"=\" expected" },
	    { MECH "ui_state {\n transX =\n 3\n}\n",
	      "Error on line 7: the value \"\" of transX is not a finite number" },
	    { MECH "ui_state {\n reactionPos 0 1\n 2\n}\n",
	      "Error on line 7: the value \"\" of reactionPos is not a finite number" },
	    { MECH "ui_state {\n reactantPos\n A 1 2\n}\n",
	      "Error on line 7: the value \"\" of reactantPos is not a finite number" },
	    { MECH "ui_state {\n continuousSim =\n 1\n}\n",
	      "Error on line 7: the value \"\" of continuousSim is not an integer" },
	    { MECH "experiment {\n name = E\n observables {\n S1 = A\n S2 = B\n }\n}\nui_state {\n"
	           " experimentUI {\n exp = E\n obsColors = 1\n 2\n }\n}\n",
	      "Error on line 16: the value \"\" of obsColors is not an integer" },
	    { MECH
	      "experiment {\n name = E\n}\nui_state {\n experimentUI {\n exp = E\n plotScaleX =\n 2\n }\n}\n",
	      "Error on line 12: the value \"\" of plotScaleX is not a finite number" },
	    { MECH "chiScape_data {\n dataOffset =\n 12\n}\n",
	      "Error on line 7: the value \"\" of dataOffset is not an integer" },
	};
	// For every case: a known system, a refused load, the exact message, and the system left as
	// preload set it.
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		preload();
		EXPECT_EQ( 0, load( c.text ) );
		EXPECT_STREQ( c.error, parseErrorStr );
		expectUntouched();
	}
}

// The text part of a file: its lines up to the end line, whatever ends
// them (a line feed, a carriage return or both); a zero byte anywhere in it
// (as inside a number: "2.\0" once read as 2) refuses the file, naming
// its line; the bytes after the end line are never read as text. A text
// part of nothing but blank lines and comments holds no project and is
// refused as an empty file is (no line to name).
TEST( TextProjectFile, TheTextPartIsReadWholeAndAZeroByteRefusesIt ) {
	using namespace std::string_literals;
	// ok is the expected return of textProjectReadText; text is compared only when ok, and error
	// is the expected parseErrorStr in every case.
	struct Case {
		std::string bytes;
		int ok;
		const char* text;  // when ok
		const char* error; // when not
	} cases[] = {
	    { "a\nb\n", 1, "a\nb", "" },
	    { "a\r\nb\r\n", 1, "a\nb", "" },
	    { "a\rb\rc", 1, "a\nb\nc", "" },
	    { "a\n\nb", 1, "a\n\nb", "" },
	    { "\n", 0, "", "" },
	    { " \t\n\n  \r\n\v\nend_text_segment\nmodel {\n", 0, "", "" },
	    { "// only a comment\n  // and another\n", 0, "", "" },
	    { "// a comment\nmodel {\n}\n", 1, "// a comment\nmodel {\n}", "" },
	    { "a\nend_text_segment\r\n\0\xff binary"s, 1, "a", "" },
	    { "a\nend_text_segment", 1, "a", "" },
	    { "a\nend_text_segment \nb", 1, "a\nend_text_segment \nb", "" },
	    { "", 0, "", "" },
	    { "end_text_segment\nx", 0, "", "" },
	    { "x {\n data {\n  0, 2.\0 5\n }\n"s, 0, "", "Error on line 3: a zero byte in the text" },
	    { "\0"s, 0, "", "Error on line 1: a zero byte in the text" },
	    { "a\r\n\r\nb\0"s, 0, "", "Error on line 3: a zero byte in the text" },
	};
	// The case's bytes are printed on failure, zero bytes included.
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::PrintToString( c.bytes ) );
		// Each case gets its own temporary file holding exactly the case's bytes.
		FILE* f = tmpfile();
		ASSERT_NE( nullptr, f );
		ASSERT_EQ( c.bytes.size(), fwrite( c.bytes.data(), 1, c.bytes.size(), f ) );
		// Starts non-empty so the check below also shows that a refusal empties the output and a
		// success overwrites it.
		std::string text = "left over";
		EXPECT_EQ( c.ok, textProjectReadText( f, text ) );
		fclose( f );
		EXPECT_EQ( c.ok ? c.text : "", text );
		// An empty expected message also holds for refusals, so the reader must not leave a stale
		// message from an earlier case.
		EXPECT_STREQ( c.error, parseErrorStr );
	}
	// A long line is one line.
	std::string longLine( 200000, 'x' );
	FILE* f = tmpfile();
	fputs( ( longLine + "\nend_text_segment\n" ).c_str(), f );
	std::string text;
	EXPECT_EQ( 1, textProjectReadText( f, text ) );
	fclose( f );
	EXPECT_EQ( longLine, text );
}

// What reads whole as a decimal number keeps the value single precision
// gives it; one too small for it reads as the nearest it holds.
TEST_F( TextProject, DecimalNumbersReadWholeInSinglePrecision ) {
	// text is written as the only forward rate of A = B; value is the double expected back from
	// the first parameter entry.
	struct Case {
		const char* text;
		double value;
	} cases[] = {
	    { "2.5", 2.5 },
	    { "+3", 3.0 },
	    { "-0.25", -0.25 },
	    { ".5", 0.5 },
	    { "5.", 5.0 },
	    { "1E3", 1000.0 },
	    { "2.5e-1", 0.25 },
	    { "0.1", (double)0.1f },
	    { "3.4e38", (double)3.4e38f },
	    { "1e-50", 0.0 },
	    { "  7\t", 7.0 },
	    { "007", 7.0 },
	    // A line is cut before its last comment marker only; what it leaves
	    // of an earlier comment is no part of the number.
	    { "2.5 // a // b", 2.5 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		ASSERT_EQ(
		    1, load( std::string( "model {\n reactions {\n A = B\n }\n kplus {\n" ) + c.text + "\n }\n}\n" ) )
		    << parseErrorStr;
		// paramInfo.items[0] is the first forward rate, the only value the text sets here.
		EXPECT_EQ( c.value, sys.paramInfo.items[0].value );
	}
}

TEST_F( TextProject, TheFitBlockStoresTheChiScapeSettings ) {
	// fullProject sets the four fit entries, normalizeFit in Experiment 1, and continuousSim and
	// experimentSelected in ui_state; all seven land in opts.
	ASSERT_EQ( 1, load( fullProject ) ) << parseErrorStr;
	EXPECT_EQ( 12, opts.getI( "chiscapeGridsteps", 0 ) );
	// Read as 0.5, stored as 1.5; the second load shows 2.25 is stored as written.
	EXPECT_DOUBLE_EQ( 1.5, opts.getD( "chiscapeSSETolerance", 0 ) ); // 0.5 means 1 + 0.5
	EXPECT_EQ( 16, opts.getI( "chiscapeMaxParamMult", 0 ) );
	// The stored value is 0.01 rounded to single precision, the precision the format keeps.
	EXPECT_DOUBLE_EQ( (double)0.01f, opts.getD( "chiscapeMinParamMult", 0 ) );
	// The experiment entry normalizeFit is stored in the options under the key normalizeData.
	EXPECT_EQ( 1, opts.getI( "normalizeData", 0 ) );
	EXPECT_EQ( 0, opts.getI( "continuousSim", -1 ) );
	EXPECT_EQ( 1, opts.getI( "experimentSelected", -1 ) );

	ASSERT_EQ( 1, load( "model {\n fit {\n chiscapeSSETolerance = 2.25\n }\n}\n" ) );
	EXPECT_DOUBLE_EQ( 2.25, opts.getD( "chiscapeSSETolerance", 0 ) );
}

TEST_F( TextProject, OptionsReadBeforeAnErrorStay ) {
	// The fit block is read before the unknown word "nonsense" refuses the text.
	EXPECT_EQ( 0, load( "model {\n fit {\n chiscapeGridsteps = 7\n }\n}\nnonsense\n" ) );
	// The options table is not rolled back on refusal the way the system is.
	EXPECT_EQ( 7, opts.getI( "chiscapeGridsteps", 0 ) );
}

TEST_F( TextProject, TheErrorNamesTheLineWhereReadingStopped ) {
	EXPECT_EQ( 0, load( "model {\n reactions {\n A + B = A\n }\n}\n" ) );
	EXPECT_STREQ( "Error on line 4: species A on both sides of a reaction step", parseErrorStr );
	EXPECT_EQ( 0, load( MECH "experiment {\n initial_concentrations {\n Q = 1\n }\n}\n" ) );
	// The unknown species is reported by name, with the unnamed experiment shown as ''.
	EXPECT_STREQ( "Error on line 8: Reactant Q not found in experiment ''", parseErrorStr );
}

TEST_F( TextProject, TheStandaloneStartReadsAReactionsBody ) {
	// No "model" or "reactions" keyword: the start state reads step lines directly, two steps
	// here.
	ASSERT_EQ( 1, load( "A + B = C\nC = D\n", psReactionsStartStandalone ) );
	EXPECT_EQ( 4, sys.reagentCount() );
	// Four reagents, A to D; two steps give four reactions, forward and reverse for each.
	EXPECT_EQ( 4, sys.reactionCount() );
}

// The loader's sequence: the path under chiscapeFile, the project options
// cleared, the text read into the current system, the options applied.
TEST_F( TextProject, TheLoaderSequenceSetsTheRunningChiScapeSettings ) {
	// These are the program-wide tables and system, not the fixture's, set in the order the loader
	// uses them.
	options.putS( "chiscapeFile", "no_such_project.txt" );
	projectOptions.clear();
	// The same text the fixture tests load, read into kSystem and projectOptions instead.
	ASSERT_EQ( 1, parse( fullProject, kSystem, projectOptions, psRoot ) ) << parseErrorStr;
	applyProjectOptions( projectOptions );
	EXPECT_EQ( 12, Vek_chiscapeGridSteps );
	EXPECT_EQ( 16, Vek_chiscapeSearchMultMax );
	// The running tolerance is the inverse of the stored 1.5, so 0.5 in the file becomes 1 / 1.5.
	EXPECT_DOUBLE_EQ( 1.0 / 1.5, Vek_chiscapeSSETolerance );
	// Experiment 1's series of three makes three experiments, plus Experiment 2.
	EXPECT_EQ( 4, kSystem.experiments.count );
	// Every experiment kSystem holds here is built as a DravonExperiment, so the cast of the last
	// one succeeds.
	EXPECT_NE( nullptr, dynamic_cast<DravonExperiment*>( kSystem.experiments.items[3] ) );
	// The globals are cleared so the later tests start without this project.
	kSystem.clear();
	projectOptions.clear();
	options.putS( "chiscapeFile", nullptr );
}

TEST_F( TextProject, AnExperimentBeforeTheMechanismStartsFromZero ) {
	// The experiment is read before MECH declares any species.
	ASSERT_EQ( 1, load( "experiment {\n name = early\n}\n" MECH ) ) << parseErrorStr;
	ASSERT_EQ( 1, sys.experiments.count );
	// Once the mechanism is read, the early experiment has an entry for each of A, B and C, all
	// zero.
	for ( int j = 0; j < 3; j++ )
		EXPECT_DOUBLE_EQ( 0.0, ic( 0, 0, j )->value );
}

// ---------------------------------------------------------------- limits

TEST_F( TextProject, EveryLimitFailsTheFileAndLeavesTheSystem ) {
	// Each string stands one past or at a limit: 32 observables, 32 constants, 32 series values.
	std::string obs32, obs33, consts32, consts33;
	for ( int i = 0; i < 32; i++ )
		obs32 += " S = A\n";
	obs33 = obs32 + " S = A\n";
	// "A" plus fifteen " A +" is 1 + 30 = 31 tokens; each " A +" pushes one operand and pops one,
	// leaving one result on the stack.
	std::string tokens31 = "A"; // "A A + A + ...": valid at every odd length
	for ( int i = 1; i < 16; i++ )
		tokens31 += " A +";
	// Two more tokens give 33, still a valid expression, so only the length refuses it.
	std::string tokens33 = tokens31 + " A +";
	// Names c0 to c31 make 32 constants; c32 is the 33rd.
	for ( int i = 0; i < 32; i++ )
		consts32 += " c" + std::to_string( i ) + " = 1\n";
	consts33 = consts32 + " c32 = 1\n";
	// series31 holds "1" and then 31 more values, 32 in all; series32 adds one more, 33. The names
	// count the added values, the case labels count all of them.
	std::string series31 = "1", series32 = "1";
	for ( int i = 0; i < 31; i++ )
		series31 += ", 2";
	series32 = series31 + ", 3";

	struct {
		const char* what;
		std::string body; // inside an experiment block
		int accepted;
	} cases[] = {
	    { "32 observables", " observables {\n" + obs32 + " }\n", 1 },
	    { "33 observables", " observables {\n" + obs33 + " }\n", 0 },
	    { "31 tokens", " observables {\n S = " + tokens31 + "\n }\n", 1 },
	    { "33 tokens", " observables {\n S = " + tokens33 + "\n }\n", 0 },
	    { "32 constants", " observables_constants {\n" + consts32 + " }\n", 1 },
	    { "33 constants", " observables_constants {\n" + consts33 + " }\n", 0 },
	    { "32 experiments in a series", " initial_concentrations {\n A = " + series31 + "\n }\n", 1 },
	    { "33 experiments in a series", " initial_concentrations {\n A = " + series32 + "\n }\n", 0 },
	};
	// Each row gets a fresh preload; the untouched check runs only for refusals, since an accepted
	// text replaces the system.
	for ( auto& c : cases ) {
		preload();
		// The case's body goes between the experiment name and its closing brace.
		std::string text = MECH "experiment {\n name = E\n" + c.body + "}\n";
		EXPECT_EQ( c.accepted, load( text ) ) << c.what << " " << parseErrorStr;
		if ( !c.accepted ) {
			// The message must still name a line when a limit refuses the file.
			EXPECT_EQ( 0, strncmp( parseErrorStr, "Error on line ", 14 ) ) << c.what;
			expectUntouched();
		}
	}
}

// ---------------------------------------------------------------- ChiScape block at an offset

struct ChiScapeAtOffset : TextProject {
	// A file in the working directory, removed after each test.
	std::string path = "textproject_chiscape.txt";
	// gChiScapeData is program-wide, so each test starts and ends with it empty.
	void SetUp() override { gChiScapeData.clear(); }
	void TearDown() override {
		remove( path.c_str() );
		// Clears the option that tells the reader which file holds the binary part.
		options.putS( "chiscapeFile", nullptr );
		gChiScapeData.clear();
	}
	// A ChiScape block of a small analysis: a boundary set of k-1.
	std::string block() {
		// chiscapeBase and chiscapeBoundarySet build the data; only the boundary set named "k-1"
		// is checked after a load.
		ChiScapeData c;
		chiscapeBase( c );
		chiscapeBoundarySet( c, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
		// saveBinary writes the block into a stream, and testBlockBytes returns what it wrote.
		return testBlockBytes( [&]( FILE* f ) { EXPECT_EQ( 1, c.saveBinary( f ) ); } );
	}
	// A project whose ChiScape entry points at offset (written with a fixed
	// width, so the text's length does not depend on it).
	static std::string textAt( long long offset ) {
		char entry[64];
		// Eight hex digits with zero padding keep the entry's length the same for every offset up
		// to 0xffffffff; 3 is written as 0x00000003.
		snprintf( entry, sizeof( entry ), " dataOffset = 0x%08llx\n", offset );
		return std::string( MECH "chiScape_data {\n" ) + entry + " count = 1\n}\n";
	}
	// Where the binary part begins after a project of textAt (the same for
	// every offset).
	static long long blockOffset() { return (long long)( textAt( 0 ) + "end_text_segment\n" ).size(); }
	// The text, "end_text_segment" and the binary bytes after it; the path
	// is put where the loader puts it. Returns where the binary part begins.
	long long write( const std::string& text, const std::string& binary ) {
		// The end line separates the text part from the binary bytes that follow it.
		std::string head = text + "end_text_segment\n";
		testWriteFile( path.c_str(), head + binary );
		// parse looks up this option to find the file the offset refers to.
		options.putS( "chiscapeFile", path.c_str() );
		return (long long)head.size();
	}
	// parse with the standard output captured.
	int loadCapturing( const std::string& text, std::string& out ) {
		// A failed block read is reported on standard output, not through parseErrorStr, so the
		// tests capture it.
		testing::internal::CaptureStdout();
		int ok = load( text );
		out = testing::internal::GetCapturedStdout();
		return ok;
	}
	std::string errorLine() {
		// The exact line printed when the block at the offset cannot be read.
		return "ERROR: failed to load chiscape data from file " + path + ".  It may be binary incompatible.";
	}
};

TEST_F( ChiScapeAtOffset, TheBlockAtAnOffsetInsideTheFileIsRead ) {
	long long at = blockOffset();
	// The returned position must match blockOffset, so the text written into the file points at
	// its own binary part.
	ASSERT_EQ( at, write( textAt( at ), block() ) );
	std::string out;
	EXPECT_EQ( 1, loadCapturing( textAt( at ), out ) ) << parseErrorStr;
	EXPECT_EQ( std::string::npos, out.find( "ERROR" ) ) << out;
	// The project's text part still loads: MECH's three reagents.
	EXPECT_TRUE( gChiScapeData.containsData() );
	ASSERT_NE( nullptr, gChiScapeData.boundaryFitSet( "k-1" ) );
	EXPECT_EQ( 3, sys.reagentCount() );
}

TEST_F( ChiScapeAtOffset, AnOffsetThatIsNotABlockLeavesTheAnalysisEmpty ) {
	long long at = blockOffset();
	// The file's text points at the real block; the texts parsed below differ only in their
	// offset.
	write( textAt( at ), block() );
	std::string out;
	// The first load fills the analysis, so the next one can be seen to empty it.
	ASSERT_EQ( 1, loadCapturing( textAt( at ), out ) );
	ASSERT_TRUE( gChiScapeData.containsData() );
	// Inside the file, but in the text part: the block reader refuses it.
	EXPECT_EQ( 1, loadCapturing( textAt( 3 ), out ) ) << parseErrorStr;
	EXPECT_NE( std::string::npos, out.find( errorLine() ) ) << out;
	EXPECT_FALSE( gChiScapeData.containsData() );
	EXPECT_EQ( nullptr, gChiScapeData.boundaryFitSet( "k-1" ) );
}

// Starting from an analysis that holds the boundary set.
TEST_F( ChiScapeAtOffset, ARunningAnalysisIsNeitherReadIntoNorCleared ) {
	long long at = blockOffset();
	write( textAt( at ), block() );
	std::string out;
	ASSERT_EQ( 1, loadCapturing( textAt( at ), out ) );
	// The flag marks an analysis in progress; the load with offset 1 << 20 (1048576, past this
	// file's end) must neither read into it nor clear it.
	gComputingChiScape = true;
	EXPECT_EQ( 1, loadCapturing( textAt( 1 << 20 ), out ) ) << parseErrorStr;
	// Reset before the checks, so a failure does not leave the flag set for later tests.
	gComputingChiScape = false;
	EXPECT_NE( nullptr, gChiScapeData.boundaryFitSet( "k-1" ) );
}

TEST_F( ChiScapeAtOffset, AnOffsetPastTheEndLeavesTheAnalysisEmptyAndTheProjectLoads ) {
	long long at = blockOffset();
	// The header length plus the block length is the whole file, so size is the first offset past
	// its end.
	long long size = write( textAt( at ), block() ) + (long long)block().size();
	std::string out;
	ASSERT_EQ( 1, loadCapturing( textAt( at ), out ) );
	// The end itself, 1000 past it and the largest offset textAt writes in eight hex digits.
	for ( long long past : { size, size + 1000, 0x7fffffffLL } ) {
		EXPECT_EQ( 1, loadCapturing( textAt( past ), out ) ) << parseErrorStr;
		EXPECT_NE( std::string::npos, out.find( errorLine() ) ) << out;
		EXPECT_FALSE( gChiScapeData.containsData() ) << past;
	}
	// Called directly: a negative offset, a directory and a missing file each give 0.
	EXPECT_EQ( 0, textProjectLoadChiScapeAt( path.c_str(), -1 ) );
	EXPECT_EQ( 0, textProjectLoadChiScapeAt( ".", 0 ) ); // not a regular file
	EXPECT_EQ( 0, textProjectLoadChiScapeAt( "no_such_file.txt", 0 ) );
}

TEST_F( ChiScapeAtOffset, TheLineAfterTheOffsetClosingTheBlockEndsIt ) {
	// dataOffset is decimal here and the block closes on the next line; the experiment after it
	// must still be read.
	std::string text = MECH "chiScape_data {\n dataOffset = 100000\n}\nexperiment {\n name = after\n}\n";
	write( text, block() );
	// The printed output is captured only to keep it out of the test log; its content is not
	// checked.
	testing::internal::CaptureStdout();
	EXPECT_EQ( 1, load( text ) ) << parseErrorStr;
	testing::internal::GetCapturedStdout();
	ASSERT_EQ( 1, sys.experiments.count );
}

TEST_F( ChiScapeAtOffset, CountFirstEndsTheReadingWithoutAClosingBrace ) {
	// Once "count" has been read, nothing after it is parsed, so the garbage line causes no error.
	EXPECT_EQ( 1, load( MECH "chiScape_data {\n count = 4\n experiment { garbage that is never read\n" ) );
	EXPECT_EQ( 0, sys.experiments.count );
	// MECH, read before the block, is kept.
	EXPECT_EQ( 3, sys.reagentCount() );
}

// ---------------------------------------------------------------- the built system

TEST_F( TextProject, TheSystemIsBuiltAsTheTextSays ) {
	// Every check below is traced by hand from the text of fullProject.
	ASSERT_EQ( 1, load( fullProject ) ) << parseErrorStr;

	// Reagents in order of first appearance, two steps.
	ASSERT_EQ( 4, sys.reagentCount() );
	// Species are numbered in order of first appearance in "A + B = AB = C": A 0, B 1, AB 2, C 3.
	const char* names[] = { "A", "B", "AB", "C" };
	for ( int i = 0; i < 4; i++ )
		EXPECT_STREQ( names[i], sys.reagents.items[i] );
	ASSERT_EQ( 4, sys.reactionCount() );
	// Reaction 0 is A + B to AB and reaction 2 is AB to C, the forward reactions of the two steps.
	EXPECT_EQ( 0, sys.reactions.items[0].in0 );
	EXPECT_EQ( 1, sys.reactions.items[0].in1 );
	EXPECT_EQ( 2, sys.reactions.items[0].out0 );
	EXPECT_EQ( 2, sys.reactions.items[2].in0 );
	EXPECT_EQ( 3, sys.reactions.items[2].out0 );

	// Rates forward and reverse, groups, fit flags (group 1 held).
	int n = 0;
	// Rates run step by step, forward then reverse: kplus 1.5 and kminus 0.25 of the first step,
	// then 2.5 and 0.5 of the second; kgroups 1 0 3 3 follow the same order.
	KineticParameterInfo* k = sys.paramGet( PI_REACTION_RATE, &n, -1, -1 );
	ASSERT_EQ( 4, n );
	double values[] = { 1.5, 0.25, 2.5, 0.5 };
	int groups[] = { 1, 0, 3, 3 }, fit[] = { 0, 1, 1, 1 };
	for ( int i = 0; i < 4; i++ ) {
		EXPECT_DOUBLE_EQ( values[i], k[i].value ) << i;
		EXPECT_EQ( groups[i], k[i].group ) << i;
		EXPECT_EQ( fit[i], k[i].fitFlag ) << i;
	}

	// Experiments: master 1, its two series members, then experiment 2.
	ASSERT_EQ( 4, sys.experiments.count );
	EXPECT_EQ( "Experiment 1", prop( exp( 0 ).properties, "name" ) );
	EXPECT_EQ( "binding series", prop( exp( 0 ).properties, "desc" ) );
	// "A = 1, 2, 5" makes Experiment 1 a master with two members, each naming the master's id;
	// Experiment 2 is no member and holds -1.
	EXPECT_EQ( exp( 0 ).id, exp( 1 ).slaveToExperimentId );
	EXPECT_EQ( exp( 0 ).id, exp( 2 ).slaveToExperimentId );
	EXPECT_EQ( -1, exp( 3 ).slaveToExperimentId );
	// The member's series varies reagent 0 (A) in mixing step 0.
	EXPECT_EQ( 0, exp( 1 ).reagentIndexForSeries );
	EXPECT_EQ( 0, exp( 1 ).mixstepIndexForSeries );

	// Mixing steps: one of duration 10 and dilution 1; two with their own.
	ASSERT_EQ( 1, exp( 0 ).mixstepCount );
	// Experiment 1 has no mixstep blocks, so its duration 10 makes one step with dilution 1.
	EXPECT_DOUBLE_EQ( 10.0, exp( 0 ).mixsteps[0].duration );
	EXPECT_DOUBLE_EQ( 1.0, exp( 0 ).mixsteps[0].dilution );
	ASSERT_EQ( 2, exp( 3 ).mixstepCount );
	// Experiment 2's two mixstep blocks give their own durations 4 and 6; the second has dilution
	// 2.
	EXPECT_DOUBLE_EQ( 4.0, exp( 3 ).mixsteps[0].duration );
	EXPECT_DOUBLE_EQ( 6.0, exp( 3 ).mixsteps[1].duration );
	EXPECT_DOUBLE_EQ( 2.0, exp( 3 ).mixsteps[1].dilution );

	// Initial concentrations: the master's by reagent, each member's own A.
	double master[] = { 1.0, 0.5, 0.0, 0.0 };
	for ( int j = 0; j < 4; j++ ) {
		ASSERT_NE( nullptr, ic( 0, 0, j ) );
		EXPECT_DOUBLE_EQ( master[j], ic( 0, 0, j )->value ) << j;
	}
	ASSERT_NE( nullptr, ic( 1, 0, 0 ) );
	// The members take the remaining series values, 2 and 5, for A.
	EXPECT_DOUBLE_EQ( 2.0, ic( 1, 0, 0 )->value );
	ASSERT_NE( nullptr, ic( 2, 0, 0 ) );
	EXPECT_DOUBLE_EQ( 5.0, ic( 2, 0, 0 )->value );
	// Experiment 2: A = 3 in step 0 with B not given there (0), and B = 7 in step 1.
	EXPECT_DOUBLE_EQ( 3.0, ic( 3, 0, 0 )->value );
	EXPECT_DOUBLE_EQ( 0.0, ic( 3, 0, 1 )->value );
	EXPECT_DOUBLE_EQ( 7.0, ic( 3, 1, 1 )->value );

	// Observables kept as their RPN text; members carry the master's.
	ASSERT_EQ( 2, exp( 0 ).observableInstructions.count );
	// The expressions are kept as the RPN text written, not compiled.
	EXPECT_STREQ( "A AB +", exp( 0 ).observableInstructions.items[0] );
	EXPECT_STREQ( "C k1 *", exp( 0 ).observableInstructions.items[1] );
	ASSERT_EQ( 2, exp( 2 ).observableInstructions.count );
	// Member 2 carries the master's two expressions.
	EXPECT_STREQ( "A AB +", exp( 2 ).observableInstructions.items[0] );
	EXPECT_STREQ( "C k1 * k2 +", exp( 3 ).observableInstructions.items[0] );
	// The expression is not also stored as a property.
	EXPECT_EQ( "<none>", prop( exp( 0 ).properties, "obs0-expr" ) );

	// k1: 2.5 fitted in experiment 1, 4 held in experiment 2: the later
	// value, fitted because one experiment fits it. k2 only appears in an
	// expression: 1, held.
	KineticParameterInfo* k1 = sys.paramGetByName( "k1" );
	ASSERT_NE( nullptr, k1 );
	EXPECT_EQ( PI_OBS_CONST, k1->type );
	// 2.5 in Experiment 1 is replaced by 4 from Experiment 2, which comes later in the text.
	EXPECT_DOUBLE_EQ( 4.0, k1->value );
	EXPECT_EQ( 1, k1->fitFlag );
	KineticParameterInfo* k2 = sys.paramGetByName( "k2" );
	ASSERT_NE( nullptr, k2 );
	// k2 appears only in Experiment 2's expression; it gets value 1 and is held.
	EXPECT_DOUBLE_EQ( 1.0, k2->value );
	EXPECT_EQ( 0, k2->fitFlag );

	// Measured traces: the points of each member, "null" fields skipped.
	struct {
		int e;
		std::vector<std::pair<double, double>> points;
	} traces[] = {
	    { 0, { { 0, 1 }, { 1, 1.5 }, { 2, 2 } } },
	    { 1, { { 0, 2 }, { 2, 3 } } },
	    { 2, { { 0, 3 }, { 1, 3.5 } } },
	};
	for ( auto& t : traces ) {
		KineticExperiment& e = exp( t.e );
		// Two observables make two slots; only S1 has data, so slot 1 stays null.
		ASSERT_EQ( 2, e.measured.count ) << t.e;
		EXPECT_EQ( nullptr, e.measured.items[1] );
		KineticTrace* m = e.measured.items[0];
		ASSERT_NE( nullptr, m ) << t.e;
		// Each member's trace carries the data group's dsc as its desc.
		EXPECT_EQ( "trace one", prop( m->properties, "desc" ) );
		ASSERT_EQ( (int)t.points.size(), m->cols ) << t.e;
		for ( size_t i = 0; i < t.points.size(); i++ ) {
			EXPECT_DOUBLE_EQ( t.points[i].first, m->time[i] );
			EXPECT_DOUBLE_EQ( t.points[i].second, m->getColPtr( (int)i )[0] );
		}
	}
	// Experiment 2 has one observable and no data: one null slot.
	EXPECT_EQ( 1, exp( 3 ).measured.count );
	EXPECT_EQ( nullptr, exp( 3 ).measured.items[0] );

	// Interface state.
	EXPECT_DOUBLE_EQ( 10.0, sys.properties.getD( "react-0-x", 0 ) );
	EXPECT_DOUBLE_EQ( 20.0, sys.properties.getD( "react-0-y", 0 ) );
	// "reactantPos AB 30 40" is stored under AB's reagent index, 2.
	EXPECT_DOUBLE_EQ( 30.0, sys.properties.getD( "2-x", 0 ) );
	EXPECT_DOUBLE_EQ( 40.0, sys.properties.getD( "2-y", 0 ) );
	EXPECT_DOUBLE_EQ( 1.5, sys.properties.getD( "transX", 0 ) );
	// viewSinglePlot = 1 is stored as overlayAllExperiments.
	EXPECT_EQ( 1, sys.properties.getI( "overlayAllExperiments", 0 ) );
	EXPECT_EQ( 1, exp( 0 ).properties.getI( "expPlot", 0 ) );
	EXPECT_DOUBLE_EQ( 2.5, exp( 0 ).properties.getD( "plotScaleX", 0 ) );
	// "plotObservables = 1 0" sets obs0-plot and obs1-plot, and "obsColors = 0xff0000 255" the two
	// colors, in observable order.
	EXPECT_EQ( 1, exp( 0 ).properties.getI( "obs0-plot", -1 ) );
	EXPECT_EQ( 0, exp( 0 ).properties.getI( "obs1-plot", -1 ) );
	EXPECT_EQ( 0xff0000, exp( 0 ).properties.getI( "obs0-color", -1 ) );
	EXPECT_EQ( 255, exp( 0 ).properties.getI( "obs1-color", -1 ) );
}

TEST_F( TextProject, EqualSeriesValuesKeepTheSeriesMixingStep ) {
	// Step 0 sets B = 1 and step 1 carries the series of A.
	std::string steps =
	    MECH "experiment {\n initial_concentrations {\n mixstep {\n B = 1\n }\n mixstep {\n A = %s\n "
	         "}\n }\n}\n";
	struct {
		const char* values;
		int seriesStep;
		double second;
	} cases[] = { { "1, 2, 5", 1, 2.0 }, { "1, 1, 5", 0, 1.0 } };
	for ( auto& c : cases ) {
		char text[512];
		// The template contains no "%" but its one "%s", so it can serve as the format.
		snprintf( text, sizeof( text ), steps.c_str(), c.values );
		ASSERT_EQ( 1, load( text ) ) << parseErrorStr;
		ASSERT_EQ( 3, sys.experiments.count ) << c.values;
		// With values 1, 2, 5 the member reports step 1; with 1, 1, 5, where its value equals the
		// master's, it reports step 0.
		EXPECT_EQ( c.seriesStep, exp( 1 ).mixstepIndexForSeries ) << c.values;
		// The master's A in step 1 is the first series value.
		EXPECT_DOUBLE_EQ( 1.0, ic( 0, 1, 0 )->value );
		if ( c.seriesStep == 1 ) {
			// Checked only where the member's series step is 1.
			EXPECT_DOUBLE_EQ( c.second, ic( 1, 1, 0 )->value );
		}
	}
}

TEST_F( TextProject, AnEmptyDataListGivesAnEmptyTrace ) {
	ASSERT_EQ(
	    1, load( MECH "experiment {\n name = E\n observables {\n S1 = A\n }\n}\nempirical_data {\n exp = E\n "
	                  "obs = S1\n cnt = 2\n data {\n 0, null\n 1,  nullx\n }\n}\n" ) )
	    << parseErrorStr;
	ASSERT_EQ( 1, exp( 0 ).measured.count );
	ASSERT_NE( nullptr, exp( 0 ).measured.items[0] );
	// The trace exists but holds no point.
	EXPECT_EQ( 0, exp( 0 ).measured.items[0]->cols );
	// With no dsc the trace's description is empty.
	EXPECT_EQ( "", prop( exp( 0 ).measured.items[0]->properties, "desc" ) );
}

// A project of two experiments A = B, each of the given steps and of 41
// points: times[k] with the value of a falling curve.
static std::string steppedProject( const std::vector<double>& durations, const std::vector<double>& times ) {
	// One step A = B with forward rate 8 and reverse rate 2.
	std::string out = "model {\n reactions {\n  A = B\n }\n kplus {\n  8\n }\n kminus {\n  2\n }\n}\n";
	char line[160];
	for ( int e = 1; e <= 2; e++ ) {
		// Experiments are named E1 and E2; each data group below refers to its experiment by that
		// name.
		snprintf( line, sizeof( line ), "experiment {\n name = E%d\n initial_concentrations {\n", e );
		out += line;
		for ( size_t m = 0; m < durations.size(); m++ ) {
			// Only step 0 sets A, to the experiment's number; later steps set A = 0. "%.9g" writes
			// each duration with enough digits to round-trip a float.
			snprintf( line, sizeof( line ),
			          "  mixstep {\n   A = %d\n   __duration = %.9g\n   __dilution = 1\n  }\n",
			          m == 0 ? e : 0, durations[m] );
			out += line;
		}
		// cnt is the number of times, so the data block always matches its count.
		snprintf( line, sizeof( line ),
		          " }\n observables {\n  S1 = A\n }\n}\nempirical_data {\n exp = E%d\n obs = S1\n cnt = %d\n "
		          "data {\n",
		          e, (int)times.size() );
		out += line;
		for ( size_t k = 0; k < times.size(); k++ ) {
			// Experiment e's value at point k is e * exp( -k / 10 ); for e = 1, k = 10 that is
			// about 0.3679. exp here is the math library's, not the fixture's member.
			snprintf( line, sizeof( line ), "  %.9g, %.9g\n", times[k], e * exp( -(double)k / 10 ) );
			out += line;
		}
		out += " }\n}\n";
	}
	return out;
}

// The text format holds durations and times in single precision, so a
// step's end and the point written at it are rounded apart (float(0.1) +
// float(0.2) lies 7.5e-9 before float(0.3)). Loaded as a project is (the
// data into the repository and data references), rebuilt and simulated,
// every experiment keeps all 41 points to its end, and a fit of both takes
// all 82.
TEST_F( TextProject, StepsReadInSinglePrecisionKeepEveryPointToTheirEnd ) {
	std::vector<double> grid, late, past;
	// 41 times, 0.0075 apart, from 0 to 0.3: the sum of steps 0.1 and 0.2.
	for ( int k = 0; k <= 40; k++ )
		grid.push_back( 0.0075 * k ); // to 0.3
	// 37 times up to 90000; four more at 1e5 plus 0, 0.1, 0.2 and 0.3 make 41, the last at the end
	// of steps 1e5, 0.1 and 0.2.
	for ( int k = 0; k <= 36; k++ )
		late.push_back( 2500.0 * k ); // to 9e4, then 1e5 + 0, 0.1, 0.2, 0.3
	past = late;
	for ( double d : { 0.0, 0.1, 0.2, 0.3 } )
		late.push_back( 1e5 + d );
	// The same 37 plus four ending at 100000.123, the end of steps 1e5 and 0.123.
	for ( double t : { 92500.0, 95000.0, 97500.0, 100000.123 } )
		past.push_back( t );
	struct {
		const char* what;
		std::vector<double> durations, times;
	} cases[] = {
	    { "steps of 0.1 and 0.2 s", { 0.1, 0.2 }, grid },
	    { "steps of 1e5, 0.1 and 0.2 s", { 1e5, 0.1, 0.2 }, late },
	    { "steps of 1e5 and 0.123 s", { 1e5, 0.123 }, past },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.what );
		// Each case must hold exactly 41 points for the counts below to hold.
		ASSERT_EQ( 41u, c.times.size() );
		ASSERT_EQ( 1, load( steppedProject( c.durations, c.times ) ) ) << parseErrorStr;
		ASSERT_EQ( 2, sys.experiments.count );
		ProjectData data;
		// The measured traces go into the data repository and are then turned into references by
		// mixing step, as a project load does.
		ASSERT_EQ( 1, importDataFromSystem( &sys, &data ) );
		ASSERT_EQ( 1, convertMeasuredToRefsByMixstep( &sys, &data ) );
		for ( int i = 0; i < 2; i++ ) {
			DravonExperiment& x = static_cast<DravonExperiment&>( exp( i ) );
			// Each experiment's measured trace is rebuilt from those references; all 41 points
			// must survive.
			ASSERT_EQ( 1, x.measuredCreateFromMixstepDataRefs( &data, 1 ) );
			ASSERT_NE( nullptr, x.measured.items[0] );
			ASSERT_EQ( 41, x.measured.items[0]->cols ) << i;
			// The last point keeps its time as single precision rounds it.
			EXPECT_EQ( (double)(float)c.times.back(), x.measured.items[0]->time[40] ) << i;
			// Marks S1 for fitting, so setupExpFitDataContexts counts its points.
			x.fitContext.fitObservable[0] = 1;
		}
		sys.simulate( 1, -1 );
		double end = 0;
		for ( double d : c.durations )
			end += (float)d;
		for ( int i = 0; i < 2; i++ ) {
			KineticTrace& oc = exp( i ).traceOC;
			ASSERT_GT( oc.cols, 1 );
			// The simulated trace's last time equals that sum, so no step ends before the last
			// point written at it.
			EXPECT_DOUBLE_EQ( end, oc.time[oc.cols - 1] ) << "the simulation ends at the steps' end";
		}
		FitData fd;
		fd.fitFuncType = FT_MODEL;
		fd.dataToFit = DT_EMPIRICAL;
		fd.fitSystem = &sys;
		// A model fit to the empirical data of sys; 9999 is passed through as the call's second
		// argument.
		ASSERT_GT( setupExpFitDataContexts( fd, 9999 ), 0 );
		// 41 points in each of two experiments give 82.
		EXPECT_EQ( 82, fd.nDataPointsToFit );
		// fd is detached from the fixture's system before it goes out of scope.
		fd.fitSystem = nullptr;
	}
}

TEST_F( TextProject, AMechanismTheSystemReadsDifferentlyIsRefused ) {
	preload();
	// Three species in one state: the reader takes it, the system's
	// mechanism holds at most two, so the project is refused.
	EXPECT_EQ( 0, load( "model {\n reactions {\n A + B + C = D\n }\n}\n" ) );
	// The refusal still names a line, and the check below shows the system was left as preload set
	// it.
	EXPECT_EQ( 0, strncmp( parseErrorStr, "Error on line ", 14 ) ) << parseErrorStr;
	expectUntouched();
}

// ---------------------------------------------------------------- malformed input

TEST_F( TextProject, EveryPrefixLoadsOrFailsCleanly ) {
	std::string full = fullProject;
	// Every prefix from the empty text to the whole project, one byte at a time.
	for ( size_t n = 0; n <= full.size(); n++ ) {
		preload();
		int ok = load( full.substr( 0, n ) );
		// A prefix may be a smaller valid project, so only refusals are checked.
		if ( !ok ) expectUntouched();
	}
}

TEST_F( TextProject, RandomByteChangesLoadOrFailCleanly ) {
	// A fixed seed makes every run produce the same mutations.
	std::mt19937 rng( 20260112 );
	std::string full = fullProject;
	// Mostly the format's own characters, so the changes hit its syntax rather than only its
	// words.
	const char alphabet[] = "{}=,+-*/ \n\t0123456789.xABnull'\"SVk_#";
	for ( int round = 0; round < 1500; round++ ) {
		std::string text = full;
		// One to four changes per round: replace, erase or insert.
		int changes = 1 + (int)( rng() % 4 );
		for ( int c = 0; c < changes; c++ ) {
			size_t at = rng() % text.size();
			switch ( rng() % 3 ) {
			case 0:
				// sizeof - 1 leaves out the terminating zero, so a replacement never inserts one.
				text[at] = alphabet[rng() % ( sizeof( alphabet ) - 1 )];
				break;
			case 1:
				// Erases 1 to 8 characters; erase stops at the end of the text.
				text.erase( at, 1 + rng() % 8 );
				break;
			default:
				// Any byte value, zero included, is inserted.
				text.insert( at, 1, (char)( rng() % 256 ) );
				break;
			}
			// Keeps the text non-empty, so the next rng() % text.size() never divides by zero.
			if ( text.empty() ) text = "x";
		}
		preload();
		if ( !load( text ) ) expectUntouched();
	}
}

// A project with one value changed: the first `from` becomes `to`.
std::string fullProjectWith( const std::string& from, const std::string& to ) {
	std::string text = fullProject;
	// Only the first occurrence changes; seeds rely on it to pick one line of fullProject.
	size_t at = text.find( from );
	EXPECT_NE( std::string::npos, at ) << from;
	// A missing from is reported as a failure and the text is returned unchanged.
	return at == std::string::npos ? text : text.replace( at, from.size(), to );
}

// The fuzz target's committed seeds load, each read from its own file as
// the target reads it (the ChiScape block of one seed included), or are
// refused naming their line: one seed for each malformed number a text
// project was once taken with.
TEST_F( ChiScapeAtOffset, FuzzSeedsLoadOrAreRefusedNamingTheirLine ) {
	using namespace std::string_literals;
	// The ChiScape seed is built with the same layout as the offset tests, so its text points at
	// its own block.
	long long at = blockOffset();
	struct Seed {
		std::string name, bytes;
		// An empty string means the seed must load; otherwise it is the exact message expected.
		const char* error; // "" for a seed that loads
	};
	std::vector<Seed> seeds = {
	    { "full_project.txt", fullProject, "" },
	    { "standalone_reactions.txt", "model {\n reactions {\n A + B = AB\n AB = C + D\n }\n}\n", "" },
	    { "chiscape_count.txt", MECH "chiScape_data {\n count = 2\n", "" },
	    { "chiscape_block.bin", textAt( at ) + "end_text_segment\n" + block(), "" },
	    { "duration_nan.txt", fullProjectWith( "\tduration = 10\n", "\tduration = nan\n" ),
	      "Error on line 31: the value \"nan\" of duration is not a finite number" },
	    { "rate_hex.txt", fullProjectWith( "\t\t1.5\n", "\t\t0x10\n" ),
	      "Error on line 7: the value \"0x10\" of a forward rate constant is not a finite number" },
	    { "rate_nan.txt", fullProjectWith( "\t\t0.25\n", "\t\tnan\n" ),
	      "Error on line 11: the value \"nan\" of a reverse rate constant is not a finite number" },
	    { "rate_overflow.txt", fullProjectWith( "\t\t0.5\n", "\t\t1e999\n" ),
	      "Error on line 12: the value \"1e999\" of a reverse rate constant is not a finite number" },
	    { "duration_comma.txt", fullProjectWith( "__duration = 4\n", "__duration = 4,5\n" ),
	      "Error on line 51: the value \"4,5\" of __duration is not a finite number" },
	    { "data_quote.txt", fullProjectWith( "1, 1.5, null", "1, 2.\"00000000, null" ),
	      "Error on line 74: the value \"2.\"00000000\" of a data value is not a finite number" },
	    { "data_nul.bin", fullProjectWith( "1, 1.5, null", "1, 1.\0"s + "5, null" ),
	      "Error on line 74: a zero byte in the text" },
	    { "step_size_nan.txt", fullProjectWith( "\tstepSize = 0.1\n", "\tstepSize = nan\n" ),
	      "Error on line 32: the value \"nan\" of stepSize is not a finite number" },
	    { "constant_word.txt", fullProjectWith( "k1 = 2.5 fit\n", "k1 = 2.5 abc fit\n" ),
	      "Error on line 43: \"abc fit\" after the value of the observable constant k1 is not \"fit\"" },
	    { "cnt_empty.txt", fullProjectWith( "\tcnt = 3\n", "\tcnt =\n" ),
	      "Error on line 70: the value \"\" of cnt is not an integer" },
	    { "group_overflow.txt", fullProjectWith( "\t\t3\n\t\t3\n", "\t\t3\n\t\t99999999999999999999\n" ),
	      "Error on line 18: the value \"99999999999999999999\" of a rate constant group is out of range" },
	};
	// The seeds as file name and bytes, in the form fuzzWriteSeeds and fuzzCommittedSeeds use.
	std::vector<std::pair<std::string, std::string>> files;
	for ( const Seed& s : seeds )
		files.push_back( { s.name, s.bytes } );
	// When fuzzWriteSeeds returns nonzero, the test stops after it and checks nothing.
	if ( fuzzWriteSeeds( "text_project", files ) ) return;
	auto committed = fuzzCommittedSeeds( "text_project" );
	// The committed seeds must be exactly the ones made here: as many, and each with a name and
	// bytes made above.
	ASSERT_EQ( seeds.size(), committed.size() );
	for ( auto& c : committed ) {
		SCOPED_TRACE( c.first );
		const Seed* seed = nullptr;
		for ( const Seed& s : seeds )
			if ( s.name == c.first ) seed = &s;
		ASSERT_NE( nullptr, seed );
		EXPECT_EQ( seed->bytes, c.second ) << "the committed seed is the one made here";
		// Each seed is written to the fixture's file and named under chiscapeFile, as a project
		// load would do, so the block seed can reach its binary part.
		testWriteFile( path.c_str(), c.second );
		options.putS( "chiscapeFile", path.c_str() );
		// Cleared so only this seed's block can fill the analysis.
		gChiScapeData.clear();
		preload();
		FILE* f = fopen( path.c_str(), "rb" );
		ASSERT_NE( nullptr, f );
		std::string text;
		// The text part is read first; if that fails, load is not called, so a zero byte is
		// refused by the reader alone.
		int ok = textProjectReadText( f, text ) && load( text );
		fclose( f );
		// A seed with no expected error must load; any other must be refused.
		EXPECT_EQ( !*seed->error, ok ) << parseErrorStr;
		EXPECT_STREQ( seed->error, parseErrorStr );
		if ( !ok ) expectUntouched();
		// Only this seed has a block at its offset, and loading it must bring back the boundary
		// set.
		if ( c.first == "chiscape_block.bin" ) {
			EXPECT_NE( nullptr, gChiScapeData.boundaryFitSet( "k-1" ) );
		}
	}
}

} // namespace
