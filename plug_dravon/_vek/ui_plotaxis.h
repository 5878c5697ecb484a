// ui_plotaxis: the rule by which a plot's axis starts at 0, shared by the
// repository plots and the ChiScape plots.
//
// An axis over data that start a little after 0 reads best from 0. "A
// little" is judged against the data's own end, never against a fixed
// number, so the same data in any unit (seconds or microseconds, nanometres
// or metres, a rate near 1 or near 1e-6) are drawn alike, with the labels in
// their unit.
#ifndef UI_PLOTAXIS_H
#define UI_PLOTAXIS_H

// The start of an axis over data running from first to last: 0 when first
// is positive and below fraction * last, else first. With fraction 0.1, data
// of 0.05 .. 1 start at 0 and data of 0.2 .. 1 keep 0.2, at any scale. A
// first value at or below 0 is kept as it is.
inline double plotAxisStart( double first, double last, double fraction ) {
	return first > 0 && first < fraction * last ? 0.0 : first;
}

#endif
