// 4x4 float matrices in the row-vector convention.
//
// A point is a row vector: p' = p R + pos, where R is the 3x3 block of the
// rows right, up and at; a direction is v' = v R. The product A B therefore
// means "A first, then B". The w column (the fourth float of each row) is
// (0, 0, 0, 1) after the identity, replace, inverse and orthonormalise
// operations; the affine operations never read it.
//
// `identity` is set only by the identity operation and carried by copies;
// every other write clears it. `changed` is set by every write (copies
// included) and cleared only by the modules that cache what depends on the
// matrix (relighting and the scene sort).
//
// Combine operations (the `op` arguments): 1 replace; 2 pre-concatenate (the
// given transform acts first, in the target's own frame); 3 post-concatenate
// (it acts after, in the frame the target is expressed in). Any other value
// is error 2 with the target unchanged.
//
// Every call that writes a result returns its pointer, or null on failure.
// Public calls that take a matrix check it for null (error 1); the zt_
// helpers trust their arguments.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct ZtMatrix {
  float right[4];   // row 0: image of the x axis, then w
  float up[4];      // row 1: image of the y axis, then w
  float at[4];      // row 2: image of the z axis, then w
  float pos[4];     // row 3: translation, then w
  uint8_t identity; // 1 only after the identity operation (and its copies)
  uint8_t changed;  // 1 after any write; consumers clear it
};

constexpr int32_t kZtCombineReplace = 1;
constexpr int32_t kZtCombinePreConcat = 2;
constexpr int32_t kZtCombinePostConcat = 3;

// Creation and copies. Matrices come from the pool "matrixlist".
ZtMatrix* ZtMatrixCreate();
ZtMatrix* ZtMatrixDestroy(ZtMatrix* m);
ZtMatrix* ZtMatrixDuplicate(const ZtMatrix* m);
ZtMatrix* ZtMatrixCopy(const ZtMatrix* src, ZtMatrix* dst);
ZtMatrix* ZtMatrixSetIdentity(ZtMatrix* m);
int32_t ZtMatrixIsIdentity(const ZtMatrix* m);

// Element access. Element k of an array is row k/4, column k%4; the
// transposed forms swap the two.
ZtMatrix* ZtMatrixSetElements(ZtMatrix* m, const float elements[16]);
float* ZtMatrixGetElements(const ZtMatrix* m, float elements[16]);
ZtMatrix* ZtMatrixSetElementsTransposed(ZtMatrix* m, const float elements[16]);
// Writes columns 0..3 of rows 0..2 (12 floats), then 0, 0, 0, 1.
float* ZtMatrixGetElementsTransposed(const ZtMatrix* m, float elements[16]);
ZtMatrix* ZtMatrixSetElement(ZtMatrix* m, int32_t row, int32_t column, float value);
// Column 3 reads as the affine w column (1.0 in row 3, else 0.0), whatever is
// stored; an index outside 0..3 is error 11 and 0.0.
float ZtMatrixGetElement(const ZtMatrix* m, int32_t row, int32_t column);

// Combination and products.
ZtMatrix* ZtMatrixTransform(ZtMatrix* target, const ZtMatrix* m, int32_t op);
// out = a b with the identity shortcut; out may be either operand.
ZtMatrix* ZtMatrixMultiply(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out);
// The raw affine product a b: no shortcut, out's flags and w column untouched;
// out may be either operand.
ZtMatrix* ZtMatrixProduct(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out);
// out = in with orthonormal, right-handed rows (out may be in).
ZtMatrix* ZtMatrixOrthoNormalize(const ZtMatrix* in, ZtMatrix* out);
// out = in inverted (signed determinant); out may be in.
ZtMatrix* ZtMatrixInvert(const ZtMatrix* in, ZtMatrix* out);

// Transforms combined into m by op.
ZtMatrix* ZtMatrixTranslate(ZtMatrix* m, float x, float y, float z, int32_t op);
ZtMatrix* ZtMatrixScale(ZtMatrix* m, float sx, float sy, float sz, int32_t op);
// Rotation by angle degrees about the axis (normalised first; a zero axis is
// error 32). A positive angle turns counter-clockwise seen from the tip of
// the axis: about z by 90 degrees, x goes to y.
ZtMatrix* ZtMatrixRotate(ZtMatrix* m, float x, float y, float z, float angle, int32_t op);
// As ZtMatrixRotate with cos = c and sin = sqrt(1 - c^2), negative when
// sign < 0; c outside -1..1 is error 11.
ZtMatrix* ZtMatrixRotateCos(ZtMatrix* m, float x, float y, float z, float c, float sign, int32_t op);

