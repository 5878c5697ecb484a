// Checks of a figure the plotting scripts made: the EPS file's header, a
// PNG whose pixels are not all alike, and what the figure shows (its labels,
// axis ranges, curves and colour map) as an inspecting interpreter records
// it; and the shipped scripts set up as the program runs them.
#ifndef VEK_TESTS_FIGURECHECK_H
#define VEK_TESTS_FIGURECHECK_H

#include "vek_plotbridge.h"
#include "zbitmapdesc.h"
#include "zgraphfile.h"
#include "zhashtable.h"
#include "zhostglobals.h"

#include <stddef.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The shipped figure scripts run by the system's interpreter (which holds
// the plotting library) while it lives, as the program runs them: the
// plugin "_vek" of the source tree's core folder, the interpreter found
// through PATH with /usr/bin first. The EPS files' creation date is fixed
// (SOURCE_DATE_EPOCH), so that two runs write the same bytes. Everything
// is as it was afterwards.
struct ShippedFigureScripts {
	std::string oldPath, oldEpoch, oldPythonPath, oldPluginPath;
	bool hadEpoch, hadPluginPath;
	int oldInitialized, oldAvailable;
	char oldPlugin[PLUGIN_NAME_SIZE];

	ShippedFigureScripts() {
		const char* p = getenv( "PATH" );
		oldPath = p ? p : "";
		const char* e = getenv( "SOURCE_DATE_EPOCH" );
		hadEpoch = e != nullptr;
		oldEpoch = e ? e : "";
		const char* plugin = options.getS( "pluginPath__vek", nullptr );
		hadPluginPath = plugin != nullptr;
		oldPluginPath = plugin ? plugin : "";
		oldPythonPath = pythonPath;
		oldInitialized = pythonInitialized;
		oldAvailable = pythonAvailable;
		memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
		setenv( "PATH", ( "/usr/bin:" + oldPath ).c_str(), 1 );
		setenv( "SOURCE_DATE_EPOCH", "0", 1 );
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 1;
	}
	~ShippedFigureScripts() {
		setenv( "PATH", oldPath.c_str(), 1 );
		if ( hadEpoch )
			setenv( "SOURCE_DATE_EPOCH", oldEpoch.c_str(), 1 );
		else
			unsetenv( "SOURCE_DATE_EPOCH" );
		options.putS( "pluginPath__vek", hadPluginPath ? oldPluginPath.c_str() : nullptr );
		pythonPath = oldPythonPath;
		pythonInitialized = oldInitialized;
		pythonAvailable = oldAvailable;
		memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
	}
	ShippedFigureScripts( const ShippedFigureScripts& ) = delete;
	ShippedFigureScripts& operator=( const ShippedFigureScripts& ) = delete;
};

// 1 when the file at path begins with an encapsulated PostScript header.
inline bool epsHeader( const std::string& path ) {
	static const std::string header = "%!PS-Adobe-3.0 EPSF-3.0";
	std::ifstream in( path, std::ios::binary );
	std::string first( header.size(), '\0' );
	return in.read( &first[0], (std::streamsize)first.size() ) && first == header;
}

// More than two colours, and more than one pixel in 200 unlike the corner's
// (the background).
inline bool pngNotBlank( const std::string& path ) {
	ZBitmapDesc bm;
	if ( !zGraphFileLoad( path.c_str(), &bm ) || !bm.bits || bm.w < 10 || bm.h < 10 || bm.d < 1 )
		return false;
	auto pixel = [&]( int x, int y ) {
		const unsigned char* p = bm.bits + ( (size_t)y * bm.memW + x ) * bm.d;
		unsigned v = 0;
		for ( int k = 0; k < bm.d && k < 3; k++ )
			v = v * 256 + p[k];
		return v;
	};
	unsigned corner = pixel( 0, 0 );
	std::set<unsigned> seen;
	long differing = 0;
	for ( int y = 0; y < bm.h; y++ )
		for ( int x = 0; x < bm.w; x++ ) {
			unsigned v = pixel( x, y );
			seen.insert( v );
			differing += v != corner;
		}
	return seen.size() > 2 && differing > (long)bm.w * bm.h / 200;
}

// ---------------------------------------------------------------- what a figure shows

