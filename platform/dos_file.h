// The DOS file requests (INT 21h) the video player's file helpers issue, one
// function each, over the host path mapping (platform.h).
//
// Memory is named by a far pointer: a pointer-wide offset and a selector. The
// layer reaches the memory through the offset (flat addressing); the selector
// is kept in the request log only. Handles are DOS handles (5 upward); each
// request reports the carry flag as its return value (true: carry clear, the
// request succeeded) and AX (an error code on carry) through `ax`.
//
// Each request starts with an interrupt point, as every DOS service does.
// Tests read a log of every request and may make read requests fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DosFarPtr {
  uintptr_t offset;
  uint16_t selector;
};

// DOS error codes this layer answers.
constexpr uint16_t kDosErrorFileNotFound = 2;
constexpr uint16_t kDosErrorTooManyFiles = 4;
constexpr uint16_t kDosErrorAccessDenied = 5;
constexpr uint16_t kDosErrorBadHandle = 6;
constexpr uint16_t kDosErrorBadFunction = 1;

// 3Dh: open the file named by the NUL-ended string at `name`; AL = mode (bits
// 0-2: 0 read, 1 write, 2 both). AX = the handle.
bool host_dos_open(DosFarPtr name, uint8_t mode, uint16_t* ax);
// 3Ch: create (or truncate) with attributes CX (kept as given). AX = handle.
bool host_dos_create(DosFarPtr name, uint16_t attributes, uint16_t* ax);
// 41h: delete the named file.
bool host_dos_delete(DosFarPtr name, uint16_t* ax);
// 3Fh: read CX bytes into the buffer; AX = bytes moved (0 at the end of file).
bool host_dos_read(uint16_t handle, DosFarPtr buffer, uint16_t count, uint16_t* ax);
// 40h: write CX bytes from the buffer; AX = bytes moved. CX = 0 truncates the
// file at the current position, as DOS does.
bool host_dos_write(uint16_t handle, DosFarPtr buffer, uint16_t count, uint16_t* ax);
// 42h: move the file pointer; AL = origin (0 start, 1 current, 2 end), CX:DX
// the signed offset as `cx_dx`. DX:AX = the new position as `dx_ax`.
bool host_dos_seek(uint16_t handle, uint8_t origin, uint32_t cx_dx, uint32_t* dx_ax);
// 3Eh: close the handle.
bool host_dos_close(uint16_t handle, uint16_t* ax);
// 440Ah: device information of a handle; DX bit 15 set for a file on a
// network drive (never, on the host).
bool host_dos_ioctl_handle_remote(uint16_t handle, uint16_t* dx);
// 5700h: the file's modification time (CX) and date (DX), packed as DOS does:
// time = hours << 11 | minutes << 5 | seconds / 2; date = (year - 1980) << 9
// | month << 5 | day, in local time.
bool host_dos_file_time_get(uint16_t handle, uint16_t* cx, uint16_t* dx);
// 5701h: set the modification time from CX (time) and DX (date).
bool host_dos_file_time_set(uint16_t handle, uint16_t cx, uint16_t dx);

// ---------------------------------------------------------------------------
// Test services.

struct DosFileRequest {
  uint16_t function;   // AX form: 0x3D00 | mode, 0x3C00, 0x4100, 0x3F00, 0x4000, 0x4200 | origin, 0x3E00, 0x440A, 0x5700, 0x5701
  uint16_t handle;     // 0 for the requests by name
  uint32_t count;      // CX for read and write, CX:DX for seek
  uint16_t selector;   // of the far pointer, 0 when the request names no memory
  bool carry;          // the request failed
  uint32_t result;     // AX (DX:AX for seek)
};

// Every request since the last clear, in order.
const std::vector<DosFileRequest>& host_dos_file_log();
void host_dos_file_log_clear();
// The read request `n` requests from now (0: the next one) fails with error
// `code` and moves nothing. One injection at a time; a new call replaces it.
void host_dos_file_fail_read(uint32_t n, uint16_t code);
// Closes every handle still open, clears the log and the injection.
void host_dos_file_reset();
