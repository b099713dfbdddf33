// An ECMAScript pattern translated for PCRE and run over a text: flags byte,
// pattern, a zero byte, then the text. Patterns from outside (a template's
// group filters) go through translate and a validity check, as here; only a
// pattern that compiles reaches EcmaRegex, whose own patterns are built in.
#include "FuzzSupport.h"
#include "core/EcmaRegex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    tamsel::fuzz::InputReader in(data, size);
    const int flags = in.byte() & 3;
    const QString pattern = QString::fromUtf8(in.until('\0', 256));
    const QString text = QString::fromUtf8(in.rest());
    QRegularExpression filter(EcmaRegex::translate(pattern, flags), QRegularExpression::CaseInsensitiveOption);
    if (!filter.isValid())
        return 0;
    (void)filter.match(text);
    const EcmaRegex regex(pattern, flags);
    FUZZ_CHECK(regex.regex().isValid());
    const QRegularExpressionMatch first = regex.match(text);
    if (first.hasMatch()) {
        FUZZ_CHECK(first.capturedStart() >= 0 && first.capturedEnd() <= text.size());
        FUZZ_CHECK(regex.insertAfterFirst(text, QStringLiteral("@")).size() == text.size() + 1);
    }
    (void)regex.replaceAll(text, QStringLiteral("$1"));
    (void)regex.replaceFirst(text, [](const QRegularExpressionMatch &m) { return m.captured(0); });
    (void)trimEcma(text);
    return 0;
}
