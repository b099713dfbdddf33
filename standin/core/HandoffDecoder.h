#pragma once

#include <QByteArray>

#include <stdexcept>
#include <string>

namespace tamsel::standin {

// Turns what arrives on standard input into the configuration text: an 88-byte
// key frame "VRKH" (authenticated with the frame key) followed by a "VRLS"
// container, or a bare container, or plain text. The text must be strict UTF-8.
class HandoffDecoder {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    enum class Form { FramedContainer, FramedText, Container, Text };

    struct Result {
        std::string text;
        Form form = Form::Text;
    };

    static constexpr int kFrameSize = 88;
    static constexpr int kSignedSize = 56;
    static constexpr int kContainerHeaderSize = 20;

    // frameKey authenticates the frame; the key texts decrypt a container that
    // arrives without a frame.
    HandoffDecoder(QByteArray frameKey, QByteArray keyText, QByteArray ivText);

    // Throws Error with a reason that never quotes key material.
    Result decode(const QByteArray &input) const;

    static const char *formName(Form form);

private:
    QByteArray m_frameKey;
    QByteArray m_keyText;
    QByteArray m_ivText;
};

}  // namespace tamsel::standin
