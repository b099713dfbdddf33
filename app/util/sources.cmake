list(APPEND APP_SOURCES
    util/Completion.h
    util/Log.h util/Log.cpp
    util/Json.h util/Json.cpp
    util/YamlReader.h util/YamlReader.cpp
    util/YamlWriter.h util/YamlWriter.cpp
    util/Text.h util/Text.cpp
    util/Lifetime.h
    util/BusyGuard.h
    util/Async.h util/Async.cpp
    util/Clock.h util/Clock.cpp
    util/ColorUtil.h util/ColorUtil.cpp
    util/DateText.h util/DateText.cpp
    util/MoneyText.h util/MoneyText.cpp
    util/HtmlSanitizer.h util/HtmlSanitizer.cpp
    util/RichText.h util/RichText.cpp
    util/StallMeter.h
)
