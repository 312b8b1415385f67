# The Debian package: what `cmake --install` puts where, and how CPack makes the .deb of it.
# Included at the end of the top CMakeLists, so that every program target is known here.
#
# Layout (under the prefix /usr the package uses):
#   lib/vostralo/Vostralo (and vostralo-cli)   the executables, in a folder of their own
#   lib/vostralo/quibrel.ini -> /etc/vostralo/quibrel.ini
#                                            the program reads its settings beside its executable
#                                            (the resolved one); the file itself is a conffile
#   bin/Vostralo -> ../lib/vostralo/Vostralo (and bin/vostralo-cli)
#   share/applications, share/icons/hicolor, share/man/man1, share/doc/vostralo
#
# The link between the two top-level folders is absolute, as Debian asks (lintian's
# relative-symlink); links inside /usr are relative. The package check resolves the absolute one
# inside its scratch folder itself.

set(VOSTRALO_PACKAGE_MAINTAINER
    "Vostralo maintainers <maintainers@users.noreply.c-seed-ae5cc917.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(staging_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staging_dir})

set(vostralo_settings_dir /etc/vostralo)
set(vostralo_settings_conffile ${vostralo_settings_dir}/quibrel.ini)

# The executables the package carries: the window always, the command-line program when this
# tree has it. Each needs a manual page of the same name in this folder.
set(vostralo_executables Vostralo)
if(TARGET vostralo-cli)
    list(APPEND vostralo_executables vostralo-cli)
endif()

string(TIMESTAMP vostralo_manual_date "%Y-%m-%d" UTC)
if(TARGET vostralo-cli)
    set(VOSTRALO_MANUAL_SEE_ALSO ".SH SEE ALSO\n.BR vostralo-cli (1)")
else()
    set(VOSTRALO_MANUAL_SEE_ALSO ".\\\" no other program")
endif()

set(manual_pages)
foreach(exe IN LISTS vostralo_executables)
    install(TARGETS ${exe} RUNTIME DESTINATION lib/vostralo)
    # As Debian's own packages are built: symbols bound at start, so that the whole relocation
    # table is read-only (full relro; the linker's default gives partial), and the compiler's
    # version note removed with the symbols.
    target_link_options(${exe} PRIVATE LINKER:-z,now)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vostralo/${exe}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")
    # A relative link made here and installed as a link.
    file(CREATE_LINK ../lib/vostralo/${exe} ${staging_dir}/bin-${exe} SYMBOLIC)
    install(FILES ${staging_dir}/bin-${exe} DESTINATION bin RENAME ${exe})

    # Manual pages: a template (.1.in, filled with the version) or a plain page.
    if(EXISTS ${packaging_dir}/${exe}.1.in)
        configure_file(${packaging_dir}/${exe}.1.in ${staging_dir}/${exe}.1 @ONLY)
        set(page_source ${staging_dir}/${exe}.1)
    elseif(EXISTS ${packaging_dir}/${exe}.1)
        set(page_source ${packaging_dir}/${exe}.1)
    else()
        message(WARNING "packaging: no manual page for ${exe} (packaging/${exe}.1)")
        continue()
    endif()
    # gzip -n: no name or time stamp inside, so the same page gives the same bytes.
    add_custom_command(
        OUTPUT ${staging_dir}/${exe}.1.gz
        COMMAND gzip -9n -c ${page_source} > ${staging_dir}/${exe}.1.gz
        DEPENDS ${page_source}
        VERBATIM)
    list(APPEND manual_pages ${staging_dir}/${exe}.1.gz)
endforeach()

add_custom_command(
    OUTPUT ${staging_dir}/changelog.gz
    COMMAND gzip -9n -c ${packaging_dir}/changelog > ${staging_dir}/changelog.gz
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
add_custom_target(vostralo_package_files ALL DEPENDS ${manual_pages} ${staging_dir}/changelog.gz)
# Everything the package takes from the build: scripts/package builds this alone.
add_custom_target(vostralo_package_inputs DEPENDS ${vostralo_executables} vostralo_package_files)

install(FILES ${manual_pages} DESTINATION share/man/man1)

# Settings: the example file as a conffile, reached from beside the executables.
install(FILES ${packaging_dir}/quibrel.ini DESTINATION ${vostralo_settings_dir})
file(CREATE_LINK ${vostralo_settings_conffile} ${staging_dir}/quibrel.ini-link SYMBOLIC)
install(FILES ${staging_dir}/quibrel.ini-link DESTINATION lib/vostralo RENAME quibrel.ini)
file(WRITE ${staging_dir}/conffiles "${vostralo_settings_conffile}\n")

# Desktop menu entry and the application icon in the sizes the program carries.
install(FILES ${packaging_dir}/vostralo.desktop DESTINATION share/applications)
foreach(size 16 32 48 128)
    install(FILES ${CMAKE_SOURCE_DIR}/src/app/icons/vostralo-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME vostralo.png)
endforeach()

# Documentation: the README, the shop-database schema, copyright and changelog.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/src/db/shop.sql
              ${packaging_dir}/copyright ${staging_dir}/changelog.gz
        DESTINATION share/doc/vostralo)

# What the package check expects to find: one executable per line.
string(REPLACE ";" "\n" executables_text "${vostralo_executables}")
file(WRITE ${staging_dir}/executables "${executables_text}\n")

# CPack: the .deb, named vostralo_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vostralo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vostralo")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vostralo)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOSTRALO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "day-end cash merge for a shop's point-of-sale back office
At the end of a cashier's shift, Vostralo merges every cash-register session
that one operator opened on one day, on any number of terminals, into one
session on the virtual terminal 999, directly in the shop's Firebird
database, as one server-side statement in one transaction.
.
The database server runs elsewhere; the package holds the program, the
settings file /etc/vostralo/quibrel.ini that points it at the server, and
the shop-database schema.")
# The libraries the binaries link come from dpkg-shlibdeps. What it cannot see:
#  - libfbclient2: the Firebird client library is loaded with dlopen (libfbclient.so.2); its
#    object interface (fb_get_master_interface) came with Firebird 3.0;
#  - qt6-qpa-plugins: Qt's platform plugins (xcb), loaded at run time, only recommended by
#    libqt6gui6; without them the window cannot open;
#  - qt6-translations-l10n: the toolkit's own texts in Portuguese, read at run time;
#  - fonts-liberation: the window is drawn in Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libfbclient2 (>= 3.0), qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${staging_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# scripts/package builds the packaged targets itself; `cpack` must not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
