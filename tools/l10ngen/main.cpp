// Build-time generator of the text classes.
//
// Reads the key table (keys.json) and one text file per language (<code>.json, key -> text,
// placeholders written {name}) and writes the abstract class S, one C++ class per language
// file present, the key -> member dispatch table and the registry of built languages.
// Any slip in a text file (a missing or unknown key, a placeholder set that differs from the
// key table, a duplicate key) ends the run with a message naming the file and the key, so
// that a missing translation fails the build.
//
// usage: l10ngen --texts <dir> --out <dir> [--require <code;code;...>] [--present <code;code;...>]

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Placeholder {
    std::string name;
    bool integer = false;
};

struct Key {
    std::string name;
    std::vector<Placeholder> placeholders;
};

// One piece of a text: literal text, or the index of a placeholder.
struct Piece {
    std::string literal;
    int placeholder = -1;
};

struct Language {
    std::string code;       // file name without .json: "en", "zh_TW"
    std::string className;  // "SEn", "SZhTw"
    std::string base;       // "S", or "SZh" for the Chinese variants
    bool overlay = false;   // holds only the keys whose text differs from its base
};

// Every language the application knows, in the order of its supported locales.
const std::vector<Language> kLanguages = {
    {"ar", "SAr", "S", false}, {"en", "SEn", "S", false}, {"fa", "SFa", "S", false},
    {"ja", "SJa", "S", false}, {"ko", "SKo", "S", false}, {"ru", "SRu", "S", false},
    {"vi", "SVi", "S", false}, {"zh", "SZh", "S", false}, {"zh_TW", "SZhTw", "SZh", true},
};

// Languages the fall-back chain ends in: they must always exist.
const std::set<std::string> kAlwaysRequired = {"zh", "en"};

bool isIdentifier(const std::string &s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool isKeyName(const std::string &s)
{
    return isIdentifier(s) && std::islower(static_cast<unsigned char>(s[0])) && s.find('_') == std::string::npos;
}

// Parses a JSON file and rejects an object with the same member twice, which the parser
// would otherwise resolve silently to the last one.
json readJson(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(path.filename().string() + ": cannot be read");
    std::vector<std::set<std::string>> members;
    std::string duplicate;
    auto callback = [&](int, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::object_start) {
            members.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            members.pop_back();
        } else if (event == json::parse_event_t::key && !members.empty()) {
            const auto name = parsed.get<std::string>();
            if (!members.back().insert(name).second && duplicate.empty())
                duplicate = name;
        }
        return true;
    };
    json doc;
    try {
        doc = json::parse(in, callback);
    } catch (const json::exception &e) {
        throw Failure(path.filename().string() + ": not valid JSON: " + e.what());
    }
    if (!duplicate.empty())
        throw Failure(path.filename().string() + ": key '" + duplicate + "' appears twice");
    return doc;
}

std::vector<Key> readKeys(const fs::path &path)
{
    const json doc = readJson(path);
    if (!doc.is_object())
        throw Failure(path.filename().string() + ": must be an object of keys");
    std::vector<Key> keys;
    for (const auto &[name, entry] : doc.items()) {
        const std::string where = path.filename().string() + ": key '" + name + "'";
        if (!isKeyName(name))
            throw Failure(where + ": a key is a lowerCamelCase name");
        if (!entry.is_object())
            throw Failure(where + ": must be an object");
        Key key{name, {}};
        if (entry.contains("placeholders")) {
            std::set<std::string> seen;
            for (const auto &p : entry.at("placeholders")) {
                if (!p.is_object() || !p.contains("name") || !p.contains("kind") || !p.at("name").is_string()
                    || !p.at("kind").is_string())
                    throw Failure(where + ": a placeholder has a name and a kind");
                const auto pname = p.at("name").get<std::string>();
                const auto kind = p.at("kind").get<std::string>();
                if (!isIdentifier(pname))
                    throw Failure(where + ": placeholder name '" + pname + "' is not an identifier");
                if (kind != "integer" && kind != "value")
                    throw Failure(where + ": placeholder '" + pname + "' has kind '" + kind + "' (integer or value)");
                if (!seen.insert(pname).second)
                    throw Failure(where + ": placeholder '" + pname + "' appears twice");
                key.placeholders.push_back({pname, kind == "integer"});
            }
        }
        keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.name < b.name; });
    return keys;
}

