// Reads of host files through read-only mappings: a copy instead of a system
// call per read. A medium that fails under the copy raises SIGBUS, which is
// caught here and turned into a failed read, so the caller falls back to a
// plain read that reports the failure.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstring>

#include "platform/dos_internal.h"

namespace kiv {
namespace {

// Every offset a DOS file can have. Mapping past the end costs address space
// only; the caller touches no byte beyond the file's length.
constexpr size_t kViewSpan = size_t{1} << 32;

sigjmp_buf* volatile g_copying = nullptr;
struct sigaction g_previous;

void on_bus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* env = g_copying) siglongjmp(*env, 1);
  // Not a mapped read: whatever handled the signal before.
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler == SIG_IGN) {
    return;
  } else if (g_previous.sa_handler != SIG_DFL) {
    g_previous.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

// Put in front of the handler in place, once more whenever another one took
// its place since (the terminal installs its own).
void guard_bus_signal() {
  struct sigaction now;
  if (sigaction(SIGBUS, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_bus) return;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = on_bus;
  // Not blocked inside the handler, so that jumping out leaves the mask as it was.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGBUS, &sa, &g_previous);
}

void*& view_of(int handle) {
  static void* none = nullptr;
  auto& views = dos_state().views;
  if (handle < 0 || static_cast<size_t>(handle) >= views.size()) return none = nullptr;
  return views[static_cast<size_t>(handle)];
}

}  // namespace

int dos_map_file(int handle) {
  if (!dos_state().handle_drive.count(handle) || dos_state().image_files.count(handle)) return -1;
  if (view_of(handle)) return 0;
  void* view = mmap(nullptr, kViewSpan, PROT_READ, MAP_SHARED, handle, 0);
  if (view == MAP_FAILED) return -1;
  guard_bus_signal();
  auto& views = dos_state().views;
  if (static_cast<size_t>(handle) >= views.size()) views.resize(static_cast<size_t>(handle) + 1, nullptr);
  views[static_cast<size_t>(handle)] = view;
  return 0;
}

bool dos_mapped_read(int handle, void* buffer, uint32_t count, uint32_t offset) {
  const auto* view = static_cast<const uint8_t*>(view_of(handle));
  if (!view) return false;
  sigjmp_buf env;
  if (sigsetjmp(env, 0)) {
    g_copying = nullptr;
    return false;
  }
  g_copying = &env;
  std::memcpy(buffer, view + offset, count);
  g_copying = nullptr;
  return true;
}

void dos_unmap_file(int handle) {
  void*& view = view_of(handle);
  if (!view) return;
  munmap(view, kViewSpan);
  view = nullptr;
}

void dos_unmap_all(std::vector<void*>& views) {
  for (void* view : views)
    if (view) munmap(view, kViewSpan);
  views.clear();
}

}  // namespace kiv
