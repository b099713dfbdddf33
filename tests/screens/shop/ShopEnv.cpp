/*
 * Builds the JSON scenarios that the shop tests feed to the fake panel. shopFixture() reads a file
 * from the fixture directory fixed at compile time and throws if it cannot be opened;
 * v2boardShop() loads the demo fixture through it and overwrites the parts the tests rely on. Each
 * call returns a fresh value, so a test can change its copy freely.
 */
#include "ShopEnv.h"

#include <QFile>

namespace testscreens {

Json shopFixture(const char *name)
{
    QFile file(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no fixture");
    return parseJson(file.readAll().toStdString());
}

// The demo panel with four plans, a current plan with a reset price and 85 % used.
Json v2boardShop()
{
    Json s = shopFixture("v2board-demo.json");
    s["bases"] = Json::array({Json::object({{"path", "/a"}})});
    s["plans"] = parseJson(std::string_view(R"([
        {"id": 2, "name": "标准版", "transfer_enable": 100, "month_price": 1500, "quarter_price": 4000,
         "reset_price": 500, "show": 1},
        {"id": 4, "name": "Pro Max", "transfer_enable": 2048, "month_price": 3000, "show": 1,
         "content": "[{\"feature\": \"Fast\"}, {\"feature\": \"Ads\", \"support\": false}]"},
        {"id": 5, "name": "流量包", "transfer_enable": 50, "onetime_price": 990, "show": 1},
        {"id": 6, "name": "内部", "transfer_enable": 1, "month_price": 1, "show": 0}])"));
    s["subscription"]["plan"] = s["plans"][0];
    // The user and the subscription must agree on the traffic. 85 × 1073741824 is 91268055040,
    // which is 85 % of the plan's 100.
    for (const char *holder : {"user", "subscription"}) {
        s[holder]["u"] = 0;
        s[holder]["d"] = 91268055040;  // 85 GiB of 100
    }
    s["checkout"] = parseJson(std::string_view(R"({"type": 1, "data": "https://pay.example.com/T1001"})"));
    s["paidAfterPolls"] = 2;
    s["coupons"] = parseJson(std::string_view(
        R"([{"id": 1, "code": "SAVE15", "name": "x", "type": 2, "value": 15, "started_at": 1, "ended_at": 4102444800}])"));
    return s;
}

}  // namespace testscreens