// Splits a text at its placeholders; every {name} must be a placeholder of the key, and
// the set of names used must be the key's set.
std::vector<Piece> parseText(const std::string &text, const Key &key, const std::string &where)
{
    std::vector<Piece> pieces;
    std::set<std::string> used;
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}')
            throw Failure(where + ": stray '}'");
        if (c != '{') {
            literal += c;
            continue;
        }
        const auto close = text.find('}', i);
        if (close == std::string::npos)
            throw Failure(where + ": '{' without '}'");
        const std::string name = text.substr(i + 1, close - i - 1);
        const auto it = std::find_if(key.placeholders.begin(), key.placeholders.end(),
                                     [&](const Placeholder &p) { return p.name == name; });
        if (it == key.placeholders.end())
            throw Failure(where + ": unknown placeholder {" + name + "}");
        if (!literal.empty())
            pieces.push_back({std::move(literal), -1});
        literal.clear();
        pieces.push_back({{}, static_cast<int>(it - key.placeholders.begin())});
        used.insert(name);
        i = close;
    }
    if (!literal.empty())
        pieces.push_back({std::move(literal), -1});
    for (const auto &p : key.placeholders)
        if (!used.count(p.name))
            throw Failure(where + ": placeholder {" + p.name + "} is missing");
    return pieces;
}

using Texts = std::map<std::string, std::vector<Piece>>;

Texts readLanguage(const fs::path &path, const Language &lang, const std::vector<Key> &keys, const json *baseDoc,
                   json &doc)
{
    doc = readJson(path);
    const std::string file = path.filename().string();
    if (!doc.is_object())
        throw Failure(file + ": must be an object of key -> text");
    std::map<std::string, const Key *> byName;
    for (const auto &k : keys)
        byName[k.name] = &k;
    Texts texts;
    for (const auto &[name, value] : doc.items()) {
        const std::string where = file + ": key '" + name + "'";
        const auto it = byName.find(name);
        if (it == byName.end())
            throw Failure(where + ": unknown key (not in keys.json)");
        if (!value.is_string())
            throw Failure(where + ": the text must be a string");
        const auto text = value.get<std::string>();
        if (lang.overlay && baseDoc && baseDoc->value(name, std::string()) == text)
            throw Failure(where + ": repeats the text of its base language; leave the key out");
        texts[name] = parseText(text, *it->second, where);
    }
    if (!lang.overlay) {
        std::vector<std::string> missing;
        for (const auto &k : keys)
            if (!texts.count(k.name))
                missing.push_back(k.name);
        if (!missing.empty())
            throw Failure(file + ": key '" + missing.front() + "' is missing"
                          + (missing.size() > 1 ? " (and " + std::to_string(missing.size() - 1) + " more)" : ""));
    }
    return texts;
}

// A UTF-16 string literal for the generated source; the bytes stay UTF-8 in the file.
std::string literal(const std::string &s)
{
    std::string out = "u\"";
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '?':
            out += "\\?";  // no trigraph surprises
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x\"u\"", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string parameterList(const Key &key)
{
    std::string out;
    for (std::size_t i = 0; i < key.placeholders.size(); ++i) {
        if (i)
            out += ", ";
        const auto &p = key.placeholders[i];
        out += (p.integer ? "qint64 " : "const QVariant &") + p.name;
    }
    return out;
}

std::string signature(const Key &key)
{
    return "QString " + key.name + "(" + parameterList(key) + ") const";
}

std::string body(const Key &key, const std::vector<Piece> &pieces)
{
    if (pieces.empty())
        return "return QString();";
    std::string out = "return ";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            out += " + ";
        const auto &piece = pieces[i];
        if (piece.placeholder < 0) {
            out += "QStringLiteral(" + literal(piece.literal) + ")";
        } else {
            const auto &p = key.placeholders[static_cast<std::size_t>(piece.placeholder)];
            out += p.integer ? "QString::number(" + p.name + ")" : p.name + ".toString()";
        }
    }
    // A text of one placeholder and nothing else is still a QString expression.
    return out + ";";
}

void writeFile(const fs::path &path, const std::string &content)
{
    // Leave an unchanged file alone so that its dependants are not rebuilt.
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream current;
            current << in.rdbuf();
            if (current.str() == content)
                return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw Failure(path.string() + ": cannot be written");
}

const char *kBanner = "// Generated by l10ngen from app/l10n/texts; do not edit.\n";

