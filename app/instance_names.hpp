#pragma once
// The bus names of several savers at once (one per monitor): the first owns
// org.lumitrace.Lumitrace, each other one org.lumitrace.Lumitrace.instanceN.

#include <string>

inline constexpr int kMaxLumitraceInstance = 999;

// The bus name of saver `instance`: the service itself for 1, else
// org.lumitrace.Lumitrace.instanceN.
std::string lumitraceServiceName(int instance);

// The instance a bus name belongs to, or 0 when it is no saver's.
int lumitraceInstance(const std::string& name);

// "1" to "999" as written on a command line, or 0.
int parseLumitraceInstance(const std::string& text);
