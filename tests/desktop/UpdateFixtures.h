#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

namespace testdesktop {

// How a small installer fixture is built.
struct PeShape {
    bool pe = true;               // "PE\0\0" at the offset stored at 0x3C
    bool certificate = true;      // data directory 4 names a certificate table
    quint16 certificateType = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    bool tableInsideFile = true;
};

// A minimal PE32 image: DOS header, PE signature, COFF and optional header
// with 16 data directories, a little code-like filler and, when asked, a
// WIN_CERTIFICATE at the end that directory 4 points at.
inline QByteArray makePe(PeShape shape = {})
{
    QByteArray image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    const quint32 peOffset = 0x80;
    qToLittleEndian<quint32>(peOffset, image.data() + 0x3C);
    if (shape.pe)
        image.replace(peOffset, 4, QByteArray("PE\0\0", 4));
    const int coff = int(peOffset) + 4;
    qToLittleEndian<quint16>(0x14c, image.data() + coff);
    qToLittleEndian<quint16>(96 + 16 * 8, image.data() + coff + 16);
    const int optional = coff + 20;
    qToLittleEndian<quint16>(0x10b, image.data() + optional);
    qToLittleEndian<quint32>(16, image.data() + optional + 92);
    image.append(QByteArray(256, '\x90'));
    if (shape.certificate) {
        const quint32 table = quint32(image.size());
        QByteArray certificate(16, '\x30');
        qToLittleEndian<quint32>(16, certificate.data());
        qToLittleEndian<quint16>(0x0200, certificate.data() + 4);
        qToLittleEndian<quint16>(shape.certificateType, certificate.data() + 6);
        image.append(certificate);
        const int entry = optional + 96 + 4 * 8;
        qToLittleEndian<quint32>(shape.tableInsideFile ? table : table + 4096, image.data() + entry);
        qToLittleEndian<quint32>(16, image.data() + entry + 4);
    }
    return image;
}

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace testdesktop
