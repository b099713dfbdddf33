#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace coretest {

// Sets (or, with nullopt, unsets) one environment variable for its life, then puts the old state back.
class EnvValue {
public:
    EnvValue(const char *name, const std::optional<QString> &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    ~EnvValue()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvValue(const EnvValue &) = delete;
    EnvValue &operator=(const EnvValue &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// Points the user's profile folder (USERPROFILE and HOME) somewhere else, so
// that no test touches the real home folder.
struct ProfileEnv {
    ProfileEnv(const std::optional<QString> &userProfile, const std::optional<QString> &home)
        : profile("USERPROFILE", userProfile), homeVar("HOME", home)
    {}
    explicit ProfileEnv(const QString &folder) : ProfileEnv(folder, folder) {}

    EnvValue profile;
    EnvValue homeVar;
};

}  // namespace coretest
