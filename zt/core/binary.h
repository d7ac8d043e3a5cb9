// Binary object files: library objects stored as a tree of tagged chunks.
//
// Every chunk is an 8-byte header, a four-character tag and the unsigned
// length of the payload that follows, then the payload. All numbers are
// 32-bit words stored most significant byte first: integers in two's
// complement, reals as IEEE single-precision bit patterns. The library's
// 16.16 values (texture coordinates, shades) are stored as reals, multiplied
// by 1/65536 when written and by 65536 (rounded to nearest) when read.
//
// A payload is a plain record (STRT, DATA, STNG, PALL), a sequence of
// chunks, or a list: a 12-byte STRT list header {count, record size, writer
// flags} followed by raw records (VLST, PLST, MALT; TELT follows each record
// with an STNG chunk; RALT holds RAST chunks).
//
// Tags and their payloads:
//   CLUM  RALT, TELT, MALT, ATOM                      a model
//   ATOM  STRT(52), MATX, MATX, VLST, PLST, ATOM...   a clump and its children
//   SCEN  RALT, TELT, MALT, STRT(4), LITE..., STRT(4), ATOM...
//   CAME  STRT(92), MATX, "V3D ", RAST when flagged
//   LITE  STRT(56), MATX
//   MATR  STRT(40), TEXU when flagged
//   TEXU  STRT(16), STNG, RAST when flagged
//   RAST  STRT(16) {width, height, depth, stride}, DATA (height rows of stride bytes)
//   MATX  STRT(64): 16 reals, rows right, up, at, pos
//   "V3D " STRT(12): three reals.  RECT  STRT(16): four integers.
//   DATA  bytes padded with zeros to a multiple of 4
//   STNG  characters, a terminating zero, zero padding to a multiple of 4;
//         length 0 is a null string
//   PALL  256 entries of red, green, blue, 0
//
// Indices inside a model are 1-based, 0 meaning none: a polygon's material
// is an index into the model's materials (MALT order), a material's texture
// into its textures (TELT order), a texture's raster into its rasters (RALT
// order). Vertex numbers in PLST records are user vertices 1.. and the
// bounding-box corners -7..0; a VLST holds the whole vertex array, the 8
// corners first.
//
// The game keeps chunks of its own (tags kZtChunkGameBase + n) beside the
// library's; ZtChunkFind passes over every chunk of another tag, so they are
// skipped whole wherever they stand.
//
// Reading a list or a model keeps its objects in the one binary context,
// which exists only while a CLUM or SCEN chunk is read, written or sized.
//
// Results are 1 (or the object) on success and 0 (null) on failure, with the
// library error status set: 1 null argument, 3 memory refused, 10 corrupt
// payload, 41/42 polygon vertex count, 25 vertex number out of range, 89 a tag
// the call does not handle, 90 a required part missing, 93 an unnamed
// texture written by name, 94 a texture that can be neither found nor made,
// 100 a render type past the renderer banks, and the stream's errors
// (10, 86, 87, 88). A failed read destroys everything it made.
#pragma once

#include <cstdint>

struct ZtRaster;
struct ZtStream;

