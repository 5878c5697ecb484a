// zhashtable: the typed key/value table, the system's universal record.
//
// Messages, options, widget properties and the property tables of systems,
// experiments, traces and fits are all ZHashTables. Invariants kept here:
// - Open addressing over `size` slots; a slot is null, a live record or a
//   deleted record (flags == zhDELETED, type 0) that keeps its key so later
//   probes pass over it. Before every store a table with numRecords >=
//   size/2 - 1 doubles its slot array, so a new key always finds room.
//   Deleted records are swept out (the live ones rehashed into a fresh array
//   of the same size) once they hold a quarter of the slots, so a table that
//   lives through many stores and deletes of ever new keys keeps empty slots
//   and its probes stay short.
// - One heap block per record: header, key bytes, value bytes, and one hidden
//   zero byte after the value so that any value reads safely as text. The
//   value starts at the first multiple of 8 behind the key (from the record's
//   start), so pointers handed out for in-place edits are aligned.
// - A zhPFR record owns its pointer (released with free when the record is
//   replaced, deleted or cleared; not by the destructor). Nothing read from a
//   block ever owns a pointer (pointer records come back as zhBIN), and a
//   copy of a table stores the source's zhPFR records as zhPTR: the source
//   keeps sole ownership.
// - In thread-safe mode every operation takes the table's mutex exactly once;
//   calls marked alreadyLocked and the *Locked readers take it not at all.
//   Numeric conversions there never touch the shared conversion buffer.
//
// Text forms, dumps and the binary block "1.0" live in zhashtable_forms.cpp.
#ifndef ZHASHTABLE_H
#define ZHASHTABLE_H

#include <stdio.h>

struct PMutex;

// Value type codes (stored in every record).
enum {
	zhBIN = 1, // any bytes, length given by the caller
	zhSTR = 2, // text with its terminating zero byte
	zhS32 = 3, // signed 32-bit integer
	zhU32 = 4, // unsigned 32-bit integer
	zhS64 = 5, // signed 64-bit integer
	zhFLT = 6, // float
	zhDBL = 7, // double
	zhPTR = 8, // pointer the table does not own
	zhPFR = 9, // pointer owned by the table, released with free
};

// Record flag bits.
enum {
	zhDELETED = 1, // the record is deleted (kept for probing)
	zhCHANGED = 2, // the record changed since the flag was last cleared
};

// One stored entry; key and value bytes follow the header in the same block.
struct ZHashRecord {
	unsigned short flags; // zhDELETED / zhCHANGED bits
	unsigned short type;  // value type code; 0 for a deleted record
	int keyLen;           // number of key bytes (a text key counts its zero byte)
	int valLen;           // number of value bytes (a text counts its zero byte)

	char* keyBytes() { return (char*)this + sizeof( ZHashRecord ); }
	char* valBytes() { return (char*)this + valOffset( keyLen ); }
	// Offset of the value from the record's start: behind the key, aligned to 8.
	static int valOffset( int keyLen ) { return ( (int)sizeof( ZHashRecord ) + keyLen + 7 ) & ~7; }
};

class ZHashTable {
  public:
	char* last;      // conversion buffer: the most recent converted value, or null
	int lastLen;     // bytes in `last` (a converted text counts its zero byte)
	int collisions;  // probes that met another key while storing or deleting
	int initialSize; // slot count clear() uses when given none
	int changed;     // table-level changed flag
	int size;        // number of slots; iterate slots 0 .. size - 1
	int numRecords;  // number of live records
	int numDeleted;  // deleted records still holding a slot
	// Counts every change of the records: stores, deletes, clears, and the
	// touches and raw reads that hand out value bytes to write through. A
	// reader that remembers it knows that nothing stored here changed while
	// it is the same.
	unsigned int changes;
	ZHashRecord** records; // slot array of `size` record pointers
	int threadSafe;        // non-zero in thread-safe mode
	PMutex* mutex;         // created by the first setThreadSafe(1); null before

