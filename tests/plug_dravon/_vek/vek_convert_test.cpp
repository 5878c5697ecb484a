// Trace/matrix conversions: round trips both ways, the edge cases of the
// counts and orientation, split and combine (the pseudo-inverse has its
// own test program).
#include "vek_convert.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "zmat.h"

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <random>

namespace {

// Fills each cell with base + 10 i + j, so every cell is distinct and can be matched exactly;
// filled( 3, 4, 1 ) puts 24 at (2, 3).
ZMat filled( int rows, int cols, double base ) {
	ZMat m( rows, cols, zmatF64 );
	for ( int i = 0; i < rows; i++ )
		for ( int j = 0; j < cols; j++ )
			m.putD( i, j, base + 10 * i + j );
	return m;
}

// A trace of `rows` rows over `n` entries at times 0.5 k, value 100 r + k.
std::unique_ptr<KineticTrace> makeTrace( int rows, int n ) {
	std::unique_ptr<KineticTrace> kt( new KineticTrace( rows, n ) );
	std::vector<double> v( rows );
	for ( int k = 0; k < n; k++ ) {
		for ( int r = 0; r < rows; r++ )
			v[r] = 100 * r + k;
		kt->add( 0.5 * k, v.data() );
	}
	return kt;
}

// Data is stored entry by entry with `rows` values per entry, so value r of entry t sits at t *
// rows + r.
double at( KineticTrace& kt, int t, int r ) {
	return kt.data[(size_t)t * kt.rows + r];
}

TEST( ConvertMatrixToTrace, CountsAndOrientation ) {
	ZMat m = filled( 3, 4, 1 );
	double axis[6] = { 10, 11, 12, 13, 14, 15 };
	// With flag 0, matrix rows become trace rows and columns become entries. Entry 3 then takes
	// axis[3], which is 13, and holds column 3.
	std::unique_ptr<KineticTrace> a( ZMatToKineticTrace( m, axis, 0, 0, 0 ) );
	EXPECT_EQ( 3, a->rows );
	EXPECT_EQ( 4, a->cols );
	EXPECT_EQ( 13.0, a->time[3] );
	EXPECT_EQ( m.getD( 2, 3 ), at( *a, 3, 2 ) );
	// Flag 1 transposes: matrix rows become entries, so m(2, 3) is row 3 of entry 2.
	std::unique_ptr<KineticTrace> b( ZMatToKineticTrace( m, axis, 1, 0, 0 ) );
	EXPECT_EQ( 4, b->rows );
	EXPECT_EQ( 3, b->cols );
	EXPECT_EQ( m.getD( 2, 3 ), at( *b, 2, 3 ) );
	// Larger counts: the extra entries sit at coordinate 0 with value 0.
	std::unique_ptr<KineticTrace> c( ZMatToKineticTrace( m, axis, 0, 5, 6 ) );
	EXPECT_EQ( 5, c->rows );
	EXPECT_EQ( 6, c->cols );
	EXPECT_EQ( 0.0, c->time[5] );
	EXPECT_EQ( 0.0, at( *c, 5, 0 ) );
	EXPECT_EQ( 0.0, at( *c, 0, 4 ) );
	EXPECT_EQ( m.getD( 1, 2 ), at( *c, 2, 1 ) );
	// Single precision reads the same values.
	ZMat f( 3, 4, zmatF32 );
	for ( int i = 0; i < 3; i++ )
		for ( int j = 0; j < 4; j++ )
			f.putF( i, j, (float)m.getD( i, j ) );
	// The F32 copy is filled through putF, so conversion has to read by element type; the values
	// are small integers, which are exact in float.
	std::unique_ptr<KineticTrace> d( ZMatToKineticTrace( f, axis, 0, 0, 0 ) );
	EXPECT_EQ( m.getD( 2, 1 ), at( *d, 1, 2 ) );
}

TEST( ConvertMatrixToTrace, AxisRowMatrixGivesSpectrumTrace ) {
	ZMat m( 3, 5, zmatF64 );
	for ( int j = 0; j < 5; j++ ) {
		m.putD( 0, j, 7 * j );
		m.putD( 1, j, 400 + j ); // axis row
		m.putD( 2, j, -j );
	}
	// Row 1 supplies the axis and is dropped. Matrix rows 0 and 2 become trace rows 0 and 1.
	std::unique_ptr<KineticTrace> kt( ZMatWithTimeToKineticTrace( m, 1 ) );
	ASSERT_EQ( 2, kt->rows );
	ASSERT_EQ( 5, kt->cols );
	for ( int j = 0; j < 5; j++ ) {
		EXPECT_EQ( 400.0 + j, kt->time[j] );
		EXPECT_EQ( 7.0 * j, at( *kt, j, 0 ) );
		EXPECT_EQ( -1.0 * j, at( *kt, j, 1 ) );
	}
}

TEST( ConvertRoundTrip, TraceToMatrixToTraceBothOrientations ) {
	std::unique_ptr<KineticTrace> kt = makeTrace( 3, 7 );
	for ( int flag = 0; flag <= 1; flag++ ) {
		// Flag 1 should give a 7 x 3 matrix with one row per entry; flag 0 gives 3 x 7. Passing
		// the original times back must restore every value.
		std::unique_ptr<ZMat> m( KineticTraceToZMat( *kt, flag ) );
		EXPECT_EQ( flag ? 7 : 3, m->rows );
		EXPECT_EQ( flag ? 3 : 7, m->cols );
		std::unique_ptr<KineticTrace> back( ZMatToKineticTrace( *m, kt->time, flag, 0, 0 ) );
		ASSERT_EQ( kt->rows, back->rows );
		ASSERT_EQ( kt->cols, back->cols );
		EXPECT_TRUE( kt->sameTimeEntries( *back ) );
		for ( int t = 0; t < kt->cols; t++ )
			for ( int r = 0; r < kt->rows; r++ )
				EXPECT_EQ( at( *kt, t, r ), at( *back, t, r ) );
	}
}

TEST( ConvertRoundTrip, MatrixToTraceVecToMatrix ) {
	ZMat m = filled( 4, 6, 0.25 );
	double axis[6] = { 0, 1, 2, 3, 4, 5 };
	for ( int flag = 0; flag <= 1; flag++ ) {
		ZTLVec<KineticTrace*> vec;
		// One trace per matrix row for flag 0 (4) or per column for flag 1 (6). The test owns
		// these traces and deletes them after each pass.
		ZMatToKineticTraceVec( m, axis, vec, flag );
		ASSERT_EQ( flag ? 6 : 4, vec.count );
		std::unique_ptr<ZMat> back( KineticTraceVecToZMat( vec, flag ) );
		ASSERT_EQ( m.rows, back->rows );
		ASSERT_EQ( m.cols, back->cols );
		for ( int i = 0; i < m.rows; i++ )
			for ( int j = 0; j < m.cols; j++ )
				EXPECT_EQ( m.getD( i, j ), back->getD( i, j ) );
		for ( int i = 0; i < vec.count; i++ )
			delete vec.items[i];
	}
}

TEST( ConvertTraceToMatrix, RowRangeAndResampling ) {
	std::unique_ptr<KineticTrace> kt = makeTrace( 4, 9 );
	// Trace rows 1 and 2 are taken (start 1, end 3 not included), so matrix row 1 holds trace row
	// 2.
	std::unique_ptr<ZMat> part( KineticTraceToZMat( *kt, 0, nullptr, 0, 1, 3 ) );
	ASSERT_EQ( 2, part->rows );
	EXPECT_EQ( at( *kt, 5, 2 ), part->getD( 1, 5 ) );
	// Values are linear in time, so any interpolation is exact at 1.25.
	double axis[2] = { 1.25, 2.0 };
	// Resampled at 2 axis points with flag 1, giving one row per point and one column per trace
	// row. Time 1.25 is entry 2.5, so row 3 reads 300 + 2.5; time 2.0 is entry 4, so row 0 reads
	// 4.
	std::unique_ptr<ZMat> res( KineticTraceToZMat( *kt, 1, axis, 2 ) );
	ASSERT_EQ( 2, res->rows );
	ASSERT_EQ( 4, res->cols );
	EXPECT_NEAR( 300 + 2.5, res->getD( 0, 3 ), 1e-9 );
	EXPECT_NEAR( 4.0, res->getD( 1, 0 ), 1e-9 );
}

TEST( ConvertTraceToMatrix, NullElementsAreSkipped ) {
	std::unique_ptr<KineticTrace> a = makeTrace( 1, 4 ), b = makeTrace( 2, 4 );
	ZTLVec<KineticTrace*> vec;
	vec.add( a.get() );
	vec.add( nullptr );
	vec.add( b.get() );
	// The null element adds no rows. a gives matrix row 0 and b's two rows follow, so b's row 1
	// lands at matrix row 2.
	std::unique_ptr<ZMat> m( KineticTraceVecToZMat( vec, 0 ) );
	ASSERT_EQ( 3, m->rows );
	ASSERT_EQ( 4, m->cols );
	EXPECT_EQ( at( *b, 3, 1 ), m->getD( 2, 3 ) );
}

TEST( ConvertSplitCombine, SplitReusesAndCombineInverts ) {
	std::unique_ptr<KineticTrace> kt = makeTrace( 3, 5 );
	ZTLVec<KineticTrace*> vec;
	KineticTrace* reused = new KineticTrace( 1, 2 );
	vec.add( reused );
	// Split returns the element count. The existing 1 x 2 trace stays at index 0 and is reshaped
	// to 1 x 5 to hold row 0.
	EXPECT_EQ( 3, kineticTraceSplit( *kt, vec, 0 ) );
	EXPECT_EQ( reused, vec.items[0] );
	for ( int i = 0; i < 3; i++ ) {
		ASSERT_EQ( 1, vec.items[i]->rows );
		ASSERT_EQ( 5, vec.items[i]->cols );
		EXPECT_EQ( at( *kt, 4, i ), at( *vec.items[i], 4, 0 ) );
	}
	std::unique_ptr<KineticTrace> all( kineticTraceCombine( vec ) );
	ASSERT_EQ( 3, all->rows );
	EXPECT_TRUE( kt->sameTimeEntries( *all ) );
	for ( int t = 0; t < 5; t++ )
		for ( int r = 0; r < 3; r++ )
			EXPECT_EQ( at( *kt, t, r ), at( *all, t, r ) );
	// A chosen subset gives just those rows.
	ZTLVec<KineticTrace*> sub;
	// Combine keeps the order of the vector, so item 2 becomes row 0 and item 0 becomes row 1.
	sub.add( vec.items[2] );
	sub.add( vec.items[0] );
	std::unique_ptr<KineticTrace> two( kineticTraceCombine( sub ) );
	EXPECT_EQ( at( *kt, 3, 2 ), at( *two, 3, 0 ) );
	EXPECT_EQ( at( *kt, 3, 0 ), at( *two, 3, 1 ) );
	// Append mode adds three more.
	EXPECT_EQ( 6, kineticTraceSplit( *kt, vec, 1 ) );
	for ( int i = 0; i < vec.count; i++ )
		delete vec.items[i];
	ZTLVec<KineticTrace*> empty;
	// An empty vector still yields a trace, with zero rows.
	std::unique_ptr<KineticTrace> none( kineticTraceCombine( empty ) );
	EXPECT_EQ( 0, none->rows );
}

TEST( ConvertMisc, DiagonalCollectionAndNames ) {
	ZMat v( 3, 1, zmatF64 );
	v.putD( 0, 0, 1 );
	v.putD( 1, 0, 2 );
	v.putD( 2, 0, 3 );
	ZMat d( 3, 3, zmatF64 );
	d.putD( 0, 1, 9 ); // a matrix of the right size is reused as it is
	// d is already 3 x 3, so it is reused without clearing; the 9 at (0, 1) survives while the
	// diagonal is written.
	colVecToDiagMat( v, d );
	EXPECT_EQ( 2.0, d.getD( 1, 1 ) );
	EXPECT_EQ( 9.0, d.getD( 0, 1 ) );
	ZMat e;
	// An empty matrix is sized to 3 x 3 and its off-diagonal comes out zero.
	colVecToDiagMat( v, e );
	EXPECT_EQ( 3, e.rows );
	EXPECT_EQ( 0.0, e.getD( 0, 1 ) );
	EXPECT_EQ( 3.0, e.getD( 2, 2 ) );

	ProjectData pd;
	ZTLVec<KineticTrace*> traces;
	for ( int i = 0; i < 3; i++ )
		traces.add( makeTrace( 1, 4 ).release() );
	for ( int i = 0; i < 3; i++ )
		traces.items[i]->data[2] = 50 + i;
	TraceCollection* tc = pd.addAsCollection( traces );
	// The result has two rows. Row 1 holds 51, the value written into trace 1.
	std::unique_ptr<ZMat> cm( TraceCollectionToZMat( pd, *tc, 2 ) );
	ASSERT_EQ( 2, cm->rows );
	ASSERT_EQ( 4, cm->cols );
	EXPECT_EQ( 51.0, cm->getD( 1, 2 ) );

	struct {
		const char* name;
		bool allowed;
	} names[] = { { "svd_123", true },
	              { "offset_1", true },
	              { "scale_1", false },
	              { "Offset_1", false },
	              { "x_offset_1", false } };
	// Only the prefixes "svd_" and "offset_" pass, matched case-sensitively and only at the start
	// of the name.
	for ( auto& c : names )
		EXPECT_EQ( c.allowed, allowNegativeObservableConstant( c.name ) ) << c.name;
}

} // namespace