// The tag word of four characters, the first in the most significant byte.
constexpr uint32_t zt_chunk_tag(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr uint32_t kZtChunkAtom = zt_chunk_tag("ATOM");
constexpr uint32_t kZtChunkCamera = zt_chunk_tag("CAME");
constexpr uint32_t kZtChunkClump = zt_chunk_tag("CLUM");
constexpr uint32_t kZtChunkData = zt_chunk_tag("DATA");
constexpr uint32_t kZtChunkLight = zt_chunk_tag("LITE");
constexpr uint32_t kZtChunkMaterialList = zt_chunk_tag("MALT");
constexpr uint32_t kZtChunkMaterial = zt_chunk_tag("MATR");
constexpr uint32_t kZtChunkMatrix = zt_chunk_tag("MATX");
constexpr uint32_t kZtChunkPalette = zt_chunk_tag("PALL");
constexpr uint32_t kZtChunkPolygonList = zt_chunk_tag("PLST");
constexpr uint32_t kZtChunkRasterList = zt_chunk_tag("RALT");
constexpr uint32_t kZtChunkRaster = zt_chunk_tag("RAST");
constexpr uint32_t kZtChunkRect = zt_chunk_tag("RECT");
constexpr uint32_t kZtChunkScene = zt_chunk_tag("SCEN");
constexpr uint32_t kZtChunkString = zt_chunk_tag("STNG");
constexpr uint32_t kZtChunkStruct = zt_chunk_tag("STRT");
constexpr uint32_t kZtChunkTextureList = zt_chunk_tag("TELT");
constexpr uint32_t kZtChunkTexture = zt_chunk_tag("TEXU");
constexpr uint32_t kZtChunkVector = zt_chunk_tag("V3D ");
constexpr uint32_t kZtChunkVertexList = zt_chunk_tag("VLST");

// The game's own chunks are kZtChunkGameBase + n.
constexpr uint32_t kZtChunkGameBase = 0x5A5A5A5A;

// Writer flags (the fourth argument of ZtChunkWrite), stored in every list
// header; VLST and PLST records carry their optional fields by them.
constexpr int32_t kZtChunkNormals = 1;   // vertex normals in VLST, polygon normals in PLST
constexpr int32_t kZtChunkUVs = 2;       // texture coordinates in VLST
constexpr int32_t kZtChunkShades = 4;    // vertex shades in VLST, polygon shades in PLST
constexpr int32_t kZtChunkRasters = 8;   // rasters go into the file (RALT, TEXU, CAME backdrop)
constexpr int32_t kZtChunkTags = 16;     // polygon tags in PLST, the clump's tag in ATOM
// Reader flag (the fourth argument of ZtChunkRead): a texture named in TELT
// or TEXU is never taken from the top dictionary by its name but made anew
// from the raster in the file.
constexpr int32_t kZtChunkNewTextures = 8;

struct ZtChunkHeader {
  uint32_t tag;
  uint32_t length;  // payload bytes after the header
};

// The STRT that opens VLST, PLST, MALT, TELT and RALT.
struct ZtChunkListHeader {
  int32_t count;       // records (RALT: RAST chunks)
  int32_t recordSize;  // bytes of one record (PLST: without its vertex numbers; RALT: 0)
  int32_t flags;       // the writer's flags
};

// The STRT of a RAST chunk.
struct ZtRasterChunkInfo {
  int32_t width;
  int32_t height;
  int32_t depth;   // bits per pixel
  int32_t stride;  // bytes per row of the DATA that follows
};

// The objects of one model while it is read or written; indices are 1-based.
// Records come from the pool "objectlistlist".
struct ZtObjectList {
  void** items;      // heap array; entry i is items[i - 1]
  int32_t capacity;  // room in items: 10 at creation, grown by 40
  int32_t count;
};

// The one binary context, from the pool "binaryobjectslist".
struct ZtBinaryContext {
  ZtObjectList* rasters;    // the model's rasters (RALT order)
  ZtObjectList* textures;   // its textures (TELT order)
  ZtObjectList* materials;  // its materials (MALT order)
  ZtObjectList* clumps;     // the root clumps being written
  ZtObjectList* lights;     // the lights being written
  int32_t listsLoaded;      // 1 once the three lists were read from a file
  // Filled by a read: the materials list holds one reference to each of its
  // materials, and the rasters no texture took are the context's to free.
  int32_t reading;
  // Textures the read made (in the top dictionary); destroyed again when the
  // read fails.
  ZtObjectList* made;
  ZtBinaryContext* outer;   // the context current before this one, restored at destroy
};

// Reading. ZtChunkFind passes over chunks of other tags and stops just after
// the wanted tag (before its length); 0 at the end of the data (error 88) or
// when a skip fails. ZtChunkRead then reads the length and payload of the
// chunk whose tag was consumed and stores what it made through `out`:
//   CLUM, ATOM ZtClump** (the root of the hierarchy); SCEN ZtScene**;
//   CAME ZtCamera** (its backdrop raster, when one was read, is the
//   caller's); LITE ZtLight**; MATR ZtMaterial** (one reference); MATX
//   ZtMatrix** (the caller destroys it); RAST ZtRaster**; TEXU ZtTexture**
//   (in the top dictionary); DATA ZtMemoryBlock* (a heap block the caller
//   frees with std::free); STNG char** (a heap string, or null for an empty
//   chunk); RECT int32_t[4]; "V3D " float[3]; PALL 256 entries of 4 bytes
//   (bytes 0-2 of each receive red, green, blue); STRT the record bytes as
//   stored, `flags` being the expected size in bytes; VLST, PLST the ZtClump*
//   that receives them; RALT, TELT, MALT any non-null pointer (the objects go
//   into the current context).
// A tag the reader does not handle has its payload skipped and gives 0.
int32_t ZtChunkFind(ZtStream* stream, uint32_t tag);
int32_t ZtChunkRead(ZtStream* stream, uint32_t tag, void* out, int32_t flags);

// Writing. The object: CLUM a root clump; SCEN a scene; ATOM, VLST, PLST a
// clump; CAME a camera; LITE a light; MATR a material; MATX a matrix; RAST a
// raster; TEXU a texture; DATA a ZtMemoryBlock; STNG a string (null
// allowed); RECT four int32_t; "V3D " three floats; STRT the words already
// in stored order with `flags` the byte count; RALT, TELT, MALT (the current
// context) and PALL (the device palette) take none. The length of every
// chunk is computed before it is written (ZtChunkSize walks the same
// objects), so the stream is written strictly forward. A failed write leaves
// what it wrote so far in the stream.
int32_t ZtChunkWrite(ZtStream* stream, uint32_t tag, void* object, int32_t flags);
// The bytes, header included, that ZtChunkWrite writes for the same
// arguments; 0 for a tag it does not handle or an object it refuses.
uint32_t ZtChunkSize(uint32_t tag, void* object, int32_t flags);
int32_t ZtChunkWriteHeader(ZtStream* stream, uint32_t tag, uint32_t length);
int32_t zt_chunk_write_header_for(ZtStream* stream, uint32_t tag, void* object, int32_t flags);

// Chunk helpers.
// Reads 4 bytes as a big-endian word.
int32_t zt_chunk_read_tag(ZtStream* stream, uint32_t* out);
// Reads a length and skips that many bytes.
int32_t zt_chunk_skip(ZtStream* stream);
// Reads min(length, expected) bytes into buffer; *rest = length - expected.
int32_t zt_chunk_read_struct(ZtStream* stream, void* buffer, int32_t expected, uint32_t length, int64_t* rest);
// Turns each whole big-endian 32-bit word of the buffer into host order in
// place (and back: the operation is its own inverse).
void zt_swap_words(void* buffer, int32_t bytes);
// The raster of a RAST chunk from its record and the DATA block of
// `dataSize` bytes: null (nothing made) when the depth is not the device's
// (no error of its own), when the block is shorter than its rows (error 10)
// or when the raster cannot be had (error 3).
ZtRaster* zt_raster_from_chunk(const ZtRasterChunkInfo& info, const uint8_t* data, int64_t dataSize);

// Object lists.
ZtObjectList* zt_object_list_create();
int32_t zt_object_list_destroy(ZtObjectList* list);
// Appends the object unless the list holds it already (a list may hold null
// once). 1, or 0 when the items cannot grow (the list unchanged).
int32_t zt_object_list_add(ZtObjectList* list, void* object);
// 1 with the 1-based index of the object (0 for null); 0 when absent, with
// *index left.
int32_t zt_object_list_index_of(const ZtObjectList* list, const void* object, int32_t* index);
// The object at a 1-based index, null outside 1..count.
void* zt_object_list_get(const ZtObjectList* list, int32_t index);
int32_t zt_object_list_count(const ZtObjectList* list);

// The binary context.
ZtBinaryContext* zt_binary_context_current();
int32_t zt_binary_context_create();
int32_t zt_binary_context_destroy();
// Fills the current context for writing from its clumps: every material of
// their polygons (descendants included), then the textures of those
// materials, then the rasters of those textures, each in order of first
// appearance.
int32_t zt_binary_context_collect();
int32_t zt_binary_read_lists(ZtStream* stream, int32_t flags);
int32_t zt_binary_write_lists(ZtStream* stream, int32_t flags);

int32_t zt_binary_open();
int32_t zt_binary_close();

// Shared by the reader and the writer of this module.
// The big-endian word at `bytes`, and a word stored big-endian.
uint32_t zt_be32(const uint8_t* bytes);
void zt_put_be32(uint8_t* bytes, uint32_t value);
// The vertex numbers of one polygon record pass through this buffer of
// kZtChunkVertexNumbers words, shared by the reader and the writer; a record
// with more numbers than it holds is refused (error 42).
constexpr int32_t kZtChunkVertexNumbers = 256;
int32_t* zt_chunk_vertex_buffer();
