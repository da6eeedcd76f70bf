#pragma once
// Dictionaries on D-Bus as a{sv}, keys in their order. The status record
// goes by its format, so every number keeps its exact type (t, u, x, i, d,
// b); any other dictionary goes by the kinds JSON keeps. Reading back turns
// t and u into unsigned, x and i into signed numbers.
//
// What D-Bus cannot carry is changed on the way: a value nested deeper than
// a message may nest goes as its JSON text, and U+0000 in a string or key
// as U+FFFD (a bus string ends at its first zero byte).

#include <QDBusArgument>
#include <QMetaType>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/dictionary.hpp"
#include "base/limits.hpp"

// Where the saver offers its control protocol on the session bus.
inline constexpr const char* kLumitraceService = "org.lumitrace.Lumitrace";
inline constexpr const char* kLumitracePath = "/org/lumitrace/Display";
inline constexpr const char* kLumitraceInterface = "org.lumitrace.Display";
inline constexpr const char* kInvalidSettingsError = "org.lumitrace.Error.InvalidSettings";
// The largest preview, in bytes of JSON text: as large as a show file may be.
inline constexpr std::size_t kPreviewLimit = ltr::MaxShowBytes;

struct LTRDBusStatus {
  ltr::Dictionary value;
};
// `depth`: the containers already open around the value in its message.
struct LTRDBusObject {
  ltr::Dictionary value;
  int depth = 0;
};
struct LTRDBusList {
  ltr::Dictionary value;
  int depth = 0;
};
Q_DECLARE_METATYPE(LTRDBusStatus)
Q_DECLARE_METATYPE(LTRDBusObject)
Q_DECLARE_METATYPE(LTRDBusList)

QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusStatus& status);
const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusStatus& status);
QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusObject& object);
const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusObject& object);
QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusList& list);
const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusList& list);

// Once per process, before any of these types is sent or received.
void registerLumitraceDBusTypes();

// An a{sv} as a dictionary in wire order. With `signatures`, the D-Bus
// signature of each of its values, in the same order.
ltr::Dictionary dictionaryFromDBus(
    const QDBusArgument& argument,
    std::vector<std::pair<std::string, std::string>>* signatures = nullptr);
