/*
 * Shortcuts shared by the configuration tests: text is parsed to Json or taken on through the
 * whole AppConfig reader, and results are written back compactly, so that exact comparisons also
 * cover member order.
 */
#pragma once

#include "config/AppConfig.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string_view>

namespace configtest {

inline tamsel::Json json(std::string_view text)
{
    return tamsel::parseJson(text);
}

inline QString fixturePath(const char *name)
{
    // The macro must expand to a string literal, as it is joined with "/" at compile time.
    return QStringLiteral(TAMSEL_CONFIG_FIXTURES "/") + QString::fromUtf8(name);
}

inline tamsel::Json fixture(const char *name)
{
    return tamsel::parseJson(testutil::readFile(fixturePath(name)));
}

inline tamsel::ConfigParseResult parse(std::string_view text)
{
    return tamsel::AppConfig::fromJson(json(text));
}

inline std::string written(const tamsel::Json &value)
{
    return tamsel::dumpCompact(value);
}

}  // namespace configtest
