"""The figures of a ChiScape export.

plotChiscape.py eps text mode palette

text is the ChiScape text report; mode "1d" draws minChi2/Chi2 against
each parameter, "contourf..." (a number of levels may follow) the pair
grids as filled contours, "normrates" the normalised fitted parameters
against each forward rate constant. The colour table is read from the
report's ".palette.txt" beside it when present ("r,g,b" a line, 0..1),
else a standard one. Writes the EPS and a PNG beside it.
"""

import math
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import colour, matplotlib, np, plt, save, style_figure


def numbers(words):
    out = []
    for w in words:
        if w == "NC":
            out.append(float("nan"))
        elif w == "inf":
            out.append(float("inf"))
        else:
            try:
                out.append(float(w))
            except ValueError:
                return None
    return out


def sections(path):
    """The report's lines grouped under its section titles."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\r\n") for l in f]
    out, name = {}, "head"
    for line in lines:
        key = line.strip()
        if key in ("1D TABLES", "2D TABLES", "NORMALIZED FWDRATE TABLES"):
            name = key
            continue
        out.setdefault(name, []).append(line)
    return out


def one_d(lines):
    """[(parameter, values, ratios)] of the 1D tables."""
    tables, current = [], None
    for line in lines:
        words = line.split()
        if not words:
            current = None
            continue
        vals = numbers(words)
        if vals is None and len(words) >= 2 and words[-1] == "minChi2/Chi2":
            current = (words[0], [], [])
            tables.append(current)
        elif vals is not None and current is not None and len(vals) >= 2:
            current[1].append(vals[0])
            current[2].append(vals[1])
    return tables


def two_d(lines):
    """[(title, xs, ys, grid)] of the pair grids."""
    tables, i = [], 0
    while i < len(lines):
        m = re.match(r"^(\S+) vs (\S+)", lines[i])
        if m and i + 2 < len(lines) and lines[i + 1].startswith("==="):
            header = lines[i + 2].split()
            xs = numbers(header[1:]) or []
            ys, grid = [], []
            j = i + 3
            while j < len(lines) and lines[j].split():
                row = numbers(lines[j].split())
                if row is None or len(row) < 2:
                    break
                ys.append(row[0])
                grid.append(row[1:1 + len(xs)] + [float("nan")] * (len(xs) - len(row) + 1))
                j += 1
            if xs and ys:
                tables.append(("%s vs %s" % (m.group(1), m.group(2)), m.group(2), m.group(1), xs, ys, grid))
            i = j
        else:
            i += 1
    return tables


def normalised(lines):
    """[(rate, names, rows)] of the normalised tables."""
    tables, current, names = [], None, None
    for k, line in enumerate(lines):
        if line.startswith("Normalized fitted params vs "):
            current = (line[len("Normalized fitted params vs "):].strip(), [], [])
            tables.append(current)
            names = None
            continue
        if current is None or line.startswith("==="):
            continue
        words = line.split()
        if not words:
            current = None
            continue
        vals = numbers(words)
        if vals is None and names is None:
            names = words
            current[1].extend(words)
        elif vals is not None:
            current[2].append(vals)
    return tables


def palette(text):
    path = os.path.splitext(text)[0] + ".palette.txt"
    rows = []
    if os.path.isfile(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                vals = numbers(line.replace(",", " ").split())
                if vals and len(vals) >= 3:
                    rows.append([min(1.0, max(0.0, v)) for v in vals[:3]])
    if len(rows) >= 2:
        return matplotlib.colors.ListedColormap(rows)
    return plt.get_cmap("viridis")


def grid_of(n):
    cols = max(1, int(math.ceil(math.sqrt(n))))
    rows = max(1, int(math.ceil(n / cols)))
    return rows, cols


def positive(values):
    return all(v > 0 for v in values if math.isfinite(v)) and any(math.isfinite(v) for v in values)


def main(argv):
    if len(argv) < 5:
        print("usage: plotChiscape.py eps text mode palette", file=sys.stderr)
        return 2
    eps, text, mode = argv[1], argv[2], argv[3]
    style_figure({})
    parts = sections(text)
    if mode == "1d":
        tables = [t for t in one_d(parts.get("1D TABLES", [])) if t[1]]
    elif mode.startswith("contourf"):
        tables = two_d(parts.get("2D TABLES", []))
    elif mode == "normrates":
        tables = [t for t in normalised(parts.get("NORMALIZED FWDRATE TABLES", [])) if t[2]]
    else:
        print("plotChiscape.py: unknown mode %s" % mode, file=sys.stderr)
        return 2
    rows, cols = grid_of(len(tables) or 1)
    fig, axes = plt.subplots(rows, cols, figsize=(4.0 * cols, 3.2 * rows), squeeze=False)
    flat = [a for r in axes for a in r]
    for a in flat[len(tables):]:
        a.axis("off")
    if not tables:
        flat[0].axis("on")
        flat[0].text(0.5, 0.5, "no tables", ha="center", va="center", transform=flat[0].transAxes)
    if mode == "1d":
        for a, (name, xs, ys) in zip(flat, tables):
            a.plot(xs, ys, "o", ms=3, color=colour(0))
            if positive(xs):
                a.set_xscale("log")
            a.set_xlabel(name)
            a.set_ylabel("minChi2/Chi2")
    elif mode.startswith("contourf"):
        levels = 256
        m = re.match(r"contourf(\d+)", mode)
        if m:
            levels = max(2, min(1024, int(m.group(1))))
        cmap = palette(text)
        for a, (title, xname, yname, xs, ys, grid) in zip(flat, tables):
            z = np.ma.masked_invalid(np.array(grid, dtype=float))
            if z.count() >= 4 and len(xs) > 1 and len(ys) > 1 and float(z.max()) > float(z.min()):
                cs = a.contourf(xs, ys, z, levels=levels, cmap=cmap)
                fig.colorbar(cs, ax=a)
            else:
                a.pcolormesh(xs, ys, z, shading="auto", cmap=cmap)
            if positive(xs):
                a.set_xscale("log")
            if positive(ys):
                a.set_yscale("log")
            a.set_xlabel(xname)
            a.set_ylabel(yname)
    else:
        for a, (rate, names, rows_) in zip(flat, tables):
            data = np.array([r for r in rows_ if len(r) == len(rows_[0])], dtype=float)
            for j in range(1, data.shape[1]):
                label = names[j] if j < len(names) else "p%d" % j
                a.plot(data[:, 0], data[:, j], "o-", ms=2, color=colour(j - 1), label=label)
            a.set_xlabel(rate)
            if data.shape[1] > 1:
                a.legend(fontsize="small")
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
