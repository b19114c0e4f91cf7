// Shots of the update-found window: with a description and a what's-new
// page, and the bare announcement with "What's new?" greyed out.
#include <memory>

#include "NetUpdate.h"
#include "ShotRegistry.h"
#include "UpdateForm.h"

namespace {

std::unique_ptr<QWidget> UpdateShot(bool withDetails) {
  auto checker = std::make_shared<NetUpdate::Net_Update>();
  checker->status = NetUpdate::kNewerRelease;
  checker->name = "Pressola";
  checker->version = "2011.1";
  checker->date = "2011-03-01";
  checker->downloadUrl = "https://pressola.example/download/";
  if (withDetails) {
    checker->whatsNewUrl = "https://pressola.example/news/";
    checker->infoLines = {"What is new in this release:",
                          "- Pictures are re-encoded up to twice as fast on multi-core computers.",
                          "- PNG and TIFF pictures with transparency keep a white background.",
                          "- The duplicates list can be sorted by folder.",
                          "- Fixes for very long folder names."};
  }
  auto form = std::make_unique<TfrmUpdate>(*checker);
  // The checker lives as long as the window that refers to it.
  QObject::connect(form.get(), &QObject::destroyed, [checker] {});
  return form;
}

const bool registered[] = {
    Screenshots::Register("update-found", [] { return UpdateShot(true); }),
    Screenshots::Register("update-found-plain", [] { return UpdateShot(false); }),
};

}  // namespace
