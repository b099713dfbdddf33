#pragma once

#include "util/Json.h"
#include "util/Lifetime.h"

#include <QMap>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class AppConfigService;
class Clipboard;
class S;
class UiHost;
class UrlLauncher;
class UserApi;
class UserProvider;

// What the user-settings page works through; all outlive it.
struct UserSettingsDeps {
    UserProvider &user;
    UserApi &userApi;
    const AppConfigService &config;
    UrlLauncher &launcher;
    Clipboard &clipboard;
    UiHost &ui;
    std::function<const S &()> texts;
};

// The user-settings page: the panel's e-mail reminders and automatic renewal
// as switches that show what the panel answered, and the Telegram binding
// card with its bot link, commands and unbind.
class UserSettingsState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString botName READ botNameText NOTIFY changed)
    // The bot name and the subscription URL are being read.
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    // {"field", "value", "busy"} of the switches shown, the automatic renewal last.
    Q_PROPERTY(QVariantList rows READ rowsList NOTIFY changed)
    Q_PROPERTY(bool telegramShown READ telegramShown NOTIFY changed)
    Q_PROPERTY(bool bound READ isBound NOTIFY changed)
    Q_PROPERTY(bool unbindButton READ unbindButton NOTIFY changed)
    // "@name", or "" while the bot is not known.
    Q_PROPERTY(QString bot READ botChip NOTIFY changed)
    // The command chip's text ("/bind ..." or "/unbind"), or "".
    Q_PROPERTY(QString command READ commandChip NOTIFY changed)

public:
    static inline const QString kRemindExpire = QStringLiteral("remind_expire");
    static inline const QString kRemindTraffic = QStringLiteral("remind_traffic");
    static inline const QString kAutoRenewal = QStringLiteral("auto_renewal");
    static inline const QString kUnbindCommand = QStringLiteral("/unbind");
    static inline const QString kUnbindDialog = QStringLiteral("UnbindDialog.qml");

    explicit UserSettingsState(QObject *parent = nullptr);
    ~UserSettingsState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's settings-pages context.
    void componentComplete() override;
    // The page's set-up: the user watch and the load.
    void start(UserSettingsDeps deps);

    // The public link of a bot, its name one path segment.
    static QString botLink(const QString &botName);

    const std::optional<QString> &botName() const { return m_botName; }
    const std::optional<QString> &subscribeUrl() const { return m_subscribeUrl; }
    QString botNameText() const { return m_botName.value_or(QString()); }
    bool isLoading() const { return m_loading; }
    // The fields of the switches shown, in order.
    QStringList fields() const;
    // The position a switch shows.
    bool value(const QString &field) const;
    bool isBusy(const QString &field) const { return m_busy.value(field, false); }
    QVariantList rowsList() const;
    bool telegramShown() const;
    bool isBound() const;
    bool unbindButton() const;
    QString botChip() const;
    QString commandChip() const;

    QCoro::Task<> loadInfo();
    // Sends {field: 1|0}; the position the switch shows afterwards.
    QCoro::Task<bool> updateSetting(QString field, bool wanted);
    QCoro::Task<> openBot();
    QCoro::Task<> unbindTelegram();
    void copyBindCommand();
    void copyUnbindCommand();

    // For the view; each starts its flow without waiting for it.
    Q_INVOKABLE void tapSwitch(const QString &field);
    Q_INVOKABLE void tapOpenBot();
    Q_INVOKABLE void tapCopyCommand();
    Q_INVOKABLE void tapUnbind();

    // What the tool prints under "userSettings".
    Json toJson() const;

signals:
    void changed();

private:
    const S &texts() const;
    bool userValue(const QString &field) const;
    bool isV3boardOrXiao() const;
    void toast(const QString &text);
    QCoro::Task<> runSwitch(QString field);

    std::optional<UserSettingsDeps> m_deps;
    std::optional<QString> m_botName;
    std::optional<QString> m_subscribeUrl;
    bool m_loading = false;
    QMap<QString, bool> m_busy;
    // What a switch shows after its request, until the user changes again.
    QMap<QString, bool> m_shown;
    QMetaObject::Connection m_userWatch;
    Lifetime m_life;
};

}  // namespace tamsel
