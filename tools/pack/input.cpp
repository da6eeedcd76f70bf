/*
 * Reads a file in chunks and pushes them through a chain of stages until they reach the handler as
 * text. readText picks a decompressor from the first bytes, or none; Sniff then judges the
 * contents and may put a UTF-16 converter ahead of Deliver. Data goes down the chain by put. One
 * call of end follows after the last chunk, for stages to write what they still hold and to report
 * data that stops too soon. A false from either ends the reading. A stage does not own the next
 * one, which has to outlive it.
 */
#include "input.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <unicode/ucnv.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace ltr::pack {

namespace {

constexpr std::size_t Chunk = 1 << 16;
constexpr std::size_t Sample = 4096;  // what the text checks look at

// One step of the way from the file's bytes to text. `put` takes the next
// bytes, `end` says there are no more; both false with `error` set on a fault.
class Stage {
 public:
  explicit Stage(Stage* next) : next_(next) {}
  virtual ~Stage() = default;
  virtual bool put(std::string_view bytes, std::string& error) = 0;
  virtual bool end(std::string& error) { return next_->end(error); }

 protected:
  Stage* next_;
};

class Deliver : public Stage {
 public:
  explicit Deliver(const TextHandler& handler) : Stage(nullptr), handler_(handler) {}
  bool put(std::string_view bytes, std::string&) override {
    if (!bytes.empty()) handler_(bytes);
    return true;
  }
  // The chain stops here: next_ is null, so the inherited end must not run.
  bool end(std::string&) override { return true; }

 private:
  const TextHandler& handler_;
};

bool truncated(std::string& error, const char* format) {
  error = std::string("the ") + format + " data ends early: the file is cut short";
  return false;
}
bool corrupt(std::string& error, const char* format, const char* detail = nullptr) {
  error = std::string("the ") + format + " data is damaged" + (detail ? " (" : "") +
          (detail ? detail : "") + (detail ? ")" : "");
  return false;
}

class Gunzip : public Stage {
 public:
  // Adding 16 to the 15 window bits makes zlib expect a gzip header and check the trailer.
  explicit Gunzip(Stage* next) : Stage(next) { inflateInit2(&z_, 15 + 16); }
  ~Gunzip() override { inflateEnd(&z_); }
  bool put(std::string_view bytes, std::string& error) override {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      if (done_) {
        if (z_.avail_in == 0) return true;
        // Concatenated members are one file, as gzip reads them.
        if (z_.next_in[0] != 0x1F) return corrupt(error, "gzip", "data after the last member");
        // Leaves next_in and avail_in alone, so decoding goes on at the next member's header.
        inflateReset(&z_);
        done_ = false;
      }
      z_.next_out = out_, z_.avail_out = sizeof out_;
      // Z_BUF_ERROR only says that no progress was possible. It comes up when the call before
      // filled out_ exactly and used the last input: the loop asks once more, gets nothing and
      // returns.
      int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END)
        done_ = true;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        return corrupt(error, "gzip", z_.msg);
      if (!next_->put({reinterpret_cast<char*>(out_), sizeof out_ - z_.avail_out}, error))
        return false;
      // Done with these bytes once the output no longer fills the buffer.
      if (!done_ && z_.avail_in == 0 && z_.avail_out != 0) return true;
    }
  }
  // done_ is set only at the end of a member, so a file that stops inside one is reported here,
  // after its text so far has been passed on.
  bool end(std::string& error) override {
    return done_ ? next_->end(error) : truncated(error, "gzip");
  }

 private:
  z_stream z_{};
  Bytef out_[Chunk];
  bool done_ = false;
};

class Bunzip : public Stage {
 public:
  explicit Bunzip(Stage* next) : Stage(next) { BZ2_bzDecompressInit(&b_, 0, 0); }
  ~Bunzip() override { BZ2_bzDecompressEnd(&b_); }
  bool put(std::string_view bytes, std::string& error) override {
    b_.next_in = const_cast<char*>(bytes.data());
    b_.avail_in = static_cast<unsigned>(bytes.size());
    for (;;) {
      if (done_) {
        if (b_.avail_in == 0) return true;
        if (b_.next_in[0] != 'B') return corrupt(error, "bzip2", "data after the last stream");
        // bzlib has no reset, so the decoder is closed and opened anew. Clearing b_ also clears
        // the input position, which is why it is saved and put back.
        BZ2_bzDecompressEnd(&b_);
        char* in = b_.next_in;
        unsigned left = b_.avail_in;
        b_ = {};
        BZ2_bzDecompressInit(&b_, 0, 0);
        b_.next_in = in, b_.avail_in = left;
        done_ = false;
      }
      b_.next_out = out_, b_.avail_out = sizeof out_;
      int r = BZ2_bzDecompress(&b_);
      if (r == BZ_STREAM_END)
        done_ = true;
      else if (r != BZ_OK)
        return corrupt(error, "bzip2");
      if (!next_->put({out_, sizeof out_ - b_.avail_out}, error)) return false;
      if (!done_ && b_.avail_in == 0 && b_.avail_out != 0) return true;
    }
  }
  bool end(std::string& error) override {
    return done_ ? next_->end(error) : truncated(error, "bzip2");
  }

