/*
 * Turns the invite answer of either panel family into the texts, flags and rows that a QML page
 * binds to, and runs its generate, transfer and withdraw actions. start() supplies the services;
 * until then the text getters that need them give empty values and the actions do nothing. A load
 * stores m_info, rebuildCodes() derives the link rows from it, and the one changed() signal has
 * the bindings read the getters again. The dialogs work on figures frozen when they open.
 * Coroutines check a lifetime watch after an await before they touch members, since the page may
 * be gone by then.
 */
#include "screens/account/invite/InviteScreenState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/InviteApi.h"
#include "platform/Clipboard.h"
#include "platform/ShareSheet.h"
#include "screens/UserProvider.h"
#include "screens/account/invite/InviteRules.h"
#include "screens/shop/RowListModel.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

// Cuts the currency sign, which is one character at the front, for texts that take the bare
// number: 1234 cents become "¥12.34" and then "12.34".
QString yuanOfCents(qint64 cents)
{
    return InviteRules::formatYuanFromCents(cents).mid(1);
}

QString hintText(const S &s, InviteRules::AccountHint hint)
{
    // There is no default label, so a compiler can warn when a hint is added without its text. The
    // general hint leaves the switch for the return at the end.
    switch (hint) {
    case InviteRules::AccountHint::usdt:
        return s.enterUsdtAddress();
    case InviteRules::AccountHint::alipay:
        return s.enterAlipayAccount();
    case InviteRules::AccountHint::wechat:
        return s.enterWechatAccount();
    case InviteRules::AccountHint::bank:
        return s.enterBankCardNumber();
    case InviteRules::AccountHint::general:
        break;
    }
    return s.enterPayeeAccount();
}

// The caller picks the number, so a list of steps may skip one. It travels as text, which is how
// toJson() reads it back.
QVariantMap stepRow(int n, const QString &text)
{
    return {{QStringLiteral("n"), QString::number(n)}, {QStringLiteral("text"), text}};
}

}  // namespace

// The codes model is made once and lives as long as its parent, which the CONSTANT property relies
// on: a reload replaces its rows, never the model.
InviteScreenState::InviteScreenState(QObject *parent)
    : QObject(parent), m_codes(new RowListModel({"code", "countText", "links"}, this))
{}

InviteScreenState::~InviteScreenState()
{
    // Ends the watches before anything else, so that a request finishing later finds the page gone
    // and leaves without touching it.
    m_life.end();
    // Both dialogs were given this object as a bare pointer and are closed before it goes. Either
    // one is null when it was not opened.
    for (const std::shared_ptr<UiDialog> &dialog : {m_transferDialog, m_withdrawDialog}) {
        if (dialog)
            dialog->close();
    }
}

void InviteScreenState::componentComplete()
{
    // With no context on the engine nothing starts, and the page keeps its initial state with
    // loading true.
    if (AccountPagesContext *context = AccountPagesContext::of(qmlEngine(this))) {
        start(context->services);
        reload();
    }
}

void InviteScreenState::start(AccountPagesContext::Services services)
{
    // The services come first: the connection below needs the user provider, and the bindings
    // woken by changed() read texts through them.
    m_services.emplace(std::move(services));
    // The commission card follows the user's withdraw settings.
    QObject::connect(&m_services->user, &UserProvider::changed, this, &InviteScreenState::changed);
    // Bindings read before this point got empty texts, so they have to be told to read again.
    emit changed();
}

// Needs the services and does not test for them; a caller has to do that first, as the getters
// here do.
const S &InviteScreenState::texts() const
{
    return m_services->texts();
}

// Reads one optional field of the statistics, chosen by the caller. No answer yet, an answer
// without statistics and an empty field all give none, so the callers need just one fallback.
std::optional<qint64> InviteScreenState::statValue(std::optional<qint64> InviteStat::*field) const
{
    if (!m_info || !m_info->stat)
        return std::nullopt;
    return (*m_info->stat).*field;
}

// Reads "0%" until an answer has arrived.
QString InviteScreenState::rateText() const
{
    return QString::number(m_info ? m_info->commissionRate : 0) + u'%';
}

QString InviteScreenState::invitedLabel() const
{
    if (!m_services)
        return {};
    // SSPanel-Metron counts the invitations left, v2board the users who signed up.
    return m_services->config.isSSPanelMetron() ? texts().remainingInvites() : texts().registeredUsers();
}

