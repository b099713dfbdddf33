#pragma once

#include "screens/account/settings/CoreVersionState.h"
#include "shell/StartupServices.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class GeodataService;
class LogService;
class S;
class SaveFileDialog;
class UiHost;

// What the about page works through; all outlive it.
struct AboutDeps {
    GeodataService &geodata;
    LogService &logs;
    // The build's file-logging switch.
    bool enableFileLog;
    UpdateCheck &update;
    // Opens the update dialog with the offer until it closes.
    std::function<QCoro::Task<bool>(UpdateOffer)> showUpdateDialog;
    SaveFileDialog &saveDialog;
    // The user's Downloads folder as the platform reports it; "" for none.
    std::function<QString()> downloadsFolder;
    // The installed version ("1.2.3").
    std::function<QCoro::Task<QString>()> appVersion;
    // The core's controller port and this run's controller secret.
    std::function<int()> controllerPort;
    std::function<QString()> controllerSecret;
    UiHost &ui;
    std::function<const S &()> texts;
};

// The about page: the versions and the update check, the GeoIP database with
// its update, and the export of the current log.
class AboutState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "" while the package information is read.
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)
    Q_PROPERTY(tamsel::CoreVersionState *core READ core NOTIFY changed)
    Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY changed)
    Q_PROPERTY(bool updateChecked READ updateChecked NOTIFY changed)
    // The offered version, "" for none.
    Q_PROPERTY(QString offerVersion READ offerVersion NOTIFY changed)
    Q_PROPERTY(bool geodataUpdating READ geodataUpdating NOTIFY changed)
    Q_PROPERTY(QString geoLine READ geoLine NOTIFY changed)
    Q_PROPERTY(bool exportCard READ exportCard NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(bool exportingLogs READ exportingLogs NOTIFY changed)
    Q_PROPERTY(int year READ year CONSTANT)

public:
    static inline const QString kBusyGeoLine = QStringLiteral("...");

    explicit AboutState(QObject *parent = nullptr);
    ~AboutState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's settings-pages context.
    void componentComplete() override;
    // The page's set-up: the package information, the GeoIP line, the core version.
    void start(AboutDeps deps);

    // The fraction as a whole percentage, rounded: 0.499 is "50%".
    static QString percentText(double fraction);
    // The log's name without a final ".log", then "_export.txt".
    static QString exportName(const QString &logName);
    // The chosen path with ".txt" added unless it ends so in any case.
    static QString withTxt(const QString &path);

    const QString &appVersion() const { return m_appVersion; }
    CoreVersionState *core() const { return m_core.get(); }
    bool checkingUpdate() const { return m_checkingUpdate; }
    bool updateChecked() const { return m_updateChecked; }
    QString offerVersion() const { return m_offer ? m_offer->latestVersion : QString(); }
    bool geodataUpdating() const { return m_geodataUpdating; }
    // The GeoIP info box: the file line, "...", a percentage or the no-file text.
    QString geoLine() const;
    bool exportCard() const;
    bool exportEnabled() const;
    bool exportingLogs() const { return m_exportingLogs; }
    int year() const;
    int inFlight() const;

    QCoro::Task<> loadGeodataInfo();
    QCoro::Task<> updateGeodata();
    QCoro::Task<> checkForUpdate();
    QCoro::Task<> exportLogs();
    QCoro::Task<> getSaveLocation(QByteArray content, QString suggestedName);

    // For the view; each starts its flow without waiting for it.
    Q_INVOKABLE void tapCheckUpdate();
    Q_INVOKABLE void tapUpdateGeodata();
    Q_INVOKABLE void tapExportLogs();

    // What the tool prints under "about".
    Json toJson() const;

signals:
    void changed();

private:
    const S &texts() const;
    void setGeodataText(std::optional<QString> text);
    QString saveFolder() const;
    QCoro::Task<> loadAppVersion();

    std::optional<AboutDeps> m_deps;
    std::unique_ptr<CoreVersionState> m_core;
    QString m_appVersion;
    bool m_checkingUpdate = false;
    bool m_updateChecked = false;
    std::optional<UpdateOffer> m_offer;
    bool m_geodataUpdating = false;
    std::optional<QString> m_geodataText;
    QStringList m_geoTrail;
    bool m_exportingLogs = false;
    QString m_suggestedName;
    QString m_saveFolder;
    QString m_savedTo;
    Lifetime m_life;
};

}  // namespace tamsel
