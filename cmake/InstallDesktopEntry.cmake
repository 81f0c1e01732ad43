# Run by `cmake --install`: writes the desktop entry with Exec naming <prefix>/bin/tavrin.
# Expects TAVRIN_DESKTOP_TEMPLATE; CMAKE_INSTALL_PREFIX is the prefix of this installation.

set(executable "${CMAKE_INSTALL_PREFIX}/bin/tavrin")
# A path with characters the Exec key reserves is quoted, with ", `, $ and \ escaped for
# the quoting and every \ escaped once more for the key's string value; % is doubled.
string(REPLACE "%" "%%" exec "${executable}")
if(exec MATCHES "[^A-Za-z0-9/._+,@=:-]")
    string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\\\"" exec "${exec}")
    string(REPLACE "`" "\\\\`" exec "${exec}")
    string(REPLACE "$" "\\\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
set(TAVRIN_DESKTOP_EXEC "${exec}")

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
set(entry "${destination}/app.tavrin.browser.desktop")
message(STATUS "Installing: ${entry}")
file(MAKE_DIRECTORY "${destination}")
configure_file("${TAVRIN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
