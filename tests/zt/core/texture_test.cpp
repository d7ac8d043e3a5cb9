// Textures, dictionaries, load options, texture coordinates and sprites.

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "image/image_writer.h"
#include "tests/support/fixture.h"
#include "tests/support/texture_scratch.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/shape_path.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

// Texture width and frame height of these tests' device.
constexpr int32_t kT = 4;

// The pending error code, unclamped, and the status cleared.
int32_t take_error() {
  // The raw code has to be read before the call that clears the status, or there would be nothing
  // left to return. If the clearing call answers 0, nothing was pending and 0 is returned whatever
  // was read. Because the helper also clears, each expected error must be taken before the next
  // call that is checked.
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// Tests read a pool's count before and after an operation and compare the two, so what the fixture
// itself allocated does not matter. A pool name that is not found gives -1 instead of a crash.
int32_t in_use(const char* pool) {
  ZtFreeList* p = zt_freelist_find(pool);
  return p ? p->inUse : -1;
}

// A raster with its own pixels, byte i = i & 0xFF.
ZtRaster* raster(int32_t width, int32_t height, int32_t depth = 8) {
  // The depth must match the device's depth at the time of binding if the raster is meant for a
  // texture.
  ZtRaster* r = zt_raster_create_depth(width, height, depth);
  // The fill covers stride x height bytes, so any padding at the end of a row is written as well.
  // It is skipped when creation failed or the raster came without pixels.
  if (r && r->pixels)
    for (int32_t i = 0; i < r->stride * height; ++i) r->pixels[i] = static_cast<uint8_t>(i);
  return r;
}

// The frame count is not stored separately: it follows from the raster height, so texture(3) is 4
// x 12 pixels and holds three frames of 4 x 4. The texture takes over the raster, and destroying
// the texture destroys both.
ZtTexture* texture(int32_t frames = 1) { return ZtTextureCreateFromRaster(raster(kT, kT * frames)); }

// An 8-bit bitmap file of width x height palette indices, index = row x 16 + column.
std::string bitmap(int32_t width, int32_t height) {
  // Row 1 starts at index 16 and row 4 at 64, so a pixel read back tells which file row and column
  // it came from. The indices stay unique and within a byte as long as neither side exceeds 16.
  BmpFile bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bits = 8;
  // The grey ramp makes each colour's three channels equal to its index.
  for (int i = 0; i < 256; ++i)
    bmp.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  // Pixels are pushed row by row, with x running fastest.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bmp.pixels.push_back(static_cast<uint32_t>(y * 16 + x));
  std::vector<uint8_t> bytes = bmp_file_bytes(bmp);
  return std::string(bytes.begin(), bytes.end());
}

// A device of texture size kT and a scratch dictionary on top of the
// device's own, popped (with whatever it holds) before the pool check. The
// library-wide texture settings go back to their start values.
class TextureTest : public ZtTest {
 protected:
  // The base fixture goes first: the scratch dictionary has to land on top of the one that the
  // base's open device pushed.
  void SetUp() override {
    ZtTest::SetUp();
    scratch_.enter(kT, dir_);
  }
  // The pop must succeed, so a test that pushes or pops dictionaries itself has to leave the stack
  // as deep as it found it, or the wrong dictionary is popped here. Textures still in the scratch
  // dictionary need no cleanup of their own; loose ones do.
  void TearDown() override {
    EXPECT_EQ(ZtTextureDictPop(), 1);
    ZtTextureSetSearchMode(kZtTextureSearchStack);
    // The detour through indexed mode is needed. Setting converted mode while already converted
    // keeps the changed options, such as gamma off, and only the switch from indexed to converted
    // brings back the default flags.
    ZtTextureSetLoadMode(kZtTextureLoadIndexed);
    ZtTextureSetLoadMode(kZtTextureLoadConverted);
    // A test may have pointed this at a camera on its own stack and left early through a failed
    // ASSERT, so it is cleared here in any case.
    zt_globals->currentCamera = nullptr;
    scratch_.restore();
    ZtTest::TearDown();
  }

  TextureScratch scratch_;
};

using TextureFrames = TextureTest;
using TextureRaster = TextureTest;
using TextureDict = TextureTest;
using TextureFind = TextureTest;
using TextureLoad = TextureTest;
using TextureName = TextureTest;
using TextureForAll = TextureTest;
using TextureMask = TextureTest;
using TextureLoadOptions = TextureTest;
using TextureUV = TextureTest;
using TextureCoords = TextureTest;
using TextureSprite = TextureTest;
using TextureDevice = ZtTest;
using TextureModule = ZtTest;

// ---------------------------------------------------------------------------
// Frames and steps.

TEST_F(TextureFrames, ThreeFrameRasterStepsBackwardsAndWraps) {
  ZtTexture* t = texture(3);
  ASSERT_NE(t, nullptr);
  // Frames lie one below the other in the raster, so frame n begins n x 16 bytes after this
  // address at 8 bits per pixel.
  uint8_t* pixels = t->raster->pixels;
  EXPECT_EQ(ZtTextureGetFrameCount(t), 3);
  EXPECT_EQ(ZtTextureGetFrame(t), 0);
  EXPECT_EQ(ZtTextureGetStep(t), 1);
  EXPECT_EQ(t->framePixels, pixels);

  // The frame wraps in both directions: from 0 a step of -1 gives frame 2, then 1. With a step of
  // 2, frame 1 goes to 3, which wraps to 0.
  ASSERT_EQ(ZtTextureSetStep(t, -1), t);
  ASSERT_EQ(ZtTextureNextFrame(t), t);
  EXPECT_EQ(ZtTextureGetFrame(t), 2);
  EXPECT_EQ(t->framePixels, pixels + 2 * kT * kT);
  ASSERT_EQ(ZtTextureNextFrame(t), t);
  EXPECT_EQ(ZtTextureGetFrame(t), 1);

  ASSERT_EQ(ZtTextureSetStep(t, 2), t);
  ZtTextureNextFrame(t);
  EXPECT_EQ(ZtTextureGetFrame(t), 0);
  ZtTextureDestroy(t);
}

// With n frames a step may run from -n to n - 1 and a frame from 0 to n - 1. For three frames that
// is -3 to 2 and 0 to 2, and the tables probe just inside and just outside these limits.
TEST_F(TextureFrames, FrameAndStepRangesAreChecked) {
  ZtTexture* t = texture(3);
  struct Case {
    int32_t step;
    bool accepted;
  } steps[] = {{-4, false}, {-3, true}, {0, true}, {2, true}, {3, false}};
  for (const Case& c : steps) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(ZtTextureSetStep(t, c.step) != nullptr, c.accepted);
    EXPECT_EQ(take_error(), c.accepted ? 0 : ZT_ERR_FRAME_STEP_RANGE);
  }
  EXPECT_EQ(ZtTextureGetStep(t), 2);  // the refused steps left the last accepted one
  // A frame number is refused, not wrapped; wrapping belongs to ZtTextureNextFrame.
  for (int32_t n : {-1, 3}) {
    EXPECT_EQ(ZtTextureSetFrame(t, n), nullptr);
    EXPECT_EQ(take_error(), ZT_ERR_FRAME_RANGE);
  }
  EXPECT_EQ(ZtTextureGetFrame(t), 0);
  ZtTextureDestroy(t);
}

