// The program: the host runs everything.
#include "host.h"

int main( int argc, char** argv ) {
	return hostMain( argc, argv );
}
