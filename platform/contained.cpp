/*
 * Forks a child that runs the work and sends its bytes back through a pipe, while the parent
 * collects them under a size limit and a deadline. The result counts only if the pipe reached its
 * end in time and the child exited with status 0. A child that overruns either bound is killed,
 * and the child is reaped in every case.
 */
#include "platform/contained.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

// Under the sanitizers a death in the child must not be reported as the
// parent's own (a fuzzer would take it for a finding).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace kiv {
namespace {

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

bool read_all(int fd, std::vector<uint8_t>& out, size_t limit, int seconds) {
  const time_t end = time(nullptr) + seconds;
  uint8_t buf[65536];
  for (;;) {
    // Recomputed each round, so the deadline covers the whole read: with 10 seconds allowed and 4
    // gone, poll waits at most 6000 ms.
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
    // Checked before appending: with a limit of 100 and 90 bytes held, 10 more pass and 11 fail.
    if (out.size() + static_cast<size_t>(k) > limit) return false;
    out.insert(out.end(), buf, buf + k);
  }
}

[[noreturn]] void child(int fd, const std::function<bool(std::vector<uint8_t>&)>& work) {
  // Libraries tell of damage on standard error, which may be the screen.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDERR_FILENO);
  // The weak symbol is null unless a sanitizer runtime is linked in.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  struct sigaction quiet {};
  quiet.sa_handler = [](int) { _exit(1); };
  // Replaces handlers inherited through fork, so a crash here just exits with status 1.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &quiet, nullptr);
  std::vector<uint8_t> bytes;
  if (!work(bytes)) _exit(1);
  // _exit skips the atexit handlers and stdio buffers copied from the parent.
  _exit(write_all(fd, bytes.data(), bytes.size()) ? 0 : 1);
}

}  // namespace

bool run_contained(const std::function<bool(std::vector<uint8_t>&)>& work, size_t limit, int seconds,
                   std::vector<uint8_t>& out) {
  out.clear();
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1], work);
  }
  ::close(fds[1]);
  const bool whole = read_all(fds[0], out, limit, seconds);
  ::close(fds[0]);
  // Killed before the wait, which could otherwise block on a child that never finishes.
  if (!whole) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kiv
