// Fuzz target: names found in folders and text typed into the file picker.
// The input is cut at zero bytes: the first parts name entries made in a
// scratch folder (a leading "d" makes a folder; names are cut at "/"), the
// last part is typed into the picker (change, enter, set path), then a few
// lines are clicked by the input's bytes. After every step the file list's
// lines must form a tree below the root, and no message may split off.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zmsg.h"
#include "zui_filelist.h"
#include "zuireset.h"

static std::string scratch; // the scratch folder, ending in "/"

static void emptyFolder( const std::string& dir ) {
	DIR* d = opendir( dir.c_str() );
	if ( !d ) return;
	std::vector<std::string> names;
	while ( struct dirent* e = readdir( d ) )
		if ( strcmp( e->d_name, "." ) && strcmp( e->d_name, ".." ) ) names.push_back( e->d_name );
	closedir( d );
	for ( const std::string& n : names ) {
		std::string p = dir + n;
		struct stat st;
		if ( lstat( p.c_str(), &st ) == 0 && S_ISDIR( st.st_mode ) ) {
			emptyFolder( p + "/" );
			rmdir( p.c_str() );
		} else {
			unlink( p.c_str() );
		}
	}
}

static void check( ZUIFileList* l ) {
	const std::vector<ZUIFileLine>& lines = l->lines;
	if ( lines.empty() ) return;
	if ( lines[0].path != "/" || lines[0].depth != 0 ) abort();
	int selected = 0;
	for ( size_t i = 1; i < lines.size(); i++ ) {
		const ZUIFileLine& a = lines[i - 1];
		const ZUIFileLine& b = lines[i];
		if ( b.depth < 1 || b.depth > a.depth + 1 ) abort();
		if ( b.depth == a.depth + 1 &&
		     ( !a.isDir || !a.isOpen || b.path.compare( 0, a.path.size(), a.path ) ) )
			abort();
		if ( b.nameOffset < 0 || b.nameLen < 1 || (size_t)( b.nameOffset + b.nameLen ) != b.path.size() )
			abort();
		if ( b.isDir != ( b.path.back() == '/' ) ) abort();
		selected += b.selected;
	}
	if ( selected > 1 ) abort();
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	if ( scratch.empty() ) {
		char t[] = "/tmp/zuipickerfuzzXXXXXX";
		if ( !mkdtemp( t ) ) abort();
		scratch = std::string( t ) + "/";
	}
	std::vector<std::string> parts( 1 );
	for ( size_t i = 0; i < size; i++ ) {
		if ( data[i] == 0 )
			parts.emplace_back();
		else
			parts.back() += (char)data[i];
	}
	std::string typed = parts.back();
	parts.pop_back();
	for ( size_t i = 0; i < parts.size() && i < 16; i++ ) {
		if ( parts[i].size() < 2 ) continue;
		std::string n = parts[i].substr( 1 );
		n = n.substr( 0, n.find( '/' ) );
		if ( n.empty() || n == "." || n == ".." || n.size() > 200 ) continue;
		std::string p = scratch + n;
		if ( parts[i][0] == 'd' )
			mkdir( p.c_str(), 0755 );
		else {
			int fd = open( p.c_str(), O_WRONLY | O_CREAT, 0644 );
			if ( fd >= 0 ) close( fd );
		}
	}

	ZUIFilePicker* picker = (ZUIFilePicker*)ZUI::factory( "fuzzPicker", "ZUIFilePicker" );
	ZUIFileList* list = (ZUIFileList*)ZUI::factory( "fuzzList", "ZUIFileList" );
	ZUI* editor = ZUI::factory( "fuzzEditor", "ZUITextEditor" );
	list->attachTo( picker );
	editor->attachTo( picker );
	picker->putS( "textEditorZUI", "fuzzEditor" );
	picker->putS( "okMsg", "type=FuzzOk" );
	list->w = 300, list->h = 2000;

	ZHashTable open;
	open.putS( "type", "ZUIFilePicker_SetPath" );
	open.putS( "path", scratch.c_str() );
	picker->handleMsg( &open );
	check( list );
	const char* steps[] = { "ZUIFilePickerTextChange", "ZUIFilePickerTextEnter", "ZUIFilePicker_SetPath" };
	for ( const char* step : steps ) {
		ZHashTable m;
		m.putS( "type", step );
		m.putS( "text", ( scratch + typed ).c_str() );
		m.putS( "path", ( scratch + typed ).c_str() );
		picker->handleMsg( &m );
		check( list );
	}
	for ( size_t i = 0; i < size && i < 8; i++ ) {
		ZHashTable click;
		click.putS( "type", "ZUIMouseClickOn" );
		click.putS( "dir", "D" );
		click.putS( "which", "L" );
		click.putF( "localY", list->h - (float)( data[i] % 64 ) - 0.5f );
		list->handleMsg( &click );
		check( list );
	}
	editor->putS( "text", typed.c_str() );
	ZHashTable ok;
	ok.putS( "type", "ZUIFilePicker_OK" );
	picker->handleMsg( &ok );
	// Every queued message is one of the picker's own, whole.
	while ( ZHashTable* m = zMsgDequeue() ) {
		const char* t = m->getS( "type", "" );
		if ( strcmp( t, "FuzzOk" ) && strcmp( t, "ZUITextEditor_SetText" ) &&
		     strcmp( t, "ZUIFileList_Selected" ) && strncmp( t, "ZUI", 3 ) )
			abort();
		if ( !strcmp( t, "FuzzOk" ) && strcmp( m->getS( "filespec", "" ), typed.c_str() ) ) abort();
		delete m;
	}
	zuiTestDestroyAll();
	emptyFolder( scratch );
	return 0;
}
