/*
 * Reads YAML by pulling events from libyaml and assembling a Json tree with an explicit stack, so
 * deep input cannot exhaust the call stack. A scalar is typed as it arrives; a container is
 * gathered in scratch lists and built when its end event comes. Both then go through deliver,
 * which places them in the enclosing container or makes them the root. Anchored values are kept as
 * copies with their size, so that aliases can be charged against a limit before they are expanded.
 */
#include "util/YamlReader.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tamsel {

namespace {

Json textValue(std::string_view s)
{
    return Json(std::string(s));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The typing of plain scalars. Anything outside the few decimal forms stays
// the text as written, so "0123" is never read as octal and "1e3" never as a real.
Json plainScalar(std::string_view s)
{
    if (s.empty() || s == "~" || s == "null")
        return nullptr;
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;

    // Only a minus is taken as a sign, so "+5" has no leading digits and stays a text.
    std::size_t i = s[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    const std::size_t intDigits = i - digits;
    // A single zero may lead: "0" and "-0.5" go on as numbers, while "007" and "00.5" stay texts.
    if (intDigits == 0 || (intDigits > 1 && s[digits] == '0'))
        return textValue(s);
    const char *begin = s.data();
    const char *end = s.data() + s.size();
    if (i == s.size()) {
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(begin, end, value);
        // Digits alone can still overflow: 9223372036854775808 is one past the largest int64 and
        // stays a text instead of losing precision as a double.
        if (ec != std::errc() || ptr != end)
            return textValue(s);
        return value;
    }
    if (s[i] != '.')
        return textValue(s);
    const std::size_t fraction = ++i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    // Digits must follow the point and reach the end, so "1." and "1.2.3" stay texts.
    if (i == fraction || i != s.size())
        return textValue(s);
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return textValue(s);
    return value;
}

// True for the tags that force a text: `!!str 12` gives "12", not the number. Other tags are
// ignored and leave the typing to the scalar's form.
bool isTextTag(const yaml_char_t *tag)
{
    if (!tag)
        return false;
    const std::string_view t(reinterpret_cast<const char *>(tag));
    return t == "!" || t == "tag:yaml.org,2002:str";
}

// Not copyable, because libyaml keeps pointers into its own state and two owners would free it
// twice.
struct Parser {
    yaml_parser_t parser;
    Parser() { yaml_parser_initialize(&parser); }
    ~Parser() { yaml_parser_delete(&parser); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;
};

// Owns one event for one turn of the loop. `live` is set only after a successful parse, so a
// failed one leaves nothing to delete.
struct Event {
    yaml_event_t event{};
    bool live = false;
    ~Event()
    {
        if (live)
            yaml_event_delete(&event);
    }
};

// Builds the tree from the parser's events without recursion.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view input) : m_input(input) {}

    Json build(yaml_parser_t &parser)
    {
        for (;;) {
            Event e;
            if (!yaml_parser_parse(&parser, &e.event))
                throwParserError(parser);
            e.live = true;
            const yaml_event_t &ev = e.event;
            switch (ev.type) {
            // The first document's end stops the reading, so later documents are not parsed. An
            // input without a document reaches the stream end with m_root still null.
            case YAML_STREAM_END_EVENT:
            case YAML_DOCUMENT_END_EVENT:
                return std::move(m_root);
            case YAML_SCALAR_EVENT: {
                const std::string_view raw(reinterpret_cast<const char *>(ev.data.scalar.value), ev.data.scalar.length);
                const bool text = ev.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || isTextTag(ev.data.scalar.tag);
                Json value = text ? textValue(raw) : plainScalar(raw);
                if (ev.data.scalar.anchor)
                    m_anchors[anchorName(ev.data.scalar.anchor)] = {value, 1};
                deliver(std::move(value), 1, raw);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                open(false, ev.data.sequence_start.anchor, ev.start_mark);
                break;
            case YAML_MAPPING_START_EVENT:
                open(true, ev.data.mapping_start.anchor, ev.start_mark);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // close() works on the top frame, so it must run before the pop; deliver must run
                // after it, so that the value lands in the parent.
                Json value = close();
                const Frame frame = std::move(m_stack.back());
                m_stack.pop_back();
                // Registered only once the container is complete: an alias inside it cannot refer
                // to the container itself, so no cycle arises. A reused anchor name replaces the
                // earlier value.
                if (!frame.anchor.empty())
                    m_anchors[frame.anchor] = {value, frame.count};
                deliver(std::move(value), frame.count, std::nullopt);
                break;
            }
            case YAML_ALIAS_EVENT: {
                auto it = m_anchors.find(anchorName(ev.data.alias.anchor));
                if (it == m_anchors.end())
                    throw YamlError("found undefined alias", int(ev.start_mark.line) + 1,
                                    int(ev.start_mark.column) + 1);
                // Charged before the copy is made, so an excessive expansion is refused without
                // allocating it. A list of nine scalars counts 10, so ten aliases to it add 100.
                m_aliasValues += it->second.count;
                if (m_aliasValues > YamlReader::kMaxAliasValues)
                    throw YamlError("aliases expand to too many values", int(ev.start_mark.line) + 1,
                                    int(ev.start_mark.column) + 1);
                deliver(Json(it->second.value), it->second.count, std::nullopt);
                break;
            }
            default:
                break;
            }
        }
    }

private:
    // An open container. Its members gather in scratch lists kept per depth,
    // so that the finished container is built once at its exact size.
    struct Frame {
        bool isMap = false;
        std::string anchor;
        std::size_t count = 1;  // values in this subtree, itself included
        std::string key;
        bool haveKey = false;
    };
    // Lists for one depth, emptied by close() and reused by the next container at that depth,
    // which saves reallocating them.
    struct Scratch {
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> items;
    };
    struct Anchored {
        Json value;
        std::size_t count = 1;
    };

    static std::string anchorName(const yaml_char_t *anchor) { return reinterpret_cast<const char *>(anchor); }

    void open(bool isMap, const yaml_char_t *anchor, const yaml_mark_t &mark)
    {
        // Checked before the push, so exactly kMaxJsonDepth containers may be open at once.
        if (int(m_stack.size()) >= kMaxJsonDepth)
            throw YamlError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", int(mark.line) + 1,
                            int(mark.column) + 1);
        Frame frame;
        frame.isMap = isMap;
        if (anchor)
            frame.anchor = anchorName(anchor);
        m_stack.push_back(std::move(frame));
        if (m_scratch.size() < m_stack.size())
            m_scratch.emplace_back();
    }

    Json close()
    {
        Scratch &scratch = m_scratch[m_stack.size() - 1];
        Json value;
        if (m_stack.back().isMap) {
            value = Json::object();
            auto &object = value.get_ref<Json::object_t &>();
            object.reserve(scratch.members.size());
            // deliver has already merged repeated keys, so the pairs are appended without a search
            // for duplicates.
            for (auto &[key, member] : scratch.members)
                object.Container::emplace_back(std::move(key), std::move(member));
            scratch.members.clear();
        } else {
            value = Json::array();
            auto &array = value.get_ref<Json::array_t &>();
            array.reserve(scratch.items.size());
            for (Json &item : scratch.items)
                array.push_back(std::move(item));
            scratch.items.clear();
        }
        return value;
    }

    // Hands a finished value to its container; `raw` is a scalar as written,
    // which is what a key is.
    void deliver(Json value, std::size_t count, std::optional<std::string_view> raw)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame &top = m_stack.back();
        Scratch &scratch = m_scratch[m_stack.size() - 1];
        if (!top.isMap) {
            scratch.items.push_back(std::move(value));
            top.count += count;
        } else if (!top.haveKey) {
            // A key keeps its spelling: `01` and `~` become "01" and "~". Aliases and containers
            // have no raw text, so as keys they take the text form of their value.
            top.key = raw ? std::string(*raw) : textForm(value).toStdString();
            top.haveKey = true;
        } else {
            auto &members = scratch.members;
            auto same = std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.first == top.key; });
            if (same != members.end())
                same->second = std::move(value);
            else
                members.emplace_back(std::move(top.key), std::move(value));
            // The key may have been moved from, so it is cleared to a known state before the next
            // one.
            top.key.clear();
            // Keys are not counted: {a: 1, b: 2} counts 3, the mapping and its two values.
            top.count += count;
            top.haveKey = false;
        }
    }

    // Turns libyaml's error state into a YamlError with a 1-based position; libyaml's own marks
    // start at zero.
    [[noreturn]] void throwParserError(const yaml_parser_t &parser) const
    {
        std::string problem = parser.problem ? parser.problem : "cannot read the document";
        if (parser.context)
            problem += std::string(" ") + parser.context;
        if (parser.error == YAML_READER_ERROR) {
            // Only a byte offset is known: count the lines up to it.
            const std::size_t offset = std::min(parser.problem_offset, m_input.size());
            int line = 1;
            std::size_t lineStart = 0;
            for (std::size_t i = 0; i < offset; ++i) {
                if (m_input[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
            }
            throw YamlError(problem, line, int(offset - lineStart) + 1);
        }
        throw YamlError(problem, int(parser.problem_mark.line) + 1, int(parser.problem_mark.column) + 1);
    }

    std::string_view m_input;
    std::vector<Frame> m_stack;
    std::vector<Scratch> m_scratch;  // by depth
    std::unordered_map<std::string, Anchored> m_anchors;
    // A running total for the whole document, so many small aliases reach the limit as surely as
    // one large one.
    std::size_t m_aliasValues = 0;
    Json m_root;
};

}  // namespace

YamlError::YamlError(const std::string &problem, int line, int column)
    : std::runtime_error("YAML error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": "
                         + problem),
      m_line(line), m_column(column)
{}

Json YamlReader::read(std::string_view utf8)
{
    Parser p;
    // libyaml reads from this memory without copying it, so the input must stay valid until build
    // returns.
    yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size());
    // Fixing the encoding keeps libyaml from guessing it from the first bytes.
    yaml_parser_set_encoding(&p.parser, YAML_UTF8_ENCODING);
    return TreeBuilder(utf8).build(p.parser);
}

Json YamlReader::read(const QByteArray &utf8)
{
    return read(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

Json YamlReader::read(const QString &text)
{
    // The temporary UTF-8 bytes live until the call has returned, and the tree holds its own
    // strings.
    return read(text.toUtf8());
}

}  // namespace tamsel
