"""The figure of exported data.

plotData.py eps data xLabel yLabel style minLogExponent marker optionFile

data is a column table (the first column, or each "Time" column, the x
values); marker is a marker letter, or "none" or "" for lines only.
Writes the EPS and a PNG beside it.
"""

import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import (colour, given, log_axis, opt_float, opt_int, plt, read_matrix, read_options, read_table,
                       save, style_figure)


def main(argv):
    if len(argv) < 9:
        print("usage: plotData.py eps data xLabel yLabel style minLogExponent marker cfg", file=sys.stderr)
        return 2
    eps, data, x_label, y_label = argv[1:5]
    min_log = float(argv[6])
    marker, cfg = argv[7], argv[8]
    opts = read_options(cfg)
    style_figure(opts)
    x_label = opts.get("x_label", "").strip() or x_label
    y_label = opts.get("y_label", "").strip() or y_label
    size = max(0.5, opt_float(opts, "marker_size", 3.0))
    lines = opt_int(opts, "data_lines", 0) == 1 or marker in ("", "none")
    fmt = "-" if lines else (marker if len(marker) == 1 else "o")
    fig, ax = plt.subplots(figsize=(6.4, 4.8))
    drawn = 0
    if given(data):
        columns = read_table(data)
        if not columns:
            rows, _ = read_matrix(data)
            if rows:
                width = max(len(r) for r in rows)
                for j in range(1, width):
                    pts = [(r[0], r[j]) for r in rows if len(r) > j]
                    ax.plot([p[0] for p in pts], [p[1] for p in pts], fmt, ms=size, color=colour(j - 1))
                    drawn += 1
        for i, c in enumerate(columns):
            t, y, s = c.arrays()
            if s is not None and len(s) == len(y):
                ax.errorbar(t, y, yerr=s, fmt=fmt, ms=size, color=colour(i), lw=0.5)
            else:
                ax.plot(t, y, fmt, ms=size, color=colour(i))
            drawn += 1
    if not drawn:
        ax.text(0.5, 0.5, "no data", ha="center", va="center", transform=ax.transAxes)
    ax.set_xlabel(x_label)
    ax.set_ylabel(y_label)
    log_axis(ax, min_log)
    time_max = opt_float(opts, "time_max", 0.0)
    if time_max > 0:
        ax.set_xlim(right=time_max)
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
