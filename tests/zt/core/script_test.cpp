// Model scripts: the keyword table with good and malformed arguments, the
// flag-word lists, includes (nested, missing, self-including), the restored
// settings, the writer's exact text, the write -> read -> write round trip,
// write failures, and truncated scripts, which must leave nothing behind.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_writer.h"
#include "tests/support/fixture.h"
#include "tests/support/texture_scratch.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/mesh.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/raster.h"
#include "zt/core/script.h"
#include "zt/core/shape_path.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

// The pending error code, unclamped, and the status cleared.
int32_t take_error() {
  // The raw value must be read before the call that clears it. With no error pending the result is
  // 0, so a test can compare directly against 0 for success.
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// Texture width and frame height of the device in these tests.
constexpr int32_t kT = 4;

// An 8-bit bitmap of kT x kT palette indices.
std::string bitmap() {
  // The palette is a grey ramp with 256 entries, and the 16 pixels take the indices 1 to 16, so
  // index 0 is in the palette but used by no pixel.
  BmpFile bmp;
  bmp.width = kT;
  bmp.height = kT;
  bmp.bits = 8;
  for (int i = 0; i < 256; ++i)
    bmp.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  for (int32_t i = 0; i < kT * kT; ++i) bmp.pixels.push_back(static_cast<uint32_t>(i + 1));
  std::vector<uint8_t> bytes = bmp_file_bytes(bmp);
  return std::string(bytes.begin(), bytes.end());
}

// Reads a script held in memory.
ZtClump* read_text(const std::string& text) {
  // fmemopen may refuse a buffer of length zero, so an empty script is read from an empty
  // temporary file instead. The cast drops const only to fit the signature; the stream is opened
  // for reading and does not write to the text.
  FILE* f = text.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) return nullptr;
  // The reader leaves the stream open whether it succeeds or fails, so closing it is up to this
  // function.
  ZtClump* clump = ZtScriptRead(f);
  std::fclose(f);
  return clump;
}

// The writer's text for a hierarchy; *ok tells whether it succeeded.
std::string write_text(ZtClump* clump, bool* ok = nullptr) {
  // open_memstream keeps the buffer pointer and the size up to date only at a flush or close, so
  // the stream is closed before the text is copied. The buffer is malloc'ed and has to be freed
  // here.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  ZtClump* written = ZtScriptWrite(clump, f);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  // The writer signals success by returning the clump it was given. The text is returned in either
  // case, so a test can look at what was written before a failure.
  if (ok) *ok = written == clump;
  return text;
}

// The clump's n-th user polygon (from 1), in polygon order.
ZtPolygon* polygon_of(ZtClump* clump, int32_t n) {
  // The snapshot is a temporary list of pointers, destroyed here; the polygon stays with its
  // clump. Numbers start at 1, so n = 1 reads entries[0]. A number out of range fails the test but
  // does not stop it, and the caller gets null.
  ZtPointerArray* list = zt_clump_polygon_snapshot(clump);
  ZtPolygon* p = list && n >= 1 && n <= list->count ? static_cast<ZtPolygon*>(list->entries[n - 1]) : nullptr;
  zt_ptrarray_destroy(list);
  EXPECT_NE(p, nullptr) << "polygon " << n;
  return p;
}

// The library-wide settings that a script can change, captured as one value so that the state
// before and after a read can be compared in a single check.
struct Settings {
  int32_t trace, dither, gamma, loadMode, paletteOffset;
  bool operator==(const Settings& o) const {
    return trace == o.trace && dither == o.dither && gamma == o.gamma && loadMode == o.loadMode &&
           paletteOffset == o.paletteOffset;
  }
};

Settings settings() {
  // The values must stand in the order of the fields in Settings: all five are int32_t, so a swap
  // would compile without complaint.
  return {zt_setting_trace_get(), ZtTextureGetDither(), ZtTextureGetGamma(), ZtTextureGetLoadMode(),
          ZtTextureGetPaletteOffset()};
}

// In the builder's restore order: the dither and gamma setters may switch
// the load mode, and the palette-offset setter may switch it back.
void settings_restore(const Settings& s) {
  // Trace is put back whatever its value. The four texture settings are put back only when
  // non-zero, so a zero among them leaves the current setting as it is.
  zt_setting_trace_set(s.trace);
  if (s.dither) ZtTextureSetDither(s.dither);
  if (s.gamma) ZtTextureSetGamma(s.gamma);
  if (s.loadMode) ZtTextureSetLoadMode(s.loadMode);
  if (s.paletteOffset) ZtTextureSetPaletteOffset(s.paletteOffset);
}

// The number of levels on the three stacks that scripts push to and pop from. A read or write that
// leaves a level behind, or pops one too many, shows up as a difference here.
struct Depths {
  int32_t modelling, joint, material;
  bool operator==(const Depths& o) const {
    return modelling == o.modelling && joint == o.joint && material == o.material;
  }
};

Depths depths() {
  return {ZtModellingStackDepth(), zt_matrix_stack_depth(zt_joint_stack()), zt_material_stack_depth()};
}

// Stack levels popped keep their matrices and materials for reuse; the pool
// counts are compared without them.
void trim_stacks() {
  // Has to run before pool counts are compared, or levels kept for reuse would look like leaked
  // records.
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
  zt_material_stack_trim();
}

// The shape path names the test's directory; a scratch texture dictionary
// holds what scripts load; the device's texture size is kT.
class Script : public ZtTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the scratch setup uses its directory. The two snapshots
    // come last, so whatever the scratch setup changes belongs to the baseline that TearDown
    // compares against.
    ZtTest::SetUp();
    scratch_.enter(kT, dir_);
    // A fatal failure inside a helper ends only that helper, so it has to be checked here before
    // going on.
    if (HasFatalFailure()) return;
    start_depths_ = depths();
    start_settings_ = settings();
  }
  void TearDown() override {
    // These are EXPECT checks, so a failure still lets the cleanup below run. One parse context is
    // the idle state; a higher count would mean that a read did not unwind its own.
    EXPECT_EQ(depths(), start_depths_);
    EXPECT_EQ(settings(), start_settings_);
    EXPECT_EQ(zt_globals->building, 0);
    EXPECT_EQ(zt_parse_context_count(), 1);
    // The cleanup undoes the setup from the inside out: spare stack levels, then the texture
    // dictionary, then the scratch settings, then the base fixture, whose pool check needs the
    // earlier releases to be done.
    trim_stacks();
    EXPECT_EQ(ZtTextureDictPop(), 1);
    scratch_.restore();
    ZtTest::TearDown();
  }

  // Writes the file, reads it by name.
  ZtClump* read_file(const std::string& name, const std::string& text) {
    write_file(name, text);
    return ZtModelScriptRead(name.c_str());
  }

  TextureScratch scratch_;
  // The state at the start of the test. Many tests compare against it after each case, so that a
  // stray level or setting is pinned to the script that caused it.
  Depths start_depths_{};
  Settings start_settings_{};
};

using ScriptKeywords = Script;
using ScriptFlags = Script;
using ScriptReader = Script;
using ScriptInclude = Script;
using ScriptWriter = Script;
using ScriptRoundTrip = Script;

// Four vertices of a unit square in the z = 0 plane, then the case's lines.
const char kPrefix[] = "clumpbegin\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\n";

// The vertex count includes the four from kPrefix, so a row that adds one vertex expects 5. Rows
// without a clump carry zeros that are not checked.
struct KeywordCase {
  const char* lines;   // between kPrefix and the closing clumpend
  int32_t error;       // pending after the read; 0 none
  bool clump;          // a clump comes back
  int32_t vertices;    // of the clump
  int32_t polygons;
};

