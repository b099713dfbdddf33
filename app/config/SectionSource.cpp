/*
 * Sorts the comma-separated parts of a text into one URL and one DNS name.
 */
#include "config/SectionSource.h"

#include <QStringList>

namespace tamsel {

SourceAddress SourceAddress::fromText(const QString &text)
{
    SourceAddress address;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        const bool isUrl = part.startsWith(QLatin1String("http://")) || part.startsWith(QLatin1String("https://"));
        // The first part of each kind wins: "n1,n2" gives the DNS name "n1" and no URL.
        if (isUrl && !address.url)
            address.url = part;
        else if (!isUrl && !address.dns)
            address.dns = part;
    }
    return address;
}

}  // namespace tamsel