// Applying a matrix, in place for points and vectors.
ZtVector* ZtMatrixTransformPoint(ZtVector* p, const ZtMatrix* m);
ZtVector* ZtMatrixTransformVector(ZtVector* v, const ZtMatrix* m);
// out = the unit image of the surface normal n (cofactor transform, so it
// stays perpendicular to transformed surfaces); null when it comes out zero.
ZtVector* ZtMatrixTransformNormal(ZtVector* out, const ZtVector* n, const ZtMatrix* m);
// The rotation axis (unit), angle (degrees) and fixed point of m.
ZtMatrix* ZtMatrixGetRotation(ZtMatrix* m, ZtVector* axis, float* angle, ZtVector* centre);

// Helpers for the modules that own matrices (cameras, lights, clumps, the
// builder, the scene sort, the render path). No null checks.
ZtMatrix* zt_matrix_set_identity(ZtMatrix* m);
ZtMatrix* zt_matrix_copy(const ZtMatrix* src, ZtMatrix* dst);
// The same copy, answering the source.
const ZtMatrix* zt_matrix_copy_from(const ZtMatrix* src, ZtMatrix* dst);
// changed = 1, identity = 0.
ZtMatrix* zt_matrix_mark_changed(ZtMatrix* m);
ZtMatrix* zt_matrix_multiply(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out);
// Identity shortcut as zt_matrix_multiply (whole copies); otherwise the 3x3
// product only, out's pos and w column left as they were. out must be
// distinct from a and b.
ZtMatrix* zt_matrix_multiply_rotation(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out);
ZtMatrix* zt_matrix_combine(ZtMatrix* target, const ZtMatrix* m, int32_t op);
// Combine, orthonormalise, and refuse (error 7, target unchanged) a result
// whose handedness is not above 0.9, i.e. a degenerate frame.
ZtMatrix* zt_matrix_combine_orthonormal(ZtMatrix* target, const ZtMatrix* m, int32_t op);
// (right x up) . at; 1.0 for a matrix marked identity.
float zt_matrix_handedness(const ZtMatrix* m);
// Inverse dividing by the absolute determinant: a mirrored matrix yields the
// negated inverse block, which lighting and the scene sort rely on to keep
// facing tests unchanged.
ZtMatrix* zt_matrix_inverse(const ZtMatrix* in, ZtMatrix* out);
// Inverse dividing by the signed determinant; returns the determinant.
float zt_matrix_invert(const ZtMatrix* in, ZtMatrix* out);
// Inverse of a rotation-and-translation matrix (transpose); out distinct from in.
ZtMatrix* zt_matrix_invert_rigid(const ZtMatrix* in, ZtMatrix* out);
ZtMatrix* zt_matrix_set_position(ZtMatrix* m, float x, float y, float z);
ZtVector* zt_matrix_get_position(const ZtMatrix* m, ZtVector* out);
// Point the at (or up) row along (x, y, z) and rebuild the other rows around
// it. A zero direction is error 32 with m unchanged; a degenerate rebuild is
// error 7, with the rows computed so far kept and m still returned.
ZtMatrix* zt_matrix_set_at(ZtMatrix* m, float x, float y, float z);
ZtVector* zt_matrix_get_at(const ZtMatrix* m, ZtVector* out);
ZtMatrix* zt_matrix_set_up(ZtMatrix* m, float x, float y, float z);
ZtVector* zt_matrix_get_up(const ZtMatrix* m, ZtVector* out);
// Turn about m's own x, y or z axis, then orthonormalise in place.
ZtMatrix* zt_matrix_turn_x(ZtMatrix* m, float degrees);
ZtMatrix* zt_matrix_turn_y(ZtMatrix* m, float degrees);
ZtMatrix* zt_matrix_turn_z(ZtMatrix* m, float degrees);
ZtMatrix* zt_matrix_translate_pre(ZtMatrix* m, float x, float y, float z);
ZtMatrix* zt_matrix_translate_post(ZtMatrix* m, float x, float y, float z);
// Combine the mirror diag(-1, 1, 1).
ZtMatrix* zt_matrix_mirror_x(ZtMatrix* m, int32_t op);
// Combine the cross-product matrix K of (x, y, z): p K = (x, y, z) x p.
ZtMatrix* zt_matrix_cross(ZtMatrix* m, float x, float y, float z, int32_t op);