 private:
  bz_stream b_{};
  char out_[Chunk];
  bool done_ = false;
};

class Unxz : public Stage {
 public:
  explicit Unxz(Stage* next) : Stage(next) {
    // UINT64_MAX means no memory limit. With LZMA_CONCATENATED the decoder goes from stream to
    // stream by itself and reports the end only under LZMA_FINISH, so no done_ is needed here.
    ready_ = lzma_stream_decoder(&x_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~Unxz() override { lzma_end(&x_); }
  bool put(std::string_view bytes, std::string& error) override {
    return run(bytes, LZMA_RUN, error);
  }
  bool end(std::string& error) override { return run({}, LZMA_FINISH, error) && next_->end(error); }

 private:
  bool run(std::string_view bytes, lzma_action action, std::string& error) {
    if (!ready_) return error = "the xz decoder cannot start", false;
    x_.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    x_.avail_in = bytes.size();
    for (;;) {
      x_.next_out = out_, x_.avail_out = sizeof out_;
      lzma_ret r = lzma_code(&x_, action);
      // Passed on before r is judged, so that text ahead of a fault still gets out.
      if (!next_->put({reinterpret_cast<char*>(out_), sizeof out_ - x_.avail_out}, error))
        return false;
      if (r == LZMA_STREAM_END) return true;
      // No more input will come under LZMA_FINISH, so a decoder that cannot go on is missing some.
      if (r == LZMA_BUF_ERROR && action == LZMA_FINISH) return truncated(error, "xz");
      if (r != LZMA_OK) return corrupt(error, "xz");
      if (x_.avail_in == 0 && x_.avail_out != 0 && action == LZMA_RUN) return true;
    }
  }

  lzma_stream x_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  std::uint8_t out_[Chunk];
};

class Unzstd : public Stage {
 public:
  explicit Unzstd(Stage* next) : Stage(next), d_(ZSTD_createDStream()) {}
  ~Unzstd() override { ZSTD_freeDStream(d_); }
  bool put(std::string_view bytes, std::string& error) override {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer out{out_, sizeof out_, 0};
      std::size_t before = in.pos;
      // r is 0 once a frame is decoded and written out in full, else a hint of the input still
      // wanted. When a frame ends just as out_ is full, the loop calls again with no input and
      // gets the hint for another frame, which must not count as missing data.
      std::size_t r = ZSTD_decompressStream(d_, &out, &in);
      if (ZSTD_isError(r)) return corrupt(error, "zstd", ZSTD_getErrorName(r));
      // A call that did nothing after a whole frame says nothing of the next.
      if (in.pos > before || out.pos > 0) left_ = r;
      if (!next_->put({out_, out.pos}, error)) return false;
      if (in.pos == in.size && out.pos < out.size) return true;
    }
  }
  bool end(std::string& error) override {
    return left_ == 0 ? next_->end(error) : truncated(error, "zstd");
  }

 private:
  ZSTD_DStream* d_;
  std::size_t left_ = 0;
  char out_[Chunk];
};

// UTF-16 to UTF-8 through ICU, kept across chunks so that a character split
// between two of them comes out whole.
class FromUTF16 : public Stage {
 public:
  FromUTF16(Stage* next, const char* encoding) : Stage(next) {
    UErrorCode e = U_ZERO_ERROR;
    from_ = ucnv_open(encoding, &e);
    to_ = ucnv_open("UTF-8", &e);
  }
  ~FromUTF16() override {
    ucnv_close(from_);
    ucnv_close(to_);
  }
  bool put(std::string_view bytes, std::string& error) override {
    return convert(bytes, false, error);
  }
  bool end(std::string& error) override { return convert({}, true, error) && next_->end(error); }

 private:
  bool convert(std::string_view bytes, bool flush, std::string& error) {
    if (!from_ || !to_) return error = "UTF-16 cannot be read here (no converter)", false;
    if (bytes.empty()) bytes = "";  // ICU takes no null source
    const char* source = bytes.data();
    for (;;) {
      char* target = out_;
      UErrorCode e = U_ZERO_ERROR;
      // pivot_ holds UTF-16 between the two converters, and its pointers are kept because a call
      // may leave part of it unread. first_ asks for a reset on the first call only; a later reset
      // would lose a character split between chunks. flush is true only from end.
      ucnv_convertEx(to_, from_, &target, out_ + sizeof out_, &source, bytes.data() + bytes.size(),
                     pivot_, &pivotSource_, &pivotTarget_, pivot_ + PivotSize, first_, flush, &e);
      first_ = false;
      if (!next_->put({out_, static_cast<std::size_t>(target - out_)}, error)) return false;
      if (e == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(e))
        return error = std::string("the UTF-16 text is damaged (") + u_errorName(e) + ")", false;
      return true;
    }
  }

