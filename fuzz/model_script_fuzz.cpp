// The model script reader over arbitrary text, on the null device.
//
// The shape path names a scratch directory holding a script to include, one
// that includes itself and a small texture, so includes, nesting and texture
// lines run too. A clump that comes back is written out and the text read
// back (the writer and a second read run over whatever the first read
// built). After every input nothing may be left in use: no clump, no parse
// context, no builder state, and every stack at its depth before.

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/image_writer.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/mesh.h"
#include "zt/core/script.h"
#include "zt/core/shape_path.h"
#include "zt/core/texture.h"

namespace {

void write_file(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

std::string brick_bitmap() {
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 4;
  bmp.bits = 8;
  for (int i = 0; i < 256; ++i)
    bmp.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  for (uint32_t i = 0; i < 16; ++i) bmp.pixels.push_back(i + 1);
  std::vector<uint8_t> bytes = bmp_file_bytes(bmp);
  return std::string(bytes.begin(), bytes.end());
}

bool library_ready() {
  static bool ready = [] {
    // Nothing a script names may wait on the terminal.
    if (!std::freopen("/dev/null", "r", stdin)) return false;
    if (!ZtLibraryOpen()) return false;
    ZtDevice* device = ZtDeviceLoad("NullDevice", nullptr);
    if (!device || !ZtDeviceOpen(device, nullptr)) return false;
    zt_globals->device.textureWidth = 4;
    zt_globals->device.frameHeight = 4;
    char dir[] = "/tmp/thalwick-script-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return false;
    std::string d = dir;
    write_file(d + "/part.ztx",
               "clumpbegin\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 1 2 3 tag 2\n"
               "clumpbegin\nvertex 0 0 1\nclumpend\nclumpend\n");
    write_file(d + "/self.ztx", "clumpbegin\nvertex 0 0 0\ninclude self.ztx\nclumpend\n");
    write_file(d + "/brick.bmp", brick_bitmap());
    return ZtShapePathSet(dir, ZT_PATH_REPLACE) == 1;
  }();
  return ready;
}

std::string write_text(ZtClump* clump) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  if (!f) return std::string();
  ZtScriptWrite(clump, f);
  std::fclose(f);
  std::string text(buffer ? buffer : "", size);
  std::free(buffer);
  return text;
}

ZtClump* read_text(const std::string& text) {
  if (text.empty()) return nullptr;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) return nullptr;
  ZtClump* clump = ZtScriptRead(f);
  std::fclose(f);
  return clump;
}

// A model of every kind of line the writer makes.
ZtClump* sample_model(int32_t variant) {
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildTag(3 + variant);
  if (variant & 1) ZtBuildHints(kZtHintContainer | kZtHintEditable);
  if (variant & 2) ZtBuildAxisAlignment(kZtAlignZOrientX);
  const float uv[2] = {0.25f, 0.5f};
  const float normal[3] = {0.0f, 1.0f, 0.0f};
  ZtBuildVertexExt(0, 0, 0, uv, normal);
  ZtBuildVertexExt(1, 0, 0, uv, nullptr);
  ZtBuildVertexExt(1, 0, 1, nullptr, normal);
  ZtBuildVertex(0, 0, 1);
  ZtBuildVertex(-0.5f, 0, 0.5f);
  ZtBuildTriangleExt(1, 2, 3, 9);
  ZtBuildAmbient(0.5f);
  ZtBuildOpacity(0.5f);
  ZtBuildQuad(1, 2, 3, 4);
  ZtBuildSurface(0.1f, 0.2f, 0.3f);
  ZtBuildTextureModes(kZtTextureModeFilter | kZtTextureModeForeshorten);
  ZtBuildMaterialModes(kZtMaterialModeDouble);
  ZtBuildLightSampling(kZtLightVertex);
  ZtBuildGeometrySampling(kZtGeometryWireframe);
  const int32_t five[5] = {1, 2, 3, 4, 5};
  ZtBuildPolygonExt(5, five, -7);
  if (variant & 1) ZtBuildSphere(1.0f, 1);
  if (variant & 2) ZtBuildCylinder(1.0f, 0.5f, 0.25f, 5);
  ZtBuildTranslate(1, 2, 3);
  ZtBuildRotateJoint(0, 1, 0, 30);
  ZtClumpBegin();
  ZtBuildBlock(1, 1, 1);
  ZtClumpEnd(nullptr);
  ZtClump* clump = ZtClumpEnd(nullptr);
  ZtModelEnd();
  return clump;
}