// Most bad rows end the read with a code and no clump. A polygon with too few or too many vertices
// (41, 42) is different: the code stays pending, but reading goes on and the clump comes back
// without that polygon.
TEST_F(ScriptKeywords, GoodAndMalformedArgumentsGiveTheirCodes) {
  // Generator rows add to the four prefix vertices. A block adds 8 vertices and 6 faces (12, 6), a
  // five-sided cylinder 2 x 5 vertices (14, 5), and a cone or disc 5 + 1 (10, 5). In the number
  // rows, 2147483648 is one above the largest int32_t and 1e39 is beyond the range of a float, so
  // both count as malformed (5). A # starts a comment, so "vertex 1 2 #3" is short of one number.
  const KeywordCase cases[] = {
      {"", 0, true, 4, 0},
      {"vertex 1 2 3", 0, true, 5, 0},
      {"VERTEX 1 2 3 UV 0.5 0.5", 0, true, 5, 0},
      {"vertexext 1 2 3 normal 0 1 0 uv 1 1", 0, true, 5, 0},
      {"vertex 1 2 3 # a comment", 0, true, 5, 0},
      {"vertex 1 2", 5, false, 0, 0},
      {"vertex 1 2 x", 5, false, 0, 0},
      {"vertex 1 2 #3", 5, false, 0, 0},
      {"vertex 1 2 3 junk", 4, false, 0, 0},
      {"vertex 1 2 3 uv 0.5", 5, false, 0, 0},
      {"vertex 1 2 3 normal 0 1", 5, false, 0, 0},
      {"vertex 1 2 nan", 5, false, 0, 0},
      {"vertex 1 2 inf", 5, false, 0, 0},
      {"vertex 1 2 1e39", 5, false, 0, 0},
      {"vertex 1 2 3 uv 33 0", 11, false, 0, 0},
      {"vertex 1 2 3 normal 0 0 0", 32, false, 0, 0},
      {"triangle 1 2 3", 0, true, 4, 1},
      {"Triangle 1 2 3 tag 7 # x", 0, true, 4, 1},
      {"triangle 1 2 3 anything", 4, false, 0, 0},
      {"triangle 1 2", 5, false, 0, 0},
      {"triangle 1 2 3 tag", 5, false, 0, 0},
      {"triangle 1 2 2147483648", 5, false, 0, 0},
      {"triangle 1 2 9", 25, false, 0, 0},
      {"quad 1 2 3 4", 0, true, 4, 1},
      {"quadext 1 2 3", 5, false, 0, 0},
      {"polygon 4 1 2 3 4 tag 2", 0, true, 4, 1},
      {"polygon 4 1 2 3", 5, false, 0, 0},
      {"polygon 2 1 2", 41, true, 4, 0},
      {"polygon 300 1 2 3", 42, true, 4, 0},
      {"polygon 256 1 2 3", 42, true, 4, 0},
      {"polygon", 5, false, 0, 0},
      {"block 1 2 3", 0, true, 12, 6},
      {"block 1 2", 5, false, 0, 0},
      {"cylinder 1 1 1 5", 0, true, 14, 5},
      {"cylinder 1 1 1", 5, false, 0, 0},
      {"cone 1 1 5", 0, true, 10, 5},
      {"disc 0 1 5", 0, true, 10, 5},
      {"sphere 1 1", 0, true, 10, 8},
      {"sphere 1", 5, false, 0, 0},
      {"hemisphere 1 1", 0, true, 9, 4},
      {"tag 3", 0, true, 4, 0},
      {"tag three", 5, false, 0, 0},
      {"trace on", 0, true, 4, 0},
      {"trace maybe", 53, false, 0, 0},
      {"trace", 5, false, 0, 0},
      {"trace # on", 5, false, 0, 0},
      {"hints null hs", 54, false, 0, 0},
      {"hints", 59, false, 0, 0},
      {"addhint # hs", 59, false, 0, 0},
      {"axisalignment zorientx", 0, true, 4, 0},
      {"axisalignment sideways", 55, false, 0, 0},
      {"axisalignment", 5, false, 0, 0},
      {"color 1 0 0", 0, true, 4, 0},
      {"color 1 0", 5, false, 0, 0},
      {"ambient 0.5", 0, true, 4, 0},
      {"diffuse", 5, false, 0, 0},
      {"surface 0.1 0.2 0.3", 0, true, 4, 0},
      {"surface Intrinsic", 0, true, 4, 0},
      {"surface intrinsic", 5, false, 0, 0},
      {"surface 0.1 0.2", 5, false, 0, 0},
      {"geometrysampling wireframe", 0, true, 4, 0},
      {"geometrysampling outline", 28, false, 0, 0},
      {"lightsampling vertex", 0, true, 4, 0},
      {"lightsampling phong", 30, false, 0, 0},
      {"texturemodes shiny", 58, false, 0, 0},
      {"texturemodes", 60, false, 0, 0},
      {"materialmodes single", 73, false, 0, 0},
      {"removematerialmode", 74, false, 0, 0},
      {"opacity 0.5", 0, true, 4, 0},
      {"texturedithering sometimes", 68, false, 0, 0},
      {"texturegammacorrection maybe", 69, false, 0, 0},
      {"texture NULL", 0, true, 4, 0},
      {"texture", 5, false, 0, 0},
      {"texture brick junk", 4, false, 0, 0},
      {"texture brick mask", 5, false, 0, 0},
      {"translate 1 2 3 junk", 0, true, 4, 0},
      {"rotate 0 0 0 90", 32, false, 0, 0},
      {"transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0", 5, false, 0, 0},
      {"protobegin", 5, false, 0, 0},
      {"protobegin wheel", 37, false, 0, 0},
      {"protoinstance", 5, false, 0, 0},
      {"protoinstance wheel", 31, false, 0, 0},
      {"include", 5, false, 0, 0},
      {"include missing.ztx", 13, false, 0, 0},
      {"frobnicate 1 2", 4, false, 0, 0},
      {"modelbegin", 33, false, 0, 0},
      {"clumpend\nvertex 1 1 1", 0, true, 4, 0},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // The closing clumpend matters only to rows that get that far. A row with its own clumpend
    // ends the read there, which is why the vertex after it in the last row is not counted.
    std::string text = std::string(kPrefix) + c.lines + "\nclumpend\n";
    ZtClump* clump = read_text(text);
    // Checked whether or not a clump came back, since the polygon rows with 41 and 42 return a
    // clump and leave an error pending.
    EXPECT_EQ(take_error(), c.error);
    ASSERT_EQ(clump != nullptr, c.clump);
    if (clump) {
      EXPECT_EQ(ZtClumpGetVertexCount(clump), c.vertices);
      EXPECT_EQ(ZtClumpGetPolygonCount(clump), c.polygons);
      ZtClumpDestroy(clump);
    }
    // Repeated for each row, although TearDown checks the same things, so that the failure message
    // names the row that left something behind.
    EXPECT_EQ(depths(), start_depths_);
    EXPECT_EQ(settings(), start_settings_);
    EXPECT_EQ(zt_parse_context_count(), 1);
  }
}