// Writes an inspecting interpreter into folder and returns the folder (with
// its closing "/") for pythonPath. It runs each script with the system's
// python3 and, when the script saves its figure, writes into folder
// ("facts.<n>", n counting the figures it saw from 0; the figure itself is
// written under a temporary name) one fact a line for every axes k of the
// figure:
//   k.xlabel TEXT, k.ylabel TEXT            the axis labels
//   k.xlim A B, k.ylim A B                  the axis ranges
//   k.lines N, k.linex.I X..., k.liney.I Y...  each curve's points
//   k.meshx EDGES, k.meshy EDGES, k.meshv V...  a colour map: its cell edges
//                                           across and up, its values row by
//                                           row (nan where missing)
// Anything else (the probe's --version) goes to python3 itself.
inline std::string figureProbeInterpreter( const std::string& folder ) {
	mkdir( folder.c_str(), 0755 );
	std::ofstream( folder + "/python" )
	    << "#!/bin/sh\n"
	       "case \"$1\" in\n"
	       "*.py) exec /usr/bin/python3 -B \"$(dirname \"$0\")/probe.py\" \"$@\" ;;\n"
	       "esac\n"
	       "exec /usr/bin/python3 \"$@\"\n";
	chmod( ( folder + "/python" ).c_str(), 0755 );
	std::ofstream( folder + "/probe.py" )
	    << "import os, runpy, sys\n"
	       "here = os.path.dirname(os.path.abspath(sys.argv[0]))\n"
	       "script = sys.argv[1]\n"
	       "sys.argv = sys.argv[1:]\n"
	       "sys.path.insert(0, os.path.dirname(script))\n"
	       "import vekfigure\n"
	       "shown = vekfigure.save\n"
	       "def numbers(values):\n"
	       "    return ' '.join(repr(float(v)) for v in values)\n"
	       "def save(fig, eps):\n"
	       "    out = []\n"
	       "    for k, ax in enumerate(fig.axes):\n"
	       "        out.append('%d.xlabel %s' % (k, ax.get_xlabel()))\n"
	       "        out.append('%d.ylabel %s' % (k, ax.get_ylabel()))\n"
	       "        out.append('%d.xlim %s' % (k, numbers(ax.get_xlim())))\n"
	       "        out.append('%d.ylim %s' % (k, numbers(ax.get_ylim())))\n"
	       "        out.append('%d.lines %d' % (k, len(ax.lines)))\n"
	       "        for i, line in enumerate(ax.lines):\n"
	       "            out.append('%d.linex.%d %s' % (k, i, numbers(line.get_xdata())))\n"
	       "            out.append('%d.liney.%d %s' % (k, i, numbers(line.get_ydata())))\n"
	       "        for c in ax.collections:\n"
	       "            if hasattr(c, 'get_coordinates'):\n"
	       "                xy = c.get_coordinates()\n"
	       "                out.append('%d.meshx %s' % (k, numbers(xy[0, :, 0])))\n"
	       "                out.append('%d.meshy %s' % (k, numbers(xy[:, 0, 1])))\n"
	       "                v = vekfigure.np.ma.filled(vekfigure.np.ma.asarray(c.get_array(), dtype=float), "
	       "float('nan'))\n"
	       "                out.append('%d.meshv %s' % (k, numbers(v.ravel())))\n"
	       "                break\n"
	       "    seen = len([n for n in os.listdir(here) if n.startswith('facts.')])\n"
	       "    with open(os.path.join(here, 'facts.%d' % seen), 'w') as f:\n"
	       "        f.write('\\n'.join(out) + '\\n')\n"
	       "    shown(fig, eps)\n"
	       "vekfigure.save = save\n"
	       "runpy.run_path(script, run_name='__main__')\n";
	return folder + "/";
}

// The facts the inspecting interpreter of folder wrote for the figure n
// it saw (from 0).
struct FigureFacts {
	std::map<std::string, std::string> facts;

	FigureFacts( const std::string& folder, int n ) {
		std::ifstream in( folder + "/facts." + std::to_string( n ) );
		for ( std::string line; std::getline( in, line ); ) {
			size_t blank = line.find( ' ' );
			facts[line.substr( 0, blank )] = blank == std::string::npos ? "" : line.substr( blank + 1 );
		}
	}
	bool has( const std::string& key ) const { return facts.count( key ) > 0; }
	std::string text( const std::string& key ) const {
		auto f = facts.find( key );
		return f == facts.end() ? std::string() : f->second;
	}
	std::vector<double> numbers( const std::string& key ) const {
		std::vector<double> out;
		std::stringstream s( text( key ) );
		for ( std::string w; s >> w; )
			out.push_back( strtod( w.c_str(), nullptr ) );
		return out;
	}
	// The value of the colour map of axes k in the cell holding (x, y); NaN
	// when no cell holds it.
	double meshAt( int k, double x, double y ) const {
		std::string p = std::to_string( k ) + ".";
		std::vector<double> ex = numbers( p + "meshx" ), ey = numbers( p + "meshy" ),
		                    v = numbers( p + "meshv" );
		auto cell = []( const std::vector<double>& edges, double at ) {
			for ( size_t i = 0; i + 1 < edges.size(); i++ )
				if ( ( edges[i] - at ) * ( edges[i + 1] - at ) <= 0 ) return (long)i;
			return -1L;
		};
		long i = cell( ex, x ), j = cell( ey, y );
		size_t at = (size_t)j * ( ex.size() - 1 ) + (size_t)i;
		return i < 0 || j < 0 || at >= v.size() ? strtod( "nan", nullptr ) : v[at];
	}
};

#endif
