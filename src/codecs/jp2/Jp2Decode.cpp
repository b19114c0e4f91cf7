// Jp2Decode: jp2_info and jp2_read over OpenJPEG.
//
// The hard part is agreeing with ourselves: jp2_info must promise the exact
// geometry and pixel size that jp2_read later delivers, without decoding. The
// code stream header gives the size and the component count, but a JP2 file
// may carry a palette (the 'pclr' and 'cmap' boxes) that OpenJPEG expands
// only while decoding, turning one stored component into three. We therefore
// walk the JP2 header boxes ourselves to learn the delivered component count,
// and jp2_read checks the decoded image against the promise before it writes
// a single byte.
//
// Sizes are checked against fixed limits before OpenJPEG decodes anything, and
// the tiling before it reads the header, so a tiny hostile header cannot make
// it allocate gigabytes.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Jp2Codec.h"

#define JP2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The decoder keeps every sample as a 32-bit integer while it works.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
constexpr int64_t kMaxDecodedSamples = int64_t{1} << 30;
constexpr int64_t kMaxOutputBytes = 2147483647;  // the image record's 32-bit size
constexpr uint32_t kMaxPrecision = 31;

enum class Container { kUnknown, kJp2, kCodeStream };

// What jp2_info promises and jp2_read delivers.
enum class Layout { kGrey, kGreyAlpha, kRgb, kRgba, kYcc, kYccAlpha, kCmyk };

