"""Writes the interpreter's and the plotting library's versions to the file
named by the one argument: a line "p-..." and a line "m-..."."""

import platform
import sys


def main(argv):
    if len(argv) < 2:
        print("usage: pythonTest.py versionFile", file=sys.stderr)
        return 2
    lines = ["p-Python %s" % platform.python_version()]
    try:
        import matplotlib
        import numpy

        lines.append("m-matplotlib %s numpy %s" % (matplotlib.__version__, numpy.__version__))
    except ImportError as e:
        lines.append("m-missing (%s)" % e)
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
