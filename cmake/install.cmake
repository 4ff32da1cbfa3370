# What `cmake --install` puts under the prefix, and the .deb that `make
# package` wraps around the same files.
include(GNUInstallDirs)

install(TARGETS quorvandel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# With --strip (make install, and the package) the program also loses the
# compiler's notes, which a plain strip keeps.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvandel\" COMMAND_ERROR_IS_FATAL ANY)
  endif()
")
install(FILES doc/quorvandel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/config.example.toml DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completions/quorvandel.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME quorvandel)
install(FILES completions/quorvandel.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
# zsh looks for packaged completions in /usr/share/zsh/vendor-completions and
# for local ones in site-functions under /usr/local, so the directory follows
# the prefix that is in force when installing: the .deb installs to /usr.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zshDir vendor-completions)
  else()
    set(zshDir site-functions)
  endif()
  file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/completions/_quorvandel\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${zshDir}\")
")

# `make install` and `make package` build only what they install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvandel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of a self-hosted assistant server")
set(CPACK_PACKAGE_CONTACT "quorvandel developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
