# Embeds the front-end files for the floor program: copies the text files with the service's
# origin put in place of the placeholder literal (as the asset packer does for the product), and
# writes an assembly file that includes every file's bytes and a table of paths.
#   cmake -DSRC_DIR=... -DOUT_DIR=... -DPLACEHOLDER=<KORVANE_SOURCE_ORIGIN> -DORIGIN=... -P embed.cmake
file(GLOB_RECURSE files RELATIVE ${SRC_DIR} ${SRC_DIR}/*)
list(SORT files)
file(MAKE_DIRECTORY ${OUT_DIR}/files)

function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

set(asm "    .section .rodata\n")
set(table "#include \"floor_files.h\"\n\nextern \"C\" {\n")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  if(IS_DIRECTORY ${SRC_DIR}/${rel})
    continue()
  endif()
  set(source ${SRC_DIR}/${rel})
  if(rel MATCHES "\\.(html|htm|html\\.bak|js|mjs|css|json|svg|txt)$")
    file(READ ${source} text)
    string(REPLACE "${PLACEHOLDER}" "${ORIGIN}" text "${text}")
    get_filename_component(dir ${OUT_DIR}/files/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    write_if_changed(${OUT_DIR}/files/${rel} "${text}")
    set(source ${OUT_DIR}/files/${rel})
  endif()
  string(APPEND asm "    .balign 16\n    .global floor_file_${index}\nfloor_file_${index}:\n"
                    "    .incbin \"${source}\"\n    .global floor_file_${index}_end\n"
                    "floor_file_${index}_end:\n")
  string(APPEND table "extern const unsigned char floor_file_${index}[];\n"
                      "extern const unsigned char floor_file_${index}_end[];\n")
  string(APPEND entries "    {\"/${rel}\", floor_file_${index}, floor_file_${index}_end},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
if(index EQUAL 0)
  set(entries "    {\"\", nullptr, nullptr},\n")
endif()
string(APPEND table "}\n\nconst FloorFile floor_files[] = {\n${entries}};\n"
                    "const std::size_t floor_file_count = ${index};\n")
write_if_changed(${OUT_DIR}/floor_files.S "${asm}")
write_if_changed(${OUT_DIR}/floor_files.cpp "${table}")
