// The data and cache folders made private: what is in them becomes the user's alone, and no
// symbolic link is followed, the folder itself included.
#include "private_storage.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using korvane::shell::gtk::make_storage_private;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void set_mode(const fs::path& path, unsigned mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

// Runs the call and gives the process its own file-creation mask back.
void make_private(const fs::path& data, const fs::path& cache) {
  make_storage_private(data.string(), cache.string());
  korvane::shell::gtk::swap_umask(korvane::shell::gtk::user_umask());
}

// Outside the data folder: a folder with a file in it, both wide open, for links to point at.
struct Outside {
  explicit Outside(const fs::path& root) : dir(root / "outside"), file(dir / "kept.txt") {
    fs::create_directories(dir);
    std::ofstream(file) << "x";
    set_mode(dir, 0755);
    set_mode(file, 0644);
  }
  void expect_untouched() const {
    EXPECT_EQ(mode_of(dir), 0755u);
    EXPECT_EQ(mode_of(file), 0644u);
  }
  fs::path dir, file;
};

TEST(PrivateStorage, MakesEverythingInsidePrivateAndFollowsNoLinkThere) {
  korvane::test::TempDir tmp("korvane-private");
  const Outside outside(tmp.path());
  const fs::path data = tmp.path() / "data";
  tmp.write("data/a.txt", "a");
  tmp.write("data/sub/deeper/b.txt", "b");
  tmp.write("data/locked/c.txt", "c");
  set_mode(data, 0755);
  set_mode(data / "a.txt", 0666);
  set_mode(data / "sub", 0775);
  set_mode(data / "sub/deeper", 0755);
  set_mode(data / "sub/deeper/b.txt", 0644);
  set_mode(data / "locked/c.txt", 0644);
  set_mode(data / "locked", 0);  // left so by an earlier run: made private, and what is in it too
  fs::create_symlink(outside.dir, data / "sub/to-folder");
  fs::create_symlink(outside.file, data / "to-file");

  make_private(data, tmp.path() / "cache/deep");

  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "a.txt"), 0600u);
  EXPECT_EQ(mode_of(data / "sub"), 0700u);
  EXPECT_EQ(mode_of(data / "sub/deeper"), 0700u);
  EXPECT_EQ(mode_of(data / "sub/deeper/b.txt"), 0600u);
  EXPECT_EQ(mode_of(data / "locked"), 0700u);
  EXPECT_EQ(mode_of(data / "locked/c.txt"), 0600u);
  EXPECT_TRUE(fs::is_symlink(data / "sub/to-folder"));
  EXPECT_TRUE(fs::is_symlink(data / "to-file"));
  outside.expect_untouched();
  // A missing folder is made, private, with the folders above it.
  EXPECT_EQ(mode_of(tmp.path() / "cache/deep"), 0700u);
}

// A data folder that is itself a link is left as it is: neither its target nor anything in it
// changes mode, however the folder's name is written.
TEST(PrivateStorage, LeavesTheTargetOfAFolderThatIsALinkAlone) {
  for (const char* tail : {"", "/", "//"}) {
    SCOPED_TRACE(std::string("data") + tail);
    korvane::test::TempDir tmp("korvane-private");
    const Outside outside(tmp.path());
    fs::create_symlink(outside.dir, tmp.path() / "data");
    fs::create_symlink(outside.dir, tmp.path() / "cache");

    make_private(tmp.path().string() + "/data" + tail, tmp.path().string() + "/cache" + tail);

    outside.expect_untouched();
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "data"));
  }
}

}  // namespace
