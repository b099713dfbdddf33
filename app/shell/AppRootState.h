#pragma once

#include "shell/FrameNotifier.h"
#include "shell/GuardedZone.h"
#include "shell/Navigator.h"
#include "shell/StartupServices.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class S;
class Texts;

// What a core-warning dialog shows, every text already in the current language.
struct CoreWarningContent {
    QString kind;
    QString color;  // #RRGGBB
    QString title;
    QString explanation;
    QString heading;  // empty when the kind has none
    QStringList remedies;
    QString tip;
};

// The state of the root view: the blocking dialog for warnings about the core
// executable (one at a time; others are dropped) and the notice, once after
// the first frame, that the configuration could not be read well enough.
class AppRootState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRoot)
    QML_SINGLETON
    Q_PROPERTY(bool warningDialogShowing READ warningDialogShowing NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningKind READ warningKind NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningColor READ warningColor NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningTitle READ warningTitle NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningExplanation READ warningExplanation NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningHeading READ warningHeading NOTIFY coreWarningChanged)
    Q_PROPERTY(QStringList warningRemedies READ warningRemedies NOTIFY coreWarningChanged)
    Q_PROPERTY(QString warningTip READ warningTip NOTIFY coreWarningChanged)
    Q_PROPERTY(bool configNoticeVisible READ configNoticeVisible NOTIFY configNoticeChanged)
public:
    static constexpr int kNoticeThreshold = 2;

    struct Services {
        Navigator &navigator;
        ConfigStartup &config;
        ConfigNoticeActions &notice;
        CoreStartup &core;
        FrameNotifier &frames;
        GuardedZone &zone;
        Texts &texts;
    };

    AppRootState(Services services, QObject *parent = nullptr);
    // No default constructor: Qt 6.4 would call it instead of create().
    explicit AppRootState(QObject *parent);
    ~AppRootState() override;

    // The instance given to provide(); without one, an inert state that never shows anything.
    static AppRootState *create(QQmlEngine *engine, QJSEngine *);
    static void provide(QQmlEngine &engine, AppRootState &state);

    // The file name a remedy names: the part of the path after its last separator.
    static QString coreFileName(const QString &corePath);
    static CoreWarningContent contentFor(const CoreErrorEvent &event, const S &texts);

    // The root view calls these when it has been built and when it goes.
    Q_INVOKABLE void viewCompleted();
    Q_INVOKABLE void viewDestroyed();
    bool isMounted() const { return m_mounted; }
    // The start route has put its screen (sign-in or main) in place; startScreenReady follows its first frame.
    Q_INVOKABLE void startScreenShown();

    QCoro::Task<> showCoreErrorDialog(CoreErrorEvent event);
    Q_INVOKABLE void closeCoreWarning();

    QCoro::Task<> checkConfigCompatibility();
    // True when the notice was closed with its last button.
    QCoro::Task<bool> showConfigIncompatibleDialog();
    Q_INVOKABLE void contactSupport();
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void closeConfigNotice(bool viaLastButton);

    bool warningDialogShowing() const { return m_warningDialogShowing; }
    QString warningKind() const { return m_content.kind; }
    QString warningColor() const { return m_content.color; }
    QString warningTitle() const { return m_content.title; }
    QString warningExplanation() const { return m_content.explanation; }
    QString warningHeading() const { return m_content.heading; }
    QStringList warningRemedies() const { return m_content.remedies; }
    QString warningTip() const { return m_content.tip; }
    bool configNoticeVisible() const { return m_configNoticeVisible; }

signals:
    void coreWarningChanged();
    void configNoticeChanged();
    void startScreenReady();

private:
    void refreshContent();

    std::optional<Services> m_services;
    bool m_mounted = false;
    bool m_subscribed = false;
    bool m_warningDialogShowing = false;
    std::optional<CoreErrorEvent> m_event;
    CoreWarningContent m_content;
    bool m_configNoticeVisible = false;
    // The dialogs' answers; kept out of this header, which moc reads.
    struct Pending;
    std::unique_ptr<Pending> m_pending;
};

}  // namespace tamsel
