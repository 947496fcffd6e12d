// The pictures are drawn here as text, one character a pixel, so they are
// read and changed like any other source; the palette below gives each
// character its colour.
#include "installer/pictures.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Ties one character of the art to its pixel value. The top byte is the alpha: 0xFF000080 is an
// opaque dark blue, while 0x00000000 shows whatever lies behind.
struct TInk {
    char Key;
    uint32_t Color;  // 0xAARRGGBB
};

// Keys must be unique, and case counts: 'g' is grey, 'G' green. Paint adds a pixel for every entry
// that matches, so a key listed twice would lengthen the rows that use it.
constexpr TInk kPalette[] = {
    {'.', 0x00000000},  // see-through
    {'k', 0xFF000000}, {'d', 0xFF404040}, {'g', 0xFF808080}, {'l', 0xFFC0C0C0}, {'w', 0xFFFFFFFF},
    {'b', 0xFF000080}, {'B', 0xFF1E5AC8}, {'c', 0xFF78C8FF}, {'G', 0xFF00A000}, {'e', 0xFF005000},
    {'y', 0xFFFFD800}, {'R', 0xFFD01010}, {'r', 0xFF700000},
};

// Constexpr, so that WellFormed can run inside the static_asserts below.
constexpr bool InPalette(char Key) {
    for (const TInk& Ink : kPalette)
        if (Ink.Key == Key) return true;
    return false;
}

// Every row as wide as the picture and every character in the palette, or the build fails.
template <std::size_t Rows>
constexpr bool WellFormed(const std::string_view (&Art)[Rows], std::size_t Width) {
    for (std::string_view Row : Art) {
        // Paint takes the width from the first row alone, so equal rows are what make Pixels hold
        // exactly Width times Height values.
        if (Row.size() != Width) return false;
        for (char Key : Row)
            if (!InPalette(Key)) return false;
    }
    return true;
}

// Goes through the rows from the top and each row from the left, so column X of row Y lands at Y *
// Width + X. The first 'G' of kDoubleTick, row 3 and column 14, becomes pixel 3 * 16 + 14 = 62.
template <std::size_t Rows>
TPicture Paint(const std::string_view (&Art)[Rows]) {
    TPicture Picture;
    Picture.Width = static_cast<int>(Art[0].size());
    Picture.Height = static_cast<int>(Rows);
    // A character without a palette entry would add nothing and shift every later pixel; the
    // static_assert after each picture rules that out.
    for (std::string_view Row : Art)
        for (char Key : Row)
            for (const TInk& Ink : kPalette)
                if (Ink.Key == Key) Picture.Pixels.push_back(Ink.Color);
    return Picture;
}

constexpr std::string_view kProduct[] = {
    "................................",
    "...kkkkkkkkkkkkkkkk.............",
    "...kwwwwwwwwwwwwwwk.............",
    "...kwllllllllllllgk.............",
    "...kwllllllllllllgk.............",
    "...kwlddddddddddlgk.............",
    "...kwldggggggGgdlgk.............",
    "...kwlddddddddddlgk.............",
    "...kwllllllllllllgk.............",
    "...kwlddddddddddlgk.............",
    "...kwldggggggGgdlgk.............",
    "...kwlddddddddddlgk.............",
    "...kwllllllllllllgk.............",
    "...kwllllllllllllgk.............",
    "...kwlGGlyyllllllgk.............",
    "...kwllllllllllllgk..bbbbb......",
    "...kwllllllllllllgkbbcBcBcbb....",
    "...kwlddddddddddlgbwcBBcBBcBb...",
    "...kwllllllllllllbcccccccccccb..",
    "...kwlddddddddddlbBccBBcBBccBb..",
    "...kwlllllllllllbBBcBBBcBBBcBBb.",
    "...kwlddddddddddbBBcBBBcBBBcBBb.",
    "...kwlllllllllllbcccccccccccccb.",
    "...kwlddddddddddbBBcBBBcBBBcBBb.",
    "...kwlllllllllllbBBcBBBcBBBcBBb.",
    "...kwlddddddddddlbBccBBcBBccBb..",
    "...kwllllllllllllbcccccccccccb..",
    "...kwllllllllllllgbBcBBcBBcBb...",
    "...kwgggggggggggggkbbcBcBcbb....",
    "...kkkkkkkkkkkkkkkk..bbbbb......",
    "................................",
    "................................",
};
// The height needs its own test: WellFormed accepts however many rows the array has, so a lost
// line would otherwise still build.
static_assert(std::size(kProduct) == 32 && WellFormed(kProduct, 32));

constexpr std::string_view kDoubleTick[] = {
    "................",
    "................",
    "................",
    "..............GG",
    ".............GGe",
    "............GGe.",
    "........G..GGe..",
    "G.......GGGGe...",
    "GG.....GGGGe....",
    "eGG...GGeGe.....",
    ".eGG.GGe.e......",
    "..eGGGe.........",
    "...eGe..........",
    "....e...........",
    "................",
    "................",
};
static_assert(std::size(kDoubleTick) == 16 && WellFormed(kDoubleTick, 16));

constexpr std::string_view kClose[] = {
    "................",
    "................",
    "................",
    "...RR......RR...",
    "....RR....RRr...",
    ".....RR..RRr....",
    "......RRRRr.....",
    ".......RRr......",
    "......RRRR......",
    ".....RRrrRR.....",
    "....RRr...RR....",
    "...RRr.....RR...",
    "....r.......r...",
    "................",
    "................",
    "................",
};
static_assert(std::size(kClose) == 16 && WellFormed(kClose, 16));

// Keeps the shape of kClose, with grey for both of its reds and white along the right and lower
// edges. Nothing compares the two, so a change to one cross has to be made by hand in the other.
constexpr std::string_view kCloseDisabled[] = {
    "................",
    "................",
    "................",
    "...gg......gg...",
    "....ggw...gggw..",
    ".....ggw.gggw...",
    "......gggggw....",
    ".......gggw.....",
    "......ggggw.....",
    ".....gggggww....",
    "....gggw..ggw...",
    "...gggw....ggw..",
    "....gww.....gw..",
    ".....w.......w..",
    "................",
    "................",
};
static_assert(std::size(kCloseDisabled) == 16 && WellFormed(kCloseDisabled, 16));

}  // namespace

// Each call paints a new picture and returns it by value, so callers share no pixels.
TPicture ProductPicture() { return Paint(kProduct); }
TPicture DoubleTickGlyph() { return Paint(kDoubleTick); }
TPicture CloseGlyph() { return Paint(kClose); }
TPicture CloseGlyphDisabled() { return Paint(kCloseDisabled); }
