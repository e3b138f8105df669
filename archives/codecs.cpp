// The compression libraries behind function pointers found with dlsym: the
// headers give the types, nothing is linked, so a plain file maps none of
// them.
#include "archives/codecs.h"

#include <bzlib.h>
#include <dlfcn.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mview::archives {

namespace {

constexpr size_t kInputSize = 64 * 1024;

template <typename F>
bool Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Reads the stored bytes into a buffer of the decoder's; remembers how the
// stored bytes ended.
class Input {
 public:
  // The buffer belongs to this object and is reused by each refill, so the pointer handed to a
  // decoder holds only until the next one that reads. That is why Refill() leaves everything alone
  // while `available` is not 0.
  explicit Input(std::unique_ptr<ByteSource> packed)
      : packed_(std::move(packed)), buffer_(new uint8_t[kInputSize]) {}
  // Refills when empty: false when the stored bytes have ended (`failure`
  // tells how: kEnd or the source's failure).
  bool Refill(const uint8_t*& next, size_t& available) {
    if (available != 0) return true;
    if (ended_) return false;
    for (;;) {
      SourceResult r = packed_->Read(buffer_.get(), kInputSize);
      if (r.what == SourceRead::kData) {
        next = buffer_.get();
        available = r.size;
        return true;
      }
      if (r.what == SourceRead::kNotYet) continue;
      ended_ = true;
      failure_ = r;
      return false;
    }
  }
  // What a decoder that wanted more gives: the stored bytes' own failure,
  // or kDamaged for a stream cut short.
  SourceResult Cut() const {
    if (failure_.what == SourceRead::kEnd) return {SourceRead::kDamaged};
    return failure_;
  }

 private:
  std::unique_ptr<ByteSource> packed_;
  std::unique_ptr<uint8_t[]> buffer_;
  bool ended_ = false;
  SourceResult failure_{SourceRead::kEnd};
};

// What every decoder does at its end: bytes made before a fault go out
// first, the fault after them, then kEnd for ever.
class Decoder : public ByteSource {
 protected:
  // The decoders' Read() asks this first, so once Finish() has run the library is not called
  // again. The stored result goes out once and is then replaced by kEnd.
  bool Ended(SourceResult& r) {
    if (!done_) return false;
    r = after_;
    after_ = {SourceRead::kEnd};
    return true;
  }
  // With nothing made, the result goes out at once and after_ stays kEnd for the next read. With
  // 300 bytes made before damage, this read gives kData with 300, the next one kDamaged, and later
  // ones kEnd.
  SourceResult Finish(size_t made, SourceResult after) {
    done_ = true;
    if (made == 0) return after;
    after_ = after;
    return {SourceRead::kData, made};
  }

 private:
  bool done_ = false;
  SourceResult after_{SourceRead::kEnd};
};

// --- zlib

struct Zlib {
  decltype(&inflateInit2_) init;
  decltype(&::inflate) run;
  decltype(&inflateEnd) end;
};

const Zlib* LoadZlib(Refusal& refusal) {
  static Zlib zlib;
  static bool ok = false;
  static std::once_flag once;
  // The first call tries the library and its symbols while concurrent callers wait in call_once.
  // `ok` keeps the outcome, so a library that was missing is not looked for again in this process.
  // The local refusal is dropped: a caller that fails gets the kLibrary one set below.
  std::call_once(once, [&] {
    Refusal own;
    void* library = LoadLibrary("libz.so.1", "zlib1g", own);
    ok = library != nullptr && Find(library, "inflateInit2_", zlib.init) &&
         Find(library, "inflate", zlib.run) && Find(library, "inflateEnd", zlib.end);
  });
  if (!ok) refusal = {RefusalKind::kLibrary, "zlib1g", 0};
  return ok ? &zlib : nullptr;
}

class InflateSource final : public Decoder {
 public:
  InflateSource(const Zlib& zlib, std::unique_ptr<ByteSource> packed)
      : zlib_(zlib), input_(std::move(packed)) {
    std::memset(&stream_, 0, sizeof stream_);
    // Window bits of -15 mean raw deflate with a 32 KiB window. The version and the structure size
    // let zlib refuse a header that does not match the loaded library.
    ok_ = zlib_.init(&stream_, -15, ZLIB_VERSION, sizeof stream_) == Z_OK;
  }
  ~InflateSource() override {
    if (ok_) zlib_.end(&stream_);
  }

