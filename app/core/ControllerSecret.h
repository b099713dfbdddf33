#pragma once

#include "net/HeaderMap.h"

#include <QString>

#include <utility>

namespace tamsel {

// 16 characters, each drawn uniformly from the 62 letters and digits by the secure random source.
QString generateControllerSecretText();

// The controller secret of the run. It stays in memory: it goes only into the
// generated core configuration and the request headers, never into a log.
class ControllerSecret {
public:
    // Empty until one is made.
    const QString &value() const { return m_value; }
    bool isEmpty() const { return m_value.isEmpty(); }
    // Makes a new secret, keeps it and returns it.
    QString generate();
    // Makes one only while none is kept; returns the kept value.
    QString ensure();
    void set(QString value) { m_value = std::move(value); }

    // "Authorization: Bearer <secret>" ("Bearer " alone while empty) and the JSON content type.
    HeaderMap headers() const;

private:
    QString m_value;
};

}  // namespace tamsel
