// The installer's own pictures: the product picture beside its name and the
// glyphs of its two buttons.
#pragma once

#include "platform/form.h"

// 32 x 32: a server tower with a globe, the server of a local network.
TPicture ProductPicture();
// 16 x 16: two green ticks, for "&Instalar".
TPicture DoubleTickGlyph();
// 16 x 16: a red cross for "&Fechar", and the same cross embossed in grey for
// the button's disabled state.
TPicture CloseGlyph();
TPicture CloseGlyphDisabled();
