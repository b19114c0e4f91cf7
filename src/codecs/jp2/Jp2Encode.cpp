// Jp2Encode: jp2_write over OpenJPEG.
//
// Takes pixels in the image record's order (grey, grey+alpha, blue-green-red,
// blue-green-red-alpha), stores them as 8-bit components red first, and
// writes a JP2 file or, for the code stream extensions, a bare code stream.
// The number of wavelet resolutions is lowered for small pictures, because
// OpenJPEG refuses a picture smaller than its coarsest resolution. A failed
// write removes the partial file it made.
#include <openjpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Jp2Codec.h"

#define JP2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 28;
constexpr int kDefaultResolutions = 6;
constexpr double kLosslessRate = 10000.0;

void Quiet(const char*, void*) {}

bool IsCodeStreamName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpc" || ext == ".j2k" || ext == ".j2c";
}

// Resolutions such that the coarsest one still holds at least one sample.
int Resolutions(int32_t width, int32_t height) {
  int levels = 1;
  for (int32_t side = std::min(width, height); side >= 2 && levels < kDefaultResolutions; side /= 2)
    ++levels;
  return levels;
}

struct Encoder {
  opj_image_t* image = nullptr;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  ~Encoder() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

// Component c of pixel i, red first (the source is blue first).
uint8_t SourceSample(const uint8_t* px, int32_t bytesPerPixel, uint32_t c) {
  if (bytesPerPixel >= 3 && c < 3) return px[2 - c];
  return px[c];
}

bool Encode(const std::string& path, const uint8_t* src, int32_t width, int32_t height,
            int32_t bytesPerPixel, double quality, bool& created) {
  Encoder e;
  const uint32_t n = static_cast<uint32_t>(bytesPerPixel);
  opj_image_cmptparm_t parms[4] = {};
  for (uint32_t c = 0; c < n; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = static_cast<uint32_t>(width);
    parms[c].h = static_cast<uint32_t>(height);
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  e.image = opj_image_create(n, parms, n >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  if (!e.image) return false;
  e.image->x0 = e.image->y0 = 0;
  e.image->x1 = static_cast<uint32_t>(width);
  e.image->y1 = static_cast<uint32_t>(height);
  if (n == 2 || n == 4) e.image->comps[n - 1].alpha = 1;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (uint32_t c = 0; c < n; ++c) {
    OPJ_INT32* out = e.image->comps[c].data;
    for (size_t i = 0; i < pixels; ++i) out[i] = SourceSample(src + i * n, bytesPerPixel, c);
  }

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  params.numresolution = Resolutions(width, height);
  params.tcp_mct = n >= 3 ? 1 : 0;
  if (quality > 0 && quality < kLosslessRate) {
    params.irreversible = 1;
    params.tcp_rates[0] = static_cast<float>(kLosslessRate / quality);
  } else {
    params.tcp_rates[0] = 0;  // lossless
  }

  e.codec = opj_create_compress(IsCodeStreamName(path) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  if (!e.codec) return false;
  opj_set_error_handler(e.codec, Quiet, nullptr);
  opj_set_warning_handler(e.codec, Quiet, nullptr);
  opj_set_info_handler(e.codec, Quiet, nullptr);
  if (!opj_setup_encoder(e.codec, &params, e.image)) return false;
  e.stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  if (!e.stream) return false;
  created = true;
  return opj_start_compress(e.codec, e.image, e.stream) && opj_encode(e.codec, e.stream) &&
         opj_end_compress(e.codec, e.stream);
}

}  // namespace

JP2_EXPORT int jp2_write(const char* path, const uint8_t* src, int32_t width, int32_t height,
                         int32_t bytesPerPixel, double quality) {
  if (!path || !src || width < 1 || height < 1 || bytesPerPixel < 1 || bytesPerPixel > 4 ||
      int64_t{width} * height > kMaxPixels)
    return 0;
  bool ok = false, created = false;
  try {
    ok = Encode(path, src, width, height, bytesPerPixel, quality, created);
  } catch (...) {
    ok = false;
  }
  if (!ok && created) std::remove(path);
  return ok ? 1 : 0;
}
