/*
 * Computes the top-left corner of a caption label, in the coordinates of the edit rectangle it is
 * given. Above and below, the label follows the edit's horizontal alignment, mirrored for
 * right-to-left. Left and right, it is centred vertically on the edit.
 */
#include "LabelPlacement.h"

QPoint labelPlacement(const QRect& edit, const QSize& label, TDBLabelPosition position, int spacing,
                      Qt::Alignment editAlignment, bool rightToLeft)
{
    const int L = edit.left(), T = edit.top(), W = edit.width(), H = edit.height();
    const int LW = label.width(), LH = label.height();

    enum class Side
    {
        Left,
        Right,
        Centre
    };
    Side side = Side::Left;
    if (editAlignment & Qt::AlignHCenter)
        side = Side::Centre;
    else if (editAlignment & Qt::AlignRight)
        side = Side::Right;
    // Right-to-left swaps Left and Right, so a right-aligned edit puts the label at its left edge.
    if (rightToLeft && side != Side::Centre)
        side = side == Side::Left ? Side::Right : Side::Left;

    int left = L;
    switch (side) {
    case Side::Left:
        left = L;
        break;
    case Side::Right:
        left = L + W - LW;
        break;
    case Side::Centre:
        // With W 100 and LW 31, (100-31)/2 is 34, so left is L + 34.
        left = L + (W - LW) / 2; // integer division truncates toward zero
        break;
    }

    switch (position) {
    case TDBLabelPosition::lpAbove:
        return {left, T - LH - spacing};
    case TDBLabelPosition::lpBelow:
        return {left, T + H + spacing};
    case TDBLabelPosition::lpLeft:
        return {L - LW - spacing, T + (H - LH) / 2};
    case TDBLabelPosition::lpRight:
        return {L + W + spacing, T + (H - LH) / 2};
    }
    // Reached only for a value outside the enum; it falls back to above.
    return {left, T - LH - spacing};
}
