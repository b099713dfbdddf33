#pragma once

#include "l10n/S.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

namespace tamsel {

// The texts of the current language for QML, looked up by key:
//
//     text: Texts.revision >= 0 ? Texts.t("smart") : ""
//     text: Texts.revision >= 0 ? Texts.f("fileCountTag", [count]) : ""
//
// Reading `revision` in the binding is what makes it re-evaluate when the language changes;
// t and f are calls, which QML does not track. A comma expression (revision, t(...)) is not
// enough: the compiled binding drops the unused read and with it the dependency. An unknown key or a wrong number of
// values is a programming error: it is reported as a warning and the key itself is shown.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)
    // The locale's reading direction: ar and fa lay out right to left.
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)

public:
    // No default constructor: Qt 6.4 would call it instead of create().
    explicit Texts(const QString &language, const QString &country = {}, QObject *parent = nullptr);

    // The instance an engine's QML sees: the one given to provide(), else a Chinese one
    // owned by the engine.
    static Texts *create(QQmlEngine *engine, QJSEngine *);
    // Hands `texts` to the engine's QML; call before loading any QML. `texts` must outlive
    // the engine.
    static void provide(QQmlEngine &engine, Texts &texts);

    // The locale code as set, kept even when its texts fall back to another language.
    QString language() const { return m_code; }
    int revision() const { return m_revision; }
    bool rightToLeft() const { return qlocale().textDirection() == Qt::RightToLeft; }
    const S &strings() const { return *m_texts; }

    void setLanguage(const QString &language, const QString &country = {});

    // A date in the current locale's conventions (month and day names, order),
    // in QLocale's short or long form.
    Q_INVOKABLE QString formatDate(const QDateTime &dateTime, bool longFormat = false) const;
    QLocale qlocale() const { return QLocale(m_code); }

    Q_INVOKABLE QString t(const QString &key) const;
    Q_INVOKABLE QString f(const QString &key, const QVariantList &args) const;

signals:
    void languageChanged();

private:
    QString m_code;
    const S *m_texts = nullptr;
    int m_revision = 0;
};

}  // namespace tamsel
