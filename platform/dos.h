// The DOS machine's services, one function each, at the level the program
// calls them: the interrupt flag, I/O ports, the video BIOS and its VESA
// extensions, DPMI memory and descriptors, the mouse driver and the BIOS clock.
//
// Every call here starts with an interrupt point (platform.h): pending
// interrupt-time events are delivered before the call does its work.
//
// There is no emulated DOS memory and no real-mode register block. DOS memory
// blocks are heap blocks; the real-mode addresses the program forms (segment x
// 16 + offset: the mode-13h screen at 0xA0000, a bank window's segment, a DOS
// block's segment, the far pointers inside the VESA information block) become
// host pointers through host_real_ptr(), which knows everything it handed out.
// Blocks the VESA calls fill use the standard byte layout, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The interrupt flag. Clearing it defers interrupt-time events; setting it
// again (host_sti, or host_restore_flags with IF set) delivers what waited.

void host_cli();
void host_sti();
// The flags word as pushf gives it: bit 9 (0x200) is IF.
uint32_t host_save_flags();
// As popf: restores IF only.
void host_restore_flags(uint32_t flags);
bool host_interrupts_enabled();

// ---------------------------------------------------------------------------
// I/O ports. Served by device models: the VGA DAC at 0x3C6 (pixel mask, reads
// 0xFF), 0x3C7 (read index; reads 3 after a write index, 0 after a read
// index), 0x3C8 (write index) and 0x3C9 (data: red, green, blue per entry, the
// index moving on after blue; values masked to the DAC width). Unknown ports
// read 0xFF and ignore writes.

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

// Device models of this layer claim their ports here (keyboard controller,
// interrupt controller, timer chip, game port). Either function may be null.
using HostPortIn = uint8_t (*)(uint16_t port);
using HostPortOut = void (*)(uint16_t port, uint8_t value);
void host_port_register(uint16_t port, HostPortIn in, HostPortOut out);

// ---------------------------------------------------------------------------
// Video BIOS, INT 10h.

// AH=0Fh: AL, the current mode (3 at start; 0x13 after mode 13h; 0x7F while a
// VESA mode is set). Bit 7 is set when the mode was set with bit 7 (memory
// kept); callers mask it.
uint8_t host_bios_video_mode_get();
// AH=00h, AL=mode: mode 3 (text) and mode 0x13 (320 x 200 x 8 at 0xA0000,
// stride 320, one page); bit 7 keeps video memory. Other modes are ignored.
// A mode set puts the DAC at 6 bits and blacks it.
void host_bios_video_mode_set(uint8_t mode);

// VESA BIOS extensions. Each returns AX: 0x004F on success, 0x014F when the
// call failed, and the function number itself (0x4F00 ...) when the BIOS does
// not offer it (no VBE, or a VBE version without it).
constexpr uint16_t HOST_VBE_OK = 0x004F;
constexpr uint16_t HOST_VBE_FAILED = 0x014F;

// 4F00h into a 512-byte block: "VESA", version, OEM string (far pointer),
// capabilities (bit 0: switchable DAC), mode list (far pointer at offset 14 to
// 16-bit mode numbers ending with 0xFFFF), total memory in 64 KB units; with
// VBE 2.0 also the OEM revision and name pointers. The far pointers lead into
// the video ROM at segment 0xC000 (host_real_ptr reaches it). Only the first
// 256 bytes are written unless the block starts with "VBE2".
uint16_t host_vbe_info(uint8_t* block);
// 4F01h, CX=mode, into a 256-byte block: attributes, windows, scan line,
// resolution, pixel layout, PhysBasePtr (offset 40, VBE 2.0).
uint16_t host_vbe_mode_info(uint16_t mode, uint8_t* block);
// 4F02h, BX: mode number (a number below 0x100 sets that BIOS mode), bit 14
// the linear frame buffer (VBE 2.0 and a linear mode only), bit 15 keeps
// video memory. Resets the display start and the windows to 0 and the DAC to
// 6 bits, black.
uint16_t host_vbe_mode_set(uint16_t bx);
// 4F05h: BH=0 moves window BL (0 = A, 1 = B) to *position (in granularity
// units); BH=1 reads the position into *position.
uint16_t host_vbe_window(uint8_t bh, uint8_t bl, uint16_t* position);
// 4F07h: BL=0x00 or 0x80 (at retrace) shows video memory from pixel *cx of
// scan line *dx; BL=1 reads them back. VESA modes only.
uint16_t host_vbe_display_start(uint8_t bl, uint16_t* cx, uint16_t* dx);
// 4F08h: BL=0 asks for *bh bits (8, or 6 for anything less) and answers the
// width in force in *bh; BL=1 reads it. Refused (0x014F, 6 bits) when the DAC
// cannot switch.
uint16_t host_vbe_dac_width(uint8_t bl, uint8_t* bh);
// 4F09h (VBE 2.0): BL=0x00 or 0x80 writes count entries from index first,
// each {blue, green, red, 0} in DAC units; BL=1 reads them.
uint16_t host_vbe_palette(uint8_t bl, uint16_t count, uint16_t first, uint8_t* entries);
// 4F0Ah, BL=0 (VBE 2.0 with the protected-mode interface): the table's
// real-mode address in *es:*di and its length in *cx. The table holds 16-bit
// offsets from its start: +0 set window, +2 set display start, +4 set palette,
// +6 port and memory list.
uint16_t host_vbe_pm_interface(uint8_t bl, uint16_t* es, uint16_t* di, uint16_t* cx);
// Calls a protected-mode routine of that table: the palette routine (table +
// word at table + 4) with BL=0 or 0x80, CX=count, DX=first, ES:EDI on
// {blue, green, red, 0} entries, as 4F09h. False for any other address.
bool host_vbe_pm_palette(const void* routine, uint8_t bl, uint16_t cx, uint16_t dx,
                         const uint8_t* entries);

