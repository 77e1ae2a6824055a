# Run by `cmake --install`: writes the desktop entry, whose Exec line only the install prefix
# decides, into $DESTDIR<prefix>/<datadir>/applications. Set by the caller: KORVANE_ENTRY_IN
# (the entry with @KORVANE_EXEC@ still in it), KORVANE_ENTRY_NAME (its file name), KORVANE_BINDIR,
# KORVANE_DATADIR (as GNUInstallDirs gives them) and KORVANE_EXE (the executable's file name).
foreach(_dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${KORVANE_${_dir}}")
    set(_${_dir} "${KORVANE_${_dir}}")
  else()
    set(_${_dir} "${CMAKE_INSTALL_PREFIX}/${KORVANE_${_dir}}")
  endif()
endforeach()

# The executable's path as one quoted argument of the Exec key: inside the quotes ", `, $ and \
# take a backslash, a % is doubled; then the value's own escaping doubles every backslash.
set(_exec "${_BINDIR}/${KORVANE_EXE}")
foreach(_c "\\" "\"" "`" "$")
  string(REPLACE "${_c}" "\\${_c}" _exec "${_exec}")
endforeach()
string(REPLACE "%" "%%" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _exec "\"${_exec}\"")

file(READ "${KORVANE_ENTRY_IN}" _entry)
string(REPLACE "@KORVANE_EXEC@" "${_exec}" _entry "${_entry}")
set(_file "${_DATADIR}/applications/${KORVANE_ENTRY_NAME}")
message(STATUS "Installing: $ENV{DESTDIR}${_file}")
file(WRITE "$ENV{DESTDIR}${_file}" "${_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
