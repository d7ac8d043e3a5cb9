// The platform layer: the only folder that touches the host system.
//
// Everything the DOS program asked of its machine (files, video BIOS, the
// keyboard controller, the mouse driver, the timer chip, the sound kit, IPX)
// is one function here. The rest of the tree includes this header and never
// the host's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Back-end selection.

enum HostBackend { HOST_HEADLESS = 0, HOST_SDL = 1 };

// THALWICK_HOST=headless|sdl; without it, sdl when the build has SDL and a
// display exists, headless otherwise. Read once, on first use.
HostBackend host_backend();
// Forget the cached choice (tests change THALWICK_HOST between cases).
void host_backend_reset();

// ---------------------------------------------------------------------------
// Program start.

// Records the program's directory (from /proc/self/exe, else from argv[0])
// and forms the DOS-style argv[0]: "C:\NAME.EXE", C: naming that directory.
void host_program_start(const char* argv0, const char* dos_name);
const char* host_dos_argv0();
const std::string& host_program_dir();
// Tests point C: somewhere else.
void host_set_program_dir(const std::string& dir);

// ---------------------------------------------------------------------------
// Files.
//
// Paths are given in DOS form or host form: '\' and '/' both separate; a drive
// prefix ("C:") names the program's directory; a leading separator makes the
// path absolute; anything else is relative to the working directory. Each
// component is matched case-insensitively when the exact name is absent
// (data names are upper case, files on disk may be lower case).

// The host path for a DOS path. A component that matches nothing is kept as
// written, so a file about to be created gets the caller's spelling.
std::string host_resolve_path(const char* path);
bool host_file_exists(const char* path);

// fopen through the path mapping. As under DOS, a mode without 'b' that only
// reads is text mode: a CR just before an LF is dropped and a ^Z (0x1A) ends
// the file. Everything written is written as given (LF line ends).
FILE* host_fopen(const char* path, const char* mode);
int host_remove(const char* path);
