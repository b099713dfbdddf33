#pragma once

#include "util/Json.h"

#include <QString>

#include <string>

namespace tamsel {

// Writes the ordered JSON tree as block-style YAML: two blanks per level (a
// list under a key too), "{}" and "[]" for empty containers, UTF-8 as it is.
// A text is double-quoted whenever its plain form would read back as anything
// else under YAML 1.1 or 1.2 (numbers in any notation, yes/no/on/off/y/n/
// true/false/null/~ in any case, empty) or is no valid plain scalar; the stock
// yaml-cpp emitter drops such quotes.
class YamlWriter {
public:
    static std::string write(const Json &value);
    static QString writeText(const Json &value);
};

}  // namespace tamsel
