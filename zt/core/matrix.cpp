// 4x4 float matrices in the row-vector convention, and the matrix module.

#include "zt/core/matrix.h"

#include <cmath>
#include <cstring>

#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/math.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/modules.h"

namespace {

// Backs every matrix that ZtMatrixCreate and ZtMatrixDuplicate hand out. It is null until
// zt_matrix_open runs and again after zt_matrix_close, so creation, duplication and destruction
// belong between those two calls. Temporaries in this file live on the call stack instead.
ZtFreeList* g_matrix_pool = nullptr;  // "matrixlist"

// The four rows are separate named arrays, so indexed code goes through here rather than stepping
// a pointer across the struct. Any index other than 0, 1 or 2 selects pos, so callers must check
// the range first.
float* row(ZtMatrix* m, int r) {
  switch (r) {
    case 0: return m->right;
    case 1: return m->up;
    case 2: return m->at;
    default: return m->pos;
  }
}

const float* row(const ZtMatrix* m, int r) { return row(const_cast<ZtMatrix*>(m), r); }

ZtVector vec(const float* r) { return {r[0], r[1], r[2]}; }

void store(float* r, const ZtVector& v) {
  r[0] = v.x;
  r[1] = v.y;
  r[2] = v.z;
}

ZtVector cross(const ZtVector& a, const ZtVector& b) {
  ZtVector out;
  ZtVectorCrossProduct(&a, &b, &out);
  return out;
}

float dot(const ZtVector& a, const ZtVector& b) { return ZtVectorDotProduct(&a, &b); }

// Relies on the three combine values being consecutive, with pre-concat between replace and
// post-concat.
bool op_valid(int32_t op) { return op >= kZtCombineReplace && op <= kZtCombinePostConcat; }

// Restores the affine last column. ZtMatrixProduct does not write it, so whoever builds a matrix
// from parts calls this afterwards.
void set_w_column(ZtMatrix* m) {
  m->right[3] = 0.0f;
  m->up[3] = 0.0f;
  m->at[3] = 0.0f;
  m->pos[3] = 1.0f;
}

// A matrix with the given 3x3 block, zero translation and w column
// (0, 0, 0, 1), not marked identity.
ZtMatrix block_matrix(const ZtVector& r, const ZtVector& u, const ZtVector& a) {
  ZtMatrix k;
  store(k.right, r);
  store(k.up, u);
  store(k.at, a);
  store(k.pos, {0.0f, 0.0f, 0.0f});
  set_w_column(&k);
  // The flag is cleared without looking at the values. A clear flag only means that no shortcut
  // may be taken, so it is correct even if the block happens to be the identity.
  k.identity = 0;
  k.changed = 1;
  return k;
}

// Rotation by an angle given as sine s and t = 1 - cosine about a unit axis.
ZtMatrix rotation_matrix(float x, float y, float z, float s, float t) {
  // With s = 1 and t = 1 (90 degrees) about z the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1), so a
  // positive angle turns x towards y. The axis must have unit length, or the diagonal no longer
  // gives a rotation.
  return block_matrix({1.0f - t * (1.0f - x * x), t * x * y + s * z, t * x * z - s * y},
                      {t * x * y - s * z, 1.0f - t * (1.0f - y * y), t * y * z + s * x},
                      {t * x * z + s * y, t * y * z - s * x, 1.0f - t * (1.0f - z * z)});
}

// The inverse of in into out, dividing by det or by |det| (out may be in).
float invert(const ZtMatrix* in, ZtMatrix* out, bool absolute) {
  // All of the input is copied before anything is stored, which is what lets out be the same
  // matrix as in.
  ZtVector r = vec(in->right), u = vec(in->up), a = vec(in->at);
  ZtVector p = vec(in->pos);
  // Columns of the inverse block: the cofactor rows.
  ZtVector c0 = cross(u, a), c1 = cross(a, r), c2 = cross(r, u);
  // The determinant is right . (up x at), taken from a cofactor row that is needed anyway. For a
  // scale by (2, 3, 4) c0 is (12, 0, 0) and det is 24, so the first inverse entry becomes 12 / 24
  // = 0.5.
  float det = dot(r, c0);
  float divisor = absolute ? std::fabs(det) : det;
  // A singular block skips the division and leaves the plain cofactors in out. The returned 0 is
  // the only sign of it, as no error is set here.
  if (divisor != 0.0f) {
    c0 = {c0.x / divisor, c0.y / divisor, c0.z / divisor};
    c1 = {c1.x / divisor, c1.y / divisor, c1.z / divisor};
    c2 = {c2.x / divisor, c2.y / divisor, c2.z / divisor};
  }
  // inverse[i][j] = column j's component i.
  ZtVector i0 = {c0.x, c1.x, c2.x}, i1 = {c0.y, c1.y, c2.y}, i2 = {c0.z, c1.z, c2.z};
  store(out->right, i0);
  store(out->up, i1);
  store(out->at, i2);
  // The inverse translation is -pos times the inverse block, so it has to use the rows after the
  // division.
  out->pos[0] = -(p.x * i0.x + p.y * i1.x + p.z * i2.x);
  out->pos[1] = -(p.x * i0.y + p.y * i1.y + p.z * i2.y);
  out->pos[2] = -(p.x * i0.z + p.y * i1.z + p.z * i2.z);
  set_w_column(out);
  out->changed = 1;
  out->identity = 0;
  return det;
}

// Normalises v, answering its length.
float normalize(ZtVector* v) { return ZtVectorNormalize(v, v); }

// Marks a matrix written by translate, scale, rotate, the mirror or the
// cross-product matrix: never identity afterwards, whatever the operands.
ZtMatrix* finish_transform(ZtMatrix* m) {
  m->identity = 0;
  m->changed = 1;
  return m;
}

// Combine without the op check (op is known to be valid).
ZtMatrix* combine(ZtMatrix* target, const ZtMatrix* m, int32_t op) {
  // Any op that is neither replace nor pre-concat falls through to post-concat, which is why
  // callers must validate op first.
  if (op == kZtCombineReplace) return zt_matrix_copy(m, target);
  ZtMatrix product;
  if (op == kZtCombinePreConcat) {
    zt_matrix_multiply(m, target, &product);
  } else {
    zt_matrix_multiply(target, m, &product);
  }
  return zt_matrix_copy(&product, target);
}

ZtMatrix* rotate_unit(ZtMatrix* m, float x, float y, float z, float s, float t, int32_t op) {
  // The check comes before any write, so a bad op leaves the matrix as it was.
  if (!op_valid(op)) {
    ZtErrorSet(ZT_ERR_BAD_MODE);
    return nullptr;
  }
  ZtMatrix k = rotation_matrix(x, y, z, s, t);
  combine(m, &k, op);
  return finish_transform(m);
}

// Rebuilds a right-handed basis around `kept`: `third` becomes kept x next,
// then `next` becomes third x kept, each normalized. The axes go in cyclic
// order (right, up, at), so kept = up gives next = at and third = right.
void rebuild_around(const ZtVector& kept, ZtVector& next, ZtVector& third) {
  // The order matters: third is computed from the old next, and next is then rebuilt from the new
  // third. The second product makes next exactly perpendicular to kept, which itself is not
  // altered.
  third = cross(kept, next);
  normalize(&third);
  next = cross(third, kept);
  normalize(&next);
}

ZtMatrix* orthonormalize(const ZtMatrix* in, ZtMatrix* out) {
  // A flagged identity is already orthonormal, so it is copied and keeps its flag. Every other
  // path clears the flag.
  if (in->identity) return zt_matrix_copy(in, out);
  ZtVector r = vec(in->right), u = vec(in->up), a = vec(in->at);
  // The rows are normalised before they are compared, so the dot products below are cosines and
  // row length does not affect the choice. The lengths themselves serve only to find zero rows.
  float lr = normalize(&r);
  float lu = normalize(&u);
  float la = normalize(&a);
  out->pos[0] = in->pos[0];
  out->pos[1] = in->pos[1];
  out->pos[2] = in->pos[2];
  out->pos[3] = in->pos[3];
  // Keep the pair of rows closest to perpendicular (a zero row is never
  // kept); the third row is rebuilt from them, then the partner from the
  // rebuilt row and the kept one.
  enum { kKeepUp, kKeepRight, kKeepAt } keep;
  // Each choice names the kept row, and its partner is the next one in cyclic order: up pairs with
  // at, at with right, right with up. A zero right row therefore selects up, whose pair does not
  // involve right.
  if (lr <= 0.0f) {
    keep = kKeepUp;
  } else if (lu <= 0.0f) {
    keep = kKeepAt;
  } else if (la <= 0.0f) {
    keep = kKeepRight;
  } else {
    // The smallest absolute cosine marks the best pair. With d0 = 0.3, d1 = 0.1 and d2 = 0.2 the
    // else branch runs, d1 >= d2 is false, and at is kept with right as its partner, the pair that
    // d1 measures.
    float d0 = std::fabs(dot(u, a));
    float d1 = std::fabs(dot(a, r));
    float d2 = std::fabs(dot(r, u));
    if (d0 < d1) {
      keep = d0 < d2 ? kKeepUp : kKeepRight;
    } else {
      keep = d1 >= d2 ? kKeepRight : kKeepAt;
    }
  }
  switch (keep) {
    case kKeepUp:
      rebuild_around(u, a, r);
      break;
    case kKeepRight:
      rebuild_around(r, u, a);
      break;
    case kKeepAt:
      rebuild_around(a, r, u);
      break;
  }
  store(out->right, r);
  store(out->up, u);
  store(out->at, a);
  out->right[3] = 0.0f;
  out->up[3] = 0.0f;
  out->at[3] = 0.0f;
  out->changed = 1;
  out->identity = 0;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module

int32_t zt_matrix_open() {
  g_matrix_pool = ZtFreeListCreate("matrixlist", static_cast<int32_t>(sizeof(ZtMatrix)));
  if (!g_matrix_pool) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return 0;
  }
  return zt_matrix_stacks_open();
}

int32_t zt_matrix_close() {
  // Closing runs in the reverse order of zt_matrix_open: the stacks go first, while the pool still
  // exists.
  zt_matrix_stacks_close();
  ZtFreeListDestroy(g_matrix_pool);
  g_matrix_pool = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Creation and copies

ZtMatrix* ZtMatrixCreate() {
  auto* m = static_cast<ZtMatrix*>(ZtFreeListAlloc(g_matrix_pool));
  if (!m) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  // Sets all sixteen elements and both flags, so the caller does not depend on what the pool's
  // storage held.
  return zt_matrix_set_identity(m);
}

ZtMatrix* ZtMatrixDestroy(ZtMatrix* m) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtFreeListFree(g_matrix_pool, m);
  return m;
}

ZtMatrix* ZtMatrixDuplicate(const ZtMatrix* m) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  auto* copy = static_cast<ZtMatrix*>(ZtFreeListAlloc(g_matrix_pool));
  if (!copy) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  return zt_matrix_copy(m, copy);
}

