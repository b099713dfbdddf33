// What state holders show over their pages, through the real root view
// offscreen: toasts and the loading guard, confirm answers, dialogs a tap
// outside cannot close, tall sheets, rich text; and the recording fake.
#include "shell/QmlUiHost.h"
#include "shell/RecordingUiHost.h"
#include "shell/Toasts.h"
#include "ui/ViewFixture.h"
#include "util/Log.h"
#include "util/RichText.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Drives the dialog and toast host through a loaded view, then repeats the main promises on a host
// that only records. The view tests share one path: call the host, let the view settle, read QML
// objects by their object name, act as a user would, and collect the pending answer with runSync.
// HostView holds the loaded view for that path, and on its way out requires the fixture's message
// list to be empty, so a test can fail there after its own checks passed. Answers are taken after
// the act, because a dialog opens without anyone waiting on it.
struct HostView {
    ViewFixture view;
    // Bound to a host inside view, so view has to stay declared above it: members are initialised
    // in declaration order.
    QmlUiHost &ui = view.shell.ui;

    HostView() { EXPECT_TRUE(view.load()); }
    ~HostView() { EXPECT_EQ(view.messages(), QStringList()); }

    QObject *toastHost() const { return view.window->findChild<QObject *>(QStringLiteral("toastHost")); }
    bool toastShown() const { return toastHost()->property("opened").toBool(); }
    QString toastText() const { return toastHost()->property("text").toString(); }
    QObject *popup(const QString &name) const { return view.window->findChild<QObject *>(name); }
    // False both for a popup that has closed and for one that doesn't exist; gone() tells the two
    // apart.
    bool isOpen(const QString &name) const
    {
        QObject *p = popup(name);
        return p && p->property("opened").toBool();
    }
    // Gone from the view, deferred deletion included.
    bool gone(const QString &name) const
    {
        // Objects released with deleteLater go only when their DeferredDelete event is delivered,
        // so each poll sends those events itself before looking the name up again.
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return popup(name) == nullptr;
        });
    }
    void tapOutside()
    {
        // Four pixels in from the top left corner, a spot the dialogs under test are expected to
        // leave uncovered.
        QTest::mouseClick(view.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        view.settle();
    }
};

