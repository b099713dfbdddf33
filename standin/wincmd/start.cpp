// The stand-in for starting a program file as itself (Windows' CreateProcess on
// the installer). It runs nothing: it records the file it was given and the
// SHA-256 of its bytes, so that a test sees exactly what would have run.
//
//   start <path>     exit 0; 1 when start-fail.txt is in the state folder or the file cannot be read

#include "WincmdState.h"

#include "util/Json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace tamsel;
using namespace tamsel::standin;

int main(int argc, char **argv)
{
    const auto state = WincmdState::fromEnvironment();
    if (!state || argc != 2) {
        printError(QStringLiteral("start: usage: start <path>, with TAMSEL_WINCMD_DIR set"));
        return 1;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    Json sha256 = nullptr;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (hash.addData(&file))
            sha256 = hash.result().toHex().toStdString();
    }
    const bool refused = QFile::exists(QDir(state->dir()).filePath(QStringLiteral("start-fail.txt")));
    const int exitCode = refused || sha256.is_null() ? 1 : 0;
    const Json line{
        {"program", path.toStdString()}, {"args", Json::array()}, {"exitCode", exitCode}, {"sha256", sha256}};
    if (!state->logLine(line))
        printError(QStringLiteral("start: cannot append to the command log"));
    return exitCode;
}
