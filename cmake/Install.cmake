# Installs Vellox as one program folder, which is also its work folder
# ("Settings"/"Location": vellox.log and the help page live there):
#   PREFIX/vellox, PREFIX/vellox-monitor, PREFIX/vellox-help.html
#   PREFIX/share/applications/vellox.desktop   menu entry, absolute paths into PREFIX
#   PREFIX/share/icons/hicolor/scalable/apps/vellox.svg
#   PREFIX/share/man/man1/vellox-monitor.1
# `cmake --install BUILD --prefix PREFIX`; the menu entry is written at install
# time, so it names the prefix actually given.
if(TARGET vellox-monitor)
  install(TARGETS vellox-monitor RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vellox-monitor.1 DESTINATION share/man/man1)
endif()
if(TARGET vellox)
  install(TARGETS vellox RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/vellox-help.html DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/icon102.svg
          DESTINATION share/icons/hicolor/scalable/apps RENAME vellox.svg)
  install(CODE "
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"${PROJECT_SOURCE_DIR}/resources/vellox.desktop\" entry)
    string(REPLACE \"Exec=vellox\" \"Exec=\\\"\${CMAKE_INSTALL_PREFIX}/vellox\\\"\" entry \"\${entry}\")
    string(REPLACE \"Icon=vellox\"
           \"Icon=\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/vellox.svg\" entry \"\${entry}\")
    string(APPEND entry \"Path=\${CMAKE_INSTALL_PREFIX}\\n\")
    message(STATUS \"Installing: \${prefix}/share/applications/vellox.desktop\")
    file(WRITE \"\${prefix}/share/applications/vellox.desktop\" \"\${entry}\")
  ")
endif()
# The system service template, PREFIX/lib/systemd/system/vellox-monitor@.service,
# naming the installed vellox-monitor (written at install time, like the menu entry).
if(TARGET vellox-monitor)
  install(CODE "
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(VELLOX_MONITOR \"\${CMAKE_INSTALL_PREFIX}/vellox-monitor\")
    message(STATUS \"Installing: \${prefix}/lib/systemd/system/vellox-monitor@.service\")
    configure_file(\"${PROJECT_SOURCE_DIR}/resources/vellox-monitor@.service.in\"
                   \"\${prefix}/lib/systemd/system/vellox-monitor@.service\" @ONLY)
  ")
endif()
