#include "private_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string_view>

#include <glib.h>

namespace korvane::shell::gtk {
namespace {

constexpr mode_t PRIVATE_MASK = 077;
std::atomic<mode_t> g_user_umask{022};

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder `name` in `at`, opened without following a link and made 0700 (one that its owner
// could not read is made so first); -1 when it is a link, no folder, or cannot be opened.
int open_private_folder(int at, const char* name) {
  constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(at, name, FLAGS);
  if (fd < 0 && errno == EACCES && ::fchmodat(at, name, 0700, AT_SYMLINK_NOFOLLOW) == 0)
    fd = ::openat(at, name, FLAGS);
  if (fd >= 0) ::fchmod(fd, 0700);
  return fd;
}

// The regular file `name` in `at` made 0600, not through a link.
void make_file_private(int at, const char* name) {
  if (::fchmodat(at, name, 0600, AT_SYMLINK_NOFOLLOW) == 0 || errno != EOPNOTSUPP) return;
  // The C library changes a mode without following only through /proc; without it, through the
  // file opened without following.
  const int fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, 0600);
  ::close(fd);
}

// Everything below the open folder `fd` (which this takes): folders 0700, regular files 0600.
// Links, and whatever else is not a folder or a regular file, are left as they are.
void make_contents_private(int fd) {
  const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (const int sub = open_private_folder(fd, entry->d_name); sub >= 0) make_contents_private(sub);
    } else if (S_ISREG(st.st_mode)) {
      make_file_private(fd, entry->d_name);
    }
  }
}

// No symbolic link is followed, the folder `top` itself included: a link inside it keeps pointing
// where it points, and when `top` is a link, neither its target nor anything below that changes
// mode (what the program writes there is still private by the file-creation mask). The folders
// above `top` are reached as the path says, through links too.
void make_private(std::string top) {
  while (top.size() > 1 && top.back() == '/') top.pop_back();  // a trailing "/" would follow a link
  if (g_mkdir_with_parents(top.c_str(), 0700) != 0) return;
  if (const int fd = open_private_folder(AT_FDCWD, top.c_str()); fd >= 0) make_contents_private(fd);
}

}  // namespace

void make_storage_private(const std::string& data_dir, const std::string& cache_dir) {
  g_user_umask = ::umask(PRIVATE_MASK);
  make_private(data_dir);
  make_private(cache_dir);
}

unsigned int user_umask() { return g_user_umask.load(); }

unsigned int swap_umask(unsigned int mask) { return ::umask(static_cast<mode_t>(mask)); }

}  // namespace korvane::shell::gtk
