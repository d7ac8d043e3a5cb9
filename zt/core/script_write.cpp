// The model script writer: a clump hierarchy as a text model script that
// reads back into the same hierarchy.
//
// The material stack stands for the material state a reader of the script
// would have: at each clump the writer pushes it, writes the full state of
// the new top, and before each polygon writes only the differences of the
// polygon's material from the top, applying each line written to the top so
// that it follows what the reader will have. The stack is popped after the
// clump's polygons.

#include "zt/core/script.h"

#include <clocale>
#include <cstdarg>
#include <locale.h>

#include "platform/platform.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/texture.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

namespace {

// Spaces per indentation level.
constexpr int32_t kIndent = 2;

// Flag words as they are written, each with its leading blank.
struct FlagName {
  int32_t bit;
  const char* word;
};
constexpr FlagName kHintNames[] = {{1, " Container"}, {2, " HS"}, {4, " Editable"}};
constexpr FlagName kTextureModeNames[] = {{1, " Lit"}, {2, " Foreshorten"}, {4, " Filter"}};
constexpr FlagName kMaterialModeNames[] = {{8, " Double"}};

// One line (or part of one) through the C locale's number formats; error 6
// when the stream refuses it.
bool put(FILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(file, format, args);
  va_end(args);
  if (written < 0) {
    ZtErrorSet(ZT_ERR_SCRIPT_WRITE);
    return false;
  }
  return true;
}

bool indent(FILE* file, int32_t n) { return n <= 0 || put(file, "%*s", static_cast<int>(n), ""); }

// The words of the given bits, in table order.
template <size_t N>
bool flag_words(FILE* file, const FlagName (&names)[N], int32_t bits) {
  for (const FlagName& name : names)
    if ((bits & name.bit) && !put(file, "%s", name.word)) return false;
  return true;
}

// "<keyword> <words>\n" for the bits; nothing when there are none.
template <size_t N>
bool flag_line(FILE* file, int32_t n, const char* keyword, const FlagName (&names)[N], int32_t bits) {
  if (!bits) return true;
  return indent(file, n) && put(file, "%s", keyword) && flag_words(file, names, bits) && put(file, "\n");
}

// "<keyword> <words>\n", or "<keyword> NULL\n" when no bit is set.
template <size_t N>
bool flag_state_line(FILE* file, int32_t n, const char* keyword, const FlagName (&names)[N], int32_t bits) {
  if (!indent(file, n) || !put(file, "%s", keyword)) return false;
  if (!bits) return put(file, " NULL\n");
  return flag_words(file, names, bits) && put(file, "\n");
}

// "Transform ..." or "TransformJoint ..." with the 16 elements in storage
// order, or the identity keyword when the matrix is marked identity.
bool matrix_line(FILE* file, int32_t n, const ZtMatrix* m, const char* identity, const char* keyword) {
  if (!indent(file, n)) return false;
  if (m->identity) return put(file, "%s\n", identity);
  float e[16];
  ZtMatrixGetElements(m, e);
  return put(file,
             "%s %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f\n\n", keyword, e[0], e[1], e[2], e[3],
             e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]);
}

bool color_line(FILE* file, int32_t n, const ZtColor& c) {
  return indent(file, n) && put(file, "Color %f %f %f\n", c.red, c.green, c.blue);
}

bool light_sampling_line(FILE* file, int32_t n, int32_t sampling) {
  const char* word = sampling == kZtLightFacet ? "Facet" : sampling == kZtLightVertex ? "Vertex" : nullptr;
  if (!word) {
    ZtErrorSet(ZT_ERR_LIGHT_SAMPLING, sampling);
    return false;
  }
  return indent(file, n) && put(file, "LightSampling %s\n", word);
}

// Outline (3) has no script word: such a material cannot be written.
bool geometry_sampling_line(FILE* file, int32_t n, int32_t sampling) {
  const char* word = sampling == kZtGeometryPoints      ? "PointCloud"
                     : sampling == kZtGeometryWireframe ? "WireFrame"
                     : sampling == kZtGeometrySolid     ? "Solid"
                                                        : nullptr;
  if (!word) {
    ZtErrorSet(ZT_ERR_GEOMETRY_SAMPLING, sampling);
    return false;
  }
  return indent(file, n) && put(file, "GeometrySampling %s\n", word);
}

