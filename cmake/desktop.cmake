# Linux desktop integration and the Debian package. Included from the top CMakeLists.txt when
# the executable is built for Linux.
#
# `cmake --install` lays out, under the prefix:
#   bin/velmora-serial
#   share/applications/velmora-serial.desktop
#   share/metainfo/io.velmora.serial.metainfo.xml          (AppStream)
#   share/icons/hicolor/scalable/apps/velmora-serial.svg
#   share/icons/hicolor/<n>x<n>/apps/velmora-serial.png     (n = 16, 32, 48, 64, 128, 256)
#   share/man/man1/velmora-serial.1.gz                      (the manual page)
#   share/doc/velmora-serial/copyright                      (every part of the executable and
#                                                            its licence, Debian's format)
#   share/doc/velmora-serial/changelog.gz
# CPack's DEB generator packs the same files for /usr; scripts/package-linux.sh drives it.
include(GNUInstallDirs)
find_program(VELMORA_GZIP gzip REQUIRED)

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
# The documents, made at build time (they are built with the executable, so that installing
# after building only the executable finds them). Compressed as Debian's tools compress them:
# gzip -9 without a name or time stamp in the header, so the same input gives the same bytes.
set(velmora_doc_dir ${PROJECT_BINARY_DIR}/doc)
# The manual page's OPTIONS come from the list the program's help is made from.
set(velmora_options_def ${PROJECT_SOURCE_DIR}/src/app/command_line_options.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velmora_options_def})
file(STRINGS ${velmora_options_def} velmora_option_lines ENCODING UTF-8 REGEX "^VELMORA_OPTION")
set(VELMORA_MAN_SYNOPSIS "")
set(VELMORA_MAN_OPTIONS "")
foreach(line IN LISTS velmora_option_lines)
    if(NOT line MATCHES "^VELMORA_OPTION\\(\"([^\"]*)\", \"([^\"]*)\", \"([^\"]*)\"\\)$")
        message(FATAL_ERROR "command_line_options.def: cannot read the entry ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(argument "${CMAKE_MATCH_2}")
    set(summary "${CMAKE_MATCH_3}")
    # roff: a minus sign is \-, a line never starts with a dot.
    string(REPLACE "-" "\\-" name "${name}")
    string(REPLACE "-" "\\-" summary "${summary}")
    string(SUBSTRING "${summary}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${summary}" 1 -1 rest)
    if(name STREQUAL "PORT")
        set(head ".I PORT")
        string(APPEND VELMORA_MAN_SYNOPSIS "[\\fIPORT\\fR]\n")
    elseif(argument STREQUAL "")
        set(head ".B ${name}")
        string(APPEND VELMORA_MAN_SYNOPSIS "[\\fB${name}\\fR]\n")
    else()
        set(head ".BI \"${name} \" ${argument}")
        string(APPEND VELMORA_MAN_SYNOPSIS "[\\fB${name}\\fR \\fI${argument}\\fR]\n")
    endif()
    string(APPEND VELMORA_MAN_OPTIONS ".TP\n${head}\n${first}${rest}.\n")
endforeach()
string(STRIP "${VELMORA_MAN_SYNOPSIS}" VELMORA_MAN_SYNOPSIS)
string(STRIP "${VELMORA_MAN_OPTIONS}" VELMORA_MAN_OPTIONS)
configure_file(${PROJECT_SOURCE_DIR}/assets/velmora-serial.1.in ${velmora_doc_dir}/velmora-serial.1 @ONLY)
set(velmora_gzip_docs
    ${velmora_doc_dir}/velmora-serial.1
    ${PROJECT_SOURCE_DIR}/assets/debian/changelog)
set(velmora_docs "")
foreach(doc IN LISTS velmora_gzip_docs)
    get_filename_component(name ${doc} NAME)
    add_custom_command(OUTPUT ${velmora_doc_dir}/${name}.gz
        COMMAND sh -c "'${VELMORA_GZIP}' -9n -c \"$1\" > \"$2\"" sh ${doc} ${velmora_doc_dir}/${name}.gz
        DEPENDS ${doc}
        VERBATIM)
    list(APPEND velmora_docs ${velmora_doc_dir}/${name}.gz)
endforeach()
# The copyright file lists every part the executable contains (assets/licenses/components).
file(GLOB velmora_license_texts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/licenses/texts/*.txt)
add_custom_command(OUTPUT ${velmora_doc_dir}/copyright
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/licenses.sh debian-copyright ${velmora_doc_dir}/copyright
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/licenses.sh ${PROJECT_SOURCE_DIR}/assets/licenses/components
        ${velmora_license_texts}
    VERBATIM)
list(APPEND velmora_docs ${velmora_doc_dir}/copyright)
add_custom_target(velmora_docs DEPENDS ${velmora_docs})
add_dependencies(velmora-serial velmora_docs)

install(FILES ${velmora_doc_dir}/velmora-serial.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${velmora_doc_dir}/copyright ${velmora_doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-serial)

# ---- Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-serial)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora串口工具 maintainers <maintainers@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port terminal for bringing up and debugging devices")
# The extended description, as Debian shows it: lines under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Velmora串口工具 is a desktop serial-port terminal for UART, RS-232 and"
    "RS-485 lines, with one tab per port and its own line settings."
    ""
    "It sends text and hexadecimal bytes by hand, on a timer, in batches and as"
    "automatic replies; shows every received line or chunk with time stamps;"
    "transfers files with XMODEM; polls devices as a Modbus RTU master; and"
    "plots the numbers a device prints as live waveforms. A simulated device"
    "lets it be tried without hardware. The user interface is in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# <name>_<version>_<architecture>.deb, the Debian way.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The run-time dependencies are computed from the executable's libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's archive takes xz or gzip members only (dpkg reads zstd, but lintian and the
# archive's tools do not).
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
