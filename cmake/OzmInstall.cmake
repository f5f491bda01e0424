# Where an installation puts things, relative to the install prefix: the one
# place that knows. The application keeps the staged tree's shape, as the
# programs find each other by it: the client takes ../Resources from its own
# folder as the application folder, and the backend checks the folder it lies in.
include(GNUInstallDirs)
set(OZM_INSTALL_ROOT lib/ozmira)
set(OZM_INSTALL_CLIENT_DIR ${OZM_INSTALL_ROOT}/Contents/bin)
set(OZM_INSTALL_CLIENT_LIB_DIR ${OZM_INSTALL_ROOT}/Contents/lib)
set(OZM_INSTALL_APP_DIR ${OZM_INSTALL_ROOT}/Contents/Resources)
set(OZM_INSTALL_MENU_DIR ${CMAKE_INSTALL_DATAROOTDIR}/applications)
set(OZM_INSTALL_ICON_DIR ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
set(OZM_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ozmira)
set(OZM_INSTALL_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(OZM_INSTALL_LINTIAN_DIR ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
# The installed client, with the prefix as it stands when the install runs.
set(OZM_INSTALLED_CLIENT "\${CMAKE_INSTALL_PREFIX}/${OZM_INSTALL_CLIENT_DIR}/ozm")

# The backend acts as root for whoever starts it.
set(OZM_SETUID_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE SETUID)

# ozm_install_link(<link> <target>): installs <link> (relative to the prefix) as a
# symbolic link to the absolute path <target>, in which "${CMAKE_INSTALL_PREFIX}"
# stands for the prefix of the install. The link is written relative, as links
# within one top-level folder are on Debian, so it holds wherever the tree is
# unpacked.
function(ozm_install_link link target)
    get_filename_component(dir ${link} DIRECTORY)
    set(made ${CMAKE_CURRENT_BINARY_DIR}/links/${link})
    get_filename_component(madeDir ${made} DIRECTORY)
    install(CODE "
        file(RELATIVE_PATH relative \"\${CMAKE_INSTALL_PREFIX}/${dir}\" \"${target}\")
        file(MAKE_DIRECTORY \"${madeDir}\")
        file(REMOVE \"${made}\")
        file(CREATE_LINK \"\${relative}\" \"${made}\" SYMBOLIC)")
    install(FILES ${made} DESTINATION ${dir})
endfunction()
