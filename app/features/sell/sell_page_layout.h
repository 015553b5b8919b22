#pragma once

namespace pos {

// Where the sell page puts its regions for the space the shell gives it.
struct SellPageLayout {
    bool stacked = false;
    int basketWidth = 390;
    int basketHeight = 0;  // stacked only
    bool compactItems = false;
    static SellPageLayout forSize(int width, int height, int headerHeight = 0);
};

}  // namespace pos