ZtMatrix* ZtMatrixCopy(const ZtMatrix* src, ZtMatrix* dst) {
  if (!src || !dst) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_copy(src, dst);
}

ZtMatrix* ZtMatrixSetIdentity(ZtMatrix* m) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_set_identity(m);
}

// Reads the flag and never compares elements. A matrix given identity values through
// ZtMatrixSetElements answers 0, because that call clears the flag.
int32_t ZtMatrixIsIdentity(const ZtMatrix* m) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return m->identity ? 1 : 0;
}

// Apart from copying a flagged matrix, this is the one place that sets the identity flag. The
// shortcuts in multiply, invert and orthonormalize trust it, so code that then edits elements must
// clear it.
ZtMatrix* zt_matrix_set_identity(ZtMatrix* m) {
  static constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r) std::memcpy(row(m, r), kIdentity[r], sizeof kIdentity[r]);
  m->identity = 1;
  m->changed = 1;
  return m;
}

// Copies the identity flag along with the rows but sets changed on the destination whatever the
// source's flag says. Copying a matrix onto itself still marks it changed.
ZtMatrix* zt_matrix_copy(const ZtMatrix* src, ZtMatrix* dst) {
  if (src != dst) {
    std::memcpy(dst->right, src->right, sizeof dst->right);
    std::memcpy(dst->up, src->up, sizeof dst->up);
    std::memcpy(dst->at, src->at, sizeof dst->at);
    std::memcpy(dst->pos, src->pos, sizeof dst->pos);
    dst->identity = src->identity;
  }
  dst->changed = 1;
  return dst;
}

