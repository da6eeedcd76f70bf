#pragma once
// Lumitrace's entry in XScreenSaver's list of programs (the `programs:`
// resource of ~/.xscreensaver). No Qt here, so it is checked on real files
// without a display.

#include <filesystem>
#include <optional>
#include <string>

// `text` (a ~/.xscreensaver, maybe empty) with `GL: "Lumitrace" COMMAND` as
// the last program of its list, every other line as it was; empty when the
// list already runs lumitrace. Without a list of its own the file gets
// XScreenSaver's (the `*programs:` of `defaults`, its app-defaults file), so
// the other programs stay offered. The new entry goes last so that the
// `selected:` index of the program chosen now stays the same.
std::optional<std::string> withLumitraceProgram(const std::string& text,
                                                const std::string& defaults,
                                                const std::string& command);

struct XScreenSaverInstall {
  bool changed = false;
  std::string error;  // empty on success
};

// Reads `file` (a missing one is empty), adds the entry and writes it back
// durably; a symbolic link is followed, so the file it names is changed.
XScreenSaverInstall installXScreenSaverProgram(const std::filesystem::path& file,
                                               const std::filesystem::path& defaults,
                                               const std::string& command);

// How ~/.xscreensaver runs `program` (the running lumitrace): by its name
// when the PATH finds that same program, else by its full path.
std::string xscreensaverCommand(const std::filesystem::path& program, const char* path);
