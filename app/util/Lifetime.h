#pragma once

#include <memory>

namespace tamsel {

// Lets a member coroutine see, after it resumes, whether its object still exists.
// The owner ends its lifetime first thing in its destructor body.
class Lifetime {
public:
    class Watch {
    public:
        bool alive() const { return !m_token.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const char> token) : m_token(std::move(token)) {}
        std::weak_ptr<const char> m_token;
    };

    Watch watch() const { return Watch(m_token); }
    void end() { m_token.reset(); }

private:
    std::shared_ptr<const char> m_token = std::make_shared<const char>('\0');
};

}  // namespace tamsel
