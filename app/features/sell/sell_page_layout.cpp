/*
 * Picks side-by-side or stacked regions from the space given.
 */
#include "features/sell/sell_page_layout.h"

#include <algorithm>

namespace pos {

SellPageLayout SellPageLayout::forSize(int width, int height, int headerHeight) {
    SellPageLayout l;
    l.basketWidth = width >= 1700 ? 430 : (width >= 1280 ? 410 : 390);
    // At width 997 the basket takes 390 and 997 < 998, so the page stacks; at 1280, 410 + 608 =
    // 1018 fits.
    l.stacked = width < l.basketWidth + 608;
    if (l.stacked) {
        const int rest = std::max(0, height - headerHeight);
        l.basketHeight = std::clamp(int(rest * 0.48), 280, 400);
        l.compactItems = height > 0 && rest < 660;
    } else {
        l.compactItems = height > 0 && height < 760;
    }
    return l;
}

}  // namespace pos
