// FileInputs: pictures named one by one ("pressola-cli FILE... OUTPUT")
// instead of a folder to scan. The names are checked before anything is
// written, become an input list for the ordinary run (no duplicate search),
// and go straight into the output folder: photo.jpg becomes OUTPUT/photo.jpg,
// or the first free "photo (2).jpg" when that name is taken, since the run
// never replaces a file.
#pragma once

#include <string>
#include <vector>

#include "InputScan.h"
#include "OutputFolder.h"

namespace FileInputs {

// Does a single input argument ask for the folder form? Yes for a folder,
// and for a missing path that does not look like a picture's name (so that
// "pressola-cli Holidy OUT" still says the folder does not exist).
bool NamesFolder(const std::string& path, const std::string& readableList);

// Makes `page` (its list, totals and input folder, the deepest folder that
// holds every file) from the files named by `paths`, relative to the working
// folder. A path that is missing, a folder, not a regular file or unreadable
// makes the whole list unusable, so that a typing error is caught before
// anything is written: the message is returned and the list left empty. A
// file named twice (also through another path or a link) is listed once.
std::string ListFiles(const std::vector<std::string>& paths, InputScan::QInputPage& page);

// The folder the files are written into. Refused: empty, an existing file,
// on an optical drive, a system folder, or the folder of one of the files
// (the copies would land beside their originals as "name (2).jpg"). A
// missing folder is created by the run, unless its name looks like a
// picture's: "pressola-cli photo.jpg small.jpg" more likely wants an output
// file than a folder called small.jpg.
OutputFolder::Validation ValidateOutput(const InputScan::QInputList& items, const std::string& output,
                                        const std::string& readableList);

}  // namespace FileInputs
