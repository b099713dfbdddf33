# Assets that ship protected: a plain source file in the tree, sealed at build
# time with the build's key pair by tools/assetseal and embedded as a Qt resource.
# The key pair reaches the tool through a file in the build folder, never on its
# command line, so that it stays out of build logs.
set(TAMSEL_ASSET_KEYS_FILE ${TAMSEL_GENERATED_DIR}/assetseal.keys)
# Rewritten only when the keys change, which then re-seals every asset.
file(CONFIGURE OUTPUT ${TAMSEL_ASSET_KEYS_FILE} CONTENT "@TAMSEL_AES_KEY@\n@TAMSEL_AES_IV@\n" @ONLY)
file(CHMOD ${TAMSEL_ASSET_KEYS_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)

# tamsel_add_protected_asset(<target> <plain source file> <resource path>)
# The sealed asset is served at ":/<resource path>".
function(tamsel_add_protected_asset target plain alias)
    set(sealed ${CMAKE_CURRENT_BINARY_DIR}/protected/${alias})
    get_filename_component(sealed_dir ${sealed} DIRECTORY)
    add_custom_command(
        OUTPUT ${sealed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${sealed_dir}
        COMMAND $<TARGET_FILE:assetseal> --keys ${TAMSEL_ASSET_KEYS_FILE} --in ${plain} --out ${sealed}
        DEPENDS assetseal ${plain} ${TAMSEL_ASSET_KEYS_FILE}
        COMMENT "Sealing ${alias}"
        VERBATIM)
    set_source_files_properties(${sealed} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS ${alias})
    string(MAKE_C_IDENTIFIER ${alias} resource_name)
    qt_add_resources(${target} protected_${resource_name} PREFIX "/" FILES ${sealed})
endfunction()
