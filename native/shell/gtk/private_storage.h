// Everything the program writes is the user's alone: the file-creation mask of the process (and
// so of the web processes it starts) and the modes of its data and cache folders.
#pragma once

#include <string>
#include <type_traits>

namespace korvane::shell::gtk {

// Once, before anything is written or any child process starts: files and folders created from
// now on are private (umask 077), and the folders given are made 0700, with every folder in them
// 0700 and every file 0600, also when an earlier run left them wider. Creates missing folders.
void make_storage_private(const std::string& data_dir, const std::string& cache_dir);

// The file-creation mask the process had before make_storage_private, and a swap of the mask.
unsigned int user_umask();
unsigned int swap_umask(unsigned int mask);

// Runs `launch` with the user's own file-creation mask: for programs the shell starts on the
// user's behalf (the default browser, the file manager), which must not inherit ours. Main thread.
template <class F>
auto with_user_umask(F&& launch) -> std::invoke_result_t<F&> {
  struct Restore {
    unsigned int ours;
    ~Restore() { swap_umask(ours); }
  } restore{swap_umask(user_umask())};
  return launch();
}

}  // namespace korvane::shell::gtk
