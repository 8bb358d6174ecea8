# Writes QUILLO_DESKTOP_ENTRY from QUILLO_DESKTOP_TEMPLATE for the viewer at
# CMAKE_INSTALL_PREFIX/bin/quillo (DESTDIR is not part of the path the
# entry runs). A path with blanks or quoting characters goes into Exec in
# double quotes, with ", `, $ and \ escaped for the quoting rule and then
# every backslash doubled for the string rule of desktop entries. A % is
# written %%, inside quotes or not: Exec reads any other % as a field code.
set(QUILLO_TRY_EXEC "${CMAKE_INSTALL_PREFIX}/bin/quillo")
set(QUILLO_EXEC "${QUILLO_TRY_EXEC}")
if(QUILLO_EXEC MATCHES "[] \t\"'\\\\$`<>~|&;*?#()[]")
  string(REPLACE "\\" "\\\\\\\\" QUILLO_EXEC "${QUILLO_EXEC}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" QUILLO_EXEC "${QUILLO_EXEC}")
  set(QUILLO_EXEC "\"${QUILLO_EXEC}\"")
endif()
string(REPLACE "%" "%%" QUILLO_EXEC "${QUILLO_EXEC}")
configure_file("${QUILLO_DESKTOP_TEMPLATE}" "${QUILLO_DESKTOP_ENTRY}" @ONLY)
