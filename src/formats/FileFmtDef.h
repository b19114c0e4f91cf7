// FileFmtDef: the reader and writer format tables.
//
// One row per format that can be read (25) and one per format that can be
// written (23). Row order matters: an extension finds the first row that lists
// it (".ogg" is video format 27, not audio 19). The first reader row and the
// sixth writer row belong to a video container of the media subsystem that
// is not built here; those slots stay empty (format id 0).
//
// The tables are mutable process-wide state: a binder whose codec library is
// missing clears its format's rows (FFBasic::FFRemoveFormat).
// FFRestoreTables puts the built-in rows back (tests use it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace FileFmtDef {

// Flag bits of a row.
enum FormatFlag : uint32_t {
  kFlagStill = 1,     // still image
  kFlagMoving = 2,    // animation or video
  kFlagSoundOnly = 4,
  kFlagPictures = 8,  // carries pictures
  kFlagSound = 16,    // carries sound
};

// Format ids used by the picture side of the system.
enum FormatId : int32_t {
  kFmtNone = 0,
  kFmtTGA = 1,
  kFmtPCX = 2,
  kFmtBMP = 3,
  kFmtGIF = 4,
  kFmtFLIC = 5,
  kFmtAVI = 6,
  kFmtJPEG = 8,
  kFmtPNG = 9,
  kFmtTIFF = 10,
  kFmtSGI = 13,
  kFmtRAS = 14,
  kFmtPNM = 15,
  kFmtBayer = 16,
  kFmtXPM = 17,
  kFmtCine = 20,
  kFmtJP2 = 23,
  kFmtUnknown = 2147483647,
};

// One table row; all fields empty/zero in a removed or omitted row. The texts
// hold at most 255 characters.
struct FileFmtEntry {
  int32_t formatId = 0;
  uint32_t flags = 0;
  std::string extensions;   // ".jpg.jpeg": each with its leading dot
  std::string shortName;    // "JPEG"
  std::string longName;
  std::string description;  // short and long name, for lists
};

inline constexpr int kReaderRows = 25;
inline constexpr int kWriterRows = 23;

using ReaderTable = std::array<FileFmtEntry, kReaderRows>;
using WriterTable = std::array<FileFmtEntry, kWriterRows>;

ReaderTable& Readers();
WriterTable& Writers();

// Puts the built-in rows back into both tables.
void FFRestoreTables();

}  // namespace FileFmtDef
