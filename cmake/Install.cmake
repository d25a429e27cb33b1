# What `cmake --install` puts where, in the layout Linux desktops look in: the programs in bin,
# the man page and shell completion, and, with the window program, its desktop entry, AppStream
# metainfo and icons in the hicolor theme. The icons are rendered from the one SVG source at
# build time.
include(GNUInstallDirs)

set(MORVANE_APP_ID org.example.morvane)
set(MORVANE_ICON_SOURCE ${PROJECT_SOURCE_DIR}/resources/morvane.svg)
set(MORVANE_ICON_SIZES 16 32 48 128)

install(TARGETS morvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Shell completion, where bash-completion and zsh look for it (by the command's name).
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/morvane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME morvane-cli)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/_morvane-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
# Debian's tools expect man pages and changelogs compressed; gzip -n keeps them reproducible.
find_program(MORVANE_GZIP gzip REQUIRED)
function(MorvaneGzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${MORVANE_GZIP} -9 -n -f ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(docDir ${PROJECT_BINARY_DIR}/doc)
MorvaneGzip(${MORVANE_CONFIGURED_RESOURCES}/morvane-cli.1 ${docDir}/morvane-cli.1.gz)
MorvaneGzip(${PROJECT_SOURCE_DIR}/resources/changelog ${docDir}/changelog.gz)
# The README, where a user of the package looks for it, compressed as Debian's tools would.
MorvaneGzip(${PROJECT_SOURCE_DIR}/README.md ${docDir}/README.md.gz)
add_custom_target(morvane-docs ALL DEPENDS ${docDir}/morvane-cli.1.gz ${docDir}/changelog.gz
                                           ${docDir}/README.md.gz)
install(FILES ${docDir}/morvane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET morvane)
  MorvaneGzip(${MORVANE_CONFIGURED_RESOURCES}/morvane.1 ${docDir}/morvane.1.gz)
  add_custom_target(morvane-window-man ALL DEPENDS ${docDir}/morvane.1.gz)
  install(FILES ${docDir}/morvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# Debian looks for the licence and the changelog under the package's name. Both programs carry
# the EFF's word list and the window program Liberation Sans inside them, so their licences
# follow the program's in the same file.
set(copyrightParts ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/resources/eff_large_wordlist-LICENSE)
if(TARGET morvane)
  list(APPEND copyrightParts ${PROJECT_SOURCE_DIR}/resources/LiberationSans-LICENSE)
endif()
set(copyright "")
foreach(part IN LISTS copyrightParts)
  file(READ ${part} text)
  if(copyright)
    string(APPEND copyright "\n")
  endif()
  string(APPEND copyright "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
endforeach()
file(WRITE ${docDir}/copyright "${copyright}")
install(FILES ${docDir}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
install(FILES ${docDir}/changelog.gz ${docDir}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)

# The desktop entry, metainfo and icons describe the window program, so they come with it
# (as does its man page, above).
if(TARGET morvane)
  install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${MORVANE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${MORVANE_CONFIGURED_RESOURCES}/${MORVANE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

endif()
if(TARGET morvane AND NOT EXISTS ${MORVANE_ICON_SOURCE})
  message(WARNING "No ${MORVANE_ICON_SOURCE}: the window program is installed without its icon")
elseif(TARGET morvane)
  find_program(MORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
  set(iconFiles)
  foreach(size IN LISTS MORVANE_ICON_SIZES)
    set(iconDir ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
    add_custom_command(
      OUTPUT ${iconDir}/${MORVANE_APP_ID}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${iconDir}
      COMMAND ${MORVANE_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
              --format=png --output=${iconDir}/${MORVANE_APP_ID}.png ${MORVANE_ICON_SOURCE}
      DEPENDS ${MORVANE_ICON_SOURCE}
      VERBATIM)
    list(APPEND iconFiles ${iconDir}/${MORVANE_APP_ID}.png)
    install(FILES ${iconDir}/${MORVANE_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  set(scalableDir ${PROJECT_BINARY_DIR}/icons/hicolor/scalable/apps)
  add_custom_command(
    OUTPUT ${scalableDir}/${MORVANE_APP_ID}.svg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${scalableDir}
    COMMAND ${CMAKE_COMMAND} -E copy ${MORVANE_ICON_SOURCE} ${scalableDir}/${MORVANE_APP_ID}.svg
    DEPENDS ${MORVANE_ICON_SOURCE}
    VERBATIM)
  list(APPEND iconFiles ${scalableDir}/${MORVANE_APP_ID}.svg)
  add_custom_target(morvane-icons ALL DEPENDS ${iconFiles})
  install(FILES ${scalableDir}/${MORVANE_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The package's programs carry no .comment section: it holds only the versions of the compilers
# that built them, which lintian counts as an unneeded section. scripts/package turns this on.
option(MORVANE_STRIP_COMMENT "Remove the .comment section from the installed programs" OFF)
if(MORVANE_STRIP_COMMENT)
  set(programs morvane-cli)
  if(TARGET morvane)
    list(APPEND programs morvane)
  endif()
  foreach(program IN LISTS programs)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()
