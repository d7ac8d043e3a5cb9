// The model script reader: the keyword table, the argument forms of each
// keyword, the flag-word lists, and reading scripts by name (includes among
// them).
//
// Each keyword runs one model-builder or mesh-generator call; the reader
// adds only the grammar. Tokens come from the token reader (token.h), which
// leaves a line feed unread, so an argument asked for past the end of its
// line comes back empty and the keyword fails for want of it.

#include "zt/core/script.h"

#include <clocale>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "platform/platform.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/mesh.h"
#include "zt/core/polygon.h"
#include "zt/core/shape_path.h"
#include "zt/core/texture.h"
#include "zt/core/token.h"

namespace {

// Handler results.
constexpr int32_t kFail = 0;
constexpr int32_t kGoOn = 1;
constexpr int32_t kDone = 2;

// Longest tokens kept, in characters; a longer token is cut to this and the
// rest of it dropped.
constexpr int32_t kKeywordChars = 24;    // keywords, option words, word arguments
constexpr int32_t kListWordChars = 23;   // words of the hint and mode lists
constexpr int32_t kProtoNameChars = 31;  // prototype names
constexpr int32_t kIncludeNameChars = 511;
constexpr int32_t kTextureNameChars = 1022;  // texture and mask names
constexpr int32_t kWordBytes = kKeywordChars + 1;

using ZtScriptHandler = int32_t (*)(FILE* file);

// One keyword: its lower-case name and the handler that reads its arguments
// and runs its call, answering kFail, kGoOn or kDone.
struct ZtScriptKeyword {
  char name[28];
  ZtScriptHandler handler;
};

// One word of a flag list and the bits it stands for.
struct ZtScriptFlagWord {
  char name[28];
  int32_t value;
};

// A flag list: its words (ended by an empty name) and its two errors.
struct ZtScriptFlagTable {
  const ZtScriptFlagWord* words;
  int32_t otherWordError;
  int32_t missingListError;
};

constexpr ZtScriptFlagWord kHintWords[] = {{"container", 1}, {"hs", 2}, {"editable", 4}, {"", 0}};
constexpr ZtScriptFlagWord kTextureModeWords[] = {{"lit", 1}, {"foreshorten", 2}, {"filter", 4}, {"", 0}};
constexpr ZtScriptFlagWord kMaterialModeWords[] = {{"double", 8}, {"", 0}};

constexpr ZtScriptFlagTable kHints = {kHintWords, ZT_ERR_SCRIPT_HINT, ZT_ERR_SCRIPT_HINTS_MISSING};
constexpr ZtScriptFlagTable kTextureModes = {kTextureModeWords, ZT_ERR_SCRIPT_TEXTURE_MODE,
                                             ZT_ERR_SCRIPT_TEXTURE_MODES_MISSING};
constexpr ZtScriptFlagTable kMaterialModes = {kMaterialModeWords, ZT_ERR_SCRIPT_MATERIAL_MODE,
                                              ZT_ERR_SCRIPT_MATERIAL_MODES_MISSING};

// Scripts being read at this moment (the outermost one included).
int32_t g_nesting = 0;

// The depths of the modelling, joint and material stacks when the script
// being read began. Its end keywords never pop below them (the levels
// belong to whoever called the reader), and when the script ends the stacks
// go back to them, so that neither a failure nor a transform left open can
// outlive the script.
struct StackFloor {
  int32_t modelling;
  int32_t joint;
  int32_t material;
};
StackFloor g_floor = {0, 0, 0};

StackFloor stack_depths() {
  return {ZtModellingStackDepth(), zt_matrix_stack_depth(zt_joint_stack()), zt_material_stack_depth()};
}

void stacks_unwind(const StackFloor& floor) {
  while (ZtModellingStackDepth() > floor.modelling) ZtModellingStackPop();
  while (zt_matrix_stack_depth(zt_joint_stack()) > floor.joint) zt_matrix_stack_pop(zt_joint_stack());
  while (zt_material_stack_depth() > floor.material) ZtMaterialStackPop();
}

int32_t fail(int32_t code) {
  ZtErrorSet(code);
  return kFail;
}

int32_t result_of(int32_t ok) { return ok ? kGoOn : kFail; }

// Folds the letters A to Z (only those) to lower case.
void lower(char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

bool equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Reads and drops characters up to and including the next line feed, or to
// the end of the file.
void drop_line(FILE* file) {
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && c != '\n');
}

// A token of at most `chars` characters into buffer (chars + 1 bytes); the
// token reader's result.
int32_t token(FILE* file, char* buffer, int32_t chars) {
  return zt_stream_read_token(file, buffer, chars + 1);
}

// A name argument: a token that is there and does not begin with '#' (a
// comment); else error 5.
bool name_argument(FILE* file, char* buffer, int32_t chars) {
  if (token(file, buffer, chars) != 1 || buffer[0] == '#') {
    ZtErrorSet(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
    return false;
  }
  return true;
}

// A word argument, lower-cased; missing or a comment: error 5.
bool word_argument(FILE* file, char* buffer) {
  if (!name_argument(file, buffer, kKeywordChars)) return false;
  lower(buffer);
  return true;
}

// The next option word, lower-cased, into buffer (kWordBytes). False when
// the options end: at the end of the line or of the file, or at a token
// beginning with '#'.
bool next_option(FILE* file, char* buffer) {
  if (token(file, buffer, kKeywordChars) != 1 || buffer[0] == '#') return false;
  lower(buffer);
  return true;
}

// n integers, one token each; error 5 when one is missing or does not
// convert into 32 bits.
bool ints(FILE* file, int32_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (zt_token_read_int(file, &out[i]) != 1) {
      ZtErrorSet(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
      return false;
    }
  }
  return true;
}

// n reals, one token each; error 5 when one is missing, does not convert or
// is not finite (an infinity or NaN would reach positions, boxes and the
// integer conversions of the render path).
bool reals(FILE* file, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (zt_token_read_real(file, &out[i]) != 1 || !std::isfinite(out[i])) {
      ZtErrorSet(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
      return false;
    }
  }
  return true;
}

// The leading real of a word, as strtof reads it in the C locale, when it is
// finite.
bool parse_real(const char* s, float* out) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  int saved = errno;
  float v = c_locale ? strtof_l(s, &end, c_locale) : std::strtof(s, &end);
  errno = saved;
  if (end == s || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A word list over one flag table, into *bits. "null" (any case) alone
// stands for no bits; otherwise every word up to the end of the line or a
// '#' must be in the table.
bool flag_list(FILE* file, const ZtScriptFlagTable& table, int32_t* bits) {
  char word[kListWordChars + 1];
  if (token(file, word, kListWordChars) != 1 || word[0] == '#') {
    ZtErrorSet(table.missingListError);
    return false;
  }
  lower(word);
  if (equal(word, "null")) {
    if (token(file, word, kListWordChars) == 1 && word[0] != '#') {
      ZtErrorSet(table.otherWordError);
      return false;
    }
    *bits = 0;
    return true;
  }
  int32_t value = 0;
  do {
    lower(word);
    const ZtScriptFlagWord* entry = table.words;
    while (entry->name[0] && !equal(entry->name, word)) ++entry;
    if (!entry->name[0]) {
      ZtErrorSet(table.otherWordError);
      return false;
    }
    value |= entry->value;
  } while (token(file, word, kListWordChars) == 1 && word[0] != '#');
  *bits = value;
  return true;
}

template <typename Call>
int32_t flag_keyword(FILE* file, const ZtScriptFlagTable& table, Call call) {
  int32_t bits = 0;
  if (!flag_list(file, table, &bits)) return kFail;
  return result_of(call(bits));
}

// A word argument from a short table of (word, value) pairs; an unknown word
// is `error`. Returns the value, or 0 on failure.
struct WordValue {
  const char* word;
  int32_t value;
};

template <size_t N>
int32_t word_value(FILE* file, const WordValue (&table)[N], int32_t error) {
  char word[kWordBytes];
  if (!word_argument(file, word)) return 0;
  for (const WordValue& entry : table)
    if (equal(entry.word, word)) return entry.value;
  ZtErrorSet(error);
  return 0;
}

// Keywords without arguments.

int32_t kw_model_begin(FILE*) { return result_of(ZtModelBegin()); }
int32_t kw_clump_begin(FILE*) { return result_of(ZtClumpBegin()); }
int32_t kw_material_begin(FILE*) { return result_of(ZtMaterialBegin()); }
int32_t kw_transform_begin(FILE*) { return result_of(ZtTransformBegin()); }
int32_t kw_identity(FILE*) { return result_of(ZtBuildIdentity()); }
int32_t kw_joint_transform_begin(FILE*) { return result_of(ZtJointTransformBegin()); }
int32_t kw_identity_joint(FILE*) { return result_of(ZtBuildIdentityJoint()); }

// The end keywords pop as the builder does, but at the script's floor the
// stack stays, as it stays at its bottom.
int32_t kw_material_end(FILE*) {
  if (zt_material_stack_depth() <= g_floor.material) return kGoOn;
  return result_of(ZtMaterialEnd());
}

int32_t kw_transform_end(FILE*) {
  if (ZtModellingStackDepth() <= g_floor.modelling) return kGoOn;
  return result_of(ZtTransformEnd());
}

int32_t kw_joint_transform_end(FILE*) {
  if (zt_matrix_stack_depth(zt_joint_stack()) <= g_floor.joint) return kGoOn;
  return result_of(ZtJointTransformEnd());
}
int32_t kw_proto_end(FILE*) { return result_of(ZtProtoEnd()); }

int32_t kw_model_end(FILE*) { return ZtModelEnd() ? kDone : kFail; }

// Closes the current clump. While an enclosing clump is open the new one is
// already its child. Otherwise it becomes the script's result (replacing an
// earlier one), and outside a model the script is done.
int32_t kw_clump_end(FILE*) {
  ZtParseContext* ctx = zt_parse_context_top();
  ZtClump* clump = ZtClumpEnd(nullptr);
  if (!clump) return kFail;
  if (ctx->currentCreation) return kGoOn;
  if (ctx->result) ZtClumpDestroy(ctx->result);
  ctx->result = clump;
  return ctx->inModel ? kGoOn : kDone;
}

int32_t kw_proto_begin(FILE* file) {
  char name[kProtoNameChars + 1];
  if (!name_argument(file, name, kProtoNameChars)) return kFail;
  return result_of(ZtProtoBegin(name));
}

int32_t proto_instance(FILE* file, int32_t withMaterial) {
  char name[kProtoNameChars + 1];
  if (!name_argument(file, name, kProtoNameChars)) return kFail;
  return result_of(withMaterial ? ZtProtoInstanceGeometry(name) : ZtProtoInstance(name));
}

int32_t kw_proto_instance(FILE* file) { return proto_instance(file, 0); }
int32_t kw_proto_instance_geometry(FILE* file) { return proto_instance(file, 1); }

// The named script is read in a parse context of its own; as more than two
// contexts then exist its outermost clump is not finalised, and it joins the
// open clump as a part, finalised with the enclosing hierarchy.
int32_t include(FILE* file, int32_t withMaterial) {
  char name[kIncludeNameChars + 1];
  if (!name_argument(file, name, kIncludeNameChars)) return kFail;
  ZtClump* clump = ZtModelScriptRead(name);
  if (!clump) return kFail;
  if (!zt_builder_part_add(clump, withMaterial)) {
    ZtClumpDestroy(clump);
    return kFail;
  }
  return kGoOn;
}

int32_t kw_include(FILE* file) { return include(file, 0); }
int32_t kw_include_geometry(FILE* file) { return include(file, 1); }

// Vertices and polygons.

int32_t kw_vertex(FILE* file) {
  float p[3];
  if (!reals(file, p, 3)) return kFail;
  float uv[2];
  float normal[3];
  bool hasUV = false;
  bool hasNormal = false;
  char word[kWordBytes];
  while (next_option(file, word)) {
    if (equal(word, "uv")) {
      if (!reals(file, uv, 2)) return kFail;
      hasUV = true;
    } else if (equal(word, "normal")) {
      if (!reals(file, normal, 3)) return kFail;
      hasNormal = true;
    } else {
      return fail(ZT_ERR_SCRIPT_UNKNOWN_WORD);
    }
  }
  return result_of(ZtBuildVertexExt(p[0], p[1], p[2], hasUV ? uv : nullptr, hasNormal ? normal : nullptr) != 0);
}

// The "tag" option of the polygon keywords.
bool tag_option(FILE* file, bool* tagged, int32_t* tag) {
  char word[kWordBytes];
  while (next_option(file, word)) {
    if (!equal(word, "tag")) {
      ZtErrorSet(ZT_ERR_SCRIPT_UNKNOWN_WORD);
      return false;
    }
    if (!ints(file, tag, 1)) return false;
    *tagged = true;
  }
  return true;
}

int32_t kw_triangle(FILE* file) {
  int32_t v[3];
  if (!ints(file, v, 3)) return kFail;
  bool tagged = false;
  int32_t tag = 0;
  if (!tag_option(file, &tagged, &tag)) return kFail;
  return result_of(tagged ? ZtBuildTriangleExt(v[0], v[1], v[2], tag) : ZtBuildTriangle(v[0], v[1], v[2]));
}

int32_t kw_quad(FILE* file) {
  int32_t v[4];
  if (!ints(file, v, 4)) return kFail;
  bool tagged = false;
  int32_t tag = 0;
  if (!tag_option(file, &tagged, &tag)) return kFail;
  return result_of(tagged ? ZtBuildQuadExt(v[0], v[1], v[2], v[3], tag) : ZtBuildQuad(v[0], v[1], v[2], v[3]));
}

// The count is read and checked before the vertex numbers. A count the
// library cannot hold is reported and the line passed over; reading goes
// on. A polygon holds at most 255 vertices (its count is one byte).
int32_t kw_polygon(FILE* file) {
  int32_t k = 0;
  if (!ints(file, &k, 1)) return kFail;
  if (k < 3) {
    ZtErrorSet(ZT_ERR_POLYGON_TOO_FEW, k);
    return kGoOn;
  }
  if (k > kZtPolygonMaxVertices) {
    ZtErrorSet(ZT_ERR_POLYGON_TOO_MANY, k);
    return kGoOn;
  }
  int32_t v[kZtPolygonMaxVertices];
  if (!ints(file, v, k)) return kFail;
  bool tagged = false;
  int32_t tag = 0;
  if (!tag_option(file, &tagged, &tag)) return kFail;
  return result_of(tagged ? ZtBuildPolygonExt(k, v, tag) : ZtBuildPolygon(k, v));
}

// Mesh generators.

int32_t kw_block(FILE* file) {
  float s[3];
  if (!reals(file, s, 3)) return kFail;
  return result_of(ZtBuildBlock(s[0], s[1], s[2]));
}

int32_t kw_cylinder(FILE* file) {
  float s[3];
  int32_t sides = 0;
  if (!reals(file, s, 3) || !ints(file, &sides, 1)) return kFail;
  return result_of(ZtBuildCylinder(s[0], s[1], s[2], sides));
}

int32_t kw_cone(FILE* file) {
  float s[2];
  int32_t sides = 0;
  if (!reals(file, s, 2) || !ints(file, &sides, 1)) return kFail;
  return result_of(ZtBuildCone(s[0], s[1], sides));
}

int32_t kw_disc(FILE* file) {
  float s[2];
  int32_t sides = 0;
  if (!reals(file, s, 2) || !ints(file, &sides, 1)) return kFail;
  return result_of(ZtBuildDisc(s[0], s[1], sides));
}

int32_t kw_sphere(FILE* file) {
  float radius = 0.0f;
  int32_t n = 0;
  if (!reals(file, &radius, 1) || !ints(file, &n, 1)) return kFail;
  return result_of(ZtBuildSphere(radius, n));
}

int32_t kw_hemisphere(FILE* file) {
  float radius = 0.0f;
  int32_t n = 0;
  if (!reals(file, &radius, 1) || !ints(file, &n, 1)) return kFail;
  return result_of(ZtBuildHemisphere(radius, n));
}

// Attributes of the open clump.

int32_t kw_tag(FILE* file) {
  int32_t tag = 0;
  if (!ints(file, &tag, 1)) return kFail;
  return result_of(ZtBuildTag(tag));
}

int32_t kw_trace(FILE* file) {
  static constexpr WordValue kWords[] = {{"on", 2}, {"off", 1}};
  int32_t value = word_value(file, kWords, ZT_ERR_SCRIPT_TRACE);
  if (!value) return kFail;
  zt_setting_trace_set(value);
  return kGoOn;
}

int32_t kw_hints(FILE* file) { return flag_keyword(file, kHints, ZtBuildHints); }
int32_t kw_add_hint(FILE* file) { return flag_keyword(file, kHints, ZtBuildAddHints); }
int32_t kw_remove_hint(FILE* file) { return flag_keyword(file, kHints, ZtBuildRemoveHints); }

int32_t kw_axis_alignment(FILE* file) {
  static constexpr WordValue kWords[] = {
      {"null", 1}, {"none", 1}, {"zorientx", 2}, {"zorienty", 3}, {"xyz", 4}};
  int32_t mode = word_value(file, kWords, ZT_ERR_SCRIPT_AXIS_ALIGNMENT);
  if (!mode) return kFail;
  return result_of(ZtBuildAxisAlignment(mode));
}

// The current material.

int32_t kw_color(FILE* file) {
  float c[3];
  if (!reals(file, c, 3)) return kFail;
  return result_of(ZtBuildColor(c[0], c[1], c[2]));
}

int32_t kw_ambient(FILE* file) {
  float v = 0.0f;
  if (!reals(file, &v, 1)) return kFail;
  return result_of(ZtBuildAmbient(v));
}

int32_t kw_diffuse(FILE* file) {
  float v = 0.0f;
  if (!reals(file, &v, 1)) return kFail;
  return result_of(ZtBuildDiffuse(v));
}

int32_t kw_specular(FILE* file) {
  float v = 0.0f;
  if (!reals(file, &v, 1)) return kFail;
  return result_of(ZtBuildSpecular(v));
}

// "surface a d s", or "surface Intrinsic" (exactly so), which leaves the
// material as it is. The first word may stand on a later line: the word
// reader passes over line ends and '#' comments.
int32_t kw_surface(FILE* file) {
  char word[kZtFileWordChars + 1];
  if (!zt_file_read_word(file, word)) return fail(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
  if (equal(word, "Intrinsic")) return kGoOn;
  float s[3];
  if (!parse_real(word, &s[0])) return fail(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
  if (!reals(file, s + 1, 2)) return kFail;
  if (!ZtMaterialStackMakePrivate()) return kFail;
  return result_of(ZtBuildAmbient(s[0]) && ZtBuildDiffuse(s[1]) && ZtBuildSpecular(s[2]));
}

int32_t kw_opacity(FILE* file) {
  float v = 0.0f;
  if (!reals(file, &v, 1)) return kFail;
  return result_of(ZtBuildOpacity(v));
}

int32_t kw_geometry_sampling(FILE* file) {
  static constexpr WordValue kWords[] = {{"pointcloud", 1}, {"wireframe", 2}, {"solid", 4}};
  int32_t sampling = word_value(file, kWords, ZT_ERR_GEOMETRY_SAMPLING_WORD);
  if (!sampling) return kFail;
  ZtBuildGeometrySampling(sampling);
  return kGoOn;
}

int32_t kw_light_sampling(FILE* file) {
  static constexpr WordValue kWords[] = {{"facet", 1}, {"vertex", 2}};
  int32_t sampling = word_value(file, kWords, ZT_ERR_LIGHT_SAMPLING_WORD);
  if (!sampling) return kFail;
  ZtBuildLightSampling(sampling);
  return kGoOn;
}

// "texture null" (the exact word in any case) clears the texture without
// reading options; any other name is looked up as written, with an optional
// "mask" file whose dark pixels clear the texture's.
int32_t kw_texture(FILE* file) {
  char name[kTextureNameChars + 1];
  if (!name_argument(file, name, kTextureNameChars)) return kFail;
  if (std::strlen(name) == 4) {
    char folded[5];
    std::memcpy(folded, name, sizeof folded);
    lower(folded);
    if (equal(folded, "null")) return result_of(ZtBuildTexture(nullptr));
  }
  char mask[kTextureNameChars + 1];
  bool hasMask = false;
  char word[kWordBytes];
  while (next_option(file, word)) {
    if (!equal(word, "mask")) return fail(ZT_ERR_SCRIPT_UNKNOWN_WORD);
    if (!name_argument(file, mask, kTextureNameChars)) return kFail;
    hasMask = true;
  }
  return result_of(ZtBuildTextureExt(name, hasMask ? mask : nullptr));
}

int32_t kw_texture_modes(FILE* file) { return flag_keyword(file, kTextureModes, ZtBuildTextureModes); }
int32_t kw_add_texture_mode(FILE* file) { return flag_keyword(file, kTextureModes, ZtBuildAddTextureModes); }
int32_t kw_remove_texture_mode(FILE* file) {
  return flag_keyword(file, kTextureModes, ZtBuildRemoveTextureModes);
}
int32_t kw_material_modes(FILE* file) { return flag_keyword(file, kMaterialModes, ZtBuildMaterialModes); }
int32_t kw_add_material_mode(FILE* file) {
  return flag_keyword(file, kMaterialModes, ZtBuildAddMaterialModes);
}
int32_t kw_remove_material_mode(FILE* file) {
  return flag_keyword(file, kMaterialModes, ZtBuildRemoveMaterialModes);
}

// The texture settings' setters run for every word accepted, and the
// keyword goes on whatever they answer.
int32_t kw_texture_dithering(FILE* file) {
  static constexpr WordValue kWords[] = {{"on", 1}, {"off", 2}, {"auto", 3}};
  int32_t setting = word_value(file, kWords, ZT_ERR_SCRIPT_TEXTURE_DITHERING);
  if (!setting) return kFail;
  ZtTextureSetDither(setting);
  return kGoOn;
}

int32_t kw_texture_gamma(FILE* file) {
  static constexpr WordValue kWords[] = {{"on", 2}, {"off", 1}};
  int32_t on = word_value(file, kWords, ZT_ERR_SCRIPT_GAMMA_CORRECTION);
  if (!on) return kFail;
  ZtTextureSetGamma(on);
  return kGoOn;
}

// Transforms.

int32_t kw_translate(FILE* file) {
  float v[3];
  if (!reals(file, v, 3)) return kFail;
  return result_of(ZtBuildTranslate(v[0], v[1], v[2]));
}

int32_t kw_scale(FILE* file) {
  float v[3];
  if (!reals(file, v, 3)) return kFail;
  return result_of(ZtBuildScale(v[0], v[1], v[2]));
}

int32_t kw_rotate(FILE* file) {
  float v[4];
  if (!reals(file, v, 4)) return kFail;
  return result_of(ZtBuildRotate(v[0], v[1], v[2], v[3]));
}

int32_t kw_rotate_joint(FILE* file) {
  float v[4];
  if (!reals(file, v, 4)) return kFail;
  return result_of(ZtBuildRotateJoint(v[0], v[1], v[2], v[3]));
}

// 16 numbers: the rows right, up, at and position, each with its fourth
// element.
bool matrix_argument(FILE* file, ZtMatrix* m) {
  float elements[16];
  if (!reals(file, elements, 16)) return false;
  zt_matrix_set_identity(m);
  ZtMatrixSetElements(m, elements);
  return true;
}

int32_t kw_transform(FILE* file) {
  ZtMatrix m;
  if (!matrix_argument(file, &m)) return kFail;
  return result_of(ZtBuildTransform(&m));
}

int32_t kw_transform_joint(FILE* file) {
  ZtMatrix m;
  if (!matrix_argument(file, &m)) return kFail;
  return result_of(ZtBuildTransformJoint(&m));
}

// The keywords in table order; the plain and "ext" forms (and the singular
// and plural mode words) share one handler. The first equal name wins.
constexpr ZtScriptKeyword kKeywords[] = {
    {"modelbegin", kw_model_begin},
    {"clumpbegin", kw_clump_begin},
    {"protobegin", kw_proto_begin},
    {"vertex", kw_vertex},
    {"vertexext", kw_vertex},
    {"triangle", kw_triangle},
    {"triangleext", kw_triangle},
    {"quad", kw_quad},
    {"quadext", kw_quad},
    {"polygon", kw_polygon},
    {"polygonext", kw_polygon},
    {"block", kw_block},
    {"include", kw_include},
    {"includegeometry", kw_include_geometry},
    {"protoinstance", kw_proto_instance},
    {"protoinstancegeometry", kw_proto_instance_geometry},
    {"cylinder", kw_cylinder},
    {"cone", kw_cone},
    {"disc", kw_disc},
    {"sphere", kw_sphere},
    {"hemisphere", kw_hemisphere},
    {"tag", kw_tag},
    {"trace", kw_trace},
    {"hints", kw_hints},
    {"addhint", kw_add_hint},
    {"removehint", kw_remove_hint},
    {"axisalignment", kw_axis_alignment},
    {"materialbegin", kw_material_begin},
    {"color", kw_color},
    {"ambient", kw_ambient},
    {"diffuse", kw_diffuse},
    {"specular", kw_specular},
    {"surface", kw_surface},
    {"geometrysampling", kw_geometry_sampling},
    {"lightsampling", kw_light_sampling},
    {"texture", kw_texture},
    {"textureext", kw_texture},
    {"texturemode", kw_texture_modes},
    {"texturemodes", kw_texture_modes},
    {"addtexturemode", kw_add_texture_mode},
    {"removetexturemode", kw_remove_texture_mode},
    {"materialmode", kw_material_modes},
    {"materialmodes", kw_material_modes},
    {"addmaterialmode", kw_add_material_mode},
    {"removematerialmode", kw_remove_material_mode},
    {"opacity", kw_opacity},
    {"texturedithering", kw_texture_dithering},
    {"texturegammacorrection", kw_texture_gamma},
    {"materialend", kw_material_end},
    {"transformbegin", kw_transform_begin},
    {"translate", kw_translate},
    {"scale", kw_scale},
    {"rotate", kw_rotate},
    {"identity", kw_identity},
    {"transform", kw_transform},
    {"transformend", kw_transform_end},
    {"jointtransformbegin", kw_joint_transform_begin},
    {"rotatejoint", kw_rotate_joint},
    {"identityjoint", kw_identity_joint},
    {"transformjoint", kw_transform_joint},
    {"jointtransformend", kw_joint_transform_end},
    {"protoend", kw_proto_end},
    {"clumpend", kw_clump_end},
    {"modelend", kw_model_end},
    {"", nullptr},
};

static_assert(sizeof kKeywords / sizeof kKeywords[0] == 65, "64 keywords and the end entry");

ZtScriptHandler keyword_handler(const char* word) {
  for (const ZtScriptKeyword* k = kKeywords; k->handler; ++k)
    if (equal(k->name, word)) return k->handler;
  return nullptr;
}

// One line: the keyword's result, or kGoOn for an empty or comment line.
int32_t read_line(FILE* file) {
  char word[kWordBytes];
  int32_t got = token(file, word, kKeywordChars);
  if (got == -1) return fail(ZT_ERR_SCRIPT_BAD_ARGUMENTS);
  if (got == 0 || word[0] == '#') return kGoOn;
  lower(word);
  ZtScriptHandler handler = keyword_handler(word);
  if (!handler) return fail(ZT_ERR_SCRIPT_UNKNOWN_WORD);
  return handler(file);
}

}  // namespace

ZtClump* ZtScriptRead(FILE* file) {
  if (!file) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtParseContext* ctx = zt_parse_context_push();
  if (!ctx) return nullptr;
  ctx->result = nullptr;
  ctx->lineNumber = 0;
  const StackFloor outer = g_floor;
  g_floor = stack_depths();
  ++g_nesting;
  int32_t result;
  do {
    ++ctx->lineNumber;
    result = read_line(file);
    // Whatever follows a keyword's arguments on its line is ignored.
    if (result == kGoOn) drop_line(file);
  } while (result == kGoOn);
  --g_nesting;

  if (result == kFail) {
    zt_parse_context_reset(ctx);
  } else if (!ctx->result) {
    ZtErrorSet(ZT_ERR_SCRIPT_NO_CLUMP);
  }
  stacks_unwind(g_floor);
  g_floor = outer;
  ZtClump* clump = ctx->result;
  ctx->result = nullptr;
  if (!zt_parse_context_pop()) {
    if (clump) ZtClumpDestroy(clump);
    return nullptr;
  }
  return clump;
}

ZtClump* ZtModelScriptRead(const char* name) {
  if (!name) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  const char* found = ZtShapePathFindFile(name);
  if (!found) {
    ZtErrorSet(ZT_ERR_SCRIPT_NOT_FOUND, name);
    return nullptr;
  }
  // Each nested script holds its file open and its reader's frames on the
  // stack; past the limit the include is refused as DOS refused a file once
  // its handles ran out.
  if (g_nesting >= kZtScriptMaxNesting) {
    ZtErrorSet(ZT_ERR_OPEN, found);
    return nullptr;
  }
  FILE* file = host_fopen(found, "r");
  if (!file) {
    ZtErrorSet(ZT_ERR_OPEN, found);
    return nullptr;
  }
  ZtClump* clump = ZtScriptRead(file);
  std::fclose(file);
  return clump;
}