std::string header(const std::vector<Key> &keys, const std::vector<const Language *> &built,
                   const std::map<std::string, Texts> &texts)
{
    std::ostringstream h;
    h << kBanner << R"(#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tamsel {

// The texts of one language, one member per text key. A key without placeholders is a
// function without parameters; a key with placeholders takes their values in the key
// table's order: integer placeholders as qint64 (shown in decimal), value placeholders as
// QVariant (shown in their text form, QVariant::toString). Instances hold no state.
class S {
public:
    virtual ~S() = default;
    // "en", "zh", "zh_CN", "zh_TW", ...: the language these texts are in.
    virtual QString localeCode() const = 0;

)";
    for (const auto &k : keys)
        h << "    virtual " << signature(k) << " = 0;\n";
    h << "};\n\n";
    for (const auto *lang : built) {
        const bool open = lang->code == "zh";  // the Chinese variants derive from it
        h << "class " << lang->className << (open ? "" : " final") << " : public " << lang->base << " {\npublic:\n";
        h << "    QString localeCode() const override;\n";
        if (lang->overlay)
            h << "    // Only the keys whose text differs from " << lang->base << ".\n";
        for (const auto &k : keys)
            if (texts.at(lang->code).count(k.name))
                h << "    " << signature(k) << " override;\n";
        h << "};\n\n";
        if (lang->code == "zh")
            h << "// zh_CN: every text is that of SZh.\nclass SZhCn final : public SZh {\npublic:\n"
                 "    QString localeCode() const override;\n};\n\n";
    }
    h << R"(namespace l10n {

// Every text key, in alphabetical order.
QStringList textKeys();
// The placeholder names of a key in parameter order; nullopt for an unknown key.
std::optional<QStringList> placeholderNames(QStringView key);
// The text of a key with its placeholder values in parameter order; nullopt for an unknown
// key or a wrong number of values.
std::optional<QString> textByKey(const S &texts, QStringView key, const QVariantList &args = {});
// The built texts of a locale code ("en", "zh_CN", ...); nullptr when that language's file
// did not exist at build time.
const S *builtTexts(QStringView code);
// The locale codes whose texts are built into this binary.
QStringList builtCodes();

}  // namespace l10n
}  // namespace tamsel
)";
    return h.str();
}

std::string languageSource(const Language &lang, const std::vector<Key> &keys, const Texts &texts)
{
    std::ostringstream s;
    s << kBanner << "#include \"l10n/S.h\"\n\nnamespace tamsel {\n\n";
    s << "QString " << lang.className << "::localeCode() const\n{\n    return QStringLiteral(" << literal(lang.code)
      << ");\n}\n\n";
    if (lang.code == "zh")
        s << "QString SZhCn::localeCode() const\n{\n    return QStringLiteral(u\"zh_CN\");\n}\n\n";
    for (const auto &k : keys) {
        const auto it = texts.find(k.name);
        if (it == texts.end())
            continue;
        std::string sig = "QString " + lang.className + "::" + k.name + "(" + parameterList(k) + ") const";
        s << sig << "\n{\n    " << body(k, it->second) << "\n}\n\n";
    }
    s << "}  // namespace tamsel\n";
    return s.str();
}

std::string tableSource(const std::vector<Key> &keys, const std::vector<const Language *> &built)
{
    std::ostringstream s;
    s << kBanner << R"(#include "l10n/S.h"

#include <algorithm>
#include <iterator>

namespace tamsel::l10n {
namespace {

using Call = QString (*)(const S &, const QVariantList &);

struct Entry {
    QStringView key;
    int arity;
    Call call;
    QStringView placeholders;  // names joined by ','
};

constexpr Entry kEntries[] = {
)";
    for (const auto &k : keys) {
        std::string args;
        std::string names;
        for (std::size_t i = 0; i < k.placeholders.size(); ++i) {
            const auto &p = k.placeholders[i];
            if (i) {
                args += ", ";
                names += ",";
            }
            args += "a.at(" + std::to_string(i) + ")" + (p.integer ? ".toLongLong()" : "");
            names += p.name;
        }
        const char *unused = k.placeholders.empty() ? "const QVariantList &" : "const QVariantList &a";
        s << "    {u\"" << k.name << "\", " << k.placeholders.size() << ", [](const S &s, " << unused << ") { return s."
          << k.name << "(" << args << "); }, u\"" << names << "\"},\n";
    }
    s << R"(};

const Entry *find(QStringView key)
{
    const auto it = std::lower_bound(std::begin(kEntries), std::end(kEntries), key,
                                     [](const Entry &e, QStringView k) { return e.key < k; });
    return it != std::end(kEntries) && it->key == key ? it : nullptr;
}

}  // namespace

QStringList textKeys()
{
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(std::size(kEntries)));
    for (const auto &e : kEntries)
        keys << e.key.toString();
    return keys;
}

std::optional<QStringList> placeholderNames(QStringView key)
{
    const Entry *e = find(key);
    if (!e)
        return std::nullopt;
    return e->placeholders.isEmpty() ? QStringList() : e->placeholders.toString().split(u',');
}

std::optional<QString> textByKey(const S &texts, QStringView key, const QVariantList &args)
{
    const Entry *e = find(key);
    if (!e || args.size() != e->arity)
        return std::nullopt;
    return e->call(texts, args);
}

const S *builtTexts(QStringView code)
{
)";
    for (const auto *lang : built) {
        s << "    if (code == u\"" << lang->code << "\") {\n        static const " << lang->className
          << " texts;\n        return &texts;\n    }\n";
        if (lang->code == "zh")
            s << "    if (code == u\"zh_CN\") {\n        static const SZhCn texts;\n        return &texts;\n    }\n";
    }
    s << "    return nullptr;\n}\n\nQStringList builtCodes()\n{\n    return {";
    bool first = true;
    for (const auto *lang : built) {
        s << (first ? "" : ", ") << "QStringLiteral(u\"" << lang->code << "\")";
        if (lang->code == "zh")
            s << ", QStringLiteral(u\"zh_CN\")";
        first = false;
    }
    s << "};\n}\n\n}  // namespace tamsel::l10n\n";
    return s.str();
}

