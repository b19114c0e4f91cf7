// Codec library binders: with every library present the tables stay whole;
// the GIF writer binder removes only the GIF writer row when giflib lacks a
// function.
#include <gtest/gtest.h>

#include "Conform.h"
#include "FFBasic.h"
#include "FileFmtDef.h"
#include "GifDef.h"
#include "LibLoader.h"

namespace {

class Binders : public ::testing::Test {
 protected:
  void SetUp() override { FileFmtDef::FFRestoreTables(); }
  void TearDown() override {
    GifDef::GifRestoreNames();
    FileFmtDef::FFRestoreTables();
  }
};

TEST_F(Binders, AllLibrariesPresentKeepTheTables) {
  Conform::BindLibraries();
  for (int32_t id : {4, 8, 9}) {
    FileFmtDef::FileFmtEntry row;
    EXPECT_TRUE(FFBasic::FFFindById(FFBasic::kReaders, id, row)) << id;
    EXPECT_TRUE(FFBasic::FFFindById(FFBasic::kWriters, id, row)) << id;
  }
  EXPECT_TRUE(GifDef::GifLib().bound);
}

TEST_F(Binders, GifWriterRowGoesWhenAFunctionIsMissing) {
  GifDef::GifUnbind();
  GifDef::GifFunctionNames()[7] = "EGifPutExtensionFirst";  // giflib 4's name, absent in giflib 5
  GifDef::GifBind();
  EXPECT_FALSE(GifDef::GifLib().bound);
  EXPECT_NE(LibLoader::LastLoaderNote().find("EGifPutExtensionFirst"), std::string::npos);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/a.gif", FFBasic::kWriters), FFBasic::kUnknownFormat);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/a.gif", FFBasic::kReaders), 4);  // reading needs no library

  GifDef::GifRestoreNames();
  FileFmtDef::FFRestoreTables();
  GifDef::GifBind();
  EXPECT_TRUE(GifDef::GifLib().bound);
}

}  // namespace