// Same copy as zt_matrix_copy, but it returns the source rather than the destination.
const ZtMatrix* zt_matrix_copy_from(const ZtMatrix* src, ZtMatrix* dst) {
  zt_matrix_copy(src, dst);
  return src;
}

// To be called after any direct write to the elements. Without it a matrix that was flagged
// identity would still be treated as one, and the new values would be ignored by the multiply and
// inverse shortcuts.
ZtMatrix* zt_matrix_mark_changed(ZtMatrix* m) {
  m->changed = 1;
  m->identity = 0;
  return m;
}

// ---------------------------------------------------------------------------
// Elements

ZtMatrix* ZtMatrixSetElements(ZtMatrix* m, const float elements[16]) {
  if (!m || !elements) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Element k goes to row k / 4, column k % 4, so k = 13 is pos[1]. The fourth column is stored as
  // given, not forced to (0, 0, 0, 1).
  for (int k = 0; k < 16; ++k) row(m, k / 4)[k % 4] = elements[k];
  return zt_matrix_mark_changed(m);
}

float* ZtMatrixGetElements(const ZtMatrix* m, float elements[16]) {
  if (!m || !elements) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  for (int k = 0; k < 16; ++k) elements[k] = row(m, k / 4)[k % 4];
  return elements;
}

ZtMatrix* ZtMatrixSetElementsTransposed(ZtMatrix* m, const float elements[16]) {
  if (!m || !elements) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Row and column swap roles here: element 7 goes to row 3, column 1, which is pos[1].
  for (int k = 0; k < 16; ++k) row(m, k % 4)[k / 4] = elements[k];
  return zt_matrix_mark_changed(m);
}

