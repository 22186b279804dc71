# Installs Vellox like a desktop tool:
#   bin/vellox, bin/vellox-monitor           the programs
#   share/vellox/vellox-help.html            the help page (the program opens it
#                                            from its work folder, "Settings"/"Location")
#   share/applications/vellox.desktop        the application menu entry
#   share/icons/hicolor/scalable/apps/vellox.svg
#   share/man/man1/vellox-monitor.1
# `cmake --install BUILD --prefix PREFIX` (~/.local for one user).
include(GNUInstallDirs)

if(TARGET vellox-monitor)
  install(TARGETS vellox-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vellox-monitor.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET vellox)
  install(TARGETS vellox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/vellox-help.html
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vellox)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/vellox.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/icon102.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vellox.svg)
endif()
