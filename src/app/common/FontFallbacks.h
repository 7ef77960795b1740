#pragma once

// The windows are drawn with Tahoma and Segoe UI. Where those are missing (outside Windows), text
// is set in metric-close fonts instead of the much wider default; where they are installed the
// substitutes are never asked for.
void installFontFallbacks();
