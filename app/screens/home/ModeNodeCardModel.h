#pragma once

#include "connection/CountryMatcher.h"
#include "l10n/S.h"
#include "l10n/Texts.h"
#include "util/Json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tamsel {

// What the mode and node card shows, from the home tab's inputs: the mode
// badge, the node text (or why there is none), its flag and its colour role.
class ModeNodeCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tamsel::Texts *texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(tamsel::CountryMatcher *matcher READ matcher WRITE setMatcher NOTIFY changed)
    // "智能", "全局" or "直连"; any other text reads as smart.
    Q_PROPERTY(QString modeLabel READ modeLabel WRITE setModeLabel NOTIFY changed)
    Q_PROPERTY(bool showsNode READ showsNode WRITE setShowsNode NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNode WRITE setSelectedNode NOTIFY changed)
    // "" while the automatic choice is not resolved.
    Q_PROPERTY(QString autoSelectedNode READ autoSelectedNode WRITE setAutoSelectedNode NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY changed)
    Q_PROPERTY(bool isUserLoading READ isUserLoading WRITE setIsUserLoading NOTIFY changed)
    Q_PROPERTY(bool isFirstInit READ isFirstInit WRITE setIsFirstInit NOTIFY changed)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription WRITE setHasValidSubscription NOTIFY changed)
    // The user's plan id; null or undefined without a user or a plan.
    Q_PROPERTY(QVariant planId READ planId WRITE setPlanId NOTIFY changed)

    // "smart", "global" or "direct"
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    // As shown: without leading flag emojis when a node is shown.
    Q_PROPERTY(QString nodeText READ nodeText NOTIFY changed)
    // The country code of the node text, "" for none or while no node is shown.
    Q_PROPERTY(QString flag READ flag NOTIFY changed)
    // The text the flag view looks up: the node text before its flags are removed.
    Q_PROPERTY(QString flagName READ flagName NOTIFY changed)
    // "primary", "warning" or "secondary"
    Q_PROPERTY(QString textColor READ textColor NOTIFY changed)

public:
    struct Inputs {
        QString modeLabel;
        bool showsNode = false;
        QString selectedNode;
        std::optional<QString> autoSelectedNode;
        bool isLoading = false;
        bool isUserLoading = false;
        bool isFirstInit = false;
        bool hasValidSubscription = false;
        std::optional<qint64> planId;
    };
    struct Card {
        QString badge;
        QString nodeText;  // as shown
        QString flagName;  // as computed, before stripFlagEmoji
        std::optional<QString> flag;
        bool showsNode = false;
        QString textColor;

        // "badge", "nodeText", "flag" (null for none), "showsNode", "textColor" in this order.
        Json toJson() const;
    };
    static QString badgeFor(const QString &modeLabel);
    static Card derive(const Inputs &inputs, const S &texts, CountryMatcher &matcher);

    explicit ModeNodeCardModel(QObject *parent = nullptr);

    Texts *texts() const { return m_texts; }
    CountryMatcher *matcher() const { return m_matcher; }
    void setTexts(Texts *texts);
    void setMatcher(CountryMatcher *matcher);

    QString modeLabel() const { return m_inputs.modeLabel; }
    bool showsNode() const { return m_inputs.showsNode; }
    QString selectedNode() const { return m_inputs.selectedNode; }
    QString autoSelectedNode() const { return m_inputs.autoSelectedNode.value_or(QString()); }
    bool isLoading() const { return m_inputs.isLoading; }
    bool isUserLoading() const { return m_inputs.isUserLoading; }
    bool isFirstInit() const { return m_inputs.isFirstInit; }
    bool hasValidSubscription() const { return m_inputs.hasValidSubscription; }
    QVariant planId() const;
    void setModeLabel(const QString &value);
    void setShowsNode(bool value);
    void setSelectedNode(const QString &value);
    void setAutoSelectedNode(const QString &value);
    void setIsLoading(bool value);
    void setIsUserLoading(bool value);
    void setIsFirstInit(bool value);
    void setHasValidSubscription(bool value);
    void setPlanId(const QVariant &value);
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }

    const Card &card() const { return m_card; }
    QString badge() const { return m_card.badge; }
    QString nodeText() const { return m_card.nodeText; }
    QString flag() const { return m_card.flag.value_or(QString()); }
    QString flagName() const { return m_card.flagName; }
    QString textColor() const { return m_card.textColor; }
    Json toJson() const { return m_card.toJson(); }

signals:
    void changed();

private:
    void update();

    QPointer<Texts> m_texts;
    QPointer<CountryMatcher> m_matcher;
    // Stands in while no matcher is given.
    std::unique_ptr<CountryMatcher> m_ownMatcher;
    Inputs m_inputs;
    Card m_card;
};

}  // namespace tamsel
