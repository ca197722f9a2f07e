# Run by `cmake --install`: writes the desktop entry with the installed
# program's absolute path, so a launcher starts it whether or not the prefix's
# bin folder is on PATH. Needs VEXTIL_DESKTOP_TEMPLATE and the install prefix.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/bin/vextil")
# A prefix the Exec quoting rules would have to escape is refused outright.
if(program MATCHES "[\"`$\\\\%\t\r\n]")
  message(FATAL_ERROR "The install prefix holds a character a desktop entry cannot carry: ${CMAKE_INSTALL_PREFIX}")
endif()
set(VEXTIL_DESKTOP_EXEC "\"${program}\"")
set(target "$ENV{DESTDIR}${prefix}/share/applications/vextil.desktop")
configure_file("${VEXTIL_DESKTOP_TEMPLATE}" "${target}" @ONLY)
message(STATUS "Installing: ${target}")
