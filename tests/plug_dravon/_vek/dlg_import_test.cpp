// The import dialog through its messages: the interface fragment is loaded
// into a bare widget tree, files are written to the test's folder, and the
// dialog, the repository and the queue are read back.
#include "dlg_import.h"

#include "kineticbase_trace.h"
#include "queuedmessages.h"
#include "testfiles.h"
#include "vek_data.h"
#include "vek_globals.h"
#include "vek_import.h"
#include "zhostglobals.h"
#include "ztmpstr.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

class ImportDialog : public ZUITree {
  public:
	ZUI* root = nullptr;
	std::vector<std::string> seen; // every message the pump took, as text
	std::vector<QueuedBox> boxes;

	void SetUp() override {
		ZUITree::SetUp();
		root = makeRoot( 1000, 800 );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/dlg_import.zui" ) );
		ASSERT_NE( nullptr, ZUI::zuiFindByName( "importMapperDlg2" ) );
		projectData.clear();
		options.putS( "Vek_rawdataPath", nullptr );
	}
	void TearDown() override {
		dispatch( "type=Vek_ClearImportData2" );
		projectData.clear();
		ZUITree::TearDown();
	}

	static void dispatch( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Begin with a file path (a table value, whatever it holds).
	void begin( const std::string& path, int type = 0, int noUI = 0 ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putS( "type", "Vek_BeginImportData2" );
		m->putS( "filespec", path.c_str() );
		m->putI( "importDataType", type );
		if ( noUI ) m->putI( "noImportUI", 1 );
		zMsgDispatchNow( m );
		pump();
	}
	// Takes every queued message: the dialog's own go to their handlers, the
	// widget settings into the tree; boxes and the rest are recorded.
	void pump() {
		for ( int guard = 0; guard < 100; guard++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) return;
			seen.push_back( zuiMsgText( m ) );
			QueuedBox box;
			if ( readQueuedBox( m, box ) ) {
				boxes.push_back( box );
				delete m;
				continue;
			}
			std::string type = m->getS( "type", "" );
			if ( type == "Vek_ValidateImportColumnData2" || type == "ZUISet" ||
			     type == "Vek_ImportNamedEdited" || type == "Vek_AvgSigmaEdited" )
				zMsgDispatchNow( m );
			else
				delete m;
		}
	}
	std::string file( const char* name, const std::string& text ) {
		std::string path = name;
		EXPECT_EQ( 1, testWriteFile( path.c_str(), text ) );
		return path;
	}
	static ZUI* w( const char* name ) { return ZUI::zuiFindByName( name ); }
	static std::string text( const char* name ) {
		ZUI* z = w( name );
		return z ? z->getS( "text", "" ) : "<none>";
	}
	int buttonDisabled() {
		int v = -1;
		for ( const std::string& s : seen )
			if ( s.find( "toZUI=mapperImportButton2" ) != std::string::npos &&
			     s.find( "key=disabled" ) != std::string::npos )
				v = atoi( s.substr( s.find( "val=" ) + 4 ).c_str() );
		return v;
	}
	void setName( int col, const char* name ) {
		ZUI* e = w( ZTmpStr( "ImportName%d", col ) );
		ASSERT_NE( e, nullptr );
		e->putS( "text", name );
		dispatch( ZTmpStr( "type=Vek_ImportNamedEdited which=%d", col ) );
		pump();
	}
	void finish() {
		dispatch( "type=Vek_FinishImportData2 showDataPlot=1" );
		pump();
	}
	int countSeen( const char* fragment ) {
		int n = 0;
		for ( const std::string& s : seen )
			n += s.find( fragment ) != std::string::npos;
		return n;
	}
};

