// FileFmtDef: the built-in rows of the reader and writer tables and their
// mutable working copies.
#include "FileFmtDef.h"

namespace FileFmtDef {
namespace {

// Built-in reader rows: format id, flag bits, extensions, short name, long name and list text. The
// flags add up from FormatFlag: 9 is still (1) plus pictures (8); 11 adds moving (2) for GIF; 10
// is moving plus pictures (FLIC, CINE); 26 is moving, pictures and sound (2+8+16); 20 is
// sound-only plus sound (4+16).
const ReaderTable& BuiltInReaders() {
  // Built once, on the first call, and never changed afterwards, so it stays the clean source for
  // Readers() and FFRestoreTables. The array holds exactly kReaderRows rows: one initializer too
  // many fails to compile, and one too few leaves an empty row at the end.
  static const ReaderTable rows = {{
      {},  // video container of the media subsystem (not built)
      {4, 11, ".gif.giff", "GIF", "Graphics Interchange Format", "GIF, Graphics Interchange Format"},
      {3, 9, ".bmp.dib.rle", "BMP", "Windows Device Independent Bitmap",
       "BMP/DIB, Windows Device Independent Bitmap"},
      {5, 10, ".flc.fli", "FLIC", "Autodesk FLIC", "FLIC/FLIC-Pro, Autodesk"},
      {14, 9, ".ras.sun.im1.rast", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
      {13, 9, ".rgb.rgba.bw.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
      {15, 11, ".pnm.ppm.pgm", "PNM", "Portable Image", "PNM, Portable Image"},
      {2, 9, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
      {9, 9, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
      {6, 26, ".avi.ivf.divx", "AVI", "Windows Audio Video Interleaved",
       "AVI, Windows Audio Video Interleaved"},
      {12, 20, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
      {8, 9, ".jpg.jpeg.jif.jfif.J.jpe", "JPEG", "Joint Photographic Experts Group",
       "JPEG, Joint Photographic Experts Group"},
      {10, 9, ".tif.tiff.tim", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
      {11, 26, ".mpg.mpeg.m1v.m2v.dat.vob.mpe", "MPEG", "Moving Pictures Experts Group",
       "MPEG, Moving Pictures Experts Group"},
      {1, 9, ".tga.targa", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
      {16, 9, ".bay.tp2", "BAY", "Bayer Image", "BAY, Bayer Image"},
      {17, 9, ".xpm.pm", "XPM", "X PixMap", "XPM, X PixMap"},
      {18, 20, ".mp3.mp2.m2a.mpa", "MPA", "MPEG Audio Layer I/II/III", "MPA, MPEG Audio Layer I/II/III"},
      {21, 20, ".ac3", "AC3", "Dolby Digital Compatible", "AC3, Dolby Digital Compatible"},
      {27, 26, ".ogv.ogg", "OGV", "Ogg Video/Audio", "OGV, Ogg Video/Audio"},
      {19, 20, ".ogg.oga", "OGA", "Ogg Audio", "OGA, Ogg Audio"},
      {20, 10, ".cin.cine", "CINE", "Vision Research Cine", "CINE, Vision Research Cine"},
      {23, 9, ".jp2.jpc.j2k.j2c", "JP2", "JPEG-2000 Image", "JP2, JPEG-2000 Image"},
      {25, 26, ".wmv.wm", "WMV", "Windows Media Video / Audio", "WMV, Windows Media Video / Audio"},
      {26, 20, ".wma", "WMA", "Windows Media Audio", "WMA, Windows Media Audio"},
  }};
  // Callers get the constant object and must copy it to change anything.
  return rows;
}

// Writer rows use the same layout as the reader rows but are a separate list. The same format can
// differ between the two tables: the GIF writer has flags 10 (moving plus pictures) where the
// reader has 11, and the writer rows list fewer extensions.
const WriterTable& BuiltInWriters() {
  // The array holds exactly kWriterRows rows, and the empty slot keeps its sixth position. Adding
  // or removing a row means changing kWriterRows in the header too.
  static const WriterTable rows = {{
      {21, 20, ".ac3", "AC3", "Dolby Digital Compatible", "AC3, Dolby Digital Compatible"},
      {6, 26, ".avi.divx", "AVI", "Windows Audio Video Interleaved",
       "AVI, Windows Audio Video Interleaved"},
      {3, 9, ".bmp.dib", "BMP", "Windows Device Independent Bitmap",
       "BMP/DIB, Windows Device Independent Bitmap"},
      {5, 10, ".flc", "FLIC", "Autodesk FLIC", "FLIC/FLIC-Pro, Autodesk"},
      {4, 10, ".gif", "GIF", "Graphics Interchange Format", "GIF, Graphics Interchange Format"},
      {},  // video container of the media subsystem (not built)
      {23, 9, ".jp2.jpc", "JP2", "JPEG-2000 Image", "JP2, JPEG-2000 Image"},
      {8, 9, ".jpg.jpeg", "JPEG", "Joint Photographic Experts Group",
       "JPEG, Joint Photographic Experts Group"},
      {11, 26, ".mpg.mpeg.m1v.dat", "MPEG", "Moving Pictures Experts Group",
       "MPEG, Moving Pictures Experts Group"},
      {18, 20, ".mp2", "MPA", "MPEG Audio Layer II", "MP2, MPEG Audio Layer II"},
      {27, 26, ".ogv", "OGV", "Ogg Video/Audio", "OGV, Ogg Video/Audio"},
      {19, 20, ".ogg.oga", "OGA", "Ogg Audio", "OGA, Ogg Audio"},
      {2, 9, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
      {9, 9, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
      {15, 9, ".ppm.pnm", "PPM", "Portable PixelMap", "PPM, Portable PixelMap"},
      {14, 9, ".ras.sun.im1", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
      {13, 9, ".rgb.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
      {1, 9, ".tga", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
      {10, 9, ".tif.tiff", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
      {12, 20, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
      {26, 20, ".wma", "WMA", "Windows Media Audio", "WMA, Windows Media Audio"},
      {25, 26, ".wmv.wm", "WMV", "Windows Media Video / Audio", "WMV, Windows Media Video / Audio"},
      {17, 9, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"},
  }};
  return rows;
}

}  // namespace

// The working reader table that removals edit. It is copied from the built-in rows on the first
// call, and every later call returns that same object with whatever rows have been cleared since.
ReaderTable& Readers() {
  static ReaderTable table = BuiltInReaders();
  return table;
}

// The working writer table, built and shared the same way as Readers(). A binder whose library is
// missing clears its row here, as GifBind does for the GIF writer.
WriterTable& Writers() {
  static WriterTable table = BuiltInWriters();
  return table;
}

// Assigns whole arrays, so each row is copied back over the working one. The table objects
// themselves stay the same, so references that callers already hold remain valid and now show the
// restored rows.
void FFRestoreTables() {
  // Calling this before any Readers() call first builds the copy and then overwrites it with the
  // same rows, which does no harm.
  Readers() = BuiltInReaders();
  Writers() = BuiltInWriters();
}

}  // namespace FileFmtDef