QString InviteScreenState::invitedText() const
{
    if (!m_services)
        return {};
    const qint64 invited = m_info ? m_info->invitedCount.value_or(0) : 0;
    if (m_services->config.isSSPanelMetron())
        return texts().timesCount(invited);
    // The statistics win over the invited count by being present, not by being larger: a
    // registered count of 0 beside an invited count of 7 shows "0". With neither, the text is "0"
    // as well.
    const std::optional<qint64> registered = statValue(&InviteStat::registeredCount);
    return QString::number(registered ? *registered : invited);
}

QString InviteScreenState::pendingText() const
{
    return InviteRules::formatYuanFromCents(statValue(&InviteStat::pendingCommission));
}

QString InviteScreenState::totalText() const
{
    // The answer's own total goes before the one in the statistics. A present 0 is kept and not
    // replaced; when both are missing the formatter gets none and gives "¥0.00".
    std::optional<qint64> total = m_info ? m_info->totalCommission : std::nullopt;
    if (!total)
        total = statValue(&InviteStat::totalCommission);
    return InviteRules::formatYuanFromCents(total);
}

bool InviteScreenState::commissionShown() const
{
    return m_services && m_services->config.isFeatureEnabled(PanelFeature::commissionTransfer);
}

// Follows the same preference as totalText(). A missing amount counts as 0 cents, which also keeps
// transferEnabled() false.
qint64 InviteScreenState::availableCents() const
{
    std::optional<qint64> available = m_info ? m_info->availableCommission : std::nullopt;
    if (!available)
        available = statValue(&InviteStat::availableCommission);
    return available.value_or(0);
}

QString InviteScreenState::availableText() const
{
    return m_services ? texts().availableAmount(InviteRules::formatYuanFromCents(availableCents())) : QString();
}

// True needs the user's settings to be loaded, withdrawals not closed and at least one method.
// openWithdraw() relies on the first of these when it reads the settings without a test.
bool InviteScreenState::withdrawOffered() const
{
    if (!m_services)
        return false;
    const std::optional<UserCommConfig> &config = m_services->user.userConfig();
    return config && !config->withdrawClose && !config->withdrawMethods.isEmpty();
}

// In cents. The default stands in until the user's settings are known.
qint64 InviteScreenState::withdrawLimit() const
{
    if (!m_services)
        return UserCommConfig::kDefaultWithdrawLimit;
    const std::optional<UserCommConfig> &config = m_services->user.userConfig();
    return config ? config->withdrawLimit : UserCommConfig::kDefaultWithdrawLimit;
}

bool InviteScreenState::transferEnabled() const
{
    // One cent is the least that can be transferred, and a running transfer blocks the next.
    return availableCents() >= 1 && !m_transferring;
}

bool InviteScreenState::withdrawEnabled() const
{
    // The limit itself is enough: with a limit of 10000 cents, 9999 keeps the button off and 10000
    // turns it on.
    return withdrawOffered() && availableCents() >= withdrawLimit() && !m_withdrawing;
}

QString InviteScreenState::withdrawNote() const
{
    if (!m_services)
        return {};
    // Asked before the minimum, because a minimum means nothing to a user who has no way to
    // withdraw.
    if (!withdrawOffered())
        return texts().withdrawalNotSupported();
    // The limit is held in cents and shown in yuan, so 10000 reads as "100".
    if (availableCents() < withdrawLimit())
        return texts().minimumAmount(QString::number(withdrawLimit() / 100));
    return texts().withdrawToExternalAccount();
}

QVariantList InviteScreenState::steps() const
{
    if (!m_services)
        return {};
    const S &s = texts();
    QVariantList rows{stepRow(1, s.referralDefinition())};
    // These panels get four fixed rows, with a rate of 0 until the answer is in.
    if (!m_services->config.isSSPanelMetron()) {
        rows << stepRow(2, s.paymentCommissionRate(m_info ? m_info->commissionRate : 0))
             << stepRow(3, s.commissionCreditedAfterConfirmation()) << stepRow(4, s.referralRulesInAnnouncements());
        return rows;
    }
    // Before the panel's figures arrive, general sentences take the place of the rows that need
    // them.
    if (!m_metronInfo) {
        rows << stepRow(2, s.commissionOnReferralPayments()) << stepRow(3, s.referralRulesInAnnouncements());
        return rows;
    }
    // A row left out keeps the others' numbers.
    rows << stepRow(2, s.topUpRebateRate(m_metronInfo->codePayback));
    // With a gift of 0 and initial funds of 5, for example, the rows are numbered 1, 2 and 4.
    if (m_metronInfo->inviteGift > 0)
        rows << stepRow(3, s.inviteTrafficReward(m_metronInfo->inviteGift));
    if (m_metronInfo->inviteGetMoney > 0)
        rows << stepRow(4, s.inviteeInitialFunds(m_metronInfo->inviteGetMoney));
    return rows;
}