TEST_F(ScriptKeywords, OverlongNamesFailWithoutHarm) {
  // A name longer than its buffer is cut and the rest of it dropped.
  const struct {
    // A std::string here, not a char pointer, because the lines are put together at run time from
    // long repeated runs.
    std::string line;
    int32_t error;
  } cases[] = {
      {"include " + std::string(400, 'b') + ".ztx", 13},
      {"include " + std::string(600, 'b'), 13},
      {"texture " + std::string(1500, 'c') + " mask " + std::string(1500, 'd'), 44},
      {"protoinstance " + std::string(100, 'e'), 31},
      {"trace " + std::string(100, 'f'), 53},
      {std::string(300, 'g'), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    // The cut name has to fail just as a short unknown name does: 13 for an include, 31 for a
    // prototype, 53 for a trace word and 4 for a keyword, the same codes as in the table of the
    // test above.
    EXPECT_EQ(read_text(std::string(kPrefix) + c.line + "\nclumpend\n"), nullptr);
    EXPECT_EQ(take_error(), c.error);
  }
}

TEST_F(ScriptKeywords, EveryKeywordRunsItsCallAndTheSettingsComeBack) {
  // Both files lie in the test's directory, which is on the shape path, so the script can name
  // them without a directory, and the texture even without its extension.
  write_file("brick.bmp", bitmap());
  write_file("part.ztx", "clumpbegin\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 1 2 3 tag 11\nclumpend\n");
  // Each setting is given a value that a later line replaces or a check below looks at. The words
  // after ModelEnd would be an unknown keyword if they were read, so a successful read also shows
  // that the reader stops there.
  const std::string text =
      "# every keyword\n"
      "ModelBegin\n"
      "  TextureDithering off\n"
      "  TextureGammaCorrection on\n"
      "  Trace on\n"
      "  ProtoBegin wheel\n"
      "    Cylinder 0.2 1 1 6\n"
      "    Disc 0.2 1 6\n"
      "  ProtoEnd\n"
      "  TransformBegin\n"
      "    Translate 1 2 3\n"
      "    Scale 2 2 2\n"
      "    Rotate 0 1 0 90\n"
      "    JointTransformBegin\n"
      "      RotateJoint 1 0 0 45\n"
      "      IdentityJoint\n"
      "      TransformJoint 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
      "      ClumpBegin\n"
      "        Tag 9\n"
      "        Hints container hs\n"
      "        AddHint editable\n"
      "        RemoveHint container\n"
      "        AxisAlignment zorienty\n"
      "        MaterialBegin\n"
      "          Color 1 0.5 0.25\n"
      "          Ambient 0.1\n"
      "          Diffuse 0.2\n"
      "          Specular 0.3\n"
      "          Surface\n"
      "            # the word may stand on a later line\n"
      "            Intrinsic\n"
      "          Surface 0.4 0.5 0.6\n"
      "          Opacity 0.5\n"
      "          GeometrySampling wireframe\n"
      "          LightSampling vertex\n"
      "          TextureModes lit foreshorten\n"
      "          AddTextureMode filter\n"
      "          RemoveTextureMode foreshorten\n"
      "          MaterialMode double\n"
      "          RemoveMaterialMode double\n"
      "          AddMaterialMode double\n"
      "          Texture brick\n"
      "          Vertex 0 0 0\n"
      "          VertexExt 1 0 0 uv 1 0\n"
      "          Vertex 1 1 0 normal 0 0 1\n"
      "          Vertex 0 1 0 uv 0 1 normal 0 0 1\n"
      "          Vertex 0.5 2 0\n"
      "          Triangle 1 2 3\n"
      "          TriangleExt 1 3 4 tag 3\n"
      "          TextureExt NULL\n"
      "          Quad 1 2 3 4\n"
      "          QuadExt 1 2 3 4 Tag -2\n"
      "          Polygon 5 1 2 3 5 4\n"
      "          PolygonExt 3 1 2 5 tag 4\n"
      "        MaterialEnd\n"
      "        Block 1 2 3\n"
      "        Cone 1 0.5 5\n"
      "        Sphere 0.5 2\n"
      "        Hemisphere 0.5 2\n"
      "        ProtoInstance wheel\n"
      "        ProtoInstanceGeometry wheel\n"
      "        IncludeGeometry part.ztx\n"
      "        Include \"part.ztx\"\n"
      "        Identity\n"
      "        Transform 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1\n"
      "        ClumpBegin\n"
      "          Vertex 0 0 0\n"
      "        ClumpEnd\n"
      "      ClumpEnd\n"
      "    JointTransformEnd\n"
      "  TransformEnd\n"
      "ModelEnd\n"
      "not read\n";
  ZtClump* clump = read_text(text);
  ASSERT_NE(clump, nullptr) << take_error();
  EXPECT_EQ(ZtClumpGetTag(clump), 9);
  // Hints sets container and HS, AddHint adds editable, and RemoveHint takes container away again,
  // which leaves HS and editable.
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS | kZtHintEditable);
  EXPECT_EQ(ZtClumpGetAxisAlignment(clump), kZtAlignZOrientY);
  // 5 own vertices, block 8, cone 6, sphere 4n^2 + 2, hemisphere 2n^2 + 2n
  // + 1, two wheels of 12 + 7, two copies of the part's 3.
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 5 + 8 + 6 + 18 + 13 + 2 * 19 + 2 * 3);
  // In the same order: 6 own polygons, block 6, cone 5, sphere 8n^2 = 32, hemisphere 4n^2 = 16,
  // two wheels of 6 sides + 6 disc sectors, and the part's triangle twice. That makes 91.
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 6 + 6 + 5 + 32 + 16 + 2 * 12 + 2 * 1);
  // Prototypes and the included part are merged into the open clump as geometry, so the nested
  // ClumpBegin is the only source of a child.
  ASSERT_EQ(ZtClumpGetNumChildren(clump), 1);
  ZtClump* child = ZtClumpGetFirstChild(clump);
  EXPECT_EQ(ZtClumpGetVertexCount(child), 1);
  ZtMatrix m;
  ZtClumpGetMatrix(child, &m);
  // The 5 is the thirteenth number of the Transform line, the x of the translation row. Identity
  // on the line before has cleared what the modelling matrix held.
  EXPECT_FLOAT_EQ(m.pos[0], 5.0f);

  // The model's matrix: translate, then scale, then rotate, each acting
  // first in the frame built so far; the clump takes it as its placement.
  ZtClumpGetMatrix(clump, &m);
  EXPECT_NEAR(m.pos[0], 1.0f, 1e-5f);
  EXPECT_NEAR(m.pos[1], 2.0f, 1e-5f);
  EXPECT_NEAR(m.pos[2], 3.0f, 1e-5f);
  // A turn of 90 degrees about y takes the x axis to -z, and the scale of 2 makes that -2.
  EXPECT_NEAR(m.right[2], -2.0f, 1e-5f);

  // Polygons 1..6 are the clump's own, in order, with the material set up.
  ZtPolygon* first = polygon_of(clump, 1);
  EXPECT_EQ(ZtPolygonGetTag(first), 0);
  // The later Surface line replaces the earlier Ambient, Diffuse, Specular and Intrinsic values,
  // so only 0.4, 0.5 and 0.6 reach the polygons.
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(first), 0.4f);
  EXPECT_FLOAT_EQ(ZtPolygonGetDiffuse(first), 0.5f);
  EXPECT_FLOAT_EQ(ZtPolygonGetSpecular(first), 0.6f);
  EXPECT_FLOAT_EQ(ZtPolygonGetOpacity(first), 0.5f);
  EXPECT_EQ(ZtPolygonGetGeometrySampling(first), kZtGeometryWireframe);
  EXPECT_EQ(ZtPolygonGetLightSampling(first), kZtLightVertex);
  // Starting from lit and foreshorten, filter is added and foreshorten removed, which leaves lit
  // and filter.
  EXPECT_EQ(ZtPolygonGetTextureModes(first), kZtTextureModeLit | kZtTextureModeFilter);
  EXPECT_EQ(ZtPolygonGetMaterialModes(first), kZtMaterialModeDouble);
  char name[16];
  EXPECT_STREQ(ZtTextureGetName(ZtPolygonGetTexture(first), name, sizeof name), "brick");
  EXPECT_EQ(ZtPolygonGetTag(polygon_of(clump, 2)), 3);
  // TextureExt NULL stands between the second and third polygon, so the quad is the first one
  // without the brick texture.
  EXPECT_EQ(ZtPolygonGetTexture(polygon_of(clump, 3)), nullptr);
  EXPECT_EQ(ZtPolygonGetTag(polygon_of(clump, 4)), -2);
  EXPECT_EQ(ZtPolygonGetNumVertices(polygon_of(clump, 5)), 5);
  EXPECT_EQ(ZtPolygonGetTag(polygon_of(clump, 6)), 4);
  float uv[2];
  ASSERT_NE(ZtClumpGetVertexUV(clump, 4, uv), nullptr);
  EXPECT_NEAR(uv[1], 1.0f, 1e-3f);
  EXPECT_EQ(take_error(), 0);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptReader, EndsAtTheLastClumpEndAndLeavesTheRestUnread) {
  const std::string text = "CLUMPBEGIN\n\n   \n# comment\nvertex 0 0 0\nclumpend\ngarbage words\n";
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(f, nullptr);
  ZtClump* clump = ZtScriptRead(f);
  // Room for one byte less than the array, which is zeroed, so the text stays terminated.
  char rest[32] = {};
  size_t n = std::fread(rest, 1, sizeof rest - 1, f);
  std::fclose(f);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 1);
  // The rest begins with the newline: the reader takes the final keyword and not one character
  // more. A caller can therefore keep its own data behind a script in the same stream.
  EXPECT_EQ(std::string(rest, n), "\ngarbage words\n");
  ZtClumpDestroy(clump);
}

