/*
 * Holds the user's theme choice (mode, preset or custom colour) and combines it with the latest
 * configuration into the record it hands to VorlaTheme. init() reads the stored choice but applies
 * and announces nothing; onThemeConfig() applies it, so init() has to finish first or the choice
 * waits for the next configuration. The selecting methods change the choice in memory, pass the
 * result to the theme and queue the matching store changes. A detached coroutine works through
 * that queue, and waitForStore() lets a caller wait until it has run dry.
 */
#include "theme/ThemeProvider.h"

#include "util/Log.h"
#include "util/Text.h"

#include <coroutine>
#include <deque>
#include <vector>

namespace tamsel {

namespace {

QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

ThemePreset builtIn(const char *id, const char *name, const char *primary, const char *dark, const char *light)
{
    ThemePreset preset;
    preset.id = QString::fromUtf8(id);
    preset.name = QString::fromUtf8(name);
    preset.primary = QString::fromUtf8(primary);
    preset.darkBackground = QString::fromUtf8(dark);
    preset.lightBackground = QString::fromUtf8(light);
    return preset;
}

// Compares with storedForm() itself, so reading and writing cannot drift apart. Missing or unknown
// text gives no mode, which is kept distinct from System.
std::optional<ThemeProvider::ThemeMode> modeFromStored(const std::optional<QString> &text)
{
    for (auto mode : {ThemeProvider::Dark, ThemeProvider::Light, ThemeProvider::System}) {
        if (text == ThemeProvider::storedForm(mode))
            return mode;
    }
    return std::nullopt;
}

}  // namespace

// Store changes run one after another in the order they were started, so that
// a delete never overtakes the write before it.
struct ThemeProvider::StoreQueue {
    struct Change {
        QString key;
        std::optional<QString> value;  // none deletes
    };
    // A reference, so the storage has to outlive any drain still in progress, even one that
    // outlives the provider.
    SecureStorage &storage;
    std::deque<Change> changes;
    // True from the moment save() starts a drain until the list is empty; it keeps a second drain
    // from running beside the first.
    bool running = false;
    std::vector<std::coroutine_handle<>> idleWaiters;

    // Takes the shared pointer by value: the coroutine's own copy keeps the queue alive if the
    // provider is destroyed while a write is pending.
    static QCoro::Task<> drain(std::shared_ptr<StoreQueue> queue)
    {
        while (!queue->changes.empty()) {
            // Moved out before waiting, so key and value live in the coroutine for the whole
            // write. Changes queued meanwhile join the back, and the loop picks them up.
            Change change = std::move(queue->changes.front());
            queue->changes.pop_front();
            // Caught per change, so one failed write does not stop the changes behind it.
            try {
                if (change.value)
                    co_await queue->storage.write(change.key, *change.value);
                else
                    co_await queue->storage.remove(change.key);
            } catch (...) {
                // The user is not told; the choice holds in memory for this run.
                appLog(QStringLiteral("[ThemeProvider] 保存失败: ") + change.key + QStringLiteral(": ")
                       + errorText(std::current_exception()));
            }
        }
        // Cleared before the waiters resume: a waiter that saves something must be able to start a
        // new drain.
        queue->running = false;
        // Moved to a local list because a resumed waiter may wait again, which would add to
        // idleWaiters during the loop.
        auto waiters = std::move(queue->idleWaiters);
        queue->idleWaiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
    }