	// Construction and housekeeping ------------------------------------
	ZHashTable( int initialSize = 64 );
	// Copies every live record (zhPFR records become zhPTR: see the header note).
	ZHashTable( const ZHashTable& other );
	ZHashTable& operator=( const ZHashTable& ) = delete;
	virtual ~ZHashTable();
	// Called after every rebuild of the slot array.
	virtual void resetCallback() {}

	// Releases every record (and each zhPFR pointer; with releaseRecords 0 the
	// records are dropped unreleased) and sizes the table anew: newSize below 1
	// means initialSize, any other value also becomes the new initialSize.
	void clear( int newSize = -1, int releaseRecords = 1 );
	// Releases the conversion buffer, then clears.
	void init( int newSize = -1 );
	// Stores every live record of other (in its slot order) with its key,
	// value, type and flags; zhPFR records are stored as zhPTR. Only this
	// table is locked: lock `other` around the call if another thread may
	// write it.
	void copyFrom( const ZHashTable& other );
	void setThreadSafe( int on = 1 );
	int isThreadSafe() { return threadSafe; }
	// Hold the table's lock across several *Locked / alreadyLocked reads.
	void lock();
	void unlock();
	void clearLast();

	// Storing ------------------------------------------------------------
	// The core store: valLen -1 means zero-terminated text (length + 1); a
	// null val deletes the key. A null key does nothing.
	void bputB( const void* key, int keyLen, const void* val, int valLen, int type = zhBIN, int flags = 0,
	            int alreadyLocked = 0 );
	// As bputB; returns the new value bytes (null when it deleted). Not in thread-safe mode.
	void* bputBPtr( const void* key, int keyLen, const void* val, int valLen, int type = zhBIN,
	                int flags = 0 );

	void putS( const char* key, const char* text, int valLen = -1 ); // null text deletes
	void putI( const char* key, int v );
	void putU( const char* key, unsigned int v );
	void putL( const char* key, long long v );
	void putF( const char* key, float v );
	void putD( const char* key, double v );
	void putB( const char* key, const void* bytes, int len );
	// zhPFR when owned, else zhPTR; a null pointer with deleteIfNull deletes the key.
	void putP( const char* key, void* ptr, int owned = 0, int deleteIfNull = 0 );

	void bputS( const void* key, int keyLen, const char* text, int valLen = -1 );
	void bputI( const void* key, int keyLen, int v );
	void bputU( const void* key, int keyLen, unsigned int v );
	void bputL( const void* key, int keyLen, long long v );
	void bputF( const void* key, int keyLen, float v );
	void bputD( const void* key, int keyLen, double v );
	void bputP( const void* key, int keyLen, void* ptr, int owned = 0, int deleteIfNull = 0 );

	// If the key exists, marks it changed and returns its value bytes; else
	// stores a zero value (touchS: the empty text) and returns its bytes. A
	// numeric touch of a value too short for the named type first replaces it
	// by that type (the value converted; a binary value becomes 0), so writes
	// through the pointer stay inside the record. Not in thread-safe mode.
	char* touchS( const void* key, int keyLen = -1 );
	int* touchI( const void* key, int keyLen = -1 );
	unsigned int* touchU( const void* key, int keyLen = -1 );
	long long* touchL( const void* key, int keyLen = -1 );
	float* touchF( const void* key, int keyLen = -1 );
	double* touchD( const void* key, int keyLen = -1 );

	// Looking up (keyLen -1: zero-terminated text key) ---------------------
	int has( const void* key, int keyLen = -1 );
	int getType( const void* key, int keyLen = -1 );
	ZHashRecord* lookup( const void* key, int keyLen = -1, int alreadyLocked = 0 );
	// The core read. On a hit: *valLen (for zhSTR without its zero byte),
	// *type; touch marks record and table changed; with userBuf copies
	// min(*userBufLen, stored length) bytes, puts the stored length into
	// *userBufLen and returns userBuf, else returns the value bytes. On a
	// miss: *valLen 0, *type 0, returns null.
	void* bgetb( const void* key, int keyLen, int* valLen = 0, int* type = 0, int touch = 0,
	             void* userBuf = 0, int* userBufLen = 0, int alreadyLocked = 0 );

