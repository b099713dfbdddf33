// The user's rule text compiled into rule lines: each compiled line is one line
// of at least three fields, compiling the result again changes nothing, and
// the lines survive the configuration's YAML unchanged.
#include "FuzzSupport.h"
#include "core/CustomRulesService.h"
#include "util/YamlReader.h"
#include "util/YamlWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    const QStringList rules = CustomRulesService::compileRules(QString::fromUtf8(tamsel::fuzz::bytes(data, size)));
    Json list = Json::array();
    for (const QString &rule : rules) {
        FUZZ_CHECK(!rule.contains(u'\n'));
        FUZZ_CHECK(rule.count(u',') >= 2);
        list.push_back(rule.toStdString());
    }
    FUZZ_CHECK(CustomRulesService::compileRules(rules.join(u'\n')) == rules);
    (void)CustomRulesService::hashOf(rules);
    Json config = Json::object();
    config["rules"] = list;
    FUZZ_CHECK(YamlReader::read(std::string_view(YamlWriter::write(config))) == config);
    return 0;
}
