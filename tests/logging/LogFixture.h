#pragma once

#include "crypto/AesUtil.h"
#include "crypto/KeyMaterial.h"
#include "logging/LogService.h"
#include "platform/AppFolders.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

// Day files, stamps and the clean-up follow local time: pin the zone.
struct PinnedZone {
    PinnedZone()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
};

inline QDateTime localTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

inline QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Runs `openssl enc` with the given cipher under raw key and IV bytes.
inline QByteArray opensslDecrypt(const QStringList &cipherArgs, const QByteArray &key, const QByteArray &iv,
                                 const QByteArray &input)
{
    QStringList args{"enc", "-d"};
    args << cipherArgs << "-K" << hexOf(key) << "-iv" << hexOf(iv);
    const auto r = testutil::runCommand(QStringLiteral("openssl"), args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// The log stream after the magic, decrypted with the reference tool.
inline QByteArray opensslLogStream(const QByteArray &file,
                                   const tamsel::KeyMaterial &keys = tamsel::KeyMaterial::builtIn())
{
    EXPECT_TRUE(file.startsWith("VRLCTR02"));
    return opensslDecrypt({"-aes-128-ctr"}, tamsel::AesUtil::padKeyTo16(keys.aesKey.toUtf8()),
                          tamsel::AesUtil::padKeyTo16(keys.aesIv.toUtf8()), file.mid(8));
}

inline QProcessEnvironment cpuEnvironment()
{
    QProcessEnvironment env;
    env.insert("PROCESSOR_ARCHITECTURE", "AMD64");
    env.insert("PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 154");
    env.insert("NUMBER_OF_PROCESSORS", "8");
    return env;
}

// A log service over real files in a fresh temporary folder, on a clock that
// stands at 10 May 2024 09:00:00.123 local time until moved.
struct LogFixture {
    PinnedZone zone;
    QTemporaryDir dir;
    tamsel::FixedAppFolders folders{dir.path()};
    tamsel::ManualClock clock{localTime(2024, 5, 10, 9, 0, 0, 123)};

    static tamsel::LogServiceOptions options()
    {
        tamsel::LogServiceOptions o;
        o.environment = cpuEnvironment();
        o.packageInfo = [] { return tamsel::PackageVersion{"2.3.4", "56"}; };
        return o;
    }
    std::unique_ptr<tamsel::LogService> makeService(tamsel::LogServiceOptions o = options())
    {
        return std::make_unique<tamsel::LogService>(folders, clock, std::move(o));
    }
    QString logDir() const { return dir.path() + "/support/logs"; }
    QString dayFile(const QString &day) const { return logDir() + "/app_" + day + ".log"; }
    QByteArray readDay(const QString &day) const { return testutil::readFile(dayFile(day)); }
};
