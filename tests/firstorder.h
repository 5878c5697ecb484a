// The closed form of A = B (rates k1 and k2), the fixture of many fits.
#ifndef VEK_TESTS_FIRSTORDER_H
#define VEK_TESTS_FIRSTORDER_H

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

// A = B from (a0, b0): A(t) = Aeq + (a0 - Aeq) exp(-(k1 + k2) t),
// Aeq = k2 (a0 + b0) / (k1 + k2).
inline double firstOrderA( double k1, double k2, double a0, double b0, double t ) {
	double aeq = k2 * ( a0 + b0 ) / ( k1 + k2 );
	return aeq + ( a0 - aeq ) * exp( -( k1 + k2 ) * t );
}

// A = B from A alone at 1.
inline double firstOrderA( double k1, double k2, double t ) {
	return firstOrderA( k1, k2, 1.0, 0.0, t );
}

// The older text project of A = B, rates 1 and 1: two experiments (A at
// 1 and at 2, 3 s) observing A, each with 31 points of its closed form at
// k+1 = 2, k-1 = 0.5.
inline std::string firstOrderTextProject() {
	std::string out = "model {\n reactions {\n  A = B\n }\n kplus {\n  1\n }\n kminus {\n  1\n }\n}\n";
	const double a0[2] = { 1.0, 2.0 };
	for ( int e = 0; e < 2; e++ ) {
		char head[256];
		snprintf( head, sizeof( head ),
		          "experiment {\n name = E%d\n duration = 3\n initial_concentrations {\n  A = %g\n }\n"
		          " observables {\n  S1 = A\n }\n}\n"
		          "empirical_data {\n exp = E%d\n obs = S1\n cnt = 31\n data {\n",
		          e + 1, a0[e], e + 1 );
		out += head;
		for ( int i = 0; i <= 30; i++ ) {
			char line[64];
			snprintf( line, sizeof( line ), "  %g, %.12g\n", 0.1 * i,
			          firstOrderA( 2.0, 0.5, a0[e], 0.0, 0.1 * i ) );
			out += line;
		}
		out += " }\n}\n";
	}
	return out + "end_text_segment\n";
}

// A text project of A = B over two experiments (A0 = 1 and 2) lasting
// `duration`, each with 41 points from 0 to the duration inclusive: the
// closed form at k+1 = 8 / duration, k-1 = 2 / duration with a deterministic
// ripple of 1 %, the model starting from 4 / duration for both rates. Every
// duration makes the same problem in units of the duration.
// With two or more steps (their durations summing to `duration`), each
// experiment runs in those mixing steps, every later one adding nothing and
// diluting by 1: the same curve, its data and durations split into steps.
inline std::string scaledFirstOrderTextProject( double duration, const std::vector<double>& steps = {} ) {
	const double kp = 8.0 / duration, km = 2.0 / duration, start = 4.0 / duration;
	char head[256];
	snprintf( head, sizeof( head ),
	          "model {\n reactions {\n  A = B\n }\n kplus {\n  %.9g\n }\n kminus {\n  %.9g\n }\n}\n", start,
	          start );
	std::string out = head;
	const double a0[2] = { 1.0, 2.0 };
	for ( int e = 0; e < 2; e++ ) {
		if ( steps.size() < 2 ) {
			snprintf(
			    head, sizeof( head ),
			    "experiment {\n name = E%d\n duration = %.9g\n initial_concentrations {\n  A = %g\n }\n",
			    e + 1, duration, a0[e] );
			out += head;
		} else {
			snprintf( head, sizeof( head ), "experiment {\n name = E%d\n initial_concentrations {\n", e + 1 );
			out += head;
			for ( size_t m = 0; m < steps.size(); m++ ) {
				snprintf( head, sizeof( head ),
				          "  mixstep {\n   A = %g\n   __duration = %.9g\n   __dilution = 1\n  }\n",
				          m == 0 ? a0[e] : 0.0, steps[m] );
				out += head;
			}
			out += " }\n";
		}
		snprintf( head, sizeof( head ),
		          " observables {\n  S1 = A\n }\n}\n"
		          "empirical_data {\n exp = E%d\n obs = S1\n cnt = 41\n data {\n",
		          e + 1 );
		out += head;
		for ( int i = 0; i <= 40; i++ ) {
			double t = duration * i / 40;
			double v = firstOrderA( kp, km, a0[e], 0.0, t ) * ( 1.0 + 0.01 * sin( 1.7 * i + e ) );
			char line[96];
			snprintf( line, sizeof( line ), "  %.9g, %.12g\n", t, v );
			out += line;
		}
		out += " }\n}\n";
	}
	return out + "end_text_segment\n";
}

#endif
