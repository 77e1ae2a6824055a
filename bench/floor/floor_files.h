// The front-end files the floor program serves, embedded at build time (embed.cmake).
#pragma once

#include <cstddef>

struct FloorFile {
  const char* path;  // "/index.html"
  const unsigned char* begin;
  const unsigned char* end;
};

extern const FloorFile floor_files[];
extern const std::size_t floor_file_count;
