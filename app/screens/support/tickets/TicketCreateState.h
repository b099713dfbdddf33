/*
 * Declares the state behind the new-ticket form, with the fields exposed to QML as properties that
 * signal their changes. QML drives it through componentComplete(), which finds the context and
 * calls start(); until then a submission does nothing. The submitting flag can be read but not
 * written from QML, since the submission itself sets it.
 */
#pragma once

#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>

namespace tamsel {

// Forward declarations are enough, as the class holds these types only by pointer and passes them
// by reference.
class SSPanelMetronTicketApi;
class TicketScreenContext;

// The new-ticket form: subject, priority (v2board family only) and
// description; a successful submission closes the page with true.
class TicketCreateState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    // 0 low, 1 medium, 2 high.
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool priorityShown READ priorityShown NOTIFY priorityShownChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    static constexpr int kDefaultLevel = 1;

    explicit TicketCreateState(QObject *parent = nullptr);
    ~TicketCreateState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(TicketScreenContext &context);

    const QString &subject() const { return m_subject; }
    void setSubject(const QString &subject);
    const QString &description() const { return m_description; }
    void setDescription(const QString &description);
    int level() const { return m_level; }
    void setLevel(int level);
    bool priorityShown() const { return m_priorityShown; }
    bool submitting() const { return m_submitting; }

    // The submit button; nothing while a submission runs.
    Q_INVOKABLE void submit();
    // The work behind submit(), as a task whose end a caller can await.
    QCoro::Task<> submitted();

    // {"level", "priorityShown", "submitting", "subject", "description"}.
    Json toJson() const;

signals:
    void subjectChanged();
    void descriptionChanged();
    void levelChanged();
    void priorityShownChanged();
    void submittingChanged();

private:
    void setSubmitting(bool submitting);

    // Null until start(); not owned, so the context must outlive its use here.
    TicketScreenContext *m_context = nullptr;
    // Shared with a running request, which keeps the client alive if the page goes first.
    std::shared_ptr<SSPanelMetronTicketApi> m_metron;
    QString m_subject;
    QString m_description;
    int m_level = kDefaultLevel;
    // Stays true until start() finds a Metron panel.
    bool m_priorityShown = true;
    bool m_submitting = false;
    Lifetime m_life;
};

}  // namespace tamsel
