#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

enum class TDBLabelPosition
{
    lpAbove,
    lpBelow,
    lpLeft,
    lpRight,
};

// Where a caption label of the given size goes beside an edit. Halves are truncated toward zero.
QPoint labelPlacement(const QRect& edit, const QSize& label, TDBLabelPosition position, int spacing,
                      Qt::Alignment editAlignment, bool rightToLeft);
