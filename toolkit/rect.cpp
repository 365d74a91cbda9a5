/*
 * Clips, centres and shrinks rectangles with saturating arithmetic, so a result that does not fit
 * becomes empty instead of wrapping.
 */
#include "toolkit/rect.hpp"

#include <algorithm>

namespace quarn::toolkit {

Rect intersection(Rect a, Rect b) {
    const std::uint16_t x = std::max(a.x, b.x);
    const std::uint16_t y = std::max(a.y, b.y);
    const std::uint16_t right = std::min(a.right(), b.right());
    const std::uint16_t bottom = std::min(a.bottom(), b.bottom());
    // Without overlap the smaller end lies at or before the larger origin, and the difference
    // becomes 0.
    return Rect{x, y, saturating_sub(right, x), saturating_sub(bottom, y)};
}

Rect centered(Rect area, std::uint16_t width, std::uint16_t height) {
    return intersection(
        Rect{saturating_add(area.x, saturating_sub(area.width, width) / 2),
             saturating_add(area.y, saturating_sub(area.height, height) / 2), width, height},
        area);
}

Rect inner(Rect area, Margin margin) {
    // Doubled as size_t and then capped: 40000 gives 65535, where 16 bits would wrap to 14464.
    const auto twice = [](std::uint16_t n) { return to_u16(std::size_t{n} * 2); };
    return Rect{saturating_add(area.x, margin.horizontal), saturating_add(area.y, margin.vertical),
                saturating_sub(area.width, twice(margin.horizontal)),
                saturating_sub(area.height, twice(margin.vertical))};
}

}  // namespace quarn::toolkit
