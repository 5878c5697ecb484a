"""The figure of a simulation export.

plotExperiment.py eps simulation data axis1 axis2 style minLogExponent
                  bounds svd optionFile

simulation, data, bounds and svd are the export's column tables ("none"
for a file that was not written); the residuals are read beside the data
(".res.txt") when the option file asks for them ("plot_residuals 1").
Writes the EPS and a PNG beside it.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import (colour, given, lighten, log_axis, opt_float, opt_int, opt_list, plt, read_options,
                       read_table, save, style_figure)


def residual_path(data):
    if data.endswith(".data.txt"):
        return data[: -len(".data.txt")] + ".res.txt"
    return ""


def indices_for(columns, listed):
    """The observable number of each column: from the option file's list, or the column's place."""
    if listed and len(listed) == len(columns):
        return listed
    out = []
    for i, c in enumerate(columns):
        n = c.name[1:] if c.name.startswith("S") else ""
        out.append(int(n) if n.isdigit() else i)
    return out


def main(argv):
    if len(argv) < 11:
        print("usage: plotExperiment.py eps simulation data axis1 axis2 style minLogExponent bounds svd cfg",
              file=sys.stderr)
        return 2
    eps, sim, data, axis1, axis2 = argv[1:6]
    min_log = float(argv[7])
    bounds, svd, cfg = argv[8], argv[9], argv[10]
    opts = read_options(cfg)
    style_figure(opts)
    x_label = opts.get("x_label", "").strip() or axis1
    y_label = opts.get("y_label", "").strip() or axis2
    marker = max(0.5, opt_float(opts, "marker_size", 3.0))
    brightness = opt_float(opts, "line_brightness", 0.0)
    data_lines = opt_int(opts, "data_lines", 0) == 1
    time_max = opt_float(opts, "time_max", 0.0)
    offset = opts.get("color_offset", "")

    res = residual_path(data) if given(data) else ""
    with_res = given(res) and opt_int(opts, "plot_residuals", 0) == 1
    if with_res:
        fig, (ax, axr) = plt.subplots(2, 1, sharex=True, figsize=(6.4, 6.0),
                                      gridspec_kw={"height_ratios": [3, 1]})
    else:
        fig, ax = plt.subplots(figsize=(6.4, 4.8))
        axr = None

    drawn = 0
    if given(data):
        columns = read_table(data)
        for c, obs in zip(columns, indices_for(columns, opt_list(opts, "data_indices"))):
            t, y, s = c.arrays()
            fmt = "-" if data_lines else "o"
            if s is not None and len(s) == len(y):
                ax.errorbar(t, y, yerr=s, fmt=fmt, ms=marker, color=colour(obs + c.series), lw=0.5)
            else:
                ax.plot(t, y, fmt, ms=marker, color=colour(obs + c.series), mfc="none")
            drawn += 1
    if given(sim):
        columns = read_table(sim)
        for c, obs in zip(columns, indices_for(columns, opt_list(opts, "sim_indices"))):
            t, y, _ = c.arrays()
            ax.plot(t, y, "-", color=lighten(colour(obs + c.series), brightness))
            drawn += 1
    if given(bounds):
        for i, c in enumerate(read_table(bounds)):
            t, y, _ = c.arrays()
            ax.plot(t, y, "--", lw=0.6, color="0.5")
            drawn += 1
    if given(svd):
        first = 0
        if offset:
            try:
                first = int(offset.split(",")[0])
            except ValueError:
                first = 0
        for i, c in enumerate(read_table(svd)):
            t, y, _ = c.arrays()
            ax.plot(t, y, "-", color=colour(first + i))
            drawn += 1
    if with_res:
        columns = read_table(res)
        for c, obs in zip(columns, indices_for(columns, opt_list(opts, "res_indices"))):
            t, y, _ = c.arrays()
            axr.plot(t, y, "o" if not data_lines else "-", ms=marker * 0.6, color=colour(obs + c.series))
        axr.axhline(0.0, color="k", lw=0.5)
        axr.set_ylabel("Residuals")
        axr.set_xlabel(x_label)
        log_axis(axr, min_log)
    else:
        ax.set_xlabel(x_label)
    if not drawn:
        ax.text(0.5, 0.5, "no data", ha="center", va="center", transform=ax.transAxes)
    ax.set_ylabel(y_label)
    log_axis(ax, min_log)
    if time_max > 0:
        ax.set_xlim(right=time_max)
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
