// The secure store's file as found at start (a crash may leave anything in
// it): the store loads it or starts empty, and answers reads. Text encrypted by
// the store decrypts to itself.
#include "FuzzSupport.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static QTemporaryDir root;
    static FixedAppFolders folders(root.path());
    static MemoryCredentialStore platform;
    const QByteArray input = tamsel::fuzz::bytes(data, size);
    {
        SecureStorage store(folders, platform);
        QFile file(store.filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            tamsel::fuzz::fail("cannot write the store file", __FILE__, __LINE__);
        file.write(input);
        file.close();
        // Nothing here waits: the file exists, so the load runs to its end at once.
        QCoro::Task<std::optional<QString>> read = store.read(QStringLiteral("auth_token"));
        FUZZ_CHECK(read.isReady());
        FUZZ_CHECK(store.isLoaded());
    }
    const SecureStorage store(folders, platform);
    const QString plain = QString::fromUtf8(input);
    FUZZ_CHECK(store.decrypt(store.encrypt(plain)) == plain);
    return 0;
}