	// Converting getters: the default for a missing (or null) key; the stored
	// value itself when it has the requested type; else converted. A binary
	// value holds a number only at that number's width: of another width
	// (bytes a file or a peer may put under any key) the numeric getters
	// answer the default and the first such read of the run is traced.
	// getS: a pointer into the record for text, else into the conversion
	// buffer. With userBuf (and *userBufLen its size) a text is copied there,
	// cut to fit and zero-terminated, *userBufLen gets the stored length, and
	// userBuf is returned. Thread-safe tables need userBuf or alreadyLocked
	// and hold their values as text for getS.
	char* getS( const char* key, const char* dflt = 0, char* userBuf = 0, int* userBufLen = 0,
	            int alreadyLocked = 0 );
	char* getSLocked( const char* key, const char* dflt = 0 );
	int getI( const char* key, int dflt = 0 );
	unsigned int getU( const char* key, unsigned int dflt = 0 );
	long long getL( const char* key, long long dflt = 0 );
	float getF( const char* key, float dflt = 0.f );
	double getD( const char* key, double dflt = 0.0 );
	char* bgetS( const void* key, int keyLen, const char* dflt = 0 ); // not in thread-safe mode
	int bgetI( const void* key, int keyLen, int dflt = 0 );
	unsigned int bgetU( const void* key, int keyLen, unsigned int dflt = 0 );
	long long bgetL( const void* key, int keyLen, long long dflt = 0 );
	float bgetF( const void* key, int keyLen, float dflt = 0.f );
	double bgetD( const void* key, int keyLen, double dflt = 0.0 );
	// 1 when the value read as text equals text (strcmp), else 0.
	int isS( const char* key, const char* text );

	// Exact getters: a present key must hold exactly that type and width.
	int geti( const char* key, int dflt = 0 );
	unsigned int getu( const char* key, unsigned int dflt = 0 );
	long long getl( const char* key, long long dflt = 0 );
	float getf( const char* key, float dflt = 0.f );
	double getd( const char* key, double dflt = 0.0 );
	int bgeti( const void* key, int keyLen, int dflt = 0 );
	unsigned int bgetu( const void* key, int keyLen, unsigned int dflt = 0 );
	long long bgetl( const void* key, int keyLen, long long dflt = 0 );
	float bgetf( const void* key, int keyLen, float dflt = 0.f );
	double bgetd( const void* key, int keyLen, double dflt = 0.0 );
	// Pointer records (zhPTR or zhPFR); getp/bgetp not in thread-safe mode.
	void* getp( const char* key, void* dflt = 0 );
	void* bgetp( const void* key, int keyLen, void* dflt = 0 );
	void* getpLocked( const char* key, void* dflt = 0 );
	// Raw value bytes of any type; not in thread-safe mode.
	void* getb( const char* key, void* dflt = 0 );

	// Converts a value into the conversion buffer (not in thread-safe mode):
	// *out points at the result, *outLen is its length. Returns 1, or 0 for
	// a binary value of another width than the number asked for (the
	// result is then the number 0).
	int convert( int fromType, const void* val, int valLen, int toType, char** out, int* outLen );

	// Slot iteration (empty and deleted slots read as absent; the converting
	// getValI .. getValD give 0 for a binary value that holds no number) ----
	char* getKey( int i, int* keyLen = 0, int alreadyLocked = 0 );
	char* getValS( int i ); // not in thread-safe mode
	int getValI( int i );
	unsigned int getValU( int i );
	long long getValL( int i );
	float getValF( int i );
	double getValD( int i );
	int getVali( int i );
	unsigned int getValu( int i );
	float getValf( int i );
	double getVald( int i );
	void* getValp( int i ); // not in thread-safe mode
	void* getValb( int i, int* valLen = 0, int alreadyLocked = 0 );
	int getType( int i, int alreadyLocked = 0 );
	int getFlags( int i );
	// New array of new zero-terminated copies of every live key; the caller
	// releases each key and the array with delete [].
	char** getKeys( int* count );