// The first clump is not returned, so the test cannot release it. If the reader kept it, the
// fixture's pool check would report it.
TEST_F(ScriptReader, AModelReturnsTheLastOutermostClumpOnly) {
  ZtClump* clump = read_text(
      "modelbegin\nclumpbegin\nvertex 0 0 0\nclumpend\n"
      "clumpbegin\nvertex 0 0 0\nvertex 1 0 0\nclumpend\nmodelend\n");
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 2);
  ZtClumpDestroy(clump);
}

// Running out of text gives 5, even when a clump was already complete but its model was not
// closed. A model without a clump (40), a model end with a clump open (35) and an end without a
// begin (34) have codes of their own.
TEST_F(ScriptReader, ScriptsThatEndWithoutAClumpFail) {
  struct Case {
    const char* text;
    int32_t error;
  } cases[] = {
      {"", 5},
      {"modelbegin\n", 5},
      {"modelbegin\nclumpbegin\nvertex 0 0 0\nclumpend\n", 5},
      {"clumpbegin\nvertex 0 0 0\n", 5},
      {"modelbegin\nmodelend\n", 40},
      {"modelbegin\nclumpbegin\nmodelend\n", 35},
      {"clumpend\n", 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_text(c.text), nullptr);
    EXPECT_EQ(take_error(), c.error);
    // An abandoned read must also close what the script had opened; otherwise the next case would
    // start inside a half-built model.
    EXPECT_EQ(zt_globals->building, 0);
    EXPECT_EQ(depths(), start_depths_);
  }
  // The builder is idle afterwards.
  ASSERT_EQ(ZtClumpBegin(), 1);
  ASSERT_EQ(ZtBuildVertex(0, 0, 0), 1);
  // Being able to begin, fill and end a clump here shows that none of the failed reads above left
  // the builder in use.
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptReader, AScriptNeverChangesItsCallersStackLevels) {
  ASSERT_EQ(ZtTransformBegin(), 1);
  // Gives the caller's level a value that can be recognised later. The depth alone would not show
  // whether a script had popped this level and pushed a new one.
  ASSERT_EQ(ZtBuildTranslate(5, 0, 0), 1);
  ASSERT_EQ(ZtJointTransformBegin(), 1);
  ASSERT_EQ(ZtMaterialBegin(), 1);
  // Taken after the caller has pushed its own three levels, since those are what the script must
  // not touch.
  const Depths caller = depths();
  // Ends past the script's own levels stop there; levels it leaves open end
  // with it, whether it succeeds or fails.
  for (const char* tail : {"clumpend\n", "junk\n"}) {
    SCOPED_TRACE(tail);
    // The script first tries to end three levels it did not open, then opens three and does not
    // close them. The tail decides whether the read succeeds ("clumpend") or fails on an unknown
    // keyword ("junk").
    ZtClump* clump = read_text(
        std::string("transformend\njointtransformend\nmaterialend\n"
                    "transformbegin\njointtransformbegin\nmaterialbegin\nclumpbegin\nvertex 0 0 0\n") +
        tail);
    if (clump) ZtClumpDestroy(clump);
    ZtErrorGetAndClear();
    EXPECT_EQ(depths(), caller);
    // The 5 is the caller's translation, so its matrix is still in place and not merely one at the
    // same depth.
    EXPECT_FLOAT_EQ(ZtModellingMatrix()->pos[0], 5.0f);
  }
  // The caller closes its levels in the reverse of the order in which it opened them, which brings
  // the depths back to those TearDown expects.
  ZtMaterialEnd();
  ZtJointTransformEnd();
  ZtTransformEnd();
}

TEST_F(ScriptReader, TextureNullClearsOnlyForTheExactWord) {
  // A texture whose name merely begins with "null" has to be loaded like any other, so a file of
  // that name must exist for the second half of the script.
  write_file("nullx.bmp", bitmap());
  write_file("brick.bmp", bitmap());
  ZtClump* clump = read_text(std::string(kPrefix) +
                             "texture brick\ntexture NULL mask nothing\ntriangle 1 2 3\n"
                             "texture nullx\ntriangle 1 2 3\nclumpend\n");
  ASSERT_NE(clump, nullptr) << take_error();
  // The brick texture was current until the NULL line, so a null here shows that the word cleared
  // it. The mask words after NULL are passed over and no file called "nothing" is looked for.
  EXPECT_EQ(ZtPolygonGetTexture(polygon_of(clump, 1)), nullptr);
  char name[16];
  EXPECT_STREQ(ZtTextureGetName(ZtPolygonGetTexture(polygon_of(clump, 2)), name, sizeof name), "nullx");
  ZtClumpDestroy(clump);
}

TEST_F(ScriptReader, NestedClumpsBecomeChildrenPlacedByTheModellingMatrix) {
  ZtClump* clump = read_text(
      "modelbegin\nclumpbegin\nvertex 0 0 0\ntranslate 0 3 0\n"
      "clumpbegin\nvertex 1 0 0\nclumpend\nclumpend\nmodelend\n");
  ASSERT_NE(clump, nullptr);
  ASSERT_EQ(ZtClumpGetNumChildren(clump), 1);
  ZtClump* child = ZtClumpGetFirstChild(clump);
  ZtVector v;
  ZtClumpGetVertex(child, 1, &v);
  // The translation is kept in the child's matrix and not added to its vertices: the vertex still
  // reads 1 0 0, and the offset of 3 shows up in pos[1] below.
  EXPECT_FLOAT_EQ(v.x, 1.0f);  // in the child's own frame
  ZtMatrix m;
  ZtClumpGetMatrix(child, &m);
  EXPECT_FLOAT_EQ(m.pos[1], 3.0f);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptReader, SettingsChangedByAScriptAreRestoredAfterIt) {
  // Sets a dither mode other than the one the script selects, so the test can tell a return to the
  // caller's value from the script's value staying in force.
  ASSERT_EQ(ZtTextureSetDither(kZtTextureDitherNever), 1);
  // Taken after the line above, so it holds the caller's changed dither mode and not the state at
  // the start of the test.
  Settings before = settings();
  for (const char* tail : {"clumpend\n", "junk\n"}) {
    SCOPED_TRACE(tail);
    ZtClump* clump = read_text(std::string("clumpbegin\ntexturedithering auto\ntrace on\n"
                                           "texturegammacorrection on\n") + tail);
    if (clump) ZtClumpDestroy(clump);
    ZtErrorGetAndClear();
    EXPECT_EQ(settings(), before);
  }
  // The test itself changed the dither mode, and TearDown compares with the settings from before
  // that, so they are put back here.
  settings_restore(start_settings_);
}

