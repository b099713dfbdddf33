// The three ticket pages offscreen in the real root view over the application's
// panel stack against tesmer-fakepanel: they load without a QML warning, and a
// subject and staff messages holding markup that names another local host are
// shown as plain text while that host gets no request.

#include "screens/support/tickets/TicketDetailState.h"
#include "screens/support/tickets/TicketEnv.h"
#include "screens/support/tickets/TicketListState.h"
#include "ui/ViewFixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

// The root view with the ticket pages' services, signed in to the fake panel.
struct TicketView {
    // Declared before env because env's constructor takes the navigator and UiHost out of
    // view.shell. Members are destroyed in reverse order, so env goes first, and the destructor
    // has to empty the view before that.
    ViewFixture view;
    TicketEnv env;

    TicketView(const Json &scenario, Json config)
        : env(scenario, std::move(config), &view.shell.navigator, &view.shell.ui)
    {
        // The hook captures this, so a TicketView has to stay where it was built. It is set here,
        // after env exists and before open() loads the view, because the pages need env.context
        // from the engine.
        view.provideMore = [this](QQmlEngine &engine) { TicketScreenContext::provide(engine, env.context); };
    }

    ~TicketView()
    {
        // The pages' loads end, and the pages go, before their services.
        waitUntil([this] { return !busy(); }, std::chrono::seconds(20));
        // The item tree goes before the engine that made it, and both go while env.context is
        // still alive. Left to the member destructors, the pages would outlive env.
        view.loaded.root.reset();
        view.engine.reset();
    }

    // True while a list load, a detail load or a reply is running in the item tree. The state
    // holders are plain QObjects and not visual items, so they are looked up among each item's
    // children() instead of its child items.
    bool busy() const
    {
        bool running = false;
        // Without a window there is no tree to walk and the answer is false, so the destructor's
        // wait also ends when the view did not load.
        if (view.window) {
            view.walk(view.rootItem(), [&](QQuickItem *item) {
                for (QObject *child : item->children()) {
                    if (auto *list = qobject_cast<TicketListState *>(child))
                        running = running || list->loading();
                    if (auto *detail = qobject_cast<TicketDetailState *>(child))
                        running = running || detail->loading() || detail->sending();
                }
            });
        }
        return running;
    }

    // Returns void because the fatal ASSERT macros need that. Signing in and fetching the user
    // come before the load, so the list page finds a user when it is pushed.
    void open()
    {
        env.users.signIn();
        env.users.fetch();
        ASSERT_TRUE(view.load());
        view.shell.clock.advance(std::chrono::milliseconds(300));
        view.settle();
        ASSERT_GE(view.shell.navigator.pushRoute(QStringLiteral("/tickets")), 0);
        view.settle();
        // Both conditions matter: the page is in the tree before its rows have arrived, so finding
        // it alone would let a test look for a row too early.
        ASSERT_TRUE(waitUntil([this] { return view.find(QStringLiteral("page.tickets")) && !busy(); }));
        view.settle();
    }

    // The visible text items showing exactly this text.
    QList<QQuickItem *> showing(const QString &text) const
    {
        // The textFormat filter drops items that have a text property but do not render it
        // themselves. A label's text property returns its source string whatever its format, so a
        // match here doesn't prove plain rendering and callers check textFormat as well.
        QList<QQuickItem *> found;
        view.walk(view.rootItem(), [&](QQuickItem *item) {
            if (item->isVisible() && item->property("text").toString() == text
                && item->property("textFormat").isValid())
                found << item;
        });
        return found;
    }
};

}  // namespace

