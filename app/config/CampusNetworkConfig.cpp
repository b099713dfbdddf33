#include "config/CampusNetworkConfig.h"

#include "config/ConfigFieldReaders.h"
#include "util/Log.h"

namespace tamsel {

CampusNetworkConfig CampusNetworkConfig::sectionFromJson(const Json *)
{
    return {};
}

Json CampusNetworkConfig::toJson() const
{
    Json list = Json::array();
    for (const auto &mapping : mappings) {
        Json m = Json::object();
        m["domain"] = configjson::toJson(mapping.domain);
        m["ip"] = configjson::toJson(mapping.ip);
        list.push_back(std::move(m));
    }
    Json json = Json::object();
    json["mappings"] = std::move(list);
    return json;
}

void CampusNetworkConfig::logMappings() const
{
    if (mappings.isEmpty()) {
        appLog(QStringLiteral("[CampusNetwork] 未配置域名映射"));
        return;
    }
    appLog(QStringLiteral("[CampusNetwork] 域名映射 (") + QString::number(mappings.size()) + QStringLiteral(" 条):"));
    for (const auto &mapping : mappings)
        appLog(QStringLiteral("[CampusNetwork]   ") + mapping.domain + QStringLiteral(" → ") + mapping.ip);
}

std::optional<CampusNetworkSource> CampusNetworkSource::fromJson(const Json *)
{
    return CampusNetworkSource{};
}

}  // namespace tamsel
