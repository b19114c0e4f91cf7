// JPEG streams built directly with libjpeg-turbo for the tests, so that the
// fixtures do not depend on the codec library under test: any colour space
// (grey, RGB, CMYK, YCCK), progressive or baseline, plus the segments a
// camera or an editor adds after SOI: an EXIF block with an orientation
// (written by a small TIFF writer of our own), a colour profile split into
// chunks, a multi-picture index. Also a reader for what a stream holds.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace jpegfix {

// A libjpeg compressor writing into memory: set it up through `cinfo`,
// write rows, and Finish() ends the stream and gives it.
struct MemoryCompressor {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  unsigned char* out = nullptr;
  unsigned long size = 0;

  MemoryCompressor() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
  }
  ~MemoryCompressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
  MemoryCompressor(const MemoryCompressor&) = delete;
  MemoryCompressor& operator=(const MemoryCompressor&) = delete;

  // Starts the stream and writes packed rows of `stride` bytes.
  void WriteAll(const std::vector<uint8_t>& pixels, size_t stride) {
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + static_cast<size_t>(cinfo.next_scanline) * stride;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  std::string Finish() {
    jpeg_finish_compress(&cinfo);
    return std::string(reinterpret_cast<char*>(out), size);
  }
};

// Encodes packed rows of `components` bytes (1 grey, 3 RGB, 4 CMYK) as
// `space` (JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK or JCS_YCCK).
inline std::string Encode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                          J_COLOR_SPACE space, int quality = 95) {
  MemoryCompressor c;
  c.cinfo.image_width = static_cast<JDIMENSION>(width);
  c.cinfo.image_height = static_cast<JDIMENSION>(height);
  c.cinfo.input_components = components;
  c.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_colorspace(&c.cinfo, space);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  c.WriteAll(pixels, static_cast<size_t>(width) * components);
  return c.Finish();
}

// What `cjpeg -quality Q -optimize [-progressive]` writes for packed grey or
// RGB rows: libjpeg-turbo's plain stream.
inline std::string CjpegReference(const std::vector<uint8_t>& pixels, int width, int height, int components,
                                  int quality, bool progressive) {
  MemoryCompressor c;
  c.cinfo.image_width = static_cast<JDIMENSION>(width);
  c.cinfo.image_height = static_cast<JDIMENSION>(height);
  c.cinfo.input_components = components;
  c.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  c.cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&c.cinfo);
  c.WriteAll(pixels, static_cast<size_t>(width) * components);
  return c.Finish();
}

// Smooth, asymmetric content: every turn or flip of it looks different.
inline std::vector<uint8_t> Gradient(int width, int height, int components) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        p[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : (x + 2 * y) * 255 / (width + 2 * height));
  return p;
}

