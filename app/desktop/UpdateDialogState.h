#pragma once

#include "shell/StartupServices.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class S;
class UpdateManager;

// What the update dialog works through; all outlive it.
struct UpdateDialogDeps {
    UpdateManager &manager;
    std::function<const S &()> texts;
    // The application's exit with its clean-up (system proxy off, core stopped).
    std::function<QCoro::Task<>()> requestExit;
};

enum class UpdateStatus { info, downloading, downloaded, readyToInstall, installing, error };
QString valueName(UpdateStatus status);

// The update dialog's state: the offer's notes, the download with its
// progress, the checked installer, and the install that ends the application
// only once the installer has started.
class UpdateDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the update presenter")
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString chip READ chip NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes CONSTANT)
    Q_PROPERTY(QString ring READ ringText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString readyText READ readyText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool canDismiss READ canDismiss NOTIFY changed)
    // The object names of the buttons shown, in order.
    Q_PROPERTY(QStringList actions READ actions NOTIFY changed)
    // The icon above the texts, by its code point in the icon font ("e15a"); "" for none.
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    // The indefinite spinner of the states that wait for the installer.
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)

public:
    static constexpr int kMaxNotes = 5;

    UpdateDialogState(UpdateDialogDeps deps, UpdateOffer offer, QObject *parent = nullptr);
    ~UpdateDialogState() override;

    // The lines that are not blank after trimming, trimmed, at most five.
    static QStringList noteLines(const QString &releaseNotes);
    // The whole percentage, truncated: 0.999 is "99%".
    static QString percentText(double progress);

    UpdateStatus status() const { return m_status; }
    QString statusName() const { return valueName(m_status); }
    QString title() const;
    QString chip() const;
    const QStringList &notes() const { return m_notes; }
    std::optional<QString> ring() const;
    QString ringText() const { return ring().value_or(QString()); }
    double progress() const { return m_progress; }
    QString hint() const;
    QString readyText() const;
    QString errorText() const;
    bool canDismiss() const;
    QStringList actions() const;
    QString statusIcon() const;
    bool spinning() const;
    // The icon a button carries beside its label, by code point; "" for none.
    Q_INVOKABLE static QString actionIcon(const QString &action);
    QString fileName() const;
    const std::optional<QString> &path() const { return m_path; }
    const UpdateOffer &offer() const { return m_offer; }
    bool isOpen() const { return m_open; }
    bool hasExited() const { return m_exited; }

    QCoro::Task<> startDownload();
    QCoro::Task<> reveal();
    QCoro::Task<> installAndExit();

    // The view's buttons; each starts its flow without waiting.
    Q_INVOKABLE void tapDownload();
    Q_INVOKABLE void tapReveal();
    Q_INVOKABLE void tapInstall();
    // Closes the dialog with false.
    Q_INVOKABLE void close();
    // The dialog is gone: later results change nothing.
    void markClosed();

    // What the tool prints under "update".
    Json toJson() const;

signals:
    void changed();
    void closeRequested();

private:
    const S &texts() const { return m_deps.texts(); }
    void setStatus(UpdateStatus status);

    UpdateDialogDeps m_deps;
    UpdateOffer m_offer;
    QStringList m_notes;
    UpdateStatus m_status = UpdateStatus::info;
    double m_progress = 0;
    std::optional<QString> m_path;
    std::optional<QString> m_errorText;
    QString m_verified;
    QString m_refused;
    QStringList m_ringTrail;
    bool m_open = true;
    bool m_exited = false;
    Json m_result = nullptr;
    Lifetime m_life;
};

}  // namespace tamsel