void write_seeds(FuzzSeeds& seeds) {
  if (!library_ready()) return;
  for (int32_t variant = 0; variant < 4; ++variant) {
    ZtClump* clump = sample_model(variant);
    if (!clump) continue;
    seeds.add(write_text(clump));
    ZtClumpDestroy(clump);
  }
  seeds.add(std::string(
      "# a hand-written script\nModelBegin\n  TextureDithering auto\n  Trace on\n"
      "  ProtoBegin p\n    Cone 1 0.5 4\n  ProtoEnd\n  ClumpBegin\n    Hints null\n"
      "    AddHint hs editable\n    Texture brick\n    Texture NULL\n"
      "    Surface\n    # later\n    Intrinsic\n    Include part.ztx\n"
      "    IncludeGeometry \"part.ztx\"\n    ProtoInstance p\n    ProtoInstanceGeometry p\n"
      "    Disc 0 1 5\n    Hemisphere 1 1\n    Polygon 2 1 2\n    Polygon 300 1\n"
      "    Transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n    TransformJoint 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
      "    Scale 2 2 2\n    Rotate 1 0 0 45\n    MaterialBegin\n    MaterialEnd\n"
      "    TextureGammaCorrection off\n  ClumpEnd\nModelEnd\n"));
  seeds.add(std::string("clumpbegin\ninclude self.ztx\nclumpend\n"));
  // A prototype end while a clump inside the prototype is open.
  seeds.add(std::string("ModelBegin\nProtoBegin p\nProtoEnd\nProtoBegin p\nClumpBegin\nProtoEnd\n"));
  seeds.add(std::string("clumpbegin\ntexture brick mask brick\nvertex 0 0 0 uv 1 1\nclumpend\n"));
  ZtErrorGetAndClear();
}

struct Depths {
  int32_t modelling, joint, material;
};

Depths depths() {
  return {ZtModellingStackDepth(), zt_matrix_stack_depth(zt_joint_stack()), zt_material_stack_depth()};
}

bool is_generator(const char* word, size_t n) {
  static const char* const kWords[] = {"sphere", "hemisphere", "cylinder", "cone", "disc",
                                       "block", "protoinstance", "protoinstancegeometry"};
  for (const char* w : kWords)
    if (std::strlen(w) == n && strncasecmp(w, word, n) == 0) return true;
  return false;
}

// Generators and instances may build models of any size a script asks for;
// inputs that ask for many or large ones only measure memory, so they are
// passed over: at most 16 such lines, none with a number of 3 digits.
bool affordable(const uint8_t* data, size_t size) {
  int32_t heavy = 0;
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && data[end] != '\n') ++end;
    size_t a = i;
    while (a < end && (data[a] == ' ' || data[a] == '\t' || data[a] == '\r' || data[a] == '\v')) ++a;
    size_t b = a;
    while (b < end && data[b] > ' ') ++b;
    if (is_generator(reinterpret_cast<const char*>(data + a), b - a)) {
      if (++heavy > 16) return false;
      int32_t run = 0;
      for (size_t k = b; k < end; ++k) {
        run = (data[k] >= '0' && data[k] <= '9') ? run + 1 : 0;
        if (run >= 3) return false;
      }
    }
    i = end + 1;
  }
  return true;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !library_ready() || !affordable(data, size)) return 0;
  FuzzPools::baseline();
  const Depths before = depths();
  // Textures a script loads go with this dictionary.
  ZtTextureDictPush();
  ZtClump* clump = read_text(std::string(reinterpret_cast<const char*>(data), size));
  ZtErrorGetAndClear();
  if (clump) {
    ZtClump* back = read_text(write_text(clump));
    if (back) ZtClumpDestroy(back);
    ZtClumpDestroy(clump);
    ZtErrorGetAndClear();
  }
  const Depths after = depths();
  ZtFreeList* clumps = zt_freelist_find("clumplist");
  ZtFreeList* contexts = zt_freelist_find("creationcontextlist");
  if (after.modelling != before.modelling || after.joint != before.joint || after.material != before.material ||
      zt_parse_context_count() != 1 || zt_globals->building != 0 || !clumps || clumps->inUse != 0 ||
      !contexts || contexts->inUse != 0)
    std::abort();
  ZtTextureDictPop();
  ZtErrorGetAndClear();
  // Stack levels popped keep their matrices and materials for reuse.
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
  zt_material_stack_trim();
  FuzzPools::check();
  return 0;
}