// Hides the action on SSPanel-Metron, where generateCode() has nothing to request and just answers
// with a toast.
bool InviteScreenState::generateShown() const
{
    return m_services && !m_services->config.isSSPanelMetron();
}

QString InviteScreenState::dialogAvailable() const
{
    if (!m_services)
        return {};
    // Both dialogs share one frozen amount and one property, so the wording follows whether the
    // withdraw dialog is open; otherwise it is the transfer wording.
    if (m_withdrawDialog && m_withdrawDialog->isOpen())
        return texts().withdrawableAmount(yuanOfCents(m_dialogAvailable));
    return texts().transferableAmount(yuanOfCents(m_dialogAvailable));
}

QString InviteScreenState::accountHint() const
{
    // The index starts at 0 while the methods are still empty, so the upper bound also covers the
    // time before the withdraw dialog was first opened.
    if (!m_services || m_selectedMethod < 0 || m_selectedMethod >= m_methods.size())
        return {};
    return hintText(texts(), InviteRules::accountHintFor(m_methods.at(m_selectedMethod)));
}

// Keeps m_linkModels in step with the codes, index for index, which toJson() depends on. Needs the
// services, and m_info has to be set before the call; without it all rows are removed.
void InviteScreenState::rebuildCodes()
{
    QList<QVariantMap> rows;
    const AppConfigService &config = m_services->config;
    // The two sources of links exclude each other: one usable template is enough to leave the
    // official web sites out.
    const bool templates = config.hasUsableInviteUrl();
    const QList<InviteUrlConfig> urls = templates ? config.allInviteUrls() : QList<InviteUrlConfig>{};
    const QList<OfficialWebsite> sites = templates ? QList<OfficialWebsite>{} : config.inviteWebsites();
    const QList<InviteCode> codes = m_info ? m_info->codes : QList<InviteCode>{};
    for (qsizetype c = 0; c < codes.size(); ++c) {
        const InviteCode &code = codes.at(c);
        QList<QVariantMap> links;
        for (const InviteUrlConfig &u : urls)
            links.append({{QStringLiteral("label"), InviteRules::templateLabel(u)},
                          {QStringLiteral("link"), InviteRules::templateLink(u, code.code)}});
        for (const OfficialWebsite &site : sites)
            links.append({{QStringLiteral("label"), site.name},
                          {QStringLiteral("link"), InviteRules::siteLink(site, code.code)}});
        // A pager shows each card's place among several.
        for (qsizetype i = 0; i < links.size(); ++i)
            links[i].insert(QStringLiteral("position"),
                            links.size() > 1 ? QString::number(i + 1) + u'/' + QString::number(links.size())
                                             : QString());
        // A reload keeps each row's links model, so that its pager keeps its cards.
        if (c == m_linkModels.size())
            m_linkModels.append(new RowListModel({"label", "link", "position"}, this));
        // The index is in range because each turn appends a model when its own is missing, so the
        // list is at least one longer than c here.
        m_linkModels.at(c)->setRows(links);
        // A known count of 0 still gets a text; an empty one means the count is unknown.
        rows.append({{QStringLiteral("code"), code.code},
                     {QStringLiteral("countText"), code.usedCount ? texts().usedTimes(*code.usedCount) : QString()},
                     {QStringLiteral("links"), QVariant::fromValue<QObject *>(m_linkModels.at(c))}});
    }
    // Taken before the resize drops them: with five models and three codes, mid(3) holds the last
    // two. When the list did not shrink, this is empty.
    const QList<RowListModel *> surplus = m_linkModels.mid(codes.size());
    m_linkModels.resize(codes.size());
    m_codes->setRows(rows);
    // The delegates let go of the surplus link models first.
    for (RowListModel *model : surplus)
        model->deleteLater();
}

// Starts a load without waiting for it. Successful transfers and withdrawals come here too, so
// that the figures follow what the panel now holds.
void InviteScreenState::reload()
{
    if (!m_services)
        return;
    runDetached(loadInviteData(), QStringLiteral("[InviteScreen] 加载邀请信息异常: "));
}

