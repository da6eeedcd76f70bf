/*
 * Turns dictionaries into D-Bus arguments and back. Sending takes two routes: a status record is
 * walked in the order of LTRDisplay::statusFormat(), whose kinds choose the bus types, while other
 * dictionaries and lists take theirs from the JSON kind of the value. A nested object or list is
 * wrapped together with its depth, and Qt calls the stream operators here again to write it.
 * Reading alternates between readValue and readArgument until plain values are reached. The
 * wrapper types must be registered with Qt before the first message.
 */
#include "dbus_status.hpp"

#include <QDBusMetaType>
#include <QDBusVariant>
#include <algorithm>

#include "saver/display.hpp"

namespace {

// A message may nest at most 64 containers (arrays, dictionary entries and
// variants together); the bus drops a peer that sends one nested deeper.
constexpr int kMaxNesting = 64;
// What an a{sv} opens around each member's value (array, entry, variant),
// and an av around each element's (array, variant).
constexpr int kObjectLevel = 3;
constexpr int kListLevel = 2;

// The containers `value` opens inside its variant, counted no further than
// past `limit`.
int nesting(const ltr::Dictionary& value, int limit) {
  if (!value.is_structured()) return 0;
  if (value.empty()) return 1;
  // The level counts the variant around each element too, so elements add only what they open
  // themselves: {"a":[1]} gives 3 for the object and 2 for the list, 5 together.
  int level = value.is_object() ? kObjectLevel : kListLevel;
  int deepest = 0;
  for (const auto& element : value) {
    deepest = std::max(deepest, nesting(element, limit - level));
    // The count may then be too low, but it is already past the limit, which is what the caller
    // tests.
    if (level + deepest > limit) break;
  }
  return level + deepest;
}

// The length is passed along with the text, so a zero byte inside it does not end the conversion
// before it can be replaced. Bytes that are not valid UTF-8 become U+FFFD as well.
QString busString(std::string_view text) {
  QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
  string.replace(QChar(0), QChar::ReplacementCharacter);
  return string;
}

// `depth`: the containers open around the variant that will hold it.
QVariant jsonVariant(const ltr::Dictionary& value, int depth) {
  // A member of an object at depth 3 comes here with depth 6, so it may open 58 more containers;
  // with 59 it goes as text. The outermost value that is too deep becomes text as a whole, its
  // shallow parts included.
  if (value.is_structured() && depth + nesting(value, kMaxNesting - depth) > kMaxNesting)
    return busString(value.dump());
  switch (value.type()) {
    case ltr::Dictionary::value_t::string:
      return busString(value.get_ref<const std::string&>());
    case ltr::Dictionary::value_t::boolean:
      return value.get<bool>();
    case ltr::Dictionary::value_t::number_unsigned:
      return QVariant::fromValue<qulonglong>(value.get<std::uint64_t>());
    case ltr::Dictionary::value_t::number_integer:
      return QVariant::fromValue<qlonglong>(value.get<std::int64_t>());
    case ltr::Dictionary::value_t::number_float:
      return value.get<double>();
    case ltr::Dictionary::value_t::object:
      return QVariant::fromValue(LTRDBusObject{value, depth});
    case ltr::Dictionary::value_t::array:
      return QVariant::fromValue(LTRDBusList{value, depth});
    default:
      return {};  // D-Bus has no null
  }
}

// The status record is the message's outermost a{sv}.
QVariant statusVariant(const ltr::Dictionary& value, LTRStatusKind kind) {
  // A field without a usable value still goes out, as zero, false, empty text or an empty object,
  // so the receiver finds the key with its declared type.
  auto number = [&]() -> double { return ltr::numberValue(value).value_or(0); };
  auto integer = [&]() -> std::int64_t { return ltr::integerValue(value).value_or(0); };
  switch (kind) {
    case LTRStatusKind::Dictionary:
      return QVariant::fromValue(
          LTRDBusObject{value.is_object() ? value : ltr::Dictionary::object(), kObjectLevel});
    case LTRStatusKind::String:
      return busString(value.is_string() ? value.get_ref<const std::string&>() : std::string());
    case LTRStatusKind::Unsigned64:
      // An unsigned number is read directly because integer() returns a signed one, which cannot
      // hold 2^63 or more.
      return QVariant::fromValue<qulonglong>(value.is_number_unsigned() ? value.get<std::uint64_t>()
                                                                        : std::uint64_t(integer()));
    case LTRStatusKind::Unsigned32:
      return QVariant::fromValue<quint32>(quint32(integer()));
    case LTRStatusKind::Signed64:
      return QVariant::fromValue<qlonglong>(integer());
    case LTRStatusKind::Integer:
      return QVariant::fromValue<int>(int(integer()));
    case LTRStatusKind::Double:
      return number();
    case LTRStatusKind::Boolean:
      return ltr::boolValue(value).value_or(false);
  }
  return {};
}

// Naming the key and value types here gives a dictionary without entries the signature a{sv} too.
void beginDictionary(QDBusArgument& argument) {
  argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
}

void appendEntry(QDBusArgument& argument, std::string_view key, const QVariant& value) {
  // An invalid variant has no bus type, so its entry is left out: a null member of an object does
  // not reach the receiver.
  if (!value.isValid()) return;
  argument.beginMapEntry();
  argument << busString(key) << QDBusVariant(value);
  argument.endMapEntry();
}

std::string basicSignature(const QVariant& value) {
  // Qt returns a null pointer for a type it has no signature for, and a std::string must not be
  // built from that.
  const char* signature = QDBusMetaType::typeToSignature(value.metaType());
  return signature ? signature : "";
}

ltr::Dictionary readValue(const QVariant& value, std::string* signature);

// Reads from the argument's current position and moves it on. List elements are expected as
// variants, the form LTRDBusList is sent in; kinds other than maps and arrays become null.
ltr::Dictionary readArgument(const QDBusArgument& argument) {
  switch (argument.currentType()) {
    case QDBusArgument::MapType:
      return dictionaryFromDBus(argument);
    case QDBusArgument::ArrayType: {
      ltr::Dictionary list = ltr::Dictionary::array();
      argument.beginArray();
      while (!argument.atEnd()) {
        QDBusVariant element;
        argument >> element;
        list.push_back(readValue(element.variant(), nullptr));
      }
      argument.endArray();
      return list;
    }
    default:
      return nullptr;
  }
}

ltr::Dictionary readValue(const QVariant& value, std::string* signature) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    QDBusArgument argument = value.value<QDBusArgument>();
    // This has to come before readArgument, which moves the argument past the value the signature
    // describes.
    if (signature) *signature = argument.currentSignature().toStdString();
    return readArgument(argument);
  }
  if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    // A variant inside a variant is unwrapped, and the signature reported is that of the innermost
    // value.
    return readValue(value.value<QDBusVariant>().variant(), signature);
  }
  if (signature) *signature = basicSignature(value);
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return std::uint64_t(value.toULongLong());
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
      return std::int64_t(value.toLongLong());
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString().toStdString();
    default:
      // Other types, such as an object path, read as null, but their signature has already been
      // stored.
      return nullptr;
  }
}

}  // namespace

