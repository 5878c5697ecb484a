"""The figure of exported three-dimensional data (spectra against time).

plotData3D.py eps data reference xName yName zName viewMode minLogExponent
              optionFile

data is a numeric table in one of three forms:
- the repository's export: a header line whose first cell is a word naming
  the rows, then the columns' coordinates. "Wavelen/t" (any word beginning
  "wave") says the rows are wavelengths and the header holds the times;
  "time/w" (a word beginning "time") says the rows are times and the header
  holds the wavelengths. The first cell of each row is its coordinate;
  "null" or "NaN" is a missing value. A second group of columns (a further
  word in the header) is not read;
- a matrix without that word, its rows time points (the first column the
  time), whose first row may hold the wavelengths;
- one block of "x value" lines per signal, blocks parted by blank lines.
In the colour map (view modes 0 and 1: wavelength across, time up) the
option file's x_label names the times, y_label the signal and z_label the
wavelengths, as the "Export 3D Data" dialog names them; view mode 2 draws one
spectrum per time against the wavelength, x_label naming the wavelengths and
y_label the signal, as the "Export vs Wavelen" dialog names them. Without an
option file the names are xName (times), yName (signal) and zName
(wavelengths). reference (or "none") is drawn dashed in view mode 2. Writes
the EPS and a PNG beside it.
"""

import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import colour, given, np, opt_float, plt, read_options, save, style_figure, number


MISSING = ("null", "nan")


def cells_of(line):
    return line.replace(",", " ").split()


def cell_value(text):
    """The number of a cell; NaN for a missing value; None for a word."""
    if text.lower() in MISSING:
        return float("nan")
    return number(text)


def read_blocks(lines):
    """Blocks of numeric rows parted by blank lines."""
    blocks, current = [], []
    for line in lines:
        words = cells_of(line)
        values = [number(w) for w in words]
        if not words:
            if current:
                blocks.append(current)
            current = []
        elif all(v is not None for v in values):
            current.append(values)
    if current:
        blocks.append(current)
    return blocks


def labelled_matrix(lines):
    """(times, wavelengths, values[time][wavelength]) of a table whose header
    begins with a word naming its rows ("Wavelen/t", "time/w"); None when the
    table has no such header."""
    for at, line in enumerate(lines):
        words = cells_of(line)
        if not words:
            continue
        if number(words[0]) is not None:
            return None  # numbers before any header: no labelled table
        word = words[0].lower()
        if not (word.startswith("wave") or word.startswith("time")):
            return None
        header = []
        for w in words[1:]:
            v = cell_value(w)
            if v is None:
                break  # the next group's word
            header.append(v)
        if not header:
            return None
        coords, rows = [], []
        for other in lines[at + 1:]:
            cells = cells_of(other)
            if not cells:
                continue
            values = [cell_value(c) for c in cells[: len(header) + 1]]
            if any(v is None for v in values) or not np.isfinite(values[0]):
                continue
            values += [float("nan")] * (len(header) + 1 - len(values))
            coords.append(values[0])
            rows.append(values[1:])
        if not rows:
            return None
        m = np.array(rows, dtype=float)
        if word.startswith("wave"):
            # Rows are wavelengths, the header holds the times.
            return np.array(header, dtype=float), np.array(coords, dtype=float), m.T
        return np.array(coords, dtype=float), np.array(header, dtype=float), m
    return None


def surface(path):
    """(times, wavelengths, values[time][wavelength]) of a data file, or None."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    labelled = labelled_matrix(lines)
    if labelled is not None:
        return labelled
    blocks = read_blocks(lines)
    if not blocks:
        return None
    if len(blocks) > 1 and all(len(r) == 2 for b in blocks for r in b):
        # One block per signal: x and value.
        times = np.array([r[0] for r in blocks[0]], dtype=float)
        values = np.full((len(times), len(blocks)), np.nan)
        for j, b in enumerate(blocks):
            for i, r in enumerate(b[: len(times)]):
                values[i, j] = r[1]
        return times, np.arange(len(blocks), dtype=float), values
    rows = [r for b in blocks for r in b]
    width = max(len(r) for r in rows)
    coords = None
    if len(rows) > 1 and len(rows[0]) == width - 1:
        coords = np.array(rows[0], dtype=float)
        rows = rows[1:]
    rows = [r for r in rows if len(r) == width]
    if not rows or width < 2:
        return None
    m = np.array(rows, dtype=float)
    if coords is None:
        coords = np.arange(width - 1, dtype=float)
    return m[:, 0], coords, m[:, 1:]


def main(argv):
    if len(argv) < 10:
        print("usage: plotData3D.py eps data reference xName yName zName viewMode minLogExponent cfg",
              file=sys.stderr)
        return 2
    eps, data, reference, x_name, y_name, z_name = argv[1:7]
    view_mode = int(float(argv[7]))
    min_log = float(argv[8])
    opts = read_options(argv[9])
    style_figure(opts)
    x_label = opts.get("x_label", "").strip()
    y_name = opts.get("y_label", "").strip() or y_name
    fig, ax = plt.subplots(figsize=(6.4, 4.8))
    made = surface(data) if given(data) else None
    if made is None:
        ax.text(0.5, 0.5, "no data", ha="center", va="center", transform=ax.transAxes)
    elif view_mode == 2:
        times, coords, values = made
        for i in range(len(times)):
            ax.plot(coords, values[i], "-", color=colour(i))
        ref = surface(reference) if given(reference) else None
        if ref is not None:
            for i in range(len(ref[0])):
                ax.plot(ref[1], ref[2][i], "--", lw=0.6, color=colour(i))
        # The dialog of this view names the wavelengths with its x label.
        ax.set_xlabel(x_label or z_name)
        ax.set_ylabel(y_name)
    else:
        x_name = x_label or x_name
        z_name = opts.get("z_label", "").strip() or z_name
        times, coords, values = made
        t = times
        if min_log > -99:
            t = np.log10(np.clip(times, 10.0 ** min_log, None))
        if len(t) > 1 and len(coords) > 1:
            mesh = ax.pcolormesh(coords, t, np.ma.masked_invalid(values), shading="auto")
            fig.colorbar(mesh, ax=ax, label=y_name)
        else:
            ax.plot(coords, values[0], "-")
        ax.set_xlabel(z_name)
        ax.set_ylabel(("log10 " if min_log > -99 else "") + x_name)
    time_max = opt_float(opts, "time_max", 0.0)
    if time_max > 0 and view_mode != 2 and made is not None:
        ax.set_ylim(top=np.log10(time_max) if min_log > -99 else time_max)
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
