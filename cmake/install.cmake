# What `cmake --install` puts under the prefix, and the .deb that `make
# package` wraps around the same files.
include(GNUInstallDirs)
set(QUORVANDEL_CONTACT "quorvandel developers <dev@quorvandel.example>")

install(TARGETS quorvandel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# With --strip (make install, and the package) the program also loses the
# compiler's notes, which a plain strip keeps.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvandel\" COMMAND_ERROR_IS_FATAL ANY)
  endif()
")

# The manual page and the change log go compressed as Debian wants them: with
# gzip -9n, no name or time stamp, so that the same text gives the same bytes.
# The copyright file is the licence in Debian's machine-readable form.
set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
foreach(page quorvandel.1 changelog)
  add_custom_command(OUTPUT ${docs}/${page}.gz
    COMMAND gzip -9n < ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page} > ${docs}/${page}.gz
    DEPENDS doc/${page})
endforeach()
add_custom_target(docs ALL DEPENDS ${docs}/quorvandel.1.gz ${docs}/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nPermission" "Permission" terms "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" terms " ${terms}")
file(WRITE ${docs}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quorvandel
Upstream-Contact: ${QUORVANDEL_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${terms}")

install(FILES ${docs}/quorvandel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/config.example.toml ${docs}/changelog.gz ${docs}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_DESCRIPTION "quorvandel talks to a self-hosted assistant server over its HTTP JSON
interface. It reads the deployment's settings file, sends one request and
prints the reply: chat streams an answer piece by piece as the model writes
it, ask prints a whole answer, status, models and users print what the
server reports, and doctor shows the settings in force and whether the
server answers.")
set(CPACK_PACKAGE_CONTACT "${QUORVANDEL_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibdeps finds the oldest libcurl4 that has the functions the program
# calls; the options it sets need a newer one, and an older libcurl refuses
# them at run time. A dependency of our own beside it would name libcurl4
# twice, so shlibdeps is told the newer one, through the shlibs.local file
# that it reads in the directory it runs in, which CPack makes and removes.
set(shlibsLocal ${CMAKE_CURRENT_BINARY_DIR}/deb_shlibs_local.cmake)
file(WRITE ${shlibsLocal} "file(WRITE \"\${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local\"
  \"libcurl 4 libcurl4 (>= ${QUORVANDEL_CURL_VERSION})\\n\")
")
set(CPACK_PRE_BUILD_SCRIPTS ${shlibsLocal})
include(CPack)
