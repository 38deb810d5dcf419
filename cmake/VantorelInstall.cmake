# What `cmake --install` (and so `make install`, `make deb`) puts where, in the
# layout distributions use. Paths are relative to CMAKE_INSTALL_PREFIX unless
# given absolute; the Makefile's per-user install gives the plug-in folders as
# ~/.lv2 and ~/.vst3, the folders hosts search for one user.
#
#   <prefix>/lib/lv2/VantorelTilt.lv2            LV2 bundle
#   <prefix>/lib/vst3/VantorelTilt.vst3          VST3 bundle
#   <prefix>/bin/vantorel-tilt                   command-line tool
#   <prefix>/bin/vantorel-tilt-standalone        Standalone app
#   <prefix>/share/man/man1/vantorel-tilt*.1     their manual pages
#   <prefix>/share/applications/…desktop         the app's desktop entry
#   <prefix>/share/icons/hicolor/scalable/apps/  and its icon

include(GNUInstallDirs)

set(VANTOREL_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Where the LV2 bundle goes (relative to the prefix, or absolute)")
set(VANTOREL_INSTALL_VST3DIR "lib/vst3" CACHE STRING "Where the VST3 bundle goes (relative to the prefix, or absolute)")

set(desktop_id audio.orvane.VantorelTilt)

if(VANTOREL_BUILD_PLUGIN AND TARGET VantorelTilt_LV2)
    install(DIRECTORY "$<TARGET_FILE_DIR:VantorelTilt_LV2>"
            DESTINATION "${VANTOREL_INSTALL_LV2DIR}" USE_SOURCE_PERMISSIONS)
endif()

if(VANTOREL_BUILD_PLUGIN AND TARGET VantorelTilt_VST3)
    get_target_property(vst3_bundle VantorelTilt_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${vst3_bundle}"
            DESTINATION "${VANTOREL_INSTALL_VST3DIR}" USE_SOURCE_PERMISSIONS)
endif()

if(VANTOREL_BUILD_PLUGIN AND TARGET VantorelTilt_Standalone)
    install(PROGRAMS "$<TARGET_FILE:VantorelTilt_Standalone>"
            DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME vantorel-tilt-standalone)
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/man/vantorel-tilt-standalone.1"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/desktop/${desktop_id}.desktop"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/desktop/${desktop_id}.svg"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps")
endif()

install(TARGETS vantorel-tilt RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(VANTOREL_MANPAGE)
    install(FILES "${VANTOREL_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
