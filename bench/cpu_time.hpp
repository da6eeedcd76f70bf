#pragma once
// CPU time of the whole process (every thread, user and system), seconds:
// what a frame costs on a software renderer that draws on several threads.

#include <sys/resource.h>

namespace bench {

inline double processSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

}  // namespace bench
