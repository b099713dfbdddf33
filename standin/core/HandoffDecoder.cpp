/*
 * Turns raw input bytes into configuration text in two steps. decode() first takes off an optional
 * key frame, whose key texts then replace those given to the constructor. What remains is
 * decrypted if it starts with the container magic and taken as plain text if not. Both paths end
 * in the same strict UTF-8 check.
 */
#include "HandoffDecoder.h"

#include "crypto/CryptoPrimitives.h"
#include "crypto/VorlaCrypto.h"
#include "util/Text.h"

namespace tamsel::standin {

namespace {

QString strictText(const QByteArray &bytes, const char *what)
{
    auto text = decodeUtf8Strict(bytes);
    if (!text)
        throw HandoffDecoder::Error(std::string(what) + " is not valid UTF-8");
    return *text;
}

QByteArray containerKey(const QByteArray &keyText, const QByteArray &ivText)
{
    try {
        return VorlaCrypto::deriveKey(strictText(keyText, "frame key text"), strictText(ivText, "frame IV text"));
    } catch (const VorlaCrypto::KeyError &e) {
        // The message carries byte counts only.
        throw HandoffDecoder::Error(e.what());
    }
}

}  // namespace

HandoffDecoder::HandoffDecoder(QByteArray frameKey, QByteArray keyText, QByteArray ivText)
    : m_frameKey(std::move(frameKey)), m_keyText(std::move(keyText)), m_ivText(std::move(ivText))
{}

HandoffDecoder::Result HandoffDecoder::decode(const QByteArray &input) const
{
    if (input.isEmpty())
        throw Error("configuration input is empty");

    Result result;
    QByteArray rest = input;
    QByteArray keyText = m_keyText;
    QByteArray ivText = m_ivText;
    bool framed = false;
    // Frame layout: 4 bytes magic, 4 bytes version and layout, 32 of key text from offset 8, 16 of
    // IV text from offset 40, then a 32-byte MAC over those first 56 bytes, 88 in all.
    if (input.startsWith("VRKH")) {
        if (input.size() < kFrameSize)
            throw Error("hand-off frame truncated: " + std::to_string(input.size()) + " bytes");
        const QByteArray mac = crypto::hmacSha256(m_frameKey, input.first(kSignedSize));
        if (!crypto::constantTimeEquals(mac, input.sliced(kSignedSize, 32)))
            throw Error("hand-off frame authentication failed");
        // The two lengths must be 32 and 16, because the slices below are fixed to those sizes.
        if (input[4] != 1 || input[5] != 32 || input[6] != 16 || input[7] != 0)
            throw Error("hand-off frame version or layout not supported");
        keyText = input.sliced(8, 32);
        ivText = input.sliced(40, 16);
        rest = input.sliced(kFrameSize);
        framed = true;
    }

    QByteArray plain;
    if (rest.startsWith("VRLS")) {
        // The slices below need the full header. Exactly 20 bytes pass and leave an empty
        // ciphertext.
        if (rest.size() < kContainerHeaderSize)
            throw Error("configuration container too short: " + std::to_string(rest.size()) + " bytes");
        try {
            plain =
                crypto::aesCtr(containerKey(keyText, ivText), rest.sliced(4, 16), rest.sliced(kContainerHeaderSize));
        } catch (const crypto::CryptoError &e) {
            throw Error(std::string("configuration container not decrypted: ") + e.what());
        }
        result.form = framed ? Form::FramedContainer : Form::Container;
    } else {
        plain = rest;
        result.form = framed ? Form::FramedText : Form::Text;
    }
    // CTR decryption does not fail on a wrong key; it yields garbage, which usually shows up here
    // as invalid UTF-8.
    result.text = strictText(plain, "configuration").toStdString();
    return result;
}

const char *HandoffDecoder::formName(Form form)
{
    switch (form) {
    case Form::FramedContainer:
        return "key frame and container";
    case Form::FramedText:
        return "key frame and plain text";
    case Form::Container:
        return "container without key frame";
    case Form::Text:
        return "plain text";
    }
    return "unknown";
}

}  // namespace tamsel::standin
