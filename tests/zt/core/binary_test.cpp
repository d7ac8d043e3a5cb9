/*
 * Checks the library's chunk format from both sides: objects are written to memory streams and
 * compared with bytes built by hand, and hand-built or damaged bytes are read back into objects.
 * Bytes come from written(), tiny_file(), camera_file() or a ChunkWriter, and go in through Reader
 * or read_object(), which find a tag and then read what follows it. The Binary fixture shrinks the
 * device's texture size to 4, pushes a texture dictionary and records the pool counts, which the
 * failure tests compare again to prove that an abandoned read gave everything back. The library's
 * error status is shared state, so a test that provokes an error has to take and clear it before
 * its next check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "image/image_writer.h"
#include "tests/support/fixture.h"
#include "tools/writers/chunk_writer.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/shape_path.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Put into the device as both texture width and frame height, so one frame is 4 x 4 pixels. A
// raster 4 wide and 8 high is then a texture of two frames, and one 8 wide is refused.
constexpr int32_t kTexSize = 4;

// The bytes ZtChunkWrite puts into a memory stream; *result receives its
// result (expected to be 1 when not asked for).
Bytes written(uint32_t tag, void* object, int32_t flags, int32_t* result = nullptr) {
  // Nothing is passed in for a memory stream that is written; the finished buffer comes out
  // through the block given to ZtStreamClose.
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  int32_t r = ZtChunkWrite(s, tag, object, flags);
  // Starts out null so that a stream with no buffer to hand over gives an empty vector. The
  // refusal tests depend on that when they expect no bytes.
  ZtMemoryBlock block = {nullptr, 0};
  ZtStreamClose(s, &block);
  Bytes out;
  if (block.data) out.assign(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  // The buffer belongs to the caller once the stream is closed. It has been copied into out by
  // now, so it can go.
  std::free(block.data);
  // A caller that expects a refusal passes result and judges it alone. The other branch uses
  // EXPECT because ASSERT returns without a value and cannot stand in a function that returns one.
  if (result)
    *result = r;
  else
    EXPECT_EQ(r, 1) << "write failed with error " << ZtErrorGet();
  return out;
}

// A memory stream over bytes (which must outlive it).
class Reader {
 public:
  // The const_cast is there because ZtMemoryBlock holds a plain pointer, while the stream is
  // opened for reading. The block keeps pointing into bytes, as no copy is made.
  explicit Reader(const Bytes& bytes)
      : block_{const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())},
        stream_(ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block_)) {}
  ~Reader() { ZtStreamClose(stream_, nullptr); }
  ZtStream* stream() { return stream_; }
  // ZtChunkFind then ZtChunkRead.
  int32_t read(uint32_t tag, void* out, int32_t flags) {
    // A successful find leaves the stream between the tag and the length word, which is where
    // ZtChunkRead takes over. When the tag is absent the result is 0 and the error is the one the
    // find recorded.
    if (!ZtChunkFind(stream_, tag)) return 0;
    return ZtChunkRead(stream_, tag, out, flags);
  }
  int32_t position() const { return stream_->position; }

 private:
  // Declared before stream_ because members are initialised in declaration order, and opening the
  // stream needs the address of a block that is already filled in.
  ZtMemoryBlock block_;
  ZtStream* stream_;
};

// Reads the first chunk with this tag into a new object that the caller has to dispose of. The
// library gets the address of the pointer, and a result of 0 gives nullptr whatever the pointer
// holds by then. The stream is closed on return, so the object must stand without the bytes.
template <typename T>
T* read_object(const Bytes& bytes, uint32_t tag, int32_t flags) {
  Reader r(bytes);
  T* out = nullptr;
  return r.read(tag, &out, flags) ? out : nullptr;
}

// Turns a failed comparison of long byte vectors into one readable position. The common prefix is
// searched first, so differing sizes are reported only when the shorter vector is the beginning of
// the longer one.
std::string first_difference(const Bytes& a, const Bytes& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
  return a.size() == b.size() ? "equal" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The index in drawPolygons of the clump's first polygon that was not split.
int32_t first_unsplit(ZtClump* c) {
  for (int32_t i = 0; i < c->drawPolygons->count; ++i) {
    auto* p = static_cast<ZtPolygon*>(c->drawPolygons->entries[i]);
    if (zt_polygon_is_user(p)) return i;
  }
  // Reached when the list is empty or holds nothing but pieces of split polygons. Callers must not
  // index with it.
  return -1;
}

ZtPolygon* drawn(ZtClump* c, int32_t i) { return static_cast<ZtPolygon*>(c->drawPolygons->entries[i]); }

// The error recorded first (unclamped), clearing the status.
int32_t error_taken() {
  // The raw value has to be fetched before the clear wipes it. It is asked for only when
  // ZtErrorGet reports an error, so a clean status gives 0.
  int32_t raw = ZtErrorGet() ? ZtErrorGetRaw() : 0;
  ZtErrorGetAndClear();
  return raw;
}

// Translates a vertex pointer into its number within its own clump, where 1 is the first vertex
// added. Numbers can be compared between a clump and its copy, whereas the pointers lead into
// different arrays.
int32_t vertex_number(ZtPolygon* p, int32_t k) { return zt_vertex_array_index(p->clump->vertices, p->vertices[k]); }

// The components start at -1, a value the tests give to no colour, so a getter that failed to fill
// them in would show up in the comparison.
ZtColor colour_of(ZtMaterial* m) {
  ZtColor c = {-1.0f, -1.0f, -1.0f};
  ZtMaterialGetColor(m, &c);
  return c;
}

// Surrounds each test with a small texture size and a dictionary of its own. Two pool counts are
// kept: pool_baseline_ from before the dictionary was pushed, and base_ from after, which a failed
// read has to match exactly.
class Binary : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function, so the failure has to be
    // asked for before the library's globals are touched.
    if (HasFatalFailure()) return;
    // A camera's background colour borrows a material stack slot; warm the
    // stack up so that this does not count as a leak.
    ZtMaterialStackPush();
    ZtMaterialStackPop();
    pool_baseline_ = zt_test_pool_counts();
    saved_width_ = zt_globals->device.textureWidth;
    saved_height_ = zt_globals->device.frameHeight;
    zt_globals->device.textureWidth = kTexSize;
    zt_globals->device.frameHeight = kTexSize;
    // Textures the tests make or read go into this dictionary and go with it.
    ASSERT_EQ(ZtTextureDictPush(), 1);
    base_ = zt_test_pool_counts();
  }
  void TearDown() override {
    // The dictionary goes before the base TearDown because pool_baseline_ was taken before it was
    // pushed. The device sizes are put back afterwards, when the textures made under the small
    // size are gone.
    ZtTextureDictPop();
    zt_globals->device.textureWidth = saved_width_;
    zt_globals->device.frameHeight = saved_height_;
    ZtTest::TearDown();
  }

  // A texture of two frames named `name` in the top dictionary.
  ZtTexture* texture(const char* name, uint8_t seed) {
    // Twice the frame height makes two frames, 32 bytes with the stride of 4. The seed shifts the
    // byte pattern, so the first pixel of a texture made with seed 9 is 9.
    ZtRaster* r = ZtRasterCreate(kTexSize, 2 * kTexSize);
    for (int32_t i = 0; i < r->stride * r->height; ++i) r->pixels[i] = static_cast<uint8_t>(seed + i);
    ZtTexture* t = ZtTextureCreateFromRaster(r);
    EXPECT_NE(ZtTextureDictAdd(name, t), nullptr);
    return t;
  }

  // Counts with the empty dictionary in place. Textures added to it later count on top, so tests
  // that keep one take their own snapshot instead.
  std::map<std::string, int32_t> base_;
  int32_t saved_width_ = 0;
  int32_t saved_height_ = 0;
};

// ---------------------------------------------------------------------------
// The tiny model: one triangle (0,0,0), (1,0,0), (0,1,0), written with
// texture coordinates and tags. Its file is built here from the record
// layouts; fields can be changed to make damaged files.

struct Tiny {
  // Decides which optional fields the records carry. With these two flags a vertex record is 3
  // position and 2 texture coordinate floats, 20 bytes, and a polygon record ends in a tag word.
  int32_t flags = kZtChunkUVs | kZtChunkTags;
  int32_t renderType = 12;
  // Indices into the file's lists count from 1, and 0 stands for none. The default therefore gives
  // a material without a texture.
  int32_t materialTexture = 0;
  // The 8 corners of the bounding box come first and count as vertices, so the three of the
  // triangle make 11. Changing this alters the header alone; the 11 records that follow stay as
  // they are.
  int32_t vertexCount = 11;        // as written in the VLST header
  int32_t vertexRecordSize = 20;
  // Both the count word and the number words of the polygon follow this vector, so a longer or
  // shorter one gives a record that is consistent in itself but may break the rules for polygons.
  std::vector<int32_t> numbers = {1, 2, 3};
  int32_t polygonCount = 1;
  int32_t polygonMaterial = 1;
  // Three words: material index, number count and tag. The vertex numbers between the count and
  // the tag are not included, as their quantity varies by polygon.
  int32_t polygonRecordSize = 12;
  int32_t hints = kZtHintEditable;
  int32_t children = 0;
  float lightingRate = 1.0f;
  uint32_t dataTrailer = 0;        // a game chunk of this many bytes after RALT, when non-zero
};

// Lays out one CLUM chunk: the raster, texture and material lists, then the ATOM with its vertices
// and polygons. The count and size fields of Tiny go in unchecked, while the chunk lengths come
// from matching begin and end calls. A damaged count thus sits inside chunks whose own lengths are
// right.
Bytes tiny_file(const Tiny& t) {
  const int32_t f = t.flags;
  ChunkWriter w;
  size_t clum = w.begin("CLUM");
  size_t ralt = w.begin("RALT");
  w.list_header(0, 0, f);
  w.end(ralt);
  if (t.dataTrailer) w.game_chunk(1, Bytes(t.dataTrailer, 0xEE));
  size_t telt = w.begin("TELT");
  w.list_header(0, 16, f);
  w.end(telt);
  size_t malt = w.begin("MALT");
  w.list_header(1, 40, f);
  // Three words and seven floats make the 40 bytes announced above. The red of 255/256 is what a
  // colour of 1.0 set by tiny_clump is written as; the last three floats are the surface values.
  w.words({t.materialTexture, t.renderType, 1}).reals({255.0f / 256.0f, 0.5f, 0.0f, 1.0f, 0.25f, 0.5f, 0.75f});
  w.end(malt);
  size_t atom = w.begin("ATOM");
  // Twelve words and one float give 52 bytes. The third word is the clump's tag, and the child
  // count tells the reader how many further ATOMs to look for inside this one.
  w.header("STRT", 52).words({1, 4, 77, 0, 0, 0, 0, 0, t.hints, 1, 2, t.children}).real(t.lightingRate);
  w.matx_identity();
  w.matx_identity();
  size_t vlst = w.begin("VLST");
  w.list_header(t.vertexCount, t.vertexRecordSize, f);
  // Corner k: x the box maximum when bit 0 is set, y the minimum when bit 1
  // is set, z the minimum when bit 2 is set; the box is (0,0,0)..(1,1,0).
  for (int32_t k = 0; k < 8; ++k) w.reals({(k & 1) ? 1.0f : 0.0f, (k & 2) ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f});
  // The coordinate held by a vertex whose UV was not set. Only vertex 1 gets one in tiny_clump:
  // 0.5 is 0x8000 in 16.16 and is stored as 0x8100, and 0.25 is stored as 0x4100.
  const float fresh = 0x7F00 / 65536.0f;
  w.reals({0, 0, 0, 0x8100 / 65536.0f, 0x4100 / 65536.0f});
  w.reals({1, 0, 0, fresh, fresh});
  w.reals({0, 1, 0, fresh, fresh});
  w.end(vlst);
  size_t plst = w.begin("PLST");
  w.list_header(t.polygonCount, t.polygonRecordSize, f);
  // The count is taken from the vector, so an empty one writes 0 and is followed directly by the
  // tag.
  w.words({t.polygonMaterial, static_cast<int32_t>(t.numbers.size())});
  for (int32_t n : t.numbers) w.word(n);
  w.word(0x1234);
  w.end(plst);
  w.end(atom);
  w.end(clum);
  return w.out();
}

// Makes through the public calls the same model that tiny_file describes in bytes. The two must be
// changed together, since the first test compares them byte for byte.
ZtClump* tiny_clump() {
  ZtClump* c = ZtClumpCreate(0, 0);
  ZtClumpAddVertex(c, 0, 0, 0);
  ZtClumpAddVertex(c, 1, 0, 0);
  ZtClumpAddVertex(c, 0, 1, 0);
  ZtClumpSetVertexUV(c, 1, 0.5f, 0.25f);
  const int32_t numbers[3] = {1, 2, 3};
  ZtPolygon* p = ZtClumpAddPolygon(c, 3, numbers);
  ZtPolygonSetColor(p, 1.0f, 0.5f, 0.0f);
  ZtPolygonSetSurface(p, 0.25f, 0.5f, 0.75f);
  ZtPolygonSetTag(p, 0x1234);
  ZtClumpSetTag(c, 77);
  ZtClumpSetHints(c, kZtHintEditable);
  return c;
}

TEST_F(Binary, TinyClumpIsWrittenFieldByFieldAsTheRecordLayoutsSay) {
  ZtClump* c = tiny_clump();
  Bytes bytes = written(kZtChunkClump, c, kZtChunkUVs | kZtChunkTags);
  Bytes expected = tiny_file(Tiny{});
  EXPECT_EQ(bytes, expected) << first_difference(bytes, expected);
  // The size is worked out without writing, so it has to agree with the bytes really produced,
  // including the 8 of the outer header.
  EXPECT_EQ(ZtChunkSize(kZtChunkClump, c, kZtChunkUVs | kZtChunkTags), expected.size());
  // The header words of the outermost chunk, literally.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{'C', 'L', 'U', 'M'}));
  // A chunk's length does not count its own tag and length word, hence the 8 bytes less.
  EXPECT_EQ(chunk_be32(bytes, 4), bytes.size() - 8);
  ZtClumpDestroy(c);
}

TEST_F(Binary, TinyClumpReadsBackWithItsFields) {
  // The reader is given no flags, yet tags and texture coordinates arrive: which fields are
  // present is told by the flags stored in the file.
  ZtClump* c = read_object<ZtClump>(tiny_file(Tiny{}), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr) << "error " << ZtErrorGet();
  EXPECT_EQ(c->tag, 77);
  EXPECT_EQ(c->hints, kZtHintEditable);
  EXPECT_EQ(c->vertices->count, 11);
  ZtVertex* v1 = ZtClumpGetVertexPtr(c, 1);
  EXPECT_EQ(v1->u, 0x8100);
  EXPECT_EQ(v1->v, 0x4100);
  // Coordinates from a file are stored without marking the vertex as one whose UV was given,
  // unlike normals, which expect_same_tree requires to be marked.
  EXPECT_EQ(v1->flags & kZtVertexUVGiven, 0);
  ASSERT_EQ(c->drawPolygons->count, 1);
  auto* p = static_cast<ZtPolygon*>(c->drawPolygons->entries[0]);
  EXPECT_EQ(p->tag, 0x1234);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(vertex_number(p, k), k + 1);
  ZtColor colour = colour_of(p->material);
  EXPECT_FLOAT_EQ(colour.red, 255.0f / 256.0f);
  EXPECT_FLOAT_EQ(colour.green, 0.5f);
  EXPECT_FLOAT_EQ(colour.blue, 0.0f);
  EXPECT_FLOAT_EQ(p->material->specular, 0.75f);
  // The polygon holds the only reference left once the read is over.
  EXPECT_EQ(p->material->refCount, 1);
  EXPECT_EQ(zt_binary_context_current(), nullptr);
  ZtClumpDestroy(c);
}

// Payloads are filled up with zeros to a multiple of 4, and the length word counts the filling.
// "abc" with its terminator is exactly 4 bytes; "abcd" needs 5, is padded to 8 and comes to 16
// with the header. A null string is a chunk of length 0.
TEST_F(Binary, PlainPayloadsHaveTheirPaddedLengths) {
  char abc[] = "abc";
  EXPECT_EQ(written(kZtChunkString, abc, 0), (Bytes{'S', 'T', 'N', 'G', 0, 0, 0, 4, 'a', 'b', 'c', 0}));
  EXPECT_EQ(written(kZtChunkString, nullptr, 0), (Bytes{'S', 'T', 'N', 'G', 0, 0, 0, 0}));
  char four[] = "abcd";
  EXPECT_EQ(written(kZtChunkString, four, 0).size(), 16u);
  uint8_t five[5] = {1, 2, 3, 4, 5};
  ZtMemoryBlock block = {five, 5};
  EXPECT_EQ(written(kZtChunkData, &block, 0), (Bytes{'D', 'A', 'T', 'A', 0, 0, 0, 8, 1, 2, 3, 4, 5, 0, 0, 0}));
  int32_t rect[4] = {1, -2, 3, 0x01020304};
  // Rectangles and vectors are wrapped twice: the outer length of 24 covers an inner STRT header
  // of 8 and four big-endian words. The -2 appears as FF FF FF FE.
  EXPECT_EQ(written(kZtChunkRect, rect, 0),
            (Bytes{'R', 'E', 'C', 'T', 0, 0, 0, 24, 'S', 'T', 'R', 'T', 0, 0, 0, 16, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF,
                   0xFE, 0, 0, 0, 3, 1, 2, 3, 4}));
  float v[3] = {1.0f, -2.0f, 0.5f};
  EXPECT_EQ(written(kZtChunkVector, v, 0),
            (Bytes{'V', '3', 'D', ' ', 0, 0, 0, 20, 'S', 'T', 'R', 'T', 0, 0, 0, 12, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0,
                   0x3F, 0, 0, 0}));
  // A palette has a fixed size, 256 entries of 4 bytes and a header of 8, so no object is needed
  // to ask for it.
  EXPECT_EQ(ZtChunkSize(kZtChunkPalette, nullptr, 0), 1032u);
}

// The chunks are read from one stream in the order they were written, because a find moves forward
// only. Reading them in another order would pass over the ones between.
TEST_F(Binary, PlainPayloadsReadBack) {
  ChunkWriter w;
  w.stng("abc").stng(nullptr).data({1, 2, 3, 4, 5}).rect(7, 8, 9, -10).v3d(0.25f, -1.0f, 3.0f);
  float e[16];
  for (int32_t k = 0; k < 16; ++k) e[k] = static_cast<float>(k) * 0.5f;
  w.matx(e);
  // A string without its terminating zero still reads as a string.
  w.header("STNG", 4).bytes("wxyz", 4);
  Bytes bytes = w.out();
  Reader r(bytes);
  char* s = nullptr;
  ASSERT_EQ(r.read(kZtChunkString, &s, 0), 1);
  EXPECT_STREQ(s, "abc");
  std::free(s);
  // An address that is not null shows that the empty string chunk really stores null, and does not
  // merely leave the pointer as it was.
  s = reinterpret_cast<char*>(1);
  ASSERT_EQ(r.read(kZtChunkString, &s, 0), 1);
  EXPECT_EQ(s, nullptr);
  ZtMemoryBlock block = {nullptr, 0};
  ASSERT_EQ(r.read(kZtChunkData, &block, 0), 1);
  // The padded length is the one that comes back. The block was 5 bytes when it was written, and
  // the file keeps no record of that.
  ASSERT_EQ(block.size, 8);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + 8),
            (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  std::free(block.data);
  int32_t rect[4] = {};
  ASSERT_EQ(r.read(kZtChunkRect, rect, 0), 1);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{7, 8, 9, -10}));
  float v[3] = {};
  ASSERT_EQ(r.read(kZtChunkVector, v, 0), 1);
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0.25f, -1.0f, 3.0f}));
  ZtMatrix* m = nullptr;
  ASSERT_EQ(r.read(kZtChunkMatrix, &m, 0), 1);
  float got[16];
  ZtMatrixGetElements(m, got);
  EXPECT_EQ(std::vector<float>(got, got + 16), std::vector<float>(e, e + 16));
  ZtMatrixDestroy(m);
  ASSERT_EQ(r.read(kZtChunkString, &s, 0), 1);
  EXPECT_STREQ(s, "wxyz");
  std::free(s);
}

// For a STRT chunk the last argument is the number of bytes wanted, not a set of flags. The bytes
// arrive in file order, so a 1 stays 0, 0, 0, 1, and converting them is up to the caller.
TEST_F(Binary, StructChunksAreReadInPartOrWhole) {
  ChunkWriter w;
  w.strt({1, 2, 3, 4}).strt({5}).rect(0, 0, 0, 0);
  Bytes bytes = w.out();
  Reader r(bytes);
  uint8_t buffer[12];
  std::memset(buffer, 0xAA, sizeof buffer);
  // Longer than expected: 8 bytes read, the rest skipped.
  ASSERT_EQ(r.read(kZtChunkStruct, buffer, 8), 1);
  EXPECT_EQ(Bytes(buffer, buffer + 12), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0xAA, 0xAA, 0xAA, 0xAA}));
  // Shorter: read whole, the rest of the buffer keeps what it held.
  ASSERT_EQ(r.read(kZtChunkStruct, buffer, 12), 1);
  EXPECT_EQ(Bytes(buffer, buffer + 12), (Bytes{0, 0, 0, 5, 0, 0, 0, 2, 0xAA, 0xAA, 0xAA, 0xAA}));
  // The stream stands after the skipped rest.
  int32_t rect[4] = {9, 9, 9, 9};
  EXPECT_EQ(r.read(kZtChunkRect, rect, 0), 1);
}

// The entry size is the chunk length divided by 256, so 1025 gives 4 and 513 gives 2, the one
// surplus byte being skipped. Three bytes of an entry are used and the fourth in memory is left
// alone; an entry of two bytes is too short and fails.
TEST_F(Binary, PaletteEntriesKeepTheirFirstThreeBytes) {
  struct Case {
    uint32_t entry;
    int32_t result;
    int32_t error;
  };
  for (Case c : {Case{4, 1, 0}, Case{3, 1, 0}, Case{6, 1, 0}, Case{2, 0, ZT_ERR_READ}}) {
    ChunkWriter w;
    w.header("PALL", 256 * c.entry + 1);
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t b = 0; b < c.entry; ++b) w.bytes(std::vector<uint8_t>{static_cast<uint8_t>(i + b)}.data(), 1);
    w.zeros(1).rect(1, 2, 3, 4);
    Bytes bytes = w.out();
    Reader r(bytes);
    uint8_t out[1024];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(r.read(kZtChunkPalette, out, 0), c.result) << c.entry;
    EXPECT_EQ(ZtErrorGetAndClear(), c.error) << c.entry;
    if (c.result) {
      // Entry 9 was written as 9, 10, 11 and so on. The fourth byte keeps its fill even in the
      // case where the file had a fourth byte to offer.
      EXPECT_EQ(Bytes(out + 4 * 9, out + 4 * 10), (Bytes{9, 10, 11, 0x55})) << c.entry;
      int32_t rect[4] = {};
      EXPECT_EQ(r.read(kZtChunkRect, rect, 0), 1) << "the stream stands after the palette";
      EXPECT_EQ(rect[3], 4);
    }
  }
}

// ---------------------------------------------------------------------------
// Finding chunks.

TEST_F(Binary, FindPassesOverGameAndUnknownChunks) {
  // The chunks in front have an odd length, no content at all and a large game number, so each is
  // a different test of how far to skip.
  ChunkWriter w;
  w.game_chunk(1, {1, 2, 3, 4, 5});
  w.header("ABCD", 0);
  w.game_chunk(300, Bytes(64, 7));
  w.rect(1, 2, 3, 4);
  Bytes bytes = w.out();
  Reader r(bytes);
  ASSERT_EQ(ZtChunkFind(r.stream(), kZtChunkRect), 1);
  // Just after the tag, before the length.
  EXPECT_EQ(static_cast<size_t>(r.position()), bytes.size() - 32 + 4);
  int32_t rect[4] = {};
  EXPECT_EQ(ZtChunkRead(r.stream(), kZtChunkRect, rect, 0), 1);
  EXPECT_EQ(rect[2], 3);
}

TEST_F(Binary, FindStopsAtGameChunksByTheirTag) {
  ChunkWriter w;
  w.rect(0, 0, 0, 0).game_chunk(7, {9, 9}).game_chunk(8, {1, 2, 3});
  Bytes bytes = w.out();
  Reader r(bytes);
  ASSERT_EQ(ZtChunkFind(r.stream(), kZtChunkGameBase + 8), 1);
  // What follows the tag is the length word, and it gives 3: the length of a game chunk is not
  // rounded up.
  EXPECT_EQ(ZtStreamReadInt(r.stream()), 3);
}

TEST_F(Binary, FindOfAnAbsentTagEndsWithTheStreamError) {
  ChunkWriter w;
  w.rect(0, 0, 0, 0).game_chunk(2, {1});
  Bytes bytes = w.out();
  Reader r(bytes);
  EXPECT_EQ(ZtChunkFind(r.stream(), kZtChunkClump), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
}

// Taken as a signed number, 0xFFFFFFF0 is -16, and skipping by that would step back and could meet
// the same header again without end. The rectangle right behind the header must not be found,
// because it lies within the length claimed.
TEST_F(Binary, HugeLengthsNeverMoveAStreamBackwards) {
  ChunkWriter w;
  w.header("ABCD", 0xFFFFFFF0u).rect(0, 0, 0, 0);
  Bytes bytes = w.out();
  {
    Reader r(bytes);
    EXPECT_EQ(ZtChunkFind(r.stream(), kZtChunkRect), 0);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  }
  // The same over a file.
  std::string name = path("huge.ztb");
  FILE* f = std::fopen(name.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ZtStream* s = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, name.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZtChunkFind(s, kZtChunkRect), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  ZtStreamClose(s, nullptr);
}

// Having no reader for a tag is not an error: the result is 0, the status stays clear, and the
// stream moves on to the next chunk, so a caller can carry on. The next word read is therefore the
// tag of the rectangle.
TEST_F(Binary, ReadOfATagItDoesNotHandleSkipsTheChunk) {
  ChunkWriter w;
  w.game_chunk(5, {1, 2, 3, 4, 5, 6}).rect(4, 3, 2, 1);
  Bytes bytes = w.out();
  Reader r(bytes);
  int32_t dummy = 0;
  EXPECT_EQ(r.read(kZtChunkGameBase + 5, &dummy, 0), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  EXPECT_EQ(ZtStreamReadInt(r.stream()), static_cast<int32_t>(kZtChunkRect));
}

TEST_F(Binary, PartsAreFoundPastForeignChunksInsideAModel) {
  Tiny t;
  // Puts a chunk the model does not know between its raster and texture lists, which the reader
  // has to step over to reach the next part.
  t.dataTrailer = 10;
  ZtClump* c = read_object<ZtClump>(tiny_file(t), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->drawPolygons->count, 1);
  ZtClumpDestroy(c);
}

// ---------------------------------------------------------------------------
// Object lists and the context.

TEST_F(Binary, ObjectListsAreOneBasedAndGrowByForty) {
  ZtObjectList* list = zt_object_list_create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 10);
  int items[60];
  for (int i = 0; i < 60; ++i) ASSERT_EQ(zt_object_list_add(list, &items[i]), 1);
  EXPECT_EQ(list->capacity, 90);
  EXPECT_EQ(zt_object_list_add(list, &items[3]), 1);
  EXPECT_EQ(zt_object_list_count(list), 60);
  EXPECT_EQ(zt_object_list_get(list, 1), &items[0]);
  EXPECT_EQ(zt_object_list_get(list, 60), &items[59]);
  EXPECT_EQ(zt_object_list_get(list, 0), nullptr);
  EXPECT_EQ(zt_object_list_get(list, 61), nullptr);
  int32_t index = -5;
  // Item 41 of the array is the 42nd added. Null is answered with success and index 0, the value
  // files use for none, while an unknown object fails and leaves the index untouched.
  EXPECT_EQ(zt_object_list_index_of(list, &items[41], &index), 1);
  EXPECT_EQ(index, 42);
  EXPECT_EQ(zt_object_list_index_of(list, nullptr, &index), 1);
  EXPECT_EQ(index, 0);
  int absent = 0;
  index = -5;
  EXPECT_EQ(zt_object_list_index_of(list, &absent, &index), 0);
  EXPECT_EQ(index, -5);
  // Null is held at most once.
  zt_object_list_add(list, nullptr);
  zt_object_list_add(list, nullptr);
  EXPECT_EQ(zt_object_list_count(list), 61);
  EXPECT_EQ(zt_object_list_destroy(list), 1);
  EXPECT_EQ(zt_object_list_destroy(nullptr), 0);
}

// Creating and destroying must be paired, and a destroy with nothing to destroy answers 0. A new
// context has empty lists and says that none has been loaded yet.
TEST_F(Binary, ContextLivesOnlyWhileCreated) {
  EXPECT_EQ(zt_binary_context_destroy(), 0);
  ASSERT_EQ(zt_binary_context_create(), 1);
  ZtBinaryContext* ctx = zt_binary_context_current();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->listsLoaded, 0);
  EXPECT_EQ(zt_object_list_count(ctx->materials), 0);
  EXPECT_EQ(zt_binary_context_destroy(), 1);
  EXPECT_EQ(zt_binary_context_current(), nullptr);
}

// The lists of a model are kept in the context, which exists only while a model is read or
// written. A list chunk handled on its own finds no context, and both directions report a null
// argument.
TEST_F(Binary, ListsOutsideAModelHaveNowhereToGo) {
  ChunkWriter w;
  size_t m = w.begin("MALT");
  w.list_header(0, 40, 0);
  w.end(m);
  Bytes bytes = w.out();
  Reader r(bytes);
  int32_t dummy = 0;
  EXPECT_EQ(r.read(kZtChunkMaterialList, &dummy, 0), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  int32_t result = 0;
  written(kZtChunkMaterialList, nullptr, 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Round trips of models.

// A part of the test model: a non-planar quad (split into two triangles on
// attach) and a triangle that uses a box corner, each with its own material.
ZtClump* make_part(float lift, int32_t tag) {
  ZtClump* c = ZtClumpCreate(0, 0);
  ZtClumpAddVertex(c, 0, 0, 0);
  ZtClumpAddVertex(c, 2, 0, 0);
  ZtClumpAddVertex(c, 2, 2, lift);
  ZtClumpAddVertex(c, 0, 2, 0);
  ZtClumpAddVertex(c, 1, 1, 3);
  for (int32_t n = 1; n <= 5; ++n) {
    ZtVector normal = {0.0f, 0.6f, 0.8f};
    ZtClumpSetVertexNormal(c, n, &normal);
    ZtClumpSetVertexUV(c, n, 0.125f * static_cast<float>(n), 0.5f);
    ZtVertex* v = ZtClumpGetVertexPtr(c, n);
    // Shades are 16.16 fixed point: vertex n gets n in the first, and 0.5 and 31 in the others.
    // They are set directly on the vertex so that the values to be written are known exactly.
    v->shade[0] = 0x10000 * n;
    v->shade[1] = 0x8000;
    v->shade[2] = 0x1F0000;
  }
  const int32_t quad[4] = {1, 2, 3, 4};
  ZtPolygon* q = ZtClumpAddPolygon(c, 4, quad);
  ZtPolygonSetColor(q, 0.25f, 0.5f, 0.75f);
  ZtPolygonSetTag(q, tag);
  // Numbers from 1 up are the vertices added; zero and negative ones reach the 8 box corners in
  // front of them. They run from -7 to 0, so -3 is the fifth corner.
  const int32_t tri[3] = {1, 5, -3};
  ZtPolygon* t = ZtClumpAddPolygon(c, 3, tri);
  ZtPolygonSetColor(t, 0.5f, 0.0f, 1.0f);
  // The opposite sign tells the triangle's tag from that of the quad, so a mix-up of the two after
  // reading would be noticed.
  ZtPolygonSetTag(t, -tag);
  t->shade[0] = 0x30000;
  ZtClumpSetTag(c, tag);
  return c;
}

// Builds a tree of four: root with the children child and second, and grandchild below child. Each
// kind of setting sits on a different clump, so a value applied to the wrong one shows. The root
// takes the others with it when it is destroyed.
ZtClump* make_model(ZtTexture* texture) {
  ZtClump* root = make_part(0.5f, 10);
  ZtClump* child = make_part(1.0f, 20);
  ZtClump* grandchild = make_part(0.25f, 30);
  ZtClump* second = make_part(0.75f, 40);
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  // Replaces the matrix instead of adding to it, as the rotation below does. The child's modelling
  // matrix is thus a pure translation and the grandchild's joint matrix a pure rotation.
  ZtMatrixTranslate(&m, 1.0f, 2.0f, 3.0f, kZtCombineReplace);
  ZtClumpTransform(child, &m, kZtCombineReplace);
  ZtMatrixRotate(&m, 0.0f, 1.0f, 0.0f, 30.0f, kZtCombineReplace);
  ZtClumpTransformJoint(grandchild, &m, kZtCombineReplace);
  ZtClumpAddChild(child, grandchild);
  ZtClumpAddChild(root, child);
  ZtClumpAddChild(root, second);
  ZtClumpSetLightingRate(second, 0.25f);
  ZtClumpSetAxisAlignment(second, kZtAlignXYZ);
  if (texture) ZtPolygonSetTexture(drawn(child, first_unsplit(child)), texture);
  return root;
}

// Compares a clump read back with the one written, by the writer flags.
void expect_same_tree(ZtClump* a, ZtClump* b, int32_t flags) {
  // ASSERT leaves this call only. In the recursion the caller goes on with the next sibling, and
  // the test goes on after the comparison.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, (flags & kZtChunkTags) ? a->tag : 0);
  EXPECT_EQ(b->hints, a->hints);
  EXPECT_EQ(b->axisAlignment, a->axisAlignment);
  EXPECT_EQ(ZtClumpGetLightingRate(b), ZtClumpGetLightingRate(a));
  float ea[16], eb[16];
  // ZtMatrixGetElements fills the array and returns its start, so the call serves as the first
  // iterator of the range.
  EXPECT_EQ(std::vector<float>(ZtMatrixGetElements(&a->modellingMatrix, ea), ea + 16),
            std::vector<float>(ZtMatrixGetElements(&b->modellingMatrix, eb), eb + 16));
  EXPECT_EQ(std::vector<float>(ZtMatrixGetElements(&a->jointMatrix, ea), ea + 16),
            std::vector<float>(ZtMatrixGetElements(&b->jointMatrix, eb), eb + 16));
  ASSERT_EQ(b->vertices->count, a->vertices->count);
  for (int32_t i = 0; i < a->vertices->count; ++i) {
    const ZtVertex& va = a->vertices->entries[i];
    const ZtVertex& vb = b->vertices->entries[i];
    EXPECT_EQ(vb.position.x, va.position.x) << i;
    EXPECT_EQ(vb.position.y, va.position.y) << i;
    EXPECT_EQ(vb.position.z, va.position.z) << i;
    if (flags & kZtChunkNormals) {
      EXPECT_EQ(vb.normal.z, va.normal.z) << i;
      EXPECT_EQ(vb.flags & kZtVertexNormalGiven, kZtVertexNormalGiven) << i;
    }
    if (flags & kZtChunkUVs) {
      EXPECT_EQ(vb.u, va.u) << i;
      EXPECT_EQ(vb.v, va.v) << i;
    } else if (i >= kZtVertexCorners) {
      EXPECT_EQ(vb.u, kZtVertexFreshUV) << i;
    }
    if (flags & kZtChunkShades) {
      EXPECT_EQ(vb.shade[0], va.shade[0]) << i;
    }
  }
  ASSERT_EQ(b->drawPolygons->count, a->drawPolygons->count);
  for (int32_t i = 0; i < a->drawPolygons->count; ++i) {
    auto* pa = static_cast<ZtPolygon*>(a->drawPolygons->entries[i]);
    auto* pb = static_cast<ZtPolygon*>(b->drawPolygons->entries[i]);
    ASSERT_EQ(pb->vertexCount, pa->vertexCount);
    for (int32_t k = 0; k < pa->vertexCount; ++k) EXPECT_EQ(vertex_number(pb, k), vertex_number(pa, k));
    ZtColor ca = colour_of(pa->material);
    ZtColor cb = colour_of(pb->material);
    EXPECT_EQ(cb.red, ca.red);
    EXPECT_EQ(cb.blue, ca.blue);
    EXPECT_EQ(pb->material->renderType, pa->material->renderType);
    // The pieces of a split polygon have their tag at the group's leader. In the file each piece
    // is a polygon in its own right and carries that tag itself, so the copy is compared with the
    // leader.
    EXPECT_EQ(pb->tag, (flags & kZtChunkTags) ? pa->groupLeader->tag : 0);
    if (flags & kZtChunkNormals) {
      EXPECT_EQ(pb->normal.y, pa->normal.y);
    }
    if (flags & kZtChunkShades) {
      EXPECT_EQ(pb->shade[0], pa->shade[0]);
    }
  }
  ZtClump* ca = a->firstChild;
  ZtClump* cb = b->firstChild;
  // The loop stops as soon as either list ends. The two checks after it then fail if one clump had
  // more children than the other.
  for (; ca && cb; ca = ca->nextSibling, cb = cb->nextSibling) expect_same_tree(ca, cb, flags);
  EXPECT_EQ(ca, nullptr);
  EXPECT_EQ(cb, nullptr);
}

TEST_F(Binary, ModelRoundTripsUnderEveryWriterFlag) {
  ZtClump* model = make_model(nullptr);
  ASSERT_EQ(model->drawPolygons->count, 3) << "the quad is split into two triangles";
  // The single bits are tried one by one, then 31 with all of the five lowest bits. The reader is
  // given 0 throughout, so what comes back depends on the file alone.
  for (int32_t flags : {0, 1, 2, 4, 16, 31}) {
    SCOPED_TRACE(flags);
    Bytes bytes = written(kZtChunkClump, model, flags);
    EXPECT_EQ(ZtChunkSize(kZtChunkClump, model, flags), bytes.size());
    ZtClump* back = read_object<ZtClump>(bytes, kZtChunkClump, 0);
    expect_same_tree(model, back, flags);
    if (back && flags == 31) {
      // Writing the copy again gives the same bytes, which also covers fields that
      // expect_same_tree does not look at.
      EXPECT_EQ(written(kZtChunkClump, back, flags), bytes) << "written again";
    }
    if (back) ZtClumpDestroy(back);
  }
  ZtClumpDestroy(model);
}

TEST_F(Binary, ModelReadIntoAScene) {
  ZtClump* model = make_model(nullptr);
  ZtScene* scene = ZtSceneCreate();
  ZtLight* on = ZtLightCreate(kZtLightPoint, 1.0f, 2.0f, 3.0f, 0.5f);
  ZtLight* off = ZtLightCreate(kZtLightDirectional, 0.0f, -1.0f, 0.0f, 1.0f);
  // Switched off before it is written, so that the copy can be checked for keeping its lights in
  // the right list: two lights in total and one in lightsOn.
  ZtLightSetState(off, kZtOff);
  ZtSceneAddLight(scene, on);
  ZtSceneAddLight(scene, off);
  ZtSceneAddClump(scene, model);
  ZtClump* lone = make_part(0.0f, 50);
  ZtSceneAddClump(scene, lone);
  Bytes bytes = written(kZtChunkScene, scene, 31);
  EXPECT_EQ(ZtChunkSize(kZtChunkScene, scene, 31), bytes.size());
  ZtScene* back = read_object<ZtScene>(bytes, kZtChunkScene, 0);
  ASSERT_NE(back, nullptr) << ZtErrorGet();
  EXPECT_EQ(ZtSceneGetNumLights(back), 2);
  EXPECT_EQ(ZtSceneGetNumClumps(back), ZtSceneGetNumClumps(scene));
  int32_t lightsOn = 0;
  for (ZtLight* l = back->lightsOn; l; l = l->next) ++lightsOn;
  EXPECT_EQ(lightsOn, 1);
  // Lights and clumps belong to their scene and go with it, which is why none of them is destroyed
  // separately.
  ZtSceneDestroy(back);
  ZtSceneDestroy(scene);
}

TEST_F(Binary, TexturesTravelByNameOrWithTheirRasters) {
  ZtTexture* brick = texture("brick", 1);
  ZtTextureSetFrame(brick, 1);
  ZtClump* model = make_model(brick);
  // Taken from the written clump and used again on the copies, whose polygons come back in the
  // same order. The textured polygon is the one make_model picked by the same search.
  const int32_t at = first_unsplit(model->firstChild);
  ASSERT_GE(at, 0);

  // Without rasters: RALT empty, the TELT record's raster index 0, and the
  // reader finds the texture by its name.
  Bytes byName = written(kZtChunkClump, model, 0);
  size_t ralt = chunk_find_tag(byName, "RALT");
  ASSERT_NE(ralt, std::string::npos);
  // The count lies 16 bytes into the list: tag and length of RALT, then tag and length of the STRT
  // that holds the list header.
  EXPECT_EQ(chunk_be32(byName, ralt + 16), 0u) << "RALT count";
  ZtClump* shared = read_object<ZtClump>(byName, kZtChunkClump, 0);
  ASSERT_NE(shared, nullptr);
  ZtPolygon* p = drawn(shared->firstChild, at);
  EXPECT_EQ(p->material->texture, brick);
  EXPECT_EQ(p->material->renderType, 20u);
  ZtClumpDestroy(shared);

  // With rasters: the reader asked for new textures makes one whose name is
  // taken, so it goes into the dictionary without a name.
  Bytes embedded = written(kZtChunkClump, model, kZtChunkRasters);
  ralt = chunk_find_tag(embedded, "RALT");
  EXPECT_EQ(chunk_be32(embedded, ralt + 16), 1u) << "RALT count";
  int32_t before = ZtTextureCount();
  ZtClump* fresh = read_object<ZtClump>(embedded, kZtChunkClump, kZtChunkNewTextures);
  ASSERT_NE(fresh, nullptr);
  p = drawn(fresh->firstChild, at);
  ZtTexture* made = p->material->texture;
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, brick);
  // The new texture is in the dictionary even though it has no name. Destroying the clump does not
  // have to dispose of it; popping the dictionary does.
  EXPECT_EQ(ZtTextureCount(), before + 1);
  EXPECT_EQ(zt_texture_name(made), nullptr);
  EXPECT_EQ(Bytes(made->raster->pixels, made->raster->pixels + 32),
            Bytes(brick->raster->pixels, brick->raster->pixels + 32));
  EXPECT_EQ(made->frame, 0) << "the list record's frame is not applied";
  ZtClumpDestroy(fresh);

  // Rasters in the file are not used when the name is found.
  ZtClump* found = read_object<ZtClump>(embedded, kZtChunkClump, 0);
  ASSERT_NE(found, nullptr);
  p = drawn(found->firstChild, at);
  EXPECT_EQ(p->material->texture, brick);
  ZtClumpDestroy(found);

  // A name that is neither in the top dictionary nor a raster file.
  ASSERT_EQ(ZtTextureDictPush(), 1);
  EXPECT_EQ(read_object<ZtClump>(byName, kZtChunkClump, 0), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_TEXTURE_UNRESOLVED);
  // Asked for new textures, a file without rasters cannot give one.
  EXPECT_EQ(read_object<ZtClump>(byName, kZtChunkClump, kZtChunkNewTextures), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_TEXTURE_UNRESOLVED);
  ZtTextureDictPop();
  ZtClumpDestroy(model);
}

TEST_F(Binary, TextureNamedInAModelLoadsFromARasterFile) {
  BmpFile bmp;
  bmp.width = kTexSize;
  bmp.height = kTexSize;
  bmp.bits = 8;
  for (int i = 0; i < 256; ++i) bmp.palette.push_back({static_cast<uint8_t>(i), 0, 0});
  bmp.pixels.assign(kTexSize * kTexSize, 3);
  Bytes file = bmp_file_bytes(bmp);
  write_file("stone.bmp", std::string(file.begin(), file.end()));
  ASSERT_EQ(ZtShapePathSet(dir_.c_str(), ZT_PATH_REPLACE), 1);
  ChunkWriter w;
  size_t clum = w.begin("CLUM");
  size_t ralt = w.begin("RALT");
  w.list_header(0, 0, 0).end(ralt);
  size_t telt = w.begin("TELT");
  // The first word is the index of a raster in the file, and 0 means there is none. With no
  // texture called stone in the dictionary either, the raster file is the one source left.
  w.list_header(1, 16, 0).words({0, 1, 0, 1}).stng("stone").end(telt);
  size_t malt = w.begin("MALT");
  w.list_header(1, 40, 0).words({1, 20, 1}).reals({1, 1, 1, 1, 0.5f, 0.5f, 0});
  w.end(malt);
  Bytes tail = tiny_file(Tiny{});
  // The ATOM is the last part of the tiny file, so everything from its tag to the end is that one
  // chunk. Its lists keep their own flags, which may differ from the 0 in the lists written above.
  size_t atom = chunk_find_tag(tail, "ATOM");
  w.bytes(tail.data() + atom, tail.size() - atom);
  w.end(clum);
  Bytes bytes = w.out();
  ZtClump* c = read_object<ZtClump>(bytes, kZtChunkClump, 0);
  ASSERT_NE(c, nullptr) << ZtErrorGet();
  auto* p = static_cast<ZtPolygon*>(c->drawPolygons->entries[0]);
  ASSERT_NE(p->material->texture, nullptr);
  EXPECT_EQ(p->material->texture, ZtTextureFindInTop("stone"));
  ZtClumpDestroy(c);
  ZtShapePathSet("", ZT_PATH_REPLACE);
}

// ---------------------------------------------------------------------------
// Round trips of the other objects.

TEST_F(Binary, TextureChunkRoundTripsWithItsRaster) {
  ZtTexture* t = texture("wood", 5);
  ZtTextureSetFrame(t, 1);
  ZtTextureSetStep(t, -1);
  Bytes embedded = written(kZtChunkTexture, t, kZtChunkRasters);
  ZtTexture* back = read_object<ZtTexture>(embedded, kZtChunkTexture, kZtChunkNewTextures);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, t);
  EXPECT_EQ(back->frame, 1);
  EXPECT_EQ(back->step, -1);
  EXPECT_EQ(back->frameCount, 2);
  EXPECT_EQ(Bytes(back->raster->pixels, back->raster->pixels + 32), Bytes(t->raster->pixels, t->raster->pixels + 32));
  // Read without flag 8 the name finds the texture already there.
  EXPECT_EQ(read_object<ZtTexture>(embedded, kZtChunkTexture, 0), t);
  Bytes byName = written(kZtChunkTexture, t, 0);
  EXPECT_EQ(read_object<ZtTexture>(byName, kZtChunkTexture, 0), t);
  // An unnamed texture cannot be written by name.
  int32_t result = -1;
  // Without its raster a texture can be told only by its name, so one with neither cannot be
  // stored. The refusal comes before the header, and no bytes are left behind.
  EXPECT_EQ(written(kZtChunkTexture, back, 0, &result).size(), 0u);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NOT_WRITABLE);
  EXPECT_EQ(ZtChunkSize(kZtChunkTexture, back, 0), 0u);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NOT_WRITABLE);
}

TEST_F(Binary, MaterialChunkRoundTripsWithAndWithoutTexture) {
  ZtTexture* t = texture("tile", 9);
  ZtMaterial* m = ZtMaterialCreate();
  ZtMaterialSetColor(m, 0.25f, 0.5f, 0.75f);
  ZtMaterialSetOpacity(m, 0.5f);
  ZtMaterialSetSurface(m, 0.1f, 0.2f, 0.3f);
  // The cast gives both elements of the braced list the same type, which the loop needs to deduce
  // one. Setting the texture also changes the render type, so the second round checks a different
  // value of it.
  for (ZtTexture* with : {static_cast<ZtTexture*>(nullptr), t}) {
    ZtMaterialSetTexture(m, with);
    ZtMaterial* back = read_object<ZtMaterial>(written(kZtChunkMaterial, m, 0), kZtChunkMaterial, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->texture, with);
    EXPECT_EQ(back->renderType, m->renderType);
    EXPECT_EQ(back->opacity, m->opacity);
    EXPECT_EQ(back->colour, m->colour);
    EXPECT_EQ(back->specular, m->specular);
    ZtMaterialDestroy(back);
  }
  ZtMaterialDestroy(m);
}

// A row of 3 pixels takes 4 bytes, so two rows make the 8 compared, filling included. The file's
// depth must match the device: at depth 16 the 8-bit raster is refused with a result of 0 and no
// error.
TEST_F(Binary, RasterChunkRoundTripsAtTheDeviceDepthOnly) {
  ZtRaster* r = ZtRasterCreate(3, 2);
  for (int32_t i = 0; i < r->stride * r->height; ++i) r->pixels[i] = static_cast<uint8_t>(0x40 + i);
  Bytes bytes = written(kZtChunkRaster, r, 0);
  ZtRaster* back = read_object<ZtRaster>(bytes, kZtChunkRaster, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(Bytes(back->pixels, back->pixels + 8), Bytes(r->pixels, r->pixels + 8));
  ZtRasterDestroy(back);
  zt_globals->device.depth = 16;
  EXPECT_EQ(read_object<ZtRaster>(bytes, kZtChunkRaster, 0), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), 0) << "no error of its own";
  // Set back before the raster is destroyed and before the fixture tidies up, since the depth is
  // shared by the whole library.
  zt_globals->device.depth = 8;
  ZtRasterDestroy(r);
}

TEST_F(Binary, RasterRowsComeFromTheRecordStride) {
  ChunkWriter w;
  // Rows of 6 bytes in the file; the raster's rows hold 4.
  w.rast(3, 2, 8, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ZtRaster* r = read_object<ZtRaster>(w.out(), kZtChunkRaster, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Bytes(r->pixels, r->pixels + 8), (Bytes{1, 2, 3, 4, 7, 8, 9, 10}));
  ZtRasterDestroy(r);
}

// Values that binary floats hold exactly let the fields be compared for equality. The second round
// adds the backdrop's raster; in the first the backdrop's rectangle and offset still come back,
// with no raster to go with them.
TEST_F(Binary, CameraRoundTripsWithItsBackdrop) {
  ZtCamera* c = ZtCameraCreate(64, 48, nullptr);
  ZtCameraSetProjection(c, kZtProjectionParallel);
  ZtCameraSetBackColor(c, 0.5f, 0.25f, 0.75f);
  ZtCameraSetNearClip(c, 0.5f);
  ZtCameraSetFarClip(c, 900.0f);
  ZtCameraSetViewport(c, 2, 3, 40, 30);
  ZtCameraSetViewWindow(c, 2.0f, 1.5f);
  ZtCameraSetViewOffset(c, 0.125f, -0.25f);
  ZtCameraSetPosition(c, 1.0f, 2.0f, 3.0f);
  ZtRaster* backdrop = ZtRasterCreate(8, 8);
  std::memset(backdrop->pixels, 0x33, 64);
  ZtCameraSetBackdrop(c, backdrop);
  ZtCameraSetBackdropRect(c, 1, 2, 30, 20);
  ZtCameraSetBackdropOffset(c, 5, 6);
  for (int32_t flags : {0, kZtChunkRasters}) {
    SCOPED_TRACE(flags);
    Bytes bytes = written(kZtChunkCamera, c, flags);
    EXPECT_EQ(ZtChunkSize(kZtChunkCamera, c, flags), bytes.size());
    ZtCamera* b = read_object<ZtCamera>(bytes, kZtChunkCamera, 0);
    ASSERT_NE(b, nullptr) << ZtErrorGet();
    EXPECT_EQ(b->raster->width, 64);
    EXPECT_EQ(b->raster->height, 48);
    EXPECT_EQ(b->projection, kZtProjectionParallel);
    EXPECT_EQ(b->backColor, c->backColor);
    EXPECT_EQ(b->nearClip, 0.5f);
    EXPECT_EQ(b->farClip, 900.0f);
    EXPECT_EQ(b->viewportX, 2);
    EXPECT_EQ(b->viewportHeight, 30);
    EXPECT_EQ(b->viewWindowWidthInv, c->viewWindowWidthInv);
    EXPECT_EQ(b->viewOffset.x, 0.125f);
    EXPECT_EQ(b->viewOffset.y, -0.25f);
    EXPECT_EQ(b->matrix.pos[2], 3.0f);
    EXPECT_EQ(b->backdropOffsetY, 6);
    EXPECT_EQ(b->backdropWidth, c->backdropWidth);
    // Fetched while the camera still exists. Destroying a camera leaves its backdrop alone, so the
    // one made by the reader has to be destroyed here.
    ZtRaster* read_backdrop = b->backdrop;
    if (flags) {
      ASSERT_NE(read_backdrop, nullptr);
      EXPECT_EQ(read_backdrop->pixels[63], 0x33);
    } else {
      EXPECT_EQ(read_backdrop, nullptr);
    }
    ZtCameraDestroy(b);
    if (read_backdrop) ZtRasterDestroy(read_backdrop);
  }
  ZtCameraDestroy(c);
  ZtRasterDestroy(backdrop);
}

TEST_F(Binary, LightRoundTripsItsFields) {
  ZtLight* l = ZtLightCreate(kZtLightSpot, 1.0f, 2.0f, 3.0f, 0.5f);
  ZtLightSetColor(l, 0.5f, 0.25f, 1.0f);
  ZtLightSetRadius(l, 7.0f);
  ZtLightSetConeAngle(l, 45.0f);
  ZtLightSetState(l, kZtOff);
  ZtLight* b = read_object<ZtLight>(written(kZtChunkLight, l, 0), kZtChunkLight, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, kZtLightSpot);
  EXPECT_EQ(b->state, kZtOff);
  EXPECT_EQ(b->radius, 7.0f);
  EXPECT_EQ(b->coneCosine, l->coneCosine);
  EXPECT_EQ(b->green, l->green);
  float ea[16], eb[16];
  EXPECT_EQ(std::vector<float>(ZtMatrixGetElements(&l->matrix, ea), ea + 16),
            std::vector<float>(ZtMatrixGetElements(&b->matrix, eb), eb + 16));
  // The light sits in its scene's list of lights that are off.
  bool inOff = false;
  // The state decides which of the scene's two lists a light is linked into. Checking the state
  // field alone would miss a light that says off but hangs in the other list.
  for (ZtLight* x = b->scene->lightsOff; x; x = x->next) inOff |= x == b;
  EXPECT_TRUE(inOff);
  ZtLightDestroy(b);
  ZtLightDestroy(l);
}

// ---------------------------------------------------------------------------
// Reading values.

TEST_F(Binary, TextureCoordinatesAndShadesAreSixteenSixteenInMemory) {
  ChunkWriter w;
  size_t v = w.begin("VLST");
  w.list_header(9, 32, kZtChunkUVs | kZtChunkShades);
  for (int32_t k = 0; k < 8; ++k) w.reals({0, 0, 0, 0, 0, 0, 0, 0});
  w.reals({1, 2, 3, 0.5f, 1.0f / 3.0f, 0.5f, 31.0f, -1.0f});
  w.end(v);
  ZtClump* c = ZtClumpCreate(0, 0);
  Reader r(w.out());
  // A vertex list is read into a clump that exists already, so the clump itself is passed and not
  // the address of a pointer.
  ASSERT_EQ(r.read(kZtChunkVertexList, c, 0), 1);
  ASSERT_EQ(ZtClumpGetVertexCount(c), 1);
  ZtVertex* vx = ZtClumpGetVertexPtr(c, 1);
  EXPECT_EQ(vx->u, 32768);
  EXPECT_EQ(vx->v, 21845);
  EXPECT_EQ(vx->shade[0], 32768);
  EXPECT_EQ(vx->shade[1], 0x1F0000);
  EXPECT_EQ(vx->shade[2], -65536);
  EXPECT_EQ(vx->position.z, 3.0f);
  // Written back, 32768 is 0.5 again.
  Bytes out = written(kZtChunkVertexList, c, kZtChunkUVs);
  // Skips the list's header of 8, the list header chunk of 20 and the 8 corner records of 20
  // bytes, since this time no shades are written. Another 12 bytes pass over the position to u.
  size_t first = 8 + 20 + 8 * 20;
  uint32_t half;
  float h = 0.5f;
  std::memcpy(&half, &h, 4);
  EXPECT_EQ(chunk_be32(out, first + 12), half);
  ZtClumpDestroy(c);
}

// Texture coordinates are stored rounded to the nearest 1/65536: 2/3 gives
// 43690.67 -> 43691 (not 43690 as a truncation would) and -1/3 gives
// -21845.33 -> -21845 (not -21846 as rounding down would).
TEST_F(Binary, TextureCoordinatesAreRoundedToSixteenSixteen) {
  struct Case {
    float u, v;
    int32_t fixedU, fixedV;
  } cases[] = {
      {2.0f / 3.0f, -1.0f / 3.0f, 43691, -21845},
      {-2.0f / 3.0f, 1.0f / 3.0f, -43691, 21845},
      {0.5f / 65536.0f * 3.0f, -0.5f / 65536.0f * 3.0f, 2, -2},  // 1.5 and -1.5: half away from zero
  };
  for (const Case& k : cases) {
    ChunkWriter w;
    size_t v = w.begin("VLST");
    w.list_header(9, 20, kZtChunkUVs);
    for (int32_t i = 0; i < 8; ++i) w.reals({0, 0, 0, 0, 0});
    w.reals({1, 2, 3, k.u, k.v});
    w.end(v);
    ZtClump* c = ZtClumpCreate(0, 0);
    Reader r(w.out());
    ASSERT_EQ(r.read(kZtChunkVertexList, c, 0), 1);
    ZtVertex* vx = ZtClumpGetVertexPtr(c, 1);
    EXPECT_EQ(vx->u, k.fixedU) << k.u;
    EXPECT_EQ(vx->v, k.fixedV) << k.v;
    ZtClumpDestroy(c);
  }
}

// A camera record: projection, near and far clip, view window and the rest
// of the words a plain camera of 16 x 16 holds.
Bytes camera_file(int32_t projection, float nearClip, float farClip, float windowWidth, float windowHeight) {
  ChunkWriter w;
  size_t m = w.begin("CAME");
  // Fourteen words, two floats, two words and five floats fill the 92 bytes. The twelfth and
  // thirteenth words are the width and height of the raster the reader makes. The vector after the
  // matrix is the view offset.
  w.header("STRT", 92).words({projection, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16, 16, 0}).reals({nearClip, farClip});
  w.words({0, 0}).reals({windowWidth, windowHeight, 0.5f, 0.25f, 0.75f});
  w.matx_identity().v3d(0.125f, -0.25f, 0);
  w.end(m);
  return w.out();
}

// A setter that refuses its value leaves the setting as a new camera has it
// and the read goes on. The near clip is set before the far clip, each
// checked against the other as it stands: near 10 fits under the default far
// clip and far 5 then falls below it (refused); the other order would give
// near 0.05 and far 5.
TEST_F(Binary, CameraSettingsRefusedKeepTheirDefaultsAndTheClipsGoInOrder) {
  // The camera keeps the reciprocal of the window's width: 2 is found again as 0.5, and a refused
  // width of 0 leaves the 1 of a new camera.
  struct Case {
    const char* what;
    Bytes file;
    int32_t projection;
    float nearClip, farClip, windowWidthInv;
  } cases[] = {
      {"unknown projection", camera_file(7, 0.5f, 100.0f, 2.0f, 2.0f), kZtProjectionPerspective, 0.5f, 100.0f, 0.5f},
      {"empty view window", camera_file(2, 0.5f, 100.0f, 0.0f, 1.0f), kZtProjectionParallel, 0.5f, 100.0f, 1.0f},
      {"near clip below the least", camera_file(1, 0.001f, 100.0f, 2.0f, 2.0f), kZtProjectionPerspective,
       kZtCameraDefaultNear, 100.0f, 0.5f},
      {"far clip under the near clip", camera_file(1, 10.0f, 5.0f, 2.0f, 2.0f), kZtProjectionPerspective, 10.0f,
       kZtCameraDefaultFar, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZtCamera* camera = read_object<ZtCamera>(c.file, kZtChunkCamera, 0);
    ASSERT_NE(camera, nullptr) << error_taken();
    EXPECT_EQ(ZtErrorGet(), 0);
    EXPECT_EQ(camera->projection, c.projection);
    EXPECT_EQ(camera->nearClip, c.nearClip);
    EXPECT_EQ(camera->farClip, c.farClip);
    EXPECT_EQ(camera->viewWindowWidthInv, c.windowWidthInv);
    EXPECT_EQ(camera->viewOffset.x, 0.125f) << "read on past the refused setting";
    ZtCameraDestroy(camera);
  }
  EXPECT_EQ(zt_test_pool_counts(), base_);
}

// A texture chunk whose name is a raster file that does not load falls back
// to the raster the chunk carries; without one the read fails.
TEST_F(Binary, TextureWhoseRasterFileWillNotLoadUsesItsEmbeddedRaster) {
  write_file("broken.bmp", "this is no bitmap");
  ASSERT_EQ(ZtShapePathSet(dir_.c_str(), ZT_PATH_REPLACE), 1);
  ChunkWriter w;
  size_t m = w.begin("TEXU");
  w.strt({1, 1, 0, 0}).stng("broken").rast(kTexSize, kTexSize, 8, kTexSize, Bytes(kTexSize * kTexSize, 6));
  w.end(m);
  ZtTexture* t = read_object<ZtTexture>(w.out(), kZtChunkTexture, 0);
  ASSERT_NE(t, nullptr) << error_taken();
  EXPECT_EQ(ZtErrorGet(), 0);
  ASSERT_NE(t->raster, nullptr);
  EXPECT_EQ(t->raster->pixels[0], 6);
  EXPECT_EQ(t->raster->pixels[kTexSize * kTexSize - 1], 6);
  EXPECT_EQ(ZtTextureFindInTop("broken"), t);

  ChunkWriter bare;
  m = bare.begin("TEXU");
  bare.strt({0, 1, 0, 1}).stng("broken");
  bare.end(m);
  // The first half left a texture called broken in the dictionary, and the name would simply find
  // it. A new dictionary forces the read to go to the file, and keeps the push and pop count right
  // for TearDown.
  ZtTextureDictPop();
  ASSERT_EQ(ZtTextureDictPush(), 1);
  EXPECT_EQ(read_object<ZtTexture>(bare.out(), kZtChunkTexture, 0), nullptr);
  EXPECT_NE(error_taken(), 0);
  ZtShapePathSet("", ZT_PATH_REPLACE);
}

// A material chunk reads its texture chunk with the caller's flags: with
// flag 8 the texture is made anew from the chunk's raster, without it the
// name finds the texture of the dictionary.
TEST_F(Binary, MaterialHandsItsFlagsToItsTexture) {
  ZtTexture* brick = texture("brick", 9);
  ChunkWriter w;
  size_t m = w.begin("MATR");
  w.header("STRT", 40).words({1, 12, 0}).reals({1, 1, 1, 1, 0.5f, 0.5f, 0});
  size_t t = w.begin("TEXU");
  w.strt({1, 2, 0, 1}).stng("brick").rast(kTexSize, 2 * kTexSize, 8, kTexSize, Bytes(2 * kTexSize * kTexSize, 4));
  w.end(t);
  w.end(m);
  ZtMaterial* byName = read_object<ZtMaterial>(w.out(), kZtChunkMaterial, 0);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->texture, brick);
  ZtMaterial* fresh = read_object<ZtMaterial>(w.out(), kZtChunkMaterial, kZtChunkNewTextures);
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh->texture, nullptr);
  EXPECT_NE(fresh->texture, brick);
  // The chunk's raster is filled with 4, while brick was made with seed 9, so the pixel shows
  // which of the two was used.
  EXPECT_EQ(fresh->texture->raster->pixels[0], 4);
  ZtMaterialDestroy(byName);
  ZtMaterialDestroy(fresh);
}

// Render types past the renderer banks are stored as the file has them and
// the model is read; the render path takes its slot from the low bits.
TEST_F(Binary, RenderTypesPastTheBanksAreStoredAsTheyAre) {
  for (int32_t type : {64, 77, -1}) {
    Tiny t;
    t.renderType = type;
    ZtClump* c = read_object<ZtClump>(tiny_file(t), kZtChunkClump, 0);
    // The streamed text is evaluated only when the assertion fails. In a run that passes,
    // error_taken is not called here and the status is still there for the check below.
    ASSERT_NE(c, nullptr) << type << " error " << error_taken();
    // The clump's material summary asks the material for its geometry
    // sampling, which a type past the banks does not have (error 100).
    EXPECT_EQ(error_taken(), ZT_ERR_UNKNOWN_MODE);
    // The field is unsigned, so -1 from the file is expected as 0xFFFFFFFF.
    EXPECT_EQ(drawn(c, first_unsplit(c))->material->renderType, static_cast<uint32_t>(type));
    ZtClumpDestroy(c);
  }
}

TEST_F(Binary, LightingRateZeroMeansNeverRelit) {
  Tiny t;
  // Negative zero equals 0 in a float comparison but has its sign bit set. A test of the bits for
  // zero would take it for a rate.
  t.lightingRate = -0.0f;
  ZtClump* c = read_object<ZtClump>(tiny_file(t), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->relightNow, 0);
  EXPECT_EQ(c->lightingInterval, kZtLightingNever);
  ZtClumpDestroy(c);
  c = read_object<ZtClump>(tiny_file(Tiny{}), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->relightNow, 0);
  ZtClumpDestroy(c);
}

TEST_F(Binary, OutOfRangeIndicesLeaveThingsUnset) {
  // A polygon material index past the materials read keeps the material the
  // polygon was made with; a material texture index past the textures gives
  // no texture.
  Tiny t;
  t.polygonMaterial = 5;
  t.materialTexture = 3;
  ZtClump* c = read_object<ZtClump>(tiny_file(t), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr);
  auto* p = static_cast<ZtPolygon*>(c->drawPolygons->entries[0]);
  // The file has one material and index 5 is past it. The polygon was made with the material on
  // top of the stack at that time and still has it, and no error stops the read.
  EXPECT_EQ(p->material, ZtMaterialStackTop());
  ZtClumpDestroy(c);
}

// A refused setting does not undo the read: the clump is returned with hints 0, and the error
// stays recorded for the caller. A result that is not null therefore does not mean that the status
// is clear.
TEST_F(Binary, HintsTheClumpRefusesStillGiveTheClump) {
  Tiny t;
  t.hints = 9;
  ZtClump* c = read_object<ZtClump>(tiny_file(t), kZtChunkClump, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_CLUMP_SETTING);
  EXPECT_EQ(c->hints, 0);
  ZtClumpDestroy(c);
}

// ---------------------------------------------------------------------------
// Damaged files.

TEST_F(Binary, CorruptCountsAndIndicesFailCleanly) {
  struct Case {
    const char* what;
    Tiny tiny;
    int32_t error;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, int32_t error, auto change) {
    Tiny t;
    change(t);
    cases.push_back({what, t, error});
  };
  // These numbers are all the same, which would be a range error in a short polygon such as 2, 2,
  // 2. Getting the other error shows that the count is checked before the numbers are looked at.
  add("300 vertex numbers", ZT_ERR_POLYGON_TOO_MANY, [](Tiny& t) { t.numbers.assign(300, 1); });
  add("257 vertex numbers", ZT_ERR_POLYGON_TOO_MANY, [](Tiny& t) { t.numbers.assign(257, 2); });
  add("two vertex numbers", ZT_ERR_VERTEX_RANGE, [](Tiny& t) { t.numbers = {1, 2}; });
  add("no vertex numbers", ZT_ERR_VERTEX_RANGE, [](Tiny& t) { t.numbers.clear(); });
  add("vertex number past the array", ZT_ERR_VERTEX_RANGE, [](Tiny& t) { t.numbers = {1, 2, 4}; });
  // With the corners at -7 to 0, this is one before the first. The case above, number 4, is one
  // past the last of the three vertices.
  add("vertex number before the corners", ZT_ERR_VERTEX_RANGE, [](Tiny& t) { t.numbers = {1, 2, -8}; });
  add("one distinct vertex", ZT_ERR_VERTEX_RANGE, [](Tiny& t) { t.numbers = {2, 2, 2}; });
  add("fewer vertices than corners", ZT_ERR_READ, [](Tiny& t) { t.vertexCount = 5; });
  // So many records of 20 bytes do not fit a 32-bit size. The read is expected to run into the end
  // of the stream, not to trust the product.
  add("vertex count past the data", ZT_ERR_STREAM_END, [](Tiny& t) { t.vertexCount = 0x7FFFFFF0; });
  add("vertex record size past the data", ZT_ERR_STREAM_END, [](Tiny& t) { t.vertexRecordSize = 0x7FFFFFFF; });
  add("polygon count past the data", ZT_ERR_STREAM_END, [](Tiny& t) { t.polygonCount = 0x7FFFFFFF; });
  add("negative polygon count", ZT_ERR_READ, [](Tiny& t) { t.polygonCount = -1; });
  add("polygon record size past the data", ZT_ERR_STREAM_END, [](Tiny& t) { t.polygonRecordSize = 0x40000000; });
  add("children that are not there", ZT_ERR_STREAM_END, [](Tiny& t) { t.children = 1000000; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = tiny_file(c.tiny);
    EXPECT_EQ(read_object<ZtClump>(bytes, kZtChunkClump, 0), nullptr);
    EXPECT_EQ(error_taken(), c.error);
    EXPECT_EQ(zt_test_pool_counts(), base_);
    EXPECT_EQ(zt_binary_context_current(), nullptr);
  }
}

// Holds single chunks other than models. The expected errors tell apart lengths that contradict
// the record, sizes that cannot be allocated and data that ends too soon.
TEST_F(Binary, DamagedPayloadsFailCleanly) {
  struct Case {
    const char* what;
    uint32_t tag;
    Bytes bytes;
    int32_t error;
  };
  std::vector<Case> cases;
  {
    ChunkWriter w;
    // Four rows with a stride of 4 need 16 bytes, and the data has 12.
    w.rast(4, 4, 8, 4, Bytes(12, 1));
    cases.push_back({"raster data short of its rows", kZtChunkRaster, w.out(), ZT_ERR_READ});
  }
  {
    ChunkWriter w;
    w.rast(4, 2, 8, -4, Bytes(16, 1));
    cases.push_back({"negative record stride", kZtChunkRaster, w.out(), ZT_ERR_READ});
  }
  {
    ChunkWriter w;
    w.rast(4, 2, 8, 0, Bytes(16, 1));
    cases.push_back({"record rows shorter than a raster row", kZtChunkRaster, w.out(), ZT_ERR_READ});
  }
  {
    ChunkWriter w;
    w.rast(100000, 100000, 8, 1, Bytes(16, 1));
    cases.push_back({"raster too large", kZtChunkRaster, w.out(), ZT_ERR_NO_MEMORY});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("RAST");
    // As a signed length this is -16 and no block can be made for it. The case after next has the
    // largest such positive value, 0x7FFFFFF0, and there the read gets as far as the end of the
    // stream.
    w.strt({4, 4, 8, 4}).header("DATA", 0xFFFFFFF0u).zeros(32);
    w.end(m);
    cases.push_back({"data length past the stream", kZtChunkRaster, w.out(), ZT_ERR_NO_MEMORY});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("RAST");
    w.strt({4, 4, 8, 4}).header("DATA", 0x7FFFFFF0u).zeros(32);
    w.end(m);
    cases.push_back({"data length past the data", kZtChunkRaster, w.out(), ZT_ERR_STREAM_END});
  }
  {
    ChunkWriter w;
    w.header("DATA", 0);
    cases.push_back({"empty data", kZtChunkData, w.out(), ZT_ERR_NO_MEMORY});
  }
  {
    ChunkWriter w;
    // One more byte for a terminator would overflow a signed 32-bit length of this size. The error
    // must be the end of the stream, as for any other string that is cut off.
    w.header("STNG", 0x7FFFFFFFu).bytes("abc", 3);
    cases.push_back({"string past the data", kZtChunkString, w.out(), ZT_ERR_STREAM_END});
  }
  {
    ChunkWriter w;
    w.header("PALL", 512).zeros(512);
    cases.push_back({"palette of two-byte entries", kZtChunkPalette, w.out(), ZT_ERR_READ});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("TEXU");
    w.strt({0, 1, 0, 1}).stng("nowhere");
    w.end(m);
    cases.push_back({"texture neither found nor embedded", kZtChunkTexture, w.out(), ZT_ERR_TEXTURE_UNRESOLVED});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("TEXU");
    w.strt({1, 1, 0, 1}).stng("wide").rast(8, 4, 8, 8, Bytes(32, 2));
    w.end(m);
    cases.push_back({"embedded raster of the wrong width", kZtChunkTexture, w.out(), ZT_ERR_RASTER_WIDTH});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("TEXU");
    // A raster 4 high is a single frame, so frame 5 does not exist. The texture has been made by
    // the time this is noticed, and the pool check proves that it is released.
    w.strt({1, 1, 5, 1}).stng("frames").rast(4, 4, 8, 4, Bytes(16, 2));
    w.end(m);
    cases.push_back({"frame past the frames", kZtChunkTexture, w.out(), ZT_ERR_FRAME_RANGE});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("TEXU");
    w.strt({0, 1, 0, 1}).stng(std::string(200, 'n').c_str());
    w.end(m);
    cases.push_back({"name longer than a texture name", kZtChunkTexture, w.out(), ZT_ERR_TEXTURE_NAME});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("CAME");
    w.header("STRT", 92).words({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100000, 100000}).zeros(92 - 52);
    w.end(m);
    cases.push_back({"camera raster too large", kZtChunkCamera, w.out(), ZT_ERR_RANGE});
  }
  {
    ChunkWriter w;
    size_t m = w.begin("CAME");
    w.header("STRT", 92).words({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 0}).reals({0.05f, 1000.0f});
    w.words({0, 0}).reals({1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    // A vector stands where the matrix should come. The search for the matrix passes over it like
    // any foreign chunk and ends at the end of the stream.
    w.v3d(0, 0, 0);
    w.end(m);
    cases.push_back({"camera without its matrix", kZtChunkCamera, w.out(), ZT_ERR_STREAM_END});
  }
  {
    // A material chunk recomputes its render type, which needs one inside
    // the banks.
    ChunkWriter w;
    size_t m = w.begin("MATR");
    w.strt({0, 70, 0, 0, 0, 0, 0, 0, 0, 0});
    w.end(m);
    cases.push_back({"material render type 70", kZtChunkMaterial, w.out(), ZT_ERR_UNKNOWN_MODE});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.bytes);
    // Has to suit every tag in the list: most store one pointer in the first element, while a
    // palette fills 1024 bytes, which 128 pointers of 8 bytes provide.
    void* out[128] = {};
    EXPECT_EQ(r.read(c.tag, out, 0), 0);
    EXPECT_EQ(error_taken(), c.error);
    EXPECT_EQ(out[0], nullptr) << "nothing stored";
    EXPECT_EQ(zt_test_pool_counts(), base_);
  }
}

TEST_F(Binary, NestingBeyondTheLimitIsRefused) {
  // ATOMs nested 1001 deep, each holding the next as its one child.
  const int32_t depth = 1001;
  std::vector<size_t> marks;
  ChunkWriter w;
  for (int32_t i = 0; i < depth; ++i) {
    marks.push_back(w.begin("ATOM"));
    // Gives one child to each ATOM but the innermost, which gets 0 so that the file is complete
    // and the depth is its single fault.
    w.header("STRT", 52).words({1, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, i + 1 < depth ? 1 : 0}).real(1.0f);
    w.matx_identity().matx_identity();
    size_t v = w.begin("VLST");
    // Without flags a vertex record is the position alone, 12 bytes, and the 8 corners are the
    // fewest a list may have.
    w.list_header(8, 12, 0).zeros(8 * 12).end(v);
    size_t p = w.begin("PLST");
    w.list_header(0, 8, 0).end(p);
  }
  // Closed from the inside out, since an outer chunk's length has to cover the finished inner
  // ones. The index is unsigned, so it is compared before it is decremented and the loop stops
  // after 0.
  for (size_t i = marks.size(); i-- > 0;) w.end(marks[i]);
  EXPECT_EQ(read_object<ZtClump>(w.out(), kZtChunkAtom, 0), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
}

TEST_F(Binary, EveryTruncationOfAModelFailsWithTheStreamError) {
  ZtTexture* brick = texture("brick", 1);
  ZtClump* model = make_model(brick);
  Bytes full = written(kZtChunkClump, model, 31);
  ZtClumpDestroy(model);
  // Taken after the model is gone but with brick still in the dictionary. With new textures asked
  // for, a cut behind the raster has already made a texture, which must also be gone again.
  auto before = zt_test_pool_counts();
  for (size_t cut = 0; cut < full.size(); ++cut) {
    Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    ZtClump* c = read_object<ZtClump>(part, kZtChunkClump, kZtChunkNewTextures);
    EXPECT_EQ(c, nullptr) << cut;
    if (c) ZtClumpDestroy(c);
    // ASSERT ends the test at the first bad length; otherwise one fault could be reported for
    // thousands of cuts.
    ASSERT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END) << cut;
    ASSERT_EQ(zt_test_pool_counts(), before) << cut;
  }
  // The uncut file reads with the same flags, so the failures above come from the cuts and not
  // from something else in the file.
  ZtClump* whole = read_object<ZtClump>(full, kZtChunkClump, kZtChunkNewTextures);
  ASSERT_NE(whole, nullptr);
  ZtClumpDestroy(whole);
}

TEST_F(Binary, EveryTruncationOfASceneAndACameraFails) {
  ZtScene* scene = ZtSceneCreate();
  ZtSceneAddLight(scene, ZtLightCreate(kZtLightPoint, 1.0f, 2.0f, 3.0f, 0.5f));
  ZtSceneAddClump(scene, make_part(0.5f, 1));
  ZtCamera* camera = ZtCameraCreate(16, 16, nullptr);
  ZtRaster* backdrop = ZtRasterCreate(4, 4);
  std::memset(backdrop->pixels, 1, 16);
  ZtCameraSetBackdrop(camera, backdrop);
  struct File {
    uint32_t tag;
    Bytes bytes;
  };
  // Both files are produced while the scene and the camera are alive. Everything is destroyed
  // before the snapshot, so the loop starts from counts that hold none of it.
  std::vector<File> files = {{kZtChunkScene, written(kZtChunkScene, scene, 31)},
                             {kZtChunkCamera, written(kZtChunkCamera, camera, kZtChunkRasters)}};
  ZtSceneDestroy(scene);
  ZtCameraDestroy(camera);
  ZtRasterDestroy(backdrop);
  auto before = zt_test_pool_counts();
  for (const File& f : files) {
    for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
      Bytes part(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      Reader r(part);
      void* out = nullptr;
      ASSERT_EQ(r.read(f.tag, &out, 0), 0) << cut;
      ASSERT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END) << cut;
      ASSERT_EQ(zt_test_pool_counts(), before) << cut;
    }
  }
}

TEST_F(Binary, TruncatedFilesFailOnFileStreamsToo) {
  ZtClump* model = make_model(nullptr);
  Bytes full = written(kZtChunkClump, model, 31);
  ZtClumpDestroy(model);
  std::string name = path("model.ztb");
  // Cuts are tried in steps of 53 because each one writes the file anew. The first is 0 bytes, an
  // empty file that opens without trouble and fails at the find.
  for (size_t cut = 0; cut < full.size(); cut += 53) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(full.data(), 1, cut, f);
    std::fclose(f);
    ZtStream* s = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, name.c_str());
    ASSERT_NE(s, nullptr);
    ZtClump* c = nullptr;
    EXPECT_EQ(ZtChunkFind(s, kZtChunkClump) && ZtChunkRead(s, kZtChunkClump, &c, 0), 0) << cut;
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END) << cut;
    ZtStreamClose(s, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Writer refusals.

TEST_F(Binary, WriterRefusals) {
  int32_t result = -1;
  EXPECT_TRUE(written(kZtChunkGameBase + 3, nullptr, 0, &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_CHUNK_UNKNOWN);
  EXPECT_EQ(ZtChunkSize(kZtChunkGameBase + 3, nullptr, 0), 0u);
  EXPECT_TRUE(written(kZtChunkAtom, nullptr, 0, &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  // A clump with a parent is no model: refused without an error.
  ZtClump* root = make_part(0.0f, 1);
  ZtClump* child = make_part(0.0f, 2);
  ZtClumpAddChild(root, child);
  EXPECT_TRUE(written(kZtChunkClump, child, 0, &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  EXPECT_EQ(ZtChunkSize(kZtChunkClump, child, 0), 0u);
  // An ATOM of it is fine, and its materials are written as none.
  Bytes atom = written(kZtChunkAtom, child, 0);
  EXPECT_EQ(ZtChunkSize(kZtChunkAtom, child, 0), atom.size());
  // Takes the child with it, so only the root is destroyed.
  ZtClumpDestroy(root);
}

// Writes the outer header alone: the length is worked out from the object, an inner header of 8
// and 16 bytes of values, but none of those 24 bytes follow. A caller has to write them itself to
// complete the chunk.
TEST_F(Binary, HeaderForAnObjectCarriesItsSize) {
  int32_t rect[4] = {1, 2, 3, 4};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  EXPECT_EQ(zt_chunk_write_header_for(s, kZtChunkRect, rect, 0), 1);
  ZtMemoryBlock block = {nullptr, 0};
  ZtStreamClose(s, &block);
  Bytes bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  EXPECT_EQ(bytes, (Bytes{'R', 'E', 'C', 'T', 0, 0, 0, 24}));
}

}  // namespace
