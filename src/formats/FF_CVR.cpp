// FF_CVR: Cine recordings. The external decoder is absent from this system,
// so each entry point reports the format as unsupported (12:5) instead of
// touching the file.
#include "FF_CVR.h"

#include "Errors.h"

namespace FF_CVR {

namespace {
constexpr int32_t kGroupMovie = 12;
constexpr int32_t kMovieNotSupported = 5;  // "Movie format not supported."
}  // namespace

void CvrOpen(CvrFile& cvr, const std::string&) {
  Errors::Monitored("FF_CVR.CvrOpen", [&] {
    cvr = CvrFile{};
    Errors::SetError(kGroupMovie, kMovieNotSupported, 1);
  });
}

void CvrLoad(CvrFile&, ImgBasic::Qimg&, int32_t) {
  Errors::Monitored("FF_CVR.CvrLoad", [&] { Errors::SetError(kGroupMovie, kMovieNotSupported, 1); });
}

// Nothing can be open: closing only clears the record.
void CvrClose(CvrFile& cvr) { cvr = CvrFile{}; }

void CvrInfo(const std::string&, FFBasic::FFInfoRec&) {
  Errors::Monitored("FF_CVR.CvrInfo", [&] { Errors::SetError(kGroupMovie, kMovieNotSupported, 1); });
}

void CvrLoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg*) {
  Errors::Monitored("FF_CVR.CvrLoad", [&] {
    CvrFile cvr;
    CvrOpen(cvr, path);
    CvrLoad(cvr, img, 1);
  });
}

}  // namespace FF_CVR
