"""The figure of exported three-dimensional data (spectra against time).

plotData3D.py eps data reference xName yName zName viewMode minLogExponent
              optionFile

data is a numeric table: either one block of "x value" lines per signal
(blocks parted by blank lines), or a matrix whose rows are time points
(the first column the time) and whose first row may hold the signals'
coordinates (wavelengths). View mode 2 draws one curve per time point
against the coordinate; the other modes draw the surface as a colour map.
reference (or "none") is drawn dashed in view mode 2. Writes the EPS and a
PNG beside it.
"""

import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import colour, given, np, opt_float, plt, read_options, save, style_figure, number


def read_blocks(path):
    """Blocks of numeric rows parted by blank lines."""
    blocks, current = [], []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            words = line.replace(",", " ").split()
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


def surface(path):
    """(times, coordinates, values[time][signal]) of a data file, or None."""
    blocks = read_blocks(path)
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
    x_name = opts.get("x_label", "").strip() or x_name
    y_name = opts.get("y_label", "").strip() or y_name
    z_name = opts.get("z_label", "").strip() or z_name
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
        ax.set_xlabel(z_name)
        ax.set_ylabel(y_name)
    else:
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
