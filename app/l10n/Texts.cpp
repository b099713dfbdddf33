/*
 * Keeps a locale code and a pointer to its texts, and answers QML lookups from them. An engine
 * property carries the shared instance from provide() to create(), and setLanguage() swaps the
 * texts and notifies the bindings.
 */
#include "l10n/Texts.h"

#include "l10n/LookupS.h"

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_texts";

QString codeOf(const QString &language, const QString &country)
{
    return country.isEmpty() ? language : language + u'_' + country;
}

}  // namespace

Texts::Texts(const QString &language, const QString &country, QObject *parent)
    : QObject(parent), m_code(codeOf(language, country)), m_texts(&lookupS(language, country))
{}

Texts *Texts::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<Texts *>(engine->property(kEngineProperty).value<QObject *>())) {
        // Without this the QML engine would take ownership of the singleton and delete an object
        // that belongs to the caller.
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new Texts(QStringLiteral("zh"), QStringLiteral("CN"));
}

void Texts::provide(QQmlEngine &engine, Texts &texts)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&texts));
}

// The date follows the requested code even where the texts fall back. It is taken in dateTime's
// own time zone, without conversion.
QString Texts::formatDate(const QDateTime &dateTime, bool longFormat) const
{
    return qlocale().toString(dateTime.date(), longFormat ? QLocale::LongFormat : QLocale::ShortFormat);
}

void Texts::setLanguage(const QString &language, const QString &country)
{
    const QString code = codeOf(language, country);
    if (code == m_code)
        return;
    m_code = code;
    m_texts = &lookupS(language, country);
    // Code, texts and revision must all be updated before the signal, because bindings read them
    // again while it is emitted.
    ++m_revision;
    emit languageChanged();
}

QString Texts::t(const QString &key) const
{
    return f(key, {});
}

QString Texts::f(const QString &key, const QVariantList &args) const
{
    if (auto text = l10n::textByKey(*m_texts, key, args))
        return *text;
    // No placeholder names means the key itself is unknown; otherwise the number of values is
    // reported.
    const auto names = l10n::placeholderNames(key);
    if (!names)
        qWarning("Texts: unknown text key \"%s\"", qPrintable(key));
    else
        qWarning("Texts: \"%s\" takes %d value(s), given %d", qPrintable(key), int(names->size()), int(args.size()));
    return key;
}

}  // namespace tamsel
