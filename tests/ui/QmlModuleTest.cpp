// Every QML file the application's module carries compiles in the QML engine,
// so a file that cannot load fails here instead of on a person's way to it
// (a dialog that does not compile is only ever seen as one that never opens).
#include "shell/QmlModule.h"
#include "support/QmlTestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

TEST(QmlModule, EveryFileOfTheModuleCompiles)
{
    const QString root = QStringLiteral(":/qt/qml/Tesmer/App");
    QStringList files;
    for (QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next().mid(root.size() + 1);
    files.sort();

    // The module's own list: every file its qmldir names is among them.
    QFile qmldir(root + QStringLiteral("/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    static const QRegularExpression entry(QStringLiteral("^(?:singleton\\s+)?[A-Z]\\w*\\s+[\\d.]+\\s+(\\S+\\.qml)$"));
    int named = 0;
    for (const QString &line : QString::fromUtf8(qmldir.readAll()).split(u'\n')) {
        const QRegularExpressionMatch m = entry.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        ++named;
        EXPECT_TRUE(files.contains(m.captured(1))) << m.captured(1).toStdString();
    }
    ASSERT_GT(named, 0);
    ASSERT_GE(files.size(), named);

    std::unique_ptr<QQmlEngine> engine = testutil::makeAppEngine();
    int loaded = 0;
    for (const QString &file : files) {
        QQmlComponent component(engine.get(), tamsel::appQmlUrl(file));
        if (component.isLoading()) {
            ADD_FAILURE() << file.toStdString() << ": still loading";
            continue;
        }
        if (component.isError()) {
            ADD_FAILURE() << file.toStdString() << ": " << component.errorString().toStdString();
            continue;
        }
        ++loaded;
    }
    std::cout << "loaded " << loaded << " of " << files.size() << " QML files of the module" << std::endl;
    EXPECT_EQ(loaded, files.size());
}
