#!/usr/bin/env python3
# The free-energy profile figure.
#
#   plotFreeEnergy.py EPSFILE TEXTFILE XLABEL UNIT
#
# TEXTFILE is the dialog's export: per path a block
#   ReactionCoordinate<TAB>unit
#   x<TAB>y                      (the profile's points, by x)
#   <blank line>
#   Label<TAB>x<TAB>y
#   name<TAB>x<TAB>y             (the states)
#   <blank line>
# The figure is written to EPSFILE and, beside it, to the same name with
# ".png". Exit status 0 when both were written, 1 on bad arguments, an
# unreadable file or a figure that could not be written (see
# vekfigure.save).
import sys

sys.dont_write_bytecode = True  # nothing is written beside the scripts

from vekfigure import plt, save  # noqa: E402


def read_paths(path):
    paths = []
    current = None
    mode = None
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if line.startswith("ReactionCoordinate"):
                current = {"x": [], "y": [], "labels": []}
                paths.append(current)
                mode = "points"
                continue
            if line.startswith("Label\t"):
                mode = "labels"
                continue
            if not line.strip() or current is None:
                continue
            parts = line.split("\t")
            try:
                if mode == "points" and len(parts) >= 2:
                    current["x"].append(float(parts[0]))
                    current["y"].append(float(parts[1]))
                elif mode == "labels" and len(parts) >= 3:
                    current["labels"].append((parts[0], float(parts[1]), float(parts[2])))
            except ValueError:
                continue
    return paths


def main(argv):
    if len(argv) < 5:
        sys.stderr.write("usage: plotFreeEnergy.py EPSFILE TEXTFILE XLABEL UNIT\n")
        return 1
    eps, text, xlabel, unit = argv[1], argv[2], argv[3], argv[4]
    try:
        paths = read_paths(text)
    except OSError as e:
        sys.stderr.write("plotFreeEnergy: cannot read %s: %s\n" % (text, e))
        return 1
    fig, ax = plt.subplots(figsize=(7, 4.5))
    colors = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for i, p in enumerate(paths):
        color = colors[i % len(colors)]
        if p["x"]:
            ax.plot(p["x"], p["y"], color=color, linewidth=2)
        for name, x, y in p["labels"]:
            ax.annotate(name, (x, y), textcoords="offset points", xytext=(0, -14),
                        ha="center", fontsize=9)
    ax.set_xlabel(xlabel)
    ax.set_ylabel("Free Energy (%s)" % unit)
    ax.set_xticks([])
    fig.tight_layout()
    save(fig, eps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