  static constexpr std::size_t PivotSize = 1024;
  UConverter *from_ = nullptr, *to_ = nullptr;
  UChar pivot_[PivotSize];
  UChar *pivotSource_ = pivot_, *pivotTarget_ = pivot_;
  bool first_ = true;
  char out_[Chunk];
};

// Looks at the first bytes of the text: UTF-16 (by its byte-order mark, or
// by the zero bytes of ASCII written in it) goes through ICU, other binary
// data is refused before the reader sees any of it.
class Sniff : public Stage {
 public:
  explicit Sniff(Stage* next) : Stage(next) {}
  bool put(std::string_view bytes, std::string& error) override {
    if (decided_) return target_->put(bytes, error);
    sample_.append(bytes);
    // Text is held back until 4096 bytes are there; a shorter one is judged in end.
    return sample_.size() < Sample || decide(error);
  }
  bool end(std::string& error) override {
    if (!decided_ && !decide(error)) return false;
    return target_->end(error);
  }

 private:
  bool decide(std::string& error) {
    decided_ = true;
    target_ = next_;
    std::string_view s = sample_;
    std::size_t n = std::min(s.size(), Sample);
    // ASCII written in UTF-16 has a zero in every second byte: at odd offsets when the low byte
    // comes first, at even ones otherwise. Hence the two counts.
    std::size_t zeros[2] = {0, 0}, controls = 0;
    for (std::size_t i = 0; i < n; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c == 0)
        ++zeros[i % 2];
      else if (c < 0x20 && !std::strchr("\t\n\v\f\r\x1A\x1B", c))
        ++controls;
    }
    // Without a mark, at least nine tenths of one side must be zero and less than a tenth of the
    // other. For 4096 bytes that is 1844 or more of the 2048 on one side and 204 or fewer on the
    // other.
    const char* utf16 = nullptr;
    if (s.substr(0, 2) == "\xFF\xFE" || s.substr(0, 2) == "\xFE\xFF")
      utf16 = "UTF-16";  // ICU reads the mark and drops it
    else if (n >= 2 && zeros[1] * 10 >= n / 2 * 9 && zeros[0] * 10 < n / 2)
      utf16 = "UTF-16LE";
    else if (n >= 2 && zeros[0] * 10 >= n / 2 * 9 && zeros[1] * 10 < n / 2)
      utf16 = "UTF-16BE";
    // Text that is not UTF-16 is refused for a single zero byte, or for control characters above
    // one in a hundred, 41 in 4096. Bytes from 0x80 up are not counted, so UTF-8 and 8-bit
    // encodings pass.
    if (utf16) {
      converter_ = std::make_unique<FromUTF16>(next_, utf16);
      target_ = converter_.get();
    } else if (zeros[0] + zeros[1] > 0 || controls * 100 > n) {
      error =
          "not PGN text but binary data (compressed files are read when they are gzip, bzip2, xz "
          "or zstd)";
      return false;
    }
    // Everything held back goes on, even what lies beyond the 4096 bytes judged; later chunks go
    // straight to target_.
    std::string sample = std::move(sample_);
    return target_->put(sample, error);
  }

  std::string sample_;
  bool decided_ = false;
  Stage* target_ = nullptr;
  std::unique_ptr<Stage> converter_;
};

// The decompressor that the first bytes call for, or none.
std::unique_ptr<Stage> decompressorFor(std::string_view head, Stage* next) {
  auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  if (starts("\x1F\x8B")) return std::make_unique<Gunzip>(next);
  // The fourth byte is bzip2's block size, 1 to 9. Checking it keeps text that merely begins with
  // "BZh" out of the decompressor.
  if (starts("BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9')
    return std::make_unique<Bunzip>(next);
  // The length is given because the last byte is zero, and the literal is split because the 7
  // would otherwise be read as part of the hex escape.
  if (starts(std::string_view("\xFD"
                              "7zXZ\0",
                              6)))
    return std::make_unique<Unxz>(next);
  if (starts("\x28\xB5\x2F\xFD")) return std::make_unique<Unzstd>(next);
  return nullptr;
}

}  // namespace

bool readText(std::FILE* in, const TextHandler& deliver, std::string& error) {
  // Declared from the last stage to the first, so that a stage is destroyed before the one it
  // points to.
  Deliver sink(deliver);
  Sniff sniff(&sink);
  std::unique_ptr<Stage> decompressor;
  Stage* first = nullptr;
  std::string head;
  std::vector<char> buffer(Chunk);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (std::ferror(in)) {
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    std::string_view bytes(buffer.data(), n);
    if (!first) {
      // Six bytes tell every format read here.
      head.append(bytes);
      // With n at 0 the file has ended: a file of 3 bytes comes round a second time and is then
      // passed on as it is.
      if (head.size() < 6 && n > 0) continue;
      decompressor = decompressorFor(head, &sniff);
      first = decompressor ? decompressor.get() : &sniff;
      bytes = head;
    }
    if (!bytes.empty() && !first->put(bytes, error)) return false;
    if (n == 0) break;
  }
  return first->end(error);
}

}  // namespace ltr::pack