float* ZtMatrixGetElementsTransposed(const ZtMatrix* m, float elements[16]) {
  if (!m || !elements) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Columns of the 3x4 block of rows 0..2, then the affine last row.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) elements[c * 3 + r] = row(m, r)[c];
  }
  elements[12] = 0.0f;
  elements[13] = 0.0f;
  elements[14] = 0.0f;
  elements[15] = 1.0f;
  return elements;
}

ZtMatrix* ZtMatrixSetElement(ZtMatrix* m, int32_t row_index, int32_t column, float value) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (row_index < 0 || row_index > 3 || column < 0 || column > 3) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  row(m, row_index)[column] = value;
  return zt_matrix_mark_changed(m);
}

float ZtMatrixGetElement(const ZtMatrix* m, int32_t row_index, int32_t column) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0.0f;
  }
  if (row_index < 0 || row_index > 3 || column < 0 || column > 3) {
    ZtErrorSet(ZT_ERR_RANGE);
    return 0.0f;
  }
  // The last column is answered as the affine constant without reading storage, so a different
  // value written there by a setter is not reported back.
  if (column == 3) return row_index == 3 ? 1.0f : 0.0f;
  return row(m, row_index)[column];
}

// ---------------------------------------------------------------------------
// Products and combination

ZtMatrix* ZtMatrixProduct(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out) {
  // b is read whole first, so out may be either operand.
  const float b0[3] = {b->right[0], b->right[1], b->right[2]};
  const float b1[3] = {b->up[0], b->up[1], b->up[2]};
  const float b2[3] = {b->at[0], b->at[1], b->at[2]};
  const float bp[3] = {b->pos[0], b->pos[1], b->pos[2]};
  // Each row of a is loaded into locals before the same row of out is written, which is what makes
  // out == a work. The fourth column and both flags are left to the caller.
  for (int i = 0; i < 3; ++i) {
    const float* ar = row(a, i);
    float a0 = ar[0], a1 = ar[1], a2 = ar[2];
    float* o = row(out, i);
    for (int j = 0; j < 3; ++j) o[j] = a0 * b0[j] + a1 * b1[j] + a2 * b2[j];
  }
  float p0 = a->pos[0], p1 = a->pos[1], p2 = a->pos[2];
  // Row vectors put a's effect first: a's position is carried through b's block and b's position
  // is added. Float sums depend on order, so rearranging these terms can change the last bits of
  // the result.
  for (int j = 0; j < 3; ++j) out->pos[j] = p0 * b0[j] + bp[j] + p1 * b1[j] + p2 * b2[j];
  return out;
}

ZtMatrix* zt_matrix_multiply(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out) {
  // If either operand is flagged identity the product is a copy of the other one, so its identity
  // flag carries over too; identity times identity stays flagged.
  if (a->identity) return zt_matrix_copy(b, out);
  if (b->identity) return zt_matrix_copy(a, out);
  ZtMatrixProduct(a, b, out);
  set_w_column(out);
  out->changed = 1;
  out->identity = 0;
  return out;
}

