#include "platform/dsk_image.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <libdsk.h>

#include "platform/critical.h"

// Under the sanitizers a death in the child must not be reported as the
// parent's own (a fuzzer would take it for a finding).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace kiv {
namespace {

constexpr unsigned kMaxCylinders = 100, kMaxHeads = 2, kMaxSectors = 64;
constexpr size_t kMinSectorSize = 128, kMaxSectorSize = 8192;
constexpr int kDecodeSeconds = 20;
constexpr size_t kRecordHead = 16;  // cylinder, head, id, status as 32-bit words

struct Magic {
  const char* bytes;
  size_t length;
  const char* driver;
};
// TeleDisk writes "td" when its data is compressed.
constexpr Magic kMagics[] = {
    {.bytes = "TD\0", .length = 3, .driver = "tele"},
    {.bytes = "td\0", .length = 3, .driver = "tele"},
    {.bytes = "CQ\x14", .length = 3, .driver = "copyqm"},
    {.bytes = "ACT Apricot disk image\x1a\x04", .length = 24, .driver = "apridisk"},
    {.bytes = "EXTENDED CPC DSK File", .length = 21, .driver = "edsk"},
    {.bytes = "MV - CPC", .length = 8, .driver = "dsk"},
};

// The driver's handle, closed however the decoding ends.
struct Drive {
  DSK_PDRIVER drv = nullptr;
  ~Drive() {
    if (drv) (void)dsk_close(&drv);
  }
};

bool sane(const DSK_GEOMETRY& g) {
  return g.dg_cylinders >= 1 && g.dg_cylinders <= kMaxCylinders && g.dg_heads >= 1 && g.dg_heads <= kMaxHeads &&
         g.dg_sectors >= 1 && g.dg_sectors <= kMaxSectors && g.dg_secsize >= kMinSectorSize &&
         g.dg_secsize <= kMaxSectorSize && (g.dg_secsize & (g.dg_secsize - 1)) == 0 &&
         uint64_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors * g.dg_secsize <= kMaxDisketteBytes;
}

}  // namespace

const char* dsk_driver_for(const uint8_t* head, size_t size) {
  for (const auto& m : kMagics)
    if (size >= m.length && std::memcmp(head, m.bytes, m.length) == 0) return m.driver;
  return nullptr;
}

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The child's whole output, unless it runs past the limit or the time.
bool read_all(int fd, std::vector<uint8_t>& out, size_t limit) {
  const time_t end = time(nullptr) + kDecodeSeconds;
  uint8_t buf[65536];
  for (;;) {
    const auto left = static_cast<int>(end - time(nullptr));
    if (left <= 0) return false;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    int r = poll(&p, 1, left * 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) return true;
    if (out.size() + static_cast<size_t>(k) > limit) return false;
    out.insert(out.end(), buf, buf + k);
  }
}

bool parse_records(const std::vector<uint8_t>& bytes, std::vector<RecordedSector>& sectors) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kRecordHead + 4) return false;
    const uint8_t* p = &bytes[at];
    RecordedSector s{.cylinder = get32(p), .head = get32(p + 4), .id = get32(p + 8),
                     .status = static_cast<int>(get32(p + 12)), .bytes = {}};
    const uint32_t size = get32(p + 16);
    at += kRecordHead + 4;
    if (s.cylinder >= kMaxCylinders || s.head >= kMaxHeads || s.id > 255 || size > kMaxSectorSize ||
        bytes.size() - at < size || (s.status != 0 && s.status != kCritDataError))
      return false;
    s.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    sectors.push_back(std::move(s));
  }
  return true;
}

// Reads every sector libdsk finds; false when it does not take the file.
bool read_sectors(const std::string& host_path, const char* driver, std::vector<RecordedSector>& sectors) {
  Drive d;
  if (dsk_open(&d.drv, host_path.c_str(), driver, nullptr) != DSK_ERR_OK || !d.drv) return false;
  DSK_GEOMETRY g{};
  if (dsk_getgeom(d.drv, &g) != DSK_ERR_OK || !sane(g)) return false;
  for (unsigned c = 0; c < g.dg_cylinders; ++c)
    for (unsigned h = 0; h < g.dg_heads; ++h)
      for (unsigned s = 0; s < g.dg_sectors; ++s) {
        RecordedSector r{.cylinder = c, .head = h, .id = g.dg_secbase + s, .status = 0, .bytes = {}};
        r.bytes.assign(g.dg_secsize, 0);
        dsk_err_t e = dsk_pread(d.drv, &g, r.bytes.data(), c, h, r.id);
        if (e == DSK_ERR_DATAERR) r.status = kCritDataError;
        else if (e != DSK_ERR_OK) continue;
        sectors.push_back(std::move(r));
      }
  return true;
}

}  // namespace

int dsk_decode(const std::string& host_path, const char* driver, SectorImage& out) {
  // libdsk is not made for damaged files (some crash it): it reads in a
  // child of its own, whose death or delay costs only the mount.
  int fds[2];
  if (pipe(fds) != 0) return kCritGeneralFailure;
  pid_t child = fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return kCritGeneralFailure;
  }
  if (child == 0) {
    ::close(fds[0]);
    // libdsk tells of damage on standard error, which may be the screen.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    struct sigaction quiet {};
    quiet.sa_handler = [](int) { _exit(1); };
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &quiet, nullptr);
    std::vector<RecordedSector> sectors;
    if (!read_sectors(host_path, driver, sectors)) _exit(1);
    std::vector<uint8_t> bytes;
    for (const auto& s : sectors) {
      put32(bytes, s.cylinder);
      put32(bytes, s.head);
      put32(bytes, s.id);
      put32(bytes, static_cast<uint32_t>(s.status));
      put32(bytes, static_cast<uint32_t>(s.bytes.size()));
      bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    }
    _exit(write_all(fds[1], bytes.data(), bytes.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<uint8_t> bytes;
  const bool whole = read_all(fds[0], bytes, kMaxDisketteBytes + kMaxDisketteBytes / 4);
  ::close(fds[0]);
  if (!whole) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::vector<RecordedSector> sectors;
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parse_records(bytes, sectors))
    return kCritUnknownMedia;
  return out.lay_out(std::move(sectors)) ? 0 : kCritUnknownMedia;
}

int dsk_decode_bytes(const uint8_t* data, size_t size, const char* driver, SectorImage& out) {
  // libdsk reads only named files: the member goes to a scratch file.
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kivdskXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return kCritGeneralFailure;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  int r = done == size ? dsk_decode(name, driver, out) : kCritGeneralFailure;
  ::unlink(name.c_str());
  return r;
}

}  // namespace kiv