	// Changed flags ---------------------------------------------------------
	int hasChanged() { return changed; }
	int hasChanged( int i );
	int hasChanged( const void* key, int keyLen = -1 );
	void setChanged( int i );
	void setChanged( const void* key, int keyLen = -1 );
	void clearChanged( int i );
	void clearChanged( const void* key, int keyLen = -1 );
	void clearChangedAll();

	// Text and dump forms (zhashtable_forms.cpp) -----------------------------
	// Parses blank-separated key=value pairs (quoted with ') into text
	// records. Tokens are limited to 16,383 characters: a longer one is cut
	// to that length and stored. Returns 1, or 0 when a token was cut.
	int putEncoded( const char* text );
	// Prints "%s = (%c)%s\n" per live record to stdout; not in thread-safe mode.
	void dump( int flag = 0 );
	// The same lines as a new text (release with delete []); not in thread-safe mode.
	char* dumpToString();

	// Lookup2 hash (initial value 0, key bytes read as signed).
	static unsigned int hash( const void* key, int keyLen );

  private:
	PMutex* lockFor( int alreadyLocked ) { return threadSafe && !alreadyLocked ? mutex : nullptr; }
	void construct( int initialSize );
	void clearLocked( int newSize, int releaseRecords );
	ZHashRecord* live( int i );
	ZHashRecord* find( const void* key, int keyLen );
	ZHashRecord* storeLocked( const void* key, int keyLen, const void* val, int valLen, int type, int flags );
	void deleteLocked( const void* key, int keyLen );
	void rebuild( int newSize );
	int getNumber( const void* key, int keyLen, int toType, void* out );
	void* getExact( const void* key, int keyLen, int type, int alreadyLocked, void* out );
	char* getSCore( const void* key, int keyLen, const char* dflt, char* userBuf, int* userBufLen,
	                int alreadyLocked );
	int getValNumber( int i, int toType, void* out );
	int getValRaw( int i, int width, void* out );
	void* touch( const void* key, int keyLen, int type );
	char* keepText( const char* text, int len );
};

// A new table (64 slots, owned by the caller) holding the printf-formatted
// text parsed by putEncoded. The text is cut at 16,383 characters. Pass
// outside text as an argument ("%s"), never as the format.
ZHashTable* zHashTable( const char* format, ... ) __attribute__( ( format( printf, 1, 2 ) ) );

// Parses the second grammar (keys and values quoted with ' or ") into table
// with putS. Keys and values are limited to 1,023 characters: a longer one is
// cut to that length and stored. Returns 1, or 0 when something was cut.
int zStrHashSplit( const char* text, ZHashTable* table );

// Binary block "1.0". Pack: a new block (release with free) in the writer's
// byte order; *size gets its length when size is not null.
char* zHashTablePack( ZHashTable& table, int* size );
// Stores every record of a "1.0" block into table (existing keys it lacks
// stay); pointer records come back as zhBIN. The whole block is checked
// first: a wrong version text, a size outside 16 .. blockLen (when blockLen
// is given), an absurd record count, negative or oversized lengths, an
// unknown type, a numeric value of the wrong width, or records that do not
// add up to the size make it return 0 with the table unchanged. Returns the
// block's total size.
int zHashTableUnpack( const void* block, ZHashTable& table, int blockLen = -1 );
// An int32 size, then the block. Returns 1, or 0 when writing failed.
int zHashTableSave( ZHashTable& table, FILE* file );
// Reads what zHashTableSave wrote. Returns 1, or 0 (table unchanged) for a
// short, malformed or inconsistent block; the stream position is then
// unspecified.
int zHashTableLoad( FILE* file, ZHashTable& table );

// Private byte-order routines of the table (same behaviour as zendian's).
int zHashTableMachineIsBigEndian();
void zHashTableByteSwap( void* bytes, int n );
size_t zHashTableFreadEndian( void* buffer, size_t size, size_t count, FILE* file, int swap );

#endif