QCoro::Task<> InviteScreenState::loadInviteData()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_loading = true;
    emit changed();
    if (m_services->config.isSSPanelMetron()) {
        // The called coroutine does its own lifetime check, clears the loading flag and signals,
        // so nothing of this object is touched after the await.
        co_await loadMetronInviteData();
        co_return;
    }
    // Stays empty when the fetch throws, which lets an exception and a refusal share the failure
    // branch below.
    std::optional<ApiResult<InviteInfo>> result;
    try {
        result = co_await m_services->invite.fetch();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[InviteScreen] 加载邀请信息异常: ") + QString::fromUtf8(e.what()));
    }
    // Placed after the catch because the page can go while waiting whether the request answers or
    // throws.
    if (!watch.alive())
        co_return;
    // A success without data counts as a failure. A failure leaves the earlier answer and its rows
    // on the page and adds a toast.
    if (result && result->success && result->data) {
        m_info = result->data;
        rebuildCodes();
    } else {
        m_services->ui.showText(texts().operationFailedPleaseRetry());
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> InviteScreenState::loadMetronInviteData()
{
    const Lifetime::Watch watch = m_life.watch();
    std::optional<SSPanelMetronResult<SSPanelMetronInviteInfo>> result;
    try {
        result = co_await m_services->metronUser.getInviteInfo();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[InviteScreen] 加载邀请信息异常: ") + QString::fromUtf8(e.what()));
    }
    if (!watch.alive())
        co_return;
    if (result && result->success && result->data) {
        // Kept beside the common form because steps() needs the panel's own figures. The other
        // getters read m_info and need no second path for this panel's data.
        m_metronInfo = result->data;
        m_info = InviteRules::fromMetron(*result->data);
        rebuildCodes();
    } else {
        m_services->ui.showText(texts().operationFailedPleaseRetry());
    }
    m_loading = false;
    emit changed();
}

void InviteScreenState::generate()
{
    runDetached(generateCode(), QStringLiteral("[InviteScreen] 生成邀请码异常: "));
}

QCoro::Task<> InviteScreenState::generateCode()
{
    // A second press during a run is dropped, so that one press asks for one code.
    if (!m_services || m_generating)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_generating = true;
    emit changed();
    // The flag clears however the run ends; an exception goes on to the caller.
    struct ClearFlag {
        // May point to a destroyed page by the time the destructor runs, so it is used only after
        // the watch has been asked.
        InviteScreenState *self;
        Lifetime::Watch watch;
        // Runs at each co_return below and when an exception unwinds the coroutine, which spares
        // every exit its own reset.
        ~ClearFlag()
        {
            if (!watch.alive())
                return;
            self->m_generating = false;
            emit self->changed();
        }
    } clear{this, watch};
    // Tested after the guard object exists, so this early exit clears the flag too.
    if (m_services->config.isSSPanelMetron()) {
        m_services->ui.showText(texts().noInviteCodes());
        co_return;
    }
    const ApiResult<QString> result = co_await m_services->invite.generate();
    if (!watch.alive())
        co_return;
    if (result.success) {
        m_services->ui.showText(texts().inviteCodeGenerated());
        // Awaited, not detached: generating stays true until the list with the new code has been
        // loaded or that load has failed.
        co_await loadInviteData();
    } else {
        m_services->ui.showText(AccountPagesContext::failureText(result.message, texts().generationFailed()));
    }
}

std::shared_ptr<UiDialog> InviteScreenState::openDialog(const QString &file, const QString &name)
{
    DialogRequest request;
    request.file = file;
    request.name = name;
    // The dialog reaches its figures and the confirm calls through this pointer to the page.
    request.properties = {{QStringLiteral("holder"), QVariant::fromValue<QObject *>(this)}};
    return m_services->ui.openDialog(request);
}

void InviteScreenState::openTransfer()
{
    if (!m_services || !transferEnabled())
        return;
    // Frozen here so that confirmTransfer() judges the typed amount by the figure the dialog
    // shows, even if a reload changes the balance meanwhile.
    m_dialogAvailable = availableCents();
    m_transferDialog = openDialog(QStringLiteral("InviteTransferDialog.qml"), QStringLiteral("invite.transfer"));
    emit changed();
}

void InviteScreenState::openWithdraw()
{
    if (!m_services || !withdrawEnabled())
        return;
    m_dialogAvailable = availableCents();
    // The settings are read without a test because withdrawEnabled() is false when there are none.
    // The own copy keeps the selected index valid if the settings change while the dialog is open.
    m_methods = InviteRules::withdrawMethodOrder(m_services->user.userConfig()->withdrawMethods);
    // Every opening starts at the first method, which the ordering makes USDT if it is offered:
    // "Alipay", "usdt" becomes "usdt", "Alipay".
    m_selectedMethod = 0;
    m_withdrawDialog = openDialog(QStringLiteral("InviteWithdrawDialog.qml"), QStringLiteral("invite.withdraw"));
    emit changed();
}

bool InviteScreenState::confirmTransfer(const QString &typed)
{
    if (!m_services)
        return false;
    qint64 cents = 0;
    // The typed text is read as yuan and compared in cents: "2.175" is 218, which exceeds an
    // available amount of 200.
    switch (InviteRules::checkTransfer(typed, m_dialogAvailable, &cents)) {
    case InviteRules::AmountCheck::invalid:
        m_services->ui.showText(texts().enterValidAmount());
        return false;
    case InviteRules::AmountCheck::exceeds:
        m_services->ui.showText(texts().amountExceedsAvailableCommission());
        return false;
    case InviteRules::AmountCheck::ok:
        break;
    }
    if (m_transferDialog)
        m_transferDialog->close();
    emit changed();
    // Returning true means the input was taken, not that the transfer worked; its outcome follows
    // as a toast.
    runDetached(transferCommission(cents), QStringLiteral("[InviteScreen] 划转异常: "));
    return true;
}

bool InviteScreenState::confirmWithdraw(const QString &account)
{
    if (!m_services || m_selectedMethod < 0 || m_selectedMethod >= m_methods.size())
        return false;
    // Spaces around the account are not sent, and an entry of nothing but spaces is refused like
    // an empty one.
    const QString trimmed = account.trimmed();
    if (trimmed.isEmpty()) {
        m_services->ui.showText(texts().pleaseEnterPayeeAccount());
        return false;
    }
    // Copied out before the dialog closes, so the request keeps the method that was selected at
    // this moment.
    const QString method = m_methods.at(m_selectedMethod);
    if (m_withdrawDialog)
        m_withdrawDialog->close();
    emit changed();
    runDetached(withdraw(method, trimmed), QStringLiteral("[InviteScreen] 提现异常: "));
    return true;
}

void InviteScreenState::selectMethod(int index)
{
    // Choosing the current method again is dropped as well, which saves a signal that would change
    // nothing.
    if (index < 0 || index >= m_methods.size() || index == m_selectedMethod)
        return;
    m_selectedMethod = index;
    emit changed();
}

QCoro::Task<> InviteScreenState::transferCommission(qint64 cents)
{
    // Guards the request itself, since transferEnabled() was asked when the dialog opened and not
    // at its confirmation.
    if (!m_services || m_transferring)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_transferring = true;
    emit changed();
    std::optional<ApiResult<bool>> result;
    try {
        result = co_await m_services->invite.transfer(cents);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[InviteScreen] 划转异常: ") + QString::fromUtf8(e.what()));
    }
    if (!watch.alive())
        co_return;
    // No result means the call threw and was logged; a refusal by the panel does have a result and
    // carries its message.
    if (!result) {
        m_services->ui.showText(texts().operationFailedPleaseRetry());
    } else if (result->success) {
        m_services->ui.showSuccess(texts().transferSuccessful());
        // Both refreshes run on their own, so the transferring flag clears without waiting for
        // them.
        reload();
        runDetached(m_services->user.fetchUserInfo(), QStringLiteral("[InviteScreen] 刷新用户信息异常: "));
    } else {
        m_services->ui.showText(AccountPagesContext::failureText(result->message, texts().transferFailed()));
    }
    m_transferring = false;
    emit changed();
}

// Takes both texts by value: the coroutine goes on after confirmWithdraw() has returned, and
// references to that method's locals would dangle.
QCoro::Task<> InviteScreenState::withdraw(QString method, QString account)
{
    if (!m_services || m_withdrawing)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_withdrawing = true;
    emit changed();
    std::optional<ApiResult<bool>> result;
    try {
        result = co_await m_services->invite.withdraw(account, method);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[InviteScreen] 提现异常: ") + QString::fromUtf8(e.what()));
    }
    if (!watch.alive())
        co_return;
    if (!result) {
        m_services->ui.showText(texts().operationFailedPleaseRetry());
    } else if (result->success) {
        m_services->ui.showSuccess(texts().withdrawalRequestSubmitted());
        // Reloads the invite figures alone; unlike a transfer, this does not fetch the user's
        // information again.
        reload();
    } else {
        m_services->ui.showText(AccountPagesContext::failureText(result->message, texts().withdrawalFailed()));
    }
    m_withdrawing = false;
    emit changed();
}

void InviteScreenState::copyToClipboard(const QString &text)
{
    if (!m_services)
        return;
    m_services->clipboard.setText(text);
    m_services->ui.showText(texts().copied());
}

void InviteScreenState::copyCode(const QString &code)
{
    if (!m_services)
        return;
    m_services->clipboard.setText(code);
    m_services->ui.showSuccess(texts().copied());
}

void InviteScreenState::share(const QString &link)
{
    if (!m_services)
        return;
    // Where the text went on the clipboard instead, the person is told so.
    if (m_services->share.share(texts().inviteShareText(link)) == ShareSheet::Outcome::copied)
        m_services->ui.showText(texts().copied());
}

Json InviteScreenState::toJson() const
{
    const auto text = [](const QString &s) { return Json(s.toStdString()); };
    Json j = Json::object();
    j["loading"] = m_loading;
    j["generating"] = m_generating;
    j["transferring"] = m_transferring;
    j["withdrawing"] = m_withdrawing;
    Json stats = Json::object();
    stats["rate"] = text(rateText());
    stats["invited"] = text(invitedText());
    stats["pending"] = text(pendingText());
    stats["total"] = text(totalText());
    j["stats"] = stats;
    if (commissionShown()) {
        Json c = Json::object();
        c["available"] = text(availableText());
        c["transferEnabled"] = transferEnabled();
        c["withdrawEnabled"] = withdrawEnabled();
        c["withdrawNote"] = text(withdrawNote());
        j["commission"] = c;
    } else {
        // A null tells a hidden commission card apart from one that shows zero.
        j["commission"] = nullptr;
    }
    Json steps = Json::array();
    // The local array hides the method of the same name, hence the explicit this.
    for (const QVariant &row : this->steps()) {
        const QVariantMap m = row.toMap();
        Json step = Json::object();
        step["n"] = text(m.value(QStringLiteral("n")).toString());
        step["text"] = text(m.value(QStringLiteral("text")).toString());
        steps.push_back(step);
    }
    j["steps"] = steps;
    j["generate"] = generateShown();
    Json codes = Json::array();
    const QList<InviteCode> held = m_info ? m_info->codes : QList<InviteCode>{};
    // Bounded by both lists, since a code and its links are matched by index alone.
    for (qsizetype i = 0; i < held.size() && i < m_linkModels.size(); ++i) {
        Json code = Json::object();
        code["code"] = text(held.at(i).code);
        // An unknown count is null and a known zero stays 0, a difference the page shows as no
        // text against a text.
        code["count"] = held.at(i).usedCount ? Json(*held.at(i).usedCount) : Json(nullptr);
        Json links = Json::array();
        for (const QVariantMap &row : m_linkModels.at(i)->rows()) {
            Json link = Json::object();
            link["label"] = text(row.value(QStringLiteral("label")).toString());
            link["link"] = text(row.value(QStringLiteral("link")).toString());
            const QString position = row.value(QStringLiteral("position")).toString();
            // A single link has no place among several, so its empty position becomes null.
            link["position"] = position.isEmpty() ? Json(nullptr) : text(position);
            links.push_back(link);
        }
        code["links"] = links;
        codes.push_back(code);
    }
    j["codes"] = codes;
    if (m_withdrawDialog && m_withdrawDialog->isOpen()) {
        Json form = Json::object();
        Json methods = Json::array();
        for (const QString &m : m_methods)
            methods.push_back(text(m));
        form["methods"] = methods;
        // With no methods, index 0 is already out of range and the selection is null.
        form["selected"] = m_selectedMethod < m_methods.size() ? text(m_methods.at(m_selectedMethod)) : Json(nullptr);
        form["hint"] = text(accountHint());
        j["withdrawForm"] = form;
    } else {
        j["withdrawForm"] = nullptr;
    }
    return j;
}

}  // namespace tamsel
