list(APPEND APP_SOURCES
    theme/VorlaTheme.h theme/VorlaTheme.cpp
    theme/SystemColorScheme.h
    theme/ThemePresetModel.h theme/ThemePresetModel.cpp
    theme/ThemeProvider.h theme/ThemeProvider.cpp
    theme/ThemeData.h theme/ThemeData.cpp
    theme/Theme.h theme/Theme.cpp
    theme/PaletteColorScheme.h theme/PaletteColorScheme.cpp
    theme/AppFonts.h theme/AppFonts.cpp
    theme/ColorPickerState.h theme/ColorPickerState.cpp
    theme/DelayColor.h theme/DelayColor.cpp
)

list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
