/*
 * Finds an identifier for a game and keeps it unique. sourceIdentifier takes one from the game's
 * own tags, digestIdentifier computes one from players, date and moves, and claim adds a number
 * when a name is taken. gameDigest stands apart: a wider digest for telling games from each other,
 * over the texts byte by byte without folding.
 */
#include "identifier.hpp"

#include <cstdio>

#include "collection/fold.hpp"

namespace ltr::pack {

namespace {

// The last path segment of an http(s) address, query and fragment dropped.
std::string_view urlTail(std::string_view url) {
  // A path /a/b/?x=1 is cut to /a/b and gives "b". An address with a host but no path gives
  // nothing, so a host name does not end up as an identifier.
  if (!isWebAddress(url)) return {};
  url = url.substr(0, url.find_first_of("?#"));
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::size_t slash = url.rfind('/');
  std::size_t hostEnd = url.find('/', url.find("//") + 2);
  if (slash == std::string_view::npos || hostEnd == std::string_view::npos || slash < hostEnd)
    return {};
  return url.substr(slash + 1);
}

struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::string_view s) {
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  void addName(std::string_view name) {
    for (const auto& t : foldedTokens(name)) add(t), add(" ");
    add("\n");
  }
};

}  // namespace

bool isWebAddress(std::string_view text) {
  auto host = [&](std::size_t at) {
    return text.size() > at && text.find_first_of(" \t\"<>", at) == std::string_view::npos;
  };
  return (text.substr(0, 7) == "http://" && host(7)) ||
         (text.substr(0, 8) == "https://" && host(8));
}

GameDigest gameDigest(std::string_view white, std::string_view black, std::string_view date,
                      std::span<const std::uint32_t> moves) {
  // FNV-1a beside a multiply-rotate hash with another constant: two
  // independent halves, so that 10 million games hardly ever collide.
  std::uint64_t a = 0xcbf29ce484222325ull, b = 0x9e3779b97f4a7c15ull;
  auto add = [&](unsigned char c) {
    a = (a ^ c) * 0x100000001b3ull;
    b = ((b ^ c) * 0xff51afd7ed558ccdull);
    // Multiplying carries bits upwards only; the rotation brings the high ones down, where the
    // next byte meets them.
    b = b << 31 | b >> 33;
  };
  for (std::string_view s : {white, black, date}) {
    for (char c : s) add(static_cast<unsigned char>(c));
    // Ends each field, so that "ab", "c" and "a", "bc" give different digests.
    add('\n');
  }
  // Shifting takes the low byte first on any machine, so the digest does not depend on byte order.
  for (std::uint32_t w : moves)
    for (int i = 0; i < 4; ++i) add(static_cast<unsigned char>(w >> (8 * i)));
  return {a, b};
}

std::string sourceIdentifier(std::string_view gameId, std::string_view site,
                             std::string_view link) {
  for (std::string_view candidate : {gameId, urlTail(site), urlTail(link)})
    if (isIdentifier(candidate)) return std::string(candidate);
  return {};
}

std::string digestIdentifier(std::string_view white, std::string_view black, std::string_view date,
                             std::span<const std::uint32_t> moves) {
  Fnv fnv;
  fnv.addName(white);
  fnv.addName(black);
  fnv.add(date);
  fnv.add("\n");
  for (std::uint32_t w : moves) {
    char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                     static_cast<char>(w >> 24)};
    fnv.add({bytes, 4});
  }
  // Fold the top bits in so all 64 count in the 48 kept.
  std::uint64_t h = fnv.h ^ (fnv.h >> 48);
  char text[13];
  std::snprintf(text, sizeof text, "%012llx",
                static_cast<unsigned long long>(h & 0xFFFFFFFFFFFFull));
  return text;
}

std::string Identifiers::claim(std::string base, const Taken& taken) {
  ++lookups_;
  if (!taken(base)) return base;
  // A base repeated for the first time gets a new place in next_ and starts at 2. With "x" and
  // "x-2" taken, it gives "x-3" and stores 4 for the next repeat.
  auto known = repeated_.insert(base, repeats_);
  std::uint32_t at = known ? *known : repeats_++;
  for (std::uint32_t n = known ? next_.get<std::uint32_t>(at) : 2;; ++n) {
    std::string suffix = "-" + std::to_string(n);
    // A long base is shortened to make room, as the suffix has to stay whole to tell the repeats
    // apart.
    std::string candidate = base.substr(0, MaxIDLength - suffix.size()) + suffix;
    ++lookups_;
    if (!taken(candidate)) {
      next_.put<std::uint32_t>(at, n + 1);
      return candidate;
    }
  }
}

}  // namespace ltr::pack
