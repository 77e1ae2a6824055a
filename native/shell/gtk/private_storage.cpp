#include "private_storage.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include <glib.h>

namespace korvane::shell::gtk {
namespace {

constexpr mode_t PRIVATE_MASK = 077;
std::atomic<mode_t> g_user_umask{022};

// No symbolic link is followed: a link inside the folder keeps pointing where it points.
void make_private(const std::string& top) {
  if (g_mkdir_with_parents(top.c_str(), 0700) != 0) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  ::chmod(top.c_str(), 0700);
  for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st))
      ::chmod(it->path().c_str(), 0700);
    else if (fs::is_regular_file(st))
      ::chmod(it->path().c_str(), 0600);
  }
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
