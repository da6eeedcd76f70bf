/*
 * Translates between a saver's number and its bus name, in both directions.
 */
#include "instance_names.hpp"

#include "dbus_status.hpp"

namespace {
const std::string kInstancePrefix = std::string(kLumitraceService) + ".instance";
}

std::string lumitraceServiceName(int instance) {
  if (instance == 1) return kLumitraceService;
  return kInstancePrefix + std::to_string(instance);
}

int parseLumitraceInstance(const std::string& text) {
  if (text.empty() || text.size() > 3 || text[0] == '0' ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(text);
}

int lumitraceInstance(const std::string& name) {
  if (name == kLumitraceService) return 1;
  if (!name.starts_with(kInstancePrefix)) return 0;
  int instance = parseLumitraceInstance(name.substr(kInstancePrefix.size()));
  // The first saver has the plain name, so a name ending in "instance1" belongs to none and gives
  // 0.
  return instance >= 2 ? instance : 0;
}
