# Generates the text classes (S and one class per language) from texts/*.json at build time.
# A language file that misses a key, has an unknown key or other placeholders fails the build.
# A language listed here must have its file; one not listed is built only when its file exists
# (and falls back to Chinese until then).
set(TAMSEL_L10N_REQUIRED_LANGUAGES "ar;en;fa;ja;ko;ru;vi;zh;zh_TW" CACHE STRING
    "Languages whose text file must exist (of ar;en;fa;ja;ko;ru;vi;zh;zh_TW)")

set(_l10n_texts ${CMAKE_CURRENT_LIST_DIR}/texts)
set(_l10n_out ${TAMSEL_GENERATED_DIR}/l10n)
# CONFIGURE_DEPENDS: adding a language file re-runs the configuration, which adds its class.
file(GLOB _l10n_inputs CONFIGURE_DEPENDS ${_l10n_texts}/*.json)
set(_l10n_outputs ${_l10n_out}/S.h ${_l10n_out}/S.cpp)
set(_l10n_present)
foreach(_code IN ITEMS ar en fa ja ko ru vi zh zh_TW)
    if(EXISTS ${_l10n_texts}/${_code}.json)
        list(APPEND _l10n_outputs ${_l10n_out}/S_${_code}.cpp)
        list(APPEND _l10n_present ${_code})
    endif()
endforeach()

add_custom_command(
    OUTPUT ${_l10n_outputs}
    COMMAND $<TARGET_FILE:l10ngen> --texts ${_l10n_texts} --out ${_l10n_out}
            --require "${TAMSEL_L10N_REQUIRED_LANGUAGES}"
            # On the command line so that a removed file re-runs the generator too.
            --present "${_l10n_present}"
    DEPENDS l10ngen ${_l10n_inputs}
    COMMENT "Generating the text classes"
    VERBATIM)
set_source_files_properties(${_l10n_outputs} PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
list(APPEND APP_SOURCES ${_l10n_outputs})

# Qt 6.4's type registration includes a QML type's header by its bare name (Texts.h).
# A deferred call expands its arguments late, hence the EVAL to fix the folder now.
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
