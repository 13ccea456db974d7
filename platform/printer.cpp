#include "platform/printer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"

extern char** environ;

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultBusyTimeoutMs = 20000;
constexpr size_t kDefaultBufferSize = 64 * 1024;

enum class Target { device, pdf, lp };

struct PrinterDevice {
  Target target = Target::device;
  std::string target_arg;     // the PDF directory or the print queue
  std::string job;            // bytes of the current job for a pdf or lp target
  std::string job_stock = "paper";
  std::string kept_pdf;       // an lp job rendered but not yet accepted by lp
  PrinterJobRenderer renderer = nullptr;
  std::string device;
  int fd = -1;
  std::string pending;  // bytes accepted but not yet written
  size_t buffer_size = kDefaultBufferSize;
  bool refused = false;  // the last write failed: pending starts with the byte it refused
  bool watched = false;  // a character device: someone sees each line come out
  long writes = 0;
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
  bool busy = false;
  Clock::time_point busy_since;
  void close_device() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void reset() {
    close_device();
    pending.clear();
    refused = false;
    buffer_size = kDefaultBufferSize;
    target = Target::device;
    target_arg.clear();
    job.clear();
    job_stock = "paper";
    kept_pdf.clear();
    device = dos_start_dir() + "/kivprn.prn";
    busy_timeout_ms = kDefaultBusyTimeoutMs;
    busy = false;
  }
};

// Taken for every byte, so a plain object: the default device's name is
// made when it is first needed, once the start directory is known.
PrinterDevice g_device;

PrinterDevice& prn() { return g_device; }

const std::string& device_name(PrinterDevice& s) {
  if (s.device.empty()) s.device = dos_start_dir() + "/kivprn.prn";
  return s.device;
}

// A device that stays busy times out as a printer port does, so the user
// gets the not-ready window instead of a program that waits for ever.
int busy_status(PrinterDevice& s) {
  auto now = Clock::now();
  if (!s.busy) {
    s.busy = true;
    s.busy_since = now;
  }
  if (now - s.busy_since >= std::chrono::milliseconds(s.busy_timeout_ms)) return kPrnSelected | kPrnTimeout;
  struct timespec pause = {0, 1000000};  // a busy device is polled; do not spin
  nanosleep(&pause, nullptr);
  return kPrnSelected;
}

int status_for_errno(PrinterDevice& s, int err) {
  if (err != EAGAIN) s.busy = false;
  switch (err) {
    case EAGAIN: return busy_status(s);
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kPrnOutOfPaper;
    default: return kPrnIoError;
  }
}