ZtMatrix* ZtMatrixMultiply(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out) {
  if (!a || !b || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_multiply(a, b, out);
}

ZtMatrix* zt_matrix_multiply_rotation(const ZtMatrix* a, const ZtMatrix* b, ZtMatrix* out) {
  if (a->identity) return zt_matrix_copy(b, out);
  if (b->identity) return zt_matrix_copy(a, out);
  // Only the 3x3 block is written; out keeps its own pos and fourth column. Operand rows are read
  // while out is being written, so on this path out must be neither a nor b.
  for (int i = 0; i < 3; ++i) {
    const float* ar = row(a, i);
    float* o = row(out, i);
    for (int j = 0; j < 3; ++j) o[j] = ar[0] * b->right[j] + ar[1] * b->up[j] + ar[2] * b->at[j];
  }
  out->changed = 1;
  out->identity = 0;
  return out;
}

ZtMatrix* zt_matrix_combine(ZtMatrix* target, const ZtMatrix* m, int32_t op) {
  if (!op_valid(op)) {
    ZtErrorSet(ZT_ERR_BAD_MODE);
    return nullptr;
  }
  return combine(target, m, op);
}

ZtMatrix* ZtMatrixTransform(ZtMatrix* target, const ZtMatrix* m, int32_t op) {
  if (!target || !m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_combine(target, m, op);
}

// This is the determinant of the 3x3 block: positive for a right-handed frame, negative for a
// mirrored one, and about 1 once the rows are orthonormal.
float zt_matrix_handedness(const ZtMatrix* m) {
  if (m->identity) return 1.0f;
  return dot(cross(vec(m->right), vec(m->up)), vec(m->at));
}

ZtMatrix* zt_matrix_combine_orthonormal(ZtMatrix* target, const ZtMatrix* m, int32_t op) {
  if (!op_valid(op)) {
    ZtErrorSet(ZT_ERR_BAD_MODE);
    return nullptr;
  }
  // The work is done on a local copy, so target is untouched when the result is refused. The test
  // below is written as a negated comparison so that a NaN determinant is refused as well.
  ZtMatrix result;
  zt_matrix_copy(target, &result);
  combine(&result, m, op);
  orthonormalize(&result, &result);
  // The orthonormalised frame is right-handed unless a rebuilt row came out
  // zero, so this refuses exactly the degenerate results.
  if (!(zt_matrix_handedness(&result) > 0.9f)) {
    ZtErrorSet(ZT_ERR_NO_FRAME);
    return nullptr;
  }
  return zt_matrix_copy(&result, target);
}

ZtMatrix* ZtMatrixOrthoNormalize(const ZtMatrix* in, ZtMatrix* out) {
  if (!in || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return orthonormalize(in, out);
}

// ---------------------------------------------------------------------------
// Inverses

float zt_matrix_invert(const ZtMatrix* in, ZtMatrix* out) {
  if (in->identity) {
    zt_matrix_copy(in, out);
    return 1.0f;
  }
  return invert(in, out, false);
}

ZtMatrix* zt_matrix_inverse(const ZtMatrix* in, ZtMatrix* out) {
  if (in->identity) return zt_matrix_copy(in, out);
  invert(in, out, true);
  return out;
}

ZtMatrix* ZtMatrixInvert(const ZtMatrix* in, ZtMatrix* out) {
  if (!in || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_matrix_invert(in, out);
  return out;
}

ZtMatrix* zt_matrix_invert_rigid(const ZtMatrix* in, ZtMatrix* out) {
  if (in->identity) return zt_matrix_copy(in, out);
  // For orthonormal rows the transpose is the inverse, which saves the cofactors and the division.
  // A matrix with scale or shear must go through zt_matrix_invert instead. Reading all rows first
  // lets out be in.
  ZtVector r = vec(in->right), u = vec(in->up), a = vec(in->at), p = vec(in->pos);
  store(out->right, {r.x, u.x, a.x});
  store(out->up, {r.y, u.y, a.y});
  store(out->at, {r.z, u.z, a.z});
  // -(pos R^T): the components of pos along the three rows.
  store(out->pos, {-dot(p, r), -dot(p, u), -dot(p, a)});
  set_w_column(out);
  out->changed = 1;
  out->identity = 0;
  return out;
}

// ---------------------------------------------------------------------------
// Transforms

ZtMatrix* ZtMatrixTranslate(ZtMatrix* m, float x, float y, float z, int32_t op) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Each case edits only the elements that a full product would change. An invalid op returns
  // before anything is written.
  switch (op) {
    case kZtCombineReplace:
      zt_matrix_set_identity(m);
      store(m->pos, {x, y, z});
      break;
    case kZtCombinePreConcat:
      // Along the matrix's own axes.
      for (int j = 0; j < 3; ++j) m->pos[j] = x * m->right[j] + y * m->up[j] + z * m->at[j] + m->pos[j];
      break;
    case kZtCombinePostConcat:
      m->pos[0] += x;
      m->pos[1] += y;
      m->pos[2] += z;
      break;
    default:
      ZtErrorSet(ZT_ERR_BAD_MODE);
      return nullptr;
  }
  return finish_transform(m);
}

ZtMatrix* ZtMatrixScale(ZtMatrix* m, float sx, float sy, float sz, int32_t op) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  switch (op) {
    case kZtCombineReplace:
      zt_matrix_set_identity(m);
      m->right[0] = sx;
      m->up[1] = sy;
      m->at[2] = sz;
      break;
    // Pre-concat scales the rows, that is the matrix's own axes, and leaves pos alone. Post-concat
    // scales the columns, pos included, so with sx = 2 a position x of 5 becomes 10.
    case kZtCombinePreConcat:
      for (int j = 0; j < 3; ++j) {
        m->right[j] *= sx;
        m->up[j] *= sy;
        m->at[j] *= sz;
      }
      break;
    case kZtCombinePostConcat:
      for (int r = 0; r < 4; ++r) {
        float* v = row(m, r);
        v[0] *= sx;
        v[1] *= sy;
        v[2] *= sz;
      }
      break;
    default:
      ZtErrorSet(ZT_ERR_BAD_MODE);
      return nullptr;
  }
  return finish_transform(m);
}

ZtMatrix* ZtMatrixRotate(ZtMatrix* m, float x, float y, float z, float angle, int32_t op) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtVector axis = {x, y, z};
  // The axis may have any length except zero. It is checked before op, so a call with both wrong
  // reports the zero vector.
  if (normalize(&axis) <= 0.0f) {
    ZtErrorSet(ZT_ERR_ZERO_VECTOR);
    return nullptr;
  }
  float s = zt_sin_degrees(angle);
  float t = 1.0f - zt_cos_degrees(angle);
  return rotate_unit(m, axis.x, axis.y, axis.z, s, t, op);
}

ZtMatrix* ZtMatrixRotateCos(ZtMatrix* m, float x, float y, float z, float c, float sign, int32_t op) {
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Written as a negated range test so that NaN fails too. It also keeps the argument of the
  // square root below from going negative.
  if (!(c >= -1.0f && c <= 1.0f)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  ZtVector axis = {x, y, z};
  if (normalize(&axis) <= 0.0f) {
    ZtErrorSet(ZT_ERR_ZERO_VECTOR);
    return nullptr;
  }
  // The cosine alone leaves the turning direction open, and sign settles it: c = 0.5 gives s =
  // 0.866, or -0.866 when sign is negative. Zero counts as positive.
  float s = std::sqrt(1.0f - c * c);
  if (sign < 0.0f) s = -s;
  return rotate_unit(m, axis.x, axis.y, axis.z, s, 1.0f - c, op);
}

ZtVector* ZtMatrixTransformPoint(ZtVector* p, const ZtMatrix* m) {
  // The point is transformed in place, so its coordinates are saved before the first one is
  // overwritten. Vectors below do the same but leave out pos.
  float x = p->x, y = p->y, z = p->z;
  p->x = x * m->right[0] + y * m->up[0] + z * m->at[0] + m->pos[0];
  p->y = x * m->right[1] + y * m->up[1] + z * m->at[1] + m->pos[1];
  p->z = x * m->right[2] + y * m->up[2] + z * m->at[2] + m->pos[2];
  return p;
}

ZtVector* ZtMatrixTransformVector(ZtVector* v, const ZtMatrix* m) {
  float x = v->x, y = v->y, z = v->z;
  v->x = x * m->right[0] + y * m->up[0] + z * m->at[0];
  v->y = x * m->right[1] + y * m->up[1] + z * m->at[1];
  v->z = x * m->right[2] + y * m->up[2] + z * m->at[2];
  return v;
}

ZtVector* ZtMatrixTransformNormal(ZtVector* out, const ZtVector* n, const ZtMatrix* m) {
  ZtVector image;
  if (m->identity) {
    image = *n;
  } else {
    // The cofactor transform: normals stay perpendicular to transformed
    // surfaces under non-uniform scaling.
    ZtVector r = vec(m->right), u = vec(m->up), a = vec(m->at);
    // The cofactor rows for x, y and z are c1, c2 and c0. Under a scale by (2, 1, 1) they are (1,
    // 0, 0), (0, 2, 0) and (0, 0, 2), so the normal (1, 1, 0) becomes (1, 2, 0) before it is
    // normalised.
    ZtVector c0 = cross(r, u), c1 = cross(u, a), c2 = cross(a, r);
    image = {n->x * c1.x + n->y * c2.x + n->z * c0.x, n->x * c1.y + n->y * c2.y + n->z * c0.y,
             n->x * c1.z + n->y * c2.z + n->z * c0.z};
  }
  // A null return tells the caller that the image had no direction, as for a zero normal or a
  // block that flattens it.
  if (ZtVectorNormalize(out, &image) == 0.0f) return nullptr;
  return out;
}

ZtMatrix* ZtMatrixGetRotation(ZtMatrix* m, ZtVector* axis, float* angle, ZtVector* centre) {
  if (!m || !axis || !angle || !centre) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // For a rotation by angle t the trace is 1 + 2 cos t, so w is 2 cos t, and the antisymmetric
  // differences in v are 2 sin t times the axis. Both carry the same factor 2, which cancels in
  // atan2.
  float w = m->right[0] + m->up[1] + m->at[2] - 1.0f;
  ZtVector v = {m->up[2] - m->at[1], m->at[0] - m->right[2], m->right[1] - m->up[0]};
  // The length is never negative, so the angle lies in 0..180 degrees and the axis carries the
  // direction: a turn of -90 about z is reported as 90 about -z. The last factor is 1 / pi.
  float length = ZtVectorNormalize(axis, &v);
  *angle = static_cast<float>(std::atan2(static_cast<double>(length), static_cast<double>(w)) * 180.0 *
                              0.3183098861837907);
  // The w test separates a half turn from no turn at all, since the sine vanishes for both but w
  // is near -2 for the first and near 2 for the second.
  if (length <= 0.01f && w <= 0.0f) {
    // Near a half turn the antisymmetric part vanishes; the axis comes from
    // the symmetric part, read off the largest diagonal element.
    float rx = m->right[0], uy = m->up[1], az = m->at[2];
    // At a half turn each diagonal element is 2 c * c - 1 for its axis component c, so the largest
    // one belongs to the component furthest from zero. The vector built from that row is 4 c times
    // the axis, and normalising removes the factor.
    if (rx > uy && rx > az) {
      v = {2.0f * (1.0f + rx), m->right[1] + m->up[0], m->right[2] + m->at[0]};
    } else if (uy > az) {
      v = {m->up[0] + m->right[1], 2.0f * (1.0f + uy), m->up[2] + m->at[1]};
    } else {
      v = {m->at[0] + m->right[2], m->at[1] + m->up[2], 2.0f * (1.0f + az)};
    }
    ZtVectorNormalize(axis, &v);
  }
  // The fixed point c solves c (I - R) = pos. I - R is singular along the
  // axis, so the axis projector is added to make it invertible, and pos's
  // component along the axis (a screw translation, which no point undoes)
  // is left out: c is the point of the axis line nearest the origin.
  ZtVector a = *axis;
  // Without an axis there is no centre to solve for, so the origin is reported.
  if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) {
    *centre = {0.0f, 0.0f, 0.0f};
    return m;
  }
  ZtVector p = vec(m->pos);
  // For a 90 degree turn about z with pos (1, 0, 5), along is 5 and p becomes (1, 0, 0). The
  // solution is then (0.5, 0.5, 0), which the turn and the x shift of 1 map back onto itself.
  float along = dot(p, a);
  p = {p.x - along * a.x, p.y - along * a.y, p.z - along * a.z};
  ZtMatrix k = block_matrix({1.0f - m->right[0] + a.x * a.x, -m->right[1] + a.x * a.y, -m->right[2] + a.x * a.z},
                            {-m->up[0] + a.y * a.x, 1.0f - m->up[1] + a.y * a.y, -m->up[2] + a.y * a.z},
                            {-m->at[0] + a.z * a.x, -m->at[1] + a.z * a.y, 1.0f - m->at[2] + a.z * a.z});
  ZtMatrix inverse;
  invert(&k, &inverse, false);
  *centre = p;
  ZtMatrixTransformVector(centre, &inverse);
  return m;
}

// ---------------------------------------------------------------------------
// Helpers for the modules that own matrices

ZtMatrix* zt_matrix_set_position(ZtMatrix* m, float x, float y, float z) {
  store(m->pos, {x, y, z});
  // Clears the identity flag even when the position is zero.
  return zt_matrix_mark_changed(m);
}

ZtVector* zt_matrix_get_position(const ZtMatrix* m, ZtVector* out) {
  *out = vec(m->pos);
  return out;
}

ZtVector* zt_matrix_get_at(const ZtMatrix* m, ZtVector* out) {
  *out = vec(m->at);
  return out;
}

ZtVector* zt_matrix_get_up(const ZtMatrix* m, ZtVector* out) {
  *out = vec(m->up);
  return out;
}

namespace {

bool all_zero(float x, float y, float z) { return x == 0.0f && y == 0.0f && z == 0.0f; }

// normalize(a x b) into *out; false (error 7) when it comes out zero.
bool rebuild(const ZtVector& a, const ZtVector& b, ZtVector* out) {
  *out = cross(a, b);
  if (normalize(out) <= 0.0f) {
    ZtErrorSet(ZT_ERR_NO_FRAME);
    return false;
  }
  return true;
}

// Points the at or up row (`row`, one of m's) along (x, y, z), then
// rebuilds right = up x at and up = at x right. When up and at come out
// parallel the right row is kept; setting up then also rebuilds at from the
// kept right row.
ZtMatrix* set_direction(ZtMatrix* m, float* row, float x, float y, float z) {
  if (all_zero(x, y, z)) {
    ZtErrorSet(ZT_ERR_ZERO_VECTOR);
    return nullptr;
  }
  // Here row is the parameter, which hides the helper function of the same name.
  ZtVector direction = {x, y, z};
  float length = normalize(&direction);
  // Stored before the cross product below, because that reads up and at back from the matrix and
  // must see the new direction.
  store(row, direction);
  if (length <= 0.0f) {
    ZtErrorSet(ZT_ERR_NO_FRAME);
  } else {
    // If at is turned to (0, 1, 0) in an identity matrix, up and at are parallel and this product
    // is zero. Right then stays (1, 0, 0) and the final step gives up = (0, 0, -1), still a
    // right-handed frame.
    ZtVector right = cross(vec(m->up), vec(m->at));
    if (normalize(&right) > 0.0f) {
      store(m->right, right);
    } else if (row == m->up) {
      ZtVector at;
      rebuild(vec(m->right), vec(m->up), &at);
      store(m->at, at);
    }
  }
  ZtVector up;
  // At takes precedence when up is set: with at = (0, 0, 1), a requested up of (0, 1, 1) ends as
  // (0, 1, 0), the part perpendicular to at.
  rebuild(vec(m->at), vec(m->right), &up);
  store(m->up, up);
  return zt_matrix_mark_changed(m);
}

}  // namespace

ZtMatrix* zt_matrix_set_at(ZtMatrix* m, float x, float y, float z) { return set_direction(m, m->at, x, y, z); }

ZtMatrix* zt_matrix_set_up(ZtMatrix* m, float x, float y, float z) { return set_direction(m, m->up, x, y, z); }

// Turns about the matrix's own x axis, as do the y and z versions about theirs. Orthonormalising
// after each step stops rounding from building up over many small turns, and it also removes any
// scale the matrix had.
ZtMatrix* zt_matrix_turn_x(ZtMatrix* m, float degrees) {
  rotate_unit(m, 1.0f, 0.0f, 0.0f, zt_sin_degrees(degrees), 1.0f - zt_cos_degrees(degrees), kZtCombinePreConcat);
  return orthonormalize(m, m);
}

ZtMatrix* zt_matrix_turn_y(ZtMatrix* m, float degrees) {
  rotate_unit(m, 0.0f, 1.0f, 0.0f, zt_sin_degrees(degrees), 1.0f - zt_cos_degrees(degrees), kZtCombinePreConcat);
  return orthonormalize(m, m);
}

ZtMatrix* zt_matrix_turn_z(ZtMatrix* m, float degrees) {
  rotate_unit(m, 0.0f, 0.0f, 1.0f, zt_sin_degrees(degrees), 1.0f - zt_cos_degrees(degrees), kZtCombinePreConcat);
  return orthonormalize(m, m);
}

ZtMatrix* zt_matrix_translate_pre(ZtMatrix* m, float x, float y, float z) {
  return ZtMatrixTranslate(m, x, y, z, kZtCombinePreConcat);
}

ZtMatrix* zt_matrix_translate_post(ZtMatrix* m, float x, float y, float z) {
  return ZtMatrixTranslate(m, x, y, z, kZtCombinePostConcat);
}

ZtMatrix* zt_matrix_mirror_x(ZtMatrix* m, int32_t op) {
  switch (op) {
    case kZtCombineReplace:
      zt_matrix_set_identity(m);
      m->right[0] = -1.0f;
      break;
    case kZtCombinePreConcat:
      // Pre-concat flips the matrix's own right axis and leaves the position alone. Post-concat
      // flips the x of every row, pos included, so the whole frame is reflected in the plane x =
      // 0.
      for (float& e : m->right) e = -e;
      break;
    case kZtCombinePostConcat:
      for (int r = 0; r < 4; ++r) row(m, r)[0] = -row(m, r)[0];
      break;
    default:
      ZtErrorSet(ZT_ERR_BAD_MODE);
      return nullptr;
  }
  return finish_transform(m);
}

ZtMatrix* zt_matrix_cross(ZtMatrix* m, float x, float y, float z, int32_t op) {
  if (!op_valid(op)) {
    ZtErrorSet(ZT_ERR_BAD_MODE);
    return nullptr;
  }
  // Multiplying a row vector v by this block gives (x, y, z) x v. For (0, 0, 1) the first row is
  // (0, 1, 0), so the x axis maps to y, as z x x = y requires.
  ZtMatrix k = block_matrix({0.0f, z, -y}, {-z, 0.0f, x}, {y, -x, 0.0f});
  combine(m, &k, op);
  return finish_transform(m);
}