// Decoded pixels of a stream (grey, RGB or CMYK as stored).
struct Decoded {
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  std::vector<uint8_t> pixels;
};
inline Decoded Decode(const std::string& stream) {
  Decoded d;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  d.progressive = cinfo.progressive_mode;
  d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

inline std::string Segment(int code, const std::string& payload) {
  std::string s{'\xFF', static_cast<char>(code)};
  size_t length = payload.size() + 2;
  s += static_cast<char>(length >> 8);
  s += static_cast<char>(length & 0xFF);
  return s + payload;
}

// The stream with `segments` inserted right after SOI.
inline std::string WithSegments(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// An APP1 EXIF payload whose IFD0 holds a few entries, the orientation among
// them (0 leaves it out), in big- or little-endian order, and a marker text.
inline std::string ExifPayload(int orientation, bool bigEndian, const std::string& note = "camera-serial-4711") {
  std::string t;
  auto u16 = [&](unsigned v) {
    if (bigEndian) {
      t += static_cast<char>(v >> 8);
      t += static_cast<char>(v & 0xFF);
    } else {
      t += static_cast<char>(v & 0xFF);
      t += static_cast<char>(v >> 8);
    }
  };
  auto u32 = [&](uint32_t v) {
    if (bigEndian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  t += bigEndian ? "MM" : "II";
  u16(42);
  u32(8);  // IFD0 right after the header
  const unsigned entries = orientation ? 3 : 2;
  const uint32_t noteOffset = 8 + 2 + entries * 12 + 4;
  u16(entries);
  u16(0x010F);  // Make, ASCII, pointing at the note
  u16(2);
  u32(static_cast<uint32_t>(note.size() + 1));
  u32(noteOffset);
  if (orientation) {
    u16(0x0112);
    u16(3);
    u32(1);
    u16(static_cast<unsigned>(orientation));
    u16(0);
  }
  u16(0x011A);  // XResolution, a RATIONAL elsewhere; only its entry matters
  u16(5);
  u32(1);
  u32(noteOffset);
  u32(0);  // no next IFD
  t += note;
  t += '\0';
  return std::string("Exif\0\0", 6) + t;
}

// A profile-shaped block of `size` bytes whose header names `space` ("RGB ",
// "GRAY", "CMYK"); the body is a pattern so that a lost or reordered chunk shows.
inline std::string Profile(const char* space, size_t size) {
  std::string p(size, '\0');
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  p[0] = static_cast<char>(size >> 24);
  p[1] = static_cast<char>(size >> 16);
  p[2] = static_cast<char>(size >> 8);
  p[3] = static_cast<char>(size);
  p.replace(16, 4, space, 4);
  p.replace(36, 4, "acsp");
  return p;
}

// The profile as APP2 chunks of at most `chunkBytes` data bytes each.
inline std::string ProfileSegments(const std::string& profile, size_t chunkBytes) {
  const size_t count = (profile.size() + chunkBytes - 1) / chunkBytes;
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    std::string payload("ICC_PROFILE\0", 12);
    payload += static_cast<char>(i + 1);
    payload += static_cast<char>(count);
    payload += profile.substr(i * chunkBytes, chunkBytes);
    out += Segment(0xE2, payload);
  }
  return out;
}

// A multi-picture index segment (its content does not matter here).
inline std::string PictureIndexSegment() { return Segment(0xE2, std::string("MPF\0MM\0\x2A\0\0\0\x08", 12)); }

// Header segments up to the first scan: (marker code, payload), SOF included.
inline std::vector<std::pair<int, std::string>> Segments(const std::string& s) {
  std::vector<std::pair<int, std::string>> out;
  size_t pos = 2;
  while (pos + 4 <= s.size() && static_cast<uint8_t>(s[pos]) == 0xFF) {
    int code = static_cast<uint8_t>(s[pos + 1]);
    if (code == 0xDA) break;
    size_t len = static_cast<uint8_t>(s[pos + 2]) * 256u + static_cast<uint8_t>(s[pos + 3]);
    if (len < 2 || pos + 2 + len > s.size()) break;
    out.emplace_back(code, s.substr(pos + 4, len - 2));
    pos += 2 + len;
  }
  return out;
}

// The colour profile a stream carries, reassembled from its chunks in order.
inline std::string CarriedProfile(const std::string& stream) {
  std::vector<std::string> chunks;
  for (auto& [code, payload] : Segments(stream)) {
    if (code != 0xE2 || payload.compare(0, 12, std::string("ICC_PROFILE\0", 12)) != 0 || payload.size() < 14) continue;
    size_t seq = static_cast<uint8_t>(payload[12]);
    if (chunks.size() < seq) chunks.resize(seq);
    chunks[seq - 1] = payload.substr(14);
  }
  std::string whole;
  for (auto& c : chunks) whole += c;
  return whole;
}

// Number of components in the frame header; 0 when there is none.
inline int FrameComponents(const std::string& stream) {
  for (auto& [code, payload] : Segments(stream))
    if ((code >= 0xC0 && code <= 0xC2) && payload.size() >= 6) return static_cast<uint8_t>(payload[5]);
  return 0;
}

inline bool HasSegment(const std::string& stream, int code, const std::string& prefix) {
  for (auto& [c, payload] : Segments(stream))
    if (c == code && payload.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Mean absolute difference of two equally sized pixel buffers.
inline double MeanDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum / static_cast<double>(a.size());
}

}  // namespace jpegfix