// "Texture <name>" or "Texture NULL". A texture whose name cannot be had
// gets no line (*written false) and the writing goes on.
bool texture_line(FILE* file, int32_t n, ZtTexture* texture, bool* written) {
  *written = false;
  if (!texture) {
    *written = true;
    return indent(file, n) && put(file, "Texture NULL\n");
  }
  char name[kZtTextureNameBytes];
  if (!ZtTextureGetName(texture, name, kZtTextureNameBytes)) return true;
  *written = true;
  return indent(file, n) && put(file, "Texture %s\n", name);
}

// The full material state.
bool material_full(FILE* file, int32_t n, ZtMaterial* m) {
  ZtColor c;
  ZtMaterialGetColor(m, &c);
  bool written = false;
  return color_line(file, n, c) &&
         indent(file, n) &&
         put(file, "Surface %f %f %f\n", ZtMaterialGetAmbient(m), ZtMaterialGetDiffuse(m),
             ZtMaterialGetSpecular(m)) &&
         indent(file, n) && put(file, "Opacity %f\n", ZtMaterialGetOpacity(m)) &&
         light_sampling_line(file, n, ZtMaterialGetLightSampling(m)) &&
         geometry_sampling_line(file, n, ZtMaterialGetGeometrySampling(m)) &&
         flag_state_line(file, n, "TextureModes", kTextureModeNames, ZtMaterialGetTextureModes(m)) &&
         flag_state_line(file, n, "MaterialModes", kMaterialModeNames, ZtMaterialGetMaterialModes(m)) &&
         texture_line(file, n, ZtMaterialGetTexture(m), &written);
}

// The lines that turn the reader's material r into m, each applied to r as
// it is written.
bool material_differences(FILE* file, int32_t n, ZtMaterial* m, ZtMaterial* r) {
  ZtColor cm, cr;
  ZtMaterialGetColor(m, &cm);
  ZtMaterialGetColor(r, &cr);
  if (cm.red != cr.red || cm.green != cr.green || cm.blue != cr.blue) {
    if (!color_line(file, n, cm)) return false;
    ZtMaterialSetColor(r, cm.red, cm.green, cm.blue);
  }

  float am = ZtMaterialGetAmbient(m), dm = ZtMaterialGetDiffuse(m), sm = ZtMaterialGetSpecular(m);
  float ar = ZtMaterialGetAmbient(r), dr = ZtMaterialGetDiffuse(r), sr = ZtMaterialGetSpecular(r);
  if (am != ar && dm != dr && sm != sr) {
    if (!indent(file, n) || !put(file, "Surface %f %f %f\n", am, dm, sm)) return false;
    ZtMaterialSetSurface(r, am, dm, sm);
  } else {
    if (am != ar) {
      if (!indent(file, n) || !put(file, "Ambient %f\n", am)) return false;
      ZtMaterialSetAmbient(r, am);
    }
    if (dm != dr) {
      if (!indent(file, n) || !put(file, "Diffuse %f\n", dm)) return false;
      ZtMaterialSetDiffuse(r, dm);
    }
    if (sm != sr) {
      if (!indent(file, n) || !put(file, "Specular %f\n", sm)) return false;
      ZtMaterialSetSpecular(r, sm);
    }
  }

  float om = ZtMaterialGetOpacity(m);
  if (om != ZtMaterialGetOpacity(r)) {
    if (!indent(file, n) || !put(file, "Opacity %f\n", om)) return false;
    ZtMaterialSetOpacity(r, om);
  }

  int32_t lm = ZtMaterialGetLightSampling(m);
  if (lm != ZtMaterialGetLightSampling(r)) {
    if (!light_sampling_line(file, n, lm)) return false;
    ZtMaterialSetLightSampling(r, lm);
  }

  int32_t gm = ZtMaterialGetGeometrySampling(m);
  if (gm != ZtMaterialGetGeometrySampling(r)) {
    if (!geometry_sampling_line(file, n, gm)) return false;
    ZtMaterialSetGeometrySampling(r, gm);
  }

  int32_t tm = ZtMaterialGetTextureModes(m), tr = ZtMaterialGetTextureModes(r);
  if (tm != tr) {
    if (!flag_line(file, n, "RemoveTextureMode", kTextureModeNames, tr & ~tm) ||
        !flag_line(file, n, "AddTextureMode", kTextureModeNames, tm & ~tr))
      return false;
    ZtMaterialSetTextureModes(r, tm);
  }

  int32_t mm = ZtMaterialGetMaterialModes(m), mr = ZtMaterialGetMaterialModes(r);
  if (mm != mr) {
    if (!flag_line(file, n, "RemoveMaterialMode", kMaterialModeNames, mr & ~mm) ||
        !flag_line(file, n, "AddMaterialMode", kMaterialModeNames, mm & ~mr))
      return false;
    ZtMaterialSetMaterialModes(r, mm);
  }

  ZtTexture* texture = ZtMaterialGetTexture(m);
  if (texture != ZtMaterialGetTexture(r)) {
    bool written = false;
    if (!texture_line(file, n, texture, &written)) return false;
    if (written) ZtMaterialSetTexture(r, texture);
  }
  return true;
}