std::set<std::string> splitList(const std::string &list)
{
    std::set<std::string> out;
    std::string item;
    for (const char c : list + ";") {
        if (c == ';' || c == ',') {
            if (!item.empty())
                out.insert(item);
            item.clear();
        } else if (c != ' ') {
            item += c;
        }
    }
    return out;
}

int run(int argc, char **argv)
{
    std::optional<fs::path> textsDir;
    std::optional<fs::path> outDir;
    std::set<std::string> required = kAlwaysRequired;
    std::optional<std::set<std::string>> present;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            throw Failure("option " + arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--texts")
            textsDir = value;
        else if (arg == "--out")
            outDir = value;
        else if (arg == "--present")
            present = splitList(value);
        else if (arg == "--require")
            for (const auto &code : splitList(value))
                required.insert(code);
        else
            throw Failure("unknown option " + arg);
    }
    if (!textsDir || !outDir)
        throw Failure("usage: l10ngen --texts <dir> --out <dir> [--require <codes>] [--present <codes>]");

    for (const auto &code : required)
        if (std::none_of(kLanguages.begin(), kLanguages.end(), [&](const Language &l) { return l.code == code; }))
            throw Failure("required language '" + code + "' is not one of the application's languages");
    for (const auto &entry : fs::directory_iterator(*textsDir)) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() != ".json" || name == "keys.json")
            continue;
        const auto code = entry.path().stem().string();
        if (std::none_of(kLanguages.begin(), kLanguages.end(), [&](const Language &l) { return l.code == code; }))
            throw Failure(name + ": not a language of the application (ar, en, fa, ja, ko, ru, vi, zh, zh_TW)");
    }

    const auto keys = readKeys(*textsDir / "keys.json");
    std::vector<const Language *> built;
    std::map<std::string, Texts> texts;
    std::map<std::string, json> docs;
    for (const auto &lang : kLanguages) {
        const fs::path file = *textsDir / (lang.code + ".json");
        if (!fs::exists(file)) {
            if (required.count(lang.code))
                throw Failure(file.filename().string() + ": required language file is missing");
            continue;
        }
        if (lang.overlay && !docs.count("zh"))
            throw Failure(file.filename().string() + ": needs zh.json beside it");
        const json *baseDoc = lang.overlay ? &docs.at("zh") : nullptr;
        texts[lang.code] = readLanguage(file, lang, keys, baseDoc, docs[lang.code]);
        built.push_back(&lang);
    }

    // The build lists the files it expects; a difference means its configuration is stale.
    if (present) {
        std::set<std::string> found;
        for (const auto *lang : built)
            found.insert(lang->code);
        if (found != *present)
            throw Failure("the language files differ from the build's list; re-run CMake");
    }

    fs::create_directories(*outDir);
    writeFile(*outDir / "S.h", header(keys, built, texts));
    writeFile(*outDir / "S.cpp", tableSource(keys, built));
    for (const auto *lang : built) {
        writeFile(*outDir / ("S_" + lang->code + ".cpp"), languageSource(*lang, keys, texts.at(lang->code)));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure &e) {
        std::cerr << "l10ngen: error: " << e.what() << '\n';
    } catch (const std::exception &e) {
        std::cerr << "l10ngen: error: " << e.what() << '\n';
    }
    return 1;
}
