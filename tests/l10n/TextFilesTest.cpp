// The language files against the key table, and the generated classes against the files.

#include "l10n/LookupS.h"
#include "l10n/S.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tamsel;
using json = nlohmann::ordered_json;

namespace {

const QString kTextsDir = QStringLiteral(TAMSEL_L10N_TEXTS_DIR);

json readJson(const QString &name)
{
    QFile file(kTextsDir + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + name.toStdString());
    return json::parse(file.readAll().toStdString());
}

std::set<std::string> placeholdersIn(const std::string &text)
{
    std::set<std::string> names;
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    auto it = re.globalMatch(QString::fromStdString(text));
    while (it.hasNext())
        names.insert(it.next().captured(1).toStdString());
    return names;
}

std::set<std::string> placeholdersOf(const json &entry)
{
    std::set<std::string> names;
    for (const auto &p : entry.value("placeholders", json::array()))
        names.insert(p.at("name").get<std::string>());
    return names;
}

// Language files present in the folder, by code; zh_TW holds only what differs from zh.
QStringList languageFiles()
{
    QStringList codes;
    for (const auto &name : QDir(kTextsDir).entryList({QStringLiteral("*.json")}, QDir::Files))
        if (name != u"keys.json")
            codes << name.chopped(5);
    return codes;
}

// Each value placeholder gets a marker text and each integer one a distinct number, so that
// the generated text can be compared with the file's text filled in the same way.
QVariantList markerArgs(const json &entry, std::map<std::string, QString> &shown)
{
    QVariantList args;
    int n = 0;
    for (const auto &p : entry.value("placeholders", json::array())) {
        const auto name = p.at("name").get<std::string>();
        if (p.at("kind") == "integer") {
            args << QVariant(qint64(9000 + n));
            shown[name] = QString::number(9000 + n);
        } else {
            const QString marker = QStringLiteral("<%1>").arg(QString::fromStdString(name));
            args << marker;
            shown[name] = marker;
        }
        ++n;
    }
    return args;
}

QString filled(const std::string &text, const std::map<std::string, QString> &shown)
{
    QString out = QString::fromStdString(text);
    for (const auto &[name, value] : shown)
        out.replace(u'{' + QString::fromStdString(name) + u'}', value);
    return out;
}

}  // namespace

TEST(TextFiles, EveryLanguageFileHasEveryKeyWithTheChinesePlaceholders)
{
    const json keys = readJson(QStringLiteral("keys.json"));
    const json zh = readJson(QStringLiteral("zh.json"));
    EXPECT_EQ(keys.size(), 777u);
    for (const auto &code : languageFiles()) {
        SCOPED_TRACE(code.toStdString() + ".json");
        const json texts = readJson(code + QStringLiteral(".json"));
        const bool overlay = code == u"zh_TW";
        for (const auto &[key, text] : texts.items()) {
            ASSERT_TRUE(keys.contains(key)) << "unknown key " << key;
            ASSERT_TRUE(text.is_string()) << key;
            EXPECT_EQ(placeholdersIn(text.get<std::string>()), placeholdersOf(keys.at(key))) << key;
            EXPECT_EQ(placeholdersIn(text.get<std::string>()), placeholdersIn(zh.at(key).get<std::string>())) << key;
            if (overlay) {
                EXPECT_NE(text, zh.at(key)) << key << " repeats the Simplified text";
            }
        }
        if (!overlay) {
            for (const auto &[key, entry] : keys.items())
                EXPECT_TRUE(texts.contains(key)) << "missing key " << key;
        }
    }
}

TEST(TextFiles, EveryLanguageFileIsBuiltIn)
{
    const QStringList built = l10n::builtCodes();
    for (const auto &code : languageFiles())
        EXPECT_TRUE(built.contains(code)) << code.toStdString();
    EXPECT_TRUE(built.contains(QStringLiteral("zh_CN")));
    EXPECT_EQ(l10n::textKeys().size(), 777);
}

// Every built class answers every key with exactly the file's text, its values in place;
// the Chinese variants fall back to the Simplified text where they have none of their own.
TEST(TextFiles, GeneratedClassesGiveTheFileTexts)
{
    const json keys = readJson(QStringLiteral("keys.json"));
    const json zh = readJson(QStringLiteral("zh.json"));
    for (const auto &code : l10n::builtCodes()) {
        SCOPED_TRACE(code.toStdString());
        const S *texts = l10n::builtTexts(code);
        ASSERT_NE(texts, nullptr);
        EXPECT_EQ(texts->localeCode(), code);
        const json own = code == u"zh_CN" ? zh : readJson(code + QStringLiteral(".json"));
        for (const auto &[key, entry] : keys.items()) {
            std::map<std::string, QString> shown;
            const QVariantList args = markerArgs(entry, shown);
            const json &source = own.contains(key) ? own : zh;
            const auto text = l10n::textByKey(*texts, QString::fromStdString(key), args);
            ASSERT_TRUE(text.has_value()) << key;
            EXPECT_EQ(*text, filled(source.at(key).get<std::string>(), shown)) << key;
            EXPECT_FALSE(text->isEmpty()) << key;
        }
    }
}

TEST(TextFiles, DispatchRefusesUnknownKeysAndWrongValueCounts)
{
    const S &texts = lookupS(u"en");
    EXPECT_FALSE(l10n::textByKey(texts, u"noSuchKey").has_value());
    EXPECT_FALSE(l10n::textByKey(texts, u"Smart").has_value());
    EXPECT_FALSE(l10n::textByKey(texts, u"fileCountTag").has_value());
    EXPECT_FALSE(l10n::textByKey(texts, u"smart", {1}).has_value());
    EXPECT_FALSE(l10n::textByKey(texts, u"enabledRulesCount", {1}).has_value());
    EXPECT_EQ(l10n::placeholderNames(u"enabledRulesCount"), QStringList({"enabled", "total"}));
    EXPECT_EQ(l10n::placeholderNames(u"smart"), QStringList());
    EXPECT_FALSE(l10n::placeholderNames(u"noSuchKey").has_value());
}
