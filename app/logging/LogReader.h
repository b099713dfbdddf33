#pragma once

#include "crypto/KeyMaterial.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tamsel {

// Turns the bytes of a log file of any form back into text, and builds the
// export. The current form is the magic followed by one AES-128-CTR stream;
// older files are plain lines, Base64 AES-CBC lines, or such lines continued
// by a stream without magic whose positions are the file offsets.
// Never throws: what cannot be decrypted becomes a message in the text.
class LogReader {
public:
    static inline const QByteArray kMagic = QByteArrayLiteral("VRLCTR02");

    explicit LogReader(KeyMaterial keys = KeyMaterial::builtIn());

    QString decryptLogBytes(const QByteArray &data) const;

    // The export: the decrypted text as Base64 of AES-256-CBC under the whole
    // key text; none when the file could not be decrypted or encryption failed.
    std::optional<QByteArray> buildExportBytes(const QByteArray &data) const;

    // XOR with the log keystream from stream byte `position` on (encrypts and decrypts).
    QByteArray applyKeystream(const QByteArray &data, qint64 position) const;

    QString ctrDecryptAt(const QByteArray &data, qint64 position) const;
    QString decryptLegacyLine(const QString &line) const;
    QString decryptLegacyLines(const QString &text) const;

    static bool isPlainLogText(const QString &text);
    static bool looksLikeLegacyBase64(const QString &text);
    // Where the Base64-line part at the start of a file ends.
    static qint64 legacyPrefixLength(const QByteArray &data);

private:
    KeyMaterial m_keys;
    QByteArray m_key;
    QByteArray m_counter;
};

}  // namespace tamsel