TEST_F( ImportDialog, BeginShowsTheMapperWithNamesSigmasAndPreview ) {
	begin( file( "run.txt", "Run 7\nsigma 0.1 0.2\ntime A 1.50\n0 1 2\n1 3 4\n2 5 6\n" ) );
	ZUI* d = w( "importMapperDlg2" );
	EXPECT_EQ( d->getI( "hidden", 1 ), 0 );
	EXPECT_EQ( d->getI( "dataLineCount", 0 ), 3 );
	EXPECT_EQ( d->getI( "maxDataLineCols", 0 ), 3 );
	EXPECT_EQ( d->getI( "sigmaLine", 0 ), 1 );
	EXPECT_EQ( d->getI( "labelsLine", 0 ), 2 );
	EXPECT_EQ( text( "importFilename2" ), "run.txt" );
	EXPECT_EQ( text( "headerText" ), "Run 7\n" );
	EXPECT_EQ( text( "importTotalDatapoints2" ), "Datapoints: 3" );
	EXPECT_EQ( text( "importResultDatapoints2" ), "Result Datapoints: 3" );
	// Names: numbers through %g; colours by emptiness.
	EXPECT_EQ( text( "ImportName0" ), "time" );
	EXPECT_EQ( text( "ImportName2" ), "1.5" );
	EXPECT_STREQ( w( "ImportName1" )->getS( "panelColor", "" ), "0xA0C0A0FF" );
	// No sigma editor for the axis; the others show the sigma line's texts.
	EXPECT_EQ( w( "AvgSigma0" ), nullptr );
	EXPECT_EQ( text( "AvgSigma1" ), "0.1" );
	EXPECT_EQ( text( "AvgSigma2" ), "0.2" );
	// Preview cells hold the fields of the block's lines.
	EXPECT_EQ( text( "val_row3_col0" ), "0" );
	EXPECT_EQ( text( "val_row5_col2" ), "6" );
	EXPECT_EQ( buttonDisabled(), 0 );
	EXPECT_NE( nullptr, importHeldLines() );
}

TEST_F( ImportDialog, FinishImportsSelectsAndFreesTheLines ) {
	begin( file( "two.txt", "time A B\n0 1 2\n1 3 4\n" ) );
	finish();
	ASSERT_EQ( projectData.collections.count, 1 );
	TraceCollection* c = projectData.collections.items[0];
	EXPECT_EQ( c->traceIds.count, 2 );
	EXPECT_EQ( c->properties.getI( "highlight", 0 ), 1 );
	EXPECT_EQ( c->properties.getI( "plot", 0 ), 1 );
	EXPECT_STREQ( c->properties.getS( "source", "" ), "two.txt " );
	EXPECT_EQ( nullptr, importHeldLines() );
	EXPECT_EQ( countSeen( "type=Vek_UpdateProjectDataList" ), 1 );
	EXPECT_EQ( w( "importMapperDlg2" )->getI( "hidden", 0 ), 1 );
}

// A sigma of 0 takes the mean of its neighbours' and the import says how
// many rows were so treated in a box of its own, from the dialog and the
// batch path alike.
TEST_F( ImportDialog, SigmasOfZeroAreToldInABox ) {
	for ( int noUI : { 0, 1 } ) {
		SCOPED_TRACE( noUI );
		projectData.clear();
		boxes.clear();
		begin( file( "sigmas.txt", "time A sigma\n0 1 0.1\n1 2 0\n2 3 0.3\n" ), 0, noUI );
		finish();
		ASSERT_EQ( 1, projectData.collections.count );
		KineticTrace* t = projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
		ASSERT_NE( nullptr, t->sigma );
		EXPECT_DOUBLE_EQ( 0.2, t->sigma[1] );
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Sigmas of 0 or Not a Number", boxes[0].title );
		EXPECT_EQ( "1 of the 3 data rows has a sigma of 0 or not a number; each such sigma was taken as the "
		           "mean of the nearest usable sigmas above and below it in its column (the nearest one at "
		           "an end).",
		           boxes[0].text );
	}
}