// "Triangle", "Quad" or "Polygon k" ("...Ext" when tagged), the vertex
// numbers, and the tag.
bool polygon_line(FILE* file, int32_t n, ZtPolygon* polygon) {
  int32_t numbers[kZtPolygonMaxVertices];
  int32_t count = ZtPolygonGetVertexIndices(polygon, numbers);
  if (count < 3) {
    ZtErrorSet(ZT_ERR_POLYGON_TOO_FEW, count);
    return false;
  }
  int32_t tag = ZtPolygonGetTag(polygon);
  const char* ext = tag != 0 ? "Ext" : "";
  if (!indent(file, n)) return false;
  bool ok = count == 3   ? put(file, "Triangle%s", ext)
            : count == 4 ? put(file, "Quad%s", ext)
                         : put(file, "Polygon%s %d", ext, static_cast<int>(count));
  for (int32_t i = 0; ok && i < count; ++i) ok = put(file, " %d", static_cast<int>(numbers[i]));
  if (ok && tag != 0) ok = put(file, " Tag %d", static_cast<int>(tag));
  return ok && put(file, "\n");
}

bool vertex_line(FILE* file, int32_t n, ZtClump* clump, int32_t number) {
  const ZtVertex* v = ZtClumpGetVertexPtr(clump, number);
  if (!v) return false;
  const ZtVector& p = v->position;
  bool hasUV = (v->flags & kZtVertexUVGiven) != 0;
  bool hasNormal = (v->flags & kZtVertexNormalGiven) != 0;
  float uv[2] = {0.0f, 0.0f};
  if (hasUV && !ZtClumpGetVertexUV(clump, number, uv)) return false;
  if (!indent(file, n)) return false;
  if (!hasUV && !hasNormal) return put(file, "Vertex % f % f % f\n", p.x, p.y, p.z);
  if (!put(file, "VertexExt % f % f % f", p.x, p.y, p.z)) return false;
  if (hasNormal && !put(file, " Normal %f %f %f", v->normal.x, v->normal.y, v->normal.z)) return false;
  if (hasUV && !put(file, " UV %f %f", uv[0], uv[1])) return false;
  return put(file, "\n");
}

// Each polygon in the clump's polygon order, after its material's
// differences from the stack top. The walk is over a snapshot rather than a
// for-all so that a texture whose name cannot be had (error 103 pending)
// does not end it.
bool polygons(FILE* file, int32_t n, ZtClump* clump) {
  ZtPointerArray* list = zt_clump_polygon_snapshot(clump);
  if (!list) return false;
  bool ok = true;
  for (int32_t i = 0; ok && i < list->count; ++i) {
    auto* polygon = static_cast<ZtPolygon*>(list->entries[i]);
    ZtMaterial* top = ZtMaterialStackMakePrivate();
    ok = top && material_differences(file, n, ZtPolygonGetMaterial(polygon), top) &&
         polygon_line(file, n, polygon);
  }
  zt_ptrarray_destroy(list);
  return ok;
}

