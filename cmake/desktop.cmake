# Linux desktop integration and the Debian package. Included from the top CMakeLists.txt when
# the executable is built for Linux.
#
# `cmake --install` lays out, under the prefix:
#   bin/velmora-serial
#   share/applications/velmora-serial.desktop
#   share/metainfo/io.velmora.serial.metainfo.xml          (AppStream)
#   share/icons/hicolor/scalable/apps/velmora-serial.svg
#   share/icons/hicolor/<n>x<n>/apps/velmora-serial.png     (n = 16, 32, 48, 64, 128, 256)
#   share/doc/velmora-serial/                               (licences of what the executable embeds)
# CPack's DEB generator packs the same files for /usr; scripts/package-linux.sh drives it.
include(GNUInstallDirs)

install(TARGETS velmora-serial RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/velmora-serial.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/assets/io.velmora.serial.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/io.velmora.serial.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/io.velmora.serial.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/velmora.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME velmora-serial.svg)
foreach(size IN LISTS VELMORA_ICON_SIZES)
    install(FILES ${VELMORA_ICON_PNG_DIR}/${size}/velmora-serial.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The Noto CJK fonts, Dear ImGui and nlohmann json are compiled into the executable, so their
# licences travel with it. (GLFW, GTK, stb and the C++ runtime are shared libraries of the
# system, covered by their own packages.)
install(FILES
    ${PROJECT_SOURCE_DIR}/assets/licenses/noto-cjk-OFL-1.1.txt
    ${PROJECT_SOURCE_DIR}/assets/licenses/imgui-MIT.txt
    ${PROJECT_SOURCE_DIR}/assets/licenses/nlohmann-json-MIT.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-serial)

# ---- Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-serial)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora串口工具 maintainers <maintainers@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port terminal for bringing up and debugging devices")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora串口工具 is a desktop serial-port terminal for UART, RS-232 and RS-485 lines: one tab per port, text and hex sends, timed and batch sends, automatic replies, XMODEM file transfer, a Modbus RTU master and live plots of the numbers a device prints. The user interface is in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# <name>_<version>_<architecture>.deb, the Debian way.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The run-time dependencies are computed from the executable's libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zstd: a few seconds to pack (xz takes ten times as long for a fifth less), and
# Debian 12's dpkg reads it.
set(CPACK_DEBIAN_COMPRESSION_TYPE zstd)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
