// The POSIX layer reads regular files only: a FIFO, a device or a folder
// named like a picture is a file error (6) at once, never a wait in open();
// a symbolic link to a picture still reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plugin/entry.h"
#include "tests/support/run_folder.h"

namespace {

int32_t Picture(const std::string& path) {
  void* header = nullptr;
  void* pixels = nullptr;
  int32_t rc = PictureCall(&kSystemPlatform, path.c_str(), 0, 0, &header, &pixels, nullptr, 0);
  if (rc == SPI_OK) {
    kSystemPlatform.free_moveable(nullptr, header);
    kSystemPlatform.free_moveable(nullptr, pixels);
  }
  return rc;
}

int32_t Info(const std::string& path) {
  PictureInfo info;
  return PictureInfoCall(&kSystemPlatform, path.c_str(), 0, 0, &info);
}

TEST(PosixFiles, OnlyRegularFilesAreRead) {
  const std::string fifo = RunFolder() + "/waiting.gd";
  const std::string folder = RunFolder() + "/folder.gd";
  const std::string link = RunFolder() + "/link.hhp";
  const std::string device = RunFolder() + "/zero.gd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(VESK_SAMPLES_DIR "/shapes.hhp", link.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  struct Case {
    std::string path;
    int32_t rc;
  } cases[] = {{fifo, SPI_FILE_ERROR}, {folder, SPI_FILE_ERROR}, {device, SPI_FILE_ERROR},
               {link, SPI_OK}, {VESK_SAMPLES_DIR "/testcard-gd2-lz.gd", SPI_OK}};
  for (const Case& c : cases) {
    EXPECT_EQ(Picture(c.path), c.rc) << c.path;
    EXPECT_EQ(Info(c.path), c.rc) << c.path;
  }
  rmdir(folder.c_str());
  unlink(fifo.c_str());
}

}  // namespace
