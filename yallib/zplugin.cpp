// zplugin: the registry of plugins (see zplugin.h).
#include "zplugin.h"

// The table is created by the first registrar rather than statically, because registrars run
// during static initialisation, and C++ does not fix their order across files.
ZHashTable* zPlugins = nullptr;

ZPluginRegister::ZPluginRegister( const char* pluginName, ZHashTable* properties ) {
	if ( !zPlugins ) zPlugins = new ZHashTable( 64 );
	zPlugins->putP( pluginName, properties );
}

ZPluginExportRegister::ZPluginExportRegister( const char* key, void* function, ZHashTable* properties ) {
	properties->putP( key, function );
}

ZPluginExportRegister::ZPluginExportRegister( const char* key, const char* text, ZHashTable* properties ) {
	properties->putS( key, text );
}

int zPluginEnum( int& cursor, ZHashTable*& properties ) {
	if ( !zPlugins ) return 0;
	// The cursor is advanced before the test, so a start of -1 visits slot 0; empty slots and
	// entries that are not pointers are skipped.
	for ( cursor++; cursor < zPlugins->size; cursor++ ) {
		if ( !zPlugins->getKey( cursor ) || zPlugins->getType( cursor ) != zhPTR ) continue;
		ZHashTable* t = (ZHashTable*)zPlugins->getValp( cursor );
		if ( !t ) continue;
		properties = t;
		return 1;
	}
	return 0;
}

ZHashTable* zPluginGet( const char* name ) {
	if ( !zPlugins || !name || !*name ) return nullptr;
	return (ZHashTable*)zPlugins->getp( name, nullptr );
}

void* zPluginExport( const char* name, const char* key ) {
	ZHashTable* t = zPluginGet( name );
	return t ? t->getp( key, nullptr ) : nullptr;
}
