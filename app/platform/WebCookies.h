#pragma once

#include <QCoro/QCoroTask>

namespace tamsel {

// The cookies that the embedded web pages keep.
class WebCookies {
public:
    virtual ~WebCookies() = default;
    // Throws when the store cannot be reached.
    virtual QCoro::Task<> clearAll() = 0;
};

}  // namespace tamsel
