/*
 * Masks credentials in a text by running a fixed list of regular expressions over it. Each rule
 * works on the output of the one before, so their order is part of the behaviour.
 */
#include "logging/LogSanitizer.h"

#include <QRegularExpression>

#include <array>

namespace tamsel {
namespace {

struct Rule {
    QRegularExpression pattern;
    // \1 and \2 put back captured parts, such as the field name, so a reader still sees what was
    // masked.
    QString replacement;
};

constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;

std::array<Rule, 7> makeRules()
{
    // "?token=abc&x=1" becomes "?token=[REDACTED]&x=1", while a Cookie header is masked to the end
    // of its line because its value may contain separators. Set-Cookie is also rewritten as
    // Cookie. The last rule is case-sensitive and needs 8 characters, so "Basic setup" stays. The
    // quoted-field pattern contains a parenthesis followed by a quote, which would end an ordinary
    // raw string, hence the re delimiter.
    return {{
        {QRegularExpression(QStringLiteral(R"(eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+)")),
         QStringLiteral("[JWT_REDACTED]")},
        {QRegularExpression(QStringLiteral(R"((Authorization|authorization)\s*[:=]\s*[^\r\n,}\]]+)"), kIgnoreCase),
         QStringLiteral("Authorization: [REDACTED]")},
        {QRegularExpression(QStringLiteral(R"((Cookie|cookie|Set-Cookie)\s*[:=]\s*[^\r\n]+)"), kIgnoreCase),
         QStringLiteral("Cookie: [REDACTED]")},
        {QRegularExpression(QStringLiteral(R"(([?&])(token|key|secret|password|api_key|apikey|access_token|)"
                                           R"(refresh_token|auth|auth_data|subscribe|sign|signature)=[^&\s"\]]+)"),
                            kIgnoreCase),
         QStringLiteral(R"(\1\2=[REDACTED])")},
        {QRegularExpression(QStringLiteral(R"re("(password|passwd|token|secret|auth_data|access_token|)re"
                                           R"re(refresh_token|api_key|apikey|subscribe_url|cookie|authorization|)re"
                                           R"re(x-auth-token)"\s*:\s*"[^"]*")re"),
                            kIgnoreCase),
         QStringLiteral(R"re("\1": "[REDACTED]")re")},
        // A value masked by an earlier rule is left as it is, not masked into "[REDACTED]]".
        {QRegularExpression(
             QStringLiteral(
                 R"(\b(password|passwd|token|secret|auth_data|access_token|refresh_token|)"
                 R"(api_key|apikey|subscribe_url|cookie|authorization)\s*:\s*(?!\[(?:JWT_)?REDACTED\])[^,}\s\]]+)"),
             kIgnoreCase),
         QStringLiteral(R"(\1: [REDACTED])")},
        {QRegularExpression(QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9+/=_\-\.]{8,})")),
         QStringLiteral(R"(\1 [REDACTED])")},
    }};
}

}  // namespace

QString LogSanitizer::sanitize(const QString &text)
{
    // One compiled set per thread: crash reports may come from any thread.
    thread_local const std::array<Rule, 7> rules = makeRules();
    // Works on a copy; text that matches no rule is returned unchanged.
    QString result = text;
    for (const Rule &rule : rules)
        result.replace(rule.pattern, rule.replacement);
    return result;
}

}  // namespace tamsel