// A texture may exist without a raster, but then it has no frames: choosing or advancing one
// fails, and even step 0 is out of range.
TEST_F(TextureFrames, FramesWithoutRasterAreRefused) {
  ZtTexture* t = ZtTextureCreate();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ZtTextureSetFrame(t, 0), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NO_RASTER);
  EXPECT_EQ(ZtTextureNextFrame(t), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NO_RASTER);
  EXPECT_EQ(ZtTextureSetStep(t, 0), nullptr);  // no frames: no step fits
  EXPECT_EQ(take_error(), ZT_ERR_FRAME_STEP_RANGE);
  EXPECT_EQ(ZtTextureGetFrame(nullptr), -1);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // The 0 given for a null texture is also a legal step, so only the pending error tells the two
  // apart. The frame getter's -1 is not a legal frame.
  EXPECT_EQ(ZtTextureGetStep(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtTextureDestroy(t);
}

// Advancing one 4 x 4 frame must skip 16 pixels in bytes, for example 16 at depth 8, 32 at depth
// 15 and 48 at depth 24. Depth 15 takes two whole bytes per pixel.
TEST_F(TextureFrames, FrameOffsetFollowsTheBytesPerPixel) {
  struct Case {
    int32_t depth;
    int32_t bytes;
  } cases[] = {{8, 1}, {15, 2}, {16, 2}, {24, 3}, {32, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The device depth is changed before the raster is bound, since a raster of another depth
    // would be refused with ZT_ERR_RASTER_DEPTH.
    zt_globals->device.depth = c.depth;
    ZtTexture* t = ZtTextureCreateFromRaster(raster(kT, 2 * kT, c.depth));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ZtTextureSetFrame(t, 1), t);
    EXPECT_EQ(t->framePixels - t->raster->pixels, kT * kT * c.bytes);
    ZtTextureDestroy(t);
  }
}

TEST_F(TextureFrames, SetPixelsMovesTheFramePointer) {
  // The vectors own the pixel memory, two 4 x 4 frames each, and have to outlive the raster that
  // points into them.
  std::vector<uint8_t> a(kT * 2 * kT), b(kT * 2 * kT);
  ZtRaster* r = ZtRasterCreateFromMemory(kT, 2 * kT, kT, a.data());
  ZtTexture* t = ZtTextureCreateFromRaster(r);
  ASSERT_NE(t, nullptr);
  ZtTextureSetFrame(t, 1);
  // The texture caches the address of its current frame, so giving the raster other memory must
  // also move that cache. Frame 1 stays selected and now starts 16 bytes into b; without the
  // update the texture would go on reading from a.
  ASSERT_EQ(ZtRasterSetPixels(r, kT, b.data()), 1);
  EXPECT_EQ(t->framePixels, b.data() + kT * kT);
  ZtTextureDestroy(t);
}

// ---------------------------------------------------------------------------
// Binding rasters.

TEST_F(TextureRaster, RastersThatDoNotSuitTheDeviceAreRefused) {
  // Each row breaks a single requirement of the 4 x 4, 8-bit setup: a width of 8, a height of 3
  // that holds no whole frame, and a depth of 16.
  struct Case {
    const char* what;
    int32_t width, height, depth;
    int32_t error;
  } cases[] = {
      {"too wide", 2 * kT, kT, 8, ZT_ERR_RASTER_WIDTH},
      {"shorter than a frame", kT, kT - 1, 8, ZT_ERR_RASTER_SHORT},
      {"other depth", kT, kT, 16, ZT_ERR_RASTER_DEPTH},
  };
  ZtTexture* t = ZtTextureCreate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZtRaster* r = raster(c.width, c.height, c.depth);
    EXPECT_EQ(ZtTextureSetRaster(t, r), nullptr);
    EXPECT_EQ(take_error(), c.error);
    // A refused raster stays unbound and remains the caller's, which is why destroying it directly
    // succeeds.
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(ZtRasterDestroy(r), 1);
  }
  ZtTextureDestroy(t);
}

// The raster points back to its texture, and that link is what refuses a second owner. While it is
// set, the raster cannot be bound elsewhere or destroyed on its own; it goes when its texture
// does.
TEST_F(TextureRaster, ARasterServesOneTextureOnly) {
  ZtTexture* a = texture();
  ZtTexture* b = ZtTextureCreate();
  ZtRaster* r = a->raster;
  EXPECT_EQ(ZtTextureSetRaster(a, r), a);  // its own: unchanged
  EXPECT_EQ(ZtTextureSetRaster(b, r), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RASTER_IN_USE);
  EXPECT_EQ(ZtRasterDestroy(r), 0);
  EXPECT_EQ(take_error(), ZT_ERR_RASTER_IN_USE);
  EXPECT_EQ(ZtTextureCreateFromRaster(r), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RASTER_IN_USE);
  EXPECT_EQ(r->texture, a);
  // This also destroys r, so r must not be used or destroyed afterwards.
  ZtTextureDestroy(a);
  ZtTextureDestroy(b);
}

// Binding a new raster destroys the old one, recounts the frames and goes back to frame 0, but
// carries the step over.
TEST_F(TextureRaster, NewRasterReplacesTheOldOneAndKeepsTheStep) {
  int32_t rasters = in_use("rasterlist");
  ZtTexture* t = texture(3);
  ZtTextureSetStep(t, 2);
  ZtTextureSetFrame(t, 2);
  // 9 rows divided by a frame height of 4 give 2 frames; the odd row belongs to none.
  ZtRaster* r = raster(kT, 2 * kT + 1);  // two whole frames and a row
  ASSERT_EQ(ZtTextureSetRaster(t, r), t);
  EXPECT_EQ(in_use("rasterlist"), rasters + 1);  // the former raster is gone
  EXPECT_EQ(t->frameCount, 2);
  EXPECT_EQ(t->frame, 0);
  // The step is not checked again against the new frame count: ZtTextureSetStep would take only -2
  // to 1 for two frames, yet the 2 set earlier stays.
  EXPECT_EQ(t->step, 2);
  EXPECT_EQ(t->framePixels, r->pixels);
  EXPECT_EQ(r->texture, t);
  ZtTextureDestroy(t);
  EXPECT_EQ(in_use("rasterlist"), rasters);
}

// ---------------------------------------------------------------------------
// Dictionaries.

TEST_F(TextureDict, DestroyingATextureKeepsTheOrderOfTheOthers) {
  // Destroying a texture also takes its pair out of the dictionary and moves the later pairs down.
  // With b gone, c goes from index 1 + 1 to index 1, and the index look-up agrees.
  ZtTexture* t[3] = {texture(), texture(), texture()};
  const char* names[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZtTextureDictAdd(names[i], t[i]), t[i]);
  ZtTextureDict* d = t[0]->dictionary;
  ASSERT_EQ(ZtTextureDestroy(t[1]), 1);
  ASSERT_EQ(d->count, 2);
  EXPECT_EQ(d->pairs[0].texture, t[0]);
  EXPECT_STREQ(d->pairs[1].name, "c");
  EXPECT_EQ(d->pairs[1].texture, t[2]);
  EXPECT_EQ(zt_texture_dict_index_of(t[2]), 1);
}

// A dictionary owns the textures added to it, and each texture owns its raster, so one pop must
// bring three pools back to their former counts.
TEST_F(TextureDict, PopDestroysEveryTextureWithItsRaster) {
  int32_t textures = in_use("texturelist"), rasters = in_use("rasterlist");
  int32_t dictionaries = in_use("texturedictlist");
  ASSERT_EQ(ZtTextureDictPush(), 1);
  // More than the first capacity of 8, so the pairs grow once.
  for (int i = 0; i < 10; ++i) ASSERT_NE(ZtTextureDictAdd(std::to_string(i).c_str(), texture()), nullptr);
  // A null name is accepted: the texture is held and counted, making 11 with the ten named ones,
  // but it cannot be looked up.
  ASSERT_NE(ZtTextureDictAdd(nullptr, texture()), nullptr);
  EXPECT_EQ(in_use("texturelist"), textures + 11);
  EXPECT_EQ(ZtTextureDictPop(), 1);
  EXPECT_EQ(in_use("texturelist"), textures);
  EXPECT_EQ(in_use("rasterlist"), rasters);
  EXPECT_EQ(in_use("texturedictlist"), dictionaries);
}