// Rows at times up to 2e10 (20 s in nanoseconds) are imported like the
// same rows in seconds, without a word; rows the import leaves out are
// told in a box after the import, with how many and why, as in the batch
// path.
TEST_F( ImportDialog, LargeTimesAreKeptAndRowsLeftOutAreTold ) {
	struct Case {
		const char* text;
		int noUI;
		int points;
		const char* box; // empty: none
	} cases[] = {
	    { "time A\n0 1\n5e9 2\n1e10 3\n1.5e10 4\n2e10 5\n", 0, 5, "" },
	    { "time A\n0 1\n5 2\n10 3\n15 4\n20 5\n", 0, 5, "" },
	    { "time A\n-5e9 1\n0 2\nnull 3\n1e10 4\n", 0, 2,
	      "2 of the 4 data rows were left out: 1 without a time that is a finite number; 1 with a time below "
	      "0." },
	    { "time A\n-5 1\n0 2\nnull 3\n10 4\n", 1, 2,
	      "2 of the 4 data rows were left out: 1 without a time that is a finite number; 1 with a time below "
	      "0." },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		projectData.clear();
		boxes.clear();
		begin( file( "times.txt", c.text ), 0, c.noUI );
		finish();
		ASSERT_EQ( 1, projectData.collections.count );
		TraceCollection* col = projectData.collections.items[0];
		ASSERT_EQ( 1, col->traceIds.count );
		EXPECT_EQ( c.points, projectData.getTraceFromId( col->traceIds.items[0] )->cols );
		if ( !*c.box ) {
			EXPECT_TRUE( boxes.empty() );
			continue;
		}
		ASSERT_EQ( 1u, boxes.size() );
		EXPECT_EQ( "Rows Left Out", boxes[0].title );
		EXPECT_EQ( c.box, boxes[0].text );
	}
}

TEST_F( ImportDialog, NameRowsGiveErrorsAndTheButtonState ) {
	begin( file( "names.txt", "time A B\n0 1 2\n1 3 4\n" ) );
	struct Case {
		int col;
		const char* name;
		int disabled;
	} cases[] = {
	    { 0, "A0", 4 },            // no axis: three signals in error, plus no axis
	    { 0, "Concentration", 0 }, // an axis again, any case
	    { 2, "sigma", 0 },         // the sigma of A
	    { 1, "", 2 },              // sigma without a signal before it, and no signal
	    { 1, "time", 2 },          // time, then a sigma: no signal after the axis
	};
	for ( const Case& c : cases ) {
		seen.clear();
		setName( c.col, c.name );
		EXPECT_EQ( buttonDisabled(), c.disabled ) << c.col << " " << c.name;
		EXPECT_STREQ( w( ZTmpStr( "ImportName%d", c.col ) )->getS( "panelColor", "" ),
		              *c.name ? "0xA0C0A0FF" : "0xC0A0A0FF" );
	}
}

TEST_F( ImportDialog, EntriesInErrorColourTheirEditors ) {
	begin( file( "e.txt", "time A\n0 1\n1 2\n" ) );
	w( "importTimeOffset2" )->putS( "text", "abc" );
	w( "AvgSigma1" )->putS( "text", "2x" );
	seen.clear();
	dispatch( "type=Vek_ValidateImportColumnData2" );
	pump();
	EXPECT_EQ( countSeen( "key=textEditTextColor toZUI=importTimeOffset2 type=ZUISet val=0xFF0000FF" ), 1 );
	EXPECT_EQ( buttonDisabled(), 2 );
	// A sigma that reads as 0 becomes "*".
	w( "AvgSigma1" )->putS( "text", "junk" );
	w( "importTimeOffset2" )->putS( "text", " 0.5 " );
	seen.clear();
	dispatch( "type=Vek_ValidateImportColumnData2" );
	pump();
	EXPECT_EQ( text( "AvgSigma1" ), "*" );
	EXPECT_EQ( buttonDisabled(), 0 );
}

