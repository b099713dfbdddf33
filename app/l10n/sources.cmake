list(APPEND APP_SOURCES
    l10n/LookupS.h l10n/LookupS.cpp
    l10n/Texts.h l10n/Texts.cpp
    l10n/LocaleProvider.h l10n/LocaleProvider.cpp
    l10n/LanguageListModel.h l10n/LanguageListModel.cpp
)
# The text classes generated from texts/*.json.
include(${CMAKE_CURRENT_LIST_DIR}/l10n.cmake)
