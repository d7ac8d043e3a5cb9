// DOS file requests over host files: a table of DOS handles onto host file
// descriptors, with a request log and injected read failures for tests.

#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {

constexpr int kFirstHandle = 5;
constexpr int kHandles = 64;

// Storing the descriptor plus one lets the zero-initialised table start out all free, while host
// descriptor 0 stays usable as the value 1.
int g_fds[kHandles] = {};  // host descriptor + 1 per DOS handle; 0 free
std::vector<DosFileRequest> g_log;
bool g_fail_armed = false;
uint32_t g_fail_countdown = 0;
uint16_t g_fail_code = 0;

// Every request ends here and returns `ok` unchanged, so failed requests are logged too. The
// stored carry is the inverse of `ok`.
bool log_request(uint16_t function, uint16_t handle, uint32_t count, uint16_t selector, bool ok,
                 uint32_t result) {
  g_log.push_back({function, handle, count, selector, !ok, result});
  return ok;
}

// Valid handles are 5 to 68. A free slot holds 0 and so also yields -1, which gives callers a
// single test for out-of-range and closed handles.
int fd_of(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandles) return -1;
  return g_fds[handle - kFirstHandle] - 1;
}

// Errors without a case of their own, such as EACCES or EISDIR, come out as access denied.
uint16_t dos_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kDosErrorFileNotFound;
    case EMFILE:
    case ENFILE:
      return kDosErrorTooManyFiles;
    case EBADF:
      return kDosErrorBadHandle;
    default:
      return kDosErrorAccessDenied;
  }
}

const char* name_at(DosFarPtr p) { return reinterpret_cast<const char*>(p.offset); }

// Opens `path` with host flags and gives it a DOS handle.
bool open_handle(const char* name, int flags, uint16_t* ax) {
  int slot = -1;
  // The lowest free slot wins, so a closed handle's number is reused first. Searching before the
  // host open means a full table fails without creating or truncating a file.
  for (int i = 0; i < kHandles; ++i) {
    if (g_fds[i] == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    *ax = kDosErrorTooManyFiles;
    return false;
  }
  std::string host = host_resolve_path(name);
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    *ax = dos_error(errno);
    return false;
  }
  struct stat st;
  // The host lets a directory be opened read-only, so it has to be detected afterwards and its
  // descriptor closed before refusing.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *ax = kDosErrorAccessDenied;
    return false;
  }
  g_fds[slot] = fd + 1;
  *ax = static_cast<uint16_t>(kFirstHandle + slot);
  return true;
}

}  // namespace

bool host_dos_open(DosFarPtr name, uint8_t mode, uint16_t* ax) {
  host_interrupt_point();
  // Only the low three bits choose the access; the log keeps the whole byte. Mode 0x42 opens for
  // reading and writing and is logged as 0x3D42, while access values 3 to 7 are refused.
  int access = mode & 7;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : access == 2 ? O_RDWR : -1;
  bool ok;
  if (flags < 0 || !name.offset) {
    *ax = kDosErrorBadFunction;
    ok = false;
  } else {
    ok = open_handle(name_at(name), flags, ax);
  }
  return log_request(static_cast<uint16_t>(0x3D00 | mode), 0, 0, name.selector, ok, *ax);
}

bool host_dos_create(DosFarPtr name, uint16_t attributes, uint16_t* ax) {
  host_interrupt_point();
  (void)attributes;
  bool ok = name.offset && open_handle(name_at(name), O_RDWR | O_CREAT | O_TRUNC, ax);
  if (!name.offset) *ax = kDosErrorFileNotFound;
  return log_request(0x3C00, 0, 0, name.selector, ok, *ax);
}

bool host_dos_delete(DosFarPtr name, uint16_t* ax) {
  host_interrupt_point();
  bool ok = false;
  *ax = kDosErrorFileNotFound;
  if (name.offset) {
    std::string host = host_resolve_path(name_at(name));
    ok = ::unlink(host.c_str()) == 0;
    *ax = ok ? 0 : dos_error(errno);
  }
  return log_request(0x4100, 0, 0, name.selector, ok, *ax);
}

bool host_dos_read(uint16_t handle, DosFarPtr buffer, uint16_t count, uint16_t* ax) {
  host_interrupt_point();
  int fd = fd_of(handle);
  bool ok;
  // The armed test comes first, so the countdown moves only while an injection is pending. With n
  // = 2, two reads pass and the third fails. This precedes the handle check, so reads on bad
  // handles count as well.
  if (g_fail_armed && g_fail_countdown-- == 0) {
    g_fail_armed = false;
    *ax = g_fail_code;
    ok = false;
  } else if (fd < 0) {
    *ax = kDosErrorBadHandle;
    ok = false;
  } else {
    ssize_t n;
    // Retries when a signal interrupts the call before any data moves. A short read is still a
    // success, and `count` is 16 bits, so the result fits AX.
    do {
      n = ::read(fd, reinterpret_cast<void*>(buffer.offset), count);
    } while (n < 0 && errno == EINTR);
    ok = n >= 0;
    *ax = ok ? static_cast<uint16_t>(n) : dos_error(errno);
  }
  return log_request(0x3F00, handle, count, buffer.selector, ok, *ax);
}

