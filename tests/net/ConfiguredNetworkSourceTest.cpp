// The network layer reads the loaded configuration, and the defaults before it.

#include "net/ConfiguredNetworkSource.h"
#include "config/AppConfig.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(ConfiguredNetworkSource, FollowsTheConfigurationService)
{
    AppConfigService service;
    // Built before anything is loaded, so the later expectations hold only if the source follows
    // the service instead of keeping values taken here.
    ConfiguredNetworkSource source(service);
    LogCapture log;
    EXPECT_FALSE(source.isInitialized());
    EXPECT_EQ(source.apiUrls(), service.apiUrls());  // the built-in default's placeholder
    EXPECT_FALSE(isPreProxyActive(source.preProxy()));

    const Json raw = parseJson(std::string_view(R"({
        "apiSettings": {"urls": ["https://a.test/", "https://b.test"]},
        "customUserAgent": "Tamsel-Beta",
        "preProxy": {"enabled": true, "forced": true,
                     "nodes": [{"name": "n1", "type": "ss", "server": "127.0.0.1", "port": 1080,
                                "cipher": "aes-128-gcm", "password": "p"}]},
        "customHeaders": [{"key": "X-Sub", "value": "1", "scope": "subscription"},
                          {"key": "X-All", "value": "2", "scope": "all"}]
    })"));
    service.setLoaded(AppConfig::fromJson(raw), raw);
    service.setInitialized(true);

    EXPECT_TRUE(source.isInitialized());
    // The trailing slash of the first address is gone, so a path that begins with a slash can be
    // appended without doubling it.
    EXPECT_EQ(source.apiUrls(), (QStringList{"https://a.test", "https://b.test"}));
    EXPECT_EQ(source.customUserAgent(), QStringLiteral("Tamsel-Beta"));
    EXPECT_TRUE(isPreProxyMandatory(source.preProxy()));
    using Headers = QList<QPair<QString, QString>>;
    // A header of scope "all" applies to either scope, while X-Sub appears just for subscriptions.
    // X-All comes first in the result although the configuration lists it second.
    EXPECT_EQ(source.customHeadersForScope(CustomHeaderScope::all, false), (Headers{{"X-All", "2"}}));
    EXPECT_EQ(source.customHeadersForScope(CustomHeaderScope::subscription, true),
              (Headers{{"X-All", "2"}, {"X-Sub", "1"}}));
    // The names are gathered across both scopes, so X-Sub is included without asking for
    // subscription headers.
    EXPECT_EQ(customHeaderNames(source), (QStringList{"X-All", "X-Sub"}));
}
