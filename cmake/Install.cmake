# Install rules and the Debian package.
#
#   cmake --install build --prefix P      programs in P/bin, codec libraries in
#                                         P/lib/pressola, help, desktop entry,
#                                         icons, AppStream data, man pages,
#                                         bash completion and the file
#                                         managers' folder menus below P/share
#   cd build && cpack -G DEB              pressola_<version>_amd64.deb
#
# The loader finds the codec libraries relative to the program
# (<bin>/../lib/pressola, see LibLoader::kInstalledLibFolder), so the two
# folders are fixed rather than taken from GNUInstallDirs' variables, which
# Debian's multiarch rules would move.
include(GNUInstallDirs)
set(PRESSOLA_INSTALL_BINDIR bin)
set(PRESSOLA_INSTALL_PKGLIBDIR lib/pressola)
set(PRESSOLA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/pressola)
set(data ${CMAKE_SOURCE_DIR}/data)

# Programs and the codec libraries they load at run time.
foreach(program pressola-cli pressola)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${PRESSOLA_INSTALL_BINDIR})
  endif()
endforeach()
foreach(codec jpg jp2)
  if(TARGET ${codec})
    install(TARGETS ${codec} LIBRARY DESTINATION ${PRESSOLA_INSTALL_PKGLIBDIR})
  endif()
endforeach()

# Help pages (the wizard's Help button opens index.html).
if(EXISTS ${CMAKE_SOURCE_DIR}/doc/index.html)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/doc/ DESTINATION ${PRESSOLA_INSTALL_DOCDIR})
endif()
# Debian keeps every package's terms in its doc folder.
install(FILES ${data}/copyright DESTINATION ${PRESSOLA_INSTALL_DOCDIR})

# Man pages, compressed as Debian keeps them.
set(man_pages pressola-cli.1)
if(TARGET pressola)
  list(APPEND man_pages pressola.1)
endif()
set(man_outputs)
foreach(page ${man_pages})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${data}/man/${page} > ${out}
    DEPENDS ${data}/man/${page}
    COMMENT "Compressing man page ${page}")
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(pressola_man ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${data}/completion/pressola-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The desktop integration belongs to the wizard.
if(TARGET pressola)
  install(FILES ${data}/pressola.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${data}/pressola.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${data}/pressola.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES ${data}/example.pressola.Pressola.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # "Optimize photos with Pressola" on folders in the file manager: a
  # Dolphin service menu, and a Nautilus extension that python3-nautilus
  # loads (the package suggests it; without it the file lies unused).
  install(FILES ${data}/servicemenus/pressola-optimize.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
  install(FILES ${data}/nautilus/pressola-nautilus.py DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions)
endif()

# The Debian package. Dependencies of the linked libraries are computed by
# dpkg-shlibdeps; libpng, libtiff and giflib are bound at run time by soname,
# which no tool can see, so they are named here.
set(CPACK_PACKAGE_NAME pressola)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo size optimizer: a smaller copy of a folder of photos")
set(CPACK_PACKAGE_DESCRIPTION
  "Pressola scans a folder of photos, leaves out byte-for-byte duplicates and
writes a complete, smaller copy: JPEG pictures are re-encoded at the chosen
quality and size limit and kept when clearly smaller; every other file is
copied unchanged. It comes as a desktop wizard (pressola) and a command-line
tool for scripts (pressola-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora <pressola@pressola.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pressola.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16, libtiff6, libgif7")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra0, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