TEST_F(ScriptReader, ANamedScriptIsReadInTextMode) {
  // The literal is split after \x1a because a hex escape takes as many hex digits as follow it,
  // and the c of "clumpend" is one.
  ZtClump* clump = read_file("CRLF.ZTX", "clumpbegin\r\nvertex 1 2 3\r\n\x1a" "clumpend\r\n");
  EXPECT_EQ(clump, nullptr);
  EXPECT_EQ(take_error(), 5);  // the ^Z ends the file before the clump end
  // Carriage returns by themselves do no harm: the same kind of script without the ^Z reads
  // normally, and the last number on its line is still 3.
  clump = read_file("crlf2.ztx", "ClumpBegin\r\nVertex 1 2 3\r\nClumpEnd\r\n");
  ASSERT_NE(clump, nullptr);
  ZtVector v;
  ZtClumpGetVertex(clump, 1, &v);
  EXPECT_FLOAT_EQ(v.z, 3.0f);
  ZtClumpDestroy(clump);
  // A name that cannot be found gives 13, while a null name or stream gives 1.
  EXPECT_EQ(ZtModelScriptRead("absent.ztx"), nullptr);
  EXPECT_EQ(take_error(), 13);
  EXPECT_EQ(ZtModelScriptRead(nullptr), nullptr);
  EXPECT_EQ(take_error(), 1);
  EXPECT_EQ(ZtScriptRead(nullptr), nullptr);
  EXPECT_EQ(take_error(), 1);
}

// One script fragment and the three flag words expected after it. A fragment usually touches one
// of them, and the other two then show the defaults 2, 1 and 0.
struct FlagCase {
  const char* lines;  // before the triangle
  int32_t hints;
  int32_t textureModes;
  int32_t materialModes;
};

// The plain keyword replaces the word, the add form sets bits and the remove form clears them.
// With container 1, HS 2 and editable 4, "HINTS HS Editable" gives 2 + 4 = 6, and "addhint
// editable" also gives 6 because HS was there already. Naming a flag twice counts once: "hints
// editable editable" is 4. For texture modes lit is 1, foreshorten 2 and filter 4, so
// "texturemodes lit filter" is 5.
TEST_F(ScriptFlags, WordListsCombineTheirTableValues) {
  // A fresh clump has the HS hint, texture mode lit and no material mode.
  const FlagCase cases[] = {
      {"", 2, 1, 0},
      {"hints container", 1, 1, 0},
      {"HINTS HS Editable", 6, 1, 0},
      {"hints null", 0, 1, 0},
      {"hints NULL # hs", 0, 1, 0},
      {"hints container # hs", 1, 1, 0},
      {"hints editable editable", 4, 1, 0},
      {"addhint editable", 6, 1, 0},
      {"removehint hs", 0, 1, 0},
      {"texturemodes lit filter", 2, 5, 0},
      {"texturemode foreshorten", 2, 2, 0},
      {"texturemodes NULL", 2, 0, 0},
      {"addtexturemode foreshorten", 2, 3, 0},
      {"removetexturemode lit", 2, 0, 0},
      {"materialmodes double", 2, 1, 8},
      {"materialmodes double\nremovematerialmode double", 2, 1, 0},
      {"addmaterialmode double\nmaterialmodes null", 2, 1, 0},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // The triangle comes after the fragment because a polygon takes the modes that are current
    // when it is built.
    ZtClump* clump = read_text(std::string(kPrefix) + c.lines + "\ntriangle 1 2 3\nclumpend\n");
    ASSERT_NE(clump, nullptr) << take_error();
    EXPECT_EQ(ZtClumpGetHints(clump), c.hints);
    ZtPolygon* p = polygon_of(clump, 1);
    EXPECT_EQ(ZtPolygonGetTextureModes(p), c.textureModes);
    EXPECT_EQ(ZtPolygonGetMaterialModes(p), c.materialModes);
    ZtClumpDestroy(clump);
  }
}

// Each table has one code for a word it does not know and another for an empty list: 54 and 59 for
// hints, 58 and 60 for texture modes, 73 and 74 for material modes. The word null is valid only by
// itself; together with another word, on either side, it counts as unknown.
TEST_F(ScriptFlags, WordsOutsideTheTablesFailWithTheTablesCodes) {
  const struct {
    const char* line;
    int32_t error;
  } cases[] = {
      {"hints hs null", 54},
      {"hints null hs", 54},
      {"addhint big", 54},
      {"hints", 59},
      {"texturemodes lit glossy", 58},
      {"addtexturemode null lit", 58},
      {"texturemodes", 60},
      {"materialmodes double single", 73},
      {"addmaterialmode", 74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read_text(std::string(kPrefix) + c.line + "\nclumpend\n"), nullptr);
    EXPECT_EQ(take_error(), c.error);
  }
}

TEST_F(ScriptInclude, AnIncludedScriptJoinsTheOpenClumpWhereTheModellingMatrixSays) {
  // The part has an ambient value of its own, a tagged triangle and a child clump, so each thing
  // an include may carry over can be checked separately.
  write_file("part.ztx",
             "clumpbegin\nambient 0.75\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
             "triangle 1 2 3 tag 4\nclumpbegin\nvertex 0 0 0\nclumpend\nclumpend\n");
  // The second include names the file in capitals and still has to find it.
  ZtClump* clump = read_text(
      "clumpbegin\nvertex 0 0 0\nambient 0.25\ntranslate 10 0 0\ninclude part.ztx\n"
      "includegeometry PART.ZTX\nclumpend\n");
  ASSERT_NE(clump, nullptr) << take_error();
  // One vertex of the clump's own and three from each of the two includes.
  ASSERT_EQ(ZtClumpGetVertexCount(clump), 7);
  ZtVector v;
  ZtClumpGetVertex(clump, 3, &v);
  // Vertex 1 is the clump's own and 2 to 4 come from the first include, so vertex 3 is the part's
  // (1, 0, 0) moved by the translation of 10.
  EXPECT_FLOAT_EQ(v.x, 11.0f);
  ASSERT_EQ(ZtClumpGetPolygonCount(clump), 2);
  // include keeps the part's materials, includegeometry gives the current one.
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(polygon_of(clump, 1)), 0.75f);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(polygon_of(clump, 2)), 0.25f);
  // includegeometry swaps the material but keeps the polygon's tag.
  EXPECT_EQ(ZtPolygonGetTag(polygon_of(clump, 2)), 4);
  // The part's children come along, placed through the part's matrix.
  ASSERT_EQ(ZtClumpGetNumChildren(clump), 2);
  ZtMatrix m;
  ZtClumpGetMatrix(ZtClumpGetFirstChild(clump), &m);
  // The child had no offset inside the part, so the 10 comes entirely from the modelling matrix
  // that was current at the include.
  EXPECT_FLOAT_EQ(m.pos[0], 10.0f);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptInclude, AnIncludedScriptsSettingsEndWithIt) {
  write_file("inner.ztx", "clumpbegin\ntexturedithering off\nvertex 0 0 0\nclumpend\n");
  // Only an include of a script that runs out of text would show the inner
  // setting; instead the outer script's own setting must survive it.
  ZtClump* clump = read_text("clumpbegin\ntexturedithering auto\ninclude inner.ztx\ntrace on\nclumpend\n");
  ASSERT_NE(clump, nullptr);
  ZtClumpDestroy(clump);
  EXPECT_EQ(settings(), start_settings_);
}

