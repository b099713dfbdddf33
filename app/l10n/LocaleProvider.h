#pragma once

#include "config/I18nConfig.h"
#include "l10n/S.h"
#include "storage/SecureStorage.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class Texts;

// A locale as the application handles it: a language and an optional country,
// taken from a code text such as "zh_CN" without validation.
struct AppLocale {
    QString language;
    QString country;

    QString code() const { return country.isEmpty() ? language : language + QLatin1Char('_') + country; }
    bool operator==(const AppLocale &other) const = default;
};

// The locale of the user interface for the whole process.
class LocaleProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localeCode READ localeCode NOTIFY localeChanged)

public:
    static inline const QString kUserLocaleKey = QStringLiteral("user_locale");

    using I18nSource = std::function<I18nConfig()>;
    // The system's preferred locale in Qt's canonical codes (country may be empty).
    using SystemLocaleSource = std::function<AppLocale()>;

    LocaleProvider(SecureStorage &storage, I18nSource i18n, SystemLocaleSource systemLocale = systemUiLocale,
                   QObject *parent = nullptr);

    // The texts object that QML reads; follows every change of the locale.
    void attachTexts(Texts *texts);
    // Started without waiting whenever the locale changes, so that the tray follows.
    void setTrayMenuRebuilder(std::function<void()> rebuild) { m_rebuildTrayMenu = std::move(rebuild); }

    QCoro::Task<> init();
    QCoro::Task<> setLocale(QString code);

    // The configuration's i18n section as it is now.
    I18nConfig i18n() const { return m_i18n ? m_i18n() : I18nConfig{}; }
    AppLocale locale() const { return m_locale; }
    QString localeCode() const { return m_locale.code(); }
    const S &strings() const;

    static AppLocale parseLocaleCode(const QString &code);
    static AppLocale systemUiLocale();

signals:
    void localeChanged();

private:
    void apply(const AppLocale &locale);

    SecureStorage &m_storage;
    I18nSource m_i18n;
    SystemLocaleSource m_systemLocale;
    std::function<void()> m_rebuildTrayMenu;
    Texts *m_texts = nullptr;
    AppLocale m_locale{QStringLiteral("zh"), QStringLiteral("CN")};
};

}  // namespace tamsel
