#!/usr/bin/env python3
# Plots fitted rates or amplitudes of an analytic series fit against the
# series value, from the "Series Summary:" table of a fit report.
#
# Usage: plotRateVsConc.py epsFile textFile seriesName yLabel column flag
#   epsFile     the figure to write (a PNG of the same name is written beside it,
#               see vekfigure.save)
#   textFile    the fit report holding the series summary
#   seriesName  the x-axis label (the series type, e.g. "Concentration")
#   yLabel      the y-axis label (e.g. "Rate" or "Amplitude")
#   column      the letter of the parameters to plot: "b" the rates b, b1, b2, ...;
#               "a" the amplitudes A1, A2, ... (the letter is matched without case)
#   flag        "1" draws error bars of the parameters' errors, "0" none
#
# The summary: a line "Series Summary:", an empty line, a header
# "<series>\t<name>\tsigma\t<name>\tsigma..." and one row per member:
# the series value, then each parameter's value and error. An error that is
# no value reads "n/a": its point is drawn without an error bar.
# Exit status 0 when the figure was written; 2 for bad arguments or a file
# without a summary or without the parameters asked for; 1 for a figure
# that could not be written.
import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import np, plt, save  # noqa: E402


def fail(text):
    sys.stderr.write("plotRateVsConc: %s\n" % text)
    sys.exit(2)


def number(cell):
    return np.nan if cell.strip() == "n/a" else float(cell)


def read_summary(path):
    try:
        with open(path, "r", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == "Series Summary:")
    except StopIteration:
        fail("%s holds no series summary" % path)
    rest = [l for l in lines[start + 1:]]
    while rest and not rest[0].strip():
        rest.pop(0)
    if not rest:
        fail("the series summary has no header")
    header = rest[0].rstrip("\t").split("\t")
    rows = []
    for line in rest[1:]:
        if not line.strip():
            break
        cells = line.rstrip("\t").split("\t")
        try:
            rows.append([number(c) for c in cells])
        except ValueError:
            break
    if not rows:
        fail("the series summary has no rows")
    return header, rows


def matches(name, letter):
    n = name.lower()
    return n[:1] == letter and (len(n) == 1 or n[1:].isdigit())


def main(argv):
    if len(argv) != 7:
        fail("usage: plotRateVsConc.py epsFile textFile seriesName yLabel column flag")
    eps, text, series, ylabel, column, flag = argv[1:7]
    letter = column.strip().lower()[:1]
    if not letter:
        fail("no column letter")
    header, rows = read_summary(text)
    # Header: series, then name, "sigma" pairs: parameter k's value is cell 1 + 2k.
    names = header[1::2]
    curves = [(k, name) for k, name in enumerate(names) if matches(name, letter)]
    if not curves:
        fail("no parameter of the letter '%s' in the summary" % letter)
    order = sorted(range(len(rows)), key=lambda i: rows[i][0])
    x = np.array([rows[i][0] for i in order])
    fig, ax = plt.subplots(figsize=(6, 4.5))
    for k, name in curves:
        vi, ei = 1 + 2 * k, 2 + 2 * k
        y = np.array([rows[i][vi] if vi < len(rows[i]) else np.nan for i in order])
        err = np.array([rows[i][ei] if ei < len(rows[i]) else 0.0 for i in order])
        if flag.strip() == "1":
            ax.errorbar(x, y, yerr=err, marker="o", capsize=4, linewidth=2, label=name)
        else:
            ax.plot(x, y, marker="o", linewidth=2, label=name)
    ax.set_xlabel(series)
    ax.set_ylabel(ylabel)
    ax.set_title("%s vs %s" % (ylabel, series))
    ax.grid(True, color="0.85")
    ax.legend(framealpha=1.0)
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