TEST_F(ScriptInclude, FailuresInsideAnIncludeFailTheWholeScript) {
  // The vertex lacks its third number, so the inner read fails with 5. The outer script has to
  // hand on that same code and not one of its own.
  write_file("bad.ztx", "clumpbegin\nvertex 0 0\nclumpend\n");
  write_file("good.ztx", "clumpbegin\nvertex 0 0 0\nclumpend\n");
  const struct {
    const char* text;
    int32_t error;
  } cases[] = {
      {"clumpbegin\ninclude bad.ztx\nclumpend\n", 5},
      {"clumpbegin\ninclude nowhere.ztx\nclumpend\n", 13},
      {"include good.ztx\n", 39},
      {"clumpbegin\ninclude good.ztx extra\nclumpend\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ZtClump* clump = read_text(c.text);
    // An expected code of 0 doubles as the mark for a row that must succeed. The only such row
    // shows that words after the file name are passed over; the row with code 39 is an include
    // with no clump open to receive it.
    EXPECT_EQ(clump != nullptr, c.error == 0);
    if (clump) ZtClumpDestroy(clump);
    EXPECT_EQ(take_error(), c.error);
    EXPECT_EQ(zt_parse_context_count(), 1);
  }
}

TEST_F(ScriptInclude, IncludesThatNeverEndAreRefused) {
  // Covers a script that includes itself and a pair that include each other. Both must end with
  // the code that a chain deeper than the nesting limit gives, and every context opened on the way
  // down must be closed again.
  write_file("self.ztx", "clumpbegin\nvertex 0 0 0\ninclude self.ztx\nclumpend\n");
  write_file("a.ztx", "clumpbegin\ninclude b.ztx\nclumpend\n");
  write_file("b.ztx", "clumpbegin\ninclude a.ztx\nclumpend\n");
  for (const char* name : {"self.ztx", "a.ztx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ZtModelScriptRead(name), nullptr);
    EXPECT_EQ(take_error(), 14);
    EXPECT_EQ(zt_parse_context_count(), 1);
    EXPECT_EQ(zt_globals->building, 0);
  }
}

TEST_F(ScriptInclude, ScriptsNestDownToTheLimit) {
  // s1 includes s2 ... includes sN, which holds one vertex.
  auto chain = [&](int32_t n) {
    // Writes s1.ztx to sN.ztx, in which each file but the last includes the next, then reads the
    // first. Every file adds a vertex of its own, so the final vertex count equals the number of
    // levels read.
    for (int32_t i = 1; i <= n; ++i) {
      std::string body = "clumpbegin\nvertex 0 0 0\n";
      if (i < n) body.append("include s").append(std::to_string(i + 1)).append(".ztx\n");
      body.append("clumpend\n");
      std::string name = "s";
      name.append(std::to_string(i)).append(".ztx");
      write_file(name, body);
    }
    return ZtModelScriptRead("s1.ztx");
  };
  ZtClump* clump = chain(kZtScriptMaxNesting);
  ASSERT_NE(clump, nullptr) << take_error();
  EXPECT_EQ(ZtClumpGetVertexCount(clump), kZtScriptMaxNesting);
  ZtClumpDestroy(clump);
  // The files are written again, so the one that used to be last now includes one more level,
  // which takes the chain just past the limit.
  EXPECT_EQ(chain(kZtScriptMaxNesting + 1), nullptr);
  EXPECT_EQ(take_error(), 14);
}

// A clump of one vertex at (0, 1, -2), identity matrices, default hints, no
// alignment, no polygons.
constexpr char kOneVertexText[] =
    "ModelBegin\n"
    "  TransformBegin\n"
    "    Identity\n"
    "    JointTransformBegin\n"
    "      IdentityJoint\n"
    "      ClumpBegin\n"
    "        Color 0.000000 0.000000 0.000000\n"
    "        Surface 0.000000 0.000000 0.000000\n"
    "        Opacity 1.000000\n"
    "        LightSampling Facet\n"
    "        GeometrySampling Solid\n"
    "        TextureModes Lit\n"
    "        MaterialModes NULL\n"
    "        Texture NULL\n"
    "\n"
    "\n"
    "        Vertex  0.000000  1.000000 -2.000000\n"
    "\n"
    "      ClumpEnd\n"
    "    JointTransformEnd\n"
    "  TransformEnd\n"
    "ModelEnd\n";

TEST_F(ScriptWriter, OneVertexClumpGivesTheFixedText) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  ASSERT_EQ(ZtBuildVertex(0.0f, 1.0f, -2.0f), 1);
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  bool ok = false;
  // The clump has its default hints, no tag and no alignment, so the attribute block is empty and
  // two blank lines follow each other. A positive number keeps a column for the sign, which
  // explains the double space after Vertex.
  EXPECT_EQ(write_text(clump, &ok), kOneVertexText);
  EXPECT_TRUE(ok);
  ZtClumpDestroy(clump);
}

// Attributes, every vertex form, the material differences, every polygon
// form and a child with its own matrices.
ZtClump* detailed_model() {
  EXPECT_EQ(ZtModelBegin(), 1);
  EXPECT_EQ(ZtClumpBegin(), 1);
  ZtBuildTag(7);
  // A fresh clump has the HS hint, so clearing the hints makes the writer produce a RemoveHint
  // line.
  ZtBuildHints(0);
  ZtBuildAxisAlignment(kZtAlignXYZ);
  const float uv[2] = {0.5f, 0.25f};
  const float normal[3] = {0.0f, 0.0f, 1.0f};
  ZtBuildVertex(0, 0, 0);
  // A null UV or normal leaves that part out. The four calls from the plain vertex above to the
  // one with both cover each form a vertex line can take.
  ZtBuildVertexExt(1, 0, 0, uv, nullptr);
  ZtBuildVertexExt(1, 1, 0, nullptr, normal);
  ZtBuildVertexExt(0, 1, 0, uv, normal);
  ZtBuildVertex(-1, 0.5f, 0);
  // Only one of the three surface values changes before the first triangle, so the writer gives a
  // single Ambient line. Further down all three change at once, which gives a Surface line, and
  // then diffuse alone gives a Diffuse line.
  ZtBuildAmbient(0.5f);
  ZtBuildTriangle(1, 2, 3);
  ZtBuildTriangleExt(1, 3, 4, 5);
  ZtBuildSurface(0.25f, 0.75f, 0.125f);
  ZtBuildTextureModes(kZtTextureModeFilter);
  ZtBuildMaterialModes(kZtMaterialModeDouble);
  ZtBuildQuad(1, 2, 3, 4);
  ZtBuildDiffuse(0.5f);
  ZtBuildOpacity(0.5f);
  ZtBuildGeometrySampling(kZtGeometryWireframe);
  ZtBuildLightSampling(kZtLightVertex);
  const int32_t five[5] = {1, 2, 3, 4, 5};
  ZtBuildPolygonExt(5, five, -3);
  // Comes after the geometry and before the inner clump, so it moves no vertex of the outer clump
  // and ends up as the child's placement.
  ZtBuildTranslate(2, 0, 0);
  ZtMatrix joint;
  // A quarter turn about z: the first row takes x to +y and the second takes y to -x. The values
  // are whole numbers, so the six printed decimals lose nothing.
  const float e[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The matrix is a local without a value, so it is set to identity before the elements are stored
  // in it.
  ZtMatrixSetElements(zt_matrix_set_identity(&joint), e);
  ZtBuildTransformJoint(&joint);
  EXPECT_EQ(ZtClumpBegin(), 1);
  ZtBuildVertex(0, 0, 0);
  ZtBuildVertex(1, 0, 0);
  ZtBuildVertex(0, 1, 0);
  // The child sets no material, so its triangle is built with the one the outer clump had reached:
  // surface 0.25 0.5 0.125, opacity 0.5, wireframe and the rest.
  ZtBuildTriangle(1, 2, 3);
  // Ending the inner clump attaches it to the outer one, so the returned pointer is not kept. The
  // next call ends the outer clump, which is the one the caller receives and has to destroy.
  EXPECT_NE(ZtClumpEnd(nullptr), nullptr);
  ZtClump* clump = ZtClumpEnd(nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);
  EXPECT_EQ(ZtErrorGet(), 0);
  return clump;
}

// After each ClumpBegin the writer states the full default material, and before a polygon only
// what differs from the last state written. The child starts again from the defaults, so its
// inherited material is spelled out once more as differences. Modes are written as changes too:
// going from Lit to Filter takes one Remove line and one Add line.
constexpr char kDetailedText[] =
    "ModelBegin\n"
    "  TransformBegin\n"
    "    Identity\n"
    "    JointTransformBegin\n"
    "      IdentityJoint\n"
    "      ClumpBegin\n"
    "        Color 0.000000 0.000000 0.000000\n"
    "        Surface 0.000000 0.000000 0.000000\n"
    "        Opacity 1.000000\n"
    "        LightSampling Facet\n"
    "        GeometrySampling Solid\n"
    "        TextureModes Lit\n"
    "        MaterialModes NULL\n"
    "        Texture NULL\n"
    "\n"
    "        Tag 7\n"
    "        RemoveHint HS\n"
    "        AxisAlignment XYZ\n"
    "\n"
    "        Vertex  0.000000  0.000000  0.000000\n"
    "        VertexExt  1.000000  0.000000  0.000000 UV 0.500000 0.250000\n"
    "        VertexExt  1.000000  1.000000  0.000000 Normal 0.000000 0.000000 1.000000\n"
    "        VertexExt  0.000000  1.000000  0.000000 Normal 0.000000 0.000000 1.000000 UV 0.500000 0.250000\n"
    "        Vertex -1.000000  0.500000  0.000000\n"
    "\n"
    "        Ambient 0.500000\n"
    "        Triangle 1 2 3\n"
    "        TriangleExt 1 3 4 Tag 5\n"
    "        Surface 0.250000 0.750000 0.125000\n"
    "        RemoveTextureMode Lit\n"
    "        AddTextureMode Filter\n"
    "        AddMaterialMode Double\n"
    "        Quad 1 2 3 4\n"
    "        Diffuse 0.500000\n"
    "        Opacity 0.500000\n"
    "        LightSampling Vertex\n"
    "        GeometrySampling WireFrame\n"
    "        PolygonExt 5 1 2 3 4 5 Tag -3\n"
    "        TransformBegin\n"
    "          Transform 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
    "0.000000 0.000000 1.000000 0.000000 2.000000 0.000000 0.000000 1.000000\n"
    "\n"
    "          JointTransformBegin\n"
    "            TransformJoint 0.000000 1.000000 0.000000 0.000000 -1.000000 0.000000 0.000000 "
    "0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
    "\n"
    "            ClumpBegin\n"
    "              Color 0.000000 0.000000 0.000000\n"
    "              Surface 0.000000 0.000000 0.000000\n"
    "              Opacity 1.000000\n"
    "              LightSampling Facet\n"
    "              GeometrySampling Solid\n"
    "              TextureModes Lit\n"
    "              MaterialModes NULL\n"
    "              Texture NULL\n"
    "\n"
    "\n"
    "              Vertex  0.000000  0.000000  0.000000\n"
    "              Vertex  1.000000  0.000000  0.000000\n"
    "              Vertex  0.000000  1.000000  0.000000\n"
    "\n"
    "              Surface 0.250000 0.500000 0.125000\n"
    "              Opacity 0.500000\n"
    "              LightSampling Vertex\n"
    "              GeometrySampling WireFrame\n"
    "              RemoveTextureMode Lit\n"
    "              AddTextureMode Filter\n"
    "              AddMaterialMode Double\n"
    "              Triangle 1 2 3\n"
    "            ClumpEnd\n"
    "          JointTransformEnd\n"
    "        TransformEnd\n"
    "      ClumpEnd\n"
    "    JointTransformEnd\n"
    "  TransformEnd\n"
    "ModelEnd\n";

TEST_F(ScriptWriter, DetailedModelGivesTheFixedText) {
  ZtClump* clump = detailed_model();
  ASSERT_NE(clump, nullptr);
  bool ok = false;
  EXPECT_EQ(write_text(clump, &ok), kDetailedText);
  EXPECT_TRUE(ok);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptWriter, TexturesAreWrittenByTheirDictionaryNames) {
  write_file("brick.bmp", bitmap());
  // Made straight from a raster and put into no dictionary, so it has no name that a script could
  // refer to.
  ZtTexture* loose = ZtTextureCreateFromRaster(zt_raster_create_depth(kT, kT, 8));
  ASSERT_NE(loose, nullptr);
  // Both triangles start with the brick texture; the second is given the nameless one below.
  ZtClump* clump = read_text(std::string(kPrefix) + "texture brick\ntriangle 1 2 3\ntriangle 1 3 4\nclumpend\n");
  ASSERT_NE(clump, nullptr) << take_error();
  // A texture in no dictionary has no name to write: no line, no error.
  ASSERT_NE(ZtPolygonSetTexture(polygon_of(clump, 2), loose), nullptr);
  bool ok = false;
  std::string text = write_text(clump, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(take_error(), 0);
  // The search text has the two triangles on neighbouring lines, so it also shows that no Texture
  // line was written between them.
  EXPECT_NE(text.find("        Texture brick\n        Triangle 1 2 3\n        Triangle 1 3 4\n"),
            std::string::npos)
      << text;
  // The clump goes first because its second polygon still refers to the loose texture.
  ZtClumpDestroy(clump);
  ZtTextureDestroy(loose);
}

TEST_F(ScriptWriter, UnwritableMaterialsAndNullArgumentsFail) {
  ZtClump* clump = read_text(std::string(kPrefix) + "triangle 1 2 3\nclumpend\n");
  ASSERT_NE(clump, nullptr);
  // Outline can be set through the API but has no word in the script language, where
  // "geometrysampling outline" is refused on reading as well.
  ASSERT_NE(ZtPolygonSetGeometrySampling(polygon_of(clump, 1), kZtGeometryOutline), nullptr);
  // Starts as true, so the check below passes only if the write really reported a failure.
  bool ok = true;
  std::string text = write_text(clump, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(take_error(), 27);
  // The material lines come before their polygon, so a material that cannot be written stops the
  // text before the triangle.
  EXPECT_EQ(text.find("Triangle"), std::string::npos);
  EXPECT_EQ(depths(), start_depths_);
  EXPECT_EQ(ZtScriptWrite(nullptr, stdout), nullptr);
  EXPECT_EQ(take_error(), 1);
  EXPECT_EQ(ZtScriptWrite(clump, nullptr), nullptr);
  EXPECT_EQ(take_error(), 1);
  EXPECT_EQ(ZtModelScriptWrite(nullptr, clump), 0);
  EXPECT_EQ(take_error(), 1);
  // A file that cannot be opened for writing gives 14, while the null arguments above give 1.
  EXPECT_EQ(ZtModelScriptWrite("no/such/dir/x.ztx", clump), 0);
  EXPECT_EQ(take_error(), 14);
  ZtClumpDestroy(clump);
}

// A write stream that takes `limit` bytes and refuses the rest.
struct LimitedSink {
  std::string bytes;
  size_t limit;
};

// Never stores more than `limit` bytes, so the subtraction cannot wrap. With a limit of 11, a
// first write of 20 bytes would store 11 and report a short count; the next call finds no room and
// reports -1.
ssize_t limited_write(void* cookie, const char* data, size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  size_t room = sink->limit - sink->bytes.size();
  size_t n = size < room ? size : room;
  sink->bytes.append(data, n);
  return n ? static_cast<ssize_t>(n) : -1;
}

TEST_F(ScriptWriter, AFailingStreamStopsTheWritingWithError6) {
  ZtClump* clump = detailed_model();
  ASSERT_NE(clump, nullptr);
  const std::string full = kDetailedText;
  // Without a buffer the refusal reaches the writer at once. With one, stdio may hold the text
  // back until a flush, so the writer can report the failure only if it flushes before it decides
  // that it succeeded.
  for (bool buffered : {false, true}) {
    // The limits refuse everything, everything after the first line ("ModelBegin" and its newline
    // are 11 bytes), a point in the middle, and only the very last byte.
    for (size_t limit : {size_t{0}, size_t{11}, size_t{400}, full.size() - 1}) {
      SCOPED_TRACE(std::to_string(limit) + (buffered ? " buffered" : " unbuffered"));
      LimitedSink sink{std::string(), limit};
      cookie_io_functions_t io = {nullptr, limited_write, nullptr, nullptr};
      FILE* f = fopencookie(&sink, "w", io);
      ASSERT_NE(f, nullptr);
      // Has to come before the first output, as setvbuf may not be used once the stream has been
      // written to.
      if (!buffered) setvbuf(f, nullptr, _IONBF, 0);
      EXPECT_EQ(ZtScriptWrite(clump, f), nullptr);
      EXPECT_EQ(take_error(), 6);
      EXPECT_EQ(depths(), start_depths_);
      std::fclose(f);
      // What was written stays: the text up to the refusal.
      EXPECT_EQ(sink.bytes, full.substr(0, limit));
    }
  }
  ZtClumpDestroy(clump);
}

TEST_F(ScriptRoundTrip, WrittenScriptsReadBackToTheSameText) {
  write_file("brick.bmp", bitmap());
  // Covers what the detailed model lacks: generated shapes, a texture, a rotated child, and a
  // vertex with both UV and normal written in the other order.
  ZtClump* generated = read_text(
      "modelbegin\nclumpbegin\ntag 12\naxisalignment zorientx\naddhint container\n"
      "color 1 0 0\nsurface 0.2 0.4 0.6\nblock 1 2 3\nopacity 0.25\nsphere 0.5 2\n"
      "texture brick\ntexturemodes foreshorten\ncone 1 0.5 7\nrotate 0 0 1 30\n"
      "clumpbegin\ntag 2\nhints editable\nvertexext 0 0 0 uv 0.25 0.75 normal 0 1 0\n"
      "vertex 1 0 0 normal 1 1 0\nvertex 0 0 1 uv 1 1\ntriangle 1 2 3 tag 9\nclumpend\n"
      "clumpend\nmodelend\n");
  ASSERT_NE(generated, nullptr) << take_error();
  // Takes over both clumps; each is destroyed at the end of its own round.
  for (ZtClump* clump : {detailed_model(), generated}) {
    ASSERT_NE(clump, nullptr);
    bool ok = false;
    std::string first = write_text(clump, &ok);
    ASSERT_TRUE(ok) << take_error();
    ZtClump* back = read_text(first);
    ASSERT_NE(back, nullptr) << take_error() << first;
    EXPECT_EQ(ZtClumpGetVertexCount(back), ZtClumpGetVertexCount(clump));
    EXPECT_EQ(ZtClumpGetPolygonCount(back), ZtClumpGetPolygonCount(clump));
    EXPECT_EQ(ZtClumpGetTag(back), ZtClumpGetTag(clump));
    EXPECT_EQ(ZtClumpGetHints(back), ZtClumpGetHints(clump));
    // The text is compared and not the numbers in memory, because six decimals do not keep every
    // bit of a float. What must hold is that writing the clump read back gives the first text
    // again.
    EXPECT_EQ(write_text(back, &ok), first);
    EXPECT_TRUE(ok);
    ZtClumpDestroy(back);
    ZtClumpDestroy(clump);
  }
}

TEST_F(ScriptRoundTrip, ModelScriptFilesWriteAndReadByName) {
  ZtClump* clump = detailed_model();
  ASSERT_NE(clump, nullptr);
  // Writing takes the full path, while the read below gives only the name, in capitals, and finds
  // the file through the shape path.
  ASSERT_EQ(ZtModelScriptWrite(path("model.ztx").c_str(), clump), 1);
  ZtClump* back = ZtModelScriptRead("MODEL.ZTX");
  ASSERT_NE(back, nullptr) << take_error();
  bool ok = false;
  EXPECT_EQ(write_text(back, &ok), kDetailedText);
  ZtClumpDestroy(back);
  ZtClumpDestroy(clump);
}

TEST_F(ScriptReader, TruncatedScriptsFailAndLeaveNothingBehind) {
  write_file("brick.bmp", bitmap());
  write_file("part.ztx", "clumpbegin\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 1 2 3\nclumpend\n");
  ZtClump* clump = detailed_model();
  ASSERT_NE(clump, nullptr);
  std::string written = write_text(clump);
  ZtClumpDestroy(clump);
  // The writer's text with prototypes, generators, an include and a texture
  // spliced in after the first clump begin.
  const std::string extra =
      "        Texture brick\n        Sphere 1 1\n        Include part.ztx\n"
      "        TextureDithering auto\n        Surface\n        # later\n        0.1 0.2 0.3\n";
  // The writer's text is cut at the Tag line. Offset 11 skips its "ModelBegin" line, since the new
  // text begins with one of its own so that the prototype can be defined before the first clump.
  // The extra lines go in front of the tag.
  const std::string text = "ModelBegin\n  ProtoBegin p\n    Block 1 1 1\n  ProtoEnd\n" +
                           written.substr(11, written.find("        Tag 7") - 11) + extra +
                           "        ProtoInstance p\n" + written.substr(written.find("        Tag 7"));
  // The whole text has to read correctly first. Otherwise each prefix might fail for one early
  // mistake, and the loop would prove nothing about the later positions. This read also loads the
  // brick texture.
  clump = read_text(text);
  ASSERT_NE(clump, nullptr) << take_error() << text;
  ZtClumpDestroy(clump);
  // Emptied here and again after each cut read, so that spare stack levels count in neither the
  // baseline nor the figures compared with it.
  trim_stacks();
  // The texture is loaded now; every later count must come back to this.
  const auto baseline = zt_test_pool_counts();
  // The longest prefix tried ends in "ModelE", so none contains the whole closing word and each
  // one has to fail.
  const size_t end = text.rfind("ModelEnd") + 7;
  for (size_t n = 0; n < end; ++n) {
    ZtClump* cut = read_text(text.substr(0, n));
    // Fetched right after the read, which also clears the status before the next prefix.
    int32_t error = take_error();
    trim_stacks();
    // Each prefix must give no clump, a pending error and the exact starting state. The checks are
    // joined into one so that the loop stops at the first bad prefix with its text, where separate
    // checks could repeat the same failure for each later position.
    if (cut != nullptr || error == 0 || zt_test_pool_counts() != baseline || !(depths() == start_depths_) ||
        !(settings() == start_settings_) || zt_globals->building != 0 || zt_parse_context_count() != 1) {
      ADD_FAILURE() << "prefix of " << n << " bytes: error " << error << "\n" << text.substr(0, n);
      if (cut) ZtClumpDestroy(cut);
      break;
    }
  }
}

}  // namespace

namespace {

// A prototype end while a clump inside the prototype is still open is
// refused (error 35): the inner clump stays the child of the prototype's
// clump only, and the read's failure releases each clump once. The second
// read and the clumps made after it would reuse a record freed twice.
TEST_F(ScriptReader, APrototypeEndWithAnInnerClumpOpenIsRefused) {
  // The first prototype is empty but properly closed, and the second uses its name again with a
  // clump left open inside it. The code expected below is the one for the open clump, so neither
  // the empty prototype nor the repeated name is what stops the read.
  const std::string text = "ModelBegin\nProtoBegin p\nProtoEnd\nProtoBegin p\nClumpBegin\nProtoEnd\n";
  ZtFreeList* clumps = zt_freelist_find("clumplist");
  ASSERT_NE(clumps, nullptr);
  // The number of clump records in use before the reads. Each round has to come back to it
  // exactly: a higher figure would be a clump left behind, a lower one a record released twice.
  const int32_t before = clumps->inUse;
  for (int32_t round = 0; round < 2; ++round) {
    EXPECT_EQ(read_text(text), nullptr) << round;
    EXPECT_EQ(take_error(), ZT_ERR_STILL_OPEN) << round;
    EXPECT_EQ(clumps->inUse, before) << round;
    // Checks the free lists themselves, since a record that is in a list twice need not show up in
    // the count of those in use.
    EXPECT_EQ(zt_freelist_check(), 1) << round;
  }
  std::vector<ZtClump*> made;
  // Takes enough records to draw again on those the failed reads gave back. A record that was in
  // the free list twice would be handed out to two of these clumps.
  for (int32_t i = 0; i < 64; ++i) made.push_back(ZtClumpCreate(4, 4));
  for (ZtClump* c : made) ASSERT_NE(c, nullptr);
  // Sorting by address puts equal pointers side by side, where adjacent_find can spot them.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end()) << "one record handed out twice";
  for (ZtClump* c : made) ZtClumpDestroy(c);
  EXPECT_EQ(take_error(), 0);
  EXPECT_EQ(clumps->inUse, before);
  EXPECT_EQ(zt_freelist_check(), 1);
}

}  // namespace
