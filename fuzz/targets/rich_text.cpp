// Outside HTML and markdown through the one sanitiser: what comes out reads
// back unchanged, and holds no element or attribute that could run or leave.
#include "FuzzSupport.h"
#include "util/HtmlSanitizer.h"
#include "util/RichText.h"

#include <QRegularExpression>

namespace {

void checkSafe(const QString &html)
{
    using tamsel::HtmlSanitizer;
    FUZZ_CHECK(HtmlSanitizer::sanitize(html) == html);
    static const QRegularExpression forbidden(
        QStringLiteral("<(script|style|iframe|object|embed|form|svg|math)\\b|<[a-z0-9]+[^>]*\\son[a-z]*="),
        QRegularExpression::CaseInsensitiveOption);
    // Attribute values may spell anything; only the markup around them counts.
    static const QRegularExpression value(QStringLiteral("\"[^\"]*\""));
    FUZZ_CHECK(!forbidden.match(QString(html).remove(value)).hasMatch());
    static const QRegularExpression link(QStringLiteral("<a [^>]*href=\"([^\"]*)\""));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        QString href = it.next().captured(1);
        href.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&lt;"), QLatin1String("<"));
        href.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        FUZZ_CHECK(HtmlSanitizer::isAllowedLink(href));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    const QString text = QString::fromUtf8(tamsel::fuzz::bytes(data, size));
    checkSafe(tamsel::RichText::fromHtml(text));
    checkSafe(tamsel::RichText::fromMarkdown(text));
    return 0;
}
