// Game files as they arrive: compressed, in UTF-16, cut short, or not text.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli.hpp"
#include "input.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;

namespace {

// The window bits 15 + 16 make zlib write a gzip header and trailer instead of its own.
// deflateBound is asked after deflateInit2, since the bound depends on the stream's settings, and
// a buffer of that size lets one Z_FINISH call write everything.
std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2(const std::string& text) {
  // The bzip2 library asks for room of one per cent more than the input plus 600 bytes to hold the
  // worst case.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  // Goes in as the room available and comes back as the bytes written.
  auto n = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()),
                           static_cast<unsigned>(text.size()), 9, 0, 0);
  out.resize(n);
  return out;
}

std::string xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // The encoder writes from this position and moves it on, so from 0 it ends as the compressed
  // size.
  std::size_t n = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &n, out.size());
  out.resize(n);
  return out;
}

std::string zstd(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

struct Read {
  bool ok;
  std::string text, error;
};

// Runs bytes through readText as if they were a file. Pieces are appended as they arrive, so after
// a failure `text` still holds what was delivered before it.
Read read(const std::string& bytes) {
  std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  // fmemopen may refuse a buffer of no bytes, so /dev/null stands in for an empty file.
  if (bytes.empty()) in = std::fopen("/dev/null", "rb");
  Read r{false, "", ""};
  r.ok = ltr::pack::readText(
      in, [&](std::string_view t) { r.text += t; }, r.error);
  std::fclose(in);
  return r;
}

// Games enough to span several read chunks.
std::string manyGames() {
  std::string text;
  // The changing number keeps the games from being exact repeats. At about 54 bytes each, the text
  // comes to some 215,000 bytes.
  for (int i = 0; i < 4000; ++i)
    text += "[Event \"Club " + std::to_string(i) + "\"]\n[White \"A\"]\n\n1. e4 e5 2. Nf3 1-0\n\n";
  return text;
}

// Works for ASCII only: each character gets a zero byte, before it in big-endian order and after
// it in little-endian, so "e" is 00 65 or 65 00.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

}  // namespace

TEST(Input, CompressedFilesReadAsTheirContents) {
  const std::string text = manyGames();
  struct Format {
    const char* name;
    std::string (*compress)(const std::string&);
  };
  for (const Format& f :
       {Format{"gzip", gzip}, Format{"bzip2", bzip2}, Format{"xz", xz}, Format{"zstd", zstd}}) {
    std::string packed = f.compress(text);
    ASSERT_GT(packed.size(), 16u) << f.name;
    auto whole = read(packed);
    EXPECT_TRUE(whole.ok) << f.name << ": " << whole.error;
    EXPECT_EQ(whole.text, text) << f.name;

    // Two streams one after another are one file, as the tools read them.
    auto twice = read(packed + f.compress("1. d4 *\n"));
    EXPECT_TRUE(twice.ok) << f.name << ": " << twice.error;
    EXPECT_EQ(twice.text, text + "1. d4 *\n") << f.name;

    // Cut short: what came before is read, and the message says so.
    auto cut = read(packed.substr(0, packed.size() * 2 / 3));
    EXPECT_FALSE(cut.ok) << f.name;
    EXPECT_EQ(cut.error, std::string("the ") + f.name + " data ends early: the file is cut short");
    // Only a prefix is asked for, and an empty one passes: bzip2 at level 9 works in blocks of
    // 900,000 bytes, so the whole text is one block and a cut can leave nothing to read.
    EXPECT_EQ(text.compare(0, cut.text.size(), cut.text), 0) << f.name;

    std::string damaged = packed;
    // The first 16 bytes stay intact so that the format is still recognised and the error comes
    // from its decoder. XOR with a nonzero value changes each byte it touches.
    for (std::size_t i = 16; i < 80; ++i) damaged[i] ^= 0x5A;
    auto bad = read(damaged);
    EXPECT_FALSE(bad.ok) << f.name;
    EXPECT_EQ(bad.error.rfind(std::string("the ") + f.name + " data is damaged", 0), 0u)
        << f.name << ": " << bad.error;
  }
}

TEST(Input, UTF16BecomesUTF8AndBinaryIsRefused) {
  const std::string pgn = "[White \"A\"]\n1. e4 *\n";
  EXPECT_EQ(read(utf16(pgn, false, true)).text, pgn);
  EXPECT_EQ(read(utf16(pgn, true, true)).text, pgn);
  EXPECT_EQ(read(utf16(pgn, false, false)).text, pgn);  // the zero bytes tell
  EXPECT_EQ(read(gzip(utf16(pgn, true, true))).text, pgn);
  // A character beyond the BMP, and one split between read chunks.
  std::string big =
      "\xFF\xFE" + utf16(std::string(32766, ' '), false, false) + std::string("=\xD8\x00\xDE", 4);
  // The mark and 32,766 spaces take 2 + 65,532 = 65,534 bytes, so the pair D83D DE00 straddles
  // byte 65,536. It must come out as the one character U+1F600, four bytes in UTF-8.
  auto r = read(big);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, std::string(32766, ' ') + "\xF0\x9F\x98\x80");

  EXPECT_EQ(read("").text, "");
  EXPECT_EQ(read("1. e4 *").text, "1. e4 *");  // shorter than any magic number
  // The lengths are spelt out because a literal with zero bytes would otherwise end at the first
  // one. The last sample has no zero byte at all, only control characters for its first half.
  const std::string binary[] = {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
                                std::string("PK\x03\x04\x14\0\0\0", 8),
                                std::string(100, '\x01') + std::string(100, 'a')};
  for (const auto& b : binary) {
    auto refused = read(b);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "");
    EXPECT_EQ(refused.error,
              "not PGN text but binary data (compressed files are read when they are gzip, bzip2, "
              "xz or zstd)");
  }
}

TEST(Input, ThePackerReadsThemAndSaysWhatItCouldNot) {
  auto root = ltr::test::freshFolder("input");
  auto write = [&](const char* name, const std::string& bytes) {
    ltr::test::writeText(root / name, bytes);
    return (root / name).string();
  };
  // \xF6 is "ö" in Latin-1 and not valid UTF-8 here; the game must still be packed, without a
  // message.
  std::string game = "[White \"Sch\xF6n\"]\n[Black \"B\"]\n\n1. e4 e5 *\n\n";
  std::vector<std::string> args = {
      "--out",
      (root / "Data").string(),
      write("a.pgn.gz", gzip(game)),
      write("b.pgn", utf16("[White \"C\"]\n1. d4 *\n", false, true)),
      write("c.pgn", "\x89PNG\r\n\x1A\n" + std::string(8, '\0')),
      write("d.zst", zstd(game + "[White \"D\"]\n1. c4 *\n").substr(0, 20))};
  std::ostringstream out, err;
  // Unreadable files are reported but do not fail the run: the status stays 0.
  EXPECT_EQ(ltr::pack::runPack(args, out, err), 0);
  EXPECT_EQ(err.str(), args[4] +
                           ": not PGN text but binary data (compressed files are read when they "
                           "are gzip, bzip2, xz or zstd)\n" +
                           args[5] + ": the zstd data ends early: the file is cut short\n");
  // The two failed files count among the four but add no games.
  EXPECT_NE(out.str().find("packed 2 games from 4 files"), std::string::npos) << out.str();
  fs::remove_all(root);
}
