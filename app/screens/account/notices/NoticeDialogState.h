#pragma once

#include "net/v2board/Notice.h"
#include "util/Completion.h"
#include "util/Json.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tamsel {

class UrlLauncher;

// The notice dialog's pager: the notices it pages through, the one shown,
// what its card shows of it, and the links and pictures it opens.
class NoticeDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notice bell")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString date READ date NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(bool isLast READ isLast NOTIFY changed)
    // The picture's address for the view (through the image cache), or empty.
    Q_PROPERTY(QString imageSource READ imageSource NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    // [{text, role, glyph}] of the shown notice's chips.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
    // The theme the content's styles follow.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY htmlChanged)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY htmlChanged)

public:
    struct Deps {
        UrlLauncher &launcher;
        std::function<QString(const QString &url)> imageAddress = {};
        std::function<void(const QString &url)> showImageViewer = {};
    };
    using OnRead = std::function<void(const Notice &)>;

    // `listGiven`: a list of pop-ups rather than one notice opened from the panel.
    NoticeDialogState(Deps deps, QList<Notice> notices, bool listGiven, OnRead onRead, QObject *parent = nullptr);

    // Reports the first notice.
    void setUp();

    QString title() const;
    QString date() const;
    int index() const { return m_index; }
    int count() const { return int(m_notices.size()); }
    bool isLast() const { return !m_listGiven || m_index >= count() - 1; }
    QString imageUrl() const;
    QString imageSource() const;
    QVariantList chips() const;
    const QString &html() const { return m_html; }
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QColor primary() const { return m_primary; }
    void setPrimary(const QColor &primary);
    const Notice &current() const { return m_notices[m_index]; }
    bool isClosed() const { return !m_closed.isPending(); }

    Q_INVOKABLE void next();
    Q_INVOKABLE void close();
    // The footer's button: next, or close on the last notice.
    Q_INVOKABLE void press();
    // The area around the card: moves on, or closes on the last notice.
    Q_INVOKABLE void tapOutside() { press(); }
    // A tapped link of the content: an image of ours opens the viewer, a web
    // address the browser; anything else is only logged.
    Q_INVOKABLE void openLink(const QString &url);
    Q_INVOKABLE void openImage(const QString &url);

    // co_await the result; it completes when the dialog closes (or goes).
    Completion<bool>::Awaiter waitClosed() const { return m_closed.wait(); }

    // {"title", "date", "index", "count", "button", "image", "chips", "html", "viewer"}
    Json toJson() const;

signals:
    void changed();
    void htmlChanged();
    void closed();

private:
    void render();

    Deps m_deps;
    QList<Notice> m_notices;
    bool m_listGiven;
    OnRead m_onRead;
    int m_index = 0;
    bool m_dark = false;
    QColor m_primary = QColor(0x4A, 0xDE, 0x80);
    QString m_html;
    QStringList m_images;
    std::optional<QString> m_viewer;
    Completion<bool> m_closed;
};

}  // namespace tamsel