TEST_F(TextureDict, TheBottomDictionaryIsNeverPopped) {
  // Scratch, the device's own, then the bottom one.
  ASSERT_EQ(ZtTextureDictPop(), 1);
  ASSERT_EQ(ZtTextureDictPop(), 1);
  // The refused pop leaves the bottom dictionary in place, so the pushes below still have a stack
  // to build on.
  EXPECT_EQ(ZtTextureDictPop(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NOTHING_TO_END);
  // The stack grows past its first capacity of 4 and back.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(ZtTextureDictPush(), 1);
  // One dictionary is left after the failed pop; six pushes make seven and four pops leave three,
  // the depth that SetUp produced. TearDown then has its dictionary to pop.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ZtTextureDictPop(), 1);
}

// Here the dictionary is destroyed through its pointer instead of being popped. It must leave the
// stack too, so that the one below becomes the top again and no dangling entry remains.
TEST_F(TextureDict, DestroyingAStackedDictionaryTakesItOffTheStack) {
  ZtTexture* lower = texture();
  ZtTextureDictAdd("lower", lower);
  ASSERT_EQ(ZtTextureDictPush(), 1);
  ZtTexture* upper = texture();
  ZtTextureDictAdd("upper", upper);
  // This undoes the push above, so no pop may follow in this test.
  EXPECT_EQ(ZtTextureDictDestroy(upper->dictionary), 1);
  EXPECT_EQ(ZtTextureFind("upper"), nullptr);
  EXPECT_EQ(ZtTextureFindInTop("lower"), lower);
}

// Names are compared without regard to case, so WALL collides with wall. The lower-level append
// and replace calls refuse a texture that is already in a dictionary, and report it with the same
// code as a taken name.
TEST_F(TextureDict, AddingRefusesTakenNamesAndTexturesInADictionary) {
  ZtTexture* a = texture();
  ZtTexture* b = texture();
  ASSERT_EQ(ZtTextureDictAdd("wall", a), a);
  EXPECT_EQ(ZtTextureDictAdd("WALL", b), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME_USED);
  EXPECT_EQ(zt_texture_dict_append(a->dictionary, "other", a), -1);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME_USED);
  EXPECT_EQ(zt_texture_dict_replace(a->dictionary, "wall", a), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME_USED);
  EXPECT_EQ(ZtTextureDictAdd("floor", nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // b was refused and so belongs to no dictionary; it has to be destroyed here, while a goes with
  // the scratch dictionary.
  ZtTextureDestroy(b);
}

// Adding a texture to the dictionary that already holds it under a name changes that name in
// place. The count stays at 2 and the old name is no longer found.
TEST_F(TextureDict, AddingATextureInADictionaryRenamesIt) {
  ZtTexture* a = texture();
  ZtTexture* unnamed = texture();
  ZtTextureDictAdd("old", a);
  ZtTextureDictAdd(nullptr, unnamed);
  ZtTextureDict* d = a->dictionary;
  ASSERT_EQ(ZtTextureDictAdd("new", a), a);
  EXPECT_EQ(ZtTextureFind("old"), nullptr);
  EXPECT_EQ(ZtTextureFind("new"), a);
  EXPECT_EQ(d->count, 2);
  // The new name is not checked against the others.
  EXPECT_EQ(zt_texture_dict_add_named(d, "new", a), a);
  // A texture added without a name cannot be renamed.
  EXPECT_EQ(ZtTextureDictAdd("named", unnamed), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME_USED);
}

// Replacing by name puts the new texture into the existing pair, so the position and the stored
// spelling survive while the former texture is destroyed.
TEST_F(TextureDict, ReplaceDestroysTheTextureOfThatName) {
  ZtTexture* old = texture();
  ZtTextureDictAdd("x", old);
  ZtTextureDictAdd("y", texture());
  // The count is taken before fresh exists: creating it adds one and the replacement removes old,
  // so the two numbers must match again.
  int32_t textures = in_use("texturelist");
  ZtTexture* fresh = texture();
  ZtTextureDict* d = old->dictionary;
  ASSERT_EQ(zt_texture_dict_replace(d, "X", fresh), fresh);
  EXPECT_EQ(in_use("texturelist"), textures);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(d->pairs[0].texture, fresh);
  EXPECT_STREQ(d->pairs[0].name, "x");  // the pair keeps its name
  EXPECT_EQ(fresh->dictionary, d);
  // A new name is appended.
  ZtTexture* z = texture();
  // No pair is called z yet, so the call adds one behind x and y, at index 2.
  ASSERT_EQ(zt_texture_dict_replace(d, "z", z), z);
  EXPECT_EQ(zt_texture_dict_find_name(d, "Z"), 2);
}

// With one pair only index 0 is valid; both neighbours give null without touching the dictionary.
TEST_F(TextureDict, RemoveAtOutOfRangeGivesNull) {
  ZtTexture* t = texture();
  ZtTextureDictAdd("t", t);
  ZtTextureDict* d = t->dictionary;
  EXPECT_EQ(zt_texture_dict_remove_at(d, 1), nullptr);
  EXPECT_EQ(zt_texture_dict_remove_at(d, -1), nullptr);
  // Removing hands the texture back instead of destroying it. Its dictionary link is cleared, and
  // from here on the caller owns it.
  EXPECT_EQ(zt_texture_dict_remove_at(d, 0), t);
  EXPECT_EQ(t->dictionary, nullptr);
  EXPECT_EQ(d->count, 0);
  ZtTextureDestroy(t);
}

// ---------------------------------------------------------------------------
// Finding.

TEST_F(TextureFind, LooksUpTheBaseNameIgnoringCase) {
  // The name searched for is what remains after the last backslash, slash or colon, without the
  // extension: C:\X\WALL.BMP becomes WALL. The whole of it must match, so walls and wal fail, and
  // a trailing backslash leaves an empty name.
  ZtTexture* wall = texture();
  ZtTextureDictAdd("wall", wall);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"wall", true},           {"WALL", true},     {"C:\\X\\WALL.BMP", true}, {"textures/Wall.ras", true},
      {"D:wall", true},         {"walls", false},   {"wal", false},            {"wall\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZtTextureFind(c.name), c.found ? wall : nullptr);
    EXPECT_EQ(ZtTextureFindInTop(c.name), c.found ? wall : nullptr);
    // Not finding a name is an ordinary answer and sets no error.
    EXPECT_EQ(take_error(), 0);
  }
}

// The two look-ups treat null differently: ZtTextureFind reports an error, ZtTextureFindInTop just
// answers null.
TEST_F(TextureFind, NullAndOverlongNames) {
  EXPECT_EQ(ZtTextureFind(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtTextureFindInTop(nullptr), nullptr);
  EXPECT_EQ(take_error(), 0);
  // A base name of 127 characters fits the look-up buffer; 128 do not.
  std::string fits(127, 'a');
  ZtTexture* t = texture();
  ZtTextureDictAdd(fits.c_str(), t);
  // The length limit applies to the base name and not to the path: this one has 7 + 127 + 4 = 138
  // characters and is still found.
  EXPECT_EQ(ZtTextureFind(("C:\\dir\\" + fits + ".bmp").c_str()), t);
  std::string too_long(128, 'a');
  EXPECT_EQ(ZtTextureFind(too_long.c_str()), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME);
  // The overlong name is reported as a bad name here too, not as a file that could not be found.
  EXPECT_EQ(ZtTextureFindOrLoad(too_long.c_str()), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NAME);
}

// Names need to be unique only within one dictionary, so WALL can be added above wall and hides
// it. The search mode governs both look-up and counting: three textures over the whole stack, one
// in the top dictionary. ZtTextureFindInTop ignores the mode.
TEST_F(TextureFind, SearchModeDecidesWhetherLowerDictionariesCount) {
  ZtTexture* lower_wall = texture();
  ZtTexture* floor = texture();
  ZtTextureDictAdd("wall", lower_wall);
  ZtTextureDictAdd("floor", floor);
  ASSERT_EQ(ZtTextureDictPush(), 1);
  ZtTexture* upper_wall = texture();
  ZtTextureDictAdd("WALL", upper_wall);

  EXPECT_EQ(ZtTextureGetSearchMode(), kZtTextureSearchStack);
  EXPECT_EQ(ZtTextureFind("wall"), upper_wall);  // the topmost wins
  EXPECT_EQ(ZtTextureFind("floor"), floor);
  EXPECT_EQ(ZtTextureFindInTop("floor"), nullptr);
  EXPECT_EQ(ZtTextureCount(), 3);

  ASSERT_EQ(ZtTextureSetSearchMode(kZtTextureSearchTop), 1);
  EXPECT_EQ(ZtTextureFind("floor"), nullptr);
  EXPECT_EQ(ZtTextureFind("wall"), upper_wall);
  EXPECT_EQ(ZtTextureCount(), 1);

  // The valid modes lie between these two values, and a refused one leaves the mode as it was.
  for (int32_t bad : {0, 3}) {
    EXPECT_EQ(ZtTextureSetSearchMode(bad), 0);
    EXPECT_EQ(take_error(), ZT_ERR_SEARCH_MODE);
  }
  EXPECT_EQ(ZtTextureGetSearchMode(), kZtTextureSearchTop);
  // This takes off the dictionary pushed above, so that TearDown meets the scratch one.
  ASSERT_EQ(ZtTextureDictPop(), 1);
}

// ---------------------------------------------------------------------------
// Loading.

TEST_F(TextureLoad, IndexedLoadKeepsTheFileIndicesAsFrames) {
  // The file is 4 x 8 pixels, which makes two frames. It is requested below without its extension
  // and in another case.
  write_file("WALL.BMP", bitmap(kT, 2 * kT));
  ASSERT_EQ(ZtTextureSetLoadMode(kZtTextureLoadIndexed), 1);
  ZtTexture* t = ZtTextureLoad("wall");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->frameCount, 2);
  ASSERT_NE(t->raster->pixels, nullptr);
  ZtTextureSetFrame(t, 1);
  // Frame 1 begins with file row kT.
  EXPECT_EQ(t->framePixels[0], kT * 16);
  // The first pixel of file row 4 has index 4 x 16 = 64 and the next 65. Seeing them unchanged
  // shows both that no colour conversion took place and that the rows are in top-down order.
  EXPECT_EQ(t->framePixels[1], kT * 16 + 1);
  EXPECT_EQ(ZtTextureFindInTop("Wall"), t);
}

// The second load asks for the same base name through a full path in another case. It must give a
// new texture and destroy the first, so that neither textures nor rasters pile up.
TEST_F(TextureLoad, LoadingANameAgainReplacesTheTexture) {
  write_file("wall.bmp", bitmap(kT, kT));
  ZtTexture* first = ZtTextureLoad("WALL");
  ASSERT_NE(first, nullptr);
  int32_t textures = in_use("texturelist"), rasters = in_use("rasterlist");
  ZtTexture* second = ZtTextureLoad(path("WALL.BMP").c_str());
  ASSERT_NE(second, nullptr);
  // Only the address held in first is compared; the texture it pointed to is already destroyed.
  EXPECT_NE(second, first);
  EXPECT_EQ(in_use("texturelist"), textures);
  EXPECT_EQ(in_use("rasterlist"), rasters);
  EXPECT_EQ(ZtTextureFind("wall"), second);
  EXPECT_EQ(ZtTextureCount(), 1);
}

// The second request has a different folder, extension and case, yet its base name matches a
// texture already held, so the same pointer comes back and the count stays at 1.
TEST_F(TextureLoad, FindOrLoadLoadsOnceThenFinds) {
  write_file("stone.bmp", bitmap(kT, kT));
  ZtTexture* t = ZtTextureFindOrLoad("STONE");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ZtTextureFindOrLoad("c:\\models\\stone.ras"), t);
  EXPECT_EQ(ZtTextureCount(), 1);
  char name[16];
  // The texture is stored under the spelling of the first request, not under that of the file.
  EXPECT_STREQ(ZtTextureGetName(t, name, sizeof name), "STONE");
}

