// The blit layer: opaque copies, copies that skip colour 0, and fills of
// rectangles between memory rasters and the screen, at 8 or 16 bits per
// pixel, clipped against a source and a destination rectangle.
//
// The screen is either linear (mode 13h memory, a VESA linear frame buffer)
// or bank-switched (a VESA window that shows one bank of video memory at a
// time); a banked copy is cut at every bank boundary and the bank switched in
// between. The inner routines (copy, transparent copy, fill) take no
// arguments: they read the parameter block `zt_blit_params`, which the
// drivers fill from a clipped request.
//
// Usage: ZtBlitSurfacesSet names the source and destination of a group of
// blits (flag bit 0: the source is the screen; bit 1: the destination is the
// screen; screen pixels are passed as null), then any number of
// ZtBlitRectCopy / ZtBlitRectCopyTransparent / ZtBlitRectFill, then
// ZtBlitEnd. Until a screen addressing mode is set (zt_blit_mode_linear or
// zt_blit_mode_banked) every driver does nothing, and a linear screen whose
// base is null (the off-screen memory device) draws nothing on the screen
// side either.
//
// All positions and sizes are whole pixels; strides are bytes per row.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtRaster;
struct ZtCamera;

// An inner routine: reads zt_blit_params, writes pixels.
using ZtBlitRoutine = void (*)();
// A driver: turns the clipped request into the parameter block (cutting it
// at bank boundaries on a banked screen) and runs the routine.
using ZtBlitDriver = int32_t (*)(ZtBlitRoutine routine);
using ZtBlitBankSelect = void (*)(int32_t bank);
using ZtBlitBankQuery = int32_t (*)();

