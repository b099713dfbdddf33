// The language page: rows of the configured codes, their names, flags and
// selection, and a tap that switches the texts in place and shows the toast.

#include "ui/ViewFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Checks the language rows twice: as role data read straight from the list model, and as items of
// the page opened in the real view. The configuration text given to the fixture decides which
// codes appear, and its locale provider decides which row is selected. The page tests load the
// view, push the page and let it settle before they look for items. A tap is then followed through
// the provider, the texts, the toast and finally the stored locale.
struct RowView {
    QString code, name, flag;
    bool selected;
    // Memberwise equality lets whole row lists be compared at once, so order and count are checked
    // with the values.
    bool operator==(const RowView &) const = default;
};

std::vector<RowView> rowsOf(const LanguageListModel &model)
{
    std::vector<RowView> rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        rows.push_back(
            {at.data(LanguageListModel::CodeRole).toString(), at.data(LanguageListModel::NameRole).toString(),
             at.data(LanguageListModel::FlagRole).toString(), at.data(LanguageListModel::SelectedRole).toBool()});
    }
    return rows;
}

// The argument is pasted in as it stands, so it must be a valid JSON array, such as [] or
// ["zh_CN"].
std::string i18nConfig(const char *locales)
{
    return std::string(R"({"i18n": {"enabled": true, "supportedLocales": )") + locales + "}}";
}

// A fatal assertion needs a void function and leaves this helper alone; the calling test carries
// on with the failure recorded.
void openLanguagePage(ViewFixture &view)
{
    ASSERT_GE(view.shell.navigator.pushPage(QStringLiteral("LanguageScreen.qml")), 0);
    view.settle();
    ASSERT_EQ(view.currentPage()->objectName(), "languageScreen");
}

// A missing toast reads as an empty string, so the caller's comparison fails instead of a null
// item being used.
QString toastText(ViewFixture &view)
{
    QQuickItem *toast = view.find(QStringLiteral("toastText"));
    return toast ? toast->property("text").toString() : QString();
}

}  // namespace

