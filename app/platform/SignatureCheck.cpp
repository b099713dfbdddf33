/*
 * Walks the headers of a Windows program file, from the "MZ" mark through the PE header to the
 * certificate directory and the first certificate there. Several offsets come from the file
 * itself, so reads go through Reader, which refuses ranges outside the file. A file that cannot be
 * opened gives failed, while a header that is missing or does not fit gives notSigned.
 */
#include "platform/SignatureCheck.h"

#include <QFile>

#include <cstring>

namespace tamsel {
namespace {

constexpr quint16 kPe32 = 0x10b;
constexpr quint16 kPe32Plus = 0x20b;
constexpr quint16 kPkcsSignedData = 0x0002;
constexpr int kCertificateDirectory = 4;

// Little-endian fields read at an offset of the file; false past its end.
struct Reader {
    QFile &file;
    bool read(qint64 offset, void *out, qint64 size) const
    {
        if (offset < 0 || offset + size > file.size() || !file.seek(offset))
            return false;
        return file.read(static_cast<char *>(out), size) == size;
    }
    bool u16(qint64 offset, quint16 &out) const
    {
        uchar b[2];
        if (!read(offset, b, 2))
            return false;
        out = quint16(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(qint64 offset, quint32 &out) const
    {
        uchar b[4];
        if (!read(offset, b, 4))
            return false;
        // Each byte is widened before the shift; as an int, a top byte of 0x80 or more would run
        // into the sign bit.
        out = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
        return true;
    }
};

}  // namespace

SignatureVerdict StandinSignatureCheck::check(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SignatureVerdict::failed;
    const Reader r{file};
    char mz[2];
    quint32 peOffset = 0;
    char pe[4];
    if (!r.read(0, mz, 2) || std::memcmp(mz, "MZ", 2) != 0 || !r.u32(0x3C, peOffset) || !r.read(peOffset, pe, 4)
        || std::memcmp(pe, "PE\0\0", 4) != 0)
        return SignatureVerdict::notSigned;
    // The 4-byte signature is followed by the 20-byte COFF header: a peOffset of 128 puts that
    // header at 132 and the optional header at 152.
    const qint64 coff = qint64(peOffset) + 4;
    const qint64 optional = coff + 20;
    quint16 optionalSize = 0;
    quint16 magic = 0;
    if (!r.u16(coff + 16, optionalSize) || !r.u16(optional, magic))
        return SignatureVerdict::notSigned;
    // The directory count sits 16 bytes later in PE32+, whose address fields are wider. For any
    // other magic the offset is dropped by the next check.
    const qint64 countAt = optional + (magic == kPe32Plus ? 108 : 92);
    if (magic != kPe32 && magic != kPe32Plus)
        return SignatureVerdict::notSigned;
    quint32 directories = 0;
    if (!r.u32(countAt, directories) || directories <= quint32(kCertificateDirectory))
        return SignatureVerdict::notSigned;
    // Entries are 8 bytes each and follow the 4-byte count: with countAt at 260, entry 4 is at
    // 296.
    const qint64 entry = countAt + 4 + kCertificateDirectory * 8;
    if (entry + 8 > optional + optionalSize)
        return SignatureVerdict::notSigned;
    quint32 tableOffset = 0;
    quint32 tableSize = 0;
    // Unlike the other directories, this one holds a file offset and not a memory address, so it
    // can be used directly. Its 8-byte minimum is the certificate's own header.
    if (!r.u32(entry, tableOffset) || !r.u32(entry + 4, tableSize) || tableOffset == 0 || tableSize < 8
        || qint64(tableOffset) + qint64(tableSize) > file.size())
        return SignatureVerdict::notSigned;
    quint32 length = 0;
    quint16 type = 0;
    if (!r.u32(tableOffset, length) || !r.u16(qint64(tableOffset) + 6, type))
        return SignatureVerdict::notSigned;
    if (length < 8 || length > tableSize || type != kPkcsSignedData)
        return SignatureVerdict::notSigned;
    return SignatureVerdict::signedFile;
}

}  // namespace tamsel
