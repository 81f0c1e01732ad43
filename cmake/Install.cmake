# What `cmake --install <build> --prefix <prefix>` puts in place (DESTDIR is honoured):
#   <prefix>/bin/tavrin                      the browser, finding its library through
#                                            RPATH $ORIGIN/../lib, so any prefix works
#   <prefix>/lib/libTavrinCore.so*           the library
#   <prefix>/libexec/tavrin/tavrin           the command-line client (cli/ installs it)
#   <prefix>/share/applications/app.tavrin.browser.desktop   Exec=<prefix>/bin/tavrin %U
#   <prefix>/share/icons/hicolor/scalable/apps/app.tavrin.browser.svg
# Installing never registers the browser as anyone's default handler: as the only handler
# of x-scheme-handler/tavrin the desktop picks it without being told, and http and https
# stay the person's own choice.

set_target_properties(tavrin PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
install(TARGETS tavrin RUNTIME DESTINATION bin)
install(TARGETS TavrinCore LIBRARY DESTINATION lib NAMELINK_SKIP)

# The command-line client agents call from the terminal is installed by cli/CMakeLists.txt
# (RUNTIME DESTINATION libexec/tavrin); the terminal puts that folder on its PATH.

install(FILES ${CMAKE_SOURCE_DIR}/data/app.tavrin.browser.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# Exec names the installed binary, so the desktop entry is written at install time, when
# the prefix (possibly given by --prefix) is known.
install(CODE "
    set(TAVRIN_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/data/app.tavrin.browser.desktop.in\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")