  SourceResult Read(uint8_t* into, size_t size) override {
    SourceResult r;
    if (Ended(r)) return r;
    if (!ok_) return Finish(0, {SourceRead::kDamaged});
    // avail_out is a uInt, narrower than size_t on 64-bit systems, so a read is capped at 1 GiB
    // before the cast could drop high bits.
    const uInt room = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    stream_.next_out = into;
    stream_.avail_out = room;
    for (;;) {
      const uint8_t* next = stream_.next_in;
      size_t available = stream_.avail_in;
      if (!input_.Refill(next, available)) return Finish(0, input_.Cut());
      stream_.next_in = const_cast<Bytef*>(next);
      stream_.avail_in = static_cast<uInt>(available);
      int z = zlib_.run(&stream_, Z_NO_FLUSH);
      size_t made = room - stream_.avail_out;
      if (z == Z_STREAM_END) return Finish(made, {SourceRead::kEnd});
      // Z_BUF_ERROR says that this call could make no progress, not that the data is bad, so the
      // loop goes round again.
      if (z != Z_OK && z != Z_BUF_ERROR) return Finish(made, {SourceRead::kDamaged});
      if (made > 0) return {SourceRead::kData, made};
    }
  }

 private:
  const Zlib& zlib_;
  Input input_;
  z_stream stream_;
  bool ok_ = false;
};

// --- libbz2

struct Bzip2 {
  decltype(&BZ2_bzDecompressInit) init;
  decltype(&BZ2_bzDecompress) decompress;
  decltype(&BZ2_bzDecompressEnd) end;
};

const Bzip2* LoadBzip2(Refusal& refusal) {
  static Bzip2 bz;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [&] {
    Refusal own;
    void* library = LoadLibrary("libbz2.so.1.0", "libbz2-1.0", own);
    ok = library != nullptr && Find(library, "BZ2_bzDecompressInit", bz.init) &&
         Find(library, "BZ2_bzDecompress", bz.decompress) &&
         Find(library, "BZ2_bzDecompressEnd", bz.end);
  });
  if (!ok) refusal = {RefusalKind::kLibrary, "libbz2-1.0", 0};
  return ok ? &bz : nullptr;
}

class Bunzip2Source final : public Decoder {
 public:
  Bunzip2Source(const Bzip2& bz, std::unique_ptr<ByteSource> packed)
      : bz_(bz), input_(std::move(packed)) {
    std::memset(&stream_, 0, sizeof stream_);
    ok_ = bz_.init(&stream_, 0, 0) == BZ_OK;
  }
  ~Bunzip2Source() override {
    if (ok_) bz_.end(&stream_);
  }

  SourceResult Read(uint8_t* into, size_t size) override {
    SourceResult r;
    if (Ended(r)) return r;
    if (!ok_) return Finish(0, {SourceRead::kDamaged});
    const unsigned int room = static_cast<unsigned int>(std::min<size_t>(size, 1u << 30));
    stream_.next_out = reinterpret_cast<char*>(into);
    stream_.avail_out = room;
    for (;;) {
      const uint8_t* next = reinterpret_cast<const uint8_t*>(stream_.next_in);
      size_t available = stream_.avail_in;
      if (!input_.Refill(next, available)) return Finish(0, input_.Cut());
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(next));
      stream_.avail_in = static_cast<unsigned int>(available);
      int b = bz_.decompress(&stream_);
      size_t made = room - stream_.avail_out;
      if (b == BZ_STREAM_END) return Finish(made, {SourceRead::kEnd});
      // libbz2 answers BZ_OK when it needs more input as well as when the output is full, so any
      // other code short of the stream's end is a fault.
      if (b != BZ_OK) return Finish(made, {SourceRead::kDamaged});
      if (made > 0) return {SourceRead::kData, made};
    }
  }

 private:
  const Bzip2& bz_;
  Input input_;
  // libbz2's state points back to this structure and is checked against it when decompressing, so
  // the structure must not move after init.
  bz_stream stream_;
  bool ok_ = false;
};

// --- liblzma

struct Lzma {
  decltype(&lzma_raw_decoder) raw_decoder;
  decltype(&lzma_properties_decode) properties_decode;
  decltype(&lzma_code) code;
  decltype(&lzma_end) end;
};

const Lzma* LoadLzma(Refusal& refusal) {
  static Lzma lz;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [&] {
    Refusal own;
    void* library = LoadLibrary("liblzma.so.5", "liblzma5", own);
    ok = library != nullptr && Find(library, "lzma_raw_decoder", lz.raw_decoder) &&
         Find(library, "lzma_properties_decode", lz.properties_decode) &&
         Find(library, "lzma_code", lz.code) && Find(library, "lzma_end", lz.end);
  });
  if (!ok) refusal = {RefusalKind::kLibrary, "liblzma5", 0};
  return ok ? &lz : nullptr;
}

class ZipLzmaSource final : public Decoder {
 public:
  // `size` only limits the dictionary in Start(); Read() does not stop at it.
  ZipLzmaSource(const Lzma& lz, std::unique_ptr<ByteSource> packed, std::optional<uint64_t> size)
      : lz_(lz), input_(std::move(packed)), size_(size) {}
  ~ZipLzmaSource() override {
    if (started_) lz_.end(&stream_);
  }