// A clip rectangle as edges: right = left + width, bottom = top + height.
struct ZtBlitClip {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

struct ZtBlitRequest {
  int32_t sourceX;
  int32_t sourceY;
  int32_t destinationX;
  int32_t destinationY;
  int32_t width;
  int32_t height;
};

// Screen flags of a group of blits.
constexpr int32_t kZtBlitSourceScreen = 1;
constexpr int32_t kZtBlitDestinationScreen = 2;

// Routine kinds of the table (the accessors below number them differently:
// see zt_blit_routine_set).
constexpr int32_t kZtBlitKindCopy = 1;
constexpr int32_t kZtBlitKindTransparent = 2;
constexpr int32_t kZtBlitKindFill = 3;

// The layer's state.
struct ZtBlitSurfaces {
  int32_t depthClass;         // 0: 8-bit pixels, 1: 16-bit pixels (depths 15 and 16)
  int32_t sourceStride;
  int32_t destinationStride;
  // Address of pixel (0, 0) of each side; on a banked screen the screen side
  // holds an offset into video memory instead.
  uintptr_t sourceBase;
  uintptr_t destinationBase;
  // The driver of each mode and depth class, [mode * 2 + depthClass], and
  // the routines, [(kind - 1) * 8 + mode * 2 + depthClass] for the kinds
  // copy, transparent copy and fill.
  ZtBlitDriver drivers[8];
  ZtBlitRoutine routines[24];
  uintptr_t screenBase;       // linear: address of screen pixel (0, 0); banked: offset of the page
  int32_t screenDepth;        // bits per screen pixel
  int32_t screenStride;       // bytes per screen row
  bool screenBanked;          // the screen is bank-switched
  ZtBlitClip sourceClip;
  ZtBlitClip destinationClip;
  ZtBlitRequest request;      // as given to the last copy or fill
  ZtBlitRequest clipped;      // its clipped working copy
  int32_t bankSize;           // bytes of one bank window
  uint8_t* readWindowBase;    // where the read and the write window appear
  uint8_t* writeWindowBase;
  ZtBlitBankQuery readBankQuery;   // answer 0; nothing uses them
  ZtBlitBankQuery writeBankQuery;
  ZtBlitBankSelect selectReadBank;
  ZtBlitBankSelect selectWriteBank;
  int32_t mode;               // screen flags of the current surfaces
};

// The routines' inputs.
struct ZtBlitParams {
  uintptr_t source;           // first source byte
  uintptr_t destination;      // first destination byte
  int32_t rowBytes;           // bytes per row
  int32_t sourceSkip;         // bytes from the end of one source row to the start of the next
  int32_t destinationSkip;
  int32_t rowCount;
  uint32_t fillValue;         // low byte (8-bit) or low 16 bits (16-bit) used
  ZtUserData user;            // the user word
};

extern ZtBlitSurfaces zt_blit_surfaces;
extern ZtBlitParams zt_blit_params;

// Clears the state, makes every driver a no-op and installs the routines.
// Returns 1.
int32_t zt_blit_init();
// Depth class of a depth in bits: 1 for 15 and 16, else 0.
int32_t zt_blit_depth_class(int32_t depth);

int32_t ZtBlitSurfacesSet(int32_t depth, void* sourcePixels, void* destinationPixels, int32_t sourceStride,
                          int32_t destinationStride, const ZtRect* sourceClip, const ZtRect* destinationClip,
                          int32_t flags);
// Each returns 1 when clipping leaves nothing, else the driver's result.
int32_t ZtBlitRectCopy(int32_t sourceX, int32_t sourceY, int32_t destinationX, int32_t destinationY,
                       int32_t width, int32_t height);
int32_t ZtBlitRectCopyTransparent(int32_t sourceX, int32_t sourceY, int32_t destinationX,
                                  int32_t destinationY, int32_t width, int32_t height);
int32_t ZtBlitRectFill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
// Ends a group of blits; does nothing. Returns 1.
int32_t ZtBlitEnd();

// Screen addressing. Linear: every driver is the linear driver of its depth
// class. Banked: mode 0 linear, mode 1 banked read, mode 2 banked write,
// mode 3 (screen to screen) does nothing.
void zt_blit_mode_linear(uintptr_t screenBase, int32_t screenDepth, int32_t screenStride);
void zt_blit_mode_banked(uintptr_t screenOffset, int32_t screenDepth, int32_t screenStride, int32_t bankSize,
                         uint8_t* readWindowBase, uint8_t* writeWindowBase, ZtBlitBankQuery readQuery,
                         ZtBlitBankQuery writeQuery, ZtBlitBankSelect selectRead, ZtBlitBankSelect selectWrite);
// Moves the screen base (page flipping).
void zt_blit_screen_base_set(uintptr_t address);

// Routine accessors: kind 0 opaque copy, 1 fill, 2 transparent copy, for a
// mode (0..3) and a depth in bits. Other kinds or modes are ignored (get
// answers null).
void zt_blit_routine_set(int32_t kind, int32_t mode, int32_t depth, ZtBlitRoutine routine);
ZtBlitRoutine zt_blit_routine_get(int32_t kind, int32_t mode, int32_t depth);
void zt_blit_user_word_set(ZtUserData word);
ZtUserData zt_blit_user_word_get();

// Clips a rectangle against `clip`, moving the other side's position by what
// is cut. 1 when the rectangle lies outside (a rectangle that only touches an
// edge is inside and clips to zero size).
int32_t zt_blit_clip(const ZtBlitClip& clip, int32_t* x, int32_t* y, int32_t* width, int32_t* height,
                     int32_t* otherX, int32_t* otherY);

// Drivers.
int32_t zt_blit_driver_none(ZtBlitRoutine routine);
int32_t zt_blit_driver_linear8(ZtBlitRoutine routine);
int32_t zt_blit_driver_linear16(ZtBlitRoutine routine);
int32_t zt_blit_driver_banked_read8(ZtBlitRoutine routine);
int32_t zt_blit_driver_banked_read16(ZtBlitRoutine routine);
int32_t zt_blit_driver_banked_write8(ZtBlitRoutine routine);
int32_t zt_blit_driver_banked_write16(ZtBlitRoutine routine);
// One rectangle between video memory at `screen_offset` (seen through the
// window at `window_base`, bank by bank) and memory at `memory`. `to_screen`
// says which side the routine writes.
void zt_blit_banked_transfer(uintptr_t screen_offset, uintptr_t memory, int32_t row_bytes, int32_t rows,
                             int32_t screen_stride, int32_t memory_stride, ZtBlitBankSelect select_bank,
                             ZtBlitRoutine routine, uint8_t* window_base, bool to_screen);

// Routines.
void zt_blit_nothing();
void zt_blit_copy8();
void zt_blit_copy8_transparent();
void zt_blit_copy16_transparent();
void zt_blit_fill8();
void zt_blit_fill8_screen();
void zt_blit_fill16();
void zt_blit_fill16_screen();

// Fills the raster from a one-bit pattern, bits most significant first,
// (width + 7) / 8 bytes per row, each row starting on a new byte: set bits
// become `set_colour`, clear bits `clear_colour`. 8-bit rasters get bytes,
// 15- and 16-bit rasters 16-bit values, other depths are left as they are.
// Returns 1, or 0 for no raster.
int32_t zt_pattern_expand(const uint8_t* bits, uint32_t set_colour, uint32_t clear_colour, ZtRaster* raster);

// Copies the raster with the transparent copy to (x, y) of the camera's
// raster, clipped by `clip`; 0 when the depths differ. Nothing calls it.
int32_t zt_blit_raster_to_camera(ZtCamera* camera, int32_t x, int32_t y, const ZtRect* clip, ZtRaster* raster);
// Reads the screen rectangle at (x, y) of the raster's size into the raster
// (source clip `clip`, destination clip the whole raster). Nothing calls it.
int32_t zt_blit_screen_to_raster(int32_t x, int32_t y, const ZtRect* clip, ZtRaster* raster);
