"""Reading what the program's exports write, for the figure scripts.

The column tables of the text export: cells padded to 18 characters or
ended by a tab; optional header lines ("Experiment%d", "Series%d", the sigma
line and the titles line "Time" (an equilibrium's "Conc(B)" or "pH", the
repository's "Wavelen" or "Conc"), names, "sigma"); then one row per time
point, "NaN" where a column is shorter. The option file of the export dialog:
one option a line, its name, a blank and its value.
"""

import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

CELL = 18


def given(path):
    """A path that was written: not empty, not "none", present."""
    return bool(path) and path != "none" and os.path.isfile(path)


def read_options(path):
    """The option file as a dictionary of texts (empty when there is none)."""
    opts = {}
    if not given(path):
        return opts
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip():
                continue
            name, _, value = line.partition(" ")
            opts[name] = value
    return opts


def opt_float(opts, name, default):
    try:
        v = float(opts.get(name, default))
        return v if math.isfinite(v) else default
    except ValueError:
        return default


def opt_int(opts, name, default):
    try:
        return int(float(opts.get(name, default)))
    except ValueError:
        return default


def opt_list(opts, name):
    """A list of integers written "0,2,3", or None."""
    text = opts.get(name, "").strip()
    if not text:
        return None
    try:
        return [int(x) for x in text.split(",") if x.strip()]
    except ValueError:
        return None


def split_cells(line):
    line = line.rstrip("\r\n")
    if "\t" in line:
        cells = line.split("\t")
        if cells and cells[-1] == "":
            cells.pop()
        return [c.strip() for c in cells]
    return [line[i:i + CELL].strip() for i in range(0, len(line), CELL)]


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def is_axis(title):
    """A column of abscissas: "Time", an equilibrium's titrant ("Conc(B)", "pH"), or the
    repository's wavelengths and concentrations ("Wavelen", "Conc")."""
    if title in ("Time", "pH", "Wavelen", "Conc"):
        return True
    return title.startswith("Conc(") and title.endswith(")")


def is_data_row(cells):
    return bool(cells) and all(number(c) is not None for c in cells if c != "")


class Column:
    """One value column: its name, times, values and (maybe) sigmas."""

    def __init__(self, name, experiment, series):
        self.name = name
        self.experiment = experiment
        self.series = series
        self.t = []
        self.y = []
        self.s = None

    def arrays(self):
        t = np.array(self.t, dtype=float)
        y = np.array(self.y, dtype=float)
        keep = np.isfinite(t) & np.isfinite(y)
        s = None if self.s is None else np.array(self.s, dtype=float)[keep]
        return t[keep], y[keep], s


def read_table(path):
    """The value columns of an export table, in file order."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l for l in f if l.strip()]
    headers, rows = [], []
    for line in lines:
        words = line.split()
        if words and all(number(w) is not None for w in words):
            rows.append([number(w) for w in words])
        elif not rows:
            headers.append(line)
    # The titles line has no blank cell: split at tabs or blanks. The
    # experiment and series lines keep their places in 18-character cells.
    titles = None
    if headers:
        last = headers[-1].rstrip("\r\n")
        titles = [c.strip() for c in last.split("\t") if c.strip()] if "\t" in last else last.split()
    cells = [split_cells(h) for h in headers[:-1]]
    experiments = next((h for h in cells if any(c.startswith("Experiment") for c in h)), None)
    series = next((h for h in cells if any(c.startswith("Series") for c in h)), None)
    width = max((len(r) for r in rows), default=0)
    if titles is None:
        titles = ["Time"] + ["S%d" % i for i in range(max(width - 1, 0))]
    # The roles of the cells: a time, a value or a sigma.
    columns, roles, current = [], [], None
    last_experiment = last_series = 0
    for i, title in enumerate(titles):
        if is_axis(title):
            roles.append(("time", None))
        elif title == "sigma" and columns:
            columns[-1].s = []
            roles.append(("sigma", columns[-1]))
        else:
            e = experiments[i] if experiments and i < len(experiments) else ""
            s = series[i] if series and i < len(series) else ""
            if e.startswith("Experiment"):
                last_experiment = int(number(e[10:]) or 0)
            if s.startswith("Series"):
                last_series = int(number(s[6:]) or 0)
            current = Column(title, last_experiment, last_series)
            columns.append(current)
            roles.append(("value", current))
    for r in rows:
        t = float("nan")
        for i, (role, col) in enumerate(roles):
            v = r[i] if i < len(r) else float("nan")
            if role == "time":
                t = v
            elif role == "value":
                col.t.append(t)
                col.y.append(v)
            elif role == "sigma":
                col.s.append(v)
    return columns


def read_matrix(path):
    """Every numeric row of a text file, and the last non-numeric line's cells."""
    rows, names = [], []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line.strip():
                continue
            cells = line.replace(",", " ").split()
            values = [number(c) for c in cells]
            if values and all(v is not None for v in values):
                rows.append(values)
            elif not rows:
                names = cells
    return rows, names


def style_figure(opts):
    """Fonts and sizes of the dialog's options."""
    plt.rcParams["font.family"] = "serif" if opt_int(opts, "fontserif", 0) == 1 else "sans-serif"
    plt.rcParams["font.size"] = max(4.0, min(40.0, opt_float(opts, "font_size", 10)))
    plt.rcParams["lines.linewidth"] = max(0.05, opt_float(opts, "linewidth", 1.0))
    plt.rcParams["ps.useafm"] = False


def colour(index):
    return "C%d" % (index % 10)


def lighten(c, amount):
    """The colour mixed with white by amount (0: as it is)."""
    r, g, b, _ = matplotlib.colors.to_rgba(c)
    a = max(0.0, min(0.9, amount))
    return (r + (1 - r) * a, g + (1 - g) * a, b + (1 - b) * a)


def save(fig, eps):
    """The figure as the EPS asked for and a PNG beside it (the EPS's name
    with ".png" for its extension), each written, flushed and synced. A file
    that cannot be written ends the script with status 1 and one line on its
    standard error, "figure not written: eps: " (or "png: ") and the cause
    as the system gave it ("File too large", "No space left on device"); the
    program that asked for the figure keeps the older files then."""
    stem, _ = os.path.splitext(eps)
    files = (("eps", eps, {"format": "eps"}), ("png", stem + ".png", {"format": "png", "dpi": 100}))
    for kind, path, options in files:
        try:
            with open(path, "wb") as f:
                fig.savefig(f, **options)
                f.flush()
                os.fsync(f.fileno())
        except OSError as e:
            plt.close(fig)
            cause = e.strerror or str(e) or "not written"
            sys.stderr.write("figure not written: %s: %s\n" % (kind, " ".join(cause.split())))
            sys.exit(1)
    plt.close(fig)


def log_axis(ax, min_log_exponent):
    """A logarithmic time axis from 10^minLogExponent when asked for (> -99)."""
    if min_log_exponent > -99:
        ax.set_xscale("log")
        ax.set_xlim(left=10.0 ** min_log_exponent)
