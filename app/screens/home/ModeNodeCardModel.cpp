/*
 * Turns the home tab's inputs into the ready-made texts, flag and colour role of one card. Most
 * setters store a value only when it differs and then call update(), which picks a matcher and a
 * text table, lets derive() build a whole new Card and emits changed(). The properties share that
 * one signal, so a single input change makes QML read them again together. derive() is static and
 * takes all it needs as arguments, so a Card can also be built without a model object.
 */
#include "screens/home/ModeNodeCardModel.h"

#include "connection/CountryMatcher.h"
#include "connection/NodeDisplayName.h"
#include "connection/ProxyNode.h"
#include "l10n/LookupS.h"
#include "l10n/Texts.h"

namespace tamsel {

Json ModeNodeCardModel::Card::toJson() const
{
    // flagName is not written. A card without a flag gives JSON null here, while the flag() getter
    // gives an empty string for the same state.
    Json out = Json::object();
    out["badge"] = badge.toStdString();
    out["nodeText"] = nodeText.toStdString();
    out["flag"] = flag ? Json(flag->toStdString()) : Json(nullptr);
    out["showsNode"] = showsNode;
    out["textColor"] = textColor.toStdString();
    return out;
}

QString ModeNodeCardModel::badgeFor(const QString &modeLabel)
{
    if (modeLabel == u"全局")
        return QStringLiteral("global");
    if (modeLabel == u"直连")
        return QStringLiteral("direct");
    return QStringLiteral("smart");
}

ModeNodeCardModel::Card ModeNodeCardModel::derive(const Inputs &in, const S &texts, CountryMatcher &matcher)
{
    Card card;
    card.badge = badgeFor(in.modeLabel);
    card.showsNode = in.showsNode;
    const bool waiting = in.isLoading || in.isUserLoading || in.isFirstInit;
    QString text;
    // The order of the tests is the rule: a shown node beats every status text, and waiting beats
    // the subscription and plan checks, so nobody is asked to buy a plan while data is still
    // loading. The second branch takes the case of an empty autoSelectedNode, which is why the
    // third may dereference it.
    if (in.showsNode && !isAutoSelectName(in.selectedNode))
        text = in.selectedNode;
    else if (in.showsNode && !in.autoSelectedNode)
        text = texts.autoSelect();
    else if (in.showsNode)
        text = texts.autoSelectedNode(*in.autoSelectedNode);
    else if (waiting)
        text = texts.loading();
    else if (in.hasValidSubscription)
        text = texts.noAvailableNodes();
    else if (!in.planId)
        text = texts.pleasePurchasePlan();
    else
        text = texts.planUnavailable();

    if (in.showsNode) {
        card.flagName = text;
        card.nodeText = stripFlagEmoji(text);
        // The match runs on the text before stripFlagEmoji, so a flag emoji in the name is still
        // there for the matcher to see.
        card.flag = matcher.countryCode(text);
        card.textColor = QStringLiteral("primary");
    } else {
        card.nodeText = text;
        card.textColor = waiting ? QStringLiteral("secondary") : QStringLiteral("warning");
    }
    return card;
}

ModeNodeCardModel::ModeNodeCardModel(QObject *parent)
    : QObject(parent), m_ownMatcher(std::make_unique<CountryMatcher>(nullptr))
{
    // Fills the card before any property is set. The default inputs give the "smart" badge, the
    // pleasePurchasePlan text and the "warning" colour.
    update();
}

void ModeNodeCardModel::setTexts(Texts *texts)
{
    if (texts == m_texts)
        return;
    // Without this, a language change in the replaced Texts would still rebuild the card.
    if (m_texts)
        disconnect(m_texts, nullptr, this, nullptr);
    m_texts = texts;
    if (m_texts)
        connect(m_texts, &Texts::languageChanged, this, &ModeNodeCardModel::update);
    update();
}

void ModeNodeCardModel::setMatcher(CountryMatcher *matcher)
{
    if (matcher == m_matcher)
        return;
    m_matcher = matcher;
    update();
}

QVariant ModeNodeCardModel::planId() const
{
    return m_inputs.planId ? QVariant(*m_inputs.planId) : QVariant();
}

// The comparison keeps a repeated assignment, such as a QML binding evaluated again with the same
// result, from emitting changed().
#define TAMSEL_CARD_SETTER(setter, field, Type)                                                                        \
    void ModeNodeCardModel::setter(Type value)                                                                         \
    {                                                                                                                  \
        if (m_inputs.field == value)                                                                                   \
            return;                                                                                                    \
        m_inputs.field = value;                                                                                        \
        update();                                                                                                      \
    }
TAMSEL_CARD_SETTER(setModeLabel, modeLabel, const QString &)
TAMSEL_CARD_SETTER(setShowsNode, showsNode, bool)
TAMSEL_CARD_SETTER(setSelectedNode, selectedNode, const QString &)
TAMSEL_CARD_SETTER(setIsLoading, isLoading, bool)
TAMSEL_CARD_SETTER(setIsUserLoading, isUserLoading, bool)
TAMSEL_CARD_SETTER(setIsFirstInit, isFirstInit, bool)
TAMSEL_CARD_SETTER(setHasValidSubscription, hasValidSubscription, bool)
#undef TAMSEL_CARD_SETTER

void ModeNodeCardModel::setAutoSelectedNode(const QString &value)
{
    // An empty string is stored as no value, so derive() shows the plain autoSelect text instead
    // of a label around an empty name.
    const std::optional<QString> node = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    if (node == m_inputs.autoSelectedNode)
        return;
    m_inputs.autoSelectedNode = node;
    update();
}

void ModeNodeCardModel::setPlanId(const QVariant &value)
{
    std::optional<qint64> id;
    bool ok = false;
    // Invalid, null and unconvertible values all mean no plan: "12" is stored as 12, "abc" leaves
    // the id empty.
    if (value.isValid() && !value.isNull()) {
        const qint64 read = value.toLongLong(&ok);
        if (ok)
            id = read;
    }
    if (id == m_inputs.planId)
        return;
    m_inputs.planId = id;
    update();
}

void ModeNodeCardModel::setInputs(const Inputs &inputs)
{
    m_inputs = inputs;
    update();
}

void ModeNodeCardModel::update()
{
    // Both members are QPointers, so an object that has been destroyed reads as null and the next
    // update uses the fallback.
    CountryMatcher &matcher = m_matcher ? *m_matcher : *m_ownMatcher;
    const S &texts = m_texts ? m_texts->strings() : lookupS(u"zh", u"CN");
    m_card = derive(m_inputs, texts, matcher);
    emit changed();
}

}  // namespace tamsel
