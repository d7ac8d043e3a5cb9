// The video player's file helpers: each call is one DOS file request (or a
// loop of them), unbuffered, so that reads land straight in the caller's
// buffers. Memory is named by a far pointer (offset and selector).
#pragma once

#include <cstdint>

// Requests larger than this move in pieces of kSmkFilePiece bytes.
constexpr uint32_t kSmkFileSinglePieceMax = 0xFFFF;
constexpr uint32_t kSmkFilePiece = 0xF000;

// Handle, or -1 when DOS refuses. Mode 0 reads only.
int32_t smk_file_open(uintptr_t name, uint16_t name_selector, uint8_t mode);
int32_t smk_file_create(uintptr_t name, uint16_t name_selector);
void smk_file_delete(uintptr_t name, uint16_t name_selector);
// Bytes moved (also stored at *result when it is not null): pieces stop on a
// DOS error, on 0 bytes moved or on fewer bytes than asked for the piece.
uint32_t smk_file_read(int32_t handle, uintptr_t buffer, uint16_t buffer_selector, uint32_t count,
                       uint32_t* result);
uint32_t smk_file_write(int32_t handle, uintptr_t buffer, uint16_t buffer_selector, uint32_t count,
                        uint32_t* result);
// The new position; errors are not reported.
uint32_t smk_file_seek_set(int32_t handle, uint32_t offset);
uint32_t smk_file_seek_cur(int32_t handle, uint32_t offset);
uint32_t smk_file_seek_end(int32_t handle, uint32_t offset);
void smk_file_close(int32_t handle);
// 1 when the handle names a file on a network drive.
int32_t smk_file_is_remote(int32_t handle);
// Time in the high 16 bits, date in the low 16 bits.
uint32_t smk_file_get_time(int32_t handle);
void smk_file_set_time(int32_t handle, uint32_t time_date);
