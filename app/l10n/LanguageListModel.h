#pragma once

#include "l10n/LocaleProvider.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

namespace tamsel {

// The rows of the language page: every code of the i18n section, in its order,
// with its native name, its flag and whether it is the current locale. The rows
// are read again on every change of the locale, as the page is rebuilt then.
class LanguageListModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CodeRole = Qt::UserRole + 1, NameRole, FlagRole, FlagSourceRole, SelectedRole };

    struct Row {
        QString code;
        QString name;
        QString flag;  // country code, empty when the code has no flag
        bool selected = false;
    };

    // Created by QML: follows the provider given to the engine, else shows the
    // built-in section against the built-in locale.
    explicit LanguageListModel(QObject *parent = nullptr);
    explicit LanguageListModel(LocaleProvider &locale, QObject *parent = nullptr);

    // `locale` must outlive the engine.
    static void provide(QQmlEngine &engine, LocaleProvider &locale);

    // The name shown for a code; a code without one shows as itself.
    static QString displayName(const QString &code);
    // The flag's country code; empty for a code without a flag.
    static QString flagCode(const QString &code);
    // The flag image for a country code.
    static QString flagSource(const QString &countryCode);
    // Same language and same country, both in Qt's canonical codes; no country equals only no country.
    static bool sameLocale(const AppLocale &a, const AppLocale &b);

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Starts switching to `code` without waiting; returns the toast's text.
    Q_INVOKABLE QString choose(const QString &code);

signals:
    void countChanged();

private:
    void attach(LocaleProvider *locale);
    void rebuild();

    QPointer<LocaleProvider> m_locale;
    QList<Row> m_rows;
};

}  // namespace tamsel