    // Lets a coroutine continue at once if no drain is running; otherwise its handle is parked
    // until drain() finishes.
    struct IdleAwaiter {
        std::shared_ptr<StoreQueue> queue;
        bool await_ready() const noexcept { return !queue->running; }
        void await_suspend(std::coroutine_handle<> h) { queue->idleWaiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

ThemeProvider::ThemeProvider(SecureStorage &storage, VorlaTheme &theme, QObject *parent)
    : QObject(parent), m_storage(storage), m_theme(theme),
      m_queue(std::make_shared<StoreQueue>(StoreQueue{storage, {}, false, {}}))
{
    // The configuration is still the default one here, so the model has an offer before the first
    // onThemeConfig().
    m_presetModel.setPresets(presets());
}

ThemeProvider::~ThemeProvider() = default;

const QList<ThemePreset> &ThemeProvider::builtInPresets()
{
    static const QList<ThemePreset> presets = {
        builtIn("green", "翡翠绿", "#4ADE80", "#0F0F1A", "#F8FAFC"),
        builtIn("blue", "天际蓝", "#3B82F6", "#0A1628", "#F0F7FF"),
        builtIn("purple", "星空紫", "#8B5CF6", "#1A0F28", "#F5F3FF"),
        builtIn("orange", "落日橙", "#F59E0B", "#1A1408", "#FFFBEB"),
        builtIn("pink", "樱花粉", "#EC4899", "#1A0F14", "#FDF2F8"),
    };
    return presets;
}

QString ThemeProvider::storedForm(ThemeMode mode)
{
    switch (mode) {
    case Light:
        return QStringLiteral("ThemeMode.light");
    case Dark:
        return QStringLiteral("ThemeMode.dark");
    case System:
        break;
    }
    return QStringLiteral("ThemeMode.system");
}

// Cuts the prefix from the stored form, so "ThemeMode.dark" gives "dark"; an unset mode gives an
// empty string.
QString ThemeProvider::themeModeName() const
{
    return m_mode ? storedForm(*m_mode).mid(QStringLiteral("ThemeMode.").size()) : QString();
}

QCoro::Task<> ThemeProvider::init()
{
    if (m_initialized)
        co_return;
    m_mode = modeFromStored(co_await m_storage.read(kThemeModeKey));
    m_selectedId = co_await m_storage.read(kSelectedPresetKey);
    const std::optional<QString> custom = co_await m_storage.read(kCustomColorKey);
    bool ok = false;
    // Decimal text, as selectCustomColor() writes it: "4283096704" is 0xFF4ADE80. Missing or
    // malformed text leaves ok false and the colour unset.
    const qulonglong value = custom ? custom->toULongLong(&ok) : 0;
    // A value beyond 32 bits is no colour this provider wrote.
    if (ok && value <= 0xFFFFFFFFull)
        m_customColor = QColor::fromRgba(QRgb(value));
    // Set after the last read, so if a read throws, a later call tries again.
    m_initialized = true;
    appLog(QStringLiteral("[ThemeProvider] 初始化完成: mode=") + (m_mode ? storedForm(*m_mode) : QStringLiteral("null"))
           + QStringLiteral(", preset=") + orNull(m_selectedId) + QStringLiteral(", hasCustomColor=")
           + boolText(m_customColor.has_value()));
}

void ThemeProvider::onThemeConfig(const ThemeConfig &config)
{
    // Stored first, because presets() and the apply methods below read m_config.
    m_config = config;
    m_presetModel.setPresets(presets());
    if (m_config.isAdvanced() && !m_config.allowCustomization) {
        appLog(QStringLiteral("[ThemeProvider] 高级模式 + 禁用自定义：忽略缓存，使用配置文件颜色"));
        // The stored choice stays: it applies again once the configuration allows it.
        m_selectedId.reset();
        m_customColor.reset();
        m_theme.update(m_config);
    } else {
        // Must come before applySelection(), which looks up the id this may fill in.
        applyDefaultSelection();
        applySelection();
        appLog(QStringLiteral("[ThemeProvider] 主题配置已更新: allowUserCustom=")
               + boolText(m_config.allowCustomization) + QStringLiteral(", presets=")
               + QString::number(m_config.presets.size()) + QStringLiteral(", selectedPreset=") + orNull(m_selectedId));
    }
    emit changed();
}

QList<ThemePreset> ThemeProvider::presets() const
{
    return m_config.presets.isEmpty() ? builtInPresets() : m_config.presets;
}

// An id missing from the present offer, perhaps stored under an earlier configuration, gives none,
// and applySelection() then uses the plain configuration.
std::optional<ThemePreset> ThemeProvider::selectedPreset() const
{
    if (!m_selectedId || *m_selectedId == kCustomId)
        return std::nullopt;
    for (const ThemePreset &preset : presets()) {
        if (preset.id == *m_selectedId)
            return preset;
    }
    return std::nullopt;
}

void ThemeProvider::applyDefaultSelection()
{
    // A choice already made or restored wins over the configured default.
    if (m_selectedId)
        return;
    if (m_config.isAdvanced()) {
        appLog(QStringLiteral("[ThemeProvider] 高级模式：使用 colors 配置作为默认"));
    } else if (m_config.defaultPresetId) {
        // In memory only: a later configuration may name another default.
        m_selectedId = m_config.defaultPresetId;
        appLog(QStringLiteral("[ThemeProvider] 简单模式：应用默认预设: ") + *m_selectedId);
    }
}

void ThemeProvider::applySelection()
{
    if (isCustomColorSelected()) {
        // Eight digits with the alpha first and zero-padded: opaque 4ADE80 becomes "#FF4ADE80".
        const QString primary =
            QLatin1Char('#') + QStringLiteral("%1").arg(m_customColor->rgba(), 8, 16, QLatin1Char('0')).toUpper();
        appLog(QStringLiteral("[ThemeProvider] 应用自定义颜色: ") + primary);
        m_theme.update(m_config.copyWith(primary));
        return;
    }
    const std::optional<ThemePreset> preset = selectedPreset();
    if (!preset) {
        appLog(QStringLiteral("[ThemeProvider] 无预设，使用原始配置: primary=") + orNull(m_config.primary));
        m_theme.update(m_config);
        return;
    }
    appLog(QStringLiteral("[ThemeProvider] 应用预设: ") + preset->id + QStringLiteral(", primary=") + preset->primary);
    // Starts from m_config and not from the record in force, so changing from one preset to
    // another leaves none of the first one's colours behind.
    m_theme.update(m_config.copyWith(preset->primary, preset->darkBackground, preset->darkBackgroundGradient,
                                     preset->lightBackground, preset->lightBackgroundGradient,
                                     preset->customerServiceIcon));
}

void ThemeProvider::selectPreset(const ThemePreset &preset)
{
    m_selectedId = preset.id;
    m_customColor.reset();
    // Applied before the store is touched, so the new colours do not wait for the storage.
    applySelection();
    save(kSelectedPresetKey, preset.id);
    // Deletes the stored colour, in step with the reset in memory above.
    save(kCustomColorKey, std::nullopt);
    appLog(QStringLiteral("[ThemeProvider] 用户选择预设: ") + preset.name + QStringLiteral(" (") + preset.id
           + QStringLiteral(")"));
    emit changed();
}

bool ThemeProvider::selectPreset(const QString &id)
{
    // presets() returns a list by value that lives as long as the loop, so the preset passed on
    // stays valid during the call. An unknown id changes nothing.
    for (const ThemePreset &preset : presets()) {
        if (preset.id == id) {
            selectPreset(preset);
            return true;
        }
    }
    return false;
}

void ThemeProvider::selectCustomColor(const QColor &colour)
{
    m_selectedId = kCustomId;
    m_customColor = colour;
    applySelection();
    // The number includes the alpha byte, which init() hands back to fromRgba().
    const QRgb value = colour.rgba();
    save(kSelectedPresetKey, kCustomId);
    save(kCustomColorKey, QString::number(value));
    appLog(QStringLiteral("[ThemeProvider] 用户选择自定义颜色: ") + QString::number(value, 16));
    emit changed();
}

void ThemeProvider::resetToConfigColors()
{
    m_selectedId.reset();
    m_customColor.reset();
    save(kSelectedPresetKey, std::nullopt);
    save(kCustomColorKey, std::nullopt);
    // The plain configuration goes in without a default preset; applyDefaultSelection() considers
    // that again at the next onThemeConfig().
    m_theme.update(m_config);
    appLog(QStringLiteral("[ThemeProvider] 重置为系统配色 (colors 配置)"));
    emit changed();
}

void ThemeProvider::cycleThemeMode()
{
    // An unset mode counts as System, so the first step is Dark, then Light, then System again.
    switch (m_mode.value_or(System)) {
    case System:
        setThemeMode(Dark);
        break;
    case Dark:
        setThemeMode(Light);
        break;
    case Light:
        setThemeMode(System);
        break;
    }
}

void ThemeProvider::setThemeMode(ThemeMode mode)
{
    m_mode = mode;
    // The mode changes no colour in the record, so m_theme is not updated; Theme::refresh()
    // answers this signal and picks the light or dark build.
    emit changed();
    save(kThemeModeKey, storedForm(mode));
}

QCoro::Task<> ThemeProvider::waitForStore()
{
    // A named awaiter: g++ 12 destroys a temporary in a co_await expression twice.
    StoreQueue::IdleAwaiter idle{m_queue};
    co_await idle;
}

void ThemeProvider::save(const QString &key, std::optional<QString> value)
{
    m_queue->changes.push_back({key, std::move(value)});
    // A running drain checks the list again after each change, so adding to it is enough.
    if (m_queue->running)
        return;
    // Set before drain() is called, since the coroutine starts running inside that call. If it
    // finished there at once, setting the flag afterwards would leave it true with nothing
    // running, and later changes would stay in the list.
    m_queue->running = true;
    runDetached(StoreQueue::drain(m_queue), QStringLiteral("[ThemeProvider] 保存失败: "));
}

}  // namespace tamsel