bool open_device(PrinterDevice& s) {
  if (s.fd >= 0) return true;
  s.fd = ::open(device_name(s).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (s.fd < 0) return false;
  struct stat st;
  s.watched = ::fstat(s.fd, &st) == 0 && S_ISCHR(st.st_mode);
  return true;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the program;
// the write fails with EPIPE instead and the signal is taken back.
ssize_t write_without_sigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    struct timespec none = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

// Writes the kept bytes; the status that results.
int flush_pending(PrinterDevice& s) {
  if (!open_device(s)) {
    s.refused = !s.pending.empty();
    return kPrnIoError;
  }
  size_t done = 0;
  while (done < s.pending.size()) {
    ++s.writes;
    ssize_t n = write_without_sigpipe(s.fd, s.pending.data() + done, s.pending.size() - done);
    if (n < 0) {
      int err = errno;
      s.pending.erase(0, done);
      s.refused = true;
      if (err != EAGAIN) s.close_device();  // reopened on the next poll, in case the device came back
      return status_for_errno(s, err);
    }
    done += static_cast<size_t>(n);
    s.busy = false;
  }
  s.pending.clear();
  s.refused = false;
  return kPrnReady;
}

bool writable_directory(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0;
}

int job_status(const PrinterDevice& s) {
  if (s.target == Target::pdf && !writable_directory(s.target_arg)) return kPrnSelected | kPrnIoError;
  return kPrnReady;
}

// DIR/kiv-YYYYMMDD-HHMMSS.pdf, with -2, -3 ... when a job of the same second is there.
std::string job_file_name(const std::string& dir) {
  const time_t now = ::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "kiv-%Y%m%d-%H%M%S", &local);
  std::string path = dir + "/" + stamp + ".pdf";
  for (int n = 2; ::access(path.c_str(), F_OK) == 0; ++n)
    path = dir + "/" + stamp + "-" + std::to_string(n) + ".pdf";
  return path;
}

// Runs lp with its arguments, never through a shell; its output goes to a
// file beside the job so that it cannot reach the screen. 0, or -1 with the
// first line lp wrote.
int run_lp(const std::string& queue, const std::string& pdf, std::string& why) {
  const std::string log = pdf + ".lp.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string lp = "lp", dash_d = "-d", q = queue, file = pdf;
  char* argv[] = {lp.data(), dash_d.data(), q.data(), file.data(), nullptr};
  pid_t pid;
  const int err = posix_spawnp(&pid, "lp", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (err == 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  std::string output;
  if (std::FILE* f = std::fopen(log.c_str(), "r")) {
    char line[256] = "";
    if (std::fgets(line, sizeof line, f)) output = line;
    std::fclose(f);
  }
  ::unlink(log.c_str());
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (err != 0) {
    why = std::string("cannot run lp: ") + std::strerror(err);
    return -1;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  why = "lp failed" + (output.empty() ? std::string() : ": " + output);
  return -1;
}

int render_job(PrinterDevice& s, const std::string& path, std::string& message) {
  std::string why;
  if (!s.renderer) why = "no page renderer";
  else if (s.renderer(s.job, s.job_stock, path, why) == 0) return 0;
  message = "cannot write " + path + ": " + why + "; the job is kept for a retry";
  return -1;
}

int end_pdf_job(PrinterDevice& s, std::string& message) {
  const std::string path = job_file_name(s.target_arg);
  if (render_job(s, path, message) != 0) return -1;
  s.job.clear();
  s.job_stock = "paper";
  message = "printed to " + path;
  return 0;
}

int end_lp_job(PrinterDevice& s, std::string& message) {
  if (s.kept_pdf.empty()) {
    const std::string path = job_file_name(dos_start_dir());
    if (render_job(s, path, message) != 0) return -1;
    s.kept_pdf = path;
    s.job.clear();
    s.job_stock = "paper";
  }
  std::string why;
  if (run_lp(s.target_arg, s.kept_pdf, why) != 0) {
    message = why + "; the job is kept in " + s.kept_pdf;
    return -1;
  }
  ::unlink(s.kept_pdf.c_str());
  message = "sent to print queue " + s.target_arg;
  s.kept_pdf.clear();
  return 0;
}

}  // namespace

int printer_status() {
  auto& s = prn();
  if (s.target != Target::device) return job_status(s);
  // Only bytes a write refused are retried by a poll; the rest wait for a
  // full buffer or a flush.
  if (s.refused || s.fd < 0) return flush_pending(s);
  return kPrnReady;
}

int printer_send(int byte) {
  auto& s = prn();
  if (s.target != Target::device) {
    s.job += static_cast<char>(byte & 0xFF);
    return job_status(s);
  }
  s.pending += static_cast<char>(byte & 0xFF);
  if (s.refused || s.pending.size() >= s.buffer_size) return flush_pending(s);
  if (!open_device(s)) {
    s.refused = true;  // the device is not there to take even this byte
    return kPrnIoError;
  }
  return kPrnReady;
}

int printer_flush(bool at_line_end) {
  auto& s = prn();
  // A page target's job is delivered whole when the command ends.
  if (s.target != Target::device) return kPrnReady;
  if (s.pending.empty() && !s.refused) return kPrnReady;
  if (at_line_end && !s.watched && !s.refused) return kPrnReady;
  return flush_pending(s);
}

void printer_discard_kept() {
  auto& s = prn();
  // Bytes no write refused would have reached the paper one by one before
  // the failure; only the refused byte and what followed it are given up.
  if (!s.refused) (void)flush_pending(s);
  s.pending.clear();
  s.refused = false;
  s.busy = false;
}

long printer_writes() { return prn().writes; }

void printer_set_buffer_size(size_t bytes) { prn().buffer_size = bytes < 1 ? 1 : bytes; }

void printer_set_pdf_target(const std::string& host_dir) {
  auto& s = prn();
  s.close_device();
  s.target = Target::pdf;
  s.target_arg = host_dir;
}

void printer_set_lp_target(const std::string& queue) {
  auto& s = prn();
  s.close_device();
  s.target = Target::lp;
  s.target_arg = queue;
}

void printer_set_job_renderer(PrinterJobRenderer renderer) { prn().renderer = renderer; }

void printer_set_job_stock(const std::string& stock) { prn().job_stock = stock; }

int printer_job_end(std::string& message) {
  auto& s = prn();
  message.clear();
  if (s.target == Target::device) {
    if (printer_flush(false) == kPrnReady) return 0;
    message = "cannot write " + device_name(s) + "; " + std::to_string(s.pending.size()) +
              " bytes are kept for a retry";
    return -1;
  }
  if (s.job.empty() && s.kept_pdf.empty()) return 0;
  return s.target == Target::pdf ? end_pdf_job(s, message) : end_lp_job(s, message);
}

void printer_set_device(const std::string& host_path) {
  auto& s = prn();
  // Bytes the old device took belong on it; only those it refused go on to
  // the new one.
  if (s.target == Target::device && !s.refused && !s.pending.empty()) (void)flush_pending(s);
  s.close_device();
  s.busy = false;
  s.target = Target::device;
  s.device = host_path;
}

std::string printer_device() { return device_name(prn()); }

void printer_set_busy_timeout(int milliseconds) { prn().busy_timeout_ms = milliseconds; }

void printer_reset() { prn().reset(); }

}  // namespace kiv