// A load that fails after reading the file has already made a raster, and perhaps a texture, so
// each failure must release them again. ZtTextureLoad and ZtTextureRead have to give the same
// errors and leave the pools unchanged.
TEST_F(TextureLoad, UnsuitableFilesLeaveNothingBehind) {
  write_file("wide.bmp", bitmap(2 * kT, kT));
  write_file("short.bmp", bitmap(kT, kT - 1));
  ASSERT_EQ(ZtTextureSetLoadMode(kZtTextureLoadIndexed), 1);  // no resampling
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {{"wide", ZT_ERR_RASTER_WIDTH}, {"short", ZT_ERR_RASTER_SHORT}, {"missing", ZT_ERR_RASTER_NOT_FOUND}};
  int32_t textures = in_use("texturelist"), rasters = in_use("rasterlist");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZtTextureLoad(c.name), nullptr);
    EXPECT_EQ(take_error(), c.error);
    EXPECT_EQ(ZtTextureRead(c.name), nullptr);
    EXPECT_EQ(take_error(), c.error);
    EXPECT_EQ(in_use("texturelist"), textures);
    EXPECT_EQ(in_use("rasterlist"), rasters);
  }
}

// ZtTextureRead loads like ZtTextureLoad but adds nothing to a dictionary: the texture cannot be
// found by name, and the caller has to destroy it.
TEST_F(TextureLoad, ReadMakesATextureInNoDictionary) {
  write_file("wall.bmp", bitmap(kT, kT));
  ZtTexture* t = ZtTextureRead("wall");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dictionary, nullptr);
  EXPECT_EQ(ZtTextureFind("wall"), nullptr);
  EXPECT_EQ(ZtTextureGetRaster(t)->texture, t);
  EXPECT_EQ(ZtTextureDestroy(t), 1);
}

// ---------------------------------------------------------------------------
// Names.

