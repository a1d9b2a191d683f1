#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "ui/package_file.h"

namespace tbr {
namespace {

// Only regular files of 1 to the limit's bytes are read; nothing can block or flood.
TEST(PackageFileTest, ReadsOnlyRegularFilesUpToTheLimit) {
  QTemporaryDir dir;
  const auto path = [&](const char* name) {
    return dir.filePath(QString::fromLatin1(name)).toStdString();
  };
  std::ofstream(path("four")) << "abcd";
  std::ofstream(path("empty"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

  const auto four = ReadPackageFile(path("four"), 4);
  ASSERT_TRUE(four);
  EXPECT_EQ(std::string(four->begin(), four->end()), "abcd");
  EXPECT_FALSE(ReadPackageFile(path("four"), 3)) << "over the limit";
  EXPECT_FALSE(ReadPackageFile(path("empty")));
  EXPECT_FALSE(ReadPackageFile(path("fifo"))) << "a FIFO must neither block nor be read";
  EXPECT_FALSE(ReadPackageFile("/dev/zero"));
  EXPECT_FALSE(ReadPackageFile(dir.path().toStdString()));
  EXPECT_FALSE(ReadPackageFile(path("missing")));

  // Each refusal says why, for the box that names the file.
  std::string problem;
  EXPECT_FALSE(ReadPackageFile(path("four"), 3, &problem));
  EXPECT_EQ(problem, "too large (4 bytes; at most 3)");
  EXPECT_FALSE(ReadPackageFile(path("fifo"), 4, &problem));
  EXPECT_EQ(problem, "not a regular file");
  EXPECT_FALSE(ReadPackageFile(path("empty"), 4, &problem));
  EXPECT_EQ(problem, "empty file");
}

}  // namespace
}  // namespace tbr
