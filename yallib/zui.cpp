// zui: the widget base class and its name registry.
#include "zui.h"

#include "ztmpstr.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

ZHashTable ZUI::zuiByNameHash( 64 );
int ZUI::defaultNameCounter = 1;

ZUI::ZUI() : name( nullptr ) {}

ZUI::~ZUI() {
	if ( name ) {
		if ( zuiByNameHash.getp( name ) == this ) zuiByNameHash.putP( name, nullptr, 0, 1 );
		free( name );
	}
}

void ZUI::registerAs( const char* newName ) {
	ZTmpStr generated;
	if ( !newName || !*newName ) {
		generated.set( "zui-%d", defaultNameCounter++ );
		newName = generated;
	}
	assert( !zuiByNameHash.getp( newName ) );
	if ( name ) {
		zuiByNameHash.putP( name, nullptr, 0, 1 );
		free( name );
	}
	name = strdup( newName );
	zuiByNameHash.putP( name, this );
}

ZUI* ZUI::zuiFindByName( const char* name ) {
	if ( !name ) return nullptr;
	return (ZUI*)zuiByNameHash.getp( name );
}
