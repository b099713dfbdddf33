#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// Text assets that ship either plain or protected: plain ones (JSON, HTML,
// YAML, a core configuration) come back as they are, protected ones restored
// with the two content key pairs. Nothing here logs a key or an IV.
class AssetDecoder {
public:
    // Reads a Qt resource (":/...") or a file as UTF-8 and decodes it; throws
    // when it cannot be read.
    static QCoro::Task<QString> loadAsset(QString path);
    // The text unchanged when its trimmed form looks plain, else the trimmed form restored.
    static QString decode(const QString &text);
    static bool looksPlain(const QString &text);
    // The restored text, or the given text when neither key pair opens it.
    static QString restore(const QString &text);

    // The asset's text as stored, not decoded; throws std::runtime_error when
    // it is missing, unreadable or not UTF-8.
    static QString readText(const QString &path);
};

}  // namespace tamsel