// ---------------------------------------------------------------------------
// Real-mode addresses.

// The host pointer for real-mode linear address `linear` (segment x 16 +
// offset) when [linear, linear + bytes) lies inside something this layer
// handed out: window A (0xA0000 in mode 13h), window B, the video ROM
// (0xC0000, where the VESA far pointers lead) or a DOS memory block. Null
// otherwise.
void* host_real_ptr(uint32_t linear, uint32_t bytes);

// ---------------------------------------------------------------------------
// DPMI, INT 31h.

// 0100h: a DOS memory block of `paragraphs` x 16 bytes (zeroed); its segment
// (AX) and selector (DX). Fails when the DOS memory left is too small, with
// the largest block available in *largest (may be null).
bool host_dpmi_dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector,
                         uint16_t* largest);
// 0101h, DX=selector.
bool host_dpmi_dos_free(uint16_t selector);
// 0600h / 0601h: memory locking; succeeds and does nothing (nothing pages).
bool host_dpmi_lock(const void* address, size_t bytes);
bool host_dpmi_unlock(const void* address, size_t bytes);
// 0800h: the linear address of a physical range: the linear frame buffer when
// the range lies inside it; fails otherwise.
bool host_dpmi_physical_map(uint32_t physical, uint32_t bytes, uintptr_t* linear);
// The program's data selector (flat, base 0: a linear address is a pointer).
uint16_t host_dpmi_data_selector();
// 0006h: base 0 for the data selector, the block's address for a DOS block's
// selector, the set base for an allocated descriptor.
bool host_dpmi_selector_base(uint16_t selector, uintptr_t* base);
// 0000h, 0001h, 0007h, 0008h, 0009h: descriptors; they succeed and change
// nothing that the host uses.
bool host_dpmi_descriptors_alloc(uint16_t count, uint16_t* first);
bool host_dpmi_descriptor_free(uint16_t selector);
bool host_dpmi_selector_base_set(uint16_t selector, uintptr_t base);
bool host_dpmi_selector_limit_set(uint16_t selector, uint32_t limit);
bool host_dpmi_access_rights_set(uint16_t selector, uint16_t rights);

// ---------------------------------------------------------------------------
// Mouse driver, INT 33h.

// What the event handler receives: AX the events (bit 0 motion, 1 left
// pressed, 2 left released, 3 right pressed, 4 right released, 5 middle
// pressed, 6 middle released; only those in the handler's mask), BX the
// buttons held (bit 0 left, 1 right, 2 middle), CX and DX the driver's own
// pointer position (0..639, 0..199), SI and DI the horizontal and vertical
// mickey counters: running 16-bit counts that wrap.
struct HostMouseRegs {
  uint16_t ax;
  uint16_t bx;
  uint16_t cx;
  uint16_t dx;
  int16_t si;
  int16_t di;
};
using HostMouseHandler = void (*)(const HostMouseRegs& regs);

// AX=0000h: 0xFFFF and the button count (3) when a mouse is present, else 0.
// Removes the event handler, hides the driver's cursor, centres its position
// and zeroes the mickey counters.
uint16_t host_mouse_reset(uint16_t* buttons);
// AX=0002h: hide the driver's cursor (there is no cursor to show).
void host_mouse_hide();
// AX=000Fh: mickeys per 8 pixels of the driver's own position (CX
// horizontally, DX vertically; 0 keeps the old value). The handler's counters
// are not affected.
void host_mouse_mickey_ratio(uint16_t cx, uint16_t dx);
// AX=000Ch: the handler called at interrupt points for the events in mask
// (CX); a null handler or mask 0 removes it.
void host_mouse_handler_set(uint16_t mask, HostMouseHandler handler);
// AX=0003h: buttons (BX) and the driver's position (CX, DX).
void host_mouse_position(uint16_t* bx, uint16_t* cx, uint16_t* dx);

// ---------------------------------------------------------------------------
// The DOS critical-error vector, INT 24h (INT 21h AH=35h / AH=25h for vector
// 0x24).
//
// DOS calls it when a disk operation meets a device error (a drive not ready,
// a write-protected disk) to ask what to do. Files here are host files, where
// no such error exists, so the vector is kept for the program to save, set and
// restore, and is never called. A handler receives AX (AH bit 7 clear for a
// disk error, bits 0..2 the operation; AL the drive) and DI (the error code
// in the low byte) and answers AL: 0 ignore, 1 retry, 2 abort, 3 fail.
using HostCriticalErrorHandler = uint8_t (*)(uint16_t ax, uint16_t di);
// The vector holds DOS's own handler until a program sets its own (with
// nobody at a console to ask, it answers 3, fail); setting null puts DOS's
// handler back, as does host_reset.
HostCriticalErrorHandler host_critical_error_vector_get();
void host_critical_error_vector_set(HostCriticalErrorHandler handler);

// ---------------------------------------------------------------------------
// BIOS clock and calendar time. Both are polls (host_poll), since programs
// spin on them.

// The BIOS tick count at 0040:006Ch: 18.2065 per second since midnight, 0 at
// midnight (at most 0x1800AF).
uint32_t host_bios_ticks();
// Calendar time in seconds (time()): the wall clock under SDL and with
// THALWICK_REALTIME=1, the epoch plus virtual time under headless.
int64_t host_calendar_time();
