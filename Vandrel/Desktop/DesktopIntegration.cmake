# The program as a Linux desktop installs it: the command `vandrel` in bin/, the helper programs in
# libexec/vandrel/ (the program finds them from its own folder, wherever the prefix lies), and under
# share/ the desktop entry, the icon in the hicolor theme, the AppStream metainfo and the manual page.
# Included from the folder that defines the Vandrel target, so its resources can embed the icon.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)

set(VANDREL_APPLICATION_ID "com.dorvale.Vandrel")
set(vandrel_desktop_folder ${CMAKE_CURRENT_SOURCE_DIR}/Desktop)
# Where the metainfo's screenshots are published: the files are Desktop/screenshots/, taken from the
# installed program on Xvfb (1280 by 760, the windows' default size).
set(VANDREL_SCREENSHOT_URL "https://dorvale.com/vandrel/screenshots" CACHE STRING
  "The web folder holding the screenshots the AppStream metainfo names")
# The day this version was released, for the metainfo's and the package changelog's entries.
set(VANDREL_RELEASE_DATE "2026-12-19")
set(VANDREL_PACKAGE_MAINTAINER "Vandrel developers <vandrel@dorvale.com>" CACHE STRING
  "The maintainer the Debian package and its changelog name")

set_target_properties(Vandrel PROPERTIES OUTPUT_NAME vandrel)
install(TARGETS Vandrel DESTINATION bin)

# The icon is drawn once as SVG; the PNG sizes of the theme are rendered from it by Qt at build time.
add_executable(vandrel_render_icon ${vandrel_desktop_folder}/RenderIcon.cpp)
target_link_libraries(vandrel_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(vandrel_icon_svg ${vandrel_desktop_folder}/${VANDREL_APPLICATION_ID}.svg)
set(vandrel_icon_sizes 16 22 24 32 48 64 128 256 512)
set(vandrel_icon_folder ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(vandrel_icon_pngs)
foreach(size ${vandrel_icon_sizes})
  list(APPEND vandrel_icon_pngs ${vandrel_icon_folder}/${size}x${size}/apps/${VANDREL_APPLICATION_ID}.png)
endforeach()
add_custom_command(OUTPUT ${vandrel_icon_pngs}
  # A sanitized build's renderer would report Qt's allocations that live until exit.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:vandrel_render_icon> ${vandrel_icon_svg} ${vandrel_icon_folder} ${VANDREL_APPLICATION_ID}
    ${vandrel_icon_sizes}
  DEPENDS vandrel_render_icon ${vandrel_icon_svg}
  COMMENT "Rendering the application icon"
  VERBATIM)

# The window icon: the rendered sizes up to 256, compiled into the program.
set(vandrel_window_icon_pngs ${vandrel_icon_pngs})
list(FILTER vandrel_window_icon_pngs EXCLUDE REGEX "/512x512/")
qt_add_resources(Vandrel vandrel_window_icon PREFIX "/vandrel/icon" BASE ${vandrel_icon_folder}
  FILES ${vandrel_window_icon_pngs})
target_compile_definitions(Vandrel PRIVATE VANDREL_APPLICATION_ID="${VANDREL_APPLICATION_ID}")

foreach(size ${vandrel_icon_sizes})
  install(FILES ${vandrel_icon_folder}/${size}x${size}/apps/${VANDREL_APPLICATION_ID}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${vandrel_icon_svg} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${vandrel_desktop_folder}/${VANDREL_APPLICATION_ID}.desktop DESTINATION share/applications)
configure_file(${vandrel_desktop_folder}/${VANDREL_APPLICATION_ID}.metainfo.xml.in
  ${CMAKE_CURRENT_BINARY_DIR}/${VANDREL_APPLICATION_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VANDREL_APPLICATION_ID}.metainfo.xml DESTINATION share/metainfo)

# The manual page and the package's documents, compressed as Debian keeps them (no name or time in
# the gzip header, so the same sources give the same bytes).
find_program(VANDREL_GZIP gzip REQUIRED)
set(vandrel_documents)
execute_process(COMMAND date -u -R -d "${VANDREL_RELEASE_DATE} 12:00" OUTPUT_VARIABLE vandrel_changelog_date
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${vandrel_desktop_folder}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
foreach(source ${vandrel_desktop_folder}/vandrel.1 ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  get_filename_component(document ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${document}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VANDREL_GZIP} ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND vandrel_documents ${compressed})
endforeach()
add_custom_target(vandrel_desktop_files ALL DEPENDS ${vandrel_icon_pngs} ${vandrel_documents})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vandrel.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${vandrel_desktop_folder}/copyright
  DESTINATION share/doc/vandrel)

# The installed layout, and the installed program started under Xvfb from a moved prefix, its Git runs
# recorded by the benchmarks' recording `git` and its screen watched by their outside launcher.
if(VANDREL_BUILD_TESTS)
  find_package(X11 REQUIRED)
  # The stand-in must not find itself: it runs the Git in /usr/bin.
  find_program(VANDREL_INSTALL_REAL_GIT git PATHS /usr/bin /bin NO_DEFAULT_PATH REQUIRED)
  add_executable(vandrel_install_recording_git ${PROJECT_SOURCE_DIR}/bench/RecordingGit.cpp)
  target_compile_definitions(vandrel_install_recording_git PRIVATE
    VANDREL_BENCH_REAL_GIT="${VANDREL_INSTALL_REAL_GIT}")
  add_library(vandrel_install_outside_launch STATIC ${PROJECT_SOURCE_DIR}/bench/OutsideLaunch.cpp)
  target_link_libraries(vandrel_install_outside_launch PUBLIC vandrel_gitcli X11::X11 X11::Xext X11::Xtst X11::Xdamage)
  vandrel_add_test(vandrel_install_tests SOURCES ${vandrel_desktop_folder}/tests/InstalledProgramTests.cpp
    LIBRARIES vandrel_install_outside_launch vandrel_test_support)
  add_dependencies(vandrel_install_tests Vandrel VandrelAskPass VandrelGitEditor VandrelSVGRenderer
    vandrel_desktop_files vandrel_install_recording_git)
  target_compile_definitions(vandrel_install_tests PRIVATE
    VANDREL_APPLICATION_ID="${VANDREL_APPLICATION_ID}"
    VANDREL_BUILD_FOLDER="${CMAKE_BINARY_DIR}"
    VANDREL_CMAKE="${CMAKE_COMMAND}"
    VANDREL_RECORDING_GIT="$<TARGET_FILE:vandrel_install_recording_git>")
endif()