TEST_F( ImportDialog, RefusalsShowTheirBoxAndFreeTheLines ) {
	std::string wide;
	for ( int i = 0; i < 2001; i++ )
		wide += "1 ";
	struct Case {
		std::string text;
		int type;
		const char* fragment;
	} cases[] = {
	    { wide + "\n", 0, "more than 2000 columns" },
	    { "time A\n0 1\n", 2, "'wave' column title" },
	    { "words only\n", 0, "unsupported format" },
	    { "\t0 1\n350 1\n", 1, "3D spectra data" }, // a single column
	};
	for ( Case& c : cases ) {
		boxes.clear();
		begin( file( "bad.txt", c.text ), c.type );
		ASSERT_EQ( boxes.size(), 1u ) << c.fragment;
		EXPECT_EQ( boxes[0].title, "Invalid Format" );
		EXPECT_NE( boxes[0].text.find( c.fragment ), std::string::npos ) << boxes[0].text;
		EXPECT_EQ( nullptr, importHeldLines() );
		EXPECT_EQ( projectData.collections.count, 0 );
	}
}

// Import of what cannot be read: a folder (once the end of the whole
// program), a FIFO nobody writes (once a window frozen in its opening), a
// device without end, a file whose reading fails, a missing file, a file
// with a zero byte in a row (once read as a row without its value). Each
// shows "File Error" saying why, at once; the file the dialog holds, its
// mapper and the repository stay, and the held file still imports.
TEST_F( ImportDialog, WhatCannotBeReadIsRefusedWithABoxAndTheHeldFileStays ) {
	using namespace std::string_literals;
	std::string folder = "folder.txt", fifo = "pipe.txt";
	rmdir( folder.c_str() ); // a run stopped short may have left them
	unlink( fifo.c_str() );
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0644 ) );
	begin( file( "held.txt", "time A B\n0 1 2\n1 3 4\n" ) );
	ImportLines* held = importHeldLines();
	ASSERT_NE( nullptr, held );
	struct Case {
		std::string path;
		const char* why;
	} cases[] = {
	    { folder, "it is a folder, not a file" },
	    { fifo, "it is a FIFO (a named pipe), not a regular file" },
	    { "/dev/zero", "it is a device, not a regular file" },
	    { "/proc/self/mem", "reading it failed: Input/output error" },
	    { "missing.txt", "No such file or directory" },
	    { file( "zero.txt", "time A\n0 1\n0.5\0\t0.606531\n1 3\n"s ),
	      "line 3 holds a zero byte, which no text file holds" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.path );
		for ( int type : { 0, 1 } ) {
			boxes.clear();
			begin( c.path, type );
			ASSERT_EQ( 1u, boxes.size() );
			EXPECT_EQ( "File Error", boxes[0].title );
			EXPECT_EQ( std::string( "The file you have selected cannot be imported: " ) + c.why + ".",
			           boxes[0].text );
			EXPECT_EQ( held, importHeldLines() ) << "the held file stays";
			EXPECT_EQ( "held.txt", text( "importFilename2" ) );
			EXPECT_EQ( 0, projectData.collections.count );
		}
	}
	finish();
	ASSERT_EQ( 1, projectData.collections.count );
	EXPECT_STREQ( "held.txt ", projectData.collections.items[0]->properties.getS( "source", "" ) );
	EXPECT_EQ( 2, projectData.collections.items[0]->traceIds.count );
	rmdir( folder.c_str() );
	unlink( fifo.c_str() );
}

TEST_F( ImportDialog, BatchPathRefusesASignalBeforeAnyAxis ) {
	begin( file( "batch.txt", "A time\n1 0\n2 1\n" ), 0, 1 );
	EXPECT_EQ( w( "importMapperDlg2" )->getI( "hidden", 0 ), 1 ); // no interface
	finish();
	ASSERT_EQ( boxes.size(), 1u );
	EXPECT_EQ( boxes[0].title, "Invalid Format" );
	EXPECT_EQ( projectData.collections.count, 0 );
	EXPECT_EQ( projectData.traces.count, 0 );
}

