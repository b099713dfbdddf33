list(APPEND APP_SOURCES
    util/Log.h util/Log.cpp
    util/Json.h util/Json.cpp
    util/YamlReader.h util/YamlReader.cpp
    util/YamlWriter.h util/YamlWriter.cpp
    util/Text.h util/Text.cpp
    util/Lifetime.h
    util/Async.h util/Async.cpp
    util/Clock.h util/Clock.cpp
    util/ColorUtil.h util/ColorUtil.cpp
    util/DateText.h util/DateText.cpp
    util/StallMeter.h
)
