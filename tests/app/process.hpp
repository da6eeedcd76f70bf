#pragma once
// Child processes for the end-to-end tests: started with extra environment,
// their output collected, ended by signal, waited for with a deadline.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ltr::test {

// A value for the environment maps below that removes the variable.
inline const std::string kUnset = "\x01unset";

struct Finished {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs to completion (at most `timeout`), collecting both outputs.
Finished runProgram(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& environment,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

class Child {
 public:
  // Standard error goes to `errFile` when given, else it is dropped.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
        const std::string& errFile = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);
  // The exit status, or empty when it has not ended by `timeout` (or died of a signal: -1).
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A private D-Bus session bus for one test, so that parallel tests never
// share the saver's name.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A private X server (Xvfb) for one test, so that keys and pointer moves
// reach only its saver and no other test's window covers the pixels it reads.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  // ":N", or empty when the server did not come up.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace ltr::test