bool host_dos_write(uint16_t handle, DosFarPtr buffer, uint16_t count, uint16_t* ax) {
  host_interrupt_point();
  int fd = fd_of(handle);
  bool ok;
  if (fd < 0) {
    *ax = kDosErrorBadHandle;
    ok = false;
  } else if (count == 0) {
    // The position is only queried here, and ftruncate leaves it where it is. If it lies past the
    // end, the file grows to that length instead.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    ok = at >= 0 && ::ftruncate(fd, at) == 0;
    *ax = ok ? 0 : dos_error(errno);
  } else {
    ssize_t n;
    do {
      n = ::write(fd, reinterpret_cast<const void*>(buffer.offset), count);
    } while (n < 0 && errno == EINTR);
    ok = n >= 0;
    *ax = ok ? static_cast<uint16_t>(n) : dos_error(errno);
  }
  return log_request(0x4000, handle, count, buffer.selector, ok, *ax);
}

bool host_dos_seek(uint16_t handle, uint8_t origin, uint32_t cx_dx, uint32_t* dx_ax) {
  host_interrupt_point();
  int fd = fd_of(handle);
  bool ok = false;
  *dx_ax = kDosErrorBadHandle;
  // The handle is checked before the origin, so a bad handle with a bad origin reports the bad
  // handle.
  if (fd >= 0 && origin <= 2) {
    // With origin 2, a `cx_dx` of 0xFFFFFFFC is taken as -4 and lands four bytes before the end.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // From the start the offset is unsigned; from elsewhere it is signed.
    off_t offset = origin == 0 ? static_cast<off_t>(cx_dx) : static_cast<off_t>(static_cast<int32_t>(cx_dx));
    off_t at = ::lseek(fd, offset, whence);
    ok = at >= 0;
    *dx_ax = ok ? static_cast<uint32_t>(at) : dos_error(errno);
  } else if (fd >= 0) {
    *dx_ax = kDosErrorBadFunction;
  }
  return log_request(static_cast<uint16_t>(0x4200 | origin), handle, cx_dx, 0, ok, *dx_ax);
}

bool host_dos_close(uint16_t handle, uint16_t* ax) {
  host_interrupt_point();
  int fd = fd_of(handle);
  bool ok = fd >= 0;
  if (ok) {
    ::close(fd);
    // Frees the slot, so later requests on this handle fail until an open takes it again.
    g_fds[handle - kFirstHandle] = 0;
    *ax = 0;
  } else {
    *ax = kDosErrorBadHandle;
  }
  return log_request(0x3E00, handle, 0, 0, ok, *ax);
}

bool host_dos_ioctl_handle_remote(uint16_t handle, uint16_t* dx) {
  host_interrupt_point();
  bool ok = fd_of(handle) >= 0;
  *dx = ok ? 0 : kDosErrorBadHandle;
  return log_request(0x440A, handle, 0, 0, ok, *dx);
}

bool host_dos_file_time_get(uint16_t handle, uint16_t* cx, uint16_t* dx) {
  host_interrupt_point();
  int fd = fd_of(handle);
  struct stat st;
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
  *cx = 0;
  *dx = 0;
  if (ok) {
    struct tm t;
    time_t when = st.st_mtime;
    localtime_r(&when, &t);
    // The date has seven bits for the year, so years are clamped to 1980 through 2107. As a time
    // example, 13:45:30 packs to 0x6DAF, with the seconds stored as 15.
    int year = t.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    *cx = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    *dx = static_cast<uint16_t>(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  }
  return log_request(0x5700, handle, 0, 0, ok, static_cast<uint32_t>(*cx) << 16 | *dx);
}

bool host_dos_file_time_set(uint16_t handle, uint16_t cx, uint16_t dx) {
  host_interrupt_point();
  int fd = fd_of(handle);
  bool ok = fd >= 0;
  if (ok) {
    struct tm t = {};
    t.tm_sec = (cx & 31) * 2;
    t.tm_min = (cx >> 5) & 63;
    t.tm_hour = cx >> 11;
    t.tm_mday = dx & 31;
    t.tm_mon = ((dx >> 5) & 15) - 1;
    // tm_year counts from 1900 and the packed year from 1980, hence 80: a packed 20 gives 100, the
    // year 2000.
    t.tm_year = (dx >> 9) + 80;
    // A negative value makes mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    time_t when = std::mktime(&t);
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    // futimens takes access time first and modification time second; both get the same value.
    times[1] = times[0];
    ok = when != static_cast<time_t>(-1) && ::futimens(fd, times) == 0;
  }
  return log_request(0x5701, handle, static_cast<uint32_t>(cx) << 16 | dx, 0, ok, 0);
}

// This is the live vector, so later requests append to it and may invalidate references to its
// elements.
const std::vector<DosFileRequest>& host_dos_file_log() { return g_log; }
void host_dos_file_log_clear() { g_log.clear(); }

void host_dos_file_fail_read(uint32_t n, uint16_t code) {
  g_fail_armed = true;
  g_fail_countdown = n;
  g_fail_code = code;
}

void host_dos_file_reset() {
  for (int i = 0; i < kHandles; ++i) {
    // Undoes the plus-one storage to get the host descriptor back.
    if (g_fds[i]) ::close(g_fds[i] - 1);
    g_fds[i] = 0;
  }
  g_log.clear();
  g_fail_armed = false;
}