struct Promise {
  Container container = Container::kUnknown;
  Layout layout = Layout::kGrey;
  int64_t width = 0, height = 0;
  int32_t bytesPerPixel = 0;
  uint32_t components = 0;  // component count after decoding
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

constexpr uint32_t BoxType(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

Container Sniff(FILE* f) {
  static const uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t kCodeStreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
  uint8_t head[12] = {};
  size_t got = std::fread(head, 1, sizeof head, f);
  if (got >= 12 && std::memcmp(head, kJp2Signature, 12) == 0) return Container::kJp2;
  if (got >= 4 && std::memcmp(head, kCodeStreamStart, 4) == 0) return Container::kCodeStream;
  return Container::kUnknown;
}

// One box header at `pos`; false when it does not fit before `end`.
struct Box {
  uint32_t type = 0;
  uint64_t content = 0, end = 0;
};

bool ReadBox(FILE* f, uint64_t pos, uint64_t end, Box& box) {
  if (pos + 8 > end || std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return false;
  uint8_t h[16];
  if (std::fread(h, 1, 8, f) != 8) return false;
  uint64_t length = Be32(h);
  box.type = Be32(h + 4);
  box.content = pos + 8;
  if (length == 1) {  // 64-bit length follows
    if (pos + 16 > end || std::fread(h + 8, 1, 8, f) != 8) return false;
    length = (uint64_t{Be32(h + 8)} << 32) | Be32(h + 12);
    box.content = pos + 16;
  } else if (length == 0) {  // up to the end of the enclosing space
    length = end - pos;
  }
  if (length < box.content - pos || length > end - pos) return false;
  box.end = pos + length;
  return true;
}

// Delivered channel count of a palette JP2: the number of 'cmap' entries when
// both 'pclr' and 'cmap' are present (OpenJPEG ignores a palette without a
// mapping), else 0. Damaged boxes also give 0 and are left to OpenJPEG.
uint32_t PaletteChannels(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(f);
  if (size <= 0) return 0;
  const uint64_t fileEnd = static_cast<uint64_t>(size);
  Box top;
  for (uint64_t pos = 0; ReadBox(f, pos, fileEnd, top); pos = top.end) {
    if (top.type == BoxType("jp2c")) break;  // the header boxes come first
    if (top.type != BoxType("jp2h")) continue;
    bool palette = false;
    uint64_t mapEntries = 0;
    Box child;
    for (uint64_t p = top.content; ReadBox(f, p, top.end, child); p = child.end) {
      if (child.type == BoxType("pclr")) palette = true;
      if (child.type == BoxType("cmap")) mapEntries = (child.end - child.content) / 4;
      if (child.end <= p) break;
    }
    return palette && mapEntries > 0 && mapEntries < 65536 ? static_cast<uint32_t>(mapEntries) : 0;
  }
  return 0;
}

// OpenJPEG sets up its structures for every tile and component as it reads
// the main header, before any size can be checked: a code stream of a few
// hundred bytes declaring tens of thousands of tiles takes gigabytes there.
// Generous bounds of those structures (a tile's coding parameters with its
// progression table; a component's step sizes and precinct sizes), and what
// they may take together.
constexpr double kTileBytes = 8192, kTileComponentBytes = 2048;
constexpr double kMaxTileStructureBytes = 128.0 * 1024 * 1024;

// Whether the code stream's tiling stays within kMaxTileStructureBytes. True
// when its size marker cannot be read: OpenJPEG then refuses the file itself.
bool TilingFits(FILE* f, Container container) {
  uint64_t start = 0;
  if (container == Container::kJp2) {
    if (std::fseek(f, 0, SEEK_END) != 0) return true;
    const long size = std::ftell(f);
    if (size <= 0) return true;
    Box box;
    bool found = false;
    for (uint64_t pos = 0; !found && ReadBox(f, pos, static_cast<uint64_t>(size), box); pos = box.end) {
      found = box.type == BoxType("jp2c");
      if (found) start = box.content;
      if (box.end <= pos) break;
    }
    if (!found) return true;
  }
  // SOC, then SIZ: length, capabilities, image and tile geometry, components.
  uint8_t siz[42];
  if (std::fseek(f, static_cast<long>(start), SEEK_SET) != 0 || std::fread(siz, 1, sizeof siz, f) != sizeof siz)
    return true;
  if (siz[0] != 0xFF || siz[1] != 0x4F || siz[2] != 0xFF || siz[3] != 0x51) return true;
  const double x1 = Be32(siz + 8), y1 = Be32(siz + 12);
  const double tileW = Be32(siz + 24), tileH = Be32(siz + 28);
  const double tileX0 = Be32(siz + 32), tileY0 = Be32(siz + 36);
  const double components = (uint32_t{siz[40]} << 8) | siz[41];
  if (tileW <= 0 || tileH <= 0 || x1 <= tileX0 || y1 <= tileY0) return true;
  const double tiles = std::ceil((x1 - tileX0) / tileW) * std::ceil((y1 - tileY0) / tileH);
  return tiles * (kTileBytes + components * kTileComponentBytes) <= kMaxTileStructureBytes;
}

void Quiet(const char*, void*) {}

// OpenJPEG objects of one decode, released together.
struct Decoder {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Decoder() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool PrecisionUsable(const opj_image_comp_t& c) { return c.prec >= 1 && c.prec <= kMaxPrecision; }

// Opens the file, reads the headers and settles what the decode will deliver.
bool ReadHeader(const char* path, Decoder& d, Promise& promise) {
  if (!path) return false;
  File f(std::fopen(path, "rb"));
  if (!f) return false;
  promise.container = Sniff(f.get());
  if (promise.container == Container::kUnknown || !TilingFits(f.get(), promise.container)) return false;
  const uint32_t paletteChannels =
      promise.container == Container::kJp2 ? PaletteChannels(f.get()) : 0;
  f.reset();

  d.codec = opj_create_decompress(promise.container == Container::kJp2 ? OPJ_CODEC_JP2
                                                                       : OPJ_CODEC_J2K);
  if (!d.codec) return false;
  opj_set_error_handler(d.codec, Quiet, nullptr);
  opj_set_warning_handler(d.codec, Quiet, nullptr);
  opj_set_info_handler(d.codec, Quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(d.codec, &params)) return false;
  d.stream = opj_stream_create_default_file_stream(path, OPJ_TRUE);
  if (!d.stream || !opj_read_header(d.stream, d.codec, &d.image) || !d.image) return false;

  const opj_image_t& img = *d.image;
  if (img.numcomps < 1 || !img.comps || img.x1 <= img.x0 || img.y1 <= img.y0) return false;
  for (uint32_t i = 0; i < img.numcomps; ++i)
    if (img.comps[i].dx == 0 || img.comps[i].dy == 0 || !PrecisionUsable(img.comps[i])) return false;

  // The first component sets the picture's size and the others are sampled
  // onto it, so it must be the finest (chroma may be subsampled, luma not).
  const opj_image_comp_t& c0 = img.comps[0];
  for (uint32_t i = 1; i < img.numcomps; ++i)
    if (img.comps[i].dx < c0.dx || img.comps[i].dy < c0.dy) return false;
  promise.width = CeilDiv(img.x1, c0.dx) - CeilDiv(img.x0, c0.dx);
  promise.height = CeilDiv(img.y1, c0.dy) - CeilDiv(img.y0, c0.dy);
  if (promise.width < 1 || promise.height < 1) return false;
  const int64_t pixels = promise.width * promise.height;
  if (pixels > kMaxPixels) return false;
  // Every stored component is decoded at its own resolution.
  int64_t samples = 0;
  for (uint32_t i = 0; i < img.numcomps; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    samples += (CeilDiv(img.x1, c.dx) - CeilDiv(img.x0, c.dx)) *
               (CeilDiv(img.y1, c.dy) - CeilDiv(img.y0, c.dy));
    if (samples > kMaxDecodedSamples) return false;
  }
  if (paletteChannels > 0 && pixels * paletteChannels > kMaxDecodedSamples) return false;

  promise.components = paletteChannels > 0 ? paletteChannels : img.numcomps;
  const bool ycc = img.color_space == OPJ_CLRSPC_SYCC || img.color_space == OPJ_CLRSPC_EYCC;
  switch (promise.components) {
    case 1: promise.layout = Layout::kGrey; promise.bytesPerPixel = 1; break;
    case 2: promise.layout = Layout::kGreyAlpha; promise.bytesPerPixel = 1; break;
    case 3: promise.layout = ycc ? Layout::kYcc : Layout::kRgb; promise.bytesPerPixel = 3; break;
    case 4:
      if (img.color_space == OPJ_CLRSPC_CMYK) {
        promise.layout = Layout::kCmyk;
        promise.bytesPerPixel = 3;
      } else {
        promise.layout = ycc ? Layout::kYccAlpha : Layout::kRgba;
        promise.bytesPerPixel = 4;
      }
      break;
    default: return false;  // multi-band data is no picture we can show
  }
  return pixels * promise.bytesPerPixel <= kMaxOutputBytes;
}

// One decoded component, read at the picture's pixel positions and scaled to 8 bits.
class Channel {
 public:
  Channel(const opj_image_comp_t& c, const opj_image_comp_t& c0, int64_t width, int64_t height)
      : data_(c.data), stride_(c.w) {
    maxValue_ = (int64_t{1} << c.prec) - 1;
    offset_ = c.sgnd ? int64_t{1} << (c.prec - 1) : 0;
    // Nearest sample of a subsampled component, clamped to its last row and column.
    cols_.resize(static_cast<size_t>(width));
    for (int64_t x = 0; x < width; ++x)
      cols_[x] = static_cast<uint32_t>(std::min<int64_t>(x * c0.dx / c.dx, int64_t{c.w} - 1));
    rows_.resize(static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y)
      rows_[y] = static_cast<uint32_t>(std::min<int64_t>(y * c0.dy / c.dy, int64_t{c.h} - 1));
  }

  int At(int64_t x, int64_t y) const {
    int64_t v = int64_t{data_[static_cast<size_t>(rows_[y]) * stride_ + cols_[x]]} + offset_;
    v = std::clamp<int64_t>(v, 0, maxValue_);
    if (maxValue_ == 255) return static_cast<int>(v);
    return static_cast<int>((v * 255 + maxValue_ / 2) / maxValue_);
  }

 private:
  const int32_t* data_;
  size_t stride_;
  int64_t maxValue_ = 255, offset_ = 0;
  std::vector<uint32_t> cols_, rows_;
};

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

int ColourCount(Layout layout) {
  switch (layout) {
    case Layout::kGrey:
    case Layout::kGreyAlpha: return 1;
    case Layout::kCmyk: return 4;
    default: return 3;
  }
}

bool WantsAlpha(Layout layout) {
  return layout == Layout::kGreyAlpha || layout == Layout::kRgba || layout == Layout::kYccAlpha;
}

// Component indices of the colour channels, in order, then the alpha channel
// when the layout has one. The channel definition box may mark any component
// as alpha; without such a mark the last component is alpha.
std::vector<uint32_t> PickChannels(const opj_image_t& img, Layout layout) {
  std::vector<uint32_t> colour;
  int alpha = -1;
  for (uint32_t i = 0; i < img.numcomps; ++i) {
    if (img.comps[i].alpha && alpha < 0) alpha = static_cast<int>(i);
    else colour.push_back(i);
  }
  const size_t need = static_cast<size_t>(ColourCount(layout));
  if (colour.size() < need || (WantsAlpha(layout) && alpha < 0)) {
    // Marks that do not fit the layout: take the components as they stand.
    colour.clear();
    for (uint32_t i = 0; i < img.numcomps; ++i) colour.push_back(i);
    alpha = WantsAlpha(layout) ? static_cast<int>(img.numcomps - 1) : -1;
  }
  colour.resize(need);
  if (alpha >= 0 && WantsAlpha(layout)) colour.push_back(static_cast<uint32_t>(alpha));
  return colour;
}

// Writes the decoded image in the promised layout (rows top first, blue first).
void Deliver(const opj_image_t& img, const Promise& p, uint8_t* dest) {
  std::vector<Channel> ch;
  for (uint32_t i : PickChannels(img, p.layout))
    ch.emplace_back(img.comps[i], img.comps[0], p.width, p.height);
  const Channel& a = ch.back();

  uint8_t* out = dest;
  for (int64_t y = 0; y < p.height; ++y) {
    for (int64_t x = 0; x < p.width; ++x) {
      switch (p.layout) {
        case Layout::kGrey:
        case Layout::kGreyAlpha:
          *out++ = static_cast<uint8_t>(ch[0].At(x, y));
          break;
        case Layout::kRgb:
        case Layout::kRgba:
          out[0] = static_cast<uint8_t>(ch[2].At(x, y));
          out[1] = static_cast<uint8_t>(ch[1].At(x, y));
          out[2] = static_cast<uint8_t>(ch[0].At(x, y));
          if (p.layout == Layout::kRgba) out[3] = static_cast<uint8_t>(a.At(x, y));
          out += p.bytesPerPixel;
          break;
        case Layout::kYcc:
        case Layout::kYccAlpha: {
          const double lum = ch[0].At(x, y), cb = ch[1].At(x, y) - 128.0, cr = ch[2].At(x, y) - 128.0;
          out[0] = Clamp8(lum + 1.772 * cb);
          out[1] = Clamp8(lum - 0.344136 * cb - 0.714136 * cr);
          out[2] = Clamp8(lum + 1.402 * cr);
          if (p.layout == Layout::kYccAlpha) out[3] = static_cast<uint8_t>(a.At(x, y));
          out += p.bytesPerPixel;
          break;
        }
        case Layout::kCmyk: {
          const int k = 255 - ch[3].At(x, y);
          out[0] = static_cast<uint8_t>((255 - ch[2].At(x, y)) * k / 255);
          out[1] = static_cast<uint8_t>((255 - ch[1].At(x, y)) * k / 255);
          out[2] = static_cast<uint8_t>((255 - ch[0].At(x, y)) * k / 255);
          out += 3;
          break;
        }
      }
    }
  }
}

// The decoded image must be the one the header promised, component by component.
bool MatchesPromise(const opj_image_t& img, const Promise& p) {
  if (img.numcomps != p.components || !img.comps) return false;
  const opj_image_comp_t& c0 = img.comps[0];
  if (c0.w != p.width || c0.h != p.height) return false;
  for (uint32_t i = 0; i < img.numcomps; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || !PrecisionUsable(c))
      return false;
  }
  return true;
}

}  // namespace

JP2_EXPORT int jp2_info(const char* path, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                        const char** codecName) {
  try {
    Decoder d;
    Promise p;
    if (!ReadHeader(path, d, p)) return 0;
    if (width) *width = static_cast<int32_t>(p.width);
    if (height) *height = static_cast<int32_t>(p.height);
    if (bytesPerPixel) *bytesPerPixel = p.bytesPerPixel;
    if (codecName) *codecName = p.container == Container::kJp2 ? "jp2" : "jpc";
    return 1;
  } catch (...) {
    return 0;
  }
}

JP2_EXPORT int jp2_read(const char* path, uint8_t* dest, int64_t destSize) {
  try {
    Decoder d;
    Promise p;
    if (!dest || !ReadHeader(path, d, p)) return 0;
    if (destSize != p.width * p.height * p.bytesPerPixel) return 0;
    if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream))
      return 0;
    if (!MatchesPromise(*d.image, p)) return 0;
    Deliver(*d.image, p, dest);
    return 1;
  } catch (...) {
    return 0;
  }
}