bool clump_body(FILE* file, int32_t n, ZtClump* clump) {
  const int32_t inner = n + 3 * kIndent;
  if (!indent(file, n) || !put(file, "TransformBegin\n")) return false;
  if (!matrix_line(file, n + kIndent, &clump->modellingMatrix, "Identity", "Transform")) return false;
  if (!indent(file, n + kIndent) || !put(file, "JointTransformBegin\n")) return false;
  if (!matrix_line(file, n + 2 * kIndent, &clump->jointMatrix, "IdentityJoint", "TransformJoint"))
    return false;
  if (!indent(file, n + 2 * kIndent) || !put(file, "ClumpBegin\n")) return false;

  if (!ZtMaterialBegin()) return false;
  ZtMaterial* top = ZtMaterialStackMakePrivate();
  if (!top || !material_full(file, inner, top) || !put(file, "\n")) return false;

  if (clump->tag != 0 && (!indent(file, inner) || !put(file, "Tag %d\n", static_cast<int>(clump->tag))))
    return false;
  int32_t hints = clump->hints;
  int32_t defaults = zt_clump_default_hints_get();
  if (hints != defaults) {
    if (!flag_line(file, inner, "RemoveHint", kHintNames, defaults & ~hints) ||
        !flag_line(file, inner, "AddHint", kHintNames, hints & ~defaults))
      return false;
  }
  const char* alignment = clump->axisAlignment == kZtAlignZOrientX   ? " ZOrientX"
                          : clump->axisAlignment == kZtAlignZOrientY ? " ZOrientY"
                          : clump->axisAlignment == kZtAlignXYZ      ? " XYZ"
                                                                     : nullptr;
  if (alignment && (!indent(file, inner) || !put(file, "AxisAlignment%s\n", alignment))) return false;
  if (!put(file, "\n")) return false;

  int32_t vertexCount = ZtClumpGetVertexCount(clump);
  for (int32_t i = 1; i <= vertexCount; ++i)
    if (!vertex_line(file, inner, clump, i)) return false;
  if (!put(file, "\n")) return false;

  if (!polygons(file, inner, clump)) return false;
  if (!ZtMaterialEnd()) return false;

  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!clump_body(file, inner, child)) return false;

  return indent(file, n + 2 * kIndent) && put(file, "ClumpEnd\n") && indent(file, n + kIndent) &&
         put(file, "JointTransformEnd\n") && indent(file, n) && put(file, "TransformEnd\n");
}

// Numbers are written in the C locale whatever the program's locale.
class CLocale {
 public:
  CLocale() {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    saved_ = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
  }
  ~CLocale() {
    if (saved_) uselocale(saved_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  locale_t saved_;
};

}  // namespace

ZtClump* ZtScriptWrite(ZtClump* clump, FILE* file) {
  if (!clump || !file) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  CLocale locale;
  const int32_t depth = zt_material_stack_depth();
  bool ok = put(file, "ModelBegin\n") && clump_body(file, kIndent, clump) && put(file, "ModelEnd\n");
  // A buffered write fails only when it reaches the file.
  if (ok && std::fflush(file) != 0) {
    ZtErrorSet(ZT_ERR_SCRIPT_WRITE);
    ok = false;
  }
  while (zt_material_stack_depth() > depth) ZtMaterialStackPop();
  return ok ? clump : nullptr;
}

int32_t ZtModelScriptWrite(const char* name, ZtClump* clump) {
  if (!name || !clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  FILE* file = host_fopen(name, "w");
  if (!file) {
    ZtErrorSet(ZT_ERR_OPEN, name);
    return 0;
  }
  bool written = ZtScriptWrite(clump, file) != nullptr;
  if (std::fclose(file) != 0) {
    ZtErrorSet(ZT_ERR_WRITE, name);
    return 0;
  }
  return written ? 1 : 0;
}
