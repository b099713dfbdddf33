#pragma once

#include "net/v2board/Notice.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace tamsel {

// A notice is a pop-up when one of its tags contains "弹窗", important when one contains "重要".
bool isPopupNotice(const Notice &notice);
bool isImportantNotice(const Notice &notice);

// The content on one line: images as "[图片]", markup and blanks folded, at
// most 50 UTF-16 units and "...", never ending inside a surrogate pair.
QString noticePreviewText(const Notice &notice);
// "created_at" as a local "2025-03-10".
QString formatNoticeDate(const Notice &notice);

// Where the list panel lies under a bell whose corner is `bell` in a window
// `windowWidth` wide: 320 wide, at most 400 high, kept 16 from either edge.
QRectF noticePanelPlacement(QPointF bell, double windowWidth);

// The dialog's title, with " (i/n)" when a list of two or more is paged.
QString noticeDialogTitle(const QString &title, int index, int count, bool listGiven);

// The chips of a notice's tags: all but the pop-up tags, in their order.
QStringList noticeChipTags(const QStringList &tags);
// The theme colour of a chip by the first matching rule: "error", "success", "info" or "primary".
QString tagColor(const QString &tag);
// The glyph role of a chip, chosen by the same rules.
QString tagIcon(const QString &tag);

}  // namespace tamsel
