#pragma once

#include "util/Json.h"

#include <QList>

namespace tamsel {

// A list reply: every element read as a record (another element makes the
// reply invalid); data that is not a list gives an empty list.
template<typename T>
QList<T> readPanelList(const Json &data, T (*read)(const Json &))
{
    QList<T> out;
    if (!data.is_array())
        return out;
    for (const Json &e : data)
        out.append(read(e));
    return out;
}

}  // namespace tamsel
