// File helpers of the video player over the DOS file requests.

#include "video/smk_file.h"

#include "platform/dos_file.h"

namespace {

using DosMove = bool (*)(uint16_t, DosFarPtr, uint16_t, uint16_t*);

// Read and write share one loop: pieces of the whole request while it fits
// 16 bits, else of 0xF000 bytes, worked out again from what is left.
uint32_t move_pieces(DosMove move, int32_t handle, uintptr_t buffer, uint16_t selector, uint32_t count,
                     uint32_t* result) {
  // The selector stays the same while only the offset advances, so the pieces land back to back
  // and the offset's distance from buffer is the byte count at the end.
  uintptr_t at = buffer;
  uint32_t left = count;
  while (left != 0) {
    // A count of 0x1F000 moves as 0xF000, 0xF000 and 0x1000: the 0x10000 left after the first
    // piece is still one byte over the limit, so it is cut again.
    uint32_t piece = left <= kSmkFileSinglePieceMax ? left : kSmkFilePiece;
    uint16_t moved = 0;
    if (!move(static_cast<uint16_t>(handle), DosFarPtr{at, selector}, static_cast<uint16_t>(piece), &moved)) break;
    if (moved == 0) break;
    at += moved;
    left -= moved;
    // A short piece, such as a read that meets the end of the file, ends the loop without another
    // request.
    if (moved < piece) break;
  }
  uint32_t total = static_cast<uint32_t>(at - buffer);
  if (result) *result = total;
  return total;
}

uint32_t seek(int32_t handle, uint8_t origin, uint32_t offset) {
  uint32_t position = 0;
  host_dos_seek(static_cast<uint16_t>(handle), origin, offset, &position);
  return position;
}

}  // namespace

int32_t smk_file_open(uintptr_t name, uint16_t name_selector, uint8_t mode) {
  uint16_t ax = 0;
  // ax is unsigned and 16 bits wide, so a handle comes back as 0 to 65535 and cannot be mistaken
  // for -1.
  return host_dos_open(DosFarPtr{name, name_selector}, mode, &ax) ? ax : -1;
}

int32_t smk_file_create(uintptr_t name, uint16_t name_selector) {
  uint16_t ax = 0;
  return host_dos_create(DosFarPtr{name, name_selector}, 0, &ax) ? ax : -1;
}

void smk_file_delete(uintptr_t name, uint16_t name_selector) {
  uint16_t ax = 0;
  host_dos_delete(DosFarPtr{name, name_selector}, &ax);
}

uint32_t smk_file_read(int32_t handle, uintptr_t buffer, uint16_t buffer_selector, uint32_t count,
                       uint32_t* result) {
  return move_pieces(host_dos_read, handle, buffer, buffer_selector, count, result);
}

uint32_t smk_file_write(int32_t handle, uintptr_t buffer, uint16_t buffer_selector, uint32_t count,
                        uint32_t* result) {
  return move_pieces(host_dos_write, handle, buffer, buffer_selector, count, result);
}

uint32_t smk_file_seek_set(int32_t handle, uint32_t offset) { return seek(handle, 0, offset); }
// An offset of 0 moves nothing and so yields the current position, which is how smk_open finds
// where a video begins inside a file handed to it.
uint32_t smk_file_seek_cur(int32_t handle, uint32_t offset) { return seek(handle, 1, offset); }
uint32_t smk_file_seek_end(int32_t handle, uint32_t offset) { return seek(handle, 2, offset); }

void smk_file_close(int32_t handle) {
  uint16_t ax = 0;
  host_dos_close(static_cast<uint16_t>(handle), &ax);
}

int32_t smk_file_is_remote(int32_t handle) {
  uint16_t dx = 0;
  if (!host_dos_ioctl_handle_remote(static_cast<uint16_t>(handle), &dx)) return 0;
  // Bit 15 of the device word marks a remote handle; a refused request counts as local.
  return (dx & 0x8000) ? 1 : 0;
}

uint32_t smk_file_get_time(int32_t handle) {
  uint16_t cx = 0, dx = 0;
  host_dos_file_time_get(static_cast<uint16_t>(handle), &cx, &dx);
  return static_cast<uint32_t>(cx) << 16 | dx;
}

void smk_file_set_time(int32_t handle, uint32_t time_date) {
  // Splits the value the way smk_file_get_time packs it, so a stamp read from one file can be set
  // on another unchanged.
  host_dos_file_time_set(static_cast<uint16_t>(handle), static_cast<uint16_t>(time_date >> 16),
                         static_cast<uint16_t>(time_date));
}