TEST_F( ImportDialog, ASecondFileReplacesTheFirst ) {
	begin( file( "first.txt", "time A\n0 1\n1 2\n" ) );
	begin( file( "second.txt", "time B C\n0 5 6\n1 7 8\n2 9 10\n" ) );
	EXPECT_EQ( text( "importFilename2" ), "second.txt" );
	finish();
	ASSERT_EQ( projectData.collections.count, 1 );
	TraceCollection* c = projectData.collections.items[0];
	ASSERT_EQ( c->traceIds.count, 2 );
	KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[0] );
	EXPECT_STREQ( t->properties.getS( "name", "" ), "B" );
	EXPECT_EQ( t->cols, 3 );
}

TEST_F( ImportDialog, HostileFileNamesStayTheSourceAndQueueNothingElse ) {
	std::string name = "q\"uo'te\\ ;type=QuitApp; x.txt";
	begin( file( name.c_str(), "time A\n0 1\n1 2\n" ) );
	EXPECT_EQ( text( "importFilename2" ), name );
	finish();
	ASSERT_EQ( projectData.collections.count, 1 );
	EXPECT_EQ( std::string( projectData.collections.items[0]->properties.getS( "source", "" ) ), name + " " );
	EXPECT_EQ( countSeen( "QuitApp" ), 0 );
	for ( const std::string& s : seen ) {
		bool known = s.find( "type=ZUI" ) != std::string::npos ||
		             s.find( "type=Vek_ValidateImportColumnData2" ) != std::string::npos ||
		             s.find( "type=Vek_UpdateProjectDataList" ) != std::string::npos;
		EXPECT_TRUE( known ) << s;
	}
}

TEST_F( ImportDialog, TypeButtonsAreExclusiveAndSeriesIsPreset ) {
	begin( file( "series.txt", "time 1e-6 2e-6\n0 1 2\n1 3 4\n" ) );
	EXPECT_EQ( w( "importTypeSeries" )->getI( "selected", 0 ), 1 );
	w( "importTypeSMH" )->putI( "selected", 1 );
	dispatch( "type=Vek_ImportDataType it=importTypeSMH" );
	EXPECT_EQ( w( "importTypeSeries" )->getI( "selected", 1 ), 0 );
	EXPECT_EQ( w( "importTypeSMH" )->getI( "selected", 0 ), 1 );
	finish();
	ASSERT_EQ( projectData.collections.count, 1 );
	// SMH: running sums normalised by 4 (a value >= 1), then 1 - v.
	KineticTrace* t = projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
	EXPECT_DOUBLE_EQ( t->data[0], 0.75 );
	EXPECT_DOUBLE_EQ( t->data[1], 0.0 );
	EXPECT_FALSE( t->properties.has( "concentration" ) );
}

TEST_F( ImportDialog, AveragingByNFromTheDialog ) {
	begin( file( "avg.txt", "time A\n0 1\n1 2\n2 3\n3 4\n4 5\n" ) );
	w( "importAvgN2" )->putI( "val", 2 );
	seen.clear();
	dispatch( "type=Vek_ValidateImportColumnData2" );
	pump();
	EXPECT_EQ( text( "importResultDatapoints2" ), "Result Datapoints: 3" );
	finish();
	KineticTrace* t = projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
	ASSERT_EQ( t->cols, 3 );
	EXPECT_DOUBLE_EQ( t->time[0], 0.5 );
	EXPECT_DOUBLE_EQ( t->data[2], 5.0 );
}

TEST_F( ImportDialog, MessagesNamingNoColumnChangeNothing ) {
	begin( file( "m.txt", "time A\n0 1\n1 2\n" ) );
	for ( const char* m : { "type=Vek_ImportNamedEdited which=7", "type=Vek_ImportNamedEdited which=-1",
	                        "type=Vek_AvgSigmaEdited which=99", "type=Vek_ImportNamedEdited" } )
		dispatch( m );
	EXPECT_EQ( text( "ImportName1" ), "A" );
	EXPECT_NE( nullptr, importHeldLines() );
	dispatch( "type=Vek_CancelImportData2" );
	EXPECT_EQ( nullptr, importHeldLines() );
	EXPECT_EQ( w( "importMapperDlg2" )->getI( "hidden", 0 ), 1 );
}

} // namespace
