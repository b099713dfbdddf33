/*
 * Keeps typed preferences either in a JSON file behind QSettings or in a map in memory. The typed
 * getters are built on the virtual value(), so both stores follow one rule: an absent key gives
 * nullopt and a value of another type throws. For the file store, two functions registered as a
 * QSettings format turn the JSON object into the settings map and back, and the QVariant types
 * chosen while reading are the ones the getters check later.
 */
#include "platform/PreferenceStore.h"

#include "util/Json.h"

#include <QIODevice>
#include <QSettings>

namespace tamsel {
namespace {

// Fails unless the whole text is one JSON object. Nulls, arrays and nested objects match no branch
// below and get no entry in the map.
bool readJsonSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    auto parsed = tryParseJson(device.readAll().toStdString());
    if (!parsed || !parsed->is_object())
        return false;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        const Json &v = it.value();
        QString key = QString::fromStdString(it.key());
        // Integers must be tried before numbers in general: is_number() holds for them too and
        // would turn 3 into a double, which getInt() refuses.
        if (v.is_string())
            map.insert(key, *asText(v));
        else if (v.is_boolean())
            map.insert(key, v.get<bool>());
        else if (auto i = asInteger(v))
            map.insert(key, QVariant::fromValue<qlonglong>(*i));
        else if (v.is_number())
            map.insert(key, v.get<double>());
    }
    return true;
}

bool writeJsonSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    Json out = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant &v = it.value();
        std::string key = it.key().toStdString();
        // The integer types share one signed 64-bit form and read back as LongLong. A type without
        // a case is written as its text and reads back as a string.
        switch (v.typeId()) {
        case QMetaType::Bool:
            out[key] = v.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            out[key] = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            out[key] = v.toDouble();
            break;
        default:
            out[key] = v.toString().toStdString();
        }
    }
    return device.write(QByteArray::fromStdString(out.dump(2))) >= 0;
}

QSettings::Format jsonFormat()
{
    // The static registers the format once, on first use; QSettings has only a limited number of
    // slots for custom formats.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeJsonSettings);
    return format;
}

// An int set in this run is still an Int, while the same number read from the file is a LongLong,
// so getInt() must accept both.
bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // The type is checked because QVariant converts freely: a stored 5 would otherwise come back
    // as "5".
    if (v->typeId() != QMetaType::QString)
        throw PreferenceTypeError("type '" + std::string(v->typeName()) + "' is not a subtype of type 'String?' (key "
                                  + key.toStdString() + ")");
    return v->toString();
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (!isIntegerType(*v))
        throw PreferenceTypeError("type '" + std::string(v->typeName()) + "' is not a subtype of type 'int?' (key "
                                  + key.toStdString() + ")");
    return v->toLongLong();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() != QMetaType::Bool)
        throw PreferenceTypeError("type '" + std::string(v->typeName()) + "' is not a subtype of type 'bool?' (key "
                                  + key.toStdString() + ")");
    return v->toBool();
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

std::optional<QVariant> SettingsPreferenceStore::value(const QString &key) const
{
    // QSettings gives an invalid QVariant for an absent key, so presence is asked separately to
    // return nullopt.
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

void SettingsPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    // QSettings writes with a delay by itself; syncing here brings the change to the file before
    // the call returns.
    m_settings->sync();
}

void SettingsPreferenceStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

void SettingsPreferenceStore::sync()
{
    m_settings->sync();
}

std::optional<QVariant> MemoryPreferenceStore::value(const QString &key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

void MemoryPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

void MemoryPreferenceStore::remove(const QString &key)
{
    m_values.remove(key);
}

}  // namespace tamsel