// The format decides what is sent: a key it does not name stays out, and a key missing from the
// record is sent with its kind's default.
QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusStatus& status) {
  beginDictionary(argument);
  for (const LTRStatusField& field : LTRDisplay::statusFormat()) {
    const ltr::Dictionary* value = ltr::member(status.value, field.key);
    appendEntry(argument, field.key, statusVariant(value ? *value : ltr::Dictionary(), field.kind));
  }
  argument.endMap();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusObject& object) {
  beginDictionary(argument);
  // A value that is no object is written as an empty map, which keeps the argument well formed.
  if (object.value.is_object()) {
    for (const auto& [key, value] : object.value.items())
      appendEntry(argument, key, jsonVariant(value, object.depth + kObjectLevel));
  }
  argument.endMap();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const LTRDBusList& list) {
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  if (list.value.is_array()) {
    for (const auto& value : list.value) {
      QVariant variant = jsonVariant(value, list.depth + kListLevel);
      // D-Bus has no null; an empty string keeps the positions of the others.
      argument << QDBusVariant(variant.isValid() ? variant : QVariant(QString()));
    }
  }
  argument.endArray();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusStatus& status) {
  status.value = dictionaryFromDBus(argument);
  return argument;
}

// Fills the value alone; depth keeps what it held, 0 in a fresh object.
const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusObject& object) {
  object.value = dictionaryFromDBus(argument);
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LTRDBusList& list) {
  list.value = readArgument(argument);
  return argument;
}

// Registration ties the operators above to the types, which Qt needs to write them when they sit
// inside a variant.
void registerLumitraceDBusTypes() {
  qDBusRegisterMetaType<LTRDBusStatus>();
  qDBusRegisterMetaType<LTRDBusObject>();
  qDBusRegisterMetaType<LTRDBusList>();
}

ltr::Dictionary dictionaryFromDBus(const QDBusArgument& argument,
                                   std::vector<std::pair<std::string, std::string>>* signatures) {
  ltr::Dictionary object = ltr::Dictionary::object();
  // Anything but a map gives an empty dictionary and leaves the argument where it was.
  if (argument.currentType() != QDBusArgument::MapType) return object;
  argument.beginMap();
  while (!argument.atEnd()) {
    QString key;
    QDBusVariant value;
    argument.beginMapEntry();
    argument >> key >> value;
    argument.endMapEntry();
    std::string signature;
    // A key sent twice keeps its last value here, while signatures gets an entry for both.
    object[key.toStdString()] = readValue(value.variant(), &signature);
    if (signatures) signatures->emplace_back(key.toStdString(), signature);
  }
  argument.endMap();
  return object;
}