  SourceResult Read(uint8_t* into, size_t size) override {
    SourceResult r;
    if (Ended(r)) return r;
    // The header is read at the first Read(), not in the constructor. A failed Start() is not
    // tried again, since Finish() makes Ended() answer from then on.
    if (!started_ && !Start()) return Finish(0, {SourceRead::kDamaged});
    stream_.next_out = into;
    stream_.avail_out = size;
    for (;;) {
      // The end of the stored bytes does not end the read: output may still be waiting in the
      // decoder, so it runs on with LZMA_FINISH until it makes nothing more.
      if (!input_ended_ && !input_.Refill(next_, available_)) input_ended_ = true;
      stream_.next_in = next_;
      stream_.avail_in = available_;
      lzma_ret l = lz_.code(&stream_, input_ended_ ? LZMA_FINISH : LZMA_RUN);
      next_ = stream_.next_in;
      available_ = stream_.avail_in;
      size_t made = size - stream_.avail_out;
      if (l == LZMA_STREAM_END) return Finish(made, {SourceRead::kEnd});
      if (l != LZMA_OK) {
        return Finish(made, input_ended_ ? input_.Cut() : SourceResult{SourceRead::kDamaged});
      }
      if (made > 0) return {SourceRead::kData, made};
      // liblzma may answer LZMA_OK to a first call that makes no progress; with no input to come,
      // this ends the loop there.
      if (input_ended_) return Finish(0, input_.Cut());
    }
  }

 private:
  bool Start() {
    // The header: version (2 bytes), size of the properties (2), properties.
    uint8_t header[9];
    size_t got = 0;
    // The nine bytes may arrive in pieces: after a refill of 6, n is 6 and then 3. What the last
    // refill holds beyond them stays in next_ and available_ as the start of the LZMA stream.
    while (got < sizeof header) {
      if (!input_.Refill(next_, available_)) return false;
      size_t n = std::min(available_, sizeof header - got);
      std::memcpy(header + got, next_, n);
      got += n;
      next_ += n;
      available_ -= n;
    }
    if (header[2] != 5 || header[3] != 0) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // With a null allocator the options come from malloc, so each path after a successful decode
    // has to free() them.
    if (lz_.properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) return false;
    // The decoder allocates the whole dictionary the properties ask for
    // (up to 4 GiB), but no match reaches further back than the output
    // already made: one as large as the entry decodes it the same.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    if (size_) {
      // An entry of 100,000 bytes with a 64 MiB dictionary gets 100,000; one of 1,000 bytes gets
      // the 4 KiB minimum. Raising the upper bound to that minimum keeps clamp's limits in order
      // when the header asks for less.
      options->dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(
          *size_, LZMA_DICT_SIZE_MIN, std::max<uint64_t>(options->dict_size, LZMA_DICT_SIZE_MIN)));
    }
    // Checked after the clamp, so a header asking for 4 GiB still passes for a small entry.
    // Without a known size the header's own figure is judged.
    if (options->dict_size > kMaxLzmaDictionary) {
      free(filters[0].options);
      return false;
    }
    lzma_ret r = lz_.raw_decoder(&stream_, filters);
    free(filters[0].options);
    started_ = r == LZMA_OK;
    return started_;
  }

  // The largest dictionary LZMA's own encoder makes: a larger one (where
  // the entry is as large) is taken for a hostile header.
  static constexpr uint64_t kMaxLzmaDictionary = uint64_t{1536} << 20;

  const Lzma& lz_;
  Input input_;
  std::optional<uint64_t> size_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  const uint8_t* next_ = nullptr;
  size_t available_ = 0;
  bool started_ = false;
  bool input_ended_ = false;
};

}  // namespace

// When the library cannot be used this gives null with `refusal` set, and `packed` is destroyed. A
// source that is returned keeps a reference to the static function table, which lasts as long as
// the program.
std::unique_ptr<ByteSource> NewInflateSource(std::unique_ptr<ByteSource> packed, Refusal& refusal) {
  const Zlib* zlib = LoadZlib(refusal);
  if (zlib == nullptr) return nullptr;
  return std::make_unique<InflateSource>(*zlib, std::move(packed));
}

std::unique_ptr<ByteSource> NewBunzip2Source(std::unique_ptr<ByteSource> packed, Refusal& refusal) {
  const Bzip2* bz = LoadBzip2(refusal);
  if (bz == nullptr) return nullptr;
  return std::make_unique<Bunzip2Source>(*bz, std::move(packed));
}

std::unique_ptr<ByteSource> NewZipLzmaSource(std::unique_ptr<ByteSource> packed,
                                             std::optional<uint64_t> size, Refusal& refusal) {
  const Lzma* lz = LoadLzma(refusal);
  if (lz == nullptr) return nullptr;
  return std::make_unique<ZipLzmaSource>(*lz, std::move(packed), size);
}

}  // namespace mview::archives
