# Installs the manual page and the documentation, and describes the Debian
# package that `cpack -G DEB` makes. Included from the top-level
# CMakeLists.txt after the program's own install rule.

include(GNUInstallDirs)

find_program(QUILLSET_GZIP gzip REQUIRED)

# Directories are made 0755 whatever the umask of the build, in an install
# tree and in the package alike.
set(quillset_directory_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${quillset_directory_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${quillset_directory_permissions})

# Debian wants manual pages, changelogs and documents over 4 KB compressed
# with gzip -9n: -n leaves out the name and time, so that every build of
# the package holds the same bytes. The README is over 4 KB.
set(quillset_packaging "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(quillset_compressed "")
function(quillset_gzip source name)
  set(copy "${quillset_packaging}/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND "${QUILLSET_GZIP}" -9nf "${copy}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(quillset_compressed ${quillset_compressed} "${copy}.gz" PARENT_SCOPE)
endfunction()

quillset_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/quillset.1" quillset.1)
quillset_gzip("${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog" changelog)
quillset_gzip("${CMAKE_CURRENT_SOURCE_DIR}/README.md" README.md)
add_custom_target(quillset_documents ALL DEPENDS ${quillset_compressed})

install(FILES "${quillset_packaging}/quillset.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${quillset_packaging}/README.md.gz" "${quillset_packaging}/changelog.gz"
              "${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The Debian package: quillset_1.00_<architecture>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillset)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Brindlewave)
set(CPACK_PACKAGE_CONTACT "Brindlewave <quillset@brindlewave.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print plain text files on PostScript printers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillset reads a DOS or Unix text file and sends it to a PostScript printer
as a job of its own, set in Courier at a chosen point size, one line of the
file to one line of the page, with a new page at every form feed.

It prints on ports LPT1 to LPT3, each of which leads to a parallel or USB
printer device, to a file or FIFO, to a network printer's raw port
(AppSocket, port 9100), to a CUPS queue, which converts the job for any
printer, or to an IPP printer, as an environment variable says.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcups is loaded only when a job goes to a CUPS queue or an IPP printer, so
# dpkg-shlibdeps cannot see it; the package names it itself.
if(QUILLSET_CUPS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 2.4)")
endif()
# The libraries and fonts for text beyond the job's two 8-bit fonts are loaded
# only when a job meets such a character: without them it prints "?" and
# says which package to install, so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libfontconfig1, libfreetype6, libutf8proc2, libfribidi0, fonts-urw-base35, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
