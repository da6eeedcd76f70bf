/*
 * Starts other programs for the tests by fork and exec, and collects them with waitpid. A one-shot
 * run blocks while it gathers both output streams, whereas a `Child` runs in the background and
 * remembers its exit status once it has been seen. The private bus and display start a server,
 * learn its address or number from the first line it writes, and end it with SIGTERM when
 * destroyed.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace ltr::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child, so the parent's environment is untouched; variables not named in the
// map are inherited. If exec fails, `_exit` leaves with 127 without running exit handlers or
// flushing stdio buffers copied from the parent.
[[noreturn]] void execute(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment) {
  for (const auto& [key, value] : environment) {
    if (value == kUnset) {
      unsetenv(key.c_str());
    } else {
      setenv(key.c_str(), value.c_str(), 1);
    }
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// An exit code of 3 gives 3; death by a signal gives -1.
int exitStatus(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

Finished runProgram(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& environment,
                    std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execute(argv, environment);
  }
  // While the parent holds a write end, read would never report the end of the output.
  close(out[1]);
  close(err[1]);
  Finished finished;
  // Both pipes are watched together, since a program blocked on a full stderr would never finish
  // its stdout.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  auto deadline = Clock::now() + timeout;
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    // The short poll lets the loop look at the deadline at least about every 100 ms, even when the
    // program is silent.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, std::size_t(n));
      } else {
        // poll skips negative descriptors, so a finished stream is not counted twice.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (open > 0) kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A timeout also gives -1, but the output read until then is kept.
  finished.status = open > 0 ? -1 : exitStatus(raw);
  return finished;
}

Child::Child(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& environment, const std::string& errFile) {
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    int err = errFile.empty() ? null : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    execute(argv, environment);
  }
}

Child::~Child() {
  // Once the status is known the process has been reaped and its id may belong to another one, so
  // it must not be signalled. The check on `pid_` matters too: kill with -1, from a failed fork,
  // would reach every process it may signal.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::running() {
  return !wait(std::chrono::milliseconds(0));
}

void Child::signal(int number) {
  if (pid_ > 0 && !status_) kill(pid_, number);
}

// The body runs before the deadline is tested, so a zero timeout still checks once, without
// sleeping. Later calls return the stored status, as a process can be reaped only once.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = Clock::now() + timeout;
  do {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = exitStatus(raw);
      return status_;
    }
    if (timeout.count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

namespace {

// Forks a server that names itself with one line on the descriptor handed to
// `exec`, and waits for that line (without its newline) for at most
// `timeoutMs`; empty when none came.
std::string startServer(pid_t& pid, const std::function<void(int)>& exec, int timeoutMs) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid = fork();
  if (pid == 0) {
    close(out[0]);
    exec(out[1]);
    _exit(127);
  }
  // With this copy closed, a server that dies early ends the read at once instead of using up the
  // timeout.
  close(out[1]);
  pollfd fd = {out[0], POLLIN, 0};
  std::string line;
  char buffer[512];
  while (line.find('\n') == std::string::npos && poll(&fd, 1, timeoutMs) > 0) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, std::size_t(n));
  }
  close(out[0]);
  auto end = line.find('\n');
  return end == std::string::npos ? std::string() : line.substr(0, end);
}

void stopServer(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

PrivateBus::PrivateBus() {
  address_ = startServer(
      pid_,
      [](int out) {
        // The daemon is told to print its address on descriptor 1, so the pipe has to sit there.
        dup2(out, 1);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
      },
      5000);
}

PrivateBus::~PrivateBus() {
  stopServer(pid_);
}

PrivateDisplay::PrivateDisplay() {
  // The server writes its display number once it takes clients.
  std::string number = startServer(
      pid_,
      [](int out) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);  // its warnings about fonts and extensions say nothing about the test
        // Xvfb takes the descriptor as a number, and the pipe stays open across exec under the
        // same one.
        std::string fd = std::to_string(out);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      },
      10000);
  // "99" becomes ":99", the form DISPLAY takes.
  if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
  stopServer(pid_);
}

}  // namespace ltr::test