TEST(UiHost, ToastsOfEachKindAndTheLoadingGuard)
{
    HostView v;
    // Connected before the first toast, so the count further down covers the whole loop.
    QSignalSpy shown(&v.view.shell.toasts, &Toasts::showRequested);
    const struct {
        ToastKind kind;
        const char *text;
        int ms;
    } cases[] = {
        {ToastKind::text, "已复制", 3000},
        {ToastKind::success, "支付成功", 3000},
        {ToastKind::error, "操作失败", 3000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each round replaces the toast of the round before without waiting for it to end, so
        // text, kind and timer must all change over.
        v.ui.showToast(c.kind, QString::fromUtf8(c.text));
        v.view.settle();
        EXPECT_TRUE(v.toastShown());
        EXPECT_EQ(v.toastText(), QString::fromUtf8(c.text));
        EXPECT_EQ(v.toastHost()->property("kind").toString(), valueName(c.kind));
        QObject *timer = v.toastHost()->findChild<QObject *>(QStringLiteral("toastTimer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->property("running").toBool());
        // Reading the interval checks the duration without sitting through three seconds per case.
        EXPECT_EQ(timer->property("interval").toInt(), c.ms);
    }
    ASSERT_EQ(shown.count(), 3);
    // Index 1 is the second case, success; the signal carries text, milliseconds and kind name, in
    // that order.
    EXPECT_EQ(shown.at(1), QVariantList({"支付成功", 3000, "success"}));

    {
        // A loading toast stays until its guard goes.
        LoadingToast loading = v.ui.showLoading(QStringLiteral("正在确认支付..."));
        v.view.settle();
        EXPECT_TRUE(v.toastShown());
        EXPECT_EQ(v.toastHost()->property("kind").toString(), "loading");
        // With the timer stopped, time alone can't end this toast.
        EXPECT_FALSE(v.toastHost()->findChild<QObject *>(QStringLiteral("toastTimer"))->property("running").toBool());
        EXPECT_TRUE(v.view.find(QStringLiteral("toastBusy")) != nullptr);
    }
    // The guard went out of scope just above. Hiding need not finish at that moment, so the
    // visible property is polled.
    EXPECT_TRUE(waitUntil([&] { return !v.toastHost()->property("visible").toBool(); }));

    // A guard whose toast a newer one replaced leaves the newer one alone.
    LoadingToast older = v.ui.showLoading(QStringLiteral("加载中"));
    v.ui.showError(QStringLiteral("网络错误"));
    // Dismissed twice on purpose: neither the first call nor a repeat may touch the error toast
    // that took its place.
    older.dismiss();
    older.dismiss();
    v.view.settle();
    EXPECT_TRUE(v.toastShown());
    EXPECT_EQ(v.toastText(), "网络错误");
    // Moved, it dismisses once, from where it went.
    LoadingToast first = v.ui.showLoading(QStringLiteral("提交中"));
    LoadingToast moved = std::move(first);
    // The moved-from guard gives up its claim, so dismissing it below leaves the toast up.
    EXPECT_FALSE(first.isActive());
    first.dismiss();
    v.view.settle();
    EXPECT_TRUE(v.toastShown());
    // Assigning an empty guard over an active one dismisses the toast that one held, just as its
    // destruction would.
    moved = LoadingToast();
    EXPECT_TRUE(waitUntil([&] { return !v.toastHost()->property("visible").toBool(); }));
}

TEST(UiHost, AConfirmAnswersTrueFalseOrNone)
{
    HostView v;
    // One way to end the dialog and the answer it must give. No value means closed without a
    // choice, which callers can tell from false, the cancel button.
    struct Case {
        const char *name;
        std::function<void()> act;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"confirm", [&] { v.view.click(v.view.find("ask.confirm")); }, true},
        {"cancel", [&] { v.view.click(v.view.find("ask.cancel")); }, false},
        {"a tap outside", [&] { v.tapOutside(); }, std::nullopt},
        {"escape",
         [&] {
             QTest::keyClick(v.view.window, Qt::Key_Escape);
             v.view.settle();
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = v.ui.confirm({.name = QStringLiteral("ask"),
                                   .title = QStringLiteral("删除账户"),
                                   .message = QStringLiteral("<b>确定吗？</b>")});
        v.view.settle();
        // The dialog is already open here, though the pending answer isn't run until after the
        // act.
        ASSERT_TRUE(v.isOpen("ask"));
        EXPECT_EQ(v.popup("ask")->property("title").toString(), "删除账户");
        // Panel text in a dialog stays plain.
        EXPECT_EQ(v.view.find("ask.message")->property("textFormat").toInt(), int(Qt::PlainText));
        // The request names no button texts, so these are the defaults.
        EXPECT_EQ(v.view.find("ask.confirm")->property("text").toString(), "确定");
        EXPECT_EQ(v.view.find("ask.cancel")->property("text").toString(), "取消");
        c.act();
        EXPECT_EQ(runSync(std::move(asked)), c.answer);
        // Every round uses the name "ask" again, so the old popup must be deleted before the next
        // lookup, or that could find the wrong one.
        EXPECT_TRUE(v.gone("ask"));
        EXPECT_EQ(v.ui.openCount(), 0);
    }

    // Its own button texts.
    auto custom = v.ui.confirm(
        {.name = QStringLiteral("ask"), .confirmText = QStringLiteral("删除"), .cancelText = QStringLiteral("保留")});
    v.view.settle();
    EXPECT_EQ(v.view.find("ask.confirm")->property("text").toString(), "删除");
    v.view.click(v.view.find("ask.cancel"));
    EXPECT_EQ(runSync(std::move(custom)), false);
}

TEST(UiHost, ADialogThatATapOutsideCannotCloseEndsWhenItsHolderClosesIt)
{
    HostView v;
    const ConfirmRequest request{
        .name = QStringLiteral("payment.waiting"), .title = QStringLiteral("等待支付"), .dismissible = false};
    // Unlike confirm(), this hands back the dialog itself, which lets its holder close it from
    // code.
    const std::shared_ptr<UiDialog> dialog = v.ui.openDialog(UiHost::confirmDialog(request));
    // Taken while the dialog is open and collected after it closes.
    auto answered = dialog->answer();
    v.view.settle();
    ASSERT_TRUE(v.isOpen("payment.waiting"));
    v.tapOutside();
    QTest::keyClick(v.view.window, Qt::Key_Escape);
    v.view.settle();
    EXPECT_TRUE(v.isOpen("payment.waiting"));
    EXPECT_TRUE(dialog->isOpen());

    // The order turned out paid: the holder closes it, once.
    dialog->close(QStringLiteral("paid"));
    // The first close wins: "again" is dropped and the answer stays "paid".
    dialog->close(QStringLiteral("again"));
    EXPECT_FALSE(dialog->isOpen());
    EXPECT_EQ(runSync(std::move(answered)), QVariant(QStringLiteral("paid")));
    EXPECT_TRUE(v.gone("payment.waiting"));
    // A late answer of the view changes nothing.
    EXPECT_EQ(dialog->answerNow(), QVariant(QStringLiteral("paid")));
    EXPECT_EQ(v.ui.openCount(), 0);
}

TEST(UiHost, ADialogThatCannotBeShownEndsAtOnceWithoutAnAnswer)
{
    // Declared outside the inner block so it captures the messages of both the attached host and
    // the detached one below.
    LogCapture log;
    {
        HostView v;
        // An unknown name, a path that climbs out to another QML file, and an empty name are all
        // refused: the result is an invalid QVariant and nobody has to answer.
        for (const char *file : {"NoSuchDialog.qml", "../qml/Main.qml", ""}) {
            SCOPED_TRACE(file);
            auto shown = v.ui.showDialog({.file = QString::fromLatin1(file), .name = QStringLiteral("x")});
            EXPECT_FALSE(runSync(std::move(shown)).isValid());
        }
        EXPECT_TRUE(log.contains("[UiHost] 未知对话框: NoSuchDialog.qml"));

        // Open when the view goes: it ends without an answer.
        auto pending = v.ui.confirm({.name = QStringLiteral("ask")});
        v.view.settle();
        ASSERT_TRUE(v.isOpen("ask"));
        // Destroying the root detaches the host and must also finish the pending confirm;
        // otherwise its caller would wait on a dialog that no longer exists.
        v.view.loaded.root.reset();
        EXPECT_FALSE(v.ui.isAttached());
        EXPECT_EQ(runSync(std::move(pending)), std::nullopt);
    }
    Toasts toasts(nullptr);
    // This host never gets a view, so confirm has nowhere to open and ends with no value.
    QmlUiHost detached(&toasts);
    EXPECT_EQ(runSync(detached.confirm({.name = QStringLiteral("ask")})), std::nullopt);
    EXPECT_TRUE(log.contains("[UiHost] 对话框层未就绪，忽略: ConfirmDialog.qml"));
}

TEST(UiHost, ATallSheetStopsAtItsShareOfTheWindow)
{
    HostView v;
    const struct {
        int content;
        // Content of 200 fits and sets the height itself, while 5000 is cut to 85% of the page. On
        // a page 800 high that would be 680, with the top edge at 120.
        double expected;
    } cases[] = {{200, 200}, {5000, 0.85 * v.view.currentPage()->height()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        QQmlComponent component(v.view.engine.get());
        component.setData(QByteArray("import QtQuick\nimport Tesmer.App\nBottomSheet { contentItem: Item { "
                                     "implicitHeight: ")
                              + QByteArray::number(c.content) + " } }",
                          QUrl(QStringLiteral("qrc:/sheet.qml")));
        // The parent is passed as an initial property so the popup already belongs to the page
        // when open() is called. Declared after the component, the sheet is also destroyed before
        // it.
        std::unique_ptr<QObject> sheet(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(v.view.currentPage())}}));
        ASSERT_NE(sheet, nullptr);
        QMetaObject::invokeMethod(sheet.get(), "open");
        v.view.settle();
        EXPECT_TRUE(sheet->property("opened").toBool());
        EXPECT_DOUBLE_EQ(sheet->property("height").toDouble(), c.expected);
        // Top edge plus height equals the page height, so the sheet rests on the bottom edge at
        // either size.
        EXPECT_DOUBLE_EQ(sheet->property("y").toDouble() + c.expected, v.view.currentPage()->height());
        EXPECT_DOUBLE_EQ(sheet->property("width").toDouble(), v.view.window->width());
        // Arguments of QML functions are passed as QVariant, hence the wrapped 7. The call both
        // closes the sheet and stores the answer.
        QMetaObject::invokeMethod(sheet.get(), "done", Q_ARG(QVariant, QVariant(7)));
        v.view.settle();
        EXPECT_FALSE(sheet->property("opened").toBool());
        EXPECT_EQ(sheet->property("answer"), QVariant(7));
    }
}

TEST(UiHost, RichTextShowsSanitisedHtmlAndHandsLinksToItsPage)
{
    HostView v;
    LoadedQml loaded = loadQmlText(*v.view.engine, "import QtQuick\nimport Tesmer.App\nRichTextView { width: 300 }");
    ASSERT_NE(loaded.root, nullptr) << loaded.errors.join('\n').toStdString();
    // The script element disappears together with its content, leaving just the space before it
    // ahead of the closing tag; bold text and the https link survive.
    loaded.root->setProperty(
        "html", RichText::fromMarkdown(QStringLiteral("**Pro** [pay](https://pay.example.com) <script>x()</script>")));
    EXPECT_EQ(loaded.root->property("textFormat").toInt(), int(Qt::RichText));
    EXPECT_EQ(loaded.root->property("text").toString(),
              "<p><strong>Pro</strong> <a href=\"https://pay.example.com\">pay</a> </p>\n");
}

TEST(RecordingUiHost, RecordsToastsAndAnswersDialogsAsTold)
{
    RecordingUiHost host;
    host.showText(QStringLiteral("a"));
    {
        LoadingToast loading = host.showLoading(QStringLiteral("b"));
        ASSERT_TRUE(host.shownToast());
        EXPECT_EQ(host.shownToast()->text, "b");
    }
    // Ending the loading toast leaves nothing shown; the earlier "a" doesn't come back.
    EXPECT_FALSE(host.shownToast());
    LoadingToast replaced = host.showLoading(QStringLiteral("c"));
    host.showSuccess(QStringLiteral("d"));
    // Same rule as the real host: a replaced guard can't take down the newer toast.
    replaced.dismiss();
    ASSERT_TRUE(host.shownToast());
    EXPECT_EQ(host.shownToast()->text, "d");
    // The lines keep every toast in the order shown, including replaced ones, and a dismissal adds
    // no line.
    EXPECT_EQ(host.toastLines(), QStringList({"text: a", "loading: b", "loading: c", "success: d"}));

    // Open until answered.
    auto asked = host.confirm({.name = QStringLiteral("shop.buy"), .title = QStringLiteral("购买")});
    ASSERT_NE(host.openNamed("shop.buy"), nullptr);
    EXPECT_EQ(host.openNamed("shop.buy")->request().file, UiHost::kConfirmDialog);
    EXPECT_EQ(host.openNamed("shop.buy")->request().properties.value("title"), "购买");
    // Plays the part of the view closing with true as its answer.
    host.openNamed("shop.buy")->viewClosed(true);
    EXPECT_EQ(runSync(std::move(asked)), true);
    EXPECT_EQ(host.openCount(), 0);

    // Queued answers, in order; an invalid one is none.
    host.answerNext(false);
    host.answerNext(QVariant());
    EXPECT_EQ(runSync(host.confirm({.name = QStringLiteral("one")})), false);
    EXPECT_EQ(runSync(host.confirm({.name = QStringLiteral("two")})), std::nullopt);
    // Answered dialogs stay on record: shop.buy, one and two, even though the open count drops to
    // 0 after an answer.
    EXPECT_EQ(host.dialogs().size(), 3u);
}

}  // namespace
