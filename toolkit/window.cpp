// WINDOW: a frame around a cleared interior, a title in the top border, a drop
// shadow to the lower left, and an opening animation that grows the window
// from its centre.  Everything goes straight into text memory; the console's
// cursor position and colours are never used.
#include "toolkit/window.h"

#include "runtime/console.h"
#include "toolkit/video.h"

namespace linechop {
namespace {

constexpr std::uint8_t kShade = 176;

struct BorderSet {
    std::uint8_t topLeft, horizontal, topRight, side, bottomLeft, bottomRight;
};

// The frame's characters in each of the five styles.
constexpr BorderSet kBorders[5] = {
    {32, 32, 32, 32, 32, 32},        // 0: blank
    {218, 196, 191, 179, 192, 217},  // 1: single
    {201, 205, 187, 186, 200, 188},  // 2: double
    {214, 196, 183, 186, 211, 189},  // 3: double sides
    {213, 205, 184, 179, 212, 190},  // 4: double top and bottom
};

// The current rectangle of the interior while the window opens.
struct Rect {
    int top, left, bottom, right;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The call's arguments as one frame needs them.
struct WindowLook {
    const BorderSet& border;
    std::int16_t frameColor, background, shadow, titleColor, page, noWait;
    const Text& title;
};

Text Line(int width, std::uint8_t first, std::uint8_t fill, std::uint8_t last) {
    const std::size_t inner = width > 0 ? static_cast<std::size_t>(width) : 0;
    Text line;
    line.reserve(inner + 2);
    line.push_back(static_cast<char>(first));
    line.append(inner, static_cast<char>(fill));
    line.push_back(static_cast<char>(last));
    return line;
}

void Print(Machine& m, const Text& text, int row, int column, std::int16_t attribute, const WindowLook& f) {
    const auto r = static_cast<std::int16_t>(row);
    const auto c = static_cast<std::int16_t>(column);
    VideoPrint(m, text, r, c, attribute, f.page, f.noWait);
}

void Fill(Machine& m, int top, int left, int bottom, int right, std::int16_t attribute, const WindowLook& f) {
    const auto t = static_cast<std::int16_t>(top), l = static_cast<std::int16_t>(left);
    const auto b = static_cast<std::int16_t>(bottom), r = static_cast<std::int16_t>(right);
    FillScreenArea(m, t, l, b, r, attribute, f.page, f.noWait);
}

void DrawShadow(Machine& m, const Rect& at, int width, const WindowLook& f) {
    if (f.shadow == -2) {
        const std::int16_t grey = 8, black = 0;
        std::int16_t attribute = 0;
        MakeAttribute(grey, black, attribute);
        m.shadowAttribute = attribute;
    } else if (f.shadow == -1) {
        m.shadowAttribute = 0;
    }
    if (f.shadow < 0) {
        // Below -2 the area takes whatever attribute the last shadow left.
        const auto attribute = static_cast<std::int16_t>(m.shadowAttribute);
        Fill(m, at.top, at.left - 3, at.bottom + 1, at.left - 2, attribute, f);
        Fill(m, at.bottom + 2, at.left - 3, at.bottom + 2, at.right - 1, attribute, f);
        return;
    }
    m.shadowAttribute = f.shadow;
    const Text side(2, static_cast<char>(kShade));
    for (int row = at.top; row <= at.bottom + 1; ++row) Print(m, side, row, at.left - 3, f.shadow, f);
    const Text base(static_cast<std::size_t>(width + 2 > 0 ? width + 2 : 0), static_cast<char>(kShade));
    Print(m, base, at.bottom + 2, at.left - 3, f.shadow, f);
}

// One complete frame for the current rectangle.  titleShown is the call's
// title-colour flag: once set it stays set for the later frames.
void DrawFrame(Machine& m, const Rect& at, const WindowLook& f, bool& titleShown) {
    const BorderSet& b = f.border;
    const int width = at.right - at.left + 1;
    std::int16_t frameAttribute = 0;
    MakeAttribute(f.frameColor, f.background, frameAttribute);

    Text top = Line(width, b.topLeft, b.horizontal, b.topRight);
    const Text middle = Line(width, b.side, ' ', b.side);
    const Text bottom = Line(width, b.bottomLeft, b.horizontal, b.bottomRight);

    const int titleLength = static_cast<int>(f.title.size());
    if (!f.title.empty() && titleLength <= width - 3) {
        if (f.titleColor != -1) titleShown = true;
        top.replace(1, f.title.size() + 2, "[" + f.title + "]");
    }

    Print(m, top, at.top - 1, at.left - 1, frameAttribute, f);
    if (titleShown) {
        std::int16_t titleAttribute = 0;
        MakeAttribute(f.titleColor, f.background, titleAttribute);
        Print(m, f.title, at.top - 1, at.left + 1, titleAttribute, f);
    }
    for (int row = at.top; row <= at.bottom; ++row) Print(m, middle, row, at.left - 1, frameAttribute, f);
    Print(m, bottom, at.bottom + 1, at.left - 1, frameAttribute, f);
    if (f.shadow != 0) DrawShadow(m, at, width, f);
    Present(m, PresentReason::Frame);
}

// One step of the opening: three columns a side, one row a side.
void Grow(Rect& at, const Rect& full) {
    if (full.left < at.left) {
        at.left -= 3;
        if (at.left < full.left) at.left = full.left;
    }
    if (full.right > at.right) {
        at.right += 3;
        if (at.right > full.right) at.right = full.right;
    }
    if (full.top < at.top) --at.top;
    if (full.bottom > at.bottom) ++at.bottom;
}

}  // namespace

// The arguments are the caller's variables: a style out of range is set to 0.
void WINDOW(Machine& m, std::int16_t& top, std::int16_t& left, std::int16_t& bottom, std::int16_t& right,
            std::int16_t& style, std::int16_t& frameColor, std::int16_t& background, std::int16_t& explode,
            std::int16_t& shadow, std::int16_t& titleColor, Text& title, std::int16_t& page, std::int16_t& noWait) {
    bool titleShown = false;
    m.console.cursorVisible = false;
    if (style < 0 || style > 4) style = 0;

    const WindowLook look{kBorders[style], frameColor, background, shadow, titleColor, page, noWait, title};
    const Rect full{top, left, bottom, right};
    if (explode != -1) {
        DrawFrame(m, full, look, titleShown);
    } else {
        const int h = (right - left + 1) / 2;
        const int v = (bottom - top + 1) / 2;
        Rect at{top + v, left + h, bottom - v, right - h};
        for (;;) {
            const Rect before = at;
            Grow(at, full);
            DrawFrame(m, at, look, titleShown);
            // With the interior the right way round every step grows until the
            // full size; with it inside out a step can stall, and the window
            // then stays as it is rather than being drawn for ever.
            if (at == full || at == before) break;
        }
    }
    title.clear();
    shadow = 0;
    explode = 0;
}

}  // namespace linechop
