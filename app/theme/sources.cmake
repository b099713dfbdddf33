list(APPEND APP_SOURCES theme/ColorUtil.h theme/ColorUtil.cpp)