TEST(TicketPages, MarkupFromThePanelIsPlainTextAndLoadsNothing)
{
    // listen() without a port takes a free one, which is why the URLs below are built only
    // afterwards from serverPort().
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        // Pending sockets are drained and dropped without an answer; the count is all the test
        // needs. It runs across both rows and is never reset.
        ++connections;
        while (QTcpSocket *s = other.nextPendingConnection())
            s->deleteLater();
    });
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(other.serverPort());
    const QString subject = QStringLiteral("<img src=\"%1/s.png\">主题").arg(host);
    // The attribute has no quotes, so toHtmlEscaped() below has only angle brackets to change and
    // the text can come back exactly as written here.
    const QString script = QStringLiteral("<script src=%1/a.js></script>我的问题").arg(host);
    const QString staff =
        QStringLiteral(
            "<link rel=\"stylesheet\" href=\"%1/c.css\"><iframe src=\"%1/f\"></iframe><img src=\"%1/m.png\">")
            .arg(host);
    // On SSPanel-Metron the markup arrives escaped and plainContent turns it back.
    const QString metronStaff = QStringLiteral("<img src=%1/m.png><iframe src=%1/f>").arg(host);

    // The id must match the ticket in the scenario, since it builds the row's object name. The
    // last two members are the texts expected on screen, which for the staff message differ from
    // what the panel sends.
    struct Row {
        const char *name;
        Json scenario;
        Json config;
        qint64 id;
        QString mine;
        QString theirs;
    };
    Json v2 = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "t", "authData": "Bearer a"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 1, "plan_id": 2, "expired_at": 0}})"));
    // Status 0 is an open ticket on this family, and is_me tells the user's message from the
    // staff's.
    v2["tickets"] = Json::array({Json::object(
        {{"id", 1},
         {"subject", subject.toStdString()},
         {"status", 0},
         {"message",
          Json::array({Json::object({{"ticket_id", 1}, {"message", script.toStdString()}, {"is_me", 1}}),
                       Json::object({{"ticket_id", 1}, {"message", staff.toStdString()}, {"is_me", 0}})})}})});
    Json metron = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "user_name": "demo", "class": 2,
            "class_expire": "2099-12-31 23:59:59", "money": "1.00", "transfer_enable": 1, "u": 0, "d": 0}},
        "shops": []})"));
    // Status 1 is the open state here, the reverse of v2board, so both rows lead to a conversation
    // with a reply field. The title is sent unescaped while the comments are escaped.
    metron["tickets"] = Json::array({Json::object(
        {{"id", 2},
         {"title", subject.toStdString()},
         {"status", 1},
         {"detailAs", "json"},
         {"comments",
          Json::array({Json::object({{"user", "demo"}, {"content", script.toHtmlEscaped().toStdString()}}),
                       Json::object({{"user", "客服"},
                                     {"staff", true},
                                     {"content", QStringLiteral("&lt;img src=%1/m.png&gt;&lt;iframe src=%1/f&gt;")
                                                     .arg(host)
                                                     .toStdString()}})})}})});
    const Row rows[] = {
        {"v2board", v2, Json::object(), 1, script, staff},
        {"sspanelMetron", metron, Json::object({{"panelType", "sspanelMetron"}}), 2, script, metronStaff},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TicketView t(row.scenario, row.config);
        t.open();
        ASSERT_NE(t.view.find(QStringLiteral("tickets.row.%1").arg(row.id)), nullptr);
        // This loop passes when no label is found, so the count after it is what proves the
        // subject is on the page.
        for (QQuickItem *label : t.showing(subject))
            EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(t.showing(subject).size(), 1);

        t.view.click(t.view.find(QStringLiteral("tickets.row.%1").arg(row.id)));
        ASSERT_TRUE(waitUntil([&] { return t.view.find(QStringLiteral("page.ticket-detail")) && !t.busy(); }));
        t.view.settle();
        for (const QString &text : {subject, row.mine, row.theirs}) {
            SCOPED_TRACE(text.toStdString());
            const QList<QQuickItem *> labels = t.showing(text);
            // Guards the loop below in the same way, for each of the three texts.
            ASSERT_FALSE(labels.isEmpty());
            for (QQuickItem *label : labels)
                EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
        }
        ASSERT_NE(t.view.find(QStringLiteral("ticketDetail.reply")), nullptr);

        // Back on the list (which reloads), and on to the form.
        t.view.shell.navigator.pop();
        t.view.settle();
        // The reload has to end before the click, so that no list request is still running when
        // the form opens.
        ASSERT_TRUE(waitUntil([&] { return t.view.find(QStringLiteral("page.tickets")) && !t.busy(); }));
        t.view.click(t.view.find(QStringLiteral("tickets.add")));
        ASSERT_NE(t.view.find(QStringLiteral("page.ticket-create")), nullptr);
        // The priority choice belongs to v2board, the row with id 1; on the other family the item
        // must be missing.
        EXPECT_EQ(t.view.find(QStringLiteral("ticketCreate.level.1")) != nullptr, row.id == 1);

        // newConnection arrives through the event loop, so a late image or script request needs
        // this time to show up before the count is read.
        processEvents(std::chrono::milliseconds(300));
        EXPECT_EQ(connections, 0);
        EXPECT_EQ(t.view.messages(), QStringList());
    }
}
