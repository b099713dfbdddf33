/*
 * Writes preferences of several types through one store, then opens the same file with a second
 * store and checks that values, types and a removal came through.
 */
#include "platform/PreferenceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;

TEST(PreferenceStore, KeepsTypesAcrossReopenAndRejectsWrongTypes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        SettingsPreferenceStore store(path);
        store.setValue(QStringLiteral("user_id"), qlonglong(42));
        store.setValue(QStringLiteral("auth_data"), QStringLiteral("123"));
        store.setValue(QStringLiteral("flag"), true);
        store.setValue(QStringLiteral("gone"), QStringLiteral("x"));
        store.remove(QStringLiteral("gone"));
    }
    // The first store's block has closed, so these values come from the file.
    SettingsPreferenceStore store(path);
    EXPECT_EQ(store.getInt(QStringLiteral("user_id")), 42);
    EXPECT_EQ(store.getString(QStringLiteral("auth_data")), QStringLiteral("123"));
    EXPECT_EQ(store.getBool(QStringLiteral("flag")), true);
    EXPECT_EQ(store.getString(QStringLiteral("gone")), std::nullopt);
    // A present key of the wrong type throws, while a missing one gives nullopt; the text "123" is
    // not converted to a number.
    EXPECT_THROW(store.getInt(QStringLiteral("auth_data")), PreferenceTypeError);
    EXPECT_THROW(store.getString(QStringLiteral("user_id")), PreferenceTypeError);
}