TEST(LanguageListModel, NamesFlagsAndSelectionOfConfiguredLists)
{
    struct Case {
        const char *name;
        const char *config;
        std::vector<RowView> rows;
    };
    // Name and flag fall back separately: fr_FR has a name but an empty flag, en_GB has a flag but
    // shows its code as the name, and zh has neither.
    const Case cases[] = {
        {"the built-in section", "{}", {{"zh_CN", "简体中文", "cn", true}}},
        {"names, flags, codes without either",
         R"(["zh_CN", "zh_TW", "fr_FR", "en_GB", "zh", "en", "ar_SA", "xx_YY"])",
         {{"zh_CN", "简体中文", "cn", true},
          {"zh_TW", "繁體中文", "cn", false},
          {"fr_FR", "Français", "", false},
          {"en_GB", "en_GB", "gb", false},
          {"zh", "zh", "", false},
          {"en", "English", "us", false},
          {"ar_SA", "العربية", "sa", false},
          {"xx_YY", "xx_YY", "", false}}},
        {"an empty list", "[]", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bare {} goes through unwrapped, so the i18n section is absent altogether. That
        // differs from the empty list, which yields no rows rather than the built-in one.
        ViewFixture view(std::string_view(c.config) == "{}" ? std::string("{}") : i18nConfig(c.config));
        LanguageListModel model(view.locale);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(rowsOf(model), c.rows);
    }
}

TEST(LanguageListModel, SelectionComparesCanonicalLanguageAndCountry)
{
    struct Case {
        const char *row;
        const char *locale;
        bool same;
    };
    // Both parts must agree, and a missing country matches only another missing one: zh and zh_CN
    // differ. The old code iw counts as he, so iw_IL equals he_IL.
    const Case cases[] = {
        {"zh_CN", "zh_CN", true}, {"zh", "zh_CN", false},    {"zh_CN", "zh", false},   {"zh", "zh", true},
        {"iw_IL", "he_IL", true}, {"en_US", "en_GB", false}, {"fr_FR", "fr_FR", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.locale);
        EXPECT_EQ(LanguageListModel::sameLocale(LocaleProvider::parseLocaleCode(QString::fromLatin1(c.row)),
                                                LocaleProvider::parseLocaleCode(QString::fromLatin1(c.locale))),
                  c.same);
    }
}

TEST(LanguageScreen, ShowsFlagsOrPlaceholdersAndTheCheckOnTheSelectedRowOnly)
{
    ViewFixture view(i18nConfig(R"(["zh_CN", "fr_FR", "en_GB", "zh"])"));
    ASSERT_TRUE(view.load());
    openLanguagePage(view);
    view.settle(std::chrono::milliseconds(800));

    struct Case {
        const char *code;
        bool flag;
        bool roundPlaceholder;
        bool checked;
    };
    const Case cases[] = {
        {"zh_CN", true, false, true},
        {"fr_FR", false, false, false},
        {"en_GB", true, false, false},
        {"zh", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        QQuickItem *flag = view.find(QStringLiteral("flag_") + QString::fromLatin1(c.code));
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->property("drawn").toBool(), c.flag);
        QQuickItem *placeholder = nullptr;
        // The placeholders share one object name, so the search stays inside this row's flag item.
        view.walk(flag, [&](QQuickItem *item) {
            if (item->objectName() == "flagPlaceholder")
                placeholder = item;
        });
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->isVisible(), !c.flag);
        if (!c.flag) {
            EXPECT_LT(placeholder->property("radius").toReal(), placeholder->width() / 2) << "a rounded square";
        }
        EXPECT_EQ(view.find(QStringLiteral("check_") + QString::fromLatin1(c.code)) != nullptr, c.checked);
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}

TEST(LanguageScreen, ATapSwitchesTheTextsInPlaceAndShowsTheToast)
{
    ViewFixture view(i18nConfig(R"(["zh_CN", "en_US", "fr_FR"])"));
    ASSERT_TRUE(view.load());
    openLanguagePage(view);
    QQuickItem *page = view.currentPage();
    // The spy starts after the page is open, so its count covers the taps alone.
    QSignalSpy changes(&view.locale, &LocaleProvider::localeChanged);

    struct Tap {
        const char *code;
        QString locale;
        QString title;
        QString toast;
        // A running total since the spy was made, not a count per tap: the repeated en_US tap
        // leaves it at 1, and fr_FR brings it to 2.
        int changes;
    };
    const Tap taps[] = {
        {"en_US", "en_US", "Language", "English ✓", 1},
        // The selected row: the toast again, nothing else.
        {"en_US", "en_US", "Language", "English ✓", 1},
        // No texts of its own: the locale is set, the texts fall back.
        {"fr_FR", "fr_FR", lookupS(u"fr", u"FR").language(), "Français ✓", 2},
        {"zh_CN", "zh_CN", "语言", "简体中文 ✓", 3},
    };
    for (const Tap &t : taps) {
        SCOPED_TRACE(t.code);
        view.click(view.find(QStringLiteral("languageRow_") + QString::fromLatin1(t.code)));
        EXPECT_EQ(view.locale.localeCode(), t.locale);
        EXPECT_EQ(changes.count(), t.changes);
        EXPECT_EQ(view.find(QStringLiteral("pageTitle"))->property("text").toString(), t.title);
        EXPECT_EQ(toastText(view), t.toast);
        // The same item at the same depth shows that the texts changed on the open page, without
        // it being rebuilt or pushed again.
        EXPECT_EQ(view.currentPage(), page);
        EXPECT_EQ(view.shell.navigator.depth(), 2);
        EXPECT_NE(view.find(QStringLiteral("check_") + QString::fromLatin1(t.code)), nullptr);
    }
    // The storage has to be loaded before it is read. The value must be that of the last tap,
    // zh_CN.
    runSync(view.store.storage->ensureLoaded());
    EXPECT_EQ(runSync(view.store.storage->read(LocaleProvider::kUserLocaleKey)), std::optional<QString>("zh_CN"));

    // Back closes the page.
    view.click(view.find(QStringLiteral("backButton")));
    EXPECT_EQ(view.shell.navigator.depth(), 1);
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}
