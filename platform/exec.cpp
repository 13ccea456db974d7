#include "platform/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"

extern char** environ;

namespace kiv {
namespace {

struct ExecHooks {
  void (*suspend)() = nullptr;
  void (*resume)() = nullptr;
};

ExecHooks& hooks() {
  static ExecHooks h;
  return h;
}

// Host directory of the current DOS directory, "" when it has none.
std::string child_dir() {
  std::string cwd;
  if (dos_get_cwd(0, cwd) != 0) return "";
  std::string dos = std::string(1, dos_drive_letter()) + ":\\" + cwd;
  return dos_host_path(dos.c_str());
}

// Starts argv[0] with the argument list and waits. Exec failures come back
// through a close-on-exec pipe, so they are told apart from the child's own
// exit statuses.
int spawn_and_wait(const std::vector<std::string>& argv, bool search_path) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string dir = child_dir();
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  // Like system(): the break keys belong to the child while it runs, and the
  // child's end must be waitable whatever SIGCHLD was set to.
  struct sigaction ignore {}, deflt {}, old_int, old_quit, old_chld;
  ignore.sa_handler = SIG_IGN;
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigaction(SIGCHLD, &deflt, &old_chld);
  if (hooks().suspend) hooks().suspend();
  // Text written just before the child (its heading) must come out before
  // the child's own output, not when the program's buffers happen to fill.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    // The program ignores these for itself; a child gets the usual ones.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (dir.empty() || chdir(dir.c_str()) == 0) {
      if (search_path)
        execvp(args[0], args.data());
      else
        execve(args[0], args.data(), environ);
    }
    int err = errno;
    ssize_t ignored = write(pipefd[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(pipefd[1]);
  int result = -1;
  if (pid > 0) {
    int err = 0;
    ssize_t n;
    do n = read(pipefd[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    int status = 0;
    pid_t w;
    do w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    if (n == 0 && w == pid)
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(pipefd[0]);
  if (hooks().resume) hooks().resume();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGCHLD, &old_chld, nullptr);
  return result;
}

}  // namespace

void dos_set_terminal_hooks(void (*suspend)(), void (*resume)()) {
  hooks().suspend = suspend;
  hooks().resume = resume;
}

bool dos_getenv(const char* name, std::string& value) {
  const char* v = name ? std::getenv(name) : nullptr;
  if (!v) return false;
  value = v;
  return true;
}

std::string dos_command_processor() {
  std::string v;
  if (dos_getenv("COMSPEC", v) && !v.empty()) return v;
  if (dos_getenv("SHELL", v) && !v.empty()) return v;
  return "/bin/sh";
}

int dos_exec(const char* dos_path, const std::vector<std::string>& args) {
  std::string host = dos_host_path(dos_path);
  if (host.empty() || !dos_exists(dos_path)) return -1;
  std::vector<std::string> argv{host};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_and_wait(argv, false);
}

int dos_run_shell() { return spawn_and_wait({dos_command_processor()}, true); }

int dos_run_script(const char* dos_path) {
  std::string host = dos_host_path(dos_path);
  if (host.empty() || !dos_exists(dos_path)) return -1;
  return spawn_and_wait({dos_command_processor(), host}, true);
}

int dos_run_command(const std::string& command) {
  return spawn_and_wait({dos_command_processor(), "-c", command}, true);
}

}  // namespace kiv
