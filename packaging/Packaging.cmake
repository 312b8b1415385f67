# The Debian package: what `cmake --install` puts where, and how CPack makes the .deb of it.
# Included at the end of the top CMakeLists, so that every program target is known here.
#
# Layout (under the prefix /usr the package uses):
#   lib/vostralo/Vostralo (and vostralo-cli)   the executables, in a folder of their own
#   lib/vostralo/quibrel.ini -> /etc/vostralo/quibrel.ini
#                                            the program reads its settings beside its executable
#                                            (the resolved one); the file itself is the site's,
#                                            written by the postinst from debconf and kept by ucf
#   bin/Vostralo -> ../lib/vostralo/Vostralo (and bin/vostralo-cli)
#   share/applications, share/icons/hicolor, share/metainfo, share/bash-completion,
#   share/man/man1 (English), share/man/pt_BR/man1, share/doc/vostralo (README.Debian, the
#   settings example, the shop-database schema, copyright, changelog)
#
# The link between the two top-level folders is absolute, as Debian asks (lintian's
# relative-symlink); links inside /usr are relative. The binaries take Debian's hardening flags
# from the build (scripts/lib/common.sh passes dpkg-buildflags to CMake).

set(VOSTRALO_PACKAGE_MAINTAINER
    "Vostralo maintainers <maintainers@users.noreply.c-seed-ae5cc917.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(staging_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staging_dir})

set(vostralo_settings_file /etc/vostralo/quibrel.ini)

# The executables the package carries: the window always, the command-line program when this
# tree has it. Each needs manual pages man/<name>.1.in (English) and man/<name>.pt_BR.1.in.
set(vostralo_executables Vostralo)
if(TARGET vostralo-cli)
    list(APPEND vostralo_executables vostralo-cli)
endif()

string(TIMESTAMP vostralo_manual_date "%Y-%m-%d" UTC)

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

    # Manual pages, English and Brazilian Portuguese, filled with the version.
    foreach(lang IN ITEMS en pt_BR)
        if(lang STREQUAL en)
            set(page_in ${packaging_dir}/man/${exe}.1.in)
            set(page_dir ${staging_dir}/man/man1)
            set(page_dest share/man/man1)
        else()
            set(page_in ${packaging_dir}/man/${exe}.${lang}.1.in)
            set(page_dir ${staging_dir}/man/${lang}/man1)
            set(page_dest share/man/${lang}/man1)
        endif()
        if(NOT EXISTS ${page_in})
            message(WARNING "packaging: no manual page ${page_in}")
            continue()
        endif()
        configure_file(${page_in} ${page_dir}/${exe}.1 @ONLY)
        # gzip -n: no name or time stamp inside, so the same page gives the same bytes.
        add_custom_command(
            OUTPUT ${page_dir}/${exe}.1.gz
            COMMAND gzip -9n -c ${page_dir}/${exe}.1 > ${page_dir}/${exe}.1.gz
            DEPENDS ${page_dir}/${exe}.1
            VERBATIM)
        list(APPEND manual_pages ${page_dir}/${exe}.1.gz)
        install(FILES ${page_dir}/${exe}.1.gz DESTINATION ${page_dest})
    endforeach()
endforeach()

add_custom_command(
    OUTPUT ${staging_dir}/changelog.gz
    COMMAND gzip -9n -c ${packaging_dir}/changelog > ${staging_dir}/changelog.gz
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
# The debconf templates with their translations (po-debconf), and the bash completion made from
# the command line's own table of options.
add_custom_command(
    OUTPUT ${staging_dir}/templates
    COMMAND po2debconf -o ${staging_dir}/templates ${packaging_dir}/debconf/templates
    DEPENDS ${packaging_dir}/debconf/templates ${packaging_dir}/debconf/po/pt_BR.po
    VERBATIM)
set(completion_files)
if(TARGET vostralo-cli-completion)
    add_custom_command(
        OUTPUT ${staging_dir}/vostralo-cli.bash
        COMMAND vostralo-cli-completion > ${staging_dir}/vostralo-cli.bash
        DEPENDS vostralo-cli-completion
        VERBATIM)
    set(completion_files ${staging_dir}/vostralo-cli.bash)
    install(FILES ${staging_dir}/vostralo-cli.bash DESTINATION share/bash-completion/completions
            RENAME vostralo-cli)
endif()
add_custom_target(vostralo_package_files ALL
    DEPENDS ${manual_pages} ${staging_dir}/changelog.gz ${staging_dir}/templates
            ${completion_files})
# Everything the package takes from the build: scripts/package builds this alone.
add_custom_target(vostralo_package_inputs DEPENDS ${vostralo_executables} vostralo_package_files)

# Settings: the site's file is written by the postinst; the link beside the executables leads to
# it. The example goes with the documentation.
file(CREATE_LINK ${vostralo_settings_file} ${staging_dir}/quibrel.ini-link SYMBOLIC)
install(FILES ${staging_dir}/quibrel.ini-link DESTINATION lib/vostralo RENAME quibrel.ini)
install(FILES ${packaging_dir}/quibrel.ini.example DESTINATION share/doc/vostralo/examples
        RENAME quibrel.ini)

# Desktop menu entry and the application icon in the sizes the program carries.
install(FILES ${packaging_dir}/vostralo.desktop DESTINATION share/applications)
install(FILES ${packaging_dir}/lintian/vostralo DESTINATION share/lintian/overrides)
install(FILES ${packaging_dir}/vostralo.metainfo.xml DESTINATION share/metainfo
        RENAME org.example.vostralo.Vostralo.metainfo.xml)
foreach(size 16 32 48 128)
    install(FILES ${CMAKE_SOURCE_DIR}/src/app/icons/vostralo-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME vostralo.png)
endforeach()

# Documentation for the installed system (the developer README stays in the source tree), the
# shop-database schema, copyright and changelog.
install(FILES ${packaging_dir}/README.Debian ${CMAKE_SOURCE_DIR}/src/db/shop.sql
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
The database server runs elsewhere; the package holds the window, the
command-line program vostralo-cli (with a check of the shop database), the
settings file /etc/vostralo/quibrel.ini that points them at the server
(asked for at installation), and the shop-database schema.")
# The libraries the binaries link come from dpkg-shlibdeps. What it cannot see:
#  - libfbclient2: the Firebird client library is loaded with dlopen (libfbclient.so.2); its
#    object interface (fb_get_master_interface) came with Firebird 3.0;
#  - fonts-liberation: the window is drawn in Liberation Sans;
#  - debconf and ucf: the maintainer scripts ask with the one and keep the settings with the other.
# Qt's xcb platform plugin comes with libqt6gui6 (which dpkg-shlibdeps finds); the toolkit's own
# Portuguese texts (qt6-translations-l10n) are only recommended: without them the buttons of the
# standard dialogs stay in English.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libfbclient2 (>= 3.0), fonts-liberation, debconf (>= 0.5) | debconf-2.0, ucf")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${packaging_dir}/debconf/config ${packaging_dir}/debconf/postinst
    ${packaging_dir}/debconf/postrm ${staging_dir}/templates)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# scripts/package builds the packaged targets itself; `cpack` must not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