TEST_F(TextureName, GetNameCases) {
  // The three textures cover the states a name can be in: held with a name, held without one, and
  // held by no dictionary.
  ZtTexture* named = texture();
  ZtTexture* unnamed = texture();
  ZtTexture* loose = texture();
  ZtTextureDictAdd("wall", named);
  ZtTextureDictAdd(nullptr, unnamed);
  struct Case {
    const char* what;
    ZtTexture* texture;
    // The size includes the terminating zero: 3 leaves room for "wa", 1 for the empty string, and
    // 0 cannot even hold the terminator and is an error. An unnamed texture gives an empty string,
    // a loose one null without an error.
    int32_t size;
    const char* result;  // null: the call answers null
    int32_t error;
  } cases[] = {
      {"whole name", named, 8, "wall", 0},
      {"cut to the buffer", named, 3, "wa", 0},
      {"size 1", named, 1, "", 0},
      {"size 0", named, 0, nullptr, ZT_ERR_BUFFER_TOO_SMALL},
      {"no name", unnamed, 8, "", 0},
      {"in no dictionary", loose, 8, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler shows whether the buffer was written: where the call answers null it must still
    // be intact.
    char buffer[8] = "xxxxxxx";
    char* got = ZtTextureGetName(c.texture, buffer, c.size);
    if (c.result) {
      EXPECT_EQ(got, buffer);
      EXPECT_STREQ(buffer, c.result);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_STREQ(buffer, "xxxxxxx");
    }
    EXPECT_EQ(take_error(), c.error);
  }
  EXPECT_STREQ(zt_texture_name(named), "wall");
  // Unlike ZtTextureGetName, this call answers null for an unnamed texture as well as for a loose
  // one.
  EXPECT_EQ(zt_texture_name(unnamed), nullptr);
  EXPECT_EQ(zt_texture_name(loose), nullptr);
  EXPECT_EQ(take_error(), 0);
  ZtTextureDestroy(loose);
}

// The link from a texture to its dictionary and the pair in that dictionary must agree. Setting
// the link by hand breaks this, and the name look-ups report it instead of returning another
// texture's name.
TEST_F(TextureName, ATextureItsDictionaryDoesNotHoldIsReported) {
  ZtTexture* t = texture();
  ZtTextureDictAdd("t", t);
  ZtTexture* stray = texture();
  stray->dictionary = t->dictionary;  // claims a dictionary that does not hold it
  char buffer[8];
  EXPECT_EQ(ZtTextureGetName(stray, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NOT_IN_DICT);
  EXPECT_EQ(zt_texture_name(stray), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NOT_IN_DICT);
  // Destroying it reports the same and still frees it.
  int32_t textures = in_use("texturelist");
  // The 0 reports the broken link, not a failure to free: the texture's slot does go back to the
  // pool, and the dictionary's real member t is left alone.
  EXPECT_EQ(ZtTextureDestroy(stray), 0);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_NOT_IN_DICT);
  EXPECT_EQ(in_use("texturelist"), textures - 1);
  EXPECT_EQ(t->dictionary->count, 1);
}

// ---------------------------------------------------------------------------
// Iterators.

std::vector<ZtTexture*> visited;
// Number of the visit, counted from 1, at which visit raises an error. The list is never empty
// when compared, so -1 means no failure. The plain callback takes no user data, so this and
// visited are shared through the namespace and need resetting before a walk.
int32_t fail_at = -1;

// The texture is recorded before the error is raised, so the failing visit is in the list too.
ZtTexture* visit(ZtTexture* t) {
  visited.push_back(t);
  if (static_cast<int32_t>(visited.size()) == fail_at) ZtErrorSet(ZT_ERR_RANGE);
  return t;
}

// Leaves a mark on the texture itself, so a test can tell which ones the walk reached and which
// value was passed on.
ZtTexture* visit_with(ZtTexture* t, int32_t data) {
  t->userData = data;
  return t;
}

// The walk goes from the top of the stack down and through each dictionary in the order of adding,
// hence c, a, b. It ends when a callback leaves an error pending, and it follows the search mode.
TEST_F(TextureForAll, VisitsTopDictionaryFirstAndStopsAtTheFirstError) {
  ZtTexture* a = texture();
  ZtTexture* b = texture();
  ZtTextureDictAdd("a", a);
  ZtTextureDictAdd("b", b);
  ASSERT_EQ(ZtTextureDictPush(), 1);
  ZtTexture* c = texture();
  ZtTextureDictAdd("c", c);

  visited.clear();
  fail_at = -1;
  ZtErrorSet(ZT_ERR_READ);  // pending before the walk: put back afterwards
  EXPECT_EQ(ZtTextureForAll(visit), 1);
  EXPECT_EQ(take_error(), ZT_ERR_READ);
  // The device's own dictionary and the bottom one are empty.
  EXPECT_EQ(visited, (std::vector<ZtTexture*>{c, a, b}));

  visited.clear();
  // The second visit, a, raises the error, so b is not reached and the call answers 0.
  fail_at = 2;
  EXPECT_EQ(ZtTextureForAll(visit), 0);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  EXPECT_EQ(visited.size(), 2u);

  // From here on only the dictionary holding c takes part, which is why a keeps its 0.
  ZtTextureSetSearchMode(kZtTextureSearchTop);
  EXPECT_EQ(ZtTextureForAllInt(visit_with, 7), 1);
  EXPECT_EQ(c->userData, 7);
  EXPECT_EQ(a->userData, 0);
  int32_t count = -1;
  // The collected array is a separate allocation that the caller frees; the textures in it still
  // belong to their dictionaries.
  ZtTexturePair* pairs = zt_texture_collect(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pairs[0].texture, c);
  std::free(pairs);

  // c is destroyed together with its dictionary here, so the pointer must not be used below.
  ASSERT_EQ(ZtTextureDictPop(), 1);
  ASSERT_EQ(ZtTextureDictPush(), 1);  // an empty top dictionary
  EXPECT_EQ(zt_texture_collect(&count), nullptr);
  EXPECT_EQ(count, 0);
  // Having nothing to visit counts as success; a missing callback does not.
  EXPECT_EQ(ZtTextureForAll(visit), 1);
  EXPECT_EQ(ZtTextureForAll(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ASSERT_EQ(ZtTextureDictPop(), 1);
}

// A callback may destroy the texture it is given.
ZtTexture* destroy(ZtTexture* t) {
  ZtTextureDestroy(t);
  // The null answer does not end the walk: in the test below the remaining textures are still
  // reached.
  return nullptr;
}

// Destroying the first texture moves the others down, so a walk by index over the live pairs would
// skip one. A count of 0 shows that all three were reached.
TEST_F(TextureForAll, CallbackMayDestroyItsTexture) {
  for (int i = 0; i < 3; ++i) ZtTextureDictAdd(std::to_string(i).c_str(), texture());
  EXPECT_EQ(ZtTextureForAll(destroy), 1);
  EXPECT_EQ(ZtTextureCount(), 0);
}

// ---------------------------------------------------------------------------
// Masks.

TEST_F(TextureMask, DarkMaskPixelsClearTheTexture) {
  // Mask pixel x of each row decides; the bytes of a pixel are (low, high, third).
  struct Case {
    const char* what;
    int32_t mask_depth;
    int32_t texture_depth;
    // The two pixels lie just either side of the threshold: 0x7F and 0x80 for a byte, 15 and 16
    // for five bits (0xFFEF has 01111 as its low bits). The remaining bits hold the opposite
    // extreme, so testing the wrong byte or bits would swap the results.
    std::vector<uint8_t> dark_pixel, light_pixel;
  } cases[] = {
      {"8-bit mask", 8, 8, {0x7F}, {0x80}},
      {"16-bit mask: low five bits", 16, 8, {0xEF, 0xFF}, {0x10, 0x00}},
      {"15-bit mask", 15, 16, {0x0F, 0xFF}, {0x1F, 0x00}},
      {"24-bit mask: second byte", 24, 8, {0xFF, 0x7F, 0xFF}, {0x00, 0x80, 0x00}},
      {"32-bit mask: second byte", 32, 16, {0xFF, 0x7F, 0xFF, 0xFF}, {0x00, 0x80, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the texture's own raster has to match the device depth; the mask may have another one,
    // as most of the rows show.
    zt_globals->device.depth = c.texture_depth;
    ZtTexture* t = ZtTextureCreateFromRaster(raster(kT, kT, c.texture_depth));
    ASSERT_NE(t, nullptr);
    ZtRaster* r = t->raster;
    // The fill is non-zero in each byte, so a cleared pixel can be told from one left alone.
    std::memset(r->pixels, 0xAA, static_cast<size_t>(r->stride * r->height));
    // The flag is cleared first so that the check further down proves that applying the mask sets
    // it again.
    r->flags &= static_cast<uint8_t>(~ZT_RASTER_HANDED_OUT);
    ZtRaster* mask = raster(kT, kT, c.mask_depth);
    const int32_t mask_bytes = static_cast<int32_t>(c.dark_pixel.size());
    for (int32_t y = 0; y < kT; ++y)
      for (int32_t x = 0; x < kT; ++x) {
        // A checkerboard: pixels with an odd x + y are dark and must clear the texture, so (1, 0)
        // becomes 0 while (0, 0) keeps 0xAA. Neighbours always differ, which exposes an error in
        // stride or pixel size.
        const auto& p = (x + y) % 2 ? c.dark_pixel : c.light_pixel;
        std::memcpy(mask->pixels + y * mask->stride + x * mask_bytes, p.data(), p.size());
      }
    ASSERT_EQ(ZtTextureApplyMask(t, mask), t);
    // The table uses texture depths 8 and 16 only, so two sizes are enough here. Each byte of a
    // cleared pixel must be zero.
    const int32_t bytes = c.texture_depth == 8 ? 1 : 2;
    for (int32_t y = 0; y < kT; ++y)
      for (int32_t x = 0; x < kT; ++x)
        for (int32_t b = 0; b < bytes; ++b)
          EXPECT_EQ(r->pixels[y * r->stride + x * bytes + b], (x + y) % 2 ? 0 : 0xAA) << x << "," << y;
    EXPECT_TRUE(r->flags & ZT_RASTER_HANDED_OUT);
    // The mask is only read and stays the caller's, so it is destroyed separately.
    ZtRasterDestroy(mask);
    ZtTextureDestroy(t);
  }
}

// A mask must have the dimensions of the texture's raster, and both sides need pixels. The sizes
// are compared with the whole raster, which is 4 x 4 here against a mask of 4 x 8.
TEST_F(TextureMask, RefusedMasks) {
  ZtTexture* t = texture();
  ZtTexture* empty = ZtTextureCreate();
  ZtRaster* wrong_size = raster(kT, 2 * kT);
  ZtRaster* no_pixels = ZtRasterCreateFromMemory(kT, kT, kT, nullptr);
  ZtRaster* fine = raster(kT, kT);
  EXPECT_EQ(ZtTextureApplyMask(t, wrong_size), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_DOES_NOT_FIT);
  EXPECT_EQ(ZtTextureApplyMask(t, no_pixels), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtTextureApplyMask(empty, fine), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtTextureApplyMask(t, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // A caller's stride too short for the pixels is not walked.
  std::vector<uint8_t> bytes(kT * kT * 4);
  ZtRaster* short_rows = ZtRasterCreateFromMemory(kT, kT, 2, bytes.data());
  // Four pixels of 24 bits need 12 bytes per row, while the stride says 2. The depth is set by
  // hand because the raster was created from memory without one.
  short_rows->depth = 24;
  EXPECT_EQ(ZtTextureApplyMask(t, short_rows), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_DOES_NOT_FIT);
  for (ZtRaster* r : {wrong_size, no_pixels, fine, short_rows}) ZtRasterDestroy(r);
  ZtTextureDestroy(t);
  ZtTextureDestroy(empty);
}

// ---------------------------------------------------------------------------
// Load options.

TEST_F(TextureLoadOptions, SettersMoveThroughTheLoadFlags) {
  // The rows form one sequence: each starts from the flags the row before left behind, so they
  // cannot be reordered or removed singly. The start row calls nothing and checks the defaults.
  struct Step {
    const char* what;
    int32_t (*set)(int32_t);
    int32_t value;
    int32_t result;
    // Bit 8 stands for indexed mode, 16 for gamma on and 32 for palette offset on. The low bits
    // hold the dither setting: 0x14 is never, 0x15 automatic and 0x16 always. Changing the mode
    // drops the options of the other one, so a return to converted starts from 0x15 again, with
    // gamma on.
    int32_t flags;  // afterwards
    int32_t error;
  } steps[] = {
      {"start", nullptr, 0, 0, 0x15, 0},
      {"dither never", ZtTextureSetDither, 2, 1, 0x14, 0},
      {"gamma off", ZtTextureSetGamma, 1, 1, 0x04, 0},
      {"converted again keeps the options", ZtTextureSetLoadMode, 2, 1, 0x04, 0},
      {"palette offset on switches to indexed", ZtTextureSetPaletteOffset, 2, 1, 0x28, 0},
      {"indexed again changes nothing", ZtTextureSetLoadMode, 1, 1, 0x28, 0},
      {"palette offset off", ZtTextureSetPaletteOffset, 1, 1, 0x08, 0},
      {"dither always switches to converted", ZtTextureSetDither, 1, 1, 0x16, 0},
      {"dither automatic", ZtTextureSetDither, 3, 1, 0x15, 0},
      {"indexed", ZtTextureSetLoadMode, 1, 1, 0x08, 0},
      {"gamma on switches to converted", ZtTextureSetGamma, 2, 1, 0x15, 0},
      {"indexed", ZtTextureSetLoadMode, 1, 1, 0x08, 0},
      {"dither never stays indexed", ZtTextureSetDither, 2, 1, 0x08, 0},
      {"converted", ZtTextureSetLoadMode, 2, 1, 0x15, 0},
      {"bad load mode", ZtTextureSetLoadMode, 3, 0, 0x15, ZT_ERR_ON_OFF},
      {"bad palette offset", ZtTextureSetPaletteOffset, 0, 0, 0x15, ZT_ERR_ON_OFF},
      {"bad gamma", ZtTextureSetGamma, 3, 0, 0x15, ZT_ERR_ON_OFF},
      {"bad dither", ZtTextureSetDither, 4, 0, 0x15, ZT_ERR_TEXTURE_DITHER},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // A refused value must leave the flags as they were, which the comparison below checks along
    // with the error.
    if (s.set) {
      EXPECT_EQ(s.set(s.value), s.result);
    }
    EXPECT_EQ(take_error(), s.error);
    EXPECT_EQ(zt_texture_load_flags_get(), s.flags);
    // The getters are compared with the bits directly, so a flag that is stored properly but
    // reported wrongly is caught as well.
    EXPECT_EQ(ZtTextureGetLoadMode(), (s.flags & 8) ? 1 : 2);
    EXPECT_EQ(ZtTextureGetPaletteOffset(), (s.flags & 32) ? 2 : 1);
    EXPECT_EQ(ZtTextureGetGamma(), (s.flags & 16) ? 2 : 1);
  }
}

// 1 is always, 2 never and 3 automatic; each value must come back as it was set.
TEST_F(TextureLoadOptions, DitherGetterNamesTheSetting) {
  for (int32_t setting : {1, 2, 3}) {
    ASSERT_EQ(ZtTextureSetDither(setting), 1);
    EXPECT_EQ(ZtTextureGetDither(), setting);
  }
}

// The texture module keeps both across close and open, but library close
// also resets the model builder's contexts, and the bottom one puts back the
// load mode it saved when the library opened.
TEST_F(TextureModule, SearchModeSurvivesLibraryCloseAndOpenLoadModeReturnsToItsOpenValue) {
  const int32_t load_mode_at_open = ZtTextureGetLoadMode();
  // If the library already opened in indexed mode, the change below would change nothing and the
  // test would prove nothing.
  ASSERT_NE(load_mode_at_open, kZtTextureLoadIndexed);
  ASSERT_EQ(ZtTextureSetSearchMode(kZtTextureSearchTop), 1);
  ASSERT_EQ(ZtTextureSetLoadMode(kZtTextureLoadIndexed), 1);
  // The device is closed and released before the library, and the member is cleared because it
  // would otherwise point to a released device.
  ZtDeviceClose(device_);
  ZtDeviceRelease(device_);
  device_ = nullptr;
  ASSERT_EQ(ZtLibraryClose(), 1);
  ASSERT_EQ(ZtLibraryOpen(), 1);
  EXPECT_EQ(ZtTextureGetSearchMode(), kZtTextureSearchTop);
  EXPECT_EQ(ZtTextureGetLoadMode(), load_mode_at_open);
  // These settings outlast the library, and this fixture lacks TextureTest's TearDown, so the test
  // puts them back itself for those that follow.
  ZtTextureSetSearchMode(kZtTextureSearchStack);
  ZtTextureSetLoadMode(kZtTextureLoadConverted);
  ZtLibraryClose();
}

// Textures of every dictionary, with their rasters, names and the stack, go
// when the library closes; the leak checker of the sanitizer build sees any
// left behind.
TEST_F(TextureModule, LibraryCloseDestroysEveryDictionary) {
  // There is no scratch setup in this fixture, so the device is given the sizes that texture()
  // builds its rasters for; otherwise binding them would be refused.
  zt_globals->device.textureWidth = kT;
  zt_globals->device.frameHeight = kT;
  // Six pushes take the stack past its first capacity of 4, and nine textures take the pairs past
  // 8, so the memory to be released includes arrays that have grown.
  for (int d = 0; d < 6; ++d) {
    ASSERT_EQ(ZtTextureDictPush(), 1);
    for (int i = 0; i < 9; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "t%d", i);
      ZtTextureDictAdd(name, texture());
    }
  }
  // An unnamed texture goes on top of the 54 named ones, since its pair has no name to release.
  ZtTextureDictAdd(nullptr, texture());
  ZtDeviceClose(device_);
  ZtDeviceRelease(device_);
  device_ = nullptr;
  EXPECT_EQ(ZtLibraryClose(), 1);
  // The shutdown itself must not leave an error pending.
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
}

// ---------------------------------------------------------------------------
// Device open and close.

TEST_F(TextureDevice, DeviceOpenPushesADictionaryThatCloseDestroys) {
  // As above, the sizes are set by hand so that the raster of texture() suits the device.
  zt_globals->device.textureWidth = kT;
  zt_globals->device.frameHeight = kT;
  // Both counts are taken while the device is open, so its own dictionary is included, but before
  // the texture is made.
  int32_t dictionaries = in_use("texturedictlist");
  int32_t textures = in_use("texturelist");
  // With nothing pushed on top, the texture lands in the device's own dictionary and is destroyed
  // with it.
  ASSERT_NE(ZtTextureDictAdd("level", texture()), nullptr);
  ASSERT_EQ(ZtDeviceClose(device_), 1);
  EXPECT_EQ(in_use("texturedictlist"), dictionaries - 1);
  EXPECT_EQ(in_use("texturelist"), textures);
  EXPECT_EQ(ZtTextureFind("level"), nullptr);
  // Opening again pushes a new, empty dictionary; nothing of the earlier contents returns. The
  // device is left open, as the test found it.
  ASSERT_NE(ZtDeviceOpen(device_, nullptr), 0);
  EXPECT_EQ(in_use("texturedictlist"), dictionaries);
  EXPECT_EQ(ZtTextureCount(), 0);
}

// ---------------------------------------------------------------------------
// Texture coordinates.

ZtClump* quad_clump(ZtPolygon** polygon = nullptr) {
  // A unit square in the plane z = 0. Vertices are numbered from 1 in the order of adding, and the
  // polygon uses the same order, so vertex 3 is the corner (1, 1, 0).
  ZtClump* c = ZtClumpCreate(4, 1);
  ZtClumpAddVertex(c, 0, 0, 0);
  ZtClumpAddVertex(c, 1, 0, 0);
  ZtClumpAddVertex(c, 1, 1, 0);
  ZtClumpAddVertex(c, 0, 1, 0);
  const int32_t quad[4] = {1, 2, 3, 4};
  ZtPolygon* p = ZtClumpAddPolygon(c, 4, quad);
  // The polygon stays part of the clump and is destroyed with it; a caller that does not need it
  // passes nothing.
  if (polygon) *polygon = p;
  return c;
}

TEST_F(TextureUV, CoordinatesAreStoredWithTheInsetAndReadBack) {
  ZtClump* c = quad_clump();
  struct Case {
    float value;
    int32_t stored;
  } cases[] = {{0.0f, 0x100}, {0.5f, 0x8100}, {1.0f, 0xFF00}, {2.0f, 0x1FF00}, {1.5f, 0x17F00}, {32.0f, 0x1FFF00}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    // v runs opposite to u but is held at 0 once u reaches 1, so it stays within the accepted
    // range for the large values.
    ASSERT_EQ(ZtClumpSetVertexUV(c, 2, k.value, 1.0f - std::fmin(k.value, 1.0f)), c);
    ZtVertex* v = ZtClumpGetVertexPtr(c, 2);
    EXPECT_EQ(v->u, k.stored);
    EXPECT_TRUE(v->flags & kZtVertexUVGiven);
    float out[2] = {-1, -1};
    ASSERT_EQ(ZtClumpGetVertexUV(c, 2, out), out);
    EXPECT_EQ(out[0], k.value);
    EXPECT_EQ(out[1], 1.0f - std::fmin(k.value, 1.0f));
  }
  ZtClumpDestroy(c);
}

// Coordinates are accepted from 0 to 32 inclusive and vertex numbers from 1 to the vertex count,
// here 4. A NaN has to be refused explicitly or by a test it cannot pass, as it compares false
// with both limits.
TEST_F(TextureUV, RefusedCoordinatesAndVertexNumbers) {
  ZtClump* c = quad_clump();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t n;
    float u, v;
    int32_t error;
  } cases[] = {
      {1, 32.5f, 0.0f, ZT_ERR_RANGE}, {1, 0.0f, -0.01f, ZT_ERR_RANGE}, {1, nan, 0.0f, ZT_ERR_RANGE},
      {0, 0.5f, 0.5f, ZT_ERR_VERTEX_RANGE}, {5, 0.5f, 0.5f, ZT_ERR_VERTEX_RANGE},
      {-7, 0.5f, 0.5f, ZT_ERR_VERTEX_RANGE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    EXPECT_EQ(ZtClumpSetVertexUV(c, k.n, k.u, k.v), nullptr);
    EXPECT_EQ(take_error(), k.error);
  }
  // Vertex 1 was the target of the three bad coordinate pairs, and none of them may mark it as
  // having coordinates.
  EXPECT_FALSE(ZtClumpGetVertexPtr(c, 1)->flags & kZtVertexUVGiven);
  float out[2];
  EXPECT_EQ(ZtClumpGetVertexUV(c, 5, out), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_VERTEX_RANGE);
  EXPECT_EQ(ZtClumpSetVertexUV(nullptr, 1, 0, 0), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtClumpDestroy(c);
}

// The array holds u and v in turn for each polygon vertex, so the last pair belongs to vertex 4,
// and its v of 0.5 is stored as 0x8100.
TEST_F(TextureUV, PolygonPairsFollowTheVertexOrder) {
  ZtPolygon* p = nullptr;
  ZtClump* c = quad_clump(&p);
  const float uvs[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f};
  ASSERT_EQ(ZtPolygonSetUVs(p, uvs), p);
  EXPECT_EQ(ZtClumpGetVertexPtr(c, 4)->v, 0x8100);
  float back[8] = {};
  ASSERT_EQ(ZtPolygonGetUVs(p, back), back);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], uvs[i]) << i;

  // The second pair is refused: the first vertex has its new coordinates,
  // the later ones keep theirs.
  const float bad[8] = {0.5f, 0.5f, 40.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f};
  // The pairs are written one at a time and nothing is rolled back, so a caller that gets null
  // must expect the vertices before the bad pair to have changed.
  EXPECT_EQ(ZtPolygonSetUVs(p, bad), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtClumpGetVertexPtr(c, 1)->u, 0x8100);
  EXPECT_EQ(ZtClumpGetVertexPtr(c, 3)->u, 0xFF00);
  ZtClumpDestroy(c);
}

// ---------------------------------------------------------------------------
// Coordinate generators.

struct GenVertex {
  // Some generators use the position, some only the normal, so a test sets both for each vertex.
  ZtVector position;
  ZtVector normal;
};

// Builds bare vertices with hand-set normals and no polygon, so the generators work on exactly the
// values given.
ZtClump* generator_clump(const std::vector<GenVertex>& vertices) {
  ZtClump* c = ZtClumpCreate(static_cast<int32_t>(vertices.size()), 1);
  int32_t n = 0;
  for (const GenVertex& g : vertices) {
    // The vertex number returned here is what the normal has to be set with.
    n = ZtClumpAddVertex(c, g.position.x, g.position.y, g.position.z);
    ZtClumpSetVertexNormal(c, n, &g.normal);
  }
  return c;
}

// Holds the stored integer coordinates, not the floats, so the tests see the inset and the
// rounding too.
struct UV {
  int32_t u, v;
  bool operator==(const UV&) const = default;
};

// Vertex numbers start at 1, so element i of the result belongs to vertex i + 1.
std::vector<UV> uvs_of(ZtClump* c) {
  std::vector<UV> out;
  for (int32_t n = 1; n <= ZtClumpGetVertexCount(c); ++n) {
    ZtVertex* v = ZtClumpGetVertexPtr(c, n);
    out.push_back({v->u, v->v});
  }
  return out;
}

// GoogleTest finds this overload through the type's namespace and uses it when a comparison fails;
// hexadecimal makes the inset easy to see.
void PrintTo(const UV& uv, std::ostream* os) { *os << "(" << std::hex << uv.u << ", " << uv.v << ")"; }

TEST_F(TextureCoords, BoxProjectsAlongTheDominantAxisAndWraps) {
  ZtClump* c = generator_clump({
      {{0.5f, 0.25f, 0.0f}, {0, 0, 1}},    // z dominant: (x, y)
      {{0.5f, 0.25f, -1.0f}, {1, 0, 0}},   // x dominant: (z, y)
      {{0.5f, 0.25f, 2.0f}, {0, 1, 0}},    // y dominant: (x, z), v wraps
      {{0.5f, 0.25f, 2.0f}, {1, 0, 1}},    // x ties z: (x, y)
  });
  ASSERT_EQ(ZtClumpTexCoordsBox(c), c);
  EXPECT_EQ(uvs_of(c), (std::vector<UV>{{48896, 24704}, {512, 24704}, {48896, 33792}, {48896, 24704}}));
  EXPECT_TRUE(ZtClumpGetVertexPtr(c, 1)->flags & kZtVertexUVGiven);
  ZtClumpDestroy(c);
}

TEST_F(TextureCoords, CylinderSpreadsVOverTheBoxHeight) {
  ZtClump* c = generator_clump({
      {{0, 0, 0}, {0, 0, 1}},     // bottom, facing z: u one half
      {{0, 2, 0}, {1, 0, 0}},     // top, facing x: u the right edge
      {{0, 0.5f, 0}, {0, 1, 0}},  // vertical normal counts as facing x
  });
  ASSERT_EQ(ZtClumpTexCoordsCylinder(c), c);
  EXPECT_EQ(uvs_of(c), (std::vector<UV>{{0x8100, 0xFF00}, {0xFF00, 0x100}, {0xFF00, 49152 + 0x100}}));
  ZtClumpDestroy(c);
}

// The positions are all equal, so the differences come from the normals alone. A normal along z
// maps to the centre, 0x8000.
TEST_F(TextureCoords, SphereMirrorsUAndTakesVFromTheNormal) {
  ZtClump* c = generator_clump({
      {{0, 0, 0}, {0, 0, 1}},
      {{0, 0, 0}, {0.6f, 0, 0.8f}},
      {{0, 0, 0}, {-0.6f, 0, 0.8f}},
      {{0, 0, 0}, {0, 0.6f, 0.8f}},
  });
  ASSERT_EQ(ZtClumpTexCoordsSphere(c), c);
  std::vector<UV> uv = uvs_of(c);
  EXPECT_EQ(uv[0], (UV{0x8000, 0x8000}));
  // Opposite x components must move u by equal amounts either side of the centre, so the two
  // values add up to twice 0x8000.
  EXPECT_EQ(uv[1].u + uv[2].u, 0x10000);
  EXPECT_GT(uv[1].u, 0x8000);
  EXPECT_EQ(uv[3].v, 0x8000 + 19353);  // trunc(0.6 x 32256)
  ZtClumpDestroy(c);
}

// A normal component of 1 gives 1, 0 gives 16384 and -1 gives 32767, so the result covers half the
// texture and stops one short of 0 and 32768 at the ends. The values are written without marking
// the vertex as having given coordinates.
TEST_F(TextureCoords, WorldNormalIsAQuarterOfOneMinusTheCosine) {
  ZtClump* c = generator_clump({
      {{0, 0, 0}, {1, 0, 0}},
      {{0, 0, 0}, {-1, 0, 0}},
      {{0, 0, 0}, {0, 0, 1}},
  });
  ASSERT_EQ(ZtClumpTexCoordsWorldNormal(c), c);
  EXPECT_EQ(uvs_of(c), (std::vector<UV>{{1, 16384}, {32767, 16384}, {16384, 16384}}));
  EXPECT_FALSE(ZtClumpGetVertexPtr(c, 1)->flags & kZtVertexUVGiven);

  // Turned a quarter about z, the clump's x axis lies along the world's y.
  ZtMatrix turn;
  zt_matrix_set_identity(&turn);
  // A rotation of 90 degrees about z. The generator must take the clump's matrix into account,
  // because the stored normals do not change.
  ZtMatrixRotate(&turn, 0, 0, 1, 90, 1);
  ZtClumpTransform(c, &turn, 1);
  ASSERT_EQ(ZtClumpTexCoordsWorldNormal(c), c);
  std::vector<UV> uv = uvs_of(c);
  EXPECT_EQ(uv[0].u, 16384);
  // Either end of the range is accepted, so the test does not depend on the direction in which the
  // matrix turns.
  EXPECT_TRUE(uv[0].v == 1 || uv[0].v == 32767) << uv[0].v;
  ZtClumpDestroy(c);
}

// The result depends on the direction of view, so without a current camera the call is refused.
TEST_F(TextureCoords, ReflectNeedsACameraUnderUpdate) {
  ZtClump* c = generator_clump({
      {{0, 0, 0}, {0, 0, -1}},
      {{0, 0, 0}, {0.6f, 0, -0.8f}},
      {{0, 0, 0}, {0.6f, 0, 0.8f}},
      {{0, 0, 0}, {0, 0.6f, 0.8f}},
  });
  EXPECT_EQ(ZtClumpTexCoordsReflect(c), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_COORDINATE_STATE);

  // A parallel camera looking along +z.
  ZtCamera camera{};
  // In a parallel projection the view direction is the same for each vertex, here (0, 0, 1),
  // whatever its position.
  zt_matrix_set_identity(&camera.matrix);
  camera.projection = kZtProjectionParallel;
  zt_globals->currentCamera = &camera;
  ASSERT_EQ(ZtClumpTexCoordsReflect(c), c);
  // For the normal (0.6, 0, -0.8) the offset is 2 x 0.8 x 0.6 = 0.96, and 0.96 x 32256 = 30965.76
  // is cut to 30965. Reversing the normal's z changes nothing, and a normal leaning towards +y
  // lowers v.
  EXPECT_EQ(uvs_of(c), (std::vector<UV>{{0x8000, 0x8000}, {0x8000 + 30965, 0x8000}, {0x8000 + 30965, 0x8000},
                                        {0x8000, 0x8000 - 30965}}));
  EXPECT_FALSE(ZtClumpGetVertexPtr(c, 1)->flags & kZtVertexUVGiven);

  // A perspective camera at (0, 0, -1) sees the vertex at the origin along +z too.
  camera.projection = kZtProjectionPerspective;
  // In perspective the direction runs from the camera to the vertex: (0, 0, 0) minus (0, 0, -1) is
  // again (0, 0, 1), so the result must match the parallel case.
  camera.matrix.pos[2] = -1.0f;
  ASSERT_EQ(ZtClumpTexCoordsReflect(c), c);
  EXPECT_EQ(uvs_of(c)[1], (UV{0x8000 + 30965, 0x8000}));
  // The camera is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  zt_globals->currentCamera = nullptr;
  ZtClumpDestroy(c);
}

// ---------------------------------------------------------------------------
// Sprites.

TEST_F(TextureSprite, SpriteIsAnUnlitTexturedQuadFacingTheCamera) {
  ZtTexture* t = texture();
  ZtClump* s = ZtClumpCreateSprite(t);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(ZtClumpGetVertexCount(s), 4);
  // The corners start at the upper right and go by way of the upper left, in a square of side 1
  // centred on the origin.
  const float corners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  // u grows with x while v grows downwards, so the texture's first row lies along the upper edge.
  // The values are 0 and 1 with the inset applied, 0x100 and 0xFF00.
  const UV uvs[4] = {{0xFF00, 0x100}, {0x100, 0x100}, {0x100, 0xFF00}, {0xFF00, 0xFF00}};
  for (int32_t n = 1; n <= 4; ++n) {
    ZtVertex* v = ZtClumpGetVertexPtr(s, n);
    EXPECT_EQ(v->position.x, corners[n - 1][0]);
    EXPECT_EQ(v->position.y, corners[n - 1][1]);
    EXPECT_EQ(v->position.z, 0.0f);
    EXPECT_EQ((UV{v->u, v->v}), uvs[n - 1]);
  }
  ASSERT_EQ(ZtClumpGetPolygonCount(s), 1);
  ZtPolygon* quad = ZtClumpGetPolygon(s, 1);
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(ZtPolygonGetNumVertices(quad), 4);
  EXPECT_EQ(ZtPolygonGetTexture(quad), t);
  EXPECT_EQ(ZtPolygonGetTextureModes(quad), 0);
  EXPECT_EQ(ZtPolygonGetMaterial(quad)->renderType, 20u);  // solid, opaque, textured, unlit
  EXPECT_EQ(ZtClumpGetAxisAlignment(s), kZtAlignXYZ);
  // The polygon refers to the texture without owning it: the clump goes first, and the texture is
  // still there to be destroyed by the test.
  ZtClumpDestroy(s);
  ZtTextureDestroy(t);
}

// A null texture and one without a raster are different errors, and in both cases the count of
// clumps must end where it began.
TEST_F(TextureSprite, RefusedTexturesLeaveNoClump) {
  int32_t clumps = in_use("clumplist");
  EXPECT_EQ(ZtClumpCreateSprite(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtTexture* empty = ZtTextureCreate();
  EXPECT_EQ(ZtClumpCreateSprite(empty), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NO_RASTER);
  EXPECT_EQ(in_use("clumplist"), clumps);
  ZtTextureDestroy(empty);
}

}  // namespace
